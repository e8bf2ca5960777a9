/*
 * Implements one button class that acts as push button, toggle, check box, radio segment or static
 * icon, depending on the bits in fBehavior and fKind. Factories and chained setters configure it.
 * MouseDown, MouseMoved and MouseUp then update fValue and fPressed, and a press or release goes
 * through Fire, which tries click_function or fCallback and posts fMessage if the event is still
 * unhandled. Handlers may delete the button, so code that continues after a press must obey the
 * result of Fire. The drag-hover timer runs on another thread and shares the DragHover record with
 * the button under a mutex.
 */
#include <cstring>

#include "framework/app/PMessage.h"
#include "framework/app/PTimerService.h"
#include "framework/support/FourCC.h"
#include "graphics/icons/Icons.h"
#include "graphics/raster/ColorMath.h"
#include "graphics/raster/ColorRoles.h"
#include "graphics/raster/PBitmap.h"
#include "graphics/text/PFontManager.h"
#include "graphics/text/PStyledText.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UIControlSupport.h"
#include "ui/window/UIWindowBase.h"

namespace {

constexpr uint32_t kDefaultButtonFlags = kViewTracksPointer | kViewWantsMouse | kViewDraws |
                                         kViewMinWidthFollowsContent | kViewMinHeightFollowsContent;
constexpr uint32_t kDragHoverTimerId = 0x6f766572;  // 'over'

PMessage* CopyOf(const PMessage* message) {
  return message ? new PMessage(*message) : nullptr;
}

// The same message object is reused for each firing, so the old value is removed first; adding
// alone would pile up values under one name.
void ReplaceInt32(PMessage& m, const char* name, int32_t value) {
  m.RemoveName(name);
  m.AddInt32(name, value);
}

void ReplaceBool(PMessage& m, const char* name, bool value) {
  m.RemoveName(name);
  m.AddBool(name, value);
}

}  // namespace

// The drag-hover timer's shared record. The timer thread clears the entry
// of a one-shot timer when it fires, under the mutex, so a later removal
// never reaches an entry the service has freed (or re-used).
struct UIButton::DragHover {
  // Guards both fields below. Timer callbacks hold the record through a shared_ptr, so the mutex
  // outlives the button.
  std::mutex mutex;
  TimerEntry* entry = nullptr;
  // Set to false by the destructor; callbacks must check it under the mutex before they use their
  // raw button pointer.
  bool alive = true;
};

// The label is set up before FixToPreferredSize because the size is measured from it. SetFlags
// comes last and replaces the flags given to UIView, so the factories add theirs on top of Flags()
// afterwards.
UIButton::UIButton(const char* label, const PMessage* message, Callback callback)
    : UIView(PRect(0, 0, 0, 0), nullptr, 72, 1, 6000, 1, 6000, 0, 0) {
  InitDefaults(label);
  fMessage.reset(CopyOf(message));
  fCallback = callback;
  SetSizeLimits(-1, -1, -1, -1, -2, Alignment());
  FixToPreferredSize();
  SetFlags(kDefaultButtonFlags);
}

void UIButton::InitDefaults(const char* label) {
  fLabel = std::make_unique<PStyledText>(label ? label : "", nullptr, 0xff000000);
  fLabelText.SetTo(label ? label : "");
}

UIButton* UIButton::UIButtonWithWhat(const char* label, uint32_t what, Callback callback) {
  auto* button = new UIButton(label, nullptr, callback);
  if (what != 0) button->fMessage = std::make_unique<PMessage>(what);
  return button;
}

UIButton* UIButton::UIButtonWithFunction(const char* label, ClickFunction&& function) {
  auto* button = new UIButton(label, nullptr, nullptr);
  button->SetSizeLimits(-1, -1, -1, -1, 0, button->Alignment());
  button->click_function = std::move(function);
  // Leaves the caller's object empty for certain, whatever state the move left it in.
  function = nullptr;
  return button;
}

UIButton* UIButton::CheckBox(const char* label, const PMessage* message, Callback callback,
                             bool radio) {
  auto* button = new UIButton(label, message, callback);
  button->fBehavior = radio ? kButtonRadio : kButtonToggle;
  button->fKind = radio ? kButtonKindRadio : kButtonKindCheckBox;
  // The radio flag matters beyond looks: RadioGroupStep does nothing for a button without
  // kViewRadioMember.
  button->SetFlags(button->Flags() | kViewMaxWidthFollowsContent | kViewMaxHeightFollowsContent |
                   (radio ? kViewRadioMember : 0));
  return button;
}

