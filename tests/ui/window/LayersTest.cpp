/*
 * Checks how a window stacks, places, hit-tests, drags and draws the layers above its root view.
 * Each test builds a fresh Scene, adds layers with chosen flag bits, then asks the window for a
 * target or a picture and compares the answer with expected values. A search made as a click can
 * itself raise, drag or remove a layer, so the tests check the layer list, frame or messages after
 * it as well as the view it returns. The drag test also needs a second thread, because its search
 * does not return until the scripted button is released.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "tests/ui/support/TestWindow.h"
#include "tests/ui/support/UIColorFill.h"
#include "ui/view/UIView.h"
#include "ui/window/UIWindowBase.h"

namespace {

using Layer = UIWindowBase::LayerRecord;

// The view starts at the origin with only its size set. A caller positions it afterwards, either
// with MoveTo or through the point given to AddLayer.
UIView* Clickable(float w, float h, uint32_t color = 0xff808080) {
  auto* v = new UIColorFill(color, kViewDraws | kViewWantsMouse);
  v->SetFrameDirect(PRect(0, 0, w, h));
  return v;
}

// A 400 × 300 window whose root takes clicks.
struct Scene {
  // Members are built in this order, so both window and root exist when the constructor body joins
  // them.
  TestWindow window{400, 300};
  UIView* root = Clickable(400, 300, 0xff202020);
  Scene() { window.SetRootView(root, false, true, false); }
  // Splits the rectangle: its size goes to the view, its corner to AddLayer. The default placement
  // 0x780 is 0x180 | 0x600, the two settings that the Placement test shows leaving a point outside
  // the root unmoved, so a layer lands exactly on its rectangle.
  Layer* Add(PRect rect, int32_t flags, float opacity = 1, int32_t placement = 0x780) {
    PPoint at = rect.LeftTop();
    return window.AddLayer(Clickable(rect.Width(), rect.Height()), at, opacity, flags, placement,
                           false, 0, 0);
  }
};

}  // namespace

// Layers flagged 0x800 lie above those flagged 0x400, which lie above unflagged ones; within a
// class, the later one is higher. Index 0 is the lowest, so the layer added first ends at index 4
// here.
TEST(Layers, StackingClasses) {
  Scene s;
  Layer* top = s.Add(PRect(0, 0, 10, 10), 0x800);
  Layer* above = s.Add(PRect(0, 0, 10, 10), 0x400);
  Layer* plain = s.Add(PRect(0, 0, 10, 10), 0);
  Layer* above2 = s.Add(PRect(0, 0, 10, 10), 0x400);
  Layer* plain2 = s.Add(PRect(0, 0, 10, 10), 0);
  const Layer* expected[] = {plain, plain2, above, above2, top};
  ASSERT_EQ(s.window.CountLayers(), 5);
  for (int i = 0; i < 5; i++) EXPECT_EQ(s.window.LayerAt(i), expected[i]) << i;
  EXPECT_EQ(s.window.TopLayer(), top);
  s.window.RemoveTopLayer(true);
  EXPECT_EQ(s.window.TopLayer(), above2);
  s.window.RemoveLayer(above2, true);
  // Removing null changes nothing: five layers less the two removed above leaves three.
  s.window.RemoveLayer(nullptr, true);
  EXPECT_EQ(s.window.CountLayers(), 3);
  s.window.RemoveAllLayers();
  EXPECT_EQ(s.window.CountLayers(), 0);
}

TEST(Layers, Placement) {
  struct Case {
    PPoint at;
    int32_t placement;
    PPoint expected;
  };
  // The view is 100 by 50 in a 400 by 300 root. At (350, 280) it would reach (450, 330), so it is
  // pushed back to (300, 250). Flag 0x08 subtracts the height from y, 100 - 50 = 50, and 0x01
  // subtracts the width from x, 100 - 100 = 0.
  const Case cases[] = {
      {{350, 280}, 0, {300, 250}},      // kept inside the root
      {{350, 280}, 0x180, {350, 280}},  // unless asked not to
      {{100, 100}, 0x08, {100, 50}},    // above the point
      {{100, 100}, 0x01, {0, 100}},     // left of the point
      {{-20, -30}, 0, {0, 0}},         {{-20, -30}, 0x600, {-20, -30}},
  };
  for (const Case& c : cases) {
    Scene s;
    // AddLayer writes the final position back through this point, so it needs a mutable copy of
    // the table's entry.
    PPoint at = c.at;
    Layer* layer = s.window.AddLayer(Clickable(100, 50), at, 1, 0, c.placement, false, 0, 0);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(at, c.expected) << c.placement;
    EXPECT_EQ(layer->view->Frame().LeftTop(), c.expected) << c.placement;
    EXPECT_EQ(layer->view->Window(), &s.window);
  }
}

TEST(Layers, ClickRules) {
  // kNothing stands for a null target: the click is used up by a layer and reaches no view.
  enum Expect { kRoot, kLayerView, kNothing };
  struct Case {
    const char* name;
    int32_t flags;
    float opacity;
    float opacity_change;
    // The extra layer is added first, so it lies lower, and it covers neither click point. It
    // matters only by making the tested layer no longer the lowest, and it is the one left when
    // that layer closes.
    bool second_layer_below;
    PPoint click;
    bool click_mode;
    Expect target;
    int32_t layers_left;
  };
  // The tested layer spans 100 to 200 on both axes, so the first point hits it and the second has
  // only the root beneath.
  const PPoint inside{150, 150}, outside{20, 20};
  const Case cases[] = {
      {"plain layer takes the click", 0, 1, 0, false, inside, true, kLayerView, 1},
      {"outside a plain layer: the root", 0, 1, 0, false, outside, true, kRoot, 1},
      {"modal closes on an outside click", 0x84, 1, 0, false, outside, true, kNothing, 0},
      {"and passes it when it was the lowest", 0x94, 1, 0, false, outside, true, kRoot, 0},
      {"but not when a layer lies below", 0x94, 1, 0, true, outside, true, kNothing, 1},
      {"modal without closing blocks", 0x4, 1, 0, false, outside, true, kNothing, 1},
      {"moves pass a modal layer", 0x84, 1, 0, false, outside, false, kRoot, 1},
      {"close on an inside click", 0x2, 1, 0, false, inside, true, kNothing, 0},
      {"pass-through is never hit", 0x8, 1, 0, false, inside, true, kRoot, 1},
      {"nearly transparent is not hit", 0, 0.1f, 0, false, inside, true, kRoot, 1},
      {"fading out is not hit", 0, 0.8f, -0.5f, false, inside, true, kRoot, 1},
      {"a modal run closes from the top", 0x284, 1, 0, false, outside, true, kNothing, 0},
  };
  for (const Case& c : cases) {
    Scene s;
    if (c.second_layer_below) s.Add(PRect(300, 0, 350, 50), 0);
    Layer* layer = s.Add(PRect(100, 100, 200, 200), c.flags);
    // Opacity and its change are set on the record itself, so the search meets a layer already in
    // that state. At 0.8 a layer could still be seen, but the negative change alone rules it out.
    layer->opacity = c.opacity;
    layer->opacity_change = c.opacity_change;
    // Fetched before the search, because a closing click removes the layer and its record is not
    // read after that.
    UIView* layer_view = layer->view;
    UIView* target = s.window.FindTarget(c.click, false, c.click_mode);
    UIView* expected = c.target == kRoot ? s.root : c.target == kLayerView ? layer_view : nullptr;
    EXPECT_EQ(target, expected) << c.name;
    EXPECT_EQ(s.window.CountLayers(), c.layers_left) << c.name;
  }
}

TEST(Layers, RaiseOnClickAndMask) {
  Scene s;
  Layer* lower = s.Add(PRect(100, 100, 200, 200), 0x100);
  Layer* upper = s.Add(PRect(150, 150, 250, 250), 0);
  EXPECT_EQ(s.window.FindTarget(PPoint(120, 120), false, true), lower->view);
  EXPECT_EQ(s.window.TopLayer(), lower) << "0x100 raises the clicked layer";
  // Both layers cover this point and upper was added later, so getting lower shows that the
  // earlier click really changed the order.
  EXPECT_EQ(s.window.FindTarget(PPoint(160, 160), false, true), lower->view);
  (void)upper;

  // A masked layer is hit only while it shares a bit with the window's mask.
  Scene m;
  PPoint at(100, 100);
  Layer* masked = m.window.AddLayer(Clickable(100, 100), at, 1, 0, 0x780, false, 0x2, 0);
  EXPECT_EQ(m.window.FindTarget(PPoint(150, 150), false, true), m.root);
  // 0x6 & 0x2 is not zero, so one shared bit is enough; the masks need not be equal.
  m.window.SetLayerMask(0x6);
  EXPECT_EQ(m.window.FindTarget(PPoint(150, 150), false, true), masked->view);

  // Under one mask, a layer added while a key is current shows only under
  // that key; an unkeyed layer and one of a foreign mask take no key.
  Scene k;
  // Mask and key must be set before the layers are added, since a layer takes its key from what is
  // current at that moment.
  k.window.SetLayerMask(0x1);
  k.window.SetLayerKey(7);
  PPoint first(100, 100), second(100, 100), foreign(300, 300);
  Layer* of7 = k.window.AddLayer(Clickable(100, 100), first, 1, 0, 0x780, false, 0x1, 0);
  Layer* all = k.window.AddLayer(Clickable(20, 20), second, 1, 0, 0x780, false, 0, 0);
  Layer* other = k.window.AddLayer(Clickable(20, 20), foreign, 1, 0, 0x780, false, 0x2, 0);
  // The small unkeyed layer ends at (120, 120), so this point tests the keyed layer alone.
  EXPECT_EQ(k.window.FindTarget(PPoint(150, 150), false, true), of7->view);
  k.window.SetLayerKey(8);
  EXPECT_FALSE(k.window.IsLayerInView(of7));
  EXPECT_TRUE(k.window.IsLayerInView(all));
  EXPECT_EQ(k.window.FindTarget(PPoint(150, 150), false, true), k.root);
  k.window.SetLayerMask(0x2);
  // The key is still 8 here, though 7 was current when this layer was added; its mask alone
  // decides.
  EXPECT_TRUE(k.window.IsLayerInView(other));
  k.window.SetLayerMask(0x1);
  k.window.SetLayerKey(7);
  EXPECT_TRUE(k.window.IsLayerInView(of7));
}

TEST(Layers, TreeHitRules) {
  Scene s;
  // A hover search only finds views with flag 0x2.
  UIView* hover = Clickable(50, 50);
  hover->SetFlags(hover->Flags() | kViewTracksPointer);
  hover->MoveTo(PPoint(10, 10), false);
  UIView* plain = Clickable(50, 50);
  plain->MoveTo(PPoint(100, 10), false);
  s.root->AddChildren({hover, plain});
  EXPECT_EQ(s.window.FindTarget(PPoint(20, 20), true, false), hover);
  // Neither plain nor the root beneath it has the hover flag, so the search gives null instead of
  // falling back to the root.
  EXPECT_EQ(s.window.FindTarget(PPoint(110, 20), true, false), nullptr);
  EXPECT_EQ(s.window.FindTarget(PPoint(110, 20), false, true), plain);

  // A view under 0x8000000 takes the mouse for its subtree.
  UIView* owner = Clickable(100, 100);
  owner->SetFlags(owner->Flags() | kViewTakesSubtreeMouse);
  owner->MoveTo(PPoint(200, 100), false);
  UIView* inner = Clickable(20, 20);
  inner->MoveTo(PPoint(220, 120), false);
  owner->AddChild(inner);
  s.root->AddChild(owner);
  // The inner view wants the mouse too, yet the owner is returned.
  EXPECT_EQ(s.window.FindTarget(PPoint(225, 125), false, true), owner);

  // Drops go to a view that accepts the code; a layer covering the point blocks.
  plain->AcceptedDropCodes()[0] = 0x5f445250;  // '_DRP'
  // Starts as true so that the false checked below must have been written by the call.
  bool blocked = true;
  EXPECT_EQ(s.window.DropTargetAt(PPoint(110, 20), 0x5f445250, &blocked), plain);
  EXPECT_FALSE(blocked);
  s.Add(PRect(90, 0, 200, 60), 0);
  EXPECT_EQ(s.window.DropTargetAt(PPoint(110, 20), 0x5f445250, &blocked), nullptr);
  EXPECT_TRUE(blocked);

  // Help: the deepest view that wants it.
  hover->SetHelpText("tip");
  EXPECT_EQ(s.window.HelpViewAt(PPoint(20, 20)), hover);
  // The root covers this point but has no help text, so it is not offered.
  EXPECT_EQ(s.window.HelpViewAt(PPoint(300, 250)), nullptr);
}

TEST(Layers, DragMovesAndResizes) {
  struct Case {
    int32_t flags;
    PPoint start;
    PRect expected;
    int resizes;
  };
  // The layer spans (100, 100) to (200, 180) and the pointer travels 40 each way. A grab 5 units
  // inside the lower right corner shifts only that corner, to (240, 220); a grab at (120, 120)
  // shifts all four edges.
  const Case cases[] = {
      {0x40, {195, 175}, PRect(100, 100, 240, 220), 1},  // the corner resizes
      {0x20, {120, 120}, PRect(140, 140, 240, 220), 0},  // elsewhere it moves
  };
  for (const Case& c : cases) {
    Scene s;
    Layer* layer = s.Add(PRect(100, 100, 200, 180), c.flags);
    layer->view->SetFlags(kViewDraws);  // its area is empty: the drag takes it
    // The resized layer is 140 by 120, within these limits, so they do not alter the expected
    // frame.
    layer->view->SetSizeLimits(50, 300, 50, 300, 0, 0);
    int resizes = 0;
    layer->resize_callback = [&](Layer*) { resizes++; };
    // The last entry, with no button held, is what ends the drag. The script must be in place
    // before the search starts.
    s.window.ScriptPointer({{c.start, 1},
                            {c.start, 1},
                            {PPoint(c.start.x + 20, c.start.y + 20), 1},
                            {PPoint(c.start.x + 40, c.start.y + 40), 1},
                            {PPoint(c.start.x + 40, c.start.y + 40), 0}});
    std::atomic<bool> done{false};
    // A non-null marker, so the null expected below can only come from the search.
    UIView* target = reinterpret_cast<UIView*>(1);
    // The search runs the whole drag before it returns, sleeping on the virtual clock. It needs
    // its own thread while this one moves the clock on, 10000 units for each 10 ms sleep; on a
    // single thread it would wait forever.
    std::thread clicker([&] {
      target = s.window.FindTarget(c.start, false, true);
      done = true;
    });
    // The drag sleeps 10 ms between steps on the virtual clock.
    while (!done)
      if (s.window.clock.WaitForSleepers(1, 50)) s.window.clock.Advance(10000);
    // The join must come before target is read: it is a plain pointer written by the other thread.
    clicker.join();
    EXPECT_EQ(target, nullptr);
    EXPECT_EQ(layer->view->Frame(), c.expected) << c.flags;
    EXPECT_EQ(resizes, c.resizes);
    // The owner gets one message for the whole drag, not one for each step, whether the layer
    // moved or was resized.
    auto messages = s.window.owner.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].what, 0x6c61794du);  // 'layM'
    EXPECT_EQ(messages[0].GetPointer("layer"), layer);
    EXPECT_EQ(s.window.TrackingDepth(), 0);
  }
}

TEST(Layers, RenderMatchesTheGoldenImage) {
  Scene s;
  for (int i = 0; i < 4; i++) {
    UIView* stripe = new UIColorFill(i % 2 ? 0xff3060a0 : 0xffe0e0e0);
    stripe->SetFrameDirect(PRect(0, float(i) * 75, 400, float(i + 1) * 75));
    s.root->AddChild(stripe);
  }
  struct Spec {
    PRect rect;
    uint32_t color;
    float opacity;
  };
  const Spec specs[] = {{PRect(40, 40, 200, 160), 0xffd02020, 1.0f},
                        {PRect(120, 100, 300, 220), 0xff20c040, 0.5f},
                        {PRect(220, 60, 380, 280), 0xff2040ff, 0.2f}};
  for (const Spec& spec : specs) {
    PPoint at = spec.rect.LeftTop();
    auto* view = new UIColorFill(spec.color);
    view->SetFrameDirect(PRect(0, 0, spec.rect.Width(), spec.rect.Height()));
    ASSERT_NE(s.window.AddLayer(view, at, spec.opacity, 0, 0x780, false, 0, 0), nullptr);
  }
  s.window.InvalidateAll();
  s.window.Render();
  // Saved before the checks, so a picture exists when one fails, and the last check can name it.
  std::string rendered = s.window.SavePng("Layers_RenderMatchesTheGoldenImage");

  // Compares the four channel bytes separately, allowing each to differ by 2: 0xd0 matches 0xd2
  // but not 0xd3.
  auto near = [](uint32_t a, uint32_t b) {
    for (int shift = 0; shift < 32; shift += 8)
      if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > 2) return false;
    return true;
  };
  EXPECT_TRUE(near(s.window.Pixel(60, 60), 0xffd02020)) << std::hex << s.window.Pixel(60, 60);
  EXPECT_TRUE(near(s.window.Pixel(10, 10), 0xffe0e0e0));
  // Half the green layer over the light stripe; a fifth of blue over dark.
  uint32_t half = s.window.Pixel(210, 200);
  // At (210, 200) red has ended at x = 200 and blue starts at 220, so only green mixes with the
  // stripe: (224 + 192) / 2 = 208.
  EXPECT_NEAR(int((half >> 8) & 0xff), (0xe0 + 0xc0) / 2, 3);
  uint32_t fifth = s.window.Pixel(360, 100);
  // Here only blue lies over the second stripe: 160 + (255 - 160) / 5 = 179.
  EXPECT_NEAR(int(fifth & 0xff), 0xa0 + (0xff - 0xa0) / 5, 3);

  const std::string golden = std::string(QUORL_TEST_DATA) + "/window_layers.png";
  // Setting the variable to anything, even an empty value, rewrites the golden image and skips the
  // comparison; the pixel checks above have already run.
  if (std::getenv("QUORL_UPDATE_GOLDEN")) {
    ASSERT_TRUE(WritePng(s.window.canvas, golden));
    GTEST_SKIP() << "golden image rewritten: " << golden;
  }
  PBitmap expected;
  ASSERT_TRUE(ReadPng(golden, expected)) << "cannot read " << golden;
  // The sizes must match before the loops, which use the golden image's bounds to read the
  // window's pixels.
  ASSERT_EQ(expected.width, s.window.canvas.width);
  ASSERT_EQ(expected.height, s.window.canvas.height);
  // Counting gives one failure with a total instead of one for each differing pixel.
  int differing = 0;
  for (int y = 0; y < expected.height; y++)
    for (int x = 0; x < expected.width; x++)
      if (!near(expected.PixelAt(x, y), s.window.Pixel(x, y))) differing++;
  EXPECT_EQ(differing, 0) << "see " << rendered;
}
