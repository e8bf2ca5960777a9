#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <new>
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
  // The reference lives in storage the test keeps. Once it is gone the test
  // fills that storage with the lock's address, as whatever is put there
  // next may hold: the lock's death must leave it alone (a forgotten slot
  // that still points at the lock would be cleared).
  alignas(PLockRef) unsigned char storage[sizeof(PLockRef)];
  auto lock = std::make_unique<PLinkedLock>();
  PLinkedLock* const address = lock.get();
  auto* ref = new (storage) PLockRef(address, 0);
  ref->~PLockRef();
  for (size_t at = 0; at + sizeof(address) <= sizeof(storage); at += sizeof(address))
    std::memcpy(storage + at, &address, sizeof(address));
  lock.reset();
  for (size_t at = 0; at + sizeof(address) <= sizeof(storage); at += sizeof(address)) {
    PLinkedLock* kept = nullptr;
    std::memcpy(&kept, storage + at, sizeof(kept));
    EXPECT_EQ(kept, address) << "written at byte " << at;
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