UIButton* UIButton::CheckBoxWithWhat(const char* label, uint32_t what, Callback callback,
                                     bool radio) {
  // A local message is enough here because the constructor stores its own copy. A zero code means
  // no message.
  PMessage message(what);
  return CheckBox(label, what ? &message : nullptr, callback, radio);
}

UIButton* UIButton::CheckBoxWithString(const PString& label, const PMessage* message,
                                       Callback callback, bool radio) {
  return CheckBox(label.Text(), message, callback, radio);
}

// The text goes into the second label and the main label stays empty. A colon is added unless the
// caption ends in one, so "Size" becomes "Size:", "Size:" stays as it is and null gives ":".
// fBehavior must be set before SetSecondLabel, which fills fDetail only if it finds the caption or
// detail-below bit.
UIButton* UIButton::CaptionCheckBox(float min_caption_width, const char* caption,
                                    const PMessage* message, Callback callback) {
  auto* button = new UIButton(nullptr, message, callback);
  button->fBehavior = kButtonCaption | kButtonToggle;
  button->fKind = kButtonKindCaptionCheckBox;
  button->fMinCaptionWidth = min_caption_width;
  PString text(caption ? caption : "");
  if (text.Length() == 0 || text.Text()[text.Length() - 1] != ':') text.AppendText(":");
  button->SetFlags(button->Flags() | kViewMaxWidthFollowsContent | kViewMaxHeightFollowsContent);
  button->SetSecondLabel(text.Text());
  return button;
}

UIButton* UIButton::CaptionCheckBoxWithWhat(float min_caption_width, const char* caption,
                                            uint32_t what, Callback callback) {
  PMessage message(what);
  return CaptionCheckBox(min_caption_width, caption, what ? &message : nullptr, callback);
}

// The order matters. The timer is removed first, then alive is cleared so that an action still
// queued on the window's looper leaves the button alone. The guard ends before the timer service
// is destroyed, so a callback waiting for the mutex can get it and return.
UIButton::~UIButton() {
  DisarmDragHover();
  if (fDragHover) {
    std::lock_guard<std::mutex> guard(fDragHover->mutex);
    fDragHover->alive = false;
  }
  fTimerService.reset();
  for (int i = 0; i < 3; i++)
    if (fOwnsIcons[i]) delete fIcons[i];
}

// --- Window ---

void UIButton::DetachedFromWindow() {
  // An armed timer has captured the window pointer, so it must not stay armed once the button
  // leaves that window.
  DisarmDragHover();
}

void UIButton::Hide() {
  // Without this the button could come back still drawn as hovered, since the pointer may have
  // left while it was hidden.
  fHover = false;
  UIView::Hide();
}

void UIButton::SetEnabled(bool enabled) {
  UIView::SetEnabled(enabled);
}

// --- Value and texts ---

UIButton* UIButton::SetValue(int32_t value) {
  // Stores the value without a range check, fires nothing and leaves radio siblings as they are.
  fValue = value;
  fPressed = false;
  Invalidate(false);
  return this;
}

UIButton* UIButton::SetLabel(const PString& label, bool invalidate) {
  ControlLock lock(this);
  SetLabelLocked(label, invalidate);
  return this;
}

UIButton* UIButton::SetLabelText(const char* label, bool invalidate) {
  return SetLabel(PString(label ? label : ""), invalidate);
}

// fLabelText keeps the full text even when fLabel shows a shortened one, so the label can be
// rebuilt and measured again from it.
UIButton* UIButton::SetPlainLabel(bool plain) {
  ControlLock lock(this);
  if (!fLabel->SetPlain(plain)) return this;
  // A shortened label was cut with the old reading of its tags.
  fLabel->SetString(fLabelText);
  fLabelShortened = false;
  ComputePreferredSize();
  if (Flags() & (kViewWidthFollowsContent | kViewHeightFollowsContent)) InvalidateLayout();
  Invalidate(false);
  return this;
}

// Expects the caller to hold the control lock. Passing false for invalidate skips just the
// repaint; the preferred size and, where the view follows its content, the layout are still
// updated.
void UIButton::SetLabelLocked(const PString& label, bool invalidate) {
  if (fLabelText == label) return;
  fLabelText = label;
  fLabel->SetString(label);
  fLabelShortened = false;
  ComputePreferredSize();
  if (Flags() & (kViewWidthFollowsContent | kViewHeightFollowsContent)) InvalidateLayout();
  if (invalidate) Invalidate(false);
}

