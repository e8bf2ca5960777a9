/*
 * Carries a window from its construction to its end and brings changes in between to the canvas.
 * Invalidate and InvalidateAll collect damage in one dirty rectangle, and DrawUpdate takes that
 * rectangle, empties it and paints the root view, then the layers, then the text overlay.
 * RequestLayout only notes what is wanted; PerformLayout carries it out later and turns the result
 * into size limits, a window size and a canvas size. Views and layers work in canvas pixels, while
 * window sizes are those divided by fPixelScale. Lock stands before nearly all of this and fails
 * once Quit has cleared fAlive, so late callers turn back without touching the views.
 */
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <cmath>
#include <atomic>

#include "framework/app/PMessage.h"
#include "framework/app/PStartupSteps.h"
#include "framework/app/PThread.h"
#include "graphics/raster/Blits.h"
#include "ui/color/ColorManager.h"
#include "ui/view/UIView.h"
#include "ui/window/UIDragDrop.h"
#include "ui/window/detail/UIHelpBubble.h"
#include "ui/window/UINativeEdit.h"
#include "ui/window/UIWindowTasks.h"

namespace {

std::atomic<int32_t> g_help_delay_ms{2048};
std::atomic<UIWindowBase*> g_last_destroyed{nullptr};
thread_local UIWindowBase* t_last_destroyed = nullptr;
std::atomic<int32_t> g_quitting{0};  // windows inside Quit

// A window shows no alpha: blending that moved a pixel's alpha (an icon's
// soft edge over a button, say) leaves no partly transparent pixel behind,
// so the canvas is what the screen shows.
void MakeOpaque(PBitmap& canvas, const PRect& rect) {
  const PRect area = rect.Intersection(canvas.Frame());
  if (!area.IsValid() || !canvas.pixels || canvas.bytes_per_pixel != 4) return;
  const int32_t first = int32_t(std::floor(area.left) - canvas.origin.x);
  // A partly covered pixel counts as a whole one: an area from 10.4 to 20.2 on a canvas with
  // origin 0 gives first = 10 and count = 21 - 10 = 11, columns 10 to 20. The bound by the canvas
  // width keeps the rounding up from running past the end of the row.
  const int32_t count =
      std::min(int32_t(std::ceil(area.right) - std::floor(area.left)), canvas.width - first);
  for (float y = std::floor(area.top); y < area.bottom; y += 1) {
    auto* row = reinterpret_cast<uint32_t*>(canvas.PixelAddressAt(std::floor(area.left), y));
    if (!row) continue;
    for (int32_t x = 0; x < count; x++) row[x] |= 0xff000000u;
  }
}

PRect UnionOrRect(const PRect& dirty, const PRect& rect) {
  // No damage is stored as the invalid rectangle (0, 0, -1, -1), so the first rectangle replaces
  // it instead of being joined with it.
  return dirty.IsValid() ? dirty.Union(rect) : rect;
}

}  // namespace

UIWindowBase::UIWindowBase(const PRect& frame, const char* name, const char* title, int32_t kind,
                           int32_t flags)
    : PLooper(name), fFrame(frame), fFlags(flags), fKind(kind), fViewLock("ViewHier") {
  fTitle.SetTo(title ? title : "");
  // A frame from 40 to 40 becomes 40 to 41. The negated comparison also catches a right edge that
  // is not a number, which a plain "less or equal" would let through.
  if (!(fFrame.right > fFrame.left)) fFrame.right = fFrame.left + 1;
  if (!(fFrame.bottom > fFrame.top)) fFrame.bottom = fFrame.top + 1;
  fTasks = std::make_unique<UIWindowTasks>(this);
  // Views paint with colour roles: make sure a role table answers them.
  ColorManager::Instance();
}

UIWindowBase::~UIWindowBase() {
  // The looper's thread and the animation thread may still run: end them
  // before the members they use go.
  StopTimerServices();
  StopThread();
  if (fTasks) fTasks->Stop();
  // An open edit is dropped without touching this half-destroyed window.
  if (std::shared_ptr<UINativeEdit> edit = NativeEditControl()) edit->WindowGone();
  CancelNativeTextEdit();
  UIDragSession::WindowGone(this);
  // Noted before the views are deleted, so code that their destructors run already finds this
  // window listed.
  g_last_destroyed.store(this);
  t_last_destroyed = this;
  delete fHelpBubble;  // its panel goes with the layers
  fHelpBubble = nullptr;
  // Quit empties this list, so the loop matters for a window deleted without a Quit. The records
  // are freed directly and their close callbacks are not called here.
  for (LayerRecord* record : fLayers) {
    if (record->view) {
      // Detached while the whole tree still exists: views get their DetachedFromWindow call and
      // lose their window pointer before the first of them is deleted.
      DetachTree(record->view);
      delete record->view;
    }
    delete record;
  }
  fLayers.clear();
  if (fRoot) {
    DetachTree(fRoot);
    delete fRoot;
    fRoot = nullptr;
  }
  fTasks.reset();
}

