#pragma once

class PApplication;

// Runs the application until it quits; returns the process exit code.
// `start_display`, when given, starts the display on this thread (0, or the
// exit code): it runs while the application's own start-up already runs on
// its thread. Without it the display has started before.
int StartApplication(PApplication* app, int (*start_display)());
