#pragma once

#include <atomic>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "framework/app/PLock.h"
#include "framework/app/PLooper.h"
#include "framework/app/PTimerService.h"
#include "framework/support/PPoint.h"
#include "framework/support/PRect.h"
#include "graphics/raster/PBitmap.h"
#include "ui/window/UIEvents.h"

class PContext;
class PTimerService;
class UIHelpPopup;
class PFont;
class PString;
class UINativeEdit;
class UIView;
class UIWindowTasks;

// The abstract window: a looper with its own message thread that owns a root
// view, a stack of layers above it and the dirty rectangle.
//
// Locks. The view lock "ViewHier" (Lock/Unlock below) guards the view tree,
// the layers, the dirty state and the layout flags. A window's messages are
// dispatched under this same lock (Lock and Unlock replace the looper's), so
// view code that runs as a message already holds it. The main thread takes it
// around the layout and drawing passes. Operations on a dead window, or from
// a thread other than a recorded owner thread, do nothing and answer
// neutrally.
//
// Everything that touches the operating system is virtual and supplied by
// the platform form (the SDL window, or the headless test window).
//
// The class is long, so its parts live in files of their own (a line each):
// - UIWindowBase.cpp: locks, dispatch, start/quit, attachments, size, root view, layout, drawing;
// - UIMouseRoutes.cpp: mouse routing, hover, watchers, modal pointer loops, help, timers;
// - UIWindowLayers.cpp: the layer stack, its drawing and hit tests, animations, delayed tasks;
// - UIWindowNotices.cpp: the ready-made notice, message, error, info and panel layers;
// - UINativeEdit.cpp: the text-entry operations around our text overlay;
// - UIDragDrop.cpp: DragFiles, dragging files out of the window;
// - UIWindowTasks.cpp: UIWindowTasks, the timed tasks and their animation thread;
// - UIWindowServices.cpp: cursors, display bounds, wheel accelerator, scoped locks, text bubble;
// - UISDLWindow.cpp: the SDL form, which supplies the virtual operating-system calls;
// - UIMainLoop.cpp: the main thread's loop: SDL events to their windows, frames presented.
class UIWindowBase : public PLooper {
 public:
  // The job of a window's mouse queue.
  struct mouse_down_info {
    int32_t x = 0;
    int32_t y = 0;
    int32_t clicks = 0;  // -1 marks a release
    int32_t buttons = 0;
    int32_t modifiers = 0;
    // The window's edit generation when the press was made: the press ends
    // only that edit (-1: whatever edit is open when it is handled).
    int64_t edit_generation = -1;
  };

  // One layer above the root view, owned by the window while listed.
  struct LayerRecord {
    UIView* view = nullptr;
    bool layout_pending = false;
    bool keep_preferred = false;
    UIView* asking_view = nullptr;
    std::function<void(LayerRecord*)> close_callback;
    std::function<void(LayerRecord*)> resize_callback;
    float opacity = 1;
    float opacity_change = 0;  // negative while fading out
    PBitmap cache;
    int32_t cache_capacity = 0;  // pixels
    int32_t mask = 0;
    // The view owner's key current when the layer was added under the
    // current mask; 0 = not keyed. A mask has only 32 bits, so views past
    // the 32nd share a bit: the key tells them apart.
    int64_t key = 0;
    int64_t user_value = 0;
    int32_t flags = 0;
    bool animating = false;
    int64_t task_id = 0;  // the animation task driving it, 0 = none
  };

  // Layer flags.
  enum : int32_t {
    kLayerFollowsWindow = 0x1,
    kLayerCloseOnClick = 0x2,
    kLayerModal = 0x4,
    kLayerPassThrough = 0x8,
    kLayerClickGoesOn = 0x10,
    kLayerMovable = 0x20,
    kLayerResizable = 0x40,
    kLayerCloseOnOutsideClick = 0x80,
    kLayerRaiseOnClick = 0x100,
    kLayerModalRun = 0x200,
    kLayerAbove = 0x400,
    kLayerOnTop = 0x800,
    kLayerAnchored = 0x1000,
    kLayerShrinkToWindow = 0x2000,
  };

