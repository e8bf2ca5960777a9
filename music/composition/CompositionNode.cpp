/*
 * Builds, searches, colours and stores the tree that gives a song its structure: a root, parts,
 * lines and the chord nodes under them. Scale, tempo, signature, chord, name style and text may be
 * left unset on a node; lookups climb through the parents to the nearest one that sets the value.
 * Nodes own their children, and Attach links a new child and gives it level, composition and
 * colour. Positions are not computed here, so the layout must be current before searching by tick.
 * A tree read from a buffer needs Adopt before its levels and owner are valid.
 */
#include "music/composition/CompositionNode.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "framework/storage/PBuffer.h"
#include "graphics/raster/ColorMath.h"
#include "music/composition/Composition.h"
#include "music/library/scales/ScaleDatabase.h"

namespace {

// Bits of the flag word in a node record; changing them would change how stored nodes are read.
constexpr uint32_t kSplitFlag = 0x1;
constexpr uint32_t kKeepFlag = 0x2;
// Tag, version, two empty names, six words, empty text, two absent flags,
// the child count and the closing int16.
constexpr int32_t kMinNodeRecordSize = 4 + 1 + 1 + 1 + 4 * 6 + 1 + 1 + 1 + 4 + 2;
// Parts share saturation, value and luminance, so they differ in hue alone.
constexpr uint8_t kPartSaturation = 255;
constexpr uint8_t kPartValue = 190;
constexpr int32_t kPartLuminance = 120;

// The target must hold 128 bytes. Longer text is cut and still terminated, and null gives an empty
// name.
void CopyName(char* out, const char* text) {
  snprintf(out, 128, "%s", text ? text : "");
}

// Looks at the first three notes only, so a chord with further notes above 0, 3, 7 or 0, 4, 7
// passes too.
bool IsMajorOrMinorTriad(const Chord& c) {
  return c.note_count >= 3 && c.notes[0] == 0 && (c.notes[1] == 3 || c.notes[1] == 4) &&
         c.notes[2] == 7;
}

// A library scale by name, or the built-in form when no library is loaded.
void LibraryScale(Scale& out, const char* scale_name) {
  if (GlobalScaleDatabase != nullptr && GlobalScaleDatabase->GetScaleByName(scale_name, out) == 0)
    return;
  out.ConstructWithNotes(scale_name, 0, nullptr);
}

}  // namespace

TimeSignature GlobalTimeSignature() {
  return TimeSignature{4, 4};
}

// Marks a node that asks for the global signature, as opposed to one that sets none and defers to
// its parent.
bool IsGlobalSignatureMarker(const TimeSignature& s) {
  return s.beats == kGlobalSignatureBeats && s.beat_unit == kGlobalSignatureUnit;
}

CompositionNode::CompositionNode() {
  // An empty name means the node has no scale of its own, and EffectiveScale climbs past it.
  scale.name[0] = 0;
}

CompositionNode::~CompositionNode() {
  delete children;
}

// A negative index appends. Only the child itself gets its level and composition; a subtree below
// it keeps its old values until SetLevelsFrom runs.
void CompositionNode::Attach(CompositionNode* child, int32_t index) {
  if (children == nullptr) children = new TOwnedList<CompositionNode>(true);
  child->parent = this;
  if (index < 0)
    children->AddItem(child);
  else
    children->AddItem(child, index);
  child->level = level + 1;
  child->composition = composition;
  // Comes last because colouring reads the child's parent, level and place in the list.
  ColorAfterAdd(child);
}

// A new part is coloured together with its lines. A new line makes its part go through its lines
// again, where those that already have a colour keep it.
void CompositionNode::ColorAfterAdd(CompositionNode* child) {
  if (level == kLevelRoot)
    AssignColors(child, false);
  else if (level == kLevelPart)
    AssignColors(this, false);
}

void CompositionNode::AddChild(CompositionNode* child) {
  Attach(child, -1);
}

// If the existing node is not a child here, the index is -1 and the new one is appended.
void CompositionNode::InsertChildBefore(CompositionNode* child, CompositionNode* existing) {
  int32_t index = children ? children->IndexOf(existing) : -1;
  Attach(child, index);
}

