/*
 * Parses arbitrary text as a folder list and traps unless each folder is non-empty, starts with a
 * slash, holds no newline and appears once.
 */
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "platform/PartFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::set<std::string> seen;
  for (const std::string& folder : platform::ParsePartFileFolders(text)) {
    if (folder.empty() || folder[0] != '/' || folder.find('\n') != std::string::npos ||
        !seen.insert(folder).second)
      __builtin_trap();
  }
  return 0;
}
