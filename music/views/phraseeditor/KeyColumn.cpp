// The key column at the left of the note rows and the beat grid behind the
// notes.

#include <algorithm>
#include <cmath>

#include "graphics/raster/Blits.h"
#include "graphics/raster/ColorMath.h"
#include "graphics/text/PFont.h"
#include "graphics/text/PFontManager.h"
#include "graphics/text/PStyledText.h"
#include "music/composition/Track.h"
#include "music/library/chords/NoteNames.h"
#include "music/views/phraseeditor/detail/PhraseEditorPixels.h"
#include "music/views/phraseeditor/UIPhraseEditor.h"

using namespace phrase_editor;

namespace {
constexpr uint32_t kBlackKey = 0xff111111;
constexpr uint32_t kBlackKeyOutside = 0xff884444;
constexpr uint32_t kBlackKeyLine = 0xff999999;
constexpr uint32_t kWhiteKey = 0xffffffff;
constexpr uint32_t kWhiteKeyHighlight = 0xff51ff68;
constexpr uint32_t kWhiteKeyOutside = 0xffffaaaa;
constexpr uint32_t kWhiteKeyLine = 0xffbbbbbb;
constexpr uint32_t kBlackLabel = 0xff000000;
constexpr uint32_t kWhiteLabel = 0xffffffff;
constexpr uint32_t kDegreeBox = 0xff84c1ff;
constexpr uint32_t kDrumLabelAlpha = 0xa0000000;
constexpr uint32_t kRgb = 0x00ffffff;
constexpr uint32_t kDarkBand = 0x101010;
constexpr uint32_t kDarkLine = 0xc0c0c0;
constexpr uint32_t kDarkSubdivision = 0xff808080;
constexpr uint32_t kDarkPlainBand = 0xffb0b0b0;
constexpr uint32_t kDarkPlainLine = 0xff000000;
constexpr int32_t kMiddleC = 60;
constexpr float kDrumColumnWidth = 48;
constexpr int32_t kLargestFont = 23;
// One slot for each pixel height from 0 to kLargestFont, so a row height cut to a whole number is
// the index. Slots below kSmallestFont stay null, and FontForRow answers those with the default
// font.
constexpr int32_t kFontSlots = 24;
constexpr int32_t kSmallestFont = 3;
const char* const kSharp = "\u266f";
const char* const kFlat = "\u266d";

// Loads the fonts once: a filled vector marks the work as done, so a later call with another
// family changes nothing.
void FillFonts(std::vector<PFont*>& fonts, const char* family) {
  if (!fonts.empty()) return;
  fonts.assign(kFontSlots, nullptr);
  for (int32_t i = kSmallestFont; i <= kLargestFont; i++)
    fonts[size_t(i)] = PFontManager::FontForPixelHeight(i, family, 0);
}

// Right-aligned at x1 less a pixel, centred in the row.
void DrawRowLabel(PStyledText& label, PBitmap& canvas, const PString& text, uint32_t color,
                  float x1, float y, float rho) {
  label.SetString(text);
  label.SetColor(color);
  int32_t tw = 0;
  int32_t th = 0;
  label.GetSize(&tw, &th);
  label.Draw(canvas, PPoint(x1 - float(tw) - 1, y + std::floor((rho - float(th)) * 0.5f)));
}

// The row height is truncated and held to the table: 12.7 takes slot 12, 40 takes slot 23, and 2
// finds a null slot and gets the default font.
PFont* FontForRow(const std::vector<PFont*>& fonts, float row_height) {
  const int32_t index = std::clamp(int32_t(row_height), 0, kLargestFont);
  PFont* font = fonts.empty() ? nullptr : fonts[size_t(index)];
  return font != nullptr ? font : PFontManager::DefaultFont();
}
}  // namespace

// Works channel by channel, so a channel darker than the amount stops at 0 and borrows nothing
// from its neighbour; alpha passes through. 0xffc0c0c0 less 0x101010 is 0xffb0b0b0.
uint32_t SubtractColorSaturating(uint32_t color, uint32_t amount) {
  uint32_t out = color & 0xff000000;
  for (int32_t shift = 0; shift < 24; shift += 8) {
    const int32_t c = int32_t((color >> shift) & 0xff) - int32_t((amount >> shift) & 0xff);
    out |= uint32_t(std::max(c, 0)) << shift;
  }
  return out;
}

