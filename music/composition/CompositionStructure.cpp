// Structure editing of the node tree: splits, re-timing, placing and
// deleting nodes, and the node clipboard.
#include <algorithm>
#include <climits>
#include <cstring>

#include "music/composition/Composition.h"
#include "music/composition/detail/CompositionGuard.h"
#include "music/composition/Track.h"
#include "music/phrases/instances/PhraseInstance.h"

namespace {
// DeleteRange takes any longer length as "up to the end of the song".
constexpr int32_t kLongestRange = 0x7FFF0000;
constexpr int32_t kMinimalChordLength = 256;
constexpr float kInheritedTempo = -1.0f;
constexpr float kDefaultTempo = 120.0f;

// An index at or past the end appends, so callers can pass i + 1 without checking it.
void InsertAt(CompositionNode* parent, CompositionNode* child, int32_t index) {
  if (index >= parent->CountChildren())
    parent->AddChild(child);
  else
    parent->InsertChildBefore(child, parent->ChildAt(index));
}

int32_t IndexIn(const CompositionNode* parent, const CompositionNode* child) {
  for (int32_t i = 0; i < parent->CountChildren(); i++)
    if (parent->ChildAt(i) == child) return i;
  return -1;
}

// The child's present name is handed to MakeChildName as the starting text. The strncpy copy is
// terminated only because child->name, of the same size, holds its own terminator.
void NameUnder(CompositionNode* parent, CompositionNode* child) {
  char name[sizeof child->name];
  std::strncpy(name, child->name, sizeof name);
  parent->MakeChildName(name, sizeof name);
  child->SetName(name);
}

// With a null name the node keeps the one from its constructor, and the callers then run
// NameUnder. The node belongs to the caller until it is put into a parent.
CompositionNode* NewChordNode(const char* name, int32_t length) {
  auto* node = new CompositionNode();
  if (name != nullptr) node->SetName(name);
  node->length = length;
  node->tempo = kInheritedTempo;
  node->time_signature = TimeSignature{0, 0};
  node->chord.SetToMajor();
  return node;
}

// Parents left without children go too (never the root).
void RemoveEmptyAncestors(CompositionNode* node) {
  while (node != nullptr && node->parent != nullptr && node->CountChildren() == 0) {
    // The parent is fetched first, since RemoveChild deletes the node.
    CompositionNode* up = node->parent;
    up->RemoveChild(node);
    node = up;
  }
}

// The sum is 64-bit because position plus length can exceed the int32_t range.
int64_t EndOf(const CompositionNode* node) {
  return int64_t(node->position) + node->length;
}
}  // namespace

// ---- node algorithms ----

CompositionNode* CompositionNode::CopyWithoutChildren() const {
  // The whole subtree is cloned and its children dropped again, so the copy keeps whatever else
  // CloneTree carries over. The caller owns the copy.
  CompositionNode* copy = CloneTree();
  delete copy->children;
  copy->children = nullptr;
  return copy;
}

// Unhooks the node without deleting it, so the caller has to place it elsewhere or free it. An
// owning list would delete the item on removal, which is why ownership is switched off for that
// one step and then restored.
void CompositionNode::TakeOut() {
  if (parent == nullptr || parent->children == nullptr) return;
  const int32_t index = parent->children->IndexOf(this);
  if (index >= 0) {
    // Out of the list without being deleted.
    const bool owns = parent->children->OwnsItems();
    parent->children->SetOwnsItems(false);
    parent->children->RemoveItemAt(index);
    parent->children->SetOwnsItems(owns);
  }
  parent = nullptr;
}

