// The timeline ruler: mapping, drawing, the position and the follow thread.

#include "music/views/UITimelineRuler.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "framework/app/PClock.h"
#include "framework/app/PThread.h"
#include "graphics/raster/Blits.h"
#include "graphics/raster/ColorMath.h"
#include "graphics/raster/FillModes.h"
#include "graphics/raster/Gradients.h"
#include "graphics/text/PFontManager.h"
#include "graphics/text/PStyledText.h"
#include "music/composition/Composition.h"
#include "music/library/chords/Chord.h"
#include "music/views/MusicContext.h"
#include "music/views/phraseeditor/UIPhraseEditor.h"
#include "ui/color/ColorManager.h"
#include "ui/color/ColorThemes.h"
#include "ui/window/UIWindowBase.h"

namespace {

constexpr uint32_t kRulerViewFlags = kViewDraws | kViewTracksPointer | kViewWantsMouse;
constexpr uint32_t kBlack = 0xff000000;
constexpr uint32_t kBandHighlight = 0x43ffffff;  // 67/256 white over the band
constexpr float kWideLeft = 6.0f;
constexpr float kPageTurnMargin = 32.0f;
constexpr float kLabelSkip = 64.0f;  // beats this far left of the clip draw nothing
constexpr float kMarkerFontFactor = 0.5f;
constexpr const char* kRulerHelp =
    "Ctrl-drag or click-and-hold: Zoom Timeline\nAlt-drag: Move Timeline Horizontally";

struct RoleDefault {
  uint32_t role;
  uint32_t value;  // a colour, or a reference to another role (alpha 0)
};
constexpr uint32_t kBandBlue = 0xff6fb4e0;
constexpr uint32_t kTickGrey = 0xffaaaaaa;
constexpr uint32_t kBandBarGrey = 0xff333333;
// Background and labels follow the theme's window and text colours; a
// marker's tip follows the marker (a role with alpha 0 refers to that role).
constexpr RoleDefault kRulerRoles[] = {
    {UITimelineRuler::kRoleBackground, kRoleWindowBackground},
    {UITimelineRuler::kRoleBand, kBandBlue},
    {UITimelineRuler::kRoleLabel, kRoleNormalText},
    {UITimelineRuler::kRoleBandLabel, kOpaqueBlack},
    {UITimelineRuler::kRoleTicks, kTickGrey},
    {UITimelineRuler::kRoleBandBar, kBandBarGrey},
    {UITimelineRuler::kRoleMarker, kTickGrey},
    {UITimelineRuler::kRoleMarkerTip, UITimelineRuler::kRoleMarker},
};
// RulerColor passes this to RoleValue as the fallback. Getting it back counts as "the manager has
// no value for this role", and kRulerRoles is consulted instead.
constexpr uint32_t kAbsentRole = 1;

// The union that ignores an invalid side (the editor's line without its
// cursor option).
PRect Join(const PRect& a, const PRect& b) {
  if (!a.IsValid()) return b;
  if (!b.IsValid()) return a;
  return a.Union(b);
}

// Halves go up on both sides of zero (2.5 gives 3, -2.5 gives -2), unlike std::round, so evenly
// spaced positions stay evenly spaced when they cross zero.
float Nearest(float v) {
  return std::floor(v + 0.5f);
}

bool ValidUnit(int32_t unit) {
  return unit == 1 || unit == 2 || unit == 4 || unit == 8 || unit == 16;
}

// Pixels per beat at a zoom (pixels per quarter note) for a beat unit.
float PixelsPerBeat(float zoom, int32_t unit) {
  switch (unit) {
    case 1:
      return zoom * 4;
    case 2:
      return zoom * 2;
    case 8:
      return zoom * 0.5f;
    case 16:
      return zoom * 0.25f;
    default:
      return zoom;
  }
}

// Thins bar labels as beats get narrower. p is pixels per beat, c the beat counted from the bar
// origin and n the beats per bar. With n = 4 and p = 3 only every eighth beat passes, so labels
// start 24 pixels apart; below one pixel per beat nothing is labelled.
bool BarLabelAt(float p, int32_t c, int32_t n, bool bars_only) {
  if (p > 24) return !bars_only || FloorMod(c, n) == 0;
  if (p > 5) return FloorMod(c, n) == 0;
  if (p > 2) return FloorMod(c, 2 * n) == 0;
  if (p >= 1) return FloorMod(c, 16 * n) == 0;
  return false;
}

// Same idea for plain beat numbers. The printed number is b + 1, so b < 99 covers numbers of up to
// two digits; wider numbers need more room and are thinned sooner. At p = 20 every beat up to 99
// is labelled, then 100, 102, 104 and so on.
bool BeatLabelAt(float p, int32_t b) {
  if (p > 22) return true;
  if (p > 16) return b < 99 || FloorMod(b, 2) == 1;
  if (p > 8) {
    if (FloorMod(b, 2) != 0) return false;
    return p > 10 || b < 99 || FloorMod(b, 4) == 0;
  }
  if (p > 4) return FloorMod(b, 4) == 0;
  if (p > 2) return FloorMod(b, 8) == 0;
  if (p >= 1) return FloorMod(b, 20) == 0;
  return false;
}

bool IsBarMode(int32_t mode) {
  return mode == 2 || mode == 3 || mode == 4;
}

// The colours and geometry one label walk shares.
struct LabelPass {
  PBitmap& canvas;
  float top;
  float height;  // whole pixels
  bool band;
  int32_t loop_start, loop_end;
  uint32_t label, band_label, ticks, band_bar;
  PStyledText& text;
  const UITimelineRuler::LabelSink* sink;

