#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/display/ShmPresenter.h"
#include "tests/framework/app/Eventually.h"
#include "tests/ui/sdl/XvfbFixture.h"

// Last: the X headers define names the others use.
#include "tests/ui/sdl/ServerPixel.h"

using platform::ShmPremade;
using platform::ShmPresenter;

namespace {

// Each case in a child of its own (RunInChild), with the video driver asked.
void InChild(const std::string& display, const char* driver, const std::function<void()>& body) {
  RunInChild([&] {
    if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
    setenv("SDL_VIDEODRIVER", driver, 1);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) _exit(2);
    body();
    SDL_Quit();
  });
}

// The shared memory segments this process made, their permissions, and how
// many processes have each mapped (this one, and the server once it holds
// it).
struct Segments {
  int count = 0;
  bool private_only = true;
  std::vector<long> ids;
  std::vector<long> mapped;
};

Segments OwnSegments() {
  Segments result;
  std::ifstream table("/proc/sysvipc/shm");
  std::string line;
  std::getline(table, line);  // the header
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    long key = 0, id = 0, size = 0, creator = 0, last = 0, attaches = 0;
    std::string perms;
    fields >> key >> id >> perms >> size >> creator >> last >> attaches;
    if (creator != getpid()) continue;
    result.count++;
    result.ids.push_back(id);
    result.mapped.push_back(attaches);
    // Octal, with the kernel's own flags above the permission bits.
    if (perms.size() < 3 || perms.compare(perms.size() - 3, 3, "600") != 0)
      result.private_only = false;
  }
  return result;
}

void Fill(ShmPresenter& presenter, int32_t width, int32_t height, uint32_t left, uint32_t right) {
  uint32_t* pixels = presenter.Pixels();
  for (int32_t y = 0; y < height; y++)
    for (int32_t x = 0; x < width; x++)
      pixels[size_t(y) * size_t(presenter.Width()) + size_t(x)] = x < width / 2 ? left : right;
}

// Paints the whole window one colour through the server, without a
// presenter.
void PaintWindow(SDL_Window* window, unsigned long rgb) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  Display* display = info.info.x11.display;
  GC gc = XCreateGC(display, info.info.x11.window, 0, nullptr);
  XSetForeground(display, gc, rgb);
  XFillRectangle(display, info.info.x11.window, gc, 0, 0, 10000, 10000);
  XFreeGC(display, gc);
  XSync(display, False);
}

using ShmPresenterTest = XvfbFixture;

