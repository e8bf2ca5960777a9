#include "framework/app/PApplication.h"

#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "framework/app/PClock.h"
#include "framework/app/PStartupSteps.h"
#include "framework/storage/FileHelpers.h"
#include "framework/storage/PBuffer.h"
#include "platform/FileAccess.h"
#include "platform/MessageBox.h"
#include "platform/SharedFileLock.h"
#include "platform/UserFolders.h"

PApplication* gApplication = nullptr;

namespace {

constexpr int64_t kMaxSettingsSize = 256LL * 1024 * 1024;
PApplication::MainLoop gMainLoop = nullptr;
std::atomic<PApplication::WakeFunction> gWakeFunction{nullptr};

bool AnswerNotHandled(void*, PMessage*) {
  return false;
}

std::string ParentOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Copies what is missing or older at the destination; true when every file
// of the tree is now at the destination with its full size.
bool CopyTree(const std::string& source, const std::string& destination) {
  if (CreateDirectoryPath(destination.c_str()) != 0) return false;
  platform::DirectorySearch* search = platform::OpenDirectory(source.c_str());
  if (!search) return false;
  bool ok = true;
  std::string name;
  bool is_directory = false, is_link = false;
  while (platform::NextDirectoryEntry(search, name, &is_directory, &is_link)) {
    const std::string from = source + "/" + name;
    const std::string to = destination + "/" + name;
    if (is_directory) {
      // A linked folder could lead anywhere, even into itself: refuse it
      // rather than guess, so the source stays.
      ok = !is_link && CopyTree(from, to) && ok;
      continue;
    }
    platform::PathStatus from_status = platform::StatPath(from.c_str());
    platform::PathStatus to_status = platform::StatPath(to.c_str());
    if (from_status.kind != platform::EntryKind::kFile) {
      ok = false;
      continue;
    }
    if (to_status.kind == platform::EntryKind::kFile &&
        to_status.write_seconds >= from_status.write_seconds)
      continue;  // the destination's copy is as new: keep it
    if (!platform::CopyFile(from.c_str(), to.c_str(), false)) {
      ok = false;
      continue;
    }
    to_status = platform::StatPath(to.c_str());
    if (to_status.kind != platform::EntryKind::kFile || to_status.size != from_status.size)
      ok = false;
  }
  platform::CloseDirectory(search);
  return ok;
}

bool RemoveTree(const std::string& path) {
  platform::DirectorySearch* search = platform::OpenDirectory(path.c_str());
  if (!search) return false;
  bool ok = true;
  std::string name;
  bool is_directory = false, is_link = false;
  while (platform::NextDirectoryEntry(search, name, &is_directory, &is_link)) {
    const std::string child = path + "/" + name;
    if (is_directory && !is_link)
      ok = RemoveTree(child) && ok;
    else
      ok = platform::RemoveFile(child.c_str()) && ok;
  }
  platform::CloseDirectory(search);
  return platform::RemoveDirectory(path.c_str()) && ok;
}

}  // namespace

status_t MoveFolderTree(const char* source, const char* destination, bool remove_source) {
  if (!source || !destination) return kError;
  if (platform::KindOf(source) != platform::EntryKind::kDirectory) return kError;
  const bool destination_exists = platform::KindOf(destination) != platform::EntryKind::kMissing;
  if (remove_source && !destination_exists) {
    std::string parent = ParentOf(destination);
    if (!parent.empty()) CreateDirectoryPath(parent.c_str());
    if (platform::RenameNoReplace(source, destination)) return kOk;
    // Another file system, most likely: copy, then remove.
  }
  if (!CopyTree(source, destination)) return kError;
  if (remove_source) RemoveTree(source);  // whatever stays behind is also at the destination
  return kOk;
}

// --- MainThreadTaskList

MainThreadTaskList::~MainThreadTaskList() {
  fLock.SetOwner(CurrentThreadId());
  fLock.Lock();
  for (MainThreadTask* task : fTasks) {
    if (task->completion) task->completion->Release();  // nobody stays blocked
    delete task;
  }
  fTasks.clear();
  fLock.Unlock();
}

