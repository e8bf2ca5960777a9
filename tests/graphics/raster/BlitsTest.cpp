/*
 * Draws on small bitmaps of a known colour and checks the blit functions pixel by pixel. Canvas
 * and Numbered make the bitmaps, a drawing call changes them, and ExpectRect and CountChanged
 * check the returned clip and the number of pixels touched. Two rules run through the expected
 * values: drawing stays inside a bitmap's bounds, and blending moves a channel by difference × e /
 * 256, rounded down, so opaque white over black gives 254 and not 255.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "graphics/raster/Blits.h"

namespace {

// Compares floats exactly, which works because the expected clips are whole numbers. The last two
// values are the right and bottom edges, not a width and height.
void ExpectRect(const PRect& r, float l, float t, float rt, float b) {
  EXPECT_EQ(r.left, l);
  EXPECT_EQ(r.top, t);
  EXPECT_EQ(r.right, rt);
  EXPECT_EQ(r.bottom, b);
}

// Fills w * h pixels in one run from row 0, which relies on the rows lying back to back. The
// bounds start as the whole bitmap; tests narrow them afterwards.
PBitmap Canvas(int w, int h, uint32_t fill = 0) {
  PBitmap b;
  b.Create(PRect(0, 0, float(w), float(h)), 4);
  FillPixels(b.Row32(0), w * h, fill);
  return b;
}

// Looks at the whole bitmap and not just its bounds, so stray pixels outside the clip count too. A
// pixel painted in the background colour does not.
int CountChanged(const PBitmap& b, uint32_t background) {
  int n = 0;
  for (int y = 0; y < b.height; ++y)
    for (int x = 0; x < b.width; ++x) n += b.PixelAt(x, y) != background;
  return n;
}

TEST(FillRect, GrowsOutwardAndReturnsTheClip) {
  PBitmap b = Canvas(8, 8);
  // Left and top round down and right and bottom round up: 0.5 to 2.5 covers columns 0 to 2, and
  // 0.5 to 1.2 covers rows 0 and 1.
  ExpectRect(FillRect(b, PRect(0.5f, 0.5f, 2.5f, 1.2f), kFillCopy, 0xFF112233), 0, 0, 3, 2);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      EXPECT_EQ(b.PixelAt(x, y), (x < 3 && y < 2) ? 0xFF112233u : 0u) << x << "," << y;
}

TEST(FillRect, RefusalsChangeNothing) {
  PBitmap b = Canvas(8, 8, 0x80808080);
  // Two with a coordinate that is not a number, one without width, one with its sides reversed,
  // and one wholly outside the bitmap.
  const PRect refused[] = {
      {NAN, 0, 4, 4}, {0, 0, 4, NAN}, {4, 0, 4, 4}, {5, 0, 3, 4}, {20, 20, 30, 30}};
  for (const PRect& r : refused) {
    // A refusal is reported as a rectangle whose right and bottom lie before its left and top, so
    // it can't be mistaken for a real clip.
    ExpectRect(FillRect(b, r, kFillCopy, 0xFFFFFFFF), 0, 0, -1, -1);
  }
  EXPECT_EQ(CountChanged(b, 0x80808080), 0);
}

TEST(FillRect, Modes) {
  struct Case {
    int32_t mode;
    uint32_t pixel, color, want;
  };
  // Copy takes the colour whole, while the alpha modes leave red, green and blue alone: 0xFF times
  // 0x80 is 255 × 128 / 256, or 0x7F. The unknown mode 7 changes no pixel, yet the clip is still
  // returned.
  const Case cases[] = {
      {kFillCopy, 0xFF102030, 0x00ABCDEF, 0x00ABCDEF},
      {kFillBlend, 0xFF000000, 0xFFFF0000, 0xFFFE0000},  // the 254 rule
      {kFillSetAlpha, 0xFF102030, 0x00FFFFFF, 0x00102030},
      {kFillMultiplyAlpha, 0xFF102030, 0x80000000, 0x7F102030},
      {7, 0xFF102030, 0xFFFFFFFF, 0xFF102030},
  };
  for (const auto& c : cases) {
    PBitmap b = Canvas(5, 3, c.pixel);
    // A narrow rectangle (rows apart) and the whole bitmap (one run) alike.
    ExpectRect(FillRect(b, PRect(1, 0, 3, 3), c.mode, c.color), 1, 0, 3, 3);
    EXPECT_EQ(b.PixelAt(2, 2), c.want) << "mode " << c.mode;
    EXPECT_EQ(b.PixelAt(0, 2), c.pixel);
    ExpectRect(FillRect(b, PRect(0, 0, 5, 3), c.mode, c.color), 0, 0, 5, 3);
    // This pixel lies outside the first rectangle, so it has been filled once. One inside it would
    // by now have been blended or multiplied twice.
    EXPECT_EQ(b.PixelAt(4, 1), c.want) << "mode " << c.mode;
  }
}

TEST(StrokeRect, TouchesEachBorderPixelOnce) {
  // The canvas is two pixels larger than the rectangle, so a border drawn one pixel too far right
  // or down would show.
  PBitmap b = Canvas(12, 12, 0xFF000000);
  // Blending shows a pixel touched twice: it would move further than 0x7F.
  StrokeRect(b, PRect(0, 0, 10, 10), kFillBlend, 0x80FFFFFF);
  int border = 0;
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x) {
      bool on = x < 10 && y < 10 && (x == 0 || y == 0 || x == 9 || y == 9);
      EXPECT_EQ(b.PixelAt(x, y), on ? 0xFF7F7F7Fu : 0xFF000000u) << x << "," << y;
      border += on;
    }
  // Four sides of 10 pixels, less the 4 corners that two sides share.
  EXPECT_EQ(border, 36);
}

TEST(FillRectStippled, Density0Diagonals) {
  PBitmap b = Canvas(16, 16);
  // At density 0 a pixel is set where x + y is a multiple of 8, which is one in eight, or 32 of
  // the 256.
  FillRectStippled(b, PRect(0, 0, 16, 16), kFillCopy, 0xFFFFFFFF, 0);
  EXPECT_EQ(b.PixelAt(0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(b.PixelAt(7, 1), 0xFFFFFFFFu);
  EXPECT_EQ(b.PixelAt(1, 7), 0xFFFFFFFFu);
  EXPECT_EQ(b.PixelAt(1, 0), 0u);
  EXPECT_EQ(CountChanged(b, 0), 16 * 16 / 8);
  // Density 1: three diagonals of every sixteen.
  PBitmap wide = Canvas(16, 1);
  // Only the low byte of 0x101 counts, so this draws density 1.
  FillRectStippled(wide, PRect(0, 0, 16, 1), kFillCopy, 0xFFFFFFFF, 0x101);
  for (int x = 0; x < 16; ++x) EXPECT_EQ(wide.PixelAt(x, 0) != 0, x <= 2) << x;
  // Other modes draw nothing.
  FillRectStippled(b, PRect(0, 0, 16, 16), kFillSetAlpha, 0, 0);
  // Had the alpha mode been applied, the pixel would have become 0x00FFFFFF.
  EXPECT_EQ(b.PixelAt(0, 0), 0xFFFFFFFFu);
}

// The stripes belong to the rectangle: clipping it on any side must leave
// the visible stripes where they were.
TEST(FillRectStippled, ClippingDoesNotShiftTheStripes) {
  const PRect rect(2, 3, 22, 17);
  PBitmap full = Canvas(24, 20);
  FillRectStippled(full, rect, kFillCopy, 0xFFFFFFFF, 1);
  // These cut the rectangle on the right, on the left, at the top, and on all four sides.
  const PRect clips[] = {{0, 0, 15, 20}, {6, 0, 24, 20}, {0, 7, 24, 20}, {5, 5, 13, 11}};
  for (const PRect& clip : clips) {
    PBitmap part = Canvas(24, 20);
    part.bounds = clip;
    FillRectStippled(part, rect, kFillCopy, 0xFFFFFFFF, 1);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 24; ++x) {
        // Tests the pixel's centre, so no pixel lies exactly on an edge of the clip.
        bool inside = clip.Contains(PPoint(x + 0.5f, y + 0.5f));
        ASSERT_EQ(part.PixelAt(x, y), inside ? full.PixelAt(x, y) : 0u)
            << x << "," << y << " clip " << clip.left << "," << clip.top;
      }
  }
}

TEST(BlendPixel, InsideBoundsOnly) {
  PBitmap b = Canvas(4, 4, 0xFF000000);
  // The bounds are smaller than the bitmap, so a write outside them would still land in its memory
  // and be seen.
  b.bounds = PRect(0, 0, 2, 2);
  // Coordinates are cut down to whole pixels: 1.7 and 1.2 mean pixel (1, 1). Rounding to the
  // nearest would have moved it out of bounds.
  BlendPixel(b, 1.7f, 1.2f, kFillCopy, 0x11223344);
  BlendPixel(b, 0, 0, kFillBlend, 0xFFFFFFFF);
  // The right and bottom edges do not belong to the bounds, so (2, 2) is outside.
  BlendPixel(b, 2, 2, kFillCopy, 0x11223344);
  // A mode other than copy and blend leaves the pixel alone, even within the bounds.
  BlendPixel(b, 0, 1, kFillSetAlpha, 0);
  EXPECT_EQ(b.PixelAt(1, 1), 0x11223344u);
  EXPECT_EQ(b.PixelAt(0, 0), 0xFFFEFEFEu);
  EXPECT_EQ(b.PixelAt(2, 2), 0xFF000000u);
  EXPECT_EQ(b.PixelAt(0, 1), 0xFF000000u);
}

// Stores x in the low byte and y in the next, so a misplaced pixel reveals where it came from. The
// opaque alpha keeps even pixel (0, 0) different from an empty canvas.
PBitmap Numbered(int w, int h) {
  PBitmap s = Canvas(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) s.SetPixel(x, y, 0xFF000000u | (y << 8) | x);
  return s;
}

TEST(DrawBitmap, ClipExample) {
  PBitmap source = Numbered(16, 16);
  PBitmap canvas = Canvas(20, 20);
  PRect r = DrawBitmap(canvas, source, PRect(-4, -4, 12, 12), 0);
  // The result is in source coordinates: the 4 columns and rows left of and above the canvas are
  // skipped, so canvas (0, 0) shows source (4, 4).
  ExpectRect(r, 4, 4, 16, 16);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x)
      EXPECT_EQ(canvas.PixelAt(x, y), (x < 12 && y < 12) ? source.PixelAt(x + 4, y + 4) : 0u)
          << x << "," << y;
}

TEST(DrawBitmap, LargerRectangleDrawsSourceSize) {
  PBitmap source = Numbered(4, 3);
  PBitmap canvas = Canvas(10, 10);
  DrawBitmap(canvas, source, PRect(2, 2, 10, 10), 0);
  // The rectangle is 8 × 8, but the 4 × 3 source is not stretched and its 12 pixels are drawn
  // once.
  EXPECT_EQ(CountChanged(canvas, 0), 12);
  EXPECT_EQ(canvas.PixelAt(5, 4), source.PixelAt(3, 2));
}

TEST(DrawBitmap, SourceBoundsLandOnTheRectangle) {
  PBitmap source = Numbered(8, 8);
  source.bounds = PRect(2, 3, 6, 8);  // only this part is drawn, at the left-top
  PBitmap canvas = Canvas(10, 10);
  DrawBitmap(canvas, source, PRect(1, 1, 10, 10), 0);
  EXPECT_EQ(CountChanged(canvas, 0), 4 * 5);
  EXPECT_EQ(canvas.PixelAt(1, 1), source.PixelAt(2, 3));
  // The last pixel inside the source bounds: the shift from (1, 1) to (2, 3) takes (4, 5) to (5,
  // 7).
  EXPECT_EQ(canvas.PixelAt(4, 5), source.PixelAt(5, 7));
}

TEST(DrawBitmap, ModesAndGlobalAlpha) {
  PBitmap source = Canvas(2, 1);
  source.SetPixel(0, 0, 0x00FFFFFF);  // transparent
  source.SetPixel(1, 0, 0xFFFFFFFF);
  const uint32_t bg = 0xFF000000;
  struct Case {
    int32_t mode, alpha;
    uint32_t want0, want1;
  };
  // An alpha of 0 or below draws nothing, even though the low byte of -5 is 251.
  const Case cases[] = {
      {0, 255, 0x00FFFFFF, 0xFFFFFFFF},  // copied as they are, alpha included
      {1, 255, bg, 0xFFFEFEFE},
      {1, 255 + 256, bg, 0xFFFEFEFE},  // only the low byte is compared with 255
      {0, 128, bg, 0xFF7F7F7F},        // a faded copy blends by source alpha
      {1, 128, bg, 0xFF7F7F7F},
      {1, 0, bg, bg},
      {0, -5, bg, bg},
  };
  for (const auto& c : cases) {
    PBitmap canvas = Canvas(2, 1, bg);
    DrawBitmapAlpha(canvas, source, PRect(0, 0, 2, 1), c.mode, c.alpha);
    EXPECT_EQ(canvas.PixelAt(0, 0), c.want0) << c.mode << " " << c.alpha;
    EXPECT_EQ(canvas.PixelAt(1, 0), c.want1) << c.mode << " " << c.alpha;
  }
  PBitmap a = Canvas(2, 1, bg), b = Canvas(2, 1, bg);
  DrawBitmap(a, source, PRect(0, 0, 2, 1), 1);
  DrawBitmapAlpha(b, source, PRect(0, 0, 2, 1), 1, 255);
  EXPECT_EQ(a.PixelAt(1, 0), b.PixelAt(1, 0));
}

TEST(DrawMask, CoverageThroughTheMask) {
  PBitmap mask;
  mask.Create(PRect(0, 0, 3, 2), 1);
  const uint8_t cover[6] = {0, 128, 255, 255, 64, 0};
  // Copied as one run, so the mask's rows of 3 bytes must follow each other without padding.
  std::copy(cover, cover + 6, mask.pixels);
  PBitmap canvas = Canvas(6, 4);
  // Mask column c lands on canvas column c - 1 and row r on row r + 1, so the cover of 128 goes to
  // (0, 1).
  DrawMask(canvas, mask, PRect(-1, 1, 6, 4), 0xFFFFFFFF);  // first mask column clipped away
  EXPECT_EQ(canvas.PixelAt(0, 1), 0x7E7E7E7Eu);            // e = 127: floor(255 × 127 / 256)
  EXPECT_EQ(canvas.PixelAt(1, 1), 0xFDFDFDFDu);            // e = 254
  EXPECT_EQ(canvas.PixelAt(0, 2), 0x3E3E3E3Eu);            // e = 63
  EXPECT_EQ(canvas.PixelAt(1, 2), 0u);
  EXPECT_EQ(CountChanged(canvas, 0), 3);
}

TEST(BlitScaled, Columns) {
  struct Case {
    int from, to;
    std::vector<int> columns;
  };
  // Each target column reads the source at its index times from / to, rounded down. From 8 to 3
  // the step is 2.67, giving 0, 2.67 and 5.33, so columns 0, 2 and 5.
  const Case cases[] = {
      {4, 8, {0, 0, 1, 1, 2, 2, 3, 3}},
      {8, 3, {0, 2, 5}},
      {3, 3, {0, 1, 2}},
  };
  for (const auto& c : cases) {
    // The target starts with a value the source never holds, so a pixel left unwritten would fail
    // the comparison.
    std::vector<uint32_t> source(c.from * 2), dest(c.to * 3, 0xDEADBEEF);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < c.from; ++x) source[y * c.from + x] = (y << 8) | x;
    BlitScaled(reinterpret_cast<uint8_t*>(source.data()), c.from * 4, c.from, 2,
               reinterpret_cast<uint8_t*>(dest.data()), c.to * 4, c.to, 3);
    // Rows: step 2/3 samples rows 0, 0, 1.
    const int rows[3] = {0, 0, 1};
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < c.to; ++x)
        EXPECT_EQ(dest[y * c.to + x], uint32_t((rows[y] << 8) | c.columns[x]))
            << c.from << "->" << c.to << " at " << x << "," << y;
  }
  std::vector<uint32_t> one(1, 7), out(1, 9);
  // A target width of 0 writes nothing, and the 9 stays.
  BlitScaled(reinterpret_cast<uint8_t*>(one.data()), 4, 1, 1,
             reinterpret_cast<uint8_t*>(out.data()), 4, 0, 1);
  EXPECT_EQ(out[0], 9u);
}

TEST(BlitPixels, ScalarDispatch) {
  const uint32_t src[2] = {0x80FFFFFF, 0xFF000000};
  struct Case {
    bool blend;
    int32_t alpha;
    uint32_t want0;
  };
  // The target starts at 0, so each result is the source's share alone. In the first row e = 128:
  // colour gives 255 × 128 / 256 = 127 and alpha 128 × 128 / 256 = 64. In the third row the
  // source's own alpha is taken as 255, so its alpha byte becomes 0x7F like the rest.
  const Case cases[] = {
      {true, 255, 0x407F7F7F},   // alpha moves toward 128 too
      {true, 128, 0x203F3F3F},   // e = 64
      {false, 128, 0x7F7F7F7F},  // by the global alpha alone
      {false, 255, 0x80FFFFFF},
  };
  for (const auto& c : cases) {
    uint32_t dst[2] = {0, 0};
    BlitPixelsScalar(c.blend, c.alpha, reinterpret_cast<const uint8_t*>(src), 8, 2, 1,
                     reinterpret_cast<uint8_t*>(dst), 8, 2, 1);
    EXPECT_EQ(dst[0], c.want0) << c.blend << " " << c.alpha;
  }
  uint32_t dst[2] = {5, 6};
  // A null source and a global alpha of 0 must both return without touching the target.
  BlitPixels(true, 255, nullptr, 8, 2, 1, reinterpret_cast<uint8_t*>(dst), 8, 2, 1);
  BlitPixels(true, 0, reinterpret_cast<const uint8_t*>(src), 8, 2, 1,
             reinterpret_cast<uint8_t*>(dst), 8, 2, 1);
  EXPECT_EQ(dst[0], 5u);
}

TEST(BlitPixels, StridedRowsStayInTheirColumns) {
  // 3 × 2 source into a 5-wide destination: the rows are not back to back.
  const uint32_t src[6] = {1, 2, 3, 4, 5, 6};
  uint32_t dst[10] = {};
  // Strides are in bytes: 12 for three source pixels, 20 for five target pixels. The last two
  // columns of each row must stay 0.
  BlitPixels(false, 255, reinterpret_cast<const uint8_t*>(src), 12, 3, 2,
             reinterpret_cast<uint8_t*>(dst), 20, 5, 2);
  const uint32_t want[10] = {1, 2, 3, 0, 0, 4, 5, 6, 0, 0};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(dst[i], want[i]) << i;
}

TEST(StridedCopy, Sizes) {
  const uint8_t src[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  for (int size : {1, 2, 3, 4}) {
    uint8_t dst[24] = {};
    // Copies 3 items of the given size, reading one every 4 bytes and writing one every 8. The
    // bytes between the items must stay 0.
    StridedCopy(src, 4, dst, 8, 3, size);
    for (int i = 0; i < 3; ++i)
      for (int k = 0; k < 8; ++k) EXPECT_EQ(dst[i * 8 + k], k < size ? src[i * 4 + k] : 0) << size;
  }
  uint8_t dst[4] = {9, 9, 9, 9};
  // A count of 0 copies nothing.
  StridedCopy(src, 4, dst, 4, 0, 4);
  EXPECT_EQ(dst[0], 9);
}

}  // namespace