// Appends when the existing node is not found; without the test, -1 plus 1 would put the child
// first.
void CompositionNode::InsertChildAfter(CompositionNode* child, CompositionNode* existing) {
  int32_t index = children ? children->IndexOf(existing) : -1;
  Attach(child, index < 0 ? -1 : index + 1);
}

void CompositionNode::RemoveChild(CompositionNode* child) {
  if (children == nullptr) return;
  int32_t index = children->IndexOf(child);
  if (index >= 0) children->RemoveItemAt(index);
}

void CompositionNode::DeleteChildren() {
  if (children) children->MakeEmpty();
}

// A null source copies this node. The copy keeps the source's parent pointer without being in that
// parent's list, so the caller has to attach it. The marked and changed flags are not carried
// over.
CompositionNode* CompositionNode::CloneTree(const CompositionNode* source) const {
  if (source == nullptr) source = this;
  auto* copy = new CompositionNode();
  memcpy(copy->name, source->name, sizeof name);
  memcpy(copy->stored_parent_name, source->stored_parent_name, sizeof stored_parent_name);
  copy->parent = source->parent;
  copy->level = source->level;
  copy->composition = source->composition;
  copy->split = source->split;
  copy->scale = source->scale;
  copy->tempo = source->tempo;
  copy->time_signature = source->time_signature;
  copy->length = source->length;
  copy->position = source->position;
  copy->color = source->color;
  copy->hue_counter = source->hue_counter;
  copy->chord = source->chord;
  copy->name_style = source->name_style;
  copy->voice_leading_mode = source->voice_leading_mode;
  copy->previous_chord = source->previous_chord;
  copy->always_mark_scale = source->always_mark_scale;
  copy->always_mark_tempo = source->always_mark_tempo;
  copy->always_mark_signature = source->always_mark_signature;
  copy->text = source->text;
  copy->keep = source->keep;
  if (source->children) {
    copy->children = new TOwnedList<CompositionNode>(true);
    for (int32_t i = 0; i < source->children->CountItems(); i++) {
      CompositionNode* child = CloneTree(source->children->ItemAt(i));
      // The recursive call copied the parent of the original, so it is redirected to the new node.
      // The child is added directly because Attach could give a colour to a copy whose source has
      // none.
      child->parent = copy;
      copy->children->AddItem(child);
    }
  }
  return copy;
}

// Renders each chord under its effective scale, which is found through the parents, so the tree
// must be linked before this runs. Marks and change flags are cleared on the way.
void CompositionNode::SetLevelsFrom(int32_t depth, Composition* owner) {
  composition = owner;
  level = depth;
  marked = false;
  changed = false;
  Scale fallback;
  chord.Render(&EffectiveScale(fallback));
  for (int32_t i = 0; i < CountChildren(); i++) ChildAt(i)->SetLevelsFrom(depth + 1, owner);
}

// Numbering starts at 0 on this node, so it is meant for the root. The change markers are updated
// once, after the whole tree has its owner.
void CompositionNode::Adopt(Composition* owner) {
  SetLevelsFrom(0, owner);
  if (owner) owner->UpdateChangeMarkers();
}

CompositionNode* CompositionNode::Root() {
  CompositionNode* node = this;
  while (node->parent) node = node->parent;
  return node;
}

// The climb begins at the parent, so a node is not its own descendant.
bool CompositionNode::IsDescendantOf(const CompositionNode* node) const {
  for (const CompositionNode* p = parent; p; p = p->parent)
    if (p == node) return true;
  return false;
}

// Returns the node itself when it is this one or lies below, otherwise null.
CompositionNode* CompositionNode::Contains(CompositionNode* node) {
  if (node == this) return node;
  for (int32_t i = 0; i < CountChildren(); i++)
    if (ChildAt(i)->Contains(node)) return node;
  return nullptr;
}

// A node is tested before its children, so of several equal names the one met first from the top
// is returned.
CompositionNode* CompositionNode::FindByName(const char* wanted) {
  if (wanted == nullptr) return nullptr;
  if (strcmp(name, wanted) == 0) return this;
  for (int32_t i = 0; i < CountChildren(); i++)
    if (CompositionNode* found = ChildAt(i)->FindByName(wanted)) return found;
  return nullptr;
}

