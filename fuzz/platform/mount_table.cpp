#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Mounts.h"

// The mount table's text: mount points carry volume labels, and a label is
// whatever its owner typed. Every entry comes from one line, its escapes
// undone: no field grows past the text it came from.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 16)) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<platform::MountEntry> entries;
  platform::ParseMountInfo(text, &entries);
  size_t lines = 1;
  for (char c : text) lines += c == '\n';
  if (entries.size() > lines) __builtin_trap();
  for (const platform::MountEntry& e : entries) {
    if (e.mount_point.size() > size || e.root.size() > size || e.source.size() > size ||
        e.fs_type.size() > size)
      __builtin_trap();
    platform::IsPseudoFileSystem(e.fs_type);
    platform::IsNetworkFileSystem(e.fs_type);
  }
  return 0;
}
