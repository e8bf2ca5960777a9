/*
 * Adds decaying copies of notes to a phrase, for a lone phrase or for the phrases of a track
 * range. Settings are read from the processor's params by index, Echo appends copies to a side
 * vector and shortens the source note, and InsertAllTrimmingSame then merges that vector into the
 * list while keeping equal notes from overlapping. The side vector matters: the loops walk the
 * live list by index, so echoes put in directly could be echoed again. Phrase mode uses one set of
 * settings at the phrase's position, while track mode reads them anew for each note it handles.
 */
#include "music/generators/variations/detail/EchoVariation.h"

#include <algorithm>
#include <cmath>
#include <climits>
#include <set>
#include <unordered_map>
#include <vector>

#include "music/generators/variations/VariationFramework.h"
#include "music/generators/variations/detail/VariationParams.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/notes/PhraseNoteList.h"
#include "music/phrases/processors/PhraseProcessor.h"

namespace {
// Ticks at 256 to the beat, fractions cut off: two thirds of a beat is 170.67 and stands as 170, a
// fifth is 51.2 and stands as 51.
constexpr int32_t kEchoDelays[kEchoUseSlider] = {512, 384, 256, 192, 170, 128,
                                                 85,  64,  51,  42,  32,  16};
constexpr int32_t kBeat = 256;

struct EchoSettings {
  int32_t delay = 0;
  int32_t repeats = 0;
  float decay = 0.0f;
  int32_t swing = 0;
};

// Param indexes follow the order in which DescribeMidiEcho adds them: 0 choice, 1 slider, 2
// repeats, 3 decay, 4 swing. The choice is passed in because callers read it once at tick 0, while
// the others are read at the given tick.
EchoSettings SettingsAt(const PhraseProcessor& processor, int32_t option, int32_t tick) {
  EchoSettings s;
  s.delay = EchoDelay(option, VariationValue(processor, 1, tick));
  // More echoes than the slider offers would only grow the list.
  s.repeats = TruncClamped(VariationValue(processor, 2, tick), 0, kMaxEchoRepeats);
  // A delay of none ("None" on the slider) repeats nothing: echoes on the
  // note itself would only cut it to nothing.
  if (s.delay <= 0) s.repeats = 0;
  s.decay = VariationValue(processor, 3, tick) / 100.0f;
  // Swing is a percentage of the delay, in ticks: a delay of 256 with swing 25 gives 64.
  s.swing = TruncToInt(double(s.delay) * 0.01 * VariationValue(processor, 4, tick));
  return s;
}

// Appends the note's echoes to `echoes` and cuts the note to the delay.
void Echo(PhraseNoteEvent& note, const EchoSettings& s, bool track_mode,
          std::vector<PhraseNoteEvent>& echoes) {
  // The factor compounds, so a decay of 90 % gives 0.9, 0.81 and 0.729 for the first three echoes.
  float factor = 1.0f;
  for (int32_t k = 0; k < s.repeats; k++) {
    factor *= s.decay;
    PhraseNoteEvent echo = note;
    // Swing lands on the first, third and further odd echoes, as k counts from 0. Delay 256 and
    // swing 64 put echoes at 320, 512, 832 and 1024 after the note. The sum is formed in 64 bits
    // and clamped, so a very late note cannot wrap to a negative start.
    const int64_t start =
        int64_t(note.start) + int64_t(k + 1) * s.delay + (k % 2 == 0 ? s.swing : 0);
    echo.start = int32_t(std::clamp<int64_t>(start, INT32_MIN, INT32_MAX));
    // Track mode scales the note's own expression and caps it at 1; phrase mode replaces the
    // expression with the bare factor.
    echo.expression = track_mode ? std::min(note.expression * factor, 1.0f) : factor;
    // The last echo keeps the full length of the source note, since no further echo follows it.
    if (k < s.repeats - 1 && echo.length > s.delay) echo.length = s.delay;
    echoes.push_back(echo);
  }
  // This cut comes after the loop because the echoes copy the note's original length.
  if (s.repeats > 0) note.length = std::min(note.length, s.delay);
}

void InsertEchoes(PhraseNoteList& notes, const std::vector<PhraseNoteEvent>& echoes) {
  InsertAllTrimmingSame(notes, echoes, kEchoMinimumDistance);
}

int32_t OptionOf(const PhraseProcessor& processor) {
  return FloorToInt(VariationValue(processor, 0, 0));
}
}  // namespace

int32_t EchoDelay(int32_t option, float slider_beats) {
  if (option >= 0 && option < kEchoUseSlider) return kEchoDelays[option];
  // Slider beats become ticks by truncation: 0.5 gives 128.
  if (option == kEchoUseSlider) return TruncToInt(double(slider_beats) * kBeat);
  return 0;
}

