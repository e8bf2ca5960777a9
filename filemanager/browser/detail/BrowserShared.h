#pragma once

#include <cstdint>

#include "framework/support/PString.h"

class UIButton;

// What the browser window and its parts share; no code outside the browser
// includes this.
namespace browser_window {

// The largest length a view of the window may take.
constexpr float kMaxLength = 6000;

// Two separators in front: a network place.
bool IsNetworkPath(const PString& path);
// A path with no parent to go to.
bool IsRoot(const PString& path);
// The default font's line height, whole pixels.
float LineHeight();
// A push or toggle button showing an icon of side LineHeight(), with its
// help and, where coloured icons are on, its colour role.
UIButton* IconButton(const char* label, uint32_t icon, const char* help, float scale, uint32_t role,
                     bool color_icons, bool push);

}  // namespace browser_window
