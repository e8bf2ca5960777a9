/*
 * Sends four text services through atomic function pointers that start at built-in fallbacks.
 * SetUITextHooks replaces the pointers, and the UI functions load one and call it, so callers need
 * no lock.
 */
#include "ui/view/UITextHooks.h"

#include <atomic>
#include <cstring>

#include "platform/FileAccess.h"

namespace {

std::atomic<bool> g_missing_told{false};

void TellFontsMissing() {
  // The exchange lets one thread through, so the message appears once however many threads measure
  // or draw.
  if (g_missing_told.exchange(true)) return;
  platform::DebugOutput(
      "error: text is measured or drawn before the interface fonts were started "
      "(StartInterfaceFonts); it shows as nothing\n");
}

float FallbackScaledFontSize(float factor) {
  return 12.0f * factor;
}

float FallbackStringWidth(const char* text, float size) {
  TellFontsMissing();
  // Counts bytes, not characters: ten bytes at size 12 give 72. Null text has width 0.
  return text ? 0.6f * size * float(std::strlen(text)) : 0;
}

float FallbackLineHeight(float size) {
  return size * 1.25f;
}

void FallbackDrawString(PBitmap&, const char* text, float, float, float, uint32_t) {
  if (text && *text) TellFontsMissing();
}

std::atomic<float (*)(float)> g_scaled{&FallbackScaledFontSize};
std::atomic<float (*)(const char*, float)> g_width{&FallbackStringWidth};
std::atomic<float (*)(float)> g_line{&FallbackLineHeight};
std::atomic<void (*)(PBitmap&, const char*, float, float, float, uint32_t)> g_draw{
    &FallbackDrawString};

}  // namespace

void SetUITextHooks(const UITextHooks& hooks) {
  // A null member puts the fallback back even after an earlier installation, so the pointers are
  // never null and can be called without a test.
  g_scaled.store(hooks.scaled_font_size ? hooks.scaled_font_size : &FallbackScaledFontSize);
  g_width.store(hooks.string_width ? hooks.string_width : &FallbackStringWidth);
  g_line.store(hooks.line_height ? hooks.line_height : &FallbackLineHeight);
  g_draw.store(hooks.draw_string ? hooks.draw_string : &FallbackDrawString);
}

float UIScaledFontSize(float factor) {
  return g_scaled.load(std::memory_order_relaxed)(factor);
}

float UIStringWidth(const char* text, float size) {
  return g_width.load(std::memory_order_relaxed)(text, size);
}

float UILineHeight(float size) {
  return g_line.load(std::memory_order_relaxed)(size);
}

void UIDrawString(PBitmap& canvas, const char* text, float x, float y, float size, uint32_t color) {
  g_draw.load(std::memory_order_relaxed)(canvas, text, x, y, size, color);
}
