/*
 * Draws a bar with a value and texts in it and turns presses, drags, wheel steps and typed text
 * into values within the range. The values fFirst and fSecond go with the knob fractions fKnob1
 * and fKnob2, from which the bar is drawn. After a change the owner hears of it through
 * event_function, plain_callback or a posted copy of fMessage, depending on the path. Listeners
 * may destroy the slider or take it out of its window, so the input paths hold a liveness token
 * and ask StillShown before they go on. In range mode or with split_mode set, presses go to
 * TwoKnobMouse, which handles both knobs.
 */
#include "ui/values/UILabeledSlider.h"

#include <algorithm>
#include <cmath>

#include "framework/app/PMessage.h"
#include "graphics/raster/Blits.h"
#include "graphics/raster/ColorMath.h"
#include "graphics/raster/ColorRoles.h"
#include "graphics/raster/ColorSpace.h"
#include "graphics/raster/FillModes.h"
#include "graphics/raster/Gradients.h"
#include "graphics/text/PFont.h"
#include "graphics/text/PStyledText.h"
#include "ui/controls/UIControlSupport.h"
#include "ui/controls/UIFrameBox.h"
#include "ui/values/detail/SliderLooks.h"
#include "ui/values/SliderPairFormat.h"
#include "ui/window/UIWindowBase.h"

namespace {

constexpr int32_t kModifierShift = 1;
constexpr int32_t kModifierCtrl = 2;
constexpr float kRightDragScale = 0.02f;       // the right button drags 50 times finer
constexpr uint32_t kRightPartRole =
    kRoleSliderSelectedRange | 0xbe6;  // the selected-range role, hue shifted

}  // namespace

// A width below 40 is replaced by 260. The message is optional; without one, PostEvent and
// PostPair do nothing.
UILabeledSlider::UILabeledSlider(float width, const char* label, const char* format, float minimum,
                                 float maximum, const char* left, const char* middle,
                                 const char* right, const PMessage* message, int32_t style_flags)
    : UISliderBase(label, format, minimum, maximum, left, middle, right, style_flags,
                   kLabeledSliderValueChars),
      fWidth(width < 40 ? 260 : width) {
  fHeight = MeasureLine();
  if (message) {
    fMessage = std::make_unique<PMessage>(*message);
    // Added once to the slider's own copy, so each message posted later carries the pointer to its
    // sender.
    fMessage->AddPointer("slidercontrol", this);
  }
}

UILabeledSlider::UILabeledSlider(const char* label, const char* format, float minimum,
                                 float maximum, const char* left, const char* middle,
                                 const char* right, int32_t style_flags)
    : UILabeledSlider(260, label, format, minimum, maximum, left, middle, right, nullptr,
                      style_flags) {}

UILabeledSlider::~UILabeledSlider() {
  ExpireLiveness();
}

void UILabeledSlider::SetFixedHeight(float height) {
  fHeight = height;
  // From here on ComputePreferredSize keeps this height instead of measuring the line again.
  fFixedHeight = true;
  CentreTextIn(height);
}

// Bit 0 of the mode moves the knob, and modes other than 3 post a release message. So 1 moves and
// posts, 0 posts and leaves the knob where it is, and 3 moves silently. Neither event_function nor
// plain_callback is called in any mode.
void UILabeledSlider::SetValue(float value, int32_t mode) {
  fFirst = Clamped(value);
  if (mode & 1) fKnob1 = std::min(std::max(FractionOf(fFirst), 0.0f), 1.0f);
  if (mode != 3) PostEvent(kSliderEventRelease);
  Invalidate(false);
}

void UILabeledSlider::PostEvent(int32_t event) {
  if (!fMessage || !Window()) return;
  // The fields go into a copy, so value and event do not pile up in fMessage from one post to the
  // next.
  PMessage copy(*fMessage);
  copy.AddFloat("value", Value());
  copy.AddInt32("event", event);
  PostControlMessage(this, copy, OwnerWindow());
}

