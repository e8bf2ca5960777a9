/*
 * Keeps a track's list of phrases: places, removes, splits, glues and repeats them, and searches
 * them by tick, id or mark. New phrases go through PreparePhrase, which takes ownership and
 * deletes the phrase if it cannot be placed. Placing and removing can end in RemoveInvalidPhrases,
 * which sorts the list when forceRegenerate is set, puts each ghost group's source ahead of its
 * ghosts and drops phrases that have no valid place. Any phrase pointer held across such a call
 * may be dead, so it is looked up again with HasPhrase. Several searches return the first match
 * and so depend on the sorted order.
 */
#include <algorithm>
#include <memory>

#include "framework/app/PApplication.h"
#include "framework/app/PMessage.h"
#include "framework/support/FourCC.h"
#include "music/composition/Composition.h"
#include "music/composition/detail/CompositionGuard.h"
#include "music/composition/Track.h"
#include "music/generators/TrivialGenerators.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/processors/PhraseProcessor.h"

namespace {
constexpr uint32_t kAlertWhat = FrameworkTag("Alrt");
constexpr int32_t kFillStep = 1024;

// The end is exclusive. The sum is made in 64 bits, as a phrase near INT32_MAX would otherwise
// wrap to a negative end.
int32_t EndOf(PhraseInstance* phrase) {
  const int64_t end = int64_t(phrase->GetPos()) + phrase->GetEffectiveLength();
  return int32_t(std::clamp<int64_t>(end, INT32_MIN, INT32_MAX));
}

bool IsMorpher(const PhraseInstance* phrase) {
  return (phrase->phrase_def.flags & Track::kPhraseMorpher) != 0;
}

// Generators a percussion track runs as they are.
bool RunsOnDrumTrack(const PString& name) {
  return name == "Phrase Container" || name == "Phrase Morpher" || name == "Percussion Generator";
}

}  // namespace

PhraseInstance* Track::PhraseAt(int32_t index) const {
  if (index < 0 || index >= CountPhrases()) return nullptr;
  return phrases[size_t(index)];
}

// Compares addresses and never reads the phrase, so it can be asked about a pointer whose phrase
// may already be deleted.
bool Track::HasPhrase(const PhraseInstance* phrase) const {
  return std::find(phrases.begin(), phrases.end(), phrase) != phrases.end();
}

int32_t Track::NewPhraseId() {
  return composition != nullptr ? composition->NextPhraseId() : 0;
}

// True leaves the composition's lock held, and the caller has to release it; after false nothing
// is held.
bool Track::LockComposition() {
  if (composition == nullptr || !composition->MayEnter()) return false;
  composition->lock.Lock();
  return true;
}

// Stable, so phrases that compare equal keep the order in which they were added.
void Track::SortPhrases() {
  std::stable_sort(phrases.begin(), phrases.end(), ComparePhrases);
}

