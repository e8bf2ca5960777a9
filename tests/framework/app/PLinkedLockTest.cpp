#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "framework/app/PLinkedLock.h"

TEST(PLinkedLock, ReferencesAreClearedWhenTheLockDies) {
  auto lock = std::make_unique<PLinkedLock>();
  PLockRef ref(lock.get(), 42);
  PLockRef copy = ref;
  EXPECT_TRUE(ref.Lock());
  ref.Unlock();
  lock.reset();
  EXPECT_EQ(ref.Target(), nullptr);
  EXPECT_EQ(copy.Target(), nullptr);
  EXPECT_FALSE(ref.Lock());
  EXPECT_EQ(ref.Value(), 42);
}

TEST(PLinkedLock, RepointedReferenceKeepsItsNewTarget) {
  PLinkedLock second;
  PLockRef ref;
  {
    PLinkedLock first;
    ref.SetTo(&first, 1);
    ref.SetTo(&second, 2);
  }
  EXPECT_EQ(ref.Target(), &second);
  ref.Clear(&second);
  EXPECT_EQ(ref.Target(), nullptr);
}

TEST(PLinkedLock, ReferenceThatGoesFirstIsNeverWrittenLater) {
  PLinkedLock lock;
  {
    // Under ASan a write through a forgotten slot would hit freed memory.
    auto ref = std::make_unique<PLockRef>(&lock, 0);
  }
}

namespace {
int gCallbacks = 0;
void CountCallback() {
  gCallbacks++;
}
}  // namespace

TEST(PLinkedLock, BothWaysLinkIsUndoneWithCallback) {
  gCallbacks = 0;
  PLinkedLock b;
  {
    PLinkedLock a;
    a.Link(&b, true, &CountCallback);
    EXPECT_TRUE(a.IsLinked(&b));
    EXPECT_TRUE(b.IsLinked(&a));
  }
  EXPECT_EQ(gCallbacks, 1);
  EXPECT_FALSE(b.IsLinked(nullptr));
  PLinkedLock c;
  EXPECT_FALSE(b.IsLinked(&c));
  b.Link(&c, false, nullptr);
  b.Unlink(&c);
  EXPECT_FALSE(b.IsLinked(&c));
}

namespace {
PLinkedLock* gDying = nullptr;
std::atomic<int> gOtherThreadAnswer{-1};
void TryFromOtherThread() {
  std::thread other([] { gOtherThreadAnswer = gDying->Lock() ? 1 : 0; });
  other.join();
}
}  // namespace

TEST(PLinkedLock, OtherThreadsAreRefusedDuringDestruction) {
  PLinkedLock partner;
  {
    PLinkedLock dying;
    gDying = &dying;
    dying.Link(&partner, false, &TryFromOtherThread);
  }
  EXPECT_EQ(gOtherThreadAnswer.load(), 0);
}
