/*
 * Changes when rendered notes start and how long they last: lengths are scaled, capped or made
 * equal, rests are cut in, weak onsets are dropped and off-beats are shifted. A Describe function
 * fills in a processor, and its two Apply functions edit either one phrase or the phrases of a
 * track range, in place in rendered_notes. Note starts are relative to their phrase, so track code
 * adds or subtracts GetPos when it compares notes across phrases. Parameters are read by index,
 * which ties the Apply functions to the order of the Add calls in Describe.
 */
#include "music/generators/variations/detail/TimingVariations.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "framework/support/TArray.h"
#include "music/generators/variations/VariationFramework.h"
#include "music/generators/variations/detail/VariationParams.h"
#include "music/phrases/harmony/HarmonyContext.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/notes/PhraseNoteList.h"
#include "music/phrases/processors/PhraseProcessor.h"

namespace {

// Lengths here are in ticks, with 256 to a quarter note and 1024 to a bar of four quarters.
constexpr int32_t kSixteenth = 64;
constexpr int32_t kBar = 1024;

// Truncation toward zero, held to int32 (NaN gives 0), so odd parameter
// values cannot overflow a length.
int32_t TickOf(int64_t tick) {
  return int32_t(std::clamp<int64_t>(tick, INT32_MIN, INT32_MAX));
}

// Calls `visit` with the index in the range's list of every phrase of the
// track walk (see ForEachRangePhrase).
template <typename Visit>
void ForEachRangeIndex(const VariationRange& range, Visit&& visit) {
  // The index lets a visitor look ahead into later phrases and into lists that run parallel to
  // range.phrases, such as the one from PlainPhrases.
  for (size_t i = 0; i < range.phrases.size(); i++) {
    PhraseInstance* instance = range.phrases[i];
    if (instance == nullptr) continue;
    // Stopping here instead of skipping relies on the phrases being ordered by position.
    if (PhraseBeginsAtOrAfter(*instance, range.end_tick)) break;
    if (PhraseEndsBefore(*instance, range.first_tick)) continue;
    visit(i, *instance);
  }
}

// Phrase mode: the start of the first live note after `index` that starts
// at or after the note's end; the list length when there is none.
int32_t NextStartAfterEnd(const PhraseNoteList& notes, int32_t index, bool same_note = false) {
  const PhraseNoteEvent& e = notes.EventAt(index);
  // Notes that start while this one still sounds are passed over. For a note at 0 with length 100,
  // followed by starts at 0, 64 and 128, the result is 128. Just this note's length and the later
  // starts matter, so callers may rewrite lengths while walking forward.
  const int64_t end = int64_t(e.start) + e.length;
  for (int32_t n = index + 1; n < notes.CountEvents(); n++) {
    const PhraseNoteEvent& next = notes.EventAt(n);
    if (same_note && !next.SameNote(e)) continue;
    if (!next.IsDeleted() && next.start >= end) return next.start;
  }
  return notes.Length();
}

// Phrases whose notes lie in start order without start offsets (or
// deleted slots): there the first later note past a tick is the nearest.
std::vector<char> PlainPhrases(const VariationRange& range) {
  // One entry per phrase, parallel to range.phrases; a null phrase stays 0. The flags remain valid
  // while a caller changes nothing but lengths, since they depend on starts, offsets and deleted
  // slots.
  std::vector<char> plain(range.phrases.size(), 0);
  for (size_t p = 0; p < range.phrases.size(); p++) {
    if (range.phrases[p] == nullptr) continue;
    const PhraseNoteList& notes = range.phrases[p]->rendered_notes;
    bool ok = true;
    for (int32_t n = 0; ok && n < notes.CountEvents(); n++) {
      const PhraseNoteEvent& e = notes.EventAt(n);
      ok = !e.IsDeleted() && e.start_offset == 0 &&
           (n == 0 || notes.EventAt(n - 1).start <= e.start);
    }
    plain[p] = ok ? 1 : 0;
  }
  return plain;
}

// Track mode: the smallest track tick of the notes after note `index` of
// phrase `phrase` (its later notes, then the later phrases' notes) whose
// nominal track tick is later than this note's. Later phrases are scanned
// until one lies beyond the best tick found; with none found, the end of
// this phrase. In a plain phrase the first such note is the nearest.
int64_t NextTrackTick(const VariationRange& range, const std::vector<char>& plain, size_t phrase,
                      int32_t index, bool same_note = false) {
  PhraseInstance& here = *range.phrases[phrase];
  const PhraseNoteEvent& e = here.rendered_notes.EventAt(index);
  // Nominal times decide what counts as later, so the other notes of a chord spread by start
  // offsets are not taken as the next note. The tick returned is still the shifted one, where that
  // next note really starts.
  const int64_t nominal = int64_t(here.GetPos()) + e.NominalStart();
  int64_t best = std::numeric_limits<int64_t>::max();
  auto scan = [&](size_t p, int32_t from) {
    PhraseInstance& instance = *range.phrases[p];
    const PhraseNoteList& notes = instance.rendered_notes;
    for (int32_t n = from; n < notes.CountEvents(); n++) {
      const PhraseNoteEvent& other = notes.EventAt(n);
      if (other.IsDeleted() || (same_note && !other.SameNote(e))) continue;
      const int64_t tick = int64_t(instance.GetPos()) + other.start;
      if (tick - other.start_offset > nominal) {
        best = std::min(best, tick);
        // Starts rise and offsets are zero in a plain phrase, so no further note in it can be
        // nearer.
        if (plain[p]) break;
      }
    }
  };
  scan(phrase, index + 1);
  for (size_t p = phrase + 1; p < range.phrases.size(); p++) {
    PhraseInstance* later = range.phrases[p];
    if (later == nullptr) continue;
    // Phrases are taken to be in position order, so one that begins beyond the best tick ends the
    // search. One that begins exactly on it is still scanned.
    if (best != std::numeric_limits<int64_t>::max() && later->GetPos() > best) break;
    scan(p, 0);
  }
  if (best == std::numeric_limits<int64_t>::max())
    return int64_t(here.GetPos()) + here.GetEffectiveLengthCached();
  return best;
}

// Moves the length towards a sixteenth as v falls from 0 to -100. A length of 256 becomes 160 at
// -50 and 64 at -100. A note shorter than a sixteenth grows instead: 32 becomes 64 at -100.
int32_t StaccatoLength(int32_t length, float v) {
  return TruncToInt((double(length) - kSixteenth) * v * 0.01 + length);
}

// Moves the length towards the gap between this start and the next. With a gap of 256, a length of
// 128 becomes 192 at 50 and 256 at 100. When the gap is smaller than the length, the note gets
// shorter.
int32_t LegatoLength(int64_t gap_to_next, int32_t length, float v) {
  // Above 100 a note far longer than its gap would be cut past its own
  // start: it ends where it starts instead.
  return std::max(0, TruncToInt(double(gap_to_next - length) * v * 0.01 + length));
}

// Overlap past the note's own length above 100: up to a sixteenth at 110.
constexpr double kOverlapTicksPerStep = 6.4;

}  // namespace

