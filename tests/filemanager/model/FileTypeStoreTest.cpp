#include <gtest/gtest.h>

#include <cstring>

#include "ModelTempFolder.h"
#include "PrintPString.h"
#include "filemanager/model/FileEntry.h"
#include "filemanager/model/FolderStore.h"

namespace {

class FileTypeStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    documents = temp.MakeFolder("Documents/Quorl");
    SetQuorlDocumentsFolder(documents.c_str());
    cache = temp.MakeFolder("FolderCache");
  }
  void TearDown() override { SetQuorlDocumentsFolder(nullptr); }

  ModelTempFolder temp;
  std::string documents;
  std::string cache;
};

constexpr const char kLogType[] =
    "Type: \"*.log\" \"Log\"\n"
    "Icon: 1 \n"
    "Action: \"View\" \"viewer\" \"{file}\" \"\" 0 0 0 0 0\n";

}  // namespace

TEST_F(FileTypeStoreTest, UserTypesOverrideBuiltInsAndAreTheOnlyOnesSaved) {
  {
    FolderStore store(cache.c_str(), true);
    ASSERT_NE(store.FindFileTypeByMasks("*.txt"), nullptr);
    EXPECT_EQ(store.FindFileTypeByMasks("*.txt")->save_flag, 0);
    const std::string text = temp.Sub("types.txt");
    ModelTempFolder::Write(text, "Type: \"*.txt\" \"My notes\"\n");
    EXPECT_EQ(store.ImportFileTypesText(text.c_str()), 1);
    store.Shutdown();
  }
  FolderStore store(cache.c_str(), true);
  const FileType* txt = store.FindFileTypeByMasks("*.txt");
  ASSERT_NE(txt, nullptr);
  EXPECT_EQ(txt->description, "My notes");
  EXPECT_EQ(store.FileTypes().CountIf([](const FileType* t) { return t->Masks() == "*.txt"; }), 1);
  EXPECT_EQ(store.FileTypes().CountIf([](const FileType* t) { return t->save_flag != 0; }), 1);
}

TEST_F(FileTypeStoreTest, DroppedFilesAreImportedAndOnlyUsefulOnesDeleted) {
  const std::string drop = temp.MakeFolder("Documents/Quorl/FileTypes");
  ModelTempFolder::Write(drop + "/Types.txt", kLogType);
  ModelTempFolder::Write(drop + "/ReadMe.txt", kLogType);
  ModelTempFolder::Write(drop + "/Broken.txt", "no types here\n");
  FolderStore store(cache.c_str(), true);
  FileType* log = store.FindFileTypeByMasks("*.log");
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(log->description, "Log");
  EXPECT_EQ(log->verbs.CountItems(), 1);
  EXPECT_FALSE(ModelTempFolder::Exists(drop + "/Types.txt"));
  EXPECT_TRUE(ModelTempFolder::Exists(drop + "/ReadMe.txt"));
  EXPECT_TRUE(ModelTempFolder::Exists(drop + "/Broken.txt"));
  EXPECT_TRUE(ModelTempFolder::Exists(documents + "/Settings/filetypes"));

  // Merging the same type again adds only new verbs and keeps the description.
  const std::string more = temp.Sub("more.txt");
  ModelTempFolder::Write(more,
                         "Type: \"*.log\" \"Other\"\n"
                         "Action: \"View\" \"x\" \"\" \"\" 0 0 0 0 0\n"
                         "Action: \"Tail\" \"tail\" \"{file}\" \"\" 0 0 0 0 0\n");
  store.MergeFileTypesText(more.c_str());
  EXPECT_EQ(log->description, "Log");
  ASSERT_EQ(log->verbs.CountItems(), 2);
  EXPECT_EQ(log->verbs.ItemAt(1)->label, "Tail");

  // The preferences' import of the same masks with another attribute mask adds a type.
  ModelTempFolder::Write(more, "Type: \"*.log\" \"Hidden logs\" 0x2 0x2\n");
  store.ImportFileTypesText(more.c_str());
  EXPECT_EQ(store.FileTypes().CountIf([](const FileType* t) { return t->Masks() == "*.log"; }), 2);
}