// Takes ownership of the phrase in every case. After false it has been deleted, here or by the
// validity pass, and the caller must not touch it again.
bool Track::PreparePhrase(PhraseInstance* phrase, int32_t position) {
  if (phrase == nullptr) return false;
  CompositionGuard guard(composition);
  if (composition == nullptr || guard.Refused()) {
    delete phrase;
    return false;
  }
  PhraseDef& def = phrase->phrase_def;
  if (kind == kDrumTrack) {
    const bool generated = (def.flags & PhraseDef::kGenerated) != 0;
    if (generated && !RunsOnDrumTrack(def.name)) {
      // The transposition is read from the generator before the dummy replaces it below; in the
      // other order it would be lost.
      if (def.generator && (def.generator->kind_flags & PhraseProcessor::kKindTranspose) != 0)
        phrase->SetTranspose(def.generator->transpose, 2);
      def.flags |= PhraseDef::kNeedsRegeneration;
      def.generator = std::make_unique<PhraseProcessor>();
      DescribeDummy(def.generator.get());
      def.name = "Rhythm Generator";
    } else if (!generated) {
      // Drums named under the kit they came from find theirs in this one.
      phrase->MapDrumNames(drumMap);
    }
  }
  CompositionNode* node = composition->NodeAtClamped(position);
  if (node == nullptr && position < 0) node = composition->NodeAt(0);
  if (node == nullptr) {
    delete phrase;
    return false;
  }
  // A phrase without a length gets one here: a morpher fills the gap between its neighbours, any
  // other phrase takes one bar of the root's time signature.
  if (phrase->GetLength() == 0) {
    if (IsMorpher(phrase)) {
      // `first` becomes the first phrase that ends after the position. With phrases at 0-1024 and
      // 2048-3072 and a position of 1500 it is 1, so the morpher moves to 1024 and gets a length
      // of 1024.
      size_t first = phrases.size();
      for (size_t i = 0; i < phrases.size(); i++)
        if (EndOf(phrases[i]) > position) {
          first = i;
          break;
        }
      // A morpher needs a phrase on each side; 0 means none before it, the list size none after
      // it.
      if (first == 0 || first == phrases.size()) {
        delete phrase;
        return false;
      }
      position = EndOf(phrases[first - 1]);
      for (PhraseInstance* later : phrases)
        if (later->GetPos() > position) {
          phrase->SetLength(later->GetPos() - position);
          break;
        }
    } else {
      phrase->SetLength(composition->GetRootNode()->EffectiveTimeSignature().BarLength());
    }
  }
  TList<CompositionNode> showing;
  composition->NodesShowing(node, showing);
  if (showing.CountItems() == 0) showing.AddItem(node);
  for (int32_t i = 0; i < showing.CountItems(); i++) {
    CompositionNode* shown = showing.ItemAt(i);
    PhraseInstance* placed = phrase;
    // The first showing takes the caller's phrase itself and the others take clones, so the
    // caller's pointer stays the one in the list.
    if (i > 0) placed = PhraseInstance::CloneFrom(*phrase, true).release();
    // Keeps the distance to the node's start: position 2100 in a node at 2048, shown again at
    // 6144, gives 6196.
    placed->SetPos(int32_t(int64_t(position) + shown->position - node->position));
    placed->track = this;
    placed->mark = phrase->mark;
    placed->id = NewPhraseId();
    if (!shown->HasPlainName()) placed->ClearVariations();
    phrases.push_back(placed);
  }
  // The new phrases were appended at the end, and this flag makes the next pass sort them in.
  forceRegenerate = true;
  RemoveInvalidPhrases();
  InvalidateAll(true);
  // The pass above may have deleted the phrase, for instance a morpher without an input, so its
  // place in the list decides the result.
  return HasPhrase(phrase);
}

// Takes the phrase out of the list: ghosts elsewhere become copies, the
// first ghost here takes the phrase's definition and the others follow it.
static void TakeOut(Track* track, PhraseInstance* phrase) {
  auto& list = track->phrases;
  list.erase(std::remove(list.begin(), list.end(), phrase), list.end());
  if (track->composition != nullptr) track->composition->DetachGhostCopies(phrase, track);
  PhraseInstance* heir = nullptr;
  for (PhraseInstance* other : list) {
    if (other->ghost_of != phrase) continue;
    if (heir == nullptr) {
      heir = other;
      heir->phrase_def.CopyFrom(phrase->phrase_def, true);
      heir->ghost_of = nullptr;
    } else {
      // With B and C as ghosts of A, B becomes a source of its own and C now follows B. The phrase
      // itself is not deleted here, so its definition can still be copied.
      other->ghost_of = heir;
    }
  }
}

// Returns the phrase only when it was taken out and not deleted, and it then belongs to the
// caller. Null stands both for a deleted phrase and for a refused call.
PhraseInstance* Track::RemovePhrase(PhraseInstance* phrase, bool delete_it, bool remove_invalid) {
  CompositionGuard guard(composition);
  if (guard.Refused() || !HasPhrase(phrase)) return nullptr;
  TakeOut(this, phrase);
  if (delete_it) {
    delete phrase;
    phrase = nullptr;
  } else {
    phrase->track = nullptr;
  }
  // Taking a phrase out can leave a morpher without its input, so this pass may remove more than
  // the phrase asked for.
  if (remove_invalid) {
    forceRegenerate = true;
    RemoveInvalidPhrases();
  }
  InvalidateAll(true);
  return phrase;
}

