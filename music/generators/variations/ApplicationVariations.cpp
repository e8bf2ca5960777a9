/*
 * Four phrase variations that impose material stored in their own processor on the rendered notes
 * of a phrase. Each Describe function installs the matching Apply function, stores a default
 * pattern or melody and registers the parameters. The drop target is registered first as parameter
 * 0, so the options are read from index 1 in the order they were added. The Apply functions read
 * these values once at the phrase's position, turn the stored material into a note list and let
 * the note list's transfer operations combine the two. A null processor or instance leaves
 * everything unchanged.
 */
#include "music/generators/variations/ApplicationVariations.h"

#include <algorithm>
#include <memory>

#include "music/generators/pattern/RhythmMapper.h"
#include "music/generators/variations/detail/VariationParams.h"
#include "music/notes/TimeSignature.h"
#include "music/phrases/harmony/HarmonyContext.h"
#include "music/phrases/instances/PhraseDef.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/notes/NoteGroup.h"
#include "music/phrases/notes/PhraseNoteList.h"
#include "music/phrases/processors/PhraseProcessor.h"

namespace {
constexpr int32_t kBeat = 256;
constexpr int32_t kPhraseDropKind = 27;
constexpr int32_t kMapperChoiceKind = 15;
constexpr int32_t kOptionSetKind = 17;
constexpr int32_t kMelodyLength = 1024;
constexpr int32_t kMelodyStep = 256;
constexpr int32_t kMelodyIndexes[] = {0, 1, 2, 1};

// Built as a choice with the range 0..0 and then given another kind, because the parameter carries
// dropped material and no number. Callers add it before other parameters so that it gets index 0,
// where SetRhythmPattern expects the caption.
ProcessorParam* AddDropTarget(PhraseProcessor* processor, const char* label, int32_t kind,
                              const char* caption, const char* help) {
  ProcessorParam* p = AddVariationChoice(processor, "rhythm", label, 0.0f, 0.0f, help);
  p->kind = kind;
  p->tick_label[0] = caption;
  return p;
}

// Parameter i is read by index, so the numbers passed here must follow the order in which the
// Describe function added its switches.
bool SwitchOn(const PhraseProcessor& processor, int32_t i, int32_t tick) {
  return TruncToInt(VariationValue(processor, i, tick)) != 0;
}

// Must run before the options are added, since it claims parameter 0. The default pattern spans 4
// * 256 = 1024 ticks in steps of 128, which gives eight notes starting at 0, 128 and so on up to
// 896.
void DescribeRhythmOwner(PhraseProcessor* processor) {
  processor->kind_flags = kApplicationKindFlags;
  processor->fixed_beats = kPatternBeats;
  auto pattern = std::make_unique<PhraseNoteList>(kPatternBeats * kBeat);
  for (int32_t start = 0; start < kPatternBeats * kBeat; start += kPatternStep)
    pattern->AppendEvent(PhraseNoteEvent::MakeAbsolute(start, kPatternStep, kPatternNote,
                                                       PhraseNoteEvent::kStrongAccent));
  processor->own_notes = std::move(pattern);
  AddDropTarget(processor, "Rhythm Pattern:", ProcessorParam::kKindRhythmDrop, "EighthNotes",
                "Drop a rhythm pattern here.");
}

// Must run before the options are added, since it claims parameter 0. Four notes of 256 ticks fill
// the length of 1024 exactly; a change to the step, the length or the number of indexes has to
// keep these three in agreement. The indexes count chord notes from 0, so 0, 1, 2, 1 is the
// 1-3-5-3 of the name.
void DescribeMelodyOwner(PhraseProcessor* processor) {
  processor->kind_flags = kApplicationKindFlags;
  auto melody = std::make_unique<PhraseDef>();
  melody->length = kMelodyLength;
  melody->name = "Simple 1-3-5-3";
  melody->notes.Clear(kMelodyLength);
  int32_t start = 0;
  for (int32_t index : kMelodyIndexes) {
    melody->notes.AppendEvent(PhraseNoteEvent::MakeChordNote(start, kMelodyStep, index, 0, 0, 0));
    start += kMelodyStep;
  }
  processor->phrase_def = std::move(melody);
  AddDropTarget(processor, "Melody Phrase:", kPhraseDropKind, "Empty",
                "Drop a melody phrase here.");
}

// The rhythm pattern of the processor in a list of its fixed length.
PhraseNoteList PatternOf(const PhraseProcessor& processor) {
  PhraseNoteList pattern;
  processor.RenderOwnNotes(pattern);
  return pattern;
}

// Every note lasts until the first later note (in list order) that starts
// at or after its end, the last ones until the list's end.
void SustainNotes(PhraseNoteList& notes) {
  // Needs a list sorted by start and without deleted events, because the inner loop takes the
  // first match and does not look at the deleted mark. Notes that overlap the current one, such as
  // the rest of its chord, start before its end and are passed over. With notes at 0 and 256, both
  // 128 long, in a list of 512, the first grows to 256 and the second also to 256.
  const int32_t count = notes.CountEvents();
  for (int32_t i = 0; i < count; i++) {
    PhraseNoteEvent& e = notes.EventAt(i);
    // Taken before the length changes, so the search uses the note's old end. Later passes read
    // only the starts of other notes, which this loop leaves alone.
    const int64_t end = e.End();
    int64_t next = notes.Length();
    for (int32_t j = i + 1; j < count; j++) {
      if (notes.EventAt(j).start >= end) {
        next = notes.EventAt(j).start;
        break;
      }
    }
    // A piece sliced beyond the list's end has no end to reach: it keeps
    // its length rather than a negative one.
    if (next <= e.start) continue;
    e.length = int32_t(std::min<int64_t>(next - e.start, INT32_MAX));
  }
}

// The melody as sounding notes: the own phrase generated on the phrase's
// track and resolved over its whole length under the harmony at the
// phrase's position (C major without a harmony). Null without a melody.
std::unique_ptr<PhraseInstance> RenderMelody(const PhraseProcessor& processor,
                                             const PhraseInstance& instance,
                                             HarmonyContext* context, int32_t steps,
                                             float level_scale) {
  if (!processor.phrase_def) return nullptr;
  auto melody = std::make_unique<PhraseInstance>(processor.phrase_def.get());
  melody->track = instance.track;
  melody->Generate(nullptr);
  PhraseNoteList& notes = melody->rendered_notes;
  // The steps are added before the pitches are resolved, so the transposition takes part in the
  // resolution and moves by scale steps instead of semitones.
  if (steps != 0) notes.PitchEdits().AddSteps(steps);
  if (level_scale != 1.0f) notes.Levels().ScaleLevels(level_scale);
  // Declared outside the branch because context may point to it until ResolvePitches below has
  // returned.
  HarmonyContext fallback;
  if (context == nullptr) {
    fallback.SetDefault();
    context = &fallback;
  }
  // Chord and scale are both looked up at this one tick, so a chord change later in the phrase
  // does not affect the melody.
  const int32_t position = instance.GetPos();
  melody->ResolvePitches(0, std::max(melody->GetLength(), notes.Length()),
                         context->GetChordAt(position), context->GetScaleAt(position), false, false,
                         false);
  return melody;
}
}  // namespace

