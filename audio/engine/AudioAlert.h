#pragma once

// Warnings of the audio engine ("Audio Error", "ALSA Error"): a modal
// message box by default; tests and headless runs install their own handler.
using AudioAlertHandler = void (*)(const char* caption, const char* text);

// Installs `handler` (null: the message box again); returns the previous one.
AudioAlertHandler SetAudioAlertHandler(AudioAlertHandler handler);
void ShowAudioWarning(const char* caption, const char* text);
