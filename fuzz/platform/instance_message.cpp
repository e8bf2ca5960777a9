// Feeds outside bytes to the reader of the messages a second start sends to
// the running program: whatever it accepts must build back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/SingleInstance.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> paths;
  if (!platform::ParseInstanceMessage(data, size, &paths)) return 0;
  if (paths.size() > platform::kMaxInstancePaths) abort();
  const std::string built = platform::BuildInstanceMessage(paths);
  if (built.size() != size ||
      built.compare(0, size, reinterpret_cast<const char*>(data), size) != 0)
    abort();
  return 0;
}