namespace {
// Notes that can be the same note (PhraseNoteEvent::SameNote) share a key:
// designations by their four bytes, plain absolute notes by their index.
// Zero: the note is the same as none.
uint64_t SameNoteKey(const PhraseNoteEvent& e) {
  constexpr uint32_t kKinds =
      PhraseNoteEvent::kChordNote | PhraseNoteEvent::kScaleNote | PhraseNoteEvent::kBassNote;
  // Each field passes through uint8_t so that a negative value fills just its own byte instead of
  // spreading sign bits over the others. Index 2, steps -1, semitones 0 and octave 5 give
  // 0x102FF0005. The leading 1 or 2 above the four bytes keeps the two families apart and the key
  // off zero.
  if ((e.flags & kKinds) != 0)
    return (uint64_t(1) << 32) | (uint64_t(uint8_t(e.note_index)) << 24) |
           (uint64_t(uint8_t(e.steps)) << 16) | (uint64_t(uint8_t(e.semitones)) << 8) |
           uint64_t(uint8_t(e.octave));
  if ((e.flags & PhraseNoteEvent::kAbsolute) != 0)
    return (uint64_t(2) << 32) | uint64_t(uint8_t(e.note_index));
  return 0;
}

// A key that SameNote's pairs may cross: an absolute note with a kind.
bool MixedKey(const PhraseNoteEvent& e) {
  constexpr uint32_t kKinds =
      PhraseNoteEvent::kChordNote | PhraseNoteEvent::kScaleNote | PhraseNoteEvent::kBassNote;
  return (e.flags & kKinds) != 0 && (e.flags & PhraseNoteEvent::kAbsolute) != 0;
}

// An event of one bucket in list order: start, then insertion order.
struct Entry {
  int32_t start;
  int64_t order;
  // Not part of the comparison, so search probes can leave it null. It points into the note list
  // or into `kept`, and neither may move its events while the buckets are in use.
  PhraseNoteEvent* event;
  bool operator<(const Entry& other) const {
    return start != other.start ? start < other.start : order < other.order;
  }
};

struct Bucket {
  std::set<Entry> entries;
  // After trims this remains an upper bound, which suits the search: it may begin too early but
  // cannot skip a note that still sounds.
  int64_t longest = 0;  // no entry lasts longer (lengths only shrink)
  void Add(const Entry& entry) {
    entries.insert(entry);
    longest = std::max<int64_t>(longest, entry.event->length);
  }
};

// The bucket method needs a list in start order, without deleted events and without keys that
// cross buckets; a single exception sends the whole batch down the one-by-one path.
bool NeedsOneByOne(const PhraseNoteList& notes, const std::vector<PhraseNoteEvent>& events) {
  for (int32_t i = 0; i < notes.CountEvents(); i++) {
    const PhraseNoteEvent& e = notes.EventAt(i);
    if (e.IsDeleted() || MixedKey(e)) return true;
    if (i > 0 && notes.EventAt(i - 1).start > e.start) return true;
  }
  for (const PhraseNoteEvent& e : events)
    if (MixedKey(e)) return true;
  return false;
}
}  // namespace

void InsertAllTrimmingSame(PhraseNoteList& notes, const std::vector<PhraseNoteEvent>& events,
                           int32_t minimum_head) {
  if (events.empty()) return;
  if (NeedsOneByOne(notes, events)) {
    for (const PhraseNoteEvent& e : events) notes.TimeEdits().InsertTrimmingSame(e, minimum_head);
    return;
  }
  // Buckets narrow the search to likely matches, and SameNote still decides, since a chord and a
  // scale note with equal bytes share a key.
  std::unordered_map<uint64_t, Bucket> buckets;
  int64_t order = 0;
  for (int32_t i = 0; i < notes.CountEvents(); i++) {
    PhraseNoteEvent& e = notes.EventAt(i);
    const uint64_t key = SameNoteKey(e);
    if (key != 0) buckets[key].Add({e.start, order, &e});
    order++;
  }
  // Reserved whole: the buckets point into it.
  std::vector<PhraseNoteEvent> kept;
  kept.reserve(events.size());
  for (const PhraseNoteEvent& event : events) {
    const uint64_t key = SameNoteKey(event);
    if (key == 0) {
      kept.push_back(event);
      order++;
      continue;
    }
    Bucket& bucket = buckets[key];
    PhraseNoteEvent e = event;
    // The first same note sounding at the start, in list order; none that
    // starts more than the longest length before can reach it.
    auto it = bucket.entries.lower_bound(
        {int32_t(std::max<int64_t>(int64_t(e.start) - bucket.longest, INT32_MIN)), INT64_MIN,
         nullptr});
    bool dropped = false;
    for (; it != bucket.entries.end() && it->start <= e.start; ++it) {
      PhraseNoteEvent& v = *it->event;
      if (!(e.start < v.End()) || !v.SameNote(e)) continue;
      // With a head of 32 and a same note sounding from 256 to 512, an event at 280 is dropped (24
      // ticks in), while one at 300 cuts that note to 44 ticks.
      if (int64_t(e.start) - v.start < minimum_head) {
        dropped = true;
      } else {
        // Cutting in place changes the length and not the start, so the order of the set holds.
        v.length = int32_t(int64_t(e.start) - v.start);
      }
      break;
    }
    if (dropped) continue;
    // The event in turn ends where the next same note begins: start 100, length 200 and a same
    // note at 250 leave a length of 150.
    for (auto next = bucket.entries.upper_bound({e.start, INT64_MAX, nullptr});
         next != bucket.entries.end() && int64_t(next->start) < e.End(); ++next) {
      if (!next->event->SameNote(e)) continue;
      e.length = int32_t(int64_t(next->start) - e.start);
      break;
    }
    kept.push_back(e);
    // Entering the kept event lets later events of the batch trim it or be dropped by it, as if
    // they were inserted one after another.
    bucket.Add({e.start, order++, &kept.back()});
  }
  // Insertion waits until the last bucket pointer has been used, as growing the list may move its
  // events.
  notes.InsertSortedAll(kept.data(), int32_t(kept.size()));
}

