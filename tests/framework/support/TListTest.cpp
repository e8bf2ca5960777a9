/*
 * Checks a list of pointers in three forms: the untyped PList, the typed TList, and TOwnedList,
 * which deletes its items unless told not to. Up to eight items live inside the list object, shown
 * as a capacity of 0; the ninth moves them to a heap array of 128. Ownership is checked by
 * counting live Tracked objects after each removal, so those tests set the counter to zero before
 * creating any. The remaining tests cover the searches, walks and sorts that take function
 * objects.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "framework/support/TList.h"

namespace {

// Counts live instances so tests can see exactly what an owning list deleted.
struct Tracked {
  explicit Tracked(int v = 0) : value(v) { live++; }
  ~Tracked() { live--; }
  int value;
  static int live;
};
int Tracked::live = 0;

struct Keyed {
  int key;
  int order;
};

// A null item is reported as -1, which lets a test see that the list still holds it.
std::vector<int> Values(const TList<Tracked>& list) {
  std::vector<int> out;
  list.ForEach([&](Tracked* t) { out.push_back(t ? t->value : -1); });
  return out;
}

}  // namespace

TEST(TList, CopyOfInlineListStaysInline) {
  TList<int> empty;
  TList<int> copy(empty);
  EXPECT_EQ(copy.Capacity(), 0);
  int values[8];
  for (int& v : values) copy.AddItem(&v);
  EXPECT_EQ(copy.Capacity(), 0);
  EXPECT_EQ(copy.ItemAt(7), &values[7]);
}

TEST(TList, CopyOfHeapListKeepsCapacity) {
  TList<int> list;
  int v[9];
  for (int& x : v) list.AddItem(&x);
  TList<int> copy(list);
  // The ninth item has already moved the source to the heap. The copy takes over the capacity but
  // must have its own array, or the two would share storage.
  EXPECT_EQ(copy.Capacity(), 128);
  EXPECT_EQ(copy.CountItems(), 9);
  EXPECT_EQ(copy.ItemAt(8), &v[8]);
  EXPECT_NE(copy.Items(), list.Items());
}

TEST(TOwnedList, DeletesOnRemovalEmptyingAndDestruction) {
  Tracked::live = 0;
  {
    TOwnedList<Tracked> list;
    for (int i = 0; i < 5; i++) list.AddItem(new Tracked(i));
    list.AddItem(nullptr);  // passed over when deleting
    EXPECT_EQ(Tracked::live, 5);

    // The object is already gone when this returns, so a pointer taken from an owning list must
    // not be used after its removal.
    list.RemoveItemAt(0);
    EXPECT_EQ(Tracked::live, 4);
    EXPECT_EQ(list.RemoveItemAt(99), nullptr);
    EXPECT_EQ(Tracked::live, 4);

    Tracked* second = list.ItemAt(0);
    EXPECT_TRUE(list.RemoveItem(second));
    EXPECT_EQ(Tracked::live, 3);
    Tracked stranger(9);
    // The stranger lives on the stack and is not in the list. Deleting it would be undefined
    // behaviour, so a failed removal must leave the object alone.
    EXPECT_FALSE(list.RemoveItem(&stranger));
    EXPECT_EQ(Tracked::live, 4);  // 3 in the list + the stranger
    EXPECT_EQ(Values(list), (std::vector<int>{2, 3, 4, -1}));
  }
  EXPECT_EQ(Tracked::live, 0);
}

TEST(TOwnedList, RemovalThroughBaseDeletes) {
  Tracked::live = 0;
  TOwnedList<Tracked> list;
  for (int i = 0; i < 3; i++) list.AddItem(new Tracked(i));
  // PList knows its items only as untyped pointers and could not delete them itself, so a removal
  // through the base must still reach the owning list's deletion.
  PList& base = list;
  base.RemoveItemAt(1);
  EXPECT_EQ(Tracked::live, 2);
  base.MakeEmpty();
  EXPECT_EQ(Tracked::live, 0);
}

TEST(TOwnedList, ResetDeletesAndKeepsHeapArray) {
  Tracked::live = 0;
  TOwnedList<Tracked> list;
  for (int i = 0; i < 20; i++) list.AddItem(new Tracked(i));
  // Resetting to 0 deletes the 20 items but keeps the array of 128 for reuse.
  list.Reset(0);
  EXPECT_EQ(Tracked::live, 0);
  EXPECT_EQ(list.CountItems(), 0);
  EXPECT_EQ(list.Capacity(), 128);
}

TEST(TOwnedList, NotOwningDeletesNothing) {
  Tracked::live = 0;
  Tracked a(1), b(2);
  {
    // Both objects are on the stack, so none of the three ways out may delete them: removal,
    // emptying, and destruction with b still listed.
    TOwnedList<Tracked> list(false);
    list.AddItem(&a);
    list.AddItem(&b);
    list.RemoveItemAt(0);
    list.MakeEmpty();
    list.AddItem(&b);
  }
  EXPECT_EQ(Tracked::live, 2);
}

TEST(ListAlgorithms, FindAndCount) {
  TList<Keyed> list;
  EXPECT_EQ(list.FindIndexIf([](Keyed*) { return true; }), -1);
  Keyed k[5] = {{1, 0}, {2, 1}, {1, 2}, {3, 3}, {1, 4}};
  for (Keyed& x : k) list.AddItem(&x);

  EXPECT_EQ(list.FindIf([](Keyed* x) { return x->key == 1; }), &k[0]);
  // The second argument is where the search starts, and the result is still counted from the start
  // of the list. A start at the count, as with 5 below, calls nothing.
  EXPECT_EQ(list.FindIf([](Keyed* x) { return x->key == 1; }, 1), &k[2]);
  EXPECT_EQ(list.FindIndexIf([](Keyed* x) { return x->key == 1; }, 3), 4);
  EXPECT_EQ(list.FindIndexIf([](Keyed* x) { return x->key == 7; }), -1);
  EXPECT_EQ(list.CountIf([](Keyed* x) { return x->key == 1; }), 3);

  int calls = 0;
  EXPECT_EQ(list.FindIf([&](Keyed*) { return ++calls > 0; }, 5), nullptr);
  EXPECT_EQ(calls, 0);

  std::vector<int> indexes;
  list.ForEachIndexed([&](Keyed* x, int32_t i) { indexes.push_back(i * 10 + x->key); });
  EXPECT_EQ(indexes, (std::vector<int>{1, 12, 21, 33, 41}));
}

TEST(ListAlgorithms, ForEachSeesAppendedItems) {
  TList<Keyed> list;
  Keyed k[4] = {{1, 0}, {2, 0}, {3, 0}, {4, 0}};
  list.AddItem(&k[0]);
  list.AddItem(&k[1]);
  std::vector<int> seen;
  // The walk has to look at the count again on each step, since the function itself adds items.
  // Item 1 adds 3, and item 3 adds 4 when it is reached in turn.
  list.ForEach([&](Keyed* x) {
    seen.push_back(x->key);
    if (x->key == 1) list.AddItem(&k[2]);
    if (x->key == 3) list.AddItem(&k[3]);
  });
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4}));
}

TEST(ListAlgorithms, RemoveIfAndRemoveEvery) {
  Tracked::live = 0;
  TOwnedList<Tracked> owned;
  for (int v : {1, 5, 6, 2, 7}) owned.AddItem(new Tracked(v));
  // Two adjacent matches: the second moves into the gap and is examined next.
  owned.RemoveIf([](Tracked* t) { return t->value >= 5; });
  EXPECT_EQ(Values(owned), (std::vector<int>{1, 2}));
  EXPECT_EQ(Tracked::live, 2);

  TList<Tracked> plain;
  Tracked a(1), b(2);
  // This list does not own its items, so the same address may appear several times, and
  // RemoveEvery takes out all three.
  for (Tracked* t : {&a, &b, &a, &a, &b}) plain.AddItem(t);
  plain.RemoveEvery(&a);
  EXPECT_EQ(Values(plain), (std::vector<int>{2, 2}));
}

TEST(ListAlgorithms, StableSortKeepsEqualItemsInOrder) {
  for (int n : {10, 33, 1000}) {
    std::vector<Keyed> items;
    for (int i = 0; i < n; i++) items.push_back({(i * 7919) % 5, i});
    // 7919 % 5 is 4, so the keys run 0, 4, 3, 2, 1 and repeat, giving many equal keys. All items
    // are added before any address is taken, because push_back may move them.
    TList<Keyed> list;
    for (Keyed& x : items) list.AddItem(&x);
    list.StableSort([](const Keyed* a, const Keyed* b) { return a->key < b->key; });
    ASSERT_EQ(list.CountItems(), n);
    for (int i = 1; i < n; i++) {
      const Keyed* p = list.ItemAt(i - 1);
      const Keyed* q = list.ItemAt(i);
      ASSERT_TRUE(p->key < q->key || (p->key == q->key && p->order < q->order)) << n << " " << i;
    }
  }
}

TEST(ListAlgorithms, EmptyFunctionObjectThrows) {
  TList<Keyed> list;
  Keyed k{1, 0};
  // With an item in the list the walk has to call the empty function, which is what throws.
  list.AddItem(&k);
  std::function<void(Keyed*)> empty;
  EXPECT_THROW(list.ForEach(empty), std::bad_function_call);
}

TEST(ListAlgorithms, PlainListWalksUntypedItems) {
  PList list;
  int a = 1, b = 2, c = 3;
  list.AddItem(&a);
  list.AddItem(&b);
  list.AddItem(&c);
  list.AddItem(&b);
  EXPECT_EQ(list.CountIf([](void* p) { return *static_cast<int*>(p) > 1; }), 3);
  list.RemoveEvery(&b);
  EXPECT_EQ(list.CountItems(), 2);
  // The comparison is reversed to sort downwards, so c, 3, comes before a, 1.
  list.StableSort([](void* x, void* y) { return *static_cast<int*>(x) > *static_cast<int*>(y); });
  EXPECT_EQ(list.ItemAt(0), &c);
}