// The slider runs past 100 on purpose: the part from 100 to 110 asks for overlap, which the two
// Apply functions work out in different ways.
void DescribeStaccatoLegato(PhraseProcessor* processor) {
  processor->name = "Staccato-Legato";
  processor->help = "Make notes shorter (staccato) or longer\n(legato) than the original length.";
  processor->kind_flags = kTimingKindFlags;
  processor->run = ApplyStaccatoLegato;
  processor->range_run = ApplyStaccatoLegatoToRange;
  AddVariationSlider(processor, "staccatolegato", "Staccato-Legato", -100.0f, 110.0f, 0.0f, "%.0f",
                     "STAC.", " ", "LEG.",
                     "Make notes shorter (staccato) or longer\n(legato) than the original length.\n"
                     "Using values >100 will make overlapped notes (max 1/16).");
}

PhraseProcessor* NewStaccatoLegatoVariation() {
  auto* processor = new PhraseProcessor;
  DescribeStaccatoLegato(processor);
  return processor;
}

// The value is read at each note's own track tick, so it can differ within a phrase. Zero and NaN
// fail the three comparisons and leave the length alone.
void ApplyStaccatoLegato(PhraseProcessor* processor, PhraseInstance* instance, HarmonyContext*) {
  if (instance == nullptr) return;
  PhraseNoteList& notes = instance->rendered_notes;
  for (int32_t n = 0; n < notes.CountEvents(); n++) {
    PhraseNoteEvent& e = notes.EventAt(n);
    if (e.IsDeleted()) continue;
    const float v = VariationValue(processor, 0, NoteTrackTick(*instance, e));
    if (v < 0.0f) {
      e.length = StaccatoLength(e.length, v);
    } else if (v > 100.0f) {
      e.length = TruncToInt((double(v) - 100.0) * kOverlapTicksPerStep + e.length);
    } else if (v > 0.0f) {
      e.length = LegatoLength(int64_t(NextStartAfterEnd(notes, n)) - e.start, e.length, v);
    }
  }
}

