// Mouse events from SDL reach the views of an SDL window (dummy video driver:
// the test's thread is the main thread).

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "framework/app/PThread.h"
#include "tests/ui/sdl/DummyVideo.h"
#include "tests/ui/sdl/SdlEvents.h"
#include "tests/ui/support/UIColorFill.h"
#include "ui/window/UIEvents.h"
#include "ui/window/UIMainLoop.h"
#include "ui/window/UISDLWindow.h"

namespace {

using SdlMouse = DummyVideoTest;

class Recorder : public UIColorFill {
 public:
  Recorder(const char* name, std::mutex* mutex, std::condition_variable* logged,
           std::vector<std::string>* log)
      : UIColorFill(0xff808080, kViewDraws | kViewWantsMouse | kViewTracksPointer),
        fName(name),
        fMutex(mutex),
        fLogged(logged),
        fLog(log) {}
  void MouseDown(PPoint p, int32_t buttons, int32_t clicks, int32_t) override {
    Add("down b" + std::to_string(buttons) + " c" + std::to_string(clicks));
  }
  void MouseUp(PPoint p) override { Add("up " + std::to_string(int(p.x))); }
  void MouseMoved(PPoint, int32_t transit, PMessage*) override {
    Add("move" + std::to_string(transit));
  }

 private:
  void Add(const std::string& what) {
    std::lock_guard<std::mutex> guard(*fMutex);
    fLog->push_back(fName + " " + what);
    fLogged->notify_all();
  }
  std::string fName;
  std::mutex* fMutex;
  std::condition_variable* fLogged;
  std::vector<std::string>* fLog;
};

}  // namespace

TEST_F(SdlMouse, ButtonsAndMotionReachTheViews) {
  std::mutex mutex;
  std::condition_variable logged;
  std::vector<std::string> log;
  auto* window = new UISDLWindow(PRect(0, 0, 400, 200), "mouse", "mouse", 1, 0, nullptr);
  ASSERT_TRUE(window->IsAlive());
  auto* root = new UIColorFill(0xff000000, kViewDraws);
  root->SetFrameDirect(PRect(0, 0, 400, 200));
  auto* a = new Recorder("A", &mutex, &logged, &log);
  auto* b = new Recorder("B", &mutex, &logged, &log);
  root->AddChild(a);
  root->AddChild(b);
  a->SetFrameDirect(PRect(0, 0, 200, 200));
  b->SetFrameDirect(PRect(200, 0, 400, 200));
  window->SetRootView(root, false, true, false);
  window->SetInitialSize(400, 200);
  window->Run();
  // Middle press on A, a move onto B, the release over B, then a right
  // double click on B.
  TranslateEvent(window, MouseButton(window, true, SDL_BUTTON_MIDDLE, 20, 20));
  TranslateEvent(window, MouseMotion(window, 250, 20));
  TranslateEvent(window, MouseButton(window, false, SDL_BUTTON_MIDDLE, 250, 20));
  TranslateEvent(window, MouseButton(window, true, SDL_BUTTON_RIGHT, 251, 20, 2));
  TranslateEvent(window, MouseButton(window, false, SDL_BUTTON_RIGHT, 251, 20, 2));
  const std::vector<std::string> expected = {"A down b2 c1", "B move2", "A up 250", "B down b2 c1",
                                             "B up 251"};
  {
    // The window's looper logs each event as it handles it.
    std::unique_lock<std::mutex> lock(mutex);
    logged.wait_for(lock, std::chrono::seconds(10), [&] { return log.size() >= expected.size(); });
    // SDL's double-click count of the right press becomes 1: the last
    // press was far away, at (20, 20).
    EXPECT_EQ(log, expected);
  }
  window->Quit();
}
