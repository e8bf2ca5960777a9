#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/FuzzTemp.h"
#include "music/library/database/Database2.h"
#include "music/library/scales/ScaleDatabase.h"

// Library files as the databases load them: whole files of records and
// files of one record, as text or in binary mode.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1 << 20)) return 0;
  static const std::string folder = FuzzSubfolder("db");
  if (folder.empty()) return 0;
  const FuzzInputFile input(folder, "Record.txt", data + 1, size - 1);
  if (!input.ok()) return 0;
  const std::string& path = input.path();
  const int32_t flags = (data[0] & 1 ? Database2::kBinaryMode : 0) |
                        (data[0] & 2 ? Database2::kGroupsFromTagsOnly : 0);
  {
    Database2 db;
    db.LoadFile(folder.c_str(), path.c_str(), flags);
  }
  {
    Database2 db;
    db.LoadSingleRecordFile(folder.c_str(), path.c_str(), flags);
  }
  {
    ScaleDatabase scales;
    scales.LoadFile(folder.c_str(), path.c_str(), flags);
  }
  return 0;
}
