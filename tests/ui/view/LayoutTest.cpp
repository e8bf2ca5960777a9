/*
 * Checks how views are measured and placed: how a box shares its length among its children, how
 * size rules change limits and preferred sizes, and how layout requests reach a window. Measuring
 * comes first and gathers limits and preferred sizes from the children; placing then hands out the
 * room and sets the frames. Most cases drive these two passes directly on a box without a window.
 * Those that need hiding or pending requests use a TestWindow, whose log is cleared just before
 * the step under test and whose Render carries out the waiting layout.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tests/ui/support/TestWindow.h"
#include "ui/view/UIView.h"

namespace {

// The min and max bound the width only; the height may run from 1 to 6000. A case that needs a
// limit along the box must therefore use a row.
UIView* Child(float preferred, float weight, float min = 1, float max = 6000) {
  auto* v = new UIView(PRect(0, 0, 1, 1), nullptr, kViewDraws, min, max, 1, 6000, weight, 0);
  v->AddSizeRule(0x0301, preferred);  // preferred width and height
  return v;
}

// A box of `orientation` with the children, laid out at (width, height).
struct Box {
  UIView box;
  Box(int32_t orientation, float spacing, std::vector<UIView*> children)
      : box(orientation, "box", 0, 0) {
    box.SetSpacing(spacing);
    for (UIView* c : children) box.AddChild(c);
  }
  // Measures, then places, as the window's layout pass does.
  bool Layout(float width, float height) {
    // Placing relies on the limits and preferred sizes found here, so a child changed between two
    // layouts is measured again before it gets its frame.
    box.UpdateSizeLimits();
    return box.Layout(width, height);
  }
  // Length and Position follow the axis of the box, which lets one table hold both rows and
  // columns.
  float Length(int32_t i) {
    PRect f = box.ChildAt(i)->Frame();
    return box.Orientation() == 1 ? f.Width() : f.Height();
  }
  float Position(int32_t i) {
    PRect f = box.ChildAt(i)->Frame();
    return box.Orientation() == 1 ? f.left : f.top;
  }
};

}  // namespace

TEST(BoxLayout, WorkedDistributions) {
  struct Case {
    const char* name;
    int32_t orientation;
    float spacing;
    float length;
    std::vector<std::vector<float>> children;  // preferred, weight, min, max
    std::vector<float> lengths;
    std::vector<float> positions;
  };
  // A weight of -2 keeps the preferred size, 0 shares room in proportion to it, and a positive
  // weight divides what the others leave. In the first row 300 - 2 × 7 - 50 = 236 is left for two
  // equal children, 118 each. In the fourth, the preferred 80 of 100 takes 240 of 300, and the
  // weighted child gets the remaining 60. A child stopped by its min or max passes the difference
  // on: 300 / 2 = 150 is capped to 50, so the other gets 250.
  const Case cases[] = {
      {"fixed and proportional",
       1,
       7,
       300,
       {{50, -2}, {100, 0}, {100, 0}},
       {50, 118, 118},
       {0, 57, 182}},
      {"weights 1 and 2", 1, 0, 300, {{10, 1}, {10, 2}}, {100, 200}, {0, 100}},
      {"a weight capped by its max", 1, 0, 300, {{10, 1, 1, 50}, {10, 1}}, {50, 250}, {0, 50}},
      {"proportional then weighted", 1, 0, 300, {{80, 0}, {20, 1}}, {240, 60}, {0, 240}},
      {"a row floors", 1, 0, 100, {{2, 0}, {1, 0}}, {66, 33}, {0, 66}},
      {"a column rounds", 2, 0, 100, {{2, 0}, {1, 0}}, {67, 33}, {0, 67}},
      {"a proportional child at its min", 1, 0, 100, {{10, 0, 60}, {90, 0}}, {60, 40}, {0, 60}},
      {"a proportional child at its max", 1, 0, 100, {{90, 0, 1, 20}, {10, 0}}, {20, 80}, {0, 20}},
  };
  for (const Case& c : cases) {
    std::vector<UIView*> children;
    // Min and max are optional at the end of each row and default to 1 and 6000.
    for (const auto& v : c.children)
      children.push_back(Child(v[0], v[1], v.size() > 2 ? v[2] : 1, v.size() > 3 ? v[3] : 6000));
    Box b(c.orientation, c.spacing, children);
    if (c.orientation == 1)
      b.Layout(c.length, 50);
    else
      b.Layout(50, c.length);
    for (size_t i = 0; i < c.lengths.size(); i++) {
      EXPECT_EQ(b.Length(int32_t(i)), c.lengths[i]) << c.name << " child " << i;
      EXPECT_EQ(b.Position(int32_t(i)), c.positions[i]) << c.name << " child " << i;
    }
  }
}

TEST(BoxLayout, TabStop) {
  UIView* first = Child(50, -2);
  UIView* tab = Child(10, -3);
  // For a child of weight -3 the spacing is a position in the row, not a gap. The tab starts after
  // the first child and its gap, at 50 + 7 = 57, and fills up to one gap before 120: 120 - 7 - 57
  // = 56.
  tab->SetSpacing(120);
  UIView* next = Child(30, -2);
  Box b(1, 7, {first, tab, next});
  b.Layout(400, 20);
  EXPECT_EQ(tab->Frame().left, 57);
  EXPECT_EQ(tab->Frame().Width(), 56);
  EXPECT_EQ(next->Frame().left, 120);
}

TEST(BoxLayout, CrossAxisAndInsets) {
  auto* a = new UIView(PRect(0, 0, 1, 1), nullptr, kViewDraws, 1, 6000, 1, 20, 0, 0.5f);
  a->AddSizeRule(0x0301, 10);
  Box b(1, 0, {a});
  // The order is left, top, right, bottom, so the width loses 5 + 3 and the height 4 + 2.
  b.box.SetInsets(5, 4, 3, 2);
  // An origin away from zero shows that child frames use the same coordinates as the box's own
  // frame, instead of starting at its corner.
  b.box.SetFrameDirect(PRect(100, 200, 101, 201));
  b.Layout(58, 46);  // 50 × 40 inside the insets
  // Height: min(40, max 20) = 20, centred: floor((40 - 20) × 0.5 + 200) + 4.
  EXPECT_EQ(a->Frame(), PRect(105, 214, 155, 234));

  // A column lays a box child over the whole width even when its max is smaller.
  auto* inner = new UIView(1, "inner", 0, 0);
  inner->SetSizeLimits(1, 30, 1, 6000, 0, 0);
  Box column(2, 0, {inner});
  column.Layout(200, 100);
  EXPECT_EQ(inner->Frame().Width(), 200);
}

TEST(BoxLayout, DropsChildrenThatDoNotFit) {
  UIView* a = Child(100, 0, 100);
  UIView* b = Child(100, 0, 100);
  UIView* c = Child(100, 0, 100);
  // Dropping needs consent on both sides: the flag on the child and kViewDropsChildren on the box.
  // The first child lacks it and has to stay however small the box gets.
  b->SetFlags(b->Flags() | kViewDroppable);
  c->SetFlags(c->Flags() | kViewDroppable);
  Box box(1, 0, {a, b, c});
  box.box.SetFlags(box.box.Flags() | kViewDropsChildren);
  box.Layout(250, 20);
  EXPECT_TRUE(c->Flags() & kViewNoLayout) << "the last droppable child goes first";
  EXPECT_EQ(c->Frame(), PRect(0, 0, 0, 0));
  EXPECT_FALSE(b->Flags() & kViewNoLayout);
  // With the third child gone, the minimums need 200, and the two left share the whole 250.
  EXPECT_EQ(a->Frame().Width() + b->Frame().Width(), 250);
  box.Layout(300, 20);
  EXPECT_FALSE(c->Flags() & kViewNoLayout) << "the next layout tries every child again";
  EXPECT_EQ(c->Frame().Width(), 100);
  // Without the last child the minimums still add up to 200, more than 150, so the second one goes
  // as well.
  box.Layout(150, 20);
  EXPECT_TRUE(b->Flags() & kViewNoLayout);
  EXPECT_TRUE(c->Flags() & kViewNoLayout);
}

TEST(BoxLayout, AChildHiddenByItselfTakesNoRoom) {
  TestWindow window(300, 100);
  auto* root = new UIView(1, "root", 0, 0);
  root->SetSpacing(10);
  UIView* a = Child(100, 0);
  UIView* b = Child(100, 0);
  b->SetFlags(b->Flags() | kViewCollapsesWhenHidden);
  UIView* c = Child(100, 0);
  root->AddChildren({a, b, c});
  window.SetRootView(root, false, true, false);
  // A collapsed child gives up its gap too: (300 - 10) / 2 = 145, and the last child starts at 145
  // + 10.
  b->Hide();
  EXPECT_EQ(root->CountShownChildren(), 2);
  root->Layout(300, 100);
  EXPECT_EQ(a->Frame().Width(), 145);
  EXPECT_EQ(c->Frame().left, 155);
  // Empties the log so that the request checked below can only come from Show.
  window.ClearLogs();
  b->Show();
  ASSERT_FALSE(window.layout_requests.empty());
  window.Render();
  EXPECT_EQ(root->CountShownChildren(), 3);
  // Three children share 300 - 2 × 10 = 280, floored to 93 each, so the last starts at 2 × (93 +
  // 10) = 206.
  EXPECT_EQ(c->Frame().left, 206);
  window.SavePng("BoxLayout_AChildHiddenByItselfTakesNoRoom");
}

TEST(SizeRules, ApplyAndLimits) {
  // Built with a range of 10 to 30 on both axes and the weight -2; applying the rules must narrow
  // each range to the preferred size, 20 and 25.
  UIView v(PRect(0, 0, 1, 1), nullptr, 0, 10, 30, 10, 30, -2, 0);
  v.SetPreferredSize(20, 25);
  v.ApplySizeRules();
  float min_w, max_w, min_h, max_h;
  v.GetSizeLimits(&min_w, &max_w, &min_h, &max_h);
  EXPECT_EQ(min_w, 20);
  EXPECT_EQ(max_w, 20);
  EXPECT_EQ(min_h, 25);
  EXPECT_EQ(max_h, 25);

  struct Case {
    // The high byte of a code is a set of targets: 0x01 preferred width, 0x02 preferred height,
    // 0x04 min width, 0x08 max width, 0x10 min height. The last hex digit is the operation and the
    // one before it picks the operand. So 0x0D00 writes min, max and preferred width at once, and
    // 0x0112 adds to the preferred width, 1 + 4 = 5.
    int16_t code;
    float value;
    float min_w, max_w, pref_w, min_h, max_h;
  };
  // Min and max width are kept in order by the later change: a max of 0.5 pulls the min and the
  // preferred width down with it. The height has no such tie, which is why a min of 50 may stand
  // above a max of 30.
  const Case cases[] = {
      {0x0401, 50, 50, 50, 50, 1, 30},  // min width above the max raises it
      {0x1001, 50, 1, 30, 1, 50, 30},   // min height leaves the max
      {0x0D00, 17, 17, 17, 17, 1, 30},
      {0x0135, 9, 1, 30, 9, 1, 30},  // preferred = max(min, 9)
      {0x0112, 4, 1, 30, 5, 1, 30},  // preferred + 4
      {0x0810, 0, 1, 1, 1, 1, 30},   // max width = preferred
      {0x0801, 0.5f, 0.5f, 0.5f, 0.5f, 1, 30},
      {0x0F0A, 5, 1, 30, 1, 1, 30},  // operations 8 to 15 do nothing
  };
  for (const Case& c : cases) {
    UIView w(PRect(0, 0, 1, 1), nullptr, 0, 1, 30, 1, 30, 0, 0);
    w.AddSizeRule(c.code, c.value);
    w.ComputePreferredSize();
    float pref_w;
    w.GetSizeLimits(&min_w, &max_w, &min_h, &max_h);
    w.GetPreferredSize(&pref_w, nullptr);
    EXPECT_EQ(min_w, c.min_w) << std::hex << c.code;
    EXPECT_EQ(max_w, c.max_w) << std::hex << c.code;
    EXPECT_EQ(pref_w, c.pref_w) << std::hex << c.code;
    EXPECT_EQ(min_h, c.min_h) << std::hex << c.code;
    EXPECT_EQ(max_h, c.max_h) << std::hex << c.code;
  }

  // Eight rule slots: a ninth is ignored; clearing frees them all.
  UIView r(PRect(0, 0, 1, 1), nullptr, 0, 1, 6000, 1, 6000, 0, 0);
  // Each rule adds 1 to a width that starts at 1, so eight of them give 9. Had the ninth been
  // stored, the result would be 500.
  for (int i = 0; i < 8; i++) r.AddSizeRule(0x0112, 1);
  r.AddSizeRule(0x0101, 500);
  r.ComputePreferredSize();
  float pref;
  r.GetPreferredSize(&pref, nullptr);
  EXPECT_EQ(pref, 9);
  r.ClearSizeRules();
  r.AddSizeRule(0x0101, 500);
  r.ComputePreferredSize();
  r.GetPreferredSize(&pref, nullptr);
  EXPECT_EQ(pref, 500);

  // Negative limits keep the old ones; only weight and alignment change.
  UIView s(PRect(0, 0, 1, 1), nullptr, 0, 3, 40, 5, 60, 1, 0);
  s.SetSizeLimits(-1, -1, -1, -1, -2, 0.5f);
  float weight, alignment;
  s.GetSizeLimits(&min_w, &max_w, &min_h, &max_h, &weight, &alignment);
  EXPECT_EQ(min_w, 3);
  EXPECT_EQ(max_w, 40);
  EXPECT_EQ(min_h, 5);
  EXPECT_EQ(max_h, 60);
  EXPECT_EQ(weight, -2);
  EXPECT_EQ(alignment, 0.5f);
  // Unlike the limits, the weight has meaningful negative values, so -2 was stored above and only
  // values under -3 are turned away.
  s.SetSizeLimits(-1, -1, -1, -1, -4, 0);
  s.GetSizeLimits(nullptr, nullptr, nullptr, nullptr, &weight, nullptr);
  EXPECT_EQ(weight, -2) << "a weight below -3 is ignored";
}

TEST(SizeRules, MeasuringBoxes) {
  // A row: sums along, largest across, plus insets and gaps.
  UIView* a = Child(50, 0, 10, 100);
  UIView* b = Child(30, 0, 20, 200);
  Box row(1, 7, {a, b});
  row.box.SetInsets(1, 2, 3, 4);
  row.box.UpdateSizeLimits();
  float min_w, max_w, min_h, max_h, pref_w, pref_h;
  row.box.GetSizeLimits(&min_w, &max_w, &min_h, &max_h);
  row.box.GetPreferredSize(&pref_w, &pref_h);
  EXPECT_EQ(min_w, 10 + 20 + 4 + 7);
  EXPECT_EQ(max_w, 100 + 200 + 4 + 7);
  EXPECT_EQ(pref_w, 50 + 30 + 4 + 7);
  // Across the row the taller child counts, 50 against 30, plus the top and bottom insets 2 + 4.
  // Child sets the preferred height along with the width.
  EXPECT_EQ(pref_h, 50 + 6);

  // A grid: columns line up, the grid's width is the column mins and the gap.
  auto* grid = new UIView(3, "grid", 0, 0);
  auto* row1 = new UIView(1, "r1", 0, 0);
  auto* row2 = new UIView(1, "r2", 0, 0);
  row1->SetSpacing(7);
  row2->SetSpacing(7);
  auto cell = [](float min, float preferred) {
    auto* v = new UIView(PRect(0, 0, 1, 1), nullptr, 0, min, 6000, 1, 6000, 0, 0);
    v->AddSizeRule(0x0101, preferred);
    return v;
  };
  UIView* a1 = cell(40, 60);
  UIView* a2 = cell(10, 10);
  UIView* b1 = cell(50, 50);
  row1->AddChildren({a1, a2});
  row2->AddChild(b1);
  grid->AddChildren({row1, row2});
  grid->UpdateSizeLimits();
  float cell_min, cell_pref;
  // Measuring writes the column's values back into its cells: the first column takes the larger
  // min, 50 of 40 and 50, and the larger preferred width, 60 of 60 and 50.
  a1->GetSizeLimits(&cell_min, nullptr, nullptr, nullptr);
  a1->GetPreferredSize(&cell_pref, nullptr);
  EXPECT_EQ(cell_min, 50);
  EXPECT_EQ(cell_pref, 60);
  b1->GetSizeLimits(&cell_min, nullptr, nullptr, nullptr);
  b1->GetPreferredSize(&cell_pref, nullptr);
  EXPECT_EQ(cell_min, 50);
  EXPECT_EQ(cell_pref, 60);
  grid->GetSizeLimits(&min_w, nullptr, nullptr, nullptr);
  grid->GetPreferredSize(&pref_w, nullptr);
  // Both come from the column minimums, 50 + 7 + 10 = 67; the preferred widths would have given 60
  // + 7 + 10 = 77.
  EXPECT_EQ(min_w, 67);
  EXPECT_EQ(pref_w, 67);
  delete grid;
}

TEST(SizeRules, ResizeClamped) {
  UIView v(PRect(0, 0, 1, 1), nullptr, 0, 20, 300, 15, 200, 0, 0);
  v.AddSizeRule(0x0101, 120);
  v.AddSizeRule(0x0201, 80);
  v.ResizeClamped(0, 0);
  EXPECT_EQ(v.Frame(), PRect(0, 0, 120, 80)) << "0, 0 means the preferred size";
  // Zero means the preferred size only when both sides are zero. Here it is an ordinary height and
  // is raised to the min of 15.
  v.ResizeClamped(500, 0);
  EXPECT_EQ(v.Frame(), PRect(0, 0, 300, 15)) << "width clamped, height at its min";
  v.ResizeClamped(10, 0);
  EXPECT_EQ(v.Frame(), PRect(0, 0, 20, 15));
}

TEST(SizeRules, LayoutRequestsReachTheWindow) {
  TestWindow window(200, 100);
  auto* root = new UIView(2, "root", 0, 0);
  window.SetRootView(root, false, true, false);
  window.ClearLogs();
  UIView* child = Child(20, 0);
  root->AddChild(child);
  ASSERT_EQ(window.layout_requests.size(), 1u) << "AddChild asks for a layout";
  EXPECT_EQ(window.layout_requests[0].view, child);
  EXPECT_EQ(window.layout_requests[0].mode, 0);
  float w;
  child->GetPreferredSize(&w, nullptr);
  // -1 marks a size that has to be measured again, so the next layout cannot use a stale one.
  EXPECT_EQ(w, -1) << "the preferred size is forgotten";

  // A size-changing request survives a later plain one.
  UIView::InvalidateLayout(child, 2, PPoint(150, 90));
  // The plain request carries an empty size; letting it replace the waiting one would lose the 150
  // × 90.
  UIView::InvalidateLayout(child, 0, PPoint());
  EXPECT_EQ(window.PendingLayoutMode(), 2);
  EXPECT_EQ(window.PendingLayoutSize(), PPoint(150, 90));
  window.Render();
  EXPECT_EQ(root->Frame(), PRect(0, 0, 150, 90));
  EXPECT_EQ(window.Bounds(), PRect(0, 0, 150, 90)) << "the window follows its root";
  EXPECT_FALSE(window.IsLayoutPending());

  // Detached trees ask nobody.
  UIView lonely(PRect(0, 0, 1, 1), nullptr, 0, 1, 6000, 1, 6000, 0, 0);
  window.ClearLogs();
  UIView::InvalidateLayout(&lonely, 0, PPoint());
  EXPECT_TRUE(window.layout_requests.empty());
}
