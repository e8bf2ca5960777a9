// The image toggle and the drop target view.

#include <algorithm>
#include <cmath>

#include "framework/app/PMessage.h"
#include "graphics/icons/Icons.h"
#include "graphics/raster/Blits.h"
#include "graphics/raster/ColorMath.h"
#include "graphics/raster/ColorRoles.h"
#include "graphics/raster/PBitmap.h"
#include "graphics/text/PFont.h"
#include "graphics/text/PFontManager.h"
#include "graphics/text/PStyledText.h"
#include "ui/controls/detail/UIDropTarget.h"
#include "ui/controls/detail/UIImageToggle.h"
#include "ui/controls/UIListItem.h"
#include "ui/window/UIWindowBase.h"
#include "ui/window/UIWindowServices.h"

// --- UIImageToggle ---

UIImageToggle::UIImageToggle(UIView* target, bool expanded, int32_t* bound_state, PFont* font)
    : UIView(PRect(0, 0, 1, 1), nullptr, 72, 1, 6000, 1, 6000, 0, 0) {
  // This only records the target and state. Apply is not called, so the target's visibility and
  // the bound word stay as they are until the first change.
  SetTarget(target, expanded, bound_state);
  float s;
  if (font) {
    int32_t ascent = 0, descender = 0;
    font->GetHeight(&ascent, &descender, nullptr);
    // The descender is negative below the baseline, so subtracting adds it: 12 and -3 give 15.
    s = float(ascent - descender);
  } else {
    s = PFontManager::TextHeight(nullptr);
  }
  UIListItem::ExpanderIcons(&fOpenIcon, &fClosedIcon, int32_t(s));
  SetFixedHeight(s);
  SetFixedWidth(s);
}

void UIImageToggle::SetTarget(UIView* target, bool expanded, int32_t* bound_state) {
  fTarget = target;
  fExpanded = expanded ? 1 : 0;
  fBoundState = bound_state;
  // The flag is added to those the target already has, and is not taken off an earlier target.
  if (target) target->SetFlags(target->Flags() | kViewCollapsesWhenHidden);
}

void UIImageToggle::SetExpanded(bool expanded) {
  // An unchanged state returns before Apply, so the bound word is not rewritten then.
  if ((fExpanded != 0) == expanded) return;
  fExpanded = expanded ? 1 : 0;
  Apply();
}

void UIImageToggle::Apply() {
  // The bound word is written before anything else, so it follows the state even when there is no
  // target.
  if (fBoundState) *fBoundState = fExpanded;
  UIWindowAutoLock lock(Window(), true);
  if (!fTarget) {
    Invalidate(false);
    return;
  }
  // Showing a view that is not hidden would push its hide count below zero,
  // so each side only acts on a target in the other state.
  UIView* parent = fTarget->Parent();
  bool hidden = parent ? fTarget->IsHiddenIn(parent) : fTarget->HideCount() > 0;
  if (fExpanded) {
    // The limits are refreshed before the target is shown, so the layout requested below works
    // with current ones.
    fTarget->UpdateSizeLimits();
    if (hidden) fTarget->Show();
  } else if (!hidden) {
    fTarget->Hide();
  }
  Invalidate(false);
  fTarget->InvalidateLayout();
  // Showing or hiding the target can move other views, so the whole view tree is repainted and not
  // just the target.
  fTarget->TopView()->Invalidate(false);
}

void UIImageToggle::Draw(PBitmap& canvas) {
  PBitmap* icon = fExpanded ? fOpenIcon : fClosedIcon;
  if (!icon) return;
  PRect f = Frame();
  DrawBitmap(canvas, *icon,
             PRect(f.left, f.top, f.left + float(icon->width), f.top + float(icon->height)), 1);
}

void UIImageToggle::MouseDown(PPoint point, int32_t, int32_t, int32_t) {
  PRect inner = Frame();
  // A two-pixel border ignores presses: in a 16 by 16 view only the inner 12 by 12 reacts. Button
  // and click count don't matter, so a double click toggles twice.
  inner.InsetBy(2, 2);
  if (!inner.Contains(point)) return;
  fExpanded = fExpanded ? 0 : 1;
  Apply();
}