  // Writes the text three pixels right of the beat's line. The caller's PStyledText is reused for
  // each label and keeps the last text and colour afterwards. The sink gets a pointer into the
  // caller's stack buffer, so it must copy the string to keep it.
  void Label(float px, const char* s, bool in_band) {
    const PPoint at(px + 3, top + 1);
    text.SetText(s);
    text.SetColor(in_band ? band_label : label);
    text.Draw(canvas, at);
    if (sink != nullptr && *sink) (*sink)(s, at);
  }
  // Draws one mark per beat: a bar line starting four pixels below the top, or a short tick over
  // the bottom quarter. With h = 21 a tick is 5 pixels tall.
  void Marks(float px, bool bar, bool beat_tick, bool in_band) {
    const float h = height;
    if (bar) {
      if (in_band) {
        // The same split as the bottom of the band in DrawBackground: a height of 21 gives 10 + 1
        // = 11 in both. The bar line therefore changes colour exactly where the band ends.
        const float mid = top + std::floor(h / 2) + 1;
        FillRect(canvas, PRect(px, top + 4, px + 1, mid), kFillCopy, band_bar);
        FillRect(canvas, PRect(px, mid, px + 1, top + h), kFillCopy, ticks);
      } else {
        FillRect(canvas, PRect(px, top + 4, px + 1, top + h), kFillCopy, ticks);
      }
    } else if (beat_tick) {
      FillRect(canvas, PRect(px, top + h - std::trunc(h / 4), px + 1, top + h), kFillCopy, ticks);
    }
  }
};

// Background and loop band; answers whether the band was drawn.
bool DrawBackground(PBitmap& canvas, const PRect& rect, float x0, float v, int32_t first,
                    int32_t span, float zoom, bool loop_on, int32_t loop_start, int32_t loop_end) {
  FillRect(canvas, rect, kFillCopy, UITimelineRuler::RulerColor(UITimelineRuler::kRoleBackground));
  // Widened to 64 bits so that first + span cannot overflow for large ticks.
  const int64_t end = int64_t(first) + span;
  if (!loop_on || loop_start >= loop_end) return false;
  // The loop must reach into the visible range: either it began earlier and lasts at least to
  // first, or it begins inside the range. Otherwise no band is drawn and the labels keep their
  // normal colour.
  if (!((loop_start < first && first <= loop_end) || (first <= loop_start && loop_start < end)))
    return false;
  // A loop that began before the visible range starts its band at the origin, and one that runs
  // past the end fills to the ruler's right edge. At zoom 32, a loop starting 512 ticks after
  // first begins 512 * 32 / 256 = 64 pixels from x0.
  const float left =
      loop_start < first ? x0 : x0 + Nearest(float(int64_t(loop_start) - first) * zoom / 256);
  const float right = (first <= loop_end && loop_end < end)
                          ? x0 + Nearest(float(int64_t(loop_end) - first) * zoom / 256)
                          : v + rect.Width();
  const float bottom = rect.top + std::floor(rect.Height() / 2) + 1;
  const uint32_t band = UITimelineRuler::RulerColor(UITimelineRuler::kRoleBand);
  FillGradient(canvas, PRect(left, rect.top, right, bottom), PPoint(left, rect.top),
               BlendColors(band, kBandHighlight), PPoint(left, bottom), band);
  return true;
}

// Background and band drawn; the pass over the beats set up.
LabelPass StartLabels(PBitmap& canvas, const PRect& rect, float origin_offset, float scroll_x,
                      int32_t first, int32_t span, float zoom, bool loop_on, int32_t loop_start,
                      int32_t loop_end, PStyledText& label,
                      const UITimelineRuler::LabelSink* sink) {
  // The ruler's left edge in scrolled coordinates, without the origin offset. DrawBackground needs
  // both: the band starts from the offset origin but may extend to the unoffset right edge.
  const float v = rect.left + scroll_x;
  const bool band = DrawBackground(canvas, rect, v + origin_offset, v, first, span, zoom, loop_on,
                                   loop_start, loop_end);
  return LabelPass{canvas,
                   rect.top,
                   std::trunc(rect.Height()),
                   band,
                   loop_start,
                   loop_end,
                   UITimelineRuler::RulerColor(UITimelineRuler::kRoleLabel),
                   UITimelineRuler::RulerColor(UITimelineRuler::kRoleBandLabel),
                   UITimelineRuler::RulerColor(UITimelineRuler::kRoleTicks),
                   UITimelineRuler::RulerColor(UITimelineRuler::kRoleBandBar),
                   label,
                   sink};
}

}  // namespace

