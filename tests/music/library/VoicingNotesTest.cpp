/*
 * Exercises voicings as lists of notes, each a chord-note index chd and an octave shift oct:
 * building, sorting, pitch lookup and matching one voicing onto another. MatchVoicings fills one
 * slot per note of the larger voicing with the index of the smaller one's note placed there, or
 * -1, and MappingCost then prices such a slot array.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "music/library/chords/Voicing.h"

namespace {

std::vector<std::pair<int, int>> Entries(const Voicing& v) {
  std::vector<std::pair<int, int>> out;
  for (int32_t i = 0; i < v.CountItems(); i++) out.push_back({v[i].chd, v[i].oct});
  return out;
}

}  // namespace

TEST(VoicingNotes, BuildingAndOrdering) {
  Voicing v;
  v.AddNote(0, 0);
  v.AddNote(0, 0);
  EXPECT_EQ(v.CountItems(), 1);
  v.AddNote(0, 1);
  EXPECT_EQ(v.CountItems(), 2);
  // Two notes, but both with chd 0, so one distinct chord note.
  EXPECT_EQ(v.CountChordNotes(), 1);

  Voicing s;
  s.AddNote(2, 0);
  s.AddNote(0, 1);
  s.AddNote(1, 0);
  s.Sort();
  EXPECT_EQ(Entries(s), (std::vector<std::pair<int, int>>{{1, 0}, {2, 0}, {0, 1}}));
  std::vector<int> pitches;
  for (int32_t i = 0; i < s.CountItems(); i++)
    pitches.push_back(VoicingNotePitch(s[i].chd, s[i].oct));
  EXPECT_EQ(pitches, (std::vector<int>{64, 67, 72}));
  EXPECT_EQ(s.CountChordNotes(), 3);

  s.AddNote(4, -1);
  // The argument is a chord-note index, not a list position: chd 2 and 4 go, while (0,1) stays
  // although it stands third.
  s.RemoveFrom(2);
  EXPECT_EQ(Entries(s), (std::vector<std::pair<int, int>>{{1, 0}, {0, 1}}));

  PString dump;
  s.Dump(dump);
  const std::string text = dump.Text();
  EXPECT_EQ(text.substr(0, 8), "Voicing(");
  EXPECT_NE(text.find("): 2 notes:\n(chd=1, oct=+0) (chd=0, oct=+1) "), std::string::npos) << text;
}

TEST(VoicingNotes, PitchesAndDistances) {
  struct PitchCase {
    int chd, oct, pitch;
  };
  // Negative indices mirror the others from -1: -2 reads as index 1, so 64 plus one octave is 76,
  // and -8 reads as 7, giving 81.
  const PitchCase pitches[] = {{7, 0, 81},  {-8, 0, 81}, {-1, 0, 60}, {-7, 0, 81},
                               {-2, 1, 76}, {0, -1, 48}, {3, 0, 70}};
  for (const PitchCase& c : pitches)
    EXPECT_EQ(VoicingNotePitch(c.chd, c.oct), c.pitch) << c.chd << " " << c.oct;
  // The shorter way round counts: 1 to 6 is 5 steps directly but 7 - 5 = 2 across the end.
  EXPECT_EQ(CircularDistance(1, 6, 7), 2);
  EXPECT_EQ(CircularDistance(3, 3, 7), 0);
  EXPECT_EQ(CircularDistance(0, 3, 7), 3);
}

TEST(VoicingNotes, Matching) {
  // One note against three: tried in each slot; equal costs go to the
  // later placement, a better one wins.
  Voicing one, three;
  one.AddNote(1, 0);
  three.AddNote(0, 0);
  three.AddNote(1, 0);
  three.AddNote(2, 0);
  int32_t slots[3];
  MatchVoicings(one, three, slots);
  // With one chord-note index every slot costs 0 at some rotation: the walk
  // ends in the first slot.
  EXPECT_EQ(std::count(slots, slots + 3, 0), 1);
  EXPECT_EQ(std::count(slots, slots + 3, -1), 2);
  EXPECT_EQ(slots[0], 0);

  Voicing pair, four;
  pair.AddNote(0, 0);
  pair.AddNote(2, 0);
  for (int chd : {0, 3, 1, 2}) four.AddNote(chd, 0);
  int32_t four_slots[4];
  MatchVoicings(pair, four, four_slots);
  int32_t placed = 0;
  for (int32_t j = 0; j < 4; j++) placed += four_slots[j] >= 0;
  EXPECT_EQ(placed, 2);
  // Indices 0 and 2 both occur in four, so an exact placement costs nothing.
  EXPECT_EQ(pair.MappingCost(four, four_slots), 0);

  Voicing same;
  same.AddNote(0, 0);
  same.AddNote(1, 0);
  int32_t same_slots[2];
  MatchVoicings(same, same, same_slots);
  EXPECT_EQ(same_slots[0], 0);
  EXPECT_EQ(same_slots[1], 1);

  Voicing empty;
  EXPECT_EQ(empty.MappingCost(three, slots), Voicing::kNoMapping);
}
