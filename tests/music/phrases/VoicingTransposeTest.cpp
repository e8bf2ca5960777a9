/*
 * Checks the functions that shift a chord voicing by a signed amount in semitones, with the mode
 * choosing how the notes move. The transposing functions write into the caller's array, so the
 * tests hand them copies and compare those with fixed results. The last test covers the step
 * before that: finding the next amount, up or down, that a voicing can be given.
 */
#include <gtest/gtest.h>

#include <vector>

#include "music/library/chords/Chord.h"
#include "music/library/scales/Scale.h"
#include "music/phrases/harmony/detail/VoicingTranspose.h"

namespace {

// The vector is taken by value, so the in-place change reaches just this copy and the table rows
// stay intact.
std::vector<int16_t> Voiced(int32_t mode, int32_t amount, std::vector<int16_t> notes,
                            bool guitar = false) {
  TransposeVoicing(mode, amount, int32_t(notes.size()), notes.data(), guitar);
  return notes;
}

// For -5 the two upper notes drop an octave, 64 to 52 and 67 to 55; mode 1 keeps each note in its
// slot, while mode 2 returns them ascending. Mode 3 moves by the nearest whole octave, so 7 gives
// 12 and 5 gives 0.
TEST(VoicingTranspose, Inversions) {
  struct Case {
    int32_t mode;
    int32_t amount;
    std::vector<int16_t> notes;
    std::vector<int16_t> expected;
  } cases[] = {
      {1, -5, {60, 64, 67}, {60, 52, 55}},
      {2, -5, {60, 64, 67}, {52, 55, 60}},
      {1, 5, {60, 64, 67}, {72, 76, 67}},
      {3, 7, {60, 64, 67}, {72, 76, 79}},
      {3, 5, {60, 64, 67}, {60, 64, 67}},
      {3, -7, {60, 64, 67}, {48, 52, 55}},
      {0, 7, {60, 64, 67}, {60, 64, 67}},
      {1, -1, {60}, {48}},
      {1, 100000, {60}, {192}},  // held to +127: ten octaves and a bit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.mode << " " << c.amount);
    EXPECT_EQ(Voiced(c.mode, c.amount, c.notes), c.expected);
  }
  // With the guitar flag set, the input of the first row comes back unchanged.
  EXPECT_EQ(Voiced(1, -5, {60, 64, 67}, true), (std::vector<int16_t>{60, 64, 67}));
}

// In each row the bass ends at its highest octave that is not above the lowest note: with the
// notes at 48, a bass of 70 goes to 46, since 58 would be too high. Single notes and repeated
// pitches must come to an end too.
TEST(VoicingTranspose, WithBassEndsOnOneNoteOrOnePitch) {
  struct Case {
    int32_t amount;
    std::vector<int16_t> notes;
    int16_t bass;
    std::vector<int16_t> expected;
    int16_t expected_bass;
  } cases[] = {
      {-5, {60}, 48, {48}, 48},
      {5, {60, 60, 60}, 48, {72, 72, 72}, 72},
      {-1, {60, 60}, 70, {48, 48}, 46},
      {-100000, {60}, 60, {-72}, -72},
      {-5, {60, 64, 67}, 48, {60, 52, 55}, 48},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.amount);
    std::vector<int16_t> notes = c.notes;
    int16_t bass = c.bass;
    TransposeVoicingWithBass(c.amount, 1, int32_t(notes.size()), notes.data(), &bass);
    EXPECT_EQ(notes, c.expected);
    EXPECT_EQ(bass, c.expected_bass);
  }
}

}  // namespace

namespace {

std::vector<int16_t> Within(int32_t mode, int32_t amount, std::vector<int16_t> notes) {
  TransposeWithinVoicing(mode, amount, int32_t(notes.size()), notes.data());
  return notes;
}

}  // namespace

// Mode 3 differs here from TransposeVoicing, where an amount of 5 leaves the notes alone.
TEST(VoicingTranspose, WithinVoicingMovesAlongItsOwnNotes) {
  struct Case {
    int32_t mode;
    int32_t amount;
    std::vector<int16_t> expected;
  } cases[] = {
      {2, 4, {4, 7, 12}},       // four semitones span one step of the voicing
      {2, 12, {12, 16, 19}},
      {2, -12, {-12, -8, -5}},
      {3, 5, {12, 16, 19}},     // rounded away from zero to a whole octave
      {3, -5, {-12, -8, -5}},
      {0, 7, {0, 4, 7}},
      {2, 0, {0, 4, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.mode << " " << c.amount);
    EXPECT_EQ(Within(c.mode, c.amount, {0, 4, 7}), c.expected);
  }
  // Amounts far outside the MIDI range are held, and nothing is read for
  // an empty voicing.
  EXPECT_EQ(Within(3, 100000, {0, 4, 7}), Within(3, 127, {0, 4, 7}));
  EXPECT_TRUE(Within(2, 4, {}).empty());
}

// Octave mode adds or takes 12, so 5 gives 17 or -7, and 120 is held to 127. In mode 1 an amount
// of 1 already lifts 60 to 72; the lowest note is then 64, four semitones up, so 5 is the next
// amount that changes the voicing.
TEST(VoicingTranspose, NextVoicingAmount) {
  Scale scale;
  scale.SetToMajor();
  scale.SetBase(0);
  Chord chord;
  chord.SetToMajor();  // rendered 60 64 67
  struct Case {
    const char* name;
    bool up;
    int32_t amount;
    int32_t mode;
    bool restricted;
    const Scale* scale;
    int32_t expected;
  } cases[] = {
      {"no mode", true, 3, 0, false, &scale, 0},
      {"restricted", true, 3, 1, true, &scale, 0},
      {"octaves up", true, 5, 3, false, &scale, 17},
      {"octaves down", false, 5, 3, false, &scale, -7},
      {"octaves held", true, 120, 3, false, &scale, 127},
      {"no scale", true, 0, 1, false, nullptr, 0},
      {"first inversion up", true, 0, 1, false, &scale, 1},
      {"next inversion up", true, 1, 1, false, &scale, 5},
      {"first inversion down", false, 0, 1, false, &scale, -1},
      {"at the top bound", true, 127, 1, false, &scale, 127},
      {"at the bottom bound", false, -127, 2, false, &scale, -127},
      {"beyond the bound", true, 100000, 2, false, &scale, 127},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t got = c.up ? NextVoicingAmountUp(c.amount, c.mode, c.restricted, chord, c.scale)
                             : NextVoicingAmountDown(c.amount, c.mode, c.restricted, chord, c.scale);
    EXPECT_EQ(got, c.expected);
  }
}
