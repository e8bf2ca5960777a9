/*
 * Builds the built-in phrase generators from two constant tables, one with a row per generator and
 * one with rows of parameters. Registration turns each generator row into a PhraseDef: rhythm
 * definitions go into the global BuiltinGeneratorList, pattern definitions get their own copy of a
 * listed rhythm and go to the phrase database. Lookup and creation by name read that list, so it
 * has to be filled first. The presets come after registration, since they find the generators as
 * database records. The end of the code hands the phrase library a set of functions that work on
 * untyped pointers.
 */
#include "music/phrases/processors/BuiltinGenerators.h"

#include <strings.h>

#include <cstring>

#include "framework/support/PList.h"
#include "music/library/database/MusicLibraries.h"
#include "music/library/scales/Scale.h"
#include "music/phrases/instances/PhraseDatabase.h"
#include "music/phrases/instances/PhraseDef.h"
#include "music/phrases/melody/MelodyEngine.h"
#include "music/phrases/notes/PhraseNoteList.h"
#include "music/phrases/processors/GeneratorFunctions.h"
#include "music/phrases/processors/PercussionLane.h"
#include "music/phrases/processors/PhraseProcessor.h"

namespace {

// The group decides where registration puts a definition: this one leads to BuiltinGeneratorList,
// kPattern to the phrase database.
constexpr const char* kRhythm = kRhythmGeneratorsGroup;
constexpr const char* kPattern = kGeneratorsGroup;
constexpr int32_t kHistory = PhraseProcessor::kKindKeepsHistory;
constexpr int32_t kPercussionKind = PhraseProcessor::kKindPercussion | kHistory;
constexpr int32_t kMotiveKind = PhraseProcessor::kKindMotive | kHistory;
constexpr int32_t kRunKind = PhraseProcessor::kKindMelodic | PhraseProcessor::kKindFollowsHarmony;
constexpr int32_t kRhythmMapperKind = PhraseProcessor::kKindRhythmMapper | kHistory;

// The definitions' flag words.
constexpr uint32_t kRhythmDef = PhraseDef::kLibraryGenerator | PhraseDef::kRhythmDefinition;
// No row of the generator table combines kHistoryFromRhythm in its flags with kKindKeepsHistory in
// its kind.
constexpr uint32_t kRhythmNoHistory = kRhythmDef | PhraseDef::kHistoryFromRhythm;
constexpr uint32_t kGeneratorDef =
    PhraseDef::kLibraryGenerator | PhraseDef::kGenerated | PhraseDef::kNeedsRegeneration;
// The rows with kSeparateRhythm, here or through the two words built on this one, also name a
// rhythm generator, and the other rows pass nullptr. Registration makes the rhythm copy from the
// name alone and does not look at the flag, so a new row needs both or neither.
constexpr uint32_t kWithRhythm = kGeneratorDef | PhraseDef::kSeparateRhythm;
constexpr uint32_t kWithRhythmHistory = kWithRhythm | PhraseDef::kHistoryFromRhythm;
constexpr uint32_t kMelodyDef = kWithRhythm | PhraseDef::kShowsTransposition;
constexpr uint32_t kMorpherDef = kGeneratorDef | PhraseDef::kRegenerateEveryPass |
                                 PhraseDef::kKeepRenderedNotes | PhraseDef::kForcePlacement4;

}  // namespace

