/*
 * Gives tests a known set of chords and scales in place of the global databases, plus helpers that
 * build a single scale or chord. Code under test that reads the globals sees the same objects that
 * a test reaches through the fixture's members. Both globals are swapped on construction and
 * restored on destruction, so a fixture has to live as long as the code that uses them, and nested
 * fixtures must end in reverse order.
 */
#pragma once

#include <cstdio>
#include <initializer_list>
#include <vector>

#include "music/library/chords/Chord.h"
#include "music/library/progressions/ChordDatabase.h"
#include "music/library/scales/Scale.h"
#include "music/library/scales/ScaleDatabase.h"

// A small chord and scale library installed as the global databases for the
// life of a test, and the previous ones put back afterwards.
class LibraryFixture {
 public:
  LibraryFixture() {
    saved_chords_ = GlobalChordDatabase;
    // The old pointers are saved before the globals are overwritten. The two databases are members
    // and so are already constructed when this body runs.
    saved_scales_ = GlobalScaleDatabase;
    GlobalChordDatabase = &chords;
    GlobalScaleDatabase = &scales;
    AddChord("Major", ",M,Maj", {0, 4, 7});
    AddChord("Minor", "m,min", {0, 3, 7});
    AddChord("Diminished", "dim,°", {0, 3, 6});
    AddChord("Augmented", "aug,+", {0, 4, 8});
    AddChord("Major 7th", "maj7,M7", {0, 4, 7, 11});
    AddChord("Dominant 7th", "7", {0, 4, 7, 10});
    AddChord("Minor 7th", "m7", {0, 3, 7, 10});
    AddChord("Diminished 7th", "dim7", {0, 3, 6, 9});
    AddChord("5th", "5", {0, 7});
    AddScale("Major", {0, 2, 4, 5, 7, 9, 11});
    AddScale("Minor", {0, 2, 3, 5, 7, 8, 10});
    AddScale("Dorian", {0, 2, 3, 5, 7, 9, 10});
    AddScale("Phrygian", {0, 1, 3, 5, 7, 8, 10});
  }
  ~LibraryFixture() {
    // A destructor's body runs before its members are destroyed, so the globals stop pointing at
    // these databases while they still exist.
    GlobalChordDatabase = saved_chords_;
    GlobalScaleDatabase = saved_scales_;
  }

  void AddChord(const char* name, const char* shortname, std::initializer_list<int16_t> notes) {
    // The chord is completed on the stack, short name included, before a heap copy goes to the
    // database, so the database sees it finished.
    Chord c;
    c.ConstructWithNotes(name, int32_t(notes.size()), notes.begin(), 0, -1, false);
    CopyShort(c, shortname);
    chords.AddChord(new Chord(c), nullptr, true);
  }
  void AddScale(const char* name, std::initializer_list<int16_t> notes) {
    Scale s;
    s.ConstructWithNotes(name, int32_t(notes.size()), notes.begin());
    scales.AddScale(new Scale(s), nullptr, true);
  }

  ChordDatabase chords;
  ScaleDatabase scales;

 private:
  static void CopyShort(Chord& c, const char* text) {
    // Cuts a text that is too long for the field and always ends it with a zero.
    snprintf(c.shortname, sizeof c.shortname, "%s", text);
  }
  ChordDatabase* saved_chords_;
  ScaleDatabase* saved_scales_;
};

inline Scale MakeScale(const char* name, int32_t base) {
  Scale s;
  // Only the name is given, with a count of 0 and no note array.
  s.ConstructWithNotes(name, 0, nullptr);
  s.SetBase(base);
  return s;
}

inline Chord MakeChord(const std::vector<int16_t>& notes, int32_t base = 0, int32_t octave = -1) {
  Chord c;
  c.ConstructWithNotes("Test", int32_t(notes.size()), notes.data(), 0, -1, false);
  // Base and octave are set after the notes, so they replace whatever the construction left there.
  c.base = int16_t(base);
  c.octave = octave;
  return c;
}
