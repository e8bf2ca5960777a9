// Note drags of the piano roll: resizing and moving the selected notes, the
// single-note drags offered to owners, and fitting phrases to their notes
// after an edit.

#include <algorithm>
#include <cstdint>
#include <cstdlib>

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

// Moved notes are heard during a drag only if this is nonzero and NoteAuditionFlags contains
// kAuditionMoves; both start at zero, so it is off by default.
int NoteAuditionEnabled = 0;
int NoteAuditionFlags = 0;

namespace {

constexpr int64_t kDragPoll = 40000;  // µs between pointer reads
constexpr int32_t kMinNoteLength = 16;
constexpr int32_t kMinEndDragLength = 32;
constexpr int32_t kEndOverlap = 16;
// Phrase bounds grow and shrink in multiples of this, not to the exact tick of a note.
constexpr int32_t kFitStep = 256;
// Larger than the ticks in use, so that the first std::min in a drag replaces it with a real
// start.
constexpr int32_t kFirstStartUnset = 0x7fffff00;
constexpr int32_t kLastTrackTick = 0x7fffff;
constexpr int32_t kHandCursor = 6;
constexpr int32_t kArrowCursor = 0;
// The flag bits a new designation replaces. Flags outside this mask survive a pitch move.
constexpr uint32_t kDesignationBits = PhraseNoteEvent::kDesignationMask |
                                      PhraseNoteEvent::kAbsolute |
                                      PhraseNoteEvent::kExtendedBeyondChord;

Track* TrackOf(PhraseInstance* instance) {
  return dynamic_cast<Track*>(instance->track);
}

// Flags, index, steps, semitones and octave describe one pitch together, so they are replaced
// together. The note is left selected, since it is being dragged.
void ApplyDesignation(PhraseNoteEvent& e, const PitchDesignation& d) {
  e.flags = (e.flags & ~kDesignationBits) | d.flags | PhraseNoteEvent::kSelected;
  e.note_index = d.index;
  e.steps = d.steps;
  e.semitones = d.semitones;
  e.octave = d.octave;
}

}  // namespace

// With tracks, ghost phrases are skipped, so that callers do not handle them as phrases of their
// own. The callback must not add or remove phrases, since the lists are being walked while it
// runs.
void UIPhraseEditor::ForEachEditable(const std::function<void(PhraseInstance*)>& fn) const {
  if (!tracks.empty()) {
    for (Track* track : tracks)
      for (int32_t i = 0; i < track->CountPhrases(); i++) {
        PhraseInstance* instance = track->PhraseAt(i);
        if (instance != nullptr && instance->ghost_of == nullptr) fn(instance);
      }
    return;
  }
  for (PhraseInstance* instance : instances)
    if (instance != nullptr) fn(instance);
}

void UIPhraseEditor::MarkEdited(PhraseInstance* instance) {
  // A generated phrase whose notes the user changed says so in its label.
  if (instance->phrase_def.generator) instance->phrase_def.flags |= PhraseDef::kEdited;
}

void UIPhraseEditor::InvalidateEditor() {
  // The frame in the effective window (an owner's, for an editor drawn
  // into another view).
  if (UIWindowBase* window = EffectiveWindow()) window->Invalidate(Frame(), 0, nullptr);
}

// Appends to out, or just counts when out is null. A reference holds the event's index, not its
// address, so it goes stale as soon as the list is sorted or an event before it is inserted or
// removed. The two zeros are the initial tick and note, which each drag fills in as it needs.
int32_t UIPhraseEditor::CollectSelectedNoteRefs(std::vector<SelectedNoteRef>* out,
                                                bool include_locked) const {
  int32_t count = 0;
  ForEachEditable([&](PhraseInstance* instance) {
    PhraseNoteList* list = NoteListOf(instance);
    if (list == nullptr) return;
    for (int32_t i = 0; i < list->CountEvents(); i++) {
      const PhraseNoteEvent& e = list->EventAt(i);
      if (e.IsDeleted() || !e.IsSelected()) continue;
      if (!include_locked && e.IsLocked()) continue;
      if (out != nullptr) out->push_back(SelectedNoteRef{instance, list, i, 0, 0});
      count++;
    }
  });
  return count;
}

