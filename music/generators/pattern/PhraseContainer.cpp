/*
 * Fills a phrase with listed phrases played one after another, in an arrangement such as AABA,
 * until its length is reached. GeneratePhraseContainer assigns list entries to the letters,
 * renders a sub-instance for each position and copies its notes in at the running offset. The
 * sub-instances stay in the processor beside the seeds, keys and input fingerprint of that run;
 * while these match, a later run renders the same ones again instead of choosing anew. A depth
 * counter per thread bounds containers nested in containers.
 */
#include "music/generators/pattern/PhraseContainer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "music/generators/rhythm/RhythmCommon.h"
#include "music/phrases/instances/PhraseDef.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/notes/PhraseNoteList.h"
#include "music/phrases/processors/PhraseProcessor.h"

namespace {

constexpr int32_t kMaxPhrases = 4;
constexpr int32_t kControlPhraseCount = 13;
constexpr int32_t kControlArrangement = 14;
constexpr int32_t kControlPhraseList = 11;
constexpr int32_t kValidKey = 1;
constexpr char kRandom[] = "";

// Per number of phrases, by arrangement index; "" is random.
const char* const kArrangements[kMaxPhrases][12] = {
    {"A"},
    {"AB", "AAAB", "AABA", "AABB", "ABAA", "ABBA", "ABBB", "AAB", "ABA", "ABB", kRandom},
    {"ABCA", "ABCB", "ABCC", "ABAC", "ABBC", "AABC", "ABC", kRandom, "AABACA", "ABACAB", "ABCCBA",
     "ABCBAB"},
    {"ABCD", "ABACAD", "ABABCD", "AABBCD", "AABBCCDD", "AABACADA", kRandom, "ABCDCB", "ABCDCBA",
     "ABCDDCBA", "ABBACCADD", "AABAACAAD"},
};

// Nested containers generate on the caller's thread, so a counter per thread measures one chain of
// nesting without counting other threads' work.
thread_local int32_t gDepth = 0;

// The destructor lowers the depth on the early return of the cached path as well.
struct DepthGuard {
  DepthGuard() { gDepth++; }
  ~DepthGuard() { gDepth--; }
};

// A length below 1 would keep the offset from advancing, and the fill loops would not end.
int32_t DefLength(const PhraseDef& def) {
  return def.length < 1 ? kContainerDefaultLength : def.length;
}

// What the input list holds, told apart by content so that copies of a
// processor agree: names, lengths, flags and notes of each definition.
uint64_t InputsFingerprint(const PhraseProcessor& processor) {
  uint64_t h = 0xCBF29CE484222325ull;
  // Each value is xored in before the multiplication, so the order of the inputs matters as well
  // as their content.
  auto mix = [&h](uint64_t v) {
    h ^= v;
    h *= 0x100000001B3ull;
  };
  mix(processor.inputs.size());
  for (const auto& def : processor.inputs) {
    if (!def) {
      mix(0);
      continue;
    }
    for (const char* c = def->name.Text(); *c != 0; c++) mix(uint8_t(*c));
    mix(uint64_t(uint32_t(def->length)));
    mix(def->flags);
    mix(uint64_t(def->notes.CountEvents()));
    for (int32_t i = 0; i < def->notes.CountEvents(); i++) {
      const PhraseNoteEvent& e = def->notes.EventAt(i);
      // Start takes the upper half and length the lower; going through uint32_t keeps a negative
      // length from spreading its sign over the start.
      mix(uint64_t(uint32_t(e.start)) << 32 | uint32_t(e.length));
      mix(uint64_t(e.flags) << 32 | uint64_t(uint8_t(e.note_index)) << 24 |
          uint64_t(uint8_t(e.steps)) << 16 | uint64_t(uint8_t(e.semitones)) << 8 |
          uint8_t(e.octave));
    }
    if (def->generator) {
      for (const char* c = def->generator->name.Text(); *c != 0; c++) mix(uint8_t(*c));
      for (int32_t i = 0; i < def->generator->CountParams(); i++) {
        const ProcessorParam* p = def->generator->ParamAt(i);
        mix(p->seed[0]);
        // The raw bits are mixed in, not a rounded number, so a small fractional change of a
        // parameter counts too.
        uint32_t bits;
        memcpy(&bits, &p->value, sizeof bits);
        mix(bits);
      }
    }
  }
  // Zero is kept free: in `cache_inputs` it means that no fingerprint has been recorded.
  return h == 0 ? 1 : h;
}

// A definition the container may play: not the container itself.
const PhraseDef* Playable(const PhraseProcessor* processor, const PhraseInstance* instance,
                          int32_t index) {
  // Also covers an empty list, where index 0 is already out of range and the fill loop stops at
  // once.
  if (index < 0 || index >= int32_t(processor->inputs.size())) return nullptr;
  const PhraseDef* def = processor->inputs[size_t(index)].get();
  if (def == nullptr || def == &instance->phrase_def || def->generator.get() == processor)
    return nullptr;
  return def;
}

void Render(PhraseInstance& sub, HarmonyContext* context) {
  // The flag has generated definitions make their notes again. Both callers set the position
  // first, as the harmony is looked up by it.
  if ((sub.phrase_def.flags & PhraseDef::kGenerated) != 0)
    sub.phrase_def.flags |= PhraseDef::kNeedsRegeneration;
  sub.Generate(context);
}

}  // namespace

