/*
 * Sets up the velocity variations and the audio gain, and computes note velocities for them.
 * Describe functions fill a processor with name, flags, run entries and parameters; the
 * calculations later read those parameters by index, so the order of adding them matters. In
 * phrase mode Velocity, Velocity Range, Accents and the generator write the level and reset the
 * expression to 1, while Expression combines level and expression into a new expression. The
 * generator also keeps a display curve, drawn again when a parameter carries kParamRedraw. Deleted
 * notes are passed over.
 */
#include "music/generators/variations/VelocityVariations.h"

#include <algorithm>
#include <cmath>

#include "framework/support/Random.h"
#include "music/generators/variations/VariationFramework.h"
#include "music/generators/variations/detail/VariationParams.h"
#include "music/generators/variations/detail/VelocityApply.h"
#include "music/notes/automation/AutomationCurve.h"
#include "music/phrases/harmony/HarmonyContext.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/notes/PhraseNoteList.h"
#include "music/phrases/processors/PhraseProcessor.h"

namespace {

// The parameters of the velocity variations that their editor shows with
// display bit 27.
constexpr int32_t kDisplayedFlags = kVariationConstantFlags | ProcessorParam::kDisplayBit27;
// The minimum is fixed at 0 here; a slider that goes below 0 gets its min changed afterwards.
// Without that, VariationValue would raise negative values to 0.
ProcessorParam* Slider(PhraseProcessor* processor, const char* key, const char* label, float max,
                       float value, const char* format, const char* left, const char* middle,
                       const char* right, const char* help) {
  return AddVariationSlider(processor, key, label, 0.0f, max, value, format, left, middle, right,
                            help);
}
}  // namespace

// ExpressionSettingsAt reads these five sliders by position, so a new one may only go at the end
// unless the indices there change too.
void DescribeExpression(PhraseProcessor* processor) {
  processor->name = "Expression";
  processor->help = "Set strong/medium/weak accent note on velocities.";
  processor->kind_flags = kExpressionKindFlags;
  processor->run = ApplyExpression;
  processor->range_run = ApplyExpressionToRange;
  // The maximum of 200 can double a quiet note, but ExpressionForNote clamps the product: 0.4
  // becomes 0.8, while 0.6 stops at 1.
  Slider(processor, "expression", "Expression", 200.0f, 100.0f, "%.0f %%", "0", "", "200%",
         "Note on expression from 0 (silence) to 200%.\n"
         "200% means the velocity values are multiplied by 2.")
      ->flags = kVariationConstantFlags | ProcessorParam::kSecondMode;
  Slider(processor, "strong", "Strong Accent", 100.0f, 100.0f, "%.0f %%", "0", "", "100%",
         "Expression used for strong accent notes.\n"
         "The rhythm generators create strong/middle/weak\naccent notes.");
  Slider(processor, "middle", "Medium Accent", 100.0f, 80.0f, "%.0f %%", "0", "", "100%", "");
  Slider(processor, "weak", "Weak Accent", 100.0f, 60.0f, "%.0f %%", "0", "", "100%", "");
  // The amount counts in hundredths of full expression, added on two beats and taken off
  // elsewhere, so even a small setting changes notes on the other beats.
  Slider(processor, "offbeat", "Backbeat Emphasis", 50.0f, 0.0f, "%.0f", "MIN", "", "MAX",
         "Emphasis for 2nd and 4th beats when\n4 beats/measure is used ('1','2','3','4')");
}

// The processor is allocated with new and no pointer to it is kept here, so deleting it is up to
// the caller.
PhraseProcessor* NewExpressionVariation() {
  auto* processor = new PhraseProcessor;
  DescribeExpression(processor);
  return processor;
}

void DescribeAudioGain(PhraseProcessor* processor) {
  processor->name = "Audio Gain";
  processor->help = "Set audio gain.";
  processor->kind_flags = kAudioGainKindFlags;
  // The run entry leaves the notes alone; the gain is just a parameter value for others to read.
  // No range entry is set here.
  processor->run = ApplyAudioGain;
  processor->color = 0xFFFFFFFF;
  Slider(processor, "gain", "Gain", 4.0f, 1.0f, "%.2f", "0", "2x", "4x",
         "Audio samples will be multiplied with the gain value.")
      ->flags = 1;
}

PhraseProcessor* NewAudioGainVariation() {
  auto* processor = new PhraseProcessor;
  DescribeAudioGain(processor);
  return processor;
}

