#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/app/PClock.h"
#include "music/composition/Harmonization.h"
#include "music/composition/Track.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/notes/PhraseNoteList.h"
#include "music/rules/ChordProgressionRule.h"
#include "tests/music/composition/CompositionFixture.h"

namespace {

// Notes of a bar each (1024 ticks) at the given pitches.
PhraseNoteList Melody(const std::vector<int>& pitches, int32_t length = 1024) {
  PhraseNoteList notes;
  for (size_t i = 0; i < pitches.size(); i++) {
    PhraseNoteEvent e = PhraseNoteEvent::MakeAbsolute(int32_t(i) * length, length, pitches[i], 100);
    e.note_rendered = int16_t(pitches[i]);
    notes.AppendEvent(e);
  }
  notes.SetLength(int32_t(pitches.size()) * length);
  return notes;
}

// Degrees (0 = I) of the chord nodes under the target.
std::vector<int32_t> Degrees(const CompositionNode* target) {
  std::vector<int32_t> out;
  for (int32_t i = 0; i < target->CountChildren(); i++) {
    const Chord& c = target->ChildAt(i)->chord;
    out.push_back(c.relative ? c.base : -1 - c.base);
  }
  return out;
}

// The monotonic time moves a tenth of a second at every reading.
class SteppingClock : public PVirtualClock {
 public:
  int64_t Monotonic() override {
    Advance(100000);
    return PVirtualClock::Monotonic();
  }
};

class HarmonizationTest : public ::testing::Test {
 protected:
  HarmonizationTest() {
    line = tree::OneLine(song, {8192});
    song.GetRootNode()->scale = MakeScale("Major", 0);
    song.UpdateLayout();
    target = tree::Add(song.GetRootNode(), "Target", 0);
    request.scale = MakeScale("Major", 0);
    request.random = &random;
    request.cadence = 0;
  }

  bool Run(const PhraseNoteList& melody) {
    target->DeleteChildren();
    target->length = melody.Length();
    message = "";
    return Harmonize(song, request, melody, 0, melody.Length(), target, message);
  }

