// Feeds outside bytes (a name read from a folder) to the reader of the
// names replacing writes give their temporary files: a name it accepts
// names its target inside itself and a writer's id read from it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/TemporaryFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string leaf(reinterpret_cast<const char*>(data), size);
  std::string target;
  int64_t pid = -1;
  if (!platform::IsReplacingTemporaryLeaf(leaf, &target, &pid)) return 0;
  if (target.empty() || leaf.compare(1, target.size(), target) != 0 || leaf[0] != '.' ||
      leaf[1 + target.size()] != '.')
    abort();
  return 0;
}
