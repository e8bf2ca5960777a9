// The list's rows, tree, selection and notifications.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/app/PMessage.h"
#include "framework/app/PThread.h"
#include "tests/framework/app/ThreadState.h"
#include "tests/ui/controls/ListTestSupport.h"
#include "ui/controls/UIListView.h"
#include "ui/controls/UITextListItem.h"

using Pairs = std::vector<std::pair<int32_t, int32_t>>;
using Strings = std::vector<std::string>;

// Mixes placement by child index, by appending and at top level, then checks that row order, child
// counts and sibling lookups agree on one tree. A child index counts direct children only, while
// the row lands in a flat list, so the whole subtrees of earlier children have to be stepped over.
TEST(ListTree, PlacementUnderParents) {
  ListScene s(0);
  UIListItem* a = s.Add("a");
  UIListItem* b = s.Add("b");
  UIListItem* a1 = s.Add("a1", a);
  UIListItem* a2 = s.Add("a2", a);
  s.Add("a2x", a2);
  s.Add("a0", a, 0);   // first child: directly after the parent
  s.Add("a3", a, 99);  // past the last child: after its whole subtree
  s.Add("a4", a, -1);  // append: the same
  s.Add("a15", a, 2);  // the second child's place
  // Without a parent the index is a flat row number, not a place among the top-level rows: 1 puts
  // the row at position 1, between a and its first child.
  s.Add("top1", nullptr, 1);
  s.Add("b1", b);
  EXPECT_EQ(s.Labels(),
            (Strings{"a", "top1", "a0", "a1", "a15", "a2", "a2x", "a3", "a4", "b", "b1"}));
  EXPECT_EQ(a->ChildCount(), 6);
  EXPECT_EQ(a1->Depth(), 1u);
  EXPECT_EQ(s.list->ChildIndex(a1, a), 1);
  // A null parent gives -1 even though a is a top-level row, so ChildIndex cannot be used to
  // number the top level.
  EXPECT_EQ(s.list->ChildIndex(a, nullptr), -1);
  EXPECT_EQ(s.list->FirstChildOf(a)->Label(), PString("a0"));
  // SiblingIndex takes a flat row and a direction and steps over descendants. The rows run a 0,
  // top1 1, a0 2, a1 3, a15 4, a2 5, a2x 6, a3 7, so the sibling after a2 at 5 is a3 at 7, and
  // going back from 7 gives 5 again.
  EXPECT_EQ(s.list->SiblingIndex(2, 1), 3);
  EXPECT_EQ(s.list->SiblingIndex(0, 1), 1);
  EXPECT_EQ(s.list->SiblingIndex(5, 1), 7);
  EXPECT_EQ(s.list->SiblingIndex(7, -1), 5);
  // A parent that is not in the list sends the row to the end.
  UITextListItem outsider("outsider", nullptr);
  s.Add("orphan", &outsider);
  EXPECT_EQ(s.Labels().back(), "orphan");
}

