/*
 * Edits the row of sections that makes up a melody, draws random variations for them and renders
 * them from their motives. Sections lie end to end, so a start tick is the sum of the lengths
 * before it, and an insertion, split or removal moves what follows. They name motives by number
 * and may share one. RenderSection picks or merges the motive notes and FitMotiveToSection applies
 * the section's changes to a copy; sections must be rendered in list order, because each can be
 * linked to the result before it.
 */
#include <algorithm>

#include "music/library/chords/Chord.h"
#include "music/library/scales/Scale.h"
#include "music/phrases/melody/MelodyEngine.h"
#include "music/phrases/melody/detail/MelodyEngineDraws.h"
#include "music/phrases/melody/detail/SectionVariations.h"
#include "music/phrases/notes/PhraseNoteList.h"
#include "music/phrases/processors/GeneratorFunctions.h"

namespace {

constexpr int32_t kLinkLengths[3] = {256, 128, 64};
constexpr int32_t kNeighbourLengths[4] = {256, 128, 64, 32};

MotiveSection* NewSection(int32_t length, int32_t scale_size) {
  auto* s = new MotiveSection();
  // MotiveSection starts out naming motive 1; 0 makes the new section a rest until it is given a
  // motive.
  s->melody_motive = 0;
  s->rhythm_motive = 0;
  s->length = length;
  s->scale_size = scale_size;
  return s;
}

// The working state becomes the two seeds of parameter k (the last one when
// there are fewer).
void SeedParam(PhraseProcessor& p, int32_t k, const RandomState& state) {
  if (p.CountParams() <= 0) return;
  ProcessorParam* param = p.ParamAt(std::min(k, p.CountParams() - 1));
  param->seed[0] = state.s0;
  param->seed[1] = state.s1;
}

}  // namespace

// Sets up a generator for the chosen rhythm type and lets it fill `notes`. The describe call comes
// first, because it gives the generator the parameters that are then set and seeded. A missing
// builder or an unknown type leaves `notes` untouched.
void BuildMotiveRhythm(NoteList& notes, int32_t count, int32_t mode, RhythmOptions& options) {
  const MotiveRhythmBuilders b = FindMotiveRhythmBuilders();
  PhraseProcessor generator;
  switch (options.rhythm_type) {
    case 0:
    case 1:
    case 2:
      if (b.describe_subdivision == nullptr || b.subdivision == nullptr) return;
      b.describe_subdivision(&generator);
      generator.SetParamByName("mode", float(options.rhythm_type));
      // A count of 5 notes needs 4 subdivisions; the 64-bit step keeps the subtraction from
      // overflowing.
      generator.SetParamByName("numsub", float(int64_t(count) - 1));
      SeedParam(generator, 1, options.working);
      b.subdivision(&generator, &notes);
      return;
    case RhythmOptions::kProbabilistic:
      if (b.describe_probabilistic == nullptr || b.probabilistic == nullptr) return;
      b.describe_probabilistic(&generator);
      SeedParam(generator, 2, options.working);
      b.probabilistic(&generator, &notes, mode, count, 1, options.float_param, 2);
      return;
    case RhythmOptions::kModernRandom:
      if (b.describe_modern_random == nullptr || b.modern_random == nullptr) return;
      b.describe_modern_random(&generator);
      SeedParam(generator, 0, options.working);
      b.modern_random(&generator, &notes, count, 0.0f, true, options.int_param != 0, 2);
      return;
    default:
      return;
  }
}

void MelodyEngine::AppendSection() {
  sections.AddItem(NewSection(time_signature.BarLength(), scale_size));
}

void MelodyEngine::InsertSectionAfter(MotiveSection* section, int32_t length) {
  const int32_t index = sections.IndexOf(section);
  if (index < 0) return;
  sections.AddItem(NewSection(length, scale_size), index + 1);
}

