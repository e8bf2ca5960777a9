#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "framework/app/PArchivable.h"
#include "framework/support/PPoint.h"
#include "framework/support/PRect.h"
#include "framework/support/PString.h"
#include "framework/support/TList.h"

class PBitmap;
class PContext;
class PMessage;
class UIView;
class UIWindowBase;

// Flag bits of UIView::Flags read by the framework or shared by the
// controls that measure themselves (controls give other bits meanings of
// their own).
enum UIViewFlags : uint32_t {
  kViewNoLayout = 0x1,         // left out of box layout
  kViewTracksPointer = 0x2,    // hover search accepts it
  kViewWantsMouse = 0x8,       // mouse search accepts it
  kViewWantsHelp = 0x10,       // pop-up help
  kViewStopsSearch = 0x20,     // search stops at it once a match lies inside
  kViewDraws = 0x40,           // Draw is called
  kViewDragClip = 0x80,        // children get the drag-feedback clip
  kViewDroppable = 0x200,      // may be dropped by an overflowing box
  kViewDropsChildren = 0x800,  // box: drop 0x200 children; scrolled: parent's state
  kViewWidthFollowsContent = 0x1000,
  kViewHeightFollowsContent = 0x2000,
  kViewPassThrough = 0x4000,  // search goes on past it
  kViewAsksHitTest = 0x8000,
  // A control measuring itself sets these limits from its content.
  kViewMinWidthFollowsContent = 0x40000,
  kViewMinHeightFollowsContent = 0x80000,
  kViewMaxWidthFollowsContent = 0x100000,
  kViewMaxHeightFollowsContent = 0x200000,
  kViewDrawsAfterChildren = 0x400000,
  kViewMinMaxWidthOfChildren = 0x1000000,
  kViewMinMaxHeightOfChildren = 0x2000000,
  kViewCollapsesWhenHidden = 0x4000000,
  kViewTakesSubtreeMouse = 0x8000000,
  kViewPreferredWidthIsMin = 0x10000000,  // a measured button: preferred width = min width
  kViewWheelToParent = 0x80000000,
};

// Tree notices of UIView::Notify.
constexpr uint32_t kNotifyHide = 0x48696465;     // 'Hide'
constexpr uint32_t kNotifyShow = 0x53686f77;     // 'Show'
constexpr uint32_t kNotifyRemoved = 0x52656d6f;  // 'Remo'
constexpr uint32_t kNotifyDrag = 0x44726167;     // 'Drag'

// The scroll state a view carries when it scrolls (made on first use).
struct UIViewScrollState {
  PRect content{0, 0, -1, -1};
  PPoint offset;
  float margin_left = 0, margin_top = 0, margin_right = 0, margin_bottom = 0;
  float step_x = 1, step_y = 1;
  UIView* horizontal_bar = nullptr;  // not owned
  UIView* vertical_bar = nullptr;    // not owned
};

// Switches a view's layout when its size crosses a threshold.
struct UIViewSizeSwitch {
  uint8_t enabled = 1;
  uint8_t axis = 0;  // 0 height, otherwise width
  float threshold = 0;
  int32_t kind = 1;   // 1 to 4
  int32_t state = 0;  // 0 not applied, 1 small side, 2 large side
  UIView* view_a = nullptr;
  UIView* view_b = nullptr;
};

// A rectangle drawn in a window, with an owned list of children.
//
// All coordinates are canvas pixels of the window, measured from its top-left
// corner (not from the parent); moving a view moves its subtree. A view is
// changed only on its window's looper thread or by a thread that holds the
// window's view lock (UIWindowBase::Lock); the tree operations take that lock
// themselves. Nothing here is atomic.
class UIView : public PArchivable {
 public:
  using DropHook = std::function<void(UIView*, PMessage*)>;
  using WheelHook = std::function<void(UIView*, float, int32_t)>;
  using MouseDownHook = std::function<void(UIView*, PPoint, int32_t, int32_t, int32_t)>;
  using PointHook = std::function<void(UIView*, PPoint)>;
  using ViewHook = std::function<void(UIView*)>;

  static constexpr int32_t kMaxSizeRules = 8;

  UIView(const PRect& frame, const char* name, uint32_t flags, float min_width, float max_width,
         float min_height, float max_height, float weight, float alignment);
  UIView(uint32_t flags, float min_width, float max_width, float min_height, float max_height,
         float weight, float alignment);
  // A layout box: 1 row, 2 column, 3 grid.
  UIView(int32_t orientation, const char* name, float weight, float alignment);
  // Deletes the children; does not leave the parent or the window (callers
  // remove a view from its tree first).
  ~UIView() override;
  UIView(const UIView&) = delete;
  UIView& operator=(const UIView&) = delete;