// clang-format off
const BuiltinGenerator kBuiltinGenerators[kBuiltinGeneratorCount] = {
    {"Schillinger's Interference", kRhythm, kRhythmNoHistory, nullptr, 0, false},
    {"Subdivision", kRhythm, kRhythmDef, nullptr, kHistory, true},
    {"Polyrhythm", kRhythm, kRhythmNoHistory, nullptr, 0, false},
    {"Generic Rhythm", kRhythm, kRhythmDef, nullptr, kHistory, true},
    {"Probabilistic Rhythm", kRhythm, kRhythmDef, nullptr, 0, false},
    {"Euclidean Rhythm", kRhythm, kRhythmDef, nullptr, 0, false},
    {"Smooth Rhythm", kRhythm, kRhythmDef, nullptr, kHistory, true},
    {"Modern Rhythm", kRhythm, kRhythmDef, nullptr, 0, false},
    {"Modern Random Rhythm", kRhythm, kRhythmDef, nullptr, 0, false},
    {"Modern Irregular Rhythm", kRhythm, kRhythmDef, nullptr, 0, false},
    {"Modern Rhythm Patterns", kRhythm, kRhythmDef, nullptr, kHistory, true},
    {"Retro Rhythm", kRhythm, kRhythmDef, nullptr, kHistory, true},
    {"Simple Divisions", kRhythm, kRhythmNoHistory, nullptr, 0, false},
    {"Toggle Divisions", kRhythm, kRhythmNoHistory, nullptr, 0, true},
    {"Chord Generator", kPattern, kWithRhythmHistory, "Simple Divisions", 0, true},
    {"Generic Generator", kPattern, kWithRhythm, "Probabilistic Rhythm", 0, false},
    {"Bass Generator", kPattern, kWithRhythm, "Probabilistic Rhythm", 0, false},
    {"Phrase Morpher", kPattern, kMorpherDef, nullptr, 0, false},
    {"Phrase Container", kPattern, kGeneratorDef, nullptr, 0, false},
    {"Percussion Generator", kPattern, kGeneratorDef, nullptr, kPercussionKind, true},
    {"Motive Generator", kPattern, kGeneratorDef, nullptr, kMotiveKind, true},
    {"Fingerpicking Generator", kPattern, kWithRhythm, "Simple Divisions", 0, false},
    {"Random Melody Generator", kPattern, kMelodyDef, "Probabilistic Rhythm", 0, false},
    {"Melody Generator", kPattern, kMelodyDef, "Probabilistic Rhythm", 0, false},
    {"Dyads Run Generator", kPattern, kWithRhythmHistory, "Probabilistic Rhythm", kRunKind, true},
    {"Piano Run Generator", kPattern, kWithRhythmHistory, "Simple Divisions", 0, false},
    {"Strings Staccato Generator", kPattern, kGeneratorDef, nullptr, kHistory, true},
    {"Arpeggiator", kPattern, kWithRhythm, "Simple Divisions", 0, false},
    {"Rest", kPattern, kGeneratorDef, nullptr, PhraseProcessor::kKindRest, true},
    {"Ostinato Generator", kPattern, kWithRhythm, "Simple Divisions", 0, false},
    {"Markov Melody Generator", kPattern, kWithRhythm, "Subdivision", 0, false},
    {"Piano Chord Pattern Generator", kPattern, kWithRhythmHistory, "Simple Divisions", 0, false},
    {"Strum Pattern Generator", kPattern, kWithRhythm, "Subdivision", 0, false},
    {"Modern Chord Pattern Generator", kPattern, kWithRhythm, "Modern Rhythm", 0, false},
    {"Rhythm Mapper", kPattern, kWithRhythm, "Simple Divisions", kRhythmMapperKind, true},
    {"Random Note Generator", kPattern, kGeneratorDef, nullptr, kHistory, true},
};

