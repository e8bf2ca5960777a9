#pragma once

#include <cstdint>

#include "framework/support/PString.h"

class Composition;
class CompositionNode;
struct RandomState;

// New parts from the composition's song settings: a copy of the selected
// part or a new part of one line and one chord node, then (by the settings)
// chords from a progression of the library or of the composition's own
// list. Problems are appended to the message. Random picks draw from the
// state (null: the global generator).
CompositionNode* GeneratePart(Composition& composition, CompositionNode* selected,
                              PString& message, int32_t from, int32_t to,
                              RandomState* random = nullptr);
// Fills the part's first line with the progression the settings choose and
// gives the part its scale.
void FillPartWithProgression(Composition& composition, CompositionNode* part, PString& message,
                             RandomState* random = nullptr);

// A progression written into a node (grid: twice the numerator of its
// signature): fitted to the node's length (forced), fitted loosely (a timed
// progression keeps its lengths), or placed with the chords' own lengths.
class ChordProgression;
void FitProgressionToNode(Composition& composition, ChordProgression& progression,
                          CompositionNode* node, RandomState* random = nullptr);
void FitProgressionToNodeLoose(Composition& composition, ChordProgression& progression,
                               CompositionNode* node, RandomState* random = nullptr);
void PlaceProgressionInNode(Composition& composition, ChordProgression& progression,
                            CompositionNode* node, RandomState* random = nullptr);

// The progression at its chords' own lengths under the node, then each
// chord placed as a marked chord node of the tree from the node's position
// (resolved in the scale there unless the composition writes relative
// chords); the tracks' phrases keep their lines.
void InsertProgressionChords(Composition& composition, ChordProgression& progression,
                             CompositionNode* node, RandomState* random = nullptr);

constexpr const char* kGeneratedPartName = "Generated Part";
constexpr const char* kGeneratedLineName = "Line 1";
