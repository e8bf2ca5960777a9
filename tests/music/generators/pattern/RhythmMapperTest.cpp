/*
 * Checks how the rhythm mapper moves the notes of a source phrase onto the events of a rhythm.
 * Prepare puts the source into the instance's mapper_notes and the rhythm into its phrase
 * definition, then the processor runs without a harmony and MappedOf reduces the result to start,
 * length and pitch. A run can also change the length of the note list and of the instance, so both
 * are checked beside the notes. Direct mapping is compared with lists written out by hand, the
 * shape-preserving mode with the same result built from the note list's own operations.
 */
#include <gtest/gtest.h>

#include <vector>

#include "music/generators/pattern/RhythmMapper.h"
#include "tests/music/generators/GeneratorFixture.h"

namespace {

PhraseNoteEvent Pitch(int32_t start, int32_t length, int8_t pitch) {
  PhraseNoteEvent e = PhraseNoteEvent::MakePlain(start, length);
  e.flags = PhraseNoteEvent::kAbsolute;
  e.note_index = pitch;
  e.note_rendered = pitch;
  return e;
}

struct Mapped {
  int32_t start, length, pitch;
  bool operator==(const Mapped& o) const {
    return start == o.start && length == o.length && pitch == o.pitch;
  }
};

std::vector<Mapped> MappedOf(const PhraseNoteList& notes) {
  std::vector<Mapped> out;
  for (int32_t i = 0; i < notes.CountEvents(); i++)
    out.push_back({notes.EventAt(i).start, notes.EventAt(i).length, notes.EventAt(i).note_index});
  return out;
}

// The source phrase and a rhythm of `count` events `each` apart.
PhraseInstance& Prepare(GeneratorRun& run, const std::vector<PhraseNoteEvent>& source,
                        int32_t source_length, int32_t count, int32_t each, int32_t length) {
  // The run owns the new instance, so the returned reference lasts only until the next Prepare on
  // the same run or the end of that run.
  run.instance = std::make_unique<PhraseInstance>();
  run.instance->SetLength(length);
  // The source length is given separately from its notes and from the target length, which sizes
  // the instance and the rhythm.
  run.instance->mapper_notes.Clear(source_length);
  for (const PhraseNoteEvent& e : source) run.instance->mapper_notes.AddEvent(e);
  PhraseNoteList& rhythm = run.instance->GetPhraseDef().rhythm_notes;
  rhythm.Clear(length);
  for (int32_t i = 0; i < count; i++) rhythm.AddEvent(PhraseNoteEvent::MakePlain(i * each, each));
  return *run.instance;
}

TEST(RhythmMapper, SixGroupsOnFourEvents) {
  GeneratorRun run(DescribeRhythmMapper);
  std::vector<PhraseNoteEvent> source;
  // Starts 128 ticks apart keep the six notes in six separate groups.
  for (int8_t g = 0; g < 6; g++) source.push_back(Pitch(g * 128, 128, int8_t(60 + g)));
  PhraseInstance& instance = Prepare(run, source, 768, 4, 256, 1024);
  run.processor.Run(&instance, nullptr);
  // The rhythm runs again from 1024; groups 0..5 take events 0..5, each
  // with its event's length (option bit 0).
  const std::vector<Mapped> expected = {{0, 256, 60},   {256, 256, 61},  {512, 256, 62},
                                        {768, 256, 63}, {1024, 256, 64}, {1280, 256, 65}};
  EXPECT_EQ(MappedOf(run.Notes()), expected);
  // Two groups more than the rhythm has events push the end past 1024: the last starts at 1280 and
  // lasts 256, so the phrase grows to 1536.
  EXPECT_EQ(run.Notes().Length(), 1536);
  EXPECT_EQ(instance.GetLength(), 1536);
}

TEST(RhythmMapper, ChordsAndCuts) {
  {
    // A chord within 16 ticks keeps together; its offsets scale to the
    // event's slot (a 128-tick group onto a 512-tick slot: x4).
    GeneratorRun run(DescribeRhythmMapper);
    // Clearing the options turns off bit 0, so notes keep their source lengths unless they are
    // cut.
    run.Set(1, 0);
    PhraseInstance& instance = Prepare(
        run, {Pitch(0, 1000, 60), Pitch(4, 100, 64), Pitch(12, 100, 67), Pitch(128, 64, 72)}, 256,
        2, 512, 1024);
    run.processor.Run(&instance, nullptr);
    // Without the rhythm's lengths the long note is cut at the next event.
    const std::vector<Mapped> expected = {
        {0, 512, 60}, {16, 100, 64}, {48, 100, 67}, {512, 64, 72}};
    // Offsets 4 and 12 become 16 and 48, while the lengths of 100 are not scaled. The 1000-tick
    // note stops at 512, where the next group begins.
    EXPECT_EQ(MappedOf(run.Notes()), expected);
    // The length can shrink as well as grow, here from 1024 to 768, and it is not simply the last
    // note's end, which is 576.
    EXPECT_EQ(instance.GetLength(), 768);
  }
  {
    // Empty rhythm: nothing, the previous list length kept.
    GeneratorRun run(DescribeRhythmMapper);
    PhraseInstance& instance = Prepare(run, {Pitch(0, 100, 60)}, 256, 0, 256, 1024);
    // 700 differs from the phrase's 1024, so a kept list length can be told from a reset one; the
    // note added next must be gone after the run.
    instance.GetPhraseDef().notes.Clear(700);
    instance.GetPhraseDef().notes.AddEvent(Pitch(0, 10, 50));
    run.processor.Run(&instance, nullptr);
    EXPECT_EQ(run.Notes().CountEvents(), 0);
    EXPECT_EQ(run.Notes().Length(), 700);
    EXPECT_EQ(instance.GetLength(), 1024);
  }
  {
    // Empty source, direct: no last note; the lengths stay.
    GeneratorRun run(DescribeRhythmMapper);
    PhraseInstance& instance = Prepare(run, {}, 0, 4, 256, 1024);
    instance.GetPhraseDef().notes.Clear(1024);
    run.processor.Run(&instance, nullptr);
    EXPECT_EQ(run.Notes().CountEvents(), 0);
    EXPECT_EQ(run.Notes().Length(), 1024);
    EXPECT_EQ(instance.GetLength(), 1024);
  }
}

TEST(RhythmMapper, PreserveShapeSlicesLikeApplyRhythm) {
  // Bits 1 and 2 in their four combinations, with bit 0 clear.
  for (int32_t options : {0, 2, 4, 6}) {
    GeneratorRun run(DescribeRhythmMapper);
    run.Set(0, kMapPreserveShape).Set(1, float(options));
    const std::vector<PhraseNoteEvent> source = {Pitch(0, 512, 60), Pitch(512, 256, 62),
                                                 Pitch(768, 256, 62)};
    PhraseInstance& instance = Prepare(run, source, 1024, 8, 128, 1024);
    run.processor.Run(&instance, nullptr);
    // The expectation starts from the source left in mapper_notes, and the two option bits become
    // the two flags of ApplyRhythm.
    PhraseNoteList expected = instance.mapper_notes;
    PhraseNoteList rhythm;
    rhythm.Transfer().ExtractRhythm(instance.GetPhraseDef().rhythm_notes, kMapTolerance, false, -1);
    expected.Transfer().ApplyRhythm(rhythm, (options & 2) != 0, (options & 4) != 0);
    EXPECT_EQ(MappedOf(run.Notes()), MappedOf(expected)) << options;
    EXPECT_EQ(run.Notes().Length(), 1024);
    EXPECT_EQ(instance.GetLength(), 1024);
    // The source has three notes, so more than three proves that slicing took place; two equally
    // unsliced or empty lists would pass the comparison above.
    EXPECT_GT(run.Notes().CountEvents(), 3);
  }
}

}  // namespace
