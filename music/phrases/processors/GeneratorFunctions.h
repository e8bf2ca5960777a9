#pragma once

#include "music/phrases/processors/PhraseProcessor.h"

class NoteList;

// The functions of the built-in generators, by exact name. The generators
// live above this library; music/generators fills the table at start-up,
// before the phrase library is built, and it is read-only afterwards.
//
// A describe function sets the descriptor's name, kind, help, parameters
// and run function itself. A generator whose parameters this library
// defines registers only its run function.
struct GeneratorFunctions {
  using DescribeFunction = void (*)(PhraseProcessor*);
  DescribeFunction describe = nullptr;
  PhraseProcessor::RunFunction run = nullptr;
};

// A later registration of the same name replaces the functions it gives
// (a null function keeps what was registered).
void RegisterGeneratorFunctions(const char* name, GeneratorFunctions::DescribeFunction describe,
                                PhraseProcessor::RunFunction run);
// Null for a name nobody registered.
const GeneratorFunctions* FindGeneratorFunctions(const char* name);
// A fresh descriptor described by the registered describe function; null
// when there is none for the name.
std::unique_ptr<PhraseProcessor> DescribeRegisteredGenerator(const char* name);

// The three rhythm builders the melody engine lays its motives with, and
// the describe functions of their generators; registered with the rest.
struct MotiveRhythmBuilders {
  GeneratorFunctions::DescribeFunction describe_subdivision = nullptr;
  void (*subdivision)(PhraseProcessor* processor, NoteList* list) = nullptr;
  GeneratorFunctions::DescribeFunction describe_probabilistic = nullptr;
  void (*probabilistic)(PhraseProcessor* processor, NoteList* list, int32_t beats, int32_t count,
                        int32_t division, float weight, int32_t stress) = nullptr;
  GeneratorFunctions::DescribeFunction describe_modern_random = nullptr;
  void (*modern_random)(PhraseProcessor* processor, NoteList* list, int32_t count, float density,
                        bool complex, bool sixteenths, int32_t shuffles) = nullptr;
};
void RegisterMotiveRhythmBuilders(const MotiveRhythmBuilders& builders);
// What was registered (every function null before).
MotiveRhythmBuilders FindMotiveRhythmBuilders();
