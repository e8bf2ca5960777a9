#include "ui/window/UISDLWindow.h"

#include <SDL.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "framework/app/PApplication.h"
#include "framework/app/PClock.h"
#include "framework/app/PStartupSteps.h"
#include "framework/app/PThread.h"
#include "platform/Memory.h"
#include "platform/MessageBox.h"
#include "platform/display/Display.h"
#include "platform/display/ShmPresenter.h"
#include "ui/controls/UIPanels.h"
#include "ui/view/UIView.h"
#include "ui/window/UIAfterShown.h"
#include "ui/window/UIMainLoop.h"
#include "ui/window/UIWindowServices.h"
#include "ui/window/detail/UIWindowPlace.h"

// A window's native side asked of the main thread: named, as the window's
// request record holds it.
namespace sdl_window {
struct CreationRequest {
  UISDLWindow* window;
  PSemaphore* done;
  int32_t result;
};
}  // namespace sdl_window
using sdl_window::CreationRequest;

namespace {

// Readers (the main loop presenting, anyone asking whether a window lives)
// share it and never wait for each other: a looper holding its window's
// lock may ask while the main loop, holding the list, waits for that lock.
// The library's readers-writer lock lets readers in while a writer waits.
// The lists below are never destroyed: a window's thread may still be
// leaving them while the program's static objects go at exit.
std::shared_mutex& g_list_mutex = *new std::shared_mutex;
std::vector<UISDLWindow*>& g_live = *new std::vector<UISDLWindow*>;
std::atomic<uint32_t> g_user_event_type{0};

// Work waiting for a live window's next frame to be shown (RunAfterShown),
// by window; a window is listed from when it lives. A lock of its own: the
// drawing that asks runs while the main loop holds the list.
std::mutex& g_after_shown_mutex = *new std::mutex;
std::unordered_map<const UIWindowBase*, std::vector<std::function<void()>>>& g_after_shown =
    *new std::unordered_map<const UIWindowBase*, std::vector<std::function<void()>>>;

void AddLive(UISDLWindow* window) {
  {
    std::unique_lock<std::shared_mutex> guard(g_list_mutex);
    g_live.push_back(window);
  }
  std::lock_guard<std::mutex> guard(g_after_shown_mutex);
  g_after_shown.emplace(window, std::vector<std::function<void()>>());
}

void RemoveLive(UISDLWindow* window) {
  {
    std::unique_lock<std::shared_mutex> guard(g_list_mutex);
    g_live.erase(std::remove(g_live.begin(), g_live.end(), window), g_live.end());
  }
  std::vector<std::function<void()>> dropped;
  std::lock_guard<std::mutex> guard(g_after_shown_mutex);
  auto found = g_after_shown.find(window);
  if (found == g_after_shown.end()) return;
  dropped.swap(found->second);
  g_after_shown.erase(found);
}

// Posts the work that waited for the window's frame, now shown.
void PostAfterShown(UISDLWindow* window) {
  std::vector<std::function<void()>> due;
  {
    std::lock_guard<std::mutex> guard(g_after_shown_mutex);
    auto found = g_after_shown.find(window);
    if (found == g_after_shown.end()) return;
    due.swap(found->second);
  }
  for (std::function<void()>& function : due) window->RunLambda(std::move(function));
}

// Copies `rect` of the canvas's surface to the window's surface: rows
// straight across where both hold the same 32-bit pixels (the usual case),
// SDL's converting copy otherwise. The screen shows no alpha.
void CopyToScreen(SDL_Surface* canvas, SDL_Surface* screen, SDL_Rect rect) {
  const SDL_PixelFormat* from = canvas->format;
  const SDL_PixelFormat* to = screen->format;
  if (to->BytesPerPixel == 4 && from->Rmask == to->Rmask && from->Gmask == to->Gmask &&
      from->Bmask == to->Bmask) {
    if (SDL_MUSTLOCK(screen) && SDL_LockSurface(screen) != 0) return;
    const size_t bytes = size_t(rect.w) * 4;
    for (int y = rect.y; y < rect.y + rect.h; y++) {
      const auto* source = static_cast<const uint8_t*>(canvas->pixels) +
                           size_t(y) * size_t(canvas->pitch) + size_t(rect.x) * 4;
      auto* target = static_cast<uint8_t*>(screen->pixels) + size_t(y) * size_t(screen->pitch) +
                     size_t(rect.x) * 4;
      std::memcpy(target, source, bytes);
    }
    if (SDL_MUSTLOCK(screen)) SDL_UnlockSurface(screen);
    return;
  }
  SDL_SetSurfaceBlendMode(canvas, SDL_BLENDMODE_NONE);
  SDL_Rect target = rect;
  SDL_BlitSurface(canvas, &rect, screen, &target);
}

// Queues one of the windows' own events for the main thread; false when
// the queue refused it.
bool PushWindowEvent(int32_t code, uint32_t window_id, void* data1, void* data2) {
  SDL_Event event;
  SDL_zero(event);
  event.type = UISDLWindow::UserEventType();
  event.user.code = code;
  event.user.windowID = window_id;
  event.user.data1 = data1;
  event.user.data2 = data2;
  return SDL_PushEvent(&event) == 1;
}

}  // namespace

std::shared_mutex& WindowListLock() {
  return g_list_mutex;
}

std::vector<UISDLWindow*>& LiveWindows() {
  return g_live;
}

bool IsLiveWindow(const UIWindowBase* window) {
  std::shared_lock<std::shared_mutex> guard(g_list_mutex);
  return std::find(g_live.begin(), g_live.end(), window) != g_live.end();
}

UISDLWindow* FindWindowBySDLId(uint32_t id) {
  std::shared_lock<std::shared_mutex> guard(g_list_mutex);
  for (UISDLWindow* window : g_live)
    if (window->WindowId() == id) return window;
  return nullptr;
}

UISDLWindow* CreatePlatformWindow(const PRect& frame, const char* name, const char* title,
                                  int32_t kind, int32_t flags, PApplication* application,
                                  bool drawn_once_shown, bool native_later) {
  return new UISDLWindow(frame, name, title, kind, flags, application, drawn_once_shown,
                         native_later);
}

const char* CurrentVideoDriverName() {
  const char* name = SDL_GetCurrentVideoDriver();
  return name ? name : "";
}

bool IsInvisibleVideoDriver(const char* name) {
  return name && (std::strcmp(name, "offscreen") == 0 || std::strcmp(name, "dummy") == 0);
}

PString RenderDriverReport() {
  int count = SDL_GetNumRenderDrivers();
  PString report = FormatString("%d render drivers found:\n", count);
  for (int i = 0; i < count; i++) {
    SDL_RendererInfo info;
    if (SDL_GetRenderDriverInfo(i, &info) != 0) continue;
    PString line = FormatString("[%d] '%s':   %s%s%s%s    formats={", i, info.name,
                                (info.flags & SDL_RENDERER_SOFTWARE) ? "SW " : "",
                                (info.flags & SDL_RENDERER_ACCELERATED) ? "ACC " : "",
                                (info.flags & SDL_RENDERER_PRESENTVSYNC) ? "VSYNC " : "",
                                (info.flags & SDL_RENDERER_TARGETTEXTURE) ? "TXTR " : "");
    for (Uint32 f = 0; f < info.num_texture_formats; f++)
      line = FormatString("%s%s0x%X", line.Text(), f ? ", " : "", info.texture_formats[f]);
    report = FormatString("%s%s}\n", report.Text(), line.Text());
  }
  return report;
}

