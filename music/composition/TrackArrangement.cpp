/*
 * Fills the lines of a song with phrase instances, following either a letter row from a table of
 * forms or a typed pattern string. GenerateArrangement picks phrases, rhythms and variations,
 * packs them into an ArrangementInput and calls ArrangeByForm or ArrangeByPattern, which walk the
 * node down to its lines. Each line gets its own LineArranger, whose plans must be made before
 * phrases are placed. With no phrases to place, the phrases already in the line are given new
 * variations instead. Random choices draw on the caller's random state, so the order of the draws
 * is part of the result.
 */
#include "music/composition/TrackArrangement.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "framework/support/Random.h"
#include "framework/support/TArray.h"
#include "music/composition/Composition.h"
#include "music/composition/detail/CompositionGuard.h"
#include "music/composition/Track.h"
#include "music/generators/variations/ApplicationVariations.h"
#include "music/phrases/instances/PhraseDef.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/processors/BuiltinGenerators.h"
#include "music/phrases/processors/PhraseProcessor.h"

// Defaulted here, where the phrase, definition and processor types are complete, as destroying the
// owned lists needs them.
ArrangementMaterial::ArrangementMaterial() = default;
ArrangementMaterial::~ArrangementMaterial() = default;

namespace {

// Four quarters. It is the last resort for a phrase without a length, and the slot length a
// pattern starts with.
constexpr int32_t kDefaultSlotLength = 1024;
constexpr int32_t kQuarter = 256;
constexpr int32_t kMaxFormPhrases = 8;
// Caps the variations per phrase in pattern sets and, through Place, in the fixed sets of the form
// arranger.
constexpr int32_t kMaxPatternVariations = 4;
// A length in quarters beyond a song is held to it.
constexpr int32_t kMaxPatternQuarters = Composition::kEndOfSong / kQuarter;
constexpr const char* kApplyRhythm = "Apply Rhythm";
constexpr const char* kRhythmMapper = "Rhythm Mapper";

// A table for N phrases uses only the first N letters, so letter minus 'A' is an index below N.
const char* const kForms1[] = {"A"};
const char* const kForms2[] = {"AB", "AAAB", "AABA", "AABB", "ABAA",
                               "ABBA", "ABBB", "AAB",  "ABA",  "ABB"};
const char* const kForms3[] = {"ABCA", "ABCB", "ABCC",   "ABAC",   "ABBC",  "AABC",
                               "ABC",  "AABACA", "ABACAB", "ABCCBA", "ABCBAB"};
const char* const kForms4[] = {"ABCD",    "ABACAD",   "ABABCD",    "AABBCD",
                               "AABBCCDD", "AABACADA", "ABCDCB",    "ABCDCBA",
                               "ABCDDCBA", "ABBACCADD", "AABAACAAD"};
const char* const kForms5[] = {"ABCDE", "ABACADAE", "ABACDCED", "ABCDED", "ABCDEDCBA"};
const char* const kForms6[] = {"ABCDEF", "ABACADAEAF", "ABACDCEFE", "ABCDEFEDCBA"};
const char* const kForms7[] = {"ABCDEFG", "ABACADAEAFAG", "ABACDCEFEFGF", "ABCDEFGFEDCBA"};
const char* const kForms8[] = {"ABCDEFGH", "ABACADAEAFAGAH", "ABACDCEFEGHG", "ABCDEFGHGFEDCBA"};

struct FormRows {
  const char* const* rows;
  int32_t count;
};
// Indexed by phrase count minus one. The counts are kept by hand and must match the arrays above,
// since rows are clamped against them.
const FormRows kFormTable[kMaxFormPhrases] = {
    {kForms1, 1}, {kForms2, 10}, {kForms3, 11}, {kForms4, 11},
    {kForms5, 5}, {kForms6, 4},  {kForms7, 4},  {kForms8, 4},
};

bool IsPitchStyle(int32_t style) {
  return style == 1 || style == 2 || style == 128 || style == 129 || style == 130;
}

// Variations are matched by processor name, so the two name constants must equal the names the
// processors carry. Any other target matches nothing.
bool TakesRhythm(const PhraseProcessor& variation, int32_t target) {
  if (target == ArrangementSettings::kRhythmTargetApplyRhythm) return variation.name == kApplyRhythm;
  if (target == ArrangementSettings::kRhythmTargetMapper) return variation.name == kRhythmMapper;
  return false;
}

// The indexes of the `wanted` largest of one random draw per item.
std::vector<int32_t> PickRandomTop(int32_t available, int32_t wanted, RandomState* random) {
  // Asking for more than there is gives everything. Asking for none returns before drawing, so the
  // random state does not move.
  wanted = std::min(std::max(0, wanted), available);
  std::vector<float> draws(size_t(std::max(0, available)));
  std::vector<int32_t> out(static_cast<size_t>(wanted));
  if (wanted == 0) return out;
  // Draws for every item, whatever is wanted: 2 out of 5 still uses five draws.
  FillRandomFloats(available, draws.data(), 0.0f, 1.0f, random);
  out.resize(size_t(PickTopIndices(available, draws.data(), wanted, out.data())));
  return out;
}

// With keep_order the result is plainly 0 to n-1 and no random numbers are used.
std::vector<int32_t> ShuffledIndexes(int32_t n, bool keep_order, RandomState* random) {
  TArray<int32_t> items;
  for (int32_t i = 0; i < n; i++) items.Append(i);
  if (!keep_order) ShuffleIndices(items, random);
  return std::vector<int32_t>(items.Items(), items.Items() + items.CountItems());
}

// Takes whole variations off an accumulator: 4, 3, 2 or 1.
int32_t TakeFromAccumulator(float& accumulator) {
  // The remainder stays for the next call, so fractions add up over phrases. With density 2.5 and
  // 0.3 left over, 2.8 gives 2 and leaves 0.8, then 3.3 gives 3 and leaves 0.3. A call takes at
  // most 4, so 5.2 leaves 1.2.
  if (accumulator < 1.0f) return 0;
  int32_t k = 1;
  if (accumulator >= 4.0f)
    k = 4;
  else if (accumulator >= 3.0f)
    k = 3;
  else if (accumulator >= 2.0f)
    k = 2;
  accumulator -= float(k);
  return k;
}

// The phrases placed in one line: what they are made of and where.
class LineArranger {
 public:
  LineArranger(Track& track, CompositionNode* line, const ArrangementInput& input, bool link)
      : track_(track), input_(input), link_(link) {
    start_ = line->position;
    // Added in 64 bits so that a long line late in the song cannot overflow before it is held to
    // the end of the song.
    end_ = int32_t(std::min<int64_t>(int64_t(line->position) + line->length,
                                     Composition::kEndOfSong));
    firsts_.assign(input.definitions.size(), nullptr);
  }

