#pragma once

#include <cstdint>

class PBitmap;

// The few text services the view layer needs from the font manager, which
// installs its functions at start-up (StartInterfaceFonts). Until then a
// stand-in answers (an interface size of 12 × factor, text widths of
// 0.6 × size per byte, no glyphs drawn) so headless layout tests can measure;
// a program that skipped its font start-up is told so loudly on standard
// error the first time text is measured or drawn. The installed functions
// are called from any thread.
struct UITextHooks {
  // The interface size unit: the scaled font size for a factor (12 at 1.0).
  float (*scaled_font_size)(float factor) = nullptr;
  // Width in pixels of `text` in the interface font of `size` points.
  float (*string_width)(const char* text, float size) = nullptr;
  // Line height in pixels of the interface font of `size` points.
  float (*line_height)(float size) = nullptr;
  // Draws `text` with its baseline-left at (x, y) in colour (ARGB).
  void (*draw_string)(PBitmap& canvas, const char* text, float x, float y, float size,
                      uint32_t color) = nullptr;
};

// Installs the hooks (a null member keeps its fallback).
void SetUITextHooks(const UITextHooks& hooks);

float UIScaledFontSize(float factor);
float UIStringWidth(const char* text, float size);
float UILineHeight(float size);
void UIDrawString(PBitmap& canvas, const char* text, float x, float y, float size, uint32_t color);
