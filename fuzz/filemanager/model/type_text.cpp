// Feeds outside bytes to the reader of file-type text lines (files dropped
// into the FileTypes folder): every type read is written back as text and
// must read back with the same fields.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "filemanager/model/FileType.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 16)) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const char* cursor = text.c_str();
  for (int guard = 0; guard < 1000; guard++) {
    FileType type;
    if (!type.FromText(cursor)) break;
    PString written;
    type.ToText(written);
    FileType again;
    const char* back = written.Text();
    if (!again.FromText(back)) abort();
    // Fields holding a line break cannot be kept on one line; the rest must.
    if (!type.Masks().ContainsChar('\n') && !type.Masks().ContainsChar('\r') &&
        again.Masks() != type.Masks())
      abort();
  }
  return 0;
}