// A row keeps its kind, modes, content view and last-child link apart from
// its common state: each reads as its default until set and stays with its
// row.
TEST(ListTree, RarelySetRowStateStaysWithItsRow) {
  ListScene s(0);
  UIListItem* a = s.Add("a");
  auto* b = static_cast<UITextListItem*>(s.Add("b"));
  UIView* content = new UIView(PRect(0, 0, 40, 12), "content", kViewDraws, 1, 6000, 1, 6000, 0, 0);
  // For a wrapped view it is the content that becomes the list's child and that RowView returns; a
  // plain row is its own row view and has no content view.
  UIListItem* wrapped = s.list->AddViewItem(content, -1, nullptr);
  for (UIListItem* row : {a, static_cast<UIListItem*>(b), wrapped}) {
    EXPECT_EQ(row->Kind(), 0);
    EXPECT_EQ(row->SelectMode(), 0);
    EXPECT_EQ(row->DragMode(), 0);
    EXPECT_STREQ(row->Name(), "li");
  }
  EXPECT_EQ(a->ContentView(), nullptr);
  EXPECT_EQ(a->RowView(), a);
  EXPECT_EQ(wrapped->ContentView(), content);
  EXPECT_EQ(wrapped->RowView(), content);
  EXPECT_EQ(content->Parent(), s.list);

  a->SetKind(5);
  a->SetSelectMode(-2);
  a->SetDragMode(4);
  EXPECT_EQ(a->Kind(), 5);
  EXPECT_EQ(a->SelectMode(), -2);
  EXPECT_EQ(a->DragMode(), 4);
  // No combination of 5, -2 and 4 adds up to 0, so a value leaking from a into another row would
  // show in the sum.
  EXPECT_EQ(b->Kind() + b->SelectMode() + b->DragMode(), 0);
  EXPECT_EQ(wrapped->Kind() + wrapped->SelectMode() + wrapped->DragMode(), 0);
  // Putting one value back to its default must not throw away the others that are still set, so
  // the select mode has to stay -2.
  a->SetKind(0);
  EXPECT_EQ(a->Kind(), 0);
  EXPECT_EQ(a->SelectMode(), -2);

  // The label: the text the row was made with, read in place or as a string.
  EXPECT_EQ(b->Label(), PString("b"));
  // The text that is drawn and the label are separate after creation: SetText changes Text and
  // leaves LabelText at "b".
  b->SetText("other");
  EXPECT_STREQ(b->Text(), "other");
  EXPECT_STREQ(b->LabelText(), "b");
  b->SetText("b");
  EXPECT_STREQ(b->Text(), "b");
  // A null label reads back as an empty string rather than a null pointer, and the old text no
  // longer matches.
  a->SetLabel(nullptr);
  EXPECT_STREQ(a->LabelText(), "");
  EXPECT_TRUE(a->LacksText("a"));
  a->SetLabel("Zed");
  // Matching ignores case, so "ze" is found in "Zed"; "zee" is not.
  EXPECT_FALSE(a->LacksText("ze"));
  EXPECT_TRUE(a->LacksText("zee"));
  // A row's name may be changed like any view's.
  a->SetName("renamed");
  EXPECT_STREQ(a->Name(), "renamed");
  EXPECT_EQ(s.list->FindChildByName("renamed"), a);
}

// The last-child links that place rows under a parent follow removals.
TEST(ListTree, PlacementAfterTheLastChildFollowsRemovals) {
  // A parent's last-child link has to fall back when that child goes. Removing a2 with its subtree
  // leaves a1 as the last child, so a3 lands right behind a1 and still ahead of b.
  ListScene s(0);
  UIListItem* a = s.Add("a");
  UIListItem* a1 = s.Add("a1", a);
  UIListItem* a2 = s.Add("a2", a);
  s.Add("a2x", a2);
  s.Add("b");
  s.list->RemoveItem(a2, true);
  s.Add("a3", a);
  EXPECT_EQ(s.Labels(), (Strings{"a", "a1", "a3", "b"}));
  s.list->RemoveItem(a1, false);
  // With a1 gone, a3 has moved up to row 1. Removing it as well empties a, so the next child must
  // go directly after a itself.
  UIListItem* a3 = s.list->ItemAt(1);
  s.list->RemoveItem(a3, false);
  s.Add("a4", a);
  s.Add("a4x", s.list->ItemAt(1));
  // The last child a4 now has a child of its own, so a5 goes behind a4x, not behind a4. The count
  // below stays at 2 because a4x is a grandchild.
  s.Add("a5", a);
  EXPECT_EQ(s.Labels(), (Strings{"a", "a4", "a4x", "a5", "b"}));
  EXPECT_EQ(a->ChildCount(), 2);
}

// Inserting at 10 pushes the rows from 10 on down by one, and removing row 3 pulls everything
// after it back up. Each row's reported index must still match its position, whichever side of the
// two changes it lies on.
TEST(ListTree, IndexesStayRightAcrossInsertsAndRemovals) {
  ListScene s(0);
  std::vector<UIListItem*> rows;
  for (int i = 0; i < 50; i++) rows.push_back(s.Add(std::to_string(i).c_str()));
  s.Add("mid", nullptr, 10);
  s.list->RemoveItem(rows[3], false);
  for (int32_t i = 0; i < s.list->CountItems(); i++)
    EXPECT_EQ(s.list->IndexOf(s.list->ItemAt(i)), i);
  EXPECT_EQ(s.list->IndexOf(nullptr), -1);
}

