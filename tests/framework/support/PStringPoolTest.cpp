/*
 * Checks the pool that packs many texts into blocks and hands out pointers to the stored copies.
 * Add copies a text into the block being filled or opens another one, Lookup searches the stored
 * texts, and Find joins the two by adding what Lookup would miss. Tests compare pointers, not just
 * contents, because the address shows which copy and which block a text came from.
 */
#include <gtest/gtest.h>

#include <string>

#include "framework/support/PStringPool.h"

TEST(PStringPool, FillsBlocksInTurn) {
  PStringPool pool(16);
  // A pool with a block size opens its first block at once.
  EXPECT_EQ(pool.CountItems(), 1);
  EXPECT_EQ(pool.FreeBytes(), 16);

  const char* first = pool.Add("twelve bytes");
  EXPECT_STREQ(first, "twelve bytes");
  EXPECT_EQ(pool.FreeBytes(), 3);  // used 13
  EXPECT_EQ(first, pool.ItemAt(0));

  // 3 bytes need 5 (text, terminator, end mark): a new block.
  const char* second = pool.Add("abc");
  EXPECT_EQ(pool.CountItems(), 2);
  EXPECT_EQ(second, pool.ItemAt(1));
  // UsedBytes counts whole blocks, 2 * 16, whatever their filling; FreeBytes looks at the current
  // block alone, 16 - 4 = 12.
  EXPECT_EQ(pool.UsedBytes(), 32);
  EXPECT_EQ(pool.FreeBytes(), 12);
}

TEST(PStringPool, LookupAndFind) {
  PStringPool pool(64);
  const char* a = pool.Add("one");
  const char* b = pool.Add("two");
  EXPECT_EQ(pool.Lookup("two"), b);
  // A stored text matches only as a whole, so a prefix of "two" is not found.
  EXPECT_EQ(pool.Lookup("tw"), nullptr);
  EXPECT_EQ(pool.Lookup("three"), nullptr);
  EXPECT_EQ(pool.Find("one"), a);
  const char* c = pool.Find("three");
  EXPECT_STREQ(c, "three");
  EXPECT_EQ(pool.Find("three"), c);
  // Every Add stores a new copy.
  EXPECT_NE(pool.Add("one"), a);
  // With two equal copies stored, the earlier one is returned.
  EXPECT_EQ(pool.Lookup("one"), a);
}

// An empty text is a lone zero byte, which a search must not take for the end mark of the block.
// Null is stored as an empty text too, yet looking up "" finds nothing.
TEST(PStringPool, EmptyTextDoesNotHideLaterTexts) {
  PStringPool pool(64);
  EXPECT_STREQ(pool.Add(""), "");
  EXPECT_STREQ(pool.Add(nullptr), "");
  const char* after = pool.Add("after");
  EXPECT_EQ(pool.Lookup("after"), after);
  EXPECT_EQ(pool.Lookup(""), nullptr);
}

TEST(PStringPool, LongTextGetsItsOwnBlock) {
  // 15 bytes (block size - 1) is the shortest text that cannot fit a 16-byte block.
  for (int length : {15, 16, 17, 100}) {
    PStringPool pool(16);
    const char* small = pool.Add("ab");
    std::string text(size_t(length), 'x');
    const char* stored = pool.Add(text.c_str());
    EXPECT_EQ(std::string(stored), text) << length;
    EXPECT_EQ(pool.Lookup(text.c_str()), stored) << length;
    // Filling goes on in the block that was being filled.
    const char* next = pool.Add("cd");
    // "ab" and its terminator take 3 bytes, so "cd" lands right behind them and the large block
    // has not become the current one.
    EXPECT_EQ(next, small + 3) << length;
    EXPECT_EQ(pool.Lookup("cd"), next);
    EXPECT_EQ(pool.Lookup("ab"), small);
  }
}

TEST(PStringPool, LongestFittingTextOpensNormalBlock) {
  PStringPool pool(16);
  pool.Add("ab");
  // 14 bytes plus terminator and end mark fill 16 exactly. The end mark is not counted as used,
  // which leaves 1 byte free.
  const char* fits = pool.Add(std::string(14, 'y').c_str());
  EXPECT_EQ(fits, pool.ItemAt(1));
  EXPECT_EQ(pool.FreeBytes(), 1);
}

TEST(PStringPool, NoBlockSize) {
  PStringPool pool(0);
  EXPECT_EQ(pool.CountItems(), 0);
  const char* a = pool.Add("a");
  const char* b = pool.Add("b");
  EXPECT_EQ(pool.Lookup("a"), a);
  EXPECT_EQ(pool.Lookup("b"), b);
  // Without a block size each text gets a block of its own: 1 byte of text, a terminator and an
  // end mark, twice.
  EXPECT_EQ(pool.UsedBytes(), 6);
}