void UISDLWindow::HandleCreationRequest(void* data) {
  auto* request = static_cast<CreationRequest*>(data);
  if (!request) return;
  request->result = request->window->CreateNative();
  if (request->done) request->done->Release();
}

uint32_t UISDLWindow::UserEventType() {
  uint32_t type = g_user_event_type.load();
  if (type == 0) {
    type = SDL_RegisterEvents(1);
    g_user_event_type.store(type);
  }
  return type;
}

struct UISDLWindow::NativeRequest {
  PSemaphore done;
  CreationRequest request{nullptr, nullptr, 1};
  bool asked = false;
};

UISDLWindow::UISDLWindow(const PRect& frame, const char* name, const char* title, int32_t kind,
                         int32_t flags, PApplication* application, bool drawn_once_shown,
                         bool native_later)
    : UIWindowBase(frame, name, title, kind, flags), fApplication(application) {
  fHeldUntilShown.store(drawn_once_shown);
  if (UIMainThreadId() == 0)
    SetUIMainThreadId(application && application->MainThreadId() ? application->MainThreadId()
                                                                 : CurrentThreadId());
  // The native window is made on the main thread.
  if (OnMainThread()) {
    UserEventType();
    CompleteCreation(CreateNative());
    return;
  }
  // Nothing is drawn or invalidated until the native side is there: the
  // main thread is still making it. Its memory is made meanwhile.
  SetUpdatesEnabled(false, false);
  if (platform::VideoDriverMayBeX11())
    fPremade = platform::ShmPresenter::Premake(frame.IntegerWidth(), frame.IntegerHeight());
  fNativeRequest = std::make_unique<NativeRequest>();
  NativeRequest* pending = fNativeRequest.get();
  pending->request = CreationRequest{this, &pending->done, 1};
  // The first window may be asked for while the main thread still starts
  // the display: it makes the window as soon as the display runs, before
  // its event loop starts.
  pending->asked = platform::RunAtVideoStart([pending](bool started) {
    if (started) {
      UserEventType();
      HandleCreationRequest(&pending->request);
    } else {
      pending->done.Release();
    }
  });
  if (!pending->asked) {
    UserEventType();
    pending->asked = PushWindowEvent(kCreateNative, 0, &pending->request, nullptr);
  }
  if (!native_later) FinishCreation();
}

bool UISDLWindow::FinishCreation() {
  if (fNativeRequest) {
    if (fNativeRequest->asked) fNativeRequest->done.Acquire();
    const int32_t created = fNativeRequest->request.result;
    fNativeRequest.reset();
    CompleteCreation(created);
    SetUpdatesEnabled(true, true);
  }
  return IsAlive();
}

void UISDLWindow::CompleteCreation(int32_t created) {
  // A listed window has its canvas already (CreateNative); one that is not
  // listed is drawn by nobody else, so this thread may make it.
  if (created != 0) SetCanvasSize(fFrame.Width(), fFrame.Height());
  SetUpdatesEnabled(false, true);
  SetRootView(new UIBackgroundPanel(0xff000000), false, true, false);
  SetUpdatesEnabled(true, true);
}

UISDLWindow::~UISDLWindow() {
  // A native side still being made points at this window.
  if (fNativeRequest && fNativeRequest->asked) fNativeRequest->done.Acquire();
  FirstFramePassed();
  StopTasks();
  if (fWindow) {
    if (OnMainThread()) DestroyNativeNow(nullptr);
  }
  RemoveLive(this);
}

bool UISDLWindow::OnMainThread() const {
  return CurrentThreadId() == UIMainThreadId();
}

void UISDLWindow::OutputSize(int* width, int* height) const {
  *width = *height = 0;
  if (fWindow) SDL_GetWindowSizeInPixels(fWindow, width, height);
}

uint32_t UISDLWindow::WindowId() const {
  return fWindow ? SDL_GetWindowID(fWindow) : 0;
}

namespace {

std::mutex gPlaceMutex;
struct AskedPlace {
  SDL_Point point;
  // Moved back to `point`; moves reported before that was done may follow.
  bool moving_back = false;
  // A move away from `point` reported before the decorations were known
  // (the window manager may set them after it moved the window), to `seen`:
  // looked at again each pass of the main loop until they are.
  bool pending = false;
  SDL_Point seen{0, 0};
  int64_t pending_since = 0;  // monotonic µs
};

// How long a pending move waits for the decorations; a window manager that
// sets none leaves the window where it put it, as before.
constexpr int64_t kDecorationsWait = 2000000;  // µs
std::unordered_map<SDL_Window*, AskedPlace>& AskedPlaces() {
  static std::unordered_map<SDL_Window*, AskedPlace> places;
  return places;
}

// The window's decorations as far as they are known; false before.
bool DecorationsOf(SDL_Window* window, int* left, int* top) {
  *left = *top = 0;
  if (SDL_GetWindowBordersSize(window, top, left, nullptr, nullptr) != 0) *top = *left = 0;
  return *top != 0 || *left != 0;
}

}  // namespace

void RememberAskedPlace(SDL_Window* window, int x, int y) {
  std::lock_guard<std::mutex> guard(gPlaceMutex);
  AskedPlaces()[window] = AskedPlace{SDL_Point{x, y}, false};
}

void ForgetAskedPlace(SDL_Window* window) {
  std::lock_guard<std::mutex> guard(gPlaceMutex);
  AskedPlaces().erase(window);
}

void KeepAskedPlace(SDL_Window* window, int x, int y) {
  AskedPlace asked;
  {
    std::lock_guard<std::mutex> guard(gPlaceMutex);
    auto found = AskedPlaces().find(window);
    if (found == AskedPlaces().end()) return;
    asked = found->second;
  }
  int top = 0, left = 0;
  if (!DecorationsOf(window, &left, &top)) {
    // No decorations known yet. At the asked place nothing is to be done;
    // elsewhere the main loop looks again once they are known, since no
    // later move may come (ResolvePendingPlaces).
    if (x == asked.point.x && y == asked.point.y) return;
    std::lock_guard<std::mutex> guard(gPlaceMutex);
    auto found = AskedPlaces().find(window);
    if (found == AskedPlaces().end()) return;
    if (!found->second.pending) found->second.pending_since = CurrentClock().Monotonic();
    found->second.pending = true;
    found->second.seen = SDL_Point{x, y};
    return;
  }
  const bool shifted = x == asked.point.x + left && y == asked.point.y + top;
  if (shifted && asked.moving_back) return;
  // At the asked place, or at one the window manager chose for reasons of
  // its own (which stays): nothing left to do.
  if (!shifted) {
    ForgetAskedPlace(window);
    return;
  }
  // Only the shift the decorations made is undone.
  {
    std::lock_guard<std::mutex> guard(gPlaceMutex);
    auto found = AskedPlaces().find(window);
    if (found == AskedPlaces().end()) return;
    found->second.moving_back = true;
    found->second.pending = false;
  }
  SDL_SetWindowPosition(window, asked.point.x, asked.point.y);
}

