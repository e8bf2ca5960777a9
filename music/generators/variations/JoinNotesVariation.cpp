/*
 * Fuses a note with an equal note that begins where it ends, inside a phrase and, if switched on,
 * from one phrase of a track to the next. Inside a phrase the list's TieNotes does the work. The
 * range run ties and collects the phrases first and then lets JoinAcross work on neighbouring
 * pairs, so a phrase's own ties are done before its notes reach over its border.
 */
#include "music/generators/variations/detail/JoinNotesVariation.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "music/generators/variations/VariationFramework.h"
#include "music/generators/variations/detail/VariationParams.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/notes/PhraseNoteList.h"
#include "music/phrases/processors/PhraseProcessor.h"

namespace {
bool SwitchOn(const PhraseProcessor& processor, int32_t i, int32_t tick) {
  return TruncToInt(VariationValue(processor, i, tick)) != 0;
}

// Notes of `later` that a note of `earlier` reaches (its end on the track
// within the tolerance of their start, one rendered pitch) join that note,
// which takes over their end.
void JoinAcross(PhraseInstance& earlier, PhraseInstance& later) {
  PhraseNoteList& first = earlier.rendered_notes;
  PhraseNoteList& second = later.rendered_notes;
  // Brings starts in the later phrase onto the earlier phrase's time line, so both sides of the
  // comparison count from one origin.
  const int64_t shift = int64_t(later.GetPos()) - earlier.GetPos();
  bool joined = false;
  for (int32_t i = 0; i < first.CountEvents(); i++) {
    PhraseNoteEvent& a = first.EventAt(i);
    if (a.IsDeleted() || !a.HasValidNote()) continue;
    const int64_t end = a.End();
    for (int32_t j = 0; j < second.CountEvents(); j++) {
      const PhraseNoteEvent& b = second.EventAt(j);
      if (b.IsDeleted() || b.note_rendered != a.note_rendered) continue;
      const int64_t start = shift + b.start;
      if (start - end > kJoinTolerance || end - start > kJoinTolerance) continue;
      // The new end is that of the joined note. With phrases at 0 and 1024, a note at 768 and a
      // partner at 0 lasting 128, the length becomes 1024 + 128 - 768 = 384.
      a.length = int32_t(std::clamp<int64_t>(start + b.length - a.start, 0, INT32_MAX));
      // Marking keeps the indexes steady and hides the note from later notes of `first`; the purge
      // waits until both loops are done.
      second.MarkDeleted(j);
      joined = true;
      break;
    }
  }
  if (joined) second.PurgeDeleted();
}
}  // namespace

void DescribeJoinNotes(PhraseProcessor* processor) {
  processor->name = "Join Notes";
  processor->help = "Join notes with the same note that follows right after them.";
  processor->kind_flags = kJoinNotesKindFlags;
  processor->run = ApplyJoinNotes;
  processor->range_run = ApplyJoinNotesToRange;
  AddVariationSwitch(processor, "joinsame", "Join Same Notes", 0.0f,
                     "A note and the same note starting where it ends become one note.");
  AddVariationSwitch(processor, "acrossphrases", "Join Across Phrases", 0.0f,
                     "On a track, notes also join the same note that begins the next phrase.");
}

void ApplyJoinNotes(PhraseProcessor* processor, PhraseInstance* instance, HarmonyContext*) {
  if (processor == nullptr || instance == nullptr) return;
  if (SwitchOn(*processor, 0, instance->GetPos()))
    instance->rendered_notes.TieNotes(false, kJoinTolerance);
}

void ApplyJoinNotesToRange(PhraseProcessor* processor, VariationRange* range, HarmonyContext*) {
  if (processor == nullptr || range == nullptr) return;
  std::vector<PhraseInstance*> walk;
  ForEachRangePhrase(*range, [&](PhraseInstance& instance) {
    if (SwitchOn(*processor, 0, instance.GetPos()))
      instance.rendered_notes.TieNotes(false, kJoinTolerance);
    walk.push_back(&instance);
  });
  // Read once at tick 0 for the whole run, and independent of the first switch.
  if (!SwitchOn(*processor, 1, 0)) return;
  // From the last pair back, so that a note held over several phrases
  // gathers the whole chain.
  for (size_t k = walk.size(); k-- > 1;)
    if (walk[k]->GetPos() > walk[k - 1]->GetPos()) JoinAcross(*walk[k - 1], *walk[k]);
}
