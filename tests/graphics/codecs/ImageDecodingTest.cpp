#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "extractors/HostileImages.h"
#include "graphics/codecs/ImageDecoding.h"

namespace {

void Append(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), size_t(size));
}

// A 3 × 2 picture of one colour, written by stb's encoders.
enum class Writer { kJpeg, kPng, kBmp, kTga, kHdr };
std::string Written(Writer writer, uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> rgb;
  std::vector<float> floats;
  for (int i = 0; i < 6; i++) {
    rgb.insert(rgb.end(), {r, g, b});
    floats.insert(floats.end(), {r / 255.0f, g / 255.0f, b / 255.0f});
  }
  std::string out;
  switch (writer) {
    case Writer::kJpeg:
      stbi_write_jpg_to_func(Append, &out, 3, 2, 3, rgb.data(), 95);
      break;
    case Writer::kPng:
      stbi_write_png_to_func(Append, &out, 3, 2, 3, rgb.data(), 9);
      break;
    case Writer::kBmp:
      stbi_write_bmp_to_func(Append, &out, 3, 2, 3, rgb.data());
      break;
    case Writer::kTga:
      stbi_write_tga_to_func(Append, &out, 3, 2, 3, rgb.data());
      break;
    case Writer::kHdr:
      stbi_write_hdr_to_func(Append, &out, 3, 2, 3, floats.data());
      break;
  }
  return out;
}

// 1 × 1 pictures of the formats stb writes none of.
std::string Gif() {  // white, from a two-colour palette
  return std::string("GIF89a\x01\x00\x01\x00\x80\x00\x00\xFF\xFF\xFF\x00\x00\x00", 19) +
         std::string("\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3B", 16);
}
std::string Pic(uint8_t r, uint8_t g, uint8_t b) {  // one uncompressed RGB packet
  std::string bytes("\x53\x80\xF6\x34", 4);
  bytes.resize(88, '\0');
  bytes += "PICT" + hostile::Be16(1) + hostile::Be16(1) + std::string(8, '\0');
  return bytes + std::string("\x00\x08\x00\xE0", 4) + char(r) + char(g) + char(b);
}

}  // namespace

