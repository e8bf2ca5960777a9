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
#include "fuzz/FuzzTemp.h"

namespace {

std::string IndexFolder() {
  static const std::string folder = [] {
    std::string path = FuzzSubfolder("index");
    SetQuorlDocumentsFolder((path + "/documents").c_str());
    return path;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  static FolderStore* store = new FolderStore(IndexFolder().c_str(), true);
  if (IndexFolder().empty()) return 0;
  const FuzzInputFile index(IndexFolder(), "index.dat", data, size);
  if (!index.ok()) return 0;
  store->LoadIndex();
  store->SaveIndex();
  store->LoadIndex();
  return 0;
}