// Function, callback and message each get their event; `all` false: the
// first of them that exists alone (the release).
void UILabeledSlider::Notify(int32_t function_event, int32_t message_event, bool all) {
  AliveToken alive = Liveness();
  if (event_function) {
    EventFunction function = event_function;  // it may replace itself
    function(this, function_event);
    // For a release, a slider with an event function tells only that function; the callback and
    // the message are left out.
    if (!all) return;
    if (!StillShown(alive)) return;
  }
  if (plain_callback) {
    plain_callback(this, function_event, fFirst, -1);
    if (!all) return;
    if (!StillShown(alive)) return;
  }
  PostEvent(message_event);
}

// The token is tested before a member is read, since the slider may be gone. A slider that is in
// no window still passes; one that its window no longer contains does not.
bool UILabeledSlider::StillShown(const AliveToken& alive) const {
  const bool flag = !alive.expired();
  if (!flag) return false;
  UIWindowBase* window = Window();
  return !window || window->ContainsView(this);
}

PString UILabeledSlider::ShownText() const {
  return IsEnabled() ? SingleText() : DisabledText();
}

// --- Drawing ---

void UILabeledSlider::Draw(PBitmap& canvas) {
  const auto [selected, background, edge] = ResolveBarColors(true);
  const int32_t rounding = ResolveControlMetric(kRoleSliderRounding);
  const bool enabled = IsEnabled();
  const PRect frame = Frame();
  const float w = frame.Width();
  // Adding 0.4 before the floor rounds up from a fraction of .6: 38.4 becomes 38 and 42.6 becomes
  // 43.
  const float knob = std::floor(w * fKnob1 + 0.4f);
  // With one knob both positions are the same, so the code that takes two needs no case of its own
  // for it.
  const float knob2 = (fRangeMode || split_mode) ? std::floor(w * fKnob2 + 0.4f) : knob;
  const PRect bar(frame.left, frame.top, frame.left + w, frame.top + fHeight);
  DrawFrameBox(&canvas, bar, 0, 0, rounding, background, 0, false, false);
  if (look == kSliderLookFilled && fRangeMode) {
    // The bar shows the selected colour from its left end to the second knob.
    const PRect saved = canvas.bounds;
    // Equal or crossed knobs still get a stretch two pixels wide.
    const float e = knob2 <= knob ? knob + 2 : knob2;
    // Each row is a clip and the box drawn through it. The box reaches past the clip by the
    // rounding, so inner ends are cut straight and only the bar's own ends stay round. With the
    // knob at 40 and a rounding of 4, the first clip ends at 40 and its box at 44.
    const PRect parts[2][2] = {
        {PRect(saved.left, saved.top, std::min(saved.right, frame.left + knob), saved.bottom),
         PRect(frame.left, bar.top, std::min(frame.left + knob + rounding, frame.right),
               bar.bottom)},
        {PRect(std::max(saved.left, frame.left + knob), saved.top,
               std::min(saved.right, frame.left + e), saved.bottom),
         PRect(std::max(frame.left + knob - rounding, frame.left), bar.top,
               std::min(frame.left + e + rounding, frame.right), bar.bottom)}};
    for (const auto& part : parts) {
      if (part[0].right <= part[0].left) continue;
      canvas.bounds = part[0];
      DrawFrameBox(&canvas, part[1], 0, 0, rounding, selected, 0, false, false);
    }
    // The bounds serve as the clip here and must be restored before the outline, which spans the
    // whole bar.
    canvas.bounds = saved;
    DrawFrameBox(&canvas, bar, 1, edge, rounding, 0, 0, false, false);
  } else if (look > kSliderLookGrey) {
    DrawFurtherLook(canvas, bar, knob, knob2, selected, background);
    if (look == kSliderLookRightColor)
      DrawFrameBox(&canvas, bar, 1, edge, rounding, 0, 0, false, false);
  } else if (look == kSliderLookFilled) {
    const PRect saved = canvas.bounds;
    PRect clip = canvas.bounds;
    clip.right = std::min(clip.right, frame.left + knob);
    canvas.bounds = clip;
    if (clip.right > clip.left) {
      // Drawn wider than the clip by the rounding, so the fill ends in a straight edge at the
      // knob.
      const PRect filled(frame.left, bar.top, std::min(frame.left + knob + rounding, frame.right),
                         bar.bottom);
      DrawFrameBox(&canvas, filled, 0, 0, rounding, selected, 0, false, false);
    }
    canvas.bounds = saved;
    DrawFrameBox(&canvas, bar, 1, edge, rounding, 0, 0, false, false);
  } else if (look == kSliderLookHue) {
    float hue = 0;
    // One column per pixel, with the hue spread over the width: at 255 pixels each column adds 1.
    // The min keeps summed rounding errors from passing 255 before the cast to a byte.
    for (float x = frame.left + 1; x < frame.left + 1 + w; x++, hue += 255.0f / w) {
      uint8_t r = 0, g = 0, b = 0;
      HsvToRgb(uint8_t(std::min(hue, 255.0f)), uint8_t(look_saturation), uint8_t(look_brightness),
               &r, &g, &b);
      const uint32_t color = 0xff000000u | (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
      FillRect(canvas, PRect(x, bar.top + 1, x + 1, bar.bottom - 1), kFillCopy, color);
    }
  } else if (look == kSliderLookGrey) {
    const PRect inside(bar.left + 1, bar.top + 1, bar.right - 1, bar.bottom - 1);
    FillGradient(canvas, inside, PPoint(inside.left, inside.top), 0xff000000,
                 PPoint(inside.right, inside.top), 0xffffffff);
  }
  // The marker is a black column with grey beside it. A single knob has grey on both sides; in
  // range mode each knob has it only on the side away from the range.
  if (look != kSliderLookFilled && !(fStyle & kSliderNoKnobMarker)) {
    const float x = frame.left + 1 + knob;
    FillRect(canvas, PRect(x, bar.top + 1, x + 1, bar.bottom - 1), kFillCopy, 0xff000000);
    FillRect(canvas, PRect(x - 1, bar.top + 2, x, bar.bottom - 2), kFillCopy, 0xff666666);
    if (fRangeMode) {
      const float x2 = frame.left + 1 + knob2;
      FillRect(canvas, PRect(x2, bar.top + 1, x2 + 1, bar.bottom - 1), kFillCopy, 0xff000000);
      FillRect(canvas, PRect(x2 + 1, bar.top + 2, x2 + 2, bar.bottom - 2), kFillCopy, 0xff666666);
    } else {
      FillRect(canvas, PRect(x + 1, bar.top + 2, x + 2, bar.bottom - 2), kFillCopy, 0xff666666);
    }
  }

  uint32_t text_color = look == kSliderLookHue ? 0xff000000 : ResolveControlColor(kRoleSliderText);
  uint32_t end_color =
      look == kSliderLookHue ? 0xff000000 : ResolveControlColor(min_max_text_color);
  if (!enabled) end_color = WithAlpha(end_color, 0x60);
  // A font set from outside waits here for the next drawing, is applied once and then cleared.
  if (pending_font) {
    SetTextFont(pending_font);
    pending_font = nullptr;
  }
  const float text_top = bar.top + TopGap();
  float left_reserve, right_reserve;
  // Has to run before the value text, which starts 4 pixels after the room this call reports for
  // the left text.
  DrawSideTexts(canvas, frame.left, frame.right, text_top, end_color, &left_reserve,
                &right_reserve);
  PStyledText& value_text = ValueTextObject();
  value_text.SetString(ValueTextNow());
  if (enabled) {
    const PString second = SecondShownText();
    if (second.Length() > 0)
      DrawSecondText(canvas, frame.right, text_top, text_color, right_reserve, second);
  }
  // A disabled slider shows its text even with kSliderNoValueText, because that flag is tested
  // only in the enabled branch.
  if (!enabled) {
    value_text.SetColor(WithAlpha(text_color, 0x60));
    value_text.Draw(canvas, PPoint(frame.left + 4 + left_reserve, text_top));
  } else if (!(fStyle & kSliderNoValueText)) {
    value_text.SetColor(text_color);
    const float y = (fStyle & kSliderSmallText) ? bar.top - 1 : text_top;
    value_text.Draw(canvas, PPoint(frame.left + 4 + left_reserve, y));
  }
}

void UILabeledSlider::ComputePreferredSize() {
  if (!fFixedHeight) fHeight = MeasureLine();
  SetPreferredSize(fWidth, fHeight);
  // Minimum and maximum height are the same, so the layout is given no room to stretch the bar
  // vertically.
  SetMeasuredLimits(-1, -1, fHeight, fHeight);
  ApplySizeRules();
}

// --- Pointer ---

void UILabeledSlider::MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) {
  // The scope below marks the slider busy until this method returns, which covers the whole drag.
  // A press that arrives from within a listener is therefore ignored.
  if ((fStyle & kSliderPassive) || IsBusy()) return;
  BusyScope busy(this);
  const PRect frame = Frame();
  const float w = frame.Width();
  // The test uses fHeight, not the frame's height, so in a taller frame a press below the bar does
  // nothing.
  if (!(frame.left <= point.x && point.x < frame.left + w && frame.top <= point.y &&
        point.y < frame.top + fHeight))
    return;
  if (fRangeMode || split_mode) {
    TwoKnobMouse(point, buttons, clicks);
    return;
  }
  if (clicks >= 2) {
    OpenEditor();
    return;
  }
  // Ctrl jumps to an end: the maximum with the right button, otherwise the minimum. The right
  // button alone goes to the middle, and a plain press to the pointer. The extra 1 matches the
  // marker, which is drawn one pixel in: with the frame at 10 and a width of 200, a press at 111
  // gives 0.5.
  if (modifiers & kModifierCtrl)
    PlaceFirstKnob(buttons == 2 ? 1.0f : 0.0f);
  else if (buttons == 2)
    PlaceFirstKnob(0.5f);
  else
    PlaceFirstKnob((point.x - frame.left - 1) / w);
  AliveToken alive = Liveness();
  Notify(kSliderEventPress, kSliderEventPress, true);
  if (!StillShown(alive)) return;
  Invalidate(false);

  UIWindowBase* window = Window();
  if (!window) return;
  // The right button moves the knob from where it stands, 50 times finer.
  const bool fine = buttons == 2;
  // Read after the press has placed the knob, so a plain right drag starts from the middle. At a
  // width of 200 the start is 100, and 50 pixels to the right give (100 + 1) / 200 = 0.505.
  const float start_knob = fKnob1 * w;
  // The function captures locals by reference, so it relies on TrackMouse returning only when
  // tracking is over. The release below relies on the same.
  window->TrackMouse(
      [&](PPoint pointer) {
        if (!StillShown(alive)) return;
        const float fraction = fine ? (start_knob + (pointer.x - point.x) * kRightDragScale) / w
                                    : (pointer.x - frame.left - 1) / w;
        PlaceFirstKnob(fraction);
        Notify(kSliderEventDrag, kSliderEventDrag, true);
        if (StillShown(alive)) Invalidate(false);
      },
      true);
  if (!StillShown(alive)) return;
  Notify(kSliderEventRelease, kSliderEventRelease, false);
}

