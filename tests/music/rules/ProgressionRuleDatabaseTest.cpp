/*
 * Checks the database of progression rule sets against real folders: which files appear, what text
 * they hold and what is read back from them. Many tests open a database in an inner block and look
 * at the files only after it is gone, then open a second one on the same folder to test loading. A
 * fresh folder also receives the thirteen built-in sets, which the expected counts include. The
 * last part tests the line reader and writer alone, on text in memory.
 */
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "framework/app/PMessage.h"
#include "music/library/TempFolder.h"
#include "music/library/database/LibraryTextFile.h"
#include "music/library/scales/Scale.h"
#include "music/rules/BuiltinRuleSets.h"
#include "music/rules/ChordProgressionRule.h"
#include "music/rules/ProgressionRuleDatabase.h"
#include "music/ui/ProgressionRuleMenu.h"
#include "ui/menu/UIMenu.h"

namespace {

// Lists the regular files directly in the folder, not those in subfolders. Names with a leading
// dot are included, which the tests for removed sets and odd names rely on. A folder that cannot
// be opened gives an empty set.
std::set<std::string> FilesIn(const std::string& folder) {
  std::set<std::string> out;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return out;
  while (dirent* e = readdir(dir))
    if (e->d_type == DT_REG) out.insert(e->d_name);
  closedir(dir);
  return out;
}

// Golden files are numbered by built-in index, not by the sorted order of the database. Binary
// reading keeps the line endings, and a missing file reads as empty and so fails the comparison.
std::string ReadGolden(int32_t index) {
  std::string path = std::string(QUORL_TEST_DATA) + "/builtin_" + std::to_string(index) + ".golden";
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Rules with the same source share a line, with targets and weights in matching order. Weights are
// written as percentages, so 0.8 becomes 80 and 0.5 becomes 50.
const char kMyRules[] =
    "#Chord Progression Rules\r\n"
    "#My Rules\r\n"
    "this=\"start\"; next=\"I\",\"IV\"; nextw=100,50; \r\n"
    "this=\"end\"; next=\"I\"; nextw=100; \r\n"
    "this=\"I\"; next=\"IV\",\"V\"; nextw=80,60; \r\n"
    "\r\n";

TEST(ProgressionRuleDatabase, WritesTheLineFormat) {
  TempFolder folder;
  {
    ProgressionRuleDatabase db(folder.path.c_str());
    auto* set = new ChordProgressionRule();
    set->name.SetTo("My Rules");
    set->start_rules.AddItem(new cprule("", "I", 1.0f));
    set->start_rules.AddItem(new cprule("", "IV", 0.5f));
    set->start_rules.AddItem(new cprule("", "?", 0.5f));
    set->end_rules.AddItem(new cprule("I", "", 1.0f));
    set->rules.AddItem(new cprule("I", "IV", 0.8f));
    set->rules.AddItem(new cprule("I", "?x", 0.8f));
    set->rules.AddItem(new cprule("I", "V", 0.6f));
    // For a new name the database keeps the object it was given and returns it, so the test does
    // not delete the set.
    EXPECT_EQ(db.AddRuleSet(set), set);
  }
  EXPECT_EQ(folder.Read("My Rules.mvCPRL"), kMyRules);
}

TEST(ProgressionRuleDatabase, FirstConstructionWritesTheBuiltinSetsOnce) {
  TempFolder folder;
  {
    ProgressionRuleDatabase db(folder.path.c_str());
    ASSERT_EQ(db.CountRuleSets(), 13);
    // The strict comparison checks that the sets are sorted and also that no name occurs twice.
    for (int32_t i = 1; i < 13; i++)
      EXPECT_LT(strcmp(db.RuleSetAt(i - 1)->name.Text(), db.RuleSetAt(i)->name.Text()), 0);
    // Searching in lower case still finds the set, so the lookup ignores case.
    EXPECT_NE(db.FindRuleSet("default major scale rules"), nullptr);
    EXPECT_EQ(db.DefaultRuleSetName("minor"), PString("Default Minor Scale Rules"));
    EXPECT_EQ(db.DefaultRuleSetName("lydian"), PString("Lydian Scale Rules v1"));
    // A scale without a default gives an empty name rather than null or some other set.
    EXPECT_EQ(db.DefaultRuleSetName("nothing"), PString(""));
    Scale minor;
    strcpy(minor.name, "Harmonic Minor");
    ChordProgressionRule copy;
    EXPECT_EQ(db.GetDefaultForScale(&minor, &copy), 0);
    EXPECT_STREQ(copy.name.Text(), "Keld Harmonic Minor Scale Rules");
    // An unknown name and a null name both return -1.
    EXPECT_EQ(db.CopyRuleSet("Missing", &copy), -1);
    EXPECT_EQ(db.CopyRuleSet(nullptr, nullptr), -1);

    UIMenu menu;
    PMessage message('rule');
    EXPECT_TRUE(
        FillProgressionRuleMenu(db, &menu, message, db.FindRuleSet("Pop Major Scale Rules"), true));
    ASSERT_EQ(menu.CountItems(), 13);
    EXPECT_STREQ(menu.ItemAt(0)->Label(), "Aeolian Minor Scale Rules v1 (143 Rules)");
    EXPECT_STREQ(menu.ItemAt(1)->Label(), "Default Major Scale Rules (50 Rules)");
    // The set passed in is the one marked. The items follow the sorted order of the database,
    // which puts it at position 9, and the neighbour shows that the mark is not on every item.
    EXPECT_TRUE(menu.ItemAt(9)->IsMarked());
    EXPECT_FALSE(menu.ItemAt(8)->IsMarked());
    // The message carries the index of the set in the database, so the receiver can find it
    // without parsing the label.
    EXPECT_EQ(menu.ItemAt(1)->Message()->GetInt32("ruleix"), 1);
  }
  std::set<std::string> files = FilesIn(folder.path);
  EXPECT_EQ(files.size(), 13u);
  for (int32_t i = 0; i < CountBuiltinRuleSets(); i++) {
    std::string file = std::string(BuiltinRuleSetName(i)) + ".mvCPRL";
    ASSERT_TRUE(files.count(file)) << file;
    std::string golden = ReadGolden(i);
    EXPECT_EQ(folder.Read(file), golden) << file;
  }
  // A second construction finds them all and writes nothing.
  struct stat first {};
  stat(folder.Path("Pop Major Scale Rules.mvCPRL").c_str(), &first);
  { ProgressionRuleDatabase db(folder.path.c_str()); }
  struct stat second {};
  stat(folder.Path("Pop Major Scale Rules.mvCPRL").c_str(), &second);
  EXPECT_EQ(first.st_ino, second.st_ino);  // not replaced by a rewrite
  EXPECT_EQ(FilesIn(folder.path).size(), 13u);
}

TEST(ProgressionRuleDatabase, ReadsEditsAndRoundTrips) {
  TempFolder folder;
  std::string lines =
      "#Chord Progression Rules\r\n#x\r\nthis=\"start\"; next=\"I\"; nextw=100; \r\n";
  // Covers each whole percentage from 0 to 1000. Weights are held as fractions, so 29 is read as
  // 0.29 and must be written as 29 again, not cut to 28 by rounding.
  for (int32_t n = 0; n <= 1000; n++)
    lines +=
        "this=\"C" + std::to_string(n) + "\"; next=\"I\"; nextw=" + std::to_string(n) + "; \r\n";
  lines += "this=\"I\",\"IV\",\"V\"; next=\"I\"; nextw=50; \r\n";
  lines += "this=\"IV\"; next=\"I\"; \r\n";                             // no weight: no rule
  lines += "next=\"I\"; nextw=50; \r\n";                                // no "this": skipped
  lines += "this=\"II\"; next=\"V\\\";next=\\\"bII\"; nextw=50; \r\n";  // a quote in a symbol
  lines += "\r\n";
  folder.Write("Mine.mvCPRL", lines);
  folder.Write("sub/Jazz.mvCPRL",
               "#Chord Progression Rules\r\nthis=\"I\"; next=\"V\"; nextw=33; \r\n");
  folder.Write(".Hidden.mvCPRL",
               "#Chord Progression Rules\r\nthis=\"I\"; next=\"V\"; nextw=33; \r\n");
  std::string written;
  {
    ProgressionRuleDatabase db(folder.path.c_str());
    // Thirteen built-in sets plus Mine and Jazz. Jazz shows that subfolders are read, and the file
    // with a leading dot is left out.
    EXPECT_EQ(db.CountRuleSets(), 15);
    EXPECT_EQ(db.FindRuleSet("Hidden"), nullptr);
    ChordProgressionRule* jazz = db.FindRuleSet("Jazz");
    ASSERT_NE(jazz, nullptr);
    EXPECT_FLOAT_EQ(jazz->rules.ItemAt(0)->weight, 0.33f);
    ChordProgressionRule* mine = db.FindRuleSet("Mine");
    ASSERT_NE(mine, nullptr);
    // The 1001 generated lines and the one with three symbols give 1002 rules. The line with a
    // quote in its target may add one more or be dropped.
    EXPECT_GE(mine->rules.CountItems(), 1002);
    EXPECT_LE(mine->rules.CountItems(), 1003);
    cprule* three = nullptr;
    // The last symbol of "this" is the source of the rule, here V. The ones before it are the
    // context, kept in the order written: I, then IV.
    ASSERT_TRUE(mine->FindTransition("V", "I", &three, false));
    EXPECT_STREQ(three->context1, "I");
    EXPECT_STREQ(three->context2, "IV");
    // The only line with IV as its source has no weight, so it must not have produced a rule.
    EXPECT_FALSE(mine->HasRuleFrom("IV", false));
    // The quoted target may neither leave a quote inside a symbol nor split off "bII" as a target
    // of its own.
    mine->rules.ForEach([](cprule* r) {
      EXPECT_EQ(strchr(r->to, '"'), nullptr);
      EXPECT_STRNE(r->to, "bII");
    });
    EXPECT_EQ(mine->rules.ItemAt(0)->tickets, 1);  // reset after reading
    // Nothing has been edited, so the set is marked by hand to have it written. Otherwise the text
    // read below could simply be the original lines.
    db.MarkRuleSetChanged(mine);
  }
  written = folder.Read("Mine.mvCPRL");
  for (int32_t n = 0; n <= 1000; n += 1) {
    std::string line =
        "this=\"C" + std::to_string(n) + "\"; next=\"I\"; nextw=" + std::to_string(n) + "; \r\n";
    ASSERT_NE(written.find(line), std::string::npos) << n;
  }
  EXPECT_NE(written.find("this=\"I\",\"IV\",\"V\"; next=\"I\"; nextw=50; \r\n"), std::string::npos);
  EXPECT_EQ(written.find("bII"), std::string::npos);

  // A hand-edited weight shows after reload.
  folder.Write("sub/Jazz.mvCPRL",
               "#Chord Progression Rules\r\nthis=\"I\"; next=\"V\"; nextw=71; \r\n");
  {
    ProgressionRuleDatabase db(folder.path.c_str());
    EXPECT_FLOAT_EQ(db.FindRuleSet("Jazz")->rules.ItemAt(0)->weight, 0.71f);
    // Removal ignores case as well.
    db.RemoveRuleSet("jazz");
    EXPECT_EQ(db.FindRuleSet("Jazz"), nullptr);
  }
  // The file is kept under a name with a leading dot instead of being deleted. Such files are
  // skipped on loading, so the set stays gone when the folder is opened again.
  EXPECT_TRUE(FilesIn(folder.Path("sub")).count(".Jazz.mvCPRL"));
  {
    ProgressionRuleDatabase db(folder.path.c_str());
    EXPECT_EQ(db.FindRuleSet("Jazz"), nullptr);
  }
}

TEST(ProgressionRuleDatabase, NamesStayInTheFolder) {
  TempFolder folder;
  // Used directly as file names, these would point into a subfolder, be hidden from loading or
  // name the parent folder. The one with a percent sign checks that text resembling an escape also
  // survives the way to the file and back.
  const char* names[] = {"a/b", ".x", "..", "x\\y", "Weird%20"};
  {
    ProgressionRuleDatabase db(folder.path.c_str());
    for (const char* name : names) {
      auto* set = new ChordProgressionRule();
      set->name.SetTo(name);
      set->rules.AddItem(new cprule("I", "V", 0.5f));
      db.AddRuleSet(set);
    }
  }
  std::set<std::string> files = FilesIn(folder.path);
  // Five more files directly in this folder mean that no name went elsewhere and no two names
  // share a file.
  EXPECT_EQ(files.size(), 13u + 5u);
  for (const std::string& f : files) EXPECT_NE(f[0], '.') << f;
  {
    ProgressionRuleDatabase db(folder.path.c_str());
    for (const char* name : names) {
      ChordProgressionRule* set = db.FindRuleSet(name);
      ASSERT_NE(set, nullptr) << name;
      // The set must come back under its exact name, not under the form used for the file.
      EXPECT_STREQ(set->name.Text(), name);
      EXPECT_EQ(set->rules.CountItems(), 1);
    }
  }
}

TEST(ProgressionRuleDatabase, AddReplaceAndCopyOver) {
  TempFolder folder;
  ProgressionRuleDatabase db(folder.path.c_str());
  ChordProgressionRule mine;
  mine.name.SetTo("Default Major Scale Rules");
  mine.rules.AddItem(new cprule("I", "V", 1));
  // The name is already taken, so the rules go into an object held by the database and the count
  // stays at 13. The argument remains with the caller, which matters here because it lives on the
  // stack.
  ChordProgressionRule* held = db.AddRuleSet(&mine);
  ASSERT_NE(held, &mine);
  EXPECT_EQ(held->rules.CountItems(), 1);
  EXPECT_EQ(db.CountRuleSets(), 13);
  auto* renamed = new ChordProgressionRule(*held);
  renamed->name.SetTo("Renamed");
  // The second argument names the set to be replaced. The new object takes its place under its own
  // name, and the old name can no longer be found.
  EXPECT_EQ(db.ReplaceRuleSet(renamed, "Default Major Scale Rules"), renamed);
  EXPECT_EQ(db.FindRuleSet("Default Major Scale Rules"), nullptr);
  EXPECT_EQ(db.FindRuleSet("Renamed"), renamed);
  // Replacing a set under its own record keeps it alive.
  EXPECT_EQ(db.ReplaceRuleSet(renamed, "Renamed"), renamed);
  EXPECT_EQ(db.FindRuleSet("Renamed")->rules.CountItems(), 1);
  // Although a set with this name was added, the database does not hold this object, so it is not
  // recognised.
  EXPECT_EQ(db.MarkRuleSetChanged(&mine), nullptr);
  EXPECT_EQ(db.RuleSetAt(99), nullptr);
}

}  // namespace

namespace {

std::string WriteText(const ChordProgressionRule& set) {
  LibraryTextFile writer;
  writer.InitLineWriter();
  WriteRuleSetLines(set, writer);
  return std::string(writer.Text(), size_t(writer.TextLength()));
}

// The reader of the fuzz target: what was read writes back the same after
// a second reading, also for odd lines.
TEST(RuleSetLines, WrittenTextReadsBackTheSame) {
  // Each entry has something irregular: a placeholder target, a negative weight, four symbols in
  // "this", fewer weights than targets, a weight too large for an int, letters after a number, or
  // empty and missing values.
  const char* inputs[] = {
      "this=\"start\"; next=\"I\",\"?\"; nextw=100,5; \r\nthis=\"end\"; next=\"V\"; nextw=-3; \r\n",
      "this=\"a\",\"b\",\"c\",\"d\"; next=\"I\",\"II\"; nextw=1; \r\n",
      "this=\"V\"; next=\"I\"; nextw=99999999999; \r\nthis=\"IV\"; next=\"I\"; nextw=7x; \r\n",
      "this=\"end\"; next=\"\"; nextw=5; \r\nthis=\"\"; next=\"\"; nextw=5; \r\n",
      "this=\"X\",\"start\"; next=\"I\"; nextw=5; \r\nthis=; next=; nextw=; \r\n",
      "#only a comment\r\n\r\n\r\n",
      // A symbol spelt like a key, once confused the line writer.
      "this=\"start\"; next=\"Im\",nextw,\"V\"; nextw=100,10,80; \r\n",
  };
  std::vector<std::string> all(std::begin(inputs), std::end(inputs));
  std::ifstream found(std::string(QUORL_TEST_DATA) + "/symbol_like_key.mvCPRL", std::ios::binary);
  std::stringstream bytes;
  bytes << found.rdbuf();
  all.push_back(bytes.str());
  // A missing data file would read as empty text and pass without testing anything, so its size is
  // checked first.
  ASSERT_GT(all.back().size(), 100u);
  for (const std::string& text_in : all) {
    const char* input = text_in.c_str();
    ChordProgressionRule first;
    // Both sets get the same name, so the two written texts can differ only through their rules.
    first.name.SetTo("T");
    LibraryTextFile reader;
    reader.ParseMemory(input, input + text_in.size());
    ReadRuleSetLines(reader, &first);
    // The text written after the first reading is the reference, not the input. The reader may
    // drop what it cannot use, but what it kept must survive another round unchanged.
    std::string text = WriteText(first);
    ChordProgressionRule second;
    second.name.SetTo("T");
    LibraryTextFile again;
    again.ParseMemory(text.data(), text.data() + text.size());
    ReadRuleSetLines(again, &second);
    EXPECT_EQ(WriteText(second), text) << input;
  }
}

}  // namespace
