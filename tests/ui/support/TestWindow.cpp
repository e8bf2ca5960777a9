/*
 * Stands in for a native window with a bitmap canvas, a scripted pointer and a virtual clock, and
 * adds helpers for fonts, screen scale and PNG files. Invalidations and layout requests are only
 * logged as they come in; Render later performs the pending layout and draws the dirty area. The
 * recorded messages and the pointer state each have their own mutex, since the looper or a helper
 * thread may use them while the test reads.
 */
#include "tests/ui/support/TestWindow.h"

#include "graphics/text/PFontManager.h"

// stb is compiled into the graphics library.
#include <stb_image.h>
#include <stb_image_write.h>

#include <filesystem>

TestOwner::TestOwner() : PContext(nullptr, "test owner") {}

// The message is stored by value, so the record doesn't depend on the caller's object.
bool TestOwner::MessageReceived(PMessage* message) {
  std::lock_guard<std::mutex> guard(fMutex);
  fMessages.push_back(*message);
  return true;
}

// Returns a copy made under the lock, so the caller can walk it while more messages arrive.
std::vector<PMessage> TestOwner::Messages() {
  std::lock_guard<std::mutex> guard(fMutex);
  return fMessages;
}

void TestOwner::Clear() {
  std::lock_guard<std::mutex> guard(fMutex);
  fMessages.clear();
}

// The base window is built before the clock is installed. With install_clock false, the
// framework's clock is left as it was.
TestWindow::TestWindow(int32_t width, int32_t height, int32_t flags, bool install_clock)
    : UIWindowBase(PRect(0, 0, float(width), float(height)), "test window", "Test", 0, flags) {
  if (install_clock) fScopedClock = std::make_unique<PScopedClock>(&clock);
  canvas.Create(PRect(0, 0, float(width), float(height)), 4);
  SetOwner(&owner);
}

TestWindow::~TestWindow() {
  // The window's threads end before the clock they wait on goes.
  StopThread();
  StopTasks();
}

PRect TestWindow::Bounds() {
  return PRect(0, 0, float(canvas.width), float(canvas.height));
}

// Sizes are scaled to canvas pixels and truncated: 400x300 at pixel scale 2 gives 800x600. An
// unchanged size returns early and keeps the drawn pixels.
void TestWindow::SetCanvasSize(float width, float height) {
  int32_t w = int32_t(width * PixelScale());
  int32_t h = int32_t(height * PixelScale());
  if (w == canvas.width && h == canvas.height) return;
  canvas.Reset(PRect(0, 0, float(w), float(h)), 4);
}

void TestWindow::ResizeTo(float width, float height, bool flag) {
  SetCanvasSize(width, height);
}

void TestWindow::GetMouse(PPoint* point, uint32_t* buttons) {
  std::lock_guard<std::mutex> guard(fPointerMutex);
  // Each call uses up one scripted state, even if both outputs are null. A script of A, B answers
  // A, B, B, because the last state taken stays in fPointer.
  if (!fPointerScript.empty()) {
    fPointer = fPointerScript.front();
    fPointerScript.erase(fPointerScript.begin());
  }
  if (point) *point = fPointer.point;
  if (buttons) *buttons = fPointer.buttons;
}

void TestWindow::SetPointer(PPoint point, uint32_t buttons) {
  std::lock_guard<std::mutex> guard(fPointerMutex);
  // A leftover script would replace this state on the next GetMouse, so it is dropped.
  fPointerScript.clear();
  fPointer = {point, buttons};
}

void TestWindow::ScriptPointer(const std::vector<PointerState>& states) {
  std::lock_guard<std::mutex> guard(fPointerMutex);
  fPointerScript = states;
}

void TestWindow::InvalidationRequested(const PRect& rect, void* extra) {
  invalidations.push_back({rect, extra});
}

void TestWindow::LayoutRequested(UIView* view, int32_t mode, PPoint size) {
  layout_requests.push_back({view, mode, size});
}

