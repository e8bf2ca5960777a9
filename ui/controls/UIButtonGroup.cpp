/*
 * Styles a set of child buttons alike and lays them out in rows. UpdateSizeLimits first restyles
 * and measures the buttons, then walks them as if placing them to find the row breaks and the
 * height. PlaceButtons makes the same walk with real frames and compares its height with
 * fMeasuredHeight, which the two share.
 */
#include "ui/controls/detail/UIButtonGroup.h"

#include <algorithm>
#include <cmath>

#include "graphics/raster/ColorRoles.h"
#include "graphics/text/PFontManager.h"
#include "ui/controls/UIButtons.h"

namespace {

constexpr uint32_t kRadioFlags = kViewRadioMember;
constexpr uint32_t kRadioFlagsOneLevel =
    kViewRadioMember | kViewRadioFromGrandparent | kViewRadioOneLevelDown;
constexpr int32_t kRadioResetBehavior = kButtonRadio | kButtonRadioResetsText;
constexpr int32_t kFlatKind = kButtonKindFlat | kButtonKindPush;

// Role ids of the group's looks.
constexpr uint32_t kKeepColor = 2;

// Rounded down: a scaled font size of 13 gives 6.
float HalfFontSize() {
  return std::floor(0.5f * float(PFontManager::ScaledFontSize(1)));
}

}  // namespace

UIButtonGroup::UIButtonGroup(int32_t style, bool exclusive, bool exclusive_flags,
                             int32_t horizontal_spacing, int32_t vertical_spacing,
                             float nominal_width, bool radio_option, bool keep_extra_width)
    : UIView(kLayout, "buttongrp", 0, 0),
      fStyle(style),
      fExclusive(exclusive),
      fExclusiveFlags(exclusive_flags),
      fHorizontalSpacing(horizontal_spacing),
      fVerticalSpacing(vertical_spacing),
      fNominalWidth(nominal_width),
      fRadioOption(radio_option),
      fKeepExtraWidth(keep_extra_width) {
  SetOrientation(kLayout);
  ResizeTo(nominal_width, 40, true);
}

UIButtonGroup::~UIButtonGroup() = default;

// Runs on each size update, so it must give the same result when repeated. Children that are not
// UIButton are skipped, though they still count for the first and last positions.
void UIButtonGroup::StyleButtons() {
  const int32_t n = CountChildren();
  for (int32_t i = 0; i < n; i++) {
    auto* button = dynamic_cast<UIButton*>(ChildAt(i));
    if (!button) continue;
    int32_t behavior;
    if (fExclusive) {
      button->SetFlags(button->Flags() | (fExclusiveFlags ? kRadioFlagsOneLevel : kRadioFlags));
      behavior = fRadioOption ? kRadioResetBehavior : kButtonRadio;
    } else {
      // The behaviour is built anew; of the button's former bits just kButtonMouseKeepsValue
      // survives, and that only in a group that is not exclusive.
      behavior = kButtonToggle | (button->Behavior() & kButtonMouseKeepsValue);
    }
    if (fStyle & kButtonGroupFlatSelected) {
      button->SetKind(kFlatKind);
      button->SetTextColors(kRoleNormalText, kRoleSelectionActive);
      // Stays set for the group, which switches off the general padding below; the flat style sets
      // its own further down.
      fKeepExtraWidth = true;
    } else {
      button->SetOnBackgroundColor(kRoleSelectedButtonBackground);
      button->SetTextColors(kKeepColor, kRoleTextOnSelection);
    }
    // A single button is both first and last; of four, the second and third are middle ones.
    if (i == 0) behavior |= kButtonGroupFirst;
    if (i == n - 1) behavior |= kButtonGroupLast;
    if (i != 0 && i != n - 1) behavior |= kButtonGroupMiddle;
    button->SetBehavior(behavior);
    button->SetColors(0, -1, 0);
    button->SetOnColors(0, -1, 0);
    if (!fKeepExtraWidth) button->SetPadding(-1, HalfFontSize());
    button->ClearSizeRules();
    if (fStyle & kButtonGroupCompact) {
      PFont* compact = PFontManager::CompactFont();
      button->SetFonts(compact, nullptr);
      // The reference from CompactFont is given back once the button has been handed the font.
      if (compact) compact->Release();
      button->SetFixedHeight(PFontManager::LineHeight());
      button->SetLabelYOffset(-1);
    } else if (fStyle & kButtonGroupFlatSelected) {
      button->SetPadding(-1, HalfFontSize());
    }
    button->FixToPreferredSize();
    // Measured last, because fonts, padding and behaviour all feed into the size.
    button->ComputePreferredSize();
  }
}

