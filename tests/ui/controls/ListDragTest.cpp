// Dragging rows, the insertion mark, drops, moves and hover expansion.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "framework/app/PMessage.h"
#include "graphics/raster/PBitmap.h"
#include "tests/framework/app/Eventually.h"
#include "tests/ui/controls/ListTestSupport.h"
#include "ui/controls/detail/UIFixedColorListItem.h"
#include "ui/controls/UIListView.h"
#include "ui/window/UIWindowTasks.h"

using Strings = std::vector<std::string>;

namespace {

// Labels of the rows RefuseSome turns down. The filter has no other input, so each case must set
// this before it moves anything.
std::set<std::string> gRefused;
// A true result lets the row move. Rows are told apart by label text alone, so labels must be
// unique within a scene.
bool RefuseSome(UIListView*, UIListItem* row, int32_t) {
  return gRefused.count(row->Label().Text()) == 0;
}

// The starting values are ones a real drop does not produce: insertion starts at -2 because the
// list itself reports -1 for "no mark". A callback that never ran therefore can't pass for one
// that ran without a mark.
struct DropRecord {
  int calls = 0;
  int32_t rows = -1;
  int32_t insertion = -2;
  bool below = false;
  uint32_t what = 0;
};
DropRecord gDrop;
// The mark is read from the list here, during the callback, because it is gone once MessageDropped
// returns: FilesNeedBothFlags finds -1 by then.
void RecordDrop(UIListView* list, PPoint, PList* rows, PMessage* message) {
  gDrop.calls++;
  gDrop.rows = rows->CountItems();
  gDrop.insertion = list->InsertionIndex();
  gDrop.below = list->InsertionBelow();
  gDrop.what = message->what;
}

// Builds the message of a row drag with one "itemptr" entry per row, in the given order. The
// entries are raw pointers, so the rows must outlive the message. Tests that only hover pass
// PPoint() as the drop point.
PMessage RowDrag(const std::vector<UIListItem*>& rows, PPoint drop) {
  PMessage m(kListDragCode);
  for (UIListItem* r : rows) m.AddPointer("itemptr", r);
  m.AddPoint("drop_point", drop);
  return m;
}

// A point 40 pixels into the row and, by default, a quarter of the way down, not at its centre.
// The fraction picks the side of the mark: in a row 20 high, 0.25 gives 5 pixels down and a mark
// above the row, 0.75 gives 15 and a mark below it.
PPoint Middle(UIListView* list, UIListItem* row, float fraction = 0.25f) {
  PRect r = list->RowRect(row);
  return PPoint(r.left + 40, r.top + r.Height() * fraction);
}

}  // namespace

TEST(ListMove, MoveItemsTable) {
  // Rows and target are indexes in the order before the move, and the moved rows land in front of
  // the row that stood at target. With {1} and 4, row "1" ends up just before "4", giving 0 2 3 1
  // 4 5. A target of -1 means the end of the list.
  struct Case {
    std::vector<int> rows;
    int32_t target;
    std::set<std::string> refused;
    Strings order;
  };
  const Case cases[] = {
      {{1}, 4, {}, {"0", "2", "3", "1", "4", "5"}},
      {{4}, 1, {}, {"0", "4", "1", "2", "3", "5"}},
      {{2}, -1, {}, {"0", "1", "3", "4", "5", "2"}},
      {{2}, 2, {}, {"0", "1", "2", "3", "4", "5"}},
      {{1, 2}, 5, {}, {"0", "3", "4", "1", "2", "5"}},
      {{4, 5}, 1, {}, {"0", "4", "5", "1", "2", "3"}},
      {{1}, 4, {"1"}, {"0", "1", "2", "3", "4", "5"}},
      {{4}, 1, {"4"}, {"0", "1", "2", "3", "4", "5"}},
      {{4, 5}, 1, {"4"}, {"0", "1", "2", "3", "4", "5"}},  // 5 then lies inside the moved-on target
      {{2}, -1, {"2"}, {"0", "1", "2", "3", "4", "5"}},
  };
  for (const Case& c : cases) {
    ListScene s(0);
    for (int i = 0; i < 6; i++) s.Add(std::to_string(i).c_str());
    gRefused = c.refused;
    s.list->SetMoveFilter(RefuseSome);
    PList rows;
    // Indexes are turned into row pointers before anything moves, since the first move would
    // already shift the later indexes.
    for (int i : c.rows) rows.AddItem(s.list->ItemAt(i));
    s.list->MoveItems(&rows, c.target, true);
    EXPECT_EQ(s.Labels(), c.order) << "target " << c.target;
  }
  // Blocks carry their subtrees; kinds steer rows with drag flag 4.
  ListScene s(0);
  UIListItem* a = s.Add("a");
  s.Add("a1", a);
  s.Add("b");
  UIListItem* c = s.Add("c");
  c->SetKind(2);
  UIListItem* d = s.Add("d");
  d->SetKind(2);
  d->SetDragMode(4);
  PList rows;
  rows.AddItem(a);
  s.list->MoveItems(&rows, -1, true);
  EXPECT_EQ(s.Labels(), (Strings{"b", "c", "d", "a", "a1"}));
  PList kinded;
  kinded.AddItem(d);
  s.list->MoveItems(&kinded, 0, true);  // moves on to the first row of kind 2
  EXPECT_EQ(s.Labels(), (Strings{"b", "d", "c", "a", "a1"}));
  // The order is now b, d, c, a, a1, so index 4 is a's own child. The move is refused with -1 and
  // changes nothing, which lets the next call start from the same order.
  EXPECT_EQ(s.list->MoveItem(a, 4, true), -1);  // inside its own block
  EXPECT_EQ(s.list->MoveItem(a, 0, true), 0);
  EXPECT_EQ(s.Labels(), (Strings{"a", "a1", "b", "d", "c"}));
}

