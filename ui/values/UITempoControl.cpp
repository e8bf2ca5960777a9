/*
 * Lets a tempo be set by number, by tapping, by dragging or with the wheel, in two views: a number
 * box with an optional tap button, and a compact text that takes all its input itself. Both feed
 * taps to TapTempo, which yields a tempo once enough have come in a row. A change is stored first
 * and reported afterwards, so listeners can read the new tempo back. Listeners may delete the
 * view, so code that goes on after a report holds a liveness token and checks it.
 */
#include "ui/values/UITempoControl.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "framework/app/PClock.h"
#include "graphics/raster/ColorRoles.h"
#include "graphics/text/PFont.h"
#include "graphics/text/PFontManager.h"
#include "graphics/text/PStyledText.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UIControlSupport.h"
#include "ui/values/UINumberBox.h"
#include "ui/window/UIWindowBase.h"
#include "ui/window/UIWindowServices.h"

namespace {

constexpr uint32_t kViewAddedFlag = 0x2;
constexpr uint32_t kBpmViewFlags =
    kViewTracksPointer | kViewWantsMouse | kViewWantsHelp | kViewDraws;
constexpr int32_t kModifierShift = 1;
constexpr int32_t kTransitExited = 3;
constexpr int32_t kOrientationHorizontal = 1;

// The limits may come in either order. NaN goes to the lower one, and must be tested first because
// std::min and std::max would pass it through.
float ClampTempo(float value, float a, float b) {
  const float low = std::min(a, b), high = std::max(a, b);
  if (std::isnan(value)) return low;
  return std::min(std::max(value, low), high);
}

}  // namespace

// --- Tap tempo ---

bool TapTempo::Tap(int64_t now, float* tempo) {
  // A long pause starts a new series, in which the current tap is the first.
  if (now - fTimes[0] > kSeriesGap) fCount = 0;
  fCount++;
  // Shifts from the oldest end so that no time is overwritten before it is copied. The newest tap
  // is at index 0.
  for (int i = 4; i > 0; i--) fTimes[i] = fTimes[i - 1];
  fTimes[0] = now;
  // Only from the fifth tap on do all five times belong to the current series. Until then, `tempo`
  // is left untouched.
  if (fCount < 5) return false;
  // Five taps enclose four intervals, and the shift divides by four. Taps 500000 microseconds
  // apart span 2000000, which averages to 500000 and gives 60000000 / 500000 = 120. Later taps in
  // the series average the latest four intervals.
  const int64_t interval = (now - fTimes[4]) >> 2;
  if (interval < kShortestInterval) return false;
  *tempo = float(60000000.0 / double(interval));
  return true;
}

// --- Tempo control ---

UITempoControl::UITempoControl(PRect frame, const char* label, float label_width, int32_t what,
                               PMessage::Callback callback, void* user_data)
    : UIBackgroundPanel(0xffffff, 1), fWhat(what), fCallback(callback), fCallbackData(user_data) {
  // The 4 taken off the label width equals the spacing passed at the end, so a width of 60 covers
  // a 56-pixel label and its gap. Zero or less selects 50.
  Build(label, label_width > 0 ? label_width - 4 : 50, 20, 1200, 4);
}

UITempoControl::UITempoControl(const char* label, int32_t style_flags, int32_t what,
                               PContext* target)
    : UIBackgroundPanel(0xffffff, 1), fStyle(style_flags), fWhat(what), fTarget(target) {
  Build(label, 80, 20, 1200, 0);
}

UITempoControl::UITempoControl(const char* label, int32_t style_flags)
    : UIBackgroundPanel(0xffffff, 1), fStyle(style_flags) {
  Build(label, 80, 10, 600, 0);
}

UITempoControl::~UITempoControl() {
  change_function = nullptr;
}