bool ResolvePendingPlaces(int64_t now) {
  std::vector<std::pair<SDL_Window*, SDL_Point>> pending;
  std::vector<SDL_Window*> given_up;
  {
    std::lock_guard<std::mutex> guard(gPlaceMutex);
    for (auto& [window, place] : AskedPlaces()) {
      if (!place.pending) continue;
      if (now - place.pending_since > kDecorationsWait) {
        given_up.push_back(window);
        continue;
      }
      pending.emplace_back(window, place.seen);
    }
  }
  // No decorations told: the window stays where the window manager put it.
  for (SDL_Window* window : given_up) ForgetAskedPlace(window);
  bool waiting = false;
  for (const auto& [window, seen] : pending) {
    int top = 0, left = 0;
    if (DecorationsOf(window, &left, &top))
      KeepAskedPlace(window, seen.x, seen.y);
    else
      waiting = true;
  }
  return waiting;
}

bool ShiftedFromAskedPlace(SDL_Window* window, int x, int y, int* asked_x, int* asked_y) {
  SDL_Point asked;
  {
    std::lock_guard<std::mutex> guard(gPlaceMutex);
    auto found = AskedPlaces().find(window);
    if (found == AskedPlaces().end()) return false;
    asked = found->second.point;
  }
  if (x == asked.x && y == asked.y) return false;
  int top = 0, left = 0;
  // Moved by the window manager before it told the decorations: the move
  // is not judged yet (KeepAskedPlace), and a frame read meanwhile (a quit
  // saves it) would keep their shift.
  const bool judged = DecorationsOf(window, &left, &top);
  if (judged && (x != asked.x + left || y != asked.y + top)) return false;
  *asked_x = asked.x;
  *asked_y = asked.y;
  return true;
}

void UISDLWindow::PushUserEvent(int32_t code, void* data1, void* data2) {
  PushWindowEvent(code, WindowId(), data1, data2);
}

int32_t UISDLWindow::CreateNative() {
  // No window is made on a display that went away (the program is ending).
  if (platform::DisplayConnectionLost()) {
    MarkDead();
    return 1;
  }
  SetPixelScale(1);
  Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI;
  int32_t kind = Kind();
  int32_t wflags = Flags();
  if (wflags & kWindowFloatingTip) {
    flags |= SDL_WINDOW_TOOLTIP | SDL_WINDOW_ALWAYS_ON_TOP;
  } else {
    if ((kind == 1 || kind == 2 || kind == 5) && (wflags & kWindowResizable))
      flags |= SDL_WINDOW_RESIZABLE;
    if (kind == 3) flags |= SDL_WINDOW_POPUP_MENU | SDL_WINDOW_BORDERLESS;
    if (kind == 4) flags |= SDL_WINDOW_BORDERLESS;
    if (kind == 5) flags |= SDL_WINDOW_SKIP_TASKBAR;
    if (wflags & kWindowOnTop) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
  }
  flags |= (wflags & kWindowStartsHidden) ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  // Info windows appear beside the window the user works in without taking
  // the keyboard from it.
  SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, (wflags & kWindowNoActivation) ? "1" : "0");
  // The canvas is drawn in software: it goes to the screen through the
  // window's own surface (shared memory on X11), never through a GL stack
  // that would cost its threads, its memory and a texture upload per frame.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  PRect frame = fFrame;
  int x = frame.left >= 0 ? int(frame.left) : int(SDL_WINDOWPOS_UNDEFINED);
  int y = frame.top >= 0 ? int(frame.top) : int(SDL_WINDOWPOS_UNDEFINED);
  const char* title = fTitle.Text();
  fWindow = SDL_CreateWindow(title, x, y, frame.IntegerWidth(), frame.IntegerHeight(), flags);
  if (!fWindow)
    fWindow = SDL_CreateWindow(title, x, y, frame.IntegerWidth(), frame.IntegerHeight(), flags);
  if (!fWindow) {
    PString text =
        FormatString("Initialization error: could not create window (%s)", SDL_GetError());
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Initialization error", text.Text(), nullptr);
    // A window without its native side is dead and not listed, so it is
    // never drawn.
    MarkDead();
    return 1;
  }
  platform::WatchForWindowLoss(fWindow);
  if (x != int(SDL_WINDOWPOS_UNDEFINED) && y != int(SDL_WINDOWPOS_UNDEFINED))
    RememberAskedPlace(fWindow, x, y);
  SDL_SetWindowMinimumSize(fWindow, 128, 128);
  SDL_SetWindowMaximumSize(fWindow, 8192, 8192);
  // A round trip to the display: only for the windows that keep within it.
  if (wflags & kWindowFitsDisplay) ReadWorkArea();
  int ow = 0, oh = 0, ww = 0, wh = 0;
  SDL_GetWindowSizeInPixels(fWindow, &ow, &oh);
  SDL_GetWindowSize(fWindow, &ww, &wh);
  // With memory shared with the X server the canvas is what the server
  // reads: no window surface, no copy per frame, and a resize within the
  // buffer's size needs no new memory.
  fPresenter = platform::ShmPresenter::Create(fWindow, ow, oh, std::move(fPremade));
  fPresenterLeft.store(false);
  if (fPresenter) {
    const uint32_t id = WindowId();
    fPresenter->SetSharedMemoryReadyHook(
        [id] { PushWindowEvent(kSharedMemoryReady, id, nullptr, nullptr); });
  }
  SDL_Surface* screen = fPresenter ? nullptr : SDL_GetWindowSurface(fWindow);
  // The surface's pages (shared with the display server) are new: the first
  // present would fault them in one by one while it copies the canvas, on
  // this thread. A helper has them ready by then.
  if (screen && screen->pixels)
    platform::PrefaultInBackground(screen->pixels, size_t(screen->h) * size_t(screen->pitch));
  if (!screen && !fPresenter) {
    PString text = FormatString("Initialization error: could not create renderer (%s)\n%s",
                                SDL_GetError(), RenderDriverReport().Text());
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Initialization error", text.Text(), nullptr);
    ForgetAskedPlace(fWindow);
    platform::StopWatchingForWindowLoss(fWindow);
    SDL_DestroyWindow(fWindow);
    fWindow = nullptr;
    MarkDead();
    return 1;
  }
  SetPixelScale(ww > 0 && ow / ww > 0 ? float(ow / ww) : 1.0f);
  // The canvas is made here, on the main thread, before the window is
  // listed: once listed, the main loop draws into it, so a canvas made
  // afterwards by a constructor running on another thread would change
  // under that drawing.
  SetCanvasSize(frame.Width(), frame.Height());
  // The window's surface is not filled here: nothing of it reaches the
  // screen before the first present, which copies the whole canvas.
  fNativeMadeAt = CurrentClock().Monotonic();
  fNativeMadeReal = std::chrono::steady_clock::now();
  AddLive(this);
  StartHelpTimer();
  MarkStartupStep("window");
  return 0;
}

