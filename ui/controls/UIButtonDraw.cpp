/*
 * Measures a button and paints it. ComputePreferredSize works from the label, detail and icons and
 * leaves the box, the label position and the label size in fields; ContentRect and Draw read those
 * fields, so a button has to be measured before it is drawn. Draw settles colours and positions
 * first and then paints, from the frame up to the texts, icons and arrows. It also changes state
 * on the way: it may put another or a shortened text into fLabel, and it borrows fOffText, the
 * canvas bounds and the detail's text and puts them back.
 */
#include <algorithm>
#include <cmath>

#include "framework/support/FourCC.h"
#include "graphics/icons/Icons.h"
#include "graphics/raster/Blits.h"
#include "graphics/raster/ColorMath.h"
#include "graphics/raster/ColorRoles.h"
#include "graphics/raster/PBitmap.h"
#include "graphics/text/PFont.h"
#include "graphics/text/PFontManager.h"
#include "graphics/text/PStyledText.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UIControlSupport.h"
#include "ui/controls/UIFrameBox.h"
#include "ui/window/UIWindowBase.h"

namespace {

// Compares the unmasked kind, while IsPushKind below is given the kind masked with 0x7f.
bool IsCheckKind(int32_t kind) {
  return kind == kButtonKindCheckBox || kind == kButtonKindRadio ||
         kind == kButtonKindCaptionCheckBox;
}

bool IsPushKind(int32_t base) {
  return base == kButtonKindPush || base == kButtonKindIconText || base == kButtonKindTextIcon;
}

// A style value that is either a metric role (0xRR0000 / 0xRRffff) or a
// plain number.
int32_t StyleMetric(uint32_t value) {
  // 0x020000 goes to ResolveControlMetric and 5 comes back as 5; 0xffffffff lies above 0xffffff
  // and so comes back as -1.
  if ((value & 0xff0000u) != 0 && value <= 0xffffffu) return ResolveControlMetric(value);
  return int32_t(value);
}

// Room kept between a text and the arrow after it.
constexpr float kTextToArrowGap = 4;

// The first column of `icon` with any ink (its width when none).
int32_t InkLeft(const PBitmap& icon) {
  // Columns run in the outer loop, so the first pixel with a non-zero top byte is also the
  // leftmost one.
  for (int32_t x = 0; x < icon.width; x++)
    for (int32_t y = 0; y < icon.height; y++)
      if ((icon.PixelAt(x, y) >> 24) != 0) return x;
  return icon.width;
}

// Rounds down to whole pixels, also below zero: a size of 25 in an extent of 20 gives -3. Draw
// clamps such label offsets later.
float Centered(float extent, float size) {
  return std::floor((extent - size) * 0.5f);
}

void DrawIcon(PBitmap& canvas, PBitmap* icon, float x, float y, int32_t alpha) {
  if (!icon) return;
  const PRect rect(x, y, x + float(icon->width), y + float(icon->height));
  if (alpha >= 255)
    DrawBitmap(canvas, *icon, rect, 1);
  else
    DrawBitmapAlpha(canvas, *icon, rect, 1, alpha);
}

}  // namespace

// The flag tells the caller who holds the reference: the label's font is only borrowed, while the
// one from FontByName has to be released after use.
PFont* UIButton::MeasureFont(bool* release) const {
  *release = false;
  if (fLabel && fLabel->Font()) return fLabel->Font();
  *release = true;
  return PFontManager::FontByName("system", 0, 0, 0);
}

// A positive box size is absolute; zero or a negative one is an offset from the frame's right or
// bottom edge. With a frame from 0 to 100 and a caption width of 30, fBoxWidth 14 gives 30 to 44,
// 0 gives 30 to 100 and -5 gives 30 to 95.
PRect UIButton::ContentRect() const {
  const PRect frame = Frame();
  PRect r(frame.left + fCaptionWidth, frame.top + fBoxTop, 0, 0);
  r.right = fBoxWidth > 0 ? r.left + fBoxWidth : frame.right + fBoxWidth;
  r.bottom = fBoxHeight > 0 ? r.top + fBoxHeight : frame.bottom + fBoxHeight;
  r.right = std::min(r.right, frame.right);
  r.bottom = std::min(r.bottom, frame.bottom);
  // Shifted after the clipping, so a raised box with fBoxTop 0 reaches two pixels above the frame.
  if (fBehavior & kButtonBoxRaised) r = r.OffsetCopy(PPoint(0, -2));
  return r;
}

