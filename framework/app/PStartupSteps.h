#pragma once

// Named steps of a program's start-up and end ("ready", "settings",
// "settings-told" (a box about the settings is about to show), "window",
// "started", "frame", "quitting"). A program marks each step as it passes
// it; a hook, when one is set, hears of every step on the thread that
// passed it. Tests use the hook to act at an exact step instead of
// after a guessed time.

#include <cstdint>

using StartupStepHook = void (*)(const char* step);

// Sets the hook (null: none); set before the program's threads start.
void SetStartupStepHook(StartupStepHook hook);
void MarkStartupStep(const char* step);

// Arms a hook from a text "step[:count[:signal]]": the process sends itself
// `signal` ("TERM", "INT" or "HUP"; TERM when left out) the `count`-th time
// (1 when left out) `step` is marked. Null or malformed text arms nothing;
// false then (true for null).
bool ArmStartupSignal(const char* spec);