// The plain and bold variants set the font on one shared note_label_text, so the last call wins; a
// column calls its own variant before it measures or draws.
void UIPhraseEditor::UpdateNoteLabelFont() {
  FillFonts(plain_label_fonts, "system");
  PFont* font = FontForRow(plain_label_fonts, geometry_.RowHeight());
  if (!note_label_text) note_label_text = std::make_unique<PStyledText>("C", font, kBlackLabel);
  note_label_text->SetFont(font);
}

void UIPhraseEditor::UpdateBoldNoteLabelFont() {
  FillFonts(bold_label_fonts, "systembold");
  PFont* font = FontForRow(bold_label_fonts, geometry_.RowHeight());
  if (!note_label_text) note_label_text = std::make_unique<PStyledText>("C", font, kBlackLabel);
  note_label_text->SetFont(font);
}

// Draws the rows upward from the bottom edge and also stores the column's width in geometry_, as 0
// when rows are too thin to show. With kOptDiamonds the drum names take over, and only they use
// text_color.
void UIPhraseEditor::DrawKeyboardColumn(PBitmap& canvas, float right, float top, float width,
                                        uint32_t text_color) {
  if (option_flags & kOptDiamonds) {
    DrawDrumNameColumn(canvas, right, top, kDrumColumnWidth, text_color);
    return;
  }
  const float rho = geometry_.RowHeight();
  if (rho < 1) {
    geometry_.SetKeyLabelWidth(0);
    return;
  }
  // The column narrows with the rows: for a width of 32, rows of 4 give 24 pixels and rows of 10
  // give the full 32.
  const float K = std::min(6 * rho, width);
  geometry_.SetKeyLabelWidth(K);
  const float x1 = right + geometry_.Border();
  UpdateBoldNoteLabelFont();
  note_label_text->SetPlain(true);
  const int32_t highlighted =
      (MiddleCHighlightEnabled != 0 && !(option_flags & kOptKeyColumn)) ? kMiddleC : INT32_MIN;
  const PRect f = Frame();
  // y is the top of the row being drawn. It starts with the row below BottomNote(), which lies
  // just past the bottom border until a positive vertical offset lifts part of it into view.
  float y = top + f.Height() - geometry_.Border() - float(geometry_.VerticalOffset());
  if (y + rho < top) return;
  int32_t degree_w = 0;
  int32_t degree_h = 0;
  bool measured = false;
  // n has no limit here; the loop ends through y alone, which relies on the row height being at
  // least 1. Rows outside 0 to 127 are drawn too, in their own colours: a BottomNote() of 0 starts
  // at -1.
  for (int32_t n = geometry_.BottomNote() - 1;; n++) {
    const int32_t pc = PitchClassOf(n);
    const bool black = IsBlackRow(n);
    const bool outside = n < 0 || n > 127;
    if (rho <= 2) {
      const uint32_t key = black ? (outside ? kBlackKeyOutside : kBlackKey)
                                 : (outside ? kWhiteKeyOutside : kWhiteKey);
      FillCopy(canvas, x1 - K, y, x1, y + rho, key);
    } else {
      uint32_t label = kBlackLabel;
      if (black) {
        FillCopy(canvas, x1 - K, y, x1, y + rho - 1, outside ? kBlackKeyOutside : kBlackKey);
        FillCopy(canvas, x1 - K, y + rho - 1, x1, y + rho, kBlackKeyLine);
        label = kWhiteLabel;
      } else {
        const uint32_t key =
            outside ? kWhiteKeyOutside : (n == highlighted ? kWhiteKeyHighlight : kWhiteKey);
        FillCopy(canvas, x1 - K, y, x1, y + rho - 1, key);
        FillCopy(canvas, x1 - K, y + rho - 1, x1, y + rho, kWhiteKeyLine);
      }
      if (key_scale_mark_mode != 0 && scale.Contains(pc)) {
        int8_t accidental = 0;
        const int32_t step = scale.StepOfNote(pc, &accidental);
        if (step >= 0 && step <= 11) {
          // "VII" sets one box size for all degrees, measured at the first marked row and then
          // reused for the rest of the call.
          if (!measured) {
            note_label_text->SetText("VII");
            note_label_text->GetSize(&degree_w, &degree_h);
            measured = true;
          }
          const TArray<const char*>& numerals = GetRomanNumerals();
          PString text;
          if (accidental == 1) text += kSharp;
          if (accidental == -1) text += kFlat;
          // Steps beyond the table use its last numeral: with seven numerals, step 9 takes index
          // 6. An empty table leaves just the accidental.
          if (numerals.CountItems() > 0)
            text += numerals[std::min(step, numerals.CountItems() - 1)];
          const float bx = x1 - K + 1;
          // Three fills make a box with cut corners. With degree_w 20 the body covers bx to bx +
          // 20, and the rows above and below it cover bx + 1 to bx + 19.
          FillCopy(canvas, bx, y + 2, bx + float(degree_w), y + rho - 3, kDegreeBox);
          FillCopy(canvas, bx + 1, y + 1, x1 - K + float(degree_w), y + 2, kDegreeBox);
          FillCopy(canvas, bx + 1, y + rho - 3, x1 - K + float(degree_w), y + rho - 2, kDegreeBox);
          note_label_text->SetString(text);
          note_label_text->SetColor(kBlackLabel);
          int32_t tw = 0;
          int32_t th = 0;
          note_label_text->GetSize(&tw, &th);
          PFont* previous = note_label_text->Font();
          PFont* fitted = nullptr;
          if (tw > degree_w) {
            fitted = PFontManager::FitStringFont(text.Text(), degree_w, degree_h, "systembold", 1);
            if (fitted != nullptr) {
              note_label_text->SetFont(fitted);
              note_label_text->GetSize(&tw, &th);
            }
          }
          note_label_text->Draw(canvas, PPoint(float((degree_w - tw) / 2) + bx,
                                               y + std::floor((rho - float(th)) * 0.5f)));
          if (fitted != nullptr) {
            // The label must get its own font back before fitted is released; otherwise it would
            // keep the released font, and the note name drawn next would use it.
            note_label_text->SetFont(previous);
            fitted->Release();
          }
        }
      }
      if (key_label_mode != 0 || pc == 0) {
        char name[16];
        FormatNoteName(n, name, sizeof name, &scale, false);
        DrawRowLabel(*note_label_text, canvas, name, label, x1, y, rho);
      }
    }
    // Tested after drawing, so a row cut by the top edge is still drawn before the loop stops.
    if (y < top) break;
    y -= rho;
  }
}