  LibraryFixture library;
  Composition song;
  CompositionNode* line = nullptr;
  CompositionNode* target = nullptr;
  HarmonizeRequest request;
  RandomState random{0x1234, 0x5678};
  PString message;
};

// G in C major, cadence "start on V": V.
TEST_F(HarmonizationTest, FifthDegreeStartsOnDominant) {
  request.cadence = kCadenceStartDominant;
  EXPECT_TRUE(Run(Melody({67})));
  EXPECT_EQ(Degrees(target), (std::vector<int32_t>{4}));
  EXPECT_EQ(target->ChildAt(0)->length, 1024);
  EXPECT_EQ(std::string(message.Text()), "");
}

// With substitution amount 4 the accumulator starts at 1: the first
// segment that may draw (one with a previous chord other than VI)
// substitutes VI for I.
TEST_F(HarmonizationTest, FullSubstitutionSubstitutesFirstEligible) {
  request.substitution = 4;
  for (uint64_t seed = 1; seed <= 6; seed++) {
    random = {seed * 0x9E3779B97F4A7C15ull, seed};
    EXPECT_TRUE(Run(Melody({60, 60})));
    const std::vector<int32_t> degrees = Degrees(target);
    ASSERT_EQ(degrees.size(), 2u);
    EXPECT_NE(degrees[0], 5) << seed;  // no draw without a previous chord
    EXPECT_EQ(degrees[1], 5) << seed;
  }
}

// Cadence endings: I V I and II V I.
TEST_F(HarmonizationTest, CadenceRows) {
  struct Case {
    int32_t cadence;
    std::vector<int> melody;
    std::vector<int32_t> degrees;
  } cases[] = {
      {kCadenceEndTonic, {62, 60}, {-1, 0}},
      {0x600, {60, 62, 60}, {-1, 4, 0}},
      {0x680, {60, 60, 62, 60}, {-1, 0, 4, 0}},
      {0x200 | kCadenceEndTonic, {64, 60, 62, 60}, {-1, 0, 4, 0}},
      {0x400 | kCadenceEndTonic, {64, 65, 62, 60}, {-1, 1, 4, 0}},
      {kCadenceStartTonic | kCadenceEndTonic, {67, 64, 60}, {0, -1, 0}},
  };
  for (const Case& c : cases) {
    request.cadence = c.cadence;
    request.substitution = 0;
    EXPECT_TRUE(Run(Melody(c.melody))) << c.cadence;
    const std::vector<int32_t> degrees = Degrees(target);
    ASSERT_EQ(degrees.size(), c.degrees.size()) << c.cadence;
    for (size_t i = 0; i < degrees.size(); i++)
      if (c.degrees[i] >= 0) {
        EXPECT_EQ(degrees[i], c.degrees[i]) << std::hex << c.cadence << " " << i;
      }
  }
}

TEST_F(HarmonizationTest, RefinementTypes) {
  const Scale major = MakeScale("Major", 0);
  const TimeSignature four{4, 4};
  // Bar 1: C then D, two beats each; bar 2: C held.
  PhraseNoteList notes;
  for (auto [start, length, pitch] :
       std::vector<std::tuple<int, int, int>>{{0, 512, 60}, {512, 512, 62}, {1024, 1024, 60}}) {
    PhraseNoteEvent e = PhraseNoteEvent::MakeAbsolute(start, length, pitch, 100);
    e.note_rendered = int16_t(pitch);
    notes.AppendEvent(e);
  }
  auto segments_of = [&](int32_t type) {
    HarmonySegments segments;
    SplitIntoHarmonySegments(notes, 0, 2048, segments, four, 0);
    RefineHarmonySegments(segments, type, major, four);
    std::vector<int32_t> starts;
    for (const HarmonySegment& s : segments) starts.push_back(s.start);
    return starts;
  };
  EXPECT_EQ(segments_of(0), (std::vector<int32_t>{0, 1024}));
  EXPECT_EQ(segments_of(1), (std::vector<int32_t>{0, 512, 1024}));
  EXPECT_EQ(segments_of(2), (std::vector<int32_t>{0, 512, 1024, 1536}));
  // Type 3: a bar without an onset near its start joins the previous one;
  // the first never merges, even without an onset of its own.
  PhraseNoteList late;
  PhraseNoteEvent e = PhraseNoteEvent::MakeAbsolute(300, 1900, 64, 100);
  e.note_rendered = 64;
  late.AppendEvent(e);
  HarmonySegments segments;
  SplitIntoHarmonySegments(late, 0, 2048, segments, four, 0);
  RefineHarmonySegments(segments, 3, major, four);
  ASSERT_EQ(segments.size(), 1u);
  EXPECT_EQ(segments[0].start, 0);
  EXPECT_EQ(segments[0].length, 2048);
}

TEST_F(HarmonizationTest, SegmentHelpers) {
  EXPECT_EQ(PitchClassAtOrAbove(62, 60), 62);
  EXPECT_EQ(PitchClassAtOrAbove(59, 60), 71);
  EXPECT_EQ(PitchClassAtOrAbove(72, 60), 60);
  HarmonySegment a, b;
  a.notes = {HarmonyNote{60}, HarmonyNote{64}, HarmonyNote{72}};
  b.notes = {HarmonyNote{64}, HarmonyNote{67}};
  int32_t counts[12];
  EXPECT_EQ(a.PitchClassCounts(counts), 2);
  EXPECT_EQ(counts[0], 2);
  int32_t here = 0, there = 0;
  EXPECT_EQ(a.CompareClasses(b, &here, &there), 2);
  EXPECT_EQ(here, 1);
  EXPECT_EQ(there, 1);
}

// Rule mode on the default major set: a chord on every segment, each
// holding its melody note.
TEST_F(HarmonizationTest, RuleModeFindsAChordPerSegment) {
  request.mode = 1;
  request.rule_set = "Default Major Scale Rules";
  request.seventh = 0;
  request.substitution = 0;
  request.cadence = kCadenceStartTonic | kCadenceEndTonic;
  const std::vector<int> melody = {60, 65, 67, 60};
  EXPECT_TRUE(Run(Melody(melody))) << message.Text();
  ASSERT_EQ(target->CountChildren(), 4);
  const Scale major = MakeScale("Major", 0);
  for (int32_t i = 0; i < 4; i++) {
    Chord chord = target->ChildAt(i)->chord;
    int32_t index = 0;
    EXPECT_TRUE(chord.ContainsPitchClass(melody[size_t(i)] % 12, &major, &index)) << i;
  }
  EXPECT_EQ(Degrees(target).front(), 0);
  EXPECT_EQ(Degrees(target).back(), 0);
}

// A clock past the limit ends the search with the deepest partial
// solution and the failure text.
TEST_F(HarmonizationTest, RuleModeTimeLimit) {
  SteppingClock clock;
  PScopedClock scoped(&clock);
  request.mode = 1;
  request.rule_set = "Default Major Scale Rules";
  request.time_limit_microseconds = 450000;
  EXPECT_FALSE(Run(Melody({60, 65, 67, 60, 62, 64, 65, 67})));
  EXPECT_NE(std::string(message.Text()).find(kNoHarmonySolution), std::string::npos);
  EXPECT_GT(target->CountChildren(), 0);
  EXPECT_LT(target->CountChildren(), 8);
  int32_t total = 0;
  for (int32_t i = 0; i < target->CountChildren(); i++) total += target->ChildAt(i)->length;
  EXPECT_EQ(total, 8192);
}

TEST_F(HarmonizationTest, IntoNodeWithoutPhrases) {
  Track* track = song.AddInstrumentTrack(nullptr, false);
  HarmonizationSettings settings;
  PString text;
  HarmonizeIntoNode(*track, settings, line, target, text);
  EXPECT_NE(std::string(text.Text()).find("No phrases found to harmonize in track '"),
            std::string::npos);
}

// Every ordering mode with one, two, three and five candidates: the
// reorderings stay within the list (mode 3 on one candidate used to reach
// position -2), and every candidate holds the melody note.
TEST_F(HarmonizationTest, OrderingModesOnShortLists) {
  const char* symbols[5] = {"I", "IV", "VIm", "IIm", "IIIm"};
  HarmonySegments segments(1);
  HarmonyNote note;
  note.note = 64;  // E: in I, IIIm and VIm
  segments[0].notes = {note};
  segments[0].distinct = {note};
  for (int32_t count : {1, 2, 3, 5}) {
    ChordProgressionRule rules;
    for (int32_t i = 0; i < count; i++)
      rules.start_rules.AddItem(new cprule("", symbols[i], 1.0f));
    for (int32_t mode = 0; mode <= 4; mode++) {
      RuleHarmonizer harmonizer;
      harmonizer.rules = &rules;
      harmonizer.scale = MakeScale("Major", 0);
      harmonizer.segments = &segments;
      harmonizer.ordering = mode;
      harmonizer.extensions = 0;
      CandidateList out;
      harmonizer.GenerateCandidates(0, nullptr, out);
      const size_t expected = count >= 5 ? 3 : count >= 3 ? 2 : 1;
      EXPECT_EQ(out.size(), expected) << count << " " << mode;
    }
  }
}

// A track's phrase under the line, harmonised into a new line of chords
// under the target part.
TEST_F(HarmonizationTest, IntoNodeFromTrackPhrases) {
  Track* track = song.AddInstrumentTrack(nullptr, false);
  auto* phrase = new PhraseInstance();
  const PhraseNoteList melody = Melody({60, 65, 67, 60});
  phrase->phrase_def.notes = melody;
  phrase->phrase_def.length = melody.Length();
  phrase->SetLength(melody.Length());
  ASSERT_TRUE(track->PreparePhrase(phrase, 0));
  target->length = 4096;
  song.MarkStructureChanged();
  song.UpdateLayout();
  HarmonizationSettings settings;
  settings.substitution = 0;
  PString text;
  HarmonizeIntoNode(*track, settings, line, target, text, &random);
  EXPECT_EQ(std::string(text.Text()), "");
  ASSERT_EQ(target->CountChildren(), 1);
  const CompositionNode* chords = target->ChildAt(0);
  ASSERT_EQ(chords->CountChildren(), 4);
  EXPECT_EQ(chords->ChildAt(0)->chord.base, 0);  // start on I
  EXPECT_EQ(chords->ChildAt(3)->chord.base, 0);  // end on I
}

// Two candidates "<level>a" and "<level>b" on every level; none after
// `dead_end` on the level below it.
ChordSearch::Generate Letters(const char* dead_end = nullptr) {
  return [dead_end](int32_t level, const HarmonyCandidate* previous, CandidateList& out) {
    if (dead_end != nullptr && previous != nullptr && previous->symbol == dead_end) return;
    for (const char* letter : {"a", "b"}) {
      auto candidate = std::make_unique<HarmonyCandidate>();
      candidate->symbol = FormatString("%d%s", level, letter);
      out.push_back(std::move(candidate));
    }
  };
}

std::string Way(const CandidateList& list) {
  std::string out;
  for (const auto& c : list) out += std::string(c->symbol.Text()) + " ";
  return out;
}

// Resuming walks the solutions in order, the last level first, past a
// level that leads nowhere, and fails once they are all taken.
TEST(ChordSearchTest, ResumeGivesTheNextSolution) {
  const int64_t limit = int64_t(1) << 40;
  ChordSearch search(2, Letters());
  std::vector<std::string> ways;
  CandidateList out;
  bool fresh = true;
  while (search.Run(fresh, out, limit)) {
    ways.push_back(Way(out));
    out.clear();
    fresh = false;
  }
  EXPECT_EQ(ways, (std::vector<std::string>{"0a 1a ", "0a 1b ", "0b 1a ", "0b 1b "}));
  EXPECT_FALSE(search.TimedOut());
  out.clear();
  EXPECT_FALSE(search.Run(false, out, limit));

  ChordSearch blocked(3, Letters("1a"));
  ways.clear();
  fresh = true;
  out.clear();
  while (blocked.Run(fresh, out, limit)) {
    ways.push_back(Way(out));
    out.clear();
    fresh = false;
  }
  EXPECT_EQ(ways, (std::vector<std::string>{"0a 1b 2a ", "0a 1b 2b ", "0b 1b 2a ",
                                            "0b 1b 2b "}));
  // A fresh run starts over.
  out.clear();
  EXPECT_TRUE(blocked.Run(true, out, limit));
  EXPECT_EQ(Way(out), "0a 1b 2a ");
}

// A run out of time keeps its place: the next run that is not fresh goes
// on from there instead of starting over.
TEST(ChordSearchTest, ResumeAfterTimeOut) {
  SteppingClock clock;
  PScopedClock scoped(&clock);
  ChordSearch search(8, Letters());
  CandidateList out;
  // The run reads the clock at its start and each search step once more:
  // three steps fit in 350 ms.
  EXPECT_FALSE(search.Run(true, out, 350000));
  EXPECT_TRUE(search.TimedOut());
  EXPECT_EQ(Way(out), "0a 1a 2a ");
  out.clear();
  EXPECT_FALSE(search.Run(false, out, 350000));
  EXPECT_TRUE(search.TimedOut());
  EXPECT_EQ(Way(out), "0a 1a 2a 3a 4a 5a ");
  out.clear();
  EXPECT_TRUE(search.Run(false, out, 350000));
  EXPECT_EQ(Way(out), "0a 1a 2a 3a 4a 5a 6a 7a ");
  EXPECT_FALSE(search.TimedOut());
}

// Voicing types: the top note on the melody note (1), or every chord
// after the first placed within 48..72 near the one before (2-4); type 0
// leaves the octave unset.
TEST_F(HarmonizationTest, DiatonicVoicingTypes) {
  const Scale major = MakeScale("Major", 0);
  const TimeSignature four{4, 4};
  const std::vector<int> pitches = {76, 72, 74, 79};
  const PhraseNoteList melody = Melody(pitches);
  for (int32_t type = kVoicingAsBuilt; type <= kVoicingNearChord; type++) {
    HarmonySegments segments;
    SplitIntoHarmonySegments(melody, 0, melody.Length(), segments, four, 0);
    RefineHarmonySegments(segments, 0, major, four);
    RandomState state{7, 9};
    HarmonizeDiatonic(major, segments, &state, kCadenceStartTonic, 0, 0, type);
    ASSERT_EQ(segments.size(), pitches.size());
    for (size_t i = 0; i < segments.size(); i++) {
      Chord& chord = segments[i].chord;
      ASSERT_GT(chord.note_count, 0) << type << " " << i;
      if (type == kVoicingAsBuilt) {
        EXPECT_EQ(chord.Octave(), -1) << i;
      } else if (type == kVoicingUnderMelody) {
        chord.Render(&major);
        ASSERT_GT(chord.rendered_count, 0);
        EXPECT_EQ(chord.rendered[chord.rendered_count - 1], pitches[i]) << i;
      } else if (i == 0) {
        EXPECT_EQ(chord.Octave(), -1);
      } else {
        chord.Render(&major);
        ASSERT_GT(chord.rendered_count, 0);
        EXPECT_GE(chord.rendered[0], 48) << type << " " << i;
        EXPECT_LE(chord.rendered[chord.rendered_count - 1], 72) << type << " " << i;
      }
    }
  }
}

// Without a target the chords replace the tree's chord nodes over the
// melody only; the chord before and after it stays, and a track's phrase
// keeps its place.
TEST(HarmonizeWithoutTargetTest, ReplacesChordsOverTheMelody) {
  LibraryFixture library;
  Composition song;
  CompositionNode* line = tree::OneLine(song, {8192});
  tree::SetChord(line->ChildAt(0), "Dm", 2, {62, 65, 69});
  song.GetRootNode()->scale = MakeScale("Major", 0);
  song.UpdateLayout();
  Track* track = song.AddInstrumentTrack(nullptr, false);
  auto* phrase = new PhraseInstance();
  phrase->phrase_def.length = 1024;
  phrase->SetLength(1024);
  ASSERT_TRUE(track->PreparePhrase(phrase, 3072));

  HarmonizeRequest request;
  request.scale = MakeScale("Major", 0);
  RandomState random{3, 4};
  request.random = &random;
  request.cadence = kCadenceStartTonic | kCadenceEndTonic;
  request.substitution = 0;
  const std::vector<int> pitches = {60, 65, 67, 60};
  PString message;
  EXPECT_TRUE(Harmonize(song, request, Melody(pitches), 2048, 4096, nullptr, message))
      << message.Text();
  EXPECT_EQ(std::string(message.Text()), "");
  song.UpdateLayout();
  ASSERT_EQ(line->CountChildren(), 6);
  const int32_t starts[6] = {0, 2048, 3072, 4096, 5120, 6144};
  for (int32_t i = 0; i < 6; i++) EXPECT_EQ(line->ChildAt(i)->position, starts[i]) << i;
  EXPECT_EQ(std::string(line->ChildAt(0)->chord.name), "Dm");
  EXPECT_EQ(std::string(line->ChildAt(5)->chord.name), "Dm");
  EXPECT_EQ(line->ChildAt(5)->length, 2048);
  const Scale major = MakeScale("Major", 0);
  for (int32_t i = 0; i < 4; i++) {
    Chord chord = line->ChildAt(i + 1)->chord;
    int32_t index = 0;
    EXPECT_TRUE(chord.ContainsPitchClass(pitches[size_t(i)] % 12, &major, &index)) << i;
  }
  EXPECT_EQ(line->ChildAt(1)->chord.base, 0);
  EXPECT_EQ(line->ChildAt(4)->chord.base, 0);
  ASSERT_EQ(track->CountPhrases(), 1);
  EXPECT_EQ(track->PhraseAt(0)->GetPos(), 3072);
}

// A rule search out of time places the chords it found; the segments
// left without one keep the chord that was there, and the song keeps its
// length.
TEST(HarmonizeWithoutTargetTest, PartialSolutionKeepsTheRest) {
  LibraryFixture library;
  SteppingClock clock;
  PScopedClock scoped(&clock);
  Composition song;
  CompositionNode* line = tree::OneLine(song, {8192});
  tree::SetChord(line->ChildAt(0), "Dm", 2, {62, 65, 69});
  song.GetRootNode()->scale = MakeScale("Major", 0);
  song.UpdateLayout();
  HarmonizeRequest request;
  request.mode = 1;
  request.rule_set = "Default Major Scale Rules";
  request.scale = MakeScale("Major", 0);
  request.time_limit_microseconds = 450000;
  RandomState random{5, 6};
  request.random = &random;
  PString message;
  EXPECT_FALSE(Harmonize(song, request, Melody({60, 65, 67, 60, 62, 64, 65, 67}), 0, 8192,
                         nullptr, message));
  EXPECT_NE(std::string(message.Text()).find(kNoHarmonySolution), std::string::npos);
  song.UpdateLayout();
  ASSERT_GT(line->CountChildren(), 1);
  EXPECT_LT(line->CountChildren(), 8);
  EXPECT_EQ(line->length, 8192);
  EXPECT_STREQ(line->ChildAt(line->CountChildren() - 1)->chord.name, "Dm");
}

}  // namespace
