// Mouse handling of the piano roll: presses (selection, the note drags,
// split and join, adding notes, the rubber band), the note hit tests and
// the hover feedback.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "audio/engine/PlaybackEngine.h"
#include "audio/engine/Player.h"
#include "music/composition/Composition.h"
#include "music/composition/Track.h"
#include "music/notes/TimeSignature.h"
#include "music/phrases/harmony/PitchResolution.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/views/MusicContext.h"
#include "music/views/phraseeditor/UIPhraseEditor.h"
#include "ui/window/UIEvents.h"
#include "ui/window/UIWindowBase.h"
#include "ui/window/UIWindowServices.h"

// Turns a press into one action on the notes. MouseDown stores the press tick and picks by edit
// mode; EditMouseDown then sends the press to the name column, to the note under the point, or to
// empty space. Edits change the instance's note list, mark it edited, and then render its track or
// resolve its pitches, before the callbacks tell the owner. Selection lives as flags on the
// events, so indexes are looked up again after a sort or insert. The busy flag in mouse_ keeps
// MouseMoved from changing the cursor during a drag on a note.
UIPhraseEditor* LastPressedPhraseEditor = nullptr;
int32_t LastPressedTrackId = 0;

namespace {

constexpr int32_t kCtrlKey = 2;
constexpr int32_t kAltKey = 4;
constexpr int32_t kArrowCursor = 0;
constexpr int32_t kPencilCursor = 4;
constexpr float kEndZone = 10.0f;
// Upper end for the calls that invalidate or render a track from tick 0 onward, here 8388607.
constexpr int32_t kLastTrackTick = 0x7fffff;
constexpr int32_t kMinNoteLength = 16;
constexpr int32_t kChordNotes = 6;
constexpr uint32_t kNewChordNoteFlags = 0x111;  // chord note, semitone offsets, no fold
constexpr uint8_t kNewNoteLevel = 255;
constexpr int32_t kAuditionClick = 1;
constexpr int32_t kAuditionAdded = 4;
constexpr int32_t kNearBest = 10000000;

// Gives null when the instance has no track or its owner is of another type; the apply methods
// branch on that.
Track* TrackOfInstance(PhraseInstance* instance) {
  return dynamic_cast<Track*>(instance->track);
}

}  // namespace

bool UIPhraseEditor::HasEditContext() const {
  UIWindowBase* window = EffectiveWindow();
  return window != nullptr && GetMusicContext(window) != nullptr;
}

// Returns false without a window, context or engine. The out value is written only when the engine
// runs the callback, so callers must preset it; it may be null if the player's source is not a
// Composition, and it may be set even when the result is false.
bool UIPhraseEditor::CompositionPlaying(Composition** composition) const {
  UIWindowBase* window = EffectiveWindow();
  MusicContext* context = window != nullptr ? GetMusicContext(window) : nullptr;
  if (playback_engine == nullptr || context == nullptr) return false;
  bool playing = false;
  // The integer key is turned into a pointer value only to serve as a lookup key; it is not
  // dereferenced here.
  const void* key = reinterpret_cast<const void*>(intptr_t(context->player_key));
  playback_engine->WithPlayer(key, [&](Player* player) {
    playing = player->playing.load();
    if (composition != nullptr) *composition = dynamic_cast<Composition*>(player->Source());
  });
  return playing;
}

void UIPhraseEditor::MarkPlayingCompositionDirty() {
  Composition* composition = nullptr;
  if (CompositionPlaying(&composition) && composition != nullptr)
    composition->InvalidateTracks(0, kLastTrackTick, true);
}

// Plays nothing unless audition is on, the given bit is set in NoteAuditionFlags and a callback is
// present.
void UIPhraseEditor::AuditionNotes(int32_t bit, PhraseInstance* instance,
                                   const std::vector<int32_t>& indexes) {
  if (NoteAuditionEnabled == 0 || !(NoteAuditionFlags & bit) || !on_audition_notes) return;
  PhraseNoteList* list = NoteListOf(instance);
  if (list == nullptr) return;
  std::vector<AuditionNote> notes;
  for (int32_t index : indexes) {
    // Bad indexes are dropped, so a caller may pass the -1 that stands for no selected note.
    if (index < 0 || index >= list->CountEvents()) continue;
    const PhraseNoteEvent& e = list->EventAt(index);
    notes.push_back(AuditionNote{0, e.length, uint8_t(e.note_rendered),
                                 uint8_t(AccentLevelToVelocity(e.level))});
  }
  if (!notes.empty()) on_audition_notes(notes);
}

