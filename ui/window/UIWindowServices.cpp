/*
 * Helps windows with pointer shapes, display size, wheel-driven scrolling, suspended updates and
 * floating text bubbles. Pointer calls made off the main thread become user events on the SDL
 * window, so the cursor cache and the remembered cursor are used on the main thread only. The
 * wheel code keeps one speed, which Update pushes and Advance moves on by one step, and holds at
 * most one timed task at a time. A bubble is built, measured and placed before the window gets it
 * as a layer, and its later changes go through only while that layer exists.
 */
#include "ui/window/UIWindowServices.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

#include "framework/app/PClock.h"
#include "framework/app/PThread.h"
#include "graphics/raster/Blits.h"
#include "graphics/raster/ColorMath.h"
#include "platform/display/Display.h"
#include "ui/controls/UIPanels.h"
#include "ui/view/UITextHooks.h"
#include "ui/view/UIView.h"
#include "ui/window/UIMainLoop.h"
#include "ui/window/UISDLWindow.h"

namespace {

// Filled on first use by CursorFor and kept from then on, one slot for each kind from 0 to 7.
SDL_Cursor* g_cursors[8] = {};
SDL_Cursor* g_previous = nullptr;

// The two drawn pointers, 32 × 32, as rows of characters: '#' black,
// '.' white, ' ' transparent.
SDL_Cursor* MakeDrawnCursor(bool eraser) {
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 32, 32, 32, SDL_PIXELFORMAT_ARGB8888);
  if (!surface) return nullptr;
  // A row is 32 four-byte pixels, 128 bytes without padding, which is why y * 32 + x finds a pixel
  // without the surface's pitch.
  auto* pixels = static_cast<uint32_t*>(surface->pixels);
  for (int y = 0; y < 32; y++)
    for (int x = 0; x < 32; x++) {
      uint32_t p = 0;
      if (eraser) {
        // A tilted block: white body with a black outline.
        int u = x - y + 8, v = x + y - 30;
        if (u >= 0 && u < 12 && v >= -6 && v < 10)
          p = (u == 0 || u == 11 || v == -6 || v == 9) ? 0xff000000 : 0xffffffff;
      } else {
        // A pencil from the hot spot (0, 30) up to the right.
        int d = x + y - 30;  // distance across the stroke
        // The band is seven diagonals wide, with its two edges and the first three columns black.
        // At (0, 30) d is 0 and x is below 3, so the tip is black; at (10, 20) d is also 0 but the
        // pixel gets the fill colour.
        if (x < 26 && y > 2 && d >= -3 && d <= 3)
          p = (d == -3 || d == 3 || x < 3) ? 0xff000000 : 0xffffd060;
      }
      pixels[y * 32 + x] = p;
    }
  SDL_Cursor* cursor = SDL_CreateColorCursor(surface, eraser ? 8 : 0, eraser ? 24 : 30);
  // SDL copies the pixels into the cursor, so the surface can go at once.
  SDL_FreeSurface(surface);
  return cursor;
}

// The kind indexes the cache unchecked, so callers must keep it within 0 to 7, as SetCursorKind
// does.
SDL_Cursor* CursorFor(int32_t kind) {
  if (g_cursors[kind]) return g_cursors[kind];
  SDL_Cursor* cursor = nullptr;
  switch (kind) {
    case 0:
      cursor = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
      break;
    case 1:
      cursor = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_SIZEWE);
      break;
    case 2:
      cursor = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_SIZENS);
      break;
    case 3:
      cursor = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_SIZEALL);
      break;
    case 4:
      cursor = MakeDrawnCursor(false);
      break;
    case 5:
      cursor = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_WAIT);
      break;
    case 6:
      cursor = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_HAND);
      break;
    case 7:
      cursor = MakeDrawnCursor(true);
      break;
  }
  // A drawn pointer that cannot be made falls back to the arrow, for good.
  if (!cursor && kind != 0) cursor = CursorFor(0);
  // A fallback arrow is stored under the failed kind too, so two slots can hold the same cursor.
  // If even the arrow failed, the slot stays null and the next call tries again.
  g_cursors[kind] = cursor;
  return cursor;
}

