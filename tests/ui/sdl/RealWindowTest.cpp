// A real window on an X server: the fixture starts Xvfb on a display number
// that Xvfb picks itself (-displayfd), remembers its pid and ends that pid.
// The test's thread is the main thread and runs the loop's passes.

#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/app/PLooper.h"
#include "framework/app/PThread.h"
#include "tests/ui/sdl/SdlEvents.h"
#include "tests/ui/sdl/XvfbFixture.h"
#include "tests/ui/sdl/XvfbWindows.h"
#include "tests/ui/support/TestWindow.h"
#include "tests/ui/support/UIColorFill.h"
#include "ui/window/UIEvents.h"
#include "ui/window/UIMainLoop.h"
#include "ui/window/UISDLWindow.h"

// Last: the X headers define names the others use.
#include "tests/ui/sdl/ServerPixel.h"

namespace {

class Xvfb : public XvfbWindowFixture {
 protected:
  void RealWindows();
};

struct Capture {
  std::mutex mutex;
  std::vector<PMessage> messages;
  static bool Record(void* self, PMessage* message) {
    auto* capture = static_cast<Capture*>(self);
    std::lock_guard<std::mutex> guard(capture->mutex);
    capture->messages.push_back(*message);
    return true;
  }
  static bool RecordQuit(void* self, PMessage* message) {
    Record(self, message);
    return false;
  }
  std::vector<PMessage> Of(uint32_t what) {
    std::lock_guard<std::mutex> guard(mutex);
    std::vector<PMessage> out;
    for (const PMessage& m : messages)
      if (m.what == what) out.push_back(m);
    return out;
  }
};

UIView* Panel(PRect frame, uint32_t color) {
  auto* view = new UIColorFill(color);
  view->SetFrameDirect(frame);
  return view;
}

TEST_F(Xvfb, RealWindowsDrawAndTranslateEvents) {
  InChild([this] { RealWindows(); });
}

void Xvfb::RealWindows() {
  // One window made on this (the main) thread, one from a looper thread.
  auto* window = new UISDLWindow(PRect(10, 10, 330, 250), "main", "Main", 1, 0x30, nullptr);
  ASSERT_TRUE(window->IsAlive());
  window->SetInitialSize(320, 240);
  auto* root = new UIColorFill(0xffc02020);
  root->SetMouseWheelHandler([](UIView*, float, int32_t) {});
  window->SetRootView(root, false, true, false);
  root->AddChild(Panel(PRect(20, 20, 120, 100), 0xff2040e0));
  std::atomic<int> wheels{0};
  root->SetMouseWheelHandler([&](UIView*, float, int32_t) { wheels++; });

  std::atomic<UISDLWindow*> made{nullptr};
  // The looper deletes itself when it quits.
  auto* maker = new PLooper("maker");
  maker->Run();
  maker->RunLambda([&] {
    auto* other = new UISDLWindow(PRect(400, 10, 560, 130), "other", "Other", 1, 0, nullptr);
    other->SetRootView(Panel(PRect(0, 0, 160, 120), 0xff20c040), false, true, false);
    made = other;
  });
  ASSERT_TRUE(PumpUntil([&] { return made.load() != nullptr; })) << "made from a looper thread";
  UISDLWindow* other = made.load();
  ASSERT_TRUE(IsLiveWindow(other));

  Capture capture;
  window->AddFilter(PLooper::kQuitRequest, &Capture::RecordQuit, &capture);
  window->AddFilter(PLooper::kAnyWhat, &Capture::Record, &capture);
  window->Run();

  // Draw both, then read the pixels back.
  window->InvalidateAll();
  other->InvalidateAll();
  MainLoopState state;
  MainLoopPass(nullptr, state, false);
  PBitmap main_pixels = ReadBackWindow(window);
  PBitmap other_pixels = ReadBackWindow(other);
  WritePng(main_pixels, ArtifactPath("RealWindow_main.png"));
  WritePng(other_pixels, ArtifactPath("RealWindow_other.png"));
  EXPECT_EQ(main_pixels.PixelAt(200, 150) & 0xffffff, 0xc02020u);
  EXPECT_EQ(main_pixels.PixelAt(50, 50) & 0xffffff, 0x2040e0u);
  EXPECT_EQ(other_pixels.PixelAt(80, 60) & 0xffffff, 0x20c040u);
  // On this server the canvas is shown from memory shared with it: what the
  // server shows is the canvas, and a larger window shows the larger one.
  EXPECT_TRUE(window->PresentsShared());
  EXPECT_EQ(ServerPixel(window->NativeWindow(), 200, 150), 0xc02020u);
  EXPECT_EQ(ServerPixel(window->NativeWindow(), 50, 50), 0x2040e0u);
  EXPECT_EQ(ServerPixel(other->NativeWindow(), 80, 60), 0x20c040u);
  window->ResizeTo(420, 330, false);
  EXPECT_TRUE(PumpUntil([&] { return ServerPixel(window->NativeWindow(), 400, 310) == 0xc02020u; }))
      << "the grown window shows its colour at " << std::hex
      << ServerPixel(window->NativeWindow(), 400, 310);
  EXPECT_EQ(ServerPixel(window->NativeWindow(), 50, 50), 0x2040e0u);

  // Keys: a letter with its text, Shift with a letter, F5, a keypad digit.
  DispatchEvent(KeyDown(window, 'a'));
  DispatchEvent(TextInput(window, "a"));
  DispatchEvent(KeyDown(window, SDLK_LSHIFT, KMOD_LSHIFT));
  DispatchEvent(KeyDown(window, 'a', KMOD_LSHIFT));
  DispatchEvent(TextInput(window, "A"));
  DispatchEvent(KeyDown(window, SDLK_F5));
  DispatchEvent(KeyDown(window, SDLK_KP_1, KMOD_NUM));
  DispatchEvent(TextInput(window, "1"));
  ASSERT_TRUE(PumpUntil([&] { return capture.Of(FrameworkTag("_KYD")).size() >= 4; }));
  auto keys = capture.Of(FrameworkTag("_KYD"));
  ASSERT_EQ(keys.size(), 4u);
  struct Expected {
    int32_t key, character;
    const char* text;
    int32_t shift;
  };
  // The keypad digit's text shows that F5 produced none: F5 goes first.
  const Expected expected[] = {
      {65, 97, "a", 0}, {65, 97, "A", kModShift}, {4101, 0, "", 0}, {SDLK_KP_1, '1', "1", 0}};
  for (size_t i = 0; i < 4; i++) {
    EXPECT_EQ(keys[i].GetInt32("key"), expected[i].key) << i;
    EXPECT_EQ(keys[i].GetInt32("char"), expected[i].character) << i;
    EXPECT_STREQ(keys[i].GetString("mappedchar"), expected[i].text) << i;
    EXPECT_EQ(keys[i].GetInt32("modifiers") & kModShift, expected[i].shift) << i;
  }

  // Two wheel notches 5 ms apart count once; 12 ms apart twice.
  SDL_Event wheel;
  SDL_zero(wheel);
  wheel.type = SDL_MOUSEWHEEL;
  wheel.wheel.windowID = window->WindowId();
  wheel.wheel.y = 1;
  const uint32_t stamps[] = {100000, 100005, 100100, 100112};
  for (uint32_t stamp : stamps) {
    wheel.wheel.timestamp = stamp;
    DispatchEvent(wheel);
  }
  ASSERT_TRUE(PumpUntil([&] { return wheels.load() >= 3; }));
  EXPECT_EQ(wheels.load(), 3);

  // A drop of three files.
  const char* files[] = {"/tmp/one.txt", "/tmp/two words.png", "/tmp/three"};
  SDL_Event drop;
  SDL_zero(drop);
  drop.drop.windowID = window->WindowId();
  drop.type = SDL_DROPBEGIN;
  DispatchEvent(drop);
  for (const char* file : files) {
    drop.type = SDL_DROPFILE;
    drop.drop.file = const_cast<char*>(file);
    DispatchEvent(drop);
  }
  drop.type = SDL_DROPCOMPLETE;
  drop.drop.file = nullptr;
  DispatchEvent(drop);
  ASSERT_TRUE(PumpUntil([&] { return !capture.Of(FrameworkTag("_DRP")).empty(); }));
  PMessage dropped = capture.Of(FrameworkTag("_DRP"))[0];
  ASSERT_EQ(dropped.CountName("file"), 3);
  for (int i = 0; i < 3; i++) EXPECT_STREQ(dropped.GetString("file", i), files[i]);
  PPoint at;
  EXPECT_EQ(dropped.FindPoint("drop_point", &at), kOk);

  // The close button asks that window only to quit.
  SDL_Event close;
  SDL_zero(close);
  close.type = SDL_WINDOWEVENT;
  close.window.event = SDL_WINDOWEVENT_CLOSE;
  close.window.windowID = window->WindowId();
  DispatchEvent(close);
  ASSERT_TRUE(PumpUntil([&] { return !capture.Of(PLooper::kQuitRequest).empty(); }));
  EXPECT_EQ(capture.Of(PLooper::kQuitRequest).size(), 1u);
  EXPECT_TRUE(IsLiveWindow(window)) << "the refusing filter keeps it";

  window->Quit();
  maker->RunLambda([other] { other->Quit(); });
  ASSERT_TRUE(PumpUntil([&] { return !IsLiveWindow(other); }))
      << "destroyed through the main thread";
  maker->PostWhat(PLooper::kQuitRequest);
}

// A window whose quit invalidates it (a quit hook does, and so do the layers
// that go with the window) keeps that drawing undone: the loop's passes
// show nothing more of it, so the main thread goes back to waiting for
// events. Shown again on every pass, it kept the loop busy and took the
// view lock again and again from the quitting thread, which never ended
// the window.
TEST_F(Xvfb, AQuittingWindowIsNotShownAgainAndAgain) {
  InChild([] {
    auto* window = new UISDLWindow(PRect(10, 10, 330, 250), "quitting", "Quitting", 1, 0, nullptr);
    window->SetRootView(new UIColorFill(0xff2040e0), false, true, false);
    window->Run();
    window->InvalidateAll();
    MainLoopState shown;
    MainLoopPass(nullptr, shown, false);
    ASSERT_EQ(shown.presented, 1);

    // The quit runs on a thread of its own and holds no lock in its hook,
    // which waits there until the main thread has made its passes.
    std::mutex mutex;
    std::condition_variable changed;
    bool invalidated = false, passes_made = false;
    window->SetQuitHook([&](UIWindowBase* quitting) {
      quitting->InvalidateAll();
      std::unique_lock<std::mutex> lock(mutex);
      invalidated = true;
      changed.notify_all();
      changed.wait(lock, [&] { return passes_made; });
    });
    std::thread quitter([window] { window->Quit(); });
    bool hooked = false;
    {
      std::unique_lock<std::mutex> lock(mutex);
      hooked = changed.wait_for(lock, std::chrono::minutes(1), [&] { return invalidated; });
    }
    EXPECT_TRUE(hooked) << "the quit hook ran";
    MainLoopState state;
    for (int pass = 0; hooked && pass < 3; pass++) {
      MainLoopPass(nullptr, state, false);
      EXPECT_EQ(state.presented, 0) << "pass " << pass;
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      passes_made = true;
    }
    changed.notify_all();
    // Its native side goes through the main thread.
    EXPECT_TRUE(PumpUntil([&] { return !IsLiveWindow(window); }));
    quitter.join();
  });
}

}  // namespace
