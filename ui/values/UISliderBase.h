#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "framework/support/PString.h"
#include "graphics/raster/ColorRoles.h"
#include "ui/controls/UIPanels.h"

class PFont;
class PStyledText;

// What the labelled slider and the range slider share: the scale with its
// two values and their knob fractions, the label with the value texts, the
// texts at the ends, the bar colours and the typed-value editor. How a
// slider is drawn, pressed and told about stays in each slider.
//
// Thread: the window's looper thread under the window lock.
class UISliderBase : public UIBackgroundPanel {
 public:
  ~UISliderBase() override;

  // Rounded half up when the label text holds "%.0f".
  float Value() const;
  float FirstValue() const { return fFirst; }
  float SecondValue() const { return fSecond; }
  // Stored unchanged; values and knobs are not touched.
  void SetRange(float minimum, float maximum);
  void SetSideTexts(const char* left, const char* middle, const char* right);
  // Each a role id or an ARGB colour.
  void SetBarColors(uint32_t selected, uint32_t background);
  // The label text as given (it carries its own directive) and the format
  // of the second value text at the right end.
  void SetLabel(const char* label, const char* second_format);

  float minimum_gap = 0;  // range mode: kept between the values while a knob moves

  // The first value before one is set.
  static constexpr float kNotSet = -1234.5f;

 protected:
  // The label gets ": " before the format; `pair_chars` are the directive
  // characters the range text doubles (SliderPairFormat.h).
  UISliderBase(const char* label, const char* format, float minimum, float maximum,
               const char* left, const char* middle, const char* right, int32_t style_flags,
               const char* pair_chars);

  const PString& LabelText() const { return fLabelText; }

  // --- Scale ---
  // Into the scale (given in either order); NaN goes to its low end.
  float Clamped(float value) const;
  // The knob fraction of a value from the left end; 1 on an empty scale.
  float FractionOf(float value) const;
  // Into 0..1; NaN to 0.
  static float ClampFraction(float fraction);
  // The first knob to a fraction (clamped) and its value.
  void PlaceFirstKnob(float fraction);
  // Both values into the scale, the smaller first, both knobs from the left.
  void PlaceValues(float a, float b);
  // One knob of two to a fraction: a range pushes the other knob to keep
  // the minimum gap, a split bar keeps the span.
  void MoveKnob(bool second, float fraction, bool split);
  // Which knob a press `m` pixels into a bar `width` long takes; equal
  // knobs: left of them the first, on or right of them the second.
  bool NearerSecondKnob(float width, float m) const;
  // Crossed knobs of a range: the knob not moved is carried to the other.
  void CarryCrossedKnob(bool second_moved);
  // The steps of a knob drag `TrackKnob` tells of: the knob moved, a range
  // knob dragged past the other carried it along, the step is done.
  enum class KnobStep { kMoved, kCarried, kDone };
  // Follows the pointer from a press at `point` on one knob of two until the
  // button is released. Each step (the pointer moved sideways, the slider
  // still `shown`) moves the knob (`fine`: 50 times finer, from where it
  // stood), carries a crossed range knob along, tells `step` and redraws;
  // `step` answers false when the slider went away. False: no window.
  bool TrackKnob(PPoint point, float left, float width, bool second, bool fine, bool split,
                 const std::function<bool()>& shown, const std::function<bool(KnobStep)>& step);

  // --- Texts ---
  // The one-value text of the label; disabled, the label before its colon.
  PString SingleText() const;
  PString DisabledText() const;
  // Both values with the label's directive doubled.
  PString PairText();
  // The second value text (empty without a second format): the two
  // distances from the maximum for a pair, else `single` alone.
  PString SecondText(bool pair, float single);
  PStyledText& ValueTextObject() { return *fValueText; }
  // The next value and end texts draw in this font.
  void SetTextFont(PFont* font);
  // The line height of the default font; the texts stand this far below
  // the bar's top.
  float MeasureLine();
  float TopGap() const { return fTopGap; }
  // A fixed bar height: the value text is centred in it.
  void CentreTextIn(float height);

  // --- Drawing ---
  struct BarColors {
    uint32_t selected, background, edge;
  };
  // The bar colours resolved; disabled, the selected and background colours
  // at half alpha, and the edge too when `halve_edge`.
  BarColors ResolveBarColors(bool halve_edge) const;
  // The left and right texts at `top` in `color`; the room each leaves the
  // value texts (the left one at least 24; the right one 0 without a text).
  void DrawSideTexts(PBitmap& canvas, float left, float right, float top, uint32_t color,
                     float* left_reserve, float* right_reserve);
  // `text` right-aligned before the right reserve.
  void DrawSecondText(PBitmap& canvas, float right, float top, uint32_t color, float right_reserve,
                      const PString& text);

  // --- Pointer and typing ---
  bool IsBusy() const { return fBusy; }
  // Busy while a press is handled; a slider gone meanwhile is not touched.
  class BusyScope {
   public:
    explicit BusyScope(UISliderBase* slider);
    ~BusyScope();
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

   private:
    UISliderBase* fSlider;
    AliveToken fAlive;
  };
  // A 64-pixel editor in the middle of the bar, showing `value` in the
  // format; the completion is carried to the looper and given to `apply`
  // only while the slider is in its window.
  void OpenValueEditor(float value, std::function<void(const PString&, bool)> apply);
  // Typed text read in the format, into the scale.
  float TypedValue(const PString& text) const;

  // The arithmetic of both sliders works on these.
  float fFirst = kNotSet, fSecond = 0;
  float fKnob1 = 0, fKnob2 = 0;
  float fMinimum, fMaximum;
  int32_t fStyle;

 private:
  PString fFormat, fLabelText, fSecondFormat, fPairFormat, fSecondPairFormat;
  PString fLeft, fMiddle, fRight;
  const char* fPairChars;
  std::unique_ptr<PStyledText> fValueText, fSecondText, fEndText;
  uint32_t fSelected = kRoleSliderSelectedRange;
  uint32_t fBackground = kRoleSliderBackground;
  float fTopGap = 0;
  bool fBusy = false;
};
