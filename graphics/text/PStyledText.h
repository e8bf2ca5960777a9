#pragma once

#include <cstdint>
#include <vector>

#include "framework/support/PPoint.h"
#include "framework/support/PString.h"
#include "graphics/text/PFont.h"

class PBitmap;

// One laid-out piece of a styled text: a plain line, or a run of rich text
// with its own style, size, font name, colour, icon or bitmap.
struct TextRun {
  enum Kind : uint8_t { kText = 0, kTabMark = 1, kTabJump = 2, kIcon = 3, kBitmap = 4 };
  int32_t x = 0;  // left edge; for a tab mark the number after ':'
  int32_t y = 0;  // top of the line; for a tab mark or jump the stop's digit
  int32_t width = 0, height = 0;
  int32_t text_offset = 0, text_length = 0;  // the run's bytes in the text
  uint32_t color = 0;                        // 0 = the styled text's colour
  float size_factor = 1;  // ≥ 0 a factor of the text's size; < 0 minus a size in points
  uint8_t style = 0;      // 1 bold, 2 italic, 4 underline, 8 medium, 16 light, 32 condensed,
                          // 64 black, 128 thin
  uint8_t kind = kText;
  int32_t starts_line = 0;
  uint32_t icon_code = 0;
  float icon_scale = 1;
  PBitmap* bitmap = nullptr;  // not owned
  char font_name[32] = {};
  PFont* font = nullptr;  // retained by the styled text
  int32_t ascent = 0, descender = 0, gap = 0;
  int32_t line_ascent = 0;
};

// A string with a font, a colour and a cached layout. Text holding both '['
// and ']' is rich: bracket tags switch styles, sizes, fonts and colours, place
// icons and bitmaps and align columns (see RichText.cpp for the grammar).
// A text set plain (SetPlain) is never rich, whatever it holds: outside text
// (file names, paths, tags, history entries) is drawn that way, so that a
// name cannot pass itself off as another or draw icons.
//
// Owned by one view (or by the code that draws it) and used under that view's
// window lock. Drawing holds the font manager's FreeType lock for the whole
// text.
class PStyledText : public PString {
 public:
  explicit PStyledText(const char* text = nullptr, PFont* font = nullptr,
                       uint32_t color = 0xff000000);
  PStyledText(const PString& text, PFont* font, uint32_t color);
  PStyledText(const PStyledText& other);
  PStyledText& operator=(const PStyledText&) = delete;
  ~PStyledText();

  void SetText(const char* text);
  void SetString(const PString& text);
  // Null = the default font.
  void SetFont(PFont* font);
  void SetColor(uint32_t color) { fColor = color; }
  uint32_t Color() const { return fColor; }
  // Not retained for the caller.
  PFont* Font() const { return fFont; }
  const char* Text() const { return PString::Text(); }
  const PString& AsString() const { return *this; }
  int32_t FontRotation() const { return fFont != nullptr ? fFont->Rotation() : 0; }
  bool IsRich() const { return fRich; }
  // Plain mode: tags are shown as the characters they are. Answers whether
  // the text changed from rich to plain or back (then its size changed).
  bool SetPlain(bool plain);
  bool IsPlain() const { return fPlain; }

  void DropLayout();
  void GetSize(int32_t* width, int32_t* height);
  void GetSizeUnchecked(int32_t& width, int32_t& height) { GetSize(&width, &height); }
  int32_t Width();
  int32_t Height();
  // Rich text: the rich layout's size; plain text: the size with width and
  // height exchanged for a font turned by 90 or 270 degrees.
  void GetLayoutSize(int32_t* width, int32_t* height);

  // Draws with the layout's top-left corner at the origin.
  void Draw(PBitmap& bitmap, PPoint origin);
  // Shortens the text with "..." to fit maxWidth, at the end or at the start;
  // cuts fall on character boundaries, and rich text keeps its tags when
  // richAware is set.
  void Truncate(int32_t maxWidth, bool atStart, bool richAware);

  // The layout record whose bytes hold the offset, else the first record.
  const TextRun* RunAt(int32_t offset);
  const std::vector<TextRun>& Runs() const { return fRuns; }

  void LayoutLines();
  void LayoutRich();
  void DrawRich(PBitmap& bitmap, PPoint origin);

 private:
  void CheckFontSize();
  void ReleaseRunFonts();
  void Layout();
  void SetTextKeepingRich(const char* text, int32_t length);
  void TruncatePlain(int32_t maxWidth, bool atStart);
  void TruncateRich(int32_t maxWidth, bool atStart);

  uint32_t fColor = 0xff000000;
  PFont* fFont = nullptr;
  float fLayoutFontSize = 0;
  bool fRich = false;
  bool fPlain = false;
  bool fRichValid = false;
  bool fPlainValid = false;
  std::vector<TextRun> fRuns;
  int32_t fLayoutWidth = 0, fLayoutHeight = 0;
  int32_t fCachedWidth = -1, fCachedHeight = -1;
};

// Outside text (file names, tags, file contents) put into rich text: every
// '[' is doubled, which the tag reader shows as one literal '['.
PString EscapeRichText(const char* text);

// Bitmaps shown inline by the "[0x<address>]" tag: only registered bitmaps
// are drawn; any other address draws nothing. Safe from any thread; a bitmap
// is unregistered before it is destroyed.
void RegisterRichTextBitmap(const PBitmap* bitmap);
void UnregisterRichTextBitmap(const PBitmap* bitmap);
PBitmap* FindRichTextBitmap(uintptr_t address);
