#include "music/generators/pattern/GenericGenerator.h"

#include <algorithm>
#include <cmath>

#include "music/generators/pattern/NoteSelection.h"
#include "music/generators/rhythm/RhythmCommon.h"
#include "music/library/chords/Chord.h"
#include "music/phrases/harmony/HarmonyContext.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/notes/PhraseNoteList.h"
#include "music/phrases/processors/PhraseProcessor.h"

namespace {

constexpr int32_t kMaxFoldedChordSize = 12;
constexpr float kAccentBonus = 0.3f;
constexpr int32_t kPartialBits = 15;

int32_t Round(float v) {
  return int32_t(std::floor(v + 0.5f));
}

// The count of a partial chord from the allowed set (bit 0 one note ...
// bit 3 four notes).
int32_t PartialCount(int32_t allowed, float x) {
  const int32_t two = int32_t(1.99f * x), three = int32_t(2.99f * x);
  switch (allowed) {
    case 2:
      return 2;
    case 4:
      return 3;
    case 8:
      return 4;
    case 3:
      return 1 + two;
    case 5:
      return 1 + 2 * two;
    case 6:
      return 2 + two;
    case 7:
      return 1 + three;
    case 9:
      return 1 + 3 * two;
    case 10:
      return 2 + 2 * two;
    case 11:
      return 1 + three == 3 ? 4 : 1 + three;
    case 12:
      return 3 + two;
    case 13:
      return 1 + three == 1 ? 1 : 2 + three;
    case 14:
      return 2 + three;
    case 15:
      return 1 + int32_t(3.99f * x);
    default:
      return 1;
  }
}

void Add(GenericSlot& slot, const PhraseNoteEvent& entry, uint32_t flags) {
  if (slot.count >= kMaxSlotNotes) return;
  const int32_t i = slot.count++;
  slot.flags[i] = flags;
  slot.note_index[i] = entry.note_index;
  slot.steps[i] = entry.steps;
  slot.semitones[i] = entry.semitones;
  slot.octave[i] = entry.octave;
}

// The slot owning the notes a repeat points at; chains only point back,
// so the walk ends.
int32_t Owner(const std::vector<GenericSlot>& slots, int32_t i) {
  while (i > 0 && slots[size_t(i)].link < 0) i = std::max(0, i + slots[size_t(i)].link);
  return i;
}

}  // namespace

int32_t ArgMaxSlotWeight(int32_t count, const GenericSlot* slots) {
  float best = -1.0f;
  int32_t index = -1;
  for (int32_t i = 0; i < count; i++)
    if (slots[i].weight > best) {
      best = slots[i].weight;
      index = i;
    }
  return index;
}

void MarkSlotRepeats(RandomState* state, std::vector<GenericSlot>& slots, float last,
                     float second_last) {
  const int32_t S = int32_t(slots.size());
  auto link = [&](int32_t i) -> int32_t& { return slots[size_t(i)].link; };
  const int32_t second = S >= 3 ? Round(float(S - 2) * second_last) : 0;
  for (int32_t n = 0; n < second; n++) {
    const float x = RandomFloat(state);
    int32_t e = !(x >= 0.0f) ? 0 : x > 0.99f ? S - 3 : std::min(int32_t(float(S - 2) * x), S - 3);
    e += 2;
    if (link(e) == kRepeatSecondLast) {
      int32_t found = -1;
      for (int32_t j = e + 1; j < S && found < 0; j++)
        if (link(j) != kRepeatSecondLast) found = j;
      for (int32_t j = e - 1; j >= 2 && found < 0; j--)
        if (link(j) != kRepeatSecondLast) found = j;
      if (found < 0) continue;
      e = found;
    }
    link(e) = kRepeatSecondLast;
  }
  const int32_t first = S >= 2 ? Round(float(S - 1) * last) : 0;
  for (int32_t n = 0; n < first; n++) {
    RandomFloat(state);
    const float x = RandomFloat(state);
    int32_t e = !(x >= 0.0f) ? 0 : x > 0.99f ? S - 2 : std::min(int32_t(float(S - 1) * x), S - 2);
    e += 1;
    if (link(e) < 0) {
      int32_t found = -1;
      for (int32_t j = e + 1; j < S && found < 0; j++)
        if (link(j) == 0) found = j;
      for (int32_t j = e - 1; j >= 1 && found < 0; j--)
        if (link(j) == 0) found = j;
      if (found < 0) continue;
      e = found;
    }
    link(e) = kRepeatLast;
  }
}

