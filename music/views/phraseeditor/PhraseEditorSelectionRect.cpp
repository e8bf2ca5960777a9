// The rubber band: a modal rectangle from a press on empty space that
// selects the notes (or marks the phrases) it catches.

#include <algorithm>
#include <cmath>

#include "music/composition/Track.h"
#include "music/phrases/harmony/PitchResolution.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/views/MusicContext.h"
#include "music/views/detail/UITimeline.h"
#include "music/views/phraseeditor/UIPhraseEditor.h"
#include "ui/controls/UIScrolling.h"
#include "ui/window/UIWindowBase.h"

namespace {

// The scroll step is taken once per poll, so this value also sets how fast a pointer held past the
// edge scrolls.
constexpr int64_t kRectPoll = 4000;  // µs
// Length used for hit testing and audition under kOptDiamonds, in place of the event's own length.
constexpr int32_t kDiamondNoteLength = 16;
// A bit tested against NoteAuditionFlags, not a number of notes.
constexpr int32_t kAuditionRectNotes = 2;
constexpr float kAutoScrollSpeed = 0.5f;  // of the distance past the edge
constexpr float kAutoScrollEdge = 32.0f;

}  // namespace

// owner_view takes precedence over the parent; the editor itself is invalidated either way, even
// with neither present.
void UIPhraseEditor::RepaintOwnerFrame() {
  UIView* view = owner_view != nullptr ? owner_view : Parent();
  if (view != nullptr) view->Invalidate(false);
  InvalidateEditor();
}

// Runs the whole drag inside TrackMouseWith and reports it through callback: phase 0 once at the
// start, 1 for each changed position, 2 once at the end. Returns false, with no callback made,
// when there is no window or the pointer did not move sideways before tracking ended.
bool UIPhraseEditor::TrackSelectionRect(PPoint press, RectCallback callback) {
  UIWindowBase* window = EffectiveWindow();
  if (window == nullptr) return false;
  const float left = Frame().left;
  // Only a horizontal move starts the rectangle.
  bool released = false;
  bool started = false;
  float last_x = 0, last_y = 0;
  window->TrackMouseWith([&](PPoint pointer) -> int64_t {
    if (!started) {
      if (pointer.x == press.x) return kRectPoll;
      started = true;
      // Band x values are relative to the frame's left edge while y stays as the pointer gives it.
      // RectRange adds the left edge back, so both places must keep this convention.
      const float x0 = press.x - left;
      mouse_.BeginBand(x0, press.y);
      InvalidateEditor();
      // Phase 0 reports a band of the minimum side, so handlers get a rectangle with some area
      // before the first update.
      if (callback)
        callback(this, 0, x0, press.y, x0 + PhraseEditorMouseState::kMinBandSide,
                 press.y + PhraseEditorMouseState::kMinBandSide);
      RepaintOwnerFrame();
      // NaN compares unequal to everything, so the unchanged-position test below fails once and
      // the poll that starts the band also updates it.
      last_x = std::nanf("");
    }
    const float x = pointer.x - left;
    // Scrolling works with the unshifted pointer x, because the scroll view's edges are not
    // relative to this editor.
    const bool scrolled = AutoScrollForX(pointer.x);
    // A pointer at rest can still scroll the view, so the frame is repainted, but the band has not
    // changed and the callback is not repeated.
    if (x == last_x && pointer.y == last_y) {
      if (scrolled) RepaintOwnerFrame();
      return kRectPoll;
    }
    last_x = x;
    last_y = pointer.y;
    mouse_.UpdateBand(x, pointer.y);
    InvalidateEditor();
    if (callback)
      callback(this, 1, mouse_.BandX0(), mouse_.BandY0(), mouse_.BandX1(), mouse_.BandY1());
    if (scrolled && owner_view != nullptr)
      RepaintOwnerFrame();
    else
      InvalidateEditor();
    return kRectPoll;
  });
  released = !started;
  if (released) return false;
  // The final report reads the band, so it has to come before ClearBand.
  if (callback)
    callback(this, 2, mouse_.BandX0(), mouse_.BandY0(), mouse_.BandX1(), mouse_.BandY1());
  mouse_.ClearBand();
  InvalidateEditor();
  return true;
}

