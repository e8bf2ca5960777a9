/*
 * Lets chord progression placement read and change a composition node through a general interface:
 * calls go to the wrapped node, and timed chords to the insert function, which child views
 * inherit.
 */
#include "music/composition/CompositionProgressionNode.h"

void CompositionProgressionNode::EffectiveTimeSignature(int32_t* numerator,
                                                        int32_t* denominator) const {
  TimeSignature signature = node_->EffectiveTimeSignature();
  *numerator = signature.beats;
  *denominator = signature.beat_unit;
}

std::unique_ptr<ProgressionNode> CompositionProgressionNode::ChildAt(int32_t index) {
  CompositionNode* child = node_->ChildAt(index);
  if (child == nullptr) return nullptr;
  return std::make_unique<CompositionProgressionNode>(child, insert_);
}

void CompositionProgressionNode::AddChordChild(const Chord& chord, int32_t length,
                                               const char* name) {
  // The fields are filled before AddChild hands the node to the tree, which then owns it.
  auto* child = new CompositionNode();
  child->chord.CopyDefinitionFrom(chord, false);
  child->length = length;
  child->SetName(name);
  node_->AddChild(child);
}

int32_t CompositionProgressionNode::InsertChords(int32_t tick, const ChordList& chords, float tempo,
                                                 const Scale* scale) {
  // Calling an empty std::function would throw, so 0 is returned.
  return insert_ ? insert_(tick, chords, tempo, scale) : 0;
}
