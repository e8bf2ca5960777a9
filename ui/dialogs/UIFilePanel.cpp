#include "ui/dialogs/UIFilePanel.h"

#include <mutex>

#include "framework/app/PLooper.h"
#include "framework/app/PMessage.h"
#include "framework/support/FourCC.h"

namespace {

constexpr uint32_t kGoWhat = FrameworkTag("GO!!");

std::mutex& DialogFunctionMutex() {
  static std::mutex mutex;
  return mutex;
}

UIFilePanel::DialogFunction& InstalledDialogFunction() {
  static UIFilePanel::DialogFunction function;
  return function;
}

}  // namespace

UIFilePanel::UIFilePanel(int32_t mode, const char* folder, const char* default_name,
                         const char* title, Completion completion)
    : fMode(mode),
      fFolder(folder ? folder : ""),
      fDefaultName(default_name ? default_name : ""),
      fTitle(title ? title : ""),
      fCompletion(std::move(completion)) {}

UIFilePanel::~UIFilePanel() = default;

void UIFilePanel::SetDialogFunction(DialogFunction function) {
  std::lock_guard<std::mutex> guard(DialogFunctionMutex());
  InstalledDialogFunction() = std::move(function);
}

int32_t UIFilePanel::RunDialog() {
  DialogFunction function;
  {
    std::lock_guard<std::mutex> guard(DialogFunctionMutex());
    function = InstalledDialogFunction();
  }
  // The result changes only with a confirmed choice: a cancelled dialog
  // leaves the panel as it was.
  PString result;
  int32_t code = function ? function(this, &result) : RunFileDialog(this, &result);
  if (code == 0) fResult = result;
  return code;
}

bool UIFilePanel::Show(UIWindowBase* owner) {
  if (fRunning.exchange(true)) return false;
  fResultCode = -1;
  fOwner = owner;
  fLooper = new PLooper("filepanell");
  fLooper->AddFilter(PLooper::kAnyWhat, &UIFilePanel::LooperFilter, this);
  if (fLooper->Run() <= 0) {
    // No thread: nothing was shown and nothing will be called.
    fLooper->Quit();
    fLooper = nullptr;
    fRunning.store(false);
    return false;
  }
  fLooper->PostWhat(kGoWhat);
  return true;
}

bool UIFilePanel::LooperFilter(void* user_data, PMessage* message) {
  auto* panel = static_cast<UIFilePanel*>(user_data);
  if (message->what != kGoWhat) return true;  // every other message is swallowed
  panel->fResultCode = panel->RunDialog();
  if (panel->fResultCode == 0 && panel->fCompletion) panel->fCompletion(panel);
  PLooper* looper = panel->fLooper;
  panel->fLooper = nullptr;
  // From here on the looper does not touch the panel: the caller may delete
  // it as soon as IsRunning turns false.
  panel->fRunning.store(false);
  looper->PostWhat(PLooper::kQuitRequest);
  return true;
}

int32_t UIFilePanel::RunNow() {
  fResultCode = RunDialog();
  return fResultCode;
}

const PString& UIFilePanel::ResultFolder() {
  fParentText = fResult.ParentPath();
  return fParentText;
}

const PString& UIFilePanel::ResultLeaf() {
  fLeafText = fResult.LeafName();
  return fLeafText;
}
