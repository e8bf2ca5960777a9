/*
 * Checks how a meter bends straight ticks onto a grid of beat positions and back, and how it is
 * stored as a record. Most tests start from one 2/4 bar with a late second beat, whose numbers can
 * be worked out by hand: a beat is 256 ticks and the bar 512. The record tests write into a
 * buffer, set its position back and read again, so they also check how many bytes a read consumes.
 * Bad beat counts and damaged records are covered as well.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NoteListTesting.h"
#include "framework/storage/PBuffer.h"
#include "framework/support/FourCC.h"
#include "music/notes/Meter.h"

namespace {

using notes_testing::Hex;
using notes_testing::Sig;

// 2/4 with beat 1 delayed by 64 ticks.
Meter LateSecondBeat() {
  Meter m;
  m.SetSignature(Sig(2, 4));
  m.beat_positions[1] = 320;
  return m;
}

// 7 shares no factor with the beat lengths, which are powers of two, so the steps land at varied
// places inside the beats. 5000 ticks also pass the end of the longest bar here, 16/4 with 4096.
TEST(Meter, EvenSpacingMapsEveryTickToItself) {
  for (const TimeSignature& s :
       {Sig(4, 4), Sig(3, 4), Sig(6, 8), Sig(7, 16), Sig(16, 4), Sig(1, 1)}) {
    Meter m;
    m.SetSignature(s);
    for (int32_t t = 0; t < 5000; t += 7) {
      EXPECT_EQ(m.WarpTick(t), t) << s.ToText().Text() << " " << t;
      EXPECT_EQ(m.UnwarpTick(t), t) << s.ToText().Text() << " " << t;
    }
  }
}

// Within a beat the mapping is linear. The first beat stretches from 256 to 320 ticks, so 128
// becomes 160; the second shrinks to 192, so 384 becomes 320 + 128 x 192 / 256 = 416. Later bars
// repeat this from their own start: 640 is 512 + 128 and becomes 512 + 160 = 672.
TEST(Meter, UnevenBeatWarpsAndUnwarps) {
  const Meter m = LateSecondBeat();
  struct Case {
    int32_t straight, metered;
  };
  const Case cases[] = {{0, 0},     {128, 160}, {256, 320}, {384, 416},
                        {512, 512}, {640, 672}, {768, 832}};
  for (const Case& c : cases) {
    EXPECT_EQ(m.WarpTick(c.straight), c.metered) << c.straight;
    EXPECT_EQ(m.UnwarpTick(c.metered), c.straight) << c.metered;
  }
  // The offset is the distance from the even position: 320 - 256 = 64.
  EXPECT_EQ(m.BeatOffset(1), 64);
  EXPECT_EQ(m.BeatOffset(0), 0);
  EXPECT_EQ(m.BeatOffset(2), 0);
}

TEST(Meter, UnwarpBeyondTheLastBeatIsZero) {
  Meter m;
  m.SetSignature(Sig(2, 4));
  m.beat_positions[2] = 400;  // the bar's grid ends before the bar does
  // 450 lies inside the 512-tick bar but after the last grid position, 400, so no beat contains
  // it. 200 falls in the first beat, which is still even.
  EXPECT_EQ(m.UnwarpTick(450), 0);
  EXPECT_EQ(m.UnwarpTick(200), 200);
}

TEST(Meter, SignatureChangesResetTheGrid) {
  Meter m = LateSecondBeat();
  m.SetSignature(Sig(2, 4));  // the same: the custom grid stays
  EXPECT_EQ(m.beat_positions[1], 320);
  m.SetSignature(Sig(3, 4));
  EXPECT_EQ(m.beat_positions[1], 256);
  EXPECT_EQ(m.beat_positions[3], 768);

  m.beat_positions[15] = 5;
  m.beat_positions[0] = 7;
  // Counts outside the table still reset it: 20 reaches entry 15, and -3 still puts entry 0 back
  // to 0.
  m.ResetBeatPosition(20);
  EXPECT_EQ(m.beat_positions[15], 15 * 256);
  m.ResetBeatPosition(-3);
  EXPECT_EQ(m.beat_positions[0], 0);
}

TEST(Meter, BeatCountsOutsideTheTableMapUnchanged) {
  // 0 beats would divide by zero and more than 16 would leave the table.
  for (int beats : {0, 17, 100, -5}) {
    Meter m;
    // Set on the field directly, so the grid is not rebuilt through SetSignature.
    m.signature = Sig(beats, 4);
    for (int32_t t : {0, 1, 255, 256, 1000, 99999}) {
      EXPECT_EQ(m.WarpTick(t), t) << beats;
      EXPECT_EQ(m.UnwarpTick(t), t) << beats;
    }
  }
  // Negative ticks lie before any bar.
  const Meter m = LateSecondBeat();
  EXPECT_EQ(m.WarpTick(-128), -128);
  EXPECT_EQ(m.UnwarpTick(-128), -128);
}

TEST(Meter, RecordBytes) {
  const Meter m = LateSecondBeat();
  PBuffer out;
  m.WriteRecord(out);
  // Low bytes come first: the tag, version 1 in two bytes, four bytes of signature, then the
  // positions 0, 320 (40 01) and 512 (00 02). Two beats store three positions, because the end of
  // the bar is stored too.
  EXPECT_EQ(Hex(out.Data(), out.Position()),
            "67 6e 6d 54 01 00 02 04 00 01 00 00 00 00 40 01 00 00 00 02 00 00");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.Data()), 4), "gnmT");

  struct Case {
    int beats;
    int32_t size;  // 4 + 2 + 4 + 4 x (beats + 1)
  };
  // The size follows the beat count even where the table does not: 20 beats write 21 positions, 94
  // bytes in all, and -1 writes none.
  for (const Case& c :
       {Case{16, 10 + 17 * 4}, Case{1, 10 + 2 * 4}, Case{-1, 10}, Case{20, 10 + 21 * 4}}) {
    Meter w;
    w.signature = Sig(c.beats, 4);
    PBuffer b;
    w.WriteRecord(b);
    EXPECT_EQ(b.Position(), c.size) << c.beats;
  }
}

TEST(Meter, RecordRoundTrip) {
  const Meter m = LateSecondBeat();
  PBuffer out;
  m.WriteRecord(out);
  out.WriteInt32(0x5a5a5a5a);  // what follows the record
  out.SetPosition(0);
  Meter in;
  ASSERT_EQ(in.ReadRecord(out), kOk);
  EXPECT_TRUE(in.signature.Equals(Sig(2, 4)));
  EXPECT_EQ(in.WarpTick(128), 160);
  // Reading the marker here proves that ReadRecord stopped exactly at the end of its record.
  EXPECT_EQ(out.ReadInt32(), 0x5a5a5a5a);
}

TEST(Meter, OversizedRecordIsConsumedWholeAndKeepsSeventeen) {
  PBuffer b;
  b.WriteUInt32(FrameworkTag("Tmng"));
  b.WriteInt16(1);
  Sig(20, 4).Write(b);
  // Each position holds 1000 plus its index, so entry 16, the last one kept, must be 1016.
  for (int32_t k = 0; k <= 20; k++) b.WriteInt32(1000 + k);
  b.WriteInt32(0x12345678);
  b.SetPosition(0);
  Meter m;
  ASSERT_EQ(m.ReadRecord(b), kOk);
  EXPECT_EQ(m.beat_positions[16], 1016);
  EXPECT_EQ(m.ReadRecord(b), kError);  // the next bytes are not a record
  // The failed read may have moved the position, so it is set to the end of the record: 10 bytes
  // of head and 21 positions, 94.
  b.SetPosition(10 + 21 * 4);
  EXPECT_EQ(b.ReadInt32(), 0x12345678);
  EXPECT_EQ(m.WarpTick(300), 300);  // 20 beats: unchanged
}

TEST(Meter, RecordRefusals) {
  const Meter original = LateSecondBeat();
  PBuffer good;
  original.WriteRecord(good);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // The damaged copies differ from the good record in one byte each: offset 0 in the tag, 4 in the
  // version, 9 in the last byte of the signature.
  std::vector<uint8_t> wrong_tag(good.Data(), good.Data() + good.Position());
  wrong_tag[0] = 'X';
  std::vector<uint8_t> wrong_version(good.Data(), good.Data() + good.Position());
  wrong_version[4] = 2;
  std::vector<uint8_t> bad_signature(good.Data(), good.Data() + good.Position());
  bad_signature[9] = 2;
  const Case cases[] = {
      {"empty", {}},
      {"tag only", std::vector<uint8_t>(good.Data(), good.Data() + 4)},
      {"wrong tag", wrong_tag},
      {"wrong version", wrong_version},
      {"bad signature", bad_signature},
  };
  for (const Case& c : cases) {
    PBuffer in(c.bytes.data(), int32_t(c.bytes.size()));
    Meter m;
    // A meter unlike the stored one shows that a refused record leaves both signature and grid as
    // they were; 128 is the beat of 3/8.
    m.SetSignature(Sig(3, 8));
    EXPECT_EQ(m.ReadRecord(in), kError) << c.name;
    EXPECT_TRUE(m.signature.Equals(Sig(3, 8))) << c.name;
    EXPECT_EQ(m.beat_positions[1], 128) << c.name;
  }
  // Cut inside the positions: the missing ones read as 0.
  PBuffer cut(good.Data(), good.Position() - 4);
  // The cut drops the last four bytes, which held position 512.
  Meter m;
  ASSERT_EQ(m.ReadRecord(cut), kOk);
  EXPECT_EQ(m.beat_positions[1], 320);
  EXPECT_EQ(m.beat_positions[2], 0);
}

}  // namespace
