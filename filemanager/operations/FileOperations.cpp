/*
 * Carries out file operations (move, copy, trash, delete, rename, link, permission flags) and
 * keeps a history of them for undo and redo. Execute and the calls built on it lead to Run, which
 * works file by file through WorkOne, or through RunLinks for links, and gathers a step for each
 * file changed. Steps are copied to the newest history entry while one is open, so a batch caller
 * opens an entry, runs in MODE_BATCH and closes it. Undo and Redo work in MODE_REPLAY, which adds
 * nothing to the history, and move operations_index_. Run calls WorkOne under lock_ and releases
 * it before showing boxes or telling listeners.
 */
#include "filemanager/operations/FileOperations.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <vector>

#include "filemanager/model/ProgramLog.h"
#include "filemanager/operations/FileRef.h"
#include "filemanager/operations/RecycleBin.h"
#include "filemanager/operations/SystemError.h"
#include "framework/app/PThread.h"
#include "platform/AppendFile.h"
#include "platform/FileAccess.h"
#include "platform/FileTransfer.h"
#include "platform/PartFiles.h"

namespace {

// Each of these codes needs a text in kErrorTexts, because Run looks the text up by the code it is
// given.
constexpr uint32_t kSameFile = 113;
constexpr uint32_t kMultipleSources = 114;
constexpr uint32_t kSubtree = 118;
constexpr uint32_t kInvalidPath = 124;
constexpr uint32_t kNotSupported = 50;

uint32_t Win32Code(int error) {
  return Win32ErrorFromErrno(error);
}

PString Leaf(const PString& path) {
  return path.AfterLast('/');
}

PString Parent(const PString& path) {
  // An empty result from an absolute path means the root, so the parent of "/a" is "/".
  PString parent = path.BeforeLast('/', false, true);
  if (parent.Length() == 0 && path.FirstChar() == '/') parent = "/";
  return parent;
}

// Adds a slash only where one is missing: "/" and "a" give "/a", "/tmp" and "a" give "/tmp/a". An
// empty folder also gives "/a".
PString Join(const PString& folder, const PString& leaf) {
  if (folder.Length() > 0 && folder.LastChar() == '/') return folder + leaf;
  return folder + "/" + leaf;
}

// The path from the root: the history outlives the working folder it was
// given relative to, and undo must find the same file.
PString Absolute(const PString& path) {
  if (path.Length() == 0 || path.FirstChar() == '/') return path;
  // With a null buffer getcwd allocates the text, so it is freed below. If it fails, the path is
  // returned as it was given.
  char* cwd = getcwd(nullptr, 0);
  if (!cwd) return path;
  PString absolute = Join(PString(cwd), path);
  free(cwd);
  return absolute;
}

// Records what the copy at `path` is now, so that undo can tell it is still that copy.
void RecordCopy(const char* path, FileOperationStep* step) {
  struct stat st;
  // For a copied link, lstat describes the link itself and not what it points to.
  if (lstat(path, &st) != 0) return;
  step->copy_device = st.st_dev;
  step->copy_inode = st.st_ino;
  step->copy_size = st.st_size;
  // Seconds and nanoseconds become one number: 5 s and 20 ns give 5000000020. An edit within the
  // same second can thus still be noticed.
  step->copy_modified_ns = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  step->copy_changed_ns = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  uint64_t device = 0;
  if (platform::ListCopiedTree(path, &device, &step->copy_entries) != 0)
    step->copy_entries.clear();  // undo falls back to the check of the top
}

// With an inode recorded, device and inode tell whether it is the same file, size and modification
// time whether its content was touched, and the change time also covers changes of mode or owner.
// A recorded change time of 0 is left out of the comparison. A path that lstat cannot read does
// not count as the copy.
bool IsStillTheCopy(const char* path, const FileOperationStep& step) {
  if (step.copy_inode == 0) return true;  // made before copies were recorded
  struct stat st;
  return lstat(path, &st) == 0 && st.st_dev == step.copy_device && st.st_ino == step.copy_inode &&
         st.st_size == step.copy_size &&
         int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec == step.copy_modified_ns &&
         (step.copy_changed_ns == 0 ||
          int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec == step.copy_changed_ns);
}

// Uses lstat, so a link whose target is gone still counts as taking up the name.
bool Exists(const char* path) {
  struct stat st;
  return lstat(path, &st) == 0;
}

// A name that stays inside its folder.
bool IsPlainName(const PString& name) {
  // WorkOne joins the new name to the parent folder, so ".." or a name with a slash would turn a
  // rename into a move.
  return name.Length() > 0 && name != "." && name != ".." && !name.ContainsChar('/');
}

struct ErrorText {
  uint32_t code;
  const char* text;
};

// FileOperationErrorText searches this from the top and takes the first row with the code, so each
// code has one row. A code without a row gets a general text with the number in hex.
const ErrorText kErrorTexts[] = {
    {2, "The system cannot find the file specified."},
    {3, "The system cannot find the path specified."},
    {4, "The system cannot open the file. Too many open files."},
    {5, "Access is denied."},
    {15, "The system cannot find the drive specified."},
    {16, "The directory cannot be removed."},
    {17, "The system cannot move the file to a different disk drive."},
    {19, "The media is write protected."},
    {29, "The system cannot write to the specified device."},
    {30, "The system cannot read from the specified device."},
    {32, "The process cannot access the file because it is being used by another process."},
    {33,
     "The process cannot access the file because another process has locked a portion of the "
     "file."},
    {39, "The disk is full."},
    {51,
     "Windows cannot find the network path. Verify that the network path is correct and the "
     "destination computer is not busy or turned off. If Windows still cannot find the network "
     "path, contact your network administrator."},
    {53, "The network path was not found."},
    {54, "The network is busy."},
    {55, "The specified network resource or device is no longer available."},
    {65, "Network access is denied."},
    {67, "The network name cannot be found."},
    {80, "The file exists."},
    {82, "The directory or file cannot be created."},
    {113, "The source and destination files are the same file."},
    {125, "The source and destination files are the same file."},
    {114,
     "Multiple file paths were specified in the source buffer, but only one destination file "
     "path."},
    {115,
     "Rename operation was specified but the destination path is a different directory. Use the "
     "move operation instead."},
    {116, "The source is a root directory, which cannot be moved or renamed."},
    {117, "The operation was canceled by the user."},
    {118, "The destination is a subtree of the source."},
    {120, "Security settings denied access to the source."},
    {121, "The source or destination path exceeded or would exceed MAX_PATH."},
    {122,
     "The operation involved multiple destination paths, which can fail in the case of a move "
     "operation."},
    {124, "The path in the source or destination or both was invalid."},
    {126, "The destination path is an existing file."},
    {128, "The destination path is an existing folder."},
    {129, "The name of the file exceeds MAX_PATH."},
    {130, "The destination is a read-only CD-ROM, possibly unformatted."},
    {131, "The destination is a read-only DVD, possibly unformatted."},
    {132, "The destination is a writable CD-ROM, possibly unformatted."},
    {133,
     "The file involved in the operation is too large for the destination media or file system."},
    {134, "The source is a read-only CD-ROM, possibly unformatted."},
    {135, "The source is a read-only DVD, possibly unformatted."},
    {136, "The source is a writable CD-ROM, possibly unformatted."},
    {183, "MAX_PATH was exceeded during the operation."},
    {1026,
     "An unknown error occurred. This is typically due to an invalid path in the source or "
     "destination."},
    {0x10000, "An unspecified error occurred on the destination."},
    {0x10074, "Destination is a root directory and cannot be renamed."},
    // Codes the file system of this platform gives besides the shell's own.
    {8, "Not enough memory resources are available to process this command."},
    {31, "A device attached to the system is not functioning."},
    {50, "The request is not supported."},
    {87, "The parameter is incorrect."},
    {112, "There is not enough space on the disk."},
    {145, "The directory is not empty."},
    {170, "The requested resource is in use."},
    {206, "The filename or extension is too long."},
    {267, "The directory name is invalid."},
    {1117, "The request could not be performed because of an I/O device error."},
};

// The permission bits a flag text asks for, or kNotSupported for an
// attribute this platform does not have. Hidden is the leading dot of the
// name: it is reported, never made by renaming.
uint32_t ApplyFlagText(const char* path, const PString& flags, uint32_t mode, uint32_t* new_mode) {
  *new_mode = mode;
  // R+ takes away every write bit, while R- gives one back to the owner only: 0644 becomes 0444,
  // and 0444 becomes 0644. If the text holds both, R+ wins.
  if (flags.ContainsText("R+"))
    *new_mode &= ~uint32_t(0222);
  else if (flags.ContainsText("R-"))
    *new_mode |= 0200;
  bool dot = Leaf(PString(path)).FirstChar() == '.';
  // H+ on ".x" and H- on "x" ask for what already holds, so they pass. The other two cases would
  // need a new name.
  if ((flags.ContainsText("H+") && !dot) || (flags.ContainsText("H-") && dot)) return kNotSupported;
  static const char* const kUnsupported[] = {"A+", "A-", "S+", "S-", "I+", "I-", "E+", "E-"};
  // One unsupported token refuses the whole text. WorkOne then returns before chmod, so the mode
  // worked out above is not applied.
  for (const char* token : kUnsupported)
    if (flags.ContainsText(token)) return kNotSupported;
  return 0;
}

// One write bit of any class is enough for "R-": 0644 gives "R-", 0444 gives "R+".
PString FlagTextOfMode(uint32_t mode) {
  return (mode & 0222) ? "R-" : "R+";
}

}  // namespace

