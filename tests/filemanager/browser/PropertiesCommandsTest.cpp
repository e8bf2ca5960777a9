/*
 * Exercises the commands that change file records and names: merging, setting and removing tags,
 * custom icons, renaming, size line refreshes and cache clearing. The tag tests call the commands
 * on a folder and a selection of paths, then read the result back from the records. The tests that
 * need a browser window build one, two of them with a host that records questions and operations
 * and gives the answers. The timer test runs on a virtual clock and a looper thread, so it has to
 * let posted work finish before it reads its counter.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "filemanager/browser/BrowserCommands.h"
#include "filemanager/browser/PropertiesCommands.h"
#include "filemanager/filelist/UIListHeader.h"
#include "filemanager/model/FileIcon.h"
#include "filemanager/model/FileRecord.h"
#include "filemanager/model/FileTag.h"
#include "filemanager/model/Folder.h"
#include "framework/app/PTimerService.h"
#include "tests/filemanager/browser/BrowserTestKit.h"
#include "tests/filemanager/browser/CommandsTestKit.h"
#include "tests/framework/app/Eventually.h"
#include "ui/controls/UITextField.h"

namespace {

namespace fs = std::filesystem;

// Two files of a folder with records in the store, and a selection of both.
struct TagsKit {
  // The files are written before the folder is opened. A record may or may not exist by then, so
  // each is looked up first and added only when missing. The selection holds bare paths, which
  // leaves the commands to find the records through the folder.
  TagsKit() {
    folder_files.Fill("a.mp3", 1);
    folder_files.Fill("b.mp3", 1);
    store = std::make_unique<FolderStore>(cache.path().c_str(), true);
    folder = store->OpenFolder(folder_files.path().c_str());
    a = folder->FindRecord("a.mp3");
    if (!a) a = folder->AddRecord("a.mp3");
    b = folder->FindRecord("b.mp3");
    if (!b) b = folder->AddRecord("b.mp3");
    for (const char* name : {"a.mp3", "b.mp3"})
      selection.AddItem(new FileRef{PString((folder_files / name).c_str()), nullptr});
  }
  // The folder goes back to the store here, while the store still exists; members are destroyed
  // only after this body.
  ~TagsKit() { store->ReleaseFolder(folder); }
  // "(none)" tells a missing tag from one whose text is empty.
  std::string Text(FileRecord* record, const char* name) {
    FileTag* tag = record->FindTag(name);
    return tag ? tag->FormatValue(nullptr, 0).Text() : "(none)";
  }
  // The order matters: members are destroyed in reverse, so the store goes before the two
  // temporary folders it works on.
  BrowserTemp cache, folder_files;
  std::unique_ptr<FolderStore> store;
  Folder* folder = nullptr;
  FileRecord* a = nullptr;
  FileRecord* b = nullptr;
  TOwnedList<FileRef> selection;
};

TEST(PropertiesCommands, MergedTagsMarkDifferentValuesAndCommitToEveryFile) {
  TagsKit k;
  k.a->SetStringTag("Artist", kTagText, "One");
  k.b->SetStringTag("Artist", kTagText, "Two");
  k.a->SetStringTag("Album", kTagText, "Same");
  k.b->SetStringTag("Album", kTagText, "Same");
  // Both files get the same two bytes, to show that equal blobs are still marked as multiple.
  k.a->SetBlobTag("Cover", kTagBlob, "ab", 2);
  k.b->SetBlobTag("Cover", kTagBlob, "ab", 2);
  k.b->SetIntTag("Track", kTagInt, 7);
  k.a->SetStringTag("_hidden", kTagText, "x");
  MergedTags merged;
  MergeTags(k.folder, k.selection, &merged);
  std::vector<std::pair<std::string, int>> got;
  for (size_t i = 0; i < merged.tags.size(); i++)
    got.emplace_back(merged.tags[i]->name, merged.multiple[i]);
  // The order is that of first appearance: the tags of a.mp3, then what b.mp3 adds. Artist differs
  // and gets 1, Album agrees and gets 0. Track exists in one file only, which does not count as a
  // difference. The tag whose name starts with an underscore is left out.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, int>>{
                     {"Artist", 1}, {"Album", 0}, {"Cover", 1}, {"Track", 0}}));

  // "<multiple values>" committed as it stands changes nothing.
  PString error;
  EXPECT_FALSE(
      CommitTagText(merged.tags[0], "<multiple values>", true, k.folder, k.selection, &error));
  EXPECT_EQ(error, PString("Enter a different text to set the tag in multiple files"));
  EXPECT_EQ(k.Text(k.a, "Artist"), "One");
  EXPECT_EQ(k.Text(k.b, "Artist"), "Two");
  EXPECT_TRUE(CommitTagText(merged.tags[0], "Both", true, k.folder, k.selection, &error));
  EXPECT_EQ(k.Text(k.a, "Artist"), "Both");
  EXPECT_EQ(k.Text(k.b, "Artist"), "Both");
  // A tag of one file only changes that file; a bad number changes none.
  EXPECT_TRUE(CommitTagText(merged.tags[3], "9", true, k.folder, k.selection, &error));
  EXPECT_EQ(k.Text(k.b, "Track"), "9");
  EXPECT_EQ(k.Text(k.a, "Track"), "(none)");
  EXPECT_FALSE(CommitTagText(merged.tags[3], "nine", true, k.folder, k.selection, &error));
  EXPECT_EQ(error, PString("Not a valid integer number!"));
  EXPECT_EQ(k.Text(k.b, "Track"), "9");
}

TEST(PropertiesCommands, TagsAddedByTypeAndRemoved) {
  TagsKit k;
  struct Case {
    const char* name;
    uint16_t type;
    TagInitialValue value;
    std::string shown;
  };
  // A value arrives in one of two ways: as text that is parsed for the tag's type, or, with
  // from_editor set, as a number taken from the integer or real member.
  TagInitialValue text, digits, big, rating, real_rating, date, on, real;
  text.text = "hello";
  // Adding a tag reads the leading digits and drops the rest, giving 12, whereas CommitTagText
  // refuses a text such as "nine".
  digits.text = "12abc";
  // Above 4,294,967,295, so it comes through whole only if parsing and storage are wider than 32
  // bits.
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
  // An empty last member means that the formatted text is not compared; those tags are checked by
  // their stored values after the loop.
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
    for (int32_t i = 0; i < k.selection.CountItems(); i++)
      ASSERT_NE(SetTagOnEntry(k.selection.ItemAt(i)->path, k.folder, c.name, c.type, c.value),
                nullptr)
          << c.name;
    // b.mp3 is the last of the selection, so finding the tag here shows that the loop went past
    // the first file.
    FileTag* tag = k.b->FindTag(c.name);
    ASSERT_NE(tag, nullptr) << c.name;
    if (!c.shown.empty()) EXPECT_EQ(k.Text(k.b, c.name), c.shown) << c.name;
  }
  EXPECT_EQ(k.b->FindTag("Big")->value.integer, 5000000000LL);
  EXPECT_EQ(k.b->FindTag("Stars")->value.integer, 3);
  EXPECT_EQ(k.b->FindTag("Half")->value.real, 2.5);
  EXPECT_EQ(k.b->FindTag("When")->value.integer, 12345);
  EXPECT_EQ(k.b->FindTag("Flag")->value.integer, 1);
  EXPECT_EQ(InitialTagText(kTagInt), PString("0"));
  EXPECT_EQ(InitialTagText(kTagDouble), PString("0.0"));
  EXPECT_EQ(InitialTagText(kTagText), PString(""));
  // A file without a record is skipped.
  EXPECT_EQ(
      SetTagOnEntry(PString((k.folder_files / "none").c_str()), k.folder, "Note", kTagText, text),
      nullptr);

  // The panel's "Add" with an empty name sets nothing.
  EXPECT_EQ(AddTagToEntries(PString(), kTagText, text, k.selection, k.folder), nullptr);
  EXPECT_NE(AddTagToEntries(PString("Added"), kTagText, text, k.selection, k.folder), nullptr);
  EXPECT_EQ(k.Text(k.a, "Added"), "hello");

  // The value field follows the type; the rating gets the factory's editor.
  UIView container(2, "value", 0, 0);
  auto* field = dynamic_cast<UITextField*>(MakeTagValueField(&container, kTagInt));
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->Text(), PString("0"));
  // Still one child: each call replaces the field in the container instead of adding another, as
  // the two calls below confirm.
  EXPECT_EQ(container.CountChildren(), 1);
  UIView* stars = new UIView(0, "rating", 0, 0);
  // Returning null for other types makes MakeTagValueField fall back to its text field, as the
  // kTagDouble call shows. The factory hands out the same view each time, so it is asked for type
  // 802 just once.
  SetTagEditorFactory([stars](uint16_t type) { return type == 802 ? stars : nullptr; });
  EXPECT_EQ(MakeTagValueField(&container, 802), stars);
  EXPECT_EQ(container.CountChildren(), 1);
  field = dynamic_cast<UITextField*>(MakeTagValueField(&container, kTagDouble));
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->Text(), PString("0.0"));
  // The factory is set through a free function and would outlast this test with its captured view
  // pointer, so it is taken out again.
  SetTagEditorFactory(nullptr);

  // The result counts removed tags, not names or files: three names in two files make 6.
  EXPECT_EQ(RemoveTagsFromSelection({PString("Note"), PString("Count"), PString("Stars")}, k.folder,
                                    k.selection),
            6);
  for (FileRecord* record : {k.a, k.b}) {
    EXPECT_EQ(record->FindTag("Note"), nullptr);
    EXPECT_EQ(record->FindTag("Stars"), nullptr);
    EXPECT_NE(record->FindTag("Half"), nullptr);
  }
}

TEST(PropertiesCommands, CustomIconOffAndOnAgainKeepsTheIcon) {
  TagsKit k;
  BrowserKit kit;
  FileIcon icon(FileIcon::kSvg, 0, "star");
  icon.colour = 0xff112233;
  // Choosing an icon sets two things that have to agree: the stored "_Ic" tag and the record's
  // custom_icon. Switching it off clears both.
  CustomIconChosen(k.a, icon);
  ASSERT_NE(k.a->FindTag("_Ic"), nullptr);
  ASSERT_NE(k.a->custom_icon, nullptr);
  SetCustomIconEnabled(kit.browser.get(), k.a, false);
  EXPECT_EQ(k.a->FindTag("_Ic"), nullptr);
  EXPECT_EQ(k.a->custom_icon, nullptr);
  // No icon is passed here, so the comparison below proves that the chosen one was remembered
  // while both the tag and custom_icon were gone.
  SetCustomIconEnabled(kit.browser.get(), k.a, true);
  ASSERT_NE(k.a->custom_icon, nullptr);
  EXPECT_TRUE(k.a->custom_icon->Equals(icon));
  FileTag* stored = k.a->FindTag("_Ic");
  ASSERT_NE(stored, nullptr);
  // The icon's data starts four bytes into the blob, and BlobLength() does not count those four,
  // so it is passed unreduced.
  PBuffer chunk(stored->value.blob + 4, stored->BlobLength());
  FileIcon read;
  ASSERT_EQ(read.Read(chunk), 0);
  EXPECT_TRUE(read.Equals(icon));
}

TEST(PropertiesCommands, NamesSizeLinesAndRenaming) {
  struct Case {
    PString text;
    const char* problem;
  };
  // An empty problem text means the name is accepted. Forbidden characters are listed one by one,
  // so "a/b*" names both the slash and the star.
  const Case cases[] = {
      {PString("ok.txt"), ""},
      {PString("a:b"), "File names cannot contain ':'"},
      {PString("a/b*"), "File names cannot contain '/', '*'"},
      {PString(""), "Not a valid file name"},
      {PString("."), "Not a valid file name"},
      {PString(".."), "Not a valid file name"},
  };
  for (const Case& c : cases) EXPECT_EQ(FileNameProblem(c.text), PString(c.problem)) << c.problem;

  EXPECT_EQ(SizeLineText(512), PString("512 bytes"));
  // Large sizes show a rounded figure first and the exact count in brackets. Only the exact part
  // is compared, and the second check makes sure that the rounded figure is not itself given in
  // bytes.
  const std::string big = SizeLineText(2000000).Text();
  EXPECT_NE(big.find(" (2,000,000 bytes)"), std::string::npos) << big;
  EXPECT_EQ(big.find("bytes ("), std::string::npos) << big;

  BrowserTemp folder;
  folder.Fill("old.txt", 4);
  RecordingHost host;
  BrowserKit kit;
  // The host has to be in the environment before the browser is made from it, so the kit's browser
  // is replaced. The host is declared before the kit and therefore outlives it.
  kit.environment.commands = &host;
  kit.browser = std::make_unique<BrowserWindow>(kit.environment);
  TOwnedList<FileRef> one;
  one.AddItem(new FileRef{PString((folder / "old.txt").c_str()), nullptr});
  PString warning;
  // An unchanged name is refused as well, not treated as a rename that succeeded.
  EXPECT_NE(
      RenameFromDialog(kit.browser.get(), one, PString("old.txt"), PString("old.txt"), &warning),
      kOk);
  EXPECT_NE(RenameFromDialog(kit.browser.get(), one, PString("a:b"), PString("old.txt"), &warning),
            kOk);
  EXPECT_EQ(warning, PString("File names cannot contain ':'"));
  EXPECT_TRUE(fs::exists(folder / "old.txt"));
  EXPECT_EQ(
      RenameFromDialog(kit.browser.get(), one, PString("new.txt"), PString("old.txt"), &warning),
      kOk);
  EXPECT_TRUE(fs::exists(folder / "new.txt"));
  // The selection's own path follows the rename, so the same selection still points at the file.
  EXPECT_EQ(one.ItemAt(0)->path, PString((folder / "new.txt").c_str()));
  // One entry for three calls: the two refused ones left nothing in the history.
  EXPECT_EQ(host.operations.History().CountItems(), 1);
}

// One refresh per tick of the one-second timer, and none once the view
// is gone (virtual clock).
TEST(PropertiesCommands, SizeLinesRefreshOncePerTickWhileTheViewLives) {
  BrowserKit kit;
  kit.RunLooper();
  int32_t updates = 0;
  bool alive = true;
  // The first function reports whether the view still lives, the second does one refresh.
  auto refresher = std::make_unique<SizeLineRefresher>(
      &kit.window, [&] { return alive; }, [&] { updates++; });
  PTimerService* timers = kit.window.TimerService();
  // Advances one second in ten steps of 100,000 microseconds, so that timer passes falling inside
  // the second are met one after another.
  auto tick = [&] {
    for (int32_t step = 0; step < 10; step++) {
      // The pass count and the due time are read before the clock moves; read afterwards, a pass
      // that had already run would be missed and the wait would fail.
      const uint64_t passes = timers->Passes();
      const bool due = kit.window.clock.SystemTime() + 100000 >= timers->NextPassTime();
      kit.window.clock.Advance(100000);
      // Waits only when a pass is due, since otherwise the count would not change and the wait
      // would run out.
      if (due) ASSERT_TRUE(Eventually([&] { return timers->Passes() > passes; }));
      // An empty call on the looper returns after the work posted before it, so a refresh sent by
      // this pass has been counted.
      kit.OnLooper([] {});
    }
  };
  // The timer starts with the service's next pass: five seconds give four
  // or five refreshes, never a burst.
  for (int32_t i = 0; i < 5; i++) tick();
  kit.OnLooper([] {});
  EXPECT_GE(updates, 4);
  EXPECT_LE(updates, 5);
  int32_t seen = 0;
  // Both are set on the looper, where refreshes run, so no refresh can fall between clearing the
  // flag and taking the count.
  kit.OnLooper([&] {
    alive = false;
    seen = updates;
  });
  tick();
  tick();
  kit.OnLooper([] {});
  EXPECT_LE(updates, seen + 1);  // one may have been on its way
  // Two ticks have passed since the view went, so nothing is still on its way and the count must
  // now stand exactly still.
  const int32_t stopped = updates;
  tick();
  kit.OnLooper([] {});
  EXPECT_EQ(updates, stopped);
  refresher.reset();
}

TEST(PropertiesCommands, CacheCommandsKeepOrDropCustomTags) {
  BrowserTemp folder;
  folder.Fill("song.mp3", 3);
  RecordingHost host;
  BrowserKit kit;
  kit.environment.commands = &host;
  kit.browser = std::make_unique<BrowserWindow>(kit.environment);
  kit.browser->SetWindow(&kit.window);
  kit.browser->OpenFolder(PString(folder.path().c_str()), true);
  kit.Build();
  TabInfo* tab = kit.Tab(0);
  // Looks the entry and its record up afresh on each call, because a cache command may replace
  // them and a kept pointer could go stale. An entry without a record gets one from its owner
  // folder.
  auto record = [&]() -> FileRecord* {
    FileEntry* entry = tab->FindEntry("song.mp3");
    if (!entry) return nullptr;
    if (!entry->record && entry->owner) entry->record = entry->owner->AddRecord("song.mp3");
    return entry->record;
  };
  ASSERT_NE(record(), nullptr);
  // Gives the file one custom tag and one marked kTagExtracted, the difference the cache command
  // goes by, and selects its row. It runs again before the last command to restore this starting
  // state.
  auto fill = [&] {
    record()->SetStringTag("Mine", kTagText, "kept");
    record()->SetStringTag("Title", kTagText | kTagExtracted, "extracted");
    tab->FindEntry("song.mp3")->flags |= FileRowList::kRowSelected;
  };
  fill();
  host.answer = false;
  // With true the command would drop custom tags too, but the answer is no, so the tag stays.
  UpdateFileCaches(kit.browser.get(), tab, true);
  EXPECT_NE(record()->FindTag("Mine"), nullptr);
  host.answer = true;
  // With false the extracted tag goes and the custom one stays.
  UpdateFileCaches(kit.browser.get(), tab, false);
  ASSERT_NE(record(), nullptr);
  EXPECT_NE(record()->FindTag("Mine"), nullptr);
  EXPECT_EQ(record()->FindTag("Title"), nullptr);
  fill();
  UpdateFileCaches(kit.browser.get(), tab, true);
  EXPECT_EQ(record()->FindTag("Mine"), nullptr);
  EXPECT_EQ(host.questions.back().first, "Clear file caches?");

  // "Display in header": a column of the tag's name comes and goes.
  FileRowList* rows = kit.browser->RowsOf(tab);
  // Columns are counted relative to what the tab starts with, so the test does not depend on the
  // default set.
  const int32_t columns = tab->settings.headers.CountItems();
  // Both the tab's settings and the header on show have to change, so each is checked after each
  // call.
  ShowTagInHeader(kit.browser.get(), tab, "Mine", kTagText, true);
  EXPECT_EQ(tab->settings.headers.CountItems(), columns + 1);
  EXPECT_TRUE(rows->Header()->HasColumn("Mine"));
  ShowTagInHeader(kit.browser.get(), tab, "Mine", kTagText, false);
  EXPECT_EQ(tab->settings.headers.CountItems(), columns);
  EXPECT_FALSE(rows->Header()->HasColumn("Mine"));
}

}  // namespace
