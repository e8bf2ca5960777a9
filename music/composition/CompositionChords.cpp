// Chord nodes: fitting and resolving chords in their scales, transposing
// them, and turning chord lists into chord nodes.
#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <vector>

#include "framework/support/PString.h"
#include "music/composition/Composition.h"
#include "music/composition/Track.h"
#include "music/library/progressions/ChordDatabase.h"
#include "music/notes/TimeSignature.h"
#include "music/phrases/instances/PhraseInstance.h"

namespace {
// Length given to inserted chords whose own length is zero or negative.
constexpr int32_t kDefaultChordLength = 1024;
constexpr int32_t kInsertGrid = 32;
constexpr int32_t kReplaceGrid = 256;
// Not above zero, so EffectiveTempo does not take it for a tempo of the node's own.
constexpr float kInheritedTempo = -1.0f;

// Allocates a node that belongs to the caller until it is put into a tree. The 0/0 signature means
// the node sets none, the same reset value that ReadNested uses.
CompositionNode* NewChordNode(const Chord& chord, int32_t length, float tempo) {
  auto* node = new CompositionNode();
  node->chord = chord;
  node->length = length;
  node->tempo = tempo;
  node->time_signature = TimeSignature{0, 0};
  node->marked = false;
  return node;
}
}  // namespace

// Works from the top down and changes only relative chords; a node without a valid chord is passed
// over, but its children are still visited.
void CompositionNode::ResolveChordsInScale() {
  if (chord.IsValid() && chord.relative) {
    // EffectiveScale may return a reference to this object, so it has to live as long as the scale
    // is in use.
    Scale fallback;
    chord.ResolveInScale(&EffectiveScale(fallback), false);
  }
  for (int32_t i = 0; i < CountChildren(); i++) ChildAt(i)->ResolveChordsInScale();
}

// Has two result forms. With a null counter it returns the plain number of misfits in the subtree.
// With a counter it adds that number to it and returns -1 or 0: two misfits on a counter at 0
// leave 2 and return -1.
int32_t CompositionNode::CountUnfittingChords(int32_t* counter) {
  int32_t count = 0;
  if (chord.IsValid()) {
    Scale fallback;
    // Asked on a copy: finding the degree rewrites the chord.
    Chord probe(chord);
    if (!probe.FindScaleDegree(&EffectiveScale(fallback), false)) count++;
  }
  // The null counter makes the children return plain counts; with a counter they would return -1
  // or 0, which cannot be summed.
  for (int32_t i = 0; i < CountChildren(); i++) count += ChildAt(i)->CountUnfittingChords(nullptr);
  if (counter == nullptr) return count;
  *counter += count;
  // Tests the running total, so a counter that came in above zero gives -1 even if this subtree
  // fits.
  return *counter > 0 ? -1 : 0;
}

int32_t Composition::ResolveChordsInScale(CompositionNode* node) {
  (node != nullptr ? node : root_)->ResolveChordsInScale();
  return 0;
}

// Returns -1 when at least one chord does not fit and 0 otherwise. The message is emptied when all
// fit, so a text from an earlier check does not stay behind.
int32_t Composition::CheckChordsFitScale(CompositionNode* node, PString* message) {
  int32_t count = 0;
  const int32_t result = (node != nullptr ? node : root_)->CountUnfittingChords(&count);
  if (message != nullptr)
    *message = count == 0
                   ? PString()
                   : FormatString("%d chord%s did not fit the scale.", count, count > 1 ? "s" : "");
  return result;
}

void Composition::TransposeChords(CompositionNode* node, int32_t semitones, bool also_scale) {
  (node != nullptr ? node : root_)->Transpose(semitones, also_scale);
}

