/*
 * Checks the lightweight layers, which form trees below a view without being views themselves. The
 * cases cover frames, tree changes, hiding, wheel and mouse dispatch, and the invalidations and
 * layout requests a layer passes to its window. Layers count the events that reach them, while the
 * TestWindow logs what is asked of it, so tests clear the log just before the step they examine.
 * Scene sets up a window, a root view and a top layer attached to both; tests without it show how
 * a tree behaves outside a window. Layers that a call hands back without deleting are deleted by
 * the test.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tests/ui/support/TestWindow.h"
#include "tests/ui/view/FrameCases.h"
#include "ui/view/UILightLayer.h"
#include "ui/view/UIView.h"

namespace {

constexpr uint32_t kDraws = 0x40;

// A layer that counts its tree events and what reaches it.
class CountingLayer : public UILightLayer {
 public:
  explicit CountingLayer(const PRect& frame = PRect(0, 0, 10, 10), uint32_t flags = kDraws)
      : UILightLayer(flags, frame) {}
  void AddedToParent() override { added++; }
  void AttachedToWindow(UIWindowBase*) override { attached++; }
  void DetachedFromWindow() override { detached++; }
  void MouseDown(PPoint, int32_t, int32_t, int32_t) override { downs++; }
  void MouseWheel(PPoint point, float delta, int32_t modifiers) override {
    wheel += delta;
    // The base still runs after the counting, so the layer keeps its normal wheel behaviour.
    UILightLayer::MouseWheel(point, delta, modifiers);
  }
  int added = 0, attached = 0, detached = 0, downs = 0;
  float wheel = 0;
};

// Stands at the end of the wheel's path: it sums what arrives and passes nothing on.
class WheelView : public UIView {
 public:
  WheelView() : UIView(PRect(0, 0, 50, 50), nullptr, kViewDraws, 1, 6000, 1, 6000, 0, 0) {}
  void MouseWheel(PPoint, float delta, int32_t) override { total += delta; }
  float total = 0;
};

// A window whose root view holds the top layer of a tree.
struct Scene {
  // Members are destroyed in reverse order, so the top layer goes before the window it is attached
  // to.
  TestWindow window{200, 100};
  UIView* root = new UIView(PRect(0, 0, 200, 100), nullptr, kViewDraws, 1, 6000, 1, 6000, 0, 0);
  CountingLayer top{PRect(0, 0, 200, 100)};
  // The top layer is hung on a view rather than added to a layer, so attaching its tree to the
  // window is a step of its own. The log is cleared last, which lets each test start from an empty
  // one.
  Scene() {
    window.SetRootView(root, false, true, false);
    top.SetParentView(root);
    UILightLayer::AttachTree(&top, &window);
    window.ClearLogs();
  }
  // Runs before any member is destroyed, so the children leave the tree while the window still
  // exists.
  ~Scene() { top.RemoveAllChildren(false, true); }
};

}  // namespace

TEST(LightLayer, FramesAreWholePixelsInInt16) {
  struct Case {
    PRect given;
    PRect stored;
  };
  // Fractions are cut towards zero, not rounded: -1.9 becomes -1 and 2.99 becomes 2. Sides outside
  // the int16 range stop at -32768 and 32767 instead of wrapping round.
  const Case cases[] = {
      {PRect(10.7f, 20.2f, 30.9f, 40.5f), PRect(10, 20, 30, 40)},
      {PRect(-0.5f, -1.9f, 0.5f, 2.99f), PRect(0, -1, 0, 2)},
      {PRect(-40000, 0, 40000, 32767.9f), PRect(-32768, 0, 32767, 32767)},
  };
  for (const Case& c : cases) {
    UILightLayer layer(0, c.given);
    EXPECT_EQ(layer.Frame(), c.stored) << c.given.left;
    UILightLayer assigned(0, PRect());
    assigned.AssignFrame(c.given);
    EXPECT_EQ(assigned.Frame(), c.stored);
  }
  UILightLayer fresh(0x123, PRect(0, 0, 1, 1));
  EXPECT_TRUE(fresh.IsEnabled());
  EXPECT_FALSE(fresh.IsAttached());
  EXPECT_EQ(fresh.HideCount(), 0);
  EXPECT_EQ(fresh.Flags(), 0x123u);
  EXPECT_EQ(fresh.CountChildren(), 0);
  EXPECT_EQ(fresh.ChildAt(0), nullptr);
  EXPECT_TRUE(fresh.IsHidden()) << "not in a window";
}

TEST(LightLayer, MoveToRoundsAndMovesTheSubtree) {
  Scene s;
  auto* layer = new CountingLayer(PRect(10.7f, 20.2f, 30.9f, 40.5f));
  auto* child = new CountingLayer(PRect(15, 25, 20, 30));
  auto* grandchild = new CountingLayer(PRect(16, 26, 18, 28));
  child->AddChild(grandchild);
  layer->AddChild(child);
  s.top.AddChild(layer);
  s.window.ClearLogs();
  // The constructor cut the frame to (10, 20, 30, 40), while MoveTo rounds its point to (10, 21).
  // The difference, 0 and 1, is then added to the whole subtree, because children hold their
  // frames in the same coordinates as their parent.
  layer->MoveTo(PPoint(10.4f, 20.6f), false);
  EXPECT_EQ(layer->Frame(), PRect(10, 21, 30, 41));
  EXPECT_EQ(child->Frame(), PRect(15, 26, 20, 31));
  EXPECT_EQ(grandchild->Frame(), PRect(16, 27, 18, 29));
  EXPECT_TRUE(s.window.invalidations.empty());
  layer->MoveTo(PPoint(10, 21), true);
  EXPECT_TRUE(s.window.invalidations.empty()) << "the same left-top does nothing";

  // A short move invalidates the union; a long one the two frames.
  layer->MoveTo(PPoint(12, 21), true);
  // The old frame begins at 10 and the new one ends at 32. They overlap, so a single rectangle
  // covers both.
  ASSERT_FALSE(s.window.invalidations.empty());
  EXPECT_EQ(s.window.invalidations.back().rect, PRect(10, 21, 32, 41));
  s.window.ClearLogs();
  layer->MoveTo(PPoint(150, 60), true);
  // Counting from the end of the log looks at the last two entries only: first the frame left
  // behind, then the new one.
  size_t n = s.window.invalidations.size();
  ASSERT_GE(n, 2u);
  EXPECT_EQ(s.window.invalidations[n - 2].rect, PRect(12, 21, 32, 41));
  EXPECT_EQ(s.window.invalidations[n - 1].rect, PRect(150, 60, 170, 80));

  // ResizeTo rounds, keeps a side given as negative, and leaves children.
  s.window.ClearLogs();
  layer->ResizeTo(-1, 50, true);
  EXPECT_EQ(layer->Frame(), PRect(150, 60, 170, 110));
  ASSERT_EQ(s.window.invalidations.size(), 1u);
  EXPECT_EQ(s.window.invalidations[0].rect, PRect(150, 60, 170, 110));
  layer->ResizeTo(20, 50, true);
  EXPECT_EQ(s.window.invalidations.size(), 1u) << "the current size changes nothing";
  // 20.5 rounds up to 21 and 10.4 down to 10, measured from the unchanged left-top (150, 60).
  layer->ResizeTo(20.5f, 10.4f, false);
  EXPECT_EQ(layer->Frame(), PRect(150, 60, 171, 70));
  // The child has followed the moves, 140 across and 40 down in all, but none of the resizes.
  EXPECT_EQ(child->Frame(), PRect(155, 65, 160, 70));
  // SetFrame rounds, so 0.6 becomes 1; AssignFrame and the constructor would have cut it to 0.
  layer->SetFrame(PRect(0.6f, 1, 5, 6));
  EXPECT_EQ(layer->Frame(), PRect(1, 1, 5, 6));

  // Layers without 0x40 move and resize without invalidating.
  auto* quiet = new CountingLayer(PRect(0, 0, 5, 5), 0);
  s.top.AddChild(quiet);
  s.window.ClearLogs();
  quiet->MoveTo(PPoint(50, 50), true);
  quiet->ResizeTo(9, 9, true);
  EXPECT_TRUE(s.window.invalidations.empty());
}

TEST(LightLayer, AddChildRefusalsAndPositions) {
  UILightLayer parent(0, PRect(0, 0, 100, 100));
  auto* a = new CountingLayer;
  auto* b = new CountingLayer;
  auto* c = new CountingLayer;
  parent.AddChild(nullptr);
  parent.AddChild(&parent);
  EXPECT_EQ(parent.CountChildren(), 0);
  parent.AddChild(a);
  // The second call must change nothing, neither the list nor the count of AddedToParent events.
  parent.AddChild(a);
  EXPECT_EQ(parent.CountChildren(), 1) << "a child with a parent is refused";
  EXPECT_EQ(a->added, 1);
  parent.AddChild(b, 99);
  parent.AddChild(c, 0);
  EXPECT_EQ(parent.ChildAt(0), c);
  EXPECT_EQ(parent.ChildAt(2), b) << "an index past the end appends";
  EXPECT_EQ(parent.ChildAt(3), nullptr);
  EXPECT_EQ(parent.IndexOfChild(b), 2);
  EXPECT_EQ(parent.IndexOfChild(&parent), -1);
  EXPECT_EQ(a->ParentLayer(), &parent);
  EXPECT_EQ(a->ParentView(), nullptr);
  EXPECT_EQ(a->Window(), nullptr);
  EXPECT_EQ(a->attached, 0) << "no window, no attach";

  // The top of its own tree cannot become a child (it would make a cycle).
  auto* d = new CountingLayer;
  b->AddChild(d);
  UILightLayer top(0, PRect());
  top.AddChild(&parent);  // parent has no parent: accepted below a fresh layer
  EXPECT_EQ(parent.ParentLayer(), &top);
  // Leaves parent without a parent again. Otherwise the refusal below could come from the rule
  // against children that already have one, and the cycle would go untested.
  top.DetachChild(&parent);
  // The tree is parent, b, d, so this would put the root below its own grandchild. Only a look at
  // the ancestors of d can find that out.
  d->AddChild(&parent);
  EXPECT_EQ(d->CountChildren(), 0);
  EXPECT_EQ(parent.ParentLayer(), nullptr);
  EXPECT_EQ(b->ReplaceChild(d, &parent, false), -1) << "nor can it replace a descendant";
  EXPECT_EQ(b->ChildAt(0), d);

  EXPECT_TRUE(parent.IsDescendant(d));
  EXPECT_TRUE(parent.IsDescendant(a));
  EXPECT_FALSE(a->IsDescendant(&parent));
  EXPECT_FALSE(parent.IsDescendant(nullptr));

  // Silently: no AddedToParent, the hide count kept.
  parent.Hide();
  auto* quiet = new CountingLayer;
  parent.AddChildSilently(quiet, 1);
  EXPECT_EQ(parent.ChildAt(1), quiet);
  EXPECT_EQ(quiet->added, 0);
  EXPECT_EQ(quiet->HideCount(), 0);
  EXPECT_EQ(quiet->ParentLayer(), &parent);

  auto* e = new CountingLayer;
  auto* f = new CountingLayer;
  // A null in the list is passed over and the layers around it are still added in order.
  parent.AddChildren({e, nullptr, f});
  EXPECT_EQ(parent.ChildAt(parent.CountChildren() - 1), f);
  // Ordinary adding passes on the parent's hide count of 1, which the silent way above does not.
  EXPECT_EQ(f->HideCount(), 1);
}

TEST(LightLayer, AChildOfAHiddenParentIsHidden) {
  Scene s;
  auto* parent = new CountingLayer(PRect(0, 0, 50, 50));
  s.top.AddChild(parent);
  parent->Hide();
  auto* child = new CountingLayer;
  auto* grandchild = new CountingLayer;
  child->AddChild(grandchild);
  parent->AddChild(child);
  // The count of a new child includes the hides of its parent, and the whole added subtree
  // receives it. A layer can then tell that it is hidden without walking up the tree.
  EXPECT_EQ(child->HideCount(), 1);
  EXPECT_EQ(grandchild->HideCount(), 1);
  EXPECT_TRUE(child->IsHidden());
  // The comparison is between two hide counts. Against the top layer it is 1 to 0, so the child is
  // hidden within it; against its own parent it is 1 to 1, so the child itself was not hidden.
  EXPECT_TRUE(child->IsHiddenIn(&s.top));
  EXPECT_FALSE(child->IsHiddenIn()) << "hidden only through its parent";
  EXPECT_EQ(child->attached, 1);
  EXPECT_EQ(grandchild->attached, 1);
  EXPECT_EQ(grandchild->Window(), &s.window);
  // Show takes back one hide throughout the subtree, so the counts return to 0 together.
  parent->Show();
  EXPECT_FALSE(child->IsHidden());
  EXPECT_EQ(grandchild->HideCount(), 0);
}

TEST(LightLayer, HideCountsAndInvalidation) {
  Scene s;
  auto* layer = new CountingLayer(PRect(10, 10, 30, 30), kDraws | 0x4000000);
  s.top.AddChild(layer);
  s.window.ClearLogs();
  layer->Hide();
  layer->Hide();
  EXPECT_EQ(s.window.invalidations.size(), 1u) << "only the first Hide invalidates";
  // Two hides need two shows: this one brings the count from 2 to 1, so nothing changes on screen
  // and nothing is invalidated.
  layer->Show();
  EXPECT_EQ(layer->HideCount(), 1);
  EXPECT_TRUE(layer->IsHidden());
  EXPECT_EQ(s.window.invalidations.size(), 1u);
  layer->Show();
  EXPECT_EQ(s.window.invalidations.size(), 2u);
  EXPECT_TRUE(s.window.layout_requests.empty()) << "a layer parent asks for no layout";
  layer->Show();
  EXPECT_EQ(layer->HideCount(), -1) << "Show is not clamped";

  s.window.ClearLogs();
  // Goes from -1 to 0. Both count as shown, so only a step across the border between 0 and 1
  // invalidates.
  layer->SetHideCount(0);
  EXPECT_TRUE(s.window.invalidations.empty()) << "still shown";
  layer->SetHideCount(1);
  EXPECT_EQ(s.window.invalidations.size(), 1u);
  layer->SetHideCount(2);
  EXPECT_EQ(s.window.invalidations.size(), 1u) << "1 to 2 changes nothing visible";

  // Under a view, the Show that brings 0x4000000 to 0 asks the view for a layout.
  s.top.Hide();
  s.window.ClearLogs();
  // SetFlags replaces all flags, so kDraws is given again. The new flag is set after the Hide and
  // the clearing of the log, which leaves Show as the source of the request.
  s.top.SetFlags(kDraws | 0x4000000);
  s.top.Show();
  ASSERT_EQ(s.window.layout_requests.size(), 1u);
  EXPECT_EQ(s.window.layout_requests[0].view, s.root);
}

TEST(LightLayer, DeleteRemoveAndReplace) {
  Scene s;
  auto* holder = new CountingLayer(PRect(0, 0, 10, 10));
  auto* inner = new CountingLayer(PRect(2, 2, 4, 4));
  holder->AddChild(inner);
  s.top.AddChild(holder);
  // The layer sits one level deeper, so the call must fail and leave it with its holder.
  EXPECT_EQ(s.top.DeleteChild(inner, false), -1) << "not a direct child";
  EXPECT_EQ(s.top.DeleteChild(nullptr, false), -1);
  EXPECT_EQ(s.top.CountChildren(), 1);

  auto* other = new CountingLayer(PRect(5, 6, 7, 8));
  s.top.AddChild(other);
  s.window.ClearLogs();
  // Removing detaches the layer but does not delete it. The frame survives as well, and the test
  // deletes the layer itself.
  EXPECT_EQ(s.top.RemoveChild(other, true), 0);
  EXPECT_EQ(other->ParentLayer(), nullptr);
  EXPECT_EQ(other->Window(), nullptr);
  EXPECT_EQ(other->detached, 1);
  EXPECT_EQ(other->Frame(), PRect(5, 6, 7, 8));
  EXPECT_EQ(s.window.layout_requests.size(), 1u) << "relayout asks for a layout";
  ASSERT_EQ(s.window.invalidations.size(), 1u);
  EXPECT_EQ(s.window.invalidations[0].rect, PRect(5, 6, 7, 8));
  delete other;

  // Replace keeps the place and gives the new layer the old one's frame.
  auto* a = new CountingLayer(PRect(1, 2, 3, 4));
  auto* b = new CountingLayer;
  s.top.AddChildren({a, b});
  auto* fresh = new CountingLayer(PRect(50, 50, 60, 60));
  // Hidden before the swap, so that a replacement taking over the old layer's hide count would be
  // noticed.
  fresh->Hide();
  EXPECT_EQ(s.top.ReplaceChild(a, fresh, false), 0);
  // The holder is at 0, so the replaced layer was at 1 and the new one must be found there.
  EXPECT_EQ(s.top.ChildAt(1), fresh);
  EXPECT_EQ(fresh->Frame(), PRect(1, 2, 3, 4));
  EXPECT_EQ(fresh->Window(), &s.window);
  EXPECT_EQ(fresh->attached, 1);
  // The new layer is attached to the window, but replacing sends no AddedToParent.
  EXPECT_EQ(fresh->added, 0);
  EXPECT_EQ(fresh->HideCount(), 1) << "keeps its own hide count";
  EXPECT_EQ(a->ParentLayer(), nullptr);
  EXPECT_EQ(a->detached, 1);

  // A new layer that already has a parent is refused: it would be owned twice.
  EXPECT_EQ(s.top.ReplaceChild(fresh, inner, false), -1);
  EXPECT_EQ(inner->ParentLayer(), holder);
  EXPECT_EQ(s.top.ChildAt(1), fresh);
  // Putting a layer in its own place, putting the parent below itself and passing null all fail,
  // and the list stays as it is.
  EXPECT_EQ(s.top.ReplaceChild(b, b, false), -1);
  EXPECT_EQ(s.top.ReplaceChild(b, &s.top, false), -1);
  EXPECT_EQ(s.top.ReplaceChild(b, nullptr, false), -1);
  // Has no parent and would be a valid replacement, so the failure must come from the layer to be
  // replaced.
  CountingLayer spare;
  EXPECT_EQ(s.top.ReplaceChild(a, &spare, false), -1) << "a is no longer a child";
  EXPECT_EQ(spare.ParentLayer(), nullptr);
  delete a;

  // Deleting: the frame is invalidated after the child is gone.
  s.window.ClearLogs();
  EXPECT_EQ(s.top.DeleteChild(holder, false), 0);
  ASSERT_EQ(s.window.invalidations.size(), 1u);
  // The layer can no longer be asked for its frame, so the rectangle is compared with the numbers
  // it was created with.
  EXPECT_EQ(s.window.invalidations[0].rect, PRect(0, 0, 10, 10));

  // Removing all clears the window's mouse views.
  UIView* marker = new UIView(PRect(0, 0, 1, 1), nullptr, 0, 1, 6000, 1, 6000, 0, 0);
  s.root->AddChild(marker);
  s.window.SetHoverView(marker);
  s.window.SetMouseDownView(marker);
  s.window.ClearLogs();
  s.top.RemoveAllChildren(true, true);
  EXPECT_EQ(s.top.CountChildren(), 0);
  EXPECT_EQ(s.window.HoverView(), nullptr);
  EXPECT_EQ(s.window.MouseDownView(), nullptr);
  EXPECT_EQ(s.window.layout_requests.size(), 1u);
  // Two layers were removed, yet one invalidation of the parent's whole frame covers them.
  ASSERT_EQ(s.window.invalidations.size(), 1u);
  EXPECT_EQ(s.window.invalidations[0].rect, s.top.Frame());
}

TEST(LightLayer, DetachingAndAttachingTrees) {
  Scene s;
  auto* a = new CountingLayer;
  auto* a1 = new CountingLayer;
  auto* b = new CountingLayer;
  a->AddChild(a1);
  s.top.AddChildren({a, b});
  EXPECT_EQ(a1->attached, 1);
  s.window.ClearLogs();
  s.top.DetachChild(a);
  EXPECT_TRUE(s.window.invalidations.empty());
  EXPECT_EQ(a->ParentLayer(), nullptr);
  EXPECT_EQ(a1->Window(), nullptr);
  EXPECT_EQ(a1->detached, 1);
  EXPECT_EQ(a1->ParentLayer(), a) << "the subtree stays whole";
  s.top.DetachChild(a);  // no longer a child: nothing
  s.top.AddChild(a);
  // The count goes from 1 to 2 because the subtree left the window and came back.
  EXPECT_EQ(a1->attached, 2) << "once per stay in a window";
  s.top.DetachAllChildren();
  EXPECT_EQ(s.top.CountChildren(), 0);
  EXPECT_EQ(b->detached, 1);
  EXPECT_EQ(b->ParentLayer(), nullptr);
  // Detaching gives the layers back undeleted, so both are deleted here. The inner layer still
  // belongs to the first and must not be deleted separately.
  delete a;
  delete b;
}

TEST(LightLayer, WheelAncestorsAndTopView) {
  // The flag 0x80000000 lets the wheel travel on to the parent. Here there is none, so the event
  // ends after being counted once.
  CountingLayer lone(PRect(), 0x80000000);
  lone.DispatchMouseWheel(PPoint(), 1, 0);
  EXPECT_EQ(lone.wheel, 1) << "no parent: the wheel stops here";

  WheelView view;
  // This flag has one zero fewer than the wheel flag. It is there to be looked for by
  // HasAncestorFlag further down.
  view.SetFlags(0x8000000);
  CountingLayer top(PRect(), 0x100);
  auto* middle = new CountingLayer(PRect(), 0x80000000);
  auto* leaf = new CountingLayer(PRect(), 0x80000000);
  middle->AddChild(leaf);
  top.AddChild(middle);
  leaf->DispatchMouseWheel(PPoint(1, 1), 2.5f, 0);
  EXPECT_EQ(middle->wheel, 2.5f);
  EXPECT_EQ(top.wheel, 2.5f) << "top lacks 0x80000000: it keeps the wheel";
  EXPECT_EQ(view.total, 0);
  EXPECT_EQ(leaf->TopView(), nullptr) << "a tree under no view";
  EXPECT_TRUE(leaf->HasAncestorFlag(0x100));
  EXPECT_FALSE(leaf->HasAncestorFlag(0x8000000));
  EXPECT_FALSE(top.HasAncestorFlag(0x100)) << "its own flags are not looked at";

  // With the wheel flag set and a view as parent, the event now leaves the layers and ends in the
  // view's total.
  top.SetFlags(0x80000000);
  top.SetParentView(&view);
  EXPECT_EQ(top.ParentView(), &view);
  EXPECT_EQ(top.ParentLayer(), nullptr);
  leaf->DispatchMouseWheel(PPoint(1, 1), 1.0f, 0);
  EXPECT_EQ(view.total, 1.0f);
  EXPECT_EQ(leaf->TopView(), &view);
  // The view's own flags do not count (its ancestors' do).
  EXPECT_FALSE(leaf->HasAncestorFlag(0x8000000));
  WheelView outer;
  outer.SetFlags(0x200);
  outer.AddChild(new WheelView);
  UIView* inner_view = outer.ChildAt(0);
  // The layer already has a parent layer, so the call is refused; a layer hangs either on a layer
  // or on a view.
  middle->SetParentView(inner_view);
  EXPECT_EQ(middle->ParentView(), nullptr) << "a layer's child stays in its tree";
  top.SetParentView(inner_view);
  // The search starts above the view that holds the layers, so the flag of the outer view is found
  // through the inner one.
  EXPECT_TRUE(leaf->HasAncestorFlag(0x200));
  EXPECT_EQ(leaf->TopView(), &outer);
  EXPECT_FALSE(top.IsHiddenIn()) << "under a view: no parent layer to compare";
  // The outer view was declared after the top layer and is destroyed first, so the layer must let
  // go of the inner view before the test ends.
  top.SetParentView(nullptr);
}

TEST(LightLayer, ContainsCountsAndState) {
  UILightLayer layer(0, kContainsFrame);
  for (const ContainsCase& c : kContainsCases) {
    EXPECT_EQ(layer.Contains(c.point), c.inside) << c.point.x << "," << c.point.y;
    // HitTest accepts even the points that Contains rejects, so it cannot stand in for a test of
    // the frame.
    EXPECT_TRUE(layer.HitTest(c.point));
  }

  auto* shown = new UILightLayer(0, PRect());
  // The flag 0x1 keeps a layer out of the shown count even though it is not hidden.
  auto* uncounted = new UILightLayer(0x1, PRect());
  layer.AddChildren({shown, uncounted});
  EXPECT_EQ(layer.CountShownChildren(), 1);
  auto* collapsed = new UILightLayer(0x4000000, PRect());
  layer.AddChild(collapsed);
  EXPECT_EQ(layer.CountShownChildren(), 2);
  collapsed->Hide();
  EXPECT_EQ(layer.CountShownChildren(), 1) << "hidden by its own count";

  layer.SetEnabledTree(false);
  EXPECT_FALSE(layer.IsEnabled());
  EXPECT_FALSE(collapsed->IsEnabled());
  int data = 0;
  layer.SetUserData(&data);
  EXPECT_EQ(layer.UserData(), &data);
  // Points at a real layer beforehand, so the null found afterwards proves that HelpTextAt wrote
  // to it.
  UILightLayer* source = &layer;
  EXPECT_EQ(layer.HelpTextAt(PPoint(), &source), PString());
  EXPECT_EQ(source, nullptr);
  EXPECT_EQ(layer.ScaledUISize(1.0f), UIView::ScaledUISize(1.0f));
}

TEST(LightLayer, MouseDownNeedsAWindow) {
  CountingLayer alone;
  alone.DispatchMouseDown(PPoint(1, 1), 1, 1, 0);
  // Outside a window the event is dropped before it reaches MouseDown.
  EXPECT_EQ(alone.downs, 0);
  Scene s;
  auto* layer = new CountingLayer;
  s.top.AddChild(layer);
  layer->DispatchMouseDown(PPoint(1, 1), 1, 1, 0);
  EXPECT_EQ(layer->downs, 1);
  s.window.ClearLogs();
  layer->SetEnabled(false);
  EXPECT_EQ(s.window.invalidations.size(), 1u);
  // Setting the state it already has must not invalidate again, so the log stays at one entry.
  layer->SetEnabled(false);
  EXPECT_EQ(s.window.invalidations.size(), 1u);
  layer->InvalidateRect(PRect(1, 1, 2, 2), false, 0);
  EXPECT_EQ(s.window.invalidations.back().rect, PRect(1, 1, 2, 2));
}
