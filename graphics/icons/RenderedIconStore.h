#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "graphics/raster/PBitmap.h"

// Icons rendered in an earlier run, kept in one file of the user's cache
// folder, so that a window whose icons were all drawn before shows without
// opening the SVG rasteriser's libraries (their loading holds up the first
// frame and costs resident memory). A picture is found by what determines
// its pixels: the SVG bytes handed to the rasteriser (size, colours and theme
// are written into them), how they are fitted, the bitmap's size, and the
// files of the program and of the rasteriser libraries. Icon-theme PNGs the
// program scales are kept the same way, found by the PNG file's identity
// instead of SVG bytes. The file is outside input: anything damaged,
// unknown or made by other libraries is refused and the icons are rendered
// again. Off until the program enables it; safe from any thread.

// How the document was drawn into the bitmap.
constexpr uint16_t kRenderedIconFitted = 1;  // fitted into the whole bitmap
constexpr uint16_t kRenderedIconFile = 2;    // a user file scaled to the width from the top left
constexpr uint16_t kRenderedIconThemePng = 3;  // an icon theme's PNG scaled to the bitmap

// The file's own tag and version, and each record's.
constexpr uint32_t kRenderedIconFileTag = 0x5152494Du;    // 'QRIM'
constexpr uint32_t kRenderedIconFileVersion = 1;
constexpr uint32_t kRenderedIconRecordTag = 0x7269636Eu;  // 'ricn'
constexpr uint16_t kRenderedIconRecordVersion = 1;
// A larger file is not read; a written file stays below the write bound
// (pictures of this run first, then the older ones).
constexpr int64_t kRenderedIconFileReadLimit = 8 * 1024 * 1024;
constexpr int64_t kRenderedIconFileWriteLimit = 4 * 1024 * 1024;
// Larger pictures are not kept.
constexpr int32_t kRenderedIconMaxSide = 512;

// Turns the store on with the file <folder>/rendered-icons (the folder is
// made when first written); an empty folder turns it off. With
// background_writes, pictures rendered after a miss are written by a short
// lived thread once rendering has paused; otherwise only by
// FlushRenderedIconStore. Forgets what was read from any earlier file.
void EnableRenderedIconStore(const std::string& folder, bool background_writes);
// The program's folder in the user's cache ($XDG_CACHE_HOME or ~/.cache).
std::string DefaultRenderedIconFolder();
// The file in use; empty when the store is off.
std::string RenderedIconStorePath();

// Fills the bitmap (32-bit, its size already made) with the stored picture
// of these SVG bytes; false (bitmap untouched) when there is none.
bool FindRenderedIcon(const char* svg, size_t length, uint16_t kind, PBitmap& bitmap);
// Keeps a picture just rendered for the next run.
void KeepRenderedIcon(const char* svg, size_t length, uint16_t kind, const PBitmap& bitmap);
// Writes the file now when pictures were added since it was read or
// written; true when there was nothing to write or it was written.
bool FlushRenderedIconStore();
// Whether this process has opened the rasteriser's libraries (nothing is
// opened to find out).
bool RasterLibrariesOpen();
// Pictures handed out by FindRenderedIcon since the process started.
int64_t RenderedIconStoreHits();

// One record of the file.
struct RenderedIconRecord {
  uint16_t kind = 0;
  uint64_t hash_a = 0, hash_b = 0;
  uint32_t svg_length = 0;
  int32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;
};
// Reads a whole file: false for anything but a complete file of known
// records. *libraries receives the library stamp the pictures were made
// with (checked by the caller against the files on disk).
bool ParseRenderedIconFile(const uint8_t* data, size_t size, std::string* libraries,
                           std::vector<RenderedIconRecord>* records);
// The file's bytes for these records.
std::vector<uint8_t> FormatRenderedIconFile(const std::string& libraries,
                                            const std::vector<RenderedIconRecord>& records);
// True when every library named in the stamp is the same file (size and
// modification time) on disk now.
bool RenderedIconLibrariesCurrent(const std::string& libraries);