// Only x is tested, over a half-open range, so the column's right edge already belongs to the
// roll. Both name column options must be set and compact mode off.
bool UIPhraseEditor::InNameColumn(PPoint point) const {
  const float left = Frame().left;
  return (option_flags & kOptNameClicks) && (option_flags & kOptNameColumn) &&
         !(option_flags & kOptCompact) && point.x >= left &&
         point.x < left + geometry_.NameColumnWidth();
}

void UIPhraseEditor::MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) {
  // Stored before any branch, so the press tick is current even when the press is otherwise
  // ignored.
  mouse_.SetPressTick(TickAtX(point.x, 0, true));
  // This option bypasses edit_mode: presses in the name column are handled in every mode, and
  // others are dropped.
  if (option_flags & kOptNameColumnOnly) {
    if (InNameColumn(point)) EditMouseDown(point, buttons, clicks, modifiers);
    return;
  }
  switch (edit_mode) {
    case 1:
    // Modes 1 and 4 edit nothing; they only record which editor and which first track were
    // pressed, with 0 for no tracks.
    case 4:
      LastPressedPhraseEditor = this;
      LastPressedTrackId = tracks.empty() ? 0 : tracks.front()->GetId();
      return;
    case 2:
      EditMouseDown(point, buttons, clicks, modifiers);
      return;
    default:
      return;
  }
}

bool UIPhraseEditor::NoteHitRect(PhraseInstance* instance, const PhraseNoteEvent& e,
                                 PRect* rect) const {
  float l = 0, t = 0, r = 0, b = 0;
  NoteRect(instance, e, &l, &t, &r, &b);
  // A note whose top lies above the frame is no target, even if its lower part shows.
  if (t < Frame().top) return false;
  // Doubles the width to the left, which centres the target on the note's start: 100 to 110
  // becomes 90 to 110.
  if (option_flags & kOptDiamonds) l -= r - l;
  *rect = PRect(l, t, r, b);
  return true;
}