// The copy keeps the motive numbers, so both sections play the same motive and an edit to its
// notes is heard in both. DetachSectionMotive separates them.
MotiveSection* MelodyEngine::DuplicateSection(MotiveSection* section, bool after) {
  const int32_t index = sections.IndexOf(section);
  if (index < 0) return nullptr;
  auto* copy = new MotiveSection(*section);
  sections.AddItem(copy, after ? index + 1 : index);
  return copy;
}

bool MelodyEngine::SplitSection(MotiveSection* section, int32_t offset) {
  const int32_t index = sections.IndexOf(section);
  // An offset on or beyond an edge needs no split and counts as success; false is kept for a split
  // that cannot be made.
  if (index < 0 || offset <= 0 || offset >= section->length) return true;
  Motive* motive = MotiveAt(section->melody_motive);
  // A rest section has no motive to split.
  if (motive == nullptr) return false;
  auto* tail = new Motive(*motive);
  tail->notes->DeleteTime(0, offset, true);
  tail->notes->length -= offset;
  // A motive's length is independent of its section's, so the offset may lie past its end; a
  // negative rest becomes 256 ticks.
  if (tail->notes->length < 0) tail->notes->length = 256;
  int32_t number = -1;
  if (motives.CountItems() < kMostMotives) {
    motives.AddItem(tail);
    number = motives.CountItems();
  } else {
    // With the list full, the tail takes over the lowest number that is no section's melody
    // motive. If there is none, the split is given up here, before the section or its motive has
    // been changed.
    for (int32_t n = 1; n <= kMostMotives && number < 0; n++)
      if (FindSectionOfMotive(n) == nullptr) number = n;
    if (number < 0) {
      delete tail;
      return false;
    }
    ReplaceMotive(number, tail);
    motive = MotiveAt(section->melody_motive);
  }
  const int32_t old_length = motive->notes->length;
  // The head is cut in the motive itself, so other sections that play this number change with it.
  if (old_length > offset) motive->notes->DeleteTime(offset, old_length - offset, false);
  motive->notes->length = offset;
  // The full length is saved before the section is shortened, since the copy needs the remainder:
  // 1024 ticks split at 256 gives 256 and 768. The copy inherits the section's other settings and
  // plays the tail motive.
  const int32_t section_length = section->length;
  section->length = offset;
  auto* copy = new MotiveSection(*section);
  copy->melody_motive = number;
  copy->rhythm_motive = number;
  copy->length = section_length - offset;
  sections.AddItem(copy, index + 1);
  return true;
}

bool MelodyEngine::JoinWithNextSection(MotiveSection* section) {
  const int32_t index = sections.IndexOf(section);
  if (index < 0 || index + 1 >= sections.CountItems()) return false;
  MotiveSection* next = sections.ItemAt(index + 1);
  Motive* a = MotiveAt(section->melody_motive);
  Motive* b = MotiveAt(next->melody_motive);
  if (a != nullptr && b != nullptr) {
    // Both sections may name the same motive. Reading from a copy keeps the loop from walking a
    // list that grows with each note it adds.
    const NoteList tail(*b->notes);
    const int32_t old_length = a->notes->length;
    a->notes->length += tail.length;
    for (int32_t i = 0; i < tail.CountEvents(); i++) {
      NoteEvent e = const_cast<NoteList&>(tail).EventAt(i);
      // Notes move by the first motive's length, not the section's: with a motive of 512 ticks, a
      // note at 64 lands at 576.
      e.pos += old_length;
      a->notes->AddEvent(e);
    }
    a->notes->SortByPosition();
  }
  // The lengths are joined even when one side is a rest; the notes then stay as they are.
  section->length += next->length;
  if (selected_section == next) selected_section = nullptr;
  sections.RemoveItem(next);
  return true;
}