  int32_t Start() const { return start_; }
  int32_t End() const { return end_; }

  // Fixed variation sets of the form arranger: a set of 1 to 4 for every
  // source phrase the density accumulator reaches.
  void PlanFixedSets() {
    const int32_t n = int32_t(input_.variations.size());
    // Sized before the early return, because AddFixedSet indexes it even when there are no
    // variations to share out.
    sets_.assign(input_.definitions.size(), {});
    if (!input_.fixed_variations || n == 0) return;
    float accumulator = RandomFloat(input_.random);
    for (size_t i = 0; i < sets_.size(); i++) {
      accumulator += input_.density;
      // The accumulator pays the full amount even if the list is shorter. Starting at 0.4 with
      // density 0.5, the first source reaches 0.9 and gets no set, the second reaches 1.4 and gets
      // one variation.
      const int32_t k = std::min(TakeFromAccumulator(accumulator), n);
      if (k == 0) continue;
      std::vector<int32_t> order = ShuffledIndexes(n, input_.keep_variation_order, input_.random);
      sets_[i].assign(order.begin(), order.begin() + k);
    }
  }

  // The pattern arranger's sets: the first four variations, in an order
  // of their own per source phrase.
  void PlanPatternSets() {
    // Density plays no part here. Each set holds up to four indexes, and the apostrophes after a
    // letter decide how many of them are used.
    const int32_t n = int32_t(input_.variations.size());
    sets_.assign(input_.definitions.size(), {});
    if (!input_.fixed_variations || n == 0) return;
    for (auto& set : sets_) {
      std::vector<int32_t> order = ShuffledIndexes(n, input_.keep_variation_order, input_.random);
      set.assign(order.begin(), order.begin() + std::min(n, kMaxPatternVariations));
    }
  }