void UILabeledSlider::MouseWheel(PPoint point, float delta, int32_t modifiers) {
  if (fStyle & kSliderPassive) return;
  // Without Shift a delta of 1 moves the knob by 1/300 of the bar, with Shift by 1/4000.
  const float scale = (modifiers & kModifierShift) ? 0.00025f : 1.0f / 300;
  PlaceFirstKnob(fKnob1 + delta * scale);
  AliveToken alive = Liveness();
  // A wheel step has no drag or release of its own. The function and the callback get a press,
  // while the message goes out as a release.
  Notify(kSliderEventPress, kSliderEventRelease, true);
  if (StillShown(alive)) Invalidate(false);
}

// --- Typed values ---

void UILabeledSlider::OpenEditor() {
  const PRect frame = Frame();
  InvalidateRect(PRect(frame.left - 1, frame.top - 1, frame.right + 1, frame.bottom + 1), false, 0);
  OpenValueEditor(
      fFirst, [this](const PString& text, bool confirmed) { ApplyEditedText(text, confirmed); });
}

// Cancelled or empty input changes nothing and only repaints. Confirmed text sets value and knob
// together before the listeners hear of it as a press.
void UILabeledSlider::ApplyEditedText(const PString& text, bool confirmed) {
  if (confirmed && text.Length() > 0) {
    fFirst = TypedValue(text);
    fKnob1 = FractionOf(fFirst);
    AliveToken alive = Liveness();
    Invalidate(false);
    Notify(kSliderEventPress, kSliderEventPress, true);
    if (!StillShown(alive)) return;
  }
  Invalidate(false);
}

