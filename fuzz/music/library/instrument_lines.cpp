#include <cstddef>
#include <cstdint>
#include <string>

#include "music/library/database/LibraryTextFile.h"
#include "music/library/instruments/InstrumentDatabase.h"

// Lines of instrument files: parsed into presets and plug-in entries, then
// every preset written back as its line.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 18)) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  InstrumentDatabase db(nullptr);
  db.LoadText(text.c_str(), "/tmp/quorl-fuzz-inst/Custom.mvINST", 0);
  for (int32_t i = 0; i < db.CountRecords(); i++) {
    LibraryTextFile writer;
    writer.InitLineWriter();
    db.WriteHeader(writer);
    db.WriteRecord(db.RecordAt(i), writer);
    writer.EndLine();
    db.StoreInstrumentTags(db.RecordAt(i));
  }
  db.CountSets();
  db.SetNameAt(0);
  db.PresetOfSet("Custom", 1);
  return 0;
}