// The settings are those at one tick. ApplyExpressionToNotes asks again for each note, so a curve
// on a slider can change the expression within a phrase.
ExpressionSettings ExpressionSettingsAt(const PhraseProcessor& processor, int32_t tick) {
  ExpressionSettings s;
  s.master = VariationValue(processor, 0, tick);
  s.strong = VariationValue(processor, 1, tick);
  s.medium = VariationValue(processor, 2, tick);
  s.weak = VariationValue(processor, 3, tick);
  s.backbeat = VariationValue(processor, 4, tick);
  return s;
}

namespace {
// Index of the curve that shows the function. It holds results, not input, so loops over the
// parameters leave it out.
constexpr int32_t kDisplayParam = 1;

float RandomTerm(float randomness) {
  if (!(randomness > 0.0f)) return 0.0f;
  // The low 15 bits give 0 up to just under 1, and subtracting half centres the term: randomness
  // 0.4 gives -0.2 up to just under 0.2. The draw does not use the parameter seeds.
  return float(RandomUInt32() & 0x7FFF) / 32768.0f * randomness - randomness * 0.5f;
}
}  // namespace

// Eight parameters are added in a fixed order: function at 0, display curve at 1, then frequency,
// amplitude, phase, offset, linearity and randomness at 2 to 7. The generator code returns early
// when fewer than eight exist.
void DescribeVelocityGenerator(PhraseProcessor* processor) {
  processor->name = "Velocity Generator";
  processor->help =
      "Sets note on velocity values based on a function.\n"
      "This is especially useful for electronic music. When\n"
      "added to a track, parameters are automatable.";
  processor->kind_flags = kVelocityGeneratorKindFlags;
  processor->run = ApplyVelocityGenerator;
  processor->range_run = ApplyVelocityGeneratorToRange;
  ProcessorParam* function = processor->AddParam(-1);
  function->key = "function";
  function->label = "Function|Sine|Triangle|Sawtooth|Square|Linear";
  function->kind = kVariationChoiceKind;
  // Marked for redraw from the start, so that the first run fills the empty display curve.
  function->flags = kVariationConstantFlags | ProcessorParam::kDisplayBit27 | kParamRedraw;
  function->caps = ProcessorParam::kMayBeConstant;
  function->width = 48;
  // The highest choice must match the last VelocityFunction value; a new function needs an entry
  // in the label, a value in the enum and a larger maximum here.
  function->max = 4.0f;
  function->format = "%.0f";
  function->help =
      "Specify function. Not all parameter names are valid for all functions,\n"
      "e.g. for Linear 'Frequency' is ignored.";
  ProcessorParam* display = processor->AddParam(-1);
  display->key = "graf";
  display->label = "Function";
  display->kind = kVariationFunctionDisplayKind;
  // The values live in its curve.
  display->flags = ProcessorParam::kSecondMode;
  display->caps = kVariationFunctionDisplayCaps;
  display->format = "%.3f";
  // The display length in beats, later replaced by length / 256; 4 beats are the 1024 ticks that
  // also stand in for a missing length.
  display->saved_float[2] = 4.0f;
  display->saved_float[3] = 16.0f;
  display->help = "Displays current function";
  Slider(processor, "p1", "Frequency", 1.0f, 0.1f, "%.3f", "0.0", "", "1.0",
         "First parameter of function selected above,\ntypically frequency from 0 to 1/beat.")
      ->flags = kDisplayedFlags;
  ProcessorParam* amplitude =
      Slider(processor, "p2", "Amplitude", 1.0f, 1.0f, "%.3f", "-1.0", "", "1.0", "");
  // Set right after the slider is added, while the pointer is still good: the next added parameter
  // may move this one.
  amplitude->min = -1.0f;
  ProcessorParam* phase = Slider(processor, "p3", "Phase", 1.0f, 0.0f, "%.3f", "0.0", "", "1.0",
                                 "Third parameter of function selected above,\n"
                                 "typically phrase. This cannot be automated.");
  phase->caps = ProcessorParam::kMayBeConstant;
  ProcessorParam* offset =
      Slider(processor, "p4", "Offset", 1.0f, 0.0f, "%.3f", "-1.0", "", "1.0", "");
  offset->min = -1.0f;
  ProcessorParam* linearity =
      Slider(processor, "linearity", "Linearity", 1.0f, 0.0f, "%.3f", "-1.0", "", "1.0", "");
  linearity->min = -1.0f;
  Slider(processor, "rnd", "Randomness", 1.0f, 0.0f, "%.3f", "0.0", "", "1.0",
         "Random value to be added or subtracted.")
      ->flags = kVariationConstantFlags | ProcessorParam::kDisplayBit27 | ProcessorParam::kDisplayBit26;
  // Replaces the flags of frequency to linearity in one go. Randomness at 7 is left out because it
  // carries one more display bit.
  for (int32_t i = 2; i < 7; i++) processor->ParamAt(i)->flags = kDisplayedFlags;
}