namespace {

constexpr const char* kSubdivisionHelp =
    "Subdivision mode. 'Successive' means that after\na subdivision, the new subdivision occurs "
    "at the\nleft or right side of the division place.\nWhen the smallest allowed interval (1/8th "
    "beat)\nis achieved, subdivision will continue with the longest interval.\n'Random' selects a "
    "time inverval randomly.\n'Random Weighted' selects a position randomly\nand uses the interval "
    "that belongs to the position.";
// The text before the first bar heads the list, and five options follow. The parameter's max and
// starting value are both 31, which is 2^5 - 1, one bit for each option.
constexpr const char* kRetroInsertLabel =
    "Patterns|One note on beat|Two notes, 16th note before and after beat|Two notes, 8th note "
    "before and after beat|Two notes, 16th note before and a note on beat|Two notes, 8th note "
    "before and a note on beat";
constexpr const char* kStaccatoDensityHelp =
    "Specify note density:\n- Low: Patterns containing less than 4 events per 4 beats\n- Medium: "
    "Patterns containing exactly 4 events per 4 beats\n- High: Patterns containing more than 4 "
    "events per 4 beats";
constexpr const char* kMappingHelp =
    "Specify how to apply the rhythm to the original phrase\n\n[b]Direct 1:1 Mapping[/b]:\n    "
    "[d1]Each phrase event is mapped to the corresponding rhythm event.\n[t1]It is a good idea to "
    "use the same density for the rhythm as for the phrase.\n[t1]E.g. if the rhythm has more "
    "events, only the first few will be used\n[t1]and the phrase will be shorter.\n\n[b]Preserve "
    "Phrase Shape[/b]:\n [t1]The phrase length and shape is preserved, notes are split if "
    "needed.\n[t1]This works like the 'Apply Rhythm' variation.";
constexpr const char* kMappingOptions =
    "Mapping Options|Use Rhythm Note Length (Direct 1:1 Mapping)|Join Notes Before Applying "
    "Rhythm (Preserve Phrase Shape)|Remove Out-Of-Rhythm Notes (Preserve Phrase Shape)";

constexpr int32_t kCaps = 57;
// For the three count parameters, numsub and the two called poly. Their rows also have caps of 1
// instead of kCaps and a smallest value above 0.
constexpr int32_t kNumericFlags = ProcessorParam::kConstant | ProcessorParam::kDisplayBit26;

}  // namespace