CompositionNode* CompositionNode::FindByPath(const char* path) {
  if (path == nullptr) return nullptr;
  char copy[512];
  snprintf(copy, sizeof copy, "%s", path);
  const char* rest = copy[0] == '/' ? copy + 1 : copy;
  if (rest[0] == 0) return this;
  const char* slash = strchr(rest, '/');
  size_t n = slash ? size_t(slash - rest) : strlen(rest);
  for (int32_t i = 0; i < CountChildren(); i++) {
    CompositionNode* child = ChildAt(i);
    // Comparing the lengths first keeps Part 1 from matching Part 10. The first child with the
    // name decides; a later one of the same name is not tried.
    if (strlen(child->name) == n && strncmp(child->name, rest, n) == 0)
      return child->FindByPath(slash ? slash : "");
  }
  return nullptr;
}

// Children are asked first, so the deepest node at the tick is returned. The end is exclusive: a
// node from 0 to 1024 does not hold tick 1024, and one of length 0 holds none.
CompositionNode* CompositionNode::FindFirstAt(int32_t tick) {
  for (int32_t i = 0; i < CountChildren(); i++)
    if (CompositionNode* found = ChildAt(i)->FindFirstAt(tick)) return found;
  if (tick >= position && tick < position + length) return this;
  return nullptr;
}

bool CompositionNode::HasChildNamed(const char* wanted) const {
  for (int32_t i = 0; i < CountChildren(); i++)
    if (strcmp(ChildAt(i)->name, wanted) == 0) return true;
  return false;
}

bool CompositionNode::HasOwnTimeSignature() const {
  return time_signature.IsValid();
}

// Checks the optional start node and the nodes below this one, but not this node itself.
bool CompositionNode::AnyTimeSignature(const CompositionNode* start) const {
  if (start != nullptr && start->HasOwnTimeSignature()) return true;
  for (int32_t i = 0; i < CountChildren(); i++) {
    const CompositionNode* child = ChildAt(i);
    if (child->HasOwnTimeSignature() || child->AnyTimeSignature()) return true;
  }
  return false;
}

// Lists a node before its children, which keeps tree order. Levels outside the range are left out
// but still descended through.
void CompositionNode::CollectByLevel(TList<CompositionNode>& list, int32_t lowest, int32_t highest,
                                     bool include_aliases) {
  if (level >= lowest && level <= highest && (include_aliases || HasPlainName()))
    list.AddItem(this);
  for (int32_t i = 0; i < CountChildren(); i++)
    ChildAt(i)->CollectByLevel(list, lowest, highest, include_aliases);
}

// An unmarked node does not hide marked ones below it.
void CompositionNode::CollectMarked(TList<CompositionNode>& list, int32_t lowest, int32_t highest,
                                    bool include_aliases) {
  if (marked && level >= lowest && level <= highest && (include_aliases || HasPlainName()))
    list.AddItem(this);
  for (int32_t i = 0; i < CountChildren(); i++)
    ChildAt(i)->CollectMarked(list, lowest, highest, include_aliases);
}

// The call must not delete the node it receives, since that node's children are visited next.
void CompositionNode::ForEachInTree(const std::function<void(CompositionNode*)>& call) {
  call(this);
  for (int32_t i = 0; i < CountChildren(); i++) ChildAt(i)->ForEachInTree(call);
}

// Compares only this node's level, tempo, signature, chord and scale. Names, lengths, positions
// and children may differ.
bool CompositionNode::SameContent(const CompositionNode* other) const {
  if (other == nullptr || other->level != level || other->tempo != tempo) return false;
  if (!other->time_signature.Equals(time_signature)) return false;
  if (strcmp(chord.name, other->chord.name) != 0 || !chord.Equals(&other->chord)) return false;
  return strcmp(scale.name, other->scale.name) == 0 && scale.Equals(&other->scale);
}

void CompositionNode::ClearMarks() {
  ForEachInTree([](CompositionNode* n) { n->marked = false; });
}

void CompositionNode::MarkAll() {
  ForEachInTree([](CompositionNode* n) { n->marked = true; });
}

// Adds to the marks already set. The range excludes its end and an overlap is enough: a node from
// 0 to 1024 is marked by 512 to 2048 but not by 1024 to 2048.
void CompositionNode::MarkRange(int32_t a, int32_t b) {
  ForEachInTree([a, b](CompositionNode* n) {
    if (n->position < b && a < n->position + n->length) n->marked = true;
  });
}