// Looks the role up in three steps: the colour manager, then the ruler's own table, then
// MusicViewColor for roles the table lacks. The manager is asked on each call, so a changed theme
// shows at the next drawing.
uint32_t UITimelineRuler::RulerColor(uint32_t role) {
  ColorManager* manager = ColorManager::Current();
  if (manager != nullptr && manager->RoleValue(int32_t(role), kAbsentRole) != kAbsentRole)
    return manager->ResolveColor(role);
  for (const RoleDefault& d : kRulerRoles) {
    if (d.role != role) continue;
    // A non-zero top byte marks a literal colour. The ruler's role ids, such as 0x660000, have a
    // zero top byte and so count as references. Resolving a reference to a ruler role goes through
    // RulerColor again, so a themed marker colour also reaches the tip. The e.role != role test
    // keeps an entry naming itself from recursing forever.
    if ((d.value >> 24) != 0) return d.value;
    // A reference: the tip refers to the marker, the others to theme roles.
    for (const RoleDefault& e : kRulerRoles)
      if (e.role == d.value && e.role != role) return RulerColor(e.role);
    return MusicViewColor(d.value);
  }
  return MusicViewColor(role);
}

UITimelineRuler::UITimelineRuler(int32_t opts, int32_t pos)
    : UIView(0, nullptr, 0, 0), options(opts), position(pos) {
  SetFlags(kRulerViewFlags);
  label_text = std::make_unique<PStyledText>("1", nullptr, kBlack);
  marker_size = int32_t(PFontManager::ScaledFontSize(kMarkerFontFactor));
  if (!(options & kOptFixed)) SetHelpText(kRulerHelp);
}

UITimelineRuler::~UITimelineRuler() {
  if (follow) {
    // alive is what ends the thread; active only pauses the updates.
    follow->active.store(false);
    follow->alive.store(false);
    {
      // The thread tests alive while holding wake_mutex and releases it only by waiting. Taking
      // the mutex here means the notification cannot fall between that test and the wait, which
      // would delay the join until the deadline.
      std::lock_guard<std::mutex> guard(follow->wake_mutex);
      follow->wake.notify_all();
    }
  }
  // The thread takes the window lock only by trying, so joining here under
  // that lock cannot deadlock; after the join it touches nothing of ours.
  if (follow_thread.joinable()) follow_thread.join();
  // The delayed task belongs to the window and could otherwise run after this ruler is gone.
  if (animation_task != 0 && animation_window != nullptr)
    animation_window->CancelDelayedTask(animation_task);
}

// ---- binding and position ----

