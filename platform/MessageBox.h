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
// For a process about to end at once: when a box is being shown, every
// thread showing one (or starting one from now on) never returns from it,
// and the answer is true; with no box open nothing changes (false). Taken
// together with the count, so a box cannot close between the two.
bool HoldBoxCallersForTheEnd();
// Ends (SIGKILL) the child processes of the threads showing a box now: a
// box may be shown by a helper program, and an abrupt end of this process
// leaves none behind. A thread showing a box starts nothing else meanwhile.
// A thread between BeginBoxHelper and EndBoxHelper whose helper has not
// started yet is waited for (briefly) and its helper ended too.
void EndMessageBoxHelpers();
// True while `thread` (a kernel thread id) is inside ShowMessageBox: showing
// a box, or held there for the end. Such a thread changes nothing meanwhile.
bool ShowsMessageBox(int32_t thread);
// Around the part of a box function that may start a helper program, on
// the thread showing the box: once the end has begun (HoldBoxCallersForTheEnd)
// BeginBoxHelper never returns, so no helper starts after the last look.
void BeginBoxHelper();
void EndBoxHelper();

// Writes the box's caption and text to standard error.
void PrintMessageBox(const char* caption, const char* text, MessageBoxIcon icon);

}  // namespace platform
