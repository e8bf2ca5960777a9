/*
 * Arranges child views in rows that wrap at the available width. Layout gathers the items out of
 * the previous rows, has BreakIntoRows count how many fit in each, and rebuilds the rows when
 * those counts have changed. Rows, their stack and fillers carry kScaffoldName, which is how the
 * next pass tells them from real items. UpdateSizeLimits estimates a size before the first layout
 * and later takes the limits from the top view.
 */
#include <algorithm>
#include <cstring>

#include "ui/controls/UIPanels.h"

namespace {

constexpr int32_t kFlowLayout = 102;

bool IsScaffold(const UIView* view) {
  return view->Name() && std::strcmp(view->Name(), UIAutoGroup::kScaffoldName) == 0;
}

// The size an item is broken by: its preferred size when fixed (weight -2),
// else its minimum size.
void ItemSize(UIView* item, float* width, float* height) {
  float min_w, min_h, weight, w, h;
  item->GetSizeLimits(&min_w, nullptr, &min_h, nullptr, &weight, nullptr);
  item->GetPreferredSize(&w, &h);
  *width = weight == -2 ? w : min_w;
  *height = weight == -2 ? h : min_h;
}

constexpr uint32_t kAutoGroupFlags = kViewWidthFollowsContent | kViewHeightFollowsContent |
                                     kViewMinWidthFollowsContent | kViewMinHeightFollowsContent;

}  // namespace

UIAutoGroup::UIAutoGroup(float measuring_width, int32_t flags)
    : UIView(PRect(0, 0, 1, 1), nullptr, kAutoGroupFlags, 1, 6000, 1, 1024, 0, 0),
      fMeasuringWidth(measuring_width),
      fFlags(flags) {
  SetOrientation(kFlowLayout);
}

UIAutoGroup::~UIAutoGroup() = default;

void UIAutoGroup::CollectItems(UIView* view, std::vector<UIView*>& items,
                               std::vector<UIView*>& scaffold) {
  // Goes down into scaffold only, so an item's own children stay with it. A nested scaffold view
  // is listed before the one that holds it.
  for (int32_t i = 0; i < view->CountChildren(); i++) {
    UIView* child = view->ChildAt(i);
    if (IsScaffold(child)) {
      CollectItems(child, items, scaffold);
      scaffold.push_back(child);
    } else {
      items.push_back(child);
    }
  }
}

int32_t UIAutoGroup::BreakIntoRows(const std::vector<UIView*>& items, float width,
                                   std::vector<int32_t>& row_counts, float* total_height) const {
  row_counts.assign(1, 0);
  std::vector<float> heights(1, 0);
  float row_width = 0;
  const float spacing = Spacing();
  for (size_t i = 0; i < items.size(); i++) {
    float w, h;
    ItemSize(items[i], &w, &h);
    if (i == 0) {
      row_counts[0] = 1;
      heights[0] = h;
      // With width 100, spacing 10 and items 40, 40 and 30 wide, the first two take 90; the third
      // would make 130 and starts a new row, giving counts {2, 1}. The first item never wraps,
      // however wide it is.
      row_width = w;
    } else if (spacing + row_width + w > width) {
      row_counts.push_back(1);
      heights.push_back(h);
      row_width = w;
    } else {
      row_counts.back()++;
      heights.back() = std::max(heights.back(), h);
      row_width += spacing + w;
    }
  }
  // The rows' heights only: each row counted once, no gap between rows.
  if (total_height) {
    float total = 0;
    for (float h : heights) total += h;
    *total_height = total;
  }
  // Returns the number of breaks, not of rows: 0 for a single row, and also for no items, where
  // the counts are {0}.
  return int32_t(row_counts.size()) - 1;
}

