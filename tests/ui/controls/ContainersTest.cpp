/*
 * Checks the container views that place other views: a stack showing one card at a time, a
 * draggable divider, a wrapping group, a row with column stops, a group that splits its items into
 * rows, and a box with a caption. The tests make the layout calls themselves: SetFrameDirect gives
 * a frame, UpdateSizeLimits measures the children, Layout places them, and the getters read the
 * result. Children mostly come from Box with set limits, so that the expected numbers can be
 * worked out by hand. A container made the root of a TestWindow is not deleted by the test; the
 * others live on the stack or are deleted explicitly.
 */
#include <gtest/gtest.h>

#include <vector>

#include "graphics/raster/ColorMath.h"
#include "tests/framework/app/ThreadState.h"
#include "tests/ui/controls/PanelTestSupport.h"
#include "ui/controls/UIPanels.h"

namespace {

// A plain child with fixed limits.
UIView* Box(float min_w, float max_w, float min_h, float max_h, float weight = 0) {
  auto* view = new UIView(kViewDraws, min_w, max_w, min_h, max_h, weight, 0);
  return view;
}

}  // namespace

TEST(CardStack, SelectingHidesEveryOtherCardOnce) {
  TestWindow window(300, 200);
  auto* stack = new UICardStack();
  window.SetRootView(stack, false, true, false);
  UIView* cards[3];
  for (auto& card : cards) {
    card = Box(10, 6000, 10, 6000);
    stack->AddChild(card);
  }
  // Adding cards selects none of them; the index stays -1 until the first selection.
  EXPECT_EQ(stack->CurrentIndex(), -1);
  stack->SelectIndex(1);
  EXPECT_EQ(stack->CurrentIndex(), 1);
  // The hide count is checked and not just visibility, so hiding a card that is already hidden
  // would show up as 2.
  EXPECT_EQ(cards[0]->HideCount(), 1);
  EXPECT_EQ(cards[1]->HideCount(), 0);
  EXPECT_EQ(cards[2]->HideCount(), 1);
  window.ClearLogs();
  stack->SelectView(cards[1]);  // already current: no hide counts change
  EXPECT_EQ(cards[0]->HideCount(), 1);
  EXPECT_EQ(cards[2]->HideCount(), 1);
  EXPECT_FALSE(window.layout_requests.empty()) << "only asks for a layout";
  stack->SelectIndex(2);
  EXPECT_EQ(cards[1]->HideCount(), 1);
  EXPECT_EQ(cards[2]->HideCount(), 0);
  EXPECT_EQ(cards[0]->HideCount(), 1);
  stack->SelectIndex(7);  // no such card
  EXPECT_EQ(stack->CurrentIndex(), 2);
  stack->SelectView(nullptr);
  EXPECT_EQ(stack->CurrentIndex(), 2);

  stack->SetFrameDirect(PRect(0, 0, 300, 200));
  EXPECT_FALSE(stack->Layout(300, 200));
  EXPECT_EQ(cards[2]->Frame(), PRect(0, 0, 300, 200));
  stack->UpdateSizeLimits();
  float min_w, max_h;
  stack->GetSizeLimits(&min_w, nullptr, nullptr, &max_h);
  EXPECT_EQ(min_w, 10);
  EXPECT_EQ(max_h, 6000);

  // Deleting the current card leaves nothing selected instead of moving on to a neighbour. The two
  // calls after the checks, with an index past the end and a null view, change nothing.
  stack->DeleteAt(2);
  EXPECT_EQ(stack->CurrentIndex(), -1);
  EXPECT_EQ(stack->CountChildren(), 2);
  stack->DeleteAt(5);
  stack->DeleteView(nullptr);
  EXPECT_EQ(stack->CountChildren(), 2);
}

