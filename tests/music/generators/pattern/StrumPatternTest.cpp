/*
 * Runs the strum generator over evenly spaced rhythm notes and checks the string plucks and key
 * switch notes that come out. A strum is one point on the curve of parameter 0: its tick packs a
 * code per string, its shape holds the direction, mute and spread bits, and its flags hold the
 * delay between strings. A test either lets the generator fill an empty curve or appends its own
 * points before the run, and points are then used in order, one per rhythm note. Plucks and key
 * switches share one note list and are told apart by their flags.
 */
#include <gtest/gtest.h>

#include <vector>

#include "music/generators/pattern/StrumPattern.h"
#include "music/notes/automation/AutomationCurve.h"
#include "tests/music/generators/GeneratorFixture.h"

namespace {

// Parameter indexes passed to Set and GetParamConstant, so they must follow the order in which the
// generator declares its parameters.
constexpr int32_t kLastUsed = 5, kSoftAsMute = 6, kUseNonMute = 7, kUseAutoMute = 9;

// The first entry lands in the lowest bits and belongs to string 0; a later entry sits
// kStringCodeBits higher than the one before. Codes are combined with OR and not masked, so one
// wider than its field would spill into the next string.
int32_t Codes(std::initializer_list<int32_t> strings) {
  int32_t word = 0, v = 0;
  for (int32_t code : strings) word |= code << (kStringCodeBits * v++);
  return word;
}

// Call it before the run, once per rhythm note, in playing order. Value and tension stay zero from
// the initializer, as they do in generated points.
void AddStrum(GeneratorRun& run, int32_t codes, uint8_t shape, uint8_t delay) {
  AutomationPoint p{};
  p.tick = codes;
  p.shape = shape;
  p.flags = delay;
  run.processor.ParamAt(0)->curve.AppendPoint(p);
}

// Flags are compared for equality, so a note with one extra bit is left out. The pointers refer
// into the given list and are good only while that list is unchanged.
std::vector<const PhraseNoteEvent*> Of(const PhraseNoteList& notes, uint32_t flags) {
  std::vector<const PhraseNoteEvent*> out;
  for (int32_t i = 0; i < notes.CountEvents(); i++)
    if (notes.EventAt(i).flags == flags) out.push_back(&notes.EventAt(i));
  return out;
}

// Copies the words, so a result taken before another run can be compared with the curve after it.
std::vector<int32_t> PointWords(const PhraseProcessor& p) {
  std::vector<int32_t> out;
  for (int32_t i = 0; i < p.ParamAt(0)->CurvePointCount(); i++)
    out.push_back(p.ParamAt(0)->CurvePointAt(i).tick);
  return out;
}

TEST(StrumPattern, GeneratedStrumsAreStored) {
  GeneratorRun run(DescribeStrumPatternGenerator);
  RunOnRhythm(run, 8, 256, 2048);
  ASSERT_EQ(run.processor.ParamAt(0)->CurvePointCount(), 8);
  EXPECT_EQ(run.processor.GetParamConstant(kLastUsed), 8.0f);
  const std::vector<int32_t> words = PointWords(run.processor);
  for (int32_t i = 0; i < 8; i++) {
    const AutomationPoint& p = run.processor.ParamAt(0)->CurvePointAt(i);
    EXPECT_NE(p.tick, 0);
    EXPECT_EQ(p.flags, kGeneratedStrumDelay);
    EXPECT_EQ(p.value, 0.0f);
    EXPECT_EQ(p.tension, 0.0f);
  }
  const uint64_t first = ListDigest(run.Notes());
  EXPECT_GT(run.Notes().CountEvents(), 0);
  // The curve now holds eight strums, so the second run must play those instead of drawing new
  // ones; equal words and an equal note digest show it.
  RunOnRhythm(run, 8, 256, 2048);
  EXPECT_EQ(PointWords(run.processor), words);
  EXPECT_EQ(ListDigest(run.Notes()), first);
  // Fewer strums than rhythm notes: the missing ones are appended; more:
  // the extra ones stay and are not played.
  RunOnRhythm(run, 12, 128, 2048);
  const std::vector<int32_t> longer = PointWords(run.processor);
  ASSERT_EQ(longer.size(), 12u);
  EXPECT_TRUE(std::equal(words.begin(), words.end(), longer.begin()));
  RunOnRhythm(run, 3, 256, 2048);
  // All twelve strums survive a run that needs three. Only the last-used count drops to 3, so a
  // later, longer rhythm can find the others again.
  EXPECT_EQ(PointWords(run.processor), longer);
  EXPECT_EQ(run.processor.GetParamConstant(kLastUsed), 3.0f);
  // Excluded strings are never plucked by generated strums.
  GeneratorRun excluded(DescribeStrumPatternGenerator);
  // The width of parameter 0 serves as a mask of excluded strings. Here the fields of strings 0
  // and 5 are filled with 31 and those of strings 1 to 4 stay open.
  excluded.processor.ParamAt(0)->width = Codes({31, 0, 0, 0, 0, 31});
  RunOnRhythm(excluded, 40, 64, 2560);
  for (int32_t word : PointWords(excluded.processor)) {
    EXPECT_EQ(word & Codes({31, 0, 0, 0, 0, 31}), 0);
    // Excluding strings must not leave a strum empty: each of the forty words still plucks at
    // least one of the four open strings.
    EXPECT_NE(word, 0);
  }
}

TEST(StrumPattern, StringsRingUntilStruckAgain) {
  GeneratorRun run(DescribeStrumPatternGenerator);
  const int32_t all = Codes({3, 3, 3, 3, 3, 3});
  AddStrum(run, all, 1, 3);
  AddStrum(run, all, kStrumDownward, 3);
  const PhraseNoteList& notes = RunOnRhythm(run, 2, 512, 1024);
  const std::vector<const PhraseNoteEvent*> plucks = Of(notes, kStrumNoteFlags);
  // Two strums across six strings give twelve plucks; a string left out or struck twice would
  // change the count.
  ASSERT_EQ(plucks.size(), 12u);
  for (const PhraseNoteEvent* e : plucks) {
    EXPECT_EQ(e->level, 100);
    if (e->start < 512) {
      // Up: string v at 3v, ringing to the same string's pluck going down.
      const int32_t v = e->note_index + kStrumStrings;
      EXPECT_EQ(e->start, 3 * v);
      // String 0 starts at 0 and is struck again last, at 512 + 15, so it rings 527 ticks. String
      // 5 starts at 15 and is struck again first, at 512, so it rings 497.
      EXPECT_EQ(e->length, 512 + 3 * (5 - v) - 3 * v);
    } else {
      const int32_t v = e->note_index + kStrumStrings;
      EXPECT_EQ(e->start, 512 + 3 * (5 - v));
      EXPECT_EQ(e->length, 1024 - e->start);  // to the end of the last rhythm note
    }
  }
  EXPECT_TRUE(Of(notes, kKeySwitchNoteFlags).empty());
}

TEST(StrumPattern, MutesAndKeySwitches) {
  const int32_t all = Codes({3, 3, 3, 3, 3, 3});
  {
    // A 48-tick note under auto-mute of 64 ticks sends the mute key.
    GeneratorRun run(DescribeStrumPatternGenerator);
    run.Set(kUseAutoMute, 1);
    AddStrum(run, all, 1, 3);
    const PhraseNoteList& notes = RunOnRhythm(run, 1, 48, 1024);
    const auto keys = Of(notes, kKeySwitchNoteFlags);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0]->note_index, 26);
    EXPECT_EQ(keys[0]->note_entered, 26);
    EXPECT_EQ(keys[0]->level, 100);
    // The key is held for 64 ticks although the rhythm note that caused it lasts only 48.
    EXPECT_EQ(keys[0]->length, 64);
    // Soft strums standing for mutes: no key, the soft velocity.
    GeneratorRun soft(DescribeStrumPatternGenerator);
    soft.Set(kUseAutoMute, 1).Set(kSoftAsMute, 1);
    AddStrum(soft, all, 1, 3);
    const PhraseNoteList& soft_notes = RunOnRhythm(soft, 1, 48, 1024);
    EXPECT_TRUE(Of(soft_notes, kKeySwitchNoteFlags).empty());
    for (const PhraseNoteEvent* e : Of(soft_notes, kStrumNoteFlags)) EXPECT_EQ(e->level, 80);
  }
  // Open, open, muted, muted, open: the non-mute key on the first open
  // strum and after the muted run.
  GeneratorRun run(DescribeStrumPatternGenerator);
  run.Set(kUseNonMute, 1);
  for (uint8_t shape : {1, 1, 1 | kStrumMuted, 1 | kStrumMuted, 1}) AddStrum(run, all, shape, 3);
  // The strums fall at 0, 256, 512, 768 and 1024. The open strum at 256 follows another open one
  // and sends no key, while both muted strums send key 26, the second one too.
  const PhraseNoteList& notes = RunOnRhythm(run, 5, 256, 1280);
  std::vector<std::pair<int32_t, int32_t>> keys;
  for (const PhraseNoteEvent* e : Of(notes, kKeySwitchNoteFlags))
    keys.push_back({e->start, e->note_index});
  EXPECT_EQ(keys,
            (std::vector<std::pair<int32_t, int32_t>>{{0, 27}, {512, 26}, {768, 26}, {1024, 27}}));
}