// Cuts this node in two and keeps the left part here: a node at 512 of length 1024 split at 256
// becomes 512 to 768 and 768 to 1536. The offset must lie strictly inside the node. On refusal out
// is not written, so callers have to initialise it. Children are not shared out; the new piece has
// none.
bool CompositionNode::SplitAt(int32_t offset, CompositionNode** out) {
  if (offset <= 0 || offset >= length || parent == nullptr || !HasPlainName()) return false;
  auto* piece = new CompositionNode();
  NameUnder(parent, piece);
  piece->chord = chord;
  piece->scale = scale;
  piece->tempo = tempo;
  piece->time_signature = time_signature;
  piece->position = position + offset;
  piece->length = length - offset;
  length = offset;
  parent->InsertChildAfter(piece, this);
  piece->marked = false;
  piece->changed = false;
  if (out != nullptr) *out = piece;
  if (composition != nullptr) {
    composition->MarkStructureChanged();
    composition->UpdateLayout();
  }
  return true;
}

// Returns the child that starts at tick, cutting one that merely covers it, or null if no child
// holds the tick. A child of length 0 matches only its own position. Unlike SplitAt this neither
// marks the structure nor updates the layout, so both are left to the caller.
CompositionNode* CompositionNode::SplitChildAt(int32_t tick) {
  for (int32_t i = 0; i < CountChildren(); i++) {
    CompositionNode* child = ChildAt(i);
    const bool holds = child->length == 0 ? child->position == tick
                                          : tick >= child->position && tick < EndOf(child);
    if (!holds) continue;
    if (child->position == tick) return child;
    CompositionNode* piece = child->CopyWithoutChildren();
    piece->position = tick;
    // Taken before the child is shortened, because EndOf reads its length: for a child 0 to 1024
    // cut at 256 the piece gets 768, then the child 256.
    piece->length = int32_t(EndOf(child) - tick);
    child->length = tick - child->position;
    child->split = true;
    InsertChildAfter(piece, child);
    return piece;
  }
  return nullptr;
}

// Divides the line at tick: an empty copy is placed after it, and the chord nodes from the cut
// onwards move over in order. Marking the structure and updating the layout are left to the
// caller.
void CompositionNode::SplitLineAt(int32_t tick) {
  if (level != kLevelLine || parent == nullptr) return;
  CompositionNode* copy = CopyWithoutChildren();
  parent->InsertChildAfter(copy, this);
  CompositionNode* piece = SplitChildAt(tick);
  if (piece == nullptr) return;
  const int32_t from = IndexIn(this, piece);
  // The index stays fixed, as each removal brings the next child to the same place.
  while (from >= 0 && CountChildren() > from) {
    CompositionNode* moving = ChildAt(from);
    moving->TakeOut();
    copy->AddChild(moving);
  }
}

// Takes over the children of next and deletes it. Under the same parent, next must come directly
// after this node; under another parent it must be the first child. In other cases nothing
// happens.
void CompositionNode::JoinWith(CompositionNode* next) {
  if (next == nullptr || next == this || next->parent == nullptr || parent == nullptr) return;
  if (next->parent == parent) {
    if (IndexIn(parent, next) != IndexIn(parent, this) + 1) return;
  } else if (IndexIn(next->parent, next) != 0) {
    return;
  }
  while (next->CountChildren() > 0) {
    CompositionNode* moving = next->ChildAt(0);
    moving->TakeOut();
    AddChild(moving);
  }
  next->parent->RemoveChild(next);
}

