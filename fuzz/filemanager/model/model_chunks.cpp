// Feeds outside bytes to the readers of folder.dat's parts: a 'TAGS' chunk
// read in place, and the 'Fset' chunk with its headers.
#include <cstddef>
#include <cstdint>

#include "filemanager/model/FileHeader.h"
#include "filemanager/model/FileRecord.h"
#include "filemanager/model/FolderSettings.h"
#include "framework/storage/PBuffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  FileRecord record(nullptr, "fuzz");
  if (record.ReadTags(data, int32_t(size)) > 0) {
    for (int32_t i = 0; i < record.CountItems(); i++) record.ItemAt(i)->FormatValue(nullptr, 40);
    PBuffer out;
    record.WriteTags(out);
  }
  PBuffer view(data, int32_t(size));
  FolderSettings settings;
  settings.Read(view);
  settings.HeaderTitles();
  // A Content column's caption reads its position from a stored double.
  for (int32_t i = 0; i < settings.headers.CountItems(); i++) {
    const int32_t position = settings.headers.ItemAt(i)->OverlayPosition();
    if (position < 0 || position >= kOverlayPositions) __builtin_trap();
  }
  return 0;
}