// Scrolls the timeline by one step when x lies past an edge. False means x lies between the edges;
// true means a step was taken or there is no scroll view to drive here.
bool UIPhraseEditor::AutoScrollForX(float x) {
  // Only a timeline parent inside a scroll view is driven; the song view of
  // the other case is not part of this program.
  UIView* timeline = Parent();
  // The kViewCode test is also what allows the static_cast to UITimeline further down.
  if (owner_view != nullptr || timeline == nullptr ||
      timeline->ExtraFlags() != UITimeline::kViewCode)
    return true;
  UIScrollView* scroll_view = nullptr;
  // The scroll view may be the timeline's parent or its grandparent. The layout code narrows the
  // candidates and dynamic_cast confirms the type.
  for (UIView* v : {timeline->Parent(),
                    timeline->Parent() != nullptr ? timeline->Parent()->Parent() : nullptr}) {
    if (v != nullptr && v->Orientation() == UIScrollView::kScrollLayout) {
      scroll_view = dynamic_cast<UIScrollView*>(v);
      if (scroll_view != nullptr) break;
    }
  }
  if (scroll_view == nullptr) return true;
  const PRect c = scroll_view->ContentRect();
  // The header covers the left part of the content, so the left scroll zone begins at the header's
  // right side.
  const float left_edge = static_cast<UITimeline*>(timeline)->HeaderWidth() + c.left;
  PPoint offset = timeline->ScrollOffset();
  if (x < left_edge) {
    // With left_edge 200 and x 180 the step is floor(20 * 0.5) = 10 pixels to the left, stopping
    // at offset 0.
    offset.x = std::max(offset.x - std::floor((left_edge - x) * kAutoScrollSpeed), 0.0f);
  } else if (x > c.right - kAutoScrollEdge) {
    PRect range;
    timeline->GetScrollRange(&range, nullptr, nullptr);
    // The right zone starts 32 pixels inside the content. With c.right 800 it starts at 768, and x
    // 790 gives floor(22 * 0.5) = 11 pixels, limited so the view ends with the range.
    offset.x = std::min(offset.x + std::floor((x - (c.right - kAutoScrollEdge)) * kAutoScrollSpeed),
                        range.Width() - c.Width());
  } else {
    return false;
  }
  timeline->ScrollTo(offset, true);
  return true;
}

// Turns two opposite corners into note and tick bounds. Taking min and max of each pair lets the
// band be dragged in any direction.
void UIPhraseEditor::RectRange(float x0, float y0, float x1, float y1, RectRangeValues* out) const {
  const int32_t na = NoteAtY(y0, true);
  const int32_t nb = NoteAtY(y1, true);
  out->low_note = std::min(na, nb);
  out->high_note = std::max(na, nb);
  const float left = Frame().left;
  // Step 1 gives the bounds tick by tick instead of on the editor's grid.
  const int32_t ta = TickAtX(x0 + left, 1, true);
  const int32_t tb = TickAtX(x1 + left, 1, true);
  out->low_tick = std::min(ta, tb);
  out->high_tick = std::max(ta, tb);
}

// All bounds are inclusive, so touching counts: a note at 100 with length 20 is caught by a band
// starting at tick 120 and by one ending at tick 100. The start is 64-bit, so adding the length
// does not overflow.
bool UIPhraseEditor::RectRangeValues::Contains(int32_t pitch, int64_t start, int32_t length) const {
  return pitch >= low_note && pitch <= high_note && low_tick <= start + length &&
         start <= high_tick;
}

// Rebuilds the selection of one phrase on each callback: resolved notes in the band are selected,
// the others deselected. The phrase is the first instance, or the first track's first phrase when
// there are no instances. Notes that become selected in this call are collected and sounded
// together.
void UIPhraseEditor::SelectNotesInRect(int32_t phase, float x0, float y0, float x1, float y1) {
  UIWindowBase* window = EffectiveWindow();
  if (window == nullptr || GetMusicContext(window) == nullptr) return;
  if (phase == 0) mouse_.SetBandAuditioned(0, false);
  PhraseInstance* target = nullptr;
  if (!instances.empty())
    target = instances.front();
  else if (!tracks.empty() && tracks.front()->CountPhrases() > 0)
    target = tracks.front()->PhraseAt(0);
  if (target == nullptr) return;
  PhraseNoteList* list = NoteListOf(target);
  if (list == nullptr) return;
  RectRangeValues range;
  RectRange(x0, y0, x1, y1, &range);
  std::vector<AuditionNote> audition;
  // The editor's chord rendered once in its scale, on a copy.
  ::Chord working = chord;
  // True just for the first event that is not deleted; the later ones reuse the chord state left
  // in working.
  bool first = true;
  for (int32_t i = 0; i < list->CountEvents(); i++) {
    PhraseNoteEvent& e = list->EventAt(i);
    if (e.IsDeleted()) continue;
    const int16_t p = ResolveNotePitch(e, &working, &scale, false, true, 0, 0, first);
    first = false;
    // A note without a pitch cannot be placed in the band and keeps the selection state it had.
    if (p < 0) continue;
    const int32_t length = (option_flags & kOptDiamonds) ? kDiamondNoteLength : e.length;
    if (range.Contains(p, int64_t(target->GetPos()) + e.start, length)) {
      // Tested before the flag is set, so a note that stays in the band sounds once, and again
      // only after leaving and re-entering.
      if (!e.IsSelected())
        audition.push_back(
            AuditionNote{-1, length, uint8_t(p), uint8_t(AccentLevelToVelocity(e.level))});
      e.flags |= PhraseNoteEvent::kSelected;
    } else {
      e.flags &= ~PhraseNoteEvent::kSelected;
    }
  }
  // Nothing is auditioned while a composition plays.
  if (!audition.empty() && NoteAuditionEnabled != 0 && (NoteAuditionFlags & kAuditionRectNotes) &&
      on_audition_notes && !CompositionPlaying(nullptr)) {
    mouse_.SetBandAuditioned(0, true);
    on_audition_notes(audition);
  }
}

