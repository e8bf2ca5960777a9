#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "filemanager/filelist/TagEditing.h"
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

template <class T>
T* FindView(UIView* view) {
  if (!view) return nullptr;
  if (auto* found = dynamic_cast<T*>(view)) return found;
  for (int32_t i = 0; i < view->CountChildren(); i++)
    if (T* found = FindView<T>(view->ChildAt(i))) return found;
  return nullptr;
}

class TagEditingTest : public ::testing::Test {
 protected:
  void SetUp() override { StartControlFonts(); }
  FakeFolder folder;
};

TEST_F(TagEditingTest, OnlyAConfirmedChangedTextIsWritten) {
  FileRecord record(&folder, "a.txt");
  FileTag* text = record.SetStringTag("Mood", kTagText, "calm");
  FileTag* number = record.SetIntTag("Count", kTagInt | kUnitCount, 7);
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
  EXPECT_EQ(CommitTagText(number, PString("7"), PString("12"), true, &message), kTagTextSet);
  EXPECT_EQ(number->value.integer, 12);
}

TEST_F(TagEditingTest, ViewsByKind) {
  ControlKit kit(400, 300);
  FileRecord record(&folder, "a.txt");
  std::vector<uint8_t> blob(1234, 7);
  FileTag* data = record.SetBlobTag("Content", kTagBlob, blob.data(), int32_t(blob.size()));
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
  odd->kind = uint16_t((odd->kind & ~kTagTypeMask) | 9);  // a storage this program does not know
  EXPECT_EQ(label_of(EditTagValue(&kit.window, odd, true, 1, false, nullptr)), "(No editor found)");

  FileTag* rating = record.SetIntTag("Stars", kTagInt | kUnitRating, 3);
  UIView* view = EditTagValue(&kit.window, rating, true, 1, false, nullptr);
  EXPECT_NE(FindView<UIRatingEditor>(view), nullptr);
  delete view;
  FileTag* mood = record.SetStringTag("Mood", kTagText, "calm");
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
  folder.change_count = 0;
  folder.dirty = false;
  UIView* view = kit.Add(EditTagValue(&kit.window, date, true, 1, false, nullptr));
  kit.Render();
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
  SetLastChosenTagType(kTagText);
  FileRefList items;
  {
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
    static_cast<UITextField*>(box->ChildAt(0))->SetText("12abc");
    AddTagToSelection(music, items, PString("Tracks"), kTagInt, box);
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

}  // namespace
