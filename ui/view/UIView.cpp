/*
 * Keeps a tree of views that own their children, with their frames, hide counts and redraw
 * requests. Adding, removing and replacing a child take the window's lock, change the list and the
 * parent pointer, attach or detach the subtree through the window, then ask for layout and
 * drawing. Frames share one coordinate space, and hide counts are carried down the tree, so moving
 * or hiding a view also changes its descendants. Seldom-used state, child list and hooks included,
 * sits in a record made on first need. For mouse down, mouse up and the wheel, an installed hook
 * replaces the virtual method.
 */
#include "ui/view/UIView.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "framework/app/PMessage.h"
#include "graphics/raster/Blits.h"
#include "graphics/raster/PBitmap.h"
#include "ui/view/UITextHooks.h"
#include "ui/window/UIWindowBase.h"

namespace {

// Halves go up, also below zero: 2.5 gives 3, -0.5 gives 0 and -1.5 gives -1.
float RoundToPixel(float v) {
  return std::floor(v + 0.5f);
}

// Allocated with malloc, so the copy must be released with free, as SetName and the destructor do.
char* CopyName(const char* name) {
  if (!name) return nullptr;
  size_t n = std::strlen(name);
  char* copy = static_cast<char*>(std::malloc(n + 1));
  std::memcpy(copy, name, n + 1);
  return copy;
}

// Literal names are shared by views by the hundred thousand (a list's rows):
// a view keeps a byte that picks its name from this table. Entries are only
// added, under the lock, and a view is handed to other threads after its
// name was set, so reading an entry needs no lock.
constexpr int32_t kMaxLiteralNames = 255;
// Slot 0 stays null. It is the index of a view without a literal name, and Name() then returns
// null from it with no special case.
const char* gLiteralNames[kMaxLiteralNames + 1] = {nullptr};
int32_t gLiteralCount = 0;
std::mutex gLiteralLock;

// The table's index of a literal name; 0 once the table is full.
uint8_t LiteralNameIndex(const char* name) {
  // Each thread remembers its last hit, so a run of views given the same literal skips the lock
  // and the search. Names are compared by address: equal texts at two addresses take two entries.
  thread_local const char* last_name = nullptr;
  thread_local uint8_t last_index = 0;
  if (name == last_name) return last_index;
  std::lock_guard<std::mutex> guard(gLiteralLock);
  uint8_t index = 0;
  for (int32_t i = 1; i <= gLiteralCount && index == 0; i++)
    if (gLiteralNames[i] == name) index = uint8_t(i);
  // The count ends at 255, the largest index that a byte can hold.
  if (index == 0 && gLiteralCount < kMaxLiteralNames) {
    gLiteralNames[++gLiteralCount] = name;
    index = uint8_t(gLiteralCount);
  }
  if (index != 0) {
    last_name = name;
    last_index = index;
  }
  return index;
}

}  // namespace

UIView::UIView(const PRect& frame, const char* name, uint32_t flags, float min_width,
               float max_width, float min_height, float max_height, float weight, float alignment)
    : fFlags(flags),
      fMinWidth(min_width),
      fMaxWidth(max_width),
      fMinHeight(min_height),
      fMaxHeight(max_height),
      fFrame(frame) {
  // With an interface size of 12 this gives 7 (7.2 rounded down). A value from 0 to 255 fits the
  // byte kept in each view, and others need the separate record.
  float spacing = std::floor(0.6f * UIScaledFontSize(1.0f));
  if (spacing >= 0 && spacing <= 255)
    fDefaultSpacing = uint8_t(spacing);
  else
    SetSpacing(spacing);
  if (name) SetName(name);
  // Zero weight and alignment are not stored, which spares plain views the record.
  if (weight != 0 || alignment != 0) {
    Rare& rare = MakeRare();
    rare.weight = weight;
    rare.alignment = alignment;
  }
}

UIView::UIView(uint32_t flags, float min_width, float max_width, float min_height, float max_height,
               float weight, float alignment)
    : UIView(PRect(0, 0, 1, 1), nullptr, flags, min_width, max_width, min_height, max_height,
             weight, alignment) {}