// The counterpart of SelectNotesInRect for all phrases of all tracks. It takes the pitch already
// stored in note_rendered instead of resolving it, and records its audition in slot 1 instead of
// 0.
void UIPhraseEditor::SelectTrackNotesInRect(int32_t phase, float x0, float y0, float x1, float y1) {
  UIWindowBase* window = EffectiveWindow();
  if (window == nullptr || GetMusicContext(window) == nullptr) return;
  if (phase == 0) mouse_.SetBandAuditioned(1, false);
  RectRangeValues range;
  RectRange(x0, y0, x1, y1, &range);
  std::vector<AuditionNote> audition;
  for (Track* track : tracks) {
    // Muted tracks are passed over just in the second layout; their notes keep their selection.
    if ((option_flags & kOptSecondLayout) && track->GetMuteState() != 0) continue;
    for (int32_t p = 0; p < track->CountPhrases(); p++) {
      PhraseInstance* instance = track->PhraseAt(p);
      PhraseNoteList* list = instance != nullptr ? NoteListOf(instance) : nullptr;
      if (list == nullptr) continue;
      for (int32_t i = 0; i < list->CountEvents(); i++) {
        PhraseNoteEvent& e = list->EventAt(i);
        if (e.IsDeleted() || e.note_rendered < 0) continue;
        const int32_t length = (option_flags & kOptDiamonds) ? kDiamondNoteLength : e.length;
        if (range.Contains(e.note_rendered, int64_t(instance->GetPos()) + e.start, length)) {
          if (!e.IsSelected())
            audition.push_back(AuditionNote{-1, length, uint8_t(e.note_rendered),
                                            uint8_t(AccentLevelToVelocity(e.level))});
          e.flags |= PhraseNoteEvent::kSelected;
        } else {
          e.flags &= ~PhraseNoteEvent::kSelected;
        }
      }
    }
  }
  if (!audition.empty() && NoteAuditionEnabled != 0 && (NoteAuditionFlags & kAuditionRectNotes) &&
      on_audition_notes) {
    mouse_.SetBandAuditioned(1, true);
    on_audition_notes(audition);
  }
}

// Marks a phrase as soon as one of its notes lies in the band. Phrases of muted tracks keep their
// mark.
void UIPhraseEditor::MarkPhrasesInRect(int32_t /*phase*/, float x0, float y0, float x1, float y1) {
  RectRangeValues range;
  RectRange(x0, y0, x1, y1, &range);
  for (Track* track : tracks) {
    if (track->GetMuteState() != 0) continue;
    for (int32_t p = 0; p < track->CountPhrases(); p++) {
      PhraseInstance* instance = track->PhraseAt(p);
      PhraseNoteList* list = instance != nullptr ? NoteListOf(instance) : nullptr;
      if (list == nullptr) continue;
      bool inside = false;
      for (int32_t i = 0; i < list->CountEvents() && !inside; i++) {
        const PhraseNoteEvent& e = list->EventAt(i);
        if (e.IsDeleted() || e.note_rendered < 0) continue;
        // The event's real length counts here, also under kOptDiamonds.
        inside = range.Contains(e.note_rendered, int64_t(instance->GetPos()) + e.start, e.length);
      }
      // Written on each call, so a phrase loses its mark when the band shrinks away from it.
      instance->selected = inside ? 1 : 0;
    }
  }
}

// The editor arrives as an argument, so this fits the callback that TrackSelectionRect calls
// without capturing anything.
void UIPhraseEditor::RectCallbackSelectNotes(UIPhraseEditor* editor, int32_t phase, float x0,
                                             float y0, float x1, float y1) {
  editor->SelectNotesInRect(phase, x0, y0, x1, y1);
}

void UIPhraseEditor::RectCallbackSelectTrackNotes(UIPhraseEditor* editor, int32_t phase, float x0,
                                                  float y0, float x1, float y1) {
  editor->SelectTrackNotesInRect(phase, x0, y0, x1, y1);
}

void UIPhraseEditor::RectCallbackMarkPhrases(UIPhraseEditor* editor, int32_t phase, float x0,
                                             float y0, float x1, float y1) {
  editor->MarkPhrasesInRect(phase, x0, y0, x1, y1);
}
