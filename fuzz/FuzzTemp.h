#pragma once

// Files the fuzz targets hand their readers. Each process writes them into
// a folder of its own under the temporary folder ($TMPDIR, else /tmp), made
// with mkdtemp so that no other process can name it first, and removed with
// all it holds when the process ends (the fuzzer's and the seed replay's
// normal end). An input's file is removed after its run as well
// (FuzzInputFile), so a long run keeps no more than one of each.

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz_temp {

inline int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  std::remove(path);
  return 0;
}

}  // namespace fuzz_temp

// The process's folder; empty when it could not be made. The name is kept
// in a string never destroyed: the removal at exit runs after static
// destructors.
inline const std::string& FuzzFolder() {
  static const std::string* folder = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quorl-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) return new std::string();
    std::atexit(
        [] { nftw(FuzzFolder().c_str(), fuzz_temp::RemoveEntry, 16, FTW_DEPTH | FTW_PHYS); });
    return new std::string(pattern);
  }();
  return *folder;
}

// A folder of the process's folder, made on first use: for readers that
// take a folder, or keep state in one across inputs. Empty when it could
// not be made.
inline std::string FuzzSubfolder(const std::string& name) {
  if (FuzzFolder().empty()) return std::string();
  const std::string path = FuzzFolder() + "/" + name;
  struct stat st;
  if (mkdir(path.c_str(), 0700) != 0 && (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)))
    return std::string();
  return path;
}

// One input as a file `name` of the process's folder (or of a folder in
// it), under the extension the reader chooses by; removed when it goes out
// of scope.
class FuzzInputFile {
 public:
  FuzzInputFile(const std::string& name, const uint8_t* data, size_t size)
      : FuzzInputFile(FuzzFolder(), name, data, size) {}
  FuzzInputFile(const std::string& folder, const std::string& name, const uint8_t* data,
                size_t size) {
    if (folder.empty()) return;
    const std::string path = folder + "/" + name;
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return;
    const bool written = size == 0 || std::fwrite(data, 1, size, out) == size;
    if (std::fclose(out) == 0 && written)
      path_ = path;
    else
      unlink(path.c_str());
  }
  ~FuzzInputFile() {
    if (!path_.empty()) unlink(path_.c_str());
  }
  FuzzInputFile(const FuzzInputFile&) = delete;
  FuzzInputFile& operator=(const FuzzInputFile&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  const char* c_str() const { return path_.c_str(); }

 private:
  std::string path_;
};
