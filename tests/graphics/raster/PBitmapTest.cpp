/*
 * Pins down how PBitmap turns float rectangles and points into whole rows, columns and byte
 * addresses, and who owns the memory behind them. The tests build tiny bitmaps, four bytes a pixel
 * for colour or one for masks, and compare exact bytes and edges. Frame coordinates start at the
 * rectangle's left and top, while column and row indices start at 0. The last tests follow
 * ownership through views, clones and image records.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "graphics/raster/PBitmap.h"

namespace {

void ExpectRect(const PRect& r, float l, float t, float rt, float b) {
  EXPECT_EQ(r.left, l);
  EXPECT_EQ(r.top, t);
  EXPECT_EQ(r.right, rt);
  EXPECT_EQ(r.bottom, b);
}

TEST(PBitmap, EmptyAndCreated) {
  PBitmap empty;
  EXPECT_EQ(empty.bytes_per_pixel, 0);
  EXPECT_EQ(empty.pixels, nullptr);
  ExpectRect(empty.Bounds(), 0, 0, 0, 0);

  PBitmap b;
  // The width is the truncated difference, 12.9 - 2 = 10.9 giving 10, and the frame's right edge
  // then reads 2 + 10 = 12, so the fraction is lost.
  b.Create(PRect(2, 3, 12.9f, 8), 4);
  EXPECT_EQ(b.Width(), 10);  // truncated toward zero
  EXPECT_EQ(b.Height(), 5);
  EXPECT_EQ(b.ByteSize(), 200);
  EXPECT_TRUE(b.owns_pixels);
  for (int i = 0; i < b.ByteSize(); ++i) ASSERT_EQ(b.pixels[i], 0);
  ExpectRect(b.Frame(), 2, 3, 12, 8);
}

TEST(PBitmap, ClipTable) {
  PBitmap b;
  b.Create(PRect(0, 0, 100, 100), 4);
  struct Case {
    PRect in;
    PRect out;
  };
  // Left and top round down, right and bottom round up, then the result is cut to the bitmap. An
  // empty, reversed or NaN rectangle collapses to (0, 0, -1, -1), which IsValid() rejects.
  const Case cases[] = {
      {{10.5f, 2.25f, 20.5f, 3.75f}, {10, 2, 21, 4}},  // grows outward to whole pixels
      {{-5, -5, 5, 5}, {0, 0, 5, 5}},
      {{90, 95, 200, 300}, {90, 95, 100, 100}},
      {{200, 0, 300, 10}, {0, 0, -1, -1}},  // entirely outside
      {{10, 10, 10, 20}, {0, 0, -1, -1}},   // right <= left
      {{10, 20, 30, 5}, {0, 0, -1, -1}},
      {{NAN, 0, 10, 10}, {0, 0, -1, -1}},
      {{0, 0, 10, NAN}, {0, 0, -1, -1}},
  };
  for (const auto& c : cases) {
    uint8_t* address = reinterpret_cast<uint8_t*>(&b);  // a marker that must survive empty clips
    int32_t skip = -7;
    PRect r = b.ClipRect(c.in, &address, &skip);
    ExpectRect(r, c.out.left, c.out.top, c.out.right, c.out.bottom);
    if (!r.IsValid()) {
      EXPECT_EQ(address, reinterpret_cast<uint8_t*>(&b));
      EXPECT_EQ(skip, -7);
    } else {
      // The address is that of the first clipped pixel, and skip counts pixels, not bytes, to the
      // next row's start. First case: (10 + 2 × 100) × 4 = 840 bytes in, skip 100 - 11 = 89.
      EXPECT_EQ(address, b.pixels + (int(r.left) + int(r.top) * 100) * 4);
      EXPECT_EQ(skip, 100 - int(r.right - r.left));
    }
  }
}

TEST(PBitmap, ClipHonoursBoundsAndOrigin) {
  std::vector<uint32_t> memory(20 * 20);
  PBitmap b;
  // Rows lie 20 pixels apart, as the frame says, but only columns 55 to 69 may be drawn: the clip
  // starts 5 pixels in and skips 20 - 15 = 5. The vector is declared first so that it outlives the
  // bitmaps borrowing it.
  b.CreateWithBounds(PRect(50, 50, 70, 70), PRect(55, 50, 70, 60), 4, memory.data());
  EXPECT_FALSE(b.owns_pixels);
  PRect out;
  uint8_t* address = nullptr;
  int32_t skip = 0;
  ASSERT_TRUE(b.ClipCopyRect(PRect(0, 0, 100, 100), &out, &address, &skip));
  ExpectRect(out, 55, 50, 70, 60);
  EXPECT_EQ(address, reinterpret_cast<uint8_t*>(memory.data() + 5));
  EXPECT_EQ(skip, 5);

  PBitmap at50;
  at50.CreateWithPixels(PRect(50, 50, 70, 70), 4, memory.data());
  EXPECT_EQ(at50.PixelAddress(50, 50), reinterpret_cast<uint8_t*>(memory.data()));
  EXPECT_EQ(at50.PixelAddress(49.9f, 50), nullptr);
  // Right and bottom edges are exclusive, so a rectangle ending at 50 shares no pixel with a frame
  // starting there.
  ExpectRect(at50.ClipRect(PRect(0, 0, 50, 50)), 0, 0, -1, -1);
}

TEST(PBitmap, PixelAddressEdges) {
  PBitmap b;
  b.Create(PRect(0, 0, 10, 4), 4);
  EXPECT_EQ(b.PixelAddress(10, 0), nullptr);
  EXPECT_EQ(b.PixelAddress(9.5f, 0), b.pixels + 9 * 4);
  EXPECT_EQ(b.PixelAddress(NAN, 0), nullptr);
  // -0.5 would truncate to column 0, so the range test has to come before the conversion to int.
  EXPECT_EQ(b.PixelAddress(-0.5f, 0), nullptr);
  EXPECT_EQ(b.PixelAddressAt(3.7f, 2.2f), b.pixels + (3 + 2 * 10) * 4);
}

TEST(PBitmap, PixelAccessColour) {
  PBitmap b;
  b.Create(PRect(10, 20, 14, 23), 4);
  b.SetPixel(3, 2, 0x11223344);
  EXPECT_EQ(b.PixelAt(3, 2), 0x11223344u);
  // Points are in frame coordinates: 13.9 - 10 and 22.5 - 20 truncate to column 3, row 2.
  EXPECT_EQ(b.PixelAtPoint(PPoint(13.9f, 22.5f)), 0x11223344u);
  EXPECT_EQ(b.PixelAtPoint(PPoint(14, 22)), 0u);
  EXPECT_EQ(b.PixelAt(-1, 0), 0u);
  EXPECT_EQ(b.PixelAt(4, 0), 0u);
  b.SetPixel(-1, 0, 0xFFFFFFFF);
  b.SetPixel(0, 3, 0xFFFFFFFF);
  // Pixel (3, 2) is number 3 + 2 × 4 = 11, bytes 44 to 47; the rest must still be zero.
  for (int i = 0; i < b.ByteSize(); ++i) {
    if (i < (3 + 2 * 4) * 4 || i >= (4 + 2 * 4) * 4) {
      ASSERT_EQ(b.pixels[i], 0) << i;
    }
  }
}

// Masks hold one byte a pixel: access, rotation and alpha halving must stay
// inside their buffers (ASan checks the reads and writes).
TEST(PBitmap, MasksMoveBytes) {
  PBitmap mask;
  mask.Create(PRect(0, 0, 3, 2), 1);
  ASSERT_EQ(mask.ByteSize(), 6);
  const uint8_t values[6] = {10, 20, 30, 40, 50, 200};
  std::memcpy(mask.pixels, values, 6);
  EXPECT_EQ(mask.PixelAt(2, 1), 200u);
  EXPECT_EQ(mask.PixelAtPoint(PPoint(1, 1)), 50u);
  mask.SetPixel(2, 1, 0x12345678);
  EXPECT_EQ(mask.pixels[5], 0x78);

  PBitmap turned;
  turned.Create(PRect(0, 0, 2, 3), 1);
  mask.RotateInto(turned);
  // Column x, row y goes to column height-1-y, row x.
  const uint8_t expected[6] = {40, 10, 50, 20, 0x78, 30};
  EXPECT_EQ(std::memcmp(turned.pixels, expected, 6), 0);

  mask.HalveAlpha();
  EXPECT_EQ(mask.pixels[0], 5);
  EXPECT_EQ(mask.pixels[5], 0x3C);
  mask.FillBlueKeepAlpha();  // no colour bytes to fill
  EXPECT_EQ(mask.pixels[0], 5);
}

TEST(PBitmap, RotateColourAndSkipOutside) {
  PBitmap src;
  src.Create(PRect(0, 0, 3, 2), 4);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) src.SetPixel(x, y, 0xFF000000u | (y << 8) | x);
  PBitmap dst;
  dst.Create(PRect(0, 0, 2, 3), 4);
  src.RotateInto(dst);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(dst.PixelAt(1 - y, x), src.PixelAt(x, y));

  PBitmap small;  // too small: targets outside are skipped
  small.Create(PRect(0, 0, 1, 1), 4);
  src.RotateInto(small);
  // Only target (0, 0) fits, and 1 - y = 0 with x = 0 picks source (0, 1).
  EXPECT_EQ(small.PixelAt(0, 0), src.PixelAt(0, 1));
}

TEST(PBitmap, AlphaHelpersOnColour) {
  PBitmap b;
  b.Create(PRect(0, 0, 2, 1), 4);
  b.SetPixel(0, 0, 0xFF123456);
  b.SetPixel(1, 0, 0x81000000);
  // Halving rounds down, 0x81 to 0x40, and the lost low bit must not slide into red.
  b.HalveAlpha();
  EXPECT_EQ(b.PixelAt(0, 0), 0x7F123456u);
  EXPECT_EQ(b.PixelAt(1, 0), 0x40000000u);
  b.FillBlueKeepAlpha();
  EXPECT_EQ(b.PixelAt(0, 0), 0x7F1E96FFu);
  EXPECT_EQ(b.PixelAt(1, 0), 0x401E96FFu);
}

TEST(PBitmap, CloneOfViewOwnsItsCopy) {
  PBitmap original;
  original.Create(PRect(0, 0, 4, 4), 4);
  original.SetPixel(1, 1, 0xFFABCDEF);
  PBitmap view = PBitmap::PBitmapView(original);
  EXPECT_FALSE(view.owns_pixels);
  EXPECT_EQ(view.pixels, original.pixels);
  {
    // The inner block destroys the clone before the original is read again, so a clone that shared
    // its pixels would show here.
    std::unique_ptr<PBitmap> clone = view.Clone();
    EXPECT_TRUE(clone->owns_pixels);
    EXPECT_NE(clone->pixels, original.pixels);
    EXPECT_EQ(clone->PixelAt(1, 1), 0xFFABCDEFu);
    clone->SetPixel(1, 1, 0);
  }
  EXPECT_EQ(original.PixelAt(1, 1), 0xFFABCDEFu);
  EXPECT_EQ(Copy(original)->PixelAt(1, 1), 0xFFABCDEFu);
}

TEST(PBitmap, ImageRecords) {
  // The cache keeps its bitmaps for the life of the process, as it does for
  // the program's own records, so the record must live as long.
  alignas(4) static uint8_t record[18 + 3 * 2 * 4];
  record[2] = 2;
  record[12] = 3;
  record[14] = 2;
  record[16] = 32;
  record[17] = 0x08;
  const uint32_t first = 0xFF102030;
  std::memcpy(record + 18, &first, 4);

  PBitmap* cached = BitmapFromImageRecord(record);
  EXPECT_EQ(BitmapFromImageRecord(record), cached);
  EXPECT_EQ(cached->Width(), 3);
  EXPECT_EQ(cached->Height(), 2);
  EXPECT_EQ(cached->bytes_per_pixel, 4);
  EXPECT_TRUE(cached->owns_pixels);  // +18 is off the 32-bit grid: an aligned copy
  EXPECT_EQ(cached->PixelAt(0, 0), first);
  ExpectRect(cached->Bounds(), 0, 0, 3, 2);

  auto fresh = BitmapOverImageRecord(record);
  EXPECT_NE(fresh.get(), cached);
  EXPECT_EQ(fresh->PixelAt(0, 0), first);

  // Pixels that start on a 32-bit boundary are used in place.
  alignas(4) static uint8_t aligned[2 + 18 + 4];
  // Starting the record 2 bytes in puts its pixels at offset 2 + 18 = 20, a multiple of 4, so no
  // copy is needed and the static array stays the owner.
  uint8_t* in_place = aligned + 2;
  in_place[12] = 1;
  in_place[14] = 1;
  std::memcpy(in_place + 18, &first, 4);
  PBitmap attached;
  PBitmap::AttachImageRecord(in_place, attached);
  EXPECT_EQ(attached.pixels, in_place + 18);
  EXPECT_FALSE(attached.owns_pixels);
  EXPECT_EQ(attached.PixelAt(0, 0), first);
}

}  // namespace