void UISDLWindow::DestroyNative() {
  if (!fWindow) return;
  if (OnMainThread()) {
    DestroyNativeNow(nullptr);
    return;
  }
  PSemaphore done;
  if (PushWindowEvent(kDestroyNative, WindowId(), this, &done)) done.Acquire();
}

void UISDLWindow::SetFirstFrameHook(std::function<void()> hook) {
  {
    std::lock_guard<std::mutex> lock(fFirstFrameMutex);
    if (!fFirstFramePassed) {
      if (fFirstFrameHook && hook)
        fFirstFrameHook = [first = std::move(fFirstFrameHook), next = std::move(hook)] {
          first();
          next();
        };
      else if (hook)
        fFirstFrameHook = std::move(hook);
      return;
    }
  }
  if (hook) hook();
}

void UISDLWindow::FirstFramePassed() {
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> lock(fFirstFrameMutex);
    if (fFirstFramePassed) return;
    fFirstFramePassed = true;
    hook.swap(fFirstFrameHook);
  }
  if (hook) hook();
}

void UISDLWindow::DestroyNativeNow(PSemaphore* done) {
  FirstFramePassed();
  RemoveLive(this);
  fCanvas.SetGeometry(PRect(0, 0, 0, 0), PRect(0, 0, 0, 0), 4, nullptr);
  FreeCanvas();
  fPresenter.reset();
  // Without its display a window is not destroyed there: the library would
  // wait for the server's answer for good. The process is ending.
  if (fWindow) {
    ForgetAskedPlace(fWindow);
    platform::StopWatchingForWindowLoss(fWindow);
    if (!platform::DisplayConnectionLost()) SDL_DestroyWindow(fWindow);
  }
  fWindow = nullptr;
  if (done) done->Release();
}

// --- Slots ---

PPoint UISDLWindow::ConvertToScreen(PPoint point) {
  int x = 0, y = 0;
  if (fWindow) SDL_GetWindowPosition(fWindow, &x, &y);
  return PPoint(point.x + float(x), point.y + float(y));
}

PPoint UISDLWindow::ConvertFromScreen(PPoint point) {
  int x = 0, y = 0;
  if (fWindow) SDL_GetWindowPosition(fWindow, &x, &y);
  return PPoint(point.x - float(x), point.y - float(y));
}

PRect UISDLWindow::Bounds() {
  int w = 0, h = 0;
  if (fWindow) SDL_GetWindowSize(fWindow, &w, &h);
  float s = float(int32_t(PixelScale()));
  return PRect(0, 0, s * float(w), s * float(h));
}

PRect UISDLWindow::Frame() {
  int x = 0, y = 0, w = 0, h = 0;
  if (!fWindow) return fFrame;
  SDL_GetWindowPosition(fWindow, &x, &y);
  SDL_GetWindowSize(fWindow, &w, &h);
  // Until the window is moved back, its frame is the one it was asked for
  // (what a quit in between saves).
  ShiftedFromAskedPlace(fWindow, x, y, &x, &y);
  return PRect(float(x), float(y), float(x + w), float(y + h));
}

void UISDLWindow::MoveTo(PPoint point) {
  // A move where the window is costs the display server a round trip or
  // more (the first frame of a new window would wait behind it).
  if (fWindow) {
    int x = 0, y = 0;
    SDL_GetWindowPosition(fWindow, &x, &y);
    if (float(x) == point.x && float(y) == point.y) return;
  }
  fRequestedPosition = point;
  PushUserEvent(kMoveWindow, this, nullptr);
}

void UISDLWindow::ResizeTo(float width, float height, bool flag) {
  // A size the window already has brings no size event. The mark of a
  // resize of the window's own (ResizeToContent) must not wait for one: the
  // next resize from outside would be taken for it, and the root would keep
  // its old size while the window grew around it, never drawn there.
  if (!RequestSize(width, height)) ClearSizeChanged();
}

bool UISDLWindow::RequestSize(float width, float height) {
  int w = 0, h = 0;
  if (fWindow) SDL_GetWindowSize(fWindow, &w, &h);
  if (float(w) == width && float(h) == height) return false;
  fRequestedSize = PPoint(width, height);
  PushUserEvent(kResizeWindow, this, nullptr);
  return true;
}

void UISDLWindow::SetSizeLimits(float min_width, float max_width, float min_height,
                                float max_height) {
  if (fLimits[0] == min_width && fLimits[1] == max_width && fLimits[2] == min_height &&
      fLimits[3] == max_height)
    return;
  fLimits[0] = min_width;
  fLimits[1] = max_width;
  fLimits[2] = min_height;
  fLimits[3] = max_height;
  UIWindowBase::SetSizeLimits(min_width, max_width, min_height, max_height);
  // A window held until shown hands its limits over when shown: the loop
  // presents its first frame before it tells the display server (a round
  // trip or more).
  if (fHeldUntilShown.load()) {
    fLimitsPending.store(true);
    return;
  }
  PushSizeLimits();
}

void UISDLWindow::PushSizeLimits() {
  fLimitsPending.store(false);
  auto pack = [](float a, float b) {
    return reinterpret_cast<void*>(uintptr_t((uint32_t(std::clamp(a, 0.0f, 65535.0f)) << 16) |
                                             uint32_t(std::clamp(b, 0.0f, 65535.0f))));
  };
  PushUserEvent(kSizeLimits, pack(fLimits[0], fLimits[2]), pack(fLimits[1], fLimits[3]));
}

const char* UISDLWindow::Title() {
  return fWindow ? SDL_GetWindowTitle(fWindow) : fTitle.Text();
}

void UISDLWindow::SetTitle(const char* title) {
  UIWindowBase::SetTitle(title);
  if (fWindow) SDL_SetWindowTitle(fWindow, title ? title : "");
}

bool UISDLWindow::SetIcon(const PBitmap& icon) {
  if (icon.bytes_per_pixel != 4 || icon.width <= 0 || icon.height <= 0 || !icon.pixels)
    return false;
  const int32_t width = icon.width, height = icon.height;
  auto pixels = std::make_shared<std::vector<uint8_t>>(
      icon.pixels, icon.pixels + size_t(width) * size_t(height) * 4);
  RunOnMainThread(
      [this, pixels, width, height] {
        if (!fWindow) return;
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
            pixels->data(), width, height, 32, width * 4, SDL_PIXELFORMAT_ARGB8888);
        if (!surface) return;
        // SDL keeps a copy of its own.
        SDL_SetWindowIcon(fWindow, surface);
        SDL_FreeSurface(surface);
        fIconsSet.fetch_add(1);
      },
      false);
  return true;
}

void UISDLWindow::Activate() {
  if (fWindow) SDL_RaiseWindow(fWindow);
}

