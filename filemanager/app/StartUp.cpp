#include "filemanager/app/StartUp.h"

#include <atomic>
#include <memory>

#include "filemanager/app/Application.h"
#include "filemanager/model/FolderStore.h"
#include "framework/app/PApplication.h"
#include "framework/app/PStartupSteps.h"
#include "framework/app/PWorkerTask.h"
#include "framework/storage/FileHelpers.h"
#include "music/library/database/MusicLibraries.h"
#include "platform/FileAccess.h"
#include "platform/MessageBox.h"
#include "platform/PartFiles.h"
#include "platform/TemporaryFiles.h"
#include "ui/color/ColorManager.h"

namespace {

constexpr uint32_t kArguments = FrameworkTag("_ARG");
constexpr uint32_t kReadyToRun = FrameworkTag("_RTR");
constexpr uint32_t kQuit = FrameworkTag("QWIT");
constexpr const char* kDataFolderName = "Quorl";
constexpr const char* kRedirectFile = "RESOURCES.TXT";
constexpr const char* kVersionText = "1.0.8 (x64)";

struct StartUpState {
  StartUpHooks hooks;
  PString pending_path;  // a '_ARG' path that arrived before the application
  bool quitting = false;
  // The item "app_context" the application works on; written back at quit.
  std::unique_ptr<PMessage> context;
  // Removes what copies and tag rewrites of ended processes left behind;
  // off the start-up path, and waited for at quit.
  std::unique_ptr<PWorkerTask> leftovers;
};

StartUpState& State() {
  static StartUpState state;
  return state;
}

bool Exists(const PString& path) {
  return platform::KindOf(path.Text()) != platform::EntryKind::kMissing;
}

bool IsFolder(const PString& path) {
  return platform::KindOf(path.Text()) == platform::EntryKind::kDirectory;
}

bool ApplicationMessageHook(void* user_data, PMessage* message) {
  auto* app = static_cast<PApplication*>(user_data);
  switch (message->what) {
    case kArguments: {
      PString path;
      if (!ArgumentPath(*message, &path)) return true;
      if (gApp)
        gApp->OpenBrowserWindow(path);
      else
        State().pending_path = path;
      return true;
    }
    case kReadyToRun:
      MarkStartupStep("ready");
      InitializeApplication(app, [](const char*, int) {});
      return true;
    case kQuit:
      QuitApplication(app);
      return true;
    default:
      return false;
  }
}

}  // namespace

bool ArgumentPath(const PMessage& message, PString* path) {
  const char* argument = nullptr;
  if (message.FindString("argv", &argument, 1) != kOk || !argument || !argument[0]) return false;
  if (argument[0] == '-') return false;
  *path = argument;
  return true;
}

PString ChooseBaseFolder(const PString& program_folder, const PString& documents,
                         const PString& seed_folder, PString* error) {
  if (Exists(program_folder + "/" + kDataFolderName)) return program_folder;
  const PString redirect = program_folder + "/" + kRedirectFile;
  if (Exists(redirect)) {
    std::string bytes;
    void* block = nullptr;
    const int32_t size = ReadWholeFile(redirect.Text(), &block);
    if (size >= 0 && block) bytes.assign(static_cast<const char*>(block), size_t(size));
    free(block);
    PString folder;
    folder.SetToLength(bytes.c_str(), int32_t(strnlen(bytes.c_str(), bytes.size())));
    folder = folder.BeforeFirst('\r').BeforeFirst('\n');
    if (size >= 0 && folder.Length() > 0 && IsFolder(folder)) return folder;
    return documents;
  }
  const PString seed = seed_folder + "/" + kDataFolderName;
  const PString user = documents + "/" + kDataFolderName;
  if (seed_folder.Length() > 0 && seed_folder != documents && IsFolder(seed)) {
    if (!Exists(user)) {
      // A seed the user cannot write would lose every setting: the user
      // gets a copy instead.
      if (platform::CanAccess(seed.Text(), true)) return seed_folder;
      if (MoveFolderTree(seed.Text(), user.Text(), false) == kOk) return documents;
    } else if (MoveFolderTree(seed.Text(), user.Text(), false) == kOk) {
      return documents;
    }
    if (error)
      *error = FormatString(
          "Copying Quorl data files failed from %s to %s.\n\nPlease copy the 'Quorl' folder from "
          "%s to your user Documents  manually.",
          seed_folder.Text(), documents.Text(), seed_folder.Text());
  }
  return documents;
}

