#include "app/StartApplication.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "filemanager/app/Application.h"
#include "filemanager/app/AudioFrontEnd.h"
#include "filemanager/app/StartUp.h"
#include "filemanager/browser/BrowserFileListCommands.h"
#include "filemanager/browser/BrowserWindow.h"
#include "filemanager/browser/BrowserWindowList.h"
#include "filemanager/browser/FileTokens.h"
#include "filemanager/browser/SpecialLocations.h"
#include "filemanager/browser/WindowListCommands.h"
#include "filemanager/filelist/FileListServices.h"
#include "filemanager/operations/ShellUtilities.h"
#include "filemanager/preferences/PreferencesWindow.h"
#include "framework/app/PApplication.h"
#include "framework/app/PStartupSteps.h"
#include "framework/app/PThread.h"
#include "graphics/icons/Icons.h"
#include "graphics/icons/RenderedIconStore.h"
#include "graphics/text/TextShaping.h"
#include "platform/CommandLine.h"
#include "platform/FileAccess.h"
#include "platform/MessageBox.h"
#include "platform/SingleInstance.h"
#include "platform/UserFolders.h"
#include "platform/display/Display.h"
#include "ui/controls/UIPanels.h"
#include "ui/controls/UITabView.h"
#include "ui/view/UIFontTextHooks.h"
#include "ui/view/UITextHooks.h"
#include "ui/window/UIMainLoop.h"
#include "ui/window/UISDLWindow.h"
#include "ui/window/UIWindowBase.h"
#include "ui/window/UIWindowServices.h"

// The program around the application object: one instance per user, the
// message hook, and the browser windows. Closing the last window, or a quit
// request ('QWIT', also from SIGTERM), ends the program.