bool OnMainThread() {
  return CurrentThreadId() == UIMainThreadId();
}

}  // namespace

bool SetCursorKind(int32_t kind, UIWindowBase* window) {
  // The kind travels inside the event's pointer argument, with nothing allocated. The answer is
  // false even when the event was pushed, because no shape has been set yet.
  if (!OnMainThread()) {
    if (auto* sdl = dynamic_cast<UISDLWindow*>(window))
      sdl->PushUserEvent(UISDLWindow::kSetCursor, reinterpret_cast<void*>(intptr_t(kind)), sdl);
    return false;
  }
  // Only one step back is remembered. With the arrow showing, setting 5 and then 6 makes
  // ApplyCursor return to the wait shape, not to the arrow.
  g_previous = SDL_GetCursor();
  if (kind < 0 || kind > 7) return false;
  SDL_Cursor* cursor = CursorFor(kind);
  if (!cursor) return false;
  SDL_SetCursor(cursor);
  return true;
}

void ApplyCursor(UIWindowBase* window) {
  if (!OnMainThread()) {
    if (auto* sdl = dynamic_cast<UISDLWindow*>(window))
      sdl->PushUserEvent(UISDLWindow::kApplyCursor, nullptr, sdl);
    return;
  }
  if (g_previous) SDL_SetCursor(g_previous);
}

PRect DisplayBounds(UIWindowBase* window) {
  // Before SDL video starts (headless runs) there is no display to ask; a
  // start under way is waited for.
  platform::WaitForVideo();
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return PRect(0, 0, 1920, 1200);
  int index = 0;
  // SDL answers a negative index when it cannot place the window, and max turns that into display
  // 0.
  if (auto* sdl = dynamic_cast<UISDLWindow*>(window); sdl && sdl->NativeWindow())
    index = std::max(0, SDL_GetWindowDisplayIndex(sdl->NativeWindow()));
  SDL_Rect rect;
  if (SDL_GetDisplayBounds(index, &rect) != 0) {
    SDL_Log("SDL_GetDisplayBounds failed: %s", SDL_GetError());
    return PRect(0, 0, 1920, 1200);
  }
  // The display's own origin is dropped: a 2560 × 1440 screen lying at (1920, 0) comes back as (0,
  // 0, 2560, 1440).
  return PRect(0, 0, float(rect.w), float(rect.h));
}

float PlatformScale() {
  return 1.0f;
}

// --- Wheel acceleration ---

void WheelAccelerator::Reset() {
  // fLastUpdate is left as it is, so the minimum gap between wheel updates also holds across a
  // Stop.
  fTask = 0;
  fWindow = nullptr;
  fMode = 0;
  fSpeed.store(0);
}

void WheelAccelerator::StartTask(UIWindowBase* window, StepFunction step) {
  // While a task is running, a new step function is dropped and the old one carries on. fTask must
  // therefore go back to 0 when a scroll ends, or no later one could start.
  if (fTask != 0 || !window) return;
  fWindow = window;
  fTask = window->RunTimed(0, std::move(step));
}

void WheelAccelerator::Update(float delta, UIWindowBase* window, StepFunction step) {
  int64_t now = CurrentClock().SystemTime();
  // Wheel events that come too soon are dropped, not added up.
  if (now - fLastUpdate < kMinGap) return;
  fLastUpdate = now;
  float speed = fSpeed.load();
  // A positive delta lowers the speed and any other raises it, within the limit on both sides:
  // from 48, a negative delta gives min(52, 50) = 50.
  speed = delta > 0 ? std::max(speed - kWheelStep, -kSpeedLimit)
                    : std::min(speed + kWheelStep, kSpeedLimit);
  fSpeed.store(speed);
  StartTask(window, std::move(step));
}