UIWindowBase* UITimelineRuler::RulerWindow() const {
  if (Window() != nullptr) return Window();
  return editor != nullptr ? editor->EffectiveWindow() : nullptr;
}

// The thread may read only FollowState, so the window has to be copied there. SetEditor and Draw
// refresh it; while it is null the thread skips its polls.
void UITimelineRuler::PublishWindow() {
  if (follow) follow->window.store(RulerWindow());
}

// Binding pushes the ruler's present position into the editor, without the clamping SetPosition
// does. Null unbinds, after which the mapping methods return 0 and Draw does nothing.
void UITimelineRuler::SetEditor(UIPhraseEditor* e) {
  editor = e;
  PublishWindow();
  if (editor == nullptr) return;
  editor->SetCursorTick(position);
  editor->NotifyCursorSet();
}

void UITimelineRuler::SetTimeSignature(const TimeSignature& signature) {
  own_signature = signature;
  Invalidate(false);
}

// Each step can override the one before. In the editor's data a bad beat count or unit is replaced
// on its own, so 0/8 becomes 4/8, but more than 16 beats discards the whole signature: 17/8
// becomes 4/4. The own signature starts as 0/0, which fails the check and so means "not set".
TimeSignature UITimelineRuler::EffectiveTimeSignature() const {
  TimeSignature result;  // 4/4
  // The cast is unchecked: non-null user data on a bound editor must be a TimelineUserData.
  const auto* data =
      editor != nullptr ? static_cast<const TimelineUserData*>(editor->UserData()) : nullptr;
  if (data != nullptr) {
    result = data->signature;
    if (result.beats < 1) result.beats = 4;
    if (!ValidUnit(result.beat_unit)) result.beat_unit = 4;
  }
  if (result.beats > 16) result = TimeSignature();
  if (own_signature.beats >= 1 && own_signature.beats <= 16 && ValidUnit(own_signature.beat_unit))
    result = own_signature;
  return result;
}

float UITimelineRuler::OriginOffset() const {
  const bool wide = editor != nullptr && (editor->Options() & UIPhraseEditor::kOptWideLeft);
  return (wide ? kWideLeft : 0.0f) + origin_margin;
}

float UITimelineRuler::OriginX() const {
  const float scroll = editor != nullptr ? editor->ScrollOffset().x : 0.0f;
  return Frame().left + scroll + OriginOffset();
}

// The distance from the first visible tick is rounded to whole pixels before the origin is added.
// At zoom 32 with VisibleStart() 1024, tick 1536 lies 512 * 32 / 256 = 64 pixels right of
// OriginX().
float UITimelineRuler::TickToX(int32_t tick) const {
  if (editor == nullptr) return 0;
  return Nearest(float(int64_t(tick) - editor->Geometry().VisibleStart()) *
                 editor->Geometry().Zoom() / 256) +
         OriginX();
}

// Inverse of TickToX, truncating to a tick. Points left of the origin count as the first visible
// tick; there is no upper limit here, and SetPosition clamps the result when it is used as a
// position.
int32_t UITimelineRuler::XToTick(float x) const {
  if (editor == nullptr) return 0;
  const float d = std::max(x - OriginX(), 0.0f);
  return int32_t(float(int64_t(d * 256)) / editor->Geometry().Zoom() +
                 float(editor->Geometry().VisibleStart()));
}

// Converts a length, not a place: neither the origin nor the first visible tick enters, so for a
// position the result is its distance from tick 0.
int32_t UITimelineRuler::TicksToPixels(int32_t ticks) const {
  const float zoom = editor != nullptr ? editor->Geometry().Zoom() : 0.0f;
  return int32_t(Nearest(float(ticks) * zoom / 256));
}

int32_t UITimelineRuler::PixelsToTicks(int32_t pixels) const {
  // Written as a negated comparison so that a NaN zoom is turned away along with zero and negative
  // ones.
  if (editor == nullptr || !(editor->Geometry().Zoom() > 0)) return 0;
  return int32_t(float(int64_t(pixels) * 256) / editor->Geometry().Zoom());
}

PPoint UITimelineRuler::PositionOffsetPoint() const {
  return PPoint(float(TicksToPixels(position)), 0);
}

