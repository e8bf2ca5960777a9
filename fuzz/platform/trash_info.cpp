// A .trashinfo record's text (removable volumes carry them): the fields read
// are parts of the text, and nothing is read past it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/Trash.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string path, date;
  if (platform::ParseTrashInfo(text, &path, &date)) {
    if (text.find(path) == std::string_view::npos) abort();
    if (!date.empty() && text.find(date) == std::string_view::npos) abort();
  }
  return 0;
}
