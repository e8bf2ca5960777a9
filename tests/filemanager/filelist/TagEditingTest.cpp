/*
 * Checks how tag values get from editing controls into file records, and which edits must leave
 * the records alone. The first three tests work on records over an in-memory FakeFolder and watch
 * its change count, or look at the view built for a tag. The last two go through a real
 * FolderStore on a temporary folder: tags are added with the panel or its helper functions, then
 * looked up in the folder's records. There the store is opened a second time over the same cache,
 * so that what is tested holds across a restart and not just in memory.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "filemanager/filelist/detail/TagEditing.h"
#include "filemanager/filelist/ValueEditors.h"
#include "filemanager/model/FakeFolder.h"
#include "filemanager/model/FileRecord.h"
#include "filemanager/model/FileTag.h"
#include "filemanager/model/Folder.h"
#include "filemanager/model/FolderStore.h"
#include "filemanager/operations/TempFolder.h"
#include "tests/ui/support/ControlKit.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UITextField.h"
#include "ui/controls/UIValueChoice.h"

namespace {

// Searches depth first, testing a view before its children, so the root itself can be the result
// and the first match in child order wins. A null view gives null, as does a tree without a T.
template <class T>
T* FindView(UIView* view) {
  if (!view) return nullptr;
  if (auto* found = dynamic_cast<T*>(view)) return found;
  for (int32_t i = 0; i < view->CountChildren(); i++)
    if (T* found = FindView<T>(view->ChildAt(i))) return found;
  return nullptr;
}

// The test framework builds a new fixture for each test, so the folder's change_count and dirty
// flag don't carry over. As a fixture member the folder also outlives the records in the test
// bodies, which are given its address.
class TagEditingTest : public ::testing::Test {
 protected:
  void SetUp() override { StartControlFonts(); }
  FakeFolder folder;
};

TEST_F(TagEditingTest, OnlyAConfirmedChangedTextIsWritten) {
  FileRecord record(&folder, "a.txt");
  FileTag* text = record.SetStringTag("Mood", kTagText, "calm");
  FileTag* number = record.SetIntTag("Count", kTagInt | kUnitCount, 7);
  // `shown` is the text the editor opened with and `typed` the text it closed with; `committed` is
  // false when the edit was cancelled. The result depends on all three: "calm" to "wild" is
  // unchanged here because it was not committed, while the same pair is written further down.
  struct Case {
    FileTag* tag;
    const char* shown;
    const char* typed;
    bool committed;
    TagTextResult result;
    const char* message;
  };
  const Case cases[] = {
      {text, "calm", "wild", false, kTagTextUnchanged, ""},  // cancelled
      {text, "calm", "calm", true, kTagTextUnchanged, ""},   // left as it was
      {text, kMultipleValuesText, kMultipleValuesText, true, kTagTextRefused,
       "Enter a different text to set the tag in multiple files"},
      {number, "7", "7", true, kTagTextUnchanged, ""},
  };
  for (const Case& c : cases) {
    // Taken anew for each case, so the check measures this one call and the tags set above don't
    // matter.
    const int32_t changes = folder.change_count;
    PString message;
    EXPECT_EQ(CommitTagText(c.tag, PString(c.shown), PString(c.typed), c.committed, &message),
              c.result)
        << c.typed;
    EXPECT_EQ(std::string(message.Text()), c.message);
    EXPECT_EQ(folder.change_count, changes) << c.typed;
  }
  EXPECT_STREQ(text->value.text, "calm");
  PString message;
  EXPECT_EQ(CommitTagText(text, PString("calm"), PString("wild"), true, &message), kTagTextSet);
  EXPECT_STREQ(text->value.text, "wild");
  // The text is converted to the tag's own storage: "12" typed over "7" ends up as the integer 12.
  EXPECT_EQ(CommitTagText(number, PString("7"), PString("12"), true, &message), kTagTextSet);
  EXPECT_EQ(number->value.integer, 12);
}

TEST_F(TagEditingTest, ViewsByKind) {
  ControlKit kit(400, 300);
  FileRecord record(&folder, "a.txt");
  std::vector<uint8_t> blob(1234, 7);
  FileTag* data = record.SetBlobTag("Content", kTagBlob, blob.data(), int32_t(blob.size()));
  // Takes ownership of the view and deletes it once the text is copied. A view of another class
  // yields a text that matches no expectation, so the check fails instead of dereferencing null.
  auto label_of = [](UIView* view) {
    auto* label = dynamic_cast<UILabel*>(view);
    std::string text = label ? label->Text() : "(not a label)";
    delete view;
    return text;
  };
  EXPECT_EQ(label_of(EditTagValue(&kit.window, data, true, 1, false, nullptr)),
            "BLOB (1234 bytes cached)");
  EXPECT_EQ(label_of(EditTagValue(&kit.window, data, true, 1, true, nullptr)),
            "BLOB (multiple values)");
  FileTag* odd = record.SetIntTag("Odd", kTagInt, 1);
  // Replaces just the type bits with 9 and keeps the other bits of the kind. The tag was created
  // with a known type first, so the odd one is met by the editor lookup alone.
  odd->kind = uint16_t((odd->kind & ~kTagTypeMask) | 9);  // a storage this program does not know
  EXPECT_EQ(label_of(EditTagValue(&kit.window, odd, true, 1, false, nullptr)), "(No editor found)");

  FileTag* rating = record.SetIntTag("Stars", kTagInt | kUnitRating, 3);
  UIView* view = EditTagValue(&kit.window, rating, true, 1, false, nullptr);
  // Searched for in the tree rather than cast, so the editor may sit inside a container.
  EXPECT_NE(FindView<UIRatingEditor>(view), nullptr);
  delete view;
  FileTag* mood = record.SetStringTag("Mood", kTagText, "calm");
  // With the multiple values argument true, the field must show the placeholder instead of this
  // record's "calm". CommitTagText refuses that same placeholder when it comes back unedited.
  view = EditTagValue(&kit.window, mood, true, 1, true, nullptr);
  auto* field = dynamic_cast<UITextField*>(view);
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(std::string(field->Text().Text()), kMultipleValuesText);
  delete view;
}

// A zero date shown and closed writes nothing: the folder stays clean.
TEST_F(TagEditingTest, ZeroDateOpenedAndClosedChangesNothing) {
  ControlKit kit(500, 200);
  FileRecord record(&folder, "a.txt");
  FileTag* date = record.SetIntTag("Recorded", kTagInt | kUnitDate, 0);
  // Cleared after the tag is created, so that whatever is counted from here on comes from the
  // view.
  folder.change_count = 0;
  folder.dirty = false;
  UIView* view = kit.Add(EditTagValue(&kit.window, date, true, 1, false, nullptr));
  kit.Render();
  // Passing false leaves the view to the caller, who deletes it next. The checks come after the
  // delete so that a write made while closing would be seen too.
  kit.root->RemoveChild(view, false);
  delete view;
  EXPECT_EQ(date->value.integer, 0);
  EXPECT_EQ(folder.change_count, 0);
  EXPECT_FALSE(folder.dirty);
}

TEST_F(TagEditingTest, AddTagPanelTypesAndValues) {
  ControlKit kit(500, 300);
  TempFolder temp;
  std::filesystem::create_directories(temp / "cache");
  std::filesystem::create_directories(temp / "music");
  WriteText(temp / "music/a.flac", "a");
  WriteText(temp / "music/b.flac", "b");
  // The last chosen type is shared between panels, so it is set to a known value before the first
  // one is built.
  SetLastChosenTagType(kTagText);
  FileRefList items;
  {
    // The inner scope destroys this store before the second one opens the same cache, so the
    // values checked at the end can't come from its memory.
    FolderStore store((temp / "cache").c_str(), false);
    Folder* music = store.OpenFolder((temp / "music").c_str());
    music->AddRecord("a.flac");
    music->AddRecord("b.flac");
    for (const char* name : {"a.flac", "b.flac", "missing.flac"})
      items.push_back(FileRef{PString((temp.path() / "music" / name).c_str()), nullptr});

    UIView* panel = MakeAddTagPanel(&kit.window, music, items, nullptr);
    auto* choice = FindView<UIValueChoice<int32_t>>(panel);
    ASSERT_NE(choice, nullptr);
    choice->SetValue(802);
    UIRatingEditor* rating = FindView<UIRatingEditor>(panel);
    ASSERT_NE(rating, nullptr);
    // The container is remembered while the rating editor exists, because choosing another type
    // puts a different editor in it. `rating` must not be used after the next SetValue.
    UIView* values = rating->Parent();
    choice->SetValue(81);
    auto* path_field = dynamic_cast<UITextField*>(values->ChildAt(0));
    ASSERT_NE(path_field, nullptr);
    EXPECT_EQ(std::string(path_field->Text().Text()), "");
    delete panel;
    // The next panel starts with the type chosen last.
    panel = MakeAddTagPanel(&kit.window, music, items, nullptr);
    EXPECT_EQ(FindView<UIValueChoice<int32_t>>(panel)->Value(), 81);
    delete panel;

    // "Mood" = "calm" on both files; the third item has no record.
    auto* box = new UIView(1, nullptr, 0, 0);
    MakeTagValueField(box, kTagText);
    static_cast<UITextField*>(box->ChildAt(0))->SetText("calm");
    FileTag* last = AddTagToSelection(music, items, PString("Mood"), kTagText, box);
    ASSERT_NE(last, nullptr);
    MakeTagValueField(box, kTagInt);
    // The leading digits count and the rest is dropped: "12abc" is read back as 12 below.
    static_cast<UITextField*>(box->ChildAt(0))->SetText("12abc");
    AddTagToSelection(music, items, PString("Tracks"), kTagInt, box);
    // An empty name is refused with null, even though the box still holds a usable value.
    EXPECT_EQ(AddTagToSelection(music, items, PString(""), kTagInt, box), nullptr);
    delete box;
    store.ReleaseFolder(music);
  }
  // Read back from folder.dat.
  FolderStore store((temp / "cache").c_str(), false);
  Folder* music = store.OpenFolder((temp / "music").c_str());
  for (const char* name : {"a.flac", "b.flac"}) {
    FileRecord* record = music->FindRecord(name);
    ASSERT_NE(record, nullptr) << name;
    ASSERT_NE(record->FindTag("Mood"), nullptr) << name;
    EXPECT_STREQ(record->FindTag("Mood")->value.text, "calm");
    EXPECT_EQ(record->FindTag("Tracks")->value.integer, 12);
  }
  store.ReleaseFolder(music);
}

// Folder data that is there but cannot be read (a folder in its place, a
// link loop): the user is told once, the Add button refuses with that text
// instead of adding a tag that would be gone after a restart, and the place
// of the data is left as it was.
TEST_F(TagEditingTest, UnreadableFolderDataRefusesNewTagsWithTheNotice) {
  const struct {
    const char* what;
    std::function<void(const std::filesystem::path&)> make;
  } cases[] = {
      {"a folder in its place", [](const auto& file) { std::filesystem::create_directory(file); }},
      {"a link loop", [](const auto& file) { std::filesystem::create_symlink(file, file); }},
      // Unreadable for root too: a FIFO holds no folder data.
      {"a FIFO in its place", [](const auto& file) { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); }},
  };
  for (const auto& [what, make] : cases) {
    SCOPED_TRACE(what);
    ControlKit kit(500, 300);
    TempFolder temp;
    std::filesystem::create_directories(temp / "cache");
    std::filesystem::create_directories(temp / "music");
    WriteText(temp / "music/a.flac", "a");
    const std::filesystem::path data = temp / "music/folder.dat";
    // Put in place before the store opens the folder, so both rounds meet the same obstacle.
    make(data);
    FileRefList items{FileRef{PString((temp / "music/a.flac").c_str()), nullptr}};
    std::vector<std::string> lines;
    // Each round stands for one start of the program with a new store. `lines` lives outside the
    // loop, so one report a round adds up to the two expected at the end.
    for (int round = 0; round < 2; round++) {
      FolderStore store((temp / "cache").c_str(), false);
      store.SetDamageReporter([&](const PString&, const PString&, const PString& line) {
        lines.push_back(line.Text());
      });
      Folder* music = store.OpenFolder((temp / "music").c_str());
      const PString notice = store.TakeDamageNotice(music);
      EXPECT_NE(std::string(notice.Text()).find("could not be read"), std::string::npos)
          << notice.Text();
      EXPECT_EQ(store.TakeDamageNotice(music).Length(), 0) << "told once";
      // The record has to exist, so that a missing tag later shows the refusal and not merely a
      // file without a record.
      music->AddRecord("a.flac");
      UIView* panel = kit.Add(MakeAddTagPanel(&kit.window, music, items, nullptr));
      FindView<UIValueChoice<int32_t>>(panel)->SetValue(kTagText);
      FindView<UITextField>(panel)->SetText("Mood");
      UIButton* add = nullptr;
      // A std::function because the lambda calls itself by name. It doesn't stop at a match, so
      // the last button labelled "Add" would be kept.
      std::function<void(UIView*)> find = [&](UIView* v) {
        if (auto* b = dynamic_cast<UIButton*>(v); b && std::string(b->Label()) == "Add") add = b;
        for (int32_t i = 0; i < v->CountChildren(); i++) find(v->ChildAt(i));
      };
      find(panel);
      ASSERT_NE(add, nullptr);
      // What a click on the button runs (the panel's own placement in the
      // Get info window is tested with that window).
      add->click_function(add);
      EXPECT_EQ(music->FindRecord("a.flac")->FindTag("Mood"), nullptr);
      EXPECT_GE(kit.window.CountLayers(), 1) << "the refusal is shown";
      // The panel was built with `music`, so it goes before the folder is released.
      kit.root->RemoveChild(panel, false);
      delete panel;
      store.ReleaseFolder(music);
      store.Shutdown();
    }
    EXPECT_EQ(lines.size(), 2u) << "one line a start";
    // is_symlink comes first because it looks at the link itself. is_directory follows links and
    // would throw on the loop, so the short circuit matters.
    EXPECT_TRUE(std::filesystem::is_symlink(data) || std::filesystem::is_directory(data) ||
                std::filesystem::is_fifo(data))
        << "the place of the data is left as it was";
  }
}

}  // namespace
