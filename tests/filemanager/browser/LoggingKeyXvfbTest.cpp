// The logging key pressed on a real X server: a browser window on a private
// Xvfb gets its keys from the server as a user's keyboard gives them (the
// XTest presses of xdotool, from scripts/packages.txt), through the display
// library and the main loop to the window's key handling; and where the log
// it switches on is written.

#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "filemanager/app/Application.h"
#include "filemanager/app/StartUp.h"
#include "filemanager/browser/BrowserWindowList.h"
#include "filemanager/browser/WindowListCommands.h"
#include "platform/ChildProcess.h"
#include "platform/UserFolders.h"
#include "tests/filemanager/app/HeadlessApp.h"
#include "tests/filemanager/browser/BrowserTestKit.h"
#include "tests/filemanager/browser/CommandsTestKit.h"
#include "tests/filemanager/browser/PlatformWindowsKit.h"
#include "tests/filemanager/operations/TempTrash.h"
#include "tests/framework/app/Eventually.h"
#include "tests/ui/sdl/XvfbWindows.h"
#include "ui/window/UIMainLoop.h"
#include "ui/window/UISDLWindow.h"
#include "ui/window/UIWindowServices.h"

// Last: the X headers it brings define names the others use.
#include <SDL_syswm.h>

namespace {

namespace fs = std::filesystem;

class LoggingKeyXvfb : public XvfbWindowFixture {};

// Runs xdotool with these arguments on the display the process talks to;
// true when it ended well.
bool Xdotool(const std::vector<std::string>& args) {
  const std::string program = platform::FindProgram("xdotool");
  if (program.empty()) return false;
  platform::CapturedProcess process;
  if (process.Start(program, args) != 0) return false;
  std::string output;
  const platform::CapturedRun run = process.Finish(60000, output);
  return run.exited && run.exit_code == 0;
}

// Shows the window and gives it the keyboard (no window manager gives it
// here; the server maps it only after a few passes of the loop).
void FocusWindow(UIWindowBase* window) {
  auto* sdl = static_cast<UISDLWindow*>(window);
  ASSERT_TRUE(PumpUntil([&] {
    return sdl->NativeWindow() && (SDL_GetWindowFlags(sdl->NativeWindow()) & SDL_WINDOW_SHOWN);
  }));
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  ASSERT_TRUE(SDL_GetWindowWMInfo(sdl->NativeWindow(), &info));
  const std::string id = std::to_string(static_cast<unsigned long>(info.info.x11.window));
  ASSERT_TRUE(PumpUntil([&] { return Xdotool({"windowfocus", "--sync", id}); }));
  ASSERT_TRUE(PumpUntil([&] { return SDL_GetKeyboardFocus() == sdl->NativeWindow(); }));
}

// Closes the list's windows and ends the child.
void EndChild(BrowserWindowList& list) {
  list.CloseWindows();
  list.QuitAll();
  EXPECT_TRUE(
      PumpUntil([&] { return list.CountWindows() == 0 && UIWindowBase::QuittingWindows() == 0; }));
  fflush(stdout);
  _exit(::testing::Test::HasFailure() ? 1 : 0);
}

// Ctrl+Alt+F10 never reaches a program under X (the server switches to a
// text console on it); Ctrl+Shift+F11 does, and switches logging on, then
// off again.
TEST_F(LoggingKeyXvfb, CtrlShiftF11FromTheServerSwitchesLogging) {
  if (platform::FindProgram("xdotool").empty()) GTEST_SKIP() << "xdotool is not installed";
  // Made here, not in the child, which ends without running destructors.
  BrowserTemp home, folder, cache;
  InChild([&] {
    // Nothing of this run reaches the user's home.
    setenv("HOME", home.path().c_str(), 1);
    StartTestFonts();
    RecordingHost host;
    PlatformWindowsKit windows(cache.path(), &host);
    BrowserWindowList& list = windows.list;
    list.OpenWindowAt(PString(folder.path().c_str()), PRect(20, 20, 660, 440));
    ASSERT_EQ(list.CountWindows(), 1);
    UIWindowBase* window = list.WindowAt(0);
    FocusWindow(window);
    if (HasFatalFailure()) _exit(1);

    auto logging = [&] {
      UIWindowAutoLock lock(window, false);
      return host.Logging();
    };
    ASSERT_FALSE(logging());
    ASSERT_TRUE(Xdotool({"key", "--clearmodifiers", "ctrl+shift+F11"}));
    EXPECT_TRUE(PumpUntil([&] { return logging(); })) << "Ctrl+Shift+F11 switched logging on";
    ASSERT_TRUE(Xdotool({"key", "--clearmodifiers", "ctrl+shift+F11"}));
    EXPECT_TRUE(PumpUntil([&] { return !logging(); })) << "and off again";
    EndChild(list);
  });
}

// The application as the program starts it, its data folder chosen from a
// home of the test's own and its windows' commands its own: Ctrl+Shift+F11
// switches logging on and the notice names the log in Documents, beside the
// data folder Documents/Quorl; a file selected with Ctrl+A and deleted with
// the Delete key is written there, and no log appears in the data folder.
TEST_F(LoggingKeyXvfb, ADeletionIsLoggedInDocumentsBesideTheDataFolder) {
  if (platform::FindProgram("xdotool").empty()) GTEST_SKIP() << "xdotool is not installed";
  // Made here, not in the child, which ends without running destructors:
  // a trash of the test's own, on the one volume of the home and the folder.
  TempTrash trash;
  ASSERT_TRUE(trash.Moved());
  const std::string home = (trash.Root() / "home").string();
  const std::string folder = (trash.Root() / "shown").string();
  const std::string doomed = folder + "/doomed.txt";
  fs::create_directories(home + "/Documents");
  fs::create_directories(folder);
  WriteText(doomed, "x");
  const std::string log = home + "/Documents/QuorlLog.txt";
  const std::string data = home + "/Documents/Quorl";
  InChild([&] {
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
    unsetenv("XDG_DOCUMENTS_DIR");
    StartTestFonts();
    // The data folder as start-up chooses it for a first start.
    const std::string documents = platform::DocumentsFolder();
    ASSERT_EQ(documents, home + "/Documents");
    PString error;
    const PString base = ChooseBaseFolder((home + "/program").c_str(), documents.c_str(),
                                          (home + "/public").c_str(), &error);
    ASSERT_EQ(std::string(base.Text()), documents);
    AppEnvironment environment = HeadlessAppEnvironment(base.Text(), documents);
    environment.program_folder = (home + "/program").c_str();
    // As the program with a window: the music libraries load when first read.
    environment.defer_music_libraries = true;
    PMessage context(Application::kContextWhat);
    // Never deleted: the child ends without running destructors.
    auto* app = new Application(&context, environment);
    app->Values().welcome_message_displayed = 1;
    auto* commands = new WindowListCommands(app);
    BrowserEnvironment browser;
    browser.store = app->Store();
    browser.settings = &app->Values();
    browser.last_closed = &app->LastClosed();
    browser.favourites = &app->Favourites();
    browser.watch_drives = false;
    browser.commands = commands;
    BrowserWindowList list(
        browser,
        [](const PRect& frame) -> UIWindowBase* {
          return CreatePlatformWindow(frame, "quorlwindow", "Quorl", kTestBrowserWindowKind,
                                      kTestBrowserWindowFlags, nullptr);
        },
        [](UIWindowBase* window) { window->Start(); });
    commands->SetWindowList(&list);
    app->SetBrowserWindowHost(&list);

    list.OpenWindowAt(PString(folder.c_str()), PRect(20, 20, 660, 440));
    ASSERT_EQ(list.CountWindows(), 1);
    UIWindowBase* window = list.WindowAt(0);
    BrowserWindow* shown = list.BrowserAt(0);
    FocusWindow(window);
    if (HasFatalFailure()) _exit(1);
    auto rows = [&] {
      UIWindowAutoLock lock(window, false);
      FileRowList* list_rows = shown->RowsOf(shown->CurrentTab());
      return list_rows ? list_rows->CountRows() : -1;
    };
    ASSERT_TRUE(PumpUntil([&] { return rows() == 1; })) << rows() << " rows";
    auto notice = [&] {
      UIWindowAutoLock lock(window, false);
      return std::string(shown->LastMessage().Text());
    };
    auto logging = [&] {
      UIWindowAutoLock lock(window, false);
      return commands->Logging();
    };

    ASSERT_TRUE(Xdotool({"key", "--clearmodifiers", "ctrl+shift+F11"}));
    ASSERT_TRUE(PumpUntil(logging)) << "Ctrl+Shift+F11 switched it on";
    EXPECT_EQ(notice(), "Logging enabled into file:\n" + log);
    ASSERT_TRUE(Xdotool({"key", "--clearmodifiers", "ctrl+a", "Delete"}));
    auto logged = [&] {
      const std::string text = ReadText(log);
      return text.find("DELETE_FILES_MOVE_TO_TRASH") != std::string::npos &&
             text.find("   [0]: " + doomed + "\n") != std::string::npos;
    };
    // The operation's lines come before its move: both are waited for.
    EXPECT_TRUE(PumpUntil([&] { return logged() && !fs::exists(doomed); })) << log << ":\n"
                                                                            << ReadText(log);
    EXPECT_TRUE(fs::is_directory(data + "/FolderCache"));
    EXPECT_FALSE(fs::exists(data + "/QuorlLog.txt"));

    ASSERT_TRUE(Xdotool({"key", "--clearmodifiers", "ctrl+shift+F11"}));
    EXPECT_TRUE(PumpUntil([&] { return !logging(); })) << "and off again";
    EXPECT_EQ(notice(), "Logging disabled");
    EndChild(list);
  });
  EXPECT_TRUE(fs::exists(trash.Root() / "data/Trash/files/doomed.txt"));
  EXPECT_FALSE(fs::exists(data + "/QuorlLog.txt"));
}

}  // namespace
