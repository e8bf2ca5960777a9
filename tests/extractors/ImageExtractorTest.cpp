#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>

#include "ExtractorFixtures.h"
#include "HostileImages.h"
#include "extractors/ImageExtractors.h"
#include "extractors/detail/Pixels.h"
#include "framework/support/FourCC.h"

namespace {

uint32_t Red(int, int) {
  return 0xFF0000FF;
}

TEST(ImageThumbnail, SizesFollowTheHeightLimit) {
  FixtureFolder folder;
  const struct {
    int w, h, tw, th;
  } cases[] = {{1000, 500, 256, 128}, {1000, 100, 512, 51}, {100, 50, 100, 50}, {1, 1000, 1, 128}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    const std::string path = folder.Sub("image.png");
    ASSERT_TRUE(WriteImage(path, c.w, c.h, 3, Red));
    Blob blob;
    ASSERT_EQ(ExtractImageThumbnail(path.c_str(), &blob.data, &blob.size, nullptr), 0);
    EXPECT_EQ(blob.Code(), FrameworkTag("RGB "));
    EXPECT_EQ(blob.Width(), c.tw);
    EXPECT_EQ(blob.Height(), c.th);
    ASSERT_EQ(blob.size, 8 + c.tw * c.th * 3);
    // Red, green, blue in that order.
    EXPECT_EQ(blob.Bytes()[8], 0xFF);
    EXPECT_EQ(blob.Bytes()[9], 0x00);
    EXPECT_EQ(blob.Bytes()[10], 0x00);
  }
}

TEST(ImageThumbnail, TransparencyShowsTheCheckerboard) {
  FixtureFolder folder;
  const std::string path = folder.Sub("clear.png");
  // Left half transparent, right half opaque blue.
  ASSERT_TRUE(WriteImage(path, 40, 20, 4, [](int x, int) { return x < 20 ? 0u : 0x0000FFFFu; }));
  Blob blob;
  ASSERT_EQ(ExtractImageThumbnail(path.c_str(), &blob.data, &blob.size, nullptr), 0);
  auto px = [&](int x, int y) { return blob.Bytes() + 8 + (y * 40 + x) * 3; };
  EXPECT_EQ(px(0, 0)[0], 0xFF);   // white square
  EXPECT_EQ(px(8, 0)[0], 0xBF);   // grey square
  EXPECT_EQ(px(0, 8)[0], 0xBF);   // next band swaps
  EXPECT_GE(px(30, 5)[2], 0xFE);  // opaque blue stays
  EXPECT_EQ(px(30, 5)[0], 0x00);
}

TEST(ImageThumbnail, FailuresGiveNoBlob) {
  FixtureFolder folder;
  const std::string good = folder.Sub("good.png");
  ASSERT_TRUE(WriteImage(good, 10, 10, 3, Red));
  const std::string empty = folder.Write("empty.png", "");
  const std::string text = folder.Write("text.jpg", "not an image at all");
  const uint8_t stop = 1;
  const struct {
    const char* name;
    std::string path;
    const uint8_t* stop;
  } cases[] = {{"stop byte set", good, &stop},
               {"empty file", empty, nullptr},
               {"not an image", text, nullptr},
               {"missing", folder.Sub("none.png"), nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Blob blob;
    EXPECT_EQ(ExtractImageThumbnail(c.path.c_str(), &blob.data, &blob.size, c.stop), -1);
    EXPECT_EQ(blob.data, nullptr);
    ItemList list;
    if (c.stop == nullptr) {
      EXPECT_EQ(ExtractImageMetadata(c.path.c_str(), &list.items, &list.count), -1);
    }
  }
}

// A run-length coded Radiance image of 8 × 2 pixels, every pixel the same.
std::string RadianceImage() {
  std::string b = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 8\n";
  for (int row = 0; row < 2; row++) {
    b += std::string("\x02\x02\x00\x08", 4);
    // Red, green and blue at 128 with exponent 129: 1.0, 0.5, 0.25.
    for (uint8_t value : {0x80, 0x40, 0x20, 0x81}) b += std::string{char(0x88), char(value)};
  }
  return b;
}

TEST(ImageThumbnail, TruncatedOrEndlessImagesAreRefusedBeforeDecoding) {
  const std::string hdr = RadianceImage();
  Blob whole;
  ASSERT_EQ(ImageThumbnailFromBytes(reinterpret_cast<const uint8_t*>(hdr.data()), hdr.size(), 128,
                                    &whole.data, &whole.size, nullptr),
            0);
  EXPECT_EQ(whole.Width(), 8);
  EXPECT_EQ(whole.Height(), 2);
  // Every cut of the run-length data; the decoder would read zero counts
  // past the end and never finish its scanline.
  for (size_t cut = 1; cut < hdr.size(); cut++) {
    Blob blob;
    ASSERT_EQ(ImageThumbnailFromBytes(reinterpret_cast<const uint8_t*>(hdr.data()), cut, 128,
                                      &blob.data, &blob.size, nullptr),
              -1)
        << cut;
  }
  std::string zero_run = hdr;
  zero_run[zero_run.size() - 2] = 0;  // a literal run of no bytes
  std::string empty_run = hdr;
  empty_run[zero_run.size() - 2] = char(128);  // a repeat of no bytes
  const std::string flat =
      std::string("#?RGBE\nFORMAT=32-bit_rle_rgbe\n\n-Y 4 +X 4\n") + std::string(60, '\x40');
  const std::string pnm = "P6\n4 4\n255\n" + std::string(40, 'x');
  const std::string tga =
      std::string("\0\0\x02\0\0\0\0\0\0\0\0\0\x04\0\x04\0\x18\0", 18) + std::string(47, 'x');
  const std::string not_image = "BZh91AY&SY" + std::string(100, 'x');
  for (const std::string& bytes : {zero_run, empty_run, flat, pnm, tga, not_image}) {
    Blob blob;
    EXPECT_EQ(ImageThumbnailFromBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                      128, &blob.data, &blob.size, nullptr),
              -1)
        << bytes.substr(0, 10);
    EXPECT_EQ(blob.data, nullptr);
  }
  // The same images complete are decoded, through the file path too.
  FixtureFolder folder;
  for (const std::string& bytes :
       {hdr, std::string("#?RGBE\nFORMAT=32-bit_rle_rgbe\n\n-Y 4 +X 4\n") + std::string(64, '\x40'),
        "P6\n4 4\n255\n" + std::string(48, 'x'), tga + "x"}) {
    const std::string path = folder.Write("image.hdr", bytes);
    Blob blob;
    EXPECT_EQ(ExtractImageThumbnail(path.c_str(), &blob.data, &blob.size, nullptr), 0)
        << bytes.substr(0, 10);
  }
}

TEST(ImageMetadata, PlainFilesGiveFiveItems) {
  FixtureFolder folder;
  const struct {
    const char* name;
    int channels;
    const char* format;
  } cases[] = {{"a.png", 4, "PNG"}, {"b.jpg", 3, "JPEG"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.Sub(c.name);
    ASSERT_TRUE(WriteImage(path, 640, 480, c.channels, Red));
    ItemList list;
    ASSERT_EQ(ExtractImageMetadata(path.c_str(), &list.items, &list.count), 0);
    ASSERT_EQ(list.count, 5);
    const char* names[] = {"Width", "Height", "Channels", "Resolution", "Format"};
    for (int i = 0; i < 5; i++) EXPECT_STREQ(list.items[i].name, names[i]);
    EXPECT_EQ(list.Int("Resolution"), 640 * 4294967296LL + 480);
    EXPECT_EQ(list.Int("Channels"), c.channels);
    EXPECT_EQ(list.Text("Format"), c.format);
    EXPECT_EQ(list.items[0].kind, 114);
    EXPECT_EQ(list.items[3].kind, 130);
  }
}

// A 24-bit BMP of w x h, rows stored top first when top_down (the header's
// height is then negative), each pixel red at the top row and blue below.
std::string SmallBmp(int w, int h, bool top_down) {
  const int row = (w * 3 + 3) & ~3;
  const int data = row * h;
  std::string b(54 + data, '\0');
  auto put32 = [&](int at, int32_t v) { memcpy(&b[at], &v, 4); };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, 54 + data);
  put32(10, 54);
  put32(14, 40);
  put32(18, w);
  put32(22, top_down ? -h : h);
  b[26] = 1;
  b[28] = 24;
  put32(34, data);
  for (int stored = 0; stored < h; stored++) {
    const int y = top_down ? stored : h - 1 - stored;  // the picture's row
    for (int x = 0; x < w; x++) {
      char* px = &b[54 + stored * row + x * 3];  // blue, green, red
      px[0] = y == 0 ? 0 : char(0xFF);
      px[2] = y == 0 ? char(0xFF) : 0;
    }
  }
  return b;
}

// A top-down BMP is as tall as a bottom-up one: its height and resolution
// read positive, and its thumbnail is made with its top row on top.
TEST(ImageMetadata, TopDownBmpHasItsRealHeightAndAThumbnail) {
  FixtureFolder folder;
  for (bool top_down : {false, true}) {
    SCOPED_TRACE(top_down ? "top-down" : "bottom-up");
    const std::string path =
        folder.Write(top_down ? "down.bmp" : "up.bmp", SmallBmp(13, 9, top_down));
    ItemList list;
    ASSERT_EQ(ExtractImageMetadata(path.c_str(), &list.items, &list.count), 0);
    EXPECT_EQ(list.Int("Width"), 13);
    EXPECT_EQ(list.Int("Height"), 9);
    EXPECT_EQ(list.Int("Resolution"), 13 * 4294967296LL + 9);
    Blob blob;
    ASSERT_EQ(ExtractImageThumbnail(path.c_str(), &blob.data, &blob.size, nullptr), 0);
    ASSERT_EQ(blob.Width(), 13);
    ASSERT_EQ(blob.Height(), 9);
    const uint8_t* top = blob.Bytes() + 8;
    EXPECT_EQ(top[0], 0xFF);  // red on top
    EXPECT_EQ(top[2], 0x00);
    const uint8_t* below = blob.Bytes() + 8 + 13 * 3 * 4;
    EXPECT_EQ(below[0], 0x00);
    EXPECT_EQ(below[2], 0xFF);
  }
}

// GIF and PSD hold their channels in the file, not in the header the
// decoder's info reads: a palette GIF has 3, 4 only when the graphic control
// block before its first picture names a transparent colour; a PSD has 4
// only with a fourth channel. Each fixture also decodes, so it is a real
// image of its format.
TEST(ImageMetadata, GifAndPsdChannelsAreWhatTheFileHolds) {
  // A 1 × 1 GIF with a two-colour palette; `blocks` stand before the picture.
  auto gif = [](const std::string& blocks) {
    return std::string("GIF89a\x01\x00\x01\x00\x80\x00\x00\xFF\xFF\xFF\x00\x00\x00", 19) + blocks +
           std::string("\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3B", 16);
  };
  const std::string transparent("\x21\xF9\x04\x01\x00\x00\x00\x00", 8);
  const std::string opaque("\x21\xF9\x04\x00\x00\x00\x00\x00", 8);
  const std::string comment(
      "\x21\xFE\x02hi\x03"
      "abc\x00",
      10);
  // A 2 × 2 RGB PSD of `channels` raw channels.
  auto psd = [](int channels) {
    std::string b = std::string("8BPS\x00\x01\0\0\0\0\0\0", 12) + char(0) + char(channels) +
                    std::string("\0\0\0\x02\0\0\0\x02\0\x08\0\x03", 12) + std::string(12, '\0') +
                    std::string(2, '\0');
    return b + std::string(size_t(channels) * 4, '\x80');
  };
  const struct {
    const char* name;
    std::string bytes;
    int channels;
  } cases[] = {
      {"plain.gif", gif(""), 3},
      {"opaque-control.gif", gif(opaque), 3},
      {"transparent.gif", gif(transparent), 4},
      {"comment-then-transparent.gif", gif(comment + transparent), 4},
      {"transparent-then-opaque.gif", gif(transparent + comment + opaque), 3},
      {"rgb.psd", psd(3), 3},
      {"rgba.psd", psd(4), 4},
      {"extra-channels.psd", psd(5), 4},
  };
  FixtureFolder folder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.Sub(c.name);
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(c.bytes.data(), 1, c.bytes.size(), f);
    fclose(f);
    Blob blob;
    EXPECT_EQ(ExtractImageThumbnail(path.c_str(), &blob.data, &blob.size, nullptr), 0);
    ItemList list;
    ASSERT_EQ(ExtractImageMetadata(path.c_str(), &list.items, &list.count), 0);
    EXPECT_EQ(list.Int("Channels"), c.channels);
    EXPECT_EQ(list.count, 5);
  }
}

