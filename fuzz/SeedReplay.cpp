// Replays every seed of the fuzz targets of one library through their entry
// points, once each, without fuzzing: a test of the tests' build (with the
// sanitizers in CI), so that each input kept as a seed, the crashes found
// among them, is checked on every run.
//
// The build compiles each target with its entry point renamed and writes
// the table of them (QUORL_SEED_TARGETS, a list of {"name", entry}).

#include <dirent.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_seed_targets.h"

namespace {

struct Target {
  const char* name;
  int (*entry)(const uint8_t*, size_t);
};

const Target kTargets[] = {QUORL_SEED_TARGETS};

std::vector<std::string> SeedFiles(const std::string& folder) {
  std::vector<std::string> files;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* e = readdir(dir))
      if (e->d_name[0] != '.') files.push_back(folder + "/" + e->d_name);
    closedir(dir);
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS-FOLDER\n", argv[0]);
    return 2;
  }
  int seeds = 0;
  for (const Target& target : kTargets) {
    for (const std::string& file : SeedFiles(std::string(argv[1]) + "/" + target.name)) {
      std::ifstream in(file, std::ios::binary);
      std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
      // A buffer of exactly the seed's size, as the fuzzer hands it over:
      // a read past its end is caught.
      std::unique_ptr<uint8_t[]> data(new uint8_t[std::max<size_t>(bytes.size(), 1)]);
      std::copy(bytes.begin(), bytes.end(), data.get());
      std::fprintf(stderr, "%s: %s\n", target.name, file.c_str());
      target.entry(data.get(), bytes.size());
      seeds++;
    }
  }
  std::printf("%d seeds of %zu targets replayed\n", seeds, std::size(kTargets));
  return 0;
}