// --- Two knobs ---

void UILabeledSlider::SetRangeMode(bool on) {
  fRangeMode = on;
  Invalidate(false);
}

void UILabeledSlider::SetSecondValue(float value, int32_t mode) {
  const float v = Clamped(value);
  // An unchanged value returns here, before the knob, the message and the repaint.
  if (v == fSecond) return;
  fSecond = v;
  if (mode & 1) {
    const float range = fMaximum - fMinimum;
    // The fraction runs from the maximum downwards: in a range of 0 to 100 a value of 30 gives
    // 0.7. An empty range gives 1 instead of dividing by zero.
    fKnob2 = range == 0 ? 1 : (fMaximum - v) / range;
  }
  // This message carries only "value2", without the first value that PostPair would add.
  if (mode != 3 && fMessage && Window()) {
    PMessage copy(*fMessage);
    copy.AddFloat("value2", fSecond);
    copy.AddInt32("event", kSliderEventRelease);
    PostControlMessage(this, copy, OwnerWindow());
  }
  Invalidate(false);
}

// What the two numbers mean depends on the look. The hue look takes them as saturation and
// brightness, the two-colour look as the colours left and right of the knob.
void UILabeledSlider::SetLook(uint8_t new_look, int32_t first, int32_t second) {
  look = new_look;
  look_saturation = first;
  look_brightness = second;
  Invalidate(false);
}