// Walks down to the lines and rescales the chord nodes of each by the ratio of the bar lengths,
// snapped to the new beat. With bars of 1024 and 768 ticks, a node at 1024 moves to 768. With
// keep_length the line is afterwards brought back to its old length.
void CompositionNode::Retime(const TimeSignature& old_signature, const TimeSignature& new_signature,
                             bool keep_length) {
  if (level == kLevelChord || children == nullptr) return;
  if (level != kLevelLine) {
    for (int32_t i = 0; i < CountChildren(); i++)
      ChildAt(i)->Retime(old_signature, new_signature, keep_length);
    return;
  }
  if (CountChildren() == 0) return;
  // At least 1, because it is the divisor below.
  const int64_t old_bar = std::max(1, old_signature.BarLength());
  const int64_t new_bar = new_signature.BarLength();
  const int32_t beat = new_signature.BeatLength();
  auto scale = [&](int64_t tick) {
    return SnapTickNearest(int32_t(std::clamp<int64_t>(tick * new_bar / old_bar, 0, INT32_MAX)),
                           beat);
  };
  int64_t old_length = 0;
  for (int32_t i = 0; i < CountChildren(); i++) old_length += ChildAt(i)->length;
  const int32_t new_length = scale(old_length);
  std::vector<int32_t> starts;
  for (int32_t i = 0; i < CountChildren(); i++) starts.push_back(scale(ChildAt(i)->position));
  const int32_t first = starts.front();
  for (size_t i = 0; i < starts.size(); i++) {
    // Lengths come from the gaps between snapped starts rather than from scaling each length, so
    // rounding opens no holes. Starts 0 and 768 with a new length of 1536 give 768 and 768.
    const int64_t end = i + 1 < starts.size() ? starts[i + 1] : int64_t(first) + new_length;
    ChildAt(int32_t(i))->length = int32_t(std::max<int64_t>(0, end - starts[i]));
    ChildAt(int32_t(i))->position = starts[i];
  }
  // Snapping can let two starts fall together, which leaves a node of length 0. The loop runs
  // backwards so that a removal does not shift nodes still to be checked.
  for (int32_t i = CountChildren() - 1; i >= 0; i--)
    if (ChildAt(i)->length == 0) RemoveChild(ChildAt(i));
  if (!keep_length || CountChildren() == 0) return;
  if (new_bar < old_bar) {
    CompositionNode* last = ChildAt(CountChildren() - 1);
    // Shorter bars leave room at the end, which the last node fills: with an old length of 2048
    // and the last node now at 768, it grows to 1280.
    last->length = int32_t(std::max<int64_t>(0, first + old_length - last->position));
    return;
  }
  // Otherwise the nodes are cut at the old length. Two nodes of 768 that became 1024 each exceed
  // 1536 by 512, so the second is cut to 512. A node that starts exactly at the old end is cut to
  // 0 and removed.
  int64_t sum = 0;
  for (int32_t i = 0; i < CountChildren(); i++) {
    sum += ChildAt(i)->length;
    if (sum <= old_length) continue;
    ChildAt(i)->length -= int32_t(sum - old_length);
    // The nodes past the old length are deleted, not left unowned.
    while (CountChildren() > i + 1) RemoveChild(ChildAt(i + 1));
    if (ChildAt(i)->length <= 0) RemoveChild(ChildAt(i));
    break;
  }
}

void CompositionNode::Transpose(int32_t semitones, bool with_scales) {
  if (chord.IsValid() && !chord.relative) {
    chord.TransposeRoot(semitones);
    chord.TransposeBass(semitones);
  }
  // The remainder of a negative number is negative in C++, hence the added 120: base 2 moved by -5
  // gives -3, then 117, then 9. A scale without a name is left alone.
  if (with_scales && scale.name[0] != 0)
    scale.base = int16_t(((scale.base + semitones) % 12 + 120) % 12);
  for (int32_t i = 0; i < CountChildren(); i++) ChildAt(i)->Transpose(semitones, with_scales);
}

