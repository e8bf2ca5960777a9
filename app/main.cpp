#include <string>

#include "app/StartApplication.h"
#include "framework/app/PApplication.h"
#include "framework/app/PCommandLine.h"
#include "platform/display/Display.h"

int main(int argc, char** argv) {
  std::string error;
  if (!platform::StartVideo(&error)) {
    std::string text = "SDL Initialization error: " + error;
    platform::ShowMessageBox("SDL Initialization error", text.c_str(),
                             platform::MessageBoxIcon::kError);
    // The process status keeps only the low byte of the framework's code.
    return int(uint32_t(kSdlNotStarted) & 0xFF);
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

  int code = StartApplication(app);
  delete app;  // writes the settings file
  platform::StopVideo();
  return code;
}