void UIButton::EnsureDetail() {
  if (!fDetail) fDetail = std::make_unique<PStyledText>("", fLabel->Font(), 0xff000000);
}

// Null clears the stored text but returns before any resize or repaint, while an empty string goes
// through both. fDetail is updated only if a bit that shows it is already set.
UIButton* UIButton::SetSecondLabel(const char* text) {
  fSecondText.SetTo(text ? text : "");
  if (fBehavior & (kButtonDetailBelow | kButtonCaption)) {
    EnsureDetail();
    fDetail->SetString(fSecondText);
  }
  if (!text) return this;
  if (Flags() & (kViewWidthFollowsContent | kViewHeightFollowsContent)) RemeasureAndResize();
  Invalidate(false);
  return this;
}

// A dimension that does not follow the content keeps its present size; the window is then asked to
// lay out around the new frame.
void UIButton::RemeasureAndResize() {
  ComputePreferredSize();
  float w, h;
  GetPreferredSize(&w, &h);
  const PRect frame = Frame();
  ResizeTo((Flags() & kViewWidthFollowsContent) ? w : frame.Width(),
           (Flags() & kViewHeightFollowsContent) ? h : frame.Height(), false);
  if (Window()) Window()->RequestLayout(this, 0, PPoint());
}

UIButton* UIButton::SetDetailText(const PString& text) {
  EnsureDetail();
  fDetail->SetString(text);
  fBehavior |= kButtonDetailBeside;
  return this;
}

UIButton* UIButton::SetDetailBelow(bool below) {
  // Changes the bit alone. Set it before SetSecondLabel, or the second text will not reach
  // fDetail.
  fBehavior = below ? (fBehavior | kButtonDetailBelow) : (fBehavior & ~kButtonDetailBelow);
  return this;
}

UIButton* UIButton::SetCornerTexts(const char* text1, uint32_t color1, const char* text2,
                                   uint32_t color2, const char* text3, uint32_t color3) {
  EnsureDetail();
  fBehavior |= kButtonCornerTexts;
  const char* texts[3] = {text1, text2, text3};
  const uint32_t colors[3] = {color1, color2, color3};
  // A null text empties its corner and leaves that corner's old colour in place.
  for (int i = 0; i < 3; i++) {
    if (texts[i]) {
      fCornerTexts[i].SetTo(texts[i]);
      fCornerColors[i] = colors[i];
    } else {
      fCornerTexts[i].SetTo("");
    }
  }
  return this;
}

UIButton* UIButton::SetFonts(PFont* label_font, PFont* detail_font) {
  if (fLabel) fLabel->SetFont(label_font);
  // A detail font is applied only if fDetail exists, so call this after the setter that creates
  // it. Text created later starts with the label's font.
  if (fDetail) fDetail->SetFont(detail_font ? detail_font : label_font);
  ComputePreferredSize();
  return this;
}

// --- Plain setters ---

UIButton* UIButton::SetBehavior(int32_t behavior) {
  // Replaces the whole set of bits, including those a factory or an earlier setter added.
  fBehavior = behavior;
  return this;
}

UIButton* UIButton::SetKind(int32_t kind) {
  fKind = kind;
  return this;
}

UIButton* UIButton::SetCaptionWidth(float width) {
  fMinCaptionWidth = width;
  return this;
}

UIButton* UIButton::SetPadding(float extra_height, float extra_width) {
  // A negative argument leaves that override alone, so height and width can be set in separate
  // calls.
  if (extra_height >= 0) fExtraHeightOverride = extra_height;
  if (extra_width >= 0) fExtraWidthOverride = extra_width;
  return this;
}

UIButton* UIButton::SetLabelX(float x) {
  fFixedLabelX = x;
  return this;
}

UIButton* UIButton::SetRightReserve(float width) {
  fRightReserve = width;
  return this;
}

UIButton* UIButton::SetLabelYOffset(float offset) {
  fLabelYNudge = offset;
  return this;
}

UIButton* UIButton::SetTruncateMode(int32_t mode) {
  fTruncateMode = mode;
  return this;
}

UIButton* UIButton::SetBackgroundColor(uint32_t color) {
  fOffBackground = color;
  return this;
}