  // One rhythm is drawn per source phrase, so repeats of a source in the line share it. An entry
  // of -1 means no rhythm.
  void PlanRhythms() {
    rhythm_plan_.assign(input_.definitions.size(), -1);
    const int32_t n = int32_t(input_.rhythms.size());
    if (input_.rhythm_target == 0 || n == 0) return;
    // A draw of 0.74 over 3 rhythms gives 2.22, so index 2. The upper bound catches a product that
    // reaches n.
    for (int32_t& r : rhythm_plan_) r = std::min(int32_t(RandomFloat(input_.random) * float(n)), n - 1);
  }

  // Variations by the density accumulator, in turn over the list.
  void AddRunningVariations(PhraseInstance& phrase) {
    const int32_t n = int32_t(input_.variations.size());
    if (n == 0) return;
    // The random start is drawn once per line. After that the accumulator runs on from phrase to
    // phrase.
    if (!running_started_) {
      running_ = RandomFloat(input_.random);
      running_started_ = true;
    }
    running_ += input_.density;
    const int32_t k = TakeFromAccumulator(running_);
    for (int32_t j = 0; j < k; j++) {
      // When the take equals the list, every variation goes in once, in list order, and the turn
      // does not move. Otherwise the turn carries over: with 3 variations and takes of 2, the
      // phrases get 0 and 1, then 2 and 0.
      const int32_t index = n == k ? j : next_variation_++ % n;
      phrase.InsertVariation(*input_.variations[size_t(index)], -1);
    }
  }

  // Needs PlanFixedSets or PlanPatternSets first, since the set is looked up by source index.
  void AddFixedSet(PhraseInstance& phrase, size_t source, int32_t limit) {
    const std::vector<int32_t>& set = sets_[source];
    for (int32_t j = 0; j < int32_t(set.size()) && j < limit; j++)
      phrase.InsertVariation(*input_.variations[size_t(set[size_t(j)])], -1);
  }

  void AddFirstVariations(PhraseInstance& phrase, int32_t count) {
    const int32_t n = int32_t(input_.variations.size());
    if (n == 0 || count <= 0) return;
    // Shuffled anew for each placement, so the same letter can get other variations each time
    // unless the order is kept.
    std::vector<int32_t> order = ShuffledIndexes(n, input_.keep_variation_order, input_.random);
    // A count beyond the list repeats the last entry: with 2 variations and 4 asked for, the
    // order's entries 0, 1, 1, 1 are inserted.
    for (int32_t j = 0; j < std::min(count, kMaxPatternVariations); j++)
      phrase.InsertVariation(*input_.variations[size_t(order[size_t(std::min(j, n - 1))])], -1);
  }

  void GiveRhythm(PhraseInstance& phrase, int32_t rhythm) {
    // Also turns away the -1 that PlanRhythms leaves for a source without a rhythm.
    if (rhythm < 0 || rhythm >= int32_t(input_.rhythms.size())) return;
    const PhraseDef& source = *input_.rhythms[size_t(rhythm)];
    // Looks only at variations already on the phrase, so it has to run after they are inserted.
    for (auto& variation : phrase.variations)
      if (variation && TakesRhythm(*variation, input_.rhythm_target)) {
        SetRhythmPattern(variation.get(), source.notes, source.name.Text());
      }
  }

  void ApplyStyle(PhraseInstance& phrase) {
    if (!IsPitchStyle(input_.pitch_style)) return;
    phrase.fit_mode = input_.pitch_style;
    // Keeps the current transposition, which Revary copies back into the phrase when the style is
    // 0.
    phrase.fit_transpose = phrase.GetTranspose();
  }

