#pragma once

// A window's pixels in memory shared with the X server: drawn in place and
// shown without a copy, in a buffer that outlives resizes within its size.

#include <cstddef>
#include <cstdint>
#include <memory>

struct SDL_Window;

namespace platform {

class ShmPremade;

class ShmPresenter {
 public:
  // Made before its window exists, on any thread: memory for a presenter of
  // width × height pixels, whose pages a helper thread makes ready
  // meanwhile (backed, and written once without being changed), so that the
  // window's first frame does not fault them in one by one on the thread
  // that draws it. Null when no memory could be shared.
  static std::unique_ptr<ShmPremade> Premake(int32_t width, int32_t height);
  // Main thread. A presenter whose buffer holds width × height pixels; null
  // where the window is not an X11 window, the server shares no memory with
  // this program, or its pixels are not 32-bit xRGB in this machine's byte
  // order. Premade memory of the same size is used (once its helper is
  // done); other memory is let go of.
  static std::unique_ptr<ShmPresenter> Create(SDL_Window* window, int32_t width, int32_t height,
                                              std::unique_ptr<ShmPremade> premade = nullptr);
  // Main thread, before the display connection closes.
  ~ShmPresenter();
  ShmPresenter(const ShmPresenter&) = delete;
  ShmPresenter& operator=(const ShmPresenter&) = delete;

  // Any thread, with the caller's lock that also guards Show: a buffer of at
  // least width × height pixels, rows of Width() pixels. A larger buffer is
  // new (zeroed) and a quarter larger than asked, so a window dragged wider
  // does not make one per step; the old one stays mapped until the next
  // Show lets the server go of it. Null when no memory could be shared (the
  // presenter is then of no further use).
  uint32_t* Reserve(int32_t width, int32_t height);
  uint32_t* Pixels() const;
  int32_t Width() const;
  int32_t Height() const;
  size_t Bytes() const;

  // Main thread: puts the rectangle of the buffer at the same place in the
  // window and returns once the server has read it, so the buffer may be
  // drawn again. A buffer's first frame is sent in the request, and the
  // server maps the buffer after it. False when the server refused the
  // buffer (the presenter is then of no further use; that frame may have
  // been shown).
  bool Show(int32_t x, int32_t y, int32_t width, int32_t height);

 private:
  struct Impl;
  explicit ShmPresenter(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Memory made for a presenter before its window (ShmPresenter::Premake).
class ShmPremade {
 public:
  // Waits for the helper, then lets go of memory no presenter took.
  ~ShmPremade();
  ShmPremade(const ShmPremade&) = delete;
  ShmPremade& operator=(const ShmPremade&) = delete;

 private:
  friend class ShmPresenter;
  struct Parts;
  ShmPremade();
  std::unique_ptr<Parts> parts_;
};

}  // namespace platform