void UISDLWindow::SetAlwaysOnTop(bool on) {
  // A browser's looper asks when its window's activation changes.
  RunOnMainThread(
      [this, on] {
        if (fWindow) SDL_SetWindowAlwaysOnTop(fWindow, on ? SDL_TRUE : SDL_FALSE);
      },
      false);
}

namespace {
std::mutex gShowMutex;
std::condition_variable gShown;
uint64_t gShowCount = 0;  // under gShowMutex
}  // namespace

void UISDLWindow::Show() {
  // The limits are read while the window is still held: once it is not, the
  // main loop may lay it out for its first frame and set them meanwhile.
  if (fLimitsPending.exchange(false)) PushSizeLimits();
  fHeldUntilShown.store(false);
  {
    std::lock_guard<std::mutex> lock(gShowMutex);
    gShowCount++;
  }
  gShown.notify_all();
  PushUserEvent(kShowWindow, nullptr, nullptr);
}

bool UISDLWindow::HeldForFirstFrame() const {
  return fWindow && !fPresentedOnce && fHeldUntilShown.load();
}

int64_t UISDLWindow::FirstFrameHoldLeft() const {
  if (!HeldForFirstFrame()) return 0;
  const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - fNativeMadeReal);
  return std::max<int64_t>(0, kFirstFrameHold - elapsed.count());
}

uint64_t UISDLWindow::ShowCount() {
  std::lock_guard<std::mutex> lock(gShowMutex);
  return gShowCount;
}

void UISDLWindow::WaitForShow(uint64_t seen, int64_t microseconds) {
  std::unique_lock<std::mutex> lock(gShowMutex);
  gShown.wait_for(lock, std::chrono::microseconds(microseconds),
                  [seen] { return gShowCount != seen; });
}

void UISDLWindow::Raise() {
  EndNativeTextEdit(false);
  PushUserEvent(kRaiseWindow, nullptr, nullptr);
}

void UISDLWindow::Hide() {
  EndNativeTextEdit(false);
  PushUserEvent(kHideWindow, nullptr, nullptr);
}

bool UISDLWindow::IsHidden() {
  return !fWindow || !(SDL_GetWindowFlags(fWindow) & SDL_WINDOW_SHOWN);
}

bool UISDLWindow::IsMinimized() {
  return fWindow && (SDL_GetWindowFlags(fWindow) & SDL_WINDOW_MINIMIZED);
}

void UISDLWindow::Restore() {
  if (fWindow) SDL_RestoreWindow(fWindow);
}

bool UISDLWindow::HasInputFocus() {
  return fWindow && (SDL_GetWindowFlags(fWindow) & SDL_WINDOW_INPUT_FOCUS);
}

bool UISDLWindow::IsActive() {
  return HasInputFocus() || fActiveMark.load();
}

void UISDLWindow::SetActive(bool active) {
  SetActiveFrom(active, !OnMainThread());
}

void UISDLWindow::SetActiveFrom(bool active, bool from_other_thread) {
  if (active == fActiveMark.load()) return;
  if (from_other_thread) {
    PushUserEvent(kSetActive, reinterpret_cast<void*>(uintptr_t(active ? 1 : 0)), nullptr);
    return;
  }
  fActiveMark.store(active);
  CallActivationHook(active ? 1 : 0);
}

void UISDLWindow::SetCanvasSize(float width, float height) {
  float s = float(int32_t(PixelScale()));
  int32_t w = int32_t(width * s);
  int32_t h = int32_t(height * s);
  if (w <= fCanvasWidth && h <= fCanvasHeight) return;
  if (w < 1) w = 1;
  if (h < 1) h = 1;
  const bool first = fSurface == nullptr;
  if (fPresenter && !fPresenterLeft.load()) {
    if (uint32_t* pixels = fPresenter->Reserve(w, h)) {
      FreeCanvas();
      if (UseCanvas(pixels, fPresenter->Width(), fPresenter->Height())) {
        // As below: the first canvas is backed before the first frame.
        if (first) platform::PrefaultInBackground(pixels, fPresenter->Bytes());
        return;
      }
    }
    // No memory to share: the canvas gets pages of its own from here on.
    fPresenterLeft.store(true);
  }
  FreeCanvas();
  // The pixels come zeroed from the kernel. A window's first canvas is backed
  // with pages by a helper before the first frame writes it, so the thread
  // making the window neither clears megabytes nor takes a fault per page; a
  // canvas that grows with the window fills as it is drawn.
  const size_t bytes = size_t(w) * size_t(h) * 4;
  fCanvasPixels = platform::AllocatePlainPages(bytes);
  if (fCanvasPixels) {
    fCanvasBytes = bytes;
    if (UseCanvas(fCanvasPixels, w, h) && first)
      platform::PrefaultInBackground(fCanvasPixels, bytes);
  }
  if (!fSurface) {
    ClearCanvas();
    platform::ShowMessageBox("Fatal error",
                             "Window surface allocation failed.\nThis may be a problem with the "
                             "render driver.",
                             platform::MessageBoxIcon::kWarning);
  }
}

bool UISDLWindow::UseCanvas(void* pixels, int32_t w, int32_t h) {
  // Rows of a 32-bit SDL surface made over memory are exactly w × 4 bytes.
  fSurface = SDL_CreateRGBSurfaceWithFormatFrom(pixels, w, h, 32, w * 4, SDL_PIXELFORMAT_ARGB8888);
  if (!fSurface) return false;
  fCanvasWidth = w;
  fCanvasHeight = h;
  fCanvas.SetGeometry(PRect(0, 0, float(w), float(h)), PRect(0, 0, float(w), float(h)), 4, pixels);
  return true;
}

void UISDLWindow::ClearCanvas() {
  FreeCanvas();
  fCanvas.SetGeometry(PRect(0, 0, 0, 0), PRect(0, 0, 0, 0), 4, nullptr);
  fCanvasWidth = fCanvasHeight = 0;
}

void UISDLWindow::FreeCanvas() {
  if (fSurface) SDL_FreeSurface(fSurface);
  fSurface = nullptr;
  platform::FreePlainPages(fCanvasPixels, fCanvasBytes);
  fCanvasPixels = nullptr;
  fCanvasBytes = 0;
}

void UISDLWindow::GetMouse(PPoint* point, uint32_t* buttons) {
  int gx = 0, gy = 0, wx = 0, wy = 0;
  Uint32 state = SDL_GetGlobalMouseState(&gx, &gy);
  if (fWindow) SDL_GetWindowPosition(fWindow, &wx, &wy);
  if (point) *point = PPoint(float(gx - wx) * PixelScale(), float(gy - wy) * PixelScale());
  if (buttons) {
    uint32_t b = 0;
    if (state & SDL_BUTTON_LMASK) b |= 1;
    if (state & SDL_BUTTON_RMASK) b |= 2;
    if (state & SDL_BUTTON_MMASK) b |= 4;
    *buttons = b;
  }
}

