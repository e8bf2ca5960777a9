#pragma once

#include <cstdint>

class HarmonyContext;
class NoteGroupArray;
class PhraseNoteList;
class PhraseInstance;
class PhraseProcessor;

// "Rhythm Mapper": the phrase the instance keeps for it (its mapper notes)
// put onto the rhythm notes, either group by group onto the rhythm events
// or cut along the rhythm keeping its length and shape.
void DescribeRhythmMapper(PhraseProcessor* processor);
void GenerateRhythmMapper(PhraseProcessor* processor, PhraseInstance* instance,
                          HarmonyContext* context);

constexpr int32_t kMapDirect = 0;
constexpr int32_t kMapPreserveShape = 1;
// Mapping options.
constexpr int32_t kMapUseRhythmLength = 1;
constexpr int32_t kMapJoinNotes = 2;
constexpr int32_t kMapRemoveOutOfRhythm = 4;
// Onsets closer than this are one rhythm event and one note group.
constexpr int32_t kMapTolerance = 16;

// Repeats the rhythm after itself (shifted by the span, or by the last
// event's end rounded up to a beat when that reaches past it; the span
// doubles each time) until it has `wanted` events; returns the span the
// repeats reach. Stops where positions would leave the song.
int64_t ExtendRhythmToCount(PhraseNoteList& rhythm, int32_t wanted, int64_t span);
// Direct 1:1 mapping: group k of the source goes onto rhythm event k, its
// notes keeping their place inside the group in proportion to the span up
// to the next event (or `span` after the last); appended to `out`. True
// when a note was mapped, with the end of the last one in last_end.
bool MapGroupsOntoRhythm(const PhraseNoteList& source, const NoteGroupArray& groups,
                         const PhraseNoteList& rhythm, int64_t span, int32_t options,
                         PhraseNoteList& out, int64_t* last_end);