// Returns the tick after the last chord placed, or 0 when the list is empty, the tick is past the
// end or no node lies there. Two chords without lengths inserted at tick 0 get 1024 ticks each,
// and the result is 2048.
int32_t Composition::InsertChords(int32_t tick, const ChordList& chords, float tempo,
                                  const Scale* scale) {
  if (chords.CountItems() == 0) return 0;
  tick = std::max(0, tick);
  // The root's length and the node positions read below come from the layout, so it has to be
  // current first.
  UpdateLayout();
  if (tick >= root_->length) return 0;
  CompositionNode* node = NodeAt(tick, -1);
  if (node == nullptr) return 0;
  // Makes a node boundary fall on the tick. SplitAt takes an offset within the node: for a node at
  // 1024 and tick 1536 it is 512.
  if (node->position != tick) node->SplitAt(tick - node->position);
  root_->ClearMarks();
  // Summed in 64 bits so that long chords cannot overflow the total; the result is capped at
  // INT32_MAX on return.
  int64_t running = tick;
  for (int32_t i = 0; i < chords.CountItems(); i++) {
    MarkStructureChanged();
    // The previous pass placed a node, so the layout is redone before FindAt looks up the next
    // tick.
    UpdateLayout();
    CompositionNode* at = FindAt(int32_t(running), root_, -1);
    if (at == nullptr) break;
    Chord chord(*chords.ItemAt(i));
    Scale fallback;
    // This is the scale of the node lying at the tick before the new one goes in. The scale
    // argument plays no part in the conversion and is only stored on the created node.
    const Scale* in_force = &at->EffectiveScale(fallback);
    // Brings the chord into the form the composition keeps: absolute in mode 0, relative to the
    // scale in other modes. A chord already in that form is left alone.
    if (chord_mode == 0 && chord.relative)
      chord.ResolveInScale(in_force, false);
    else if (chord_mode != 0 && !chord.relative)
      chord.FindScaleDegree(in_force, false);
    const int32_t length = chord.length > 0 ? chord.length : kDefaultChordLength;
    CompositionNode* created = NewChordNode(chord, length, tempo);
    if (scale != nullptr) created->scale = *scale;
    // Only the placement is snapped, not the running tick, so rounding does not add up. Chords of
    // 100 ticks run at 0, 100 and 200 and are placed at 0, 96 and 192.
    PlaceNode(SnapTickDown(int32_t(running), kInsertGrid), created);
    running += length;
  }
  CommitStructure();
  return int32_t(std::min<int64_t>(running, INT32_MAX));
}

// Overwrites the chords of existing nodes and leaves the nodes' lengths as they are. It stops at
// the end of the list or where no further node is found, and returns the end of the last node
// changed, or 0 if there was none.
int32_t Composition::AssignChordsFrom(int32_t tick, const ChordList& chords) {
  if (chords.CountItems() == 0) return 0;
  tick = std::max(0, tick);
  UpdateLayout();
  if (tick >= root_->length) return 0;
  CompositionNode* node = NodeAt(tick, -1);
  if (node == nullptr) return 0;
  root_->ClearMarks();
  int32_t running = tick;
  for (int32_t i = 0; i < chords.CountItems() && node != nullptr; i++) {
    node->chord = *chords.ItemAt(i);
    // The end of this node is the tick where the next one is looked up; the lengths in the chord
    // list do not move the walk.
    running = node->position + node->length;
    UpdateLayout();
    node = FindAt(running, root_, -1);
  }
  MarkStructureChanged();
  InvalidateTracks(0, kEndOfSong, true);
  UpdateLayout();
  return running;
}

// A max_length above zero limits the summed length and cuts the last chord to fit: three chords of
// 1024 under a limit of 1536 become nodes of 1024 and 512. The result is the size of the list, not
// the number of nodes added.
int32_t Composition::AppendChordNodes(CompositionNode* parent, const ChordList& chords,
                                      int32_t max_length) {
  if (parent == nullptr) return chords.CountItems();
  int64_t sum = 0;
  for (int32_t i = 0; i < chords.CountItems(); i++) {
    const Chord& chord = *chords.ItemAt(i);
    int64_t length = chord.length;
    if (max_length > 0) {
      // Leaves before a node of length zero would be made.
      if (sum >= max_length) break;
      length = std::min<int64_t>(length, max_length - sum);
    }
    parent->AddChild(NewChordNode(chord, int32_t(length), kInheritedTempo));
    sum += length;
  }
  return chords.CountItems();
}

// Places each chord at its own position, rounded down to a multiple of 256, so 700 becomes 512.
// Returns the number of tracks.
int32_t Composition::ReplaceChordNodes(const ChordList& chords) {
  UpdateLayout();
  // Has to run on the current layout and before the first node is placed, because
  // ReanchorTrackPhrases below works from the anchors taken here.
  AnchorTrackPhrases();
  for (int32_t i = 0; i < chords.CountItems(); i++) {
    const Chord& chord = *chords.ItemAt(i);
    PlaceNode(SnapTickDown(chord.position, kReplaceGrid),
              NewChordNode(chord, chord.length, kInheritedTempo));
    MarkStructureChanged();
    UpdateLayout();
  }
  CommitStructure();
  ReanchorTrackPhrases();
  return CountTracks();
}

