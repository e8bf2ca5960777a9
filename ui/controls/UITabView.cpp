/*
 * Shows one page at a time under a strip of tabs that may wrap into several rows. Each tab caches
 * a shape and a bitmap rendered from it; a change that affects a tab's look drops the shape, and
 * BuildTabsLocked remakes what is missing, places the tabs and shows or hides the pages.
 * ArrangeTabsLocked runs that step first, because the strip height it yields decides where the
 * selected page goes. The variants ending in Locked expect the caller to hold the window lock.
 */
#include "ui/controls/UITabView.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/raster/Blits.h"
#include "graphics/raster/ColorMath.h"
#include "graphics/raster/ColorRoles.h"
#include "graphics/raster/PBitmap.h"
#include "graphics/shapes/ShapeList.h"
#include "graphics/text/PFontManager.h"
#include "graphics/text/PStyledText.h"
#include "ui/window/UIWindowBase.h"
#include "ui/window/UIWindowServices.h"

namespace {

constexpr uint32_t kTabUnselectedShading = kRoleTabUnselectedShading | 0xffff;
constexpr uint32_t kTabSelectedShading = kRoleTabSelectedShading | 0xffff;
constexpr uint16_t kAnchorEnd = 0x8000;
constexpr uint16_t kAnchorMiddle = 0x4000;

// A null label falls back to the page's name and then to an empty string, so a tab's label is
// never null and IndexOfText can compare it directly. The copy belongs to the tab and is released
// with delete[].
char* CopyLabel(const char* label, UIView* page) {
  if (label == nullptr) label = page != nullptr && page->Name() != nullptr ? page->Name() : "";
  size_t length = std::strlen(label);
  char* copy = new char[length + 1];
  std::memcpy(copy, label, length + 1);
  return copy;
}

// The page is not deleted here: it is a child view, and RemoveTab disposes of it through
// DeleteChild before calling this.
void FreeTab(UITabItem* tab) {
  delete[] tab->label;
  delete tab->shape;
  delete tab->image;
  delete tab;
}

int32_t ShadingValue(bool selected) {
  return int32_t(ResolveColorWord(selected ? kTabSelectedShading : kTabUnselectedShading));
}

// Takes the window's view lock when the view is in a window; a view outside
// any window is only reachable by its owner.
class TabLock {
 public:
  // A view without a window counts as locked, so callers test one condition for both cases. The
  // window pointer is kept from construction, so the unlock goes to the same window even if the
  // view leaves it meanwhile.
  explicit TabLock(UIView* view) : fWindow(view->Window()) {
    fLocked = fWindow == nullptr || fWindow->Lock();
  }
  ~TabLock() {
    if (fWindow != nullptr && fLocked) fWindow->Unlock();
  }
  explicit operator bool() const { return fLocked; }

 private:
  UIWindowBase* fWindow;
  bool fLocked;
};

}  // namespace