// The numbers after the help text are kind, max, value, format, flags, caps and min, then the tick
// labels, value2 and value3; numsub thus has max 32, value 6 and min 1. In the rows of kind 15 the
// label is a heading with options behind it, and max is the zero-based number of the last option:
// smallestdur has six options, max 5, and its value 2 selects 1/8. An added or removed option
// therefore needs a new max. The first column must equal the generator's name exactly, or the row
// is silently left out.
const BuiltinParam kBuiltinParams[] = {
    {"Subdivision", "mode", "Subdivision|Random Weighted|Random|Successive", kSubdivisionHelp,
     15, 2, 0, "", 1, kCaps, 0, {"", "", ""}, 0, 0},
    {"Subdivision", "numsub", "Number of subdivisions", "Specify the number of subdivisions.",
     0, 32, 6, "%.0f", kNumericFlags, 1, 1, {"1", "", "32"}, 0, 0},
    {"Generic Rhythm", "density", "Density",
     "Specify events per beat.\n200% means 2 events per quarter note.",
     0, 4, 1, "%0F", 1, 59, 0, {"0", "200%", "400%"}, 0, 0},
    {"Generic Rhythm", "phints", "Note Placement|1/4|1/8|1/16|1/32",
     "Specify the intervals where note events can occur.", 15, 3, 1, "", 1, kCaps, 0,
     {"", "", ""}, 0, 0},
    {"Generic Rhythm", "stresslevels", "Musical Stress|Strong|Strong+Medium|Strong+Medium+Weak",
     "Specify the possible stress levels to use.", 15, 2, 0, "", 1, kCaps, 0, {"", "", ""}, 0, 0},
    {"Smooth Rhythm", "smallestdur", "Shortest Note Length|1/32|1/16|1/8|1/4|2/4|4/4",
     "Specify shortest allowed note length in the pattern.\nThis length should be smaller than "
     "'longest note length'.", 15, 5, 2, "", 1, kCaps, 0, {"", "", ""}, 0, 0},
    {"Smooth Rhythm", "longestdur", "Longest Note Length|1/16|1/8|1/4|2/4|4/4|8/4",
     "Specify longest allowed note length in the pattern.\nThis length should be bigger than "
     "'shortest note length'.", 15, 5, 3, "", 1, kCaps, 0, {"", "", ""}, 0, 0},
    {"Smooth Rhythm", "allow121", "Allow 1:2:1 Division",
     "When enabled, 4 quarter notes can be divided into 1/4+1/2+1/4.\nThis is valid to other "
     "durations, e.g. dividing 2/4 into 1/8+1/4+1/8, etc.", 2, 1, 0, "", 1, kCaps, 0,
     {"", "", ""}, 0, 0},
    {"Modern Rhythm Patterns", "complexity", "Rhythm|Simple (4/4)|Complex (8/4)",
     "Select if the pattern consists of 4 or 8 quarter notes.", 15, 1, 0, "", 1, kCaps, 0,
     {"", "", ""}, 0, 0},
    {"Modern Rhythm Patterns", "notes", "Notes|8th|16th",
     "Select if the rhythm is based on 8th or 16th notes.", 15, 1, 0, "", 1, kCaps, 0,
     {"", "", ""}, 0, 0},
    {"Retro Rhythm", "insert", kRetroInsertLabel,
     "Specify the possible patterns to insert to each beat", 6, 31, 31, "", 1, kCaps, 0,
     {"", "", ""}, 0, 0},
    {"Retro Rhythm", "length", "Note Length|Short|Medium|Long", "Specify note length", 15, 2, 1,
     "", 1, kCaps, 0, {"", "", ""}, 0, 0},
    {"Toggle Divisions", "toggle", "Toggle Every|4/4|3/4|2/4|1/4|1/4T|1/8|1/8T|1/16", "", 18,
     255, 8, "%.0f", 1, kCaps, 0, {"", "", ""}, 0, 0},
    {"Chord Generator", "notesel", "Notes To Use:",
     "Set which notes the phrase generator uses.\nBy default the [b]Chord Generator[/b] uses "
     "chord notes.", 32, 15, 0, "#1,#2,#3,(#4),(#5),(#6),(#7)", 1, kCaps, 0, {"", "", ""}, 0, 0},
    {"Chord Generator", "addbass",
     "Add Bass Note|-1 Octave|-2 Octaves|-3 Octaves|-4 Octaves",
     "You can add the bass note if necessary.\nWhen there is no slash note provided, the chord "
     "root is used.", 17, 15, 0, "", 1, kCaps, 0, {"", "", ""}, 0, 0},
    {"Percussion Generator", "complexui", "UI", "", 23, 100, 1, "", 1, kCaps, 1, {"", "", ""},
     0, 0},
    {"Motive Generator", "complexui", "UI", "", 30, 100, 1, "", 1, kCaps, 1, {"", "", ""}, 0, 0},
    {"Dyads Run Generator", "direction", "Motion|Upwards|Downwards", "Specify motion direction.",
     15, 1, 1, "", 1, kCaps, 0, {"", "", ""}, 0, 0},
    {"Dyads Run Generator", "interval", "Interval|Third|Fourth|Fifth|Sixth|Seventh|Octave",
     "Specify interval.", 15, 5, 0, "", 1, kCaps, 0, {"", "", ""}, 0, 0},
    {"Dyads Run Generator", "poly", "Polyphony", "Specify polyphony.", 0, 12, 2, "%.0f",
     kNumericFlags, 1, 2, {"2", "", "12"}, 0, 0},
    {"Strings Staccato Generator", "poly", "Polyphony", "Specify polyphony.", 0, 12, 9, "%.0f",
     kNumericFlags, 1, 3, {"3", "", "12"}, 0, 0},
    {"Strings Staccato Generator", "density",
     "Density|Low|Low+Medium|Low+Medium+High|Medium|Medium+High|High", kStaccatoDensityHelp, 3,
     5, 2, "", 1, kCaps, 0, {"", "", ""}, 0, 0},
    {"Rhythm Mapper", "mapping", "Rhythm Mapping|Direct 1:1 Mapping|Preserve Phrase Shape",
     kMappingHelp, 15, 1, 0, "", 1, kCaps, 0, {"", "", ""}, 0, 0},
    {"Rhythm Mapper", "opt", kMappingOptions, "Specify options for the rhythm mapping.", 17, 31,
     3, "", ProcessorParam::kConstant | ProcessorParam::kDisplayBit9, kCaps, 0, {"", "", ""}, 0, 0},
    {"Rhythm Mapper", "restore", "Restore Original Phrase",
     "Restore original phrase which is stored internally in Rhythm Mapper", 28, 1, 0, "", 1,
     kCaps, 0, {"", "", ""}, 0, 0},
    {"Random Note Generator", "noterange", "Note Range",
     "Specify note range where a random note is selected from", 8, 127, 0, "%s", 1, kCaps, 0,
     {"C-1", "", "G9"}, 127, 1},
    {"Random Note Generator", "velocity", "Velocity Range", "Specify velocity range", 8, 127, 0,
     "%.0f", 1, kCaps, 0, {"0", "", "127"}, 127, 1},
};
// clang-format on
const int32_t kBuiltinParamCount = int32_t(sizeof kBuiltinParams / sizeof kBuiltinParams[0]);

