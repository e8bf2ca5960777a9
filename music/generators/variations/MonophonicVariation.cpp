#include "music/generators/variations/MonophonicVariation.h"

#include <algorithm>
#include <vector>

#include "framework/support/Random.h"
#include "music/generators/variations/VariationFramework.h"
#include "music/generators/variations/VariationParams.h"
#include "music/phrases/PhraseInstance.h"
#include "music/phrases/PhraseNoteList.h"
#include "music/phrases/PhraseProcessor.h"

namespace {
// Ranks notes for "lowest" and "highest": a rendered pitch above none,
// else by octave, then note index.
bool Lower(const PhraseNoteEvent& a, const PhraseNoteEvent& b) {
  const bool ra = a.HasValidNote();
  const bool rb = b.HasValidNote();
  if (ra != rb) return !ra;
  if (ra) return a.note_rendered < b.note_rendered;
  if (a.octave != b.octave) return a.octave < b.octave;
  return a.note_index < b.note_index;
}
}  // namespace

void MakeListMonophonic(PhraseNoteList& notes, int32_t choice, int32_t limit, RandomState* state) {
  const int32_t count = notes.CountEvents();
  std::vector<int32_t> kept;
  int32_t i = 0;
  while (i < count) {
    if (notes.EventAt(i).IsDeleted()) {
      i++;
      continue;
    }
    int32_t end = i + 1;
    while (end < count &&
           (notes.EventAt(end).IsDeleted() || notes.EventAt(end).start == notes.EventAt(i).start))
      end++;
    std::vector<int32_t> group;
    for (int32_t k = i; k < end; k++)
      if (!notes.EventAt(k).IsDeleted()) group.push_back(k);
    int32_t keep = group.front();
    if (choice == kKeepRandom) {
      int32_t candidates = 0;
      for (size_t k = 0; k < group.size(); k++)
        if (notes.EventAt(group[k]).HasValidNote()) candidates = int32_t(k) + 1;
      if (candidates == 0) candidates = int32_t(group.size());
      keep = group[size_t(PickIndex(candidates, RandomFloat(state)))];
    } else {
      for (int32_t k : group) {
        const bool better = choice == kKeepLowest ? Lower(notes.EventAt(k), notes.EventAt(keep))
                                                  : Lower(notes.EventAt(keep), notes.EventAt(k));
        if (better) keep = k;
      }
    }
    for (int32_t k : group)
      if (k != keep) notes.MarkDeleted(k);
    kept.push_back(keep);
    i = end;
  }
  for (size_t k = 0; k < kept.size(); k++) {
    PhraseNoteEvent& e = notes.EventAt(kept[k]);
    if (limit >= 0 && e.start >= limit) {
      notes.MarkDeleted(kept[k]);
      continue;
    }
    int64_t end = k + 1 < kept.size() ? int64_t(notes.EventAt(kept[k + 1]).start) : INT64_MAX;
    if (limit >= 0) end = std::min<int64_t>(end, limit);
    if (int64_t(e.start) + e.length > end) e.length = int32_t(end - e.start);
  }
  notes.PurgeDeleted();
}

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
RandomState SeedsOf(PhraseProcessor& processor) {
  processor.EnsureParamSeeds(0);
  const ProcessorParam* p = processor.ParamAt(0);
  return p != nullptr ? RandomState{p->seed[0], p->seed[1]} : RandomState{1, 2};
}
}  // namespace

void ApplyMakeMonophonic(PhraseProcessor* processor, PhraseInstance* instance, HarmonyContext*) {
  if (processor == nullptr || instance == nullptr) return;
  const int32_t choice = TruncToInt(processor->GetParamValue(0, instance->GetPos()));
  RandomState state = SeedsOf(*processor);
  instance->rendered_notes.SortByStart();
  MakeListMonophonic(instance->rendered_notes, choice, kNoMonophonicLimit, &state);
}

void ApplyMakeMonophonicToRange(PhraseProcessor* processor, VariationRange* range,
                                HarmonyContext*) {
  if (processor == nullptr || range == nullptr) return;
  const int32_t choice = TruncToInt(processor->GetParamValue(0, 0));
  RandomState state = SeedsOf(*processor);
  const std::vector<PhraseInstance*>& list = range->phrases;
  ForEachRangePhrase(*range, [&](PhraseInstance& instance) {
    int32_t limit = kNoMonophonicLimit;
    const auto here = std::find(list.begin(), list.end(), &instance);
    if (here != list.end() && here + 1 != list.end() && *(here + 1) != nullptr &&
        (*(here + 1))->GetPos() > instance.GetPos())
      limit = (*(here + 1))->GetPos() - instance.GetPos();
    instance.rendered_notes.SortByStart();
    MakeListMonophonic(instance.rendered_notes, choice, limit, &state);
  });
}
