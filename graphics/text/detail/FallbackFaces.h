#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

typedef struct FT_LibraryRec_* FT_Library;
typedef struct FT_FaceRec_* FT_Face;

// Faces for the characters the built-in faces lack (most of the world's
// scripts), found through fontconfig. A face is loaded once and kept; every
// code point's answer, found or not, is remembered, and faces already
// loaded are asked before fontconfig is. Colour and bitmap-only faces are
// passed over: glyphs are drawn as coverage masks.
//
// Owned by the font manager and used under its FreeType lock.
class FallbackFaces {
 public:
  explicit FallbackFaces(FT_Library library);
  ~FallbackFaces();
  FallbackFaces(const FallbackFaces&) = delete;
  FallbackFaces& operator=(const FallbackFaces&) = delete;

  // A face with a glyph for the code, else null.
  FT_Face FaceFor(int32_t code);
  int32_t LoadedCount() const { return int32_t(fLoaded.size()); }

 private:
  FT_Face Search(int32_t code);
  FT_Face Load(const std::string& path, int32_t index);

  // Answers kept per code point; past this many the memory is cleared (a
  // text of every code point must not grow it without end).
  static constexpr size_t kMaxRemembered = 65536;

  struct Loaded {
    std::string path;
    int32_t index;
    FT_Face face;
  };
  FT_Library fLibrary;
  std::vector<Loaded> fLoaded;
  std::unordered_map<int32_t, FT_Face> fByCode;
};
