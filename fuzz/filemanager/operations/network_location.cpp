#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "filemanager/operations/NetworkLocations.h"

// Typed network locations: whatever is accepted is a URL that cannot pass
// for an option, and reaches the tool whole, after "--".
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  PString typed;
  typed.SetToLength(reinterpret_cast<const char*>(data), int32_t(size));
  if (CheckNetworkLocation(typed).Length() != 0) return 0;
  const PStringList arguments = NetworkMountArguments(typed, (size & 1) != 0);
  const int32_t count = arguments.CountItems();
  if (count < 3 || strcmp(arguments.ItemAt(count - 2)->Text(), "--") != 0) abort();
  const char* location = arguments.ItemAt(count - 1)->Text();
  if (location[0] == '-' || strstr(location, "://") == nullptr) abort();
  for (const char* c = location; *c; c++)
    if (static_cast<unsigned char>(*c) < 0x20) abort();
  return 0;
}
