/*
 * Gives each live rhythm note one entry of a note selection, chosen by walking a precomputed
 * sequence of key numbers. The sequence is built once per run, random shapes included, so a
 * restart or a new pass replays the same order. A key number is split into a selection entry and
 * an octave by dividing by the selection's size. Filling comes after all notes are placed, since
 * it looks for the gaps between them, and sorting comes last because the fills are appended at the
 * end.
 */
#include "music/generators/pattern/Arpeggiator.h"

#include <algorithm>
#include <vector>

#include "music/generators/pattern/NoteSelection.h"
#include "music/generators/rhythm/RhythmCommon.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/notes/PhraseNoteList.h"
#include "music/phrases/processors/PhraseProcessor.h"

namespace {

// The values follow the order of the names in the "shape" option, which is stored as a number; the
// two random shapes continue at 13 and 14 as separate constants.
enum Shape {
  kUp,
  kDown,
  kUpDown,
  kUpAndDown,
  kDownUp,
  kDownAndUp,
  kConverge,
  kDiverge,
  kConAndDiverge,
  kPinkyUp,
  kPinkyUpDown,
  kThumbUp,
  kThumbUpDown,
};

// Start, length and level are left out, so two plays of one pitch match however long or loud they
// are.
bool SameDesignation(const PhraseNoteEvent& a, const PhraseNoteEvent& b) {
  return a.flags == b.flags && a.note_index == b.note_index && a.octave == b.octave &&
         a.steps == b.steps && a.semitones == b.semitones;
}

// Gaps between plays of one designation, and after its last play to the
// list's end, become notes of that designation.
void FillBetweenNotes(PhraseNoteList& notes, int32_t velocity) {
  const int32_t generated = notes.CountEvents();
  std::vector<int32_t> designations;
  // Each distinct designation is kept as the index of its first note. The indices stay valid later
  // because fills are added behind the existing notes.
  for (int32_t i = 0; i < generated; i++) {
    bool known = false;
    for (int32_t d : designations)
      known = known || SameDesignation(notes.EventAt(d), notes.EventAt(i));
    if (!known) designations.push_back(i);
  }
  auto add_fill = [&](const PhraseNoteEvent& source, int64_t start, int64_t end) {
    PhraseNoteEvent fill = source;
    fill.start = int32_t(start);
    fill.length = SaturateTicks(end - start);
    // A velocity of 0 keeps the level of the note the fill is copied from.
    if (velocity >= 1) fill.level = uint8_t(velocity);
    notes.AddEvent(fill);
  };
  for (int32_t d : designations) {
    const PhraseNoteEvent designation = notes.EventAt(d);
    int64_t m = 0;
    int32_t last = -1;
    // Fills appended by this walk start before m: the walk would stop at
    // the first of them, so it ends with the notes it began with.
    const int32_t walked = notes.CountEvents();
    // m is the end of the previous play. With plays at 0-100 and 300-400 in a list of length 600,
    // the fills are 100-300 here and 400-600 after the loop; a first play at 200 would also get a
    // fill from 0. Fills of other designations are passed over by the comparison.
    for (int32_t i = 0; i < walked; i++) {
      if (!SameDesignation(notes.EventAt(i), designation)) continue;
      const int64_t start = notes.EventAt(i).start;
      if (start < m) break;
      if (start > m) add_fill(notes.EventAt(i), m, start);
      m = start + notes.EventAt(i).length;
      last = i;
    }
    if (last >= 0 && m < notes.Length())
      add_fill(PhraseNoteEvent(notes.EventAt(last)), m, notes.Length());
  }
}

}  // namespace

