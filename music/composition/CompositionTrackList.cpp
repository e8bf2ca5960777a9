// Removal, restoring and copies of tracks, the queries over the list and
// the per-track loops that carry track material through edits of the tree.
#include <memory>
#include <vector>

#include "framework/storage/PBuffer.h"
#include "framework/support/PString.h"
#include "music/composition/Composition.h"
#include "music/composition/detail/CompositionGuard.h"
#include "music/composition/Track.h"
#include "music/generators/pattern/ChordGenerator.h"
#include "music/library/instruments/InstrumentDatabase.h"
#include "music/notes/automation/AutomationCurve.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/processors/PhraseProcessor.h"
#include "music/phrases/processors/ProcessorSource.h"

namespace {
// Counted from the root at 0, with parts at 1; IsLineInTree looks at the same depth.
constexpr int32_t kLineLevel = 2;
constexpr const char* kJoinNotes = "Join Notes";
constexpr const char* kTranspose = "Transpose";
constexpr const char* kChordGenerator = "Chord Generator";
constexpr const char* kGeneratorsGroup = "Generators";

int64_t EndOf(const CompositionNode* node) {
  return int64_t(node->position) + node->length;
}

// Null when the envelope has no parameters, so each caller tests it. The curve stays owned by the
// envelope.
AutomationCurve* GlobalEnvelopeCurve(Composition* c) {
  PhraseProcessor* envelope = c->GlobalPhraseEnvelope();
  return envelope->CountParams() > 0 ? &envelope->ParamAt(0)->curve : nullptr;
}
}  // namespace

// A fresh buffer replaces the previous one, so only the latest snapshot can be restored.
void Composition::SnapshotTrack(const Track* track) {
  if (track == nullptr) return;
  scratch_ = std::make_unique<PBuffer>();
  track->Write(*scratch_);
}

// The snapshot comes first, so that RestoreTrack can build the track again. The track object is
// taken off the list but not deleted.
void Composition::RemoveTrack(Track* track) {
  if (track == nullptr) return;
  SnapshotTrack(track);
  DetachTrackById(track->GetId());
}

// The caller receives the track and is responsible for it. Null means that the guard refused or
// that no track has this id.
Track* Composition::DetachTrackById(int32_t id) {
  CompositionGuard guard(this);
  if (!guard.Entered()) return nullptr;
  for (size_t i = 0; i < tracks_.size(); i++) {
    Track* t = tracks_[i];
    if (t->GetId() != id) continue;
    tracks_.erase(tracks_.begin() + int64_t(i));
    return t;
  }
  return nullptr;
}

namespace {
// A track read from a record joins the list: ghosts of phrases on other
// tracks find their sources again.
void LinkStoredGhosts(Composition* c, Track* track) {
  for (PhraseInstance* p : track->phrases) {
    // An id of 0 means there is nothing to link. The id is cleared once the pointer is set; a
    // ghost whose source is not found keeps it and can be linked later.
    if (p->ghost_of != nullptr || p->ghost_of_id == 0) continue;
    PhraseInstance* source = c->FindPhraseById(p->ghost_of_id);
    if (source != nullptr && source != p) {
      p->ghost_of = source;
      p->ghost_of_id = 0;
    }
  }
}
}  // namespace

// Reading does not use up the snapshot, so repeated calls each build another track from it.
Track* Composition::RestoreTrack(Track* after) {
  if (!scratch_) return nullptr;
  auto track = std::make_unique<Track>(Track::kInstrumentTrack, 0, nullptr);
  scratch_->SetPosition(0);
  if (track->Read(*scratch_) != kOk) return nullptr;
  track->SetId(-1);
  DisarmAllTracks();
  // Set after the others are disarmed, while the new track is not in the list yet; otherwise it
  // would be disarmed as well.
  track->inputArmed = true;
  Track* placed = track.release();
  InsertTrack(placed, after);
  // InsertTrack reports nothing back here, so the track's composition shows whether it was
  // accepted.
  if (placed->GetComposition() != this) {
    delete placed;  // refused: another thread owns the document
    return nullptr;
  }
  LinkStoredGhosts(this, placed);
  ReloadTrackPlugin(placed);
  return placed;
}

