#pragma once

class PApplication;

// Runs the application until it quits; returns the process exit code.
int StartApplication(PApplication* app);