  // Window flags, given at construction. The base reads kWindowHidesOnQuit
  // and kWindowFitsDisplay; the platform form reads the others but the
  // kWindowUnread bits, which the program's windows are made with and
  // nothing here reads (named by bit number, as they carry no behaviour).
  enum : int32_t {
    kWindowUnreadBit0 = 0x1,
    kWindowUnreadBit1 = 0x2,
    kWindowUnreadBit2 = 0x4,
    kWindowUnreadBit3 = 0x8,
    kWindowResizable = 0x30,  // either bit
    kWindowOnTop = 0x2000,
    kWindowHidesOnQuit = 0x10000,   // a quit request hides the window first
    kWindowNoActivation = 0x20000,  // shown without taking the keyboard
    kWindowFitsDisplay = 0x40000,   // layout keeps the root within the display
    kWindowUnreadBit21 = 0x200000,
    kWindowStartsHidden = 0x400000,
    kWindowFloatingTip = 0x8000000,  // a tip: on top, kind and kWindowOnTop ignored
  };

  UIWindowBase(const PRect& frame, const char* name, const char* title, int32_t kind,
               int32_t flags);
  ~UIWindowBase() override;

  // --- Looper ---
  status_t Quit() override;
  int32_t Run() override;
  // Sizes and lays out the root view for the window's first showing.
  void Place();
  // The view lock: false when the window is dead or bound to another thread.
  bool Lock() override;
  void Unlock() override;
  void SetLockOwner(int32_t thread_id) override;
  bool DispatchMessage(PMessage* message) override;
  virtual void Start();
  // Ends the making of a window whose native side was asked for without
  // waiting (see UISDLWindow): waits for it; false when it could not be
  // made (the window is then dead and is deleted unstarted).
  virtual bool FinishCreation() { return IsAlive(); }

  // --- Platform operations ---
  virtual PPoint ConvertToScreen(PPoint point) { return point; }
  virtual PPoint ConvertFromScreen(PPoint point) { return point; }
  virtual PRect Bounds() = 0;  // (0, 0, width, height) in canvas pixels
  virtual PRect Frame() { return fFrame; }
  virtual void MoveTo(PPoint point) {}
  virtual void ResizeTo(float width, float height, bool flag) {}
  virtual void SetSizeLimits(float min_width, float max_width, float min_height, float max_height);
  virtual void GetSizeLimits(float* min_width, float* max_width, float* min_height,
                             float* max_height);
  virtual const char* Title() { return fTitle.Text(); }
  virtual void SetTitle(const char* title) { fTitle.SetTo(title ? title : ""); }
  virtual void Activate() {}
  virtual void SetAlwaysOnTop(bool on) {}
  virtual void Show() {}
  virtual void Raise() {}
  virtual void Hide() {}
  virtual bool IsHidden() { return false; }
  virtual bool IsMinimized() { return false; }
  virtual void Restore() {}
  virtual bool HasInputFocus() { return false; }
  virtual bool IsActive() { return false; }
  virtual void SetActive(bool active) {}
  virtual void Reserved() {}
  virtual void SetCanvasSize(float width, float height) = 0;
  virtual PBitmap* Canvas() = 0;
  virtual void RectInvalidated(const PRect& dirty) {}
  virtual void RectDrawn(const PRect& rect) {}
  virtual bool CanDrawNow(const PRect& rect, int32_t flag) { return true; }
  virtual void DestroyNative() {}
  // Pointer in canvas pixels and the buttons (1 left, 2 right, 4 middle).
  virtual void GetMouse(PPoint* point, uint32_t* buttons) {
    if (point) *point = PPoint();
    if (buttons) *buttons = 0;
  }
  virtual void NativeEditEnding(bool commit) {}
  virtual bool CanResizeDrag() { return false; }
  virtual void BeginResizeDrag() {}
  // Runs the function on the main thread (now when called there); with
  // wait, returns after it ran.
  virtual void RunOnMainThread(std::function<void()> function, bool wait) { function(); }
  virtual void SetOpacity(float opacity) {}
  virtual void SetModalFor(UIWindowBase* parent) {}

