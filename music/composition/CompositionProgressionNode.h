#pragma once

#include <functional>

#include "music/composition/CompositionNode.h"
#include "music/library/progressions/ProgressionNode.h"

// A composition node seen by chord progression placement. The node belongs
// to its tree; this view does not own it. Inserting timed chords goes to the
// insert function (the composition's), without which nothing is inserted.
class CompositionProgressionNode : public ProgressionNode {
 public:
  using InsertFunction = std::function<int32_t(int32_t tick, const ChordList& chords, float tempo,
                                               const Scale* scale)>;

  explicit CompositionProgressionNode(CompositionNode* node, InsertFunction insert = nullptr)
      : node_(node), insert_(std::move(insert)) {}

  int32_t Length() const override { return node_->length; }
  int32_t Position() const override { return node_->position; }
  void EffectiveTimeSignature(int32_t* numerator, int32_t* denominator) const override;
  int32_t CountChildren() const override { return node_->CountChildren(); }
  std::unique_ptr<ProgressionNode> ChildAt(int32_t index) override;
  bool HasPlainName() const override { return node_->HasPlainName(); }
  void SetChord(const Chord& chord) override { node_->chord.CopyDefinitionFrom(chord, false); }
  void DeleteChildren() override { node_->DeleteChildren(); }
  void AddChordChild(const Chord& chord, int32_t length, const char* name) override;
  int32_t InsertChords(int32_t tick, const ChordList& chords, float tempo,
                       const Scale* scale) override;

 private:
  CompositionNode* node_;
  InsertFunction insert_;
};