void UIWindowBase::StopTasks() {
  StopTimerServices();
  // Quit and the destructor call Stop as well, so Stop has to bear being called more than once.
  if (fTasks) fTasks->Stop();
}

int32_t UIWindowBase::QuittingWindows() {
  return g_quitting.load();
}

UIWindowBase* UIWindowBase::LastDestroyedWindow() {
  return g_last_destroyed.load();
}

void UIWindowBase::ClearLastDestroyedWindow() {
  g_last_destroyed.store(nullptr);
}

UIWindowBase* UIWindowBase::LastDestroyedOnThisThread() {
  return t_last_destroyed;
}

void UIWindowBase::ClearLastDestroyedOnThisThread() {
  t_last_destroyed = nullptr;
}

void* UIWindowBase::Attachment(const void* key) const {
  for (const AttachmentSlot& slot : fAttachments)
    if (slot.key == key) return slot.value;
  return nullptr;
}

bool UIWindowBase::SetAttachment(const void* key, void* value) {
  AttachmentSlot* free_slot = nullptr;
  for (AttachmentSlot& slot : fAttachments) {
    if (slot.key == key) {
      slot.value = value;
      // A detached key gives its slot back.
      if (value == nullptr) slot.key = nullptr;
      return true;
    }
    // The search goes on after a free slot is found, because the key may sit in a later one. With
    // slots {free, B}, setting B must update the second slot; filling the first at once would list
    // B twice.
    if (slot.key == nullptr && free_slot == nullptr) free_slot = &slot;
  }
  // Detaching a key that was never attached succeeds and takes up no slot.
  if (value == nullptr) return true;
  if (free_slot == nullptr) return false;
  free_slot->key = key;
  free_slot->value = value;
  return true;
}

// --- Looper ---

bool UIWindowBase::MayLock() const {
  return fAlive.load() && !fViewLock.IsBoundElsewhere();
}

bool UIWindowBase::Lock() {
  // Asked before waiting, so a thread the window is not bound to gets its answer at once instead
  // of blocking on the lock.
  if (!MayLock()) return false;
  fViewLock.Lock();
  // The window may have died while this thread waited: Quit clears the mark
  // under the lock, so the answer here is final.
  if (!fAlive.load()) {
    fViewLock.Unlock();
    return false;
  }
  return true;
}

void UIWindowBase::Unlock() {
  // The lock nests, and each call gives back one hold. A caller that holds none is ignored, so an
  // Unlock after a failed Lock does no harm to another thread's hold.
  if (fViewLock.IsLockedByCaller()) fViewLock.Unlock();
}

void UIWindowBase::SetLockOwner(int32_t thread_id) {
  // MayLock asks the view lock for its owner, so that lock has to be bound along with the looper's
  // own record.
  fViewLock.SetOwner(thread_id);
  PLooper::SetLockOwner(thread_id);
}

bool UIWindowBase::DispatchMessage(PMessage* message) {
  if (message->what == kQuitRequest && (fFlags & kWindowHidesOnQuit)) {
    Hide();
    // The request is not swallowed: it goes on to the base dispatch carrying this answer, with the
    // window already hidden.
    message->AddBool("quit", false);
  }
  return PLooper::DispatchMessage(message);
}

int32_t UIWindowBase::Run() {
  if (IsRunning()) return 0;
  Place();
  return PLooper::Run();
}

// Without a root view, or when the lock is refused, nothing happens and IsPlaced stays false.
// Sizes are canvas pixels until the window is told: at a scale of 2, a root 800 by 600 asks for a
// window of 400 by 300.
void UIWindowBase::Place() {
  if (fRoot && Lock()) {
    fRoot->UpdateSizeLimits();
    float width, height;
    fRoot->GetPreferredSize(&width, &height);
    // An initial size counts only when both sides are positive; otherwise the root's preferred
    // size stands.
    if (fInitialWidth > 0 && fInitialHeight > 0) {
      width = fInitialWidth;
      height = fInitialHeight;
    }
    if (fInitialPosition.x >= 0 && fInitialPosition.y >= 0) MoveTo(fInitialPosition);
    float min_w, max_w, min_h, max_h;
    fRoot->GetSizeLimits(&min_w, &max_w, &min_h, &max_h);
    // The upper limit is applied last and so wins over a larger lower one: a width of 250 with
    // limits 300 and 200 becomes 300, then 200.
    width = std::min(std::max(width, min_w), max_w);
    height = std::min(std::max(height, min_h), max_h);
    // Comes after the clamp so that the display has the last word. A root that needs 1200 on a
    // display 1000 wide gets both width and minimum 1000, and the limits set below agree with the
    // size.
    FitDisplay(&width, &height, &min_w, &min_h);
    fRoot->ResizeTo(width, height, true);
    SetSizeLimits(min_w / fPixelScale, max_w / fPixelScale, min_h / fPixelScale,
                  max_h / fPixelScale);
    ResizeToContent(width / fPixelScale, height / fPixelScale);
    fRoot->Layout(width, height);
    fRoot->Invalidate(false);
    fPlaced = true;
    Unlock();
  }
}