void MelodyEngine::RepeatSections() {
  // The count is fixed beforehand because the loop appends to the list it walks and would
  // otherwise never reach its end.
  const int32_t count = sections.CountItems();
  for (int32_t i = 0; i < count; i++) sections.AddItem(new MotiveSection(*sections.ItemAt(i)));
}

void MelodyEngine::RemoveSection(MotiveSection* section) {
  if (sections.IndexOf(section) < 0) return;
  if (selected_section == section) selected_section = nullptr;
  sections.RemoveItem(section);
}

int32_t MelodyEngine::DetachSectionMotive(MotiveSection* section) {
  if (sections.IndexOf(section) < 0) return -1;
  const Motive* motive = MotiveAt(section->melody_motive);
  if (motive == nullptr || motives.CountItems() >= kMostMotives) return -1;
  motives.AddItem(new Motive(*motive));
  // Rhythm and melody both move to the copy, so a separate rhythm motive is no longer used by this
  // section.
  section->melody_motive = section->rhythm_motive = motives.CountItems();
  return motives.CountItems();
}

int32_t MelodyEngine::NewMotiveForSection(MotiveSection* section, const Scale* scale) {
  if (sections.IndexOf(section) < 0) return -1;
  const int32_t number = AddMotive(section->length, scale);
  // On failure the section keeps its old motives and variations.
  if (number < 0) return number;
  section->rhythm_motive = section->melody_motive = number;
  section->ResetVariations();
  return number;
}

MotiveSection* MelodyEngine::FindSectionOfMotive(int32_t number) const {
  for (int32_t i = 0; i < sections.CountItems(); i++)
    if (sections.ItemAt(i)->melody_motive == number) return sections.ItemAt(i);
  return nullptr;
}

// A section covers its start tick but not its end: with lengths 512 and 256, tick 512 is in the
// second and 768 in none. A section of length 0 is found only at its own start, ahead of the one
// that follows it there.
MotiveSection* MelodyEngine::FindSectionAtTick(int32_t tick) const {
  int64_t start = 0;
  for (int32_t i = 0; i < sections.CountItems(); i++) {
    MotiveSection* s = sections.ItemAt(i);
    if (s->length == 0 ? tick == start : (tick >= start && tick < start + s->length)) return s;
    start += s->length;
  }
  return nullptr;
}

// A section that is not in the list gets the total length, as the loop then runs to the end.
int32_t MelodyEngine::SectionStart(const MotiveSection* section) const {
  int64_t start = 0;
  for (int32_t i = 0; i < sections.CountItems(); i++) {
    if (sections.ItemAt(i) == section) break;
    start += sections.ItemAt(i)->length;
  }
  return int32_t(std::clamp<int64_t>(start, INT32_MIN, INT32_MAX));
}

void MelodyEngine::RandomizeSectionVariation(MotiveSection* section, bool reset) {
  if (section == nullptr) return;
  if (!reset) {
    MutateSectionVariation(section);
    return;
  }
  section->ResetVariations();
  GenerateSectionVariation(section);
}

