// Box layout: size limits, size rules, measuring and placing children.

#include <algorithm>
#include <cmath>
#include <vector>

#include "ui/view/UIView.h"
#include "ui/window/UIWindowBase.h"

namespace {

// Measures views from the children upward and then places them from the parent downward.
// ResizeClamped drives a full run: UpdateSizeLimits derives a box's minimum, maximum and preferred
// size from its children, the size is clamped to those limits, and Layout hands out the space
// through LayoutAlongAxis, which calls Layout again on nested boxes. The limits must be current
// before Layout, since the distribution reads them from the children. A true result from Layout
// means a size switch changed the tree, so measuring and placing have to be repeated. Size rules
// adjust the measured numbers, and the initial limits bound what measuring may do to them.
enum RuleTarget : int32_t {
  kTargetPreferredWidth = 0x100,
  kTargetPreferredHeight = 0x200,
  kTargetMinWidth = 0x400,
  kTargetMaxWidth = 0x800,
  kTargetMinHeight = 0x1000,
  kTargetMaxHeight = 0x2000,
};

float Floor(float v) {
  return std::floor(v);
}

}  // namespace

// Sets the limits a caller asks for, as opposed to SetMeasuredLimits, which stores results of
// measuring. A negative limit leaves the current one alone, and a weight below -3 leaves the
// weight alone. The alignment has no such skip value: once a record exists, each call overwrites
// it.
void UIView::SetSizeLimits(float min_width, float max_width, float min_height, float max_height,
                           float weight, float alignment) {
  const float limits[4] = {min_width, max_width, min_height, max_height};
  float* current[4] = {&fMinWidth, &fMaxWidth, &fMinHeight, &fMaxHeight};
  for (int32_t i = 0; i < 4; i++) {
    if (limits[i] < 0) continue;
    *current[i] = limits[i];
    // Without a record of its own the initial limit is the current one.
    if (fInitialOwn) RareOrNull()->initial_limits[i] = limits[i];
  }
  bool set_weight = weight >= -3;
  // Weight 0 and alignment 0 need no record of their own, so a plain view is spared the
  // allocation. An existing record is still written, so that a call can set both back to 0.
  if (RareOrNull() || (set_weight && weight != 0) || alignment != 0) {
    Rare& rare = MakeRare();
    if (set_weight) rare.weight = weight;
    rare.alignment = alignment;
  }
}

// Changes the current limits but not the initial ones. KeepInitialLimits has to run before the
// writes, because until then the current limits double as the initial ones. It is skipped when no
// limit would change.
void UIView::SetMeasuredLimits(float min_width, float max_width, float min_height,
                               float max_height) {
  if ((min_width >= 0 && min_width != fMinWidth) || (max_width >= 0 && max_width != fMaxWidth) ||
      (min_height >= 0 && min_height != fMinHeight) ||
      (max_height >= 0 && max_height != fMaxHeight))
    KeepInitialLimits();
  if (min_width >= 0) fMinWidth = min_width;
  if (max_width >= 0) fMaxWidth = max_width;
  if (min_height >= 0) fMinHeight = min_height;
  if (max_height >= 0) fMaxHeight = max_height;
}

void UIView::GetSizeLimits(float* min_width, float* max_width, float* min_height, float* max_height,
                           float* weight, float* alignment) const {
  if (min_width) *min_width = fMinWidth;
  if (max_width) *max_width = fMaxWidth;
  if (min_height) *min_height = fMinHeight;
  if (max_height) *max_height = fMaxHeight;
  if (weight) *weight = Weight();
  if (alignment) *alignment = Alignment();
}

// The indices 0 to 3 stand for minimum width, maximum width, minimum height and maximum height,
// the same order SetSizeLimits uses to fill initial_limits.
void UIView::GetInitialLimits(float* min_width, float* max_width, float* min_height,
                              float* max_height) const {
  if (min_width) *min_width = InitialLimit(0);
  if (max_width) *max_width = InitialLimit(1);
  if (min_height) *min_height = InitialLimit(2);
  if (max_height) *max_height = InitialLimit(3);
}

// An index out of range, a view without rules and a free slot all give 0, so 0 cannot tell them
// apart.
int16_t UIView::SizeRuleCode(int32_t index) const {
  if (index < 0 || index >= kMaxSizeRules) return 0;
  const SizeRule* rules = RulesOrNull();
  return rules ? rules[index].code : 0;
}

UIView::SizeRule* UIView::RulesOrNull() const {
  const Rare* rare = RareOrNull();
  return rare && rare->size_rules ? rare->size_rules->rules : nullptr;
}

// The index follows the order in which the rules were added. The new value shows in the limits
// after the next ApplySizeRules.
void UIView::SetSizeRuleValue(int32_t index, float value) {
  SizeRule* rules = RulesOrNull();
  if (index >= 0 && index < kMaxSizeRules && rules) rules[index].value = value;
}