  // A new instance of source phrase i at the position, cut to `cut` when
  // that is shorter. False once the line is full.
  bool Place(size_t i, int32_t position, int32_t cut, PhraseInstance** placed,
             int32_t pattern_variations, bool pattern) {
    *placed = nullptr;
    auto* phrase = new PhraseInstance(input_.definitions[i]);
    phrase->SetLength(input_.lengths[i]);
    int32_t length = input_.lengths[i];
    // Only ever shortens: a phrase already shorter than the cut keeps its own length.
    if (cut > 0 && cut < length) {
      phrase->SetKind(PhraseInstance::kResizeExtend);
      phrase->Resize(cut);
      length = cut;
    }
    // With the line ending at 4096, a phrase of 1024 at 3584 is cut to 512 and false is returned.
    // One that ends exactly at 4096 is not past the end, and the caller's position check stops the
    // loop.
    const bool past_end = int64_t(position) + length > end_;
    if (past_end) {
      phrase->SetKind(PhraseInstance::kResizeExtend);
      phrase->Resize(end_ - position);
      length = end_ - position;
    }
    // A ghost takes its source's length: one cut shorter stays a copy.
    if (link_ && firsts_[i] != nullptr && length == firsts_[i]->GetEffectiveLength())
      phrase->ghost_of = firsts_[i];
    if (pattern) {
      if (input_.fixed_variations)
        AddFixedSet(*phrase, i, pattern_variations);
      else
        AddFirstVariations(*phrase, pattern_variations);
    } else if (input_.fixed_variations) {
      AddFixedSet(*phrase, i, kMaxPatternVariations);
    } else {
      AddRunningVariations(*phrase);
    }
    // Comes after the variations, which GiveRhythm searches for a processor that takes the
    // pattern.
    if (!rhythm_plan_.empty()) GiveRhythm(*phrase, rhythm_plan_[i]);
    ApplyStyle(*phrase);
    if (track_.PreparePhrase(phrase, position)) {
      *placed = phrase;
      // The first instance the track accepts becomes the source for later ghosts. If the track
      // turns the phrase down, this entry and the caller's pointer stay null.
      if (firsts_[i] == nullptr) firsts_[i] = phrase;
    }
    return !past_end;
  }

  // Re-variation of the phrases already in the line.
  void Revary() {
    Composition* composition = track_.GetComposition();
    {
      // Held while the phrases are edited and let go before the track is invalidated. A refusal
      // leaves all phrases as they were.
      CompositionGuard guard(composition);
      if (guard.Refused()) return;
      size_t next_rhythm = 0;
      for (int32_t p = 0; p < track_.CountPhrases(); p++) {
        PhraseInstance* phrase = track_.PhraseAt(p);
        const int64_t start = phrase->GetPos();
        const int64_t end = start + phrase->GetEffectiveLength();
        // A phrase belongs to the line if it starts inside, or starts earlier and ends inside. For
        // a line from 1024 to 2048, a phrase from 512 to 1536 is included.
        if (!((start >= start_ && start < end_) || (start < start_ && end > start_ && end <= end_)))
          continue;
        // With no new variations to give, the old ones stay, and GiveRhythm may still change their
        // pattern.
        if (!input_.variations.empty()) phrase->variations.clear();
        PhraseDef& def = phrase->phrase_def;
        // Only generated phrases with a separate rhythm processor get a new one. They take the
        // rhythms in turn, and other phrases do not use up a turn.
        if (!input_.rhythms.empty() && (def.flags & PhraseDef::kGenerated) &&
            (def.flags & PhraseDef::kSeparateRhythm) && def.rhythm_processor) {
          def.rhythm_processor =
              NewManualEditingGenerator(&input_.rhythms[next_rhythm % input_.rhythms.size()]->notes);
          next_rhythm++;
        }
        AddRunningVariations(*phrase);
        if (!input_.rhythms.empty())
          GiveRhythm(*phrase, std::min(int32_t(RandomFloat(input_.random) *
                                               float(input_.rhythms.size())),
                                       int32_t(input_.rhythms.size()) - 1));
        // Style 0 undoes a pitch fit: the transposition saved by ApplyStyle returns and the fit
        // mode is cleared.
        if (input_.pitch_style == 0) {
          phrase->transpose = phrase->fit_transpose;
          phrase->fit_mode = 0;
        } else {
          ApplyStyle(*phrase);
        }
      }
    }
    track_.InvalidateAll(true);
  }

