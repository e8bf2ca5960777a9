#pragma once

#include <atomic>
#include <cstdint>

#include "ui/view/UIView.h"

class PBitmap;
class PFont;
class PStyledText;

// The stereo output-level meter: two bars of 4-pixel segments (left channel
// above right), each with a held peak, "L"/"R" at the left and a dB scale from
// "-∞" to "0" below.
//
// The audio engine's peak thread calls UpdatePeaks without the window lock
// while the drawing pass decays the same values, so each value is an atomic
// float: the peak thread only raises it, the drawing only lowers it, and both
// go through compare-and-swap so neither step loses the other's write.
class UILevelMeter : public UIView {
 public:
  static constexpr int32_t kTextCount = 14;  // "L", "R", "dB" and eleven scale labels

  UILevelMeter(float wanted_width, float wanted_height);
  ~UILevelMeter() override;

  void StyleChanged() override;
  void Draw(PBitmap& canvas) override;
  void ComputePreferredSize() override;

  void UpdatePeaks(float left, float right);
  PRect BarArea() const;

  float LeftLevel() const { return fLeftLevel.load(std::memory_order_relaxed); }
  float LeftPeak() const { return fLeftPeak.load(std::memory_order_relaxed); }
  float RightLevel() const { return fRightLevel.load(std::memory_order_relaxed); }
  float RightPeak() const { return fRightPeak.load(std::memory_order_relaxed); }

  uint32_t background_color = 0xFF000000;
  uint32_t segment_color = 0xFF00B200;
  uint32_t peak_color = 0x8032FF00;

 private:
  void MakeFont();
  void DrawBar(PBitmap& canvas, float left, float top, int32_t segments, int32_t rows,
               std::atomic<float>& level, std::atomic<float>& peak);

  std::atomic<float> fLeftLevel{0}, fLeftPeak{0}, fRightLevel{0}, fRightPeak{0};
  PStyledText* fTexts[kTextCount] = {};
  int32_t fLWidth = 0, fLHeight = 0;
  float fWantedWidth, fWantedHeight;
  PFont* fFont = nullptr;
};

// The bar fraction of a linear amplitude: 0 dB fills the bar and every 3 dB
// is a tenth of it.
float LevelFraction(float amplitude);

// A two-row bar (level 1 above, level 2 below) over a green, yellow and red
// decibel scale between floor_db and ceiling_db; with clip the two rightmost
// columns are red.
void DrawLevelBar(PBitmap& canvas, const PRect& rect, float floor_db, float ceiling_db,
                  float level1, float level2, bool clip);

// 20 × log10(1 / amplitude), or 1000 below 0.0001.
float AttenuationDecibels(float amplitude);