TEST(ListTree, RemovalWithAndWithoutChildren) {
  ListScene s(0);
  UIListItem* a = s.Add("a");
  UIListItem* a1 = s.Add("a1", a);
  s.Add("a1x", a1);
  s.Add("a2", a);
  UIListItem* b = s.Add("b");
  UIListItem* b1 = s.Add("b1", b);
  s.Add("c");
  // The second argument decides what happens to descendants: true takes the whole subtree along,
  // so a1, a1x and a2 leave with a. With false, as for b below, the child stays in the list and
  // loses its parent.
  s.list->RemoveItem(a, true);
  EXPECT_EQ(s.Labels(), (Strings{"b", "b1", "c"}));
  s.list->RemoveItem(b, false);
  EXPECT_EQ(s.Labels(), (Strings{"b1", "c"}));
  EXPECT_EQ(b1->Parent(), nullptr);
  EXPECT_EQ(b1->Depth(), 1u);  // keeps its old depth
  // The list's child views must match its rows one for one, here b1 and c.
  EXPECT_EQ(s.list->CountChildren(), 2);
  // A removed child lowers its parent's count; appending still finds the end.
  UIListItem* d = s.Add("d");
  UIListItem* d1 = s.Add("d1", d);
  s.Add("d2", d);
  s.list->RemoveItem(d1, false);
  EXPECT_EQ(d->ChildCount(), 1);
  s.Add("d3", d);
  EXPECT_EQ(s.Labels(), (Strings{"b1", "c", "d", "d2", "d3"}));
}

TEST(ListTree, ClearKeepsKeptRowsAndTakeItemsHandsThemOver) {
  ListScene s(0);
  UIListItem* kept = s.Add("kept");
  kept->SetKept(true);
  s.Add("gone");
  s.list->RemoveAllItems();
  EXPECT_EQ(s.list->CountItems(), 0);
  EXPECT_EQ(s.list->CountChildren(), 0);
  EXPECT_EQ(kept->UIView::Parent(), nullptr);
  // Clearing only detaches a kept row, so it is still a live object that the test has to delete
  // itself.
  delete kept;

  s.Add("x");
  s.Add("y");
  PList out;
  s.list->TakeItems(&out, true);
  EXPECT_EQ(out.CountItems(), 2);
  EXPECT_EQ(s.list->CountChildren(), 0);
  // TakeItems empties the list and passes ownership to the caller, who must delete each row.
  for (int32_t i = 0; i < out.CountItems(); i++) delete static_cast<UIListItem*>(out.ItemAt(i));
}

// Without the window lock the rows stay rows and children: their views are
// neither deleted nor handed out while the tree still holds them.
TEST(ListTree, ClearingWithoutTheWindowLockChangesNothing) {
  ListScene s(0);
  s.Add("a");
  s.Add("b");
  s.window.SetLockOwner(kNoThreadsId);
  s.list->RemoveAllItems();
  PList out;
  s.list->TakeItems(&out, true);
  EXPECT_EQ(out.CountItems(), 0);
  EXPECT_EQ(s.list->CountItems(), 2);
  EXPECT_EQ(s.list->CountChildren(), 2);
  s.window.SetLockOwner(0);
  s.list->RemoveAllItems();
  EXPECT_EQ(s.list->CountItems(), 0);
  EXPECT_EQ(s.list->CountChildren(), 0);
}