TEST(CardStack, EmptyStackPaintsTheWindowBackground) {
  ColorScope colors;
  UICardStack stack;
  stack.SetFrameDirect(PRect(5, 5, 50, 40));
  PBitmap canvas = MakeCanvas(60, 50);
  stack.Draw(canvas);
  EXPECT_EQ(canvas.PixelAt(20, 20), colors->ResolveColor(0xf00000));
  stack.AddChild(Box(1, 10, 1, 10));
  // With a child present the stack paints nothing of its own, so the pixel keeps the opaque black
  // the canvas started with.
  PBitmap again = MakeCanvas(60, 50);
  stack.Draw(again);
  EXPECT_EQ(again.PixelAt(20, 20), 0xff000000u);
}

// A row: tree panel (initial limits 100 to 400), divider, card stack.
struct SplitRow {
  TestWindow window{800, 300};
  UIView* row = new UIView(1, "row", 0, 0);
  UIView* before = Box(100, 400, 10, 6000, 0);
  UISplitDivider* divider;
  UIView* after = Box(100, 6000, 10, 6000, 1);
  explicit SplitRow(int32_t flags) : divider(new UISplitDivider(flags)) {
    window.SetRootView(row, false, true, false);
    row->AddChildren({before, divider, after});
    // The frames are set by hand: 200 + 4 + 500 = 704. A drag only moves length between the two
    // panels, whose widths always add up to 700.
    before->SetFrameDirect(PRect(0, 0, 200, 300));
    divider->SetFrameDirect(PRect(200, 0, 204, 300));
    after->SetFrameDirect(PRect(204, 0, 704, 300));
  }
};

TEST(SplitDivider, DragMovesTheBoundaryWithinTheLimits) {
  SplitRow s(0x29);
  std::vector<float> told;
  s.divider->preceding_length_callback = [&](float length) { told.push_back(length); };
  // The script must be loaded before MouseDown, which follows the pointer until the buttons read
  // 0. Moving from x 202 to 232 is 30 pixels, giving 200 + 30 = 230 and 500 − 30 = 470; the 10
  // pixels moved in y have no effect.
  s.window.ScriptPointer({{PPoint(202, 50), 1}, {PPoint(232, 60), 1}, {PPoint(232, 60), 0}});
  RunAdvancing(
      s.window, [&] { s.divider->MouseDown(PPoint(202, 50), 1, 1, 0); }, 20000);
  EXPECT_EQ(s.before->Frame().Width(), 230);
  EXPECT_EQ(s.after->Frame().Width(), 470);
  EXPECT_EQ(s.divider->Frame(), PRect(230, 0, 234, 300));
  float min_w, max_w, pw;
  s.before->GetSizeLimits(&min_w, &max_w, nullptr, nullptr);
  s.before->GetPreferredSize(&pw, nullptr);
  // The drag writes the new width into the minimum, maximum and preferred width alike, so the
  // initial range of 100 to 400 no longer lets a layout pick another width.
  EXPECT_EQ(min_w, 230);
  EXPECT_EQ(max_w, 230);
  EXPECT_EQ(pw, 230);
  // The callback hears of the drag once, with the final length.
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0], 230);
  EXPECT_FALSE(s.divider->IsDragging());

  // Past the preceding view's maximum the boundary stops at 400.
  SplitRow far(0x1);
  // The two points are the sizes of the neighbours when the drag starts. An offset of 900 would
  // ask for 1100, so the maximum of 400 decides and the other panel gets 700 − 400 = 300.
  EXPECT_TRUE(far.divider->DragBy(PPoint(900, 0), PPoint(200, 300), PPoint(500, 300)));
  EXPECT_EQ(far.before->Frame().Width(), 400);
  EXPECT_EQ(far.after->Frame().Width(), 300);
  // And at the minimum on the other side.
  EXPECT_TRUE(far.divider->DragBy(PPoint(-900, 0), PPoint(200, 300), PPoint(500, 300)));
  // The minimum of 100 still applies although the call before ended at 400; the other panel takes
  // the remaining 600.
  EXPECT_EQ(far.before->Frame().Width(), 100);
  EXPECT_EQ(far.after->Frame().Width(), 600);
}