UIButton* UIButton::SetOnBackgroundColor(uint32_t color) {
  fOnBackground = color;
  return this;
}

UIButton* UIButton::SetDisabledFill(uint32_t color) {
  fDisabledFill = color;
  return this;
}

UIButton* UIButton::SetTextColors(uint32_t off_text, uint32_t on_text) {
  // Both 0 and 2 mean "keep the present colour" here, unlike SetHoverColors, where 0 is stored and
  // only 2 keeps it.
  if (off_text != 0 && off_text != 2) fOffText = off_text;
  if (on_text != 0 && on_text != 2) fOnText = on_text;
  return this;
}

UIButton* UIButton::SetHoverColors(uint32_t background, uint32_t text) {
  if (background != 2) fHoverBackground = background;
  if (text != 2) fHoverText = text;
  return this;
}

UIButton* UIButton::SetColors(uint32_t edge_color, int32_t edge_width, int32_t corner_radius) {
  fOffEdgeColor = edge_color;
  fOffEdgeWidth = edge_width;
  fOffRadius = corner_radius;
  return this;
}

UIButton* UIButton::SetOnColors(uint32_t edge_color, int32_t edge_width, int32_t corner_radius) {
  fOnEdgeColor = edge_color;
  fOnEdgeWidth = edge_width;
  fOnRadius = corner_radius;
  return this;
}

UIButton* UIButton::SetBottomLineColor(uint32_t color) {
  fBottomLine = color;
  return this;
}

UIButton* UIButton::SetShadings(uint32_t off_shading, uint32_t on_shading) {
  fOffShading = off_shading;
  fOnShading = on_shading;
  return this;
}

UIButton* UIButton::SetHoverAlphas(uint8_t hovered, uint8_t resting) {
  fHoveredAlpha = hovered;
  fRestingAlpha = resting;
  return this;
}

// An owned bitmap is deleted only when its slot gets a different pointer. Passing the current
// pointer back keeps both bitmap and ownership, which SetOnIcon and SetDisabledIcon rely on for
// the slots they do not change.
UIButton* UIButton::SetIcons(PBitmap* normal, PBitmap* on, PBitmap* disabled) {
  PBitmap* icons[3] = {normal, on, disabled};
  for (int i = 0; i < 3; i++) {
    if (fOwnsIcons[i] && fIcons[i] != icons[i]) {
      delete fIcons[i];
      fOwnsIcons[i] = false;
    }
    fIcons[i] = icons[i];
  }
  return this;
}

UIButton* UIButton::SetOwnedIcons(PBitmap* normal, bool owns_normal, PBitmap* on, bool owns_on,
                                  PBitmap* disabled, bool owns_disabled) {
  // The ownership flags are written after this call because SetIcons still needs the old ones to
  // decide what to delete. A bitmap may be owned through one slot only, as each slot deletes its
  // own.
  SetIcons(normal, on, disabled);
  fOwnsIcons[0] = owns_normal;
  fOwnsIcons[1] = owns_on;
  fOwnsIcons[2] = owns_disabled;
  return this;
}

UIButton* UIButton::SetOnIcon(PBitmap* icon) {
  return SetIcons(fIcons[0], icon, fIcons[2]);
}

UIButton* UIButton::SetDisabledIcon(PBitmap* icon) {
  return SetIcons(fIcons[0], fIcons[1], icon);
}

UIButton* UIButton::SetMessage(const PMessage* message) {
  fMessage.reset(CopyOf(message));
  return this;
}

void UIButton::GetContentBox(float* caption_width, float* top, float* width, float* height) const {
  const PRect frame = Frame();
  if (caption_width) *caption_width = fCaptionWidth;
  if (top) *top = fBoxTop;
  // Until a box size above zero is known, the whole frame counts as the content box. Any of the
  // out pointers may be null.
  if (width) *width = fBoxWidth > 0 ? fBoxWidth : frame.Width();
  if (height) *height = fBoxHeight > 0 ? fBoxHeight : frame.Height();
}

// --- Icons and looks ---

