/*
 * Checks how a rename pattern turns file entries into new names, and how clashing names are
 * numbered and reported. The tests build an Entries object from plain names, and Preview passes
 * its list with a pattern to CheckNameClashes. That call fills the list of new names and returns
 * the clash message. Nothing is renamed on disk, as the entries exist only in memory.
 */
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "filemanager/model/FileRecord.h"
#include "filemanager/operations/RenamePattern.h"
#include "tests/filemanager/model/FakeFolder.h"

namespace {

struct Entries {
  std::vector<FileEntry> items;
  TList<FileEntry> list;
  // The vector gets its full size before the list takes pointers into it. Growing it later, or
  // copying the whole object, would leave the list pointing at the wrong entries.
  explicit Entries(std::vector<std::string> names) : items(names.size()) {
    for (size_t i = 0; i < names.size(); ++i) {
      items[i] = FileEntry{};
      items[i].SetName(names[i].c_str());
      list.AddItem(&items[i]);
    }
  }
};

std::vector<std::string> Names(const PStringList& list) {
  std::vector<std::string> out;
  list.ForEach([&](PString* s) { out.push_back(s->Text()); });
  return out;
}

struct Previewed {
  std::vector<std::string> names;
  std::string message;
};

// The names in others stand for files that are not renamed themselves but whose names are taken.
Previewed Preview(Entries& entries, const char* pattern, std::vector<std::string> others = {}) {
  PStringList new_names, other_names;
  for (auto& o : others) other_names.AddItem(new PString(o.c_str()));
  PString message = CheckNameClashes(entries.list, new_names, other_names, pattern);
  return {Names(new_names), message.Text()};
}

TEST(RenamePattern, Tokens) {
  // A number token gives the start and the width, so {010} yields 010 and then 011. It moves on at
  // each use, even within one name: {1}-{1} gives 1-2. {del4} cuts the last four characters,
  // turning song.mp3 into song. A token that is never closed is dropped, and a typed slash becomes
  // an underscore.
  struct Case {
    std::vector<std::string> files;
    const char* pattern;
    std::vector<std::string> expected;
  } cases[] = {
      {{"a.txt"}, "{NAME}.{Ext}", {"a.txt"}},
      {{"README"}, "[{name}][{ext}]", {"[README][]"}},
      {{".profile"}, "[{name}][{ext}]", {"[][profile]"}},
      {{"song.mp3"}, "{filename}{del4}", {"song"}},
      {{"song.mp3"}, "{filename}{del 2}", {"song.m"}},
      {{"song.mp3"}, "{filename}{del:2}", {"song.m"}},
      {{"a", "b"}, "{010}_{name}", {"010_a", "011_b"}},
      {{"b.jpg", "c.png"}, "IMG_{01}.{ext}", {"IMG_01.jpg", "IMG_02.png"}},
      {{"b.jpg"}, "IMG_{##}.{ext}", {"IMG_.jpg"}},
      {{"x"}, "{1}-{1}", {"1-2"}},
      {{"x"}, "{name}/../{Missing", {"x_.._"}},
  };
  for (auto& c : cases) {
    Entries e(c.files);
    EXPECT_EQ(c.expected, Preview(e, c.pattern).names) << c.pattern;
  }
  Entries big({"big.iso"});
  // This size is above 4294967295, so a 32-bit value on the way would cut it.
  big.items[0].size = 5000000000ull;
  EXPECT_EQ(std::vector<std::string>{"5000000000"}, Preview(big, "{size}").names);
}

TEST(RenamePattern, TagValuesStayInsideTheFolder) {
  FakeFolder folder("/music");
  FileRecord record(&folder, "t.mp3");
  record.SetStringTag("Artist", 0, "../../etc/x\nname");
  record.SetDoubleTag("Gain", 0, 2.5);
  record.SetIntTag("Track", 0, 7);
  Entries e({"t.mp3"});
  // The entry only points to the record, which must live as long as the previews below.
  e.items[0].record = &record;
  // Only the '/' goes: a newline is a byte a name may hold.
  EXPECT_EQ(std::vector<std::string>{"t - .._.._etc_x\nname.mp3"},
            Preview(e, "{name} - {Artist}.{ext}").names);
  EXPECT_EQ(std::vector<std::string>{"7 2.500"}, Preview(e, "{Track} {Gain}").names);
}

// The bytes of a file's own name come through untouched, whatever they are;
// typed text loses only its '/'.
TEST(RenamePattern, NamesKeepEveryByte) {
  struct Case {
    const char* file;
    const char* pattern;
    const char* expected;
  } cases[] = {
      {"bad\xff\xfeutf8.txt", "{filename}_R", "bad\xff\xfeutf8.txt_R"},
      {"new\nline.txt", "{filename}_R", "new\nline.txt_R"},
      {"new\nline.txt", "{name}.{ext}", "new\nline.txt"},
      {"tab\there\x7f.c", "{name}-{001}.{ext}", "tab\there\x7f-001.c"},
      {"\x01\x1f", "{filename}", "\x01\x1f"},
      {"a", "x/y\tz\x7f{name}", "x_y\tz\x7f" "a"},
      {"caf\xc3\xa9", "{filename}{del1}", "caf"},
  };
  // Deleting counts characters, not bytes: {del1} removes both bytes of the last letter in
  // "caf\xc3\xa9". In the row with \x7f the literal is split before the a, since a is a hex digit
  // and would become part of the escape.
  for (const auto& c : cases) {
    Entries e({c.file});
    EXPECT_EQ(std::vector<std::string>{c.expected}, Preview(e, c.pattern).names) << c.pattern;
  }
}

TEST(RenamePattern, ClashesAreNumbered) {
  Entries e({"a.txt", "a.doc"});
  // Both entries become "a", which is taken by the other file. The first moves to a(1), the second
  // finds that taken as well and moves to a(2): two clashes with others, one with a renamed file.
  Previewed p = Preview(e, "{name}", {"a"});
  EXPECT_EQ((std::vector<std::string>{"a(1)", "a(2)"}), p.names);
  EXPECT_EQ("Name clashes with other files 2 times!\nName clashes with renamed files 1 times!\n",
            p.message);
  // Letter case makes names different.
  Entries f({"x.txt", "y.txt"});
  // The other file "a" does not block "A", so the first entry keeps the plain name and just the
  // second is numbered.
  p = Preview(f, "A", {"a"});
  EXPECT_EQ((std::vector<std::string>{"A", "A(1)"}), p.names);
  EXPECT_EQ("Name clashes with renamed files 1 times!\n", p.message);
}

}  // namespace
