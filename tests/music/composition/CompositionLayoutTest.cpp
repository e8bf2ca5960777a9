/*
 * Checks how a Composition lays out its tree of parts, lines and chord nodes, and what it derives
 * from that layout: node lookups by tick, chord and scale runs, tempo and signature changes for
 * MIDI export, and the count-in. Most tests build a small tree with the fixture helpers, mark the
 * structure changed where they alter it later, and compare positions and lengths in engine ticks,
 * 256 to a quarter note. Tables of cases hold the boundaries, and each test makes its own
 * compositions, so no state passes between tests.
 */
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "music/midifile/MidiFileWriter.h"
#include "tests/music/composition/CompositionFixture.h"
#include "tests/music/midifile/SmfFixtures.h"

using tree::Add;
using tree::OneLine;
using tree::SetChord;

// The title has no store of its own that differs from the tree: after SetTitle the root node's
// name reads "Song". A null path clears the stored one, so GetPath goes back to null, not to an
// empty string.
TEST(CompositionDocument, Defaults) {
  Composition c;
  EXPECT_STREQ(c.GetTitle().Text(), "Composition");
  EXPECT_STREQ(c.GetComposer().Text(), "Composer Name");
  EXPECT_EQ(c.GetPath(), nullptr);
  EXPECT_EQ(c.GetRootNode()->CountChildren(), 0);
  EXPECT_EQ(c.GetRootNode()->name_style, 0);
  EXPECT_EQ(c.skip_silent_tracks, 0);
  EXPECT_EQ(c.skip_first_pass, 0);
  c.SetTitle("Song");
  EXPECT_STREQ(c.GetRootNode()->name, "Song");
  c.SetPath("/tmp/x.mvCOMP");
  EXPECT_STREQ(c.GetPath(), "/tmp/x.mvCOMP");
  c.SetPath(nullptr);
  EXPECT_EQ(c.GetPath(), nullptr);
}

// The lengths put A at 0..511, B at 512..767, C at 768..1535 and Part 2 at 1536..2047. No layout
// call comes before the lookups, so these must work on a tree that is only marked as changed.
TEST(CompositionLayout, NodeLookups) {
  Composition c;
  CompositionNode* line = OneLine(c, {512, 256, 768});
  CompositionNode* part = line->parent;
  // A second part with no lines.
  CompositionNode* bare = Add(c.GetRootNode(), "Part 2", 512);
  c.MarkStructureChanged();

  // Level -1 asks for the deepest node, 1 for the part and 2 for the line. Unclamped lookups treat
  // a node's end as exclusive, so 511 is still A and 512 is B; clamped ones map ticks outside the
  // song to its first or last node.
  struct Case {
    int32_t tick;
    int32_t level;
    bool clamped;
    const CompositionNode* node;
  };
  const Case cases[] = {
      {0, -1, false, line->ChildAt(0)},
      {511, -1, false, line->ChildAt(0)},
      {512, -1, false, line->ChildAt(1)},
      {1535, -1, false, line->ChildAt(2)},
      {600, 1, false, part},
      {600, 2, false, line},
      {1600, 2, false, bare},      // no lines: the part itself
      {2048, -1, false, nullptr},  // the root's end
      {2048, -1, true, bare},
      {99999, 3, true, bare},
      {-5, -1, true, line->ChildAt(0)},
  };
  for (const Case& k : cases) {
    CompositionNode* got = k.clamped ? c.NodeAtClamped(k.tick, k.level) : c.NodeAt(k.tick, k.level);
    EXPECT_EQ(got, k.node) << k.tick << " level " << k.level;
    // The lookup also sets the current node, and a miss sets it to null as well, as the unclamped
    // case at 2048 shows.
    EXPECT_EQ(c.CurrentNode(), got);
  }
  EXPECT_EQ(c.GetRootNode()->length, 2048);
  EXPECT_EQ(line->ChildAt(2)->position, 768);
  // The second argument counts steps between neighbours: two steps from A reach C, one step back
  // from C reaches B. Stepping past the last node gives null.
  EXPECT_EQ(c.NextNode(line->ChildAt(0), 2), line->ChildAt(2));
  EXPECT_EQ(c.PreviousNode(line->ChildAt(2), 1), line->ChildAt(1));
  EXPECT_EQ(c.NextNode(bare, 1), nullptr);

  // Tick 600 lies in B, which now has a chord of its own, so the result points into the node and
  // the fallback stays out of play.
  SetChord(line->ChildAt(1), "Minor", 9, {0, 3, 7});
  Chord fallback;
  const Chord* chord = c.ChordAt(600, fallback);
  ASSERT_NE(chord, nullptr);
  EXPECT_EQ(chord, &line->ChildAt(1)->chord);
  Chord first, second, third;
  // The results run from oldest to nearest: third takes B, directly before C, second takes A, and
  // first is left without notes because the song starts at A.
  c.PreviousChords(line->ChildAt(2), &first, &second, third);
  EXPECT_EQ(third.base, 9);
  EXPECT_EQ(second.note_count, 3);  // the default triad of A
  EXPECT_EQ(first.note_count, 0);   // nothing before A
}