namespace {

// Each kind once: its number, the word that starts its log entry, the title
// of its history entries, and whether Execute carries it out (a retargeted
// link is a kind of the history, made elsewhere).
struct OperationKindRow {
  int32_t kind;
  const char* log_name;
  const char* title;
  bool executed;
};

// Rows are found by kind, so their order does not matter. A kind whose last column is false has a
// name and title for the history, but Run refuses it.
constexpr OperationKindRow kOperationKinds[] = {
    {MOVE_FILES, "MOVE_FILES", "Move", true},
    {COPY_FILES, "COPY_FILES", "Copy", true},
    {DELETE_FILES_MOVE_TO_TRASH, "DELETE_FILES_MOVE_TO_TRASH", "Move to trash", true},
    {DELETE_PERMANENTLY_FILES, "DELETE_PERMANENTLY_FILES", "Delete", true},
    {RENAME_FILES, "RENAME_FILES", "Rename", true},
    {SOFT_LINK_FILES, "SOFT_LINK_FILES", "Soft link", true},
    {HARD_LINK_FILES, "HARD_LINK_FILES", "Hard link", true},
    {SET_FLAGS, "SET_FLAGS", "Set flags", true},
    {RETARGET_LINK, "RETARGET_LINK", "Set link target", false},
};

constexpr const char* kUnknownOperation = "Unknown Operation";

// Returns null for a kind without a row. Run then refuses the operation, and the two name lookups
// fall back to kUnknownOperation.
const OperationKindRow* FindOperationKind(int32_t kind) {
  for (const OperationKindRow& row : kOperationKinds)
    if (row.kind == kind) return &row;
  return nullptr;
}

// One observer for the whole process, told by each FileOperations object besides its own listener.
// Being atomic, the pointer can be replaced while another thread is in an operation.
std::atomic<FileChangeListener*> gObserver{nullptr};

}  // namespace

// The observer is not owned. A call that has already loaded the old pointer goes on using it, so
// the old observer must live until such calls are over. Null turns observing off.
void SetFileChangeObserver(FileChangeListener* observer) {
  gObserver.store(observer);
}

// Tells the object's own listener first, then the process-wide one; an object registered as both
// is told twice. The pointer is loaded once, so the test and the call use the same observer.
template <typename Call>
void FileOperations::TellListeners(Call call) {
  if (listener_) call(*listener_);
  if (FileChangeListener* observer = gObserver.load()) call(*observer);
}

const char* OperationKindLogName(int32_t kind) {
  const OperationKindRow* row = FindOperationKind(kind);
  return row ? row->log_name : kUnknownOperation;
}

const char* OperationKindTitle(int32_t kind) {
  const OperationKindRow* row = FindOperationKind(kind);
  return row ? row->title : kUnknownOperation;
}

PString FileOperationErrorText(uint32_t code) {
  for (const ErrorText& e : kErrorTexts)
    if (e.code == code) return e.text;
  return FormatString("An unknown error occurred: 0x%X", code);
}

FileOperations::FileOperations() {
  log_path_ = ProgramLogPath();
  // Each new object deletes the log left at this path, so its log begins afresh. With an empty
  // path there is no log file, and AppendToLog returns at once.
  if (log_path_.Length() > 0) unlink(log_path_.Text());
}

FileOperations::~FileOperations() {
  {
    // Emptied under the holder's mutex, so whoever reads the holder afterwards finds no function
    // to call.
    std::lock_guard<std::mutex> hold(box_holder_->mutex);
    box_holder_->box = nullptr;
  }
  // Taking the lock waits for work that another thread is still doing under it.
  lock_.Lock();
  BindLockToThread();
  lock_.Unlock();
}

void FileOperations::BindLockToThread() {
  lock_.SetOwner(CurrentThreadId());
}