void ApplyStaccatoLegatoToRange(PhraseProcessor* processor, VariationRange* range,
                                HarmonyContext*) {
  if (range == nullptr) return;
  // Worked out once for the whole run, as the loop below changes lengths and nothing that the
  // flags depend on.
  const std::vector<char> plain = PlainPhrases(*range);
  ForEachRangeIndex(*range, [&](size_t phrase, PhraseInstance& instance) {
    PhraseNoteList& notes = instance.rendered_notes;
    for (int32_t n = 0; n < notes.CountEvents(); n++) {
      PhraseNoteEvent& e = notes.EventAt(n);
      if (e.IsDeleted()) continue;
      const float v = VariationValue(processor, 0, NoteTrackTick(instance, e));
      if (v < 0.0f) {
        e.length = StaccatoLength(e.length, v);
      } else if (v > 0.0f) {
        const int64_t next = NextTrackTick(*range, plain, phrase, n);
        // The next start is a track tick; taking away the phrase position and the note's start
        // leaves the gap. Values above 100 go through the same formula: a gap of 256 and a length
        // of 128 give 268 at 110.
        e.length = LegatoLength(next - instance.GetPos() - e.start, e.length, v);
      }
    }
  });
}

namespace {
// Rest values count eighths of a beat.
constexpr int32_t kRestUnit = 32;
constexpr int32_t kQuarter = 256;

// A rest in ticks, counted from the phrase position in phrase mode and from each bar start in
// track mode. The restart flag is handed on to EraseRange.
struct RestSpan {
  int32_t start = 0;
  int32_t length = 0;
  bool restart = false;
};

RestSpan RestAt(const PhraseProcessor& processor, int32_t tick) {
  RestSpan rest;
  // Adding 0.1 before the floor absorbs values that land just under a whole step: 7.95 counts as 8
  // and gives 256 ticks, while 7.8 counts as 7 and gives 224.
  rest.start = TruncToInt(std::floor(double(VariationValue(processor, 0, tick)) + 0.1) * kRestUnit);
  rest.length = TruncToInt(std::floor(double(VariationValue(processor, 1, tick)) + 0.1) * kRestUnit);
  rest.restart = TruncToInt(VariationValue(processor, 2, tick)) > 0;
  return rest;
}
}  // namespace

// Gives the ticks of a bar: 3 beats of unit 4 make 768, 7 beats of unit 8 make 896. Beats outside
// 1 to 16 or an unlisted unit give a quarter. The result is never zero, which ApplyRestsToRange
// needs because it steps by this value.
int32_t RestBarLength(int32_t beats, int32_t unit) {
  if (beats < 1 || beats > 16) return kQuarter;
  switch (unit) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
      return beats * (kBar / unit);
    default:
      return kQuarter;
  }
}

// RestAt reads start, length and restart as parameters 0, 1 and 2, so the Add calls must keep this
// order. The default length of 8 is a quarter note.
void DescribeRests(PhraseProcessor* processor) {
  processor->name = "Rests";
  processor->help = "You can add rests to a phrase or track using this variation";
  processor->kind_flags = kTimingKindFlags;
  processor->run = ApplyRests;
  processor->range_run = ApplyRestsToRange;
  AddVariationSlider(processor, "start", "Start", 0.0f, 128.0f, 0.0f, "+%8s", "+0", "", "+16",
                     "Start of the rest.\nFor phrases it is an offset from the phrase position.\n"
                     "When applied to a track, this is an offset from each bar.");
  AddVariationSlider(processor, "length", "Length", 0.0f, 128.0f, 8.0f, "%8s", "0", "", "16", "");
  AddVariationSwitch(processor, "restart", "Allow Notes To Restart After Rest", 0.0f,
                     "When a note to be removed ends after the rest,\n"
                     "it can be removed or restarted.");
}

void ApplyRests(PhraseProcessor* processor, PhraseInstance* instance, HarmonyContext*) {
  if (instance == nullptr) return;
  // The start needs no conversion, as it already counts from the phrase position.
  const RestSpan rest = RestAt(*processor, instance->GetPos());
  instance->rendered_notes.TimeEdits().EraseRange(rest.start, rest.length, rest.restart, false);
}

