/*
 * Walks a melody in scale steps as a chain with a memory of two notes: the last two indexes decide
 * which classes may follow, a weighted draw picks one of them, and that class yields the next
 * index. The describe function lays the parameters out in a fixed order, and the generator reads
 * them back through index helpers that rely on that order. Weights and offset sets are read once
 * before the walk, which then runs over a copy of the rhythm notes. One random state serves all
 * the draws, so adding or removing a draw shifts the ones after it.
 */
#include "music/generators/melody/MarkovMelody.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "framework/support/TArray.h"
#include "music/generators/rhythm/RhythmCommon.h"
#include "music/phrases/instances/PhraseDef.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/melody/MotiveOptions.h"
#include "music/phrases/notes/PhraseNoteList.h"
#include "music/phrases/processors/PhraseProcessor.h"

namespace {

constexpr int32_t kKindFlags = PhraseProcessor::kKindMelodic;
constexpr int32_t kControlPicture = 20;
constexpr int32_t kControlButton = 22;
constexpr int32_t kControlDrop = 33;
constexpr int32_t kGraphFlags = 0x100;
constexpr int32_t kWeightFlags = 0x4002001;
constexpr int32_t kWeightFlagsLast = 0x4002201;
constexpr int32_t kSetFlags = 0x4201;
constexpr int32_t kResetFlags = 0x200;
constexpr int32_t kLearnFlags = 0x1000201;
constexpr int32_t kSetMax = 127;
// Offset bits the generator reads: offsets up to 11 steps.
constexpr int32_t kSetBits = 11;
// Eleven bits give a mask of 2047, wider than the declared maximum of 127, which covers only the
// seven offsets offered in the option list.
constexpr int32_t kMaxSet = (1 << kSetBits) - 1;
constexpr int32_t kLearnLength = 1024;
constexpr uint32_t kStepFlags = PhraseNoteEvent::kGenerated | PhraseNoteEvent::kScaleNote;
// Note indexes are bytes: the walk stays where they can hold it.
constexpr int32_t kLowestIndex = -128;
constexpr int32_t kHighestIndex = 127;

struct ClassInfo {
  const char* key;
  const char* graph;
  const char* label;
  bool plus;
};
// In class order; the first eight have an offset set.
constexpr ClassInfo kClasses[kMarkovClassCount] = {
    {"135", "Markov135", "Higher Than Both", true},
    {"132", "Markov132", "Between", false},
    {"130", "Markov130", "Lower Than Both", false},
    {"536", "Markov536", "Higher Than 2nd Last", true},
    {"534", "Markov534", "Between", true},
    {"532", "Markov532", "Lower Than Both", false},
    {"335", "Markov335", "Higher After Repetition", true},
    {"331", "Markov331", "Lower After Repetition", false},
    {"121", "Markov121", "Repeat 2nd Last", true},
    {"212", "Markov212", "Repeat 2nd Last", true},
    {"122", "Markov122", "Repeat Last", true},
    {"211", "Markov211", "Repeat Last", true},
    {"111", "Markov111", "Repeat Last", true},
};

const char* const kHelpLast =
    "Specify possible scale step offset for the next note compared to the last note.";
const char* const kHelpBetween =
    "Specify possible scale step offset for the next note compared to the last "
    "note.\nPlease note that the resulting note will be guaranteed between the last two "
    "notes,\neven if the required note offsets are unselected.";
const char* const kHelpSecondLast =
    "Specify possible scale step offset for the next note compared to the second last note.";

const char* SetHelp(int32_t klass) {
  switch (klass) {
    case kMarkov132:
    case kMarkov534:
      return kHelpBetween;
    case kMarkov130:
    case kMarkov536:
    case kMarkov532:
      return kHelpSecondLast;
    default:
      return kHelpLast;
  }
}

// A random entry: int(count * r), the last one when r > 0.999.
int32_t PickEntry(int32_t count, RandomState* state) {
  const float r = RandomFloat(state);
  if (r > 0.999f) return count - 1;
  // Count must be at least 1, since the clamp needs an upper bound that is not below 0. The
  // callers test for empty lists first. With 7 entries and r = 0.5 the product 3.5 truncates to
  // entry 3.
  return std::clamp(int32_t(float(count) * std::max(r, 0.0f)), 0, count - 1);
}

int32_t RandomOffset(const std::vector<int32_t>& offsets, int32_t fallback, RandomState* state) {
  // An empty set returns the fallback without taking a draw. The generator passes 0, so a class
  // with no offsets selected repeats the last note.
  if (offsets.empty()) return fallback;
  return offsets[size_t(PickEntry(int32_t(offsets.size()), state))];
}

// Two entries are swapped without a draw. In longer lists each position trades with some other
// position: a draw that hits k itself moves to the next entry, or to the previous one at the end,
// so with 5 entries k = 4 and j = 4 become j = 3.
void Shuffle(std::vector<int32_t>& items, RandomState* state) {
  const int32_t count = int32_t(items.size());
  if (count < 2) return;
  if (count == 2) {
    std::swap(items[0], items[1]);
    return;
  }
  for (int32_t k = 0; k < count; k++) {
    int32_t j = PickEntry(count, state);
    if (j == k) j = k + 1 < count ? k + 1 : k - 1;
    std::swap(items[size_t(k)], items[size_t(j)]);
  }
}

int32_t PickClass(const int32_t* weights, std::initializer_list<int32_t> table,
                  RandomState* state) {
  // The weights are gathered in table order, so the picked index points back into the table. A
  // negative result is clamped to the first class, which makes the order of the table matter.
  TArray<float> w;
  for (int32_t klass : table) w.Append(float(weights[klass]));
  const int32_t k = PickWeightedIndex(w, state, -1);
  return *(table.begin() + std::clamp(k, 0, int32_t(table.size()) - 1));
}

}  // namespace

