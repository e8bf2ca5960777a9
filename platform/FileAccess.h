#pragma once

// The operating-system side of the framework's files: POSIX descriptors,
// directories and paths behind plain functions. Nothing above platform/ calls
// the C library's file functions directly.
//
// Results follow one rule: counts and positions are >= 0 on success, -1 on
// failure; bool answers are plain yes/no. Paths are UTF-8 byte strings.

#include <cstdint>
#include <functional>
#include <string>

namespace platform {

// Descriptor of an open file; kInvalidFile when none.
using FileHandle = int;
constexpr FileHandle kInvalidFile = -1;

// Open-mode bits, the same values the framework's file entries use.
constexpr int kOpenWrite = 0x1;         // write only
constexpr int kOpenReadWrite = 0x2;     // read and write
constexpr int kOpenCreate = 0x100;      // create, or truncate an existing file
constexpr int kOpenTruncate = 0x200;    // truncate an existing file
constexpr int kOpenExclusive = 0x4000;  // with kOpenCreate: fail when the target exists

// What a path names.
enum class EntryKind { kMissing, kFile, kDirectory, kOther };

// Opens a file (never a directory: a directory answers kInvalidFile with
// *is_directory set when it can be entered). Never blocks on a FIFO.
FileHandle OpenFile(const char* path, int mode, bool* is_directory = nullptr);
void CloseFile(FileHandle file);

// Read and write loop until the count is transferred, the file ends or an
// error occurs; a short read at the end of a file is not an error.
int64_t ReadFile(FileHandle file, void* data, int64_t count);
int64_t WriteFile(FileHandle file, const void* data, int64_t count);
int64_t ReadFileAt(FileHandle file, int64_t offset, void* data, int64_t count);
int64_t WriteFileAt(FileHandle file, int64_t offset, const void* data, int64_t count);

// origin: 0 the start, 1 the current position, anything else the end.
int64_t SeekFile(FileHandle file, int64_t distance, int origin);
int64_t FileSize(FileHandle file);
bool TruncateFile(FileHandle file, int64_t length);
bool SyncFile(FileHandle file);

// True when nobody else holds the file open. Where the file system cannot
// tell (no lease support, a file of another owner), answers true.
bool IsOnlyOpener(FileHandle file);

// Status of a path. Links are followed unless follow_links is false.
struct PathStatus {
  EntryKind kind = EntryKind::kMissing;
  bool is_link = false;  // the path itself is a symbolic link
  uint32_t mode = 0;
  int64_t size = 0;
  int64_t creation_seconds = 0;  // birth time when the file system keeps one, else change time
  int64_t access_seconds = 0;
  int64_t write_seconds = 0;
  int32_t error = 0;  // errno of a failed query; 0 when it succeeded or the path is missing
};
PathStatus StatPath(const char* path, bool follow_links = true);
EntryKind KindOf(const char* path);
bool CanEnterDirectory(const char* path);
bool CanAccess(const char* path, bool for_writing);

bool RemoveFile(const char* path);       // also removes a symbolic link itself
bool RemoveDirectory(const char* path);  // must be empty
bool CreateDirectory(const char* path);  // fails when anything exists there

// Rename that fails when the target exists: never replaces silently.
bool RenameNoReplace(const char* from, const char* to);
// Rename that replaces the target atomically (for writing through a temporary file).
bool RenameReplace(const char* from, const char* to);

// A write past the process's file-size limit (`ulimit -f`) fails with EFBIG
// as any failed write does, told and kept by its caller, instead of ending
// the process with SIGXFSZ. Once, at the program's start; the programs it
// starts get the signal's default back.
void IgnoreFileSizeSignal();

// Writes a whole file so that a crash or a full disk never leaves it half
// written: the bytes go to a new file in the same folder, are flushed, and the
// new file is renamed over the target. The target keeps its owner, group,
// permission bits and extended attributes; when the owner or group cannot be
// kept (another user's file) nothing is written. A target of several hard
// links is written in place instead, over a checked copy of its old content,
// so that every link sees the change. A target that is a symbolic link has
// its link target replaced. False (and the target untouched) on any failure,
// also when the target is a directory. The temporary files are noted as the
// process's own (see TemporaryFiles.h) while they exist.
bool WriteFileReplacing(const char* path, const void* data, int64_t count);
// The same for content too large to hold in memory: `write` fills the new
// file through its descriptor and answers whether all went well. A failure
// the user should hear of (an owner that cannot be kept) is described in
// *message; other failures leave it empty.
bool WriteFileReplacingWith(const char* path, const std::function<bool(FileHandle)>& write,
                            std::string* message = nullptr);

// Copies a regular file; with fail_if_exists an existing target is kept and
// the copy fails. A partly written target is removed.
bool CopyFile(const char* from, const char* to, bool fail_if_exists);

// Makes a path absolute against the current directory and tidies "." and
// ".." lexically, without following links. False when the result would not
// fit in max_bytes (counting its NUL).
bool FullPath(const char* path, std::string& out, size_t max_bytes = 2048);

// A directory entry as the framework's listings see it. Times are 100-ns
// units since 1601-01-01 UTC, the unit of the file model's dates.
constexpr uint32_t kAttributeReadOnly = 0x1;
constexpr uint32_t kAttributeHidden = 0x2;
constexpr uint32_t kAttributeDirectory = 0x10;
constexpr uint32_t kAttributeArchive = 0x20;
constexpr uint32_t kAttributeNormal = 0x80;
constexpr uint32_t kAttributeLink =
    0x400;  // a symbolic link (its target decides kAttributeDirectory)

struct DirectoryRecord {
  uint32_t attributes;
  int64_t creation_time;
  int64_t last_access_time;
  int64_t last_write_time;
  uint64_t size;
  char name[256];
};

// Directory search over one folder. Skips "." and "..".
struct DirectorySearch;
DirectorySearch* OpenDirectory(const char* path);
// Next entry; false at the end. is_directory follows links; is_link tells
// whether the entry itself is a symbolic link.
bool NextDirectoryEntry(DirectorySearch* search, std::string& name, bool* is_directory,
                        bool* is_link);
// Fills a record for the named entry of the search's folder.
bool DescribeEntry(DirectorySearch* search, const char* name, DirectoryRecord& record);
void CloseDirectory(DirectorySearch* search);

// Diagnostics channel (standard error).
void DebugOutput(const char* text);

}  // namespace platform