PPoint UITimelineRuler::ScrollPointForPosition(bool at_right_edge) const {
  float x = float(TicksToPixels(position));
  // Moves the scroll target back so that the position lands at the right edge of the ruler. With
  // the position at 512 pixels, a width of 300 and an offset of 6, x is 512 - 294 = 218. Early
  // positions can give a negative x.
  if (at_right_edge) x -= Frame().Width() - OriginOffset();
  return PPoint(x, 0);
}

// The area DrawMarker's body covers: with a size of 6 it spans x - 6 to x + 7 and 12 rows above
// the bottom. Change both together, or moving the marker leaves pixels behind.
PRect UITimelineRuler::MarkerRect() const {
  const float x = TickToX(position);
  const float s = float(marker_size);
  const float bottom = Frame().bottom;
  return PRect(x - s, bottom - 2 * s, x + s + 1, bottom);
}

// The ruler's own parent is used only when no editor is bound. An editor without a parent yields
// the ruler itself.
UIView* UITimelineRuler::Scroller() const {
  if (editor != nullptr) {
    if (editor->Parent() != nullptr) return editor->Parent();
  } else if (Parent() != nullptr) {
    return Parent();
  }
  return const_cast<UITimelineRuler*>(this);
}

// Moves the marker, passes the tick to the editor unless leave_editor is set, turns the page if
// needed and invalidates old and new places together. The old rectangles must be measured before
// the position and the editor's cursor change. With an editor bound, the clamp requires
// VisibleStart() <= VisibleEnd().
void UITimelineRuler::SetPosition(int32_t tick, bool redraw, bool leave_editor) {
  if (editor != nullptr)
    tick = std::clamp(tick, editor->Geometry().VisibleStart(), editor->Geometry().VisibleEnd());
  PRect old_rect = MarkerRect();
  position = tick;
  // The follow thread compares its source with this value and asks for a move only when they
  // differ.
  if (follow) follow->last_position.store(tick);
  PRect new_rect = MarkerRect();
  if (editor != nullptr && !leave_editor) {
    old_rect = Join(old_rect, editor->PositionLineRect());
    editor->SetCursorTick(tick);
    editor->NotifyCursorSet();
    new_rect = Join(new_rect, editor->PositionLineRect());
  }
  UIView* parent = editor != nullptr ? editor->Parent() : nullptr;
  if (page_turning && parent != nullptr) {
    const PRect e = parent->Frame();
    // The page turns once the marker is within 32 pixels of the parent's right edge or has left it
    // at the left. With the right edge at 800, a marker starting beyond 768 triggers it.
    if (new_rect.left > e.right - kPageTurnMargin || new_rect.right < e.left + OriginOffset()) {
      parent->ScrollTo(PPoint(float(TicksToPixels(position)), parent->ScrollOffset().y), true);
      // Scrolling moves everything, so the dirty area grows from the two marker places to the
      // whole parent and ruler.
      old_rect = Join(e, Frame());
      if (UIWindowBase* w = RulerWindow()) w->Invalidate(old_rect, 0, nullptr);
    }
  }
  if (UIWindowBase* w = RulerWindow())
    w->Invalidate(Join(old_rect, new_rect), redraw ? 1 : 0, nullptr);
}

// ---- drawing ----

void UITimelineRuler::Draw(PBitmap& canvas) {
  if (editor == nullptr) return;
  PublishWindow();
  // The clip may be narrowed below and is shared with the caller, so it is put back before
  // returning.
  const PRect saved = canvas.bounds;
  if (clip_margin > 0) {
    const UIView* parent = editor->Parent();
    const float scroll = parent != nullptr ? parent->ScrollOffset().x : 0.0f;
    const float l = scroll + Frame().left + clip_margin;
    // The margin may only shrink the clip; moving its left edge further left would allow drawing
    // outside the area being updated.
    if (l > canvas.bounds.left) canvas.bounds.left = l;
  }
  const TimeSignature signature = EffectiveTimeSignature();
  DrawBarLabels(
      canvas, Frame(), OriginOffset(), editor->ScrollOffset().x, editor->Geometry().VisibleStart(),
      editor->Geometry().VisibleEnd() - editor->Geometry().VisibleStart(),
      editor->Geometry().Zoom(), false, 0, 0, *label_text, 2, false, signature, 0, label_sink);
  // Both ends are inclusive, matching the clamp in SetPosition, so a position at the very end
  // still shows its marker.
  if ((options & kOptMarker) && position >= editor->Geometry().VisibleStart() &&
      position <= editor->Geometry().VisibleEnd())
    DrawMarker(canvas);
  canvas.bounds = saved;
}