// Clicking row 1 (kind 0, parent A) with rows 2 (kind 1, parent A) and 4
// (kind 0, parent B) selected, for every selection mode and modifier.
TEST(ListSelection, ModeTable) {
  // One click and its outcome: the mode set on the clicked row, the modifiers held, the list
  // flags, then the selected rows and callback codes expected. Code 2 reports the selection at row
  // 1, code 3 a row that was deselected, and the deselections come first.
  struct Case {
    int32_t mode;
    int32_t modifiers;
    uint32_t flags;
    std::vector<int32_t> selected;
    Pairs codes;
  };
  const int32_t kShift = 1, kCtrl = 2, kAlt = 4;
  const Case cases[] = {
      {0, 0, 0, {1}, {{2, 1}}},
      {0, kCtrl, 0, {1, 2, 4}, {{2, 1}}},
      {0, kShift, 0, {1, 2, 4}, {{2, 1}}},
      {0, kAlt, 0, {1}, {{2, 1}}},
      {0, kCtrl, kListSingleSelection, {1}, {{2, 1}}},
      {0, kShift, kListSingleSelection, {1}, {{2, 1}}},
      {0, 0, kListReportsDeselected, {1}, {{3, 2}, {3, 4}, {2, 1}}},
      {1, kCtrl, 0, {1}, {{3, 2}, {3, 4}, {2, 1}}},
      {2, 0, 0, {1, 2}, {{3, 4}, {2, 1}}},
      {3, 0, 0, {1, 4}, {{3, 2}, {2, 1}}},
      {4, 0, 0, {1, 4}, {{3, 2}, {2, 1}}},
      {4, kCtrl, 0, {1, 2, 4}, {{2, 1}}},
      {5, kCtrl, 0, {1, 4}, {{3, 2}, {2, 1}}},
      {6, 0, 0, {1, 2, 4}, {{2, 1}}},
      {7, 0, 0, {1, 4}, {{3, 2}, {2, 1}}},
      {7, kAlt, 0, {1, 4}, {{3, 2}, {2, 1}}},
      {-1, 0, 0, {2, 4}, {}},
      {-1, kCtrl, 0, {2, 4}, {}},
      {-2, 0, 0, {2, 4}, {{2, 1}}},
      {-2, kShift, 0, {2, 4}, {{2, 1}}},
  };
  for (const Case& c : cases) {
    ListScene s(c.flags);
    // The rows are A 0, A1 1, A2 2, B 3 and B1 4. Row 2 shares the clicked row's parent but not
    // its kind, and row 4 shares its kind but not its parent, so a mode that judges by either
    // property treats the two differently.
    UIListItem* a = s.Add("A");
    UIListItem* a1 = s.Add("A1", a);
    UIListItem* a2 = s.Add("A2", a);
    UIListItem* b = s.Add("B");
    UIListItem* b1 = s.Add("B1", b);
    a2->SetKind(1);
    b->SetKind(1);
    a2->Select();
    b1->Select();
    a1->SetSelectMode(c.mode);
    // Drops whatever the setup recorded, so that the comparison covers the click alone.
    s.record.Clear();
    s.Click(a1, c.modifiers);
    std::string what = "mode " + std::to_string(c.mode) + " modifiers " +
                       std::to_string(c.modifiers) + " flags " + std::to_string(c.flags);
    EXPECT_EQ(s.Selected(), c.selected) << what;
    EXPECT_EQ(s.record.codes, c.codes) << what;
    std::vector<std::pair<uint32_t, int32_t>> events;
    // Listeners hear less than the callback: deselections of single rows do not reach them. A
    // click that gives {3, 2}, {3, 4}, {2, 1} still makes just one event, 2 with argument 1, and a
    // click without codes makes none.
    if (!c.codes.empty()) events.emplace_back(2u, 1);
    EXPECT_EQ(s.record.events, events) << what;
    // -1 means that nothing is waiting, so the click has already flushed its own notification.
    EXPECT_EQ(s.list->PendingCode(), -1) << what;
  }
}

TEST(ListSelection, ClicksOnSelectedRows) {
  ListScene s(0);
  UIListItem* r0 = s.Add("0");
  UIListItem* r1 = s.Add("1");
  s.Add("2");
  r0->Select();
  r1->Select();
  // Ctrl on a selected row unmarks it and reports code 3 at the flush.
  s.Click(r1, 2);
  EXPECT_EQ(s.Selected(), (std::vector<int32_t>{0}));
  EXPECT_EQ(s.record.codes, (Pairs{{3, 1}}));
  // A plain click keeps it, unmarks the others and reports code 5.
  s.list->ItemAt(2)->Select();
  s.record.Clear();
  s.Click(r0);
  EXPECT_EQ(s.Selected(), (std::vector<int32_t>{0}));
  // Clicking an already selected row reports the rows it unmarks even though the list has no
  // flags, unlike a plain click on an unselected row, which reports only its code 2.
  EXPECT_EQ(s.record.codes, (Pairs{{3, 2}, {5, 0}}));
  EXPECT_EQ(s.record.events.back(), (std::pair<uint32_t, int32_t>{16u, 0}));
}

