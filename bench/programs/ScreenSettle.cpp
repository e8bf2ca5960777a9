// Watches the whole screen of an X display and tells when its picture last
// changed: the time, after a start given in nanoseconds of the real-time
// clock, of the first grab that already showed the final picture. The
// picture is final once it stayed the same for the quiet period (or when
// the time limit is reached; then the exit status is 2).
//   quorl_bench_screen START_NS QUIET_MS LIMIT_MS
// Prints "<ms> <grabs>", or "none <grabs>" when the screen never changed
// after the first grab. The same measure for both sides of a comparison:
// it knows nothing of the program that draws.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <cstdint>

namespace {

int64_t NowNs() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

uint64_t Hash(const XImage* image) {
  uint64_t h = 1469598103934665603ull;
  const auto* p = reinterpret_cast<const uint64_t*>(image->data);
  const size_t words = size_t(image->bytes_per_line) * size_t(image->height) / 8;
  for (size_t i = 0; i < words; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s START_NS QUIET_MS LIMIT_MS\n", argv[0]);
    return 1;
  }
  const int64_t start = strtoll(argv[1], nullptr, 10);
  const int64_t quiet = strtoll(argv[2], nullptr, 10) * 1000000;
  const int64_t limit = strtoll(argv[3], nullptr, 10) * 1000000;
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    fprintf(stderr, "no display\n");
    return 1;
  }
  // QUORL_SCREEN_TRACE: every change on standard error.
  const bool verbose = getenv("QUORL_SCREEN_TRACE") != nullptr;
  const Window root = DefaultRootWindow(display);
  XWindowAttributes attributes;
  XGetWindowAttributes(display, root, &attributes);
  uint64_t last_hash = 0;
  int64_t changed = -1;  // when the current picture was first seen
  bool moved = false;    // a picture other than the first was seen
  long grabs = 0;
  for (;;) {
    const int64_t before = NowNs();
    XImage* image = XGetImage(display, root, 0, 0, unsigned(attributes.width),
                              unsigned(attributes.height), AllPlanes, ZPixmap);
    if (!image) return 1;
    const uint64_t h = Hash(image);
    XDestroyImage(image);
    ++grabs;
    // The picture could have changed any time after the previous grab
    // began; it is counted from this grab's start.
    if (changed < 0 || h != last_hash) {
      moved = changed >= 0;
      last_hash = h;
      changed = before;
      if (verbose) fprintf(stderr, "change %.1f\n", double(changed - start) / 1e6);
    }
    const int64_t now = NowNs();
    if (now - changed >= quiet || now - start >= limit) {
      if (moved)
        printf("%.1f %ld\n", double(changed - start) / 1e6, grabs);
      else
        printf("none %ld\n", grabs);
      XCloseDisplay(display);
      return now - changed >= quiet ? 0 : 2;
    }
  }
}