// Finds the note under the point. The out values may be null and are written only on a hit.
// Without tracks, overlapping notes of one instance are ranked by slot; with tracks, the first
// note in list order wins.
bool UIPhraseEditor::NoteAtPoint(PPoint point, PhraseInstance** instance_out, int32_t* index_out,
                                 bool* in_end_zone) const {
  PhraseInstance* hit_instance = nullptr;
  int32_t hit_index = -1;
  PRect hit_rect;
  const int32_t layout = (option_flags & kOptSecondLayout) ? 1 : 0;
  if (tracks.empty()) {
    for (PhraseInstance* instance : instances) {
      if (instance == nullptr) continue;
      const int64_t position = instance->GetPos();
      if (position > geometry_.VisibleEnd() ||
          position + instance->GetEffectiveLength() < geometry_.VisibleStart())
        continue;
      PhraseNoteList* list = NoteListOf(instance);
      if (list == nullptr) continue;
      int32_t best_slot = -1;
      for (int32_t i = 0; i < list->CountEvents(); i++) {
        const PhraseNoteEvent& e = list->EventAt(i);
        if (e.IsDeleted()) continue;
        if ((e.flags & PhraseNoteEvent::kMarked) && !(option_flags & kOptMarkedHits)) continue;
        PRect r;
        if (!NoteHitRect(instance, e, &r) || !r.Contains(point)) continue;
        const int32_t slot = SlotByte(e, layout) & 0xf;
        // The highest low nibble of the slot byte wins, and the earlier event wins a tie.
        // Comparing stops at the first instance with a hit, so later instances are not weighed
        // against it.
        if (hit_index < 0 || slot > best_slot) {
          hit_index = i;
          hit_rect = r;
          best_slot = slot;
        }
      }
      if (hit_index >= 0) {
        hit_instance = instance;
        break;
      }
    }
  } else {
    for (Track* track : tracks) {
      if (hit_index >= 0) break;
      if ((option_flags & kOptSecondLayout) && track->GetMuteState() != 0) continue;
      // The test on hit_index ends this loop after a hit, and the one at the top of the track loop
      // ends the search.
      for (int32_t p = 0; p < track->CountPhrases() && hit_index < 0; p++) {
        PhraseInstance* instance = track->PhraseAt(p);
        if (instance == nullptr) continue;
        const int64_t position = instance->GetPos();
        if (!(position < geometry_.VisibleEnd() &&
              position + instance->GetEffectiveLength() > geometry_.VisibleStart()))
          continue;
        PhraseNoteList* list = NoteListOf(instance);
        if (list == nullptr) continue;
        for (int32_t i = 0; i < list->CountEvents(); i++) {
          const PhraseNoteEvent& e = list->EventAt(i);
          if (e.IsDeleted()) continue;
          PRect r;
          if (!NoteHitRect(instance, e, &r) || !r.Contains(point)) continue;
          hit_instance = instance;
          hit_index = i;
          hit_rect = r;
          break;
        }
      }
    }
  }
  if (hit_index < 0) return false;
  if (instance_out != nullptr) *instance_out = hit_instance;
  if (index_out != nullptr) *index_out = hit_index;
  // The end zone is the last 10 units but never more than the right half, so a short note keeps
  // its left half for moving. A note from 100 to 140 starts its zone past 130; one from 100 to 112
  // starts it past 106, not 102.
  if (in_end_zone != nullptr)
    *in_end_zone = !(option_flags & kOptDiamonds) && point.x > hit_rect.right - kEndZone &&
                   point.x > (hit_rect.left + hit_rect.right) / 2;
  return true;
}

// Calls fn for each visible instance, from the tracks if there are any and from the loose
// instances otherwise. Returning false from fn stops the whole walk, not just the current track.
void UIPhraseEditor::ForEachVisible(
    const std::function<bool(PhraseInstance*, bool from_track)>& fn) const {
  if (tracks.empty()) {
    for (PhraseInstance* instance : instances) {
      if (instance == nullptr) continue;
      const int64_t position = instance->GetPos();
      // Loose instances that only touch the edge of the view still count as visible; the track
      // test below is strict and leaves them out.
      if (position > geometry_.VisibleEnd() ||
          position + instance->GetEffectiveLength() < geometry_.VisibleStart())
        continue;
      if (!fn(instance, false)) return;
    }
    return;
  }
  for (Track* track : tracks) {
    if ((option_flags & kOptSecondLayout) && track->GetMuteState() != 0) continue;
    for (int32_t p = 0; p < track->CountPhrases(); p++) {
      PhraseInstance* instance = track->PhraseAt(p);
      if (instance == nullptr) continue;
      const int64_t position = instance->GetPos();
      if (!(position < geometry_.VisibleEnd() &&
            position + instance->GetEffectiveLength() > geometry_.VisibleStart()))
        continue;
      if (!fn(instance, true)) return;
    }
  }
}

// Looks for the note whose left edge is nearest in x, whatever its row. If none is near enough it
// falls back on a note that starts at the snapped tick, which needs all three out pointers. The
// tick is written even when nothing is found.
bool UIPhraseEditor::NoteNearX(PPoint point, PhraseInstance** instance_out, int32_t* index_out,
                               int32_t* tick) const {
  if (tick != nullptr) *tick = TickAtX(point.x, GridStep(), false);
  int32_t best = kNearBest;
  PhraseInstance* found = nullptr;
  int32_t found_index = -1;
  ForEachVisible([&](PhraseInstance* instance, bool from_track) {
    PhraseNoteList* list = NoteListOf(instance);
    if (list == nullptr) return true;
    for (int32_t i = 0; i < list->CountEvents(); i++) {
      const PhraseNoteEvent& e = list->EventAt(i);
      if (e.IsDeleted()) continue;
      float l = 0, t = 0, r = 0, b = 0;
      NoteRect(instance, e, &l, &t, &r, &b);
      if (t < Frame().top) continue;
      // The reach is a quarter of the note's height to each side of its start, so a height of 12
      // gives 3.
      const float q = std::floor((b - t) * 0.25f);
      const bool near = from_track ? (l - q <= point.x && point.x <= l + q)
                                   : (l - q <= point.x && point.x < l + q);
      if (!near) continue;
      const float d = std::fabs(point.x - l);
      if (d < float(best)) {
        best = int32_t(d);
        found = instance;
        found_index = i;
      }
    }
    return true;
  });
  if (found != nullptr) {
    if (instance_out != nullptr) *instance_out = found;
    if (index_out != nullptr) *index_out = found_index;
    return true;
  }
  return NoteStartingAt(instance_out, index_out, tick);
}