// Draws a set of changes, each with its own probability. A miss leaves the old value in place, so
// RandomizeSectionVariation resets the section first. All draws come from the engine's one
// generator in a fixed order; moving or adding one changes what a given state produces.
void MelodyEngine::GenerateSectionVariation(MotiveSection* section) {
  if (section == nullptr) return;
  EngineDraws draws(*this);
  RandomState* r = &rng_;
  // A probability of 0 takes no draw, so a disabled change does not shift the random sequence.
  auto hit = [r](float p) { return p > 0.0f && RandomFloat(r) < p; };
  MotiveSection& s = *section;
  if (hit(shift_probability)) s.shift_ticks = RandomFloat(r) < 0.5f ? 256 : 128;
  if (hit(retrograde_probability)) s.variation_flags |= MotiveSection::kRetrograde;
  // While the melody follows the harmony, neither transposition nor inversion is chosen.
  if (follow_harmony == 0 && hit(transpose_probability)) {
    const bool minus = RandomFloat(r) < 0.5f;
    const int32_t size = RandomIntRange(1, 3, r);
    s.transpose_steps = minus ? -size : size;
  }
  if (hit(interval_scale_probability)) {
    const bool minus = RandomFloat(r) < 0.5f;
    const float size = RandomFloatRange(0.5f, 2.0f, r);
    s.interval_scale = minus ? -size : size;
  }
  if (follow_harmony == 0 && hit(inversion_probability))
    s.variation_flags |= MotiveSection::kInversion;
  // One draw decides both whether there is an ending and which kind. With rest 0.2 and hold 0.3, a
  // draw below 0.2 gives a rest, one from 0.2 up to 0.5 a hold, and a higher one nothing. It is
  // taken even when the section is too short to use it.
  const float ending = RandomFloat(r);
  const float p = ending_rest_probability + ending_hold_probability;
  if (s.length > 512 && p > 0.0f && ending < p) {
    s.ending_mode =
        ending < ending_rest_probability ? MotiveSection::kEndingRest : MotiveSection::kEndingHold;
    s.ending_to = s.length;
    // The ending covers the last 256 or 512 ticks; the length test above keeps its start beyond
    // tick 0.
    s.ending_from = RandomFloat(r) < 0.5f ? s.length - 256 : s.length - 512;
  }
  if (hit(variation_100_probability)) {
    const float a = RandomFloat(r);
    const float b = RandomFloat(r);
    s.AddVariation(MotiveSection::kRhythmVariation, b >= 0.5f, a >= 0.5f, 0, 0.0f, 0.0f);
  }
  if (hit(variation_800_probability)) {
    // The clamp keeps the index inside the three link lengths even if the draw returns its upper
    // bound.
    const int32_t i = std::clamp(RandomIntRange(0, 3, r), 0, 2);
    const int32_t c = RandomIntRange(1, 3, r);
    s.AddVariation(MotiveSection::kLinkNotes, c, kLinkLengths[i], 0, 0.0f, 0.0f);
  }
  if (hit(variation_600_probability))
    s.AddVariation(MotiveSection::kSplitNotes, RandomIntRange(1, 4, r), 0, 0, 0.0f, 0.0f);
  if (hit(variation_400_probability)) {
    const int32_t c = RandomIntRange(1, 3, r);
    const int32_t d = RandomIntRange(0, 3, r);
    const int32_t e = RandomIntRange(1, 3, r);
    s.AddVariation(MotiveSection::kNoteShifts, e, d, c, 0.0f, 0.0f);
  }
  if (hit(variation_500_probability))
    s.AddVariation(MotiveSection::kMergeOnsets, RandomIntRange(1, 3, r), 0, 0, 0.0f, 0.0f);
  if (hit(variation_700_probability)) {
    const int32_t i = std::clamp(RandomIntRange(0, 3, r), 0, 3);
    const int32_t d = RandomIntRange(0, 4, r);
    const int32_t c = RandomIntRange(1, 4, r);
    s.AddVariation(MotiveSection::kNeighbourNotes, c, d, kNeighbourLengths[i], 0.0f, 0.0f);
  }
}