UIView::UIView(int32_t orientation, const char* name, float weight, float alignment)
    : UIView(PRect(0, 0, 1, 1), name, kViewDraws, 1, 6000, 1, 6000, weight, alignment) {
  fOrientation = int8_t(orientation);
}

UIView::~UIView() {
  // The view drops its liveness token before any child is deleted, so the token is already
  // released while the children's destructors run.
  if (Rare* rare = RareOrNull()) rare->liveness.reset();
  fEnabled = false;
  if (TList<UIView>* children = Kids()) {
    // The children are still listed and still point to this view while they are deleted. The list
    // itself goes afterwards.
    for (int32_t i = 0; i < children->CountItems(); i++) delete children->ItemAt(i);
    RareOrNull()->children.reset();
  }
  if (Rare* rare = fRare.exchange(nullptr)) {
    std::free(rare->name);
    delete rare;
  }
}

// --- Virtual operations ---

void UIView::AttachedToWindow(UIWindowBase*) {
  // The hook is run by this base method, so a subclass that overrides it must call it for the hook
  // to run. The same holds for the other virtual methods here that run hooks.
  if (Hooks* hooks = HooksOrNull(); hooks && hooks->attached) hooks->attached(this);
}

void UIView::DetachedFromWindow() {
  if (Hooks* hooks = HooksOrNull(); hooks && hooks->detached) hooks->detached(this);
}

void UIView::StyleChanged() {
  // Comes before the hook, so a handler sees the preferred size already worked out for the new
  // style.
  if (fOrientation == 0) ComputePreferredSize();
  if (Hooks* hooks = HooksOrNull(); hooks && hooks->style_changed) hooks->style_changed(this);
}

void UIView::MouseWheel(PPoint point, float delta, int32_t modifiers) {
  // Calls the parent's virtual method directly, not its wheel hook. The event climbs further as
  // long as each base implementation it reaches finds the flag set.
  if ((fFlags & kViewWheelToParent) && fParent) fParent->MouseWheel(point, delta, modifiers);
}

void UIView::MessageDropped(PPoint, PMessage* message) {
  if (Hooks* hooks = HooksOrNull(); hooks && hooks->drop) hooks->drop(this, message);
}

void UIView::HelpRequested(PPoint point) {
  if (Hooks* hooks = HooksOrNull(); hooks && hooks->help) hooks->help(this, point);
}

void UIView::MoveTo(PPoint point, bool invalidate) {
  // Compares the point before rounding. A move from 10 to 10.4 passes this test, rounds back to 10
  // and leaves a shift of zero, so the children stay put.
  if (point.x == fFrame.left && point.y == fFrame.top) return;
  PRect old_area = fFrame;
  float x = RoundToPixel(point.x);
  float y = RoundToPixel(point.y);
  float dx = x - fFrame.left;
  float dy = y - fFrame.top;
  fFrame.MoveToXY(x, y);
  PRect new_area = fFrame;
  if ((dx != 0 || dy != 0) && Kids()) {
    // Children are shifted by the rounded distance, which keeps their offsets to this view. Their
    // frames join both areas because a child may reach outside its parent.
    for (int32_t i = 0; i < Kids()->CountItems(); i++) {
      UIView* child = Kids()->ItemAt(i);
      old_area = old_area.Union(child->fFrame);
      child->MoveTo(PPoint(child->fFrame.left + dx, child->fFrame.top + dy), invalidate);
      new_area = new_area.Union(child->fFrame);
    }
  }
  if (invalidate && fWindow && (fFlags & kViewDraws)) {
    PRect both = old_area.Union(new_area);
    // One request is sent when the union is smaller than the two areas together. Two areas of 100
    // pixels with a union of 120 become one, while a union of 600 is sent as two so that the gap
    // is not redrawn.
    if (int64_t(both.PixelArea()) < int64_t(old_area.PixelArea()) + new_area.PixelArea()) {
      fWindow->Invalidate(both, 0, this);
    } else {
      fWindow->Invalidate(old_area, 0, this);
      fWindow->Invalidate(new_area, 0, this);
    }
  }
}