// Writes whatever logging_enabled_ says, since only Log looks at that switch. An empty text
// without a time stamp writes nothing.
void FileOperations::AppendToLog(const char* text, bool time_stamp) {
  if (log_path_.Length() == 0) return;
  PString line;
  if (time_stamp) line = PString::TimeStamp() + ": ";
  line += text;
  if (line.Length() > 0)
    platform::AppendToFile(log_path_.Text(), line.Text(), size_t(line.Length()));
}

void FileOperations::Log(const PString& text) {
  if (logging_enabled_) AppendToLog(text.Text(), true);
}

void FileOperations::SetMessageBox(MessageBoxFunction box) {
  std::lock_guard<std::mutex> hold(box_holder_->mutex);
  box_holder_->box = std::move(box);
}

int32_t FileOperations::Box(const char* text, const char* caption, int32_t style) {
  MessageBoxFunction box;
  {
    std::lock_guard<std::mutex> hold(box_holder_->mutex);
    // Only the copy is made under the mutex. The box may stay open for long or call SetMessageBox
    // itself, which would otherwise wait for this same mutex.
    box = box_holder_->box;
  }
  if (box) return box(text, caption, style);
  return kAnswerAbort;  // no one to ask: stop
}

// Opens a history entry that later steps are added to. operations_index_ is the number of entries
// not undone, so those beyond it are the ones that could be redone, and they are dropped here.
// With 3 entries and 1 undone the index is 2: the third goes, the new entry takes its place and
// the index becomes 3.
int32_t FileOperations::BeginOperation(const char* description) {
  if (operations_index_ <= 0) {
    history_.MakeEmpty();
  } else {
    while (history_.CountItems() > operations_index_)
      history_.RemoveItemAt(history_.CountItems() - 1);
  }
  auto* entry = new FileOperation;
  entry->description = description;
  history_.AddItem(entry);
  operations_index_ = history_.CountItems();
  atomic_operation_opened_ = true;
  return history_.CountItems();
}

void FileOperations::EndOperation() {
  // Remembering the flag means that a second call leaves the history alone: an empty entry is
  // dropped only by the call that closes it.
  bool was_open = atomic_operation_opened_;
  atomic_operation_opened_ = false;
  // An entry in which nothing was changed has nothing to undo.
  FileOperation* last = history_.ItemAt(history_.CountItems() - 1);
  if (was_open && last && last->steps.IsEmpty()) DropLastOperation();
}

// Removes the newest entry and puts the index at the end, so the next undo takes the newest entry
// that is left.
int32_t FileOperations::DropLastOperation() {
  atomic_operation_opened_ = false;
  if (!history_.IsEmpty()) history_.RemoveItemAt(history_.CountItems() - 1);
  operations_index_ = history_.CountItems();
  return history_.CountItems();
}

// The entry to undo lies just below the index and the one to redo at the index: with index 2, undo
// names entry 1 and redo names entry 2, counted from 0. With nothing to undo the text is empty.
PString FileOperations::UndoDescription() const {
  if (history_.IsEmpty() || operations_index_ <= 0) return PString();
  FileOperation* entry = history_.ItemAt(operations_index_ - 1);
  return entry ? entry->description : PString();
}

// An index equal to the number of entries means that nothing is undone at the moment, so there is
// nothing to name.
PString FileOperations::RedoDescription() const {
  if (operations_index_ < 0 || operations_index_ >= history_.CountItems()) return PString();
  return history_.ItemAt(operations_index_)->description;
}

PString FileOperations::DumpHistory() const {
  PString text = "Operations History:\n";
  history_.ForEach([&](FileOperation* entry) {
    text += entry->description;
    entry->steps.ForEach([&](FileOperationStep* step) {
      text += FormatString("    %s: %s -> %s\n", OperationKindTitle(step->kind),
                           step->source.Text(), step->target.Text());
    });
  });
  return text;
}

// The pointers borrow the text of the list's strings, so the list must not change while the call
// runs.
status_t FileOperations::ExecuteOnItems(int32_t kind, const TList<PString>& sources,
                                        const char* target, int32_t mode) {
  std::vector<const char*> paths;
  sources.ForEach([&](PString* s) { paths.push_back(s->Text()); });
  return Execute(kind, paths.data(), int32_t(paths.size()), target, mode);
}

status_t FileOperations::ExecuteOnEntries(int32_t kind, const TList<FileRef>& entries,
                                          const char* target, int32_t mode) {
  std::vector<const char*> paths;
  entries.ForEach([&](FileRef* r) { paths.push_back(r->path.Text()); });
  return Execute(kind, paths.data(), int32_t(paths.size()), target, mode);
}

// Works as ExecuteOnItems does, but hands the steps back in done, which Redo needs to refresh its
// own records.
status_t FileOperations::RunPaths(int32_t kind, const TList<PString>& sources, const char* target,
                                  int32_t mode, TOwnedList<FileOperationStep>* done) {
  std::vector<const char*> paths;
  sources.ForEach([&](PString* s) { paths.push_back(s->Text()); });
  return Run(kind, paths.data(), int32_t(paths.size()), target, mode, done);
}

// The caller gets only the status. The list of steps goes at the end of the call, while the
// history has copies of its own.
status_t FileOperations::Execute(int32_t kind, const char* const* sources, int32_t count,
                                 const char* target, int32_t mode) {
  TOwnedList<FileOperationStep> done;
  return Run(kind, sources, count, target, mode, &done);
}

