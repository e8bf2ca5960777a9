#include "music/composition/midifile/MidiImportComposition.h"

#include <algorithm>
#include <vector>

#include "framework/support/TArray.h"
#include "music/composition/Composition.h"
#include "music/composition/Track.h"
#include "music/library/chords/ChordDetection.h"
#include "music/library/chords/ChordList.h"
#include "music/library/instruments/InstrumentDatabase.h"
#include "music/library/scales/ScaleDatabase.h"
#include "music/midifile/MidiFileImport.h"
#include "music/phrases/harmony/PitchResolution.h"
#include "music/phrases/instances/PhraseInstance.h"

namespace {
constexpr int32_t kImportTicksPerQuarter = 256;
constexpr float kLowestTempo = 10.0f;
constexpr float kHighestTempo = 600.0f;
constexpr float kDefaultTempo = 120.0f;
constexpr float kInheritTempo = -1.0f;
// Chord detection: the trim level 1 with beat splitting.
constexpr int32_t kDetectChordFlags = 5;
constexpr uint32_t kImportedNoteFlags = PhraseNoteEvent::kAbsolute | PhraseNoteEvent::kImported;

bool ValidDenominator(int32_t d) {
  return d == 1 || d == 2 || d == 4 || d == 8 || d == 16;
}

// Every note designated again against the chord and scale under it.
void Redesignate(Composition* composition, PhraseInstance* phrase, int32_t mode) {
  PhraseNoteList& notes = phrase->phrase_def.notes;
  for (int32_t i = 0; i < notes.CountEvents(); i++) {
    PhraseNoteEvent& e = notes.EventAt(i);
    if (e.IsDeleted()) continue;
    Chord chord_fallback;
    Scale scale_fallback;
    const int32_t tick =
        int32_t(std::min<int64_t>(int64_t(phrase->GetPos()) + e.start, kLastImportTick));
    const Chord* chord = composition->ChordAt(tick, chord_fallback);
    const Scale* scale = composition->ScaleAt(tick, scale_fallback);
    if (chord == nullptr || scale == nullptr) continue;
    Chord working = *chord;
    const PitchDesignation d = DesignateNote(mode, e.note_entered, scale, working);
    e.flags = d.flags;
    e.note_index = d.index;
    e.steps = d.steps;
    e.semitones = d.semitones;
    e.octave = d.octave;
  }
  phrase->designation_mode = mode;
  phrase->edited_notes = notes;
}

CompositionNode* AddNode(CompositionNode* parent, int32_t length) {
  auto* node = new CompositionNode();
  char name[128];
  parent->MakeChildName(name, sizeof name);
  node->SetName(name);
  node->length = length;
  node->tempo = kInheritTempo;
  parent->AddChild(node);
  return node;
}

// Saturates instead of overflowing: such a position lies beyond any song.
int64_t ToTicks(int64_t file_ticks, int32_t division) {
  if (file_ticks > INT64_MAX / kImportTicksPerQuarter) return INT64_MAX;
  if (file_ticks < INT64_MIN / kImportTicksPerQuarter) return INT64_MIN;
  return file_ticks * kImportTicksPerQuarter / division;
}

// Whether a note starts where a song can hold it.
bool Playable(int64_t tick) {
  return tick >= 0 && tick <= kLastImportTick;
}

// The notes the chord detection reads: start (moved onto a beat just
// after it), the real end (not end - 1: the detection measures spans by
// their ends) and the note, of every track but percussion.
void CollectDetectionNotes(const MidiImportTrack& track, int32_t division, bool align,
                           int32_t first_beat, TArray<NoteSpan>& out, int64_t weights[12]) {
  for (int32_t n = 0; n < track.notes.CountItems(); n++) {
    const MidiImportNote& note = track.notes[n];
    int64_t start = ToTicks(note.position, division);
    const int64_t length = std::max(0, note.length);
    int64_t end =
        ToTicks(note.position > INT64_MAX - length ? INT64_MAX : note.position + length, division);
    if (align) {
      start -= int64_t(first_beat) * kImportTicksPerQuarter;
      end -= int64_t(first_beat) * kImportTicksPerQuarter;
      if (start < 0) continue;
    }
    if (!Playable(start)) continue;
    end = std::min<int64_t>(end, kLastImportTick);
    const int32_t s = RoundUpToBeatNear(int32_t(start), -1);
    NoteSpan span{s, int32_t(end), note.note};
    out.Append(span);
    weights[note.note % 12] += std::max<int64_t>(0, int64_t(span.end) - span.start);
  }
}

// A point of the file's tempo and signature map in engine ticks: what
// holds from its tick on.
struct MapPoint {
  int32_t tick = 0;
  float tempo = kDefaultTempo;
  TimeSignature signature;
  bool signature_valid = true;
};

// The composition's one stored tempo (and the single tempo of an import
// made without a file): a value outside 10..600 BPM is taken for damage.
float UsableTempo(float tempo) {
  return tempo >= kLowestTempo && tempo <= kHighestTempo ? tempo : kDefaultTempo;
}

// Whether a numerator and denominator are stored on a node; both 0 stores
// "inherit".
bool UsableSignature(int32_t numerator, int32_t denominator) {
  return (numerator >= 1 && numerator <= 16 && ValidDenominator(denominator)) ||
         (numerator == 0 && denominator == 0);
}

// The import's maps merged into points at engine ticks, the first at tick 0
// (120 BPM and 4/4 until the file says otherwise); events at one tick
// collapse into the last of them. An import made without a file has no
// maps: its single tempo and signature hold throughout.
std::vector<MapPoint> EngineTempoMap(const MidiFileImport& import) {
  MapPoint current;
  if (import.tempo_changes.IsEmpty()) current.tempo = UsableTempo(import.tempo);
  if (import.signature_changes.IsEmpty()) {
    current.signature_valid = UsableSignature(import.numerator, import.denominator);
    if (current.signature_valid)
      current.signature = TimeSignature{int8_t(import.numerator), import.denominator};
  }
  std::vector<MapPoint> points(1, current);
  // An event before the start (a damaged track time) holds from tick 0.
  auto tick_of = [&import](int64_t position) {
    return int32_t(std::clamp<int64_t>(ToTicks(position, import.division), 0, kLastImportTick + 1));
  };
  std::vector<int32_t> ticks{0};
  for (int32_t i = 0; i < import.tempo_changes.CountItems(); i++)
    ticks.push_back(tick_of(import.tempo_changes[i].position));
  for (int32_t i = 0; i < import.signature_changes.CountItems(); i++)
    ticks.push_back(tick_of(import.signature_changes[i].position));
  std::sort(ticks.begin(), ticks.end());
  ticks.erase(std::unique(ticks.begin(), ticks.end()), ticks.end());
  points.resize(ticks.size());
  int32_t t = 0, s = 0;
  for (size_t i = 0; i < ticks.size(); i++) {
    for (; t < import.tempo_changes.CountItems() &&
           tick_of(import.tempo_changes[t].position) <= ticks[i];
         t++)
      current.tempo = import.tempo_changes[t].PlayedBpm();
    for (; s < import.signature_changes.CountItems() &&
           tick_of(import.signature_changes[s].position) <= ticks[i];
         s++) {
      const MidiSignatureChange& change = import.signature_changes[s];
      current.signature_valid = UsableSignature(change.numerator, change.denominator);
      if (current.signature_valid)
        current.signature = TimeSignature{int8_t(change.numerator), change.denominator};
    }
    current.tick = ticks[i];
    points[i] = current;
  }
  return points;
}

// One chord node's length and chord; null: a Major chord.
struct ChordSpan {
  int32_t length;
  const Chord* chord;
};

// The chord nodes under the line, cut where the tempo or the signature
// changes; a piece whose tempo or signature differs from the root's holds
// its own, the others inherit. The export writes its tempo and signature
// changes from these nodes.
void AddChordNodes(CompositionNode* line, const std::vector<ChordSpan>& spans,
                   const std::vector<MapPoint>& map, const CompositionNode& root) {
  const TimeSignature root_signature = root.time_signature;
  int64_t position = 0;
  size_t next = 1;  // the first map point after the piece's start
  for (const ChordSpan& span : spans) {
    const int64_t end = position + span.length;
    while (position < end) {
      while (next < map.size() && map[next].tick <= position) next++;
      const MapPoint& in_force = map[next - 1];
      const int64_t cut = next < map.size() ? std::min<int64_t>(end, map[next].tick) : end;
      CompositionNode* node = AddNode(line, int32_t(cut - position));
      if (span.chord != nullptr)
        node->chord = *span.chord;
      else
        node->chord.SetToMajor();
      node->time_signature = TimeSignature{0, 0};
      if (in_force.tempo != root.tempo) node->tempo = in_force.tempo;
      if (in_force.signature_valid && in_force.signature.beats > 0 &&
          in_force.signature.Differs(root_signature))
        node->time_signature = in_force.signature;
      position = cut;
    }
  }
}

// The common steps: tree, tempo, signature, the chord nodes (one of the
// given chords each, or one Major node over the song), then the tracks.
Composition* BuildComposition(MidiFileImport& import, bool align, const ChordList* chords,
                              const Scale* scale) {
  const int32_t division = import.division;
  int64_t length = 0;
  bool dropped = false;
  for (int32_t t = 0; t < import.tracks.CountItems(); t++) {
    const MidiImportTrack* track = import.tracks.ItemAt(t);
    for (int32_t n = 0; n < track->notes.CountItems(); n++) {
      const MidiImportNote& note = track->notes[n];
      if (!Playable(ToTicks(note.position, division))) {
        dropped = true;
        continue;
      }
      length = std::max(length, note.position + std::max(0, note.length));
    }
  }
  import.length = int32_t(std::min<int64_t>(length, INT32_MAX));
  const int64_t beats = (length + division - 1) / division;
  const int32_t song_length =
      int32_t(std::min<int64_t>(beats * kImportTicksPerQuarter, Composition::kEndOfSong));
  if (dropped) import.AddMessage("Notes after the longest song length were left out.\n");

  auto* composition = new Composition();
  composition->SetTitle("Imported");
  composition->SetComposer("");
  CompositionNode* root = composition->GetRootNode();
  CompositionNode* part = AddNode(root, 0);
  CompositionNode* line = AddNode(part, 0);
  const std::vector<MapPoint> map = EngineTempoMap(import);
  // The one stored tempo keeps the stored format's range; a map point
  // outside it is then a chord node's own tempo, so the song plays as
  // written.
  root->tempo = UsableTempo(map.front().tempo);
  if (map.front().signature_valid) root->time_signature = map.front().signature;
  if (root->time_signature.beats <= 0) root->time_signature.beats = 4;
  if (scale != nullptr)
    root->scale = *scale;
  else
    root->scale.SetToMajor();
  root->scale.GetTonicChord(root->chord);
  // A song without notes still holds one bar, so that its empty phrases
  // have a place.
  const int32_t bar = root->EffectiveTimeSignature().BarLength();
  std::vector<ChordSpan> spans;
  if (chords == nullptr) {
    spans.push_back({std::max(song_length, bar), nullptr});
  } else {
    for (int32_t i = 0; i < chords->CountItems(); i++)
      spans.push_back({std::max(1, chords->ItemAt(i)->length), chords->ItemAt(i)});
  }
  AddChordNodes(line, spans, map, *root);
  composition->MarkStructureChanged();
  composition->UpdateLayout();

  for (int32_t t = 0; t < import.tracks.CountItems(); t++) {
    MidiImportTrack* imported = import.tracks.ItemAt(t);
    Instrument fallback;
    const Instrument* preset = nullptr;
    if (GlobalInstrumentDatabase != nullptr)
      preset = GlobalInstrumentDatabase->GeneralMidiPreset(imported->program);
    if (preset == nullptr) {
      InstrumentDatabase::MakeGeneralMidiInstrument(imported->program < 128 ? imported->program : 0,
                                                    &fallback);
      preset = &fallback;
    }
    Track* track = composition->AddInstrumentTrack(preset, false);
    if (track == nullptr) continue;
    track->SetName(imported->name.Length() > 0 ? imported->name.Text() : "{preset}");
    track->SetMidiChannel(imported->channel);
    imported->composition_track = track;

    auto* phrase = new PhraseInstance();
    PhraseDef& def = phrase->phrase_def;
    def.name = "midi";
    def.group = "";
    phrase->SetLength(song_length);
    def.notes.SetLength(song_length);
    for (int32_t n = 0; n < imported->notes.CountItems(); n++) {
      const MidiImportNote& note = imported->notes[n];
      const int64_t tick = ToTicks(note.position, division);
      if (!Playable(tick)) continue;
      PhraseNoteEvent e;
      e.start = int32_t(tick);
      e.length =
          int32_t(std::min<int64_t>(ToTicks(std::max(0, note.length), division), kLastImportTick));
      e.expression = 1.0f;
      e.flags = kImportedNoteFlags;
      e.note_index = int8_t(note.note & 0x7F);
      e.level = note.velocity;
      e.note_entered = note.note;
      e.note_rendered = 0;
      def.notes.AppendEvent(e);
    }
    def.notes.SortByStart();
    const int32_t shift = align ? def.notes.Beats().AlignToBeats() : 0;
    phrase->edited_notes = def.notes;
    track->PreparePhrase(phrase, shift);
  }
  return composition;
}

}  // namespace