void UIView::ResizeTo(float width, float height, bool invalidate) {
  if (width == fFrame.Width() && height == fFrame.Height()) return;
  PRect old_frame = fFrame;
  width = RoundToPixel(width);
  height = RoundToPixel(height);
  // A negative size keeps that direction as it is: ResizeTo(-1, 20, true) changes the height
  // alone. The test follows the rounding, so -0.4 counts as 0.
  if (width >= 0) fFrame.right = fFrame.left + width;
  if (height >= 0) fFrame.bottom = fFrame.top + height;
  // The present offset is applied again, now against the new frame size.
  if (UIViewScrollState* scroll = OwnScrollState(); scroll && scroll->content.IsValid())
    ScrollTo(ScrollOffset(), true);
  if (invalidate && fWindow && (fFlags & kViewDraws))
    fWindow->Invalidate(old_frame.Union(fFrame), 0, this);
}

void UIView::Hide() {
  // Calls nest: after two Hide() calls a single Show() leaves the view hidden. Drawing is
  // requested on the step from 0 to 1 alone.
  fHideCount++;
  PropagateHideDelta(1);
  if (fHideCount == 1) Invalidate(false);
}

void UIView::Show() {
  fHideCount--;
  PropagateHideDelta(-1);
  if (fHideCount == 0) {
    // A view that gives up its space while hidden needs a layout to get it back before it is
    // drawn.
    if (fFlags & kViewCollapsesWhenHidden) InvalidateLayout(this, 0, PPoint());
    Invalidate(false);
  }
}

void UIView::PropagateHideDelta(int32_t delta) {
  if (delta == 0 || !Kids()) return;
  for (int32_t i = 0; i < Kids()->CountItems(); i++) {
    UIView* child = Kids()->ItemAt(i);
    // Each count thus holds the view's own hides plus those of its ancestors. A child hidden once
    // under a parent that is then hidden goes to 2, and it stays hidden at 1 when the parent is
    // shown again.
    child->fHideCount += delta;
    child->Notify(delta > 0 ? kNotifyHide : kNotifyShow);
    child->PropagateHideDelta(delta);
  }
}

void UIView::SetHideCount(int32_t count) {
  if (count == fHideCount) return;
  int32_t old = fHideCount;
  fHideCount = int16_t(count);
  // Descendants get the difference and not the new value, so their own hides survive. Going from 0
  // to 2 adds 2 to each of them.
  PropagateHideDelta(count - old);
  // Counts of 0 and below mean shown. A change from 1 to 3 alters nothing on screen and asks for
  // no drawing.
  if ((old >= 1 && count <= 0) || (old <= 0 && count >= 1)) Invalidate(false);
}

void UIView::SetEnabled(bool enabled) {
  if (enabled == fEnabled) return;
  fEnabled = enabled;
  Invalidate(false);
}

// --- Tree ---

bool UIView::LockWindow(bool* locked) {
  *locked = fWindow && fWindow->Lock();
  return *locked;
}

void UIView::UnlockWindow(bool locked) {
  if (locked && fWindow) fWindow->Unlock();
}

bool UIView::RefusesChild(const UIView* child) const {
  // A child must leave its old parent before it can be added elsewhere, so it is never in two
  // lists.
  if (!child || child->fParent) return true;
  // The view itself or the top of its own tree would make a cycle.
  for (const UIView* up = this; up; up = up->fParent)
    if (up == child) return true;
  return false;
}

UIChildWalk::UIChildWalk(UIView* view, const PRect& area) : fView(view) {
  fCount = view->CountChildren();
  // Above kManyChildren the walk asks the view for the children within the area. If the view
  // cannot name them, the count stays that of all children.
  fNamed = fCount > kManyChildren && view->ChildrenWithin(area, &fSome);
  if (fNamed) fCount = int32_t(fSome.size());
}

UIView::AliveToken UIView::Liveness() const {
  std::shared_ptr<void>& token = MakeRare().liveness;
  if (!token) token = std::make_shared<char>(0);
  return token;
}