void Track::RemovePhrasesInRange(int32_t from, int32_t to) {
  CompositionGuard guard(composition);
  if (guard.Refused() || phraseLock.IsBoundElsewhere()) return;
  PAutoLock hold(phraseLock);
  std::vector<PhraseInstance*> doomed;
  for (PhraseInstance* p : phrases) {
    const int32_t start = p->GetPos();
    const int32_t end = EndOf(p);
    // Either edge inside the range is enough. For 1024 to 2048, a phrase at 512-1500 goes and so
    // does one at 1024-4096, while one at 0-4096 stays, as both its edges lie outside.
    if ((start >= from && start < to) || (end > from && end <= to)) doomed.push_back(p);
  }
  // Ghosts go with their source even when they lie outside the range; no heir is chosen here as in
  // TakeOut.
  for (PhraseInstance* p : phrases) {
    if (p->ghost_of == nullptr) continue;
    const PhraseInstance* source = p->GhostSource();
    if (std::find(doomed.begin(), doomed.end(), source) != doomed.end() &&
        std::find(doomed.begin(), doomed.end(), p) == doomed.end())
      doomed.push_back(p);
  }
  for (PhraseInstance* p : doomed) {
    phrases.erase(std::remove(phrases.begin(), phrases.end(), p), phrases.end());
    if (composition != nullptr) composition->DetachGhostCopies(p, this);
  }
  // Deleting waits until all are out of the list and detached, as doomed phrases may still point
  // at one another.
  for (PhraseInstance* p : doomed) delete p;
  InvalidateAll(true);
}

// Works in two passes: the first repairs the ghost links, the second removes phrases beyond the
// song's end and morphers without a proper input. Only the second needs a composition.
void Track::RemoveInvalidPhrases() {
  if (forceRegenerate) {
    SortPhrases();
    forceRegenerate = false;
  }
  for (size_t qi = 0; qi < phrases.size(); qi++) {
    PhraseInstance* q = phrases[qi];
    if (q->ghost_of == nullptr) continue;
    // Bounded by the phrase count; a cycle yields its first member in
    // list order, which becomes the group's source.
    auto* root = const_cast<PhraseInstance*>(q->GhostSource());
    if (root == q) {
      q->ghost_of = nullptr;
      continue;
    }
    // Chains are flattened: if C follows B and B follows A, C is made to follow A directly.
    q->ghost_of = root;
    const auto at = std::find(phrases.begin(), phrases.end(), root);
    // Nothing to swap when the source is not in this track or already stands before its ghost.
    if (at == phrases.end() || size_t(at - phrases.begin()) < qi) continue;
    // The source stands later in the list than this ghost, so they change roles: the ghost takes
    // the content and becomes the source, and the old source and its other ghosts follow it.
    q->phrase_def.CopyFrom(root->phrase_def, true);
    q->edited_notes = root->edited_notes;
    q->ghost_of = nullptr;
    root->ghost_of = q;
    for (PhraseInstance* other : phrases)
      if (other != q && other->ghost_of == root) other->ghost_of = q;
    forceRegenerate = true;
    InvalidateAll(true);
  }
  if (composition == nullptr || composition->GetRootNode() == nullptr || phrases.empty()) return;
  const int32_t song_length = composition->GetRootNode()->length;
  int32_t removed = 0;
  bool no_source = false;
  bool two_morphers = false;
  // The index moves on only when a phrase is kept, as a removal shifts the next one into the same
  // place.
  for (size_t i = 0; i < phrases.size();) {
    PhraseInstance* p = phrases[i];
    int32_t reason = 0;
    // A start exactly at the song's length is kept. The negative reason removes the phrase without
    // counting it in the report.
    if (p->GetPos() > song_length) {
      reason = -1;
    } else if (IsMorpher(p)) {
      PhraseInstance* input = nullptr;
      // The input has to end exactly where the morpher starts: for a start at 1024, an end at 1023
      // does not count. Only earlier phrases are searched, and those have already passed this
      // check.
      for (size_t k = 0; k < i; k++)
        if (EndOf(phrases[k]) == p->GetPos()) {
          input = phrases[k];
          break;
        }
      if (input == nullptr)
        reason = 1;
      else if (IsMorpher(input))
        reason = 2;
    }
    if (reason == 0) {
      i++;
      continue;
    }
    TakeOut(this, p);
    delete p;
    if (reason > 0) {
      removed++;
      no_source |= reason == 1;
      two_morphers |= reason == 2;
    }
  }
  if (removed > 0) PostRemovalReport(removed, no_source, two_morphers);
}

