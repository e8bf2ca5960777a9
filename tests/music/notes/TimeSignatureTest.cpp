/*
 * Checks the lengths, texts and four-byte stream form of TimeSignature, and the functions that
 * snap a tick position to a grid. The tests are mostly tables: each row holds an input and the
 * results expected for it, and CheckSnaps runs its rows through the nearest, down and up
 * functions. A quarter is 256 ticks and a whole note 1024. The triplet steps 170, 85 and 42 are
 * rounded, so their grid points are not plain multiples of the step but come back into line with
 * the straight grid.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NoteListTesting.h"
#include "framework/storage/PBuffer.h"
#include "music/notes/TimeSignature.h"

namespace {

using notes_testing::Hex;
using notes_testing::Sig;

// A beat is 1024 divided by the unit and a bar is that times the beats: 7/16 gives 64 and 448.
// Sixteen beats are still valid, seventeen are not. One bad part spoils both results, so 0/8 has a
// beat of 256, not 128.
TEST(TimeSignature, BarAndBeatLengths) {
  struct Case {
    int beats, unit, beat, bar;
  };
  const Case cases[] = {
      {4, 4, 256, 1024},
      {3, 4, 256, 768},
      {6, 8, 128, 768},
      {7, 16, 64, 448},
      {3, 8, 128, 384},
      {12, 16, 64, 768},
      {2, 2, 512, 1024},
      {1, 1, 1024, 1024},
      {16, 4, 256, 4096},
      // Invalid beat counts or units count as one bar of 256 ticks.
      {17, 4, 256, 256},
      {0, 4, 256, 256},
      {4, 3, 256, 256},
      {0, 8, 256, 256},
      {-3, 4, 256, 256},
      {4, 0, 256, 256},
  };
  for (const Case& c : cases) {
    const TimeSignature s = Sig(c.beats, c.unit);
    EXPECT_EQ(s.BeatLength(), c.beat) << c.beats << "/" << c.unit;
    EXPECT_EQ(s.BarLength(), c.bar) << c.beats << "/" << c.unit;
  }
}

// One invalid part turns both into dashes: in 4/5 the 4 is fine, yet BeatsText gives a dash too.
TEST(TimeSignature, Texts) {
  struct Case {
    int beats, unit;
    const char *text, *beats_text, *unit_text;
  };
  const Case cases[] = {
      {6, 8, "6/8", "6", "8"}, {4, 4, "4/4", "4", "4"}, {4, 5, "-/-", "-", "-"},
      {7, 5, "-/-", "-", "-"}, {0, 4, "-/-", "-", "-"}, {16, 16, "16/16", "16", "16"},
  };
  for (const Case& c : cases) {
    const TimeSignature s = Sig(c.beats, c.unit);
    EXPECT_STREQ(s.ToText().Text(), c.text);
    EXPECT_STREQ(s.BeatsText().Text(), c.beats_text);
    EXPECT_STREQ(s.UnitText().Text(), c.unit_text);
  }
  EXPECT_TRUE(Sig(3, 4).Equals(Sig(3, 4)));
  EXPECT_TRUE(Sig(3, 4).Differs(Sig(3, 8)));
  EXPECT_TRUE(Sig(9, 9).Equals(Sig(9, 9)));  // no validity test
}

// The bytes are beats, unit, a 0 and a final 1. Reading insists on the final 1 but checks neither
// the third byte nor whether the signature is valid. On an error the old value stays, which is why
// each case starts from 5/8.
TEST(TimeSignature, StreamForm) {
  PBuffer out;
  Sig(3, 4).Write(out);
  EXPECT_EQ(Hex(out.Data(), out.Position()), "03 04 00 01");

  PBuffer four;
  Sig(4, 4).Write(four);
  EXPECT_EQ(Hex(four.Data(), four.Position()), "04 04 00 01");

  struct Case {
    std::vector<uint8_t> bytes;
    status_t status;
    int beats, unit;  // after the read, starting from 5/8
  };
  const Case cases[] = {
      {{0x04, 0x04, 0x00, 0x02}, kError, 5, 8},
      {{0x07, 0x0c, 0xff, 0x01}, kOk, 7, 12},  // bits 16-23 ignored, unit not checked
      {{0x04, 0x04, 0x00, 0x00}, kError, 5, 8},
      {{0x02}, kError, 5, 8},  // past the end reads 0
  };
  for (const Case& c : cases) {
    PBuffer in(c.bytes.data(), int32_t(c.bytes.size()));
    TimeSignature s = Sig(5, 8);
    EXPECT_EQ(s.Read(in), c.status);
    EXPECT_EQ(s.beats, c.beats);
    EXPECT_EQ(s.beat_unit, c.unit);
  }

  // Bytes of 128 or more are sign-extended into the top byte and so refused.
  for (const TimeSignature& wide : {Sig(-128, 4), Sig(4, 200)}) {
    PBuffer b;
    wide.Write(b);
    b.SetPosition(0);
    TimeSignature s = Sig(2, 2);
    EXPECT_EQ(s.Read(b), kError);
    EXPECT_TRUE(s.Equals(Sig(2, 2)));
  }
  // 0..127 round-trip.
  PBuffer b;
  // 127/127 is no valid signature, but the stream form carries it unchanged.
  Sig(127, 127).Write(b);
  b.SetPosition(0);
  TimeSignature s;
  ASSERT_EQ(s.Read(b), kOk);
  EXPECT_TRUE(s.Equals(Sig(127, 127)));
}

// One row: the position and step to pass in, then the expected result of each of the three snap
// functions.
struct Snap {
  int32_t position, step, nearest, down, up;
};

void CheckSnaps(const std::vector<Snap>& cases) {
  for (const Snap& c : cases) {
    EXPECT_EQ(SnapTickNearest(c.position, c.step), c.nearest) << c.position << " step " << c.step;
    EXPECT_EQ(SnapTickDown(c.position, c.step), c.down) << c.position << " step " << c.step;
    EXPECT_EQ(SnapTickUp(c.position, c.step), c.up) << c.position << " step " << c.step;
  }
}

// A position halfway between two points goes up: 128 gives 256, 127 gives 0. Down and up keep
// their direction below zero, so -1 with step 64 goes down to -64, not to 0. Near the top, the
// next point after INT32_MAX - 255 would be 2^31, which doesn't fit, so the result stops at
// INT32_MAX.
TEST(SnapTick, PowersOfTwo) {
  CheckSnaps({
      {0, 256, 0, 0, 0},
      {127, 256, 0, 0, 256},
      {128, 256, 256, 0, 256},
      {256, 256, 256, 256, 256},
      {-100, 256, 0, -256, 0},
      {-129, 256, -256, -256, 0},
      {-1, 64, 0, -64, 0},
      {1, 64, 0, 0, 64},
      {0, 64, 0, 0, 0},
      {-256, 256, -256, -256, -256},
      {1000, 1, 1000, 1000, 1000},
      {-7, 1, -7, -7, -7},
      // Grid points past the ends of the time line stop at the ends.
      {INT32_MAX, 256, INT32_MAX, INT32_MAX - 255, INT32_MAX},
      {INT32_MAX - 127, 256, INT32_MAX, INT32_MAX - 255, INT32_MAX},
      {INT32_MAX - 128, 256, INT32_MAX - 255, INT32_MAX - 255, INT32_MAX},
      {INT32_MIN, 256, INT32_MIN, INT32_MIN, INT32_MIN},
      {INT32_MIN + 1, 256, INT32_MIN, INT32_MIN, INT32_MIN + 256},
  });
}

// The points are 0, 170, 340 and 512, then the same again from 512, so the third step is 172 long.
// Nearest switches at 85, 256 and 427. That makes ties uneven: 85 goes up, while 255 and 426, also
// halfway, go down. Plain multiples of 170 would reach 510 and drift off the beat.
TEST(SnapTick, QuarterTriplets) {
  CheckSnaps({
      {0, 170, 0, 0, 0},
      {84, 170, 0, 0, 170},
      {85, 170, 170, 0, 170},
      {169, 170, 170, 0, 170},
      {170, 170, 170, 170, 170},
      {171, 170, 170, 170, 340},
      {255, 170, 170, 170, 340},
      {256, 170, 340, 170, 340},
      {339, 170, 340, 170, 340},
      {340, 170, 340, 340, 340},
      {426, 170, 340, 340, 512},
      {427, 170, 512, 340, 512},
      {512, 170, 512, 512, 512},
      {513, 170, 512, 512, 682},
      {1023, 170, 1024, 852, 1024},
      // The grid continues below zero: -512, -342, -172, 0.
      {-100, 170, -172, -172, 0},
      {-172, 170, -172, -172, -172},
      {-173, 170, -172, -342, -172},
      {-512, 170, -512, -512, -512},
      {INT32_MAX, 170, INT32_MAX, INT32_MAX - 171, INT32_MAX},  // 512 past the end stops there
  });
}

// Three steps fill one quarter: 0, 85, 170, 256. Nearest switches at 42, 128 and 214. Below zero
// the same offsets count up from -256, which gives -171 and -86 rather than -170 and -85.
TEST(SnapTick, EighthTriplets) {
  CheckSnaps({
      {0, 85, 0, 0, 0},
      {41, 85, 0, 0, 85},
      {42, 85, 85, 0, 85},
      {85, 85, 85, 85, 85},
      {127, 85, 85, 85, 170},
      {128, 85, 170, 85, 170},
      {170, 85, 170, 170, 170},
      {213, 85, 170, 170, 256},
      {214, 85, 256, 170, 256},
      {255, 85, 256, 170, 256},
      {256, 85, 256, 256, 256},
      {300, 85, 341, 256, 341},
      {-1, 85, 0, -86, 0},
      {-86, 85, -86, -86, -86},
      {-100, 85, -86, -171, -86},
  });
}

TEST(SnapTick, SixteenthTripletsStayOnTheirGrid) {
  // Grid points 0, 43, 85, 128, 171, 213, 256: Down never rises above the
  // position and Up never skips a grid point it stands on.
  CheckSnaps({
      {0, 42, 0, 0, 0},         {20, 42, 0, 0, 43},
      {21, 42, 43, 0, 43},      {42, 42, 43, 0, 43},
      {43, 42, 43, 43, 43},     {44, 42, 43, 43, 85},
      {84, 42, 85, 43, 85},     {85, 42, 85, 85, 85},
      {127, 42, 128, 85, 128},  {128, 42, 128, 128, 128},
      {170, 42, 171, 128, 171}, {171, 42, 171, 171, 171},
      {212, 42, 213, 171, 213}, {213, 42, 213, 213, 213},
      {234, 42, 213, 213, 256}, {235, 42, 256, 213, 256},
      {255, 42, 256, 213, 256}, {256, 42, 256, 256, 256},
      {299, 42, 299, 299, 299},  // 256 + 43
      {-1, 42, 0, -43, 0},      {-43, 42, -43, -43, -43},
      {-44, 42, -43, -85, -43}, {-256, 42, -256, -256, -256},
  });
  // The sweep crosses many repeats of the grid on both sides of zero. Snapping a result again must
  // not move it, which holds only if down and up agree with themselves on what a grid point is.
  for (int32_t p = -600; p <= 600; p++) {
    EXPECT_LE(SnapTickDown(p, 42), p);
    EXPECT_GE(SnapTickUp(p, 42), p);
    EXPECT_EQ(SnapTickDown(SnapTickDown(p, 42), 42), SnapTickDown(p, 42));
    EXPECT_EQ(SnapTickUp(SnapTickUp(p, 42), 42), SnapTickUp(p, 42));
  }
}

}  // namespace