TEST(ImageSniffer, SignaturesGiveFormatCodes) {
  std::string pic(92, '\0');
  pic[0] = char(0x53), pic[1] = char(0x80), pic[2] = char(0xF6), pic[3] = char(0x34);
  memcpy(&pic[88], "PICT", 4);
  std::string bmp = "BM" + std::string(16, '\0');
  bmp[14] = 40;
  std::string tga(18, '\0');
  tga[2] = 2, tga[12] = 10, tga[14] = 10, tga[16] = 24;
  const struct {
    std::string bytes;
    int32_t code;
  } cases[] = {
      {"\xFF\xD8\xFF\xE0", 1},
      {"\x89PNG\r\n\x1a\n", 2},
      {"GIF89a", 3},
      {bmp, 4},
      {"8BPS\0\1", 5},
      {pic, 6},
      {"P6\n", 7},
      {"#?RADIANCE\n", 8},
      {tga, 9},
      {"hello world, plain", 0},
      {"", 0},
      {"BM", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(SniffImageFormat(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()),
              c.code);
  }
  EXPECT_STREQ(ImageFormatName(9), "TGA");
  EXPECT_EQ(ImageFormatName(0), nullptr);
}

TEST(PixelHelpers, ConvertAndSwap) {
  uint8_t argb[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint8_t rgb[6] = {};
  ConvertArgbToRgb(argb, rgb, 2);
  EXPECT_EQ(std::vector<uint8_t>(rgb, rgb + 6), (std::vector<uint8_t>{1, 2, 3, 5, 6, 7}));
  SwapRedBlue24(rgb, 2);
  EXPECT_EQ(std::vector<uint8_t>(rgb, rgb + 6), (std::vector<uint8_t>{3, 2, 1, 7, 6, 5}));
  SwapRedBlue32(argb, 0);
  EXPECT_EQ(argb[0], 1);
  PBitmap bitmap;
  bitmap.Create(PRect(0, 0, 20, 17), 4);
  FillCheckerboard(bitmap);
  auto at = [&](int x, int y) { return reinterpret_cast<uint32_t*>(bitmap.pixels)[y * 20 + x]; };
  for (int x = 0; x < 20; x++) EXPECT_EQ(at(x, 0), (x < 8 || x >= 16) ? 0xFFFFFFFFu : 0xFFBFBFBFu);
  EXPECT_EQ(at(0, 8), 0xFFBFBFBFu);
  EXPECT_EQ(at(0, 16), 0xFFFFFFFFu);
}

}  // namespace

namespace {

std::string Be32(uint32_t v) {
  return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}
std::string Le16(uint32_t v) {
  return {char(v), char(v >> 8)};
}
std::string Le32(uint32_t v) {
  return Le16(v) + Le16(v >> 16);
}

// Headers only, each claiming w × h pixels, padded to `size` bytes.
std::string PngHeader(uint32_t w, uint32_t h, size_t size) {
  std::string b = std::string("\x89PNG\r\n\x1a\n", 8) + Be32(13) + "IHDR" + Be32(w) + Be32(h) +
                  std::string("\x08\x02\0\0\0", 5) + Be32(0);
  b.resize(std::max(b.size(), size), '\0');
  return b;
}
std::string GifHeader(uint32_t w, uint32_t h, size_t size) {
  std::string b = "GIF89a" + Le16(w) + Le16(h);
  b.resize(std::max(b.size(), size), '\0');
  return b;
}
// A GIF whose first picture covers the canvas and whose codes are all zero
// bits: a few pixels a code, however large the canvas.
std::string GifPicture(uint32_t w, uint32_t h, size_t size) {
  std::string b = "GIF89a" + Le16(w) + Le16(h) + std::string(3, '\0');
  b += "\x2C" + Le16(0) + Le16(0) + Le16(w) + Le16(h) + std::string(1, '\0') + "\x02";
  while (b.size() + 256 < size) b += "\xFF" + std::string(255, '\0');
  b.resize(std::max(b.size(), size), '\0');
  return b;
}
std::string JpegHeader(uint32_t w, uint32_t h, size_t size) {
  std::string b = std::string("\xFF\xD8\xFF\xC0\0\x11\x08", 7) + char(h >> 8) + char(h) +
                  char(w >> 8) + char(w) +
                  std::string("\x03\x01\x22\0\x02\x11\x01\x03\x11\x01", 10);
  b.resize(std::max(b.size(), size), '\0');
  return b;
}
std::string BmpHeader(uint32_t w, uint32_t h, size_t size) {
  std::string b = "BM" + Le32(uint32_t(size)) + Le32(0) + Le32(54) + Le32(40) + Le32(w) + Le32(h) +
                  Le16(1) + Le16(24) + Le32(0) + Le32(0) + Le32(2835) + Le32(2835) + Le32(0) +
                  Le32(0);
  b.resize(std::max(b.size(), size), '\0');
  return b;
}

}  // namespace

// A header may claim any size; a file too small to hold that many pixels
// at its format's best compression, or an image past the pixel cap, is
// refused before the decoder allocates for it.
TEST(ImageThumbnail, ImageBombsAreRefusedBeforeDecoding) {
  const struct {
    const char* name;
    std::string bytes;
    int32_t format;
  } bombs[] = {
      {"12-byte GIF of 12809 x 12810", GifHeader(12809, 12810, 12), kImageGif},
      {"GIF of 4000 x 4000 in 2 KB", GifHeader(4000, 4000, 2048), kImageGif},
      {"PNG of 8000 x 8000 in 1 KB", PngHeader(8000, 8000, 1024), kImagePng},
      {"JPEG of 8000 x 8000 in 4 KB", JpegHeader(8000, 8000, 4096), kImageJpeg},
      {"BMP of 4000 x 4000 in 64 KB", BmpHeader(4000, 4000, 65536), kImageBmp},
      {"PNG of 9000 x 9000, past the pixel cap", PngHeader(9000, 9000, 1 << 20), kImagePng},
      {"GIF of 8192 x 8192 in 24,640 bytes, a picture of zero codes", GifPicture(8192, 8192, 24640),
       kImageGif},
  };
  for (const auto& c : bombs) {
    SCOPED_TRACE(c.name);
    const auto* bytes = reinterpret_cast<const uint8_t*>(c.bytes.data());
    ASSERT_EQ(SniffImageFormat(bytes, c.bytes.size()), c.format);
    EXPECT_FALSE(ImageBytesComplete(c.format, bytes, c.bytes.size()));
    Blob blob;
    EXPECT_EQ(ImageThumbnailFromBytes(bytes, c.bytes.size(), 128, &blob.data, &blob.size, nullptr),
              -1);
  }
  // Real images of one colour, as small as their encoders make them, pass.
  FixtureFolder folder;
  {
    // A canvas of 6 million pixels in a few KB of codes, as ImageMagick writes
    // one colour (where it is installed).
    const std::string gif = folder.Sub("solid.gif");
    if (RunTool("convert", {"-size", "2500x2500", "xc:red", gif}) == 0) {
      std::ifstream in(gif, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), {});
      EXPECT_LT(bytes.size(), 16000u);
      EXPECT_TRUE(ImageBytesComplete(kImageGif, reinterpret_cast<const uint8_t*>(bytes.data()),
                                     bytes.size()));
    }
  }
  for (const char* name : {"solid.png", "solid.jpg"}) {
    SCOPED_TRACE(name);
    const std::string path = folder.Sub(name);
    ASSERT_TRUE(WriteImage(path, 1500, 1500, 3, Red));
    Blob blob;
    EXPECT_EQ(ExtractImageThumbnail(path.c_str(), &blob.data, &blob.size, nullptr), 0);
    EXPECT_EQ(blob.Height(), 128);
  }
}