TEST_F(ShmPresenterTest, ShownPixelsReachTheWindowAndGrowthKeepsHeadroom) {
  InChild(fDisplay, "x11", [] {
    SDL_Window* window = SDL_CreateWindow("shared", 0, 0, 200, 100, SDL_WINDOW_SHOWN);
    ASSERT_NE(window, nullptr);
    {
      // What the window shows before the presenter: made, it changes nothing
      // on the screen.
      PaintWindow(window, 0x336699);
      const uint32_t before = ServerPixel(window, 10, 10);
      EXPECT_EQ(before, 0x336699u);
      std::unique_ptr<ShmPresenter> presenter = ShmPresenter::Create(window, 200, 100);
      ASSERT_NE(presenter, nullptr);
      Fill(*presenter, 200, 100, 0xff123456, 0xff123456);
      EXPECT_EQ(ServerPixel(window, 10, 10), before) << "nothing shown before Show";
      EXPECT_EQ(presenter->Width(), 200);
      EXPECT_EQ(presenter->Height(), 100);
      const Segments made = OwnSegments();
      EXPECT_EQ(made.count, 1);
      EXPECT_TRUE(made.private_only);

      // A buffer's first frame is sent: the server maps the buffer only
      // after it, and the later frames are read from there.
      ASSERT_EQ(made.mapped.size(), 1u);
      EXPECT_EQ(made.mapped[0], 1) << "the server maps the buffer only after its first frame";
      const uint32_t halves[][2] = {{0xff0000, 0x0000ff}, {0x0000ff, 0xff0000}};
      for (const auto& half : halves) {
        Fill(*presenter, 200, 100, 0xff000000 | half[0], 0xff000000 | half[1]);
        ASSERT_TRUE(presenter->Show(0, 0, 200, 100));
        EXPECT_EQ(ServerPixel(window, 10, 10), half[0]);
        EXPECT_EQ(ServerPixel(window, 150, 50), half[1]);
        const Segments shown = OwnSegments();
        ASSERT_EQ(shown.mapped.size(), 1u);
        EXPECT_EQ(shown.mapped[0], 2) << "mapped by the server after the first frame";
      }

      // A size within the buffer keeps it; a larger one gets a quarter more.
      struct Case {
        int32_t width, height;
        bool same;
        int32_t capacity_width, capacity_height;
      };
      const Case cases[] = {
          {200, 100, true, 200, 100}, {120, 60, true, 200, 100},   {210, 100, false, 262, 125},
          {262, 125, true, 262, 125}, {100, 300, false, 327, 375},
      };
      for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        uint32_t* before = presenter->Pixels();
        uint32_t* pixels = presenter->Reserve(c.width, c.height);
        ASSERT_NE(pixels, nullptr);
        EXPECT_EQ(pixels == before, c.same);
        EXPECT_EQ(presenter->Width(), c.capacity_width);
        EXPECT_EQ(presenter->Height(), c.capacity_height);
      }

      // A grown buffer's first frame is sent too, here only a part of it;
      // from then on a part changes only that part of the window.
      SDL_SetWindowSize(window, 300, 200);
      Fill(*presenter, 300, 200, 0xff00ff00, 0xff00ff00);
      ASSERT_TRUE(presenter->Show(0, 0, 300, 200));
      EXPECT_EQ(ServerPixel(window, 10, 10), 0x00ff00u);
      ASSERT_TRUE(presenter->Reserve(500, 200));
      Fill(*presenter, 300, 200, 0xff102030, 0xff102030);
      ASSERT_TRUE(presenter->Show(200, 120, 40, 30));
      EXPECT_EQ(ServerPixel(window, 210, 130), 0x102030u);
      EXPECT_EQ(ServerPixel(window, 239, 149), 0x102030u);
      EXPECT_EQ(ServerPixel(window, 241, 130), 0x00ff00u);
      EXPECT_EQ(ServerPixel(window, 199, 130), 0x00ff00u);
      EXPECT_EQ(ServerPixel(window, 210, 151), 0x00ff00u);
      Fill(*presenter, 300, 200, 0xff00ff00, 0xff00ff00);
      ASSERT_TRUE(presenter->Show(0, 0, 300, 200));
      // The buffers it outgrew are gone once the server let go of them.
      EXPECT_EQ(OwnSegments().count, 1);
      Fill(*presenter, 300, 200, 0xffffffff, 0xffffffff);
      ASSERT_TRUE(presenter->Show(0, 0, 20, 20));
      EXPECT_EQ(ServerPixel(window, 10, 10), 0xffffffu);
      EXPECT_EQ(ServerPixel(window, 250, 150), 0x00ff00u);
      // Out-of-range parts are clipped, not sent.
      EXPECT_TRUE(presenter->Show(-50, -50, 10000, 10000));
    }
    // Nothing is left behind once the presenter is gone.
    EXPECT_EQ(OwnSegments().count, 0);
    SDL_DestroyWindow(window);
  });
}