void AssignSlotContent(RandomState* state, std::vector<GenericSlot>& slots, float full_share,
                       float other_share, int32_t allowed_partial, int32_t chord_size) {
  const int32_t S = int32_t(slots.size());
  int32_t own = 0;
  for (const GenericSlot& slot : slots) own += slot.link == 0;
  const int32_t full = Round(float(own) * full_share);
  int32_t other = Round(float(own) * other_share);
  if (full + other > own) other = own - full;
  for (GenericSlot& slot : slots) {
    slot.weight = RandomFloat(state);
    if (slot.level == -1) slot.weight += kAccentBonus;
  }
  auto choose = [&](int32_t wanted, int32_t content) {
    for (int32_t n = 0; n < wanted; n++) {
      int32_t i;
      while ((i = ArgMaxSlotWeight(S, slots.data())) >= 0 && slots[size_t(i)].link != 0)
        slots[size_t(i)].weight = -1.0f;
      if (i < 0) return;
      slots[size_t(i)].content = content;
      slots[size_t(i)].weight = -1.0f;
    }
  };
  choose(full, kSlotFullChord);
  choose(other, kSlotOther);
  for (GenericSlot& slot : slots) {
    if (slot.link != 0 || slot.content >= 0) continue;
    const int32_t count = PartialCount(allowed_partial, RandomFloat(state));
    slot.content = std::max(1, std::min(count, chord_size));
  }
}

void FillSlotNotes(RandomState* state, std::vector<GenericSlot>& slots,
                   const PhraseNoteArray& chord_selection, const PhraseNoteArray& other_selection,
                   int32_t chord_size) {
  const int32_t chord_n = std::min(chord_selection.CountItems(), kMaxSlotNotes);
  const int32_t other_n = std::min(other_selection.CountItems(), kMaxSlotNotes);
  const int32_t folded = chord_size <= kMaxFoldedChordSize ? chord_size : kDefaultChordSize;
  float weights[kMaxSlotNotes];
  for (GenericSlot& slot : slots) {
    if (slot.link != 0) continue;
    if (slot.content == kSlotFullChord) {
      for (int32_t i = 0; i < chord_n; i++)
        Add(slot, chord_selection[i], chord_selection[i].flags | PhraseNoteEvent::kGenerated);
    } else if (slot.content > 0) {
      for (int32_t i = 0; i < chord_n; i++) weights[i] = RandomFloat(state);
      int32_t placed = 0;
      while (placed < slot.content) {
        int32_t best = -1;
        for (int32_t i = 0; i < chord_n; i++)
          if (weights[i] > 0.0f && (best < 0 || weights[i] > weights[best])) best = i;
        if (best < 0) break;
        weights[best] = -1.0f;
        const PhraseNoteEvent& entry = chord_selection[best];
        const bool optional =
            (entry.flags & PhraseNoteEvent::kChordNote) != 0 && (entry.flags & kOptionalEntry) != 0;
        if (optional && entry.note_index >= folded) continue;
        Add(slot, entry, entry.flags | PhraseNoteEvent::kGenerated);
        placed++;
      }
    } else if (slot.content == kSlotOther && slot.count == 0 && other_n > 0) {
      const float x = RandomFloat(state);
      const int32_t i = !(x >= 0.0f) ? 0
                        : x > 0.999f ? other_n - 1
                                     : std::min(int32_t(float(other_n) * x), other_n - 1);
      Add(slot, other_selection[i], other_selection[i].flags);
    }
  }
}