void SetRhythmPattern(PhraseProcessor* processor, const PhraseNoteList& notes, const char* name) {
  if (processor == nullptr) return;
  processor->SetInputNotes(notes, -1);
  // Parameter 0 is the drop target made by AddDropTarget. A processor that has not been described
  // yet takes the notes but has no caption to set.
  if (processor->CountParams() > 0) processor->ParamAt(0)->tick_label[0] = name;
}

void DescribeApplyRhythm(PhraseProcessor* processor) {
  processor->name = "Apply Rhythm";
  processor->help =
      "Slice notes according to the selected rhythm. It is possible to join notes first.";
  processor->run = ApplyRhythm;
  // Comes before the switches so that they land on indexes 1, 2 and 3, as ApplyRhythm reads them.
  DescribeRhythmOwner(processor);
  AddVariationSwitch(processor, "joinnotes", "Join Notes Before Applying Rhythm", 1.0f,
                     "Before slicing notes you may join neighboring notes.");
  AddVariationSwitch(processor, "removebadnotes", "Remove Out-Of-Rhythm Notes", 1.0f,
                     "Notes are sliced with the new rhythm when you disable this setting.\n"
                     "Otherwise bad notes are removed from the phrase.");
  AddVariationSwitch(processor, "sustainnotes", "Sustain Notes", 0.0f,
                     "Sustain notes until the next note for a legato effect.");
}