void WheelAccelerator::Start(int32_t mode, UIWindowBase* window, StepFunction step) {
  // If a task already runs, this is the only change, and its next Advance follows the new mode.
  fMode = mode;
  StartTask(window, std::move(step));
}

void WheelAccelerator::Stop() {
  // Cancelling needs the id and window that Reset clears, so it comes first.
  if (fTask != 0 && fWindow) fWindow->CancelDelayedTask(fTask);
  Reset();
}

bool WheelAccelerator::Advance() {
  float speed = fSpeed.load();
  // Modes 1 and 2 never end by themselves; they hold at the limit until the mode changes or the
  // task is stopped.
  if (fMode == 1) {
    fSpeed.store(std::max(speed - kModeStep, -kSpeedLimit));
    return true;
  }
  if (fMode == 2) {
    fSpeed.store(std::min(speed + kModeStep, kSpeedLimit));
    return true;
  }
  if (speed == 0) {
    fTask = 0;
    return false;
  }
  // Decay moves the speed towards 0 from either side. From 4 it takes eight steps to reach 0, and
  // the ninth call ends the scroll; from 0.25 the step would cross to -0.25, so the speed is set
  // to 0 and the scroll ends at once.
  float next = speed < 0 ? speed + kDecayStep : speed - kDecayStep;
  if ((speed < 0 && next > 0) || (speed > 0 && next < 0)) {
    fSpeed.store(0);
    fTask = 0;
    return false;
  }
  fSpeed.store(next);
  return true;
}

// --- Auto-lock ---

UIWindowAutoLock::UIWindowAutoLock(UIWindowBase* window, bool redraw)
    : fWindow(window), fRedraw(redraw) {
  if (!fWindow) return;
  fLocked = fWindow->Lock();
  fWindow->SetUpdatesEnabled(false, true);
}

// Undoes the constructor in reverse: updates come back on while the lock is still held, and Unlock
// runs only if Lock succeeded.
UIWindowAutoLock::~UIWindowAutoLock() {
  if (!fWindow) return;
  fWindow->SetUpdatesEnabled(true, fRedraw);
  if (fLocked) fWindow->Unlock();
}

UIWindowUpdateSuspension::UIWindowUpdateSuspension(UIWindowBase* window) : fWindow(window) {
  if (fWindow) fWindow->SetUpdatesEnabled(false, true);
}

UIWindowUpdateSuspension::~UIWindowUpdateSuspension() {
  if (fWindow) fWindow->SetUpdatesEnabled(true, true);
}

// --- Text bubble ---

// One line of text drawn through the text hooks (the label of the controls
// library takes its place when it lands).
class BubbleLabel : public UIView {
 public:
  BubbleLabel(const char* text, uint32_t color)
      : UIView(PRect(0, 0, 1, 1), nullptr, kViewDraws, 1, 6000, 1, 6000, 0, 0),
        fText(text ? text : ""),
        fColor(color ? color : 0xff000000) {}
  void ComputePreferredSize() override {
    float size = UIScaledFontSize(1.0f);
    // Rounded up so that a fractional text width, say 40.2, gets 41 pixels and is not cut off.
    SetPreferredSize(std::ceil(UIStringWidth(fText.Text(), size)), std::ceil(UILineHeight(size)));
    float w, h;
    GetPreferredSize(&w, &h);
    SetSizeLimits(w, -1, h, -1, 0, 0);
    ApplySizeRules();
  }
  void Draw(PBitmap& canvas) override {
    float size = UIScaledFontSize(1.0f);
    PRect f = Frame();
    UIDrawString(canvas, fText.Text(), f.left, f.top + size, size, ResolveColorWord(fColor));
  }
  // Neither measures nor invalidates; the caller has to lay the label out again, as
  // UITextBubble::SetText does.
  void SetText(const char* text) { fText.SetTo(text ? text : ""); }
  void SetColor(uint32_t color) {
    fColor = color;
    Invalidate(false);
  }

