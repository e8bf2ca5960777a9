#include <cairo.h>
#include <gtest/gtest.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/support/FourCC.h"
#include "graphics/GraphicsTestSupport.h"
#include "graphics/icons/IconTemplates.h"
#include "graphics/icons/Icons.h"
#include "graphics/icons/SvgRaster.h"
#include "graphics/raster/Blits.h"
#include "graphics/raster/ColorMath.h"
#include "platform/LazyLibrary.h"
#include "tests/platform/TemporaryFolder.h"

namespace {

constexpr uint32_t kRed = 0xFFD02020;

bool FullyTransparent(const PBitmap& b) {
  for (int32_t y = 0; y < b.height; ++y)
    for (int32_t x = 0; x < b.width; ++x)
      if ((b.PixelAt(x, y) >> 24) != 0) return false;
  return true;
}

int32_t OpaqueCount(const PBitmap& b) {
  int32_t n = 0;
  for (int32_t y = 0; y < b.height; ++y)
    for (int32_t x = 0; x < b.width; ++x) n += (b.PixelAt(x, y) >> 24) > 128;
  return n;
}

bool SamePixels(const PBitmap& a, const PBitmap& b) {
  return a.width == b.width && a.height == b.height &&
         std::memcmp(a.pixels, b.pixels, size_t(a.ByteSize())) == 0;
}

ProcessTemporaryFolder gIconFolder("quorl-icons-");

std::string WriteTemp(const char* name, const std::string& content) {
  const std::string path = gIconFolder.Path() + "/" + name;
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

class IconTest : public ::testing::Test {
 protected:
  void SetUp() override { StartFonts(); }
};

TEST_F(IconTest, EveryTemplateDrawsInsideItsSize) {
  int32_t count = 0;
  const IconTemplate* rows = IconTemplates(&count);
  ASSERT_EQ(count, 192);
  for (int32_t i = 0; i < count; ++i) {
    std::unique_ptr<PBitmap> icon = RenderIconUncached(rows[i].code, kRed, 24, 0);
    const char code[5] = {char(rows[i].code >> 24), char(rows[i].code >> 16),
                          char(rows[i].code >> 8), char(rows[i].code), 0};
    ASSERT_NE(icon, nullptr) << code;
    ASSERT_NE(icon->pixels, nullptr) << code << " did not parse";
    EXPECT_EQ(icon->width, 24) << code;
    EXPECT_EQ(icon->height, 24) << code;
    EXPECT_GT(OpaqueCount(*icon), 15) << code << " draws almost nothing";
    EXPECT_LT(OpaqueCount(*icon), 24 * 24 - 20) << code << " fills its square";
  }
}

TEST_F(IconTest, CacheIdentityAndKeys) {
  PBitmap* a = RenderIcon(FrameworkTag("fold"), kRed, 20, 0);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->width, 20);
  EXPECT_EQ(a->height, 20);
  EXPECT_EQ(RenderIcon(FrameworkTag("fold"), kRed, 20, 0), a) << "equal arguments, same object";
  EXPECT_EQ(RenderIcon(FrameworkTag("fold"), kRed, 20, 20), a);
  EXPECT_NE(RenderIcon(FrameworkTag("fold"), 0xFF2020D0, 20, 0), a) << "another colour";
  PBitmap* wide = RenderIcon(FrameworkTag("fold"), kRed, 16, 24);
  EXPECT_EQ(wide->width, 24);
  EXPECT_EQ(wide->height, 16);

  // 'xxxx' is drawn as 'dbas'.
  EXPECT_EQ(RenderIcon(FrameworkTag("xxxx"), kRed, 18, 0),
            RenderIcon(FrameworkTag("dbas"), kRed, 18, 0));

  // A height below 8 counts from the default line height.
  const int32_t line = int32_t(PFontManager::LineHeight());
  EXPECT_EQ(RenderIcon(FrameworkTag("fold"), kRed, 0, 0)->height, line);
  EXPECT_EQ(RenderIcon(FrameworkTag("fold"), kRed, -2, 0)->height, line - 2);

  // Unknown codes: null and nothing cached; '!' codes: empty waveform.
  const int32_t before = IconCacheCount();
  EXPECT_EQ(RenderIcon(FrameworkTag("zzzz"), kRed, 16, 0), nullptr);
  EXPECT_EQ(RenderIconUncached(FrameworkTag("zzzz"), kRed, 16, 0), nullptr);
  EXPECT_EQ(RenderIconUncached(FrameworkTag("!sin"), kRed, 16, 0), nullptr);
  EXPECT_EQ(IconCacheCount(), before);
  PBitmap* empty = RenderIcon(FrameworkTag("!abc"), kRed, 16, 16);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->width, 24);
  EXPECT_TRUE(FullyTransparent(*empty));
}

