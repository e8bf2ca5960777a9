// Re-designation of a phrase in the harmony under it, chord nodes from a
// phrase, drum-map changes and the controller curves of the phrases.
#include <algorithm>
#include <atomic>
#include <climits>

#include "music/composition/Composition.h"
#include "music/composition/detail/CompositionGuard.h"
#include "music/composition/Track.h"
#include "music/library/chords/ChordList.h"
#include "music/library/progressions/ChordDatabase.h"
#include "music/notes/TimeSignature.h"
#include "music/phrases/harmony/PitchResolution.h"
#include "music/phrases/instances/PhraseInstance.h"

namespace {
// No separate bass: every sounding note takes part in the match, as a
// phrase's lowest note is usually a chord tone of its own harmony.
constexpr int16_t kNoSeparateBass = 0;

// The phrase library's own analysis: `options` names the chord database to
// match against (the program's chord library when null); `merge` joins
// neighbouring equal chords.
bool AnalyzeWithChordLibrary(PhraseInstance* phrase, const TimeSignature& signature,
                             int32_t beat_in_bar, const void* options, bool merge,
                             ChordList& chords) {
  const auto* database = options != nullptr ? static_cast<const ChordDatabase*>(options)
                                            : GlobalChordDatabase;
  if (database == nullptr) return false;
  // Beats go in the low byte and the beat unit in the high byte, so 6/8 is packed as 0x0806.
  const auto packed = int16_t((signature.beats & 0xff) | ((signature.beat_unit & 0xff) << 8));
  std::vector<std::unique_ptr<Chord>> found;
  phrase->AnalyzeHarmony(packed, beat_in_bar, *database, found, merge, kNoSeparateBass);
  for (auto& chord : found) chords.AddItem(chord.release());
  return true;
}

std::atomic<Track::PhraseHarmonyAnalyzer> g_analyzer{&AnalyzeWithChordLibrary};
std::atomic<bool> g_drum_remap{false};

constexpr uint32_t kKeptNoteFlags = PhraseNoteEvent::kLocked | PhraseNoteEvent::kSelected;
constexpr int32_t kChordGrid = 256;
constexpr float kInheritedTempo = -1.0f;
constexpr int32_t kRelativeTransposeMode = 2;

// ChordsFromPhrase divides by the beat length and takes a remainder by the beats, so it replaces a
// signature outside these limits before that arithmetic.
bool UsableSignature(const TimeSignature& s) {
  const int32_t u = s.beat_unit;
  return s.beats >= 1 && s.beats <= 16 && (u == 1 || u == 2 || u == 4 || u == 8 || u == 16);
}
}  // namespace

void Track::SetPhraseHarmonyAnalyzer(PhraseHarmonyAnalyzer analyzer) {
  g_analyzer.store(analyzer != nullptr ? analyzer : &AnalyzeWithChordLibrary);
}

void Track::SetDrumRemap(bool on) {
  g_drum_remap.store(on);
}

// Each note is resolved to the pitch it has under its present designation, then described again in
// `mode` against the scale and chord at its place. The pitch holds while the description changes.
// Generated phrases are left alone. A missing node or an unnamed chord ends the loop, and the
// notes from there on keep their old designation.
void Track::Redesignate(int32_t mode, PhraseInstance* phrase) {
  if (phrase == nullptr || composition == nullptr) return;
  if ((phrase->phrase_def.flags & PhraseDef::kGenerated) != 0) return;
  PhraseNoteList& notes = phrase->phrase_def.notes;
  for (int32_t i = 0; i < notes.CountEvents(); i++) {
    PhraseNoteEvent& e = notes.EventAt(i);
    if (e.IsDeleted()) continue;
    // The note's shift is taken out before the harmony is looked up: with the phrase at 4096 and
    // no note offset, a start of 1030 and a shift of 6 give tick 5120. The sum is 64-bit, so it
    // cannot wrap before the clamp.
    const int64_t at = int64_t(phrase->GetPos()) + phrase->note_offset + e.start - e.start_offset;
    const int32_t tick = int32_t(std::clamp<int64_t>(at, 0, kEndOfSong));
    CompositionNode* node = composition->NodeAtClamped(tick, -1);
    if (node == nullptr || node->chord.name[0] == 0) break;
    Scale scale_fallback;
    Chord chord_fallback;
    const Scale& scale = node->EffectiveScale(scale_fallback);
    Chord chord = node->EffectiveChord(chord_fallback);
    if (UsesScaleChords()) {
      Chord in_scale;
      chord.CopyInScale(&scale, &in_scale);
      chord = in_scale;
    }
    const int16_t pitch = ResolveNotePitch(e, &chord, &scale, true, true, phrase->transpose_mode,
                                           phrase->transpose, true);
    if (pitch == PhraseNoteEvent::kUnresolved) continue;
    e.note_rendered = pitch;
    // The import mark promises the note's MIDI pitch in note_entered: a later
    // freeze reads it from there.
    e.note_entered = pitch;
    const PitchDesignation d = DesignateNote(mode, pitch, &scale, chord);
    // Of the old flags only the locked and selected bits stay; the rest come from the new
    // designation.
    e.flags = (e.flags & kKeptNoteFlags) | d.flags | PhraseNoteEvent::kImported;
    e.note_index = d.index;
    e.steps = d.steps;
    e.semitones = d.semitones;
    e.octave = d.octave;
  }
  phrase->designation_mode = mode;
  phrase->edited_notes = notes;
  // The transposition already went into the pitches through ResolveNotePitch; left set, it would
  // count a second time.
  phrase->SetTranspose(0, kRelativeTransposeMode);
}