void UIWindowBase::FitDisplay(float* width, float* height, float* min_width, float* min_height) {
  if (!(fFlags & kWindowFitsDisplay)) return;
  const PRect display = DisplayBoundsForLayout();
  if (!display.IsValid()) return;
  // A window whose content asks for more than the display's work area
  // shows as much as fits, and its content scrolls.
  const float w = display.Width(), h = display.Height();
  *width = std::min(*width, w);
  *height = std::min(*height, h);
  *min_width = std::min(*min_width, w);
  *min_height = std::min(*min_height, h);
}

void UIWindowBase::Start() {
  // Laid out and shown before its looper's thread starts: the main thread
  // draws the first frame meanwhile (messages wait for the looper).
  if (!IsRunning()) {
    Place();
    Show();
    StartThread();
  } else {
    Show();
  }
  MarkStartupStep("started");
}

status_t UIWindowBase::Quit() {
  MarkStartupStep("quitting");
  // Counted before the hook, which may end the application: the main loop
  // goes on until this window's native side is gone.
  g_quitting.fetch_add(1);
  // Under the lock: a drawing under way ends first, none starts after.
  {
    const bool locked_now = Lock();
    // Set even when the lock is refused. DrawUpdate reads the mark under the lock and leaves
    // without painting.
    fQuitting.store(true);
    if (locked_now) Unlock();
  }
  if (fQuitHook) fQuitHook(this);
  EndNativeTextEdit(false);
  bool locked = Lock();
  // The bubble's panel goes with the layers.
  delete fHelpBubble;
  fHelpBubble = nullptr;
  fHelpShown.store(false);
  while (!fLayers.empty()) RemoveLayerLocked(fLayers.back(), true);
  if (locked) Unlock();
  // Tasks are cancelled and the animation thread is woken and joined, so
  // nothing of this window runs after it is gone. The thread may be waiting
  // for the view lock, so this thread lets go of it meanwhile (a quit that
  // arrives as a message holds it once).
  int32_t held = 0;
  // Holds are counted because the lock nests: a quit that arrives as a message inside one further
  // Lock gives held = 2, and two Lock calls below restore that.
  while (fViewLock.IsLockedByCaller()) {
    fViewLock.Unlock();
    held++;
  }
  if (fTasks) fTasks->Stop();
  for (int32_t i = 0; i < held; i++) fViewLock.Lock();
  if (fRoot) fRoot->RemoveAllChildren(false, true);
  fAlive.store(false);
  // The native side goes on the main thread, which may be waiting for the
  // view lock to draw: this thread never holds the lock while it waits for
  // that thread. A drawer that gets the lock now finds the window dead.
  while (fViewLock.IsLockedByCaller()) fViewLock.Unlock();
  DestroyNative();
  // Counted as quitting until the window is deleted (it leaves the shared
  // lists in its destructor): the main loop, which ends the program once no
  // window quits, must not see it done before then.
  const status_t result = PLooper::Quit();
  // The window may be deleted by now, so from here on only a global counter and a local value are
  // used, no member.
  g_quitting.fetch_sub(1);
  return result;
}

// --- Platform defaults ---

void UIWindowBase::SetSizeLimits(float min_width, float max_width, float min_height,
                                 float max_height) {
  // These limits are in window units: Place and PerformLayout divide the root's canvas pixels by
  // the scale before they call this.
  fMinWidth = min_width;
  fMaxWidth = max_width;
  fMinHeight = min_height;
  fMaxHeight = max_height;
}

void UIWindowBase::GetSizeLimits(float* min_width, float* max_width, float* min_height,
                                 float* max_height) {
  if (min_width) *min_width = fMinWidth;
  if (max_width) *max_width = fMaxWidth;
  if (min_height) *min_height = fMinHeight;
  if (max_height) *max_height = fMaxHeight;
}

// --- Root view and geometry ---