// Sets the box and label fields by kind, then turns the content's width and height into size
// limits and a preferred size. A negative fLabelX or fLabelY is a signal to Draw to centre the
// label on that axis.
void UIButton::ComputePreferredSize() {
  bool release = false;
  PFont* font = MeasureFont(&release);
  int32_t a = 0, d = 0, g = 0;
  const int32_t fh = font ? font->GetHeight(&a, &d, &g) : 14;
  // Side of the square check box, one less than the font height: 14 gives 13.
  const float c = std::floor(float(fh) - 1);
  float t = 0;
  const float line = PFontManager::LineHeight(&t, font);
  const int32_t kind = fKind;
  const int32_t base = fKind & 0x7f;

  // The content box.
  if (kind == kButtonKindCheckBox || kind == kButtonKindRadio) {
    fCaptionWidth = std::max(fMinCaptionWidth, 0.0f) + 1;
    // Centres the box on one text line: with a line of 20 and a box of 13 it starts at 3.
    fBoxTop = std::floor((line - c) * 0.5f);
    fBoxWidth = fBoxHeight = c;
  } else if (kind == kButtonKindMenuField || kind == kButtonKindSpinField ||
             kind == kButtonKindCaptionCheckBox) {
    if (fDetail) {
      int32_t dw = 0, dh = 0;
      fDetail->GetLayoutSize(&dw, &dh);
      // The caption column follows the detail's width plus 10, but collapses to 0 without a second
      // text; fMinCaptionWidth can still widen it.
      fCaptionWidth = fSecondText.Length() == 0 ? 0 : float(dw) + 10;
      if (fMinCaptionWidth > 0 && fMinCaptionWidth > fCaptionWidth)
        fCaptionWidth = fMinCaptionWidth;
    } else {
      fCaptionWidth = std::max(fMinCaptionWidth, 0.0f);
    }
    if (kind == kButtonKindCaptionCheckBox) {
      fBoxTop = fDetail ? std::floor((line - c) * 0.5f) : 0;
      fBoxWidth = fBoxHeight = c;
    } else {
      // The two field kinds get their box width and height further down, once the label is
      // measured.
      fBoxTop = fBoxWidth = fBoxHeight = 0;
    }
  } else {
    fCaptionWidth = fBoxTop = fBoxWidth = fBoxHeight = 0;
  }

  // Draw may have left a truncated text in the label. The full text has to be back before
  // measuring, or the button would shrink to fit its own shortened label.
  if (fLabelShortened) {
    fLabel->SetString(fLabelText);
    fLabelShortened = false;
  }
  int32_t iw = 0, ih = 0;
  fLabel->GetLayoutSize(&iw, &ih);
  float w = float(iw), h = float(ih);
  fLabelWidth = w;
  fLabelHeight = h;

  float width, height;
  if (kind == kButtonKindMenuField || kind == kButtonKindSpinField) {
    fLabelX = 8;
    fLabelY = -1;
    fBoxHeight = line;
    // With a = 11 and a label 40 wide the box is 22 + 40 + 8 = 70; a caption of 30 makes the whole
    // button 100 wide.
    fBoxWidth = 2 * float(a) + w + 8;
    width = fBoxWidth + fCaptionWidth;
    height = line;
  } else if (kind == kButtonKindCheckBox || kind == kButtonKindRadio) {
    // The label starts one and a half font heights from the left, at 21 for a height of 14, which
    // clears the 13 pixel box.
    const float box = std::floor(float(fh) * 1.5f);
    fLabelX = box;
    fLabelY = t;
    width = (w > 0 ? box + w : fBoxWidth + fCaptionWidth) + 1;
    height = h + 1 + 3 > line ? h + t + 3 : line;
  } else if (kind == kButtonKindCaptionCheckBox) {
    fLabelX = 1;
    // With a detail present its size replaces the label's, so fLabelWidth and fLabelHeight then
    // describe the detail.
    if (fDetail) {
      int32_t dw = 0, dh = 0;
      fDetail->GetLayoutSize(&dw, &dh);
      w = float(dw);
      h = float(dh);
      fLabelWidth = w;
      fLabelHeight = h;
    }
    const float box = std::floor(float(fh) * 1.5f);
    width = box + w + 2;
    if (fMinCaptionWidth > 0 && box + fMinCaptionWidth > width) width = box + fMinCaptionWidth;
    fLabelY = t;
    height = h + 1 + 3 > line ? h + t + 3 : line;
  } else if (base == kButtonKindIcon) {
    // Without an icon both sizes become 1, which the test further down answers by keeping the
    // current frame size.
    width = fIcons[0] ? float(fIcons[0]->width) : 1;
    height = fIcons[0] ? float(fIcons[0]->height) : 1;
  } else if (base == kButtonKindIconText) {
    const float icon_width = (fIcons[0] ? float(fIcons[0]->width) : 0) + 6;
    fLabelX = icon_width;
    fLabelY = -1;
    width = (w > 0 ? w + icon_width : fBoxWidth + fCaptionWidth) + 1;
    height = h + 2 > line ? h + 2 : line;
  } else {
    fLabelX = -1;
    fLabelY = -1;
    // Fills the label up to a full line: with a line of 20 and a label 16 high, a push button gets
    // 4 extra pixels unless an override is set.
    fExtraHeight = line - h;
    width = w;
    height = h;
    int32_t dw = 0, dh = 0;
    if (fDetail) fDetail->GetLayoutSize(&dw, &dh);
    if ((fBehavior & kButtonDetailBelow) && fDetail) {
      width = std::max(float(dw), width);
      height = float(dh) + line;
    } else if ((fBehavior & kButtonDetailBeside) && fDetail) {
      width = std::max(width, w + float(dw) + 12);
    }
  }
  if (release && font) font->Release();

  // Negative overrides count as not set. They are applied here because the last branch above
  // writes fExtraHeight itself.
  if (fExtraHeightOverride >= 0) fExtraHeight = fExtraHeightOverride;
  if (fExtraWidthOverride >= 0) fExtraWidth = fExtraWidthOverride;
  // Zero makes ContentRect run to the frame's right edge; the widths computed above are not
  // affected.
  if (fBehavior & kButtonBoxSpansFrame) fBoxWidth = 0;

  const uint32_t flags = Flags();
  if (width <= 1 && height <= 1) {
    const PRect frame = Frame();
    SetPreferredSize(frame.Width(), frame.Height());
  } else {
    const bool push = IsPushKind(base);
    float min_w, max_w, min_h, max_h;
    GetSizeLimits(&min_w, &max_w, &min_h, &max_h);
    // The flags replace single limits with the measured content. A maximum that does not follow
    // the content is raised to the minimum where it would fall below it, so the pair stays in
    // order.
    if (flags & kViewMinWidthFollowsContent) min_w = width + (push ? 10 : 0);
    if (flags & kViewMinHeightFollowsContent) min_h = height + (push ? 4 : 0);
    if (flags & kViewMaxWidthFollowsContent)
      max_w = width + (push ? fExtraWidth : 0);
    else if (max_w < min_w)
      max_w = min_w;
    if (flags & kViewMaxHeightFollowsContent)
      max_h = height + (push ? fExtraHeight : 0);
    else if (max_h < min_h)
      max_h = min_h;
    SetMeasuredLimits(min_w, max_w, min_h, max_h);
    if (base == kButtonKindPush)
      SetPreferredSize(width + fExtraWidth, height + fExtraHeight);
    else
      SetPreferredSize(std::max(width, min_w), height);
  }
  // Reads the limits back after SetMeasuredLimits, so the minimum used as the preferred width is
  // the current one; the height is kept.
  if (flags & kViewPreferredWidthIsMin) {
    float min_w, pw, ph;
    GetSizeLimits(&min_w, nullptr, nullptr, nullptr);
    GetPreferredSize(&pw, &ph);
    SetPreferredSize(min_w, ph);
  }
  ApplySizeRules();
}