 private:
  Track& track_;
  // Held by reference, so the input must outlive the arranger.
  const ArrangementInput& input_;
  bool link_;
  int32_t start_ = 0;
  int32_t end_ = 0;
  // Per source phrase, the first instance placed in this line, or null. The pointers are not
  // owned.
  std::vector<PhraseInstance*> firsts_;
  std::vector<std::vector<int32_t>> sets_;
  // Index into the input's rhythms per source phrase, or -1.
  std::vector<int32_t> rhythm_plan_;
  float running_ = 0;
  bool running_started_ = false;
  int32_t next_variation_ = 0;
};

// Root and parts pass the call to their plainly named children, a chord
// node to its line; a plainly named line is arranged.
template <typename Arrange>
void ForEachLine(CompositionNode* node, const Arrange& arrange) {
  if (node == nullptr) return;
  if (node->level == kLevelChord) {
    ForEachLine(node->parent, arrange);
    return;
  }
  if (node->level == kLevelLine) {
    // Tested here as well as in the loop below, because a line can also be reached directly or
    // through a chord.
    if (node->HasPlainName()) arrange(node);
    return;
  }
  for (int32_t i = 0; i < node->CountChildren(); i++) {
    CompositionNode* child = node->ChildAt(i);
    if (child != nullptr && child->HasPlainName()) ForEachLine(child, arrange);
  }
}

// Place uses one index for both lists and reads through the definitions, so unequal sizes or a
// null entry stop the whole call before anything is removed.
bool ValidInput(const ArrangementInput& input) {
  return input.definitions.size() == input.lengths.size() &&
         std::none_of(input.definitions.begin(), input.definitions.end(),
                      [](const PhraseDef* d) { return d == nullptr; });
}

void ArrangeLineByForm(Track& track, CompositionNode* line, int32_t overlap, bool link,
                       int32_t form, int32_t count, const ArrangementInput& input) {
  LineArranger arranger(track, line, input, link);
  // Leaves the existing phrases in place and only changes their variations, rhythms and pitch fit.
  if (count <= 0 || input.definitions.empty()) {
    arranger.Revary();
    return;
  }
  count = std::min(count, int32_t(input.definitions.size()));
  track.RemovePhrasesInRange(arranger.Start(), arranger.End());
  // More than eight phrases still use the eight-letter rows, so the ninth and later ones are
  // reached only when phrases are drawn at random.
  const int32_t table = std::min(count, kMaxFormPhrases);
  const int32_t rows = CountFormRows(table);
  int32_t row_index = std::min(std::max(form, 0), rows - 1);
  // Fifteen random bits are scaled to a fraction below 1. A draw of 16384 is 0.5, which picks row
  // 5 out of 10.
  if (form == ArrangementSettings::kFormRandomRow)
    row_index = std::min(int32_t(float(RandomUInt32(input.random) & 0x7FFF) * (1.0f / 32768.0f) *
                                 float(rows)),
                         rows - 1);
  const char* row = FormRow(table, row_index);
  // Both plans draw random numbers, so swapping them would change the result for the same random
  // state.
  arranger.PlanFixedSets();
  arranger.PlanRhythms();
  int64_t position = arranger.Start();
  // The row repeats until the line is full: "AAB" gives A, A, B, A and so on. With length 1024 and
  // overlap 256, starts are 768 apart.
  for (size_t slot = 0; position < arranger.End(); slot++) {
    size_t source = size_t(row[slot % strlen(row)] - 'A');
    if (form == ArrangementSettings::kFormRandomPhrases)
      source = size_t(PickIndex(count, RandomFloat(input.random)));
    source = std::min(source, size_t(count - 1));
    PhraseInstance* placed = nullptr;
    if (!arranger.Place(source, int32_t(position), 0, &placed, 0, false)) break;
    // A step of no length would fill the line for ever.
    const int32_t step = input.lengths[source] - overlap;
    if (step <= 0) break;
    position += step;
  }
  track.InvalidateAll(true);
}

void ArrangeLineByPattern(Track& track, CompositionNode* line, int32_t overlap, bool link,
                          const char* pattern, int32_t count, const ArrangementInput& input) {
  if (count <= 0 || input.definitions.empty()) {
    // A count of 0 sends the call on to Revary.
    ArrangeLineByForm(track, line, overlap, link, 0, 0, input);
    return;
  }
  count = std::min(count, int32_t(input.definitions.size()));
  // A digit from 1 to 9 anywhere switches the whole pattern to length mode, where phrases are cut
  // to their slots and placed as plain copies instead of ghosts.
  bool length_mode = false;
  for (const char* p = pattern; *p != 0; p++)
    if (*p >= '1' && *p <= '9') length_mode = true;
  if (length_mode) link = false;
  LineArranger arranger(track, line, input, link);
  track.RemovePhrasesInRange(arranger.Start(), arranger.End());
  arranger.PlanPatternSets();
  arranger.PlanRhythms();
  int64_t position = arranger.Start();
  // Carries over from letter to letter and from pass to pass. In "AB2" the first A has a slot of
  // 1024 and B has 512, and from the second pass on A has 512 too.
  int32_t current = kDefaultSlotLength;
  const size_t size = strlen(pattern);
  size_t at = 0;
  bool advanced = false;
  while (position < arranger.End()) {
    if (at >= size) {
      // A pass that moved nothing would be repeated for ever.
      if (!advanced) break;
      advanced = false;
      at = 0;
    }
    const char c = pattern[at++];
    // Anything that is not a letter is skipped here. Apostrophes count only directly after the
    // letter and before the number, so "A''2" asks for two variations and two quarters, while the
    // apostrophe in "A2'" is ignored.
    if (!isalpha(static_cast<unsigned char>(c))) continue;
    int32_t apostrophes = 0;
    while (at < size && pattern[at] == '\'') {
      apostrophes++;
      at++;
    }
    int64_t number = -1;
    while (at < size && isdigit(static_cast<unsigned char>(pattern[at]))) {
      // Capped after each digit, so a long run of digits cannot overflow, nor can the later
      // multiplication by the quarter length.
      number = std::min<int64_t>(std::max<int64_t>(number, 0) * 10 + (pattern[at] - '0'),
                                 kMaxPatternQuarters);
      at++;
    }
    // A length of nothing would never move on.
    if (number > 0) current = int32_t(number) * kQuarter;
    const int32_t letter = toupper(static_cast<unsigned char>(c)) - 'A';
    // R, in either case, is a rest: it moves on by the current slot length and places nothing, so
    // it cannot name a phrase.
    if (letter == 'R' - 'A') {
      position += current;
      advanced = true;
      continue;
    }
    // Letters beyond the count fall back to the last phrase: with two phrases, C plays B.
    const size_t source = size_t(std::min(letter, count - 1));
    PhraseInstance* placed = nullptr;
    const bool room = arranger.Place(source, int32_t(position), length_mode ? current : 0, &placed,
                                     apostrophes, true);
    if (!room) break;
    int32_t step = input.lengths[source] - overlap;
    // In length mode the overlap is left out. If nothing was placed, the step is the shorter of
    // slot and phrase: a slot of 2048 and a phrase of 1024 give 1024.
    if (length_mode)
      step = placed != nullptr ? placed->GetEffectiveLength()
                               : std::min(current, input.lengths[source]);
    if (step <= 0) break;
    position += step;
    advanced = true;
  }
  track.InvalidateAll(true);
}

}  // namespace

