#pragma once

// Starting and stopping the display connection. Main thread only.

#include <string>

#include "platform/MessageBox.h"

namespace platform {

// Starts the video subsystem; on failure false with the reason in `error`.
// Message boxes show on the display from then on, even when it failed to
// start (a box may still appear where the video subsystem cannot).
bool StartVideo(std::string* error);
void StopVideo();

// A message box on the display, and its text on standard error as well.
void ShowDisplayMessageBox(const char* caption, const char* text, MessageBoxIcon icon);

}  // namespace platform
