// index.dat, the cache folder's list of folder paths and their ids, may be
// damaged or come from elsewhere: it loads within its bounds, saves, and
// what was saved loads again.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "filemanager/model/FolderStore.h"

namespace {

std::string IndexFolder() {
  static const std::string folder = [] {
    std::string path = "/tmp/quorl-fuzz-index-" + std::to_string(getpid());
    mkdir(path.c_str(), 0700);
    SetQuorlDocumentsFolder((path + "/documents").c_str());
    return path;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  static FolderStore* store = new FolderStore(IndexFolder().c_str(), true);
  const std::string index = IndexFolder() + "/index.dat";
  FILE* out = std::fopen(index.c_str(), "wb");
  if (!out) return 0;
  std::fwrite(data, 1, size, out);
  std::fclose(out);
  store->LoadIndex();
  store->SaveIndex();
  store->LoadIndex();
  return 0;
}
