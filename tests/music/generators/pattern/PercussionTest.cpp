/*
 * Tests the percussion generator, whose lanes bring a rhythm, a note code and a shift of their
 * own, and the phrase morpher. Lanes are built by hand and put on the processor before the run;
 * Hits then reduces the resulting notes to the fields a lane decides, so that they can be compared
 * as values. The remaining checks cover runs that must leave existing notes alone.
 */
#include <gtest/gtest.h>

#include <vector>

#include "music/generators/pattern/PercussionGenerator.h"
#include "music/generators/rhythm/DivisionRhythms.h"
#include "music/phrases/processors/PercussionLane.h"
#include "tests/music/generators/GeneratorFixture.h"

namespace {

std::unique_ptr<PercussionLane> Lane(int16_t note, int32_t fixed_beats, int32_t offset = 0) {
  auto lane = std::make_unique<PercussionLane>();
  lane->note = note;
  lane->offset = offset;
  lane->rhythm = std::make_unique<PhraseProcessor>();
  DescribeSimpleDivisions(lane->rhythm.get());
  // Set after the describe call, which fills in the processor, so that nothing there can replace
  // it. The lane owns this rhythm processor.
  lane->rhythm->fixed_beats = fixed_beats;
  return lane;
}

struct Hit {
  int32_t start;
  uint32_t flags;
  int32_t index, octave;
  bool operator==(const Hit& o) const {
    return start == o.start && flags == o.flags && index == o.index && octave == o.octave;
  }
};

std::vector<Hit> Hits(const PhraseNoteList& notes) {
  std::vector<Hit> out;
  for (int32_t i = 0; i < notes.CountEvents(); i++) {
    const PhraseNoteEvent& e = notes.EventAt(i);
    out.push_back({e.start, e.flags, e.note_index, e.octave});
  }
  return out;
}

TEST(PercussionGenerator, LanesRepeatTheirPattern) {
  // The lane's own 4-beat rhythm alone, for comparison.
  PhraseInstance alone;
  alone.SetLength(1024);
  PhraseProcessor rhythm;
  DescribeSimpleDivisions(&rhythm);
  rhythm.Run(&alone, nullptr);
  const PhraseNoteList& bar = alone.GetPhraseDef().rhythm_notes;
  // An empty pattern would make the count below 4 * 0 and skip the loop, so the test would pass
  // without comparing a note.
  ASSERT_GT(bar.CountEvents(), 0);

  GeneratorRun run(DescribePercussionGenerator);
  run.processor.lanes = std::make_unique<PercussionLaneList>();
  run.processor.lanes->AddItem(Lane(38, 4));
  // The phrase gets no rhythm notes, since the lane makes its own. Four beats are 1024 ticks, so
  // its pattern fits four times into 4096.
  const PhraseNoteList& notes = RunOnRhythm(run, 0, 256, 16 * 256);
  EXPECT_EQ(notes.Length(), 16 * 256);
  ASSERT_EQ(notes.CountEvents(), 4 * bar.CountEvents());
  for (int32_t i = 0; i < notes.CountEvents(); i++) {
    const PhraseNoteEvent& e = notes.EventAt(i);
    // Event i is note i % n of the pattern in copy i / n, moved by 1024 for each copy. With six
    // notes in the pattern, event 7 would be note 1 of the second copy.
    EXPECT_EQ(e.start, bar.EventAt(i % bar.CountEvents()).start + 1024 * (i / bar.CountEvents()));
    EXPECT_EQ(e.flags, kLaneDrumFlags);
    EXPECT_EQ(e.note_index, 38);
  }
}

TEST(PercussionGenerator, NoteCodes) {
  struct Case {
    // Codes from 0 up are drum notes, held to 127. -1 and -3 are chord notes with index -code - 1,
    // so 0 and 2. From -10 down they are bass notes at octave code + 9, so -11 gives -2, and the
    // octave is held at -10 for very low codes.
    int16_t code;
    Hit first;
  } cases[] = {
      {-1, {0, kLaneChordFlags, 0, 0}},      {-3, {0, kLaneChordFlags, 2, 0}},
      {-10, {0, kLaneBassFlags, 0, -1}},     {-11, {0, kLaneBassFlags, 0, -2}},
      {-30000, {0, kLaneBassFlags, 0, -10}}, {200, {0, kLaneDrumFlags, 127, 0}},
      {36, {0, kLaneDrumFlags, 36, 0}},
  };
  for (const Case& c : cases) {
    GeneratorRun run(DescribePercussionGenerator);
    run.processor.lanes = std::make_unique<PercussionLaneList>();
    run.processor.lanes->AddItem(Lane(c.code, 0));
    const std::vector<Hit> hits = Hits(RunOnRhythm(run, 0, 256, 1024));
    // Stops before hits[0] is read from an empty list.
    ASSERT_FALSE(hits.empty()) << c.code;
    EXPECT_EQ(hits[0], c.first) << c.code;
  }
}

TEST(PercussionGenerator, OffLanesShiftsAndNoLanes) {
  GeneratorRun run(DescribePercussionGenerator);
  run.processor.lanes = std::make_unique<PercussionLaneList>();
  run.processor.lanes->AddItem(Lane(42, 1));
  run.processor.lanes->AddItem(Lane(38, 1, 128));
  run.processor.lanes->AddItem(Lane(36, 1, -64));
  run.processor.lanes->ItemAt(0)->muted = true;
  const std::vector<Hit> hits = Hits(RunOnRhythm(run, 0, 256, 1024));
  std::vector<int32_t> snare, kick;
  for (const Hit& h : hits) {
    EXPECT_NE(h.index, 42);  // off
    (h.index == 38 ? snare : kick).push_back(h.start);
  }
  // Shifted: the snare by an eighth; the kick's first hit falls before
  // the phrase and is not played.
  ASSERT_FALSE(snare.empty());
  EXPECT_EQ(snare[0], 128);
  // The kick is shifted by -64, so a hit at 0 would land at -64. It is left out and not moved to
  // the start.
  for (int32_t s : kick) EXPECT_GE(s, 0);
  for (int32_t s : snare) EXPECT_LT(s, 1024);

  // No lanes: the notes stay as they were.
  GeneratorRun bare(DescribePercussionGenerator);
  bare.instance = std::make_unique<PhraseInstance>();
  bare.instance->SetLength(1024);
  // The list gets length 512 in a phrase of 1024, so the length check below would also notice a
  // run that only cleared or resized the notes.
  bare.Notes().Clear(512);
  bare.Notes().AddEvent(PhraseNoteEvent::MakePlain(10, 20));
  bare.processor.Run(bare.instance.get(), nullptr);
  EXPECT_EQ(bare.Notes().CountEvents(), 1);
  EXPECT_EQ(bare.Notes().Length(), 512);
}

TEST(PhraseMorpher, DescribedAndLeavesNotes) {
  GeneratorRun run(DescribePhraseMorpher);
  ASSERT_EQ(run.processor.CountParams(), 6);
  const ProcessorParam* source = run.processor.ParamAt(0);
  // A single point at tick 0 is enough to make the parameter a curve, even though it has one value
  // throughout.
  EXPECT_FALSE(source->IsConstant());
  ASSERT_EQ(source->CurvePointCount(), 1);
  EXPECT_EQ(source->CurvePointAt(0).tick, 0);
  EXPECT_EQ(source->CurvePointAt(0).value, 0.0f);
  EXPECT_EQ(run.processor.ParamAt(2)->value, 1.0f);
  run.instance = std::make_unique<PhraseInstance>();
  run.instance->SetLength(1024);
  run.Notes().Clear(1024);
  run.Notes().AddEvent(PhraseNoteEvent::MakePlain(0, 100));
  // Taken before the run and compared after it, so a change to the notes shows without checking
  // them field by field.
  const uint64_t before = ListDigest(run.Notes());
  run.processor.Run(run.instance.get(), nullptr);
  EXPECT_EQ(ListDigest(run.Notes()), before);
}

}  // namespace
