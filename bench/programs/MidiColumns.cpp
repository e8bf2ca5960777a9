// The MIDI columns of many files in one process, as the extractors read
// them with the program's chord and scale libraries loaded, for
// whole-process comparisons with midicsv and a one-process reader
// (bench/compare.sh).
//   quorl_bench_midicols --make DIR COUNT   writes COUNT songs and DIR/list
//   quorl_bench_midicols LIST               prints per file "path, format,
//                                           tracks, tempo, signature"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/extractors/midi/MidiSongs.h"
#include "bench/programs/PathList.h"
#include "extractors/midi/MidiExtractors.h"
#include "filemanager/model/MetadataItem.h"
#include "music/library/database/MusicLibraries.h"

namespace {

int Make(const char* dir, int count) {
  const std::string list_path = std::string(dir) + "/list";
  FILE* list = fopen(list_path.c_str(), "w");
  if (!list) return 1;
  for (int i = 0; i < count; i++) {
    char name[64];
    snprintf(name, sizeof name, "/song-%05d.mid", i);
    const std::string path = dir + std::string(name);
    const std::vector<uint8_t> bytes = MakeBenchSong(i);
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return 1;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    fprintf(list, "%s\n", path.c_str());
  }
  fclose(list);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && !strcmp(argv[1], "--make")) return Make(argv[2], atoi(argv[3]));
  if (argc != 2) {
    fprintf(stderr, "usage: %s LIST | --make DIR COUNT\n", argv[0]);
    return 2;
  }
  // The file manager has its chord and scale libraries loaded before it
  // extracts (the "Scale" column needs them); a data folder without user
  // files gives the built-in ones.
  const std::string list_path = argv[1];
  const std::string data = list_path.substr(0, list_path.find_last_of('/') + 1) + "no-user-library";
  LoadMusicLibraries(data.c_str(), nullptr);
  return ForEachListedPath(argv[1], [](const char* line) {
    long long format = -1, tracks = -1;
    double tempo = 0;
    std::string signature;
    MetadataItem* items = nullptr;
    int32_t count = 0;
    if (ExtractMidiMetadata(line, &items, &count) == 0) {
      for (int32_t i = 0; i < count; i++) {
        const MetadataItem& item = items[i];
        if (!strcmp(item.name, "Format")) format = item.value.integer;
        if (!strcmp(item.name, "Tracks")) tracks = item.value.integer;
        if (!strcmp(item.name, "Tempo")) tempo = item.value.real;
        if (!strcmp(item.name, "Signature") && item.value.text) signature = item.value.text;
      }
    }
    FreeMetadataItems(items, count);
    printf("%s\t%lld\t%lld\t%.2f\t%s\n", line, format, tracks, tempo, signature.c_str());
  });
}
