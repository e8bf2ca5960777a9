/*
 * Draws an optionally labelled text box and edits it through a native edit that the window opens
 * over it. A press in the box runs BeginEdit, which gives each edit a serial and hands the window
 * callbacks holding a shared Link instead of the field. EditEnded stores committed text at once on
 * the calling thread, then queues FinishEdit to the window for history, redraw and notification.
 * fLock covers the text and edit state, while the Link's mutex covers the way back to the field;
 * where both are held, the Link's is taken first.
 */
#include "ui/controls/UITextField.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "framework/app/PMessage.h"
#include "graphics/raster/Blits.h"
#include "graphics/raster/PBitmap.h"
#include "graphics/text/PFontManager.h"
#include "graphics/text/PStyledText.h"
#include "ui/color/ColorManager.h"
#include "ui/color/ColorThemes.h"
#include "ui/controls/detail/TextHistory.h"
#include "ui/controls/UIControlSupport.h"
#include "ui/window/UINativeEdit.h"
#include "ui/window/UISDLWindow.h"
#include "ui/window/UIWindowBase.h"

namespace {

constexpr uint32_t kFieldViewFlags = kViewTracksPointer | kViewWantsMouse | kViewDraws |
                                     kViewMinWidthFollowsContent | kViewMinHeightFollowsContent;

// A colour role of the field, or its fixed value without a colour manager.
uint32_t FieldColor(uint32_t role, uint32_t fallback) {
  // Roles are resolved again at each call, so a draw uses the colours in force at that moment.
  return ColorManager::Current() ? ResolveControlColor(role) : fallback;
}

}  // namespace

// --- Construction ---

UITextField::UITextField(float width, const char* label, float label_width, int32_t flags,
                         float start_height, const PMessage* message)
    : UIView(PRect(0, 0, 1, 1), nullptr, kFieldViewFlags, 1, 6000, 1, 6000, 0, 0),
      fLink(std::make_shared<Link>()),
      fLabelWidth(label_width),
      fText(std::make_unique<PStyledText>("", nullptr, 0xff000000)),
      fFieldFlags(flags),
      fWidth(width),
      fHeight(start_height) {
  // The edit's callbacks keep the Link alive after the field is gone; the destructor clears this
  // pointer, so they find null and return.
  fLink->field = this;
  // What the field holds was typed or chosen from a history: never tags.
  fText->SetPlain(true);
  if (label) fLabel = std::make_unique<PStyledText>(label, nullptr, 0xff000000);
  if (message) fMessage = std::make_unique<PMessage>(*message);
  float top_offset = 0;
  fLineHeight = PFontManager::LineHeight(&top_offset, nullptr);
  // A single-line field ignores start_height, and other fields are at least one line high.
  if ((flags & kSingleLine) || fHeight < fLineHeight) fHeight = fLineHeight;
  fLabelPosition = (flags & kLabelAbove) ? 1 : 0;
  ComputeTextBox();
}

// The start height of 0 is below any line height, so the field starts one line high.
UITextField::UITextField(float width, int32_t flags)
    : UITextField(std::max(width, 10.f), nullptr, -1, flags, 0, nullptr) {}

UITextField* UITextField::UITextFieldWithLabel(const char* label, float label_width,
                                               int32_t flags) {
  // The width is the new view's frame width (1), raised to the least.
  return new UITextField(10, label, label_width, flags, 1, nullptr);
}

UITextField* UITextField::UITextFieldWithWidthAndLabel(float width, const char* label,
                                                       float label_width, int32_t flags) {
  return new UITextField(std::max(width, 10.f), label, label_width, flags, 8, nullptr);
}

UITextField* UITextField::UITextFieldWithMessage(float width, const char* label, float label_width,
                                                 int32_t flags, const PMessage* message) {
  return new UITextField(std::max(width, 32.f), label, label_width, flags, 1, message);
}

// The Link is cleared first. EditEnded holds the Link's mutex while it touches the field, so this
// step waits for a running completion and turns away later ones. The edit is cancelled with no
// lock held, because its completion takes that same mutex.
UITextField::~UITextField() {
  {
    std::lock_guard<std::mutex> guard(fLink->mutex);
    fLink->field = nullptr;
  }
  UIWindowBase* window = fLink->window;
  std::shared_ptr<UINativeEdit> mine;
  {
    PAutoLock hold(fLock);
    if (fLive) mine = fOverlay;
    fOverlay.reset();
  }
  // Only this field's own edit is closed: another field's open edit keeps
  // its completion.
  if (window && mine && window->NativeEditControl() == mine) window->CancelNativeTextEdit();
  // A completion that finds the Link empty returns before it releases the help lock, so the
  // destructor has to release it.
  ReleaseHelpHold(window);
}

