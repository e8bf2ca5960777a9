/*
 * Puts a caption beside or above its first child, or hides it when room is short. UpdateSizeLimits
 * measures the text and child and must run before Layout, which uses the stored text size to pick
 * the arrangement. Layout records its choice in fShown, fAbove and fColumn; Draw and the next
 * UpdateSizeLimits follow them. A change of arrangement makes Layout return true, because the
 * limits measured for the old one no longer fit.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/raster/ColorMath.h"
#include "graphics/text/PFontManager.h"
#include "graphics/text/PStyledText.h"
#include "ui/controls/detail/UIPanelSupport.h"
#include "ui/controls/UIPanels.h"
#include "ui/window/UIWindowBase.h"

namespace {

constexpr int32_t kGroupLayout = 104;
constexpr float kCaptionGap = 8;  // between the caption text and the child

constexpr uint32_t kGroupBoxFlags = kViewDraws | kViewWidthFollowsContent |
                                    kViewHeightFollowsContent | kViewMinWidthFollowsContent |
                                    kViewMinHeightFollowsContent;

}  // namespace

// The styled text belongs to this object and is deleted in the destructor. The other constructors
// end up here, so the layout code and child are set up in one place.
UIGroupBox::UIGroupBox(const char* caption, float caption_width, UIView* child, int32_t flags,
                       PFont* font, uint32_t caption_color)
    : UIView(PRect(0, 0, 1, 1), nullptr, kGroupBoxFlags, 1, 6000, 1, 1024, 0, 0),
      fCaptionColor(caption_color),
      fCaption(new PStyledText(caption, font, caption_color)),
      fWantedWidth(caption_width),
      fFlags(flags) {
  SetOrientation(kGroupLayout);
  if (child) AddChild(child);
}

UIGroupBox::UIGroupBox(const PString& caption, float caption_width, UIView* child, int32_t flags,
                       PFont* font, uint32_t caption_color)
    : UIGroupBox(caption.Text(), caption_width, child, flags, font, caption_color) {}

UIGroupBox::UIGroupBox(const PString& caption, uint32_t caption_color)
    : UIGroupBox(caption.Text(), -1, nullptr, 0, nullptr, caption_color) {}

UIGroupBox::~UIGroupBox() {
  delete fCaption;
}

const char* UIGroupBox::Caption() const {
  return fCaption->Text();
}

int32_t UIGroupBox::SetCaption(const char* text, bool invalidate) {
  const char* current = fCaption->Text();
  // Null and empty text count as equal, and an unchanged caption returns before any locking or
  // redrawing.
  if (std::strcmp(current ? current : "", text ? text : "") == 0) return 0;
  UIWindowBase* window = Window();
  if (window) {
    // A refused lock gives -1 and leaves the old caption in place.
    if (!window->Lock()) return -1;
    fCaption->SetText(text);
    window->Unlock();
  } else {
    fCaption->SetText(text);
  }
  if (invalidate) Invalidate(false);
  return 0;
}

void UIGroupBox::Draw(PBitmap& canvas) {
  if (!fShown) return;
  const PRect f = Frame();
  const PPoint scroll = ScrollOffset();
  // Rounds the scroll offset to whole pixels, with halves going down: 2.5 gives 2, 2.6 gives 3.
  PPoint at(f.left - std::floor(scroll.x + 0.499f), f.top - std::floor(scroll.y + 0.499f));
  // Without kOwnTextHeight the caption is placed by the default font's line, matching the height
  // used when measuring.
  if (!(fFlags & kOwnTextHeight)) {
    float offset = 0;
    PFontManager::LineHeight(&offset, nullptr);
    at.y += offset;
  }
  uint32_t color = ResolvePanelColor(fCaptionColor, 0xff000000);
  if (!IsEnabled() && Window())
    color = BlendColorsOver(color, Window()->DisabledTint(), Window()->DisabledAlpha());
  fCaption->SetColor(color);
  fCaption->Draw(canvas, at);
}

void UIGroupBox::UpdateSizeLimits() {
  int32_t tw = 0, th = 0;
  fCaption->GetLayoutSize(&tw, &th);
  fTextWidth = float(tw);
  fTextHeight = (fFlags & kOwnTextHeight) ? float(th) : PFontManager::LineHeight(nullptr, nullptr);
  UIView* c = ChildAt(0);
  float c_min_w = 0, c_max_w = 0, c_min_h = 0, c_max_h = 0, c_w = 0, c_h = 0;
  if (c) {
    c->UpdateSizeLimits();
    c->GetSizeLimits(&c_min_w, &c_max_w, &c_min_h, &c_max_h);
    c->GetPreferredSize(&c_w, &c_h);
  }
  float own_w;
  GetPreferredSize(&own_w, nullptr);
  const float text_h = fTextHeight;
  // No size has been set yet, so the caption is assumed to sit beside the child. With text 52
  // wide, a wanted width of 100 and a child minimum of 30, the minimum is 30 if the caption may
  // hide, 52 if it may go above, and otherwise 130.
  if (own_w < 0) {
    fShown = 1;
    fAbove = 0;
    const float column = std::max(fWantedWidth, fTextWidth + kCaptionGap);
    float min_w;
    if (fFlags & kMayHide)
      min_w = c_min_w;
    else if (fFlags & kMayGoAbove)
      min_w = std::max(fTextWidth, c_min_w);
    else
      min_w = column + c_min_w;
    SetMeasuredLimits(min_w, -1, std::max(text_h, c_min_h), std::max(text_h, c_max_h));
    SetPreferredSize(column + c_w, std::max(text_h, c_h));
  } else if (!c) {
    SetMeasuredLimits(fTextWidth, fTextWidth, text_h, text_h);
    SetPreferredSize(fTextWidth, text_h);
  } else if (fShown && !fAbove) {
    // Uses the column chosen by the last Layout, which may be narrower than the wanted width.
    const float column = std::max(fColumn, 0.0f);
    SetMeasuredLimits(column + c_min_w, column + c_max_w, std::max(text_h, c_min_h),
                      std::max(text_h, c_max_h));
    SetPreferredSize(column + c_w, std::max(text_h, c_h));
  } else if (fShown) {
    // Above the child: the maximum width never below the minimum.
    const float min_w = std::max(fTextWidth, c_min_w);
    // With text 80 wide and a child of 20 to 50, the minimum is 80 and the maximum is raised from
    // 50 to 80.
    const float max_w = std::max(std::min(c_max_w, fTextWidth), min_w);
    SetMeasuredLimits(min_w, max_w, text_h + c_min_h, text_h + c_max_h);
    SetPreferredSize(std::max(c_w, fTextWidth), text_h + c_h);
  } else {
    // A hidden caption takes no room, so the child's own sizes stand.
    SetMeasuredLimits(c_min_w, c_max_w, c_min_h, c_max_h);
    SetPreferredSize(c_w, c_h);
  }
  ApplySizeRules();
}

bool UIGroupBox::Layout(float width, float height) {
  UIView* c = ChildAt(0);
  if (!c) return false;
  float c_min_w, c_max_w, c_min_h, c_max_h;
  c->GetSizeLimits(&c_min_w, &c_max_w, &c_min_h, &c_max_h);
  // Kept to detect a changed arrangement at the end.
  const uint8_t old_shown = fShown, old_above = fAbove;
  const float text_h = fTextHeight;
  float column;
  float e = 0;
  auto beside = [&] {
    fShown = 1;
    fAbove = 0;
    SetMeasuredLimits(-1, -1, std::max(text_h, c_min_h), std::max(text_h, c_max_h));
  };
  if (fFlags == 0) {
    column = fWantedWidth >= fTextWidth + kCaptionGap ? fWantedWidth : fTextWidth + kCaptionGap;
    beside();
  } else {
    // Room is what the child's minimum leaves over. With width 200, child minimum 120, text 60 and
    // wanted width 100, room is 80: too little for 100, but enough for the text, so a caption that
    // may shrink gets a column of 80. At width 170 room is 50, and the caption has to hide or go
    // above.
    const float room = width - c_min_w;
    const float want = std::max(fTextWidth + kCaptionGap, fWantedWidth);
    if (room >= want || !(fFlags & kMayShrink)) {
      column = want;
      beside();
    } else if (room >= fTextWidth) {
      // Here the gap after the text may shrink, down to nothing.
      column = room;
      beside();
    } else if (fFlags & kMayHide) {
      // Tested before kMayGoAbove, so hiding wins when both flags are set.
      column = 0;
      fShown = 0;
      fAbove = 0;
      SetMeasuredLimits(-1, -1, c_min_h, c_max_h);
    } else if (fFlags & kMayGoAbove) {
      column = 0;
      fShown = 1;
      fAbove = 1;
      e = text_h;
      // The child gets the height left under the caption line.
      height -= text_h;
      SetMeasuredLimits(-1, -1, text_h + c_min_h, text_h + c_max_h);
    } else {
      column = fTextWidth + kCaptionGap;
      beside();
    }
  }
  fColumn = column;
  const PRect f = Frame();
  c->MoveTo(PPoint(f.left + column, f.top + e), true);
  // The child's limits win over the space left, so a child with a large minimum can reach past the
  // given width.
  const float w = std::min(std::max(width - column, c_min_w), c_max_w);
  const float h = std::min(std::max(height, c_min_h), c_max_h);
  c->ResizeTo(w, h, false);
  const bool again = c->Layout(w, h);
  return again || fShown != old_shown || fAbove != old_above;
}