// Deletes this node together with ancestors it leaves empty, so no pointer to any of them may be
// used after a true result. With keep_phrases the anchors are taken while the old positions still
// hold, and resolved once CommitStructure has laid out the new tree.
bool CompositionNode::Delete(bool keep_phrases) {
  if (parent == nullptr || composition == nullptr) return false;
  Composition* c = composition;
  CompositionGuard guard(c);
  if (!guard.Entered()) return false;
  if (level == kLevelChord) {
    const CompositionNode* line = parent;
    const CompositionNode* part = line->parent;
    // The song's last chord node is refused: it is alone in its line, the line alone in its part,
    // and the part alone under the root. DeleteRange relies on this false.
    const bool only = line->CountChildren() == 1 && part != nullptr && part->CountChildren() == 1 &&
                      part->parent != nullptr && part->parent->CountChildren() == 1;
    if (only) return false;
  }
  if (keep_phrases) c->AnchorTrackPhrases();
  // Kept in a local, as this node no longer exists after the next line.
  CompositionNode* up = parent;
  up->RemoveChild(this);  // deletes this node
  RemoveEmptyAncestors(up);
  c->CommitStructure();
  if (keep_phrases) c->ReanchorTrackPhrases();
  return true;
}

// ---- composition structure ----

void Composition::CommitStructure() {
  // The common end of a tree edit: with the layout updated last, callers can read current
  // positions and lengths as soon as this returns.
  MarkStructureChanged();
  InvalidateTracks(0, kEndOfSong, true);
  UpdateLayout();
}

// Appends one part with one line and one chord node, without clearing what the root already holds.
// The line is returned, not the chord node. A null scale means major.
CompositionNode* Composition::CreateDefaultStructure(int32_t length, const Scale* scale) {
  auto* part = new CompositionNode();
  NameUnder(root_, part);
  root_->AddChild(part);
  auto* line = new CompositionNode();
  NameUnder(part, line);
  part->AddChild(line);
  root_->tempo = kDefaultTempo;
  root_->time_signature = TimeSignature{4, 4};
  if (scale != nullptr)
    root_->scale = *scale;
  else
    root_->scale.SetToMajor();
  // Has to follow the choice of the scale, from which the chord is derived.
  root_->scale.GetTonicChord(root_->chord);
  CompositionNode* chord = NewChordNode(nullptr, length);
  NameUnder(line, chord);
  line->AddChild(chord);
  CommitStructure();
  return line;
}

// The old chord nodes are deleted, so pointers to them become invalid.
void Composition::ResetLine(CompositionNode* line, int32_t length) {
  if (line == nullptr || line->level != kLevelLine) return;
  line->DeleteChildren();
  CompositionNode* chord = NewChordNode(nullptr, length);
  NameUnder(line, chord);
  line->AddChild(chord);
  CommitStructure();
}

// Overwrites the time from t onwards with the node and owns it from the call on: it may be cut, or
// deleted when the guard refuses or no line or chord node lies at t. Callers must therefore read
// its length beforehand. New positions appear only after the caller updates the layout.
void Composition::PlaceNode(int32_t t, CompositionNode* node) {
  if (node == nullptr) return;
  CompositionGuard guard(this);
  if (!guard.Entered()) {
    delete node;
    return;
  }
  node->position = t;
  const int64_t end = int64_t(t) + node->length;
  CompositionNode* q = FindAt(t, root_, -1);
  if (q == nullptr || (q->level != kLevelLine && q->level != kLevelChord)) {
    delete node;
    return;
  }
  CompositionNode* line = q->level == kLevelLine ? q : q->parent;
  NameUnder(line, node);
  if (q == line) {
    // An empty line: the node is its first chord.
    InsertAt(line, node, 0);
    return;
  }
  int32_t i = IndexIn(line, q);
  // The old borders are noted now, because q may be shortened or deleted below.
  const int32_t s = q->position;
  const int64_t e = EndOf(q);
  const int64_t line_end = EndOf(line);
  // Starting inside q, the node leaves it the front part and goes one place further right.
  if (t != s) {
    q->length = t - s;
    i++;
  }
  if (e == end) {
    if (t == s) line->RemoveChild(q);
    InsertAt(line, node, i);
    return;
  }
  // The node ends inside q. If both start together, q keeps only its tail; otherwise it falls into
  // three: for q at 0 to 1024 and a node at 256 to 512, the lengths become 256, 256 and 512.
  if (end < e) {
    InsertAt(line, node, i);
    if (t == s) {
      q->length -= node->length;
    } else {
      CompositionNode* rest = q->CopyWithoutChildren();
      rest->length = int32_t(e - end);
      NameUnder(line, rest);
      InsertAt(line, rest, i + 1);
    }
    return;
  }
  // The node runs past q: later chord nodes of the line are covered.
  bool reached_end = true;
  // Wholly covered nodes are deleted, and the first one that sticks out keeps only its remainder.
  // The index does not advance, since a removal moves the next node to i. Positions may be
  // compared throughout, as no layout update runs in between.
  while (i < line->CountChildren()) {
    CompositionNode* child = line->ChildAt(i);
    const int32_t child_start = child == q ? s : child->position;
    const int64_t child_end = child == q ? e : EndOf(child);
    if (child_end <= end) {
      line->RemoveChild(child);
      if (child_end == end) {
        reached_end = false;
        break;
      }
      continue;
    }
    (void)child_start;
    child->length = int32_t(child_end - end);
    reached_end = false;
    break;
  }
  InsertAt(line, node, i);
  // What reaches past the line goes on at its end: with a line ending at 2048, a node at 1536 of
  // length 1024 is cut to 512 and the other 512 are placed at 2048. If no line or chord node is
  // found there, that rest is deleted.
  if (reached_end && line_end < end) {
    CompositionNode* more = node->CopyWithoutChildren();
    node->length = int32_t(line_end - t);
    more->length = int32_t(end - line_end);
    PlaceNode(int32_t(line_end), more);
  }
}

