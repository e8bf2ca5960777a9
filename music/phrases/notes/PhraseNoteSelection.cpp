/*
 * Walks the events of the list and sets or clears one flag bit in each, leaving the other bits as
 * they are. The locking methods choose their events by the selection bit, so a selection has to be
 * made before they are called with selected_only or for the unselected. Nothing is added, removed
 * or sorted, so indexes held by a caller stay good.
 */
#include "music/phrases/notes/PhraseNoteSelection.h"

#include "music/phrases/notes/PhraseNoteList.h"

bool PhraseNoteSelection::DeselectAll() {
  bool any = false;
  for (int32_t i = 0; i < list_.CountEvents(); i++) {
    PhraseNoteEvent& e = list_.EventAt(i);
    // Read before the bit is cleared below; afterwards the answer would be false for every event.
    any |= e.IsSelected();
    e.flags &= ~PhraseNoteEvent::kSelected;
  }
  return any;
}

void PhraseNoteSelection::SelectAll() {
  for (int32_t i = 0; i < list_.CountEvents(); i++)
    list_.EventAt(i).flags |= PhraseNoteEvent::kSelected;
}

void PhraseNoteSelection::SelectEvent(int32_t index) {
  if (index >= 0 && index < list_.CountEvents())
    list_.EventAt(index).flags |= PhraseNoteEvent::kSelected;
}

void PhraseNoteSelection::Lock(bool selected_only) {
  for (int32_t i = 0; i < list_.CountEvents(); i++) {
    PhraseNoteEvent& e = list_.EventAt(i);
    if (!selected_only || e.IsSelected()) e.flags |= PhraseNoteEvent::kLocked;
  }
}

void PhraseNoteSelection::Unlock(bool selected_only) {
  for (int32_t i = 0; i < list_.CountEvents(); i++) {
    PhraseNoteEvent& e = list_.EventAt(i);
    if (!selected_only || e.IsSelected()) e.flags &= ~PhraseNoteEvent::kLocked;
  }
}

void PhraseNoteSelection::LockUnselected() {
  for (int32_t i = 0; i < list_.CountEvents(); i++) {
    PhraseNoteEvent& e = list_.EventAt(i);
    if (!e.IsSelected()) e.flags |= PhraseNoteEvent::kLocked;
  }
}

void PhraseNoteSelection::UnlockUnselected() {
  for (int32_t i = 0; i < list_.CountEvents(); i++) {
    PhraseNoteEvent& e = list_.EventAt(i);
    if (!e.IsSelected()) e.flags &= ~PhraseNoteEvent::kLocked;
  }
}

void PhraseNoteSelection::ClearGeneratedMarks() {
  for (int32_t i = 0; i < list_.CountEvents(); i++)
    list_.EventAt(i).flags &= ~PhraseNoteEvent::kGenerated;
}