TEST(ListSelection, DraggableListReselectsOnReleaseWithoutDrag) {
  // Declared before the scene, so it is destroyed after it and the operations stay scripted for
  // the scene's whole life.
  ScriptedPointer pointer;
  ListScene s(kListDragRows);
  UIListItem* r0 = s.Add("0");
  UIListItem* r1 = s.Add("1");
  r0->Select();
  r1->Select();
  // Both rows are selected and the script answers that no drag starts, so the click ends by
  // narrowing the selection to the pressed row and reporting code 5.
  s.Click(r0);
  EXPECT_EQ(s.Selected(), (std::vector<int32_t>{0}));
  EXPECT_EQ(s.record.codes.back(), (std::pair<int32_t, int32_t>{5, 0}));
  // Drag flags 1: no drag, a plain click still selects.
  UIListItem* r2 = s.Add("2");
  r2->SetDragMode(1);
  // The script would now let a drag begin, so only the row's drag mode can keep the dragged
  // messages empty.
  Script().drag_starts = true;
  s.Click(r2);
  EXPECT_EQ(s.Selected(), (std::vector<int32_t>{2}));
  EXPECT_TRUE(Script().dragged.empty());
}

// A secondary click reports code 4 and event 8 whether or not it selects; the flag decides only
// the selection. In a list with the secondary double-click flag, a double click gives exactly one
// code: 4 for the secondary button, 1 for the primary.
TEST(ListSelection, SecondaryClicks) {
  for (bool selects : {false, true}) {
    ListScene s(selects ? uint32_t(kListSecondarySelects) : 0u);
    UIListItem* r = s.Add("r");
    s.Click(r, 0, 1, 2);
    EXPECT_EQ(r->IsSelected(), selects);
    EXPECT_EQ(s.record.codes.back(), (std::pair<int32_t, int32_t>{4, 0}));
    EXPECT_EQ(s.record.events.back(), (std::pair<uint32_t, int32_t>{8u, 0}));
  }
  ListScene s(kListSecondaryDoubleClick);
  UIListItem* r = s.Add("r");
  s.Click(r, 0, 2, 2);
  EXPECT_EQ(s.record.codes, (Pairs{{4, 0}}));
  s.record.Clear();
  s.Click(r, 0, 2, 1);
  EXPECT_EQ(s.record.codes, (Pairs{{1, 0}}));
  EXPECT_EQ(s.record.events.back(), (std::pair<uint32_t, int32_t>{1u, 0}));
}

TEST(ListSelection, PendingNotificationIsDeliveredOnce) {
  ListScene s(0);
  s.Add("0");
  s.Add("1");
  EXPECT_TRUE(s.list->SelectIndex(1, false));
  // An index past the end is refused and leaves the pending code of the earlier selection in
  // place.
  EXPECT_FALSE(s.list->SelectIndex(9, false));
  EXPECT_EQ(s.list->PendingCode(), 2);
  s.record.Clear();
  s.list->FlushNotification();
  // The first flush uses up the pending code, so the second finds nothing to deliver.
  s.list->FlushNotification();
  EXPECT_EQ(s.record.codes, (Pairs{{2, 1}}));
  EXPECT_EQ(s.record.events.size(), 1u);
}

namespace {
int gInvokes = 0;
// Invokes the row again from inside its own notification. The counter sits outside because the
// callback receives nothing but the list, the code and the argument.
void Reinvoke(UIListView* list, int32_t code, int32_t argument) {
  if (code != 1) return;
  gInvokes++;
  list->InvokeItem(list->ItemAt(argument));  // would deadlock on a plain mutex
}
}  // namespace

TEST(ListSelection, ReentrantInvokeReturns) {
  ListScene s(0);
  UIListItem* r = s.Add("r");
  s.list->SetSelectionCallback(Reinvoke);
  gInvokes = 0;
  s.list->InvokeItem(r);
  s.list->InvokeItem(r);
  // Each outer call reaches the callback once, since the nested one returns without notifying.
  // Reaching 2 also shows that the list accepts a new invocation after the first has finished.
  EXPECT_EQ(gInvokes, 2);
}