void BuildArpeggioShape(int32_t shape, int32_t n, RandomState* state, ArpeggioShape* out) {
  n = std::clamp(n, 1, kMaxKeyRange);
  shape = std::clamp(shape, 0, kArpeggioShapes - 1);
  int16_t* k = out->keys;
  int32_t c = 0;
  // Taken from the requested shape before a single key turns it into kUp. With one key the walk
  // stays on key 0 whatever these flags say.
  out->bounce = shape == kUpDown || shape == kUpAndDown || shape == kDownUp || shape == kDownAndUp;
  out->repeat_ends = shape == kUpAndDown || shape == kDownAndUp;
  // The pinky and thumb loops would put no keys at all for n = 1, and the neighbour shape would
  // step outside the range.
  if (n == 1) shape = kUp;
  auto put = [&](int32_t key) { k[c++] = int16_t(key); };
  int16_t converge[kMaxKeyRange];
  // Alternates from the bottom and the top inwards: n = 5 gives 0 4 1 3 2.
  for (int32_t i = 0; i < n; i++) converge[i] = int16_t(i % 2 == 0 ? i / 2 : n - 1 - i / 2);
  switch (shape) {
    case kDown:
    case kDownUp:
    case kDownAndUp:
      for (int32_t i = n - 1; i >= 0; i--) put(i);
      break;
    case kConverge:
      for (int32_t i = 0; i < n; i++) put(converge[i]);
      break;
    case kDiverge:
      for (int32_t i = n - 1; i >= 0; i--) put(converge[i]);
      break;
    case kConAndDiverge:
      for (int32_t i = 0; i < n; i++) put(converge[i]);
      // The way back leaves out both ends, so neither doubles when the sequence repeats: n = 5
      // gives 0 4 1 3 2 3 1 4.
      for (int32_t i = n - 2; i >= 1; i--) put(converge[i]);
      break;
    case kPinkyUp:
    case kPinkyUpDown:
      // The top key follows each lower one: n = 4 gives 0 3 1 3 2 3, and the up-down form adds 2 3
      // 1 3.
      for (int32_t j = 0; j <= n - 2; j++) put(j), put(n - 1);
      if (shape == kPinkyUpDown)
        for (int32_t j = n - 2; j >= 1; j--) put(j), put(n - 1);
      break;
    case kThumbUp:
    case kThumbUpDown:
      // The bottom key precedes each higher one: n = 4 gives 0 1 0 2 0 3, and the up-down form
      // adds 0 2 0 1.
      for (int32_t j = 1; j <= n - 1; j++) put(0), put(j);
      if (shape == kThumbUpDown)
        for (int32_t j = n - 2; j >= 1; j--) put(0), put(j);
      break;
    case kArpeggioRandom:
      for (int32_t i = 0; i < n; i++) put(i);
      // Each place but the last has an even chance of being swapped with a later one. Swapping
      // keeps every key in the sequence exactly once.
      for (int32_t j = 0; j < n - 1; j++) {
        if (RandomFloat(state) < 0.5f) continue;
        const int32_t other = std::clamp(RandomIntRange(j + 1, n - 1, state), j + 1, n - 1);
        std::swap(k[j], k[other]);
      }
      break;
    case kArpeggioRandomNeighbor: {
      int32_t key = PickIndex(n, RandomFloat(state));
      put(key);
      while (c < kRandomNeighborLength) {
        // At either end the only neighbour is inwards, so the key stays within 0..n-1. This needs
        // n of at least 2, which the switch to kUp above ensures.
        if (key == 0)
          key = 1;
        else if (key == n - 1)
          key = n - 2;
        else
          key += RandomFloat(state) >= 0.5f ? 1 : -1;
        put(key);
      }
      break;
    }
    default:  // up, and the up-first bouncing shapes
      for (int32_t i = 0; i < n; i++) put(i);
      break;
  }
  out->count = c;
}

int32_t ArpeggioWalk::Next(const ArpeggioShape& shape) {
  const int32_t c = std::max(shape.count, 1);
  const int32_t key = shape.keys[std::clamp(at, 0, c - 1)];
  at += step;
  // With three keys a bouncing walk visits places 0 1 2 1 0 1, and 0 1 2 2 1 0 0 1 when the ends
  // repeat. The min and max hold the place inside sequences of one or two keys.
  if (step < 0 && at < 0) {
    step = 1;
    at = shape.repeat_ends ? 0 : std::min(1, c - 1);
  } else if (step > 0 && at >= c) {
    at = 0;
    if (shape.bounce) {
      step = -1;
      at = shape.repeat_ends ? c - 1 : std::max(c - 2, 0);
    }
  }
  return key;
}

