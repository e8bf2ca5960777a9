/*
 * Times loading a folder of library text files, saving one changed record in a large shared file,
 * and searching scales for a chord progression. The two file benchmarks write their own input
 * under a temporary folder that a guard object deletes when the function returns. They read it
 * through a small Database2 subclass whose ParseRecord supplies the work done for each record. The
 * scale search uses the built-in library and touches no temporary files.
 */
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "framework/storage/FileHelpers.h"
#include "framework/storage/PFile.h"
#include "music/library/database/BuiltinLibraries.h"
#include "music/library/database/Database2.h"
#include "music/library/database/LibraryTextFile.h"
#include "music/library/progressions/ChordProgression.h"
#include "music/library/scales/ScaleDatabase.h"

namespace {

// A library of named records with a note list, as the chord and scale
// libraries hold them.
class NamedDatabase : public Database2 {
 public:
  // The base class parses first, and a failure there or a missing name rejects the record with -2.
  // Notes are read by index until the reader reports no more; their values are dropped, since just
  // the cost of reading them matters here.
  int32_t ParseRecord(Record2* record, LibraryTextFile* reader) override {
    if (Database2::ParseRecord(record, reader) != 0) return -2;
    char name[256];
    if (reader->GetString("name", name, sizeof name) != 0) return -2;
    record->SetName(name);
    int32_t note = 0;
    for (int32_t i = 0; reader->GetIntAt("notes", &note, i) == 0; i++) {
    }
    return 0;
  }
};

// The process id keeps benchmark processes running at the same time out of each other's folders.
std::string Folder(const char* leaf) {
  return "/tmp/quorl_bench_" + std::to_string(getpid()) + "_" + leaf;
}

// Deletes the folder on every return path. It is declared before the databases and streams that
// use the folder, so it is destroyed after them. The contents go first because rmdir refuses a
// folder that is not empty.
struct Removed {
  explicit Removed(std::string p) : path(std::move(p)) {}
  ~Removed() {
    PFile folder(path.c_str(), kFileRead);
    folder.RemoveContents();
    rmdir(path.c_str());
  }
  std::string path;
};

// 200 files of 50 records in ten group folders: 10,000 records.
void LoadFolder(benchmark::State& state) {
  Removed folder(Folder("load"));
  for (int f = 0; f < 200; f++) {
    // File number modulo 10 picks the group, which puts 20 files in each folder.
    std::string dir = folder.path + "/Group" + std::to_string(f % 10);
    CreateDirectoryPath(dir.c_str());
    // The stream closes at the end of each turn, so its text is on file before the timed loads
    // begin.
    std::ofstream out(dir + "/File" + std::to_string(f) + ".mvCHRD", std::ios::binary);
    out << "#This is a library file.\r\n";
    for (int r = 0; r < 50; r++)
      out << "name=\"Chord " << f << "-" << r << "\"; shortname=\"c" << r
          << "\"; notes=0,4,7,11; group2=\"Jazz\\Modern\"; creationdate=\"2024-03-05\";\r\n";
  }
  for (auto _ : state) {
    // A fresh database in each pass keeps the count at 200 * 50; its destruction is timed too.
    NamedDatabase db;
    db.LoadFolder(folder.path.c_str(), "*.mvCHRD", 0);
    if (db.CountRecords() != 10000) state.SkipWithError("wrong record count");
    benchmark::DoNotOptimize(db.CountRecords());
  }
  printf("compare: grep -rc '' %s\n", folder.path.c_str());
}
BENCHMARK(LoadFolder)->Unit(benchmark::kMillisecond);

// One dirty record of a shared file of 5 MB: the whole file is rewritten.
void SaveSharedFile(benchmark::State& state) {
  Removed folder(Folder("save"));
  CreateDirectoryPath(folder.path.c_str());
  std::string path = folder.path + "/Shared.mvCHRD";
  {
    // The inner scope closes the file before LoadFile reads it. A line is about 194 bytes, so
    // 27,000 of them make about 5.2 million, close to the 5 * 1024 * 1024 reported per pass.
    std::ofstream out(path, std::ios::binary);
    std::string filler(150, 'x');
    for (int r = 0; r < 27000; r++)
      out << "name=\"Record " << r << "\"; notes=0,4,7; text=\"" << filler << "\";\r\n";
  }
  NamedDatabase db;
  db.LoadFile(nullptr, path.c_str(), 0);
  Record2* record = db.RecordAt(100);
  for (auto _ : state) {
    // Marked again in each pass, so that every save has a changed record to write.
    db.SetRecordDirty(record);
    if (db.SaveChanges() < 0) state.SkipWithError("save failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 5 * 1024 * 1024);
}
BENCHMARK(SaveSharedFile)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// The scales that hold every chord of a 64-chord progression.
void FindScalesForProgression(benchmark::State& state) {
  ScaleDatabase db;
  db.LoadText(BuiltinScaleLibrary(), nullptr, Database2::kGroupsFromTagsOnly);
  ChordProgression progression;
  const int16_t triad[] = {0, 4, 7};
  const int16_t bases[] = {0, 5, 7, 9, 2, 4, 7, 0};
  for (int i = 0; i < 64; i++) {
    Chord chord;
    chord.ConstructWithNotes("Major", 3, triad, 0, -1, false);
    chord.base = bases[i % 8];
    // Bases 9, 2 and 4 take a minor third, which turns the major triad just built into 0, 3, 7.
    if (bases[i % 8] == 9 || bases[i % 8] == 2 || bases[i % 8] == 4) chord.notes[1] = 3;
    progression.InsertChord(&chord, -1);
  }
  for (auto _ : state) {
    ScaleList list;
    db.FindScalesForProgression(&progression, list, false, true);
    benchmark::DoNotOptimize(list.CountItems());
  }
}
BENCHMARK(FindScalesForProgression)->Unit(benchmark::kMillisecond);

}  // namespace