// Fills a new processor from the tables. Registration calls it for generators that have no
// describe function of their own. Parameters are added and not replaced, so a second call on the
// same processor would add them again.
void DescribeBuiltin(const BuiltinGenerator& generator, PhraseProcessor* processor) {
  processor->name = generator.name;
  processor->kind_flags = generator.kind;
  for (const BuiltinParam& row : kBuiltinParams) {
    // The match is case-sensitive, unlike the lookup in FindBuiltinGenerator. Matching rows are
    // added in table order.
    if (strcmp(row.generator, generator.name) != 0) continue;
    ProcessorParam* p = processor->AddParam(-1);
    p->key = row.key;
    p->label = row.label;
    p->help = row.help;
    p->kind = row.kind;
    p->max = row.max;
    p->value = row.value;
    p->format = row.format;
    p->flags = row.flags;
    p->caps = row.caps;
    p->min = row.min;
    // The labels belong to the parameter's range: density runs from 0 to 4 and is labelled 0, 200%
    // and 400%.
    for (int32_t t = 0; t < 3; t++) p->tick_label[t] = row.ticks[t];
    p->value2 = row.value2;
    p->value3 = row.value3;
  }
  // A generator without registered functions is still described in full, but its run stays null,
  // so code that calls run has to check it.
  const GeneratorFunctions* functions = FindGeneratorFunctions(generator.name);
  processor->run = functions != nullptr ? functions->run : nullptr;
}

// An existing list is kept with its entries, so this can be called before each registration.
void EnsureBuiltinGeneratorList() {
  if (BuiltinGeneratorList == nullptr) BuiltinGeneratorList = new PList();
}

// Deletes the definitions along with the list, which ends the life of every pointer that the
// lookups below have returned. Copies made by CreateGeneratorByName are separate objects and stay
// valid.
void ReleaseBuiltinGeneratorList() {
  if (BuiltinGeneratorList == nullptr) return;
  // The list holds untyped pointers, so the entries are deleted here through their real type,
  // which runs their destructors.
  for (int32_t i = 0; i < BuiltinGeneratorList->CountItems(); i++)
    delete static_cast<PhraseDef*>(BuiltinGeneratorList->ItemAt(i));
  delete BuiltinGeneratorList;
  // With the pointer cleared, the count is 0 again, lookups return null, and
  // EnsureBuiltinGeneratorList can start a new list.
  BuiltinGeneratorList = nullptr;
}

// A list that does not exist counts as empty, which lets the loops and lookups below run before
// registration or after release.
int32_t CountBuiltinGenerators() {
  return BuiltinGeneratorList != nullptr ? BuiltinGeneratorList->CountItems() : 0;
}

// The definition stays owned by the list. An index outside the list, negative ones included, gives
// null.
PhraseDef* BuiltinGeneratorAt(int32_t index) {
  if (index < 0 || index >= CountBuiltinGenerators()) return nullptr;
  return static_cast<PhraseDef*>(BuiltinGeneratorList->ItemAt(index));
}

// Compares without regard to case and returns the first match, or null for a null or unknown name.
PhraseDef* FindBuiltinGenerator(const char* name) {
  if (name == nullptr) return nullptr;
  for (int32_t i = 0; i < CountBuiltinGenerators(); i++) {
    PhraseDef* def = BuiltinGeneratorAt(i);
    if (strcasecmp(def->name.Text(), name) == 0) return def;
  }
  return nullptr;
}

// Null means either that no entry has the name or that the entry has no generator. The processor
// belongs to its definition, so a caller that wants to change values should take a copy, as
// CreateGeneratorByName does.
PhraseProcessor* FindBuiltinProcessor(const char* name) {
  PhraseDef* def = FindBuiltinGenerator(name);
  return def != nullptr ? def->generator.get() : nullptr;
}

