#pragma once

#include <cstdint>
#include <functional>
#include <vector>

typedef struct FT_FaceRec_* FT_Face;
struct hb_font_t;
struct hb_buffer_t;

// The layout of one line whose characters are not simply one glyph each,
// left to right: right-to-left runs are put in visual order (FriBidi), and
// runs of scripts whose glyphs depend on their neighbours (Arabic, Hebrew
// marks, the Indic scripts, Thai and the like) are shaped (HarfBuzz). Other
// characters stay code points, drawn as every other text draws them, so
// that Latin within such a line measures as it does alone.

// Whether the text holds a character of a shaped or right-to-left script.
// Texts without one (the usual case) never reach the shaper.
bool NeedsShaping(const char* text, int32_t length);

struct ShapedItem {
  // kCode: a code point (mirrored when it stands in a right-to-left run),
  // advanced by its glyph's own advance. kGlyph: a glyph of `face` by index,
  // placed by the shaper.
  enum Kind : uint8_t { kCode, kGlyph };
  Kind kind = kCode;
  int32_t code = 0;
  FT_Face face = nullptr;
  uint32_t index = 0;
  int32_t advance = 0;                 // 26.6 pixels (kGlyph)
  int32_t x_offset = 0, y_offset = 0;  // 26.6 pixels, y up (kGlyph)
};

// How the shaper reaches the font manager: the face that draws a code
// point, and sizing a face to the text's font before it is shaped with.
struct ShapingFaces {
  std::function<FT_Face(int32_t code)> face_for;
  std::function<void(FT_Face face)> apply_size;
};

// The libraries the shaper opens when a line first needs them; null names
// the usual one. Tests name a missing one.
struct ShapingLibraries {
  const char* bidi = nullptr;
  const char* shaper = nullptr;
};

// Whether this process has opened either of the shaper's libraries.
bool ShapingLibrariesOpen();

// Keeps the shaper's view of each face (its tables read once) and one
// buffer. Owned by the font manager, used under its FreeType lock, and
// destroyed before the faces are.
class TextShaper {
 public:
  TextShaper() = default;
  explicit TextShaper(const ShapingLibraries& libraries);
  ~TextShaper();
  TextShaper(const TextShaper&) = delete;
  TextShaper& operator=(const TextShaper&) = delete;

  // Lays out UTF-8 text (invalid sequences as U+FFFD; a NUL ends it) in
  // visual order, left to right. Opens the libraries on the first call;
  // without the ordering one the line keeps its stored order, without the
  // shaping one its characters are left unshaped.
  void ShapeLine(const char* text, int32_t length, const ShapingFaces& faces,
                 std::vector<ShapedItem>* out);

 private:
  hb_font_t* FontFor(FT_Face face);
  void OpenLibraries();

  ShapingLibraries fLibraries;
  bool fOpened = false;
  bool fHasBidi = false;
  bool fHasShaper = false;

  std::vector<std::pair<FT_Face, hb_font_t*>> fFonts;
  hb_buffer_t* fBuffer = nullptr;
};