int32_t MarkovWeightParam(int32_t klass) {
  // Each of the first eight classes takes three parameters (graph, weight, set) and the rest take
  // two (graph, weight). Class 7 therefore has its weight at 3 * 7 + 1 = 22, while class 8 starts
  // at 24 with its weight at 25.
  static constexpr int32_t kIndexes[kMarkovClassCount] = {1,  4,  7,  10, 13, 16, 19,
                                                          22, 25, 27, 29, 31, 33};
  return kIndexes[std::clamp(klass, 0, kMarkovClassCount - 1)];
}

int32_t MarkovSetParam(int32_t klass) {
  return 3 * std::clamp(klass, 0, kMarkovSetCount - 1) + 2;
}

bool MarkovSetIsPlus(int32_t klass) {
  return kClasses[std::clamp(klass, 0, kMarkovClassCount - 1)].plus;
}

std::vector<int32_t> MarkovOffsets(int32_t set, bool plus) {
  std::vector<int32_t> out;
  // Offsets come out from the smallest step to the largest. Set 5 has bits 0 and 2, giving +1 and
  // +3, or -1 and -3 for a minus set.
  for (int32_t b = 0; b < kSetBits; b++)
    if ((set & (1 << b)) != 0) out.push_back(plus ? b + 1 : -(b + 1));
  return out;
}

