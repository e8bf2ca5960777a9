/*
 * Opens a path as a file or a folder, transfers bytes, renames, moves or deletes it, and walks
 * folder entries by wildcard. SetTo closes what was open, resolves the path and ends in OpenPath,
 * which records the outcome in kind_, open_, exists_ and status_ for later calls to test. Byte
 * transfers need FileCheck to pass; folder calls need kind_ 1. An object has one handle and one
 * running search, so FindFirst, the listing calls and HasSubdirectories displace each other's
 * search, while ReadDirectory and FindFirstEntry open their own.
 */
#include "framework/storage/PFile.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "framework/support/PList.h"
#include "framework/support/PStringList.h"

namespace {

// Folds only ASCII letters; other bytes, such as those of accented letters in UTF-8, must be
// identical.
inline bool EqualNoCase(char a, char b) {
  if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
  if (b >= 'A' && b <= 'Z') b = char(b - 'A' + 'a');
  return a == b;
}

// The directory search's mask: a search for "*.*" lists every entry, as
// callers written against directory searches expect; MatchWildcard itself
// keeps its stricter rule.
const char* SearchMask(const char* pattern) {
  // MatchWildcard wants a real dot for "*.*", so without this a name like README would be left
  // out.
  if (!pattern || !*pattern || std::strcmp(pattern, "*.*") == 0) return "*";
  return pattern;
}

// `out` must hold kMaxNameBytes; a longer name is cut to fit, with its NUL inside that size.
void CopyName(char* out, const std::string& name) {
  size_t n = name.size() < size_t(PFile::kMaxNameBytes - 1) ? name.size()
                                                            : size_t(PFile::kMaxNameBytes - 1);
  std::memcpy(out, name.data(), n);
  out[n] = 0;
}

}  // namespace

// Matches the whole name, ignoring ASCII case. '?' takes one character but never a dot, while '*'
// takes any run, dots and the empty run included.
bool MatchWildcard(const char* pattern, const char* name) {
  if (!pattern || !name) return false;
  const char* p = pattern;
  const char* n = name;
  const char* star_pattern = nullptr;
  const char* star_name = nullptr;
  while (*n) {
    if (*p == '*') {
      while (*p == '*') ++p;
      if (!*p) return true;
      // Remembers where to resume after a mismatch. For "*.txt" on "a.b.txt" the first dot
      // matches, 'b' fails against 't', and the search restarts from star_name until the second
      // dot, where the rest fits.
      star_pattern = p;
      star_name = n;
      continue;
    }
    if ((*p == '?' && *n != '.') || (*p && *p != '?' && EqualNoCase(*p, *n))) {
      ++p;
      ++n;
      continue;
    }
    if (!star_pattern) return false;
    // Retry after the last star, one character further into the name.
    p = star_pattern;
    n = ++star_name;
  }
  while (*p == '*') ++p;
  // The name is used up, so the pattern matches only if nothing but stars was left of it.
  return *p == 0;
}

PFile::PFile(const char* path, int32_t mode) {
  SetTo(path, mode);
}

PFile::PFile(const PString& path, int32_t mode) {
  SetTo(path.Text(), mode);
}

PFile::PFile(const char* folder, const char* leaf, int32_t mode) {
  SetTo(folder, leaf, mode);
}

PFile::~PFile() {
  Close();
}

void PFile::EndSearch() {
  platform::CloseDirectory(search_);
  search_ = nullptr;
}

// Clears the path but keeps status_, exists_ and kind_. Remove and Rename refuse afterwards
// because the path is empty.
void PFile::Close() {
  platform::CloseFile(handle_);
  handle_ = platform::kInvalidFile;
  EndSearch();
  open_ = false;
  path_.SetTo("");
}

status_t PFile::SetTo(const char* folder, const char* leaf, int32_t mode) {
  if (!folder) return SetTo(static_cast<const char*>(nullptr), mode);
  if (!leaf) return SetTo(folder, mode);
  PString joined(folder);
  joined.AppendChar('/');
  joined.AppendText(leaf);
  return SetTo(joined.Text(), mode);
}

