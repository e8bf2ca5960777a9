/*
 * Stores rendered glyph images and finds them again by face, width, size and code. FindOrAddEntry
 * gives the table for one font setting; Add copies an image into block storage from Reserve and
 * files its record in that table. Once the limit would be passed, Add uses the single transient
 * slot and marks the cache as overflowed, and TrimIfFull later empties it. Trimming must come
 * before FindOrAddEntry in a drawing pass, because it destroys the entries.
 */
#include "graphics/text/GlyphCache.h"

#include <algorithm>
#include <cstring>

const CachedGlyph* GlyphTable::Find(int32_t code) const {
  if (code >= 0 && code < 128) return fDirect[code].code != 0 ? &fDirect[code] : nullptr;
  auto it = std::lower_bound(fSorted.begin(), fSorted.end(), code,
                             [](const CachedGlyph& g, int32_t c) { return g.code < c; });
  return it != fSorted.end() && it->code == code ? &*it : nullptr;
}

void GlyphTable::Insert(const CachedGlyph& glyph) {
  if (glyph.code >= 0 && glyph.code < 128) {
    fDirect[glyph.code] = glyph;
    return;
  }
  auto it = std::lower_bound(fSorted.begin(), fSorted.end(), glyph.code,
                             [](const CachedGlyph& g, int32_t c) { return g.code < c; });
  // Replacing keeps one record per code, and inserting at the lower bound keeps the order that the
  // search in Find needs.
  if (it != fSorted.end() && it->code == glyph.code)
    *it = glyph;
  else
    fSorted.insert(it, glyph);
}

GlyphCache::Entry* GlyphCache::FindEntry(FT_Face face, float width, float size) {
  // Strings are drawn in one font at a time: the last entry is the usual hit.
  if (fLastEntry != nullptr && fLastEntry->face == face && fLastEntry->width == width &&
      fLastEntry->size == size)
    return fLastEntry;
  for (auto& e : fEntries)
    if (e->face == face && e->width == width && e->size == size) return fLastEntry = e.get();
  return nullptr;
}

GlyphCache::Entry* GlyphCache::FindOrAddEntry(FT_Face face, float width, float size) {
  if (Entry* e = FindEntry(face, width, size)) return e;
  auto entry = std::make_unique<Entry>();
  entry->face = face;
  entry->width = width;
  entry->size = size;
  fEntries.push_back(std::move(entry));
  return fLastEntry = fEntries.back().get();
}

uint8_t* GlyphCache::Reserve(int32_t bytes) {
  if (bytes > kBlockSize - kLinkBytes) {
    // An image larger than a block lives alone and leaves the current block
    // open for the small ones.
    fBlocks.push_back(std::make_unique<uint8_t[]>(size_t(bytes)));
    fStored += bytes;
    return fBlocks.back().get();
  }
  // Each block keeps 16 bytes unused: a fresh one of 32768 takes an image of up to 32752 bytes.
  // What is left of the old block is abandoned.
  if (fWrite == nullptr || fLeft - kLinkBytes < bytes) {
    fBlocks.push_back(std::make_unique<uint8_t[]>(kBlockSize));
    fWrite = fBlocks.back().get();
    fLeft = kBlockSize;
  }
  fStored += bytes;
  uint8_t* at = fWrite;
  fWrite += bytes;
  fLeft -= bytes;
  return at;
}

void GlyphCache::TrimIfFull() {
  if (!fOverflowed) return;
  fOverflowed = false;
  fEntries.clear();
  fLastEntry = nullptr;
  fBlocks.clear();
  fStored = 0;
  fWrite = nullptr;
  fLeft = 0;
}

const CachedGlyph* GlyphCache::Add(Entry* entry, CachedGlyph glyph, const uint8_t* source,
                                   int32_t pitch) {
  const int64_t bytes = int64_t(std::max(glyph.width, 0)) * std::max(glyph.rows, 0);
  glyph.pixels = nullptr;
  // With a limit of 1000 and 990 stored, a 10-byte glyph still fits and an 11-byte one becomes
  // transient.
  const bool transient = fStored + bytes > fLimit;
  if (bytes > 0 && source != nullptr) {
    uint8_t* to = nullptr;
    if (transient) {
      fTransientPixels.resize(size_t(bytes));
      to = fTransientPixels.data();
    } else {
      to = Reserve(int32_t(bytes));
    }
    if (pitch == glyph.width) {
      std::memcpy(to, source, size_t(bytes));
    } else {
      for (int32_t r = 0; r < glyph.rows; ++r)
        std::memcpy(to + int64_t(r) * glyph.width, source + int64_t(r) * pitch,
                    size_t(glyph.width));
    }
    glyph.pixels = to;
  } else {
    // A blank glyph such as a space is recorded without pixels, so its advance is still cached.
    glyph.width = glyph.rows = 0;
  }
  if (transient) {
    fOverflowed = true;
    fTransient = glyph;
    return &fTransient;
  }
  entry->table.Insert(glyph);
  return entry->table.Find(glyph.code);
}