// The text stays in removalReport until the next report, even when there is no application to post
// it to.
void Track::PostRemovalReport(int32_t count, bool no_source, bool two_morphers) {
  removalReport.SetTo("");
  removalReport.AppendText(PString(count, "%d").Text());
  removalReport.AppendText(count == 1 ? " phrase was" : " phrases were");
  removalReport.AppendText(" removed for the following reason(s):\n");
  if (no_source) removalReport.AppendText("- no source phrase found for Phrase Morpher\n");
  if (two_morphers)
    removalReport.AppendText("- two Phrase Morphers one after the other is not allowed\n");
  if (gApplication != nullptr) {
    PMessage alert(kAlertWhat);
    alert.AddString("s:msg", removalReport);
    gApplication->PostMessage(alert);
  }
}

// Null means a refused call, a phrase not in this track, no second part, or a second part that
// could not be placed.
PhraseInstance* Track::SplitPhrase(PhraseInstance* phrase, int32_t tick) {
  CompositionGuard guard(composition);
  if (guard.Refused() || !HasPhrase(phrase)) return nullptr;
  std::unique_ptr<PhraseInstance> second = phrase->SplitAt(tick);
  // If no note is left before the split, the first part is deleted, and the caller's `phrase`
  // pointer is dead after this.
  if (phrase->phrase_def.notes.CountEvents() == 0) RemovePhrase(phrase, true, true);
  PhraseInstance* result = nullptr;
  if (second) {
    result = second.release();
    if (!PreparePhrase(result, tick)) result = nullptr;
  }
  InvalidateAll(true);
  return result;
}

PhraseInstance* Track::GluePhrases(const std::vector<PhraseInstance*>& list) {
  if (list.size() < 2) return nullptr;
  CompositionGuard guard(composition);
  if (guard.Refused()) return nullptr;
  for (PhraseInstance* p : list)
    if (!HasPhrase(p)) return nullptr;
  int32_t start = INT32_MAX;
  int64_t end = INT64_MIN;
  for (PhraseInstance* p : list) {
    start = std::min(start, p->GetPos());
    end = std::max<int64_t>(end, int64_t(p->GetPos()) + p->GetLength());
  }
  auto* glued = new PhraseInstance;
  // This mode stays if all notes are absolute. Otherwise the last phrase in `list` with a note
  // that is not absolute gives its own mode.
  int32_t mode = 3;
  for (PhraseInstance* p : list) {
    // Only phrase_def.notes is copied below, so generated phrases and ghosts are first turned into
    // rendered ones.
    if ((p->phrase_def.flags & PhraseDef::kGenerated) != 0 || p->ghost_of != nullptr)
      p->ConvertToRendered();
    const PhraseNoteList& notes = p->phrase_def.notes;
    bool all_absolute = true;
    for (int32_t i = 0; i < notes.CountEvents(); i++) {
      if (notes.EventAt(i).IsDeleted()) continue;
      if ((notes.EventAt(i).flags & PhraseNoteEvent::kAbsolute) == 0) all_absolute = false;
      PhraseNoteEvent moved = notes.EventAt(i);
      // Makes the start relative to the glued phrase: a note at 100 in a phrase at 3072, glued
      // from 2048, moves to 1124.
      moved.start += p->GetPos() - start;
      glued->phrase_def.notes.InsertSorted(moved, false);
    }
    if (!all_absolute) mode = p->designation_mode;
  }
  // Each removal also runs the validity pass, which may delete a later entry of `list`;
  // RemovePhrase looks the pointer up first and then does nothing.
  for (PhraseInstance* p : list) RemovePhrase(p, true, true);
  glued->phrase_def.name = "Glued";
  glued->SetLength(int32_t(std::clamp<int64_t>(end - start, 0, INT32_MAX)));
  glued->designation_mode = mode;
  if (!PreparePhrase(glued, start)) return nullptr;
  InvalidateAll(true);
  return glued;
}