// Zoom is in pixels per quarter: at zoom 50, a pointer 25 pixels right of the press gives half of
// kTicksPerQuarter. The cast cuts toward zero, so a move of less than one tick to either side
// counts as none.
int32_t UIPhraseEditor::DragTickDelta(float pointer_x, float press_x) const {
  const float ticks = (pointer_x - press_x) / geometry_.Zoom() * float(kTicksPerQuarter);
  return static_cast<int32_t>(ticks);
}

// Changes all unlocked selected notes by the same pointer distance, measured from their lengths at
// the press. The result is true if the pointer moved by at least a tick, even if it came back, and
// also when a row change aborted the drag.
bool UIPhraseEditor::DragResizeSelectedNotes(PPoint press, bool abort_on_row_change) {
  std::vector<SelectedNoteRef> refs;
  CollectSelectedNoteRefs(&refs, false);
  mouse_.BeginTicks(refs.size());
  for (size_t i = 0; i < refs.size(); i++) {
    PhraseNoteEvent& e = refs[i].list->EventAt(refs[i].index);
    // Here initial_tick holds a length, not a position.
    refs[i].initial_tick = e.length;
    if (tracks.empty()) mouse_.SetTick(i, refs[i].instance->GetPos() + e.start);
  }
  const int32_t press_row = NoteAtY(press.y, true);
  float last_x = press.x;
  int32_t last_row = press_row;
  bool changed = false;
  bool aborted = false;
  UIWindowBase* window = EffectiveWindow();
  if (window != nullptr)
    window->TrackMouseWith([&](PPoint pointer) -> int64_t {
      if (aborted) return kDragPoll;
      const int32_t row = NoteAtY(pointer.y, true);
      // A pointer outside the rows is ignored, and so is one that has not moved since the last
      // read.
      if (row < 0 || (pointer.x == last_x && row == last_row)) return kDragPoll;
      last_x = pointer.x;
      last_row = row;
      // After an abort, further reads do nothing. Lengths set up to that point remain, and the
      // fitting below is skipped.
      if (abort_on_row_change && row != press_row) {
        aborted = true;
        return kDragPoll;
      }
      const int32_t delta = DragTickDelta(pointer.x, press.x);
      if (delta != 0) changed = true;
      const int32_t step = GridStep();
      for (const SelectedNoteRef& ref : refs) {
        // Starting from the initial length keeps rounding from piling up over the reads: 100 plus
        // a delta of 30 at step 64 gives 128. The two floors then apply, so the result is at least
        // 16 ticks and at least one grid step.
        int32_t length = SnapTickNearest(ref.initial_tick + delta, step);
        if (length < kMinNoteLength) length = kMinNoteLength;
        if (length < step) length = step;
        ref.list->EventAt(ref.index).length = length;
        MarkEdited(ref.instance);
      }
      MarkLayoutDirty();
      InvalidateEditor();
      return kDragPoll;
    });
  if (aborted) {
    InvalidateEditor();
    return true;
  }
  // Fitted once after the drag, so the phrases keep their bounds while the pointer is still
  // moving.
  FitPhrasesToNotes();
  FitNoteRange();
  MarkLayoutDirty();
  InvalidateEditor();
  return changed;
}

