// Time edits of a track, its range clipboard and the anchoring of its
// phrases and envelope points to the lines of the tree.
#include <algorithm>
#include <climits>
#include <memory>
#include <vector>

#include "framework/app/PLock.h"
#include "music/composition/Composition.h"
#include "music/composition/detail/CompositionGuard.h"
#include "music/composition/Track.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/processors/PhraseProcessor.h"

namespace {
// CopyMarked takes an origin below this limit as a request to measure from the first marked
// phrase.
constexpr int32_t kFirstMarkedOrigin = -1000;

// The sum is made in 64 bits and clamped, so a phrase near the top of the 32-bit range cannot wrap
// round to a negative end.
int32_t EndOf(const PhraseInstance* phrase) {
  const int64_t end = int64_t(phrase->GetPos()) + phrase->GetEffectiveLength();
  return int32_t(std::clamp<int64_t>(end, INT32_MIN, INT32_MAX));
}

// Only the start of a phrase counts, and the range is half-open: with at 960 and length 480, a
// start of 960 is in and 1440 is out. A phrase that starts earlier and reaches into the range is
// not in it.
bool StartsIn(const PhraseInstance* p, int32_t at, int32_t length) {
  return p->GetPos() >= at && int64_t(p->GetPos()) < int64_t(at) + length;
}

std::unique_ptr<PhraseProcessor> CopyOf(const PhraseProcessor& processor) {
  auto copy = std::make_unique<PhraseProcessor>();
  copy->CopyFrom(processor);
  return copy;
}

// A copy that no longer follows its ghost source takes what the source
// gives it: the generator and rhythm it runs, or its notes.
void MakeIndependent(PhraseInstance* copy, const PhraseInstance* ghost) {
  copy->ghost_of = nullptr;
  // The source is looked up through the original ghost, because the link of the copy has just been
  // cut.
  const PhraseInstance* source = ghost->GhostSource();
  if (source == nullptr || source == ghost) return;
  PhraseDef& def = copy->phrase_def;
  const PhraseDef& from = source->phrase_def;
  // The processors are copied rather than shared, since each phrase definition owns its own.
  if ((def.flags & PhraseDef::kGenerated) != 0 && from.generator)
    def.generator = CopyOf(*from.generator);
  if ((def.flags & PhraseDef::kSeparateRhythm) != 0 && from.rhythm_processor)
    def.rhythm_processor = CopyOf(*from.rhythm_processor);
  // A static ghost keeps no notes of its own; without the source's the
  // copy would be silent.
  if ((def.flags & PhraseDef::kGenerated) == 0 && def.notes.IsEmpty()) def.notes = from.notes;
}

// The notes a phrase plays come from its ghost source when it has one.
bool HasNotes(const PhraseInstance* p) {
  const PhraseInstance* source = p->ghost_of != nullptr ? p->GhostSource() : p;
  return !source->phrase_def.notes.IsEmpty();
}

// Compares addresses only and never looks inside the phrases. Returns -1 when p is not in the
// list.
int32_t IndexOf(const std::vector<const PhraseInstance*>& list, const PhraseInstance* p) {
  for (size_t i = 0; i < list.size(); i++)
    if (list[i] == p) return int32_t(i);
  return -1;
}
}  // namespace

// Takes the document lock, then the phrase lock, or refuses.
class TrackEditHold {
 public:
  // On refusal lock_ stays null, so Held is false and the destructor has nothing to unlock. Each
  // edit must test Held before it touches the phrases. Edits nest, as when CutRange calls
  // CopyRange and DeleteTime, so a thread that already holds the locks takes them again.
  explicit TrackEditHold(Track* t) : guard_(t->GetComposition()) {
    if (guard_.Refused() || t->phraseLock.IsBoundElsewhere()) return;
    lock_ = &t->phraseLock;
    lock_->Lock();
  }
  ~TrackEditHold() {
    if (lock_ != nullptr) lock_->Unlock();
  }
  TrackEditHold(const TrackEditHold&) = delete;
  TrackEditHold& operator=(const TrackEditHold&) = delete;
  bool Held() const { return lock_ != nullptr; }

