/*
 * Fills a melody processor's weights and offset sets with random, default or learned values. Each
 * action first checks that the processor has enough parameters, then does its work as a closure in
 * UnderPanelLock, so values and controls change under one lock. Values are written through
 * SetValue, which keeps each parameter and its control in step. Learning also edits the phrase's
 * own notes, and posts to the window of the drop control when it is done.
 */
#include "music/ui/MarkovWeightTools.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "framework/support/FourCC.h"
#include "framework/support/Random.h"
#include "music/generators/TrivialGenerators.h"
#include "music/generators/melody/MarkovMelody.h"
#include "music/notes/TimeSignature.h"
#include "music/phrases/instances/PhraseDef.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/notes/PhraseNoteList.h"
#include "music/phrases/processors/GeneratorFunctions.h"
#include "music/phrases/processors/PhraseProcessor.h"
#include "ui/values/UISliderControl.h"
#include "ui/window/UIEvents.h"
#include "ui/window/UIWindowBase.h"
#include "ui/window/UIWindowServices.h"

namespace {

constexpr int32_t kRhythmTolerance = 16;
constexpr uint32_t kRhythmMessage = FrameworkTag("piRH");
constexpr uint32_t kSettingsMessage = FrameworkTag("piRS");

// The fallback run function that learning gives the rhythm processor when no manual editing
// function is found.
void RunOwnNotes(PhraseProcessor* processor, PhraseInstance* instance, HarmonyContext*) {
  if (instance != nullptr) processor->RenderOwnNotes(instance->phrase_def.rhythm_notes);
}

// Sets a parameter and, when the panel shows it, its control without a
// message.
void SetValue(PhraseProcessor* processor, int32_t index, float value,
              const MarkovPanelLinks* links) {
  // The parameter is set before the links are looked at, so a call without a panel still changes
  // the value.
  processor->SetParamValue(index, value);
  if (links == nullptr) return;
  if (size_t(index) < links->sliders.size() && links->sliders[size_t(index)] != nullptr)
    links->sliders[size_t(index)]->SetValue(value);
  if (size_t(index) < links->choices.size() && links->choices[size_t(index)] != nullptr)
    links->choices[size_t(index)]->SetValueQuietly(int32_t(value));
}

// The window of parameter 1's control, whose lock the actions hold.
UIWindowBase* PanelWindow(const MarkovPanelLinks* links) {
  if (links == nullptr) return nullptr;
  // Index 1 is tried before 0, and a slider before a choice. With no control at either, the result
  // is null and UnderPanelLock runs the action without a lock.
  for (size_t i : {size_t(1), size_t(0)}) {
    if (i < links->sliders.size() && links->sliders[i] != nullptr)
      return links->sliders[i]->Window();
    if (i < links->choices.size() && links->choices[i] != nullptr)
      return links->choices[i]->Window();
  }
  return nullptr;
}

void PostToDropWindow(const MarkovPanelLinks* links, uint32_t what) {
  if (links == nullptr || links->drop_control == nullptr) return;
  if (UIWindowBase* window = links->drop_control->Window()) window->PostWhat(what);
}

// Runs an action under the panel window's lock when there is a panel.
template <typename Action>
void UnderPanelLock(const MarkovPanelLinks* links, Action action) {
  UIWindowBase* window = PanelWindow(links);
  if (window == nullptr) {
    action();
    return;
  }
  UIWindowAutoLock lock(window, true);
  // When the window cannot be locked the action is skipped altogether, so no parameter is changed
  // without its control.
  if (lock.Locked()) action();
}

}  // namespace

void RandomizeMarkovWeights(PhraseProcessor* processor, int32_t, const MarkovPanelLinks* links) {
  if (processor == nullptr || processor->CountParams() < kMarkovParamCount) return;
  UnderPanelLock(links, [&] {
    // Weights fall on steps of 25: a draw of 0.5 gives floor(2.5) = 2, hence 50.
    for (int32_t k = 0; k < kMarkovClassCount; k++)
      SetValue(processor, MarkovWeightParam(k), 25.0f * std::floor(5.0f * RandomFloat()), links);
    // Each value is a bit mask of step sizes, bit n standing for a step of n + 1 as in
    // LearnMarkovWeights: 1 allows a step of 1, 3 allows 1 and 2, 7 allows 1 to 3, and 6 allows 2
    // and 3.
    static constexpr int32_t kSets[4] = {1, 3, 7, 6};
    for (int32_t k = 0; k < kMarkovSetCount; k++) {
      // Fifteen random bits give x from 0 to just below 1. For example, 0x4000 gives 0.5, index 2
      // and so the set 7.
      const float x = float(RandomUInt32() & 0x7FFF) / 32768.0f;
      const int32_t i = x > 0.999f ? 3 : std::clamp(int32_t(4.0f * x), 0, 3);
      SetValue(processor, MarkovSetParam(k), float(kSets[i]), links);
    }
  });
}

void ResetMarkovWeights(PhraseProcessor* processor, int32_t, const MarkovPanelLinks* links) {
  if (processor == nullptr || processor->CountParams() < kMarkovParamCount) return;
  UnderPanelLock(links, [&] {
    for (int32_t k = 0; k < kMarkovClassCount; k++)
      SetValue(processor, MarkovWeightParam(k), float(kMarkovDefaultWeight), links);
    // The weights share one default, while each set has its own.
    for (int32_t k = 0; k < kMarkovSetCount; k++)
      SetValue(processor, MarkovSetParam(k), float(kMarkovDefaultSets[k]), links);
  });
}