void Track::FillRange(const PhraseDef& definition, int32_t from, int32_t to, int32_t mark,
                      bool as_ghosts, bool with_transition) {
  RemovePhrasesInRange(from, to);
  PhraseInstance* first = nullptr;
  PhraseInstance* last = nullptr;
  // Counted in 64 bits, so the step past a range ending near INT32_MAX ends the loop and does not
  // wrap.
  for (int64_t at = from; at < to; at += kFillStep) {
    const int32_t pos = int32_t(at);
    // PreparePhrase can put clones under other showings of a node, so a later slot may already
    // hold a phrase of this name. It is kept and not doubled.
    PhraseInstance* kept = FindPhraseStarting(pos, false);
    if (kept != nullptr && kept->phrase_def.name == definition.name) {
      if (at + kFillStep > to) return;
      continue;
    }
    auto* p = new PhraseInstance(&definition);
    if ((definition.flags & PhraseDef::kGenerated) != 0) p->SetLength(kFillStep);
    p->mark = mark;
    if (first != nullptr) {
      if (with_transition) {
        p->transition_mode = 2;
        p->transition_reference = p->GetTranspose();
      }
      if (as_ghosts) p->ghost_of = first;
    }
    if (!PreparePhrase(p, pos)) continue;
    // Set only after a successful placement, as a refused phrase is already deleted and must not
    // become the source of ghosts.
    if (first == nullptr) first = p;
    last = p;
    // The last phrase is cut to the range: filling 0 to 2500 places phrases at 0, 1024 and 2048
    // and resizes the last to 452.
    if (at + kFillStep > to) {
      last->SetKind(PhraseInstance::kResizeExtend);
      last->Resize(int32_t(to - at));
    }
  }
}

void Track::RepeatPhrase(PhraseInstance* phrase, int32_t until, int32_t mark, bool as_ghosts) {
  if (!HasPhrase(phrase)) return;
  // A step of no length would place copies for ever.
  const int64_t step = int64_t(phrase->GetEffectiveLength()) - phrase->overlap;
  if (step <= 0) return;
  // A mark moves to the copies, and the original loses its own.
  if (mark != 0) phrase->mark = 0;
  for (int64_t at = int64_t(phrase->GetPos()) + step; at < until; at += step) {
    PhraseInstance* copy = PhraseInstance::CloneFrom(*phrase, false).release();
    copy->mark = mark;
    if (as_ghosts) copy->ghost_of = phrase;
    // With a phrase at 0, a step of 1000 and `until` at 2500, copies land at 1000 and 2000, and
    // the second is resized to 500.
    if (at + step > until) {
      copy->SetKind(PhraseInstance::kResizeExtend);
      copy->Resize(int32_t(until - at));
    }
    if (!PreparePhrase(copy, int32_t(at))) break;
  }
}

PhraseInstance* Track::FindPhraseById(int32_t phrase_id) const {
  for (PhraseInstance* p : phrases)
    if (p->id == phrase_id) return p;
  return nullptr;
}

// Where phrases overlap, the first in list order wins.
PhraseInstance* Track::PhraseAtTick(int32_t tick) const {
  for (PhraseInstance* p : phrases)
    if (tick >= p->GetPos() && tick < EndOf(p)) return p;
  return nullptr;
}

// With or_later the first hit is the nearest one only while the list is sorted.
PhraseInstance* Track::FindPhraseStarting(int32_t tick, bool or_later) const {
  for (PhraseInstance* p : phrases)
    if (p->GetPos() == tick || (or_later && p->GetPos() >= tick)) return p;
  return nullptr;
}

