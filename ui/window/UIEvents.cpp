/*
 * Routes SDL events to the program's windows and turns them into window calls, with the key and
 * modifier conversions this needs. DispatchEvent takes the window id from EventWindowId and picks
 * the receiver: one window, every live window, a creation request, or a handler stored on a
 * foreign SDL window. TranslateEvent then offers the event to a running drag and the text-edit
 * overlay before its own switch, which scales pointer positions to canvas pixels. Some state
 * outlasts a single event: the last wheel time, each window's drop list and size-changed flag, and
 * the mouse capture between press and release.
 */
#include "ui/window/UIEvents.h"

#include <SDL.h>

#include <cstring>

#include "framework/app/PApplication.h"
#include "framework/app/PClock.h"
#include "framework/app/PMessage.h"
#include "ui/window/UIDragDrop.h"
#include "ui/window/UINativeEdit.h"
#include "ui/window/UISDLWindow.h"
#include "ui/window/detail/UIWindowPlace.h"

namespace {

// The time of the last wheel event acted on, shared by all windows. The flag marks that there was
// one; without it a first event stamped below kWheelGapMs would be dropped.
uint32_t g_last_wheel = 0;
bool g_wheel_seen = false;

}  // namespace

// Keys without a case or range below pass through unchanged, so a digit keeps its character code
// while an unlisted special key keeps its large SDL value. A result of 0 makes TranslateEvent
// ignore the press, which is why modifier and lock keys alone send nothing.
int32_t TranslateKeyCode(int32_t key) {
  switch (key) {
    case SDLK_BACKSPACE:
      return 8;
    case SDLK_TAB:
      return 9;
    case SDLK_ESCAPE:
      return 27;
    case SDLK_SPACE:
      return 32;
    case SDLK_DELETE:
      return 127;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return 13;
    case SDLK_CAPSLOCK:
    case SDLK_SCROLLLOCK:
    case SDLK_NUMLOCKCLEAR:
    case SDLK_LCTRL:
    case SDLK_LSHIFT:
    case SDLK_LALT:
    case SDLK_LGUI:
    case SDLK_RCTRL:
    case SDLK_RSHIFT:
    case SDLK_RALT:
    case SDLK_RGUI:
      return 0;
    // SDL's codes for F13 to F15 do not follow on from F12, so they need their own cases; the
    // results do continue the row, F12 being 4108.
    case SDLK_F13:
      return 4109;
    case SDLK_F14:
      return 4110;
    case SDLK_F15:
      return 4111;
    case SDLK_PRINTSCREEN:
      return 8205;
    case SDLK_PAUSE:
      return 8207;
    case SDLK_INSERT:
      return 5;
    case SDLK_HOME:
      return 1;
    case SDLK_PAGEUP:
      return 11;
    case SDLK_END:
      return 4;
    case SDLK_PAGEDOWN:
      return 12;
    case SDLK_RIGHT:
      return 29;
    case SDLK_LEFT:
      return 28;
    case SDLK_DOWN:
      return 31;
    case SDLK_UP:
      return 30;
    case SDLK_KP_DIVIDE:
      return '/';
    case SDLK_KP_MULTIPLY:
      return '*';
    case SDLK_KP_MINUS:
      return '-';
    case SDLK_KP_PLUS:
      return '+';
    case SDLK_KP_PERIOD:
      return '.';
    default:
      break;
  }
  if (key >= SDLK_F1 && key <= SDLK_F12) return 4097 + (key - SDLK_F1);
  // SDL reports letter keys in lower case whatever Shift is doing, while key codes use the
  // capital: 'a' (97) becomes 65.
  if (key >= 'a' && key <= 'z') return key - 'a' + 'A';
  return key;
}

int32_t KeyCharacter(int32_t key) {
  // The gap from 65 to 90 leaves out capitals, which SDL does not use as key codes. Shift is not
  // considered, so Shift+A still gives 'a' here; composed text arrives separately through
  // SDL_TEXTINPUT. Tab, Return, Escape and Backspace lie below 32 and give 0.
  if ((key >= 32 && key <= 64) || (key >= 91 && key <= 122)) return key;
  switch (key) {
    case SDLK_KP_DIVIDE:
      return '/';
    case SDLK_KP_MULTIPLY:
      return '*';
    case SDLK_KP_MINUS:
      return '-';
    case SDLK_KP_PLUS:
      return '+';
    case SDLK_KP_0:
      return '0';
    case SDLK_KP_PERIOD:
      return '.';
    case SDLK_KP_EQUALS:
      return '=';
    case SDLK_KP_AMPERSAND:
      return '&';
    default:
      break;
  }
  // SDL numbers the keypad 1 to 9 and then 0, so only these nine fit the arithmetic and 0 has its
  // own case above. Keypad 5 gives '1' + 4, which is '5'.
  if (key >= SDLK_KP_1 && key <= SDLK_KP_9) return '1' + (key - SDLK_KP_1);
  return 0;
}

