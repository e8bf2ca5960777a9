/*
 * Checks the variations that reshape notes which are already rendered: two impose a rhythm
 * pattern, two impose the pitches of a melody phrase. A test describes a processor, builds a small
 * phrase, runs the processor on it and reads the changed notes back as spans or pitches. The
 * processor owns its pattern or melody, and parameters set between runs change how it is applied.
 * Run rewrites the phrase in place, so each case builds a new one. The rhythm variations run
 * without a harmony, while the melodic ones are given one.
 */
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "framework/storage/PBuffer.h"
#include "music/generators/variations/ApplicationVariations.h"
#include "music/generators/variations/VariationList.h"
#include "music/phrases/harmony/HarmonyContext.h"
#include "music/phrases/instances/PhraseDef.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/notes/PhraseNoteList.h"
#include "music/phrases/processors/PhraseProcessor.h"
#include "music/phrases/processors/ProcessorSource.h"

namespace {

// The rendered pitch is filled in here because no rendering step comes before the variation, and
// Pitches reads that field. The level of 100 differs from the pattern levels, which shows where a
// result took its level from.
PhraseNoteEvent Note(int32_t start, int32_t length, int16_t pitch = 64) {
  PhraseNoteEvent e = PhraseNoteEvent::MakeAbsolute(start, length, pitch, 100);
  e.note_rendered = pitch;
  return e;
}

// The length is set both on the instance and on its note list. Clear comes first because it
// empties the list; the notes then keep the order in which they are given.
std::unique_ptr<PhraseInstance> PhraseOf(const std::vector<PhraseNoteEvent>& notes,
                                         int32_t length = 1024) {
  auto instance = std::make_unique<PhraseInstance>();
  instance->len = length;
  instance->rendered_notes.Clear(length);
  for (const PhraseNoteEvent& e : notes) instance->rendered_notes.AppendEvent(e);
  return instance;
}

using Span = std::pair<int32_t, int32_t>;  // start, length
std::vector<Span> Spans(const PhraseInstance& instance) {
  std::vector<Span> out;
  const PhraseNoteList& notes = instance.rendered_notes;
  for (int32_t i = 0; i < notes.CountEvents(); i++)
    out.emplace_back(notes.EventAt(i).start, notes.EventAt(i).length);
  return out;
}

std::vector<int32_t> Pitches(const PhraseInstance& instance) {
  std::vector<int32_t> out;
  for (int32_t i = 0; i < instance.rendered_notes.CountEvents(); i++)
    out.push_back(instance.rendered_notes.EventAt(i).note_rendered);
  return out;
}

// The step moves only the starts; each length stays at 128.
std::vector<Span> Eighths(int32_t count, int32_t step = 128) {
  std::vector<Span> out;
  for (int32_t i = 0; i < count; i++) out.emplace_back(i * step, 128);
  return out;
}

TEST(ApplicationVariations, DescribeOwnMaterial) {
  // One row per variation. The rhythm flag decides which material to expect: an own note pattern,
  // or a phrase definition with a melody.
  struct Row {
    void (*describe)(PhraseProcessor*);
    const char* name;
    int32_t params;
    const char* caption;
    bool rhythm;
  };
  const Row rows[] = {
      {DescribeApplyRhythm, "Apply Rhythm", 4, "EighthNotes", true},
      {DescribeRhythmMapperVariation, "Rhythm Mapper", 3, "EighthNotes", true},
      {DescribeApplyMelody, "Apply Melody", 7, "Empty", false},
      {DescribeApplyShape, "Apply Shape", 1, "Empty", false},
  };
  DescribeRegistry registry;
  RegisterVariations(&registry);
  for (const Row& row : rows) {
    PhraseProcessor p;
    row.describe(&p);
    EXPECT_EQ(p.name, row.name);
    EXPECT_EQ(p.kind_flags, 0x2000) << row.name;
    EXPECT_EQ(p.CountParams(), row.params) << row.name;
    EXPECT_EQ(p.ParamAt(0)->tick_label[0], row.caption) << row.name;
    EXPECT_EQ(p.ParamAt(0)->kind, row.rhythm ? 19 : 27) << row.name;
    if (row.rhythm) {
      EXPECT_EQ(p.fixed_beats, 4);
      ASSERT_TRUE(p.own_notes);
      EXPECT_EQ(p.own_notes->Length(), 1024);
      ASSERT_EQ(p.own_notes->CountEvents(), 8);
      // The default pattern is eight equal eighths, 8 x 128 = 1024 ticks, which fills the four
      // fixed beats.
      for (int32_t i = 0; i < 8; i++) {
        const PhraseNoteEvent& e = p.own_notes->EventAt(i);
        EXPECT_EQ(e.start, i * 128);
        EXPECT_EQ(e.length, 128);
        EXPECT_EQ(e.note_index, 60);
        EXPECT_EQ(e.level, 255);
      }
    } else {
      ASSERT_TRUE(p.phrase_def);
      EXPECT_EQ(p.phrase_def->name, "Simple 1-3-5-3");
      EXPECT_EQ(p.phrase_def->length, 1024);
      const PhraseNoteList& m = p.phrase_def->notes;
      ASSERT_EQ(m.CountEvents(), 4);
      // Chord note indexes count from zero, so 0, 1, 2, 1 are the 1-3-5-3 of the name. They are
      // positions in the chord, not pitches, and need a harmony to become notes.
      const int32_t indexes[] = {0, 1, 2, 1};
      for (int32_t i = 0; i < 4; i++) {
        EXPECT_EQ(m.EventAt(i).start, i * 256);
        EXPECT_EQ(m.EventAt(i).length, 256);
        EXPECT_EQ(m.EventAt(i).flags, PhraseNoteEvent::kChordNote);
        EXPECT_EQ(m.EventAt(i).note_index, indexes[i]);
      }
    }
    std::unique_ptr<PhraseProcessor> made = registry.Create(row.name);
    ASSERT_TRUE(made) << row.name;
    // The registry finds a variation by name and must give it the same run function as describing
    // it directly.
    EXPECT_EQ(made->run, p.run) << row.name;
    // A copy owns its own material.
    PhraseProcessor copy(p);
    // The pointers must differ. If the copy shared its pattern or melody, editing one variation
    // would change the other.
    if (row.rhythm)
      EXPECT_NE(copy.own_notes.get(), p.own_notes.get());
    else
      EXPECT_NE(copy.phrase_def.get(), p.phrase_def.get());
  }
}

TEST(ApplyRhythm, JoinsThenSlices) {
  PhraseProcessor p;
  DescribeApplyRhythm(&p);
  // Two half notes of one pitch: joined into a whole note, cut into eighths.
  auto phrase = PhraseOf({Note(0, 512), Note(512, 512)});
  p.Run(phrase.get(), nullptr);
  EXPECT_EQ(Spans(*phrase), Eighths(8));
  // The level comes from the pattern event, 255, and not from the 100 of the notes being cut.
  for (int32_t i = 0; i < 8; i++) EXPECT_EQ(phrase->rendered_notes.EventAt(i).level, 255);
  // Without joining each half note is cut on its own: the same eighths.
  p.SetParamValue(1, 0);
  // The second half note now has another pitch, so the result shows which note each piece came
  // from: four pieces of 64, then four of 67.
  phrase = PhraseOf({Note(0, 512), Note(512, 512, 67)});
  p.Run(phrase.get(), nullptr);
  EXPECT_EQ(Spans(*phrase), Eighths(8));
  EXPECT_EQ(Pitches(*phrase), (std::vector<int32_t>{64, 64, 64, 64, 67, 67, 67, 67}));
}

TEST(ApplyRhythm, NoteBetweenPatternEvents) {
  PhraseProcessor p;
  DescribeApplyRhythm(&p);
  // On (the default): the event at 0 that starts before the note gives
  // nothing; the pieces start on the later events up to the note's end.
  auto phrase = PhraseOf({Note(64, 256)});
  p.Run(phrase.get(), nullptr);
  // The note covers 64 to 320. The pattern event at 128 gives a full eighth, and the one at 256 is
  // cut to 320 - 256 = 64.
  EXPECT_EQ(Spans(*phrase), (std::vector<Span>{{128, 128}, {256, 64}}));
  // Off: the note itself stays beside its pieces, up to the first piece
  // (one pitch sounds once at a time).
  p.SetParamValue(2, 0);
  phrase = PhraseOf({Note(64, 256)});
  p.Run(phrase.get(), nullptr);
  // The uncut note would last until 320, but the piece at 128 has the same pitch, so it is
  // shortened to 128 - 64 = 64.
  EXPECT_EQ(Spans(*phrase), (std::vector<Span>{{64, 64}, {128, 128}, {256, 64}}));
}

TEST(ApplyRhythm, SustainAndDroppedPattern) {
  PhraseProcessor p;
  DescribeApplyRhythm(&p);
  // Two short hits with silence between them, so that the lengths with and without sustain differ
  // clearly. Their levels differ too, to tell the events apart in the result.
  PhraseNoteList pattern(1024);
  pattern.AppendEvent(PhraseNoteEvent::MakeAbsolute(0, 64, 60, 255));
  pattern.AppendEvent(PhraseNoteEvent::MakeAbsolute(384, 64, 60, 200));
  // This replaces both the notes and the caption shown on parameter 0, so the default eight
  // eighths are gone.
  SetRhythmPattern(&p, pattern, "Two Hits");
  EXPECT_EQ(p.ParamAt(0)->tick_label[0], "Two Hits");
  ASSERT_EQ(p.own_notes->CountEvents(), 2);
  auto phrase = PhraseOf({Note(0, 2048)}, 2048);
  p.Run(phrase.get(), nullptr);
  // The phrase is twice as long as the pattern, so the pattern starts again at 1024 and its second
  // hit lands on 1024 + 384 = 1408. Each piece keeps the 64 ticks of its hit.
  EXPECT_EQ(Spans(*phrase), (std::vector<Span>{{0, 64}, {384, 64}, {1024, 64}, {1408, 64}}));
  EXPECT_EQ(phrase->rendered_notes.EventAt(1).level, 200);
  // Sustained, every piece lasts to the next one, the last to the end.
  p.SetParamValue(3, 1);
  phrase = PhraseOf({Note(0, 2048)}, 2048);
  p.Run(phrase.get(), nullptr);
  // The piece at 384 now crosses the silence to the repeat, 1024 - 384 = 640, and the last runs to
  // the end of the phrase, 2048 - 1408 = 640.
  EXPECT_EQ(Spans(*phrase), (std::vector<Span>{{0, 384}, {384, 640}, {1024, 384}, {1408, 640}}));
}

TEST(RhythmMapperVariation, DirectMappingDoublesThePattern) {
  PhraseProcessor p;
  DescribeRhythmMapperVariation(&p);
  p.SetParamValue(2, 0);  // the notes keep their own lengths
  std::vector<PhraseNoteEvent> notes;
  // Twelve separate onsets are more than the eight events of the default pattern. Rising pitches
  // show that the notes keep their order when they are mapped.
  for (int32_t i = 0; i < 12; i++) notes.push_back(Note(i * 64, 64, int16_t(60 + i)));
  auto phrase = PhraseOf(notes, 768);
  p.Run(phrase.get(), nullptr);
  // Eight events were too few: 16 over 2048 ticks, the first 12 used.
  std::vector<Span> expected;
  for (int32_t i = 0; i < 12; i++) expected.emplace_back(i * 128, 64);
  EXPECT_EQ(Spans(*phrase), expected);
  // The last note starts at 11 x 128 = 1408 and keeps its 64 ticks, which gives the 1472. The next
  // multiple of 256 is 1536, so the phrase grows from its original 768.
  EXPECT_EQ(phrase->rendered_notes.Length(), 1536);  // 1472 rounded up to a beat
  EXPECT_EQ(Pitches(*phrase).back(), 71);
  // The run leaves a seed other than zero in parameter 0.
  EXPECT_NE(p.ParamAt(0)->seed[0], 0u);
  // With the rhythm's lengths (the default options).
  p.SetParamValue(2, 3);
  phrase = PhraseOf(notes, 768);
  p.Run(phrase.get(), nullptr);
  // The starts are the same as before, but each note now takes the 128 ticks of its rhythm event
  // in place of its own 64.
  EXPECT_EQ(Spans(*phrase), Eighths(12));
}

TEST(RhythmMapperVariation, StrummedChordStaysProportional) {
  PhraseProcessor p;
  DescribeRhythmMapperVariation(&p);
  // The first three notes start within ten ticks of each other and end together at 256, so they
  // count as one onset and use one rhythm event. Scaling by 128 / 256 turns the offsets 5 and 10
  // into 2, rounded down from 2.5, and 5.
  auto phrase =
      PhraseOf({Note(0, 256, 60), Note(5, 251, 64), Note(10, 246, 67), Note(256, 256, 72)}, 512);
  p.Run(phrase.get(), nullptr);
  // Each group spans 256 ticks and lands in an eighth: offsets halve.
  EXPECT_EQ(Spans(*phrase), (std::vector<Span>{{0, 128}, {2, 128}, {5, 128}, {128, 128}}));
  // Two onsets use two eighths, so the phrase shrinks from 512 to 256 ticks.
  EXPECT_EQ(phrase->rendered_notes.Length(), 256);
}

TEST(RhythmMapperVariation, PreserveShapeAndEmptyPattern) {
  PhraseProcessor p;
  DescribeRhythmMapperVariation(&p);
  p.SetParamValue(1, 1);
  auto phrase = PhraseOf({Note(0, 512), Note(512, 512)});
  p.Run(phrase.get(), nullptr);  // joined (option 2), sliced
  // With parameter 1 set, the notes stay where they are and are sliced by the rhythm, as in Apply
  // Rhythm, instead of moving onto its events.
  EXPECT_EQ(Spans(*phrase), Eighths(8));
  // An empty pattern changes nothing.
  SetRhythmPattern(&p, PhraseNoteList(1024), "None");
  phrase = PhraseOf({Note(0, 512), Note(512, 512)});
  p.Run(phrase.get(), nullptr);
  // A pattern with a length but no events must leave the phrase as it was; mapping onto nothing
  // would otherwise remove the notes.
  EXPECT_EQ(Spans(*phrase), (std::vector<Span>{{0, 512}, {512, 512}}));
}

// Quarter notes of one pitch under the default melody (1-3-5-3 in C).
std::vector<int32_t> MelodyResult(int32_t steps, int32_t background, int32_t* first_level) {
  PhraseProcessor p;
  DescribeApplyMelody(&p);
  // Parameter 4 moves the melody by scale steps, not semitones.
  p.SetParamValue(4, float(steps));
  p.SetParamValue(6, float(background));
  // The melody holds chord note indexes, so the run needs a harmony to turn them into pitches. The
  // default one gives C.
  HarmonyContext harmony;
  harmony.SetDefault();
  auto phrase =
      PhraseOf({Note(0, 256, 50), Note(256, 256, 50), Note(512, 256, 50), Note(768, 256, 50)});
  p.Run(phrase.get(), &harmony);
  // Only pitches may change: the four quarters must keep their starts and lengths whatever the
  // transposition.
  EXPECT_EQ(Spans(*phrase), (std::vector<Span>{{0, 256}, {256, 256}, {512, 256}, {768, 256}}));
  *first_level = phrase->rendered_notes.EventAt(0).level;
  return Pitches(*phrase);
}

TEST(ApplyMelody, FollowsTheMelodyAndItsTransposition) {
  int32_t level = 0;
  const std::vector<int32_t> plain = MelodyResult(0, 100, &level);
  ASSERT_EQ(plain.size(), 4u);
  // Root, third, fifth, third of C.
  EXPECT_EQ(plain[0] % 12, 0);
  // The intervals are measured from the first note, so the test fixes the chord and its shape but
  // not the octave in which the melody is placed.
  EXPECT_EQ(plain[1] - plain[0], 4);
  EXPECT_EQ(plain[2] - plain[0], 7);
  EXPECT_EQ(plain[3], plain[1]);
  // Two scale steps up: E, G, B, G.
  const std::vector<int32_t> raised = MelodyResult(2, 100, &level);
  // The steps follow the scale, so the intervals change: C, E, G become E, G, B at +4, +7 and +11.
  // Adding four semitones to each would give +8 for the second note.
  EXPECT_EQ(raised,
            (std::vector<int32_t>{plain[0] + 4, plain[0] + 7, plain[0] + 11, plain[0] + 7}));
}

TEST(ApplyShape, KeepsOnsetsTakesContour) {
  PhraseProcessor p;
  DescribeApplyShape(&p);
  HarmonyContext harmony;
  harmony.SetDefault();
  // The spans are uneven and leave a gap from 512 to 768, so this rhythm cannot be mistaken for
  // the even quarters of the melody phrase.
  const std::vector<Span> rhythm = {{0, 128}, {128, 128}, {256, 256}, {768, 128}};
  auto phrase =
      PhraseOf({Note(0, 128, 40), Note(128, 128, 40), Note(256, 256, 40), Note(768, 128, 40)});
  p.Run(phrase.get(), &harmony);
  // The melody supplies the contour only; taking over its onsets as well would replace these spans
  // with four quarters.
  EXPECT_EQ(Spans(*phrase), rhythm);
  const std::vector<int32_t> pitches = Pitches(*phrase);
  ASSERT_EQ(pitches.size(), 4u);
  // Rising then falling, as 1-3-5-3 does; no note keeps the old 40.
  EXPECT_LT(pitches[0], pitches[2]);
  // Only the direction is checked, not exact pitches, since this variation promises a shape and
  // not particular notes.
  EXPECT_GT(pitches[2], pitches[3]);
  for (int32_t v : pitches) EXPECT_NE(v, 40);
  // Without its melody phrase the variation does nothing.
  p.phrase_def.reset();
  phrase = PhraseOf({Note(0, 128, 40)});
  p.Run(phrase.get(), &harmony);
  EXPECT_EQ(Pitches(*phrase), (std::vector<int32_t>{40}));
}

}  // namespace

