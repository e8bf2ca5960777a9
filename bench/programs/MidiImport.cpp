// One import of a MIDI file, as the MIDI preview and extractors read it
// (parse, import, classify), for whole-process comparisons with midicsv
// (bench/compare.sh). With --make FILE BYTES writes the generated load file,
// with --make-varied FILE BYTES one shaped as real songs are.
// Prints the number of notes.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/music/midifile/LoadMidiFile.h"
#include "framework/storage/FileHelpers.h"
#include "music/midifile/MidiFileImport.h"

int main(int argc, char** argv) {
  if (argc == 4 && (strcmp(argv[1], "--make") == 0 || strcmp(argv[1], "--make-varied") == 0)) {
    std::vector<uint8_t> file = strcmp(argv[1], "--make") == 0 ? MakeLoadMidiFile(atoi(argv[3]))
                                                                : MakeVariedMidiFile(atoi(argv[3]));
    return WriteFileBytes(argv[2], file.data(), int32_t(file.size())) < 0 ? 1 : 0;
  }
  if (argc != 2) {
    fprintf(stderr, "usage: %s FILE | --make FILE BYTES | --make-varied FILE BYTES\n", argv[0]);
    return 2;
  }
  MidiFileImport import(argv[1]);
  import.ClassifyTracks();
  int64_t notes = 0;
  for (int32_t i = 0; i < import.tracks.CountItems(); i++)
    notes += import.tracks.ItemAt(i)->notes.CountItems();
  printf("%lld\n", static_cast<long long>(notes));
  return import.IsValid() ? 0 : 1;
}