namespace {

// The kind and the window flag word every browser window is made with.
constexpr int32_t kBrowserWindowKind = 1;
constexpr int32_t kBrowserWindowFlags =
    UIWindowBase::kWindowUnreadBit0 | UIWindowBase::kWindowUnreadBit1 |
    UIWindowBase::kWindowUnreadBit2 | UIWindowBase::kWindowUnreadBit3 |
    UIWindowBase::kWindowResizable | UIWindowBase::kWindowUnreadBit21;

constexpr uint32_t kArguments = FrameworkTag("_ARG");
constexpr uint32_t kReadyToRun = FrameworkTag("_RTR");

// Lives until the program ends: windows may outlive the application object.
BrowserWindowList* gWindows = nullptr;
WindowListCommands* gCommands = nullptr;
// Width of the display the program started on: written on the main thread
// before the application's thread may read it (WaitForVideo).
int32_t gDisplayWidth = 0;
// The program's icon, drawn on a thread of its own (StartDrawingProgramIcon);
// every normal end waits for it. Set on the "APP" thread before the first
// window is asked for.
std::shared_future<void> gIconDrawn;
// Windows started before the icon was drawn get it once it is.
std::mutex gIconMutex;
bool gIconReady = false;                    // under gIconMutex
std::vector<UISDLWindow*> gWaitingForIcon;  // under gIconMutex
// The first browser window started: what the start waits for before it
// makes the next one (a window listed in LiveWindows, or gone).
std::atomic<UISDLWindow*> gFirstWindow{nullptr};
// The window of the path given on the first start, once made: raised again
// once the windows started with it have shown. The next window started
// after a path was asked for is the path's, until the start-up ends.
std::atomic<bool> gStartedUp{false};
std::atomic<bool> gPathAsked{false};
std::atomic<UISDLWindow*> gAskedWindow{nullptr};

bool Tracing() {
  static const bool enabled = getenv("QUORL_DEBUG") != nullptr;
  return enabled;
}

void Trace(const std::string& line) {
  if (Tracing()) platform::DebugOutput((line + "\n").c_str());
}

// Diagnostics of the start-up messages, on standard error when QUORL_DEBUG
// is set.
bool TraceHook(void*, PMessage* message) {
  if (message->what == kArguments) {
    std::string line = "_ARG argc=" + std::to_string(message->GetInt32("argc"));
    const char* argument = nullptr;
    for (int32_t i = 0; message->FindString("argv", &argument, i) == kOk; i++)
      line += std::string(" [") + argument + "]";
    Trace(line);
  } else if (message->what == kReadyToRun) {
    Trace("_RTR");
  }
  return false;
}

// The paths a second start hands on: each argument that names an existing
// entry, made absolute, or one of the program's own locations by its name
// ("#settings"), as a first start opens them.
std::vector<std::string> ForwardedPaths() {
  std::vector<std::string> paths;
  const std::vector<std::string> arguments = platform::ProgramArguments();
  for (size_t i = 1; i < arguments.size(); i++) {
    if (SpecialLocationIndex(arguments[i].c_str()) != kLocationNone) {
      paths.push_back(arguments[i]);
      continue;
    }
    PStringList one;
    one.AddItem(new PString(arguments[0].c_str()));
    one.AddItem(new PString(arguments[i].c_str()));
    PString path;
    if (PathFromArguments(one, path) == kOk) paths.push_back(path.Text());
  }
  return paths;
}

// The width of a sample text in the interface font, on standard error when
// QUORL_DEBUG is set.
void TraceFonts() {
  if (!getenv("QUORL_DEBUG")) return;
  std::string line = "_FNT " + std::to_string(int(UIStringWidth("Quorl", 12))) + "\n";
  platform::DebugOutput(line.c_str());
}

constexpr int32_t kWindowIconSize = 64;

// The program's icon, drawn once: the installed one beside the shared data
// folder, else the one of the source tree a build folder sits in. An empty
// bitmap when neither is there (the window then keeps the system's icon).
const PBitmap& ProgramIcon() {
  static const std::unique_ptr<PBitmap> icon = [] {
    std::vector<std::string> candidates;
    const std::string shared = platform::SharedDataFolder();
    const size_t share = shared.rfind('/');
    if (share != std::string::npos)
      candidates.push_back(shared.substr(0, share) + "/icons/hicolor/scalable/apps/quorl.svg");
    const std::string program = platform::ExecutablePath();
    const size_t folder = program.rfind('/');
    if (folder != std::string::npos)
      candidates.push_back(program.substr(0, folder) + "/../data/quorl.svg");
    for (const std::string& path : candidates)
      if (platform::KindOf(path.c_str()) == platform::EntryKind::kFile)
        return RenderSvgFileRecolored(path.c_str(), 0, kWindowIconSize, 0);
    return std::make_unique<PBitmap>();
  }();
  return *icon;
}

void GiveIcon(UISDLWindow* window) {
  const PBitmap& icon = ProgramIcon();
  if (window->SetIcon(icon) && Tracing())
    Trace("icon " + std::to_string(icon.width) + "x" + std::to_string(icon.height));
}

// On the main thread. The list lock keeps a live window from going meanwhile.
void GiveIconToWaitingWindows(const std::vector<UISDLWindow*>& windows) {
  std::shared_lock<std::shared_mutex> guard(WindowListLock());
  const std::vector<UISDLWindow*>& live = LiveWindows();
  for (UISDLWindow* window : windows)
    if (std::find(live.begin(), live.end(), window) != live.end()) GiveIcon(window);
}

// Drawing the icon opens the SVG rasteriser's stack of libraries (about
// 10 ms), which the first window's buttons need too: begun on a thread of
// its own before the first window is asked for, the load goes on while the
// native window is made, and no window waits for the icon itself. Not
// earlier: while a library loads, every thread start and library open of
// the display's and the application's start waits for it. Detached: an end
// at once (a signal while a box shows) does not wait for it; every other end
// does (StartApplication).
void StartDrawingProgramIcon(PApplication* app) {
  auto drawn = std::make_shared<std::promise<void>>();
  gIconDrawn = drawn->get_future().share();
  std::thread([drawn, app] {
    SetThreadName("program_icon");
    ProgramIcon();
    std::vector<UISDLWindow*> waiting;
    {
      std::lock_guard<std::mutex> lock(gIconMutex);
      gIconReady = true;
      waiting.swap(gWaitingForIcon);
    }
    if (!waiting.empty())
      app->AddMainThreadTask([waiting] { GiveIconToWaitingWindows(waiting); });
    drawn->set_value();
  }).detach();
}

// On the main thread.
void RaiseMainWindow() {
  if (!gWindows) return;
  if (UIWindowBase* window = gWindows->FrontWindow()) static_cast<UISDLWindow*>(window)->Raise();
}

// Brings the window of the path given on the first start to the front, with
// the keyboard, once every window started with it has shown its first
// frame: a restored or drives window that shows after the path's window
// would otherwise cover it. (Size limits and sizes handed to the display
// later leave the stacking alone: platform::StackingKept.) On the "APP"
// thread.
void RaiseAskedWindowOnceShown(PApplication* app, UISDLWindow* asked) {
  std::vector<UISDLWindow*> started;
  if (gWindows)
    gWindows->ForEachMainWindow([&started](UIWindowBase* window, BrowserWindow*) {
      started.push_back(static_cast<UISDLWindow*>(window));
    });
  auto left = std::make_shared<std::atomic<int32_t>>(int32_t(started.size()) + 1);
  // Runs on the "APP" thread: the raise goes behind whatever the shown
  // windows asked of the display until now.
  auto raise = [asked] {
    std::shared_lock<std::shared_mutex> guard(WindowListLock());
    const std::vector<UISDLWindow*>& live = LiveWindows();
    if (std::find(live.begin(), live.end(), asked) == live.end()) return;
    Trace("asked window raised");
    asked->Raise();
  };
  auto one_shown = [app, left, raise] {
    if (left->fetch_sub(1) == 1) app->RunLambda(raise);
  };
  {
    // Held while the hooks are set: no listed window goes meanwhile.
    std::shared_lock<std::shared_mutex> guard(WindowListLock());
    const std::vector<UISDLWindow*>& live = LiveWindows();
    for (UISDLWindow* window : started) {
      if (std::find(live.begin(), live.end(), window) != live.end())
        window->SetFirstFrameHook(one_shown);
      else
        one_shown();
    }
  }
  one_shown();
}

// The window list of the application: native windows, started at once.
void StartBrowserWindows(PApplication* app, Application* application) {
  FileListServices& cells = GetFileListServices();
  cells.operations = application->GetFileOperations();
  cells.store = application->Store();
  cells.presets = &application->Presets();
  BrowserEnvironment environment;
  environment.store = application->Store();
  environment.settings = &application->Values();
  environment.last_closed = &application->LastClosed();
  environment.favourites = &application->Favourites();
  StartDrawingProgramIcon(app);
  FileTokenProvider::Install();
  InstallFileListViews();
  if (!gCommands) gCommands = new WindowListCommands(application);
  environment.commands = gCommands;
  auto factory = [app](const PRect& frame) -> UIWindowBase* {
    // Drawn once started (the starter): its views are built first, while
    // the main thread makes the native window (FinishCreation).
    UISDLWindow* window =
        CreatePlatformWindow(frame, "quorlwindow", "Quorl v1.0.8 (x64)", kBrowserWindowKind,
                             kBrowserWindowFlags, app, true, true);
    window->SetApplicationPointer(gApp);
    return window;
  };
  if (Tracing()) {
    // The rows drawn, for the program tests: the tab, then one line a name.
    BrowserWindow::SetRowsTrace([](const PString& path, const std::vector<std::string>& names,
                                   const PString& status) {
      std::string text = std::string("rows ") + path.Text() + " " + std::to_string(names.size());
      for (const std::string& name : names) text += "\nrow " + name;
      text += std::string("\nstatus ") + status.Text() + "\nend rows";
      Trace(text);
    });
    // The cells of the rows, for the program tests: one line a row, the
    // texts of its columns, then the window frames of their views.
    BrowserWindow::SetCellsTrace([](const PString& path, const std::vector<std::string>& rows) {
      std::string text = std::string("cells ") + path.Text() + " " + std::to_string(rows.size());
      for (const std::string& row : rows) text += "\ncell " + row;
      Trace(text + "\nend cells");
    });
  }
  if (Tracing()) {
    // The settings pages once drawn: their labels, then where the label strip
    // and the shown page are on the screen.
    SetPreferencesDrawnTrace([](UITabView* tabs) {
      std::string text = "settings";
      for (int32_t i = 0; i < tabs->CountTabs(); i++)
        text += std::string(i ? "|" : " ") + tabs->TabAt(i)->label;
      const PRect window = tabs->Window()->Frame();
      auto place = [&](const char* name, PRect frame) {
        text += std::string(" ") + name + " " + std::to_string(int(window.left + frame.left)) +
                " " + std::to_string(int(window.top + frame.top)) + " " +
                std::to_string(int(frame.Width())) + " " + std::to_string(int(frame.Height()));
      };
      const PRect frame = tabs->Frame();
      place("strip", PRect(frame.left, frame.top, frame.right,
                           frame.top + float(tabs->RowCount()) * tabs->RowHeight()));
      if (UIView* page = tabs->TabView(tabs->Selected())) place("page", page->Frame());
      Trace(text);
    });
  }
  auto starter = [](UIWindowBase* window) {
    window->Start();
    auto* shown = static_cast<UISDLWindow*>(window);
    UISDLWindow* none = nullptr;
    gFirstWindow.compare_exchange_strong(none, shown);
    if (gPathAsked.exchange(false)) gAskedWindow.store(shown);
    {
      std::lock_guard<std::mutex> lock(gIconMutex);
      if (!gIconReady) {
        gWaitingForIcon.push_back(shown);
        return;
      }
    }
    GiveIcon(shown);
  };
  if (!gWindows) gWindows = new BrowserWindowList(environment, factory, starter);
  gCommands->SetWindowList(gWindows);
  gCommands->quit = [app] { app->PostMessage(PMessage(FrameworkTag("QWIT"))); };
  gWindows->quit_request = [app] { app->PostMessage(PMessage(FrameworkTag("QWIT"))); };
  gWindows->run_on_main_thread = [app](std::function<void()> work) {
    app->AddMainThreadTask(std::move(work));
  };
  gWindows->all_closed = [app] { app->PostWhat(PLooper::kQuitRequest); };
  application->SetBrowserWindowHost(gWindows);
  application->RestoreLastState();
}

// Hands what later starts send to the application, as '_ARG' messages.
void StartListening(PApplication* app, platform::InstanceServer* server, int listen_fd,
                    const std::string& socket_path) {
  server->Start(listen_fd, socket_path, [app](const std::vector<std::string>& paths) {
    // A second start without paths only brings this one to the front.
    if (paths.empty()) app->AddMainThreadTask(RaiseMainWindow);
    for (const std::string& path : paths) {
      PMessage arguments(kArguments);
      arguments.AddString("argv", "quorl");
      arguments.AddString("argv", path.c_str());
      app->PostMessage(arguments);
    }
  });
  Trace("instance listening");
}

}  // namespace