void UITimelineRuler::DrawMarker(PBitmap& canvas) {
  // From the first visible tick, as MarkerRect: the invalidated pixels.
  const float x = TickToX(position);
  const float b = Frame().bottom;
  const int32_t s = marker_size;
  const uint32_t fill = RulerColor(kRoleMarker);
  FillRect(canvas, PRect(x, b, x + 1, b + 1), kFillCopy, RulerColor(kRoleMarkerTip));
  // Builds the marker row by row upwards from the tip. With s = 6 the rows widen for six steps,
  // then keep their width for six more. Each row has a black pixel at either side, and the last
  // row is a black lid one pixel shorter at both ends.
  for (int32_t r = 1; r <= 2 * s; r++) {
    const float y = b - float(r);
    const float w = float(std::min(r, s));
    const float left = x - w;
    const float right = x + 1 + w;
    if (r < 2 * s) {
      FillRect(canvas, PRect(left, y, left + 1, y + 1), kFillBlend, kBlack);
      FillRect(canvas, PRect(right - 1, y, right, y + 1), kFillBlend, kBlack);
      FillRect(canvas, PRect(left + 1, y, right - 1, y + 1), kFillBlend, fill);
    } else {
      FillRect(canvas, PRect(left + 1, y, right - 1, y + 1), kFillBlend, kBlack);
    }
  }
}

// Walks the visible beats under one fixed meter. Beat b0 is placed exactly at x0, so first should
// lie on a beat boundary.
void UITimelineRuler::DrawBarLabels(PBitmap& canvas, const PRect& rect, float origin_offset,
                                    float scroll_x, int32_t first, int32_t span, float zoom,
                                    bool loop_on, int32_t loop_start, int32_t loop_end,
                                    PStyledText& label, int32_t label_mode, bool bars_only,
                                    const TimeSignature& signature, int32_t beat_offset,
                                    const LabelSink* sink) {
  const float x0 = rect.left + scroll_x + origin_offset;
  const float top = rect.top;
  const float p = PixelsPerBeat(zoom, signature.IsValid() ? signature.beat_unit : 4);
  const float saved_left = canvas.bounds.left;
  LabelPass pass = StartLabels(canvas, rect, origin_offset, scroll_x, first, span, zoom, loop_on,
                               loop_start, loop_end, label, sink);
  const bool band = pass.band;
  const int32_t beat_length = signature.IsValid() ? signature.BeatLength() : 256;
  // With quarter beats, first 1024 and span 2048 give b0 = 4 and n = 8; in 4/4 at 32 pixels per
  // beat the bar labels then run from 2.1 to 3.4. An incomplete beat at the end of the span is not
  // counted.
  const int32_t b0 = first / beat_length;
  const int32_t n = span / beat_length;
  const int32_t o = beat_offset / beat_length;
  const int32_t beats = signature.IsValid() ? signature.beats : 4;
  const bool bar_mode = IsBarMode(label_mode);
  const PRect clip = canvas.bounds;
  char text[32];
  float x = x0;
  // x adds up unrounded and is rounded only for drawing, so a fractional width does not drift:
  // steps of 2.5 land on 0, 3, 5, 8.
  for (int32_t k = 0; k < n; k++, x += p) {
    if (x >= clip.right || top >= clip.bottom) break;
    // A label extends to the right of its line, so beats a little left of the clip are still drawn
    // because their text may reach into it.
    if (x < clip.left - kLabelSkip) continue;
    const int32_t b = b0 + k;
    const int32_t c = b - o;
    const int64_t tick = int64_t(b) * beat_length;
    // The loop end is exclusive: a beat exactly on loop_end is drawn in the normal colours.
    const bool in_band = band && loop_start <= tick && tick < loop_end;
    const float px = Nearest(x);
    const bool labelled = bar_mode ? BarLabelAt(p, c, beats, bars_only) : BeatLabelAt(p, b);
    if (labelled) {
      if (!bar_mode)
        std::snprintf(text, sizeof text, "%d", b + 1);
      else if (!bars_only && p > 24)
        std::snprintf(text, sizeof text, "%d.%d", FloorDiv(b, beats) + 1, FloorMod(b, beats) + 1);
      else
        std::snprintf(text, sizeof text, "%d", b / beats + 1);
      pass.Label(px, text, in_band);
    }
    // Bar lines are drawn in every label mode, even when the labels count beats.
    const bool bar = FloorMod(c, beats) == 0;
    pass.Marks(px, bar, p > 2, in_band);
  }
  canvas.bounds.left = saved_left;
}

