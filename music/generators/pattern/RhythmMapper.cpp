/*
 * Puts a stored phrase onto the rhythm notes and writes the result as the phrase's notes. The
 * rhythm is first reduced to distinct onsets; without any, the output stays empty.
 * Shape-preserving mode hands the work to the note list and leaves the instance's length alone.
 * Direct mode groups the source by onset, repeats the rhythm until there is an event for each
 * group, maps group to event and then sets a new length from the last mapped note.
 */
#include "music/generators/pattern/RhythmMapper.h"

#include <algorithm>
#include <cmath>

#include "music/generators/rhythm/RhythmCommon.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/notes/NoteGroup.h"
#include "music/phrases/notes/PhraseNoteList.h"
#include "music/phrases/processors/PhraseProcessor.h"

namespace {

constexpr int32_t kControlButton = 28;
constexpr int32_t kAllOptions = 31;

}  // namespace

// Each pass appends a shifted copy of the whole list, so the count doubles and may pass the wanted
// one: 3 events, 10 wanted and a span of 1024 give 6, then 12, and 4096 is returned.
int64_t ExtendRhythmToCount(PhraseNoteList& rhythm, int32_t wanted, int64_t span) {
  while (rhythm.CountEvents() > 0 && rhythm.CountEvents() < wanted) {
    const int64_t end = rhythm.EventAt(rhythm.CountEvents() - 1).End();
    const int64_t shift =
        end > span
            ? SnapTickUp(int32_t(std::min<int64_t>(end, kMaxWorkingLength)), kTicksPerQuarter)
            : span;
    const int32_t n = rhythm.CountEvents();
    // Tests the last event, which in an ordered list has the latest start, before the pass adds
    // anything; so no partial copy is left behind.
    if (int64_t(rhythm.EventAt(n - 1).start) + shift > kMaxWorkingLength) break;
    for (int32_t i = 0; i < n; i++) {
      PhraseNoteEvent e = rhythm.EventAt(i);
      e.start = int32_t(e.start + shift);
      rhythm.AppendEvent(e);
    }
    // A rhythm that does not move (an empty phrase) still doubles its
    // count, so the walk ends.
    span = 2 * span;
  }
  return span;
}

bool MapGroupsOntoRhythm(const PhraseNoteList& source, const NoteGroupArray& groups,
                         const PhraseNoteList& rhythm, int64_t span, int32_t options,
                         PhraseNoteList& out, int64_t* last_end) {
  // Whatever exceeds the shorter of the two lists has no partner and is not mapped.
  const int32_t mapped = std::min(rhythm.CountEvents(), groups.CountItems());
  bool any = false;
  for (int32_t a = 0; a < mapped; a++) {
    const PhraseNoteEvent& r = rhythm.EventAt(a);
    // The event's slot runs from its start to T, and the group is stretched or squeezed to fill
    // it. A note 64 ticks into a group of 256, put on an event at 1024 with the next at 1536,
    // lands at 1024 + 0.25 * 512 = 1152.
    const int64_t T = a + 1 < rhythm.CountEvents() ? rhythm.EventAt(a + 1).start : span;
    const NoteGroup& group = groups[a];
    for (int32_t k = 0; k < group.indexes.CountItems(); k++) {
      PhraseNoteEvent note = source.EventAt(group.indexes[k]);
      // A group without a span (the last one at the list's end) keeps its
      // notes on the event's start.
      const double offset =
          group.length > 0 ? double(note.start - group.start) / group.length * double(T - r.start)
                           : 0.0;
      const int64_t start = r.start + int64_t(std::trunc(offset));
      note.start = int32_t(std::clamp<int64_t>(start, 0, kMaxWorkingLength));
      // With the rhythm's length a note may ring past T; otherwise it is cut there, down to 0 when
      // it starts at or after T.
      if ((options & kMapUseRhythmLength) != 0) {
        note.length = r.length;
      } else if (int64_t(note.start) + note.length > T) {
        note.length = int32_t(std::max<int64_t>(T - note.start, 0));
      }
      *last_end = note.End();
      any = true;
      out.AppendEvent(note);
    }
  }
  return any;
}

