#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <thread>
#include <vector>

#include "platform/LazyLibrary.h"

namespace lazy {
// zlib is on every machine the program runs on, and its header says what
// the loaded function must return.
constexpr const char kZlib[] = "libz.so.1";
QUORL_LAZY_FUNCTION(kZlib, zlibVersion);
QUORL_LAZY_FUNCTION(kZlib, crc32);
}  // namespace lazy

namespace {

TEST(LazyLibrary, OpensOnFirstUseAndCallsThroughTheHeadersSignature) {
  ASSERT_TRUE(platform::LibraryAvailable(lazy::kZlib));
  EXPECT_STREQ(lazy::zlibVersion(), ZLIB_VERSION);
  const char text[] = "123456789";
  EXPECT_EQ(lazy::crc32(0, reinterpret_cast<const Bytef*>(text), 9), 0xCBF43926u);
}

TEST(LazyLibrary, MissingLibrariesAndSymbolsAreReportedNotGuessed) {
  const char* error = nullptr;
  EXPECT_FALSE(platform::LibraryAvailable("libquorl-no-such-library.so.7", &error));
  ASSERT_NE(error, nullptr);
  EXPECT_NE(std::strstr(error, "libquorl-no-such-library.so.7"), nullptr) << error;
  EXPECT_EQ(platform::LibrarySymbol("libquorl-no-such-library.so.7", "anything"), nullptr);
  EXPECT_EQ(platform::LibrarySymbol(lazy::kZlib, "quorl_no_such_function"), nullptr);
}

// Threads calling a function for the first time at once all get it.
TEST(LazyLibrary, FirstCallsFromManyThreads) {
  std::vector<std::thread> threads;
  std::vector<uLong> sums(8);
  for (size_t i = 0; i < sums.size(); i++)
    threads.emplace_back([&sums, i] { sums[i] = lazy::crc32(0, nullptr, 0); });
  for (std::thread& t : threads) t.join();
  for (uLong sum : sums) EXPECT_EQ(sum, 0u);
}

// Asking whether a library is in the process does not bring it in.
TEST(LazyLibrary, LoadedIsAskedWithoutOpening) {
  EXPECT_TRUE(platform::LibraryLoaded("libc.so.6"));
  EXPECT_FALSE(platform::LibraryLoaded("libquorl-no-such-library.so.7"));
  // Installed with the program's other libraries, and linked by no test.
  const char* later = "libfribidi.so.0";
  ASSERT_FALSE(platform::LibraryLoaded(later));
  EXPECT_FALSE(platform::LibraryLoaded(later));
  ASSERT_TRUE(platform::LibraryAvailable(later));
  EXPECT_TRUE(platform::LibraryLoaded(later));
}

}  // namespace
