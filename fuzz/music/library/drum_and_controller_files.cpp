#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "framework/storage/PBuffer.h"
#include "music/library/controllers/ControllerDatabase.h"
#include "music/library/drums/DrumMapDatabase.h"

// Drum map and controller files come from shared libraries: load a folder
// holding one of each, use what was read, and save the controller file back.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  static const std::string folder = "/tmp/quorl-fuzz-drum-" + std::to_string(getpid());
  static const bool made = [] { return mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST; }();
  if (!made) return 0;
  for (const char* leaf : {"/MIDI_Kit.mvDRUM", "/Set.mvCTRL"}) {
    FILE* out = std::fopen((folder + leaf).c_str(), "wb");
    if (!out) return 0;
    std::fwrite(data, 1, size, out);
    std::fclose(out);
  }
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
