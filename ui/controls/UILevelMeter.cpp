/*
 * Draws a two-channel level meter with a decibel scale and, as a separate function, a plain
 * two-row level bar. UpdatePeaks raises four atomic values, and each Draw of a visible meter shows
 * them and then shrinks them, so the bars fall at the pace of drawing and not of the clock. The
 * atomics let new levels arrive during a draw without a lock. The texts and the font have no such
 * protection and are shared by drawing and style changes.
 */
#include "ui/controls/UILevelMeter.h"

#include <algorithm>
#include <cmath>

#include "graphics/raster/Blits.h"
#include "graphics/raster/ColorMath.h"
#include "graphics/raster/ColorRoles.h"
#include "graphics/text/PFontManager.h"
#include "graphics/text/PStyledText.h"

namespace {

// The order matters, as Draw finds the texts by index: two channel letters, the unit, then eleven
// scale labels from kScaleFirst on.
const char* const kTexts[UILevelMeter::kTextCount] = {
    "L",   "R",   "dB",  "0",   "-3",  "-6",  "-9",
    "-12", "-15", "-18", "-21", "-24", "-27", "-\xE2\x88\x9E"};
constexpr int32_t kScaleFirst = 3;  // index of "0"
constexpr float kFontSize = 9;
constexpr float kScaleLabelGap = 3;  // least room between two scale labels

// A failed exchange reloads `current`, so the loop ends when `next` is stored or another thread
// has stored something at least as high. A NaN fails the comparison and is ignored.
void RaiseTo(std::atomic<float>& value, float next) {
  float current = value.load(std::memory_order_relaxed);
  while (next > current && !value.compare_exchange_weak(current, next, std::memory_order_relaxed)) {
  }
}

// A retry scales the reloaded value, so a level raised in between is reduced and not lost.
void ScaleDown(std::atomic<float>& value, float factor) {
  float current = value.load(std::memory_order_relaxed);
  while (!value.compare_exchange_weak(current, current * factor, std::memory_order_relaxed)) {
  }
}

// At least one segment is lit, even in silence, and `segments` must be 1 or more. With 50 segments
// an amplitude of 0.1 gives 0.334 * 50 = 16.7, cut to 16.
int32_t LitCount(float amplitude, int32_t segments) {
  int32_t count = int32_t(LevelFraction(amplitude) * float(segments));
  return std::min(std::max(count, 1), segments);
}

// The colour of one column of DrawLevelBar at decibel value e.
uint32_t ScaleColor(float e) {
  if (e < -12) return 0xFF00FF00;
  if (e < -6) {
    // The overlay's alpha runs from 0 at -12 to 254 at -6, so yellow comes in gradually over
    // green; -9 gives 127. The next range fades from yellow to red in the same way between -6 and
    // 0.
    int32_t alpha = std::clamp(int32_t(42.4f * e + 508.8f), 0, 255);
    return BlendColors(0xFF00FF00, (uint32_t(alpha) << 24) | 0xFFFF00);
  }
  if (e < 0) {
    int32_t alpha = std::clamp(int32_t(42.4f * e + 254.4f), 0, 255);
    return BlendColors(0xFFFFFF00, (uint32_t(alpha) << 24) | 0xFF0000);
  }
  return 0xFFFF0000;
}

}  // namespace

// The result falls by 0.666 for each 20 dB and reaches zero near -30 dB, the left end of the
// meter's scale. It goes negative below that and above 1 for amplitudes over 1, so callers have to
// clamp it, as LitCount does.
float LevelFraction(float amplitude) {
  if (amplitude >= 0.0001f) return 1.0f - 0.666f * std::log10(1.0f / amplitude);
  return 1.0f - 33.3f;
}

// Attenuation counts downwards as a positive number: 1.0 gives 0 and 0.1 gives 20. Below 0.0001,
// which is 80 dB, the fixed 1000 avoids the logarithm of an infinite ratio.
float AttenuationDecibels(float amplitude) {
  if (amplitude >= 0.0001f) return 20.0f * std::log10(1.0f / amplitude);
  return 1000.0f;
}

UILevelMeter::UILevelMeter(float wanted_width, float wanted_height)
    : UIView(PRect(0, 0, 1, 1), nullptr, kViewDraws, 1, 6000, 1, 6000, 0, 0),
      fWantedWidth(wanted_width),
      fWantedHeight(wanted_height) {
  fFont = PFontManager::FontByName("system", 0, kFontSize, 0);
  for (int32_t i = 0; i < kTextCount; i++)
    fTexts[i] = new PStyledText(kTexts[i], fFont, 0xFF000000);
  // The size of "L" serves Draw both for centring the channel letters and for placing the scale.
  fTexts[0]->GetSize(&fLWidth, &fLHeight);
}

