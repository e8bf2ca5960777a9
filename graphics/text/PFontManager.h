#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "framework/app/PLock.h"
#include "framework/support/PString.h"
#include "graphics/text/GlyphCache.h"
#include "graphics/text/PFont.h"

class FallbackFaces;
class TextShaper;
class PBitmap;
class PStyledText;
typedef struct FT_LibraryRec_* FT_Library;

// One face. Built-in faces have an empty path; all but the regular one are
// opened when first looked up (`face` null and `builtin` set until then),
// so the styles a session never shows cost neither time nor memory.
struct FontFace {
  PString family;
  PString style_name;
  uint32_t style_flags = 0;
  FT_Face face = nullptr;
  PString path;
  int32_t builtin = -1;  // an EmbeddedFontId still to open, or -1
};

// A registered name: stands for a family, or for the faces of a font file.
struct FontAlias {
  PString name;
  PString family;
  PString path;
};

// Text sizes a screen can show, in points or pixels. Sizes asked for by
// outside text (rich-text size tags) are clamped to these; FreeType never
// renders above the largest.
constexpr float kMinTextSize = 4;
constexpr float kMaxTextSize = 512;
// A size with its magnitude clamped to the range (a negative size is minus a
// pixel height and keeps its sign).
float ClampTextSize(float size);

// The process-wide font manager: FreeType, the loaded faces, the registry of
// live fonts and the glyph cache. The interface is static and works on the one
// manager (Instance); sizes are points at 72 dpi, so a point is a pixel.
//
// Start-up order (once, on the main thread): Init, LoadBuiltinFaces,
// AddFontFile("system", "Roboto"), then SetSizeOffset(user offset, 1) when the
// user's offset is not 0.
//
// Threads: the FreeType lock (recursive) serialises FreeType, the faces, the
// glyph cache and the alias and face lists; every call here takes it as
// needed, and drawing callers may hold it around a whole text. The live-font
// lock guards the live-font list and is taken after the FreeType lock, never
// before it.
class PFontManager {
 public:
  // Lifetime and scale.
  static PFontManager* Instance();
  static void Init();
  static void Shutdown();
  static void SetSizeOffset(int32_t offset, int32_t multiplier);
  static int32_t BaseSize();
  static int32_t ScaledFontSize(float factor);
  static float UIScale();
  static float PixelsToPoints(float pixels);

  // Faces and names.
  static void LoadBuiltinFaces();
  static void AddFontFile(const char* name, const char* target);
  static FontFace* OpenFontFile(const char* path);
  static FontFace* OpenFontFiles(const char* folder, const char* pattern);
  static FT_Face FindFace(const char* name, uint32_t flags);
  static FontFace* FindFaceEntry(FT_Face face);
  // The family text of the alias "chord", else of "system", else null.
  static const char* ChordFontFamily();

  // Fonts: each answer is retained for the caller, who releases it.
  static PFont* FontByName(const char* name, uint32_t flags, float size, int32_t rotation);
  static PFont* DefaultFont();
  static PFont* BoldFont();
  static PFont* MediumFont();
  static PFont* CompactFont();
  static PFont* CompactMediumFont();
  static PFont* FontForPixelHeight(int32_t pixels, const char* name, uint32_t flags);
  static PFont* FitStringFont(const char* text, int32_t maxWidth, int32_t maxHeight,
                              const char* name, uint32_t flags);
  // Changes a styled text's font step by step until the text fills the box;
  // answers the resulting font, retained for the caller.
  static PFont* GrowTextToFit(PStyledText* text, int32_t maxWidth, int32_t maxHeight);
  static void SetSizeOffsetAndRescale(int32_t multiplier, int32_t offset);
  static void UnregisterFont(PFont* font);

  // Measuring and drawing UTF-8 text of a byte length (invalid sequences show
  // as U+FFFD; a NUL ends the text). Tabs count as spaces.
  static void GetMetrics(PFont* font, int32_t* ascent, int32_t* descent, int32_t* gap);
  static void MeasureString(const char* text, int32_t length, PFont* font, int32_t* width,
                            int32_t* height);
  // Width of a NUL-terminated text in the font (the default font when null).
  static int32_t StringWidth(const char* text, int32_t* width = nullptr, int32_t* height = nullptr,
                             PFont* font = nullptr);
  // The line height of the font (the default font when null); the baseline
  // output gets the offset from the top of the line to the top of the text.
  static float LineHeight(float* baseline = nullptr, PFont* font = nullptr);
  // The same from explicit metrics.
  static float LineHeightFor(int32_t ascent, int32_t descent, int32_t gap, float* baseline);
  static float TextHeight(PFont* font = nullptr);
  static float TextHeightWithGap(PFont* font = nullptr);
  // Draws the text with its box's top-left corner at (x, y); nothing when the
  // box misses the bitmap's bounds. Glyphs are rendered once and kept.
  static void DrawString(const char* text, int32_t length, PFont* font, int32_t boxWidth,
                         int32_t boxHeight, uint32_t color, PBitmap& bitmap, float x, float y);