PString UILabeledSlider::ValueTextNow() {
  // Two equal values are shown as one, like those of a slider with a single knob.
  if (IsEnabled() && fRangeMode && fFirst != fSecond) return PairText();
  return ShownText();
}

PString UILabeledSlider::SecondShownText() {
  // Outside split mode this passes the first value mirrored in the range: from 0 to 100 with the
  // knob at 0.3 it is 70.
  return SecondText(fRangeMode && fFirst != fSecond,
                    split_mode ? fSecond : fMinimum + (fMaximum - fMinimum) * (1 - fKnob1));
}

void UILabeledSlider::DrawFurtherLook(PBitmap& canvas, PRect bar, float k1, float k2,
                                      uint32_t selected, uint32_t background) {
  const float left = bar.left + 1;
  switch (look) {
    case kSliderLookGrooved:
      DrawGroovedSegment(canvas, left, left + k1, bar.top, bar.bottom, background);
      if (fRangeMode)
        DrawGroovedSegment(canvas, left + k1, left + k2, bar.top, bar.bottom, selected);
      // The last segment begins at the further knob. In split mode with the second knob to the
      // right, the stretch between the knobs is not drawn here and shows the box that Draw
      // painted.
      if (fRangeMode || !split_mode || k2 <= k1)
        DrawGroovedSegment(canvas, left + std::max(k1, k2), bar.right - 1, bar.top, bar.bottom,
                           background);
      else
        DrawGroovedSegment(canvas, left + k2, bar.right - 1, bar.top, bar.bottom, background);
      break;
    case kSliderLookLevel:
      // This look works out its left colour from the knob at each drawing and overwrites
      // look_saturation with it. The two-colour drawing below then reads it from there.
      look_saturation = int32_t(LevelLookColor(fKnob1));
      [[fallthrough]];
    case kSliderLookTwoColor:
      FillRect(canvas, PRect(left, bar.top + 1, left + k1, bar.bottom - 1), kFillCopy,
               uint32_t(look_saturation));
      FillRect(canvas, PRect(left + k1, bar.top + 1, bar.right - 1, bar.bottom - 1), kFillCopy,
               uint32_t(look_brightness));
      break;
    // Two clipped boxes, each drawn past its inner end by the rounding so that this end comes out
    // straight. Between k1 and k2 the background stays visible; with a single knob the two parts
    // meet.
    case kSliderLookRightColor: {
      const int32_t rounding = ResolveControlMetric(kRoleSliderRounding);
      const PRect saved = canvas.bounds;
      PRect clip = saved;
      clip.right = std::min(clip.right, bar.left + k1);
      if (clip.right > clip.left) {
        canvas.bounds = clip;
        DrawFrameBox(
            &canvas,
            PRect(bar.left, bar.top, std::min(bar.left + k1 + rounding, bar.right), bar.bottom), 0,
            0, rounding, selected, 0, false, false);
      }
      clip = saved;
      clip.left = std::max(clip.left, bar.left + k2);
      if (clip.right > clip.left) {
        canvas.bounds = clip;
        DrawFrameBox(
            &canvas,
            PRect(std::max(bar.left + k2 - rounding, bar.left), bar.top, bar.right, bar.bottom), 0,
            0, rounding, ResolveControlColor(kRightPartRole), 0, false, false);
      }
      // Draw adds the outline for this look after the call and needs the full bounds again.
      canvas.bounds = saved;
      break;
    }
    default:
      break;
  }
}

