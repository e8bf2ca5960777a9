#pragma once

// The desktop clipboard's text. Call on the main thread only (the thread that
// runs SDL); the video subsystem must have been started.

#include <string>

namespace platform {

// Places UTF-8 text on the clipboard; false when the clipboard refused it.
bool SetClipboardText(const char* text);
// The clipboard's text, empty when it holds none.
std::string GetClipboardText();

}  // namespace platform
