/*
 * Checks the short texts that name a note by its role in a chord, bass or scale. A table of events
 * runs through FormatNoteDesignation with a major scale, and a second test covers copying such a
 * text into a caller's buffer of limited size.
 */
#include <gtest/gtest.h>

#include <string>

#include "music/library/scales/Scale.h"
#include "music/phrases/notes/detail/NoteDesignation.h"
#include "music/phrases/notes/PhraseNoteEvent.h"

namespace {

PhraseNoteEvent Designated(uint32_t flags, int8_t index, int8_t steps, int8_t semitones) {
  PhraseNoteEvent e;
  e.flags = flags;
  e.note_index = index;
  e.steps = steps;
  e.semitones = semitones;
  return e;
}

TEST(NoteDesignation, Texts) {
  Scale major;
  major.SetToMajor();
  constexpr uint32_t kChord = PhraseNoteEvent::kChordNote;
  constexpr uint32_t kTop = PhraseNoteEvent::kChordNote | PhraseNoteEvent::kCountedFromTop;
  // Stored indexes count from 0 and the chord and scale texts from 1, so 2 reads #3 and scale note
  // 4 reads V. Counted from the top, -1 is TOP and -3 is TOP-2; without that flag -3 stays as it
  // is. Steps are Roman numerals up to 23 and plain digits from 24.
  struct Case {
    PhraseNoteEvent note;
    const char* text;
  } cases[] = {
      {Designated(kChord, 2, 1, -1), "#3+I-1"},
      {Designated(kTop, -1, 0, 0), "#TOP"},
      {Designated(kTop, -3, 0, 0), "#TOP-2"},
      {Designated(kChord, -3, 0, 0), "#-3"},
      {Designated(kChord, 11, 0, 0), "#12"},
      {Designated(kChord, 12, 0, 0), "#+12"},
      {Designated(PhraseNoteEvent::kBassNote, 0, 30, 0), "Bass+30 Steps"},
      {Designated(PhraseNoteEvent::kBassNote, 0, 23, 0), "Bass+XXIII"},
      {Designated(PhraseNoteEvent::kBassNote, 0, 24, 0), "Bass+24 Steps"},
      {Designated(PhraseNoteEvent::kBassNote, 0, -23, 2), "Bass-XXIII+2"},
      {Designated(PhraseNoteEvent::kSemitoneNote, 5, 0, 0), "Semitone(5)"},
      {Designated(PhraseNoteEvent::kScaleXNote, -2, 0, 0), "ScaleX(-2)"},
      {Designated(PhraseNoteEvent::kScaleNote, 4, 0, 0), "V"},
      {Designated(0, 0, 0, 0), "Error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(std::string(FormatNoteDesignation(c.note, major).Text()), c.text);
  }
}

TEST(NoteDesignation, CopiesIntoTheGivenCapacity) {
  Scale major;
  major.SetToMajor();
  const PhraseNoteEvent note = Designated(PhraseNoteEvent::kBassNote, 0, 30, 0);
  char small[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
  // The capacity of 5 includes the closing zero, so four characters fit and the sixth byte stays
  // untouched.
  note.CopyDesignationText(small, 5, major);
  EXPECT_STREQ(small, "Bass");
  EXPECT_EQ(small[5], 'x');
  char whole[32];
  note.CopyDesignationText(whole, 32, major);
  EXPECT_STREQ(whole, "Bass+30 Steps");
  note.CopyDesignationText(nullptr, 10, major);
  char index[16];
  // An index of 300 has no numeral and falls back to "I".
  FormatDesignationIndex(index, 16, kDesignationNumeral, 300);
  EXPECT_STREQ(index, "I");
  FormatDesignationIndex(index, 16, kDesignationChordIndex, -2);
  EXPECT_STREQ(index, "#-2");
}

}  // namespace