 private:
  // Declared before lock_ and destroyed after the destructor body, so the phrase lock is released
  // first and the document guard last, the reverse of the order in which they were taken.
  CompositionGuard guard_;
  PLock* lock_ = nullptr;
};

// The clipboard keeps ownership; the pointer is good only until the next copy replaces the
// content.
PhraseInstance* Track::CopiedAt(int32_t index) const {
  if (index < 0 || index >= CountCopied()) return nullptr;
  return copiedPhrases[size_t(index)].get();
}

// Gathers pointers to the curves that have to follow an edit of time: the track's own envelope if
// asked for, and the parameters of the variations that are not constant. The curves stay where
// they are, so the list must not outlive them.
void Track::CollectTimeCurves(std::vector<AutomationCurve*>& out, bool with_envelope) const {
  out.clear();
  if (with_envelope && hasOwnEnvelope && phraseEnvelope && phraseEnvelope->CountParams() > 0)
    out.push_back(&phraseEnvelope->ParamAt(0)->curve);
  for (PhraseProcessor* v : variations)
    for (int32_t i = 0; i < v->CountParams(); i++)
      if (!v->ParamAt(i)->IsConstant()) out.push_back(&v->ParamAt(i)->curve);
}

// Applies one kind of time edit to the gathered curves and then to the automation lanes. Leaving
// out the envelope does not leave out the automation.
void Track::CarryCurves(CurveEdit edit, int32_t at, int32_t length, bool with_envelope) {
  std::vector<AutomationCurve*> curves;
  CollectTimeCurves(curves, with_envelope);
  for (AutomationCurve* c : curves) {
    if (edit == CurveEdit::kInsert) c->ShiftPoints(at, length);
    if (edit == CurveEdit::kRemove) c->RemoveTime(at, length);
    if (edit == CurveEdit::kDuplicate) c->DuplicateRange(at, length);
  }
  if (automation == nullptr) return;
  if (edit == CurveEdit::kInsert) automation->ShiftPoints(at, length);
  if (edit == CurveEdit::kRemove) automation->RemoveTime(at, length);
  if (edit == CurveEdit::kDuplicate) automation->DuplicateRange(at, length);
}

// Does two things in one pass: it returns the phrases that start in the range, unmoved, and shifts
// those that start after it. With at 960, length 480 and shift -480, a phrase at 1000 is returned,
// one at 1500 moves to 1020 and one at 500 stays.
std::vector<PhraseInstance*> Track::RangeMovingLater(int32_t at, int32_t length, int32_t shift) {
  std::vector<PhraseInstance*> range;
  for (PhraseInstance* p : phrases) {
    if (StartsIn(p, at, length))
      range.push_back(p);
    else if (p->GetPos() >= at)
      p->SetPos(p->GetPos() + shift);
  }
  return range;
}

// Points the ghosts on the clipboard at copies instead of phrases on the track. copiedOrigins runs
// parallel to copiedPhrases, so the index of a source among the origins is also the index of its
// copy. A ghost whose source was not copied becomes independent.
void Track::LinkCopiedGhosts() {
  for (size_t i = 0; i < copiedPhrases.size(); i++) {
    PhraseInstance* copy = copiedPhrases[i].get();
    if (copy->ghost_of == nullptr) continue;
    const int32_t k = IndexOf(copiedOrigins, copy->ghost_of);
    if (k >= 0 && size_t(k) != i)
      copy->ghost_of = copiedPhrases[size_t(k)].get();
    else
      MakeIndependent(copy, copiedOrigins[i]);
  }
}