UIButton* UIButton::SetIcon(uint32_t normal_code, uint32_t on_code, bool push, const char* help,
                            float size, float scale, uint32_t color, uint32_t on_color) {
  // Overwrites behaviour and kind, so further bits must be added after this call.
  fBehavior = push ? kButtonPush : kButtonToggle;
  fKind = kButtonKindIcon | kButtonKindFlat;
  // Sizes below 8, negative ones included, are offsets from the line height: with a line height of
  // 20, -2 gives 18.
  if (size < 8) size = ControlLineHeight() + size;
  // The scale affects the bitmap and not the button: size 20 at scale 0.75 gives 15.5, cut to 15
  // pixels, inside a 20-unit button.
  const int32_t pixels = scale != 1 ? int32_t(size * scale + 0.5f) : int32_t(size);
  PBitmap* normal = RenderIcon(normal_code, color ? color : kRoleSvgButton, pixels, 0);
  if (normal) {
    uint32_t on = on_color ? on_color : kRoleSvgButtonSelected;
    PBitmap* disabled = nullptr;
    if (normal_code == FrameworkTag("flsh"))
      disabled = RenderIcon(
          normal_code, BlendColors(ResolveControlColor(kRoleSvgButton), 0x40000000), pixels, 0);
    // This icon's "on" colour is fixed and overrides on_color.
    if (normal_code == FrameworkTag("clea")) on = 0xffff6060;
    SetOwnedIcons(normal, false, RenderIcon(on_code, on, pixels, 0), false, disabled, false);
  }
  SetFixedWidth(size);
  SetFixedHeight(size);
  SetSizeLimits(-1, -1, -1, -1, -4, 0.5f);
  if (help) SetHelpText(help);
  return this;
}

UIButton* UIButton::SetStaticIcon(uint32_t code, float size, float scale, uint32_t color) {
  fBehavior = kButtonDisplayOnly | kButtonToggle;
  fKind = kButtonKindIcon | kButtonKindFlat;
  if (size < 8) size = ControlLineHeight() + size;
  const int32_t pixels = scale != 1 ? int32_t(size * scale + 0.5f) : int32_t(size);
  if (PBitmap* normal = RenderIcon(code, color ? color : kRoleSvgButton, pixels, 0))
    SetOwnedIcons(normal, false, nullptr, false, nullptr, false);
  SetFixedWidth(size);
  SetFixedHeight(size);
  SetSizeLimits(-1, -1, -1, -1, -4, 0.5f);
  return this;
}

UIButton* UIButton::SetRoundedStyle(uint32_t hover_color, int32_t corner_radius) {
  fKind &= ~kButtonKindFlat;
  if (hover_color != 2) fHoverBackground = hover_color;
  fOnBackground = kRoleButtonBackground;
  fDisabledFill = 0;
  fBehavior |= kButtonHoverHighlight;
  fOffEdgeColor = fOnEdgeColor = 0;
  fOffEdgeWidth = fOnEdgeWidth = 0;
  // A negative radius asks for half the line height, so a height of 20 gives 10.
  if (corner_radius < 0) corner_radius = int32_t(ControlLineHeight() * 0.5f);
  fOffRadius = fOnRadius = corner_radius;
  fOffShading = fOnShading = 0;
  return this;
}

UIButton* UIButton::SetupRoundedLabel(const char* help) {
  fOffBackground = 0;
  const int32_t text_height = int32_t(PFontManager::TextHeight(nullptr));
  // A quarter of the maximum height set below: text height 14 allows a height of 16 and gives a
  // radius of 4.
  const int32_t radius = (text_height + 2) / 4;
  fKind &= ~kButtonKindFlat;
  fHoverBackground = kRoleSelectionActive;
  fOnBackground = kRoleButtonBackground;
  fDisabledFill = 0;
  fBehavior |= kButtonHoverHighlight;
  fOffRadius = fOnRadius = radius;
  fOffEdgeColor = fOnEdgeColor = 0;
  fOffEdgeWidth = fOnEdgeWidth = 0;
  fOffShading = fOnShading = 0;
  ClearSizeRules();
  SetSizeLimits(32, 6000, 10, float(text_height + 2), 0, 0);
  fKind = kButtonKindPush | kButtonKindAlignLeft;
  SetFlags(Flags() | kViewCollapsesWhenHidden);
  if (help) SetHelpText(help);
  return this;
}

