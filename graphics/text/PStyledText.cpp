/*
 * Measures, lays out, draws and shortens a string in either of two readings, plain lines or
 * bracket-tagged rich text, and searches for a font size that fits a box. Both layouts fill the
 * same run list and layout size, so only one of them is current at a time. A change of text or
 * font only drops the layout; the next call that needs a size, a run or a drawing builds it again.
 * Font references are counted by hand throughout.
 */
#include "graphics/text/PStyledText.h"

#include <cstring>

#include "graphics/raster/PBitmap.h"
#include "graphics/text/PFontManager.h"
#include "graphics/text/TextShaping.h"
#include "graphics/text/Utf8.h"

namespace {

// The order of the brackets is not checked: "a]b[" counts as rich too, and the tag reader then
// shows it as ordinary characters.
bool HoldsBrackets(const char* text) {
  return text != nullptr && std::strchr(text, '[') != nullptr && std::strchr(text, ']') != nullptr;
}

int32_t Measure(const char* text, int32_t length, PFont* font) {
  int32_t w = 0;
  PFontManager::MeasureString(text, length, font, &w, nullptr);
  return w;
}

}  // namespace

PStyledText::PStyledText(const char* text, PFont* font, uint32_t color)
    : PString(text), fColor(color) {
  // The destructor releases one reference whichever branch ran, so the result of DefaultFont is
  // taken as already carrying one.
  fFont = font != nullptr ? (font->Retain(), font) : PFontManager::DefaultFont();
  fLayoutFontSize = fFont != nullptr ? fFont->Size() : 0;
  fRich = HoldsBrackets(PString::Text());
  // No runs are reserved: a list of 100,000 rows holds as many texts, and
  // most hold one line.
}

PStyledText::PStyledText(const PString& text, PFont* font, uint32_t color)
    : PStyledText(text.Text(), font, color) {}

PStyledText::PStyledText(const PStyledText& other)
    : PStyledText(other.Text(), other.fFont, other.fColor) {
  SetPlain(other.fPlain);
}

PStyledText::~PStyledText() {
  ReleaseRunFonts();
  if (fFont != nullptr) fFont->Release();
}

// Plain lines carry no font of their own, hence the null check. Clearing the list without these
// releases would leak a reference for each rich run.
void PStyledText::ReleaseRunFonts() {
  for (TextRun& r : fRuns)
    if (r.font != nullptr) r.font->Release(), r.font = nullptr;
  fRuns.clear();
}

void PStyledText::SetText(const char* text) {
  SetTo(text != nullptr ? text : "");
  DropLayout();
  // The flag is only raised here: a rich text stays rich when its new string has no brackets,
  // until SetPlain works the mode out again.
  if (!fPlain && HoldsBrackets(PString::Text())) fRich = true;
}

bool PStyledText::SetPlain(bool plain) {
  if (plain == fPlain) return false;
  fPlain = plain;
  const bool rich = !plain && HoldsBrackets(PString::Text());
  if (rich == fRich) return false;
  fRich = rich;
  ReleaseRunFonts();
  DropLayout();
  return true;
}

void PStyledText::SetString(const PString& text) {
  SetText(text.Text());
}

// Leaves fRich alone, unlike SetText, so that a shortened text is read in the same mode as the
// text it was cut from.
void PStyledText::SetTextKeepingRich(const char* text, int32_t length) {
  SetToLength(text, length);
  DropLayout();
}

void PStyledText::SetFont(PFont* font) {
  // The new reference is taken before the old one is dropped, so setting the font already in use
  // cannot free it in between.
  PFont* next = font != nullptr ? (font->Retain(), font) : PFontManager::DefaultFont();
  if (fFont != nullptr) fFont->Release();
  fFont = next;
  DropLayout();
  fLayoutFontSize = fFont != nullptr ? fFont->Size() : 0;
}

void PStyledText::DropLayout() {
  fCachedWidth = fCachedHeight = -1;
  fRichValid = fPlainValid = false;
}

// A font's size can change without SetFont being called, so the size is compared with the one last
// laid out. This must come before any test of the cached size or the valid flags.
void PStyledText::CheckFontSize() {
  if (fFont != nullptr && fFont->Size() != fLayoutFontSize) {
    DropLayout();
    fLayoutFontSize = fFont->Size();
  }
}

void PStyledText::Layout() {
  if (fRich)
    LayoutRich();
  else
    LayoutLines();
}