TEST(SplitDivider, NeedsANeighbourOnEachSide) {
  TestWindow window(300, 100);
  auto* row = new UIView(1, "row", 0, 0);
  auto* divider = new UISplitDivider(0x1);
  UIView* only = Box(10, 600, 10, 600);
  window.SetRootView(row, false, true, false);
  row->AddChildren({divider, only});
  only->SetFrameDirect(PRect(4, 0, 300, 100));
  // The divider is the first child, so there is no preceding view to resize and DragBy answers
  // false.
  EXPECT_FALSE(divider->DragBy(PPoint(30, 0), PPoint(0, 0), PPoint(296, 100)));
  // The button is left held with no release to come, so a divider that began tracking here would
  // never see the end of the drag.
  window.SetPointer(PPoint(2, 50), 1);
  divider->MouseDown(PPoint(2, 50), 1, 1, 0);  // returns at once, nothing moved
  EXPECT_EQ(only->Frame(), PRect(4, 0, 300, 100));
  EXPECT_FALSE(divider->IsDragging());
}

TEST(SplitDivider, ThicknessSizeAndColours) {
  UISplitDivider vertical(0x21);
  EXPECT_EQ(vertical.Thickness(), 4);  // 0.25 × 12 + 0.5 = 3.5 → 3, raised to 4
  vertical.ComputePreferredSize();
  float w, h, min_w, max_w;
  vertical.GetPreferredSize(&w, &h);
  vertical.GetSizeLimits(&min_w, &max_w, nullptr, nullptr);
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 100);
  EXPECT_EQ(min_w, 4);
  EXPECT_EQ(max_w, 4);

  ColorScope colors;
  const uint32_t background = colors->ResolveColor(0xf00000);
  const uint32_t selection = colors->ResolveColor(0xf10000);
  vertical.SetFrameDirect(PRect(0, 0, 4, 20));
  PBitmap canvas = MakeCanvas(10, 20);
  vertical.Draw(canvas);
  EXPECT_EQ(canvas.PixelAt(1, 5), BlendColors(background, 0x20ffffff));
  vertical.MouseMoved(PPoint(1, 5), 2, nullptr);
  EXPECT_TRUE(vertical.IsHovered());
  // Drawn over the earlier result on the same canvas. The expected colour is a blend with the
  // plain background, so Draw has to lay down the background first; otherwise the new tint would
  // mix with the old one.
  vertical.Draw(canvas);
  EXPECT_EQ(canvas.PixelAt(1, 5), BlendColors(background, (selection & 0xffffff) | 0x80000000));
  vertical.MouseMoved(PPoint(20, 5), 3, nullptr);
  EXPECT_FALSE(vertical.IsHovered());
}