void UITimelineRuler::DrawBarLabelsForComposition(
    PBitmap& canvas, const PRect& rect, const Composition& composition, float origin_offset,
    float scroll_x, int32_t first, int32_t span, float zoom, bool loop_on, int32_t loop_start,
    int32_t loop_end, PStyledText& label, int32_t label_mode, bool bars_only,
    const LabelSink* sink) {
  const float x0 = rect.left + scroll_x + origin_offset;
  const float top = rect.top;
  const float saved_left = canvas.bounds.left;
  LabelPass pass = StartLabels(canvas, rect, origin_offset, scroll_x, first, span, zoom, loop_on,
                               loop_start, loop_end, label, sink);
  const bool band = pass.band;
  const bool bar_mode = IsBarMode(label_mode);
  const PRect clip = canvas.bounds;
  char text[32];
  int64_t tick = first;
  int64_t remaining = span;
  float x = x0;
  // Unlike DrawBarLabels, this also draws a last, incomplete beat: a span of 1000 with 256-tick
  // beats gives four beats here and three there.
  while (remaining >= 1) {
    int32_t bar = 0, beat = 0, section = 0;
    TimeSignature signature;
    // Asked again for each beat, because the meter can change anywhere along the way. The beat
    // length, the width and the bar test all follow from this answer.
    composition.TickToBarBeat(int32_t(tick), &bar, &beat, &signature, &section);
    // The fallback keeps the beat length above zero, which the divisions below and the end of this
    // loop depend on.
    if (!signature.IsValid()) signature = TimeSignature();
    const int32_t beat_length = signature.BeatLength();
    const int32_t beats = signature.beats;
    const float p = PixelsPerBeat(zoom, signature.beat_unit);
    if (x >= clip.right || top >= clip.bottom) break;
    if (x >= clip.left - kLabelSkip) {
      // Bars are counted from section, so a new meter starts on a bar line. In 3/4 with section
      // 3072, tick 4608 is beat 6 of the section and begins a bar.
      const int32_t c = int32_t((tick - section) / beat_length);
      const int32_t b = int32_t(tick / beat_length);
      const bool in_band = band && loop_start <= tick && tick < loop_end;
      const float px = Nearest(x);
      const bool labelled = bar_mode ? BarLabelAt(p, c, beats, bars_only) : BeatLabelAt(p, b);
      if (labelled) {
        if (!bar_mode)
          std::snprintf(text, sizeof text, "%d", b + 1);
        else if (!bars_only && p > 24)
          std::snprintf(text, sizeof text, "%d.%d", bar + 1, beat + 1);
        else
          std::snprintf(text, sizeof text, "%d", bar + 1);
        pass.Label(px, text, in_band);
      }
      pass.Marks(px, FloorMod(c, beats) == 0, p > 2, in_band);
    }
    // Tick, remainder and x must advance by the same beat, or lines and labels separate after a
    // meter change.
    tick += beat_length;
    remaining -= beat_length;
    x += p;
  }
  canvas.bounds.left = saved_left;
}

// ---- following ----

bool UITimelineRuler::IsFollowing() const {
  // active can still be set after the thread has given up on a refused lock, so ended is tested
  // too.
  return follow && !follow->ended.load() && follow->active.load();
}

// A running thread copies the shared pointer under source_mutex but calls the function outside it.
// The old source may therefore still be running, or be called once more, after this returns; what
// it captures must outlive that.
void UITimelineRuler::SetPositionSource(std::function<int32_t()> source) {
  if (follow && !follow->ended.load()) {
    auto shared = std::make_shared<std::function<int32_t()>>(std::move(source));
    std::lock_guard<std::mutex> guard(follow->source_mutex);
    follow->source = std::move(shared);
    return;
  }
  position_source = std::move(source);
}