// Fills the display curve with the function as the current parameters give it. Nothing happens
// unless an input parameter is marked, so a new length alone does not redraw.
void RedrawVelocityGenerator(PhraseProcessor* processor, int32_t length) {
  if (processor->CountParams() < 8) return;
  bool marked = false;
  for (int32_t i = 0; i < 8; i++)
    if (i != kDisplayParam && (processor->ParamAt(i)->flags & kParamRedraw)) marked = true;
  if (!marked) return;
  // An empty song is drawn as one bar, the same length VelocityFunctionValue falls back to for
  // Linear.
  if (length <= 0) length = 1024;
  const int32_t function = FloorToInt(VariationValue(processor, 0, 0));
  processor->ReseedParams();
  processor->EnsureParamSeeds(0);
  AutomationCurve& display = processor->ParamAt(kDisplayParam)->curve;
  // Cleared first, since points of a longer earlier drawing would otherwise remain behind the new
  // end.
  display.Clear();
  // One point every 32 ticks, the last at or past the end of the song.
  const int64_t points = (int64_t(length) + 31) / 32 + 1;
  for (int64_t k = 0; k < points; k++) {
    const int32_t d = int32_t(k * 32);
    // Parameters are read at each drawn tick, so the curve follows their automation. Its random
    // terms are drawn separately from those of the notes and show the spread, not the exact note
    // values.
    const float y = VelocityGeneratorLevel(
        d, function, VariationValue(processor, 2, d), VariationValue(processor, 3, d),
        VariationValue(processor, 4, d), VariationValue(processor, 5, d),
        VariationValue(processor, 6, d), RandomTerm(VariationValue(processor, 7, d)), length);
    display.SetPoint(d, y, 1.0f, AutomationCurve::kShapeS);
  }
  // The marks go only after the curve is complete; until one is set again, later runs keep this
  // drawing.
  for (int32_t i = 0; i < 8; i++)
    if (i != kDisplayParam) processor->ParamAt(i)->flags &= ~kParamRedraw;
}

// Phrase version of the generator: note starts count from the phrase, so the function begins anew
// in each phrase wherever it lies on the track.
void ApplyVelocityGeneratorToNotes(PhraseProcessor* processor, PhraseNoteList* notes,
                                   int32_t phrase_pos, int32_t length) {
  if (processor->CountParams() < 8) return;
  RedrawVelocityGenerator(processor, length);
  processor->EnsureParamSeeds(0);
  // The function is chosen once, from the value at tick 0. Rounding down and mapping NaN to 0
  // always gives a whole number, and one outside the list makes the wave 0.
  const int32_t function = FloorToInt(VariationValue(processor, 0, 0));
  float v[8];
  // The settings are read once at the phrase position and hold for the whole phrase. Slots 0 and 1
  // stay unset because function and display are not used from this array.
  for (int32_t i = 2; i < 8; i++) v[i] = VariationValue(processor, i, phrase_pos);
  processor->ParamAt(kDisplayParam)->saved_float[2] = float(length) / 256.0f;
  for (int32_t n = 0; n < notes->CountEvents(); n++) {
    PhraseNoteEvent& e = notes->EventAt(n);
    if (e.IsDeleted()) continue;
    // Each live note draws its own random term, while the other settings are shared.
    const float y = VelocityGeneratorLevel(e.start, function, v[2], v[3], v[4], v[5], v[6],
                                           RandomTerm(v[7]), length);
    e.expression = 1.0f;
    // The level is already within 0..1, so the cast stays within 0..127; 0.5 gives 63 because the
    // fraction is dropped.
    e.level = uint8_t(int32_t(y * 127.0f));
  }
}

namespace {
// NaN and negative values become 0, and 100.9 becomes 100. The cap at 127 also keeps computed
// velocities away from the accent codes 253 to 255.
uint8_t LevelOf(float velocity) {
  if (!(velocity > 0.0f)) return 0;
  return uint8_t(int32_t(std::min(velocity, 127.0f)));
}
}  // namespace

void DescribeVelocity(PhraseProcessor* processor) {
  processor->name = "Velocity";
  processor->help =
      "Sets note on velocity values overwriting the original values.\n"
      "It is especially useful to use in envelope mode.";
  processor->kind_flags = kVelocityKindFlags;
  processor->run = ApplyVelocity;
  processor->range_run = ApplyVelocityToRange;
  Slider(processor, "velo", "Velocity", 127.0f, 100.0f, "%.0f", "0", "", "127",
         "Velocity value from 0 to 127.")
      ->flags = kDisplayedFlags;
}

