// A folder listed and its columns formatted without the toolkit: the test
// executable links no display or sound library.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "filemanager/columns/ColumnText.h"
#include "filemanager/model/FileEntryArray.h"
#include "filemanager/model/FileHeader.h"
#include "filemanager/operations/FolderListing.h"
#include "tests/platform/TemporaryFolder.h"

namespace {

// The libraries the process has loaded whose names hold `part`.
bool Loaded(const std::string& part) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find(part) != std::string::npos) return true;
  return false;
}

TEST(ColumnText, AFolderListedWithItsColumnsAndNoDisplay) {
  const std::string folder = MakeTemporaryFolder("quorl_columns_");
  std::ofstream(folder + "/notes.txt") << std::string(1500, 'x');
  std::ofstream(folder + "/empty.bin");
  ASSERT_EQ(mkdir((folder + "/Photos").c_str(), 0755), 0);
  // Every item dated 2024-03-01 13:05:09, local time.
  struct tm when = {};
  when.tm_year = 124, when.tm_mon = 2, when.tm_mday = 1, when.tm_hour = 13, when.tm_min = 5;
  when.tm_sec = 9, when.tm_isdst = -1;
  const struct timespec times[2] = {{mktime(&when), 0}, {mktime(&when), 0}};
  for (const char* name : {"notes.txt", "empty.bin", "Photos"})
    ASSERT_EQ(utimensat(AT_FDCWD, (folder + "/" + name).c_str(), times, 0), 0);

  FileEntryArray entries;
  ASSERT_EQ(ReadFolderListing(folder.c_str(), &entries), kOk);
  HeaderList columns;
  DefaultColumnsGeneral(columns);
  std::vector<std::string> lines;
  for (int32_t i = 0; i < entries.CountItems(); i++) {
    std::string line;
    for (int32_t c = 0; c < columns.CountItems(); c++)
      line += std::string(c ? " | " : "") + ColumnText(entries.Items()[i], *columns.ItemAt(c)).Text();
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  // Name, size, modified, type: the folder's size not counted yet (the size
  // reader counts it later), a file's in the column's format.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Photos | ... | 2024-03-01 13:05:09 | Folder",
                       "empty.bin | 0 B | 2024-03-01 13:05:09 | File",
                       "notes.txt | 1.465 KB | 2024-03-01 13:05:09 | File",
                   }));

  EXPECT_FALSE(Loaded("libSDL2"));
  EXPECT_FALSE(Loaded("libX11"));
  EXPECT_FALSE(Loaded("libasound"));
  std::filesystem::remove_all(folder);
}

}  // namespace
