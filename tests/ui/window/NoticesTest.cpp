/*
 * Tests of the layers a window shows over its content: notices with a pointer, centred messages
 * and titled panels. A test opens such a layer in a ControlKit window and, holding the window
 * lock, compares its side, frame, flags and child controls with what was asked for. Clicks are
 * sent with the lock released, and layer and call counts tell what they did. Where a layer fades,
 * an AnimationDriver made beforehand moves the virtual clock, and the opacity is sampled between
 * its steps.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>

#include "graphics/text/PFontManager.h"
#include "tests/framework/app/Eventually.h"
#include "tests/ui/support/ControlKit.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UIPanels.h"
#include "ui/view/UITextHooks.h"
#include "ui/window/UIWindowTasks.h"

namespace {

// A content view of a fixed size.
UIView* Block(float width, float height) {
  return new UIView(0u, width, width, height, height, 0, 0);
}

UIPopoverPanel* PanelOf(UIWindowBase::LayerRecord* layer) {
  return layer ? dynamic_cast<UIPopoverPanel*>(layer->view) : nullptr;
}

// Drives the window's animation thread on its virtual clock: a counting task
// tells when a step ran, and the clock moves in steps of `chunk` µs.
class AnimationDriver {
 public:
  // A task of duration 0 has no end of its own and runs as long as it answers true. Create the
  // driver before the notice under test: the driver moves the clock only in RunTo, so the times
  // given there also count from the notice's appearance.
  explicit AnimationDriver(TestWindow& window) : fWindow(window) {
    fWindow.RunTimed(0, [this](int64_t) {
      fSteps++;
      return true;
    });
    Await(1);
    fStart = fWindow.clock.SystemTime();
  }
  // Moves the clock to `at` µs after the driver started.
  void RunTo(int64_t at, int64_t chunk = 50000) {
    // The last step is cut to what is left, so the clock stops exactly on the target: 120000 would
    // take 50000, 50000 and 20000. A target already passed does nothing, so times within one test
    // have to grow.
    while (fWindow.clock.SystemTime() < fStart + at) {
      const int64_t step = std::min(chunk, fStart + at - fWindow.clock.SystemTime());
      // Read before the clock moves; read afterwards, the count could already include the new
      // step, and Await would wait for another while the clock stands still.
      const int before = fSteps.load();
      fWindow.clock.Advance(step);
      Await(before + 1);
    }
  }
  int64_t Start() const { return fStart; }

 private:
  // A failed ASSERT leaves only this function, not the test, so the caller goes on after a
  // time-out.
  void Await(int count) {
    ASSERT_TRUE(Eventually([&] { return fSteps.load() >= count; })) << "step " << count;
    // The count rises inside the task, while the thread is still busy with the step. Once it
    // sleeps again the step is complete, and the next Advance has a sleeper to wake.
    ASSERT_TRUE(fWindow.clock.WaitForSleepers(1));
  }

  TestWindow& fWindow;
  std::atomic<int> fSteps{0};
  int64_t fStart = 0;
};

// The opacity of the layer whose view is `view`, or -1 once it is gone.
float OpacityOf(TestWindow& window, UIView* view) {
  // Looked up anew on each call, because a finished fade removes the layer. The view pointer is
  // not followed here, so tests can go on passing it after that.
  window.Lock();
  UIWindowBase::LayerRecord* layer = window.FindLayer(view);
  const float opacity = layer ? layer->opacity : -1;
  window.Unlock();
  return opacity;
}

}  // namespace

// In the first case 300 - 270 leaves 30 below the anchor for a block 60 high, while 250 are free
// above, so side 1 turns into side 3. The second has 260 below and stays. Each layer is removed
// before the next case, so the cases don't influence each other.
TEST(Notices, SideFlipsWhenThePanelWouldLeaveTheWindow) {
  ControlKit kit(400, 300);
  struct Case {
    PRect anchor;
    // 0 is right of the anchor, 1 below, 2 left and 3 above.
    int32_t side;
    int32_t shown_side;
  };
  const Case cases[] = {
      {PRect(100, 250, 160, 270), 1, 3},  // near the bottom: opens above
      {PRect(100, 20, 160, 40), 1, 1},    // room below: stays
      {PRect(330, 100, 350, 120), 0, 2},  // near the right edge: opens to the left
      {PRect(30, 100, 50, 120), 2, 0},    // near the left edge: opens to the right
      {PRect(100, 10, 160, 30), 3, 1},    // near the top: opens below
  };
  for (const auto& c : cases) {
    kit.window.Lock();
    UIWindowBase::LayerRecord* layer =
        kit.window.ShowNotice(c.anchor, c.side, Block(120, 60), nullptr, 0, 0, nullptr, false,
                              false, false, false, 0, 0, nullptr, nullptr);
    UIPopoverPanel* panel = PanelOf(layer);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->pointer_side, c.shown_side) << c.side;
    const PRect frame = panel->Frame();
    switch (c.shown_side) {
      case 1:
        EXPECT_GE(frame.top, c.anchor.bottom - 1);
        break;
      case 3:
        EXPECT_LE(frame.bottom, c.anchor.top + 1);
        break;
      case 0:
        EXPECT_GE(frame.left, c.anchor.right - 1);
        break;
      case 2:
        EXPECT_LE(frame.right, c.anchor.left + 1);
        break;
    }
    // The tip sits on the anchor's side.
    const PPoint tip = frame.LeftTop().Add(panel->PointerTip());
    if (c.shown_side == 1) {
      EXPECT_NEAR(tip.y, c.anchor.bottom, 1);
    }
    if (c.shown_side == 3) {
      EXPECT_NEAR(tip.y, c.anchor.top, 1);
    }
    // Comparing with the mask again requires all four bits; a bare & would pass with one of them.
    // Further bits may be set.
    EXPECT_EQ(kit.window.LayerFlags(layer) & 0x1504, 0x1504);
    kit.window.RemoveLayer(layer, true);
    kit.window.Unlock();
  }
}

// The anchor ends at 220 in a window 300 high, which leaves 80 below for a block of 150. The first
// notice may flip above and gives the full height; the second has to stay below and can fit only
// by losing height.
TEST(Notices, KeepSideShrinksTheNoticeInsteadOfFlipping) {
  ControlKit kit(400, 300);
  const PRect anchor(100, 200, 160, 220);
  kit.window.Lock();
  UIWindowBase::LayerRecord* free_layer =
      kit.window.ShowNotice(anchor, 1, Block(120, 150), nullptr, 0, 0, nullptr, false, false, false,
                            false, 0, 0, nullptr, nullptr);
  const float full_height = free_layer->view->Frame().Height();
  EXPECT_EQ(PanelOf(free_layer)->pointer_side, 3);
  kit.window.RemoveLayer(free_layer, true);

  UIWindowBase::LayerRecord* kept =
      kit.window.ShowNotice(anchor, 1, Block(120, 150), nullptr, 0, 0, nullptr, true, false, true,
                            false, 0, 0, nullptr, nullptr);
  UIPopoverPanel* panel = PanelOf(kept);
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->pointer_side, 1) << "keep-side holds the side";
  EXPECT_LE(panel->Frame().bottom, 300) << "shrunk to the window";
  EXPECT_LT(panel->Frame().Height(), full_height);
  EXPECT_GE(panel->Frame().top, anchor.bottom - 1);
  EXPECT_TRUE(kit.window.LayerFlags(kept) & UIWindowBase::kLayerShrinkToWindow);
  EXPECT_TRUE(kit.window.LayerFlags(kept) & UIWindowBase::kLayerCloseOnOutsideClick);
  kit.window.Unlock();
  kit.Render();
  kit.SavePng("Notice_KeepSide");
}

// The notice gets a callback and two pointers that refer to locals of this test, so these have to
// outlive its layer.
TEST(Notices, OkAndCancelRow) {
  ControlKit kit(400, 300);
  int ok_calls = 0;
  float width_out = 0, height_out = 0;
  kit.window.Lock();
  UIWindowBase::LayerRecord* layer = kit.window.ShowNotice(
      PRect(150, 40, 250, 60), 1 | 0x10, UILabel::UILabelPlain("Delete 3 files?", true), "Confirm",
      3, 0, [&]() { ok_calls++; }, false, false, false, false, 200, 0, &width_out, &height_out);
  UIPopoverPanel* panel = PanelOf(layer);
  ASSERT_NE(panel, nullptr);
  EXPECT_GE(panel->Frame().Width(), 200) << "the minimum width";
  auto* ok = static_cast<UIButton*>(panel->UserData());
  ASSERT_NE(ok, nullptr);
  EXPECT_STREQ(ok->Label(), "OK");
  UIView* row = ok->Parent();
  ASSERT_EQ(row->CountChildren(), 3) << "spacer, Cancel, OK";
  auto* cancel = dynamic_cast<UIButton*>(row->ChildAt(1));
  ASSERT_NE(cancel, nullptr);
  EXPECT_STREQ(cancel->Label(), "Cancel");
  EXPECT_EQ(row->ChildAt(2), ok);
  // Cancel is at least as wide as its label with four underscores on either side, and OK gets the
  // same width although its label is shorter.
  const float least = UIStringWidth("____Cancel____", UIScaledFontSize(1));
  EXPECT_GE(cancel->Frame().Width(), least);
  EXPECT_FLOAT_EQ(ok->Frame().Width(), cancel->Frame().Width());
  EXPECT_LT(cancel->Frame().right, ok->Frame().left + 1) << "Cancel first";
  kit.window.Unlock();
  kit.Render();
  kit.SavePng("Notice_OkCancel");
  // The user resizes the panel: the outs follow.
  kit.window.Lock();
  kit.window.ResizeLayer(layer, 260, 140);
  // The test calls the resize callback itself once the layer has its new size; the callback then
  // brings the two outs up to date.
  if (layer->resize_callback) layer->resize_callback(layer);
  kit.window.Unlock();
  EXPECT_EQ(width_out, layer->view->Frame().Width());
  EXPECT_EQ(height_out, layer->view->Frame().Height());
  EXPECT_EQ(width_out, 260);

  // Copied before the click, since the click closes the notice and the button should not be used
  // after that.
  const PRect ok_frame = ok->Frame();
  kit.Click(PPoint(ok_frame.left + 5, ok_frame.top + 5));
  EXPECT_EQ(ok_calls, 1);
  EXPECT_EQ(kit.window.CountLayers(), 0) << "OK closes the notice";

  kit.window.Lock();
  layer = kit.window.ShowNotice(
      PRect(150, 40, 250, 60), 1, Block(50, 20), nullptr, 3, 0, [&]() { ok_calls++; }, false, false,
      false, false, 0, 0, nullptr, nullptr);
  cancel = dynamic_cast<UIButton*>(
      static_cast<UIButton*>(PanelOf(layer)->UserData())->Parent()->ChildAt(1));
  const PRect cancel_frame = cancel->Frame();
  kit.window.Unlock();
  kit.Click(PPoint(cancel_frame.left + 5, cancel_frame.top + 5));
  EXPECT_EQ(ok_calls, 1) << "Cancel calls nothing";
  EXPECT_EQ(kit.window.CountLayers(), 0);
}

// The point (300, 215) lies outside the bubble at (100, 100) but inside the target button, so a
// single click has to do both: close the one and press the other.
TEST(Notices, BubbleClosesOnTheNextClickWhichStillReachesItsTarget) {
  ControlKit kit(400, 300);
  int presses = 0;
  UIButton* target =
      kit.Add(UIButton::UIButtonWithFunction("Target", [&](UIButton*) { presses++; }),
              PRect(250, 200, 350, 230));
  (void)target;
  kit.window.Lock();
  UIWindowBase::LayerRecord* layer = kit.window.MakeNoticeLayer(
      PPoint(100, 100), 1, PString("Copied to the clipboard"), nullptr, 0, nullptr);
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(kit.window.LayerFlags(layer), 0x496);
  UIPopoverPanel* panel = PanelOf(layer);
  EXPECT_EQ(panel->pointer_side, 1);
  const PPoint tip = panel->Frame().LeftTop().Add(panel->PointerTip());
  EXPECT_NEAR(tip.x, 100, 1);
  EXPECT_NEAR(tip.y, 100, 1);
  kit.window.Unlock();
  kit.Click(PPoint(300, 215));
  EXPECT_EQ(kit.window.CountLayers(), 0);
  EXPECT_EQ(presses, 1) << "the closing click goes on";

  // Near the right edge the pointer slides, the tip stays on the point.
  kit.window.Lock();
  layer = kit.window.MakeNoticeLayer(PPoint(370, 50), 1, PString("A long notice near the edge"),
                                     nullptr, 0, nullptr);
  panel = PanelOf(layer);
  // Only 30 are left between x = 370 and the window's edge, so a panel wider than 60 can't be
  // centred on the point and has to sit further left.
  EXPECT_LE(panel->Frame().right, 400);
  EXPECT_NEAR(panel->Frame().left + panel->PointerTip().x, 370, 1);
  kit.window.RemoveLayer(layer, true);
  kit.window.Unlock();
}

// The delay is 2000000 µs and the fade takes one second, so the samples fall just before the fade,
// half-way through it and 50000 after its end. The bounds at the half are wide because the opacity
// changes in steps.
TEST(Notices, IconNoticeFadesAfterItsDelay) {
  ControlKit kit(400, 300);
  AnimationDriver driver(kit.window);
  kit.window.Lock();
  UIWindowBase::LayerRecord* layer =
      kit.window.ShowIconNotice(PPoint(200, 120), 1, PString("Not saved"), 1, true, 2000000);
  ASSERT_NE(layer, nullptr);
  UIPopoverPanel* panel = PanelOf(layer);
  EXPECT_EQ(panel->second_color, 0xffff6060u);
  auto* label = dynamic_cast<UILabel*>(panel->ChildAt(0));
  ASSERT_NE(label, nullptr);
  // Searching backwards from position 0 can match only at the very start, so this is a test for a
  // prefix.
  EXPECT_EQ(std::string(label->Text()).rfind("['warn']", 0), 0u);
  kit.window.Unlock();
  kit.Render();
  kit.SavePng("Notice_Warning");
  driver.RunTo(1950000);
  EXPECT_FLOAT_EQ(OpacityOf(kit.window, panel), 1.0f) << "still whole before 2 s";
  driver.RunTo(2500000);
  const float halfway = OpacityOf(kit.window, panel);
  EXPECT_GT(halfway, 0.2f);
  EXPECT_LT(halfway, 0.8f);
  driver.RunTo(3050000);
  EXPECT_EQ(OpacityOf(kit.window, panel), -1) << "gone 1 s after the fade began";

  kit.window.Lock();
  layer = kit.window.ShowIconNotice(PPoint(200, 120), 1, PString("Saved"), 0, false, 0);
  panel = PanelOf(layer);
  EXPECT_EQ(panel->second_color, 0xff2ba9ffu);
  label = dynamic_cast<UILabel*>(panel->ChildAt(0));
  EXPECT_EQ(std::string(label->Text()).rfind("['chck']", 0), 0u);
  kit.window.Unlock();
}

// Lengths 100 and 101 sit on either side of the limit between a hold of 3 s and one of 6 s. For
// 100 the samples come at 150000, 3250000, 3550000 and 3850000 µs: within the fade-in, late in the
// hold, within the fade-out and after it.
TEST(Notices, MessagePanelsHoldByTextLength) {
  struct Case {
    size_t length;
    int64_t hold;
  };
  for (const Case c : {Case{100, 3000000}, Case{101, 6000000}}) {
    ControlKit kit(1200, 300);
    AnimationDriver driver(kit.window);
    const std::string text(c.length, 'e');
    UIWindowBase::ShowErrorText(&kit.window, text.c_str());
    kit.window.Lock();
    ASSERT_EQ(kit.window.CountLayers(), 1);
    UIWindowBase::LayerRecord* layer = kit.window.LayerAt(0);
    UIView* panel = layer->view;
    EXPECT_EQ(kit.window.LayerFlags(layer), 0x818) << "above everything, never hit";
    const PRect frame = panel->Frame();
    EXPECT_EQ(frame.left, std::floor((1200 - frame.Width()) / 2));
    EXPECT_EQ(frame.top, std::floor((300 - frame.Height()) / 2));
    kit.window.Unlock();
    driver.RunTo(150000);
    const float fading_in = OpacityOf(kit.window, panel);
    // The fade-in takes 300000 µs and ends at 0.8, so about 0.4 is expected at its middle.
    EXPECT_GT(fading_in, 0.2f);
    EXPECT_LT(fading_in, 0.6f);
    driver.RunTo(300000 + c.hold - 50000);
    EXPECT_FLOAT_EQ(OpacityOf(kit.window, panel), 0.8f) << c.length << " bytes: still held";
    if (c.length == 100) {
      kit.Render();
      kit.SavePng("Message_Error");
    }
    driver.RunTo(300000 + c.hold + 250000);
    const float fading_out = OpacityOf(kit.window, panel);
    EXPECT_GT(fading_out, 0.1f);
    EXPECT_LT(fading_out, 0.7f);
    driver.RunTo(300000 + c.hold + 550000);
    EXPECT_EQ(OpacityOf(kit.window, panel), -1) << c.length << " bytes: gone";
  }
}

TEST(Notices, FixedMessageFormsAndNullWindows) {
  // Nothing is checked after these three calls: they only have to return when there is no window.
  UIWindowBase::ShowErrorText(nullptr, "nothing");
  UIWindowBase::ShowInfo(nullptr, PString("nothing"));
  UIWindowBase::ShowInfoText(nullptr, "a", "b", true);
  ControlKit kit(500, 300);
  // The driver goes first: a task queued behind a running animation waits
  // for the animation's next frame, which the frozen clock never reaches.
  AnimationDriver driver(kit.window);
  UIWindowBase::ShowInfoText(&kit.window, "Index ready", "12,345 files in 2 s", false);
  kit.window.Lock();
  ASSERT_EQ(kit.window.CountLayers(), 1);
  UIView* panel = kit.window.LayerAt(0)->view;
  auto* rounded = dynamic_cast<UIRoundedPanel*>(panel);
  ASSERT_NE(rounded, nullptr);
  EXPECT_EQ(rounded->second_color, 0xff0070d3u);
  EXPECT_EQ(panel->CountChildren(), 3) << "title, spacer, body box";
  kit.window.Unlock();
  // Without auto-hide only the fade-in runs.
  driver.RunTo(8000000, 400000);
  EXPECT_FLOAT_EQ(OpacityOf(kit.window, panel), 0.8f);
  kit.Render();
  kit.SavePng("Message_Info");
}

TEST(Notices, PanelLayerWithTitleAndCloseButton) {
  ControlKit kit(400, 300);
  kit.window.Lock();
  UIWindowBase::LayerRecord* layer = kit.window.ShowPanelLayer(
      PPoint(50, 50), Block(200, 100), "Options", true, 0, 0xff303030, 0, 8, 0xff808080, 1);
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(kit.window.LayerFlags(layer), 0x160 | 0x80);
  UIView* panel = layer->view;
  UIView* header = panel->ChildAt(0);
  ASSERT_NE(header, nullptr);
  auto* close = dynamic_cast<UIButton*>(header->ChildAt(0));
  ASSERT_NE(close, nullptr);
  EXPECT_STREQ(close->HelpText(), "Close");
  auto* title = dynamic_cast<UILabel*>(header->ChildAt(1));
  ASSERT_NE(title, nullptr);
  const PRect before = panel->Frame();
  kit.window.SetPanelTitle(layer, "Options for the selected columns");
  EXPECT_STREQ(title->Text(), "Options for the selected columns");
  const PRect after = panel->Frame();
  const float centre_before = (before.left + before.right) / 2;
  const float centre_after = (after.left + after.right) / 2;
  // A title that fits may leave the width alone; a panel that grew must have grown equally on both
  // sides.
  if (after.Width() > before.Width()) {
    EXPECT_NEAR(centre_after, centre_before, 1);
  }
  // Read after the title change, because a panel that grows around its centre takes the close
  // button along.
  const PRect close_frame = close->Frame();
  kit.window.Unlock();
  kit.Click(PPoint(close_frame.left + 3, close_frame.top + 3));
  EXPECT_EQ(kit.window.CountLayers(), 0) << "the close button removes the panel";
}