// x, y, dx and dy are offsets for the texts, while ix and iy are canvas positions for the icon. No
// path returns early, which matters because fOffText is restored in the last step.
void UIButton::Draw(PBitmap& canvas) {
  const PRect frame = Frame();
  const int32_t kind = fKind;
  const int32_t base = fKind & 0x7f;
  const bool check = IsCheckKind(kind);
  const bool enabled = IsEnabled();
  const bool on = fValue != 0;
  UIWindowBase* window = Window();

  // 1. Colours of this pass.
  uint32_t b0 = ResolveControlColor(fOffBackground == 1 ? kRoleButtonBackground : fOffBackground);
  uint32_t b1 =
      ResolveControlColor(fOnBackground == 1 ? kRoleSelectedButtonBackground : fOnBackground);
  int32_t alpha = 255;
  // Hovering may overwrite fOffText below, so that the later steps pick up the hover colour
  // without a case of their own.
  const uint32_t saved_off_text = fOffText;
  if (fBehavior & kButtonHoverHighlight) {
    if (fHover) {
      PPoint pointer;
      if (window) window->GetMouse(&pointer, nullptr);
      // The hover colours need the pointer to be inside the frame right now, not just fHover; the
      // hovered alpha depends on fHover alone.
      if (window && frame.Contains(pointer)) {
        b0 = ResolveControlColor(fHoverBackground);
        b1 = BlendColors(b1, 0x20ffffff);
        if (fHoverText != 1) fOffText = fHoverText;
      }
      alpha = fHoveredAlpha;
    } else {
      alpha = fRestingAlpha;
    }
  }

  // 2. The content box.
  const PRect r = ContentRect();

  // 3. Label and detail positions.
  float w = fLabelWidth, h = fLabelHeight;
  float x = 0, y = 0, dx = 0, dy = 0;
  int32_t dw = 0, dh = 0;
  if (fDetail) fDetail->GetLayoutSize(&dw, &dh);
  if (fBehavior & kButtonDetailBeside) {
    x = fLabelX >= 0 ? fLabelX : Centered(frame.Width(), w);
    y = fLabelY >= 0 ? fLabelY : Centered(frame.Height(), h);
    // The detail ends 4 pixels before the box's right edge and shares the label's top.
    dx = r.right - frame.left - float(dw) - 4;
    dy = y;
  } else if (fBehavior & kButtonDetailBelow) {
    x = fLabelX >= 0 ? fLabelX : Centered(frame.Width(), w);
    if (kind & kButtonKindAlignLeft) x = 4;
    if (kind & kButtonKindAlignRight) x = r.right - frame.left - w - 2;
    // Centres both texts as one block with 2 pixels between them. In a frame 50 high, a label of
    // 16 and a detail of 14 give y = 9 and dy = 27.
    y = fLabelY >= 0 ? fLabelY : std::floor((frame.Height() - (float(dh) + h + 2)) * 0.5f);
    dx = fLabelX >= 0 ? fLabelX : Centered(frame.Width(), float(dw));
    if (kind & kButtonKindAlignLeft) dx = 4;
    if (kind & kButtonKindAlignRight) dx = r.right - frame.left - float(dw) - 2;
    dy = fLabelY >= 0 ? fLabelY : y + h + 2;
  } else if (kind == kButtonKindMenuField || kind == kButtonKindSpinField ||
             kind == kButtonKindCaptionCheckBox) {
    x = fLabelX >= 0 ? fLabelX : r.left - frame.left + Centered(r.Width(), w);
    y = fLabelY >= 0 ? fLabelY : r.top - frame.top + Centered(r.Height(), h);
    dx = 1;
    dy = y;
  } else {
    if (fSecondText.Length() > 0 && !check) {
      const PString& wanted = on ? fSecondText : fLabelText;
      // A label shortened in the last drawing differs from the wanted text, so it is reset and
      // measured in full here and shortened again in step 4 if needed.
      if (!(*fLabel == wanted)) {
        fLabel->SetString(wanted);
        fLabelShortened = false;
        int32_t lw = 0, lh = 0;
        fLabel->GetLayoutSize(&lw, &lh);
        fLabelWidth = w = float(lw);
        fLabelHeight = h = float(lh);
      }
    }
    x = fLabelX >= 0 ? fLabelX : Centered(frame.Width(), w);
    y = fLabelY >= 0 ? fLabelY : Centered(frame.Height(), h);
    if (fFixedLabelX >= 0) x = fFixedLabelX;
    y += fLabelYNudge;
  }
  // A label wider than the frame would get a negative offset; it starts at the left edge instead,
  // and may rise by two pixels at most.
  x = std::max(x, 0.0f);
  y = std::max(y, -2.0f);

  // 4. Shortening.
  if ((base & 0x20) && !check) {
    float room = r.Width() - fRightReserve;
    if (kind == kButtonKindMenuField) room -= 10;
    // A text keeps 4 px from the drop-down arrow's ink.
    if ((base & 0xf) == 7) {
      // The ink's place does not depend on its colour.
      if (PBitmap* arrow = RenderIcon(FrameworkTag("arrv"), 0xff000000u,
                                      int32_t(ScaledUISize(1)), 0))
        room = std::min(room, r.Width() - float(arrow->width) + float(InkLeft(*arrow)) -
                                  kTextToArrowGap);
    }
    // Leaves out the strip that DrawSpinTriangles uses at the right: 16 pixels for a box 20 high.
    if (kind == kButtonKindSpinField) room -= r.Height() - 4;
    // fLabelWidth holds the width of the full text even while a shortened one is shown, so a
    // button that grows gets its whole label back.
    if (x + fLabelWidth > room) {
      // Truncation starts from the full text again, since the label may already be cut for another
      // width.
      fLabel->SetString(fSecondText.Length() > 0 && on ? fSecondText : fLabelText);
      fLabel->Truncate(int32_t(room - x), fTruncateMode != 0, fLabel->IsRich());
      fLabelShortened = true;
    } else if (fLabelShortened) {
      fLabel->SetString(fLabelText);
      fLabelShortened = false;
    }
  }

  // 5. Icon position.
  PBitmap* icon = on && fIcons[1] ? fIcons[1] : fIcons[0];
  if (on && !fIcons[1] && check) icon = nullptr;
  float ix = 0, iy = 0;
  const float icon_w = icon ? float(icon->width) : 0;
  const float icon_h = icon ? float(icon->height) : 0;
  if (check) {
    if (fIcons[1]) {
      ix = r.left + (on ? Centered(r.Width(), float(fIcons[1]->width)) : 0);
      iy = r.top + Centered(r.Height(), float(fIcons[1]->height));
    }
  } else if (base == kButtonKindIcon) {
    ix = r.left + Centered(r.Width(), icon_w);
    iy = r.top + Centered(r.Height(), icon_h);
  } else if (base == kButtonKindIconDropDown) {
    ix = r.left + 4;
    iy = r.top + Centered(r.Height(), icon_h);
  } else if (base == kButtonKindIconText) {
    const float iw = icon_w + 6;
    if (kind & kButtonKindAlignLeft) {
      ix = r.left + 2;
      x = iw + 2;
    } else if (kind & kButtonKindAlignRight) {
      x = r.right - frame.left - w - 2;
      ix = frame.left + x - iw;
    } else {
      // The label moves right by half the icon's share and the icon sits in front of it. With x =
      // 22 and a 16 pixel icon, iw is 22, the label goes to 33 and the icon to 11, which leaves 6
      // pixels between them.
      x = x + std::floor(iw * 0.5f);
      ix = r.left + x - iw;
    }
    iy = r.top + Centered(r.Height(), icon_h);
  } else if (base == kButtonKindTextIcon) {
    const float iw = icon_w + 6;
    if (kind & kButtonKindAlignLeft) {
      ix = r.left + 2;
      x = iw + 2;
    } else if (kind & kButtonKindAlignRight) {
      ix = r.right - iw - 2;
      x = ix - frame.left - 2 - w;
    } else {
      // Mirror case, with the icon after the text. In a box 100 wide, a label of 40 starts at 30 -
      // 11 = 19 and the 16 pixel icon at 65, so 19 pixels stay free on both sides.
      x = x - std::floor(iw * 0.5f);
      ix = r.left + x + w + 6;
    }
    iy = r.top + Centered(r.Height(), icon_h);
  } else if (base == kButtonKindPush) {
    if (kind & kButtonKindAlignLeft) x = 4;
    if (kind & kButtonKindAlignRight) x = r.right - frame.left - w - 2;
  }

  // 6. Frame style.
  int32_t radius = ResolveControlMetric(on ? kRoleSelectedButtonRounding : kRoleButtonRounding);
  if (kind == kButtonKindMenuField || kind == kButtonKindSpinField || kind == kButtonKindCheckBox ||
      kind == kButtonKindCaptionCheckBox)
    radius = std::min(radius, 1);
  if (kind == kButtonKindRadio) radius = int32_t(r.Width()) / 2 - 1;
  // An edge colour of 0 falls back to the role, whereas for the edge width it is -1, so a width of
  // 0 is kept as given.
  const uint32_t edge =
      ResolveControlColor(on ? (fOnEdgeColor ? fOnEdgeColor : kRoleSelectedButtonEdge)
                             : (fOffEdgeColor ? fOffEdgeColor : kRoleButtonEdge));
  const int32_t edge_width =
      on ? (fOnEdgeWidth == -1 ? ResolveControlMetric(kRoleSelectedButtonEdgeWidth) : fOnEdgeWidth)
         : (fOffEdgeWidth == -1 ? ResolveControlMetric(kRoleButtonEdgeWidth) : fOffEdgeWidth);
  const int32_t own_radius = on ? fOnRadius : fOffRadius;
  // The button's own radius comes last and so overrides the cap of 1 set above for fields and
  // check boxes.
  if (own_radius != -1) radius = own_radius;
  const int32_t shading = StyleMetric(on ? fOnShading : fOffShading);

  // 7. Text colours.
  uint32_t text_color, detail_color;
  // Check kinds take the off colour in both states, because their text stands beside the box and
  // not on the selected fill.
  if (check) {
    text_color = ResolveControlColor(fOffText == 1 ? kRoleLabel : fOffText);
    detail_color = text_color;
  } else if (kind == kButtonKindMenuField || kind == kButtonKindSpinField) {
    text_color = ResolveControlColor(fOffText == 1 ? kRoleButtonText : fOffText);
    detail_color = ResolveControlColor(kRoleLabel);
  } else {
    text_color = on ? ResolveControlColor(fOnText == 1 ? kRoleSelectedButtonText : fOnText)
                    : ResolveControlColor(fOffText == 1 ? kRoleButtonText : fOffText);
    detail_color = text_color;
    if (fBehavior & kButtonDetailBeside) detail_color = WithAlpha(text_color, 0x80);
  }

  // 8. Paint by state.
  const bool copy = (kind & kButtonKindCopyBox) != 0;
  const bool flat = (kind & kButtonKindFlat) != 0;
  const int32_t box_height = int32_t(r.Height());
  if (enabled) {
    // The check box is a glyph rendered at the box height. Flat kinds skip the frame box but still
    // get their texts and icons.
    if (check) {
      const uint32_t code =
          !on ? FrameworkTag("ch0O")
              : (kind == kButtonKindRadio ? FrameworkTag("radi") : FrameworkTag("ch1F"));
      DrawIcon(canvas, RenderIcon(code, on ? b1 : text_color, box_height, 0), r.left, r.top, 255);
    } else if (!flat) {
      uint32_t fill = on ? b1 : b0;
      uint32_t e = edge;
      // The hover or resting alpha fades the unselected fill and edge; a selected button stays at
      // full strength.
      if (!on && alpha != 255) {
        fill = WithAlpha(fill, alpha);
        e = WithAlpha(e, alpha);
      }
      DrawFrameBox(&canvas, r, edge_width, e, radius, fill, shading, on, copy);
    }
  } else {
    const uint32_t fill = fDisabledFill != 1 ? ResolveControlColor(fDisabledFill)
                                             : DisabledControlColor(this, on ? b1 : b0);
    if (check) {
      const uint32_t code =
          !on ? FrameworkTag("ch0O")
              : (kind == kButtonKindRadio ? FrameworkTag("radi") : FrameworkTag("ch1F"));
      const uint32_t color = on ? fill : DisabledControlColor(this, text_color);
      DrawIcon(canvas, RenderIcon(code, color, box_height, 0), r.left, r.top, 255);
    } else if (!flat) {
      DrawFrameBox(&canvas, r, edge_width, DisabledControlColor(this, edge), radius, fill, shading,
                   on, copy);
    }
    // Dimmed after the painting above, because the empty check glyph already passes text_color
    // through DisabledControlColor and would be dimmed twice.
    text_color = DisabledControlColor(this, text_color);
    detail_color = DisabledControlColor(this, detail_color);
  }

  if (base & 0x20) {
    fLabel->SetColor(text_color);
    if (check) {
      fLabel->Draw(canvas, PPoint(frame.left + x, frame.top + y));
    } else {
      // The bounds serve as the clip and belong to the caller's canvas, so they are restored after
      // the label; an empty intersection skips the drawing.
      const PRect saved = canvas.bounds;
      canvas.bounds = saved.Intersection(r);
      if (canvas.bounds.IsValid()) fLabel->Draw(canvas, PPoint(r.left + x, r.top + y));
      canvas.bounds = saved;
    }
  }
  const PRect saved = canvas.bounds;
  if (fDetail && (fBehavior & (kButtonDetailBeside | kButtonDetailBelow | kButtonCaption))) {
    fDetail->SetColor(detail_color);
    canvas.bounds = saved.Intersection(frame);
    if (canvas.bounds.IsValid()) fDetail->Draw(canvas, PPoint(frame.left + dx, frame.top + dy));
    canvas.bounds = saved;
  }
  if (enabled && (fBehavior & kButtonCornerTexts) && fDetail) {
    // fDetail is reused to draw both corner texts, so its own string is kept here and set again
    // after the loop.
    const PString keep(fDetail->Text());
    canvas.bounds = saved.Intersection(frame);
    for (int i = 0; i < 2 && canvas.bounds.IsValid(); i++) {
      if (fCornerTexts[i].Length() == 0) continue;
      fDetail->SetString(fCornerTexts[i]);
      fDetail->SetColor(ResolveControlColor(fCornerColors[i]));
      int32_t cw = 0, ch = 0;
      fDetail->GetLayoutSize(&cw, &ch);
      const float cx = i == 0 ? frame.left + 2 : frame.right - float(cw) - 2;
      fDetail->Draw(canvas, PPoint(cx, frame.bottom - float(ch)));
    }
    canvas.bounds = saved;
    fDetail->SetString(keep);
  }

  // Icons after the texts.
  if (enabled) {
    if (!on && !check) DrawIcon(canvas, fIcons[0], ix, iy, alpha);
    if (on && fIcons[1]) DrawIcon(canvas, fIcons[1], ix, iy, 255);
  } else if (!check) {
    // A third icon is made for the disabled state and drawn at full strength; otherwise the normal
    // icon is drawn at alpha 0x80.
    if (fIcons[2])
      DrawIcon(canvas, fIcons[2], ix, iy, 255);
    else
      DrawIcon(canvas, on && fIcons[1] ? fIcons[1] : fIcons[0], ix, iy, 0x80);
  }

  // 9. Drop-down arrow.
  const int32_t ui_size = int32_t(ScaledUISize(1));
  if ((base & 0xf) == 7) {
    const uint32_t color = enabled ? text_color : text_color;
    if (PBitmap* arrow = RenderIcon(FrameworkTag("arrv"), color, ui_size, 0))
      DrawIcon(canvas, arrow, r.right - float(arrow->width),
               r.top + Centered(r.Height(), float(arrow->height)),
               enabled ? 255 : DisabledControlAlpha(this));
  }
  // 10. Bottom line.
  if (fBottomLine != 0)
    FillRect(canvas, PRect(frame.left, frame.bottom - 1, frame.right, frame.bottom), 1,
             ResolveControlColor(fBottomLine));
  // 11. Spin triangles.
  if (kind == kButtonKindSpinField) DrawSpinTriangles(canvas, r, b0);
  // 12. Sub-menu arrow.
  if (fBehavior & kButtonSubmenuArrow) {
    if (PBitmap* arrow = RenderIcon(FrameworkTag("arr>"), text_color, ui_size, 0))
      DrawIcon(canvas, arrow, r.right - float(arrow->width),
               r.top + Centered(r.Height(), float(arrow->height)), 255);
  }
  // 13. Hover triangle.
  if ((fBehavior & kButtonHoverTriangle) && fHover && enabled) {
    // A box 20 high gives tri = 2 and rows of 5, 3 and 1 pixels, each starting one pixel further
    // right, so the triangle points down in the lower right corner.
    const int32_t tri = int32_t(std::floor(r.Height() * 0.1f));
    const uint32_t color = ((fBehavior & kButtonTriangleSelected) && fValue > 0)
                               ? ResolveControlColor(kRoleSelectionActive)
                               : text_color;
    for (int32_t i = 0; i <= tri; i++) {
      const float ty = r.bottom - float(tri) - 1 + float(i);
      const float tx = r.right - float(2 * tri) - 1 + float(i);
      FillRect(canvas, PRect(tx, ty, tx + float(2 * tri + 1 - 2 * i), ty + 1), 1, color);
    }
  }
  // 14.
  fOffText = saved_off_text;
}

