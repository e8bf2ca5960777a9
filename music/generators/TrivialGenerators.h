#pragma once

#include <cstdint>

class PhraseNoteList;
class PhraseProcessor;

// The note work of the three small generators, on the lists a placed phrase
// hands them. The placed-phrase object that owns those lists (its rhythm
// notes, its notes and its length) is still to come; its run functions
// will call these.

// "Manual Editing": one "snap" choice (1/4 .. 1/64, default 1/4) that the
// phrase editor reads.
void AddManualEditingParams(PhraseProcessor* processor);
// The user's own notes become the rhythm: each copied with start offset 0,
// expression 1.0, the generated-absolute designation and no pitch bytes
// (rhythm events carry no pitch). The rhythm's length is the fixed beats x 256, or when that is 0
// the last note end rounded up to a whole beat (0 without notes).
void GenerateManualEditingRhythm(const PhraseNoteList& own, int32_t fixed_beats,
                                 PhraseNoteList* rhythm);
// "Dummy": the notes become the rhythm (length, starts, lengths, levels),
// every event an absolute middle C.
void GenerateDummyNotes(const PhraseNoteList& rhythm, PhraseNoteList* notes);
// "Rest": no notes, the phrase's length.
void GenerateRestNotes(int32_t phrase_length, PhraseNoteList* notes);

constexpr int32_t kDummyNote = 60;

// Describe functions: name, kind word and parameters on the processor.
void DescribeManualEditing(PhraseProcessor* processor);
void DescribeDummy(PhraseProcessor* processor);
void DescribeRest(PhraseProcessor* processor);
