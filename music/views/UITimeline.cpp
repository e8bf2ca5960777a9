// The timeline: lays out the editor, the ruler band and the side column on
// every draw, and hands presses in the band and the column to their views.

#include "music/views/detail/UITimeline.h"

#include <cmath>

#include "framework/app/PClock.h"
#include "music/views/UITimelineRuler.h"
#include "music/views/phraseeditor/UIPhraseEditor.h"

namespace {
constexpr uint32_t kTimelineViewFlags = kViewDraws | kViewTracksPointer | kViewWantsMouse;
constexpr int32_t kColumnLayout = 2;
constexpr float kWideLeft = 6.0f;  // the editor's tick area indent
constexpr float kSideViewDrop = 32.0f;
constexpr int32_t kTransitExited = 3;
}  // namespace

UITimeline::UITimeline(int32_t opts, int32_t position)
    : UIView(kColumnLayout, nullptr, 0, 0), options(opts) {
  SetFlags(kTimelineViewFlags);
  SetSpacing(0);
  SetExtraFlags(kViewCode);
  // The two low option bits move up one place and bit 0 is set: 0, 1, 2 and 3 become 1, 3, 5 and
  // 7.
  ruler = std::make_unique<UITimelineRuler>((opts & 3) * 2 + 1, position);
  ruler->origin_margin = header_width + 1;
  ruler->clip_margin = header_width + 1;
}

// The ruler and the side view go before the children (the editor among
// them), which the view's destructor deletes.
UITimeline::~UITimeline() {
  ruler.reset();
  side_view.reset();
}

float UITimeline::HeaderWidth() const {
  // An editor that shows diamonds overrides the width that was set.
  if (editor != nullptr && (editor->Options() & UIPhraseEditor::kOptDiamonds))
    return kWideHeaderWidth;
  return header_width;
}

void UITimeline::SetHeaderWidth(float width) {
  header_width = width;
  // Taken from HeaderWidth(), not from the argument, so the editor's wide header still wins.
  ruler->origin_margin = HeaderWidth() + 1;
  ruler->clip_margin = HeaderWidth() + 1;
}

void UITimeline::SetEditor(UIPhraseEditor* e) {
  editor = e;
  ruler->SetEditor(e);
  // SetSideView passes the editor on as well, so the two may be set in either order.
  if (side_view) side_view->editor = e;
}

void UITimeline::SetHeaderView(UIView* view) {
  header_view = view;
  if (view != nullptr) AddChild(view, 0);
}

void UITimeline::SetSideView(UITimelineSideView* view) {
  // Takes ownership and deletes the side view held before; null just removes it.
  side_view.reset(view);
  if (side_view) side_view->editor = editor;
}

void UITimeline::SetFollowPlayback(bool on, int32_t tick, int64_t time) {
  ruler->SetFollowing(on);
  if (!on) return;
  follow_start_tick = tick;
  // A negative time stands for now.
  follow_start_time = time < 0 ? SystemTimeMicroseconds() : time;
}

void UITimeline::SetPositionSource(std::function<int32_t()> source) {
  ruler->SetPositionSource(std::move(source));
}

void UITimeline::SetPosition(int32_t tick, bool ruler_only) {
  ruler->SetPosition(tick, ruler_only, ruler_only);
  // For the ruler alone the editor's cursor stays where it is.
  if (ruler_only || editor == nullptr) return;
  // The editor keeps the tick as asked, also past the visible range.
  editor->SetCursorTick(tick);
  editor->NotifyCursorSet();
}

int32_t UITimeline::Position() const {
  return ruler->Position();
}

PRect UITimeline::RulerRect() const {
  if (editor == nullptr) return PRect();
  const float hh = header_view != nullptr ? header_view->Frame().Height() : 0.0f;
  const PRect e = editor->Frame();
  // The band between the header view and the editor's top, as wide as the editor. It depends on
  // the editor's frame, so Draw places the editor first.
  return PRect(e.left, Frame().top + hh, e.right, e.top);
}

PRect UITimeline::SideViewRect() const {
  const float hh = header_view != nullptr ? header_view->Frame().Height() : 0.0f;
  const PRect f = Frame();
  return PRect(f.left, f.top + kSideViewDrop + hh, f.left + HeaderWidth(), f.bottom);
}

void UITimeline::Draw(PBitmap& canvas) {
  if (editor == nullptr) return;
  const float w = HeaderWidth();
  const int32_t span = editor->Geometry().VisibleEnd() - editor->Geometry().VisibleStart();
  // Ticks to whole pixels: 8192 ticks at zoom 32 are 1024.
  const float content = std::floor(float(span) * editor->Geometry().Zoom() / 256 + 0.5f);
  const PRect e = editor->Frame();
  SetScrollRange(PRect(0, 0, content + w + kWideLeft, e.Height()), 1, 1, false);
  // Only the horizontal scroll offset moves the editor; its top stays.
  editor->MoveTo(PPoint(Frame().left - ScrollOffset().x, e.top), false);
  if (options & kOptFit) {
    const float border = editor->Geometry().Border();
    // The zoom is set for what is left after the header, both borders and the indent. The width is
    // then worked out again, because the one above belongs to the old zoom.
    editor->SetZoomForWidth(Frame().Width() - w - 2 * border - kWideLeft);
    const float fitted = std::floor(float(span) * editor->Geometry().Zoom() / 256 + 0.5f);
    editor->ResizeTo(fitted + w + 2 * border + kWideLeft, e.Height(), false);
  } else {
    editor->ResizeTo(content + w + kWideLeft, e.Height(), false);
  }
  if (side_view) {
    side_view->SetFrameDirect(SideViewRect());
    side_view->Draw(canvas);
  }
  ruler->origin_margin = w + 1;
  ruler->clip_margin = w + 1;
  // Must follow the move and resize of the editor, whose frame RulerRect reads.
  ruler->SetFrameDirect(RulerRect());
  ruler->Draw(canvas);
}

void UITimeline::MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) {
  if (editor == nullptr) return;
  if (RulerContains(point)) {
    // The layout may have changed since the last draw, so the ruler gets its present frame before
    // it judges the point.
    ruler->SetFrameDirect(RulerRect());
    ruler->MouseDown(point, buttons, clicks, modifiers);
  } else if (side_view && SideViewContains(point)) {
    side_view->SetFrameDirect(SideViewRect());
    side_view->MouseDown(point, buttons, clicks, modifiers);
  }
}

void UITimeline::MouseMoved(PPoint point, int32_t transit, PMessage* drag) {
  if (editor == nullptr) return;
  // An exit is passed on from outside the band too, so that the ruler can put the arrow back when
  // no button is held.
  if (RulerContains(point) || transit == kTransitExited) ruler->MouseMoved(point, transit, drag);
}

void UITimeline::MouseWheel(PPoint point, float delta, int32_t modifiers) {
  if (editor == nullptr) return;
  if (RulerContains(point)) {
    ruler->SetFrameDirect(RulerRect());
    ruler->MouseWheel(point, delta, modifiers);
  } else if (side_view && SideViewContains(point)) {
    side_view->SetFrameDirect(SideViewRect());
    side_view->MouseWheel(point, delta, modifiers);
  }
}