void Composition::DeleteRange(int32_t a, int32_t n) {
  UpdateLayout();
  const int32_t total = root_->length;
  a = std::max(0, a);
  if (a >= total || n <= 0) return;
  if (n > kLongestRange || int64_t(a) + n > total) n = total - a;
  // Track material is cut here for the whole range at once, which is why the nodes below are
  // deleted without anchoring phrases.
  RemoveTimeFromTracks(a, n);
  CompositionNode* p = FindAt(a, root_, -1);
  CompositionNode* q = FindAt(a + n, root_, -1);
  // q becomes the last node inside the range. One that reaches past the end is cut there, and its
  // left part remains q.
  if (q == nullptr || q->position == a + n) {
    q = FindAt(a + n - 1, root_, -1);
  } else if (q->position < a + n) {
    q->SplitAt(a + n - q->position);
  }
  p = FindAt(a, root_, -1);
  if (p != nullptr && p->position != a && p->level == kLevelChord) {
    CompositionNode* right = nullptr;
    // If the range lies within one node, the left part is still q and must give way to the right
    // one. For a node 0 to 1024 with a = 256 and n = 256, the first cut leaves 0 to 512, the
    // second 256 to 512, which is the new q.
    if (p->SplitAt(a - p->position, &right) && q == p) q = right;
  }
  int64_t sum = 0;
  while (sum < n) {
    // The search starts at a each time, because every deletion updates the layout and moves the
    // following nodes down to a.
    CompositionNode* node = FindAt(a, root_, -1);
    if (node == nullptr || node == root_) break;
    // Read before Delete frees the node.
    const bool was_last = node == q;
    const int32_t length = node->length;
    if (!node->Delete(false)) {
      // The only chord node of the song: the range covers all of it, so
      // the tree is rebuilt below.
      root_->DeleteChildren();
      break;
    }
    sum += length;
    if (was_last) break;
  }
  if (root_->CountChildren() == 0) {
    auto* part = new CompositionNode();
    part->SetName("Part 1");
    root_->AddChild(part);
    auto* line = new CompositionNode();
    line->SetName("Line 1");
    part->AddChild(line);
    line->AddChild(NewChordNode("AA", kMinimalChordLength));
    CommitStructure();
  }
}

// The nodes are freed while the list still points to them, so it must not own them, and no listed
// node may lie below another.
void Composition::DeleteNodes(TList<CompositionNode>& list) {
  for (int32_t i = 0; i < list.CountItems(); i++) list.ItemAt(i)->Delete(false);
}

