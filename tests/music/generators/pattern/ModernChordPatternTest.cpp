/*
 * Runs the modern chord pattern generator on rhythms of mixed note lengths and compares the
 * complete list of notes it writes. RunOn lays the given lengths end to end, and NotesOf copies
 * the result into plain structs with an equality operator, so a test can state start, length,
 * index, octave and flags of each note. Long rhythm notes carry chords and short ones bass by
 * default, and the table changes a few parameters per row to cover other modes.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "music/generators/pattern/ModernChordPattern.h"
#include "tests/music/generators/GeneratorFixture.h"

namespace {

// The values are the parameter indexes passed to run.Set, so their order must match the order of
// the generator's parameters.
enum { kP, kC, kY, kCL, kBP, kBN, kBO, kBL };

struct Note {
  int32_t start, length, index, octave;
  uint32_t flags;
  // EXPECT_EQ on vectors of notes needs this operator. It covers all five fields, so a difference
  // in flags or octave fails just like a wrong start.
  bool operator==(const Note& o) const {
    return start == o.start && length == o.length && index == o.index && octave == o.octave &&
           flags == o.flags;
  }
};

std::vector<Note> NotesOf(const PhraseNoteList& list) {
  std::vector<Note> out;
  for (int32_t i = 0; i < list.CountEvents(); i++) {
    const PhraseNoteEvent& e = list.EventAt(i);
    out.push_back({e.start, e.length, e.note_index, e.octave, e.flags});
  }
  return out;
}

// A rhythm of the given lengths, one after the other.
const PhraseNoteList& RunOn(GeneratorRun& run, std::vector<int32_t> lengths, int32_t total) {
  run.instance = std::make_unique<PhraseInstance>();
  run.instance->SetLength(total);
  PhraseNoteList& rhythm = run.instance->GetPhraseDef().rhythm_notes;
  rhythm.Clear(total);
  int32_t at = 0;
  for (int32_t length : lengths) {
    // Each note starts where the one before it ends: lengths 64, 256, 64 give starts 0, 64 and
    // 320. The total may be longer than their sum, which leaves room for notes to ring on.
    rhythm.AddEvent(PhraseNoteEvent::MakePlain(at, length));
    at += length;
  }
  run.processor.Run(run.instance.get(), nullptr);
  return run.Notes();
}

constexpr uint32_t C = kModernChordFlags, B = kModernBassFlags;

TEST(ModernChordPattern, DefaultsOnHalvesAndSixteenths) {
  // Halves carry root, 3rd and 5th to a sixteenth before the next chord
  // (the last keeps its rhythm length); sixteenths one bass note an octave
  // down, a sixteenth long, on one tone for the whole phrase.
  GeneratorRun run(DescribeModernChordPatternGenerator);
  const std::vector<Note> got = NotesOf(RunOn(run, {512, 64, 512, 64, 512, 64}, 1728));
  ASSERT_EQ(got.size(), 12u);
  // The bass tone is drawn at random. It is read from the first bass note, which follows three
  // chord notes, and then expected again in the later ones.
  const int32_t bass = got[3].index;
  EXPECT_GE(bass, 0);
  EXPECT_LE(bass, 2);
  // A chord lasts until a sixteenth before the next: 576 - 64 = 512.
  const std::vector<Note> expected = {
      {0, 512, 0, 0, C},    {0, 512, 1, 0, C},    {0, 512, 2, 0, C},    {512, 64, bass, -1, B},
      {576, 512, 0, 0, C},  {576, 512, 1, 0, C},  {576, 512, 2, 0, C},  {1088, 64, bass, -1, B},
      {1152, 512, 0, 0, C}, {1152, 512, 1, 0, C}, {1152, 512, 2, 0, C}, {1664, 64, bass, -1, B},
  };
  EXPECT_EQ(got, expected);
}

TEST(ModernChordPattern, Table) {
  struct Case {
    const char* what;
    // Pairs of parameter index and value; parameters not named keep their defaults. Tone and
    // octave choices are bit masks: 1 | 32 for kC plays index 0 in octaves 0 and -1, and 5 for kBO
    // plays the bass in octaves -1 and -3.
    std::vector<std::pair<int32_t, int32_t>> set;
    std::vector<int32_t> rhythm;
    int32_t total;
    // In the second row the bass starts at 0 and 320. The first lasts 320 - 64 = 256 ticks, the
    // last 1024 - 320 - 64 = 640, as the phrase end stands in for the next bass.
    std::vector<Note> expected;
  } cases[] = {
      {"bass -1 and -3, until next bass",
       {{kBN, 1}, {kBO, 5}, {kBL, 1}, {kP, 0}},
       {64, 64, 64},
       256,
       {{0, 64, 0, -1, B},
        {0, 64, 0, -3, B},
        {64, 64, 0, -1, B},
        {64, 64, 0, -3, B},
        {128, 128, 0, -1, B},
        {128, 64, 0, -3, B}}},
      {"until next bass less a sixteenth, at least a sixteenth",
       {{kBN, 3}, {kBL, 2}, {kP, 0}},
       {64, 256, 64},
       1024,
       {{0, 256, 2, -1, B}, {320, 640, 2, -1, B}}},
      {"all and all: chord then bass on every note",
       {{kP, 2}, {kBP, 2}, {kBN, 2}, {kC, 1 | 32}, {kCL, 0}, {kBL, 0}},
       {128, 64},
       192,
       {{0, 128, 0, 0, C},
        {0, 128, 0, -1, C},
        {0, 128, 1, -1, B},
        {128, 64, 0, 0, C},
        {128, 64, 0, -1, C},
        {128, 64, 1, -1, B}}},
      {"only long notes: bass on note 0 only",
       {{kBN, 1}, {kCL, 0}},
       {256, 256, 256},
       768,
       {{0, 64, 0, -1, B},
        {256, 256, 0, 0, C},
        {256, 256, 1, 0, C},
        {256, 256, 2, 0, C},
        {512, 256, 0, 0, C},
        {512, 256, 1, 0, C},
        {512, 256, 2, 0, C}}},
      {"until next chord over a short note",
       {{kBP, 0}, {kC, 1}, {kCL, 1}},
       {256, 64, 256},
       1024,
       {{0, 320, 0, 0, C}, {320, 256, 0, 0, C}}},
      {"no bass octaves: no group, nothing stretched",
       {{kBO, 0}, {kBL, 1}, {kCL, 0}, {kC, 1}},
       {64, 256},
       512,
       {{64, 256, 0, 0, C}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new generator for each row keeps one row's settings out of the next.
    GeneratorRun run(DescribeModernChordPatternGenerator);
    for (const auto& [i, v] : c.set) run.Set(i, float(v));
    EXPECT_EQ(NotesOf(RunOn(run, c.rhythm, c.total)), c.expected);
  }
}

TEST(ModernChordPattern, OneNoteAtATime) {
  // 3rd and 7th, one at a time: every chord event plays one of the two.
  GeneratorRun run(DescribeModernChordPatternGenerator);
  // Bits 2 and 8 choose indexes 1 and 3. With kBP at 0 no bass notes are added, so 40 rhythm notes
  // must give exactly 40 notes.
  run.Set(kC, 2 | 8).Set(kY, 1).Set(kBP, 0);
  std::vector<int32_t> rhythm(40, 256);
  const std::vector<Note> got = NotesOf(RunOn(run, rhythm, 40 * 256));
  ASSERT_EQ(got.size(), 40u);
  std::set<int32_t> seen;
  for (const Note& n : got) seen.insert(n.index);
  // Both tones must turn up within the 40 draws, and no other may.
  EXPECT_EQ(seen, (std::set<int32_t>{1, 3}));
  // No tone chosen: nothing.
  GeneratorRun none(DescribeModernChordPatternGenerator);
  none.Set(kC, 0).Set(kY, 1).Set(kBP, 0);
  EXPECT_EQ(RunOn(none, rhythm, 40 * 256).CountEvents(), 0);
}

}  // namespace
