#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "framework/app/PLock.h"
#include "framework/app/PLooper.h"
#include "framework/app/PMessage.h"
#include "framework/app/PSemaphore.h"
#include "framework/support/PString.h"

class PApplication;

// The one application object of the process, set by its constructor and
// cleared by its destructor.
extern PApplication* gApplication;

// A piece of work for the main thread. Owned by the task list until it runs.
struct MainThreadTask {
  int32_t argument = 0;
  void* pointer = nullptr;
  void (*callback)(int32_t argument, void* pointer) = nullptr;  // else `function`
  std::function<void()> function;
  PSemaphore* completion = nullptr;  // released once after the task ran (not owned)
  int64_t due_time = 0;              // system time, microseconds; 0 = at once
};

// Tasks for the main thread, in the order added. Any thread adds; the main
// loop runs the due ones (RunDue) outside the list's lock.
class MainThreadTaskList {
 public:
  explicit MainThreadTaskList(PApplication* owner) : fOwner(owner), fLock("") {}
  // Releases the completion of every task still queued, without running it.
  ~MainThreadTaskList();
  MainThreadTaskList(const MainThreadTaskList&) = delete;
  MainThreadTaskList& operator=(const MainThreadTaskList&) = delete;

  void Add(MainThreadTask* task);
  // Runs every task that is due; a task not yet due stays in place while
  // later ones run.
  void RunDue();
  int32_t Count();
  // The earliest due time among the queued tasks (0 = one is due at once),
  // or INT64_MAX when none is queued.
  int64_t NextDueTime();
  PLock& Lock() { return fLock; }
  PApplication* Owner() const { return fOwner; }

 private:
  PApplication* fOwner;
  std::vector<MainThreadTask*> fTasks;
  PLock fLock;
};

// The framework's application object: the looper "APP" plus what the whole
// process shares: program path and folders, the settings message and its
// file, the main-thread tasks and the flag that keeps the main loop running.
//
// Constructed and destroyed on the main thread; Run is called there and
// turns it into the event loop while the "APP" thread dispatches messages.
class PApplication : public PLooper {
 public:
  using ProgressFunction = std::function<void(const PString& first, const PString& second,
                                              const PString& detail, int64_t* value)>;
  // The main thread's event loop; returns once the event-loop flag is clear.
  using MainLoop = void (*)();

  explicit PApplication(bool has_user_interface);
  ~PApplication() override;

  status_t Quit() override;
  // Starts the looper thread and, with a user interface, runs the main loop
  // on the calling thread until the application quits. Returns 0.
  int32_t Run() override;
  // Starts only the looper thread, so that it handles its first messages
  // while this thread still prepares the main loop; Run then goes straight
  // to the loop. Main thread.
  void StartLooper();

  // The windowing layer installs its event loop here; until one is
  // installed, Run uses a loop that only runs main-thread tasks.
  static void SetMainLoop(MainLoop loop);
  // Called by WakeEventLoop besides its own signal, so an installed event
  // loop that waits for events of its own wakes too (any thread).
  using WakeFunction = void (*)();
  static void SetWakeFunction(WakeFunction wake);

  // 0, or -1 for a missing file (settings unchanged), or an empty,
  // unreadable, oversized or damaged one (settings emptied; the file is set
  // aside as "<path>.damaged-<date>" and the user told once). A path where
  // settings cannot be written is told at once. Reads nothing when the path
  // is the one already loaded.
  status_t LoadSettings(const char* path);
  // The program ends on a signal: failures at exit go to standard error, no
  // box waits for a user (any thread).
  void EndWithoutBoxes() { fNoBoxesAtExit.store(true); }
  // Writes the settings (no box) and ends the process with status 0 at
  // once: for an end that must not wait on a thread held by a box.
  [[noreturn]] void EndAtOnce();
  // Ends as EndAtOnce does once nothing may be changing the settings: the
  // application's thread between two messages (its lock then taken, so none
  // starts), or held in a message box. While that thread is in the middle of
  // a message (the quit itself, say) nothing is done and the answer is
  // false: ask again later. Not on the application's thread.
  bool EndAtOnceWhenFree();
  // Writes the settings to the path last loaded; `saved` keeps the
  // destructor from writing them again. 0 or -1 (after a warning box).
  status_t SaveSettings(bool saved);
  // Brings the folder `name` from the public documents into the documents
  // folder (see the implementation). 0 or -1.
  status_t MoveFromCommonDocuments(const char* name);
  void ReportProgress(const PString& first, const PString& second);
  void SetProgressFunction(ProgressFunction function);
  // Wakes the main loop (to see a new task or the cleared flag).
  void WakeEventLoop();

