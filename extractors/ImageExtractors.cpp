#include "extractors/ImageExtractors.h"

#include <stb/stb_image_resize.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "extractors/Exif.h"
#include "extractors/ThumbnailChild.h"
#include "extractors/detail/Pixels.h"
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

// Revision 2: every image decoded through one door. A 16-bit PNM's
// thumbnail takes each sample's first (high) byte, a PSD's colours darker
// than their matte stay black, and a broken JPEG is no longer read as the
// image of another format inside it: what revision 1 stored is extracted
// again.
constexpr int32_t kImageExtractorVersion = 2 * kExtractorVersion1;

ExtractorDescriptor gImageExtractors[] = {
    {"Image Extractor", nullptr, "Extracts thumbnail image", nullptr, kImageMasks,
     kExtractorContent, kImageExtractorVersion, reinterpret_cast<void*>(&ExtractImageThumbnail),
     gImageOptions},
    {"Image Metadata Extractor", nullptr,
     "Extracts {Format}, {Resolution}, {Width}, {Height}, {Channels} from image files, and all "
     "EXIF data from JPEGs",
     "Resolution: {Resolution}|Color Channels: {Channels}", kImageMasks, kExtractorMetadata,
     kImageExtractorVersion, reinterpret_cast<void*>(&ExtractImageMetadata), nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr},
};

bool Stopped(const uint8_t* stop) {
  return stop && *stop;
}

