/*
 * Fills a phrase definition's rhythm list from regular subdivisions of time: coinciding pulse
 * trains, several divisions of one span, a single note value, toggled grid cells, or pulses spread
 * evenly over a number of steps. Each generator is paired with a function that names it, sets its
 * run pointer and adds its parameters, and the generator reads those by index, so the order of the
 * Add calls matters. With an instance present, the old rhythm is cleared and rebuilt up to the
 * working length. The first two generators add onsets of length 0 and leave the lengths to
 * MakeLegato; the others set them directly.
 */
#include "music/generators/rhythm/DivisionRhythms.h"

#include <algorithm>
#include <vector>

#include "music/generators/rhythm/RhythmCommon.h"
#include "music/phrases/harmony/HarmonyContext.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/notes/PhraseNoteList.h"
#include "music/phrases/processors/PhraseProcessor.h"

namespace {

constexpr int32_t kPhaseFlags = ProcessorParam::kConstant | ProcessorParam::kDisplayBit9;

// Indexed by the "pulsewidth" option, so the order follows its label: four straight values after
// the quarter note, then the triplets 170, 85 and 42.
constexpr int32_t kPulseWidths[] = {256, 128, 64, 32, 16, 170, 85, 42};
constexpr int32_t kSimpleDivisionTicks[] = {1024, 768, 680, 512, 384, 340, 256, 192, 170, 128,
                                            96,   85,  64,  48,  42,  32,  24,  21,  16};
// The option label in DescribeSimpleDivisions must list the same entries in the same order.
// Options 19 to 22 lie beyond the tick table and are measured in bars.
constexpr int32_t kSimpleDivisionCount = 23;  // the table, then 1 to 4 bars
constexpr int32_t kFirstBarOption = 19;
constexpr int32_t kEuclidDivisions[] = {256, 128, 64, 170, 85, 42};
constexpr int32_t kEventGap = 16;  // Polyrhythm: closer onsets are one

// No Event, strong, medium, weak.
constexpr uint8_t kPulseLevels[] = {0, PhraseNoteEvent::kStrongAccent,
                                    PhraseNoteEvent::kMediumAccent,
                                    PhraseNoteEvent::kWeakAccent};

PhraseNoteList& ClearedRhythm(PhraseInstance* instance, int32_t length) {
  PhraseNoteList& rhythm = instance->GetPhraseDef().rhythm_notes;
  rhythm.Clear(length);
  return rhythm;
}

}  // namespace

void DescribeSchillingerInterference(PhraseProcessor* processor) {
  processor->name = "Schillinger's Interference";
  processor->kind_flags = 0;
  processor->run = GenerateSchillingerInterference;
  const char* duration_help =
      "Duration of first pulse in the interval specified below\n(quarter note, 8th note, 16th "
      "note, 32nd note or 64th note).";
  const char* phase_help = "Starting phase of first pulse in 'pulse width' events.";
  AddSliderParam(processor, "duration1", "Duration1", duration_help, "%.0f", 0x101, 1, 16, "1",
                 "16", 3);
  AddSliderParam(processor, "phase1", "Phase1", phase_help, "%.0f", kPhaseFlags, 0, 16, "0", "16", 0);
  AddSliderParam(processor, "duration2", "Duration2", duration_help, "%.0f", 0x101, 1, 16, "1",
                 "16", 2);
  AddSliderParam(processor, "phase2", "Phase2", phase_help, "%.0f", kPhaseFlags, 0, 16, "0", "16", 0);
  AddSliderParam(processor, "duration3", "Duration3", duration_help, "%.0f", 0x101, 0, 16, "0",
                 "16", 0);
  AddSliderParam(processor, "phase3", "Phase3", phase_help, "%.0f", kPhaseFlags, 0, 16, "0", "16", 0);
  AddOptionParam(processor, "pulsewidth", "Pulse Width|1/4|1/8|1/16|1/32|1/64|1/4T|1/8T|1/16T",
                 "Pulse interval", kControlChoice, 7, 2);
  AddOptionParam(processor, "onep", "1 Pulse|No Event|Strong Accent|Medium Accent|Weak Accent", "",
                 kControlChoice, 3, 3);
  AddOptionParam(processor, "twop", "2 Pulses|No Event|Strong Accent|Medium Accent|Weak Accent", "",
                 kControlChoice, 3, 2);
  AddOptionParam(processor, "threep", "3 Pulses|No Event|Strong Accent|Medium Accent|Weak Accent", "",
                 kControlChoice, 3, 1);
}

