#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "framework/storage/PBuffer.h"
#include "fuzz/FuzzTemp.h"
#include "music/library/controllers/ControllerDatabase.h"
#include "music/library/drums/DrumMapDatabase.h"

// Drum map and controller files come from shared libraries: load a folder
// holding one of each, use what was read, and save the controller file back.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  static const std::string folder = FuzzSubfolder("drum");
  if (folder.empty()) return 0;
  const FuzzInputFile drums_file(folder, "MIDI_Kit.mvDRUM", data, size);
  const FuzzInputFile controllers_file(folder, "Set.mvCTRL", data, size);
  if (!drums_file.ok() || !controllers_file.ok()) return 0;
  {
    DrumMapDatabase drums(folder.c_str());
    PString name;
    if (DrumMap* map = drums.DrumMapAt(0, name)) {
      map->RowOfNote(36);
      PBuffer record;
      map->WriteRecord(record);
    }
  }
  {
    ControllerDatabase::ResetCurrentSet();
    ControllerDatabase controllers(folder.c_str());
    PString name;
    int32_t hash = 0;
    // The articulation sets, as the set menu lists them.
    int32_t group_hash = 0;
    if (controllers.ControllerSetAt(0, name, hash))
      for (int32_t i = 0; controllers.ArticulationSetAt(i, hash, name, group_hash); i++) {
      }
    if (controllers.CountRecords() > 0) controllers.SetRecordDirty(controllers.RecordAt(0));
  }
  return 0;
}
