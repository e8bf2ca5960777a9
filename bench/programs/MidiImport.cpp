// One import of a MIDI file, as the MIDI preview and extractors read it
// (parse, import, classify), for whole-process comparisons with midicsv
// (bench/compare.sh). With --make FILE BYTES writes the generated load file,
// with --make-varied FILE BYTES one shaped as real songs are.
// Prints the number of notes.
// With --in-process N FILE the file is imported as a running program imports
// one file after another: once untimed, then N times, each import timed on
// its own; prints the medians of one import, "wall_ms cpu_ms" (the thread's
// processor time).
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/music/midifile/LoadMidiFile.h"
#include "framework/storage/FileHelpers.h"
#include "music/midifile/MidiFileImport.h"

namespace {

int64_t Nanos(clockid_t clock) {
  struct timespec t;
  clock_gettime(clock, &t);
  return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// One import as the program makes it: the notes counted.
int64_t ImportNotes(const char* path, bool* valid) {
  MidiFileImport import(path);
  import.ClassifyTracks();
  int64_t notes = 0;
  for (int32_t i = 0; i < import.tracks.CountItems(); i++)
    notes += import.tracks.ItemAt(i)->notes.CountItems();
  *valid = import.IsValid();
  return notes;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int InProcess(int times, const char* path) {
  bool valid = false;
  ImportNotes(path, &valid);
  if (!valid) return 1;
  std::vector<double> wall, cpu;
  int64_t notes = 0;
  for (int i = 0; i < times; ++i) {
    const int64_t w = Nanos(CLOCK_MONOTONIC), c = Nanos(CLOCK_THREAD_CPUTIME_ID);
    notes += ImportNotes(path, &valid);
    cpu.push_back(double(Nanos(CLOCK_THREAD_CPUTIME_ID) - c) / 1e6);
    wall.push_back(double(Nanos(CLOCK_MONOTONIC) - w) / 1e6);
  }
  printf("%.4f %.4f\n", Median(wall), Median(cpu));
  return notes > 0 || times == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && strcmp(argv[1], "--in-process") == 0) return InProcess(atoi(argv[2]), argv[3]);
  if (argc == 4 && (strcmp(argv[1], "--make") == 0 || strcmp(argv[1], "--make-varied") == 0)) {
    std::vector<uint8_t> file = strcmp(argv[1], "--make") == 0 ? MakeLoadMidiFile(atoi(argv[3]))
                                                                : MakeVariedMidiFile(atoi(argv[3]));
    return WriteFileBytes(argv[2], file.data(), int32_t(file.size())) < 0 ? 1 : 0;
  }
  if (argc != 2) {
    fprintf(stderr,
            "usage: %s FILE | --in-process N FILE | --make FILE BYTES | --make-varied FILE BYTES\n",
            argv[0]);
    return 2;
  }
  bool valid = false;
  const int64_t notes = ImportNotes(argv[1], &valid);
  printf("%lld\n", static_cast<long long>(notes));
  return valid ? 0 : 1;
}