namespace {

struct HuffmanTable {
  int table_class;  // 0 DC, 1 AC
  int number;
  int codes;
};

// One table segment: each table's `codes` codes, a value each, at most 255
// of each length: 8 bits and longer first (up to 2295 codes, a valid table
// when there are no more than 256), then the shorter lengths (up to 4080,
// 255 of every length, the largest a table can declare).
std::string TableSegment(std::initializer_list<HuffmanTable> tables) {
  std::string body;
  for (const HuffmanTable& t : tables) {
    std::string counts(16, '\0');
    for (int i = 0, left = t.codes; i < 16 && left > 0; i++) {
      const int bits = (i + 7) % 16 + 1;  // 8, 9, ..., 16, 1, 2, ..., 7
      counts[size_t(bits - 1)] = char(std::min(left, 255));
      left -= std::min(left, 255);
    }
    body += char(t.table_class << 4 | t.number) + counts;
    for (int i = 0; i < t.codes; i++) body += char(i);
  }
  const size_t length = 2 + body.size();
  return std::string("\xFF\xC4") + char(length >> 8) + char(length) + body;
}

}  // namespace

// The decoder writes a table's entries before it checks their count: a
// JPEG with a table of more codes than the 256 a table holds is refused on
// both paths, before the decoder reads it, wherever the information call or
// the full decode would read the table. Run under the sanitizers, a table
// that reached the decoder stops the test.
TEST(ImageExtractors, JpegTablesOfTooManyCodesAreRefused) {
  FixtureFolder folder;
  const std::string written = folder.Sub("base.jpg");
  ASSERT_TRUE(WriteImage(written, 64, 64, 3, Red));
  std::ifstream in(written, std::ios::binary);
  const std::string jpeg((std::istreambuf_iterator<char>(in)), {});
  ASSERT_GT(jpeg.size(), 4u);
  ASSERT_EQ(jpeg.substr(jpeg.size() - 2), "\xFF\xD9");
  auto in_front = [&](const std::string& table) {
    return jpeg.substr(0, 2) + table + jpeg.substr(2);
  };
  auto behind_scan = [&](const std::string& table) {
    return jpeg.substr(0, jpeg.size() - 2) + table + "\xFF\xD9";
  };
  const struct {
    std::string name;
    std::string bytes;
    int32_t thumbnail, metadata;
  } cases[] = {
      {"12 bytes: a table of 440 codes cut short",
       std::string("\xFF\xD8\xFF\xC4\x19\x11\x02\xDA\x01\xDA\x01\x02", 12), -1, -1},
      {"the image as written", jpeg, 0, 0},
      // Table 3 is one the image does not use: a full one changes nothing.
      {"256 DC codes in front", in_front(TableSegment({{0, 3, 256}})), 0, 0},
      {"256 AC codes in front", in_front(TableSegment({{1, 3, 256}})), 0, 0},
      {"257 DC codes in front", in_front(TableSegment({{0, 0, 257}})), -1, -1},
      {"257 AC codes in front", in_front(TableSegment({{1, 1, 257}})), -1, -1},
      {"4080 DC codes in front", in_front(TableSegment({{0, 3, 4080}})), -1, -1},
      {"4080 AC codes in front", in_front(TableSegment({{1, 2, 4080}})), -1, -1},
      {"a full table, then one of 257 codes in the same segment",
       in_front(TableSegment({{0, 3, 256}, {1, 3, 257}})), -1, -1},
      {"256 AC codes behind the scan", behind_scan(TableSegment({{1, 3, 256}})), 0, 0},
      // Only the full decode reads on past the scan.
      {"257 DC codes behind the scan", behind_scan(TableSegment({{0, 0, 257}})), -1, 0},
      {"4080 AC codes behind the scan", behind_scan(TableSegment({{1, 1, 4080}})), -1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.Write("image.jpg", c.bytes);
    Blob blob;
    EXPECT_EQ(ExtractImageThumbnail(path.c_str(), &blob.data, &blob.size, nullptr), c.thumbnail);
    EXPECT_EQ(blob.data == nullptr, c.thumbnail != 0);
    ItemList list;
    EXPECT_EQ(ExtractImageMetadata(path.c_str(), &list.items, &list.count), c.metadata);
    if (c.metadata == 0) {
      EXPECT_EQ(list.Int("Width"), 64);
    }
  }
}

// The decoder sums a binary PNM's header digits in an int before it checks
// them: a number past the int's range is refused on both paths before the
// decoder reads it (under the sanitizers, one that reached it stops the
// test); the largest int itself is read.
TEST(ImageExtractors, PnmHeaderNumbersPastAnIntAreRefused) {
  const std::string pixels(48, 'x');
  const struct {
    const char* name;
    std::string bytes;
    int32_t thumbnail, metadata;
  } cases[] = {
      {"plain", "P6\n4 4\n255\n" + pixels, 0, 0},
      {"width of ten digits", "P6\n2222222222 2\n255\n" + pixels, -1, -1},
      {"height past a comment", "P5 4\n# a comment\n99999999999999\n255\n" + pixels, -1, -1},
      {"largest value of twenty digits", "P6\n4 4\n" + std::string(20, '9') + "\n" + pixels, -1,
       -1},
      {"header cut in a long number", "P6\n" + std::string(12, '8'), -1, -1},
      {"the largest int as width", "P5\n2147483647 1\n255\n" + pixels, -1, 0},
      {"16-bit grey", "P5\n2 2\n25255\n" + pixels, 0, 0},
      {"16-bit colour", "P6\n2 2\n65535\n" + pixels, 0, 0},
  };
  FixtureFolder folder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.Write("image.pnm", c.bytes);
    Blob blob;
    EXPECT_EQ(ExtractImageThumbnail(path.c_str(), &blob.data, &blob.size, nullptr), c.thumbnail);
    ItemList list;
    EXPECT_EQ(ExtractImageMetadata(path.c_str(), &list.items, &list.count), c.metadata);
  }
}

