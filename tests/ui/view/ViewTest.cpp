/*
 * Tests the view tree and what its changes tell the window: adding, removing and replacing
 * children, hiding, moving, resizing, limits, names and seldom-set state. The test window logs
 * invalidations and layout requests, and most checks clear those logs, act once and then look at
 * the entries. NoticeView records the notices and attach calls a view receives. Tree changes
 * depend on the window's lock and on parent links, so many cases check that a refused call leaves
 * everything in place. Value formatting and the resize grip are tested at the end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "framework/app/PThread.h"
#include "graphics/raster/Blits.h"
#include "tests/framework/app/Eventually.h"
#include "tests/framework/app/ThreadState.h"
#include "tests/ui/support/TestWindow.h"
#include "tests/ui/view/FrameCases.h"
#include "ui/view/FormatValue.h"
#include "ui/view/UIView.h"

namespace {

// A view that records the notices it gets.
class NoticeView : public UIView {
 public:
  explicit NoticeView(uint32_t flags = kViewDraws)
      : UIView(PRect(0, 0, 10, 10), nullptr, flags, 1, 6000, 1, 6000, 0, 0) {}
  void Notify(uint32_t code) override { notices.push_back(code); }
  // The override counts and then calls the base, so the view still goes through the normal
  // attaching; the detaching one does the same.
  void AttachedToWindow(UIWindowBase* window) override {
    attached++;
    UIView::AttachedToWindow(window);
  }
  void DetachedFromWindow() override {
    detached++;
    UIView::DetachedFromWindow();
  }
  std::vector<uint32_t> notices;
  int attached = 0;
  int detached = 0;
};

// Limits of 1 to 6000 keep layout rules out of the way. The view is returned bare, for the test to
// add to a parent or delete.
UIView* Plain(const PRect& frame, uint32_t flags = kViewDraws) {
  return new UIView(frame, nullptr, flags, 1, 6000, 1, 6000, 0, 0);
}

// A window whose root fills it, with the logs cleared.
struct Fixture {
  // window and root are built before the constructor body runs, which then joins them and clears
  // what that logged.
  TestWindow window{200, 100};
  UIView* root = Plain(PRect(0, 0, 200, 100));
  Fixture() {
    window.SetRootView(root, false, true, false);
    window.ClearLogs();
  }
};

}  // namespace

TEST(View, AddChildRefusalsAndPositions) {
  UIView parent(PRect(0, 0, 100, 100), "parent", kViewDraws, 1, 6000, 1, 6000, 0, 0);
  UIView* a = Plain(PRect(0, 0, 1, 1));
  UIView* b = Plain(PRect(0, 0, 1, 1));
  UIView* c = Plain(PRect(0, 0, 1, 1));
  // AddChild returns the parent on success and null on refusal, so the result tells the two apart.
  EXPECT_EQ(parent.AddChild(nullptr), nullptr);
  EXPECT_EQ(parent.AddChild(&parent), nullptr);
  EXPECT_EQ(parent.AddChild(a), &parent);
  EXPECT_EQ(parent.AddChild(a), nullptr) << "a child with a parent is refused";
  EXPECT_EQ(parent.AddChild(b, 99), &parent) << "an index past the end appends";
  // Inserting at 0 moves the others along; the order is now c, a, b.
  EXPECT_EQ(parent.AddChild(c, 0), &parent);
  EXPECT_EQ(parent.CountChildren(), 3);
  EXPECT_EQ(parent.ChildAt(0), c);
  EXPECT_EQ(parent.ChildAt(2), b);
  EXPECT_EQ(parent.ChildAt(3), nullptr);
  EXPECT_EQ(parent.IndexOfChild(b), 2);
  EXPECT_EQ(parent.IndexOfChild(&parent), -1);
  EXPECT_EQ(a->Parent(), &parent);
  // Having a parent is not enough for a window: the whole tree here is outside one.
  EXPECT_EQ(a->Window(), nullptr);
  EXPECT_TRUE(parent.IsDescendant(a));
  EXPECT_FALSE(a->IsDescendant(&parent));
  EXPECT_FALSE(parent.IsDescendant(nullptr));
  EXPECT_EQ(a->TopView(), &parent);

  a->SetName("deep");
  UIView* d = Plain(PRect(0, 0, 1, 1));
  d->SetName("inner");
  // d sits two levels down, so the searches below have to descend into children.
  b->AddChild(d);
  EXPECT_EQ(parent.FindChildByName("inner"), d);
  EXPECT_EQ(parent.FindChildByName("deep"), a);
  EXPECT_EQ(parent.FindChildByName("none"), nullptr);
  EXPECT_EQ(parent.FindView([d](UIView* v) { return v == d; }), d);

  // The stranger lives on the stack. The call must refuse it without deleting it, because deleting
  // such an object is undefined behaviour.
  UIView stranger(PRect(), nullptr, 0, 1, 6000, 1, 6000, 0, 0);
  EXPECT_EQ(parent.DeleteChild(&stranger, false), -1) << "not a child: refused";
}

TEST(View, AnAncestorIsRefusedAsAChild) {
  // top > middle > leaf; top has no parent, so only the cycle check stops it.
  UIView top(PRect(0, 0, 100, 100), "top", 0, 1, 6000, 1, 6000, 0, 0);
  UIView* middle = Plain(PRect(0, 0, 50, 50));
  UIView* leaf = Plain(PRect(0, 0, 10, 10));
  UIView* spare = Plain(PRect(0, 0, 10, 10));
  top.AddChild(middle);
  middle->AddChildren({leaf, spare});
  EXPECT_EQ(leaf->AddChild(&top), nullptr) << "the top of its own tree";
  EXPECT_EQ(middle->AddChild(&top, 0), nullptr);
  EXPECT_EQ(leaf->AddChild(leaf), nullptr) << "itself";
  EXPECT_EQ(leaf->CountChildren(), 0);
  EXPECT_EQ(middle->CountChildren(), 2);
  EXPECT_EQ(top.Parent(), nullptr);
  // Replacing would close the same loop as adding. After both refusals spare is still at index 1
  // with its parent link intact.
  EXPECT_EQ(middle->ReplaceChild(spare, &top, false), -1) << "replaced refuses it too";
  EXPECT_EQ(middle->ReplaceChild(spare, middle, false), -1);
  EXPECT_EQ(middle->ChildAt(1), spare);
  EXPECT_EQ(spare->Parent(), middle);
  // A view from another tree is still welcome.
  UIView* other = Plain(PRect(0, 0, 10, 10));
  EXPECT_EQ(leaf->AddChild(other), leaf);
  // The top view is found by walking the parent links, so a view added under leaf reports the root
  // of the tree it joined.
  EXPECT_EQ(other->TopView(), &top);
}

// While another thread holds the window's lock binding, every tree change
// is refused and leaves the tree as it was.
TEST(View, TreeChangesAreRefusedWithoutTheWindowLock) {
  Fixture f;
  UIView* kept = Plain(PRect(0, 0, 10, 10));
  f.root->AddChild(kept);
  UIView* spare = Plain(PRect(0, 0, 10, 10));
  // The window is now bound to an owner other than this thread, which makes the following calls
  // fail. Setting the owner to 0 further down lifts this.
  f.window.SetLockOwner(kNoThreadsId);
  EXPECT_EQ(f.root->AddChild(spare), nullptr);
  EXPECT_EQ(spare->Parent(), nullptr);
  EXPECT_EQ(f.root->RemoveChild(kept, false), -1);
  EXPECT_EQ(f.root->RemoveAllChildren(false, true), -1);
  EXPECT_EQ(f.root->CountChildren(), 1);
  EXPECT_EQ(kept->Parent(), f.root);
  f.window.SetLockOwner(0);
  EXPECT_EQ(f.root->AddChild(spare), f.root);
  EXPECT_EQ(f.root->RemoveAllChildren(false, true), 0);
  EXPECT_EQ(f.root->CountChildren(), 0);
}

TEST(View, AChildOfAHiddenParentIsHidden) {
  Fixture f;
  UIView* parent = Plain(PRect(0, 0, 50, 50));
  f.root->AddChild(parent);
  // The parent is hidden before the child arrives, so the count has to be passed on by AddChild
  // and not by Hide.
  parent->Hide();
  auto* child = new NoticeView;
  auto* grandchild = new NoticeView;
  child->AddChild(grandchild);
  parent->AddChild(child);
  EXPECT_EQ(child->HideCount(), 1);
  EXPECT_EQ(grandchild->HideCount(), 1);
  // Exactly one notice: the hide reaches the grandchild once, although it comes in together with
  // its own parent.
  EXPECT_EQ(grandchild->notices, std::vector<uint32_t>{kNotifyHide});
  EXPECT_TRUE(child->IsHidden());
  // HideCount mixes inherited and own hides and is 1 here. IsHiddenIn separates them: true when
  // measured against the root, false for the view on its own.
  EXPECT_TRUE(child->IsHiddenIn(f.root));
  EXPECT_FALSE(child->IsHiddenIn()) << "hidden only through its parent";
  EXPECT_EQ(child->attached, 1);
  parent->Show();
  EXPECT_FALSE(child->IsHidden());
  EXPECT_EQ(grandchild->notices.back(), kNotifyShow);
  f.window.Render();
  f.window.SavePng("View_AChildOfAHiddenParentIsHidden");
}

TEST(View, HideCountsAndInvalidation) {
  Fixture f;
  UIView* v = Plain(PRect(10, 10, 30, 30), kViewDraws | kViewCollapsesWhenHidden);
  f.root->AddChild(v);
  f.window.ClearLogs();
  // Hides are counted, so two of them need two Shows. The counts run 1, 2, then 1 and 0, and only
  // the steps from 0 to 1 and from 1 to 0 change what is seen.
  v->Hide();
  v->Hide();
  EXPECT_EQ(f.window.invalidations.size(), 1u) << "only the first Hide invalidates";
  v->Show();
  EXPECT_EQ(v->HideCount(), 1);
  EXPECT_TRUE(v->IsHidden());
  EXPECT_EQ(f.window.invalidations.size(), 1u);
  EXPECT_TRUE(f.window.layout_requests.empty());
  v->Show();
  EXPECT_EQ(f.window.invalidations.size(), 2u);
  ASSERT_EQ(f.window.layout_requests.size(), 1u) << "0x4000000: showing asks for a layout";
  EXPECT_EQ(f.window.layout_requests[0].view, v);
  // The extra Show takes the count to -1, which still counts as shown; a single Hide afterwards
  // would only bring it to 0.
  v->Show();
  EXPECT_EQ(v->HideCount(), -1) << "Show is not clamped";
  EXPECT_FALSE(v->IsHidden());

  f.window.ClearLogs();
  // From -1 to 0 the view stays visible, so nothing is logged. Only crossing between 0 or less and
  // 1 or more invalidates.
  v->SetHideCount(0);
  EXPECT_TRUE(f.window.invalidations.empty()) << "still shown";
  v->SetHideCount(1);
  EXPECT_EQ(f.window.invalidations.size(), 1u);
  v->SetHideCount(2);
  EXPECT_EQ(f.window.invalidations.size(), 1u) << "1 to 2 changes nothing visible";
  v->SetHideCount(1);
  v->SetHideCount(1);
  EXPECT_EQ(f.window.invalidations.size(), 1u);
}

TEST(View, MoveToRoundsAndMovesTheSubtree) {
  Fixture f;
  UIView* v = Plain(PRect(0, 0, 20, 20));
  UIView* child = Plain(PRect(5, 5, 15, 15));
  UIView* grandchild = Plain(PRect(6, 6, 8, 8));
  child->AddChild(grandchild);
  v->AddChild(child);
  f.root->AddChild(v);
  f.window.ClearLogs();
  // Coordinates are rounded to (10, 21), and that same whole shift goes to the whole subtree: the
  // child moves from (5, 5) to (15, 26) and the grandchild from (6, 6) to (16, 27).
  v->MoveTo(PPoint(10.4f, 20.6f), false);
  EXPECT_EQ(v->Frame(), PRect(10, 21, 30, 41));
  EXPECT_EQ(child->Frame(), PRect(15, 26, 25, 36));
  EXPECT_EQ(grandchild->Frame(), PRect(16, 27, 18, 29));
  EXPECT_TRUE(f.window.invalidations.empty());
  v->MoveTo(PPoint(10, 21), true);
  EXPECT_TRUE(f.window.invalidations.empty()) << "the same left-top does nothing";

  // A short move invalidates the union; a long one the two frames.
  v->MoveTo(PPoint(12, 21), true);
  ASSERT_FALSE(f.window.invalidations.empty());
  EXPECT_EQ(f.window.invalidations.back().rect, PRect(10, 21, 32, 41));
  EXPECT_EQ(f.window.invalidations.back().extra, v);
  f.window.ClearLogs();
  // The frames are now far apart, and one union would repaint the large area between them. The old
  // and the new frame are logged separately, in that order.
  v->MoveTo(PPoint(150, 60), true);
  // The children move first (each invalidating itself), then v its two frames.
  ASSERT_GE(f.window.invalidations.size(), 2u);
  size_t n = f.window.invalidations.size();
  EXPECT_EQ(f.window.invalidations[n - 2].rect, PRect(12, 21, 32, 41));
  EXPECT_EQ(f.window.invalidations[n - 1].rect, PRect(150, 60, 170, 80));

  // Views that do not draw themselves do not invalidate.
  UIView* quiet = Plain(PRect(0, 0, 5, 5), 0);
  f.root->AddChild(quiet);
  f.window.ClearLogs();
  quiet->MoveTo(PPoint(50, 50), true);
  EXPECT_TRUE(f.window.invalidations.empty());
}

TEST(View, ResizeToAndContains) {
  Fixture f;
  UIView* v = Plain(PRect(10, 10, 40, 30));
  f.root->AddChild(v);
  f.window.ClearLogs();
  // A negative width means keep the current one, so only the height changes, from 20 to 50.
  v->ResizeTo(-1, 50, true);
  EXPECT_EQ(v->Frame(), PRect(10, 10, 40, 60));
  ASSERT_EQ(f.window.invalidations.size(), 1u);
  EXPECT_EQ(f.window.invalidations[0].rect, PRect(10, 10, 40, 60));
  v->ResizeTo(30, 50, true);
  EXPECT_EQ(f.window.invalidations.size(), 1u) << "the current size changes nothing";
  // The size is rounded, not the edges: 20.5 becomes 21 and 10.4 becomes 10, giving a right edge
  // of 31 and a bottom of 20.
  v->ResizeTo(20.5f, 10.4f, false);
  EXPECT_EQ(v->Frame(), PRect(10, 10, 31, 20));

  // The table of points was written for this one frame; with another frame its answers would mean
  // nothing.
  ASSERT_EQ(v->Frame(), kContainsFrame);
  for (const ContainsCase& c : kContainsCases)
    EXPECT_EQ(v->Contains(c.point), c.inside) << c.point.x << "," << c.point.y;
}

TEST(View, DeleteAndRemoveChildren) {
  Fixture f;
  auto* holder = new NoticeView;
  auto* inner = new NoticeView;
  holder->AddChild(inner);
  f.root->AddChild(holder);
  // The window now points at a view two levels below the root. Those pointers must survive the
  // refused delete and be cleared when holder takes inner down with it.
  f.window.SetHoverView(inner);
  f.window.SetMouseDownView(inner);
  EXPECT_EQ(f.root->DeleteChild(inner, false), -1) << "not a direct child";
  EXPECT_EQ(f.window.HoverView(), inner);

  auto* other = new NoticeView;
  f.root->AddChild(other);
  // Removing hands the view back alive, detached from parent and window, which is why the test
  // deletes it itself.
  EXPECT_EQ(f.root->RemoveChild(other, true), 0);
  EXPECT_EQ(other->Parent(), nullptr);
  EXPECT_EQ(other->Window(), nullptr);
  EXPECT_EQ(other->detached, 1);
  EXPECT_EQ(other->notices, std::vector<uint32_t>{kNotifyRemoved});
  EXPECT_FALSE(f.window.layout_requests.empty()) << "relayout asks for a layout";
  delete other;

  f.window.ClearLogs();
  EXPECT_EQ(f.root->DeleteChild(holder, false), 0) << "deleting the hover view's ancestor";
  // Left as they were, these two would point at freed views.
  EXPECT_EQ(f.window.HoverView(), nullptr);
  EXPECT_EQ(f.window.MouseDownView(), nullptr);
  ASSERT_EQ(f.window.invalidations.size(), 1u);
  EXPECT_EQ(f.window.invalidations[0].rect, PRect(0, 0, 10, 10));
  EXPECT_EQ(f.root->CountChildren(), 0);

  // Replace keeps the place and the frame.
  UIView* a = Plain(PRect(1, 2, 3, 4));
  UIView* b = Plain(PRect(0, 0, 9, 9));
  UIView* c = Plain(PRect(0, 0, 9, 9));
  // The null entry is skipped and b after it is still added.
  f.root->AddChildren({a, nullptr, b});
  UIView* fresh = Plain(PRect(50, 50, 60, 60));
  // The new view takes over the old one's index and frame, so its own (50, 50, 60, 60) is lost.
  // The replaced view is not deleted here; the test does that below.
  EXPECT_EQ(f.root->ReplaceChild(a, fresh, false), 0);
  EXPECT_EQ(f.root->ChildAt(0), fresh);
  EXPECT_EQ(fresh->Frame(), PRect(1, 2, 3, 4));
  EXPECT_EQ(fresh->Window(), &f.window);
  // a left the tree with the first replacement, so it can't be replaced again, and c stays in the
  // test's hands.
  EXPECT_EQ(f.root->ReplaceChild(a, c, false), -1);
  EXPECT_EQ(f.root->ReplaceChild(b, nullptr, false), -1);
  // Neither a nor c has a parent at this point, so nothing else will delete them.
  delete a;
  delete c;

  f.root->RemoveAllChildren(false, true);
  EXPECT_EQ(f.root->CountChildren(), 0);
}

TEST(View, HooksAndFlags) {
  UIView v(PRect(0, 0, 10, 10), nullptr, 0, 1, 6000, 1, 6000, 0, 0);
  int downs = 0, wheels = 0;
  // Setting a handler also switches on the flag for mouse input, without a separate SetFlags.
  v.SetMouseDownHandler([&](UIView*, PPoint, int32_t, int32_t, int32_t) { downs++; });
  EXPECT_TRUE(v.Flags() & kViewWantsMouse);
  v.SetMouseWheelHandler([&](UIView*, float, int32_t) { wheels++; });
  v.DispatchMouseDown(PPoint(1, 1), 1, 1, 0);
  v.DispatchMouseWheel(PPoint(1, 1), 1, 0);
  EXPECT_EQ(downs, 1);
  EXPECT_EQ(wheels, 1);
  // An empty help text counts as none: the flag stays off and the getter returns null.
  v.SetHelpText("");
  EXPECT_FALSE(v.Flags() & kViewWantsHelp);
  EXPECT_EQ(v.HelpText(), nullptr);
  v.SetHelpText("Help");
  EXPECT_TRUE(v.Flags() & kViewWantsHelp);
  EXPECT_STREQ(v.HelpText(), "Help");

  // The wheel goes to the parent under 0x80000000.
  class WheelView : public UIView {
   public:
    WheelView() : UIView(0, 1, 6000, 1, 6000, 0, 0) {}
    void MouseWheel(PPoint, float delta, int32_t) override { total += delta; }
    float total = 0;
  };
  // The parent records the delta it receives, so 2.5 arriving there shows the child passed the
  // wheel on unchanged.
  WheelView parent;
  UIView* child = Plain(PRect(0, 0, 1, 1), kViewWheelToParent);
  parent.AddChild(child);
  child->DispatchMouseWheel(PPoint(), 2.5f, 0);
  EXPECT_EQ(parent.total, 2.5f);
  // Only ancestors are asked. The child has this flag itself, yet the answer is false.
  EXPECT_FALSE(child->HasAncestorFlag(kViewWheelToParent));
  parent.SetFlags(0x8000000);
  EXPECT_TRUE(child->HasAncestorFlag(0x8000000));
}

// Help, size rules, insets, drop codes, the clip, extra data, the owner and
// the liveness token live in a record a view makes on first use: each reads
// as its default until set, and setting one on a view leaves the others and
// every other view alone.
TEST(View, RarelySetStateReadsAsDefaultsUntilSetAndStaysWithItsView) {
  // One piece of state: how to set it, and a test that holds only once it is set. The loop below
  // combines every setter with every test.
  struct Case {
    const char* what;
    std::function<void(UIView&)> set;
    std::function<bool(const UIView&)> is_set;
  };
  // Being static, it can be used by lambdas that capture nothing, and its address serves as a
  // value no view has by default.
  static int extra = 0;
  UIView* helper = Plain(PRect(0, 0, 5, 5));
  // This is no real context. The checks only compare its address, so it must not be used as an
  // object.
  PContext* owner = reinterpret_cast<PContext*>(&extra);
  const std::vector<Case> cases = {
      {"help text", [](UIView& v) { v.SetHelpText("Help"); },
       [](const UIView& v) { return v.HelpText() != nullptr; }},
      {"help view", [&](UIView& v) { v.SetHelpView(helper); },
       [&](const UIView& v) { return v.HelpView() == helper; }},
      {"insets", [](UIView& v) { v.SetInsets(1, 2, 3, 4); },
       [](const UIView& v) {
         // All four sides differ, so swapped sides would be noticed.
         float l, t, r, b;
         v.GetInsets(&l, &t, &r, &b);
         return l == 1 && t == 2 && r == 3 && b == 4;
       }},
      {"size rule", [](UIView& v) { v.SetFixedWidth(30); },
       [](const UIView& v) { return v.SizeRuleCode(0) == 0x0D00; }},
      {"drop code", [](UIView& v) { v.AcceptedDropCodes()[3] = 0x41424344; },
       [](const UIView& v) { return v.AcceptedDropCodes()[3] == 0x41424344u; }},
      {"clip", [](UIView& v) { v.SetClipRect(PRect(1, 1, 4, 4)); },
       [](const UIView& v) { return v.ClipRect() == PRect(1, 1, 4, 4); }},
      {"extra data", [](UIView& v) { v.SetExtraData(&extra); },
       [](const UIView& v) { return v.ExtraData() == &extra; }},
      {"owner", [&](UIView& v) { v.SetOwnerWindow(owner); },
       [&](const UIView& v) { return v.OwnerWindow() == owner; }},
      {"name", [](UIView& v) { v.SetName("named"); },
       [](const UIView& v) { return v.Name() && std::string(v.Name()) == "named"; }},
      {"extra flags", [](UIView& v) { v.SetExtraFlags(0x80000001); },
       [](const UIView& v) { return v.ExtraFlags() == 0x80000001; }},
      {"user data", [](UIView& v) { v.SetUserData(&extra); },
       [](const UIView& v) { return v.UserData() == &extra; }},
      {"weight and alignment", [](UIView& v) { v.SetSizeLimits(-1, -1, -1, -1, 3, 0.5f); },
       [](const UIView& v) { return v.Weight() == 3 && v.Alignment() == 0.5f; }},
      {"spacing", [](UIView& v) { v.SetSpacing(123); },
       [](const UIView& v) { return v.Spacing() == 123; }},
      {"layout size", [](UIView& v) { v.SetLayoutSize(77); },
       [](const UIView& v) { return v.LayoutSize() == 77; }},
      {"child", [](UIView& v) { v.AddChild(Plain(PRect(0, 0, 5, 5))); },
       [](const UIView& v) { return v.CountChildren() > 0; }},
      {"measured limits", [](UIView& v) { v.SetMeasuredLimits(5, 50, 6, 60); },
       [](const UIView& v) {
         // Measuring must move the current limits only; the initial ones still have to read 1 and
         // 6000.
         float min_w, max_w, min_h, max_h;
         v.GetSizeLimits(&min_w, &max_w, &min_h, &max_h);
         float i_min_w, i_max_w, i_min_h, i_max_h;
         v.GetInitialLimits(&i_min_w, &i_max_w, &i_min_h, &i_max_h);
         return min_w == 5 && max_w == 50 && min_h == 6 && max_h == 60 && i_min_w == 1 &&
                i_max_w == 6000 && i_min_h == 1 && i_max_h == 6000;
       }},
  };
  // Each round uses two new views: a gets one setter and must then satisfy that one test and no
  // other, while b must still show every default.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UIView a(PRect(0, 0, 10, 10), nullptr, 0, 1, 6000, 1, 6000, 0, 0);
    UIView b(PRect(0, 0, 10, 10), nullptr, 0, 1, 6000, 1, 6000, 0, 0);
    for (const Case& other : cases) EXPECT_FALSE(other.is_set(a)) << other.what;
    EXPECT_FALSE(a.ClipRect().IsValid());
    c.set(a);
    // Comparing addresses of table entries picks out the one case that was set, so both a lost
    // value and a spill into another field fail.
    for (const Case& other : cases) EXPECT_EQ(other.is_set(a), &other == &c) << other.what;
    for (const Case& other : cases) EXPECT_FALSE(other.is_set(b)) << other.what;
    // Setting the rest as well keeps the first.
    for (const Case& other : cases) other.set(a);
    EXPECT_TRUE(c.is_set(a));
  }
  // The views that were given this pointer went out of scope with the loop, so the helper can go
  // now.
  delete helper;

  // Clearing reads as the default again.
  UIView v(PRect(0, 0, 10, 10), nullptr, 0, 1, 6000, 1, 6000, 0, 0);
  v.SetHelpText("Help");
  v.SetHelpText(nullptr);
  EXPECT_EQ(v.HelpText(), nullptr);
  // Sets a rule for both axes at once; axis 1 is read here, and ClearSizeRules has to bring both
  // back to 0.
  v.FixToPreferredSize();
  EXPECT_EQ(v.SizeRuleCode(1), 0x3020);
  v.ClearSizeRules();
  EXPECT_EQ(v.SizeRuleCode(0), 0);
  EXPECT_EQ(v.SizeRuleCode(1), 0);
}

TEST(View, WindowDefaultInsetsAndTheLivenessToken) {
  Fixture f;
  UIView* plain = Plain(PRect(0, 0, 5, 5));
  f.root->AddChild(plain);
  // Starting at -1 makes an output that is never written visible: the sum would be -4, not 0.
  float l = -1, t = -1, r = -1, b = -1;
  plain->GetInsets(&l, &t, &r, &b);
  EXPECT_EQ(l + t + r + b, 0);
  // A child without insets of its own takes the window's defaults.
  f.window.SetDefaultInsets(2, 3, 4, 5);
  UIView* boxed = Plain(PRect(0, 0, 5, 5));
  UIView* own = Plain(PRect(0, 0, 5, 5));
  // These insets are set before the view joins the tree, so adding it must not overwrite them with
  // the window's defaults.
  own->SetInsets(1, 1, 1, 1);
  f.root->AddChild(boxed);
  f.root->AddChild(own);
  boxed->GetInsets(&l, &t, &r, &b);
  EXPECT_EQ(PRect(l, t, r, b), PRect(2, 3, 4, 5));
  own->GetInsets(&l, &t, &r, &b);
  EXPECT_EQ(PRect(l, t, r, b), PRect(1, 1, 1, 1));

  UIView::AliveToken token = boxed->Liveness();
  UIView::AliveToken again = boxed->Liveness();
  EXPECT_FALSE(token.expired());
  // When neither token orders before the other, both share one control block, so the second call
  // returned the same token and did not make a new one.
  EXPECT_FALSE(again.owner_before(token) || token.owner_before(again));
  f.root->DeleteChild(boxed, false);
  // The token doesn't keep the view alive; it lets a holder find out that the view has gone.
  EXPECT_TRUE(token.expired());
}

// The initial limits are the constructor's or SetSizeLimits's, whatever
// measuring, size rules or a box's children do to the current ones.
TEST(View, InitialLimitsStayWhileTheCurrentOnesChange) {
  // The two rectangles serve as plain groups of four floats, so left and top hold the width
  // limits, and right and bottom the height limits.
  struct Case {
    const char* what;
    std::function<void(UIView&)> change;
    PRect initial;  // min width, max width, min height, max height
    PRect current;
  };
  const std::vector<Case> cases = {
      {"nothing", [](UIView&) {}, PRect(2, 300, 3, 400), PRect(2, 300, 3, 400)},
      {"measured min width", [](UIView& v) { v.SetMeasuredLimits(10, -1, -1, -1); },
       PRect(2, 300, 3, 400), PRect(10, 300, 3, 400)},
      {"measured the same", [](UIView& v) { v.SetMeasuredLimits(2, 300, 3, 400); },
       PRect(2, 300, 3, 400), PRect(2, 300, 3, 400)},
      {"all four set", [](UIView& v) { v.SetSizeLimits(20, 200, 30, 250, 0, 0); },
       PRect(20, 200, 30, 250), PRect(20, 200, 30, 250)},
      {"some set", [](UIView& v) { v.SetSizeLimits(-1, 250, 5, -1, 0, 0); }, PRect(2, 250, 5, 400),
       PRect(2, 250, 5, 400)},
      {"set, then measured",
       [](UIView& v) {
         // A later measurement overrides the current limits, while -1 leaves a value alone: the
         // heights stay at 30 and 250.
         v.SetSizeLimits(20, 200, 30, 250, 0, 0);
         v.SetMeasuredLimits(40, 100, -1, -1);
       },
       PRect(20, 200, 30, 250), PRect(40, 100, 30, 250)},
      {"measured, then some set",
       [](UIView& v) {
         // Setting limits after measuring replaces only what is given. The minimum height becomes
         // 7 in both sets, and the measured 40, 100 and 60 remain current.
         v.SetMeasuredLimits(40, 100, 50, 60);
         v.SetSizeLimits(-1, -1, 7, -1, 0, 0);
       },
       PRect(2, 300, 7, 400), PRect(40, 100, 7, 60)},
      // Measured past the initial limits: the rules clamp back to them.
      {"clamped by the rules",
       [](UIView& v) {
         // All four values lie outside the initial range, so the rules bring 1 and 500 back to 2
         // and 300, and 1 and 1000 back to 3 and 400.
         v.SetMeasuredLimits(1, 500, 1, 1000);
         v.ApplySizeRules();
       },
       PRect(2, 300, 3, 400), PRect(2, 300, 3, 400)},
      {"crossed limits",
       [](UIView& v) {
         // The minimum is above the maximum. The initial pair keeps the order it was given in, and
         // applying the rules swaps the current pair to 40 and 50.
         v.SetSizeLimits(50, 40, 3, 400, 0, 0);
         v.ApplySizeRules();
       },
       PRect(50, 40, 3, 400), PRect(40, 50, 3, 400)},
      {"fixed size",
       [](UIView& v) {
         // The weight of -2 marks the view as fixed, so both limits of each axis collapse to the
         // preferred size.
         v.SetSizeLimits(-1, -1, -1, -1, -2, 0);
         v.SetPreferredSize(100, 200);
         v.ApplySizeRules();
       },
       PRect(2, 300, 3, 400), PRect(100, 100, 200, 200)},
      {"fixed width rule",
       [](UIView& v) {
         // The rule's 120 wins over the preferred width of 10. The height has no rule and keeps
         // its range.
         v.SetFixedWidth(120);
         v.SetPreferredSize(10, 10);
         v.ApplySizeRules();
       },
       PRect(2, 300, 3, 400), PRect(120, 120, 3, 400)},
      {"a box's children",
       [](UIView& v) {
         // The box has a single child, so its current limits become that child's 60 to 80 and 70
         // to 90.
         v.SetOrientation(1);
         v.AddChild(new UIView(PRect(0, 0, 1, 1), nullptr, 0, 60, 80, 70, 90, 0, 0));
         v.UpdateSizeLimits();
       },
       PRect(2, 300, 3, 400), PRect(60, 80, 70, 90)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UIView v(PRect(0, 0, 10, 10), nullptr, 0, 2, 300, 3, 400, 0, 0);
    // Built alike but left alone, this view shows that a change doesn't leak into another with the
    // same starting limits.
    UIView other(PRect(0, 0, 10, 10), nullptr, 0, 2, 300, 3, 400, 0, 0);
    c.change(v);
    PRect initial, current;
    v.GetInitialLimits(&initial.left, &initial.top, &initial.right, &initial.bottom);
    v.GetSizeLimits(&current.left, &current.top, &current.right, &current.bottom);
    EXPECT_EQ(initial, c.initial);
    EXPECT_EQ(current, c.current);
    other.GetInitialLimits(&initial.left, &initial.top, &initial.right, &initial.bottom);
    EXPECT_EQ(initial, PRect(2, 300, 3, 400));
  }
}

// Names set by copy and literal names shared by many views.
TEST(View, NamesCopiedOrLiteral) {
  class Literal : public UIView {
   public:
    explicit Literal(const char* name)
        : UIView(PRect(0, 0, 1, 1), nullptr, 0, 1, 6000, 1, 6000, 0, 0) {
      // The name is kept as a pointer and not copied, so the text has to outlive the view.
      SetLiteralName(name);
    }
    using UIView::SetLiteralName;
  };
  std::string text = "copied";
  UIView copied(PRect(0, 0, 1, 1), text.c_str(), 0, 1, 6000, 1, 6000, 0, 0);
  // Changing the source string must not reach the view, which took its own copy.
  text = "changed";
  EXPECT_STREQ(copied.Name(), "copied");
  // Two static arrays have two fixed addresses. The EXPECT_EQ checks on names compare pointers,
  // which shows that nothing was copied, while EXPECT_STREQ compares the text.
  static const char kFirst[] = "first literal";
  static const char kSecond[] = "second literal";
  Literal a(kFirst), b(kSecond), c(kFirst);
  EXPECT_EQ(a.Name(), kFirst);
  EXPECT_EQ(b.Name(), kSecond);
  EXPECT_EQ(c.Name(), kFirst);
  // A copied name replaces a literal one and the other way round.
  a.SetName("own");
  EXPECT_STREQ(a.Name(), "own");
  // a and c shared one literal; giving a its own name leaves c pointing at it.
  EXPECT_EQ(c.Name(), kFirst);
  a.SetLiteralName(kSecond);
  EXPECT_EQ(a.Name(), kSecond);
  a.SetName(nullptr);
  EXPECT_EQ(a.Name(), nullptr);
  UIView root(PRect(0, 0, 1, 1), nullptr, 0, 1, 6000, 1, 6000, 0, 0);
  UIView* child = new Literal(kSecond);
  root.AddChild(child);
  // The searched text is a different object from the array, so the lookup has to compare
  // characters and not addresses.
  EXPECT_EQ(root.FindChildByName("second literal"), child);
  EXPECT_EQ(root.FindChildByName("first literal"), nullptr);
}

// The record of rarely set state is made once even when another thread asks
// for the liveness token while the view's own thread sets other state.
TEST(View, ALivenessTokenMadeOnAnotherThreadKeepsTheViewsOtherState) {
  // The overlap depends on thread timing, so the race is run 50 times with a new view each time.
  for (int round = 0; round < 50; round++) {
    UIView v(PRect(0, 0, 10, 10), nullptr, 0, 1, 6000, 1, 6000, 0, 0);
    // The other thread waits for this flag, so its call falls close to the setters below and not
    // before them.
    std::atomic<bool> go{false};
    UIView::AliveToken token;
    std::thread other([&] {
      ASSERT_TRUE(Eventually([&] { return go.load(); }, kWaitLimitMs));
      token = v.Liveness();
    });
    go.store(true);
    v.SetHelpText("help");
    v.SetInsets(1, 2, 3, 4);
    // The join also orders the other thread's write of token before the reads that follow. Without
    // it those reads would be a data race.
    other.join();
    ASSERT_STREQ(v.HelpText(), "help");
    float left = 0;
    // Sides that are not wanted may be passed as null.
    v.GetInsets(&left, nullptr, nullptr, nullptr);
    ASSERT_EQ(left, 1);
    // If both threads had made a record of their own, one would have been lost, along with its
    // token or its help text and insets.
    UIView::AliveToken again = v.Liveness();
    ASSERT_FALSE(token.expired());
    ASSERT_FALSE(again.owner_before(token) || token.owner_before(again));
  }
}

TEST(View, FormatValue) {
  struct Case {
    const char* format;
    float value;
    const char* expected;
  };
  // The A precision shrinks as the value grows: two decimals below 100, one from 100 and none at
  // 1000. The p conversion multiplies by 100, so 0.256 becomes 25.60. 2.25 lies exactly between
  // two results and prints as 2.2, padded to five places. A second conversion or a star would read
  // arguments that were never passed, so those formats fall back too.
  const Case cases[] = {
      {"%.Af", 99.999f, "100.00"},  // precision chosen from the unrounded value
      {"%.Af", 100, "100.0"},
      {"%.Af", 1000, "1000"},
      {"%.Af", -12.5f, "-12.50"},
      {"%.Af dB", 5, "5.00"},  // the unit is dropped
      {"%.ALf", 2, "2.00"},
      {"%.AMf", -2000, "-2000"},
      {"%.3Lf", 1.5f, "1.500"},
      {"%.2p", 0.256f, "25.60"},
      {"%.3p", 0.5f, "50.000"},
      {"%.0p", 0.5f, "50"},
      {"%5.1f ms", 2.25f, "  2.2 ms"},
      {"%+.1e", 1500, "+1.5e+03"},
      {"%.0f%%", 42, "42%"},
      // Unsafe formats fall back to %g; integer conversions are adapted.
      {"%s", 1.5f, "1.5"},
      {"%n", 1.5f, "1.5"},
      {"%d", 2, "2"},
      {"%f %f", 2, "2"},
      {"no conversion", 2, "no conversion"},
      {"%", 2, "2"},
      {"%.2Lf", 2, "2.00"},
      {"%*f", 2, "2"},
  };
  for (const Case& c : cases)
    EXPECT_STREQ(FormatValue(PString(c.format), c.value).Text(), c.expected) << c.format;
}

TEST(View, ResizeGripIsACheckeredTriangle) {
  PBitmap canvas;
  canvas.Create(PRect(0, 0, 40, 40), 4);
  // Starting from middle grey, light squares end up above 0x80 and dark ones below it, and
  // untouched pixels stay exactly equal.
  const uint32_t grey = 0xff808080;
  FillRect(canvas, PRect(0, 0, 40, 40), 0, grey);
  DrawResizeGrip(canvas, PPoint(40, 40));
  // At the default interface size a unit is 1 pixel: square (0, 0) lies at
  // (37, 37), (1, 0) at (35, 37), (0, 6) at (37, 25).
  EXPECT_GT(canvas.PixelAt(37, 37) & 0xff, 0x80u) << "even squares are light";
  // Columns step left by 2 pixels and rows step up by 2, so square (c, r) lies at (37 - 2c, 37 -
  // 2r); it is light when c + r is even.
  EXPECT_LT(canvas.PixelAt(35, 37) & 0xff, 0x80u) << "odd squares are dark";
  EXPECT_GT(canvas.PixelAt(37, 25) & 0xff, 0x80u);
  EXPECT_EQ(canvas.PixelAt(36, 37), grey) << "squares are one unit apart";
  EXPECT_EQ(canvas.PixelAt(24, 24), grey) << "outside the triangle";
  // The seventh square is at 37 - 2 * 6 = 25. An eighth would be at 23, which the next check
  // expects to be still grey.
  EXPECT_NE(canvas.PixelAt(25, 37), grey) << "row 0 holds 7 squares";
  EXPECT_EQ(canvas.PixelAt(23, 37), grey);
  WritePng(canvas, ArtifactPath("View_ResizeGrip.png"));
}