// Steps through time in pulses of w ticks and counts how many of up to three pulse trains hit each
// one; that count, not the train, picks the accent. With the default durations 3 and 2, pulses 0
// and 6 get two hits, pulses 2, 3 and 4 get one, and pulses 1 and 5 get none.
void GenerateSchillingerInterference(PhraseProcessor* processor, PhraseInstance* instance,
                                     HarmonyContext*) {
  if (instance == nullptr) return;
  const int32_t L = WorkingLength(processor, instance);
  PhraseNoteList& rhythm = ClearedRhythm(instance, L);
  // Durations are divisors: below 1 they are held at 1.
  const int32_t d1 = ParamInt(processor, 0, instance, 1, 16);
  const int32_t p1 = ParamInt(processor, 1, instance, 0, 16);
  const int32_t d2 = ParamInt(processor, 2, instance, 1, 16);
  const int32_t p2 = ParamInt(processor, 3, instance, 0, 16);
  const int32_t d3 = ParamInt(processor, 4, instance, 0, 16);
  const int32_t p3 = ParamInt(processor, 5, instance, 0, 16);
  const int32_t w = kPulseWidths[ParamInt(processor, 6, instance, 0, 7)];
  const uint8_t levels[4] = {0, kPulseLevels[ParamInt(processor, 7, instance, 0, 3)],
                             kPulseLevels[ParamInt(processor, 8, instance, 0, 3)],
                             kPulseLevels[ParamInt(processor, 9, instance, 0, 3)]};
  // A train with the same duration and phase as another is left out, since it would raise the
  // count at each of its hits and so change the accent. The comparison uses the plain phase
  // values: duration 3 with phases 1 and 4 hits the same pulses but still counts as two trains.
  const bool second = !(d2 == d1 && p2 == p1);
  // The test for d3 below 1 also keeps the modulo by d3 in the loop from dividing by zero.
  const bool third = !(d3 < 1 || (d3 == d1 && p3 == p1) || (d3 == d2 && p3 == p2));
  for (int32_t x = 0, s = 0; x < L; s++) {
    // The remainder is also 0 for negative multiples, so a train already sounds before its phase:
    // duration 3 with phase 4 hits pulse 1 as well as pulse 4.
    const int32_t count = int32_t((s - p1) % d1 == 0) + int32_t(second && (s - p2) % d2 == 0) +
                          int32_t(third && (s - p3) % d3 == 0);
    // "No Event" has level 0, so choosing it for a count drops those onsets altogether.
    if (count > 0 && levels[count] != 0) rhythm.AddEvent(RhythmEvent(x, 0, 0, levels[count]));
    // Triplet widths do not fill a beat exactly, 3 * 85 being 255 of 256 ticks, which is why the
    // new position passes through CorrectTripletStep.
    x = CorrectTripletStep(x + w, w);
  }
  rhythm.TimeEdits().MakeLegato();
}

void DescribePolyrhythm(PhraseProcessor* processor) {
  processor->name = "Polyrhythm";
  processor->kind_flags = 0;
  processor->run = GeneratePolyrhythm;
  const char* help =
      "Specify the number of events to put\nin the interval specified below.\nE.g. dividing 4 "
      "beats into 3 and 5 will\nresult in a polyrhythm.";
  AddSliderParam(processor, "div1", "Division1", help, "%.0f", 1, 1, 16, "IGNORE", "16", 2);
  AddSliderParam(processor, "div2", "Division2", help, "%.0f", 1, 1, 16, "IGNORE", "16", 3);
  AddSliderParam(processor, "div3", "Division3", help, "%.0f", 1, 1, 16, "IGNORE", "16", 0);
  AddSliderParam(processor, "beats", "Beats To Divide", "", "%.0f", 1, 1, 16, "1", "16", 4);
}