void InstallApplicationHook(PApplication* app, StartUpHooks hooks) {
  State().hooks = std::move(hooks);
  app->AddFilter(PLooper::kAnyWhat, &ApplicationMessageHook, app);
}

namespace {

PString ChooseAndLoad(PApplication* app) {
  PString error;
  const PString base = ChooseBaseFolder(app->ProgramFolder(), app->DocumentsFolder(),
                                        app->PublicDocumentsFolder(), &error);
  if (error.Length() > 0)
    platform::ShowMessageBox("Startup Error", error.Text(), platform::MessageBoxIcon::kError);
  app->LoadSettings((base + "/" + kDataFolderName + "/Settings/settings").Text());
  return base;
}

}  // namespace

void LoadSettingsOnly(PApplication* app) {
  ChooseAndLoad(app);
}

void InitializeApplication(PApplication* app,
                           const std::function<void(const char*, int)>& progress) {
  StartUpState& state = State();
  progress(
      FormatString("Initializing %s Version %s built %s", "Quorl", kVersionText, __DATE__).Text(),
      0);
  progress("Loading preferences", 0);
  const PString base = ChooseAndLoad(app);
  // Files left by an earlier run are cleared on a worker; with a window to
  // show, once it shows (the walk would share the processor with it).
  // The store outlives the worker: quitting waits for it before the
  // application goes.
  auto clear_leftovers = [](FolderStore* store) {
    StartUpState& state = State();
    state.leftovers = std::make_unique<PWorkerTask>(
        [store](PWorkerTaskState*) {
          platform::CleanStalePartFiles();
          platform::RemoveStaleTemporaryFiles();
          if (store) store->RemoveStaleCacheTemporaries();
          return false;
        },
        "leftover files", true);
  };

  state.context = std::make_unique<PMessage>(Application::kContextWhat);
  if (app->Settings().FindMessage("app_context", state.context.get()) != kOk) {
    *state.context = app->Settings();
    state.context->what = Application::kContextWhat;
    app->Settings().AddMessage("app_context", *state.context);
  }
  AppEnvironment environment;
  environment.base_folder = base;
  environment.program_folder = app->ProgramFolder();
  environment.documents_folder = app->DocumentsFolder();
  environment.framework = app;
  environment.display_width_source = state.hooks.display_width;
  environment.with_interface = state.hooks.with_interface;
  // So does the walk through the folders of installed programs.
  const bool later = static_cast<bool>(state.hooks.after_first_window);
  if (later) {
    environment.start_executable_scan = false;
    environment.defer_music_libraries = true;
  }
  auto* application = new Application(state.context.get(), environment);
  if (!later) clear_leftovers(application->Store());
  application->SetWindowOpener(state.hooks.open_path);
  if (state.hooks.started) state.hooks.started(application);
  // A path given on the first start opens once the saved windows are made,
  // without waiting for any of them to show: the window asked for is the
  // one the user waits for (and it has the keyboard, as the newest).
  if (state.pending_path.Length() > 0) {
    const PString path = state.pending_path;
    state.pending_path = "";
    if (gApp) gApp->OpenBrowserWindow(path);
  }
  if (later)
    state.hooks.after_first_window([clear_leftovers, store = application->Store()] {
      // Runs on this thread: before the quit sequence or after its start.
      if (State().quitting) return;
      BeginLoadingMusicLibraries();
      clear_leftovers(store);
      if (gApp) gApp->Executables().Start(ExecutableScanRoots());
    });
}

void QuitApplication(PApplication* app) {
  StartUpState& state = State();
  if (state.quitting) return;
  state.quitting = true;
  if (state.leftovers) {
    state.leftovers->StopAndWait();
    state.leftovers.reset();
  }
  if (gApp) {
    const bool colours = gApp->Environment().with_interface;
    delete gApp;
    gApp = nullptr;
    if (state.context) app->Settings().ReplaceMessage("app_context", *state.context);
    if (colours) ColorManager::Shutdown(&app->Settings());
    app->SaveSettings(true);
  }
  if (state.hooks.finish)
    state.hooks.finish();
  else
    app->PostWhat(PLooper::kQuitRequest);
}