// Gives a dragged note the pitch it had at the press plus the rows moved, so repeated calls do not
// add up. Returns false, with *stop set, only when edit_mode 4 finds a node without a usable chord
// or scale; the note's pitch is then left alone.
bool UIPhraseEditor::DesignateMovedNote(const SelectedNoteRef& ref, int32_t rows, bool* stop) {
  PhraseNoteEvent& e = ref.list->EventAt(ref.index);
  PhraseInstance* instance = ref.instance;
  const int16_t target = int16_t(ref.initial_note + rows);
  if (e.flags & PhraseNoteEvent::kAbsolute) {
    // Held to the byte: past it the note would wrap to the far end.
    e.note_index = int8_t(std::clamp<int32_t>(ref.initial_note + rows - instance->GetTranspose(),
                                              INT8_MIN, INT8_MAX));
    return true;
  }
  if (edit_mode == 4) {
    Track* track = TrackOf(instance);
    Composition* composition = track != nullptr ? track->GetComposition() : nullptr;
    // The caller has already written the new start, so the harmony is that of the place the note
    // was dragged to.
    const int32_t tick = instance->GetPos() + e.start;
    // A phrase off any track has no node: the editor's harmony holds.
    if (composition != nullptr && composition->NodeAt(tick) != nullptr) {
      ::Chord node_chord;
      ::Scale node_scale;
      // A node whose chord or scale is only the empty fallback has none.
      if (!track->HarmonyAt(tick, &node_chord, &node_scale) || node_chord.IsEmpty() ||
          !node_scale.HasNotes()) {
        *stop = true;
        return false;
      }
      ApplyDesignation(e,
                       DesignateNote(instance->designation_mode, target, &node_scale, node_chord));
      return true;
    }
    ::Chord working = chord;
    ApplyDesignation(e, DesignateNote(instance->designation_mode, target, &scale, working));
    return true;
  }
  // Outside edit_mode 4 the editor's chord and scale apply, and the phrase's own designation mode
  // is used only if kOptKeepDesignation asks for it.
  const int32_t mode =
      (option_flags & kOptKeepDesignation) ? instance->designation_mode : DefaultDesignationMode();
  ::Chord working = chord;
  ApplyDesignation(e, DesignateNote(mode, target, &scale, working));
  return true;
}