TEST(WrapGroup, WrapsIconsAndPairs) {
  auto* group = new UIWrapGroup(5 * 36 + 32, 0);
  group->SetSpacing(4);
  group->SetInsets(2, 3, 2, 3);
  for (int i = 0; i < 3; i++) {
    UIView* icon = Box(40, 40, 40, 40);
    icon->SetPreferredSize(40, 40);
    group->AddChild(icon);
  }
  // Measured before it has a frame: the default width wraps and is taken.
  group->UpdateSizeLimits();
  float w, h;
  group->GetPreferredSize(&w, &h);
  // The constructor's default width, 5 × 36 + 32 = 212. Three icons need only 2 + 3 × 40 + 2 × 4 +
  // 2 = 132, so they fit in one row.
  EXPECT_EQ(w, 212);
  EXPECT_EQ(h, 43) << "one row of 40 below the top inset";
  // An inner width of 100 (frame 104 less the insets): two icons a row.
  group->SetFrameDirect(PRect(0, 0, 104, 300));
  // The first pass wraps by the children's old frames; the layout asks for
  // another (a group taller than its rows answers true).
  EXPECT_TRUE(group->Layout(104, 300));
  EXPECT_TRUE(group->Layout(104, 300));
  // Two icons take 40 + 4 + 40 = 84 of the inner 100. A third would need 128, so it opens a row at
  // y = 3 + 40 + 4 = 47.
  EXPECT_EQ(group->ChildAt(0)->Frame(), PRect(2, 3, 42, 43));
  EXPECT_EQ(group->ChildAt(1)->Frame(), PRect(46, 3, 86, 43));
  EXPECT_EQ(group->ChildAt(2)->Frame(), PRect(2, 47, 42, 87)) << "inset + row + spacing";
  group->UpdateSizeLimits();
  group->GetPreferredSize(&w, &h);
  EXPECT_EQ(w, 104);
  // The height ends at the bottom of the second row, 47 + 40 = 87; the bottom inset is not added.
  EXPECT_EQ(h, 87);
  delete group;

  // Pairs: a label and its control never end up on different rows; a
  // hidden control hides its label from the measuring.
  TestWindow window(200, 200);
  auto* pairs = new UIWrapGroup(100, UIWrapGroup::kKeepPairs);
  window.SetRootView(pairs, false, true, false);
  pairs->SetSpacing(0);
  UIView* views[4];
  for (auto& v : views) {
    v = Box(30, 30, 20, 20);
    v->SetPreferredSize(30, 20);
    v->SetFrameDirect(PRect(0, 0, 30, 20));
    pairs->AddChild(v);
  }
  pairs->SetFrameDirect(PRect(0, 0, 100, 200));
  pairs->Layout(100, 200);
  pairs->Layout(100, 200);
  // Three views of 30 would fit into 100, so plain wrapping would leave views[2] in the first row.
  // Counted as pairs, 60 + 60 = 120 is too wide and both views move down.
  EXPECT_EQ(views[2]->Frame().top, 20) << "the second pair wraps as one";
  EXPECT_EQ(views[3]->Frame().top, 20);
  views[3]->SetFlags(views[3]->Flags() | kViewCollapsesWhenHidden);
  views[3]->Hide();
  pairs->UpdateSizeLimits();
  pairs->GetPreferredSize(nullptr, &h);
  // Of two rows of 20 only the first pair's is left, as the label in views[2] drops out along with
  // its control.
  EXPECT_EQ(h, 20);
}

TEST(ColumnRow, StopsGiveTheColumns) {
  auto* row = new UIColumnRow();
  row->SetSpacing(6);
  row->SetStops({0, 100, 250});
  UIView* a = Box(10, 6000, 10, 30);
  UIView* b = Box(10, 6000, 10, 30);
  UIView* c = Box(10, 6000, 10, 30);
  // The row is 40 high. The other two children stop at their maximum of 30, measured from the top,
  // while this one is 20 high and ends at the row's bottom edge, 60.
  c->SetSizeLimits(10, 6000, 10, 20, 0, 1);  // bottom-aligned, at most 20 high
  row->AddChildren({a, b, c});
  row->SetFrameDirect(PRect(10, 20, 410, 60));
  EXPECT_FALSE(row->Layout(400, 40));
  // A column runs from its stop to the next stop less the spacing, shifted by the row's left edge
  // of 10: here 10 + 0 to 10 + 100 − 6 = 104, and for the second child 110 to 10 + 250 − 6 = 254.
  EXPECT_EQ(a->Frame(), PRect(10, 20, 104, 50));
  EXPECT_EQ(b->Frame(), PRect(110, 20, 254, 50));
  EXPECT_EQ(c->Frame(), PRect(260, 40, 410, 60)) << "the rest of the row";
  EXPECT_EQ(a->LayoutSize(), 94);
  row->UpdateSizeLimits();
  float min_w, max_w, pw, min_h;
  row->GetSizeLimits(&min_w, &max_w, &min_h, nullptr);
  row->GetPreferredSize(&pw, nullptr);
  EXPECT_EQ(min_w, 250 + 12);
  EXPECT_EQ(max_w, 6000);
  EXPECT_EQ(min_h, 10);
  delete row;
}