bool UIPhraseEditor::NoteStartingAt(PhraseInstance** instance_out, int32_t* index_out,
                                    const int32_t* tick) const {
  if (instance_out == nullptr || index_out == nullptr || tick == nullptr) return false;
  bool found = false;
  ForEachVisible([&](PhraseInstance* instance, bool) {
    PhraseNoteList* list = NoteListOf(instance);
    if (list == nullptr) return true;
    for (int32_t i = 0; i < list->CountEvents(); i++) {
      const PhraseNoteEvent& e = list->EventAt(i);
      // The sum is widened to 64 bits so that position plus start cannot overflow before the
      // comparison.
      if (e.IsDeleted() || int64_t(instance->GetPos()) + e.start != *tick) continue;
      *instance_out = instance;
      *index_out = i;
      found = true;
      return false;
    }
    return true;
  });
  return found;
}

void UIPhraseEditor::EditMouseDown(PPoint point, int32_t buttons, int32_t clicks,
                                   int32_t modifiers) {
  // This check also guarantees a window to the press methods below, which use EffectiveWindow
  // without testing it.
  if (!HasEditContext()) return;
  if (InNameColumn(point)) {
    NameColumnPress(point, buttons, clicks);
    return;
  }
  PhraseInstance* instance = nullptr;
  int32_t index = -1;
  bool end_zone = false;
  if (NoteAtPoint(point, &instance, &index, &end_zone))
    PressOnNote(point, buttons, clicks, modifiers, instance, index,
                end_zone && !(option_flags & kOptDiamonds));
  else
    PressOnEmptySpace(point, buttons, clicks, modifiers);
}

// Settles the selection first, then runs at most one of resize, split or join, and move. Pressing
// a selected note without Ctrl leaves the selection alone, so a group can be dragged by any of its
// notes.
void UIPhraseEditor::PressOnNote(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers,
                                 PhraseInstance* instance, int32_t index, bool end_zone) {
  UIWindowBase* window = EffectiveWindow();
  PhraseNoteList* list = NoteListOf(instance);
  if (list == nullptr) return;
  const bool ctrl = (modifiers & kCtrlKey) != 0;
  // Set when a Ctrl press turns out to be a plain click; it then only changes the selection and
  // blocks the edits below.
  bool toggle = false;
  bool ctrl_changed = false;
  if (ctrl) {
    if (list->EventAt(index).IsSelected()) {
      // Deselecting waits for the drag test, because a Ctrl drag on a selected note must keep it
      // selected to copy it.
      if (!window->DetectDrag()) {
        list->EventAt(index).flags &= ~PhraseNoteEvent::kSelected;
        toggle = true;
        ctrl_changed = true;
      }
    } else {
      SelectNote(instance, index);
      ctrl_changed = true;
      if (!window->DetectDrag()) toggle = true;
    }
  } else if (!list->EventAt(index).IsSelected()) {
    ClearSelection();
    SelectNote(instance, index);
    if (!CompositionPlaying(nullptr)) AuditionNotes(kAuditionClick, instance, {index});
    if (on_selection_changed) on_selection_changed(instance, index);
    if (on_note_clicked) on_note_clicked(index);
  }
  if (ctrl_changed) {
    if (list->EventAt(index).IsSelected()) AuditionNotes(kAuditionClick, instance, {index});
    NotifySelection();
    UpdateCurrentInstance();
    if (on_note_clicked) on_note_clicked(index);
  }
  InvalidateEditor();
  // The selection is already updated here, so the context callback sees the pressed note selected.
  // Returning now also keeps the busy flag unset.
  if (buttons == 2) {
    if (on_context_click) on_context_click(false, point);
    return;
  }
  mouse_.SetBusy(true);
  const bool selected = list->EventAt(index).IsSelected();
  // Tested before split and move, so a single press in the end zone resizes even with Alt held,
  // while a double click there goes on to SplitOrJoin.
  if (end_zone && clicks == 1 && !toggle) {
    window->RaiseTrackingDepth();
    SetCursorKind(kPencilCursor, window);
    const bool changed = DragResizeSelectedNotes(point, false);
    MarkPlayingCompositionDirty();
    if (changed && on_notes_edited) on_notes_edited();
    window->LowerTrackingDepth();
  } else if (selected && !toggle && (clicks == 2 || (modifiers & kAltKey))) {
    SplitOrJoin(point, instance, index);
  } else if (selected && !toggle) {
    // With Ctrl held the selected notes are duplicated before the drag starts, which makes the
    // move a copy.
    if (ctrl) list->DuplicateSelected();
    MarkPlayingCompositionDirty();
    const bool moved = DragMoveSelectedNotes(point, true);
    // Sorting and duplicating can shift indexes, so the first selected note is looked up afresh
    // rather than reusing index.
    if ((list->SortByStart() || ctrl) && on_selection_changed)
      on_selection_changed(instance, list->Queries().FirstSelected());
    if (moved && on_notes_edited) on_notes_edited();
  }
  mouse_.SetBusy(false);
}

