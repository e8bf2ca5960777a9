#include "music/generators/pattern/NoteSelection.h"

#include <atomic>

namespace {
std::atomic<NoteSelectionParser> installed{nullptr};
}  // namespace

void SetNoteSelectionParser(NoteSelectionParser parser) { installed.store(parser); }

void ParseNoteSelection(PhraseNoteArray& out, const PString& text) {
  const NoteSelectionParser parser = installed.load();
  if (parser != nullptr) {
    parser(out, text);
    return;
  }
  FreePhraseNoteArray(out);
}
