/*
 * Exercises the page that lists file types with their verbs, and checks that its rows, its button
 * labels and the store's type list agree after an edit. AddType puts types into the store first,
 * Show then builds the page from them, and the tests call the page's own methods with the window
 * locked. Rows are found through the type and verb they stand for, a null verb meaning the type's
 * own row. The cases cover duplicating, removing, exporting and importing, the show-all filter,
 * dragging, and calls to the application after the page has gone.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "filemanager/app/Application.h"
#include "filemanager/model/FileType.h"
#include "filemanager/model/FolderStore.h"
#include "filemanager/preferences/detail/FileTypesPage.h"
#include "framework/app/PLock.h"
#include "tests/filemanager/app/AppTempFolder.h"
#include "tests/filemanager/app/HeadlessApp.h"
#include "tests/filemanager/app/HeadlessAppTest.h"
#include "tests/ui/support/TestWindow.h"
#include "ui/color/ColorManager.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UIListView.h"

namespace {

class FileTypesPageTest : public HeadlessAppTest {
 protected:

  // A user type with verbs, added to the store.
  FileType* AddType(const char* masks, std::initializer_list<const char*> verbs) {
    // The type is filled in before it goes into the store, so the lock is held just for the
    // insertion. The returned pointer serves the tests for lookups and checks.
    auto* type = new FileType();
    type->SetMasks(masks);
    type->description = "Text";
    // A set save_flag makes this a user type, which is listed even with show-all off.
    type->save_flag = 1;
    for (const char* label : verbs)
      type->verbs.AddItem(new FileVerb(label, "/usr/bin/true", "{file}"));
    PAutoLock hold(app_->Store()->Lock());
    app_->Store()->FileTypes().AddItem(type);
    return type;
  }

  // Call this after AddType, so that the types are in the store when the page builds its rows.
  FileTypesPage* Show() {
    page_ = static_cast<FileTypesPage*>(BuildFileTypesPage(app_.get()));
    window_ = std::make_unique<TestWindow>(720, 480);
    window_->SetRootView(page_, false, true, false);
    EXPECT_TRUE(window_->Lock());
    page_->InvalidateLayout();
    window_->Unlock();
    window_->PLooper::Run();
    window_->InvalidateAll();
    window_->Render();
    return page_;
  }

  int32_t Rows() const { return page_->List()->CountItems(); }
  FileTypeItem* Row(int32_t i) const {
    return static_cast<FileTypeItem*>(page_->List()->ItemAt(i));
  }

  // Owned by the window once shown, so it is valid just as long as window_ is.
  FileTypesPage* page_ = nullptr;
};

// The label leaves out what is empty: flags follow the masks, then comes the description in
// parentheses, then the verb count, with its own wording for none and for one.
TEST(FileTypeLabels, ListLabelAndExportName) {
  FileType type;
  type.SetMasks("*.txt;*.log");
  EXPECT_EQ(FileTypeListLabel(type), "[B]*.txt;*.log[/B]: no verbs");
  type.description = "Logs";
  // Both flags are tested but just 0x1 has to be set, which reads as "not Hidden & Folder".
  type.attribute_mask = 0x2 | 0x1;
  type.attribute_values = 0x1;
  type.verbs.AddItem(new FileVerb("Open", "xdg-open", "{file}"));
  EXPECT_EQ(FileTypeListLabel(type), "[B]*.txt;*.log & not Hidden & Folder[/B] (Logs): 1 verb");
  type.verbs.AddItem(new FileVerb("Edit", "vi", "{file}"));
  EXPECT_EQ(FileTypeListLabel(type), "[B]*.txt;*.log & not Hidden & Folder[/B] (Logs): 2 verbs");

  struct Case {
    const char* masks;
    const char* name;
  };
  // The name comes from the first mask. *.txt gives its extension in capitals, TXT, and a mask
  // without a wildcard is taken whole, so ReadMe.1st gives README.1ST. The export file's own .txt
  // is added to either.
  const Case cases[] = {
      {"*.txt;*.log", "TXT.txt"},
      {"*.jpg;*.jpeg", "JPG.txt"},
      {"ReadMe.1st", "README.1ST.txt"},
      {"a/b:c", nullptr},  // characters a file name cannot hold
  };
  for (const Case& c : cases) {
    const PString name = FileTypeExportName(c.masks);
    // Where no name is given, the exact result is left open and the test checks that no slash
    // remains in it.
    if (c.name)
      EXPECT_EQ(name, c.name) << c.masks;
    else
      EXPECT_EQ(std::string(name.Text()).find('/'), std::string::npos) << name.Text();
  }
}

TEST_F(FileTypesPageTest, ShowsUserTypesAndDuplicatesVerbsBelowTheOriginal) {
  FileType* text = AddType("*.txt", {"Open", "Print"});
  Show();
  window_->SavePng("file_types_page");
  ASSERT_TRUE(window_->Lock());
  ASSERT_NE(page_->FindFileTypeItem(text, nullptr), nullptr);
  // The application passes the lookup on to the open page, so both must give the same row.
  EXPECT_EQ(app_->FindFileTypeItem(text, text->verbs.ItemAt(1)),
            page_->FindFileTypeItem(text, text->verbs.ItemAt(1)));
  const int32_t rows = Rows();

  // The selection decides what the buttons act on: with a verb's row selected, adding becomes
  // duplicating and removing applies to the verb.
  page_->List()->SelectItem(page_->FindFileTypeItem(text, text->verbs.ItemAt(0)), false, true,
                            false, false);
  EXPECT_STREQ(page_->AddVerbButton()->Label(), "Duplicate verb");
  EXPECT_STREQ(page_->RemoveButton()->Label(), "Remove verb");
  EXPECT_STREQ(page_->ExportButton()->Label(), "Export selected file type as text");
  FileTypeItem* copy = page_->NewVerb();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(Rows(), rows + 1);
  // The copy goes in at index 1, right after Open, and pushes Print to 2; it is not appended at
  // the end.
  ASSERT_EQ(text->verbs.CountItems(), 3);
  EXPECT_EQ(text->verbs.ItemAt(1)->label, "Open copy");
  EXPECT_EQ(text->verbs.ItemAt(2)->label, "Print");
  // Looked up after the insertion, so both indexes belong to the same state of the list.
  const int32_t original =
      page_->List()->IndexOf(page_->FindFileTypeItem(text, text->verbs.ItemAt(0)));
  EXPECT_EQ(page_->List()->IndexOf(copy), original + 1);
  window_->Unlock();
}

TEST_F(FileTypesPageTest, RemovingATypeWithItsVerbsInOneSelection) {
  FileType* text = AddType("*.txt", {"Open", "Print"});
  FileType* logs = AddType("*.log", {"Tail"});
  // The store may hold other types as well, so the later check is against this count less one.
  const int32_t types_before = app_->Store()->FileTypes().CountItems();
  Show();
  ASSERT_TRUE(window_->Lock());
  UIListView* list = page_->List();
  // The list selects one row at a time; a selection of several (a verb
  // before its own type, another type's verb) is made row by row.
  page_->FindFileTypeItem(text, text->verbs.ItemAt(1))->Select();
  page_->FindFileTypeItem(text, nullptr)->Select();
  page_->FindFileTypeItem(logs, logs->verbs.ItemAt(0))->Select();
  ASSERT_EQ(list->CountSelected(), 3);
  // Print is selected along with its own type, which takes its verbs with it, so the page must not
  // go back to Print once the type has gone. Tail is removed too, but its type was not selected
  // and stays.
  page_->RemoveSelection();
  EXPECT_EQ(app_->Store()->FileTypes().CountItems(), types_before - 1);
  // From here on text is just an address to compare with; nothing reads through it.
  EXPECT_FALSE(app_->Store()->FileTypes().HasItem(text));
  EXPECT_EQ(logs->verbs.CountItems(), 0);
  ASSERT_NE(page_->FindFileTypeItem(logs, nullptr), nullptr);
  EXPECT_EQ(static_cast<UITextListItem*>(page_->FindFileTypeItem(logs, nullptr))->Text(),
            std::string("[B]*.log[/B] (Text): no verbs"));
  for (int32_t i = 0; i < Rows(); i++) EXPECT_NE(Row(i)->type, text);
  // With the selected rows gone, the button falls back to its general label.
  EXPECT_STREQ(page_->RemoveButton()->Label(), "Remove");
  window_->Unlock();
}

TEST_F(FileTypesPageTest, ExportedTypeImportsEqual) {
  FileType* text = AddType("*.txt;*.log", {"Open"});
  // A mask other than zero makes the flags part of the round trip.
  text->attribute_mask = 0x2;
  Show();
  ASSERT_TRUE(window_->Lock());
  // A verb's row is selected, yet the export covers the type that owns it.
  page_->List()->SelectItem(page_->FindFileTypeItem(text, text->verbs.ItemAt(0)), false, true,
                            false, false);
  EXPECT_EQ(page_->ExportName(), "TXT.txt");
  // Given without an ending, because ExportTo adds .txt itself.
  const std::string path = temp_ / "TXT";
  ASSERT_EQ(page_->ExportTo(path.c_str()), kOk);
  ASSERT_TRUE(std::filesystem::exists(path + ".txt"));
  // The text form is kept because the import makes a new object, which can be compared with the
  // old one by content but not by address.
  PString before;
  text->ToText(before);
  {
    PAutoLock hold(app_->Store()->Lock());
    // Taken out of the store so that the lookup by masks below can find the imported type and not
    // this one.
    app_->Store()->FileTypes().RemoveItem(text);
  }
  page_->SetShowAll(false);
  ASSERT_EQ(page_->ImportFrom((path + ".txt").c_str()), kOk);
  FileType* back = app_->Store()->FindFileTypeByMasks("*.txt;*.log");
  ASSERT_NE(back, nullptr);
  PString after;
  back->ToText(after);
  EXPECT_EQ(after, before);
  EXPECT_NE(page_->FindFileTypeItem(back, nullptr), nullptr) << "the import refreshed the rows";
  window_->Unlock();
}

TEST_F(FileTypesPageTest, BuiltInTypeWithANewVerbStaysListed) {
  FileType* builtin = AddType("*.zzq", {});
  // Cleared after AddType has set it and before Show, so the page treats the type as built in and
  // hides it until show-all is on.
  builtin->save_flag = 0;
  Show();
  ASSERT_TRUE(window_->Lock());
  EXPECT_EQ(page_->FindFileTypeItem(builtin, nullptr), nullptr);
  page_->SetShowAll(true);
  UIListItem* item = page_->FindFileTypeItem(builtin, nullptr);
  ASSERT_NE(item, nullptr);
  // With the type's row selected rather than a verb's, NewVerb has nothing to copy and makes a
  // fresh verb with {file} as its command line.
  page_->List()->SelectItem(item, false, true, false, false);
  FileTypeItem* verb = page_->NewVerb();
  ASSERT_NE(verb, nullptr);
  EXPECT_EQ(builtin->verbs.ItemAt(0)->label, "New verb");
  EXPECT_EQ(builtin->verbs.ItemAt(0)->command_line, "{file}");
  // Adding a verb marks the type as one to be saved, which keeps it listed when show-all goes off
  // again.
  EXPECT_EQ(builtin->save_flag, 1);
  page_->SetShowAll(false);
  EXPECT_NE(page_->FindFileTypeItem(builtin, nullptr), nullptr);
  window_->Unlock();
}

TEST_F(FileTypesPageTest, ClosedPageLeavesTheListAlone) {
  FileType* text = AddType("*.txt", {"Open"});
  Show();
  EXPECT_EQ(app_->GetFileTypesView(), page_);
  window_.reset();  // the window deletes the page
  EXPECT_EQ(app_->GetFileTypesView(), nullptr);
  // With no page open the application has no row to give, so looking up and adding both return
  // null.
  EXPECT_EQ(app_->FindFileTypeItem(text, nullptr), nullptr);
  EXPECT_EQ(app_->AddFileTypeItem(text), nullptr);
  // There is no result to compare: the test passes if the call returns without a page to update.
  app_->UpdateFileTypeItem(text);
}

TEST_F(FileTypesPageTest, DraggingVerbsReordersTheirType) {
  FileType* text = AddType("*.txt", {"Open", "Print", "Edit"});
  FileType* logs = AddType("*.log", {"Tail"});
  Show();
  ASSERT_TRUE(window_->Lock());
  UIListView* list = page_->List();
  // The verbs are held by pointer, as their indexes change with the drags.
  FileVerb* open = text->verbs.ItemAt(0);
  FileVerb* print = text->verbs.ItemAt(1);
  FileVerb* edit = text->verbs.ItemAt(2);
  // Plays a drag in two steps: the list moves the row, then its callback is called by hand so that
  // the page can carry the new order over to the type. The target is the index of the row dropped
  // on, or -1 when above is null.
  auto drag = [&](FileType* type, FileVerb* verb, UIListItem* above) {
    PList rows;
    rows.AddItem(page_->FindFileTypeItem(type, verb));
    const int32_t target = above ? list->IndexOf(above) : -1;
    list->MoveItems(&rows, target, true);
    list->rows_reordered(&rows, target);
  };

  // The second verb dragged above the first: the two change places.
  drag(text, print, page_->FindFileTypeItem(text, open));
  ASSERT_EQ(text->verbs.CountItems(), 3);
  EXPECT_EQ(text->verbs.ItemAt(0), print);
  EXPECT_EQ(text->verbs.ItemAt(1), open);
  EXPECT_EQ(text->verbs.ItemAt(2), edit);
  // Edit moves from the last place to the first: Print, Open, Edit becomes Edit, Print, Open.
  drag(text, edit, page_->FindFileTypeItem(text, print));
  EXPECT_EQ(text->verbs.ItemAt(0), edit);
  EXPECT_EQ(text->verbs.ItemAt(1), print);

  // A verb dropped among another type's verbs: neither type changes and
  // the list shows the model again.
  drag(text, open, page_->FindFileTypeItem(logs, logs->verbs.ItemAt(0)));
  ASSERT_EQ(text->verbs.CountItems(), 3);
  EXPECT_EQ(text->verbs.ItemAt(2), open);
  ASSERT_EQ(logs->verbs.CountItems(), 1);
  // The row is looked up again after the refused drop, and its parent shows that it is back below
  // its own type.
  UIListItem* open_row = page_->FindFileTypeItem(text, open);
  ASSERT_NE(open_row, nullptr);
  EXPECT_EQ(open_row->Parent(), page_->FindFileTypeItem(text, nullptr));
  window_->Unlock();
}

}  // namespace
