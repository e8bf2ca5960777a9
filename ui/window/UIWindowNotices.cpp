// Ready-made floating panels of a window: pop-over notices with a pointer
// and optional OK/Cancel buttons, small notice bubbles, icon notices that
// fade, centred message panels, and plain panels with a title and a close
// button. All are layers; they are built under the window's view lock.

#include <cmath>
#include <cstring>
#include <vector>

#include "framework/app/PClock.h"
#include "framework/app/PMessage.h"
#include "graphics/raster/ColorMath.h"
#include "graphics/raster/ColorRoles.h"
#include "graphics/text/PFont.h"
#include "graphics/text/PFontManager.h"
#include "graphics/text/PStyledText.h"
#include "ui/color/ColorManager.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UIPanels.h"
#include "ui/view/UITextHooks.h"
#include "ui/window/UINoticeKeys.h"
#include "ui/window/UIWindowBase.h"
#include "ui/window/UIWindowServices.h"

namespace {

// Information notices: white text on blue.
constexpr uint32_t kInfoBlue = 0xff0070d3;
constexpr uint32_t kOpaqueWhite = 0xffffffff;

// A colour word as drawn: a role through the colour manager, or `fallback`
// when there is none.
uint32_t ResolveWord(uint32_t word, uint32_t fallback) {
  // A word with a non-zero top byte is already a colour and passes through, as does 0. Anything
  // else is a role; the manager handing the same word back counts as unresolved and gives
  // fallback.
  if ((word >> 24) != 0 || word == 0) return word;
  ColorManager* manager = ColorManager::Current();
  if (!manager) return fallback;
  uint32_t value = manager->ResolveColor(word);
  return value == word ? fallback : value;
}

// A metric role (a radius or a width), or `fallback` without a manager.
float ResolveMetric(uint32_t role, float fallback) {
  ColorManager* manager = ColorManager::Current();
  if (!manager) return fallback;
  uint32_t value = manager->ResolveColor(role);
  // Metrics come through the same lookup as colours. A value above 1000 cannot be a sensible
  // radius or width and gives fallback, as an unresolved role does; 12 becomes 12.0.
  return value == role || value > 1000 ? fallback : float(value);
}

// Message texts name files and folders: they are drawn plain unless the
// window composed them with tags itself.
UILabel* MakeLabel(const char* text, PFont* font, uint32_t color, bool plain) {
  // Uses up one reference to font. A caller that goes on using the font, or does not own it, has
  // to retain it first, as MakeNoticeLayer and MakePanelLayer do.
  auto* label = new UILabel(text, font, color, true);
  label->SetPlain(plain);
  if (font) font->Release();  // the label's text keeps its own reference
  return label;
}

UIView* MakeSpacer(float width, float height, float max_width, float weight) {
  return new UIView(0u, width, max_width, height, height, weight, 0);
}

// The point of rect that a pointer touches: side 0 is the right edge, 1 the bottom, 2 the left and
// 3 the top. The panel then stands beyond that edge. Middles are floored to whole pixels: a rect
// from x 10 to 111 gives 60 for sides 1 and 3.
PPoint AnchorOnSide(const PRect& rect, int32_t side) {
  switch (side) {
    case 0:
      return PPoint(rect.right, std::floor((rect.top + rect.bottom) / 2));
    case 1:
      return PPoint(std::floor((rect.left + rect.right) / 2), rect.bottom);
    case 2:
      return PPoint(rect.left, std::floor((rect.top + rect.bottom) / 2));
    case 3:
      return PPoint(std::floor((rect.left + rect.right) / 2), rect.top);
    default:
      return rect.LeftTop();
  }
}

// The insets a notice panel takes for a pointer side.
void SetNoticeInsets(UIView* panel, int32_t side, bool titled) {
  // The edge facing the anchor gets the larger inset to leave room for the pointer: a panel to the
  // right of its anchor (side 0) has 26 on its left. A title needs less space above it, but only
  // on sides 0 and 2.
  const float t = titled ? 2 : 10;
  switch (side) {
    case 0:
      panel->SetInsets(26, t, 10, 10);
      break;
    case 1:
      panel->SetInsets(10, 16, 10, 10);
      break;
    case 2:
      panel->SetInsets(10, t, 26, 10);
      break;
    case 3:
      panel->SetInsets(10, 10, 10, 16);
      break;
    default:
      panel->SetInsets(10, 10, 10, 10);
      break;
  }
}

// Raises the preferred size to the given minimum and stores it in the panel as well, so panel and
// caller go on with the same numbers.
void MeasureWithMinimum(UIView* panel, float min_width, float min_height, float* width,
                        float* height) {
  panel->UpdateSizeLimits();
  float w = 0, h = 0;
  panel->GetPreferredSize(&w, &h);
  if (min_width > w) w = min_width;
  if (min_height > h) h = min_height;
  panel->SetPreferredSize(w, h);
  *width = w;
  *height = h;
}

}  // namespace