void PStyledText::LayoutLines() {
  CheckFontSize();
  if (fPlainValid) return;
  ReleaseRunFonts();
  const char* text = Text();
  const int32_t length = Length();
  int32_t ascent = 0, descender = 0, gap = 0;
  if (fFont != nullptr) fFont->GetHeight(&ascent, &descender, &gap);
  // The descender is negative below the baseline, so subtracting it adds height. With ascent 12,
  // descender -3 and gap 2 a step is 17, and three lines are 3 * 17 - 2 = 49 high, as no gap
  // follows the last.
  const int32_t step = ascent - descender + gap;
  int32_t start = 0, widest = 0, lines = 0;
  // Runs at least once, so an empty text still gets one empty line. A break at the very start also
  // leaves an empty first line.
  while (true) {
    int32_t end = start;
    while (end < length && text[end] != '\r' && text[end] != '\n') ++end;
    TextRun line;
    line.y = lines * step;
    line.text_offset = start;
    line.text_length = end - start;
    PFontManager::MeasureString(text + start, end - start, fFont, &line.width, &line.height);
    if (line.width > widest) widest = line.width;
    line.starts_line = 1;
    fRuns.push_back(line);
    ++lines;
    int32_t next = end;
    while (next < length && (text[next] == '\r' || text[next] == '\n')) ++next;
    // Breaks at the end add no line, and runs of breaks make no empty lines.
    if (next >= length) break;
    start = next;
  }
  fLayoutWidth = widest;
  fLayoutHeight = lines * step - gap;
  // Only the runs are exchanged here; the layout size stays as measured, and GetLayoutSize
  // exchanges it for its caller.
  if (FontRotation() == 90 || FontRotation() == 270)
    for (TextRun& r : fRuns) std::swap(r.width, r.height);
  fPlainValid = true;
}

void PStyledText::GetSize(int32_t* width, int32_t* height) {
  CheckFontSize();
  // A width of 0 counts as not cached, but the layout's own valid flag keeps the repeated call
  // cheap.
  if (fCachedWidth <= 0) {
    Layout();
    fCachedWidth = fLayoutWidth;
    fCachedHeight = fLayoutHeight;
  }
  if (width != nullptr) *width = fCachedWidth;
  if (height != nullptr) *height = fCachedHeight;
}

int32_t PStyledText::Width() {
  int32_t w = 0;
  GetSize(&w, nullptr);
  return w;
}

int32_t PStyledText::Height() {
  int32_t h = 0;
  GetSize(nullptr, &h);
  return h;
}

void PStyledText::GetLayoutSize(int32_t* width, int32_t* height) {
  if (fRich) {
    LayoutRich();
    if (width != nullptr) *width = fLayoutWidth;
    if (height != nullptr) *height = fLayoutHeight;
    return;
  }
  int32_t w = 0, h = 0;
  GetSize(&w, &h);
  if (FontRotation() == 90 || FontRotation() == 270) std::swap(w, h);
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
}

void PStyledText::Draw(PBitmap& bitmap, PPoint origin) {
  origin.x = float(int32_t(origin.x));
  origin.y = float(int32_t(origin.y));
  if (fRich) {
    DrawRich(bitmap, origin);
    return;
  }
  LayoutLines();
  PLock& lock = PFontManager::FreeTypeLock();
  if (lock.IsBoundElsewhere()) return;
  PAutoLock hold(lock);
  const char* text = Text();
  for (const TextRun& line : fRuns)
    PFontManager::DrawString(text + line.text_offset, line.text_length, fFont, line.width,
                             line.height, fColor, bitmap, origin.x + float(line.x),
                             origin.y + float(line.y));
}

const TextRun* PStyledText::RunAt(int32_t offset) {
  Layout();
  // Line breaks belong to no run: in "ab\ncd" offset 3 finds the second line, while offset 2 falls
  // through to the first. The pointer goes into fRuns and lasts only until the runs are rebuilt or
  // released.
  for (const TextRun& r : fRuns)
    if (offset >= r.text_offset && offset < r.text_offset + r.text_length) return &r;
  return fRuns.empty() ? nullptr : &fRuns.front();
}

void PStyledText::Truncate(int32_t maxWidth, bool atStart, bool richAware) {
  if (maxWidth <= 0) return;
  if (richAware && fRich) {
    TruncateRich(maxWidth, atStart);
    return;
  }
  // Rich text comes here too when richAware is off; its tags are then measured and cut like any
  // other characters.
  TruncatePlain(maxWidth, atStart);
}

