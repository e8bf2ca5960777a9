/*
 * Pins down the scroll arithmetic of views. SetScrollRange gives content in steps and limits the
 * offset by how many steps fit the view, while SetScrollRect works in the frame's own units. A
 * child without scroll state reads and moves its parent's. The last test follows an offset change
 * to the invalidation of the linked scroll bars.
 */
#include <gtest/gtest.h>

#include "tests/ui/support/TestWindow.h"
#include "ui/view/UIView.h"

namespace {

// Limits of 1 to 6000 leave the given frames alone; the caller hands the view to a parent or a
// window.
UIView* Plain(const PRect& frame, uint32_t flags = kViewDraws) {
  return new UIView(frame, nullptr, flags, 1, 6000, 1, 6000, 0, 0);
}

}  // namespace

TEST(ScrollState, StepForm) {
  UIView v(PRect(0, 0, 200, 100), nullptr, 0, 1, 6000, 1, 6000, 0, 0);
  EXPECT_EQ(v.ScrollBounds(), PRect(0, 0, -1, -1)) << "no state";
  EXPECT_EQ(v.ScrollOffset(), PPoint(0, 0));
  EXPECT_EQ(v.ScrolledFrame(), v.Frame());
  EXPECT_EQ(v.OwnScrollState(), nullptr);

  // With steps of 10, a view of 200 by 100 shows 20 by 10 units. The largest x offset is 100 - 20
  // = 80, so asking for 95 gives 80.
  v.SetScrollRange(PRect(0, 0, 100, 20), 10, 10, false);
  v.ScrollTo(PPoint(95, 0), true);
  EXPECT_EQ(v.ScrollOffset(), PPoint(80, 0));
  EXPECT_EQ(v.ScrollBounds(), PRect(80, 0, 100, 10));

  v.ScrollTo(PPoint(12.5f, 3.4f), false);
  EXPECT_EQ(v.ScrollOffset(), PPoint(13, 3)) << "ScrollTo rounds";

  // Content smaller than the view: the offset stays at the content's left-top.
  v.SetScrollRange(PRect(5, 5, 10, 8), 10, 10, false);
  v.ScrollTo(PPoint(40, 40), true);
  EXPECT_EQ(v.ScrollOffset(), PPoint(5, 5));

  // Resizing keeps the offset within the new size.
  v.SetScrollRange(PRect(0, 0, 100, 20), 10, 10, false);
  v.ScrollTo(PPoint(80, 0), true);
  // A width of 400 shows 40 units, so the limit falls to 100 - 40 = 60 and the old offset of 80 is
  // pulled back.
  v.ResizeTo(400, 100, false);
  EXPECT_EQ(v.ScrollOffset(), PPoint(60, 0));

  // Margins shrink the visible part.
  v.SetScrollMargins(PRect(10, 0, 10, 0));
  EXPECT_EQ(v.ScrolledFrame(), PRect(10, 0, 390, 100));
  EXPECT_EQ(v.ScrollBounds().right, 60 + 38);
}

TEST(ScrollState, FrameForm) {
  UIView v(PRect(0, 0, 200, 100), nullptr, 0, 1, 6000, 1, 6000, 0, 0);
  v.SetScrollOffset(PPoint(12.5f, 3.4f));
  EXPECT_EQ(v.ScrollOffset(), PPoint(12.5f, 3.4f)) << "stored unrounded without content";
  v.SetScrollRect(PRect(0, 0, 300, 50), 1, 1);
  v.SetScrollOffset(PPoint(40, 0));
  EXPECT_EQ(v.ScrollOffset().x, 0) << "200 - 300 is below 0";
  // The offset may now run to 200 - 100 = 100 across and 100 - 50 = 50 down, so 150 is cut to 100
  // and 30 stays.
  v.SetScrollRect(PRect(0, 0, 100, 50), 1, 1);
  v.SetScrollOffset(PPoint(150, 30));
  EXPECT_EQ(v.ScrollOffset(), PPoint(100, 30)) << "frame minus content";
}

TEST(ScrollState, AChildUsesItsParentsState) {
  UIView parent(PRect(0, 0, 200, 100), nullptr, 0, 1, 6000, 1, 6000, 0, 0);
  UIView* child = Plain(PRect(20, 20, 120, 70), kViewDropsChildren);
  parent.AddChild(child);
  parent.SetScrollRange(PRect(0, 0, 1000, 1000), 1, 1, false);
  parent.SetScrollMargins(PRect(5, 6, 7, 8));
  child->ScrollTo(PPoint(30, 40), false);
  EXPECT_EQ(parent.ScrollOffset(), PPoint(30, 40));
  EXPECT_EQ(child->ScrollOffset(), PPoint(30, 40));
  EXPECT_EQ(child->OwnScrollState(), nullptr);
  // The margins are taken off each side of the child's frame: 20 + 5, 20 + 6, 120 - 7 and 70 - 8.
  EXPECT_EQ(child->ScrolledFrame(), PRect(25, 26, 113, 62)) << "parent's margins, own frame";
}

TEST(ScrollState, ScrollBarsAreInvalidatedWhenTheOffsetMoves) {
  TestWindow window(300, 200);
  UIView* root = Plain(PRect(0, 0, 300, 200));
  window.SetRootView(root, false, true, false);
  UIView* content = Plain(PRect(0, 0, 280, 180));
  UIView* vbar = Plain(PRect(280, 0, 300, 180));
  UIView* hbar = Plain(PRect(0, 180, 280, 200));
  root->AddChildren({content, vbar, hbar});
  // The horizontal bar is passed first, while ScrollBar(true) asks for the vertical one.
  content->SetScrollBars(hbar, vbar);
  EXPECT_EQ(content->ScrollBar(true), vbar);
  EXPECT_EQ(content->ScrollBar(false), hbar);
  // The content is exactly as high as the view, so at first only the horizontal direction can
  // scroll.
  content->SetScrollRange(PRect(0, 0, 1000, 180), 1, 1, true);
  window.ClearLogs();
  content->ScrollTo(PPoint(100, 0), true);
  ASSERT_EQ(window.invalidations.size(), 2u);
  EXPECT_EQ(window.invalidations[0].rect, hbar->Frame());
  window.ClearLogs();
  content->ScrollTo(PPoint(100, 0), true);
  EXPECT_TRUE(window.invalidations.empty()) << "no change, no invalidation";
  // The offset stays put, but a content height of 500 in place of 180 changes what the vertical
  // bar has to show.
  content->SetScrollRange(PRect(0, 0, 1000, 500), 1, 1, true);
  ASSERT_EQ(window.invalidations.size(), 2u) << "the view and the vertical bar";
  EXPECT_EQ(window.invalidations[1].rect, vbar->Frame());
}
