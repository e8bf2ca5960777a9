#include "platform/PlatformThread.h"

#include <errno.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

namespace {

constexpr int kPriority = 10;
constexpr int kCapSysNice = 23;

// Capabilities belong to a thread: dropping one from the calling thread's
// effective set leaves the rest of the process as it was. True on success.
bool DropSysNiceFromThisThread() {
  __user_cap_header_struct header{};
  header.version = _LINUX_CAPABILITY_VERSION_3;
  __user_cap_data_struct data[2] = {};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  data[kCapSysNice / 32].effective &= ~(1u << (kCapSysNice % 32));
  return syscall(SYS_capset, &header, data) == 0;
}

struct RealtimeOutcome {
  int result = -1;
  bool realtime_after = true;
};

// Each request runs on a fresh thread so that a granted one never leaves a
// test thread running real-time.
RealtimeOutcome RequestOnFreshThread(int priority, bool drop_privilege) {
  RealtimeOutcome outcome;
  std::thread([&] {
    if (drop_privilege && !DropSysNiceFromThisThread()) return;
    outcome.result = PlatformSetThreadRealtime(priority);
    outcome.realtime_after = PlatformThreadIsRealtime();
  }).join();
  return outcome;
}

}  // namespace

TEST(PlatformThread, RealtimeRequestIsGrantedOrRefusedAndARefusalChangesNothing) {
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_RTPRIO, &limit), 0);
  bool limit_allows = limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= rlim_t(kPriority);

  // Without CAP_SYS_NICE only RLIMIT_RTPRIO can grant it.
  RealtimeOutcome unprivileged = RequestOnFreshThread(kPriority, true);
  EXPECT_EQ(unprivileged.result, limit_allows ? 0 : EPERM);
  EXPECT_EQ(unprivileged.realtime_after, limit_allows);

  // Whatever this process may do: the answer and the thread's state agree.
  RealtimeOutcome as_is = RequestOnFreshThread(kPriority, false);
  ASSERT_TRUE(as_is.result == 0 || as_is.result == EPERM) << as_is.result;
  EXPECT_EQ(as_is.realtime_after, as_is.result == 0);

  for (int priority : {kRealtimePriorityMin - 1, kRealtimePriorityMax + 1}) {
    RealtimeOutcome out_of_range = RequestOnFreshThread(priority, false);
    EXPECT_EQ(out_of_range.result, EINVAL) << priority;
    EXPECT_FALSE(out_of_range.realtime_after) << priority;
  }
  EXPECT_FALSE(PlatformThreadIsRealtime());
}

TEST(PlatformThread, TimerSlackIsTheCallingThreadsOwn) {
  int64_t main_slack = PlatformThreadTimerSlack();
  int64_t set_slack = -1;
  int result = -1;
  int invalid = 0;
  std::thread([&] {
    result = PlatformSetThreadTimerSlack(1);
    set_slack = PlatformThreadTimerSlack();
    invalid = PlatformSetThreadTimerSlack(0);
  }).join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(set_slack, 1);
  EXPECT_EQ(invalid, EINVAL);
  EXPECT_EQ(PlatformThreadTimerSlack(), main_slack);
}
