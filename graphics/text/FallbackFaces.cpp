/*
 * Finds an installed font that can draw a code and opens it with FreeType. FaceFor first asks its
 * memory of codes, then the faces already opened, and only then Search, which ranks the installed
 * fonts through fontconfig and opens candidates with Load. Answers are remembered per code, null
 * ones included, so a code without a font costs one search until the memory is cleared. The faces
 * belong to this object and use the FreeType library it was given, which must outlive it.
 */
#include "graphics/text/detail/FallbackFaces.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

namespace {

// One fontconfig configuration for the process, of our own (the default one
// belongs to whoever else in the process uses fontconfig), with every
// installed font's characters at once so that a code no font has is refused
// without a search. Loaded on first need; released at exit, so that leak
// checkers see no memory held through fontconfig's mapped caches.
struct SharedConfig {
  FcConfig* config = nullptr;
  FcCharSet* coverage = nullptr;
  SharedConfig() {
    config = FcInitLoadConfigAndFonts();
    if (config == nullptr) return;
    coverage = FcCharSetCreate();
    FcFontSet* fonts = FcConfigGetFonts(config, FcSetSystem);
    for (int i = 0; fonts != nullptr && i < fonts->nfont; ++i) {
      FcCharSet* chars = nullptr;
      // The set returned belongs to the font's pattern, so it is merged and not destroyed here.
      if (FcPatternGetCharSet(fonts->fonts[i], FC_CHARSET, 0, &chars) == FcResultMatch)
        FcCharSetMerge(coverage, chars, nullptr);
    }
  }
  ~SharedConfig() {
    if (coverage != nullptr) FcCharSetDestroy(coverage);
    if (config != nullptr) FcConfigDestroy(config);
  }
};

// A function static is built once, on the first search, even when several threads ask together.
const SharedConfig& Shared() {
  static const SharedConfig shared;
  return shared;
}

}  // namespace

FallbackFaces::FallbackFaces(FT_Library library) : fLibrary(library) {}

FallbackFaces::~FallbackFaces() {
  for (Loaded& l : fLoaded)
    if (l.face != nullptr) FT_Done_Face(l.face);
}

FT_Face FallbackFaces::FaceFor(int32_t code) {
  if (code <= 0 || fLibrary == nullptr) return nullptr;
  auto it = fByCode.find(code);
  if (it != fByCode.end()) return it->second;
  FT_Face face = nullptr;
  for (const Loaded& l : fLoaded)
    if (l.face != nullptr && FT_Get_Char_Index(l.face, FT_ULong(code)) != 0) {
      face = l.face;
      break;
    }
  if (face == nullptr) face = Search(code);
  // Only the code map is emptied; the faces stay open, so pointers handed out before remain valid.
  if (fByCode.size() >= kMaxRemembered) fByCode.clear();
  fByCode.emplace(code, face);
  return face;
}

FT_Face FallbackFaces::Search(int32_t code) {
  const SharedConfig& shared = Shared();
  if (shared.config == nullptr || shared.coverage == nullptr ||
      !FcCharSetHasChar(shared.coverage, FcChar32(code)))
    return nullptr;
  FcConfig* config = shared.config;
  FcPattern* pattern = FcPatternCreate();
  if (pattern == nullptr) return nullptr;
  FcCharSet* wanted = FcCharSetCreate();
  FcCharSetAddChar(wanted, FcChar32(code));
  FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  // FcFalse asks for no trimming: a trimmed list leaves out fonts that add no new characters, and
  // one of those may be the first usable font after a colour font.
  FcFontSet* sorted = FcFontSort(config, pattern, FcFalse, nullptr, &result);
  FT_Face found = nullptr;
  for (int i = 0; sorted != nullptr && i < sorted->nfont && found == nullptr; ++i) {
    FcPattern* font = sorted->fonts[i];
    FcCharSet* chars = nullptr;
    if (FcPatternGetCharSet(font, FC_CHARSET, 0, &chars) != FcResultMatch ||
        !FcCharSetHasChar(chars, FcChar32(code)))
      continue;
    FcBool flag = FcFalse;
    // A colour font is passed over, since the glyph cache holds 8-bit coverage only.
    if (FcPatternGetBool(font, FC_COLOR, 0, &flag) == FcResultMatch && flag) continue;
    if (FcPatternGetBool(font, FC_SCALABLE, 0, &flag) == FcResultMatch && !flag) continue;
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || file == nullptr) continue;
    FcPatternGetInteger(font, FC_INDEX, 0, &index);
    FT_Face face = Load(reinterpret_cast<const char*>(file), index);
    // The opened face is asked again, so a file that fails or disagrees lets the loop go on to the
    // next font.
    if (face != nullptr && FT_Get_Char_Index(face, FT_ULong(code)) != 0) found = face;
  }
  if (sorted != nullptr) FcFontSetDestroy(sorted);
  FcCharSetDestroy(wanted);
  FcPatternDestroy(pattern);
  return found;
}

FT_Face FallbackFaces::Load(const std::string& path, int32_t index) {
  for (const Loaded& l : fLoaded)
    if (l.path == path && l.index == index) return l.face;
  FT_Face face = nullptr;
  if (FT_New_Face(fLibrary, path.c_str(), FT_Long(index), &face) != 0) face = nullptr;
  // A file that failed is remembered too, so that it is not opened again.
  fLoaded.push_back(Loaded{path, index, face});
  return face;
}