// Moves the unlocked selected notes in time and pitch. Each pointer read recomputes starts and
// pitches from the values at the press, then commits and renders the phrases again. Returns false
// if there was nothing to drag, the pointer never moved, or a missing harmony stopped the move.
bool UIPhraseEditor::DragMoveSelectedNotes(PPoint press, bool commit) {
  UIWindowBase* window = EffectiveWindow();
  if (window == nullptr || GetMusicContext(window) == nullptr) return false;
  std::vector<SelectedNoteRef> refs;
  if (CollectSelectedNoteRefs(&refs, false) == 0) return false;
  int32_t press_row = 0;
  if (window->Lock()) {
    press_row = NoteAtY(press.y, true);
    window->Unlock();
  }
  mouse_.BeginTicks(refs.size());
  std::vector<PhraseInstance*> touched;
  for (size_t i = 0; i < refs.size(); i++) {
    SelectedNoteRef& ref = refs[i];
    PhraseNoteEvent& e = ref.list->EventAt(ref.index);
    ref.initial_tick = ref.instance->GetPos() + e.start;
    mouse_.SetTick(i, ref.initial_tick);
    if (option_flags & kOptDiamonds) {
      // Taken as absolute notes; they stay selected even when only their
      // time moves.
      e.flags = PhraseNoteEvent::kGeneratedAbsolute | PhraseNoteEvent::kSelected;
      e.steps = 0;
      e.semitones = 0;
      e.octave = 0;
      e.note_index = int8_t(std::clamp<int32_t>(e.note_rendered, INT8_MIN, INT8_MAX));
    }
    // Rendering during the drag can change note_rendered, so the pitch at the press has to be kept
    // here.
    ref.initial_note = e.note_rendered;
    // Several notes may share a phrase; listing it once avoids committing and resolving it again
    // for each note.
    if (std::find(touched.begin(), touched.end(), ref.instance) == touched.end())
      touched.push_back(ref.instance);
  }

  bool moved = false;
  bool pitch_changed = false;
  bool cursor_changed = false;
  bool stopped = false;
  float last_x = press.x;
  int32_t last_row = press_row;
  window->TrackMouseWith([&](PPoint pointer) -> int64_t {
    if (stopped) return kDragPoll;
    const int32_t row = NoteAtY(pointer.y, false);
    if (row < 0) return kDragPoll;
    // Stays set once the pointer has left the press row. Coming back then applies a shift of 0
    // rows, which puts the initial pitches back.
    if (row != press_row) pitch_changed = true;
    if (pointer.x == last_x && row == last_row) return kDragPoll;
    const bool row_moved = row != last_row;
    last_x = pointer.x;
    last_row = row;
    moved = true;
    if (!cursor_changed) {
      SetCursorKind(kHandCursor, window);
      cursor_changed = true;
    }
    // a. Time, from the initial starts so that nothing accumulates.
    const int32_t delta = DragTickDelta(pointer.x, press.x);
    const int32_t step = GridStep();
    int32_t first_start = kFirstStartUnset;
    for (size_t i = 0; i < refs.size(); i++) {
      const SelectedNoteRef& ref = refs[i];
      // Read anew each time, because fitting in edit_mode 4 can move the phrase during the drag.
      const int32_t position = ref.instance->GetPos();
      // Snapped relative to the phrase start, not to tick zero. With the phrase at 512, a note
      // from tick 600, a delta of 50 and step 64, the value 138 snaps to 128, which is tick 640.
      const int32_t start = SnapTickNearest(delta + ref.initial_tick - position, step);
      ref.list->EventAt(ref.index).start = start;
      mouse_.MoveTick(i, start + position);
      first_start = std::min(first_start, start + position);
    }
    // b. Pitch, once the pointer left the press row.
    if (pitch_changed)
      for (const SelectedNoteRef& ref : refs) {
        // Without a rendered pitch there is nothing to add rows to, so such a note moves in time
        // only.
        if (ref.list->EventAt(ref.index).note_rendered < 0) continue;
        DesignateMovedNote(ref, row - press_row, &stopped);
        // The remaining steps of this read are skipped and later reads return at once. New starts
        // already written stay.
        if (stopped) return kDragPoll;
      }
    if (edit_mode == 4) FitPhrasesToNotes();
    // d. Tracks render again, the notes become the definitions'.
    std::vector<Track*> stale;
    // Tracks are gathered once each, so that a track holding several touched phrases is rendered a
    // single time per read.
    for (PhraseInstance* instance : touched) {
      MarkEdited(instance);
      Track* track = TrackOf(instance);
      if (track != nullptr && std::find(stale.begin(), stale.end(), track) == stale.end())
        stale.push_back(track);
    }
    // All phrases are committed before any track renders, since one track may hold several of
    // them.
    for (PhraseInstance* instance : touched) instance->CommitEditedNotes(commit);
    for (Track* track : stale) track->RenderPhraseEvents(0, kLastTrackTick);
    for (PhraseInstance* instance : touched) {
      // A phrase on a track has just been rendered by it, so without commit it is left alone here.
      // Phrases off any track have no other source of pitches.
      if (TrackOf(instance) != nullptr && !commit) continue;
      instance->ResolvePitches(0, instance->GetLength(), &chord, &scale, false, true, true);
    }
    // e. Audition of the moved notes.
    if (NoteAuditionEnabled != 0 && row_moved && (NoteAuditionFlags & kAuditionMoves) &&
        edit_mode == 2 && on_audition_notes) {
      std::vector<AuditionNote> notes;
      for (const SelectedNoteRef& ref : refs) {
        const PhraseNoteEvent& e = ref.list->EventAt(ref.index);
        // Times count from the earliest moved note: starts at 640 and 704 are passed on as 0 and
        // 64.
        notes.push_back(AuditionNote{ref.instance->GetPos() + e.start - first_start, e.length,
                                     uint8_t(e.note_rendered),
                                     uint8_t(AccentLevelToVelocity(e.level))});
      }
      on_audition_notes(notes);
    }
    MarkLayoutDirty();
    InvalidateEditor();
    return kDragPoll;
  });
  // After the drag (also one that a missing harmony ended early): the
  // lists in order, the phrases fitted, the cursor back.
  if (edit_mode == 4)
    for (PhraseInstance* instance : touched)
      if (PhraseNoteList* list = NoteListOf(instance)) list->SortByStart();
  // Sorting and fitting can change event indices, so refs must not be read from here on.
  FitPhrasesToNotes();
  FitNoteRange();
  MarkLayoutDirty();
  InvalidateEditor();
  if (cursor_changed) SetCursorKind(kArrowCursor, window);
  return moved && !stopped;
}

