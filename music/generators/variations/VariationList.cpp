/*
 * Fills a registry from one fixed table that pairs the display name of a variation with the
 * function that describes it. The table is walked once, in order, and each pair is handed to the
 * registry; no describe function is called directly here.
 */
#include "music/generators/variations/VariationList.h"

#include "music/generators/variations/ApplicationVariations.h"
#include "music/generators/variations/detail/ChordDoublingVariations.h"
#include "music/generators/variations/detail/EchoVariation.h"
#include "music/generators/variations/detail/JoinNotesVariation.h"
#include "music/generators/variations/detail/MonophonicVariation.h"
#include "music/generators/variations/detail/PitchVariations.h"
#include "music/generators/variations/detail/StrummingVariation.h"
#include "music/generators/variations/detail/TimingVariations.h"
#include "music/generators/variations/VelocityVariations.h"
#include "music/phrases/processors/ProcessorSource.h"

void RegisterVariations(DescribeRegistry* registry) {
  struct Entry {
    const char* name;
    DescribeRegistry::DescribeFunction describe;
  };
  // The name is the lookup key, so renaming "Join Notes" here would leave the chord track's search
  // without a match. Describe functions such as DescribeExpression write the same name into the
  // processor, so change both together. A new variation needs a row here and the header that
  // declares its function.
  static constexpr Entry kEntries[] = {
      {"Expression", DescribeExpression},
      {"Velocity Generator", DescribeVelocityGenerator},
      {"Velocity", DescribeVelocity},
      {"Velocity Range", DescribeVelocityRange},
      {"Accents 4ths/8ths/16ths", DescribeAccents},
      {"Audio Gain", DescribeAudioGain},
      {"Staccato-Legato", DescribeStaccatoLegato},
      {"Rests", DescribeRests},
      {"Adjust Note Lengths", DescribeAdjustNoteLengths},
      {"Adjust Note Lengths v2", DescribeAdjustNoteLengthsV2},
      {"Simplify Phrase", DescribeSimplifyPhrase},
      {"Make Monophonic", DescribeMakeMonophonic},
      {"Swing", DescribeSwing},
      {"Strumming", DescribeStrumming},
      {"MIDI Echo", DescribeMidiEcho},
      {"Transpose", DescribeTranspose},
      {"Limit Note Range", DescribeLimitNoteRange},
      {"Show/Hide Non-Existent Chord Notes", DescribeShowHideNonExistentChordNotes},
      {"Extract Notes", DescribeExtractNotes},
      {"Extract Rhythm", DescribeExtractRhythm},
      {"Add Interval", DescribeAddInterval},
      {"Add Chord Notes", DescribeAddChordNotes},
      {"Spread Out Chord Notes", DescribeSpreadOutChordNotes},
      {"Apply Rhythm", DescribeApplyRhythm},
      {"Rhythm Mapper", DescribeRhythmMapperVariation},
      {"Apply Melody", DescribeApplyMelody},
      {"Apply Shape", DescribeApplyShape},
      {"Join Notes", DescribeJoinNotes},
  };
  // The registry pointer is used unchecked and must not be null. Names are string literals, valid
  // for the whole run of the program.
  for (const Entry& e : kEntries) registry->Register(e.name, e.describe);
}