int32_t CountFormRows(int32_t phrases) {
  // Callers can rely on 0 for no phrases, while counts above eight are answered from the last
  // table.
  if (phrases < 1) return 0;
  return kFormTable[std::min(phrases, kMaxFormPhrases) - 1].count;
}

const char* FormRow(int32_t phrases, int32_t row) {
  const int32_t rows = CountFormRows(phrases);
  // Never returns null: no phrases gives "A", and a row outside the table is clamped to the
  // nearest one.
  if (rows == 0) return "A";
  return kFormTable[std::min(phrases, kMaxFormPhrases) - 1].rows[std::clamp(row, 0, rows - 1)];
}

void ArrangeByForm(Track& track, CompositionNode* node, int32_t overlap, bool link, int32_t form,
                   int32_t count, const ArrangementInput& input) {
  if (!ValidInput(input)) return;
  // Each line starts afresh with its own accumulator, plans and first instances, so ghosts do not
  // point into another line through this path.
  ForEachLine(node, [&](CompositionNode* line) {
    ArrangeLineByForm(track, line, overlap, link, form, count, input);
  });
}

void ArrangeByPattern(Track& track, CompositionNode* node, int32_t overlap, bool link,
                      const char* pattern, int32_t count, const ArrangementInput& input) {
  if (!ValidInput(input)) return;
  if (pattern == nullptr || pattern[0] == 0) pattern = "A";
  ForEachLine(node, [&](CompositionNode* line) {
    ArrangeLineByPattern(track, line, overlap, link, pattern, count, input);
  });
}