void UIPhraseEditor::DrawDrumNameColumn(PBitmap& canvas, float right, float top, float width,
                                        uint32_t text_color) {
  const float rho = geometry_.RowHeight();
  if (rho < 1) {
    geometry_.SetKeyLabelWidth(0);
    return;
  }
  // The width is stored before the text limit is tested, so rows of 4 pixels still reserve 24
  // pixels although no names are drawn.
  geometry_.SetKeyLabelWidth(std::min(6 * rho, width));
  if (rho <= 4) return;
  const float x1 = right + geometry_.Border();
  UpdateNoteLabelFont();
  note_label_text->SetPlain(true);
  // The first track's map serves the whole column, however many tracks there are.
  DrumMap* map = tracks.empty() ? &drum_map : &tracks[0]->drumMap;
  const PRect f = Frame();
  float y = top + f.Height() - geometry_.Border() - float(geometry_.VerticalOffset());
  if (y + rho < top) return;
  const uint32_t color = (text_color & kRgb) | kDrumLabelAlpha;
  for (int32_t n = geometry_.BottomNote() - 1;; n++) {
    PString text;
    const int32_t row = map->RowOfNote(n);
    // A note without a valid map row leaves the text empty, so it shows just its note name or,
    // with label mode 0, nothing.
    if (row >= 0 && row < map->entries.CountItems()) text = map->entries.ItemAt(row)->name;
    if (key_label_mode != 0) {
      if (text.Length() > 0) text += ": ";
      char name[16];
      FormatNoteName(n, name, sizeof name, &scale, false);
      text += name;
    }
    if (text.Length() > 0) {
      DrawRowLabel(*note_label_text, canvas, text, color, x1, y, rho);
    }
    if (y < top) break;
    y -= rho;
  }
}

void UIPhraseEditor::DrawGrid(PBitmap& canvas, const PRect& rect) {
  DrawBeatGrid(canvas, rect, geometry_.Zoom(), GridLineStep(), (option_flags & kOptDarkGrid) != 0);
}

