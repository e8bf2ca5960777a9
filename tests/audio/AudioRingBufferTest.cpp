/*
 * Checks a ring buffer that carries sample frames from one writer to one reader, covering its
 * bookkeeping, its growth, its sample conversions and its use from two threads. Capacity and the
 * read and write positions are in bytes, while reads, writes and the free and available counts are
 * in frames; the constructor takes initial frames, maximum frames and bytes per frame. Most cases
 * write numbered frames and read them back, so a lost, repeated or reordered frame shows up as a
 * wrong number. Equal read and write positions can mean empty or full, so many checks look at the
 * full flag as well.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "audio/engine/AudioRingBuffer.h"

namespace {

// Stereo float frames whose left sample is the frame's number.
std::vector<float> Frames(int first, int count) {
  std::vector<float> v;
  for (int i = 0; i < count; i++) {
    // A float holds whole numbers exactly up to 2^24, far above the 200000 frames used below, so
    // the tests can compare frame numbers with ==.
    v.push_back(float(first + i));
    v.push_back(-float(first + i));
  }
  return v;
}

// Consumes up to count frames and returns the left samples of those delivered. A short or empty
// ring still has to give kOk, with got as the real count; the -1 start yields an empty list if
// Read leaves got unset.
std::vector<int> ReadLefts(AudioRingBuffer& ring, int count) {
  std::vector<float> out(size_t(2 * count), -99);
  int32_t got = -1;
  EXPECT_EQ(ring.Read(out.data(), count, &got), kOk);
  std::vector<int> lefts;
  for (int i = 0; i < got; i++) lefts.push_back(int(out[size_t(2 * i)]));
  return lefts;
}

TEST(AudioRingBuffer, GrowsToTheMaximumAndRefusesBeyondIt) {
  AudioRingBuffer ring(4, 8, 8);
  EXPECT_EQ(ring.Capacity(), 32);
  // Six frames need 48 bytes and the ring holds 32, so this write forces the growth. Nothing has
  // been read yet, which leaves the read position at 0 and the write position at 48.
  EXPECT_EQ(ring.Write(Frames(0, 6).data(), 6), kOk);
  // Doubled rather than grown by the shortfall, within the maximum.
  EXPECT_EQ(ring.Capacity(), 64);
  EXPECT_FALSE(ring.IsFull());
  EXPECT_EQ(ring.ReadPosition(), 0);
  EXPECT_EQ(ring.WritePosition(), 48);
  EXPECT_EQ(ring.FramesAvailable(), 6);
  EXPECT_EQ(ring.FramesFree(), 2);

  // 6 + 3 frames need 72 bytes, beyond 8 x 8: nothing is stored.
  EXPECT_EQ(ring.Write(Frames(6, 3).data(), 3), kError);
  EXPECT_EQ(ring.FramesAvailable(), 6);
  EXPECT_EQ(ReadLefts(ring, 10), (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(AudioRingBuffer, WrapsIntoTheGapAndReadsInOrder) {
  AudioRingBuffer ring(4, 4, 8);
  ASSERT_EQ(ring.Write(Frames(0, 4).data(), 4), kOk);
  EXPECT_TRUE(ring.IsFull());
  // Four frames of 8 bytes fill the 32 bytes, so the write position wraps to 0 and equals the read
  // position. Only the full flag tells this state from an empty ring.
  EXPECT_EQ(ring.WritePosition(), 0);
  EXPECT_EQ(ReadLefts(ring, 2), (std::vector<int>{0, 1}));
  // The reader has freed bytes 0 to 15, and the two new frames fit there in one piece. The write
  // position stops at 16, on the read position, so the ring is full again. Frames 2 and 3 lie
  // before the end of the buffer and 4 and 5 at its start, hence only 2 contiguous frames.
  ASSERT_EQ(ring.Write(Frames(4, 2).data(), 2), kOk);
  EXPECT_TRUE(ring.IsFull());
  EXPECT_EQ(ring.WritePosition(), 16);
  EXPECT_EQ(ring.ContiguousReadable(), 2);
  EXPECT_EQ(ring.ContiguousWritable(), 0);
  EXPECT_EQ(ReadLefts(ring, 4), (std::vector<int>{2, 3, 4, 5}));
  EXPECT_FALSE(ring.IsFull());
  EXPECT_EQ(ring.FramesAvailable(), 0);
}

TEST(AudioRingBuffer, CompactsRatherThanWrapping) {
  AudioRingBuffer ring(4, 4, 8);
  ASSERT_EQ(ring.Write(Frames(0, 3).data(), 3), kOk);
  EXPECT_EQ(ReadLefts(ring, 2), (std::vector<int>{0, 1}));
  // Frame 2 sits at byte 16 and the write position is 24, leaving room for one frame before the
  // end. Three frames do not fit there, though the ring has three free in total.
  ASSERT_EQ(ring.Write(Frames(3, 3).data(), 3), kOk);
  // The one stored frame moved to the start; the new ones follow it.
  EXPECT_EQ(ring.ReadPosition(), 0);
  EXPECT_TRUE(ring.IsFull());
  EXPECT_EQ(ring.ContiguousReadable(), 4);
  EXPECT_EQ(ReadLefts(ring, 4), (std::vector<int>{2, 3, 4, 5}));
}

TEST(AudioRingBuffer, ShortReadsEmptyTheRing) {
  AudioRingBuffer ring(64, 64, 8);
  ASSERT_EQ(ring.Write(Frames(0, 30).data(), 30), kOk);
  EXPECT_EQ(ReadLefts(ring, 100).size(), 30u);
  EXPECT_EQ(ring.FramesAvailable(), 0);
  EXPECT_FALSE(ring.IsFull());
  EXPECT_EQ(ReadLefts(ring, 5).size(), 0u);

  ASSERT_EQ(ring.Write(Frames(0, 64).data(), 64), kOk);
  ASSERT_TRUE(ring.IsFull());
  ring.Reset();
  EXPECT_EQ(ring.FramesAvailable(), 0);
  // Reset drops the frames but keeps the storage: 64 frames of 8 bytes.
  EXPECT_EQ(ring.Capacity(), 512);
}

TEST(AudioRingBuffer, ConvertsWhileReading) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float value;
    float stereo;   // ReadStereo: clamped
    int16_t pcm16;  // ReadInterleaved: clamped, x 32767, truncated
  };
  // The 16-bit column shows truncation toward zero: 0.5 x 32767 = 16383.5 gives 16383, and
  // -0.00002 x 32767 = -0.66 gives 0. NaN has to come out as silence in both formats.
  const Case cases[] = {
      {0.5f, 0.5f, 16383},         {-1.0f, -1.0f, -32767}, {1.5f, 1.0f, 32767},
      {-2.0f, -1.0f, -32767},      {0.0f, 0.0f, 0},        {-0.00002f, -0.00002f, 0},
      {0.99999f, 0.99999f, 32766}, {nan, 0.0f, 0},
  };
  for (const Case& c : cases) {
    AudioRingBuffer ring(8, 8, 8);
    float frame[2] = {c.value, c.value};
    ASSERT_EQ(ring.Write(frame, 1), kOk);
    // Each of the two reads below consumes a frame, so the same value is stored twice.
    ASSERT_EQ(ring.Write(frame, 1), kOk);
    float left = 7, right = 7;
    int32_t got = 0;
    ring.ReadStereo(&left, &right, 1, &got);
    EXPECT_EQ(got, 1);
    EXPECT_EQ(left, c.stereo) << c.value;
    EXPECT_EQ(right, c.stereo) << c.value;
    int16_t pcm[2] = {1, 1};
    ring.ReadInterleaved(pcm, 1, &got);
    EXPECT_EQ(got, 1);
    EXPECT_EQ(pcm[0], c.pcm16) << c.value;
    EXPECT_EQ(pcm[1], c.pcm16) << c.value;
  }
}

TEST(AudioRingBuffer, SixteenBitWritersTakeTheirChannel) {
  // Four bytes per frame means one float per frame, so the three writers each append two frames to
  // the same mono stream.
  AudioRingBuffer ring(8, 8, 4);
  const int16_t mono[] = {-32768, 16384};
  ASSERT_EQ(ring.WriteMonoS16(mono, 2), kOk);
  const int16_t stereo[] = {100, -16384, 200, 8192};
  ASSERT_EQ(ring.WriteLeftS16(stereo, 2), kOk);
  ASSERT_EQ(ring.WriteRightS16(stereo, 2), kOk);
  float values[6];
  int32_t got = 0;
  ring.Read(values, 6, &got);
  ASSERT_EQ(got, 6);
  // Samples are divided by 32768, a power of two, so the expected values are exact. The left
  // writer picks 100 and 200 from the interleaved pairs, the right writer -16384 and 8192.
  const float expected[] = {-1.0f, 0.5f, 100 / 32768.0f, 200 / 32768.0f, -0.5f, 0.25f};
  for (int i = 0; i < 6; i++) EXPECT_EQ(values[i], expected[i]) << i;

  // The writer stops at the first sample that does not fit; earlier ones stay.
  AudioRingBuffer small(2, 2, 4);
  const int16_t three[] = {1, 2, 3};
  EXPECT_EQ(small.WriteMonoS16(three, 3), kError);
  EXPECT_EQ(small.FramesAvailable(), 2);
  int16_t pcm[2];
  small.ReadMonoS16(pcm, 2, &got);
  EXPECT_EQ(got, 2);
}

// Each step moves a position by the whole capacity, 4 frames, so it lands where it started. The
// direction and the side that moved decide whether the equal positions mean full or empty.
TEST(AudioRingBuffer, InPlaceAdvanceSettlesTheFullFlag) {
  AudioRingBuffer ring(4, 4, 8);
  ring.AdvanceWrite(4);  // forward onto the read position: full
  EXPECT_TRUE(ring.IsFull());
  EXPECT_EQ(ring.FramesAvailable(), 4);
  ring.AdvanceRead(4);  // forward onto the write position: empty
  EXPECT_FALSE(ring.IsFull());
  EXPECT_EQ(ring.FramesAvailable(), 0);
  ring.AdvanceRead(-4);  // backward onto it: full again
  EXPECT_TRUE(ring.IsFull());
  ring.AdvanceWrite(-4);  // write moved back onto read: empty
  EXPECT_FALSE(ring.IsFull());
  // With both positions equal, the argument settles the flag: 2 leaves the ring full and 1 leaves
  // it empty.
  EXPECT_EQ(ring.Normalize(2), 0);
  EXPECT_TRUE(ring.IsFull());
  ring.Normalize(1);
  EXPECT_FALSE(ring.IsFull());
  EXPECT_EQ(ring.WritePointer(), ring.ReadPointer());
}

TEST(AudioRingBuffer, ResizeKeepsStoredFramesInOrder) {
  AudioRingBuffer ring(4, 16, 8);
  ASSERT_EQ(ring.Write(Frames(0, 4).data(), 4), kOk);
  ReadLefts(ring, 3);
  ASSERT_EQ(ring.Write(Frames(4, 2).data(), 2), kOk);  // wrapped: 3 | 4 5
  ASSERT_EQ(ring.Resize(ring.Capacity()), kOk);        // same size: made contiguous
  EXPECT_EQ(ring.ReadPosition(), 0);
  EXPECT_EQ(ring.ContiguousReadable(), 3);
  ASSERT_EQ(ring.GrowFrames(4), kOk);
  EXPECT_EQ(ring.Capacity(), 64);
  // Only the growth from 32 to 64 bytes is counted; the same-size Resize above, which just
  // rearranged the frames, is not.
  EXPECT_EQ(ring.Resizes(), 1);
  EXPECT_EQ(ReadLefts(ring, 8), (std::vector<int>{3, 4, 5}));
}

TEST(AudioRingBuffer, OneWriterOneReaderKeepEveryFrame) {
  // The render thread and a device callback, as in the engine.
  AudioRingBuffer ring(256, 1024, 8);
  const int kTotal = 200000;
  std::thread writer([&] {
    int next = 0;
    while (next < kTotal) {
      int n = std::min(97, kTotal - next);
      // A refused write stores nothing, so the same block is tried again from next once the reader
      // has made room.
      if (ring.Write(Frames(next, n).data(), n) == kOk)
        next += n;
      else
        std::this_thread::yield();
    }
  });
  int expected = 0;
  bool in_order = true;
  std::vector<float> out(2 * 64);
  while (expected < kTotal) {
    int32_t got = 0;
    ring.Read(out.data(), 64, &got);
    // The &= has no short circuit, so expected advances for each frame even after a mismatch and
    // the loop still reaches kTotal.
    for (int i = 0; i < got; i++) in_order &= out[size_t(2 * i)] == float(expected++);
    if (got == 0) std::this_thread::yield();
  }
  writer.join();
  EXPECT_TRUE(in_order);
  EXPECT_LE(ring.Capacity(), 1024 * 8);
}

TEST(AudioRingBuffer, GrowsGeometrically) {
  struct Case {
    int32_t initial, maximum, write, total;
  };
  const Case cases[] = {
      {1, 1 << 20, 1, 100000},     // a frame at a time from one frame
      {256, 1 << 20, 97, 200000},  // render blocks ahead of a stalled reader
      {0, 4096, 3, 4096},          // from nothing up to exactly the maximum
  };
  // Nothing is read until the writing is done, so the ring must grow to hold the whole total.
  // Starting from 1 frame, 17 doublings give 131072, enough for 100000; growing by each shortfall
  // would take about as many resizes as writes.
  for (const Case& c : cases) {
    AudioRingBuffer ring(c.initial, c.maximum, 8);
    int32_t written = 0;
    while (written < c.total) {
      const int32_t n = std::min(c.write, c.total - written);
      ASSERT_EQ(ring.Write(Frames(written, n).data(), n), kOk) << written;
      written += n;
    }
    EXPECT_EQ(ring.FramesAvailable(), c.total);
    // Doubling from the start needs about log2(total / initial) blocks.
    EXPECT_LE(ring.Resizes(), 20) << c.initial << " " << c.write;
    EXPECT_LE(ring.Capacity(), int64_t(c.maximum) * 8);
    const std::vector<int> lefts = ReadLefts(ring, c.total);
    ASSERT_EQ(lefts.size(), size_t(c.total));
    EXPECT_EQ(lefts.front(), 0);
    EXPECT_EQ(lefts.back(), c.total - 1);
  }
}

TEST(AudioRingBuffer, GrowingWhileTheReaderReadsKeepsEveryFrame) {
  // The ring starts at one frame and grows under a reader that takes what
  // is there, as the device callback does.
  AudioRingBuffer ring(1, 1 << 17, 8);
  const int kTotal = 100000;
  std::thread writer([&] {
    int next = 0;
    while (next < kTotal) {
      const int n = std::min(301, kTotal - next);
      ASSERT_EQ(ring.Write(Frames(next, n).data(), n), kOk);
      next += n;
    }
  });
  int expected = 0;
  bool in_order = true;
  std::vector<float> out(2 * 50);
  while (expected < kTotal) {
    int32_t got = 0;
    ring.Read(out.data(), 50, &got);
    for (int i = 0; i < got; i++) in_order &= out[size_t(2 * i)] == float(expected++);
    if (got == 0) std::this_thread::yield();
  }
  writer.join();
  EXPECT_TRUE(in_order);
}

// The order matters when the bounds cross: with low 2 and high 1, the value 5 passes the raise
// unchanged and is then lowered to 1. Lowering first would end at 2.
TEST(Clamp, RaisesThenLowers) {
  EXPECT_EQ(ClampFloat(1.5f, -1, 1), 1.0f);
  EXPECT_EQ(ClampFloat(-3, -1, 1), -1.0f);
  EXPECT_EQ(ClampDouble(0.25, 0, 1), 0.25);
  EXPECT_EQ(ClampDouble(5, 2, 1), 1.0);  // low above high: high wins, as written
}

}  // namespace