void UIWindowBase::SetRootView(UIView* view, bool take_over_children, bool delete_old_root,
                               bool fit_window) {
  if (!view || !Lock()) return;
  if (UIView* old = fRoot) {
    if (take_over_children) {
      view->TakeChildrenFrom(old);
    } else {
      if (old->IsAttached()) old->DetachedFromWindow();
      old->SetAttachedFlag(false);
      old->SetWindowPointer(nullptr);
      for (int32_t i = 0; i < old->CountChildren(); i++) DetachTree(old->ChildAt(i));
    }
    // Has to run before the old root is deleted, since the search walks down from that root to see
    // whether the recorded views lie in it.
    ForgetMouseViewsIn(old);
    fRoot = nullptr;
    if (delete_old_root) delete old;
  }
  fRoot = view;
  view->MoveTo(PPoint(0, 0), false);
  // Either the window takes the view's size or the view takes the canvas size. With fit_window and
  // a scale of 2, a view 600 wide makes the window 300 wide.
  if (fit_window) {
    PRect frame = view->Frame();
    ResizeTo(frame.Width() / fPixelScale, frame.Height() / fPixelScale, true);
  } else {
    PRect bounds = Bounds();
    view->ResizeTo(bounds.Width(), bounds.Height(), true);
  }
  view->SetWindowPointer(this);
  view->Invalidate(false);
  if (!view->IsAttached()) {
    view->SetAttachedFlag(true);
    view->AttachedToWindow(this);
  }
  // AttachTree leaves out the AttachedToWindow call for views already attached, so children that
  // were attached before are not told a second time.
  for (int32_t i = 0; i < view->CountChildren(); i++) AttachTree(view->ChildAt(i), this);
  if (fit_window) {
    PRect frame = view->Frame();
    view->SetPreferredSize(frame.Width(), frame.Height());
  } else {
    view->UpdateSizeLimits();
    PRect bounds = Bounds();
    view->SetPreferredSize(bounds.Width(), bounds.Height());
  }
  Unlock();
}

void UIWindowBase::SetInitialFrame(const PRect& rect) {
  fInitialPosition = rect.LeftTop();
  // Scaled here, once, so that Place can use it next to the root's sizes: a width of 100 at a
  // scale of 2 is kept as 200. SetPixelScale does not rescale it, so the scale has to be set
  // first.
  fInitialWidth = rect.Width() * fPixelScale;
  fInitialHeight = rect.Height() * fPixelScale;
}

void UIWindowBase::SetInitialSize(float width, float height) {
  fInitialWidth = width * fPixelScale;
  fInitialHeight = height * fPixelScale;
}

PRect UIWindowBase::InitialFrame() const {
  return PRect(fInitialPosition.x, fInitialPosition.y, fInitialPosition.x + fInitialWidth,
               fInitialPosition.y + fInitialHeight);
}

void UIWindowBase::SetMinimumSize(float width, float height) {
  // In window units. Zero or less on an axis leaves the root's own minimum in force there.
  // PerformLayout applies these values with the next pending root layout; Place does not read
  // them.
  fMinimumWidth = width;
  fMinimumHeight = height;
}

void UIWindowBase::ResizeToContent(float width, float height) {
  if (!Lock()) return;
  fSizeChanged = true;
  ResizeTo(width, height, true);
  Unlock();
}

// The width and height are window units. Without adjust only the canvas changes size, which is
// what PerformLayout wants after it has sized the root itself.
void UIWindowBase::HandleResize(int32_t width, int32_t height, bool adjust) {
  if (!Lock()) return;
  SetCanvasSize(float(width), float(height));
  if (adjust) {
    float w = float(width) * fPixelScale;
    float h = float(height) * fPixelScale;
    for (LayerRecord* record : fLayers) {
      if (!(record->flags & kLayerFollowsWindow) || !record->view) continue;
      fLayerLayoutPending = true;
      record->layout_pending = true;
      record->asking_view = nullptr;
      PRect old = record->view->Frame();
      PRect frame = old;
      // A negative size leaves that side of the frame as it was.
      if (w >= 0) frame.right = frame.left + w;
      if (h >= 0) frame.bottom = frame.top + h;
      record->view->SetFrameDirect(frame);
      record->view->ResizeClamped(frame.Width(), frame.Height());
      // The old and the new frame together: when a layer shrinks from 300 to 200, the strip it
      // gives up must be painted again too.
      Invalidate(old.Union(record->view->Frame()), 0, nullptr);
    }
    if (fRoot) {
      // For a layer the frame is set first and ResizeClamped has the last word. The root goes the
      // other way round: whatever ResizeClamped settles on, its frame ends exactly as large as the
      // window.
      fRoot->ResizeClamped(w, h);
      PRect frame = fRoot->Frame();
      frame.right = frame.left + w;
      frame.bottom = frame.top + h;
      fRoot->SetFrameDirect(frame);
      fNeedsRedraw = true;
      fDirty = frame;
    }
    RectInvalidated(fDirty);
  }
  Unlock();
}

