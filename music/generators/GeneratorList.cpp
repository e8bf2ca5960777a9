#include "music/generators/GeneratorList.h"

#include "music/generators/DivisionRhythms.h"
#include "music/generators/TrivialGenerators.h"
#include "music/generators/WeightedRhythms.h"
#include "music/phrases/GeneratorFunctions.h"
#include "music/phrases/PhraseInstance.h"
#include "music/phrases/PhraseProcessor.h"

namespace {

void GenerateManualEditing(PhraseProcessor* processor, PhraseInstance* instance, HarmonyContext*) {
  if (instance != nullptr) processor->RenderOwnNotes(instance->phrase_def.rhythm_notes);
}

void GenerateDummy(PhraseProcessor*, PhraseInstance* instance, HarmonyContext*) {
  if (instance == nullptr) return;
  GenerateDummyNotes(instance->phrase_def.rhythm_notes, &instance->phrase_def.notes);
}

void GenerateRest(PhraseProcessor*, PhraseInstance* instance, HarmonyContext*) {
  if (instance == nullptr) return;
  GenerateRestNotes(instance->GetLength(), &instance->phrase_def.notes);
}

void DescribeManualEditingWithRun(PhraseProcessor* processor) {
  DescribeManualEditing(processor);
  processor->run = GenerateManualEditing;
}

void DescribeDummyWithRun(PhraseProcessor* processor) {
  DescribeDummy(processor);
  processor->run = GenerateDummy;
}

}  // namespace

void RegisterGenerators() {
  RegisterGeneratorFunctions("Manual Editing", DescribeManualEditingWithRun, nullptr);
  RegisterGeneratorFunctions("Dummy", DescribeDummyWithRun, nullptr);
  // Described by the phrase library; only the run function is ours.
  RegisterGeneratorFunctions("Rest", nullptr, GenerateRest);
  RegisterGeneratorFunctions("Simple Divisions", DescribeSimpleDivisions, nullptr);
  RegisterGeneratorFunctions("Probabilistic Rhythm", DescribeProbabilisticRhythm, nullptr);
}