TEST(ListSelection, RangesAllAndModes) {
  ListScene s(0);
  for (int i = 0; i < 6; i++) s.Add(std::to_string(i).c_str());
  // Mode -1 keeps a row from being selected at all, so both SelectAll and the Shift range further
  // down pass over row 3.
  s.list->ItemAt(3)->SetSelectMode(-1);
  s.list->SelectAll();
  EXPECT_EQ(s.Selected(), (std::vector<int32_t>{0, 1, 2, 4, 5}));
  EXPECT_EQ(s.record.events.back(), (std::pair<uint32_t, int32_t>{2u, -1}));
  // The range includes both ends and is clipped to the rows that exist: -5 to 1 clears rows 0 and
  // 1.
  s.list->DeselectRange(-5, 1, true);
  EXPECT_EQ(s.Selected(), (std::vector<int32_t>{2, 4, 5}));
  s.list->DeselectAllExcept(4);
  EXPECT_EQ(s.Selected(), (std::vector<int32_t>{4}));
  EXPECT_EQ(s.list->CountSelected(), 1);
  EXPECT_EQ(s.list->IndexOfSelected(0), 4);
  EXPECT_EQ(s.list->SelectedItemAt(1), nullptr);
  // Shift extends from the nearest selected row.
  s.Click(s.list->ItemAt(1), 1);
  // The nearest selected row is 4, so the range runs from 1 to 4 without row 3.
  EXPECT_EQ(s.Selected(), (std::vector<int32_t>{1, 2, 4}));
  uint32_t mask = 0;
  s.list->ItemAt(0)->BindSelectionMask(&mask, 0x10);
  s.list->ItemAt(0)->Select();
  EXPECT_EQ(mask, 0x10u);
  s.list->ItemAt(0)->Deselect();
  EXPECT_EQ(mask, 0u);
}

// Rows share their expander box and icons until one of them moves its box,
// sets a key, an overlay or bound words: that row alone changes.
TEST(ListExpansion, OneRowsExpanderKeyAndBindingsLeaveTheOthersAlone) {
  ListScene s(0);
  UIListItem* a = s.Add("a");
  UIListItem* b = s.Add("b");
  PRect ea, eb;
  // Starts at a value that is neither style used here, so reading 0 proves that ExpanderRect wrote
  // it.
  uint32_t style = 7;
  b->ExpanderRect(&eb, &style);
  EXPECT_EQ(style, 0u);
  float right = a->SetExpanderLeft(eb.left + 10);
  a->SetExpanderStyle(1);
  a->ExpanderRect(&ea, &style);
  EXPECT_EQ(ea.left, eb.left + 10);
  EXPECT_EQ(right, ea.right);
  EXPECT_EQ(style, 1u);
  PRect again;
  b->ExpanderRect(&again, &style);
  EXPECT_EQ(again, eb);
  EXPECT_EQ(style, 0u);

  a->SetKey(strdup("key a"), true);
  EXPECT_STREQ(a->Key(), "key a");
  EXPECT_EQ(b->Key(), nullptr);
  a->SetKey(nullptr, false);
  EXPECT_EQ(a->Key(), nullptr);
  EXPECT_EQ(b->OverlayView(), nullptr);

  uint32_t mask = 0, expanded_mask = 0;
  a->BindSelectionMask(&mask, 0x4);
  a->BindExpandedMask(&expanded_mask, 0x2);
  // Selecting b must leave the word bound to a untouched; only a's own selection sets and clears
  // the bit.
  b->Select();
  EXPECT_EQ(mask, 0u);
  a->Select();
  EXPECT_EQ(mask, 0x4u);
  a->Deselect();
  EXPECT_EQ(mask, 0u);
  a->SetExpanded(true);
  b->SetExpanded(false);
  EXPECT_EQ(expanded_mask, 0x2u);
  a->SetExpanded(false);
  EXPECT_EQ(expanded_mask, 0u);
}

