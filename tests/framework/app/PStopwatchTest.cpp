/*
 * Checks that a stopwatch counts microseconds from its construction, puts them into its text and
 * writes that text to stderr when it is destroyed. A virtual clock gives exact figures, while the
 * last test waits on the real one.
 */
#include <gtest/gtest.h>

#include "Eventually.h"
#include "framework/app/PClock.h"
#include "framework/app/PStopwatch.h"

TEST(PStopwatch, ReportsFormattedElapsedTimeAtScopeEnd) {
  PVirtualClock clock;
  // Installed before the watch, so that its start time comes from this clock too.
  PScopedClock installed(&clock);
  testing::internal::CaptureStderr();
  {
    PStopwatch watch("took %lld us\n");
    EXPECT_EQ(watch.Elapsed(), 0);
    clock.Advance(1500);
    EXPECT_EQ(watch.Elapsed(), 1500);
    EXPECT_STREQ(watch.ElapsedText().Text(), "took 1500 us\n");
    clock.Advance(500);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "took 2000 us\n");
}

TEST(PStopwatch, NameWithoutConversionIsReportedUnchanged) {
  testing::internal::CaptureStderr();
  {
    PStopwatch watch(PString("plain name"));
    EXPECT_GE(watch.Elapsed(), 0);
    EXPECT_STREQ(watch.ElapsedText().Text(), "plain name");
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "plain name");
}

TEST(PStopwatch, ElapsedGrowsOnTheRealClock) {
  PStopwatch watch("");
  int64_t first = watch.Elapsed();
  EXPECT_GE(first, 0);
  // The clock's own movement is the event waited for.
  EXPECT_TRUE(Eventually([&] { return watch.Elapsed() > first; }));
}
