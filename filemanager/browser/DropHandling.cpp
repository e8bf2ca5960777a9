/*
 * Turns a drop into one copy, move or link request, checking effect, target and file list in that
 * order and stopping at the first failure with an error text.
 */
#include <cerrno>
#include <vector>

#include "filemanager/app/Application.h"
#include "filemanager/browser/BrowserWindow.h"
#include "filemanager/operations/FileOperations.h"
#include "framework/app/PMessage.h"
#include "platform/FileSystem.h"
#include "ui/view/UIView.h"
#include "ui/window/UIDragDrop.h"
#include "ui/window/UIWindowBase.h"

void BrowserWindow::HandleDrop(UIView* view, PMessage* message, const char* target) {
  UIWindowBase* window = view && view->Window() ? view->Window() : window_;
  auto show = [this, window](const char* text) {
    last_message_ = text;
    if (window) UIWindowBase::ShowErrorText(window, text);
  };
  int32_t effect = kDropEffectNone;
  // A null message also ends as no effect and returns just below, so the later reads can use
  // message unchecked.
  if (!message || message->FindInt32("drop_effect", &effect) != 0) effect = kDropEffectNone;
  if (effect == kDropEffectNone) {
    show("Invalid drop effect!");
    return;
  }
  // A link to a folder is a folder to drop into.
  platform::FileStat status;
  // A null target takes the -ENOENT path and is rejected before target_path is built from it.
  const int result =
      target ? platform::StatFollowAt(platform::kCurrentFolder, target, &status) : -ENOENT;
  if (result == -EACCES || result == -EPERM) {
    show("Permission denied!");
    return;
  }
  if (result != 0) {
    show("Invalid drop target!");
    return;
  }
  const PString target_path(target);
  // The mask keeps only the file type bits: 0040755 gives 0040000, a folder, while 0100644 gives
  // 0100000. A drop on the file /a/b.txt therefore goes to /a.
  const bool folder = (status.mode & 0170000) == 0040000;
  const PString destination = folder ? target_path : target_path.ParentPath();
  std::vector<const char*> files;
  const char* file = nullptr;
  for (int32_t i = 0; message->FindString("file", &file, i) == 0; i++) files.push_back(file);
  if (files.empty()) {
    show("No file dropped?");
    return;
  }
  // Copy and move both allowed (3), or anything unknown, copies.
  const int32_t kind = effect == kDropEffectMove   ? MOVE_FILES
                       : effect == kDropEffectLink ? SOFT_LINK_FILES
                                                   : COPY_FILES;
  FileOperations* operations = environment_.operations;
  // The application's operations serve only when the environment has none; with neither, the drop
  // ends without an error text.
  if (!operations && gApp) operations = gApp->GetFileOperations();
  if (!operations) return;
  operations->Execute(kind, files.data(), int32_t(files.size()), destination.Text(), MODE_NEW);
}
