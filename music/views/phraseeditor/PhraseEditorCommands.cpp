// Note insertion for the editor's owner and the commands on the selected
// notes: collecting, deleting, designating absolute notes, cutting them
// into a new phrase, and the selection rectangle's corners.

#include <algorithm>

#include "music/composition/Composition.h"
#include "music/composition/Track.h"
#include "music/notes/TimeSignature.h"
#include "music/phrases/harmony/PitchResolution.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/views/phraseeditor/UIPhraseEditor.h"
#include "ui/window/UIWindowBase.h"

namespace {

constexpr int32_t kBeat = 256;
constexpr int32_t kLastTrackTick = 0x7fffff;
// A chord is inserted as six events, with note_index 0 to 5.
constexpr int32_t kChordNotes = 6;
// The same bits that mark the new chord events on insertion serve in AddNoteAt to find them again
// after rendering.
constexpr uint32_t kNewChordNoteFlags = 0x111;
constexpr uint8_t kNewNoteLevel = 255;
constexpr const char* kNewPhraseName = "New";

// Gives null both for a phrase without a track and for one whose track is not a Track; callers
// treat either as a phrase off any track and use the editor's own harmony.
Track* TrackOfPhrase(PhraseInstance* instance) {
  return dynamic_cast<Track*>(instance->track);
}

// The start is relative to the phrase. Length, flags and pitch fields are left for the caller to
// fill in.
PhraseNoteEvent NewEvent(int32_t start) {
  PhraseNoteEvent e;
  e.start = start;
  e.start_offset = 0;
  e.expression = 1.0f;
  e.level = kNewNoteLevel;
  return e;
}

}  // namespace

void UIPhraseEditor::KeepInstance(PhraseInstance* instance) {
  instances.push_back(instance);
  // An owning list deletes it with the editor; otherwise the editor keeps
  // what it made itself.
  if (!(option_flags & kOptOwnsInstances)) made_instances.emplace_back(instance);
}

// Returns the current phrase even when the tick lies outside it, so a caller has to turn the tick
// into a phrase-relative start itself. Otherwise it makes a phrase of one beat at the beat below
// the tick: tick 600 gives position 512. Null means that the track did not take the new phrase,
// and current_instance then stays null.
PhraseInstance* UIPhraseEditor::EnsureCurrentInstance(int32_t tick) {
  if (current_instance != nullptr) return current_instance;
  auto* instance = new PhraseInstance();
  instance->phrase_def.name = kNewPhraseName;
  const int32_t position = SnapTickDown(tick, kBeat);
  instance->SetPos(position);
  instance->SetLength(kBeat);
  instance->edited_notes.SetLength(kBeat);
  instance->designation_mode = DefaultDesignationMode();
  Track* track = CurrentTrack();
  if (track != nullptr) {
    // The track owns it from here on (also when placing fails).
    if (!track->PreparePhrase(instance, position)) return nullptr;
  } else {
    // Without a track the phrase is shown and owned here.
    KeepInstance(instance);
  }
  current_instance = instance;
  return instance;
}

