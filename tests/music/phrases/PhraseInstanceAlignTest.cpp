#include <gtest/gtest.h>

#include <string>

#include "PhraseTesting.h"
#include "music/phrases/instances/PhraseInstance.h"

using namespace phrase_testing;

// Edited notes moved by a shift: pushed before 0 they wrap by a beat (and
// clamp what is still negative); a list a beat or more late comes back.
TEST(PhraseInstanceAlign, ShiftEditedNotesWrapsAndClamps) {
  struct Case {
    const char* name;
    int32_t shift;
    bool wrap, clamp;
    std::string starts;
  } cases[] = {
      {"plain", 10, false, false, "20 266"},           {"early, wrap", -20, true, false, "246 492"},
      {"early, clamp", -20, false, true, "0 236"},     {"late, wrap", 300, true, false, "54 300"},
      {"late, no wrap", 300, false, false, "310 556"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PhraseInstance p;
    p.SetLength(1024);
    p.edited_notes.AppendEvent(Note(10, 100));
    p.edited_notes.AppendEvent(Note(256, 100));
    p.ShiftEditedNotes(c.shift, c.wrap, c.clamp);
    EXPECT_EQ(c.starts, std::to_string(p.edited_notes.EventAt(0).start) + " " +
                            std::to_string(p.edited_notes.EventAt(1).start));
  }
}

TEST(PhraseInstanceAlign, EditedPhaseFindsTheBeat) {
  PhraseInstance p;
  p.SetLength(1024);
  for (int i = 0; i < 4; i++) p.edited_notes.AppendEvent(Note(256 * i + 30, 100));
  p.AlignEditedToBeatPhase(true, true);
  for (int i = 0; i < 4; i++) EXPECT_EQ(0, p.edited_notes.EventAt(i).start % 256) << i;
}
