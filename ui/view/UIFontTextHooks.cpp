/*
 * Connects the view layer's text hooks to the font manager, looking up the "system" face at the
 * size each call asks for. StartInterfaceFonts prepares the manager and the face before it
 * installs the hooks. StopInterfaceFonts goes the other way, clearing the hooks before the manager
 * shuts down.
 */
#include "ui/view/UIFontTextHooks.h"

#include <cstring>

#include "framework/app/PLock.h"
#include "framework/support/Status.h"
#include "graphics/text/PFont.h"
#include "graphics/text/PFontManager.h"
#include "ui/view/UITextHooks.h"

namespace {

PFontRef SystemFont(float size) {
  return PFontRef(PFontManager::FontByName("system", 0, size, 0));
}

float ScaledSize(float factor) {
  return float(PFontManager::ScaledFontSize(factor));
}

float Width(const char* text, float size) {
  if (!text || !*text) return 0;
  PFontRef font = SystemFont(size);
  return float(PFontManager::StringWidth(text, nullptr, nullptr, font.Get()));
}

float Line(float size) {
  PFontRef font = SystemFont(size);
  return PFontManager::LineHeight(nullptr, font.Get());
}

// The hook's y is the baseline; the font manager draws from the text's top.
void Draw(PBitmap& canvas, const char* text, float x, float y, float size, uint32_t color) {
  if (!text || !*text) return;
  PFontRef font = SystemFont(size);
  if (!font) return;
  PLock& lock = PFontManager::FreeTypeLock();
  // When the lock reports itself bound elsewhere, the text is left undrawn instead of waiting in
  // Lock.
  if (lock.IsBoundElsewhere()) return;
  lock.Lock();
  const int32_t ascent = font->Ascent();
  // With the baseline at 20 and an ascent of 15, drawing starts at 5.
  PFontManager::DrawString(text, int32_t(std::strlen(text)), font.Get(), 100000, 100000, color,
                           canvas, x, y - float(ascent));
  lock.Unlock();
}

}  // namespace

int32_t StartInterfaceFonts() {
  PFontManager::Init();
  PFontManager::LoadBuiltinFaces();
  PFontManager::AddFontFile("system", "Roboto");
  // Returning here leaves the hooks as they were.
  if (!PFontManager::FindFace("system", 0)) return kError;
  InstallFontTextHooks();
  return kOk;
}

void StopInterfaceFonts() {
  SetUITextHooks(UITextHooks());
  PFontManager::Shutdown();
}

void InstallFontTextHooks() {
  UITextHooks hooks;
  hooks.scaled_font_size = &ScaledSize;
  hooks.string_width = &Width;
  hooks.line_height = &Line;
  hooks.draw_string = &Draw;
  SetUITextHooks(hooks);
}
