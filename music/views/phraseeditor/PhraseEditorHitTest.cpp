// The header slots, handles and edge strips around an instance's box, and
// the hit test that finds the instance under a point from them.

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "graphics/raster/PBitmap.h"
#include "music/composition/Composition.h"
#include "music/composition/Track.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/views/phraseeditor/UIPhraseEditor.h"

namespace {

// Derives the clickable parts of an instance from the box that InstanceRect returns, so they
// follow the box and need no geometry of their own. The header parts lie above the box top and the
// edge strips inside it. FindInstanceAt collects these rects for the visible instances and takes
// the first instance with one that holds the point. Failing that, it falls back on the instances
// whose box holds the point, and HitScore settles between several by how near their notes are. The
// methods are const and leave the editor as it was.
const PRect kNoRect(0, 0, -1, -1);
const PRect kEmptyRect(0, 0, 0, 0);
// A candidate scoring this or more is no hit.
constexpr float kNoScore = 100000.0f;

}  // namespace

// The handle is 8 wide and 12 high and straddles the box top. Each stacking step moves it right by
// its own width, so handles of stacked instances with a common left edge sit side by side: with
// left at 100, index 2 gives 116 to 124. An index of zero or less gives no shift.
PRect UIPhraseEditor::StackHandleRect(PhraseInstance* instance) const {
  const PRect r = InstanceRect(instance);
  const float x =
      r.left + (instance->stacking_index > 0 ? 8.0f * float(instance->stacking_index) : 0.0f);
  return PRect(x, r.top - 9, x + 8, r.top + 3);
}

PRect UIPhraseEditor::LeftEdgeRect(PhraseInstance* instance) const {
  const PRect r = InstanceRect(instance);
  return PRect(r.left, r.top, r.left + 8, r.bottom);
}

PRect UIPhraseEditor::RightEdgeRect(PhraseInstance* instance) const {
  const PRect r = InstanceRect(instance);
  return PRect(r.right - 8, r.top, r.right, r.bottom);
}

// Slots count from 1 and run right from the box's left edge: with left at 100 and an icon size of
// 16, slot 3 spans 132 to 148.
PRect UIPhraseEditor::HeaderButtonRect(PhraseInstance* instance, int32_t slot) const {
  const PRect r = InstanceRect(instance);
  const float s = float(header_icon_size);
  // Diamond mode has a single slot, so callers may pass their usual number and still land on it.
  if (option_flags & kOptDiamonds) slot = 1;
  const float left = r.left + float(slot - 1) * s;
  return PRect(left, r.top - s, left + s, r.top);
}

PRect UIPhraseEditor::RegenerationButtonRect(PhraseInstance* instance) const {
  if (instance == nullptr || !instance->phrase_def.generator) return kNoRect;
  // The button follows slot 3, or the single slot in diamond mode, because HeaderButtonRect folds
  // the number.
  const PRect q = HeaderButtonRect(instance, 3);
  return PRect(q.right, q.top, q.right + float(header_icon_size), q.bottom);
}

PRect UIPhraseEditor::HeaderLabelRect(PhraseInstance* instance) const {
  const PRect r = InstanceRect(instance);
  const float s = float(header_icon_size);
  // Room is left for one icon in diamond mode and for two otherwise, plus a gap of 2.
  const float left = (option_flags & kOptDiamonds) ? r.left + s + 2 : r.left + 2 * s + 2;
  return PRect(left, r.top - s, r.right, r.top);
}

void UIPhraseEditor::HistoryArrowSize(float* width, float* height) const {
  // The arrows are made at the first draw, at the header icon size.
  const PBitmap* arrow = history_arrows[0];
  *width = arrow != nullptr ? float(arrow->Width()) : float(header_icon_size);
  *height = arrow != nullptr ? float(arrow->Height()) : float(header_icon_size);
}