// Images ImageMagick writes in every format the extractor reads: the size
// and colour channels ImageMagick's identify reports must be the items'.
TEST(ImageMetadata, AgreesWithImageMagick) {
  FixtureFolder folder;
  const struct {
    const char* file;   // the output name, with a format prefix where needed
    const char* color;  // "gray" or "srgb", and "a" for an alpha channel
    const char* format;
  } cases[] = {
      {"png24:rgb.png", "srgb", "PNG"}, {"png32:rgba.png", "srgba", "PNG"},
      {"gray.png", "gray", "PNG"},      {"rgb.jpg", "srgb", "JPEG"},
      {"gray.jpg", "gray", "JPEG"},     {"rgb.gif", "srgb", "GIF"},
      {"rgb.bmp", "srgb", "BMP"},       {"rgb.tga", "srgb", "TGA"},
      {"rgb.ppm", "srgb", "PNM"},       {"gray.pgm", "gray", "PNM"},
      {"rgb.psd", "srgb", "PSD"},
  };
  int compared = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string spec = c.file;
    const size_t colon = spec.find(':');
    const std::string path = folder.Sub(colon == std::string::npos ? spec : spec.substr(colon + 1));
    const std::string out = colon == std::string::npos ? path : spec.substr(0, colon + 1) + path;
    std::vector<std::string> args = {"-size", "37x23", "gradient:red-blue"};
    if (std::string(c.color) == "gray") args.insert(args.end(), {"-colorspace", "Gray"});
    if (std::string(c.color) == "srgba")
      args.insert(args.end(), {"-alpha", "set", "-channel", "A", "-evaluate", "set", "50%"});
    args.push_back(out);
    if (RunTool("convert", args) != 0) continue;  // not installed
    std::string identified;
    // The first image: a PSD holds its layers after the merged picture.
    ASSERT_EQ(RunTool("identify", {"-format", "%w %h %[channels]", path + "[0]"}, &identified), 0);
    int w = 0, h = 0;
    char channels[32] = {};
    ASSERT_EQ(sscanf(identified.c_str(), "%d %d %31s", &w, &h, channels), 3) << identified;
    EXPECT_STREQ(channels, c.color) << "the fixture is not what the case says";
    const std::string colour = channels;
    const int64_t count =
        colour.rfind("gray", 0) == 0 ? 1 + (colour == "graya") : 3 + (colour == "srgba");
    ItemList list;
    ASSERT_EQ(ExtractImageMetadata(path.c_str(), &list.items, &list.count), 0);
    EXPECT_EQ(list.Int("Width"), w);
    EXPECT_EQ(list.Int("Height"), h);
    EXPECT_EQ(list.Int("Resolution"), int64_t(w) * 4294967296LL + h);
    // A GIF's palette holds colours: a grey one still decodes to three.
    EXPECT_EQ(list.Int("Channels"),
              std::string(c.format) == "GIF" ? std::max<int64_t>(count, 3) : count);
    EXPECT_EQ(list.Text("Format"), c.format);
    compared++;
  }
  if (compared == 0) GTEST_SKIP() << "ImageMagick is not installed";
}

