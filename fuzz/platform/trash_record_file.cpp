// Feeds outside bytes to the reader of the file where trash counts keep what
// they learnt of info records: whatever it accepts must build back to the
// same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Trash.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<platform::TrashFolderRecords> folders;
  if (!platform::ParseTrashRecordFile(data, size, &folders)) return 0;
  const std::string built = platform::BuildTrashRecordFile(folders);
  if (built.size() != size ||
      built.compare(0, size, reinterpret_cast<const char*>(data), size) != 0)
    abort();
  return 0;
}