void ApplyRestsToRange(PhraseProcessor* processor, VariationRange* range, HarmonyContext* context) {
  if (range == nullptr) return;
  // Without a context the default time signature and a bar origin of 0 are used.
  TimeSignature signature;
  int32_t origin = 0;
  if (context != nullptr) {
    signature = context->time_signature;
    origin = context->bar_origin;
  }
  const int32_t bar = RestBarLength(signature.beats, signature.beat_unit);
  ForEachRangePhrase(*range, [&](PhraseInstance& instance) {
    const int32_t position = instance.GetPos();
    const RestSpan rest = RestAt(*processor, position);
    // A start at or past the bar's length would place the rest in a later bar, so such a phrase is
    // left alone.
    if (rest.start >= bar) return;
    const int64_t first = BarStartBefore(signature, position, origin);
    // Up to the phrase's end, not its first bar's start plus its length, so
    // a phrase starting mid-bar gets the rest of the bar it ends in.
    const int64_t end = int64_t(position) + instance.GetEffectiveLengthCached();
    // Bars are counted in track ticks, while the erase call gets a tick relative to the phrase.
    // For a phrase at 1536 with first at 1024, a bar of 1024 and a rest start of 0, the calls get
    // -512, then 512, and so on up to the phrase's end.
    for (int64_t b = first; b < end; b += bar)
      instance.rendered_notes.TimeEdits().EraseRange(TickOf(rest.start + b - position), rest.length,
                                                     rest.restart, false);
  });
}

namespace {
// Stands for "no interval found". It is larger than kLongestTrackDivision, so taking the minimum
// of the two replaces it.
constexpr int32_t kNoInterval = 10000000;
constexpr int32_t kLongestTrackDivision = 4096;
// Indexed by mode 0 to 4; a 0 means the length has no cap.
constexpr int32_t kSustainCaps[5] = {0, 1024, 768, 512, 256};
// Indexed by mode minus kFirstEqualMode. The first slot is a placeholder, because that mode takes
// the shortest interval found in the notes.
constexpr int32_t kEqualLengths[8] = {0, 512, 384, 256, 128, 64, 32, 16};
constexpr int32_t kFirstEqualMode = 5;
constexpr int32_t kLastMode = 12;

// Valid for the sustain modes 0 to 4 alone, since the mode indexes the cap table directly. In mode
// 2 a length of 1500 becomes 768; in mode 0 it stays 1500.
int32_t Capped(int64_t length, int32_t mode) {
  if (kSustainCaps[mode] > 0) length = std::min<int64_t>(length, kSustainCaps[mode]);
  return int32_t(std::clamp<int64_t>(length, INT32_MIN, INT32_MAX));
}

// Equal lengths for every note of the list (the shortest division given).
void SetEqualLengths(PhraseNoteList& notes, int32_t mode, int32_t shortest) {
  // Mode 8 reads entry 3 and gives 256, the quarter note of its label.
  const int32_t length = mode == kFirstEqualMode ? shortest : kEqualLengths[mode - kFirstEqualMode];
  for (int32_t n = 0; n < notes.CountEvents(); n++)
    if (!notes.EventAt(n).IsDeleted()) notes.EventAt(n).length = length;
}
}  // namespace

int32_t ShortestOnsetInterval(const PhraseNoteList& notes) {
  int32_t shortest = kNoInterval;
  const PhraseNoteEvent* previous = nullptr;
  for (int32_t n = 0; n < notes.CountEvents(); n++) {
    const PhraseNoteEvent& e = notes.EventAt(n);
    if (e.IsDeleted()) continue;
    // Notes of one chord have equal starts and add no interval, and neither does a step backwards
    // or one from a negative start. Starts of 0, 0, 128 and 192 give intervals of 128 and 64, so
    // the result is 64.
    if (previous != nullptr && previous->start >= 0 && e.start > previous->start)
      shortest = int32_t(std::min<int64_t>(shortest, int64_t(e.start) - previous->start));
    previous = &e;
  }
  return shortest;
}

// The choice's position in the text is the mode number, so the labels must stay in step with
// kSustainCaps for 0 to 4 and with kEqualLengths for 5 to 12.
void DescribeAdjustNoteLengths(PhraseProcessor* processor) {
  processor->name = "Adjust Note Lengths";
  processor->help = "You have great control over note lengths using this variation";
  processor->kind_flags = kTimingKindFlags;
  processor->run = ApplyAdjustNoteLengths;
  processor->range_run = ApplyAdjustNoteLengthsToRange;
  AddVariationChoice(processor, "notelengths",
                     "Note Lengths|Sustain Notes|Sustain Notes - Maximum 4 Quarter Notes|Sustain "
                     "Notes - Maximum 3/4|Sustain Notes - Maximum 2/4|Sustain Notes - Maximum "
                     "1/4|Equal Lengths - Shortest Division|Equal Lengths - 2/4|Equal Lengths - "
                     "3/8|Equal Lengths - 1/4|Equal Lengths - 1/8|Equal Lengths - 1/16|Equal "
                     "Lengths - 1/32|Equal Lengths - 1/64",
                     12.0f, 0.0f, "");
}