namespace {

using SourcePhrases = std::vector<std::unique_ptr<PhraseInstance>>;
using RhythmSources = std::vector<std::unique_ptr<PhraseDef>>;
using SourceVariations = std::vector<std::unique_ptr<PhraseProcessor>>;

void Arrange(Track& track, const SourcePhrases& phrases, const RhythmSources& rhythms,
             const SourceVariations& variations, ArrangementSettings& settings,
             CompositionNode* part, PString& message, RandomState* random) {
  struct {
    const SourcePhrases& phrases;
    const RhythmSources& rhythms;
    const SourceVariations& variations;
  } material{phrases, rhythms, variations};
  const int32_t available = int32_t(material.phrases.size());
  // An empty list is an error only when phrases are asked for. A phrase count of 0 goes on and
  // re-varies the line.
  if (available == 0 && settings.phrase_count >= 1) {
    message += FormatString("Track '%s' cannot be generated due to lack of phrases!\n",
                            track.DisplayName().Text());
    return;
  }
  if (part == nullptr || part->CountChildren() == 0) {
    message += "Internal Error! Part has no line!\n";
    return;
  }
  // Only the first line of the part is arranged.
  CompositionNode* line = part->ChildAt(0);
  const int32_t bar = line->EffectiveTimeSignature().BarLength();
  auto length_of = [&](const PhraseDef& def) {
    // A phrase without a length takes one bar of the line's time signature, or 1024 if the bar has
    // no length either.
    return def.length > 0 ? def.length : bar > 0 ? bar : kDefaultSlotLength;
  };

  // The chosen definitions, as copies this run owns.
  std::vector<std::unique_ptr<PhraseDef>> chosen;
  const int32_t wanted = std::max(0, settings.phrase_count);
  // All phrases are taken once, then the generated ones are repeated in turn. With 3 phrases of
  // which 2 are generated, and 6 wanted, the extra three are the first, second and first generated
  // ones. Without generated phrases the list stays short.
  if (wanted > available) {
    for (auto& phrase : material.phrases)
      chosen.push_back(std::make_unique<PhraseDef>(phrase->phrase_def));
    std::vector<const PhraseDef*> generated;
    for (auto& phrase : material.phrases)
      if ((phrase->phrase_def.flags & PhraseDef::kGenerated) && phrase->phrase_def.generator)
        generated.push_back(&phrase->phrase_def);
    for (size_t k = 0; !generated.empty() && int32_t(chosen.size()) < wanted; k++)
      chosen.push_back(std::make_unique<PhraseDef>(*generated[k % generated.size()]));
  } else if (settings.pick_phrases_at_random) {
    for (int32_t index : PickRandomTop(available, wanted, random))
      chosen.push_back(std::make_unique<PhraseDef>(material.phrases[size_t(index)]->phrase_def));
  } else {
    for (int32_t i = 0; i < wanted; i++)
      chosen.push_back(std::make_unique<PhraseDef>(material.phrases[size_t(i)]->phrase_def));
  }
  // Done on the copies, repeated ones included, after the choice is complete.
  for (auto& def : chosen) def->Reseed(true, true, true);

  ArrangementInput input;
  input.random = random;
  if (settings.rhythm_count > 0 && !material.rhythms.empty()) {
    for (int32_t index : PickRandomTop(int32_t(material.rhythms.size()), settings.rhythm_count,
                                       random))
      input.rhythms.push_back(material.rhythms[size_t(index)].get());
    size_t next = 0;
    for (auto& def : chosen) {
      // Skipped phrases use up no turn: with two rhythms, the phrases that qualify get the first,
      // the second, the first again.
      if (!(def->flags & PhraseDef::kGenerated) || !(def->flags & PhraseDef::kSeparateRhythm) ||
          !def->rhythm_processor)
        continue;
      def->rhythm_processor =
          NewManualEditingGenerator(&input.rhythms[next++ % input.rhythms.size()]->notes);
    }
  }
  // Rounded to tenths and written back to the caller's settings, so 0.87 becomes 0.9.
  settings.variation_density = std::floor(settings.variation_density * 10.0f + 0.5f) * 0.1f;
  std::vector<int32_t> picks =
      PickRandomTop(int32_t(material.variations.size()), settings.variation_count, random);
  // Restores list order after the random pick, which matters because running variations are taken
  // in turn over this list.
  if (!settings.keep_pick_order) std::sort(picks.begin(), picks.end());
  for (int32_t index : picks) input.variations.push_back(material.variations[size_t(index)].get());

  for (auto& def : chosen) {
    // The input only borrows the definitions. The chosen list owns them and has to live until the
    // arranging below is done.
    input.definitions.push_back(def.get());
    input.lengths.push_back(length_of(*def));
  }
  input.density = settings.variation_density;
  input.pitch_style = settings.pitch_style;
  input.instance_setting = settings.instance_setting;
  input.fixed_variations = settings.fixed_variations != 0;
  input.keep_variation_order = settings.keep_variation_order != 0;
  input.rhythm_target = settings.rhythm_target;
  // Counts what was really chosen, which can be less than the settings asked for.
  const int32_t count = int32_t(chosen.size());
  if (settings.form == ArrangementSettings::kFormPattern) {
    // The default is stored in the settings, so the caller sees it afterwards.
    if (settings.pattern.Length() == 0) settings.pattern = "A";
    ArrangeByPattern(track, line, 0, true, settings.pattern.Text(), count, input);
  } else {
    ArrangeByForm(track, line, 0, true, settings.form, count, input);
  }
}

}  // namespace

