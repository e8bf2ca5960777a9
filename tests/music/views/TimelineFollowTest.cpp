// The ruler's follow thread with a fake position source and a music
// context double, on the window's virtual clock.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "framework/app/PThread.h"
#include "music/views/MusicContext.h"
#include "music/views/UITimelineRuler.h"
#include "music/views/phraseeditor/UIPhraseEditor.h"
#include "tests/framework/app/Eventually.h"
#include "tests/framework/app/ThreadState.h"
#include "ui/support/TestWindow.h"

namespace {

// Only compared with null by the views.
AudioRenderer* FakeRenderer() {
  static int stand_in = 0;
  return reinterpret_cast<AudioRenderer*>(&stand_in);
}

struct Follow {
  Follow() {
    context.renderer = FakeRenderer();
    SetMusicContext(&window, &context);
    editor.SetWindow(&window);
    editor.SetVisibleTickRange(0, 100000);
    editor.Geometry().SetZoom(64);
    ruler = std::make_unique<UITimelineRuler>(UITimelineRuler::kOptMarker, 0);
    ruler->SetFrame(PRect(0, 0, 400, 24));
    ruler->SetEditor(&editor);
    ruler->SetPositionSource([this] { return source.load(); });
  }
  ~Follow() {
    ruler.reset();
    SetMusicContext(&window, nullptr);
  }
  // One poll: the thread is asleep, the clock passes 25 ms, and the thread
  // is asleep again (or has ended).
  void Poll() {
    window.clock.WaitForSleepers(1);
    window.clock.Advance(UITimelineRuler::kFollowPeriod);
    window.clock.WaitForDueSleepers();
  }
  int32_t Marker() {
    window.Lock();
    const int32_t p = ruler->Position();
    window.Unlock();
    return p;
  }
  // Polls until the marker shows the tick; the thread is asleep when the
  // marker is read, so a further step is not needed. The thread moves the
  // marker on its first poll after the source changes: a few polls suffice,
  // the bound only keeps a fault from hanging the run.
  bool PollUntil(int32_t tick) {
    for (int i = 0; i < kMaxPolls; i++) {
      if (Marker() == tick) return true;
      Poll();
    }
    return Marker() == tick;
  }
  static constexpr int kMaxPolls = 200;
  TestWindow window{400, 100};
  MusicContext context;
  UIPhraseEditor editor{nullptr, 0, 1};
  std::unique_ptr<UITimelineRuler> ruler;
  std::atomic<int32_t> source{0};
};

TEST(TimelineFollow, FollowsFreezesAndResumesOnOneThread) {
  Follow f;
  ASSERT_EQ(f.ruler->SetFollowing(true), kOk);
  const int32_t first = f.ruler->FollowGeneration();
  EXPECT_EQ(f.ruler->SetFollowing(true), kOk);
  EXPECT_EQ(f.ruler->FollowGeneration(), first);  // one thread
  f.source = 512;
  ASSERT_TRUE(f.PollUntil(512));
  f.window.Lock();
  EXPECT_EQ(f.editor.CursorTick(), 512);
  f.window.Unlock();

  f.ruler->SetFollowing(false);
  f.source = 2048;
  for (int i = 0; i < 4; i++) f.Poll();
  EXPECT_EQ(f.Marker(), 512);

  f.ruler->SetFollowing(true);
  EXPECT_EQ(f.ruler->FollowGeneration(), first);
  EXPECT_TRUE(f.PollUntil(2048));
}

TEST(TimelineFollow, NoRendererNoMove) {
  Follow f;
  f.context.renderer = nullptr;
  f.ruler->SetFollowing(true);
  f.source = 700;
  for (int i = 0; i < 4; i++) f.Poll();
  EXPECT_EQ(f.Marker(), 0);
  f.context.renderer = FakeRenderer();
}

TEST(TimelineFollow, RefusedLockEndsTheThreadAndANewOneStarts) {
  Follow f;
  f.ruler->SetFollowing(true);
  const int32_t first = f.ruler->FollowGeneration();
  // Bound to another thread: the follow thread's lock is refused.
  f.window.SetLockOwner(kNoThreadsId);
  f.source = 300;
  // The thread ends at its first refused lock: one poll, or a few if the
  // thread is slow to start on a loaded machine. The wait is bounded in real
  // time, not in polls: another thread asleep on the clock lets polls pass
  // at once while the follow thread has not run yet.
  ASSERT_TRUE(Eventually(
      [&] {
        if (f.window.clock.WaitForSleepers(1, 20)) {
          f.window.clock.Advance(UITimelineRuler::kFollowPeriod);
          f.window.clock.WaitForDueSleepers();
        }
        return !f.ruler->IsFollowing();
      },
      60000));
  f.window.SetLockOwner(0);
  EXPECT_EQ(f.Marker(), 0);
  ASSERT_EQ(f.ruler->SetFollowing(true), kOk);
  EXPECT_NE(f.ruler->FollowGeneration(), first);
  f.source = 400;
  EXPECT_TRUE(f.PollUntil(400));
}

// Run under ThreadSanitizer: the thread polls (and locks the window) while
// the source is replaced and while the ruler is destroyed under the lock.
TEST(TimelineFollow, SourceReplacedAndRulerDestroyedWhileRunning) {
  Follow f;
  f.ruler->SetFollowing(true);
  std::atomic<bool> stop{false};
  std::atomic<int32_t> tick{1};
  std::thread driver([&] {
    while (!stop) {
      if (!f.window.clock.WaitForSleepers(1, 20)) continue;
      f.window.clock.Advance(UITimelineRuler::kFollowPeriod);
      f.window.clock.WaitForDueSleepers();
    }
  });
  // The sources stay inside the editor's visible range (0..100000), where
  // the ruler does not clamp them: a source that ran past it would stop the
  // marker for good, however long the driver polls.
  const auto source = [&tick] { return tick.fetch_add(16) % 65536 + 1; };
  for (int i = 0; i < 200; i++) {
    f.ruler->SetPositionSource(source);
    std::this_thread::yield();
  }
  // The marker keeps moving with the new sources: the driver's next poll
  // moves it.
  const int32_t seen = f.Marker();
  EXPECT_TRUE(Eventually([&] { return f.Marker() != seen; }, kWaitLimitMs));
  f.window.Lock();
  f.ruler.reset();  // as a window deletes its views: under the lock
  f.window.Unlock();
  stop = true;
  driver.join();
}

}  // namespace
