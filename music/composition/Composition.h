#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "framework/app/PLock.h"
#include "framework/app/PlaybackSource.h"
#include "framework/support/PString.h"
#include "framework/support/Status.h"
#include "framework/support/TList.h"
#include "music/composition/CompositionNode.h"
#include "music/composition/LineAnchor.h"
#include "music/composition/TempoMap.h"
#include "music/library/chords/ChordList.h"
#include "music/library/progressions/ChordProgression.h"
#include "music/midifile/MidiFileWriter.h"

class AutomationCurve;
class PhraseProcessor;

class PBuffer;

// A run of leaves with equal effective scales.
class ScaleSegment : public Scale {
 public:
  int32_t start = 0;
  int32_t length = 0;
};

// The song settings that make new parts, stored as 'sngi'.
struct SongInfo {
  int32_t part_mode = 0;
  int32_t reserved = 0;  // stored and restored only, as the next fields marked so
  int32_t bar_count = 4;
  TimeSignature time_signature{4, 4};
  int32_t length_mode = 0;
  int32_t new_part = 1;
  int32_t progression_source = 0;
  int32_t chord_flags = 0;
  float tempo = 120.0f;
  char name[128] = {};          // stored and restored only
  int32_t stored_count = 4;     // stored and restored only
  float stored_weight = 50.0f;  // stored and restored only
  int32_t regenerate_duplicate = 0;
  int32_t stored_flag = 1;             // stored and restored only
  int64_t stored_seed_a = 0x5EED5EED;  // stored and restored only
  int64_t stored_seed_b = 0x0DDBA11;   // stored and restored only
  int32_t stored_mode = 0;             // stored and restored only
  Scale scale;
  TOwnedList<ChordProgression> progressions{true};
};

// Values the composition file carries for other editors; this system gives
// them no meaning and keeps them so that a file survives a read and a write.
struct CompositionFileSettings {
  static constexpr int32_t kCount = 15;
  static constexpr int32_t kFloatCount = 7;
  static constexpr int32_t kFlagCount = 4;
  static constexpr int32_t kTextSize = 256;
  static constexpr int32_t kHostSlots = 7;
  // settings 1..15 at index 0..14
  int32_t values[kCount] = {2, 2, 2, 1, 139, 0, 0, 0, 320, 0, 0, 0, 2, 5, 0};
  bool flags[kFlagCount] = {};
  // Kept as raw words: a stored NaN survives unchanged.
  // The first defaults to 32.0 (its bits as a float word).
  static constexpr uint32_t kFloat32Word = 0x42000000u;
  uint32_t floats[kFloatCount] = {kFloat32Word, 0, 0, 0, 0, 0, 0};
  char text[kTextSize] = {};
  struct HostSlot {
    PString first;
    PString second;
    int32_t value = 0;
  };
  HostSlot host[kHostSlots];
};

// The composition document: the node tree, its layout and lookups, the tempo
// map and the song settings. Edits run on the interface thread, rendering on
// the player's thread, both under `lock`; the tempo-map conversions take no
// lock and may run on any thread (each reads one published snapshot).
//
// The composition itself is the node clipboard (an owning node list).
//
// Guarded operations return their failure value at once when another
// thread owns the document (the one destroying it, or one it was bound to).
// The global phrase envelope comes with its own issue.
class Track;
class Instrument;
class PhraseInstance;
class PhraseDef;
class MVMIDIEventList;

class Composition : public TOwnedList<CompositionNode>, public PlaybackSource {
 public:
  static constexpr int32_t kEndOfSong = 0x7FFFFF;

  Composition();
  // The document of a composition file, read as Load does; a foreign or
  // unreadable file leaves the empty document (see Load for the path).
  explicit Composition(const char* path);
  ~Composition() override;

  int32_t clipboard_length = 0;
  int32_t next_phrase_id = 1;
  int32_t next_track_id = 1;
  int32_t export_track = -1;
  int32_t export_start = 0;
  int32_t export_end = 0;
  bool export_marked_only = false;
  bool export_with_programs = false;
  int32_t skip_silent_tracks = 0;
  int32_t skip_first_pass = 0;
  // A positive mode greys the phrases in the editors and hides their
  // headers.
  int32_t phrase_envelope_mode = 0;
  int32_t render_buffer_index = 0;
  bool read_tracks = true;
  bool skip_plugin_states = false;
  SongInfo song;
  PLock lock;

