/*
 * Turns an SVG file into a bitmap at a given size, optionally with its shapes repainted in one
 * colour. The cached entry point looks up path, size and resolved colour in a process-wide map
 * and, on a miss, calls the uncached renderer. That one reads the file, rewrites the colours in
 * the SVG text, then tries the rendered-icon store before rasterising.
 */
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <tuple>

#include "framework/storage/PBuffer.h"
#include "graphics/icons/Icons.h"
#include "graphics/icons/RenderedIconStore.h"
#include "graphics/icons/SvgRaster.h"
#include "graphics/raster/ColorMath.h"

namespace {

bool IsNameChar(char ch) {
  return std::isalnum(static_cast<unsigned char>(ch)) != 0 || ch == '-' || ch == '_';
}

// The mask lets callers pass a shifted colour as it is: for 0xFF12AB34, a shift by 16 leaves
// 0xFF12 and gives "12".
std::string Hex2(uint32_t v) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", v & 0xFF);
  return text;
}

// The replacement for one colour value, or the value itself when it is no
// plain colour.
std::string Recolored(const std::string& value, const std::string& rgb, uint32_t color) {
  // Only this copy is trimmed; a value that is kept goes back with its original spacing.
  std::string v = value;
  while (!v.empty() && std::isspace(static_cast<unsigned char>(v.front()))) v.erase(0, 1);
  while (!v.empty() && std::isspace(static_cast<unsigned char>(v.back()))) v.pop_back();
  std::string lower = v;
  for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  if (lower.empty() || lower == "none" || lower == "inherit" || lower == "transparent" ||
      lower.rfind("url(", 0) == 0 || lower.rfind("context-", 0) == 0)
    return value;
  // With rgb "FF0000", "#11223380" becomes "#FF000080", and the short "#abcd" doubles its last
  // digit to give "#FF0000dd".
  if (lower[0] == '#' && (lower.size() == 9 || lower.size() == 5)) {
    // A colour with its own alpha keeps that alpha.
    const std::string alpha =
        lower.size() == 9 ? lower.substr(7, 2) : lower.substr(4, 1) + lower.substr(4, 1);
    return "#" + rgb + alpha;
  }
  // The alpha is whatever follows the last comma: "rgba(1,2,3,0.5)" in red becomes
  // "rgba(255,0,0,0.5)".
  if (lower.rfind("rgba(", 0) == 0 || lower.rfind("hsla(", 0) == 0) {
    const size_t comma = lower.rfind(',');
    const size_t close = lower.rfind(')');
    if (comma != std::string::npos && close != std::string::npos && close > comma)
      return "rgba(" + std::to_string((color >> 16) & 0xFF) + "," +
             std::to_string((color >> 8) & 0xFF) + "," + std::to_string(color & 0xFF) + "," +
             v.substr(comma + 1, close - comma - 1) + ")";
  }
  return "#" + rgb;
}

}  // namespace

// One pass copies the text to a new string, replacing the values of fill and stroke on the way.
// Every branch moves i forward, so malformed markup still ends the loop. The colour's top byte is
// not used.
void RecolorSvgShapes(std::string& svg, uint32_t color) {
  const std::string rgb = Hex2(color >> 16) + Hex2(color >> 8) + Hex2(color);
  std::string out;
  out.reserve(svg.size() + 32);
  size_t i = 0;
  bool root_seen = false;
  while (i < svg.size()) {
    // The root element paints unpainted shapes through inheritance.
    if (!root_seen && svg.compare(i, 4, "<svg") == 0 && i + 4 < svg.size() &&
        !IsNameChar(svg[i + 4])) {
      root_seen = true;
      // Name characters on either side rule out a match, so "fill-rule" does not count as a fill.
      // Only "<svg" is consumed here; a fill the root already has is recoloured by the later turns
      // of the loop.
      const size_t end = svg.find('>', i);
      bool has_fill = false;
      for (size_t p = svg.find("fill", i); p != std::string::npos && p < end;
           p = svg.find("fill", p + 4))
        if (!IsNameChar(svg[p - 1]) && !IsNameChar(svg[p + 4])) has_fill = true;
      out += "<svg";
      if (!has_fill) out += " fill=\"#" + rgb + "\"";
      i += 4;
      continue;
    }
    size_t word = 0;
    if (svg.compare(i, 4, "fill") == 0) word = 4;
    if (svg.compare(i, 6, "stroke") == 0) word = 6;
    // The word must stand alone: "stroke-width" and "fill-opacity" are copied unchanged.
    if (word == 0 || (i > 0 && IsNameChar(svg[i - 1])) ||
        (i + word < svg.size() && IsNameChar(svg[i + word]))) {
      out += svg[i++];
      continue;
    }
    size_t p = i + word;
    while (p < svg.size() && std::isspace(static_cast<unsigned char>(svg[p]))) ++p;
    if (p < svg.size() && svg[p] == '=') {
      ++p;
      while (p < svg.size() && std::isspace(static_cast<unsigned char>(svg[p]))) ++p;
      if (p >= svg.size() || (svg[p] != '"' && svg[p] != '\'')) {
        out += svg[i++];
        continue;
      }
      const char quote = svg[p];
      const size_t close = svg.find(quote, p + 1);
      if (close == std::string::npos) {
        out += svg[i++];
        continue;
      }
      out.append(svg, i, p + 1 - i);
      out += Recolored(svg.substr(p + 1, close - p - 1), rgb, color);
      out += quote;
      i = close + 1;
    } else if (p < svg.size() && svg[p] == ':') {
      // The style form, "fill:red". The end character is left for the loop to copy, so "fill:red
      // !important" becomes "fill:#FF0000!important".
      size_t end = p + 1;
      while (end < svg.size() && svg[end] != ';' && svg[end] != '"' && svg[end] != '\'' &&
             svg[end] != '}' && svg[end] != '<' && svg[end] != '!')
        ++end;
      out.append(svg, i, p + 1 - i);
      out += Recolored(svg.substr(p + 1, end - p - 1), rgb, color);
      i = end;
    } else {
      out += svg[i++];
    }
  }
  svg.swap(out);
}

