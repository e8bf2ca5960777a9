/*
 * Checks menus at two levels: the model of items, labels and marks, and the native entries built
 * from it when a menu is shown. Go builds those entries, asks the installed pop-up function for a
 * command id, and turns the answer into a callback or a returned item. ScriptedChooser stands in
 * for the user at that point, so no menu has to appear on screen. Many checks compare a menu
 * before and after its first Go, because changes reach native entries only once they exist.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "tests/ui/support/TestWindow.h"
#include "ui/menu/UIMenu.h"
#include "ui/menu/detail/UIPopupMenu.h"

namespace {

// A scripted menu chooser: answers each showing with the next command id
// (0 = dismissed) and remembers what the native menu held when shown.
class ScriptedChooser {
 public:
  // The pop-up function is global and captures this object, so only one chooser should be alive at
  // a time. Once the answers run out, each further showing counts as dismissed, which lets tests
  // call Go just to build the native entries.
  ScriptedChooser() {
    UIMenu::SetPopUpFunction([this](UIWindowBase* window, PPoint point, UIMenu* menu, void* extra) {
      shown.push_back({window, point, menu, extra, menu->NativeMenu()->Count()});
      if (answers.empty()) return 0;
      int32_t answer = answers.front();
      answers.erase(answers.begin());
      return answer;
    });
  }
  // Puts the app's function back, so no later menu calls into a destroyed chooser.
  ~ScriptedChooser() { UIMenu::SetPopUpFunction(ShowMenuInApp); }

  struct Showing {
    UIWindowBase* window;
    PPoint point;
    UIMenu* menu;
    void* extra;
    // Copied at the moment of showing, because the menu pointer beside it leads to a live menu
    // whose count can change afterwards.
    int32_t native_count;
  };
  std::vector<int32_t> answers;
  std::vector<Showing> shown;
};

// The native side knows items by command id, so the menu must have been shown before this gives a
// useful state.
int32_t NativeState(UIMenu& menu, UIMenuItem* item) {
  return menu.NativeMenu()->StateOf(item->command_id);
}

}  // namespace

// The rows show the modifier bits: 1 is Shift, 2 Ctrl, 4 Alt and 8 Super, so 3 reads Ctrl-Shift
// and 15 names all four. A key of 0 means no shortcut, whatever the modifiers. An ampersand is
// doubled for display, in the label and as the key, while Label() keeps the single one.
TEST(MenuShortcut, DisplayTextTable) {
  struct Case {
    const char* label;
    uint8_t key;
    int32_t modifiers;
    const char* display;
  };
  const Case cases[] = {
      {"Copy & Paste", 0, 4, "Copy && Paste"},
      {"New", 'N', 3, "New\tCtrl-Shift-N"},
      {"Open", 13, 2, "Open\tCtrl-Enter"},
      {"Play", ' ', 4, "Play\tAlt-Space"},
      {"Plain", 0, 4, "Plain"},
      {"Find", 'F', 8, "Find\tSuper-F"},
      {"All", 'A', 15, "All\tCtrl-Alt-Shift-Super-A"},
      {"Bare", 'B', 0, "Bare\tB"},
      {"R&D", '&', 2, "R&&D\tCtrl-&&"},
  };
  for (const Case& c : cases) {
    UIMenuItem item(c.label, nullptr, c.key, c.modifiers);
    EXPECT_STREQ(item.display_text.Text(), c.display) << c.label;
    EXPECT_STREQ(item.Label(), c.label);
  }
}

TEST(MenuItem, CommandIdsGrowByOneAndAreUniqueAcrossThreads) {
  UIMenu menu;
  UIMenuItem* first = new UIMenuItem("a");
  menu.AddItem(first);
  menu.AddSeparator();
  UIMenuItem* after_separator = new UIMenuItem("b");
  menu.AddItem(after_separator);
  UIMenuItem* submenu_item = menu.AddSubmenu("sub", new UIMenu);
  // Separators and submenu holders use up ids like ordinary items, so the four items get
  // consecutive numbers.
  EXPECT_EQ(menu.ItemAt(1)->command_id, first->command_id + 1);
  EXPECT_EQ(after_separator->command_id, first->command_id + 2);
  EXPECT_EQ(submenu_item->command_id, first->command_id + 3);

  constexpr int kThreads = 4, kEach = 500;
  std::vector<std::vector<int32_t>> ids(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++)
    threads.emplace_back([&ids, t] {
      // Each thread appends to its own vector, and the outer one was sized beforehand, so the
      // threads share nothing but the id counter. All 2000 ids must differ.
      for (int i = 0; i < kEach; i++) ids[size_t(t)].push_back(UIMenuItem("x").command_id);
    });
  for (std::thread& thread : threads) thread.join();
  std::set<int32_t> all;
  for (const auto& list : ids) all.insert(list.begin(), list.end());
  EXPECT_EQ(all.size(), size_t(kThreads * kEach));
}

TEST(Menu, MarkingBeforeAndWhileShown) {
  ScriptedChooser chooser;
  UIMenu menu;
  UIMenuItem* a = new UIMenuItem("A");
  UIMenuItem* b = new UIMenuItem("B");
  menu.AddItem(a);
  menu.AddItem(b);
  a->SetMarked(true);
  b->SetEnabled(false);
  EXPECT_EQ(menu.NativeMenu()->Count(), 0);  // nothing native before the first showing
  EXPECT_TRUE(a->IsMarked());
  EXPECT_FALSE(b->IsEnabled());

  EXPECT_EQ(menu.Go(PPoint(5, 6), nullptr), nullptr);
  ASSERT_EQ(chooser.shown.size(), 1u);
  EXPECT_EQ(chooser.shown[0].native_count, 2);
  // In the native state 8 stands for marked and 3 for disabled; a plain item has 0.
  EXPECT_EQ(NativeState(menu, a), 8);
  EXPECT_EQ(NativeState(menu, b), 3);
  EXPECT_STREQ(menu.NativeMenu()->EntryAt(0)->text.Text(), "A");

  // Live now: changes go straight to the native entries.
  b->SetMarked(true);
  b->SetEnabled(true);
  a->SetMarked(false);
  // Going from 3 to 8 shows that enabling clears the disabled bits and leaves the mark set just
  // before.
  EXPECT_EQ(NativeState(menu, b), 8);
  EXPECT_EQ(NativeState(menu, a), 0);
  EXPECT_TRUE(b->IsMarked());
  EXPECT_TRUE(b->IsEnabled());
  EXPECT_EQ(b->state, 3);  // the model's field is no longer read
  a->SetLabel("A & B");
  EXPECT_STREQ(menu.NativeMenu()->EntryAt(0)->text.Text(), "A && B");
  EXPECT_STREQ(a->Label(), "A & B");
}

TEST(Menu, MarkingAnItemWithASubmenu) {
  ScriptedChooser chooser;
  UIMenu menu;
  UIMenu* sub = new UIMenu;
  sub->AddItem(new UIMenuItem("x"));
  sub->AddItem(new UIMenuItem("y"));
  UIMenuItem* holder = menu.AddSubmenu("More", sub);
  EXPECT_EQ(sub->Owner(), &menu);

  holder->SetMarked(true);  // not shown yet: only its own state
  EXPECT_EQ(holder->state, 8);
  EXPECT_FALSE(sub->ItemAt(0)->IsMarked());

  menu.Go(PPoint(), nullptr);
  // Showing the parent does not count as showing the submenu, which stays unbuilt.
  EXPECT_FALSE(sub->IsBuilt());
  holder->SetMarked(true);  // live: every item of the submenu
  EXPECT_TRUE(sub->ItemAt(0)->IsMarked());
  EXPECT_TRUE(sub->ItemAt(1)->IsMarked());
  // The search goes into submenus and returns the marked item there, not the item that holds the
  // submenu.
  EXPECT_EQ(menu.FindMarked(), sub->ItemAt(0));

  // Submenu entries follow their items at the next showing.
  menu.Go(PPoint(), nullptr);
  EXPECT_EQ(sub->NativeMenu()->StateOf(sub->ItemAt(1)->command_id), 8);
  EXPECT_EQ(menu.NativeMenu()->EntryAt(0)->submenu, sub->NativeMenu());
}

TEST(Menu, NativeEntriesFollowAdditionsRemovalsAndRebuild) {
  ScriptedChooser chooser;
  UIMenu menu;
  menu.AddItem(new UIMenuItem("one"));
  menu.AddItem(new UIMenuItem("three"));
  menu.Go(PPoint(), nullptr);
  ASSERT_TRUE(menu.IsBuilt());

  // Inserting at index 1 of a built menu must put the native entry in the same place: one, two,
  // three, and then the separator.
  menu.AddItem(new UIMenuItem("two"), 1);
  menu.AddSeparator();
  menu.RemoveItemAt(7);  // out of range: nothing
  ASSERT_EQ(menu.NativeMenu()->Count(), 4);
  EXPECT_STREQ(menu.NativeMenu()->EntryAt(1)->text.Text(), "two");
  EXPECT_TRUE(menu.NativeMenu()->EntryAt(3)->separator);
  // The native separator has id 0, the same value that means dismissed, so it cannot be mistaken
  // for a choice.
  EXPECT_EQ(menu.NativeMenu()->EntryAt(3)->id, 0);

  menu.RemoveItem(menu.FindItem("one"));
  EXPECT_EQ(menu.CountItems(), 3);
  EXPECT_STREQ(menu.NativeMenu()->EntryAt(0)->text.Text(), "two");

  menu.RemoveAllItems();
  // Emptying the menu also returns it to the unbuilt state, so the next item added stays in the
  // model until Go is called again.
  EXPECT_FALSE(menu.IsBuilt());
  EXPECT_EQ(menu.NativeMenu()->Count(), 0);
  menu.AddItem(new UIMenuItem("again"));
  EXPECT_EQ(menu.NativeMenu()->Count(), 0);
  menu.Go(PPoint(), nullptr);
  EXPECT_EQ(chooser.shown.back().native_count, 1);
  EXPECT_STREQ(menu.NativeMenu()->EntryAt(0)->text.Text(), "again");
}

TEST(Menu, GoDeliversTheChoice) {
  ScriptedChooser chooser;
  TestWindow window;
  UIMenu menu;
  std::vector<UIMenuItem*> item_calls, menu_calls;
  // The last argument ends up in command_only. Choosing this item runs its own callback; Go then
  // returns null and the menu's selection callback is not called.
  UIMenuItem* with_callback = UIMenuItem::UIMenuItemCallback(
      "cb", [&item_calls](UIMenuItem* item) { item_calls.push_back(item); }, 1);
  UIMenuItem* plain = UIMenuItem::UIMenuItemWhat("plain", 'Plai');
  UIMenu* sub = new UIMenu;
  UIMenuItem* deep = UIMenuItem::UIMenuItemData("deep", PDataItem(int32_t(42)));
  sub->AddItem(deep);
  menu.AddItem(with_callback);
  menu.AddItem(plain);
  menu.AddSubmenu("sub", sub);
  menu.SetSelectionCallback([&menu_calls](UIMenuItem* item) { menu_calls.push_back(item); });

  struct Case {
    int32_t answer;
    UIMenuItem* returned;
    size_t item_calls;
    size_t menu_calls;
  };
  // The counts are running totals over the whole table, so the order of the rows matters. The
  // plain item raises only the menu's count, and the deep one shows that ids are also looked up in
  // submenus.
  const Case cases[] = {
      {with_callback->command_id, nullptr, 1, 0},
      {plain->command_id, plain, 1, 1},
      {deep->command_id, deep, 1, 2},
      {0, nullptr, 1, 2},       // dismissed
      {999999, nullptr, 1, 2},  // an id no item has
  };
  int marker = 0;
  for (const Case& c : cases) {
    chooser.answers = {c.answer};
    EXPECT_EQ(menu.Go(PPoint(10, 20), &window, &marker), c.returned) << c.answer;
    EXPECT_EQ(item_calls.size(), c.item_calls) << c.answer;
    EXPECT_EQ(menu_calls.size(), c.menu_calls) << c.answer;
  }
  EXPECT_EQ(item_calls[0], with_callback);
  EXPECT_EQ(with_callback->command_only, 1);
  EXPECT_EQ(chooser.shown[0].window, &window);
  EXPECT_EQ(chooser.shown[0].point, PPoint(10, 20));
  EXPECT_EQ(chooser.shown[0].extra, &marker);
  EXPECT_EQ(deep->DataBinding().Type(), PDataItem(int32_t(1)).Type());
  EXPECT_EQ(menu.FindItemByWhat('Plai'), plain);

  // Without a chooser every menu is dismissed.
  UIMenu::SetPopUpFunction(nullptr);
  EXPECT_EQ(menu.Go(PPoint(), &window), nullptr);
  UIMenu::SetPopUpFunction(ShowMenuInApp);
}

TEST(Menu, CallbackMayRebuildTheMenu) {
  ScriptedChooser chooser;
  UIMenu menu;
  // The callback removes the very item it was called for, so Go must not touch the item or its
  // place in the list after the callback returns.
  UIMenuItem* item = UIMenuItem::UIMenuItemCallback(
      "rebuild", [&menu](UIMenuItem*) { menu.RemoveAllItems(); }, 0);
  menu.AddItem(item);
  chooser.answers = {item->command_id};
  EXPECT_EQ(menu.Go(PPoint(), nullptr), nullptr);
  EXPECT_EQ(menu.CountItems(), 0);
}

TEST(Menu, ItemsFromString) {
  UIMenu menu;
  // Bars separate the items. A lone dash becomes a separator, while a dash before a label disables
  // the item and is dropped from the text, so "-B" gives a disabled B.
  menu.AddItemsFromString("A|-|-B|C");
  ASSERT_EQ(menu.CountItems(), 4);
  const char* labels[] = {"A", "-", "B", "C"};
  const bool enabled[] = {true, true, false, true};
  for (int32_t i = 0; i < 4; i++) {
    EXPECT_STREQ(menu.ItemAt(i)->Label(), labels[i]);
    EXPECT_EQ(menu.ItemAt(i)->IsEnabled(), enabled[i]) << i;
    EXPECT_EQ(menu.ItemAt(i)->Message(), nullptr);
  }
  EXPECT_TRUE(menu.ItemAt(1)->IsSeparator());
  // Index 4 is one past the end and gives null, and the label search below is case-sensitive.
  EXPECT_EQ(menu.GetItem(4), nullptr);
  EXPECT_EQ(menu.IndexOf(menu.FindItem("C")), 3);
  EXPECT_EQ(menu.FindItem("c"), nullptr);
}

TEST(Menu, MarksByLabelAcrossSubmenus) {
  UIMenu menu;
  menu.AddItemsFromString("Red|Green|Red");
  UIMenu* sub = new UIMenu;
  sub->AddItemsFromString("Blue|Red|Red");
  menu.AddSubmenu("more", sub);

  menu.MarkItemsWithLabel("Red");
  std::vector<bool> expected = {true, false, true};
  for (int32_t i = 0; i < 3; i++) EXPECT_EQ(menu.ItemAt(i)->IsMarked(), expected[size_t(i)]) << i;
  expected = {false, true, true};
  for (int32_t i = 0; i < 3; i++) EXPECT_EQ(sub->ItemAt(i)->IsMarked(), expected[size_t(i)]) << i;

  // Keeps one mark in each menu, on its first match: item 0 here and item 1 in the submenu. The
  // later matches marked above lose theirs.
  menu.MarkFirstWithLabel("Red");
  EXPECT_TRUE(menu.ItemAt(0)->IsMarked());
  EXPECT_FALSE(menu.ItemAt(2)->IsMarked());
  EXPECT_TRUE(sub->ItemAt(1)->IsMarked());
  EXPECT_FALSE(sub->ItemAt(2)->IsMarked());
  // Starting at 1 skips the marked item 0, passes two unmarked items and finds the mark inside the
  // submenu at index 3.
  EXPECT_EQ(menu.FindMarkedFrom(1), sub->ItemAt(1));

  menu.ClearMarks();
  EXPECT_EQ(menu.ItemAt(0)->IsMarked(), false);
  EXPECT_EQ(menu.FindMarked(), sub->ItemAt(1));  // clearing does not descend
  sub->ClearMarks();
  EXPECT_EQ(menu.FindMarked(), nullptr);
}

TEST(Menu, ScreenRectIsRelativeToTheFirstItem) {
  ScriptedChooser chooser;
  UIMenu menu;
  UIMenuItem* first = new UIMenuItem("first");
  UIMenuItem* second = new UIMenuItem("second");
  menu.AddItem(first);
  menu.AddItem(second);
  UIMenuItem loose("loose");
  // An item in no menu has an empty rectangle, just like one whose menu has not been shown.
  EXPECT_EQ(loose.ScreenRect(), PRect(0, 0, 0, 0));
  EXPECT_EQ(second->ScreenRect(), PRect(0, 0, 0, 0));  // never shown

  menu.Go(PPoint(), nullptr);
  menu.NativeMenu()->SetItemRects({PRect(100, 200, 180, 220), PRect(100, 220, 180, 240)});
  // The first item's top left corner, (100, 200), is subtracted: (100, 220, 180, 240) becomes (0,
  // 20, 80, 40).
  EXPECT_EQ(second->ScreenRect(), PRect(0, 20, 80, 40));
  EXPECT_EQ(first->ScreenRect(), PRect(0, 0, 80, 20));
}

TEST(MenuItem, MessagesAreCopiesOwnedByTheItem) {
  PMessage original('Orig');
  UIMenuItem item("m", &original, 'M', kMenuCtrl);
  ASSERT_NE(item.Message(), nullptr);
  // A different address with the same code shows that the item holds its own copy, so the caller's
  // message may go away. SetMessage copies again, and null leaves the item without a message.
  EXPECT_NE(item.Message(), &original);
  EXPECT_EQ(item.Message()->what, uint32_t('Orig'));
  PMessage other('Next');
  item.SetMessage(&other);
  EXPECT_EQ(item.Message()->what, uint32_t('Next'));
  item.SetMessage(nullptr);
  EXPECT_EQ(item.Message(), nullptr);
  // A code of 0 creates no message at all. No menu takes this item over, so the test deletes it
  // through the unique_ptr.
  std::unique_ptr<UIMenuItem> bare(UIMenuItem::UIMenuItemWhat("no message", 0));
  EXPECT_EQ(bare->Message(), nullptr);
}
