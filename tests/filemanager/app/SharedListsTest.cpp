// The lists the window threads share: readers and writers on several
// threads at once (run under ThreadSanitizer to see the locking).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "filemanager/app/ExecutableScan.h"
#include "filemanager/app/Favourites.h"
#include "filemanager/app/TabSetList.h"
#include "tests/filemanager/app/AppTempFolder.h"
#include "tests/framework/app/Eventually.h"

TEST(SharedLists, ReadersAndWritersOnSeveralThreads) {
  AppTempFolder temp;
  FolderPathList favourites;
  TabSetList sets(temp.path().string().c_str());
  std::atomic<bool> done{false};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; r++)
    readers.emplace_back([&] {
      while (!done) {
        favourites.Contains("/a");
        (void)favourites.Paths();
        (void)sets.Names();
        // CopyOf gives the caller a copy to delete. Readers may ask before "s1" is first saved, so
        // the result is held without being dereferenced.
        std::unique_ptr<TabSet> copy(sets.CopyOf("s1"));
      }
    });
  for (int i = 0; i < 200; i++) {
    favourites.Add(PString("/f") + PString(int32_t(i)));
    // At i = 0 this asks for "/f-1", which was never added; at i = 3 it takes out "/f2". By the
    // end 66 of the 200 added paths were removed.
    if (i % 3 == 0) favourites.Remove(PString("/f") + PString(int32_t(i - 1)));
    auto* set = new TabSet((PString("s") + PString(int32_t(i % 4))).Text());
    set->AddTab("/x");
    // Save takes over the set, so the test doesn't delete it. The names cycle through s0 to s3,
    // which is why 200 saves leave four sets.
    sets.Save(set);
  }
  // Must come before the joins, as the readers loop until it is set.
  done = true;
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(sets.Count(), 4);
  EXPECT_GT(favourites.Count(), 0);
}

TEST(SharedLists, ScanResultReadWhileScanning) {
  AppTempFolder temp;
  for (int i = 0; i < 50; i++) {
    const std::string path = temp / ("bin/p" + std::to_string(i));
    WriteBytes(path, "x");
    chmod(path.c_str(), 0755);
  }
  ExecutableScan scan;
  scan.Start({(temp / "bin").c_str()});
  std::atomic<bool> finished{false};
  std::thread reader([&] {
    finished = Eventually(
        [&] {
          (void)scan.Programs();
          return scan.IsFinished();
        },
        kWaitLimitMs);
  });
  // Joined before the assertion: a failing ASSERT returns from the test, and destroying a thread
  // that is still joinable would terminate the process.
  reader.join();
  ASSERT_TRUE(finished.load());
  EXPECT_EQ(scan.Programs().size(), 50u);
  scan.Stop();
}