// Builds a notice panel, places it beside anchor and adds it as a layer. The low four bits of
// side_word give the side and 0x10 puts the pointer fraction at 0.5, so 0x11 is side 1 with 0.5. A
// negative word or a side above 3 centres the panel on anchor without a flip.
UIWindowBase::LayerRecord* UIWindowBase::ShowNotice(
    const PRect& anchor, int32_t side_word, UIView* content, const char* title, int32_t buttons,
    uint32_t border_color, NoticeCallback ok_callback, bool close_on_outside_click,
    bool tight_title, bool keep_side, bool movable, float min_width, float min_height,
    float* width_out, float* height_out) {
  // Updates are held back while the lock is held, so the invalidations made
  // here count only through the redraw at its release: without it a new
  // layer would not show until something else redrew its place.
  UIWindowAutoLock lock(this, true);
  // Nothing has been built yet, so content is untouched and remains with the caller.
  if (!lock) return nullptr;
  int32_t side = side_word;
  float fraction = 0;
  if (side_word >= 0) {
    if (side_word & 0x10) fraction = 0.5f;
    side = side_word & 0xf;
    if (side > 3) side = -1;
  } else {
    side = -1;
  }

  auto* panel = new UIPopoverPanel(kRoleWindowBackground, 0);
  panel->corner_radius = int32_t(ResolveMetric(kRoleModalRounding, 8));
  panel->border_color = border_color ? border_color : kRoleModalEdge;
  panel->border_style = 1;
  panel->border_width = int32_t(ResolveMetric(kRoleModalEdgeWidth, 2));
  panel->SetOrientation(2);
  // With this flag TreeHit can return the panel itself for a click on its empty parts.
  if (movable) panel->SetFlags(panel->Flags() | kViewWantsMouse);

  UIView* box = panel;
  if (title) {
    panel->AddChild(MakeLabel(title, PFontManager::CompactMediumFont(), kRoleNormalText, true));
    if (tight_title) panel->SetSpacing(0);
    // Content and buttons go into a box of their own, so the tight spacing set above applies only
    // between title and box. PressNoticeDefault looks for this name to get to the buttons; the two
    // have to stay the same.
    box = new UIView(2, "notice box", 0, 0);
    panel->AddChild(box);
  }
  if (content) box->AddChild(content);

  if (buttons & 0x3) {
    // Both buttons get at least the width of this padded text, so the short "OK" does not end up
    // narrower than that.
    const float least = UIStringWidth("____Cancel____", UIScaledFontSize(1));
    auto* row = new UIView(1, "notice buttons", 0, 0);
    // The spacer takes the free width and pushes the buttons to the right end of the row.
    row->AddChild(MakeSpacer(0, 1, 2000, 1));
    // The least width is a limit, so it holds whenever the button is measured.
    auto fix = [least](UIButton* button) {
      button->SetSizeLimits(least, -1, -1, -1, -4, button->Alignment());
      button->FixToPreferredSize();
      button->ComputePreferredSize();
      return button;
    };
    if (buttons & 0x2) {
      row->AddChild(fix(UIButton::UIButtonWithFunction("Cancel", [this, panel](UIButton*) {
        // The layer does not exist yet when the button is made, so it is looked up at the click;
        // null means that it is already gone. The removal deletes the panel the button sits in and
        // therefore comes last.
        LayerRecord* layer = LayerOfView(panel);
        if (layer) RemoveLayer(layer, true);
      })));
    }
    if (buttons & 0x1) {
      UIButton* ok = fix(UIButton::UIButtonWithFunction(
          "OK", [this, panel, callback = std::move(ok_callback)](UIButton*) {
            // The callback runs before the lookup, so it may close the notice itself; LayerOfView
            // then finds nothing and there is no second removal.
            if (callback) callback();
            LayerRecord* layer = LayerOfView(panel);
            if (layer) RemoveLayer(layer, true);
          }));
      row->AddChild(ok);
      panel->SetUserData(ok);
    }
    box->AddChild(MakeSpacer(1, 2, 1, 0));
    box->AddChild(row);
  }

  // The side flips when the panel would leave the window on that side; the
  // pointer and insets of a side are applied before it is measured there.
  const PRect bounds = Bounds();
  float w = 0, h = 0;
  // Sets the panel up for one side and returns the position that puts its tip on the anchor. The
  // size comes before PointerTip because the tip depends on it. With the anchor point at (200,
  // 100) and the tip at (0, 40) in the panel, the result is (200, 60).
  auto place_for = [&](int32_t s) {
    panel->SetPointer(s, fraction, 12);
    SetNoticeInsets(panel, s, title != nullptr);
    MeasureWithMinimum(panel, min_width, min_height, &w, &h);
    panel->ResizeTo(w, h, false);
    return AnchorOnSide(anchor, s).Subtract(panel->PointerTip());
  };
  PPoint at = place_for(side);
  int32_t flipped = side;
  // The panel flips at most once, and the new side is not tested again. With a window 600 high, a
  // panel 150 high at y 500 would end at 650, so side 1 becomes side 3, unless keep_side forbids
  // it.
  if (side == 1 && !keep_side && at.y + h > bounds.bottom)
    flipped = 3;
  else if (side == 0 && at.x + w > bounds.right)
    flipped = 2;
  else if (side == 2 && at.x < 0)
    flipped = 0;
  else if (side == 3 && at.y < 0)
    flipped = 1;
  if (flipped != side) {
    side = flipped;
    at = place_for(side);
  }

  // A panel that has to stay below its anchor is shortened instead: at y 500 in a window 600 high,
  // a height of 150 becomes 100. kLayerShrinkToWindow lets PerformLayerLayouts repeat this later.
  if (side == 1 && keep_side && at.y + h > bounds.bottom) {
    h -= at.y + h - bounds.bottom;
    panel->SetPreferredSize(w, h);
  }
  // Without a side there is no tip to aim at, so the position from place_for is replaced by the
  // one that centres the panel on the anchor.
  if (side == -1) {
    at = PPoint(std::floor((anchor.left + anchor.right) / 2) - std::floor(w / 2),
                std::floor((anchor.top + anchor.bottom) / 2) - std::floor(h / 2));
  }

  if (at.y < 0) at.y = 0;
  const float over_x = std::max(0.0f, at.x + w - bounds.right);
  const float over_y = std::max(0.0f, at.y + h - bounds.bottom);
  panel->ResizeTo(w, h, false);
  if (side >= 0) {
    // Sliding the pointer back moves the panel in while the tip stays on the
    // anchor.
    if (over_x > 0) panel->MovePointerX(-over_x);
    if (over_y > 0) panel->MovePointerY(-over_y);
    at = AnchorOnSide(anchor, side).Subtract(panel->PointerTip());
    if (at.y < 0) at.y = 0;
  }
  panel->MoveTo(at, false);
  panel->Layout(w, h);

  int32_t flags = 0x1504;
  if (close_on_outside_click) flags |= kLayerCloseOnOutsideClick;
  if (keep_side) flags |= kLayerShrinkToWindow;
  if (movable) flags |= 0x40;
  // Placement 0 leaves all of AddLayer's clamps on, so the position can still be shifted into the
  // root view here; at receives the final value.
  LayerRecord* record = AddLayer(panel, at, 1, flags, 0, false, LayerMask(), 0);
  if (!record) {
    // AddLayer does not take the view when it fails, so the panel is still owned here.
    delete panel;
    return nullptr;
  }
  if (width_out || height_out) {
    // The two pointers are kept for as long as the layer lives, so what they point to must outlive
    // it. LayerDrag runs this at the end of a resize, not on each step.
    record->resize_callback = [width_out, height_out](LayerRecord* layer) {
      if (!layer || !layer->view) return;
      if (width_out) *width_out = layer->view->Frame().Width();
      if (height_out) *height_out = layer->view->Frame().Height();
    };
  }
  InvalidateAll();
  return record;
}