// Stores the size unclamped; ApplySizeRules or MeasureChild brings it within the limits later.
// ComputePreferredSize overwrites it with the minimum size, and a negative width makes
// UpdateSizeLimits measure the children again.
void UIView::SetPreferredSize(float width, float height) {
  fPreferredWidth = width;
  fPreferredHeight = height;
}

void UIView::GetPreferredSize(float* width, float* height) const {
  if (width) *width = fPreferredWidth;
  if (height) *height = fPreferredHeight;
}

void UIView::SetInsets(float left, float top, float right, float bottom) {
  // Zero insets are what GetInsets reports without a record, so none is created for them. With a
  // record the zeros must be written to replace older insets.
  if (!RareOrNull() && left == 0 && top == 0 && right == 0 && bottom == 0) return;
  Rare& rare = MakeRare();
  rare.inset_left = left;
  rare.inset_top = top;
  rare.inset_right = right;
  rare.inset_bottom = bottom;
}

void UIView::GetInsets(float* left, float* top, float* right, float* bottom) const {
  const Rare* rare = RareOrNull();
  if (left) *left = rare ? rare->inset_left : 0;
  if (top) *top = rare ? rare->inset_top : 0;
  if (right) *right = rare ? rare->inset_right : 0;
  if (bottom) *bottom = rare ? rare->inset_bottom : 0;
}

// Puts the rule into the first slot whose code is 0, so rules keep the order of the calls. When
// all kMaxSizeRules slots are taken, the call returns without storing the rule. A code of 0 would
// leave its slot counted as free.
void UIView::AddSizeRule(int16_t code, float value) {
  std::unique_ptr<SizeRules>& rules = MakeRare().size_rules;
  if (!rules) rules = std::make_unique<SizeRules>();
  for (SizeRule& rule : rules->rules) {
    if (rule.code == 0) {
      rule.code = code;
      rule.value = value;
      return;
    }
  }
}

// 0x0C10 copies the preferred width (source 1) into the minimum and maximum width (0x400 and
// 0x800). 0x3020 does the same for the height with source 2 and targets 0x1000 and 0x2000.
void UIView::FixToPreferredSize() {
  AddSizeRule(0x0C10);
  AddSizeRule(0x3020);
}

void UIView::FixWidthToPreferred() {
  AddSizeRule(0x0C10);
}

void UIView::FixHeightToPreferred() {
  AddSizeRule(0x3020);
}

// 0x0D00 has source 0, the rule's own value, and targets preferred, minimum and maximum width
// together. A second call adds another rule, and the later one wins because rules run in order.
void UIView::SetFixedWidth(float value) {
  AddSizeRule(0x0D00, value);
}

// 0x3200 writes the value to the preferred, minimum and maximum height. All three must be named,
// since height targets do not adjust each other the way the width targets do.
void UIView::SetFixedHeight(float value) {
  AddSizeRule(0x3200, value);
}

// Empties the slots but keeps the block for later rules. Limits that the rules already changed
// stay as they are until the view is measured again.
void UIView::ClearSizeRules() {
  SizeRule* rules = RulesOrNull();
  if (!rules) return;
  for (int32_t i = 0; i < kMaxSizeRules; i++) rules[i] = SizeRule();
}

// Arranges for a view to be hidden, swapped or turned when this view's size crosses a threshold.
// With a nonzero axis, threshold 600 and kind 3, view_a becomes a column at width 500 and a row at
// width 700. CheckSizeSwitch does the work.
void UIView::SetSizeSwitch(uint8_t axis, float threshold, int32_t kind, UIView* a, UIView* b) {
  std::unique_ptr<UIViewSizeSwitch>& sw = MakeRare().size_switch;
  if (!sw) sw = std::make_unique<UIViewSizeSwitch>();
  sw->enabled = 1;
  // State 0 matches neither side of the threshold, so the next Layout carries out the action for
  // whichever side the size falls on.
  sw->state = 0;
  sw->axis = axis;
  sw->threshold = threshold;
  sw->kind = kind;
  sw->view_a = a;
  sw->view_b = b;
}

