#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "filemanager/app/Application.h"
#include "filemanager/browser/BrowserWindowList.h"
#include "filemanager/operations/ChangeWatcher.h"
#include "framework/app/PThread.h"
#include "framework/storage/FileHelpers.h"
#include "framework/storage/PBuffer.h"
#include "tests/filemanager/app/HeadlessApp.h"
#include "tests/filemanager/browser/BrowserTestKit.h"
#include "tests/filemanager/operations/TempTrash.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UIPanels.h"
#include "ui/window/UIEvents.h"
#include "ui/window/UIMainLoop.h"

namespace {

// One run of the application with its window list on headless windows.
class AppRun {
 public:
  // `saved`: the settings of an earlier run, as a restart reads them.
  explicit AppRun(const BrowserTemp& base, bool watch_drives = false,
                  const PMessage* saved = nullptr) {
    StartTestFonts();
    AppEnvironment environment = HeadlessAppEnvironment(base.path(), base.path());
    context = saved ? std::make_unique<PMessage>(*saved)
                    : std::make_unique<PMessage>(Application::kContextWhat);
    app = new Application(context.get(), environment);
    BrowserEnvironment browser;
    browser.store = app->Store();
    browser.settings = &app->Values();
    browser.last_closed = &app->LastClosed();
    browser.favourites = &app->Favourites();
    browser.watch_drives = watch_drives;
    list = std::make_unique<BrowserWindowList>(
        browser,
        [this](const PRect& frame) {
          windows.push_back(std::make_unique<TestWindow>(int32_t(frame.Width()),
                                                         int32_t(frame.Height()), 0, false));
          return windows.back().get();
        },
        nullptr);
    app->SetBrowserWindowHost(list.get());
  }
  // The application goes first (it writes last_state), then the windows.
  void End() {
    delete app;
    app = nullptr;
    list.reset();
    for (auto& window : windows) window->SetRootView(nullptr, false, true, false);
    windows.clear();
  }
  ~AppRun() {
    if (app) End();
  }