  // --- Virtual operations ---
  virtual void AddedToParent() {}
  virtual void AttachedToWindow(UIWindowBase* window);
  virtual void DetachedFromWindow();
  virtual void StyleChanged();
  virtual void Draw(PBitmap& canvas) {}
  virtual void DrawAfterChildren(PBitmap& canvas) {}
  virtual void MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) {}
  virtual void MouseUp(PPoint point) {}
  // transit: 1 inside, 2 entered, 3 exited.
  virtual void MouseMoved(PPoint point, int32_t transit, PMessage* drag) {}
  virtual void MouseWheel(PPoint point, float delta, int32_t modifiers);
  virtual bool HitTest(PPoint point) { return true; }
  virtual void DragOver(PPoint point, PMessage* drag) {}
  virtual void WatchedMouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) {}
  virtual void WatchedMouseUp(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) {}
  virtual void MessageDropped(PPoint point, PMessage* message);
  virtual void ComputePreferredSize();
  virtual bool Layout(float width, float height);
  virtual void UpdateSizeLimits();
  virtual void HelpRequested(PPoint point);
  virtual void MoveTo(PPoint point, bool invalidate);
  virtual void ResizeTo(float width, float height, bool invalidate);
  virtual void Hide();
  virtual void Show();
  virtual void Notify(uint32_t code) {}
  virtual void SetEnabled(bool enabled);
  virtual bool Contains(PPoint point) const { return fFrame.Contains(point); }
  virtual void ScrollTo(PPoint point, bool clamp);
  // Containers of layout kind 6 (children hit by their own item shapes)
  // answer whether the point hits one of their items.
  virtual bool ItemHitTest(PPoint point) { return true; }
  // Views with many children of which few can show (a long list) name the
  // children that may stand inside `area`, for the window's drawing and hit
  // walks; they must not overlap one another, as their order is not the
  // child order. False has every child walked.
  virtual bool ChildrenWithin(const PRect& area, std::vector<UIView*>* out) { return false; }

  // --- Liveness ---
  // Expires when the view is deleted (or earlier, when a subclass's
  // destructor expires it before calling out): code that calls out and may
  // find the view deleted on return, or work posted for later, keeps one and
  // checks it. Made on first use. Safe to check from any thread.
  using AliveToken = std::weak_ptr<void>;
  AliveToken Liveness() const;

  // --- Tree ---
  // Null when refused (null child, a child with a parent, the view itself or
  // one of its ancestors, which would make a cycle, or the window's lock
  // refused); a refused child stays the caller's.
  UIView* AddChild(UIView* child, int32_t index = -1);
  UIView* AddChildren(std::initializer_list<UIView*> children);
  // 0 when done, -1 when refused.
  int32_t DeleteChild(UIView* child, bool relayout);
  int32_t RemoveChild(UIView* child, bool relayout);
  // The new child is refused as AddChild refuses one.
  int32_t ReplaceChild(UIView* old_child, UIView* new_child, bool relayout);
  // 0 when done (also with no children), -1 when the window's lock is
  // refused: the children then stay.
  int32_t RemoveAllChildren(bool relayout, bool destroy);
  void DetachChild(UIView* child);
  void DetachAllChildren();
  UIView* ChildAt(int32_t index) const;
  int32_t CountChildren() const;
  int32_t IndexOfChild(const UIView* view) const;
  int32_t CountShownChildren() const;
  UIView* Parent() const { return fParent; }
  UIWindowBase* Window() const { return fWindow; }
  UIView* TopView();
  PContext* OwnerWindow() const;
  void SetOwnerWindow(PContext* target);
  bool IsDescendant(const UIView* view) const;
  UIView* FindChildByName(const char* name) const;
  UIView* FindView(const std::function<bool(UIView*)>& predicate);
  void NotifyTree(uint32_t code);
  void PropagateStyleChanged();

  // --- Geometry and drawing ---
  PRect Frame() const { return fFrame; }
  void SetFrame(const PRect& rect);
  void Invalidate(bool draw_now = false);
  void InvalidateRect(const PRect& rect, bool update, int32_t draw_now);
  PRect ClipRect() const {
    const Rare* rare = RareOrNull();
    return rare ? rare->clip : PRect(0, 0, -1, -1);
  }
  void SetClipRect(const PRect& rect) { MakeRare().clip = rect; }

  // --- Visibility and state ---
  int32_t HideCount() const { return fHideCount; }
  void SetHideCount(int32_t count);
  bool IsHidden() const;
  bool IsHiddenIn(const UIView* ancestor = nullptr) const;
  bool IsEnabled() const { return fEnabled; }
  void SetEnabledTree(bool enabled);
  bool IsAttached() const { return fAttached; }
  uint32_t Flags() const { return fFlags; }
  void SetFlags(uint32_t flags) { fFlags = flags; }
  uint32_t ExtraFlags() const {
    const Rare* rare = RareOrNull();
    return rare ? rare->extra_flags : 0;
  }
  void SetExtraFlags(uint32_t flags) {
    if (flags != 0 || RareOrNull()) MakeRare().extra_flags = flags;
  }
  bool HasAncestorFlag(uint32_t mask) const;
  const char* Name() const;
  void SetName(const char* name);
  void SetUserData(void* data) {
    if (data || RareOrNull()) MakeRare().user_data = data;
  }
  void* UserData() const {
    const Rare* rare = RareOrNull();
    return rare ? rare->user_data : nullptr;
  }
  void SetExtraData(void* data) {
    if (data || RareOrNull()) MakeRare().extra_data = data;
  }
  void* ExtraData() const {
    const Rare* rare = RareOrNull();
    return rare ? rare->extra_data : nullptr;
  }
  // The four codes of messages the view takes; the writable form makes the
  // view's record of rarely set state.
  uint32_t* AcceptedDropCodes() { return MakeRare().drop_codes; }
  const uint32_t* AcceptedDropCodes() const;

  int32_t tag = 0;  // owners keep a number here (a button list keeps the index)

  // --- Pop-up help ---
  void SetHelpText(const char* text);
  void SetHelpString(const PString& text);
  const char* HelpText() const;
  void SetHelpView(UIView* view);
  UIView* HelpView() const {
    const Rare* rare = RareOrNull();
    return rare ? rare->help_view : nullptr;
  }
  void ClearHelpView() {
    if (Rare* rare = RareOrNull()) rare->help_view = nullptr;
  }

  // --- Hooks ---
  void SetDropHandler(DropHook hook);
  bool HasDropHandler() const {
    const Hooks* hooks = HooksOrNull();
    return hooks && hooks->drop;
  }
  void SetMouseWheelHandler(WheelHook hook);
  void SetMouseDownHandler(MouseDownHook hook);
  void SetMouseUpHandler(PointHook hook);
  void SetHelpHandler(PointHook hook);
  void SetAttachedHandler(ViewHook hook);
  void SetDetachedHandler(ViewHook hook);
  void SetStyleChangedHandler(ViewHook hook);

  // --- Mouse delivery (the window's mouse routing calls these) ---
  void DispatchMouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers);
  void DispatchMouseUp(PPoint point);
  void DispatchMouseMoved(PPoint point, int32_t transit, PMessage* drag);
  void DispatchMouseWheel(PPoint point, float delta, int32_t modifiers);

  // --- Box layout and size rules ---
  void SetSizeLimits(float min_width, float max_width, float min_height, float max_height,
                     float weight, float alignment);
  void GetSizeLimits(float* min_width, float* max_width, float* min_height, float* max_height,
                     float* weight = nullptr, float* alignment = nullptr) const;
  void SetPreferredSize(float width, float height);
  // The current limits that a control's measuring sets from its content,
  // leaving the initial limits alone; a negative value keeps that limit.
  void SetMeasuredLimits(float min_width, float max_width, float min_height, float max_height);
  void GetPreferredSize(float* width, float* height) const;
  void SetInsets(float left, float top, float right, float bottom);
  void GetInsets(float* left, float* top, float* right, float* bottom) const;
  void SetOrientation(int32_t orientation) { fOrientation = int8_t(orientation); }
  int32_t Orientation() const { return fOrientation; }
  void SetSpacing(float spacing);
  float Spacing() const {
    const Rare* rare = RareOrNull();
    return rare && rare->own_spacing ? rare->spacing : float(fDefaultSpacing);
  }
  float Weight() const {
    const Rare* rare = RareOrNull();
    return rare ? rare->weight : 0;
  }
  float Alignment() const {
    const Rare* rare = RareOrNull();
    return rare ? rare->alignment : 0;
  }
  void AddSizeRule(int16_t code, float value = 0);
  void FixToPreferredSize();
  void FixWidthToPreferred();
  void FixHeightToPreferred();
  void SetFixedWidth(float value);
  void SetFixedHeight(float value);
  void ClearSizeRules();
  void GetInitialLimits(float* min_width, float* max_width, float* min_height,
                        float* max_height) const;
  // The size rule at an index (code 0 past the last).
  int16_t SizeRuleCode(int32_t index) const;
  void SetSizeRuleValue(int32_t index, float value);
  void SetLayoutSize(float length) {
    if (length != 0 || RareOrNull()) MakeRare().layout_size = length;
  }
  void SetSizeSwitch(uint8_t axis, float threshold, int32_t kind, UIView* a, UIView* b);
  void ApplySizeRules();
  // The fifteen measures of a box's children.
  struct BoxMeasures {
    float largest_min_width = 0, largest_min_height = 0, largest_max_width = 0,
          largest_max_height = 0, largest_preferred_width = 0, largest_preferred_height = 0;
    float sum_min_width = 0, sum_min_height = 0, sum_max_width = 0, sum_max_height = 0,
          sum_preferred_width = 0, sum_preferred_height = 0, sum_weight = 0;
    float smallest_max_width = 100000, smallest_max_height = 100000;
  };
  BoxMeasures BoxMetrics(bool remeasure);
  BoxMeasures BoxMetricsOf(UIView* child, bool remeasure);
  void ResizeClamped(float width, float height);
  static void InvalidateLayout(UIView* view, int32_t mode, PPoint point);
  void InvalidateLayout() { InvalidateLayout(this, 0, PPoint()); }
  bool CheckSizeSwitch(float width, float height);
  // Whether the child takes part in this box's layout.
  bool TakesPart(const UIView* child) const;

  // --- Scroll state ---
  void GetScrollRange(PRect* content, float* step_x, float* step_y) const;
  PRect ScrollBounds();
  PPoint ScrollOffset() const;
  PRect ScrolledFrame() const;
  void SetScrollRange(const PRect& content, float step_x, float step_y, bool invalidate);
  void SetScrollRect(const PRect& content, float step_x, float step_y);
  void SetScrollOffset(PPoint point);
  void SetScrollBars(UIView* horizontal, UIView* vertical);
  UIView* ScrollBar(bool vertical) const;
  void SetScrollMargins(const PRect& margins);
  void SetScrollContent(const PRect& content);
  UIViewScrollState* OwnScrollState() const {
    const Rare* rare = RareOrNull();
    return rare ? rare->scroll.get() : nullptr;
  }

  // The interface size unit that views scale their metrics by.
  static float ScaledUISize(float factor);

  // Window bookkeeping, for UIWindowBase's attach and detach walks.
  void SetWindowPointer(UIWindowBase* window) { fWindow = window; }
  void SetAttachedFlag(bool attached) { fAttached = attached; }
  void SetParentPointer(UIView* parent) { fParent = parent; }
  // The child list, for the window's walks (may be null).
  TList<UIView>* ChildList() const {
    const Rare* rare = RareOrNull();
    return rare ? rare->children.get() : nullptr;
  }
  // Moves the child list to another view (the window's root take-over).
  void TakeChildrenFrom(UIView* other);
  // The frame set directly, without MoveTo or ResizeTo.
  void SetFrameDirect(const PRect& rect) { fFrame = rect; }
  float LayoutSize() const {
    const Rare* rare = RareOrNull();
    return rare ? rare->layout_size : 0;
  }

 protected:
  void PropagateHideDelta(int32_t delta);
  // Names the view by a text that outlives it (a literal), without a copy.
  void SetLiteralName(const char* name);
  void ExpireLiveness() {
    if (Rare* rare = RareOrNull()) rare->liveness.reset();
  }
  // A record a subclass keeps among the view's rarely set state (one per
  // view; the subclass that makes it decides its type). Freed with the view,
  // after the subclasses' destructors ran.
  struct SubclassRecord {
    virtual ~SubclassRecord() = default;
  };
  SubclassRecord* SubclassRecordOrNull() const {
    const Rare* rare = RareOrNull();
    return rare ? rare->subclass.get() : nullptr;
  }
  void SetSubclassRecord(std::unique_ptr<SubclassRecord> record) {
    MakeRare().subclass = std::move(record);
  }

 private:
  bool RefusesChild(const UIView* child) const;
  struct Hooks {
    DropHook drop;
    WheelHook wheel;
    MouseDownHook mouse_down;
    PointHook mouse_up;
    PointHook help;
    ViewHook attached;
    ViewHook detached;
    ViewHook style_changed;
  };
  struct SizeRule {
    int16_t code = 0;
    float value = 0;
  };
  struct SizeRules {
    SizeRule rules[kMaxSizeRules];
  };
  // The size rules, or null while none was ever added.
  SizeRule* RulesOrNull() const;

  Hooks& MakeHooks();
  UIViewScrollState* MakeScrollState();
  // The state the scroll operations use: the parent's under flag 0x800.
  UIView* ScrollOwner() const;
  bool LockWindow(bool* locked);
  void UnlockWindow(bool locked);
  int32_t TakeOutChild(UIView* child, bool relayout, bool destroy);
  void ClampScrollFrameForm();
  void InvalidateScrollBars(const PRect& old_content, const PRect& new_content);
  bool LayoutAlongAxis(float width, float height);
  void MeasureChild(UIView* child, bool remeasure);
  static void CountChild(BoxMeasures& m, UIView* child);
  // The initial limits (min width, max width, min height, max height).
  float InitialLimit(int32_t which) const;
  // The record keeps the initial limits from now on (a limit is about to
  // change without them).
  void KeepInitialLimits();
  void SetInitialLimit(int32_t which, float value);

  // What few views set, kept apart: a list holds its rows as views by the
  // hundred thousand.
  struct Rare {
    uint32_t drop_codes[4] = {0, 0, 0, 0};
    PContext* owner_override = nullptr;
    UIView* help_view = nullptr;
    std::unique_ptr<PString> help_text;  // null while empty
    float inset_left = 0, inset_top = 0, inset_right = 0, inset_bottom = 0;
    std::unique_ptr<SizeRules> size_rules;
    std::unique_ptr<UIViewSizeSwitch> size_switch;
    PRect clip{0, 0, -1, -1};
    void* extra_data = nullptr;
    std::shared_ptr<void> liveness;
    std::unique_ptr<Hooks> hooks;
    std::unique_ptr<UIViewScrollState> scroll;
    char* name = nullptr;  // malloc'd
    uint32_t extra_flags = 0;
    void* user_data = nullptr;
    std::unique_ptr<TList<UIView>> children;
    float initial_limits[4] = {1, 6000, 1, 6000};  // under fInitialOwn
    float weight = 0, alignment = 0;
    float layout_size = 0;  // the box layout's length for the view
    bool own_spacing = false;
    float spacing = 0;
    std::unique_ptr<SubclassRecord> subclass;
  };
  Rare* RareOrNull() const { return fRare.load(std::memory_order_acquire); }
  Hooks* HooksOrNull() const {
    const Rare* rare = RareOrNull();
    return rare ? rare->hooks.get() : nullptr;
  }
  // Const for Liveness, which makes its token on first use.
  Rare& MakeRare() const;

  // The children, or null.
  TList<UIView>* Kids() const { return ChildList(); }
  TList<UIView>& MakeKids();

  // Ordered so that no padding falls between the fields; what few views set
  // is in the record above.
  uint32_t fFlags = 0;
  int16_t fHideCount = 0;
  int8_t fOrientation = 0;
  bool fEnabled = true;
  bool fAttached : 1 = false;
  bool fSettled : 1 = false;
  // The initial limits are in the record once a current limit changed
  // alone; until then they are the current ones (a list's rows measure
  // both at once, and most views never change either).
  bool fInitialOwn : 1 = false;
  // A literal name from the table of literal names (0: none).
  uint8_t fLiteralName = 0;
  // The spacing of boxes that set none: the interface size when made.
  uint8_t fDefaultSpacing = 0;
  // Made once, by whichever thread first needs it; freed with the view.
  mutable std::atomic<Rare*> fRare{nullptr};
  UIWindowBase* fWindow = nullptr;
  UIView* fParent = nullptr;
  float fMinWidth = 1, fMaxWidth = 6000, fMinHeight = 1, fMaxHeight = 6000;
  float fPreferredWidth = -1, fPreferredHeight = -1;
  PRect fFrame{0, 0, 1, 1};
};

// The children a window's walk over `area` (drawing, hit tests) looks at:
// every child, or the few that a view with many children names
// (UIView::ChildrenWithin).
class UIChildWalk {
 public:
  // Views with more children than this are asked.
  static constexpr int32_t kManyChildren = 256;
  UIChildWalk(UIView* view, const PRect& area);
  int32_t Count() const { return fCount; }
  UIView* At(int32_t index) const { return fNamed ? fSome[size_t(index)] : fView->ChildAt(index); }

 private:
  UIView* fView;
  std::vector<UIView*> fSome;
  bool fNamed = false;
  int32_t fCount = 0;
};

// The resize grip of a window corner: 28 checkered squares whose right-angle
// corner lies 3 pixels up and left of `corner`.
void DrawResizeGrip(PBitmap& canvas, PPoint corner);