// Prefers the registered description and falls back to a bare processor that has only the name, so
// the result is never null.
std::unique_ptr<PhraseProcessor> NewManualEditingGenerator(const PhraseNoteList* notes) {
  std::unique_ptr<PhraseProcessor> processor = DescribeRegisteredGenerator(kManualEditingName);
  if (!processor) {
    processor = std::make_unique<PhraseProcessor>();
    processor->name = kManualEditingName;
  }
  // The processor gets a list of its own, constructed from the given one; the caller keeps its
  // list. With null notes, own_notes is left as the description made it.
  if (notes != nullptr) processor->own_notes = std::make_unique<PhraseNoteList>(*notes);
  return processor;
}

// Gives the caller a processor of its own in every case. A null name, the manual editing name and
// a name that is not in the list all lead to a manual editing generator, so callers need no null
// check but cannot tell an unknown name from the result being non-null.
std::unique_ptr<PhraseProcessor> CreateGeneratorByName(const char* name) {
  if (name == nullptr || strcasecmp(name, kManualEditingName) == 0)
    return NewManualEditingGenerator(nullptr);
  const PhraseProcessor* listed = FindBuiltinProcessor(name);
  if (listed == nullptr) return NewManualEditingGenerator(nullptr);
  // Copied so that values set on the result do not reach the listed generator, which is the source
  // for later copies.
  return std::make_unique<PhraseProcessor>(*listed);
}

namespace {

// Sets by position and skips a position the processor does not have. The positions follow the
// order in which the rhythm generator's parameters were added, so reordering them changes what the
// calls below set.
void SetParam(PhraseProcessor* p, int32_t index, float value) {
  if (index < p->CountParams()) p->SetParamValue(index, value);
}

// What the copy of a rhythm generator gets for this generator. Values go
// on the copy only, so copies do not depend on registration order.
void SetUpRhythmCopy(const char* name, PhraseProcessor* rhythm) {
  // As a PString the name is compared by its text; == on two plain char pointers would compare
  // addresses. The names repeat those of the generator table, and a row renamed there alone would
  // lose its settings here.
  const PString n(name);
  if (n == "Fingerpicking Generator") rhythm->SetParamByName("division", kFingerpickingDivision);
  if (n == "Piano Run Generator" || n == "Arpeggiator" || n == "Ostinato Generator" ||
      n == "Rhythm Mapper")
    rhythm->SetParamByName("division", kRunDivision);
  if (n == "Bass Generator") SetParam(rhythm, 1, 0.4f);
  if (n == "Dyads Run Generator") {
    SetParam(rhythm, 1, 0.7f);
    SetParam(rhythm, 2, 0.42f);
  }
  // The tests are independent and not an else chain: Piano Chord Pattern Generator gets
  // fixed_beats here and its division in the next test.
  if (n == "Random Melody Generator" || n == "Markov Melody Generator" ||
      n == "Piano Chord Pattern Generator" || n == "Strum Pattern Generator" ||
      n == "Modern Chord Pattern Generator")
    rhythm->fixed_beats = 4;
  if (n == "Piano Chord Pattern Generator")
    rhythm->SetParamByName("division", kFingerpickingDivision);
}

// Used both as the definition's length and as the length given to Generate, so that the two agree.
constexpr int32_t kMotiveLength = 4096;

// Gives the motive generator an engine that already holds a melody in 4/4 and C major. Time
// signature and scale are set before Generate is called.
void GiveMelodyEngine(PhraseProcessor* processor) {
  processor->melody_engine = std::make_unique<MelodyEngine>();
  processor->melody_engine->time_signature = TimeSignature{4, 4};
  // Semitones above the root: 0, 2, 4, 5, 7, 9, 11 are C D E F G A B on a root of C. The 7 passed
  // below is the number of entries and has to follow the array.
  static const int16_t kMajor[] = {0, 2, 4, 5, 7, 9, 11};
  Scale major;
  major.ConstructWithNotes("Major", 7, kMajor);
  processor->melody_engine->SetScale(&major);
  processor->melody_engine->Generate(kMotiveLength, 2, 2, &major);
}

// One lane of the percussion preset. keys[k] and values[k] belong together, and a null key marks
// an unused slot whose value is ignored.
struct PresetLane {
  int16_t note;
  int32_t offset;
  const char* rhythm;
  const char* keys[4];
  float values[4];
};

// The second lane uses two of its four slots. The rhythm names have to be those of rhythm rows in
// the generator table; CreateGeneratorByName would answer another name with a manual editing
// generator.
const PresetLane kPercussionPresets[] = {
    {42,
     0,
     "Probabilistic Rhythm",
     {"division", "density", "randomness", "stresslevels"},
     {0, 0.8f, 0, 2}},
    {38, 128, "Subdivision", {"mode", "numsub", nullptr, nullptr}, {0, 6, 0, 0}},
    {36,
     0,
     "Probabilistic Rhythm",
     {"division", "density", "randomness", "stresslevels"},
     {1, 0.5f, 0.5f, 2}},
};

}  // namespace

