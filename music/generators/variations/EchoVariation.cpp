#include "music/generators/variations/EchoVariation.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "music/generators/variations/VariationFramework.h"
#include "music/generators/variations/VariationParams.h"
#include "music/phrases/PhraseInstance.h"
#include "music/phrases/PhraseNoteList.h"
#include "music/phrases/PhraseProcessor.h"

namespace {
constexpr int32_t kEchoDelays[kEchoUseSlider] = {512, 384, 256, 192, 170, 128,
                                                 85,  64,  51,  42,  32,  16};
constexpr int32_t kBeat = 256;

struct EchoSettings {
  int32_t delay = 0;
  int32_t repeats = 0;
  float decay = 0.0f;
  int32_t swing = 0;
};

EchoSettings SettingsAt(const PhraseProcessor& processor, int32_t option, int32_t tick) {
  EchoSettings s;
  s.delay = EchoDelay(option, processor.GetParamValue(1, tick));
  // More echoes than the slider offers would only grow the list.
  s.repeats = TruncClamped(processor.GetParamValue(2, tick), 0, kMaxEchoRepeats);
  s.decay = processor.GetParamValue(3, tick) / 100.0f;
  s.swing = TruncToInt(double(s.delay) * 0.01 * processor.GetParamValue(4, tick));
  return s;
}

// Appends the note's echoes to `echoes` and cuts the note to the delay.
void Echo(PhraseNoteEvent& note, const EchoSettings& s, bool track_mode,
          std::vector<PhraseNoteEvent>& echoes) {
  float factor = 1.0f;
  for (int32_t k = 0; k < s.repeats; k++) {
    factor *= s.decay;
    PhraseNoteEvent echo = note;
    const int64_t start =
        int64_t(note.start) + int64_t(k + 1) * s.delay + (k % 2 == 0 ? s.swing : 0);
    echo.start = int32_t(std::clamp<int64_t>(start, INT32_MIN, INT32_MAX));
    echo.expression = track_mode ? std::min(note.expression * factor, 1.0f) : factor;
    if (k < s.repeats - 1 && echo.length > s.delay) echo.length = s.delay;
    echoes.push_back(echo);
  }
  if (s.repeats > 0) note.length = std::min(note.length, s.delay);
}

void InsertEchoes(PhraseNoteList& notes, const std::vector<PhraseNoteEvent>& echoes) {
  for (const PhraseNoteEvent& echo : echoes) InsertEchoTrimmed(notes, echo, kEchoMinimumDistance);
}

int32_t OptionOf(const PhraseProcessor& processor) {
  return FloorToInt(processor.GetParamValue(0, 0));
}
}  // namespace

int32_t EchoDelay(int32_t option, float slider_beats) {
  if (option >= 0 && option < kEchoUseSlider) return kEchoDelays[option];
  if (option == kEchoUseSlider) return TruncToInt(double(slider_beats) * kBeat);
  return 0;
}

bool DesignateSameNote(const PhraseNoteEvent& a, const PhraseNoteEvent& b) {
  const uint32_t fa = a.flags;
  const uint32_t fb = b.flags;
  const bool bytes = a.note_index == b.note_index && a.steps == b.steps &&
                     a.semitones == b.semitones && a.octave == b.octave;
  if ((fa & PhraseNoteEvent::kChordNote) != 0)
    return (fb & PhraseNoteEvent::kChordNote) != 0 && bytes;
  if ((fa & PhraseNoteEvent::kScaleNote) != 0)
    return (fb & PhraseNoteEvent::kChordNote) == 0 && (fb & PhraseNoteEvent::kScaleNote) != 0 &&
           bytes;
  const bool bass_a = (fa & PhraseNoteEvent::kBassNote) != 0;
  const bool bass_b = (fb & PhraseNoteEvent::kBassNote) != 0;
  if (bass_a || bass_b) return bass_a && bass_b && bytes;
  if ((fa & PhraseNoteEvent::kAbsolute) != 0 && (fb & PhraseNoteEvent::kAbsolute) != 0)
    return a.note_index == b.note_index;
  return false;
}

int32_t InsertEchoTrimmed(PhraseNoteList& notes, PhraseNoteEvent event, int32_t distance) {
  for (int32_t i = 0; i < notes.CountEvents(); i++) {
    PhraseNoteEvent& other = notes.EventAt(i);
    if (other.IsDeleted() || !DesignateSameNote(other, event)) continue;
    const int64_t other_end = int64_t(other.start) + other.length;
    if (other.start <= event.start && event.start < other_end) {
      if (int64_t(event.start) - other.start < distance) return -1;
      other.length = event.start - other.start;
    }
  }
  const int64_t end = int64_t(event.start) + event.length;
  for (int32_t i = 0; i < notes.CountEvents(); i++) {
    const PhraseNoteEvent& other = notes.EventAt(i);
    if (other.IsDeleted() || !DesignateSameNote(other, event)) continue;
    if (other.start > event.start && other.start < end)
      event.length = std::min(event.length, other.start - event.start);
  }
  return notes.InsertSorted(event, false);
}

void DescribeMidiEcho(PhraseProcessor* processor) {
  processor->name = "MIDI Echo";
  processor->help = "Repeat notes delayed";
  processor->kind_flags = kMidiEchoKindFlags;
  processor->run = ApplyMidiEcho;
  processor->range_run = ApplyMidiEchoToRange;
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
      if (tick >= range->end_tick) break;
      last = SettingsAt(*processor, option, tick);
      Echo(e, last, true, echoes);
    }
    const int64_t grown = int64_t(notes.length) + int64_t(last.delay) * last.repeats;
    notes.length = int32_t(std::clamp<int64_t>(grown, 0, INT32_MAX));
    InsertEchoes(notes, echoes);
  });
}