void ApplyRhythm(PhraseProcessor* processor, PhraseInstance* instance, HarmonyContext*) {
  if (processor == nullptr || instance == nullptr) return;
  const int32_t position = instance->GetPos();
  const bool join = SwitchOn(*processor, 1, position);
  const bool remove_bad = SwitchOn(*processor, 2, position);
  const bool sustain = SwitchOn(*processor, 3, position);
  PhraseNoteList& notes = instance->rendered_notes;
  notes.Transfer().ApplyRhythm(PatternOf(*processor), join, remove_bad);
  // Purging and sorting come before sustaining: a deleted or misplaced event would otherwise be
  // taken for the next note and cut the extension short.
  notes.PurgeDeleted();
  notes.SortByStart();
  if (sustain) SustainNotes(notes);
}

void DescribeRhythmMapperVariation(PhraseProcessor* processor) {
  processor->name = "Rhythm Mapper";
  processor->help =
      "Maps the rhythm pattern to the phrase.\n\n[b]Direct 1:1 Mapping[/b]:\n"
      "    [d1]Each onset of the phrase moves onto the next event of the pattern.\n\n"
      "[b]Preserve Phrase Shape[/b]:\n"
      "    [d1]The phrase keeps its length and is sliced along the pattern.";
  processor->run = ApplyRhythmMapperVariation;
  DescribeRhythmOwner(processor);
  ProcessorParam* mapping = AddVariationChoice(
      processor, "mapping", "Rhythm Mapping|Direct 1:1 Mapping|Preserve Phrase Shape", 1.0f, 0.0f,
      "Specify how to apply the rhythm to the original phrase\n\n"
      "[b]Direct 1:1 Mapping[/b]:\n[t1]Each onset of the phrase takes the place of one rhythm "
      "event, in order.\n\n[b]Preserve Phrase Shape[/b]:\n"
      "[t1]This works like the 'Apply Rhythm' variation.");
  mapping->kind = kMapperChoiceKind;
  // This value is a sum of flags and not the index of one choice; ApplyRhythmMapperVariation tests
  // its bits with &. The default switches on the rhythm note lengths and the joining, and leaves
  // the removal off.
  ProcessorParam* options = AddVariationChoice(
      processor, "opt",
      "Mapping Options|Use Rhythm Note Length (Direct 1:1 Mapping)|Join Notes Before Applying "
      "Rhythm (Preserve Phrase Shape)|Remove Out-Of-Rhythm Notes (Preserve Phrase Shape)",
      31.0f, float(kMapUseRhythmLength | kMapJoinNotes), "Specify options for the rhythm mapping.");
  options->kind = kOptionSetKind;
}

// An empty pattern returns before anything is touched. Otherwise the phrase is grouped into
// onsets, the pattern is extended to suit their number, and the mode decides between cutting the
// notes in place and building a new list. Both ways end with the same purge and sort.
void ApplyRhythmMapperVariation(PhraseProcessor* processor, PhraseInstance* instance,
                                HarmonyContext*) {
  if (processor == nullptr || instance == nullptr) return;
  PhraseNoteList pattern = PatternOf(*processor);
  if (pattern.CountEvents() == 0) return;
  processor->EnsureParamSeeds(0);
  const int32_t position = instance->GetPos();
  const int32_t mode = TruncToInt(VariationValue(processor, 1, position));
  const int32_t options = TruncToInt(VariationValue(processor, 2, position));
  PhraseNoteList& notes = instance->rendered_notes;
  NoteGroupArray groups;
  notes.GroupNotes(groups, kMapperTolerance, false);
  // The span is kept in 64 bits because repeating the pattern for many onsets can exceed the tick
  // range. Only the list length is clamped; the direct mapping below still receives the full span.
  const int64_t span = ExtendRhythmToCount(pattern, groups.CountItems(), pattern.Length());
  pattern.SetLength(int32_t(std::clamp<int64_t>(span, 0, INT32_MAX)));
  if (mode == kMapPreserveShape) {
    notes.Transfer().ApplyRhythm(pattern, (options & kMapJoinNotes) != 0,
                                 (options & kMapRemoveOutOfRhythm) != 0);
  } else if (mode == kMapDirect) {
    // The result goes to a separate list because the mapping still reads the old notes and their
    // groups while it writes.
    PhraseNoteList mapped(notes.Length());
    // The new length is the end of the last mapped note rounded up to a beat, so an end of 900
    // gives 1024. The cap of INT32_MAX - kBeat leaves room for the rounding without overflow.
    int64_t last_end = 0;
    // A phrase without notes maps nothing and keeps its length.
    if (MapGroupsOntoRhythm(notes, groups, pattern, span, options, mapped, &last_end))
      mapped.SetLength(
          SnapTickUp(int32_t(std::clamp<int64_t>(last_end, 0, INT32_MAX - kBeat)), kBeat));
    notes = mapped;
    // The direct mapping may give the list another length, so the extent of the instance has to be
    // refreshed after the assignment.
    instance->UpdateRenderedExtent();
  }
  notes.PurgeDeleted();
  notes.SortByStart();
}