void MainThreadTaskList::Add(MainThreadTask* task) {
  PAutoLock guard(fLock);
  fTasks.push_back(task);
}

int32_t MainThreadTaskList::Count() {
  PAutoLock guard(fLock);
  return int32_t(fTasks.size());
}

int64_t MainThreadTaskList::NextDueTime() {
  PAutoLock guard(fLock);
  int64_t next = INT64_MAX;
  for (const MainThreadTask* task : fTasks)
    if (task->due_time < next) next = task->due_time;
  return next;
}

void MainThreadTaskList::RunDue() {
  if (fLock.IsBoundElsewhere()) return;
  {
    PAutoLock guard(fLock);
    if (fTasks.empty()) return;
  }
  size_t position = 0;
  for (;;) {
    if (fLock.IsBoundElsewhere()) return;
    fLock.Lock();
    if (position >= fTasks.size()) {
      fLock.Unlock();
      return;
    }
    MainThreadTask* task = fTasks[position];
    if (task->due_time != 0 && SystemTimeMicroseconds() < task->due_time) {
      fLock.Unlock();
      position++;
      continue;
    }
    fTasks.erase(fTasks.begin() + ptrdiff_t(position));
    fLock.Unlock();
    if (task->callback)
      task->callback(task->argument, task->pointer);
    else if (task->function)
      task->function();
    if (task->completion) task->completion->Release();
    delete task;
  }
}

// --- PApplication

PApplication::PApplication(bool has_user_interface)
    : PLooper("APP"), fApplicationLock(""), fHasUserInterface(has_user_interface) {
  gApplication = this;
  fTasks = new MainThreadTaskList(this);
  AddFilter(kAnyWhat, &AnswerNotHandled, this);
  fDocumentsFolder = platform::DocumentsFolder().c_str();
  fPublicDocumentsFolder = platform::SharedDataFolder().c_str();
  fTemporaryFolder = platform::TemporaryFolder().c_str();
  if (fTemporaryFolder.Length() == 0) fTemporaryFolder = fDocumentsFolder;
}

PApplication::~PApplication() {
  // The "APP" thread must be gone before any member is.
  StopThread();
  delete fTasks;
  fTasks = nullptr;
  if (!fSettingsSaved) {
    fSettingsSaved = true;
    if (fSettingsPath.Length() > 0) WriteSettings(true);
  }
  if (gApplication == this) gApplication = nullptr;
}

void PApplication::SetMainLoop(MainLoop loop) {
  gMainLoop = loop;
}

void PApplication::SetWakeFunction(WakeFunction wake) {
  gWakeFunction.store(wake);
}

void PApplication::StartLooper() {
  if (fLooperStarted) return;
  fLooperStarted = true;
  // Both before the "APP" thread starts: it may quit (clearing the flag)
  // before this thread gets further.
  fMainThreadId = CurrentThreadId();
  if (fHasUserInterface) fEventLoopRunning = true;
  StartThread();
}

int32_t PApplication::Run() {
  StartLooper();
  if (!fHasUserInterface) return 0;
  if (gMainLoop)
    gMainLoop();
  else
    RunTaskLoop();
  return 0;
}

status_t PApplication::Quit() {
  status_t result = PLooper::Quit();
  if (fHasUserInterface) {
    fEventLoopRunning = false;
    WakeEventLoop();
  }
  return result;
}

// Stands in for the windowing event loop: runs the main-thread tasks when
// they are due and sleeps otherwise.
void PApplication::RunTaskLoop() {
  PClock& clock = CurrentClock();
  while (fEventLoopRunning) {
    RunDueTasks();
    const int64_t next = fTasks->NextDueTime();
    std::unique_lock<std::mutex> lock(fWakeMutex);
    if (!fWakeRequested && fEventLoopRunning) {
      const int64_t deadline = next == INT64_MAX ? clock.SystemTime() + 1000000 : next;
      clock.WaitUntil(fWakeCondition, lock, deadline);
    }
    fWakeRequested = false;
  }
}