void UILabeledSlider::NotifyKnob(int32_t code, bool second) {
  AliveToken alive = Liveness();
  // Listeners tell the knobs apart by this flag, and the value they are passed belongs to the same
  // knob.
  const int32_t event = code | (second ? kSliderSecondKnob : 0);
  if (EventFunction function = event_function) {
    function(this, event);
    if (!StillShown(alive)) return;
  }
  if (plain_callback) plain_callback(this, event, second ? fSecond : fFirst, -1);
}

void UILabeledSlider::PostPair(int32_t event) {
  if (!fMessage || !Window()) return;
  PMessage copy(*fMessage);
  copy.AddFloat("value", fFirst);
  // The first value has the same name in both modes, but the second is "valuemax" in range mode
  // and "value2" in split mode.
  copy.AddFloat(fRangeMode ? "valuemax" : "value2", fSecond);
  copy.AddInt32("event", event);
  PostControlMessage(this, copy, OwnerWindow());
}

void UILabeledSlider::TwoKnobMouse(PPoint point, int32_t buttons, int32_t clicks) {
  const PRect frame = Frame();
  const float w = frame.Width();
  const float m = point.x - frame.left - 1;
  // A frame without width gives 0 instead of a division by zero.
  const float at = ClampFraction(w > 0 ? m / w : 0);
  // Equal knobs: a press left of them takes the first, on or right the second.
  const bool second = NearerSecondKnob(w, m);
  // Typed input is for split mode only. In range mode a double click is handled like another press
  // and moves a knob.
  if (!fRangeMode && clicks >= 2) {
    OpenSplitEditor(second);
    return;
  }
  AliveToken alive = Liveness();
  MoveKnob(second, at, !fRangeMode);
  // The notice flags switch press, drag and release reports separately. The knobs move whether or
  // not a report is sent.
  if (notice_flags & kNoticePress) {
    NotifyKnob(kSliderEventPress, second);
    if (!StillShown(alive)) return;
    PostPair(kSliderEventPress);
  }
  Invalidate(false);
  // Noted after the press has moved the knob, so the comparison at the end sees only what the drag
  // changed. A click without a drag therefore sends no release.
  const float noted_first = fFirst, noted_second = fSecond;
  // Each drag step tells the knob that moved, then the one carried along,
  // then posts the pair.
  if (!TrackKnob(
          point, frame.left, w, second, buttons == 2, !fRangeMode,
          [&] { return StillShown(alive); },
          [&](KnobStep step) {
            if (!(notice_flags & kNoticeDrag)) return true;
            if (step == KnobStep::kDone) {
              PostPair(kSliderEventDrag);
              return true;
            }
            // kMoved stands for the knob under the pointer; the other remaining step reports the
            // opposite knob. Returning false makes TrackKnob stop, and this method then returns as
            // well.
            NotifyKnob(kSliderEventDrag, step == KnobStep::kMoved ? second : !second);
            return StillShown(alive);
          }))
    return;
  if (!StillShown(alive)) return;
  if ((fFirst == noted_first && fSecond == noted_second) || !(notice_flags & kNoticeRelease))
    return;
  const int32_t event = kSliderEventRelease | (second ? kSliderSecondKnob : 0);
  if (!fRangeMode && second) {
    // The split bar's second knob tells all three.
    if (EventFunction function = event_function) {
      function(this, event);
      if (!StillShown(alive)) return;
    }
    if (plain_callback) {
      plain_callback(this, event, fSecond, -1);
      if (!StillShown(alive)) return;
    }
    PostPair(kSliderEventRelease);
    return;
  }
  // In the remaining cases the first listener that exists is the only one told, as with a single
  // knob's release.
  if (EventFunction function = event_function)
    function(this, event);
  else if (plain_callback)
    plain_callback(this, event, second ? fSecond : fFirst, -1);
  else
    PostPair(kSliderEventRelease);
}