// The default shape function; the caller owns the returned shape. A width or height of zero or
// less asks for the natural size, which is how BuildTabsLocked first measures the tabs before it
// evens them out.
ShapeList* MakeTabShape(UITabView* view, const char* label, float* advance, float width,
                        float height, int32_t selected, UITabItem* tab) {
  int32_t tab_color, selected_color, text_color, selected_text_color, unselected_shading,
      selected_shading;
  view->GetTabStyle(&tab_color, &selected_color, &text_color, &selected_text_color,
                    &unselected_shading, &selected_shading, nullptr);
  // A tab's own colours replace just the two selected ones; unselected it looks like its
  // neighbours. SetTabColor stores them unresolved, so they are resolved here at each rebuild.
  if (tab != nullptr && tab->own_colors) {
    selected_color = int32_t(ResolveColorWord(uint32_t(tab->own_selected_color)));
    selected_text_color = int32_t(ResolveColorWord(uint32_t(tab->own_selected_text_color)));
  }
  uint32_t base = uint32_t(selected ? selected_color : tab_color);
  int32_t shading = selected ? selected_shading : unselected_shading;
  // Shading 1 to 3 lightens the top colour with white of rising opacity; with other values top and
  // base stay equal.
  uint32_t top = base;
  if (shading == 1) top = BlendColors(base, 0x20ffffff);
  if (shading == 2) top = BlendColors(base, 0x40ffffff);
  if (shading == 3) top = BlendColors(base, 0x60ffffff);
  uint32_t text = uint32_t(selected ? selected_text_color : text_color);

  auto* shape = new ShapeList(PRect(0, 0, -1, -1));
  shape->AddShape(0, 0, 0, 0, 0, kAnchorEnd, 0, kAnchorEnd, top, base, 4, 0);
  PFont* font = PFontManager::FontByName("system", kFontMedium, float(PFontManager::BaseSize()), 0);
  shape->AddText(0, kAnchorMiddle, -1, kAnchorMiddle, text, label, font, 0);
  if (font != nullptr) font->Release();

  int32_t w = 0, h = 0;
  if (auto* styled = static_cast<PStyledText*>(shape->FindPrimitive(ShapeList::kText, 0)))
    styled->GetLayoutSize(&w, &h);
  uint32_t flags = view->TabFlags();
  float margin_v = (flags & kTabsCompact) ? 1 : 3;
  float margin_h = float(PFontManager::ScaledFontSize(0.66f)) - ((flags & kTabsCompact) ? 4 : 0);
  // With text 50 wide and a horizontal margin of 10, the tab is 50 + 20 + 8 = 78 wide. The advance
  // is 4 less, 74, so the next tab starts there and overlaps this one by 4 units.
  float tab_width = width > 0 ? width : float(w) + 2 * margin_h + 8;
  float tab_height = height > 0 ? height : float(h) + 2 * margin_v;
  if (advance != nullptr) *advance = tab_width - 4;
  shape->SetFrame(PRect(0, 0, tab_width, tab_height));
  return shape;
}

UITabView::UITabView(uint32_t tab_flags)
    : UIView(PRect(0, 0, 1, 1), nullptr, 0x48, 1, 6000, 1, 6000, 0, 0),
      fTabFlags(tab_flags),
      fShapeFunction(MakeTabShape) {
  SetOrientation(6);
}

UITabView::~UITabView() {
  for (int32_t i = 0; i < fTabs.CountItems(); i++) FreeTab(fTabs.ItemAt(i));
  fTabs.MakeEmpty();
  if (fFont != nullptr) fFont->Release();
}

// The image is left in place, but Draw and HitsTab skip a tab without a shape, so the tab is
// neither painted nor clickable until BuildTabsLocked has run again. That pass also replaces the
// old image.
void UITabView::DropShape(UITabItem* tab) {
  delete tab->shape;
  tab->shape = nullptr;
}

void UITabView::AddTab(const char* label, UIView* page, int32_t index,
                       UITabItem::Callback callback) {
  auto* tab = new UITabItem;
  tab->page = page;
  tab->label = CopyLabel(label, page);
  tab->callback = callback;
  // A negative index, or one at or past the end, appends.
  if (index < 0 || index >= fTabs.CountItems())
    fTabs.AddItem(tab);
  else
    fTabs.AddItem(tab, index);
  if (page != nullptr && page->Window() == nullptr) AddChild(page);
  if (CanArrange()) ArrangeTabs(Frame());
}

void UITabView::RemoveTab(int32_t index) {
  UITabItem* tab = fTabs.ItemAt(index);
  if (tab == nullptr) return;
  // Removing a tab before the selected one shifts the selection down with it: with tab 2 selected,
  // removing tab 0 gives 1, the same tab. Removing the selected tab keeps the index, which now
  // names its follower; if it was the last, SelectTab clamps to the new end.
  int32_t next = fSelected;
  if (index == fSelected)
    next = index;
  else if (index < fSelected)
    next = fSelected - 1;
  fTabs.RemoveItemAt(index);
  if (tab->page != nullptr) DeleteChild(tab->page, true);
  FreeTab(tab);
  // Forced, because the index may equal fSelected although a different tab now stands there.
  if (fTabs.CountItems() > 0) SelectTab(next, true);
  if (CanArrange()) ArrangeTabs(Frame());
  Invalidate();
}