TEST(ListDrop, FilesNeedBothFlags) {
  for (uint32_t flags :
       {uint32_t(kListAcceptsRows | kListAcceptsFiles), uint32_t(kListAcceptsRows)}) {
    ListScene s(flags);
    s.Add("0");
    s.Add("1");
    s.list->LayoutItems(true);
    s.list->SetDropCallback(RecordDrop);
    gDrop = DropRecord();
    PMessage files(kFileDropCode);
    // Three quarters down row 1, so the mark is expected at index 1 and below.
    PPoint p = Middle(s.list, s.list->ItemAt(1), 0.75f);
    // Hovering sets the mark that the drop then uses. The drop point joins the message only
    // afterwards, as it belongs to the drop.
    s.list->MouseMoved(p, 1, &files);
    files.AddPoint("drop_point", p);
    s.list->MessageDropped(p, &files);
    bool takes = (flags & kListAcceptsFiles) != 0;
    EXPECT_EQ(gDrop.calls, takes ? 1 : 0) << flags;
    if (takes) {
      EXPECT_EQ(gDrop.rows, 0);
      EXPECT_EQ(gDrop.insertion, 1);
      EXPECT_TRUE(gDrop.below);
      // The mark is cleared once the callback has returned.
      EXPECT_EQ(s.list->InsertionIndex(), -1);
    }
  }
}

TEST(ListDrop, ReordersAtTheLastMarkAfterLeaving) {
  ListScene s(kListAcceptsRows | kListDragRows);
  for (int i = 0; i < 4; i++) s.Add(std::to_string(i).c_str());
  s.list->LayoutItems(true);
  std::vector<int32_t> reordered;
  s.list->rows_reordered = [&](PList* rows, int32_t target) {
    reordered.push_back(rows->CountItems());
    reordered.push_back(target);
  };
  UIListItem* first = s.list->ItemAt(0);
  PMessage drag = RowDrag({first}, PPoint());
  // The mark goes below the last row, then the pointer leaves the list.
  s.list->MouseMoved(Middle(s.list, s.list->ItemAt(3), 0.75f), 1, &drag);
  EXPECT_EQ(s.list->InsertionIndex(), 3);
  EXPECT_TRUE(s.list->InsertionBelow());
  // Code 3 is the pointer leaving. It clears the current mark but keeps the last one, which a drop
  // arriving afterwards still needs.
  s.list->MouseMoved(PPoint(300, 250), 3, &drag);
  EXPECT_EQ(s.list->InsertionIndex(), -1);
  EXPECT_EQ(s.list->LastInsertionIndex(), 3);
  // This drop point lies in the upper part of row 2, yet the row must land at the end: the
  // remembered mark, below row 3, decides and not the point. The callback then reports one row and
  // target -1, the end.
  PMessage dropped = RowDrag({first}, Middle(s.list, s.list->ItemAt(2)));
  s.list->MessageDropped(dropped.what ? PPoint(50, 50) : PPoint(), &dropped);
  EXPECT_EQ(s.Labels(), (Strings{"1", "2", "3", "0"}));
  EXPECT_EQ(reordered, (std::vector<int32_t>{1, -1}));
  // Without "drop_point", or outside the frame, nothing happens.
  PMessage nowhere(kListDragCode);
  nowhere.AddPointer("itemptr", s.list->ItemAt(0));
  s.list->MessageDropped(PPoint(50, 50), &nowhere);
  EXPECT_EQ(s.Labels(), (Strings{"1", "2", "3", "0"}));
}