void DescribeMarkovMelodyGenerator(PhraseProcessor* processor) {
  processor->name = "Markov Melody Generator";
  processor->kind_flags = kKindFlags;
  processor->run = GenerateMarkovMelody;
  // The order in which parameters are added here fixes their indexes. A parameter inserted in this
  // loop shifts the ones behind it, so the weight and set index helpers and the parameter
  // constants would have to change with it.
  for (int32_t k = 0; k < kMarkovClassCount; k++) {
    const ClassInfo& info = kClasses[k];
    ProcessorParam* graph = processor->AddParam(-1);
    graph->key = (std::string(info.key) + "grf").c_str();
    graph->label = info.graph;
    graph->help = "Movement based on last two notes.";
    graph->flags = k == kMarkov212 || k == kMarkov211 ? 0 : kGraphFlags;
    graph->caps = 0;
    graph->kind = kControlPicture;
    graph->value = 0;
    ProcessorParam* weight =
        AddSliderParam(processor, info.key, info.label, "Weight for probability.", "%.0f", 0, 0,
                       100, "0", "100", float(kMarkovDefaultWeight));
    // Flags and caps are assigned after the helper has built the slider, so these values replace
    // whatever it set.
    weight->flags = k == kMarkov212 || k == kMarkov211 ? kWeightFlagsLast : kWeightFlags;
    weight->caps = ProcessorParam::kMayBeConstant;
    if (k < kMarkovSetCount) {
      // Each literal is broken before its digit because a hex escape takes in every hex digit that
      // follows it; joined up, the digit would become part of the escape.
      ProcessorParam* set =
          AddOptionParam(processor, (std::string("opt") + info.key).c_str(),
                         info.plus ? "Next Note|+1|+2|+3|+4|+5|+6|+7"
                                   : "Next Note|\xE2\x88\x92"
                                     "1|\xE2\x88\x92"
                                     "2|\xE2\x88\x92"
                                     "3|\xE2\x88\x92"
                                     "4|\xE2\x88\x92"
                                     "5|\xE2\x88\x92"
                                     "6|\xE2\x88\x92"
                                     "7",
                         SetHelp(k), kControlBitSet17, kSetMax, float(kMarkovDefaultSets[k]));
      set->flags = kSetFlags;
    }
  }
  // The loop leaves 8 * 3 + 5 * 2 = 34 parameters, so the three controls added from here on get
  // indexes 34, 35 and 36.
  ProcessorParam* dice = processor->AddParam(-1);
  dice->key = "rndprst";
  dice->label = "['dice'] Randomize!";
  dice->help = "Press this button to randomize parameters.";
  dice->flags = ProcessorParam::kConstant;
  dice->kind = kControlButton;
  ProcessorParam* reset = processor->AddParam(-1);
  reset->key = "reset";
  reset->label = "['clea'] Reset";
  reset->help = "Press this button to reset parameters.";
  reset->flags = kResetFlags;
  reset->kind = kControlButton;
  ProcessorParam* learn = AddOptionParam(
      processor, "learn", "Learn:",
      "Drop a monophonic phrase or MIDI file here.\nHold down Ctrl during dropping to replace "
      "the rhythm too,\notherwise only the notes are analysed.",
      kControlDrop, 0, 0);
  learn->flags = kLearnFlags;
  learn->tick_label[0] = "Empty";
  processor->phrase_def = std::make_unique<PhraseDef>();
  processor->phrase_def->length = kLearnLength;
  processor->phrase_def->notes.Clear(kLearnLength);
  processor->phrase_def->name = "Learn (drop monophonic MIDI here)";
}