// Copies by writing the track out and reading it back. The bytes go to a local buffer, which
// leaves the snapshot for RestoreTrack untouched.
Track* Composition::DuplicateTrack(Track* source, bool clear_slot) {
  if (source == nullptr) return nullptr;
  PBuffer bytes;
  source->Write(bytes);
  bytes.SetPosition(0);
  auto track = std::make_unique<Track>(Track::kInstrumentTrack, 0, nullptr);
  if (track->Read(bytes) != kOk) return nullptr;
  track->SetId(-1);
  if (clear_slot) track->instrument.soundfont_slot = -1;
  // The copy's phrases get ids of their own: a file links ghosts by id, and
  // the source's ids would pull the copy's ghosts over to the source.
  for (PhraseInstance* p : track->phrases) p->id = NextPhraseId();
  DisarmAllTracks();
  track->inputArmed = true;
  Track* placed = track.release();
  InsertTrack(placed, source);
  if (placed->GetComposition() != this) {
    delete placed;
    return nullptr;
  }
  LinkStoredGhosts(this, placed);
  ReloadTrackPlugin(placed);
  return placed;
}

void Composition::ReloadTrackPlugin(Track* /*track*/) {
  // Plug-in instruments are never loaded by this system, so there is
  // nothing to reload.
}

void Composition::DisarmAllTracks() {
  for (Track* t : tracks_) t->SetInputArmed(false);
}

// n counts from 0, and only armed tracks lower it: with n = 1, the second armed track is returned.
// Null if there are too few.
Track* Composition::NthArmedTrack(int32_t n) const {
  for (Track* t : tracks_)
    if (t->IsInputArmed() && n-- == 0) return t;
  return nullptr;
}

// The track with the special id is left out here, as it is in AllTracksMidi.
int32_t Composition::CountSavedTracks() const {
  int32_t n = 0;
  for (const Track* t : tracks_)
    if (t->GetId() != Track::kIgnoresSolo) n++;
  return n;
}

int32_t Composition::CountFlag5Tracks() const {
  int32_t n = 0;
  for (const Track* t : tracks_)
    if (t->GetFlag5()) n++;
  return n;
}

int32_t Composition::CountFolderTracks() const {
  int32_t n = 0;
  for (const Track* t : tracks_)
    if (t->GetKind() == Track::kFolderTrack) n++;
  return n;
}

std::vector<Track*> Composition::FolderTracks() const {
  std::vector<Track*> out;
  for (Track* t : tracks_)
    if (t->GetKind() == Track::kFolderTrack) out.push_back(t);
  return out;
}

// Folder tracks that carry this folder id are counted too, while TracksInFolder skips them, so the
// two can differ.
int32_t Composition::CountTracksInFolder(int32_t folder_id) const {
  int32_t n = 0;
  for (const Track* t : tracks_)
    if (t->folderId == folder_id) n++;
  return n;
}

std::vector<Track*> Composition::TracksInFolder(const Track* folder) const {
  std::vector<Track*> out;
  if (folder == nullptr || folder->GetKind() != Track::kFolderTrack) return out;
  for (Track* t : tracks_)
    if (t->GetKind() != Track::kFolderTrack && t->folderId == folder->GetId()) out.push_back(t);
  return out;
}

// An empty list counts as all MIDI.
bool Composition::AllTracksMidi() const {
  for (const Track* t : tracks_)
    if (t->GetId() != Track::kIgnoresSolo && t->InstrumentKind() != Instrument::kKindMidi)
      return false;
  return true;
}