namespace {

// A dropped pattern and its name, and the melody phrase, are stored with
// the variation and come back when it is read by name.
TEST(ApplicationVariations, StoredAndReadBack) {
  // Reading goes through the registry, so the variations must be registered before anything is
  // read back.
  DescribeRegistry registry;
  RegisterVariations(&registry);
  PhraseProcessor rhythm;
  DescribeApplyRhythm(&rhythm);
  PhraseNoteList pattern(1024);
  pattern.AppendEvent(PhraseNoteEvent::MakeAbsolute(0, 64, 60, 255));
  pattern.AppendEvent(PhraseNoteEvent::MakeAbsolute(384, 64, 60, 255));
  SetRhythmPattern(&rhythm, pattern, "Two Hits");
  PhraseProcessor melody;
  DescribeApplyMelody(&melody);
  // The default melody has index 1 here. Changing it to 2 means the check below cannot pass by
  // describing the variation afresh; the stored phrase has to be read.
  melody.phrase_def->notes.EventAt(1).note_index = 2;
  for (PhraseProcessor* p : {&rhythm, &melody}) {
    PBuffer buffer;
    p->Write(buffer);
    // Writing leaves the position behind the stored data, so it has to return to the start before
    // the same buffer can be read.
    buffer.SetPosition(0);
    std::unique_ptr<PhraseProcessor> back = ReadVariation(registry, nullptr, buffer);
    ASSERT_TRUE(back) << p->name.Text();
    // The run function must come back as well, or the restored variation would hold its material
    // but could not apply it.
    EXPECT_EQ(back->run, p->run);
    if (p == &rhythm) {
      ASSERT_TRUE(back->own_notes);
      // Two events, not the eight of the default pattern, show that the dropped pattern was
      // restored.
      EXPECT_EQ(back->own_notes->CountEvents(), 2);
      EXPECT_EQ(back->own_notes->EventAt(1).start, 384);
      EXPECT_EQ(back->ParamAt(0)->tick_label[0], "Two Hits");
    } else {
      ASSERT_TRUE(back->phrase_def);
      EXPECT_EQ(back->phrase_def->notes.EventAt(1).note_index, 2);
    }
  }
}

}  // namespace
