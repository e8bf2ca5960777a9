#pragma once

#include <stb_image_write.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "graphics/raster/PBitmap.h"
#include "graphics/text/PFontManager.h"

// The font manager as the application starts it, once per test process.
inline void StartFonts() {
  static const bool started = [] {
    PFontManager::Init();
    PFontManager::LoadBuiltinFaces();
    PFontManager::AddFontFile("system", "Roboto");
    return true;
  }();
  (void)started;
}

// Writes a 32-bit bitmap as build/artifacts/<name>.png; true on success.
inline bool WriteArtifactPng(const PBitmap& bitmap, const std::string& name) {
  const std::filesystem::path dir(QUORL_ARTIFACTS_DIR);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  std::vector<uint8_t> rgba(size_t(bitmap.width) * size_t(bitmap.height) * 4);
  for (int32_t y = 0; y < bitmap.height; ++y)
    for (int32_t x = 0; x < bitmap.width; ++x) {
      const uint32_t p = bitmap.PixelAt(x, y);
      uint8_t* o = &rgba[(size_t(y) * size_t(bitmap.width) + size_t(x)) * 4];
      o[0] = uint8_t(p >> 16), o[1] = uint8_t(p >> 8), o[2] = uint8_t(p), o[3] = uint8_t(p >> 24);
    }
  const std::string path = (dir / (name + ".png")).string();
  return stbi_write_png(path.c_str(), bitmap.width, bitmap.height, 4, rgba.data(),
                        bitmap.width * 4) != 0;
}

// A new opaque bitmap of one colour.
inline PBitmap MakeCanvas(int32_t width, int32_t height, uint32_t color) {
  PBitmap b;
  b.Create(PRect(0, 0, float(width), float(height)), 4);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) b.SetPixel(x, y, color);
  return b;
}

// Pixels of a rectangle whose colour differs from `background`.
inline int32_t CountInked(const PBitmap& b, int32_t left, int32_t top, int32_t right,
                          int32_t bottom, uint32_t background) {
  int32_t n = 0;
  for (int32_t y = top; y < bottom; ++y)
    for (int32_t x = left; x < right; ++x) n += b.PixelAt(x, y) != background;
  return n;
}
