#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "framework/app/PSemaphore.h"
#include "ui/window/UIWindowBase.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Surface;
struct SDL_Texture;
union SDL_Event;
class PApplication;
namespace platform {
class ShmPremade;
class ShmPresenter;
}  // namespace platform

// The SDL form of the window: an SDL window with its 2-D renderer, a canvas
// (a 32-bit ARGB SDL surface that is also the window's PBitmap) into which
// all views draw in software, and a streaming texture through which the
// canvas reaches the screen.
//
// SDL is called on the main thread only (the thread that runs the main
// loop). Operations called elsewhere become SDL user events for the window
// that the main thread carries out (HandleUserEvent); creation and
// destruction from another thread wait on a semaphore until it did.
//
// On this platform there are no native pop-up menus (menus use the in-app
// pop-up menu), no shell context menu, no tool-window styles and no
// keyboard hook.
class UISDLWindow : public UIWindowBase {
 public:
  // User event codes (data1 / data2 as the comments say).
  enum UserCode : int32_t {
    kRunTasks = 0,
    kCreateNative = 1,   // data1 creation request
    kDestroyNative = 2,  // data1 window, data2 semaphore
    kHideWindow = 3,
    kShowWindow = 4,
    kMoveWindow = 5,
    kResizeWindow = 6,
    kRaiseWindow = 7,
    kWake = 10,
    kSetCursor = 11,   // data1 kind
    kSizeLimits = 12,  // data1 min w << 16 | min h, data2 max w << 16 | max h
    kApplyCursor = 13,
    kSetActive = 14,  // data1 state
    kSharedMemoryReady = 15,
    kHelpTick = 28191,
  };

  // A window made with `drawn_once_shown` is not drawn until it is shown
  // (Show): its views are built meanwhile on the thread that made it, and
  // drawing the stand-in panel would hold that thread up on the view lock
  // and put a blank frame on the screen before the real one.
  // One made with `native_later` on another thread than the main one
  // returns while the main thread still makes its native side: the caller
  // builds its views meanwhile (they are not drawn, the window is held and
  // its updates are off) and calls FinishCreation before it shows them.
  UISDLWindow(const PRect& frame, const char* name, const char* title, int32_t kind, int32_t flags,
              PApplication* application, bool drawn_once_shown = false, bool native_later = false);
  ~UISDLWindow() override;
  bool FinishCreation() override;

  // --- Platform slots ---
  PPoint ConvertToScreen(PPoint point) override;
  PPoint ConvertFromScreen(PPoint point) override;
  PRect Bounds() override;
  PRect Frame() override;
  void MoveTo(PPoint point) override;
  void ResizeTo(float width, float height, bool flag) override;
  // False when the size equals the current SDL window size (nothing sent).
  bool RequestSize(float width, float height);
  void SetSizeLimits(float min_width, float max_width, float min_height, float max_height) override;
  const char* Title() override;
  void SetTitle(const char* title) override;
  // Shows a colour bitmap as the window's icon (in the task bar and the
  // title bar); false for an empty or a mask bitmap. The pixels are copied
  // and handed to SDL on the main thread.
  bool SetIcon(const PBitmap& icon);
  // Icons handed to SDL so far.
  int32_t IconsSet() const { return fIconsSet.load(); }
  // The window's pixels as last handed to the display, as ARGB: the part of
  // the shared canvas the window covers, or the window's surface. Main
  // thread. Empty when the window has neither.
  PBitmap PresentedPixels();
  // Whether the canvas is shown through memory shared with the X server.
  bool PresentsShared() const { return fPresenter != nullptr && !fPresenterLeft.load(); }
  void Activate() override;
  void SetAlwaysOnTop(bool on) override;
  void Show() override;
  void Raise() override;
  void Hide() override;
  bool IsHidden() override;
  bool IsMinimized() override;
  void Restore() override;
  bool HasInputFocus() override;
  bool IsActive() override;
  void SetActive(bool active) override;
  void SetActiveFrom(bool active, bool from_other_thread);
  void SetCanvasSize(float width, float height) override;
  PBitmap* Canvas() override { return &fCanvas; }
  bool CanDrawNow(const PRect& rect, int32_t flag) override { return false; }
  // A window changed by another thread wakes the main loop to draw it.
  void RectInvalidated(const PRect& dirty) override;
  void DestroyNative() override;
  void GetMouse(PPoint* point, uint32_t* buttons) override;
  bool CanResizeDrag() override { return true; }
  void BeginResizeDrag() override;
  void RunOnMainThread(std::function<void()> function, bool wait) override;
  void SetOpacity(float opacity) override;
  void SetModalFor(UIWindowBase* parent) override;