void UITempoControl::Build(const char* label, float label_min_width, float minimum, float maximum,
                           float spacing) {
  SetFlags(Flags() | kViewAddedFlag);
  SetSizeLimits(-1, -1, -1, -1, -2, Alignment());
  SetOrientation(kOrientationHorizontal);

  fBox = new UIFloatNumberBox(0);
  fBox->FixHeightToPreferred();
  fBox->min = minimum;
  fBox->max = maximum;
  fBox->rounding_step = 0.01f;
  fBox->increment = 1;
  fBox->format = "%.2f";
  fBox->unit = "BPM";
  fBox->SetSizeLimits(1, 4096, -1, -1, fBox->Weight(), fBox->Alignment());
  fBox->SetLabel(fBox->WidestValueText(), true);
  fBox->SetHelpString("Tempo in beats per minute.");
  fBox->SetValue(120);
  fBox->SetChangeCallback([this](UIFloatNumberBox*) { Report(true, fBox); });

  // With this style the button stays null, which Tap, SetEnabled and the end of this method allow
  // for.
  if (!(fStyle & kTempoNoTapButton)) {
    fTapButton = new UIButton((fStyle & kTempoShortTapLabel) ? "Tap" : "Tap Tempo", nullptr,
                              &UITempoControl::TapPressed);
    fTapButton->SetName("UITC");
    fTapButton->SetFrameDirect(PRect(0, 0, 9, 9));
    fTapButton->SetBehavior(0);
    float a, b, c, d;
    // Read back so that the button keeps its own width and height limits while weight and
    // alignment change.
    fTapButton->GetSizeLimits(&a, &b, &c, &d);
    fTapButton->SetSizeLimits(a, b, c, d, -2, 0.5f);
    fTapButton->SetHelpString("Adjust tempo by tapping");
    // TapPressed is static and finds its control through this pointer.
    fTapButton->SetUserData(this);
  }
  SetSpacing(spacing);
  if (label) {
    PFontRef font(PFontManager::DefaultFont());
    fLabel = new UILabel(label, font.Get(), kRoleNormalText, true);
    fLabel->SetSizeLimits(label_min_width, 6000, 1, 100, -2, 0.4f);
    AddChild(fLabel);
  }
  // Children are added in the order label, box, button, along the horizontal orientation set
  // above.
  AddChild(fBox);
  if (fTapButton) AddChild(fTapButton);
}

void UITempoControl::SetTempo(float tempo) {
  fBox->SetValue(tempo);
}

float UITempoControl::Tempo() const {
  return fBox->Value();
}

bool UITempoControl::TapPressed(UIButton* button, PPoint, int32_t, int32_t, int32_t) {
  if (auto* control = static_cast<UITempoControl*>(button->UserData())) control->Tap();
  return true;
}

void UITempoControl::Tap() {
  float tempo = 0;
  // The first four taps of a series change and report nothing.
  if (!fTaps.Tap(MonotonicMicroseconds(), &tempo)) return;
  fBox->SetValue(tempo);
  // Reported without the "tempo" item; a receiver can ask the control named in the message.
  // Without a button the box stands in as sender.
  Report(false, fTapButton ? static_cast<UIView*>(fTapButton) : fBox);
}

void UITempoControl::Report(bool with_tempo, const UIView* sender) {
  PMessage message{uint32_t(fWhat)};
  message.AddPointer("tempocontroller", this);
  // Read before the change function runs, so the message carries the tempo being reported even if
  // that function sets another.
  if (with_tempo) message.AddFloat("tempo", fBox->Value());
  AliveToken alive = Liveness();
  // Called through a copy, so the function may replace or clear `change_function` while it runs.
  if (ChangeFunction function = change_function) function(this);
  // If the function deleted the control, its members and the sender are gone too, and nothing is
  // posted.
  if (alive.expired()) return;
  if (fCallback) {
    message.callback = fCallback;
    message.user_data = fCallbackData;
  }
  if (fTarget) message.target = fTarget;
  // An explicit target wins; otherwise the message goes to the window that owns the sender.
  PostControlMessage(sender, message, fTarget ? fTarget : sender->OwnerWindow());
}

