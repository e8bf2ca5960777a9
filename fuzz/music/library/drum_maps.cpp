#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "framework/storage/PBuffer.h"
#include "music/library/drums/DrumMap.h"

// 'drm0' records come inside compositions made elsewhere: read one, write
// what was read, and the second read must give the same bytes again.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  PBuffer in(data, int32_t(size));
  DrumMap map;
  if (map.ReadRecord(in) != 0) return 0;
  map.RowOfNote(data[size - 1]);
  PBuffer first;
  map.WriteRecord(first);
  PBuffer again(first.Data(), first.Position());
  DrumMap copy;
  if (copy.ReadRecord(again) != 0) abort();
  PBuffer second;
  copy.WriteRecord(second);
  if (first.Position() != second.Position() ||
      memcmp(first.Data(), second.Data(), size_t(first.Position())) != 0)
    abort();
  return 0;
}
