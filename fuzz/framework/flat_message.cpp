// Feeds arbitrary bytes to the flat message reader: it must stay inside the
// bytes it is given, and whatever it reads must flatten and read back alike.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "framework/app/PMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  // An exact-size copy, so any read past the end is caught.
  std::vector<uint8_t> bytes(data, data + size);
  PMessage message;
  if (message.Unflatten(bytes.data(), int32_t(bytes.size())) != kOk) {
    if (!message.IsEmpty()) abort();
    return 0;
  }
  message.PrintToString();
  std::vector<uint8_t> flat(size_t(message.FlattenedSize()));
  if (message.Flatten(flat.data(), int32_t(flat.size())) != kOk) abort();
  PMessage again;
  if (again.Unflatten(flat.data(), int32_t(flat.size())) != kOk) abort();
  if (again.CountItems() != message.CountItems() || again.what != message.what) abort();
  if (again.FlattenedSize() != message.FlattenedSize()) abort();
  return 0;
}
