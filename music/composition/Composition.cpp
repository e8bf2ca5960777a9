/*
 * Holds a piece as a tree of timed nodes and answers questions about the harmony, tempo and tracks
 * at a given tick. Edits only set dirty flags; UpdateLayout later repairs the tree, assigns
 * absolute positions, rebuilds the tempo map and marks the cached chord and scale lists stale, and
 * those lists are then rebuilt from the leaves when something asks for them. Most queries
 * therefore call UpdateLayout first, while the few that do not read whatever the last layout left.
 * Chords and scales are resolved through a node's effective value, so a caller supplies a fallback
 * object that must outlive the returned reference.
 */
#include "music/composition/Composition.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "framework/app/PThread.h"
#include "framework/storage/PBuffer.h"
#include "music/composition/Track.h"
#include "music/phrases/processors/PhraseProcessor.h"

namespace {
// SetCountIn recognises an existing count-in by this exact name; a first node named otherwise gets
// a new count-in inserted before it.
constexpr const char* kCountInName = "Count In";
constexpr float kInheritedTempo = -1.0f;

// Takes the document lock for a guarded operation, or refuses at once while
// another thread destroys the document.
class Guard {
 public:
  // A refused guard keeps c_ null, so its destructor does not release a lock it never took.
  // Callers must test Entered before they touch the document.
  explicit Guard(Composition* c) : c_(c->MayEnter() ? c : nullptr) {
    if (c_) c_->lock.Lock();
  }
  ~Guard() {
    if (c_) c_->lock.Unlock();
  }
  bool Entered() const { return c_ != nullptr; }

