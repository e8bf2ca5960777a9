/*
 * Replaces the phrase's notes with what the processor's melody engine renders, then sets the
 * phrase length and start order on them; without an engine the old notes stay.
 */
#include "music/generators/pattern/detail/MotiveGenerator.h"

#include <utility>

#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/melody/MelodyEngine.h"
#include "music/phrases/processors/PhraseProcessor.h"

void GenerateMotive(PhraseProcessor* processor, PhraseInstance* instance, HarmonyContext*) {
  if (processor == nullptr || instance == nullptr || !processor->melody_engine) return;
  PhraseDef& def = instance->GetPhraseDef();
  PhraseNoteArray rendered;
  processor->melody_engine->RenderToPhraseNotes(rendered, -1);
  def.notes.TakeEvents(std::move(rendered));
  def.notes.SetLength(def.length);
  def.notes.SortByStart();
}
