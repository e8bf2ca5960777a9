/*
 * Finds, reads and writes whole data files for the code that keeps settings on disk, reporting
 * failure through an empty list or false.
 */
#include "filemanager/app/detail/DataFiles.h"

#include <cstdlib>
#include <cstring>

#include "framework/storage/FileHelpers.h"
#include "platform/FileAccess.h"

std::vector<std::string> ListDataFiles(const PString& folder, const char* suffix) {
  std::vector<std::string> paths;
  platform::DirectorySearch* search = platform::OpenDirectory(folder.Text());
  if (!search) return paths;
  std::string name;
  bool is_directory = false;
  bool is_link = false;
  const size_t suffix_length = strlen(suffix);
  while (platform::NextDirectoryEntry(search, name, &is_directory, &is_link)) {
    // Dot files are left out, which also drops a file named just ".columns".
    if (is_directory || name.empty() || name[0] == '.') continue;
    // The length test must come first, since the subtraction would wrap for a name shorter than
    // the suffix.
    if (name.size() < suffix_length ||
        name.compare(name.size() - suffix_length, suffix_length, suffix) != 0)
      continue;
    paths.push_back(std::string(folder.Text()) + "/" + name);
  }
  platform::CloseDirectory(search);
  return paths;
}

bool ReadDataFile(const char* path, std::string& bytes) {
  void* block = nullptr;
  const int32_t size = ReadWholeFile(path, &block);
  if (size >= 0 && block) bytes.assign(static_cast<const char*>(block), size_t(size));
  free(block);
  // An empty file counts as read, so callers that need content test the bytes too.
  return size >= 0;
}

bool WriteDataFileBytes(const PString& path, const std::string& bytes) {
  CreateDirectoryPath(path.ParentPath().Text());
  // A short write counts as a failure.
  return WriteFileBytes(path.Text(), bytes.data(), int32_t(bytes.size())) == int32_t(bytes.size());
}
