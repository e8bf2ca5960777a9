#pragma once

// Starting and stopping the display connection, and message boxes.
// Main thread only.

#include <string>

namespace platform {

// Starts the video subsystem; on failure false with the reason in `error`.
bool StartVideo(std::string* error);
void StopVideo();

enum class MessageBoxIcon { kError, kWarning, kInformation };

// Shows a modal message box with no owner window. Without a display the
// text goes to standard error instead.
void ShowMessageBox(const char* caption, const char* text, MessageBoxIcon icon);

}  // namespace platform