// Removes and deletes phrases without leaving a ghost that points at one. The order matters: the
// phrases leave the list first, then the remaining ghosts take over the content, and only then is
// the memory freed. The pointers in doomed are invalid afterwards.
void Track::DropPhrases(const std::vector<PhraseInstance*>& doomed) {
  if (doomed.empty()) return;
  auto is_doomed = [&](const PhraseInstance* p) {
    return std::find(doomed.begin(), doomed.end(), p) != doomed.end();
  };
  phrases.erase(std::remove_if(phrases.begin(), phrases.end(), is_doomed), phrases.end());
  // Ghosts that stay, here or on other tracks, keep what they played.
  std::vector<Track*> all;
  if (composition != nullptr) {
    for (int32_t i = 0; i < composition->CountTracks(); i++) all.push_back(composition->TrackAt(i));
  }
  // Adds this track when the composition does not list it or there is no composition, so its own
  // ghosts are dealt with in every case.
  if (std::find(all.begin(), all.end(), this) == all.end()) all.push_back(this);
  for (Track* t : all) {
    for (PhraseInstance* p : t->phrases) {
      if (p->ghost_of == nullptr || !is_doomed(p->ghost_of)) continue;
      // GhostSource depends on the link, so the content has to be copied before the link is
      // cleared.
      p->phrase_def.CopyFrom(p->GhostSource()->phrase_def, true);
      p->ghost_of = nullptr;
    }
  }
  for (PhraseInstance* p : doomed) delete p;
}

// Hands the copies over to the track, shifted by offset and with new ids. Links between copies
// survive, since release passes on the same objects. They are appended at the end of the list
// whatever their position, and the vector is left empty.
void Track::AdoptCopies(std::vector<std::unique_ptr<PhraseInstance>>& copies, int32_t offset) {
  for (auto& copy : copies) {
    copy->SetPos(copy->GetPos() + offset);
    copy->id = NewPhraseId();
    copy->track = this;
    phrases.push_back(copy.release());
  }
  copies.clear();
}

// Opens a gap by moving everything that starts at or after the given position. A phrase that
// begins earlier and sounds across it is neither moved nor split.
void Track::InsertTime(int32_t at, int32_t length) {
  TrackEditHold hold(this);
  if (!hold.Held()) return;
  for (PhraseInstance* p : phrases)
    if (p->GetPos() >= at) p->SetPos(p->GetPos() + length);
  CarryCurves(CurveEdit::kInsert, at, length, true);
  InvalidateAll(true);
}

void Track::DeleteTime(int32_t at, int32_t length) {
  TrackEditHold hold(this);
  if (!hold.Held()) return;
  // The inner call moves the later phrases back and returns the ones inside the range, which are
  // then deleted. Ghosts elsewhere that followed them keep their content through DropPhrases.
  DropPhrases(RangeMovingLater(at, length, -length));
  CarryCurves(CurveEdit::kRemove, at, length, true);
  forceRegenerate = true;
  RemoveInvalidPhrases();
  InvalidateAll(true);
}

// Repeats a range right behind itself with ghosts of the phrases in it. With at 0 and length 1920,
// the phrase at 480 stays, its ghost lands at 2400, and what started at 1920 or later has already
// moved on by 1920 to make room.
void Track::DuplicateRangeAsGhosts(int32_t at, int32_t length) {
  TrackEditHold hold(this);
  if (!hold.Held()) return;
  const std::vector<PhraseInstance*> range = RangeMovingLater(at, length, length);
  std::vector<std::unique_ptr<PhraseInstance>> ghosts;
  for (PhraseInstance* p : range) {
    std::unique_ptr<PhraseInstance> ghost = PhraseInstance::CloneFrom(*p, false);
    ghost->SetPos(p->GetPos());
    ghost->ghost_of = p;
    ghosts.push_back(std::move(ghost));
  }
  AdoptCopies(ghosts, length);
  CarryCurves(CurveEdit::kDuplicate, at, length, true);
  forceRegenerate = true;
  RemoveInvalidPhrases();
  InvalidateAll(true);
}