  // --- Root view and geometry ---
  UIView* RootView() const { return fRoot; }
  void SetRootView(UIView* view, bool take_over_children, bool delete_old_root, bool fit_window);
  int32_t Kind() const { return fKind; }
  int32_t Flags() const { return fFlags; }
  void SetInitialFrame(const PRect& rect);
  void SetInitialSize(float width, float height);
  PRect InitialFrame() const;
  void SetMinimumSize(float width, float height);
  // The smallest size the window's layout works with (x wide, y high): the
  // window is not made smaller than this point.
  void SetLayoutPoint(PPoint point) { SetMinimumSize(point.x, point.y); }
  void ResizeToContent(float width, float height);
  void HandleResize(int32_t width, int32_t height, bool adjust);
  void SetDragFeedback(const PRect& rect, UIView* view);
  bool ContainsView(const UIView* view);
  static bool IsInViewTree(const UIView* view, const UIView* root);
  void AttachTree(UIView* view, UIWindowBase* window);
  void DetachTree(UIView* view);
  float PixelScale() const { return fPixelScale; }
  void SetPixelScale(float scale) { fPixelScale = scale; }
  bool IsAlive() const { return fAlive.load(); }
  bool IsQuitting() const { return fQuitting.load(); }
  bool IsPlaced() const { return fPlaced; }
  bool SizeChanged() const { return fSizeChanged; }
  void ClearSizeChanged() { fSizeChanged = false; }
  // Insets a child without insets takes when added in this window.
  void SetDefaultInsets(float left, float top, float right, float bottom);
  void GetDefaultInsets(float* left, float* top, float* right, float* bottom) const;

  // --- Owner and hooks ---
  PContext* Owner() const { return fOwner; }
  void SetOwner(PContext* owner) { fOwner = owner; }
  void SetApplicationPointer(void* pointer) { fApplicationPointer = pointer; }
  // Values that libraries above the toolkit attach to the window, each under
  // a key of their own (the address of one of their variables), so that the
  // window knows neither their types nor who reads them. Not owned; null
  // until attached. A window holds kAttachmentSlots keys.
  static constexpr int32_t kAttachmentSlots = 4;
  void* Attachment(const void* key) const;
  // False when every slot holds another key.
  bool SetAttachment(const void* key, void* value);
  UIWindowBase* ParentWindow() const { return fParentWindow; }
  void SetParentWindow(UIWindowBase* parent) { fParentWindow = parent; }
  void SetQuitHook(std::function<void(UIWindowBase*)> hook) { fQuitHook = std::move(hook); }
  // May be set while the main thread already reports the native window's
  // activation (a window made on another thread is live before its views
  // and hooks are in place).
  void SetActivationHook(std::function<void(UIWindowBase*, int32_t)> hook);
  void CallActivationHook(int32_t state);

  // --- Locking and updates ---
  PLock& Locker() { return fViewLock; }
  // True when the calling thread may take the view lock.
  bool MayLock() const;
  void SetUpdatesEnabled(bool enable, bool redraw);
  void DisableUpdates();
  void EnableUpdates();
  int32_t UpdateCounter() const { return fUpdateCounter.load(); }
  void InvalidateAll();
  void Invalidate(const PRect& rect, int32_t draw_now, void* extra);
  PRect DirtyRect();
  bool NeedsRedraw() const { return fNeedsRedraw; }
  // Disabled controls draw their colours blended with this tint at this alpha.
  uint32_t DisabledTint() const { return fDisabledTint; }
  int32_t DisabledAlpha() const { return fDisabledAlpha; }
  void SetDisabledTint(uint32_t tint, int32_t alpha) {
    fDisabledTint = tint;
    fDisabledAlpha = alpha;
  }

  // --- Layout and drawing ---
  void RequestLayout(UIView* view, int32_t mode, PPoint size);
  void RequestLayerLayout(LayerRecord* record, UIView* view, bool keep_preferred);
  bool IsLayoutPending() const { return fRootLayoutPending || fLayerLayoutPending; }
  bool IsRootLayoutPending() const { return fRootLayoutPending; }
  int32_t PendingLayoutMode() const { return fLayoutMode; }
  PPoint PendingLayoutSize() const { return fLayoutSize; }
  void PerformLayout();
  void DrawUpdate(const PRect& rect);
  void DrawViewTree(UIView* view, const PRect& rect, PBitmap& canvas);