void ApplyAdjustNoteLengths(PhraseProcessor* processor, PhraseInstance* instance, HarmonyContext*) {
  if (processor == nullptr || instance == nullptr) return;
  const int32_t mode = TruncToInt(VariationValue(processor, 0, instance->GetPos()));
  // Guards the table lookups below against a mode outside their ranges.
  if (mode < 0 || mode > kLastMode) return;
  PhraseNoteList& notes = instance->rendered_notes;
  if (mode >= kFirstEqualMode) {
    // Capped as in track mode: a phrase without an interval would otherwise
    // reach past the end of the song.
    const int32_t shortest = std::min(kLongestTrackDivision, ShortestOnsetInterval(notes));
    // The floor of 16 ticks equals the shortest fixed length on offer, so very close onsets do not
    // shrink the notes further.
    SetEqualLengths(notes, mode, std::max(16, shortest));
    return;
  }
  for (int32_t n = 0; n < notes.CountEvents(); n++) {
    PhraseNoteEvent& e = notes.EventAt(n);
    if (e.IsDeleted()) continue;
    // With same_note set, a note is held until the next one that SameNote matches, so different
    // notes may sound over each other. Without such a note it runs to the length of the list,
    // before the cap.
    e.length = Capped(int64_t(NextStartAfterEnd(notes, n, true)) - e.start, mode);
  }
}

void ApplyAdjustNoteLengthsToRange(PhraseProcessor* processor, VariationRange* range,
                                   HarmonyContext*) {
  if (processor == nullptr || range == nullptr) return;
  // A track run has one mode for the whole range, read at tick 0.
  const int32_t mode = TruncToInt(VariationValue(processor, 0, 0));
  if (mode < 0 || mode > kLastMode) return;
  if (mode >= kFirstEqualMode) {
    int32_t shortest = kLongestTrackDivision;
    // The minimum is taken over the whole phrase list, so the notes changed below share one length
    // even when their phrases have different rhythms.
    for (PhraseInstance* instance : range->phrases)
      if (instance != nullptr)
        shortest = std::min(shortest, ShortestOnsetInterval(instance->rendered_notes));
    shortest = std::max(16, shortest);
    ForEachRangePhrase(*range, [&](PhraseInstance& instance) {
      SetEqualLengths(instance.rendered_notes, mode, shortest);
    });
    return;
  }
  const std::vector<char> plain = PlainPhrases(*range);
  ForEachRangeIndex(*range, [&](size_t phrase, PhraseInstance& instance) {
    PhraseNoteList& notes = instance.rendered_notes;
    for (int32_t n = 0; n < notes.CountEvents(); n++) {
      PhraseNoteEvent& e = notes.EventAt(n);
      if (e.IsDeleted()) continue;
      const int64_t next = NextTrackTick(*range, plain, phrase, n, true);
      // Brings the next track tick back to a length from this note's start, then applies the
      // mode's cap.
      e.length = Capped(next - instance.GetPos() - e.start, mode);
    }
  });
}

namespace {
// A distinct start time, the ticks until the following onset, and the weight that decides which
// onset goes first.
struct Onset {
  int32_t start;
  int32_t duration;
  int64_t score = 0;
};

// The notes of each start, found once per step instead of a walk over the
// list for every onset (what FindEventsNear with no tolerance gives).
class NotesByStart {
 public:
  // Starts and indexes are copied, so the object no longer fits once notes are removed.
  // SimplifyOnce therefore builds a new one in each step.
  explicit NotesByStart(const PhraseNoteList& notes) {
    for (int32_t n = 0; n < notes.CountEvents(); n++) order_.push_back({notes.EventAt(n).start, n});
    std::stable_sort(order_.begin(), order_.end(),
                     [](const Entry& a, const Entry& b) { return a.start < b.start; });
  }
  // Appends to out without clearing it. The binary search depends on the sort in the constructor.
  void Find(TArray<int32_t>& out, int32_t start) const {
    auto it = std::lower_bound(order_.begin(), order_.end(), start,
                               [](const Entry& e, int32_t tick) { return e.start < tick; });
    for (; it != order_.end() && it->start == start; ++it) out.Append(it->index);
  }