void UITempoControl::SetEnabled(bool enabled) {
  if (fLabel) fLabel->SetEnabled(enabled);
  fBox->SetEnabled(enabled);
  if (fTapButton) fTapButton->SetEnabled(enabled);
}

// --- BPM display ---

UIBpmDisplay::UIBpmDisplay() : UIView(kBpmViewFlags, 1, 6000, 1, 6000, -2, 0) {
  PFontRef font(PFontManager::CompactFont());
  fText = std::make_unique<PStyledText>("000.00 BPM", font.Get(), 0xff000000);
  FixToPreferredSize();
}

UIBpmDisplay::~UIBpmDisplay() {
  // Done first, so a drag or an editor completion still holding a token finds the display gone
  // before its members are destroyed.
  ExpireLiveness();
}

void UIBpmDisplay::SetValue(float value) {
  // Clamps and redraws but tells nobody. Callers acting for the user follow it with Changed.
  fValue = ClampTempo(value, minimum, maximum);
  fText->SetText(ValueText().Text());
  Invalidate(false);
}

PString UIBpmDisplay::ValueText() const {
  return FormatString("%.2f BPM", double(fValue));
}

PString UIBpmDisplay::ShownText() const {
  return PString(fText->Text());
}

void UIBpmDisplay::Changed() {
  if (ChangeFunction function = change_function) function(this);
}

void UIBpmDisplay::Tap(PPoint) {
  float tempo = 0;
  if (!fTaps.Tap(MonotonicMicroseconds(), &tempo)) return;
  SetValue(tempo);
  Changed();
}

void UIBpmDisplay::Drag(PPoint point, int32_t modifiers) {
  UIWindowBase* window = Window();
  if (!window) return;
  // Each move is measured from the value at the press, so rounding does not build up along the
  // drag.
  const double start = fValue;
  const bool fine = (modifiers & kModifierShift) != 0;
  AliveToken alive = Liveness();
  SetCursorKind(2, window);
  window->TrackMouse(
      [&](PPoint pointer) {
        // Changed may have deleted the display during an earlier move of the same drag.
        if (alive.expired()) return;
        const double dy = double(point.y) - double(pointer.y);  // upwards positive
        // Plain dragging needs four pixels per BPM and lands on whole numbers: from 120.5, ten
        // pixels up give floor(123.0) = 123. With Shift a pixel is 0.05 and nothing is rounded, so
        // the same move gives 121.
        const double value = fine ? start + dy * 0.05 : std::floor(start + dy * 0.25);
        // Skips moves that yield the value already held, such as single pixels within one whole
        // step.
        if (float(value) == fValue) return;
        SetValue(float(value));
        Changed();
      },
      true);
  SetCursorKind(0, window);
}

void UIBpmDisplay::OpenEditor() {
  UIWindowBase* window = Window();
  if (!window) return;
  // Without the unit, so the user edits just the number.
  PString text = FormatString("%.2f", double(fValue));
  const PRect frame = Frame();
  const PRect rect(frame.left + 2, frame.top + 2, frame.right - 2, frame.bottom - 2);
  AliveToken alive = Liveness();
  UIBpmDisplay* self = this;
  // The overlay may close on another thread: the text is applied on the looper.
  BeginControlTextEdit(window, rect, text.Text(),
                       [window, alive, self](const PString& typed, bool confirmed) {
                         window->RunLambda([window, alive, self, typed, confirmed] {
                           // The token comes first, as `self` may be used only while it holds. A
                           // display that has left the window gets no text either.
                           if (alive.expired() || !window->ContainsView(self)) return;
                           self->ApplyEditedText(typed, confirmed);
                         });
                       });
}