const char* ContainerArrangement(int32_t phrases, int32_t index) {
  // An index beyond the table plays "A" throughout, so the caller need not know how many
  // arrangements exist.
  if (phrases <= 1 || phrases > kMaxPhrases || index < 0 || index >= 12) return "A";
  const char* sequence = kArrangements[phrases - 1][index];
  // Rows with fewer than 12 entries end in null pointers, for example index 11 for two phrases.
  return sequence != nullptr ? sequence : "A";
}

void DescribePhraseContainer(PhraseProcessor* processor) {
  processor->name = "Phrase Container";
  processor->kind_flags = PhraseProcessor::kKindHasInputs | PhraseProcessor::kKindKeepsHistory;
  processor->run = GeneratePhraseContainer;
  processor->has_inputs = true;
  // Values 0 to 3 stand for one to four phrases, so the default 1 means two.
  AddOptionParam(processor, "numphr", "Number Of Phrases|1|2|3|4",
                 "Specify number of phrases to be used from the phrase list", kControlPhraseCount,
                 kMaxPhrases - 1, 1);
  AddOptionParam(processor, "arrangement", "Arrangement|AAAA...|ABABAB...",
                 "Specify arrangement of phrases.\nThe menu items depend on the number of phrases.",
                 kControlArrangement, 10, 0);
  // Takes position 2. Its value is not read when generating, but removing it would shift the order
  // switch away from index 3.
  ProcessorParam* list =
      AddOptionParam(processor, "list", "Phrase List", "List of phrases to choose from.",
                     kControlPhraseList, 100, 1);
  list->min = 1;
  ProcessorParam* order = AddOptionParam(
      processor, "phrcont_inorder", "Preserve Phrase Order (A: 1st, B: 2nd, C: 3rd...)",
      "The phrases will be selected in the order as they are in the list.\nBy default they are "
      "selected randomly from the list.",
      kControlSwitch, 1, 0);
  order->flags = ProcessorParam::kConstant | ProcessorParam::kVariationBit;
  order->format = "%.0f";
}