// The pointer loop shared by the single-note drags below. The apply callback gets the whole
// distance from the press, not the step since the last read, so it has to work from values saved
// before the drag. An index out of range is held to the nearest existing event.
bool UIPhraseEditor::DragSingleNote(
    PPoint press, PhraseInstance* instance, int32_t index,
    const std::function<void(PhraseNoteList&, int32_t, int32_t)>& apply) {
  PhraseNoteList* list = NoteListOf(instance);
  UIWindowBase* window = EffectiveWindow();
  if (list == nullptr || list->CountEvents() == 0 || window == nullptr) return false;
  index = std::clamp(index, 0, list->CountEvents() - 1);
  bool changed = false;
  window->TrackMouseWith([&](PPoint pointer) -> int64_t {
    if (pointer.x == press.x) return kDragPoll;
    changed = true;
    apply(*list, index, DragTickDelta(pointer.x, press.x));
    MarkEdited(instance);
    InvalidateEditor();
    return kDragPoll;
  });
  InvalidateEditor();
  return changed;
}

// Moves one note's start within its phrase and generates the phrase again at each move.
bool UIPhraseEditor::DragNoteStartRegenerating(PPoint press, PhraseInstance* instance,
                                               int32_t index) {
  PhraseNoteList* list = NoteListOf(instance);
  if (list == nullptr || list->CountEvents() == 0) return false;
  const int32_t initial = list->EventAt(std::clamp(index, 0, list->CountEvents() - 1)).start;
  return DragSingleNote(press, instance, index,
                        [&](PhraseNoteList& notes, int32_t i, int32_t delta) {
                          const int32_t step = GridStep();
                          const int32_t length = instance->GetLength();
                          int32_t start = SnapTickNearest(initial + delta, step);
                          if (start < 0) start = 0;
                          // The last permitted start leaves room for one grid step: in a phrase of
                          // 512 with step 64, a start of 512 or more becomes 448.
                          if (start >= length) start = length - step;
                          notes.EventAt(i).start = start;
                          // The new start has to be in the list before Generate runs, and pitches
                          // are resolved afterwards for the notes as it leaves them.
                          instance->Generate(nullptr);
                          instance->ResolvePitches(0, length, &chord, &scale, false, true, false);
                        });
}

// Keeps the note clear of its neighbours in the list. With the previous note ending at 64, the
// next starting at 256 and a length of 32, the start stays between 64 and 224. The bounds are
// taken once, before the drag.
bool UIPhraseEditor::DragNoteStartBetweenNeighbours(PPoint press, PhraseInstance* instance,
                                                    int32_t index) {
  PhraseNoteList* list = NoteListOf(instance);
  if (list == nullptr || list->CountEvents() == 0) return false;
  index = std::clamp(index, 0, list->CountEvents() - 1);
  const PhraseNoteEvent& e = list->EventAt(index);
  const int32_t initial = e.start;
  int32_t lower = 0;
  if (index >= 1) lower = list->EventAt(index - 1).start + list->EventAt(index - 1).length;
  int32_t upper = instance->GetLength();
  if (index + 1 < list->CountEvents()) upper = list->EventAt(index + 1).start - e.length;
  return DragSingleNote(press, instance, index,
                        [&](PhraseNoteList& notes, int32_t i, int32_t delta) {
                          int32_t start = SnapTickNearest(initial + delta, GridStep());
                          // Bounds apply after snapping, so a note can come to rest against a
                          // neighbour off the grid.
                          if (start < lower) start = lower;
                          if (start >= upper) start = upper;
                          notes.EventAt(i).start = start;
                        });
}