void PApplication::WakeEventLoop() {
  {
    std::lock_guard<std::mutex> guard(fWakeMutex);
    fWakeRequested = true;
    fWakeCondition.notify_all();
  }
  if (WakeFunction wake = gWakeFunction.load()) wake();
}

void PApplication::AddMainThreadTask(std::function<void()> function, PSemaphore* completion,
                                     int64_t due_time) {
  auto* task = new MainThreadTask;
  task->function = std::move(function);
  task->completion = completion;
  task->due_time = due_time;
  fTasks->Add(task);
  WakeEventLoop();
}

void PApplication::AddMainThreadTask(void (*callback)(int32_t, void*), int32_t argument,
                                     void* pointer, PSemaphore* completion, int64_t due_time) {
  auto* task = new MainThreadTask;
  task->callback = callback;
  task->argument = argument;
  task->pointer = pointer;
  task->completion = completion;
  task->due_time = due_time;
  fTasks->Add(task);
  WakeEventLoop();
}

void PApplication::RunDueTasks() {
  if (fTasks) fTasks->RunDue();
}

void PApplication::SetDocumentsFolders(const PString& documents, const PString& public_documents) {
  fDocumentsFolder = documents;
  fPublicDocumentsFolder = public_documents;
}

void PApplication::SetProgramPath(const PString& path) {
  fProgramPath = path;
  std::string text(path.Text());
  size_t slash = text.rfind('/');
  fProgramFolder = slash == std::string::npos ? path : PString(text.substr(0, slash).c_str());
}

status_t PApplication::LoadSettings(const char* path) {
  PString given(path);
  if (given == fSettingsPath) return kOk;
  fSettingsPath = given;
  status_t result = ReadSettings(given.Text());
  CheckSettingsWritable();
  MarkStartupStep("settings");
  return result;
}

namespace {

std::vector<const MessageItem*> SettingsItemsNamed(const PMessage& message, const char* name) {
  std::vector<const MessageItem*> items;
  for (int32_t i = 0; i < message.CountItems(); i++)
    if (strcmp(message.ItemAt(i).name, name) == 0) items.push_back(&message.ItemAt(i));
  return items;
}

std::string FlatSettings(const PMessage* message) {
  if (!message) return std::string();
  std::string flat(size_t(message->FlattenedSize()), '\0');
  message->Flatten(flat.data(), int32_t(flat.size()));
  return flat;
}

bool SameSettingsItem(const MessageItem& a, const MessageItem& b) {
  if (a.type != b.type) return false;
  if (a.type == kMessageType)
    return FlatSettings(static_cast<const PMessage*>(a.data)) ==
           FlatSettings(static_cast<const PMessage*>(b.data));
  return a.size == b.size && memcmp(a.Bytes(), b.Bytes(), a.size) == 0;
}

bool SameSettingsItems(const std::vector<const MessageItem*>& a,
                       const std::vector<const MessageItem*>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (!SameSettingsItem(*a[i], *b[i])) return false;
  return true;
}

bool OneSettingsMessage(const std::vector<const MessageItem*>& items) {
  return items.size() == 1 && items[0]->type == kMessageType && items[0]->data;
}

// A settings message shared by two processes of one user: what one of them
// writes keeps what the other wrote in between. `into` is the file as the
// other process left it; every name whose items this process changed
// (`ours` against `base`, the message as it was read or last written)
// takes this process's items, or loses them where this process removed the
// name; a name holding one nested message on every side is merged the same
// way inside. Other names of `into` stay as they are.
void ApplySettingsChanges(const PMessage& base, const PMessage& ours, PMessage& into) {
  std::vector<std::string> names;
  for (const PMessage* message : {&base, &ours})
    for (int32_t i = 0; i < message->CountItems(); i++) {
      const std::string name = message->ItemAt(i).name;
      bool known = false;
      for (const std::string& seen : names) known = known || seen == name;
      if (!known) names.push_back(name);
    }
  for (const std::string& name : names) {
    const auto before = SettingsItemsNamed(base, name.c_str());
    const auto now = SettingsItemsNamed(ours, name.c_str());
    if (SameSettingsItems(before, now)) continue;
    const auto theirs = SettingsItemsNamed(into, name.c_str());
    if (OneSettingsMessage(before) && OneSettingsMessage(now) && OneSettingsMessage(theirs)) {
      ApplySettingsChanges(*static_cast<const PMessage*>(before[0]->data),
                           *static_cast<const PMessage*>(now[0]->data),
                           *static_cast<PMessage*>(theirs[0]->data));
      continue;
    }
    into.RemoveName(name.c_str());
    for (const MessageItem* item : now)
      into.AddData(name.c_str(), item->type, item->Bytes(), int32_t(item->size));
  }
}

// The settings file's message; false for a file that is not there or not
// whole.
bool ReadSettingsFile(const char* path, PMessage& settings, bool* there) {
  platform::PathStatus status = platform::StatPath(path);
  *there = status.kind == platform::EntryKind::kFile;
  if (!*there) return false;
  PBuffer bytes;
  return status.size > 0 && status.size <= kMaxSettingsSize && bytes.ReadFromFile(path) == kOk &&
         bytes.Capacity() > 0 && PMessage::IsWholeFlat(bytes.Data(), bytes.Capacity()) &&
         settings.Unflatten(bytes.Data(), bytes.Capacity()) == kOk;
}

}  // namespace