PString KeyName(int32_t key) {
  switch (key) {
    case 0:
      return PString("Unknown");
    case 1:
      return PString("Home");
    case 4:
      return PString("End");
    case 5:
      return PString("Insert");
    case 8:
      return PString("Backspace");
    case 9:
      return PString("Tab");
    case 11:
      return PString("Page Up");
    case 12:
      return PString("Page Down");
    case 13:
      return PString("Return");
    case 26:
      return PString("Substitute");
    case 27:
      return PString("Escape");
    case 28:
      return PString("Left");
    case 29:
      return PString("Right");
    case 30:
      return PString("Up");
    case 31:
      return PString("Down");
    case 32:
      return PString("Space");
    case 127:
      return PString("Delete");
    case 186:
      return PString(";");
    case 187:
      return PString("=");
    case 188:
      return PString(",");
    case 189:
      return PString("-");
    case 190:
      return PString(".");
    case 191:
      return PString("/");
    case 192:
      return PString("`");
    case 219:
      return PString("[");
    case 220:
      return PString("\\");
    case 221:
      return PString("]");
    case 222:
      return PString("'");
    case 8205:
      return PString("Print");
    case 8206:
      return PString("Scroll");
    case 8207:
      return PString("Pause");
    default:
      break;
  }
  // Reached only by codes the switch did not name, so Space and Delete never print as raw
  // characters. Function keys count from 4096: 4106 gives "F10". Other codes show as a number,
  // such as "[200]".
  if (key >= 33 && key <= 126) return FormatString("%c", char(key));
  if (key >= 4097 && key <= 4111) return FormatString("F%d", key - 4096);
  return FormatString("[%d]", key);
}

// Each side sets the general bit and its own, so callers can test kModShift without caring which
// key is held: left Shift alone gives 0x1 | 0x80 = 0x81.
int32_t ModifierMaskFromSDL(uint32_t mod) {
  int32_t mask = 0;
  if (mod & KMOD_LSHIFT) mask |= kModShift | kModLeftShift;
  if (mod & KMOD_RSHIFT) mask |= kModShift | kModRightShift;
  if (mod & KMOD_LCTRL) mask |= kModCtrl | kModLeftCtrl;
  if (mod & KMOD_RCTRL) mask |= kModCtrl | kModRightCtrl;
  if (mod & KMOD_LALT) mask |= kModAlt | kModLeftAlt;
  if (mod & KMOD_RALT) mask |= kModAlt | kModRightAlt;
  if (mod & KMOD_LGUI) mask |= kModSuper | kModLeftSuper;
  if (mod & KMOD_RGUI) mask |= kModSuper | kModRightSuper;
  if (mod & KMOD_CAPS) mask |= kModCapsLock;
  if (mod & KMOD_NUM) mask |= kModNumLock;
  if (mod & KMOD_SCROLL) mask |= kModScrollLock;
  return mask;
}

int32_t GetModifierKeys() {
  // Reads the state at the time of the call, not when an event was queued. Key presses use the
  // modifiers stored in their event instead.
  return ModifierMaskFromSDL(uint32_t(SDL_GetModState()));
}

uint32_t EventWindowId(const SDL_Event* event) {
  if (!event) return kEveryWindow;
  switch (event->type) {
    case SDL_DROPFILE:
    case SDL_DROPTEXT:
    case SDL_DROPBEGIN:
    case SDL_DROPCOMPLETE:
      return event->drop.windowID;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      return event->key.windowID;
    case SDL_TEXTEDITING:
      return event->edit.windowID;
    case SDL_TEXTINPUT:
      return event->text.windowID;
    case SDL_MOUSEMOTION:
      return event->motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      return event->button.windowID;
    case SDL_MOUSEWHEEL:
      return event->wheel.windowID;
    case SDL_WINDOWEVENT:
      return event->window.windowID;
    default:
      break;
  }
  // The user event type comes from a call, so it is compared here and not listed as a case.
  if (event->type == UISDLWindow::UserEventType()) return event->user.windowID;
  return kEveryWindow;
}

