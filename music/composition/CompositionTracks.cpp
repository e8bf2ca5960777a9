/*
 * Edits the ordered track list of a composition: adding, replacing, removing and regrouping
 * tracks, and creating instrument, audio and folder tracks. List order carries meaning, since the
 * folder moves put members directly behind their folder, which they name in folderId. Edits that
 * take a CompositionGuard change nothing when it was not entered, and creators then return null.
 * Tracks handed in are numbered before they are stored, while newly created ones draw
 * next_track_id themselves.
 */
#include <algorithm>

#include "framework/support/PString.h"
#include "music/composition/Composition.h"
#include "music/composition/detail/CompositionGuard.h"
#include "music/composition/Track.h"
#include "music/library/instruments/InstrumentDatabase.h"

namespace {
constexpr const char* kPresetNameTemplate = "{preset}";
constexpr int32_t kDefaultProgram = 0;

// A track that is never saved keeps its marker id.
void Number(Composition* c, Track* track) {
  // An id of zero or more is kept and does not move next_track_id on.
  if (track->GetId() < 0 && track->GetId() != Track::kIgnoresSolo) track->SetId(c->next_track_id++);
  track->SetComposition(c);
}
}  // namespace

int32_t Composition::IndexOfTrack(const Track* track) const {
  for (size_t i = 0; i < tracks_.size(); i++)
    if (tracks_[i] == track) return int32_t(i);
  return -1;
}

// Takes the pointer out of the list without deleting the track or clearing its folderId, which
// MoveTrackOutOfFolder still reads afterwards.
bool Composition::DetachTrack(Track* track) {
  const int32_t index = IndexOfTrack(track);
  if (index < 0) return false;
  tracks_.erase(tracks_.begin() + index);
  return true;
}

void Composition::AddTrack(Track* track) {
  CompositionGuard guard(this);
  if (track == nullptr || !guard.Entered()) return;
  Number(this, track);
  tracks_.push_back(track);
}

void Composition::InsertTrack(Track* track, Track* after) {
  CompositionGuard guard(this);
  if (track == nullptr || !guard.Entered()) return;
  Number(this, track);
  if (after == nullptr) {
    tracks_.push_back(track);
    return;
  }
  // An anchor that is not in the list puts the track at the front, whereas a null one appends it.
  const int32_t index = IndexOfTrack(after);
  tracks_.insert(index < 0 ? tracks_.begin() : tracks_.begin() + index + 1, track);
}

// The old track is dropped from its slot, not deleted, and an unknown one makes the new track go
// to the end.
void Composition::ReplaceTrack(Track* old_track, Track* new_track) {
  CompositionGuard guard(this);
  if (new_track == nullptr || !guard.Entered()) return;
  Number(this, new_track);
  const int32_t index = IndexOfTrack(old_track);
  if (index < 0)
    tracks_.push_back(new_track);
  else
    tracks_[size_t(index)] = new_track;
}

Track* Composition::InsertInstrumentTrack(const Instrument* preset, bool use_preset, Track* after) {
  CompositionGuard guard(this);
  if (!guard.Entered()) return nullptr;
  auto* track = new Track(Track::kInstrumentTrack, next_track_id++, this);
  // On its channel before the preset: binding a SoundFont preset gives the
  // channel the track's gain, which must not land on another track's.
  track->SetMidiChannel(FreeMidiChannel(Track::kInstrumentTrack, track));
  if (preset != nullptr) {
    track->SetInstrument(preset, use_preset);
  } else {
    // Declared outside the inner test because chosen may point at it until SetInstrument has run.
    Instrument fallback;
    const Instrument* chosen = GlobalInstrumentDatabase != nullptr
                                   ? GlobalInstrumentDatabase->DefaultInstrument()
                                   : nullptr;
    if (chosen == nullptr) {
      InstrumentDatabase::MakeGeneralMidiInstrument(kDefaultProgram, &fallback);
      chosen = &fallback;
    }
    track->SetInstrument(chosen, false);
    track->SetName(kPresetNameTemplate);
  }
  const int32_t index = after != nullptr ? IndexOfTrack(after) : int32_t(tracks_.size()) - 1;
  if (after == nullptr)
    tracks_.push_back(track);
  else
    tracks_.insert(index < 0 ? tracks_.begin() : tracks_.begin() + index + 1, track);
  return track;
}

Track* Composition::AddInstrumentTrack(const Instrument* preset, bool use_preset) {
  return InsertInstrumentTrack(preset, use_preset, nullptr);
}

Track* Composition::AddAudioTrack() {
  CompositionGuard guard(this);
  if (!guard.Entered()) return nullptr;
  auto* track = new Track(Track::kAudioTrack, next_track_id++, this);
  Instrument audio;
  audio.kind = Instrument::kKindAudio;
  audio.name = "Audio";
  track->SetInstrument(&audio, false);
  track->SetName("Audio");
  tracks_.push_back(track);
  return track;
}

Track* Composition::AddFolderTrack() {
  CompositionGuard guard(this);
  if (!guard.Entered()) return nullptr;
  PString name;
  // There are fewer folder tracks than tracks, so a free number is found.
  for (int32_t n = 1; n <= CountTracks() + 1; n++) {
    name = PString(n, "Folder %d");
    bool taken = false;
    for (Track* t : tracks_)
      if (t->GetKind() == Track::kFolderTrack && t->DisplayName() == name) taken = true;
    if (!taken) break;
  }
  auto* track = new Track(Track::kFolderTrack, next_track_id++, this);
  track->SetName(name.Text());
  tracks_.push_back(track);
  return track;
}

int32_t Composition::MoveTrackIntoFolder(Track* folder, Track* track) {
  const int32_t folder_index = IndexOfTrack(folder);
  if (folder == nullptr || track == nullptr || folder_index < 0 || folder == track) return -1;
  DetachTrack(track);
  // Looked up again because detaching a track ahead of the folder shifts it: with the track at 0
  // and the folder at 2, the folder is now at 1 and the search for the end of its members begins
  // at 2.
  size_t at = size_t(IndexOfTrack(folder)) + 1;
  while (at < tracks_.size() && tracks_[at]->folderId == folder->GetId()) at++;
  tracks_.insert(tracks_.begin() + int64_t(at), track);
  track->folderId = folder->GetId();
  return folder->GetId();
}

void Composition::MoveTrackOutOfFolder(Track* track) {
  CompositionGuard guard(this);
  if (!guard.Entered() || track == nullptr || track->folderId < 0) return;
  // The track leaves the list first but keeps its folderId, so the loop below can step over the
  // remaining members and place it right behind them; only then is the link cleared.
  if (!DetachTrack(track)) return;
  const int32_t folder_index = IndexOfTrack(TrackById(track->folderId));
  // A folder that cannot be found sends the track to the end.
  size_t at = folder_index < 0 ? tracks_.size() : size_t(folder_index) + 1;
  while (at < tracks_.size() && tracks_[at]->folderId == track->folderId) at++;
  tracks_.insert(tracks_.begin() + int64_t(at), track);
  track->folderId = Track::kNoFolder;
}

// Whatever is not MIDI counts here, and tracks with the kIgnoresSolo marker id are passed over.
bool Composition::HasAudioInstrumentTracks() const {
  for (const Track* t : tracks_)
    if (t->GetId() != Track::kIgnoresSolo && t->InstrumentKind() != Instrument::kKindMidi)
      return true;
  return false;
}