// A split flag joins a node with the one after it during layout. One pass turns three flagged
// nodes of 256 into two, the next turns those into one, and the line stays 768 ticks long
// throughout.
TEST(CompositionLayout, SplitNodesMergeAndEmptyNodesGo) {
  struct Case {
    const char* what;
    bool split_first, split_second;
    int32_t passes;
    int32_t children;
  };
  const Case cases[] = {
      {"no split flag", false, false, 1, 3},
      {"first split", true, false, 1, 2},
      {"a chain of three needs two passes", true, true, 1, 2},
      {"a chain of three after two passes", true, true, 2, 1},
  };
  for (const Case& k : cases) {
    Composition c;
    CompositionNode* line = OneLine(c, {256, 256, 256});
    line->ChildAt(0)->split = k.split_first;
    line->ChildAt(1)->split = k.split_second;
    for (int32_t i = 0; i < k.passes; i++) {
      // The structure is marked again before each pass, since the second merge of a chain is work
      // for a further structural layout.
      c.MarkStructureChanged();
      c.UpdateLayout();
    }
    EXPECT_EQ(line->CountChildren(), k.children) << k.what;
    EXPECT_EQ(line->length, 768) << k.what;
  }

  Composition c;
  CompositionNode* line = OneLine(c, {256});
  CompositionNode* empty_part = Add(c.GetRootNode(), "Part 2");
  Add(empty_part, "Line 1")->length = 0;
  empty_part->ChildAt(0)->DeleteChildren();
  Add(empty_part->ChildAt(0), "A", 256);
  c.MarkStructureChanged();
  c.UpdateLayout();
  empty_part->ChildAt(0)->DeleteChildren();  // the list stays, empty
  // LayoutNode only recomputes lengths: the emptied part drops to 0 but stays in the tree. Removal
  // comes with the marked UpdateLayout below, so pointers to the part are dead after that call.
  c.LayoutNode();
  EXPECT_EQ(empty_part->length, 0);
  EXPECT_EQ(c.GetRootNode()->CountChildren(), 2);
  c.MarkStructureChanged();
  c.UpdateLayout();
  EXPECT_EQ(c.GetRootNode()->CountChildren(), 1);
  EXPECT_EQ(c.GetRootNode()->ChildAt(0), line->parent);
}

// The nodes end at 256 + 100 = 356, and the next beat boundary is 512, so the last node grows by
// 156 to 256.
TEST(CompositionLayout, RoundedLayoutFillsTheLastBeat) {
  Composition c;
  CompositionNode* line = OneLine(c, {256, 100});
  c.LayoutNodeRounded();
  EXPECT_EQ(line->ChildAt(1)->length, 256);
  EXPECT_EQ(c.GetRootNode()->length, 512);
}

