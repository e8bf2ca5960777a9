#pragma once

// Our own text overlay, not a control of the system: one editable text box
// drawn by the window above its views at a frame (window canvas pixels), fed
// on the main thread with the keys, SDL text input and IME composition, and
// the pointer presses inside it. The window's text-entry operation
// (UIWindowBase::BeginNativeTextEdit) makes one per edit, reads its text and decides what to do
// with it.
//
// The overlay keeps its text in a UTF-16 buffer of a byte capacity (the
// window asks for 4095 bytes): longer text is cut to fit. It reports to the
// window through plain callbacks:
// - done (edit, user data): Return in single-line mode, a Ctrl shortcut
//   other than Ctrl+A/C/V/X (the window then also receives the key as
//   '_KYD'), and focus loss (a click outside, the window losing focus);
// - change (edit, input, user data): after every other key (its key code,
//   flagged as a key) and every character typed or pasted (its code point);
// - escape (escape data, 0): Escape, after which the edit is cancelled.
//
// Lifetime: the overlay is shared (std::shared_ptr): the window holds it
// while the edit is open, and whoever feeds it input holds it for the call.
// Finish and Cancel (any thread) close it: the closing runs on the main
// thread, hides the overlay and redraws the window; the object goes when
// the last holder lets go. Make it with std::make_shared.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "framework/support/PPoint.h"
#include "framework/support/PRect.h"
#include "framework/support/PString.h"
#include "graphics/raster/PBitmap.h"
#include "platform/display/TextInput.h"
#include "ui/window/UIEvents.h"

class PFont;
class UIWindowBase;

class UINativeEdit : public std::enable_shared_from_this<UINativeEdit> {
 public:
  using DoneCallback = void (*)(UINativeEdit* edit, void* user_data);
  using ChangeCallback = void (*)(UINativeEdit* edit, UIEditInput input, void* user_data);
  using EscapeCallback = bool (*)(void* escape_data, int32_t value);
  using EscapeHandler = std::function<void(bool, UINativeEdit*)>;

  enum Flag : int32_t {
    kSingleLine = 0x1,         // Return ends the edit
    kSelectOnReturn = 0x10,    // the whole text selected when Return ends it
    kCreating = 0x40,          // cleared when the overlay is shown
    kSelectAllOnShow = 0x200,  // the whole text selected when shown
    kCentred = 0x1000,         // centred text (single line only)
  };

  // The clipboard the overlay uses (the desktop's by default; tests put
  // their own).
  struct Clipboard {
    std::function<bool(const std::string&)> set;
    std::function<std::string()> get;
  };
  static void SetClipboard(Clipboard clipboard);

  UINativeEdit(const PRect& frame, const char* text, int32_t buffer_size, int32_t flags,
               DoneCallback done, ChangeCallback change, void* user_data);
  ~UINativeEdit();
  UINativeEdit(const UINativeEdit&) = delete;
  UINativeEdit& operator=(const UINativeEdit&) = delete;

  // Keeps a retained reference.
  void SetFont(PFont* font);
  void SetFontSize(float size) { fFontSize = size; }
  // Shows the overlay over the window (made on the main thread).
  void Show(UIWindowBase* window, EscapeCallback escape, void* escape_data);
  void ShowWithHandler(UIWindowBase* window, EscapeHandler handler);
  // Closes the overlay; not accepted marks it cancelled.
  void Finish(bool accept);
  void Cancel();
  // The window is being destroyed: the overlay no longer calls it.
  void WindowGone();

  // --- Input (main thread) ---
  // Key codes and modifier bits as in '_KYD' messages.
  void KeyDown(int32_t key, int32_t character, int32_t modifiers);
  // Committed text (SDL_TEXTINPUT), UTF-8.
  void TextInput(const char* text);
  // The IME's composition (SDL_TEXTEDITING): shown at the caret, not yet
  // part of the text; an empty text ends it.
  void Composition(const char* text, int32_t cursor, int32_t length);
  // Presses inside Frame(): caret, selection (a double press selects a word,
  // a triple press everything), Shift extends.
  void MouseDown(PPoint point, int32_t clicks, int32_t modifiers);
  void MouseMoved(PPoint point);
  void MouseUp(PPoint point);
  bool IsPressed() const { return fPressed; }
  // The overlay lost the keyboard (a click elsewhere, the window lost focus).
  void FocusLost();

