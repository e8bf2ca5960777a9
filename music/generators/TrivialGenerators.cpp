/*
 * Holds the simplest generators: one turns a phrase's own notes into a rhythm, one puts a single
 * fixed pitch on a rhythm, and one leaves a phrase silent. The describe functions set names,
 * parameters or kind flags but no run function, which the caller has to attach.
 */
#include "music/generators/TrivialGenerators.h"

#include <algorithm>

#include "music/generators/variations/detail/VariationParams.h"
#include "music/notes/TimeSignature.h"
#include "music/phrases/notes/PhraseNoteList.h"
#include "music/phrases/processors/PhraseProcessor.h"

namespace {
constexpr int32_t kTicksPerBeat = 256;

// Replaces only the pitch designation and the flags; the event's timing and level stay as they
// were.
void MakeAbsoluteMiddleC(PhraseNoteEvent* e) {
  e->flags = PhraseNoteEvent::kGeneratedAbsolute;
  e->note_index = kDummyNote;
  e->steps = 0;
  e->semitones = 0;
  e->octave = 0;
}
}  // namespace

void AddManualEditingParams(PhraseProcessor* processor) {
  ProcessorParam* snap = processor->AddParam(-1);
  snap->key = "snap";
  snap->label = "Snap|1/4|1/8|1/16|1/32|1/64";
  snap->kind = kVariationChoiceKind;
  snap->flags = ProcessorParam::kConstant | ProcessorParam::kDisplayBit6;
  snap->caps = kVariationChoiceCaps;
  snap->min = 0.0f;
  // Five choices, numbered 0 to 4; the default 0 is 1/4.
  snap->max = 4.0f;
  snap->value = 0.0f;
}

void GenerateManualEditingRhythm(const PhraseNoteList& own, int32_t fixed_beats,
                                 PhraseNoteList* rhythm) {
  rhythm->Clear(-1);
  // The product is formed in 64 bits and then clamped: 4 beats give 1024 ticks, a negative count
  // gives 0, and a huge one stops at INT32_MAX.
  rhythm->Clear(int32_t(std::clamp<int64_t>(int64_t(fixed_beats) * kTicksPerBeat, 0, INT32_MAX)));
  int64_t last_end = 0;
  for (int32_t i = 0; i < own.CountEvents(); i++) {
    const PhraseNoteEvent& source = own.EventAt(i);
    if (source.IsDeleted()) continue;
    // Works on a copy, so the phrase's own notes keep their pitch, offset and expression.
    PhraseNoteEvent e(source);
    e.start_offset = 0;
    e.expression = 1.0f;
    e.flags = PhraseNoteEvent::kGeneratedAbsolute;
    e.note_index = 0;
    e.steps = 0;
    e.semitones = 0;
    e.octave = 0;
    last_end = std::max(last_end, e.End());
    rhythm->AppendEvent(e);
  }
  // Without a fixed length, the rhythm ends on the beat after its last note: an end at 700 gives
  // 768. Capping the end one beat below INT32_MAX leaves room for rounding up.
  if (rhythm->Length() == 0)
    rhythm->SetLength(
        SnapTickUp(int32_t(std::min<int64_t>(last_end, INT32_MAX - kTicksPerBeat)), kTicksPerBeat));
}

// The previous contents of the notes are replaced. Deleted events are copied along but keep their
// old pitch.
void GenerateDummyNotes(const PhraseNoteList& rhythm, PhraseNoteList* notes) {
  notes->CopyFrom(rhythm);
  for (int32_t i = 0; i < notes->CountEvents(); i++) {
    PhraseNoteEvent& e = notes->EventAt(i);
    if (!e.IsDeleted()) MakeAbsoluteMiddleC(&e);
  }
}

void GenerateRestNotes(int32_t phrase_length, PhraseNoteList* notes) {
  // A negative length counts as 0.
  notes->Clear(std::max(phrase_length, 0));
}

void DescribeManualEditing(PhraseProcessor* processor) {
  processor->name = kManualEditingName;
  AddManualEditingParams(processor);
}

void DescribeDummy(PhraseProcessor* processor) {
  processor->name = "Dummy";
  processor->params.Reset();  // empty, room for one
}

void DescribeRest(PhraseProcessor* processor) {
  processor->name = "Rest";
  // The kind flag marks the processor as a rest; no parameters are added.
  processor->kind_flags = PhraseProcessor::kKindRest;
}