TEST_F(IconTest, ColourPaintsTheDrawingAndRolesGoThroughTheResolver) {
  PBitmap* icon = RenderIcon(FrameworkTag("STOP"), 0xFF3366CC, 24, 0);
  // The square's middle is the colour, opaque and straight (not premultiplied).
  EXPECT_EQ(icon->PixelAt(12, 12), 0xFF3366CCu);
  EXPECT_EQ(icon->PixelAt(1, 1) >> 24, 0u);
  // Edge pixels are partly covered and keep the colour's channels.
  bool found_partial = false;
  for (int32_t x = 0; x < 24; ++x) {
    const uint32_t p = icon->PixelAt(x, 12);
    const uint32_t alpha = p >> 24;
    if (alpha > 0 && alpha < 255) {
      found_partial = true;
      EXPECT_NEAR(int((p >> 16) & 0xFF), 0x33, 3);
      EXPECT_NEAR(int(p & 0xFF), 0xCC, 3);
    }
  }
  EXPECT_TRUE(found_partial);

  SetColorResolver([](uint32_t role) -> uint32_t { return role == 0x120000 ? 0xFF00AA00 : 0; });
  PBitmap* role = RenderIcon(FrameworkTag("STOP"), 0x120000, 24, 0);
  EXPECT_EQ(role->PixelAt(12, 12), 0xFF00AA00u);
  SetColorResolver(nullptr);

  // The logo keeps its own colours.
  PBitmap* logo_red = RenderIcon(FrameworkTag("Qorl"), kRed, 24, 0);
  PBitmap* logo_blue = RenderIcon(FrameworkTag("Qorl"), 0xFF0000FF, 24, 0);
  EXPECT_TRUE(SamePixels(*logo_red, *logo_blue));
}

TEST_F(IconTest, WaveformSine) {
  PBitmap* sine = RenderIcon(FrameworkTag("!sin"), kRed, 16, 16);
  ASSERT_NE(sine, nullptr);
  EXPECT_EQ(sine->width, 24);
  EXPECT_EQ(sine->height, 16);
  // v = 7, q = 5, c = 8, R = 21: the peak at x = R/4 is near y = 1, the trough
  // at 3R/4 near y = 15, and the middle crosses the centre line.
  EXPECT_EQ(sine->PixelAt(5, 1), kRed);
  EXPECT_EQ(sine->PixelAt(16, 15), kRed);
  EXPECT_EQ(sine->PixelAt(11, 8), kRed);
  EXPECT_EQ(sine->PixelAt(5, 12) >> 24, 0u) << "transparent away from the stroke";
  EXPECT_EQ(sine->PixelAt(23, 0) >> 24, 0u);

  struct Case {
    const char* code;
    int32_t x, y;
  };
  for (const Case& c : {Case{"!sqr", 1, 4}, Case{"!tri", 5, 1}, Case{"!sad", 1, 1},
                        Case{"!sau", 21, 1}, Case{"!si2", 5, 1}, Case{"!siR", 5, 1}}) {
    char code[5];
    std::memcpy(code, c.code, 5);
    PBitmap* wave = RenderIcon(FrameworkTag(code), kRed, 16, 16);
    ASSERT_NE(wave, nullptr) << c.code;
    EXPECT_EQ(wave->PixelAt(c.x, c.y), kRed) << c.code;
  }
}

TEST_F(IconTest, StrokeVariantsAgree) {
  std::vector<PolylineSegment> segments = {{2, 2, 30, 10}, {30, 10, 4, 28}, {4, 28, 28, 28}};
  PBitmap a = MakeCanvas(32, 32, 0), b = MakeCanvas(32, 32, 0);
  StrokePolyline(a, segments, 1, kRed, 0);
  StrokePolylineSorted(b, segments, 1, kRed, 0);
  EXPECT_TRUE(SamePixels(a, b));
  EXPECT_EQ(a.PixelAt(2, 2), kRed);
  EXPECT_EQ(a.PixelAt(16, 28), kRed);
}