void UITabView::SetTabText(int32_t index, const char* label) {
  UITabItem* tab = fTabs.ItemAt(index);
  if (tab == nullptr) return;
  delete[] tab->label;
  tab->label = CopyLabel(label, tab->page);
  DropShape(tab);
  if (CanArrange()) ArrangeTabs(Frame());
}

// Takes over the page even on failure: a bad index or a refused lock deletes it, so the caller
// must not use it after an error. A null page is accepted and leaves the tab without content.
status_t UITabView::SetTabView(int32_t index, UIView* page) {
  UITabItem* tab = fTabs.ItemAt(index);
  if (tab == nullptr) {
    delete page;
    return kBadArgument;
  }
  TabLock lock(this);
  if (!lock) {
    delete page;
    return kAccessDenied;
  }
  if (tab->page != nullptr) DeleteChild(tab->page, false);
  tab->page = page;
  if (page != nullptr) AddChild(page);
  // The new page starts out as not hidden, so the arranging below hides it if its tab is not the
  // selected one.
  tab->hidden = false;
  if (CanArrange()) ArrangeTabsLocked(Frame());
  return kOk;
}

void UITabView::SetTabColor(int32_t index, int32_t selected_color, int32_t selected_text_color) {
  UITabItem* tab = fTabs.ItemAt(index);
  if (tab == nullptr) return;
  tab->own_colors = true;
  tab->own_selected_color = selected_color;
  tab->own_selected_text_color = selected_text_color;
  DropShape(tab);
  if (CanArrange()) ArrangeTabs(Frame());
}

UIView* UITabView::TabView(int32_t index) const {
  UITabItem* tab = fTabs.ItemAt(index);
  return tab != nullptr ? tab->page : nullptr;
}

int32_t UITabView::IndexOfText(const char* text) const {
  if (text == nullptr) return -1;
  for (int32_t i = 0; i < fTabs.CountItems(); i++)
    if (std::strcmp(fTabs.ItemAt(i)->label, text) == 0) return i;
  return -1;
}

int32_t UITabView::IndexOfName(const char* name) const {
  if (name == nullptr) return -1;
  for (int32_t i = 0; i < fTabs.CountItems(); i++) {
    UIView* page = fTabs.ItemAt(i)->page;
    if (page != nullptr && page->Name() != nullptr && std::strcmp(page->Name(), name) == 0)
      return i;
  }
  return -1;
}

int32_t UITabView::IndexOfTag(int32_t tag) const {
  for (int32_t i = 0; i < fTabs.CountItems(); i++) {
    UIView* page = fTabs.ItemAt(i)->page;
    if (page != nullptr && page->tag == tag) return i;
  }
  return -1;
}

void UITabView::SetTabSize(int32_t index, float width, float height) {
  UITabItem* tab = fTabs.ItemAt(index);
  if (tab == nullptr) return;
  tab->remembered_width = width;
  tab->remembered_height = height;
}

void UITabView::SetTabSizeByText(const char* label, float width, float height) {
  SetTabSize(IndexOfText(label), width, height);
}

// Returns true for an existing tab even when no size is remembered, and then leaves width and
// height untouched, so callers should initialise them. Sizes are remembered by SetTabSize and when
// SelectTab hides a page.
bool UITabView::TabSize(int32_t index, float* width, float* height, PString* label) const {
  UITabItem* tab = fTabs.ItemAt(index);
  if (tab == nullptr) return false;
  if (label != nullptr) *label = tab->label;
  if (tab->remembered_width > 0 && tab->remembered_height > 0) {
    if (width != nullptr) *width = tab->remembered_width;
    if (height != nullptr) *height = tab->remembered_height;
  }
  return true;
}

bool UITabView::TabPageSize(int32_t index, float* width, float* height, PString* label) const {
  UITabItem* tab = fTabs.ItemAt(index);
  if (tab == nullptr) return false;
  if (label != nullptr) *label = tab->label;
  if (tab->page != nullptr) {
    PRect frame = tab->page->Frame();
    if (width != nullptr) *width = frame.Width();
    if (height != nullptr) *height = frame.Height();
  }
  return true;
}

void UITabView::SetTabFlags(uint32_t flags) {
  fTabFlags = flags;
  Invalidate();
}

