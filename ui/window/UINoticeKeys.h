#pragma once

class UIWindowBase;

// Return on a window whose top layer is a notice that asks (one with OK and
// Cancel buttons, UIWindowBase::ShowNotice): presses its OK button, as a
// click would. Answers whether there was one, so that the key is used up.
// The window's looper thread. (Escape already removes the top layer, which
// is what Cancel does.)
bool PressNoticeDefault(UIWindowBase* window);