void UIWindowBase::SetDragFeedback(const PRect& rect, UIView* view) {
  // Lasts for one drawing: DrawViewTree empties the rectangle after it has drawn a view with
  // kViewDragClip.
  fDragFeedbackRect = rect;
  fDragFeedbackView = view;
}

// Searches down from the root and never reads through `view`: callers ask
// about views that a callback may just have deleted.
bool UIWindowBase::IsInViewTree(const UIView* view, const UIView* root) {
  if (!view || !root) return false;
  if (view == root) return true;
  for (int32_t i = 0; i < root->CountChildren(); i++)
    if (IsInViewTree(view, root->ChildAt(i))) return true;
  return false;
}

bool UIWindowBase::ContainsView(const UIView* view) {
  if (!view || !Lock()) return false;
  bool found = IsInViewTree(view, fRoot);
  for (size_t i = 0; !found && i < fLayers.size(); i++)
    found = IsInViewTree(view, fLayers[i]->view);
  Unlock();
  return found;
}

void UIWindowBase::AttachTree(UIView* view, UIWindowBase* window) {
  if (!view) return;
  view->SetWindowPointer(window);
  // The window pointer is set before the call, so a view can already reach its window in
  // AttachedToWindow. A null window only clears the pointers and calls no view.
  if (window && !view->IsAttached()) {
    view->SetAttachedFlag(true);
    view->AttachedToWindow(window);
  }
  for (int32_t i = 0; i < view->CountChildren(); i++) AttachTree(view->ChildAt(i), window);
}

void UIWindowBase::DetachTree(UIView* view) {
  if (!view) return;
  if (view->IsAttached()) {
    // Called while the window pointer is still set, so the view can reach the window it is
    // leaving. A parent is told before its children.
    view->DetachedFromWindow();
    view->SetAttachedFlag(false);
  }
  view->SetWindowPointer(nullptr);
  for (int32_t i = 0; i < view->CountChildren(); i++) DetachTree(view->ChildAt(i));
}

void UIWindowBase::SetDefaultInsets(float left, float top, float right, float bottom) {
  fDefaultInsets[0] = left;
  fDefaultInsets[1] = top;
  fDefaultInsets[2] = right;
  fDefaultInsets[3] = bottom;
}

void UIWindowBase::GetDefaultInsets(float* left, float* top, float* right, float* bottom) const {
  *left = fDefaultInsets[0];
  *top = fDefaultInsets[1];
  *right = fDefaultInsets[2];
  *bottom = fDefaultInsets[3];
}

void UIWindowBase::SetActivationHook(std::function<void(UIWindowBase*, int32_t)> hook) {
  std::lock_guard<std::mutex> lock(fActivationMutex);
  fActivationHook = std::move(hook);
}

void UIWindowBase::CallActivationHook(int32_t state) {
  std::function<void(UIWindowBase*, int32_t)> hook;
  {
    std::lock_guard<std::mutex> lock(fActivationMutex);
    // Copied under the mutex and called outside it: a hook that sets a new hook would otherwise
    // wait for a mutex its own thread holds.
    hook = fActivationHook;
  }
  if (hook) hook(this, state);
}

// --- Updates and invalidation ---

void UIWindowBase::SetUpdatesEnabled(bool enable, bool redraw) {
  // Updates are suspended while the counter is negative, and suspensions nest: after two disables
  // it is -2, the first enable gives -1 and draws nothing, the second gives 0 and may redraw.
  int32_t counter = enable ? fUpdateCounter.fetch_add(1) + 1 : fUpdateCounter.fetch_sub(1) - 1;
  if (counter >= 0 && redraw) InvalidateAll();
}

void UIWindowBase::DisableUpdates() {
  fUpdateCounter.fetch_sub(1);
  int32_t caller = CurrentThreadId();
  int32_t recorded = fSuspendingThread.load();
  // Keeps the one thread that suspends the updates; 0 means that no single thread answers for
  // them, as when a second thread disables them too. EnableUpdates reads this to decide whether a
  // full redraw is due.
  fSuspendingThread.store(recorded != 0 && recorded != caller ? 0 : caller);
}

void UIWindowBase::EnableUpdates() {
  int32_t counter = fUpdateCounter.fetch_add(1) + 1;
  // A thread that suspended the updates alone gets no redraw here. Its requests in the meantime
  // were dropped, so it has to invalidate what it changed afterwards.
  if (counter >= 0 && CurrentThreadId() != fSuspendingThread.load()) InvalidateAll();
  fSuspendingThread.store(0);
}