void UITabView::SetLineColor(uint32_t color) {
  fLineColor = color;
  Invalidate();
}

void UITabView::SetTabColors(int32_t unselected, int32_t selected) {
  fTabColor = unselected;
  fSelectedTabColor = selected;
}

void UITabView::SetTabTextColors(int32_t unselected, int32_t selected, PFont* font) {
  fTabTextColor = unselected;
  fSelectedTabTextColor = selected;
  if (font != nullptr) {
    // The new font is retained before the old one is released, so passing the current font again
    // cannot drop its last reference. A null font keeps the current one.
    font->Retain();
    if (fFont != nullptr) fFont->Release();
    fFont = font;
  }
}

void UITabView::GetTabStyle(int32_t* tab, int32_t* selected_tab, int32_t* text,
                            int32_t* selected_text, int32_t* unselected_shading,
                            int32_t* selected_shading, PFont** font) const {
  if (tab != nullptr) *tab = int32_t(ResolveColorWord(uint32_t(fTabColor)));
  if (selected_tab != nullptr)
    *selected_tab = int32_t(ResolveColorWord(uint32_t(fSelectedTabColor)));
  if (text != nullptr) *text = int32_t(ResolveColorWord(uint32_t(fTabTextColor)));
  if (selected_text != nullptr)
    *selected_text = int32_t(ResolveColorWord(uint32_t(fSelectedTabTextColor)));
  if (unselected_shading != nullptr) *unselected_shading = ShadingValue(false);
  if (selected_shading != nullptr) *selected_shading = ShadingValue(true);
  // The font is handed out without an extra reference, so the caller must retain it to keep it.
  if (font != nullptr) *font = fFont;
}

int32_t UITabView::ClearTabImages() {
  for (int32_t i = 0; i < fTabs.CountItems(); i++) {
    UITabItem* tab = fTabs.ItemAt(i);
    DropShape(tab);
    delete tab->image;
    tab->image = nullptr;
  }
  return fTabs.CountItems();
}

void UITabView::BuildTabs(PRect frame) {
  TabLock lock(this);
  if (lock) BuildTabsLocked(frame);
}

void UITabView::BuildTabsLocked(PRect frame) {
  fRowCount = 1;
  float widest = 0;
  fRowHeight = 0;
  int32_t count = fTabs.CountItems();
  // First pass: make missing shapes at their natural size and find the tallest and widest. Shapes
  // that still exist are reused, so an unchanged tab costs nothing here.
  for (int32_t i = 0; i < count; i++) {
    UITabItem* tab = fTabs.ItemAt(i);
    if (tab->shape == nullptr) {
      tab->shape = fShapeFunction(this, tab->label, &tab->advance, -1, -1, i == fSelected, tab);
      delete tab->image;
      tab->image = nullptr;
    }
    PRect shape = tab->shape->Frame();
    fRowHeight = std::max(fRowHeight, shape.Height());
    widest = std::max(widest, shape.Width());
  }
  for (int32_t i = 0; i < count; i++) {
    UITabItem* tab = fTabs.ItemAt(i);
    PRect shape = tab->shape->Frame();
    // Second pass: a tab lower than the row, or narrower than the widest when equal widths are
    // asked for, is made anew at the target size instead of being stretched.
    bool narrow = (fTabFlags & kTabsSameWidth) && shape.Width() < widest;
    if (shape.Height() < fRowHeight || narrow) {
      delete tab->shape;
      tab->shape = fShapeFunction(this, tab->label, &tab->advance,
                                  (fTabFlags & kTabsSameWidth) ? widest : -1, fRowHeight,
                                  i == fSelected, tab);
      delete tab->image;
      tab->image = nullptr;
    }
  }
  // Third pass: positions are relative to the view's top left corner; Draw and HitsTab add the
  // frame. With a frame 250 wide and tabs 100 wide advancing by 96, the third would end at 192 +
  // 100 = 292 and so starts a second row. The check on i keeps an overlong first tab in the first
  // row instead of leaving that row empty.
  float x = 0, y = 0;
  for (int32_t i = 0; i < count; i++) {
    UITabItem* tab = fTabs.ItemAt(i);
    float width = tab->shape->Frame().Width();
    if ((fTabFlags & kTabsWrap) && i > 0 && width + x > frame.Width()) {
      fRowCount++;
      x = 0;
      y += fRowHeight;
    }
    tab->shape->SetFrame(PRect(x, y, x + width, y + fRowHeight));
    // The bitmap is rounded up to whole pixels and is at least 1 by 1. It is cleared to
    // transparent before rendering, since HitsTab reads its alpha to tell the tab's shape from the
    // empty corners around it.
    if (tab->image == nullptr) {
      PRect image_frame = tab->shape->Frame();
      int32_t w = std::max(1, int32_t(std::ceil(image_frame.Width())));
      int32_t h = std::max(1, int32_t(std::ceil(image_frame.Height())));
      tab->image = new PBitmap;
      tab->image->Create(PRect(image_frame.left, image_frame.top, image_frame.left + float(w),
                               image_frame.top + float(h)),
                         4);
      FillRect(*tab->image, tab->image->Bounds(), kFillCopy, 0);
      tab->shape->Render(*tab->image);
    }
    if (tab->page != nullptr) {
      if (i == fSelected) {
        // The page is also asked directly, because it may have been hidden without the tab's own
        // flag knowing.
        if (tab->hidden || tab->page->IsHiddenIn(this)) tab->page->Show();
        tab->hidden = false;
      } else if (!tab->hidden) {
        tab->page->Hide();
        tab->hidden = true;
      }
    }
    x += tab->advance;
  }
}

