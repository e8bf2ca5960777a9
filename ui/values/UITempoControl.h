#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "framework/app/PMessage.h"
#include "framework/support/PString.h"
#include "ui/controls/UIPanels.h"

class PContext;
class PStyledText;
class UIButton;
class UIFloatNumberBox;
class UILabel;

// Tempo from tapping: the average of the last four intervals between five
// taps. Taps are timed on the monotonic clock (the system clock may step
// back). A gap of more than 3 s starts a new series.
class TapTempo {
 public:
  // Registers a tap at `now` (monotonic µs). True with the tempo in BPM when
  // this tap ends a series of five or more whose averaged interval is at
  // least 1 ms; taps closer than that give no tempo (it would be infinite).
  bool Tap(int64_t now, float* tempo);
  int32_t Count() const { return fCount; }

  static constexpr int64_t kSeriesGap = 3000000;      // µs
  static constexpr int64_t kShortestInterval = 1000;  // µs

 private:
  int64_t fTimes[5] = {0, 0, 0, 0, 0};  // [0] the last tap
  int32_t fCount = 0;
};

// Style flags of the tempo control.
constexpr int32_t kTempoNoTapButton = 0x1;
constexpr int32_t kTempoShortTapLabel = 0x2;  // "Tap" instead of "Tap Tempo"

// A row of an optional label, a tempo number box (BPM) and a tap button.
// Every change by the user goes to the change function and is posted as a
// message with "tempocontroller" (and "tempo" for a box change).
//
// Thread: the window's looper thread under the window lock.
class UITempoControl : public UIBackgroundPanel {
 public:
  using ChangeFunction = std::function<void(UITempoControl*)>;

  // Range 20..1200, always a "Tap Tempo" button, spacing 4; the frame is not
  // used (the parent's layout places the control).
  UITempoControl(PRect frame, const char* label, float label_width, int32_t what,
                 PMessage::Callback callback, void* user_data);
  // Range 20..1200, spacing 0.
  UITempoControl(const char* label, int32_t style_flags, int32_t what, PContext* target);
  // Range 10..600, spacing 0, what 0.
  UITempoControl(const char* label, int32_t style_flags);
  ~UITempoControl() override;

  // No notice.
  void SetTempo(float tempo);
  float Tempo() const;
  // Registers a tap now; the tap button's plain click callback.
  static bool TapPressed(UIButton* button, PPoint point, int32_t buttons, int32_t clicks,
                         int32_t modifiers);
  void Tap();

  UIFloatNumberBox* Box() const { return fBox; }
  UIButton* TapButton() const { return fTapButton; }
  UILabel* Label() const { return fLabel; }

  void Draw(PBitmap& canvas) override {}  // no background
  // A row measured from its children.
  void ComputePreferredSize() override { UpdateSizeLimits(); }
  void SetEnabled(bool enabled) override;

  ChangeFunction change_function;

 private:
  void Build(const char* label, float label_min_width, float minimum, float maximum, float spacing);
  void Report(bool with_tempo, const UIView* sender);

  int32_t fStyle = 0;
  int32_t fWhat = 0;
  PMessage::Callback fCallback = nullptr;
  void* fCallbackData = nullptr;
  PContext* fTarget = nullptr;
  UIFloatNumberBox* fBox = nullptr;
  UIButton* fTapButton = nullptr;
  UILabel* fLabel = nullptr;
  TapTempo fTaps;
};

// A compact "120.00 BPM" text changed by a vertical drag, the wheel, typing
// after a double click or tapping with the right button.
//
// Thread: the window's looper thread under the window lock; typed text is
// carried to the looper and applied only while the display is shown.
class UIBpmDisplay : public UIView {
 public:
  using ChangeFunction = std::function<void(UIBpmDisplay*)>;

  UIBpmDisplay();
  ~UIBpmDisplay() override;

  // Clamped into the range (either order; NaN to the low end). No notice.
  void SetValue(float value);
  float Value() const { return fValue; }
  PString ValueText() const;
  PString ShownText() const;
  void SetHostTempo(bool host) { fHostTempo = host; }
  void Tap(PPoint point);
  // The edit overlay's completion, on the looper thread.
  void ApplyEditedText(const PString& text, bool confirmed);
  bool IsHoverMarked() const { return fHover; }

  void Draw(PBitmap& canvas) override;
  void MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) override;
  void MouseMoved(PPoint point, int32_t transit, PMessage* drag) override;
  void MouseWheel(PPoint point, float delta, int32_t modifiers) override;
  void ComputePreferredSize() override;
  void HelpRequested(PPoint point) override;

  ChangeFunction change_function;
  float minimum = 10;
  float maximum = 360;

 private:
  void Changed();
  void Drag(PPoint point, int32_t modifiers);
  void OpenEditor();

  float fValue = 120;
  TapTempo fTaps;
  std::unique_ptr<PStyledText> fText;
  bool fHover = false;
  bool fHostTempo = false;
};
