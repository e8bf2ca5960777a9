/*
 * Tests the tempo map a Composition derives from its node tree: conversion between ticks and
 * samples, bars and beats, change markers, and use from a second thread; the last test covers the
 * song info record. A test builds a tree with OneLine or Add, sets tempos or signatures on nodes,
 * calls UpdateLayout to bring the map up to date, and then queries it. Without an audio rate the
 * map counts 1000000 samples a second, so samples are microseconds and a quarter of 256 ticks at
 * 120 BPM is 500000. RebuildTempoTiming with 48000 turns that into 24000.
 */
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include "framework/storage/PBuffer.h"
#include "tests/music/composition/CompositionFixture.h"

using tree::Add;
using tree::OneLine;

// With no segments the conversions give 0, while bars and beats still work on a 4/4 grid. Bars and
// beats count from 0: tick 1536 is one bar of 1024 plus two beats of 256.
TEST(TempoMap, EmptyMap) {
  Composition c;
  EXPECT_EQ(c.TickToSample(256), 0);
  EXPECT_EQ(c.SampleToTick(1000), 0);
  EXPECT_EQ(c.TempoAt(0), 0.0f);
  EXPECT_TRUE(c.TimeSignatureAt(0).Equals(TimeSignature{4, 4}));
  EXPECT_EQ(c.BeatToSample(2.0), 0);
  EXPECT_GT(c.TempoMapSampleRate(), 0);
  // Starting at -9 makes an output that was never written show up. The last two outputs are null,
  // which callers may pass for values they do not want.
  int32_t bar = -9, beat = -9;
  c.TickToBarBeat(1024 + 512, &bar, &beat, nullptr, nullptr);
  EXPECT_EQ(bar, 1);
  EXPECT_EQ(beat, 2);
}

TEST(TempoMap, TicksAndSamples) {
  Composition c;
  OneLine(c, {1024, 1024});
  c.UpdateLayout();
  ASSERT_EQ(c.TempoMap()->segments.size(), 1u);  // one tempo, one signature
  EXPECT_EQ(c.TempoMapSampleRate(), 1000000);
  EXPECT_EQ(c.TickToSample(256), 500000);  // MIDI only: microseconds

  c.RebuildTempoTiming(nullptr, 48000);
  struct Case {
    int32_t tick;
    int64_t sample;
  };
  const Case cases[] = {
      {0, 0},         {256, 24000}, {1024, 96000}, {2048, 192000},  // the end of the song
      {4096, 384000},  // beyond: the last tempo goes on
      {-256, -24000},  // before the first segment
  };
  for (const Case& k : cases) EXPECT_EQ(c.TickToSample(k.tick), k.sample) << k.tick;
  for (const Case& k : cases) {
    // Negative samples are left out of the way back: tick -256 gives sample -24000, but a sample
    // before the first segment is held at tick 0, as the next check shows.
    if (k.sample >= 0) {
      EXPECT_EQ(c.SampleToTick(k.sample), k.tick) << k.sample;
    }
  }
  EXPECT_EQ(c.SampleToTick(-5), 0);  // before the first segment
  EXPECT_TRUE(c.IsSampleInTickRange(24000, 256, 512));
  // The range excludes its end: ticks 256 to 512 are samples 24000 to 48000, and 48000 itself is
  // already outside.
  EXPECT_FALSE(c.IsSampleInTickRange(48000, 256, 512));
  EXPECT_EQ(c.BeatToSample(1.0), 24000);
  EXPECT_EQ(c.TempoAt(100000), 120.0f);
  EXPECT_EQ(c.TempoAt(-100), 120.0f);
}

TEST(TempoMap, SegmentsFromTheTree) {
  Composition c;
  CompositionNode* line = OneLine(c, {1024, 1024, 1024});
  line->ChildAt(1)->tempo = 60;
  // A second part whose first line and first chord node start at one tick
  // with different tempos: the deeper node's segment is kept.
  CompositionNode* p2 = Add(c.GetRootNode(), "Part 2");
  // Reaches as far as "B", which sets no tempo and so plays at 100. "A" starts at the same tick,
  // 3072, and overrides it with 80 for its 512 ticks.
  p2->tempo = 100;
  CompositionNode* l2 = Add(p2, "Line 1");
  Add(l2, "A", 512)->tempo = 80;
  Add(l2, "B", 512);
  c.MarkStructureChanged();
  c.UpdateLayout();
  auto map = c.TempoMap();
  std::string got;
  for (const TempoSegment& s : map->segments)
    got += std::to_string(s.start_tick) + "+" + std::to_string(s.length) + "@" +
           std::to_string(int(s.tempo)) + " ";
  // Each entry is start+length@tempo. The third node has no tempo of its own, so the map returns
  // to 120 after the 60 of the second.
  EXPECT_EQ(got, "0+1024@120 1024+1024@60 2048+1024@120 3072+512@80 3584+512@100 ");
  // Start samples follow one another; ticks convert both ways across segments.
  for (size_t i = 1; i < map->segments.size(); i++)
    EXPECT_EQ(map->segments[i].start_sample,
              map->segments[i - 1].start_sample + map->segments[i - 1].samples);
  // A tick is rarely a whole number of samples, 1953.125 at 120 BPM, so this checks that rounding
  // never moves a tick on the way there and back. Tick 5000 lies past the end of the song at 4096.
  for (int32_t tick : {0, 1000, 1024, 1500, 2048, 3100, 3600, 5000})
    EXPECT_EQ(c.SampleToTick(c.TickToSample(tick)), tick) << tick;
  EXPECT_EQ(c.TempoAt(1500), 60.0f);
  // Four quarters at 120 BPM take 2 s, then one quarter at 60 BPM takes 1 s.
  EXPECT_EQ(c.TickToSample(1024 + 256), 2000000 + 1000000);
}