// The decoder's probes of a file once stopped reading where the previous one
// left off: a broken JPEG whose frame header is missing was taken for the
// PNM header in its middle, by size, or overflowed that header's numbers.
// Every path now reads the bytes as the format of their first bytes alone.
TEST(ImageExtractors, ABrokenJpegIsNotReadAsAnImageInsideIt) {
  FixtureFolder folder;
  for (const std::string& tail : {std::string("P5\n4000 3000\n255\n") + std::string(64, '\0'),
                                  std::string("P6\n99999999999 7\n255\n")}) {
    SCOPED_TRACE(tail.substr(0, 6));
    const std::string path = folder.Write("broken.jpg", hostile::JpegWithTailAt384(tail));
    ItemList list;
    EXPECT_EQ(ExtractImageMetadata(path.c_str(), &list.items, &list.count), -1);
    EXPECT_EQ(list.Int("Width"), INT64_MIN);
    Blob blob;
    EXPECT_EQ(ExtractImageThumbnail(path.c_str(), &blob.data, &blob.size, nullptr), -1);
  }
}

// The metadata path reads a file's first bytes and more only while the
// header goes on: a JPEG whose frame header comes after 300 KB of other
// segments has its size, and so has a PNG of 300 MB, past what any path
// reads whole (its thumbnail is not made).
TEST(ImageMetadata, TheHeaderIsReadWhereverItEnds) {
  FixtureFolder folder;
  const std::string written = folder.Sub("base.jpg");
  ASSERT_TRUE(WriteImage(written, 40, 30, 3, Red));
  std::ifstream in(written, std::ios::binary);
  const std::string jpeg((std::istreambuf_iterator<char>(in)), {});
  std::string segments;
  for (int i = 0; i < 5; i++)
    segments += std::string("\xFF\xE2\xFF\xFF", 4) + std::string(65533, 'z');
  const std::string path =
      folder.Write("late-frame.jpg", jpeg.substr(0, 2) + segments + jpeg.substr(2));
  ItemList list;
  ASSERT_EQ(ExtractImageMetadata(path.c_str(), &list.items, &list.count), 0);
  EXPECT_EQ(list.Int("Width"), 40);
  EXPECT_EQ(list.Int("Height"), 30);
  EXPECT_EQ(list.Text("Format"), "JPEG");

  const std::string large = folder.Sub("large.png");
  ASSERT_TRUE(WriteImage(large, 20, 10, 4, Red));
  std::filesystem::resize_file(large, uintmax_t(300) << 20);  // sparse
  ItemList large_list;
  ASSERT_EQ(ExtractImageMetadata(large.c_str(), &large_list.items, &large_list.count), 0);
  EXPECT_EQ(large_list.Int("Width"), 20);
  EXPECT_EQ(large_list.Text("Format"), "PNG");
  Blob blob;
  EXPECT_EQ(ExtractImageThumbnail(large.c_str(), &blob.data, &blob.size, nullptr), -1);
}