void GenerateArrangement(Track& track, ArrangementMaterial& material,
                         ArrangementSettings& settings, CompositionNode* part, PString& message,
                         RandomState* random) {
  Arrange(track, material.phrases, material.rhythms, material.variations, settings, part,
          message, random);
}

// Same path as above, but fed from the track's own lists: its phrase definitions serve as rhythms
// and its processors as variations.
void GenerateArrangement(Track& track, ArrangementSettings& settings, CompositionNode* part,
                         PString& message, RandomState* random) {
  Arrange(track, track.info.phrases, track.info.phraseDefs, track.info.processors, settings, part,
          message, random);
}

void ExpandPhraseContainer(Track& track, PhraseInstance* phrase) {
  if (phrase == nullptr || !phrase->phrase_def.generator) return;
  PhraseProcessor& container = *phrase->phrase_def.generator;
  if ((container.kind_flags & PhraseProcessor::kKindHasInputs) == 0) return;
  // The held phrases are moved out first, so they no longer belong to the container when it is
  // removed at the end.
  std::vector<std::unique_ptr<PhraseInstance>> held = std::move(container.instances);
  container.instances.clear();
  for (auto& inner : held) {
    // Read before ownership is released to the track. The position is used as it stands, with no
    // offset from the container's own position.
    const int32_t position = inner->GetPos();
    track.PreparePhrase(inner.release(), position);
  }
  track.RemovePhrase(phrase, true, true);
}
