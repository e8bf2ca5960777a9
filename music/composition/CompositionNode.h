#pragma once

#include <cstdint>
#include <functional>

#include "framework/support/FourCC.h"
#include "framework/support/PString.h"
#include "framework/support/Status.h"
#include "framework/support/TList.h"
#include "music/library/chords/Chord.h"
#include "music/library/scales/Scale.h"
#include "music/notes/TimeSignature.h"

class Composition;
class PBuffer;

constexpr uint32_t kNodeRecordTag = FrameworkTag("frag");
constexpr uint8_t kNodeRecordVersion = 1;
// A record may hold records nested this many levels below it; a normal tree
// needs three.
constexpr int32_t kMaxNodeRecordDepth = 16;

// Node levels.
constexpr int32_t kLevelRoot = 0;
constexpr int32_t kLevelPart = 1;
constexpr int32_t kLevelLine = 2;
constexpr int32_t kLevelChord = 3;

// Own tempo -2: the global default tempo. Own signature 0/255: the global
// default signature.
constexpr float kGlobalTempoMarker = -2.0f;
constexpr int8_t kGlobalSignatureBeats = 0;
constexpr uint8_t kGlobalSignatureUnit = 255;
constexpr float kGlobalTempo = 120.0f;
constexpr int32_t kFirstPartHue = 91;
constexpr int32_t kPartHueStep = 39;
// The lighter shade of every second line of a part.
constexpr uint32_t kOddLineShade = 0x50FFFFFF;

// One cell of a composition's structure: the root (level 0), parts (1),
// lines (2) and chord nodes (3). A node may carry its own tempo, signature,
// scale, chord and text; without them it inherits from its ancestors.
// Lengths are stored, positions come from the layout. Owned by its parent
// (the root by its composition); used under the composition's lock.
class CompositionNode {
 public:
  CompositionNode();
  ~CompositionNode();
  CompositionNode(const CompositionNode&) = delete;
  CompositionNode& operator=(const CompositionNode&) = delete;

  char name[128] = {};
  char stored_parent_name[128] = {};  // as read from a file; not used otherwise
  CompositionNode* parent = nullptr;
  int32_t level = 0;
  Composition* composition = nullptr;
  bool marked = false;
  bool changed = false;
  bool split = false;  // first half of a split; may merge with its next sibling
  Scale scale;         // own scale; "Auto" follows the chord
  float tempo = 0.0f;  // > 0 own, kGlobalTempoMarker global, else inherited
  TimeSignature time_signature{0, 0};
  int32_t length = 0;    // ticks
  int32_t position = 0;  // ticks, from the layout
  uint32_t color = 0;    // 0 = not yet coloured
  int32_t hue_counter = kFirstPartHue;
  Chord chord;
  int32_t name_style = -1;
  int32_t voice_leading_mode = -1;
  Chord previous_chord;
  // Where the effective scale, tempo and signature change (tempo map).
  const CompositionNode* scale_source = nullptr;
  const CompositionNode* tempo_source = nullptr;
  const CompositionNode* signature_source = nullptr;
  bool scale_changes = false;
  bool tempo_changes = false;
  bool signature_changes = false;
  bool always_mark_scale = false;
  bool always_mark_tempo = false;
  bool always_mark_signature = false;
  PString text;
  bool keep = false;
  // Created with the first child.
  TOwnedList<CompositionNode>* children = nullptr;

  int32_t CountChildren() const { return children ? children->CountItems() : 0; }
  CompositionNode* ChildAt(int32_t index) const {
    return children ? children->ItemAt(index) : nullptr;
  }
  // Names beginning with '.' or '/' mark alias entries.
  bool HasPlainName() const { return name[0] != '.' && name[0] != '/'; }

  void AddChild(CompositionNode* child);
  void InsertChildBefore(CompositionNode* child, CompositionNode* existing);
  void InsertChildAfter(CompositionNode* child, CompositionNode* existing);
  void RemoveChild(CompositionNode* child);
  void DeleteChildren();
  CompositionNode* CloneTree(const CompositionNode* source = nullptr) const;
  void Adopt(Composition* owner);

  CompositionNode* Root();
  bool IsDescendantOf(const CompositionNode* node) const;
  CompositionNode* Contains(CompositionNode* node);
  CompositionNode* FindByName(const char* wanted);
  CompositionNode* FindByPath(const char* path);
  CompositionNode* FindFirstAt(int32_t tick);
  bool HasChildNamed(const char* wanted) const;
  bool AnyTimeSignature(const CompositionNode* start = nullptr) const;
  void CollectByLevel(TList<CompositionNode>& list, int32_t lowest, int32_t highest,
                      bool include_aliases);
  void ForEachInTree(const std::function<void(CompositionNode*)>& call);
  bool SameContent(const CompositionNode* other) const;

  void ClearMarks();
  void MarkAll();
  void MarkRange(int32_t a, int32_t b);
  void CollectMarked(TList<CompositionNode>& list, int32_t lowest, int32_t highest,
                     bool include_aliases);

  void SetName(const char* text);

