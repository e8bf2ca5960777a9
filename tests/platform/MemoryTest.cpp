#include "platform/Memory.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <future>
#include <vector>

namespace {

constexpr size_t kPage = 4096;
constexpr size_t kPages = 64;

// Pages of [block, block + bytes) the kernel has backed.
size_t ResidentPages(void* block, size_t bytes) {
  std::vector<unsigned char> in(bytes / kPage);
  if (mincore(block, bytes, in.data()) != 0) return 0;
  size_t count = 0;
  for (unsigned char page : in) count += page & 1;
  return count;
}

// A mapping of kPages pages, a few of them written already.
struct Mapping {
  explicit Mapping(int sharing) {
    block = static_cast<unsigned char*>(
        mmap(nullptr, kPages * kPage, PROT_READ | PROT_WRITE, sharing | MAP_ANONYMOUS, -1, 0));
    if (block == MAP_FAILED) block = nullptr;
    if (block) {
      memset(block + 3 * kPage, 0x5a, kPage);
      block[40 * kPage + 17] = 0x33;
    }
  }
  ~Mapping() {
    if (block) munmap(block, kPages * kPage);
  }
  void ExpectContentsKept() const {
    for (size_t i = 0; i < kPages * kPage; i++) {
      const unsigned char want = (i / kPage == 3) ? 0x5a : (i == 40 * kPage + 17) ? 0x33 : 0;
      if (block[i] != want) {
        ADD_FAILURE() << "byte " << i << " changed to " << int(block[i]);
        return;
      }
    }
  }
  unsigned char* block = nullptr;
};

// Private memory (a canvas) and memory shared with another process (a
// window's surface) are backed at once and keep what they held; an
// unaligned range covers the pages it touches.
TEST(Prefault, BacksPagesWithoutChangingThem) {
  for (int sharing : {MAP_PRIVATE, MAP_SHARED}) {
    SCOPED_TRACE(sharing == MAP_PRIVATE ? "private" : "shared");
    Mapping mapping(sharing);
    ASSERT_NE(mapping.block, nullptr);
    EXPECT_LT(ResidentPages(mapping.block, kPages * kPage), kPages);
    if (!platform::Prefault(mapping.block + 100, kPages * kPage - 200))
      GTEST_SKIP() << "this kernel cannot back pages in advance";
    EXPECT_EQ(ResidentPages(mapping.block, kPages * kPage), kPages);
    mapping.ExpectContentsKept();
  }
}

// A range with a hole, or nothing at all, is harmless: what is mapped
// keeps its contents, and the call reports what it could not do.
TEST(Prefault, HolesAndEmptyRanges) {
  EXPECT_TRUE(platform::Prefault(nullptr, 100));
  Mapping mapping(MAP_PRIVATE);
  ASSERT_NE(mapping.block, nullptr);
  EXPECT_TRUE(platform::Prefault(mapping.block, 0));
  ASSERT_EQ(munmap(mapping.block + 10 * kPage, kPage), 0);
  EXPECT_FALSE(platform::Prefault(mapping.block, kPages * kPage));
  for (size_t i = 0; i < 10 * kPage; i++) ASSERT_EQ(mapping.block[i], i / kPage == 3 ? 0x5a : 0);
  EXPECT_EQ(mapping.block[40 * kPage + 17], 0x33);
  munmap(mapping.block, 10 * kPage);
  munmap(mapping.block + 11 * kPage, (kPages - 11) * kPage);
  mapping.block = nullptr;
}

// In the background the pages are backed by the time `done` runs.
TEST(Prefault, InTheBackground) {
  Mapping mapping(MAP_SHARED);
  ASSERT_NE(mapping.block, nullptr);
  if (!platform::Prefault(mapping.block, kPage)) GTEST_SKIP() << "not on this kernel";
  std::promise<void> finished;
  ASSERT_TRUE(platform::PrefaultInBackground(mapping.block, kPages * kPage,
                                             [&finished] { finished.set_value(); }));
  finished.get_future().wait();
  EXPECT_EQ(ResidentPages(mapping.block, kPages * kPage), kPages);
  mapping.ExpectContentsKept();
}

// Plain pages come zeroed and writable, and freeing them leaves the memory
// right after the block alone (a block of 3 MB is not rounded up to huge
// pages when it goes).
TEST(PlainPages, ZeroedAndFreedExactly) {
  constexpr size_t kBytes = size_t(3) << 20;
  // A hole of the block's size with a page of ours right after it, where a
  // new mapping of that size lands.
  auto* hole = static_cast<unsigned char*>(mmap(nullptr, kBytes + kPage, PROT_READ | PROT_WRITE,
                                                MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(hole, MAP_FAILED);
  unsigned char* after = hole + kBytes;
  after[0] = 9;
  ASSERT_EQ(munmap(hole, kBytes), 0);
  auto* block = static_cast<unsigned char*>(platform::AllocatePlainPages(kBytes));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block[0], 0);
  EXPECT_EQ(block[kBytes - 1], 0);
  block[kBytes / 2] = 7;
  const bool adjacent = block + kBytes == after;
  platform::FreePlainPages(block, kBytes);
  unsigned char resident = 0;
  EXPECT_EQ(mincore(after, kPage, &resident), 0) << "the page after the block is still mapped";
  EXPECT_EQ(after[0], 9);
  munmap(after, kPage);
  if (!adjacent) GTEST_SKIP() << "the block did not land right before the page";
}

// Plain pages grow and shrink keeping what they hold, the pages grown
// zero, whether the block moves or not; sizes need not be whole pages.
TEST(PlainPages, ResizeKeepsTheContents) {
  struct Step {
    size_t bytes;
    const char* what;
  };
  const Step steps[] = {{size_t(3) << 20, "grown past a huge page"},
                        {(size_t(5) << 20) + 123, "grown to a part page"},
                        {size_t(1) << 20, "shrunk"},
                        {(size_t(1) << 20) + 1, "grown by one byte"},
                        {kPage / 2, "shrunk below a page"}};
  size_t bytes = (size_t(1) << 20) + 77;
  auto* block = static_cast<unsigned char*>(platform::AllocatePlainPages(bytes));
  ASSERT_NE(block, nullptr);
  for (size_t i = 0; i < bytes; i += 509) block[i] = static_cast<unsigned char>(i / 509 + 1);
  size_t written = bytes;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    auto* resized = static_cast<unsigned char*>(platform::ResizePlainPages(block, bytes, step.bytes));
    ASSERT_NE(resized, nullptr);
    block = resized;
    bytes = step.bytes;
    if (written > bytes) written = bytes;
    for (size_t i = 0; i < bytes; ++i) {
      const unsigned char want =
          i < written && i % 509 == 0 ? static_cast<unsigned char>(i / 509 + 1) : 0;
      if (block[i] != want) {
        ADD_FAILURE() << "byte " << i << " is " << int(block[i]) << ", not " << int(want);
        break;
      }
    }
    block[bytes - 1] = block[bytes - 1];  // the last byte is writable
  }
  platform::FreePlainPages(block, bytes);
}

}  // namespace
