#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "framework/app/PLock.h"
#include "framework/support/PString.h"
#include "framework/support/PStringList.h"
#include "framework/support/Status.h"
#include "framework/support/TList.h"
#include "platform/FileTransfer.h"

class FileVerb;
class FolderStore;
struct FileRef;

// Operation kinds.
enum : int32_t {
  MOVE_FILES = 1,
  COPY_FILES = 2,
  DELETE_FILES_MOVE_TO_TRASH = 3,
  DELETE_PERMANENTLY_FILES = 4,
  RENAME_FILES = 5,
  SOFT_LINK_FILES = 6,
  HARD_LINK_FILES = 7,
  SET_FLAGS = 8,
  RETARGET_LINK = 9,
};

// Execution modes.
enum : int32_t { MODE_REPLAY = 0, MODE_NEW = 1, MODE_BATCH = 2 };

// The user chose Retry in the Abort/Retry/Ignore box of a batch operation.
constexpr status_t RETRY_OPERATION = int32_t(0x8000000Fu);

// Message box styles and answers, as the window layer's boxes take them.
enum : int32_t {
  kBoxWarning = 0x30,
  kBoxError = 0x10,
  kBoxAbortRetryIgnore = 0x2,
  kAnswerAbort = 3,
  kAnswerRetry = 4,
  kAnswerIgnore = 5,
};

const char* OperationKindLogName(int32_t kind);
const char* OperationKindTitle(int32_t kind);
// The message of a Win32-style error code, or "An unknown error occurred: 0x%X".
PString FileOperationErrorText(uint32_t code);

// One change of one file, recorded only after the change was made.
struct FileOperationStep {
  int32_t kind = 0;
  PString source;
  PString target;
  PString previous_target;  // reserved for a retargeted link's old target
  // Where a trashed item lies in the trash, so that undo restores exactly
  // this deletion and not another one of the same path.
  PString trash_path;
  // The permission bits before SET_FLAGS changed them; undo puts them back.
  uint32_t previous_mode = 0;
  // What the copy a COPY_FILES step made was when made: undo deletes it only
  // while it is still that item, never something put at its path since.
  uint64_t copy_device = 0;
  uint64_t copy_inode = 0;
  int64_t copy_size = 0;
  int64_t copy_modified_ns = 0;
  int64_t copy_changed_ns = 0;  // an edit that restored size and mtime moves it
  // Every entry of that copy as made (sorted by path), so that undo removes
  // only what is still as the copy wrote it and keeps the user's changes.
  std::vector<platform::CopiedEntry> copy_entries;
};

struct FileOperation {
  PString description;
  TOwnedList<FileOperationStep> steps;
};

// Told of files that were actually moved, renamed or removed (the folder
// store implements it, so its records follow the files).
class FileChangeListener {
 public:
  virtual ~FileChangeListener() = default;
  // old_path now lies at new_path (a rename or a move).
  virtual void PathMoved(const char* old_path, const char* new_path) = 0;
  virtual void PathRemoved(const char* path) = 0;
  // path went into the trash, where it now lies at trash_path.
  virtual void PathTrashed(const char* path, const char* trash_path) {
    (void)trash_path;
    PathRemoved(path);
  }
  // The trash item at trash_path is back at path.
  virtual void PathRestored(const char* trash_path, const char* path) {
    (void)trash_path;
    (void)path;
  }
  // A copy or a link was made at path.
  virtual void PathMade(const char* path) { (void)path; }
};

// Told, besides each manager's own listener, of what every manager changed:
// the views of the folders shown hear the program's own changes here. On
// the thread the operation runs on. Set once at start-up (null: none).
void SetFileChangeObserver(FileChangeListener* observer);

class FileOperations {
 public:
  // Shows a message box: text, caption, style; answers the button chosen.
  using MessageBoxFunction = std::function<int32_t(const char*, const char*, int32_t)>;

  FileOperations();
  ~FileOperations();
  FileOperations(const FileOperations&) = delete;
  FileOperations& operator=(const FileOperations&) = delete;

  status_t Execute(int32_t kind, const char* const* sources, int32_t count, const char* target,
                   int32_t mode);
  status_t ExecuteOnItems(int32_t kind, const TList<PString>& sources, const char* target,
                          int32_t mode);
  status_t ExecuteOnEntries(int32_t kind, const TList<FileRef>& entries, const char* target,
                            int32_t mode);

  int32_t BeginOperation(const char* description);
  void EndOperation();
  int32_t DropLastOperation();
  PString UndoDescription() const;
  PString RedoDescription() const;
  status_t Undo(PString& message, std::function<void()> callback = nullptr);
  status_t Redo(PString& message, std::function<void()> callback = nullptr);