TEST(ListDrop, MarkBelowACollapsedRowLandsAfterItsSubtree) {
  ListScene s(kListAcceptsRows | kListDragRows);
  UIListItem* a = s.Add("a");
  s.Add("a1", a);
  s.Add("a2", a);
  s.Add("b");
  UIListItem* c = s.Add("c");
  s.list->SetItemExpanded(a, false);
  s.list->LayoutItems(true);
  PMessage drag = RowDrag({c}, PPoint());
  s.list->MouseMoved(Middle(s.list, a, 0.75f), 1, &drag);
  EXPECT_EQ(s.list->InsertionIndex(), 0);
  EXPECT_TRUE(s.list->InsertionBelow());
  // The mark is below row 0, but the next index, 1, is the hidden a1. Inserting there would split
  // a's block, so c has to pass both children and land at index 3.
  PMessage dropped = RowDrag({c}, Middle(s.list, a));
  s.list->MessageDropped(Middle(s.list, a), &dropped);
  EXPECT_EQ(s.Labels(), (Strings{"a", "a1", "a2", "c", "b"}));
}

TEST(ListDrop, EveryDraggedPointerIsCheckedAgainstTheList) {
  ListScene s(kListAcceptsRows | kListDragRows);
  for (int i = 0; i < 3; i++) s.Add(std::to_string(i).c_str());
  s.list->LayoutItems(true);
  ListScene other(0, false, PRect(220, 10, 380, 160));
  UIListItem* foreign = other.Add("foreign");
  // A reorder moves only this list's rows; the foreign pointer is dropped.
  PMessage drag = RowDrag({s.list->ItemAt(2), foreign}, PPoint());
  s.list->MouseMoved(Middle(s.list, s.list->ItemAt(0)), 1, &drag);
  PMessage dropped = RowDrag({s.list->ItemAt(2), foreign}, Middle(s.list, s.list->ItemAt(0)));
  s.list->MessageDropped(Middle(s.list, s.list->ItemAt(0)), &dropped);
  EXPECT_EQ(s.Labels(), (Strings{"2", "0", "1"}));
  EXPECT_EQ(other.Labels(), (Strings{"foreign"}));
  // Rows of another list alone go to the drop callback.
  s.list->SetDropCallback(RecordDrop);
  gDrop = DropRecord();
  // None of these rows belongs to the list, so there is nothing to reorder. The callback still
  // receives the foreign row, hence a count of 1.
  PMessage from_other = RowDrag({foreign}, Middle(s.list, s.list->ItemAt(0)));
  s.list->MessageDropped(Middle(s.list, s.list->ItemAt(0)), &from_other);
  EXPECT_EQ(gDrop.calls, 1);
  EXPECT_EQ(gDrop.rows, 1);
}

TEST(ListDrop, UnderParentKeepsTheMarkAmongSiblings) {
  ListScene s(kListAcceptsRows | kListDragRows);
  UIListItem* a = s.Add("a");
  UIListItem* a1 = s.Add("a1", a);
  s.Add("a2", a);
  UIListItem* b = s.Add("b");
  s.list->LayoutItems(true);
  PMessage drag = RowDrag({a1}, PPoint());
  drag.AddPointer("under_parent", a);
  // The pointer is over b at index 3, which is not a child of a. The mark falls back to a2 at
  // index 2 and stays below, so a1 can't leave its parent.
  s.list->MouseMoved(Middle(s.list, b, 0.75f), 1, &drag);
  EXPECT_EQ(s.list->InsertionIndex(), 2);  // the nearest child of a
  EXPECT_TRUE(s.list->InsertionBelow());
}