void UIBpmDisplay::ApplyEditedText(const PString& text, bool confirmed) {
  // A cancelled or empty entry keeps the value and reports nothing; only the display is redrawn.
  if (!confirmed || text.Length() == 0) {
    Invalidate(false);
    return;
  }
  {
    // The block releases the lock before Changed, so listeners do not run under it.
    ControlLock lock(this);
    // A refused lock drops the typed value; nothing changed, so nobody is told.
    if (lock.Refused()) return;
    // atof reads the leading number and ignores the rest, so "128 bpm" gives 128. Text without a
    // number gives 0, which SetValue then brings into the limits.
    SetValue(float(std::atof(text.Text())));
  }
  AliveToken alive = Liveness();
  Changed();
  if (alive.expired()) return;
  UIWindowBase* window = Window();
  if (window && !window->ContainsView(this)) return;
  Invalidate(false);
}

void UIBpmDisplay::MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) {
  if (!IsEnabled()) return;
  // The comparison is exact: a single click with button 1 alone drags and further clicks open the
  // editor, while another button or a combination counts as a tap.
  if (buttons == 1) {
    if (clicks == 1)
      Drag(point, modifiers);
    else
      OpenEditor();
    return;
  }
  Tap(point);
}

void UIBpmDisplay::MouseMoved(PPoint point, int32_t transit, PMessage*) {
  if (!IsEnabled() || transit == 0) return;
  const bool was = fHover;
  if (transit == kTransitExited) {
    fHover = false;
    if (UIWindowBase* window = Window()) {
      uint32_t held = 0;
      // With a button still down the cursor is left alone, because a drag that runs outside the
      // display has its own cursor and resets it at the end.
      window->GetMouse(nullptr, &held);
      if (held == 0) SetCursorKind(0, window);
    }
    Invalidate(false);
    return;
  }
  fHover = Frame().Contains(point);
  // Redraws only when the hover state flips, not for each pointer move inside.
  if (fHover != was) Invalidate(false);
}

void UIBpmDisplay::MouseWheel(PPoint, float delta, int32_t) {
  if (!IsEnabled()) return;
  // Rounding down first puts the result on whole numbers: 120.7 goes up to 121 or down to 119. A
  // delta of zero counts as up.
  const float base = std::floor(fValue);
  SetValue(delta >= 0 ? base + 1 : base - 1);
  Changed();
}

void UIBpmDisplay::Draw(PBitmap& canvas) {
  uint32_t color = ResolveControlColor(fHover ? kRoleSelectionActive : kRoleButtonText);
  // Replaces the alpha byte with 0x80 and keeps the colour itself.
  if (!IsEnabled()) color = (color & 0x00ffffffu) | 0x80000000u;
  fText->SetColor(color);
  const PRect frame = Frame();
  fText->Draw(canvas, PPoint(frame.left, frame.top));
}

void UIBpmDisplay::ComputePreferredSize() {
  // fText is borrowed for measuring, so its string is copied here and put back below. Measuring a
  // fixed text keeps the width the same whatever the tempo is.
  const PString shown(fText->Text());
  fText->SetText("200.00 BPM");
  int32_t width = 0, height = 0;
  fText->GetSize(&width, &height);
  fText->SetText(shown.Text());
  SetPreferredSize(float(width), PFontManager::LineHeight());
  ApplySizeRules();
}

void UIBpmDisplay::HelpRequested(PPoint) {
  // Both texts are formatted by the one call below, so each must hold exactly one directive, for a
  // double.
  const char* format =
      fHostTempo
          ? "[b]Tempo[/b] is %.2f BPM (using host tempo).\n\nClick on  '['morh']'  to override "
            "the host tempo.\nWhen the host tempo is used, parts and lines cannot override the "
            "tempo."
          : "[b]Tempo[/b] is %.2f BPM.\n\nUse the mouse wheel or drag/Shift-drag for setting the "
            "tempo.\nDouble-click to enter a value, right-click to set the tempo by tapping.";
  SetHelpString(FormatString(format, double(fValue)));
}
