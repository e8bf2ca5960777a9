/*
 * Checks how tab sets survive storage and how a tab decides which entries it shows. Sets saved
 * through TabSetList become text files, one per set, which are compared byte for byte, loaded by a
 * second list and parsed from hand-written variants. The binary record form is tested separately,
 * by writing a set into a PBuffer and reading it back. The last test fills a TabInfo and looks at
 * its shown list after SortEntries has applied the hidden and system settings.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "filemanager/app/TabSet.h"
#include "filemanager/app/TabSetList.h"
#include "filemanager/model/FileEntry.h"
#include "filemanager/model/FileHeader.h"
#include "framework/storage/PBuffer.h"
#include "tests/filemanager/app/AppTempFolder.h"

namespace {

// The literal's bytes, NULs inside and at the end included.
template <size_t N>
std::string Bytes(const char (&text)[N]) {
  // N counts the NUL the compiler appends, and N - 1 drops only that one: "a\0" has N = 3 and
  // gives two bytes. Building from the pointer alone would stop at the first NUL.
  return std::string(text, N - 1);
}

std::vector<std::string> TabPaths(const TabSet& set) {
  std::vector<std::string> paths;
  for (int32_t i = 0; i < set.tabs.CountItems(); i++)
    paths.push_back(set.tabs.ItemAt(i)->path.Text());
  return paths;
}

}  // namespace

TEST(TabSetFile, SavedFileIsByteExactAndReadsBack) {
  AppTempFolder temp;
  TabSetList list(temp.path().string().c_str());
  auto* set = new TabSet("Music: Work");
  set->folder_name_only = 1;
  set->AddTab("/home/a/Music");
  set->AddTab("/srv/work");
  ASSERT_EQ(list.Save(set), kOk);
  const std::string file = temp / "TabSets/Music_ Work.tabs";
  // The colon becomes an underscore in the file name only; the header line keeps the real name,
  // which is how the set is found again after loading. The number after the bar is
  // folder_name_only, lines end in CR LF and one NUL closes the file.
  EXPECT_EQ(ReadBytes(file), Bytes("#Music: Work|1\r\n/home/a/Music\r\n/srv/work\r\n\0"));

  // A second list on the same folder has to get the set from disk, not from the first list's
  // memory.
  TabSetList again(temp.path().string().c_str());
  again.Load();
  std::unique_ptr<TabSet> back(again.CopyOf("Music: Work"));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->folder_name_only, 1);
  EXPECT_EQ(TabPaths(*back), (std::vector<std::string>{"/home/a/Music", "/srv/work"}));
}

TEST(TabSetFile, ParsedFiles) {
  struct Case {
    const char* leaf;
    std::string text;
    const char* name;
    int32_t flag;
    std::vector<std::string> tabs;
  };
  // The last bar splits the name from the flag, so "#A|B|2" is named "A|B" with flag 2. Without a
  // header line the name is the leaf minus ".tabs" and the flag is 0. Flags may be hexadecimal
  // (0x10 is 16), bare LF endings are accepted and blank lines give no tab.
  const Case cases[] = {
      {"x.tabs", "#A|B|2\r\n/a\r\n", "A|B", 2, {"/a"}},
      {"Old.tabs", "/only\r\n", "Old", 0, {"/only"}},
      {"h.tabs", "#Hex|0x10\n/a\n\n\n/b", "Hex", 16, {"/a", "/b"}},
      // A special location written to the file is not a tab again.
      {"s.tabs", Bytes("#S|0\r\n#drives\r\n/x\r\n\0"), "S", 0, {"/x"}},
      {"empty.tabs", "", "empty", 0, {}},
  };
  for (const Case& c : cases) {
    std::unique_ptr<TabSet> set(ParseTabSetFile(c.leaf, c.text.data(), c.text.size()));
    EXPECT_EQ(set->name, c.name) << c.leaf;
    EXPECT_EQ(set->folder_name_only, c.flag) << c.leaf;
    EXPECT_EQ(TabPaths(*set), c.tabs) << c.leaf;
  }
}

TEST(TabSetFile, RefusedNamesAndLineBreaks) {
  AppTempFolder temp;
  TabSetList list(temp.path().string().c_str());
  for (const char* name : {"", ".hidden"}) {
    auto* set = new TabSet(name);
    set->AddTab("/a");
    // A refused set is neither listed nor written. The pointer belongs to Save even then, so the
    // test leaves it alone afterwards.
    EXPECT_EQ(list.Save(set), kError) << name;
  }
  EXPECT_EQ(list.Count(), 0);
  EXPECT_FALSE(std::filesystem::exists(temp / "TabSets/.tabs"));

  auto* set = new TabSet("Breaks");
  // Written as it is, this path would read back as two tabs, "/a" and "/etc". Save leaves the
  // whole path out and keeps the other tab.
  set->AddTab("/a\n/etc");
  set->AddTab("/b");
  ASSERT_EQ(list.Save(set), kOk);
  EXPECT_EQ(ReadBytes(temp / "TabSets/Breaks.tabs"), Bytes("#Breaks|0\r\n/b\r\n\0"));
}

TEST(TabSetFile, SameNameReplacesInPlaceAndDeleteRemovesTheFile) {
  AppTempFolder temp;
  TabSetList list(temp.path().string().c_str());
  // Saved out of order on purpose: Names() must come back sorted by name.
  for (const char* name : {"B", "A", "C"}) {
    auto* set = new TabSet(name);
    set->AddTab("/old");
    list.Save(set);
  }
  EXPECT_EQ(list.Names(), (std::vector<PString>{"A", "B", "C"}));
  auto* set = new TabSet("B");
  set->AddTab("/new1");
  set->AddTab("/new2");
  list.Save(set);
  EXPECT_EQ(list.Names(), (std::vector<PString>{"A", "B", "C"}));
  std::unique_ptr<TabSet> b(list.CopyOf("B"));
  EXPECT_EQ(TabPaths(*b), (std::vector<std::string>{"/new1", "/new2"}));
  list.Delete("B");
  EXPECT_EQ(list.Count(), 2);
  EXPECT_FALSE(std::filesystem::exists(temp / "TabSets/B.tabs"));
}

TEST(TabSetRecord, RoundTripAndRefusals) {
  TabSet set("W");
  set.folder_name_only = 1;
  set.AddTab("/a");
  set.AddTab("/b");
  PBuffer buffer;
  set.Write(buffer);
  // The reader covers just the bytes written. Equal end positions below show that Read consumes
  // exactly what Write produced, which matters because window records carry further fields
  // straight after a tab set.
  PBuffer in(buffer.Data(), buffer.Position());
  TabSet back;
  ASSERT_EQ(back.Read(in), 0);
  EXPECT_EQ(back.name, "W");
  EXPECT_EQ(back.folder_name_only, 1);
  EXPECT_EQ(TabPaths(back), (std::vector<std::string>{"/a", "/b"}));
  EXPECT_EQ(in.Position(), buffer.Position());

  // Version 2 is refused and the set keeps its tabs.
  PBuffer v2;
  // A record starts with the tag and the version; Read accepts version 1 and checks this before
  // touching the tabs it already holds.
  v2.WriteUInt32(TabSet::kTag);
  v2.WriteInt32(2);
  PBuffer v2_in(v2.Data(), v2.Position());
  EXPECT_EQ(back.Read(v2_in), -1);
  EXPECT_EQ(back.tabs.CountItems(), 2);

  // A count far beyond the bytes yields only the tabs that are there.
  PBuffer huge;
  huge.WriteUInt32(TabSet::kTag);
  huge.WriteInt32(1);
  huge.WriteInt32(0);
  huge.WriteString(PString("H"));
  // Claims 2147483647 tabs where one follows. Read has to stop at the end of the data and still
  // succeed with that one tab, instead of trusting the count.
  huge.WriteInt32(0x7fffffff);
  huge.WriteString(PString("/one"));
  PBuffer huge_in(huge.Data(), huge.Position());
  TabSet bounded;
  ASSERT_EQ(bounded.Read(huge_in), 0);
  EXPECT_EQ(TabPaths(bounded), (std::vector<std::string>{"/one"}));
}

TEST(TabInfo, HiddenAndSystemEntriesFollowTheNameColumn) {
  struct Case {
    const char* what;
    uint8_t hidden_byte;
    int32_t global_hidden;
    bool with_name_column;
    const char* shown;
  };
  // A column byte of 0 or 1 overrides the global setting, and kUseGlobalSetting defers to it.
  // Without a name column even a global 0 hides nothing.
  const Case cases[] = {
      {"global hides", kUseGlobalSetting, 0, true, "plain"},
      {"global shows", kUseGlobalSetting, 1, true, "plain .dot sys"},
      {"column shows whatever the global", 1, 0, true, "plain .dot sys"},
      {"column hides", 0, 1, true, "plain"},
      {"no name column hides nothing", 0, 0, false, "plain .dot sys"},
  };
  for (const Case& c : cases) {
    TabInfo tab("/t");
    const char* names[] = {"plain", ".dot", "sys"};
    const uint32_t flags[] = {0, kEntryHidden, kEntrySystem};
    for (int i = 0; i < 3; i++) {
      FileEntry* entry = tab.entries.AppendEntry();
      entry->SetName(names[i]);
      entry->flags = flags[i];
    }
    FileEntry* gone = tab.entries.AppendEntry();
    gone->SetName("gone");
    gone->flags = kEntryGone;  // never listed
    if (c.with_name_column) {
      // Sort value 0 leaves the column unsorted, so the shown names keep the order in which the
      // entries were appended.
      auto* name = new FileHeader(kHeaderName, 0, 100, nullptr, 0, 0, 0);
      name->hidden_files = c.hidden_byte;
      name->system_files = c.hidden_byte;
      tab.settings.headers.AddItem(name);
    }
    TabInfo::ListDefaults defaults;
    defaults.hidden_files = c.global_hidden;
    defaults.system_files = c.global_hidden;
    tab.SortEntries(nullptr, nullptr, defaults);
    std::string shown;
    for (int32_t i = 0; i < tab.shown.CountItems(); i++)
      shown += (shown.empty() ? "" : " ") + std::string(tab.shown.ItemAt(i)->name);
    EXPECT_EQ(shown, c.shown) << c.what;
  }
}
