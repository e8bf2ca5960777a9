// A press queued for the window's looper ends only the edit that was open
// when the press was made, never one opened after it.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "graphics/text/PFontManager.h"
#include "tests/framework/app/Eventually.h"
#include "tests/ui/support/TestWindow.h"
#include "tests/ui/support/UIColorFill.h"
#include "ui/window/UINativeEdit.h"

namespace {

struct GenerationScene {
  GenerationScene() {
    static const bool fonts = [] {
      PFontManager::Init();
      PFontManager::LoadBuiltinFaces();
      return true;
    }();
    (void)fonts;
    auto* root = new UIColorFill(0xffd0d0d0);
    root->SetFrameDirect(PRect(0, 0, 320, 120));
    window.SetRootView(root, false, true, false);
    window.PLooper::Run();
  }
  ~GenerationScene() { Drain(); }
  void Begin(const char* name) {
    window.BeginNativeTextEdit(
        PRect(20, 30, 300, 58), name,
        [this, name = std::string(name)](const PString&, bool) { ended.push_back(name); }, nullptr,
        0, nullptr, 0, UINativeEdit::kSingleLine);
  }
  // Holds the looper in a message until Release, so that a press queued
  // meanwhile is handled late. The view lock is let go meanwhile, as a
  // modal loop does, so that this thread can open and end edits.
  void HoldLooper() {
    held = true;
    window.RunLambda([this] {
      PLock& lock = window.Locker();
      int32_t count = 0;
      while (lock.IsLockedByCaller()) {
        lock.Unlock();
        count++;
      }
      ASSERT_TRUE(Eventually([&] { return !held.load(); }, kWaitLimitMs));
      for (int32_t i = 0; i < count; i++) lock.Lock();
    });
  }
  void Release() { held = false; }
  // The promise is shared: an answer later than the wait finds it alive.
  void Drain() {
    auto drained = std::make_shared<std::promise<void>>();
    std::future<void> done = drained->get_future();
    window.RunLambda([drained] { drained->set_value(); });
    EXPECT_EQ(done.wait_for(std::chrono::milliseconds(kWaitLimitMs)), std::future_status::ready);
  }
  TestWindow window{320, 120};
  std::vector<std::string> ended;
  std::atomic<bool> held{false};
};

}  // namespace

TEST(EditGeneration, ALatePressEndsOnlyTheEditItWasMadeAgainst) {
  GenerationScene s;
  EXPECT_EQ(s.window.NativeEditGeneration(), 0);
  s.Begin("first");
  const int64_t first = s.window.NativeEditGeneration();
  EXPECT_EQ(first, 1);

  // The press is made while the first edit is open; before the looper gets
  // to it, that edit ends and a second one opens.
  s.HoldLooper();
  s.window.QueueMouseDown(200, 100, 0, 1, 1);
  s.window.EndNativeTextEdit(true);
  s.Begin("second");
  EXPECT_EQ(s.window.NativeEditGeneration(), first + 1);
  s.Release();
  s.Drain();
  EXPECT_EQ(s.window.NativeEditState(), 1) << "the second edit stays open";
  EXPECT_EQ(s.ended, (std::vector<std::string>{"first"}));

  // A press made while the second edit is open ends it.
  s.HoldLooper();
  s.window.QueueMouseDown(200, 100, 0, 1, 1);
  s.Release();
  s.Drain();
  EXPECT_EQ(s.window.NativeEditState(), 0);
  EXPECT_EQ(s.ended, (std::vector<std::string>{"first", "second"}));

  // A press made with no edit open leaves a later edit alone too.
  s.HoldLooper();
  s.window.QueueMouseDown(200, 100, 0, 1, 1);
  s.Begin("third");
  s.Release();
  s.Drain();
  EXPECT_EQ(s.window.NativeEditState(), 1);
  s.window.EndNativeTextEdit(true);
  EXPECT_EQ(s.ended, (std::vector<std::string>{"first", "second", "third"}));
}
