/*
 * Arranges child views in two ways: in rows that wrap at the container's width, optionally keeping
 * children together two by two, or in a single row of columns whose left edges come from a list of
 * stops. Each container works in two passes: UpdateSizeLimits measures the children and derives
 * the container's own limits, then Layout places them by the preferred sizes stored on them.
 * Measuring has to come first, and both passes must skip the same children and break rows alike,
 * or the measured height would not match the rows placed.
 */
#include <algorithm>
#include <cmath>

#include "ui/controls/UIPanels.h"

namespace {

constexpr int32_t kWrapLayout = 107;
constexpr int32_t kColumnLayout = 4;

// Shown for a container's layout: skipped when it collapses while hidden.
bool Skipped(const UIView* child, const UIView* container) {
  // A child hidden without this flag is not skipped: it is measured and placed like a shown one
  // and so keeps its space.
  return (child->Flags() & kViewCollapsesWhenHidden) && child->IsHiddenIn(container);
}

// A child with a layout of its own is measured again at each pass; a plain view keeps its stored
// size unless the group is unmeasured or the view has no positive width yet. Read the child's
// preferred size after this call, not before it.
void MeasureFresh(UIView* child, bool unmeasured) {
  float w;
  child->GetPreferredSize(&w, nullptr);
  if (child->Orientation() != 0)
    child->UpdateSizeLimits();
  else if (unmeasured || w <= 0)
    child->ComputePreferredSize();
}

}  // namespace

UIWrapGroup::UIWrapGroup(float default_width, int32_t flags)
    : UIView(PRect(0, 0, 1, 1), nullptr, 0, 1, 6000, 1, 6000, 0, 0),
      fDefaultWidth(default_width),
      fFlags(flags) {
  SetOrientation(kWrapLayout);
}

UIWrapGroup::~UIWrapGroup() = default;

// Answers true when the rows and the given height disagree: a new row would start at or beyond the
// usable height, or height is left over at the end. A true answer from a nested layout is passed
// on at once. Either early return leaves the remaining children where they were.
bool UIWrapGroup::Layout(float width, float height) {
  float il, it, ir, ib;
  GetInsets(&il, &it, &ir, &ib);
  const PRect f = Frame();
  const float available = std::max(height - (it + ib), 0.0f);
  const float spacing = Spacing();
  float x = il, y = it, row = 0;
  const int32_t count = CountChildren();
  for (int32_t i = 0; i < count; i++) {
    UIView* child = ChildAt(i);
    if (Skipped(child, this)) continue;
    bool wrap;
    // The test is made at the even index with both widths and the gap between them, and the odd
    // child never wraps, so a pair stays on one row.
    if (fFlags & kKeepPairs) {
      if (i % 2 == 0) {
        UIView* partner = ChildAt(i + 1);
        float partner_width = partner ? partner->Frame().Width() : 0;
        wrap = f.left + x + child->Frame().Width() + spacing + partner_width > f.right;
      } else {
        wrap = false;
      }
    } else {
      wrap = f.left + x + child->Frame().Width() > f.right;
    }
    if (wrap) {
      x = il;
      y += spacing + row;
      row = 0;
      if (y >= available) return true;
    }
    float w, h;
    child->GetPreferredSize(&w, &h);
    if (child->Orientation() != 0 && child->Layout(w, h)) return true;
    child->MoveTo(PPoint(f.left + x, f.top + y), true);
    child->ResizeTo(w, h, true);
    x += child->Frame().Width() + spacing;
    row = std::max(row, child->Frame().Height());
  }
  return available > y + row;
}

void UIWrapGroup::UpdateSizeLimits() {
  float il, it, ir, ib;
  GetInsets(&il, &it, &ir, &ib);
  const float frame_width = Frame().Width();
  // A frame this narrow, such as the one the constructor gives, says nothing about the final
  // width, so the default decides where rows break.
  const float width = frame_width < 10 ? fDefaultWidth : frame_width;
  const float usable = std::max(width - (il + ir), 0.0f);
  float own_w;
  GetPreferredSize(&own_w, nullptr);
  const bool unmeasured = own_w < 0;
  const float spacing = Spacing();
  float x = il, y = it, row = 0;
  auto wrap = [&] {
    x = il;
    y += spacing + row;
    row = 0;
  };
  const int32_t count = CountChildren();
  for (int32_t i = 0; i < count; i++) {
    UIView* child = ChildAt(i);
    if (Skipped(child, this)) continue;
    MeasureFresh(child, unmeasured);
    float cw, ch;
    child->GetPreferredSize(&cw, &ch);
    if (fFlags & kKeepPairs) {
      UIView* partner = ChildAt(i + 1);
      if (partner) {
        i++;
        if (Skipped(partner, this)) continue;  // a hidden control hides its label
        // Unlike the first child of the pair, a plain partner in a measured group takes its
        // current frame as its preferred size, so a size it was given since is kept.
        if (partner->Orientation() != 0)
          partner->UpdateSizeLimits();
        else if (unmeasured)
          partner->ComputePreferredSize();
        else
          partner->SetPreferredSize(partner->Frame().Width(), partner->Frame().Height());
        float pw, ph;
        partner->GetPreferredSize(&pw, &ph);
        if (x + cw + spacing + pw > usable + il) wrap();
        x += spacing + pw;
        row = std::max(row, ph);
        x += spacing + cw;
        row = std::max(row, ch);
        continue;
      }
    }
    // Example with no insets, width 200, spacing 5 and children 80, 80 and 40 wide, 20 high: x
    // goes 0, 85, 170; 170 + 40 exceeds 200, so the third wraps to y = 25 and the total height
    // becomes 45.
    if (x + cw > usable + il) wrap();
    x += spacing + cw;
    row = std::max(row, ch);
  }
  const float total = y + row;
  // Minimum and maximum height are the same, so the rows found for the current width fix the
  // group's height.
  SetCurrentLimits(-1, -1, total, total);
  SetPreferredSize(unmeasured ? fDefaultWidth : frame_width, total);
  ApplySizeRules();
}

