#pragma once

#include <cstdint>

class UIWindowBase;

// A window's timed tasks and its animation thread.
class UIWindowTasks {
 public:
  explicit UIWindowTasks(UIWindowBase* window) : fWindow(window) {}
  void Stop() {}
  int32_t Count() { return 0; }

 private:
  UIWindowBase* fWindow;
};