 private:
  PString fText;
  uint32_t fColor;
};

UITextBubble::UITextBubble(UIWindowBase* window, PPoint point, const char* text,
                           uint32_t panel_color, uint32_t text_color, int32_t placement,
                           int32_t inset)
    : fWindow(window), fPlacement(placement), fInset(inset) {
  fPanel = new UIRoundedPanel(panel_color, 0);
  fPanel->SetOrientation(2);
  fPanel->SetInsets(float(inset), float(inset), float(inset + 2), float(inset));
  fLabel = new BubbleLabel(text, text_color);
  fPanel->AddChild(fLabel);
  // Place reads the panel's preferred size, so measuring has to come first.
  Measure();
  PPoint at = Place(point);
  fLayer =
      window ? window->AddLayer(fPanel, at, 1, 0x818, 0, false, window->LayerMask(), 0) : nullptr;
  // Without a layer the panel still belongs to the bubble and is deleted here. fLabel is not
  // cleared, so the other methods test fLayer before they use it.
  if (!fLayer) {
    delete fPanel;
    fPanel = nullptr;
  }
}

// Does not take the layer off the window; Close does that.
UITextBubble::~UITextBubble() = default;

void UITextBubble::Measure() {
  fPanel->UpdateSizeLimits();
  float w, h;
  fPanel->GetPreferredSize(&w, &h);
  fPanel->ResizeTo(w, h, false);
  fPanel->Layout(w, h);
}

PPoint UITextBubble::Place(PPoint point) const {
  float w, h;
  fPanel->GetPreferredSize(&w, &h);
  // For an 81 × 20 panel and the point (100, 50), placement 2 gives (60, 30) and placement 1 gives
  // (60, 50). Rounding half the width down adds no fraction to x.
  if (fPlacement == 2) point.y -= h;
  if (fPlacement == 1 || fPlacement == 2) point.x -= std::floor(w / 2);
  return point;
}

void UITextBubble::Close() {
  if (fWindow && fLayer) fWindow->RemoveLayer(fLayer, true);
  fLayer = nullptr;
  fPanel = nullptr;
}

void UITextBubble::SetText(const char* text, uint32_t panel_color, uint32_t text_color) {
  if (!fWindow || !fLayer) return;
  UIWindowAutoLock lock(fWindow, false);
  // The window may have dropped the layer since, so it is looked up under the lock before the
  // panel or label is touched.
  if (!lock || !fWindow->HasLayer(fLayer)) return;
  fLabel->SetText(text);
  // A colour of 0 means keep the present one, here and for the text.
  if (panel_color != 0 && static_cast<UIRoundedPanel*>(fPanel)->color != panel_color) {
    static_cast<UIRoundedPanel*>(fPanel)->color = panel_color;
    fPanel->Invalidate(false);
  }
  if (text_color != 0) fLabel->SetColor(text_color);
  // The top-left corner is kept across the new measurement and the placement is not applied again,
  // so a centred bubble keeps its left edge when its text grows.
  PRect frame = fPanel->Frame();
  fLabel->SetPreferredSize(-1, -1);
  Measure();
  fPanel->MoveTo(frame.LeftTop(), false);
  float w, h;
  fPanel->GetPreferredSize(&w, &h);
  fWindow->ResizeLayer(fLayer, w, h);
}

void UITextBubble::MoveTo(PPoint point) {
  if (!fWindow || !fLayer || !fWindow->HasLayer(fLayer)) return;
  // The point is the anchor, as in the constructor, and is converted with the panel's present
  // size.
  fWindow->MoveLayer(fLayer, Place(point));
}

void UITextBubble::SetTextColor(uint32_t color) {
  if (!fWindow || !fLayer || color == 0 || !fWindow->HasLayer(fLayer)) return;
  fLabel->SetColor(color);
}