void CompositionNode::SetName(const char* text) {
  CopyName(name, text);
}

// Proposes the first free name without adding a child. Parts and lines get the lowest unused
// number, so Part 1 and Part 3 give Part 2. Below the line level the output is left untouched.
void CompositionNode::MakeChildName(char* out, int32_t size) const {
  char candidate[128];
  if (level == kLevelRoot || level == kLevelPart) {
    const char* format = level == kLevelRoot ? "Part %d" : "Line %d";
    for (int32_t n = 1;; n++) {
      snprintf(candidate, sizeof candidate, format, n);
      if (!HasChildNamed(candidate)) break;
    }
  } else if (level == kLevelLine) {
    bool found = false;
    for (char c = 'A'; c <= 'Z' && !found; c++) {
      candidate[0] = c;
      candidate[1] = 0;
      found = !HasChildNamed(candidate);
    }
    // With all 26 letters taken, names go on as A1, A2 and so on.
    for (int32_t n = 1; !found; n++) {
      snprintf(candidate, sizeof candidate, "A%d", n);
      found = !HasChildNamed(candidate);
    }
  } else {
    return;
  }
  snprintf(out, size_t(size), "%s", candidate);
}

// Numbers follow the place in the list. Children without a plain name keep theirs but still count,
// so one in second place leaves Part 1 and Part 3 around it.
void CompositionNode::RenumberChildren() {
  for (int32_t i = 0; i < CountChildren(); i++) {
    CompositionNode* child = ChildAt(i);
    if (!child->HasPlainName()) continue;
    if (level == kLevelRoot)
      snprintf(child->name, sizeof child->name, "Part %d", i + 1);
    else if (level == kLevelPart)
      snprintf(child->name, sizeof child->name, "Line %d", i + 1);
    else
      snprintf(child->name, sizeof child->name, "%c", char('A' + i));
  }
}

const char* CompositionNode::BaseName() const {
  const char* slash = strrchr(name, '/');
  return slash ? slash + 1 : name;
}

PString CompositionNode::PathName() const {
  if (parent == nullptr) return PString("/");
  PString path;
  for (const CompositionNode* n = this; n->parent != nullptr; n = n->parent) {
    PString part("/");
    part.AppendText(n->name);
    part.AppendText(path.Text());
    path = part;
  }
  return path;
}

// Unlike PathName, this includes the root's name, in quotes.
PString CompositionNode::DisplayPath() const {
  PString path;
  for (const CompositionNode* n = this; n != nullptr; n = n->parent) {
    PString part;
    if (n->parent == nullptr) {
      part.AppendText("\"");
      part.AppendText(n->name);
      part.AppendText("\"");
    } else {
      part.AppendText(n->name);
    }
    if (path.Length() > 0) {
      part.AppendText("\xE2\x96\xB8");
      part.AppendText(path.Text());
    }
    path = part;
  }
  return path;
}

// The result refers either to a node's own scale or to the caller's fallback, so the fallback must
// outlive it. The source becomes null when no node sets a scale and Major on base 0 is used.
const Scale& CompositionNode::EffectiveScale(Scale& fallback,
                                             const CompositionNode** source) const {
  for (const CompositionNode* n = this; n; n = n->parent) {
    if (n->scale.name[0] == 0) continue;
    if (source) *source = n;
    if (strcmp(n->scale.name, "Auto") != 0) return n->scale;
    Chord chord_fallback;
    // An Auto scale follows the chord in force at the node that was asked, not at the ancestor
    // holding the Auto scale, so each chord below can get a different one.
    const Chord& c = EffectiveChord(chord_fallback);
    fallback = n->scale;
    if (IsMajorOrMinorTriad(c)) {
      // Notes 0, 3, 7 on base 9 give Minor on base 9; a second note of 4 gives Major.
      LibraryScale(fallback, c.notes[1] == 3 ? "Minor" : "Major");
      fallback.SetBase(c.base);
    } else {
      // Other chords give no scale to derive, which the empty name tells the caller.
      fallback.name[0] = 0;
    }
    return fallback;
  }
  if (source) *source = nullptr;
  LibraryScale(fallback, "Major");
  fallback.SetBase(0);
  return fallback;
}