TEST(ListExpansion, ReportsAndExpanderClicks) {
  ListScene s(0);
  UIListItem* a = s.Add("a");
  UIListItem* a1 = s.Add("a1", a);
  s.Add("a1x", a1);
  UIListItem* lazy = s.Add("lazy");
  lazy->SetExpandable(true);
  // Starts at -1 so that the 0 expected after collapsing can only come from a write through the
  // binding.
  int32_t bound = -1;
  a->BindExpanded(&bound);
  s.list->SetItemExpanded(a, false);
  EXPECT_EQ(bound, 0);
  EXPECT_EQ(s.record.codes, (Pairs{{6, 0}}));
  EXPECT_FALSE(a1->IsShown());
  s.list->SetItemExpanded(a, true);
  EXPECT_EQ(s.record.events.back(), (std::pair<uint32_t, int32_t>{32u, 0}));
  s.record.Clear();
  // CollapseAll tells the listeners alone, with one event 64 for the whole operation, while
  // ExpandAll below does reach the callback with code 6.
  s.list->CollapseAll();
  EXPECT_TRUE(s.record.codes.empty());
  EXPECT_EQ(s.record.events, (std::vector<std::pair<uint32_t, int32_t>>{{64u, 0}}));
  s.list->ExpandAll();
  EXPECT_EQ(s.record.codes, (Pairs{{6, 0}}));

  // The expander of an expandable row without children flips it.
  PRect rr = s.list->RowRect(lazy);
  PRect e;
  lazy->ExpanderRect(&e, nullptr);
  // The expander's rectangle is relative to its row, so the row's corner is added, plus one pixel
  // to land inside the box.
  PPoint hit(rr.left + e.left + 1, rr.top + e.top + 1);
  lazy->MouseDown(hit, 1, 1, 0);
  EXPECT_FALSE(lazy->IsExpanded());
  EXPECT_FALSE(lazy->IsSelected());
  // Ctrl on the expander toggles the children, not the row.
  rr = s.list->RowRect(a);
  // The rectangle measured on the other row is reused; both rows are top level and neither has
  // moved its box.
  a->MouseDown(PPoint(rr.left + e.left + 1, rr.top + e.top + 1), 1, 1, 2);
  EXPECT_TRUE(a->IsExpanded());
  EXPECT_FALSE(a1->IsExpanded());
}

TEST(ListBackground, ClickDeselectsAndReports) {
  ListScene s(kListBackgroundDeselects);
  s.Add("0")->Select();
  s.record.Clear();
  // The point lies well below the only row. The deselected row is reported first, then the
  // background click as code 7.
  s.list->MouseDown(PPoint(100, 150), 2, 1, 0);
  EXPECT_TRUE(s.Selected().empty());
  EXPECT_EQ(s.record.codes, (Pairs{{3, 0}, {7, 0}}));
  EXPECT_EQ(s.record.events.back(), (std::pair<uint32_t, int32_t>{256u, 0}));
}

TEST(ListBackground, RubberBand) {
  ScriptedPointer pointer;
  ListScene s(kListRubberBand);
  for (int i = 0; i < 5; i++) s.Add(std::to_string(i).c_str());
  s.list->LayoutItems(true);
  s.list->SelectIndex(0, false);  // an older pending code must not be replayed
  PRect last = s.list->RowRect(s.list->ItemAt(4));
  PRect second = s.list->RowRect(s.list->ItemAt(1));
  // From below the last row upwards to row 1, then back down to row 3.
  PPoint start(50, last.bottom + 10);
  PRect third = s.list->RowRect(s.list->ItemAt(3));
  // The first point stretches the band over rows 1 to 4, the second pulls it back to rows 3 and 4.
  // Rows 1 and 2 must be released again, and row 0, selected beforehand, is dropped too.
  Script().track = {PPoint(60, second.top + 2), PPoint(60, third.top + 2)};
  s.record.Clear();
  s.list->MouseDown(start, 1, 1, 0);
  EXPECT_EQ(s.Selected(), (std::vector<int32_t>{3, 4}));
  EXPECT_FALSE(s.list->IsBandActive());
  // The whole gesture gives a single code, with -1 because no one row stands for it.
  EXPECT_EQ(s.record.codes, (Pairs{{2, -1}}));
}

TEST(ListAttachment, OpensOnSelectionAndClosesOnChanges) {
  // Static so that the callback lambda can reach it without a capture; it therefore outlives the
  // test and is cleared first.
  static std::vector<intptr_t> closed;
  closed.clear();
  ListScene s(0);
  UIListItem* r0 = s.Add("0");
  UIListItem* r1 = s.Add("1");
  s.list->SetAttachmentCallbacks([](UIListView*, UIListItem*) -> intptr_t { return 7; },
                                 [](UIListView*, intptr_t token) { closed.push_back(token); });
  s.list->SelectItem(r0, false, true, true, false);
  EXPECT_EQ(s.list->AttachmentToken(), 7);
  // Moving the selection closes the first row's attachment before another is in place; hiding the
  // list then closes the second, and a token of 0 means that none is open.
  s.list->SelectItem(r1, false, true, true, false);
  EXPECT_EQ(closed.size(), 1u);
  s.list->Notify(kNotifyHide);
  EXPECT_EQ(closed.size(), 2u);
  EXPECT_EQ(s.list->AttachmentToken(), 0);
}