// Presses the OK button of the top layer and returns true if there was one. A notice lying under
// another layer is not reached.
bool PressNoticeDefault(UIWindowBase* window) {
  if (!window) return false;
  // Under the window's lock, as a click on the button would be.
  UIWindowAutoLock lock(window, true);
  if (!lock) return false;
  UIWindowBase::LayerRecord* top = window->TopLayer();
  if (!top || !top->view) return false;
  // The notice's own row of buttons, one level inside its box.
  std::vector<UIView*> views{top->view};
  // The list grows while it is walked: views of the top layer and of a "notice box" add their
  // children, other views do not, so the content's inner views are not searched. At most 64 views
  // are looked at.
  for (size_t i = 0; i < views.size() && i < 64; i++) {
    UIView* view = views[i];
    const char* name = view->Name();
    if (name && std::strcmp(name, "notice buttons") == 0) {
      for (int32_t j = 0; j < view->CountChildren(); j++) {
        auto* button = dynamic_cast<UIButton*>(view->ChildAt(j));
        // The button is known by its row's name and its label, both set in ShowNotice; changing
        // either there has to be matched here.
        if (button && std::strcmp(button->Label(), "OK") == 0 && button->click_function) {
          // The function usually removes the layer, so view, button and list may point to deleted
          // views afterwards; returning at once keeps them from being used.
          button->click_function(button);
          return true;
        }
      }
      return false;
    }
    if (view == top->view || (name && std::strcmp(name, "notice box") == 0))
      for (int32_t j = 0; j < view->CountChildren(); j++) views.push_back(view->ChildAt(j));
  }
  return false;
}