  const PString& GetTitle() const { return title_; }
  void SetTitle(const char* text);
  const PString& GetComposer() const { return composer_; }
  void SetComposer(const char* text) { composer_ = text; }
  // Null when the document has no path.
  const char* GetPath() const { return path_.Length() > 0 ? path_.Text() : nullptr; }
  void SetPath(const char* text) { path_ = text; }
  CompositionNode* GetRootNode() const { return root_; }
  void SetSkipPluginStates(bool skip) { skip_plugin_states = skip; }
  int32_t CountIn() const { return count_in_; }
  // Guarded. The tree change (the "Count In" node and the tracks' time) comes
  // with the tracks; here the length is stored, the tree laid out and the
  // tempo map rebuilt.
  void SetCountIn(int32_t ticks, bool apply_to_tree);

  void MarkStructureChanged();
  void MarkTempoDirty() { tempo_dirty_ = true; }
  // Whether a guarded operation may run on this thread (not while another
  // thread destroys the document or owns it).
  bool MayEnter() const;
  // Binds the document to a thread (0 unbinds): guarded calls from any
  // other thread fail at once.
  void BindToThread(int32_t thread_id) { destroying_thread_.store(thread_id); }

  // Layout.
  void UpdateLayout();
  void LayoutNode(CompositionNode* node = nullptr);
  void LayoutNodeRounded(CompositionNode* node = nullptr);

  // Lookups; -1 as level means the deepest node.
  static CompositionNode* FindAt(int32_t tick, CompositionNode* start, int32_t level);
  CompositionNode* NodeAt(int32_t tick, int32_t level = -1);
  CompositionNode* NodeAtClamped(int32_t tick, int32_t level = -1);
  CompositionNode* NodeAtLevel(int32_t tick, int32_t level) const;
  CompositionNode* CurrentNode() const { return current_node_; }
  // The effective scale or chord at the tick (see CompositionNode); null
  // when no node is found.
  const Scale* ScaleAt(int32_t tick, Scale& fallback);
  const Chord* ChordAt(int32_t tick, Chord& fallback);
  CompositionNode* NextNode(CompositionNode* node, int32_t n);
  CompositionNode* PreviousNode(CompositionNode* node, int32_t n);
  void NextScale(CompositionNode* node, Scale& result);
  void PreviousScale(CompositionNode* node, Scale& result);
  void PreviousChords(CompositionNode* node, Chord* first, Chord* second, Chord& third);

  void CollectLeaves(TList<CompositionNode>& list, CompositionNode* start = nullptr);
  void CollectPlayableNodes(TList<CompositionNode>& list, bool include_aliases);
  void NodesShowing(CompositionNode* node, TList<CompositionNode>& list);

  // The chord list holds a copy of each leaf's effective chord with the
  // leaf's position and length.
  void RebuildChordList();
  void ChordRefs(TList<Chord>& list);
  void CopyChords(ChordList& list);
  void ToChordProgression(ChordProgression& progression);
  void MarkedToChordProgression(ChordProgression& progression, bool packed);
  void ChordsInRange(int32_t start, int32_t end, ChordProgression& progression, bool rebase);
  void BuildScaleSegments(TOwnedList<ScaleSegment>& list);
  void RebuildScaleList();
  void RenderChords();
  void DumpHarmony(PString& out);

  // Conductor-track changes of the tree over the export range, for
  // WriteMidiFile: a tempo or signature change at each chord node whose
  // effective values differ from the ones before it.
  MidiConductorEvents CollectConductorChanges(int32_t tempo, int32_t numerator,
                                              int32_t denominator);

