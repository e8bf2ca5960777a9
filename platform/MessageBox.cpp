#include "platform/MessageBox.h"

#include <atomic>
#include <cstdio>

namespace platform {

namespace {
std::atomic<MessageBoxFunction> gMessageBoxFunction{nullptr};
std::atomic<int32_t> gOpenBoxes{0};
}

MessageBoxFunction SetMessageBoxFunction(MessageBoxFunction function) {
  return gMessageBoxFunction.exchange(function);
}

void ShowMessageBox(const char* caption, const char* text, MessageBoxIcon icon) {
  MessageBoxFunction function = gMessageBoxFunction.load();
  gOpenBoxes.fetch_add(1);
  (function ? function : PrintMessageBox)(caption, text, icon);
  gOpenBoxes.fetch_sub(1);
}

int32_t OpenMessageBoxes() {
  return gOpenBoxes.load();
}

void PrintMessageBox(const char* caption, const char* text, MessageBoxIcon icon) {
  fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
}

}  // namespace platform
