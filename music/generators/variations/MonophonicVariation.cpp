/*
 * Reduces phrases to a single voice by sorting each note list by start and handing it to
 * ReduceToMonophonic with a choice for notes that begin together. A range run also passes a limit,
 * the distance to the next phrase, and shares one random state among its phrases, so random picks
 * can depend on the order of the walk.
 */
#include "music/generators/variations/detail/MonophonicVariation.h"

#include <algorithm>
#include <vector>

#include "framework/support/Random.h"
#include "music/generators/variations/VariationFramework.h"
#include "music/generators/variations/detail/VariationParams.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/notes/PhraseNoteList.h"
#include "music/phrases/processors/PhraseProcessor.h"

void DescribeMakeMonophonic(PhraseProcessor* processor) {
  processor->name = "Make Monophonic";
  processor->help = "Make notes shorter if they overlap in time to make monphonic phrases.";
  processor->kind_flags = kMakeMonophonicKindFlags;
  processor->run = ApplyMakeMonophonic;
  processor->range_run = ApplyMakeMonophonicToRange;
  AddVariationChoice(processor, "sametime", "Concurrent Notes|Use Lowest|Use Highest|Use Random",
                     2.0f, 1.0f,
                     "Choose what to do with notes beginning at the same time. Only one note can "
                     "remain, this can be the lowest, highest or random note.")
      ->width = kVariationSliderWidth;
}

namespace {
// Returns a state built from copies of the param's seeds, so drawing from it leaves the seeds
// alone. The seeds must be ensured before they are read; 1 and 2 stand in when there is no such
// param.
RandomState SeedsOf(PhraseProcessor& processor) {
  processor.EnsureParamSeeds(0);
  const ProcessorParam* p = processor.ParamAt(0);
  return p != nullptr ? RandomState{p->seed[0], p->seed[1]} : RandomState{1, 2};
}
}  // namespace

void ApplyMakeMonophonic(PhraseProcessor* processor, PhraseInstance* instance, HarmonyContext*) {
  if (processor == nullptr || instance == nullptr) return;
  const int32_t choice = TruncToInt(VariationValue(processor, 0, instance->GetPos()));
  RandomState state = SeedsOf(*processor);
  instance->rendered_notes.SortByStart();
  instance->rendered_notes.TimeEdits().ReduceToMonophonic(choice, kNoMonophonicLimit, &state);
}

void ApplyMakeMonophonicToRange(PhraseProcessor* processor, VariationRange* range,
                                HarmonyContext*) {
  if (processor == nullptr || range == nullptr) return;
  const int32_t choice = TruncToInt(VariationValue(processor, 0, 0));
  RandomState state = SeedsOf(*processor);
  const std::vector<PhraseInstance*>& list = range->phrases;
  ForEachRangePhrase(*range, [&](PhraseInstance& instance) {
    int32_t limit = kNoMonophonicLimit;
    // The neighbour is found by address in the range's own list. A phrase at 1024 followed by one
    // at 1536 gets a limit of 512; the last phrase, or one whose successor is null or does not
    // start later, keeps kNoMonophonicLimit.
    const auto here = std::find(list.begin(), list.end(), &instance);
    if (here != list.end() && here + 1 != list.end() && *(here + 1) != nullptr &&
        (*(here + 1))->GetPos() > instance.GetPos())
      limit = (*(here + 1))->GetPos() - instance.GetPos();
    instance.rendered_notes.SortByStart();
    instance.rendered_notes.TimeEdits().ReduceToMonophonic(choice, limit, &state);
  });
}
