/*
 * Copies, sorts and searches lists of note groups. FindBest answers a position and takes its
 * exclusions as positions, so both hold only until SortByStart reorders the array.
 */
#include "music/phrases/notes/NoteGroup.h"

#include <algorithm>
#include <vector>

void NoteGroupArray::CloneFrom(const NoteGroupArray& source) {
  Reset();
  SetGrowStep(NoteGroup::kGrowStep);
  SetCapacity(std::max(source.CountItems(), 1), true);
  for (int32_t i = 0; i < source.CountItems(); i++) Append(source.Items()[i]);
}

void NoteGroupArray::Reallocate(int32_t n) {
  if (n == Capacity()) return;
  // Keeps room for at least one group when asked to shrink to 0.
  TObjectArray<NoteGroup>::Reallocate(std::max(n, 1));
}

NoteGroup& NoteGroupArray::AppendGroup() {
  Append(NoteGroup());
  // The reference points into the array's storage, so do not keep it across a later reallocation.
  return Items()[CountItems() - 1];
}

void NoteGroupArray::SortByStart() {
  std::stable_sort(Items(), Items() + CountItems(),
                   [](const NoteGroup& a, const NoteGroup& b) { return a.start < b.start; });
}

int32_t NoteGroupArray::FindBest(const TArray<int32_t>& exclusions, const Better& better) const {
  int32_t best = -1;
  for (int32_t i = 0; i < CountItems(); i++) {
    bool excluded = false;
    for (int32_t k = 0; k < exclusions.CountItems() && !excluded; k++)
      excluded = exclusions[k] == i;
    if (excluded) continue;
    // With a strict comparison the earliest of equal groups wins; -1 remains when no candidate is
    // left.
    if (best < 0 || better(Items()[i], Items()[best])) best = i;
  }
  return best;
}

void CopyOnsetGroupList(TOwnedList<OnsetGroup>& out, const TOwnedList<OnsetGroup>& source) {
  // Emptied first, so source must be a different list. Null entries are dropped, which shifts
  // later positions.
  out.MakeEmpty();
  for (int32_t i = 0; i < source.CountItems(); i++) {
    const OnsetGroup* group = source.ItemAt(i);
    if (group != nullptr) out.AddItem(new OnsetGroup(*group));
  }
}