// --- UIDropTarget ---

UIDropTarget::UIDropTarget(const char* text, uint32_t code1, uint32_t code2, uint32_t code3,
                           uint32_t code4)
    : UIView(PRect(0, 0, 32, 32), nullptr, 0x4a, 1, 6000, 1, 6000, 0, 0) {
  AddCodes(code1, code2, code3, code4);
  SetHelpText("Drop Target");
  // Null text becomes "", so the text form always has a styled text, even with nothing to show.
  fText = new PStyledText(text ? text : "", nullptr, 0xff000000);
}

UIDropTarget::UIDropTarget(uint32_t code1, uint32_t code2, uint32_t code3, uint32_t code4)
    : UIView(PRect(0, 0, 32, 32), nullptr, 0x4a, 1, 6000, 1, 6000, 0, 0) {
  AddCodes(code1, code2, code3, code4);
  SetHelpText("Drop Target");
  fIconForm = true;
  // The icon is three quarters of a line high, rounded down: a line of 18 gives 13.
  int32_t size = int32_t(0.75f * PFontManager::LineHeight(nullptr, nullptr));
  fOnIcon = RenderIcon(FrameworkTag("dba<"), kRoleSelectionActive, size, 0);
  fOffIcon = RenderIcon(FrameworkTag("dba<"), kRoleButtonText, size, 0);
}

UIDropTarget::~UIDropTarget() {
  delete fText;
  fText = nullptr;
  // The second argument tells the handler whether the view lives on: false here, true when it is
  // switched off in use. fText is already null, so a SetText from the handler does nothing.
  if (fOn && off_function) off_function(this, false);
}

void UIDropTarget::AddCodes(uint32_t code1, uint32_t code2, uint32_t code3, uint32_t code4) {
  // A zero slot is free and a zero code is skipped, so adding B, 0, C to {A, 0, 0, 0} gives {A, B,
  // C, 0}. Codes that find no free slot are dropped.
  uint32_t* slots = AcceptedDropCodes();
  for (uint32_t code : {code1, code2, code3, code4}) {
    if (code == 0) continue;
    for (int32_t i = 0; i < 4; i++)
      if (slots[i] == 0) {
        slots[i] = code;
        break;
      }
  }
}

bool UIDropTarget::Accepts(uint32_t code) {
  uint32_t* slots = AcceptedDropCodes();
  for (int32_t i = 0; i < 4; i++)
    if (slots[i] != 0 && slots[i] == code) return true;
  return false;
}

void UIDropTarget::SetText(const char* text) {
  if (!fText) return;
  fText->SetText(text ? text : "");
  InvalidateLayout();
}

void UIDropTarget::SetOn(int32_t on) {
  if (on == fOn) return;
  // The state is stored before the handler runs, so the handler reads the new value. The view is
  // used again afterwards, so a handler must not delete it.
  fOn = on;
  if (fOn) {
    if (on_function) on_function(this);
  } else if (off_function) {
    off_function(this, true);
  }
  Invalidate(false);
}

void UIDropTarget::ComputePreferredSize() {
  float line = PFontManager::LineHeight(nullptr, nullptr);
  float pw, ph;
  if (fText) {
    // The text's measured height serves only to centre it in Draw; the preferred height is one
    // line. The icon form below is a square whose maximum is one line, while the text form passes
    // -1 as its maximums.
    fText->GetLayoutSize(&fTextWidth, &fTextHeight);
    ph = line;
    pw = ScaledUISize(2.5f) + float(fTextWidth);
    SetSizeLimits(pw, -1, ph, -1, Weight(), Alignment());
  } else if (fIconForm) {
    pw = ph = line;
    fTextWidth = fTextHeight = 0;
    SetSizeLimits(pw, line, ph, line, Weight(), Alignment());
  } else {
    fTextWidth = fTextHeight = 0;
    // With neither text nor icon the earlier preferred size is kept.
    GetPreferredSize(&pw, &ph);
  }
  SetPreferredSize(pw, ph);
}