TEST_F(IconTest, SvgFilesAreReadSafelyAndRecoloured) {
  // Missing, a folder, a device, empty and zero-width documents: transparent,
  // of the asked size.
  const std::string zero = WriteTemp("quorl_zero.svg",
                                     "<svg xmlns='http://www.w3.org/2000/svg' width='0' "
                                     "height='10'><rect width='10' height='10'/></svg>");
  const std::string empty = WriteTemp("quorl_empty.svg", "");
  const std::string junk = WriteTemp("quorl_junk.svg", "<svg <<< not xml");
  for (const std::string& path :
       {std::string("/nonexistent/icon.svg"), gIconFolder.Path(),
        std::string("/dev/zero"), empty, zero, junk}) {
    std::unique_ptr<PBitmap> b = RenderSvgFileRecolored(path.c_str(), kRed, 16, 24);
    ASSERT_NE(b, nullptr) << path;
    EXPECT_EQ(b->width, 24) << path;
    EXPECT_EQ(b->height, 16) << path;
    EXPECT_TRUE(FullyTransparent(*b)) << path;
  }

  // Plain fills and strokes take the colour with their own alpha; the
  // gradient and an unpainted shape keep theirs; the default black follows.
  const std::string icon = WriteTemp(
      "quorl_icon.svg",
      "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='10' viewBox='0 0 40 10'>"
      "<defs><linearGradient id='g'><stop offset='0' stop-color='#00ff00'/>"
      "<stop offset='1' stop-color='#00ff00'/></linearGradient></defs>"
      "<rect x='0' y='0' width='8' height='10' fill='#0000ff'/>"
      "<rect x='8' y='0' width='8' height='10' style='fill: rgba(0,0,255,0.5)'/>"
      "<rect x='16' y='0' width='8' height='10' fill='url(#g)'/>"
      "<rect x='24' y='0' width='8' height='10'/>"
      "<rect x='32' y='0' width='8' height='10' fill='none' stroke='#00ffff' stroke-width='4'/>"
      "<image href='/etc/passwd' x='0' y='0' width='40' height='10'/>"
      "</svg>");
  std::unique_ptr<PBitmap> r = RenderSvgFileRecolored(icon.c_str(), kRed, 10, 40);
  WriteArtifactPng(*r, "IconTest_RecolouredFile");
  EXPECT_EQ(r->PixelAt(4, 5), kRed);
  const uint32_t half = r->PixelAt(12, 5);
  EXPECT_NEAR(int(half >> 24), 128, 2);
  EXPECT_NEAR(int((half >> 16) & 0xFF), 0xD0, 2);
  EXPECT_NEAR(int(half & 0xFF), 0x20, 2);
  EXPECT_EQ(r->PixelAt(20, 5), 0xFF00FF00u) << "gradients keep their colours";
  EXPECT_EQ(r->PixelAt(28, 5), kRed) << "the default black is a plain colour";
  EXPECT_EQ(r->PixelAt(32, 5), kRed) << "strokes too";
  EXPECT_EQ(r->PixelAt(36, 5) >> 24, 0u) << "an unpainted fill stays unpainted";

  std::unique_ptr<PBitmap> kept = RenderSvgFileRecolored(icon.c_str(), 1, 10, 40);
  EXPECT_EQ(kept->PixelAt(4, 5), 0xFF0000FFu) << "colour 1 keeps the file's colours";

  // Scaled to the width from the top-left corner.
  std::unique_ptr<PBitmap> small = RenderSvgFileRecolored(icon.c_str(), 0, 10, 20);
  EXPECT_EQ(small->PixelAt(2, 2), 0xFF0000FFu);
  EXPECT_EQ(small->PixelAt(2, 7) >> 24, 0u);

  EXPECT_EQ(RenderSvgFileCached(icon.c_str(), kRed, 10, 40),
            RenderSvgFileCached(icon.c_str(), kRed, 10, 40));
}

