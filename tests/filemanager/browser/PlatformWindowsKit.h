#pragma once

// Browser windows on real platform windows, made as the program makes its
// browser windows, over a folder store of their own: for tests under Xvfb.

#include <cstdint>
#include <string>

#include "filemanager/app/Application.h"
#include "filemanager/app/Favourites.h"
#include "filemanager/browser/BrowserWindowList.h"
#include "filemanager/model/FolderStore.h"
#include "ui/window/UISDLWindow.h"
#include "ui/window/UIWindowBase.h"

// The kind and the flag word the program's browser windows are made with.
constexpr int32_t kTestBrowserWindowKind = 1;
constexpr int32_t kTestBrowserWindowFlags =
    UIWindowBase::kWindowUnreadBit0 | UIWindowBase::kWindowUnreadBit1 |
    UIWindowBase::kWindowUnreadBit2 | UIWindowBase::kWindowUnreadBit3 |
    UIWindowBase::kWindowResizable | UIWindowBase::kWindowUnreadBit21;

// The window list's commands go to `host`; no drive watch runs. Settings
// may be changed until the first window opens.
struct PlatformWindowsKit {
  PlatformWindowsKit(const std::string& cache, BrowserCommandHost* host)
      : store(cache.c_str(), true), list(Environment(this, host), MakeWindow, StartWindow) {}

  FolderStore store;
  FolderPathList last_closed, favourites;
  AppSettings settings;
  BrowserWindowList list;

 private:
  static BrowserEnvironment Environment(PlatformWindowsKit* kit, BrowserCommandHost* host) {
    kit->settings.welcome_message_displayed = 1;
    BrowserEnvironment environment;
    environment.settings = &kit->settings;
    environment.store = &kit->store;
    environment.last_closed = &kit->last_closed;
    environment.favourites = &kit->favourites;
    environment.watch_drives = false;
    environment.commands = host;
    return environment;
  }
  static UIWindowBase* MakeWindow(const PRect& frame) {
    return CreatePlatformWindow(frame, "quorlwindow", "Quorl", kTestBrowserWindowKind,
                                kTestBrowserWindowFlags, nullptr);
  }
  static void StartWindow(UIWindowBase* window) { window->Start(); }
};