PRect UIPhraseEditor::HistoryForwardRect(PhraseInstance* instance) const {
  if (instance->ghost_of != nullptr) return kEmptyRect;
  const PRect r = InstanceRect(instance);
  float W = 0, H = 0;
  HistoryArrowSize(&W, &H);
  return PRect(r.right - W, r.top - H, r.right, r.top);
}

PRect UIPhraseEditor::HistoryBackRect(PhraseInstance* instance) const {
  if (instance->ghost_of != nullptr) return kEmptyRect;
  const PRect r = InstanceRect(instance);
  float W = 0, H = 0;
  HistoryArrowSize(&W, &H);
  const float A = instance->history_area_width;
  // The back arrow ends history_area_width left of the forward arrow's right edge. With right at
  // 300, an area of 40 and arrows 16 wide, back spans 244 to 260 and forward 284 to 300.
  return PRect(r.right - A - W, r.top - H, r.right - A, r.top);
}

// Runs from the left of the back arrow to the right of the forward arrow, so one rect catches both
// arrows and the gap between them.
PRect UIPhraseEditor::HistoryAreaRect(PhraseInstance* instance) const {
  if (instance->ghost_of != nullptr) return kEmptyRect;
  const PRect r = InstanceRect(instance);
  float W = 0, H = 0;
  HistoryArrowSize(&W, &H);
  const float A = instance->history_area_width;
  return PRect(r.right - A - W, r.top - H, r.right, r.top);
}

bool UIPhraseEditor::HitTestInstanceNotes(PPoint point, PhraseInstance* instance) const {
  if (instance == nullptr || (instance->phrase_def.flags & PhraseDef::kAudio)) return false;
  PhraseNoteList* list = NoteListOf(instance);
  if (list == nullptr) return false;
  const float frame_top = Frame().top;
  for (int32_t i = 0; i < list->CountEvents(); i++) {
    const PhraseNoteEvent& e = list->EventAt(i);
    if (e.IsDeleted()) continue;
    float l = 0, t = 0, r = 0, b = 0;
    NoteRect(instance, e, &l, &t, &r, &b);
    // Notes wholly above the frame cannot be hit; one that is partly cut off still can.
    if (b < frame_top) continue;
    if (PRect(l, t, r, b).Contains(point)) return true;
  }
  return false;
}

// Lower is better. Audio instances score by the distance to the box's left edge, others by their
// best note. For a note spanning 100 to 140 with its top at 50 and bottom at 60, the point (120,
// 70) scores 20 and (150, 70) scores 20 + 10 = 30.
float UIPhraseEditor::HitScore(PPoint point, PhraseInstance* instance) const {
  const PRect box = InstanceRect(instance);
  if (instance->phrase_def.flags & PhraseDef::kAudio) return std::fabs(box.left - point.x);
  PhraseNoteList* list = NoteListOf(instance);
  float best = kNoScore;
  if (list == nullptr) return best;
  const float frame_top = Frame().top;
  for (int32_t i = 0; i < list->CountEvents(); i++) {
    const PhraseNoteEvent& e = list->EventAt(i);
    if (e.IsDeleted()) continue;
    float l = 0, t = 0, r = 0, b = 0;
    NoteRect(instance, e, &l, &t, &r, &b);
    if (b < frame_top) continue;
    float score = 0;
    if (l <= point.x && point.x < r) {
      // Inside a note the score is zero or less, so it beats a miss, and a higher low nibble of
      // the slot byte beats a lower one.
      score = (t <= point.y && point.y < b) ? -float(SlotByteOf(e) & 0xf) : std::fabs(t - point.y);
    } else {
      const float edge = point.x < l ? l : r;
      score = std::fabs(t - point.y) + std::fabs(edge - point.x);
    }
    best = std::min(best, score);
  }
  return best;
}

