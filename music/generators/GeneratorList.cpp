/*
 * Connects generator names with the functions that describe their parameters and the functions
 * that produce their notes. Three small adapters fit the plain note helpers to the common run
 * signature, and two wrappers attach a run function while describing. The registration routine
 * first installs the variation source and the script hooks, then enters the generators one by one,
 * and last hands over the rhythm builders for motives. A null in an entry marks the half that is
 * not supplied by that entry.
 */
#include "music/generators/GeneratorList.h"

#include "music/generators/TrivialGenerators.h"
#include "music/generators/melody/MarkovMelody.h"
#include "music/generators/melody/MelodyGenerator.h"
#include "music/generators/melody/RandomMelody.h"
#include "music/generators/pattern/Arpeggiator.h"
#include "music/generators/pattern/BassGenerator.h"
#include "music/generators/pattern/ChordGenerator.h"
#include "music/generators/pattern/FingerpickingGenerator.h"
#include "music/generators/pattern/GenericGenerator.h"
#include "music/generators/pattern/ModernChordPattern.h"
#include "music/generators/pattern/detail/MotiveGenerator.h"
#include "music/generators/pattern/NoteSelection.h"
#include "music/generators/pattern/OstinatoGenerator.h"
#include "music/generators/pattern/PercussionGenerator.h"
#include "music/generators/pattern/PhraseContainer.h"
#include "music/generators/pattern/PianoChordPattern.h"
#include "music/generators/pattern/RhythmMapper.h"
#include "music/generators/pattern/RunGenerators.h"
#include "music/generators/pattern/StrumPattern.h"
#include "music/generators/rhythm/DivisionRhythms.h"
#include "music/generators/rhythm/ModernRhythms.h"
#include "music/generators/rhythm/PatternRhythms.h"
#include "music/generators/rhythm/SubdivisionRhythm.h"
#include "music/generators/rhythm/WeightedRhythms.h"
#include "music/generators/variations/detail/TimingVariations.h"
#include "music/generators/variations/VariationList.h"
#include "music/library/database/ScriptDatabase.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/notes/DesignationList.h"
#include "music/phrases/processors/GeneratorFunctions.h"
#include "music/phrases/processors/PhraseProcessor.h"
#include "music/phrases/processors/ProcessorSource.h"

namespace {

// Passes the phrase's rhythm notes to the processor, which renders its own notes into them. The
// result therefore lands in the rhythm list, not in the phrase's final notes as with the two
// adapters below. A null instance is ignored, but the processor must be valid. The harmony is not
// used.
void GenerateManualEditing(PhraseProcessor* processor, PhraseInstance* instance, HarmonyContext*) {
  if (instance != nullptr) processor->RenderOwnNotes(instance->phrase_def.rhythm_notes);
}

// Builds the phrase's notes from its rhythm notes, so the rhythm must be filled before this runs.
// The processor and the harmony are not used, and a null instance leaves everything untouched.
void GenerateDummy(PhraseProcessor*, PhraseInstance* instance, HarmonyContext*) {
  if (instance == nullptr) return;
  GenerateDummyNotes(instance->phrase_def.rhythm_notes, &instance->phrase_def.notes);
}

// Needs only the phrase's length: the rhythm notes are neither read nor changed, and the note list
// is cleared to that length.
void GenerateRest(PhraseProcessor*, PhraseInstance* instance, HarmonyContext*) {
  if (instance == nullptr) return;
  GenerateRestNotes(instance->GetLength(), &instance->phrase_def.notes);
}

// Describes first, then sets the run function on the same processor. That is why the registration
// of this generator passes null as its separate run function.
void DescribeManualEditingWithRun(PhraseProcessor* processor) {
  DescribeManualEditing(processor);
  processor->run = GenerateManualEditing;
}

// Same arrangement as for manual editing: the run function travels with the description, and the
// table entry carries none.
void DescribeDummyWithRun(PhraseProcessor* processor) {
  DescribeDummy(processor);
  processor->run = GenerateDummy;
}

}  // namespace