// Brings limits and preferred size into line in three steps: weight -2 pins the limits to the
// preferred size, the initial limits bound the result, and then the rules run. The rules come
// last, so their results are not held to the initial limits within this call.
void UIView::ApplySizeRules() {
  if (!fInitialOwn) {
    // While the initial limits are the current ones the clamps below leave
    // an ordered pair alone; anything else that moves a limit keeps them.
    const SizeRule* rules = RulesOrNull();
    if (Weight() == -2 || (rules && rules[0].code != 0) || fMinWidth > fMaxWidth ||
        fMinHeight > fMaxHeight)
      KeepInitialLimits();
  }
  if (Weight() == -2) {
    fMinWidth = fMaxWidth = fPreferredWidth;
    fMinHeight = fMaxHeight = fPreferredHeight;
  }
  // With initial widths 80 to 200 and both current limits pinned at 50, minimum and maximum both
  // become 80. Initial limits given in reverse, such as 100 and 40, come out ordered as 40 and
  // 100.
  if (fInitialOwn) {
    const float* initial = RareOrNull()->initial_limits;
    fMinWidth = std::min(std::max(fMinWidth, initial[0]), initial[1]);
    fMinHeight = std::min(std::max(fMinHeight, initial[2]), initial[3]);
    fMaxWidth = std::max(std::min(fMaxWidth, initial[1]), initial[0]);
    fMaxHeight = std::max(std::min(fMaxHeight, initial[3]), initial[2]);
  }
  fPreferredWidth = std::min(std::max(fPreferredWidth, fMinWidth), fMaxWidth);
  fPreferredHeight = std::min(std::max(fPreferredHeight, fMinHeight), fMaxHeight);

  static const SizeRules kNoRules;
  const SizeRule* own_rules = RulesOrNull();
  const SizeRule* rules = own_rules ? own_rules : kNoRules.rules;
  // Rules run in slot order and each sees what the earlier ones wrote. The first code of 0 ends
  // the list.
  for (int32_t i = 0; i < kMaxSizeRules; i++) {
    const SizeRule& rule = rules[i];
    if (rule.code == 0) break;
    // The low four bits of a code select the operation, the next four the source, and bits 8 to 13
    // the targets. In 0x0C10 that is operation 0, source 1, and targets minimum and maximum width.
    int32_t code = uint16_t(rule.code);
    int32_t operation = code & 0xf;
    int32_t source_kind = (code >> 4) & 0xf;
    int32_t targets = code & 0x3f00;
    // Operations 8 to 15 have no meaning here; the rule is skipped, but the ones after it still
    // run.
    if (operation >= 8) continue;
    float source;
    switch (source_kind) {
      case 1:
        source = fPreferredWidth;
        break;
      case 2:
        source = fPreferredHeight;
        break;
      case 3:
        source = fMinWidth;
        break;
      case 4:
        source = fMaxWidth;
        break;
      case 5:
        source = fMinHeight;
        break;
      case 6:
        source = fMaxHeight;
        break;
      default:
        source = rule.value;
        break;
    }
    // A snapshot of the six values in the order of the target bits, so that 0x100 << i belongs to
    // entry i in the loop below.
    const float target_values[6] = {fPreferredWidth, fPreferredHeight, fMinWidth,
                                    fMaxWidth,       fMinHeight,       fMaxHeight};
    float result = source;
    switch (operation) {
      case 0:
        result = source;
        break;
      case 1:
        result = rule.value;
        break;
      case 2:
        result = source + rule.value;
        break;
      case 3:
        result = Floor(source * rule.value);
        break;
      case 4:
        result = std::min(source, rule.value);
        break;
      case 5:
        result = std::max(source, rule.value);
        break;
      case 6:
      case 7:
        // Takes the smallest or largest of the source and all targeted values, then gives it to
        // each target. Code 0x0307 with value 50, preferred width 60 and preferred height 80 sets
        // both preferred sizes to 80.
        for (int32_t i = 0; i < 6; i++) {
          if (!(targets & (0x100 << i))) continue;
          result = operation == 6 ? std::min(result, target_values[i])
                                  : std::max(result, target_values[i]);
        }
        break;
    }
    if (targets & kTargetPreferredWidth) fPreferredWidth = result;
    if (targets & kTargetPreferredHeight) fPreferredHeight = result;
    // A raised minimum width pushes the maximum and preferred width up with it, and a lowered
    // maximum pulls the other two down, so the three widths stay consistent. If both are targets,
    // the minimum is written first and the maximum ends at the same result.
    if (targets & kTargetMinWidth) {
      fMinWidth = result;
      if (fMaxWidth < result) fMaxWidth = result;
      if (fPreferredWidth < result) fPreferredWidth = result;
    }
    if (targets & kTargetMaxWidth) {
      fMaxWidth = result;
      if (fMinWidth > result) fMinWidth = result;
      if (fPreferredWidth > result) fPreferredWidth = result;
    }
    if (targets & kTargetMinHeight) fMinHeight = result;
    if (targets & kTargetMaxHeight) fMaxHeight = result;
  }
}

// Starts from the minimum size and lets the rules raise or replace it. The old preferred size is
// lost, including the -1 that marks a view as unmeasured.
void UIView::ComputePreferredSize() {
  fPreferredWidth = fMinWidth;
  fPreferredHeight = fMinHeight;
  ApplySizeRules();
}

// Decides whether a child gets space. A child whose hide count merely equals its parent's still
// takes part; it drops out when it is hidden beyond its parent and has kViewCollapsesWhenHidden
// set. Without that flag a hidden child keeps its place.
bool UIView::TakesPart(const UIView* child) const {
  if (child->fFlags & kViewNoLayout) return false;
  if ((child->fFlags & kViewCollapsesWhenHidden) && child->fHideCount > fHideCount) return false;
  return true;
}

int32_t UIView::CountShownChildren() const {
  int32_t count = 0;
  for (int32_t i = 0; i < CountChildren(); i++)
    if (TakesPart(Kids()->ItemAt(i))) count++;
  return count;
}