void DescribeApplyMelody(PhraseProcessor* processor) {
  processor->name = "Apply Melody";
  processor->help = "Move phrase notes according to a melody phrase";
  processor->run = ApplyMelody;
  // Claims parameter 0; the three switches follow as 1 to 3 and the sliders as 4 to 6, as
  // ApplyMelody reads them.
  DescribeMelodyOwner(processor);
  AddVariationSwitch(processor, "allnotes", "Affect All Notes Vertically At The Same Position",
                     1.0f,
                     "Not just the closest note is adjusted to the melody\n"
                     "but all other notes that begin at the same position.");
  AddVariationSwitch(processor, "usemelacc", "Use Accent From Melody", 0.0f,
                     "The resulting phrase will use the 'note on' velocity values from the "
                     "melody.");
  AddVariationSwitch(processor, "removehigher", "Remove Notes Higher Than Melody", 0.0f,
                     "The melody note will be on top.");
  struct Slider {
    const char* key;
    const char* label;
    float min, max, value;
    const char* left;
    const char* right;
    const char* help;
  };
  const Slider sliders[] = {
      {"mtranspose", "Melody Transposition", -36.0f, 36.0f, 0.0f, "-36", "36",
       "Specify scale steps to transpose the melody by."},
      {"mexpr", "Melody Expression", 0.0f, 200.0f, 100.0f, "0", "200%",
       "Change the velocity of melody notes."},
      {"bgexpr", "Background Expression", 0.0f, 200.0f, 100.0f, "0", "200%",
       "Change the velocity of the background phrase."},
  };
  // The order of the table fixes the parameter indexes, so a new slider belongs at its end unless
  // ApplyMelody is renumbered as well.
  for (const Slider& s : sliders) {
    ProcessorParam* p = AddVariationSlider(processor, s.key, s.label, s.min, s.max, s.value, "%.0f",
                                           s.left, "", s.right, s.help);
    p->caps = 1;
    p->width = kVariationChoiceWidth;
  }
}

void ApplyMelody(PhraseProcessor* processor, PhraseInstance* instance, HarmonyContext* context) {
  if (processor == nullptr || instance == nullptr) return;
  const int32_t position = instance->GetPos();
  const bool all_notes = SwitchOn(*processor, 1, position);
  const bool use_accents = SwitchOn(*processor, 2, position);
  const bool remove_higher = SwitchOn(*processor, 3, position);
  const int32_t steps = TruncToInt(VariationValue(processor, 4, position));
  // The sliders hold percentages: 150 becomes a factor of 1.5, and 100 becomes 1.0, for which the
  // scaling is skipped.
  const float melody_scale = VariationValue(processor, 5, position) / 100.0f;
  const float background_scale = VariationValue(processor, 6, position) / 100.0f;
  std::unique_ptr<PhraseInstance> melody =
      RenderMelody(*processor, *instance, context, steps, melody_scale);
  // Leaves before the background is scaled, so without a melody the phrase keeps its levels too.
  if (!melody) return;
  PhraseNoteList& notes = instance->rendered_notes;
  // Scaled ahead of the transfer so that the background factor does not also reach accents taken
  // over from the melody.
  if (background_scale != 1.0f) notes.Levels().ScaleLevels(background_scale);
  notes.Transfer().ApplyMelody(melody->rendered_notes, all_notes, use_accents, remove_higher);
}

void DescribeApplyShape(PhraseProcessor* processor) {
  processor->name = "Apply Shape";
  processor->help = "Use existing rhythm with the shape of another phrase";
  processor->run = ApplyShape;
  DescribeMelodyOwner(processor);
}

// There are no options besides the melody itself, so it is rendered without transposition and at
// its own levels.
void ApplyShape(PhraseProcessor* processor, PhraseInstance* instance, HarmonyContext* context) {
  if (processor == nullptr || instance == nullptr) return;
  std::unique_ptr<PhraseInstance> melody = RenderMelody(*processor, *instance, context, 0, 1.0f);
  if (!melody) return;
  PhraseNoteList& notes = instance->rendered_notes;
  // The melody's notes laid on the phrase's onsets and lengths.
  notes.Transfer().ApplyShape(melody->rendered_notes, notes);
}
