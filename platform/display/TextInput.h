#pragma once

// The input method's switch and the area its candidate box keeps clear. Main
// thread only; nothing happens while the video subsystem is down.

namespace platform {

// An area in window points (not canvas pixels).
struct TextInputArea {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const TextInputArea&) const = default;
};

// Switches the input method on for an edit at `area`.
void StartTextInput(const TextInputArea& area);
// Switches it off altogether: no text events come until StartTextInput or
// EndTextEdit.
void StopTextInput();
// An edit closed: the candidate box no longer follows it, but typed text
// still arrives, since the windows take it everywhere (type-ahead).
void EndTextEdit();
bool IsTextInputOn();
// The area last given to StartTextInput.
TextInputArea LastTextInputArea();

}  // namespace platform
