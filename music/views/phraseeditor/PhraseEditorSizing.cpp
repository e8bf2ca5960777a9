// The phrase editor's sizes: its preferred size, the snap and grid steps,
// and the geometry calls it passes its frame and option bits to.

#include <algorithm>
#include <cmath>

#include "music/composition/Track.h"
#include "music/notes/TimeSignature.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/views/MusicContext.h"
#include "music/views/phraseeditor/detail/PhraseEditorPixels.h"
#include "music/views/phraseeditor/UIPhraseEditor.h"
#include "ui/window/UIEvents.h"
#include "ui/window/UIWindowBase.h"

using namespace phrase_editor;

namespace {
// Height of the whole editor under kOptCompact, whatever its note range.
constexpr float kCompactRow = 19.0f;
// No note found yet (FitRows takes the same value).
constexpr int16_t kUnset = 255;
}  // namespace

// Both x conversions below start from this left edge, so ticks and pixels stay consistent with
// each other. width may be null.
void UIPhraseEditor::TickArea(float* left, float* width) const {
  geometry_.TickArea(Frame(), option_flags, left, width);
}

// The sides come from the tick area, which depends on the option bits; top and bottom are the
// frame less its border.
PRect UIPhraseEditor::ContentRect() const {
  float left = 0;
  float width = 0;
  TickArea(&left, &width);
  const PRect f = Frame();
  const float border = geometry_.Border();
  return PRect(left, f.top + border, left + width, f.bottom - border);
}

float UIPhraseEditor::XForTick(int32_t tick) const {
  float left = 0;
  TickArea(&left, nullptr);
  return geometry_.XForTick(left, tick);
}

// The window lock is held just while the tick area is read. If there is no window or the lock is
// refused, the area is read without it, so the caller still gets a tick.
int32_t UIPhraseEditor::TickAtX(float x, int32_t step, bool down, bool* clipped) const {
  float left = 0;
  UIWindowBase* window = EffectiveWindow();
  if (window != nullptr && window->Lock()) {
    TickArea(&left, nullptr);
    window->Unlock();
  } else {
    TickArea(&left, nullptr);
  }
  return geometry_.TickAtX(left, x, step, down, clipped);
}

// Either output may be null. The tick has single-tick resolution, and the note keeps its fraction
// and is not clipped.
void UIPhraseEditor::TickAndNoteAtPoint(float x, float y, int32_t* tick, float* note) const {
  if (tick != nullptr) *tick = TickAtX(x, 1, false, nullptr);
  if (note != nullptr) *note = geometry_.NoteAtYFraction(Frame(), y, false);
}

float UIPhraseEditor::YForNote(float note) const {
  return geometry_.YForNote(Frame(), note);
}

int32_t UIPhraseEditor::NoteAtYWith(float y, bool clip, int16_t bottom, float height,
                                    float offset) const {
  return geometry_.NoteAtYWith(Frame(), y, clip, bottom, height, offset);
}

// Uses the current rows; NoteAtYWith serves callers that need to test another bottom note, height
// or offset.
int32_t UIPhraseEditor::NoteAtY(float y, bool clip) const {
  return NoteAtYWith(y, clip, geometry_.BottomNote(), geometry_.RowHeight(),
                     float(geometry_.VerticalOffset()));
}

float UIPhraseEditor::NoteAtYFraction(float y, bool clip) const {
  return geometry_.NoteAtYFraction(Frame(), y, clip);
}

void UIPhraseEditor::PointForTickAndNote(int32_t tick, float note, float* x, float* y,
                                         float* fraction) const {
  if (x != nullptr) *x = XForTick(tick);
  const float ny = YForNote(note);
  if (y != nullptr) *y = ny;
  // floor keeps the fraction in 0 to 1 for negative positions too: 37.25 gives 0.25 and -0.25
  // gives 0.75.
  if (fraction != nullptr) *fraction = ny - std::floor(ny);
}

void UIPhraseEditor::SetHorizontalZoom(float z) {
  geometry_.SetHorizontalZoom(z);
}

void UIPhraseEditor::FitZoomToWidth(float w) {
  geometry_.FitZoomToWidth(w);
}

