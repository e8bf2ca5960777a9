// A PNG placed in an icon theme (any user may put one in their own): it must
// be read, or refused, within the fuzzer's time and memory limits whatever
// its header claims.
#include <cstddef>
#include <cstdint>

#include "filemanager/model/FolderStore.h"
#include "fuzz/FuzzTemp.h"
#include "graphics/raster/PBitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  const FuzzInputFile file("theme-icon.png", data, size);
  if (!file.ok()) return 0;
  std::unique_ptr<PBitmap> icon = LoadThemePng(file.path(), 48);
  if (icon && (icon->width != 48 || icon->height != 48)) __builtin_trap();
  return 0;
}
