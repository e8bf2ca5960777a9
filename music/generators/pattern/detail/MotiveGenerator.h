#pragma once

class HarmonyContext;
class PhraseInstance;
class PhraseProcessor;

// "Motive Generator": the notes of the melody engine its descriptor owns,
// as scale-step phrase notes over the definition's length. Without an
// engine the notes stay as they are.
void GenerateMotive(PhraseProcessor* processor, PhraseInstance* instance, HarmonyContext* context);