// `path` must not point into this object's own path_, since Close empties that before FullPath
// reads the argument. The error state is set first, so an early return leaves no earlier success
// behind.
status_t PFile::SetTo(const char* path, int32_t mode) {
  Close();
  status_ = kError;
  exists_ = false;
  kind_ = 0;
  if (!path) return kError;
  std::string full;
  if (!platform::FullPath(path, full)) {
    status_ = kNotOpen;
    return status_;
  }
  path_.SetTo(full.c_str());
  return OpenPath(path_.Text(), mode);
}

status_t PFile::OpenRaw(const char* path, int32_t mode) {
  if (!path) {
    status_ = kNotOpen;
    return status_;
  }
  return OpenPath(path, mode);
}

status_t PFile::OpenPath(const char* path, int32_t mode) {
  bool is_directory = false;
  handle_ = platform::OpenFile(path,
                               mode & (platform::kOpenWrite | platform::kOpenReadWrite |
                                       platform::kOpenCreate | platform::kOpenTruncate),
                               &is_directory);
  // A folder counts as opened even without a valid handle; is_directory tells it apart from a
  // failure.
  if (handle_ == platform::kInvalidFile && !is_directory) {
    status_ = kNotOpen;
    return status_;
  }
  kind_ = is_directory ? 1 : 0;
  open_ = true;
  exists_ = true;
  status_ = kOk;
  return kOk;
}

const char* PFile::Leaf() const {
  const char* text = path_.Text();
  const char* slash = std::strrchr(text, '/');
  return slash ? slash + 1 : text;
}

status_t PFile::FileCheck() const {
  if (kind_ == 1) return kIsDirectory;
  if (status_ != kOk) return status_;
  // status_ can still be kOk after Close, so the open flag and the handle are tested too.
  if (!open_ || handle_ == platform::kInvalidFile) return kNotOpen;
  return kOk;
}

status_t PFile::DirectoryCheck() const {
  if (kind_ != 1) return kNotDirectory;
  if (status_ != kOk) return status_;
  return kOk;
}

// A failed check comes back as its status code in place of the byte count, so callers must test
// the result before using it as a length.
int32_t PFile::Read(void* data, int32_t count) {
  if (status_t r = FileCheck(); r != kOk) return r;
  if (count < 0) return kError;
  return int32_t(platform::ReadFile(handle_, data, count));
}

int32_t PFile::Write(const void* data, int32_t count) {
  if (status_t r = FileCheck(); r != kOk) return r;
  if (count < 0) return kError;
  return int32_t(platform::WriteFile(handle_, data, count));
}

int32_t PFile::ReadAt(int64_t offset, void* data, int32_t count) {
  if (status_t r = FileCheck(); r != kOk) return r;
  if (count < 0) return kError;
  // Positioned transfer: the current position never moves.
  return int32_t(platform::ReadFileAt(handle_, offset, data, count));
}

int32_t PFile::WriteAt(int64_t offset, const void* data, int32_t count) {
  if (status_t r = FileCheck(); r != kOk) return r;
  if (count < 0) return kError;
  return int32_t(platform::WriteFileAt(handle_, offset, data, count));
}

int64_t PFile::Seek(int64_t distance, int32_t origin) {
  if (status_t r = FileCheck(); r != kOk) return r;
  return platform::SeekFile(handle_, distance, origin);
}

int64_t PFile::Rewind() {
  return Seek(0, 0);
}

int64_t PFile::GetSize() {
  if (status_t r = FileCheck(); r != kOk) return r;
  return platform::FileSize(handle_);
}

// Cuts the file at the current position: after a Seek to 100 it ends at byte 100. Failures are not
// reported.
void PFile::Truncate() {
  if (FileCheck() != kOk) return;
  int64_t at = platform::SeekFile(handle_, 0, 1);
  if (at >= 0) platform::TruncateFile(handle_, at);
}

