#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "music/composition/Composition.h"
#include "music/library/LibraryFixture.h"

// Trees made in code: parts of lines of chord nodes.
namespace tree {

inline CompositionNode* Add(CompositionNode* parent, const char* name, int32_t length = 0) {
  auto* node = new CompositionNode();
  node->SetName(name);
  node->length = length;
  parent->AddChild(node);
  return node;
}

inline void SetChord(CompositionNode* node, const char* name, int16_t base,
                     std::initializer_list<int16_t> notes) {
  node->chord.ConstructWithNotes(name, int32_t(notes.size()), notes.begin(), 0, -1, false);
  node->chord.base = base;
  node->chord.valid = true;
}

// One part, one line, chord nodes of the given lengths named A, B, ...
inline CompositionNode* OneLine(Composition& c, std::initializer_list<int32_t> lengths) {
  CompositionNode* part = Add(c.GetRootNode(), "Part 1");
  CompositionNode* line = Add(part, "Line 1");
  char name[2] = {'A', 0};
  for (int32_t length : lengths) {
    Add(line, name, length);
    name[0]++;
  }
  c.MarkStructureChanged();
  return line;
}

// A song at `tempo` of one part, one line and one chord node of `length`
// ticks, laid out: what a track needs to place clips and phrases in.
inline void OneNodeSong(Composition& c, float tempo = 120.0f, int32_t length = 4096) {
  c.GetRootNode()->tempo = tempo;
  OneLine(c, {length});
  c.UpdateLayout();
}

}  // namespace tree
