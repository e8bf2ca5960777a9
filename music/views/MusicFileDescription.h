#pragma once

#include <cstdint>

#include "graphics/raster/ColorRoles.h"

class UILabel;

// The colour role of music-file descriptions, drawn at this alpha.
constexpr uint32_t kMusicFileDescriptionRole = kRoleListText;
constexpr uint32_t kMusicFileDescriptionAlpha = 0xA0;

// A one-line label for a music file: tempo, signature and track count of a
// MIDI file (".mid", ".midi", ".smf", any case), the format line of a WAV
// or AIFF file. Null for other files and for files that do not read. The
// caller owns the label.
UILabel* DescribeMusicFile(const char* path);
