#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <cstring>
#include <string>
#include <vector>

#include "extractors/HostileImages.h"
#include "extractors/previews/PreviewBlob.h"

namespace {

std::vector<uint8_t> ImageBlob(uint32_t code, int32_t w, int32_t h,
                               const std::vector<uint8_t>& data) {
  std::vector<uint8_t> blob(8);
  std::memcpy(blob.data(), &code, 4);
  blob[4] = uint8_t(w), blob[5] = uint8_t(w >> 8), blob[6] = uint8_t(h), blob[7] = uint8_t(h >> 8);
  blob.insert(blob.end(), data.begin(), data.end());
  return blob;
}

std::vector<uint8_t> Jpeg(int32_t w, int32_t h) {
  std::vector<uint8_t> rgb(size_t(w) * h * 3, 0x80);
  std::vector<uint8_t> out;
  stbi_write_jpg_to_func(
      [](void* context, void* data, int size) {
        auto* v = static_cast<std::vector<uint8_t>*>(context);
        v->insert(v->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
      },
      &out, w, h, 3, rgb.data(), 90);
  return out;
}

}  // namespace

TEST(PreviewBlob, DecodesPixelsInTheirByteOrder) {
  PreviewImage image;
  auto rgb = ImageBlob(kBlobRgb, 2, 1, {1, 2, 3, 4, 5, 6});
  ASSERT_EQ(DecodePreviewImage(rgb.data(), rgb.size(), &image), 0);
  EXPECT_EQ(image.pixels, (std::vector<uint32_t>{0xff010203, 0xff040506}));
  auto argb = ImageBlob(kBlobArgb, 1, 1, {1, 2, 3, 0});
  ASSERT_EQ(DecodePreviewImage(argb.data(), argb.size(), &image), 0);
  EXPECT_EQ(image.pixels, (std::vector<uint32_t>{0x00010203}));
  auto jpeg = ImageBlob(kBlobJpeg, 20, 12, Jpeg(20, 12));
  ASSERT_EQ(DecodePreviewImage(jpeg.data(), jpeg.size(), &image), 0);
  EXPECT_EQ(image.width, 20);
  EXPECT_EQ(image.height, 12);
  EXPECT_EQ(image.pixels.size(), 240u);
  EXPECT_EQ(image.pixels[0] >> 24, 0xffu);
  // 16-bit grey samples, big-endian: the high byte of each, in every channel.
  auto grey16 = ImageBlob(kBlobJpeg, 2, 2, {'P', '5',  ' ', '2', ' ', '2', ' ', '6', '5', '5', '3',
                                            '5', '\n', 1,   2,   3,   4,   5,   6,   7,   8});
  ASSERT_EQ(DecodePreviewImage(grey16.data(), grey16.size(), &image), 0);
  EXPECT_EQ(image.pixels, (std::vector<uint32_t>{0xff010101, 0xff030303, 0xff050505, 0xff070707}));
}

// Blobs that lie about their size, or hold what does not decode, show
// nothing instead of being read past their end.
TEST(PreviewBlob, RefusesShortAndCorruptBlobs) {
  std::vector<uint8_t> jpeg = Jpeg(20, 12);
  std::vector<uint8_t> corrupt = jpeg;
  corrupt.resize(corrupt.size() / 3);
  std::memset(corrupt.data() + 2, 0xff, 16);
  // A table declaring 257 codes, one more than a table holds, after the start
  // of image and behind the scan.
  std::vector<uint8_t> table = {0xFF, 0xC4, 0x01, 0x14, 0x10};
  for (int bits = 1; bits <= 16; bits++) table.push_back(bits == 8 ? 255 : bits == 9 ? 2 : 0);
  for (int i = 0; i < 257; i++) table.push_back(uint8_t(i));
  std::vector<uint8_t> table_in_front(jpeg.begin(), jpeg.begin() + 2);
  table_in_front.insert(table_in_front.end(), table.begin(), table.end());
  table_in_front.insert(table_in_front.end(), jpeg.begin() + 2, jpeg.end());
  std::vector<uint8_t> table_behind(jpeg.begin(), jpeg.end() - 2);
  table_behind.insert(table_behind.end(), table.begin(), table.end());
  table_behind.insert(table_behind.end(), {0xFF, 0xD9});
  const std::vector<std::vector<uint8_t>> blobs = {
      ImageBlob(kBlobRgb, 2, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}),  // one byte short
      ImageBlob(kBlobArgb, 1, 1, {1, 2, 3}),
      ImageBlob(kBlobRgb, 0, 5, {}),
      ImageBlob(kBlobJpeg, 20, 12, corrupt),
      ImageBlob(kBlobJpeg, 40, 24, jpeg),  // decodes to another size
      ImageBlob(kBlobJpeg, 20, 12, {}),
      ImageBlob(kBlobJpeg, 20, 12, table_in_front),
      ImageBlob(kBlobJpeg, 20, 12, table_behind),
      // The decoder reads other formats too: a PNM whose width overflows.
      ImageBlob(kBlobJpeg, 20, 12, {'P', '5', ' ', '8', '8', '8', '8', '8', '8',  '8', '8', '8',
                                    '8', '8', ' ', '1', ' ', '2', '5', '5', '\n', 0,   0}),
      ImageBlob(kBlobUtf8, 1, 1, {1, 2, 3, 4}),
      {0x52, 0x47, 0x42},
  };
  for (size_t i = 0; i < blobs.size(); i++) {
    PreviewImage image;
    EXPECT_EQ(DecodePreviewImage(blobs[i].data(), blobs[i].size(), &image), -1) << i;
    EXPECT_TRUE(image.pixels.empty()) << i;
  }
}