// Works like DuplicateRangeAsGhosts but with full copies. A ghost whose source is also in the
// range follows the copy of that source, not the original.
void Track::DuplicateRange(int32_t at, int32_t length) {
  TrackEditHold hold(this);
  if (!hold.Held()) return;
  const std::vector<PhraseInstance*> range = RangeMovingLater(at, length, length);
  std::vector<std::unique_ptr<PhraseInstance>> copies;
  ClonePhraseGroup(range, copies, nullptr, nullptr);
  AdoptCopies(copies, length);
  CarryCurves(CurveEdit::kDuplicate, at, length, true);
  forceRegenerate = true;
  RemoveInvalidPhrases();
  InvalidateAll(true);
}

void Track::SwapRanges(int32_t a, int32_t length_a, int32_t c, int32_t length_c) {
  TrackEditHold hold(this);
  if (!hold.Held()) return;
  // The shifts below are right only when a is the earlier range, so the two are put in order
  // first.
  if (c < a) {
    std::swap(a, c);
    std::swap(length_a, length_c);
  }
  // The sums fit ranges that touch. With a at 0 and length 960, and c at 960 and length 480, a
  // phrase at 100 moves to 580 and one at 1000 to 40. The else keeps a phrase just moved into the
  // second range from being moved back.
  for (PhraseInstance* p : phrases) {
    if (StartsIn(p, a, length_a))
      p->SetPos(p->GetPos() + length_c);
    else if (StartsIn(p, c, length_c))
      p->SetPos(p->GetPos() - length_a);
  }
  forceRegenerate = true;
  RemoveInvalidPhrases();
  InvalidateAll(true);
}

void Track::CopyRangeTo(int32_t at, int32_t length, int32_t target) {
  TrackEditHold hold(this);
  if (!hold.Held()) return;
  std::vector<PhraseInstance*> range;
  for (PhraseInstance* p : phrases)
    if (StartsIn(p, at, length)) range.push_back(p);
  std::vector<std::unique_ptr<PhraseInstance>> copies;
  ClonePhraseGroup(range, copies, nullptr, nullptr);
  // The offset is the distance between the two places: from 960 to 3840 each copy moves by 2880.
  // Nothing at the target is pushed aside.
  AdoptCopies(copies, target - at);
  CarryCurves(CurveEdit::kDuplicate, at, length, false);
  forceRegenerate = true;
  RemoveInvalidPhrases();
  InvalidateAll(true);
}

// Clones a group so that the links inside it are kept among the copies. All clones are made first
// and linked afterwards, since a source may come after its ghost. out[i] is the copy of group[i],
// positions are unchanged and new ids are left to the caller. Returns the index of focus, or -1 if
// it is not in the group.
int32_t Track::ClonePhraseGroup(const std::vector<PhraseInstance*>& group,
                                std::vector<std::unique_ptr<PhraseInstance>>& out,
                                std::vector<const PhraseInstance*>* origins,
                                const PhraseInstance* focus) const {
  out.clear();
  std::vector<const PhraseInstance*> from(group.begin(), group.end());
  int32_t focus_index = -1;
  for (const PhraseInstance* p : group) {
    std::unique_ptr<PhraseInstance> copy = PhraseInstance::CloneFrom(*p, true);
    copy->SetPos(p->GetPos());
    copy->ghost_of = nullptr;
    copy->track = p->track;
    if (p == focus) focus_index = int32_t(out.size());
    out.push_back(std::move(copy));
  }
  // A ghost follows the copy of its source wherever that lies in the group.
  for (size_t i = 0; i < group.size(); i++) {
    // The link is read from the original, as that of the copy was cleared in the first loop.
    const PhraseInstance* source = group[i]->ghost_of;
    if (source == nullptr) continue;
    const int32_t k = IndexOf(from, source);
    if (k >= 0 && size_t(k) != i)
      out[i]->ghost_of = out[size_t(k)].get();
    else
      MakeIndependent(out[i].get(), group[i]);
  }
  if (origins != nullptr) *origins = from;
  return focus_index;
}