struct FileCloser {
  void operator()(FILE* f) const { fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

}  // namespace

ExtractorDescriptor* GetImageExtractors() {
  return gImageExtractors;
}

int32_t ImageThumbnailFromBytes(const uint8_t* bytes, size_t size, int32_t height_limit,
                                void** blob, int32_t* blob_size, const uint8_t* stop) {
  const int32_t H = height_limit < 1 ? 1 : height_limit > 4096 ? 4096 : height_limit;
  ImageHeader header;
  if (!ReadImageHeader(bytes, size, true, &header)) return -1;
  // Grey pictures, with alpha or not, are decoded and scaled as one channel
  // (the alpha is not shown) and made colour at the thumbnail's size: a
  // third of the work and memory of decoding them as colour.
  int C = header.channels == 4 ? 4 : header.channels <= 2 ? 1 : 3;
  // The JPEG decoder turns its colours into four channels several times
  // faster than into three: an opaque fourth channel costs less than it saves.
  const bool opaque = C == 3 && header.format == kImageJpeg;
  if (opaque) C = 4;
  DecodedImage decoded;
  if (!DecodeImage(bytes, size, C, &decoded)) return -1;
  if (Stopped(stop)) return -1;
  const int w = decoded.header.width, h = decoded.header.height;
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
  const uint8_t* pixels = decoded.pixels.get();
  std::unique_ptr<uint8_t[]> shrunk, scaled;
  if (tw != w || th != h) {
    // Blocks averaged down to twice the thumbnail's size or more first: the
    // filter's work then no longer grows with the picture's.
    int sw = w, sh = h;
    const int64_t factor = std::min(w / (2 * tw), h / (2 * th));
    if (factor >= 2) {
      if (!ShrinkByBlocks(pixels, w, h, C, int32_t(factor), &shrunk, &sw, &sh)) return -1;
      decoded = DecodedImage();
      pixels = shrunk.get();
      if (Stopped(stop)) return -1;
    }
    scaled.reset(new (std::nothrow) uint8_t[size_t(tw * th * C)]);
    if (!scaled) return -1;
    auto filter = [](int64_t to, int64_t from) {
      return to > from ? STBIR_FILTER_CATMULLROM : STBIR_FILTER_MITCHELL;
    };
    if (!stbir_resize(pixels, sw, sh, 0, scaled.get(), int(tw), int(th), 0, STBIR_TYPE_UINT8, C,
                      STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP, STBIR_EDGE_CLAMP,
                      filter(tw, sw), filter(th, sh), STBIR_COLORSPACE_LINEAR, nullptr))
      return -1;
    pixels = scaled.get();
  }
  if (Stopped(stop)) return -1;
  const int64_t count = tw * th;
  std::unique_ptr<uint8_t[]> rgb(new (std::nothrow) uint8_t[size_t(count * 3)]);
  if (!rgb) return -1;
  if (opaque) {
    ConvertArgbToRgb(pixels, rgb.get(), count);
  } else if (C == 4) {
    PBitmap ground, picture;
    ground.Create(PRect(0, 0, float(tw), float(th)), 4);
    if (!ground.pixels) return -1;
    FillCheckerboard(ground);
    picture.CreateWithPixels(PRect(0, 0, float(tw), float(th)), 4, const_cast<uint8_t*>(pixels));
    DrawBitmap(ground, picture, ground.Frame(), kDrawBlend);
    ConvertArgbToRgb(ground.pixels, rgb.get(), count);
  } else if (C == 1) {
    ExpandGreyToRgb(pixels, rgb.get(), count);
  } else {
    memcpy(rgb.get(), pixels, size_t(count * 3));
  }
  if (Stopped(stop)) return -1;
  int32_t n = 0;
  void* result = MakeRgbBlob(rgb.get(), int32_t(tw), int32_t(th), &n);
  if (!result) return -1;
  *blob = result;
  *blob_size = n;
  return 0;
}

int32_t ExtractImageThumbnail(const char* path, void** blob, int32_t* size, const uint8_t* stop) {
  const int64_t limit = gImageOptions[0].wide.integer;
  return ThumbnailInChild(kThumbnailImage, path, int32_t(std::clamp<int64_t>(limit, 1, 4096)), blob,
                          size, stop);
}

int32_t GifChannels(FILE* file) {
  uint8_t header[13];
  if (!file || fread(header, 1, sizeof header, file) != sizeof header ||
      memcmp(header, "GIF8", 4) != 0)
    return -1;
  auto skip = [file](long bytes) { return fseek(file, bytes, SEEK_CUR) == 0; };
  if ((header[10] & 0x80) && !skip(3L << ((header[10] & 7) + 1))) return -1;
  // As the decoder does: the last graphic control block read decides, and
  // only one of the standard length counts.
  bool transparent = false;
  for (;;) {
    const int block = fgetc(file);
    if (block == 0x2C) return transparent ? 4 : 3;
    if (block != 0x21) return -1;  // the trailer, the end or damage
    const int label = fgetc(file);
    if (label == EOF) return -1;
    bool first = true;
    for (int length; (length = fgetc(file)) != 0; first = false) {
      if (length == EOF) return -1;
      if (label == 0xF9 && first && length == 4) {
        const int flags = fgetc(file);
        if (flags == EOF || !skip(3)) return -1;
        transparent = (flags & 1) != 0;
      } else if (!skip(length)) {
        return -1;
      }
    }
  }
}

int32_t PsdChannels(const uint8_t* head, size_t size) {
  if (!head || size < 14) return -1;
  return (head[12] << 8 | head[13]) >= 4 ? 4 : 3;
}

namespace {

// The first bytes of an image file for its header, from byte 0 in memory:
// 64 KB, doubled while the header reads on past them, up to the whole file
// or kMaxImageFileBytes. Only a header is read, so a larger file has one too.
bool ReadImageFileHeader(FILE* file, std::vector<uint8_t>* bytes, ImageHeader* header) {
  if (fseek(file, 0, SEEK_END) != 0) return false;
  const long size = ftell(file);
  if (size <= 0 || fseek(file, 0, SEEK_SET) != 0) return false;
  const size_t readable = size_t(std::min<int64_t>(size, kMaxImageFileBytes));
  bytes->clear();
  for (size_t want = size_t(64) << 10;; want *= 2) {
    want = std::min(want, readable);
    const size_t had = bytes->size();
    bytes->resize(want);
    bytes->resize(had + fread(bytes->data() + had, 1, want - had, file));
    const bool all = bytes->size() == size_t(size);
    if (ReadImageHeader(bytes->data(), bytes->size(), all, header)) return true;
    if (bytes->size() < want || want == readable) return false;
  }
}

}  // namespace

int32_t ExtractImageMetadata(const char* path, MetadataItem** items, int32_t* count) {
  FilePtr file(fopen(path, "rb"));
  if (!file) return -1;
  std::vector<uint8_t> head;
  ImageHeader header;
  if (!ReadImageFileHeader(file.get(), &head, &header)) return -1;
  const int32_t format = header.format;
  const int w = header.width, h = header.height;
  int channels = header.channels;
  // The decoder's header says 4 for every GIF and PSD: what the picture
  // holds is read from the file itself.
  if (format == kImageGif && fseek(file.get(), 0, SEEK_SET) == 0) {
    const int32_t gif = GifChannels(file.get());
    if (gif > 0) channels = gif;
  } else if (const int32_t psd = format == kImagePsd ? PsdChannels(head.data(), head.size()) : -1;
             psd > 0) {
    channels = psd;
  }
  file.reset();
  // A record of this call's own: files read at once never share one.
  ExifInfo exif;
  if (format == kImageJpeg) ReadJpegExif(path, exif);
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
