/*
 * Draws frames and line bands, with fKind telling which: 0 is one colour all round, 1 has a colour
 * per side, 2 has a colour per side and ring, and 3 is a band of parallel lines. Kinds 0 to 2 take
 * the container orientation, so the first child is measured with the thickness added on both sides
 * and laid out inside it. Kind 3 leaves the orientation alone, and Layout then places nothing.
 */
#include <algorithm>

#include "graphics/raster/Blits.h"
#include "ui/controls/detail/UIPanelSupport.h"
#include "ui/controls/UIPanels.h"

namespace {

constexpr int32_t kFrameContainer = 103;

std::vector<uint32_t> CopyOf(const uint32_t* values, int32_t count) {
  // A null array gives count zeros, so Draw can index any ring below the thickness. A negative
  // count gives an empty vector, and the drawing loops don't run.
  if (!values || count <= 0) return std::vector<uint32_t>(std::max(count, 0), 0);
  return std::vector<uint32_t>(values, values + count);
}

}  // namespace

UIFrameView::UIFrameView(uint32_t color, int32_t thickness)
    : UIView(PRect(0, 0, 1, 1), nullptr, kViewDraws, 1, 6000, 1, 6000, 0, 0),
      fKind(0),
      fThickness(thickness),
      fColor(color) {
  SetOrientation(kFrameContainer);
}

UIFrameView::UIFrameView(int32_t thickness, uint32_t left, uint32_t top, uint32_t right,
                         uint32_t bottom)
    : UIView(PRect(0, 0, 1, 1), nullptr, kViewDraws, 1, 6000, 1, 6000, 0, 0),
      fKind(1),
      fThickness(thickness),
      fLeft(left),
      fTop(top),
      fRight(right),
      fBottom(bottom) {
  SetOrientation(kFrameContainer);
}

// The count is both the thickness and the length of the arrays: each array that isn't null must
// hold that many colours, outermost ring first.
UIFrameView::UIFrameView(int32_t count, const uint32_t* left, const uint32_t* top,
                         const uint32_t* right, const uint32_t* bottom)
    : UIView(PRect(0, 0, 1, 1), nullptr, kViewDraws, 1, 6000, 1, 6000, 0, 0),
      fKind(2),
      fThickness(count),
      fRingLeft(CopyOf(left, count)),
      fRingTop(CopyOf(top, count)),
      fRingRight(CopyOf(right, count)),
      fRingBottom(CopyOf(bottom, count)) {
  SetOrientation(kFrameContainer);
}

// The companion is not added as a child; Draw paints it over the lines when both views are in the
// same window.
UIFrameView::UIFrameView(int32_t count, int32_t vertical, const uint32_t* colors, float start_inset,
                         float end_inset, UIView* companion)
    : UIView(PRect(0, 0, 1, 1), nullptr, kViewDraws, 1, 6000, 1, 6000, 0, 0),
      fKind(3),
      fThickness(count),
      fVertical(vertical),
      fStartInset(start_inset),
      fEndInset(end_inset),
      fLineColors(CopyOf(colors, count)),
      fCompanion(companion) {}

// Direction 1 gives horizontal lines and limits the width by the given lengths; any other value
// gives vertical lines and limits the height. The colour vector has 12 entries to match the
// thickness Draw loops over.
UIFrameView::UIFrameView(int32_t direction, float min_length, float max_length)
    : UIView(PRect(0, 0, 100, 12), nullptr, kViewDraws, 1, 6000, 1, 6000, 0, 0),
      fKind(3),
      fThickness(12),
      fVertical(direction == 1 ? 0 : 1),
      fLineColors(12, 0) {
  // A dark and a light line in the middle of the band.
  fLineColors[5] = 0x80000000;
  fLineColors[6] = 0x80ffffff;
  if (direction == 1)
    SetSizeLimits(min_length, max_length, 12, 12, -4, 0);
  else
    SetSizeLimits(12, 12, min_length, max_length, -4, 0);
}

UIFrameView::~UIFrameView() = default;

