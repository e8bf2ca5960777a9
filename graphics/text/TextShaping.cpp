#include "graphics/text/TextShaping.h"

#include <fribidi.h>
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <cstdio>

#include "graphics/text/Utf8.h"
#include "platform/LazyLibrary.h"

namespace lazy {
// Opened when a line first needs them: linked, these two and what they pull
// in (GLib, Graphite, PCRE) were loaded and bound before every start's first
// window, while most folders hold no name in a shaped or right-to-left
// script.
constexpr const char kBidi[] = "libfribidi.so.0";
constexpr const char kShaper[] = "libharfbuzz.so.0";
QUORL_LAZY_FUNCTION(kBidi, fribidi_get_bidi_types);
QUORL_LAZY_FUNCTION(kBidi, fribidi_get_bracket_types);
QUORL_LAZY_FUNCTION_AS(kBidi, fribidi_get_par_embedding_levels_ex,
                       FriBidiLevel (*)(const FriBidiCharType*, const FriBidiBracketType*,
                                        FriBidiStrIndex, FriBidiParType*, FriBidiLevel*));
QUORL_LAZY_FUNCTION(kBidi, fribidi_get_mirror_char);
QUORL_LAZY_FUNCTION(kShaper, hb_ft_font_create_referenced);
QUORL_LAZY_FUNCTION(kShaper, hb_ft_font_changed);
QUORL_LAZY_FUNCTION(kShaper, hb_font_destroy);
QUORL_LAZY_FUNCTION(kShaper, hb_buffer_create);
QUORL_LAZY_FUNCTION(kShaper, hb_buffer_destroy);
QUORL_LAZY_FUNCTION(kShaper, hb_buffer_clear_contents);
QUORL_LAZY_FUNCTION(kShaper, hb_buffer_add_utf32);
QUORL_LAZY_FUNCTION(kShaper, hb_buffer_set_direction);
QUORL_LAZY_FUNCTION(kShaper, hb_buffer_guess_segment_properties);
QUORL_LAZY_FUNCTION(kShaper, hb_shape);
QUORL_LAZY_FUNCTION(kShaper, hb_buffer_get_glyph_infos);
QUORL_LAZY_FUNCTION(kShaper, hb_buffer_get_glyph_positions);
}  // namespace lazy

namespace {

// Scripts whose glyphs are chosen and placed from their neighbours, and the
// right-to-left scripts.
bool IsShapedScript(int32_t code) {
  return (code >= 0x0590 && code <= 0x0DFF) ||  // Hebrew, Arabic … Sinhala
         (code >= 0x0E00 && code <= 0x109F) ||  // Thai, Lao, Tibetan, Myanmar
         (code >= 0x1780 && code <= 0x18AF) ||  // Khmer, Mongolian
         (code >= 0xA8E0 && code <= 0xA8FF) ||  // Devanagari extended
         (code >= 0xFB1D && code <= 0xFDFF) ||  // Hebrew and Arabic forms
         (code >= 0xFE70 && code <= 0xFEFF) ||  // Arabic forms
         (code >= 0x10800 && code <= 0x10FFF) || (code >= 0x1E800 && code <= 0x1EFFF);
}

// Marks and joiners belong to the run of the character before them.
bool JoinsPrevious(int32_t code) {
  return (code >= 0x0300 && code <= 0x036F) || code == 0x200C || code == 0x200D ||
         (code >= 0xFE00 && code <= 0xFE0F);
}

struct Run {
  int32_t start, length;
  FriBidiLevel level;
  bool shaped;
  FT_Face face;
};

}  // namespace

bool NeedsShaping(const char* text, int32_t length) {
  if (text == nullptr) return false;
  // U+0590 and above start with a byte of 0xD6 or more.
  bool high = false;
  for (int32_t i = 0; i < length && text[i] != 0; ++i)
    if (uint8_t(text[i]) >= 0xD6) {
      high = true;
      break;
    }
  if (!high) return false;
  const char* p = text;
  const char* end = text + length;
  for (int32_t code; (code = Utf8Decode(&p, end)) != 0;)
    if (IsShapedScript(code)) return true;
  return false;
}

bool ShapingLibrariesOpen() {
  return platform::LibraryLoaded(lazy::kBidi) || platform::LibraryLoaded(lazy::kShaper);
}

TextShaper::TextShaper(const ShapingLibraries& libraries) : fLibraries(libraries) {}

TextShaper::~TextShaper() {
  // Fonts and the buffer exist only once the shaper's library was opened.
  for (auto& [face, font] : fFonts) lazy::hb_font_destroy(font);
  if (fBuffer != nullptr) lazy::hb_buffer_destroy(fBuffer);
}

void TextShaper::OpenLibraries() {
  if (fOpened) return;
  fOpened = true;
  const char* error = nullptr;
  // Without a library the line is still drawn, as its characters one by one
  // (unshaped, or in the order they are stored); a missing library is told
  // once.
  auto open = [&error](const char* asked, const char* real) {
    const char* name = asked ? asked : real;
    if (platform::LibraryAvailable(name, &error)) return true;
    std::fprintf(stderr, "quorl: %s\n", error ? error : name);
    return false;
  };
  fHasBidi = open(fLibraries.bidi, lazy::kBidi);
  fHasShaper = open(fLibraries.shaper, lazy::kShaper);
}