UILevelMeter::~UILevelMeter() {
  for (PStyledText* text : fTexts) delete text;
  if (fFont != nullptr) fFont->Release();
}

void UILevelMeter::MakeFont() {
  PFont* font = PFontManager::FontByName("system", 0, kFontSize, 0);
  // The texts move to the new font before the old one is released, so none of them refers to a
  // font that may be gone.
  for (PStyledText* text : fTexts) text->SetFont(font);
  if (fFont != nullptr) fFont->Release();
  fFont = font;
}

void UILevelMeter::StyleChanged() {
  if (fFont == nullptr || fFont->Size() != kFontSize) MakeFont();
  UIView::StyleChanged();
}

void UILevelMeter::UpdatePeaks(float left, float right) {
  RaiseTo(fLeftLevel, left);
  RaiseTo(fLeftPeak, left);
  RaiseTo(fRightLevel, right);
  RaiseTo(fRightPeak, right);
}

// The strip on the left holds the channel letters, the one below the scale.
PRect UILevelMeter::BarArea() const {
  PRect area = Frame();
  area.left += 14;
  area.bottom -= 14;
  return area;
}

// A segment takes four pixels, three coloured and one gap. `held` is used as an index from zero,
// so a peak equal to the level marks the segment just after the lit ones: with 16 lit, the mark
// starts at 64.
void UILevelMeter::DrawBar(PBitmap& canvas, float left, float top, int32_t segments, int32_t rows,
                           std::atomic<float>& level, std::atomic<float>& peak) {
  FillRect(canvas, PRect(left, top, left + 4 * segments + 1, top + rows + 1), kFillCopy,
           background_color);
  int32_t lit = LitCount(level.load(std::memory_order_relaxed), segments);
  for (int32_t i = 0; i < lit; i++)
    FillRect(canvas, PRect(left + 4 * i, top, left + 4 * i + 3, top + rows + 1), kFillCopy,
             segment_color);
  int32_t held = LitCount(peak.load(std::memory_order_relaxed), segments);
  // The peak never takes the bar's last segment.
  held = std::min(held, segments - 1);
  FillRect(canvas, PRect(left + 4 * held, top, left + 4 * held + 3, top + rows + 1), kFillCopy,
           peak_color);
}

void UILevelMeter::Draw(PBitmap& canvas) {
  if (IsHidden()) return;
  PRect frame = Frame();
  PRect area = BarArea();
  // An area of 201 by 19 gives 50 segments and 8 rows. Each bar is rows + 1 = 9 pixels high, and
  // with the one-pixel line between them they fill the 19.
  int32_t segments = (area.IntegerWidth() - 1) >> 2;
  int32_t rows = (area.IntegerHeight() - 3) >> 1;
  float left = area.left, top = area.top;
  if (segments >= 1 && rows >= 0) {
    DrawBar(canvas, left, top, segments, rows, fLeftLevel, fLeftPeak);
    FillRect(canvas, PRect(left, top + rows + 1, left + 4 * segments + 1, top + rows + 2),
             kFillBlend, background_color);
    DrawBar(canvas, left, top + rows + 2, segments, rows, fRightLevel, fRightPeak);
  }
  // Peaks fall more slowly than levels, which makes them linger: after five draws without new
  // input a full level is down to about 0.08 and its peak to 0.59. This also runs when the area is
  // too small for bars.
  ScaleDown(fLeftLevel, 0.6f);
  ScaleDown(fRightLevel, 0.6f);
  ScaleDown(fLeftPeak, 0.9f);
  ScaleDown(fRightPeak, 0.9f);

  uint32_t background = ResolveColorWord(kRoleWindowBackground);
  FillRect(canvas, PRect(frame.left, frame.top, left, frame.bottom), kFillCopy, background);
  FillRect(canvas, PRect(left, top + 2 * rows + 2, frame.right, frame.bottom), kFillCopy,
           background);

  uint32_t text_color = ResolveColorWord(kRoleNormalText);
  for (PStyledText* text : fTexts) text->SetColor(text_color);
  float centre = std::floor(float(rows - fLHeight) / 2);
  fTexts[0]->Draw(canvas, PPoint(frame.left + 1, top + 2 + centre));
  fTexts[1]->Draw(canvas, PPoint(frame.left + 1, top + 3 + rows + centre));
  fTexts[2]->Draw(canvas, PPoint(frame.left + 1, area.bottom + 1));
  // The scale's labels, "0" at the right to "-inf" at the left. Where they
  // cannot all stand apart, every second, fifth or tenth is shown (both
  // ends always), never two over each other.
  float xs[11];
  int32_t widths[11];
  for (int32_t i = 0; i <= 10; i++) {
    // Labels stand a tenth of the scale apart, which matches LevelFraction, where 3 dB is about
    // 0.1.
    xs[i] = left + std::floor((area.Width() - float(fLWidth)) * (1.0f - float(i) / 10.0f));
    int32_t height = 0;
    fTexts[kScaleFirst + i]->GetSize(&widths[i], &height);
  }
  // Labels run from right to left, so each must end at least the gap before the previous one
  // starts. With labels 18 wide and 15 apart, a step of 1 fails (21 > 15) and a step of 2 fits (21
  // <= 30).
  auto stand_apart = [&](int32_t step) {
    for (int32_t i = step; i <= 10; i += step)
      if (xs[i] + float(widths[i]) + kScaleLabelGap > xs[i - step]) return false;
    return true;
  };
  int32_t step = 10;
  // Each candidate divides 10, so the leftmost label is among those tried.
  for (int32_t candidate : {1, 2, 5}) {
    if (stand_apart(candidate)) {
      step = candidate;
      break;
    }
  }
  float next_left = frame.right + kScaleLabelGap;
  for (int32_t i = 0; i <= 10; i += step) {
    // This check matters for the step of 10, which is taken without a test, and for a "0" that
    // would run past the frame.
    if (xs[i] + float(widths[i]) + kScaleLabelGap > next_left) continue;
    fTexts[kScaleFirst + i]->Draw(canvas, PPoint(xs[i], area.bottom + 1));
    next_left = xs[i];
  }
}

