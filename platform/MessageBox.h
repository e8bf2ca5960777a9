#pragma once

// Modal message boxes with no owner window. Without a display (tests, tools,
// before the display starts) the text goes to standard error; the display
// library installs the real box when it starts.

#include <cstdint>

namespace platform {

enum class MessageBoxIcon { kError, kWarning, kInformation };

using MessageBoxFunction = void (*)(const char* caption, const char* text, MessageBoxIcon icon);

// Installs how boxes are shown (null: standard error again); returns the one
// it replaces. Set at start-up before other threads show boxes.
MessageBoxFunction SetMessageBoxFunction(MessageBoxFunction function);

void ShowMessageBox(const char* caption, const char* text, MessageBoxIcon icon);
// How many boxes are being shown now (any thread).
int32_t OpenMessageBoxes();

// Writes the box's caption and text to standard error.
void PrintMessageBox(const char* caption, const char* text, MessageBoxIcon icon);

}  // namespace platform