UIButton* UIButton::SetupRadioSegment(int32_t value, const char* help, bool first) {
  // With radio and toggle both set, pressing a lit segment fires again but does not turn it off.
  // The grandparent flag makes RadioGroupStep search the neighbouring containers as well.
  fBehavior = kButtonRadio | kButtonToggle | (first ? kButtonGroupFirst : 0);
  SetFlags(Flags() | kViewRadioMember | kViewRadioFromGrandparent);
  fOffRadius = fOnRadius = 0;
  fOffEdgeColor = fOnEdgeColor = 0;
  fOffEdgeWidth = fOnEdgeWidth = -1;
  fOnBackground = kRoleSelectedButtonBackground;
  fOnText = kRoleTextOnSelection;
  fPressed = false;
  fValue = value;
  Invalidate(false);
  if (help) SetHelpText(help);
  SetSizeLimits(-1, -1, -1, -1, -2, Alignment());
  ComputePreferredSize();
  return this;
}

// --- Firing ---

bool UIButton::Fire(int32_t path, PPoint point, int32_t buttons, int32_t clicks,
                    int32_t modifiers) {
  // Window and calls_out are read before the handler runs, because the button's members may be
  // gone afterwards. Path 0 is a mouse press, 1 a release and 2 a press made by InvokeMouseDown. A
  // false result means the button has left the window and the caller must not touch it again.
  UIWindowBase* window = Window();
  bool handled = false;
  const bool calls_out = click_function || fCallback;
  if (click_function) {
    click_function(this);
    handled = true;
  } else if (fCallback) {
    if (path == 1)
      handled = fCallback(this, point, 0, 0, 0);
    else
      handled = fCallback(this, point, buttons, clicks, modifiers);
  }
  if (path != 1 && calls_out) {
    // The function or callback may have removed or deleted the button.
    if (!window) return true;
    bool contained;
    {
      // Lock tells whether it was obtained, and only then is it given back.
      const bool locked = window->Lock();
      contained = window->ContainsView(this);
      if (locked) window->Unlock();
    }
    if (!contained) return false;
  }
  // The order of the tests matters on a release, which skips the check above: a handled event
  // returns without reading fMessage. A callback that deletes the button on release must therefore
  // return true.
  if (handled || !fMessage) return true;
  PMessage& m = *fMessage;
  if (path == 1) {
    // MouseUp normally resets fValue before firing, so a plain push button reports state 0 here.
    // Fields stored by an earlier press, such as "buttons", stay in the message.
    ReplaceInt32(m, "state", fValue);
    ReplaceBool(m, "mousedown", false);
    if (fBehavior & kButtonReport) {
      if (!m.callback) m.target = OwnerWindow();
      PostControlMessage(this, m, nullptr);
    } else {
      PostControlMessage(this, m, OwnerWindow());
    }
  } else {
    ReplaceInt32(m, "state", fValue);
    ReplaceInt32(m, "buttons", buttons);
    ReplaceInt32(m, "modifiers", path == 2 ? 0 : modifiers);
    ReplaceBool(m, "mousedown", true);
    // The owner window is the target unless the message brings its own callback.
    if (!m.callback) m.target = OwnerWindow();
    PostControlMessage(this, m, nullptr);
  }
  return true;
}

// Reports hover changes through the message alone; click_function and fCallback are not called.
void UIButton::PostState(int32_t state) {
  if (!fMessage) return;
  ReplaceInt32(*fMessage, "state", state);
  PostControlMessage(this, *fMessage, nullptr);
}

void UIButton::InvokeMouseDown(int32_t buttons) {
  // Fires like a single press at the top left corner, but leaves fValue and the radio siblings
  // unchanged.
  fButtons = buttons;
  Fire(2, Frame().LeftTop(), buttons, 1, 0);
}

// --- Mouse ---