void UITabView::ArrangeTabs(PRect frame) {
  TabLock lock(this);
  if (lock) ArrangeTabsLocked(frame);
}

void UITabView::ArrangeTabsLocked(PRect frame) {
  BuildTabsLocked(frame);
  UIView* page = TabView(fSelected);
  if (page != nullptr) {
    // Two rows of 22 take 44, so in a frame of 400 by 300 the page gets 400 by 256, starting 44
    // below the top.
    float strip = float(fRowCount) * fRowHeight;
    PPoint origin(frame.left, frame.top + strip);
    float width = frame.Width(), height = frame.Height() - strip;
    page->MoveTo(origin, false);
    if (page->Orientation() != 0) {
      bool again = page->Layout(width, height);
      // A true result from Layout asks for another pass. Each repeat refreshes the page's limits
      // and clamps the size to them; the cap of 10 ends the loop for a page that never settles.
      for (int32_t pass = 0; again && pass < 10; pass++) {
        page->UpdateSizeLimits();
        float min_w, max_w, min_h, max_h;
        page->GetSizeLimits(&min_w, &max_w, &min_h, &max_h);
        // std::clamp requires a lower bound not above the upper one, so crossed limits are caught
        // here and the maximum wins.
        auto clamp = [](float v, float lo, float hi) {
          return lo < hi ? std::clamp(v, lo, hi) : hi;
        };
        again = page->Layout(clamp(width, min_w, max_w), clamp(height, min_h, max_h));
      }
    }
    // Layout may have moved or resized the page, so the full area below the strip is set once more
    // at the end, whatever size the last pass was given.
    page->MoveTo(origin, false);
    page->ResizeTo(width, height, false);
  }
  Invalidate();
}