// Memory made before the window is ordinary memory, taken by a presenter
// of its size (one of another size lets it go and shares memory at once):
// the first frames are sent from it, a segment of its size is readied
// after the first frame, and the presenter moves to the segment at a later
// Show with the pixels as they were, so the window keeps what was drawn and
// part of a frame changes only that part. A window that grows before the
// move leaves the first memory for a larger segment.
TEST_F(ShmPresenterTest, PremadeMemoryShowsTheFirstFramesThenGivesWayToASegment) {
  InChild(fDisplay, "x11", [] {
    SDL_Window* window = SDL_CreateWindow("premade", 0, 0, 200, 100, SDL_WINDOW_SHOWN);
    ASSERT_NE(window, nullptr);
    // Shows whole frames until the presenter works from a segment.
    const auto show_until_shared = [](ShmPresenter& presenter, uint32_t* first) {
      return Eventually(
          [&] {
            if (!presenter.Show(0, 0, 200, 100)) return true;
            return presenter.Pixels() != first;
          },
          kWaitLimitMs);
    };
    struct Case {
      const char* what;
      int32_t width, height;  // of the premade memory
      bool grows;             // the window grows before the first frame
    };
    const Case cases[] = {
        {"taken", 200, 100, false},
        {"wider, let go of", 201, 100, false},
        {"shorter, let go of", 200, 99, false},
        {"taken, then outgrown", 200, 100, true},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      std::unique_ptr<ShmPremade> premade = ShmPresenter::Premake(c.width, c.height);
      ASSERT_NE(premade, nullptr);
      EXPECT_EQ(OwnSegments().count, 0) << "no memory shared before the window";
      const bool taken = c.width == 200 && c.height == 100;
      std::unique_ptr<ShmPresenter> presenter =
          ShmPresenter::Create(window, 200, 100, std::move(premade));
      ASSERT_NE(presenter, nullptr);
      EXPECT_EQ(OwnSegments().count, taken ? 0 : 1);
      if (c.grows) {
        ASSERT_NE(presenter->Reserve(240, 120), nullptr);
        EXPECT_EQ(OwnSegments().count, 1) << "a larger segment at once";
        EXPECT_EQ(presenter->Width(), 300);
      }
      uint32_t* first = presenter->Pixels();
      Fill(*presenter, 200, 100, 0xff00ff00, 0xffff00ff);
      ASSERT_TRUE(presenter->Show(0, 0, 200, 100));
      EXPECT_EQ(ServerPixel(window, 10, 10), 0x00ff00u);
      EXPECT_EQ(ServerPixel(window, 150, 50), 0xff00ffu);
      if (taken && !c.grows) {
        ASSERT_TRUE(show_until_shared(*presenter, first));
        EXPECT_NE(presenter->Pixels(), first);
        EXPECT_EQ(OwnSegments().count, 1);
        // The segment holds the frame that was drawn.
        EXPECT_EQ(presenter->Pixels()[10], 0xff00ff00u);
        EXPECT_EQ(presenter->Pixels()[150], 0xffff00ffu);
      }
      // A part of the next frame changes that part only, from the segment
      // the server now maps.
      Fill(*presenter, 200, 100, 0xff102030, 0xff102030);
      ASSERT_TRUE(presenter->Show(20, 20, 10, 10));
      EXPECT_EQ(ServerPixel(window, 25, 25), 0x102030u);
      EXPECT_EQ(ServerPixel(window, 10, 10), 0x00ff00u);
      EXPECT_EQ(ServerPixel(window, 150, 50), 0xff00ffu);
      ASSERT_TRUE(presenter->Show(0, 0, 200, 100));
      const Segments shown = OwnSegments();
      ASSERT_EQ(shown.count, 1);
      EXPECT_TRUE(shown.private_only);
      EXPECT_EQ(shown.mapped[0], 2) << "mapped by the server";
      presenter.reset();
      EXPECT_EQ(OwnSegments().count, 0);
    }
    // At rest: the hook tells when the shared memory is ready, and a Show of
    // nothing moves the presenter there, the server mapping it, the window
    // as it was.
    {
      std::unique_ptr<ShmPresenter> presenter =
          ShmPresenter::Create(window, 200, 100, ShmPresenter::Premake(200, 100));
      ASSERT_NE(presenter, nullptr);
      std::atomic<bool> told{false};
      presenter->SetSharedMemoryReadyHook([&told] { told.store(true); });
      uint32_t* first = presenter->Pixels();
      Fill(*presenter, 200, 100, 0xff0000ff, 0xff0000ff);
      ASSERT_TRUE(presenter->Show(0, 0, 200, 100));
      ASSERT_TRUE(Eventually([&] { return told.load(); }, kWaitLimitMs));
      ASSERT_TRUE(presenter->Show(0, 0, 0, 0));
      EXPECT_NE(presenter->Pixels(), first);
      EXPECT_EQ(presenter->Pixels()[0], 0xff0000ffu);
      const Segments at_rest = OwnSegments();
      ASSERT_EQ(at_rest.count, 1);
      EXPECT_EQ(at_rest.mapped[0], 2);
      EXPECT_EQ(ServerPixel(window, 10, 10), 0x0000ffu);
    }
    // Memory no presenter took, and a presenter gone before its segment was
    // ready, leave nothing behind.
    ShmPresenter::Premake(64, 64).reset();
    {
      std::unique_ptr<ShmPresenter> presenter =
          ShmPresenter::Create(window, 200, 100, ShmPresenter::Premake(200, 100));
      ASSERT_NE(presenter, nullptr);
      ASSERT_TRUE(presenter->Show(0, 0, 200, 100));
    }
    EXPECT_EQ(OwnSegments().count, 0);
    EXPECT_EQ(ShmPresenter::Premake(0, 10), nullptr);
    SDL_DestroyWindow(window);
  });
}

TEST(ShmPresenter, NoneWithoutAnX11Window) {
  EXPECT_EQ(ShmPresenter::Create(nullptr, 10, 10), nullptr);
  InChild("", "offscreen", [] {
    SDL_Window* window = SDL_CreateWindow("elsewhere", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(ShmPresenter::Create(window, 64, 64), nullptr);
    SDL_DestroyWindow(window);
  });
}

}  // namespace