// Checks the request, opens an entry of its own in MODE_NEW, does the work and copies the new
// steps to the history. Returns -1 when the request was refused, the work stopped at an error, a
// link could not be made or a move had to keep its source, otherwise 0. A file the user chose to
// ignore does not change the result, so a caller that must know looks at done.
status_t FileOperations::Run(int32_t kind, const char* const* sources, int32_t count,
                             const char* target, int32_t mode,
                             TOwnedList<FileOperationStep>* done) {
  if (!target) target = "";
  if (logging_enabled_) {
    static const char* const kMarkers[] = {" -", " *", " +"};
    PString text = OperationKindLogName(kind);
    // Only modes 0 to 2 have a marker. The range check keeps the index inside the array, and any
    // other mode is logged without one.
    text += mode >= 0 && mode <= 2 ? kMarkers[mode] : "";
    text += FormatString(" source files: %d item(s):\n", count);
    for (int32_t i = 0; i < count; ++i) text += FormatString("   [%d]: %s\n", i, sources[i]);
    text += FormatString("  target: '%s'\n", target);
    Log(text);
  }
  // This and the next checks come before BeginOperation, so a request they refuse leaves the
  // history and its redo entries as they were.
  if (target[0] == '#') {
    Box("The drop target must be a valid folder!", "Not a drop target!", kBoxWarning);
    Log("Error: wrong target!\n");
    return -1;
  }
  if (count <= 0) {
    Log("Error: no source files!\n");
    return -1;
  }
  const OperationKindRow* row = FindOperationKind(kind);
  if (!row || !row->executed) {
    Log("Error: bad operation\n");
    return -1;
  }
  if (mode == MODE_NEW)
    BeginOperation(FormatString("%s %d files/folders", OperationKindTitle(kind), count).Text());
  // Steps reach the history only for files that were changed.
  int32_t first_new = done->CountItems();
  status_t result;
  if (kind == SOFT_LINK_FILES || kind == HARD_LINK_FILES) {
    result = RunLinks(kind, sources, count, target, mode, done);
  } else if (kind == RENAME_FILES && count != 1) {
    // One new name cannot be given to several files.
    PString text = FileOperationErrorText(kMultipleSources);
    Log(FormatString("SHFileOperation return code: 0x%x (%s)\n", kMultipleSources, text.Text()));
    Box(text.Text(), "File Operations Error", kBoxWarning);
    result = -1;
  } else {
    result = 0;
    bool failed = false;
    // Leftovers of copies into the same folder whose process died.
    if (kind == COPY_FILES || kind == MOVE_FILES) platform::RemoveStalePartFiles(target);
    platform::HardLinkMap links;  // hard links stay linked within the whole set
    for (int32_t i = 0; i < count && !failed; ++i) {
      // Runs once for a file and again after each Retry, with a new step every time, because the
      // failed one is deleted.
      for (;;) {
        auto* step = new FileOperationStep;
        bool source_kept = false;
        // The lock is held for one file at a time, so other users of it can get in between files,
        // and it is released again before the user is asked anything.
        lock_.Lock();
        uint32_t code = WorkOne(kind, sources[i], target, step, &links, &source_kept);
        lock_.Unlock();
        if (source_kept) {
          // The copy is complete and recorded, so undo can take it back.
          done->AddItem(step);
          const PString copy = Join(target, Leaf(sources[i]));
          TellListeners([&](FileChangeListener& l) { l.PathMade(copy.Text()); });
          PString text = FormatString(
              "\"%s\" was copied to \"%s\", but the source could not be removed and was kept: %s",
              sources[i], copy.Text(),
              FileOperationErrorText(code).Text());
          Log(text + "\n");
          Box(text.Text(), "File Operations Error", kBoxWarning);
          // The call will report -1, but failed stays false, so the files that follow are still
          // moved.
          result = -1;
          break;
        }
        // WorkOne sets kind to 0 when the file already had the name or mode asked for. No step is
        // kept, so undo will not touch the file.
        if (code == 0 && step->kind == 0) {
          delete step;  // nothing needed changing
          break;
        }
        if (code == 0) {
          done->AddItem(step);
          // The step's paths are absolute, as the store's are.
          TellListeners([&](FileChangeListener& l) {
            // A move records the target folder, a rename the full new path. Moving "/a/x" to "/b"
            // is therefore told as "/b/x", built here from folder and leaf. A change of flags is
            // not announced.
            if (kind == MOVE_FILES || kind == RENAME_FILES)
              l.PathMoved(step->source.Text(), kind == RENAME_FILES
                                                   ? step->target.Text()
                                                   : Join(step->target, Leaf(step->source)).Text());
            else if (kind == DELETE_FILES_MOVE_TO_TRASH && step->trash_path.Length() > 0)
              l.PathTrashed(step->source.Text(), step->trash_path.Text());
            else if (kind == DELETE_FILES_MOVE_TO_TRASH || kind == DELETE_PERMANENTLY_FILES)
              l.PathRemoved(step->source.Text());
            else if (kind == COPY_FILES)
              l.PathMade(Join(step->target, Leaf(step->source)).Text());
          });
          break;
        }
        delete step;
        PString text = FileOperationErrorText(code);
        Log(FormatString("SHFileOperation return code: 0x%x (%s)\n", code, text.Text()));
        // Only MODE_BATCH offers a choice. In the other modes the box just tells the error, and
        // the loop stops.
        if (mode == MODE_BATCH) {
          int32_t answer =
              Box(text.Text(), "File Operations Error", kBoxError | kBoxAbortRetryIgnore);
          if (answer == kAnswerRetry) {
            // Only this file is tried again: the files already done stay done.
            Log("User choice: Retry\n");
            continue;
          }
          // The file is passed over without a step, and the loop goes on with result unchanged.
          if (answer == kAnswerIgnore) {
            Log("User choice: Ignore\n");
            break;
          }
          if (answer == kAnswerAbort) Log("User choice: Abort\n");
        } else {
          Box(text.Text(), "File Operations Error", kBoxWarning);
        }
        // Abort, a missing message box and an error outside MODE_BATCH all end here. Files already
        // done keep their steps, so they can still be undone.
        result = -1;
        failed = true;
        break;
      }
    }
    if (!failed) Log("SHFileOperation returned OK\n");
  }
  // Replays are kept out, or an undo would record itself as new work. When no entry is open, the
  // steps go only to done.
  if (mode != MODE_REPLAY && atomic_operation_opened_) {
    FileOperation* last = history_.ItemAt(history_.CountItems() - 1);
    // Starts at first_new, because done may already hold steps of earlier calls. The entry gets
    // copies, as done keeps its own.
    for (int32_t i = first_new; last && i < done->CountItems(); ++i)
      last->steps.AddItem(new FileOperationStep(*done->ItemAt(i)));
  }
  // If no file was changed, this drops the entry that was opened above.
  if (mode == MODE_NEW) EndOperation();
  return result;
}