  std::unique_ptr<PMessage> context;
  Application* app = nullptr;
  std::vector<std::unique_ptr<TestWindow>> windows;
  std::unique_ptr<BrowserWindowList> list;
};

void ClickTreeButton(TestWindow* window, BrowserWindow* browser) {
  OnLooperOf(window, [&] {
    window->Render();
    const PRect f = browser->Tree().button->Frame();
    const PPoint centre(std::floor((f.left + f.right) / 2), std::floor((f.top + f.bottom) / 2));
    window->SetPointer(centre, 0);
    window->RouteMouseMoved(centre, nullptr);
    window->RouteMouseDown(centre, 0, 1, 1);
    window->SetPointer(centre, 0);
    window->RouteMouseUp(centre);
  });
  OnLooperOf(window, [] {});  // what the click posted
}

std::vector<std::string> Paths(BrowserWindow* window) {
  std::vector<std::string> paths;
  for (int32_t i = 0; i < window->Tabs().tabs.CountItems(); i++)
    paths.emplace_back(window->Tabs().tabs.ItemAt(i)->path.Text());
  return paths;
}

TEST(WindowList, QuitSavesEveryWindowAndARestartBringsThemBack) {
  BrowserTemp base, a, b, c;
  {
    AppRun run(base);
    EXPECT_EQ(run.app->RestoreLastState(), 1);  // first start: the drives window
    ASSERT_EQ(run.list->CountWindows(), 1);
    EXPECT_EQ(Paths(run.list->BrowserAt(0)), std::vector<std::string>{"#drives"});
    run.list->QuitRequested(run.list->WindowAt(0), 0);  // the only window stays
    ASSERT_EQ(run.list->CountWindows(), 1);
    run.app->OpenBrowserWindow(PString(a.path().c_str()));
    run.app->OpenBrowserWindow(PString((a / "missing").c_str()));  // opens nothing
    ASSERT_EQ(run.list->CountWindows(), 2);
    // The second window of two may close: it leaves both lists at once.
    EXPECT_TRUE(run.list->QuitRequested(run.list->WindowAt(0), 0));
    run.list->WindowQuitting(run.windows[0].get());
    ASSERT_EQ(run.list->CountWindows(), 1);
    run.app->OpenBrowserWindow(PString(c.path().c_str()));
    BrowserWindow* first = run.list->BrowserAt(0);
    first->OpenFolder(PString(b.path().c_str()), false);
    first->TabBar()->SelectTab(1);
    run.list->BrowserAt(1)->SetTreeWidth(300);
    run.End();
  }
  void* block = nullptr;
  const int32_t length =
      ReadWholeFile((base.path() + "/Quorl/Settings/last_state").c_str(), &block);
  ASSERT_GT(length, 12);
  PBuffer file(block, length);
  EXPECT_EQ(file.ReadUInt32(), FrameworkTag("QORL"));
  EXPECT_EQ(file.ReadInt32(), 1);
  EXPECT_EQ(file.ReadInt32(), 2);
  for (int32_t i = 0; i < 2; i++) {
    const int32_t at = file.Position();
    EXPECT_EQ(file.ReadUInt32(), FrameworkTag("Quor"));
    EXPECT_EQ(file.ReadInt32(), 4);
    file.SetPosition(at);
    BrowserEnvironment quiet;
    quiet.watch_drives = false;
    BrowserWindow record(quiet);
    ASSERT_EQ(record.LoadState(file), 0);
  }
  EXPECT_EQ(file.Remaining(), 0);
  free(block);

  AppRun again(base);
  EXPECT_EQ(again.app->RestoreLastState(), 2);
  ASSERT_EQ(again.list->CountWindows(), 2);
  EXPECT_EQ(Paths(again.list->BrowserAt(0)), (std::vector<std::string>{a.path(), b.path()}));
  EXPECT_EQ(again.list->BrowserAt(0)->TabBar()->CurrentIndex(), 1);
  EXPECT_EQ(Paths(again.list->BrowserAt(1)), std::vector<std::string>{c.path()});
  EXPECT_EQ(again.list->BrowserAt(1)->Tree().width, 300);
}

// The drive watcher's thread starts once the list made the window, off the
// way to its first frame; a browser on its own watches nothing yet.
TEST(WindowList, AWindowMadeByTheListWatchesDrives) {
  BrowserTemp base;
  AppRun run(base, true);
  EXPECT_EQ(run.app->RestoreLastState(), 1);
  ASSERT_EQ(run.list->CountWindows(), 1);
  EXPECT_EQ(run.list->BrowserAt(0)->Watchers()->CountWatchers(), 1);
  BrowserEnvironment environment;
  BrowserWindow alone(environment);
  EXPECT_EQ(alone.Watchers()->CountWatchers(), 0);
  alone.StartDriveWatch();
  alone.StartDriveWatch();
  EXPECT_EQ(alone.Watchers()->CountWatchers(), 1) << "once";
}

TEST(WindowList, AnUnreadableStateOpensTheDrivesWindow) {
  BrowserTemp base;
  std::filesystem::create_directories(base.path() + "/Quorl/Settings");
  std::ofstream(base.path() + "/Quorl/Settings/last_state", std::ios::binary) << "LROQ\2\0\0\0";
  AppRun run(base);
  EXPECT_EQ(run.app->RestoreLastState(), 1);
  EXPECT_EQ(Paths(run.list->BrowserAt(0)), std::vector<std::string>{"#drives"});
}

TEST(WindowList, ANewWindowIsPlacedBesideItsReference) {
  BrowserTemp base, a;
  AppRun run(base);
  run.list->OpenWindowAt(PString(a.path().c_str()), PRect(-50, 0, 750, 500));
  BrowserWindow* window = run.list->BrowserAt(0);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->Frame().left, 0);
  EXPECT_EQ(window->Frame().top, 50);
  EXPECT_EQ(window->Frame().width, 800);
  EXPECT_EQ(window->Frame().height, 500);
}

