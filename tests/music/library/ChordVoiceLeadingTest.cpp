/*
 * Tests how far apart two note lists are and where a chord lands when it follows a pitch or
 * another chord. The distance is checked with hand-worked values and against Enumerated, a plain
 * search over the choices that shares no code with the library. The chord tests build a chord with
 * MakeChord, let a placement call or VoiceLeadTo choose its octave and voicing, and call Render
 * before reading the pitches.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "music/library/chords/Chord.h"
#include "music/library/chords/ChordVoiceLeading.h"
#include "music/library/chords/VoicingSpec.h"

namespace {

// The notes are semitones above the root, which lies at octave * 12 + base: {0, 4, 7} with base 5
// and octave 5 renders as 65, 69, 72. The tests pass octave -1 for a chord that has no place yet.
Chord MakeChord(std::initializer_list<int16_t> notes, int base, int octave) {
  Chord c;
  c.ConstructWithNotes("Test", int32_t(notes.size()), notes.begin(), 0, -1, false);
  c.base = int16_t(base);
  c.octave = octave;
  return c;
}

std::vector<int> Rendered(const Chord& c) {
  return std::vector<int>(c.rendered, c.rendered + c.rendered_count);
}

// Every ascending choice, the smallest total, then the smallest |sum|, then
// the first.
int32_t Enumerated(const std::vector<int16_t>& a, const std::vector<int16_t>& b, int32_t* sum) {
  // The longer list offers the candidates and the shorter one is matched in full, so the signed
  // sum is longer minus shorter whichever way round the lists came. For equal sizes it is b minus
  // a.
  const bool a_longer = a.size() > b.size();
  const std::vector<int16_t>& l = a_longer ? a : b;
  const std::vector<int16_t>& s = a_longer ? b : a;
  int32_t n = int32_t(l.size()), k = int32_t(s.size());
  if (k == 0) {
    *sum = 0;
    return 0;
  }
  // Holds the chosen indices into l, strictly rising, starting with the lowest choice 0, 1, ... k
  // - 1.
  std::vector<int32_t> p(static_cast<size_t>(k), 0);
  for (int32_t j = 0; j < k; j++) p[size_t(j)] = j;
  int32_t best = 1 << 30, best_sum = 1 << 30;
  for (;;) {
    int32_t total = 0, signed_sum = 0;
    for (int32_t j = 0; j < k; j++) {
      int32_t d = l[size_t(p[size_t(j)])] - s[size_t(j)];
      total += std::abs(d);
      signed_sum += d;
    }
    // Strict comparisons keep the earlier choice on a full tie: {60} against {50, 70} gives 10
    // twice with sums -10 and +10, and -10 stays.
    if (total < best || (total == best && std::abs(signed_sum) < std::abs(best_sum))) {
      best = total;
      best_sum = signed_sum;
    }
    // Find the rightmost index that can still move up, then pack the later ones right behind it.
    // With n = 3 and k = 2 the choices are (0, 1), (0, 2), (1, 2), after which j drops to -1 and
    // the search ends.
    int32_t j = k - 1;
    while (j >= 0 && p[size_t(j)] == n - k + j) j--;
    if (j < 0) break;
    p[size_t(j)]++;
    for (int32_t m = j + 1; m < k; m++) p[size_t(m)] = p[size_t(m - 1)] + 1;
  }
  *sum = best_sum;
  return best;
}

}  // namespace

TEST(NoteListDistance, Table) {
  struct Case {
    std::vector<int16_t> a, b;
    int32_t total, sum;
  };
  const Case cases[] = {
      {{60, 64, 67}, {62, 65}, 3, -3},
      {{62, 65}, {60, 64, 67}, 3, -3},
      // The smaller total wins over the smaller |signed sum|: (60, 80).
      {{60, 70}, {50, 60, 80}, 10, 10},
      // Opposite motion: a large total, signed sum 0.
      {{60, 70}, {70, 60}, 20, 0},
      {{}, {}, 0, 0},
      {{}, {60, 64}, 0, 0},
      {{60}, {50, 70}, 10, -10},  // +10 and -10 tie: the first choice
  };
  for (const Case& c : cases) {
    // No case expects this value, so a call that leaves sum unwritten is caught, even for empty
    // lists.
    int32_t sum = 12345;
    TArray<int16_t> a, b;
    for (int16_t v : c.a) a.Append(v);
    for (int16_t v : c.b) b.Append(v);
    EXPECT_EQ(NoteListDistance(a, b, &sum), c.total) << c.a.size() << " " << c.b.size();
    EXPECT_EQ(sum, c.sum) << c.a.size() << " " << c.b.size();
  }
}

TEST(NoteListDistance, AgreesWithEnumeration) {
  // The fixed seed makes a failing round repeatable.
  std::mt19937 random(68);
  for (int round = 0; round < 400; round++) {
    std::vector<int16_t> a(random() % 11), b(random() % 11);
    for (int16_t& v : a) v = int16_t(36 + random() % 48);
    for (int16_t& v : b) v = int16_t(36 + random() % 48);
    // Equal sizes leave a single pairing, so there is no choice to compare.
    if (a.size() == b.size()) continue;
    int32_t expected_sum = 0, sum = 0;
    int32_t expected = Enumerated(a, b, &expected_sum);
    EXPECT_EQ(NoteListDistance(a.data(), int32_t(a.size()), b.data(), int32_t(b.size()), &sum),
              expected)
        << round;
    EXPECT_EQ(sum, expected_sum) << round;
    // Both ways agree with plain enumeration, whichever the public one takes.
    const std::vector<int16_t>& l = a.size() > b.size() ? a : b;
    const std::vector<int16_t>& s = a.size() > b.size() ? b : a;
    // Both functions are given the longer list first, while NoteListDistance is also called with
    // the shorter one first.
    for (auto way : {PairedDistanceByTable, PairedDistanceByChoices}) {
      sum = 0;
      EXPECT_EQ(way(l.data(), int32_t(l.size()), s.data(), int32_t(s.size()), &sum), expected)
          << round;
      EXPECT_EQ(sum, expected_sum) << round;
    }
  }
  // 32 against 16 notes: far too many choices to enumerate.
  std::vector<int16_t> l(32), s(16);
  for (size_t i = 0; i < l.size(); i++) l[i] = int16_t(i * 3);
  for (size_t i = 0; i < s.size(); i++) s[i] = int16_t(i * 6 + 1);
  int32_t sum = 0;
  // The nearest candidate to 6i + 1 is 6i, one semitone below and used once, so 16 notes cost 16.
  EXPECT_EQ(NoteListDistance(s.data(), 16, l.data(), 32, &sum), 16);
}

TEST(ChordPlacement, TopNear) {
  struct Case {
    std::initializer_list<int16_t> notes;
    int32_t pitch;
    int32_t octave;
    const char* spec;
  };
  const Case cases[] = {
      {{0, 4, 7}, 72, 5, kFirstInversionSpec},
      // A triad never takes the third inversion, which would reach 79 an
      // octave earlier: the next octave's root position does.
      {{0, 4, 7}, 79, 6, ""},
      {{0, 4, 7, 11}, 79, 5, kThirdInversionSpec},
      // Nor a four-note chord the fourth.
      {{0, 4, 7, 11}, 83, 6, ""},
  };
  for (const Case& c : cases) {
    Chord chord = MakeChord(c.notes, 0, -1);
    // For C major and pitch 72 the first inversion in octave 5 is 64, 67, 72, so its top note hits
    // the pitch exactly.
    chord.PlaceTopNear(c.pitch, nullptr);
    EXPECT_EQ(chord.octave, c.octave) << c.pitch;
    EXPECT_EQ(chord.voicing_spec, c.spec) << c.pitch;
    chord.Render(nullptr);
    EXPECT_EQ(chord.rendered[chord.rendered_count - 1], c.pitch) << c.pitch;
  }
}

TEST(ChordPlacement, RangeFromPreviousChord) {
  Chord f_major = MakeChord({0, 4, 7}, 5, 5);
  Chord wide = MakeChord({0, 4, 7, 40}, 0, 3);
  wide.SetVoicingSpec(PString(kSecondInversionSpec));
  for (int op = 0; op < 3; op++) {
    // A fresh copy gives each operation the same octave 3 and second inversion to start from. The
    // chord spans 40 semitones, and the expected result is a full reset rather than the old
    // placement.
    Chord c = wide;
    if (op == 0) c.PlaceLowestNear(f_major, nullptr);
    if (op == 1) c.PlaceTopNearChord(f_major, nullptr);
    if (op == 2) c.PlaceNearChord(f_major, nullptr);
    EXPECT_EQ(c.octave, -1) << op;
    EXPECT_EQ(c.voicing_spec, "") << op;
    EXPECT_EQ(c.voicing_codes[0], 0) << op;
  }

  Chord c_major = MakeChord({0, 4, 7}, 0, -1);
  c_major.PlaceNearChord(f_major, nullptr);
  c_major.Render(nullptr);
  // Against F major's 65, 69, 72 the voices move by 1, 2 and 0 semitones.
  EXPECT_EQ(Rendered(c_major), (std::vector<int>{64, 67, 72}));
  Chord g_major = MakeChord({0, 4, 7}, 7, -1);
  g_major.PlaceLowestNear(c_major, nullptr);
  g_major.Render(nullptr);
  EXPECT_EQ(g_major.rendered[0], 62);  // 2nd inversion D G B, next to E
  Chord top = MakeChord({0, 4, 7}, 7, -1);
  top.PlaceTopNearChord(c_major, nullptr);
  top.Render(nullptr);
  // The previous top note is 72: B at 71 is one semitone away, while D at 74 would be two.
  EXPECT_EQ(top.rendered[top.rendered_count - 1], 71);
}

TEST(ChordVoiceLeading, NearestAndRestorable) {
  Chord f_major = MakeChord({0, 4, 7}, 5, 5);
  f_major.Render(nullptr);
  Chord c_major = MakeChord({0, 4, 7}, 0, 3);
  c_major.SetVoicingSpec(PString(kDropThirdSpec));

  // Passing true saves the current octave and voicing before choosing new ones; passing false puts
  // the saved pair back.
  c_major.VoiceLeadTo(true, f_major, nullptr);
  c_major.Render(nullptr);
  EXPECT_EQ(c_major.octave, 5);
  EXPECT_EQ(c_major.voicing_spec, kFirstInversionSpec);
  int32_t sum = 0;
  EXPECT_EQ(c_major.VoiceDistance(f_major, &sum), 3);
  EXPECT_EQ(sum, 3);

  // A second call changes nothing, even towards another chord.
  Chord far = MakeChord({0, 4, 7}, 0, 2);
  far.Render(nullptr);
  c_major.VoiceLeadTo(true, far, nullptr);
  EXPECT_EQ(c_major.octave, 5);
  EXPECT_EQ(c_major.voicing_spec, kFirstInversionSpec);

  c_major.VoiceLeadTo(false, f_major, nullptr);
  EXPECT_EQ(c_major.octave, 3);
  EXPECT_EQ(c_major.voicing_spec, kDropThirdSpec);
  EXPECT_EQ(c_major.saved_octave, Chord::kNothingSaved);
  // Nothing is saved any more, so restoring again must leave the chord as it is.
  c_major.VoiceLeadTo(false, f_major, nullptr);
  EXPECT_EQ(c_major.octave, 3);

  // With the saved state cleared, leading works again and now follows the low chord down to octave
  // 2.
  c_major.VoiceLeadTo(true, far, nullptr);
  EXPECT_EQ(c_major.octave, 2);
  EXPECT_EQ(c_major.voicing_spec, "");
}
