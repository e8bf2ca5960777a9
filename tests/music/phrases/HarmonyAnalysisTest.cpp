#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../library/LibraryFixture.h"
#include "music/phrases/harmony/HarmonyAnalysis.h"
#include "music/phrases/instances/PhraseInstance.h"

namespace {

constexpr int16_t kFourFour = 4 | (4 << 8);
constexpr int16_t kNoBassLimit = 0;

PhraseNoteEvent Abs(int32_t start, int32_t length, int32_t midi) {
  PhraseNoteEvent e = PhraseNoteEvent::MakeAbsolute(start, length, midi, 100);
  e.note_rendered = int16_t(midi);
  return e;
}

struct Placed {
  int32_t pos = 0;
  int32_t length = 1024;
  std::vector<PhraseNoteEvent> notes;
};

std::unique_ptr<PhraseInstance> Make(const Placed& p) {
  auto phrase = std::make_unique<PhraseInstance>();
  phrase->pos = p.pos;
  phrase->SetLength(p.length);
  phrase->phrase_def.notes.SetLength(p.length);
  for (const PhraseNoteEvent& e : p.notes) phrase->phrase_def.notes.AppendEvent(e);
  return phrase;
}

std::vector<PhraseNoteEvent> Triad(int32_t start, int32_t length, int32_t root) {
  return {Abs(start, length, root), Abs(start, length, root + 4), Abs(start, length, root + 7)};
}

void Add(std::vector<PhraseNoteEvent>& to, const std::vector<PhraseNoteEvent>& more) {
  to.insert(to.end(), more.begin(), more.end());
}

// "name@position+length" for every chord found.
std::string Analyze(const Placed& placed, const ChordDatabase& db, int16_t signature = kFourFour,
                    int32_t beat_in_bar = 0, bool merge = false, int16_t bass_limit = 0) {
  auto phrase = Make(placed);
  std::vector<std::unique_ptr<Chord>> out;
  phrase->AnalyzeHarmony(signature, beat_in_bar, db, out, merge, bass_limit);
  std::string text;
  for (const auto& c : out)
    text += std::string(c->name) + "/" + std::to_string(c->base) + "@" +
            std::to_string(c->position) + "+" + std::to_string(c->length) + " ";
  return text;
}

int32_t CountedClasses(PhraseInstance& phrase, const ChordRootTable& table, int32_t from,
                       int32_t to) {
  HarmonyAnalysisRecord r;
  phrase.AnalyzeSegment(from, to, kNoBassLimit, table, nullptr, r);
  return r.pitch_class_count;
}

}  // namespace

TEST(HarmonyAnalysis, ChordsPerBarAndSplits) {
  LibraryFixture lib;
  Placed held{0, 2048, Triad(0, 2048, 60)};
  EXPECT_EQ("Major/0@0+1024 Major/0@1024+1024 ", Analyze(held, lib.chords));
  EXPECT_EQ("Major/0@0+2048 ", Analyze(held, lib.chords, kFourFour, 0, true));

  Placed two{0, 1024, Triad(0, 512, 60)};
  Add(two.notes, Triad(512, 512, 67));
  EXPECT_EQ("Major/0@0+512 Major/7@512+512 ", Analyze(two, lib.chords));

  // Starting on beat 3 of 4/4: the first segment is two beats.
  Placed late{0, 1536, Triad(0, 512, 60)};
  Add(late.notes, Triad(512, 1024, 67));
  EXPECT_EQ("Major/0@0+512 Major/7@512+1024 ", Analyze(late, lib.chords, kFourFour, 2));

  // 130 ticks after a beat line: the first chord starts 128 later.
  Placed off{130, 1024, Triad(0, 1024, 60)};
  const std::string text = Analyze(off, lib.chords);
  EXPECT_EQ(0u, text.find("Major/0@128+896 ")) << text;

  // An empty database or a phrase without notes finds nothing.
  ChordDatabase empty;
  EXPECT_EQ("", Analyze(held, empty));
  EXPECT_EQ("", Analyze(Placed{0, 1024, {}}, lib.chords));
}