void UISDLWindow::BeginResizeDrag() {
  fDragStartWidth = fDragStartHeight = -1;
  if (fResizeDragActive) return;
  fResizeDragActive = true;
  fResizeEndArmed = true;
}

void UISDLWindow::TrackResizeDrag(PPoint point) {
  if (!fWindow) return;
  if (fDragStartWidth < 0) {
    fResizing = true;
    fDragStartPoint = point;
    int w = 0, h = 0;
    SDL_GetWindowSize(fWindow, &w, &h);
    fDragStartWidth = float(w);
    fDragStartHeight = float(h);
    SDL_GetWindowMinimumSize(fWindow, &fDragMinWidth, &fDragMinHeight);
    SDL_GetWindowMaximumSize(fWindow, &fDragMaxWidth, &fDragMaxHeight);
    if (fDragMaxWidth == 0) fDragMaxWidth = 4096;
    if (fDragMaxHeight == 0) fDragMaxHeight = 4096;
    SetCursorKind(3, this);
  }
  auto bound = [](float v, int32_t a, int32_t b) {
    float low = float(std::min(a, b)), high = float(std::max(a, b));
    return std::min(std::max(v, low), high);
  };
  float w = bound(fDragStartWidth + point.x - fDragStartPoint.x, fDragMinWidth, fDragMaxWidth);
  float h = bound(fDragStartHeight + point.y - fDragStartPoint.y, fDragMinHeight, fDragMaxHeight);
  if (fResizeHook) fResizeHook(int32_t(w), int32_t(h));
  SDL_SetWindowSize(fWindow, int(w), int(h));
}

void UISDLWindow::EndResizeDrag() {
  if (!fResizeDragActive) return;
  SetCursorKind(0, this);
  fResizing = false;
  fDragStartWidth = -1;
  fResizeDragActive = false;
}

void UISDLWindow::RunOnMainThread(std::function<void()> function, bool wait) {
  if (OnMainThread()) {
    function();
    return;
  }
  PSemaphore done;
  {
    std::lock_guard<std::mutex> guard(fTaskMutex);
    fTaskQueue.push_back(MainThreadTask{std::move(function), wait ? &done : nullptr});
  }
  PushUserEvent(kRunTasks, nullptr, nullptr);
  if (wait) done.Acquire();
}

void UISDLWindow::RunQueuedTasks() {
  // The queue is swapped out under its lock and run without it, so a task
  // may queue a task for its own window.
  std::vector<MainThreadTask> tasks;
  {
    std::lock_guard<std::mutex> guard(fTaskMutex);
    tasks.swap(fTaskQueue);
  }
  // Without its display a task's calls would wait on a server that is gone:
  // the work is dropped, and whoever waits for it goes on.
  const bool lost = platform::DisplayConnectionLost();
  for (MainThreadTask& task : tasks) {
    if (!lost) task.work();
    if (task.done) task.done->Release();
  }
}

void UISDLWindow::SetOpacity(float opacity) {
  RunOnMainThread(
      [this, opacity] {
        if (fWindow) SDL_SetWindowOpacity(fWindow, opacity);
      },
      false);
}

void UISDLWindow::SetModalFor(UIWindowBase* parent) {
  auto* sdl_parent = dynamic_cast<UISDLWindow*>(parent);
  if (sdl_parent && fWindow && sdl_parent->fWindow)
    SDL_SetWindowModalFor(fWindow, sdl_parent->fWindow);
}

static int32_t AskBox(SDL_Window* window, Uint32 kind, const char* title, const char* text,
                      std::initializer_list<const char*> labels, int32_t return_id,
                      int32_t escape_id) {
  std::vector<SDL_MessageBoxButtonData> buttons;
  int32_t id = 0;
  for (const char* label : labels) {
    SDL_MessageBoxButtonData b{};
    b.buttonid = id;
    b.text = label;
    if (id == return_id) b.flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    if (id == escape_id) b.flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    buttons.push_back(b);
    id++;
  }
  SDL_MessageBoxData data{};
  data.flags = kind;
  data.window = window;
  data.title = title;
  data.message = text;
  data.numbuttons = int(buttons.size());
  data.buttons = buttons.data();
  int pressed = -1;
  if (SDL_ShowMessageBox(&data, &pressed) != 0) return -1;
  return pressed;
}

int32_t UISDLWindow::AlertOK(const char* title, const char* text) {
  return AskBox(fWindow, SDL_MESSAGEBOX_INFORMATION, title, text, {"OK", "Cancel"}, 0, 1);
}

int32_t UISDLWindow::AskYes(const char* title, const char* text) {
  return AskBox(fWindow, SDL_MESSAGEBOX_WARNING, title, text, {"Yes", "No"}, 0, 1);
}

int32_t UISDLWindow::AskYesNo(const char* title, const char* text) {
  return AskBox(fWindow, SDL_MESSAGEBOX_INFORMATION, title, text, {"Yes", "No", "Cancel"}, 0, 2);
}

void UISDLWindow::ShowMessageBox(const char* title, const char* text, bool error) {
  SDL_ShowSimpleMessageBox(error ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION, title, text,
                           fWindow);
  SetCursorKind(0, this);
}

void UISDLWindow::InjectMouseDown(PPoint point) {
  SDL_Event event;
  SDL_zero(event);
  event.type = SDL_MOUSEBUTTONDOWN;
  event.button.windowID = WindowId();
  event.button.button = SDL_BUTTON_LEFT;
  event.button.state = SDL_PRESSED;
  event.button.clicks = 1;
  event.button.x = int(point.x);
  event.button.y = int(point.y);
  SDL_PushEvent(&event);
}

void UISDLWindow::RectInvalidated(const PRect& dirty) {
  if (!OnMainThread()) WakeMainLoopOnce();
}

PRect UISDLWindow::DisplayBoundsForLayout() {
  PRect area;
  {
    std::lock_guard<std::mutex> guard(fWorkAreaMutex);
    area = fWorkArea;
  }
  if (!area.IsValid()) area = DisplayBounds(this);
  const float s = PixelScale();
  return PRect(area.left * s, area.top * s, area.right * s, area.bottom * s);
}

void UISDLWindow::ReadWorkArea() {
  if (!fWindow) return;
  const int index = std::max(0, SDL_GetWindowDisplayIndex(fWindow));
  // The usable bounds leave out the desktop's panels; a display that cannot
  // tell them gives its whole bounds.
  SDL_Rect rect;
  if (SDL_GetDisplayUsableBounds(index, &rect) != 0 || rect.w <= 0 || rect.h <= 0)
    if (SDL_GetDisplayBounds(index, &rect) != 0 || rect.w <= 0 || rect.h <= 0) return;
  std::lock_guard<std::mutex> guard(fWorkAreaMutex);
  fWorkArea = PRect(float(rect.x), float(rect.y), float(rect.x + rect.w), float(rect.y + rect.h));
}