UIView* UIView::AddChild(UIView* child, int32_t index) {
  // A null result means that the child was not taken and still belongs to the caller.
  if (RefusesChild(child)) return nullptr;
  UIWindowBase* window = fWindow;
  // A tree change without the lock would race the window's walks.
  if (window && !window->Lock()) return nullptr;
  bool locked = window != nullptr;
  TList<UIView>& children = MakeKids();
  // A negative index, or one at or past the end, appends.
  if (index < 0 || index >= children.CountItems())
    children.AddItem(child);
  else
    children.AddItem(child, index);
  if (window) {
    float insets[4];
    child->GetInsets(&insets[0], &insets[1], &insets[2], &insets[3]);
    // The window's default insets are used when all four are zero. One non-zero inset is enough
    // for the child to keep its own set.
    if (insets[0] == 0 && insets[1] == 0 && insets[2] == 0 && insets[3] == 0) {
      window->GetDefaultInsets(&insets[0], &insets[1], &insets[2], &insets[3]);
      // Zero defaults leave a child without its record of rare state.
      if (insets[0] != 0 || insets[1] != 0 || insets[2] != 0 || insets[3] != 0)
        child->SetInsets(insets[0], insets[1], insets[2], insets[3]);
    }
  }
  // Replaces the child's count with this view's, so a Hide() made on the child before it was added
  // no longer counts. The child's descendants are shifted by the same difference.
  child->SetHideCount(fHideCount);
  // The parent is set before AddedToParent so that an override can walk up the tree. Attaching to
  // the window comes after that call.
  child->fParent = this;
  child->AddedToParent();
  if (window) window->AttachTree(child, window);
  InvalidateLayout(child, 0, PPoint());
  if (locked) window->Unlock();
  if (child->fWindow) child->Invalidate(false);
  return this;
}

UIView* UIView::AddChildren(std::initializer_list<UIView*> children) {
  for (UIView* child : children)
    if (child) AddChild(child, -1);
  return this;
}

int32_t UIView::TakeOutChild(UIView* child, bool relayout, bool destroy) {
  if (!child || !Kids()) return -1;
  UIWindowBase* window = fWindow;
  bool locked = false;
  if (window) {
    if (!window->Lock()) return -1;
    locked = true;
  }
  // Looked up under the lock, so the index still fits the list when the item is removed below.
  int32_t index = Kids()->IndexOf(child);
  if (index < 0) {
    if (locked) window->Unlock();
    return -1;
  }
  // The window must let go of the subtree while it is still whole. Mouse references kept past this
  // point would dangle once the child is deleted.
  if (window) {
    window->ForgetMouseViewsIn(child);
    window->RemoveMouseWatcher(child);
    window->DetachTree(child);
  }
  Kids()->RemoveItemAt(index);
  child->fParent = nullptr;
  child->fWindow = nullptr;
  // The whole subtree is told while it still exists, since the next steps may delete it.
  child->NotifyTree(kNotifyRemoved);
  // Copied now because the area is redrawn after the child may be gone.
  PRect frame = child->fFrame;
  if (destroy) delete child;
  if (relayout && window && !window->IsHidden()) window->RequestLayout(nullptr, 0, PPoint());
  InvalidateRect(frame, false, 0);
  if (locked) window->Unlock();
  return 0;
}

int32_t UIView::DeleteChild(UIView* child, bool relayout) {
  return TakeOutChild(child, relayout, true);
}

int32_t UIView::RemoveChild(UIView* child, bool relayout) {
  return TakeOutChild(child, relayout, false);
}

int32_t UIView::ReplaceChild(UIView* old_child, UIView* new_child, bool relayout) {
  // The new child is checked before the lock and before the old one is touched, so a refusal
  // changes nothing.
  if (!old_child || !Kids() || RefusesChild(new_child)) return -1;
  UIWindowBase* window = fWindow;
  bool locked = false;
  if (window) {
    if (!window->Lock()) return -1;
    locked = true;
  }
  int32_t index = Kids()->IndexOf(old_child);
  if (index < 0) {
    if (locked) window->Unlock();
    return -1;
  }
  if (window) {
    window->ForgetMouseViewsIn(old_child);
    window->RemoveMouseWatcher(old_child);
    window->DetachTree(old_child);
  }
  Kids()->ReplaceItem(index, new_child);
  old_child->fParent = nullptr;
  old_child->fWindow = nullptr;
  new_child->fParent = this;
  new_child->fWindow = window;
  // The frame is assigned directly, without MoveTo, so children the new view already has are not
  // shifted with it.
  new_child->fFrame = old_child->fFrame;
  old_child->NotifyTree(kNotifyRemoved);
  if (window) window->AttachTree(new_child, window);
  if (relayout && window && !window->IsHidden()) window->RequestLayout(nullptr, 0, PPoint());
  InvalidateRect(new_child->fFrame, false, 0);
  if (locked) window->Unlock();
  return 0;
}