// Picks spacing, colour and subdivisions from z, the pixels per beat, and g, the line step in
// 1/256 beats, then draws from the rect's left edge. Tight zooms fade the lines towards the
// background or drop subdivisions.
void DrawBeatGrid(PBitmap& canvas, const PRect& rect, float z, int32_t g, bool dark) {
  const float X = rect.left;
  const float top = rect.top;
  const float bottom = rect.bottom;
  const float w = rect.Width();
  if (w < 0) return;
  const uint32_t B = MusicViewColor(UIPhraseEditor::kRoleBackground);
  const uint32_t M = MusicViewColor(UIPhraseEditor::kRoleBeat);
  const uint32_t S = MusicViewColor(UIPhraseEditor::kRoleSubdivision);
  auto fade = [&](uint32_t alpha) { return BlendColors(M, (B & kRgb) | (alpha << 24)); };
  auto line = [&](float x, uint32_t color) { FillCopy(canvas, x, top, x + 1, bottom, color); };

  // Faded cases: beat step, colour and subdivision offsets (from a beat
  // line, drawn only below w).
  float step = 0;
  uint32_t color = M;
  std::vector<float> subs;
  bool rounded_subs = false;
  bool faded_case = true;
  auto quarter_colour = [&]() {
    if (z < 8) return fade(0xa0);
    if (z < 10) return fade(0x80);
    if (z < 12) return fade(0x40);
    return M;
  };
  // The zoom tests run from wide to tight and the last match wins: a z of 4 passes three of them
  // and ends with 0xa0. With g 1024 the lines are then 16 pixels apart.
  if (g > 256 && z > 2) {
    step = float(g / 256) * z;
    color = M;
    if (z < 9) color = fade(0x40);
    if (z < 7) color = fade(0x80);
    if (z < 5) color = fade(0xa0);
    if (z < 3) color = fade(0xc0);
  } else if (g == 256 && z > 6) {
    step = z;
    color = quarter_colour();
  } else if (g == 170 && z > 4) {
    step = 2 * z;
    color = z < 6 ? fade(0xc0) : quarter_colour();
    // Two beats are split in three: z 30 gives a step of 60 with lines at 20 and 40.
    subs = {2 * z / 3, 4 * z / 3};
    rounded_subs = true;
  } else if (g == 85 && z > 6) {
    step = z;
    color = quarter_colour();
    subs = {z / 3, 2 * z / 3};
  } else if (g == 42 && z > 11) {
    step = z;
    color = z < 12 ? fade(0x40) : M;
    for (int32_t k = 1; k <= 5; k++) subs.push_back(float(k) * z / 6);
  } else if (z > 3) {
    // Here each halving of g needs twice the zoom. With g 32 and z 60 the offsets are 30, then 15
    // and 45, then 7.5, 22.5, 37.5 and 52.5.
    faded_case = false;
    step = z;
    color = M;
    if (g <= 128 && z > 12) subs.push_back(z / 2);
    if (g <= 64 && z > 24) {
      subs.push_back(z / 4);
      subs.push_back(3 * z / 4);
    }
    if (g <= 32 && z > 48)
      for (int32_t i : {1, 3, 5, 7}) subs.push_back(float(i) * z / 8);
    if (g <= 16 && z > 96)
      for (int32_t i = 0; i < 8; i++) subs.push_back(float(2 * i + 1) * z / 16);
    if (g <= 8 && z > 192)
      for (int32_t j = 0; j < 16; j++) subs.push_back(float(2 * j + 1) * z / 32);
  } else {
    return;
  }
  // A step of 0 would keep the loop below from ending; the negated test also stops NaN.
  if (!(step > 0)) return;
  for (float p = 0; p <= w; p += step) {
    // p itself stays unrounded so that errors don't add up: a step of 10.4 puts lines at 0, 10, 21
    // and 31.
    const float x = X + std::floor(p + 0.5f);
    if (dark) {
      const uint32_t band = faded_case ? SubtractColorSaturating(color, kDarkBand) : kDarkPlainBand;
      const uint32_t beat = faded_case ? SubtractColorSaturating(color, kDarkLine) : kDarkPlainLine;
      // The band is three pixels wide and must be filled first, so that the beat line lies on top
      // of its middle.
      FillCopy(canvas, x - 1, top, x + 2, bottom, band);
      line(x, beat);
    } else {
      line(x, color);
    }
    for (float offset : subs) {
      if (faded_case && !(p + offset < w)) continue;
      const float sx = X + std::floor(p + offset + (rounded_subs ? 0.5f : 0.0f));
      line(sx, dark ? kDarkSubdivision : S);
    }
  }
}