  // --- Mouse state the views clear when they leave ---
  UIView* MouseDownView() const { return fMouseDownView; }
  UIView* HoverView() const { return fHoverView; }
  void SetMouseDownView(UIView* view) { fMouseDownView = view; }
  void SetHoverView(UIView* view) { fHoverView = view; }
  // Forgets the mouse-down and hover views when they lie in the tree.
  void ForgetMouseViewsIn(const UIView* tree);
  void AddMouseWatcher(UIView* view, int32_t kinds);
  void RemoveMouseWatcher(UIView* view);

  // --- Mouse routes of the platform form (canvas pixels) ---
  // Each is carried out on the window's looper thread, in the order they
  // came, under the view lock: the view under the point (FindTarget) gets
  // the press, the view that got the press gets the release, the hover view
  // its transits, and the view under the pointer the wheel. Buttons above 2
  // (the middle button is 4) arrive as 2. Moves are dropped at once while a
  // modal loop tracks the pointer.
  void QueueMouseDown(int32_t x, int32_t y, int32_t modifiers, int32_t clicks, int32_t buttons);
  void QueueMouseUp(int32_t x, int32_t y);
  void HandleMouseMoved(int32_t x, int32_t y, PMessage* drag);
  // The pointer left the window's views (for another window, even one over
  // this one): pop-up help closes and stays closed until the pointer moves
  // here again.
  void HandlePointerLeft();
  void RoutePointerLeft();
  void HandleWheel(int32_t x, int32_t y, int32_t modifiers, float delta);
  // The same, run now on the calling thread (the looper's, or a test's).
  void RouteMouseDown(PPoint point, int32_t modifiers, int32_t clicks, int32_t buttons);
  void RouteMouseUp(PPoint point);
  void RouteMouseMoved(PPoint point, PMessage* drag);
  // Answers what the view's wheel handling answered (false without target).
  bool RouteWheel(PPoint point, int32_t modifiers, float delta);
  // One press (clicks above 0) or release (clicks 0 or less).
  void HandleMouseButton(const mouse_down_info& job);
  void AddMouseWatcher(UIView* view, bool mouse_down, bool moves, bool mouse_up);
  // The hover view (when it lies in the view's tree, or always for null)
  // is told the pointer left; it stays recorded.
  void ReleaseMouseView(UIView* view);
  void ClearMouseViews();
  bool IsInMouseDown() const { return fInMouseDown.load(); }

  // --- Modal pointer loops (called from a view's MouseDown) ---
  // They poll GetMouse on the calling thread and sleep on the framework
  // clock; the view lock is let go while they sleep so the window draws.
  // True once the pointer moved more than 5 pixels, or the button was held
  // for DragHoldTime; false when the buttons were released first.
  bool DetectDrag();
  static int64_t DragHoldTime() { return 1200000; }
  // True when the button stays down and the pointer still for 150 polls.
  bool DetectLongPress();
  void TrackMouse(std::function<void(PPoint)> callback, bool only_when_moved);
  // The callback answers the microseconds until it wants the next call.
  void TrackMouseWith(std::function<int64_t(PPoint)> callback);
  // The pointer at the next press after all buttons were released.
  PPoint WaitForClick();
  // Waits for a press after the one counted `since` (see PointerPressSerial)
  // and answers its point in this window's canvas pixels: a press the pointer
  // state showed, or one the platform counted that came and went between
  // two looks (a quick click).
  PPoint WaitForClick(uint64_t since);
  // Presses of any of the program's windows so far, counted by the main
  // loop as they arrive, and the screen point of the last.
  static uint64_t PointerPressSerial(PPoint* last_screen_point = nullptr);
  static void NotePointerPress(PPoint screen_point);
  void SetTracking(bool flag) { fTrackingFlag.store(flag); }
  bool IsTracking() const { return fTrackingFlag.load(); }