  // The FreeType lock: drawing callers hold it around a whole text, unless it
  // is bound to another thread (then they skip drawing).
  static PLock& FreeTypeLock();

  // Effective size offset (the user offset scaled by the multiplier).
  static int32_t EffectiveOffset();
  // Rendered glyph storage, for tests and benchmarks.
  static int64_t GlyphCacheBytes();
  // The most bytes of glyph images kept; when a text starts with the cache
  // over it, the cache is emptied and refills. 0 restores the default.
  static void SetGlyphCacheLimit(int64_t bytes);
  static int32_t LiveFontCount();
  // Faces loaded for characters the built-in faces lack, for tests.
  static int32_t FallbackFaceCount();

  PFontManager(const PFontManager&) = delete;
  PFontManager& operator=(const PFontManager&) = delete;

 private:
  PFontManager();
  ~PFontManager();

  struct FaceSize {
    FT_Face face;
    float size;
    float width;
  };

  PFont* FontByNameLocked(const char* name, uint32_t flags, float size, int32_t rotation);
  PFont* StandardFont(int32_t which);
  FT_Face FindFaceLocked(const char* name, uint32_t flags);
  FT_Face SearchFamily(const PString& family, uint32_t flags);
  // The entry's face, opened now when it is a built-in one not yet opened;
  // null when it cannot be. Under the FreeType lock.
  FT_Face OpenedFace(FontFace* entry);
  const FontAlias* FindAlias(const char* name) const;
  FontFace* OpenFontFileLocked(const char* path);
  // Sets a face's size unless it already has it.
  void ApplySize(FT_Face face, float size, float width);
  FT_Face SymbolFace();
  // The face that draws a code in the font: the font's own, the symbol face,
  // a fallback face found for it, else the font's own (its missing glyph).
  FT_Face FaceFor(PFont* font, int32_t code);
  // The cached glyph of a code in the font, rendered and stored when missing;
  // null when no face could load it.
  const CachedGlyph* GlyphFor(GlyphCache::Entry* entry, PFont* font, int32_t code);
  // Renders a glyph of the face (sized already) and stores it under the key;
  // its top_offset is `ascender` minus the image's top.
  const CachedGlyph* RenderGlyph(GlyphCache::Entry* entry, FT_Face face, uint32_t index,
                                 int32_t key, int32_t ascender);
  // A glyph by index in a face at the font's size, as the shaper places
  // them; its top_offset is from the baseline (up is negative).
  const CachedGlyph* ShapedGlyphFor(PFont* font, FT_Face face, uint32_t index);
  void MeasureLocked(const char* text, int32_t length, PFont* font, int32_t* width,
                     int32_t* height);
  // Measures or draws a line that needs shaping (see TextShaping.h); the
  // width in pixels. Draws when `bitmap` is given, the top-left at (left, top).
  int32_t ShapedLine(const char* text, int32_t length, PFont* font, GlyphCache::Entry* entry,
                     PBitmap* bitmap, float left, float top, uint32_t color);

  FT_Library fLibrary = nullptr;
  bool fBuiltinLoaded = false;
  int32_t fUserOffset = 0;
  int32_t fMultiplier = 1;
  std::atomic<int32_t> fEffectiveOffset{0};

  static constexpr int32_t kStandardFonts = 5;
  PFont* fStandard[kStandardFonts] = {};
  int32_t fStandardStamp[kStandardFonts] = {};

  float fDefaultTextHeight = 0;
  float fDefaultLineHeight = 0;
  float fDefaultBaseline = 0;

  PLock fFreeTypeLock{"FreeType"};
  PLock fLiveLock{"LiveFonts"};
  std::vector<PFont*> fLive;

  GlyphCache fGlyphs;
  FT_Face fSymbolFace = nullptr;
  bool fSymbolTried = false;
  FT_Face fRegularFace = nullptr;
  std::unique_ptr<FallbackFaces> fFallback;
  std::unique_ptr<TextShaper> fShaper;
  std::vector<FontFace*> fFaces;
  std::vector<FontAlias> fAliases;
  std::vector<FaceSize> fFaceSizes;
};

// Rescales a live font for a new multiplier or offset (see
// PFontManager::SetSizeOffsetAndRescale).
void RescaleFont(PFont* font, int32_t oldMultiplier, int32_t newMultiplier, int32_t offset);

// The rich-text tags of a font's style flags, opening and closing, in the
// order bold, italic, medium, black, light, condensed, underline, thin.
void StyleTags(uint32_t flags, PString* opening, PString* closing);
