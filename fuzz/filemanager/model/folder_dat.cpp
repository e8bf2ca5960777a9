#include <cstddef>
#include <cstdint>
#include <cstring>

#include "filemanager/model/Folder.h"
#include "framework/storage/PBuffer.h"

// folder.dat may come from another machine or a damaged disk: read it within
// its bounds, write what was read and read that back to the same records.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  // Exactly the input's bytes: readers are bounded by the capacity.
  auto* buffer = size ? new PBuffer(int32_t(size)) : new PBuffer();
  if (size) buffer->WriteBytes(data, int32_t(size));
  Folder folder("/fuzz", nullptr);
  folder.ReadData(buffer);
  for (int32_t i = 0; i < folder.CountRecords(); i++)
    folder.FindRecord(folder.RecordAt(i)->name.Text());

  auto* written = new PBuffer();
  folder.WriteData(*written);
  if (written->Position() != folder.FlattenedSize()) __builtin_trap();
  written->capacity = written->Position();
  Folder again("/fuzz", nullptr);
  if (again.ReadData(written) != 0 || again.CountRecords() != folder.CountRecords())
    __builtin_trap();
  return 0;
}
