#include "music/generators/pattern/ModernChordPattern.h"

#include <algorithm>
#include <vector>

#include "music/generators/rhythm/RhythmCommon.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/notes/PhraseNoteList.h"
#include "music/phrases/processors/PhraseProcessor.h"

namespace {

constexpr int32_t kSixteenth = 64;
constexpr int32_t kChordTones = 5;  // root, 3rd, 5th, 7th, 9th
constexpr int32_t kChordBits = 2 * kChordTones;
constexpr int32_t kBassOctaves = 3;

enum Param {
  kChordPlacement,
  kChordNotes,
  kPolyphony,
  kChordLength,
  kBassPlacement,
  kBassNote,
  kBassOctave,
  kBassLength,
  kParamCount
};

PhraseNoteEvent Tone(const PhraseNoteEvent& beat, uint32_t flags, int32_t index, int32_t octave,
                     int32_t length) {
  PhraseNoteEvent e;
  e.start = beat.start;
  e.start_offset = beat.start_offset;
  e.length = length;
  e.level = beat.level;
  e.flags = flags;
  e.note_index = int8_t(index);
  e.octave = int8_t(octave);
  return e;
}

// What runs to the next event: from its start to `to`, less a sixteenth
// (but at least a sixteenth) when asked.
int32_t LengthTo(int64_t to, int32_t start, bool less) {
  int64_t length = to - start;
  if (less) length = std::max<int64_t>(length - kSixteenth, kSixteenth);
  return int32_t(std::clamp<int64_t>(length, 0, kMaxWorkingLength));
}

}  // namespace

void DescribeModernChordPatternGenerator(PhraseProcessor* processor) {
  processor->name = "Modern Chord Pattern Generator";
  processor->kind_flags = PhraseProcessor::kKindKeepsHistory;
  processor->run = GenerateModernChordPattern;
  const struct {
    const char* key;
    const char* label;
    int32_t kind;
    float max, value;
    const char* help;
  } params[] = {
      {"chordplacement", "Chord Placement|None|Auto|All", kControlChoice, 2, 1,
       "Select which events represent chord notes."},
      {"chordnote",
       "Chord Notes|Root|3rd|5th|7th|9th|Root -1 Octave|3rd -1 Octave|5th -1 Octave|7th -1 "
       "Octave|9th -1 Octave",
       kControlBitSet17, 1023, 7, "Select the usable chord notes. You can select multiple values."},
      {"chordpolyphony", "Chord Polyphony|Full Polyphony|One Chord Note At A Time", kControlChoice,
       3, 0, "Chord notes usage: polyphonic or monophonic."},
      {"chordnotelen",
       "Chord Note Length|As In Rhythm|Until Next Chord|Until Next Chord-16th Note|16th Note",
       kControlChoice, 3, 2, "Chord notes length option"},
      {"bassplacement", "Bass Placement|None|Auto|All", kControlChoice, 2, 1,
       "Select which events represent bass notes."},
      {"bassnote", "Bass Note|Random|Chord Root|3rd|5th", kControlChoice, 3, 0,
       "Select the bass note. You can specify octave offset below."},
      {"bassoctave", "Bass Note Octave|-1|-2|-3", kControlBitSet17, 15, 1,
       "Select the bass note octave offset. You can select multiple values."},
      {"bassnotelen",
       "Bass Note Length|As In Rhythm|Until Next Bass|Until Next Bass-16th Note|16th Note",
       kControlChoice, 3, 3, "Chord notes length option"},
  };
  for (const auto& p : params)
    AddOptionParam(processor, p.key, p.label, p.help, p.kind, p.max, p.value);
}