PhraseInstance* Composition::FindPhraseById(int32_t id) const {
  for (const Track* t : tracks_)
    for (PhraseInstance* p : t->phrases)
      if (p->id == id) return p;
  return nullptr;
}

bool Composition::AnyTrackHasPhrase(const PhraseInstance* phrase) {
  // Locked only when no other thread owns the document.
  CompositionGuard guard(this);
  for (const Track* t : tracks_)
    if (t->HasPhrase(phrase)) return true;
  return false;
}

bool Composition::AnyTrackHasInfoPhrase(const PhraseInstance* phrase) {
  CompositionGuard guard(this);
  for (const Track* t : tracks_)
    for (const auto& p : t->info.phrases)
      if (p.get() == phrase) return true;
  return false;
}

// Each call lowers the peaks by a fifth, 1.0 to 0.8 to 0.64, so the speed of the fall depends on
// how often it is called. The held values keep the level from before the fall.
void Composition::ReduceAudioTrackLevels() {
  constexpr float kLevelFall = 0.8f;
  CompositionGuard guard(this);
  if (!guard.Entered()) return;
  for (Track* t : tracks_) {
    if (t->GetKind() != Track::kAudioTrack) continue;
    t->heldPeakLeft = t->peakLeft;
    t->heldPeakRight = t->peakRight;
    t->peakLeft *= kLevelFall;
    t->peakRight *= kLevelFall;
  }
}

// ---- anchors ----

LineAnchor Composition::AnchorAt(int32_t tick) {
  // Ties a tick to the line that holds it. Ticks outside the song use the first or last line, so
  // the offset can be negative or exceed the line: with the last line at 1024 in a song of 2048,
  // tick 2100 gives 1076. Without lines the node is null and the offset 0.
  const CompositionNode* node = NodeAtLevel(tick, kLineLevel);
  if (node == nullptr) {
    const int32_t song_length = root_->length;
    if (tick < 0)
      node = NodeAtLevel(0, kLineLevel);
    else if (tick >= song_length && song_length > 0)
      node = NodeAtLevel(song_length - 1, kLineLevel);
  }
  LineAnchor anchor;
  anchor.node = node;
  anchor.offset = node != nullptr ? tick - node->position : 0;
  return anchor;
}

// Compares addresses only and never follows the pointer, so an anchor may be tested even after its
// line was deleted.
bool Composition::IsLineInTree(const CompositionNode* node) const {
  if (node == nullptr) return false;
  for (int32_t i = 0; i < root_->CountChildren(); i++) {
    const CompositionNode* part = root_->ChildAt(i);
    for (int32_t k = 0; k < part->CountChildren(); k++)
      if (part->ChildAt(k) == node) return true;
  }
  return false;
}

void Composition::AnchorCurve(const AutomationCurve& curve, std::vector<LineAnchor>& out) {
  out.clear();
  // Points get an anchor even if it has no node, since ReanchorCurve matches the two lists by
  // index.
  for (int32_t k = 0; k < curve.CountPoints(); k++) out.push_back(AnchorAt(curve.PointAt(k).tick));
}

// Moves the points along with their lines: offset 100 in a line that moved from 1024 to 0 changes
// from tick 1124 to 100. Points without a line keep their tick. If the number of points has
// changed since anchoring, the curve is left as it is.
void Composition::ReanchorCurve(AutomationCurve& curve, const std::vector<LineAnchor>& anchors) {
  if (int32_t(anchors.size()) != curve.CountPoints()) return;
  std::vector<AutomationPoint> kept;
  for (int32_t k = 0; k < curve.CountPoints(); k++) {
    AutomationPoint point = curve.PointAt(k);
    const LineAnchor& a = anchors[size_t(k)];
    if (a.node != nullptr) {
      // Must come before any use of the node, which may have been deleted; its point is dropped
      // with it.
      if (!IsLineInTree(a.node)) continue;
      const int64_t tick = int64_t(a.node->position) + a.offset;
      if (tick >= int64_t(a.node->position) + a.node->length) continue;
      point.tick = int32_t(tick);
    }
    // Lines that changed places would put later points before earlier ones. These are dropped, so
    // ticks never decrease.
    if (!kept.empty() && point.tick < kept.back().tick) continue;
    kept.push_back(point);
  }
  // Cleared only now, because the loop above still reads from the curve.
  curve.Clear();
  for (const AutomationPoint& point : kept) curve.InsertPoint(point);
}

