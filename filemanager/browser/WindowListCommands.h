#pragma once

#include "filemanager/browser/BrowserCommands.h"

class Application;
class BrowserWindowList;

// The program's command host: the application's file operations and
// settings, the window list for new windows and cut marks, the native
// windows' message boxes. Lives as long as the window list.
class WindowListCommands : public BrowserCommandHost {
 public:
  explicit WindowListCommands(Application* application) : application_(application) {}
  // Set once the list exists (the list's windows are made with this host).
  void SetWindowList(BrowserWindowList* windows) { windows_ = windows; }

  FileOperations* Operations() override;
  void OpenWindowAt(const PString& path, const PRect& frame) override;
  void NewWindowWithTab(TabInfo* tab, const PRect& frame) override;
  void MarkCutEntries(BrowserWindow* origin, const std::vector<PString>* paths) override;
  void QuitApplication() override;
  void AskOK(UIWindowBase* window, const char* title, const char* text,
             std::function<void()> on_ok) override;
  void ShowErrorBox(UIWindowBase* window, const char* title, const char* text) override;
  void SetLogging(bool on) override;
  bool Logging() const override;
  bool AutoUpdateGetInfo() const override;
  TabSetList* TabSets() override;
  FolderPathList* Favourites() override;
  void FavouritesChanged() override;

  // Posts the quit request of the application ('QWIT').
  std::function<void()> quit;

 private:
  Application* application_;
  BrowserWindowList* windows_ = nullptr;
};