// A wanted size of zero or less means the default. The limits are fixed numbers and do not follow
// the wanted size.
void UILevelMeter::ComputePreferredSize() {
  float width = fWantedWidth > 0 ? fWantedWidth : 200;
  float height = fWantedHeight > 0 ? fWantedHeight : 18;
  SetPreferredSize(width, height);
  uint32_t flags = Flags();
  SetMeasuredLimits((flags & kViewMinWidthFollowsContent) ? 64 : -1,
                    (flags & kViewMaxWidthFollowsContent) ? 1024 : -1,
                    (flags & kViewMinHeightFollowsContent) ? 10 : -1,
                    (flags & kViewMaxHeightFollowsContent) ? 32 : -1);
  ApplySizeRules();
}

void DrawLevelBar(PBitmap& canvas, const PRect& rect, float floor_db, float ceiling_db,
                  float level1, float level2, bool clip) {
  auto decibels = [&](float level) {
    float d = 20.0f * std::log10(level);
    if (!(d >= floor_db)) d = floor_db;  // also catches log10(0) and NaN
    return std::min(d, ceiling_db);
  };
  float w = rect.Width();
  // One pixel is left between the rows: a height of 11 gives two rows of 5, with the black fill
  // showing between them.
  float h = std::floor((rect.Height() - 1) / 2);
  FillRect(canvas, rect, kFillCopy, 0xFF000000);
  if (clip)
    FillRect(canvas, PRect(rect.right - 2, rect.top, rect.right, rect.bottom), kFillCopy,
             0xFFFF0000);
  float span = ceiling_db - floor_db;
  // An empty or NaN range would spoil the divisions below, so the bar keeps just its background
  // and any clip mark.
  if (!(span > 0) || !(w > 0)) return;
  auto row = [&](float d, float top, float bottom) {
    // With a range from -60 to 0 and a width of 120, a level of 0.1 is -20 dB and fills 80
    // columns. A level at the floor fills none.
    int32_t columns = int32_t(std::floor(w * (d - floor_db) / span + 0.5f));
    for (int32_t x = 0; x < columns; x++) {
      // Colour follows the column's place on the scale and not the level, so a louder signal adds
      // columns without recolouring earlier ones.
      float e = floor_db + float(x) * span / w;
      FillRect(canvas, PRect(rect.left + x, top, rect.left + x + 1, bottom), kFillCopy,
               ScaleColor(e));
    }
  };
  row(decibels(level1), rect.top, rect.top + h);
  row(decibels(level2), rect.top + h + 1, rect.top + 2 * h + 1);
}
