// Mapping between ticks and pitches and the editor's pixels, the zoom, the
// fitting of the note rows, the preferred size and the snap steps.

#include <algorithm>
#include <cmath>

#include "music/composition/Track.h"
#include "music/notes/TimeSignature.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/views/MusicContext.h"
#include "music/views/phraseeditor/PhraseEditorPixels.h"
#include "music/views/phraseeditor/UIPhraseEditor.h"
#include "ui/window/UIEvents.h"
#include "ui/window/UIWindowBase.h"

using namespace phrase_editor;

namespace {
constexpr float kHeaderRoom = 8.0f;
constexpr float kCompactRow = 19.0f;
constexpr float kMinZoom = 0.0001f;
constexpr float kMaxZoom = 1024.0f;
constexpr int16_t kUnset = 255;
constexpr int16_t kLowestRow = -12;
constexpr int16_t kHighestRow = 140;

int32_t TruncateToInt(float v) {
  return TruncateTicks(v);
}

}  // namespace

void UIPhraseEditor::TickArea(float* left, float* width) const {
  const PRect f = Frame();
  float l = f.left + border;
  float w = f.Width() - 2 * border;
  if (option_flags & kOptNameColumn) {
    const float column = (option_flags & kOptCompact) ? kCompactNameColumn : name_column_width;
    l += column;
    w -= column;
  }
  if (option_flags & kOptWideLeft) {
    l += kWideLeft;
    w -= kWideLeft;
  }
  if (left != nullptr) *left = l;
  if (width != nullptr) *width = w;
}

PRect UIPhraseEditor::ContentRect() const {
  float left = 0;
  float width = 0;
  TickArea(&left, &width);
  const PRect f = Frame();
  return PRect(left, f.top + border, left + width, f.bottom - border);
}

float UIPhraseEditor::XForTick(int32_t tick) const {
  float left = 0;
  TickArea(&left, nullptr);
  return std::floor(left + Nearest(float(int64_t(tick) - visible_start) * zoom / kTicksPerBeat));
}

int32_t UIPhraseEditor::TickAtX(float x, int32_t step, bool down, bool* clipped) const {
  float left = 0;
  UIWindowBase* window = EffectiveWindow();
  if (window != nullptr && window->Lock()) {
    TickArea(&left, nullptr);
    window->Unlock();
  } else {
    TickArea(&left, nullptr);
  }
  bool cut = false;
  int32_t result = 0;
  if (x < left || x != x) {
    cut = true;
    result = visible_start;
  } else {
    // The tick area's left already holds the border: subtracting it again
    // would put every click a border's width left of the drawn tick.
    const float scaled = float(TruncateToInt((x - left) * kTicksPerBeat));
    int32_t t = TruncateToInt(scaled / zoom + float(visible_start));
    if (step > 0) t = down ? SnapTickDown(t, step) : SnapTickNearest(t, step);
    if (t > visible_end) {
      cut = true;
      result = visible_end;
    } else {
      result = t;
    }
  }
  if (clipped != nullptr) *clipped = cut;
  return result;
}

void UIPhraseEditor::TickAndNoteAtPoint(float x, float y, int32_t* tick, float* note) const {
  if (tick != nullptr) *tick = TickAtX(x, 1, false, nullptr);
  if (note != nullptr) {
    const PRect f = Frame();
    *note = (f.bottom - border - float(vertical_offset) - y) / row_height + float(bottom_note);
  }
}

float UIPhraseEditor::YForNote(float note) const {
  const PRect f = Frame();
  return Nearest(f.bottom - border - float(vertical_offset) -
                 (note - float(bottom_note)) * row_height);
}

int32_t UIPhraseEditor::NoteAtYWith(float y, bool clip, int16_t bottom, float height,
                                    float offset) const {
  const PRect f = Frame();
  if (clip && (y < f.top + border || y > f.bottom - border)) return -1;
  return bottom + TruncateToInt((f.bottom - border - offset - y) / height);
}

int32_t UIPhraseEditor::NoteAtY(float y, bool clip) const {
  return NoteAtYWith(y, clip, bottom_note, row_height, float(vertical_offset));
}

float UIPhraseEditor::NoteAtYFraction(float y, bool clip) const {
  const PRect f = Frame();
  if (clip && (y < f.top + border || y > f.bottom - border)) return -1.0f;
  return (f.bottom - border - float(vertical_offset) - y) / row_height + float(bottom_note);
}

void UIPhraseEditor::PointForTickAndNote(int32_t tick, float note, float* x, float* y,
                                         float* fraction) const {
  if (x != nullptr) *x = XForTick(tick);
  const float ny = YForNote(note);
  if (y != nullptr) *y = ny;
  if (fraction != nullptr) *fraction = ny - std::floor(ny);
}

void UIPhraseEditor::SetHorizontalZoom(float z) {
  zoom = z;
  if (!(z >= kMinZoom))
    zoom = kMinZoom;
  else if (z > kMaxZoom)
    zoom = kMaxZoom;
  if (zoom > float(max_zoom)) zoom = float(max_zoom);
}

void UIPhraseEditor::FitZoomToWidth(float w) {
  fixed_width = w;
  const float beats = float(int64_t(visible_end) - visible_start) / kTicksPerBeat;
  SetHorizontalZoom((w - 2 * border) / std::max(beats, 1.0f));
}