// The tracks first copy the range, as the next step removes it from them. The node is only
// unhooked, not deleted, so it can be put back with MoveNodeTo or InsertNodeBefore.
void Composition::DeleteNodeWithTime(CompositionNode* node) {
  if (node == nullptr || node->parent == nullptr) return;
  for (Track* t : tracks_) t->CopyRange(node->position, node->length);
  RemoveTimeFromTracks(node->position, node->length);
  node->TakeOut();
  CommitStructure();
}

// The clipboard is the item list of the target composition itself, and a null target means this
// one. Nodes only partly inside the range are copied with just the part inside.
void Composition::CopyNodesToClipboard(int32_t a, int32_t n, Composition* target) {
  if (target == nullptr) target = this;
  target->MakeEmpty();
  target->clipboard_length = n;
  UpdateLayout();
  a = std::max(0, a);
  const int32_t total = root_->length;
  if (a >= total || n <= 0) return;
  if (int64_t(a) + n > total) n = total - a;
  if (FindAt(a, root_, -1) == nullptr) return;
  CompositionNode* q = FindAt(a + n, root_, -1);
  if (q == nullptr || q->position == a + n) q = FindAt(a + n - 1, root_, -1);
  int64_t tick = a;
  int64_t sum = 0;
  bool first = true;
  while (sum < n) {
    CompositionNode* node = FindAt(int32_t(tick), root_, -1);
    if (node == nullptr) break;
    CompositionNode* copy = node->CopyWithoutChildren();
    copy->ClearMarks();
    copy->parent = nullptr;
    if (first) copy->length -= a - node->position;
    // If one node holds both ends, this replaces the length set above: for a node 0 to 1024 with a
    // = 256 and n = 512, first 768, then 512.
    if (node == q && int64_t(a) + n < EndOf(node)) copy->length = int32_t(n - sum);
    first = false;
    // A copy without length would not move tick forward, and the loop would not end.
    if (copy->length <= 0) {
      delete copy;
      break;
    }
    target->AddItem(copy);
    tick += copy->length;
    sum += copy->length;
    if (node == q) break;
  }
}

void Composition::CopyRange(int32_t start, int32_t length) {
  CopyNodesToClipboard(start, length);
  for (Track* t : tracks_) t->CopyRange(start, length);
}

void Composition::CutRange(int32_t start, int32_t length) {
  CopyRange(start, length);
  DeleteRange(start, length);
}

// Marked chords need not adjoin. Marks at 0 to 256 and 512 to 768 report 0 and 768, but
// clipboard_length is 512, the sum of the copies. With nothing marked, the two outputs are not
// written.
void Composition::CopyMarkedChords(int32_t* first_start, int32_t* last_end) {
  MakeEmpty();
  clipboard_length = 0;
  UpdateLayout();
  TList<CompositionNode> marked;
  root_->CollectMarked(marked, kLevelChord, kLevelChord, false);
  if (marked.CountItems() == 0) return;
  if (first_start != nullptr) *first_start = marked.ItemAt(0)->position;
  const CompositionNode* last = marked.ItemAt(marked.CountItems() - 1);
  if (last_end != nullptr) *last_end = int32_t(EndOf(last));
  for (int32_t i = 0; i < marked.CountItems(); i++) {
    CompositionNode* copy = marked.ItemAt(i)->CloneTree();
    copy->parent = nullptr;
    AddItem(copy);
    clipboard_length += copy->length;
  }
}