// A damaged cache may hold any image in a 'JPG ' blob: it meets the checks
// of an image file before the decoder reads it. Each of these stopped the
// preview's worker: a Radiance run of length 0 for ever, a PNG's empty first
// data chunk with a null pointer, a data chunk's claim with a gigabyte.
TEST(PreviewBlob, DamagedImagesInAJpegBlobAreRefused) {
  auto blob = [](int32_t w, int32_t h, const std::string& bytes) {
    return ImageBlob(kBlobJpeg, w, h, std::vector<uint8_t>(bytes.begin(), bytes.end()));
  };
  const std::string rgb_row = std::string(1, '\0') + "\x40\x40\x40";
  const struct {
    const char* name;
    std::vector<uint8_t> blob;
  } cases[] = {
      {"Radiance runs of length 0", blob(8, 2, hostile::RadianceOfEmptyRuns())},
      {"PNG with an empty first data chunk",
       blob(1, 1, hostile::Png(1, 1, 8, 2, hostile::StoredZlib(rgb_row), true))},
      {"53-byte PNG claiming 1.5 GiB", blob(1, 1, hostile::PngClaimingData(1536u << 20))},
      {"53-byte PNG claiming 2 GiB", blob(1, 1, hostile::PngClaimingData(2047u << 20))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PreviewImage image;
    EXPECT_EQ(DecodePreviewImage(c.blob.data(), c.blob.size(), &image), -1);
    EXPECT_TRUE(image.pixels.empty());
  }
  // The same PNG without the empty chunk is shown.
  PreviewImage image;
  const auto png = blob(1, 1, hostile::Png(1, 1, 8, 2, hostile::StoredZlib(rgb_row)));
  ASSERT_EQ(DecodePreviewImage(png.data(), png.size(), &image), 0);
  EXPECT_EQ(image.pixels, std::vector<uint32_t>{0xff404040});
  // A PSD colour darker than its white matte allows stays black, with its
  // alpha.
  const auto psd = blob(1, 1, hostile::Psd1x1(0, 0, 0, 128));
  ASSERT_EQ(DecodePreviewImage(psd.data(), psd.size(), &image), 0);
  EXPECT_EQ(image.pixels, std::vector<uint32_t>{0x80000000});
}

TEST(PreviewBlob, TextNeedsItsNul) {
  std::vector<uint8_t> blob(4);
  std::memcpy(blob.data(), &kBlobUtf8, 4);
  const std::string text = "[b]x[/b][0x1234]";
  blob.insert(blob.end(), text.begin(), text.end());
  PString out;
  EXPECT_EQ(ReadPreviewText(blob.data(), blob.size(), &out), -1);
  blob.push_back(0);
  ASSERT_EQ(ReadPreviewText(blob.data(), blob.size(), &out), 0);
  EXPECT_STREQ(out.Text(), text.c_str());
  std::memcpy(blob.data(), &kBlobRgb, 4);
  EXPECT_EQ(ReadPreviewText(blob.data(), blob.size(), &out), -1);
}

TEST(PreviewBlob, ShownSizes) {
  struct Case {
    int32_t w, h, row, shown_w, shown_h;
  };
  const Case cases[] = {
      {200, 128, 64, 100, 64}, {200, 128, 300, 200, 128}, {200, 128, 128, 200, 128},
      {200, 128, 0, 0, 0},     {3, 1000, 10, 0, 10},
  };
  for (const Case& c : cases) {
    int32_t w = -1, h = -1;
    ShownImageSize(c.w, c.h, c.row, &w, &h);
    EXPECT_EQ(w, c.shown_w) << c.row;
    EXPECT_EQ(h, c.shown_h) << c.row;
  }
  PreviewImage image;
  image.width = 4, image.height = 2;
  image.pixels.assign(8, 0xff336699);
  PreviewImage half = ScalePreviewImage(image, 2, 1);
  EXPECT_EQ(half.width, 2);
  ASSERT_EQ(half.pixels.size(), 2u);
  EXPECT_EQ(half.pixels[0], 0xff336699u);
}
