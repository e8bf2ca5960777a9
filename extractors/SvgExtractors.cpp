#include "extractors/SvgExtractors.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "extractors/SvgDrawingCost.h"
#include "extractors/ThumbnailChild.h"
#include "extractors/detail/Pixels.h"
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

// A length in pixels at 96 per inch, for the units an absolute size may
// carry; *percent is set for a size in %, whose number is returned as it
// stands. False for anything that is not a number with a known unit.
bool ParseLength(const std::string& value, long* pixels_out, bool* percent) {
  *percent = false;
  const char* p = value.c_str();
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') p++;
  char* end = nullptr;
  const double number = strtod(p, &end);
  if (end == p || !std::isfinite(number)) return false;
  static const struct {
    const char* unit;
    double pixels;
  } kUnits[] = {{"mm", 96.0 / 25.4}, {"cm", 96.0 / 2.54}, {"in", 96.0},
                {"pt", 96.0 / 72.0}, {"pc", 16.0},        {"px", 1.0}};
  double scale = 1.0;
  for (const auto& u : kUnits)
    if (strncmp(end, u.unit, 2) == 0) {
      scale = u.pixels;
      end += 2;
      break;
    }
  if (scale == 1.0 && *end == '%') {
    *percent = true;
    end++;
  }
  while (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r') end++;
  if (*end != 0) return false;
  const double pixels = number * scale;
  if (!(std::fabs(pixels) < 2e9)) return false;
  *pixels_out = std::lround(pixels);
  return true;
}

bool IsXmlBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool IsNameChar(char c) {
  return c != 0 && !IsXmlBlank(c) && c != '=' && c != '>' && c != '/' && c != '<';
}

// The attributes of the document's root element when it is an svg
// element: what comes before it (declaration, comments, doctype,
// processing instructions) is passed over, and nothing inside the
// drawing is looked at. False when the root is something else.
bool RootSvgAttributes(const std::string& text,
                       std::vector<std::pair<std::string, std::string>>* attributes) {
  size_t at = 0;
  const size_t n = text.size();
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) at = 3;
  for (;;) {
    while (at < n && IsXmlBlank(text[at])) at++;
    if (at >= n || text[at] != '<') return false;
    if (text.compare(at, 4, "<!--") == 0) {
      const size_t close = text.find("-->", at + 4);
      if (close == std::string::npos) return false;
      at = close + 3;
    } else if (text.compare(at, 2, "<?") == 0) {
      const size_t close = text.find("?>", at + 2);
      if (close == std::string::npos) return false;
      at = close + 2;
    } else if (text.compare(at, 2, "<!") == 0) {
      at = SvgDoctypeEnd(text.data(), n, at);
      if (at >= n) return false;
    } else {
      break;
    }
  }
  // The root element's name, with or without a namespace prefix.
  size_t name_end = at + 1;
  while (name_end < n && IsNameChar(text[name_end])) name_end++;
  const std::string name = text.substr(at + 1, name_end - at - 1);
  const size_t colon = name.rfind(':');
  if ((colon == std::string::npos ? name : name.substr(colon + 1)) != "svg") return false;
  at = name_end;
  for (;;) {
    while (at < n && IsXmlBlank(text[at])) at++;
    if (at >= n || text[at] == '>' || text[at] == '/') return true;
    const size_t begin = at;
    while (at < n && IsNameChar(text[at])) at++;
    if (at == begin) return true;  // not well formed: stop at what was read
    std::string attribute = text.substr(begin, at - begin);
    while (at < n && IsXmlBlank(text[at])) at++;
    if (at >= n || text[at] != '=') continue;  // a name without a value
    at++;
    while (at < n && IsXmlBlank(text[at])) at++;
    std::string value;
    if (at < n && (text[at] == '"' || text[at] == '\'')) {
      const size_t close = text.find(text[at], at + 1);
      if (close == std::string::npos) return true;
      value = text.substr(at + 1, close - at - 1);
      at = close + 1;
    } else {
      const size_t begin_value = at;
      while (at < n && !IsXmlBlank(text[at]) && text[at] != '>') at++;
      value = text.substr(begin_value, at - begin_value);
    }
    attributes->emplace_back(std::move(attribute), std::move(value));
  }
}