// Returns false and leaves found untouched when nothing is hit. A null found is allowed, for
// callers that only need the answer.
bool UIPhraseEditor::FindInstanceAt(PPoint point, PhraseInstance** found,
                                    PhraseInstance* ignore) const {
  std::vector<PhraseInstance*> candidates;
  PhraseInstance* direct = nullptr;
  const auto test = [&](PhraseInstance* instance, const PRect* rects, size_t count) {
    for (size_t i = 0; i < count; i++)
      if (rects[i].Contains(point)) {
        direct = instance;
        return true;
      }
    // A box hit is only remembered, since a later instance may still own the point through one of
    // its handles.
    if (InstanceRect(instance).Contains(point)) candidates.push_back(instance);
    return false;
  };
  if (tracks.empty()) {
    for (PhraseInstance* instance : instances) {
      if (instance == nullptr || instance == ignore) continue;
      const int64_t position = instance->GetPos();
      if (position > geometry_.VisibleEnd() ||
          position + instance->GetEffectiveLength() < geometry_.VisibleStart())
        continue;
      // Five is the exact maximum pushed below; a further rect needs a larger array.
      PRect rects[5];
      size_t n = 0;
      const PRect box = InstanceRect(instance);
      if (box.bottom + 1 - box.top >= 16) rects[n++] = StackHandleRect(instance);
      rects[n++] = HeaderButtonRect(instance, 1);
      rects[n++] = HeaderButtonRect(instance, 3);
      rects[n++] = HistoryAreaRect(instance);
      rects[n++] = HeaderLabelRect(instance);
      if (test(instance, rects, n)) break;
    }
  } else {
    for (Track* track : tracks) {
      // The break in the inner loop leaves only one track, so this check ends the outer loop after
      // a direct hit.
      if (direct != nullptr) break;
      if (track == nullptr || track->GetMuteState() > 0 || track->CountPhrases() == 0) continue;
      const Composition* composition = track->GetComposition();
      if (composition != nullptr && composition->phrase_envelope_mode > 0) continue;
      for (int32_t i = 0; i < track->CountPhrases(); i++) {
        PhraseInstance* instance = track->PhraseAt(i);
        if (instance == nullptr || instance == ignore) continue;
        const int64_t position = instance->GetPos();
        if (!(position < geometry_.VisibleEnd() &&
              geometry_.VisibleStart() < position + instance->GetEffectiveLength()))
          continue;
        // All eight entries are used when every condition below holds, so the size must grow with
        // any new rect.
        PRect rects[8];
        size_t n = 0;
        if (option_flags & kOptFrameOnly) rects[n++] = StackHandleRect(instance);
        rects[n++] = HeaderButtonRect(instance, 1);
        rects[n++] = HeaderButtonRect(instance, 3);
        rects[n++] = HeaderButtonRect(instance, 2);
        if (instance->phrase_def.generator) rects[n++] = RegenerationButtonRect(instance);
        rects[n++] = HistoryAreaRect(instance);
        rects[n++] = HeaderLabelRect(instance);
        if ((option_flags & kOptBoxes) &&
            ((option_flags & kOptTwoPass) ||
             ((option_flags & kOptSelectedBoxes) && instance->selected != 0))) {
          const PRect box = InstanceRect(instance);
          if (box.bottom + 1 - box.top >= 16) rects[n++] = RightEdgeRect(instance);
        }
        if (test(instance, rects, n)) break;
      }
    }
  }
  PhraseInstance* result = direct;
  if (result == nullptr) {
    if (candidates.empty()) return false;
    // A sole candidate wins without scoring, even if it has no notes.
    if (candidates.size() == 1) {
      result = candidates[0];
    } else {
      float best = kNoScore;
      for (PhraseInstance* candidate : candidates) {
        const float score = HitScore(point, candidate);
        // The strict comparison keeps the earlier candidate on a tie, and a score of kNoScore
        // never wins.
        if (score < best) {
          best = score;
          result = candidate;
        }
      }
      if (result == nullptr) return false;
    }
  }
  if (found != nullptr) *found = result;
  return true;
}
