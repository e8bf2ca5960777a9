#include "app/StartApplication.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "framework/app/PApplication.h"
#include "framework/app/PStartupSteps.h"
#include "platform/FileAccess.h"
#include "platform/MessageBox.h"
#include "ui/color/ColorManager.h"
#include "ui/controls/UIPanels.h"
#include "ui/view/UIFontTextHooks.h"
#include "ui/view/UITextHooks.h"
#include "ui/window/UIMainLoop.h"
#include "ui/window/UISDLWindow.h"

// The program's start-up until the file manager's own application object
// takes over: choose the data folder, load the settings and the colour
// table, and open the main window (an empty themed view until the browser
// window lands). Closing the window, or a quit request ('QWIT', also from
// SIGTERM), ends the program; the colour table goes back into the settings,
// which are written when the application object is destroyed.

namespace {

constexpr uint32_t kArguments = FrameworkTag("_ARG");
constexpr uint32_t kReadyToRun = FrameworkTag("_RTR");
constexpr uint32_t kQuit = FrameworkTag("QWIT");

UIWindowBase* gMainWindow = nullptr;
bool gColorTable = false;  // the colour table was loaded and goes back

// Diagnostics of the start-up messages, on standard error when QUORL_DEBUG
// is set.
void Trace(PMessage* message) {
  static const bool enabled = getenv("QUORL_DEBUG") != nullptr;
  if (!enabled) return;
  std::string line;
  if (message->what == kArguments) {
    line = "_ARG argc=" + std::to_string(message->GetInt32("argc"));
    const char* argument = nullptr;
    for (int32_t i = 0; message->FindString("argv", &argument, i) == kOk; i++)
      line += std::string(" [") + argument + "]";
  } else if (message->what == kReadyToRun) {
    line = "_RTR";
  } else {
    return;
  }
  line += "\n";
  platform::DebugOutput(line.c_str());
}

// The width of a sample text in the interface font, on standard error when
// QUORL_DEBUG is set.
void TraceFonts() {
  if (!getenv("QUORL_DEBUG")) return;
  std::string line = "_FNT " + std::to_string(int(UIStringWidth("Quorl", 12))) + "\n";
  platform::DebugOutput(line.c_str());
}

bool MessageHook(void* user_data, PMessage* message) {
  auto* app = static_cast<PApplication*>(user_data);
  Trace(message);
  if (message->what == kArguments) return true;
  if (message->what == kQuit) {
    // Closing the window quits the application (its quit hook).
    if (gMainWindow)
      gMainWindow->PostWhat(PLooper::kQuitRequest);
    else
      app->PostWhat(PLooper::kQuitRequest);
    return true;
  }
  if (message->what != kReadyToRun) return false;
  MarkStartupStep("ready");
  app->MoveFromCommonDocuments("Quorl");
  std::string data = std::string(app->DocumentsFolder().Text()) + "/Quorl";
  app->LoadSettings((data + "/Settings/settings").c_str());
  if (IsInvisibleVideoDriver(CurrentVideoDriverName())) {
    // A driver that shows nothing was asked for (tests, tools): start-up
    // only, settings untouched, then quit.
    app->PostWhat(PLooper::kQuitRequest);
    return true;
  }
  gColorTable = true;
  ColorManager::Init(&app->Settings(), "Dark");

  UISDLWindow* window =
      CreatePlatformWindow(PRect(-1, -1, 1000, 700), "Quorl", "Quorl", 1, 0x20003F, app);
  if (!window->IsAlive()) {
    // The native window could not be made (the box told why).
    delete window;
    app->PostWhat(PLooper::kQuitRequest);
    return true;
  }
  auto* root = new UIBackgroundPanel(0xf00000);
  root->SetSizeLimits(128, 8192, 64, 8192, 0, 0);
  window->SetRootView(root, false, true, false);
  window->SetInitialSize(1000, 700);
  window->SetQuitHook([app](UIWindowBase*) {
    gMainWindow = nullptr;
    app->PostWhat(PLooper::kQuitRequest);
  });
  gMainWindow = window;
  window->Start();
  return true;
}

}  // namespace

int StartApplication(PApplication* app) {
  app->SetSignature("x-vnd.Quorl");
  app->AddFilter(PLooper::kAnyWhat, &MessageHook, app);
  InstallMainLoop();
  // The interface needs text: without a face the program stops here.
  if (StartInterfaceFonts() != kOk) {
    platform::ShowMessageBox("Initialization error", "The interface fonts could not be loaded.",
                             platform::MessageBoxIcon::kError);
    return 1;
  }
  TraceFonts();
  app->Run();
  if (gColorTable) ColorManager::Shutdown(&app->Settings());
  StopInterfaceFonts();
  return 0;
}