// Does the work for one source and fills in step. Returns 0 or a Win32 code; after a failure Run
// deletes the step, unless source_kept says that a finished copy has to be recorded. Run calls it
// with lock_ held.
uint32_t FileOperations::WorkOne(int32_t kind, const char* source, const char* target,
                                 FileOperationStep* step, platform::HardLinkMap* links,
                                 bool* source_kept) {
  PString src = Absolute(PString(source));
  step->kind = kind;
  step->source = src;
  // Only a move or copy has a folder as its target here. For a rename it is a new name and for
  // flags a text, neither of which may be turned into an absolute path.
  step->target = kind == MOVE_FILES || kind == COPY_FILES ? Absolute(PString(target)) : target;
  struct stat st;
  // lstat does not follow links, so a link whose target is gone can still be moved, trashed or
  // deleted.
  if (lstat(source, &st) != 0) return Win32Code(errno);
  switch (kind) {
    case MOVE_FILES:
    case COPY_FILES: {
      PString dest = Join(target, Leaf(src));
      // Comes before the test for an existing target, so copying a file into its own folder gives
      // the more exact code 113 and not 80.
      if (platform::IsSameFile(source, dest.Text())) {
        Log("Error: source is same as the target\n");
        return kSameFile;
      }
      // A negative result is an errno. A positive one means that the target is the source or lies
      // inside it: copying "/a" to "/a/b" would copy the folder into itself.
      int inside = platform::IsSameOrInside(source, target);
      if (inside < 0) return Win32Code(-inside);
      if (inside > 0) return kSubtree;
      // An item already at the target is refused here, not merged or replaced.
      if (Exists(dest.Text())) return 80;
      std::string refused;
      int error = kind == MOVE_FILES
                      ? platform::MoveTree(source, dest.Text(), source_kept, links, &refused)
                      : platform::CopyTree(source, dest.Text(), &refused);
      // As a copy or move on the command line does: it stands, the loss is told.
      if (!refused.empty())
        Log(PString("Extended attributes the target did not take:\n") + refused.c_str());
      // When the source could not be removed, what stands is a copy. The step is recorded as one,
      // so undo deletes the copy and does not try to move it back over the source.
      if (*source_kept) step->kind = COPY_FILES;
      // Taken now, while the copy is as this operation left it. Undo compares against this record
      // before it removes anything.
      if ((error == 0 && kind == COPY_FILES) || *source_kept) RecordCopy(dest.Text(), step);
      return Win32Code(error);
    }
    case DELETE_FILES_MOVE_TO_TRASH: {
      step->target = "";
      status_t status = MoveToRecycleBin(source, &step->trash_path);
      if (status == 0) return 0;
      // Keeps the low 16 bits, by which the text is looked up: a status of 0x80070005 becomes 5,
      // "Access is denied."
      return uint32_t(status) & 0xFFFFu;
    }
    case DELETE_PERMANENTLY_FILES:
      step->target = "";
      return Win32Code(platform::RemoveTree(source));
    case RENAME_FILES: {
      PString name(target);
      if (!IsPlainName(name)) return kInvalidPath;
      PString dest = Join(Parent(src), name);
      // The full path is stored, so undo can find the renamed file and redo can take the new name
      // from its leaf.
      step->target = dest;
      if (dest == src) {
        step->kind = 0;  // the same name: nothing to do or undo
        return 0;
      }
      return platform::RenameNoReplace(source, dest.Text()) ? 0 : Win32Code(errno);
    }
    case SET_FLAGS: {
      struct stat fst;
      // stat follows a link, as chmod below does, so the mode read is that of the file that will
      // be changed.
      if (stat(source, &fst) != 0) return Win32Code(errno);
      // Keeps the permission bits together with set-user-ID, set-group-ID and sticky, and cuts off
      // the file type: 0100644 becomes 0644.
      uint32_t old_mode = fst.st_mode & 07777, new_mode;
      if (uint32_t code = ApplyFlagText(source, target, old_mode, &new_mode)) return code;
      step->previous_mode = old_mode;
      if (new_mode == old_mode) {
        step->kind = 0;
        return 0;
      }
      return chmod(source, new_mode) == 0 ? 0 : Win32Code(errno);
    }
  }
  // Link kinds do not come here, as Run sends them to RunLinks. A kind without a case above is
  // refused.
  return kInvalidPath;
}

// Makes one link per source in the target folder. Unlike the loop in Run it does not ask: a
// failure is noted, the other links are still made, and one box at the end lists all the errors.
// Returns -1 if any link failed, although those that were made are in done and can be undone.
status_t FileOperations::RunLinks(int32_t kind, const char* const* sources, int32_t count,
                                  const char* target, int32_t mode,
                                  TOwnedList<FileOperationStep>* done) {
  bool soft = kind == SOFT_LINK_FILES;
  const char* caption = soft ? "Error creating links" : "Error creating hard links";
  struct stat st;
  // stat follows links, so a link to a folder is accepted as the target.
  if (stat(target, &st) != 0 || !S_ISDIR(st.st_mode)) {
    Box("The target must be a folder!", caption, kBoxWarning);
    Log(soft ? "Error: the target must be a folder!\n" : "Error: the target must be a folder'\n");
    return -1;
  }
  PString errors;
  for (int32_t i = 0; i < count; ++i) {
    PString src(sources[i]);
    PString link_path = Join(target, Leaf(src));
    // A link beside its source would need the source's own name, so the link to "/a/x" in "/a"
    // becomes "/a/x Link".
    if (soft && link_path == src) link_path += " Link";
    int error = 0;
    lock_.Lock();
    // errno is saved before Unlock, since later calls may change it.
    if ((soft ? symlink(sources[i], link_path.Text()) : link(sources[i], link_path.Text())) != 0)
      error = errno;
    lock_.Unlock();
    if (error == 0) {
      auto* step = new FileOperationStep;
      step->kind = kind;
      step->source = src;
      step->target = link_path;
      done->AddItem(step);
      TellListeners([&](FileChangeListener& l) { l.PathMade(link_path.Text()); });
      if (mode != MODE_REPLAY && !atomic_operation_opened_ && soft)
        Log("Error: 'atomic_operation_opened!\n");
      continue;
    }
    unsigned long code = Win32Code(error);
    if (soft) {
      errors += FormatString("Creating symbolic link \"%s\" to \"%s\" failed with error 0x%lX\n",
                             link_path.Text(), sources[i], code);
      Log(FormatString(
          "Error: creating symbolic link from \"%s\" to \"%s\" failed with error 0x%lX!\n",
          link_path.Text(), sources[i], code));
    } else {
      errors += FormatString("Creating hard link from \"%s\" to \"%s\" failed with error 0x%lX\n",
                             sources[i], link_path.Text(), code);
      Log(FormatString("Error: creating hard link from \"%s\" to \"%s\" failed with error 0x%lX!\n",
                       sources[i], link_path.Text(), code));
    }
  }
  if (errors.Length() > 0) Box(errors.Text(), caption, kBoxWarning);
  return errors.Length() > 0 ? -1 : 0;
}

// Puts back the whole mode that WorkOne saved. Going through a flag text would lose bits: R+ makes
// 0664 into 0444, and R- would then give 0644.
status_t FileOperations::RestoreFlags(const FileOperationStep& step) {
  PAutoLock lock(lock_);
  return chmod(step.source.Text(), step.previous_mode) == 0 ? 0 : -1;
}

