#include "filemanager/app/Favourites.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/FuzzTemp.h"

// A favourites file as another process or a hand may leave it: every path
// read is one non-empty line, and what is saved reads back the same.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 16)) return 0;
  const std::string folder = FuzzSubfolder("favourites");
  if (folder.empty()) return 0;
  const FuzzInputFile file(folder, "Favourites", data, size);
  if (!file.ok()) return 0;
  FolderPathList list;
  list.LoadFile(PString(file.c_str()));
  const std::vector<PString> read = list.Paths();
  for (const PString& path : read) {
    if (path.Length() == 0 || path.ContainsChar('\n') || path.ContainsChar('\r') ||
        strlen(path.Text()) != size_t(path.Length()))
      __builtin_trap();
  }
  const PString saved((folder + "/Saved").c_str());
  list.SaveFile(saved);
  FolderPathList again;
  again.LoadFile(saved);
  if (again.Paths() != read) __builtin_trap();
  std::remove(saved.Text());
  return 0;
}