// A window asked for exactly where another lies would hide it: it moves by
// (24, 24) until it lies on none; elsewhere it stays where it was asked.
TEST(WindowList, AWindowNeverLiesExactlyOnAnother) {
  BrowserTemp base, a;
  AppRun run(base);
  const PRect reference(100, 100, 900, 600);
  for (int32_t i = 0; i < 3; i++) run.list->OpenWindowAt(PString(a.path().c_str()), reference);
  run.list->OpenWindowAt(PString(a.path().c_str()), PRect(300, 300, 1100, 800));
  ASSERT_EQ(run.list->CountWindows(), 4);
  const int32_t expected[][2] = {{120, 120}, {144, 144}, {168, 168}, {320, 320}};
  for (int32_t i = 0; i < 4; i++) {
    BrowserWindow* window = run.list->BrowserAt(i);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->Frame().left, expected[i][0]) << i;
    EXPECT_EQ(window->Frame().top, expected[i][1]) << i;
    EXPECT_EQ(run.windows[size_t(i)]->InitialFrame().LeftTop(),
              PPoint(float(expected[i][0]), float(expected[i][1])))
        << i;
  }
}

// A window's commands have their windows made later on the main thread: one
// asked for before the quit's close is made and listed; one whose turn
// comes after it is not made, and its tab goes with it.
TEST(WindowList, WindowsMadeLaterStopAtTheClose) {
  BrowserTemp base, a, b;
  AppRun run(base);
  const int32_t main_thread = UIMainThreadId();
  SetUIMainThreadId(CurrentThreadId());
  std::vector<std::function<void()>> tasks;
  run.list->run_on_main_thread = [&](std::function<void()> work) { tasks.push_back(work); };
  // Asked from another thread (a window's looper).
  std::thread looper(
      [&] { run.list->OpenWindowLater(PString(a.path().c_str()), PRect(0, 0, 600, 400)); });
  looper.join();
  EXPECT_EQ(run.list->CountWindows(), 0) << "not made on the asking thread";
  ASSERT_EQ(tasks.size(), 1u);
  tasks[0]();
  EXPECT_EQ(run.list->CountWindows(), 1);
  auto* tab = new TabInfo(b.path().c_str());
  std::thread late([&] { run.list->NewWindowWithTabLater(tab, PRect(0, 0, 600, 400)); });
  late.join();
  ASSERT_EQ(tasks.size(), 2u);
  run.list->CloseWindows();
  tasks[1]();
  EXPECT_EQ(run.list->CountWindows(), 1);
  SetUIMainThreadId(main_thread);
}

// A run's data folder ends with the run: a window opened later in the same
// process keeps its settings in its own, never again in the ended run's
// folder (which its owner may have removed).
TEST(WindowList, AnEndedRunsDataFolderIsNotWrittenAgain) {
  std::string ended;
  {
    BrowserTemp base;
    ended = base.path();
    AppRun run(base);
    run.End();
  }
  ASSERT_FALSE(std::filesystem::exists(ended));
  TempTrash trash;  // "#trash" lists a bin of its own, not the machine's
  BrowserTemp later;
  BrowserKit kit;
  for (const std::string& path : {later.path(), std::string("#trash")})
    kit.browser->Tabs().AddTab(path.c_str());
  kit.Build();
  EXPECT_FALSE(std::filesystem::exists(ended));
}

// A close with Alt held quits the program whatever the number of windows;
// without it the second of two windows closes alone.
TEST(WindowList, AltOnACloseQuits) {
  BrowserTemp base, a;
  AppRun run(base);
  int32_t held = 0, quits = 0;
  run.list->modifier_keys = [&] { return held; };
  run.list->quit_request = [&] { quits++; };
  run.list->OpenWindowAt(PString(a.path().c_str()), PRect(0, 0, 600, 400));
  run.list->OpenWindowAt(PString(a.path().c_str()), PRect(0, 0, 600, 400));
  ASSERT_EQ(run.list->CountWindows(), 2);
  held = kModAlt;
  EXPECT_FALSE(run.list->CloseRequested(run.list->WindowAt(1)));
  EXPECT_EQ(quits, 1);
  EXPECT_EQ(run.list->CountWindows(), 2);
  held = kModShift | kModCtrl;
  EXPECT_TRUE(run.list->CloseRequested(run.list->WindowAt(1)));
  run.list->WindowQuitting(run.windows[1].get());
  EXPECT_EQ(quits, 1);
  EXPECT_EQ(run.list->CountWindows(), 1);
}