  // Tempo map.
  void BuildTempoMap();
  // Re-times the published map for a rate (null list: the composition's map).
  void RebuildTempoTiming(std::vector<TempoSegment>* list, int32_t rate);
  // The published map; a reader keeps it alive for as long as it holds it.
  std::shared_ptr<const TempoMapSnapshot> TempoMap() const { return std::atomic_load(&tempo_map_); }
  int64_t TickToSample(int32_t tick) const { return TempoMap()->TickToSample(tick); }
  int32_t SampleToTick(int64_t sample);
  int64_t BeatToSample(double beats) const { return TempoMap()->BeatToSample(beats); }
  float TempoAt(int32_t tick) const { return TempoMap()->TempoAt(tick); }
  TimeSignature TimeSignatureAt(int32_t tick) const { return TempoMap()->TimeSignatureAt(tick); }
  void TickToBarBeat(int32_t tick, int32_t* bar, int32_t* beat, TimeSignature* signature,
                     int32_t* origin) const;
  int32_t SignatureStartAt(int32_t tick) const { return TempoMap()->SignatureStartAt(tick); }
  bool IsSampleInTickRange(int64_t sample, int32_t from_tick, int32_t to_tick) const;
  int32_t TempoMapSampleRate() const;
  void SetRateDivisor(int32_t n);
  int32_t GetRateDivisor() const { return rate_divisor_.load(); }
  void UpdateChangeMarkers();
  // Whether some saved track plays through an instrument other than the
  // MIDI output (then the map counts samples at the renderer's rate).
  bool HasAudioInstrumentTracks() const;

  // The global phrase envelope (one parameter), made on first use.
  PhraseProcessor* GlobalPhraseEnvelope();

  // The tracks, owned, in order.
  int32_t CountTracks() const { return int32_t(tracks_.size()); }
  Track* TrackAt(int32_t index) const;
  Track* TrackById(int32_t id) const;
  // Takes ownership; a negative id takes the next track id, the track's
  // composition becomes this one. Guarded: nothing from a foreign thread
  // (the track is then not taken).
  void AddTrack(Track* track);
  void InsertTrack(Track* track, Track* after);
  // The old track is taken out, not deleted (the caller owns it again).
  void ReplaceTrack(Track* old_track, Track* new_track);
  // Creation (guarded: null from a foreign thread). Without a preset the
  // track plays the default program with the name "{preset}".
  Track* AddInstrumentTrack(const Instrument* preset, bool use_preset);
  Track* InsertInstrumentTrack(const Instrument* preset, bool use_preset, Track* after);
  Track* AddAudioTrack();
  Track* AddFolderTrack();
  int32_t MoveTrackIntoFolder(Track* folder, Track* track);
  void MoveTrackOutOfFolder(Track* track);
  int32_t IndexOfTrack(const Track* track) const;
  // Takes the track out of the list without deleting it.
  bool DetachTrack(Track* track);

  // Generation and rendering (CompositionRendering.cpp).
  // Kind-filter bits over the instrument kind.
  static constexpr int32_t kFilterMidi = 1;
  static constexpr int32_t kFilterVsti = 2;
  static constexpr int32_t kFilterSoundfont = 4;
  static constexpr int32_t kFilterAudio = 8;
  // Regenerates every dirty track; further passes run while tracks have
  // phrases waiting on other tracks, at most track count + 1 of them. True
  // when some track was dirty. Guarded (false).
  bool GenerateTracks();
  // Renders [start, end) of every track the filter selects into the
  // other buffer: 1 when the window is cached and nothing regenerated,
  // else the number of events rendered. Guarded (0).
  int32_t RenderMidiEvents(int32_t start, int32_t end, int32_t kind_filter, bool filtered);
  int32_t ReresolveAllPhrases();
  void FlagTrackItemsForRefresh();
  // 0 = every phrase, 1 = only marked ones, else only unmarked ones.
  int32_t phrase_filter_mode = 0;
  void AddMidiClockEvents(MVMIDIEventList* list, int32_t from, int32_t to);
  // `result` becomes `source` with its notes designated anew against the
  // chords its own harmony spells (chord-relative when `chord_relative`,
  // else scale-relative), worked out in a scratch song in C major; a copy
  // of `source` when no chord is found. Nothing when either is missing or
  // `source` has no length.
  static void RedesignatePhrase(const PhraseDef* source, PhraseDef* result, bool chord_relative);
  // The messages of the last generation ("" when none).
  PString generation_messages;
  int32_t NextPhraseId() { return next_phrase_id++; }