// The snapped tick decides: inside the note splits it, exactly on its start or end joins there.
// For an instance at 960 and a note at 240 with length 480, the note spans 1200 to 1680; tick 1440
// splits at local tick 480, and 1200 or 1680 joins. Any other tick leaves the notes as they are,
// though the update steps still run.
void UIPhraseEditor::SplitOrJoin(PPoint point, PhraseInstance* instance, int32_t index) {
  PhraseNoteList* list = NoteListOf(instance);
  const int32_t t = TickAtX(point.x, GridStep(), false);
  const PhraseNoteEvent& e = list->EventAt(index);
  const int32_t s = instance->GetPos() + e.start;
  const int32_t end = s + e.length;
  if (s < t && t < end)
    list->SplitEventAt(index, t - instance->GetPos(), true);
  else if (t == s)
    list->JoinSameNote(index, true);
  else if (t == end)
    list->JoinSameNote(index, false);
  MarkEdited(instance);
  // Must come before FirstSelected, whose index is only useful to the listener once the order is
  // final.
  list->SortByStart();
  if (on_selection_changed) on_selection_changed(instance, list->Queries().FirstSelected());
  ApplyEditedNotes(instance);
  MarkPlayingCompositionDirty();
  InvalidateEditor();
  if (on_notes_edited) on_notes_edited();
}

// An instance on a track is committed and the track rendered again. One without a track has its
// pitches resolved against the editor's own chord and scale.
void UIPhraseEditor::ApplyEditedNotes(PhraseInstance* instance) {
  if (Track* track = TrackOfInstance(instance)) {
    instance->CommitEditedNotes(true);
    track->RenderPhraseEvents(0, kLastTrackTick);
  } else {
    instance->ResolvePitches(0, instance->GetLength(), &chord, &scale, false, true, true);
  }
}