// ---- per-track loops ----

void Composition::AnchorTrackEnvelopes() {
  // To be called before the tree is edited, with ReanchorTrackEnvelopes afterwards. The pair for
  // phrases uses the same global anchor list, so the two pairs must not overlap.
  for (Track* t : tracks_) t->AnchorEnvelopes();
  if (AutomationCurve* curve = GlobalEnvelopeCurve(this))
    AnchorCurve(*curve, global_envelope_anchors_);
}

void Composition::ReanchorTrackEnvelopes() {
  // Anchors are resolved through the positions of the lines, which must be current.
  UpdateLayout();
  for (Track* t : tracks_) t->ReanchorEnvelopes();
  if (AutomationCurve* curve = GlobalEnvelopeCurve(this))
    ReanchorCurve(*curve, global_envelope_anchors_);
  // With the list empty, a second call finds no matching number of points and leaves the curve
  // alone.
  global_envelope_anchors_.clear();
}

void Composition::AnchorTrackPhrases() {
  for (Track* t : tracks_) t->AnchorPhrases();
  if (AutomationCurve* curve = GlobalEnvelopeCurve(this))
    AnchorCurve(*curve, global_envelope_anchors_);
}

void Composition::ReanchorTrackPhrases() {
  UpdateLayout();
  if (AutomationCurve* curve = GlobalEnvelopeCurve(this))
    ReanchorCurve(*curve, global_envelope_anchors_);
  global_envelope_anchors_.clear();
  // The tracks come last, after the layout has been updated for their anchors too.
  for (Track* t : tracks_) t->ReanchorPhrases();
}

void Composition::InsertTimeInTracks(int32_t tick, int32_t length) {
  for (Track* t : tracks_) t->InsertTime(tick, length);
  // The global envelope belongs to the composition and not to a track, so it has to be moved
  // separately to stay in step.
  if (AutomationCurve* curve = GlobalEnvelopeCurve(this)) curve->ShiftPoints(tick, length);
}

void Composition::RemoveTimeFromTracks(int32_t tick, int32_t length) {
  for (Track* t : tracks_) t->DeleteTime(tick, length);
  if (AutomationCurve* curve = GlobalEnvelopeCurve(this)) curve->RemoveTime(tick, length);
}

void Composition::DuplicateRangeLinked(int32_t tick, int32_t length) {
  for (Track* t : tracks_) t->DuplicateRangeAsGhosts(tick, length);
}

void Composition::DuplicateRangeCopied(int32_t tick, int32_t length) {
  for (Track* t : tracks_) t->DuplicateRange(tick, length);
}

void Composition::SwapTrackRanges(int32_t a, int32_t length_a, int32_t c, int32_t length_c) {
  for (Track* t : tracks_) t->SwapRanges(a, length_a, c, length_c);
}

void Composition::DumpTracks(PString& out, const char* title) {
  out = FormatString("%s (%d items):\n", title != nullptr ? title : "TList", CountTracks());
  for (int32_t i = 0; i < CountTracks(); i++) {
    Track* t = tracks_[size_t(i)];
    const PString name = t->DisplayName();
    const PString item =
        FormatString("ID=%d in folder %d \"%s\" %s ", t->GetId(), t->folderId, name.Text(),
                     t->GetKind() == Track::kFolderTrack ? "Folder" : "");
    out += FormatString(" [%d]: %s\n", i, item.Text());
  }
}

