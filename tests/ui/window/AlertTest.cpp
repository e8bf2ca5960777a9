/*
 * Runs alerts without a screen by making the dialog factory return a test window, then checks the
 * number an alert answers with, its button sizes, its image and its drawn text. Go blocks until
 * the alert is answered, so it runs on a second thread while the test finds buttons by label and
 * sends them mouse events. A test that shows an alert calls Start, then clicks or posts a close,
 * then reads Result. Two tests call the static size and image rules of UIAlert directly and need
 * no window.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>

#include "framework/support/FourCC.h"
#include "graphics/raster/PBitmap.h"
#include "tests/framework/app/Eventually.h"
#include "tests/ui/support/ControlKit.h"
#include "tests/ui/support/DrawnText.h"
#include "ui/color/ColorManager.h"
#include "ui/controls/UIButtons.h"
#include "ui/view/UITextHooks.h"
#include "ui/window/UIAlert.h"
#include "ui/window/UIDialogWindow.h"

namespace {

// Alerts shown in headless test windows; the test drives the window that
// the alert made, from its own thread, while Go waits on another.
class AlertRun {
 public:
  AlertRun() {
    StartControlFonts();
    ColorManager::Init(nullptr, nullptr);
    // The lambda captures this, so the destructor has to take the factory out before the members
    // it writes to are gone.
    SetDialogWindowFactory(
        [this](const PRect&, const char* name, const char* title, int32_t, int32_t, UIWindowBase*) {
          auto* window = new TestWindow(400, 200, 0, false);
          window->SetTitle(title);
          fWindow.store(window);
          return window;
        });
  }
  ~AlertRun() {
    SetDialogWindowFactory(nullptr);
    ColorManager::Shutdown(nullptr);
  }

  // Starts Go on a thread of its own; returns once the alert window runs.
  TestWindow* Start(UIAlert* alert) {
    // The future comes from std::async, so destroying it waits for Go to return. An alert left
    // unanswered would hang the test at the end of the scope.
    fResult = std::async(std::launch::async, [alert] { return alert->Go(nullptr); });
    // A stored pointer is not enough: the factory stores the window before anything runs it, so
    // the wait also asks for IsRunning.
    EXPECT_TRUE(
        Eventually([&] { return fWindow.load() && fWindow.load()->IsRunning(); }, kWaitLimitMs));
    return fWindow.load();
  }
  // Blocks until Go returns. The future gives its value up once, so call this once per Start.
  int32_t Result() { return fResult.get(); }

  // Matches the whole label, case included, and returns null when no button has it. It takes the
  // window lock itself.
  static UIButton* Button(TestWindow* window, const char* label) {
    UIButton* found = nullptr;
    window->Lock();
    window->RootView()->FindView([&](UIView* view) {
      auto* button = dynamic_cast<UIButton*>(view);
      if (button && strcmp(button->Label(), label) == 0) found = button;
      return found != nullptr;
    });
    window->Unlock();
    return found;
  }
  static void Click(TestWindow* window, const char* label) {
    UIButton* button = Button(window, label);
    ASSERT_NE(button, nullptr) << label;
    window->Lock();
    // The frame is copied under the lock, which is released before the mouse events are routed.
    // The press and release both land on the button's centre.
    const PRect frame = button->Frame();
    window->Unlock();
    const PPoint p(frame.left + frame.Width() / 2, frame.top + frame.Height() / 2);
    window->SetPointer(p, 1);
    window->RouteMouseDown(p, 0, 1, 1);
    window->SetPointer(p, 0);
    window->RouteMouseUp(p);
  }

 private:
  std::atomic<TestWindow*> fWindow{nullptr};
  std::future<int32_t> fResult;
};

}  // namespace

TEST(Alert, CommonButtonSizeRaisesNarrowRowsAndNeverShrinks) {
  struct Case {
    std::vector<PPoint> preferred;
    PPoint common;
  };
  // In the first row the widest button is 70, which is raised to 80, and the tallest is 24. In the
  // third, the width 120 and the height 30 come from different buttons.
  const Case cases[] = {
      {{PPoint(60, 24), PPoint(70, 22)}, PPoint(80, 24)},
      {{PPoint(90, 24), PPoint(95, 24)}, PPoint(95, 24)},  // never narrower than a label
      {{PPoint(120, 24), PPoint(70, 30)}, PPoint(120, 30)},
      {{PPoint(40, 20)}, PPoint(80, 20)},
  };
  for (const auto& c : cases) {
    const PPoint common = UIAlert::CommonButtonSize(c.preferred);
    EXPECT_EQ(common.x, c.common.x);
    EXPECT_EQ(common.y, c.common.y);
  }
}

TEST(Alert, LowestImageBitChoosesTheImage) {
  EXPECT_EQ(UIAlert::ImageForFlags(0), nullptr);
  // Neither 0x1 nor 0x20 selects an image; the tests below use them for button sizing and for the
  // close button.
  EXPECT_EQ(UIAlert::ImageForFlags(0x1 | 0x20), nullptr);
  const PBitmap* red = UIAlert::ImageForFlags(0x2);
  ASSERT_NE(red, nullptr);
  EXPECT_EQ(UIAlert::ImageForFlags(0x2 | 0x8), red);
  EXPECT_EQ(UIAlert::ImageForFlags(0x4 | 0x10), UIAlert::ImageForFlags(0x4));
  EXPECT_NE(UIAlert::ImageForFlags(0x8), UIAlert::ImageForFlags(0x10));
  EXPECT_EQ(red->Width(), 32);
  EXPECT_EQ(red->Height(), 32);
  // Pixels are read as alpha, red, green, blue from the top byte down.
  const uint32_t edge = red->PixelAt(16, 3);  // on the disc, above the mark
  EXPECT_EQ(edge >> 24, 0xffu);
  EXPECT_GT((edge >> 16) & 0xff, 0xc0u) << "red";
  EXPECT_LT(edge & 0xff, 0x80u);
  EXPECT_EQ(red->PixelAt(0, 0) >> 24, 0u) << "transparent corners";
}

TEST(Alert, CancelAnswersOneAndTheAlertIsDrawn) {
  AlertRun run;
  auto* alert =
      new UIAlert("Delete", "Delete the 3 selected files for good?", 0x2 | 0x8, "OK", "Cancel");
  TestWindow* window = run.Start(alert);
  EXPECT_STREQ(window->Title(), "Delete");
  window->Lock();
  window->Render();
  window->SavePng("Alert");
  // The red image: the image view lies left of the text.
  const uint32_t image_pixel = window->Pixel(16 + 16, 16 + 3);
  window->Unlock();
  // Window pixel (32, 19) is image pixel (16, 3) with the image placed at (16, 16), the same spot
  // on the disc that the image test samples. Flags 0x2 | 0x8 choose the 0x2 image.
  EXPECT_GT((image_pixel >> 16) & 0xff, 0xc0u);
  EXPECT_LT(image_pixel & 0xff, 0x80u);
  AlertRun::Click(window, "Cancel");
  // Answers are button positions counted from 0, so Cancel as the second label gives 1.
  EXPECT_EQ(run.Result(), 1);
}

TEST(Alert, CloseButtonAnswersOnlyWithItsFlag) {
  {
    AlertRun run;
    TestWindow* window = run.Start(new UIAlert("Question", "Go on?", 0, "Yes", "No"));
    window->PostWhat(FrameworkTag("_QRQ"));
    // The close did nothing: the window still answers its buttons.
    AlertRun::Click(window, "Yes");
    EXPECT_EQ(run.Result(), 0);
  }
  {
    AlertRun run;
    TestWindow* window = run.Start(new UIAlert("Question", "Go on?", 0x20, "Yes", "No"));
    window->PostWhat(FrameworkTag("_QRQ"));
    // With 0x20 set, closing ends Go with -1, which no button position can equal.
    EXPECT_EQ(run.Result(), -1);
  }
}

TEST(Alert, CommonSizeGivesEveryButtonTheWidestSize) {
  AlertRun run;
  TestWindow* window = run.Start(
      new UIAlert("Replace", "Replace the file?", 0x1, "Replace All Files", "Skip", "Cancel"));
  UIButton* wide = AlertRun::Button(window, "Replace All Files");
  UIButton* narrow = AlertRun::Button(window, "Skip");
  ASSERT_NE(wide, nullptr);
  ASSERT_NE(narrow, nullptr);
  window->Lock();
  float wide_width = 0, wide_height = 0, narrow_width = 0, narrow_height = 0;
  wide->GetPreferredSize(&wide_width, &wide_height);
  narrow->GetPreferredSize(&narrow_width, &narrow_height);
  const float label_width = UIStringWidth("Replace All Files", UIScaledFontSize(1));

  window->Unlock();
  EXPECT_EQ(wide_width, narrow_width);
  EXPECT_GE(wide_width, label_width) << "the label is never clipped";
  AlertRun::Click(window, "Cancel");
  EXPECT_EQ(run.Result(), 2);
}

TEST(Alert, TextsNamingFilesDrawTheNamesAsText) {
  for (const char* name : kHostileNames) {
    SCOPED_TRACE(name);
    const std::string text = std::string("Delete \"") + name + "\" for good?";
    // Made anew for each name, so that Start cannot pick up the window of the previous alert.
    AlertRun run;
    TestWindow* window = run.Start(new UIAlert("Delete", text.c_str(), 0, "OK", "Cancel"));
    window->Lock();
    window->Render();
    window->SavePng("Alert_HostileName");
    UILabel* label = FindLabel(window->RootView(), text.c_str());
    // Not an ASSERT: returning here would leave the window locked and Go still waiting.
    EXPECT_NE(label, nullptr);
    if (label) {
      EXPECT_TRUE(DrawnAsPlain(window->canvas, label->Frame(), text.c_str(), nullptr));
    }
    window->Unlock();
    AlertRun::Click(window, "Cancel");
    EXPECT_EQ(run.Result(), 1);
  }
}
