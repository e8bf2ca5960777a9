#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/support/PString.h"

class CompositionNode;
class PhraseDef;
class PhraseInstance;
class PhraseProcessor;
class Track;
struct RandomState;

// How a track arranges its source material over a part.
struct ArrangementSettings {
  static constexpr int32_t kFormPattern = -3;
  static constexpr int32_t kFormRandomPhrases = -2;
  static constexpr int32_t kFormRandomRow = -1;
  static constexpr int32_t kRhythmTargetApplyRhythm = 1;
  static constexpr int32_t kRhythmTargetMapper = 2;

  int32_t phrase_count = 2;  // 0: re-vary the phrases already placed
  int32_t form = 0;          // a row of the form table, or one of the kForm values
  int32_t rhythm_count = 1;
  int32_t variation_count = 1;
  float variation_density = 0.5f;  // variations per instance on average
  int32_t pitch_style = 0;         // the instances' fit mode; 0 none
  int32_t instance_setting = 0;
  PString pattern = "A";
  int32_t fixed_variations = 1;
  int32_t rhythm_target = 0;
  int32_t keep_variation_order = 1;
  int32_t keep_pick_order = 0;
  int32_t pick_phrases_at_random = 1;
};

// The material a track keeps for arranging: source phrases, rhythm sources
// and variations.
struct ArrangementMaterial {
  std::vector<std::unique_ptr<PhraseInstance>> phrases;
  std::vector<std::unique_ptr<PhraseDef>> rhythms;
  std::vector<std::unique_ptr<PhraseProcessor>> variations;

  ArrangementMaterial();
  ~ArrangementMaterial();
};

// What one arrangement places: the chosen definitions with their lengths,
// variations and rhythm sources (not owned), and the settings it follows.
struct ArrangementInput {
  std::vector<const PhraseDef*> definitions;
  std::vector<int32_t> lengths;
  std::vector<const PhraseProcessor*> variations;
  std::vector<const PhraseDef*> rhythms;
  float density = 0.5f;
  int32_t pitch_style = 0;
  int32_t instance_setting = 0;
  bool fixed_variations = true;
  bool keep_variation_order = true;
  int32_t rhythm_target = 0;
  RandomState* random = nullptr;  // null: the global generator
};

// The form table rows for a number of source phrases (1..8; more take the
// rows of 8).
int32_t CountFormRows(int32_t phrases);
const char* FormRow(int32_t phrases, int32_t row);

// Chooses the definitions, rhythms and variations and arranges the part's
// first line by the settings' form or pattern. Problems are appended to the
// message. The density is stored back rounded to one decimal.
void GenerateArrangement(Track& track, ArrangementMaterial& material,
                         ArrangementSettings& settings, CompositionNode* part, PString& message,
                         RandomState* random = nullptr);
// The same from the material of the track's own info block: its phrases
// as sources, its phrase definitions as rhythm sources, its processors as
// variations.
void GenerateArrangement(Track& track, ArrangementSettings& settings, CompositionNode* part,
                         PString& message, RandomState* random = nullptr);
// Lays phrases along a line (the root and parts pass the call to their
// plainly named children, a chord node to its line) by a form row. A count
// of 0 re-varies the phrases already in the line.
void ArrangeByForm(Track& track, CompositionNode* node, int32_t overlap, bool link, int32_t form,
                   int32_t count, const ArrangementInput& input);
// The same by a pattern text: letters choose source phrases ("R" rests),
// apostrophes ask for variations, digits set the length in quarters.
void ArrangeByPattern(Track& track, CompositionNode* node, int32_t overlap, bool link,
                      const char* pattern, int32_t count, const ArrangementInput& input);
// A container phrase is replaced by the phrases it holds.
void ExpandPhraseContainer(Track& track, PhraseInstance* phrase);