// Zero and negative tempos defer to the parent, except for the global marker, which ends the
// climb. The source stays null when the global tempo is returned.
float CompositionNode::EffectiveTempo(const CompositionNode** source) const {
  if (source) *source = nullptr;
  for (const CompositionNode* n = this; n; n = n->parent) {
    if (n->tempo == kGlobalTempoMarker) return kGlobalTempo;
    if (n->tempo > 0.0f) {
      if (source) *source = n;
      return n->tempo;
    }
  }
  return kGlobalTempo;
}

TimeSignature CompositionNode::EffectiveTimeSignature(const CompositionNode** source) const {
  if (source) *source = nullptr;
  for (const CompositionNode* n = this; n; n = n->parent) {
    // The marker stops the search even if an ancestor has a signature of its own.
    if (IsGlobalSignatureMarker(n->time_signature)) break;
    if (n->time_signature.IsValid()) {
      if (source) *source = n;
      return n->time_signature;
    }
  }
  return GlobalTimeSignature();
}

// The node's own chord comes before its ancestors'. If none is valid, the caller's fallback is
// filled with a chord without notes, and must outlive the reference.
const Chord& CompositionNode::EffectiveChord(Chord& fallback) const {
  for (const CompositionNode* n = this; n; n = n->parent)
    if (n->chord.IsValid()) return n->chord;
  fallback.ConstructWithNotes("tmp", 0, nullptr, 0, -1, false);
  return fallback;
}

int32_t CompositionNode::EffectiveNameStyle() const {
  for (const CompositionNode* n = this; n; n = n->parent)
    if (n->name_style >= 0) return n->name_style;
  return -1;
}

PString CompositionNode::EffectiveText(const CompositionNode** source) const {
  const CompositionNode* top = this;
  for (const CompositionNode* n = this; n; n = n->parent) {
    top = n;
    if (n->text.Length() > 0) {
      if (source) *source = n;
      return n->text;
    }
  }
  // With no text found, the source is the topmost node rather than null, as it would be for scale
  // or tempo.
  if (source) *source = top;
  return PString();
}

// Colour 0 means not yet assigned, and existing colours stay unless force is set. Parents are
// coloured before their children because a line takes its colour from its part.
void CompositionNode::AssignColors(CompositionNode* node, bool force) {
  if (node == nullptr) return;
  if (node->level == kLevelPart) {
    if ((force || node->color == 0) && node->parent != nullptr) {
      uint8_t r, g, b;
      // Only the low byte of the counter is the hue, so it wraps round: 260 gives hue 4.
      HsvToRgb(uint8_t(node->parent->hue_counter & 0xFF), kPartSaturation, kPartValue, &r, &g, &b);
      node->parent->hue_counter += kPartHueStep;
      MatchLuminance(&r, &g, &b, kPartLuminance);
      // The full alpha byte keeps an assigned colour from ever being 0.
      node->color = 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
    }
  } else if (node->level == kLevelRoot) {
    // Starting again from the first hue makes a forced recolouring depend only on the order of the
    // parts.
    if (force) node->hue_counter = kFirstPartHue;
  } else {
    if ((force || node->color == 0) && node->parent != nullptr) {
      uint32_t base = node->parent->color;
      int32_t index = node->parent->children ? node->parent->children->IndexOf(node) : 0;
      // Lines at index 0, 2 and so on take the part's colour, and those between get a shade of it,
      // so neighbours differ.
      node->color = (index & 1) ? BlendColors(base, kOddLineShade) : base;
    }
    // Returning here ends the descent, so chord nodes below a line are not coloured through it.
    return;
  }
  for (int32_t i = 0; i < node->CountChildren(); i++) AssignColors(node->ChildAt(i), force);
}

PString CompositionNode::DumpText(int32_t depth) const {
  PString out;
  for (int32_t i = 0; i < depth; i++) out.AppendText("  ");
  out.Append(
      FormatString("%s (pos=%d, len=%d, color=0x%X)\n", name, position / 256, length / 256, color));
  for (int32_t i = 0; i < CountChildren(); i++) out.Append(ChildAt(i)->DumpText(depth + 1));
  return out;
}