UIWindowBase::LayerRecord* UIWindowBase::ShowPopover(const PRect& anchor, int32_t side,
                                                     UIView* content, bool movable, float min_width,
                                                     float min_height, float* width_out,
                                                     float* height_out, const char* title,
                                                     bool close_on_outside_click, bool tight_title,
                                                     bool keep_side) {
  // With 0 for buttons the row of buttons is left out, and border colour 0 selects the role for
  // modal edges.
  return ShowNotice(anchor, side, content, title, 0, 0, NoticeCallback(), close_on_outside_click,
                    tight_title, keep_side, movable, min_width, min_height, width_out, height_out);
}

// Makes a small bubble whose tip points at point, holding either view or, if that is null, a label
// with text. The text is read with its tags, so a caller with foreign text has to escape it, as
// ShowIconNotice does.
UIWindowBase::LayerRecord* UIWindowBase::MakeNoticeLayer(PPoint point, int32_t side,
                                                         const PString& text, UIView* view,
                                                         uint32_t background, PFont* font) {
  UIWindowAutoLock lock(this, true);
  if (!lock) return nullptr;
  const uint32_t text_color = ResolveWord(kRoleHelpText, 0xff000000);
  const uint32_t fill = background ? ResolveWord(background, 0xff91ccea)
                                   : ResolveWord(kRoleHelpBackground, 0xff91ccea);

  auto* panel = new UIPopoverPanel(BlendColors(fill, 0x20ffffff), fill, true, 0);
  panel->SetPointer(side, 0.5f, 6);
  panel->corner_radius = int32_t(ResolveMetric(kRoleModalRounding, 8));
  panel->border_color = BlendColors(AddSaturation(fill, 100), 0x40000000);
  panel->border_style = 1;
  panel->border_width = 1;
  panel->SetOrientation(2);
  // The edge the pointer leaves from gets 12 instead of 4 to make room for it.
  const float top = side == 1 ? 12 : 4, bottom = side == 3 ? 12 : 4;
  panel->SetInsets(12, top, 12, bottom);

  UIView* content = view;
  if (!content) {
    // MakeLabel uses up one reference; this extra one leaves the caller's own count unchanged.
    if (font) font->Retain();
    content = MakeLabel(text.Text(), font, text_color, false);
  }
  if (side == 0 || side == 2) {
    panel->SetOrientation(1);
    auto* box = new UIView(2, "notice box", 0, 0);
    box->SetInsets(12, top, 12, bottom);
    box->AddChild(content);
    panel->AddChild(box);
  } else {
    panel->AddChild(content);
  }

  panel->UpdateSizeLimits();
  float w = 0, h = 0;
  panel->GetPreferredSize(&w, &h);
  panel->ResizeTo(w, h, false);
  const PRect bounds = Bounds();
  // Corrected before the position is computed from it, so that the tip points at a place inside
  // the window.
  if (point.y < 0) point.y = 0;
  PPoint at = point.Subtract(panel->PointerTip());
  if (side == 1 || side == 3) {
    // The bubble stays inside the window by sliding its pointer, so the tip
    // still points at the point.
    if (at.x + w > bounds.right)
      panel->MovePointerX(at.x + w - bounds.right);
    else if (at.x < 0)
      panel->MovePointerX(at.x);
  } else if (at.y + h > bounds.bottom) {
    panel->MovePointerY(at.y + h - bounds.bottom);
  }
  // Computed again because sliding the pointer changed the tip. With a window 800 wide, point.x
  // 800 and a bubble 100 wide, the tip at 50 first gives x 750; moved by the overhang of 50 to
  // 100, it gives 700, and the bubble ends at 800.
  at = point.Subtract(panel->PointerTip());
  panel->MoveTo(at, false);
  panel->Layout(w, h);

  LayerRecord* record = AddLayer(panel, at, 1, 0x496, 0, false, LayerMask(), 0);
  if (!record) {
    delete panel;
    return nullptr;
  }
  InvalidateAll();
  return record;
}