// Makes one definition for each table row. Rhythm rows are finished once they are in the global
// list, while pattern rows go on to receive a rhythm copy and, for the motive generator, a melody
// before they are added to this database.
void PhraseDatabase::RegisterBuiltinGenerators() {
  EnsureBuiltinGeneratorList();
  // Table order matters: a pattern row finds its rhythm only among the entries already listed, so
  // the rhythm rows have to come first.
  for (const BuiltinGenerator& row : kBuiltinGenerators) {
    auto* def = new PhraseDef();
    def->name = row.name;
    def->group = row.group;
    def->flags = row.definition_flags;
    def->length = 0;
    def->notes.Clear(0);
    def->generator = std::make_unique<PhraseProcessor>();
    // A describe function takes the place of DescribeBuiltin entirely. The parameter table is then
    // not read here and run is not set here, so both are up to that function.
    const GeneratorFunctions* functions = FindGeneratorFunctions(row.name);
    if (functions != nullptr && functions->describe != nullptr)
      functions->describe(def->generator.get());
    else
      DescribeBuiltin(row, def->generator.get());
    if (strcmp(row.group, kRhythmGeneratorsGroup) == 0) {
      // From here the list owns the definition, and ReleaseBuiltinGeneratorList deletes it.
      BuiltinGeneratorList->AddItem(def);
      continue;
    }
    if (row.rhythm != nullptr) {
      const PhraseDef* source = nullptr;
      // Stops at the first entry with the name. For Arpeggiator this passes over the rhythms
      // before Simple Divisions and takes that one.
      for (int32_t i = 0; i < CountBuiltinGenerators() && source == nullptr; i++)
        if (BuiltinGeneratorAt(i)->name == row.rhythm) source = BuiltinGeneratorAt(i);
      // A name that is not listed falls back to the first entry, which is Schillinger's
      // Interference when the list was empty before this registration.
      if (source == nullptr) source = BuiltinGeneratorAt(0);
      if (source != nullptr && source->generator) {
        // Each pattern generator gets its own copy, so the values set on it next change neither
        // the listed rhythm nor the copies of other generators.
        def->rhythm_processor = std::make_unique<PhraseProcessor>(*source->generator);
        SetUpRhythmCopy(row.name, def->rhythm_processor.get());
      }
    }
    // The other definitions keep the length of 0 set above.
    if (strcmp(row.name, "Motive Generator") == 0) {
      def->length = kMotiveLength;
      GiveMelodyEngine(def->generator.get());
    }
    AddPhrase(true, def, kGeneratorsGroup, true);
  }
}

