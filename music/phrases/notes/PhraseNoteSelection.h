#pragma once

#include <cstdint>

class PhraseNoteList;

// The edits of a phrase note list that only set or clear the selection,
// lock and generated marks of its events; starts, lengths and the order
// stay as they are. Works through the list's own interface; holds the list
// by reference and nothing else, so it is made for a call and dropped. The
// questions about the selection are PhraseNoteQueries'. Used on the thread
// of the list's owner.
class PhraseNoteSelection {
 public:
  explicit PhraseNoteSelection(PhraseNoteList& list) : list_(list) {}

  // True when any event was selected.
  bool DeselectAll();
  void SelectAll();
  // An index outside the list selects nothing.
  void SelectEvent(int32_t index);
  void Lock(bool selected_only);
  void Unlock(bool selected_only);
  void LockUnselected();
  void UnlockUnselected();
  void ClearGeneratedMarks();

 private:
  PhraseNoteList& list_;
};