TEST_F(IconTest, RasterizingToWidthParsesOnceAndTellsWhyNothingWasDrawn) {
  struct Case {
    const char* document;
    status_t result;
    uint32_t top_left;  // pixel (1, 1) of a 20 x 10 bitmap
  };
  const Case cases[] = {
      {"<svg <<< not xml", kBadArgument, 0},
      {"<svg xmlns='http://www.w3.org/2000/svg' width='0' height='10'><rect width='9' "
       "height='9'/></svg>",
       kBadArgument, 0},
      // Only a viewBox: its size stands for the document's (40 wide: half scale).
      {"<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 40 20'><rect width='4' height='4' "
       "fill='#0000ff'/></svg>",
       kOk, 0xFF0000FFu},
      {"<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'><rect width='1' "
       "height='1' fill='#0000ff'/></svg>",
       kOk, 0xFF0000FFu},
  };
  for (const Case& c : cases) {
    PBitmap b;
    b.Create(PRect(0, 0, 20, 10), 4);
    EXPECT_EQ(RasterizeSvgToWidth(c.document, std::strlen(c.document), b), c.result) << c.document;
    EXPECT_EQ(b.PixelAt(1, 1), c.top_left) << c.document;
  }
  // At scale 2 the last document's one-unit square covers (1, 1), and the
  // call agrees with an explicit scale.
  const char* sized = cases[3].document;
  PBitmap fitted, scaled;
  fitted.Create(PRect(0, 0, 20, 20), 4);
  scaled.Create(PRect(0, 0, 20, 20), 4);
  ASSERT_EQ(RasterizeSvgToWidth(sized, std::strlen(sized), fitted), kOk);
  ASSERT_EQ(RasterizeSvgScaled(sized, std::strlen(sized), 2.0, scaled), kOk);
  EXPECT_EQ(fitted.PixelAt(1, 1), 0xFF0000FFu);
  EXPECT_TRUE(SamePixels(fitted, scaled));
}

// A drawing stopped from another thread once its first shape reached the
// bitmap draws nothing more: of 2,000 one-pixel squares, the first alone
// shows, where the whole drawing shows them all.
TEST(SvgRaster, StopFromAnotherThreadEndsTheDrawing) {
  std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='50' height='40'>";
  for (int i = 0; i < 2000; ++i)
    svg += "<rect x='" + std::to_string(i % 50) + "' y='" + std::to_string(i / 50) +
           "' width='1' height='1' fill='#0000ff'/>";
  svg += "</svg>";
  const auto painted = [](const PBitmap& b) {
    int count = 0;
    for (int32_t y = 0; y < b.height; ++y)
      for (int32_t x = 0; x < b.width; ++x) count += (b.PixelAt(x, y) >> 24) != 0;
    return count;
  };
  PBitmap whole;
  whole.Create(PRect(0, 0, 50, 40), 4);
  ASSERT_EQ(RasterizeSvgScaled(svg.data(), svg.size(), 1.0, whole, [] { return false; }), kOk);
  EXPECT_EQ(painted(whole), 2000);

  std::mutex lock;
  std::condition_variable changed;
  bool begun = false;
  std::atomic<uint8_t> stop{0};
  std::thread stopper([&] {
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [&] { return begun; });
    stop.store(1);
    changed.notify_all();
  });
  int asked = 0;
  const SvgStopCheck stopped = [&] {
    // The first question comes before any drawing; from the second on, the
    // drawing has begun.
    if (++asked == 2) {
      std::unique_lock<std::mutex> hold(lock);
      begun = true;
      changed.notify_all();
      changed.wait(hold, [&] { return stop.load() != 0; });
    }
    return stop.load() != 0;
  };
  PBitmap cut;
  cut.Create(PRect(0, 0, 50, 40), 4);
  const status_t result = RasterizeSvgScaled(svg.data(), svg.size(), 1.0, cut, stopped);
  stopper.join();
  EXPECT_EQ(result, kCancelled);
  EXPECT_EQ(painted(cut), 1);
  EXPECT_EQ(cut.PixelAt(0, 0), 0xFF0000FFu);
}

TEST(IconTemplate, FoundAsTheFirstRowOfItsCode) {
  int32_t count = 0;
  const IconTemplate* rows = IconTemplates(&count);
  int32_t repeated = 0;
  for (int32_t i = 0; i < count; ++i) {
    int32_t first = 0;
    while (rows[first].code != rows[i].code) ++first;
    repeated += first != i;
    EXPECT_EQ(FindIconTemplate(rows[i].code), &rows[first]) << i;
  }
  EXPECT_EQ(FindIconTemplate(0), nullptr);
  EXPECT_EQ(FindIconTemplate(FrameworkTag("zzzz")), nullptr);
  EXPECT_EQ(FindIconTemplate(0xFFFFFFFFu), nullptr);
  EXPECT_GT(repeated, 0) << "the table repeats some codes; the first row wins";
}