// Reads from the current position, so a file not at its start comes up short and fails. A 5-byte
// file with extra 2 takes a 7-byte block whose last two bytes are 0, and count is 5. The block
// comes from malloc and passes to the caller, who must free it.
status_t PFile::ReadAllInto(void** block, int64_t* count, int32_t extra) {
  if (kind_ == 1) return kIsDirectory;
  if (status_ != kOk) return status_;
  int64_t size = GetSize();
  // An empty file is refused, as are the negative sizes of a failed query.
  if (size <= 0 || size > read_all_limit_) return kError;
  // With no block to fill, the call only tells whether the size is acceptable.
  if (!block) return kOk;
  *block = nullptr;
  auto* bytes = static_cast<uint8_t*>(std::malloc(size_t(size + extra)));
  if (!bytes) return kError;
  int32_t got = Read(bytes, int32_t(size));
  if (count) *count = got;
  if (got != size) {
    std::free(bytes);
    return kError;
  }
  if (extra) std::memset(bytes + size, 0, size_t(extra));
  *block = bytes;
  return kOk;
}

status_t PFile::ReadAll(void** block, int64_t* count) {
  return ReadAllInto(block, count, 0);
}

status_t PFile::ReadAllText(void** block, int64_t* count) {
  return ReadAllInto(block, count, 2);
}

// The handle and search are closed before the deletion, and stay closed if it fails. Success
// clears exists_, so a second Remove or a Rename is refused.
status_t PFile::Remove() {
  if (!exists_ || path_.Length() == 0) return kError;
  platform::CloseFile(handle_);
  handle_ = platform::kInvalidFile;
  EndSearch();
  open_ = false;
  bool removed;
  if (kind_ == 1 && !platform::StatPath(path_.Text()).is_link)
    removed = platform::RemoveDirectory(path_.Text());
  else
    removed = platform::RemoveFile(path_.Text());  // a file, or a link to a folder
  if (!removed) return kError;
  exists_ = false;
  return kOk;
}

PString PFile::ChildPath(const char* leaf) const {
  PString child(path_);
  // The root already ends in a slash: "/" and "tmp" give "/tmp", not "//tmp".
  if (child.Length() == 0 || child.LastChar() != '/') child.AppendChar('/');
  child.AppendText(leaf);
  return child;
}

// Works depth first. Entries that cannot be opened or deleted are passed over and the result is
// still kOk, so it does not prove the folder is empty.
status_t PFile::RemoveContents() {
  if (kind_ != 1 || path_.Length() == 0) return kError;
  open_ = false;
  EndSearch();
  platform::DirectorySearch* search = platform::OpenDirectory(path_.Text());
  if (!search) return kOk;
  // Take the names first: the folder changes while its entries go.
  struct Entry {
    std::string name;
    bool is_link;
  };
  std::vector<Entry> entries;
  std::string name;
  bool is_directory = false, is_link = false;
  while (platform::NextDirectoryEntry(search, name, &is_directory, &is_link))
    entries.push_back({name, is_link});
  platform::CloseDirectory(search);
  for (const Entry& e : entries) {
    PString child = ChildPath(e.name.c_str());
    if (e.is_link) {
      // Never descend into a link: remove the link itself.
      platform::RemoveFile(child.Text());
      continue;
    }
    PFile entry(child.Text(), kFileReadWrite);
    if (entry.InitCheck() != kOk) continue;  // read-only, locked or gone
    if (entry.IsDirectory()) {
      // The subfolder is emptied before it is removed itself.
      entry.RemoveContents();
      platform::RemoveDirectory(child.Text());
    } else {
      entry.Close();
      platform::RemoveFile(child.Text());
    }
  }
  return kOk;
}

