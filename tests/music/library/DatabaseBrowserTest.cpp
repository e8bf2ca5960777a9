/*
 * Checks how record templates and conditions expand to text, how a database tells browsers and
 * listeners about changes, how group nodes follow folders and files, and how menus are built from
 * tags. Template and condition tests are tables of input and expected text, while the rename tests
 * work on files in a temporary folder because the result on disk matters as much as the one in
 * memory. Steps inside a test build on each other: counts, node ids and group names carry over
 * from one expectation to the next.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LibraryFixture.h"
#include "TempFolder.h"
#include "framework/app/PMessage.h"
#include "music/library/database/Database2.h"
#include "music/library/database/LibraryTextFile.h"
#include "music/library/database/RecordTemplates.h"
#include "music/library/drums/DrumMapDatabase.h"
#include "music/ui/RecordMenus.h"
#include "ui/menu/UIMenu.h"

namespace {

// Records named by their "name" tag; everything else stays a tag.
class TagDatabase : public Database2 {
 public:
  // The tests that give this database a file use the same extension, Tags.mvTAGS.
  TagDatabase() { SetFileExtension("mvTAGS"); }
  // Emptying here runs while the object is still a TagDatabase. In the base destructor, virtual
  // calls no longer reach this class.
  ~TagDatabase() override { MakeEmpty(); }
  // The base class parses first, and the name is then taken from the tag it read. If either step
  // fails, the record is refused with -2, so a record without a readable name does not get in.
  int32_t ParseRecord(Record2* record, LibraryTextFile* reader) override {
    if (Database2::ParseRecord(record, reader) != 0) return -2;
    char name[256];
    if (reader->GetString("name", name, sizeof name) != 0) return -2;
    record->SetName(name);
    return 0;
  }
};

// The counter belongs to the test, so refreshes can be read without keeping a pointer to the
// browser.
class CountingBrowser : public DatabaseBrowser {
 public:
  explicit CountingBrowser(int* count) : count_(count) {}
  void Refresh(const char*, bool) override { ++*count_; }

 private:
  int* count_;
};

// With quote set, a missing tag turns into a pair of quotes instead of nothing, so that a
// condition around it still has a left side.
std::string Format(Database2& db, Record2* record, const char* text_template, bool quote) {
  PString out;
  db.FormatRecordText(record, text_template, out, quote);
  return out.Text();
}

// Separators are part of the result and show up as "-", so a comparison checks the layout of the
// menu too.
std::vector<std::string> Labels(const UIMenu& menu) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < menu.CountItems(); i++) out.push_back(menu.ItemAt(i)->Label());
  return out;
}

}  // namespace

TEST(RecordTemplates, FormatRecordText) {
  TagDatabase db;
  // The literals join into two lines, one record each: everything up to the first line break
  // belongs to Alpha.
  db.LoadText(
      "name=\"Alpha\"; group=\"Pop\\Rock\"; @mood=happy; count=3; flag; _hidden=1; "
      "loop=\"{loop}\";\r\n"
      "name=\"Bare\";\r\n",
      nullptr, 0);
  ASSERT_EQ(db.CountRecords(), 2);
  Record2* alpha = db.FindRecord("Alpha");
  Record2* bare = db.FindRecord("Bare");
  struct Case {
    Record2* record;
    const char* text_template;
    bool quote;
    const char* expected;
  };
  // Without blanks, "({count}>2)" becomes 3>2 and gives 1. With blanks around the operator the tag
  // is still replaced, but "3 > 5" stays text and only loses its parentheses. A single backslash
  // before a brace does not stop the expansion, while a double one shrinks to one. Of Alpha's
  // tags, {tags} lists just the one written with @.
  const Case cases[] = {
      {alpha, "{name}", false, "Alpha"},
      {alpha, "{group}/{name}", false, "Pop\\Rock/Alpha"},
      {alpha, "{name}|{count}", false, "Alpha|3"},
      {alpha, "{flag}", false, "flag"},
      {alpha, "[{missing}]", false, "[]"},
      {alpha, "{missing}", true, "\"\""},
      {alpha, "{position}", false, "0000"},
      {bare, "{position}", false, "0001"},
      {alpha, "{tags}", false, "@mood=happy; "},
      {alpha, "a\\{group}", false, "a\\Pop\\Rock"},
      {alpha, "x\\\\y", false, "x\\y"},
      // A tag that expands to itself gives up after the deepest expansion.
      {alpha, "{loop}", false, "!loop}"},
      {alpha, "({count}>2)", true, "1"},
      {alpha, "({count}>5)", true, "0"},
      {alpha, "({count} > 5)", true, "3 > 5"},
      {alpha, "({group}$ROCK)", true, "1"},
      {bare, "({group}$pop)", true, "0"},
      {alpha, "{name} (draft)", false, "Alpha (draft)"},
      {alpha, "", false, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Format(db, c.record, c.text_template, c.quote), c.expected) << c.text_template;
}

TEST(RecordTemplates, Conditions) {
  struct Case {
    const char* text;
    bool quote;
    const char* expected;
  };
  // "|" and "&" work on bits and the result is reduced to 0 or 1: 5&2 has no common bit and gives
  // 0, 5|0 gives 1 and not 5. In "(1<2<1)" the first comparison gives 1, and 1<1 then gives 0. In
  // quote mode nested parentheses are worked off from the inside until one value is left; outside
  // it "((2>1))" stops at "(1)".
  const Case cases[] = {
      {"(010=8)", true, "1"},        // a leading 0 is octal
      {"(\"abc\"=ABC)", true, "1"},  // texts ignore case
      {"(abc!=abd)", true, "1"},
      {"(abc<>abc)", true, "0"},
      {"(5|0)", true, "1"},
      {"(5&2)", true, "0"},
      {"(1<2<1)", true, "0"},  // left to right on the running value
      {"(-3<=+2)", true, "1"},
      {"(abc!$B)", true, "0"},
      {"(3$3)", true, "3$3"},  // contains on numbers: no comparison
      {"(a<b)", true, "a<b"},  // order on texts: no comparison
      {"((1=1)=1)", true, "1"},
      {"1=1", true, "1"},
      {"(1=1", true, "(1=1<error: no closing parenthesis>"},
      {"x (a) (2>1)", false, "x (a) 1"},
      {"((2>1))", false, "(1)"},  // one pass outside quote mode
      {"plain", false, "plain"},
  };
  for (const Case& c : cases) {
    // The conditions are replaced in place, so each case works on its own copy of the text.
    PString text(c.text);
    record_templates::EvaluateConditions(text, c.quote);
    EXPECT_STREQ(text.Text(), c.expected) << c.text;
  }
}

TEST(RecordTemplates, ChordConditions) {
  LibraryFixture library;
  Record2* major = library.chords.FindRecord("Major");
  Record2* seventh = library.chords.FindRecord("Major 7th");
  ASSERT_NE(major, nullptr);
  ASSERT_NE(seventh, nullptr);
  // Major has three notes, so 3>3 is false. The variant with blanks below leaves the number
  // visible and so shows which value was compared.
  EXPECT_EQ(Format(library.chords, major, "({notecount}>3)", true), "0");
  EXPECT_EQ(Format(library.chords, seventh, "({notecount}>3)", true), "1");
  EXPECT_EQ(Format(library.chords, major, "({notecount} > 3)", true), "3 > 3");
  EXPECT_EQ(Format(library.chords, seventh, "{name}|{chordkind}", false), "Major 7th|4");
}

TEST(RecordTemplates, SortKeys) {
  using record_templates::SortKey;
  // The two generator folders come before everything else, but only as a whole path part with
  // either kind of slash after it. "Generatorsx" further down is an ordinary name and sorts after
  // Alpha.
  EXPECT_LT(SortKey("Generators\\Arp"), SortKey("Alpha"));
  EXPECT_LT(SortKey("Generators/Zed"), SortKey("Generator Presets\\A"));
  EXPECT_LT(SortKey("Generator Presets/x"), SortKey("Alpha"));
  EXPECT_FALSE(SortKey("Generatorsx") < SortKey("Alpha"));
  // Digits compare as numbers. Character by character "11th" would come before "7th".
  EXPECT_LT(SortKey("7th"), SortKey("11th"));
  EXPECT_LT(SortKey("Major 9th"), SortKey("Major 11th"));
  EXPECT_LT(SortKey("11th"), SortKey("15th"));
  // Case is ignored, and a backslash counts as a blank.
  EXPECT_EQ(SortKey("A\\b"), SortKey("a b"));
}

TEST(DatabaseNotifications, OffRemembersOneKindOnRefreshesOnce) {
  TempFolder folder;
  TagDatabase db;
  db.SetDefaultPath(folder.Path("Tags.mvTAGS").c_str(), true);
  int refreshes = 0;
  db.SetBrowser(new CountingBrowser(&refreshes));
  std::vector<int32_t> heard_a, heard_b;
  // The lambda captures nothing; each listener's vector reaches it through user_data.
  auto listener = [](Database2*, void* user_data, int32_t kind) {
    static_cast<std::vector<int32_t>*>(user_data)->push_back(kind);
  };
  db.AddListener(&heard_a, listener);
  db.AddListener(&heard_b, listener);

  Record2* record = new Record2();
  record->SetName("One");
  db.AddRecord(record, nullptr, nullptr, false);
  db.SetRecordDirty(record);
  // Adding and marking dirty are two separate changes, each with its own call to the listeners and
  // its own refresh.
  EXPECT_EQ(heard_a, (std::vector<int32_t>{Database2::kChangeAdded, Database2::kChangeDirty}));
  EXPECT_EQ(refreshes, 2);

  // While notifications are off, changes are not delivered. Only the first kind is kept, together
  // with its record.
  db.SetNotifications(false);
  db.SetRecordDirty(record);
  EXPECT_EQ(db.PendingChangeKind(), Database2::kChangeDirty);
  EXPECT_EQ(db.PendingChangeRecord(), record);
  db.RemoveRecord(record);
  EXPECT_EQ(db.PendingChangeKind(), Database2::kChangeDirty) << "the first kind stays";
  // The kind survives the removal but the record pointer is cleared, so the later notification
  // does not refer to a record that has left the database.
  EXPECT_EQ(db.PendingChangeRecord(), nullptr);
  EXPECT_EQ(refreshes, 2);
  // Two changes were made while it was off, yet switching on delivers one call per listener and
  // one refresh: 2 becomes 3.
  db.SetNotifications(true);
  EXPECT_EQ(refreshes, 3);
  EXPECT_EQ(heard_a.size(), 3u);
  EXPECT_EQ(heard_b, heard_a);
  // -1 means that nothing is pending.
  EXPECT_EQ(db.PendingChangeKind(), -1);

  // A listener is identified by its user_data pointer. The second one shares the same function and
  // keeps hearing changes, which is why the counts end at 3 and 4.
  db.RemoveListener(&heard_a);
  db.SetNotifications(true);  // nothing pending: nothing happens
  EXPECT_EQ(refreshes, 3);
  Record2* two = new Record2();
  two->SetName("Two");
  db.AddRecord(two, nullptr, nullptr, false);
  EXPECT_EQ(heard_a.size(), 3u);
  EXPECT_EQ(heard_b.size(), 4u);
}

TEST(DatabaseGroups, NodesAndStateThroughAMessage) {
  TagDatabase db;
  EXPECT_EQ(db.GroupNodeForPath(""), -1);
  // Asking for a nested path also creates its parents, so this one call makes two nodes, and A
  // gets id 1.
  int32_t deep = db.GroupNodeForPath("A\\B");
  EXPECT_EQ(db.CountGroupNodes(), 2);
  EXPECT_EQ(db.GroupNodeForPath("A"), 1);
  // A was used once on the way to A\B and once by the direct call above.
  EXPECT_EQ(db.GroupNodeById(1)->usage_count, 2);
  EXPECT_STREQ(db.GroupNodeById(deep)->name.Text(), "A\\B");
  // Only open nodes are stored by path, so the closed parent A is absent from the message below.
  db.GroupNodeById(deep)->open = 1;

  PMessage state;
  db.StoreGroupState(&state);
  EXPECT_EQ(state.GetInt32("state"), Database2::kGroupsRemembered);
  EXPECT_STREQ(state.GetString("grp"), "A\\B");
  EXPECT_EQ(state.GetString("grp", 1), nullptr);

  TagDatabase other;
  // The state is restored before any node exists. It has to be kept and applied by path when the
  // nodes are created in the next line.
  other.RestoreGroupState(state);
  other.GroupNodeForPath("A\\B\\C");
  EXPECT_FALSE(other.FindGroupNode("A")->open);
  EXPECT_TRUE(other.FindGroupNode("A\\B")->open);
  EXPECT_FALSE(other.FindGroupNode("A\\B\\C")->open);

  PMessage all_open;
  all_open.AddInt32("state", Database2::kGroupsOpen);
  other.RestoreGroupState(all_open);
  // The old nodes are dropped so that X is created fresh under the new state.
  other.ClearGroupNodes();
  other.GroupNodeForPath("X");
  EXPECT_TRUE(other.FindGroupNode("X")->open);
}

TEST(DatabaseMenus, ColumnMenuAndMergedTags) {
  TagDatabase db;
  db.LoadText(
      "name=\"A\"; group=\"G\"; color=red; size=2; file=x;\r\n"
      "name=\"B\"; group2=\"G\"; color=blue; size=2; solo;\r\n",
      nullptr, 0);
  UIMenu menu;
  record_menus::BuildColumnMenu(db, &db, &menu, true, "size", true, true, false, false);
  // The tags of both records are merged and sorted, so size is listed once. The name and group
  // tags are left out, while group2 counts as an ordinary tag.
  EXPECT_EQ(Labels(menu), (std::vector<std::string>{"None", "-", "Any", "-", "color", "file",
                                                    "group2", "size", "solo"}));
  EXPECT_TRUE(menu.FindItem("size")->IsMarked());
  PMessage* message = menu.FindItem("color")->Message();
  void* context = nullptr;
  ASSERT_EQ(message->FindPointer("context", &context), kOk);
  EXPECT_EQ(context, &db);
  EXPECT_STREQ(message->GetString("name"), "color");

  TagDatabase empty;
  // The menu is used again on purpose: building replaces the earlier items instead of adding to
  // them.
  record_menus::BuildColumnMenu(empty, nullptr, &menu, false, nullptr, false, false, false, false);
  EXPECT_EQ(Labels(menu), std::vector<std::string>{"<no items found>"});
  record_menus::BuildColumnMenu(empty, nullptr, &menu, false, nullptr, false, false, false, true);
  EXPECT_EQ(Labels(menu), std::vector<std::string>{"file"});
  EXPECT_TRUE(menu.ItemAt(0)->IsMarked());

  TList<Record2> both;
  both.AddItem(db.FindRecord("A"));
  both.AddItem(db.FindRecord("B"));
  TagList merged;
  // Different values become a placeholder and equal ones are kept. A tag that only one record has,
  // such as solo or file, is dropped.
  Database2::MergeTags(both, merged);
  EXPECT_EQ(merged.GetValue("color"), PString("<multiple values>"));
  EXPECT_EQ(merged.GetValue("size"), PString("2"));
  EXPECT_FALSE(merged.HasTag("solo"));
  EXPECT_FALSE(merged.HasTag("file"));
}

TEST(DatabaseGroups, RenameMovesTheFolderAndStaysInside) {
  TempFolder folder;
  // Drum map records are named after their file and not after the name tag inside, so the second
  // one is found as "Low" and not as "Kick".
  folder.Write("Rock/Big.mvDRUM", "name=\"Tom\"; note=45; show=1;\r\n");
  folder.Write("Rock/Deep/Low.mvDRUM", "name=\"Kick\"; note=36; show=1;\r\n");
  DrumMapDatabase db(folder.path.c_str());
  ASSERT_EQ(db.CountRecords(), 2);
  // Creates the node up front, so that the check for Metal\Deep below can tell that the rename
  // carried it over.
  db.GroupNodeForPath("Rock\\Deep");

  struct Refused {
    const char* name;
    status_t status;
  };
  // A backslash separates groups, and the dot names stand for the folder itself and its parent, so
  // none of these can be the name of a single folder.
  const Refused refused[] = {
      {"", kBadArgument}, {".", kBadArgument}, {"..", kBadArgument}, {"x\\y", kBadArgument}};
  for (const Refused& r : refused) EXPECT_EQ(db.RenameGroup("Rock", r.name), r.status) << r.name;
  EXPECT_TRUE(folder.Exists("Rock/Big.mvDRUM"));

  ASSERT_EQ(db.RenameGroup("Rock", "Metal"), kOk);
  EXPECT_FALSE(folder.Exists("Rock"));
  EXPECT_TRUE(folder.Exists("Metal/Deep/Low.mvDRUM"));
  Record2* low = db.FindRecord("Low");
  EXPECT_STREQ(db.RecordGroupName(low), "Metal\\Deep");
  PString file;
  db.GetFileName(low, file);
  EXPECT_EQ(std::string(file.Text()), folder.Path("Metal/Deep/Low.mvDRUM"));
  EXPECT_NE(db.FindGroupNode("Metal\\Deep"), nullptr);
  EXPECT_EQ(db.FindGroupNode("Rock"), nullptr);

  // A slash stays part of one folder name inside the library.
  ASSERT_EQ(db.RenameGroup("Metal", "a/b"), kOk);
  // On disk the slash is written as "^", while the group name keeps the slash.
  EXPECT_TRUE(folder.Exists("a^b/Big.mvDRUM"));
  EXPECT_STREQ(db.RecordGroupName(db.FindRecord("Big")), "a/b");

  // A folder that is in the way: the rename fails and nothing changes.
  folder.Write("Taken/keep.txt", "x");
  // The name itself is valid, so the failure is kError and not kBadArgument.
  EXPECT_EQ(db.RenameGroup("a/b", "Taken"), kError);
  EXPECT_TRUE(folder.Exists("a^b/Big.mvDRUM"));
  EXPECT_STREQ(db.RecordGroupName(db.FindRecord("Big")), "a/b");
}

TEST(DatabaseGroups, RenameRewritesASharedFile) {
  TempFolder folder;
  // All three records share one file, so there is no folder to move and the group tags inside the
  // file must change instead.
  folder.Write("Tags.mvTAGS",
               "name=\"A\"; group=\"Old\";\r\n"
               "name=\"B\"; group=\"Old\\Sub\";\r\n"
               "name=\"C\"; group=\"Other\";\r\n");
  TagDatabase db;
  db.LoadFile(folder.path.c_str(), folder.Path("Tags.mvTAGS").c_str(), 0);
  ASSERT_EQ(db.CountRecords(), 3);
  ASSERT_EQ(db.RenameGroup("Old", "New"), kOk);
  EXPECT_STREQ(db.RecordGroupName(db.FindRecord("A")), "New");
  EXPECT_STREQ(db.RecordGroupName(db.FindRecord("B")), "New\\Sub");
  EXPECT_STREQ(db.RecordGroupName(db.FindRecord("C")), "Other");
  // Read back from disk without an explicit save, so the rename itself must have written the file.
  // Sub-groups follow their parent, from Old\Sub to New\Sub.
  std::string text = folder.Read("Tags.mvTAGS");
  EXPECT_EQ(text.find("Old"), std::string::npos) << text;
  EXPECT_NE(text.find("New"), std::string::npos) << text;
}