int32_t UIView::RemoveAllChildren(bool relayout, bool destroy) {
  if (!Kids() || Kids()->CountItems() == 0) return 0;
  UIWindowBase* window = fWindow;
  if (window && !window->Lock()) return -1;
  bool locked = window != nullptr;
  // Covers the whole subtree in one call. The watchers are removed child by child below.
  if (window) window->ForgetMouseViewsIn(this);
  // The list is taken first so that a destructor looking at its parent
  // finds no half-emptied list.
  std::unique_ptr<TList<UIView>> children = std::move(RareOrNull()->children);
  for (int32_t i = 0; i < children->CountItems(); i++) {
    UIView* child = children->ItemAt(i);
    if (window) {
      window->RemoveMouseWatcher(child);
      window->DetachTree(child);
    }
    // Cleared before the deletion, so a child's destructor sees neither a parent nor a window.
    child->fParent = nullptr;
    child->fWindow = nullptr;
    if (destroy) delete child;
  }
  MakeKids();
  if (relayout && window && !window->IsHidden()) {
    window->RequestLayout(nullptr, 0, PPoint());
    Invalidate(false);
  }
  if (locked) window->Unlock();
  return 0;
}

// Takes no lock, sends no removal notice and asks for no drawing. A caller that needs these must
// see to them, and owns the child afterwards.
void UIView::DetachChild(UIView* child) {
  if (!child || !Kids()) return;
  int32_t index = Kids()->IndexOf(child);
  if (index < 0) return;
  if (fWindow) fWindow->DetachTree(child);
  Kids()->RemoveItemAt(index);
  child->fParent = nullptr;
  child->fWindow = nullptr;
}

void UIView::DetachAllChildren() {
  while (Kids() && Kids()->CountItems() > 0) DetachChild(Kids()->ItemAt(0));
}

void UIView::TakeChildrenFrom(UIView* other) {
  if (!other || other == this) return;
  Rare* other_rare = other->RareOrNull();
  std::unique_ptr<TList<UIView>> list =
      other_rare ? std::move(other_rare->children) : std::unique_ptr<TList<UIView>>();
  if (!list) return;
  TList<UIView>& children = MakeKids();
  for (int32_t i = 0; i < list->CountItems(); i++) {
    // The children are appended in their old order and only their parent changes. Window, frame
    // and hide count stay as they were.
    UIView* child = list->ItemAt(i);
    child->fParent = this;
    children.AddItem(child);
  }
}

UIView* UIView::ChildAt(int32_t index) const {
  TList<UIView>* children = Kids();
  return children ? children->ItemAt(index) : nullptr;
}

int32_t UIView::CountChildren() const {
  TList<UIView>* children = Kids();
  return children ? children->CountItems() : 0;
}

int32_t UIView::IndexOfChild(const UIView* view) const {
  TList<UIView>* children = Kids();
  return children && view ? children->IndexOf(view) : -1;
}

UIView* UIView::TopView() {
  UIView* view = this;
  while (view->fParent) view = view->fParent;
  return view;
}

PContext* UIView::OwnerWindow() const {
  // The search starts at the view itself and the nearest override wins. The window's own owner is
  // the answer when no view on the way up has one.
  for (const UIView* view = this; view; view = view->fParent)
    if (const Rare* rare = view->RareOrNull(); rare && rare->owner_override)
      return rare->owner_override;
  return fWindow ? fWindow->Owner() : nullptr;
}

