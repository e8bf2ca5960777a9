#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "framework/support/PString.h"
#include "framework/support/Status.h"

// One preset header of a SoundFont.
struct SoundfontPreset {
  PString name;  // as stored: at most 20 bytes
  int32_t bank = 0;
  int32_t program = 0;
};

// Reads `count` bytes at `offset`; false when they are not all there.
using SoundfontByteSource = std::function<bool(int64_t offset, void* out, int64_t count)>;

// The presets of a SoundFont from its preset headers alone, so that listing
// a large file never reads its samples. Ordered by bank, then program, as
// the synthesiser lists them. kBadData for anything that is not a SoundFont
// with a well-formed preset header chunk.
status_t ReadSoundfontPresets(const SoundfontByteSource& source, int64_t size,
                              std::vector<SoundfontPreset>* out);
status_t ReadSoundfontPresetsFromMemory(const uint8_t* data, size_t size,
                                        std::vector<SoundfontPreset>* out);
// Regular files only: anything else is kBadArgument.
status_t ReadSoundfontPresetsFromFile(const char* path, std::vector<SoundfontPreset>* out);
