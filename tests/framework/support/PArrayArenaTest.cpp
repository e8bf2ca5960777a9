#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "framework/support/PArrayArena.h"
#include "framework/support/TArray.h"

namespace {

bool Aligned(const void* p) {
  return (reinterpret_cast<uintptr_t>(p) & 31) == 0;
}

bool AllZero(const TArray<int64_t>& a) {
  for (int32_t i = 0; i < a.Capacity(); i++)
    if (a.Items()[i] != 0) return false;
  return true;
}

}  // namespace

// Arrays sized inside a scope are carved from the arena, zeroed and aligned
// as heap storage is; outside any scope, after it closes, or once the arena
// is full, they come from the heap. Scopes nest.
TEST(PArrayArena, ScopedArraysAreCarvedWhileThereIsRoom) {
  PArrayArena* arena = PArrayArena::Create(1000);
  ASSERT_NE(arena, nullptr);
  EXPECT_GE(arena->Size(), size_t(1000));
  // A whole number of 32-byte steps each.
  const int32_t per_array = int32_t(arena->Size() / 3 / sizeof(int64_t)) & ~3;
  TArray<int64_t> outside, first, second, third, inner;
  outside.SetCapacity(per_array);
  EXPECT_FALSE(arena->Holds(outside.Items()));
  {
    PArrayArenaScope scope(arena);
    first.SetCapacity(per_array);
    second.SetCapacity(per_array);
    {
      PArrayArenaScope none(nullptr);
      inner.SetCapacity(per_array);
    }
    third.SetCapacity(2 * per_array);  // past what is left
  }
  EXPECT_TRUE(arena->Holds(first.Items()));
  EXPECT_TRUE(arena->Holds(second.Items()));
  EXPECT_FALSE(arena->Holds(inner.Items()));
  EXPECT_FALSE(arena->Holds(third.Items()));
  EXPECT_EQ(arena->Used(), 2 * per_array * sizeof(int64_t));
  for (const TArray<int64_t>* a : {&first, &second, &third}) {
    EXPECT_TRUE(Aligned(a->Items()));
    EXPECT_TRUE(AllZero(*a));
  }
  for (int32_t i = 0; i < per_array; i++) first.Append(i);
  for (int32_t i = 0; i < per_array; i++) second.Append(-i);
  EXPECT_EQ(first[per_array - 1], per_array - 1);
  EXPECT_EQ(second[per_array - 1], -(per_array - 1));
  arena->Release();
}

// The block lives on after its maker lets it go, while arrays use it: they
// grow, move, copy and are destroyed as usual, the last of them on another
// thread. (The sanitizer builds catch a block returned too early, and the
// leak checker one never returned.)
TEST(PArrayArena, ArraysKeepTheBlockAfterTheMakerReleasesIt) {
  PArrayArena* arena = PArrayArena::Create(64 * 1024);
  ASSERT_NE(arena, nullptr);
  auto a = std::make_unique<TArray<int64_t>>();
  auto b = std::make_unique<TArray<int64_t>>();
  {
    PArrayArenaScope scope(arena);
    a->SetCapacity(100);
    b->SetCapacity(100);
  }
  ASSERT_TRUE(arena->Holds(a->Items()));
  arena->Release();
  for (int32_t i = 0; i < 100; i++) a->Append(i);
  b->Append(7);

  // Growing moves a's elements out to the heap.
  a->Append(100);
  EXPECT_EQ(a->CountItems(), 101);
  EXPECT_EQ((*a)[50], 50);
  // A copy is the heap's; a move carries the block along.
  TArray<int64_t> copy(*b);
  TArray<int64_t> moved(std::move(*b));
  b.reset();
  a.reset();
  EXPECT_EQ(copy[0], 7);
  EXPECT_EQ(moved[0], 7);
  std::thread([m = std::move(moved)]() mutable {
    EXPECT_EQ(m[0], 7);
    TArray<int64_t> gone(std::move(m));
  }).join();
  EXPECT_EQ(copy[0], 7);
}

// Only the maker's reference: releasing it returns the block. A request too
// large to map is answered with no arena.
TEST(PArrayArena, ReleaseAloneAndRefusedSizes) {
  PArrayArena* arena = PArrayArena::Create(1);
  ASSERT_NE(arena, nullptr);
  arena->Release();
  EXPECT_EQ(PArrayArena::Create(0), nullptr);
  EXPECT_EQ(PArrayArena::Create(SIZE_MAX), nullptr);
  // Without a scope nothing is carved.
  void* aligned = nullptr;
  EXPECT_EQ(CarveFromOpenArrayArena(16, &aligned), nullptr);
}