// Merges the onsets of up to three equal divisions of the same span. m is the onset being looked
// at, source the division it came from, and the accent follows the source: strong, medium and weak
// for the first, second and third.
void GeneratePolyrhythm(PhraseProcessor* processor, PhraseInstance* instance, HarmonyContext*) {
  if (instance == nullptr) return;
  const int32_t L = WorkingLength(processor, instance);
  PhraseNoteList& rhythm = ClearedRhythm(instance, L);
  // Divisions are held to 1..16 and the span to whole beats 1..16, so every
  // active step is at least 16 ticks and the positions always advance.
  const int32_t span = ParamInt(processor, 3, instance, 1, 16) * kTicksPerQuarter;
  const int32_t divisions[3] = {ParamInt(processor, 0, instance, 1, 16),
                                ParamInt(processor, 1, instance, 0, 16),
                                ParamInt(processor, 2, instance, 0, 16)};
  int32_t steps[3] = {span / divisions[0], 0, 0};
  // The first division always runs, which guarantees that the search below finds a next onset. The
  // others join in only from 2 upwards, so their steps stay 0 and unused at 0 or 1.
  bool active[3] = {true, divisions[1] > 1, divisions[2] > 1};
  for (int32_t k = 1; k < 3; k++)
    if (active[k]) steps[k] = span / divisions[k];
  if (steps[0] <= 1) {
    rhythm.TimeEdits().MakeLegato();
    return;
  }
  int64_t next[3] = {0, 0, 0};
  int64_t m = 0;
  int32_t source = 0;
  // Onsets in the last 16 ticks of the length are not placed.
  while (m < int64_t(L) - kEventGap) {
    const uint8_t level = kPulseLevels[source + 1];
    int64_t r = INT64_MAX;
    int32_t from = 0;
    for (int32_t k = 0; k < 3; k++) {
      if (!active[k]) continue;
      while (next[k] <= m) next[k] += steps[k];
      // The strict comparison lets the lower-numbered division win a tie, so a shared onset gets
      // the stronger accent.
      if (next[k] < r) {
        r = next[k];
        from = k;
      }
    }
    // An onset is kept only if the next one is more than 16 ticks away, so the last of a close
    // group survives. Over 4 beats, divisions 2 and 3 have steps of 512 and 341: the onset at 1023
    // is dropped in favour of the strong one at 1024.
    if (r - m > kEventGap) rhythm.AddEvent(RhythmEvent(int32_t(m), 0, 0, level));
    m = r;
    source = from;
  }
  rhythm.TimeEdits().MakeLegato();
}

void DescribeSimpleDivisions(PhraseProcessor* processor) {
  processor->name = "Simple Divisions";
  processor->kind_flags = 0;
  processor->run = GenerateSimpleDivisions;
  AddOptionParam(
      processor, "division",
      "Division|4/4|3/4|4/4T|2/4|3/8|2/4T|1/4|3/16|1/4T|1/8|3/32|1/8T|1/16|3/64|1/16T|1/32|3/128|"
      "1/32T|1/64|1 Bar|2 Bars|3 Bars|4 Bars",
      "Division for inserting note events.", kControlLongChoice, kSimpleDivisionCount - 1,
      kSimpleDivisionsDefault);
  AddAccentChooser(processor, "weakaccent", "Weak Accent",
                   "Note accent for other than strong accent events.", -2);
  AddAccentChooser(processor, "strgaccent", "Strong Accent",
                   "Note accent for strong accent events.", -1);
  AddSliderParam(processor, "accentevery", "Strong Accent Every",
                 "Insert strong accent every Nth beat.\n0 means using only weak accented "
                 "notes,\n1 places a strong accent on every beat...",
                 "%.0f", kParamOutsideCurve, 0, 32, "OFF", "32", 4);
}

