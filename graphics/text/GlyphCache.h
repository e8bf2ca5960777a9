#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/text/PFont.h"

// One rendered glyph: 8-bit coverage rows stored back to back in the cache's
// blocks. Offsets are kept in 32 bits, so very large sizes need no special case.
struct CachedGlyph {
  int32_t code = 0;  // 0 marks an empty direct slot
  int16_t advance_x = 0;
  int16_t advance_y = 0;
  int32_t left_bearing = 0;  // the rendered image's left offset from the pen
  int32_t top_offset = 0;    // the face's ascender minus the image's top
  int32_t width = 0;
  int32_t rows = 0;
  const uint8_t* pixels = nullptr;
};

// The glyphs of one (face, width, size): codes below 128 by direct index,
// others in a list sorted by code and found by binary search.
class GlyphTable {
 public:
  const CachedGlyph* Find(int32_t code) const;
  void Insert(const CachedGlyph& glyph);

 private:
  CachedGlyph fDirect[128];
  std::vector<CachedGlyph> fSorted;
};

// Rendered glyphs for every (FreeType face, width, size) drawn, kept for the
// life of the font manager. Images are packed into 32 KB blocks; an image
// larger than a block gets a block of its own.
//
// Guarded by the font manager's FreeType lock.
class GlyphCache {
 public:
  static constexpr int32_t kBlockSize = 32768;
  static constexpr int32_t kLinkBytes = 16;

  struct Entry {
    FT_Face face = nullptr;
    float width = 0;
    float size = 0;
    GlyphTable table;
  };

  // The entry for an exact (face, width, size), or null.
  Entry* FindEntry(FT_Face face, float width, float size);
  Entry* FindOrAddEntry(FT_Face face, float width, float size);

  // Copies the coverage (rows `pitch` bytes apart, top row first) and records
  // the glyph; returns the stored record, valid until the next Add.
  const CachedGlyph* Add(Entry* entry, CachedGlyph glyph, const uint8_t* source, int32_t pitch);

  // Bytes of glyph images stored, for tests.
  int64_t StoredBytes() const { return fStored; }

 private:
  uint8_t* Reserve(int32_t bytes);

  std::vector<std::unique_ptr<Entry>> fEntries;
  Entry* fLastEntry = nullptr;
  std::vector<std::unique_ptr<uint8_t[]>> fBlocks;
  int64_t fStored = 0;
  uint8_t* fWrite = nullptr;
  int32_t fLeft = 0;
};