 private:
  struct Entry {
    int32_t start;
    int32_t index;
  };
  std::vector<Entry> order_;
};

// Rates how much an onset matters; the lowest score is dropped. Time until the next onset, a place
// on the beat and long notes raise it. An onset at 250 with duration 128 and one unflagged note of
// length 128 scores 128 + 16 + 32 = 176; the same onset at 128 scores 64 + 8 + 32 = 104.
int64_t OnsetScore(const PhraseNoteList& notes, const NotesByStart& by_start, const Onset& onset) {
  const int64_t s = onset.start;
  const int64_t d = onset.duration;
  const int64_t e = s % kQuarter;
  int64_t p = s;
  // An onset up to 15 ticks either side of a quarter counts as on it: both 250 and 265 are treated
  // as 256.
  if (e <= 15)
    p = s - e;
  else if (e >= 241)
    p = s - e + kQuarter;
  int64_t score;
  // Off the beat the duration counts half. The phrase's first beat counts one and a half times and
  // its third beat one and a quarter; the beats of later bars get no extra weight.
  if (p % kQuarter != 0)
    score = d >> 1;
  else if (p == 0)
    score = d + (d >> 1);
  else if (p == 2 * kQuarter)
    score = d + (d >> 2);
  else
    score = d;
  TArray<int32_t> at;
  by_start.Find(at, onset.start);
  // The highest category among the notes wins: 0 when none has a chord or scale flag, 1 when
  // flagged notes have no semitones, 2 when at least one flagged note does. They give an eighth
  // more, an eighth less and a quarter less.
  int32_t category = 0;
  for (int32_t i = 0; i < at.CountItems(); i++) {
    const PhraseNoteEvent& n = notes.EventAt(at[i]);
    if ((n.flags & (PhraseNoteEvent::kChordNote | PhraseNoteEvent::kScaleNote)) == 0) continue;
    category = std::max(category, n.semitones != 0 ? 2 : 1);
  }
  if (category == 0)
    score += score >> 3;
  else if (category == 1)
    score -= score >> 3;
  else
    score -= score >> 2;
  for (int32_t i = 0; i < at.CountItems(); i++) score += notes.EventAt(at[i]).length >> 2;
  return score;
}

// One simplification step; false when there was too little to simplify.
bool SimplifyOnce(PhraseNoteList& notes, int32_t effective_length) {
  std::vector<Onset> onsets;
  for (int32_t n = 0; n < notes.CountEvents(); n++) {
    const int32_t start = notes.EventAt(n).start;
    // Compares with the previous onset alone, so the notes of a chord fold into one onset when
    // they are neighbours in the list.
    if (onsets.empty() || onsets.back().start != start) onsets.push_back({start, 0});
  }
  // At least two onsets are needed, so the last remaining one is never removed.
  if (notes.CountEvents() < 2 || onsets.size() < 2) return false;
  const NotesByStart by_start(notes);
  for (size_t i = 0; i < onsets.size(); i++) {
    // The last onset lasts until the end of the phrase.
    const int64_t next = i + 1 < onsets.size() ? onsets[i + 1].start : effective_length;
    onsets[i].duration = int32_t(std::clamp<int64_t>(next - onsets[i].start, INT32_MIN, INT32_MAX));
    onsets[i].score = OnsetScore(notes, by_start, onsets[i]);
  }
  size_t worst = 0;
  for (size_t i = 1; i < onsets.size(); i++)
    if (onsets[i].score < onsets[worst].score) worst = i;
  const Onset removed = onsets[worst];
  TArray<int32_t> at;
  notes.Queries().FindEventsNear(at, removed.start, 0);
  notes.TimeEdits().RemoveEventsAt(at);
  const bool last = worst + 1 == onsets.size();
  // The freed time goes to the notes before the gap when the removed onset was the last or the
  // onset before it scores lower than the one after; otherwise the gap stays. Testing last first
  // keeps the read of worst + 1 inside the list.
  if (worst > 0 && (last || onsets[worst - 1].score < onsets[worst + 1].score)) {
    TArray<int32_t> ending;
    // Searched after the removal, so the indexes fit the shortened list. Notes ending within the
    // quarter before the removed start are stretched by its duration: with an onset at 256 lasting
    // 128 removed, a note from 0 to 256 grows to 384.
    notes.Queries().FindEndsIn(ending, removed.start - kQuarter, removed.start);
    for (int32_t i = 0; i < ending.CountItems(); i++) {
      PhraseNoteEvent& e = notes.EventAt(ending[i]);
      e.length = TruncToInt(double(e.length) + removed.duration);
    }
    notes.TimeEdits().RemoveDuplicateNotes();
  }
  return true;
}
}  // namespace

void DescribeSimplifyPhrase(PhraseProcessor* processor) {
  processor->name = "Simplify Phrase";
  processor->help =
      "The rhythm can be simplified with this variation by omitting short, or less important "
      "notes.\nEnter the number of simplification steps to execute.";
  processor->kind_flags = 0;
  processor->run = ApplySimplifyPhrase;
  processor->range_run = ApplySimplifyPhraseToRange;
  ProcessorParam* steps =
      AddVariationSlider(processor, "steps", "Steps", 0.0f, 20.0f, 1.0f, "%.0f", "0", "", "20", "");
  steps->caps = 3;
  steps->width = kVariationChoiceWidth;
}