// If the rename fails, the object is left closed but keeps its old path and exists_, so the move
// can be tried again.
status_t PFile::Relocate(const PString& new_path) {
  platform::CloseFile(handle_);
  handle_ = platform::kInvalidFile;
  EndSearch();
  open_ = false;
  // An unchanged path skips the rename, which would refuse its own file as an existing target, and
  // is simply reopened.
  if (new_path != path_ && !platform::RenameNoReplace(path_.Text(), new_path.Text())) return kError;
  // The move is done: a failed reopen (a read-only file, say) is kept in the
  // status, not reported as a failed rename.
  PString reopened(new_path);
  SetTo(reopened.Text(), kFileReadWrite);
  return kOk;
}

// Keeps everything up to the last slash: "/a/b.txt" renamed to "c.txt" keeps 3 characters and
// becomes "/a/c.txt".
status_t PFile::Rename(const char* new_leaf) {
  if (!new_leaf || !*new_leaf || !exists_ || path_.Length() == 0) return kError;
  PString new_path(path_.Text());
  const char* text = new_path.Text();
  const char* slash = std::strrchr(text, '/');
  int32_t keep = slash ? int32_t(slash - text) + 1 : 0;
  new_path.SetToLength(text, keep);
  new_path.AppendText(new_leaf);
  return Relocate(new_path);
}

status_t PFile::MoveTo(const char* folder) {
  if (!folder || !*folder || !exists_ || path_.Length() == 0) return kError;
  PString new_path(folder);
  if (new_path.Length() > 1 && new_path.LastChar() == '/') new_path.RemoveLast(1);
  if (new_path.LastChar() != '/') new_path.AppendChar('/');
  new_path.AppendText(Leaf());
  // path_ holds a full path, so the target is made full as well before Relocate compares the two.
  std::string full;
  if (!platform::FullPath(new_path.Text(), full)) return kError;
  return Relocate(PString(full.c_str()));
}

// Without `entry` a temporary opens the new file and closes it on return. Open failures are all
// reported as kError; the precise status stays in `entry`.
status_t PFile::CreateFile(const char* leaf, PFile* entry) {
  if (kind_ != 1) return kNotDirectory;
  if (status_ != kOk) return status_;
  if (!leaf || !*leaf) return kError;
  PString child = ChildPath(leaf);
  PFile temporary;
  PFile* target = entry ? entry : &temporary;
  return target->SetTo(child.Text(), kFileCreate | kFileReadWrite) == kOk ? kOk : kError;
}

status_t PFile::CreateSubdirectory(const char* leaf, PFile* entry) {
  if (kind_ != 1) return kNotDirectory;
  if (status_ != kOk) return status_;
  if (!leaf || !*leaf) return kError;
  PString child = ChildPath(leaf);
  if (!platform::CreateDirectory(child.Text())) return kError;
  PFile temporary;
  PFile* target = entry ? entry : &temporary;
  // kError here means the folder was made but could not be opened; it is not removed again.
  return target->SetTo(child.Text(), kFileReadWrite) == kOk ? kOk : kError;
}

// Tests the full name, then copies it, so cutting a long name does not affect the match. Running
// out of entries ends the search, and a further FindNext then fails.
bool PFile::NextMatch(char* out, bool* is_directory) {
  std::string name;
  bool dir = false, link = false;
  while (platform::NextDirectoryEntry(search_, name, &dir, &link)) {
    if (!MatchWildcard(search_pattern_.Text(), name.c_str())) continue;
    CopyName(out, name);
    if (is_directory) *is_directory = dir;
    return true;
  }
  EndSearch();
  return false;
}

status_t PFile::FindFirst(char* out, const char* pattern, bool* is_directory) {
  EndSearch();
  if (kind_ != 1 || status_ != kOk || !out) return kError;
  // A pattern may name a subfolder: "sub/*.txt" searches sub for "*.txt".
  PString folder(path_);
  const char* mask = SearchMask(pattern);
  if (const char* slash = std::strrchr(mask, '/')) {
    PString sub;
    sub.SetToLength(mask, int32_t(slash - mask));
    folder = ChildPath(sub.Text());
    mask = SearchMask(slash + 1);
  }
  // Kept as a copy because FindNext matches against it after the caller's pattern may be gone.
  search_pattern_.SetTo(mask);
  search_ = platform::OpenDirectory(folder.Text());
  if (!search_) return kError;
  return NextMatch(out, is_directory) ? kOk : kError;
}