TEST(AutoGroup, SplitsAt320And319) {
  struct Case {
    float width;
    std::vector<int32_t> rows;
  };
  // Three items need 3 × 100 + 2 × 10 = 320 pixels, so at 319 the third one wraps. Two need 210,
  // so at 100 each stands alone, and at 50, narrower than any item, a row still takes one.
  const Case cases[] = {{320, {3}}, {319, {2, 1}}, {100, {1, 1, 1}}, {50, {1, 1, 1}}, {1000, {3}}};
  for (const Case& c : cases) {
    UIAutoGroup group(400, 0);
    group.SetSpacing(10);
    std::vector<UIView*> items;
    for (int i = 0; i < 3; i++) {
      items.push_back(Box(100, 6000, 20, 20));
      group.AddChild(items.back());
    }
    std::vector<int32_t> rows;
    float total = 0;
    // The return value is the index of the last row, one less than the number of rows. The total
    // adds up the row heights without the spacing, so two rows give 40.
    EXPECT_EQ(group.BreakIntoRows(items, c.width, rows, &total), int32_t(c.rows.size()) - 1);
    EXPECT_EQ(rows, c.rows) << c.width;
    EXPECT_EQ(total, 20 * float(c.rows.size())) << "each row once";
  }
  // A fixed (weight -2) item counts by its preferred size.
  UIAutoGroup group(400, 0);
  UIView* fixed = Box(10, 6000, 5, 5, -2);
  fixed->SetPreferredSize(500, 30);
  UIView* plain = Box(10, 6000, 5, 5);
  plain->SetPreferredSize(500, 30);
  std::vector<int32_t> rows;
  float total;
  group.BreakIntoRows({fixed, plain}, 400, rows, &total);
  // The fixed item counts as 500 × 30, too wide for 400 but still given a row. The plain one
  // counts by its minimum of 10 × 5 although it has the same preferred size, hence 30 + 5 = 35.
  EXPECT_EQ(rows, (std::vector<int32_t>{1, 1}));
  EXPECT_EQ(total, 35);
  // BreakIntoRows only measures; the two views never joined the group, so the test deletes them.
  delete fixed;
  delete plain;
}

TEST(AutoGroup, RebuildsOnlyWhenTheSplitChanges) {
  TestWindow window(600, 400);
  auto* group = new UIAutoGroup(400, UIAutoGroup::kFillLastRow);
  window.SetRootView(group, false, true, false);
  group->SetSpacing(10);
  std::vector<UIView*> items;
  for (int i = 0; i < 4; i++) {
    items.push_back(Box(100, 100, 20, 20));
    group->AddChild(items.back());
  }
  // 330 holds three items with their gaps (320) but not four (430).
  group->SetFrameDirect(PRect(0, 0, 330, 100));
  EXPECT_TRUE(group->Layout(330, 100));  // rows of 3 and 1
  EXPECT_EQ(group->RowCounts(), (std::vector<int32_t>{3, 1}));
  ASSERT_EQ(group->CountChildren(), 1);
  UIView* stack = group->ChildAt(0);
  // Layout moves the items out of the group into boxes of its own: group, stack, row, item. The
  // boxes and fillers carry this name.
  EXPECT_STREQ(stack->Name(), "UIAutoGroup");
  ASSERT_EQ(stack->CountChildren(), 2);
  UIView* last_row = stack->ChildAt(1);
  ASSERT_EQ(last_row->CountChildren(), 3) << "two fillers sized like the last item";
  float filler_min_w;
  // The fillers take over the last item's limits, so the short row is divided into three like the
  // full one.
  last_row->ChildAt(1)->GetSizeLimits(&filler_min_w, nullptr, nullptr, nullptr);
  EXPECT_EQ(filler_min_w, 100);
  EXPECT_STREQ(last_row->ChildAt(2)->Name(), "UIAutoGroup");
  EXPECT_EQ(items[3]->Parent(), last_row);
  // Another width with the same split only resizes.
  EXPECT_FALSE(group->Layout(340, 100));
  // The same pointer shows that the boxes were kept and not rebuilt; only their width follows the
  // new frame.
  EXPECT_EQ(group->ChildAt(0), stack);
  EXPECT_EQ(stack->Frame().Width(), 340);
  // Wider: one row of four; the old boxes and fillers are gone, the items
  // kept.
  EXPECT_TRUE(group->Layout(500, 100));
  EXPECT_EQ(group->RowCounts(), (std::vector<int32_t>{4}));
  UIView* row = group->ChildAt(0);
  EXPECT_EQ(row->CountChildren(), 4);
  for (UIView* item : items) EXPECT_EQ(item->Parent(), row);
  // The second item starts after 100 pixels of the first and the spacing of 10. With a single row
  // there is no stack around it: the row is the group's direct child.
  EXPECT_EQ(items[1]->Frame().left, 110);
}