// Gives Phrase Container two input phrases and Percussion Generator three lanes. It needs the
// records of RegisterBuiltinGenerators and ends early where one is missing. The inputs are
// appended to those already there, whereas the lanes replace the earlier ones.
void PhraseDatabase::SetUpPresets() {
  Record2* container = FindRecord("Phrase Container", kGeneratorsGroup);
  PhraseDef* container_def =
      container != nullptr ? static_cast<PhraseDef*>(container->object) : nullptr;
  if (container_def == nullptr || !container_def->generator) return;
  // For each input the first name with a record wins. The last name in both rows is a built-in
  // generator, so an input can still be filled when neither of the phrases before it is in the
  // database.
  static const char* const kInputs[2][3] = {{"Sample1", "PianoBasic05", "Generic Generator"},
                                            {"Sample2", "PianoBasic06", "Generic Generator"}};
  PhraseProcessor* processor = container_def->generator.get();
  processor->has_inputs = true;
  for (const auto& candidates : kInputs) {
    const PhraseDef* source = nullptr;
    for (const char* name : candidates) {
      const Record2* record = FindRecord(name);
      if (record != nullptr && record->object != nullptr) {
        source = static_cast<const PhraseDef*>(record->object);
        break;
      }
    }
    // Ends the whole set-up, so the percussion lanes below are not made either.
    if (source == nullptr) return;
    auto input = std::make_unique<PhraseDef>();
    // The container owns a phrase of its own, and the record's definition is only read. The length
    // is then changed on the copy.
    input->CopyFrom(*source, true);
    // Needed for the fallback in particular, as Generic Generator is registered with length 0.
    if (input->length == 0) input->length = kPresetInputLength;
    processor->inputs.push_back(std::move(input));
  }
  Record2* percussion = FindRecord("Percussion Generator", kGeneratorsGroup);
  auto* percussion_def =
      percussion != nullptr ? static_cast<PhraseDef*>(percussion->object) : nullptr;
  if (percussion_def == nullptr || !percussion_def->generator) return;
  auto lanes = std::make_unique<PercussionLaneList>();
  for (const PresetLane& preset : kPercussionPresets) {
    auto lane = std::make_unique<PercussionLane>();
    lane->note = preset.note;
    lane->offset = preset.offset;
    // A separate copy for each lane, so the first and third can give the same Probabilistic Rhythm
    // different densities, 0.8 and 0.5. The result is not null, which the loop below relies on.
    lane->rhythm = CreateGeneratorByName(preset.rhythm);
    for (int32_t k = 0; k < 4; k++)
      if (preset.keys[k] != nullptr) lane->rhythm->SetParamByName(preset.keys[k], preset.values[k]);
    lanes->AddItem(std::move(lane));
  }
  // Handed over only when all lanes are complete; the assignment frees a list that was there
  // before.
  percussion_def->generator->lanes = std::move(lanes);
}

namespace {

// Loads the factory folder and then the custom one into a new database. The caller owns the result
// and has to give it back through ReleaseLibrary, since only that knows the type behind the
// pointer.
void* BuildLibrary(const char* factory_folder, const char* custom_folder, int32_t* count) {
  auto* db = new PhraseDatabase(factory_folder, PhraseDatabase::kPattern);
  db->LoadFolder(factory_folder);
  // Taken between the two loads, so the count leaves out what the custom folder adds. A caller
  // without interest in it passes null.
  if (count != nullptr) *count = db->CountRecords();
  db->LoadCustomFolder(custom_folder);
  return db;
}

// The pointer must come from BuildLibrary. The cast restores the type so that the destructor runs;
// null is allowed and does nothing.
void ReleaseLibrary(void* database) {
  delete static_cast<PhraseDatabase*>(database);
}

// For this and the next two functions the entry must be a PhraseDef, as the cast cannot check it.
// Null is not handled here.
const char* EntryName(const void* entry) {
  return static_cast<const PhraseDef*>(entry)->name.Text();
}

// The processor stays owned by the entry and is null for a definition without a generator.
void* EntryProcessor(void* entry) {
  return static_cast<PhraseDef*>(entry)->generator.get();
}

// Also frees the processors that the definition holds, so pointers from EntryProcessor end with
// it.
void FreeEntry(void* entry) {
  delete static_cast<PhraseDef*>(entry);
}

}  // namespace

// The functions above are local to this code, and the hooks are how the library reaches them.
// Install them before the library is built or released through them.
void InstallPhraseLibraryHooks() {
  PhraseLibraryHooks hooks;
  hooks.build = BuildLibrary;
  hooks.release = ReleaseLibrary;
  hooks.entry_name = EntryName;
  hooks.entry_processor = EntryProcessor;
  hooks.free_entry = FreeEntry;
  SetPhraseLibraryHooks(hooks);
}
