#pragma once

// The file panel that runs our own drawn file dialog on a looper of its
// own.

#include <atomic>
#include <cstdint>
#include <functional>

#include "framework/support/PString.h"

class PLooper;
class PMessage;
class UIWindowBase;

// A file dialog for a window that does not block the window's looper: the
// dialog (ours, drawn with the toolkit's controls over the file system) runs
// on a looper of its own, "filepanell", and the completion is called there
// with the panel, once, and only after the user confirmed a choice. A
// cancelled dialog calls nothing and leaves the panel's result empty.
//
// The caller creates the panel with new, sets the filter, calls Show and
// keeps the panel until the dialog has ended (IsRunning false); a completion
// that touches views takes their window's lock itself.
class UIFilePanel {
 public:
  enum Mode : int32_t {
    kSave = 0x1,
    kFolder = 0x4,  // with bit 0x2 clear
    kSeveral = 0x8,
  };
  using Completion = std::function<void(UIFilePanel*)>;

  UIFilePanel(int32_t mode, const char* folder, const char* default_name, const char* title,
              Completion completion);
  virtual ~UIFilePanel();
  UIFilePanel(const UIFilePanel&) = delete;
  UIFilePanel& operator=(const UIFilePanel&) = delete;

  // "Name:pattern:Name:pattern...", at most eight pairs.
  void SetFilter(const char* text) { fFilter.SetTo(text ? text : ""); }
  const PString& Filter() const { return fFilter; }
  void SetFolder(const char* folder) { fFolder.SetTo(folder ? folder : ""); }
  void SetDefaultName(const char* name) { fDefaultName.SetTo(name ? name : ""); }
  int32_t Mode() const { return fMode; }
  const PString& StartFolder() const { return fFolder; }
  const PString& DefaultName() const { return fDefaultName; }
  const PString& Title() const { return fTitle; }

  // Result code -1, then the dialog on the "filepanell" looper; returns at
  // once. Refused (false) while a dialog of this panel is still open.
  bool Show(UIWindowBase* owner);
  // The dialog on the calling thread: its result code, no completion.
  int32_t RunNow();
  // Whether the dialog of Show is still open or its completion still runs.
  bool IsRunning() const { return fRunning.load(); }

  // The chosen path (UTF-8); for several files each path followed by "\n".
  const PString& Path() const { return fResult; }
  const PString& ResultFolder();
  const PString& ResultLeaf();
  // 0 after a confirmed choice, -1 otherwise.
  int32_t ResultCode() const { return fResultCode; }
  UIWindowBase* OwnerWindow() const { return fOwner; }

  // The dialog itself: answers the result code and sets `result`. Tests and
  // other front ends may replace it (null restores ours).
  using DialogFunction = std::function<int32_t(UIFilePanel* panel, PString* result)>;
  static void SetDialogFunction(DialogFunction function);

 private:
  static bool LooperFilter(void* panel, PMessage* message);
  int32_t RunDialog();

  int32_t fMode;
  PString fFolder;
  PString fDefaultName;
  PString fTitle;
  PString fFilter;
  PString fResult;
  PString fParentText;
  PString fLeafText;
  int32_t fResultCode = -1;
  Completion fCompletion;
  PLooper* fLooper = nullptr;
  UIWindowBase* fOwner = nullptr;
  std::atomic<bool> fRunning{false};
};

// Our dialog for a panel (the default dialog function).
int32_t RunFileDialog(UIFilePanel* panel, PString* result);