TEST(AutoGroup, NoItemsGiveOneEmptyRowAndLimitsStayOrdered) {
  UIAutoGroup group(200, 0);
  group.SetFrameDirect(PRect(0, 0, 200, 50));
  EXPECT_TRUE(group.Layout(200, 50));
  ASSERT_EQ(group.CountChildren(), 1);
  EXPECT_EQ(group.ChildAt(0)->CountChildren(), 0);
  group.UpdateSizeLimits();
  float min_w, max_w;
  group.GetSizeLimits(&min_w, &max_w, nullptr, nullptr);
  // Without items there is nothing to take limits from, yet the minimum must not end up above the
  // maximum.
  EXPECT_LE(min_w, max_w);
}

TEST(AutoGroup, OwnViewNamedLikeTheScaffoldIsTakenForOne) {
  TestWindow window(600, 400);
  auto* group = new UIAutoGroup(400, 0);
  window.SetRootView(group, false, true, false);
  // Layout knows its own boxes by their name alone. A view with the same name is therefore taken
  // apart, and its children become items of the group.
  auto* impostor = new UIView(1, "UIAutoGroup", 0, 0);
  UIView* inner = Box(50, 50, 10, 10);
  impostor->AddChild(inner);
  group->AddChild(impostor);
  group->SetFrameDirect(PRect(0, 0, 400, 100));
  EXPECT_TRUE(group->Layout(400, 100));
  EXPECT_EQ(inner->Parent(), group->ChildAt(0)) << "its child became an item";
  EXPECT_NE(group->ChildAt(0), impostor);
}