TEST(IconTemplate, FilledAsTheGeneralFormatterWould) {
  // Every built-in template, in its layout, with colours and sizes at their
  // ends: the same text as snprintf.
  int32_t count = 0;
  const IconTemplate* rows = IconTemplates(&count);
  ASSERT_GT(count, 0);
  struct Look {
    int r, g, b, width, height;
  };
  const Look looks[] = {{0, 0, 0, 8, 8}, {255, 171, 10, 4096, 17}, {16, 15, 1, 24, 4095}};
  char expected[8192];
  std::string text;
  for (int32_t i = 0; i < count; ++i) {
    ASSERT_TRUE(rows[i].layout == 0 || rows[i].layout == 3) << i;
    for (const Look& l : looks) {
      const int colour_first[] = {l.r, l.g, l.b, l.height, l.width};
      const int size_first[] = {l.width, l.height, l.r, l.g, l.b};
      const int* v = rows[i].layout == 0 ? colour_first : size_first;
      const int n =
          std::snprintf(expected, sizeof expected, rows[i].svg, v[0], v[1], v[2], v[3], v[4]);
      ASSERT_GT(n, 0);
      ASSERT_LT(size_t(n), sizeof expected);
      ASSERT_TRUE(FillIconTemplate(rows[i].svg, v, 5, text)) << i;
      EXPECT_EQ(text, expected) << i;
    }
  }

  // What it leaves to snprintf, and the escaped percent sign.
  struct Case {
    const char* format;
    int values[2];
    int count;
    bool filled;
    const char* text;
  };
  const Case cases[] = {
      {"w='%d%%' c='#%02X'", {-5, 0xAB}, 2, true, "w='-5%' c='#AB'"},
      {"%d and %d", {1, 2}, 1, false, ""},
      {"%02X", {256, 0}, 1, false, ""},
      {"%5d", {1, 0}, 1, false, ""},
      {"%s", {1, 0}, 1, false, ""},
      {"no conversions", {0, 0}, 0, true, "no conversions"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FillIconTemplate(c.format, c.values, c.count, text), c.filled) << c.format;
    if (c.filled) {
      EXPECT_EQ(text, c.text) << c.format;
    }
  }
}

TEST_F(IconTest, ThreadsGetOneObjectPerKey) {
  std::vector<std::thread> threads;
  std::vector<PBitmap*> seen(4);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t, &seen] {
      for (int i = 0; i < 20; ++i) RenderIcon(FrameworkTag("gear"), 0xFF000000 + i, 20, 0);
      seen[size_t(t)] = RenderIcon(FrameworkTag("gear"), 0xFF000005, 20, 0);
    });
  for (auto& t : threads) t.join();
  for (PBitmap* b : seen) EXPECT_EQ(b, seen[0]);
}

TEST_F(IconTest, IconSheetPicture) {
  int32_t count = 0;
  const IconTemplate* rows = IconTemplates(&count);
  const int32_t columns = 24;
  const int32_t cell = 36;
  const int32_t bands = (count + columns - 1) / columns;
  const uint32_t colors[2] = {0xFF202020, 0xFF1E64C8};
  const int32_t sizes[3] = {16, 24, 32};
  PBitmap sheet = MakeCanvas(columns * cell, bands * cell * 6, 0xFFFFFFFF);
  for (int32_t i = 0; i < count; ++i) {
    for (int32_t s = 0; s < 3; ++s)
      for (int32_t c = 0; c < 2; ++c) {
        PBitmap* icon = RenderIcon(rows[i].code, colors[c], sizes[s], 0);
        ASSERT_NE(icon, nullptr);
        const float x = float((i % columns) * cell + 2);
        const float y = float(((i / columns) * 6 + s * 2 + c) * cell + 2);
        DrawBitmap(sheet, *icon, PRect(x, y, x + float(icon->width), y + float(icon->height)),
                   kDrawBlend);
      }
  }
  EXPECT_TRUE(WriteArtifactPng(sheet, "IconTest_IconSheet"));
}

}  // namespace

