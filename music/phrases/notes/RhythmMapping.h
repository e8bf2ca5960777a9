#pragma once

#include <cstdint>

class NoteGroupArray;
class PhraseInstance;
class PhraseNoteList;
struct NoteGroup;
struct PhraseNoteEvent;

// Laying the onset groups of a phrase onto the events of a rhythm: group k
// goes into the span of rhythm event k (its start to the next event's
// start, or the end tick after the last), keeping the inner timing of the
// group in proportion. The caller walks the rhythm's events in order and
// sorts the output afterwards.
struct RhythmMappingInputs {
  static constexpr int32_t kUseRhythmLength = 0x1;

  const NoteGroupArray& groups;
  const PhraseNoteList& rhythm;
  int32_t end_tick;
  PhraseNoteList& output;
  // Its rendered notes are what the group indexes point to.
  PhraseInstance& instance;
  int32_t options;
};

void MapGroupToRhythmEvent(RhythmMappingInputs& inputs, const PhraseNoteEvent& rhythm_event,
                           int32_t k);
// One note of group g into the span from..to; a group without length puts
// every note at the span's start.
void PlaceGroupNote(RhythmMappingInputs& inputs, int32_t index, const NoteGroup& group,
                    int32_t from, int32_t to, int32_t rhythm_length);