// Places notes of one division end to end, each lasting until the start of the next. The division
// d must be above 0, or the loop would not advance.
void GenerateSimpleDivisions(PhraseProcessor* processor, PhraseInstance* instance,
                             HarmonyContext* context) {
  if (instance == nullptr) return;
  const int32_t L = WorkingLength(processor, instance);
  PhraseNoteList& rhythm = ClearedRhythm(instance, L);
  const int32_t option = ParamInt(processor, 0, instance, 0, kSimpleDivisionCount - 1);
  int32_t d = 0;
  if (option < kFirstBarOption) {
    d = kSimpleDivisionTicks[option];
  } else {
    // Without a context the bar options use the default time signature.
    const TimeSignature signature =
        context != nullptr ? context->time_signature : TimeSignature{};
    d = (option - kFirstBarOption + 1) * signature.BarLength();
  }
  const uint8_t weak = AccentLevel(processor->GetParamValue(1, instance->GetPos()));
  const uint8_t strong = AccentLevel(processor->GetParamValue(2, instance->GetPos()));
  const int32_t every = ParamInt(processor, 3, instance, 0, 32);
  // Triplet steps drift below the beat by the ticks lost to the division:
  // a position within 5 ticks of the next beat belongs to it.
  auto onto_beat = [](int64_t x) {
    return x % kTicksPerQuarter > 250 ? (x / kTicksPerQuarter + 1) * kTicksPerQuarter : x;
  };
  int64_t x = 0;
  for (int32_t n = 0; x < L; n++) {
    x = onto_beat(x);
    if (x >= L) break;
    // The end is moved by the same rule as the start, so the notes stay joined: eighth triplets
    // start at 0, 85 and 170 and last 85, 85 and 86 ticks. Table values that are multiples of 8
    // leave a remainder of at most 248 and are never moved.
    const int64_t y = onto_beat(x + d);
    // The count starts at 0, so the first note is strong whenever every is not 0; with 4, notes 0,
    // 4 and 8 are strong.
    const uint8_t level = every != 0 && n % every == 0 ? strong : weak;
    rhythm.AddEvent(
        RhythmEvent(int32_t(x), int32_t(y - x), PhraseNoteEvent::kGenerated, level));
    x = y;
  }
}

void DescribeToggleDivisions(PhraseProcessor* processor) {
  processor->name = "Toggle Divisions";
  processor->kind_flags = 0;
  processor->run = GenerateToggleDivisions;
  ProcessorParam* toggle =
      AddOptionParam(processor, "toggle", "Toggle Every|4/4|3/4|2/4|1/4|1/4T|1/8|1/8T|1/16", "",
                     kControlBitSet18, 255, 8);
  toggle->format = "%.0f";
}

namespace {
// Entry i belongs to bit i of the "toggle" parameter, in the order of its label.
constexpr int32_t kToggleSpans[] = {1024, 768, 512, 256, 170, 128, 85, 64};
// Each beat is cut at its sixteenths (0, 64, 128, 192) and its eighth triplets (0, 85, 170)
// together. The lengths below are the distances between these cuts and add up to 256, so
// neighbouring cells touch.
constexpr int32_t kCellOffsets[] = {0, 64, 85, 128, 170, 192};
constexpr int32_t kCellLengths[] = {64, 21, 43, 42, 22, 64};
constexpr int32_t kCellsPerBeat = 6;
constexpr int32_t kToggleSlack = 6;
}  // namespace