hb_font_t* TextShaper::FontFor(FT_Face face) {
  for (auto& [known, font] : fFonts)
    if (known == face) {
      // The face may have been sized for another text since.
      lazy::hb_ft_font_changed(font);
      return font;
    }
  hb_font_t* font = lazy::hb_ft_font_create_referenced(face);
  fFonts.emplace_back(face, font);
  return font;
}

void TextShaper::ShapeLine(const char* text, int32_t length, const ShapingFaces& faces,
                           std::vector<ShapedItem>* out) {
  out->clear();
  std::vector<FriBidiChar> codes;
  const char* p = text;
  const char* end = text + length;
  for (int32_t code; (code = Utf8Decode(&p, end)) != 0;) codes.push_back(FriBidiChar(code));
  const int32_t n = int32_t(codes.size());
  if (n == 0) return;
  OpenLibraries();

  std::vector<FriBidiLevel> levels(static_cast<size_t>(n), 0);
  if (fHasBidi) {
    std::vector<FriBidiCharType> types(static_cast<size_t>(n));
    std::vector<FriBidiBracketType> brackets(static_cast<size_t>(n));
    lazy::fribidi_get_bidi_types(codes.data(), n, types.data());
    lazy::fribidi_get_bracket_types(codes.data(), n, types.data(), brackets.data());
    FriBidiParType direction = FRIBIDI_PAR_ON;
    if (lazy::fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &direction,
                                                  levels.data()) == 0)
      std::fill(levels.begin(), levels.end(), FriBidiLevel(0));
  }

  // Runs of one level, shaped or not, and (shaped) one face.
  std::vector<Run> runs;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t code = int32_t(codes[size_t(i)]);
    const bool joins = i > 0 && JoinsPrevious(code) && runs.back().level == levels[size_t(i)];
    const bool shaped = joins ? runs.back().shaped : IsShapedScript(code);
    FT_Face face = nullptr;
    if (shaped && fHasShaper) face = joins ? runs.back().face : faces.face_for(code);
    if (!runs.empty() && runs.back().level == levels[size_t(i)] && runs.back().shaped == shaped &&
        runs.back().face == face) {
      ++runs.back().length;
      continue;
    }
    runs.push_back(Run{i, 1, levels[size_t(i)], shaped, face});
  }

  // Visual order: from the highest level down to the lowest odd one, every
  // sequence of runs at that level or above is reversed.
  // Levels are small signed numbers: kept in int, so that "no odd level
  // yet" is not a negative level.
  int highest = 0, lowest_odd = 255;
  for (const Run& r : runs) {
    highest = std::max(highest, int(r.level));
    if (r.level % 2 == 1) lowest_odd = std::min(lowest_odd, int(r.level));
  }
  for (int32_t level = highest; level >= lowest_odd && level > 0; --level)
    for (size_t i = 0; i < runs.size();) {
      if (runs[i].level < level) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < runs.size() && runs[j].level >= level) ++j;
      std::reverse(runs.begin() + ptrdiff_t(i), runs.begin() + ptrdiff_t(j));
      i = j;
    }

  for (const Run& r : runs) {
    const bool rtl = r.level % 2 == 1;
    if (!r.shaped || r.face == nullptr) {
      for (int32_t k = 0; k < r.length; ++k) {
        const int32_t at = rtl ? r.start + r.length - 1 - k : r.start + k;
        FriBidiChar code = codes[size_t(at)];
        if (rtl) lazy::fribidi_get_mirror_char(code, &code);
        ShapedItem item;
        item.code = int32_t(code);
        out->push_back(item);
      }
      continue;
    }
    faces.apply_size(r.face);
    hb_font_t* font = FontFor(r.face);
    if (fBuffer == nullptr) fBuffer = lazy::hb_buffer_create();
    hb_buffer_t* buffer = fBuffer;
    lazy::hb_buffer_clear_contents(buffer);
    // The whole line is the context, so that joining sees the neighbours.
    lazy::hb_buffer_add_utf32(buffer, codes.data(), n, unsigned(r.start), r.length);
    lazy::hb_buffer_set_direction(buffer, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    lazy::hb_buffer_guess_segment_properties(buffer);
    lazy::hb_shape(font, buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* info = lazy::hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* position = lazy::hb_buffer_get_glyph_positions(buffer, &count);
    // The buffer holds the glyphs left to right whatever the direction.
    for (unsigned g = 0; g < count; ++g) {
      ShapedItem item;
      item.kind = ShapedItem::kGlyph;
      item.face = r.face;
      item.index = info[g].codepoint;
      item.code = int32_t(codes[std::min(size_t(info[g].cluster), codes.size() - 1)]);
      item.advance = position[g].x_advance;
      item.x_offset = position[g].x_offset;
      item.y_offset = position[g].y_offset;
      out->push_back(item);
    }
  }
}
