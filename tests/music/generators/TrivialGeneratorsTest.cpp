/*
 * Calls the small generators directly on hand-built note lists and compares the results field by
 * field, then checks what their describe functions leave in a processor. In the manual and rest
 * cases the output list already holds events, so a generator that appended instead of replacing
 * would fail.
 */
#include <gtest/gtest.h>

#include "music/generators/TrivialGenerators.h"
#include "music/phrases/notes/PhraseNoteList.h"
#include "music/phrases/processors/PhraseProcessor.h"

namespace {

TEST(TrivialGenerators, ManualEditingRhythm) {
  PhraseProcessor processor;
  AddManualEditingParams(&processor);
  ASSERT_EQ(processor.CountParams(), 1);
  EXPECT_EQ(processor.ParamAt(0)->key, "snap");
  EXPECT_EQ(processor.ParamAt(0)->max, 4.0f);

  struct Case {
    int32_t start;
    int32_t length;  // 0: no own note
    int32_t fixed_beats;
    int32_t rhythm_length;
  };
  // A beat is 256 ticks. With zero fixed beats the note's end is rounded up to a whole beat: 100 +
  // 300 = 400 gives 512, while an end of exactly 256 stays. Fixed beats set the length even
  // without a note: 4 * 256 = 1024.
  const Case cases[] = {{0, 0, 0, 0}, {100, 300, 0, 512}, {100, 300, 2, 512},
                        {0, 256, 0, 256}, {0, 0, 4, 1024}};
  for (const Case& c : cases) {
    PhraseNoteList own;
    if (c.length > 0) {
      PhraseNoteEvent e = PhraseNoteEvent::MakeScaleNote(c.start, c.length, 3, 1, 1);
      // Set away from the expected results, so the checks below show that the start and level
      // carry over while the offset, expression and scale position are reset.
      e.start_offset = 7;
      e.expression = 0.3f;
      e.level = 99;
      own.AddEvent(e);
    }
    PhraseNoteList rhythm(5000);
    rhythm.AddEvent(PhraseNoteEvent::MakePlain(0, 10));
    GenerateManualEditingRhythm(own, c.fixed_beats, &rhythm);
    EXPECT_EQ(rhythm.Length(), c.rhythm_length) << c.start << " " << c.fixed_beats;
    ASSERT_EQ(rhythm.CountEvents(), c.length > 0 ? 1 : 0);
    if (c.length > 0) {
      const PhraseNoteEvent& e = rhythm.EventAt(0);
      EXPECT_EQ(e.start, c.start);
      EXPECT_EQ(e.start_offset, 0);
      EXPECT_EQ(e.expression, 1.0f);
      EXPECT_EQ(e.flags, 0x4010u);
      EXPECT_EQ(e.note_index, 0);
      EXPECT_EQ(e.steps, 0);
      EXPECT_EQ(e.level, 99);
    }
  }
}

TEST(TrivialGenerators, DummyAndRest) {
  PhraseNoteList rhythm(1280);
  for (int32_t i = 0; i < 5; i++) {
    PhraseNoteEvent e = PhraseNoteEvent::MakePlain(i * 256, 200 + i);
    // Levels run 253, 254, 255, 253, 254, the top of the byte, and lengths 200 to 204, so a
    // clamped level or a swapped note shows.
    e.level = uint8_t(253 + i % 3);
    rhythm.AddEvent(e);
  }
  PhraseNoteList notes;
  GenerateDummyNotes(rhythm, &notes);
  EXPECT_EQ(notes.Length(), 1280);
  ASSERT_EQ(notes.CountEvents(), 5);
  for (int32_t i = 0; i < 5; i++) {
    const PhraseNoteEvent& e = notes.EventAt(i);
    EXPECT_EQ(e.note_index, kDummyNote);
    EXPECT_EQ(e.flags, 0x4010u);
    EXPECT_EQ(e.start, i * 256);
    EXPECT_EQ(e.length, 200 + i);
    EXPECT_EQ(e.level, rhythm.EventAt(i).level);
  }
  // The list still holds the five dummy notes, which must go.
  GenerateRestNotes(1024, &notes);
  EXPECT_EQ(notes.CountEvents(), 0);
  EXPECT_EQ(notes.Length(), 1024);
}

}  // namespace

namespace {

TEST(TrivialGenerators, DescribeFunctions) {
  PhraseProcessor manual;
  DescribeManualEditing(&manual);
  EXPECT_EQ(manual.name, "Manual Editing");
  ASSERT_EQ(manual.CountParams(), 1);
  EXPECT_EQ(manual.ParamAt(0)->label, "Snap|1/4|1/8|1/16|1/32|1/64");

  PhraseProcessor dummy;
  // Added first, so that a count of zero proves describing removes existing parameters.
  dummy.AddParam(-1);
  dummy.AddParam(-1);
  DescribeDummy(&dummy);
  EXPECT_EQ(dummy.name, "Dummy");
  EXPECT_EQ(dummy.CountParams(), 0);
  dummy.AddParam(-1);  // still usable afterwards
  EXPECT_EQ(dummy.CountParams(), 1);

  PhraseProcessor rest;
  DescribeRest(&rest);
  EXPECT_EQ(rest.name, "Rest");
  EXPECT_EQ(rest.kind_flags, 0x100000);
  EXPECT_EQ(rest.CountParams(), 0);
}

}  // namespace
