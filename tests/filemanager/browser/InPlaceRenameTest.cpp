#include <gtest/gtest.h>
#include <stdio.h>

#include <fstream>
#include <string>

#include "filemanager/browser/BrowserWindowList.h"
#include "filemanager/operations/FolderSizeJobs.h"
#include "tests/filemanager/browser/BrowserTestKit.h"

// A name renamed in place in a tab: the record follows through the store, so
// the folder's name index finds it under the new name only, the folder is
// marked changed, and the tags are under the new name after a restart.
TEST(InPlaceRename, TheRecordFollowsThroughTheStore) {
  BrowserTemp folder;
  folder.Fill("song.txt", 10);
  folder.Fill("other.txt", 10);
  const std::string old_path = folder / "song.txt";
  {
    BrowserKit kit;
    Folder* tagged = kit.store->OpenFolder(folder.path().c_str());
    tagged->AddRecord("song.txt")->SetIntTag("Rating", 0x322, 5);
    kit.store->ReleaseFolder(tagged);
    kit.browser->OpenFolder(PString(folder.path().c_str()), true);
    kit.Build();
    TabInfo* tab = kit.Tab(0);
    Folder* shown = kit.browser->PanelOf(tab)->CurrentFolder();
    ASSERT_NE(shown, nullptr);
    FileRecord* record = shown->FindRecord("song.txt");
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(0, rename(old_path.c_str(), (folder / "tune.txt").c_str()));
    // What the name cell tells its list once the file was renamed.
    kit.browser->RowsOf(tab)->RowRenamed(PString(old_path.c_str()), PString("tune.txt"), true);
    EXPECT_EQ(shown->FindRecord("tune.txt"), record);
    EXPECT_EQ(shown->FindRecord("song.txt"), nullptr);
    EXPECT_TRUE(shown->dirty);
    kit.browser.reset();
    kit.store->Shutdown();
    // The same cache, read by a new store.
    FolderStore again(kit.cache.path().c_str(), true);
    Folder* read = again.OpenFolder(folder.path().c_str());
    FileRecord* moved = read->FindRecord("tune.txt");
    FileTag* rating = moved ? moved->FindTag("Rating") : nullptr;
    EXPECT_EQ(rating ? rating->value.integer : -1, 5);
    EXPECT_EQ(read->FindRecord("song.txt"), nullptr);
    again.ReleaseFolder(read);
    again.Shutdown();
  }
}

// Damaged folder data of a tab's folder: the window shows the store's notice
// once, naming the folder and where the original bytes were kept.
TEST(FolderNotice, TheWindowShowingADamagedFolderSaysSoOnce) {
  BrowserTemp folder;
  folder.Fill("song.txt", 10);
  {
    // Bytes that begin as folder data and then are not.
    std::ofstream(folder / "folder.dat", std::ios::binary) << std::string(
        "FOLD\x01\x00\x00\x00"
        "garbage",
        15);
  }
  BrowserKit kit;
  kit.browser->OpenFolder(PString(folder.path().c_str()), true);
  kit.Build();
  kit.browser->ClearLastMessage();
  ShowFolderNoticesOf(kit.browser.get());
  const std::string shown = kit.browser->LastMessage().Text();
  EXPECT_NE(shown.find(folder.path()), std::string::npos) << shown;
  EXPECT_NE(shown.find("folder.dat.damaged-"), std::string::npos) << shown;
  kit.browser->ClearLastMessage();
  ShowFolderNoticesOf(kit.browser.get());
  EXPECT_EQ(kit.browser->LastMessage().Length(), 0);
}
