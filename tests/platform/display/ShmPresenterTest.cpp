#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/display/ShmPresenter.h"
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

// Memory made before the window: taken by a presenter of its size, which
// then shows it as its own; let go of by one of another size, and by itself
// when no presenter takes it.
TEST_F(ShmPresenterTest, PremadeMemoryIsTakenAtItsSize) {
  InChild(fDisplay, "x11", [] {
    SDL_Window* window = SDL_CreateWindow("premade", 0, 0, 200, 100, SDL_WINDOW_SHOWN);
    ASSERT_NE(window, nullptr);
    struct Case {
      int32_t width, height;
      bool taken;
    };
    const Case cases[] = {{200, 100, true}, {201, 100, false}, {200, 99, false}};
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
      std::unique_ptr<ShmPremade> premade = ShmPresenter::Premake(c.width, c.height);
      ASSERT_NE(premade, nullptr);
      const Segments made = OwnSegments();
      ASSERT_EQ(made.count, 1);
      EXPECT_TRUE(made.private_only);
      std::unique_ptr<ShmPresenter> presenter =
          ShmPresenter::Create(window, 200, 100, std::move(premade));
      ASSERT_NE(presenter, nullptr);
      const Segments used = OwnSegments();
      ASSERT_EQ(used.count, 1) << "the other one let go of";
      EXPECT_EQ(used.ids[0] == made.ids[0], c.taken);
      Fill(*presenter, 200, 100, 0xff00ff00, 0xffff00ff);
      ASSERT_TRUE(presenter->Show(0, 0, 200, 100));
      EXPECT_EQ(ServerPixel(window, 10, 10), 0x00ff00u);
      EXPECT_EQ(ServerPixel(window, 150, 50), 0xff00ffu);
      presenter.reset();
      EXPECT_EQ(OwnSegments().count, 0);
    }
    ShmPresenter::Premake(64, 64).reset();
    EXPECT_EQ(OwnSegments().count, 0) << "none left by memory no presenter took";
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