int StartApplication(PApplication* app, int (*start_display)()) {
  // A display started alongside is never one of the invisible drivers.
  const bool invisible = !start_display && IsInvisibleVideoDriver(CurrentVideoDriverName());
  platform::InstanceServer server;
  if (!invisible) {
    std::string socket_path;
    std::vector<std::string> notes;
    int listen_fd = -1;
    // One instance a display: a start on another display opens its
    // windows there rather than handing its folders to a window elsewhere.
    const std::string name =
        platform::InstanceName(getenv("DISPLAY"), getenv("WAYLAND_DISPLAY"));
    const platform::InstanceRole role = platform::ClaimUserInstance(
        name.c_str(), ForwardedPaths(), &listen_fd, &socket_path, &notes);
    for (const std::string& note : notes) fprintf(stderr, "quorl: %s\n", note.c_str());
    if (role == platform::InstanceRole::kForwarded) return 0;
    if (role == platform::InstanceRole::kNotTaken) return 1;
    if (role == platform::InstanceRole::kUnavailable) {
      // No folder can hold the socket: this start opens its windows all the
      // same, as a first start does, and so will a later one.
      fprintf(stderr, "quorl: starting without handing over to a running Quorl\n");
    } else {
      StartListening(app, &server, listen_fd, socket_path);
    }
  }

  app->SetSignature("x-vnd.Quorl");
  if (invisible) {
    // A driver that shows nothing was asked for (tests, tools): start-up
    // only, settings untouched, then quit; such a run claims no instance.
    app->AddFilter(
        PLooper::kAnyWhat,
        [](void* user_data, PMessage* message) {
          if (message->what == kArguments) return true;
          if (message->what != kReadyToRun) return false;
          auto* app = static_cast<PApplication*>(user_data);
          LoadSettingsOnly(app);
          app->PostWhat(PLooper::kQuitRequest);
          return true;
        },
        app);
  } else {
    StartUpHooks hooks;
    if (!start_display) gDisplayWidth = DisplayBounds(nullptr).Width();
    hooks.display_width = [] {
      platform::WaitForVideo();
      return gDisplayWidth;
    };
    // The window a path opens comes to the front by itself, and so does the
    // one that says why a path could not be opened: raising here whichever
    // window had the keyboard would, run after the new window was shown,
    // take the keyboard from it.
    hooks.open_path = [](const PString& path) {
      Trace(std::string("open ") + path.Text());
      if (!gStartedUp.load()) gPathAsked.store(true);
    };
    // In the program the hidden offline device records as a real one plays.
    AudioFrontEnd::SetOfflinePacing(true);
    // Icons drawn in an earlier run come from the cache folder: the first
    // window then shows without the SVG rasteriser's libraries.
    EnableRenderedIconStore(DefaultRenderedIconFolder(), true);
    hooks.started = [app](Application* application) {
      StartBrowserWindows(app, application);
      Trace("application started");
    };
    // The work that would share the processor with the first window's
    // first frame (libraries, leftovers, the program scan) waits for it.
    hooks.after_first_window = [app](std::function<void()> open) {
      // The path given on the first start has its window by now (or none,
      // when it could not be opened).
      gStartedUp.store(true);
      gPathAsked.store(false);
      if (UISDLWindow* asked = gAskedWindow.exchange(nullptr))
        RaiseAskedWindowOnceShown(app, asked);
      std::shared_lock<std::shared_mutex> guard(WindowListLock());
      UISDLWindow* first = gFirstWindow.load();
      const std::vector<UISDLWindow*>& live = LiveWindows();
      if (first && std::find(live.begin(), live.end(), first) != live.end()) {
        first->SetFirstFrameHook([app, open] {
          app->RunLambda([open] {
            Trace("first window shown");
            open();
          });
        });
        return;
      }
      guard.unlock();
      Trace("first window shown");
      open();
    };
    hooks.finish = [app] {
      if (gWindows)
        gWindows->QuitAll();
      else
        app->PostWhat(PLooper::kQuitRequest);
    };
    InstallApplicationHook(app, std::move(hooks));
  }
  // Filters run newest first: the trace sees every message.
  app->AddFilter(PLooper::kAnyWhat, &TraceHook, app);
  InstallMainLoop();
  // The interface needs text: without a face the program stops here.
  if (StartInterfaceFonts() != kOk) {
    platform::ShowMessageBox("Initialization error", "The interface fonts could not be loaded.",
                             platform::MessageBoxIcon::kError);
    return 1;
  }
  TraceFonts();
  if (start_display) {
    // The application reads its settings and data and builds its first
    // window while the display starts; its first use of the display waits
    // for the start to end.
    platform::BeginVideoStart();
    app->StartLooper();
    const int code = start_display();
    if (code == 0) gDisplayWidth = DisplayBounds(nullptr).Width();
    platform::EndVideoStart();
    if (code != 0) {
      // The display answered a moment ago: nothing of the half-started
      // application is kept or written.
      server.Stop();
      std::_Exit(code);
    }
  }
  app->Run();
  if (gIconDrawn.valid()) gIconDrawn.wait();
  // A run shorter than the background writer's pause still keeps its icons.
  FlushRenderedIconStore();
  if (Tracing()) {
    Trace(std::string("svg libraries ") + (RasterLibrariesOpen() ? "opened" : "not opened"));
    Trace(std::string("shaping libraries ") + (ShapingLibrariesOpen() ? "opened" : "not opened"));
  }
  server.Stop();
  delete gWindows;
  gWindows = nullptr;
  delete gCommands;
  gCommands = nullptr;
  StopInterfaceFonts();
  return 0;
}
