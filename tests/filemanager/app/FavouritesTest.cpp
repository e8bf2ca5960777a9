#include <gtest/gtest.h>

#include "filemanager/app/Favourites.h"
#include "tests/filemanager/app/AppTempFolder.h"

TEST(Favourites, LoadSaveAndExactComparison) {
  AppTempFolder temp;
  const std::string file = temp / "Settings/favourites";
  WriteBytes(file, "/home/a/Music\r\n\r\n/srv/Work\r\n");
  FolderPathList list;
  list.LoadFile(file.c_str());
  EXPECT_EQ(list.Paths(), (std::vector<PString>{"/home/a/Music", "/srv/Work"}));

  // Folders differing in case are different folders here.
  EXPECT_TRUE(list.Contains("/home/a/Music"));
  EXPECT_FALSE(list.Contains("/home/a/music"));
  list.Remove("/home/a/music");
  EXPECT_EQ(list.Count(), 2);
  list.Remove("/home/a/Music");
  EXPECT_EQ(list.Paths(), (std::vector<PString>{"/srv/Work"}));

  list.Add("/x\ny");  // cannot be one line of the file
  list.Add("/b");
  list.SaveFile(file.c_str());
  EXPECT_EQ(ReadBytes(file), "/srv/Work\n/b\n");
}

// Every line is one path, whatever quotes it holds: a line opening with a
// quote keeps the lines after it, and what is saved reads back the same.
TEST(Favourites, QuotesInALineAreTextOfItsPath) {
  AppTempFolder temp;
  const std::string file = temp / "Settings/favourites";
  WriteBytes(file, "\"/home/a/open\r\n/srv/Work\n\"/home/a/closed\"\n/home/a/\"x\"\n");
  const std::vector<PString> paths = {"\"/home/a/open", "/srv/Work", "\"/home/a/closed\"",
                                      "/home/a/\"x\""};
  FolderPathList list;
  list.LoadFile(file.c_str());
  EXPECT_EQ(list.Paths(), paths);
  const std::string saved = temp / "Settings/saved";
  list.SaveFile(saved.c_str());
  FolderPathList again;
  again.LoadFile(saved.c_str());
  EXPECT_EQ(again.Paths(), paths);
}
