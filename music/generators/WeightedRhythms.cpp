/*
 * Fills in a processor's name, kind flag and four parameters (division, density, randomness and
 * stress levels), each added with its own default.
 */
#include "music/generators/WeightedRhythms.h"

#include "music/generators/ParamRecipes.h"
#include "music/phrases/PhraseProcessor.h"

void DescribeProbabilisticRhythm(PhraseProcessor* processor) {
  processor->name = "Probabilistic Rhythm";
  processor->kind_flags = kProbabilisticKind;
  // Choices count from 0 after the title, so 7 is the last of the eight divisions and the default
  // 1 selects 1/8.
  AddChoiceParam(processor, "division", "Division|1/16|1/8|1/4|2/4|3/4|4/4|6/4|8/4",
                 "Division for placing note events.", kChoiceOne, 7, 1);
  AddNumericParam(processor, "density", "Density",
                  "Density is the number of notes per division.\nThe division is specified above.",
                  "%0F %%", ProcessorParam::kConstant, 0, 1, "0", "100%", 0.65f);
  // The value weighs the expected pattern: the slider runs from 1 (left,
  // "Expected") down to 0 ("Random").
  AddNumericParam(processor, "randomness", "Randomness",
                  "Distribution of notes from random to expected.", "%0R %%", kNumericOutsideCurve,
                  1, 0, "Expected", "Random", 0.65f);
  // The four stress choices run 0 to 3, and the default 1 is Strong+Medium.
  AddChoiceParam(processor, "stresslevels",
                 "Musical Stress|Strong|Strong+Medium|Strong+Medium+Weak|Medium+Weak", "",
                 kChoiceOne, 3, 1);
}
