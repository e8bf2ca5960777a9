/*
 * Checks TArray's storage rules: how capacity grows, when contents survive a change of size, and
 * how an index outside the array is clamped. Even an empty array keeps a capacity of 1, which
 * gives clamped reads a zeroed slot to land on. The tests compare the count and capacity
 * separately, because several calls change one without the other. Values copies the live elements
 * out so that whole arrays can be compared, and Aligned checks the 32-byte alignment expected of
 * the block.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "framework/support/TArray.h"

namespace {

std::vector<int32_t> Values(const TArray<int32_t>& a) {
  return std::vector<int32_t>(a.Items(), a.Items() + a.CountItems());
}

bool Aligned(const void* p) {
  return (reinterpret_cast<uintptr_t>(p) & 31) == 0;
}

// 440 is not a multiple of 32, so the element size alone does not bring about the alignment.
struct Wide {
  char bytes[440];
};

}  // namespace

TEST(TArray, ClampedAccess) {
  TArray<int32_t> three{10, 20, 30};
  struct Case {
    int32_t index;
    int32_t value;
  };
  // An index below zero reads the first element and one past the end reads the last, so 7 gives
  // 30.
  const Case cases[] = {{-5, 10}, {-1, 10}, {0, 10}, {1, 20}, {2, 30}, {3, 30}, {7, 30}};
  for (const auto& c : cases) EXPECT_EQ(three[c.index], c.value) << c.index;

  TArray<int32_t> empty;
  EXPECT_EQ(empty[0], 0);
  EXPECT_EQ(empty[5], 0);
  EXPECT_EQ(empty[-5], 0);
}

TEST(TArray, Construction) {
  TArray<int32_t> plain;
  EXPECT_EQ(plain.CountItems(), 0);
  EXPECT_EQ(plain.Capacity(), 1);
  EXPECT_EQ(plain.GrowStep(), 128);

  TArray<uint8_t> sized(5);
  EXPECT_EQ(sized.CountItems(), 5);
  for (int i = 0; i < 5; i++) EXPECT_EQ(sized[i], 0);
  TArray<uint8_t> negative(-3);
  EXPECT_EQ(negative.CountItems(), 0);
  EXPECT_EQ(negative.Capacity(), 1);

  // Empty braces call the default constructor rather than the list constructor, so the result must
  // match plain above.
  TArray<int32_t> none{};
  EXPECT_EQ(none.CountItems(), 0);
  EXPECT_EQ(none.Capacity(), 1);

  TArray<int32_t> copied = CopyIntArray({4, 5, 6});
  EXPECT_EQ(Values(copied), (std::vector<int32_t>{4, 5, 6}));
  EXPECT_EQ(copied.Capacity(), 3);
  EXPECT_EQ(CopyIntArray({}).Capacity(), 1);

  TArray<Wide> wide(3);
  EXPECT_TRUE(Aligned(wide.Items()));
}

TEST(TArray, AppendGrowth) {
  TArray<int32_t> a;
  a.Append(1);
  EXPECT_EQ(a.Capacity(), 1);
  a.Append(2);
  // A full array grows by the larger of the grow step and its own capacity: 1 + 128 = 129, then
  // 129 + 129 = 258.
  EXPECT_EQ(a.Capacity(), 129);
  for (int i = 3; i <= 129; i++) a.Append(i);
  EXPECT_EQ(a.Capacity(), 129);
  a.Append(130);
  EXPECT_EQ(a.Capacity(), 258);  // doubling once past the grow step
  EXPECT_TRUE(Aligned(a.Items()));
  for (int i = 0; i < 130; i++) ASSERT_EQ(a[i], i + 1);

  // Appending an element of the array itself while it grows.
  TArray<int32_t> self{7};
  // The argument may refer into the block that growth replaces, so its value has to outlive that
  // block.
  self.Append(self[0]);
  EXPECT_EQ(Values(self), (std::vector<int32_t>{7, 7}));
}

TEST(TArray, ManyAppendsGrowGeometrically) {
  TArray<int64_t> a;
  for (int i = 0; i < 100000; i++) a.Append(i);
  EXPECT_EQ(a.CountItems(), 100000);
  EXPECT_EQ(a[99999], 99999);
  // Doubling from 129 reaches 132096, the first capacity that holds 100000 items.
  EXPECT_LT(a.Capacity(), 200000);
}

TEST(TArray, SetCapacity) {
  TArray<int32_t> a;
  for (int i = 0; i < 15; i++) a.Append(i);
  a.SetCapacity(20, true);
  EXPECT_EQ(a.Capacity(), 20);

  a.SetCapacity(10);  // without force only grows
  EXPECT_EQ(a.Capacity(), 20);
  EXPECT_EQ(a.CountItems(), 15);

  // Only force shrinks. Cutting the capacity below the count cuts the count as well, so items 10
  // to 14 are lost and index 50 then clamps to the new last item.
  a.SetCapacity(10, true);
  EXPECT_EQ(a.Capacity(), 10);
  EXPECT_EQ(a.CountItems(), 10);
  EXPECT_EQ(Values(a), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(a[50], 9);

  a.SetCapacity(40);
  EXPECT_EQ(a.Capacity(), 40);
  EXPECT_EQ(a.CountItems(), 10);
  EXPECT_EQ(a[9], 9);
  EXPECT_TRUE(Aligned(a.Items()));
}

TEST(TArray, Reallocate) {
  TArray<int32_t> a{1, 2, 3};
  a.Reallocate(3);
  EXPECT_EQ(Values(a), (std::vector<int32_t>{1, 2, 3}));

  // Unlike SetCapacity, a change of size here zeroes the contents while the count stays at 3.
  // Asking for the present capacity, as above, leaves the values alone.
  a.Reallocate(8);
  EXPECT_EQ(a.Capacity(), 8);
  EXPECT_EQ(a.CountItems(), 3);
  EXPECT_EQ(Values(a), (std::vector<int32_t>{0, 0, 0}));

  // Shrinking below the count cuts the count, so clamped access stays inside.
  TArray<int32_t> big(100);
  big[99] = 5;
  big.Reallocate(4);
  EXPECT_EQ(big.CountItems(), 4);
  EXPECT_EQ(big[99], 0);
  big.Reallocate(0);
  EXPECT_EQ(big.Capacity(), 1);
  EXPECT_EQ(big.CountItems(), 1);
}

TEST(TArray, FunctionObjects) {
  TArray<int32_t> a{5, 8, 3, 8};
  int32_t index = -7;
  EXPECT_EQ(a.FindIf([](int32_t* v) { return *v == 9; }, &index), nullptr);
  // A failed search must not write to the index, so the marker is still there.
  EXPECT_EQ(index, -7);
  int32_t* found = a.FindIf([](int32_t* v) { return *v == 8; }, &index);
  EXPECT_EQ(found, &a.Items()[1]);
  EXPECT_EQ(index, 1);

  int32_t sum = 0;
  a.ForEach([&](int32_t* v) { sum += *v; });
  EXPECT_EQ(sum, 24);

  a.Sort([](int32_t x, int32_t y) { return x < y; });
  EXPECT_EQ(Values(a), (std::vector<int32_t>{3, 5, 8, 8}));

  std::function<bool(int32_t*)> empty;
  // The array has items, so the search does call the empty function, which throws.
  EXPECT_THROW(a.FindIf(empty), std::bad_function_call);
}

TEST(TArray, RemoveAt) {
  TArray<int32_t> a{1, 2, 3, 4};
  EXPECT_FALSE(a.RemoveAt(4));
  EXPECT_FALSE(a.RemoveAt(-1));
  EXPECT_TRUE(a.RemoveAt(1));
  EXPECT_EQ(Values(a), (std::vector<int32_t>{1, 3, 4}));
  EXPECT_TRUE(a.RemoveAt(2));
  EXPECT_EQ(Values(a), (std::vector<int32_t>{1, 3}));
}

TEST(TArray, CopyAndMove) {
  TArray<int32_t> a{1, 2, 3};
  a.SetCapacity(50);
  TArray<int32_t> b(a);
  // A copy is sized by the count, 3, and not by the source's capacity of 50.
  EXPECT_EQ(b.Capacity(), 3);
  b[0] = 9;
  EXPECT_EQ(a[0], 1);
  TArray<int32_t> c;
  c = b;
  EXPECT_EQ(Values(c), (std::vector<int32_t>{9, 2, 3}));
  TArray<int32_t> d(std::move(c));
  EXPECT_EQ(Values(d), (std::vector<int32_t>{9, 2, 3}));
  // Reading the moved-from array is intended here: it must be left empty but usable, with clamped
  // access still working.
  EXPECT_EQ(c.CountItems(), 0);
  EXPECT_EQ(c[0], 0);
}

TEST(TArray, SearchesAndRemovals) {
  TArray<int32_t> a{0, 256, 512};
  a.RemoveIf([](int32_t* v) { return *v >= 256; });
  EXPECT_EQ(Values(a), (std::vector<int32_t>{0}));

  TArray<int32_t> b{4, 9, 2, 9, 7};
  b.RemoveIf([](int32_t* v) { return *v == 9; });
  EXPECT_EQ(Values(b), (std::vector<int32_t>{4, 2, 7}));  // order kept
  EXPECT_EQ(b.FindIndexIf([](int32_t* v, int32_t) { return *v == 7; }), 2);
  EXPECT_EQ(b.FindIndexIf([](int32_t*, int32_t i) { return i == 1; }), 1);
  // The function gets the candidate and the best so far, and returns true to replace the best.
  EXPECT_EQ(*b.FindBest([](int32_t* c, int32_t* best) { return *c > *best; }), 7);
  int32_t weighted = 0;
  b.ForEachIndexed([&](int32_t* v, int32_t i) { weighted += *v * i; });
  EXPECT_EQ(weighted, 0 * 4 + 1 * 2 + 2 * 7);

  TArray<int32_t> empty;
  EXPECT_EQ(empty.FindIndexIf([](int32_t*, int32_t) { return true; }), -1);
  EXPECT_EQ(empty.FindBest([](int32_t*, int32_t*) { return true; }), nullptr);

  std::function<bool(int32_t*, int32_t)> none;
  EXPECT_THROW(b.FindIndexIf(none), std::bad_function_call);
}

TEST(TArray, InsertAt) {
  TArray<int16_t> a{1, 2, 3};
  // An index of -1 or past the end appends. The steps give 1 9 2 3, then 1 9 2 3 7, then 5 1 9 2 3
  // 7, and finally 4 at the end.
  a.InsertAt(1, 9);
  a.InsertAt(-1, 7);
  a.InsertAt(0, 5);
  a.InsertAt(99, 4);
  EXPECT_EQ(std::vector<int16_t>(a.Items(), a.Items() + a.CountItems()),
            (std::vector<int16_t>{5, 1, 9, 2, 3, 7, 4}));

  // Inserting an element of the array itself while it grows.
  TArray<int32_t> b{1};
  for (int i = 0; i < 300; i++) b.InsertAt(0, b[b.CountItems() - 1]);
  EXPECT_EQ(b.CountItems(), 301);
  EXPECT_EQ(b[0], 1);

  struct Pair {
    int32_t x, y;
  };
  TArray<Pair> c;
  // Without a value the new element is zeroed, and the returned reference gives the caller a way
  // to fill it in.
  Pair& zero = c.InsertAt(-1);
  EXPECT_EQ(zero.x, 0);
  EXPECT_EQ(zero.y, 0);
  c.MakeEmpty();
  EXPECT_EQ(c.CountItems(), 0);
}
