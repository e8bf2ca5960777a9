#include "extractors/ImageExtractors.h"

#include <stb/stb_image.h>
#include <stb/stb_image_resize.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "extractors/Exif.h"
#include "extractors/Pixels.h"
#include "graphics/raster/Blits.h"

namespace {

constexpr const char* kImageMasks = "*.jpg;*.jpeg;*.png;*.tga;*.bmp;*.psd;*.gif;*.hdr;*.pic;*.pnm";

ExtractorOption gImageOptions[] = {
    {"VALUEEDIT;Thumbnail vertical resolution;64;512;1;10;%d;lines",
     "Select the vertical resolution of the cached thumbnail image.",
     1,
     1,
     2,
     {.integer = 128}},
    {nullptr, nullptr, 0, 0, 0, {.integer = 0}},
};

ExtractorDescriptor gImageExtractors[] = {
    {"Image Extractor", nullptr, "Extracts thumbnail image", nullptr, kImageMasks,
     kExtractorContent, 0x10000, reinterpret_cast<void*>(&ExtractImageThumbnail), gImageOptions},
    {"Image Metadata Extractor", nullptr,
     "Extracts {Format}, {Resolution}, {Width}, {Height}, {Channels} from image files, and all "
     "EXIF data from JPEGs",
     "Resolution: {Resolution}|Color Channels: {Channels}", kImageMasks, kExtractorMetadata,
     0x10000, reinterpret_cast<void*>(&ExtractImageMetadata), nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr},
};

bool Stopped(const uint8_t* stop) {
  return stop && *stop;
}

struct FileCloser {
  void operator()(FILE* f) const { fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

struct StbFree {
  void operator()(uint8_t* p) const { stbi_image_free(p); }
};

}  // namespace

ExtractorDescriptor* GetImageExtractors() {
  return gImageExtractors;
}

int32_t SniffImageFormat(const uint8_t* b, size_t n) {
  if (!b) return 0;
  auto starts = [&](const char* sig, size_t k) { return n >= k && memcmp(b, sig, k) == 0; };
  if (n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return 1;
  if (starts("\x89PNG\r\n\x1a\n", 8)) return 2;
  if (starts("GIF87a", 6) || starts("GIF89a", 6)) return 3;
  if (starts("BM", 2) && n >= 18) {
    const uint32_t header =
        uint32_t(b[14]) | uint32_t(b[15]) << 8 | uint32_t(b[16]) << 16 | uint32_t(b[17]) << 24;
    if (header == 12 || header == 40 || header == 56 || header == 108 || header == 124) return 4;
  }
  if (starts("8BPS", 4)) return 5;
  if (n >= 92 && b[0] == 0x53 && b[1] == 0x80 && b[2] == 0xF6 && b[3] == 0x34 &&
      memcmp(b + 88, "PICT", 4) == 0)
    return 6;
  if (n >= 3 && b[0] == 'P' && (b[1] == '5' || b[1] == '6') &&
      (b[2] == ' ' || b[2] == '\n' || b[2] == '\r' || b[2] == '\t'))
    return 7;
  if (starts("#?RADIANCE\n", 11) || starts("#?RGBE\n", 7)) return 8;
  // TGA has no signature: a header whose fields all hold allowed values.
  if (n >= 18) {
    const uint8_t map = b[1], type = b[2], bpp = b[16];
    const uint16_t w = uint16_t(b[12] | b[13] << 8), h = uint16_t(b[14] | b[15] << 8);
    const bool type_ok =
        type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
    const bool bpp_ok = bpp == 8 || bpp == 15 || bpp == 16 || bpp == 24 || bpp == 32;
    const bool mapped = type == 1 || type == 9;
    if (map <= 1 && type_ok && w > 0 && h > 0 && (mapped ? map == 1 : bpp_ok)) return 9;
  }
  return 0;
}

const char* ImageFormatName(int32_t code) {
  static const char* const kNames[] = {nullptr, "JPEG", "PNG", "GIF", "BMP",
                                       "PSD",   "PIC",  "PNM", "HDR", "TGA"};
  return code >= 1 && code <= 9 ? kNames[code] : nullptr;
}

int32_t ExtractImageThumbnail(const char* path, void** blob, int32_t* size, const uint8_t* stop) {
  const int64_t limit = gImageOptions[0].wide.integer;
  const int32_t H = int32_t(limit < 1 ? 1 : limit > 4096 ? 4096 : limit);
  FilePtr file(fopen(path, "rb"));
  if (!file) return -1;
  int w = 0, h = 0, channels = 0;
  if (!stbi_info_from_file(file.get(), &w, &h, &channels)) return -1;
  const int C = channels == 4 ? 4 : 3;
  std::unique_ptr<uint8_t, StbFree> decoded(stbi_load_from_file(file.get(), &w, &h, &channels, C));
  file.reset();
  if (!decoded || w <= 0 || h <= 0) return -1;
  if (Stopped(stop)) return -1;
  int64_t tw = w, th = h;
  if (h > H) {
    th = H;
    tw = (int64_t(w) * H / h + 3) & ~int64_t(3);
  } else if (w > 4 * H) {
    tw = 4 * H;
    th = int64_t(4) * h * H / w;
  }
  if (tw < 1) tw = 1;
  if (th < 1) th = 1;
  // The blob keeps its size in 16 bits.
  if (tw > 32767 || th > 32767) return -1;
  const uint8_t* pixels = decoded.get();
  std::unique_ptr<uint8_t[]> scaled;
  if (tw != w || th != h) {
    scaled.reset(new (std::nothrow) uint8_t[size_t(tw * th * C)]);
    if (!scaled) return -1;
    auto filter = [](int64_t to, int64_t from) {
      return to > from ? STBIR_FILTER_CATMULLROM : STBIR_FILTER_MITCHELL;
    };
    if (!stbir_resize(decoded.get(), w, h, 0, scaled.get(), int(tw), int(th), 0, STBIR_TYPE_UINT8,
                      C, STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP, STBIR_EDGE_CLAMP,
                      filter(tw, w), filter(th, h), STBIR_COLORSPACE_LINEAR, nullptr))
      return -1;
    pixels = scaled.get();
  }
  if (Stopped(stop)) return -1;
  const int64_t count = tw * th;
  std::unique_ptr<uint8_t[]> rgb(new (std::nothrow) uint8_t[size_t(count * 3)]);
  if (!rgb) return -1;
  if (C == 4) {
    PBitmap ground, picture;
    ground.Create(PRect(0, 0, float(tw), float(th)), 4);
    if (!ground.pixels) return -1;
    FillCheckerboard(ground);
    picture.CreateWithPixels(PRect(0, 0, float(tw), float(th)), 4, const_cast<uint8_t*>(pixels));
    DrawBitmap(ground, picture, ground.Frame(), kDrawBlend);
    ConvertArgbToRgb(ground.pixels, rgb.get(), count);
  } else {
    memcpy(rgb.get(), pixels, size_t(count * 3));
  }
  if (Stopped(stop)) return -1;
  int32_t n = 0;
  void* result = MakeRgbBlob(rgb.get(), int32_t(tw), int32_t(th), &n);
  if (!result) return -1;
  *blob = result;
  *size = n;
  return 0;
}

int32_t ExtractImageMetadata(const char* path, MetadataItem** items, int32_t* count) {
  FilePtr file(fopen(path, "rb"));
  if (!file) return -1;
  uint8_t head[kImageSniffBytes];
  const size_t got = fread(head, 1, sizeof head, file.get());
  const int32_t format = SniffImageFormat(head, got);
  if (format == 0 || fseek(file.get(), 0, SEEK_SET) != 0) return -1;
  int w = 0, h = 0, channels = 0;
  if (!stbi_info_from_file(file.get(), &w, &h, &channels)) return -1;
  file.reset();
  // A record of this call's own: files read at once never share one.
  ExifInfo exif;
  if (format == 1) ReadJpegExif(path, exif);
  MetadataItemArray array;
  bool ok = array.Reserve(MetadataItemArray::kGrowStep);
  MetadataItem* item;
  if (ok && (item = array.Add())) item->SetInteger("Width", w, 114);
  if (ok && (item = array.Add())) item->SetInteger("Height", h, 114);
  if (ok && (item = array.Add())) item->SetInteger("Channels", channels, 2);
  if (ok && (item = array.Add()))
    item->SetInteger("Resolution", int64_t(uint64_t(uint32_t(w)) << 32 | uint32_t(h)), 130);
  if (ok && (item = array.Add())) item->SetString("Format", ImageFormatName(format), 1);
  if (array.Count() != 5) return -3;
  if (exif.filled && !ExifToItems(exif, array)) return -3;
  return array.Detach(items, count);
}