// For a box 20 high, n is 11 and mid is the box top plus 8. The upper triangle has rows of 11, 9,
// 7, 5, 3 and 1 pixels from top + 8 up to top + 3, the lower one the same rows from top + 11 down
// to top + 16. A height of 9 or less draws nothing.
void UIButton::DrawSpinTriangles(PBitmap& canvas, const PRect& r, uint32_t b0) {
  const uint32_t sel = ResolveControlColor(kRoleSelectedButtonBackground);
  const uint32_t sel1 = BlendColors(sel, 0x60000000);
  const uint32_t sel2 = BlendColors(sel, 0x60ffffff);
  // Dark backgrounds get a lighter triangle and others a darker one, so that it stands out either
  // way.
  const uint32_t base =
      Luminance(b0) < 0x40 ? BlendColors(b0, 0x60ffffff) : BlendColors(b0, 0x60000000);
  const uint32_t base1 = BlendColors(base, 0x40000000);
  const uint32_t base2 = BlendColors(base, 0x40ffffff);
  const float x0 = r.right - (r.Height() - 4) + 1;
  const int32_t n = int32_t(r.Height()) - 9;
  const float mid = r.top + std::floor(r.Height() * 0.5f) - 2;
  // Each row is two pixels narrower than the last; an odd width ends at 1.
  float x = x0;
  for (int32_t width = n, i = 0; width > 0; width -= 2, i++, x += 1) {
    const float y = mid - float(i);
    FillRect(canvas, PRect(x, y, x + 1, y + 1), 1, spin_highlight == 1 ? sel1 : base1);
    FillRect(canvas, PRect(x + 1, y, x + float(width), y + 1), 1, spin_highlight == 1 ? sel : base);
  }
  x = x0;
  for (int32_t width = n, i = 0; width > 0; width -= 2, i++, x += 1) {
    const float y = mid + 3 + float(i);
    FillRect(canvas, PRect(x, y, x + float(width) - 1, y + 1), 1, spin_highlight == 2 ? sel : base);
    FillRect(canvas, PRect(x + float(width) - 1, y, x + float(width), y + 1), 1,
             spin_highlight == 2 ? sel2 : base2);
  }
}
