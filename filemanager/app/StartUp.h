#pragma once

#include <functional>

#include "framework/support/PString.h"
#include "framework/support/Status.h"

class Application;
class PApplication;
class PMessage;

// The folder that holds the data folder "Quorl", in this order: the
// program's folder when "Quorl" lies beside the program (portable); the
// folder named by the first line of RESOURCES.TXT beside the program when
// it exists (else the documents folder); the installed seed's folder when
// the user has no data folder yet and the seed is writable (used in place);
// the documents folder otherwise. When both the seed and the user's folder
// exist, the seed's newer files are copied over (the seed is never removed);
// a failed copy leaves both as they were and sets `error` to the text of
// the "Startup Error" box.
PString ChooseBaseFolder(const PString& program_folder, const PString& documents,
                         const PString& seed_folder, PString* error);

// What the program's own start-up provides around the application object.
struct StartUpHooks {
  // Interface services (colours, fonts, windows) are available.
  bool with_interface = true;
  // Width of the display, asked only when the font size follows it.
  std::function<int32_t()> display_width;
  // Opens a path in a window (any thread may call it); null: not opened.
  std::function<void(const PString& path)> open_path;
  // Called once the application object exists (the first window).
  std::function<void(Application*)> started;
  // Runs `open` on the "APP" thread once the first window shows (its first
  // frame is not held up by the next window's making); null: at once.
  std::function<void(std::function<void()> open)> after_first_window;
  // Ends the event loop once the quit sequence has run.
  std::function<void()> finish;
};

// Installs the application's message hook ('_ARG', '_RTR', 'QWIT') on the
// framework application. The hook runs on the "APP" looper thread.
void InstallApplicationHook(PApplication* app, StartUpHooks hooks);

// The start-up proper: base folder, settings, the application object, then
// the path that arrived before it existed. Runs on the "APP" thread.
void InitializeApplication(PApplication* app,
                           const std::function<void(const char*, int)>& progress);
// Only the base folder and the settings file (tools and tests that start
// without a display); the settings are written back unchanged at exit.
void LoadSettingsOnly(PApplication* app);
// The quit sequence; later calls do nothing.
void QuitApplication(PApplication* app);

// The first argument after the program of a '_ARG' message, unless it is
// missing or an option.
bool ArgumentPath(const PMessage& message, PString* path);
