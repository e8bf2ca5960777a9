#pragma once

#include <cstdint>

// Plugs the view layer's text hooks (UITextHooks.h) into the font manager:
// interface sizes, widths, line heights and glyphs of the "system" face.
// Programs call it once at start-up and tests before they measure or draw;
// calling it again changes nothing.
void InstallFontTextHooks();

// The program's font start-up: the font manager, its built-in faces, the
// "system" alias and the text hooks. kError when no interface face could be
// loaded (text would draw as nothing); the caller reports and stops.
int32_t StartInterfaceFonts();
// Ends what StartInterfaceFonts started.
void StopInterfaceFonts();