  // Message boxes: the id of the button pressed, -1 when SDL fails.
  int32_t AlertOK(const char* title, const char* text);
  int32_t AskYes(const char* title, const char* text);
  int32_t AskYesNo(const char* title, const char* text);
  void ShowMessageBox(const char* title, const char* text, bool error);
  void InjectMouseDown(PPoint point);

  // --- Main thread ---
  // Creates the SDL window and renderer; 0, or 1 on failure (the window is
  // then dead and not listed).
  int32_t CreateNative();
  void DestroyNativeNow(PSemaphore* done);
  void HandleUserEvent(const SDL_Event& event);
  // Lays out and draws the dirty area into the canvas; true when drawn.
  bool RenderDirty(PRect* rect);
  // The upload and present of one pass; true when presented.
  bool Present(bool force, bool reset);
  void PresentNow(bool force);
  // Shown and not yet presented: its first frame is due. AwaitsFirstFrame
  // also holds while it is still held, for at most kFirstFrameWait after
  // its native window was made: the main loop then looks often, since a
  // wake from another thread goes round through the display server.
  bool FirstFrameDue() const { return fWindow && !fPresentedOnce && !fHeldUntilShown.load(); }
  bool AwaitsFirstFrame(int64_t now) const {
    return fWindow && !fPresentedOnce && now - fNativeMadeAt < kFirstFrameWait;
  }
  static constexpr int64_t kFirstFrameWait = 2000000;  // µs
  // Still held until its thread shows it, with no frame yet. For at most
  // kFirstFrameHold after its native window was made (real time: it is the
  // display's latency), the main loop keeps the display's events back for
  // its first frame meanwhile: the remaining hold in µs, 0 when none.
  bool HeldForFirstFrame() const;
  int64_t FirstFrameHoldLeft() const;
  static constexpr int64_t kFirstFrameHold = 20000;  // µs
  // How many times a window was shown so far; waiting returns once that
  // count differs from `seen`, or after `microseconds` of real time.
  static uint64_t ShowCount();
  static void WaitForShow(uint64_t seen, int64_t microseconds);
  // Runs `hook` once this window has presented its first frame, or once its
  // native side went without one (on the main thread then); at once, on
  // the calling thread, when that already happened. Hooks set before then
  // run in the order they were set.
  void SetFirstFrameHook(std::function<void()> hook);
  void TrackResizeDrag(PPoint point);
  void EndResizeDrag();
  bool IsResizeDragActive() const { return fResizeDragActive; }
  void SetResizeHook(std::function<void(int32_t, int32_t)> hook) { fResizeHook = std::move(hook); }

  // Key presses waiting for their text (posted by the main loop's timer).
  struct PendingKey {
    int32_t key;
    int32_t character;
    int32_t modifiers;
    int64_t time;  // monotonic µs of the framework clock
  };
  void KeyPressed(int32_t key, int32_t character, int32_t modifiers);
  void TextEntered(const char* text);
  // Posts the presses older than 10 ms; returns when the next one is due
  // (INT64_MAX when none waits).
  int64_t FlushPendingKeys(int64_t now);
  std::vector<std::string>& DropList() { return fDropList; }

  SDL_Window* NativeWindow() const { return fWindow; }
  // The size of the window in screen pixels (0 × 0 without a window).
  void OutputSize(int* width, int* height) const;
  uint32_t WindowId() const;
  void* NativeHandle() const { return fWindow; }
  PApplication* Application() const { return fApplication; }
  // Posts a message to this window's looper.
  void Post(const PMessage& message) { PostMessage(message); }

  static uint32_t UserEventType();
  // The main thread's side of a creation request from another thread.
  static void HandleCreationRequest(void* request);
  // Pushes a user event for this window (id 0xFFFFFFFF = every window).
  void PushUserEvent(int32_t code, void* data1, void* data2);

 protected:
  PRect DisplayBoundsForLayout() override;

 private:
  void RunQueuedTasks();
  bool OnMainThread() const;
  // What the constructor does once the native side is made (0) or not.
  void CompleteCreation(int32_t created);

  void FreeCanvas();
  // The canvas over `pixels` (w × h, rows of w pixels); false when SDL could
  // not make its surface.
  bool UseCanvas(void* pixels, int32_t w, int32_t h);
  // Frees the canvas and leaves the window without one.
  void ClearCanvas();
  // Under the lock: the canvas moves from the presenter's shared memory to
  // pages of its own, keeping its pixels, and the presenter is no longer
  // drawn into (it is dropped on the main thread).
  void LeavePresenter();
  // Under the lock, with a canvas: the presenter shows the rectangle, the
  // canvas follows its pixels where they moved (into memory shared with the
  // server), and a refused Show leaves the presenter. False when refused.
  bool ShowFromPresenter(int32_t x, int32_t y, int32_t width, int32_t height);
  // Under the lock, after a Show: the canvas follows the presenter's pixels
  // where they moved (into memory shared with the server).
  void FollowPresenterPixels();
  bool PresentShared(PRect rect, bool force, bool reset);
  // Under the lock: a canvas smaller than the w × h window grows and is
  // drawn whole; returns the part of `rect` the canvas covers.
  PRect CanvasPartToShow(int w, int h, PRect rect);