  // --- Pop-up help ---
  // Modes: 0 none, 1 status text (given to the function), 2 bubble.
  using HelpStatusFunction = std::function<void(const char* text)>;
  void SetHelpMode(int32_t mode, void* data, HelpStatusFunction status);
  int32_t HelpMode() const { return fHelpMode; }
  void* HelpData() const { return fHelpData; }
  bool IsHelpShown() const { return fHelpShown.load(); }
  void ShowHelp(const char* text, PPoint point, UIView* help_view);
  void CloseHelp(bool fade);
  // Hold raises the suppression counter, release lowers it; help stays
  // away while it is negative.
  void SetHelpLock(bool hold);
  int32_t HelpSuppression() const { return fHelpSuppression.load(); }
  UIHelpPopup* HelpBubble() const { return fHelpBubble; }
  UIView* HelpShownView() const { return fHelpView; }
  UIView* LastHelpView() const { return fLastHelpView; }
  PPoint HelpPoint() const { return fHelpPoint; }
  // The repeating 'help' timer (period: the help delay rounded to a power of
  // two); the pointer resting that long posts one help pass to the looper.
  // The platform form starts it.
  void StartHelpTimer();
  PTimerService* HelpTimerService() const { return fHelpTimers.get(); }
  // One help pass: the help view under the pointer shows its help.
  void HelpTick();
  // The extra timer service for controls, made on first request.
  PTimerService* TimerService();
  // A timer on TimerService whose work runs on the window's looper thread
  // (under the view lock), never on the timer thread. Answers the timer id.
  int32_t AddLooperTimer(std::function<void()> work, int32_t id, uint64_t first_delay,
                         uint64_t period, int32_t repeat);
  PRect ConvertRectToScreen(const PRect& rect);
  PRect ConvertRectFromScreen(const PRect& rect);

  // --- Layers ---
  LayerRecord* AddLayer(UIView* view, PPoint& point, float opacity, int32_t flags,
                        int32_t placement, bool fit, int32_t mask, int64_t user_value);
  void RemoveLayer(LayerRecord* record, bool delete_view);
  void RemoveAllLayers();
  void RemoveTopLayer(bool delete_view);
  void CloseTransientLayer();
  void HideLayer(LayerRecord* record);
  void ShowLayer(LayerRecord* record);
  LayerRecord* TopLayer();
  LayerRecord* LayerAt(int32_t index);
  int32_t CountLayers();
  LayerRecord* LayerOfView(const UIView* view);
  LayerRecord* FindLayer(const UIView* view);
  bool HasLayer(const LayerRecord* record);
  bool IsInLayers(const UIView* view);
  UIView* LayerGeometry(LayerRecord* record, PPoint* position, float* opacity, PBitmap** cache,
                        bool* modal);
  int32_t LayerFlags(const LayerRecord* record);
  void SetLayerFlags(LayerRecord* record, int32_t flags);
  bool IsLayerAnimating(const LayerRecord* record);
  void MoveLayer(LayerRecord* record, PPoint point);
  void ResizeLayer(LayerRecord* record, float width, float height);
  void InvalidateLayerArea(LayerRecord* record, const PRect& rect);
  void ReplaceLayerView(LayerRecord* record, UIView* view);
  void MoveTree(UIView* view, PPoint offset);
  int32_t LayerMask() const { return fLayerMask; }
  void SetLayerMask(int32_t mask);
  // The key of what the window shows now (a tab, say): layers added under
  // the current mask take it and show only while it is current.
  int64_t LayerKey() const { return fLayerKey; }
  void SetLayerKey(int64_t key);
  // The layer passes the mask and the key (it may still be transparent).
  bool IsLayerInView(const LayerRecord* record) const;
  void FlashRect(const PRect& rect, uint32_t color);
  UIView* FindTarget(PPoint point, bool with_flag_2, bool click);
  UIView* HelpViewAt(PPoint point);
  UIView* DropTargetAt(PPoint point, uint32_t drop_code, bool* blocked);
  UIView* TreeHit(PPoint point, PPoint offset, UIView* view, int32_t depth, int32_t* out_depth,
                  bool with_flag_2, bool click, uint32_t drop_code);
  UIView* DeepestHelpView(PPoint point, UIView* view, int32_t depth, int32_t* out_depth);
  UIView* ScanLayers(PPoint point, bool with_flag_2, bool click, int32_t* stop_index,
                     int32_t* modal_index);
  // Whether a layer takes part in hit tests.
  bool IsEligible(const LayerRecord* record) const;
  int32_t TrackingDepth() const { return fTrackingDepth.load(); }
  // Controls that follow the pointer in loops of their own raise the
  // tracking depth for the loop's duration (mouse moves are not routed).
  void RaiseTrackingDepth() { fTrackingDepth.fetch_add(1); }
  void LowerTrackingDepth() { fTrackingDepth.fetch_sub(1); }