void DescribeVelocityRange(PhraseProcessor* processor) {
  processor->name = "Velocity Range";
  processor->help =
      "Sets note on velocity values depending on the note position.\n"
      "Downbeat=1st beat of the bar";
  processor->kind_flags = kVelocityKindFlags;
  processor->run = ApplyVelocityRange;
  processor->range_run = ApplyVelocityRangeToRange;
  struct Row {
    const char* key;
    const char* label;
    float value;
  };
  // Rows come in pairs, minimum then random range, in the order of VelocityCategory. Category c
  // reads rows 2c and 2c + 1, so reordering rows would give notes the settings of another
  // category.
  static const Row kRows[] = {
      {"downvelo", "Downbeat Minimum Vel.", 100}, {"downrnd", "Downbeat Random Range", 27},
      {"onvelo", "On-beat Minimum Vel.", 80},     {"onrnd", "On-beat Random Range", 30},
      {"offvelo", "Off-beat Minimum Vel.", 60},   {"offrnd", "Off-beat Random Range", 30},
      {"eighthvelo", "8th Note Minimum Vel.", 50}, {"eighthrnd", "8th Note Random Range", 30},
      {"sixteenthvelo", "16th Note Minimum Vel.", 50},
      {"sixteenthrnd", "16th Note Random Range", 30},
  };
  for (int32_t i = 0; i < 10; i++) {
    // Odd rows hold the range added on top of the minimum, which is why their end labels carry a
    // plus. With the defaults a downbeat lies between 100 and about 127.
    const bool range = (i & 1) != 0;
    Slider(processor, kRows[i].key, kRows[i].label, 127.0f, kRows[i].value, "%.0f",
           range ? "+0" : "0", "", range ? "+127" : "127", "")
        ->flags = kDisplayedFlags;
  }
}

void DescribeAccents(PhraseProcessor* processor) {
  processor->name = "Accents 4ths/8ths/16ths";
  processor->help =
      "Changes relative accents for 4th and 8th, and 8th and 16th notes.\n"
      "These settings can be automatized.";
  processor->kind_flags = kVelocityKindFlags;
  processor->run = ApplyAccents;
  processor->range_run = ApplyAccentsToRange;
  Slider(processor, "accent1p4", "4th vs 8th Accent", 100.0f, 0.0f, "%.0f %%", "4th", "", "8th",
         "Change of accent for 4th notes.\n"
         "Increasing the accent will decrease the 8th note accents.");
  Slider(processor, "accent1p8", "8th vs 16th Accent", 100.0f, 0.0f, "%.0f %%", "8th", "", "16th",
         "");
  Slider(processor, "accent1p16", "16th Notes Accent", 100.0f, 0.0f, "%.0f %%", "-100%", "",
         "100%", "Change of accent for 16th (and smaller 32th, 64th, etc) notes");
  // Taken only now: adding a parameter may move the earlier ones.
  for (int32_t i = 0; i < 3; i++) {
    ProcessorParam* p = processor->ParamAt(i);
    // Opens the sliders to both sides of the default 0, so an accent can be lowered as well as
    // raised.
    p->min = -100.0f;
    p->flags = kDisplayedFlags;
    if (i < 2) p->kind = 21;  // balance sliders between two note values
  }
}

void ApplyVelocityToNotes(const PhraseProcessor& processor, PhraseNoteList* notes,
                          int32_t phrase_pos) {
  for (int32_t n = 0; n < notes->CountEvents(); n++) {
    PhraseNoteEvent& e = notes->EventAt(n);
    if (e.IsDeleted()) continue;
    // Added in 64 bits and then held to int32, because a late phrase position plus the note start
    // may not fit the tick type of the curves.
    const int32_t t = int32_t(std::clamp<int64_t>(int64_t(phrase_pos) + e.start, INT32_MIN, INT32_MAX));
    e.expression = 1.0f;
    e.level = LevelOf(VariationValue(processor, 0, t));
  }
}