bool UIView::IsDescendant(const UIView* view) const {
  if (!view) return false;
  // Starts at the parent, so a view is not its own descendant.
  for (const UIView* up = view->fParent; up; up = up->fParent)
    if (up == this) return true;
  return false;
}

UIView* UIView::FindChildByName(const char* name) const {
  if (!name || !Kids()) return nullptr;
  // Direct children are all tested before any deeper level, so a near match wins over one inside
  // an earlier sibling. The view itself is not tested.
  for (int32_t i = 0; i < Kids()->CountItems(); i++) {
    UIView* child = Kids()->ItemAt(i);
    const char* child_name = child->Name();
    if (child_name && std::strcmp(child_name, name) == 0) return child;
  }
  for (int32_t i = 0; i < Kids()->CountItems(); i++)
    if (UIView* found = Kids()->ItemAt(i)->FindChildByName(name)) return found;
  return nullptr;
}

UIView* UIView::FindView(const std::function<bool(UIView*)>& predicate) {
  // Parents are tested before their children and siblings in list order, and the first match ends
  // the search.
  if (predicate(this)) return this;
  for (int32_t i = 0; i < CountChildren(); i++)
    if (UIView* found = Kids()->ItemAt(i)->FindView(predicate)) return found;
  return nullptr;
}

void UIView::NotifyTree(uint32_t code) {
  Notify(code);
  for (int32_t i = 0; i < CountChildren(); i++) Kids()->ItemAt(i)->NotifyTree(code);
}

void UIView::PropagateStyleChanged() {
  // Children come first, so a parent that computes its preferred size from them finds theirs up to
  // date.
  for (int32_t i = 0; i < CountChildren(); i++) Kids()->ItemAt(i)->PropagateStyleChanged();
  StyleChanged();
}

// --- Geometry and drawing ---

void UIView::SetFrame(const PRect& rect) {
  // Moving comes first and takes the children along. ResizeTo then sets the right and bottom edges
  // from the new left and top.
  MoveTo(rect.LeftTop(), false);
  ResizeTo(rect.Width(), rect.Height(), false);
}

void UIView::Invalidate(bool draw_now) {
  if (fWindow) fWindow->Invalidate(fFrame, draw_now ? 1 : 0, nullptr);
}

void UIView::InvalidateRect(const PRect& rect, bool update, int32_t draw_now) {
  if (!fWindow) return;
  fWindow->Invalidate(rect, draw_now, this);
  if (update) fWindow->Reserved();
}

// --- Visibility and state ---

bool UIView::IsHidden() const {
  // A view that is not attached or has no window counts as hidden, whatever its hide count.
  return !(fHideCount <= 0 && fAttached && fWindow);
}

bool UIView::IsHiddenIn(const UIView* ancestor) const {
  if (!ancestor) ancestor = fParent;
  if (!ancestor) return false;
  // Counts include those of the ancestors, so a larger one means a hide below the ancestor. With 2
  // against 1 the view is hidden within it, and with 1 against 1 the hiding lies at the ancestor
  // or above.
  return fHideCount > ancestor->fHideCount;
}

void UIView::SetEnabledTree(bool enabled) {
  SetEnabled(enabled);
  for (int32_t i = 0; i < CountChildren(); i++) Kids()->ItemAt(i)->SetEnabledTree(enabled);
}

bool UIView::HasAncestorFlag(uint32_t mask) const {
  // The view's own flags are not looked at, and a single matching bit of the mask is enough.
  for (const UIView* up = fParent; up; up = up->fParent)
    if (up->fFlags & mask) return true;
  return false;
}

const char* UIView::Name() const {
  // An own copy wins over the literal, which is why SetLiteralName has to clear it.
  if (const Rare* rare = RareOrNull(); rare && rare->name) return rare->name;
  return gLiteralNames[fLiteralName];
}

void UIView::SetName(const char* name) {
  fLiteralName = 0;
  if (!name && !RareOrNull()) return;
  Rare& rare = MakeRare();
  std::free(rare.name);
  rare.name = CopyName(name);
}