  // --- Timed tasks and layer animation (run on the "anim" thread) ---
  // The function is called every step with the elapsed µs until it answers
  // false; with a duration, a last time with exactly the duration. Returns
  // the task id, 0 for a dead window or one bound to another thread.
  int64_t RunTimed(int64_t duration, std::function<bool(int64_t)> fn);
  int64_t RunTimedAt(int64_t start, int64_t duration, std::function<bool(int64_t)> fn);
  // Layer animations; each returns the id of the task that carries it.
  int64_t AnimateLayerFade(LayerRecord* layer, int64_t duration, bool fade, float from_opacity,
                           float to_opacity, bool move, bool resize_mode, const PRect& from_rect,
                           const PRect& to_rect, bool remove, bool delete_view, bool ease_out);
  int64_t AnimateLayer(LayerRecord* layer, int64_t start, int64_t duration, bool fade,
                       float from_opacity, float to_opacity, bool move, bool resize_mode,
                       const PRect& from_rect, const PRect& to_rect, bool remove, bool delete_view,
                       bool ease_out);
  // Fades a listed layer from 0.8 to 0 over 0.5 s, then removes it.
  void FadeOutLayer(LayerRecord* layer);
  void CancelDelayedTask(int64_t id);
  void CancelLayerTask(LayerRecord* layer);
  bool HasTask(int64_t id);
  int64_t FirstTask();
  int32_t CountTasks();
  bool IsAnimationThreadRunning();
  // One step of a layer animation (called by the task runner under the view
  // lock); answers whether the task goes on.
  bool AnimateLayerStep(void* record, int64_t elapsed);

  // --- Notices, pop-overs and message panels (UIWindowNotices.cpp) ---
  // Pointer sides: 0 left (the panel lies right of the anchor), 1 top
  // (below), 2 right (left of it), 3 bottom (above); -1 none, centred on the
  // anchor. ShowNotice takes 0x10 added to the side for a centred pointer.
  // Buttons: bit 1 OK, bit 2 Cancel. Colours are ARGB or colour roles.
  using NoticeCallback = std::function<void()>;
  LayerRecord* ShowNotice(const PRect& anchor, int32_t side, UIView* content, const char* title,
                          int32_t buttons, uint32_t border_color, NoticeCallback ok_callback,
                          bool close_on_outside_click, bool tight_title, bool keep_side,
                          bool movable, float min_width, float min_height, float* width_out,
                          float* height_out);
  LayerRecord* ShowPopover(const PRect& anchor, int32_t side, UIView* content, bool movable,
                           float min_width, float min_height, float* width_out, float* height_out,
                           const char* title, bool close_on_outside_click, bool tight_title,
                           bool keep_side);
  // The text is rich text composed by the caller (outside text in it escaped);
  // titles, message texts and icon-notice texts are drawn plain.
  LayerRecord* MakeNoticeLayer(PPoint point, int32_t side, const PString& text, UIView* view,
                               uint32_t background, PFont* font);
  // Icon kinds: 0 check, 1 warning, others none. The fade starts `delay`
  // µs from now and lasts 1 s.
  LayerRecord* ShowIconNotice(PPoint point, int32_t side, const PString& text, int32_t icon_kind,
                              bool fade, int64_t delay);
  LayerRecord* ShowMessage(uint32_t color, float radius, float margin, const char* title,
                           float title_size, uint32_t title_color, const char* body,
                           float body_size, uint32_t body_color, bool auto_hide);
  static void ShowErrorText(UIWindowBase* window, const char* text);
  static void ShowError(UIWindowBase* window, const PString& text);
  // The message's layer (null without a window), for a caller that takes
  // it away itself.
  static LayerRecord* ShowInfoText(UIWindowBase* window, const char* title, const char* body,
                                   bool auto_hide);
  static void ShowInfo(UIWindowBase* window, const PString& text);
  // The panel, not shown: the caller makes it a root view or a layer.
  UIView* MakePanelLayer(bool close_quits_window, UIView* content, const char* title,
                         bool close_button, uint8_t panel_option, bool movable, uint32_t color,
                         uint32_t second_color, float corner_radius, uint32_t border_color,
                         float border_width);
  LayerRecord* ShowPanelLayer(PPoint point, UIView* content, const char* title, bool close_button,
                              uint8_t panel_option, uint32_t color, uint32_t second_color,
                              float corner_radius, uint32_t border_color, float border_width);
  void SetPanelTitle(LayerRecord* layer, const char* text);
  // --- Drag and drop (UIDragDrop.h) ---
  // Starts a drag of the message from this window (a '_DRP' file list or any
  // other message); returns at once, the drag ends on the pointer's
  // release. A copy image allows moving. False when no drag started.
  virtual bool DragFiles(PMessage* message, PBitmap* image, PPoint hotspot, PBitmap* copy_image,
                         PBitmap* link_image);
  // Whether this window's last own drag allowed moving (the drop-effect rule).
  bool DragMoveAllowed() const { return fDragMoveAllowed.load(); }