void UIButton::MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) {
  if (fBehavior & kButtonDisplayOnly) return;
  fButtons = buttons;
  fModifiers = modifiers;
  fClicks = clicks;
  fMouseDownPoint = point;
  // Siblings are cleared before this button's value changes and before anything fires, so a
  // handler does not see the group halfway through a switch.
  RadioGroupStep();

  const bool ctrl_keeps = (modifiers & 2) && (fBehavior & kButtonCtrlKeepsValue);
  const bool right_keeps = buttons == 2 && (fBehavior & kButtonRightKeepsValue);
  if ((fBehavior & kButtonToggle) || (buttons == 2 && (fBehavior & kButtonRightToggles))) {
    // These presses fire without changing the value: a lit radio button cannot be switched off by
    // pressing it, and the ctrl and right-button options act on the present state.
    if (((fBehavior & kButtonRadio) && fValue > 0) || ctrl_keeps || right_keeps) {
      if (!Fire(0, point, buttons, clicks, modifiers)) return;
    } else {
      fPressed = false;
      if (!(fBehavior & kButtonMouseKeepsValue)) {
        fValue++;
        // A tri-state button runs 0, 1, 2, 0 and others 0, 1, 0. Larger values set from outside
        // also wrap to 0.
        if (fValue > ((fBehavior & kButtonTriState) ? 2 : 1)) fValue = 0;
      }
      Invalidate(true);
      // False means the button may be deleted, so the function leaves without reading another
      // member.
      if (!Fire(0, point, buttons, clicks, modifiers)) return;
    }
  } else {
    if ((fBehavior & kButtonRadio) && fValue > 0 &&
        (clicks == 2 || (fBehavior & kButtonRadioFiresAtOnce))) {
      if (!Fire(0, point, buttons, clicks, modifiers)) return;
    } else {
      if (!ctrl_keeps && !right_keeps) {
        fPressed = true;
        if (!(fBehavior & kButtonMouseKeepsValue)) {
          fValue = 1;
          Invalidate(true);
        }
      }
      // A push button waits for MouseUp, so the user can still slide off it to cancel. With
      // kButtonReport it fires on both press and release.
      const bool fires_on_release = (fBehavior & kButtonPush) && !(fBehavior & kButtonReport);
      if (!fires_on_release && !Fire(0, point, buttons, clicks, modifiers)) return;
    }
  }

  if ((fBehavior & kButtonDrags) && drag_function && DetectControlDrag(Window()))
    drag_function(this, point);
}

void UIButton::MouseUp(PPoint point) {
  fPressed = false;
  if (fBehavior & kButtonMomentary) {
    fValue = 0;
    Invalidate(false);
  }
  // These kinds did their work on the press, so the release must neither reset the value nor fire
  // again. kButtonReport is exempt because it wants the release too.
  if (!(fBehavior & kButtonReport) &&
      (fBehavior & (kButtonToggle | kButtonRadio | kButtonDisplayOnly)))
    return;
  if (!(fBehavior & (kButtonToggle | kButtonLitWhileHovered))) {
    fPressed = false;
    fValue = 0;
  }
  Invalidate(false);
  if (fBehavior & kButtonReport) {
    Fire(1, point, 0, 0, 0);
  } else if (fBehavior & kButtonPush) {
    // The release must fall inside the button. A right press on a button with kButtonRightToggles
    // has already fired in MouseDown and is skipped here.
    if ((fButtons == 1 || !(fBehavior & kButtonRightToggles)) && Contains(point))
      Fire(1, point, 0, 0, 0);
  }
}

void UIButton::MouseMoved(PPoint point, int32_t transit, PMessage* drag) {
  // As used here, transit 2 is the pointer entering and 3 the pointer leaving. The timer is armed
  // only when something is being dragged in.
  if (transit == 3 && drag_hover_delay > 0) DisarmDragHover();
  if (transit == 2 && drag && drag_hover_delay > 0 && drag_hover_action) ArmDragHover();

  // Comes before the radio and toggle returns so that those buttons get the hover highlight too.
  if (fBehavior & kButtonHoverHighlight) {
    if (transit == 3 || transit == 2) {
      fHover = transit == 2;
      Invalidate(false);
    }
  }
  if (fBehavior & kButtonRadio) return;
  if (transit == 3 && (fBehavior & kButtonMomentary)) {
    fValue = 0;
    Invalidate(false);
  }
  if (fBehavior & kButtonToggle) return;

  // Leaving turns the light off but keeps fPressed, so a held push button lights up again when the
  // pointer returns.
  if (transit == 3) {
    if (fValue == 1) {
      fValue = 0;
      Invalidate(false);
      if (fBehavior & kButtonReport) PostState(0);
    }
  } else if (transit == 2) {
    uint32_t held = 0;
    if (UIWindowBase* window = Window()) window->GetMouse(nullptr, &held);
    // The mouse button was released elsewhere, so the old press no longer counts.
    if (held == 0) fPressed = false;
    if (fValue == 0 && (fPressed || (fBehavior & kButtonLitWhileHovered))) {
      fValue = 1;
      Invalidate(false);
      if (fBehavior & kButtonReport) PostState(1);
    }
  }
}

// --- Drag-hover timer ---

