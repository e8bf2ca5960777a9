#include <gtest/gtest.h>

#include <cstring>

#include "framework/storage/PChunkPool.h"

TEST(PChunkPool, CutsPiecesFromBlocks) {
  PChunkPool pool(64, 100);
  EXPECT_EQ(pool.CountItems(), 1);
  auto* a = static_cast<uint8_t*>(pool.Allocate(32));
  auto* b = static_cast<uint8_t*>(pool.Allocate(32));
  EXPECT_EQ(b, a + 32);
  auto* c = static_cast<uint8_t*>(pool.Allocate(32));
  EXPECT_EQ(pool.CountItems(), 2);
  EXPECT_EQ(c, pool.ItemAt(1));
  EXPECT_EQ(pool.TotalSize(), 164u);
  EXPECT_EQ(pool.FreeInBlock(), 68u);
}

TEST(PChunkPool, LazyFirstBlockAndWastedRest) {
  PChunkPool lazy(0, 32000);
  EXPECT_EQ(lazy.CountItems(), 0);
  EXPECT_EQ(lazy.TotalSize(), 0u);
  lazy.Allocate(32);
  EXPECT_EQ(lazy.CountItems(), 1);
  EXPECT_EQ(lazy.TotalSize(), 32000u);

  PChunkPool pool(30, 100);
  auto* first = static_cast<uint8_t*>(pool.Allocate(20));
  auto* second = static_cast<uint8_t*>(pool.Allocate(16));
  EXPECT_EQ(pool.CountItems(), 2);
  EXPECT_NE(second, first + 20);  // the 10 bytes left in the first block stay unused
  EXPECT_EQ(pool.FreeInBlock(), 84u);
}

TEST(PChunkPool, OversizedRequestGetsABlockOfItsOwn) {
  PChunkPool pool(64, 100);
  pool.Allocate(10);
  auto* big = static_cast<uint8_t*>(pool.Allocate(1000));
  ASSERT_NE(big, nullptr);
  std::memset(big, 0xAB, 1000);  // the whole request is ours (ASan checks)
  // The chain goes on where it was.
  EXPECT_EQ(pool.CountItems(), 1);
  EXPECT_EQ(pool.FreeInBlock(), 54u);
  EXPECT_EQ(pool.TotalSize(), 1064u);
  auto* next = static_cast<uint8_t*>(pool.Allocate(4));
  EXPECT_EQ(next, pool.ItemAt(0) + 10);

  const char text[] = "copied";
  auto* copy = static_cast<char*>(pool.AllocateCopy(sizeof text, text));
  EXPECT_STREQ(copy, "copied");
}

TEST(PChunkPool, MegabyteBlocksAreWholeAndFreedWithThePool) {
  // Blocks this large come from the kernel as pages rather than the heap;
  // every byte must be usable and each kind freed its own way (ASan checks).
  constexpr uint32_t kMegabyte = 1u << 20;
  PChunkPool pool(2 * kMegabyte, kMegabyte);
  auto* first = static_cast<uint8_t*>(pool.Allocate(2 * kMegabyte));
  std::memset(first, 1, 2 * kMegabyte);
  auto* grown = static_cast<uint8_t*>(pool.Allocate(kMegabyte - 8));
  std::memset(grown, 2, kMegabyte - 8);
  auto* own = static_cast<uint8_t*>(pool.Allocate(3 * kMegabyte + 5));
  std::memset(own, 3, 3 * kMegabyte + 5);
  auto* small = static_cast<uint8_t*>(pool.Allocate(8));
  EXPECT_EQ(small, grown + kMegabyte - 8);
  EXPECT_EQ(pool.CountItems(), 2);
  EXPECT_EQ(pool.TotalSize(), uint64_t(6) * kMegabyte + 5);
  EXPECT_EQ(first[2 * kMegabyte - 1], 1);
}
