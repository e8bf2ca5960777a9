#pragma once

#include <cstdint>

#include "framework/support/FourCC.h"
#include "framework/support/PString.h"

union SDL_Event;
class UISDLWindow;

// The message a window posts for a key press ("key", "char", "modifiers").
constexpr uint32_t kKeyDownMessage = FrameworkTag("_KYD");

// Key codes of key-down messages for the named keys; printable keys use
// their character code.
enum UIKeyCode : int32_t {
  kKeyHome = 1,
  kKeyEnd = 4,
  kKeyInsert = 5,
  kKeyBackspace = 8,
  kKeyTab = 9,
  kKeyPageUp = 11,
  kKeyPageDown = 12,
  kKeyReturn = 13,
  kKeyEscape = 27,
  kKeyLeft = 28,
  kKeyRight = 29,
  kKeyUp = 30,
  kKeyDown = 31,
  kKeySpace = 32,
  kKeyDelete = 127,
  kKeyF1 = 4097,
  kKeyPrint = 8205,
  kKeyScroll = 8206,
  kKeyPause = 8207,
};

// What changed an edit's text: a key, by its key code (F9 is kKeyF1 + 8),
// or a typed character, by its whole code point. The two ranges overlap, so
// only the flag tells Tab (key 9) from a character whose code ends in 9.
struct UIEditInput {
  int32_t code = 0;
  bool is_key = false;
  bool IsKey(int32_t key) const { return is_key && code == key; }
};

// Modifier mask bits.
enum UIModifier : int32_t {
  kModShift = 0x1,
  kModCtrl = 0x2,
  kModAlt = 0x4,
  kModSuper = 0x8,
  kModCapsLock = 0x10,
  kModScrollLock = 0x20,
  kModNumLock = 0x40,
  kModLeftShift = 0x80,
  kModRightShift = 0x100,
  kModLeftCtrl = 0x200,
  kModRightCtrl = 0x400,
  kModLeftAlt = 0x800,
  kModRightAlt = 0x1000,
  kModLeftSuper = 0x2000,
  kModRightSuper = 0x4000,
};

// SDL key (SDL_Keycode) to key code; 0 for lock and modifier keys.
int32_t TranslateKeyCode(int32_t sdl_key);
// The "char" of a key press; 0 for keys without one.
int32_t KeyCharacter(int32_t sdl_key);
// The name of a key code for shortcut texts ("F10", "Page Up", "[200]").
PString KeyName(int32_t key);
// The modifier mask of SDL's keyboard state (main thread).
int32_t GetModifierKeys();
// The same from an SDL modifier state word.
int32_t ModifierMaskFromSDL(uint32_t sdl_mod);

// The window an event belongs to: kEveryWindow for events of every window
// (and for null), 0 for the process's own requests.
constexpr uint32_t kEveryWindow = 0xFFFFFFFF;
uint32_t EventWindowId(const SDL_Event* event);
// Routes one event (main thread): to its window, to every window, or to a
// creation request.
void DispatchEvent(const SDL_Event& event);
// Translates one event for one window (main thread).
void TranslateEvent(UISDLWindow* window, const SDL_Event& event);
// Wheel events closer than this to the last handled one are dropped.
constexpr uint32_t kWheelGapMs = 12;