// Writes the children inside their parent's record. ReadNested reads the same fields in the same
// order, so both have to change together.
status_t CompositionNode::Write(PBuffer& buffer) const {
  buffer.WriteInt32(int32_t(kNodeRecordTag));
  buffer.WriteUInt8(kNodeRecordVersion);
  buffer.WriteText(name);
  buffer.WriteText(parent ? parent->name : "");
  buffer.WriteFloat(tempo);
  time_signature.Write(buffer);
  buffer.WriteInt32(length);
  buffer.WriteInt32(name_style);
  buffer.WriteInt32(voice_leading_mode);
  buffer.WriteUInt32(color);
  buffer.WriteUInt32((split ? kSplitFlag : 0) | (keep ? kKeepFlag : 0));
  buffer.WriteString(text);
  // An unset scale or chord costs one zero byte and no record.
  bool has_scale = scale.name[0] != 0;
  buffer.WriteUInt8(has_scale ? 1 : 0);
  if (has_scale) scale.WriteRecord(buffer);
  bool has_chord = chord.name[0] != 0;
  buffer.WriteUInt8(has_chord ? 1 : 0);
  if (has_chord) chord.WriteRecord(buffer);
  buffer.WriteInt32(CountChildren());
  for (int32_t i = 0; i < CountChildren(); i++) ChildAt(i)->Write(buffer);
  buffer.WriteInt16(0);
  return kOk;
}

status_t CompositionNode::Read(PBuffer& buffer) {
  return ReadNested(buffer, 0);
}

// A buffer that does not start with a node record is rewound and the node keeps its content.
// Errors after that leave the node partly filled, so the caller should discard it.
status_t CompositionNode::ReadNested(PBuffer& buffer, int32_t depth) {
  if (buffer.Remaining() < 5) return kError;
  int32_t start = buffer.Position();
  if (buffer.ReadUInt32() != kNodeRecordTag || buffer.ReadUInt8() != kNodeRecordVersion) {
    buffer.SetPosition(start);
    return kError;
  }
  // Bounds the recursion, so a deeply nested stream cannot exhaust the stack.
  if (depth > kMaxNodeRecordDepth) return kError;

  // The node may have been in use, as the root is on a second load, so old values and children are
  // cleared before reading.
  level = 0;
  composition = nullptr;
  parent = nullptr;
  tempo = 0.0f;
  time_signature = TimeSignature{0, 0};
  name[0] = 0;
  stored_parent_name[0] = 0;
  scale.name[0] = 0;
  chord.name[0] = 0;
  length = 0;
  position = 0;
  delete children;
  children = nullptr;

  buffer.ReadString(name, sizeof name);
  buffer.ReadString(stored_parent_name, sizeof stored_parent_name);
  tempo = buffer.ReadFloat();
  time_signature.Read(buffer);
  // Stored markers become actual global values, so after loading the node has a tempo or signature
  // of its own.
  if (tempo == kGlobalTempoMarker) tempo = kGlobalTempo;
  if (IsGlobalSignatureMarker(time_signature)) time_signature = GlobalTimeSignature();
  // A negative length has no meaning; it would run positions backwards.
  length = std::max(0, buffer.ReadInt32());
  name_style = buffer.ReadInt32();
  voice_leading_mode = buffer.ReadInt32();
  color = buffer.ReadUInt32();
  uint32_t flags = buffer.ReadUInt32();
  split = (flags & kSplitFlag) != 0;
  keep = (flags & kKeepFlag) != 0;
  buffer.ReadStringInto(text);
  if (buffer.ReadUInt8() != 0) scale.ReadRecord(buffer);
  if (buffer.ReadUInt8() != 0) chord.ReadRecord(buffer);
  int32_t count = buffer.ReadInt32();
  // A record takes at least 40 bytes, so 100 remaining bytes can hold no more than two children. A
  // larger count is refused before any node is allocated.
  if (count < 0 || count > buffer.Remaining() / kMinNodeRecordSize) return kError;
  for (int32_t i = 0; i < count; i++) {
    auto* child = new CompositionNode();
    if (child->ReadNested(buffer, depth + 1) != kOk) {
      // Not attached yet, so it is freed here; children read earlier already belong to this node.
      delete child;
      return kError;
    }
    // Attached only after reading, because reading clears the child's parent. Each node reads
    // itself as level 0, so the level given here is provisional until Adopt.
    Attach(child, -1);
  }
  buffer.ReadInt16();
  return kOk;
}