  status_t RenameMultiple(const TList<PString>& sources, const TList<PString>& new_names);
  status_t SetFlagsMultiple(const TList<PString>& paths, const char* flags);
  status_t MoveToTrash(const TList<PString>& paths);
  status_t MoveToTrash(const char* const* paths, int32_t count);
  status_t MoveToTrash(const TList<FileRef>& items);

  void AppendToLog(const char* text, bool time_stamp);
  PString DumpHistory() const;
  void BindLockToThread();

  // The internal clipboard.
  void CopyToClipboard(const TList<PString>& paths);
  void CutToClipboard(const TList<PString>& paths);
  void CopyToClipboard(const char* const* paths, int32_t count);
  void CutToClipboard(const char* const* paths, int32_t count);
  void CopyToClipboard(const TList<FileRef>& items);
  void CutToClipboard(const TList<FileRef>& items);
  bool IsClipboardEmpty() const { return clipboard_.IsEmpty(); }
  void Paste(const char* target);

  // Verbs of file types. The callback may edit the command line before a
  // start marked for editing and answers false to skip it. Programs get
  // argument vectors, never a shell line.
  using CommandLineCallback = std::function<bool(PString&)>;
  bool RunVerb(const TList<FileRef>& items, const char* verb_name, FolderStore* store,
               CommandLineCallback callback);
  void RunVerbOnDrop(const FileVerb* verb, const char* dropped_on, const TList<PString>& paths,
                     FolderStore* store, CommandLineCallback callback);
  // The folder that relative executables of verbs are found in.
  void SetProgramFolder(const char* folder) { program_folder_ = folder; }

  // Boxes of openers that fail after RunVerb returned come on other threads;
  // a box function set here may be called from those until it is replaced
  // or the manager ends.
  void SetMessageBox(MessageBoxFunction box);
  void SetChangeListener(FileChangeListener* listener) { listener_ = listener; }
  void SetLoggingEnabled(bool enabled) { logging_enabled_ = enabled; }
  bool LoggingEnabled() const { return logging_enabled_; }

  const TOwnedList<FileOperation>& History() const { return history_; }
  int32_t OperationsIndex() const { return operations_index_; }
  bool IsOperationOpen() const { return atomic_operation_opened_; }
  const PStringList& Clipboard() const { return clipboard_; }
  bool ClipboardIsCut() const { return clipboard_is_cut_; }
  const PString& LogPath() const { return log_path_; }

 private:
  // The work of Execute; `done` receives one step per file changed.
  status_t Run(int32_t kind, const char* const* sources, int32_t count, const char* target,
               int32_t mode, TOwnedList<FileOperationStep>* done);
  status_t RunLinks(int32_t kind, const char* const* sources, int32_t count, const char* target,
                    int32_t mode, TOwnedList<FileOperationStep>* done);
  status_t RunPaths(int32_t kind, const TList<PString>& paths, const char* target, int32_t mode,
                    TOwnedList<FileOperationStep>* done);
  status_t RestoreFlags(const FileOperationStep& step);
  // The manager's listener and the process's observer, each in turn.
  template <typename Call>
  void TellListeners(Call call);
  // One file; answers a Win32-style code (0 success) and fills the step.
  // A move across devices whose source could not be removed turns the step
  // into the copy it made and sets *source_kept.
  uint32_t WorkOne(int32_t kind, const char* source, const char* target, FileOperationStep* step,
                   platform::HardLinkMap* links, bool* source_kept);
  int32_t Box(const char* text, const char* caption, int32_t style);
  void Log(const PString& text);
  // The report of a start that fails after its call returned (an opener
  // that says later it found no program): the "Error" box with the text
  // made for the error code, and the log line, from the opener's watcher.
  std::function<void(int32_t code)> ReportLater(std::function<PString(int32_t code)> text);
  void Clip(const std::vector<const char*>& paths, const std::vector<const void*>* entries,
            bool cut);
  status_t TrashPaths(const std::vector<const char*>& paths,
                      const std::vector<const void*>* entries, const char* description);
  // Runs one verb for files[0..]; files_mode puts all of them in one start.
  void StartVerb(const FileVerb& verb, const PString& executable, bool is_verb_name,
                 const TList<PString>& files, bool files_mode, FolderStore* store,
                 const CommandLineCallback& callback);

  PString log_path_;
  PString program_folder_;
  PLock lock_{"FileOperations"};
  PStringList clipboard_;
  bool clipboard_is_cut_ = false;
  TOwnedList<FileOperation> history_;
  bool atomic_operation_opened_ = false;
  int32_t operations_index_ = 0;
  bool logging_enabled_ = false;
  // The box function, shared with the watchers of openers still running,
  // which may report after the manager has ended (they then show nothing).
  struct BoxHolder {
    std::mutex mutex;
    MessageBoxFunction box;  // guarded by mutex
  };
  std::shared_ptr<BoxHolder> box_holder_ = std::make_shared<BoxHolder>();
  FileChangeListener* listener_ = nullptr;
};