void UIButtonGroup::UpdateSizeLimits() {
  float own_width;
  GetPreferredSize(&own_width, nullptr);
  // A negative preferred width means none has been set yet; the nominal width then serves as a
  // lower bound for wrapping.
  const bool unset = own_width < 0;
  StyleButtons();
  BoxMetrics(unset);

  const float frame_width = Frame().Width();
  const float wrap_width = unset ? std::max(fNominalWidth, frame_width) : frame_width;
  const int32_t wrap_mode = fStyle & kButtonGroupWrapMask;
  const int32_t n = CountChildren();
  float row = 0, widest = 0, height = 0;
  float sum_min = 0, largest_min = 0;
  for (int32_t i = 0; i < n; i++) {
    UIView* button = ChildAt(i);
    float w, h, min_w;
    button->GetPreferredSize(&w, &h);
    button->GetSizeLimits(&min_w, nullptr, nullptr, nullptr);
    sum_min += min_w;
    largest_min = std::max(largest_min, min_w);
    row += float(fHorizontalSpacing) + w;
    if (wrap_mode != 0 && i + 1 < n) {
      float next_w;
      ChildAt(i + 1)->GetPreferredSize(&next_w, nullptr);
      // With a width of 200, spacing 4 and buttons 60 wide, the row stands at 64, 128 and 192; 192
      // exceeds 200 - 60, so the fourth button starts a new row. The widest row includes its
      // trailing spacing.
      if (row > wrap_width - next_w) {
        widest = std::max(widest, row);
        row = 0;
        height += float(fVerticalSpacing) + h;
      }
    }
  }
  if (n > 0) {
    float last_h;
    ChildAt(n - 1)->GetPreferredSize(nullptr, &last_h);
    // Rows are added when they break, so the last one is still missing here.
    height += last_h;
  }
  fMeasuredHeight = height;
  SetPreferredSize(std::max(widest, row), height);
  SetMeasuredLimits(-1, -1, height, height);
  // Minimum width by mode: for button minimums of 60, 50 and 40 these are 150 for one row, 75 for
  // mode 1 and 60 for mode 2.
  switch (wrap_mode) {
    case 0:
      SetMeasuredLimits(sum_min, -1, -1, -1);
      break;
    case 1:
      SetMeasuredLimits(std::floor(sum_min / 2), -1, -1, -1);
      break;
    case 2:
      SetMeasuredLimits(largest_min, -1, -1, -1);
      break;
    default:
      break;
  }
  ApplySizeRules();
}

bool UIButtonGroup::PlaceButtons(float width) {
  const PRect frame = Frame();
  float x = frame.left, y = frame.top;
  const int32_t n = CountChildren();
  float last_height = 0;
  for (int32_t i = 0; i < n; i++) {
    UIView* button = ChildAt(i);
    // Marks the old place for redrawing before the button moves away from it.
    InvalidateRect(button->Frame(), false, 0);
    float w, h;
    button->GetPreferredSize(&w, &h);
    button->MoveTo(PPoint(x, y), true);
    button->ResizeTo(w, h, true);
    const PRect placed = button->Frame();
    last_height = placed.Height();
    x += placed.Width() + float(fHorizontalSpacing);
    if (i + 1 < n && x > frame.left + width - ChildAt(i + 1)->Frame().Width()) {
      x = frame.left;
      y += placed.Height() + float(fVerticalSpacing);
    }
  }
  if (n == 0) return false;
  // True when the rows came out at another height than UpdateSizeLimits measured.
  return last_height + y - frame.top != fMeasuredHeight;
}

bool UIButtonGroup::Layout(float width, float height) {
  return PlaceButtons(width);
}

void UIButtonGroup::SetEnabled(bool enabled) {
  for (int32_t i = 0; i < CountChildren(); i++) ChildAt(i)->SetEnabled(enabled);
  UIView::SetEnabled(enabled);
}