// Refreshes one child's limits and preferred size. A box recurses through UpdateSizeLimits, while
// a leaf is computed again only on request or when its preferred width is not positive, so
// measured leaves are reused.
void UIView::MeasureChild(UIView* child, bool remeasure) {
  if (child->fOrientation != 0) {
    child->UpdateSizeLimits();
  } else if (remeasure || child->fPreferredWidth <= 0) {
    child->ComputePreferredSize();
    child->ApplySizeRules();
  }
  // Limits that are their own initial ones need no clamp.
  if (child->fInitialOwn) {
    const float* initial = child->RareOrNull()->initial_limits;
    child->fMinWidth = std::max(child->fMinWidth, initial[0]);
    child->fMinHeight = std::max(child->fMinHeight, initial[2]);
    child->fMaxWidth = std::min(child->fMaxWidth, initial[1]);
    child->fMaxHeight = std::min(child->fMaxHeight, initial[3]);
  }
  // The maximum is applied last and wins when the limits cross: minimum 80 and maximum 60 give a
  // preferred width of 60.
  child->fPreferredWidth =
      std::min(std::max(child->fMinWidth, child->fPreferredWidth), child->fMaxWidth);
  child->fPreferredHeight =
      std::min(std::max(child->fMinHeight, child->fPreferredHeight), child->fMaxHeight);
}

// Adds a child to both the sums and the extremes, because the orientation that decides which are
// needed is applied later in UpdateSizeLimits. A child of weight -2 counts its preferred size as
// minimum and maximum, since it can neither shrink nor grow.
void UIView::CountChild(BoxMeasures& m, UIView* child) {
  bool fixed = child->Weight() == -2;
  float min_w = fixed ? child->fPreferredWidth : child->fMinWidth;
  float max_w = fixed ? child->fPreferredWidth : child->fMaxWidth;
  float min_h = fixed ? child->fPreferredHeight : child->fMinHeight;
  float max_h = fixed ? child->fPreferredHeight : child->fMaxHeight;
  m.largest_min_width = std::max(m.largest_min_width, min_w);
  m.largest_min_height = std::max(m.largest_min_height, min_h);
  m.largest_max_width = std::max(m.largest_max_width, max_w);
  m.largest_max_height = std::max(m.largest_max_height, max_h);
  m.largest_preferred_width = std::max(m.largest_preferred_width, child->fPreferredWidth);
  m.largest_preferred_height = std::max(m.largest_preferred_height, child->fPreferredHeight);
  m.sum_min_width += min_w;
  m.sum_min_height += min_h;
  m.sum_max_width += max_w;
  m.sum_max_height += max_h;
  m.sum_preferred_width += child->fPreferredWidth;
  m.sum_preferred_height += child->fPreferredHeight;
  m.sum_weight += child->Weight();
  m.smallest_max_width = std::min(m.smallest_max_width, max_w);
  m.smallest_max_height = std::min(m.smallest_max_height, max_h);
}

// Describes a view as if it were its own single child, so sums and extremes are equal.
static UIView::BoxMeasures OwnMeasures(float min_w, float max_w, float min_h, float max_h,
                                       float pref_w, float pref_h) {
  UIView::BoxMeasures m;
  m.largest_min_width = m.sum_min_width = min_w;
  m.largest_max_width = m.sum_max_width = m.smallest_max_width = max_w;
  m.largest_min_height = m.sum_min_height = min_h;
  m.largest_max_height = m.sum_max_height = m.smallest_max_height = max_h;
  m.largest_preferred_width = m.sum_preferred_width = pref_w;
  m.largest_preferred_height = m.sum_preferred_height = pref_h;
  m.sum_weight = 0;
  return m;
}

UIView::BoxMeasures UIView::BoxMetrics(bool remeasure) {
  if (CountChildren() == 0)
    return OwnMeasures(fMinWidth, fMaxWidth, fMinHeight, fMaxHeight, fPreferredWidth,
                       fPreferredHeight);
  BoxMeasures m;
  for (int32_t i = 0; i < CountChildren(); i++) {
    UIView* child = Kids()->ItemAt(i);
    // Children that take no part are measured too, so their limits are current if they are shown
    // or taken back into the layout later.
    MeasureChild(child, remeasure);
    if (TakesPart(child)) CountChild(m, child);
  }
  return m;
}

// The same measures for one child alone, which is counted whether or not it takes part.
UIView::BoxMeasures UIView::BoxMetricsOf(UIView* child, bool remeasure) {
  if (CountChildren() == 0 || !child)
    return OwnMeasures(fMinWidth, fMaxWidth, fMinHeight, fMaxHeight, fPreferredWidth,
                       fPreferredHeight);
  BoxMeasures m;
  MeasureChild(child, remeasure);
  CountChild(m, child);
  return m;
}

