/*
 * Checks the edits that change note loudness: setting, adding, scaling, accenting, randomizing and
 * humanizing. The edits work in place through Levels(), and the tests compare level and expression
 * as text or the whole list as a dump. Random edits take a pointer to a state that they advance,
 * so two runs repeat only if they begin from equal states of their own.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "PhraseTesting.h"
#include "framework/support/Random.h"
#include "music/phrases/notes/PhraseNoteList.h"

namespace {

using phrase_testing::DumpBody;
using phrase_testing::List;
using phrase_testing::Note;

PhraseNoteEvent Leveled(int32_t start, int32_t level, float expression = 1.0f) {
  PhraseNoteEvent e = Note(start, 100);
  e.level = uint8_t(level);
  e.expression = expression;
  return e;
}

std::string Levels(const PhraseNoteList& list) {
  std::string out;
  char buffer[32];
  for (int32_t i = 0; i < list.CountEvents(); i++) {
    snprintf(buffer, sizeof buffer, "%s%d/%.3f", i ? " " : "", list.EventAt(i).level,
             double(list.EventAt(i).expression));
    out += buffer;
  }
  return out;
}

TEST(PhraseNoteListLevels, WorkedLevels) {
  struct Case {
    const char* name;
    std::vector<int32_t> levels;
    std::function<void(PhraseNoteList&)> edit;
    const char* expected;
  };
  // Set levels are held to 0..127 and expression follows as level / 127, so 10 shows as 0.079.
  // When adding 10, the bound 100 is a lower limit: 50 + 10 is raised to 100, while 95 + 10 stays
  // 105 and 120 + 10 stops at 127. Scaling turns accent codes into velocities first, 255 into 127
  // and 254 into 100, then truncates 63.5 to 63 and leaves expression alone.
  const Case cases[] = {
      {"set 200",
       {60, 255},
       [](PhraseNoteList& l) { l.Levels().SetLevels(200, false); },
       "127/1.000 127/1.000"},
      {"set -5", {60}, [](PhraseNoteList& l) { l.Levels().SetLevels(-5, false); }, "0/0.000"},
      {"add 10 bounded by 100",
       {95, 120, 50},
       [](PhraseNoteList& l) { l.Levels().AddToLevels(10, 100, false); },
       "105/0.827 127/1.000 100/0.787"},
      {"add 0 bounded by 127",
       {60},
       [](PhraseNoteList& l) { l.Levels().AddToLevels(0, 127, false); },
       "127/1.000"},
      {"a bound above 127 stays a velocity",
       {60, 255, 120},
       [](PhraseNoteList& l) { l.Levels().AddToLevels(100, 250, false); },
       "127/1.000 127/1.000 127/1.000"},
      {"a level below 0 stays 0",
       {60},
       [](PhraseNoteList& l) { l.Levels().AddToLevels(-100, -50, false); },
       "0/0.000"},
      {"255 read as 127, scaled by half",
       {255, 254, 100},
       [](PhraseNoteList& l) { l.Levels().ScaleLevels(0.5f); },
       "63/1.000 50/1.000 50/1.000"},
      {"accents with period 2",
       {60, 60, 60, 60},
       [](PhraseNoteList& l) { l.Levels().AccentPatternByOnsets(false, 2, 120, 40, 16); },
       "120/0.945 40/0.315 120/0.945 40/0.315"},
      {"accents by position",
       {60, 60, 60, 60},
       [](PhraseNoteList& l) { l.Levels().AccentByPosition(false, 512, 110, 50, 16); },
       "110/0.866 50/0.394 110/0.866 50/0.394"},
      {"period 0 does nothing",
       {60},
       [](PhraseNoteList& l) { l.Levels().AccentByPosition(false, 0, 1, 2, 3); },
       "60/1.000"},
  };
  for (const Case& c : cases) {
    PhraseNoteList list(2048);
    // Notes lie 256 apart, so a position period of 512 accents the first and third, just as an
    // onset period of 2 does.
    for (size_t i = 0; i < c.levels.size(); i++)
      list.AppendEvent(Leveled(int32_t(i) * 256, c.levels[i]));
    c.edit(list);
    EXPECT_EQ(Levels(list), c.expected) << c.name;
  }
}

TEST(PhraseNoteListLevels, LocksAndSelection) {
  PhraseNoteList list = List(1024, {Leveled(0, 60), Leveled(256, 60), Leveled(512, 60)});
  list.EventAt(0).flags |= phrase_testing::kLock;
  list.EventAt(1).flags |= phrase_testing::kSel;
  // Reaches the second note alone. The next call covers the unselected notes too and overwrites
  // its 90 with 10, but the locked first note keeps 60 throughout.
  list.Levels().SetLevels(90, true);
  list.Levels().SetLevels(10, false);
  EXPECT_EQ(Levels(list), "60/1.000 10/0.079 10/0.079");
}

// A seeded state repeats the random levels; the global generator does not
// take part.
TEST(PhraseNoteListLevels, RandomLevelsFollowTheirState) {
  const PhraseNoteList input =
      List(2048, {Leveled(0, 60), Leveled(0, 80), Leveled(256, 100), Leveled(512, 40)});
  const std::pair<const char*, std::function<void(PhraseNoteList&, RandomState*)>> edits[] = {
      {"per note",
       [](PhraseNoteList& l, RandomState* s) { l.Levels().RandomLevels(false, 0.5f, s); }},
      {"per onset", [](PhraseNoteList& l,
                       RandomState* s) { l.Levels().RandomLevelsByOnsets(false, 0.5f, 16, s); }},
  };
  for (const auto& [name, edit] : edits) {
    PhraseNoteList a = input, b = input;
    // Two equal states, not one shared: the first run advances its state, so a second run on the
    // same one would continue the sequence instead of repeating it.
    RandomState sa = {3, 4}, sb = {3, 4};
    edit(a, &sa);
    RandomUInt32();  // the global sequence moves on between the runs
    edit(b, &sb);
    EXPECT_EQ(Levels(a), Levels(b)) << name;
    EXPECT_NE(Levels(a), Levels(input)) << name;
    PhraseNoteList unchanged = input;
    // A null state is accepted; here the check is limited to the event count.
    edit(unchanged, nullptr);
    EXPECT_EQ(unchanged.CountEvents(), input.CountEvents());
  }
  PhraseNoteList flat = input;
  RandomState s = {3, 4};
  // Strength 0 leaves the levels as they were, even with a state supplied.
  flat.Levels().RandomLevels(false, 0.0f, &s);
  EXPECT_EQ(Levels(flat), Levels(input));
  // Chord members share one level.
  PhraseNoteList chord = input;
  chord.Levels().RandomLevelsByOnsets(false, 0.5f, 16, &s);
  // The two notes at 0 begin with levels 60 and 80, so equality here comes from the edit treating
  // them as one onset.
  EXPECT_EQ(chord.EventAt(0).level, chord.EventAt(1).level);
}

TEST(PhraseNoteListLevels, HumanizeWithoutStateRepeats) {
  const PhraseNoteList input =
      List(2048, {Note(0, 256), Note(256, 256, 62), Note(512, 256, 64), Note(768, 512, 65)});
  PhraseNoteList a = input, b = input;
  a.Levels().Humanize(80, 50, 60, 0, nullptr);
  b.Levels().Humanize(80, 50, 60, 0, nullptr);
  EXPECT_EQ(DumpBody(a), DumpBody(b));
  EXPECT_NE(DumpBody(a), DumpBody(input));

  PhraseNoteList same = input;
  // With the amounts at 0 the dump, not just the levels, must match the input.
  same.Levels().Humanize(0, 0, 0, 0, nullptr);
  EXPECT_EQ(DumpBody(same), DumpBody(input));

  PhraseNoteList timing = input;
  RandomState s = {5, 6};
  timing.Levels().Humanize(100, 0, 0, 0, &s);
  for (int32_t i = 0; i < timing.CountEvents(); i++) {
    const PhraseNoteEvent& e = timing.EventAt(i);
    // At amount 100 the offset stays within 38 ticks either way.
    EXPECT_LE(std::abs(e.start_offset), 38);
    if (e.start > 0) {
      // The start and its offset change together so that the nominal start is preserved; events
      // that now start at 0 are exempt from this check. Lengths stay as they were.
      EXPECT_EQ(e.NominalStart(), input.EventAt(i).start);
    }
    EXPECT_EQ(e.length, input.EventAt(i).length);
  }
}

}  // namespace
