/*
 * Checks the commands behind a tag and rename panel against real files in a temporary folder. Tags
 * are merged, added, copied or removed on two records, the folder is then closed and opened again,
 * and the values are read back, so a change that stayed in memory only would fail. The fixture's
 * record pointers belong to the open folder and are fetched anew by each Open. Renames run through
 * a file-operation manager whose history shows whether anything was done.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "filemanager/filelist/detail/PropertiesCommands.h"
#include "filemanager/filelist/detail/TagEditing.h"
#include "filemanager/filelist/ValueEditors.h"
#include "filemanager/model/FileIcon.h"
#include "filemanager/model/FileRecord.h"
#include "filemanager/model/FileTag.h"
#include "filemanager/model/Folder.h"
#include "filemanager/model/FolderStore.h"
#include "filemanager/operations/FileOperations.h"
#include "filemanager/operations/TempFolder.h"
#include "framework/storage/PBuffer.h"
#include "tests/ui/support/ControlKit.h"
#include "ui/controls/UITextField.h"

namespace {

namespace fs = std::filesystem;

// Two files of a folder with records in a store whose data lies on disk,
// and a selection of both; Reopen reads the folder again from disk.
class PropertiesCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartControlFonts();
    fs::create_directories(temp / "cache");
    fs::create_directories(temp / "music");
    for (const char* name : {"a.mp3", "b.mp3"}) {
      WriteText(temp.path() / "music" / name, "x");
      items.push_back(FileRef{PString((temp.path() / "music" / name).c_str()), nullptr});
    }
    // The cache folder is still empty, so the lookups in Open are not what supplies the records;
    // AddRecord creates them, and later calls of Open find them by name.
    Open();
    a = folder->AddRecord("a.mp3");
    b = folder->AddRecord("b.mp3");
  }
  void TearDown() override { Close(); }
  void Open() {
    store = std::make_unique<FolderStore>((temp / "cache").c_str(), false);
    folder = store->OpenFolder((temp / "music").c_str());
    a = folder->FindRecord("a.mp3");
    b = folder->FindRecord("b.mp3");
  }
  // The folder is given back to the store before the store is destroyed. Clearing both makes a
  // second call harmless, and a failed open leaves nothing to release.
  void Close() {
    if (folder) store->ReleaseFolder(folder);
    folder = nullptr;
    store.reset();
  }
  // Record and tag pointers taken before this call must not be used after it; a and b are looked
  // up again.
  void Reopen() {
    Close();
    Open();
  }
  std::vector<FileRecord*> Records() { return {a, b}; }
  // A missing record or tag reads as "(none)", so a lost value shows up as a failed comparison
  // instead of a null dereference.
  static std::string Text(FileRecord* record, const char* name) {
    FileTag* tag = record ? record->FindTag(name) : nullptr;
    return tag ? tag->FormatValue(nullptr, 0).Text() : "(none)";
  }

  TempFolder temp;
  std::unique_ptr<FolderStore> store;
  // Borrowed from the store and handed back through ReleaseFolder, as are the records found in it.
  Folder* folder = nullptr;
  FileRecord* a = nullptr;
  FileRecord* b = nullptr;
  FileRefList items;
};

TEST_F(PropertiesCommandsTest, MergedTagsMarkDifferentValuesAndCommitToEveryFile) {
  // One tag for each outcome: different text, equal text, equal blobs, a tag only b has, and a
  // name with a leading underscore, which the merged list must leave out.
  a->SetStringTag("Artist", kTagText, "One");
  b->SetStringTag("Artist", kTagText, "Two");
  a->SetStringTag("Album", kTagText, "Same");
  b->SetStringTag("Album", kTagText, "Same");
  a->SetBlobTag("Cover", kTagBlob, "ab", 2);
  b->SetBlobTag("Cover", kTagBlob, "ab", 2);
  b->SetIntTag("Track", kTagInt, 7);
  a->SetStringTag("_hidden", kTagText, "x");
  MergedTags merged;
  MergeTags(Records(), &merged);
  // The second number is the "multiple" mark. Track gets 0 because a file without the tag doesn't
  // count as a different value.
  std::vector<std::pair<std::string, int>> got;
  for (size_t i = 0; i < merged.tags.size(); i++)
    got.emplace_back(merged.tags[i]->name, merged.multiple[i]);
  // Two blobs never agree, even with the same bytes.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, int>>{
                     {"Artist", 1}, {"Album", 0}, {"Cover", 1}, {"Track", 0}}));

  // What a merged row's editor does: commit the text, then copy it to the
  // other files.
  const PString multiple(kMultipleValuesText);
  // The copy runs only after kTagTextSet, so refused text never reaches the other files.
  // CopyTagToRecords passes over records that lack the tag, which is why Track is still "(none)"
  // on a at the end.
  auto commit = [&](FileTag* tag, const PString& shown, const char* text, PString* message) {
    const TagTextResult result = CommitTagText(tag, shown, PString(text), true, message);
    if (result == kTagTextSet) CopyTagToRecords(tag, Records());
    return result;
  };
  // "<multiple values>" committed as it stands changes nothing.
  PString error;
  EXPECT_EQ(commit(merged.tags[0], multiple, kMultipleValuesText, &error), kTagTextRefused);
  EXPECT_EQ(error, PString("Enter a different text to set the tag in multiple files"));
  EXPECT_EQ(Text(a, "Artist"), "One");
  EXPECT_EQ(Text(b, "Artist"), "Two");
  EXPECT_EQ(commit(merged.tags[0], multiple, "Both", &error), kTagTextSet);
  // A tag of one file only changes that file; a bad number changes none.
  EXPECT_EQ(commit(merged.tags[3], PString("7"), "9", &error), kTagTextSet);
  // Cleared so that the message checked next can only come from the call that follows.
  error = PString();
  EXPECT_EQ(commit(merged.tags[3], PString("9"), "nine", &error), kTagTextRefused);
  EXPECT_EQ(error, PString("Not a valid integer number!"));

  // Written with the folder's data: read again from disk.
  Reopen();
  EXPECT_EQ(Text(a, "Artist"), "Both");
  EXPECT_EQ(Text(b, "Artist"), "Both");
  EXPECT_EQ(Text(b, "Track"), "9");
  EXPECT_EQ(Text(a, "Track"), "(none)");
}

TEST_F(PropertiesCommandsTest, TagsAddedByTypeAndRemoved) {
  struct Case {
    const char* name;
    uint16_t type;
    TagInitialValue value;
    std::string shown;
  };
  // With from_editor set the value comes from integer or real; otherwise the text is converted to
  // the tag's type.
  TagInitialValue text, digits, big, rating, real_rating, date, on, real;
  text.text = "hello";
  // Conversion takes the leading digits and stops at the first other character, giving 12.
  digits.text = "12abc";
  // Larger than 4294967295, so it survives only if the value stays 64 bits wide from parsing to
  // disk.
  big.text = "5000000000";
  rating.from_editor = true;
  rating.integer = 3;
  real_rating.from_editor = true;
  real_rating.real = 2.5;
  date.from_editor = true;
  date.integer = 12345;
  on.from_editor = true;
  on.integer = 1;
  real.text = "1.25";
  // An empty shown skips the text comparison; those tags are checked by their raw values after the
  // folder is reopened. The double is shown with three decimals, so 1.25 becomes "1.250".
  const Case cases[] = {
      {"Note", kTagText, text, "hello"},
      {"Count", kTagInt, digits, "12"},
      {"Big", kTagInt, big, "5000000000"},
      {"Stars", 802, rating, ""},
      {"Half", 803, real_rating, ""},
      {"When", 50, date, ""},
      {"Flag", 818, on, ""},
      {"Gain", kTagDouble, real, "1.250"},
  };
  for (const Case& c : cases) {
    for (const FileRef& item : items)
      ASSERT_NE(SetTagOnEntry(item.path, folder, c.name, c.type, c.value), nullptr) << c.name;
    // b is the last file in items, so finding the tag here shows that the call took effect beyond
    // the first file.
    ASSERT_NE(b->FindTag(c.name), nullptr) << c.name;
    if (!c.shown.empty()) {
      EXPECT_EQ(Text(b, c.name), c.shown) << c.name;
    }
  }
  EXPECT_EQ(InitialTagText(kTagInt), PString("0"));
  EXPECT_EQ(InitialTagText(kTagDouble), PString("0.0"));
  EXPECT_EQ(InitialTagText(kTagText), PString(""));
  // A file without a record is skipped.
  EXPECT_EQ(SetTagOnEntry(PString((temp / "music/none").c_str()), folder, "Note", kTagText, text),
            nullptr);
  // The panel's "Add" with an empty name sets nothing.
  EXPECT_EQ(AddTagToEntries(PString(), kTagText, text, items, folder), nullptr);
  EXPECT_NE(AddTagToEntries(PString("Added"), kTagText, text, items, folder), nullptr);

  Reopen();
  EXPECT_EQ(b->FindTag("Big")->value.integer, 5000000000LL);
  EXPECT_EQ(b->FindTag("Stars")->value.integer, 3);
  EXPECT_EQ(b->FindTag("Half")->value.real, 2.5);
  EXPECT_EQ(b->FindTag("When")->value.integer, 12345);
  EXPECT_EQ(b->FindTag("Flag")->value.integer, 1);
  EXPECT_EQ(Text(a, "Added"), "hello");

  // The value field follows the type: one child, the rating its editor.
  UIView holder(2, "value", 0, 0);
  // Each call replaces the holder's child instead of adding one, so the count stays at 1 and the
  // field has to be fetched again after every call.
  MakeTagValueField(&holder, kTagInt);
  ASSERT_EQ(holder.CountChildren(), 1);
  auto* field = dynamic_cast<UITextField*>(holder.ChildAt(0));
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->Text(), PString("0"));
  MakeTagValueField(&holder, 802);
  ASSERT_EQ(holder.CountChildren(), 1);
  EXPECT_NE(dynamic_cast<UIRatingEditor*>(holder.ChildAt(0)), nullptr);
  MakeTagValueField(&holder, kTagDouble);
  field = dynamic_cast<UITextField*>(holder.ChildAt(0));
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->Text(), PString("0.0"));

  // The result counts removed tags, not names: three names on two records give 6.
  EXPECT_EQ(RemoveTagsFromRecords({PString("Note"), PString("Count"), PString("Stars")}, Records()),
            6);
  Reopen();
  for (FileRecord* record : Records()) {
    EXPECT_EQ(record->FindTag("Note"), nullptr);
    EXPECT_EQ(record->FindTag("Stars"), nullptr);
    EXPECT_NE(record->FindTag("Half"), nullptr);
  }
}

// The remembered pointer works in both directions: turning the icon on takes the icon from it, and
// turning it off stores the current icon there.
TEST_F(PropertiesCommandsTest, CustomIconOffAndOnAgainKeepsTheIcon) {
  FileIcon icon(FileIcon::kSvg, 0, "star");
  icon.colour = 0xff112233;
  auto remembered = std::make_unique<FileIcon>(icon);
  // Without a type icon, the box turned on takes the remembered one.
  SetCustomIconEnabled(a, true, &remembered);
  ASSERT_NE(a->custom_icon, nullptr);
  EXPECT_TRUE(a->custom_icon->Equals(icon));
  // Emptied first, so a non-null pointer after the icon is turned off proves that the call filled
  // it.
  remembered.reset();
  SetCustomIconEnabled(a, false, &remembered);
  // The icon lives both as the "_Ic" tag and as the record's decoded custom_icon, and the two must
  // go together.
  EXPECT_EQ(a->FindTag("_Ic"), nullptr);
  EXPECT_EQ(a->custom_icon, nullptr);
  ASSERT_NE(remembered, nullptr);
  SetCustomIconEnabled(a, true, &remembered);
  ASSERT_NE(a->custom_icon, nullptr);
  EXPECT_TRUE(a->custom_icon->Equals(icon));

  Reopen();
  FileTag* stored = a->FindTag("_Ic");
  ASSERT_NE(stored, nullptr);
  // The icon's data begins four bytes into the stored blob, so the buffer starts there and takes
  // BlobLength as its size.
  PBuffer chunk(stored->value.blob + 4, stored->BlobLength());
  FileIcon read;
  ASSERT_EQ(read.Read(chunk), 0);
  EXPECT_TRUE(read.Equals(icon));
}

TEST_F(PropertiesCommandsTest, FileNamesAndRenaming) {
  struct Case {
    PString text;
    const char* problem;
  };
  // An empty problem means the name is accepted. Every forbidden character is listed in the
  // message, while an empty name and the two directory names get the general one.
  const Case cases[] = {
      {PString("ok.txt"), ""},
      {PString("a:b"), "File names cannot contain ':'"},
      {PString("a/b*"), "File names cannot contain '/', '*'"},
      {PString(""), "Not a valid file name"},
      {PString("."), "Not a valid file name"},
      {PString(".."), "Not a valid file name"},
  };
  for (const Case& c : cases) EXPECT_EQ(FileNameProblem(c.text), PString(c.problem)) << c.problem;

  FileOperations operations;
  // A copy of the first reference, because a successful rename rewrites the path in the list it is
  // given; items keeps the old path.
  FileRefList one = {items[0]};
  const PString shown("a.mp3");
  PString warning;
  // Three refusals come first: the unchanged name, a forbidden character, and one new name for two
  // files. The file must still be there and the history empty before the rename that succeeds.
  EXPECT_NE(RenameFromDialog(&operations, store.get(), one, shown, shown, &warning), kOk);
  EXPECT_NE(RenameFromDialog(&operations, store.get(), one, PString("a:b"), shown, &warning), kOk);
  EXPECT_EQ(warning, PString("File names cannot contain ':'"));
  EXPECT_NE(RenameFromDialog(&operations, store.get(), items, PString("c.mp3"), shown, &warning),
            kOk);
  EXPECT_TRUE(fs::exists(temp / "music/a.mp3"));
  EXPECT_EQ(operations.History().CountItems(), 0);
  EXPECT_EQ(RenameFromDialog(&operations, store.get(), one, PString("new.mp3"), shown, &warning),
            kOk);
  EXPECT_TRUE(fs::exists(temp / "music/new.mp3"));
  EXPECT_FALSE(fs::exists(temp / "music/a.mp3"));
  // The caller's list follows the file to its new path, and the whole rename counts as one history
  // step.
  EXPECT_EQ(one[0].path, PString((temp / "music/new.mp3").c_str()));
  EXPECT_EQ(operations.History().CountItems(), 1);
}

}  // namespace