void UIDropTarget::Draw(PBitmap& canvas) {
  PRect f = Frame();
  uint32_t background = ResolveColorWord(fBackgroundColor);
  FillRect(canvas, f, 0, background);
  StrokeRect(canvas, f, 0, ResolveColorWord(fFrameColor));
  PRect inner = f;
  inner.InsetBy(1, 1);
  // MouseMoved sets the hover state: 1 for a drag whose code is accepted, 2 for one that is
  // refused and 0 for none.
  uint32_t face = fHoverState == 1 ? kAcceptColor : fHoverState == 2 ? kRefuseColor : kIdleColor;
  int32_t density = PFontManager::ScaledFontSize(1) > 22 ? 2 : 1;
  FillRectStippled(canvas, inner, 1, face, density);
  if (fText) {
    // Text is centred, but text that is too wide starts at the left edge, and text that is too
    // high rises at most 2 pixels: 23 in a height of 16 gives -4, raised to -2.
    float ox = std::max(std::floor((f.Width() - float(fTextWidth)) / 2), 0.0f);
    float oy = std::max(std::floor((f.Height() - float(fTextHeight)) / 2), -2.0f);
    fText->SetColor(ResolveColorWord(fTextColor));
    // The canvas bounds are narrowed so that oversized text stays inside the view, and must be
    // restored before the icon or any later view draws. An invalid intersection becomes an empty
    // rectangle.
    PRect saved = canvas.bounds;
    PRect clip = saved.Intersection(f);
    canvas.bounds = clip.IsValid() ? clip : PRect(0, 0, 0, 0);
    // A plain patch covers the stipple behind the text so that it stays readable.
    FillRect(canvas,
             PRect(f.left + ox, f.top + oy, f.left + ox + float(fTextWidth),
                   f.top + oy + float(fTextHeight)),
             0, background);
    fText->Draw(canvas, PPoint(f.left + ox, f.top + oy));
    canvas.bounds = saved;
  }
  if (fIconForm) {
    PBitmap* icon = fOn ? fOnIcon : fOffIcon;
    if (icon) {
      float top = f.top + std::floor((f.Height() - float(icon->height)) / 2);
      DrawBitmap(canvas, *icon,
                 PRect(f.right - float(icon->width), top, f.right, top + float(icon->height)), 1);
    }
  }
}

void UIDropTarget::MouseMoved(PPoint, int32_t transit, PMessage* drag) {
  if (!drag) return;
  // The code is judged once, at transit 2, and the colour holds until transit 3 or a drop; other
  // transits change nothing.
  if (transit == 2) {
    fHoverState = Accepts(drag->what) ? 1 : 2;
    Invalidate(false);
  } else if (transit == 3) {
    fHoverState = 0;
    Invalidate(false);
  }
}

void UIDropTarget::MessageDropped(PPoint point, PMessage* message) {
  // The drop ends the drag, so the hover colour is cleared here before the base class handles the
  // message.
  fHoverState = 0;
  Invalidate(false);
  UIView::MessageDropped(point, message);
}

void UIDropTarget::MouseDown(PPoint point, int32_t, int32_t, int32_t) {
  // Only the icon form switches on a press, with the same steps as SetOn; the text form goes
  // straight to the help.
  if (fIconForm) {
    fOn = fOn ? 0 : 1;
    if (fOn) {
      if (on_function) on_function(this);
    } else if (off_function) {
      off_function(this, true);
    }
    Invalidate(false);
  }
  // Help text and view are read after this call, so whatever it sets is what gets shown. The view
  // is cleared at the end, so the next press starts without it.
  HelpRequested(point);
  const char* help = HelpText();
  if (Window() && ((help && *help) || HelpView())) Window()->ShowHelp(help, point, HelpView());
  ClearHelpView();
}