// --- Geometry ---

float UITextField::LabelColumnWidth() {
  // Also refreshes fLabelHeight, which ComputeTextBox needs for a label above the box. A negative
  // fLabelWidth means the measured width plus 8: a label 40 wide with fLabelWidth -1 gives 48,
  // while fLabelWidth 60 gives 60.
  if (!fLabel) return 0;
  int32_t w = 0, h = 0;
  fLabel->GetLayoutSize(&w, &h);
  fLabelHeight = float(h);
  if (fLabelWidth < 0 || fLabelPosition == 1) return float(w) + 8;
  return fLabelWidth;
}

// Derives the box from the frame and the label, leaving one pixel on each side for the border when
// framed. With frame (0, 0, 200, 20), kFramed and a label column of 60 beside it, the box is (61,
// 1, 199, 19).
void UITextField::ComputeTextBox() {
  const float lw = LabelColumnWidth();
  const float e = (fFieldFlags & kFramed) ? 1 : 0;
  float top_offset = 0;
  PFontManager::LineHeight(&top_offset, nullptr);
  fTextXOffset = 4;
  // A framed box starts one pixel lower, so taking one off here keeps the text at the same height
  // with or without a border.
  fTextYOffset = top_offset - ((fFieldFlags & kFramed) ? 1 : 0);
  const PRect f = Frame();
  fBoxFrame = f;
  if (fLabelPosition == 0) {
    fTextBox = PRect(f.left + lw + e, f.top + e, f.right - e, f.bottom - e);
  } else {
    const float band = fLabel ? fLabelHeight + 8 : 0;
    fLabelWidth = band;
    fTextBox = PRect(f.left + e, f.top + band + e, f.right - e, f.bottom - e);
  }
}

// Box layouts set a child's frame before they move and resize it, so the
// box follows the frame whenever it differs from the one it was made for.
void UITextField::MoveTo(PPoint point, bool invalidate) {
  UIView::MoveTo(point, invalidate);
  if (!(Frame() == fBoxFrame)) ComputeTextBox();
}

void UITextField::ResizeTo(float width, float height, bool invalidate) {
  UIView::ResizeTo(width, height, invalidate);
  if (!(Frame() == fBoxFrame)) ComputeTextBox();
}

PRect UITextField::TextBox() {
  if (!(Frame() == fBoxFrame)) ComputeTextBox();
  return fTextBox;
}

// Measures the label again and works out preferred size and limits. Beside the box, a label 40
// wide with fLabelWidth -1 and fWidth 100 prefers 148 and has a least width of 80 when that
// follows the content. Above the box, a label 14 high over a line of 16 needs 14 + 8 + 16 = 38.
void UITextField::ComputePreferredSize() {
  float label_width = 0;
  if (fLabel) {
    int32_t w = 0, h = 0;
    fLabel->GetLayoutSize(&w, &h);
    label_width = float(w) + 8;
    fLabelHeight = float(h);
  }
  const float lw = std::max(fLabelWidth, label_width);
  const float lh = fLabelHeight;
  const float line = fLineHeight;
  float min_w, max_w, min_h, max_h;
  GetSizeLimits(&min_w, &max_w, &min_h, &max_h);
  if (fFieldFlags & kSingleLine) {
    // These equal limits can still grow below: a label 20 high beside a line of 16 raises the
    // minimum to 20, and the maximum follows it.
    fHeight = min_h = max_h = line;
  } else {
    fHeight = std::max(fHeight, line);
    min_h = std::max(min_h, fHeight);
    max_h = std::max(max_h, fHeight);
  }
  float pw, ph;
  const uint32_t flags = Flags();
  if (fLabelPosition == 0) {
    pw = lw + fWidth;
    ph = std::max(fHeight, lh);
    if (flags & kViewMinWidthFollowsContent) min_w = lw + 32;
    if (flags & kViewMinHeightFollowsContent) min_h = std::max(line, lh);
  } else {
    pw = std::max(fWidth, lw);
    ph = fLabel ? lh + 8 + fHeight : fHeight;
    if (flags & kViewMinWidthFollowsContent) min_w = lw;
    if (flags & kViewMinHeightFollowsContent) min_h = fLabel ? lh + 8 + line : line;
  }
  max_w = (flags & kViewMaxWidthFollowsContent) ? pw : std::max(max_w, min_w);
  max_h = (flags & kViewMaxHeightFollowsContent) ? ph : std::max(max_h, min_h);
  SetPreferredSize(pw, ph);
  SetMeasuredLimits(min_w, max_w, min_h, max_h);
  ApplySizeRules();
}

