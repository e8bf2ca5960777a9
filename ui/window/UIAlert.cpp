/*
 * Runs a modal alert on a blocked calling thread while the alert window's looper handles the
 * input. Go builds the window and its views, starts it and waits on a semaphore. A pressed button
 * posts its message code to the window, ButtonFilter turns the code into an index, and Answer
 * stores it and wakes Go; CloseFilter sends -1 down the same path. The two threads share the
 * answer, the window pointer and the answered flag as atomics. Go finishes by quitting the window
 * and deleting the alert.
 */
#include "ui/window/UIAlert.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "framework/app/PLooper.h"
#include "framework/app/PMessage.h"
#include "framework/support/FourCC.h"
#include "graphics/raster/ColorRoles.h"
#include "graphics/raster/PBitmap.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UIImageView.h"
#include "ui/controls/UIPanels.h"
#include "ui/window/UIDialogWindow.h"
#include "ui/window/UIWindowBase.h"
#include "ui/window/UIWindowServices.h"

namespace {

constexpr uint32_t kActivated = FrameworkTag("_ACT");
// The position in this array is the button's index and thus the number Go answers.
constexpr uint32_t kButtonWhats[5] = {FrameworkTag("msg1"), FrameworkTag("msg2"),
                                      FrameworkTag("msg3"), FrameworkTag("msg4"),
                                      FrameworkTag("msg5")};

// strdup allocates with malloc, which is why the destructor uses free. Null stays null, and for a
// label that means no button.
char* CopyText(const char* text) {
  return text ? strdup(text) : nullptr;
}

// A 32 × 32 alert picture: a disc in the colour with an exclamation mark,
// both anti-aliased by 4 × 4 sampling.
PBitmap* MakeAlertImage(uint32_t disc, uint32_t mark) {
  auto* image = new PBitmap;
  image->Create(PRect(0, 0, 32, 32), 4);
  auto inside_mark = [](float x, float y) {
    // The bar (rounded at its ends) and the dot.
    if (x >= 14 && x <= 18 && y >= 7 && y <= 19) return true;
    const float dx = x - 16, dy = y - 24;
    return dx * dx + dy * dy <= 2.6f * 2.6f;
  };
  for (int32_t y = 0; y < 32; y++) {
    for (int32_t x = 0; x < 32; x++) {
      int32_t in_disc = 0, in_mark = 0;
      for (int32_t sy = 0; sy < 4; sy++) {
        for (int32_t sx = 0; sx < 4; sx++) {
          // Samples sit at the centres of a 4 × 4 grid, at 0.125, 0.375, 0.625 and 0.875 of the
          // pixel.
          const float px = x + (sx + 0.5f) / 4, py = y + (sy + 0.5f) / 4;
          const float dx = px - 16, dy = py - 16;
          // A sample outside the disc is not tested against the mark, so in_mark never exceeds
          // in_disc and the subtraction in mix cannot wrap.
          if (dx * dx + dy * dy > 15.5f * 15.5f) continue;
          in_disc++;
          if (inside_mark(px, py)) in_mark++;
        }
      }
      // Skipping uncovered pixels also keeps mix from dividing by zero.
      if (in_disc == 0) continue;
      // Averages over the covered samples alone, so edge pixels keep their full colour and the
      // coverage goes into alpha.
      auto mix = [&](int shift) {
        const uint32_t a = (disc >> shift) & 0xff, b = (mark >> shift) & 0xff;
        return uint32_t((a * uint32_t(in_disc - in_mark) + b * uint32_t(in_mark)) /
                        uint32_t(in_disc));
      };
      // 8 of 16 samples give 127, all 16 give 255.
      const uint32_t alpha = uint32_t(in_disc * 255 / 16);
      image->SetPixel(x, y, (alpha << 24) | (mix(16) << 16) | (mix(8) << 8) | mix(0));
    }
  }
  return image;
}

}  // namespace

UIAlert::UIAlert(const char* title, const char* text, int32_t flags, const char* label1,
                 const char* label2, const char* label3, const char* label4, const char* label5)
    : fTitle(CopyText(title)), fText(CopyText(text)), fFlags(flags) {
  const char* labels[5] = {label1, label2, label3, label4, label5};
  for (int32_t i = 0; i < 5; i++) fLabels[i] = CopyText(labels[i]);
}

UIAlert::~UIAlert() {
  free(fTitle);
  free(fText);
  for (char* label : fLabels) free(label);
}

const PBitmap* UIAlert::ImageForFlags(int32_t flags) {
  // All four pictures are drawn on the first call, whatever the flags. The language guards this
  // initialisation, so alerts on several threads may arrive here together.
  static const PBitmap* images[4] = {
      MakeAlertImage(0xffd93a3a, 0xffffffff), MakeAlertImage(0xfff08a24, 0xffffffff),
      MakeAlertImage(0xff2f7fd9, 0xffffffff), MakeAlertImage(0xfff5e08a, 0xff6b5a10)};
  if (flags & kRedImage) return images[0];
  if (flags & kOrangeImage) return images[1];
  if (flags & kBlueImage) return images[2];
  if (flags & kPaleYellowImage) return images[3];
  return nullptr;
}

// Width and height are taken separately: 60 × 30 and 120 × 28 give 120 × 30. An empty list gives
// 80 × 0.
PPoint UIAlert::CommonButtonSize(const std::vector<PPoint>& preferred) {
  float width = 0, height = 0;
  for (const PPoint& size : preferred) {
    width = std::max(width, size.x);
    height = std::max(height, size.y);
  }
  // Narrow rows are raised to 80; a wider button is never narrowed below
  // its own label.
  return PPoint(std::max(width, 80.0f), height);
}

