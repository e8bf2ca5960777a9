#pragma once

// Our own file dialog, drawn with the toolkit's controls in a window of its
// own; no dialog of the system is involved.

#include <atomic>
#include <cstdint>
#include <functional>

#include "framework/app/PSemaphore.h"
#include "framework/support/PString.h"
#include "ui/dialogs/UIFileChooser.h"

class PMessage;
class UIButton;
class UILabel;
class UIListView;
class UIScrollView;
class UIFilePanel;
class UIView;
class UIWindowBase;

// Our file dialog: a window of its own with the folder shown, a list of its
// entries, the file types, a name for a save, and Cancel and the default
// button. Run blocks the calling thread (the panel's "filepanell" looper)
// until the user confirms or cancels; the window's looper thread runs the
// controls, under the window lock, and calls the handlers below.
class UIFileDialog {
 public:
  UIFileDialog(UIFileDialogKind kind, const PString& title, const PString& filter,
               const PString& folder, const PString& default_name, UIWindowBase* owner);
  ~UIFileDialog();
  UIFileDialog(const UIFileDialog&) = delete;
  UIFileDialog& operator=(const UIFileDialog&) = delete;

  // 0 with the choice in `result`, or -1 (cancelled, or no window).
  int32_t Run(PString* result);

  // --- Handlers (the window's looper thread, window locked) ---
  void Confirm();
  void Cancel();
  void GoUp();
  void ChooseType(int32_t index);
  void SetName(const char* name);
  // The list's selection or a double click changed.
  void SelectionChanged(int32_t code, int32_t argument);

  // --- For tests and front ends (window locked) ---
  UIFileChooser& Chooser() { return fChooser; }
  UIWindowBase* Window() const { return fWindow; }
  UIListView* List() const { return fList; }
  UIScrollView* ListScroller() const { return fScroller; }
  UIButton* DefaultButton() const { return fDefault; }
  UIButton* CancelButton() const { return fCancel; }
  UIButton* NameField() const { return fNameField; }
  // Selects the rows of these entry names (the others are deselected).
  void SelectNames(const std::vector<const char*>& names);
  // The text of the default button: "Open", "Save" or "Choose".
  static const char* DefaultLabel(UIFileDialogKind kind);

  // Called with each dialog once its window shows (tests drive it).
  static void SetShownHook(std::function<void(UIFileDialog*)> hook);

 private:
  static bool WindowFilter(void* dialog, PMessage* message);
  static bool CloseFilter(void* dialog, PMessage* message);
  UIView* BuildViews();
  void Refill();
  void SyncSelection();
  void Finish(int32_t code);
  void ShowTypeMenu();
  void EditName();

  UIFileChooser fChooser;
  PString fTitle;
  PString fStartFolder;
  UIWindowBase* fOwner;
  UIWindowBase* fWindow = nullptr;
  UILabel* fFolderLabel = nullptr;
  UIListView* fList = nullptr;
  UIScrollView* fScroller = nullptr;
  UIButton* fTypeButton = nullptr;
  UIButton* fNameField = nullptr;
  UIButton* fDefault = nullptr;
  UIButton* fCancel = nullptr;
  bool fRefilling = false;
  PSemaphore fDone;
  std::atomic<bool> fFinished{false};
  int32_t fCode = -1;
  PString fResult;
};