// A tempo that is not a number falls back to 120, while others are held within 1 to 999 BPM. Even
// at 999 a tick lasts about 235 samples of a microsecond, so distinct ticks keep distinct samples
// and the way back is exact.
TEST(TempoMap, UnusableTemposAndDivisorsAreHeld) {
  struct Case {
    float tempo;
    float held;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {{nan, 120}, {inf, 999}, {1e-30f, 1}, {5000, 999}, {0.5f, 1}, {90, 90}};
  for (const Case& k : cases) {
    Composition c;
    CompositionNode* line = OneLine(c, {1024});
    line->ChildAt(0)->tempo = k.tempo;
    c.UpdateLayout();
    EXPECT_EQ(c.TempoAt(0), k.held) << k.tempo;
    int64_t end = c.TickToSample(1024);
    EXPECT_GT(end, 0) << k.tempo;
    EXPECT_EQ(c.SampleToTick(end), 1024) << k.tempo;
  }
  struct Divisor {
    int32_t divisor;
    int64_t sample;  // of tick 256 at 120 BPM, rate 48000
  };
  // A divisor of 2 halves the time of a tick and -2 doubles it. 0 acts like 1.
  for (Divisor d : {Divisor{0, 24000}, {1, 24000}, {2, 12000}, {-2, 48000}}) {
    Composition c;
    OneLine(c, {1024});
    c.SetRateDivisor(d.divisor);
    c.UpdateLayout();
    c.RebuildTempoTiming(nullptr, 48000);
    EXPECT_EQ(c.TickToSample(256), d.sample) << d.divisor;
  }
}

TEST(TempoMap, BarsAndBeats) {
  struct Case {
    int32_t tick;
    int32_t bar, beat, origin;
  };
  Composition four;
  OneLine(four, {4096});
  four.UpdateLayout();
  // Bars before the start count down from the grid: tick -256 is the last beat of bar -1, not beat
  // -1 of bar 0. Tick 1300 is 276 ticks into bar 1, hence beat 1.
  const Case in_four[] = {{0, 0, 0, 0}, {1024, 1, 0, 0}, {-256, -1, 3, 0}, {1300, 1, 1, 0}};
  for (const Case& k : in_four) {
    int32_t bar, beat, origin;
    four.TickToBarBeat(k.tick, &bar, &beat, nullptr, &origin);
    EXPECT_EQ(bar, k.bar) << k.tick;
    EXPECT_EQ(beat, k.beat) << k.tick;
    EXPECT_EQ(origin, k.origin) << k.tick;
  }

  // 2.5 bars of 3/4 count as three bars before the 4/4 grid begins.
  Composition mixed;
  CompositionNode* line = OneLine(mixed, {1920, 2048});
  line->ChildAt(0)->time_signature = TimeSignature{3, 4};
  line->ChildAt(1)->time_signature = TimeSignature{4, 4};
  mixed.UpdateLayout();
  // A 3/4 bar has 768 ticks, so tick 1900 is 364 into bar 2, on beat 1. The 4/4 grid starts at
  // tick 1920 as bar 3, and tick 2944, one bar of 1024 later, is bar 4. The origin is the tick
  // where the signature in force begins.
  const Case in_mixed[] = {{768, 1, 0, 0}, {1900, 2, 1, 0}, {1920, 3, 0, 1920}, {2944, 4, 0, 1920}};
  for (const Case& k : in_mixed) {
    int32_t bar, beat, origin;
    TimeSignature s;
    mixed.TickToBarBeat(k.tick, &bar, &beat, &s, &origin);
    EXPECT_EQ(bar, k.bar) << k.tick;
    EXPECT_EQ(beat, k.beat) << k.tick;
    EXPECT_EQ(origin, k.origin) << k.tick;
  }
  EXPECT_EQ(mixed.SignatureStartAt(3000), 1920);
  EXPECT_EQ(mixed.SignatureStartAt(100), 0);
  EXPECT_TRUE(mixed.TimeSignatureAt(100).Equals(TimeSignature{3, 4}));
  EXPECT_TRUE(mixed.TimeSignatureAt(99999).Equals(TimeSignature{4, 4}));
}

TEST(TempoMap, ChangeMarkers) {
  Composition c;
  CompositionNode* line = OneLine(c, {256, 256, 256});
  line->ChildAt(1)->tempo = 90;
  c.UpdateLayout();
  c.UpdateChangeMarkers();
  EXPECT_TRUE(line->ChildAt(0)->tempo_changes);
  EXPECT_TRUE(line->ChildAt(1)->tempo_changes);
  EXPECT_EQ(line->ChildAt(1)->tempo_source, line->ChildAt(1));
  // The third node sets no tempo, yet is marked because the tempo goes back from 90 to 120 there.
  // A marker follows the tempo in force, not whether the node carries one.
  EXPECT_TRUE(line->ChildAt(2)->tempo_changes);
  EXPECT_FALSE(line->ChildAt(2)->signature_changes);
  EXPECT_FALSE(line->ChildAt(1)->scale_changes);
}

// A player converting on its own thread while the interface rebuilds the map.
TEST(TempoMap, ConversionsDuringRebuilds) {
  Composition c;
  CompositionNode* line = OneLine(c, {1024, 1024});
  c.UpdateLayout();
  std::atomic<bool> done{false};
  // Counted on the player thread and checked after the join, so the expectation itself runs on the
  // main thread.
  std::atomic<int32_t> wrong{0};
  std::thread player([&] {
    while (!done.load()) {
      // Tick 512 lies in the first node, which stays at 120 BPM, so the answer is 1000000
      // whichever tempo the second node has. For the same reason the way back holds even if the
      // map is replaced between the two calls.
      int64_t s = c.TickToSample(512);
      // Either tempo of the second node gives one of two answers.
      if (s != 1000000) wrong++;
      if (c.SampleToTick(s) != 512) wrong++;
    }
  });
  for (int i = 0; i < 300; i++) {
    // Alternates 90 and 60, so each round changes the tempo and the map has something new to take
    // up. The change is marked before UpdateLayout.
    line->ChildAt(1)->tempo = (i & 1) ? 60.0f : 90.0f;
    c.MarkTempoDirty();
    c.UpdateLayout();
  }
  done = true;
  player.join();
  EXPECT_EQ(wrong.load(), 0);
}

namespace {

std::vector<uint8_t> SongInfoBytes(const Composition& c) {
  PBuffer out;
  c.WriteSongInfo(out);
  // After writing, Position() is the end of the record, so exactly the written bytes are returned.
  return std::vector<uint8_t>(out.Data(), out.Data() + out.Position());
}

}  // namespace

TEST(TempoMap, SongInfoRecord) {
  LibraryFixture library;
  Composition a;
  a.song.part_mode = 2;
  a.song.bar_count = 8;
  a.song.time_signature = TimeSignature{6, 8};
  a.song.tempo = 96.5f;
  strcpy(a.song.name, "Ballad");
  a.song.regenerate_duplicate = 1;
  a.song.scale.ConstructWithNotes("Minor", 7, kMinorSet);
  auto* progression = new ChordProgression();
  progression->SetName("Turnaround");
  Chord chord;
  chord.ConstructWithNotes("Minor", 3, kMinorSet, 0, -1, false);
  progression->AppendChordAt(&chord, 0, 1024);
  a.song.progressions.AddItem(progression);
  std::vector<uint8_t> bytes = SongInfoBytes(a);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "igns");

  Composition b;
  PBuffer in(bytes.data(), int32_t(bytes.size()));
  ASSERT_EQ(b.ReadSongInfo(in), kOk);
  EXPECT_EQ(b.song.bar_count, 8);
  EXPECT_STREQ(b.song.name, "Ballad");
  ASSERT_EQ(b.song.progressions.CountItems(), 1);
  // Writing the copy again and comparing bytes covers the fields that are not checked one by one,
  // such as the scale and the chord inside the progression.
  EXPECT_EQ(SongInfoBytes(b), bytes);

  // Cut after the tempo: later numbers 0, name empty, no progressions.
  Composition cut;
  // Put there so that the read has something to remove: a record without progressions must leave
  // the list empty rather than keep the old entry.
  cut.song.progressions.AddItem(new ChordProgression());
  PBuffer short_in(bytes.data(), 41);
  ASSERT_EQ(cut.ReadSongInfo(short_in), kOk);
  EXPECT_EQ(cut.song.tempo, 96.5f);
  EXPECT_STREQ(cut.song.name, "");
  EXPECT_EQ(cut.song.stored_count, 0);
  EXPECT_EQ(cut.song.regenerate_duplicate, 0);
  EXPECT_EQ(cut.song.progressions.CountItems(), 0);

  struct Refusal {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> version2 = bytes;
  // The version byte follows the four tag bytes.
  version2[4] = 2;
  std::vector<uint8_t> wrong_tag = bytes;
  wrong_tag[0] = 'x';
  const Refusal refusals[] = {
      {"version 2", version2}, {"wrong tag", wrong_tag}, {"no version byte", {'i', 'g', 'n', 's'}}};
  for (const Refusal& r : refusals) {
    // The case is const, so its bytes are copied to give PBuffer a pointer that is not const, as
    // in the reads above.
    std::vector<uint8_t> copy = r.bytes;
    PBuffer refused(copy.data(), int32_t(copy.size()));
    Composition c;
    EXPECT_EQ(c.ReadSongInfo(refused), kError) << r.what;
  }
}
