#pragma once

// Helpers of the panel, scrolling and container tests.

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "graphics/raster/PBitmap.h"
#include "graphics/text/PFontManager.h"
#include "tests/ui/support/TestWindow.h"
#include "ui/color/ColorManager.h"

// A canvas of w × h pixels cleared to `background`.
inline PBitmap MakeCanvas(int32_t w, int32_t h, uint32_t background = 0xff000000) {
  PBitmap canvas;
  canvas.Create(PRect(0, 0, float(w), float(h)), 4);
  for (int32_t y = 0; y < h; y++)
    for (int32_t x = 0; x < w; x++) canvas.SetPixel(x, y, background);
  return canvas;
}

// Each channel within `tolerance` (blending rounds).
inline bool NearColor(uint32_t a, uint32_t b, int tolerance = 2) {
  for (int shift = 0; shift < 32; shift += 8) {
    int d = int((a >> shift) & 0xff) - int((b >> shift) & 0xff);
    if (d < -tolerance || d > tolerance) return false;
  }
  return true;
}

inline void SaveArtifact(const PBitmap& canvas, const std::string& name) {
  WritePng(canvas, ArtifactPath(name + ".png"));
}

// The process-wide colour manager for a test's duration ("Dark" theme).
class ColorScope {
 public:
  ColorScope() { ColorManager::Init(nullptr, "Dark"); }
  ~ColorScope() { ColorManager::Shutdown(nullptr); }
  ColorManager* operator->() { return ColorManager::Current(); }
};

// Drops the process-wide colour manager (windows make one on demand).
inline void DropColorManager() {
  ColorManager::Init(nullptr, nullptr);
  ColorManager::Shutdown(nullptr);
}

// Runs `body` (a modal loop that sleeps on the window's virtual clock) on a
// thread of its own and advances the clock by `step` whenever `sleepers`
// threads sleep on it, the body's among them, until the body returns.
// `on_sleep` runs before each advance, with the loop asleep.
inline void RunAdvancing(TestWindow& window, const std::function<void()>& body, int64_t step,
                         const std::function<void()>& on_sleep = nullptr, int sleepers = 1) {
  std::atomic<bool> done{false};
  std::thread thread([&] {
    body();
    done = true;
  });
  const std::thread::id body_thread = thread.get_id();
  while (!done.load()) {
    if (window.clock.WaitForSleepers(sleepers, body_thread, 20)) {
      if (done.load()) break;
      if (on_sleep) on_sleep();
      window.clock.Advance(step);
      // Every woken sleeper leaves its sleep before the next round counts
      // sleepers, however slowly a loaded machine schedules it.
      window.clock.WaitForDueSleepers();
    }
  }
  thread.join();
}
