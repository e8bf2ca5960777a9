/*
 * Drives the library text readers with arbitrary bytes: first the getters of LibraryTextFile on
 * one line at a time, then a plain database and the chord, scale and progression databases over
 * the whole text. No result is compared, so a fault shows only as a crash, a hang or a sanitizer
 * report. The chord database stands in as the global one from before the scales load until the
 * end.
 */
#include <cstddef>
#include <cstdint>
#include <string>

#include "music/library/database/Database2.h"
#include "music/library/database/LibraryTextFile.h"
#include "music/library/progressions/ChordDatabase.h"
#include "music/library/progressions/ChordProgressionDatabase.h"
#include "music/library/scales/ScaleDatabase.h"

// Library text files are shared between users: read every line with every
// getter, then load the text into a database.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  LibraryTextFile file;
  file.ParseMemory(text.c_str(), text.c_str() + text.size());
  int lines = 0;
  // The body runs before NextLine is first called, so even empty text gets one pass; at most 1000
  // lines are read.
  do {
    LibraryTextFile line;
    line.CopyFrom(file, lines % 2 == 0);
    char buffer[16];
    PString value;
    int32_t number = 0;
    float real = 0;
    const uint8_t* hex = nullptr;
    int32_t count = 0;
    for (const char* key : {"name", "notes", "group", "x"}) {
      // Index -1 tries a negative position as well as 0 to 2.
      for (int32_t index = -1; index < 3; index++) {
        line.GetString(key, buffer, sizeof buffer, index);
        line.GetText(key, buffer, sizeof buffer, index);
        line.GetPString(key, value, index);
        line.GetIntAt(key, &number, index);
        line.GetFloatAt(key, &real, index);
        line.GetHex(key, &hex, &count, index);
        LibraryTextFile child;
        if (line.GetNested(key, child, index) == 0) child.GetPString("a", value);
      }
    }
  } while (file.NextLine() == 0 && ++lines < 1000);
  Database2 db;
  db.LoadText(text.c_str(), nullptr, Database2::kGroupsFromTagsOnly);
  // The library parsers of chords, scales and progressions over the same text.
  ChordDatabase chords;
  chords.LoadText(text.c_str(), nullptr, Database2::kGroupsFromTagsOnly);
  // `chords` is a local, so the global must get its old pointer back before returning, or the next
  // run would find a dangling one.
  ChordDatabase* saved = GlobalChordDatabase;
  GlobalChordDatabase = &chords;
  ScaleDatabase scales;
  scales.LoadText(text.c_str(), nullptr, Database2::kGroupsFromTagsOnly);
  ChordProgressionDatabase progressions;
  progressions.LoadText(text.c_str(), nullptr, 0);
  char attribute[64];
  for (int32_t i = 0; i < progressions.CountRecords(); i++)
    for (const char* name : {"progkind", "length", "namewithlength", "complexity", "chordlist"})
      progressions.GetAttribute(progressions.RecordAt(i), name, attribute, sizeof attribute);
  for (int32_t i = 0; i < chords.CountChords(); i++) {
    Chord chord;
    chord.ParseName(chords.ChordAt(i)->shortname);
    chord.GetName(2, scales.ScaleAt(0), true, true, nullptr, true, true, nullptr);
  }
  GlobalChordDatabase = saved;
  return 0;
}