  // --- Text editing in the window (UINativeEdit.h) ---
  // The edit is an overlay drawn above the views at a frame; the done
  // function gets the text and whether it is committed, the change function
  // the text and the key or character on every key.
  using EditDoneFunction = std::function<void(const PString&, bool)>;
  using EditChangeFunction = std::function<void(const PString&, UIEditInput)>;
  // Answers the new overlay (kept by the window while the edit is open).
  std::shared_ptr<UINativeEdit> BeginNativeTextEdit(const PRect& frame, const char* text,
                                                    EditDoneFunction done,
                                                    EditChangeFunction change, uint8_t select,
                                                    PFont* font, uint8_t centred, int32_t flags);
  void EndNativeTextEdit(bool commit);
  // Every edit gets the next generation number (the first is 1); this is
  // the latest one handed out, 0 before any edit.
  int64_t NativeEditGeneration();
  // Ends the open edit only when it is the one of that generation.
  void EndNativeTextEditOf(int64_t generation, bool commit);
  // Ends an edit without calling the done function.
  void CancelNativeTextEdit();
  PString NativeEditText();
  // The open overlay (null without one).
  std::shared_ptr<UINativeEdit> NativeEditControl();
  PRect NativeEditFrame();
  // 0 no edit, 1 open, 2 closing.
  int32_t NativeEditState() const { return fEditState.load(); }
  // The overlay's callbacks (main thread); `window` is the window.
  static void NativeEditDone(UINativeEdit* edit, void* window);
  static void NativeEditChanged(UINativeEdit* edit, UIEditInput input, void* window);
  static bool NativeEditEscape(void* window, int32_t value);

  // --- Other ---
  void SetTheme(const char* name, bool known_only);
  void NotifyStyleChanged();
  UIView* ContentChildAt(int32_t index);
  int32_t CountContentChildren();
  void SetContentSizeHint(float a, float b, float c, float d);
  static const char* MessageName(const PMessage* message);

  static void SetHelpDelay(int32_t kind);
  static int32_t HelpDelay();
  // The most recently destroyed window (compared, never dereferenced).
  // Windows inside Quit whose native side may still wait for the main loop.
  static int32_t QuittingWindows();
  static UIWindowBase* LastDestroyedWindow();
  static void ClearLastDestroyedWindow();
  // The same for windows destroyed on the calling thread only: what a
  // dispatch asks after a view's handler may have destroyed its window, since
  // another thread may destroy another window meanwhile.
  static UIWindowBase* LastDestroyedOnThisThread();
  static void ClearLastDestroyedOnThisThread();

 protected:
  // Test seams: told of every invalidation request and layout request.
  virtual void InvalidationRequested(const PRect& rect, void* extra) {}
  virtual void LayoutRequested(UIView* view, int32_t mode, PPoint size) {}
  // The display's size (its work area, where the platform tells it) in
  // canvas pixels for windows that keep their root within it
  // (kWindowFitsDisplay); invalid when unknown.
  virtual PRect DisplayBoundsForLayout() { return PRect(); }
  // With kWindowFitsDisplay: the size and least size in canvas pixels cut
  // to the display's bounds for layout.
  void FitDisplay(float* width, float* height, float* min_width, float* min_height);

  // A window whose native side could not be made: dead from the start.
  void MarkDead() { fAlive.store(false); }
  // Cancels the tasks and joins the animation thread; platform forms whose
  // members the tasks use call it first in their destructors.
  void StopTasks();

  PString fTitle;
  PRect fFrame;

 private:
  friend class UIWindowTasks;
  friend class UIWindowAutoLock;