TEST(StrumPattern, LevelsAndSpreads) {
  GeneratorRun run(DescribeStrumPatternGenerator);
  // Hard, soft, mute-only, code 5, ringing; with a +-50 % strum spread the
  // code 5 string ends at the floor of 10.
  AddStrum(run, Codes({4, 2, 1, 5, 0, 3}), 1, 0);
  AddStrum(run, Codes({0, 0, 0, 5, 0, 0}), 1 | (3 << kSpreadShift), 0);
  // The spread bits sit inside the code of string 5 here, not in the strum's shape, so they affect
  // that string alone.
  AddStrum(run, Codes({0, 0, 0, 0, 0, 3 | (2 << kSpreadShift)}), 1, 0);
  const PhraseNoteList& notes = RunOnRhythm(run, 3, 256, 768);
  std::vector<std::pair<int32_t, int32_t>> got;  // (string, level)
  for (const PhraseNoteEvent* e : Of(notes, kStrumNoteFlags))
    got.push_back({e->note_index + kStrumStrings, e->level});
  // The first strum gives four notes: code 1 on string 2 and code 0 on string 4 produce no pluck.
  // The other two strums add one each.
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(got[0], std::make_pair(0, 120));
  EXPECT_EQ(got[1], std::make_pair(1, 80));
  EXPECT_EQ(got[2], std::make_pair(3, 255));
  EXPECT_EQ(got[3], std::make_pair(5, 100));
  EXPECT_EQ(got[4], std::make_pair(3, 10));
  EXPECT_EQ(got[5].first, 5);
  // The spread does not give one fixed level, so only bounds are checked: at most 30 below the
  // plain 100 of code 3, and no higher than 127.
  EXPECT_GE(got[5].second, 70);
  EXPECT_LE(got[5].second, 127);
}

}  // namespace