// Moves the end while the start stays. The limit is the next note's start or, for the last note,
// the phrase's end.
bool UIPhraseEditor::DragNoteEnd(PPoint press, PhraseInstance* instance, int32_t index) {
  PhraseNoteList* list = NoteListOf(instance);
  if (list == nullptr || list->CountEvents() == 0) return false;
  index = std::clamp(index, 0, list->CountEvents() - 1);
  const PhraseNoteEvent& e = list->EventAt(index);
  const int32_t limit =
      index + 1 < list->CountEvents() ? list->EventAt(index + 1).start : instance->GetLength();
  const int32_t initial_end = e.start + e.length;
  return DragSingleNote(press, instance, index,
                        [&](PhraseNoteList& notes, int32_t i, int32_t delta) {
                          PhraseNoteEvent& note = notes.EventAt(i);
                          const int32_t step = GridStep();
                          // The end is snapped, not the length: a note at 40 with length 50,
                          // dragged by 30 at step 64, has its end go from 120 to 128 and gets
                          // length 88.
                          int32_t length = SnapTickNearest(initial_end + delta, step) - note.start;
                          if (length < step) length = step;
                          if (length < kMinEndDragLength) length = kMinEndDragLength;
                          // The keys are read at each pointer move, so they can be pressed or
                          // released during the drag. Shift with Ctrl allows an end up to 16 ticks
                          // past the limit. As the limit comes last, it overrides the minimum
                          // lengths above.
                          const int32_t keys = GetModifierKeys();
                          if ((keys & kModShift) && (keys & kModCtrl)) {
                            if (note.start + length >= limit + kEndOverlap)
                              length = limit - note.start + kEndOverlap;
                          } else if (note.start + length >= limit) {
                            length = limit - note.start;
                          }
                          note.length = length;
                        });
}

// With kOptFixedLengths neither phrases nor notes are touched. The definitions' variant below does
// not look at that option.
bool UIPhraseEditor::FitPhrasesToNotes() {
  if (option_flags & kOptFixedLengths) return false;
  return FitToNotes(false);
}

bool UIPhraseEditor::FitPhraseDefinitionsToNotes() {
  return FitToNotes(true);
}