// A negative index is ignored and one past the end selects the last tab. The lock is held to the
// end of the function, so the callbacks run under it. With force, selecting the current tab again
// still rebuilds it and reports the selection.
void UITabView::SelectTab(int32_t index, bool force) {
  if (index < 0) return;
  int32_t count = fTabs.CountItems();
  if (count >= 2)
    index = std::min(index, count - 1);
  else
    index = 0;
  UIWindowAutoLock lock(Window(), true);
  if (Window() != nullptr && !lock) return;
  if (!force && index == fSelected) return;
  // Tabs are visited by index, not old before new: going from tab 2 to tab 0, tab 0 hears
  // kTabSelected before tab 2 hears kTabDeselected. During these callbacks fSelected still holds
  // the old index. The hidden flag ensures a tab is told just when its state changes.
  for (int32_t i = 0; i < count; i++) {
    UITabItem* tab = fTabs.ItemAt(i);
    if (i == index) {
      if (tab->hidden) {
        if (tab->callback != nullptr) tab->callback(this, i, kTabSelected);
        if (tab->page != nullptr) tab->page->Show();
        tab->hidden = false;
        DropShape(tab);
      }
    } else if (!tab->hidden) {
      if (tab->callback != nullptr) tab->callback(this, i, kTabDeselected);
      if (tab->page != nullptr) {
        // The size is taken before the page is hidden; UpdateSizeLimits can use it as the
        // preferred size when the tab is selected again.
        PRect frame = tab->page->Frame();
        tab->remembered_width = frame.Width();
        tab->remembered_height = frame.Height();
        tab->page->Hide();
      }
      tab->hidden = true;
      DropShape(tab);
    }
  }
  // The previous selection's shape shows the selected colours even when its
  // page was never shown: rebuild both.
  if (UITabItem* old = fTabs.ItemAt(fSelected)) DropShape(old);
  if (UITabItem* now = fTabs.ItemAt(index)) DropShape(now);
  fSelected = index;
  // Runs after fSelected has changed, because it measures the selected page, and before
  // GetPreferredSize below, which reads the result.
  UpdateSizeLimits();
  if (fTabFlags & kTabsRelayoutOnSelect) {
    float pw, ph;
    GetPreferredSize(&pw, &ph);
    PRect frame = Frame();
    if (Window() != nullptr)
      ArrangeTabsLocked(PRect(frame.left, frame.top, frame.left + pw, frame.top + ph));
    InvalidateLayout(this, 2, PPoint(pw, ph));
    Invalidate();
  } else if (Window() != nullptr) {
    ArrangeTabsLocked(Frame());
  }
  // Reported last, when the pages, limits and tab positions already match the new selection.
  if (selection_changed) selection_changed(this);
  if (fSelectionCallback != nullptr) fSelectionCallback(this, fSelected);
}

bool UITabView::HitsTab(UITabItem* tab, PPoint point) const {
  if (tab->image == nullptr || tab->shape == nullptr) return false;
  PRect frame = Frame();
  PRect shape = tab->shape->Frame();
  // With the frame at 10 and the shape at 74, a point at 90.5 falls on pixel column 6. The
  // coordinates must be checked against the bitmap before the pixel is read; a fully transparent
  // pixel is a miss, so a click there can still reach an overlapped neighbour.
  int32_t x = int32_t(std::floor(point.x - frame.left - shape.left));
  int32_t y = int32_t(std::floor(point.y - frame.top - shape.top));
  if (x < 0 || y < 0 || x >= tab->image->width || y >= tab->image->height) return false;
  return (tab->image->PixelAt(x, y) >> 24) != 0;
}

bool UITabView::HitTestTabs(PPoint point) {
  UIWindowBase* window = Window();
  bool locked = window != nullptr && window->MayLock() && window->Lock();
  bool hit = false;
  for (int32_t i = fTabs.CountItems() - 1; i >= 0 && !hit; i--)
    hit = HitsTab(fTabs.ItemAt(i), point);
  if (locked) window->Unlock();
  return hit;
}

void UITabView::MouseDown(PPoint point, int32_t, int32_t, int32_t) {
  if (Window() != nullptr && !Window()->MayLock()) return;
  // Hits are tested in the reverse of the drawing order: the selected tab lies on top, and among
  // the others a later tab covers an earlier one. A press on the selected tab therefore ends here,
  // even where another tab lies beneath it.
  UITabItem* selected = fTabs.ItemAt(fSelected);
  if (selected != nullptr && HitsTab(selected, point)) return;
  for (int32_t i = fTabs.CountItems() - 1; i >= 0; i--)
    if (HitsTab(fTabs.ItemAt(i), point)) {
      SelectTab(i, false);
      return;
    }
}