// Takes back the entry just below operations_index_. A failed step does not stop the others, and
// message then holds the last failure. Returns -1 if any step failed or there was nothing to undo.
// The callback, if given, runs before each restoring of flags.
status_t FileOperations::Undo(PString& message, std::function<void()> callback) {
  if (operations_index_ <= 0) {
    Log("Undo error: operations_index<=0\n");
    return -1;
  }
  FileOperation* entry = history_.ItemAt(operations_index_ - 1);
  if (!entry) {
    Log("Undo error: wrong index?\n");
    return -1;
  }
  if (logging_enabled_)
    Log(PString("Undo") + FormatString(" history current index=%d, ", operations_index_) +
        DumpHistory());
  message = "";
  status_t error = 0;
  // Newest step first, as later steps may build on earlier ones: after a->b and b->c, c must
  // become b again before b can become a.
  for (int32_t i = entry->steps.CountItems() - 1; i >= 0; --i) {
    FileOperationStep* step = entry->steps.ItemAt(i);
    PStringList paths;
    switch (step->kind) {
      case MOVE_FILES: {
        PString parent = Parent(step->source);
        paths.AddItem(new PString(Join(step->target, Leaf(step->source))));
        // Neighbouring moves out of the same folder go back in one call. With three such steps i
        // starts at 2, the two before it are collected and i ends at 0, so no step is handled
        // twice. A step of another kind or folder ends the group, which keeps the order.
        while (i > 0) {
          FileOperationStep* prev = entry->steps.ItemAt(i - 1);
          if (prev->kind != MOVE_FILES || Parent(prev->source) != parent) break;
          paths.AddItem(new PString(Join(prev->target, Leaf(prev->source))));
          --i;
        }
        // MODE_REPLAY keeps this move out of the history. If a file fails, a box tells the error
        // without a choice, and the rest of the group is not moved.
        if (ExecuteOnItems(MOVE_FILES, paths, parent.Text(), MODE_REPLAY) == -1) {
          error = -1;
          message = FormatString("Error moving %s to %s", paths.ItemAt(0)->Text(), parent.Text());
        }
        break;
      }
      case COPY_FILES: {
        PString copy = Join(step->target, Leaf(step->source));
        paths.AddItem(new PString(copy));
        // With a recorded list of entries, the copy is removed by comparing it with that list, and
        // what was changed or added is kept. The names in kept are relative to the copy; an empty
        // first name stands for the copy itself.
        if (!step->copy_entries.empty()) {
          std::vector<std::string> kept;
          lock_.Lock();
          int failure = platform::RemoveUnchangedCopy(copy.Text(), step->copy_device,
                                                      step->copy_entries, &kept);
          lock_.Unlock();
          // Listeners hear of a removal only when the whole copy is gone.
          if (kept.empty() && failure == 0)
            TellListeners([&](FileChangeListener& l) { l.PathRemoved(copy.Text()); });
          if (failure != 0) {
            error = -1;
            message = FormatString("Error deleting %s: %s", copy.Text(),
                                   FileOperationErrorText(Win32Code(failure)).Text());
          } else if (!kept.empty() && kept[0].empty()) {
            error = -1;
            message = FormatString(
                "%s is no longer the copy this operation made; it was left as it is", copy.Text());
          } else if (!kept.empty()) {
            error = -1;
            message = FormatString(
                "What was changed or added inside %s since the copy was made was kept:\n",
                copy.Text());
            for (const std::string& rel : kept)
              message += PString("  ") + Join(copy, rel.c_str()) + "\n";
          }
        } else if (!IsStillTheCopy(copy.Text(), *step)) {
          // No list of entries was recorded, so the check covered just the top of the copy.
          error = -1;
          message = FormatString(
              "%s is no longer the copy this operation made; it was left as it is", copy.Text());
        } else if (ExecuteOnItems(DELETE_PERMANENTLY_FILES, paths, Parent(step->source).Text(),
                                  MODE_REPLAY) == -1) {
          error = -1;
          message = FormatString("Error deleting %s", copy.Text());
        }
        break;
      }
      case DELETE_FILES_MOVE_TO_TRASH: {
        // Exactly the deletion this step made, not another one of the same path.
        status_t status = RestoreFromRecycleBin(
            step->source.Text(), step->trash_path.Length() > 0 ? step->trash_path.Text() : nullptr);
        // Without a recorded trash path there is no old place to report, so listeners are told
        // nothing.
        if (status == 0 && step->trash_path.Length() > 0)
          TellListeners([&](FileChangeListener& l) {
            l.PathRestored(step->trash_path.Text(), step->source.Text());
          });
        // An item no longer in the bin (restored or removed there since) has
        // nothing to undo; every other failure leaves the item where it is.
        if (status != 0 && status != kNotInRecycleBin) {
          error = -1;
          message = FormatString("Error restoring %s: %s", step->source.Text(),
                                 FileOperationErrorText(uint32_t(status) & 0xFFFFu).Text());
        }
        break;
      }
      case RENAME_FILES: {
        // The step's target is the full new path, so it is now the source, and the leaf of the old
        // path is the name to give back.
        paths.AddItem(new PString(step->target));
        PString old_name = Leaf(step->source);
        if (ExecuteOnItems(RENAME_FILES, paths, old_name.Text(), MODE_REPLAY) == -1) {
          error = -1;
          message = FormatString("Error renaming %s to %s", step->target.Text(), old_name.Text());
        }
        break;
      }
      case SOFT_LINK_FILES:
      case HARD_LINK_FILES: {
        // The link itself goes; a delete never follows a link.
        paths.AddItem(new PString(step->target));
        if (ExecuteOnItems(DELETE_PERMANENTLY_FILES, paths, Parent(step->source).Text(),
                           MODE_REPLAY) == -1) {
          error = -1;
          message = FormatString("Error deleting %s", step->target.Text());
        }
        break;
      }
      case SET_FLAGS:
        if (callback) callback();
        if (RestoreFlags(*step) != 0) {
          error = -1;
          message = FormatString("Error restoring flags to %s",
                                 FlagTextOfMode(step->previous_mode).Text());
        }
        break;
      default:
        break;
    }
  }
  if (message.Length() > 0)
    message = PString("Errors occurred, 'undo' is incomplete!\n\n") + message;
  // Moves down even after errors, so Redo would now run this entry, and another Undo goes on with
  // the one before it.
  operations_index_--;
  Log(FormatString("Undo finished index=%d, error=0x%X, message=%s\n------------\n",
                   operations_index_, uint32_t(error), message.Text()));
  return error;
}