void Track::CopyRange(int32_t start, int32_t length) {
  TrackEditHold hold(this);
  if (!hold.Held()) return;
  copiedPhrases.clear();
  copiedOrigins.clear();
  copiedLength = length;
  const int64_t end = int64_t(start) + length;
  for (PhraseInstance* p : phrases) {
    // Takes every phrase that overlaps the range, not only those that start in it, so phrases at
    // the edges have to be cut to fit.
    if (EndOf(p) <= start || p->GetPos() >= end) continue;
    std::unique_ptr<PhraseInstance> copy = PhraseInstance::CloneFrom(*p, true);
    copy->track = this;
    copy->SetPos(p->GetPos());
    copy->ghost_of = p->ghost_of;
    // The piece that SplitAt returns replaces the copy here, while at the far end it is thrown
    // away. For a range from 960 to 1920, a phrase from 480 to 2400 is first cut to 960 to 2400,
    // then to 960 to 1920, and is stored at 0.
    if (copy->GetPos() < start) copy = copy->SplitAt(start);
    if (copy && EndOf(copy.get()) > end) copy->SplitAt(int32_t(end));
    // Cutting can leave a piece without notes, which is not worth a place on the clipboard. For a
    // ghost the notes of its source are tested, so the link must already be set.
    if (!copy || !HasNotes(copy.get())) continue;
    copy->SetPos(std::max(0, copy->GetPos() - start));
    if (copy->ghost_of != nullptr && !HasPhrase(copy->ghost_of)) MakeIndependent(copy.get(), p);
    copiedPhrases.push_back(std::move(copy));
    copiedOrigins.push_back(p);
  }
  LinkCopiedGhosts();
}

void Track::CopyMarked(int32_t origin) {
  TrackEditHold hold(this);
  if (!hold.Held()) return;
  std::vector<PhraseInstance*> marked;
  CollectMarked(marked);
  copiedPhrases.clear();
  copiedOrigins.clear();
  // Marked phrases span no fixed time, so a later PasteInsert opens no gap for them. The old
  // clipboard is emptied even when nothing is marked.
  copiedLength = 0;
  if (marked.empty()) return;
  if (origin < kFirstMarkedOrigin) origin = marked.front()->GetPos();
  for (PhraseInstance* p : marked) {
    std::unique_ptr<PhraseInstance> copy = PhraseInstance::CloneFrom(*p, true);
    copy->track = this;
    // Positions are kept relative to the origin and may be negative: with origin 960, a phrase at
    // 1200 is stored at 240 and one at 480 at -480.
    copy->SetPos(p->GetPos() - origin);
    copy->ghost_of = p->ghost_of;
    if (copy->ghost_of != nullptr && !HasPhrase(copy->ghost_of)) MakeIndependent(copy.get(), p);
    copiedPhrases.push_back(std::move(copy));
    copiedOrigins.push_back(p);
  }
  LinkCopiedGhosts();
}

void Track::PasteAt(int32_t at) {
  TrackEditHold hold(this);
  if (!hold.Held() || copiedPhrases.empty()) return;
  std::vector<PhraseInstance*> clipboard;
  for (auto& p : copiedPhrases) clipboard.push_back(p.get());
  std::vector<std::unique_ptr<PhraseInstance>> copies;
  // Clones the clipboard instead of emptying it, so the same content can be pasted again.
  ClonePhraseGroup(clipboard, copies, nullptr, nullptr);
  std::vector<PhraseInstance*> placed(copies.size(), nullptr);
  // Sources before ghosts, so that a ghost finds its source on the track.
  for (int pass = 0; pass < 2; pass++) {
    for (size_t i = 0; i < copies.size(); i++) {
      // The first pass takes the phrases without a source and the second the ghosts. Entries
      // already released are null and are skipped.
      if (!copies[i] || (copies[i]->ghost_of != nullptr) != (pass == 1)) continue;
      PhraseInstance* copy = copies[i].release();
      copy->id = NewPhraseId();
      const int32_t position = copy->GetPos() + at;
      // PreparePhrase takes over the copy whether it accepts it or not, so after a refusal the
      // pointer may only be compared, not followed. The content for its ghosts comes from the
      // clipboard, where their sources are still alive.
      if (PreparePhrase(copy, position)) {
        placed[i] = copy;
        continue;
      }
      // Refused and deleted: its ghosts play on as independent phrases.
      for (size_t k = 0; k < copies.size(); k++)
        if (copies[k] && copies[k]->ghost_of == copy)
          MakeIndependent(copies[k].get(), clipboard[k]);
    }
  }
}