  // A native side asked of the main thread and not yet waited for.
  struct NativeRequest;
  std::unique_ptr<NativeRequest> fNativeRequest;

  PApplication* fApplication;
  SDL_Window* fWindow = nullptr;
  SDL_Surface* fSurface = nullptr;  // the canvas, over fCanvasPixels or the presenter's
  // Where the X server shares memory with the program, the canvas is the
  // presenter's buffer and is shown without a copy; otherwise it is copied
  // to the window's surface. Made and dropped on the main thread.
  std::unique_ptr<platform::ShmPresenter> fPresenter;
  // Made with the window on another thread, taken by the presenter.
  std::unique_ptr<platform::ShmPremade> fPremade;
  std::atomic<bool> fPresenterLeft{false};  // the canvas no longer in it
  void* fCanvasPixels = nullptr;
  size_t fCanvasBytes = 0;
  // The window's surface last presented to (owned by SDL) and its size.
  SDL_Surface* fScreen = nullptr;
  int fScreenWidth = 0;
  int fScreenHeight = 0;
  PBitmap fCanvas;
  int32_t fCanvasWidth = 0;
  int32_t fCanvasHeight = 0;
  PPoint fRequestedPosition;
  PPoint fRequestedSize;
  // The work area of the window's display (the screen less its panels),
  // read on the main thread and by layout on the window's thread.
  void ReadWorkArea();
  // A window that fits the display is moved into the work area when a
  // w x h frame at (x, y) would leave it. Main thread.
  void KeepInWorkArea(int x, int y, int w, int h);
  std::mutex fWorkAreaMutex;
  PRect fWorkArea;  // invalid until read
  float fDragStartWidth = -1, fDragStartHeight = -1;
  int32_t fDragMinWidth = 0, fDragMaxWidth = 0, fDragMinHeight = 0, fDragMaxHeight = 0;
  PPoint fDragStartPoint;
  bool fResizeDragActive = false;
  bool fResizeEndArmed = false;
  bool fResizing = false;
  std::function<void(int32_t, int32_t)> fResizeHook;
  std::vector<std::string> fDropList;
  std::atomic<bool> fActiveMark{false};
  std::atomic<int32_t> fIconsSet{0};
  std::atomic<bool> fHeldUntilShown{false};
  bool fPresentedOnce = false;  // main thread only
  // The first frame was shown or will never be (under fFirstFrameMutex),
  // and what waits for it.
  void FirstFramePassed();
  std::mutex fFirstFrameMutex;
  bool fFirstFramePassed = false;
  std::function<void()> fFirstFrameHook;
  int64_t fNativeMadeAt = 0;                              // main thread only; monotonic µs
  std::chrono::steady_clock::time_point fNativeMadeReal;  // main thread only
  std::deque<PendingKey> fPendingKeys;                    // main thread only
  std::mutex fTaskMutex;
  // Work for the main thread, and the semaphore of a caller that waits for
  // it (null: none waits).
  struct MainThreadTask {
    std::function<void()> work;
    PSemaphore* done = nullptr;
  };
  std::vector<MainThreadTask> fTaskQueue;
  float fLimits[4] = {-1, -1, -1, -1};      // min w, max w, min h, max h
  std::atomic<bool> fLimitsPending{false};  // set while held, handed over by Show
  void PushSizeLimits();
  friend class UISDLWindowAccess;
};

// The live windows (those with a native window), guarded by the window-list
// lock. Lookups answer null when none matches.
std::shared_mutex& WindowListLock();       // shared by readers
std::vector<UISDLWindow*>& LiveWindows();  // with WindowListLock held
bool IsLiveWindow(const UIWindowBase* window);
UISDLWindow* FindWindowBySDLId(uint32_t id);
UISDLWindow* CreatePlatformWindow(const PRect& frame, const char* name, const char* title,
                                  int32_t kind, int32_t flags, PApplication* application,
                                  bool drawn_once_shown = false, bool native_later = false);
// "%d render drivers found:" and one line per driver.
PString RenderDriverReport();
// The SDL video driver in use, or "" before SDL video started.
const char* CurrentVideoDriverName();
// True for the video drivers that show nothing ("offscreen", "dummy").
bool IsInvisibleVideoDriver(const char* name);