// Works in two passes: every enabled span flips grid cells on or off, then runs of cells that are
// on are turned into notes. Flips cancel each other: 1/4 alone switches all beats on, and adding
// 2/4 switches beats 0 and 2 off again, leaving 1 and 3.
void GenerateToggleDivisions(PhraseProcessor* processor, PhraseInstance* instance,
                             HarmonyContext*) {
  if (instance == nullptr) return;
  const int32_t L = WorkingLength(processor, instance);
  int32_t t = ParamInt(processor, 0, instance, 0, 255);
  PhraseNoteList& rhythm = ClearedRhythm(instance, L);
  const bool none_set = (t & 0xFF) == 0;
  // With no bit set, the quarter span is used for flipping, but s and q below still come from t
  // and stay 0. No boundary then splits the cells, and the result is one note held over all whole
  // beats.
  const int32_t enabled = none_set ? 1 << 3 : t;
  // s is the shortest straight span chosen and q the shortest triplet span; 0 means none. They
  // decide where a held note is struck again.
  int32_t s = 0, q = 0;
  for (int32_t bit = 0; bit < 8; bit++) {
    if ((t & (1 << bit)) == 0) continue;
    const int32_t span = kToggleSpans[bit];
    if (span == 170 || span == 85)
      q = q == 0 ? span : std::min(q, span);
    else
      s = s == 0 ? span : std::min(s, span);
  }
  // Only whole beats get cells, so ticks after the last full beat stay empty, and a length under
  // 256 gives no notes.
  const int32_t beats = L / kTicksPerQuarter;
  const int32_t cell_count = beats * kCellsPerBeat;
  std::vector<uint8_t> on(size_t(cell_count), 0);
  auto cell_position = [](int32_t c) {
    return (c / kCellsPerBeat) * kTicksPerQuarter + kCellOffsets[c % kCellsPerBeat];
  };
  // The first cell at or after a tick: positions rise with the index.
  auto first_cell_from = [&](int64_t tick) {
    int32_t lo = 0, hi = cell_count;
    while (lo < hi) {
      const int32_t mid = (lo + hi) / 2;
      if (cell_position(mid) < tick)
        lo = mid + 1;
      else
        hi = mid;
    }
    return lo;
  };
  for (int32_t bit = 0; bit < 8; bit++) {
    if ((enabled & (1 << bit)) == 0) continue;
    const int32_t D = kToggleSpans[bit];
    const bool long_span = D >= kTicksPerQuarter;
    // Spans of a beat or more switch on the first beat of each span. Shorter ones alternate one
    // span on and one span off: 1/8 flips ticks 0 to 128 and leaves 128 to 256.
    const int32_t period = long_span ? D : 2 * D;
    const int32_t window = long_span ? kTicksPerQuarter : D;
    for (int64_t w = 0; w < L; w += period) {
      // The search returns at most cell_count, which keeps the writes to on within its size. For
      // 85 the window from 170 ends at 255, so it flips the cells at 170 and 192 and stops before
      // the one at 256.
      const int32_t end = first_cell_from(w + window);
      for (int32_t c = first_cell_from(w - kToggleSlack); c < end; c++) on[size_t(c)] ^= 1;
    }
  }
  // Positions are folded to two beats because three steps of 170 make only 510 ticks, and the
  // error would otherwise add up. Position 341 leaves 1 with q at 170 and counts as a triplet
  // boundary. q must not be 0 here; the caller tests that first.
  auto near_triplet = [q](int32_t position) {
    const int32_t r = (position % 512) % q;
    return r < kToggleSlack || r > q - kToggleSlack;
  };
  for (int32_t c = 0; c < cell_count; c++) {
    if (!on[size_t(c)]) continue;
    const int32_t position = cell_position(c);
    const int32_t length = kCellLengths[c % kCellsPerBeat];
    // A cell lengthens the previous note when the cell before it is on too, unless it lies on a
    // boundary of s or q, where a new note starts.
    const bool joins = c > 0 && on[size_t(c - 1)] && rhythm.CountEvents() > 0 &&
                       !(s > 0 && position % s == 0) && !(q > 0 && near_triplet(position));
    if (joins) {
      PhraseNoteEvent& last = rhythm.EventAt(rhythm.CountEvents() - 1);
      last.length += length;
    } else {
      rhythm.AddEvent(RhythmEvent(position, length, PhraseNoteEvent::kGenerated,
                                  PhraseNoteEvent::kStrongAccent));
    }
  }
}

void DescribeEuclideanRhythm(PhraseProcessor* processor) {
  processor->name = "Euclidean Rhythm";
  processor->kind_flags = 0;
  processor->run = GenerateEuclideanRhythm;
  AddSliderParam(processor, "steps", "Steps", "The length of the rhythm sequence.", "%.0f", 1, 1,
                 32, "1", "32", 16);
  AddSliderParam(processor, "density", "Note Count",
                 "The number of notes spread evenly in the number of steps.", "%.0f", 1, 1, 32,
                 "1", "32", 10);
  AddSliderParam(processor, "offset", "Offset", "The offset of the rhythm sequence.", "%.0f", 1,
                 0, 32, "0", "32", 0);
  AddOptionParam(processor, "mirror", "Mirror|Off|On", "When checked the pattern will be mirrored",
                 kControlChoice, 1, 0);
  AddOptionParam(processor, "division", "Division|1/4|1/8|1/16|1/4T|1/8T|1/16T",
                 "Division for placing note events.", kControlChoice, 5, 1);
}

