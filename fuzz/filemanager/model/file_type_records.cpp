// The binary file-type records of types.dat, which may come from another
// machine or a damaged disk: each record is read within its bounds, and
// what it read writes out as bytes that read back and write again the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "filemanager/model/FileType.h"
#include "framework/storage/PBuffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 16)) return 0;
  PBuffer input(data, int32_t(size));
  for (int guard = 0; guard < 64 && input.Remaining() > 0; guard++) {
    const int32_t before = input.Position();
    FileType type;
    if (type.Read(input) != 0) break;
    if (input.Position() <= before) abort();
    PBuffer first(256);
    type.Write(first);
    PBuffer written(first.Data(), first.Position());
    FileType again;
    if (again.Read(written) != 0) abort();
    PBuffer second(256);
    again.Write(second);
    if (second.Position() != first.Position() ||
        memcmp(second.Data(), first.Data(), size_t(first.Position())) != 0)
      abort();
  }
  return 0;
}