UIWindowBase::LayerRecord* UIWindowBase::ShowIconNotice(PPoint point, int32_t side,
                                                        const PString& text, int32_t icon_kind,
                                                        bool fade, int64_t delay) {
  // The icon is a tag that the label reads, so the text after it is escaped to keep its own
  // brackets from being read as tags. Kinds other than 0 and 1 get no icon.
  PString shown(icon_kind == 1 ? "['warn']" : icon_kind == 0 ? "['chck']" : "");
  shown.Append(EscapeRichText(text.Text()));
  const uint32_t background = icon_kind == 1 ? 0xffff6060 : 0xff2ba9ff;
  LayerRecord* record = MakeNoticeLayer(point, side, shown, nullptr, background, nullptr);
  if (record && fade) {
    // The delay only shifts the start of the fade; the bubble is visible from the beginning. At
    // the end the layer is deleted, so with fade set the returned record is valid only until then.
    AnimateLayer(record, CurrentClock().SystemTime() + delay, 1000000, true, 1.0f, 0, false, false,
                 PRect(), PRect(), true, true, false);
  }
  return record;
}

// Shows a message in the middle of the window that fades in to 0.8 and, with auto_hide, goes away
// by itself. A zero colour, radius, margin or size selects a default, and a null body leaves the
// second text out.
UIWindowBase::LayerRecord* UIWindowBase::ShowMessage(uint32_t color, float radius, float margin,
                                                     const char* title, float title_size,
                                                     uint32_t title_color, const char* body,
                                                     float body_size, uint32_t body_color,
                                                     bool auto_hide) {
  UIWindowAutoLock lock(this, true);
  if (!lock) return nullptr;
  if (color == 0) color = 0xff0070d3;
  const float inset = margin > 0 ? margin : 16;
  auto* panel = UIRoundedPanel::UIRoundedPanelGradient(BlendColors(color, 0x80ffffff), color, true);
  panel->corner_radius = int32_t(radius > 0 ? radius : 8);
  panel->border_color = 0x80ffffff;
  panel->border_style = 1;
  panel->border_width = 2;
  panel->SetOrientation(2);
  panel->SetInsets(inset, inset, inset, inset);

  const float base = UIScaledFontSize(1);
  panel->AddChild(MakeLabel(
      title ? title : "",
      PFontManager::FontByName("systembold", 0, title_size > 0 ? title_size : base + 4, 0),
      title_color ? title_color : 0xffffffff, true));
  // Title and body are counted in bytes, not characters; the sum decides how long the message
  // stays.
  size_t length = title ? strlen(title) : 0;
  if (body) {
    // The gap between title and body is half the margin: 8 for the default of 16, 5 for a margin
    // of 10.
    panel->AddChild(MakeSpacer(1, std::floor((margin > 0 ? margin : 16) / 2), 1, 0));
    auto* row = new UIView(1, "message body", 1, 0);
    row->SetSizeLimits(1, 6000, 1, 6000, 1, 0);
    PFont* font = body_size > 0 ? PFontManager::FontByName("system", 0, body_size, 0)
                                : PFontManager::FontByName("systembold", 0, base, 0);
    row->AddChild(MakeLabel(body, font, body_color ? body_color : 0xffffffff, true));
    panel->AddChild(row);
    length += strlen(body);
  }

  panel->UpdateSizeLimits();
  float w = 0, h = 0;
  panel->GetPreferredSize(&w, &h);
  panel->ResizeTo(w, h, false);
  const PRect bounds = Bounds();
  PPoint at(std::floor((bounds.Width() - w) / 2), std::floor((bounds.Height() - h) / 2));
  panel->MoveTo(at, false);
  panel->Layout(w, h);

  // Added with opacity 0, so nothing shows until the first step of the fade-in.
  LayerRecord* record = AddLayer(panel, at, 0, 0x818, 0, false, LayerMask(), 0);
  if (!record) {
    delete panel;
    return nullptr;
  }
  const int64_t now = CurrentClock().SystemTime();
  AnimateLayer(record, now, 300000, true, 0, 0.8f, false, false, PRect(), PRect(), false, false,
               false);
  if (auto_hide) {
    // Up to 100 bytes get the short hold, 101 and more the long one. The three animations follow
    // each other without a gap: for a short message the fade-out starts at now + 3300000 and ends
    // at now + 3800000, and only this last one removes the layer.
    const int64_t hold = length < 101 ? 3000000 : 6000000;
    AnimateLayer(record, now + 300000, hold, true, 0.8f, 0.8f, false, false, PRect(), PRect(),
                 false, false, false);
    AnimateLayer(record, now + 300000 + hold, 500000, true, 0.8f, 0, false, false, PRect(), PRect(),
                 true, true, false);
  }
  return record;
}