void DispatchEvent(const SDL_Event& event) {
  uint32_t id = EventWindowId(&event);
  if (id == kEveryWindow) {
    std::vector<UISDLWindow*> windows;
    {
      // The list is only copied under the lock, so no event is handled while it is held. Handling
      // one may close other windows, hence the fresh liveness check before each turn.
      std::shared_lock<std::shared_mutex> guard(WindowListLock());
      windows = LiveWindows();
    }
    for (UISDLWindow* window : windows)
      if (IsLiveWindow(window)) TranslateEvent(window, event);
    return;
  }
  if (id == 0) {
    // A native window asked for by another thread; wake-ups need nothing.
    if (event.type == UISDLWindow::UserEventType() && event.user.code == UISDLWindow::kCreateNative)
      UISDLWindow::HandleCreationRequest(event.user.data1);
    return;
  }
  if (UISDLWindow* window = FindWindowBySDLId(id)) {
    TranslateEvent(window, event);
    return;
  }
  // A foreign SDL window may carry a handler of its own.
  if (SDL_Window* foreign = SDL_GetWindowFromID(id)) {
    using Handler = void (*)(const SDL_Event*);
    // The window data is an untyped pointer, so whoever stores it under this name must store a
    // function of exactly this signature. The event pointer is valid only during the call.
    if (auto handler = reinterpret_cast<Handler>(SDL_GetWindowData(foreign, "EventHandler")))
      handler(&event);
  }
}

