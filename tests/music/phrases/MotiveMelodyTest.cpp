/*
 * Generates pitches for lists of plain quarter notes and replays contours on them, comparing the
 * resulting scale steps and contour letters. A contour has one letter per move between notes: r
 * repeats, R returns to the note before, u and d step, U and D leap. The start pitch is not part
 * of it and comes from the options, so generating and replaying agree only when both get the same
 * seeds and start mask. Many checks run over a range of seeds and switch off chosen moves through
 * weights and probabilities, so the outcome does not hang on one lucky draw.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "music/phrases/melody/detail/MotiveMelody.h"

namespace {

// A list of `count` quarter notes.
NoteList Quarters(int32_t count) {
  NoteList notes(count * 256);
  for (int32_t i = 0; i < count; i++) notes.AddEvent(i * 256, 256, 0);
  return notes;
}

// The note field holds a scale step here, so the text lists steps and not MIDI notes.
std::string Steps(NoteList& notes) {
  std::string out;
  for (int32_t i = 0; i < notes.CountEvents(); i++)
    out += (i ? " " : "") + std::to_string(notes.EventAt(i).note);
  return out;
}

MelodyOptions Plain(uint64_t seed) {
  MelodyOptions o;
  o.seed[0] = seed;
  o.seed[1] = seed * 2654435761u + 1;
  // Each bit allows one degree as the start: 21 is 1 + 4 + 16, so degrees 0, 2 and 4.
  o.start_degree_mask = 21;
  return o;
}

// One chord over a long span, its tones packed (step, accidental).
void OneChord(TObjectArray<HarmonyEntry>& harmony, std::initializer_list<int16_t> steps) {
  HarmonyEntry* e = InsertHarmonyEntry(harmony, -1);
  e->tick = 0;
  // Long enough to lie under every note of these lists, so all of them meet the same chord.
  e->length = 1 << 20;
  for (int16_t s : steps) e->tones.Append(PackPitch(s, 0));
}

TEST(MotiveMelody, RepeatsWriteOneLetterPerMove) {
  NoteList notes = Quarters(4);
  MelodyOptions o = Plain(7);
  o.repeat_probability = 1.0f;
  const PString contour = GenerateMotiveMelody(notes, o, 0);
  EXPECT_STREQ(contour.Text(), "rrr");
  const int32_t start = notes.EventAt(0).note;
  EXPECT_EQ(Steps(notes), std::to_string(start) + " " + std::to_string(start) + " " +
                              std::to_string(start) + " " + std::to_string(start));
  // Replaying the full contour reaches the last note.
  NoteList again = Quarters(4);
  EXPECT_EQ(ApplyMotiveContour(contour.Text(), again, o, 0), 0);
  EXPECT_EQ(Steps(again), Steps(notes));
  NoteList empty(0);
  EXPECT_EQ(GenerateMotiveMelody(empty, o, 0).Length(), 0);
}

TEST(MotiveMelody, StartNotes) {
  std::set<int32_t> seen;
  for (uint64_t seed = 1; seed < 200; seed++) {
    // A single note has no moves, so its pitch is the start note itself.
    NoteList notes = Quarters(1);
    MelodyOptions o = Plain(seed);
    GenerateMotiveMelody(notes, o, 0);
    seen.insert(notes.EventAt(0).note);
    EXPECT_STREQ(o.message.Text(), "");
  }
  EXPECT_EQ(seen, (std::set<int32_t>{0, 2, 4}));

  seen.clear();
  for (uint64_t seed = 1; seed < 200; seed++) {
    NoteList notes = Quarters(1);
    MelodyOptions o = Plain(seed);
    // With no degree allowed, the generator falls back to the same three degrees and reports it in
    // the options' message. The options are built anew for each seed, so the message compared is
    // that of one run.
    o.start_degree_mask = 0;
    GenerateMotiveMelody(notes, o, 0);
    seen.insert(notes.EventAt(0).note);
    EXPECT_STREQ(o.message.Text(), "No allowed start note found. Using I, III, V...\n");
  }
  EXPECT_EQ(seen, (std::set<int32_t>{0, 2, 4}));
}

// From step 0 (lowest 0) the first move must leap up by two; after it rule
// 0 tries a step down, then a leap down, then falls back to the note
// before.
TEST(MotiveMelody, AfterALeapUp) {
  struct Case {
    float degree_1;
    float leap_down;
    const char* contour;
    const char* steps;
  };
  // After the leap to step 2, a step down to 1 is taken if degree 1 has weight. With weight 0 the
  // leap of two down to 0 is tried, and without leap weights the move becomes a return. The last
  // two cases end on the same steps, so only the contour tells them apart.
  const Case cases[] = {{0.5f, 1.0f, "Ud", "0 2 1"}, {0.0f, 1.0f, "UD", "0 2 0"},
                        {0.0f, 0.0f, "UR", "0 2 0"}};
  for (const Case& c : cases)
    for (uint64_t seed = 1; seed < 20; seed++) {
      NoteList notes = Quarters(3);
      MelodyOptions o = Plain(seed);
      o.start_degree_mask = 1;
      o.repeat_probability = 0.0f;
      o.return_probability = 0.0f;
      o.step_preference = 0.0f;  // leaps first
      // The start is step 0, so this rules out a first move downwards.
      o.lowest_step = 0;
      std::fill(o.leap_up_weights, o.leap_up_weights + 11, 0.0f);
      // Index 0 is the smallest leap, two steps. With the other weights at zero, the first leap
      // can only land on step 2.
      o.leap_up_weights[0] = 1.0f;
      std::fill(o.leap_down_weights, o.leap_down_weights + 11, 0.0f);
      o.leap_down_weights[0] = c.leap_down;
      o.degree_weights[1] = c.degree_1;
      EXPECT_STREQ(GenerateMotiveMelody(notes, o, 0).Text(), c.contour) << seed;
      EXPECT_EQ(Steps(notes), c.steps) << c.contour;
    }
}

TEST(MotiveMelody, LeapsStayBelowTheHighestStep) {
  for (uint64_t seed = 1; seed < 100; seed++) {
    NoteList notes = Quarters(2);
    MelodyOptions o = Plain(seed);
    // Starting from degree 6, even the smallest leap up would pass the limit of 7, and leaps down
    // have no weight. A step is all that remains, although the preference asks for leaps.
    o.start_degree_mask = 1 << 6;
    o.highest_step = 7;
    o.repeat_probability = 0.0f;
    o.step_preference = 0.0f;
    std::fill(o.leap_down_weights, o.leap_down_weights + 11, 0.0f);
    const PString contour = GenerateMotiveMelody(notes, o, 0);
    EXPECT_TRUE(contour == "u" || contour == "d") << contour.Text();
  }
}

TEST(MotiveMelody, ReplayOnChords) {
  TObjectArray<HarmonyEntry> harmony;
  OneChord(harmony, {0, 2, 4});
  MelodyOptions o = Plain(3);
  o.follow_harmony = 1;
  // The options keep a pointer, so the later changes to the list take effect without setting it
  // again, and the list has to outlive their use.
  o.harmony = &harmony;
  o.harmony_flags = MelodyOptions::kToneEverywhere;
  o.start_degree_mask = 1 << 4;
  NoteList notes = Quarters(2);
  EXPECT_EQ(ApplyMotiveContour("u", notes, o, 0), 0);
  // With tones on 0, 2 and 4 and seven steps per octave, the next tone above 4 is 7, the root an
  // octave up. The next one below is 2.
  EXPECT_EQ(Steps(notes), "4 7");
  EXPECT_EQ(ApplyMotiveContour("d", notes, o, 0), 0);
  EXPECT_EQ(Steps(notes), "4 2");

  // A chord without tones: the searches end within an octave and the
  // pitch stays.
  harmony[0].tones.MakeEmpty();
  NoteList leap = Quarters(3);
  EXPECT_EQ(ApplyMotiveContour("uU", leap, o, 0), 0);
  NoteList three = Quarters(3);
  EXPECT_EQ(ApplyMotiveContour("uD", three, o, 0), 0);
  EXPECT_EQ(Steps(three), "4 4 4");

  // An empty harmony list asks for no chord tones: a plain step.
  harmony.SetCount(0);
  NoteList two = Quarters(2);
  EXPECT_EQ(ApplyMotiveContour("u", two, o, 0), 0);
  EXPECT_EQ(Steps(two), "4 5");
  NoteList start = Quarters(1);
  o.harmony_flags = MelodyOptions::kStartOnChordTone;
  GenerateMotiveMelody(start, o, 0);
  // With no chord to take a tone from, the start mask alone decides, and it allows only degree 4.
  EXPECT_EQ(start.EventAt(0).note, 4);
}

TEST(MotiveMelody, ReplayRefusals) {
  MelodyOptions o = Plain(5);
  NoteList notes = Quarters(3);
  EXPECT_EQ(ApplyMotiveContour("s", notes, o, 0), -1);
  // The letters are valid and their number fits three notes. A return as the first move is
  // refused, since no earlier note exists to go back to.
  EXPECT_EQ(ApplyMotiveContour("Rr", notes, o, 0), -1);
  // One letter short: the last move repeats; two short: refused.
  EXPECT_EQ(ApplyMotiveContour("u", notes, o, 0), 0);
  EXPECT_EQ(notes.EventAt(2).note, notes.EventAt(1).note);
  NoteList three = Quarters(3);
  // Three notes need two moves, so an empty contour is two letters short.
  EXPECT_EQ(ApplyMotiveContour("", three, o, 0), -1);
  NoteList four = Quarters(4);
  o.start_degree_mask = 1;
  EXPECT_EQ(ApplyMotiveContour("uu", four, o, 0), 0);
  EXPECT_EQ(Steps(four), "0 1 2 2");
  NoteList five = Quarters(5);
  EXPECT_EQ(ApplyMotiveContour("uu", five, o, 0), -1);
}

// Without leaps the moves alone fix the pitches: a generated contour
// replays to the same notes, the last one included.
TEST(MotiveMelody, GeneratedContoursReplay) {
  for (uint64_t seed = 1; seed < 100; seed++) {
    NoteList notes = Quarters(9);
    MelodyOptions o = Plain(seed);
    o.repeat_probability = 0.2f;
    o.return_probability = 0.2f;
    // A leap letter does not record how far it went, so leaps are switched off to make the letters
    // sufficient for rebuilding the pitches.
    std::fill(o.leap_up_weights, o.leap_up_weights + 11, 0.0f);
    std::fill(o.leap_down_weights, o.leap_down_weights + 11, 0.0f);
    const PString contour = GenerateMotiveMelody(notes, o, 0);
    ASSERT_EQ(contour.Length(), 8);
    EXPECT_TRUE(IsValidContour(contour.Text()));
    NoteList again = Quarters(9);
    EXPECT_EQ(ApplyMotiveContour(contour.Text(), again, o, 0), 0) << contour.Text();
    EXPECT_EQ(Steps(again), Steps(notes)) << contour.Text();
  }
}

}  // namespace
