#include <gtest/gtest.h>

#include "music/library/chords/ChordWindow.h"

namespace {

float WeightOf(ChordWindow& w, int pc) {
  for (int32_t i = 0; i < w.entries.CountItems(); i++)
    if (w.entries[i].pitch_class == pc) return w.entries[i].weight;
  return -1;
}

ChordWindow Window(int32_t start, int32_t length) {
  ChordWindow w;
  w.start = start;
  w.length = length;
  w.lowest_pitch = -1;
  return w;
}

}  // namespace

TEST(ChordWindowArray, RemoveAndClampedAccess) {
  ChordWindowArray array;
  for (int i = 0; i < 4; i++) array.Append()->start = 100 * i;
  EXPECT_EQ(array.ElementAt(-5)->start, 0);
  EXPECT_EQ(array.ElementAt(array.CountItems() + 3)->start, 300);

  array.RemoveAt(3);
  EXPECT_EQ(array.CountItems(), 3);
  EXPECT_EQ(array.ElementAt(2)->start, 200);
  array.RemoveAt(0);
  EXPECT_EQ(array.CountItems(), 2);
  EXPECT_EQ(array.ElementAt(0)->start, 100);
  EXPECT_EQ(array.ElementAt(1)->start, 200);
  array.RemoveAt(-1);
  array.RemoveAt(2);
  EXPECT_EQ(array.CountItems(), 2);

  // Forced reserve keeps the windows in use and their entries.
  array.ElementAt(0)->entries.Append({4, 2.5f});
  array.Reserve(50, true);
  EXPECT_EQ(array.Capacity(), 50);
  EXPECT_EQ(array.CountItems(), 2);
  EXPECT_EQ(array.ElementAt(0)->entries.CountItems(), 1);
  EXPECT_EQ(array.ElementAt(0)->entries[0].weight, 2.5f);
  array.Reserve(10, false);
  EXPECT_EQ(array.Capacity(), 50);

  ChordWindowArray empty;
  EXPECT_EQ(empty.ElementAt(3), empty.ElementAt(0));
}

TEST(ChordWindow, NoteWeight) {
  struct Case {
    NoteSpan note;
    float weight;  // -1: no entry
  };
  // Window [1024, 2048), factor 0.5.
  const Case cases[] = {
      {{0, 4096, 60}, 512},     // covers the window
      {{1100, 1300, 60}, 200},  // inside: its own length
      {{1000, 1124, 60}, 50},   // crosses the start
      {{2000, 2100, 60}, 24},   // crosses the end
      {{0, 1024, 60}, 0},       // ends at the start: taken, weight 0
      {{2048, 3000, 60}, -1},   // starts at the end
      {{0, 1000, 60}, -1},
  };
  for (const Case& c : cases) {
    ChordWindow w = Window(1024, 1024);
    ChordWindow::AddNoteWeight(w, 0.5f, c.note);
    EXPECT_EQ(WeightOf(w, 0), c.weight) << c.note.start << "-" << c.note.end;
    EXPECT_EQ(w.lowest_pitch, c.weight < 0 ? -1 : 60) << c.note.start;
  }
  ChordWindow w = Window(0, 1024);
  ChordWindow::AddNoteWeight(w, 0.5f, {0, 100, 64});
  ChordWindow::AddNoteWeight(w, 0.5f, {100, 300, 52});
  EXPECT_EQ(w.entries.CountItems(), 1);
  EXPECT_EQ(WeightOf(w, 4), 300);
  EXPECT_EQ(w.lowest_pitch, 52);
}

TEST(ChordWindow, NotePresence) {
  struct Case {
    NoteSpan note;
    bool taken;
  };
  // Window [1000, 2000), tolerance 24.
  const Case cases[] = {
      {{980, 1990, 60}, true},    // 20 before the start
      {{970, 1990, 60}, false},   // 30 before the start
      {{1990, 2000, 60}, false},  // 10 before the end
      {{2000, 2100, 60}, false},  // at the end
      {{2010, 2020, 60}, false},  // 10 after the end
      {{1500, 2020, 60}, true},   // ends within the tolerance
      {{1500, 2030, 60}, false},  // ends 30 after the end
  };
  for (const Case& c : cases) {
    ChordWindow w = Window(1000, 1000);
    ChordWindow::AddNotePresence(w, 24, c.note);
    EXPECT_EQ(w.entries.CountItems(), c.taken ? 1 : 0) << c.note.start << "-" << c.note.end;
  }
  ChordWindow w = Window(0, 1024);
  ChordWindow::AddNotePresence(w, 24, {0, 500, 72});
  ChordWindow::AddNotePresence(w, 24, {0, 500, 60});
  EXPECT_EQ(w.entries.CountItems(), 1);
  EXPECT_EQ(WeightOf(w, 0), 1.0f);
  EXPECT_EQ(w.lowest_pitch, 60);
}