void ApplySimplifyPhrase(PhraseProcessor* processor, PhraseInstance* instance, HarmonyContext*) {
  if (processor == nullptr || instance == nullptr) return;
  // Each step removes an onset, so more steps than notes change nothing more.
  const int32_t steps = std::min(TruncToInt(VariationValue(processor, 0, instance->GetPos())),
                                 instance->rendered_notes.CountEvents());
  const int32_t length = instance->GetEffectiveLengthCached();
  for (int32_t i = 0; i < steps; i++)
    if (!SimplifyOnce(instance->rendered_notes, length)) break;
}

// Phrase mode only: a track is left as it is.
void ApplySimplifyPhraseToRange(PhraseProcessor*, VariationRange*, HarmonyContext*) {}

namespace {
enum LengthMode { kSetEqual = 0, kByPercentage = 1, kByOffset = 2 };

// The new length of a note for the mode and the amount; the length itself
// for a mode outside the three.
int32_t AdjustedLength(int32_t mode, int32_t length, float v) {
  int32_t out;
  switch (mode) {
    // The two halves of the slider meet at 512 ticks in the middle: 0.25 gives 256, 0.5 gives 512
    // and 1 gives 2048. The note's old length plays no part.
    case kSetEqual:
      out = v < 0.5f ? TruncToInt(v * 1024.0)
                     : TruncToInt(kBar / 2 - double(TruncToInt((double(v) - 0.5) * -3072.0)));
      break;
    // The middle leaves the length as it is. Below it the factor falls in a straight line towards
    // 0, so 0.25 halves the note; above it the factor climbs to 8 at the top.
    case kByPercentage:
      out = v < 0.5f ? TruncToInt(2.0 * length * v)
                     : TruncToInt(((double(v) - 0.5) * 14.0 + 1.0) * length);
      break;
    // The middle adds nothing, and the ends take away or add 1024 ticks: 0.75 adds 512.
    case kByOffset:
      out = TruncToInt(double(length) - TruncToInt(1024.0 - double(v) * 2048.0));
      break;
    default:
      return length;
  }
  // Holds a shortened note at the smallest allowed length; an offset could otherwise take it below
  // zero.
  return std::max(out, kShortestAdjustedLength);
}

void AdjustLengths(const PhraseProcessor& processor, PhraseInstance& instance, int32_t mode) {
  PhraseNoteList& notes = instance.rendered_notes;
  for (int32_t n = 0; n < notes.CountEvents(); n++) {
    PhraseNoteEvent& e = notes.EventAt(n);
    if (e.IsDeleted()) continue;
    // The amount is read at each note's tick, so it can vary along a phrase, while the mode is
    // fixed for the call.
    e.length =
        AdjustedLength(mode, e.length, VariationValue(processor, 1, NoteTrackTick(instance, e)));
  }
}

// A track run passes null for the instance, because its mode belongs to the run and not to a
// single phrase.
int32_t ModeOf(const PhraseProcessor& processor, const PhraseInstance* instance) {
  return TruncToInt(VariationValue(processor, 0, OncePerRunTick(processor, instance)));
}
}  // namespace

void DescribeAdjustNoteLengthsV2(PhraseProcessor* processor) {
  processor->name = "Adjust Note Lengths v2";
  processor->help = "You have great control over note lengths using this variation";
  processor->kind_flags = kTimingKindFlags;
  processor->run = ApplyAdjustNoteLengthsV2;
  processor->range_run = ApplyAdjustNoteLengthsV2ToRange;
  AddVariationChoice(
      processor, "notelengths",
      "Note Lengths|Set Equal Lengths:|Change By Percentage:|Change By Offset:", 2.0f, 0.0f, "");
  AddVariationSlider(processor, "parameter", "Length", 0.0f, 1.0f, 0.5f, "", "-", "", "+",
                     "Length or percentage depending on the note length option.")
      ->caps = 3;
}

void ApplyAdjustNoteLengthsV2(PhraseProcessor* processor, PhraseInstance* instance,
                              HarmonyContext*) {
  if (instance == nullptr) return;
  AdjustLengths(*processor, *instance, ModeOf(*processor, instance));
}

void ApplyAdjustNoteLengthsV2ToRange(PhraseProcessor* processor, VariationRange* range,
                                     HarmonyContext*) {
  if (range == nullptr) return;
  const int32_t mode = ModeOf(*processor, nullptr);
  ForEachRangePhrase(*range,
                     [&](PhraseInstance& instance) { AdjustLengths(*processor, instance, mode); });
}

