// Reads arbitrary bytes as the 'sngi' song settings: every count is checked
// against the bytes left, and what reads writes back to a record that reads.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "framework/storage/PBuffer.h"
#include "music/composition/Composition.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1 << 20)) return 0;
  std::vector<uint8_t> bytes(data, data + size);
  PBuffer in(bytes.data(), int32_t(bytes.size()));
  Composition composition;
  if (composition.ReadSongInfo(in) != kOk) return 0;
  PBuffer out;
  composition.WriteSongInfo(out);
  out.SetPosition(0);
  Composition back;
  if (back.ReadSongInfo(out) != kOk) abort();
  return 0;
}
