#include "app/StartApplication.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "framework/app/PApplication.h"
#include "platform/FileAccess.h"

// The program's start-up until the file manager's own application object
// takes over: choose the data folder, load the settings, and, with no
// window to keep it alive yet, quit once start-up is done. The settings file
// is written back when the application object is destroyed.

namespace {

constexpr uint32_t kArguments = FrameworkTag("_ARG");
constexpr uint32_t kReadyToRun = FrameworkTag("_RTR");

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

bool MessageHook(void* user_data, PMessage* message) {
  auto* app = static_cast<PApplication*>(user_data);
  Trace(message);
  if (message->what == kArguments) return true;
  if (message->what != kReadyToRun) return false;
  app->MoveFromCommonDocuments("Quorl");
  std::string data = std::string(app->DocumentsFolder().Text()) + "/Quorl";
  app->LoadSettings((data + "/Settings/settings").c_str());
  app->PostWhat(PLooper::kQuitRequest);
  return true;
}

}  // namespace

int StartApplication(PApplication* app) {
  app->SetSignature("x-vnd.Quorl");
  app->AddFilter(PLooper::kAnyWhat, &MessageHook, app);
  app->Run();
  return 0;
}