bool UIAutoGroup::Layout(float width, float height) {
  std::vector<UIView*> items, scaffold;
  CollectItems(this, items, scaffold);
  std::vector<int32_t> counts;
  BreakIntoRows(items, width, counts, nullptr);
  const PRect f = Frame();
  const PRect placed(f.left, f.top, f.left + width, f.top + height);
  // Unchanged counts mean the present rows can stay, so they are just resized; false tells the
  // caller that nothing was rebuilt.
  if (counts == fRowCounts && CountChildren() > 0) {
    UIView* top = ChildAt(0);
    top->SetFrameDirect(placed);
    top->UpdateSizeLimits();
    top->Layout(width, height);
    return false;
  }
  // Free every item, then build the rows anew around them.
  DetachAllChildren();
  // The items hang in the old rows, not directly in this view, so each row has to let go of them
  // before they join new ones.
  for (UIView* view : scaffold) view->DetachAllChildren();
  fRowCounts = counts;
  const size_t rows = counts.size();
  // A lone row becomes the top view itself. Either way this view has one child, which the rest of
  // the class reaches with ChildAt(0).
  UIView* stack = rows > 1 ? new UIView(2, kScaffoldName, 0, 0) : nullptr;
  UIView* top = stack;
  size_t next = 0;
  for (size_t r = 0; r < rows; r++) {
    auto* row = new UIView(1, kScaffoldName, 0, 0);
    row->SetSpacing(Spacing());
    for (int32_t k = 0; k < counts[r] && next < items.size(); k++) row->AddChild(items[next++]);
    if ((fFlags & kFillLastRow) && rows >= 2 && r == rows - 1 && counts[r] < counts[r - 1] &&
        !items.empty()) {
      UIView* model = items.back();
      float min_w, max_w, min_h, max_h, weight, alignment, w, h;
      model->GetSizeLimits(&min_w, &max_w, &min_h, &max_h, &weight, &alignment);
      model->GetPreferredSize(&w, &h);
      // Counts {3, 1} give the last row two fillers with the limits and preferred size of the last
      // item, so that both rows hold three views.
      for (int32_t k = counts[r]; k < counts[r - 1]; k++) {
        auto* filler = new UIBackgroundPanel(0, 0);
        filler->SetName(kScaffoldName);
        filler->SetSizeLimits(min_w, max_w, min_h, max_h, weight, alignment);
        filler->SetPreferredSize(w, h);
        row->AddChild(filler);
      }
    }
    if (stack)
      stack->AddChild(row);
    else
      top = row;
  }
  AddChild(top);
  top->SetFrameDirect(placed);
  top->UpdateSizeLimits();
  top->Layout(width, height);
  // The list was collected before the rebuild, so it holds the old rows and fillers and none of
  // the new ones.
  for (UIView* view : scaffold) delete view;
  return true;
}

void UIAutoGroup::UpdateSizeLimits() {
  float own_w;
  GetPreferredSize(&own_w, nullptr);
  const bool unset = own_w < 0;
  BoxMetrics(unset);
  if (unset) {
    std::vector<UIView*> items, scaffold;
    CollectItems(this, items, scaffold);
    std::vector<int32_t> counts;
    float total = 0;
    BreakIntoRows(items, fMeasuringWidth, counts, &total);
    SetPreferredSize(fMeasuringWidth, total);
  } else if (UIView* top = ChildAt(0)) {
    top->UpdateSizeLimits();
    const PRect f = Frame();
    // The constructor's frame is a unit square, which must not replace the measured size before a
    // real layout.
    if (f.Width() > 1) SetPreferredSize(f.Width(), f.Height());
  }
  if (UIView* top = ChildAt(0)) {
    float min_w, max_w, min_h, max_h, w, h;
    top->GetSizeLimits(&min_w, &max_w, &min_h, &max_h);
    if (fFlags & kKeepOwnWidthLimits)
      SetMeasuredLimits(-1, -1, min_h, max_h);
    else
      SetMeasuredLimits(min_w, std::max(max_w, min_w), min_h, max_h);
    GetPreferredSize(&w, &h);
    SetPreferredSize(std::max(w, min_w), std::max(h, min_h));
  }
  ApplySizeRules();
}