void UISDLWindow::KeepInWorkArea(int x, int y, int w, int h) {
  if (!fWindow || !(Flags() & kWindowFitsDisplay)) return;
  ReadWorkArea();
  PRect area;
  {
    std::lock_guard<std::mutex> guard(fWorkAreaMutex);
    area = fWorkArea;
  }
  if (!area.IsValid()) return;
  // Its bottom and right edges in the area, and then its top and left
  // edges, which win for a window larger than the area.
  const int nx = std::max(int(area.left), std::min(x, int(area.right) - w));
  const int ny = std::max(int(area.top), std::min(y, int(area.bottom) - h));
  if (nx == x && ny == y) return;
  ForgetAskedPlace(fWindow);
  SDL_SetWindowPosition(fWindow, nx, ny);
}

void UISDLWindow::HandleUserEvent(const SDL_Event& event) {
  const SDL_UserEvent& user = event.user;
  switch (user.code) {
    case kRunTasks:
      RunQueuedTasks();
      break;
    case kDestroyNative:
      DestroyNativeNow(static_cast<PSemaphore*>(user.data2));
      break;
    case kHideWindow:
      if (fWindow) SDL_HideWindow(fWindow);
      break;
    case kShowWindow:
      if (fWindow) SDL_ShowWindow(fWindow);
      break;
    case kMoveWindow:
      if (fWindow) {
        // Placed anew: the place it was made at no longer says where it lies.
        ForgetAskedPlace(fWindow);
        SDL_SetWindowPosition(fWindow, int(fRequestedPosition.x), int(fRequestedPosition.y));
        int w = 0, h = 0;
        SDL_GetWindowSize(fWindow, &w, &h);
        KeepInWorkArea(int(fRequestedPosition.x), int(fRequestedPosition.y), w, h);
      }
      break;
    case kResizeWindow:
      if (fWindow) {
        // A window growing to its content stays where it lies among the
        // others: the one asked for last stays on top.
        platform::StackingKept kept;
        // The limits are the views', which a layout on the window's own
        // thread may be changing: read under its lock.
        float min_w = 0, max_w = 0, min_h = 0, max_h = 0;
        bool limited = false;
        if (Lock()) {
          if (UIView* root = RootView()) {
            root->GetSizeLimits(&min_w, &max_w, &min_h, &max_h);
            limited = true;
          }
          Unlock();
        }
        if (limited) {
          float s = PixelScale();
          if (Flags() & kWindowFitsDisplay) {
            // Its content scrolls rather than push the window past the area.
            const PRect area = DisplayBoundsForLayout();
            min_w = std::min(min_w, area.Width());
            min_h = std::min(min_h, area.Height());
          }
          SDL_SetWindowMaximumSize(fWindow, int(max_w / s), int(max_h / s));
          SDL_SetWindowMinimumSize(fWindow, int(min_w / s), int(min_h / s));
        }
        SDL_SetWindowSize(fWindow, int(fRequestedSize.x), int(fRequestedSize.y));
        int x = 0, y = 0;
        SDL_GetWindowPosition(fWindow, &x, &y);
        KeepInWorkArea(x, y, int(fRequestedSize.x), int(fRequestedSize.y));
      }
      break;
    case kRaiseWindow:
      if (fWindow) SDL_RaiseWindow(fWindow);
      break;
    case kSetCursor:
      SetCursorKind(int32_t(reinterpret_cast<uintptr_t>(user.data1)), this);
      break;
    case kSizeLimits:
      if (fWindow) {
        platform::StackingKept kept;
        auto packed1 = uint32_t(reinterpret_cast<uintptr_t>(user.data1));
        auto packed2 = uint32_t(reinterpret_cast<uintptr_t>(user.data2));
        SDL_SetWindowMinimumSize(fWindow, int(packed1 >> 16), int(packed1 & 0xffff));
        SDL_SetWindowMaximumSize(fWindow, int(packed2 >> 16), int(packed2 & 0xffff));
      }
      break;
    case kApplyCursor:
      ApplyCursor(this);
      break;
    case kSetActive:
      SetActiveFrom(reinterpret_cast<uintptr_t>(user.data1) != 0, false);
      break;
    case kSharedMemoryReady:
      // A window at rest would otherwise hold both memories until it next
      // shows a frame.
      if (fPresenter && !fPresenterLeft.load() && Lock()) {
        if (fSurface) ShowFromPresenter(0, 0, 0, 0);
        Unlock();
      }
      break;
    default:
      break;
  }
}

// --- Drawing ---

bool UISDLWindow::RenderDirty(PRect* rect) {
  if (!Lock()) return false;
  // The canvas may be remade by a layout on another thread (under the lock).
  if (!fSurface) {
    Unlock();
    return false;
  }
  if (IsLayoutPending() && !IsQuitting()) PerformLayout();
  bool drawn = false;
  PRect dirty = DirtyRect();
  // A quitting window draws nothing more (DrawUpdate leaves its mark set), so
  // it has nothing new to show. Counted as drawn, it would be shown again on
  // every pass, and the loop, never idle, would keep taking this lock from
  // the quitting thread that needs it to end the window.
  if (NeedsRedraw() && dirty.IsValid() && !IsQuitting()) {
    dirty = dirty.Intersection(fCanvas.Frame());
    if (rect) *rect = dirty;
    DrawUpdate(dirty);
    drawn = true;
  }
  Unlock();
  return drawn;
}

bool UISDLWindow::Present(bool force, bool reset) {
  if (!fWindow || fHeldUntilShown.load() || platform::DisplayConnectionLost()) return false;
  // What a drawing of this pass asked to run once shown is posted on the way
  // out, however the pass ends.
  struct AfterShown {
    UISDLWindow* window;
    ~AfterShown() { PostAfterShown(window); }
  } after_shown{this};
  PRect rect(0, 0, -1, -1);
  bool drawn = RenderDirty(&rect);
  if (!drawn && !force && !reset) return false;
  if (fPresenter) {
    if (!fPresenterLeft.load() && PresentShared(rect, force, reset)) return true;
    // The canvas has pages of its own now (LeavePresenter or a failed
    // Reserve): from here on it is copied to the window's surface.
    if (!Lock()) return false;
    fPresenter.reset();
    Unlock();
    rect = PRect(0, 0, -1, -1);
    force = true;
  }
  // The window's surface is remade by SDL when the window's size changed:
  // it is asked for on every present, and a new one gets everything.
  SDL_Surface* screen = SDL_GetWindowSurface(fWindow);
  if (!screen) return false;
  const int w = screen->w, h = screen->h;
  if (reset || force || screen != fScreen || w != fScreenWidth || h != fScreenHeight)
    rect = PRect(0, 0, float(w), float(h));
  fScreen = screen;
  fScreenWidth = w;
  fScreenHeight = h;
  // The canvas is read under the window lock: a layout on another thread
  // may grow it (and free the old pixels) meanwhile. A window that cannot be
  // locked (going away, or bound to another thread) shows nothing new.
  SDL_Rect destination{0, 0, 0, 0};
  if (rect.IsValid() && Lock()) {
    rect = CanvasPartToShow(w, h, rect);
    if (rect.IsValid() && rect.Width() > 0 && rect.Height() > 0 && fSurface) {
      destination = SDL_Rect{int(rect.left), int(rect.top), int(rect.Width()), int(rect.Height())};
      CopyToScreen(fSurface, screen, destination);
    }
    Unlock();
  }
  if (destination.w > 0 && destination.h > 0)
    SDL_UpdateWindowSurfaceRects(fWindow, &destination, 1);
  if (!fPresentedOnce) {
    fPresentedOnce = true;
    FirstFramePassed();
  }
  MarkStartupStep("frame");
  return true;
}

