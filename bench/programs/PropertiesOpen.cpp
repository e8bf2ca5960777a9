// The Properties of a folder left open for a while, as the view keeps it:
// its reader walks the tree again and again, resting between walks, and
// once a second the figures are read, turned into the label texts and the
// next walk queued when it is due.
// For whole-process comparisons of the processor share (CPU time over wall
// time) with du walking the same tree at the same spacing.
//   quorl_bench_props FOLDER SECONDS
// Prints the number of finished walks and the last totals.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "filemanager/filelist/InfoSizeReader.h"
#include "filemanager/filelist/PropertiesView.h"
#include "framework/app/PClock.h"

int main(int argc, char** argv) {
  if (argc != 3 || atoi(argv[2]) <= 0) {
    fprintf(stderr, "usage: %s FOLDER SECONDS\n", argv[0]);
    return 2;
  }
  PString texts;
  int32_t walks = 0;
  int64_t files = 0, folders = 0, size = 0;
  {
    InfoFolderSizeReader reader;
    auto count = reader.Count(PString(argv[1]));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(atoi(argv[2]));
    while (std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::microseconds(kSizeRefreshPeriod));
      texts = SizeRuleText(uint64_t(count->totals.size.load())) +
              SizeRuleText(uint64_t(count->totals.size_on_disk.load())) +
              CountRuleText(uint64_t(count->totals.files.load())) +
              CountRuleText(uint64_t(count->totals.folders.load()));
      if (count->DueAgain(CurrentClock().SystemTime())) reader.Again(count);
    }
    walks = count->walks.load();
    files = count->totals.files.load();
    folders = count->totals.folders.load();
    size = count->totals.size.load();
  }
  printf("%d walks, %lld files, %lld folders, %lld bytes\n", walks, static_cast<long long>(files),
         static_cast<long long>(folders), static_cast<long long>(size));
  return texts.Length() > 0 ? 0 : 1;
}
