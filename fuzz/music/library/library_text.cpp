#include <cstddef>
#include <cstdint>
#include <string>

#include "music/library/database/Database2.h"
#include "music/library/database/LibraryTextFile.h"

// Library text files are shared between users: read every line with every
// getter, then load the text into a database.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  LibraryTextFile file;
  file.ParseMemory(text.c_str(), text.c_str() + text.size());
  int lines = 0;
  do {
    LibraryTextFile line;
    line.CopyFrom(file, lines % 2 == 0);
    char buffer[16];
    PString value;
    int32_t number = 0;
    float real = 0;
    const uint8_t* hex = nullptr;
    int32_t count = 0;
    for (const char* key : {"name", "notes", "group", "x"}) {
      for (int32_t index = -1; index < 3; index++) {
        line.GetString(key, buffer, sizeof buffer, index);
        line.GetText(key, buffer, sizeof buffer, index);
        line.GetPString(key, value, index);
        line.GetIntAt(key, &number, index);
        line.GetFloatAt(key, &real, index);
        line.GetHex(key, &hex, &count, index);
        LibraryTextFile child;
        if (line.GetNested(key, child, index) == 0) child.GetPString("a", value);
      }
    }
  } while (file.NextLine() == 0 && ++lines < 1000);
  Database2 db;
  db.LoadText(text.c_str(), nullptr, Database2::kGroupsFromTagsOnly);
  return 0;
}