TEST(GroupBox, CaptionColumnShrinksHidesOrGoesAbove) {
  StartTestFonts();
  // The caption's width as the box measures it.
  UIGroupBox probe("Executable:", -1, nullptr, 0, nullptr, 0xff0000);
  // A box without a child measures just its caption, so its preferred height is the height of the
  // text and its width the text plus the gap.
  probe.UpdateSizeLimits();
  float text_w, text_h;
  probe.GetPreferredSize(&text_w, &text_h);
  text_w -= 8;  // the column is the text and a gap of 8
  ASSERT_GT(text_w, 30);

  struct Case {
    int32_t flags;
    float width;  // of the row, the child's minimum being 100
    float column;
    bool shown, above;
  };
  // What is left for the caption is the row width less the child's minimum of 100. With flag 1,
  // text + 4 still holds the text, so the column shrinks to it from text + 8. Text − 5 does not,
  // and then flags 1 + 2 hide the caption and 1 + 4 put it above.
  const Case cases[] = {
      {0, 400, text_w + 8, true, false},               // ample room
      {1, 100 + text_w + 4, text_w + 4, true, false},  // shrinks to what is left
      {3, 100 + text_w - 5, 0, false, false},          // hides
      {5, 100 + text_w - 5, 0, true, true},            // goes above
      {2, 100 + text_w - 5, text_w + 8, true, false},  // flag 2 alone: never hides
  };
  for (const Case& c : cases) {
    auto* child = Box(100, 1000, 20, 200);
    UIGroupBox box("Executable:", -1, child, c.flags, nullptr, 0xff0000);
    box.UpdateSizeLimits();
    box.SetFrameDirect(PRect(0, 0, c.width, 60));
    bool changed = box.Layout(c.width, 60);
    EXPECT_EQ(box.CaptionColumn(), c.column) << c.flags;
    EXPECT_EQ(box.IsCaptionShown(), c.shown) << c.flags;
    EXPECT_EQ(box.IsCaptionAbove(), c.above) << c.flags;
    // Layout reports a change when the caption is hidden or moved above, but not when the column
    // merely shrinks.
    EXPECT_EQ(changed, !c.shown || c.above) << c.flags;
    // The child starts where the caption column ends, which is 0 when the caption is hidden or
    // above.
    EXPECT_EQ(child->Frame().left, c.column);
    if (c.above) {
      EXPECT_EQ(child->Frame().top, text_h);
      EXPECT_EQ(child->Frame().Height(), 60 - text_h);
      box.UpdateSizeLimits();
      float min_w, max_w;
      box.GetSizeLimits(&min_w, &max_w, nullptr, nullptr);
      EXPECT_LE(min_w, max_w);
    }
  }
  // Wanted widths: 120 wins over the text, 4 does not.
  auto* child = Box(100, 1000, 20, 200);
  UIGroupBox wide("Executable:", 120, child, 0, nullptr, 0xff0000);
  wide.UpdateSizeLimits();
  wide.Layout(400, 60);
  // The maximum keeps this check valid with a test font whose text and gap come to more than 120
  // pixels.
  EXPECT_EQ(wide.CaptionColumn(), std::max(120.0f, text_w + 8));
}

TEST(GroupBox, SetCaptionAndDrawing) {
  StartTestFonts();
  TestWindow window(300, 60);
  auto* box = new UIGroupBox("Type:", -1, nullptr, 0, nullptr, 0xffffffff);
  window.SetRootView(box, false, true, false);
  box->SetFrameDirect(PRect(0, 0, 300, 60));
  window.ClearLogs();
  EXPECT_EQ(box->SetCaption("Type:", true), 0);
  EXPECT_TRUE(window.invalidations.empty()) << "same text: nothing";
  EXPECT_EQ(box->SetCaption("Size:", true), 0);
  EXPECT_STREQ(box->Caption(), "Size:");
  EXPECT_FALSE(window.invalidations.empty());
  PBitmap canvas = MakeCanvas(300, 60);
  box->Draw(canvas);
  bool inked = false;
  // Any pixel near the caption that differs from the opaque black canvas counts as ink, so the
  // check does not depend on the exact glyph shapes.
  for (int y = 0; y < 30; y++)
    for (int x = 0; x < 60; x++) inked |= canvas.PixelAt(x, y) != 0xff000000;
  EXPECT_TRUE(inked);
  SaveArtifact(canvas, "GroupBox_caption");
  // A lock bound to another thread refuses the change.
  window.SetLockOwner(kNoThreadsId);
  // A refused change answers -1 and leaves the old caption in place, whereas setting the same text
  // above counts as success with 0.
  EXPECT_EQ(box->SetCaption("Name:", true), -1);
  EXPECT_STREQ(box->Caption(), "Size:");
  // The owner is reset before the window and its views are torn down.
  window.SetLockOwner(0);
}