std::unique_ptr<PBitmap> RenderSvgFileRecolored(const char* path, uint32_t color, int32_t height,
                                                int32_t width) {
  color = ResolveColorWord(color);
  if (width == 0) width = height;
  auto bitmap = std::make_unique<PBitmap>();
  if (width <= 0 || height <= 0 || width > 4096 || height > 4096) return bitmap;
  // Created before the path is looked at, so every later failure still returns a bitmap of the
  // requested size, never null.
  bitmap->Create(PRect(0, 0, float(width), float(height)), 4);
  if (path == nullptr) return bitmap;
  // Regular files only, and small ones: a device, a pipe or a huge file named
  // as an icon must not hang or exhaust the reader.
  std::error_code ec;
  const std::filesystem::path file(path);
  if (!std::filesystem::is_regular_file(file, ec)) return bitmap;
  const auto size = std::filesystem::file_size(file, ec);
  if (ec || size == 0 || size > uint64_t(kMaxSvgFileBytes)) return bitmap;
  PBuffer buffer;
  if (buffer.ReadFromFile(path, true) != kOk) return bitmap;
  std::string svg(
      reinterpret_cast<const char*>(buffer.Data()),
      std::min<size_t>(size_t(size), std::strlen(reinterpret_cast<const char*>(buffer.Data()))));
  // Resolved colours 0 and 1 keep the document's own colours. Recolouring comes before the store
  // is asked, so lookup and keeping both see the recoloured text.
  if (color > 1) RecolorSvgShapes(svg, color);
  if (FindRenderedIcon(svg.data(), svg.size(), kRenderedIconFile, *bitmap)) return bitmap;
  // A document without a width draws nothing rather than dividing by zero.
  const status_t drawn = RasterizeSvgToWidth(svg.data(), svg.size(), *bitmap);
  if (drawn == kOk) {
    KeepRenderedIcon(svg.data(), svg.size(), kRenderedIconFile, *bitmap);
    return bitmap;
  }
  // A bad argument means nothing was drawn; other failures may leave a partial drawing, which is
  // cleared.
  if (drawn == kBadArgument)
    std::fputs("Could not open SVG image.\n", stderr);
  else
    std::memset(bitmap->pixels, 0, size_t(bitmap->ByteSize()));
  return bitmap;
}

// The cache owns the result and never drops an entry, so callers must not delete it. Failed
// renderings are kept too, and a file changed later is not read again for the same key.
PBitmap* RenderSvgFileCached(const char* path, uint32_t color, int32_t height, int32_t width) {
  static std::mutex* lock = new std::mutex;
  static auto* cache =
      new std::map<std::tuple<std::string, int32_t, int32_t, uint32_t>, std::unique_ptr<PBitmap>>;
  if (path == nullptr) return nullptr;
  if (width == 0) width = height;
  const auto key = std::make_tuple(std::string(path), width, height, ResolveColorWord(color));
  {
    std::lock_guard<std::mutex> hold(*lock);
    auto it = cache->find(key);
    if (it != cache->end()) return it->second.get();
  }
  // Rendered without the lock, so other lookups need not wait. If two threads render the same key,
  // emplace keeps the first bitmap and both get that one.
  std::unique_ptr<PBitmap> bitmap = RenderSvgFileRecolored(path, color, height, width);
  std::lock_guard<std::mutex> hold(*lock);
  return cache->emplace(key, std::move(bitmap)).first->second.get();
}