namespace {

// Every alpha and channel value: the rounded quotient c * 255 / a, clamped,
// and the alpha itself; opaque and clear pixels untouched.
TEST(Unpremultiply, EveryAlphaAndChannelValue) {
  std::vector<uint32_t> pixels;
  for (uint32_t a = 0; a < 256; ++a)
    for (uint32_t c = 0; c < 256; ++c) pixels.push_back((a << 24) | (c << 16) | (c << 8) | c);
  const std::vector<uint32_t> before = pixels;
  Unpremultiply(pixels.data(), int64_t(pixels.size()));
  for (size_t i = 0; i < pixels.size(); ++i) {
    const uint32_t a = before[i] >> 24, c = before[i] & 0xFF;
    uint32_t want = before[i];
    if (a != 0 && a != 255) {
      const uint32_t v = std::min<uint32_t>((c * 255 + a / 2) / a, 255);
      want = (a << 24) | (v << 16) | (v << 8) | v;
    }
    ASSERT_EQ(pixels[i], want) << "alpha " << a << " channel " << c;
  }
}

// Red, green and blue of one pixel differ (and may exceed the alpha, which a
// drawing never makes): each channel is divided on its own and lands in its
// own byte, whatever its neighbours in a group of four.
TEST(Unpremultiply, ChannelsStayApart) {
  std::vector<uint32_t> pixels;
  for (uint32_t a = 0; a < 256; ++a)
    for (uint32_t c = 0; c < 256; c += 3)
      pixels.push_back((a << 24) | (c << 16) | (((c * 7 + 3) & 0xFF) << 8) | ((c * 13 + 5) & 0xFF));
  const std::vector<uint32_t> before = pixels;
  Unpremultiply(pixels.data(), int64_t(pixels.size()));
  for (size_t i = 0; i < pixels.size(); ++i) {
    const uint32_t p = before[i], a = p >> 24;
    uint32_t want = p;
    if (a != 0 && a != 255) {
      want = a << 24;
      for (int shift : {0, 8, 16}) {
        const uint32_t c = (p >> shift) & 0xFF;
        want |= std::min<uint32_t>((c * 255 + a / 2) / a, 255) << shift;
      }
    }
    ASSERT_EQ(pixels[i], want) << std::hex << "pixel " << p;
  }
}

// Clear, solid and partly transparent pixels side by side, in every place of
// a group of four and in a tail shorter than one: each as on its own.
TEST(Unpremultiply, MixedNeighboursAndTail) {
  const uint32_t kinds[] = {0x00000000u, 0xFF123456u, 0x80402010u, 0x01010101u, 0xFE7F00FEu};
  std::vector<uint32_t> pixels;
  for (uint32_t a : kinds)
    for (uint32_t b : kinds)
      for (uint32_t c : kinds) pixels.insert(pixels.end(), {a, b, c});
  pixels.push_back(0x80402010u);  // 376 pixels: a tail of 0 after groups of 4
  for (size_t length : {pixels.size(), pixels.size() - 1, size_t(3), size_t(1)}) {
    std::vector<uint32_t> together(pixels.begin(), pixels.begin() + ptrdiff_t(length));
    Unpremultiply(together.data(), int64_t(together.size()));
    for (size_t i = 0; i < length; ++i) {
      uint32_t alone = pixels[i];
      Unpremultiply(&alone, 1);
      ASSERT_EQ(together[i], alone) << "pixel " << i << " of " << length;
    }
  }
  uint32_t half = 0x80402010u;
  Unpremultiply(&half, 1);
  EXPECT_EQ(half, 0x80804020u);
}

}  // namespace

namespace reference {
constexpr const char kSvg[] = "librsvg-2.so.2";
constexpr const char kCairo[] = "libcairo.so.2";
QUORL_LAZY_FUNCTION(kSvg, rsvg_handle_new_from_data);
QUORL_LAZY_FUNCTION(kSvg, rsvg_handle_set_dpi);
QUORL_LAZY_FUNCTION(kSvg, rsvg_handle_render_document);
QUORL_LAZY_FUNCTION(kSvg, g_object_unref);
QUORL_LAZY_FUNCTION(kCairo, cairo_image_surface_create_for_data);
QUORL_LAZY_FUNCTION(kCairo, cairo_create);
QUORL_LAZY_FUNCTION(kCairo, cairo_destroy);
QUORL_LAZY_FUNCTION(kCairo, cairo_surface_flush);
QUORL_LAZY_FUNCTION(kCairo, cairo_surface_destroy);
}  // namespace reference