  // Composition-wide passes (CompositionPasses.cpp).
  void MarkPositionsDirty();
  void InvalidateTracks(int32_t from, int32_t to, bool regenerate);
  void RemoveInvalidPhrases();
  void RevertAllEditedNotes();
  void CommitAllEditedNotes();
  uint32_t DeselectPhrases(Track* except);
  void SaveTrackHeights(bool save);
  bool AnyTrackSoloed() const;
  void SavePhraseFlags();
  void ClearPhraseFlag();
  // Every phrase with automatic regeneration takes one cycle; returns the
  // number of tracks.
  int32_t AdvanceAutoRegeneration(bool end_of_loop);
  void DetachGhostCopies(PhraseInstance* phrase, Track* track);
  bool RefreshPhrasesOverNode(CompositionNode* node);
  // Stores the mode; mode 1 gives every track without an envelope of its
  // own a copy of the global one.
  static constexpr int32_t kEnvelopeModeTracks = 1;
  void SetEnvelopeMode(int32_t mode);
  // The chord's notes and validity are cleared; with a key set the chord
  // database names the chord of the keys that are down.
  void DetectChordFromKeys(Chord& chord) const;
  // MIDI key flags (not 0 = down), kKeySetSize of them when there is a key
  // set, else empty. Nothing in the composition fills it.
  static constexpr size_t kKeySetSize = 128;
  std::vector<uint8_t> key_set;
  // Fits the length of every clip of every audio track to the tempo map.
  bool RefitAudioClips();
  // Reloads every clip of every audio track at the tempo at its position
  // (from its stored path, relative ones beside the composition's file; or
  // through `reload_audio_clip` when set), then rebuilds the tempo map.
  bool RetempoAudioClips();
  std::function<void(PhraseInstance* clip, float tempo)> reload_audio_clip;

  // Export (midifile/MidiExport.cpp). 0 when written (also when another
  // thread owns the document: then nothing is written and the result is
  // -1), -1 when the file cannot be written.
  status_t ExportMidi(const char* path, int32_t from, int32_t to, bool with_programs);
  status_t ExportChannelMidi(const char* path, int32_t track_id, int32_t from, int32_t to,
                             bool with_programs);
  status_t ExportTrackMidi(const char* path, Track* track, bool with_programs);
  int32_t WriteTrackMidi(MidiWriter& writer, int32_t index);
  // How many presets the SoundFont file of an instrument holds (a General
  // MIDI set has 128 or more); without it the instrument database answers.
  std::function<int32_t(const Instrument& instrument)> count_soundfont_presets;
  status_t DumpEvents(const char* path);
  // The text DumpEvents writes.
  PString DumpEventsText();
  // The lowest channel 0..15 no other track of the same kind uses; 15 when
  // all are taken.
  int32_t FreeMidiChannel(int32_t kind, const Track* except = nullptr) const;

  // ---- the composition file (CompositionFile.cpp) ----
  static constexpr uint32_t kFileTag = 0x4D563430;  // 'MV40'
  static constexpr int32_t kFileVersion = 1;
  // The four bytes "MelC" at offset 4 mark a file of a foreign format.
  static constexpr uint32_t kForeignFileTag = 0x436C654D;
  static constexpr status_t kForeignFormat = status_t(0x80006003u);
  // Appends the stream; guarded (-1, nothing written).
  status_t Write(PBuffer& buffer);
  // Replaces the content from a stream at the position (scrambled streams
  // are unscrambled in place). 0, or -1 on a wrong tag or version, a
  // damaged node, track or plug-in block; guarded (-1).
  status_t Read(PBuffer& buffer);
  // 0 (also for a null path), kForeignFormat, or -1.
  status_t Load(const char* path);
  // Writes the scrambled stream to the path (or the document's own):
  // 0 once every byte is on disk, else -1 with the old file kept.
  status_t Save(const char* path = nullptr);
  // Song.mvCOMP -> Song1.mvCOMP, Song09.mvCOMP -> Song10.mvCOMP.
  void NextVersionPath();
  // A track whose id an earlier track carries takes the next track id.
  void MakeTrackIdsUnique();
  CompositionFileSettings file_settings;