void UIView::SetLiteralName(const char* name) {
  // The table keeps the pointer and not the text, so the name must stay in memory unchanged for
  // the rest of the program. When the table is full, the text is copied by SetName instead.
  uint8_t index = name ? LiteralNameIndex(name) : 0;
  if (name && index == 0) {
    SetName(name);
    return;
  }
  if (Rare* rare = RareOrNull()) {
    std::free(rare->name);
    rare->name = nullptr;
  }
  fLiteralName = index;
}

// --- Pop-up help ---

void UIView::SetHelpText(const char* text) {
  Rare* rare = RareOrNull();
  // Clearing help on a view that has none makes no record.
  if ((!rare || !rare->help_text) && (!text || !*text)) return;
  std::unique_ptr<PString>& help = MakeRare().help_text;
  if (!help) help = std::make_unique<PString>();
  help->SetTo(text ? text : "");
  if (!(help->Length() == 0)) fFlags |= kViewWantsHelp;
}

void UIView::SetHelpString(const PString& text) {
  std::unique_ptr<PString>& help = MakeRare().help_text;
  if (!help) help = std::make_unique<PString>();
  *help = text;
  fFlags |= kViewWantsHelp;
}

const char* UIView::HelpText() const {
  const Rare* rare = RareOrNull();
  // Empty text is answered as null, so callers have one test for "no help".
  if (!rare || !rare->help_text || rare->help_text->Length() == 0) return nullptr;
  return rare->help_text->Text();
}

void UIView::SetHelpView(UIView* view) {
  if (view) {
    // The limits are brought up to date first because the resize clamps the preferred size to
    // them.
    view->UpdateSizeLimits();
    view->ResizeClamped(view->fPreferredWidth, view->fPreferredHeight);
    fFlags |= kViewWantsHelp;
  }
  if (view || RareOrNull()) MakeRare().help_view = view;
}

// --- Rarely set state ---

UIView::Rare& UIView::MakeRare() const {
  // The acquire pairs with the release in the exchange below, so a thread that sees the pointer
  // also sees a finished record.
  Rare* rare = fRare.load(std::memory_order_acquire);
  if (rare) return *rare;
  // Liveness may be asked for on any thread: the first record made wins.
  auto* made = new Rare;
  // When another thread was first, the exchange puts that thread's record into `rare`. The spare
  // one is deleted and both threads go on with the same record.
  if (fRare.compare_exchange_strong(rare, made, std::memory_order_acq_rel)) return *made;
  delete made;
  return *rare;
}

TList<UIView>& UIView::MakeKids() {
  std::unique_ptr<TList<UIView>>& children = MakeRare().children;
  if (!children) children = std::make_unique<TList<UIView>>();
  return *children;
}

void UIView::SetSpacing(float spacing) {
  Rare* rare = RareOrNull();
  // With a default of 7, setting 7 on a view without a record does nothing. Once a record exists,
  // even 7 is stored as the view's own value.
  if (!rare && spacing == float(fDefaultSpacing)) return;
  if (!rare) rare = &MakeRare();
  rare->own_spacing = true;
  rare->spacing = spacing;
}

float UIView::InitialLimit(int32_t which) const {
  // The flag is set after the record was made, so the pointer is valid here. Until then the
  // current limits also serve as the initial ones, in the order minimum and maximum width, minimum
  // and maximum height.
  if (fInitialOwn) return RareOrNull()->initial_limits[which];
  const float current[4] = {fMinWidth, fMaxWidth, fMinHeight, fMaxHeight};
  return current[which];
}

void UIView::KeepInitialLimits() {
  // Must run before the current limits are changed, or the changed ones would be saved as initial.
  // Later calls keep the first values.
  if (fInitialOwn) return;
  Rare& rare = MakeRare();
  rare.initial_limits[0] = fMinWidth;
  rare.initial_limits[1] = fMaxWidth;
  rare.initial_limits[2] = fMinHeight;
  rare.initial_limits[3] = fMaxHeight;
  fInitialOwn = true;
}

void UIView::SetInitialLimit(int32_t which, float value) {
  if (InitialLimit(which) == value) return;
  KeepInitialLimits();
  RareOrNull()->initial_limits[which] = value;
}

