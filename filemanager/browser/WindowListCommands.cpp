#include "filemanager/browser/WindowListCommands.h"

#include "filemanager/app/Application.h"
#include "filemanager/app/TabSet.h"
#include "filemanager/browser/BrowserWindow.h"
#include "filemanager/browser/BrowserWindowList.h"
#include "filemanager/model/ProgramLog.h"
#include "filemanager/operations/FileOperations.h"
#include "ui/controls/UIButtons.h"
#include "ui/window/UIWindowBase.h"

FileOperations* WindowListCommands::Operations() {
  return application_->GetFileOperations();
}

void WindowListCommands::OpenWindowAt(const PString& path, const PRect& frame) {
  if (!windows_) return;
  // The list places a window 20 right and down of its reference.
  windows_->OpenWindowLater(
      path, PRect(frame.left - 20, frame.top - 20, frame.right - 20, frame.bottom - 20));
}

void WindowListCommands::NewWindowWithTab(TabInfo* tab, const PRect& frame) {
  if (windows_)
    windows_->NewWindowWithTabLater(tab, frame);
  else
    delete tab;
}

void WindowListCommands::MarkCutEntries(BrowserWindow* origin, const std::vector<PString>* paths) {
  if (origin) ApplyCutMarks(origin, paths);
  // Other windows change their own entries on their own loopers.
  std::vector<PString> copy;
  const bool clear = paths == nullptr;
  if (paths) copy = *paths;
  if (!windows_) return;
  windows_->ForEachMainWindow([&](UIWindowBase* window, BrowserWindow* browser) {
    if (browser == origin) return;
    std::weak_ptr<BrowserWindow*> alive = browser->Alive();
    window->RunLambda([alive, browser, copy, clear] {
      if (auto held = alive.lock(); held && *held) ApplyCutMarks(browser, clear ? nullptr : &copy);
    });
  });
}

void WindowListCommands::QuitApplication() {
  if (quit) quit();
}

// The questions and error boxes are notices of the window itself: a native
// box would have to run on the main thread while this looper holds the
// window, and a looper that waited for an answer could never get it.
void WindowListCommands::AskOK(UIWindowBase* window, const char* title, const char* text,
                               std::function<void()> on_ok) {
  if (!window) return;
  UILabel* body = UILabel::UILabelPlain(text, true);
  const PRect bounds = window->Bounds();
  const PRect anchor(bounds.Width() / 2, bounds.Height() / 3, bounds.Width() / 2 + 1,
                     bounds.Height() / 3 + 1);
  if (!window->ShowNotice(anchor, -1, body, title, 3, 0, std::move(on_ok), false, false, false,
                          false, 0, 0, nullptr, nullptr))
    delete body;
}

void WindowListCommands::ShowErrorBox(UIWindowBase* window, const char* title, const char* text) {
  UIWindowBase::ShowInfoText(window, title, text, true);
}

// One switch for the whole process (the extractors' traces), copied into
// the file-operation manager, which logs its operations by its own.
void WindowListCommands::SetLogging(bool on) {
  SetLoggingEnabled(on);
  Operations()->SetLoggingEnabled(on);
}

bool WindowListCommands::Logging() const {
  return IsLoggingEnabled();
}

bool WindowListCommands::AutoUpdateGetInfo() const {
  return application_->Values().auto_update_get_info != 0;
}

TabSetList* WindowListCommands::TabSets() {
  return &application_->TabSets();
}

FolderPathList* WindowListCommands::Favourites() {
  return &application_->Favourites();
}

void WindowListCommands::FavouritesChanged() {
  application_->SaveFavourites();
}
