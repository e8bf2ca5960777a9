#pragma once

#include <cstdint>

// Four-character codes come in two byte orders, and every format uses one of them.
//
// FrameworkTag("PMSG") is the 32-bit multi-character constant 'PMSG'. Written
// little-endian through PBuffer its bytes read backwards in a file ("GSMP").
// The framework's own tags ('PMSG', 'PBuf', 'Data', 'enc0') and message what
// codes ('_ARG', 'QWIT') are of this kind.
//
// ChunkTag("FOLD") is the value whose little-endian bytes read forwards in a
// file ("FOLD"). The file model's chunk tags ('FOLD', 'Fset', 'Fhea', 'Head',
// 'TAGS', 'INDX', 'Acti', 'FAcI', 'Icon', 'Actn', 'ExSe') are of this kind.
constexpr uint32_t FrameworkTag(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
         (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}

constexpr uint32_t ChunkTag(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | (uint32_t(uint8_t(s[1])) << 8) |
         (uint32_t(uint8_t(s[2])) << 16) | (uint32_t(uint8_t(s[3])) << 24);
}

static_assert(FrameworkTag("PMSG") == 0x504D5347u);
static_assert(ChunkTag("FOLD") == 0x444C4F46u);