void LearnMarkovWeights(PhraseProcessor* processor, int32_t, const MarkovPanelLinks* links) {
  if (processor == nullptr || processor->CountParams() < kMarkovParamCount ||
      processor->phrase_def == nullptr)
    return;
  UnderPanelLock(links, [&] {
    // This is a reference, so the clean-up below changes the phrase itself: it stays sorted and
    // monophonic after learning.
    PhraseNoteList& learn = processor->phrase_def->notes;
    learn.PurgeDeleted();
    learn.SortByStart();
    learn.TimeEdits().ReduceToMonophonic(PhraseNoteList::kHighest,
                                         learn.Length() > 0 ? learn.Length() : -1, nullptr);
    // Purged again so that notes the reduction left marked as deleted are not counted in the
    // triples below.
    learn.PurgeDeleted();
    // Only the first event's flag is tested, on behalf of the whole list. This has to come before
    // the counting, which works on the differences between note indices.
    if (learn.CountEvents() > 0 && (learn.EventAt(0).flags & PhraseNoteEvent::kAbsolute) != 0)
      learn.PitchEdits().CloseNoteIndexGaps();

    // The rhythm is handed over only while Ctrl is held and the panel has linked a rhythm
    // processor, which is then turned into a manual editing one.
    if (links != nullptr && links->rhythm != nullptr &&
        (GetModifierKeys() & kMarkovCtrlMask) != 0) {
      PhraseNoteList rhythm;
      rhythm.Transfer().ExtractRhythm(learn, kRhythmTolerance, false, -1);
      PhraseProcessor* target = links->rhythm;
      target->name = kManualEditingName;
      target->own_notes = std::make_unique<PhraseNoteList>(rhythm);
      // A second learn keeps the one "snap" the first added.
      if (target->FindParam("snap") < 0) AddManualEditingParams(target);
      const GeneratorFunctions* manual = FindGeneratorFunctions(kManualEditingName);
      target->run = manual != nullptr && manual->run != nullptr ? manual->run : RunOwnNotes;
      target->fixed_beats = rhythm.Length() / kTicksPerQuarter;
      PostToDropWindow(links, kRhythmMessage);
    }

    int32_t counts[kMarkovClassCount] = {};
    int32_t masks[kMarkovSetCount + 1] = {};
    // Adds one triple to its class. Classes numbered below kMarkovSetCount also collect the sizes
    // of their last steps as bits.
    auto count = [&](int32_t klass, int32_t bit) {
      counts[klass]++;
      if (klass < kMarkovSetCount) masks[klass] |= bit;
    };
    // Every run of three successive notes is classed. With fewer than three notes nothing is
    // counted, and all weights and sets become 0.
    for (int32_t i = 2; i < learn.CountEvents(); i++) {
      const int32_t e = learn.EventAt(i - 2).note_index;
      const int32_t f = learn.EventAt(i - 1).note_index;
      const int32_t g = learn.EventAt(i).note_index;
      // A last step from 4 to 6 gives 1 << 1 = 2. The mask keeps the shift count within 0 to 31
      // for a repeated note too, where the difference minus one is -1.
      const int32_t bit = 1 << ((std::abs(g - f) - 1) & 31);
      if (e == f) {
        count(f < g ? kMarkov335 : f > g ? kMarkov331 : kMarkov111, bit);
      } else if (e < f) {
        // After a rise, the third note is placed against the other two: 3, 5, 4 passes the first
        // three tests and, as 3 < 4, counts as kMarkov132. The last branch is left for a third
        // note below the first.
        if (f < g)
          count(kMarkov135, bit);
        else if (f == g)
          count(kMarkov122, bit);
        else if (e == g)
          count(kMarkov121, bit);
        else if (e < g)
          count(kMarkov132, bit);
        else
          count(kMarkov130, bit);
      } else {
        // The same after a fall. The third note above the first is tested first, so f < g further
        // down can only mean a note between the two: 5, 3, 4 counts as kMarkov534.
        if (g > e)
          count(kMarkov536, bit);
        else if (f == g)
          count(kMarkov211, bit);
        else if (e == g)
          count(kMarkov212, bit);
        else if (f < g)
          count(kMarkov534, bit);
        else
          count(kMarkov532, bit);
      }
    }
    float weights[kMarkovClassCount] = {};
    // The classes are scaled within their group, by whether the first step rises, falls or
    // repeats, so the most frequent one in each gets 100. Counts of 4, 2 and 0 become 100, 50 and
    // 0; a group without triples stays at 0 and avoids dividing by zero.
    for (std::initializer_list<int32_t> group :
         {std::initializer_list<int32_t>{kMarkov135, kMarkov132, kMarkov130, kMarkov121,
                                         kMarkov122},
          std::initializer_list<int32_t>{kMarkov536, kMarkov534, kMarkov532, kMarkov212,
                                         kMarkov211},
          std::initializer_list<int32_t>{kMarkov335, kMarkov331, kMarkov111}}) {
      int32_t largest = 0;
      for (int32_t k : group) largest = std::max(largest, counts[k]);
      for (int32_t k : group)
        weights[k] = largest > 0 ? float(counts[k]) * 100.0f / float(largest) : 0.0f;
    }
    for (int32_t k = 0; k < kMarkovClassCount; k++)
      SetValue(processor, MarkovWeightParam(k), weights[k], links);
    for (int32_t k = 0; k < kMarkovSetCount; k++)
      SetValue(processor, MarkovSetParam(k), float(masks[k]), links);
    // Posted last, when all parameters and controls hold their new values.
    PostToDropWindow(links, kSettingsMessage);
  });
}