namespace {
// The semitone offsets from the root that keep the chord's degrees inside
// the scale (the first candidate of each degree the scale holds).
std::vector<uint8_t> FittedOffsets(const Chord& chord, const Scale& scale, int32_t root) {
  // The root is kept without asking the scale.
  std::vector<uint8_t> offsets = {0};
  auto in_scale = [&](int32_t offset) { return scale.Contains(root + offset); };
  // Adds at most one offset, the first candidate the scale holds, so the order of the list is the
  // order of preference. If none fits, the degree is dropped. Negative candidates stand for an
  // offset the chord did not supply.
  auto first_of = [&](std::initializer_list<int32_t> candidates) {
    for (int32_t c : candidates)
      if (c >= 0 && in_scale(c)) {
        offsets.push_back(uint8_t(c));
        return;
      }
  };
  int32_t own = -1;
  const bool has_third = chord.HasDegree(3, nullptr);
  bool third_done = false;
  if (chord.HasDegree(2, nullptr)) {
    if (in_scale(2)) {
      offsets.push_back(2);
    } else if (!has_third) {
      first_of({3});
      third_done = true;
    }
  }
  if (has_third && !third_done) first_of({3, 4});
  // A fourth outside the scale falls back to 4 semitones only when the chord has no third, since
  // that offset is itself a third.
  if (chord.HasDegree(4, nullptr)) {
    if (in_scale(5))
      offsets.push_back(5);
    else if (!has_third)
      first_of({4});
  }
  // Resetting own to -1 in the argument keeps the previous degree's offset from leaking into this
  // one. With root 11, a fifth of 7 and a major scale on 0, 18 is outside the scale, so 6 is
  // taken, which lands on 17.
  if (chord.HasDegree(5, &(own = -1))) first_of({own, 6, 7, 8});
  if (chord.HasDegree(6, nullptr)) first_of({9});
  if (chord.HasDegree(7, &(own = -1))) first_of({own, 10, 11});
  if (chord.HasDegree(9, &(own = -1))) first_of({own, 13, 14, 15});
  if (chord.HasDegree(11, &(own = -1))) first_of({own, 16, 17, 18});
  if (chord.HasDegree(13, &(own = -1))) first_of({own, 19, 20, 21});
  return offsets;
}
}  // namespace

void CompositionNode::FitChordsToScale(const Scale& target) {
  if (chord.IsValid() && GlobalChordDatabase != nullptr) {
    Chord source(chord);
    Scale fallback;
    const Scale& in_force = EffectiveScale(fallback);
    // A relative chord is resolved in the scale now in force, because fitting needs an absolute
    // root.
    if (source.relative) source.ResolveInScale(&in_force, false);
    const int32_t root = source.BaseOrZero();
    const std::vector<uint8_t> offsets = FittedOffsets(source, target, root);
    Chord fitted;
    GlobalChordDatabase->IdentifyChord(offsets.data(), int32_t(offsets.size()), fitted, false,
                                       false);
    // The offsets count from the root, so the identified chord is moved to it afterwards; the bass
    // is carried over from the source.
    fitted.SetBase(root);
    fitted.bass = source.bass;
    fitted.Render(&target);
    // A node with a scale of its own (or a copy of the given one) keeps its
    // chord: only the scale object itself is being fitted.
    if (&in_force == &target) chord = fitted;
  }
  for (int32_t i = 0; i < CountChildren(); i++) ChildAt(i)->FitChordsToScale(target);
}

// The scale goes down by reference because the nodes compare its address, not its content; a copy
// would match no node.
void Composition::FitChordsToScale(CompositionNode* node, const Scale& scale) {
  (node != nullptr ? node : root_)->FitChordsToScale(scale);
  CommitStructure();
}

int32_t Composition::InsertProgression(int32_t tick, const ChordProgression& progression,
                                       float tempo, const Scale* scale) {
  ChordList chords;
  for (int32_t i = 0; i < progression.CountChords(); i++)
    chords.AddItem(new Chord(*progression.ChordAt(i)));
  return InsertChords(tick, chords, tempo, scale);
}