  // Draws the overlay into the canvas within `clip` (the window's drawing
  // pass).
  void Draw(PBitmap& canvas, const PRect& clip);

  // --- State ---
  // The buffer's text as UTF-8.
  PString BufferText();
  void SetFinalText(const PString& text);
  PString FinalText();
  // The placed frame (window canvas pixels) once shown, else the asked one.
  PRect Frame();
  PRect AskedFrame() const { return fFrame; }
  int32_t Result() const { return fResult.load(); }
  bool IsCancelled() const { return fCancelled.load() != 0; }
  int32_t Flags() const { return fFlags; }
  int32_t Capacity() const { return fCapacity; }
  float FontSize() const { return fFontSize; }
  // The character height of the overlay's face once shown.
  int32_t CharacterHeight() const { return fCharacterHeight; }
  // The selection in UTF-16 units (start == end: the caret).
  void GetSelection(int32_t* start, int32_t* end);
  void Select(int32_t start, int32_t end);
  PString CompositionText();

  // The character height of the face for a font (null: the default font).
  static int32_t CharacterHeightFor(PFont* font);
  // The same from the numbers: a font's size (points), or without a font
  // the default font's text height.
  static int32_t CharacterHeightFrom(bool has_font, float font_size, float default_text_height);
  // The input method's area for an overlay placed at `placed` (canvas
  // pixels) in a window of `scale` canvas pixels per window point.
  static platform::TextInputArea InputMethodArea(const PRect& placed, float scale);

 private:
  void CreateControl();
  // Closes the overlay once (the first call posts the closing).
  void RequestClose();
  // Hides the overlay and redraws the window (main thread).
  void CloseControl();
  bool IsOpen();
  void ReadText();
  void Changed(UIEditInput input);
  void Done();
  void InsertText(const std::u16string& text);
  void DeleteSelection();
  void MoveCaret(int32_t position, bool extend);
  int32_t PositionAt(PPoint point);
  int32_t LineStart(int32_t position) const;
  int32_t LineEnd(int32_t position) const;
  float TextWidth(int32_t from, int32_t to);
  PPoint CaretPoint(int32_t position);
  void InvalidateOverlay();
  void PostShortcut(int32_t key, int32_t character, int32_t modifiers);
  int32_t MaxCharacters() const { return fCapacity / 2 - 1; }

  std::recursive_mutex fMutex;  // the text, selection and composition
  std::u16string fText;
  int32_t fCapacity = 0;
  PString fFinalText;
  float fFontSize = -1;
  PFont* fFont = nullptr;  // given, retained
  PFont* fFace = nullptr;  // the face drawn with, retained
  PRect fFrame;            // asked frame
  PRect fPlaced;           // after the placement rules
  std::atomic<int32_t> fResult{0};
  std::atomic<uint8_t> fCancelled{0};
  bool fShown = false;
  DoneCallback fDone = nullptr;
  ChangeCallback fChange = nullptr;
  int32_t fFlags = 0;
  void* fUserData = nullptr;
  EscapeCallback fEscape = nullptr;
  void* fEscapeData = nullptr;
  EscapeHandler fEscapeHandler;
  std::atomic<UIWindowBase*> fWindow{nullptr};
  int32_t fCharacterHeight = 0;
  int32_t fAnchor = 0;
  int32_t fCaret = 0;
  std::string fComposition;
  int32_t fCompositionCursor = 0;
  float fScrollX = 0;
  float fScrollY = 0;
  bool fPressed = false;
  bool fCloseRequested = false;
  bool fClosed = false;
};

// Hands one SDL event of a window to its open overlay (main thread): keys,
// text input and composition go to the overlay while an edit is open or
// closing; presses inside it are its own, a press elsewhere or the window
// losing focus ends the edit with its text. Answers whether the event was
// used up.
union SDL_Event;
class UISDLWindow;
bool HandleEditEvent(UISDLWindow* window, const SDL_Event& event);