void UIView::UpdateSizeLimits() {
  // Has to be read first, because ComputePreferredSize and the box branches below overwrite the
  // negative mark.
  bool remeasure = fPreferredWidth < 0;
  if (fOrientation == 0) {
    ComputePreferredSize();
    ApplySizeRules();
    // A view without an orientation does not size itself by its children. The call is made for its
    // effect on them, and the measures are discarded.
    if (CountChildren() > 0) BoxMetrics(remeasure);
    return;
  }
  BoxMeasures m = BoxMetrics(remeasure);
  // The box's limits follow its children from here on, apart from its
  // initial ones.
  if (fOrientation >= 1 && fOrientation <= 3) KeepInitialLimits();
  float inset_left, inset_top, inset_right, inset_bottom;
  GetInsets(&inset_left, &inset_top, &inset_right, &inset_bottom);
  float h = inset_left + inset_right;
  float v = inset_top + inset_bottom;
  int32_t n = CountShownChildren();
  // One gap fewer than there are children taking part: three children with spacing 8 add 16.
  float gaps = n >= 2 ? float(n - 1) * Spacing() : 0;
  auto column_heights = [&] {
    fMinHeight = m.sum_min_height + v + gaps;
    fMaxHeight = m.sum_max_height + v + gaps;
    fPreferredHeight = m.sum_preferred_height + v + gaps;
  };
  if (fOrientation == 1) {
    fMinWidth = m.sum_min_width + h + gaps;
    fMaxWidth = m.sum_max_width + h + gaps;
    fPreferredWidth = m.sum_preferred_width + h + gaps;
    fMinHeight = m.largest_min_height + v;
    fPreferredHeight = m.largest_preferred_height + v;
    // With the flag the box grows no taller than its least stretchable child allows, but not below
    // its own minimum. Children with maximums 50 and 80 and a largest minimum of 60 give 60,
    // leaving out insets.
    fMaxHeight = (fFlags & kViewMinMaxHeightOfChildren)
                     ? std::max(m.smallest_max_height + v, fMinHeight)
                     : m.largest_max_height + v;
  } else if (fOrientation == 2) {
    column_heights();
    fMinWidth = m.largest_min_width + h;
    fPreferredWidth = m.largest_preferred_width + h;
    fMaxWidth = (fFlags & kViewMinMaxWidthOfChildren)
                    ? std::max(m.smallest_max_width + h, fMinWidth)
                    : m.largest_max_width + h;
  } else if (fOrientation == 3) {
    int32_t columns = 0;
    float column_spacing = 0;
    for (int32_t i = 0; i < CountChildren(); i++) {
      UIView* row = Kids()->ItemAt(i);
      if (row->fOrientation != 1) continue;
      columns = std::max(columns, row->CountChildren());
      // The first row with a nonzero spacing sets the gap used for the whole grid.
      if (column_spacing == 0) column_spacing = row->Spacing();
    }
    float sum = 0;
    for (int32_t j = 0; j < columns; j++) {
      float column_min = 0, column_preferred = 0;
      for (int32_t i = 0; i < CountChildren(); i++) {
        UIView* row = Kids()->ItemAt(i);
        if (row->fOrientation != 1 || j >= row->CountChildren()) continue;
        UIView* cell = row->ChildAt(j);
        column_min = std::max(column_min, cell->fMinWidth);
        column_preferred = std::max(column_preferred, cell->fPreferredWidth);
      }
      for (int32_t i = 0; i < CountChildren(); i++) {
        UIView* row = Kids()->ItemAt(i);
        if (row->fOrientation != 1 || j >= row->CountChildren()) continue;
        UIView* cell = row->ChildAt(j);
        // Must come before the write below, or the shared column width would pass for the cell's
        // own initial minimum.
        if (cell->fMinWidth != column_min) cell->KeepInitialLimits();
        cell->fMinWidth = column_min;
        cell->fPreferredWidth = column_preferred;
      }
      sum += column_min;
    }
    // Column minimums of 30 and 50 with spacing 4 give 84. The preferred width uses this sum as
    // well, not the preferred widths of the columns.
    float s = sum + (columns > 1 ? float(columns - 1) * column_spacing : 0);
    fMinWidth = fPreferredWidth = s;
    fMaxWidth = (fFlags & kViewMinMaxWidthOfChildren) ? std::max(m.smallest_max_width + h, s)
                                                      : m.largest_max_width + h;
    column_heights();
  }
  ApplySizeRules();
}

// Returns true when a size switch in this view or a nested box changed something, which makes the
// limits stale. If it is this view's own switch, nothing has been placed yet.
bool UIView::Layout(float width, float height) {
  if (CheckSizeSwitch(width, height)) return true;
  // Dropping is decided afresh for each size, so a child dropped in a narrow box can return in a
  // wider one. This clears kViewNoLayout on all children, so in such a box the flag does not last
  // if it was set for another reason.
  if (fFlags & kViewDropsChildren)
    for (int32_t i = 0; i < CountChildren(); i++)
      Kids()->ItemAt(i)->fFlags &= ~uint32_t(kViewNoLayout);
  if (fOrientation < 1 || fOrientation > 3) return false;
  return LayoutAlongAxis(width, height);
}

