#pragma once

#include <cstdint>
#include <memory>

#include "music/phrases/instances/PhraseDef.h"
#include "music/phrases/processors/PhraseProcessor.h"

class PhraseDatabase;
class PhraseNoteList;

// The 36 generators the program ships, in registration order. The rhythm
// generators go into the program-wide BuiltinGeneratorList (see
// MusicLibraries.h); the others become write-protected records of the
// phrase library in the group "Generators".
struct BuiltinGenerator {
  const char* name;
  const char* group;
  uint32_t definition_flags;
  const char* rhythm;  // null: no rhythm generator
  int32_t kind;        // for generators described here
  bool described_here;
};

constexpr const char* kRhythmGeneratorsGroup = "Rhythm Generators";
constexpr const char* kGeneratorsGroup = "Generators";
constexpr int32_t kBuiltinGeneratorCount = 36;
constexpr int32_t kRhythmGeneratorCount = 14;
extern const BuiltinGenerator kBuiltinGenerators[kBuiltinGeneratorCount];

// One parameter that this library defines for a generator described here.
struct BuiltinParam {
  const char* generator;
  const char* key;
  const char* label;
  const char* help;
  int32_t kind;
  float max;
  float value;
  const char* format;
  int32_t flags;
  int32_t caps;
  float min;
  const char* ticks[3];
  float value2;
  float value3;
};
extern const BuiltinParam kBuiltinParams[];
extern const int32_t kBuiltinParamCount;

// Name, kind, parameters and run function of a generator described here
// (the registered run function, when its generator code has landed).
void DescribeBuiltin(const BuiltinGenerator& generator, PhraseProcessor* processor);

// The built-in rhythm generator list, typed. Creates the program-wide list
// when the loader has not. Release deletes the definitions and the list.
void EnsureBuiltinGeneratorList();
void ReleaseBuiltinGeneratorList();
int32_t CountBuiltinGenerators();
PhraseDef* BuiltinGeneratorAt(int32_t index);
// The first definition whose name equals the name, ASCII case ignored.
PhraseDef* FindBuiltinGenerator(const char* name);
// Its descriptor itself, not a copy; null when none.
PhraseProcessor* FindBuiltinProcessor(const char* name);

// Lets the library loader build, release and search the phrase library
// through this code.
void InstallPhraseLibraryHooks();

// "Manual Editing" (any case), or a name the built-in list does not hold:
// a new "Manual Editing" descriptor. Otherwise a copy of the listed
// descriptor. Never null.
std::unique_ptr<PhraseProcessor> CreateGeneratorByName(const char* name);
// Described as "Manual Editing", holding a copy of the notes when given.
std::unique_ptr<PhraseProcessor> NewManualEditingGenerator(const PhraseNoteList* notes);

// "Simple Divisions" values set on the rhythm copies of some generators.
constexpr float kFingerpickingDivision = 9.0f;
constexpr float kRunDivision = 12.0f;