UIColumnRow::UIColumnRow() : UIView(PRect(0, 0, 1, 1), nullptr, 0, 1, 6000, 1, 6000, 0, 0) {
  SetOrientation(kColumnLayout);
}

UIColumnRow::~UIColumnRow() = default;

bool UIColumnRow::Layout(float width, float height) {
  if (Orientation() != kColumnLayout) return false;
  if (Flags() & kViewDropsChildren)
    for (int32_t i = 0; i < CountChildren(); i++)
      ChildAt(i)->SetFlags(ChildAt(i)->Flags() & ~uint32_t(kViewNoLayout));
  float il, it, ir, ib;
  GetInsets(&il, &it, &ir, &ib);
  const PRect f = Frame();
  const float available = std::max(height - (it + ib), 0.0f);
  const float spacing = Spacing();
  const auto stop = [&](size_t i) { return i < fStops.size() ? float(fStops[i]) : 0.0f; };
  float x = stop(0);
  for (int32_t i = 0; i < CountChildren(); i++) {
    UIView* child = ChildAt(i);
    if (Skipped(child, this)) continue;
    const size_t next = size_t(i) + 1;
    // With stops 0, 100 and 250, spacing 5 and width 400 the widths are 95, 145 and 150: a column
    // ends one spacing before the next stop and the last takes the rest. x does not advance for a
    // skipped child, so the next one starts in its place.
    const float w = next < fStops.size() ? float(fStops[next]) - spacing - x : width - x;
    child->SetLayoutSize(w);
    float min_h, max_h, weight, alignment, pw, ph;
    child->GetSizeLimits(nullptr, nullptr, &min_h, &max_h, &weight, &alignment);
    child->GetPreferredSize(&pw, &ph);
    // A weight of -2 keeps the preferred height; otherwise the child fills the row up to its
    // maximum. The minimum is applied last and wins even over the available height.
    const float h = weight == -2 ? ph : std::max(std::min(available, max_h), min_h);
    PRect rect;
    rect.left = std::floor(f.left + x);
    // The alignment is the share of free height left above the child: 0 puts it at the top, 0.5 in
    // the middle, 1 at the bottom.
    rect.top = std::floor(f.top + (available - h) * alignment) + it;
    rect.right = std::floor(rect.left + w);
    rect.bottom = std::floor(rect.top + h);
    // The frame is set before the nested Layout call because layouts such as the two here read
    // Frame() to place their children.
    child->SetFrameDirect(rect);
    if (child->Orientation() != 0 && child->Layout(rect.Width(), rect.Height())) return true;
    child->ResizeTo(w, weight == -2 ? h : rect.Height(), false);
    child->MoveTo(rect.LeftTop(), false);
    x += w + spacing;
  }
  return false;
}

void UIColumnRow::UpdateSizeLimits() {
  float own_w;
  GetPreferredSize(&own_w, nullptr);
  BoxMeasures m = BoxMetrics(own_w < 0);
  if (Orientation() != kColumnLayout) {
    ApplySizeRules();
    return;
  }
  float il, it, ir, ib;
  GetInsets(&il, &it, &ir, &ib);
  const size_t stops = fStops.size();
  const float last = stops ? float(fStops[stops - 1]) : 0;
  float min_w = last, max_w, pref_w;
  // The child at the last stop decides how far the row reaches beyond it; without one, fixed
  // allowances stand in. With a last stop of 250 and a child preferring 80, the preferred width is
  // 330 before gaps are added.
  if (size_t(CountChildren()) < stops || stops == 0) {
    max_w = 6000;
    pref_w = last + 200;
  } else {
    UIView* child = ChildAt(int32_t(stops) - 1);
    float child_max, child_w;
    child->GetSizeLimits(nullptr, &child_max, nullptr, nullptr);
    child->GetPreferredSize(&child_w, nullptr);
    max_w = last + child_max;
    pref_w = last + child_w;
  }
  const float v = it + ib;
  const float min_h = m.largest_min_height + v;
  const float pref_h = m.largest_preferred_height + v;
  // With the flag the most restrictive child caps the row, but never below the minimum height just
  // found.
  const float max_h = (Flags() & kViewMinMaxHeightOfChildren)
                          ? std::max(m.smallest_max_height + v, min_h)
                          : m.largest_max_height + v;
  const int32_t shown = CountShownChildren();
  if (shown > 1) {
    const float gaps = float(shown - 1) * Spacing();
    min_w += gaps;
    max_w += gaps;
    pref_w += gaps;
  }
  SetCurrentLimits(min_w, max_w, min_h, max_h);
  SetPreferredSize(pref_w, pref_h);
  ApplySizeRules();
}