// Varies what the section already has instead of starting over. Retrograde and inversion are
// decided anew and can be switched off, while a miss on transposition or interval scale keeps the
// old value. Shift and ending stay as they are.
void MelodyEngine::MutateSectionVariation(MotiveSection* section) {
  if (section == nullptr) return;
  MotiveSection& s = *section;
  auto hit = [](float p) { return p > 0.0f && RandomFloat() < p; };
  if (hit(retrograde_probability))
    s.variation_flags |= MotiveSection::kRetrograde;
  else
    s.variation_flags &= ~MotiveSection::kRetrograde;
  if (hit(transpose_probability)) {
    const bool plus = RandomFloat() >= 0.5f;
    const int32_t size = RandomIntRange(1, 3);
    s.transpose_steps = plus ? size : -size;
  }
  // The factor is multiplied in, so repeated calls add up and can leave the range of the first
  // draw: 2.0 times 1.5 gives 3.0. It is positive, so a mirrored scale stays mirrored.
  if (hit(interval_scale_probability)) s.interval_scale *= RandomFloatRange(0.6f, 1.5f);
  if (hit(inversion_probability))
    s.variation_flags |= MotiveSection::kInversion;
  else
    s.variation_flags &= ~MotiveSection::kInversion;
  // Enabled variations get new parameters but keep their seeds; none is added or removed.
  for (int32_t i = 0; i < s.variations.CountItems(); i++) {
    SectionVariationOp& v = s.variations[i];
    if (v.enabled == 0) continue;
    switch (v.kind) {
      case MotiveSection::kRhythmVariation:
        v.param_1 = RandomFloat() >= 0.5f;
        v.param_2 = RandomFloat() >= 0.5f;
        break;
      case MotiveSection::kNoteShifts:
        v.param_1 = RandomIntRange(1, 3);
        v.param_2 = RandomIntRange(0, 3);
        v.param_3 = RandomIntRange(1, 3);
        break;
      case MotiveSection::kMergeOnsets:
        v.param_1 = RandomIntRange(1, 3);
        break;
      case MotiveSection::kSplitNotes:
        v.param_1 = RandomIntRange(1, 4);
        break;
      case MotiveSection::kNeighbourNotes:
        v.param_1 = RandomIntRange(1, 4);
        v.param_2 = RandomIntRange(0, 4);
        v.param_3 = kNeighbourLengths[std::clamp(RandomIntRange(0, 3), 0, 3)];
        break;
      case MotiveSection::kLinkNotes:
        v.param_1 = RandomIntRange(1, 3);
        v.param_2 = kLinkLengths[std::clamp(RandomIntRange(0, 3), 0, 2)];
        break;
      default:
        break;
    }
  }
}

void MelodyEngine::ApplySectionVariationOp(NoteList& notes, MotiveSection& section,
                                           const SectionVariationOp& variation) {
  ::ApplySectionVariationOp(notes, section, variation);
}

void MelodyEngine::FitMotiveToSection(MotiveSection* section, const NoteList& motive,
                                      NoteList& out, int32_t index, bool vary, bool link) {
  // All changes are made on this copy, as other sections may play the same motive. The section's
  // length must be set before the notes are cut to it.
  out = motive;
  out.length = section->length;
  out.RemoveFromLength();
  NoteList* previous = index > 0 && index - 1 < rendered.CountItems() ? rendered.ItemAt(index - 1)
                                                                       : nullptr;
  section->Render(out, previous, vary, link);
  out.RemoveMarked();
}

void MelodyEngine::RenderSection(MotiveSection* section, int32_t index, int32_t plain) {
  auto* out = new NoteList(section->length);
  // Added before any return, so that list k belongs to section k even when the section is a rest.
  rendered.AddItem(out);
  // The section numbered `plain` is rendered without its variations. The one after it skips its
  // link step, which could alter the plain section's notes: with `plain` 2, section 2 is unvaried
  // and section 3 unlinked.
  const bool vary = index != plain;
  const bool link = index != plain + 1;
  // A section naming a motive that was not kept plays as a rest.
  Motive* melody = MotiveAt(section->melody_motive);
  if (melody == nullptr) return;
  Motive* rhythm = MotiveAt(section->rhythm_motive);
  if (section->rhythm_motive == 0 || section->rhythm_motive == section->melody_motive ||
      rhythm == nullptr) {
    FitMotiveToSection(section, *melody->notes, *out, index, vary, link);
    return;
  }
  NoteList merged;
  melody->notes->MergeShape(merged, *rhythm->notes, 1);
  FitMotiveToSection(section, merged, *out, index, vary, link);
}

