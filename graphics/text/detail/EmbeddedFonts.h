#pragma once

#include <cstddef>
#include <cstdint>

// Font files built into the program (see graphics/library.cmake).
struct EmbeddedFont {
  const uint8_t* data;
  size_t size;
};

enum class EmbeddedFontId {
  kRobotoRegular,
  kRobotoItalic,
  kRobotoBold,
  kRobotoBoldItalic,
  kRobotoMedium,
  kRobotoMediumItalic,
  kRobotoLight,
  kRobotoLightItalic,
  kSymbol,
};

EmbeddedFont GetEmbeddedFont(EmbeddedFontId id);
