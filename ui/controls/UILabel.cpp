/*
 * Measures and draws one styled text and passes clicks on to callbacks. ComputePreferredSize turns
 * the text's layout into a preferred size; changes of text reach it through Relayout, which asks
 * the window for a layout when the frame no longer fits. Draw uses the same text, or a shortened
 * copy where room is lacking, and paints it several times in different colours to put a shadow
 * under it. The hover state kept by MouseMoved picks the text colour and also opens the last of
 * the click callbacks.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/raster/Blits.h"
#include "graphics/raster/ColorMath.h"
#include "graphics/raster/ColorRoles.h"
#include "graphics/raster/PBitmap.h"
#include "graphics/text/PFontManager.h"
#include "graphics/text/PStyledText.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UIControlSupport.h"
#include "ui/window/UIWindowBase.h"

namespace {

constexpr uint32_t kDefaultLabelFlags = kViewDraws | kViewWidthFollowsContent |
                                        kViewHeightFollowsContent | kViewMinWidthFollowsContent |
                                        kViewMinHeightFollowsContent;

}  // namespace

// The label takes over `text`, which must not be null because the constructor measures it at once.
UILabel::UILabel(PStyledText* text, uint32_t color, bool line_height, uint32_t view_flags)
    : UIView(PRect(0, 0, 64, 10), nullptr, view_flags, 1, 6000, 1, 6000, -2, 0),
      fText(text),
      fTextColor(color),
      fLineHeight(line_height) {
  ComputePreferredSize();
}

// Null text is treated as empty. The black passed to PStyledText is a starting value, since Draw
// sets a colour before each pass.
UILabel::UILabel(const char* text, PFont* font, uint32_t color, bool line_height)
    : UILabel(new PStyledText(text ? text : "", font, 0xff000000), color, line_height,
              kDefaultLabelFlags) {}

UILabel* UILabel::UILabelWithString(const PString& text, PFont* font, uint32_t color,
                                    bool line_height) {
  return new UILabel(new PStyledText(text, font, 0xff000000), color, line_height,
                     kDefaultLabelFlags);
}

UILabel* UILabel::UILabelWithShadow(const char* text, uint32_t color, int32_t shadow_mode,
                                    uint32_t shadow_color, PFont* font, uint32_t view_flags) {
  auto* label = new UILabel(new PStyledText(text ? text : "", font, 0xff000000), color, false,
                            view_flags | 0x40);
  // The shadow can be set after the constructor has measured, because it adds nothing to the
  // preferred size.
  label->fShadowMode = shadow_mode;
  label->fShadowColor = shadow_color;
  return label;
}

UILabel* UILabel::UILabelPlain(const char* text, bool line_height) {
  return new UILabel(text, nullptr, kRoleNormalText, line_height);
}

UILabel* UILabel::UILabelPlainString(const PString& text, bool line_height) {
  return UILabelWithString(text, nullptr, kRoleNormalText, line_height);
}

UILabel::~UILabel() = default;

// --- Measuring ---

void UILabel::ComputePreferredSize() {
  fMeasures++;
  fText->DropLayout();
  int32_t iw = 0, ih = 0;
  fText->GetLayoutSize(&iw, &ih);
  float w = float(iw), h = float(ih);
  if (fLineHeight) {
    float t = 0;
    const float line = PFontManager::LineHeight(&t, fText->Font());
    // Draw moves the text down by the same t, so a tall text needs that much more height. With a
    // line of 14 and t of 2, a text 16 high gives 18, and one 12 high gives 14.
    h = h >= line ? h + t : line;
  }
  SetPreferredSize(w, h);
  const uint32_t flags = Flags();
  SetMeasuredLimits((flags & kViewMinWidthFollowsContent) ? w : -1,
                    (flags & kViewMaxWidthFollowsContent) ? w : -1,
                    (flags & kViewMinHeightFollowsContent) ? h : -1,
                    (flags & kViewMaxHeightFollowsContent) ? h : -1);
  // Fixed sizes replace the preferred size after the limits were taken from the text. A text 80
  // wide with a fixed width of 120 prefers 120, yet its content-based minimum stays 80. Zero means
  // no fixed size.
  float pw, ph;
  GetPreferredSize(&pw, &ph);
  if (fFixedWidth != 0) pw = float(fFixedWidth);
  if (fFixedHeight != 0) ph = float(fFixedHeight);
  SetPreferredSize(pw, ph);
  ApplySizeRules();
}

// --- Drawing ---

void UILabel::Draw(PBitmap& canvas) {
  PRect frame = Frame();
  // The background fills the frame before the scroll offset is applied, so it stays in place while
  // the text moves.
  if (fBackground != 0) FillRect(canvas, frame, 1, ResolveControlColor(fBackground));
  const PPoint scroll = ScrollOffset();
  frame = frame.OffsetCopy(PPoint(-std::floor(scroll.x + 0.499f), -std::floor(scroll.y + 0.499f)));

  int32_t tw = 0, th = 0;
  fText->GetLayoutSize(&tw, &th);
  PStyledText* shown = fText.get();
  std::unique_ptr<PStyledText> cut;
  // The room is what the frames around the label leave visible, whatever
  // part of it this pass redraws, so every pass cuts alike.
  const PRect own = Frame();
  float visible_right = own.right;
  for (const UIView* up = Parent(); up; up = up->Parent())
    visible_right = std::min(visible_right, up->Frame().right);
  // The horizontal offset costs room in either direction. For a label from 10 to 110 in a parent
  // ending at 90, with an offset of -2.5, the room is 80 - 3 = 77.
  const int32_t room =
      int32_t(visible_right - own.left) - int32_t(std::ceil(std::fabs(fOffsetX)));
  // Text with a line break is not shortened, and neither is any text when no room is left.
  if (fTruncatesToFit && tw > room && room > 0 && !std::strchr(fText->Text(), '\n')) {
    // Shortening works on a copy so that fText keeps the full text for measuring and for later
    // passes with more room. The size is read again because the alignment below depends on it.
    cut = std::make_unique<PStyledText>(*fText);
    cut->Truncate(room, false, cut->IsRich());
    cut->GetLayoutSize(&tw, &th);
    shown = cut.get();
  }
  PPoint p = frame.LeftTop();
  // Centring gives an odd spare pixel to the left side: a text 41 wide in a frame of 100 starts at
  // 30 and leaves 29 on the right. Values other than 1 and 2 align left.
  if (fAlignment == 2)
    p.x = frame.right - float(tw);
  else if (fAlignment == 1)
    p.x += std::floor((frame.Width() - float(tw) + 1) * 0.5f);
  if (fLineHeight) {
    float t = 0;
    PFontManager::LineHeight(&t, fText->Font());
    p.y += t;
  }
  p.x += fOffsetX;
  p.y += fOffsetY;

  uint32_t color = ResolveControlColor(fHover ? fHoverColor : fTextColor);
  // The set alpha replaces the colour's own before the disabled colour is derived, so both carry
  // it into that step. Just the low byte counts, and shadow colours are not touched.
  if (fAlphaSet) color = (color & 0x00ffffffu) | (uint32_t(fAlpha & 0xff) << 24);
  const uint32_t disabled = DisabledControlColor(this, color);
  const bool enabled = IsEnabled();

  // Each pass sets its own colour because they all share one text object. The main pass has to
  // come last to lie over the shadows.
  auto draw_at = [&](float dx, float dy, uint32_t c) {
    shown->SetColor(c);
    shown->Draw(canvas, PPoint(p.x + dx, p.y + dy));
  };
  switch (fShadowMode) {
    case 1: {
      // The background is sampled at the text's origin before anything is drawn over it. The
      // weights add up to 256, so the limit of 40960 stands for a brightness of 160: a grey of
      // 0xa0 still gets the shadow, 0x9f does not.
      const uint32_t under = canvas.PixelAtPoint(p);
      const int32_t weighted = 76 * int32_t((under >> 16) & 0xff) +
                               152 * int32_t((under >> 8) & 0xff) + 28 * int32_t(under & 0xff);
      if (weighted < 40960) {
        // On a dark background the shadow would not show: grey text is
        // lifted instead.
        uint32_t c = enabled ? color : disabled;
        if (fTextColor == 0xff787878) c = enabled ? 0xffbbbbbb : 0xff808080;
        draw_at(0, 0, c);
        return;
      }
      draw_at(1, 1, fShadowColor);
      break;
    }
    case 2:
    case 4:
      // Four shifted copies form a one-pixel outline. Mode 4 adds a second set two pixels out.
      draw_at(1, 0, fShadowColor);
      draw_at(-1, 0, fShadowColor);
      draw_at(0, -1, fShadowColor);
      draw_at(0, 1, fShadowColor);
      if (fShadowMode == 4) {
        draw_at(2, 0, fShadowColor);
        draw_at(-2, 0, fShadowColor);
        draw_at(0, -2, fShadowColor);
        draw_at(0, 2, fShadowColor);
      }
      break;
    case 3:
      draw_at(2, 2, fShadowColor);
      break;
    default:
      break;
  }
  draw_at(0, 0, enabled ? color : disabled);
}

// --- Pointer ---

void UILabel::MouseMoved(PPoint, int32_t transit, PMessage*) {
  // Other transit values leave the state alone, so moving within the label causes no redraw.
  if (transit == 2 || transit == 3) {
    fHover = transit == 2;
    Invalidate(false);
  }
}

void UILabel::MouseDown(PPoint, int32_t buttons, int32_t clicks, int32_t) {
  // The branches are tried in order, and a missing callback lets the click fall through. A double
  // click on a hovered label that has no double_click_function ends in hovered_click_function. The
  // flag passed along is true for any button value other than 1.
  if (click_function && clicks == 1)
    click_function(this, buttons != 1);
  else if (double_click_function && clicks > 1)
    double_click_function(this, buttons != 1);
  else if (fHover && hovered_click_function)
    hovered_click_function(this);
}

// --- Texts ---

void UILabel::Relayout(bool immediate) {
  // Without a content-following flag the label is just redrawn and not measured again. Otherwise a
  // layout is requested when a followed side differs from the frame, and `immediate` carries it
  // out before returning.
  const uint32_t flags = Flags();
  if (flags & (kViewWidthFollowsContent | kViewHeightFollowsContent)) {
    ComputePreferredSize();
    float pw, ph;
    GetPreferredSize(&pw, &ph);
    const PRect frame = Frame();
    const float w = (flags & kViewWidthFollowsContent) ? pw : frame.Width();
    const float h = (flags & kViewHeightFollowsContent) ? ph : frame.Height();
    if ((w != frame.Width() || h != frame.Height()) && Window()) {
      Window()->RequestLayout(this, 0, PPoint());
      if (immediate) Window()->PerformLayout();
    }
  }
  Invalidate(false);
}

UILabel* UILabel::SetPlain(bool plain) {
  ControlLock lock(this);
  if (fText->SetPlain(plain)) {
    // Measured here as well because Relayout skips measuring when neither side follows the
    // content.
    ComputePreferredSize();
    Relayout(false);
  }
  return this;
}

bool UILabel::IsPlain() const {
  return fText->IsPlain();
}

// Null compares as empty text. With `relayout` off the label is neither measured nor redrawn,
// which is then up to the caller.
void UILabel::SetText(const char* text, bool relayout) {
  if (std::strcmp(fText->Text(), text ? text : "") == 0) return;
  ControlLock lock(this);
  fText->SetText(text);
  if (relayout) Relayout(true);
}

void UILabel::SetString(const PString& text, bool relayout) {
  if (*static_cast<PString*>(fText.get()) == text) return;
  if (Window()) {
    // A refused lock keeps the old text and skips the layout too.
    if (!Window()->Lock()) return;
    fText->SetString(text);
    Window()->Unlock();
  } else {
    fText->SetString(text);
  }
  if (relayout) Relayout(false);
}

const char* UILabel::Text() const {
  return fText->Text();
}

// Unlike Relayout, this resizes the label itself before asking for a layout, and it asks even when
// the size came out the same.
void UILabel::SetFont(PFont* font) {
  fText->SetFont(font);
  const uint32_t flags = Flags();
  if (flags & (kViewWidthFollowsContent | kViewHeightFollowsContent)) {
    ComputePreferredSize();
    float pw, ph;
    GetPreferredSize(&pw, &ph);
    const PRect frame = Frame();
    ResizeTo((flags & kViewWidthFollowsContent) ? pw : frame.Width(),
             (flags & kViewHeightFollowsContent) ? ph : frame.Height(), false);
    if (Window()) Window()->RequestLayout(this, 0, PPoint());
  }
  Invalidate(false);
}

PFont* UILabel::Font() const {
  return fText->Font();
}

void UILabel::SetColor(uint32_t color) {
  if (color == fTextColor) return;
  fTextColor = color;
  const int32_t a = int32_t(color >> 24);
  // The shadow fades three times as fast as the text: alpha 255 gives 255, 200 gives 255 - 165 =
  // 90, and 170 or less gives 0.
  const int32_t alpha = 255 - std::min(765 - 3 * a, 255);
  fShadowColor = (fShadowColor & 0x00ffffffu) | (uint32_t(alpha) << 24);
  Invalidate(false);
}

uint32_t UILabel::Color() const {
  return fText->Color();
}

// Once set, this alpha also overrides that of colours passed to SetColor later. No redraw is
// requested.
void UILabel::SetAlpha(int32_t alpha) {
  fAlpha = alpha;
  fAlphaSet = true;
}

void UILabel::SetAlignment(int32_t alignment) {
  fAlignment = alignment;
  Invalidate(false);
}

// Takes effect at the next ComputePreferredSize.
void UILabel::SetFixedSize(int32_t width, int32_t height) {
  fFixedWidth = width;
  fFixedHeight = height;
}

// Affects drawing and the room for the text, not the measured size. The caller has to ask for the
// redraw.
void UILabel::SetOffset(float x, float y) {
  fOffsetX = x;
  fOffsetY = y;
}

void UILabel::SetShadow(int32_t mode, uint32_t color) {
  fShadowMode = mode;
  fShadowColor = color;
}