// --- Text ---

PString UITextField::Text() {
  // During an edit the overlay holds the current text. Until BeginEdit has stored the overlay,
  // fLive is already set but fOverlay is empty, and the stored text is answered.
  PAutoLock hold(fLock);
  if (!fText) return PString("<error>");
  if (fLive && fOverlay) return fOverlay->BufferText();
  return fText->AsString();
}

// Null leaves the text as it is. An open edit is not closed, and its serial stays valid: Text()
// answers the new text from here on, but a later commit of that edit replaces it.
void UITextField::SetText(const char* text) {
  if (!text) return;
  {
    PAutoLock hold(fLock);
    fText->SetText(text);
    fLive = false;
  }
  // Outside the field's lock: drawing takes the window lock first, then it.
  Invalidate(false);
}

void UITextField::SetString(const PString& text) {
  {
    PAutoLock hold(fLock);
    fText->SetString(text);
    fLive = false;
  }
  Invalidate(false);
}

// --- Label ---

const char* UITextField::LabelText() const {
  return fLabel ? fLabel->Text() : nullptr;
}

void UITextField::SetLabel(const char* text) {
  if (fLabel)
    fLabel->SetText(text ? text : "");
  else
    fLabel = std::make_unique<PStyledText>(text ? text : "", nullptr, 0xff000000);
  ComputeTextBox();
  Invalidate(false);
}

void UITextField::SetLabelWidth(float width) {
  fLabelWidth = width;
  ComputeTextBox();
  Invalidate(false);
}

// --- Notifications ---

UITextField* UITextField::NotifyChanged() {
  FieldFunction done = fDoneFunction;
  if (done) done(this);
  return this;
}

void UITextField::NotifyTyping() {
  FieldFunction typing = fTypingFunction;
  if (typing) typing(this);
}

// The field keeps its own copy, so the caller's message is not held; null stops the posting.
void UITextField::SetMessage(const PMessage* message) {
  if (!message)
    fMessage.reset();
  else if (fMessage)
    *fMessage = *message;
  else
    fMessage = std::make_unique<PMessage>(*message);
}

void UITextField::PostFieldMessage(bool enter_pressed, bool committed) {
  if (!fMessage) return;
  // The stored message is a template and stays unchanged. Entries it already has under these three
  // names are removed from the copy, so only the values added here remain.
  PMessage message(*fMessage);
  message.RemoveName("enterpressed");
  message.RemoveName("committed");
  message.RemoveName("element");
  message.AddBool("enterpressed", enter_pressed);
  message.AddBool("committed", committed);
  message.AddPointer("element", this);
  PostControlMessage(this, message, OwnerWindow());
}

// --- Drawing ---