void UIButton::ArmDragHover() {
  UIWindowBase* window = Window();
  if (!window) return;
  if (!fDragHover) fDragHover = std::make_shared<DragHover>();
  if (!fTimerService) fTimerService = std::make_unique<PTimerService>(true, 256000);
  std::shared_ptr<DragHover> state = fDragHover;
  // Held until the new entry is stored. A timer that fires at once waits here; otherwise it could
  // clear the entry first and the assignment would then put back a finished one.
  std::lock_guard<std::mutex> guard(state->mutex);
  // A timer already running is kept, so entering again does not restart the delay.
  if (state->entry) return;
  const bool repeats = drag_hover_period > 0;
  UIButton* button = this;
  state->entry = fTimerService->AddTimer(
      [state, window, button, repeats](int32_t) {
        {
          std::lock_guard<std::mutex> guard(state->mutex);
          if (!state->alive) return false;
          if (!repeats) state->entry = nullptr;
        }
        // The timer thread may not take the window lock: the action runs
        // on the window's looper, once the button is known to be there.
        window->RunLambda([state, window, button] {
          {
            // Checked a second time because the button may have been destroyed while the action
            // was queued. The guard ends before the action runs: the action may disarm the timer
            // or delete the button, and both lock this same mutex.
            std::lock_guard<std::mutex> guard(state->mutex);
            if (!state->alive) return;
          }
          if (window->ContainsView(button) && button->drag_hover_action)
            button->drag_hover_action(button);
        });
        return repeats;
      },
      int32_t(kDragHoverTimerId), uint64_t(drag_hover_delay), uint64_t(drag_hover_period), 0, true);
}

// May be called repeatedly, since the entry is null after a removal and after a one-shot timer has
// fired.
void UIButton::DisarmDragHover() {
  if (!fDragHover || !fTimerService) return;
  std::lock_guard<std::mutex> guard(fDragHover->mutex);
  if (fDragHover->entry) fTimerService->Remove(fDragHover->entry);
  fDragHover->entry = nullptr;
}

bool UIButton::IsDragHoverArmed() const {
  if (!fDragHover) return false;
  std::lock_guard<std::mutex> guard(fDragHover->mutex);
  // A one-shot timer counts as disarmed once it fires, even if its action is still queued; a
  // repeating one stays armed until DisarmDragHover.
  return fDragHover->entry != nullptr;
}

// --- Radio groups ---

void UIButton::ClearAsRadioSibling() {
  fValue = 0;
  fPressed = false;
  Invalidate(false);
  if (fBehavior & kButtonRadioResetsText) fOffText = 1;
}

// Clears member buttons among the direct children and enters other containers, those with a
// nonzero orientation, while depth is above 0. A null container is accepted and this button is
// skipped.
void UIButton::ClearRadioSiblings(UIView* container, int32_t depth) {
  if (!container) return;
  for (int32_t i = 0; i < container->CountChildren(); i++) {
    UIView* child = container->ChildAt(i);
    if (child == this) continue;
    if (child->Flags() & (kViewRadioMember | kViewRadioFromGrandparent)) {
      // Only buttons carry a value: other views with these flags are skipped.
      if (auto* button = dynamic_cast<UIButton*>(child)) button->ClearAsRadioSibling();
    } else if (child->Orientation() != 0 && depth > 0) {
      ClearRadioSiblings(child, depth - 1);
    }
  }
}

void UIButton::RadioGroupStep() {
  const uint32_t flags = Flags();
  if (!(flags & kViewRadioMember)) return;
  ControlLock lock(this);
  // Without the lock the siblings stay as they are, though MouseDown still goes on.
  if (lock.Refused()) return;
  if (!(flags & kViewRadioFromGrandparent)) {
    ClearRadioSiblings(Parent(), (flags & kViewRadioOneLevelDown) ? 1 : 0);
    return;
  }
  UIView* grandparent = Parent() ? Parent()->Parent() : nullptr;
  if (!grandparent) return;
  // Covers the grandparent's children and one level below them. With two rows of three segments in
  // a column, pressing one clears the other five.
  for (int32_t i = 0; i < grandparent->CountChildren(); i++) {
    UIView* child = grandparent->ChildAt(i);
    if (child == this) continue;
    if (child->Flags() & (kViewRadioMember | kViewRadioFromGrandparent)) {
      if (auto* button = dynamic_cast<UIButton*>(child)) button->ClearAsRadioSibling();
    } else if (child->Orientation() != 0) {
      ClearRadioSiblings(child, 0);
    }
  }
}
