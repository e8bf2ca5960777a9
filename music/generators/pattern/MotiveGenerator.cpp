#include "music/generators/pattern/MotiveGenerator.h"

#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/melody/MelodyEngine.h"
#include "music/phrases/processors/PhraseProcessor.h"

void GenerateMotive(PhraseProcessor* processor, PhraseInstance* instance, HarmonyContext*) {
  if (processor == nullptr || instance == nullptr || !processor->melody_engine) return;
  PhraseDef& def = instance->GetPhraseDef();
  def.notes.ClearEvents();
  processor->melody_engine->RenderToPhraseNotes(def.notes.events, -1);
  def.notes.length = def.length;
  def.notes.SortByStart();
}
