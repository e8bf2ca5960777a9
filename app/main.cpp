#include <cstdlib>
#include <string>

#include "app/StartApplication.h"
#include "framework/app/PApplication.h"
#include "framework/app/PCommandLine.h"
#include "framework/app/PStartupSteps.h"
#include "platform/FileAccess.h"
#include "platform/QuitSignals.h"
#include "platform/SessionBus.h"
#include "platform/display/ComposeCache.h"
#include "platform/display/Display.h"
#include "ui/window/UISDLWindow.h"

namespace {

// Starts the display on this thread; 0, or the exit code once the user has
// been told why it did not start.
int StartDisplay() {
  std::string error;
  bool started = platform::StartVideo(&error);
  // Without a reachable display SDL falls back to a driver that shows
  // nothing; unless that driver was asked for, there is no display.
  if (started && !std::getenv("SDL_VIDEODRIVER") &&
      IsInvisibleVideoDriver(CurrentVideoDriverName())) {
    error =
        std::string("no display is available (video driver \"") + CurrentVideoDriverName() + "\")";
    platform::StopVideo();
    platform::PrintMessageBox("SDL Initialization error", error.c_str(),
                              platform::MessageBoxIcon::kError);
    return int(uint32_t(kSdlNotStarted) & 0xFF);
  }
  if (!started) {
    std::string text = "SDL Initialization error: " + error;
    platform::ShowMessageBox("SDL Initialization error", text.c_str(),
                             platform::MessageBoxIcon::kError);
    // The process status keeps only the low byte of the framework's code.
    return int(uint32_t(kSdlNotStarted) & 0xFF);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A quit asked at any moment of the start waits for the event loop,
  // which ends the program in order; left to their default until then, the
  // signals would end the process where it stands.
  platform::WatchQuitSignals();
  // A write past the file-size limit fails as a write (told, kept, tried
  // again) instead of ending the process.
  platform::IgnoreFileSizeSignal();
  // Before any thread starts, so before the display does.
  platform::MarkSessionBusUnreachable();
  platform::UseComposeCache();
  // Tests end the program with a signal at an exact start-up step.
  ArmStartupSignal(std::getenv("QUORL_SIGNAL_AT"));
  // With a display that answers, the application starts on its own thread
  // while this one starts the display (StartApplication). Otherwise the
  // display comes first: without one nothing else runs.
  const bool alongside = platform::CanStartVideoAlongside();
  if (!alongside) {
    if (int code = StartDisplay()) return code;
  }

  auto* app = new PApplication(true);
  app->SetProgramPath(argc > 0 && argv[0] ? argv[0] : "");
  app->SetArgumentText(JoinArguments(argc > 1 ? argc - 1 : 0, argv + 1));
  // Arguments reach the application as '_ARG' before '_RTR', both waiting in
  // its queue until its thread starts.
  if (argc > 1) {
    PMessage arguments;
    BuildArgumentsMessage(argc, argv, arguments);
    app->PostMessage(arguments);
  }
  app->PostWhat(FrameworkTag("_RTR"));

  int code = StartApplication(app, alongside ? &StartDisplay : nullptr);
  delete app;  // writes the settings file
  platform::StopVideo();
  return code;
}
