/*
 * Builds short compositions that let a single library item be heard. Each Make function settles
 * length and harmony, has NewPreview create a laid-out composition with them on its root, adds a
 * track with AddPreviewTrack, then fills a PhraseDef or clones an instance and puts it on the
 * track. Positions and lengths are in ticks, 1024 to a 4/4 bar. The root needs its harmony and
 * length before the tracks and phrases are added, and the functions that insert child nodes lay
 * the tree out again before they add tracks. Nothing is shared between calls.
 */
#include "music/composition/PreviewCompositions.h"

#include <algorithm>
#include <cstring>

#include "music/composition/Composition.h"
#include "music/composition/CompositionProgressionNode.h"
#include "music/composition/Track.h"
#include "music/library/instruments/Instrument.h"
#include "music/library/progressions/ChordProgression.h"
#include "music/library/progressions/ChordProgressionDatabase.h"
#include "music/phrases/instances/PhraseDef.h"
#include "music/phrases/instances/PhraseInstance.h"

namespace {

// Used wherever no tempo is given, and in NewPreview for a tempo of zero or less.
constexpr float kPreviewTempo = 120.0f;
constexpr int32_t kDefaultPhraseLength = 1024;
// Five quarter notes of 256 ticks, one more than the 1024-tick phrase that the instrument preview
// places.
constexpr int32_t kInstrumentPreviewLength = 1280;
constexpr int32_t kChordPreviewLength = 1024;
constexpr int32_t kChordPatternLength = 2048;
constexpr int32_t kScaleNoteLength = 128;
constexpr int32_t kProgressionChordLength = 512;
constexpr int32_t kPreviewOctave = 5;
constexpr int32_t kOctaveTransposeMode = 3;
// Ticks between the starts of neighbouring notes when a chord is spread: six notes start at 0, 10,
// 20, 30, 40 and 50.
constexpr int32_t kVoicingSpread = 10;
// Absolute chord notes at or above this number are moved down an octave in MakeProgressionPreview.
constexpr int32_t kHighestChordTone = 68;
// Note flags of the previews.
constexpr uint32_t kChordTone = 0x11;
constexpr uint32_t kFoldedChordTone = 0x111;
constexpr uint32_t kBassTone = 0x190;
constexpr uint32_t kScaleTone = 0x18;
constexpr uint32_t kAbsoluteTone = 0x4010;

const int16_t kChromaticSteps[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
const int16_t kMajorSteps[7] = {0, 2, 4, 5, 7, 9, 11};
const int16_t kMajorTriad[3] = {0, 4, 7};

// The steps are semitones above the base, which is set to 0 here, so a scale with another base has
// to be changed by the caller afterwards.
Scale NamedScale(const char* name, int32_t count, const int16_t* steps) {
  Scale scale;
  scale.ConstructWithNotes(name, count, steps);
  scale.SetBase(0);
  return scale;
}

Chord MajorChord() {
  Chord chord;
  chord.ConstructWithNotes("Major", 3, kMajorTriad, 0, -1, false);
  return chord;
}

// Index and semitones are narrowed to 8 bits, so callers must keep both within -128 to 127. This
// is why absolute notes are clamped to 0..127 before they come here.
PhraseNoteEvent Note(int32_t start, int32_t length, uint32_t flags, int32_t index,
                     int32_t semitones = 0) {
  PhraseNoteEvent e;
  e.start = start;
  e.length = length;
  e.flags = flags;
  e.note_index = int8_t(index);
  e.semitones = int8_t(semitones);
  e.level = PhraseNoteEvent::kStrongAccent;
  e.expression = 1.0f;
  // An absolute note carries its number twice, in note_index and in note_entered; for the other
  // notes note_entered keeps its default.
  if (flags & PhraseNoteEvent::kAbsolute) e.note_entered = int16_t(index);
  return e;
}

// The definition and its note list each hold a length, and both must change together. Set only one
// and the phrase and its notes disagree about where it ends.
void SetLength(PhraseDef& def, int32_t length) {
  def.length = length;
  def.notes.SetLength(length);
}

// A new composition whose root carries the item's harmony and length.
Composition* NewPreview(const char* title, float tempo, const Scale& scale, const Chord& chord,
                        int32_t length) {
  auto* composition = new Composition();
  composition->SetTitle(title);
  CompositionNode* root = composition->GetRootNode();
  root->SetName(title);
  root->tempo = tempo > 0 ? tempo : kPreviewTempo;
  root->time_signature = TimeSignature{4, 4};
  root->scale = scale;
  root->chord = chord;
  root->position = 0;
  root->length = length;
  // The root's fields were written directly, so the change has to be flagged before the layout is
  // brought up to date.
  composition->MarkStructureChanged();
  composition->UpdateLayout();
  return composition;
}

// Replaces a null scale or chord with a local default and forwards to the overload above. The
// locals live until that call returns, and by then the root holds its own copies.
Composition* NewPreview(const char* title, float tempo, const Scale* scale, const Chord* chord,
                        int32_t length) {
  const Scale chromatic = NamedScale("tmp", 12, kChromaticSteps);
  const Chord major = MajorChord();
  return NewPreview(title, tempo, scale != nullptr ? *scale : chromatic,
                    chord != nullptr ? *chord : major, length);
}

// Returns null when the composition gives no track. Place accepts that null, and callers that use
// the track directly test for it themselves.
Track* AddPreviewTrack(Composition* composition, const Instrument* instrument, const char* name,
                       bool voicing) {
  Track* track = composition->AddInstrumentTrack(instrument, instrument != nullptr);
  if (track == nullptr) return nullptr;
  track->SetName(name);
  // Only this flag touches the track's kind and voicing fields; otherwise they stay as
  // AddInstrumentTrack left them.
  if (voicing) {
    track->SetKind(Track::kInstrumentTrack);
    track->voicingMode = 1;
    track->voicingSource = 0;
  }
  return track;
}

// Puts one instance of the definition at the position. A null track is ignored before anything is
// allocated, so a failed track leaves a silent preview and no stray phrase.
void Place(Track* track, const PhraseDef& def, int32_t position, int32_t transpose = 0,
           bool set_transpose = false) {
  if (track == nullptr) return;
  auto* phrase = new PhraseInstance(&def);
  phrase->SetLength(def.length);
  // Without the flag the instance keeps its initial transposition; with it even a transposition of
  // 0 is set explicitly, together with the octave mode.
  if (set_transpose) phrase->SetTranspose(transpose, kOctaveTransposeMode);
  track->PreparePhrase(phrase, position);
}

int32_t PhraseLength(int32_t length) {
  return length > 0 ? length : kDefaultPhraseLength;
}

// At least one copy is played. A count of 0 or less would otherwise give a composition of zero or
// negative length.
int32_t CountOf(int32_t count) {
  return std::max(1, count);
}

// Chooses the notes by the instrument's function bits. The order of the tests is the priority: an
// instrument with both the harmony and the bass bit gets the harmony notes, because the first
// match ends the search.
void InstrumentNotes(const Instrument& instrument, PhraseNoteList& notes) {
  const int32_t function = instrument.function;
  if (function & Instrument::kFunctionHarmony) {
    // Six chord tones lasting a bar. They start together, or 10 ticks apart when the instrument's
    // chord field is 1.
    for (int32_t i = 0; i < 6; i++)
      notes.AppendEvent(Note(instrument.chord == 1 ? i * kVoicingSpread : 0, 1024,
                             kFoldedChordTone, i));
  } else if (function & Instrument::kFunctionPercussion) {
    for (int32_t start : {0, 256, 512, 768, 896, 1024, 1152})
      notes.AppendEvent(Note(start, 128, kFoldedChordTone, 0));
  } else if (function & Instrument::kFunctionArpeggiated) {
    // Sixteen steps of 64 ticks fill the 1024-tick phrase exactly. The pattern alternates tones 0
    // and 3, then 1 and 4, and its last step goes to tone 0 instead of 4.
    const int32_t indexes[16] = {0, 3, 0, 3, 1, 4, 1, 4, 0, 3, 0, 3, 1, 4, 1, 0};
    for (int32_t i = 0; i < 16; i++) notes.AppendEvent(Note(i * 64, 64, kChordTone, indexes[i]));
  } else if (function & Instrument::kFunctionBass) {
    const int32_t indexes[4] = {0, 1, 2, 2};
    const int32_t semis[4] = {-24, -26, -27, -28};
    // Four quarter notes of 256 ticks fill the phrase; each pairs a tone index with its own
    // semitone offset from the second table.
    for (int32_t i = 0; i < 4; i++)
      notes.AppendEvent(Note(i * 256, 256, kBassTone, indexes[i], semis[i]));
  } else if (function & Instrument::kFunctionSoundFx) {
    notes.AppendEvent(Note(0, 1024, kFoldedChordTone, 0));
  } else {
    // Two short notes and a long one: they start at 0, 128 and 256, and the last runs 768 ticks,
    // ending exactly at 1024.
    const int32_t lengths[3] = {128, 128, 768};
    for (int32_t i = 0; i < 3; i++)
      notes.AppendEvent(Note(i * 128, lengths[i], kFoldedChordTone, i));
  }
}

// Works on a copy, so the caller's chord keeps its unset octave. Only a negative octave is
// replaced; octave 0 is a real value and stays.
Chord WithOctave(const Chord& chord) {
  Chord out = chord;
  if (out.octave < 0) out.octave = kPreviewOctave;
  return out;
}

}  // namespace

Composition* MakeInstrumentPreview(const Instrument* instrument, const Chord* chord) {
  Composition* composition =
      NewPreview("scale", kPreviewTempo, nullptr, chord, kInstrumentPreviewLength);
  Track* track = AddPreviewTrack(composition, instrument, "InstPreviewTrack", false);
  PhraseDef def;
  SetLength(def, kDefaultPhraseLength);
  // Without an instrument there is no function to choose notes by, so the phrase stays empty but
  // is still placed.
  if (instrument != nullptr) InstrumentNotes(*instrument, def.notes);
  Place(track, def, 0);
  return composition;
}

Composition* MakePhrasePreview(const PhraseDef& definition, float tempo, const Chord* chord,
                               const Scale* scale, const Instrument* instrument, int32_t count,
                               bool voicing, int32_t octave_shift) {
  const int32_t length = PhraseLength(definition.length);
  // The count has to be corrected before the next line multiplies by it. Two copies of a 1024-tick
  // phrase give a composition of 2048 ticks, with phrases at 0 and 1024.
  count = CountOf(count);
  Composition* composition = NewPreview("phrase", tempo, scale, chord, count * length);
  Track* track = AddPreviewTrack(composition, instrument, "PhPreviewTrack", voicing);
  // The definition is copied because its length may have to be corrected, for example from 0 to
  // 1024, and the caller's object is const.
  PhraseDef def(definition);
  SetLength(def, length);
  for (int32_t i = 0; i < count; i++) Place(track, def, i * length, octave_shift * 12, true);
  return composition;
}

// Wraps the bare notes in a definition and leaves the rest to MakePhrasePreview. The notes are
// assigned before SetLength, since assigning them afterwards would bring back the list's old
// length.
Composition* MakeNoteListPreview(const PhraseNoteList& notes, float tempo, const Chord* chord,
                                 const Scale* scale, const Instrument* instrument, int32_t count,
                                 bool voicing, int32_t octave_shift) {
  PhraseDef def;
  def.notes = notes;
  SetLength(def, PhraseLength(notes.Length()));
  return MakePhrasePreview(def, tempo, chord, scale, instrument, count, voicing, octave_shift);
}

Composition* MakePhraseInstancePreview(const PhraseInstance& phrase, float tempo,
                                       const Chord* chord, const Scale* scale,
                                       const Instrument* instrument, int32_t count, bool voicing,
                                       int32_t octave_shift) {
  (void)octave_shift;  // the clones keep the instance's own transposition
  const int32_t length = PhraseLength(phrase.GetEffectiveLength());
  count = CountOf(count);
  Composition* composition = NewPreview("phrase", tempo, scale, chord, count * length);
  Track* track = AddPreviewTrack(composition, instrument, "PhIPreviewTrack", voicing);
  // The track is tested before any clone is made, so without a track nothing is allocated.
  // release() hands each clone to the track, which must take it over from there.
  for (int32_t i = 0; track != nullptr && i < count; i++) {
    std::unique_ptr<PhraseInstance> clone = PhraseInstance::CloneFrom(phrase, false);
    clone->SetLength(length);
    track->PreparePhrase(clone.release(), i * length);
  }
  return composition;
}

Composition* MakeRelativePhrasePreview(const PhraseInstance& phrase, float tempo,
                                       const Chord* chord, const Scale* scale,
                                       const Instrument* instrument, int32_t count, bool voicing,
                                       const ChordProgression* progression, bool with_progression,
                                       bool progression_voicing,
                                       const Instrument* progression_instrument) {
  const int32_t length = PhraseLength(phrase.GetEffectiveLength());
  count = CountOf(count);
  const int32_t total = count * length;
  Composition* composition = NewPreview("phrase", tempo, scale, chord, total);
  CompositionNode* root = composition->GetRootNode();
  // Builds one part, one line and one chord node, so that the phrase plays against chords in the
  // tree rather than against the root's chord alone.
  auto* part = new CompositionNode();
  part->SetName("Part");
  root->AddChild(part);
  auto* line = new CompositionNode();
  line->SetName("Line");
  part->AddChild(line);
  auto* node = new CompositionNode();
  node->SetName("chd");
  node->chord = chord != nullptr ? *chord : MajorChord();
  line->AddChild(node);
  composition->LayoutNode();
  // All four levels get the same total, so the single chord spans every copy of the phrase. The
  // tree is then flagged and laid out again with these lengths.
  node->length = total;
  line->length = total;
  part->length = total;
  root->length = total;
  composition->MarkStructureChanged();
  composition->UpdateLayout();
  if (progression != nullptr && progression->CountChords() > 0) {
    // Assignment works on a copy because the caller's progression is const.
    ChordProgression copy(*progression);
    CompositionProgressionNode view(line);
    int32_t numerator = 4, denominator = 4;
    view.EffectiveTimeSignature(&numerator, &denominator);
    // The grid argument is twice the numerator, so 8 in 4/4. The numerator is read through the
    // view, with 4/4 as the starting value.
    copy.AssignToNode(view, line->length, 2 * numerator, 0, false);
    // The assignment may change the nodes under the line, so the layout is refreshed before the
    // tracks and phrases are added.
    composition->MarkStructureChanged();
    composition->UpdateLayout();
  }
  Track* track = AddPreviewTrack(composition, instrument, "PhIRPreviewTrack", voicing);
  for (int32_t i = 0; track != nullptr && i < count; i++) {
    std::unique_ptr<PhraseInstance> clone = PhraseInstance::CloneFrom(phrase, false);
    clone->SetLength(length);
    track->PreparePhrase(clone.release(), i * length);
  }
  if (with_progression && progression != nullptr) {
    // The progression track falls back to the phrase's own instrument. It is added without
    // phrases, and even if the progression has no chords.
    const Instrument* preset =
        progression_instrument != nullptr ? progression_instrument : instrument;
    AddPreviewTrack(composition, preset, "ProgPreviewTrack", progression_voicing);
  }
  return composition;
}

Composition* MakeChordPreview(const Chord& chord, const Instrument* instrument) {
  const Chord voiced = WithOctave(chord);
  Composition* composition =
      NewPreview("chord", kPreviewTempo, nullptr, &voiced, kChordPreviewLength);
  Track* track = AddPreviewTrack(composition, instrument, "ChdPreviewTrack", false);
  PhraseDef def;
  SetLength(def, kChordPreviewLength);
  // One note for each tone of the chord, so an empty chord gives an empty phrase. The notes stop
  // at 896 of 1024 ticks and leave an eighth note of silence.
  for (int32_t i = 0; i < voiced.note_count; i++)
    def.notes.AppendEvent(Note(0, 896, kChordTone, i));
  Place(track, def, 0);
  return composition;
}

Composition* MakeChordPatternPreview(const Chord& chord, const Instrument* instrument,
                                     int32_t pattern) {
  const Chord voiced = WithOctave(chord);
  Composition* composition =
      NewPreview("chord", kPreviewTempo, nullptr, &voiced, kChordPatternLength);
  Track* track = AddPreviewTrack(composition, instrument, "ChdPreviewTrack", false);
  PhraseDef def;
  SetLength(def, kChordPatternLength);
  const int32_t n = voiced.note_count;
  const int32_t rise = kScaleNoteLength;
  for (int32_t i = 0; i < n; i++) {
    switch (pattern) {
      case kChordPatternStrum:
        // Each tone starts 16 ticks after the one before and is shortened by the same amount, so
        // all of them end together at tick 1024.
        def.notes.AppendEvent(PhraseNoteEvent::MakeChordNote(i * 16, 1024 - i * 16, i, 0, 0, 0));
        break;
      case kChordPatternRising: {
        // All tones are held to a common end. With four tones they start at 0, 128, 256 and 384
        // and last 2048, 1920, 1792 and 1664 ticks; above 16 tones the end moves out to n * 128.
        const int32_t end = std::max(kChordPatternLength, n * rise);
        def.notes.AppendEvent(PhraseNoteEvent::MakeChordNote(i * rise, end - i * rise, i, 0, 0, 0));
        break;
      }
      case kChordPatternRisingStrum:
        // The rising tones all end at n * 128, the tick where the closing strum begins. With three
        // tones that is 384, and the strum starts at 384, 400 and 416.
        def.notes.AppendEvent(
            PhraseNoteEvent::MakeChordNote(i * rise, (n - i) * rise, i, 0, 0, 0));
        break;
      // Pattern 0 and any unknown number come here and play the chord struck once.
      default:
        def.notes.AppendEvent(PhraseNoteEvent::MakeChordNote(0, 896, i, 0, 0, 0));
        break;
    }
  }
  if (pattern == kChordPatternRisingStrum)
    for (int32_t j = 0; j < n; j++)
      def.notes.AppendEvent(PhraseNoteEvent::MakeChordNote(n * rise + j * 16, 768, j, 0, 0, 0));
  Place(track, def, 0);
  return composition;
}

Composition* MakeScalePreview(const Scale& scale, const Instrument* instrument) {
  // A negative note count is treated as an empty scale, which still gives a composition of one
  // note's length, but silent.
  const int32_t n = std::max(0, scale.note_count);
  const int32_t key = scale.base;
  const Chord major = MajorChord();
  // The scale has n notes going up, one octave note and n notes coming down. Seven notes make 15
  // steps of 128 ticks, 1920 in all.
  Composition* composition =
      NewPreview("scale", kPreviewTempo, scale, major, (2 * n + 1) * kScaleNoteLength);
  Track* track = AddPreviewTrack(composition, instrument, "SclPreviewTrack", false);
  PhraseDef def;
  SetLength(def, (2 * n + 1) * kScaleNoteLength);
  for (int32_t i = 0; i < n; i++)
    def.notes.AppendEvent(
        Note(i * kScaleNoteLength, kScaleNoteLength, kScaleTone, key + scale.notes[i], 60));
  if (n > 0) {
    // The top note is the first scale note an octave higher. It is played once, in step n, so the
    // way down starts with the last scale note in step n + 1.
    def.notes.AppendEvent(
        Note(n * kScaleNoteLength, kScaleNoteLength, kScaleTone, key + scale.notes[0] + 12, 60));
    for (int32_t i = 0; i < n; i++)
      def.notes.AppendEvent(Note((n + 1 + i) * kScaleNoteLength, kScaleNoteLength, kScaleTone,
                                 key + scale.notes[n - 1 - i], 60));
  }
  Place(track, def, 0);
  return composition;
}

Composition* MakeProgressionPreview(const ChordProgression& progression, Composition* source,
                                    const Instrument* instrument,
                                    const Instrument* bass_instrument, int32_t mode,
                                    int32_t bass_key, bool voicing, bool block, const Scale* scale) {
  (void)source;  // no track of a composition is input-armed here
  // After these lines only mode 2 adds a bass; every other number, including those above 4, plays
  // the chords alone.
  if (mode <= 0) mode = 1;
  if (mode == 3) mode = 1;
  if (mode == 4) mode = 2;
  const int32_t chords = progression.CountChords();
  const Scale major = NamedScale("tmp", 7, kMajorSteps);
  // Refers to the caller's scale or to the local one, without a copy. It is also what the chord
  // tones and bass roots are resolved in below.
  const Scale& harmony = scale != nullptr ? *scale : major;
  const Chord first = MajorChord();
  Composition* composition = NewPreview("progression", kPreviewTempo, harmony, first,
                                        chords * kProgressionChordLength);
  CompositionNode* root = composition->GetRootNode();
  // Every chord gets half a bar, whatever length it has in the progression, so chord i starts at i
  // * 512 and its phrase can be placed by the same sum.
  for (int32_t i = 0; i < chords; i++) {
    auto* node = new CompositionNode();
    char name[128];
    root->MakeChildName(name, sizeof name);
    node->SetName(name);
    node->chord = WithOctave(*progression.ChordAt(i));
    node->length = kProgressionChordLength;
    node->position = i * kProgressionChordLength;
    root->AddChild(node);
  }
  composition->MarkStructureChanged();
  composition->UpdateLayout();

  // Shared by all chords in block mode: its notes are tone indexes, so the same phrase sounds
  // different over each chord node.
  PhraseDef chord_phrase;
  SetLength(chord_phrase, kProgressionChordLength);
  for (int32_t i = 0; i < 6; i++)
    chord_phrase.notes.AppendEvent(Note(voicing ? i * kVoicingSpread : 0, kProgressionChordLength,
                                        kFoldedChordTone, i));
  Track* track = AddPreviewTrack(composition, instrument, "ProgPreviewTrack", false);
  for (int32_t i = 0; i < chords; i++) {
    if (block) {
      Place(track, chord_phrase, i * kProgressionChordLength);
      continue;
    }
    Chord chord = WithOctave(*progression.ChordAt(i));
    PhraseDef own;
    SetLength(own, kProgressionChordLength);
    for (int32_t j = 0; j < chord.note_count; j++) {
      int32_t note = chord.NoteAt(j, &harmony);
      // Lowered by one octave only: 70 becomes 58, while 81 becomes 69 and stays above the limit.
      if (note >= kHighestChordTone) note -= 12;
      own.notes.AppendEvent(Note(voicing ? j * kVoicingSpread : 0, kProgressionChordLength,
                                 kAbsoluteTone, std::clamp(note, 0, 127)));
    }
    Place(track, own, i * kProgressionChordLength);
  }
  if (mode == 2) {
    Track* bass = AddPreviewTrack(composition, bass_instrument, "BassPreview", false);
    // Adding 12 and taking the remainder again keeps the pitch class in 0..11 for negative keys
    // too.
    const int32_t f = ((bass_key % 12) + 12) % 12;
    for (int32_t i = 0; i < chords; i++) {
      const Chord& chord = *progression.ChordAt(i);
      const int32_t v = ((chord.RootNote(&harmony) % 12) + 12) % 12;
      // Gives the lowest note at or above bass_key with the chord's root class. With key 40 (class
      // 4) a root of class 7 gives 43, while class 0 lies below and gives 40 - 4 + 12 = 48.
      int32_t index = bass_key + (v - f) + (v < f ? 12 : 0);
      PhraseDef def;
      SetLength(def, kProgressionChordLength);
      def.notes.AppendEvent(
          Note(0, kProgressionChordLength, kAbsoluteTone, std::clamp(index, 0, 127)));
      Place(bass, def, i * kProgressionChordLength);
    }
  }
  return composition;
}

Composition* MakeLibraryProgressionPreview(const ChordProgression& progression,
                                           const Instrument* instrument, bool voicing) {
  ChordProgressionDatabase* library = GlobalChordProgressionDatabase;
  if (library == nullptr) return nullptr;
  const Record2* record = library->FindRecordByObject(&progression);
  // The lookup by name also finds the library entry for a progression that is a copy and not the
  // stored object itself.
  if (record == nullptr) record = library->FindRecord(progression.Name());
  if (record == nullptr) return nullptr;
  const int16_t minor[7] = {0, 2, 3, 5, 7, 8, 10};
  const int16_t melodic[7] = {0, 2, 3, 5, 7, 9, 11};
  const int16_t harmonic[7] = {0, 2, 3, 5, 7, 8, 11};
  Scale scale = NamedScale("Major", 7, kMajorSteps);
  // Only relative chords depend on the scale chosen here, and the first chord decides for the
  // whole progression. Otherwise the major scale stands.
  if (progression.CountChords() > 0 && progression.ChordAt(0)->relative) {
    const char* group = library->RecordGroupName(record);
    const char* name = progression.Name();
    // The group is tested before the name, so a group containing "Major" wins over a "(harmonic)"
    // in the name. The match is case-sensitive, and without any match the scale stays major.
    if (group != nullptr && strstr(group, "Major") != nullptr)
      scale = NamedScale("Major", 7, kMajorSteps);
    else if (strstr(name, "(natural)") != nullptr)
      scale = NamedScale("Minor", 7, minor);
    else if (strstr(name, "(harmonic)") != nullptr)
      scale = NamedScale("Harmonic Minor", 7, harmonic);
    else if (strstr(name, "(melodic)") != nullptr)
      scale = NamedScale("Melodic Minor", 7, melodic);
  }
  // Mode 1 has no bass track, so the null bass instrument and the key 36 are not used.
  return MakeProgressionPreview(progression, nullptr, instrument, nullptr, 1, 36, voicing, true,
                                &scale);
}
