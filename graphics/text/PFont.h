#pragma once

#include <atomic>
#include <cstdint>

#include "framework/support/PString.h"

typedef struct FT_FaceRec_* FT_Face;

// Style flags of a font. Rendering flags (0x4 to 0x40) are kept on the font
// but do not choose the face; the weight flags are 0x1, 0x80, 0x100, 0x200
// and 0x400.
enum PFontFlags : uint32_t {
  kFontBold = 0x1,
  kFontItalic = 0x2,
  kFontUnderline = 0x4,
  kFontNoAntialias = 0x10,
  kFontCondensed = 0x20,
  kFontHalfWidth = 0x40,
  kFontBlack = 0x80,
  kFontMedium = 0x100,
  kFontLight = 0x200,
  kFontThin = 0x400,
  kFontRenderingFlags = 0x7c,
  kFontWeightFlags = 0x781,
};

// A face at a size with style flags. Made only by PFontManager::FontByName
// (and its shorthands), which hands out a reference the caller releases.
// Identical requests share one object.
//
// The count is atomic: fonts are retained and released by views on their
// window threads and by drawing on the main thread. A font whose count has
// reached 0 is never handed out again (the lookup only retains live counts),
// so the last Release may delete it safely.
class PFont {
 public:
  void Retain() { fCount.fetch_add(1, std::memory_order_relaxed); }
  void Release();
  int32_t ReferenceCount() const { return fCount.load(std::memory_order_relaxed); }

  uint32_t Flags() const { return fFlags; }
  int32_t Rotation() const { return fRotation; }
  const PString& Name() const { return fName; }
  // Points at 72 dpi, or minus a pixel height when negative.
  float Size() const { return fSize; }
  // The character width handed to FreeType; 0 = the size.
  float Width() const { return fWidth; }
  int32_t SizeOffsetStamp() const { return fSizeOffsetStamp; }
  FT_Face Face() const { return fFace; }

  int32_t Ascent();
  int32_t Descent();
  // Writes the ascent, the descender (negative) and the gap into the outputs
  // that are given; returns ascent + descent + gap.
  int32_t GetHeight(int32_t* ascent, int32_t* descender, int32_t* gap);

  // Changes the size and width (the rescaling of the font manager); the
  // metrics are measured again on next use.
  void SetSize(float size, float width);

 private:
  friend class PFontManager;
  PFont() = default;
  ~PFont() = default;
  void Measure();

  FT_Face fFace = nullptr;
  std::atomic<int32_t> fCount{1};
  PString fName;
  uint32_t fFlags = 0;
  int32_t fRotation = 0;
  int32_t fSizeOffsetStamp = 0;
  float fWidth = 0;
  float fSize = 0;
  // -1 until measured. Written under the FreeType lock; a reader that sees
  // ascent set sees the others (release/acquire on fAscent).
  std::atomic<int32_t> fAscent{-1};
  int32_t fDescent = -1;
  int32_t fGap = -1;
};

// A font reference released at the end of a scope.
class PFontRef {
 public:
  PFontRef() = default;
  explicit PFontRef(PFont* font) : fFont(font) {}
  ~PFontRef() {
    if (fFont != nullptr) fFont->Release();
  }
  PFontRef(const PFontRef&) = delete;
  PFontRef& operator=(const PFontRef&) = delete;
  PFont* operator->() const { return fFont; }
  PFont* Get() const { return fFont; }
  explicit operator bool() const { return fFont != nullptr; }

 private:
  PFont* fFont = nullptr;
};