// A PSD's colours are taken off a white matte by their alpha; a colour
// darker than the matte allows stays black (the decoder converted the
// negative result to a byte, undefined and stopped by the sanitizers).
TEST(ImageThumbnail, PsdColoursDarkerThanTheirMatteStayBlack) {
  FixtureFolder folder;
  const struct {
    uint8_t value;
    // The thumbnail's first pixel, over the checkerboard's white: a colour
    // that a white matte can have made comes back as stored.
    int low, high;
  } cases[] = {{0x00, 0x7D, 0x81}, {0xFF, 0xFE, 0xFF}, {0xC0, 0xBF, 0xC1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.value));
    const std::string path =
        folder.Write("alpha.psd", hostile::Psd1x1(c.value, c.value, c.value, 128));
    ASSERT_EQ(std::filesystem::file_size(path), 44u);
    Blob blob;
    ASSERT_EQ(ExtractImageThumbnail(path.c_str(), &blob.data, &blob.size, nullptr), 0);
    ASSERT_EQ(blob.size, 8 + 3);
    for (int i = 0; i < 3; i++) {
      EXPECT_GE(blob.Bytes()[8 + i], c.low);
      EXPECT_LE(blob.Bytes()[8 + i], c.high);
    }
  }
}

// 16-bit PNM samples are stored most significant byte first: that byte is
// the thumbnail's, in grey (which had no thumbnail) and in colour (which
// showed the low bytes).
TEST(ImageThumbnail, SixteenBitPnmTakesTheHighByteOfEachSample) {
  FixtureFolder folder;
  const struct {
    const char* name;
    std::string bytes;
    std::vector<uint8_t> rgb;
  } cases[] = {
      {"grey", "P5\n2 1\n65535\n\x12\x34\xAB\xCD", {0x12, 0x12, 0x12, 0xAB, 0xAB, 0xAB}},
      {"colour", "P6\n1 1\n65535\n\x12\x34\x56\x78\x9A\xBC", {0x12, 0x56, 0x9A}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.Write("deep.pnm", c.bytes);
    Blob blob;
    ASSERT_EQ(ExtractImageThumbnail(path.c_str(), &blob.data, &blob.size, nullptr), 0);
    ASSERT_EQ(size_t(blob.size), 8 + c.rgb.size());
    EXPECT_EQ(std::vector<uint8_t>(blob.Bytes() + 8, blob.Bytes() + blob.size), c.rgb);
    ItemList list;
    ASSERT_EQ(ExtractImageMetadata(path.c_str(), &list.items, &list.count), 0);
    EXPECT_EQ(list.Text("Format"), "PNM");
  }
}

// Damaged images that each stopped a path: every one is refused by the
// thumbnail, and the metadata path reads no more than its header.
TEST(ImageThumbnail, DamagedImagesCostNothing) {
  FixtureFolder folder;
  const struct {
    const char* name;
    std::string bytes;
    int32_t metadata;
  } cases[] = {
      {"Radiance runs of length 0", hostile::RadianceOfEmptyRuns(), 0},
      {"PNG with an empty first data chunk",
       hostile::Png(1, 1, 8, 2, hostile::StoredZlib(std::string(4, '\x40')), true), 0},
      {"53-byte PNG claiming 1.5 GiB of data", hostile::PngClaimingData(1536u << 20), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.Write("damaged.img", c.bytes);
    Blob blob;
    EXPECT_EQ(ExtractImageThumbnail(path.c_str(), &blob.data, &blob.size, nullptr), -1);
    ItemList list;
    EXPECT_EQ(ExtractImageMetadata(path.c_str(), &list.items, &list.count), c.metadata);
  }
}