void ApplyVelocityRangeToNotes(PhraseProcessor* processor, PhraseNoteList* notes,
                               int32_t phrase_pos, const HarmonyContext* harmony) {
  processor->EnsureParamSeeds(0);
  // A local copy of the seeds: each run starts the same sequence again, so unchanged notes and
  // settings give the same velocities.
  RandomState state{processor->ParamAt(0)->seed[0], processor->ParamAt(0)->seed[1]};
  const int32_t beats = harmony != nullptr ? harmony->time_signature.beats : 4;
  const int32_t unit = harmony != nullptr ? harmony->time_signature.beat_unit : 4;
  const int64_t origin = harmony != nullptr ? harmony->bar_origin : 0;
  for (int32_t n = 0; n < notes->CountEvents(); n++) {
    PhraseNoteEvent& e = notes->EventAt(n);
    if (e.IsDeleted()) continue;
    const int64_t t64 = int64_t(phrase_pos) + e.start;
    const int32_t t = int32_t(std::clamp<int64_t>(t64, INT32_MIN, INT32_MAX));
    // The category uses the unclamped 64-bit tick, while parameter curves are read at the clamped
    // one.
    const int32_t c = VelocityRangeCategory(t64, beats, unit, origin);
    const float minimum = VariationValue(processor, 2 * c, t);
    const float range = VariationValue(processor, 2 * c + 1, t);
    e.expression = 1.0f;
    // A downbeat with minimum 100, range 27 and a draw of 0.5 gives 113.5, stored as 113. Sums
    // above 127 are capped.
    e.level = LevelOf(minimum + RandomFloat(&state) * range);
  }
}

void ApplyAccentsToNotes(const PhraseProcessor& processor, PhraseNoteList* notes,
                         int32_t phrase_pos) {
  for (int32_t n = 0; n < notes->CountEvents(); n++) {
    PhraseNoteEvent& e = notes->EventAt(n);
    if (e.IsDeleted()) continue;
    const int64_t t64 = int64_t(phrase_pos) + e.start;
    const int32_t t = int32_t(std::clamp<int64_t>(t64, INT32_MIN, INT32_MAX));
    const float a4 = VariationValue(processor, 0, t);
    const float a8 = VariationValue(processor, 1, t);
    const float a16 = VariationValue(processor, 2, t);
    // Bounded before the cast, which is undefined for values int32 cannot hold; infinity and NaN
    // count as no accent.
    auto whole = [](float v) { return std::isfinite(v) ? int32_t(std::clamp(v, -1000.0f, 1000.0f)) : 0; };
    e.expression = 1.0f;
    // The old level is the base and is then overwritten, so running this twice on the same notes
    // applies the accents twice. Accent codes are first turned into plain velocities, since 255
    // used as a number would swamp the accents.
    e.level = uint8_t(AccentedVelocity(t64, AccentLevelToVelocity(e.level), whole(a4), whole(a8),
                                       whole(a16)));
  }
}

void ApplyExpressionToNotes(const PhraseProcessor& processor, PhraseNoteList* notes,
                            int32_t phrase_pos) {
  for (int32_t n = 0; n < notes->CountEvents(); n++) {
    PhraseNoteEvent& e = notes->EventAt(n);
    if (e.IsDeleted()) continue;
    const int64_t t64 = int64_t(phrase_pos) + e.start;
    const int32_t t = int32_t(std::clamp<int64_t>(t64, INT32_MIN, INT32_MAX));
    // The previous expression goes in as a factor, so a second run on the same notes scales them
    // again. start_offset is taken off for the backbeat test, which needs the exact beat: a note
    // shifted by 10 from 256 to 266 still counts as beat 2.
    e.expression = ExpressionForNote(ExpressionSettingsAt(processor, t), e.level, e.expression,
                                     t64 - e.start_offset);
  }
}

// Track version of the generator: the function runs on track ticks across phrase borders, and
// settings are read anew at each note, so their automation is followed. The caller gives the song
// length, which sets the Linear ramp.
void ApplyVelocityGeneratorToRangeNotes(PhraseProcessor* processor, VariationRange* range,
                                        int32_t length) {
  if (processor->CountParams() < 8) return;
  RedrawVelocityGenerator(processor, length);
  processor->EnsureParamSeeds(0);
  const int32_t function = FloorToInt(VariationValue(processor, 0, 0));
  processor->ParamAt(kDisplayParam)->saved_float[2] = float(length) / 256.0f;
  ForEachRangePhrase(*range, [&](PhraseInstance& instance) {
    PhraseNoteList& notes = instance.rendered_notes;
    for (int32_t n = 0; n < notes.CountEvents(); n++) {
      PhraseNoteEvent& e = notes.EventAt(n);
      if (e.IsDeleted()) continue;
      const int32_t t = NoteTrackTick(instance, e);
      float v[8];
      for (int32_t i = 2; i < 8; i++) v[i] = VariationValue(processor, i, t);
      // Stored as the full 0..1 value without rounding to 127 steps. The level is left alone, so
      // the note's own velocity or accent code is still there afterwards.
      e.expression = VelocityGeneratorLevel(t, function, v[2], v[3], v[4], v[5], v[6],
                                            RandomTerm(v[7]), length);
    }
  });
}
