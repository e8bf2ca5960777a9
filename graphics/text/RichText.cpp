// Rich text: bracket tags read into runs, laid out on lines, drawn, and
// shortened to a width.
//
// Tags: [B] [I] [U] [M] [L] [N] [K] [T] turn a style on (nesting counted) and
// [/B] … [/T] off; [*n] and [=n] push a size factor or an absolute size, [/*]
// or [/=] pop it; [F:name] pushes a font name, [/f] pops it; [C:RRGGBB] and
// [C:AARRGGBB] push a colour (below 0x1000000 a colour role), [/C] pops it;
// ['abcd'] or ['abcd':n] place an icon; [0x<address>] a registered bitmap;
// [Dd] or [Dd:n] set tab stop d at the current x; [Td] jumps to stop d.
// "[[" is a literal '['. Anything else in brackets is ordinary text.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "graphics/icons/Icons.h"
#include "graphics/raster/Blits.h"
#include "graphics/raster/ColorMath.h"
#include "graphics/raster/PBitmap.h"
#include "graphics/text/PFontManager.h"
#include "graphics/text/PStyledText.h"
#include "graphics/text/Utf8.h"

namespace {

// Numbers in tags are outside input: an icon at most this many line heights
// wide, a tab mark at most this far (pixels), so that their conversions to
// integers stay defined.
constexpr float kMaxIconScale = 64;
constexpr float kMaxTabMark = 100000;

enum class TagKind {
  kNone,
  kLiteralBracket,
  kStyleOn,
  kStyleOff,
  kSizeFactor,
  kSizeAbsolute,
  kSizePop,
  kFontPush,
  kFontPop,
  kColorPush,
  kColorPop,
  kIcon,
  kBitmap,
  kTabMark,
  kTabJump,
};

struct Tag {
  TagKind kind = TagKind::kNone;
  int32_t length = 0;  // bytes of the tag, brackets included
  uint8_t style = 0;
  float number = 0;
  uint32_t value = 0;  // colour, icon code, stop digit
  uintptr_t address = 0;
  int32_t mark = 0;  // the number after ':' of a tab mark
  char name[32] = {};
};

uint8_t StyleBit(char c) {
  switch (std::toupper(static_cast<unsigned char>(c))) {
    case 'B':
      return 1;
    case 'I':
      return 2;
    case 'U':
      return 4;
    case 'M':
      return 8;
    case 'L':
      return 16;
    case 'N':
      return 32;
    case 'K':
      return 64;
    case 'T':
      return 128;
    default:
      return 0;
  }
}

uint32_t FontFlagsOf(uint8_t style) {
  static const uint32_t kFlags[8] = {0x1, 0x2, 0x4, 0x100, 0x200, 0x20, 0x80, 0x400};
  uint32_t flags = 0;
  for (int i = 0; i < 8; ++i)
    if (style & (1 << i)) flags |= kFlags[i];
  return flags;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// A decimal number from p up to a ']' (digits and one point); the index of
// the ']' or -1.
int32_t ReadNumber(const char* s, int32_t length, int32_t p, float* out) {
  const int32_t start = p;
  bool point = false;
  while (p < length && (IsDigit(s[p]) || (s[p] == '.' && !point))) point |= s[p++] == '.';
  if (p == start || p >= length || s[p] != ']') return -1;
  *out = std::strtof(std::string(s + start, size_t(p - start)).c_str(), nullptr);
  return p;
}

uint32_t ColorDigit(char c) {
  if (c >= 'a' && c <= 'f') return uint32_t(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return uint32_t(c - 'A' + 10);
  return uint32_t(uint8_t(c) - uint8_t('0')) & 0xF;
}

// The tag that begins at s[p] == '[', or kind kNone.
Tag ReadTag(const char* s, int32_t length, int32_t p) {
  Tag t;
  const int32_t n = length - p;
  auto at = [&](int32_t i) -> char { return i < n ? s[p + i] : '\0'; };
  const char c1 = at(1);
  if (c1 == '[') {
    t.kind = TagKind::kLiteralBracket, t.length = 2;
    return t;
  }
  if (StyleBit(c1) != 0 && at(2) == ']') {
    t.kind = TagKind::kStyleOn, t.style = StyleBit(c1), t.length = 3;
    return t;
  }
  const char u1 = char(std::toupper(static_cast<unsigned char>(c1)));
  if (u1 == 'D' && IsDigit(at(2))) {
    t.value = uint32_t(at(2) - '0');
    if (at(3) == ']') {
      t.kind = TagKind::kTabMark, t.length = 4;
      return t;
    }
    float mark = 0;
    int32_t close;
    if (at(3) == ':' && (close = ReadNumber(s, length, p + 4, &mark)) > 0) {
      t.kind = TagKind::kTabMark, t.mark = int32_t(std::min(mark, kMaxTabMark));
      t.length = close + 1 - p;
      return t;
    }
    return Tag{};
  }
  if (u1 == 'T' && IsDigit(at(2)) && at(3) == ']') {
    t.kind = TagKind::kTabJump, t.value = uint32_t(at(2) - '0'), t.length = 4;
    return t;
  }
  if (c1 == '*' || c1 == '=') {
    const int32_t close = ReadNumber(s, length, p + 2, &t.number);
    if (close < 0) return Tag{};
    t.kind = c1 == '*' ? TagKind::kSizeFactor : TagKind::kSizeAbsolute;
    t.length = close + 1 - p;
    return t;
  }
  if (u1 == 'F' && at(2) == ':') {
    const char* close =
        static_cast<const char*>(std::memchr(s + p + 3, ']', size_t(n - 3 > 0 ? n - 3 : 0)));
    if (close == nullptr) return Tag{};
    // Longer names are cut to the field (31 bytes); no family is that long.
    const int32_t name_length = std::min<int32_t>(int32_t(close - (s + p + 3)), 31);
    std::memcpy(t.name, s + p + 3, size_t(name_length));
    t.kind = TagKind::kFontPush, t.length = int32_t(close - (s + p)) + 1;
    return t;
  }
  if (c1 == '0' && (at(2) == 'x' || at(2) == 'X')) {
    int32_t i = 3;
    uintptr_t address = 0;
    while (i < n && i < 3 + 16 && std::isxdigit(static_cast<unsigned char>(at(i))))
      address = (address << 4) | ColorDigit(at(i++));
    if (i == 3) return Tag{};
    if (at(i) == ']') ++i;
    t.kind = TagKind::kBitmap, t.address = address, t.length = i;
    return t;
  }
  if (c1 == '\'' && n >= 7 && at(6) == '\'') {
    t.value = (uint32_t(uint8_t(at(2))) << 24) | (uint32_t(uint8_t(at(3))) << 16) |
              (uint32_t(uint8_t(at(4))) << 8) | uint32_t(uint8_t(at(5)));
    t.number = 1;
    if (at(7) == ']') {
      t.kind = TagKind::kIcon, t.length = 8;
      return t;
    }
    int32_t close;
    if (at(7) == ':' && (close = ReadNumber(s, length, p + 8, &t.number)) > 0) {
      t.kind = TagKind::kIcon, t.length = close + 1 - p;
      return t;
    }
    return Tag{};
  }
  if (u1 == 'C' && at(2) == ':') {
    if (n < 10) return Tag{};
    uint32_t v = 0;
    for (int32_t i = 3; i < 9; ++i) v = (v << 4) | ColorDigit(at(i));
    if (at(9) == ']') {
      t.kind = TagKind::kColorPush, t.value = 0xFF000000u | v, t.length = 10;
      return t;
    }
    if (n < 12) return Tag{};
    v = (v << 4) | ColorDigit(at(9));
    v = (v << 4) | ColorDigit(at(10));
    t.kind = TagKind::kColorPush;
    t.value = v < 0x1000000u ? ResolveColorWord(v) : v;
    t.length = 12;
    return t;
  }
  if (c1 == '/' && at(3) == ']') {
    const char c2 = at(2);
    t.length = 4;
    if (StyleBit(c2) != 0) {
      t.kind = TagKind::kStyleOff, t.style = StyleBit(c2);
    } else if (c2 == 'C' || c2 == 'c') {
      t.kind = TagKind::kColorPop;
    } else if (c2 == '*' || c2 == '=') {
      t.kind = TagKind::kSizePop;
    } else if (c2 == 'f') {
      t.kind = TagKind::kFontPop;
    } else {
      return Tag{};
    }
    return t;
  }
  return Tag{};
}

struct BitmapRegistry {
  std::mutex lock;
  std::unordered_set<uintptr_t> live;
};

BitmapRegistry& Registry() {
  static BitmapRegistry* registry = new BitmapRegistry;
  return *registry;
}

// A piece of rich text for truncation: a tag or one visible character.
struct Piece {
  int32_t start, end;
  bool tag;
};

std::vector<Piece> Pieces(const char* s, int32_t length) {
  std::vector<Piece> pieces;
  for (int32_t p = 0; p < length;) {
    if (s[p] == '[') {
      const Tag t = ReadTag(s, length, p);
      if (t.kind == TagKind::kLiteralBracket) {
        pieces.push_back({p, p + 2, false});
        p += 2;
        continue;
      }
      if (t.kind != TagKind::kNone) {
        pieces.push_back({p, p + t.length, true});
        p += t.length;
        continue;
      }
    }
    const int32_t next = Utf8NextChar(s, length, p);
    pieces.push_back({p, next, false});
    p = next;
  }
  return pieces;
}

}  // namespace

void RegisterRichTextBitmap(const PBitmap* bitmap) {
  if (bitmap == nullptr) return;
  std::lock_guard<std::mutex> hold(Registry().lock);
  Registry().live.insert(reinterpret_cast<uintptr_t>(bitmap));
}

void UnregisterRichTextBitmap(const PBitmap* bitmap) {
  std::lock_guard<std::mutex> hold(Registry().lock);
  Registry().live.erase(reinterpret_cast<uintptr_t>(bitmap));
}

PBitmap* FindRichTextBitmap(uintptr_t address) {
  std::lock_guard<std::mutex> hold(Registry().lock);
  return Registry().live.count(address) != 0 ? reinterpret_cast<PBitmap*>(address) : nullptr;
}

PString EscapeRichText(const char* text) {
  PString out;
  if (text == nullptr) return out;
  for (const char* p = text; *p != 0; ++p) {
    out.AppendChar(*p);
    if (*p == '[') out.AppendChar('[');
  }
  return out;
}

void PStyledText::LayoutRich() {
  CheckFontSize();
  if (fRichValid) return;
  ReleaseRunFonts();
  const char* s = Text();
  const int32_t length = Length();

  uint8_t style = 0;
  int32_t counts[8] = {};
  std::vector<uint32_t> colors{0};
  std::vector<float> sizes{1};
  std::vector<std::string> names{""};
  bool pending = true;

  // The current run's bytes, as (offset, length) pieces of the text: a
  // literal "[[" contributes one byte, so a run may not be one span. Runs are
  // kept as spans; a literal bracket ends the span and starts another.
  TextRun current;
  current.text_offset = 0;
  auto fresh = [&](int32_t offset) {
    TextRun r;
    r.text_offset = offset;
    r.color = colors.back();
    r.size_factor = sizes.back();
    r.style = style;
    std::strncpy(r.font_name, names.back().c_str(), 31);
    return r;
  };
  auto append = [&](TextRun run) {
    run.starts_line = pending ? 1 : 0;
    pending = false;
    fRuns.push_back(run);
  };
  current = fresh(0);
  for (int32_t p = 0; p < length;) {
    const char c = s[p];
    if (c == '\r' || c == '\n') {
      // A break at the very start adds no empty line.
      if (p > 0) {
        if (current.text_length > 0 || pending) append(current);
        pending = true;
      }
      const char pair = c == '\r' ? '\n' : '\r';
      p += (p + 1 < length && s[p + 1] == pair) ? 2 : 1;
      current = fresh(p);
      continue;
    }
    if (c == 0) break;
    if (c != '[') {
      ++current.text_length;
      ++p;
      continue;
    }
    const Tag t = ReadTag(s, length, p);
    if (t.kind == TagKind::kNone) {
      ++current.text_length;
      ++p;
      continue;
    }
    if (t.kind == TagKind::kLiteralBracket) {
      // The first '[' stays in the run; the second is skipped.
      ++current.text_length;
      if (current.text_length > 0) append(current);
      p += 2;
      current = fresh(p);
      continue;
    }
    if (current.text_length > 0) append(current);
    switch (t.kind) {
      case TagKind::kStyleOn: {
        const int bit = __builtin_ctz(t.style);
        style |= t.style;
        ++counts[bit];
        break;
      }
      case TagKind::kStyleOff: {
        const int bit = __builtin_ctz(t.style);
        if (counts[bit] < 2) style &= uint8_t(~t.style);
        --counts[bit];
        break;
      }
      case TagKind::kSizeFactor:
        sizes.push_back(t.number);
        break;
      case TagKind::kSizeAbsolute:
        sizes.push_back(-t.number);
        break;
      case TagKind::kSizePop:
        if (sizes.size() > 1) sizes.pop_back();
        break;
      case TagKind::kFontPush:
        names.emplace_back(t.name);
        break;
      case TagKind::kFontPop:
        if (names.size() > 1) names.pop_back();
        break;
      case TagKind::kColorPush:
        colors.push_back(t.value);
        break;
      case TagKind::kColorPop:
        if (colors.size() > 1) colors.pop_back();
        break;
      case TagKind::kIcon: {
        TextRun r = fresh(p);
        r.kind = TextRun::kIcon, r.icon_code = t.value, r.icon_scale = t.number;
        append(r);
        break;
      }
      case TagKind::kBitmap: {
        TextRun r = fresh(p);
        r.kind = TextRun::kBitmap, r.bitmap = FindRichTextBitmap(t.address);
        append(r);
        break;
      }
      case TagKind::kTabMark: {
        TextRun r = fresh(p);
        r.kind = TextRun::kTabMark, r.y = int32_t(t.value), r.x = t.mark;
        append(r);
        break;
      }
      case TagKind::kTabJump: {
        TextRun r = fresh(p);
        r.kind = TextRun::kTabJump, r.y = int32_t(t.value);
        append(r);
        break;
      }
      default:
        break;
    }
    p += t.length;
    current = fresh(p);
  }
  if (current.text_length > 0) append(current);

  // Fonts: runs alike share one; plain runs use the text's own font.
  const float text_size = fFont != nullptr ? fFont->Size() : float(PFontManager::BaseSize());
  for (size_t i = 0; i < fRuns.size(); ++i) {
    TextRun& r = fRuns[i];
    for (size_t j = 0; j < i && r.font == nullptr; ++j) {
      const TextRun& e = fRuns[j];
      if (e.size_factor == r.size_factor && e.style == r.style &&
          std::strcmp(e.font_name, r.font_name) == 0 && e.font != nullptr) {
        r.font = e.font;
        r.font->Retain();
      }
    }
    if (r.font != nullptr) continue;
    if (r.size_factor == 1 && r.style == 0 && r.font_name[0] == 0 && fFont != nullptr) {
      r.font = fFont;
      r.font->Retain();
      continue;
    }
    const char* name =
        r.font_name[0] != 0 ? r.font_name : (fFont != nullptr ? fFont->Name().Text() : "system");
    float size = text_size;
    // Size tags come from whoever wrote the text: clamped to what a screen
    // shows, so that a tag cannot make the glyphs gigabytes large.
    if (r.size_factor < 0)
      size = ClampTextSize(-r.size_factor);
    else if (r.size_factor != 1)
      size = ClampTextSize(r.size_factor * text_size);
    r.font = PFontManager::FontByName(name, FontFlagsOf(r.style), size, 0);
  }

  // Measure.
  for (TextRun& r : fRuns) {
    if (r.font != nullptr) r.font->GetHeight(&r.ascent, &r.descender, &r.gap);
    switch (r.kind) {
      case TextRun::kTabMark:
      case TextRun::kTabJump:
        r.width = r.height = 0;
        break;
      case TextRun::kIcon:
        r.height = r.ascent - r.descender;
        r.width = int32_t(float(r.height) * std::min(r.icon_scale, kMaxIconScale));
        break;
      case TextRun::kBitmap:
        r.width = r.bitmap != nullptr ? r.bitmap->width : 0;
        r.height = r.bitmap != nullptr ? r.bitmap->height : 0;
        break;
      default:
        if (r.text_length > 0)
          PFontManager::MeasureString(s + r.text_offset, r.text_length, r.font, &r.width,
                                      &r.height);
        else
          r.width = r.height = 0;
        break;
    }
  }

  // Lines.
  int32_t stops[10] = {};
  int32_t top = 0, widest = 0, last_gap = 0;
  for (size_t begin = 0; begin < fRuns.size();) {
    size_t end = begin + 1;
    while (end < fRuns.size() && fRuns[end].starts_line == 0) ++end;
    int32_t A = 0, D = 0, G = 0;
    for (size_t i = begin; i < end; ++i) {
      const TextRun& r = fRuns[i];
      if (r.kind == TextRun::kBitmap) {
        A = std::max(A, r.height);
      } else {
        A = std::max(A, r.ascent);
        D = std::max(D, -r.descender);
        G = std::max(G, r.gap);
      }
    }
    int32_t x = 0;
    for (size_t i = begin; i < end; ++i) {
      TextRun& r = fRuns[i];
      if (r.kind == TextRun::kTabMark) {
        stops[r.y % 10] = x;
      } else if (r.kind == TextRun::kTabJump) {
        x = std::max(x, stops[r.y % 10]);
      } else {
        r.x = x;
        r.y = top;
        r.line_ascent = A;
        x += r.width;
      }
    }
    widest = std::max(widest, x);
    top += A + D + G;
    last_gap = G;
    begin = end;
  }
  fLayoutWidth = widest;
  fLayoutHeight = fRuns.empty() ? 0 : top - last_gap;
  fRichValid = true;
}

void PStyledText::DrawRich(PBitmap& bitmap, PPoint origin) {
  LayoutRich();
  PLock& lock = PFontManager::FreeTypeLock();
  if (lock.IsBoundElsewhere()) return;
  PAutoLock hold(lock);
  const char* s = Text();
  for (const TextRun& r : fRuns) {
    const uint32_t color = r.color != 0 ? r.color : fColor;
    const float x = origin.x + float(r.x);
    switch (r.kind) {
      case TextRun::kBitmap:
        if (r.bitmap != nullptr) {
          const float y = origin.y + float(r.y);
          DrawBitmap(bitmap, *r.bitmap,
                     PRect(x, y, x + float(r.bitmap->width), y + float(r.bitmap->height)),
                     kDrawBlend);
        }
        break;
      case TextRun::kIcon: {
        PBitmap* icon = RenderIcon(r.icon_code, color, r.ascent - r.descender, 0);
        if (icon != nullptr) {
          const float y = origin.y + float(r.y + r.line_ascent - r.ascent);
          DrawBitmap(bitmap, *icon, PRect(x, y, x + float(icon->width), y + float(icon->height)),
                     kDrawBlend);
        }
        break;
      }
      case TextRun::kText:
        PFontManager::DrawString(s + r.text_offset, r.text_length, r.font, r.width, r.height, color,
                                 bitmap, x, origin.y + float(r.y + r.line_ascent - r.ascent));
        break;
      default:
        break;
    }
  }
}

void PStyledText::TruncateRich(int32_t maxWidth, bool atStart) {
  int32_t width = 0;
  GetLayoutSize(&width, nullptr);
  if (width <= maxWidth) return;
  const PString original(Text());
  const char* s = original.Text();
  const int32_t length = original.Length();
  const std::vector<Piece> pieces = Pieces(s, length);
  std::vector<size_t> visible;
  for (size_t i = 0; i < pieces.size(); ++i)
    if (!pieces[i].tag) visible.push_back(i);
  if (visible.empty()) return;
  const size_t count = visible.size();

  // Candidate texts by how many visible characters they keep; the widths
  // shrink with fewer characters, so a binary search finds the longest that
  // fits in a few layouts instead of one layout per removed byte.
  auto candidate = [&](size_t keep) {
    std::string out;
    if (!atStart) {
      // Characters up to `keep`, the tags among the dropped ones (so that
      // closing tags still close), then the dots; tags after the last visible
      // character go with it.
      const size_t cut = keep > 0 ? visible[keep - 1] + 1 : 0;
      out.append(s, size_t(pieces[cut > 0 ? cut - 1 : 0].end) * (cut > 0));
      for (size_t i = cut; i < visible.back(); ++i)
        if (pieces[i].tag) out.append(s + pieces[i].start, size_t(pieces[i].end - pieces[i].start));
      out += "...";
    } else {
      // The tags of the dropped start, the dots, then the kept end.
      const size_t from = keep > 0 ? visible[count - keep] : pieces.size();
      for (size_t i = 0; i < from; ++i)
        if (pieces[i].tag) out.append(s + pieces[i].start, size_t(pieces[i].end - pieces[i].start));
      out += "...";
      if (from < pieces.size()) out.append(s + pieces[from].start);
    }
    return out;
  };
  auto fits = [&](size_t keep) {
    const std::string text = candidate(keep);
    SetTextKeepingRich(text.c_str(), int32_t(text.size()));
    int32_t w = 0;
    GetLayoutSize(&w, nullptr);
    return w <= maxWidth;
  };
  size_t low = 0, high = count - 1;  // keep at most all but one character
  while (low < high) {
    const size_t mid = (low + high + 1) / 2;
    if (fits(mid))
      low = mid;
    else
      high = mid - 1;
  }
  const std::string text = candidate(low);
  SetTextKeepingRich(text.c_str(), int32_t(text.size()));
}
