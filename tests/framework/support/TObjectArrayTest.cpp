/*
 * Checks TObjectArray with an element type that counts its live instances and its copies. Every
 * slot up to the capacity holds a constructed object, not just those in use, so the live count
 * follows the capacity. Growing has to move elements into the new slots, and whatever is dropped
 * has to be destroyed exactly once.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "framework/support/TObjectArray.h"

namespace {

// Records how it was filled so tests can tell a move from a copy.
struct Item {
  Item() { live++; }
  // Declaring the copy constructor rules out an implicit move constructor, so only move assignment
  // avoids raising copies.
  Item(const Item& o) : text(o.text) {
    live++;
    copies++;
  }
  Item& operator=(const Item& o) {
    text = o.text;
    copies++;
    return *this;
  }
  Item& operator=(Item&& o) noexcept {
    text = std::move(o.text);
    o.text.clear();
    return *this;
  }
  ~Item() { live--; }
  explicit Item(std::string t) : text(std::move(t)) { live++; }
  std::string text;
  static int live;
  static int copies;
};
int Item::live = 0;
int Item::copies = 0;

}  // namespace

TEST(TObjectArray, AppendAndClampedAccess) {
  TObjectArray<Item> a;
  EXPECT_EQ(a.Capacity(), 1);
  EXPECT_EQ(a.CountItems(), 0);
  EXPECT_EQ(a[3].text, "");
  Item x("a"), y("b"), z("c");
  a.Append(x);
  a.Append(y);
  a.Append(z);
  EXPECT_EQ(a.Capacity(), 129);
  EXPECT_EQ(a[-2].text, "a");
  EXPECT_EQ(a[1].text, "b");
  EXPECT_EQ(a[9].text, "c");
  EXPECT_EQ(a.FindIndex([](const Item& i) { return i.text == "c"; }), 2);
  EXPECT_EQ(a.FindIndex([](const Item& i) { return i.text == "q"; }), -1);

  a.Append(a[0]);  // an element of the array itself
  EXPECT_EQ(a[3].text, "a");
}

TEST(TObjectArray, GrowingMovesElements) {
  TObjectArray<Item> a;
  for (const char* t : {"one", "two", "three"}) a.Append(Item(t));
  // Appending may copy, so the counter is cleared just before the growth being measured.
  Item::copies = 0;
  a.SetCapacity(300);
  EXPECT_EQ(Item::copies, 0);
  EXPECT_EQ(a.Capacity(), 300);
  EXPECT_EQ(a[2].text, "three");

  a.SetCapacity(10);  // without force never shrinks
  EXPECT_EQ(a.Capacity(), 300);
  a.SetCapacity(2, true);
  EXPECT_EQ(a.Capacity(), 2);
  EXPECT_EQ(a.CountItems(), 2);
  EXPECT_EQ(a[5].text, "two");
}

TEST(TObjectArray, DestroysEverySlot) {
  Item::live = 0;
  {
    TObjectArray<Item> a;
    for (int i = 0; i < 5; i++) a.Append(Item(std::to_string(i)));
    // Five items have grown the array to 129 slots, all constructed. The temporaries passed to
    // Append are gone by now.
    EXPECT_EQ(Item::live, a.Capacity());
    a.Reset();
    EXPECT_EQ(Item::live, 1);
    EXPECT_EQ(a.CountItems(), 0);
    a.Reallocate(7);
    EXPECT_EQ(Item::live, 7);
    EXPECT_EQ(a.Capacity(), 7);
  }
  EXPECT_EQ(Item::live, 0);
}

TEST(TObjectArray, ReallocateDropsElementsAndCutsCount) {
  TObjectArray<Item> a;
  for (int i = 0; i < 5; i++) a.Append(Item(std::to_string(i)));
  // The old elements are dropped, not moved, so the three slots still counted hold default items.
  a.Reallocate(3);
  EXPECT_EQ(a.Capacity(), 3);
  EXPECT_EQ(a.CountItems(), 3);
  EXPECT_EQ(a[2].text, "");
  a.Reallocate(0);
  EXPECT_EQ(a.Capacity(), 1);
}

TEST(TObjectArray, CopyIsDeep) {
  TObjectArray<Item> a;
  a.Append(Item("x"));
  TObjectArray<Item> b(a);
  b[0].text = "y";
  EXPECT_EQ(a[0].text, "x");
  EXPECT_EQ(b.CountItems(), 1);
}
