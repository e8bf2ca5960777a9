/*
 * Looks up a font image linked into the program and answers its start and byte size, without
 * copying anything. Two external symbols bound each image, and the size is the distance between
 * them, so both must belong to the same block of data.
 */
#include "graphics/text/detail/EmbeddedFonts.h"

#define QUORL_DECLARE_FONT(symbol)                \
  extern "C" const uint8_t quorl_font_##symbol[]; \
  extern "C" const uint8_t quorl_font_##symbol##_end[];

QUORL_DECLARE_FONT(roboto_regular)
QUORL_DECLARE_FONT(roboto_italic)
QUORL_DECLARE_FONT(roboto_bold)
QUORL_DECLARE_FONT(roboto_bold_italic)
QUORL_DECLARE_FONT(roboto_medium)
QUORL_DECLARE_FONT(roboto_medium_italic)
QUORL_DECLARE_FONT(roboto_light)
QUORL_DECLARE_FONT(roboto_light_italic)
QUORL_DECLARE_FONT(symbol)

#define QUORL_FONT(symbol)                                                       \
  EmbeddedFont {                                                                 \
    quorl_font_##symbol, size_t(quorl_font_##symbol##_end - quorl_font_##symbol) \
  }

EmbeddedFont GetEmbeddedFont(EmbeddedFontId id) {
  // There is no default label, so a compiler can warn when an id is added without a case.
  switch (id) {
    case EmbeddedFontId::kRobotoRegular:
      return QUORL_FONT(roboto_regular);
    case EmbeddedFontId::kRobotoItalic:
      return QUORL_FONT(roboto_italic);
    case EmbeddedFontId::kRobotoBold:
      return QUORL_FONT(roboto_bold);
    case EmbeddedFontId::kRobotoBoldItalic:
      return QUORL_FONT(roboto_bold_italic);
    case EmbeddedFontId::kRobotoMedium:
      return QUORL_FONT(roboto_medium);
    case EmbeddedFontId::kRobotoMediumItalic:
      return QUORL_FONT(roboto_medium_italic);
    case EmbeddedFontId::kRobotoLight:
      return QUORL_FONT(roboto_light);
    case EmbeddedFontId::kRobotoLightItalic:
      return QUORL_FONT(roboto_light_italic);
    case EmbeddedFontId::kSymbol:
      return QUORL_FONT(symbol);
  }
  // A value outside the cases ends here; the font manager tests for null data before handing it to
  // FreeType.
  return EmbeddedFont{nullptr, 0};
}