void PStyledText::TruncatePlain(int32_t maxWidth, bool atStart) {
  const PString original(Text());
  const char* text = original.Text();
  const int32_t length = original.Length();
  if (length == 0) return;
  if (Measure(text, length, fFont) <= maxWidth) return;
  const int32_t dots = Measure("...", 3, fFont);
  DropLayout();
  // Each character's advance once; prefix and suffix widths are sums (the
  // font manager measures without kerning, so the sums are exact outside
  // shaped scripts).
  std::vector<int32_t> starts, advances;
  for (int32_t p = 0; p < length;) {
    const int32_t next = Utf8NextChar(text, length, p);
    starts.push_back(p);
    advances.push_back(Measure(text + p, next - p, fFont));
    p = next;
  }
  const int32_t count = int32_t(starts.size());
  PString result;
  // Shaped scripts measure differently together than one character at a
  // time: their cut is checked whole and moved until it fits.
  const bool shaped = NeedsShaping(text, length);
  if (!atStart) {
    // The longest prefix of k characters (k below the whole) that fits with
    // the dots; one character fewer is kept.
    int32_t width = 0, fit = 0;
    for (int32_t k = 1; k < count; ++k) {
      width += advances[size_t(k - 1)];
      if (width + dots <= maxWidth) fit = k;
    }
    // With seven characters of 10 each, dots of 9 and a limit of 50, fit is 4 (40 + 9) and three
    // characters stay. A fit below 2 leaves the dots alone, even if they are wider than the limit.
    int32_t keep = fit >= 2 ? fit - 1 : 0;
    while (true) {
      result.SetToLength(text, keep < count ? starts[size_t(keep)] : length);
      result.AppendText("...");
      if (!shaped || keep == 0 || Measure(result.Text(), result.Length(), fFont) <= maxWidth) break;
      --keep;
    }
  } else {
    int32_t suffix = 0;
    for (int32_t k = 0; k < count; ++k) suffix += advances[size_t(k)];
    int32_t from = -1;
    // Drops characters from the front until the rest fits, so the first hit is the longest suffix.
    // With the same numbers j = 3 gives 40 + 9, and all four characters stay.
    for (int32_t j = 1; j < count; ++j) {
      suffix -= advances[size_t(j - 1)];
      if (suffix + dots <= maxWidth) {
        from = j;
        break;
      }
    }
    while (true) {
      result = "...";
      if (from > 0) result.AppendText(text + starts[size_t(from)]);
      if (!shaped || from <= 0 || Measure(result.Text(), result.Length(), fFont) <= maxWidth) break;
      from = from + 1 < count ? from + 1 : -1;
    }
  }
  SetTextKeepingRich(result.Text(), result.Length());
}

// Changes the font size one step at a time, measuring after each. The text keeps the final font,
// and the caller gets a reference of its own to release.
PFont* PFontManager::GrowTextToFit(PStyledText* text, int32_t maxWidth, int32_t maxHeight) {
  if (text == nullptr) return nullptr;
  int32_t w0 = 0, h0 = 0;
  text->GetSize(&w0, &h0);
  int32_t w = w0, h = h0, same = 0;
  auto step = [&](PFont* font, int32_t direction) {
    const float size = font->Size();
    // A negative size grows away from zero: a step up turns 12 into 13 and -12 into -13.
    const float next = size >= 0 ? size + float(direction) : size - float(direction);
    return FontByName(font->Name().Text(), font->Flags(), next, font->Rotation());
  };
  if (h0 < maxHeight && w0 < maxWidth) {
    PFont* previous = nullptr;
    while (h < maxHeight) {
      PFont* font = text->Font();
      if (font->Size() > 200 || font->Size() < -200) break;
      PFont* next = step(font, +1);
      if (next == nullptr) break;
      if (previous != nullptr) previous->Release();
      // SetFont drops the text's reference to this font, so one is held here to allow the step
      // back after the loop.
      previous = font;
      previous->Retain();
      text->SetFont(next);
      next->Release();
      text->GetSize(&w, &h);
      if (w >= maxWidth) break;
      // Counts steps that leave the starting size unchanged and gives up at the fifth, for text or
      // fonts that do not scale.
      if (w == w0 && h == h0 && ++same >= 5) break;
    }
    if (previous != nullptr) {
      // Goes back one step, because the last size tried may have reached a limit; the one before
      // it was measured below both.
      text->SetFont(previous);
      previous->Release();
    }
  } else {
    // Text that exactly fills a limit also gets here and keeps its font. Shrinking stops once the
    // size is under 4 either side of zero, so the result may still be too large.
    while (w > maxWidth || h > maxHeight) {
      PFont* font = text->Font();
      if ((font->Size() >= 0 && font->Size() < 4) || (font->Size() < 0 && font->Size() > -4)) break;
      PFont* next = step(font, -1);
      if (next == nullptr) break;
      text->SetFont(next);
      next->Release();
      text->GetSize(&w, &h);
      if (w == w0 && h == h0 && ++same >= 5) break;
    }
  }
  PFont* result = text->Font();
  if (result != nullptr) result->Retain();
  return result;
}