int32_t Composition::PasteNodes(int32_t tick) {
  if (CountItems() == 0) return 0;
  tick = std::max(0, tick);
  UpdateLayout();
  if (tick >= root_->length) return 0;
  CompositionNode* node = FindAt(tick, root_, -1);
  if (node == nullptr) return 0;
  if (node->position != tick) node->SplitAt(tick - node->position);
  root_->ClearMarks();
  // Searched again, because after a split the node found first ends at tick and the new piece
  // starts there. Each copy goes before this same node, which keeps the clipboard order.
  CompositionNode* before = FindAt(tick, root_, -1);
  if (before == nullptr || before->parent == nullptr) return 0;
  CompositionNode* parent = before->parent;
  for (int32_t i = 0; i < CountItems(); i++) {
    CompositionNode* copy = ItemAt(i)->CloneTree();
    NameUnder(parent, copy);
    parent->InsertChildBefore(copy, before);
    copy->marked = true;
  }
  CommitStructure();
  return clipboard_length;
}

int32_t Composition::Paste(int32_t tick) {
  if (CountItems() > 0) PasteNodes(tick);
  for (Track* t : tracks_) t->PasteInsert(tick);
  return clipboard_length;
}

void Composition::PasteNodesOver(int32_t tick, Composition* source) {
  if (source == nullptr) source = this;
  if (source->CountItems() == 0) return;
  tick = std::max(0, tick);
  UpdateLayout();
  if (tick >= root_->length) return;
  CompositionNode* node = FindAt(tick, root_, -1);
  if (node != nullptr && node->position != tick) node->SplitAt(tick - node->position);
  root_->ClearMarks();
  int64_t running = tick;
  for (int32_t i = 0; i < source->CountItems(); i++) {
    CompositionNode* copy = source->ItemAt(i)->CloneTree();
    copy->parent = nullptr;
    copy->marked = true;
    // Read now, because PlaceNode may cut or delete the copy.
    const int32_t length = copy->length;
    PlaceNode(int32_t(running), copy);
    // PlaceNode finds its target by position, so the layout must be current before the next copy.
    MarkStructureChanged();
    UpdateLayout();
    running += length;
  }
  CommitStructure();
}

int32_t Composition::PasteOver(int32_t tick) {
  PasteNodesOver(tick, this);
  for (Track* t : tracks_) t->PasteAt(tick);
  return clipboard_length;
}

int32_t Composition::PasteTrackClipboards(int32_t tick) {
  for (Track* t : tracks_) t->PasteInsert(tick);
  return clipboard_length;
}

// All tracks copy relative to the earliest mark, which keeps their offsets to each other: marks at
// 512 to 1024 and 768 to 2048 give start 512 and length 1536. Without marks the start stays above
// the end and the clipboard length is kept.
void Composition::CopyTrackMarks() {
  int32_t start = INT32_MAX;
  int32_t end = INT32_MIN;
  for (Track* t : tracks_) {
    int32_t s = 0;
    int32_t e = 0;
    if (!t->MarkedRange(&s, &e)) continue;
    start = std::min(start, s);
    end = std::max(end, e);
  }
  if (start > end) return;
  clipboard_length = end - start;
  for (Track* t : tracks_) t->CopyMarked(start);
}

// Works like Delete, but the node survives and goes into out. It does not refuse the last chord
// node.
void CompositionNode::Detach(TList<CompositionNode>& out, bool keep_phrases) {
  if (parent == nullptr || composition == nullptr) return;
  Composition* c = composition;
  CompositionGuard guard(c);
  if (!guard.Entered()) return;
  if (keep_phrases) c->AnchorTrackPhrases();
  CompositionNode* up = parent;
  TakeOut();
  out.AddItem(this);
  RemoveEmptyAncestors(up);
  c->CommitStructure();
  if (keep_phrases) c->ReanchorTrackPhrases();
}