// Inserts either one note or a six-note chord, then fits, renders, auditions and redraws. The list
// has to be complete before rendering, and the selection has to be set before the optional length
// drag, which works on selected notes.
void UIPhraseEditor::AddNoteAt(int32_t tick, int16_t note, bool absolute, bool select,
                               bool as_chord, bool drag_length, PPoint point, int32_t modifiers) {
  if (!HasEditContext()) return;
  PhraseInstance* instance = EnsureCurrentInstance(tick);
  PhraseNoteList* list = instance != nullptr ? NoteListOf(instance) : nullptr;
  if (list == nullptr) return;
  const int32_t rel = tick - instance->GetPos();
  Track* track = TrackOfPhrase(instance);
  const int32_t step = GridStep();
  std::vector<int32_t> added;
  if (!as_chord) {
    PhraseNoteEvent e = NewEvent(rel);
    e.length = step;
    e.note_rendered = note;
    Composition* composition = track != nullptr ? track->GetComposition() : nullptr;
    const int32_t at_tick = instance->GetPos() + rel;
    // A note is stored as absolute on request, or when there is no harmony node at its tick to
    // relate it to. Otherwise it is designated against the chord and scale found there, and if
    // either is empty nothing is inserted.
    if (absolute || composition == nullptr || composition->NodeAt(at_tick) == nullptr) {
      e.flags = PhraseNoteEvent::kGeneratedAbsolute;
      e.note_index = int8_t(uint8_t(note));
    } else {
      ::Chord node_chord;
      ::Scale node_scale;
      if (!track->HarmonyAt(at_tick, &node_chord, &node_scale) || node_chord.IsEmpty() ||
          !node_scale.HasNotes())
        return;
      const PitchDesignation d =
          DesignateNote(DefaultDesignationMode(), note, &node_scale, node_chord);
      e.flags = d.flags;
      e.note_index = d.index;
      e.steps = d.steps;
      e.semitones = d.semitones;
      e.octave = d.octave;
    }
    // InsertSorted reports where the event landed; the selection and the audition below both
    // depend on that index.
    const int32_t index = list->InsertSorted(e, false);
    if (select) {
      ClearSelection();
      list->Selection().SelectEvent(index);
    }
    added.push_back(index);
  } else {
    // The old selection goes first here, because the chord events carry kSelected from the moment
    // they are inserted and a later clearing would take it from them too.
    if (select) ClearSelection();
    for (int32_t i = 0; i < kChordNotes; i++) {
      PhraseNoteEvent e = NewEvent(rel);
      e.length = step;
      e.flags = kNewChordNoteFlags | (select ? PhraseNoteEvent::kSelected : 0);
      // These events have only an index and no pitch yet; the track's rendering or ResolvePitches
      // below supplies it.
      e.note_index = int8_t(i);
      list->InsertSorted(e, false);
    }
  }
  MarkEdited(instance);
  // Fitting comes before committing and rendering, so that these work with the final phrase
  // bounds.
  FitPhrasesToNotes();
  if (track != nullptr) {
    track->CommitPhrases(0);
    track->RenderPhraseEvents(0, kLastTrackTick);
  } else {
    // Without a track nothing renders the phrase, so its pitches are resolved from the editor's
    // own chord and scale.
    instance->ResolvePitches(0, instance->GetLength(), &chord, &scale, false, true, true);
  }
  if (as_chord) {
    // The indices are looked up by start and flags after rendering instead of being noted at
    // insertion, since each sorted insertion can shift the events placed before it.
    for (int32_t i = 0; i < list->CountEvents(); i++)
      if (list->EventAt(i).start == rel &&
          (list->EventAt(i).flags & kNewChordNoteFlags) == kNewChordNoteFlags)
        added.push_back(i);
  }
  AuditionNotes(kAuditionNewNotes, instance, added);
  if (owner_view != nullptr) owner_view->Invalidate(false);
  InvalidateEditor();
  // The drag changes the length of whatever is selected, so the new note follows the pointer only
  // if it was added with select set.
  if (drag_length && !(option_flags & kOptCompact)) DragResizeSelectedNotes(point, false);
  NotifySelection();
  UpdateCurrentInstance();
}

// Adds a shifted copy and leaves the source event alone. An event at 100 with an offset of 512
// belongs at tick 612; if that makes a new phrase at 512, the copy starts at 100 within it. To
// insert several notes, pass clear_selection with the first one only, and the rest join it in the
// selection.
void UIPhraseEditor::InsertNoteCopy(int32_t tick_offset, const PhraseNoteEvent* event,
                                    bool clear_selection, bool commit_all) {
  if (event == nullptr) return;
  const int32_t a = tick_offset + event->start;
  PhraseInstance* instance = EnsureCurrentInstance(a);
  PhraseNoteList* list = instance != nullptr ? NoteListOf(instance) : nullptr;
  if (list == nullptr) return;
  PhraseNoteEvent copy(*event);
  copy.start = a - instance->GetPos();
  int32_t index = list->InsertSorted(copy, false);
  if (clear_selection) ClearSelection();
  list->Selection().SelectEvent(index);
  MarkEdited(instance);
  FitPhrasesToNotes();
  if (Track* track = TrackOfPhrase(instance)) {
    track->CommitPhrases(commit_all ? 1 : 0);
    track->RenderPhraseEvents(0, kLastTrackTick);
  }
  InvalidateEditor();
  NotifySelection();
  UpdateCurrentInstance();
}