// Every entry pairs a name with a describe function and a run function. Several names are written
// out both here and in the describe function, such as "Dummy" and "Simple Divisions", so a rename
// has to change both places. The entries differ only in which of the two functions they leave
// null.
void RegisterGenerators() {
  // Stored tracks and placed phrases read their variations by name: every
  // track keeps at least its "Expression".
  static const DescribeRegistry* variations = [] {
    // The lambda runs on the first call only, because it initializes a function-local static.
    // Nothing here deletes the registry, so the pointer given to the variation source does not
    // dangle when this function returns.
    auto* registry = new DescribeRegistry;
    RegisterVariations(registry);
    return registry;
  }();
  SetVariationSource(variations);
  // The script database's built-in "Adjust Note Lengths" is ours to make.
  ScriptProcessorHooks script_hooks;
  // The hook returns the processor as void*, so the script database needs no knowledge of its
  // type. Each call makes a fresh, fully described object, which has to come back through the
  // destroy hook.
  script_hooks.create_adjust_note_lengths = [] {
    auto* processor = new PhraseProcessor;
    DescribeAdjustNoteLengths(processor);
    return static_cast<void*>(processor);
  };
  // The cast back to PhraseProcessor is required: deleting through a void* is undefined and would
  // run no destructor. It must name the same type the create hook allocated.
  script_hooks.destroy = [](void* processor) { delete static_cast<PhraseProcessor*>(processor); };
  SetScriptProcessorHooks(script_hooks);
  // The key is the same constant that the describe function stores as the processor's name, so the
  // two cannot drift apart. The run function is null because the wrapper sets it.
  RegisterGeneratorFunctions(kManualEditingName, DescribeManualEditingWithRun, nullptr);
  RegisterGeneratorFunctions("Dummy", DescribeDummyWithRun, nullptr);
  // Described by the phrase library; only the run function is ours.
  RegisterGeneratorFunctions("Rest", nullptr, GenerateRest);
  // The pattern generators read their note selections as designation lists.
  SetNoteSelectionParser(ParseDesignationList);
  // Described by the phrase library; only the run functions are ours.
  RegisterGeneratorFunctions("Subdivision", nullptr, GenerateSubdivision);
  RegisterGeneratorFunctions("Generic Rhythm", nullptr, GenerateGenericRhythm);
  RegisterGeneratorFunctions("Smooth Rhythm", nullptr, GenerateSmoothRhythm);
  RegisterGeneratorFunctions("Modern Rhythm Patterns", nullptr, GenerateModernRhythmPatterns);
  RegisterGeneratorFunctions("Retro Rhythm", nullptr, GenerateRetroRhythm);
  RegisterGeneratorFunctions("Toggle Divisions", nullptr, GenerateToggleDivisions);
  RegisterGeneratorFunctions("Chord Generator", nullptr, GenerateChord);
  RegisterGeneratorFunctions("Random Note Generator", nullptr, GenerateRandomNote);
  // From here on, most entries supply both halves: the describe function sets up the parameters
  // that the run function works with. Keep the two of one generator together when adding or moving
  // entries.
  RegisterGeneratorFunctions("Schillinger's Interference", DescribeSchillingerInterference,
                             GenerateSchillingerInterference);
  RegisterGeneratorFunctions("Polyrhythm", DescribePolyrhythm, GeneratePolyrhythm);
  RegisterGeneratorFunctions("Probabilistic Rhythm", DescribeProbabilisticRhythm,
                             GenerateProbabilisticRhythm);
  RegisterGeneratorFunctions("Euclidean Rhythm", DescribeEuclideanRhythm, GenerateEuclideanRhythm);
  RegisterGeneratorFunctions("Modern Rhythm", DescribeModernRhythm, GenerateModernRhythm);
  // The describe function of this entry is also given to the motive builders below, as is that of
  // "Probabilistic Rhythm". A change to its parameters therefore reaches motives too.
  RegisterGeneratorFunctions("Modern Random Rhythm", DescribeModernRandomRhythm,
                             GenerateModernRandomRhythm);
  RegisterGeneratorFunctions("Modern Irregular Rhythm", DescribeModernIrregularRhythm,
                             GenerateModernIrregularRhythm);
  RegisterGeneratorFunctions("Simple Divisions", DescribeSimpleDivisions, GenerateSimpleDivisions);
  RegisterGeneratorFunctions("Bass Generator", DescribeBassGenerator, GenerateBass);
  RegisterGeneratorFunctions("Ostinato Generator", DescribeOstinatoGenerator, GenerateOstinato);
  RegisterGeneratorFunctions("Generic Generator", DescribeGenericGenerator, GenerateGeneric);
  RegisterGeneratorFunctions("Piano Chord Pattern Generator", DescribePianoChordPatternGenerator,
                             GeneratePianoChordPattern);
  RegisterGeneratorFunctions("Strum Pattern Generator", DescribeStrumPatternGenerator,
                             GenerateStrumPattern);
  RegisterGeneratorFunctions("Modern Chord Pattern Generator", DescribeModernChordPatternGenerator,
                             GenerateModernChordPattern);
  RegisterGeneratorFunctions("Rhythm Mapper", DescribeRhythmMapper, GenerateRhythmMapper);
  RegisterGeneratorFunctions("Phrase Container", DescribePhraseContainer, GeneratePhraseContainer);
  RegisterGeneratorFunctions("Percussion Generator", DescribePercussionGenerator,
                             GeneratePercussion);
  RegisterGeneratorFunctions("Phrase Morpher", DescribePhraseMorpher, GeneratePhraseMorpher);
  // Runs, fingerpicking and the arpeggiator.
  RegisterGeneratorFunctions("Dyads Run Generator", DescribeDyadsRunGenerator, GenerateDyadsRun);
  RegisterGeneratorFunctions("Piano Run Generator", DescribePianoRunGenerator, GeneratePianoRun);
  RegisterGeneratorFunctions("Strings Staccato Generator", DescribeStringsStaccatoGenerator,
                             GenerateStringsStaccato);
  RegisterGeneratorFunctions("Fingerpicking Generator", DescribeFingerpickingGenerator,
                             GenerateFingerpicking);
  RegisterGeneratorFunctions("Arpeggiator", DescribeArpeggiator, GenerateArpeggiator);
  // Melody generators.
  RegisterGeneratorFunctions("Melody Generator", DescribeMelodyGenerator, GenerateMelody);
  RegisterGeneratorFunctions("Random Melody Generator", DescribeRandomMelodyGenerator,
                             GenerateRandomMelody);
  RegisterGeneratorFunctions("Markov Melody Generator", DescribeMarkovMelodyGenerator,
                             GenerateMarkovMelody);
  // Described by the phrase library, which gives it its melody engine.
  RegisterGeneratorFunctions("Motive Generator", nullptr, GenerateMotive);
  // Each rhythm a motive can use is a pair: a describe function for its parameters and a builder.
  // The builders are the Build functions, not the Generate functions entered in the table above.
  MotiveRhythmBuilders builders;
  // This describe function is needed here although the "Subdivision" entry above passes null for
  // its own.
  builders.describe_subdivision = DescribeSubdivision;
  builders.subdivision = BuildSubdivisionRhythm;
  builders.describe_probabilistic = DescribeProbabilisticRhythm;
  builders.probabilistic = BuildProbabilisticRhythm;
  builders.describe_modern_random = DescribeModernRandomRhythm;
  builders.modern_random = BuildModernRandomRhythm;
  // Must stay after the assignments, since all six members have to be set before the set is handed
  // over.
  RegisterMotiveRhythmBuilders(builders);
}