 private:
  Composition* c_;
};

// Narrows a 64-bit sum by pinning it to the int32_t range instead of wrapping: 2147483000 + 1000
// gives 2147483647. The sum must be formed in 64 bits before the call, or it has already
// overflowed.
int32_t Saturated(int64_t v) {
  return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Compares by value, so two separate scale objects with the same name and notes count as one;
// ScaleIdentity compares objects instead.
bool SameScaleContent(const Scale& a, const Scale& b) {
  return strcmp(a.name, b.name) == 0 && a.Equals(&b);
}

// What stands for the identity of a node's effective scale object: its own
// scale, or one of the two derived kinds ("Auto" and the default), which
// every node that derives one shares.
const void* ScaleIdentity(const CompositionNode* node) {
  // Only the addresses matter. They are two distinct objects that outlive the call, unlike the
  // local fallback, whose address would mean nothing to the caller.
  static const int kAuto = 0, kDefault = 0;
  Scale fallback;
  const CompositionNode* source = nullptr;
  const Scale& s = node->EffectiveScale(fallback, &source);
  if (source == nullptr) return &kDefault;
  if (&s == &fallback) return &kAuto;
  return &s;
}

}  // namespace

Composition::Composition() : TOwnedList<CompositionNode>(true), lock("") {
  title_ = "Composition";
  composer_ = "Composer Name";
  root_ = new CompositionNode();
  root_->SetName(title_.Text());
  root_->composition = this;
  root_->name_style = 0;
  root_->voice_leading_mode = 0;
  song.scale.SetToMajor();
  // Publishes an empty snapshot, so the pointer is not null before the first BuildTempoMap.
  std::atomic_store(&tempo_map_, std::shared_ptr<const TempoMapSnapshot>(
                                     std::make_shared<const TempoMapSnapshot>()));
}

// Created on first use; the composition keeps ownership and callers get a borrowed pointer.
PhraseProcessor* Composition::GlobalPhraseEnvelope() {
  if (!phrase_envelope_) phrase_envelope_ = Track::NewPhraseEnvelope();
  return phrase_envelope_.get();
}

Composition::~Composition() {
  // The thread id is stored before the lock is taken: from then on guards on other threads are
  // refused, and Lock waits for an operation already under way. This thread still passes MayEnter,
  // so guarded calls made during the teardown are not turned away.
  destroying_thread_.store(CurrentThreadId());
  lock.Lock();
  for (Track* track : tracks_) delete track;
  tracks_.clear();
  delete root_;
  root_ = nullptr;
  current_node_ = nullptr;
  chord_list_.MakeEmpty();
  scale_list_.MakeEmpty();
  lock.Unlock();
}

// Zero means that no destruction has begun.
bool Composition::MayEnter() const {
  int32_t t = destroying_thread_.load();
  return t == 0 || t == CurrentThreadId();
}

// The title is also the root node's name, so both are changed together.
void Composition::SetTitle(const char* text) {
  title_ = text;
  root_->SetName(title_.Text());
}

// Sets the count-in and, with apply_to_tree, makes room for it in the tree and the tracks. Without
// apply_to_tree only the stored value changes. An unchanged value returns before the lock is
// taken.
void Composition::SetCountIn(int32_t ticks, bool apply_to_tree) {
  if (ticks == count_in_) return;
  Guard guard(this);
  if (!guard.Entered()) return;
  const int32_t old = count_in_;
  if (apply_to_tree && ticks != 0) {
    CompositionNode* part = root_->ChildAt(0);
    CompositionNode* line = part != nullptr ? part->ChildAt(0) : nullptr;
    CompositionNode* first = line != nullptr ? line->ChildAt(0) : nullptr;
    // The count-in sits as the first child of the first line of the first part. In a tree without
    // such a child neither nodes nor tracks are moved, yet the new value is still stored below.
    if (first != nullptr) {
      if (std::strcmp(first->name, kCountInName) == 0) {
        first->length = ticks;
      } else {
        auto* count_in = new CompositionNode();
        count_in->SetName(kCountInName);
        count_in->length = ticks;
        // The count-in takes the chord of the node it precedes, and a tempo that defers to the
        // nodes above it.
        count_in->chord = first->chord;
        count_in->tempo = kInheritedTempo;
        line->InsertChildBefore(count_in, first);
      }
      MarkStructureChanged();
      // Tracks move by the difference only: going from 0 to 400 inserts 400 ticks at the start,
      // going from 400 to 100 removes 300.
      if (old < ticks) {
        for (Track* t : tracks_) t->InsertTime(0, ticks - old);
        PhraseProcessor* envelope = GlobalPhraseEnvelope();
        if (envelope->CountParams() > 0) envelope->ParamAt(0)->curve.ShiftPoints(0, ticks - old);
      } else {
        RemoveTimeFromTracks(0, old - ticks);
      }
    }
  } else if (apply_to_tree && old > 0) {
    // A count-in of zero cuts the old one out as an ordinary range starting at tick 0.
    DeleteRange(0, old);
  }
  MarkStructureChanged();
  UpdateLayout();
  LayoutNode(root_);
  count_in_ = ticks;
  BuildTempoMap();
}

// Only marks the work; the next UpdateLayout does it. Positions are marked too, because the
// structure step does not compute them, and the remembered node is dropped because merging or
// pruning may remove it.
void Composition::MarkStructureChanged() {
  structure_dirty_ = true;
  positions_dirty_ = true;
  current_node_ = nullptr;
}

// Layout.

void Composition::UpdateLayout() {
  // Read before the steps below clear the flags, so that the tempo map is rebuilt after any of the
  // three kinds of change.
  bool any = structure_dirty_ || positions_dirty_ || tempo_dirty_;
  if (structure_dirty_) {
    // Structure is settled before positions are laid out, since merging and pruning change which
    // nodes exist and how long they are.
    MergeSplitNodes(root_);
    PruneEmptyNodes(root_);
    ClearAliasChildren(root_);
    current_node_ = nullptr;
    structure_dirty_ = false;
    chord_list_dirty_ = scale_list_dirty_ = true;
  }
  if (positions_dirty_) {
    LayoutNode(root_);
    positions_dirty_ = false;
    chord_list_dirty_ = scale_list_dirty_ = true;
  }
  if (any) {
    BuildTempoMap();
    tempo_dirty_ = false;
  }
}

// Joins a node flagged as split with its next sibling when their content is the same, giving the
// first the sum of both lengths. Siblings are joined before the descent, so children are visited
// only in nodes that remain.
void Composition::MergeSplitNodes(CompositionNode* node) {
  for (int32_t i = 0; i + 1 < node->CountChildren(); i++) {
    CompositionNode* child = node->ChildAt(i);
    CompositionNode* next = node->ChildAt(i + 1);
    if (child->split && child->SameContent(next)) {
      child->length = Saturated(int64_t(child->length) + next->length);
      node->children->RemoveItemAt(i + 1);
    }
  }
  for (int32_t i = 0; i < node->CountChildren(); i++)
    if (node->ChildAt(i)->level <= kLevelLine) MergeSplitNodes(node->ChildAt(i));
}

// Removes children whose total length is zero and returns the length of what is left. An inner
// node is measured from its descendants rather than from its own length field, which may be stale
// until LayoutNode runs; one whose children all go is removed as well.
int32_t Composition::PruneEmptyNodes(CompositionNode* node) {
  int64_t sum = 0;
  for (int32_t i = 0; i < node->CountChildren();) {
    CompositionNode* child = node->ChildAt(i);
    int64_t total = child->children ? PruneEmptyNodes(child) : child->length;
    if (total == 0) {
      // The index stays put, because the next sibling has moved into this slot.
      node->children->RemoveItemAt(i);
      continue;
    }
    sum += total;
    i++;
  }
  return int32_t(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}

// A node without a plain name is an alias and keeps no children of its own, so the leaf walks see
// it as a single leaf or pass over it.
void Composition::ClearAliasChildren(CompositionNode* node) {
  for (int32_t i = 0; i < node->CountChildren(); i++) {
    CompositionNode* child = node->ChildAt(i);
    if (!child->HasPlainName())
      child->DeleteChildren();
    else
      ClearAliasChildren(child);
  }
}

void Composition::LayoutNode(CompositionNode* node) {
  LayoutSubtree(node ? node : root_, false);
}

void Composition::LayoutNodeRounded(CompositionNode* node) {
  LayoutSubtree(node ? node : root_, true);
}

// Lays children end to end from the node's own position, then sets the node's length to their sum.
// The starting node's position is taken as correct, so laying out a subtree does not move what
// follows it. A node with no child list keeps its length.
void Composition::LayoutSubtree(CompositionNode* node, bool rounded) {
  if (node->color == 0) CompositionNode::AssignColors(node, false);
  if (node->children == nullptr) return;
  int64_t sum = 0;
  int32_t count = node->CountChildren();
  for (int32_t i = 0; i < count; i++) {
    CompositionNode* child = node->ChildAt(i);
    if (child->name[0] == 0) {
      if (node->level == kLevelRoot)
        snprintf(child->name, sizeof child->name, "Part %d", i + 1);
      else if (node->level == kLevelPart)
        snprintf(child->name, sizeof child->name, "Line %d", i + 1);
      else
        snprintf(child->name, sizeof child->name, "%.120s%c", node->name, char('A' + i));
    }
    child->composition = this;
    child->level = node->level + 1;
    child->position = Saturated(node->position + sum);
    // The child is laid out before its length is added, because this call is what brings an inner
    // child's length up to date.
    LayoutSubtree(child, rounded);
    // Extends the last child so that the node ends on a whole quarter: a total 10 ticks past one
    // gains kTicksPerQuarter - 10, and an exact total gains nothing.
    if (rounded && i == count - 1 && node->level <= kLevelLine) {
      int64_t total = sum + child->length;
      int64_t remainder = total % kTicksPerQuarter;
      if (remainder != 0) child->length = Saturated(child->length + kTicksPerQuarter - remainder);
    }
    sum += child->length;
  }
  node->length = Saturated(sum);
}

// Lookups.

CompositionNode* Composition::FindAt(int32_t tick, CompositionNode* start, int32_t level) {
  if (start == nullptr) return nullptr;
  if (tick < start->position || int64_t(tick) >= int64_t(start->position) + start->length)
    return nullptr;
  if (start->level == level) return start;
  CompositionNode* result = nullptr;
  for (int32_t i = 0; i < start->CountChildren(); i++) {
    CompositionNode* child = start->ChildAt(i);
    if (!child->HasPlainName()) continue;
    if (CompositionNode* found = FindAt(tick, child, level)) result = found;
  }
  return result ? result : start;
}

// Brings the layout up to date first and remembers the answer in current_node_; null when the tick
// lies outside the piece.
CompositionNode* Composition::NodeAt(int32_t tick, int32_t level) {
  UpdateLayout();
  current_node_ = FindAt(tick, root_, level);
  return current_node_;
}

CompositionNode* Composition::NodeAtClamped(int32_t tick, int32_t level) {
  UpdateLayout();
  // The upper bound is applied first so that the lower one wins in an empty piece. With position 0
  // and length 0, last is -1, tick 100 becomes -1 and then 0, and the lookup returns null.
  int64_t last = int64_t(root_->position) + root_->length - 1;
  if (tick > last) tick = int32_t(last);
  if (tick < root_->position) tick = root_->position;
  return NodeAt(tick, level);
}

// Being const, it neither updates the layout nor remembers the node, so it answers from the
// positions of the last layout.
CompositionNode* Composition::NodeAtLevel(int32_t tick, int32_t level) const {
  return FindAt(tick, root_, level);
}

// The result may point into the caller's fallback or into the tree, so it lasts only as long as
// both stay unchanged.
const Scale* Composition::ScaleAt(int32_t tick, Scale& fallback) {
  CompositionNode* node = NodeAtClamped(tick, -1);
  return node ? &node->EffectiveScale(fallback) : nullptr;
}

const Chord* Composition::ChordAt(int32_t tick, Chord& fallback) {
  CompositionNode* node = NodeAtClamped(tick, -1);
  return node ? &node->EffectiveChord(fallback) : nullptr;
}

// Steps n times to the node covering the tick just past the current one, and returns null on
// running off the end. With n of 0 it returns the node itself.
CompositionNode* Composition::NextNode(CompositionNode* node, int32_t n) {
  CompositionNode* result = node;
  for (int32_t i = 0; i < n && result; i++)
    result = NodeAt(int32_t(int64_t(result->position) + result->length), -1);
  return result;
}

CompositionNode* Composition::PreviousNode(CompositionNode* node, int32_t n) {
  CompositionNode* result = node;
  for (int32_t i = 0; i < n && result; i++) result = NodeAt(result->position - 1, -1);
  return result;
}

// Walks forward to the first node whose scale object differs from this node's. A node with its own
// scale counts as a change even if its notes are equal. If there is none, the result's name is
// emptied; a null node leaves the result untouched.
void Composition::NextScale(CompositionNode* node, Scale& result) {
  if (node == nullptr) return;
  const void* start = ScaleIdentity(node);
  for (CompositionNode* n = NextNode(node, 1); n; n = NextNode(n, 1)) {
    if (ScaleIdentity(n) != start) {
      Scale fallback;
      result = n->EffectiveScale(fallback);
      return;
    }
  }
  result.name[0] = 0;
}

void Composition::PreviousScale(CompositionNode* node, Scale& result) {
  if (node == nullptr) return;
  const void* start = ScaleIdentity(node);
  for (CompositionNode* n = node; n && n->position - 1 >= 0;) {
    n = NodeAt(n->position - 1, -1);
    if (n && ScaleIdentity(n) != start) {
      Scale fallback;
      result = n->EffectiveScale(fallback);
      return;
    }
  }
  result.name[0] = 0;
}

// Fills the chords before the node, nearest in third: with C, F, G, Am and the node at Am, third
// is G, second F and first C.
void Composition::PreviousChords(CompositionNode* node, Chord* first, Chord* second, Chord& third) {
  Chord* results[3] = {&third, second, first};
  // Outputs are blanked up front, so those before the start of the piece stay with an empty name
  // and no notes.
  for (Chord* c : results) {
    if (c == nullptr) continue;
    c->name[0] = 0;
    c->note_count = 0;
  }
  CompositionNode* n = node;
  for (Chord* c : results) {
    // The step is taken even for a null output, which keeps the farther one at its right distance.
    n = n ? PreviousNode(n, 1) : nullptr;
    if (n == nullptr) return;
    if (c != nullptr) {
      Chord fallback;
      *c = n->EffectiveChord(fallback);
    }
  }
}

// Appends nodes without a child list in playing order. The starting node itself is not tested for
// being an alias; only its descendants are.
void Composition::CollectLeavesBelow(CompositionNode* node, TList<CompositionNode>& list,
                                     bool include_aliases) {
  if (node->children == nullptr) {
    list.AddItem(node);
    return;
  }
  for (int32_t i = 0; i < node->CountChildren(); i++) {
    CompositionNode* child = node->ChildAt(i);
    if (include_aliases || child->HasPlainName()) CollectLeavesBelow(child, list, include_aliases);
  }
}

void Composition::CollectLeaves(TList<CompositionNode>& list, CompositionNode* start) {
  UpdateLayout();
  CollectLeavesBelow(start ? start : root_, list, false);
}

// Does not update the layout, so the caller must have done so if the tree has changed.
void Composition::CollectPlayableNodes(TList<CompositionNode>& list, bool include_aliases) {
  CollectLeavesBelow(root_, list, include_aliases);
}

void Composition::NodesShowing(CompositionNode* node, TList<CompositionNode>& list) {
  UpdateLayout();
  if (node != nullptr && root_->Contains(node)) list.AddItem(node);
}

// Chords and scales.

void Composition::RebuildChordList() {
  chord_list_.MakeEmpty();
  TList<CompositionNode> leaves;
  CollectLeavesBelow(root_, leaves, false);
  for (int32_t i = 0; i < leaves.CountItems(); i++) {
    CompositionNode* leaf = leaves.ItemAt(i);
    Chord fallback;
    auto* copy = new Chord(leaf->EffectiveChord(fallback));
    // The time comes from the leaf, because the chord may be inherited from a node that spans
    // several leaves or be derived on the spot.
    copy->position = leaf->position;
    copy->length = leaf->length;
    chord_list_.AddItem(copy);
  }
  chord_list_dirty_ = false;
}

// Hands out pointers to the cached chords, which the next rebuild discards. Use CopyChords for
// chords that must last longer.
void Composition::ChordRefs(TList<Chord>& list) {
  UpdateLayout();
  if (chord_list_dirty_) RebuildChordList();
  for (int32_t i = 0; i < chord_list_.CountItems(); i++) list.AddItem(chord_list_.ItemAt(i));
}

void Composition::CopyChords(ChordList& list) {
  UpdateLayout();
  if (chord_list_dirty_) RebuildChordList();
  for (int32_t i = 0; i < chord_list_.CountItems(); i++) {
    const Chord* c = chord_list_.ItemAt(i);
    auto* copy = new Chord(*c);
    copy->position = c->position;
    copy->length = c->length;
    list.AddItem(copy);
  }
}

void Composition::ToChordProgression(ChordProgression& progression) {
  progression.Clear();
  TList<CompositionNode> leaves;
  CollectLeaves(leaves);
  for (int32_t i = 0; i < leaves.CountItems(); i++) {
    CompositionNode* leaf = leaves.ItemAt(i);
    Chord fallback;
    progression.AppendChordAt(&leaf->EffectiveChord(fallback), leaf->position, leaf->length);
  }
}

// Takes only marked leaves. With packed set they are moved together: marked leaves at 0 (length
// 100) and 300 (length 50) land at 0 and 100; otherwise they keep their positions.
void Composition::MarkedToChordProgression(ChordProgression& progression, bool packed) {
  progression.Clear();
  TList<CompositionNode> leaves;
  CollectLeaves(leaves);
  int32_t next = 0;
  for (int32_t i = 0; i < leaves.CountItems(); i++) {
    CompositionNode* leaf = leaves.ItemAt(i);
    if (!leaf->marked) continue;
    Chord fallback;
    progression.AppendChordAt(&leaf->EffectiveChord(fallback), packed ? next : leaf->position,
                              leaf->length);
    next += leaf->length;
  }
}

void Composition::ChordsInRange(int32_t start, int32_t end, ChordProgression& progression,
                                bool rebase) {
  UpdateLayout();
  if (chord_list_dirty_) RebuildChordList();
  progression.Clear();
  for (int32_t i = 0; i < chord_list_.CountItems(); i++) {
    const Chord* c = chord_list_.ItemAt(i);
    int64_t chord_start = c->position, chord_end = int64_t(c->position) + c->length;
    // An empty range asks for the chord sounding at one tick, returned with length 0.
    if (start == end) {
      if (chord_start <= start && start < chord_end) progression.AppendChordAt(c, start, 0);
    } else if (chord_start < end && start < chord_end) {
      // Chords are clipped to the range: for 100 to 300, a chord from 0 to 200 becomes one at 100
      // of length 100. A chord that ends exactly at start is left out.
      int32_t at = int32_t(std::max<int64_t>(start, chord_start));
      progression.AppendChordAt(c, at, int32_t(std::min<int64_t>(end, chord_end) - at));
    }
  }
  // Shifts the whole result so that its first chord starts at 0.
  if (rebase && progression.CountChords() > 0)
    progression.ShiftPositions(-progression.ChordAt(0)->position);
}

// Joins neighbouring leaves with equal scales into one segment: leaves of 100 ticks with scales A,
// A, B give A of length 200 and B of length 100. It relies on positions already being laid out.
void Composition::BuildScaleSegments(TOwnedList<ScaleSegment>& list) {
  TList<CompositionNode> leaves;
  CollectLeavesBelow(root_, leaves, false);
  ScaleSegment* current = nullptr;
  int64_t last_end = 0;
  for (int32_t i = 0; i < leaves.CountItems(); i++) {
    CompositionNode* leaf = leaves.ItemAt(i);
    Scale fallback;
    const Scale& s = leaf->EffectiveScale(fallback);
    if (current == nullptr || !SameScaleContent(s, *current)) {
      // A segment is closed where the next one starts; the last has no successor and is closed
      // after the loop at the end of the final leaf.
      if (current) current->length = leaf->position - current->start;
      current = new ScaleSegment();
      // Copies only the Scale part, leaving the segment's own start and length to be set below.
      static_cast<Scale&>(*current) = s;
      current->start = leaf->position;
      current->length = leaf->length;
      list.AddItem(current);
    }
    last_end = int64_t(leaf->position) + leaf->length;
  }
  if (current) current->length = int32_t(last_end - current->start);
}

void Composition::RebuildScaleList() {
  scale_list_.MakeEmpty();
  BuildScaleSegments(scale_list_);
  scale_list_dirty_ = false;
}

void Composition::RenderChords() {
  TList<CompositionNode> leaves;
  CollectLeaves(leaves);
  for (int32_t i = 0; i < leaves.CountItems(); i++) {
    CompositionNode* leaf = leaves.ItemAt(i);
    Chord chord_fallback;
    Scale scale_fallback;
    // An inherited chord is rendered in place, as its own node would be.
    auto& chord = const_cast<Chord&>(leaf->EffectiveChord(chord_fallback));
    chord.Render(&leaf->EffectiveScale(scale_fallback));
  }
}

void Composition::DumpHarmony(PString& out) {
  UpdateLayout();
  if (chord_list_dirty_) RebuildChordList();
  if (scale_list_dirty_) RebuildScaleList();
  out = "\nChords:\n";
  for (int32_t i = 0; i < chord_list_.CountItems(); i++) {
    Chord* c = chord_list_.ItemAt(i);
    out.Append(FormatString("{pos=0x%X len=0x%X ", uint32_t(c->position), uint32_t(c->length)));
    out.AppendText(c->GetName(15, nullptr, true, false, nullptr, false, false, nullptr));
    out.AppendText("} ");
  }
  out.AppendText("\nScales:\n");
  for (int32_t i = 0; i < scale_list_.CountItems(); i++) {
    ScaleSegment* s = scale_list_.ItemAt(i);
    out.Append(FormatString("{pos=0x%X len=0x%X ", uint32_t(s->start), uint32_t(s->length)));
    out.Append(s->GetDisplayName());
    out.AppendText("} ");
  }
  out.AppendText("\n");
}

// Lists the tempo and time signature changes for a MIDI conductor track that already opens with
// the given tempo and signature. The running values start from those arguments, so an event is
// written only where a node departs from them.
MidiConductorEvents Composition::CollectConductorChanges(int32_t tempo, int32_t numerator,
                                                         int32_t denominator) {
  MidiConductorEvents events;
  TList<CompositionNode> nodes;
  UpdateLayout();
  root_->CollectByLevel(nodes, kLevelChord, kLevelChord, true);
  float current_tempo = ClampMidiTempo(float(tempo));
  TimeSignature current{int8_t(numerator < 1 ? 4 : std::min(numerator, 127)), uint8_t(denominator)};
  // MIDI stores the beat unit as a power of two. A unit that is not 4 but maps to exponent 2 is
  // written as quarters, so 4 is what the nodes must be compared with.
  if (MidiDenominatorExponent(denominator) == 2 && denominator != 4) current.beat_unit = 4;
  auto add_tempo = [&events, &current_tempo](int32_t tick, float bpm) {
    MidiConductorEvent e;
    e.tick = tick;
    e.type = 0x51;
    e.length = 3;
    // The nearest microseconds: a tempo read from a file comes back as the
    // value the file held (truncating loses one microsecond on most).
    const int32_t us = int32_t(std::clamp(std::lround(60000000.0 / double(bpm)), 1L,
                                          long(kMaxMidiTempoMicroseconds)));
    // Microseconds per quarter, high byte first: 120 beats a minute is 500000, or 07 A1 20.
    e.data[0] = uint8_t(us >> 16);
    e.data[1] = uint8_t(us >> 8);
    e.data[2] = uint8_t(us);
    events.push_back(e);
    current_tempo = bpm;
  };
  // The conductor's first tempo is whole beats a minute; a song of a
  // fractional tempo corrects it at once, whether or not a node starts
  // there.
  const float exact = ClampMidiTempo(root_->EffectiveTempo());
  if (exact != current_tempo) add_tempo(0, exact);
  for (int32_t i = 0; i < nodes.CountItems(); i++) {
    CompositionNode* node = nodes.ItemAt(i);
    if (int64_t(node->position) + node->length < export_start || node->position >= export_end)
      continue;
    // Converts to export ticks at 3 for every 8, counted from export_start: 800 becomes 300. The
    // product is taken in 64 bits so it cannot overflow, and a node already under way at
    // export_start lands on tick 0.
    int32_t tick = int32_t(int64_t(std::max(0, node->position - export_start)) * 3 >> 3);
    float node_tempo = ClampMidiTempo(node->EffectiveTempo());
    if (node_tempo != current_tempo) add_tempo(tick, node_tempo);
    TimeSignature signature = node->EffectiveTimeSignature();
    if (!signature.Equals(current)) {
      MidiConductorEvent e;
      e.tick = tick;
      e.type = 0x58;
      e.length = 4;
      e.data[0] = uint8_t(signature.beats);
      e.data[1] = uint8_t(MidiDenominatorExponent(signature.beat_unit));
      e.data[2] = 0x18;
      e.data[3] = 0x08;
      events.push_back(e);
      current = signature;
    }
  }
  return events;
}

Track* Composition::TrackAt(int32_t index) const {
  if (index < 0 || index >= CountTracks()) return nullptr;
  return tracks_[size_t(index)];
}

// Linear search by id; null when no track has it.
Track* Composition::TrackById(int32_t id) const {
  for (Track* track : tracks_)
    if (track->GetId() == id) return track;
  return nullptr;
}

// Returns the lowest channel not used by another track of the same kind; the track passed as
// except does not block its own channel. Tracks of other kinds are ignored.
int32_t Composition::FreeMidiChannel(int32_t kind, const Track* except) const {
  for (int32_t channel = 0; channel < 16; channel++) {
    bool used = false;
    for (const Track* track : tracks_)
      if (track != except && track->GetKind() == kind && track->GetMidiChannel() == channel)
        used = true;
    if (!used) return channel;
  }
  // With all 16 channels taken the last one is shared, so the result is a valid channel but not
  // necessarily a free one.
  return 15;
}
