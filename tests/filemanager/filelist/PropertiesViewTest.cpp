/*
 * Builds the properties view over a real temporary folder tree and checks its titles, figures,
 * pages, cache commands, icon, column eyes, rename and periodic refresh. The fixture keeps a
 * FolderStore and one open tab folder, and Input packs them with the chosen items into what a view
 * is made from; the commands object answers the view's questions and logs its calls. Tests that
 * need layout, clicks, timers or posted work put the view in a ControlKit window whose clock moves
 * when the test advances it. Such a view is taken out of the window first and then deleted by the
 * test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "filemanager/app/TabSet.h"
#include "filemanager/filelist/FileListCommands.h"
#include "filemanager/filelist/FileListServices.h"
#include "filemanager/filelist/PropertiesView.h"
#include "filemanager/filelist/detail/TagEditing.h"
#include "filemanager/filelist/UIListHeader.h"
#include "filemanager/model/FileEntry.h"
#include "filemanager/model/FileHeader.h"
#include "filemanager/model/FileIcon.h"
#include "filemanager/model/FileRecord.h"
#include "filemanager/model/FileTag.h"
#include "filemanager/model/Folder.h"
#include "filemanager/model/FolderSettings.h"
#include "filemanager/model/FolderStore.h"
#include "filemanager/operations/FileOperations.h"
#include "filemanager/operations/FolderStoreListener.h"
#include "filemanager/operations/TempFolder.h"
#include "framework/app/PClock.h"
#include "framework/app/PTimerService.h"
#include "framework/storage/PBuffer.h"
#include "tests/framework/app/Eventually.h"
#include "tests/ui/support/ControlKit.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UITabView.h"
#include "ui/controls/UITextField.h"
#include "ui/window/UIEvents.h"
#include "ui/window/UINativeEdit.h"

namespace {

namespace fs = std::filesystem;

// Gives every question the same preset answer and logs what the view asked for, so a test can
// check the order of the questions as well as their effect.
class AnsweringCommands : public FileListCommands {
 public:
  bool Confirm(const char* title, const char* text) override {
    // Logged before the answer is returned, so a cancelled question shows up in the list too.
    questions.push_back(title);
    return answer;
  }
  void RefreshTab(bool rebuild, bool reread) override {
    // Counts a reread without a rebuild and ignores the other combinations, so the expected number
    // also checks which kind of refresh was asked for.
    if (!rebuild && reread) refreshes++;
  }
  bool IsFavourite(const PString& path) override { return favourite == path.Text(); }
  // Logs the path with "+" or "-" and leaves favourite as it was: a later IsFavourite still gives
  // the answer the test set up.
  void SetFavourite(const PString& path, bool on) override {
    favourite_calls.push_back(std::string(path.Text()) + (on ? "+" : "-"));
  }
  std::string favourite;
  std::vector<std::string> favourite_calls;
  std::vector<std::string> questions;
  bool answer = true;
  int refreshes = 0;
};

// Collects the view itself and its descendants of type T, parents before children and children by
// index. The tests lean on this order: fields[0] is the first text field, and the nth eye of a
// page belongs to its nth row. A null view gives an empty list.
template <class T>
std::vector<T*> FindAll(UIView* view) {
  std::vector<T*> out;
  if (!view) return out;
  if (auto* found = dynamic_cast<T*>(view)) out.push_back(found);
  for (int32_t i = 0; i < view->CountChildren(); i++)
    for (T* v : FindAll<T>(view->ChildAt(i))) out.push_back(v);
  return out;
}

// Makes an entry as a listing would hold it, without a record; tests that need tags set
// entry.record themselves. Pass ~0 as the size for a folder whose size is not known yet.
FileEntry ListedEntry(const char* name, uint32_t flags, uint64_t size) {
  FileEntry entry;
  entry = FileEntry{};
  entry.SetName(name);
  entry.flags = flags;
  entry.size = entry.size_on_disk = size;
  // All bits set means "not counted yet", which CountRuleText shows as "(Calculating)".
  entry.file_count = entry.folder_count = ~uint64_t(0);
  return entry;
}

TEST(PropertiesTexts, SizeCountAndTitleRules) {
  // The unknown value has bit 63 set as well, so it must be told apart from a cached figure such
  // as (1 << 63) | 500 below, where that bit is dropped and 500 is left.
  EXPECT_EQ(std::string(SizeRuleText(~uint64_t(0)).Text()), "(Calculating)");
  EXPECT_EQ(std::string(SizeRuleText(500).Text()), "500 bytes");
  // From 1 KB up a rounded figure comes first and the exact one follows in brackets: 2048 / 1024 =
  // 2. Below that, as with 500, the bytes stand alone.
  EXPECT_EQ(std::string(SizeRuleText(2048).Text()), "2 KB (2,048 bytes)");
  // 2,000,000 bytes are about 1.9 MB; the rounded part is left open here and just the exact part
  // in brackets is fixed.
  const std::string big = SizeRuleText(2000000).Text();
  EXPECT_NE(big.find(" (2,000,000 bytes)"), std::string::npos) << big;
  EXPECT_EQ(big.find("bytes ("), std::string::npos) << big;
  // The cached-value bit is not part of the figure.
  EXPECT_EQ(std::string(SizeRuleText((uint64_t(1) << 63) | 500).Text()), "500 bytes");
  EXPECT_EQ(std::string(CountRuleText(~uint64_t(0)).Text()), "(Calculating)");
  EXPECT_EQ(std::string(CountRuleText(12).Text()), "12");
  struct Case {
    bool auto_update;
    int folders, files;
    const char* title;
  };
  // With auto_update set the counts are ignored: 2 and 3 are passed and the title stays general.
  // Otherwise a kind with count 0 is left out, 1 takes the singular, and "selected" appears when
  // there is one kind alone.
  const Case cases[] = {
      {true, 2, 3, "Selection properties"},
      {false, 0, 0, "Properties"},
      {false, 1, 0, "Properties of 1 selected folder"},
      {false, 0, 3, "Properties of 3 selected files"},
      {false, 2, 1, "Properties of 2 folders and 1 file"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(std::string(SelectionTitle(c.auto_update, c.folders, c.files).Text()), c.title);
}

// An item renamed right under the root keeps a path with one separator,
// as does one in any other folder.
TEST(PropertiesTexts, AnItemPathHasOneSeparatorAfterItsFolder) {
  struct Case {
    const char* folder;
    const char* name;
    const char* path;
  };
  // The root is the special case, as its whole path is already a separator; a folder given with a
  // trailing separator must not gain a second one.
  const Case cases[] = {
      {"/", "x", "/x"},
      {"/a", "x", "/a/x"},
      {"/a/", "x", "/a/x"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(std::string(PathInFolder(PString(c.folder), c.name).Text()), c.path) << c.folder;
}

class PropertiesFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    StartControlFonts();
    // The cache directory lies beside "tab", outside the tree that the tests list and walk.
    fs::create_directories(temp.path() / "cache");
    fs::create_directories(temp.path() / "tab/sub");
    WriteText(temp / "tab/a.txt", "hello");
    // The one file in "sub" is what the folder walk later reports as 1 file and 0 folders.
    WriteText(temp / "tab/sub/b.txt", "world!");
    tab_path = (temp.path() / "tab").string();
    store = std::make_unique<FolderStore>((temp / "cache").c_str(), false);
    // Held open for the whole test and paired with the ReleaseFolder in TearDown. A test that
    // replaces the store must open this folder again and put it back in tab.folders.
    tab_folder = store->OpenFolder(tab_path.c_str());
    tab.path = tab_path.c_str();
    tab.folders.AddItem(tab_folder);
  }
  void TearDown() override {
    // The tab lets go of its pointer before the folder is released, so the list does not hold a
    // released folder.
    tab.folders.MakeEmpty();
    store->ReleaseFolder(tab_folder);
  }
  // The input points at the fixture's tab, commands and store, and each FileRef is given the
  // address of an entry in the test body. Declare those entries before the view so that they
  // outlive it.
  PropertiesInput Input(std::vector<FileRef> items, bool folder_itself = false) {
    PropertiesInput in;
    in.tab = &tab;
    in.items = std::move(items);
    in.folder_itself = folder_itself;
    in.commands = &commands;
    in.store = store.get();
    return in;
  }

  // Declared first and so destroyed last: the directory is still on disk when the store goes.
  TempFolder temp;
  std::string tab_path;
  std::unique_ptr<FolderStore> store;
  Folder* tab_folder = nullptr;
  TabInfo tab;
  AnsweringCommands commands;
};

// Clearing the cache of a listed subfolder clears that folder's records,
// never those of its siblings in the tab's folder.
TEST_F(PropertiesFixture, ClearOnListedSubfolderKeepsSiblingTags) {
  tab_folder->AddRecord("a.txt")->SetStringTag("Mood", kTagText, "calm");
  // "sub" is opened afresh for each check and released before the next command, so the test holds
  // no pointer into the folder while its cache is being cleared.
  Folder* sub = store->OpenFolder((temp / "tab/sub").c_str());
  sub->AddRecord("b.txt")->SetStringTag("Mood", kTagText, "wild");
  store->ReleaseFolder(sub);
  FileEntry entry = ListedEntry("sub", kEntryFolder, ~uint64_t(0));
  UIPropertiesView view(Input({FileRef{PString((temp / "tab/sub").c_str()), &entry}}));
  commands.answer = false;
  view.RunCacheCommand(true);  // cancelled: nothing changes
  view.RunCacheCommand(false);
  commands.answer = true;
  view.RunCacheCommand(false);  // update keeps user tags
  sub = store->OpenFolder((temp / "tab/sub").c_str());
  ASSERT_NE(sub->FindRecord("b.txt"), nullptr);
  EXPECT_NE(sub->FindRecord("b.txt")->FindTag("Mood"), nullptr);
  store->ReleaseFolder(sub);
  view.RunCacheCommand(true);
  EXPECT_EQ(commands.questions,
            (std::vector<std::string>{"Clear folder cache?", "Update folder cache?",
                                      "Update folder cache?", "Clear folder cache?"}));
  // Four commands were run and two of them were confirmed; a cancelled one asks its question but
  // refreshes nothing.
  EXPECT_EQ(commands.refreshes, 2);
  sub = store->OpenFolder((temp / "tab/sub").c_str());
  FileRecord* b = sub->FindRecord("b.txt");
  // Clearing may drop the whole record or just its tags, and either counts as cleared.
  EXPECT_TRUE(b == nullptr || b->FindTag("Mood") == nullptr);
  store->ReleaseFolder(sub);
  ASSERT_NE(tab_folder->FindRecord("a.txt"), nullptr);
  ASSERT_NE(tab_folder->FindRecord("a.txt")->FindTag("Mood"), nullptr);
  EXPECT_STREQ(tab_folder->FindRecord("a.txt")->FindTag("Mood")->value.text, "calm");
}

TEST_F(PropertiesFixture, OneFileGeneralPage) {
  FileRecord* record = tab_folder->AddRecord("a.txt");
  record->SetStringTag("Mood", kTagText, "calm");
  // The entry says 500 bytes while a.txt on disk holds 5, so the label checked below must take its
  // figure from the listed entry.
  FileEntry entry = ListedEntry("a.txt", 0, 500);
  entry.SetTypeText("Text file");
  entry.record = record;
  PString title;
  std::unique_ptr<UIPropertiesView> view(
      ShowProperties(Input({FileRef{PString((temp / "tab/a.txt").c_str()), &entry}}), &title));
  EXPECT_EQ(std::string(title.Text()), "'a.txt' properties");
  EXPECT_EQ(std::string(view->size_label->Text()), "500 bytes");
  ASSERT_NE(view->cache_label, nullptr);  // the record holds a tag
  // A single file has no contents to count, so there is no files label and no reader walking a
  // folder.
  EXPECT_EQ(view->files_label, nullptr);
  EXPECT_EQ(view->Pages()->CountTabs(), 4);
  EXPECT_EQ(view->SizeReader(), nullptr);
  auto fields = FindAll<UITextField>(view.get());
  ASSERT_FALSE(fields.empty());
  EXPECT_EQ(std::string(fields[0]->Text().Text()), "a.txt");
}

TEST_F(PropertiesFixture, SeveralFilesTitleAndDifferingTags) {
  FileRecord* a = tab_folder->AddRecord("a.txt");
  FileRecord* b = tab_folder->AddRecord("b.txt");
  FileRecord* c = tab_folder->AddRecord("c.txt");
  a->SetStringTag("Mood", kTagText, "calm");
  b->SetStringTag("Mood", kTagText, "wild");
  // "b.txt" and "c.txt" do not exist in the tab's folder, so the title and the total have to come
  // from the entries alone.
  FileEntry ea = ListedEntry("a.txt", 0, 100), eb = ListedEntry("b.txt", 0, 200),
            ec = ListedEntry("c.txt", 0, 300);
  ea.record = a;
  eb.record = b;
  ec.record = c;
  PString title;
  std::unique_ptr<UIPropertiesView> view(
      ShowProperties(Input({FileRef{PString("a.txt"), &ea}, FileRef{PString("b.txt"), &eb},
                            FileRef{PString("c.txt"), &ec}}),
                     &title));
  EXPECT_EQ(std::string(title.Text()), "Properties of 3 selected files");
  // 100 + 200 + 300 = 600. A selection has its own text form, with a unit even below 1 KB and a
  // line break at the end, unlike the "500 bytes" of one file.
  EXPECT_EQ(std::string(view->size_label->Text()), "600 B (600 bytes)\n");
  // "calm" and "wild" differ and the third record has no "Mood" at all, so one shared field must
  // show the text for multiple values. The search covers all fields, since the row's position is
  // not what is tested.
  bool multiple = false;
  for (UITextField* field : FindAll<UITextField>(view.get()))
    multiple = multiple || std::string(field->Text().Text()) == kMultipleValuesText;
  EXPECT_TRUE(multiple);
}

TEST_F(PropertiesFixture, NoItemsAndRootFolderItself) {
  PString title;
  std::unique_ptr<UIPropertiesView> none(ShowProperties(Input({}), &title));
  // With nothing selected the view describes the tab's own folder, under its full path and with a
  // single page.
  EXPECT_EQ(std::string(title.Text()), tab_path + " properties");
  EXPECT_EQ(none->Pages()->CountTabs(), 1);
  // There is no listed entry for the root, so the view has to fill in one of its own, which
  // Entry() returns.
  std::unique_ptr<UIPropertiesView> root(
      ShowProperties(Input({FileRef{PString("/"), nullptr}}, true), &title));
  EXPECT_EQ(std::string(root->Entry().type_text), "Local Disk");
  EXPECT_EQ(std::string(root->size_label->Text()), "(Calculating)");
}

// A folder's figures grow while the view is shown; closing stops the walk.
TEST_F(PropertiesFixture, FolderFiguresFollowTheWalkAndStopWithTheView) {
  ControlKit kit(600, 500);
  FileEntry entry = ListedEntry("sub", kEntryFolder, ~uint64_t(0));
  auto* view = new UIPropertiesView(Input({FileRef{PString((temp / "tab/sub").c_str()), &entry}}));
  // Both figures are unknown at first: the entry carries ~0 for them and the view is not in a
  // window yet.
  EXPECT_EQ(std::string(view->size_label->Text()), "(Calculating)");
  EXPECT_EQ(std::string(view->files_label->Text()), "(Calculating)");
  kit.Add(view, PRect(0, 0, 600, 500));
  ASSERT_NE(view->SizeReader(), nullptr);
  // Sharing the counter keeps it readable after the view has left the window and dropped its
  // reader.
  std::shared_ptr<InfoFolderCount> count = view->SizeCount();
  ASSERT_NE(count, nullptr);
  // The number of turns is bounded, so a walk that never finishes fails the ASSERT below instead
  // of hanging the test.
  for (int i = 0; i < 2000 && count->walks.load() < 1; i++) kit.window.clock.WaitForSleepers(99, 5);
  ASSERT_GE(count->walks.load(), 1);
  // The walk does not write the labels itself. The periodic refresh does, on the looper, so the
  // clock must move on and the posted work must run before they change.
  kit.window.clock.Advance(kSizeRefreshPeriod);
  kit.Posted();
  // Labels change on the looper under the window lock: read them so too.
  auto text_of = [&](UILabel* label) {
    std::string text;
    // If the lock is refused the text stays empty, which matches none of the expected values, so
    // the loops below simply try again.
    if (kit.window.Lock()) {
      text = label->Text();
      kit.window.Unlock();
    }
    return text;
  };
  // The figures are shown at the refresh after the walk ends, which on a
  // loaded machine may come after the first refresh: refreshes go on.
  for (int i = 0; i < 2000 && text_of(view->files_label) != "1"; i++) {
    kit.window.clock.WaitForSleepers(99, 5);
    kit.window.clock.Advance(kSizeRefreshPeriod);
    kit.Posted();
  }
  EXPECT_EQ(text_of(view->files_label), "1");
  EXPECT_NE(text_of(view->size_label).find("bytes"), std::string::npos);
  // The walked folder does not count itself, and "sub" has no folders in it.
  EXPECT_EQ(text_of(view->folders_label), "0");
  // The test thread does the looper's work here, so it needs the window lock while it updates the
  // limits and lays the view out.
  ASSERT_TRUE(kit.window.Lock());
  view->UpdateSizeLimits();
  view->Layout(600, 500);
  kit.window.Unlock();
  kit.Render();
  EXPECT_GT(view->Pages()->Frame().Height(), 200);
  kit.SavePng("properties_folder");
  // Shown on, the folder is walked again once the last walk has rested.
  WriteText(temp / "tab/sub/c.txt", "again");
  // c.txt was written after the first figures were in, so "2" can come from nothing but a further
  // walk. That is why at least two walks are expected afterwards.
  for (int i = 0; i < 2000 && text_of(view->files_label) != "2"; i++) {
    kit.window.clock.Advance(kSizeRefreshPeriod);
    kit.window.clock.WaitForSleepers(99, 5);
    kit.Posted();
  }
  EXPECT_EQ(text_of(view->files_label), "2");
  EXPECT_GE(count->walks.load(), 2);
  // The false leaves the view alive and in the test's hands: it is still asked for its reader here
  // and deleted at the end.
  kit.root->RemoveChild(view, false);
  EXPECT_EQ(view->SizeReader(), nullptr);
  const int32_t walks = count->walks.load();
  // Ten periods would be ample for further walks if the reader were still running, so an unchanged
  // count shows that it has stopped.
  kit.window.clock.Advance(10 * kSizeRefreshPeriod);
  kit.Posted();
  EXPECT_EQ(count->walks.load(), walks);
  delete view;
}

}  // namespace

namespace {

TEST_F(PropertiesFixture, TagsPageRemovesMarkedTagsFromEveryItem) {
  ControlKit kit(600, 500);
  FileRecord* a = tab_folder->AddRecord("a.txt");
  FileRecord* b = tab_folder->AddRecord("b.txt");
  for (FileRecord* r : {a, b}) {
    // "Mood" differs between the files and "Genre" is the same in both, so removal is tried on a
    // row with multiple values and on one with a shared value. "Keep" stays unmarked as the
    // control.
    r->SetStringTag("Mood", kTagText, r == a ? "calm" : "wild");
    r->SetStringTag("Genre", kTagText, "jazz");
    r->SetStringTag("Keep", kTagText, "yes");
  }
  FileEntry ea = ListedEntry("a.txt", 0, 1), eb = ListedEntry("b.txt", 0, 1);
  ea.record = a;
  eb.record = b;
  auto* view =
      new UIPropertiesView(Input({FileRef{PString("a.txt"), &ea}, FileRef{PString("b.txt"), &eb}}));
  kit.Add(view, PRect(0, 0, 600, 500));
  // Mark "Mood" and "Genre", then Remove.
  std::vector<UIButton*> marks;
  UIButton* remove = nullptr;
  // Sorts the buttons by place: "Remove" by its label, the eyes skipped by name, and whatever else
  // sits two levels below "tagrows" is the mark of a row.
  for (UIButton* button : FindAll<UIButton>(view)) {
    if (button->Label() && std::string(button->Label()) == "Remove")
      remove = button;
    else if (button->Name() && std::string(button->Name()) == "eye")
      continue;
    else if (button->Parent() && button->Parent()->Parent() && button->Parent()->Parent()->Name() &&
             std::string(button->Parent()->Parent()->Name()) == "tagrows")
      marks.push_back(button);
  }
  ASSERT_NE(remove, nullptr);
  // Six tags on two records give three rows, one for each tag name.
  ASSERT_EQ(marks.size(), 3u);
  EXPECT_FALSE(remove->IsEnabled());
  ASSERT_TRUE(kit.window.Lock());
  // The first two marks are "Mood" and "Genre", in the order the tags were set. The handler is
  // called directly and not through a mouse event, so the new value has to be in place before it
  // runs.
  for (int i = 0; i < 2; i++) {
    marks[size_t(i)]->SetValue(1);
    marks[size_t(i)]->click_function(marks[size_t(i)]);
  }
  EXPECT_TRUE(remove->IsEnabled());
  remove->click_function(remove);
  kit.window.Unlock();
  for (FileRecord* r : {a, b}) {
    EXPECT_EQ(r->FindTag("Mood"), nullptr);
    EXPECT_EQ(r->FindTag("Genre"), nullptr);
    EXPECT_NE(r->FindTag("Keep"), nullptr);
  }
  kit.root->RemoveChild(view, false);
  delete view;
}

}  // namespace

namespace {

TEST_F(PropertiesFixture, HeartTogglesTheFolderAmongTheFavourites) {
  ControlKit kit(600, 400);
  const std::string sub = (temp / "tab/sub");
  // Set before the view is built, since the heart's value is checked before the view is in a
  // window.
  commands.favourite = sub;
  FileEntry entry = ListedEntry("sub", kEntryFolder, ~uint64_t(0));
  auto* view = new UIPropertiesView(Input({FileRef{PString(sub.c_str()), &entry}}));
  UIButton* heart = nullptr;
  for (UIButton* b : FindAll<UIButton>(view))
    if (b->Name() && std::string(b->Name()) == "favourite") heart = b;
  ASSERT_NE(heart, nullptr);
  EXPECT_EQ(heart->Value(), 1);
  kit.Add(view, PRect(0, 0, 600, 400));
  ASSERT_TRUE(kit.window.Lock());
  view->UpdateSizeLimits();
  view->Layout(600, 400);
  kit.window.Unlock();
  // The frame is read after the layout, which is what gives the heart its place.
  const PRect frame = heart->Frame();
  const PPoint centre((frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2);
  kit.Click(centre);
  kit.Click(centre);
  // The first click takes the folder out and the second puts it back. IsFavourite would still say
  // "yes" in between, so the second click must go by the heart's own state and not by asking
  // again.
  EXPECT_EQ(commands.favourite_calls, (std::vector<std::string>{sub + "-", sub + "+"}));
  kit.root->RemoveChild(view, false);
  delete view;
}

}  // namespace

namespace {

// The custom icon lives in the "_Ic" tag as an 'Icon' chunk: read once,
// written when the check box turns on, removed when it turns off; an
// unreadable tag gives no custom icon.
TEST_F(PropertiesFixture, IconPageReadsWritesAndRemovesTheCustomIcon) {
  StartControlFonts();
  FileRecord* record = tab_folder->AddRecord("a.txt");
  FileIcon icon(FileIcon::kBuiltIn, 0x666f6c64, "folder", 0xff336699);
  PBuffer chunk;
  icon.Write(chunk);
  // After writing, the buffer's position is the number of bytes in the chunk and so the length of
  // the tag.
  record->SetBlobTag("_Ic", kTagInternal, chunk.Data(), chunk.Position());
  FileEntry entry = ListedEntry("a.txt", 0, 5);
  entry.record = record;
  // Searching backwards from position 0 can match at the very start alone, so this is a test for a
  // prefix: the label may go on after these words.
  auto find_check = [](UIView* view) {
    for (UIButton* b : FindAll<UIButton>(view))
      if (b->Label() && std::string(b->Label()).rfind("Use custom icon", 0) == 0) return b;
    // The cast gives both returns the type UIButton*; a bare nullptr would have another type and
    // the lambda's result could not be deduced.
    return static_cast<UIButton*>(nullptr);
  };
  {
    UIPropertiesView view(Input({FileRef{PString("a.txt"), &entry}}));
    ASSERT_NE(record->custom_icon, nullptr);
    // Compared by value, because the record holds an icon of its own, read from the bytes of the
    // tag.
    EXPECT_TRUE(record->custom_icon->Equals(icon));
    UIButton* check = find_check(&view);
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->Value(), 1);
    check->SetValue(0);
    check->click_function(check);
    // Turning the box off must drop both the icon object and the tag; a tag left behind would
    // bring the icon back at the next read.
    EXPECT_EQ(record->custom_icon, nullptr);
    EXPECT_EQ(record->FindTag("_Ic"), nullptr);
    check->SetValue(1);
    check->click_function(check);
    ASSERT_NE(record->custom_icon, nullptr);
    FileTag* tag = record->FindTag("_Ic");
    ASSERT_NE(tag, nullptr);
    EXPECT_TRUE(tag->kind & kTagInternal);
    EXPECT_EQ(record->CountVisibleTags(), 0) << "never a user tag";
  }
  // A damaged chunk: no custom icon, the check box off.
  FileRecord* other = tab_folder->AddRecord("b.txt");
  // Four letters and two more bytes are too short for an icon, so reading must give up without
  // leaving a half-read one in the record.
  const uint8_t junk[] = {'I', 'c', 'o', 'n', 9, 9};
  other->SetBlobTag("_Ic", kTagInternal, junk, sizeof junk);
  FileEntry b = ListedEntry("b.txt", 0, 5);
  b.record = other;
  UIPropertiesView view(Input({FileRef{PString("b.txt"), &b}}));
  EXPECT_EQ(other->custom_icon, nullptr);
  ASSERT_NE(find_check(&view), nullptr);
  EXPECT_EQ(find_check(&view)->Value(), 0);
}

}  // namespace

namespace {

// A record without a custom icon shows the box alone; turning it on makes
// the icon and shows its panel at once, turning it off takes the panel away
// before the icon, and on again brings back the icon it had.
TEST_F(PropertiesFixture, IconPanelComesAndGoesWithTheCustomIcon) {
  std::vector<FileIcon*> edited;
  // The maker is shared by the whole program and captures a local by reference, so it is taken out
  // again at the end of the test while "edited" still exists.
  SetSvgIconPanelMaker([&edited](FileRecord* record, uint32_t, std::function<void()>) {
    auto* panel = new UIView(2, "iconpanel", 0, 0);
    // Noting the icon at this moment shows that it already exists when its panel is made.
    edited.push_back(record->custom_icon);
    return panel;
  });
  FileRecord* record = tab_folder->AddRecord("a.txt");
  FileEntry entry = ListedEntry("a.txt", 0, 5);
  entry.record = record;
  {
    UIPropertiesView view(Input({FileRef{PString("a.txt"), &entry}}));
    UIView* page = view.Pages()->TabView(view.Pages()->IndexOfText("Icon"));
    ASSERT_NE(page, nullptr);
    UIButton* check = nullptr;
    for (UIButton* b : FindAll<UIButton>(page))
      if (b->Label() && std::string(b->Label()).rfind("Use custom icon", 0) == 0) check = b;
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->Value(), 0);
    EXPECT_EQ(page->FindChildByName("iconpanel"), nullptr);

    check->SetValue(1);
    check->click_function(check);
    ASSERT_NE(record->custom_icon, nullptr);
    ASSERT_NE(page->FindChildByName("iconpanel"), nullptr);
    ASSERT_EQ(edited.size(), 1u);
    EXPECT_EQ(edited[0], record->custom_icon);
    // The odd colour marks this icon, so that the check after the box goes on again can tell it
    // from a newly made default one.
    record->custom_icon->colour = 0xff123456;  // as the panel would edit it

    check->SetValue(0);
    check->click_function(check);
    EXPECT_EQ(page->FindChildByName("iconpanel"), nullptr);
    EXPECT_EQ(record->custom_icon, nullptr);

    check->SetValue(1);
    check->click_function(check);
    ASSERT_NE(record->custom_icon, nullptr);
    EXPECT_EQ(record->custom_icon->colour, 0xff123456u);
    EXPECT_NE(page->FindChildByName("iconpanel"), nullptr);
    // A new panel is made each time the box goes on, so two turns give two calls.
    EXPECT_EQ(edited.size(), 2u);
  }
  SetSvgIconPanelMaker(nullptr);
}

// The eye of a metadata or tag row shows the tag as a column of the tab's
// list and its header record in the folder settings, and takes both away
// again; "Content" is the content column.
TEST_F(PropertiesFixture, EyeTogglesShowTheTagAsAColumn) {
  FolderSettings settings;  // outlives the header in the window
  ControlKit kit(600, 500);
  auto* header = new UIListHeader(&settings);
  int changes = 0;
  header->columns_changed = [&changes](UIListHeader*) { changes++; };
  kit.Add(header, PRect(0, 0, 600, 20));
  // The view reaches the list's columns through the tab, so this has to be set before the view is
  // built.
  tab.list_header = header;
  // "Genre" is a column from the start, so its eye must begin switched on while the other three
  // begin off.
  FileHeader* shown = settings.headers.AddHeader(kHeaderTag, "Genre", kTagText, false);
  header->AddColumn(shown->GetTitle(), shown, -1);

  FileRecord* record = tab_folder->AddRecord("a.txt");
  record->SetStringTag("Mood", kTagText, "calm");
  record->SetStringTag("Genre", kTagText, "jazz");
  record->SetIntTag("Width", kTagInt | kTagExtracted, 640);
  record->SetStringTag("Content", kTagText | kTagExtracted, "words");
  FileEntry entry = ListedEntry("a.txt", 0, 5);
  entry.record = record;
  auto* view = new UIPropertiesView(Input({FileRef{PString("a.txt"), &entry}}));
  kit.Add(view, PRect(0, 20, 600, 500));
  // The eyes of a page, in the order of its rows (the record's order).
  auto eye = [&](const char* page_name, int32_t row) -> UIButton* {
    UIView* page = view->Pages()->TabView(view->Pages()->IndexOfText(page_name));
    std::vector<UIButton*> eyes;
    for (UIButton* b : FindAll<UIButton>(page))
      if (b->Name() && std::string(b->Name()) == "eye") eyes.push_back(b);
    return row < int32_t(eyes.size()) ? eyes[size_t(row)] : nullptr;
  };
  struct Case {
    const char* page;
    int32_t row;
    const char* tag;
    bool on_at_first;
    uint8_t kind;
  };
  // Extracted tags go to the "Metadata" page and the others to "Tags", so the row numbers start
  // again at 0 on each page.
  const Case cases[] = {{"Tags", 0, "Mood", false, kHeaderTag},
                        {"Tags", 1, "Genre", true, kHeaderTag},
                        {"Metadata", 0, "Width", false, kHeaderTag},
                        {"Metadata", 1, "Content", false, kHeaderContent}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    UIButton* button = eye(c.page, c.row);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->Value(), c.on_at_first ? 1 : 0);
    const int before = changes;
    ASSERT_TRUE(kit.window.Lock());
    // Two turns bring each case back to where it began: "Genre" goes off and on, the others on and
    // off. The cases therefore do not disturb one another.
    for (int turn = 0; turn < 2; turn++) {
      button->SetValue(button->Value() ? 0 : 1);
      button->click_function(button);
      const bool on = button->Value() != 0;
      EXPECT_EQ(header->HasColumn(c.tag), on);
      FileHeader* record_of_column = header->HeaderByName(c.tag);
      // Counted by title, so a second record added for the same tag, or one left over after the
      // column is gone, is caught.
      int records = 0;
      for (int32_t i = 0; i < settings.headers.CountItems(); i++)
        if (settings.headers.ItemAt(i)->GetTitle() == PString(c.tag)) records++;
      EXPECT_EQ(records, on ? 1 : 0);
      if (on) {
        ASSERT_NE(record_of_column, nullptr);
        EXPECT_EQ(record_of_column->info_kind, c.kind);
        // This holds for "Genre" as well: once hidden it loses its old place and returns as the
        // last column.
        EXPECT_EQ(header->ColumnAt(header->CountColumns() - 1).header, record_of_column)
            << "added at the end";
      }
    }
    kit.window.Unlock();
    // Each toggle reports one change, so two turns add exactly 2.
    EXPECT_EQ(changes, before + 2);
  }
  // The header belongs to the window, which goes at the end of this body, while the tab lives on
  // in the fixture.
  tab.list_header = nullptr;
  kit.root->RemoveChild(view, false);
  delete view;
}

}  // namespace

namespace {

// A rename typed into the name field renames the file and its record goes
// with it: read again from disk, the tag is under the new name. Both with
// operations that tell the store what they moved (as the program sets them
// up) and with operations that do not.
TEST_F(PropertiesFixture, RenameFromTheNameFieldTakesTheTagsAlong) {
  struct Case {
    const char* from;
    const char* to;
    bool listener;
  };
  // Each case has a file of its own, because the first rename has already taken a.txt away.
  const Case cases[] = {{"a.txt", "renamed.txt", false}, {"c.txt", "moved.txt", true}};
  WriteText(temp / "tab/c.txt", "c");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    tab_folder->AddRecord(c.from)->SetStringTag("Mood", kTagText, "calm");
    FileOperations operations;
    FolderStoreListener follow(store.get());
    if (c.listener) operations.SetChangeListener(&follow);
    // The services are global and point at locals of this turn, so they are reset below before the
    // operations go out of scope.
    GetFileListServices().operations = &operations;
    GetFileListServices().store = store.get();
    {
      ControlKit kit(600, 500);
      FileEntry entry = ListedEntry(c.from, 0, 1);
      entry.record = tab_folder->FindRecord(c.from);
      auto* view = new UIPropertiesView(
          Input({FileRef{PString((temp.path() / "tab" / c.from).c_str()), &entry}}));
      kit.Add(view, PRect(0, 0, 600, 500));
      ASSERT_TRUE(kit.window.Lock());
      view->UpdateSizeLimits();
      view->Layout(600, 500);
      kit.window.Unlock();
      auto fields = FindAll<UITextField>(view);
      ASSERT_FALSE(fields.empty());
      UITextField* name = fields[0];
      // The native edit control is there once editing has started and the posted work has run;
      // before that there is nothing to type into.
      name->StartEditing();
      kit.Posted();
      std::shared_ptr<UINativeEdit> edit = kit.window.NativeEditControl();
      ASSERT_NE(edit, nullptr);
      // Ctrl+A selects the old name, so the typed text replaces it instead of being added to it.
      // Return then commits the rename.
      edit->KeyDown('A', 'A', kModCtrl);
      edit->TextInput(c.to);
      edit->KeyDown(kKeyReturn, kKeyReturn, 0);
      // Run twice, so that work posted during the first round is done as well.
      kit.Posted();
      kit.Posted();
      EXPECT_STREQ(view->Entry().name.c_str(), c.to);
      kit.root->RemoveChild(view, false);
      delete view;
    }
    GetFileListServices() = FileListServices();
    EXPECT_TRUE(fs::exists(temp.path() / "tab" / c.to));
    EXPECT_FALSE(fs::exists(temp.path() / "tab" / c.from));
    // The store and its folder data read again from disk.
    tab.folders.MakeEmpty();
    store->ReleaseFolder(tab_folder);
    store = std::make_unique<FolderStore>((temp / "cache").c_str(), false);
    tab_folder = store->OpenFolder(tab_path.c_str());
    tab.folders.AddItem(tab_folder);
    // The record has moved and was not copied: the old name must have none left.
    EXPECT_EQ(tab_folder->FindRecord(c.from), nullptr);
    FileRecord* renamed = tab_folder->FindRecord(c.to);
    ASSERT_NE(renamed, nullptr);
    ASSERT_NE(renamed->FindTag("Mood"), nullptr);
    EXPECT_STREQ(renamed->FindTag("Mood")->value.text, "calm");
  }
}

// "Update" drops what extractors set and keeps the user's tags, "Clear"
// drops both; one file or every selected file, after the question.
TEST_F(PropertiesFixture, CacheCommandsOfFilesKeepOrDropCustomTags) {
  FileRecord* a = tab_folder->AddRecord("a.txt");
  FileRecord* b = tab_folder->AddRecord("b.txt");
  for (FileRecord* r : {a, b}) {
    r->SetStringTag("Mine", kTagText, "kept");
    // The kTagExtracted bit is what separates this tag from "Mine" when an update chooses which
    // ones to drop.
    r->SetStringTag("Title", kTagText | kTagExtracted, "extracted");
  }
  FileEntry ea = ListedEntry("a.txt", 0, 1), eb = ListedEntry("b.txt", 0, 1);
  ea.record = a;
  eb.record = b;
  UIPropertiesView one(Input({FileRef{PString((temp / "tab/a.txt").c_str()), &ea}}));
  commands.answer = false;
  one.RunCacheCommand(true);
  EXPECT_NE(a->FindTag("Mine"), nullptr);
  EXPECT_NE(a->FindTag("Title"), nullptr);
  commands.answer = true;
  one.RunCacheCommand(false);
  EXPECT_NE(a->FindTag("Mine"), nullptr);
  EXPECT_EQ(a->FindTag("Title"), nullptr);
  EXPECT_NE(b->FindTag("Title"), nullptr);  // not selected
  // By now the first file has lost "Title" and the second still has both tags; clearing must leave
  // each of them with neither.
  UIPropertiesView both(Input({FileRef{PString("a.txt"), &ea}, FileRef{PString("b.txt"), &eb}}));
  both.RunCacheCommand(true);
  for (FileRecord* r : {a, b}) {
    EXPECT_EQ(r->FindTag("Mine"), nullptr);
    EXPECT_EQ(r->FindTag("Title"), nullptr);
  }
  EXPECT_EQ(commands.questions, (std::vector<std::string>{"Clear file cache?", "Update file cache?",
                                                          "Clear file caches?"}));
  // Three questions and two refreshes, as the first command was cancelled.
  EXPECT_EQ(commands.refreshes, 2);
}

// The size lines refresh once a second; ticks missed while the looper is
// busy give one refresh, not a burst, and none come once the view is gone.
TEST_F(PropertiesFixture, SizeRefreshesDoNotPileUpOnABusyLooper) {
  ControlKit kit(600, 500);
  FileEntry entry = ListedEntry("sub", kEntryFolder, ~uint64_t(0));
  auto* view = new UIPropertiesView(Input({FileRef{PString((temp / "tab/sub").c_str()), &entry}}));
  kit.Add(view, PRect(0, 0, 600, 500));
  PTimerService* timers = kit.window.TimerService();
  // One second of the virtual clock, in steps the timer thread follows.
  auto tick = [&] {
    // Ten steps of 100,000 microseconds make one second.
    for (int32_t step = 0; step < 10; step++) {
      // Read before the clock moves. Taken afterwards, it might already include the pass being
      // waited for, and the wait would run out.
      const uint64_t passes = timers->Passes();
      // A step that reaches no pass time must not wait, since no pass would come.
      const bool due = kit.window.clock.SystemTime() + 100000 >= timers->NextPassTime();
      kit.window.clock.Advance(100000);
      if (due) {
        ASSERT_TRUE(Eventually([&] { return timers->Passes() > passes; }, kWaitLimitMs));
      }
    }
  };
  // Lets the first refresh happen before the count is noted, so the numbers below start from a
  // steady state.
  tick();
  kit.Posted();
  const int32_t before = view->Refreshes();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Blocks the looper until the promise is fulfilled, so that timer ticks arrive while no refresh
  // can run.
  kit.window.RunLambda([released] { released.wait(); });
  for (int32_t i = 0; i < 5; i++) tick();
  release.set_value();
  kit.Posted();
  // Five seconds went by on the blocked looper, and they give one refresh and not five. The single
  // tick after it shows that the normal pace is back.
  EXPECT_EQ(view->Refreshes(), before + 1);
  tick();
  kit.Posted();
  EXPECT_EQ(view->Refreshes(), before + 2);
  kit.root->RemoveChild(view, false);
  const int32_t stopped = view->Refreshes();
  tick();
  tick();
  kit.Posted();
  EXPECT_EQ(view->Refreshes(), stopped);
  delete view;
}

}  // namespace