// Appends to out without clearing it; with a null out it just counts. The pointers lead to the
// events in the phrases' own lists, so writing through them changes the notes, and they must not
// be kept once events are removed. Locked notes are included.
int32_t UIPhraseEditor::CollectSelectedEvents(std::vector<PhraseNoteEvent*>* out) const {
  int32_t count = 0;
  ForEachEditable([&](PhraseInstance* instance) {
    PhraseNoteList* list = NoteListOf(instance);
    if (list == nullptr) return;
    for (int32_t i = 0; i < list->CountEvents(); i++) {
      PhraseNoteEvent& e = list->EventAt(i);
      if (e.IsDeleted() || !e.IsSelected()) continue;
      if (out != nullptr) out->push_back(&e);
      count++;
    }
  });
  return count;
}

// Drops the editor's plain pointers to the phrase without deleting it. It compares addresses and
// does not read the instance.
void UIPhraseEditor::ForgetInstance(PhraseInstance* instance) {
  if (current_instance == instance) current_instance = nullptr;
  if (highlighted_instance == instance) highlighted_instance = nullptr;
  instances.erase(std::remove(instances.begin(), instances.end(), instance), instances.end());
}

// Locked notes survive. With tracks, a phrase emptied by this call may be removed as well; without
// tracks, emptied phrases stay and the start ticks of the deleted notes are recorded in mouse_.
void UIPhraseEditor::DeleteSelectedNotes() {
  if (option_flags & kOptNoRows) return;
  const auto deletable = [](const PhraseNoteEvent& e) {
    return !e.IsDeleted() && e.IsSelected() && !e.IsLocked();
  };
  if (!tracks.empty()) {
    for (Track* track : tracks)
      for (int32_t p = 0; p < track->CountPhrases();) {
        PhraseInstance* instance = track->PhraseAt(p);
        PhraseNoteList* list = instance != nullptr ? NoteListOf(instance) : nullptr;
        if (list == nullptr) {
          p++;
          continue;
        }
        bool removed = false;
        for (int32_t i = 0; i < list->CountEvents();) {
          if (deletable(list->EventAt(i))) {
            // The following event moves into index i, so i advances only when nothing was removed.
            list->RemoveEvent(i);
            removed = true;
          } else {
            i++;
          }
        }
        if (removed) MarkEdited(instance);
        // Only a phrase whose last note this call took goes; untouched
        // empty phrases and audio phrases stay.
        const bool audio = (instance->phrase_def.flags & PhraseDef::kAudio) != 0;
        if (removed && list->CountEvents() == 0 && !audio && !(option_flags & kOptKeepEmpty)) {
          // The editor's pointers have to go before the track removes the phrase, or they could
          // outlive it. Then p stays put, because the next phrase takes this index.
          ForgetInstance(instance);
          track->RemovePhrase(instance, true, false);
          continue;
        }
        p++;
      }
    return;
  }
  mouse_.ClearTicks();
  for (PhraseInstance* instance : instances) {
    PhraseNoteList* list = instance != nullptr ? NoteListOf(instance) : nullptr;
    if (list == nullptr) continue;
    bool removed = false;
    for (int32_t i = 0; i < list->CountEvents();) {
      if (deletable(list->EventAt(i))) {
        // Recorded as a tick on the common time axis, and before RemoveEvent, after which index i
        // no longer refers to this note.
        mouse_.AddStartTick(instance->GetPos() + list->EventAt(i).start);
        list->RemoveEvent(i);
        removed = true;
      } else {
        i++;
      }
    }
    if (removed) MarkEdited(instance);
    InvalidateEditor();
  }
}

