#pragma once

#include <cstdint>
#include <vector>

#include "framework/support/Random.h"
#include "music/phrases/notes/PhraseNoteEvent.h"

class HarmonyContext;
class PhraseInstance;
class PhraseProcessor;

// "Generic Generator": each distinct rhythm onset becomes a slot that
// repeats the notes of the slot one or two before it, or holds a full
// chord, a partial chord or one 'other' note, all taken from the two note
// selections.
void DescribeGenericGenerator(PhraseProcessor* processor);
void GenerateGeneric(PhraseProcessor* processor, PhraseInstance* instance, HarmonyContext* context);

// A slot holds at most this many notes; longer selections are cut to it.
constexpr int32_t kMaxSlotNotes = 128;
constexpr int32_t kSlotUndecided = -2;
constexpr int32_t kSlotFullChord = 100;
constexpr int32_t kSlotOther = 0;
constexpr int32_t kRepeatLast = -1;
constexpr int32_t kRepeatSecondLast = -2;
// An entry "(#n)": used in partial chords only when the chord has note n.
constexpr uint32_t kOptionalEntry = PhraseNoteEvent::kNoOctaveFold;

struct GenericSlot {
  int32_t start = 0;
  int32_t link = 0;  // 0 own notes, -1 / -2 the notes of the slot that far back
  int32_t content = kSlotUndecided;
  int32_t level = 0;  // signed: the strong accent reads -1
  int32_t length = 0;
  float weight = 0.0f;
  int32_t count = 0;
  uint32_t flags[kMaxSlotNotes];
  int8_t note_index[kMaxSlotNotes];
  int8_t steps[kMaxSlotNotes];
  int8_t semitones[kMaxSlotNotes];
  int8_t octave[kMaxSlotNotes];
};

void MarkSlotRepeats(RandomState* state, std::vector<GenericSlot>& slots, float last,
                     float second_last);
void AssignSlotContent(RandomState* state, std::vector<GenericSlot>& slots, float full_share,
                       float other_share, int32_t allowed_partial, int32_t chord_size);
void FillSlotNotes(RandomState* state, std::vector<GenericSlot>& slots,
                   const PhraseNoteArray& chord_selection, const PhraseNoteArray& other_selection,
                   int32_t chord_size);
int32_t ArgMaxSlotWeight(int32_t count, const GenericSlot* slots);