  // ---- the track list (CompositionTrackList.cpp) ----
  // Writes the track into the scratch buffer, then takes the first track
  // with its id out of the list (not deleted). Guarded.
  void RemoveTrack(Track* track);
  Track* DetachTrackById(int32_t id);
  void SnapshotTrack(const Track* track);
  // The scratch buffer's track as a new track after the predecessor (null:
  // at the end), with a new id and armed for live input; null when the
  // buffer does not read.
  Track* RestoreTrack(Track* after);
  // A copy after the source with a new id, armed for live input.
  Track* DuplicateTrack(Track* track, bool clear_slot);
  // Plug-in instruments are never loaded here: nothing to reload.
  void ReloadTrackPlugin(Track* track);
  void DisarmAllTracks();
  Track* NthArmedTrack(int32_t n) const;
  int32_t CountSavedTracks() const;
  int32_t CountFlag5Tracks() const;
  int32_t CountFolderTracks() const;
  std::vector<Track*> FolderTracks() const;
  int32_t CountTracksInFolder(int32_t folder_id) const;
  std::vector<Track*> TracksInFolder(const Track* folder) const;
  bool AllTracksMidi() const;
  PhraseInstance* FindPhraseById(int32_t id) const;
  bool AnyTrackHasPhrase(const PhraseInstance* phrase);
  bool AnyTrackHasInfoPhrase(const PhraseInstance* phrase);
  // Guarded: every audio track keeps its peaks and lets them fall by 0.8.
  void ReduceAudioTrackLevels();
  struct SharedPluginEntry {
    PString file;
    PString report;
    const void* instance = nullptr;
    int32_t count = 0;
  };
  // One entry per loaded plug-in instrument instance that tracks share,
  // naming at most three of them.
  void ListSharedPluginInstances(std::vector<SharedPluginEntry>& out);
  // Per-track loops around structural edits; the global envelope's points
  // are anchored and put back once, here.
  void AnchorTrackPhrases();
  void ReanchorTrackPhrases();
  void AnchorTrackEnvelopes();
  void ReanchorTrackEnvelopes();
  void InsertTimeInTracks(int32_t tick, int32_t length);
  void RemoveTimeFromTracks(int32_t tick, int32_t length);
  void DuplicateRangeLinked(int32_t tick, int32_t length);
  void DuplicateRangeCopied(int32_t tick, int32_t length);
  void SwapTrackRanges(int32_t a, int32_t length_a, int32_t c, int32_t length_c);
  // "ID=%d in folder %d \"%s\" %s " a line, under a list header.
  void DumpTracks(PString& out, const char* title = nullptr);

  // ---- structure editing (CompositionStructure.cpp) ----
  // Marks the structure changed, invalidates every track and lays out.
  void CommitStructure();
  CompositionNode* CreateDefaultStructure(int32_t length, const Scale* scale = nullptr);
  void ResetLine(CompositionNode* line, int32_t length);
  // Puts the node (owned from here on) over [tick, tick + length), cutting
  // or removing the chord nodes it covers. Guarded; no commit.
  void PlaceNode(int32_t tick, CompositionNode* node);
  void DeleteRange(int32_t start, int32_t length);
  void DeleteNodes(TList<CompositionNode>& list);
  void DeleteNodeWithTime(CompositionNode* node);
  void CopyNodesToClipboard(int32_t start, int32_t length, Composition* target = nullptr);
  void CopyRange(int32_t start, int32_t length);
  void CutRange(int32_t start, int32_t length);
  void CopyMarkedChords(int32_t* first_start = nullptr, int32_t* last_end = nullptr);
  int32_t PasteNodes(int32_t tick);
  int32_t Paste(int32_t tick);
  void PasteNodesOver(int32_t tick, Composition* source = nullptr);
  int32_t PasteOver(int32_t tick);
  int32_t PasteTrackClipboards(int32_t tick);
  void CopyTrackMarks();
  // Inserts the node before `existing` (with `as_last_of_previous` and
  // `existing` first in its parent: at the end of the parent's previous
  // sibling), then the tracks paste their clipboards at its old place.
  void InsertNodeBefore(CompositionNode* node, CompositionNode* existing, bool as_last_of_previous);
  // Puts a node taken out of the tree before the node of its level at the
  // tick, or at the end of the tree when the tick lies there.
  void MoveNodeTo(CompositionNode* node, int32_t tick, bool as_last_of_previous);
  // Exchanges the trees; with equal track counts the phrases move over.
  void SwapContent(Composition* other);
  // The track named `name` loses its phrases in [from, to); without one a
  // chord track is made (with the default preset when none is given). Each
  // leaf over the range gets a "Chord Generator" phrase. The track's id.
  int32_t EnsureChordTrack(const char* name, int32_t transpose, int32_t from, int32_t to,
                           const Instrument* preset = nullptr);