void UITabView::Draw(PBitmap& canvas) {
  // The resolved tab colour and both shadings are compared with those of the last draw. A
  // difference means the shapes carry old colours, so they are remade before painting.
  int32_t seen[3] = {int32_t(ResolveColorWord(uint32_t(fTabColor))), ShadingValue(false),
                     ShadingValue(true)};
  if (!std::equal(seen, seen + 3, fSeenColors)) {
    for (int32_t i = 0; i < fTabs.CountItems(); i++) DropShape(fTabs.ItemAt(i));
    BuildTabsLocked(Frame());
    std::copy(seen, seen + 3, fSeenColors);
  }
  if (fTabFlags & kTabsDrawNothing) return;
  PRect frame = Frame();
  float strip = float(fRowCount) * fRowHeight;
  if (fBackgroundColor != 0)
    FillRect(canvas, PRect(frame.left, frame.top, frame.right, frame.top + strip), kFillBlend,
             ResolveColorWord(uint32_t(fBackgroundColor)));
  auto draw_tab = [&](UITabItem* tab) {
    if (tab->image == nullptr || tab->shape == nullptr) return;
    PRect shape = tab->shape->Frame();
    float left = frame.left + shape.left, top = frame.top + shape.top;
    DrawBitmap(canvas, *tab->image,
               PRect(left, top, left + float(tab->image->width), top + float(tab->image->height)),
               1);
  };
  // Unselected tabs come first, then the line along the bottom of the strip, then the selected
  // tab, which covers its part of the line and so looks joined to the page.
  for (int32_t i = 0; i < fTabs.CountItems(); i++)
    if (i != fSelected) draw_tab(fTabs.ItemAt(i));
  FillRect(canvas, PRect(frame.left, frame.top + strip - 1, frame.right, frame.top + strip),
           kFillBlend, fLineColor);
  if (UITabItem* selected = fTabs.ItemAt(fSelected)) draw_tab(selected);
}

// The page's limits plus the strip height become the view's own: a page at least 100 high under a
// strip of 22 needs 122. The strip height comes from the last BuildTabsLocked run.
void UITabView::UpdateSizeLimits() {
  UIView* page = TabView(fSelected);
  float strip = float(fRowCount) * fRowHeight;
  float pw, ph;
  GetPreferredSize(&pw, &ph);
  float min_w = 1, max_w = 6000, min_h = 1, max_h = 6000, pref_w = pw, pref_h = ph;
  if ((fTabFlags & kTabsCopyPageLimits) && page != nullptr) {
    page->GetSizeLimits(&min_w, &max_w, &min_h, &max_h);
    page->GetPreferredSize(&pref_w, &pref_h);
    UITabItem* tab = fTabs.ItemAt(fSelected);
    // The size the page had when it was last deselected takes precedence over its preferred size,
    // provided both dimensions are known.
    if (tab->remembered_width > 0 && tab->remembered_height > 0) {
      pref_w = tab->remembered_width;
      pref_h = tab->remembered_height;
    }
  } else if (page != nullptr) {
    BoxMeasures m = BoxMetricsOf(page, pw < 0);
    min_w = m.largest_min_width;
    min_h = m.largest_min_height;
    // With the children flag set, the smallest maximum counts, raised to the minimum if it lies
    // below, so the range never turns empty.
    max_w = (Flags() & kViewMinMaxWidthOfChildren) ? std::max(m.smallest_max_width, min_w)
                                                   : m.largest_max_width;
    max_h = (Flags() & kViewMinMaxHeightOfChildren) ? std::max(m.smallest_max_height, min_h)
                                                    : m.largest_max_height;
    pref_w = m.largest_preferred_width;
    pref_h = m.largest_preferred_height;
  } else {
    pref_w = 0;  // no page: only the tab rows
    pref_h = 0;
  }
  SetMeasuredLimits(min_w, max_w, min_h + strip, max_h + strip);
  SetPreferredSize(pref_w, pref_h + strip);
  ApplySizeRules();
}

bool UITabView::Layout(float width, float height) {
  PRect frame = Frame();
  ArrangeTabs(PRect(frame.left, frame.top, frame.left + width, frame.top + height));
  // No further pass is requested, since ArrangeTabsLocked already repeats the page's layout
  // itself.
  return false;
}

void UITabView::StyleChanged() {
  // Colours and text sizes are baked into the shapes, so each one is dropped and rebuilt under the
  // new style.
  for (int32_t i = 0; i < fTabs.CountItems(); i++) DropShape(fTabs.ItemAt(i));
  BuildTabs(Frame());
}
