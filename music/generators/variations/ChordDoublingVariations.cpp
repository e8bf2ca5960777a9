#include "music/generators/variations/ChordDoublingVariations.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "music/generators/variations/VariationFramework.h"
#include "music/library/scales/Scale.h"
#include "music/phrases/HarmonyContext.h"
#include "music/phrases/PhraseInstance.h"
#include "music/phrases/PhraseNoteList.h"
#include "music/phrases/PhraseProcessor.h"

namespace {
constexpr int32_t kConstantFlags = 0x1000001;
constexpr int32_t kChoiceCaps = 57;
constexpr int32_t kChoiceWidth = 100;
constexpr int32_t kChoiceKind = 3;
constexpr int32_t kSwitchKind = 2;
constexpr int32_t kOctave = 12;
constexpr int32_t kStepsPerOctave = 7;
constexpr size_t kMaxSchemeItems = 16;

ProcessorParam* Choice(PhraseProcessor* processor, const char* key, const char* label, float max,
                       float value, const char* help) {
  ProcessorParam* p = processor->AddParam(-1);
  p->key = key;
  p->label = label;
  p->help = help;
  p->kind = kChoiceKind;
  p->flags = kConstantFlags;
  p->caps = kChoiceCaps;
  p->width = kChoiceWidth;
  p->max = max;
  p->value = value;
  return p;
}

int32_t Trunc(float v) {
  if (std::isnan(v)) return 0;
  return int32_t(std::clamp(double(v), double(std::numeric_limits<int32_t>::min()),
                            double(std::numeric_limits<int32_t>::max())));
}

int8_t ByteOf(int32_t v) {
  return int8_t(std::clamp<int32_t>(v, std::numeric_limits<int8_t>::min(),
                                    std::numeric_limits<int8_t>::max()));
}

// A rendered pitch moved by semitones; a note without a pitch keeps none.
int16_t MovedPitch(int16_t pitch, int32_t semitones) {
  if (pitch == PhraseNoteEvent::kUnresolved) return pitch;
  return int16_t(std::clamp<int32_t>(pitch + semitones, std::numeric_limits<int16_t>::min(),
                                     std::numeric_limits<int16_t>::max()));
}

const char* const kSpreadSchemes[kSpreadSchemeCount] = {
    "[0,-1;1;0]",   "[0,-2;-1;0]",        "[-2;0;0,-1]",       "[-1,1;0;-1]",
    "[-1,-2;0;0,1]", "[1,0,-1,-2;0,-1;0]", "[1;0,-1,-2,-3;0]", "[0;0;-1,-2,-3]",
};
}  // namespace

int32_t IntervalSteps(int32_t choice, int32_t scale_notes) {
  int32_t d = choice <= 6 ? choice + 1 : 6 - choice;
  if ((d == kStepsPerOctave || d == -kStepsPerOctave) && scale_notes > 0)
    d = d > 0 ? scale_notes : -scale_notes;
  return d;
}

void DescribeAddInterval(PhraseProcessor* processor) {
  processor->name = "Add Interval";
  processor->help = "Duplicate notes at the selected interval below the note.";
  processor->kind_flags = kAddIntervalKindFlags;
  processor->run = ApplyAddInterval;
  Choice(processor, "interval",
         "Interval|Second Above|Third Above|Fourth Above|Fifth Above|Sixth Above|Seventh "
         "Above|Octave Above|Second Below|Third Below|Fourth Below|Fifth Below|Sixth "
         "Below|Seventh Below|Octave Below",
         13.0f, 1.0f, "Specify interval.");
  ProcessorParam* poly = processor->AddParam(-1);
  poly->key = "poly";
  poly->label = "Polyphony";
  poly->help = "Specify polyphony.";
  poly->format = "%.0f";
  poly->flags = kConstantFlags;
  poly->caps = 1;
  poly->width = kChoiceWidth;
  poly->min = 2.0f;
  poly->max = 12.0f;
  poly->value = 2.0f;
  poly->tick_label[0] = "2";
  poly->tick_label[2] = "12";
  ProcessorParam* mute = Choice(processor, "muteorig", "Mute Original Notes", 1.0f, 0.0f,
                                "The original notes will be removed, and only the newly added "
                                "notes will sound.");
  mute->kind = kSwitchKind;
  mute->format = "%.0f";
}

