#include "platform/MessageBox.h"

#include <atomic>
#include <cstdio>

namespace platform {

namespace {
std::atomic<MessageBoxFunction> gMessageBoxFunction{nullptr};
}

MessageBoxFunction SetMessageBoxFunction(MessageBoxFunction function) {
  return gMessageBoxFunction.exchange(function);
}

void ShowMessageBox(const char* caption, const char* text, MessageBoxIcon icon) {
  MessageBoxFunction function = gMessageBoxFunction.load();
  (function ? function : PrintMessageBox)(caption, text, icon);
}

void PrintMessageBox(const char* caption, const char* text, MessageBoxIcon icon) {
  fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
}

}  // namespace platform