void UITextField::Draw(PBitmap& canvas) {
  const bool editing = fEditing;
  const bool enabled = IsEnabled();
  uint32_t background =
      FieldColor(editing && enabled ? kRoleTextFieldEditing : kRoleTextField, 0xffffffff);
  uint32_t text_color =
      FieldColor(editing ? kRoleTextFieldTextEditing : kRoleTextFieldText, 0xff000000);
  uint32_t border = FieldColor(
      editing && enabled ? kRoleTextFieldBorderEditing : kRoleTextFieldBorder, 0xff0000ff);
  uint32_t label_color = FieldColor(kRoleLabel, 0xff000000);
  // Replaces the text colour chosen above, so a disabled field shows the disabled shade even while
  // fEditing is set.
  if (!enabled) {
    text_color = DisabledControlColor(this, text_color);
    label_color = DisabledControlColor(this, label_color);
  }
  const PRect frame = Frame();
  if (fLabel) {
    fLabel->SetColor(label_color);
    fLabel->Draw(canvas, PPoint(frame.left, frame.top + ((fFieldFlags & kFramed) ? 4 : 3)));
  }
  ComputeTextBox();
  const PRect box = fTextBox;
  FillRect(canvas, box, kFillBlend, background);
  {
    PAutoLock hold(fLock);
    fText->SetColor(text_color);
    // The clip is narrowed to the box so long text cannot run over the border or neighbours, and
    // is put back for whatever draws on this canvas next.
    const PRect saved = canvas.bounds;
    canvas.bounds = saved.Intersection(box);
    if (canvas.bounds.IsValid())
      fText->Draw(canvas, PPoint(box.left + fTextXOffset, box.top + fTextYOffset));
    canvas.bounds = saved;
  }
  // Grows the box by one pixel into the margin ComputeTextBox left, so the border lies on the
  // frame's edge.
  if (fFieldFlags & kFramed) StrokeRect(canvas, PRect(box).InsetBy(-1, -1), kFillBlend, border);
  if (fFieldFlags & kEditAtDraw) {
    // The flag is cleared before the press, so the edit is opened by one draw only and not again
    // by the redraws it causes.
    fFieldFlags &= ~kEditAtDraw;
    MouseDown(box.LeftTop(), 1, 1, 0);
  }
  if (history) {
    const float r = box.right;
    if (fHistoryOpen)
      FillRect(canvas, PRect(r - kHistoryZone, box.top, r, box.bottom), kFillBlend,
               ResolveControlColor(kRoleSelectionActive));
    // Four one-pixel rows, each two pixels narrower than the last, form a downward arrow: with r =
    // 100 they span 90 to 98, 91 to 97, 92 to 96 and 93 to 95.
    const float c = std::floor((box.top + box.bottom) / 2);
    for (int32_t row = 0; row < 4; row++) {
      const float y = c - 2 + float(row);
      FillRect(canvas, PRect(r - 10 + float(row), y, r - 2 - float(row), y + 1), kFillBlend,
               text_color);
    }
  }
}

// --- Press ---

void UITextField::MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) {
  ComputeTextBox();
  // Read-only stops the history menu as well as the edit.
  if (!fTextBox.Contains(point) || (fFieldFlags & kReadOnly)) return;
  if (history && point.x > fTextBox.right - kHistoryZone) {
    OpenHistoryMenu();
    return;
  }
  BeginEdit();
}

void UITextField::OpenHistoryMenu() {
  UIWindowBase* window = Window();
  fHistoryOpen = true;
  Invalidate(false);
  const char* chosen = history->PopUpMenu(PPoint(fTextBox.right, fTextBox.top), window, this);
  // The entry belongs to the history until its next operation.
  const PString text(chosen);
  // The menu may have rebuilt the page around the field.
  if (window && !window->ContainsView(this)) return;
  fHistoryOpen = false;
  Invalidate(false);
  if (!chosen) return;
  SetText(text.Text());
  if (history_function) {
    HistoryFunction call = history_function;
    call(history);
  }
}

void UITextField::BeginEdit() {
  UIWindowBase* window = Window();
  if (!window) return;
  // An edit still open (this field's too) ends first, so that its
  // completion belongs to it and not to the edit opened here.
  window->EndNativeTextEdit(true);
  fEditing = true;
  InvalidateRect(PRect(fTextBox).InsetBy(-2, -2), false, 0);
  const PRect rect = PRect(fTextBox).InsetBy(1, 1);
  PString text;
  int64_t serial = 0;
  bool hold_help = false;
  {
    PAutoLock hold(fLock);
    text = fText->AsString();
    // The new serial makes completions of earlier edits stale: once edit 4 begins, EditEnded drops
    // anything that still arrives for edit 3.
    serial = ++fEditSerial;
    fCompletionDone = false;
    fLive = true;
    fOverlay.reset();
    // The help lock is changed only if this field does not hold it yet, so each hold is matched by
    // one release in ReleaseHelpHold.
    hold_help = !fHelpHeld;
    fHelpHeld = true;
  }
  // Pop-up help stays away while the overlay is open.
  if (hold_help) window->SetHelpLock(false);
  {
    std::lock_guard<std::mutex> guard(fLink->mutex);
    // Must be set before the edit opens, since both callbacks give up when the Link has no window.
    fLink->window = window;
  }
  std::shared_ptr<Link> link = fLink;
  // Called with neither lock held, because a completion arriving before this returns takes both in
  // EditEnded.
  std::shared_ptr<UINativeEdit> overlay = window->BeginNativeTextEdit(
      rect, text.Text(),
      [link, serial](const PString& final_text, bool committed) {
        EditEnded(link, serial, final_text, committed);
      },
      [link](const PString&, UIEditInput input) { KeyTyped(link, input); }, 0, nullptr, 0,
      fFieldFlags);
  PAutoLock hold(fLock);
  // The edit may have ended already (a completion from the main thread).
  if (fEditSerial == serial && fLive) fOverlay = std::move(overlay);
}