// Runs the entry at operations_index_ again, step by step in the original order. A failed step
// makes the result -1, but the steps after it still run.
status_t FileOperations::Redo(PString& message, std::function<void()> callback) {
  if (operations_index_ >= history_.CountItems() || operations_index_ < 0) {
    Log("Redo error: operations_index too big\n");
    return -1;
  }
  FileOperation* entry = history_.ItemAt(operations_index_);
  message = "";
  if (logging_enabled_)
    Log(PString("Redo") + FormatString(" history current index=%d, ", operations_index_) +
        DumpHistory());
  status_t error = 0;
  entry->steps.ForEach([&](FileOperationStep* step) {
    if (step->kind == SET_FLAGS && callback) callback();
    // A step stores the outcome, while Run wants the request: just the leaf for a rename, the
    // folder for a link. A link recorded as "/a/x Link" is asked for in "/a", where RunLinks adds
    // " Link" again.
    PString argument = step->target;
    if (step->kind == RENAME_FILES) argument = Leaf(step->target);
    if (step->kind == SOFT_LINK_FILES || step->kind == HARD_LINK_FILES)
      argument = Parent(step->target);
    PStringList paths;
    paths.AddItem(new PString(step->source));
    // Each call gets one source, so a success leaves one step in done, or none when nothing needed
    // changing.
    TOwnedList<FileOperationStep> done;
    if (RunPaths(step->kind, paths, argument.Text(), MODE_REPLAY, &done) == -1) {
      message = "Errors occurred, 'redo' is incomplete!";
      error = -1;
    } else if (done.CountItems() == 1) {
      // A new deletion lies elsewhere in the trash, a new flag change starts
      // from what the file has now, a new copy is another item.

      const FileOperationStep& now = *done.ItemAt(0);
      step->trash_path = now.trash_path;
      if (step->kind == SET_FLAGS) step->previous_mode = now.previous_mode;
      step->copy_device = now.copy_device;
      step->copy_inode = now.copy_inode;
      step->copy_size = now.copy_size;
      step->copy_modified_ns = now.copy_modified_ns;
      step->copy_entries = now.copy_entries;
    }
  });
  // Moves up whatever the result, so the entry can be undone again.
  operations_index_++;
  Log(FormatString("Redo finished index=%d, error=0x%X, message=%s\n------------\n",
                   operations_index_, uint32_t(error), message.Text()));
  return error;
}

// New names belong to the sources by position and must be plain names, not paths. Names beyond the
// last source are ignored, while too few refuse the call before anything changes. An entry that is
// already open is used and otherwise one is opened; either way it is closed at the end.
status_t FileOperations::RenameMultiple(const TList<PString>& sources,
                                        const TList<PString>& new_names) {
  int32_t count = sources.CountItems();
  if (new_names.CountItems() < count) return -1;
  if (logging_enabled_) {
    PString text = FormatString(" source files: %d items:\n", count);
    for (int32_t i = 0; i < count; ++i)
      text += FormatString("   [%d]: %s -> %s\n", i, sources.ItemAt(i)->Text(),
                           new_names.ItemAt(i)->Text());
    Log("Rename Multiple");
    Log(text);
  }
  if (!atomic_operation_opened_) BeginOperation(FormatString("Rename %d files", count).Text());
  FileOperation* operation = history_.ItemAt(history_.CountItems() - 1);
  // An entry opened by the caller may already hold steps, and a rollback must leave those in
  // place.
  const int32_t first_step = operation ? operation->steps.CountItems() : 0;
  // A rename never replaces a file, so a file whose new name is another
  // selected file's current name (a swap, a chain a->b->c) first goes to a
  // temporary name; the others follow, then the ones parked, whose names are
  // free by then. A failure takes back every rename of this call.
  std::vector<PString> current(static_cast<size_t>(count));
  // Tracks where each file is now, as it may pass through a temporary name.
  for (int32_t i = 0; i < count; ++i) current[size_t(i)] = *sources.ItemAt(i);
  std::vector<std::pair<PString, PString>> renamed;  // full paths, in order
  // 1 renamed, 0 skipped (the user chose Ignore), -1 failed.
  auto rename_one = [&](int32_t i, const PString& name) -> int32_t {
    const char* path = current[size_t(i)].Text();
    TOwnedList<FileOperationStep> done;
    status_t result;
    while ((result = Run(RENAME_FILES, &path, 1, name.Text(), MODE_BATCH, &done)) ==
           RETRY_OPERATION) {
    }
    if (result != 0) return -1;
    // Also empty when the file already has this name, as Run then keeps no step.
    if (done.IsEmpty()) return 0;
    const PString to = Join(Parent(current[size_t(i)]), name);
    renamed.emplace_back(current[size_t(i)], to);
    current[size_t(i)] = to;
    return 1;
  };
  auto roll_back = [&]() {
    // Goes backwards, so a name is free again when an earlier rename needs it. Testing before the
    // decrement lets the unsigned counter stop after element 0.
    for (size_t k = renamed.size(); k-- > 0;) {
      const char* path = renamed[k].second.Text();
      Execute(RENAME_FILES, &path, 1, Leaf(renamed[k].first).Text(), MODE_REPLAY);
    }
    // The renames are taken back, so their steps must go too. The pointer is used only if the
    // history still holds the entry.
    if (operation && history_.HasItem(operation))
      while (operation->steps.CountItems() > first_step)
        operation->steps.RemoveItemAt(operation->steps.CountItems() - 1);
    EndOperation();
    return status_t(-1);
  };
  std::vector<bool> parked(static_cast<size_t>(count), false);
  for (int32_t i = 0; i < count; ++i) {
    // For a->b with b->c, a's new name is a source, so a is parked; c is not a source, so b is not
    // parked. The loops below then rename b to c first and the parked file to b. In a swap both
    // files are parked.
    PString dest = Join(Parent(current[size_t(i)]), *new_names.ItemAt(i));
    bool taken = false;
    for (int32_t j = 0; j < count; ++j)
      if (j != i && *sources.ItemAt(j) == dest) taken = true;
    if (!taken || dest == current[size_t(i)]) continue;
    PString temp;
    for (int32_t n = 1; n < 100000; ++n) {
      temp = FormatString(".quorl-rename-%d-", n) + Leaf(current[size_t(i)]);
      // Takes the first number whose name is free in the file's own folder.
      if (!Exists(Join(Parent(current[size_t(i)]), temp).Text())) break;
    }
    const int32_t r = rename_one(i, temp);
    if (r < 0) return roll_back();
    // A file the user skipped here has not moved, so it is renamed in the first round with the
    // files that were not parked.
    parked[size_t(i)] = r > 0;
  }
  for (bool second : {false, true}) {
    for (int32_t i = 0; i < count; ++i) {
      if (parked[size_t(i)] != second) continue;
      const int32_t r = rename_one(i, *new_names.ItemAt(i));
      if (r < 0) return roll_back();
      // Skipped while parked: the file goes back to its own name, not left hidden.
      if (r == 0 && second && rename_one(i, Leaf(*sources.ItemAt(i))) < 0) return roll_back();
    }
  }
  EndOperation();
  return 0;
}

