#pragma once

#include <functional>

class UIWindowBase;

// Posts `function` to the window's looper once the frame being drawn now has
// been shown on screen. Work posted from a drawing would otherwise take the
// window lock between the drawing and its showing, and hold the frame back
// for as long as it runs. A window that shows nothing itself (headless, or
// without its native side) has the function posted at once; one whose
// native side goes drops what waits. Any thread.
void RunAfterShown(UIWindowBase* window, std::function<void()> function);