  // ---- tree algorithms (CompositionStructure.cpp) ----
  // Cuts off the part from `offset` on as a new sibling after this node
  // (the parent's next free name; chord, scale, tempo and signature
  // copied). False for an offset outside (0, length), no parent or an
  // alias entry.
  bool SplitAt(int32_t offset, CompositionNode** out = nullptr);
  // The child holding the tick, cut there: the piece from the tick on (a
  // full copy of the child, same name) is returned; the child itself when
  // it starts at the tick; null when no child holds it.
  CompositionNode* SplitChildAt(int32_t tick);
  // A line: an empty copy follows it and takes the chord nodes from the
  // tick on.
  void SplitLineAt(int32_t tick);
  // Takes over the children of the node right after it (or of the first
  // child of the next parent); the emptied node is taken out and deleted.
  void JoinWith(CompositionNode* next);
  // Lines scale their chord nodes from one time signature to another.
  void Retime(const TimeSignature& old_signature, const TimeSignature& new_signature,
              bool keep_length);
  // Chords (not relative ones) move by the semitones; with scales, own
  // scales too.
  void Transpose(int32_t semitones, bool with_scales);
  // Takes the node out of its parent (or out of this composition's
  // clipboard list) without deleting it.
  void TakeOut();
  // Deletes the node (and a parent left empty) under the composition's
  // lock; the only chord node of the only line of the only part stays.
  // With `keep_phrases` the tracks' phrases are anchored around the change.
  // True when something was deleted.
  bool Delete(bool keep_phrases);
  // Relative chords of the subtree become notes of their effective scales.
  void ResolveChordsInScale();
  // Chords of the subtree that do not fit their effective scale; with a
  // counter the count is added to it and -1 returned when it is above 0.
  int32_t CountUnfittingChords(int32_t* counter = nullptr);
  // As Delete for a node of any level, but the node goes into `out`
  // instead of being deleted.
  void Detach(TList<CompositionNode>& out, bool keep_phrases);
  // Chords of the subtree rebuilt degree by degree from the notes of the
  // scale; only nodes whose effective scale is that very object take the
  // new chord. Needs the chord library (lookup by intervals).
  void FitChordsToScale(const Scale& scale);
  // A deep copy whose nodes are alias entries named by their paths ("/"
  // for the root, "/Part 1/Line 1/A" below).
  CompositionNode* CloneAsAlias() const;
  // Alias entries of the subtree lose their children.
  void DropAliasChildren();
  // The node is replaced in its parent by a deep copy under a fresh name
  // (this node is deleted).
  void ReplaceWithCopy();
  // The chord library's automatic voicing: switched on, the chord takes the
  // voicing nearest `previous` in the scale; off, its own voicing returns.
  // The node takes `chord` while the phrases under it keep sounding the
  // same: their pitches are frozen first and designated anew against the
  // new harmony afterwards; every track is dirty for regeneration. The
  // number of tracks.
  int32_t SetChordKeepingPitches(const Chord& new_chord);
  // By default the chord's own voice leading; tests install their own, null
  // restores the default.
  using AutoVoiceFunction = void (*)(Chord& chord, bool on, const Chord* previous,
                                     const Scale* scale);
  static void SetAutoVoice(AutoVoiceFunction function);
  static AutoVoiceFunction AutoVoice();
  // Run on the root: chords voiced towards their predecessors through the
  // whole song (1), restarting at every part (2) or line (3); 0 gives the
  // chords their own voicings back. The mode is stored on the root.
  void PropagateVoiceLeading(int32_t mode);
  // A copy of every field but the children.
  CompositionNode* CopyWithoutChildren() const;
  // A name no child has yet: "Part %d" under the root, "Line %d" under a
  // part, "A".."Z" then "A%d" under a line; under a chord node `out` is left.
  void MakeChildName(char* out, int32_t size) const;
  void RenumberChildren();
  const char* BaseName() const;
  PString PathName() const;
  PString DisplayPath() const;

  // Inherited values. The scale and chord come back as a reference to the
  // node's own object when one is set (callers may compare identities), or
  // to `fallback`, which receives the "Auto" or default result by value.
  const Scale& EffectiveScale(Scale& fallback, const CompositionNode** source = nullptr) const;
  float EffectiveTempo(const CompositionNode** source = nullptr) const;
  TimeSignature EffectiveTimeSignature(const CompositionNode** source = nullptr) const;
  const Chord& EffectiveChord(Chord& fallback) const;
  int32_t EffectiveNameStyle() const;
  PString EffectiveText(const CompositionNode** source = nullptr) const;
  bool HasOwnTimeSignature() const;

  // Part colours walk the hue; lines take their part's colour.
  static void AssignColors(CompositionNode* node, bool force);

  // One line per node, indented by two spaces per depth.
  PString DumpText(int32_t depth = 0) const;

  // The 'frag' record with the subtree.
  status_t Write(PBuffer& buffer) const;
  // 0, or -1 (the node untouched when the header is refused; children read
  // before a failing child stay).
  status_t Read(PBuffer& buffer);

 private:
  status_t ReadNested(PBuffer& buffer, int32_t depth);
  void Attach(CompositionNode* child, int32_t index);
  void ColorAfterAdd(CompositionNode* child);
  void SetLevelsFrom(int32_t depth, Composition* owner);
};

// The global default signature, sanitised: 4/4.
TimeSignature GlobalTimeSignature();
bool IsGlobalSignatureMarker(const TimeSignature& signature);