// Sends a press at the box's corner through the window, so editing starts by the same path as a
// click. SDL windows get the point divided by the pixel scale: (100, 40) at scale 2 becomes (50,
// 20).
void UITextField::StartEditing() {
  ComputeTextBox();
  UIWindowBase* window = Window();
  if (!window) return;
  const PPoint at = fTextBox.LeftTop();
  if (auto* sdl = dynamic_cast<UISDLWindow*>(window)) {
    const float scale = window->PixelScale() > 0 ? window->PixelScale() : 1;
    sdl->InjectMouseDown(PPoint(at.x / scale, at.y / scale));
  } else {
    window->QueueMouseDown(int32_t(at.x), int32_t(at.y), 0, 1, 1);
  }
}

// The flag is read and cleared in one locked step, so when a completion and the destructor both
// come here, only the first releases the lock.
void UITextField::ReleaseHelpHold(UIWindowBase* window) {
  bool held = false;
  {
    PAutoLock hold(fLock);
    held = fHelpHeld;
    fHelpHeld = false;
  }
  if (held && window) window->SetHelpLock(true);
}

// --- The overlay's callbacks ---

void UITextField::EditEnded(const std::shared_ptr<Link>& link, int64_t serial, const PString& text,
                            bool committed) {
  UIWindowBase* window = nullptr;
  {
    std::lock_guard<std::mutex> guard(link->mutex);
    UITextField* field = link->field;
    window = link->window;
    if (!field || !window) return;
    {
      PAutoLock hold(field->fLock);
      // Accepts one completion per edit: a stale serial or a second call changes nothing and
      // notifies no one.
      if (serial != field->fEditSerial || field->fCompletionDone) return;
      field->fCompletionDone = true;
      // Stored here, at once, so that Text() never answers an older text
      // once the overlay is gone.
      if (committed) field->fText->SetString(text);
      field->fLive = false;
      field->fOverlay.reset();
    }
    field->ReleaseHelpHold(window);
  }
  window->RunLambda([link, serial, text, committed, window] {
    UITextField* field = nullptr;
    {
      std::lock_guard<std::mutex> guard(link->mutex);
      field = link->field;
    }
    // On the looper under the window lock: a field still in the window
    // cannot go away meanwhile.
    if (field && window->ContainsView(field)) field->FinishEdit(serial, text, committed);
  });
}

// Carries no text and no serial; it only brings the key to the window's looper, where ReportKey
// chooses whom to tell.
void UITextField::KeyTyped(const std::shared_ptr<Link>& link, UIEditInput input) {
  UIWindowBase* window = nullptr;
  {
    std::lock_guard<std::mutex> guard(link->mutex);
    if (!link->field) return;
    window = link->window;
  }
  if (!window) return;
  window->RunLambda([link, input, window] {
    UITextField* field = nullptr;
    {
      std::lock_guard<std::mutex> guard(link->mutex);
      field = link->field;
    }
    if (field && window->ContainsView(field)) field->ReportKey(input);
  });
}

void UITextField::FinishEdit(int64_t serial, const PString& text, bool committed) {
  // Cancelled edits and empty texts do not enter the history.
  if (committed && history && text.Length() > 0) history->AddEntry(text.Text());
  // A newer edit may have begun before this queued call ran. If edit 3 finishes while fEditSerial
  // is 4, fEditing stays set and the field keeps its editing colours.
  if (serial == fEditSerial) fEditing = false;
  Invalidate(false);
  if (UIWindowBase* window = Window()) window->InvalidateAll();
  // Set before the notification, so the done function already sees how the edit ended. The message
  // is posted only when there is no done function.
  fCommitted = committed;
  if (fDoneFunction)
    NotifyChanged();
  else
    PostFieldMessage(true, committed);
}

// One receiver per key: Tab goes to the tab function if there is one, otherwise it counts as
// typing like other keys, and the message is posted only when no typing function is set.
void UITextField::ReportKey(UIEditInput input) {
  if (input.IsKey(kKeyTab) && fTabFunction) {
    FieldFunction tab = fTabFunction;
    tab(this);
  } else if (fTypingFunction) {
    NotifyTyping();
  } else {
    PostFieldMessage(false, false);
  }
}
