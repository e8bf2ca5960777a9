// The shared MIME database's files, which any user may put in their own data
// folder: every line of a globs2 and a generic-icons file, and a type's XML
// file for its comment.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/MimeTypes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    platform::MimeGlobLine glob;
    if (platform::ParseMimeGlobLine(line, &glob) &&
        glob.type.size() + glob.glob.size() > line.size())
      abort();
    std::string type, icon;
    if (platform::ParseGenericIconLine(line, &type, &icon) &&
        type.size() + icon.size() >= line.size())
      abort();
    at = end + 1;
  }
  if (platform::MimeCommentOfXml(text).size() > text.size()) abort();
  return 0;
}