void UIWindowBase::ShowErrorText(UIWindowBase* window, const char* text) {
  if (!window) return;
  // The text is passed as the title, so it is drawn in the bold title font at its default size,
  // and there is no body.
  window->ShowMessage(0xffed4b4b, 8, 10, text, 0, 0xff000000, nullptr, 0, 0, true);
}

void UIWindowBase::ShowError(UIWindowBase* window, const PString& text) {
  ShowErrorText(window, text.Text());
}

UIWindowBase::LayerRecord* UIWindowBase::ShowInfoText(UIWindowBase* window, const char* title,
                                                      const char* body, bool auto_hide) {
  if (!window) return nullptr;
  // With auto_hide the layer is deleted after its fade-out, so the returned record must not be
  // kept beyond that.
  return window->ShowMessage(kInfoBlue, 8, 16, title, 0, kOpaqueWhite, body, 0, kOpaqueWhite,
                             auto_hide);
}

void UIWindowBase::ShowInfo(UIWindowBase* window, const PString& text) {
  if (!window) return;
  window->ShowMessage(kInfoBlue, 8, 16, text.Text(), 0, kOpaqueWhite, nullptr, 0, 0, true);
}

// Builds the panel and lays it out at its preferred size but does not put it on the stack; the
// caller does that and owns the panel until then. With close_quits_window the close button asks
// the window to quit instead of removing a layer.
UIView* UIWindowBase::MakePanelLayer(bool close_quits_window, UIView* content, const char* title,
                                     bool close_button, uint8_t panel_option, bool movable,
                                     uint32_t color, uint32_t second_color, float corner_radius,
                                     uint32_t border_color, float border_width) {
  UIRoundedPanel* panel = second_color
                              ? UIRoundedPanel::UIRoundedPanelGradient(color, second_color, true)
                              : new UIRoundedPanel(color, 0);
  panel->corner_radius = int32_t(corner_radius);
  panel->border_color = border_color;
  panel->border_width = border_width;
  panel->border_style = 1;
  panel->SetSpacing(0);
  panel->SetInsets(1, 0, 1, 0);
  panel->SetOrientation(2);
  (void)panel_option;  // drawn the same either way
  if (movable) {
    // The mouse flag goes with it: without kViewWantsMouse the panel itself would not be found as
    // the target of a click.
    panel->drags_window = true;
    panel->SetFlags(panel->Flags() | kViewWantsMouse);
  }

  if (close_button || title) {
    auto* header = new UIView(1, "panel header", 0, 0);
    PFont* font = PFontManager::CompactMediumFont();
    float line = font ? PFontManager::LineHeight(nullptr, font) : UILineHeight(UIScaledFontSize(1));
    // The button's size follows the title font: a line height of 20 gives 16, and the hover shape
    // below is rounded by half of that, 8.
    const float s = std::floor(line * 0.8f);
    if (close_button) {
      UIButton* close =
          UIButton::UIButtonWithFunction("X", [this, close_quits_window](UIButton* button) {
            if (close_quits_window) {
              PostWhat(kQuitRequest);
              return;
            }
            // The panel knows nothing of its layer, so the layer is found from the button's top
            // view at the click; if the panel is not the top view of a layer, nothing happens.
            LayerRecord* layer = LayerOfView(button->TopView());
            if (layer) RemoveLayer(layer, true);
          });
      close->SetIcon(0x636c6561 /* 'clea' */, 0x636c6561, true, "Close", s, 1.2f, 0xffff4040,
                     0xffff4040);
      close->SetRoundedStyle(kRoleSvgButtonHover, int32_t(s / 2));
      header->AddChild(close);
    }
    if (title) {
      // MakeLabel uses up this reference, and the release after the block gives back the one taken
      // with the font, whether or not there is a title.
      if (font) font->Retain();
      header->AddChild(MakeLabel(title, font, kRoleNormalText, true));
    }
    if (font) font->Release();
    header->FixToPreferredSize();
    panel->AddChild(header);
  }
  if (content) panel->AddChild(content);
  panel->UpdateSizeLimits();
  float w = 0, h = 0;
  panel->GetPreferredSize(&w, &h);
  panel->ResizeTo(w, h, false);
  panel->Layout(w, h);
  return panel;
}