void UIPhraseEditor::PressOnEmptySpace(PPoint point, int32_t buttons, int32_t clicks,
                                       int32_t modifiers) {
  if (option_flags & kOptRegionHighlight)
    regions_.SetCurrent(FindColorRegionAt(TickAtX(point.x, 0, true)));
  // Handled before ClearSelection, so opening the context menu on empty space keeps the selected
  // notes.
  if (buttons == 2) {
    if (option_flags & kOptRegionHighlight) InvalidateEditor();
    if (on_context_click) on_context_click(true, point);
    return;
  }
  ClearSelection();
  if (option_flags & kOptCursor) {
    cursor_tick = TickAtX(point.x, GridStep(), false);
    if (on_cursor_set) on_cursor_set(this);
  }
  InvalidateEditor();
  Invalidate(false);
  const bool ctrl = (modifiers & kCtrlKey) != 0;
  const bool alt = (modifiers & kAltKey) != 0;
  // A plain single press selects by rubber band; a double click, Ctrl or Alt goes on to add notes.
  if (clicks != 2 && !ctrl && !alt) {
    if (!(option_flags & kOptNoRubberBand))
      TrackSelectionRect(point, &UIPhraseEditor::RectCallbackSelectNotes);
    NotifySelection();
    // An index of -1 reports a press on no note.
    if (on_note_clicked) on_note_clicked(-1);
    return;
  }
  // A chord needs Ctrl and Alt together; with only one of them, or when the options rule chords
  // out, a single note is added.
  const bool chord_wanted =
      ctrl && alt && !(option_flags & kOptDiamonds) && !(option_flags & kOptNoChordAdding);
  AddNotesAtPress(point, chord_wanted);
}

// Inserts into the first phrase instance, whichever instances are in view, then lets the same
// press drag out the length of the new notes.
void UIPhraseEditor::AddNotesAtPress(PPoint point, bool as_chord) {
  UIWindowBase* window = EffectiveWindow();
  window->RaiseTrackingDepth();
  SetCursorKind(kPencilCursor, window);
  const int32_t step = GridStep();
  const int32_t t = TickAtX(point.x, step, !(option_flags & kOptDiamonds));
  // A press on the border (or beside the rows) adds nothing.
  const int32_t n = NoteAtY(point.y, true);
  PhraseInstance* target = FirstPhraseInstance();
  PhraseNoteList* list = target != nullptr ? NoteListOf(target) : nullptr;
  // This early exit has to restore the cursor and lower the tracking depth itself, to balance the
  // calls made above.
  if (list == nullptr || n < 0) {
    SetCursorKind(kArrowCursor, window);
    window->LowerTrackingDepth();
    return;
  }
  const int32_t position = target->GetPos();
  PhraseNoteEvent base;
  // Event starts are relative to the instance: a press at tick 1200 in an instance at 960 stores
  // 240.
  base.start = t - position;
  base.start_offset = 0;
  base.expression = 1.0f;
  base.level = kNewNoteLevel;
  std::vector<int32_t> added;
  if (as_chord) {
    ClearSelection();
    // The six notes share start and length and differ only in note_index, 0 to 5. Their pitches
    // come from the ResolvePitches call that follows.
    for (int32_t i = 0; i < kChordNotes; i++) {
      PhraseNoteEvent e = base;
      e.length = step;
      e.flags = kNewChordNoteFlags;
      e.note_index = int8_t(i);
      const int32_t at = list->InsertSorted(e, false);
      SelectNote(target, at);
    }
    MarkEdited(target);
    target->CommitEditedNotes(true);
    target->ResolvePitches(0, target->GetLength(), &chord, &scale, false, true, true);
    MarkPlayingCompositionDirty();
    // Indexes returned during the loop may be shifted by later inserts, so the new notes are
    // gathered by their selected flag. This relies on the selection having been cleared first.
    for (int32_t i = 0; i < list->CountEvents(); i++)
      if (list->EventAt(i).IsSelected()) added.push_back(i);
    AuditionNotes(kAuditionAdded, target, added);
  } else {
    PhraseNoteEvent e = base;
    // The grid step sets the length, but never below 16, so a fine or zero step still gives a note
    // with some length.
    e.length = std::max(step, kMinNoteLength);
    e.note_rendered = int16_t(std::clamp(n, 0, 127));
    // In diamond mode the pitch itself is stored as the note index, with no reference to chord or
    // scale.
    if (option_flags & kOptDiamonds) {
      e.flags = PhraseNoteEvent::kGeneratedAbsolute;
      e.note_index = int8_t(uint8_t(e.note_rendered));
    } else {
      ::Chord working = chord;
      // Expresses the pressed pitch in terms of the scale and chord, following the target's
      // designation mode. A local copy of the chord is passed, so the editor's own stays
      // unchanged.
      const PitchDesignation d =
          DesignateNote(target->designation_mode, e.note_rendered, &scale, working);
      e.flags = d.flags;
      e.note_index = d.index;
      e.steps = d.steps;
      e.semitones = d.semitones;
      e.octave = d.octave;
    }
    const int32_t at = list->InsertSorted(e, false);
    // The old selection goes before the new note is selected, so the resize drag below acts on
    // that note alone.
    ClearSelection();
    SelectNote(target, at);
    MarkEdited(target);
    target->CommitEditedNotes(true);
    ApplyEditedNotesAfterAdd(target);
    // During playback the composition is refreshed instead of auditioning the note on top of it.
    if (CompositionPlaying(nullptr))
      MarkPlayingCompositionDirty();
    else
      AuditionNotes(kAuditionAdded, target, {list->Queries().FirstSelected()});
  }
  Invalidate(false);
  if (owner_view != nullptr) owner_view->Invalidate(false);
  InvalidateEditor();
  DragResizeSelectedNotes(point, false);
  SetCursorKind(kArrowCursor, window);
  // Looked up again after the drag, since the edits may have changed which index is selected
  // first.
  PhraseInstance* first = FirstPhraseInstance();
  PhraseNoteList* first_list = NoteListOf(first);
  const int32_t f = first_list != nullptr ? first_list->Queries().FirstSelected() : -1;
  if (on_selection_changed) on_selection_changed(first, f);
  mouse_.BeginTicks(1);
  // The stored tick is absolute, instance position plus event start, and is set only if a note is
  // still selected.
  if (f >= 0) mouse_.SetTick(0, first->GetPos() + first_list->EventAt(f).start);
  if (on_notes_edited) on_notes_edited();
  window->LowerTrackingDepth();
}