void GenerateModernChordPattern(PhraseProcessor* processor, PhraseInstance* instance,
                                HarmonyContext*) {
  if (instance == nullptr || processor->CountParams() < kParamCount) return;
  const int32_t P = ParamInt(processor, kChordPlacement, instance, kPlaceNone, kPlaceAll);
  const int32_t C = ParamInt(processor, kChordNotes, instance, 0, (1 << kChordBits) - 1);
  // "Chord Polyphony" declares four values but offers two.
  const bool one_at_a_time = ParamInt(processor, kPolyphony, instance, 0, 1) != 0;
  const int32_t CL = ParamInt(processor, kChordLength, instance, 0, kLength16th);
  const int32_t BP = ParamInt(processor, kBassPlacement, instance, kPlaceNone, kPlaceAll);
  const int32_t BN = ParamInt(processor, kBassNote, instance, 0, 3);
  const int32_t BO = ParamInt(processor, kBassOctave, instance, 0, (1 << kBassOctaves) - 1);
  const int32_t BL = ParamInt(processor, kBassLength, instance, 0, kLength16th);
  RandomState state = SeededState(processor, kChordPlacement);
  const int32_t N = std::max(instance->GetLength(), 0);

  PhraseDef& def = instance->GetPhraseDef();
  std::vector<const PhraseNoteEvent*> beats;
  for (int32_t i = 0; i < def.rhythm_notes.CountEvents(); i++)
    if (!def.rhythm_notes.EventAt(i).IsDeleted()) beats.push_back(&def.rhythm_notes.EventAt(i));
  def.notes.Clear(N);

  int32_t random_bass = 0;
  if (BN == 0) random_bass = std::min(PickIndex(3, RandomFloat(&state)), 2);
  const int32_t bass_index = BN == 0 ? random_bass : BN - 1;
  std::vector<int32_t> chord_bits;
  for (int32_t k = 0; k < kChordBits; k++)
    if ((C & (1 << k)) != 0) chord_bits.push_back(k);

  std::vector<PhraseNoteEvent> out;
  std::vector<size_t> pending;
  int32_t last_bass = -1;
  // Two long notes at the start: the first is a bass event, not a chord.
  const bool first_is_bass =
      P == kPlaceAuto && BP == kPlaceAuto && !beats.empty() &&
      beats[0]->length >= kLongRhythmNote &&
      beats[std::min<size_t>(1, beats.size() - 1)]->length >= kLongRhythmNote;
  for (size_t i = 0; i < beats.size(); i++) {
    const PhraseNoteEvent& beat = *beats[i];
    const bool exception = i == 0 && first_is_bass;
    const bool chord =
        !exception && (P == kPlaceAll || (P == kPlaceAuto && beat.length >= kLongRhythmNote));
    if (chord) {
      if (CL == kLengthToNext || CL == kLengthToNextLess16th) {
        for (size_t k : pending)
          out[k].length = LengthTo(beat.start, out[k].start, CL == kLengthToNextLess16th);
        pending.clear();
      }
      const int32_t length = CL == kLength16th ? kSixteenth : beat.length;
      auto add = [&](int32_t bit) {
        if (CL == kLengthToNext || CL == kLengthToNextLess16th) pending.push_back(out.size());
        out.push_back(
            Tone(beat, kModernChordFlags, bit % kChordTones, bit >= kChordTones ? -1 : 0, length));
      };
      if (!one_at_a_time) {
        for (int32_t bit : chord_bits) add(bit);
      } else if (!chord_bits.empty()) {
        const int32_t n = int32_t(chord_bits.size());
        add(chord_bits[size_t(std::min(PickIndex(n, RandomFloat(&state)), n - 1))]);
      }
    }
    const bool bass =
        exception || BP == kPlaceAll || (BP == kPlaceAuto && beat.length < kLongRhythmNote);
    if (!bass) continue;
    if (last_bass >= 0 && (BL == kLengthToNext || BL == kLengthToNextLess16th)) {
      PhraseNoteEvent& first = out[size_t(last_bass)];
      first.length = LengthTo(beat.start, first.start, BL == kLengthToNextLess16th);
    }
    const int32_t length = BL == kLength16th ? kSixteenth : beat.length;
    // Without octaves there is no group: nothing of a later event is
    // taken for its first note.
    last_bass = BO != 0 ? int32_t(out.size()) : -1;
    for (int32_t o = 0; o < kBassOctaves; o++)
      if ((BO & (1 << o)) != 0)
        out.push_back(Tone(beat, kModernBassFlags, bass_index, -1 - o, length));
  }
  if (last_bass >= 0 && (BL == kLengthToNext || BL == kLengthToNextLess16th)) {
    PhraseNoteEvent& first = out[size_t(last_bass)];
    first.length = LengthTo(N, first.start, BL == kLengthToNextLess16th);
  }
  for (const PhraseNoteEvent& e : out) def.notes.AppendEvent(e);
  def.notes.SortByStart();
}
