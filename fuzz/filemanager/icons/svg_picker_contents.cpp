// The bytes of a file in the user's icon folder, drawn as a picker button.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "filemanager/icons/SvgIconPanel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  PBuffer contents;
  contents.WriteBytes(data, int32_t(size));
  contents.WriteUInt8(0);
  std::unique_ptr<PBitmap> image = RenderSvgContents(contents, 36);
  return 0;
}
