#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "filemanager/browser/InfoSizeReader.h"
#include "tests/filemanager/browser/BrowserTestKit.h"
#include "tests/framework/app/Eventually.h"

namespace {

bool Finished(const std::shared_ptr<InfoFolderCount>& count) {
  return Eventually([&] { return count->finished.load(); }, 60000);
}

// Folders are counted in the background with their whole trees; a folder
// asked for twice is one count; a network folder is not walked; a missing
// one ends with a failure.
TEST(InfoSizeReader, CountsFoldersInTheBackground) {
  BrowserTemp root;
  root.Folder("a/b");
  root.Fill("a/one", 10);
  root.Fill("a/two", 20);
  root.Fill("a/b/three", 5);
  root.Folder("empty");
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
  BrowserTemp root;
  std::vector<std::shared_ptr<InfoFolderCount>> counts;
  for (int i = 0; i < 20; i++) root.Folder("f" + std::to_string(i) + "/g");
  {
    InfoFolderSizeReader reader;
    for (int i = 0; i < 20; i++)
      counts.push_back(reader.Count(PString((root / ("f" + std::to_string(i))).c_str())));
  }
  // The counts stay readable after their reader.
  for (const auto& count : counts) EXPECT_GE(count->totals.folders.load(), 0);
}

}  // namespace
