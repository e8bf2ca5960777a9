#pragma once

#include <cstdint>

class HarmonyContext;
class PhraseInstance;
class PhraseProcessor;

// "Ostinato Generator": every rhythm note becomes the next entry of a fixed
// chord figure (1-3-5-3 ...), restarted every pattern length, with a few
// notes per window moved by random scale steps and the chord root doubled an
// octave down every Nth note.
void DescribeOstinatoGenerator(PhraseProcessor* processor);
void GenerateOstinato(PhraseProcessor* processor, PhraseInstance* instance,
                      HarmonyContext* context);

// The figures, bound to the option numbers stored phrases carry.
constexpr int32_t kOstinatoFigures = 19;
// Note flags of every placed note: a generated chord note moved by steps.
constexpr uint32_t kOstinatoNoteFlags = 0x841;