// Prepares the counts and remainders from which EuclidBuild unfolds the pattern, by repeated
// division as in Euclid's algorithm, then builds it. For 8 steps and 3 pulses the remainders are
// 3, 2, 1 and the counts 1, 1, 2, which unfolds to rest, pulse, rest, rest, pulse, rest, rest,
// pulse. Pulses are held to between 1 and the number of steps.
void EuclidSetup(EuclidWorkspace* w, int32_t steps, int32_t pulses) {
  const int32_t n = std::clamp(steps, 1, kEuclidMaxCells);
  const int32_t k = std::clamp(std::min(steps, pulses), 1, n);
  w->remainders[0] = k;
  int32_t divisor = n - k;
  int32_t last = 0;
  for (int32_t i = 0; i < kEuclidMaxCells; i++) {
    w->counts[i] = divisor / w->remainders[i];
    w->remainders[i + 1] = divisor % w->remainders[i];
    divisor = w->remainders[i];
    last = i;
    if (w->remainders[i + 1] <= 1) break;
  }
  // The last divisor is how often the top level repeats its group. When pulses equal steps, it is
  // the number of pulses and each repeat is a single pulse.
  w->counts[last + 1] = divisor;
  std::fill(std::begin(w->cells), std::end(w->cells), int8_t(0));
  w->cell_count = 0;
  EuclidBuild(w, last + 1);
}

// A level is counts[level] copies of the level below, followed by one copy of the level two below
// if a remainder is left. Levels -1 and -2 end the recursion as a rest and a pulse, and cells
// beyond the array's capacity are dropped.
void EuclidBuild(EuclidWorkspace* w, int32_t level) {
  if (level < 0) {
    if (w->cell_count < kEuclidMaxCells)
      w->cells[w->cell_count++] = level == -1 ? kEuclidRest : kEuclidPulse;
    return;
  }
  for (int32_t i = 0; i < w->counts[level]; i++) EuclidBuild(w, level - 1);
  if (w->remainders[level] != 0) EuclidBuild(w, level - 2);
}

void GenerateEuclideanRhythm(PhraseProcessor* processor, PhraseInstance* instance,
                             HarmonyContext*) {
  if (instance == nullptr) return;
  const int32_t L = WorkingLength(processor, instance);
  PhraseNoteList& rhythm = ClearedRhythm(instance, L);
  const int32_t steps = ParamInt(processor, 0, instance, 1, 32);
  // A count below 1 is a share of the steps.
  const float count_value = ParamFloat(processor, 1, instance, 0.0f, 32.0f);
  // For example 0.5 with 16 steps gives 8 notes, and a share that rounds down to 0 still gives
  // one.
  const int32_t notes = count_value >= 1.0f ? int32_t(count_value)
                                            : std::max(1, int32_t(float(steps) * count_value));
  const int32_t offset = ParamInt(processor, 2, instance, 0, 32);
  const bool mirror = ParamInt(processor, 3, instance, 0, 1) != 0;
  const int32_t division = kEuclidDivisions[ParamInt(processor, 4, instance, 0, 5)];

  EuclidWorkspace workspace;
  EuclidSetup(&workspace, steps, notes);
  const int32_t used = std::min(steps, workspace.cell_count);
  // Reversing comes before the offset is applied, so the offset counts cells of the mirrored
  // pattern.
  if (mirror) std::reverse(workspace.cells, workspace.cells + used);
  // The offset is the cell played first; one at or beyond the number of steps starts at cell 0
  // instead of wrapping.
  int32_t a = offset < steps ? offset : 0;
  for (int32_t x = 0; x < L;) {
    if (a < workspace.cell_count && workspace.cells[a] == kEuclidPulse)
      rhythm.AddEvent(RhythmEvent(x, division, kRhythmMiddleC, PhraseNoteEvent::kStrongAccent));
    x = CorrectTripletStep(x + division, division);
    // The pattern repeats after steps cells until the length is filled, so the last pass may be
    // cut short.
    a = a + 1 >= steps ? 0 : a + 1;
  }
}
