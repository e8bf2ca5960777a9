#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/UserFolders.h"

// Each line of the input as a line of the user-dirs file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string value;
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    if (platform::ParseUserDirsLine(line, "MUSIC", "/home/someone", &value) &&
        value.size() > line.size() * 13 + 13)
      __builtin_trap();  // only $HOME expansions may make the value longer
    start = end + 1;
  }
  return 0;
}
