/*
 * Covers ChordProgression by itself: its binary chunk, the timing of its chords, random marking,
 * text output and chord borrowing. Small helpers build progressions from a list of lengths and
 * read the lengths back, so that timing cases can be written as plain number lists. The chunk test
 * writes once, checks the bytes at fixed offsets, reads them back, and then spoils single fields
 * to see each one refused.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "LibraryFixture.h"
#include "framework/storage/PBuffer.h"
#include "framework/support/PStringList.h"
#include "music/library/progressions/ChordProgression.h"

namespace {

// Each chord is appended at position 0, so positions mean nothing until AssignPositions has run.
ChordProgression WithLengths(std::vector<int32_t> lengths) {
  ChordProgression p;
  for (int32_t length : lengths) {
    Chord c = MakeChord({0, 4, 7});
    p.AppendChordAt(&c, 0, length);
  }
  return p;
}

std::vector<int32_t> Lengths(const ChordProgression& p) {
  std::vector<int32_t> out;
  for (int32_t i = 0; i < p.CountChords(); i++) out.push_back(p.ChordAt(i)->length);
  return out;
}

// Ignores the chord and the scale, so a borrowed chord is the same whatever it replaces.
void SuggestFlatSeven(const Chord&, const Scale*, PStringList& symbols) {
  symbols.AddItem(new PString("bVIImaj7"));
}

}  // namespace

TEST(ChordProgression, ChunkLayoutAndRoundTrip) {
  LibraryFixture library;
  ChordProgression p;
  p.SetName("Pop");
  Chord c = MakeChord({0, 4, 7});
  Chord g = MakeChord({0, 4, 7, 10}, 7, 4);
  g.ApplyVoicingSpec(PString("1;0;0;0"));
  p.AppendChordAt(&c, 0, 512);
  p.AppendChordAt(&g, 512, 512);
  PBuffer out;
  // Five bytes up front force the writer to align: the chunk starts at the next multiple of four,
  // offset 8.
  out.WriteBytes("12345", 5);
  p.WriteChunk(out);
  ASSERT_EQ(out.Position() % 4, 0);
  const uint8_t* chunk = out.Data() + 8;
  int32_t size;
  memcpy(&size, chunk, 4);
  // The size counts the whole chunk, its own four bytes included.
  EXPECT_EQ(size, out.Position() - 8);
  EXPECT_EQ(memcmp(chunk + 4, "cprg", 4), 0);
  int32_t version;
  memcpy(&version, chunk + 8, 4);
  EXPECT_EQ(version, 1);
  // Pop and its terminator fill bytes 12 to 15, which puts the count at 16 and the first chord at
  // 20. Another name length would move both.
  EXPECT_STREQ(reinterpret_cast<const char*>(chunk + 12), "Pop");
  int32_t count;
  memcpy(&count, chunk + 16, 4);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(memcmp(chunk + 20, "drhc", 4), 0);

  PBuffer in(out.Data(), out.Position());
  // Reading starts at the unaligned position 5 too, so the reader has to skip to 8 just as the
  // writer did.
  in.SetPosition(5);
  ChordProgression back;
  ASSERT_EQ(back.ReadChunk(in), 0);
  EXPECT_EQ(in.Position(), out.Position());
  EXPECT_STREQ(back.Name(), "Pop");
  EXPECT_TRUE(back.Equals(p));
  EXPECT_EQ(back.ChordAt(1)->octave, 4);

  // A count above 256 is refused; so are a wrong tag and a wrong version.
  std::vector<uint8_t> bytes(out.Data() + 8, out.Data() + out.Position());
  int32_t huge = 257;
  memcpy(bytes.data() + 16, &huge, 4);
  PBuffer refused(bytes.data(), int32_t(bytes.size()));
  EXPECT_EQ(back.ReadChunk(refused), -1);
  std::vector<uint8_t> tag(out.Data() + 8, out.Data() + out.Position());
  tag[4] = 'x';
  PBuffer wrong_tag(tag.data(), int32_t(tag.size()));
  EXPECT_EQ(back.ReadChunk(wrong_tag), -1);
  std::vector<uint8_t> version2(out.Data() + 8, out.Data() + out.Position());
  // Byte 8 is the low byte of the little-endian version, so this makes it 2.
  version2[8] = 2;
  PBuffer wrong_version(version2.data(), int32_t(version2.size()));
  EXPECT_EQ(back.ReadChunk(wrong_version), -1);
  PBuffer empty;
  EXPECT_EQ(back.ReadChunk(empty), -1);
}

TEST(ChordProgression, Timing) {
  struct Fit {
    std::vector<int32_t> lengths;
    int32_t total;
    std::vector<int32_t> fitted;
  };
  // Chords past the total are dropped, and the last one left is cut or stretched to end exactly
  // there: {512, 768} loses 256 from its second chord, {256, 256} gains 512. An empty progression
  // stays empty.
  const Fit fits[] = {
      {{512, 512, 512}, 1024, {512, 512}},
      {{512, 768}, 1024, {512, 512}},
      {{256, 256}, 1024, {256, 768}},
      {{4096}, 1024, {1024}},
      {{}, 1024, {}},
  };
  for (const Fit& f : fits) {
    ChordProgression p = WithLengths(f.lengths);
    p.FitToLength(f.total);
    EXPECT_EQ(Lengths(p), f.fitted);
  }
  ChordProgression zero = WithLengths({0, 0});
  EXPECT_EQ(zero.IndexAtTick(600), 1);
  ChordProgression short_one = WithLengths({256, 256});
  // The two chords end at tick 512, so tick 600 has no index. ChordAtTick holds to the nearest end
  // instead and returns the last chord, or the first for a negative tick.
  EXPECT_EQ(short_one.IndexAtTick(600), -1);
  EXPECT_EQ(short_one.ChordAtTick(600), short_one.ChordAt(1));
  EXPECT_EQ(short_one.ChordAtTick(-5), short_one.ChordAt(0));
  EXPECT_EQ(short_one.AssignPositions(), 512);
  // Lengths from a stored line that sum past the tick range are held at
  // its end, never wrapped.
  ChordProgression huge = WithLengths({1500000000, 1500000000, 480});
  EXPECT_EQ(huge.AssignPositions(), INT32_MAX);
  EXPECT_EQ(huge.ChordAt(1)->position, 1500000000);
  EXPECT_EQ(huge.ChordAt(2)->position, INT32_MAX);
  huge.FitToLength(1000);
  EXPECT_EQ(huge.AssignPositions(), 1000);
  EXPECT_EQ(short_one.ChordAt(1)->position, 256);
  short_one.ShiftPositions(100);
  EXPECT_EQ(short_one.ChordAt(1)->position, 356);
  short_one.ClearTimes();
  EXPECT_EQ(Lengths(short_one), (std::vector<int32_t>{0, 0}));

  ChordProgression target = WithLengths({512, 1024});
  ChordProgression source = WithLengths({1, 2, 3, 4});
  // With true the target keeps its own lengths and takes only the chords; the chords it did not
  // have before get its last length, 1024.
  target.CopyFrom(&source, true);
  EXPECT_EQ(Lengths(target), (std::vector<int32_t>{512, 1024, 1024, 1024}));
  ChordProgression copy(source);
  EXPECT_EQ(Lengths(copy), (std::vector<int32_t>{1, 2, 3, 4}));

  std::string long_name(300, 'n');
  target.SetName(long_name.c_str());
  EXPECT_EQ(strlen(target.Name()), 250u);
  // A null name is ignored, so the cut name of 250 characters stays.
  target.SetName(nullptr);
  EXPECT_EQ(strlen(target.Name()), 250u);
}

TEST(ChordProgression, MarkRandomEntries) {
  for (int32_t k : {0, 3, 5, 8, 10}) {
    RandomState state{12345, 67890};
    // Left unset on purpose of the check: the sum equals k only if the unmarked entries are
    // written as 0 too.
    uint8_t entries[10];
    MarkRandomEntries(entries, 10, k, 1, 0, &state);
    EXPECT_EQ(std::accumulate(entries, entries + 10, 0), k) << k;
  }
  // The same seed marks the same entries.
  RandomState a{7, 9}, b{7, 9};
  uint8_t first[16], second[16];
  MarkRandomEntries(first, 16, 5, 1, 0, &a);
  MarkRandomEntries(second, 16, 5, 1, 0, &b);
  EXPECT_EQ(memcmp(first, second, sizeof first), 0);
}

TEST(ChordProgression, TextsAndBorrowing) {
  LibraryFixture library;
  ChordProgression p;
  Chord c, f, g;
  c.ParseName("C");
  f.ParseName("F");
  g.ParseName("G7/B");
  p.InsertChord(&c, -1);
  p.InsertChord(&g, -1);
  // Index 1 inserts before G7/B, while -1 appends.
  p.InsertChord(&f, 1);
  EXPECT_EQ(p.ChordNamesText(0, nullptr), "C - F - G7/B");
  Scale c_major = MakeScale("Major", 0);
  EXPECT_EQ(p.ChordNamesText(1, &c_major), "I - IV - V7/VII");
  EXPECT_NE(p.DumpText().Length(), 0);
  p.RemoveChordAt(1);
  EXPECT_EQ(p.CountChords(), 2);

  // Nothing to borrow without suggestions or without a matching degree.
  EXPECT_EQ(p.BorrowChords(2, 0xFFFFFFFF, &c_major), 0);
  // The function is a global setting, so it is set back to null below before other tests run.
  SetModalInterchangeFunction(SuggestFlatSeven);
  // Each mask bit stands for a scale step: bit 3 is F, which was removed above, and bit 0 is C.
  EXPECT_EQ(p.BorrowChords(2, 1u << 3, &c_major), 0);  // no chord on F
  EXPECT_EQ(p.BorrowChords(1, 1u << 0, &c_major), 1);  // the chord on C
  SetModalInterchangeFunction(nullptr);
  EXPECT_TRUE(p.ChordAt(0)->relative);
  EXPECT_EQ(p.ChordAt(0)->base, 6);
  EXPECT_EQ(p.ChordAt(0)->base_accidental, -1);
  EXPECT_STREQ(p.ChordAt(0)->name, "Major 7th");

  ChordProgression other(p);
  EXPECT_TRUE(other.Equals(p));
  // Lengths count in the comparison, so this one change makes the progressions differ.
  other.ChordAt(1)->length = 9;
  EXPECT_TRUE(other.NotEquals(p));
}