status_t PFile::FindNext(char* out, bool* is_directory) {
  if (!search_ || !out) {
    EndSearch();
    return kError;
  }
  return NextMatch(out, is_directory) ? kOk : kError;
}

// Ends any search the caller had under way. Names that begin with a dot are left out.
void PFile::ListSubdirectories(PList& list, bool full_paths) {
  char name[kMaxNameBytes];
  bool dir = false;
  for (status_t r = FindFirst(name, nullptr, &dir); r == kOk; r = FindNext(name, &dir)) {
    if (!dir || name[0] == '.') continue;
    list.AddItem(new PString(full_paths ? ChildPath(name) : PString(name)));
  }
}

void PFile::ListFiles(PList& list, const PString& pattern, bool full_paths) {
  char name[kMaxNameBytes];
  bool dir = false;
  for (status_t r = FindFirst(name, pattern.Text(), &dir); r == kOk; r = FindNext(name, &dir)) {
    if (dir || name[0] == '.') continue;
    list.AddItem(new PString(full_paths ? ChildPath(name) : PString(name)));
  }
}

// The object keeps no pointer to the list, so it belongs to the caller. It is empty, not null,
// when the folder cannot be searched.
PStringList* PFile::GetSubdirectoryList(bool full_paths) {
  auto* list = new PStringList();
  ListSubdirectories(*list, full_paths);
  return list;
}

PStringList* PFile::GetFileList(const PString& pattern, bool full_paths) {
  auto* list = new PStringList();
  ListFiles(*list, pattern, full_paths);
  return list;
}

// Counts folders whose names begin with a dot, which ListSubdirectories skips. The search left
// open is closed by the next FindFirst or by Close.
bool PFile::HasSubdirectories() {
  char name[kMaxNameBytes];
  bool dir = false;
  for (status_t r = FindFirst(name, nullptr, &dir); r == kOk; r = FindNext(name, &dir))
    if (dir) return true;  // the search stays under way
  return false;
}

// `records` is emptied first, even when the call then fails.
status_t PFile::ReadDirectory(TArray<PDirectoryRecord>& records) {
  // Room for 128 records to start with, then 256 more at a time.
  records = TArray<PDirectoryRecord>();
  records.SetCapacity(128);
  records.SetGrowStep(256);
  if (kind_ != 1 || status_ != kOk) return kError;
  platform::DirectorySearch* search = platform::OpenDirectory(path_.Text());
  if (!search) return kError;
  std::string name;
  PDirectoryRecord record;
  while (platform::NextDirectoryEntry(search, name, nullptr, nullptr)) {
    // An entry that cannot be described, for instance because it has just vanished, is left out
    // without failing the call.
    if (platform::DescribeEntry(search, name.c_str(), record)) records.Append(record);
  }
  platform::CloseDirectory(search);
  return kOk;
}

// Only the first matching name counts, in the order the directory yields them: if it cannot be
// described the result is kError and no later match is tried.
status_t PFile::FindFirstEntry(const char* pattern, PDirectoryRecord* record) {
  if (kind_ != 1 || status_ != kOk || !record) return kError;
  platform::DirectorySearch* search = platform::OpenDirectory(path_.Text());
  if (!search) return kError;
  const char* mask = SearchMask(pattern);
  std::string name;
  status_t result = kError;
  // "." and ".." are never returned.
  while (platform::NextDirectoryEntry(search, name, nullptr, nullptr)) {
    if (!MatchWildcard(mask, name.c_str())) continue;
    if (platform::DescribeEntry(search, name.c_str(), *record)) result = kOk;
    break;
  }
  platform::CloseDirectory(search);
  return result;
}
