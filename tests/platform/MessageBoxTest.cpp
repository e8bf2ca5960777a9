#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/MessageBox.h"
#include "tests/framework/app/Eventually.h"

namespace {

std::string gLast;

void Remember(const char* caption, const char* text, platform::MessageBoxIcon) {
  gLast = std::string(caption) + "|" + text;
}

}  // namespace

// Without a display the box's words still reach the user, on standard error;
// an installed function takes over until it is removed again.
TEST(MessageBox, PrintsUntilAFunctionIsInstalled) {
  testing::internal::CaptureStderr();
  platform::ShowMessageBox("Caption", "Some text", platform::MessageBoxIcon::kError);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Caption: Some text\n");

  EXPECT_EQ(platform::SetMessageBoxFunction(Remember), nullptr);
  testing::internal::CaptureStderr();
  platform::ShowMessageBox("A", "b", platform::MessageBoxIcon::kWarning);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(gLast, "A|b");

  EXPECT_EQ(platform::SetMessageBoxFunction(nullptr), &Remember);
  testing::internal::CaptureStderr();
  platform::ShowMessageBox(nullptr, nullptr, platform::MessageBoxIcon::kInformation);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), ": \n");
}

namespace {

// A box that stays open until the test lets it close.
std::mutex gBoxLock;
std::condition_variable gBoxChanged;
bool gInBox = false, gMayClose = false, gClosed = false;

void HeldOpen(const char*, const char*, platform::MessageBoxIcon) {
  std::unique_lock<std::mutex> hold(gBoxLock);
  gInBox = true;
  gBoxChanged.notify_all();
  gBoxChanged.wait(hold, [] { return gMayClose; });
  gClosed = true;
  gBoxChanged.notify_all();
}

}  // namespace

// A process ending at once writes its settings while a box may be open: the
// thread that showed the box must not go on into them. With no box open
// nothing is held, and later boxes show as before.
TEST(MessageBox, EndingAtOnceHoldsTheCallersOfOpenBoxesOnly) {
  EXPECT_FALSE(platform::HoldBoxCallersForTheEnd());
  EXPECT_EQ(platform::SetMessageBoxFunction(Remember), nullptr);
  platform::ShowMessageBox("after", "nothing held", platform::MessageBoxIcon::kWarning);
  EXPECT_EQ(gLast, "after|nothing held");
  EXPECT_EQ(platform::SetMessageBoxFunction(nullptr), &Remember);

  // In a child process: once held, the callers never return.
  EXPECT_EXIT(
      {
        platform::SetMessageBoxFunction(HeldOpen);
        std::atomic<bool> went_on{false};
        std::thread shower([&] {
          platform::ShowMessageBox("Settings", "held", platform::MessageBoxIcon::kWarning);
          went_on = true;
          _exit(3);
        });
        shower.detach();
        {
          std::unique_lock<std::mutex> hold(gBoxLock);
          gBoxChanged.wait(hold, [] { return gInBox; });
        }
        if (platform::OpenMessageBoxes() != 1 || !platform::HoldBoxCallersForTheEnd()) _exit(2);
        {
          std::unique_lock<std::mutex> hold(gBoxLock);
          gMayClose = true;
          gBoxChanged.notify_all();
          gBoxChanged.wait(hold, [] { return gClosed; });
        }
        // Asked again, the box still counts as open: its caller is held.
        _exit(platform::HoldBoxCallersForTheEnd() && !went_on ? 0 : 4);
      },
      testing::ExitedWithCode(0), "");
}

namespace {

// A box shown by helper programs, the next tried when one ends without an
// answer (as the display library goes from one way of showing a box to
// the next): each helper waits for good.
std::atomic<int32_t> gHelpersStarted{0};
std::mutex gHelperLock;
std::vector<pid_t> gHelpers;  // under gHelperLock

void ShownByHelpers(const char*, const char*, platform::MessageBoxIcon) {
  platform::BeginBoxHelper();
  for (int32_t attempt = 0; attempt < 3; attempt++) {
    const pid_t child = fork();
    if (child == 0) {
      for (;;) pause();
    }
    if (child < 0) break;
    {
      std::lock_guard<std::mutex> guard(gHelperLock);
      gHelpers.push_back(child);
    }
    gHelpersStarted++;
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  platform::EndBoxHelper();
}

}  // namespace

// Ending at once ends a box's helper, and the helpers the box function
// starts in its stead, until it has stopped starting them: none is left.
TEST(MessageBox, EndingAtOnceLeavesNoHelperBehind) {
  EXPECT_EXIT(
      {
        platform::SetMessageBoxFunction(ShownByHelpers);
        std::thread shower([] {
          platform::ShowMessageBox("Settings", "held", platform::MessageBoxIcon::kWarning);
        });
        shower.detach();
        ASSERT_TRUE(Eventually([&] { return gHelpersStarted.load() != 0; }, kWaitLimitMs));
        if (!platform::HoldBoxCallersForTheEnd()) _exit(2);
        platform::EndMessageBoxHelpers();
        // The box's thread tried every helper and has stopped starting
        // them; each is gone (reaped by that thread).
        std::lock_guard<std::mutex> guard(gHelperLock);
        for (pid_t helper : gHelpers)
          if (kill(helper, 0) == 0) _exit(3);
        _exit(gHelpersStarted.load() == 3 && gHelpers.size() == 3 ? 0 : 4);
      },
      testing::ExitedWithCode(0), "");
}