void UIWindowBase::InvalidateAll() {
  if (fUpdateCounter.load() < 0 || !Lock()) return;
  fNeedsRedraw = true;
  fDirty = Bounds();
  InvalidationRequested(fDirty, nullptr);
  RectInvalidated(fDirty);
  Unlock();
}

void UIWindowBase::Invalidate(const PRect& rect, int32_t draw_now, void* extra) {
  if (fUpdateCounter.load() < 0) {
    int32_t recorded = fSuspendingThread.load();
    // Another thread's request is being dropped. Clearing the record makes the EnableUpdates that
    // ends the suspension redraw everything, so this change still reaches the screen.
    if (recorded != 0 && recorded != CurrentThreadId()) fSuspendingThread.store(0);
    return;
  }
  if (draw_now > 0 && CanDrawNow(rect, draw_now) && Lock()) {
    InvalidationRequested(rect, extra);
    fNeedsRedraw = true;
    // Joined to the earlier damage, which DrawUpdate paints and clears together with this
    // rectangle.
    fDirty = UnionOrRect(fDirty, rect);
    DrawUpdate(rect);
    RectDrawn(rect);
    Unlock();
    return;
  }
  if (!Lock()) return;
  InvalidationRequested(rect, extra);
  fNeedsRedraw = true;
  fDirty = UnionOrRect(fDirty, rect);
  RectInvalidated(fDirty);
  Unlock();
}

PRect UIWindowBase::DirtyRect() {
  if (!Lock()) return PRect();
  PRect dirty = fDirty;
  Unlock();
  return dirty;
}

// --- Layout ---

void UIWindowBase::RequestLayout(UIView* view, int32_t mode, PPoint size) {
  LayoutRequested(view, mode, size);
  if (view) {
    // Layers are searched from the top down. A view found in one marks only that layer, and the
    // mode and size given are not used for it.
    for (size_t i = fLayers.size(); i-- > 0;) {
      LayerRecord* record = fLayers[i];
      if (IsInViewTree(view, record->view)) {
        fLayerLayoutPending = true;
        record->layout_pending = true;
        record->asking_view = view;
        return;
      }
    }
  }
  fLayoutView = view;
  // A plain request (mode 0) does not displace a pending mode 1 or 2: after mode 2 with 300 by
  // 200, a mode 0 request leaves both mode and size alone. A later request with another mode
  // replaces them.
  if (!fRootLayoutPending || mode != 0 || (fLayoutMode != 1 && fLayoutMode != 2)) {
    fLayoutMode = mode;
    fLayoutSize = size;
  }
  fRootLayoutPending = true;
}

void UIWindowBase::RequestLayerLayout(LayerRecord* record, UIView* view, bool keep_preferred) {
  if (!record) return;
  fLayerLayoutPending = true;
  record->layout_pending = true;
  record->keep_preferred = keep_preferred;
  record->asking_view = view;
}

void UIWindowBase::PerformLayout() {
  if (!Lock()) return;
  if (fLayerLayoutPending) {
    PerformLayerLayouts();
    fLayerLayoutPending = false;
  }
  if (fRootLayoutPending && fRoot) {
    PRect frame = fRoot->Frame();
    // Mode 1 drops the preferred size and asks for 0 by 0, leaving it to ResizeClamped how small
    // the root gets. Mode 2 asks for the size given with the request, and other modes ask again
    // for the present size, so that changed limits take effect.
    if (fLayoutMode == 1) {
      fRoot->SetPreferredSize(-1, -1);
      fRoot->ResizeClamped(0, 0);
    } else if (fLayoutMode == 2) {
      fRoot->ResizeClamped(fLayoutSize.x, fLayoutSize.y);
    } else {
      fRoot->ResizeClamped(frame.Width(), frame.Height());
    }
    float min_w, max_w, min_h, max_h;
    fRoot->GetSizeLimits(&min_w, &max_w, &min_h, &max_h);
    frame = fRoot->Frame();
    float w = frame.Width(), h = frame.Height();
    FitDisplay(&w, &h, &min_w, &min_h);
    // A minimum from SetMinimumSize replaces the root's own, even when it is the smaller of the
    // two.
    SetSizeLimits(fMinimumWidth > 0 ? fMinimumWidth : min_w / fPixelScale, max_w / fPixelScale,
                  fMinimumHeight > 0 ? fMinimumHeight : min_h / fPixelScale, max_h / fPixelScale);
    // The sizes differ only when FitDisplay cut them, and the root is then laid out once more at
    // the cut size.
    if (w != frame.Width() || h != frame.Height()) {
      fRoot->Layout(w, h);
      fRoot->ResizeTo(w, h, true);
      frame = fRoot->Frame();
    }
    ResizeToContent(frame.Width() / fPixelScale, frame.Height() / fPixelScale);
    // The canvas gets whole window units, cut down: a root 801 wide at a scale of 2 gives 400.5,
    // passed on as 400.
    HandleResize(int32_t(frame.Width() / fPixelScale), int32_t(frame.Height() / fPixelScale),
                 false);
  }
  fRootLayoutPending = false;
  Unlock();
}