void TranslateEvent(UISDLWindow* window, const SDL_Event& event) {
  // SDL gives pointer positions in window units, the window methods take canvas pixels: at scale
  // 2, x = 100 becomes 200.
  const float scale = window->PixelScale();
  // A running drag, then the text-edit overlay, take their events first.
  if (HandleDragEvent(window, event) || HandleEditEvent(window, event)) return;
  switch (event.type) {
    case SDL_KEYDOWN: {
      int32_t key = TranslateKeyCode(event.key.keysym.sym);
      if (key == 0) return;
      window->KeyPressed(key, KeyCharacter(event.key.keysym.sym),
                         ModifierMaskFromSDL(event.key.keysym.mod));
      return;
    }
    case SDL_TEXTINPUT:
      window->TextEntered(event.text.text);
      return;
    case SDL_MOUSEMOTION: {
      int32_t x = int32_t(float(event.motion.x) * scale),
              y = int32_t(float(event.motion.y) * scale);
      if (window->IsResizeDragActive()) {
        window->TrackResizeDrag(PPoint(float(x), float(y)));
        // Drops the motions still queued, so a slow resize follows the pointer's newer positions
        // and does not work through a backlog.
        SDL_FlushEvent(SDL_MOUSEMOTION);
        return;
      }
      window->HandleMouseMoved(x, y, nullptr);
      return;
    }
    case SDL_MOUSEBUTTONDOWN: {
      {
        // Counted for waits that look at the pointer now and then: a quick
        // click may come and go between two looks.
        int gx = 0, gy = 0;
        SDL_GetGlobalMouseState(&gx, &gy);
        UIWindowBase::NotePointerPress(PPoint(float(gx), float(gy)));
      }
      // One bit per button; further buttons give 0 but the press is still queued.
      int32_t buttons = event.button.button == SDL_BUTTON_LEFT     ? 1
                        : event.button.button == SDL_BUTTON_RIGHT  ? 2
                        : event.button.button == SDL_BUTTON_MIDDLE ? 4
                                                                   : 0;
      window->QueueMouseDown(int32_t(float(event.button.x) * scale),
                             int32_t(float(event.button.y) * scale), GetModifierKeys(),
                             event.button.clicks, buttons);
      // With the mouse captured, motion and the release still arrive when the pointer leaves the
      // window during a press. The button-up case ends the capture.
      SDL_CaptureMouse(SDL_TRUE);
      return;
    }
    case SDL_MOUSEBUTTONUP:
      // A release that ends a resize is not passed on as a mouse-up.
      if (window->IsResizeDragActive()) {
        window->EndResizeDrag();
      } else {
        window->QueueMouseUp(int32_t(float(event.button.x) * scale),
                             int32_t(float(event.button.y) * scale));
      }
      SDL_CaptureMouse(SDL_FALSE);
      SDL_FlushEvent(SDL_MOUSEMOTION);
      return;
    case SDL_MOUSEWHEEL: {
      uint32_t stamp = event.wheel.timestamp;
      // The gap is measured from the last event acted on, not the last one seen: with stamps 100,
      // 105 and 113, the second is dropped (5 ms) and the third handled (13 ms). The unsigned
      // difference stays right when the millisecond counter wraps.
      if (g_wheel_seen && stamp - g_last_wheel < kWheelGapMs) return;
      g_wheel_seen = true;
      g_last_wheel = stamp;
      int mx = 0, my = 0;
      SDL_GetMouseState(&mx, &my);
      float delta = float(event.wheel.y);
      // A flipped direction means SDL reports the opposite sign, so negating it gives both
      // settings the same meaning.
      if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) delta = -delta;
      window->HandleWheel(int32_t(float(mx) * scale), int32_t(float(my) * scale), GetModifierKeys(),
                          delta);
      return;
    }
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_EXPOSED:
          window->InvalidateAll();
          break;
        case SDL_WINDOWEVENT_MOVED:
          if (window->NativeWindow())
            KeepAskedPlace(window->NativeWindow(), event.window.data1, event.window.data2);
          break;
        case SDL_WINDOWEVENT_RESIZED:
          // The flag must be read before it is cleared. It affects one resize event only; the next
          // one passes true again unless the flag was set anew. The sizes go in as SDL reports
          // them, without the pixel scale.
          window->HandleResize(event.window.data1, event.window.data2, !window->SizeChanged());
          window->ClearSizeChanged();
          break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          window->HandleResize(event.window.data1, event.window.data2, !window->SizeChanged());
          window->InvalidateAll();
          window->ClearSizeChanged();
          break;
        case SDL_WINDOWEVENT_ENTER: {
          PPoint point;
          // This point is used as it comes, without the scaling applied to SDL's own coordinates.
          window->GetMouse(&point, nullptr);
          window->HandleMouseMoved(int32_t(point.x), int32_t(point.y), nullptr);
          break;
        }
        case SDL_WINDOWEVENT_LEAVE: {
          PPoint point;
          window->GetMouse(&point, nullptr);
          window->HandleMouseMoved(int32_t(point.x), int32_t(point.y), nullptr);
          // Also when another window opened over this one: the pointer may
          // still lie within this window's rectangle.
          window->HandlePointerLeft();
          break;
        }
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          window->CallActivationHook(1);
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          window->CallActivationHook(0);
          window->SetActiveFrom(false, false);
          break;
        case SDL_WINDOWEVENT_CLOSE:
          window->SetActiveFrom(false, false);
          // Closing is only requested here, through the window's message queue; the window is not
          // destroyed within this event.
          window->PostWhat(PLooper::kQuitRequest);
          break;
        case SDL_WINDOWEVENT_DISPLAY_CHANGED: {
          int ow = 0, ww = 0, oh = 0, wh = 0;
          if (!window->NativeWindow()) break;
          window->OutputSize(&ow, &oh);
          SDL_GetWindowSize(window->NativeWindow(), &ww, &wh);
          // Whole-number division: 2880 output pixels over 1440 window units give 2, and a ratio
          // of 1.5 counts as 1. A zero width gives 1, and a result of 0 is ignored below.
          int scale_now = ww > 0 ? ow / ww : 1;
          if (scale_now > 0 && float(scale_now) != window->PixelScale()) {
            printf("HiDPI change: old=%d  new=%d\n", int(window->PixelScale()), scale_now);
            window->SetPixelScale(float(scale_now));
          }
          break;
        }
        default:
          break;
      }
      return;
    case SDL_DROPBEGIN:
      // SDL sends one event per dropped item between begin and complete. Clearing at the start
      // keeps items of an earlier drop out of this one.
      window->DropList().clear();
      return;
    case SDL_DROPFILE:
    case SDL_DROPTEXT:
      // A std::string must not be built from a null pointer.
      if (event.drop.file) {
        window->DropList().emplace_back(event.drop.file);
      }
      return;
    case SDL_DROPCOMPLETE: {
      int mx = 0, my = 0;
      // The pointer is asked for because the drop position is not taken from the event; it is
      // scaled like the other pointer positions.
      SDL_GetMouseState(&mx, &my);
      HandleFileDrop(window, window->DropList(), PPoint(float(mx) * scale, float(my) * scale),
                     GetModifierKeys());
      return;
    }
    default:
      break;
  }
  if (event.type == UISDLWindow::UserEventType()) window->HandleUserEvent(event);
}