void DescribeRhythmMapper(PhraseProcessor* processor) {
  processor->name = "Rhythm Mapper";
  processor->kind_flags = PhraseProcessor::kKindRhythmMapper | PhraseProcessor::kKindKeepsHistory;
  processor->run = GenerateRhythmMapper;
  AddOptionParam(
      processor, "mapping", "Rhythm Mapping|Direct 1:1 Mapping|Preserve Phrase Shape",
      "Specify how to apply the rhythm to the original phrase\n\n[b]Direct 1:1 Mapping[/b]:\n"
      "    [d1]Each phrase event is mapped to the corresponding rhythm event.\n"
      "    [d1]The rhythm should have about the same density as the phrase; rhythm events "
      "beyond the phrase's events make the phrase shorter.\n\n[b]Preserve Phrase Shape[/b]:\n"
      "    [d1]The phrase keeps its length and shape, and its notes are split along the rhythm "
      "like the [b]Apply Rhythm[/b] variation does.",
      kControlChoice, 1, kMapDirect);
  ProcessorParam* options = AddOptionParam(
      processor, "opt",
      "Mapping Options|Use Rhythm Note Length (Direct 1:1 Mapping)|Join Notes Before Applying "
      "Rhythm (Preserve Phrase Shape)|Remove Out-Of-Rhythm Notes (Preserve Phrase Shape)",
      "Specify options for the rhythm mapping.", kControlBitSet17, kAllOptions,
      kMapUseRhythmLength | kMapJoinNotes);
  options->flags = ProcessorParam::kConstant | ProcessorParam::kDisplayBit9;
  AddOptionParam(processor, "restore", "Restore Original Phrase",
                 "Restore original phrase which is stored internally in Rhythm Mapper",
                 kControlButton, 1, 0);
}

void GenerateRhythmMapper(PhraseProcessor* processor, PhraseInstance* instance, HarmonyContext*) {
  if (instance == nullptr || processor->CountParams() < 2) return;
  PhraseDef& def = instance->GetPhraseDef();
  PhraseNoteList rhythm;
  rhythm.Transfer().ExtractRhythm(def.rhythm_notes, kMapTolerance, false, -1);
  // Cleared before the test below, so an empty rhythm leaves no notes from an earlier run.
  def.notes.Clear(-1);
  if (rhythm.CountEvents() == 0) return;
  processor->EnsureParamSeeds(0);
  const int32_t mode = ParamInt(processor, 0, instance, kMapDirect, kMapPreserveShape);
  const int32_t options = ParamInt(processor, 1, instance, 0, kAllOptions);
  // Read from the instance's own copy and not from the output, so running again does not map an
  // already mapped phrase.
  const PhraseNoteList& source = instance->mapper_notes;

  if (mode == kMapPreserveShape) {
    def.notes = source;
    def.notes.Transfer().ApplyRhythm(rhythm, (options & kMapJoinNotes) != 0,
                                     (options & kMapRemoveOutOfRhythm) != 0);
    return;
  }
  NoteGroupArray groups;
  // Uses the tolerance the rhythm was extracted with, so that a chord with slightly spread onsets
  // counts as one on both sides.
  source.GroupNotes(groups, kMapTolerance, false);
  const int64_t span =
      ExtendRhythmToCount(rhythm, groups.CountItems(), std::max(instance->GetLength(), 0));
  int64_t last_end = 0;
  const bool any = MapGroupsOntoRhythm(source, groups, rhythm, span, options, def.notes, &last_end);
  def.notes.SortByStart();
  // Without mapped notes there is no end to take: the lengths stay.
  if (!any) return;
  // Taken from the note mapped last, before the sort. List and instance get the same value so that
  // their lengths agree.
  const int32_t length =
      SnapTickUp(int32_t(std::clamp<int64_t>(last_end, 0, kMaxWorkingLength)), kTicksPerQuarter);
  def.notes.SetLength(length);
  instance->SetLength(length);
}