void GenerateMarkovMelody(PhraseProcessor* processor, PhraseInstance* instance, HarmonyContext*) {
  // The index helpers reach fixed positions, so a processor with fewer parameters than the full
  // layout is left alone.
  if (instance == nullptr || processor->CountParams() < kMarkovParamCount) return;
  int32_t weights[kMarkovClassCount];
  for (int32_t k = 0; k < kMarkovClassCount; k++)
    weights[k] = ParamInt(processor, MarkovWeightParam(k), instance, 0, 100);
  std::vector<int32_t> offsets[kMarkovSetCount];
  for (int32_t k = 0; k < kMarkovSetCount; k++)
    offsets[k] = MarkovOffsets(ParamInt(processor, MarkovSetParam(k), instance, 0, kMaxSet),
                               kClasses[k].plus);
  RandomState random = SeededState(processor, 1);

  PhraseDef& def = instance->GetPhraseDef();
  PhraseNoteList& notes = def.notes;
  // Deleted events are purged before the walk; otherwise they would take a step in the chain and
  // shape the notes after them.
  notes.CopyFrom(def.rhythm_notes);
  notes.PurgeDeleted();
  // t is the index for the current event and s the one before it. Each pass writes t first and
  // then works out its successor, so the first event gets 0.
  int32_t t = 0, s = 0;
  for (int32_t i = 0; i < notes.CountEvents(); i++) {
    PhraseNoteEvent& e = notes.EventAt(i);
    e.note_index = int8_t(t);
    e.flags = kStepFlags;
    int32_t n = t;
    // At the first event s and t are both 0 without being a real repetition. The second note is
    // drawn from the distinct offsets of all eight sets instead, so an offset found in several
    // sets counts once. The default sets give six candidates, -3 to +3 without 0.
    if (i == 0) {
      std::vector<int32_t> all;
      for (int32_t k : {kMarkov135, kMarkov536, kMarkov534, kMarkov335, kMarkov132, kMarkov130,
                        kMarkov532, kMarkov331})
        for (int32_t v : offsets[k])
          if (std::find(all.begin(), all.end(), v) == all.end()) all.push_back(v);
      Shuffle(all, &random);
      n = all.empty() ? 0 : all[size_t(PickEntry(int32_t(all.size()), &random))];
    } else if (s < t) {
      switch (PickClass(weights, {kMarkov135, kMarkov132, kMarkov130, kMarkov121, kMarkov122},
                        &random)) {
        case kMarkov135:
          n = t + RandomOffset(offsets[kMarkov135], 0, &random);
          break;
        case kMarkov132:
          // The next note must lie strictly between s and t. One step apart there is no room, so
          // it returns to s; two steps apart only the middle is left. Otherwise an overshoot is
          // pulled back: s = 0, t = 3 and offset -3 give 0, which becomes 1.
          if (offsets[kMarkov132].empty()) {
            n = t;
          } else if (t == s + 1) {
            n = s;
          } else if (t == s + 2) {
            n = t - 1;
          } else {
            n = t + RandomOffset(offsets[kMarkov132], 0, &random);
            if (n <= s) n = s + 1;
          }
          break;
        case kMarkov130:
          n = t + RandomOffset(offsets[kMarkov130], 0, &random);
          break;
        case kMarkov121:
          n = s;
          break;
        default:
          n = t;
          break;
      }
    } else if (t < s) {
      switch (PickClass(weights, {kMarkov536, kMarkov534, kMarkov532, kMarkov212, kMarkov211},
                        &random)) {
        case kMarkov536:
          n = t + RandomOffset(offsets[kMarkov536], 0, &random);
          break;
        case kMarkov534:
          // Mirror of the rising case: s = 3, t = 0 and offset +3 reach 3, which is not below s,
          // so the result becomes 2.
          if (offsets[kMarkov534].empty()) {
            n = t;
          } else if (s == t + 1) {
            n = s;
          } else if (s == t + 2) {
            n = t + 1;
          } else {
            n = t + RandomOffset(offsets[kMarkov534], 0, &random);
            if (n >= s) n = s - 1;
          }
          break;
        case kMarkov532:
          n = t + RandomOffset(offsets[kMarkov532], 0, &random);
          break;
        case kMarkov212:
          n = s;
          break;
        default:
          n = t;
          break;
      }
    } else {
      // After a repetition there is no gap to fill, so the choice is only up, down or repeat
      // again.
      switch (PickClass(weights, {kMarkov335, kMarkov331, kMarkov111}, &random)) {
        case kMarkov335:
          n = t + RandomOffset(offsets[kMarkov335], 0, &random);
          break;
        case kMarkov331:
          n = t + RandomOffset(offsets[kMarkov331], 0, &random);
          break;
        default:
          n = t;
          break;
      }
    }
    // s has to take the old t before t is overwritten. The clamp keeps t within a signed byte, so
    // the cast at the top of the loop cannot wrap.
    s = t;
    t = std::clamp(n, kLowestIndex, kHighestIndex);
  }
  notes.SortByStart();
}