PRect UISDLWindow::CanvasPartToShow(int w, int h, PRect rect) {
  if (fCanvasWidth < w || fCanvasHeight < h) {
    HandleResize(int32_t(float(w) / PixelScale()), int32_t(float(h) / PixelScale()), true);
    InvalidateAll();
    RenderDirty(nullptr);
    rect = PRect(0, 0, float(w), float(h));
  }
  return rect.Intersection(
      PRect(0, 0, float(std::min(w, fCanvasWidth)), float(std::min(h, fCanvasHeight))));
}

bool UISDLWindow::PresentShared(PRect rect, bool force, bool reset) {
  int w = 0, h = 0;
  SDL_GetWindowSizeInPixels(fWindow, &w, &h);
  if (reset || force || w != fScreenWidth || h != fScreenHeight)
    rect = PRect(0, 0, float(w), float(h));
  fScreen = nullptr;
  fScreenWidth = w;
  fScreenHeight = h;
  bool refused = false;
  bool shown = false;
  // Under the window lock: the server reads the canvas while it is shown,
  // and no drawing may change it meanwhile.
  if (rect.IsValid() && Lock()) {
    rect = CanvasPartToShow(w, h, rect);
    if (fPresenterLeft.load()) {
      refused = true;
    } else if (rect.IsValid() && rect.Width() > 0 && rect.Height() > 0 && fSurface) {
      shown = ShowFromPresenter(int32_t(rect.left), int32_t(rect.top), int32_t(rect.Width()),
                                int32_t(rect.Height()));
      refused = !shown;
    }
    Unlock();
  }
  if (refused) return false;
  if (!fPresentedOnce) {
    fPresentedOnce = true;
    FirstFramePassed();
  }
  MarkStartupStep("frame");
  return true;
}

bool UISDLWindow::ShowFromPresenter(int32_t x, int32_t y, int32_t width, int32_t height) {
  const bool shown = fPresenter->Show(x, y, width, height);
  // First: a refused Show may have moved the pixels before it failed.
  FollowPresenterPixels();
  if (!shown) LeavePresenter();
  return shown;
}

void UISDLWindow::FollowPresenterPixels() {
  if (!fSurface || fPresenter->Pixels() == fSurface->pixels) return;
  // The first frames' memory gave way to memory shared with the server,
  // holding the same pixels: the canvas is drawn there now.
  uint32_t* pixels = fPresenter->Pixels();
  SDL_FreeSurface(fSurface);
  fSurface = nullptr;
  if (!UseCanvas(pixels, fPresenter->Width(), fPresenter->Height())) {
    // The next layout makes a canvas of its own.
    fPresenterLeft.store(true);
    ClearCanvas();
  }
}

void UISDLWindow::LeavePresenter() {
  fPresenterLeft.store(true);
  if (!fSurface || fCanvasPixels) return;
  const int32_t w = fCanvasWidth, h = fCanvasHeight;
  const size_t bytes = size_t(w) * size_t(h) * 4;
  void* pixels = platform::AllocatePlainPages(bytes);
  if (pixels) std::memcpy(pixels, fSurface->pixels, bytes);
  FreeCanvas();
  fCanvasPixels = pixels;
  fCanvasBytes = pixels ? bytes : 0;
  // Without pages of its own the next layout makes a canvas.
  if (!pixels || !UseCanvas(pixels, w, h)) ClearCanvas();
}

PBitmap UISDLWindow::PresentedPixels() {
  PBitmap bitmap;
  if (!fWindow) return bitmap;
  if (!PresentsShared()) {
    SDL_Surface* screen = SDL_GetWindowSurface(fWindow);
    if (!screen) return bitmap;
    bitmap.Create(PRect(0, 0, float(screen->w), float(screen->h)), 4);
    SDL_ConvertPixels(screen->w, screen->h, screen->format->format, screen->pixels, screen->pitch,
                      SDL_PIXELFORMAT_ARGB8888, bitmap.pixels, screen->w * 4);
    return bitmap;
  }
  int w = 0, h = 0;
  SDL_GetWindowSizeInPixels(fWindow, &w, &h);
  if (!Lock()) return bitmap;
  w = std::min(w, fCanvasWidth);
  h = std::min(h, fCanvasHeight);
  if (w > 0 && h > 0 && fSurface) {
    bitmap.Create(PRect(0, 0, float(w), float(h)), 4);
    for (int32_t y = 0; y < h; y++)
      std::memcpy(
          static_cast<uint8_t*>(bitmap.pixels) + size_t(y) * size_t(w) * 4,
          static_cast<const uint8_t*>(fSurface->pixels) + size_t(y) * size_t(fSurface->pitch),
          size_t(w) * 4);
  }
  Unlock();
  return bitmap;
}

void UISDLWindow::PresentNow(bool force) {
  Present(force, false);
}

// --- Keys ---

void UISDLWindow::KeyPressed(int32_t key, int32_t character, int32_t modifiers) {
  fPendingKeys.push_back({key, character, modifiers, CurrentClock().Monotonic()});
}

static void PostKey(UISDLWindow* window, const UISDLWindow::PendingKey& key, const char* text) {
  PMessage message(kKeyDownMessage);
  message.AddInt32("key", key.key);
  message.AddInt32("char", key.character);
  message.AddString("mappedchar", text ? text : "");
  message.AddInt32("modifiers", key.modifiers);
  window->Post(message);
}

void UISDLWindow::TextEntered(const char* text) {
  if (fPendingKeys.empty()) return;  // text without a pending press: nothing
  // The text belongs to the newest press; older ones produced no text.
  while (fPendingKeys.size() > 1) {
    PostKey(this, fPendingKeys.front(), "");
    fPendingKeys.pop_front();
  }
  PostKey(this, fPendingKeys.front(), text);
  fPendingKeys.pop_front();
}

int64_t UISDLWindow::FlushPendingKeys(int64_t now) {
  constexpr int64_t kTextWait = 10000;
  while (!fPendingKeys.empty() && now - fPendingKeys.front().time >= kTextWait) {
    PostKey(this, fPendingKeys.front(), "");
    fPendingKeys.pop_front();
  }
  return fPendingKeys.empty() ? INT64_MAX : fPendingKeys.front().time + kTextWait;
}

void RunAfterShown(UIWindowBase* window, std::function<void()> function) {
  if (!window || !function) return;
  {
    std::lock_guard<std::mutex> guard(g_after_shown_mutex);
    auto found = g_after_shown.find(window);
    if (found != g_after_shown.end()) {
      found->second.push_back(std::move(function));
      return;
    }
  }
  window->RunLambda(std::move(function));
}