// Orientation 1 runs along the width; 2 and 3 both run along the height. Lengths are settled for
// all children first, then a second loop computes positions and lays out nested boxes.
bool UIView::LayoutAlongAxis(float width, float height) {
  const bool row = fOrientation == 1;
  float inset_left, inset_top, inset_right, inset_bottom;
  GetInsets(&inset_left, &inset_top, &inset_right, &inset_bottom);
  const float avail_width = std::max(0.0f, width - (inset_left + inset_right));
  const float avail_height = std::max(0.0f, height - (inset_top + inset_bottom));
  const float avail_length = row ? avail_width : avail_height;
  const float avail_cross = row ? avail_height : avail_width;
  const int32_t count = CountChildren();
  // What the distribution reads of each child, read once: the scans below
  // restart whenever a child settles, and the weights and lengths live in
  // the children's records.
  struct Share {
    float weight, length, preferred, min, max, min_cross;
    bool proportional;
    bool part = false, settled = false;
  };
  TList<UIView>* kids = Kids();
  constexpr int32_t kOnStack = 32;
  Share on_stack[kOnStack];
  std::vector<Share> on_heap(count > kOnStack ? size_t(count) : 0);
  Share* shares = count > kOnStack ? on_heap.data() : on_stack;
  for (int32_t i = 0; i < count; i++) {
    UIView* c = kids->ItemAt(i);
    Share& share = shares[i];
    share.weight = c->Weight();
    share.length = c->LayoutSize();
    share.preferred = row ? c->fPreferredWidth : c->fPreferredHeight;
    share.min = row ? c->fMinWidth : c->fMinHeight;
    share.max = row ? c->fMaxWidth : c->fMaxHeight;
    share.min_cross = row ? c->fMinHeight : c->fMinWidth;
    // Weight 0 shares space by preferred size, and so does a nested box of any weight except -2. A
    // leaf with a positive weight takes part in the later weighted round instead.
    share.proportional = share.weight == 0 || (share.weight != -2 && c->fOrientation != 0);
  }

  // Distribution along the axis, again whenever a child is dropped.
  for (;;) {
    int32_t n = CountShownChildren();
    float avail = avail_length - (n >= 2 ? float(n - 1) * Spacing() : 0);
    float weights = 0, preferred = 0;
    bool overflow = false;
    for (int32_t i = 0; i < count; i++) {
      Share& c = shares[i];
      c.part = TakesPart(kids->ItemAt(i));
      if (!c.part) continue;
      if (c.weight > 0) weights += c.weight;
      c.settled = false;
      // Weighted children are included although their lengths come later, which holds space back
      // for them. With 300 available, a proportional child preferring 100 and a weighted one
      // preferring 50, the first gets 200 and 100 remains for the second.
      preferred += c.preferred;
      if (avail_cross < c.min_cross) overflow = true;
    }
    // Fixed and proportional shares; the scan restarts whenever a child settles.
    for (bool again = true; again;) {
      again = false;
      for (int32_t i = 0; i < count && !again; i++) {
        Share& c = shares[i];
        if (!c.part || c.settled) continue;
        if (c.weight == -2) {
          c.length = c.preferred;
          c.settled = true;
          preferred -= c.preferred;
        } else if (c.proportional) {
          // Nothing is left to divide by, so the child falls back to its minimum.
          if (preferred <= 0) {
            c.length = c.min;
            c.settled = true;
          } else {
            // A row rounds shares down and a column rounds to the nearest whole number: 33.6
            // becomes 33 in a row and 34 in a column.
            float s = row ? Floor(c.preferred * avail / preferred)
                          : Floor(c.preferred * avail / preferred + 0.5f);
            c.length = s;
            if (s <= c.min) {
              c.length = c.min;
              c.settled = true;
            } else if (s >= c.max) {
              c.length = c.max;
              c.settled = true;
            }
            if (c.settled) preferred -= c.preferred;
          }
        } else {
          continue;
        }
        if (c.settled) {
          avail -= c.length;
          again = true;
        }
      }
    }
    float remaining = avail;
    for (int32_t i = 0; i < count; i++) {
      const Share& c = shares[i];
      if (c.part && !c.settled && c.proportional) remaining -= c.length;
    }
    // Weighted shares of what is left.
    for (bool again = true; again;) {
      again = false;
      for (int32_t i = 0; i < count && !again; i++) {
        Share& c = shares[i];
        if (!c.part || c.settled || c.weight <= 0 || c.proportional) continue;
        float s = weights > 0 ? Floor(c.weight * remaining / weights) : 0;
        c.length = s;
        if (s > c.max) {
          c.length = c.max;
          c.settled = true;
        } else if (s < c.min) {
          c.length = c.min;
          c.settled = true;
        }
        if (c.settled) {
          weights -= c.weight;
          remaining -= c.length;
          again = true;
        }
      }
    }
    // A negative remainder means the settled lengths do not fit along the axis; overflow means
    // some child's minimum does not fit across it. Either one drops the last droppable child, and
    // the distribution runs again without it. Each round flags one more child, so this ends, and
    // when none can be dropped the lengths stand.
    if ((fFlags & kViewDropsChildren) && (remaining < 0 || overflow)) {
      UIView* dropped = nullptr;
      for (int32_t i = count - 1; i >= 0 && !dropped; i--) {
        UIView* c = kids->ItemAt(i);
        if ((c->fFlags & kViewDroppable) && !(c->fFlags & kViewNoLayout)) dropped = c;
      }
      if (dropped) {
        dropped->fFlags |= kViewNoLayout;
        dropped->fFrame = PRect(0, 0, 0, 0);
        continue;
      }
    }
    break;
  }
  // A child that took no part in any round gets back the length it came with.
  for (int32_t i = 0; i < count; i++) {
    UIView* c = kids->ItemAt(i);
    c->SetLayoutSize(shares[i].length);
    if (shares[i].part) c->fSettled = shares[i].settled;
  }

  bool again = false;
  float position = row ? inset_left : inset_top;
  for (int32_t i = 0; i < count; i++) {
    UIView* c = kids->ItemAt(i);
    // Asked again here because a size switch inside an earlier child's Layout may have hidden or
    // shown other views.
    if (!TakesPart(c)) continue;
    float length = shares[i].length;
    const float weight = shares[i].weight;
    PRect rect;
    if (row) {
      // In a row, weight -3 makes the child's own Spacing an end position measured from the box's
      // left edge. At position 50 with box spacing 10 and child spacing 200 the length is 140, so
      // the next child starts at 200. In a column this weight has no case of its own.
      if (weight == -3) {
        length = std::max(0.0f, c->Spacing() - position - Spacing());
        rect.left = Floor(fFrame.left + position);
        rect.top =
            Floor((avail_height - c->fPreferredHeight) * c->Alignment() + fFrame.top) + inset_top;
        c->ResizeTo(length, c->fPreferredHeight, false);
        c->MoveTo(rect.LeftTop(), false);
      } else if (weight == -2) {
        rect.left = Floor(fFrame.left + position);
        rect.top =
            Floor((avail_height - c->fPreferredHeight) * c->Alignment() + fFrame.top) + inset_top;
        rect.right = Floor(rect.left + length);
        rect.bottom = Floor(rect.top + c->fPreferredHeight);
        // The frame has to be set before the nested Layout, which places its own children relative
        // to fFrame. Frames of children and box therefore share one coordinate space.
        c->fFrame = rect;
        if (c->fOrientation != 0 && c->Layout(rect.Width(), rect.Height())) again = true;
        c->ResizeTo(length, c->fPreferredHeight, false);
        c->MoveTo(rect.LeftTop(), false);
      } else {
        // The child fills the height within its limits, with the minimum winning. Alignment is the
        // fraction of free space put before it: height 60 in 100 with alignment 0.5 starts 20
        // down, and a child taller than the space gets a negative offset.
        float cross = std::max(std::min(avail_height, c->fMaxHeight), c->fMinHeight);
        rect.left = Floor(fFrame.left + position);
        rect.top = Floor((avail_height - cross) * c->Alignment() + fFrame.top) + inset_top;
        rect.right = Floor(rect.left + length);
        rect.bottom = Floor(rect.top + cross);
        c->fFrame = rect;
        if (c->fOrientation != 0 && c->Layout(rect.Width(), rect.Height())) again = true;
        c->ResizeTo(length, rect.bottom - rect.top, false);
        c->MoveTo(rect.LeftTop(), false);
      }
    } else {
      if (weight == -2) {
        rect.left =
            Floor((avail_width - c->fPreferredWidth) * c->Alignment() + fFrame.left) + inset_left;
        rect.top = Floor(fFrame.top + position);
        rect.right = Floor(rect.left + c->fPreferredWidth);
        rect.bottom = Floor(rect.top + length);
        c->fFrame = rect;
        if (c->fOrientation != 0 && c->Layout(rect.Width(), rect.Height())) again = true;
        c->ResizeTo(c->fPreferredWidth, length, false);
        c->MoveTo(rect.LeftTop(), false);
      } else {
        float cross = std::max(std::min(avail_width, c->fMaxWidth), c->fMinWidth);
        rect.left = Floor((avail_width - cross) * c->Alignment() + fFrame.left) + inset_left;
        rect.top = Floor(fFrame.top + position);
        // A leaf keeps the width limited by its own maximum, while a nested box is given the full
        // available width to divide among its children.
        if (c->fOrientation == 0) {
          rect.right = Floor(rect.left + cross);
          rect.bottom = Floor(rect.top + length);
        } else {
          rect.right = Floor(rect.left + avail_width);
          rect.bottom = std::min(Floor(rect.top + length), rect.top + avail_height + inset_bottom);
        }
        c->fFrame = rect;
        if (c->fOrientation != 0 && c->Layout(rect.Width(), rect.Height())) again = true;
        c->ResizeTo(rect.right - rect.left, length, false);
        c->MoveTo(rect.LeftTop(), false);
      }
    }
    position += Spacing() + length;
  }
  return again;
}