TEST(CompositionLayout, ChordsInRange) {
  LibraryFixture library;
  Composition c;
  CompositionNode* line = OneLine(c, {768, 1280});
  SetChord(line->ChildAt(0), "Minor", 2, {0, 3, 7});
  SetChord(line->ChildAt(1), "Major", 7, {0, 4, 7});
  // Chords are cut to the requested range: 512..1024 takes the last 256 ticks of the first chord
  // and the first 256 of the second. Rebasing subtracts the start, an empty range still yields the
  // chord at that tick with length 0, and a range beyond the song's end at 2048 yields nothing.
  struct Case {
    int32_t start, end;
    bool rebase;
    const char* spans;  // position+length of each chord
  };
  const Case cases[] = {
      {512, 1024, false, "512+256 768+256 "},
      {512, 1024, true, "0+256 256+256 "},
      {0, 4096, false, "0+768 768+1280 "},
      {800, 800, false, "800+0 "},
      {3000, 4000, false, ""},
  };
  for (const Case& k : cases) {
    ChordProgression p;
    c.ChordsInRange(k.start, k.end, p, k.rebase);
    std::string spans;
    for (int32_t i = 0; i < p.CountChords(); i++)
      spans +=
          std::to_string(p.ChordAt(i)->position) + "+" + std::to_string(p.ChordAt(i)->length) + " ";
    EXPECT_EQ(spans, k.spans) << k.start << ".." << k.end;
  }
  ChordProgression all;
  c.ToChordProgression(all);
  ASSERT_EQ(all.CountChords(), 2);
  EXPECT_EQ(all.ChordAt(1)->base, 7);
  line->ChildAt(1)->marked = true;
  // The progression is reused and ends with one chord, so earlier contents are replaced. The
  // marked node starts at 768, yet its chord comes out at 0.
  c.MarkedToChordProgression(all, true);
  ASSERT_EQ(all.CountChords(), 1);
  EXPECT_EQ(all.ChordAt(0)->position, 0);
}

// Neighbouring nodes with the same effective scale share a segment: the two default nodes of 512
// give one of 1024, and the node with its own Minor scale opens the second.
TEST(CompositionLayout, ScaleSegmentsAndHarmonyDump) {
  LibraryFixture library;
  Composition c;
  CompositionNode* line = OneLine(c, {512, 512, 1024});
  line->ChildAt(2)->scale.ConstructWithNotes("Minor", 7, kMinorSet);
  TOwnedList<ScaleSegment> segments;
  c.UpdateLayout();
  c.BuildScaleSegments(segments);
  ASSERT_EQ(segments.CountItems(), 2);
  EXPECT_EQ(segments.ItemAt(0)->start, 0);
  EXPECT_EQ(segments.ItemAt(0)->length, 1024);
  EXPECT_EQ(segments.ItemAt(1)->start, 1024);
  EXPECT_EQ(segments.ItemAt(1)->length, 1024);

  Composition one;
  CompositionNode* single = OneLine(one, {1024});
  SetChord(single->ChildAt(0), "Major", 0, {0, 4, 7});
  PString text;
  one.DumpHarmony(text);
  // The comparison covers 27 characters, up to the end of 0x400, which is 1024 in hexadecimal.
  EXPECT_EQ(strncmp(text.Text(), "\nChords:\n{pos=0x0 len=0x400 ", 27), 0) << text.Text();
  EXPECT_NE(strstr(text.Text(), "\nScales:\n{pos=0x0 len=0x400 "), nullptr) << text.Text();
}

TEST(CompositionLayout, NextScaleComparesScaleObjects) {
  LibraryFixture library;
  Composition c;
  CompositionNode* line = OneLine(c, {256, 256, 256, 256});
  line->ChildAt(2)->scale.ConstructWithNotes("Minor", 7, kMinorSet);
  Scale next;
  // B has the same default scale as A, so the search passes over it and stops at the third node.
  c.NextScale(line->ChildAt(0), next);
  EXPECT_STREQ(next.name, "Minor");
  c.NextScale(line->ChildAt(2), next);
  EXPECT_STREQ(next.name, "Major");  // the default again after the own scale
  // With no later change the output is emptied, so the "Major" left from the call before does not
  // survive.
  c.NextScale(line->ChildAt(3), next);
  EXPECT_STREQ(next.name, "");
  c.PreviousScale(line->ChildAt(3), next);
  EXPECT_STREQ(next.name, "Minor");
}

