#include "extractors/SvgExtractors.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "extractors/Pixels.h"
#include "framework/storage/FileHelpers.h"
#include "graphics/icons/SvgRaster.h"
#include "graphics/raster/Blits.h"

namespace {

ExtractorOption gSvgOptions[] = {
    {"VALUEEDIT;Thumbnail vertical resolution;64;512;1;10;%d;lines",
     "Select the vertical resolution of the cached thumbnail image.",
     1,
     1,
     2,
     {.integer = 128}},
    {nullptr, nullptr, 0, 0, 0, {.integer = 0}},
};

ExtractorDescriptor gSvgExtractors[] = {
    {"SVG Extractor", nullptr, "Extracts thumbnail image", nullptr, "*.svg", kExtractorContent,
     kExtractorVersion1, reinterpret_cast<void*>(&ExtractSvgThumbnail), gSvgOptions},
    {"SVG Metadata Extractor", nullptr,
     "Extracts {Width}, {Height}, {Version} from scalable vector graphics files",
     "Width: {Width}|Height: {Height}", "*.svg", kExtractorMetadata, 0x10000,
     reinterpret_cast<void*>(&ExtractSvgMetadata), nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr},
};

// The whole file as a NUL-terminated text; empty and false when unreadable.
bool ReadText(const char* path, std::string& text) {
  void* block = nullptr;
  const int32_t n = ReadWholeFile(path, &block);
  if (n < 0) {
    free(block);
    return false;
  }
  text.assign(static_cast<const char*>(block), size_t(n));
  free(block);
  return true;
}

// A length after an optional opening quote in pixels at 96 per inch, for
// the units an absolute size may carry; *percent is set for a size in %,
// whose number is returned as it stands.
long LengthAfter(const char* p, bool* percent) {
  *percent = false;
  if (*p == '"' || *p == '\'') p++;
  char* end = nullptr;
  const double number = strtod(p, &end);
  if (end == p || !std::isfinite(number)) return atol(p);
  static const struct {
    const char* unit;
    double pixels;
  } kUnits[] = {{"mm", 96.0 / 25.4}, {"cm", 96.0 / 2.54}, {"in", 96.0},
                {"pt", 96.0 / 72.0}, {"pc", 16.0},        {"px", 1.0}};
  double scale = 1.0;
  for (const auto& u : kUnits)
    if (strncmp(end, u.unit, 2) == 0) scale = u.pixels;
  *percent = *end == '%';
  const double pixels = number * scale;
  return std::fabs(pixels) < 2e9 ? std::lround(pixels) : 0;
}

}  // namespace

ExtractorDescriptor* GetSvgExtractors() {
  return gSvgExtractors;
}

int32_t ExtractSvgThumbnail(const char* path, void** blob, int32_t* size, const uint8_t*) {
  const int64_t option = gSvgOptions[0].wide.integer;
  const int32_t H = int32_t(option < 1 ? 1 : option > 4096 ? 4096 : option);
  std::string text;
  if (!ReadText(path, text)) return -1;
  double iw = 0, ih = 0;
  if (!SvgIntrinsicSize(text.data(), text.size(), &iw, &ih) || !(iw > 0) || !(ih > 0)) return -1;
  const float wf = float(H) * float(iw) / float(ih);
  if (!(wf >= 1) || wf > 32767) return -1;
  const int32_t W = int32_t(wf);
  PBitmap drawing;
  drawing.Create(PRect(0, 0, float(W), float(H)), 4);
  if (!drawing.pixels) return -1;
  if (RasterizeSvgScaled(text.data(), text.size(), double(H) / ih, drawing) != kOk) return -1;
  // A document that draws nothing has no shape to show.
  const int64_t count = int64_t(W) * H;
  bool drawn = false;
  for (int64_t i = 0; i < count && !drawn; i++) drawn = drawing.pixels[4 * i + 3] != 0;
  if (!drawn) return -1;
  PBitmap ground;
  ground.Create(PRect(0, 0, float(W), float(H)), 4);
  if (!ground.pixels) return -1;
  FillCheckerboard(ground);
  DrawBitmap(ground, drawing, ground.Frame(), kDrawBlend);
  // The canvas holds blue, green, red, alpha; the blob wants red first.
  SwapRedBlue32(ground.pixels, count);
  std::unique_ptr<uint8_t[]> rgb(new (std::nothrow) uint8_t[size_t(count * 3)]);
  if (!rgb) return -1;
  ConvertArgbToRgb(ground.pixels, rgb.get(), count);
  int32_t n = 0;
  void* result = MakeRgbBlob(rgb.get(), W, H, &n);
  if (!result) return -1;
  *blob = result;
  *size = n;
  return 0;
}

int32_t ExtractSvgMetadata(const char* path, MetadataItem** items, int32_t* count) {
  std::string text;
  if (!ReadText(path, text)) return -1;
  const char* s = text.c_str();
  long width = 0, height = 0, box_w = 0, box_h = 0;
  bool width_percent = false, height_percent = false;
  const char* w = strstr(s, "width=");
  if (w) width = LengthAfter(w + 6, &width_percent);
  const char* h = strstr(s, "height=");
  if (h) height = LengthAfter(h + 7, &height_percent);
  if (const char* box = strstr(s, "viewBox=")) {
    const char* a = strchr(box, ' ');
    const char* b = a ? strchr(a + 1, ' ') : nullptr;
    if (b) box_w = atol(b + 1);
    const char* c = b ? strchr(b + 1, ' ') : nullptr;
    if (c) box_h = atol(c + 1);
  }
  // A size in % is the viewBox's, where there is one.
  if (!w || width == 0 || (width_percent && box_w > 0)) width = box_w;
  if (!h || height == 0 || (height_percent && box_h > 0)) height = box_h;
  std::string version;
  if (const char* v = strstr(s, "version=\"")) {
    const char* begin = v + 9;
    const char* end = strchr(begin, '"');
    if (end) version.assign(begin, size_t(end - begin));
  }
  if (version.empty()) version = "N/A";
  auto* block = static_cast<MetadataItem*>(calloc(4, sizeof(MetadataItem)));
  if (!block) return -3;
  block[0].SetInteger("Width", width, 114);
  block[1].SetInteger("Height", height, 114);
  block[2].SetString("Version", version.c_str(), 1);
  block[3].SetString("Format", "SVG", 1);
  *items = block;
  *count = 4;
  return 0;
}