Composition* ToComposition(MidiFileImport& import, bool align) {
  if (import.division <= 0) return nullptr;
  return BuildComposition(import, align, nullptr, nullptr);
}

Composition* ToChordComposition(MidiFileImport& import, int32_t designation_mode, bool align) {
  const int32_t division = import.division;
  if (division < 1) return nullptr;
  TArray<NoteSpan> spans;
  int64_t weights[12] = {};
  for (int32_t t = 0; t < import.tracks.CountItems(); t++) {
    const MidiImportTrack* track = import.tracks.ItemAt(t);
    if (track->channel != kPercussionChannel)
      CollectDetectionNotes(*track, division, align, import.first_beat, spans, weights);
  }
  spans.Sort([](const NoteSpan& a, const NoteSpan& b) { return a.start < b.start; });
  int32_t numerator = import.numerator > 0 ? import.numerator : 4;
  const int32_t denominator = ValidDenominator(import.denominator) ? import.denominator : 4;
  ChordList chords;
  DetectChords(spans, 0, -1, chords, TimeSignatureWord(numerator, denominator), kDetectChordFlags,
               weights);
  int32_t roots[12] = {};
  for (int32_t i = 0; i < chords.CountItems(); i++) {
    const Chord* chord = chords.ItemAt(i);
    if (chord->name[0] != 0) roots[((chord->base % 12) + 12) % 12]++;
  }
  Scale detected;
  bool usable = false;
  if (GlobalScaleDatabase != nullptr) {
    GlobalScaleDatabase->FindBestScale(weights, &detected, roots);
    usable = detected.note_count > 0 && detected.name[0] != 0;
  }
  Composition* composition = BuildComposition(import, align, &chords, usable ? &detected : nullptr);
  if (composition == nullptr || designation_mode == 0) return composition;
  for (int32_t t = 0; t < import.tracks.CountItems(); t++) {
    const MidiImportTrack* imported = import.tracks.ItemAt(t);
    auto* track = static_cast<Track*>(imported->composition_track);
    if (track == nullptr || imported->channel == kPercussionChannel) continue;
    for (int32_t i = 0; i < track->CountPhrases(); i++)
      Redesignate(composition, track->PhraseAt(i), designation_mode);
  }
  return composition;
}