// Sizes this view and lays out everything below it. If neither width nor height is positive, the
// preferred size is used for the first pass. DisableUpdates and EnableUpdates must stay paired, so
// an early return between them would leave updates off.
void UIView::ResizeClamped(float width, float height) {
  UIWindowBase* window = fWindow;
  if (window) window->DisableUpdates();
  // Within a window the limits are measured again only while a layout is pending; otherwise the
  // present ones are used. Without a window there is nothing to ask, so they are measured on each
  // call.
  if (!window || window->IsLayoutPending()) {
    if (fOrientation != 0) {
      UpdateSizeLimits();
    } else {
      ComputePreferredSize();
      ApplySizeRules();
    }
  }
  // Accepts limits in either order: with 100 and 40 a value of 70 stays 70 and 120 becomes 100.
  auto clamp = [](float v, float low, float high) {
    if (low < high) return std::min(std::max(v, low), high);
    return std::min(std::max(v, high), low);
  };
  float w, h;
  if (width > 0 || height > 0) {
    w = width;
    h = height;
  } else {
    w = fPreferredWidth;
    h = fPreferredHeight;
  }
  w = clamp(w, fMinWidth, fMaxWidth);
  h = clamp(h, fMinHeight, fMaxHeight);
  bool again = Layout(w, h);
  // A switch can change the limits its own threshold is taken from and so flip back and forth. The
  // cap of 20 passes ends that with the last layout reached.
  for (int32_t pass = 0; again && pass < 20; pass++) {
    UpdateSizeLimits();
    w = clamp(width, fMinWidth, fMaxWidth);
    h = clamp(height, fMinHeight, fMaxHeight);
    again = Layout(w, h);
  }
  ResizeTo(w, h, false);
  if (window) window->EnableUpdates();
  Invalidate(false);
}