// Leaves out the commit that ApplyEditedNotes does for track instances, because AddNotesAtPress
// has just committed; calling this without a prior commit would skip that step.
void UIPhraseEditor::ApplyEditedNotesAfterAdd(PhraseInstance* instance) {
  if (Track* track = TrackOfInstance(instance))
    track->RenderPhraseEvents(0, kLastTrackTick);
  else
    instance->ResolvePitches(0, instance->GetLength(), &chord, &scale, false, true, true);
}

void UIPhraseEditor::MouseMoved(PPoint point, int32_t transit, PMessage* /*drag*/) {
  UIWindowBase* window = EffectiveWindow();
  if (window == nullptr || GetMusicContext(window) == nullptr) return;
  const bool hover_regions = (option_flags & kOptRegionHover) != 0;
  if (transit == 2) {
    if (hover_regions) {
      const int32_t r = FindColorRegionAt(TickAtX(point.x, 0, true));
      if (r >= 0) {
        regions_.Hover(r);
        Invalidate(false);
      }
    }
    return;
  }
  if (transit == 3) {
    // The arrow is restored only if this editor had put up the pencil, so a cursor set by others
    // is left alone.
    if (mouse_.CursorShown()) {
      SetCursorKind(kArrowCursor, window);
      mouse_.SetCursorShown(false);
    }
    if (hover_regions) {
      regions_.Hover(-1);
      Invalidate(false);
    }
    return;
  }
  if (hover_regions) {
    const int32_t r = FindColorRegionAt(TickAtX(point.x, 0, true));
    if (r != regions_.Current()) {
      regions_.Hover(r);
      Invalidate(false);
    }
  }
  // While a drag on a note is busy, the cursor belongs to that drag. Diamond mode has no end zone,
  // so it needs no hover test.
  if ((edit_mode != 2 && edit_mode != 4) || mouse_.Busy() || (option_flags & kOptDiamonds)) return;
  bool end_zone = false;
  // Only the end zone answer matters here, so the instance and index are not asked for.
  if (NoteAtPoint(point, nullptr, nullptr, &end_zone) && end_zone) {
    SetCursorKind(kPencilCursor, window);
    mouse_.SetCursorShown(true);
  } else if (mouse_.CursorShown()) {
    SetCursorKind(kArrowCursor, window);
    mouse_.SetCursorShown(false);
  }
}
