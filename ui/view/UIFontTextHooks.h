#pragma once

// Plugs the view layer's text hooks (UITextHooks.h) into the font manager:
// interface sizes, widths, line heights and glyphs of the "system" face.
// Programs call it once at start-up and tests before they measure or draw;
// calling it again changes nothing.
void InstallFontTextHooks();
