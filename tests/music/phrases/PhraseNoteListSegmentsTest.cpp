/*
 * Checks how a phrase is cut into segments and put together again in another order.
 * ShuffleSegments and RearrangeSegments find boundaries by a fixed size or by the phrase's own
 * structure and write the reordered notes to an output list. Rearranging also works through a
 * pattern with one entry per segment: mode 0 fills it, mode 1 replays it, and mode 2 refills the
 * entries not marked fixed. The caller supplies the random state, so equal states must give equal
 * results. The last test covers the arrays that hold segment records.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PhraseTesting.h"
#include "music/phrases/notes/PhraseNoteList.h"
#include "music/phrases/notes/detail/PhraseSegment.h"

namespace {

using phrase_testing::DumpBody;
using phrase_testing::List;
using phrase_testing::Note;
using phrase_testing::RecordDigest;
using phrase_testing::Values;

// Both marks are or-ed onto the segment index of a pattern entry: 1 | kSilent leaves the place of
// segment 1 empty, 3 | kFixed keeps segment 3 where it stands in mode 2.
constexpr int32_t kFixed = PhraseNoteList::kPatternFixed;
constexpr int32_t kSilent = PhraseNoteList::kPatternSilent;

// Replays a pattern over the source's segments (size index: 0 structure,
// 4 a beat, 5 two beats, 7 a bar).
PhraseNoteList Replay(const PhraseNoteList& source, int32_t size_index, int32_t cut_mode,
                      int32_t end, std::vector<int32_t> entries, int32_t most = 64) {
  TArray<int32_t> pattern = CopyIntArray(entries);
  PhraseNoteList out;
  // Mode 1 takes the order from the pattern, so the random state can be null. The pattern needs
  // one entry per segment; with another count it would be rebuilt and not replayed.
  source.RearrangeSegments(most, size_index, 0, cut_mode, end, nullptr, out, 1, pattern, 0, 0);
  return out;
}

// The number of segments: a fresh pattern has one entry per segment.
int32_t CountSegments(const PhraseNoteList& source, int32_t size_index, int32_t cut_mode,
                      int32_t end, int32_t most = 64) {
  TArray<int32_t> pattern;
  PhraseNoteList out;
  RandomState state = {1, 2};
  source.RearrangeSegments(most, size_index, 0, cut_mode, end, &state, out, 0, pattern, 0, 0);
  return pattern.CountItems();
}

TEST(PhraseSegments, Segmentation) {
  struct Case {
    const char* name;
    PhraseNoteList source;
    int32_t size_index;
    int32_t cut_mode;
    int32_t end;
    std::vector<int32_t> pattern;
    PhraseNoteList expected;
  };
  // In the first case the note at 2000 sounds until 2100, across the bar line at 2048, so the
  // segments are 0..1024, 1024..3072 and 3072..4096. In the second the cut falls on the beat at
  // 256; swapped, the later note lands at 300 - 256 = 44 and the first segment at 1024 - 256 =
  // 768. In the third no beat lies between the end at 200 and the onset at 230, so the cut is 230
  // itself and the first segment moves to 1024 - 230 = 794.
  const Case cases[] = {
      {"a bar each, skipping a boundary a note sounds across",
       List(4096,
            {Note(0, 100, 60), Note(1024, 100, 62), Note(2000, 100, 64), Note(3072, 100, 65)}),
       7,
       0,
       4096,
       {2, 1, 0},
       List(4096,
            {Note(0, 100, 65), Note(1024, 100, 62), Note(2000, 100, 64), Note(3072, 100, 60)})},
      {"structure: a boundary on the beat",
       List(1024, {Note(0, 200, 60), Note(300, 200, 62)}),
       0,
       0,
       1024,
       {1, 0},
       List(1024, {Note(44, 200, 62), Note(768, 200, 60)})},
      {"structure: no grid fits, the onset itself",
       List(1024, {Note(0, 200, 60), Note(230, 200, 62)}),
       0,
       0,
       1024,
       {1, 0},
       List(1024, {Note(0, 200, 62), Note(794, 200, 60)})},
      {"a silent entry leaves a rest",
       List(1024, {Note(0, 100, 60), Note(256, 100, 62), Note(512, 100, 64)}),
       4,
       0,
       768,
       {0, 1 | kSilent, 2},
       List(1024, {Note(0, 100, 60), Note(512, 100, 64)})},
      {"cut mode 1 clips a note at its segment's end",
       List(1024, {Note(0, 300, 60), Note(256, 100, 62)}),
       4,
       1,
       512,
       {0, 1},
       List(1024, {Note(0, 256, 60), Note(256, 100, 62)})},
      {"cut mode 2 takes a note sounding in",
       List(1024, {Note(0, 300, 60)}),
       4,
       2,
       512,
       {1, 0},
       List(1024, {Note(0, 256, 60), Note(256, 256, 60)})},
  };
  for (const Case& c : cases) {
    const PhraseNoteList out = Replay(c.source, c.size_index, c.cut_mode, c.end, c.pattern);
    EXPECT_EQ(DumpBody(out), DumpBody(c.expected)) << c.name;
    EXPECT_EQ(out.Length(), c.source.Length()) << c.name;
  }
  const PhraseNoteList bars =
      List(4096, {Note(0, 100), Note(1024, 100), Note(2000, 100), Note(3072, 100)});
  // Cut mode 0 gives up the boundary at 2048 because a note sounds across it, which leaves 3
  // segments; mode 1 clips notes instead and keeps all 4. A limit of 0 still yields one segment,
  // and so does an empty phrase.
  EXPECT_EQ(CountSegments(bars, 7, 0, 4096), 3);
  EXPECT_EQ(CountSegments(bars, 7, 1, 4096), 4);
  EXPECT_EQ(CountSegments(bars, 7, 1, 4096, 0), 1);
  EXPECT_EQ(CountSegments(bars, 7, 1, 4096, 2), 2);
  EXPECT_EQ(CountSegments(List(1024, {}), 0, 0, 1024), 1);
}

// Events without length would let the structure walk find the same onset
// forever: it goes on one tick after their start.
TEST(PhraseSegments, ZeroLengthEventsEndTheWalk) {
  const PhraseNoteList source =
      List(1024, {Note(0, 0, 60), Note(0, -5, 62), Note(300, 0, 64), Note(600, -1, 65)});
  // The two events at 0 share an onset, so 0, 300 and 600 make three segments.
  EXPECT_EQ(CountSegments(source, 0, 0, 1024), 3);
  // A negative segment size would count boundaries forever: it cuts by the
  // phrase's structure, as 0 does.
  PhraseNoteList by_size, by_structure;
  RandomState a = {9, 10}, b = {9, 10};
  source.ShuffleSegments(4, -256, 3, 0, 1024, &a, by_size);
  source.ShuffleSegments(4, 0, 3, 0, 1024, &b, by_structure);
  EXPECT_EQ(DumpBody(by_size), DumpBody(by_structure));
  PhraseNoteList out;
  source.ShuffleSegments(4, 0, 3, 0, 1024, nullptr, out);
  EXPECT_EQ(out.CountEvents(), 4);
}

TEST(PhraseSegments, Shuffle) {
  const PhraseNoteList four =
      List(1024, {Note(0, 300, 60), Note(256, 100, 62), Note(512, 100, 64), Note(768, 100, 65)});
  PhraseNoteList out;
  // With 0 as the third argument the order stays, and the sole change is cut mode 1 shortening the
  // first note from 300 to 256.
  four.ShuffleSegments(8, 256, 0, 1, 1024, nullptr, out);
  EXPECT_EQ(DumpBody(out), DumpBody(List(1024, {Note(0, 256, 60), Note(256, 100, 62),
                                                Note(512, 100, 64), Note(768, 100, 65)})));

  const PhraseNoteList two = List(1024, {Note(0, 100, 60), Note(512, 100, 62)});
  for (uint64_t seed = 1; seed < 6; seed++) {
    RandomState state = {seed, seed + 9};
    two.ShuffleSegments(8, 512, 5, 0, 1024, &state, out);
    EXPECT_EQ(DumpBody(out), DumpBody(List(1024, {Note(0, 100, 62), Note(512, 100, 60)})));
  }

  PhraseNoteList locked = four;
  locked.EventAt(1).flags |= phrase_testing::kLock;
  for (uint64_t seed = 1; seed < 20; seed++) {
    RandomState state = {seed * 0x9E3779B97F4A7C15ULL, ~seed * 0xD1B54A32D192ED03ULL};
    // One locked note pins its segment: pitch 62 stays at 256 for each seed, whatever happens to
    // the segments around it.
    locked.ShuffleSegments(8, 256, 7, 0, 1024, &state, out);
    ASSERT_EQ(out.CountEvents(), 4);
    EXPECT_EQ(out.EventAt(1).note_rendered, 62) << seed;
    EXPECT_EQ(out.EventAt(1).start, 256) << seed;
  }

  // Fewer than two unlocked segments: a plain copy.
  PhraseNoteList single = List(512, {Note(0, 300, 60)});
  // The note sounds until 300, past the boundary at 256, so in cut mode 0 the 512 ticks remain a
  // single segment with nothing to trade places with.
  single.ShuffleSegments(8, 256, 3, 0, 512, nullptr, out);
  EXPECT_EQ(DumpBody(out), DumpBody(single));
}

// Shuffling a list into itself reads the source before it is emptied.
TEST(PhraseSegments, SourceAsDestination) {
  const PhraseNoteList source =
      List(1024, {Note(0, 100, 60), Note(256, 100, 62), Note(512, 100, 64), Note(768, 100, 65)});
  // Each run gets its own state with the same words, since a run may change the state it is
  // handed; a shared one could make the results differ for that reason alone.
  RandomState a = {7, 8}, b = {7, 8};
  PhraseNoteList other;
  source.ShuffleSegments(8, 256, 3, 0, 1024, &a, other);
  PhraseNoteList self = source;
  self.ShuffleSegments(8, 256, 3, 0, 1024, &b, self);
  EXPECT_EQ(DumpBody(self), DumpBody(other));
  EXPECT_EQ(self.CountEvents(), 4);

  TArray<int32_t> p1, p2;
  RandomState c = {7, 8}, d = {7, 8};
  source.RearrangeSegments(8, 4, 3, 0, 1024, &c, other, 0, p1, 0.5f, 0.25f);
  self = source;
  self.RearrangeSegments(8, 4, 3, 0, 1024, &d, self, 0, p2, 0.5f, 0.25f);
  EXPECT_EQ(DumpBody(self), DumpBody(other));
  EXPECT_EQ(Values(p1), Values(p2));
}

TEST(PhraseSegments, RearrangePatterns) {
  const PhraseNoteList source =
      List(1024, {Note(0, 100, 60), Note(256, 100, 62), Note(512, 100, 64), Note(768, 100, 65)});
  TArray<int32_t> pattern;
  PhraseNoteList first, again;
  RandomState state = {21, 22};
  source.RearrangeSegments(8, 4, 4, 0, 1024, &state, first, 0, pattern, 0.5f, 0.25f);
  ASSERT_EQ(pattern.CountItems(), 4);
  const std::vector<int32_t> stored = Values(pattern);
  for (int32_t run = 0; run < 3; run++) {
    RandomState other = {uint64_t(run) + 100, 5};
    // Neither the new state nor the changed last arguments, 0.9 against 0.5 and 0.25, may
    // influence a replay: the stored pattern alone decides, and it comes back unaltered.
    source.RearrangeSegments(8, 4, 4, 0, 1024, &other, again, 1, pattern, 0.9f, 0.9f);
    EXPECT_EQ(DumpBody(again), DumpBody(first));
    EXPECT_EQ(Values(pattern), stored);
  }
  // A pattern of another size acts as mode 0 and is overwritten.
  TArray<int32_t> wrong = {0, 1};
  // Two entries do not fit four segments, so a new pattern is made. With 0 for the third and the
  // last two arguments it is the plain order without marks, and the output equals the source.
  source.RearrangeSegments(8, 4, 0, 0, 1024, &state, again, 1, wrong, 0, 0);
  EXPECT_EQ(Values(wrong), (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(DumpBody(again), DumpBody(source));

  // Mode 2 keeps a fixed entry and fills the rest without its segment.
  TArray<int32_t> fixed = {3 | kFixed, 0, 0, 0};
  // Segment 3 holds the first place, so the places after it receive 0, 1 and 2 in turn. The
  // pitches therefore read 65, 60, 62, 64, and no segment appears twice.
  source.RearrangeSegments(8, 4, 0, 0, 1024, &state, again, 2, fixed, 0, 0);
  EXPECT_EQ(Values(fixed), (std::vector<int32_t>{3 | kFixed, 0, 1, 2}));
  EXPECT_EQ(DumpBody(again), DumpBody(List(1024, {Note(0, 100, 65), Note(256, 100, 60),
                                                  Note(512, 100, 62), Note(768, 100, 64)})));
}

// A stored seed gives the same record bytes on every run.
TEST(PhraseSegments, StoredSeedsRepeat) {
  PhraseNoteList source(4096);
  // Lengths run from 200 to 215, below the 256 between starts, so no note sounds across a beat and
  // the boundaries stay where the grid puts them.
  for (int32_t i = 0; i < 16; i++) source.AppendEvent(Note(i * 256, 200 + i, 48 + i));
  auto shuffle = [&] {
    RandomState state = {0x5EED, 0xF00D};
    PhraseNoteList out;
    source.ShuffleSegments(8, 256, 6, 0, 4096, &state, out);
    return out;
  };
  auto rearrange = [&] {
    RandomState state = {0x5EED, 0xF00D};
    PhraseNoteList out;
    TArray<int32_t> pattern;
    source.RearrangeSegments(8, 5, 3, 0, 4096, &state, out, 0, pattern, 0.25f, 0.125f);
    return out;
  };
  EXPECT_EQ(RecordDigest(shuffle()), RecordDigest(shuffle()));
  EXPECT_EQ(RecordDigest(rearrange()), RecordDigest(rearrange()));
  EXPECT_NE(DumpBody(shuffle()), DumpBody(source));
  // Comparing two runs cannot notice a change that affects both alike. The literal digests do:
  // another order of random draws or other record contents shows up here, and would also alter
  // what stored seeds produce.
  EXPECT_EQ(RecordDigest(shuffle()), "2584feaa69ceaead");
  EXPECT_EQ(RecordDigest(rearrange()), "d7bd64cb97197bf1");
}

}  // namespace

namespace {

TEST(PhraseSegments, SegmentArrays) {
  PatternSegmentArray segments;
  // InsertAt returns the new count. Inserting at 0 pushes the record with id 7 to index 1 together
  // with its index array, and 99 is brought back to the end. New records start with id 0 and no
  // indexes.
  EXPECT_EQ(segments.InsertAt(-1), 1);
  segments.Items()[0].id = 7;
  segments.Items()[0].indexes.Append(3);
  EXPECT_EQ(segments.InsertAt(0), 2);
  EXPECT_EQ(segments.InsertAt(99), 3);
  EXPECT_EQ(segments[0].id, 0);
  EXPECT_EQ(segments[1].id, 7);
  EXPECT_EQ(Values(segments[1].indexes), std::vector<int32_t>{3});
  EXPECT_EQ(segments[2].indexes.CountItems(), 0);

  // A request below the count must not drop records, so room for at least three remains; with true
  // the capacity becomes exactly the 8 asked for.
  segments.Reserve(2, false);
  EXPECT_GE(segments.Capacity(), 3);
  segments.Reserve(8, true);
  EXPECT_EQ(segments.Capacity(), 8);
  EXPECT_EQ(segments[1].id, 7);

  PatternSegment copy;
  PatternSegmentArray::CopyRecord(copy, segments[1]);
  EXPECT_EQ(copy.id, 7);
  EXPECT_EQ(Values(copy.indexes), std::vector<int32_t>{3});

  segments.Reallocate(8);
  EXPECT_EQ(segments[1].id, 7);  // the same capacity keeps the records
  // Asking for no room at all still leaves a capacity of 1.
  segments.Reallocate(0);
  EXPECT_EQ(segments.Capacity(), 1);
  segments.FreeStorage();
  EXPECT_EQ(segments.CountItems(), 0);

  PhraseSegmentArray locked;
  locked.InsertAt(-1);
  EXPECT_EQ(locked[0].locked, 0);
}

}  // namespace