void UILabeledSlider::OpenSplitEditor(bool second) {
  OpenValueEditor(second ? fSecond : fFirst, [this, second](const PString& text, bool confirmed) {
    ApplyEditedSplitText(text, confirmed, second);
  });
}

void UILabeledSlider::ApplyEditedSplitText(const PString& text, bool confirmed, bool second) {
  if (confirmed && text.Length() > 0) {
    ControlLock lock(this);
    // When the lock is refused the typed text is dropped and nothing is changed or repainted.
    if (lock.Refused()) return;
    const float v = TypedValue(text);
    const float range = fMaximum - fMinimum;
    AliveToken alive = Liveness();
    int32_t event = kSliderEventPress;
    if (second) {
      event |= kSliderSecondKnob;
      if (v != fSecond) {
        fSecond = v;
        // Measured from the maximum, as in SetSecondValue, while the first knob below uses
        // FractionOf.
        fKnob2 = range == 0 ? 1 : (fMaximum - v) / range;
      }
    } else {
      fFirst = v;
      fKnob1 = FractionOf(v);
    }
    Invalidate(false);
    // The function and the callback are both told, but no message is posted, unlike in
    // ApplyEditedText.
    if (EventFunction function = event_function) {
      function(this, event);
      if (!StillShown(alive)) return;
    }
    if (plain_callback) plain_callback(this, event, v, -1);
    // The callback may have destroyed the slider, so this test has to come before the repaint
    // below.
    if (!StillShown(alive)) return;
  }
  Invalidate(false);
}