void UIFrameView::Draw(PBitmap& canvas) {
  const PRect f = Frame();
  const float l = f.left, t = f.top, r = f.right, b = f.bottom;
  const int32_t n = fThickness;
  // Mode 1 blends, so translucent colours let what is below show through.
  auto fill = [&](float x0, float y0, float x1, float y1, uint32_t color) {
    FillRect(canvas, PRect(x0, y0, x1, y1), 1, color);
  };
  switch (fKind) {
    case 0: {
      const float w = float(n);
      fill(l, t, r, t + w, fColor);
      fill(l, t, l + w, b, fColor);
      fill(r - w, t, r, b, fColor);
      fill(l, b - w, r, b, fColor);
      break;
    }
    case 1:
    case 2: {
      // Kind 1 rows stop a pixel short of the ring's right column; kind 2
      // closes the ring.
      const float reach = fKind == 1 ? 1 : 0;
      // Kind 1 repeats its single colour in every ring; its ring vectors are empty and must not be
      // indexed.
      auto side = [&](const std::vector<uint32_t>& rings, uint32_t single, int32_t i) {
        return ResolvePanelColor(fKind == 1 ? single : rings[size_t(i)]);
      };
      for (int32_t i = 0; i < n; i++) {
        float k = float(i);
        // In a frame 100 wide, ring 1 of kind 2 covers x 1 to 99 in row 1, and that of kind 1
        // stops at 98.
        fill(l + k, t + k, r - k - reach, t + k + 1, side(fRingTop, fTop, i));
      }
      for (int32_t i = 0; i < n; i++) {
        float k = float(i);
        fill(l + k, b - k - 1, r - k - reach, b - k, side(fRingBottom, fBottom, i));
      }
      for (int32_t i = 0; i < n; i++) {
        float k = float(i);
        // Columns start below the ring's top row and end above its bottom row, so the corner
        // pixels there belong to the rows.
        fill(l + k, t + k + 1, l + k + 1, b - k - 1, side(fRingLeft, fLeft, i));
      }
      for (int32_t i = 0; i < n; i++) {
        float k = float(i);
        fill(r - k - 1, t + k + 1, r - k, b - k - 1, side(fRingRight, fRight, i));
      }
      break;
    }
    case 3: {
      for (int32_t i = 0; i < n; i++) {
        uint32_t color = ResolvePanelColor(fLineColors[size_t(i)]);
        float k = float(i);
        if (fVertical)
          fill(l + k, t + fStartInset, l + k + 1, b - fEndInset, color);
        else
          fill(l + fStartInset, t + k, r - fEndInset, t + k + 1, color);
      }
      // The companion is confined to this view's frame by the clip, which is put back even if the
      // intersection was not valid.
      if (fCompanion && Window() && fCompanion->Window() == Window()) {
        PRect saved = canvas.bounds;
        PRect clip = saved.Intersection(f);
        if (clip.IsValid()) {
          canvas.bounds = clip;
          fCompanion->Draw(canvas);
        }
        canvas.bounds = saved;
      }
      break;
    }
  }
}

bool UIFrameView::Layout(float width, float height) {
  if (Orientation() != kFrameContainer) return false;
  UIView* child = ChildAt(0);
  if (!child) return false;
  const float t = float(fThickness);
  const PRect f = Frame();
  // With thickness 3 and width 100 the child starts 3 pixels in and is 94 wide. A child with
  // orientation 0 is just resized; otherwise its own Layout runs and its answer is passed on.
  child->MoveTo(PPoint(f.left + t, f.top + t), false);
  child->ResizeTo(width - 2 * t, height - 2 * t, false);
  if (child->Orientation() != 0) return child->Layout(width - 2 * t, height - 2 * t);
  return false;
}

void UIFrameView::UpdateSizeLimits() {
  UIView* child = ChildAt(0);
  if (!child) return;
  // A negative preferred width makes a plain child compute its size; after that its present frame
  // size is taken as the preferred one.
  float own_w;
  GetPreferredSize(&own_w, nullptr);
  if (child->Orientation() != 0) {
    child->UpdateSizeLimits();
  } else if (own_w < 0) {
    child->ComputePreferredSize();
  } else {
    child->SetPreferredSize(child->Frame().Width(), child->Frame().Height());
  }
  // Own limits inside the constructed ones, the child's preferred size
  // inside its own limits.
  float min_w, max_w, min_h, max_h, i_min_w, i_max_w, i_min_h, i_max_h;
  GetSizeLimits(&min_w, &max_w, &min_h, &max_h);
  GetInitialLimits(&i_min_w, &i_max_w, &i_min_h, &i_max_h);
  // Both limits are held in the initial range: with 1 to 6000 as that range, a minimum of 0
  // becomes 1 and a maximum of 9000 becomes 6000.
  SetMeasuredLimits(
      std::min(std::max(min_w, i_min_w), i_max_w), std::max(std::min(max_w, i_max_w), i_min_w),
      std::min(std::max(min_h, i_min_h), i_max_h), std::max(std::min(max_h, i_max_h), i_min_h));
  float c_min_w, c_max_w, c_min_h, c_max_h, c_w, c_h;
  child->GetSizeLimits(&c_min_w, &c_max_w, &c_min_h, &c_max_h);
  child->GetPreferredSize(&c_w, &c_h);
  // The maximum is applied last, so it wins should the two limits contradict each other.
  c_w = std::min(std::max(c_w, c_min_w), c_max_w);
  c_h = std::min(std::max(c_h, c_min_h), c_max_h);
  child->SetPreferredSize(c_w, c_h);
  if (Orientation() == kFrameContainer) {
    // For a container these values replace the limits set above: a child of 20 to 200 in a frame
    // of thickness 2 gives 24 to 204.
    const float e = 2 * float(fThickness);
    SetMeasuredLimits(c_min_w + e, c_max_w + e, c_min_h + e, c_max_h + e);
    SetPreferredSize(c_w + e, c_h + e);
  }
  ApplySizeRules();
}

void UIFrameView::ComputePreferredSize() {
  // The length along the lines is read back and stored unchanged, as just the size across them is
  // set here.
  if (fKind == 3) {
    if (fVertical) {
      float h;
      GetPreferredSize(nullptr, &h);
      SetPreferredSize(12, h);
      SetMeasuredLimits(12, 12, -1, -1);
    } else {
      float w;
      GetPreferredSize(&w, nullptr);
      SetPreferredSize(w, 12);
      SetMeasuredLimits(-1, -1, 12, 12);
    }
  }
  ApplySizeRules();
}