void UIAlert::Answer(int32_t result) {
  if (fAnswered.exchange(true)) return;  // only the first answer counts
  // Stored before the release, because Go reads it as soon as it wakes.
  fResult.store(result);
  fWait.Release();
}

bool UIAlert::ButtonFilter(void* user_data, PMessage* message) {
  auto* alert = static_cast<UIAlert*>(user_data);
  UIWindowBase* window = alert->fWindow.load();
  // Null before Go publishes the window and again after it wakes; messages in those spans are not
  // acted on.
  if (!window) return true;
  if (message->what == kActivated) {
    bool active = true;
    // Losing activation makes the alert activate itself again, which keeps it in front until it is
    // answered.
    if (message->FindBool("active", &active) == kOk && !active) window->Activate();
    return true;
  }
  for (int32_t i = 0; i < 5; i++) {
    if (message->what == kButtonWhats[i]) alert->Answer(i);
  }
  return true;
}

bool UIAlert::CloseFilter(void* user_data, PMessage* message) {
  auto* alert = static_cast<UIAlert*>(user_data);
  if (!(alert->fFlags & kCloseAnswers)) return false;  // the close button does nothing
  alert->Answer(-1);
  // Go quits the window once it wakes; quitting here as well would delete
  // the window under it.
  return false;
}

int32_t UIAlert::Go(UIWindowBase* parent) {
  UIWindowBase* window =
      CreateDialogWindow(PRect(100, 100, 200, 200), "alert", fTitle ? fTitle : "", 1, 0, parent);
  if (!window) {
    // Go owns the alert on this path too, so the caller never deletes it.
    delete this;
    return -1;
  }
  // The filters hold a bare pointer to the alert, so Go quits the window before it deletes the
  // alert.
  window->AddFilter(PLooper::kAnyWhat, &UIAlert::ButtonFilter, this);
  window->AddFilter(PLooper::kQuitRequest, &UIAlert::CloseFilter, this);

  auto* root = new UIBackgroundPanel(kRoleWindowBackground);
  root->SetOrientation(1);
  root->SetSpacing(0);
  root->AddChild(new UIView(0u, 16, 16, 1, 1, -2, 0));
  if (const PBitmap* image = ImageForFlags(fFlags)) {
    auto* view = UIImageView::UIImageViewPixels(
        PRect(0, 0, 32, 48), "alert image", reinterpret_cast<uint32_t*>(image->pixels), 32, 32,
        false, PPoint(0, 16), PRect(0, 0, -1, -1), 0, 0, false, 0);
    root->AddChild(view);
    root->AddChild(new UIView(0u, 8, 8, 1, 1, -2, 0));
  }
  auto* column = new UIView(2, "alert column", 0, 0);
  column->SetSpacing(0);
  root->AddChild(column);
  root->AddChild(new UIView(0u, 16, 16, 1, 1, -2, 0));

  column->AddChild(new UIView(0u, 1, 1, 16, 16, -2, 0));
  // Alert texts name files and folders: drawn plain.
  column->AddChild(
      (new UILabel(fText ? fText : "", nullptr, kRoleNormalText, true))->SetPlain(true));
  column->AddChild(new UIView(0u, 1, 1, 16, 16, -2, 0));
  auto* row = new UIView(1, "alert buttons", 0, 0);
  row->SetSizeLimits(10, 3000, 10, 3000, -2, 0);
  std::vector<UIButton*> buttons;
  for (int32_t i = 0; i < 5; i++) {
    // Skipped labels do not renumber the others: with only the first and third given, the answers
    // are 0 and 2.
    if (!fLabels[i]) continue;
    const uint32_t what = kButtonWhats[i];
    UIButton* button = UIButton::UIButtonWithFunction(
        fLabels[i], [window, what](UIButton*) { window->PostWhat(what); });
    button->SetSizeLimits(10, 300, 10, 300, -2, 0);
    // Measured once in the row (adding a view drops its measure).
    row->AddChild(button);
    button->ComputePreferredSize();
    buttons.push_back(button);
  }
  // Needs a second pass, since the widest and tallest are known only after each button has been
  // measured.
  if (fFlags & kCommonSize) {
    std::vector<PPoint> sizes;
    for (UIButton* button : buttons) {
      float w = 0, h = 0;
      button->GetPreferredSize(&w, &h);
      sizes.push_back(PPoint(w, h));
    }
    const PPoint common = CommonButtonSize(sizes);
    // As limits, the common size also holds when the layout measures again.
    for (UIButton* button : buttons) {
      button->SetSizeLimits(common.x, common.x, common.y, common.y, -2, 0);
      button->ComputePreferredSize();
    }
  }
  column->AddChild(row);
  column->AddChild(new UIView(0u, 1, 1, 16, 16, -2, 0));

  window->SetRootView(root, false, true, false);
  fResult.store(-1);
  float w = 0, h = 0;
  {
    UIWindowAutoLock lock(window, false);
    root->UpdateSizeLimits();
    root->GetPreferredSize(&w, &h);
  }
  const PRect display = DisplayBounds(parent);
  // The window takes the size its contents ask for, centred on the display: the frame it
  // was made with is only a placeholder until the text and buttons are measured.
  window->ResizeTo(w, h, false);
  window->MoveTo(
      PPoint(std::floor((display.Width() - w) / 2), std::floor((display.Height() - h) / 2)));

  // Published before the window starts, because ButtonFilter ignores button messages while this is
  // null.
  fWindow.store(window);
  window->Start();
  window->Activate();
  fWait.Acquire();
  // Cleared before quitting, so a ButtonFilter call that begins after this does not touch the
  // window.
  fWindow.store(nullptr);
  window->Quit();
  // Copied out first, since fResult goes away with the alert.
  const int32_t result = fResult.load();
  delete this;
  return result;
}
