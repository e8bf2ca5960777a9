/*
 * Fills a processor descriptor with its display name, kind flags and four parameters, which are
 * appended in call order, so moving a call changes the parameter positions. It sets no run
 * function.
 */
#include "music/generators/DivisionRhythms.h"

#include "music/generators/ParamRecipes.h"
#include "music/phrases/PhraseProcessor.h"

void DescribeSimpleDivisions(PhraseProcessor* processor) {
  processor->name = "Simple Divisions";
  processor->kind_flags = 0;
  // The text before the first bar is the caption and the choices count from 0 after it: 6 is 1/4,
  // 19 is 1 Bar and 22 is 4 Bars. A new choice needs the maximum 22 raised, and one inserted
  // before 1/4 shifts the default.
  AddChoiceParam(processor, "division",
                 "Division|4/4|3/4|4/4T|2/4|3/8|2/4T|1/4|3/16|1/4T|1/8|3/32|1/8T|1/16|3/64|1/16T|"
                 "1/32|3/128|1/32T|1/64|1 Bar|2 Bars|3 Bars|4 Bars",
                 "Division for inserting note events.", kChoiceLongList, 22,
                 kSimpleDivisionsDefault);
  AddAccentParam(processor, "weakaccent", "Weak Accent",
                 "Note accent for other than strong accent events.", kAccentMedium);
  AddAccentParam(processor, "strgaccent", "Strong Accent", "Note accent for strong accent events.",
                 kAccentStrong);
  // The default 4 accents one beat in four; the left end, 0, is labelled OFF.
  AddNumericParam(processor, "accentevery", "Strong Accent Every",
                  "Insert strong accent every Nth beat.\n0 means using only weak accented "
                  "notes,\n1 places a strong accent on every beat...",
                  "%.0f", kNumericOutsideCurve, 0, 32, "OFF", "32", 4);
}