// Fits either the edited notes or the definitions' notes. With tracks, phrase bounds follow the
// notes both outward and inward; without tracks, phrases only grow, or the notes are cut to them,
// depending on grow_phrase_to_notes.
bool UIPhraseEditor::FitToNotes(bool definitions) {
  const auto list_of = [definitions](PhraseInstance* instance) -> PhraseNoteList& {
    return definitions ? instance->phrase_def.notes : instance->edited_notes;
  };
  // The stored length belonging to the chosen notes has to follow each SetLength on the instance,
  // or the two would disagree.
  const auto follow_length = [definitions](PhraseInstance* instance) {
    if (definitions)
      instance->phrase_def.length = instance->GetLength();
    else
      instance->edited_notes.SetLength(instance->GetLength());
  };
  if (!tracks.empty()) {
    bool changed = false;
    for (Track* track : tracks)
      for (int32_t p = 0; p < track->CountPhrases(); p++) {
        PhraseInstance* instance = track->PhraseAt(p);
        if (instance == nullptr) continue;
        PhraseNoteList* shown = definitions ? &instance->phrase_def.notes : NoteListOf(instance);
        if (shown == nullptr) continue;
        int32_t first = -1, last = -1;
        shown->Queries().FindFirstAndLast(&first, &last);
        // A phrase without notes has nothing to fit to and keeps its bounds.
        if (first < 0 || last < 0) continue;
        const int32_t end = shown->EventAt(last).start + shown->EventAt(last).length;
        const int32_t s = shown->EventAt(first).start;
        const int32_t L = instance->GetLength();
        // In steps of 256: length 512 with an end at 600 grows to 768, and length 1024 with an end
        // at 300 shrinks to 512. Less than a whole spare step is left as it is.
        if (end > L) {
          instance->SetLength(L + SnapTickUp(end - L, kFitStep));
          follow_length(instance);
          changed = true;
        } else if (L - kFitStep >= end) {
          instance->SetLength(L - SnapTickDown(L - end, kFitStep));
          follow_length(instance);
          changed = true;
        }
        // The distance the phrase start moves. A first note at -10 gives -256, and one at 600
        // gives 512.
        int32_t u = 0;
        if (s < 0)
          u = -SnapTickUp(-s, kFitStep);
        else if (s >= kFitStep)
          u = SnapTickDown(s, kFitStep);
        // Position and note starts change by opposite amounts, so the notes keep their place in
        // time. With u at 512 the phrase begins 512 later, is 512 shorter, and its note at 600 is
        // now at 88.
        if (u != 0) {
          instance->SetLength(instance->GetLength() - u);
          instance->SetPos(instance->GetPos() + u);
          follow_length(instance);
          PhraseNoteList& notes = list_of(instance);
          for (int32_t i = 0; i < notes.CountEvents(); i++)
            if (!notes.EventAt(i).IsDeleted()) notes.EventAt(i).start -= u;
          changed = true;
        }
      }
    // With tracks a change is reported only for definitions; fitting edited notes returns false
    // even when bounds moved.
    return definitions && changed;
  }
  // Without tracks each instance keeps its own lead and tail: notes before
  // its start or past its end grow that instance and move only its notes.
  bool changed = false;
  int32_t grown = 0;
  for (PhraseInstance* instance : instances) {
    if (instance == nullptr) continue;
    PhraseNoteList& notes = list_of(instance);
    const int32_t L = instance->GetLength();
    int32_t lead = 0;
    int32_t tail = 0;
    for (int32_t i = 0; i < notes.CountEvents();) {
      PhraseNoteEvent& e = notes.EventAt(i);
      if (e.IsDeleted()) {
        i++;
        continue;
      }
      if (e.start < 0) {
        changed = true;
        // When growing, the note keeps its negative start for now and only the farthest overhang
        // is remembered. Otherwise the part before the phrase is cut off: start -20 with length 50
        // becomes start 0 with length 30, and a note with nothing left is removed.
        if (grow_phrase_to_notes) {
          lead = std::max(lead, -e.start);
        } else {
          e.length += e.start;
          e.start = 0;
          if (e.length <= 0) {
            notes.RemoveEvent(i);
            continue;
          }
        }
      }
      if (e.start + e.length <= L) {
        i++;
        continue;
      }
      // A note starting at or after the phrase's end is removed in both modes; growing applies to
      // notes that begin inside and reach past the end.
      if (e.start >= L) {
        notes.RemoveEvent(i);
        changed = true;
        continue;
      }
      if (grow_phrase_to_notes) {
        tail = std::max(tail, e.start + e.length - L);
      } else {
        e.length = L - e.start;
        changed = true;
      }
      i++;
    }
    if (!grow_phrase_to_notes) continue;
    int32_t growth = 0;
    if (tail > 0) {
      // Adding 255 before rounding to the nearest step means the growth covers the whole overhang:
      // a tail of 100 gives 256, and one of 200 gives 512.
      const int32_t g = SnapTickNearest(tail + kFitStep - 1, kFitStep);
      instance->SetLength(instance->GetLength() + g);
      follow_length(instance);
      growth += g;
      changed = true;
    }
    // Unlike the track case, the phrase keeps its position. It gets longer and its notes move
    // right by the same amount, so those that began before it now lie inside and the room made for
    // the tail still suffices.
    if (lead > 0) {
      const int32_t g = SnapTickNearest(lead + kFitStep - 1, kFitStep);
      instance->SetLength(instance->GetLength() + g);
      follow_length(instance);
      for (int32_t i = 0; i < notes.CountEvents(); i++)
        if (!notes.EventAt(i).IsDeleted()) notes.EventAt(i).start += g;
      growth += g;
    }
    // The visible range is one for all phrases, so it is extended by the largest growth, not by
    // the sum.
    grown = std::max(grown, growth);
  }
  geometry_.SetVisibleRange(geometry_.VisibleStart(), geometry_.VisibleEnd() + grown);
  if (changed && grow_phrase_to_notes) InvalidateLayout();
  return changed;
}
