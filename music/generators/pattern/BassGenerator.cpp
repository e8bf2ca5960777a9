/*
 * Builds a one-voice bass line by giving each rhythm start a number into a list of allowed notes,
 * then writing that entry's designation onto the note. Work goes in a fixed order: filter the
 * entries, thin the rhythm, number the notes along the contour, assign, swap runs for alternation,
 * transpose. A contour is made of one or two runs, and each run matches its note count to its
 * entry count by sharing entries among notes or by dropping entries at random. Alternation reads
 * the designations already written, so it must follow the assignment.
 */
#include "music/generators/pattern/BassGenerator.h"

#include <algorithm>

#include "music/generators/pattern/NoteSelection.h"
#include "music/generators/rhythm/RhythmCommon.h"
#include "music/library/chords/Chord.h"
#include "music/phrases/harmony/HarmonyContext.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/notes/PhraseNoteList.h"
#include "music/phrases/processors/PhraseProcessor.h"

namespace {

constexpr int32_t kMaxRedraws = 1000;

// Copies the pitch designation only; the note keeps its own start, length and level.
void Assign(PhraseNoteEvent& note, const PhraseNoteEvent& entry) {
  note.flags = entry.flags;
  note.note_index = entry.note_index;
  note.steps = entry.steps;
  note.semitones = entry.semitones;
  note.octave = entry.octave;
}

// Entry offsets for a run of n notes over k entries counted from its
// first: one each, spread, or a subset.
std::vector<int32_t> RunOffsets(int32_t n, const int32_t* lengths, int32_t k, RandomState* state) {
  std::vector<int32_t> out(static_cast<size_t>(std::max(n, 0)));
  // Nothing to spread or pick: the result is empty, or all zeros when there are notes but no
  // entries.
  if (n <= 0 || k <= 0) return out;
  if (k == n) {
    for (int32_t i = 0; i < n; i++) out[size_t(i)] = i;
  } else if (k < n) {
    SpreadEntriesOverNotes(n, lengths, k, out.data());
  } else {
    PickEntrySubset(n, k, out.data(), state);
  }
  return out;
}

bool InList(const std::vector<int32_t>& list, int32_t v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

// Joins the group starting at c with the one after it, or with the one before when it is the last:
// 0 1 2 3 becomes 0 1 1 2 for c = 1 and 0 1 2 2 for c = 3. c must be the first index of its group
// and there must be at least two groups, or numbers would fall below 0.
void Merge(int32_t n, int32_t* s, int32_t c) {
  if (s[c] == s[n - 1]) {
    for (int32_t i = c; i < n; i++) s[i]--;
  } else {
    const int32_t group = s[c];
    for (int32_t i = c + 1; i < n; i++)
      if (s[i] > group) s[i]--;
  }
}

}  // namespace

int32_t FindLightestGroupPair(int32_t n, const int32_t* lengths, const int32_t* s,
                              const std::vector<int32_t>& excluded) {
  int32_t best = -1;
  int64_t best_weight = 0;
  for (int32_t i = 0; i < n - 1;) {
    int32_t next_group = i;
    while (next_group < n && s[next_group] == s[i]) next_group++;
    if (!InList(excluded, i)) {
      // Sums this group and the next. With lengths 4 1 1 4, each its own group, the windows weigh
      // 5, 2 and 5, so index 1 is returned. A last group of several notes is weighed alone, and
      // the strict comparison lets the earliest window win a tie.
      int64_t weight = 0;
      for (int32_t j = i; j < n && s[j] <= s[i] + 1; j++)
        if (s[j] >= s[i]) weight += lengths[j];
      if (best < 0 || weight < best_weight) {
        best = i;
        best_weight = weight;
      }
    }
    i = next_group;
  }
  return best;
}

void SpreadEntriesOverNotes(int32_t n, const int32_t* lengths, int32_t k, int32_t* s) {
  // Starts with one group per note and merges until k remain; each merge removes one group. With
  // lengths 4 1 1 4 and k = 3 the single merge gives 0 1 1 2. When k is not below n, every note
  // keeps its own number.
  for (int32_t i = 0; i < n; i++) s[i] = i;
  if (k < 1) k = 1;
  for (int32_t merge = 0; merge < n - k; merge++) {
    const int32_t w1 = FindLightestGroupPair(n, lengths, s, {});
    if (w1 < 0) break;
    if (merge == n - k - 1) {
      Merge(n, s, w1);
      break;
    }
    const int32_t w2 = FindLightestGroupPair(n, lengths, s, {w1});
    const int32_t w3 = w2 < 0 ? -1 : FindLightestGroupPair(n, lengths, s, {w1, w2});
    int32_t c = w1;
    bool decided = false;
    if (w1 >= 0 && w2 >= 0 && w3 >= 0) {
      int32_t ordered[3] = {w1, w2, w3};
      std::sort(ordered, ordered + 3);
      // The three lightest windows start at groups g, g+1 and g+2 and so overlap. An outer one is
      // merged, since the windows at g and g+2 share no group while the middle one cuts into both.
      if (s[ordered[1]] == s[ordered[0]] + 1 && s[ordered[2]] == s[ordered[1]] + 1) {
        c = ordered[1] == w1 ? w2 : w1;
        decided = true;
      }
    }
    // The distance is measured in note indices, so the tie-break below is reached only when the
    // two groups start on neighbouring notes.
    if (!decided && (w2 < 0 || std::abs(w1 - w2) > 1)) {
      c = w1;
      decided = true;
    }
    if (!decided) {
      const int32_t lo = std::min(w1, w2);
      const int32_t hi = std::max(w1, w2);
      int32_t i = hi;
      while (i < n && s[i] <= s[hi] + 1) i++;
      if (i >= n) {
        c = w2;
      } else if (lo == 0) {
        c = w1;
      } else {
        // With lo starting group g, l1 covers groups g to g+3 and l2 covers g-1 to g+2. The shared
        // groups cancel out, so w2 is taken when group g-1 is lighter than group g+3, and w1
        // otherwise.
        int64_t l1 = 0;
        for (int32_t j = lo; j < n && s[j] <= s[lo] + 3; j++) l1 += lengths[j];
        int32_t f = lo;
        while (f > 0 && s[f - 1] >= s[lo] - 1) f--;
        int64_t l2 = 0;
        for (int32_t j = f; j < n && s[j] <= s[lo] + 2; j++) l2 += lengths[j];
        c = l2 < l1 ? w2 : w1;
      }
    }
    Merge(n, s, c);
  }
}

void PickEntrySubset(int32_t n, int32_t k, int32_t* out, RandomState* state) {
  std::vector<int32_t> numbers;
  for (int32_t i = 0; i < k; i++) numbers.push_back(i);
  // At least two numbers remain whenever the loop runs, so r is at least 1 and the clamp has a
  // valid range. Erasing at c + 1 never touches entry 0: with 6 numbers and x = 0.5, c is 2 and
  // index 3 goes. Erasing also keeps the rest in rising order.
  while (int32_t(numbers.size()) > std::max(n, 1)) {
    const int32_t r = int32_t(numbers.size()) - 1;
    const float x = RandomFloat(state);
    const int32_t c = x < 0.0f ? 0 : x > 0.99f ? r - 1 : std::clamp(int32_t(float(r) * x), 0, r - 1);
    numbers.erase(numbers.begin() + c + 1);
  }
  for (int32_t i = 0; i < n && i < int32_t(numbers.size()); i++) out[i] = numbers[size_t(i)];
}

void DescribeBassGenerator(PhraseProcessor* processor) {
  processor->name = "Bass Generator";
  processor->kind_flags = PhraseProcessor::kKindKeepsHistory;
  processor->run = GenerateBass;
  ProcessorParam* notes =
      AddOptionParam(processor, "notesel", "Allowed Notes:",
                     "Set which notes the phrase generator uses as bass notes.",
                     kControlNoteSelection, 15, 0);
  notes->format = "B,B+IV,B+VI,B+1oct";
  // "Random" is the last of five options.
  AddOptionParam(processor, "gmove", "Global Movement|Up|Down|Up-Down|Down-Up|Random",
                 "Select global note movement that\nis valid for the whole phrase", kControlChoice,
                 5, kBassUp);
  AddOptionParam(processor, "lmove", "Note Movement|None|Alternating",
                 "Specify how the successive notes relate to each other", kControlChoice, 2, 0);
  AddOptionParam(processor, "transpose", "Transpose (Octaves)|None| -1 | -2 | -3 | -4 | -5 ",
                 "Specify the number of octaves to transpose the notes.", kControlChoice, 5, 2);
}

void PlaceBassLine(PhraseNoteArray entries, int32_t chord_size, int32_t movement,
                   bool alternating, int32_t transpose, const PhraseNoteList& rhythm,
                   int32_t instance_length, RandomState* state, PhraseNoteList* notes) {
  // Chord indices from -chord_size to chord_size - 1 are kept: for a chord of 3, index -3 stays
  // while 3 and -4 go. Entries that are not chord notes pass whatever the chord size.
  RemovePhraseNotesWhere(entries, [chord_size](const PhraseNoteEvent& e) {
    return e.IsDeleted() || ((e.flags & PhraseNoteEvent::kChordNote) != 0 &&
                             (e.note_index >= chord_size || e.note_index < -chord_size));
  });
  const int32_t k = entries.CountItems();

  // The rhythm made monophonic: absolute middle C, one note per start.
  notes->CopyFrom(rhythm);
  notes->PurgeDeleted();
  for (int32_t i = 0; i < notes->CountEvents(); i++) {
    PhraseNoteEvent& e = notes->EventAt(i);
    e.flags = kRhythmMiddleC;
    e.note_index = kMiddleC;
    e.steps = e.semitones = e.octave = 0;
  }
  int32_t previous_start = 0;
  bool first = true;
  // Compares each note with the one before it, so equal starts must be neighbours, and the first
  // of them is kept. The first flag keeps a note at 0 from being taken for a duplicate.
  notes->RemoveEventsWhere([&](const PhraseNoteEvent& e) {
    const bool same = !first && e.start == previous_start;
    first = false;
    previous_start = e.start;
    return same;
  });
  const int32_t t = notes->CountEvents();
  // With no entries left, the thinned rhythm stays on middle C and is not transposed.
  if (k == 0) return;

  std::vector<int32_t> entry(static_cast<size_t>(t), 0);
  std::vector<int32_t> lengths(static_cast<size_t>(t));
  for (int32_t i = 0; i < t; i++) lengths[size_t(i)] = std::max(notes->EventAt(i).length, 0);
  // With a single entry or a single note, everything stays on entry 0, whatever the movement.
  if (k > 1 && t >= 2) {
    const int64_t middle = int64_t(instance_length) / 2;
    int32_t M = 0;
    // M is the note starting nearest the middle, the earlier one on a tie: starts 0, 400 and 600
    // in a length of 1000 give M = 1.
    for (int32_t i = 1; i < t; i++)
      if (std::llabs(notes->EventAt(i).start - middle) <
          std::llabs(notes->EventAt(M).start - middle))
        M = i;
    auto run = [&](int32_t from, int32_t n, int32_t count, auto number) {
      const std::vector<int32_t> offsets = RunOffsets(n, lengths.data() + from, count, state);
      for (int32_t j = 0; j < n; j++) entry[size_t(from + j)] = number(offsets[size_t(j)]);
    };
    auto up = [](int32_t x) { return x; };
    auto down = [k](int32_t x) { return k - 1 - x; };
    const int32_t c = t - M - 1;
    switch (movement) {
      case kBassUp:
        run(0, t, k, up);
        break;
      case kBassDown:
        run(0, t, k, down);
        break;
      // With 4 entries, 6 notes and M = 2, the rise might be 0 1 3. Then a is 3 and the last three
      // notes take 2 1 0, so the peak is not played twice.
      case kBassUpDown: {
        run(0, M + 1, k, up);
        const int32_t a = entry[size_t(M)];
        // Peaking on entry 0 leaves nothing below: the rest repeat it.
        if (a == 0)
          std::fill(entry.begin() + M + 1, entry.end(), a);
        else
          run(M + 1, c, a, [a](int32_t x) { return a - 1 - x; });
        break;
      }
      // Mirrors the case above: a fall of 3 2 0 leaves e = 0 and b = 3, and the last three notes
      // rise 1 2 3.
      case kBassDownUp: {
        run(0, M + 1, k, down);
        const int32_t e = entry[size_t(M)];
        const int32_t b = k - e - 1;
        // The valley on the top entry leaves nothing above: repeat it.
        if (b == 0)
          std::fill(entry.begin() + M + 1, entry.end(), e);
        else
          run(M + 1, c, b, [e](int32_t x) { return e + 1 + x; });
        break;
      }
      default:
        // The first note keeps entry 0; the draws begin with the second.
        for (int32_t i = 1; i < t; i++) {
          int32_t d = 0;
          for (int32_t tries = 0; tries < kMaxRedraws; tries++) {
            const float x = RandomFloat(state);
            d = x < 0.0f ? 0 : x > 0.99f ? k - 1 : std::clamp(int32_t(float(k) * x), 0, k - 1);
            if (!alternating || d != entry[size_t(i - 1)]) break;
          }
          // Reached with a repeat only when the redraws ran out. The next entry, wrapping round,
          // is sure to differ because k is above 1 here.
          if (alternating && d == entry[size_t(i - 1)]) d = (d + 1) % k;
          entry[size_t(i)] = d;
        }
        break;
    }
  }
  for (int32_t i = 0; i < t; i++) Assign(notes->EventAt(i), entries[entry[size_t(i)]]);

  // Random movement is left out because it already avoided repeats while drawing.
  if (alternating && movement != kBassRandom) {
    // Runs of one designation; from the second on, pairs swap designations.
    std::vector<std::pair<int32_t, int32_t>> runs;
    for (int32_t i = 0; i < t;) {
      int32_t j = i + 1;
      while (j < t && notes->EventAt(j).SameNote(notes->EventAt(i))) j++;
      runs.push_back({i, j});
      i = j;
    }
    // Runs A B C D E become A C B E D. The first run stays in place, and so does a last one
    // without a partner.
    for (size_t r = 1; r + 1 < runs.size(); r += 2) {
      // Copied first, because the loop below overwrites the run this designation comes from.
      const PhraseNoteEvent first_entry(notes->EventAt(runs[r].first));
      const PhraseNoteEvent second_entry(notes->EventAt(runs[r + 1].first));
      for (int32_t i = runs[r].first; i < runs[r].second; i++)
        Assign(notes->EventAt(i), second_entry);
      for (int32_t i = runs[r + 1].first; i < runs[r + 1].second; i++)
        Assign(notes->EventAt(i), first_entry);
    }
  }
  if (transpose > 0)
    for (int32_t i = 0; i < notes->CountEvents(); i++) {
      PhraseNoteEvent& e = notes->EventAt(i);
      e.octave = int8_t(std::clamp(int32_t(e.octave) - transpose, -128, 127));
    }
}

void GenerateBass(PhraseProcessor* processor, PhraseInstance* instance, HarmonyContext* context) {
  if (instance == nullptr || processor->CountParams() < 4) return;
  const int32_t chord_size = ChordSizeAt(context, instance->GetPos());
  PhraseNoteArray entries;
  ParseNoteSelection(entries, processor->ParamAt(0)->format);
  // "gmove" offers five movements though its range reaches 5: held to 4.
  const int32_t movement = ParamInt(processor, 1, instance, 0, kBassRandom);
  const bool alternating = ParamInt(processor, 2, instance, 0, 1) != 0;
  const int32_t transpose = ParamInt(processor, 3, instance, 0, 5);
  RandomState state = SeededState(processor, 0);
  PhraseDef& def = instance->GetPhraseDef();
  // The entries are handed over by value, since placing the line removes some of them.
  PlaceBassLine(std::move(entries), chord_size, movement, alternating, transpose,
                def.rhythm_notes, instance->GetLength(), &state, &def.notes);
}