UIWindowBase::LayerRecord* UIWindowBase::ShowPanelLayer(PPoint point, UIView* content,
                                                        const char* title, bool close_button,
                                                        uint8_t panel_option, uint32_t color,
                                                        uint32_t second_color, float corner_radius,
                                                        uint32_t border_color, float border_width) {
  UIWindowAutoLock lock(this, true);
  if (!lock) return nullptr;
  UIView* panel = MakePanelLayer(false, content, title, close_button, panel_option, false, color,
                                 second_color, corner_radius, border_color, border_width);
  // A panel with a close button also closes on a click outside it; without the button that flag is
  // not set.
  int32_t flags = 0x160 | (close_button ? kLayerCloseOnOutsideClick : 0);
  LayerRecord* record = AddLayer(panel, point, 1, flags, 0, false, LayerMask(), 0);
  if (!record) delete panel;
  return record;
}

// Changes the title of a panel layer, then resizes the panel to its new preferred size and moves
// it so that its middle stays put.
void UIWindowBase::SetPanelTitle(LayerRecord* layer, const char* text) {
  UIWindowAutoLock lock(this, true);
  if (!lock || !HasLayer(layer) || !layer->view) return;
  UIView* panel = layer->view;
  UIView* header = panel->ChildAt(0);
  if (!header) return;
  // The title label is the header's last child (after the close button).
  UILabel* label = nullptr;
  for (int32_t i = header->CountChildren() - 1; i >= 0 && !label; i--)
    label = dynamic_cast<UILabel*>(header->ChildAt(i));
  // In panels from ShowNotice the title label is itself the first child, without a header around
  // it.
  if (!label) label = dynamic_cast<UILabel*>(header);
  if (!label) return;
  // Taken before the text changes, as the shift at the end needs the old width.
  const float before = panel->Frame().Width();
  label->SetText(text, true);
  header->FixToPreferredSize();
  panel->UpdateSizeLimits();
  float w = 0, h = 0;
  panel->GetPreferredSize(&w, &h);
  ResizeLayer(layer, w, h);
  const PRect frame = panel->Frame();
  // Half of the growth goes to the left: from 200 to 260 wide, the panel moves left by 30. A
  // shorter title gives a negative difference and moves it right.
  MoveLayer(layer, PPoint(frame.left - std::floor((w - before) / 2), frame.top));
}
