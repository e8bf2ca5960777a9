#include <cstddef>
#include <cstdint>
#include <vector>

#include "music/library/instruments/SoundfontPresets.h"
#include "music/library/instruments/SoundfontRegistry.h"

// SoundFont preset headers, and the instrument text built from what they give.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<SoundfontPreset> presets;
  if (ReadSoundfontPresetsFromMemory(data, size, &presets) != kOk) return 0;
  BuildInstrumentText("/fonts/fuzz.sf2", presets, false);
  return 0;
}