  // Queues a task for the main thread (any thread may call these).
  void AddMainThreadTask(std::function<void()> function, PSemaphore* completion = nullptr,
                         int64_t due_time = 0);
  void AddMainThreadTask(void (*callback)(int32_t, void*), int32_t argument, void* pointer,
                         PSemaphore* completion = nullptr, int64_t due_time = 0);
  // The main loop's step: runs the tasks that are due.
  void RunDueTasks();
  MainThreadTaskList* TaskList() { return fTasks; }

  const PString& DocumentsFolder() const { return fDocumentsFolder; }
  const PString& PublicDocumentsFolder() const { return fPublicDocumentsFolder; }
  const PString& TemporaryFolder() const { return fTemporaryFolder; }
  void SetDocumentsFolders(const PString& documents, const PString& public_documents);
  PMessage& Settings() { return fSettings; }
  const PString& SettingsPath() const { return fSettingsPath; }
  bool SettingsSaved() const { return fSettingsSaved; }
  const PString& ProgramPath() const { return fProgramPath; }
  const PString& ProgramFolder() const { return fProgramFolder; }
  const PString& ArgumentText() const { return fArgumentText; }
  void SetProgramPath(const PString& path);
  void SetArgumentText(const PString& text) { fArgumentText = text; }
  const PString& Signature() const { return fSignature; }
  void SetSignature(const char* signature) { fSignature = signature; }
  int32_t MainThreadId() const { return fMainThreadId; }
  bool IsEventLoopRunning() const { return fEventLoopRunning; }
  bool HasUserInterface() const { return fHasUserInterface; }
  PLock& ApplicationLock() { return fApplicationLock; }

 private:
  void RunTaskLoop();
  status_t WriteSettings(bool at_exit = false);
  status_t ReadSettings(const char* path);
  void SetAsideDamagedSettings();
  void CheckSettingsWritable();

  PString fDocumentsFolder;
  PString fPublicDocumentsFolder;
  PMessage fSettings;
  // The settings file as this process read or last wrote it: what it
  // changes since is what it writes over another process's changes.
  PMessage fSettingsBase;
  PString fSettingsPath;
  bool fSettingsSaved = false;
  bool fSettingsRefused = false;    // a damaged file that stayed in place
  bool fSettingsWriteTold = false;  // the user was told they cannot be saved
  std::atomic<bool> fNoBoxesAtExit{false};
  PString fProgramPath;
  PString fProgramFolder;
  PString fArgumentText;
  PString fSignature;
  PString fTemporaryFolder;
  MainThreadTaskList* fTasks = nullptr;
  PLock fApplicationLock;
  ProgressFunction fProgressFunction;
  int64_t fProgressValue = 0;
  int32_t fMainThreadId = 0;
  bool fLooperStarted = false;  // main thread only
  std::atomic<bool> fEventLoopRunning{true};
  bool fHasUserInterface;
  // Wakes the task loop that runs while no windowing loop is installed.
  std::mutex fWakeMutex;
  std::condition_variable fWakeCondition;
  bool fWakeRequested = false;
};

// Moves (or, with remove_source false, copies) the folder tree `source` to
// `destination` without a shell: a rename when possible; otherwise, and
// when the destination exists, each file is copied when it is missing or
// older at the destination, checked, and the source is removed only when
// every file arrived. 0 or -1 (the source is then left in place).
status_t MoveFolderTree(const char* source, const char* destination, bool remove_source);
