#pragma once

#include <cstdint>

#include "framework/support/PString.h"
#include "framework/support/Status.h"
#include "framework/support/TArray.h"
#include "platform/FileAccess.h"

class PList;
class PStringList;

// Open modes (bit flags).
constexpr int32_t kFileRead = 0;          // read an existing file
constexpr int32_t kFileWriteOnly = 0x1;   // write an existing file
constexpr int32_t kFileReadWrite = 0x2;   // read and write an existing file
constexpr int32_t kFileCreate = 0x100;    // read and write, created or truncated
constexpr int32_t kFileTruncate = 0x200;  // read and write, an existing file truncated

// One entry of a directory listing: attributes, times in 100-ns units since
// 1601 (UTC), size and name.
using PDirectoryRecord = platform::DirectoryRecord;

// True when the name matches the file mask: '*' any run, '?' any one
// character except '.', ASCII letters in either case.
bool MatchWildcard(const char* pattern, const char* name);

// A file or a directory named by a UTF-8 path, held as an absolute path.
//
// A file entry holds an open descriptor; a directory entry holds none but may
// have a search under way. Operations answer kIsDirectory for file operations
// on a directory, kNotDirectory for directory operations on a file, and the
// entry's status (kNotOpen when its open failed) on a closed entry.
//
// One thread uses an entry at a time.
class PFile {
 public:
  // Room a FindFirst/FindNext destination needs for any file name.
  static constexpr int32_t kMaxNameBytes = 256;
  static constexpr int64_t kMaxReadAllSize = 268435456;  // 256 MiB

  PFile() = default;
  PFile(const char* path, int32_t mode);
  PFile(const PString& path, int32_t mode);
  PFile(const char* folder, const char* leaf, int32_t mode);
  PFile(const PFile&) = delete;
  PFile& operator=(const PFile&) = delete;

  virtual ~PFile();
  virtual int32_t Read(void* data, int32_t count);
  virtual int32_t ReadAt(int64_t offset, void* data, int32_t count);
  virtual int32_t Write(const void* data, int32_t count);
  virtual int32_t WriteAt(int64_t offset, const void* data, int32_t count);
  // origin: 0 the start, 1 the current position, anything else the end.
  virtual int64_t Seek(int64_t distance, int32_t origin);
  virtual int64_t Rewind();
  virtual int64_t GetSize();

  status_t SetTo(const char* path, int32_t mode);
  status_t SetTo(const PString& path, int32_t mode) { return SetTo(path.Text(), mode); }
  status_t SetTo(const char* folder, const char* leaf, int32_t mode);
  // Opens the path exactly as given; only for a fresh entry.
  status_t OpenRaw(const char* path, int32_t mode);
  void Close();

  status_t InitCheck() const { return status_; }
  bool Exists() const { return exists_; }
  bool IsFile() const { return kind_ == 0; }
  bool IsDirectory() const { return kind_ == 1; }
  bool IsOpen() const { return open_; }
  const PString& Path() const { return path_; }
  // The text after the last separator of the path.
  const char* Leaf() const;

  void Truncate();
  // The whole file from the current position into a new block (malloc'd, the
  // caller frees it). -1 for an empty file, a file above 256 MiB, or a read
  // that fails or comes up short (the block is then freed and *block null).
  status_t ReadAll(void** block, int64_t* count = nullptr);
  // The largest file ReadAll takes from this object (kMaxReadAllSize unless
  // set); tests set a small one to try the limit without its size in bytes.
  void SetReadAllLimit(int64_t bytes) { read_all_limit_ = bytes; }
  int64_t ReadAllLimit() const { return read_all_limit_; }
  // As ReadAll with two 0 bytes after the content.
  status_t ReadAllText(void** block, int64_t* count = nullptr);

  status_t Remove();
  // Empties a directory, depth first; a symbolic link inside is removed
  // itself, never followed.
  status_t RemoveContents();
  // Renames within the same folder; never replaces an existing entry. 0 once
  // the rename is done: a failure to reopen the new path stays in the status.
  status_t Rename(const char* new_leaf);
  status_t MoveTo(const char* folder);
  status_t CreateFile(const char* leaf, PFile* entry = nullptr);
  status_t CreateSubdirectory(const char* leaf, PFile* entry = nullptr);

  // out needs kMaxNameBytes bytes.
  status_t FindFirst(char* out, const char* pattern = nullptr, bool* is_directory = nullptr);
  status_t FindNext(char* out, bool* is_directory = nullptr);
  // Adds new PStrings (owned by the caller) for subdirectories / files whose
  // names do not begin with '.'.
  void ListSubdirectories(PList& list, bool full_paths);
  void ListFiles(PList& list, const PString& pattern, bool full_paths);
  // The same into a new owning list, which the caller deletes.
  PStringList* GetSubdirectoryList(bool full_paths);
  PStringList* GetFileList(const PString& pattern, bool full_paths);
  bool HasSubdirectories();
  status_t ReadDirectory(TArray<PDirectoryRecord>& records);
  status_t FindFirstEntry(const char* pattern, PDirectoryRecord* record);

 private:
  void EndSearch();
  status_t FileCheck() const;
  status_t DirectoryCheck() const;
  status_t OpenPath(const char* path, int32_t mode);
  status_t ReadAllInto(void** block, int64_t* count, int32_t extra);
  status_t Relocate(const PString& new_path);
  PString ChildPath(const char* leaf) const;
  bool NextMatch(char* out, bool* is_directory);

  status_t status_ = kError;
  int64_t read_all_limit_ = kMaxReadAllSize;
  PString path_;
  bool open_ = false;
  bool exists_ = false;
  int32_t kind_ = 0;
  platform::FileHandle handle_ = platform::kInvalidFile;
  platform::DirectorySearch* search_ = nullptr;
  PString search_pattern_;
};