// --- Drawing ---

void UIWindowBase::DrawUpdate(const PRect& area) {
  if (!Lock()) return;
  PBitmap* canvas = Canvas();
  if (!fRoot || !canvas || fQuitting.load()) {
    Unlock();
    return;
  }
  PRect rect = area;
  if (fNeedsRedraw) {
    if (fDirty.IsValid()) rect = rect.IsValid() ? rect.Union(fDirty) : fDirty;
    // The damage is taken and cleared before any view paints, so an Invalidate from inside a Draw
    // is kept for the next pass instead of being wiped at the end of this one.
    fNeedsRedraw = false;
    fDirty = PRect(0, 0, -1, -1);
    rect = rect.Intersection(canvas->Frame());
  }
  if (!rect.IsValid()) {
    Unlock();
    return;
  }
  // The canvas bounds serve as the clip and are changed for each view and layer below, so they are
  // put back before the text overlay is drawn.
  PRect saved_bounds = canvas->bounds;
  DrawViewTree(fRoot, rect, *canvas);
  for (LayerRecord* record : fLayers) {
    if (record->opacity <= 0) continue;
    if (!IsLayerInView(record)) continue;
    if (!record->view) continue;
    RenderLayerCache(record, rect);
    PRect frame = record->view->Frame();
    PRect part = rect.Intersection(frame);
    if (!part.IsValid()) continue;
    if (part.left < 0) part.left = 0;
    if (part.top < 0) part.top = 0;
    part = part.Intersection(canvas->Frame());
    if (!part.IsValid() || part.Width() <= 0 || part.Height() <= 0) continue;
    canvas->bounds = part;
    // Where the part starts inside the layer's cache. For a layer at (50, 30) and a part starting
    // at (80, 40), sx is 30 and sy is 10; on a canvas with origin 0, dx is 80 and dy is 40.
    int32_t sx = int32_t(part.left - frame.left);
    int32_t sy = int32_t(part.top - frame.top);
    int32_t w = int32_t(part.Width());
    int32_t h = int32_t(part.Height());
    const PBitmap& cache = record->cache;
    // A cache smaller than the part to copy is skipped for this pass, since the copy would read
    // past its end.
    if (!cache.pixels || sx < 0 || sy < 0 || sx + w > cache.width || sy + h > cache.height)
      continue;
    int32_t dx = int32_t(part.left - canvas->origin.x);
    int32_t dy = int32_t(part.top - canvas->origin.y);
    const uint8_t* source = cache.pixels + (int64_t(sy) * cache.width + sx) * 4;
    uint8_t* destination = canvas->pixels + (int64_t(dy) * canvas->width + dx) * 4;
    // An opacity from 0 to 1 becomes 0 to 255, cut down: 0.5 gives 127.
    BlitPixels(true, int32_t(record->opacity * 255), source, cache.width * 4, w, h, destination,
               canvas->width * 4, canvas->width - dx, canvas->height - dy);
  }
  canvas->bounds = saved_bounds;
  DrawNativeEdit(*canvas, rect);
  // Comes last, because the views, the layers and the overlay may each have changed the alpha of
  // the pixels they blended.
  MakeOpaque(*canvas, rect);
  Unlock();
}