namespace {
// Triplet position: 256 on the second of every three divisions.
int64_t TripletPosition(int64_t x) {
  // Stretches a span of 512 by one and a half, so a third of it lands on about 256. Triplet ticks
  // are rarely whole numbers, hence the tolerance: 170 gives 255 and 172 gives 258, and both are
  // returned as 256.
  const int64_t t = ((x & 0x1FF) * 3) >> 1;
  return t >= 249 && t <= 263 ? 256 : t;
}

// The multiplier scales a tick so that one straight division becomes 256. The factor is the delay
// in ticks for each percent of swing: 1.28 times 100 is 128, half a quarter note.
struct SwingStep {
  int32_t multiplier;
  bool triplet;
  float factor;
};
// The rows follow the labels of the division choice in DescribeSwing, straight and triplet in
// turn, and the choice's value is the row index.
constexpr SwingStep kSwingSteps[] = {
    {1, false, 1.28f},  {1, true, 0.85333335f},   {2, false, 0.64f}, {2, true, 0.42666668f},
    {4, false, 0.32f},  {4, true, 0.21333334f},   {8, false, 0.16f}, {8, true, 0.10666667f},
    {16, false, 0.08f}, {16, true, 0.053333335f},
};
constexpr int32_t kSwingStepCount = int32_t(sizeof kSwingSteps / sizeof kSwingSteps[0]);

void SwingNotes(const PhraseProcessor& processor, PhraseInstance& instance) {
  PhraseNoteList& notes = instance.rendered_notes;
  for (int32_t n = 0; n < notes.CountEvents(); n++) {
    PhraseNoteEvent& e = notes.EventAt(n);
    if (e.IsDeleted()) continue;
    const int32_t tick = NoteTrackTick(instance, e);
    const float amount = VariationValue(processor, 1, tick);
    if (amount == 0.0f) continue;
    const int32_t division = TruncToInt(VariationValue(processor, 0, tick));
    // The nominal start decides whether the note lies on a swung position, so an offset it already
    // has does not hide it from the grid. The delay is then added to the actual start.
    const int64_t nominal = int64_t(instance.GetPos()) + e.NominalStart();
    e.start = TickOf(int64_t(e.start) + SwingDelay(nominal, division, amount));
  }
}
}  // namespace

int32_t SwingDelay(int64_t tick, int32_t division, float amount) {
  // A division outside the table falls back to the quarter row.
  const SwingStep step =
      division >= 0 && division < kSwingStepCount ? kSwingSteps[division] : kSwingSteps[0];
  const int64_t x = tick * step.multiplier;
  // The straight position repeats after four divisions, so 256 is the second and 768 the fourth.
  // With eighths, tick 128 becomes 256 and swings by 64 at 100 percent, while tick 256 becomes 512
  // and stays. The match is exact for straight divisions. A negative amount moves the note
  // earlier.
  const int64_t c = step.triplet ? TripletPosition(x) : (x & 0x3FF);
  if (c != 256 && c != 768) return 0;
  // In single precision, as the factors are: 0.64 x 100 is 64, not 63.
  const float delay = step.factor * amount;
  return TruncToInt(delay);
}

void DescribeSwing(PhraseProcessor* processor) {
  processor->name = "Swing";
  processor->help =
      "Delays every 2nd and 4th interval specified\nby 'division' with the amount specified.";
  processor->kind_flags = kTimingKindFlags;
  processor->run = ApplySwing;
  processor->range_run = ApplySwingToRange;
  // The choice is created first and then given its own width and number format. Its top value of 9
  // matches the last row of kSwingSteps.
  ProcessorParam* division = AddVariationChoice(
      processor, "division", "Division|1/4|1/4T|1/8|1/8T|1/16|1/16T|1/32|1/32T|1/64|1/64T", 9.0f,
      0.0f, "Specify swing division.");
  division->caps = 1;
  division->width = kVariationSliderWidth;
  division->format = "%.0f";
  AddVariationSlider(processor, "swing", "Swing", -100.0f, 100.0f, 0.0f, "%.0f", "-100%", "0",
                     "100%",
                     "Delays every 2nd and 4th interval\n(=division) with the amount specified.\n"
                     "The maximum delay is half the division.");
}

PhraseProcessor* NewSwingVariation() {
  auto* processor = new PhraseProcessor;
  DescribeSwing(processor);
  return processor;
}

void ApplySwing(PhraseProcessor* processor, PhraseInstance* instance, HarmonyContext*) {
  if (instance == nullptr) return;
  SwingNotes(*processor, *instance);
  // A shifted note can land on another one, so duplicates are removed once the whole phrase has
  // been swung.
  instance->rendered_notes.TimeEdits().RemoveDuplicateNotes();
}

void ApplySwingToRange(PhraseProcessor* processor, VariationRange* range, HarmonyContext*) {
  if (range == nullptr) return;
  ForEachRangePhrase(*range, [&](PhraseInstance& instance) { SwingNotes(*processor, instance); });
}