// Every new window takes the pop-up help setting; the pointer to the
// new-tab button shows on the very first window only (the setting, stored
// with the others, keeps it away afterwards).
TEST(WindowList, HelpModeAndTheFirstStartNotice) {
  BrowserTemp base, a;
  AppRun run(base);
  run.app->Values().pref_enable_help = 0;
  EXPECT_EQ(run.app->Values().welcome_message_displayed, 0);
  EXPECT_EQ(run.app->RestoreLastState(), 1);
  EXPECT_EQ(run.app->Values().welcome_message_displayed, 1);
  EXPECT_EQ(run.windows[0]->CountLayers(), 1);
  EXPECT_EQ(run.windows[0]->HelpMode(), 0);
  run.windows[0]->Render();
  run.windows[0]->SavePng("browser_first_start_notice");
  run.app->Values().pref_enable_help = 1;
  run.list->OpenWindowAt(PString(a.path().c_str()), PRect(0, 0, 600, 400));
  ASSERT_EQ(run.windows.size(), 2u);
  EXPECT_EQ(run.windows[1]->CountLayers(), 0);
  EXPECT_EQ(run.windows[1]->HelpMode(), 2);
}

// Capabilities belong to a thread: without these two the calling thread
// meets permission bits as any user does, root included. True on success.
bool DropPermissionOverrideFromThisThread() {
  __user_cap_header_struct header{};
  header.version = _LINUX_CAPABILITY_VERSION_3;
  __user_cap_data_struct data[2] = {};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  for (int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
    data[capability / 32].effective &= ~(1u << (capability % 32));
  return syscall(SYS_capset, &header, data) == 0;
}

// A folder asked for at the start (as the command line asks for one) that
// cannot be opened opens no window, and the window there is says why, as
// the path field does.
TEST(WindowList, AFolderAskedForThatCannotBeOpenedIsTold) {
  BrowserTemp base, a;
  a.Folder("locked");
  ASSERT_EQ(chmod((a / "locked").c_str(), 0), 0);
  AppRun run(base);
  run.app->OpenBrowserWindow(PString(a.path().c_str()));
  ASSERT_EQ(run.windows.size(), 1u);
  TestWindow* window = run.windows[0].get();
  window->Run();
  struct Case {
    std::string folder, told;
  } const cases[] = {{a / "locked", "Access denied."}, {a / "missing", "Error opening folder"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    int32_t layers_before = 0;
    OnLooperOf(window, [&] { layers_before = window->CountLayers(); });
    // The start asks on a thread of its own; this one reads the folder as
    // its owner would without root's override.
    bool dropped = false;
    std::thread([&] {
      dropped = DropPermissionOverrideFromThisThread();
      if (dropped) run.app->OpenBrowserWindow(PString(c.folder.c_str()));
    }).join();
    ASSERT_TRUE(dropped);
    std::string told;
    int32_t layers = 0;
    OnLooperOf(window, [&] {
      told = run.list->BrowserAt(0)->LastMessage().Text();
      layers = window->CountLayers();
    });
    EXPECT_EQ(told, c.told);
    EXPECT_EQ(layers, layers_before + 1);
    EXPECT_EQ(run.list->CountWindows(), 1);
    EXPECT_EQ(run.windows.size(), 1u);
  }
  // The application and its browser go on the looper that serves the
  // window (work posted meanwhile is not run beside them), the window after.
  OnLooperOf(window, [&] {
    delete run.app;
    run.app = nullptr;
    run.list.reset();
  });
  run.End();
}

// The folder-tree button of the bar keeps the tree's settings as Ctrl-F
// does: hiding stores the width the splitter left, and a restart reads
// both the open state and that width back.
TEST(WindowList, TheTreeButtonStoresTheTreeStateAndWidth) {
  BrowserTemp base;
  AppRun run(base);
  run.app->Values().welcome_message_displayed = 1;  // no notice over the bar
  EXPECT_EQ(run.app->RestoreLastState(), 1);
  ASSERT_EQ(run.windows.size(), 1u);
  TestWindow* window = run.windows[0].get();
  BrowserWindow* browser = run.list->BrowserAt(0);
  window->Run();
  auto click_tree_button = [&] { ClickTreeButton(window, browser); };
  AppSettings& settings = run.app->Values();
  EXPECT_EQ(browser->Tree().shown, 0);  // the setting's default: hidden
  click_tree_button();
  OnLooperOf(window, [&] {
    EXPECT_EQ(browser->Tree().shown, 1);
    EXPECT_EQ(settings.browser_open_state, 1);
    // The splitter dragged to 240 and the window laid out again.
    browser->Tree().splitter->preceding_length_callback(240);
    browser->RootView()->InvalidateLayout();
    window->Render();
    EXPECT_EQ(browser->Tree().view->Frame().Width(), 240);
  });
  click_tree_button();
  OnLooperOf(window, [&] {
    EXPECT_EQ(browser->Tree().shown, 0);
    EXPECT_TRUE(browser->Tree().view->IsHidden());
    EXPECT_EQ(settings.browser_open_state, 0);
    EXPECT_EQ(settings.browser_open_width, 240);
  });
  click_tree_button();
  OnLooperOf(window, [&] {
    EXPECT_EQ(browser->Tree().shown, 1);
    EXPECT_EQ(browser->Tree().button->Value(), 1);
    EXPECT_EQ(settings.browser_open_state, 1);
    EXPECT_EQ(settings.browser_open_width, 240);
    delete run.app;
    run.app = nullptr;
    run.list.reset();
  });
  run.End();

  AppRun again(base, false, run.context.get());
  EXPECT_EQ(again.app->Values().browser_open_state, 1);
  EXPECT_EQ(again.app->Values().browser_open_width, 240);
}

// A deep folder's path gives way to the window: its components shrink, so
// neither the folder, nor the tree shown beside it, nor the next start
// widens the window.
TEST(WindowList, ADeepFolderKeepsTheWindowsWidthWithTheTreeAndAfterARestart) {
  BrowserTemp base, a;
  const std::string deep = a.path() +
                           "/a_rather_long_folder_name/another_long_folder_name"
                           "/and_a_third_one_here/Projects_of_the_year_2026/final";
  std::filesystem::create_directories(deep);
  float width = 0;
  std::unique_ptr<PMessage> saved;  // the settings, as a restart reads them
  {
    AppRun run(base);
    run.app->Values().welcome_message_displayed = 1;  // no notice over the bar
    run.app->OpenBrowserWindow(PString(deep.c_str()));
    ASSERT_EQ(run.list->CountWindows(), 1);
    TestWindow* window = run.windows[0].get();
    BrowserWindow* browser = run.list->BrowserAt(0);
    width = browser->WindowFrame().Width();  // the width the window was made with
    ASSERT_GT(width, 0);
    window->Run();
    OnLooperOf(window, [&] {
      window->Render();
      EXPECT_EQ(browser->RootView()->Frame().Width(), width);
      float path_width = 0;
      UIView* bar = browser->CurrentTab()->navigation_bar;
      for (int32_t i = 0; i < bar->CountChildren(); i++) {
        float w = 0, h = 0;
        bar->ChildAt(i)->GetPreferredSize(&w, &h);
        path_width += w;
      }
      ASSERT_GT(path_width, width) << "the path alone is wider than the window";
    });
    ClickTreeButton(window, browser);
    OnLooperOf(window, [&] {
      window->Render();
      ASSERT_EQ(browser->Tree().shown, 1);
      EXPECT_EQ(browser->RootView()->Frame().Width(), width);
      EXPECT_EQ(window->Bounds().Width(), width);
      // The last component, the folder shown, is still on the bar.
      UIView* bar = browser->CurrentTab()->navigation_bar;
      UIView* last = nullptr;
      for (int32_t i = 0; i < bar->CountChildren(); i++) {
        auto* button = dynamic_cast<UIButton*>(bar->ChildAt(i));
        if (button && std::string(button->Label()) == "final") last = button;
      }
      ASSERT_NE(last, nullptr);
      EXPECT_GT(last->Frame().Width(), 1);
      EXPECT_LE(last->Frame().right, browser->RootView()->Frame().right);
    });
    run.End();
    saved = std::move(run.context);
  }
  AppRun again(base, false, saved.get());
  EXPECT_EQ(again.app->RestoreLastState(), 1);
  ASSERT_EQ(again.list->CountWindows(), 1);
  TestWindow* window = again.windows[0].get();
  BrowserWindow* browser = again.list->BrowserAt(0);
  window->Run();
  OnLooperOf(window, [&] {
    window->Render();
    EXPECT_EQ(browser->Tree().shown, 1);
    EXPECT_EQ(browser->RootView()->Frame().Width(), width);
  });
}

}  // namespace