TEST_F(FileTypeStoreTest, ExportAndImportText) {
  FolderStore store(cache.c_str(), true);
  const std::string text = temp.Sub("in.txt");
  ModelTempFolder::Write(text, kLogType);
  store.ImportFileTypesText(text.c_str());
  const std::string out = temp.Sub("FileTypesExported.txt");
  ASSERT_EQ(store.ExportFileTypesText(out.c_str()), 0);
  EXPECT_EQ(ModelTempFolder::Size(out), strlen(kLogType) + 1);  // a blank after each field

  FolderStore other(cache.c_str(), true);
  other.ImportFileTypesText(out.c_str());
  ASSERT_NE(other.FindFileTypeByMasks("*.log"), nullptr);
  EXPECT_EQ(other.FindFileTypeByMasks("*.log")->verbs.ItemAt(0)->command_line, "{file}");
}

TEST_F(FileTypeStoreTest, FindVerbAsksTheLeastSpecificTypeFirst) {
  FolderStore store(cache.c_str(), true);
  const std::string text = temp.Sub("verbs.txt");
  ModelTempFolder::Write(text,
                         "Type: \"*.txt\" \"Text\"\n"
                         "Action: \"Open\" \"editor\" \"\" \"\" 0 0 0 0 0\n"
                         "Action: \"Count\" \"wc\" \"\" \"\" 0 0 0 0 0\n"
                         "Type: \"*\" \"Anything\"\n"
                         "Action: \"open\" \"viewer\" \"\" \"\" 0 0 0 0 0\n");
  store.ImportFileTypesText(text.c_str());
  FileType* type = nullptr;
  FileVerb* verb = store.FindVerb("/a/b.txt", 0, "OPEN", &type);
  ASSERT_NE(verb, nullptr);
  EXPECT_EQ(verb->executable, "viewer");
  EXPECT_EQ(type->Masks(), "*");
  ASSERT_NE(store.FindVerb("/a/b.txt", 0, "count"), nullptr);
  EXPECT_EQ(store.FindVerb("/a/b.png", 0, "count"), nullptr);

  TList<FileType> matching;
  store.GetMatchingFileTypes("/a/b.txt", 0, matching);
  ASSERT_GE(matching.CountItems(), 2);
  EXPECT_EQ(matching.ItemAt(0)->Masks(), "*.txt");
  EXPECT_EQ(store.BestFileType("/a/b.txt", 0)->description, "Text");
}

TEST_F(FileTypeStoreTest, TypeTextsOfEntries) {
  FolderStore store(cache.c_str(), true);
  TypeTextCache cache_of_types(store);
  struct Case {
    const char* name;
    uint32_t flags;
    const char* type_text;
  };
  const Case cases[] = {
      {"song.MP3", 0, "Compressed audio"},
      {"notes.txt", 0, "Simple text"},
      {"data.qqq", 0, "QQQ file"},
      {"noextension", 0, ""},
  };
  for (const Case& c : cases) {
    FileEntry entry{};
    strcpy(entry.name, c.name);
    entry.flags = c.flags;
    cache_of_types.FillEntryTypeText(entry);
    EXPECT_STREQ(entry.type_text, c.type_text) << c.name;
  }
  FileEntry folder{};
  strcpy(folder.name, "dir.txt");
  strcpy(folder.type_text, "keep");
  folder.flags = kEntryFolder;
  cache_of_types.FillEntryTypeText(folder);
  EXPECT_STREQ(folder.type_text, "keep");
}

TEST_F(FileTypeStoreTest, SettingsWithAnotherTagLeaveAnEmptyListForTheBuiltIns) {
  temp.MakeFolder("Documents/Quorl/Settings");
  ModelTempFolder::Write(documents + "/Settings/filetypes", "XXXX\x01");
  FolderStore store(cache.c_str(), true);
  EXPECT_EQ(store.FileTypes().CountIf([](const FileType* t) { return t->save_flag != 0; }), 0);
  EXPECT_NE(store.FindFileTypeByMasks("*.txt"), nullptr);
}