void UIWindowBase::DrawViewTree(UIView* view, const PRect& rect, PBitmap& canvas) {
  PRect clip = rect.Intersection(view->Frame());
  PRect own_clip = view->ClipRect();
  // An invalid clip rectangle means the view sets none. A valid one with no width or height hides
  // the view and its children.
  if (own_clip.IsValid()) {
    if (own_clip.Width() == 0 || own_clip.Height() == 0) return;
    clip = clip.Intersection(own_clip);
  }
  uint32_t flags = view->Flags();
  if ((flags & kViewDraws) && !view->IsHidden()) {
    // Leaves before the children too. A view without kViewDraws does not stop here and still
    // passes its clip on to them.
    if (!clip.IsValid() || clip.Width() <= 0 || clip.Height() <= 0 || !canvas.pixels) return;
    canvas.bounds = clip.Intersection(canvas.Frame());
    view->Draw(canvas);
  }
  // Touching every child of a long list costs more than drawing it.
  UIChildWalk children(view, clip);
  for (int32_t i = 0; i < children.Count(); i++) {
    UIView* child = children.At(i);
    if (child->IsHidden()) continue;
    PRect child_rect = clip;
    // While a drag rectangle is set, the child it names, or each child when none is named, is
    // drawn within that rectangle instead of the parent's clip.
    if ((flags & kViewDragClip) && fDragFeedbackRect.IsValid() &&
        (!fDragFeedbackView || fDragFeedbackView == child))
      child_rect = fDragFeedbackRect.Intersection(rect);
    DrawViewTree(child, child_rect, canvas);
  }
  if (flags & kViewDragClip) fDragFeedbackRect = PRect(0, 0, -1, -1);
  if ((flags & kViewDrawsAfterChildren) && !view->IsHidden() && clip.IsValid()) {
    // Set again because the children drawn in between have left their own clip in the canvas.
    canvas.bounds = clip.Intersection(canvas.Frame());
    view->DrawAfterChildren(canvas);
  }
}

// --- Mouse state ---

void UIWindowBase::ForgetMouseViewsIn(const UIView* tree) {
  // The two are forgotten as a pair, even when only one of them lies in the tree.
  if (IsInViewTree(fMouseDownView, tree) || IsInViewTree(fHoverView, tree)) {
    fMouseDownView = nullptr;
    fHoverView = nullptr;
  }
  if (IsInViewTree(fHelpView, tree)) {
    // The help of a view that goes would stay over whatever comes in its
    // place (the rows of the next folder).
    fHelpView = nullptr;
    if (fHelpShown.load()) CloseHelp(false);
  }
  if (IsInViewTree(fLastHelpView, tree)) fLastHelpView = nullptr;
}

void UIWindowBase::AddMouseWatcher(UIView* view, int32_t kinds) {
  if (!view) return;
  // The kinds are bits, so 5 adds the view for moves and releases. A view already listed is not
  // added again and gets each event once.
  auto add = [view](std::vector<UIView*>& list) {
    if (std::find(list.begin(), list.end(), view) == list.end()) list.push_back(view);
  };
  if (kinds & 1) add(fMouseMovedWatchers);
  if (kinds & 2) add(fMouseDownWatchers);
  if (kinds & 4) add(fMouseUpWatchers);
}

void UIWindowBase::RemoveMouseWatcher(UIView* view) {
  // Takes out watchers anywhere below the view as well, so it has to be called while the children
  // still hang under it.
  for (auto* list : {&fMouseMovedWatchers, &fMouseDownWatchers, &fMouseUpWatchers})
    list->erase(std::remove_if(list->begin(), list->end(),
                               [view](UIView* v) { return IsInViewTree(v, view); }),
                list->end());
}

// --- Other ---

void UIWindowBase::SetTheme(const char* name, bool known_only) {
  // The colours belong to one shared manager, while the redraw asked for here is this window's
  // alone.
  ColorManager::Instance()->LoadTheme(name, known_only);
  InvalidateAll();
}

void UIWindowBase::NotifyStyleChanged() {
  if (!Lock()) return;
  // With updates suspended, the requests the views make while they adapt are dropped, and one full
  // redraw follows. If an outer suspension is still open, that redraw is left to it.
  SetUpdatesEnabled(false, false);
  if (fRoot) fRoot->PropagateStyleChanged();
  SetUpdatesEnabled(true, true);
  Unlock();
}

UIView* UIWindowBase::ContentChildAt(int32_t index) {
  // Reads the tree without taking the view lock, so the caller should hold it.
  return fRoot ? fRoot->ChildAt(index) : nullptr;
}

int32_t UIWindowBase::CountContentChildren() {
  return fRoot ? fRoot->CountChildren() : 0;
}

void UIWindowBase::SetContentSizeHint(float a, float b, float c, float d) {
  fContentSizeHint[0] = a;
  fContentSizeHint[1] = b;
  fContentSizeHint[2] = c;
  fContentSizeHint[3] = d;
}

const char* UIWindowBase::MessageName(const PMessage* message) {
  const char* name = nullptr;
  if (message && message->FindString("name", &name) == kOk) return name;
  return nullptr;
}

void UIWindowBase::SetHelpDelay(int32_t kind) {
  // Other kinds leave the delay as it is. The starting 2048 ms matches none of the three, so it
  // lasts only until the first call with 0, 1 or 2.
  if (kind == 0) g_help_delay_ms.store(128);
  if (kind == 1) g_help_delay_ms.store(512);
  if (kind == 2) g_help_delay_ms.store(1024);
}

int32_t UIWindowBase::HelpDelay() {
  return g_help_delay_ms.load();
}