// Unpacks a section from 16 bits: beats in the high byte, then four bits each for the rhythm and
// melody motives. 0x0421 means 4 beats, rhythm 2, melody 1. At beat 14 with a limit of 16 the
// section is cut to 2 beats, but the position still moves to 18. The position must be below the
// limit on entry, or the length is not positive.
int32_t MelodyEngine::AddSectionFromPattern(uint16_t entry, int32_t* beat_position,
                                            int32_t beat_limit) {
  const int32_t beats = entry >> 8;
  const int32_t beat = BeatTicks();
  MotiveSection* s = NewSection(beat * beats, scale_size);
  s->melody_motive = entry & 0xF;
  s->rhythm_motive = (entry >> 4) & 0xF;
  if (*beat_position + beats > beat_limit) s->length = beat * (beat_limit - *beat_position);
  sections.AddItem(s);
  *beat_position += beats;
  return beats;
}

void MelodyEngine::AddHarmonyEntry(Chord& chord, int32_t* tick, const Scale* scale) {
  HarmonyEntry* entry = InsertHarmonyEntry(harmony, -1);
  entry->tick = *tick;
  entry->length = chord.length;
  *tick += chord.length;
  chord.Render(scale);
  for (int32_t i = 0; i < std::clamp(chord.rendered_count, 0, 64); i++) {
    int8_t accidental = 0;
    const int32_t step = scale != nullptr ? scale->StepOfNote(chord.rendered[i], &accidental) : 0;
    // The root is the first rendered note and has to be taken here, because the sort below loses
    // that order.
    if (i == 0) {
      entry->root_step = int8_t(step);
      entry->root_accidental = accidental;
    }
    entry->tones.Append(PackPitch(step, accidental));
  }
  std::sort(&entry->tones[0], &entry->tones[0] + entry->tones.CountItems(),
            [](int16_t a, int16_t b) {
              return PitchStep(a) != PitchStep(b) ? PitchStep(a) < PitchStep(b)
                                                  : PitchAccidental(a) < PitchAccidental(b);
            });
}

// The selected section decides; the tick is used only when there is none. Notes are judged by
// their onset, so one that starts earlier and sounds into the section is deselected.
void MelodyEngine::DeselectOutsideSection(PhraseNoteList& list, int32_t tick) {
  MotiveSection* current = selected_section;
  if (current == nullptr && tick >= 0) current = FindSectionAtTick(tick);
  int64_t from = 0, to = 0;
  if (current != nullptr) {
    from = SectionStart(current);
    to = from + current->length;
  }
  int64_t start = 0;
  for (int32_t i = 0; i < sections.CountItems(); i++) {
    MotiveSection* s = sections.ItemAt(i);
    const int64_t end = start + s->length;
    // Notes lying in rest sections keep their flags.
    if (s->melody_motive >= 1) {
      TArray<int32_t> found;
      list.Queries().FindOnsetsIn(found, int32_t(start),
                                  int32_t(std::min<int64_t>(end, INT32_MAX)));
      for (int32_t k = 0; k < found.CountItems(); k++) {
        PhraseNoteEvent& e = list.EventAt(found[k]);
        // A current section of length 0 keeps just the notes that start exactly on its tick.
        const bool outside = from == to ? e.start != from : (e.start < from || e.start >= to);
        if (outside) e.flags &= ~PhraseNoteEvent::kSelected;
      }
    }
    start = end;
  }
}

// Works on the motives themselves, since RenderToPhraseNotes turns their marks into selected
// phrase notes.
void MelodyEngine::ClearMotiveEventMarks() {
  for (int32_t i = 0; i < motives.CountItems(); i++) {
    NoteList& notes = *motives.ItemAt(i)->notes;
    for (int32_t k = 0; k < notes.CountEvents(); k++)
      notes.EventAt(k).flags &= ~NoteEvent::kSelected;
  }
}