// Marks the view as unmeasured and asks its window for a layout. The -1 is set before the window
// is looked up, so a view outside a window is measured when a layout does come. A top view that is
// neither the window's root nor in a layer causes no request.
void UIView::InvalidateLayout(UIView* view, int32_t mode, PPoint point) {
  if (!view) return;
  view->fPreferredWidth = -1;
  view->fPreferredHeight = -1;
  UIView* top = view->TopView();
  UIWindowBase* window = view->fWindow ? view->fWindow : top->fWindow;
  if (!window) return;
  if (top == window->RootView()) {
    window->RequestLayout(view, mode, point);
  } else if (UIWindowBase::LayerRecord* layer = window->LayerOfView(top)) {
    window->RequestLayerLayout(layer, view, mode == 1 || mode == 2);
  }
}

// Acts when the size changes sides, not on each layout: state 1 is at or below the threshold,
// state 2 above it. Returning true obliges the caller to measure again, since hiding or turning a
// view changes the limits.
bool UIView::CheckSizeSwitch(float width, float height) {
  const Rare* rare = RareOrNull();
  UIViewSizeSwitch* sw = rare ? rare->size_switch.get() : nullptr;
  if (!sw || !sw->enabled) return false;
  float size = sw->axis != 0 ? width : height;
  float threshold = sw->threshold;
  // Threshold -1 stands for the view's minimum size along the axis and -2 for its preferred size;
  // other negative values count as 0.
  if (threshold < 0) {
    if (threshold == -1)
      threshold = sw->axis != 0 ? fMinWidth : fMinHeight;
    else if (threshold == -2)
      threshold = sw->axis != 0 ? fPreferredWidth : fPreferredHeight;
    else
      threshold = 0;
  }
  auto hide = [](UIView* v) {
    if (!v) return;
    // Hiding is counted, so a view already hidden beyond its parent is left alone; a second Hide
    // would need a second Show. The collapse flag makes TakesPart release the view's space.
    if (!v->fParent || !(v->fHideCount > v->fParent->fHideCount)) {
      v->fFlags |= kViewCollapsesWhenHidden;
      v->Hide();
    }
  };
  auto show = [](UIView* v) {
    // Show is called only for a view hidden beyond its parent, which keeps the count from falling
    // below the parent's.
    if (v && v->fParent && v->fParent->fHideCount < v->fHideCount) v->Show();
  };
  auto orient = [](UIView* v, int32_t o) {
    if (v && v->fOrientation != o) v->fOrientation = o;
  };
  if (size <= threshold) {
    if (sw->state == 1) return false;
    switch (sw->kind) {
      case 1:
        hide(sw->view_a);
        break;
      case 2:
        hide(sw->view_a);
        show(sw->view_b);
        break;
      case 3:
        orient(sw->view_a, 2);
        break;
      case 4:
        orient(sw->view_a, 1);
        break;
    }
    sw->state = 1;
  } else {
    if (sw->state == 2) return false;
    switch (sw->kind) {
      case 1:
        show(sw->view_a);
        break;
      case 2:
        show(sw->view_a);
        hide(sw->view_b);
        break;
      case 3:
        orient(sw->view_a, 1);
        break;
      case 4:
        orient(sw->view_a, 2);
        break;
    }
    sw->state = 2;
  }
  // Resets the preferred size to -1 so that the next UpdateSizeLimits measures the children again,
  // and requests a layout for the case where no caller repeats the pass.
  InvalidateLayout(this, 0, PPoint());
  return true;
}