// Switching off only pauses: the thread keeps waking but asks nothing, and switching on again
// resumes it. A new thread is started only if there is none or the last one ended; that one is
// joined first, since assigning to a joinable std::thread terminates the program.
status_t UITimelineRuler::SetFollowing(bool on) {
  if (!on) {
    if (follow) follow->active.store(false);
    return kOk;
  }
  if (follow && !follow->ended.load()) {
    follow->active.store(true);
    return kOk;
  }
  // Not started, or the thread ended after a refused lock: a new one.
  if (follow_thread.joinable()) follow_thread.join();
  // A fresh state is needed because ended stays set in the old one. The old source is carried over
  // unless a newer one was left in position_source.
  auto state = std::make_shared<FollowState>();
  if (follow) {
    std::lock_guard<std::mutex> guard(follow->source_mutex);
    state->source = follow->source;
  }
  if (position_source)
    state->source = std::make_shared<std::function<int32_t()>>(std::move(position_source));
  position_source = nullptr;
  // Starting from the current position means a source that reports the same tick causes no move.
  state->last_position.store(position);
  state->ruler = this;
  state->window.store(RulerWindow());
  follow = state;
  follow_started = true;
  follow_generation++;
  try {
    follow_thread = std::thread(FollowThreadLoop, state);
  } catch (const std::system_error&) {
    follow.reset();
    follow_started = false;
    return kThreadNotCreated;
  }
  return kOk;
}

namespace {

enum class FollowLock { kLocked, kRefused, kStopped };

// The window lock by trying: the ruler's destructor joins this thread while
// it may hold that lock, so the thread never blocks on it.
FollowLock LockForFollow(UIWindowBase* window, UITimelineRuler::FollowState& state) {
  for (;;) {
    if (!state.alive.load()) return FollowLock::kStopped;
    if (!window->MayLock()) return FollowLock::kRefused;
    if (window->Locker().TryLock()) {
      // The window may have closed between MayLock and getting the lock, so it is checked again
      // now that it is held.
      if (window->IsAlive()) return FollowLock::kLocked;
      window->Locker().Unlock();
      return FollowLock::kRefused;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

}  // namespace

// Polls the source about every 25 ms and moves the ruler under the window lock. The state is taken
// by value, so the thread's own reference keeps it valid until the loop ends.
void UITimelineRuler::FollowThreadLoop(std::shared_ptr<FollowState> state) {
  SetThreadName("timeline_follow");
  while (state->alive.load()) {
    {
      std::unique_lock<std::mutex> lock(state->wake_mutex);
      const int64_t deadline = CurrentClock().SystemTime() + kFollowPeriod;
      // A condition variable can wake without cause, so the wait repeats until the deadline passes
      // or alive is cleared.
      while (state->alive.load() && CurrentClock().SystemTime() < deadline)
        CurrentClock().WaitUntil(state->wake, lock, deadline);
    }
    if (!state->alive.load()) break;
    if (!state->active.load()) continue;
    UIWindowBase* window = state->window.load();
    if (window == nullptr) continue;
    std::shared_ptr<std::function<int32_t()>> source;
    {
      std::lock_guard<std::mutex> guard(state->source_mutex);
      // Only the pointer is copied under the mutex; the copy keeps the function alive while it
      // runs, and a slow source does not block SetPositionSource.
      source = state->source;
    }
    const int32_t last = state->last_position.load();
    // The source runs on this thread without the window lock, so it must be callable from here.
    // Without a source the last position stands and nothing moves.
    const int32_t p = (source && *source) ? (*source)() : last;
    if (p == last) continue;
    const FollowLock taken = LockForFollow(window, *state);
    if (taken == FollowLock::kStopped) break;
    if (taken == FollowLock::kRefused) break;
    // Following may have been switched off, or destruction begun, while the thread waited for the
    // lock.
    if (state->alive.load() && state->active.load()) {
      // Without a renderer the position is left alone. last_position then stays unchanged too, so
      // the next poll tries again.
      const MusicContext* context = GetMusicContext(window);
      if (context != nullptr && context->renderer != nullptr)
        state->ruler->SetPosition(p, true, false);
    }
    window->Unlock();
  }
  // The source stays with the state: a thread started after a refused lock
  // takes it over.
  state->ended.store(true);
}