namespace {

// The document drawn on a surface and context of its own over cleared
// pixels, then turned to straight alpha: how every icon was drawn before the
// rasteriser kept one canvas for the next icon.
PBitmap FreshRender(const std::string& svg, int32_t width, int32_t height) {
  PBitmap bitmap;
  bitmap.Create(PRect(0, 0, float(width), float(height)), 4);
  RsvgHandle* handle = reference::rsvg_handle_new_from_data(
      reinterpret_cast<const guint8*>(svg.data()), gsize(svg.size()), nullptr);
  if (handle == nullptr) return bitmap;
  reference::rsvg_handle_set_dpi(handle, 96);
  cairo_surface_t* surface = reference::cairo_image_surface_create_for_data(
      bitmap.pixels, CAIRO_FORMAT_ARGB32, width, height, width * 4);
  cairo_t* cr = reference::cairo_create(surface);
  const RsvgRectangle viewport{0, 0, double(width), double(height)};
  reference::rsvg_handle_render_document(handle, cr, &viewport, nullptr);
  reference::cairo_destroy(cr);
  reference::cairo_surface_flush(surface);
  reference::cairo_surface_destroy(surface);
  reference::g_object_unref(handle);
  Unpremultiply(reinterpret_cast<uint32_t*>(bitmap.pixels), int64_t(width) * height);
  return bitmap;
}

// Documents that change the drawing state in every way an icon may (group
// opacity, transforms, clips, masks, gradients, a filter, dashes; an offset
// rather than a blur, which the library spreads over threads of its own that
// the thread sanitizer cannot follow), drawn in
// turns at sizes that keep the canvas, change it, pass it by (above its
// limit) and leave a tail of fewer than four pixels: each picture is the one
// a fresh surface gives, so nothing of one document or size reaches the next.
TEST(SvgRaster, KeptCanvasDrawsAsAFreshSurface) {
  ASSERT_TRUE(platform::LibraryAvailable(reference::kSvg));
  const std::string head =
      "<svg xmlns='http://www.w3.org/2000/svg' width='24' height='24' viewBox='0 0 24 24'>";
  const std::vector<std::string> documents = {
      head +
          "<circle cx='12' cy='12' r='8.2' fill='none' stroke='#204080' stroke-width='3.6' "
          "stroke-dasharray='3.2 3.24'/></svg>",
      head +
          "<g opacity='0.5' transform='rotate(30 12 12)'><rect x='4' y='4' width='16' "
          "height='10' fill='#c03020'/></g><path d='M2 20 L22 21' stroke='black'/></svg>",
      head +
          "<defs><clipPath id='c'><circle cx='12' cy='12' r='7'/></clipPath><linearGradient "
          "id='g'><stop offset='0' stop-color='#f00'/><stop offset='1' stop-color='#00f' "
          "stop-opacity='0.3'/></linearGradient></defs><rect width='24' height='24' "
          "fill='url(#g)' clip-path='url(#c)'/></svg>",
      head +
          "<defs><mask id='m'><rect width='24' height='12' fill='white'/></mask><filter "
          "id='b'><feOffset dx='1' dy='2'/></filter></defs><circle cx='12' cy='12' "
          "r='10' fill='#208040' mask='url(#m)'/><rect x='6' y='14' width='12' height='6' "
          "fill='#806020' filter='url(#b)'/></svg>",
      "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 48 24'><ellipse cx='24' cy='12' "
      "rx='22' ry='9' fill='#602080' fill-opacity='0.6' stroke='#000' "
      "stroke-linejoin='miter'/></svg>",
  };
  const std::pair<int32_t, int32_t> sizes[] = {{24, 24}, {16, 16},   {24, 24}, {36, 20},
                                               {17, 23}, {130, 130}, {24, 24}};
  for (const auto& [width, height] : sizes) {
    for (size_t pass = 0; pass < 2; ++pass)
      for (size_t i = 0; i < documents.size(); ++i) {
        PBitmap drawn;
        drawn.Create(PRect(0, 0, float(width), float(height)), 4);
        const std::string& svg = documents[pass == 0 ? i : documents.size() - 1 - i];
        ASSERT_EQ(RasterizeSvgInto(svg.data(), svg.size(), drawn), kOk);
        const PBitmap fresh = FreshRender(svg, width, height);
        ASSERT_FALSE(FullyTransparent(fresh)) << svg;
        EXPECT_TRUE(SamePixels(drawn, fresh))
            << width << "x" << height << " pass " << pass << ": " << svg;
      }
  }
}

}  // namespace