void Track::CollectInRange(std::vector<PhraseInstance*>& out, int32_t from, int32_t to,
                           bool touching) const {
  for (PhraseInstance* p : phrases) {
    const int32_t start = p->GetPos();
    const int32_t end = EndOf(p);
    // Touching needs one edge inside the range, so a phrase that sticks out on both sides is not
    // taken; without it the whole phrase must lie inside.
    const bool take =
        touching ? ((start >= from && start < to) || (start < from && end > from && end <= to))
                 : (start >= from && end <= to);
    if (take) out.push_back(p);
  }
}

int32_t Track::ClearMarks() {
  int32_t n = 0;
  for (PhraseInstance* p : phrases)
    if (p->mark != 0) {
      p->mark = 0;
      n++;
    }
  return n;
}

// Phrases that already carry a mark keep its value and are not counted.
int32_t Track::MarkAll() {
  int32_t n = 0;
  for (PhraseInstance* p : phrases)
    if (p->mark == 0) {
      p->mark = 1;
      n++;
    }
  return n;
}

void Track::CollectMarked(std::vector<PhraseInstance*>& out) const {
  for (PhraseInstance* p : phrases)
    if (p->mark != 0) out.push_back(p);
}

// The outputs are written only when some phrase is marked; after false they hold what the caller
// put there.
bool Track::MarkedRange(int32_t* start, int32_t* end) const {
  bool any = false;
  for (PhraseInstance* p : phrases) {
    if (p->mark == 0) continue;
    if (!any || p->GetPos() < *start) *start = p->GetPos();
    if (!any || EndOf(p) > *end) *end = EndOf(p);
    any = true;
  }
  return any;
}

PhraseInstance* Track::NearestPhraseEnd(int32_t tick, bool any_distance) const {
  PhraseInstance* best = nullptr;
  int64_t d = 0;
  int64_t s = 0;
  for (PhraseInstance* p : phrases) {
    const int64_t end = EndOf(p);
    const int64_t gap = end - tick;
    const bool better =
        best == nullptr || end < tick || gap < d ||
        (gap == d && (p->GetPos() < tick || std::llabs(p->GetPos() - int64_t(tick)) < s));
    if (!better) continue;
    // `d` is the distance from the tick to the best end so far and `s` to its start, which settles
    // ties between equal ends.
    best = p;
    d = std::llabs(gap);
    s = std::llabs(p->GetPos() - int64_t(tick));
  }
  // Without any_distance only a phrase that ends exactly on the tick is returned.
  return best != nullptr && (any_distance || d == 0) ? best : nullptr;
}

// A note is chosen by its start alone, and its copy carries the song tick instead of the phrase
// offset. Notes are appended phrase by phrase, and `out` is not cleared.
void Track::CollectNotesInRange(PhraseNoteList& out, int32_t from, int32_t to) const {
  for (PhraseInstance* p : phrases) {
    if (EndOf(p) <= from || p->GetPos() >= to) continue;
    const PhraseNoteList& notes = p->phrase_def.notes;
    for (int32_t i = 0; i < notes.CountEvents(); i++) {
      if (notes.EventAt(i).IsDeleted()) continue;
      const int64_t at = int64_t(p->GetPos()) + notes.EventAt(i).start;
      if (at < from || at >= to) continue;
      PhraseNoteEvent copy = notes.EventAt(i);
      copy.start = int32_t(at);
      out.AppendEvent(copy);
    }
  }
}

// Unlike CollectNotesInRange, this reads the rendered notes, takes the whole track and empties the
// output first.
void Track::CollectRenderedNotes(PhraseDef& out) const {
  out.notes.ClearEvents();
  for (PhraseInstance* p : phrases) {
    const PhraseNoteList& notes = p->rendered_notes;
    for (int32_t i = 0; i < notes.CountEvents(); i++) {
      if (notes.EventAt(i).IsDeleted()) continue;
      PhraseNoteEvent copy = notes.EventAt(i);
      copy.start =
          int32_t(std::clamp<int64_t>(int64_t(p->GetPos()) + copy.start, INT32_MIN, INT32_MAX));
      out.notes.AppendEvent(copy);
    }
  }
}