status_t PApplication::ReadSettings(const char* path) {
  fSettingsBase.MakeEmpty();
  bool there = false;
  PMessage read;
  // Nothing there yet is a first start; a folder or a device there is told
  // by the check for writing.
  if (ReadSettingsFile(path, read, &there)) {
    fSettings = read;
    fSettingsBase = fSettings;
    return kOk;
  }
  if (!there) return kError;
  fSettings.MakeEmpty();
  SetAsideDamagedSettings();
  return kError;
}

// The user's settings are never silently replaced by the defaults at exit:
// a file that cannot be read is kept beside under a dated name.
void PApplication::SetAsideDamagedSettings() {
  const std::string path(fSettingsPath.Text());
  const time_t now = time_t((CurrentClock().SystemTime() - kUnixEpochIn1601) / 1000000);
  struct tm local {};
  localtime_r(&now, &local);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%d", &local);
  std::string kept;
  bool moved = false;
  for (int32_t attempt = 1; attempt <= 100 && !moved; attempt++) {
    kept = path + ".damaged-" + date + (attempt > 1 ? "-" + std::to_string(attempt) : "");
    moved = platform::RenameNoReplace(path.c_str(), kept.c_str());
  }
  std::string text;
  if (moved) {
    text = "The settings file could not be read. It was kept as\n" + kept +
           "\nand the default settings are used.";
  } else {
    // Not moved: it stays where it is and is not written over.
    fSettingsRefused = true;
    text = "The settings file could not be read and could not be set aside:\n" + path +
           "\nThe default settings are used and will not be saved.";
  }
  MarkStartupStep("settings-told");
  platform::ShowMessageBox("Settings", text.c_str(), platform::MessageBoxIcon::kWarning);
}

// Told at start-up, while the user can still do something about it, not
// only when the settings are lost at exit.
void PApplication::CheckSettingsWritable() {
  const std::string path(fSettingsPath.Text());
  const std::string parent = ParentOf(path);
  bool writable = !parent.empty() && CreateDirectoryPath(parent.c_str()) == 0;
  const platform::EntryKind kind = platform::KindOf(path.c_str());
  if (kind != platform::EntryKind::kMissing && kind != platform::EntryKind::kFile)
    writable = false;
  if (writable) {
    // A file made and removed again: folder permissions, read-only mounts
    // and full disks answer alike.
    const std::string probe = path + ".probe-" + std::to_string(getpid());
    platform::FileHandle file = platform::OpenFile(
        probe.c_str(), platform::kOpenWrite | platform::kOpenCreate | platform::kOpenExclusive);
    writable = file != platform::kInvalidFile;
    if (writable) {
      platform::CloseFile(file);
      platform::RemoveFile(probe.c_str());
    }
  }
  if (writable) return;
  fSettingsWriteTold = true;
  std::string text = "Settings cannot be saved into\n" + path +
                     "\nChanges made now will be lost when the program ends.";
  MarkStartupStep("settings-told");
  platform::ShowMessageBox("Settings", text.c_str(), platform::MessageBoxIcon::kWarning);
}