void UIPhraseEditor::SetZoomForWidth(float w) {
  zoom = w / float(WholeBeats(visible_start, visible_end));
  if (zoom > float(max_zoom)) zoom = float(max_zoom);
}

void UIPhraseEditor::FitNoteRange() {
  int32_t low = kUnset;
  int32_t high = kUnset;
  const bool edited = edit_mode == 2 || edit_mode == 4;
  ForEachShown([&](PhraseInstance* instance, Track*) {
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
      if (high == kUnset || n > high) high = n;
    }
  });
  if ((low == kUnset && high == kUnset) || high < low) {
    low = 48;
    high = 72;
  }
  bottom_note = int16_t(low);
  top_note = int16_t(high);
  if (low < kLowestRow) {
    low = kLowestRow;
    bottom_note = kLowestRow;
  } else if (high < kHighestRow + 1) {
    if (high < kLowestRow || low > kHighestRow) {
      low = 60;
      high = 72;
      top_note = 72;
      bottom_note = 60;
    }
  } else {
    high = kHighestRow;
    top_note = kHighestRow;
  }
  low -= note_range_margin;
  high += note_range_margin;
  fitted_bottom_note = int16_t(low);
  fitted_top_note = int16_t(high);
  if (user_bottom_note >= 0) {
    high = high - low + user_bottom_note;
    low = user_bottom_note;
    bottom_note = fitted_bottom_note = int16_t(low);
    top_note = fitted_top_note = int16_t(high);
  }
  while (high - low + 1 < min_rows) {
    high += 1;
    low -= 1;
  }
  fitted_bottom_note = int16_t(low);
  fitted_top_note = int16_t(high);
  if (user_row_height > 0) {
    row_height = user_row_height;
    return;
  }
  const int32_t rows = std::max<int32_t>(min_rows, high - low + 1);
  float available = fixed_height - 2 * border;
  if (option_flags & kOptHeaderRoom) available -= kHeaderRoom;
  ApplyRowHeight(available * (1.0f / float(rows)));
}

void UIPhraseEditor::ApplyRowHeight(float r) {
  if (option_flags & kOptCompact) {
    row_height = kCompactRow;
    return;
  }
  if (r >= 1)
    r = std::floor(r);
  else if (r >= 0.5f)
    r = 0.5f;
  else if (r >= 0.25f)
    r = 0.25f;
  else
    r = 0.2f;  // also for NaN
  const float h = std::min(r, float(max_row_height));
  row_height = h;
  float H = fixed_height;
  if (option_flags & kOptHeaderRoom) H -= kHeaderRoom;
  const float Hi = float(TruncateToInt(H));
  bottom_note = fitted_bottom_note;
  top_note = fitted_top_note;
  int32_t n = fitted_top_note - fitted_bottom_note + 1;
  if (n < min_rows && Hi / h < float(min_rows)) n = min_rows;
  if ((option_flags & kOptCentreRows) == 0) {
    if (h != std::floor(Hi / float(n)))
      bottom_note = int16_t(fitted_bottom_note - ((TruncateToInt(Hi / h) - n) >> 1));
  } else {
    const int32_t spare = TruncateToInt(Hi - float(n) * h);
    vertical_offset = spare >> 1;
    const int32_t whole = TruncateToInt(h);
    if (h >= 1 && whole > 0 && vertical_offset >= whole) {
      const int32_t k = vertical_offset / whole;
      vertical_offset %= whole;
      bottom_note = int16_t(fitted_bottom_note - k);
      top_note = int16_t(fitted_top_note + k);
    }
  }
}

void UIPhraseEditor::ComputePreferredSize() {
  float width = fixed_width > 0
                    ? fixed_width
                    : Nearest(float(WholeBeats(visible_start, visible_end)) * zoom / kTicksPerBeat);
  if (option_flags & kOptWideLeft) width += kWideLeft;
  float height = 0;
  if (option_flags & kOptCompact)
    height = kCompactRow;
  else if (fixed_height > 0)
    height = fixed_height;
  else
    height = std::floor(float(top_note - bottom_note + 1) * row_height);
  SetPreferredSize(width, height);
  ApplySizeRules();
}

namespace {
bool HasMusicContext(UIWindowBase* window) {
  return window != nullptr && GetMusicContext(window) != nullptr;
}

int32_t StepSetting(int32_t setting, int32_t fallback) {
  if (setting > 0) return setting;
  return setting == 0 ? fallback : UIPhraseEditor::kNoContextGridStep;
}
}  // namespace

int32_t UIPhraseEditor::GridStep() const {
  const int32_t keys = GetModifierKeys();
  if (keys & (kModShift | kModLeftShift | kModRightShift)) return 1;
  return GridStepNoKeys();
}

int32_t UIPhraseEditor::GridStepNoKeys() const {
  if (!HasMusicContext(EffectiveWindow())) return kNoContextGridStep;
  return StepSetting(grid_step, kDefaultGridStep);
}

int32_t UIPhraseEditor::GridLineStep() const {
  if (!HasMusicContext(EffectiveWindow())) return kNoContextGridStep;
  return StepSetting(grid_line_step, kDefaultGridStep);
}
