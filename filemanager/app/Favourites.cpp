#include "filemanager/app/Favourites.h"

#include <algorithm>
#include <cstring>

#include "filemanager/app/DataFiles.h"
#include "framework/support/PStringList.h"

void FolderPathList::Add(const PString& path) {
  std::lock_guard<std::mutex> guard(lock_);
  paths_.push_back(path);
}

void FolderPathList::Insert(const PString& path, int32_t index) {
  std::lock_guard<std::mutex> guard(lock_);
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
  paths_ = paths;
}

void FolderPathList::LoadFile(const PString& path) {
  std::string bytes;
  if (!ReadDataFile(path.Text(), bytes)) return;
  PString text;
  text.SetToLength(bytes.c_str(), int32_t(strnlen(bytes.c_str(), bytes.size())));
  PStringList lines;
  text.Tokenize(lines, '\r', '\n');
  std::lock_guard<std::mutex> guard(lock_);
  for (int32_t i = 0; i < lines.CountItems(); i++)
    if (lines.ItemAt(i)->Length() > 0) paths_.push_back(*lines.ItemAt(i));
}

void FolderPathList::SaveFile(const PString& path) const {
  std::string text;
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (const PString& entry : paths_) {
      if (entry.ContainsChar('\n') || entry.ContainsChar('\r')) continue;
      text += entry.Text();
      text += "\n";
    }
  }
  WriteDataFileBytes(path, text);
}