void PApplication::EndAtOnce() {
  EndWithoutBoxes();
  if (fSettingsPath.Length() > 0) WriteSettings(true);
  platform::EndMessageBoxHelpers();
  _exit(0);
}

bool PApplication::EndAtOnceWhenFree() {
  PLock& lock = LooperLock();
  if (lock.IsLockedByCaller() || lock.TryLock() || platform::ShowsMessageBox(ThreadId()))
    EndAtOnce();
  return false;
}

status_t PApplication::SaveSettings(bool saved) {
  fSettingsSaved = saved;
  return WriteSettings();
}

status_t PApplication::WriteSettings(bool at_exit) {
  if (fSettingsRefused) return kError;
  const std::string settings_path(fSettingsPath.Text());
  const std::string settings_folder = ParentOf(settings_path);
  if (!settings_folder.empty()) CreateDirectoryPath(settings_folder.c_str());
  // Another process of the user (on another display) may have written the
  // file since: its settings stay, and only this process's changes go over
  // them.
  platform::SharedFileLock shared(
      settings_path.empty() ? "" : (settings_folder + "/settings.lock").c_str());
  PMessage on_disk;
  bool there = false;
  if (!settings_path.empty() && ReadSettingsFile(settings_path.c_str(), on_disk, &there)) {
    ApplySettingsChanges(fSettingsBase, fSettings, on_disk);
    fSettings = on_disk;
  }
  int32_t size = fSettings.FlattenedSize();
  if (size <= 0) size = 1;
  PBuffer buffer(size);
  fSettings.Flatten(buffer.Data(), size);
  buffer.SetPosition(size);
  const std::string& path = settings_path;
  if (path.empty() || buffer.WriteToFile(path.c_str()) != kOk) {
    std::string text = "Cannot save settings file into\n" + path;
    // At exit after the user was told at start-up, or ending on a signal:
    // no box to wait on.
    if ((at_exit && fSettingsWriteTold) || fNoBoxesAtExit.load())
      platform::PrintMessageBox("File Write Error", text.c_str(),
                                platform::MessageBoxIcon::kWarning);
    else
      platform::ShowMessageBox("File Write Error", text.c_str(),
                               platform::MessageBoxIcon::kWarning);
    return kError;
  }
  fSettingsBase = fSettings;
  return kOk;
}

// The public documents folder is the program's installed data. Where it
// may be written (a private install), the folder is moved; in a system
// folder it is only copied, and only on first use, so the user's own
// changes and deletions are never undone by a later start.
status_t PApplication::MoveFromCommonDocuments(const char* name) {
  if (!name || fDocumentsFolder.Length() == 0) return kError;
  const std::string source = std::string(fPublicDocumentsFolder.Text()) + "/" + name;
  const std::string destination = std::string(fDocumentsFolder.Text()) + "/" + name;
  if (source == destination) return kOk;
  if (platform::KindOf(source.c_str()) != platform::EntryKind::kDirectory) return kOk;
  const bool movable = platform::CanAccess(fPublicDocumentsFolder.Text(), true);
  if (!movable && platform::KindOf(destination.c_str()) != platform::EntryKind::kMissing)
    return kOk;
  return MoveFolderTree(source.c_str(), destination.c_str(), movable);
}

void PApplication::SetProgressFunction(ProgressFunction function) {
  PAutoLock guard(fApplicationLock);
  fProgressFunction = std::move(function);
}

void PApplication::ReportProgress(const PString& first, const PString& second) {
  if (fApplicationLock.IsBoundElsewhere()) return;
  PAutoLock guard(fApplicationLock);
  if (!fProgressFunction) return;
  int64_t value = fProgressValue;
  fProgressFunction(first, second, PString(), &value);
}