// Applies one flag text to each path under a single history entry. Unlike RenameMultiple it takes
// nothing back: after an abort the files already changed stay changed, and their steps remain in
// the entry, so undo can restore them.
status_t FileOperations::SetFlagsMultiple(const TList<PString>& paths, const char* flags) {
  int32_t count = paths.CountItems();
  if (logging_enabled_) {
    PString text = FormatString(" source files: %d items:\n", count);
    for (int32_t i = 0; i < count; ++i)
      text += FormatString("   [%d]: %s -> %s\n", i, paths.ItemAt(i)->Text(), flags);
    Log("Set Flags Multiple");
    Log(text);
  }
  if (!atomic_operation_opened_) BeginOperation(FormatString("Set Flags %d files", count).Text());
  for (int32_t i = 0; i < count; ++i) {
    const char* path = paths.ItemAt(i)->Text();
    status_t result;
    while ((result = Execute(SET_FLAGS, &path, 1, flags, MODE_BATCH)) == RETRY_OPERATION) {
    }
    if (result == -1) {
      EndOperation();
      return -1;
    }
  }
  EndOperation();
  return 0;
}

// The MoveToTrash forms all end here, as one entry and one batch, so a single undo covers all the
// items. The description is a format with one %d for the count. If entries is given, it must be as
// long as paths; it is used only for the log.
status_t FileOperations::TrashPaths(const std::vector<const char*>& paths,
                                    const std::vector<const void*>* entries,
                                    const char* description) {
  int32_t count = int32_t(paths.size());
  if (logging_enabled_) {
    PString text = FormatString(" source files: %d items:\n", count);
    for (int32_t i = 0; i < count; ++i)
      text += entries ? FormatString("   [%d]: %s (info=%p)\n", i, paths[size_t(i)],
                                     (*entries)[size_t(i)])
                      : FormatString("   [%d]: %s\n", i, paths[size_t(i)]);
    Log("Delete");
    Log(text);
  }
  BeginOperation(FormatString(description, count).Text());
  status_t result;
  while ((result = Execute(DELETE_FILES_MOVE_TO_TRASH, paths.data(), count, "", MODE_BATCH)) ==
         RETRY_OPERATION) {
  }
  EndOperation();
  return result;
}

status_t FileOperations::MoveToTrash(const TList<PString>& paths) {
  std::vector<const char*> list;
  paths.ForEach([&](PString* p) { list.push_back(p->Text()); });
  return TrashPaths(list, nullptr, "Delete %d item(s)");
}

status_t FileOperations::MoveToTrash(const char* const* paths, int32_t count) {
  std::vector<const char*> list(paths, paths + count);
  return TrashPaths(list, nullptr, "Delete %d files/folders");
}

// The entry pointers go along for the log only; the paths decide what is trashed.
status_t FileOperations::MoveToTrash(const TList<FileRef>& items) {
  std::vector<const char*> list;
  std::vector<const void*> entries;
  items.ForEach([&](FileRef* r) {
    list.push_back(r->path.Text());
    entries.push_back(r->entry);
  });
  return TrashPaths(list, &entries, "Delete %d item(s)");
}

// Replaces the clipboard's content; no file is touched until Paste. The paths are copied into new
// strings, so the caller's list may go away afterwards. If entries is given, it must match paths
// in length, and it only serves the log.
void FileOperations::Clip(const std::vector<const char*>& paths,
                          const std::vector<const void*>* entries, bool cut) {
  if (logging_enabled_) {
    PString text = FormatString(" source files: %d items:\n", int32_t(paths.size()));
    for (size_t i = 0; i < paths.size(); ++i)
      text += entries ? FormatString("   [%d]: %s (info=%p)\n", int32_t(i), paths[i], (*entries)[i])
                      : FormatString("   [%d]: %s\n", int32_t(i), paths[i]);
    Log(cut ? "Cut" : "Copy");
    Log(text);
  }
  clipboard_.MakeEmpty();
  clipboard_is_cut_ = cut;
  for (const char* p : paths) clipboard_.AddItem(new PString(p));
}

namespace {
// The pointers are valid only as long as the strings in the list. That is long enough for Clip,
// which copies the text.
std::vector<const char*> PathsOf(const TList<PString>& list) {
  std::vector<const char*> paths;
  list.ForEach([&](PString* p) { paths.push_back(p->Text()); });
  return paths;
}
std::vector<const char*> PathsOf(const TList<FileRef>& list, std::vector<const void*>* entries) {
  std::vector<const char*> paths;
  list.ForEach([&](FileRef* r) {
    paths.push_back(r->path.Text());
    entries->push_back(r->entry);
  });
  return paths;
}
}  // namespace

void FileOperations::CopyToClipboard(const TList<PString>& paths) {
  Clip(PathsOf(paths), nullptr, false);
}
void FileOperations::CutToClipboard(const TList<PString>& paths) {
  Clip(PathsOf(paths), nullptr, true);
}
void FileOperations::CopyToClipboard(const char* const* paths, int32_t count) {
  Clip(std::vector<const char*>(paths, paths + count), nullptr, false);
}
void FileOperations::CutToClipboard(const char* const* paths, int32_t count) {
  Clip(std::vector<const char*>(paths, paths + count), nullptr, true);
}
void FileOperations::CopyToClipboard(const TList<FileRef>& items) {
  std::vector<const void*> entries;
  std::vector<const char*> paths = PathsOf(items, &entries);
  Clip(paths, &entries, false);
}
void FileOperations::CutToClipboard(const TList<FileRef>& items) {
  std::vector<const void*> entries;
  std::vector<const char*> paths = PathsOf(items, &entries);
  Clip(paths, &entries, true);
}

void FileOperations::Paste(const char* target) {
  if (logging_enabled_) {
    PString text = FormatString(" clipboard files: %d items:\n", clipboard_.CountItems());
    for (int32_t i = 0; i < clipboard_.CountItems(); ++i)
      text += FormatString("   [%d]: %s\n", i, clipboard_.ItemAt(i)->Text());
    Log("Paste");
    Log(text);
  }
  // MODE_BATCH does not open an entry, so it is opened here. EndOperation drops it again if
  // nothing was pasted.
  BeginOperation(FormatString("Paste %d files/folders", clipboard_.CountItems()).Text());
  int32_t kind = clipboard_is_cut_ ? MOVE_FILES : COPY_FILES;
  while (ExecuteOnItems(kind, clipboard_, target, MODE_BATCH) == RETRY_OPERATION) {
  }
  EndOperation();
  // Files that were cut have moved, so their old paths are no use for a second paste. After a copy
  // the list stays and can be pasted again.
  if (clipboard_is_cut_) {
    clipboard_.MakeEmpty();
    clipboard_is_cut_ = false;
  }
}