TEST(CompositionLayout, ConductorChangesForTheMidiFile) {
  Composition c;
  CompositionNode* line = OneLine(c, {1024, 1024, 1024});
  line->ChildAt(1)->tempo = 90;
  line->ChildAt(2)->tempo = 90;
  line->ChildAt(2)->time_signature = TimeSignature{3, 4};
  c.export_start = 0;
  c.export_end = 4096;
  // The arguments are the tempo and signature already in force. Only differences are listed: 90
  // BPM once at the second node, not again at the third, then 3/4 at engine tick 2048, which is
  // 2048 * 96 / 256 = 768.
  MidiConductorEvents changes = c.CollectConductorChanges(120, 4, 4);
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].tick, 384);  // engine tick 1024 in 96-per-quarter ticks
  EXPECT_EQ(changes[0].type, 0x51);
  EXPECT_EQ(changes[1].tick, 768);
  EXPECT_EQ(changes[1].type, 0x58);
  std::vector<uint8_t> file = BuildMidiFile(0, 120, nullptr, nullptr, &changes, "Song", 4, 4);
  EXPECT_EQ(smf::Dump(file),
            "header 1 1 96\ntrack begin\n0 text 3 'Song'\n0 timesig 4 2 24 8\n0 tempo 500000\n"
            "384 tempo 666667\n768 timesig 3 2 24 8\n768 endoftrack\ntrack finish\n");
  // 90 BPM is 666666.7 microseconds: the nearest whole value, as a file's
  // 666667 read as 90 BPM comes back.
  // An export range from tick 1024 sees the tempo change at its start.
  c.export_start = 1024;
  changes = c.CollectConductorChanges(120, 4, 4);
  ASSERT_FALSE(changes.empty());
  EXPECT_EQ(changes[0].tick, 0);
}

// The conductor's first tempo is whole beats a minute; a fractional song
// tempo is corrected at tick 0, also when no chord node starts there.
TEST(CompositionLayout, FractionalTempoIsWrittenExactlyAtTheStart) {
  for (const bool with_nodes : {true, false}) {
    Composition c;
    if (with_nodes) OneLine(c, {1024});
    c.GetRootNode()->tempo = 130.5f;
    c.UpdateLayout();
    c.export_start = 0;
    c.export_end = 1024;
    // The caller passes the whole 130 while the song runs at 130.5. The file therefore holds
    // 60000000 / 130 = 461538 microseconds first and the exact 60000000 / 130.5 = 459770 right
    // after it, both at tick 0.
    MidiConductorEvents changes = c.CollectConductorChanges(130, 4, 4);
    std::vector<uint8_t> file = BuildMidiFile(0, 130, nullptr, nullptr, &changes, "", 4, 4);
    const std::string dump = smf::Dump(file);
    EXPECT_NE(dump.find("0 tempo 461538\n0 tempo 459770\n"), std::string::npos)
        << with_nodes << "\n" << dump;
    // Nothing may follow the correction: the search starts at its value and must find no further
    // tempo event.
    EXPECT_EQ(dump.find("tempo", dump.find("459770")), std::string::npos) << dump;
  }
}

TEST(CompositionDocument, CountInLengthAndLock) {
  Composition c;
  tree::OneLine(c, {1024});
  c.SetCountIn(512, false);
  EXPECT_EQ(c.CountIn(), 512);
  EXPECT_EQ(c.TempoMap()->segments.size(), 1u);

  // The same length again returns before the lock: it does not wait for a
  // holder on another thread.
  std::mutex m;
  std::condition_variable cv;
  bool held = false, done = false;
  // The holder keeps the composition's lock until done is set. Its wait releases m, so the main
  // thread can go on while the composition stays locked.
  std::thread holder([&] {
    c.lock.Lock();
    std::unique_lock<std::mutex> l(m);
    held = true;
    cv.notify_all();
    cv.wait(l, [&] { return done; });
    c.lock.Unlock();
  });
  {
    std::unique_lock<std::mutex> l(m);
    // Without this wait the call below could run before the lock is taken and would prove nothing.
    cv.wait(l, [&] { return held; });
  }
  // If this call took the lock, the test would hang here instead of failing, because done is set
  // only afterwards.
  c.SetCountIn(512, false);
  // A check that returned early here would leave the thread unjoined, and destroying a joinable
  // std::thread ends the process.
  EXPECT_EQ(c.CountIn(), 512);
  {
    std::lock_guard<std::mutex> l(m);
    done = true;
  }
  cv.notify_all();
  holder.join();
}