TEST(ListDrag, StartsWithMessageAndImage) {
  ScriptedPointer pointer;
  ListScene s(kListDragRows | kListAcceptsRows);
  UIListItem* a = s.Add("a");
  UIListItem* a1 = s.Add("a1", a);
  a1->SetDragMode(2);
  s.list->LayoutItems(true);
  // Makes the scripted pointer turn the next press into a drag, so MouseDown records the message,
  // image size and offset in Script() without real pointer input.
  Script().drag_starts = true;
  PRect r = s.list->RowRect(a1);
  s.window.SetPointer(PPoint(r.left + 30, r.top + 3), 1);
  a1->MouseDown(PPoint(r.left + 30, r.top + 3), 1, 1, 0);
  ASSERT_EQ(Script().dragged.size(), 1u);
  PMessage& m = Script().dragged[0];
  EXPECT_EQ(m.what, kListDragCode);
  void* p = nullptr;
  ASSERT_EQ(m.FindPointer("itemptr", &p), 0);
  EXPECT_EQ(p, a1);
  ASSERT_EQ(m.FindPointer("under_parent", &p), 0);
  EXPECT_EQ(p, a);
  int32_t old_index = -1;
  m.FindInt32("old_index", &old_index);
  EXPECT_EQ(old_index, 1);
  EXPECT_EQ(Script().drag_image_sizes[0],
            (std::pair<int32_t, int32_t>{int32_t(r.Width()), int32_t(r.Height())}));
  // The offset is the press point relative to the row's corner, which keeps the image under the
  // pointer where it was grabbed.
  EXPECT_EQ(Script().drag_offsets[0], PPoint(30, 3));
  EXPECT_TRUE(a1->IsSelected());

  // A fixed-colour row gives its own image, the hot spot under the pointer.
  PBitmap* icon = new PBitmap();
  icon->Create(PRect(0, 0, 12, 10), 4);
  auto* fixed = new UIFixedColorListItem("pic", icon, true, 0);
  s.list->InsertItem(fixed, -1, nullptr, false);
  s.list->LayoutItems(true);
  PBitmap image;
  // Starts as true so that the false expected below proves the call wrote it. False means the
  // image's pixels are not the caller's to free.
  bool owns = true;
  PPoint spot;
  PRect fr = s.list->RowRect(fixed);
  float indent = s.list->BaseIndent();
  // The press is 3 pixels into the picture, past the indent, and 2 below the row's top. The spot
  // comes out as (3, 1) because the picture starts one pixel down in the row.
  ASSERT_TRUE(fixed->MakeDragImage(&image, &owns, &spot, PPoint(fr.left + indent + 3, fr.top + 2)));
  EXPECT_FALSE(owns);
  EXPECT_EQ(image.width, 12);
  EXPECT_EQ(spot, PPoint(3, 1));
  // At the row's right end the pointer is off the picture, so the spot falls back to the centre of
  // the 12 by 10 image, (6, 5).
  fixed->MakeDragImage(&image, &owns, &spot, PPoint(fr.right - 1, fr.top));
  EXPECT_EQ(spot, PPoint(6, 5));

  // A vetoing builder cancels the drag.
  Script().dragged.clear();
  s.list->vetoing_drag_builder = [](UIListView*, PList*, PMessage*, PBitmap*, PBitmap**, PBitmap**,
                                    bool*, PPoint*, PPoint) { return false; };
  a->MouseDown(Middle(s.list, a), 1, 1, 0);
  EXPECT_TRUE(Script().dragged.empty());
}

TEST(ListDrag, DropIntoModeHighlightsTargets) {
  ListScene s(kListDropInto);
  UIListItem* folder = s.Add("folder");
  UIListItem* inside = s.Add("inside", folder);
  s.Add("leaf");
  s.list->LayoutItems(true);
  PMessage drag(kListDragCode);
  s.list->MouseMoved(Middle(s.list, folder), 1, &drag);
  EXPECT_EQ(s.list->DropTargetRow(), 0);
  s.list->MouseMoved(Middle(s.list, inside), 1, &drag);
  EXPECT_EQ(s.list->DropTargetRow(), 0);  // its parent
  s.list->MouseMoved(Middle(s.list, s.list->ItemAt(2)), 1, &drag);
  EXPECT_EQ(s.list->DropTargetRow(), -1);
  s.list->MouseMoved(Middle(s.list, folder), 1, &drag);
  s.list->MouseMoved(PPoint(300, 280), 3, &drag);
  EXPECT_EQ(s.list->DropTargetRow(), -1);
}

namespace {
// Runs on the window's looper and answers there, after everything posted
// before it.
bool OnLooper(TestWindow& window, const std::function<bool()>& ask) {
  // A promise can't be copied, so the closure holds it through a shared pointer. That also keeps
  // it alive until the looper has finished with it, even if the caller has already returned.
  auto answer = std::make_shared<std::promise<bool>>();
  std::future<bool> result = answer->get_future();
  window.RunLambda([answer, ask]() { answer->set_value(ask()); });
  // Blocks until the looper has answered, so the looper must be running and this must not be
  // called from its own thread, which would wait for itself.
  return result.get();
}
}  // namespace

