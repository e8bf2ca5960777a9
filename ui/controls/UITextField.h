#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "framework/app/PLock.h"
#include "framework/support/PRect.h"
#include "framework/support/PString.h"
#include "ui/view/UIView.h"
#include "ui/window/UIEvents.h"

class PBitmap;
class PMessage;
class PStyledText;
class TextHistory;
class UINativeEdit;

// A one-line (or multi-line) text entry that draws its text in a box, with
// an optional label at its left or above it. A press in the box opens the
// window's edit overlay over it; the text comes back when the edit ends. A
// field with a history shows an arrow zone at the right end of its box that
// pops up the recent entries, and adds every committed non-empty text.
//
// Threads. Drawing, presses and every setter but the text ones run on the
// window's looper thread (or with the window lock held). The overlay calls
// the field back on the main thread (or on the thread that opens the next
// overlay) with no window lock held: there the field only stores the final
// text under its own lock, and hands the rest of the completion and every
// key to the window's looper, in the order they came. So the done, typing
// and tab functions, the history and the posted message always run on the
// looper under the window lock, whether or not the lock is bound to it.
// Text, GetString, SetText and SetString are safe from any thread.
class UITextField : public UIView {
 public:
  using FieldFunction = std::function<void(UITextField*)>;
  using HistoryFunction = std::function<void(TextHistory*)>;

  enum Flag : int32_t {
    kSingleLine = 0x1,    // Return ends the edit; the height is one line
    kFramed = 0x40,       // a one-unit border; the box lies inside it
    kLabelAbove = 0x100,  // the label stands above the box
    kSelectAll = 0x200,   // the overlay selects its text when it opens
    kEditAtDraw = 0x400,  // an edit starts at the next drawing
    kReadOnly = 0x800,    // presses do not start an edit
    kCentred = 0x1000,    // the overlay centres its text (single line)
  };
  // Width of the history's arrow zone at the right end of the box.
  static constexpr float kHistoryZone = 16;

  UITextField(float width, int32_t flags);
  static UITextField* UITextFieldWithLabel(const char* label, float label_width, int32_t flags);
  static UITextField* UITextFieldWithWidthAndLabel(float width, const char* label,
                                                   float label_width, int32_t flags);
  // The message is copied (null: none).
  static UITextField* UITextFieldWithMessage(float width, const char* label, float label_width,
                                             int32_t flags, const PMessage* message);
  ~UITextField() override;

  // --- View operations ---
  void Draw(PBitmap& canvas) override;
  void MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) override;
  void MouseMoved(PPoint point, int32_t transit, PMessage* drag) override {}
  void ComputePreferredSize() override;
  void MoveTo(PPoint point, bool invalidate) override;
  void ResizeTo(float width, float height, bool invalidate) override;
  void Notify(uint32_t code) override {}

  // --- Text (any thread) ---
  // A copy of the current text: while an edit of this field is open, the
  // overlay's text as typed so far; otherwise the field's own.
  PString Text();
  void GetString(PString& out) { out = Text(); }
  // Null changes nothing. Ends the live view of an open edit: the field
  // answers this text until the edit ends.
  void SetText(const char* text);
  void SetString(const PString& text);

  // --- Label ---
  const char* LabelText() const;
  void SetLabel(const char* text);
  float LabelWidth() const { return fLabelWidth; }
  void SetLabelWidth(float width);

  // --- Notifications ---
  // Called when an edit ends, committed or cancelled (WasCommitted tells).
  void SetChangedFunction(FieldFunction function) { fDoneFunction = std::move(function); }
  UITextField* NotifyChanged();
  // Called at every key while the overlay is open.
  void SetTypingFunction(FieldFunction function) { fTypingFunction = std::move(function); }
  void NotifyTyping();
  // Called for the Tab key instead of the typing function.
  void SetTabFunction(FieldFunction function) { fTabFunction = std::move(function); }
  // Copied; null deletes the field's message. Posted when no function is
  // set, with "enterpressed" (true when an edit ended, false for a key),
  // "committed" (false for a cancelled edit and for keys) and "element".
  void SetMessage(const PMessage* message);
  // Whether the edit last reported ended committed (Escape: false).
  bool WasCommitted() const { return fCommitted; }

  // --- Editing ---
  // Starts an edit through the window's normal press path (a press at the
  // box's left-top corner).
  void StartEditing();
  bool IsEditing() const { return fEditing; }
  bool IsHistoryMenuOpen() const { return fHistoryOpen; }

  // --- Geometry ---
  // Window coordinates; where the text is drawn and presses start an edit.
  PRect TextBox();
  int32_t FieldFlags() const { return fFieldFlags; }
  float LineHeight() const { return fLineHeight; }

  TextHistory* history = nullptr;  // not owned
  HistoryFunction history_function;

 private:
  // What the overlay's callbacks reach the field through: the destructor
  // clears `field` under the mutex, so a late callback finds nothing.
  struct Link {
    std::mutex mutex;
    UITextField* field = nullptr;
    UIWindowBase* window = nullptr;  // of the open edit
  };

  UITextField(float width, const char* label, float label_width, int32_t flags, float start_height,
              const PMessage* message);
  void ComputeTextBox();
  float LabelColumnWidth();
  void OpenHistoryMenu();
  void BeginEdit();
  // The overlay's callbacks (main thread, no window lock).
  static void EditEnded(const std::shared_ptr<Link>& link, int64_t serial, const PString& text,
                        bool committed);
  static void KeyTyped(const std::shared_ptr<Link>& link, UIEditInput input);
  // Their halves on the window's looper.
  void FinishEdit(int64_t serial, const PString& text, bool committed);
  void ReportKey(UIEditInput input);
  void PostFieldMessage(bool enter_pressed, bool committed);
  void ReleaseHelpHold(UIWindowBase* window);

  std::shared_ptr<Link> fLink;
  bool fHistoryOpen = false;
  float fLabelWidth = -1;
  std::unique_ptr<PStyledText> fLabel;
  PRect fTextBox;
  PRect fBoxFrame;  // the frame fTextBox was computed for
  float fTextXOffset = 4;
  float fTextYOffset = 0;
  std::unique_ptr<PStyledText> fText;
  float fLabelHeight = 0;
  bool fEditing = false;
  bool fCommitted = false;
  std::unique_ptr<PMessage> fMessage;
  int32_t fFieldFlags = 0;
  float fWidth = 10;
  float fHeight = 0;
  float fLineHeight = 0;
  int32_t fLabelPosition = 0;  // 0 left, 1 above
  FieldFunction fDoneFunction, fTabFunction, fTypingFunction;

  // Guarded by fLock (the text, and the edit's bookkeeping that the
  // overlay's callbacks touch).
  PLock fLock;
  int64_t fEditSerial = 0;  // the latest edit of this field
  bool fCompletionDone = false;
  bool fLive = false;
  bool fHelpHeld = false;
  std::shared_ptr<UINativeEdit> fOverlay;  // of the live edit
};