void DescribeArpeggiator(PhraseProcessor* processor) {
  processor->name = "Arpeggiator";
  processor->kind_flags = PhraseProcessor::kKindMelodic;
  processor->run = GenerateArpeggiator;
  ProcessorParam* notes = AddOptionParam(
      processor, "notesel", "Notes To Use:",
      "Set which notes the phrase generator uses.\nBy default the [b]Arpeggiator[/b] uses chord "
      "notes,\nbut any notes can be used",
      kControlNoteSelection, 15, 0);
  // The selection itself is kept in the format string, which the generator parses.
  notes->format = "#1,#2,#3,#4,#5,#6,#7";
  AddOptionParam(processor, "shape",
                 "Shape|Up|Down|Up-Down|Up&Down|Down-Up|Down&Up|Converge|Diverge|Con&Diverge|"
                 "Pinky Up|Pinky Up-Down|Thumb Up|Thumb Up-Down|Random|Random Neighbor",
                 "Specify ARP shape. 'Up&Down' and 'Down&Up' shapes repeat the top and bottom "
                 "note.",
                 kControlLongChoice, kArpeggioShapes - 1, 0);
  AddSliderParam(processor, "keyrange", "Key Range", "Specify the number of chord notes to use.",
                 "%.0f", kParamOutsideCurve, 1, kMaxKeyRange, "1", "16", 3);
  AddSliderParam(processor, "retrigger", "Retrigger",
                 "Specify if/when the pattern is restarted in quarter note offset.\n0 means the "
                 "pattern is continuous, and never restarts.",
                 "%.0f", kParamOutsideCurve, 0, kMaxArpeggioRetrigger, "OFF", "32", 4);
  ProcessorParam* fill =
      AddOptionParam(processor, "fill", "Fill Between Notes", "", kControlSwitch, 1, 0);
  fill->format = "%.0f";
  AddSliderParam(processor, "fillvelo", "Velocity For Filled Notes",
                 "Specify the 'Note On' velocity used when the previous option is enabled. When "
                 "0, the default velocity is used.",
                 "%.0f", kParamOutsideCurve, 0, 127, "0", "127", 100);
}

void GenerateArpeggiator(PhraseProcessor* processor, PhraseInstance* instance, HarmonyContext*) {
  if (instance == nullptr || processor->CountParams() < 6) return;
  const int32_t shape_code = ParamInt(processor, 1, instance, 0, kArpeggioShapes - 1);
  // The shape sequence has room for 16 keys' worth of steps.
  const int32_t n = ParamInt(processor, 2, instance, 1, kMaxKeyRange);
  const int32_t R = ParamInt(processor, 3, instance, 0, kMaxArpeggioRetrigger);
  const bool fill = ParamInt(processor, 4, instance, 0, 1) != 0;
  const int32_t fill_velocity = ParamInt(processor, 5, instance, 0, 127);
  RandomState state = SeededState(processor, 1);
  ArpeggioShape shape;
  BuildArpeggioShape(shape_code, n, &state, &shape);

  PhraseNoteArray S;
  ParseSelectionOrFirstChordNote(S, processor->ParamAt(0)->format);
  // The division and remainder below need k to be at least 1, so the parse must leave an entry in
  // the selection.
  const int32_t k = S.CountItems();
  PhraseDef& def = instance->GetPhraseDef();
  PhraseNoteList& notes = def.notes;
  notes.Clear(std::max(instance->GetLength(), 0));

  ArpeggioWalk walk;
  const int64_t every = int64_t(R) * kTicksPerQuarter;
  int64_t restart = every;
  const PhraseNoteList& rhythm = def.rhythm_notes;
  for (int32_t i = 0; i < rhythm.CountEvents(); i++) {
    const PhraseNoteEvent& beat = rhythm.EventAt(i);
    // Deleted beats are skipped before the walk moves, so they use up no key.
    if (beat.IsDeleted()) continue;
    // A gap over several restart points restarts once, at its first note.
    if (R >= 1 && beat.start >= restart) {
      walk.Restart();
      // Moves to the next multiple after this beat: restarting every 4 quarters, a beat at quarter
      // 9 sets the next restart to 12. The test for R keeps this from dividing by 0.
      restart = (beat.start / every + 1) * every;
    }
    const int32_t u = walk.Next(shape);
    const PhraseNoteEvent& entry = S[u % k];
    PhraseNoteEvent note = beat;
    AssignDesignation(note, entry, PhraseNoteEvent::kGenerated);
    // With 3 entries, key 4 is entry 1 one octave up.
    note.octave = int8_t(std::clamp(int32_t(entry.octave) + u / k, -128, 127));
    notes.AppendEvent(note);
  }
  if (fill) FillBetweenNotes(notes, fill_velocity);
  notes.SortByStart();
}
