/*
 * Holds an ordered list of paths in memory and reconciles it with a file that other processes may
 * change. Edits touch only paths_, while saved_ keeps the state of the last load or save. SaveFile
 * compares the two to tell this list's own additions and removals from entries another process
 * wrote.
 */
#include "filemanager/app/Favourites.h"

#include <algorithm>
#include <cstring>

#include "filemanager/app/SharedState.h"
#include "filemanager/app/detail/DataFiles.h"
#include "framework/support/PStringList.h"
#include "platform/SharedFileLock.h"

void FolderPathList::Add(const PString& path) {
  std::lock_guard<std::mutex> guard(lock_);
  paths_.push_back(path);
}

void FolderPathList::Insert(const PString& path, int32_t index) {
  std::lock_guard<std::mutex> guard(lock_);
  // An index outside the list, such as -1, appends.
  if (index < 0 || size_t(index) > paths_.size()) index = int32_t(paths_.size());
  paths_.insert(paths_.begin() + index, path);
}

void FolderPathList::Remove(const PString& path) {
  std::lock_guard<std::mutex> guard(lock_);
  paths_.erase(std::remove(paths_.begin(), paths_.end(), path), paths_.end());
}

bool FolderPathList::Contains(const PString& path) const {
  std::lock_guard<std::mutex> guard(lock_);
  return std::find(paths_.begin(), paths_.end(), path) != paths_.end();
}

void FolderPathList::TrimTo(int32_t count) {
  std::lock_guard<std::mutex> guard(lock_);
  // Entries are dropped from the end; a negative count changes nothing.
  if (count >= 0 && paths_.size() > size_t(count)) paths_.resize(size_t(count));
}

void FolderPathList::Clear() {
  std::lock_guard<std::mutex> guard(lock_);
  paths_.clear();
}

int32_t FolderPathList::Count() const {
  std::lock_guard<std::mutex> guard(lock_);
  return int32_t(paths_.size());
}

std::vector<PString> FolderPathList::Paths() const {
  std::lock_guard<std::mutex> guard(lock_);
  return paths_;
}

void FolderPathList::SetPaths(const std::vector<PString>& paths) {
  std::lock_guard<std::mutex> guard(lock_);
  // saved_ stays as it was, so the next save treats the difference as this list's additions and
  // removals.
  paths_ = paths;
}

namespace {

// The paths of a favourites file; false when it cannot be read.
bool ReadPathLines(const PString& path, std::vector<PString>& paths) {
  std::string bytes;
  if (!ReadDataFile(path.Text(), bytes)) return false;
  PString text;
  // The text ends at the first NUL byte, if there is one.
  text.SetToLength(bytes.c_str(), int32_t(strnlen(bytes.c_str(), bytes.size())));
  // A line is a path as it stands: a quote in it opens nothing, or a line
  // beginning with one would take the lines after it in.
  PStringList lines;
  text.ReplaceChar('\r', '\n').SplitAt('\n', lines);
  for (int32_t i = 0; i < lines.CountItems(); i++)
    if (lines.ItemAt(i)->Length() > 0) paths.push_back(*lines.ItemAt(i));
  return true;
}

bool HasPath(const std::vector<PString>& paths, const PString& path) {
  return std::find(paths.begin(), paths.end(), path) != paths.end();
}

}  // namespace

void FolderPathList::LoadFile(const PString& path) {
  std::vector<PString> read;
  if (!ReadPathLines(path, read)) return;
  std::lock_guard<std::mutex> guard(lock_);
  // Loading appends to what the list holds, but only the entries read count as saved; earlier ones
  // are new to the next save.
  paths_.insert(paths_.end(), read.begin(), read.end());
  saved_ = read;
}

void FolderPathList::SaveFile(const PString& path) {
  // Taken before the file is read and held until it is written, so no other holder of this lock
  // can write in between.
  platform::SharedFileLock shared(SettingsLockPath(path).Text());
  std::vector<PString> on_disk;
  const bool there = ReadPathLines(path, on_disk);
  std::lock_guard<std::mutex> guard(lock_);
  if (there) {
    // What the other process wrote stays, less what this list removed;
    // then what this list added.
    std::vector<PString> merged;
    // With A, B saved, A, C in the list and A, B, D on disk, A stays, B goes as removed here, and
    // D stays as another process's entry. The next loop adds C, giving A, D, C.
    for (const PString& entry : on_disk)
      if (HasPath(paths_, entry) || !HasPath(saved_, entry)) merged.push_back(entry);
    for (const PString& entry : paths_)
      if (!HasPath(saved_, entry) && !HasPath(merged, entry)) merged.push_back(entry);
    paths_ = merged;
  }
  std::string text;
  for (const PString& entry : paths_) {
    if (entry.ContainsChar('\n') || entry.ContainsChar('\r')) continue;
    text += entry.Text();
    text += "\n";
  }
  WriteDataFileBytes(path, text);
  saved_ = paths_;
}