// Each format from its first byte, read by its own reader: header and
// colour agree with what was written.
TEST(ImageDecoding, EveryFormatIsReadByItsOwnReader) {
  const struct {
    const char* name;
    std::string bytes;
    int32_t format, width, height;
    uint8_t r, g, b;
    int tolerance;
  } cases[] = {
      {"JPEG", Written(Writer::kJpeg, 200, 40, 90), kImageJpeg, 3, 2, 200, 40, 90, 8},
      {"PNG", Written(Writer::kPng, 200, 40, 90), kImagePng, 3, 2, 200, 40, 90, 0},
      {"GIF", Gif(), kImageGif, 1, 1, 255, 255, 255, 0},
      {"BMP", Written(Writer::kBmp, 200, 40, 90), kImageBmp, 3, 2, 200, 40, 90, 0},
      {"PSD", hostile::Psd1x1(200, 40, 90, 255), kImagePsd, 1, 1, 200, 40, 90, 0},
      {"PIC", Pic(200, 40, 90), kImagePic, 1, 1, 200, 40, 90, 0},
      {"PNM", std::string("P6\n1 1\n255\n\xC8\x28\x5A"), kImagePnm, 1, 1, 200, 40, 90, 0},
      {"HDR", Written(Writer::kHdr, 255, 255, 255), kImageHdr, 3, 2, 255, 255, 255, 1},
      {"TGA", Written(Writer::kTga, 200, 40, 90), kImageTga, 3, 2, 200, 40, 90, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto* bytes = reinterpret_cast<const uint8_t*>(c.bytes.data());
    ImageHeader header;
    ASSERT_TRUE(ReadImageHeader(bytes, c.bytes.size(), true, &header));
    EXPECT_EQ(header.format, c.format);
    EXPECT_EQ(header.width, c.width);
    EXPECT_EQ(header.height, c.height);
    // Only the start of the file: a header that reads to its end is not
    // taken, since the file may go on.
    EXPECT_FALSE(ReadImageHeader(bytes, 10, false, &header));
    DecodedImage image;
    ASSERT_TRUE(DecodeImage(bytes, c.bytes.size(), 3, &image));
    EXPECT_EQ(image.header.width, c.width);
    EXPECT_EQ(image.header.channels, 3);
    const uint8_t* last = image.pixels.get() + (c.width * c.height - 1) * 3;
    EXPECT_NEAR(last[0], c.r, c.tolerance);
    EXPECT_NEAR(last[1], c.g, c.tolerance);
    EXPECT_NEAR(last[2], c.b, c.tolerance);
  }
}

// What the decoder's buffers take is counted with the bit depth: an 8192 ×
// 8192 RGBA PNG of 8-bit samples is within the budget, one of 16-bit samples
// (537 MB for its rows and as much for its picture) is refused before the
// decoder allocates anything, though its header and chunks are sound.
TEST(ImageDecoding, TheBudgetCountsTheBitDepth) {
  const std::string idat(9000, '\0');
  const std::string deep = hostile::Png(8192, 8192, 16, 6, idat);
  const std::string plain = hostile::Png(8192, 8192, 8, 6, idat);
  const auto* deep_bytes = reinterpret_cast<const uint8_t*>(deep.data());
  const auto* plain_bytes = reinterpret_cast<const uint8_t*>(plain.data());
  EXPECT_TRUE(ImageBytesComplete(kImagePng, deep_bytes, deep.size()));
  EXPECT_GT(ImageDecodeCost(deep_bytes, deep.size(), 4), kImageDecodeBudget);
  ImageHeader header;
  EXPECT_FALSE(ImageMayDecode(deep_bytes, deep.size(), 4, &header));
  DecodedImage image;
  EXPECT_FALSE(DecodeImage(deep_bytes, deep.size(), 4, &image));
  EXPECT_TRUE(ImageMayDecode(plain_bytes, plain.size(), 4, &header));
  EXPECT_LE(ImageDecodeCost(plain_bytes, plain.size(), 4), kImageDecodeBudget);
  EXPECT_GE(ImageDecodeCost(plain_bytes, plain.size(), 4), int64_t(8192) * 8192 * 8);

  // A small 16-bit picture decodes to the high byte of each sample.
  const std::string row = std::string(1, '\0') + "\x12\x34\x56\x78\x9A\xBC\xDE\xF0" +
                          "\x01\x02\x03\x04\x05\x06\xFF\xFF";
  const std::string small = hostile::Png(2, 1, 16, 6, hostile::StoredZlib(row));
  ASSERT_TRUE(DecodeImage(reinterpret_cast<const uint8_t*>(small.data()), small.size(), 4, &image));
  EXPECT_EQ(std::vector<uint8_t>(image.pixels.get(), image.pixels.get() + 8),
            (std::vector<uint8_t>{0x12, 0x56, 0x9A, 0xDE, 0x01, 0x03, 0x05, 0xFF}));
}

// The decoder grows a PNG's inflated data no further than the rows its
// header names: a plain image fills them exactly, an interlaced one's passes
// take a little more (here 22 bytes where a plain 3 x 2 image has 20), and a
// 1 x 1 image whose data inflates to a megabyte is refused (the decoder
// grew its buffer to twice that; a seed of the thumbnail and preview fuzz
// targets keeps the case at 128 MiB).
TEST(ImageDecoding, PngDataInflatesNoFurtherThanItsRows) {
  // Adam7 passes of 3 x 2: (0,0); none; none; (2,0); none; (1,0); row 1.
  const std::string passes = std::string("\0\x10\x11\x12", 4) + std::string("\0\x20\x21\x22", 4) +
                             std::string("\0\x30\x31\x32", 4) +
                             std::string("\0\x40\x41\x42\x50\x51\x52\x60\x61\x62", 10);
  std::string png = hostile::Png(3, 2, 8, 2, hostile::StoredZlib(passes));
  png[8 + 8 + 12] = 1;  // interlaced
  DecodedImage image;
  ASSERT_TRUE(DecodeImage(reinterpret_cast<const uint8_t*>(png.data()), png.size(), 3, &image));
  EXPECT_EQ(std::vector<uint8_t>(image.pixels.get(), image.pixels.get() + 18),
            (std::vector<uint8_t>{0x10, 0x11, 0x12, 0x30, 0x31, 0x32, 0x20, 0x21, 0x22,  //
                                  0x40, 0x41, 0x42, 0x50, 0x51, 0x52, 0x60, 0x61, 0x62}));

  std::string rows(1 << 20, '\0');
  std::string big;
  for (size_t at = 0; at < rows.size(); at += 65535) {
    const std::string block = hostile::StoredZlib(rows.substr(at, 65535));
    // One zlib stream of stored blocks: the header once, the check at the end.
    big += at == 0 ? block.substr(0, block.size() - 4) : block.substr(2, block.size() - 6);
    if (at + 65535 < rows.size()) big[big.size() - 65535 - 5] = 0;  // not the final block
  }
  big += hostile::Be32(0);
  const std::string flood = hostile::Png(1, 1, 8, 2, big);
  EXPECT_FALSE(
      DecodeImage(reinterpret_cast<const uint8_t*>(flood.data()), flood.size(), 3, &image));
}