void ApplyAddInterval(PhraseProcessor* processor, PhraseInstance* instance,
                      HarmonyContext* context) {
  if (processor == nullptr || instance == nullptr) return;
  const int32_t position = instance->GetPos();
  const int32_t choice = Trunc(processor->GetParamValue(0, position));
  // More copies than a 16-bit pitch has octaves would only repeat silence.
  const int32_t polyphony = std::min(Trunc(processor->GetParamValue(1, position)), 64);
  const bool mute = Trunc(processor->GetParamValue(2, position)) != 0;
  const Scale* scale = context != nullptr ? context->GetScaleAt(position) : nullptr;
  const int32_t d = IntervalSteps(choice, scale != nullptr ? scale->note_count : 0);
  PhraseNoteList& notes = instance->rendered_notes;
  const int32_t original = notes.CountEvents();
  for (int32_t n = 0; n < original; n++) {
    if (notes.EventAt(n).IsDeleted()) continue;
    const PhraseNoteEvent note = notes.EventAt(n);
    PhraseNoteEvent interval = note;
    interval.steps = ByteOf(note.steps + d);
    interval.note_rendered = MovedPitch(note.note_rendered, d);
    notes.AddEvent(interval);
    for (int32_t j = 1; j <= polyphony - 2; j++) {
      const int32_t down = (j + 1) / 2;
      const bool with_interval = (j % 2 == 1 && d > 0) || (j % 2 == 0 && d < 0);
      PhraseNoteEvent lower = with_interval ? interval : note;
      lower.octave = ByteOf(-down);
      lower.note_rendered = MovedPitch(lower.note_rendered, -kOctave * down);
      notes.AddEvent(lower);
    }
    if (mute) notes.MarkDeleted(n);
  }
  notes.PurgeDeleted();
  notes.SortByStart();
}

std::vector<std::vector<int8_t>> ParseSpreadScheme(const char* text) {
  std::vector<std::vector<int8_t>> groups;
  if (text == nullptr) return groups;
  groups.emplace_back();
  const char* p = text;
  while (*p != 0) {
    if (*p == ';') {
      if (groups.size() >= kMaxSchemeItems) break;
      groups.emplace_back();
      p++;
    } else if (*p == '-' || (*p >= '0' && *p <= '9')) {
      char* end = nullptr;
      const long v = std::strtol(p, &end, 10);
      if (end == p) {
        p++;
        continue;
      }
      if (groups.back().size() < kMaxSchemeItems)
        groups.back().push_back(ByteOf(int32_t(std::clamp<long>(v, -128, 127))));
      p = end;
    } else {
      p++;
    }
  }
  return groups;
}

const char* SpreadScheme(int32_t option) {
  if (option < 1 || option > kSpreadSchemeCount) option = 1;
  return kSpreadSchemes[option - 1];
}

void DescribeSpreadOutChordNotes(PhraseProcessor* processor) {
  processor->name = "Spread Out Chord Notes";
  processor->help = "Duplicate certain chord notes according to the selected scheme.";
  processor->kind_flags = kSpreadOutKindFlags;
  processor->run = ApplySpreadOutChordNotes;
  processor->range_run = ApplySpreadOutChordNotesToRange;
  Choice(processor, "extension",
         "Extension|None|Extension 1 [0,-1;1;0]|Extension 2 [0,-2;-1;0]|Extension 3 "
         "[-2;0;0,-1]|Extension 4 [-1,1;0;-1]|Extension 5 [-1,-2;0;0,1]|Extension 6 "
         "[1,0,-1,-2;0,-1;0]|Extension 7 [1;0,-1,-2,-3;0]|Extension 8 [0;0;-1,-2,-3]",
         8.0f, 1.0f, "Specify the way chord notes are spread out.");
}

namespace {
void SpreadNotes(PhraseNoteList& notes, const std::vector<std::vector<int8_t>>& scheme,
                 bool track_mode) {
  const int32_t original = notes.CountEvents();
  for (int32_t n = 0; n < original; n++) {
    const PhraseNoteEvent& e = notes.EventAt(n);
    if (e.IsDeleted() || (e.flags & PhraseNoteEvent::kChordNote) == 0) continue;
    const int32_t k = e.note_index;
    if (k < 0 || k >= int32_t(scheme.size())) continue;
    const PhraseNoteEvent note = e;
    for (int8_t g : scheme[size_t(k)]) {
      PhraseNoteEvent copy = note;
      if (track_mode) {
        copy.octave = ByteOf(note.octave + g);
        copy.note_rendered = MovedPitch(note.note_rendered, kOctave * g);
      } else {
        copy.octave = g;
      }
      notes.AddEvent(copy);
    }
    notes.MarkDeleted(n);
  }
  notes.PurgeDeleted();
  notes.SortByStart();
}

int32_t SpreadOption(const PhraseProcessor& processor, const PhraseInstance* instance) {
  return Trunc(processor.GetParamValue(0, OncePerRunTick(processor, instance)));
}
}  // namespace

void ApplySpreadOutChordNotes(PhraseProcessor* processor, PhraseInstance* instance,
                              HarmonyContext*) {
  if (processor == nullptr || instance == nullptr) return;
  const int32_t option = SpreadOption(*processor, instance);
  if (option == 0) return;
  SpreadNotes(instance->rendered_notes, ParseSpreadScheme(SpreadScheme(option)), false);
}

void ApplySpreadOutChordNotesToRange(PhraseProcessor* processor, VariationRange* range,
                                     HarmonyContext*) {
  if (processor == nullptr || range == nullptr) return;
  const int32_t option = SpreadOption(*processor, nullptr);
  if (option == 0) return;
  const auto scheme = ParseSpreadScheme(SpreadScheme(option));
  ForEachRangePhrase(*range,
                     [&](PhraseInstance& instance) { SpreadNotes(instance.rendered_notes, scheme, true); });
}