  // ---- chord nodes (CompositionChords.cpp) ----
  // 0: inserted chords are absolute (relative ones are resolved); else
  // they are written as scale degrees.
  int32_t chord_mode = 0;
  // A null node is the root.
  int32_t ResolveChordsInScale(CompositionNode* node);
  // -1 with "%d chord(s) did not fit the scale." when any chord does not
  // fit, else 0 and an empty message.
  int32_t CheckChordsFitScale(CompositionNode* node, PString* message);
  void TransposeChords(CompositionNode* node, int32_t semitones, bool also_scale);
  void FitChordsToScale(CompositionNode* node, const Scale& scale);
  // Chord nodes from the chords at the tick (a chord of no duration lasts
  // 1024 ticks); the tick after the last, 0 when nothing was inserted.
  int32_t InsertChords(int32_t tick, const ChordList& chords, float tempo, const Scale* scale);
  int32_t InsertProgression(int32_t tick, const ChordProgression& progression, float tempo,
                            const Scale* scale);
  // The chords overwrite the chords of consecutive nodes from the tick.
  int32_t AssignChordsFrom(int32_t tick, const ChordList& chords);
  // Appends chord nodes under the parent, at most `max_length` ticks in all
  // when it is above 0; the number of chords in the list.
  int32_t AppendChordNodes(CompositionNode* parent, const ChordList& chords, int32_t max_length);
  // Chord nodes at the chords' positions (rounded down to 256); the
  // tracks' phrases are anchored around the change. The track count.
  int32_t ReplaceChordNodes(const ChordList& chords);

  // Line anchors (used by the tracks' anchoring).
  LineAnchor AnchorAt(int32_t tick);
  bool IsLineInTree(const CompositionNode* node) const;
  void AnchorCurve(const AutomationCurve& curve, std::vector<LineAnchor>& out);
  // Points whose line left the tree or that would lie at or past its end
  // go, then points out of tick order. Nothing when the curve's point count
  // no longer matches the anchors.
  void ReanchorCurve(AutomationCurve& curve, const std::vector<LineAnchor>& anchors);
  // Each stored ghost-source id becomes the link to the first phrase with
  // that id (tracks in order); cycles are broken.
  void RelinkGhostCopies();

  status_t WriteSongInfo(PBuffer& buffer) const;
  status_t ReadSongInfo(PBuffer& buffer);

 private:
  void MergeSplitNodes(CompositionNode* node);
  int32_t PruneEmptyNodes(CompositionNode* node);
  void ClearAliasChildren(CompositionNode* node);
  void LayoutSubtree(CompositionNode* node, bool rounded);
  void CollectLeavesBelow(CompositionNode* node, TList<CompositionNode>& list,
                          bool include_aliases);

  CompositionNode* root_ = nullptr;
  std::unique_ptr<PhraseProcessor> phrase_envelope_;
  CompositionNode* current_node_ = nullptr;
  PString title_;
  PString composer_;
  PString path_;
  int32_t count_in_ = 0;
  bool structure_dirty_ = true;
  bool positions_dirty_ = true;
  bool tempo_dirty_ = true;
  bool chord_list_dirty_ = true;
  bool scale_list_dirty_ = true;
  ChordList chord_list_;
  TOwnedList<ScaleSegment> scale_list_{true};
  std::atomic<int32_t> destroying_thread_{0};
  std::atomic<int32_t> rate_divisor_{1};
  std::atomic<int32_t> last_segment_{-1};
  // Read and replaced only through std::atomic_load / std::atomic_store
  // (the standard library's atomic shared pointer is not sanitizer-clean here).
  std::shared_ptr<const TempoMapSnapshot> tempo_map_;
  std::vector<Track*> tracks_;
  std::unique_ptr<PBuffer> scratch_;  // one serialised track (remove, snapshot, restore)
  std::vector<LineAnchor> global_envelope_anchors_;
  int32_t cached_start_[2] = {-1, -1};
  int32_t cached_end_[2] = {-1, -1};
  status_t Export(const char* path, int32_t track_count);
  void RegenerateForExport(Track* track);
  // A range with from >= to is the whole song.
  void SetExportRange(int32_t track_id, int32_t from, int32_t to, bool with_programs);
};