// The width and height of a viewBox ("min-x min-y width height", blanks or
// commas between); false unless all four are numbers and the size is not
// negative.
bool ViewBoxSize(const std::string& value, long* width, long* height) {
  double v[4];
  const char* p = value.c_str();
  for (double& number : v) {
    while (IsXmlBlank(*p) || *p == ',') p++;
    char* end = nullptr;
    number = strtod(p, &end);
    if (end == p || !std::isfinite(number) || std::fabs(number) >= 2e9) return false;
    p = end;
  }
  if (v[2] < 0 || v[3] < 0) return false;
  *width = std::lround(v[2]);
  *height = std::lround(v[3]);
  return true;
}

// Drawings that cost more than this many elements drawn, references
// followed, are not drawn: nested references multiply (twenty levels of two
// references each are a million), and the drawing library's own limit comes
// only after seconds of work, or never.
constexpr int64_t kMostDrawingCost = 100000;

}  // namespace

ExtractorDescriptor* GetSvgExtractors() {
  return gSvgExtractors;
}

int32_t ExtractSvgThumbnail(const char* path, void** blob, int32_t* size, const uint8_t* stop) {
  const int64_t option = gSvgOptions[0].wide.integer;
  const int32_t H = int32_t(option < 1 ? 1 : option > 4096 ? 4096 : option);
  return ThumbnailInChild(kThumbnailSvg, path, H, blob, size, stop);
}

int32_t DrawSvgThumbnail(const char* text, size_t length, int32_t height, void** blob,
                         int32_t* size) {
  const int32_t H = height < 1 ? 1 : height > 4096 ? 4096 : height;
  if (SvgDrawingCost(text, length, kMostDrawingCost) > kMostDrawingCost) return kExtractCutOff;
  double iw = 0, ih = 0;
  if (!SvgIntrinsicSize(text, length, &iw, &ih) || !(iw > 0) || !(ih > 0)) return -1;
  const float wf = float(H) * float(iw) / float(ih);
  if (!(wf >= 1) || wf > 32767) return -1;
  const int32_t W = int32_t(wf);
  PBitmap drawing;
  drawing.Create(PRect(0, 0, float(W), float(H)), 4);
  if (!drawing.pixels) return -1;
  if (RasterizeSvgScaled(text, length, double(H) / ih, drawing) != kOk) return -1;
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
  std::vector<std::pair<std::string, std::string>> attributes;
  RootSvgAttributes(text, &attributes);
  const std::string* width_text = nullptr;
  const std::string* height_text = nullptr;
  const std::string* box_text = nullptr;
  const std::string* version_text = nullptr;
  for (const auto& [name, value] : attributes) {
    const std::string** slot = name == "width"     ? &width_text
                               : name == "height"  ? &height_text
                               : name == "viewBox" ? &box_text
                               : name == "version" ? &version_text
                                                   : nullptr;
    if (slot && !*slot) *slot = &value;
  }
  long box_w = 0, box_h = 0;
  const bool has_box = box_text && ViewBoxSize(*box_text, &box_w, &box_h);
  // A size missing or 0 is the viewBox's, and so is one in %; a negative or
  // unreadable size is no size at all.
  const auto size = [&](const std::string* attribute, long box, long* out) {
    long value = 0;
    bool percent = false;
    if (attribute) {
      if (!ParseLength(*attribute, &value, &percent) || value < 0) return false;
      if (value != 0 && !(percent && has_box)) {
        *out = value;
        return true;
      }
    }
    if (!has_box) return false;
    *out = box;
    return true;
  };
  long width = 0, height = 0;
  const bool has_width = size(width_text, box_w, &width);
  const bool has_height = size(height_text, box_h, &height);
  const std::string version =
      version_text && !version_text->empty() ? *version_text : std::string("N/A");
  auto* block = static_cast<MetadataItem*>(calloc(4, sizeof(MetadataItem)));
  if (!block) return -3;
  int32_t n = 0;
  if (has_width) block[n++].SetInteger("Width", width, 114);
  if (has_height) block[n++].SetInteger("Height", height, 114);
  block[n++].SetString("Version", version.c_str(), 1);
  block[n++].SetString("Format", "SVG", 1);
  *items = block;
  *count = n;
  return 0;
}
