/*
 * Turns a track's phrases into rendered notes that follow the song's harmony. Edits widen a dirty
 * tick range; GeneratePhrases later takes that range, generates the phrases touching it in
 * position order, runs the track-wide chain over the result and clears the mark. The harmony
 * context is a single member refilled for one phrase at a time, so it must be prepared again
 * whenever another phrase has used it. Loops stop at the first phrase past their range, which
 * makes the sort order a precondition, and phraseLock is held while a pass runs.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "music/composition/Composition.h"
#include "music/composition/Track.h"
#include "music/generators/variations/VariationFramework.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/processors/PhraseProcessor.h"
#include "music/phrases/processors/ProcessorParam.h"

namespace {
constexpr int32_t kGeneratorGrid = 256;
// The end node is looked up this far before the phrase's end.
constexpr int32_t kEndNodeLead = 128;
constexpr int32_t kDefaultMorphNote = 60;
// Far enough before any phrase start that a window from it still ends
// inside the int32 range.
constexpr int32_t kFarBefore = -(1 << 30);
// These tags name integer properties on the harmony context. PrepareHarmony sets the first four,
// GeneratePhrase the four about the next note.
const int32_t kGuitarTag = int32_t(FrameworkTag("Guit"));
const int32_t kLineEndTag = int32_t(FrameworkTag("LEnd"));
const int32_t kPartEndTag = int32_t(FrameworkTag("VEnd"));
const int32_t kSongEndTag = int32_t(FrameworkTag("CEnd"));
const int32_t kNextNoteTag = int32_t(FrameworkTag("Xnot"));
const int32_t kNextFlagsTag = int32_t(FrameworkTag("Xflg"));
const int32_t kNextIndexTag = int32_t(FrameworkTag("Xidx"));
const int32_t kNextOffsetTag = int32_t(FrameworkTag("Xofs"));

// Rounds towards minus infinity, which integer division would not do for ticks before 0: 300 gives
// 256 and -1 gives -256.
int32_t FloorToGrid(int32_t tick) {
  return int32_t(std::floor(double(tick) / kGeneratorGrid) * kGeneratorGrid);
}

// 300 gives 512. Near the top of the range the next grid step is 2^31, one more than an int32
// holds, so the result is capped.
int32_t CeilToGrid(int32_t tick) {
  const double up = std::ceil(double(tick) / kGeneratorGrid) * kGeneratorGrid;
  return int32_t(std::min<double>(up, INT32_MAX));
}

// The sum is made in 64 bits, so a node near the end of the int32 range cannot overflow.
int64_t EndOf(const CompositionNode* node) {
  return int64_t(node->position) + node->length;
}

// Whether a parameter's caption (before its options) is `name`.
bool CaptionIs(const ProcessorParam* param, const char* name) {
  const char* label = param->label.Text();
  const char* bar = strchr(label, '|');
  const size_t n = bar != nullptr ? size_t(bar - label) : strlen(label);
  // Lengths are compared first, so "Transpose" matches a label "Transpose|x" but not a longer
  // caption that merely begins with it.
  return n == strlen(name) && strncmp(label, name, n) == 0;
}

// The hook and its context change together, so they share one lock; the
// hook is called outside it.
std::mutex g_event_callback_lock;
Track::TrackEventCallback g_event_callback = nullptr;
void* g_event_callback_context = nullptr;

// A pair with l above h leaves the range as it is. A bound still at kNoKey takes the first value
// it meets, since the marker must not be compared as a pitch.
void Widen(int16_t* low, int16_t* high, int16_t l, int16_t h) {
  if (l > h) return;
  if (*low == Track::kNoKey || l < *low) *low = l;
  if (*high == Track::kNoKey || h > *high) *high = h;
}
}  // namespace

// Order is by position, then phrases that are no ghosts before ghosts, then ghosts grouped by
// source, then by address. Two different phrases therefore never compare equal. std::less is used
// because a plain < on unrelated pointers has no guaranteed order.
bool Track::ComparePhrases(const PhraseInstance* a, const PhraseInstance* b) {
  if (a->pos != b->pos) return a->pos < b->pos;
  if (a->ghost_of != b->ghost_of) {
    if (a->ghost_of == nullptr) return true;
    if (b->ghost_of == nullptr) return false;
    return std::less<const PhraseInstance*>()(a->ghost_of, b->ghost_of);
  }
  return std::less<const PhraseInstance*>()(a, b);
}

// Keeps one range that covers all requests, gaps included: 0..480 followed by 960..1200 becomes
// 0..1200. A request already inside the dirty range returns before the other tracks are visited.
void Track::Invalidate(int32_t from, int32_t to, bool regen) {
  if (dirty && from >= dirtyStart && to <= dirtyEnd) return;
  if (dirty) {
    dirtyStart = std::min(dirtyStart, from);
    dirtyEnd = std::max(dirtyEnd, to);
    if (regen) regenerate = true;
  } else {
    dirty = true;
    regenerate = regen;
    dirtyStart = from;
    dirtyEnd = to;
  }
  if (composition == nullptr) return;
  // The others are marked without passing the mark on: each would
  // otherwise widen this track back to the whole song.
  for (int32_t i = 0; i < composition->CountTracks(); i++) {
    Track* other = composition->TrackAt(i);
    if (other == this) continue;
    if (other->dirty && other->dirtyStart <= 0 && other->dirtyEnd >= kEndOfSong) continue;
    other->WidenDirtyRange(0, kEndOfSong);
    other->dirty = true;
    other->regenerate = true;
  }
}

// Changes this track alone and leaves the regenerate flag to the caller, unlike Invalidate, which
// also reaches the other tracks.
void Track::WidenDirtyRange(int32_t from, int32_t to) {
  if (!dirty) {
    dirty = true;
    dirtyStart = from;
    dirtyEnd = to;
    return;
  }
  dirtyStart = std::min(dirtyStart, from);
  dirtyEnd = std::max(dirtyEnd, to);
}

// The flag makes the next pass sort the phrase list again. It does not mark the track dirty, so
// GeneratePhrases still needs an Invalidate call before it does any work.
void Track::SetForceRegenerate(bool value, bool remove_invalid) {
  forceRegenerate = value;
  if (remove_invalid) RemoveInvalidPhrases();
}

// Listing a phrase once is enough however often it is put off.
void Track::DeferPhrase(PhraseInstance* instance) {
  if (std::find(pendingPhrases.begin(), pendingPhrases.end(), instance) == pendingPhrases.end())
    pendingPhrases.push_back(instance);
}

// The pointer must not be null: it is written on failure too, with 0.
status_t Track::GetSongLength(int32_t* ticks) const {
  if (composition == nullptr || composition->GetRootNode() == nullptr) {
    *ticks = 0;
    return kError;
  }
  *ticks = composition->GetRootNode()->length;
  return kOk;
}

// Either output may be null when the caller does not need it. On false, neither has been written.
bool Track::HarmonyAt(int32_t tick, Chord* chord, Scale* scale) const {
  if (composition == nullptr) return false;
  CompositionNode* node = composition->NodeAtClamped(tick);
  if (node == nullptr) return false;
  Chord chord_fallback;
  Scale scale_fallback;
  if (chord != nullptr) *chord = node->EffectiveChord(chord_fallback);
  if (scale != nullptr) *scale = node->EffectiveScale(scale_fallback);
  return true;
}

// The first enabled processor named "Transpose" decides alone; later ones are not added. Both
// values are read at tick 0 and floored, so a transpose of -1.5 with an octave of 1 gives -2 + 12
// = 10.
int32_t Track::TransposeAmount() const {
  for (PhraseProcessor* p : variations) {
    if (p->name != "Transpose" || (p->kind_flags & PhraseProcessor::kKindDisabled) != 0) continue;
    int32_t amount = 0;
    for (int32_t i = 0; i < p->CountParams(); i++) {
      if (CaptionIs(p->ParamAt(i), "Transpose")) {
        amount = int32_t(std::floor(p->GetParamValue(i, 0)));
        break;
      }
    }
    if (p->CountParams() > 1 && CaptionIs(p->ParamAt(1), "Octave Transpose"))
      amount += 12 * int32_t(std::floor(p->GetParamValue(1, 0)));
    return amount;
  }
  return 0;
}

void Track::SetupHarmony(Chord* chord, Scale* scale, const CompositionNode* node,
                         const PhraseInstance* phrase) {
  Chord chord_fallback;
  Scale scale_fallback;
  *chord = node->EffectiveChord(chord_fallback);
  *scale = node->EffectiveScale(scale_fallback);
  // A phrase's own scale and chord win over the node's. Rendering the chord comes last because it
  // needs the scale that finally applies.
  if (phrase != nullptr) {
    if (phrase->own_scale != 0) *scale = phrase->scale;
    if (phrase->own_chord != 0) *chord = phrase->chord;
  }
  chord->Render(scale);
}

// Fills the shared context for one phrase. The context is handed the addresses of chordRefs and
// harmonyScale, which are members so that they outlive this call; preparing another phrase
// overwrites both.
void Track::PrepareHarmony(const CompositionNode* node, const CompositionNode* end_node,
                           const PhraseInstance* phrase) {
  harmony.Setup(phrase);
  chordRefs.MakeEmpty();
  composition->ChordRefs(chordRefs);
  harmony.SetChordSource(&chordRefs);
  Scale fallback;
  harmonyScale = node->EffectiveScale(fallback);
  harmony.SetScaleSource(nullptr);
  harmony.AddScale(&harmonyScale);
  harmony.SetIntProperty(kGuitarTag, UsesScaleChords() ? 1 : 0);
  harmony.time_signature = node->EffectiveTimeSignature();
  harmony.tempo = node->EffectiveTempo();
  if (phrase == nullptr) return;
  harmony.bar_origin = composition->SignatureStartAt(phrase->pos);
  // The end marks nest: a phrase marks the part's end only if it also ends its line, and the
  // song's end only if it ends the part. The match is exact, so a phrase that stops one tick short
  // or runs over sets none of them.
  const CompositionNode* line = end_node != nullptr ? end_node->parent : nullptr;
  if (line == nullptr || line->level != kLevelLine) return;
  const int64_t end = int64_t(phrase->pos) + phrase->GetEffectiveLength();
  if (end != EndOf(line)) return;
  harmony.SetIntProperty(kLineEndTag, 1);
  const CompositionNode* part = line->parent;
  if (part == nullptr || EndOf(part) != end) return;
  harmony.SetIntProperty(kPartEndTag, 1);
  const CompositionNode* song = part->parent;
  if (song == nullptr || EndOf(song) != end) return;
  harmony.SetIntProperty(kSongEndTag, 1);
}

// Resolves pitches piece by piece, each with the harmony of the node it lies in. For a phrase at
// 1000 of length 1000 over nodes 0..1536 and 1536..3072, the first window ends at relative tick
// 536 and the second starts there and spans 464.
void Track::ResolveOverNodes(PhraseInstance* phrase, const CompositionNode* node) {
  const int64_t end = int64_t(phrase->pos) + phrase->GetEffectiveLength();
  // Every node step moves forward, so the walk ends; the bound is a guard.
  for (int32_t steps = 0; node != nullptr && steps < 1 << 20; steps++) {
    Chord chord;
    Scale scale;
    SetupHarmony(&chord, &scale, node, phrase);
    const int64_t from = std::max<int64_t>(phrase->pos, node->position);
    const int64_t to = std::min<int64_t>(end, EndOf(node));
    // The first node also takes the notes before it (a phrase placed
    // before tick 0 or before its node).
    const int64_t rel_from = steps == 0 ? kFarBefore : from - phrase->pos;
    const int64_t span = steps == 0 ? to - phrase->pos - rel_from : to - from;
    if (span > 0)
      phrase->ResolvePitches(int32_t(rel_from), int32_t(std::min<int64_t>(span, INT32_MAX)), &chord,
                             &scale, true, false, false);
    // A node without length would be found again at its own end, so it stops the walk as well.
    if (EndOf(node) >= end || node->length <= 0) break;
    node = composition->NodeAt(int32_t(EndOf(node)));
  }
}

// The first note of the phrase after a morphing one, generated and resolved
// in its own harmony: its pitch, flags, index and step offset.
static bool FirstNoteOfNext(Track* track, PhraseInstance* next, HarmonyContext* context,
                            const Chord& chord, const Scale& scale, PhraseNoteEvent* out) {
  next->Generate(context);
  next->ApplyVariations(context);
  // The window runs from -2^30 to 2^30 - 1 relative to the phrase, wide enough for all its notes
  // without leaving int32. This overwrites the next phrase's rendered notes, so GeneratePhrase has
  // to widen the window to include it.
  next->ResolvePitches(kFarBefore, INT32_MAX, &chord, &scale, true, false, false);
  (void)track;
  for (int32_t i = 0; i < next->rendered_notes.CountEvents(); i++) {
    const PhraseNoteEvent& e = next->rendered_notes.EventAt(i);
    if (e.IsDeleted()) continue;
    *out = e;
    return true;
  }
  return false;
}

void Track::SetTrackEventCallback(TrackEventCallback function, void* context) {
  std::lock_guard<std::mutex> hold(g_event_callback_lock);
  g_event_callback = function;
  g_event_callback_context = context;
}

// Adjusts the generated notes to the envelope or to a phrase that ends exactly where this one
// starts. The second case reads the neighbour's rendered notes, so the neighbour should have been
// generated earlier in the pass.
void Track::ApplyPhraseTransition(PhraseInstance* phrase, const Chord& chord, const Scale& scale) {
  const int32_t mode = phrase->transition_mode;
  if (mode == kTransitionEnvelopeTranspose || mode == kTransitionEnvelopePitch ||
      mode == kTransitionEnvelopeCurve) {
    ApplyEnvelopeTransition(phrase, chord, scale);
    return;
  }
  if (mode != kTransitionContinue && mode != kTransitionAveragePitch) return;
  const auto at = std::find(phrases.begin(), phrases.end(), phrase);
  if (at == phrases.end()) return;
  const size_t index = size_t(at - phrases.begin());
  const int16_t own_high = phrase->rendered_notes.Queries().HighestNote();
  PhraseInstance* chosen = nullptr;
  int32_t chosen_distance = 0;
  constexpr size_t kLookBack = 8;
  // Looks at no more than eight list entries before this one. Among those that touch its start,
  // the one with the nearest highest note wins: for an own top of 67, a neighbour topping at 65
  // beats one at 60. On a tie the earlier entry stays.
  for (size_t k = index > kLookBack ? index - kLookBack : 0; k < index; k++) {
    PhraseInstance* before = phrases[k];
    if (int64_t(before->pos) + before->GetEffectiveLength() != phrase->pos) continue;
    const int32_t distance = std::abs(before->rendered_notes.Queries().HighestNote() - own_high);
    if (chosen == nullptr || distance < chosen_distance) {
      chosen = before;
      chosen_distance = distance;
    }
  }
  if (chosen == nullptr) return;
  if (mode == kTransitionContinue)
    phrase->LeadVoicesFrom(*chosen, &chord, &scale);
  else
    phrase->MatchAveragePitchOf(*chosen, &chord, &scale);
}

void Track::ApplyEnvelopeTransition(PhraseInstance* phrase, const Chord& chord,
                                    const Scale& scale) {
  // The composition's envelope is read in place: the track's copy is only
  // made where the track owns the curve.
  const PhraseProcessor* envelope =
      hasOwnEnvelope && phraseEnvelope ? phraseEnvelope.get() : composition->GlobalPhraseEnvelope();
  if (envelope == nullptr) return;
  // Sampled once, at the phrase's start. The curve mode ignores this value and hands over the
  // whole envelope.
  const float x = envelope->GetParamValue(0, phrase->pos);
  switch (phrase->transition_mode) {
    case kTransitionEnvelopeTranspose:
      // From the stored reference, so that every pass lands on the same
      // amount instead of adding up.
      // Held before the conversion; SetTranspose holds the sum to its range.
      phrase->SetTranspose(
          phrase->transition_reference + int32_t(std::clamp(std::floor(double(x)), -256.0, 256.0)),
          phrase->GetTransposeMode());
      break;
    case kTransitionEnvelopePitch:
      phrase->FitTransposeToAveragePitch(x, &chord, &scale);
      break;
    default:
      phrase->ApplyPitchCurve(*envelope);
      break;
  }
}

// Renders one phrase in fixed stages: generate, clip and resize, transition, own variations, track
// processors, pitch resolution, late variations. The window is both input and output: it grows to
// cover whatever was rendered, so that the track chain later sees all of it. The caller must hold
// phraseLock and have checked the composition.
void Track::GeneratePhrase(PhraseInstance* phrase, int32_t* window_start, int32_t* window_end) {
  const int32_t length = phrase->GetEffectiveLength();
  CompositionNode* node = composition->NodeAt(phrase->pos);
  // A phrase that starts before tick 0 borrows the node at 0. Elsewhere a missing node means there
  // is no harmony to render with, and the phrase is left as it was.
  if (node == nullptr) {
    if (phrase->pos >= 0) return;
    node = composition->NodeAt(0);
    if (node == nullptr) return;
  }
  // Looking back from the end keeps a phrase that stops on a boundary with the node it ends in:
  // 0..1536 is looked up at 1408, while 1536 itself belongs to what follows.
  CompositionNode* end_node = composition->NodeAt(int32_t(
      std::clamp<int64_t>(int64_t(phrase->pos) + length - kEndNodeLead, INT32_MIN, INT32_MAX)));
  if (end_node == nullptr) end_node = node;
  Chord chord;
  Scale scale;
  SetupHarmony(&chord, &scale, node, phrase);

  const bool morphing =
      (phrase->phrase_def.flags & kMorphing) == kMorphing || phrase->NeedsFollowingPhrase();
  bool have_next = false;
  PhraseNoteEvent next_note;
  if (morphing) {
    const int64_t end = int64_t(phrase->pos) + length;
    PhraseInstance* next = nullptr;
    // The first match is the nearest follower only because the list is sorted. Phrases that
    // overlap this one's end are passed over.
    for (PhraseInstance* p : phrases)
      if (p != phrase && p->pos >= end) {
        next = p;
        break;
      }
    CompositionNode* next_node = next != nullptr ? composition->NodeAt(next->pos) : nullptr;
    if (next_node != nullptr) {
      Chord next_chord;
      Scale next_scale;
      SetupHarmony(&next_chord, &next_scale, next_node, next);
      PrepareHarmony(next_node, next_node, next);
      // A follower without a usable note still counts: it is represented by note 60 with no flags,
      // so the morph has a target.
      if (!FirstNoteOfNext(this, next, &harmony, next_chord, next_scale, &next_note)) {
        next_note = PhraseNoteEvent();
        next_note.note_rendered = kDefaultMorphNote;
        next_note.flags = 0;
      }
      have_next = true;
      *window_start = std::min(*window_start, next->pos);
      *window_end =
          int32_t(std::max<int64_t>(*window_end, int64_t(next->pos) + next->GetEffectiveLength()));
    }
  }
  // Must come after the follower's generation, which left the shared context filled with the
  // follower's harmony.
  PrepareHarmony(node, end_node, phrase);
  if (have_next && next_note.note_rendered > 0) {
    harmony.SetIntProperty(kNextNoteTag, next_note.note_rendered);
    harmony.SetIntProperty(kNextFlagsTag, int32_t(next_note.flags));
    harmony.SetIntProperty(kNextIndexTag, next_note.note_index);
    harmony.SetIntProperty(kNextOffsetTag, next_note.steps);
  }
  // A longer pending list after Generate shows that a phrase was put off. The later stages are
  // skipped then, as they would work on notes that are not ready.
  const size_t pending_before = pendingPhrases.size();
  phrase->Generate(&harmony);
  if (pendingPhrases.size() != pending_before) return;  // waits for its source's track
  phrase->ClipRenderedNotes();
  if (phrase->kind != PhraseInstance::kResizeNone) phrase->ApplyResize();
  ApplyPhraseTransition(phrase, chord, scale);
  phrase->ResetNoteRange(false);
  // Cleared before the variations run, so that an amount left by an earlier pass does not carry
  // over.
  phrase->variation_transpose = 0;
  phrase->ApplyVariations(&harmony);
  for (PhraseProcessor* p : variations) {
    if ((p->kind_flags & (PhraseProcessor::kKindTrackChain | PhraseProcessor::kKindDisabled)) != 0)
      continue;
    // For a ghost whose source lies on this same track, the track's processors are skipped; the
    // source goes through this loop itself. A ghost of another track's phrase does get them.
    const bool same_track_ghost = phrase->ghost_of != nullptr && phrase->ghost_of->track == this;
    if (!same_track_ghost) p->Run(phrase, &harmony);
  }
  // Pitches are resolved after the variations have changed the notes. Late variations follow
  // because they work on the final pitches.
  ResolveOverNodes(phrase, node);
  phrase->ApplyLateVariations(&harmony);
  *window_start = std::min(*window_start, phrase->pos);
  *window_end = int32_t(std::max<int64_t>(*window_end, int64_t(phrase->pos) + length));
  int16_t low = PhraseInstance::kOpenBound;
  int16_t high = PhraseInstance::kOpenBound;
  phrase->ComputeNoteRange(&low, &high);
  Widen(&lowKey, &highKey, low, high);
}

void Track::GeneratePhrases() {
  if (kind == kAudioTrack || kind == kFolderTrack || !dirty || composition == nullptr) return;
  // When another thread has the lock, the call returns without waiting. The track stays dirty, so
  // a later call picks the work up.
  if (phraseLock.IsBoundElsewhere()) return;
  PAutoLock hold(phraseLock);
  int32_t window_start = FloorToGrid(dirtyStart);
  int32_t window_end = CeilToGrid(dirtyEnd);
  // The asked range is frozen here. The window grows as phrases are generated, and testing against
  // it would draw in further phrases, each able to widen it again.
  const int32_t asked_start = window_start;
  const int32_t asked_end = window_end;
  if (regenerate) {
    TrackEventCallback callback = nullptr;
    void* context = nullptr;
    {
      std::lock_guard<std::mutex> hold(g_event_callback_lock);
      callback = g_event_callback;
      context = g_event_callback_context;
    }
    if (callback != nullptr) callback(window_start, window_end, this, context);
  }
  lowKey = highKey = kNoKey;
  if (forceRegenerate) {
    std::stable_sort(phrases.begin(), phrases.end(), ComparePhrases);
    forceRegenerate = false;
  }
  deferredPhrases.clear();
  // The loop walks a copy, so a change to the list during generation does not invalidate the
  // iteration.
  const std::vector<PhraseInstance*> order = phrases;
  for (PhraseInstance* p : order) {
    if (int64_t(p->pos) + p->GetLeadIn() >= asked_end) break;
    // The test is strict, so a phrase that ends right at the start is generated too. A dirty range
    // of 300..700 is asked as 256..768, and a phrase at 0..256 still takes part.
    if (int64_t(p->pos) + p->GetEffectiveLengthCached() < asked_start) continue;
    // Both flags are needed for a phrase to wait. Such phrases run in a second loop, when the
    // others in the range have been rendered.
    if ((p->phrase_def.flags & kGeneratedLast) != 0 &&
        (p->phrase_def.flags & PhraseDef::kGenerated) != 0) {
      deferredPhrases.push_back(p);
      continue;
    }
    GeneratePhrase(p, &window_start, &window_end);
  }
  for (PhraseInstance* p : deferredPhrases) GeneratePhrase(p, &window_start, &window_end);
  // Built only now, because the deferred phrases may have widened the window too.
  VariationRange range = MakeVariationRange(*this, window_start, window_end);
  const TrackPassResult result = RunTrackChain(variations, &range, &harmony);
  for (PhraseInstance* p : phrases) {
    p->cached_len = 0;
    p->UpdateRenderedExtent();
  }
  // A shift by the chain moves both bounds alike: 48..72 with a shift of 12 becomes 60..84. An
  // empty range is skipped, as the marker is not a pitch.
  if (result.note_shift != 0 && lowKey != kNoKey) {
    lowKey = int16_t(lowKey + result.note_shift);
    highKey = int16_t(highKey + result.note_shift);
  }
  // Here the chain changed the notes in a way no single shift describes, so the bounds are
  // measured afresh, replacing the shifted ones.
  if (result.recompute_range) {
    lowKey = highKey = kNoKey;
    for (PhraseInstance* p : phrases) {
      if (p->pos >= window_end || int64_t(p->pos) + p->GetEffectiveLength() < window_start)
        continue;
      int16_t low = PhraseInstance::kOpenBound;
      int16_t high = PhraseInstance::kOpenBound;
      p->ComputeNoteRange(&low, &high);
      Widen(&lowKey, &highKey, low, high);
    }
  }
  dirty = false;
}

// Renders the stored notes directly, without Generate, variations or the track chain, and just
// fits them to the harmony. It neither reads nor clears the dirty mark.
void Track::RenderPhraseEvents(int32_t from, int32_t to) {
  if (kind == kAudioTrack || composition == nullptr || phraseLock.IsBoundElsewhere()) return;
  PAutoLock hold(phraseLock);
  lowKey = highKey = kNoKey;
  if (forceRegenerate) {
    std::stable_sort(phrases.begin(), phrases.end(), ComparePhrases);
    forceRegenerate = false;
  }
  for (PhraseInstance* p : phrases) {
    if (p->pos >= to) break;
    if (int64_t(p->pos) + p->GetLength() < from) continue;
    CompositionNode* node = composition->NodeAtClamped(p->pos);
    if (node == nullptr) continue;
    // Works on a copy, so resolving pitches does not alter the definition's notes.
    p->rendered_notes = p->phrase_def.notes;
    ResolveOverNodes(p, node);
    p->ApplyNoteLevels(false);
    int16_t low = PhraseInstance::kOpenBound;
    int16_t high = PhraseInstance::kOpenBound;
    p->ComputeNoteRange(&low, &high);
    Widen(&lowKey, &highKey, low, high);
  }
}

// Transposes the phrases between two others so that their highest notes approach a straight line
// over time. With tops of 60 at tick 0 and 72 at tick 3840, a phrase at 1920 aims for 66. The
// outer two stay unchanged, and at least one phrase must lie between them.
void Track::InterpolateTranspositions(int32_t first, int32_t last, int32_t mode) {
  constexpr int32_t kMostSteps = 48;
  if (composition == nullptr || first < 0 || last >= CountPhrases() || last - first < 2) return;
  PhraseInstance* a = phrases[size_t(first)];
  PhraseInstance* b = phrases[size_t(last)];
  const double high_a = a->rendered_notes.Queries().HighestNote();
  const double high_b = b->rendered_notes.Queries().HighestNote();
  const double span = double(b->pos) - a->pos;
  // Measuring needs a real pass over all tracks, since harmony and variations decide the final
  // pitch. Each trial therefore costs a full generation.
  auto highest = [&](PhraseInstance* p) {
    composition->GenerateTracks();
    return double(p->rendered_notes.Queries().HighestNote());
  };
  for (int32_t i = first + 1; i < last; i++) {
    PhraseInstance* p = phrases[size_t(i)];
    const double target =
        span != 0.0 ? high_a + (high_b - high_a) * (double(p->pos) - a->pos) / span : high_a;
    p->SetTranspose(0, mode);
    InvalidateAll(true);
    double now = highest(p);
    // Starting from no transposition, the search goes one step at a time in one direction. A
    // phrase already on target takes the -1 branch, but the loop stops at once and the amount
    // stays 0.
    const int32_t direction = now < target ? 1 : -1;
    int32_t amount = 0;
    double previous = now;
    // The limit ends the search when transposing does not move the highest note far enough.
    for (int32_t step = 1; step <= kMostSteps; step++) {
      if ((direction > 0 && now >= target) || (direction < 0 && now <= target)) break;
      previous = now;
      amount += direction;
      p->SetTranspose(amount, mode);
      InvalidateAll(true);
      now = highest(p);
    }
    // Of the last two trials, the one nearer the line.
    if (amount != 0 && std::abs(previous - target) < std::abs(now - target)) {
      // Example: for a target of 65, a last step from 64 to 67 is taken back, as 64 is nearer. On
      // a tie the last trial stays.
      p->SetTranspose(amount - direction, mode);
      InvalidateAll(true);
      composition->GenerateTracks();
    }
  }
  InvalidateAll(true);
}

// Generates one phrase at once, outside the normal pass, and marks everything dirty so that the
// next pass renders it fully.
void Track::RegeneratePhrase(PhraseInstance* phrase) {
  if (composition == nullptr || !HasPhrase(phrase)) return;
  if ((phrase->phrase_def.flags & PhraseDef::kGenerated) != 0)
    phrase->phrase_def.flags |= PhraseDef::kNeedsRegeneration;
  phrase->ResetNoteRange(false);
  const int32_t length = phrase->GetEffectiveLength();
  CompositionNode* node = composition->NodeAtClamped(phrase->pos);
  if (node == nullptr) return;
  CompositionNode* end_node = composition->NodeAtClamped(
      int32_t(std::clamp<int64_t>(int64_t(phrase->pos) + length - 1, INT32_MIN, INT32_MAX)));
  PrepareHarmony(node, end_node != nullptr ? end_node : node, phrase);
  phrase->Generate(&harmony);
  Chord chord;
  Scale scale;
  SetupHarmony(&chord, &scale, node, phrase);
  // Uses the harmony of the first node for the whole length. The following pass resolves each
  // stretch with its own node.
  phrase->ResolvePitches(0, length, &chord, &scale, true, false, false);
  InvalidateAll(true);
}

void Track::TidyPhrase(PhraseInstance* phrase, bool align, bool trim_start) {
  if (!HasPhrase(phrase)) return;
  if (align) {
    PhraseNoteList& notes = phrase->phrase_def.notes;
    // The phrase moves by the same shift that the alignment reports, held to the int32 range. An
    // empty note list keeps the old length.
    const int32_t shift = notes.Beats().AlignToBeats();
    phrase->SetPos(
        int32_t(std::clamp<int64_t>(int64_t(phrase->pos) + shift, INT32_MIN, INT32_MAX)));
    if (notes.Length() > 0) phrase->SetLength(notes.Length());
    phrase->edited_notes = notes;
  }
  if (trim_start) {
    // Trimming works on edited_notes, so the definition's notes are copied in first and the result
    // is copied back; afterwards both lists agree.
    phrase->edited_notes = phrase->phrase_def.notes;
    phrase->TrimToNotes(false, false);
    phrase->phrase_def.notes = phrase->edited_notes;
  }
  // The start may have moved past a neighbour, so the list has to be sorted again before the next
  // pass relies on its order.
  forceRegenerate = true;
  InvalidateAll(true);
}