// Fills the range with one generated chord phrase per leaf node, on the track of this name or on a
// new one. Returns the track's id, or -1 if none could be added. For an existing track, transpose
// and preset have no effect: only its phrases in the range are renewed.
int32_t Composition::EnsureChordTrack(const char* name, int32_t transpose, int32_t from, int32_t to,
                                      const Instrument* preset) {
  Track* track = nullptr;
  for (Track* t : tracks_)
    if (t->DisplayName() == name) {
      track = t;
      break;
    }
  if (track != nullptr) {
    track->RemovePhrasesInRange(from, to);
  } else {
    if (preset == nullptr && GlobalInstrumentDatabase != nullptr)
      preset = GlobalInstrumentDatabase->DefaultInstrument();
    track = AddInstrumentTrack(preset, false);
    if (track == nullptr) return -1;
    track->SetName(name);
    // The two variations come from the variation library; without one that
    // knows them the track plays the chords as generated.
    const ProcessorSource* library = VariationSource();
    if (library != nullptr) {
      // Create may return null for a name it does not know, and that variation is then left out.
      // An accepted one is released to the track.
      if (std::unique_ptr<PhraseProcessor> join = library->Create(kJoinNotes)) {
        for (int32_t i = 0; i < 2 && i < join->CountParams(); i++) join->SetParamValue(i, 1.0f);
        track->InsertVariation(join.release(), -1);
      }
      if (std::unique_ptr<PhraseProcessor> shift = library->Create(kTranspose)) {
        if (shift->CountParams() > 0) shift->SetParamValue(0, float(transpose));
        track->InsertVariation(shift.release(), -1);
      }
    }
    track->InvalidateAll(true);
  }
  UpdateLayout();
  TList<CompositionNode> leaves;
  CollectLeaves(leaves);
  for (int32_t i = 0; i < leaves.CountItems(); i++) {
    const CompositionNode* leaf = leaves.ItemAt(i);
    // Leaves that only touch the range are skipped. One that overlaps it partly gets a phrase of
    // its full length: for 512 to 1024, a leaf at 256 to 768 is filled from 256.
    if (EndOf(leaf) <= from || leaf->position >= to) continue;
    auto* phrase = new PhraseInstance;
    PhraseDef& def = phrase->phrase_def;
    def.generator = std::make_unique<PhraseProcessor>();
    DescribeChordGenerator(def.generator.get());
    def.name = kChordGenerator;
    def.group = kGeneratorsGroup;
    def.flags |= PhraseDef::kGenerated;
    phrase->SetLength(leaf->length);
    track->PreparePhrase(phrase, leaf->position);
  }
  return track->GetId();
}

// Makes one entry per plug-in instance, however many tracks use it. The count covers all of them,
// but the report names only the first three: five tracks give count 5 and three names.
void Composition::ListSharedPluginInstances(std::vector<SharedPluginEntry>& out) {
  constexpr int32_t kNamedTracks = 3;
  out.clear();
  for (Track* t : tracks_) {
    const void* instance = t->instrument.VstiPlugin();
    if (instance == nullptr) continue;
    // Looked up anew for each track, as push_back may move the entries and would leave a kept
    // pointer invalid.
    SharedPluginEntry* entry = nullptr;
    for (SharedPluginEntry& e : out)
      if (e.instance == instance) entry = &e;
    const PString name = t->DisplayName();
    if (entry == nullptr) {
      SharedPluginEntry created;
      created.file = t->instrument.file;
      created.instance = instance;
      created.count = 1;
      // The parenthesis stays open because later tracks append their names.
      created.report =
          FormatString("%s (existing instance used in '%s'", created.file.Text(), name.Text());
      out.push_back(created);
      continue;
    }
    if (entry->count < kNamedTracks) entry->report += FormatString(", '%s'", name.Text());
    entry->count++;
  }
}
