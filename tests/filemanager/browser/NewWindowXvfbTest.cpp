// Keys that open a new browser window run on the window's looper, which
// holds the window while it handles them. A native window is made on the
// main thread, and the main thread takes each window's lock to draw it: the
// looper must never wait for it. Real windows on a private Xvfb, with the
// test's thread as the main thread running the loop's passes.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "filemanager/browser/BrowserFileListCommands.h"
#include "filemanager/browser/BrowserWindowList.h"
#include "filemanager/filelist/InfoWindow.h"
#include "tests/filemanager/browser/BrowserTestKit.h"
#include "tests/filemanager/browser/CommandsTestKit.h"
#include "tests/filemanager/browser/PlatformWindowsKit.h"
#include "tests/ui/sdl/XvfbWindows.h"
#include "ui/window/UIEvents.h"
#include "ui/window/UIMainLoop.h"
#include "ui/window/UISDLWindow.h"
#include "ui/window/UIWindowServices.h"

namespace {

class NewWindowXvfb : public XvfbWindowFixture {};

// An info window as far as the browser's activation goes.
class OnTopWindow : public TestWindow {
 public:
  OnTopWindow() : TestWindow(200, 100, 0, false) {}
  void SetAlwaysOnTop(bool on) override {
    std::lock_guard<std::mutex> lock(mutex);
    on_top.push_back(on);
  }
  std::vector<bool> Calls() {
    std::lock_guard<std::mutex> lock(mutex);
    return on_top;
  }
  std::mutex mutex;
  std::vector<bool> on_top;
};

// The application's host as far as windows go: it hands them to the list
// as the program's host does.
class ListHost : public RecordingHost {
 public:
  void OpenWindowAt(const PString& path, const PRect& frame) override {
    list->OpenWindowLater(path, frame);
  }
  void NewWindowWithTab(TabInfo* tab, const PRect& frame) override {
    list->NewWindowWithTabLater(tab, frame);
  }
  BrowserWindowList* list = nullptr;
};

// The main thread's task queue, as the application's is.
class MainTasks {
 public:
  void Add(std::function<void()> work) {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(work));
  }
  void Run() {
    std::vector<std::function<void()>> due;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      due.swap(tasks_);
    }
    for (auto& task : due) task();
  }

 private:
  std::mutex mutex_;
  std::vector<std::function<void()>> tasks_;
};

void PostKey(UIWindowBase* window, int32_t key, int32_t modifiers, int32_t character) {
  PMessage message(kKeyDownMessage);
  message.AddInt32("key", key);
  message.AddInt32("modifiers", modifiers);
  message.AddInt32("char", character);
  const char mapped[2] = {char(character), 0};
  message.AddString("mappedchar", mapped);
  window->PostMessage(message);
}

TEST_F(NewWindowXvfb, KeysOpenWindowsWhileTheLoopDraws) {
  // The store's folder too is made (and removed) here: the child ends
  // without running its destructors.
  BrowserTemp a, b, c, cache;
  InChild([&] {
    StartTestFonts();
    ListHost host;
    MainTasks tasks;
    PlatformWindowsKit windows(cache.path(), &host);
    windows.settings.always_on_top_get_info = 1;
    BrowserWindowList& list = windows.list;
    list.run_on_main_thread = [&tasks](std::function<void()> work) { tasks.Add(std::move(work)); };
    host.list = &list;
    // Runs loop passes and main-thread tasks until `done` holds (bounded:
    // the bound only ends a test that would otherwise hang).
    auto pump = [&](const std::function<bool()>& done) {
      return PumpUntil([&] {
        tasks.Run();
        return done();
      });
    };

    list.OpenWindowAt(PString(a.path().c_str()), PRect(0, 0, 640, 420));
    ASSERT_EQ(list.CountWindows(), 1);
    BrowserWindow* first = list.BrowserAt(0);
    UIWindowBase* window = list.WindowAt(0);
    {
      UIWindowAutoLock lock(window, false);
      first->OpenFolder(PString(b.path().c_str()), true);
      first->OpenFolder(PString(c.path().c_str()), true);
    }
    ASSERT_TRUE(pump([&] { return first->Tabs().tabs.CountItems() == 3; }));

    // Ctrl+Down: the current tab (c) moves to a window of its own.
    PostKey(window, kKeyDown, kModCtrl, 0);
    ASSERT_TRUE(pump([&] { return list.CountWindows() == 2; })) << "Ctrl+Down";
    BrowserWindow* moved = list.BrowserAt(1);
    ASSERT_TRUE(pump([&] {
      UIWindowAutoLock lock(list.WindowAt(1), false);
      return moved->Tabs().tabs.CountItems() == 1;
    }));
    {
      UIWindowAutoLock lock(list.WindowAt(1), false);
      EXPECT_EQ(std::string(moved->Tabs().tabs.ItemAt(0)->path.Text()), c.path());
    }

    // Ctrl+Shift+O: the current tab (b) moves on.
    PostKey(window, 'O', kModCtrl | kModShift, 'O');
    ASSERT_TRUE(pump([&] { return list.CountWindows() == 3; })) << "Ctrl+Shift+O";
    // Ctrl+O: a new window on the drives.
    PostKey(window, 'O', kModCtrl, 'o');
    ASSERT_TRUE(pump([&] { return list.CountWindows() == 4; })) << "Ctrl+O";
    {
      UIWindowAutoLock lock(window, false);
      EXPECT_EQ(first->Tabs().tabs.CountItems(), 1);
      EXPECT_EQ(std::string(first->Tabs().tabs.ItemAt(0)->path.Text()), a.path());
    }

    // Activation (main thread) reaches the tabs' info windows on the looper.
    OnTopWindow info;
    {
      UIWindowAutoLock lock(window, false);
      InfoWindowState& state = InfoStateOf(first, first->Tabs().tabs.ItemAt(0));
      state.windows.push_back(&info);
      state.is_live = [&info](UIWindowBase* w) { return w == &info; };
    }
    auto* sdl = static_cast<UISDLWindow*>(window);
    sdl->SetActiveFrom(true, false);
    sdl->SetActiveFrom(false, false);
    auto last = [&info](bool on) {
      const std::vector<bool> calls = info.Calls();
      return !calls.empty() && calls.back() == on;
    };
    ASSERT_TRUE(pump([&] { return last(false); }));
    sdl->SetActiveFrom(true, false);
    ASSERT_TRUE(pump([&] { return last(true); }));

    // The windows quit as at the program's end (their readers and loopers
    // are joined); the process ends here, before the list and the store.
    list.CloseWindows();
    list.QuitAll();
    EXPECT_TRUE(
        pump([&] { return list.CountWindows() == 0 && UIWindowBase::QuittingWindows() == 0; }));
    fflush(stdout);
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  });
}

}  // namespace