namespace {
// The chord's own automatic voicing: on, the voicing nearest the previous
// chord; off, its own voicing back.
void VoiceLeadChord(Chord& chord, bool on, const Chord* previous, const Scale* scale) {
  // The first chord of a stretch has nothing to be led from and keeps its voicing.
  if (on && previous == nullptr) return;
  chord.VoiceLeadTo(on, on ? *previous : chord, scale);
}

// Atomic, so the function can be exchanged while another thread reads it. PropagateVoiceLeading
// loads it once, so a walk uses one function from start to end.
std::atomic<CompositionNode::AutoVoiceFunction> g_auto_voice{&VoiceLeadChord};
// Mode 1 voices through the whole song: no level forgets the previous chord.
[[maybe_unused]] constexpr int32_t kVoiceThroughSong = 1;
constexpr int32_t kVoicePerPart = 2;
constexpr int32_t kVoicePerLine = 3;

// VoiceWalk takes a note count of 0 to mean that there is no previous chord.
void ForgetChord(Chord& chord) {
  chord.name[0] = 0;
  chord.note_count = 0;
}

// Visits the tree depth first, handing one previous chord through all calls by reference. In mode
// 3 that chord is forgotten at each line, so a line's first valid chord is not led from the line
// before.
void VoiceWalk(CompositionNode* node, int32_t mode, Chord& previous,
               CompositionNode::AutoVoiceFunction voice) {
  if ((mode == kVoicePerPart && node->level == kLevelPart) ||
      (mode == kVoicePerLine && node->level == kLevelLine))
    ForgetChord(previous);
  if (node->level == kLevelChord && node->chord.IsValid()) {
    Scale fallback;
    const Scale* scale = &node->EffectiveScale(fallback);
    if (mode != 0) {
      if (previous.note_count != 0 && voice != nullptr) voice(node->chord, true, &previous, scale);
      // Rendered before it is copied, so the next chord is led from the finished notes.
      node->chord.Render(scale);
      previous = node->chord;
    } else {
      if (previous.note_count != 0 && voice != nullptr) voice(node->chord, false, nullptr, scale);
      previous = node->chord;
    }
  }
  for (int32_t i = 0; i < node->CountChildren(); i++)
    VoiceWalk(node->ChildAt(i), mode, previous, voice);
}
}  // namespace

void CompositionNode::SetAutoVoice(AutoVoiceFunction function) {
  g_auto_voice.store(function != nullptr ? function : &VoiceLeadChord);
}

CompositionNode::AutoVoiceFunction CompositionNode::AutoVoice() {
  return g_auto_voice.load();
}

void CompositionNode::PropagateVoiceLeading(int32_t mode) {
  // Clears what an earlier run left, which would otherwise influence the first chord.
  ForgetChord(previous_chord);
  VoiceWalk(this, mode, previous_chord, AutoVoice());
  voice_leading_mode = mode;
}

// The order matters: pitches are frozen while the old chord is still in place, then the chord
// changes, then the phrases are redesignated under the new one. Outside a composition only the
// chord is set and 0 is returned.
int32_t CompositionNode::SetChordKeepingPitches(const Chord& new_chord) {
  if (composition == nullptr) {
    chord = new_chord;
    return 0;
  }
  constexpr int32_t kSkippedKindA = 1;
  constexpr int32_t kSkippedKindB = 3;
  const int32_t start = position;
  const int32_t end = position + length;
  // The instances the node's span touches, each track's list in order.
  auto each_touched = [&](auto&& visit) {
    for (int32_t t = 0; t < composition->CountTracks(); t++) {
      Track* track = composition->TrackAt(t);
      if (track == nullptr || track->GetKind() == kSkippedKindA || track->GetKind() == kSkippedKindB)
        continue;
      for (int32_t i = 0; i < track->CountPhrases(); i++) {
        PhraseInstance* phrase = track->PhraseAt(i);
        // A phrase ending exactly at the start still counts as touched, while one starting at the
        // end does not: for a node from 1024 to 2048, a phrase from 0 to 1024 is visited and one
        // at 2048 is not.
        if (phrase->GetPos() + phrase->GetEffectiveLength() < start) continue;
        // Leaving the loop here relies on the track's phrases being sorted by position.
        if (phrase->GetPos() >= end) break;
        visit(track, phrase);
      }
    }
  };
  each_touched([](Track*, PhraseInstance* phrase) { phrase->FreezePitches(); });
  chord = new_chord;
  each_touched(
      [](Track* track, PhraseInstance* phrase) { track->Redesignate(phrase->designation_mode, phrase); });
  for (int32_t t = 0; t < composition->CountTracks(); t++)
    if (Track* track = composition->TrackAt(t)) track->Invalidate(0, Composition::kEndOfSong, true);
  return composition->CountTracks();
}