TEST(HarmonyAnalysis, SegmentCounting) {
  LibraryFixture lib;
  const ChordRootTable table(lib.chords);
  struct Case {
    const char* name;
    PhraseNoteEvent note;
    int32_t from, to;
    int32_t classes;
  } cases[] = {
      {"held 191 into", Abs(0, 256 + 191, 62), 256, 512, 0},
      {"held 192 into", Abs(0, 256 + 192, 62), 256, 512, 1},
      {"15 ticks", Abs(300, 15, 62), 256, 512, 0},
      {"16 ticks", Abs(300, 16, 62), 256, 512, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto phrase = Make(Placed{0, 1024, {c.note}});
    EXPECT_EQ(c.classes, CountedClasses(*phrase, table, c.from, c.to));
  }

  // Anticipated by 23 ticks: counted from the beat line; by 24: not.
  for (int32_t early : {23, 24}) {
    auto phrase = Make(Placed{0, 1024, {Abs(256 - early, 100, 62)}});
    phrase->MarkAnticipations();
    EXPECT_EQ(early == 23 ? 1 : 0, CountedClasses(*phrase, table, 256, 512)) << early;
  }

  // The C triad held for the bar: a full match with root C, best score 0.
  auto triad = Make(Placed{0, 1024, Triad(0, 1024, 60)});
  HarmonyAnalysisRecord r;
  Chord chord;
  ASSERT_TRUE(triad->AnalyzeSegment(0, 1024, kNoBassLimit, table, &chord, r));
  EXPECT_EQ(0, r.best_score);
  EXPECT_STREQ("Major", chord.name);
  EXPECT_EQ(0, chord.base);

  // A negative note index among the counted notes: no chord.
  PhraseNoteEvent bad = Abs(0, 1024, 60);
  bad.note_index = -3;
  auto broken = Make(Placed{0, 1024, {Abs(0, 1024, 64), bad}});
  EXPECT_FALSE(broken->AnalyzeSegment(0, 1024, kNoBassLimit, table, nullptr, r));
  EXPECT_EQ(0, r.chords_found);
}

TEST(HarmonyAnalysis, BassAndSupersets) {
  LibraryFixture lib;
  auto flags_of = [](std::initializer_list<int> notes) {
    std::vector<int32_t> flags(128, 0);
    for (int n : notes) flags[size_t(n)] = 1;
    return flags;
  };
  // D below the limit, alone in its class: the separate bass.
  std::vector<int32_t> f = flags_of({38, 60, 64, 67});
  HarmonyAnalysisRecord r;
  EXPECT_EQ(3, FindMatchingChords(f.data(), 0, 48, lib.chords, &r));
  EXPECT_EQ(2, r.separate_bass);
  EXPECT_EQ(0, r.best_score);
  EXPECT_EQ(2, FirstChordOf(r, lib.chords).bass);
  EXPECT_EQ((std::vector<int32_t>{0, 4, 7}), std::vector<int32_t>(f.begin(), f.begin() + 3));
  // At the limit it is an ordinary pitch class.
  f = flags_of({48, 62, 66, 69});
  EXPECT_EQ(4, FindMatchingChords(f.data(), 0, 48, lib.chords, &r));
  EXPECT_EQ(-1, r.separate_bass);

  // Sorted mode: the triad's full matches first, the fifth C-G with one
  // extra class among the supersets.
  f = flags_of({60, 64, 67});
  FindMatchingChords(f.data(), kSortedMatchMode, 0, lib.chords, &r);
  EXPECT_EQ(kSortedBestScore, r.best_score);
  ASSERT_GT(r.chords_found, 0);
  EXPECT_EQ(0, r.matches.front().score);
  ASSERT_GT(r.supersets_kept, 0);
  EXPECT_EQ(1, r.supersets.front().score);
  // Five foreign classes against every chord: no supersets, no chord.
  f = flags_of({60, 61, 62, 63, 65});
  FindMatchingChords(f.data(), kSortedMatchMode, 0, lib.chords, &r);
  EXPECT_EQ(0, r.supersets_kept);
  EXPECT_EQ(0, r.chords_found);
}

TEST(HarmonyAnalysis, NodeDetectionSkipsMarkerAndAudioKinds) {
  LibraryFixture lib;
  auto c_major = Make(Placed{0, 1024, {}});
  for (const PhraseNoteEvent& e : Triad(0, 512, 60)) c_major->rendered_notes.AppendEvent(e);
  auto g_major = Make(Placed{0, 1024, {}});
  for (const PhraseNoteEvent& e : Triad(0, 512, 67)) g_major->rendered_notes.AppendEvent(e);
  HarmonyNodeSpan node;
  node.start = 0;
  node.length = 1024;
  node.tracks.push_back({0, {c_major.get()}});
  node.tracks.push_back({1, {g_major.get()}});
  node.tracks.push_back({3, {g_major.get()}});
  HarmonyAnalysisRecord r;
  EXPECT_EQ(3, DetectChordsAtNode(node, false, 0, lib.chords, r));
  ASSERT_GT(r.chords_found, 0);
  EXPECT_EQ(0, r.matches.front().root);
  EXPECT_EQ(kSortedBestScore, r.best_score);
}

// A 16/16 bar with an onset on every beat: the memoised partition search
// renders the database once per root, far below one render per piece.
TEST(HarmonyAnalysis, CrowdedBarStaysWithinItsRenders) {
  LibraryFixture lib;
  Placed bar{0, 1024, {}};
  const int roots[] = {60, 67, 65, 62};
  for (int b = 0; b < 16; b++) Add(bar.notes, Triad(64 * b, 64, roots[(b / 2) % 4]));
  const int64_t before = HarmonyChordRenders.load();
  const std::string text = Analyze(bar, lib.chords, int16_t(16 | (16 << 8)), 0, true);
  const int64_t renders = HarmonyChordRenders.load() - before;
  EXPECT_LE(renders, int64_t(136) * lib.chords.CountChords() * 12);
  EXPECT_EQ(
      "Major/0@0+128 Major/7@128+128 Major/5@256+128 Major/2@384+128 Major/0@512+128 "
      "Major/7@640+128 Major/5@768+128 Major/2@896+128 ",
      text);
}

// Two analyses on two threads at once find what one finds alone.
TEST(HarmonyAnalysis, TwoThreadsAtOnce) {
  LibraryFixture lib;
  Placed two{0, 4096, {}};
  for (int bar = 0; bar < 4; bar++) {
    Add(two.notes, Triad(1024 * bar, 512, 60 + bar));
    Add(two.notes, Triad(1024 * bar + 512, 512, 67 - bar));
  }
  const std::string alone = Analyze(two, lib.chords);
  std::string results[2];
  std::thread a([&] { results[0] = Analyze(two, lib.chords); });
  std::thread b([&] { results[1] = Analyze(two, lib.chords); });
  a.join();
  b.join();
  EXPECT_EQ(alone, results[0]);
  EXPECT_EQ(alone, results[1]);
}