// Builds on Redesignate in scale mode, then folds octave and steps into the one index. In a
// seven-note scale, index 2, octave 1 and steps 1 become 2 + 7 + 1 = 10, with octave and steps set
// to 0.
void Track::RedesignateToScaleSteps(PhraseInstance* phrase) {
  if (phrase == nullptr || composition == nullptr) return;
  if ((phrase->phrase_def.flags & PhraseDef::kGenerated) != 0) return;
  Redesignate(kDesignateScale, phrase);
  PhraseNoteList& notes = phrase->phrase_def.notes;
  for (int32_t i = 0; i < notes.CountEvents(); i++) {
    PhraseNoteEvent& e = notes.EventAt(i);
    if (e.IsDeleted()) continue;
    const int32_t tick = int32_t(std::clamp<int64_t>(
        int64_t(phrase->GetPos()) + phrase->note_offset + e.start, 0, kEndOfSong));
    CompositionNode* node = composition->NodeAtClamped(tick, -1);
    if (node == nullptr) break;
    Scale fallback;
    const int32_t count = node->EffectiveScale(fallback).note_count;
    const int32_t index = e.note_index + e.octave * count + e.steps;
    // note_index is stored as int8_t, so a far octave is held at -128 or 127 and does not wrap.
    e.note_index = int8_t(std::clamp(index, int32_t(INT8_MIN), int32_t(INT8_MAX)));
    e.octave = 0;
    e.steps = 0;
  }
  // Redesignate copied the notes before the folding, so the edited list has to be taken again.
  phrase->edited_notes = notes;
}

// A failed or empty analysis returns false before any node is placed.
bool Track::ChordsFromPhrase(int32_t mode, PhraseInstance* phrase, bool flag, const void* options) {
  PhraseHarmonyAnalyzer analyze = g_analyzer.load();
  if (phrase == nullptr || composition == nullptr || analyze == nullptr) return false;
  CompositionGuard guard(composition);
  if (!guard.Entered()) return false;
  composition->UpdateLayout();
  CompositionNode* node = composition->NodeAtClamped(phrase->GetPos(), -1);
  TimeSignature signature = node != nullptr ? node->EffectiveTimeSignature() : TimeSignature{4, 4};
  if (!UsableSignature(signature)) signature = TimeSignature{4, 4};
  // A phrase before the song start counts from beat 0. A start on beat 9 in 4/4 gives the analyzer
  // 9 % 4 = 1, the second beat of the bar.
  const int32_t beat = std::max(0, phrase->GetPos()) / signature.BeatLength();
  ChordList chords;
  if (!analyze(phrase, signature, beat % signature.beats, options, flag, chords) ||
      chords.CountItems() == 0)
    return false;
  composition->AnchorTrackPhrases();
  // Chord positions count from this grid point, not from the phrase itself: a phrase at 1000 gives
  // base 768, and a chord at 512 lands at 1280.
  const int32_t base = SnapTickDown(phrase->GetPos(), kChordGrid);
  for (int32_t i = 0; i < chords.CountItems(); i++) {
    const Chord& chord = *chords.ItemAt(i);
    auto* created = new CompositionNode();
    created->chord = chord;
    created->length = chord.length;
    created->tempo = kInheritedTempo;
    composition->PlaceNode(base + chord.position, created);
    composition->MarkStructureChanged();
    // Laid out after each node, so the next PlaceNode meets a layout that includes this one.
    composition->UpdateLayout();
  }
  composition->CommitStructure();
  composition->ReanchorTrackPhrases();
  // Runs last, so that the notes are described against the chords just placed.
  Redesignate(mode, phrase);
  return true;
}

void Track::SetDrumMap(const DrumMap& map) {
  if (g_drum_remap.load() && drumMap.entries.CountItems() > 0) {
    DrumMap target;
    target.CopyFrom(map);
    for (PhraseInstance* p : phrases) {
      // Names are taken under the old map and then sought in the new one, so this has to run
      // before drumMap is overwritten below.
      p->StoreDrumNames(&drumMap);
      p->MapDrumNames(target);
    }
  }
  drumMap.CopyFrom(map);
}

// The pointers stay owned by the phrases and their notes and hold only as long as those do. They
// come in phrase order, a phrase's own lane before those of its notes, and are not sorted by tick.
void Track::CollectControllerCurves(std::vector<AutomationCurve*>& out, uint8_t controller) {
  out.clear();
  for (PhraseInstance* p : phrases) {
    PhraseDef& def = p->phrase_def;
    if (def.automation_lanes) {
      if (AutomationCurve* lane = def.automation_lanes->FindLane(controller)) {
        lane->SetOrigin(p->GetPos());
        out.push_back(lane);
      }
    }
    for (int32_t i = 0; i < def.notes.CountEvents(); i++) {
      PhraseNoteEvent& e = def.notes.EventAt(i);
      if (!e.lanes) continue;
      if (AutomationCurve* lane = e.lanes->FindLane(controller)) {
        lane->SetOrigin(p->GetPos() + e.start);
        out.push_back(lane);
      }
    }
  }
}
