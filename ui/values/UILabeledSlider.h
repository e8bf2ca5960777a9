#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "framework/support/PString.h"
#include "graphics/raster/ColorRoles.h"
#include "ui/values/UISliderBase.h"

class PFont;
class PMessage;

// Style flags of the labelled slider.
constexpr int32_t kSliderNoKnobMarker = 0x1;  // looks 1 and 2 draw no marker
constexpr int32_t kSliderSmallText = 0x2;     // value text small, one pixel above the bar
constexpr int32_t kSliderPassive = 0x4;       // mouse and wheel ignored
constexpr int32_t kSliderNoValueText = 0x8;   // the value text is not drawn

// Looks of the bar.
constexpr uint8_t kSliderLookFilled = 0;
constexpr uint8_t kSliderLookHue = 1;
constexpr uint8_t kSliderLookGrey = 2;

// Event codes of the notices.
constexpr int32_t kSliderEventDrag = 0;
constexpr int32_t kSliderEventPress = 1;
constexpr int32_t kSliderEventRelease = 2;

// A horizontal bar showing a value between a minimum and a maximum as its
// filled part, with the value text (slider display language) on the bar and
// optional texts at both ends. Clicks and drags move the knob, the wheel
// nudges it, a double click types a value. Changes go to the event function,
// the plain callback (user data through UIView::SetUserData) and, when the
// builder gave one, a posted copy of a message with "value" and "event".
//
// Thread: the window's looper thread under the window lock; typed text is
// carried to the looper and applied only while the slider is in its window.
class UILabeledSlider : public UISliderBase {
 public:
  using EventFunction = std::function<void(UILabeledSlider*, int32_t event)>;
  using PlainCallback = void (*)(UILabeledSlider*, int32_t event, float value, int32_t);

  UILabeledSlider(float width, const char* label, const char* format, float minimum, float maximum,
                  const char* left, const char* middle, const char* right, const PMessage* message,
                  int32_t style_flags);
  // The width starts at 260.
  UILabeledSlider(const char* label, const char* format, float minimum, float maximum,
                  const char* left, const char* middle, const char* right, int32_t style_flags);
  ~UILabeledSlider() override;

  // Clamps into the range; moves the knob when bit 0 of the mode is set;
  // unless the mode is 3, posts the message with event 2. Mode 3: move the
  // knob, no notice.
  void SetValue(float value, int32_t mode);
  float KnobFraction() const { return fKnob1; }
  void SetFixedHeight(float height);
  using UISliderBase::LabelText;
  // The text drawn on the bar now.
  PString ShownText() const;

  // The edit overlay's completion, on the looper thread.
  void ApplyEditedText(const PString& text, bool confirmed);

  // --- Two knobs: range and split modes ---
  // Range mode: the first value bounds the range below, the second above.
  // Split mode (set `split_mode`): the first value counts from the left end,
  // the second from the right end. Event codes add kSliderSecondKnob for the
  // second knob.
  void SetRangeMode(bool on);
  bool IsRangeMode() const { return fRangeMode; }
  // Split mode's second value: the knob stands as far from the right end as
  // the value lies above the minimum. Nothing for the stored value.
  void SetSecondValue(float value, int32_t mode);
  float SecondKnobFraction() const { return fKnob2; }
  // Range mode's two values, the smaller first, both knobs from the left.
  void SetValues(float a, float b) { PlaceValues(a, b); }
  void SetLook(uint8_t look, int32_t first, int32_t second);
  void SetCallback(PlainCallback callback) { plain_callback = callback; }
  void Callback(PlainCallback* out) const {
    if (out) *out = plain_callback;
  }
  // The second value text drawn now (empty without a second-value format).
  PString SecondShownText();
  // The split-mode editor's completion, on the looper thread.
  void ApplyEditedSplitText(const PString& text, bool confirmed, bool second);

  bool split_mode = false;
  uint8_t notice_flags = 7;  // two knobs: 1 press, 2 drag steps, 4 release

  // --- View operations ---
  void Draw(PBitmap& canvas) override;
  void MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) override;
  void MouseWheel(PPoint point, float delta, int32_t modifiers) override;
  void ComputePreferredSize() override;

  // Set directly by builders.
  uint8_t look = kSliderLookFilled;
  int32_t look_saturation = 0;
  int32_t look_brightness = 0;
  EventFunction event_function;
  PlainCallback plain_callback = nullptr;
  uint32_t min_max_text_color = kRoleSliderEndText;
  PFont* pending_font = nullptr;           // given to all texts at the next drawing

  static constexpr int32_t kSliderSecondKnob = 0x80;
  static constexpr uint8_t kNoticePress = 1;
  static constexpr uint8_t kNoticeDrag = 2;
  static constexpr uint8_t kNoticeRelease = 4;

 private:
  using UIView::Notify;
  void Notify(int32_t function_event, int32_t message_event, bool all);
  void PostEvent(int32_t event);
  void OpenEditor();
  bool StillShown(const AliveToken& alive) const;
  void TwoKnobMouse(PPoint point, int32_t buttons, int32_t clicks);
  // The event function and the callback hear the knob's code.
  void NotifyKnob(int32_t code, bool second);
  void PostPair(int32_t event);
  void OpenSplitEditor(bool second);
  void DrawFurtherLook(PBitmap& canvas, PRect bar, float k1, float k2, uint32_t selected,
                       uint32_t background);
  PString ValueTextNow();

  float fWidth = 260;
  float fHeight = 0;
  bool fFixedHeight = false;
  std::unique_ptr<PMessage> fMessage;
  bool fRangeMode = false;
};