// The result may point into `fallback`, so the caller has to keep that object alive as long as it
// uses the scale. With no_default, null means that no scale was found.
const Scale* Track::ScaleAt(int32_t tick, bool no_default, Scale& fallback) const {
  const Scale* found = composition != nullptr ? composition->ScaleAt(tick, fallback) : nullptr;
  if (found != nullptr || no_default) return found;
  const int16_t chromatic[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  fallback.ConstructWithNotes("None", 12, chromatic);
  return &fallback;
}

// Follows the same rules as ScaleAt, with a major chord as the default.
const Chord* Track::ChordAt(int32_t tick, bool no_default, Chord& fallback) const {
  const Chord* found = composition != nullptr ? composition->ChordAt(tick, fallback) : nullptr;
  if (found != nullptr || no_default) return found;
  fallback.SetToMajor();
  return &fallback;
}

void Track::SplitAllAt(int32_t tick) {
  if (kind == kAudioTrack) return;
  // Walks a copy, as SplitPhrase changes the list. An earlier split may also have deleted a
  // phrase, so HasPhrase comes before any read of it.
  const std::vector<PhraseInstance*> order = phrases;
  for (PhraseInstance* p : order)
    if (HasPhrase(p) && p->GetPos() < tick && tick < EndOf(p)) SplitPhrase(p, tick);
}

void Track::SetPhraseDefForGroup(PhraseInstance* phrase, const PhraseDef& definition,
                                 bool clear_history) {
  if (!HasPhrase(phrase)) return;
  // Taken once before the loop, so the source and all its ghosts are found whichever member was
  // passed in.
  const PhraseInstance* root = phrase->GhostSource();
  for (PhraseInstance* p : phrases) {
    if (p != root && p->GhostSource() != root) continue;
    p->phrase_def.CopyFrom(definition, true);
    if (clear_history)
      p->ClearHistory();
    else
      p->StoreHistoryEntry();
  }
  InvalidateAll(true);
  // The new definition may make these phrases morphers, which then need a valid input.
  RemoveInvalidPhrases();
}

// Reaches only direct ghosts of the source; RemoveInvalidPhrases keeps the links that short.
void Track::SyncGhostLengths(PhraseInstance* source) {
  if (source == nullptr) return;
  for (PhraseInstance* p : phrases)
    if (p->ghost_of == source) p->SetLength(source->GetEffectiveLength());
  InvalidateAll(true);
}

void Track::ResetPhraseStates() {
  // The cycle counter of the automatic regeneration.
  constexpr uint32_t kRegenerationCounter = 0xFF000000u;
  // Clears the top eight bits and keeps the settings below: 0x05000012 becomes 0x00000012.
  for (PhraseInstance* p : phrases) p->regen_settings &= ~kRegenerationCounter;
}

void Track::CommitPhrases(int32_t mode) {
  if (kind != kInstrumentTrack && kind != kDrumTrack) return;
  for (PhraseInstance* p : phrases) p->CommitEditedNotes(mode != 0);
  InvalidateAll(true);
}

void Track::RevertPhrases() {
  if (kind != kInstrumentTrack && kind != kDrumTrack) return;
  for (PhraseInstance* p : phrases) p->ResetEditedNotes();
  InvalidateAll(true);
}

// Setting one key clears the next one down and the switch: this drops keyB but leaves keyC, while
// SetKeyB drops keyC. A switch code must therefore be set last, through SetKeyC.
void Track::SetKeyA(int32_t v) {
  keyA = v;
  keyB = 0;
  keySwitch = kNoKeySwitch;
}

void Track::SetKeyB(int32_t v) {
  keyB = v;
  keyC = 0;
  keySwitch = kNoKeySwitch;
}

void Track::SetKeyC(int32_t v, int32_t code) {
  keyC = v;
  keySwitch = code;
}