void DescribeMidiEcho(PhraseProcessor* processor) {
  processor->name = "MIDI Echo";
  processor->help = "Repeat notes delayed";
  processor->kind_flags = kMidiEchoKindFlags;
  processor->run = ApplyMidiEcho;
  processor->range_run = ApplyMidiEchoToRange;
  // Choice n picks kEchoDelays[n], and the entry after the twelve fixed delays is kEchoUseSlider,
  // so the table, these texts and that constant must change together.
  ProcessorParam* delay =
      AddVariationChoice(processor, "delay",
                         "Delay|2/4|3/8|1/4|3/16|2/3 Quarter Note|1/8|1/3 Quarter Note|1/16|1/5 "
                         "Quarter Note|1/6 Quarter Note|1/32|1/64|Use Slider:",
                         12.0f, 5.0f,
                         "Specify note delay. Delay can be expressed in beats or\narbitrary values "
                         "can be set by using the slider.");
  delay->caps = 1;
  delay->width = kVariationSliderWidth;
  delay->format = "%.0f";
  AddVariationSlider(processor, "sdelay", "Delay", 0.0f, 2.0f, 0.5f, "%.3f", "None", "1", "2 Beats",
                     "Delay from 0 to 2 beats");
  AddVariationSlider(processor, "numreps", "Repetitions", 0.0f, 16.0f, 4.0f, "%.0f", "0", "", "16",
                     "Note repetition count.");
  AddVariationSlider(processor, "decay", "Decay", 0.0f, 200.0f, 90.0f, "%.0f %%", "0", "", "200%",
                     "Change of note on velocity between each echo in percent.");
  AddVariationSlider(processor, "swing", "Swing", 0.0f, 100.0f, 0.0f, "%.0f", "0", "+1/4", "+1/2",
                     "Delays every 2nd echo with the amount specified.");
}

void ApplyMidiEcho(PhraseProcessor* processor, PhraseInstance* instance, HarmonyContext*) {
  if (processor == nullptr || instance == nullptr) return;
  const EchoSettings s = SettingsAt(*processor, OptionOf(*processor), instance->GetPos());
  if (s.repeats <= 0) return;
  PhraseNoteList& notes = instance->rendered_notes;
  std::vector<PhraseNoteEvent> echoes;
  for (int32_t n = 0; n < notes.CountEvents(); n++) {
    PhraseNoteEvent& e = notes.EventAt(n);
    if (!e.IsDeleted()) Echo(e, s, false, echoes);
  }
  InsertEchoes(notes, echoes);
}

void ApplyMidiEchoToRange(PhraseProcessor* processor, VariationRange* range, HarmonyContext*) {
  if (processor == nullptr || range == nullptr) return;
  const int32_t option = OptionOf(*processor);
  // The growth of each phrase's list is that of the last note handled in
  // this run.
  EchoSettings last;
  ForEachRangePhrase(*range, [&](PhraseInstance& instance) {
    PhraseNoteList& notes = instance.rendered_notes;
    std::vector<PhraseNoteEvent> echoes;
    for (int32_t n = 0; n < notes.CountEvents(); n++) {
      PhraseNoteEvent& e = notes.EventAt(n);
      if (e.IsDeleted()) continue;
      const int32_t tick = NoteTrackTick(instance, e);
      if (tick < range->first_tick) continue;
      // Leaving at the first note past the end relies on the notes being in start order; notes
      // before the range are merely skipped.
      if (tick >= range->end_tick) break;
      last = SettingsAt(*processor, option, tick);
      Echo(e, last, true, echoes);
    }
    // The list grows by the delay times the repeats, so delay 128 with 4 repeats adds 512 ticks.
    // While no note has been handled yet, `last` holds zeros and adds nothing.
    const int64_t grown = int64_t(notes.Length()) + int64_t(last.delay) * last.repeats;
    notes.SetLength(int32_t(std::clamp<int64_t>(grown, 0, INT32_MAX)));
    InsertEchoes(notes, echoes);
  });
}