void Composition::InsertNodeBefore(CompositionNode* node, CompositionNode* existing,
                                   bool as_last_of_previous) {
  if (node == nullptr || existing == nullptr || existing->parent == nullptr) return;
  CompositionNode* parent = existing->parent;
  // Read before CommitStructure moves the existing node. The tracks then insert their own
  // clipboards at this tick, so these should hold the material that goes with the node.
  const int32_t old_position = existing->position;
  CompositionNode* grand = parent->parent;
  // Where two parents meet, one tick is both the end of the first and the start of the second. The
  // flag chooses the end of the first, if there is one.
  if (as_last_of_previous && IndexIn(parent, existing) == 0 && grand != nullptr) {
    const int32_t at = IndexIn(grand, parent);
    if (at > 0)
      grand->ChildAt(at - 1)->AddChild(node);
    else
      parent->InsertChildBefore(node, existing);
  } else {
    parent->InsertChildBefore(node, existing);
  }
  CommitStructure();
  for (Track* t : tracks_) t->PasteInsert(old_position);
}

// The node must already be out of the tree, as nothing here unhooks it. From the song's end
// onwards it is appended to the parent of the last node on its level.
void Composition::MoveNodeTo(CompositionNode* node, int32_t tick, bool as_last_of_previous) {
  if (node == nullptr) return;
  UpdateLayout();
  tick = std::max(0, tick);
  CompositionNode* found = NodeAtLevel(tick, node->level);
  if (found != nullptr && found != node) {
    InsertNodeBefore(node, found, as_last_of_previous);
    return;
  }
  if (tick < root_->length || root_->length <= 0) return;
  CompositionNode* last = NodeAtLevel(root_->length - 1, node->level);
  if (last == nullptr || last->parent == nullptr) return;
  last->parent->AddChild(node);
  CommitStructure();
  for (Track* t : tracks_) t->PasteInsert(tick);
}

// The trees change places, but phrases move one way: this composition deletes its own and takes
// those of the other, whose tracks end up empty. They move only if both have equally many tracks,
// paired by index.
void Composition::SwapContent(Composition* other) {
  if (other == nullptr || other == this) return;
  std::swap(root_, other->root_);
  root_->Adopt(this);
  other->root_->Adopt(other);
  if (CountTracks() == other->CountTracks()) {
    for (int32_t i = 0; i < CountTracks(); i++) {
      Track* mine = tracks_[size_t(i)];
      Track* theirs = other->tracks_[size_t(i)];
      for (PhraseInstance* p : mine->phrases) delete p;
      mine->phrases = std::move(theirs->phrases);
      theirs->phrases.clear();
      for (PhraseInstance* p : mine->phrases) p->track = mine;
    }
  }
  other->CommitStructure();
  CommitStructure();
}

namespace {
void NameByPaths(const CompositionNode* source, CompositionNode* copy) {
  copy->SetName(source->PathName().Text());
  for (int32_t i = 0; i < source->CountChildren() && i < copy->CountChildren(); i++)
    NameByPaths(source->ChildAt(i), copy->ChildAt(i));
}
}  // namespace

CompositionNode* CompositionNode::CloneAsAlias() const {
  CompositionNode* copy = CloneTree();
  NameByPaths(this, copy);
  return copy;
}

// An alias child, told by its name, loses all its children; a plain one is searched further down.
// The node this is called on is not tested itself.
void CompositionNode::DropAliasChildren() {
  for (int32_t i = 0; i < CountChildren(); i++) {
    CompositionNode* child = ChildAt(i);
    if (!child->HasPlainName())
      child->DeleteChildren();
    else
      child->DropAliasChildren();
  }
}

void CompositionNode::ReplaceWithCopy() {
  if (parent == nullptr || parent->CountChildren() == 0) return;
  CompositionNode* up = parent;
  Composition* owner = composition;
  CompositionNode* copy = CloneTree();
  NameUnder(up, copy);
  // Inserted before the old node is removed, so the copy takes its exact place and the parent is
  // never empty.
  up->InsertChildBefore(copy, this);
  up->RemoveChild(this);  // deletes this node: nothing of it is used below
  if (owner != nullptr) {
    owner->MarkStructureChanged();
    owner->UpdateLayout();
  }
}