// Turns selected absolute notes into notes relative to the editor's chord and scale, each by its
// phrase's own designation mode. It walks the instances list, not the tracks.
void UIPhraseEditor::DesignateSelectedAbsoluteNotes() {
  for (PhraseInstance* instance : instances) {
    PhraseNoteList* list = instance != nullptr ? NoteListOf(instance) : nullptr;
    if (list == nullptr) continue;
    for (int32_t i = 0; i < list->CountEvents(); i++) {
      PhraseNoteEvent& e = list->EventAt(i);
      if (e.IsDeleted() || !e.IsSelected() || !(e.flags & PhraseNoteEvent::kAbsolute)) continue;
      ::Chord working = chord;
      const PitchDesignation d =
          DesignateNote(instance->designation_mode, int16_t(e.note_index), &scale, working);
      // The flags are replaced, not merged, so the selection bit has to be added back to keep the
      // note selected.
      e.flags = d.flags | PhraseNoteEvent::kSelected;
      e.note_index = d.index;
      e.steps = d.steps;
      e.semitones = d.semitones;
      e.octave = d.octave;
    }
    InvalidateEditor();
  }
}

// Moves the selected notes of the shown phrases, locked ones included, into one new phrase. It
// goes to the track of the first phrase that gave a note. Source phrases stay even if they end up
// empty.
void UIPhraseEditor::NewPhraseFromSelection() {
  auto made = std::make_unique<PhraseInstance>();
  PhraseNoteList* target = NoteListOf(made.get());
  if (target == nullptr) return;
  Track* source_track = nullptr;
  ForEachShown([&](PhraseInstance* instance, Track* track) {
    PhraseNoteList* list = NoteListOf(instance);
    if (list == nullptr) return;
    bool gave = false;
    for (int32_t i = 0; i < list->CountEvents();) {
      PhraseNoteEvent& e = list->EventAt(i);
      if (e.IsDeleted() || !e.IsSelected()) {
        i++;
        continue;
      }
      PhraseNoteEvent copy(e);
      // Notes from several phrases need one time axis while they are gathered: a note at 64 in a
      // phrase at 512 is held as 576. The copy is taken before RemoveEvent, since e refers into
      // the list.
      copy.start += instance->GetPos();
      target->AddEvent(copy);
      list->RemoveEvent(i);
      gave = true;
    }
    if (gave) {
      MarkEdited(instance);
      if (source_track == nullptr) source_track = track;
    }
  });
  // With nothing selected no phrase was altered, and the unique_ptr discards the unused new one.
  if (target->CountEvents() == 0) {
    Invalidate(false);
    return;
  }
  made->TrimToNotes(false, false);
  made->phrase_def.name = kNewPhraseName;
  if (!tracks.empty()) {
    made->phrase_def.flags |= PhraseDef::kNeedsRegeneration;
    made->ResetNoteRange(true);
    made->ResetNoteRange(false);
  }
  made->phrase_def.notes.CopyFrom(*target);
  // From here the unique_ptr no longer protects the phrase: the track or KeepInstance has to take
  // it over.
  PhraseInstance* instance = made.release();
  if (source_track != nullptr) {
    // A phrase on a track belongs to the track; an owning instance list
    // would delete it a second time.
    if (!(option_flags & kOptOwnsInstances)) instances.push_back(instance);
    if (!source_track->PreparePhrase(instance, instance->GetPos())) ForgetInstance(instance);
  } else {
    KeepInstance(instance);
  }
  if (!tracks.empty()) {
    NotifySelection();
    UpdateCurrentInstance();
  }
  Invalidate(false);
}

void UIPhraseEditor::BeginSelectionRect(float x, float y) {
  mouse_.BeginBand(x, y);
  Invalidate(false);
}

void UIPhraseEditor::UpdateSelectionRect(float x, float y) {
  mouse_.UpdateBand(x, y);
  Invalidate(false);
}

// Removes just the rectangle; which notes are selected does not change.
void UIPhraseEditor::ClearSelectionRect() {
  mouse_.ClearBand();
  Invalidate(false);
}

// With tracks this is the first track's own map, returned by reference, so edits through it change
// the track.
DrumMap& UIPhraseEditor::ActiveDrumMap() {
  return tracks.empty() ? drum_map : tracks.front()->drumMap;
}

// Writes the editor's own map, which ActiveDrumMap returns only while there are no tracks. Null
// leaves the map as it is.
void UIPhraseEditor::SetDrumMap(const DrumMap* map) {
  if (map != nullptr) drum_map.CopyFrom(*map);
}