void UIView::SetOwnerWindow(PContext* target) {
  if (target || RareOrNull()) MakeRare().owner_override = target;
}

const uint32_t* UIView::AcceptedDropCodes() const {
  // One shared list of zeros answers for views without a record, so asking does not create one.
  static const uint32_t kNone[4] = {0, 0, 0, 0};
  const Rare* rare = RareOrNull();
  return rare ? rare->drop_codes : kNone;
}

// --- Hooks ---

UIView::Hooks& UIView::MakeHooks() {
  std::unique_ptr<Hooks>& hooks = MakeRare().hooks;
  if (!hooks) hooks = std::make_unique<Hooks>();
  return *hooks;
}

void UIView::SetDropHandler(DropHook hook) {
  MakeHooks().drop = std::move(hook);
}

void UIView::SetMouseWheelHandler(WheelHook hook) {
  MakeHooks().wheel = std::move(hook);
  // The flag stays set when an empty hook is passed later. Delivery then goes back to the virtual
  // method.
  fFlags |= kViewWantsMouse;
}

void UIView::SetMouseDownHandler(MouseDownHook hook) {
  MakeHooks().mouse_down = std::move(hook);
  fFlags |= kViewWantsMouse;
}

void UIView::SetMouseUpHandler(PointHook hook) {
  MakeHooks().mouse_up = std::move(hook);
  fFlags |= kViewWantsMouse;
}

void UIView::SetHelpHandler(PointHook hook) {
  MakeHooks().help = std::move(hook);
  fFlags |= kViewWantsHelp;
}

void UIView::SetAttachedHandler(ViewHook hook) {
  MakeHooks().attached = std::move(hook);
}

void UIView::SetDetachedHandler(ViewHook hook) {
  MakeHooks().detached = std::move(hook);
}

void UIView::SetStyleChangedHandler(ViewHook hook) {
  MakeHooks().style_changed = std::move(hook);
}

// --- Mouse delivery ---

void UIView::DispatchMouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) {
  // A hook runs even when the view has no window, while the virtual method is called only with
  // one.
  if (Hooks* hooks = HooksOrNull(); hooks && hooks->mouse_down)
    hooks->mouse_down(this, point, buttons, clicks, modifiers);
  else if (fWindow)
    MouseDown(point, buttons, clicks, modifiers);
}

void UIView::DispatchMouseUp(PPoint point) {
  if (Hooks* hooks = HooksOrNull(); hooks && hooks->mouse_up)
    hooks->mouse_up(this, point);
  else
    MouseUp(point);
}

void UIView::DispatchMouseMoved(PPoint point, int32_t transit, PMessage* drag) {
  MouseMoved(point, transit, drag);
}

void UIView::DispatchMouseWheel(PPoint point, float delta, int32_t modifiers) {
  if (Hooks* hooks = HooksOrNull(); hooks && hooks->wheel)
    hooks->wheel(this, delta, modifiers);
  else
    MouseWheel(point, delta, modifiers);
}

float UIView::ScaledUISize(float factor) {
  return UIScaledFontSize(factor);
}

void DrawResizeGrip(PBitmap& canvas, PPoint corner) {
  // One unit per 12 of interface size, rounded down: 30 gives 2. Sizes below 12 would give 0 and
  // vanish, so they are raised to 1.
  float u = std::floor(UIScaledFontSize(1.0f) * 0.083333336f);
  if (u < 1) u = 1;
  for (int32_t r = 0; r < 7; r++) {
    // Rows shrink from 7 squares to 1, which makes a triangle with its right angle at the corner.
    // Squares are one unit wide and two units apart, counted leftwards by j and upwards by r.
    for (int32_t j = 0; j < 7 - r; j++) {
      float left = corner.x - 3 - 2 * u * float(j);
      float top = corner.y - 3 - 2 * u * float(r);
      // Dark and light squares alternate, both partly transparent, so the grip shows on dark and
      // light backgrounds.
      uint32_t color = ((r + j) & 1) ? 0xa0000000u : 0xa0ffffffu;
      FillRect(canvas, PRect(left, top, left + u, top + u), 1, color);
    }
  }
}
