/*
 * Checks a list of untyped pointers that keeps up to 8 items inside the object and moves to a heap
 * array beyond that. A capacity of 0 means the items are still inline. Small integers cast to
 * pointers serve as items: Fill adds a run of them and Values reads them back for comparison. The
 * exact capacities expected here pin down how each way of growing chooses its size.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "framework/support/PList.h"

namespace {

// Such a pointer is just a number in disguise and must not be dereferenced.
void* P(intptr_t v) {
  return reinterpret_cast<void*>(v);
}
intptr_t V(void* p) {
  return reinterpret_cast<intptr_t>(p);
}

std::vector<intptr_t> Values(const PList& list) {
  std::vector<intptr_t> out;
  for (int32_t i = 0; i < list.CountItems(); i++) out.push_back(V(list.ItemAt(i)));
  return out;
}

// The item at index i of a list that was empty is first + i, which the checks below count on.
void Fill(PList& list, int n, intptr_t first = 1) {
  for (int i = 0; i < n; i++) list.AddItem(P(first + i));
}

}  // namespace

TEST(PList, CapacityWhileAppending) {
  // Room for 8 inside; the 9th item makes a heap array of 128, the 129th
  // one of 256; beyond that growth is geometric.
  struct Case {
    int items;
    int32_t capacity;
  };
  const Case cases[] = {{0, 0}, {8, 0}, {9, 128}, {128, 128}, {129, 256}, {256, 256}, {257, 512}};
  for (const auto& c : cases) {
    PList list;
    Fill(list, c.items);
    EXPECT_EQ(list.Capacity(), c.capacity) << c.items;
    EXPECT_EQ(list.CountItems(), c.items);
    // With no items this asks for index -1 and expects null.
    EXPECT_EQ(list.ItemAt(c.items - 1), c.items ? P(c.items) : nullptr);
  }
}

TEST(PList, ManyAppendsKeepOrder) {
  PList list;
  const int n = 100000;
  Fill(list, n);
  ASSERT_EQ(list.CountItems(), n);
  // The step of 997 samples the list instead of comparing all 100000 items.
  for (int i = 0; i < n; i += 997) EXPECT_EQ(V(list.ItemAt(i)), i + 1);
  // Geometric growth: far fewer than n / 128 reallocations leave slack below 2x.
  EXPECT_LT(list.Capacity(), 2 * n);
}

TEST(PList, ItemAtOutOfRange) {
  PList list;
  Fill(list, 3);
  EXPECT_EQ(list.ItemAt(-1), nullptr);
  EXPECT_EQ(list.ItemAt(3), nullptr);
  EXPECT_EQ(list.ItemAt(2), P(3));
}

TEST(PList, InsertAtIndex) {
  struct Case {
    int32_t index;
    std::vector<intptr_t> expected;
  };
  const Case cases[] = {
      {0, {9, 1, 2, 3}},  {1, {1, 9, 2, 3}},
      {2, {1, 2, 9, 3}},  {3, {1, 2, 3, 9}},  // index equal to count appends
      {-1, {1, 2, 3, 9}}, {100, {1, 2, 3, 9}},
  };
  for (const auto& c : cases) {
    PList list;
    Fill(list, 3);
    list.AddItem(P(9), c.index);
    EXPECT_EQ(Values(list), c.expected) << c.index;
  }
}

TEST(PList, InsertIntoFullInlineMovesToHeap) {
  PList list;
  Fill(list, 8);
  // The inline room is full, so the 8 items have to move to the heap and shift by one to make way
  // at the front.
  list.AddItem(P(0), 0);
  EXPECT_EQ(list.Capacity(), 128);
  EXPECT_EQ(Values(list), (std::vector<intptr_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(PList, AddList) {
  PList list, empty, two;
  Fill(list, 3);
  // Adding nothing reports false and allocates nothing.
  EXPECT_FALSE(list.AddList(empty));
  EXPECT_EQ(list.Capacity(), 0);
  Fill(two, 2, 10);
  EXPECT_TRUE(list.AddList(two));
  // The five items would fit inline, yet AddList moves to a heap array, with 20 slots to spare.
  EXPECT_EQ(list.Capacity(), 25);
  EXPECT_EQ(Values(list), (std::vector<intptr_t>{1, 2, 3, 10, 11}));

  EXPECT_TRUE(list.AddListAtFront(two));
  EXPECT_EQ(Values(list), (std::vector<intptr_t>{10, 11, 1, 2, 3, 10, 11}));
}

TEST(PList, AddListToItself) {
  PList list;
  Fill(list, 5);
  // The source grows while it is being read, so its count has to be taken beforehand, and its
  // items must survive a change of array.
  list.AddList(list);
  EXPECT_EQ(Values(list), (std::vector<intptr_t>{1, 2, 3, 4, 5, 1, 2, 3, 4, 5}));
  PList front;
  Fill(front, 3);
  front.AddListAtFront(front);
  EXPECT_EQ(Values(front), (std::vector<intptr_t>{1, 2, 3, 1, 2, 3}));
}

TEST(PList, Copies) {
  PList nine;
  Fill(nine, 9);
  PList copy(nine);
  // 9 items plus 128 spare. The copy is sized from the count, not from the source's capacity of
  // 128.
  EXPECT_EQ(copy.Capacity(), 137);
  EXPECT_EQ(Values(copy), Values(nine));

  PList three;
  Fill(three, 3);
  PList small(three);
  EXPECT_EQ(small.Capacity(), 0);
  EXPECT_EQ(Values(small), Values(three));

  // Assignment drops the old heap array and copies by the same rule.
  PList target;
  Fill(target, 200);
  target = three;
  // The list returns to its inline room although it had a heap array of 256.
  EXPECT_EQ(target.Capacity(), 0);
  EXPECT_EQ(Values(target), Values(three));
  target = nine;
  EXPECT_EQ(target.Capacity(), 137);
  PList& same = target;  // self-assignment, through a second name
  // Dropping the old array before copying would destroy the very items to be copied.
  target = same;
  EXPECT_EQ(Values(target), Values(nine));
}

TEST(PList, RemoveAndReplace) {
  PList list;
  Fill(list, 4);
  EXPECT_EQ(list.RemoveItemAt(4), nullptr);
  EXPECT_EQ(list.RemoveItemAt(-1), nullptr);
  EXPECT_EQ(list.RemoveItemAt(1), P(2));
  EXPECT_EQ(Values(list), (std::vector<intptr_t>{1, 3, 4}));

  EXPECT_FALSE(list.RemoveItem(P(99)));
  EXPECT_EQ(Values(list), (std::vector<intptr_t>{1, 3, 4}));
  EXPECT_TRUE(list.RemoveItem(P(4)));
  EXPECT_EQ(Values(list), (std::vector<intptr_t>{1, 3}));
  // A null item is removed but reported as false.
  list.AddItem(nullptr);
  // The result says whether a non-null item was taken out, so the count is what shows the removal.
  EXPECT_FALSE(list.RemoveItem(nullptr));
  EXPECT_EQ(list.CountItems(), 2);

  EXPECT_TRUE(list.ReplaceItem(0, P(7)));
  // Two items are left, so index 2 is just past the end: ReplaceItem does not append.
  EXPECT_FALSE(list.ReplaceItem(2, P(7)));
  EXPECT_EQ(Values(list), (std::vector<intptr_t>{7, 3}));
}

TEST(PList, EmptyingKeepsHeapArray) {
  PList list;
  Fill(list, 20);
  list.MakeEmpty();
  EXPECT_EQ(list.CountItems(), 0);
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_EQ(list.Capacity(), 128);
  // Reset takes the capacity it is given as it stands, here 300.
  list.Reset(300);
  EXPECT_EQ(list.Capacity(), 300);
}

TEST(PList, EnsureCapacity) {
  PList list;
  list.EnsureCapacity(0);
  EXPECT_EQ(list.Capacity(), 0);
  Fill(list, 8);
  // Never below the count, so the 8 inline items fit.
  list.EnsureCapacity(5);
  EXPECT_EQ(list.Capacity(), 8);
  EXPECT_EQ(Values(list), (std::vector<intptr_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  list.AddItem(P(9));
  // The 9th item makes the full heap array of 8 grow by 128; from inline room the same append
  // would give 128.
  EXPECT_EQ(list.Capacity(), 136);
  list.EnsureCapacity(50);
  // A request below the current capacity changes nothing.
  EXPECT_EQ(list.Capacity(), 136);
}

TEST(PList, Swaps) {
  PList list;
  Fill(list, 3);
  EXPECT_TRUE(list.SwapItems(0, 2));
  EXPECT_FALSE(list.SwapItems(0, 3));
  EXPECT_EQ(Values(list), (std::vector<intptr_t>{3, 2, 1}));

  PList heap;
  Fill(heap, 20, 100);
  // Remembered to show that the array changes hands without being copied. The other side's three
  // items live inside their object and have to be copied across.
  void** heap_items = heap.Items();
  list.SwapContents(heap);
  EXPECT_EQ(list.Items(), heap_items);
  EXPECT_EQ(list.Capacity(), 128);
  EXPECT_EQ(list.CountItems(), 20);
  EXPECT_EQ(heap.Capacity(), 0);
  EXPECT_EQ(Values(heap), (std::vector<intptr_t>{3, 2, 1}));
  // The inline side must use its own room: adding to it leaves the other alone.
  heap.AddItem(P(4));
  // Had the fourth item gone into the swapped array, index 3 would now hold 4.
  EXPECT_EQ(V(list.ItemAt(3)), 103);
}

TEST(PList, SortItems) {
  PList list;
  for (intptr_t v : {5, 3, 9, 1}) list.AddItem(P(v));
  // The comparator gets the addresses of two slots, not the items, hence the extra dereference.
  // Comparing instead of subtracting avoids squeezing a wide difference into an int.
  list.SortItems([](const void* a, const void* b) {
    intptr_t x = V(*static_cast<void*const*>(a)), y = V(*static_cast<void*const*>(b));
    return x < y ? -1 : x > y ? 1 : 0;
  });
  EXPECT_EQ(Values(list), (std::vector<intptr_t>{1, 3, 5, 9}));
}
