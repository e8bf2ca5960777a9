#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "framework/support/PPoint.h"
#include "framework/support/PRect.h"
#include "framework/support/Status.h"
#include "music/notes/TimeSignature.h"
#include "ui/view/UIView.h"

class Composition;
class PBitmap;
class PStyledText;
class UIPhraseEditor;
class UIWindowBase;

// The bar and beat ruler over a phrase editor: background, bar lines, beat
// ticks, bar or bar.beat labels and the position marker, for the editor's
// visible tick range at its zoom. It keeps its own position tick and hands it
// to the editor, and can follow a playback position on a thread of its own.
//
// Threads: every operation runs on the window's looper thread under the
// window lock, except the follow thread, which touches only its shared
// FollowState until it holds the window lock (and then checks that the ruler
// is still alive). The ruler is usually not a child view: a UITimeline sets
// its frame and calls its drawing and mouse operations.
class UITimelineRuler : public UIView {
 public:
  // Options.
  static constexpr int32_t kOptMarker = 0x1;
  static constexpr int32_t kOptFixed = 0x2;  // no help, every press drags the position
  static constexpr int32_t kOptRangeEditing = 0x4;

  // Colour roles of the ruler (its own ids: the application gives the lower
  // ids to size and date bars, waveforms and track colours).
  static constexpr uint32_t kRoleBackground = 0x600000;
  static constexpr uint32_t kRoleBand = 0x610000;
  static constexpr uint32_t kRoleLabel = 0x620000;
  static constexpr uint32_t kRoleBandLabel = 0x630000;
  static constexpr uint32_t kRoleTicks = 0x640000;
  static constexpr uint32_t kRoleBandBar = 0x650000;
  static constexpr uint32_t kRoleMarker = 0x660000;
  static constexpr uint32_t kRoleMarkerTip = 0x670000;

  static constexpr int64_t kFollowPeriod = 25000;  // µs between polls

  // What the follow thread shares with the ruler. The thread keeps it alive
  // for as long as it runs; the ruler drops it once the thread has ended.
  struct FollowState {
    std::atomic<bool> active{true};
    std::atomic<bool> alive{true};
    std::atomic<bool> ended{false};
    std::atomic<int32_t> last_position{0};
    // The window to lock; written by the ruler under that window's lock.
    std::atomic<UIWindowBase*> window{nullptr};
    // Dereferenced only under the window lock while alive is set.
    UITimelineRuler* ruler = nullptr;
    // The position source, replaced while the thread polls.
    std::mutex source_mutex;
    std::shared_ptr<std::function<int32_t()>> source;
    // Wakes the thread from its pause (destruction).
    std::mutex wake_mutex;
    std::condition_variable wake;
  };

  // Receives each label drawn by DrawBarLabels and where (tests).
  using LabelSink = std::function<void(const char* text, PPoint at)>;

  UITimelineRuler(int32_t options, int32_t position);
  ~UITimelineRuler() override;

