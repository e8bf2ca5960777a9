/*
 * Checks a list of name and value tags that is parsed from text, changed, and written back as
 * text. The characters of names and values sit in one shared text, and changes append to it,
 * leaving the replaced characters behind until the list is compacted. Offsets into that text are
 * 16 bits wide, so its size has a hard limit, which the last two tests reach. Tags turns a list
 * into plain strings, so a test can compare the tags and their order at once.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/support/TagList.h"

namespace {

// "name=value" or "name" per tag, in order.
std::vector<std::string> Tags(const TagList& list) {
  std::vector<std::string> out;
  PString name, value;
  // TagAt returns false past the last tag, which ends the loop. The entry is looked up as well
  // because an empty value reads the same as none: "e=" and "f" differ only in HasValue.
  for (int32_t i = 0; list.TagAt(i, name, value); i++) {
    const TagEntry* e = list.FindEntry(name.Text());
    bool has_value = e != nullptr && e->HasValue();
    out.push_back(std::string(name.Text()) + (has_value ? "=" + std::string(value.Text()) : ""));
  }
  return out;
}

}  // namespace

TEST(TagList, Parsing) {
  struct Case {
    const char* text;
    std::vector<std::string> tags;
  };
  // Blanks around the equals sign are dropped, but one before the semicolon belongs to the value.
  // Quotes are removed only where they open the value, and escaped quotes keep their backslashes.
  // A line break, or a second word after a bare name, ends the parse with the tags read so far.
  const Case cases[] = {
      // A semicolon inside double quotes belongs to the value.
      {"a=1; b; c=\"x; y\";", {"a=1", "b", "c=x; y"}},
      {"k = v ;", {"k=v "}},
      {"a;;b;", {"a", "b"}},
      {"  @color=red;\t_id=7; ", {"@color=red", "_id=7"}},
      {"e=; f", {"e=", "f"}},
      {"q=\"say \\\"hi\\\"\"; r=1;", {"q=say \\\"hi\\\"", "r=1"}},
      {"u=a\"b;c\"; v;", {"u=a\"b;c\"", "v"}},
      {"name=Caf\xc3\xa9; n=1;", {"name=Caf\xc3\xa9", "n=1"}},
      {"a=1\nb=2;", {"a=1"}},
      {"a=1; b c=2;", {"a=1", "b"}},
      {"=5; a; !x", {"=5", "a"}},  // an empty name is a name; a stray byte is not a tag
      {"", {}},
  };
  for (const auto& c : cases) {
    TagList list(c.text);
    EXPECT_EQ(Tags(list), c.tags) << c.text;
  }
}

TEST(TagList, QuotedSemicolonSurvivesWritingAndCompacting) {
  TagList list("c=\"x; y\"; d=2;");
  PString written = list.ToString();
  EXPECT_EQ(written, "c=\"x; y\"; d=2; ");
  TagList again(written.Text());
  EXPECT_EQ(Tags(again), (std::vector<std::string>{"c=x; y", "d=2"}));
  // The new value is appended and the old 2 stays behind in the text, so Compact has something to
  // drop and must move the other entries along with their characters.
  list.SetTag("d", "3");
  list.Compact();
  EXPECT_EQ(Tags(list), (std::vector<std::string>{"c=x; y", "d=3"}));
}

TEST(TagList, WrittenValuesReadBack) {
  const char* values[] = {"x; y",  " leading", "\"quoted\"", "0,otes=\"0, 4\"; _h; flag; ",
                          "plain", "a\"b\" c"};
  TagList list;
  for (int i = 0; i < 6; i++) list.SetTag(("v" + std::to_string(i)).c_str(), values[i]);
  list.SetTag("last", "1");
  TagList again(list.ToString().Text());
  // The fourth value looks like several tags itself. Written without protection it would split,
  // and the count would no longer be 7.
  ASSERT_EQ(again.CountTags(), 7) << list.ToString().Text();
  for (int i = 0; i < 6; i++)
    EXPECT_EQ(again.GetValue(("v" + std::to_string(i)).c_str()), values[i]) << values[i];
  EXPECT_EQ(again.GetValue("last"), "1");
}

TEST(TagList, NamesMatchWhole) {
  TagList list("notes1=a; notes=b; @color=red; Length=4;");
  EXPECT_EQ(list.GetValue("notes"), "b");
  EXPECT_EQ(list.GetValue("NOTES1"), "a");
  EXPECT_FALSE(list.HasTag("note"));
  // A leading @ is optional when looking up a name.
  EXPECT_EQ(list.GetValue("color"), "red");
  EXPECT_EQ(list.GetValue("@color"), "red");
  EXPECT_EQ(list.IndexOf("length"), 3);
  list.SetCaseSensitiveNames(true);
  EXPECT_EQ(list.IndexOf("length"), -1);
  EXPECT_EQ(list.IndexOf("Length"), 3);
  EXPECT_EQ(list.GetValue("absent"), "");
  EXPECT_FALSE(list.HasValue("absent"));
}

TEST(TagList, SetTagAppendsToText) {
  TagList list;
  list.SetTag("x", "5");
  PString name, value;
  ASSERT_TRUE(list.TagAt(0, name, value));
  EXPECT_EQ(name, "x");
  EXPECT_EQ(value, "5");
  EXPECT_EQ(list.ToString(), "x=5; ");
  PString dump;
  list.Dump(dump);
  // The text is just names and values run together, x and 5, with no separators; the entries
  // record where each one lies.
  EXPECT_EQ(dump, "TagList for x5:\n    x = 5\nTo text: x=5; \n");

  // An empty value makes a tag without a value here, whereas RenameTag with an empty string gives
  // a tag with an empty value.
  list.SetTag("flag", "");
  EXPECT_TRUE(list.HasTag("flag"));
  EXPECT_FALSE(list.HasValue("flag"));
  list.SetIntTag("n", -12);
  EXPECT_EQ(list.ToString(), "x=5; flag; n=-12; ");
  EXPECT_FALSE(list.TagAt(3, name, value));
  EXPECT_FALSE(list.TagAt(-1, name, value));
}

TEST(TagList, Renaming) {
  TagList list;
  list.SetTag("x", "5");
  // Cuts the dump off before its first colon and line break, which leaves the title and the raw
  // text. That shows whether a change appended anything.
  auto text = [&] {
    PString dump;
    list.Dump(dump);
    return std::string(dump.Text(), size_t(dump.IndexOf(PString(":\n"))));
  };
  EXPECT_TRUE(list.RenameTag("x", "x", "5"));
  // Renaming to the same name and value must not grow the text.
  EXPECT_EQ(text(), "TagList for x5");

  EXPECT_TRUE(list.RenameTag("x", "y", "6"));
  EXPECT_EQ(Tags(list), (std::vector<std::string>{"y=6"}));
  EXPECT_TRUE(list.RenameTag("y", "y", ""));  // an empty value is still a value
  EXPECT_EQ(Tags(list), (std::vector<std::string>{"y="}));

  EXPECT_FALSE(list.RenameTag("absent", "z", ""));
  EXPECT_FALSE(list.RenameTag("absent", "z", nullptr));
  EXPECT_EQ(list.CountTags(), 1);
  // A missing tag is added only when there is a value to give it; an empty or null one above
  // returns false.
  EXPECT_TRUE(list.RenameTag("absent", "z", "1"));
  EXPECT_EQ(Tags(list), (std::vector<std::string>{"y=", "z=1"}));

  // Setting an '@' tag by its plain name keeps the '@'.
  TagList at("@color=red;");
  at.SetTag("color", "blue");
  EXPECT_EQ(at.ToString(), "@color=blue; ");

  // Compacting drops the replaced characters and keeps every tag.
  list.Compact();
  EXPECT_EQ(text(), "TagList for yz1");
  EXPECT_EQ(Tags(list), (std::vector<std::string>{"y=", "z=1"}));
}

TEST(TagList, Removing) {
  TagList list("a=1; @b=2; c; @d;");
  EXPECT_TRUE(list.RemoveTag("c"));
  EXPECT_FALSE(list.RemoveTag("c"));
  EXPECT_EQ(Tags(list), (std::vector<std::string>{"a=1", "@b=2", "@d"}));
  list.RemoveAtTags();
  EXPECT_EQ(Tags(list), (std::vector<std::string>{"a=1"}));
  list.MakeEmpty();
  EXPECT_EQ(list.CountTags(), 0);
  EXPECT_EQ(list.ToString(), "");
}

TEST(TagList, Writing) {
  TagList pair("a=1; b;");
  // The length includes the terminator: 8 characters and 1. WriteText returns 8 without it, even
  // when the buffer holds less.
  EXPECT_EQ(pair.TextLength(), 9);
  char buffer[32];
  EXPECT_EQ(pair.WriteText(buffer, sizeof buffer), 8);
  EXPECT_STREQ(buffer, "a=1; b; ");
  // A short buffer gets what fits, terminated.
  char small[4];
  EXPECT_EQ(pair.WriteText(small, sizeof small), 8);
  EXPECT_STREQ(small, "a=1");

  TagList record("name=C; group=Triads; _h=0.5; kind=maj; @x=1; groups=2;");
  char line[128];
  // The name, group and _h tags are left out of a record. The match is on whole names, so groups
  // is still written.
  record.WriteRecordTags(line, sizeof line);
  EXPECT_STREQ(line, "kind=maj; @x=1; groups=2; ");
  record.WriteAtTags(line, sizeof line);
  EXPECT_STREQ(line, "@x=1; ");
}

TEST(TagList, ValueTests) {
  TagList list("words=\"pop, rock\" jazz; q=\"Major\"; p=Minor; e=; n; open=\"abc;");
  struct Word {
    const char* word;
    bool found;
  };
  const Word words[] = {
      {"pop", true}, {"rock", true}, {"jazz", true}, {"po", false}, {"ock", false}};
  // Words are delimited by quotes, commas and blanks, and match only whole: po does not match pop.
  for (const auto& w : words) EXPECT_EQ(list.ValueContainsWord("words", w.word), w.found) << w.word;

  struct Equal {
    const char* name;
    const char* text;
    bool equal;
  };
  const Equal equals[] = {
      {"p", "minor", true}, {"p", "Mino", false}, {"p", "Minors", false},
      {"e", "", false},     {"n", "", false},     {"absent", "x", false},
  };
  // Case is ignored but the whole value must match, so neither a shorter nor a longer text will
  // do. An empty or absent value equals nothing, not even an empty text.
  for (const auto& e : equals) EXPECT_EQ(list.ValueEquals(e.name, e.text), e.equal) << e.name;

  // A value stored with its quotes compares without them, whole.
  TagList quoted;
  quoted.SetTag("q", "\"Major\"");
  EXPECT_TRUE(quoted.ValueEquals("q", "major"));
  EXPECT_FALSE(quoted.ValueEquals("q", "maj"));
  quoted.SetTag("r", "\"Major");
  EXPECT_FALSE(quoted.ValueEquals("r", "\"major"));
}

TEST(TagList, ValidateTag) {
  struct Case {
    const char* text;
    const char* message;
  };
  // The first character at fault decides the message: in x|y;z the bar is accepted and the
  // semicolon reported. An unquoted value may contain blanks but no hyphen, while quotes admit a
  // semicolon. A null result means the tag is valid.
  const Case cases[] = {
      {"a b=1", "Invalid tag: space character not allowed."},
      {"x&y", "Invalid tag: character '&' not allowed."},
      {"x|y;z", "Invalid tag: character ';' not allowed."},
      {"a=\"x\"y", "Invalid tag: unexpected character after closing '\"'."},
      {"a=\"x", "Invalid tag: missing closing '\"'."},
      {"a=x-y", "Invalid tag: character '-' not allowed in value."},
      {"a=x=y", "Invalid tag: character '=' not allowed in value."},
      {"a=\"x; y\"", nullptr},
      {"a=plain value", nullptr},
      {"flag", nullptr},
  };
  for (const auto& c : cases) {
    const char* message = TagList::ValidateTag(c.text);
    if (c.message == nullptr)
      EXPECT_EQ(message, nullptr) << c.text;
    else
      EXPECT_STREQ(message, c.message) << c.text;
  }
}

TEST(TagList, SplitTag) {
  PString name, value;
  // Only the first equals sign separates; later ones belong to the value.
  TagList::SplitTag("key=a=b", name, value);
  EXPECT_EQ(name, "key");
  EXPECT_EQ(value, "a=b");
  TagList::SplitTag("flag", name, value);
  EXPECT_EQ(name, "flag");
  EXPECT_EQ(value, "");
}

TEST(TagList, TextStaysWithinOffsetRange) {
  // Each change appends; past 65,534 bytes the list compacts instead of
  // letting 16-bit offsets wrap.
  TagList list("keep=yes;");
  std::string value(1000, 'v');
  for (int i = 0; i < 200; i++) {
    // Changing a letter makes each value new, so each step has to store another 1000 bytes; 200 of
    // them pass the limit several times over.
    value[0] = char('a' + i % 26);
    ASSERT_TRUE(list.SetTag("big", value.c_str())) << i;
  }
  EXPECT_EQ(list.GetValue("keep"), "yes");
  EXPECT_EQ(list.GetValue("big"), PString(value.c_str()));

  // When the live tags alone fill the range, a further change is refused.
  TagList full;
  int added = 0;
  while (full.SetTag(("t" + std::to_string(added)).c_str(), value.c_str())) added++;
  // The names t0 to t9 take 20 bytes and t10 to t64 take 165, which with 65 values of 1000 makes
  // 65185. The next tag needs 1003 more.
  EXPECT_EQ(added, 65);  // 65,185 bytes; one more would pass 65,534
  for (int i = 0; i < added; i++)
    ASSERT_EQ(full.GetValue(("t" + std::to_string(i)).c_str()), PString(value.c_str())) << i;
  // Even with the old t0 dropped this would need 66185 bytes, so it is refused, and the old value
  // must survive the attempt.
  EXPECT_FALSE(full.RenameTag("t0", "t0", std::string(2000, 'w').c_str()));
  EXPECT_EQ(full.GetValue("t0"), PString(value.c_str()));
}

TEST(TagList, OverlongTextIsRefusedBeyondTheRange) {
  std::string text;
  for (int i = 0; i < 100; i++)
    text += "t" + std::to_string(i) + "=" + std::string(1000, 'v') + "; ";
  TagList list;
  // The text has room for only part of the 100 tags. Parse reports the failure but keeps the tags
  // that fitted, so a caller who ignores the result gets a shortened list.
  EXPECT_EQ(list.Parse(text.c_str()), kBadArgument);
  EXPECT_GT(list.CountTags(), 50);
  EXPECT_LT(list.CountTags(), 100);
  PString name, value;
  ASSERT_TRUE(list.TagAt(list.CountTags() - 1, name, value));
  // The last tag kept must be whole, not cut off at the limit.
  EXPECT_EQ(value.Length(), 1000);
}