void UIPhraseEditor::SetZoomForWidth(float w) {
  geometry_.SetZoomForWidth(w);
}

// Finds the lowest and highest note of the phrases that overlap the visible ticks and lets the
// geometry fit its rows to them. Without such notes both values reach FitRows as kUnset.
void UIPhraseEditor::FitNoteRange() {
  int32_t low = kUnset;
  int32_t high = kUnset;
  const bool edited = edit_mode == 2 || edit_mode == 4;
  const int32_t visible_start = geometry_.VisibleStart();
  const int32_t visible_end = geometry_.VisibleEnd();
  ForEachShown([&](PhraseInstance* instance, Track*) {
    // A phrase that starts exactly at the visible end, or ends exactly at the visible start, does
    // not overlap. The return leaves the lambda, so just this phrase is skipped.
    if (instance->GetPos() >= visible_end) return;
    if (int64_t(instance->GetPos()) + instance->GetLength() <= visible_start) return;
    // Every note of the shown list counts, also those outside the MIDI
    // range: they are the ones that need the bottom held at -12.
    const PhraseNoteList& list = edited ? instance->edited_notes : instance->rendered_notes;
    for (int32_t i = 0; i < list.CountEvents(); i++) {
      const PhraseNoteEvent& e = list.EventAt(i);
      if (e.IsDeleted() || e.note_rendered == PhraseNoteEvent::kUnresolved) continue;
      const int32_t n = e.note_rendered;
      if (low == kUnset || n < low) low = n;
      // Without the kUnset test high would stay at 255, as ordinary pitches do not exceed it.
      if (high == kUnset || n > high) high = n;
    }
  });
  geometry_.FitRows(low, high, option_flags);
}

void UIPhraseEditor::ApplyRowHeight(float r) {
  geometry_.ApplyRowHeight(r, option_flags);
}

// Fixed sizes win over computed ones, except that compact mode overrides a fixed height.
void UIPhraseEditor::ComputePreferredSize() {
  float width = geometry_.FixedWidth() > 0
                    ? geometry_.FixedWidth()
                    : Nearest(float(WholeBeats(geometry_.VisibleStart(), geometry_.VisibleEnd())) *
                              geometry_.Zoom() / kTicksPerBeat);
  // Added to a fixed width as well as to a computed one.
  if (option_flags & kOptWideLeft) width += kWideLeft;
  float height = 0;
  // Both end notes have a row, hence the + 1 below: notes 48 to 71 at 7.5 pixels give 24 * 7.5 =
  // 180.
  if (option_flags & kOptCompact)
    height = kCompactRow;
  else if (geometry_.FixedHeight() > 0)
    height = geometry_.FixedHeight();
  else
    height =
        std::floor(float(geometry_.TopNote() - geometry_.BottomNote() + 1) * geometry_.RowHeight());
  SetPreferredSize(width, height);
  ApplySizeRules();
}

namespace {
bool HasMusicContext(UIWindowBase* window) {
  return window != nullptr && GetMusicContext(window) != nullptr;
}

// A positive setting is used as it is, 0 selects the fallback, and a negative one gives the step
// used without a music context.
int32_t StepSetting(int32_t setting, int32_t fallback) {
  if (setting > 0) return setting;
  return setting == 0 ? fallback : UIPhraseEditor::kNoContextGridStep;
}
}  // namespace

// Shift is checked before the settings and the context, so it gives single-tick steps in either
// case.
int32_t UIPhraseEditor::GridStep() const {
  const int32_t keys = GetModifierKeys();
  if (keys & (kModShift | kModLeftShift | kModRightShift)) return 1;
  return GridStepNoKeys();
}

int32_t UIPhraseEditor::GridStepNoKeys() const {
  if (!HasMusicContext(EffectiveWindow())) return kNoContextGridStep;
  return StepSetting(grid_step, kDefaultGridStep);
}

// Does not look at the keys, so the drawn grid stays put while Shift refines the snapping.
int32_t UIPhraseEditor::GridLineStep() const {
  if (!HasMusicContext(EffectiveWindow())) return kNoContextGridStep;
  return StepSetting(grid_line_step, kDefaultGridStep);
}
