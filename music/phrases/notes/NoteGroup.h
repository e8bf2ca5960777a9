#pragma once

#include <cstdint>
#include <functional>

#include "framework/support/TArray.h"
#include "framework/support/TList.h"
#include "framework/support/TObjectArray.h"
#include "music/notes/OnsetGroup.h"

// Events of a phrase note list that share one onset: the group's tick, the
// ticks to the next group and the list indexes of its events in list order.
// Valid until the list changes.
struct NoteGroup {
  NoteGroup() { indexes.SetGrowStep(kGrowStep); }
  void CopyFrom(const NoteGroup& source) { *this = source; }

  static constexpr int32_t kGrowStep = 128;

  int32_t start = 0;
  int32_t length = 0;
  TArray<int32_t> indexes;
};

// The groups of PhraseNoteList::GroupNotes. Every slot of the storage holds
// a constructed group; used on the thread of its owner.
class NoteGroupArray : public TObjectArray<NoteGroup> {
 public:
  NoteGroupArray() { SetGrowStep(NoteGroup::kGrowStep); }
  NoteGroupArray(const NoteGroupArray& source) : NoteGroupArray() { CloneFrom(source); }
  NoteGroupArray& operator=(const NoteGroupArray& source) {
    if (this != &source) CloneFrom(source);
    return *this;
  }

  // Storage for max(source count, 1) groups, each copied.
  void CloneFrom(const NoteGroupArray& source);
  // Destroys every group; storage for one, count 0.
  void Clear() { Reset(); }
  void FreeStorage() { Reset(); }
  // Fresh default groups unless n is the capacity; the count is the
  // caller's to set.
  void Reallocate(int32_t n);
  // Without force only grows; the groups in use are kept.
  void Reserve(int32_t n, bool force) { SetCapacity(n, force); }
  NoteGroup& AppendGroup();
  // Equal starts keep their order, so that seeded variations repeat.
  void SortByStart();

  // The first group whose index is not excluded, replaced by a later one
  // when better(candidate, current); -1 when every group is excluded.
  using Better = std::function<bool(const NoteGroup& candidate, const NoteGroup& current)>;
  int32_t FindBest(const TArray<int32_t>& exclusions, const Better& better) const;
};

// A copy of every group of the source, in order, into `out` (emptied
// first), which owns them.
void CopyOnsetGroupList(TOwnedList<OnsetGroup>& out, const TOwnedList<OnsetGroup>& source);