void Track::PasteInsert(int32_t at) {
  TrackEditHold hold(this);
  if (!hold.Held()) return;
  // The gap has to be opened first; the other way round, the pasted phrases would be pushed along
  // as well.
  InsertTime(at, copiedLength);
  PasteAt(at);
}

void Track::CutRange(int32_t start, int32_t length) {
  TrackEditHold hold(this);
  if (!hold.Held()) return;
  // Copying comes first because DeleteTime frees the phrases. The outer hold keeps the track
  // unchanged between the two steps.
  CopyRange(start, length);
  DeleteTime(start, length);
}

// Old anchors are cleared before the tests, so a track without an envelope of its own ends up with
// none.
void Track::AnchorEnvelopes() {
  envelopeAnchors.clear();
  if (composition == nullptr || !hasOwnEnvelope || !phraseEnvelope ||
      phraseEnvelope->CountParams() == 0)
    return;
  composition->AnchorCurve(phraseEnvelope->ParamAt(0)->curve, envelopeAnchors);
}

// Notes for each phrase the line it lies on and its offset from the start of that line. Call it
// before the tree changes and ReanchorPhrases afterwards; the anchors serve for one such change.
void Track::AnchorPhrases() {
  AnchorEnvelopes();
  phraseAnchors.clear();
  if (composition == nullptr) return;
  for (const PhraseInstance* p : phrases)
    phraseAnchors.emplace_back(p, composition->AnchorAt(p->GetPos()));
}

void Track::ReanchorEnvelopes() {
  if (composition != nullptr && hasOwnEnvelope && phraseEnvelope &&
      phraseEnvelope->CountParams() > 0)
    composition->ReanchorCurve(phraseEnvelope->ParamAt(0)->curve, envelopeAnchors);
  envelopeAnchors.clear();
}

// Moves the phrases to where their lines now lie. A phrase is deleted when its line has left the
// tree or has become too short to contain it.
void Track::ReanchorPhrases() {
  ReanchorEnvelopes();
  if (composition == nullptr) return;
  TrackEditHold hold(this);
  if (!hold.Held()) return;
  std::vector<PhraseInstance*> doomed;
  for (const auto& [phrase, anchor] : phraseAnchors) {
    // The stored pointer may belong to a phrase deleted since, so it is only compared with the
    // current list and followed once found there.
    auto found = std::find(phrases.begin(), phrases.end(), phrase);
    if (found == phrases.end() || anchor.node == nullptr) continue;
    PhraseInstance* p = *found;
    if (!composition->IsLineInTree(anchor.node)) {
      doomed.push_back(p);
      continue;
    }
    // A phrase at offset 480 on a line that has moved to 3840 goes to 4320. If that line is now
    // only 480 long, the offset reaches its end and the phrase is dropped.
    const int64_t position = int64_t(anchor.node->position) + anchor.offset;
    if (position >= int64_t(anchor.node->position) + anchor.node->length) {
      doomed.push_back(p);
      continue;
    }
    p->SetPos(int32_t(position));
  }
  // Cleared before the deletion, so that no anchor is left holding a pointer to a freed phrase.
  phraseAnchors.clear();
  DropPhrases(doomed);
  // The phrases are already deleted here; only the number of entries in the list may still be
  // used.
  if (!doomed.empty()) composition->MarkStructureChanged();
  forceRegenerate = true;
  RemoveInvalidPhrases();
  InvalidateAll(true);
}