TEST(ListDrag, HoverExpandsAfterTheDelay) {
  ListScene s(kListAcceptsRows);
  UIListItem* lazy = s.Add("lazy");
  lazy->SetExpandable(true);
  UIListItem* parent = s.Add("parent");
  s.Add("child", parent);
  s.list->SetItemExpanded(lazy, false);
  s.list->SetItemExpanded(parent, false);
  s.list->SetHoverExpandDelay(1000000);
  s.list->LayoutItems(true);
  PMessage drag(kListDragCode);
  s.list->MouseMoved(Middle(s.list, lazy), 1, &drag);
  s.window.Run();
  // One unit short of the delay: the row must still be closed.
  s.window.clock.Advance(999999);
  EXPECT_FALSE(OnLooper(s.window, [&] { return lazy->IsExpanded(); }));
  // The window's timer service looks at its timers once per poll; step the
  // clock until the expansion has run on the looper.
  bool expanded = false;
  // Each of the 100 steps adds 10000, so the clock can pass the delay by up to a full second delay
  // more. Within a step the looper is asked repeatedly, as the timer may need several turns to
  // notice the new time.
  for (int step = 0; step < 100 && !expanded; step++) {
    s.window.clock.Advance(10000);
    for (int i = 0; i < 2000 && !expanded; i++) {
      expanded = OnLooper(s.window, [&] { return lazy->IsExpanded(); });
      if (!expanded) std::this_thread::yield();
    }
  }
  EXPECT_TRUE(expanded);
  // A row that only has children is never flipped by hovering.
  OnLooper(s.window, [&] {
    s.list->MouseMoved(Middle(s.list, parent), 1, &drag);
    return true;
  });
  s.window.clock.Advance(2000000);
  // Nothing signals an expansion that does not happen. These round trips give the looper ample
  // turns to run a wrong one before the check.
  for (int i = 0; i < 50; i++) OnLooper(s.window, [] { return true; });
  EXPECT_FALSE(OnLooper(s.window, [&] { return parent->IsExpanded(); }));
  s.window.Lock();
  s.list->MouseMoved(PPoint(), 3, nullptr);
  s.window.Unlock();
}

TEST(ListDrag, AutoScrollsNearTheBottomEdge) {
  ListScene s(kListAutoScroll | kListAcceptsRows);
  for (int i = 0; i < 60; i++) s.Add(std::to_string(i).c_str());
  s.list->LayoutItems(true);
  std::atomic<int> steps{0};
  // A counting task beside the scroll tells the test when a step ran.
  s.window.RunTimed(0, [&](int64_t) {
    steps++;
    return true;
  });
  // Waits for the step to be counted and then for a sleeper on the clock. Without the second wait,
  // the next Advance could come before the task sleeps again, and the steps would no longer match
  // the count.
  auto await = [&](int count) {
    ASSERT_TRUE(Eventually([&] { return steps.load() >= count; }, kWaitLimitMs));
    ASSERT_TRUE(s.window.clock.WaitForSleepers(1));
  };
  // The first step runs before the drag starts, so count begins at 1 and each Advance below adds
  // exactly one awaited step.
  await(1);
  PMessage drag(kListDragCode);
  PRect frame = s.list->Frame();
  s.window.Lock();
  s.list->DragOver(PPoint(50, frame.bottom - 2), &drag);
  EXPECT_TRUE(s.list->Accelerator().IsRunning());
  s.window.Unlock();
  int count = 1;
  for (int i = 0; i < 30; i++) {
    s.window.clock.Advance(UIWindowTasks::kStep);
    await(++count);
  }
  s.window.Lock();
  float scrolled = s.list->ScrollOffset().y;
  // Leaving the edge lets the speed decay; nothing new starts.
  s.list->DragOver(PPoint(50, frame.top + frame.Height() / 2), &drag);
  // The mode drops to 0 at once, while the accelerator may keep running until its speed has
  // decayed. The loop below allows 200 steps for that.
  EXPECT_EQ(s.list->Accelerator().Mode(), 0);
  s.window.Unlock();
  EXPECT_GT(scrolled, 0);
  auto running = [&] {
    s.window.Lock();
    bool on = s.list->Accelerator().IsRunning();
    s.window.Unlock();
    return on;
  };
  for (int i = 0; i < 200 && running(); i++) {
    s.window.clock.Advance(UIWindowTasks::kStep);
    await(++count);
  }
  EXPECT_FALSE(running());
  // Outside the list's width nothing starts.
  s.list->DragOver(PPoint(frame.right + 5, frame.bottom - 2), &drag);
  EXPECT_FALSE(s.list->Accelerator().IsRunning());
}
