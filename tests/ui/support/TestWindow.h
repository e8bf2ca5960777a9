#pragma once

// The shared headless window of the interface tests.
//
// A TestWindow is a complete UIWindowBase whose platform slots work on an
// in-memory PBitmap canvas instead of a native window:
// - Canvas(), Bounds() and SetCanvasSize() use the canvas (ARGB, owned);
// - every accepted invalidation is logged (`invalidations`, with the extra
//   pointer), and so is every layout request (`layout_requests`);
// - the pointer is scripted: SetPointer() sets it, ScriptPointer() queues
//   states that GetMouse() hands out one per call (the last one stays);
// - the framework clock is a PVirtualClock installed for the window's life
//   (`clock`), so delays, repeat rates and animations run without sleeping;
// - messages the views send to their owner are captured in `posted` (the
//   window's owner is a recording context).
// Render() does what the main loop does for one window: the pending layout,
// then the drawing pass over the dirty rectangle. SavePng() writes the canvas
// under the build folder's artifacts/.
//
// The window's looper thread is not started unless a test calls Run(); the
// window is deleted by the test (or by Quit when it runs).

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "framework/app/PClock.h"
#include "framework/app/PContext.h"
#include "framework/app/PMessage.h"
#include "graphics/raster/PBitmap.h"
#include "ui/window/UIWindowBase.h"

class TestOwner : public PContext {
 public:
  TestOwner();
  bool MessageReceived(PMessage* message) override;
  std::vector<PMessage> Messages();
  void Clear();

 private:
  std::mutex fMutex;
  std::vector<PMessage> fMessages;
};

class TestWindow : public UIWindowBase {
 public:
  struct Invalidation {
    PRect rect;
    void* extra;
  };
  struct LayoutRequest {
    UIView* view;
    int32_t mode;
    PPoint size;
  };
  struct PointerState {
    PPoint point;
    uint32_t buttons;
  };

  explicit TestWindow(int32_t width = 400, int32_t height = 300, int32_t flags = 0,
                      bool install_clock = true);
  ~TestWindow() override;

  // Platform slots.
  PRect Bounds() override;
  void SetCanvasSize(float width, float height) override;
  PBitmap* Canvas() override { return &canvas; }
  void ResizeTo(float width, float height, bool flag) override;
  void GetMouse(PPoint* point, uint32_t* buttons) override;
  void Hide() override { hidden = true; }
  void Show() override { hidden = false; }
  bool IsHidden() override { return hidden; }
  void RectInvalidated(const PRect& dirty) override { rect_invalidated_calls++; }
  PRect DisplayBoundsForLayout() override { return display; }
  // As on the real window, invalidations only collect: Render draws.
  bool CanDrawNow(const PRect& rect, int32_t flag) override { return false; }

  void SetPointer(PPoint point, uint32_t buttons = 0);
  void ScriptPointer(const std::vector<PointerState>& states);

  // Layout and drawing as the main loop does them; returns the drawn rect.
  PRect Render();
  // Writes the canvas to artifacts/<name>.png; returns the path.
  std::string SavePng(const std::string& name);
  uint32_t Pixel(int32_t x, int32_t y) const { return canvas.PixelAt(x, y); }
  void ClearLogs();

  PBitmap canvas;
  std::vector<Invalidation> invalidations;
  std::vector<LayoutRequest> layout_requests;
  int32_t rect_invalidated_calls = 0;
  std::atomic<bool> hidden{false};
  PRect display;  // invalid: no display limit
  PVirtualClock clock;
  TestOwner owner;

 protected:
  void InvalidationRequested(const PRect& rect, void* extra) override;
  void LayoutRequested(UIView* view, int32_t mode, PPoint size) override;

 private:
  std::unique_ptr<PScopedClock> fScopedClock;
  std::mutex fPointerMutex;
  std::vector<PointerState> fPointerScript;
  PointerState fPointer{PPoint(), 0};
};

// Writes a 32-bit ARGB bitmap as an RGBA PNG; false when it could not.
bool WritePng(const PBitmap& bitmap, const std::string& path);
// Reads an RGBA PNG into an owned ARGB bitmap; false when it could not.
bool ReadPng(const std::string& path, PBitmap& bitmap);
// The build folder's artifacts/ path for a file name (the folder is made).
std::string ArtifactPath(const std::string& name);

// The pixels of `canvas` whose alpha is not 255 (a window's canvas shows
// none: the screen has no alpha).
int32_t CountNotOpaque(const PBitmap& canvas);

// A HiDPI screen for the drawing tests. A picture test written at scale 1
// runs at `scale` as a program on such a screen draws: the window has that
// pixel scale, the fonts are `scale` times their size (back to 1 when this
// ends), and every length the test gives in pixels (frames, edge widths,
// radii, offsets from a control's corner) goes through Px. A scale-1 pixel
// becomes a block of scale x scale canvas pixels; Px of its coordinate is
// the block's first pixel, so the same sample checks hold at both scales.
// One at a time (the font sizes are process-wide).
class ScreenScale {
 public:
  explicit ScreenScale(int32_t scale = 1);
  ~ScreenScale();
  ScreenScale(const ScreenScale&) = delete;
  ScreenScale& operator=(const ScreenScale&) = delete;

  int32_t Scale() const { return fScale; }
  float Px(float length) const { return length * float(fScale); }
  int32_t Px(int32_t length) const { return length * fScale; }
  PRect Px(const PRect& r) const { return PRect(Px(r.left), Px(r.top), Px(r.right), Px(r.bottom)); }
  // The window draws at this scale.
  void Apply(UIWindowBase& window) const { window.SetPixelScale(float(fScale)); }
  // A picture's name: "<name>" at scale 1, "<name>@2x" at scale 2.
  std::string PngName(const std::string& name) const;

 private:
  int32_t fScale;
};

// The font manager as the application starts it (the built-in faces,
// "system" mapped to Roboto), once per test process.
void StartTestFonts();
