/*
 * Checks a list that owns its strings and copies them one by one, then text lookup in it and in a
 * plain pointer list. Lookup in the owning list minds case, HasStringNoCase does not, and both
 * must step over null items.
 */
#include <gtest/gtest.h>

#include "framework/support/PList.h"
#include "framework/support/PStringList.h"

TEST(PStringList, OwnsAndCopiesDeep) {
  PStringList list;
  EXPECT_TRUE(list.OwnsItems());
  list.AddItem(new PString("alpha"));
  list.AddItem(new PString("a text long enough to live on the heap, past 47 bytes"));
  PStringList copy(list);
  ASSERT_EQ(copy.CountItems(), 2);
  EXPECT_NE(copy.ItemAt(0), list.ItemAt(0));
  EXPECT_EQ(*copy.ItemAt(1), *list.ItemAt(1));
  // The long text lives on the heap, so distinct addresses prove that its buffer was copied too.
  EXPECT_NE(copy.ItemAt(1)->Text(), list.ItemAt(1)->Text());
  EXPECT_EQ(copy.Capacity(), 0);  // short lists stay inline

  copy.ItemAt(0)->SetTo("beta");
  EXPECT_EQ(*list.ItemAt(0), "alpha");

  // The changed "beta" must give way to a fresh copy.
  copy = list;
  EXPECT_EQ(*copy.ItemAt(0), "alpha");
  EXPECT_EQ(copy.CountItems(), 2);
  copy.RemoveItemAt(0);  // deleted; ASan reports a leak otherwise
  EXPECT_EQ(copy.CountItems(), 1);
}

TEST(PStringList, HasString) {
  PStringList list;
  list.AddItem(new PString("Notes"));
  list.AddItem(nullptr);
  list.AddItem(new PString("notes1"));
  EXPECT_TRUE(list.HasString(PString("Notes")));
  EXPECT_FALSE(list.HasString(PString("notes")));
  EXPECT_FALSE(list.HasString(PString("note")));
}

TEST(PList, HasStringNoCase) {
  PList texts;
  // The plain list just points at these local arrays.
  char a[] = "Hello", b[] = "World";
  texts.AddItem(a);
  texts.AddItem(nullptr);
  texts.AddItem(b);
  EXPECT_TRUE(texts.HasStringNoCase("hello"));
  EXPECT_TRUE(texts.HasStringNoCase("WORLD"));
  EXPECT_FALSE(texts.HasStringNoCase("hell"));
  // A null search text finds nothing, even though the list holds a null item.
  EXPECT_FALSE(texts.HasStringNoCase(nullptr));
}
