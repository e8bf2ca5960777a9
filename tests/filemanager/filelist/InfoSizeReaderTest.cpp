#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "filemanager/filelist/InfoSizeReader.h"
#include "framework/app/PClock.h"
#include "tests/filemanager/operations/TempFolder.h"
#include "tests/framework/app/Eventually.h"

namespace {

bool Finished(const std::shared_ptr<InfoFolderCount>& count) {
  return Eventually([&] { return count->finished.load(); }, 60000);
}

// Folders are counted in the background with their whole trees; a folder
// asked for twice is one count; a network folder is not walked; a missing
// one ends with a failure.
TEST(InfoSizeReader, CountsFoldersInTheBackground) {
  TempFolder root;
  std::filesystem::create_directories(root / "a/b");
  std::filesystem::create_directories(root / "empty");
  WriteText(root / "a/one", std::string(10, 'x'));
  WriteText(root / "a/two", std::string(20, 'x'));
  WriteText(root / "a/b/three", std::string(5, 'x'));
  InfoFolderSizeReader reader;
  auto a = reader.Count(PString((root / "a").c_str()));
  auto empty = reader.Count(PString((root / "empty").c_str()));
  auto missing = reader.Count(PString((root / "missing").c_str()));
  auto network = reader.Count(PString("//server/share"));
  EXPECT_EQ(reader.Count(PString((root / "a").c_str())), a);
  for (const auto& count : {a, empty, missing, network}) ASSERT_TRUE(Finished(count));
  EXPECT_EQ(a->status.load(), kOk);
  EXPECT_EQ(a->totals.files.load(), 3);
  EXPECT_EQ(a->totals.folders.load(), 1);
  // The same sums as a walk of its own (folders count as `du -sb` counts them).
  FolderTotals direct;
  ASSERT_EQ(ComputeFolderSize((root / "a").c_str(), &direct), kOk);
  EXPECT_GE(direct.size, 35);
  EXPECT_EQ(a->totals.size.load(), direct.size);
  EXPECT_EQ(a->totals.size_on_disk.load(), direct.size_on_disk);
  EXPECT_EQ(empty->totals.files.load(), 0);
  EXPECT_NE(missing->status.load(), kOk);
  EXPECT_EQ(network->status.load(), kOk);
  EXPECT_EQ(network->totals.files.load(), 0);
}

// A view that goes while folders are still queued ends its reader: nothing
// runs on after it, whatever the counts it handed out.
TEST(InfoSizeReader, EndsWithItsView) {
  TempFolder root;
  std::vector<std::shared_ptr<InfoFolderCount>> counts;
  for (int i = 0; i < 20; i++)
    std::filesystem::create_directories(root / ("f" + std::to_string(i) + "/g"));
  {
    InfoFolderSizeReader reader;
    for (int i = 0; i < 20; i++)
      counts.push_back(reader.Count(PString((root / ("f" + std::to_string(i))).c_str())));
  }
  // The counts stay readable after their reader.
  for (const auto& count : counts) EXPECT_GE(count->totals.folders.load(), 0);
}

// While its properties stay open a folder is walked again, but only after
// resting at least a second and four times as long as its last walk; a
// later walk replaces the figures once it has finished.
TEST(InfoSizeReader, WalksAgainOnlyAfterRestingLongerThanTheWalk) {
  EXPECT_EQ(InfoWalkRestAfter(0), kInfoWalkMinimumGap);
  EXPECT_EQ(InfoWalkRestAfter(100000), kInfoWalkMinimumGap);
  EXPECT_EQ(InfoWalkRestAfter(2000000), 8000000);

  TempFolder temp;
  std::filesystem::create_directories(temp / "a/b");
  WriteText(temp / "a/one", "12345");
  WriteText(temp / "a/b/two", "123");
  PVirtualClock clock;
  PScopedClock scoped(&clock);
  InfoFolderSizeReader reader;
  auto count = reader.Count(PString(temp.path().c_str()));
  ASSERT_TRUE(Finished(count));
  EXPECT_EQ(count->walks.load(), 1);
  EXPECT_EQ(count->totals.files.load(), 2);
  EXPECT_EQ(count->totals.folders.load(), 2);
  EXPECT_GE(count->totals.size.load(), 8);  // the files and the folders' own entries
  WriteText(temp / "a/three", "1");
  const int64_t ended = count->ended_at.load();
  EXPECT_FALSE(count->DueAgain(ended + kInfoWalkMinimumGap - 1));
  ASSERT_TRUE(count->DueAgain(ended + kInfoWalkMinimumGap));
  ASSERT_TRUE(reader.Again(count));
  ASSERT_TRUE(Eventually([&] { return count->walks.load() == 2; }, 60000));
  EXPECT_EQ(count->totals.files.load(), 3);
  // A walk that took two seconds rests eight.
  count->took.store(2000000);
  EXPECT_FALSE(count->DueAgain(count->ended_at.load() + 8000000 - 1));
  EXPECT_TRUE(count->DueAgain(count->ended_at.load() + 8000000));
}

}  // namespace