void GeneratePhraseContainer(PhraseProcessor* processor, PhraseInstance* instance,
                             HarmonyContext* context) {
  if (instance == nullptr || processor->CountParams() < 4) return;
  const int32_t k = ParamInt(processor, 0, instance, 0, kMaxPhrases - 1) + 1;
  const int32_t A = ParamInt(processor, 1, instance, 0, 1 << 20);
  const bool in_order = ParamInt(processor, 3, instance, 0, 1) != 0;
  RandomState state = SeededState(processor, 1);
  const int32_t length = std::max(instance->GetLength(), 0);
  // Phrases end with the song: nothing is filled beyond it.
  const int32_t N = std::min(length, kMaxWorkingLength);
  const char* sequence = ContainerArrangement(k, A);
  const bool random = sequence[0] == 0;
  PhraseNoteList& notes = instance->GetPhraseDef().notes;
  // Cleared before the depth test, so a container nested too deeply comes out empty and not with
  // old notes.
  notes.Clear(length);
  // Containers listing containers (or themselves, through copies) stop
  // at a fixed depth instead of recursing without bound.
  if (gDepth >= kMaxContainerDepth) return;
  DepthGuard guard;

  const ProcessorParam* seeds = processor->ParamAt(1);
  const uint64_t fingerprint = InputsFingerprint(*processor);
  // Without a recorded fingerprint the seeds and keys alone decide; the cached path then records
  // the current one.
  const bool same_inputs = processor->cache_inputs == 0 || processor->cache_inputs == fingerprint;
  const bool cached = same_inputs && !processor->instances.empty() &&
                      processor->cache_state[0] == seeds->seed[0] &&
                      processor->cache_state[1] == seeds->seed[1] &&
                      processor->cache_keys[0] == A && processor->cache_keys[1] == k &&
                      processor->cache_keys[2] == kValidKey && processor->cache_keys[3] == N;
  if (cached) {
    // The harmony may have changed: the same sub-phrases, generated again.
    int64_t offset = 0;
    // If definitions have become shorter since they were cached, room remains after the last
    // instance. The index then rests at the size and the first instance fills the remainder.
    for (size_t i = 0; offset < N; i = std::min(i + 1, processor->instances.size())) {
      PhraseInstance& sub = *processor->instances[i < processor->instances.size() ? i : 0];
      sub.SetPos(int32_t(offset));
      Render(sub, context);
      notes.InsertSelectedCopies(sub.rendered_notes, int32_t(offset));
      // An edit may have left a definition without a length.
      offset += DefLength(sub.phrase_def);
    }
    processor->cache_inputs = fingerprint;
    notes.SortByStart();
    return;
  }

  processor->instances.clear();
  const int32_t listed = int32_t(processor->inputs.size());
  int32_t chosen[kMaxPhrases] = {0, 1, 2, 3};
  if (listed > 0) {
    if (in_order) {
      // Letters beyond the list share its last entry: with two phrases listed and four letters, A
      // plays entry 0 and B, C and D play entry 1.
      for (int32_t i = 0; i < k; i++) chosen[i] = std::min(i, listed - 1);
    } else {
      std::vector<int32_t> left(static_cast<size_t>(listed));
      for (int32_t i = 0; i < listed; i++) left[size_t(i)] = i;
      for (int32_t i = 0; i < k; i++) {
        const int32_t j = PickIndex(int32_t(left.size()), RandomFloat(&state));
        chosen[i] = left[size_t(j)];
        // Entries are drawn without repetition until one is left, which then serves the remaining
        // letters. With two listed and three letters, B and C share an entry.
        if (left.size() > 1) left.erase(left.begin() + j);
      }
    }
  }
  std::vector<int32_t> made_from;  // the letter each cached instance plays
  int64_t offset = 0;
  size_t position = 0;
  const size_t sequence_length = strlen(sequence);
  while (offset < N) {
    int32_t letter;
    if (random) {
      letter = PickIndex(k, RandomFloat(&state));
    } else {
      letter = sequence[position] - 'A';
      position = (position + 1) % sequence_length;
    }
    const PhraseDef* def = Playable(processor, instance, chosen[letter]);
    // An entry that cannot be played ends the filling; what was placed so far stays and the rest
    // is silent.
    if (def == nullptr) break;
    std::unique_ptr<PhraseInstance> sub;
    // `made_from` runs parallel to the processor's instances and holds list entries, so two
    // letters with the same entry also share it. A repeated entry is cloned from its first
    // instance.
    for (size_t c = 0; c < made_from.size() && !sub; c++)
      if (made_from[c] == chosen[letter])
        sub = PhraseInstance::CloneFrom(*processor->instances[c], false);
    if (!sub) sub = std::make_unique<PhraseInstance>(def);
    // Set on both the definition and the instance before rendering, so the notes and the offset
    // step use the same length.
    if (sub->phrase_def.length < 1) {
      sub->phrase_def.length = kContainerDefaultLength;
      sub->SetLength(kContainerDefaultLength);
    }
    sub->SetPos(int32_t(offset));
    Render(*sub, context);
    notes.InsertSelectedCopies(sub->rendered_notes, int32_t(offset));
    // The 64-bit offset may pass N here, even by a long phrase, without overflow; the loop test
    // keeps the casts above within range.
    offset += DefLength(sub->phrase_def);
    made_from.push_back(chosen[letter]);
    processor->instances.push_back(std::move(sub));
  }
  // Stored only after filling, with the instances they describe. A run that placed nothing leaves
  // no instances, so the next one chooses afresh despite matching keys.
  processor->cache_state[0] = seeds->seed[0];
  processor->cache_state[1] = seeds->seed[1];
  processor->cache_keys[0] = A;
  processor->cache_keys[1] = k;
  processor->cache_keys[2] = kValidKey;
  processor->cache_keys[3] = N;
  processor->cache_inputs = fingerprint;
  notes.SortByStart();
}