  // ---- view slots ----
  void Draw(PBitmap& canvas) override;
  void MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) override;
  void MouseMoved(PPoint point, int32_t transit, PMessage* drag) override;
  void MouseWheel(PPoint point, float delta, int32_t modifiers) override;

  // ---- binding and position ----
  void SetEditor(UIPhraseEditor* editor);
  UIPhraseEditor* Editor() const { return editor; }
  void SetTimeSignature(const TimeSignature& signature);
  // The signature Draw uses: the editor's user data's, else 4/4; a valid
  // own signature wins.
  TimeSignature EffectiveTimeSignature() const;
  void SetPosition(int32_t tick, bool redraw, bool leave_editor);
  int32_t Position() const { return position; }
  // kOk, or kThreadNotCreated when the thread could not be started.
  status_t SetFollowing(bool follow);
  bool IsFollowing() const;
  // The source the follow thread polls; replaced in the running thread's
  // state (safe while it polls) or kept for the next start.
  void SetPositionSource(std::function<int32_t()> source);
  void SetPageTurning(bool on) { page_turning = on; }

  // ---- mapping ----
  float TickToX(int32_t tick) const;
  int32_t XToTick(float x) const;
  int32_t TicksToPixels(int32_t ticks) const;
  int32_t PixelsToTicks(int32_t pixels) const;
  float OriginOffset() const;
  float OriginX() const;
  PPoint PositionOffsetPoint() const;
  PPoint ScrollPointForPosition(bool at_right_edge) const;
  PRect MarkerRect() const;
  // The editor's parent, else the ruler's parent, else the ruler.
  UIView* Scroller() const;
  // The ruler's window, else the editor's.
  UIWindowBase* RulerWindow() const;

  // The label routine, usable by any view. Label modes 2, 3 and 4 count
  // bars, other modes beats.
  static void DrawBarLabels(PBitmap& canvas, const PRect& rect, float origin_offset, float scroll_x,
                            int32_t first, int32_t span, float zoom, bool loop_on,
                            int32_t loop_start, int32_t loop_end, PStyledText& label,
                            int32_t label_mode, bool bars_only, const TimeSignature& signature,
                            int32_t beat_offset, const LabelSink* sink = nullptr);
  // The same with the bar, beat and meter of a composition's tempo map.
  static void DrawBarLabelsForComposition(PBitmap& canvas, const PRect& rect,
                                          const Composition& composition, float origin_offset,
                                          float scroll_x, int32_t first, int32_t span, float zoom,
                                          bool loop_on, int32_t loop_start, int32_t loop_end,
                                          PStyledText& label, int32_t label_mode, bool bars_only,
                                          const LabelSink* sink = nullptr);
  // A ruler colour role resolved: the theme's value, else the ruler's own.
  static uint32_t RulerColor(uint32_t role);

  // ---- gestures ----
  bool InGestureZone(PPoint point) const;
  void AnimateFitToWidth();
  void FitToWidth();
  bool FitAnimationStep();
  void TrackZoomDrag(PPoint press);
  void TrackScrollDrag(PPoint press);
  void TrackWidthZoomDrag(PPoint press);
  void TrackPositionDrag(PPoint press);
  void TrackRangeDrag(PPoint press, int32_t buttons, int32_t clicks, int32_t modifiers);
  // Task id of the running fit animation or wheel scroll (0 none).
  int64_t AnimationTask() const { return animation_task; }

  // ---- fields (the owner writes margins, bindings and the callback) ----
  int32_t options = 0;
  UIPhraseEditor* editor = nullptr;
  TimeSignature own_signature{0, 0};
  std::unique_ptr<PStyledText> label_text;
  float origin_margin = 0;
  float clip_margin = 0;
  int32_t position = 0;
  bool page_turning = true;
  std::function<int32_t()> position_source;
  std::function<void()> on_range_changed;
  bool follow_started = false;
  float fit_zoom = 0, fit_target_zoom = 0, fit_scroll = 0, fit_target_scroll = 0;
  bool* range_enabled = nullptr;
  int32_t* range_start = nullptr;
  int32_t* range_end = nullptr;
  int32_t* snap_grid = nullptr;
  int32_t marker_size = 6;
  // The pointer shape last asked for (0 arrow, 1 resize, 3 move, 4 pencil,
  // 6 hand).
  int32_t cursor_kind = 0;
  // Told every label Draw draws (null: none).
  const LabelSink* label_sink = nullptr;
  // Counts the follow threads started.
  int32_t FollowGeneration() const { return follow_generation; }

 private:
  void SetCursor(int32_t kind);
  static void FollowThreadLoop(std::shared_ptr<FollowState> state);
  void PublishWindow();
  void DrawMarker(PBitmap& canvas);
  PRect InvalidationArea() const;
  void InvalidateArea(const PRect& rect, int32_t mode);
  void StartWheelScroll(float target, float current);

  std::shared_ptr<FollowState> follow;
  std::thread follow_thread;
  int32_t follow_generation = 0;
  int64_t animation_task = 0;
  UIWindowBase* animation_window = nullptr;
};

// What the ruler reads from its editor's user data (a caller-owned record):
// a 32-bit value, then the time signature.
struct TimelineUserData {
  int32_t value = 0;
  TimeSignature signature;
};
