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

// Rendered glyphs for every (FreeType face, width, size) drawn. Images are
// packed into 32 KB blocks; an image larger than a block gets a block of its
// own. The stored bytes are capped: past the cap a glyph is kept in one
// transient slot (valid until the next Add), and TrimIfFull, called between
// texts, empties the cache so that it refills with what is drawn now.
//
// Guarded by the font manager's FreeType lock.
class GlyphCache {
 public:
  static constexpr int32_t kBlockSize = 32768;
  static constexpr int32_t kLinkBytes = 16;
  static constexpr int64_t kDefaultLimit = int64_t(32) << 20;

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
  void SetLimit(int64_t bytes) { fLimit = bytes > 0 ? bytes : kDefaultLimit; }
  // Empties the cache once a glyph found it full. Entries and glyphs
  // found before are invalid afterwards: call it only between texts.
  void TrimIfFull();

 private:
  uint8_t* Reserve(int32_t bytes);

  std::vector<std::unique_ptr<Entry>> fEntries;
  Entry* fLastEntry = nullptr;
  std::vector<std::unique_ptr<uint8_t[]>> fBlocks;
  int64_t fStored = 0;
  int64_t fLimit = kDefaultLimit;
  uint8_t* fWrite = nullptr;
  int32_t fLeft = 0;
  bool fOverflowed = false;
  CachedGlyph fTransient;
  std::vector<uint8_t> fTransientPixels;
};