void DescribeGenericGenerator(PhraseProcessor* processor) {
  processor->name = "Generic Generator";
  processor->kind_flags = PhraseProcessor::kKindKeepsHistory;
  processor->run = GenerateGeneric;
  ProcessorParam* usage = AddOptionParam(
      processor, "chordscalenotes", "Note Usage",
      "Specify the proportion of chord (polyphonic) and 'other' (monophonic) notes.\n'Other' "
      "notes are scale notes by default, but\nit is possible to set up 'chord' and 'other' notes "
      "individually.",
      kControlShares, 100, 88);
  usage->format = "%.0f";
  usage->tick_label[0] = "Chord Notes: %.0f %%";
  usage->tick_label[2] = "Other Notes: %.0f %%";
  ProcessorParam* partial = AddOptionParam(
      processor, "partialpoly", "Partial Polyphony",
      "Specify the percentage of using partial polyphony (a few chord notes but not all)",
      kControlSlider, 100, 30);
  partial->format = "%.0f %%";
  partial->tick_label[0] = "NONE";
  partial->tick_label[2] = "ALL";
  AddOptionParam(processor, "allowedpartialpoly", "Allowed Partial Polyphony|1|2|3|4",
                 "Specify the partial polyphony to be used.\nThis is an optional setting.",
                 kControlBitSet17, kPartialBits, 2);
  ProcessorParam* repetition = AddOptionParam(
      processor, "noterepetition", "Note Repetition",
      "Specify how notes or polyphonic note groups are repeated.\nIt is possible to repeat the "
      "last or second last note or note group.",
      kControlTwoShares, 100, 0);
  repetition->value2 = 20;
  repetition->value3 = 80;
  repetition->format = "%.0f";
  repetition->tick_label[3] = "Repeat Last: %.0f %%";
  repetition->tick_label[4] = "Other";
  repetition->tick_label[5] = "Second Last: %.0f %%";
  repetition->tick_label[6] = "Other";
  ProcessorParam* chord =
      AddOptionParam(processor, "chdnotesel",
                     "'Chord' Notes:", "Set which notes the phrase generator uses as chord notes.",
                     kControlNoteSelection, 15, 0);
  chord->format = "#1,#2,#3,(#4),(#5),(#6),(#7)";
  ProcessorParam* other = AddOptionParam(
      processor, "othnotesel",
      "'Other' Notes:", "Set which notes the phrase generator uses as non-chord notes.",
      kControlNoteSelection, 15, 0);
  other->format = "I,II,III,IV,V,VI,VII";
}

void GenerateGeneric(PhraseProcessor* processor, PhraseInstance* instance,
                     HarmonyContext* context) {
  if (instance == nullptr || processor->CountParams() < 6) return;
  const int32_t N = std::max(instance->GetLength(), 0);
  const int32_t chord_size = ChordSizeAt(context, instance->GetPos());
  // Shares read as stored, without their curves.
  const float usage = ClampValue(processor->GetParamConstant(0), 0, 100) / 100.0f;
  const float partial = ClampValue(processor->GetParamConstant(1), 0, 100) / 100.0f;
  const int32_t allowed = ParamInt(processor, 2, instance, 0, kPartialBits);
  const float last = ClampValue(processor->GetParamConstant(3), 0, 100) / 100.0f;
  const float second_last = ClampValue(processor->GetParamValue2(3), 0, 100) / 100.0f;

  PhraseDef& def = instance->GetPhraseDef();
  const PhraseNoteList& rhythm = def.rhythm_notes;
  std::vector<GenericSlot> slots;
  bool any = false;
  int32_t previous = 0;
  for (int32_t i = 0; i < rhythm.CountEvents(); i++) {
    const PhraseNoteEvent& beat = rhythm.EventAt(i);
    if (beat.IsDeleted() || (any && beat.start == previous)) continue;
    any = true;
    previous = beat.start;
    GenericSlot& slot = slots.emplace_back();
    slot.start = beat.start;
    slot.level = int8_t(beat.level);
    slot.length = beat.length;
  }
  RandomState state = SeededState(processor, 0);
  MarkSlotRepeats(&state, slots, last, second_last);
  AssignSlotContent(&state, slots, (1.0f - partial) * usage, 1.0f - usage, allowed, chord_size);
  PhraseNoteArray chord_selection, other_selection;
  ParseNoteSelection(chord_selection, processor->ParamAt(4)->format);
  ParseNoteSelection(other_selection, processor->ParamAt(5)->format);
  FillSlotNotes(&state, slots, chord_selection, other_selection, chord_size);

  PhraseNoteList& notes = def.notes;
  notes.Clear(N);
  for (int32_t i = 0; i < int32_t(slots.size()); i++) {
    const GenericSlot& slot = slots[size_t(i)];
    const GenericSlot& owner = slots[size_t(Owner(slots, i))];
    for (int32_t n = 0; n < owner.count; n++) {
      PhraseNoteEvent e;
      e.start = slot.start;
      e.length = slot.length;
      e.level = uint8_t(slot.level);
      e.flags = owner.flags[n] | PhraseNoteEvent::kGenerated;
      e.note_index = owner.note_index[n];
      e.steps = owner.steps[n];
      e.semitones = owner.semitones[n];
      e.octave = owner.octave[n];
      notes.AppendEvent(e);
    }
  }
}
