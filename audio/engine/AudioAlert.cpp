/*
 * Sends every warning through one atomically swapped handler pointer, which starts as a message
 * box and is never null, so ShowAudioWarning calls it unchecked.
 */
#include "audio/engine/AudioAlert.h"

#include <atomic>

#include "platform/MessageBox.h"

namespace {

void MessageBoxAlert(const char* caption, const char* text) {
  platform::ShowMessageBox(caption, text, platform::MessageBoxIcon::kWarning);
}

std::atomic<AudioAlertHandler> sHandler{&MessageBoxAlert};

}  // namespace

AudioAlertHandler SetAudioAlertHandler(AudioAlertHandler handler) {
  return sHandler.exchange(handler ? handler : &MessageBoxAlert);
}

void ShowAudioWarning(const char* caption, const char* text) {
  sHandler.load()(caption, text);
}