  void RenderLayerCache(LayerRecord* record, const PRect& rect);
  void RenderIntoCache(UIView* view, PBitmap& cache);
  void RemoveLayerLocked(LayerRecord* record, bool delete_view);
  void LayerDrag(LayerRecord* record);
  void PerformLayerLayouts();

  PContext* fOwner = nullptr;
  void* fApplicationPointer = nullptr;
  struct AttachmentSlot {
    const void* key = nullptr;
    void* value = nullptr;
  };
  AttachmentSlot fAttachments[kAttachmentSlots];
  UIWindowBase* fParentWindow = nullptr;
  int32_t fFlags = 0;
  int32_t fKind = 0;
  PLock fViewLock;
  float fMaxWidth = -1, fMaxHeight = -1, fMinWidth = -1, fMinHeight = -1;
  std::atomic<bool> fAlive{true};
  // Set as the window starts to quit: its quit hook may end what the views
  // show while the main thread would still draw them.
  std::atomic<bool> fQuitting{false};
  PPoint fInitialPosition{-1, -1};
  float fInitialWidth = 0, fInitialHeight = 0;
  bool fPlaced = false;
  PRect fDirty{0, 0, -1, -1};
  std::atomic<int32_t> fUpdateCounter{0};
  std::atomic<int32_t> fSuspendingThread{0};
  bool fNeedsRedraw = true;
  float fPixelScale = 1;
  bool fSizeChanged = false;
  PRect fDragFeedbackRect{0, 0, -1, -1};
  UIView* fDragFeedbackView = nullptr;
  std::function<void(UIWindowBase*)> fQuitHook;
  UIView* fRoot = nullptr;
  std::vector<UIView*> fMouseMovedWatchers, fMouseDownWatchers, fMouseUpWatchers;
  UIView* fMouseDownView = nullptr;
  UIView* fHoverView = nullptr;
  std::mutex fActivationMutex;
  std::function<void(UIWindowBase*, int32_t)> fActivationHook;  // under fActivationMutex
  std::vector<LayerRecord*> fLayers;                            // bottom first
  int32_t fLayerMask = 0;
  int64_t fLayerKey = 0;
  bool fRootLayoutPending = false;
  bool fLayerLayoutPending = false;
  UIView* fLayoutView = nullptr;
  int32_t fLayoutMode = 0;
  PPoint fLayoutSize;
  float fMinimumWidth = 0, fMinimumHeight = 0;
  std::atomic<int32_t> fTrackingDepth{0};
  float fDefaultInsets[4] = {0, 0, 0, 0};
  float fContentSizeHint[4] = {0, 0, 0, 0};
  std::unique_ptr<UIWindowTasks> fTasks;
  // Mouse routing and pop-up help.
  void StopTimerServices();
  std::atomic<int32_t> fLastMouseX{INT32_MIN}, fLastMouseY{INT32_MIN};
  std::atomic<bool> fPointerAway{false};  // left for another window; a move clears it
  PPoint fLastMouseDown;
  bool fHadMouseDown = false;
  PLock fMouseLock{"mouse"};
  std::atomic<bool> fInMouseDown{false};
  std::atomic<bool> fTrackingFlag{false};
  int32_t fHelpMode = 0;
  void* fHelpData = nullptr;
  HelpStatusFunction fHelpStatus;
  std::atomic<bool> fHelpShown{false};
  UIHelpPopup* fHelpBubble = nullptr;
  PPoint fHelpPoint;
  std::atomic<int32_t> fHelpSuppression{0};
  UIView* fHelpView = nullptr;
  UIView* fLastHelpView = nullptr;
  std::atomic<bool> fHelpTickPending{false};
  std::mutex fTimerMutex;
  std::unique_ptr<PTimerService> fHelpTimers;
  std::unique_ptr<PTimerService> fExtraTimers;
  // Drag and drop and the text-edit overlay.
  void DrawNativeEdit(PBitmap& canvas, const PRect& rect);
  std::atomic<bool> fDragMoveAllowed{false};
  PLock fEditLock{"NativeEdit"};
  std::atomic<int32_t> fEditState{0};
  EditDoneFunction fEditDone;
  EditChangeFunction fEditChange;
  std::shared_ptr<UINativeEdit> fEditOverlay;
  int64_t fEditGeneration = 0;  // under fEditLock
  uint32_t fDisabledTint = 0;
  int32_t fDisabledAlpha = 0x80;
};
