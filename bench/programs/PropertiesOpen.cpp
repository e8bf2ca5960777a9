// The Properties of a folder left open for a while, as the view keeps it:
// its walker thread walks the tree again and again, resting between walks,
// and once a second the figures are read and turned into the label texts.
// For whole-process comparisons of the processor share (CPU time over wall
// time) with du walking the same tree at the same spacing.
//   quorl_bench_props FOLDER SECONDS
// Prints the number of finished walks and the last totals.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "filemanager/filelist/FolderSizeScan.h"
#include "filemanager/filelist/PropertiesView.h"

int main(int argc, char** argv) {
  if (argc != 3 || atoi(argv[2]) <= 0) {
    fprintf(stderr, "usage: %s FOLDER SECONDS\n", argv[0]);
    return 2;
  }
  FolderSizeScan scan{PString(argv[1])};
  scan.Start();
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(atoi(argv[2]));
  PString texts;
  while (std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::microseconds(kSizeRefreshPeriod));
    const FolderTotals totals = scan.Figures();
    texts = SizeRuleText(uint64_t(totals.size)) + SizeRuleText(uint64_t(totals.size_on_disk)) +
            CountRuleText(uint64_t(totals.files)) + CountRuleText(uint64_t(totals.folders));
  }
  scan.Stop();
  const FolderTotals totals = scan.Figures();
  printf("%d walks, %lld files, %lld folders, %lld bytes\n", scan.FinishedWalks(),
         static_cast<long long>(totals.files), static_cast<long long>(totals.folders),
         static_cast<long long>(totals.size));
  return texts.Length() > 0 ? 0 : 1;
}