PRect TestWindow::Render() {
  if (!Lock()) return PRect();
  // Layout runs before the dirty rectangle is read, so areas it invalidates are drawn in this same
  // pass.
  if (IsLayoutPending()) PerformLayout();
  PRect dirty = DirtyRect().Intersection(canvas.Frame());
  if (NeedsRedraw()) DrawUpdate(dirty);
  Unlock();
  return dirty;
}

void TestWindow::ClearLogs() {
  invalidations.clear();
  layout_requests.clear();
  rect_invalidated_calls = 0;
}

void StartTestFonts() {
  static const bool started = [] {
    PFontManager::Init();
    PFontManager::LoadBuiltinFaces();
    PFontManager::AddFontFile("system", "Roboto");
    return true;
  }();
  (void)started;
}

// A scale below 1 counts as 1, and at 1 the font manager is not touched at either end.
ScreenScale::ScreenScale(int32_t scale) : fScale(scale < 1 ? 1 : scale) {
  if (fScale != 1) PFontManager::SetSizeOffsetAndRescale(fScale, -100);
}

ScreenScale::~ScreenScale() {
  // The fonts go back to scale 1, not to whatever was set before, so these objects must not be
  // nested.
  if (fScale != 1) PFontManager::SetSizeOffsetAndRescale(1, -100);
}

std::string ScreenScale::PngName(const std::string& name) const {
  return fScale == 1 ? name : name + "@" + std::to_string(fScale) + "x";
}

int32_t CountNotOpaque(const PBitmap& canvas) {
  int32_t count = 0;
  for (int32_t y = 0; y < canvas.height; y++)
    for (int32_t x = 0; x < canvas.width; x++) {
      // Byte 3 holds the alpha of a four-byte pixel. The offset is computed in 64 bits so large
      // canvases don't overflow it.
      const uint8_t* pixel = canvas.pixels + (int64_t(y) * canvas.width + x) * 4;
      if (pixel[3] != 0xff) count++;
    }
  return count;
}

// The folder is relative to the working directory, and one that already exists is no error.
std::string ArtifactPath(const std::string& name) {
  std::filesystem::create_directories("artifacts");
  return (std::filesystem::path("artifacts") / name).string();
}

bool WritePng(const PBitmap& bitmap, const std::string& path) {
  if (bitmap.bytes_per_pixel != 4 || !bitmap.pixels) return false;
  std::vector<uint8_t> rgba(size_t(bitmap.width) * bitmap.height * 4);
  for (int32_t y = 0; y < bitmap.height; y++)
    for (int32_t x = 0; x < bitmap.width; x++) {
      // PNG wants the bytes as R, G, B, A, so 0xff102030 is written as 10 20 30 ff.
      uint32_t p = bitmap.PixelAt(x, y);
      uint8_t* o = &rgba[(size_t(y) * bitmap.width + x) * 4];
      o[0] = uint8_t(p >> 16);
      o[1] = uint8_t(p >> 8);
      o[2] = uint8_t(p);
      o[3] = uint8_t(p >> 24);
    }
  return stbi_write_png(path.c_str(), bitmap.width, bitmap.height, 4, rgba.data(),
                        bitmap.width * 4) != 0;
}

bool ReadPng(const std::string& path, PBitmap& bitmap) {
  int w = 0, h = 0, channels = 0;
  // The final 4 makes stb deliver four channels whatever the file holds; channels receives the
  // file's own count. On failure the bitmap is left untouched.
  stbi_uc* data = stbi_load(path.c_str(), &w, &h, &channels, 4);
  if (!data) return false;
  bitmap.Reset(PRect(0, 0, float(w), float(h)), 4);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const stbi_uc* p = &data[(size_t(y) * w + x) * 4];
      bitmap.SetPixel(
          x, y, (uint32_t(p[3]) << 24) | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]);
    }
  stbi_image_free(data);
  return true;
}

std::string TestWindow::SavePng(const std::string& name) {
  std::string path = ArtifactPath(name + ".png");
  WritePng(canvas, path);
  return path;
}
