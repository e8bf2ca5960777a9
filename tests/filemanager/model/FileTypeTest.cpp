/*
 * Checks that FileIcon, FileVerb and FileType come back unchanged from binary chunks and from
 * lines of text, and tests how types match paths and how their descriptions and scores are made.
 * Writing and reading a chunk both move the position of the PBuffer, so a test sets it to 0 in
 * between. The text readers take what they have parsed off the front of the PString they are
 * given, so records can be read from one string in turn. A FileType holds an icon and a list of
 * verbs, so its round trip depends on the other two.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "PrintPString.h"
#include "filemanager/model/FileIcon.h"
#include "filemanager/model/FileType.h"
#include "framework/storage/PBuffer.h"

namespace {

// The fractions have at most two decimals because the text form writes only two: 0.125 would not
// come back equal. The quote in the name tests the escaping.
FileIcon FullIcon() {
  FileIcon icon(FileIcon::kSvg, 0, "wa\"ve.svg", 0xff112233);
  icon.overlay = 1;
  icon.overlay_name = "star.svg";
  icon.overlay_colour = 0xff00ff00;
  icon.overlay_x = 0.25f;
  icon.overlay_y = -0.25f;
  icon.overlay_zoom = 0.75f;
  icon.overlay_fourth = 1.0f;
  icon.text = "A";
  icon.text_colour = 0xff0000ff;
  icon.text_size = 0.5f;
  return icon;
}

// Equals is checked together with single fields, so that a failure names the field and a field
// overlooked by Equals is still noticed.
void ExpectSameIcon(const FileIcon& a, const FileIcon& b) {
  EXPECT_TRUE(a.Equals(b));
  EXPECT_EQ(a.kind, b.kind);
  EXPECT_EQ(a.name, b.name);
  EXPECT_EQ(a.overlay_fourth, b.overlay_fourth);
  EXPECT_EQ(a.text, b.text);
  EXPECT_EQ(a.text_fourth, b.text_fourth);
}

}  // namespace

TEST(FileIcon, ChunkVersion2RoundTrips) {
  const FileIcon icon = FullIcon();
  PBuffer buffer;
  icon.Write(buffer);
  // The three texts take 9, 8 and 1 bytes. The other 64 are the tag, the version, the numbers and
  // the lengths of the texts.
  EXPECT_EQ(buffer.Position(), 64 + 9 + 8 + 1);
  buffer.SetPosition(0);
  FileIcon read(0, 0, nullptr, 0);
  ASSERT_EQ(read.Read(buffer), 0);
  ExpectSameIcon(icon, read);
}

// A version 1 chunk ends after the four overlay numbers, so the text fields must keep what the
// constructor gave them.
TEST(FileIcon, ChunkVersion1KeepsTextDefaultsAndShortChunksReadZeros) {
  PBuffer v1;
  v1.WriteBytes("Icon", 4);
  v1.WriteInt32(1);
  v1.WriteUInt8(2);
  v1.WriteUInt32(0x41424344);
  v1.WriteText("");
  v1.WriteUInt32(0xff00ff00);
  v1.WriteUInt32(0);
  v1.WriteText("");
  v1.WriteUInt32(0);
  for (int i = 0; i < 4; i++) v1.WriteFloat(0.5f);
  v1.SetPosition(0);
  FileIcon icon;
  ASSERT_EQ(icon.Read(v1), 0);
  EXPECT_EQ(icon.code, 0x41424344u);
  EXPECT_EQ(icon.text, "");
  EXPECT_EQ(icon.text_colour, 0xff000000u);
  EXPECT_EQ(icon.text_size, 0.5f);
  EXPECT_EQ(icon.text_fourth, 1.0f);

  PBuffer whole;
  FullIcon().Write(whole);
  // Twenty bytes end inside the icon's name: 4 for the tag, 4 for the version, 1 for the kind, 4
  // for the code, 1 for the name's length and 6 of its 9 characters. The read still succeeds, and
  // the colour after it becomes 0.
  PBuffer cut(whole.Data(), 20);
  FileIcon partial;
  EXPECT_EQ(partial.Read(cut), 0);
  EXPECT_EQ(partial.colour, 0u);

  PBuffer wrong;
  wrong.WriteBytes("Icon", 4);
  wrong.WriteInt32(3);
  wrong.SetPosition(0);
  FileIcon untouched(FileIcon::kBuiltIn, 7, nullptr, 9);
  // An unknown version is refused once tag and version are read, hence position 8, and before any
  // field is changed.
  EXPECT_EQ(untouched.Read(wrong), -1);
  EXPECT_EQ(wrong.Position(), 8);
  EXPECT_EQ(untouched.code, 7u);
}

TEST(FileIcon, TextLines) {
  struct Case {
    FileIcon icon;
    const char* line;
  };
  FileIcon svg(FileIcon::kSvg, 0, "wave.svg", 0);
  FileIcon text_only(FileIcon::kBuiltIn, 0x41, nullptr, 0xff);
  text_only.text = "Hi";
  FileIcon coded(FileIcon::kBuiltIn, 0x10, nullptr, 0);
  coded.overlay = 0x100;
  // A code is written in quotes where a name would stand. Overlay numbers appear only when there
  // is an overlay, and the part after TXT only when there is a text.
  const Case cases[] = {
      {FileIcon(FileIcon::kShell, 5, "x", 0), "Icon: 1 \n"},
      {svg, "Icon: 3 \"wave.svg\" 0x0 \"\" \n"},
      {text_only, "Icon: 2 \"0x41\" 0xFF \"\" TXT \"Hi\" 0xFF000000 0.00 0.00 0.50 1.00 \n"},
      {coded, "Icon: 2 \"0x10\" 0x0 \"0x100\" 0x0 0.00 0.00 0.50 1.00 \n"},
  };
  for (const Case& c : cases) {
    PString line;
    c.icon.ToText(line);
    EXPECT_EQ(line, c.line);
    // The added word must be left over, which shows that FromText takes its own line and no more.
    PString rest = line + "next";
    FileIcon read(0, 0, nullptr, 0);
    ASSERT_EQ(read.FromText(rest), 0);
    EXPECT_EQ(rest, "next");
    // A shell icon is written as its kind alone. Its code 5 and name "x" are lost, so only the
    // kind can be compared.
    EXPECT_TRUE(read.Equals(c.icon) || c.icon.kind == FileIcon::kShell) << c.line;
    EXPECT_EQ(read.kind, c.icon.kind);
  }
  // Escaped quotes come back; a name looking like a code reads as one.
  PString line;
  FullIcon().ToText(line);
  FileIcon read(0, 0, nullptr, 0);
  ASSERT_EQ(read.FromText(line), 0);
  ExpectSameIcon(FullIcon(), read);
  // Reading the hexadecimal digits stops at the dot, which gives 0xABC. The line also has numbers
  // without decimals and ends in a carriage return and a line feed.
  PString lookalike = "Icon: 3 \"a.svg\" 0x0 \"0xABC.svg\" 0x0 0 0 0.5 1\r\n";
  ASSERT_EQ(read.FromText(lookalike), 0);
  EXPECT_EQ(read.overlay, 0xABCu);
  PString other = "Type: x";
  // A line of another sort is refused and left whole, so a caller can still offer it to a
  // different reader.
  EXPECT_EQ(read.FromText(other), -1);
  EXPECT_EQ(other, "Type: x");
}

TEST(FileVerb, ChunkVersions) {
  FileVerb verb("Edit", "/usr/bin/editor", "{file}", "X", true, true);
  verb.hide_windows = 1;
  verb.selection_rule = 0x81;
  PBuffer buffer;
  verb.Write(buffer);
  buffer.SetPosition(0);
  FileVerb read;
  ASSERT_EQ(read.Read(buffer), 0);
  EXPECT_EQ(read.label, "Edit");
  EXPECT_EQ(read.hide_windows, 1);
  EXPECT_EQ(read.selection_rule, 0x81);

  // Version 1 has only two flag bytes after its four texts. The fields that came with later
  // versions must read as 0.
  PBuffer v1;
  v1.WriteBytes("Actn", 4);
  v1.WriteInt32(1);
  for (const char* s : {"L", "E", "C", ""}) v1.WriteText(s);
  v1.WriteUInt8(1);
  v1.WriteUInt8(1);
  v1.SetPosition(0);
  FileVerb old;
  ASSERT_EQ(old.Read(v1), 0);
  EXPECT_EQ(old.run_elevated, 1);
  EXPECT_EQ(old.edit_command_line, 1);
  EXPECT_EQ(old.hide_windows, 0);
  EXPECT_EQ(old.selection_rule, 0);

  PBuffer v4;
  v4.WriteBytes("Actn", 4);
  v4.WriteInt32(4);
  v4.SetPosition(0);
  EXPECT_EQ(old.Read(v4), -1);
}

TEST(FileType, ChunkAndTextRoundTrip) {
  FileType type;
  type.SetMasks("*.txt;*.log");
  type.description = "Plain \"text\"";
  type.attribute_mask = 0x9;
  type.attribute_values = 0x8;
  type.icon = FullIcon();
  type.verbs.AddItem(new FileVerb("Open", "editor", "{file}", "", false, false));
  type.verbs.AddItem(new FileVerb("Print", "lp", "{files}", "", false, true));

  PBuffer buffer;
  type.Write(buffer);
  buffer.SetPosition(0);
  FileType chunk;
  ASSERT_EQ(chunk.Read(buffer), 0);
  EXPECT_EQ(chunk.Masks(), "*.txt;*.log");
  EXPECT_EQ(chunk.verbs.CountItems(), 2);

  PString text;
  type.ToText(text);
  // The start of another type follows, to show that reading takes this type's icon and verbs and
  // stops before the next "Type:".
  PString rest = text + "Type: \"*.c\" \"C\"\n";
  FileType parsed;
  ASSERT_EQ(parsed.FromText(rest), 0);
  EXPECT_EQ(parsed.description, "Plain \"text\"");
  EXPECT_EQ(parsed.attribute_mask, 0x9u);
  EXPECT_EQ(parsed.attribute_values, 0x8u);
  ASSERT_EQ(parsed.verbs.CountItems(), 2);
  EXPECT_EQ(parsed.verbs.ItemAt(1)->edit_command_line, 1);
  ExpectSameIcon(type.icon, parsed.icon);
  EXPECT_TRUE(rest.StartsWithText("Type: \"*.c\""));

  // A chunk ending right after the icon is a type without verbs.
  PBuffer no_verbs;
  // This chunk holds both verbs; they are dropped below by reading only its first verbs_start
  // bytes.
  type.Write(no_verbs);
  PBuffer cut(no_verbs.Data(), no_verbs.Position() - 4 - 2 * 0);
  FileType bare;
  int32_t verbs_start = 0;
  {
    PBuffer probe;
    FileType plain;
    plain.SetMasks("*.txt;*.log");
    plain.description = type.description;
    plain.attribute_mask = 0x9;
    plain.attribute_values = 0x8;
    plain.icon = FullIcon();
    plain.Write(probe);
    // Without verbs the chunk ends in a four-byte count, so 4 less is the place just after the
    // icon. The offset holds for no_verbs too, as both types agree in all that comes before the
    // verbs.
    verbs_start = probe.Position() - 4;
  }
  PBuffer ends_after_icon(no_verbs.Data(), verbs_start);
  ASSERT_EQ(bare.Read(ends_after_icon), 0);
  EXPECT_EQ(bare.verbs.CountItems(), 0);
  (void)cut;
}

// Texts with backslashes and quotes read back whole, and a field or number
// never takes anything from the next line: the verb after it survives.
TEST(FileVerb, TextFieldsRoundTripAndStayOnTheirLine) {
  const char* texts[] = {"C:\\dir\\",     "\\",        "\\\\",  "a\\\"b", "\"",
                         "\\\\server\\x", "ends \\\\", "q\"\\", "",       "plain"};
  for (const char* t : texts) {
    FileVerb verb(t, t, t, t, true, true);
    FileVerb next("Next", "n", "{file}", "", false, false);
    // Both verbs go into one string. If a backslash before a closing quote were misread, the first
    // verb's field would run on and the second verb would be damaged or lost.
    PString text;
    verb.ToText(text);
    next.ToText(text);
    FileVerb a, b;
    ASSERT_EQ(a.FromText(text), 0) << t;
    EXPECT_EQ(a.label, t);
    EXPECT_EQ(a.executable, t);
    EXPECT_EQ(a.command_line, t);
    EXPECT_EQ(a.current_folder, t);
    EXPECT_EQ(a.edit_command_line, 1) << t;
    ASSERT_EQ(b.FromText(text), 0) << t;
    EXPECT_EQ(b.label, "Next") << t;
  }
  // Written by hand: a field left open and numbers missing from a line.
  struct Case {
    const char* text;
    const char* label;
    int elevated;
    int rule;
    const char* next_label;
  };
  // The first number of a line is the elevated flag and the fifth the selection rule. Missing ones
  // read as 0: if the first case went on into the next line, it would wrongly get 1 and 3.
  const Case cases[] = {
      {"Action: \"A\" \"x\" \"\" \"\"\nAction: \"B\" \"y\" \"\" \"\" 1 0 0 0 3\n", "A", 0, 0, "B"},
      {"Action: \"A\" \"open field\nAction: \"B\" \"y\" \"\" \"\" 1 0 0 0 3\n", "A", 0, 0, "B"},
      {"Action: \"A\" \"x\" \"\" \"\" 1\r\nAction: \"B\" \"y\" \"\" \"\" 0 0 0 0 3\n", "A", 1, 0,
       "B"},
  };
  for (const Case& c : cases) {
    PString text(c.text);
    FileVerb a, b;
    ASSERT_EQ(a.FromText(text), 0) << c.text;
    EXPECT_EQ(a.label, c.label);
    EXPECT_EQ(a.run_elevated, c.elevated) << c.text;
    EXPECT_EQ(a.selection_rule, c.rule) << c.text;
    ASSERT_EQ(b.FromText(text), 0) << c.text;
    EXPECT_EQ(b.label, c.next_label) << c.text;
  }
}

TEST(FileType, Matching) {
  struct Case {
    const char* masks;
    uint32_t mask, values;
    const char* path;
    uint32_t attributes;
    bool match;
  };
  // A blank after ';' belongs to the mask, so " *.log" does not fit a.log. For "*" the path's
  // attributes under the mask must equal the values: with mask 1 and values 0, attributes 0 fit
  // and 1 do not. "ReadMe.1st", which has no wildcard, fits even though attributes 0 do not meet
  // its filter.
  const Case cases[] = {
      {"*.txt;*.log", 0, 0, "a.LOG", 0, true},
      {"*.txt; *.log", 0, 0, "a.log", 0, false},
      {"*.txt;", 0, 0, "a.txt", 0, false},
      {"ReadMe.1st", 0x1, 0x1, "/docs/README.1ST", 0, true},
      {"*", 0x1, 0x1, "sub", 0x1, true},
      {"*", 0x1, 0x1, "a.txt", 0, false},
      {"*", 0x1, 0, "a.txt", 0, true},
      {"*", 0x1, 0, "sub", 0x1, false},
      {"", 0, 0, "a", 0, false},
  };
  for (const Case& c : cases) {
    FileType type;
    type.SetMasks(c.masks);
    type.attribute_mask = c.mask;
    type.attribute_values = c.values;
    EXPECT_EQ(type.Matches(c.path, c.attributes), c.match) << c.masks << " " << c.path;
  }
}

TEST(FileType, TextsAndScores) {
  // Bit 0x8 is wanted, and bit 0x1 must be clear. The last argument decides whether the condition
  // "not Folder" is named; "not Hidden" is named without it.
  EXPECT_EQ(DescribeAttributeFilter(0x9, 0x8, false), "Archive");
  EXPECT_EQ(DescribeAttributeFilter(0x9, 0x8, true), "Archive & not Folder");
  EXPECT_EQ(DescribeAttributeFilter(0xA, 0x8, false), "Archive & not Hidden");
  EXPECT_EQ(DescribeAttributeFilter(0, 0, true), "");

  FileType type;
  type.SetMasks("*.txt");
  type.description = "Simple text";
  type.verbs.AddItem(new FileVerb("Open", "editor", "{file}"));
  EXPECT_EQ(type.DescribeVerbs(), "[B]*.txt[/B] (Simple text): 1 verb");
  type.verbs.MakeEmpty();
  EXPECT_EQ(type.DescribeVerbs(), "[B]*.txt[/B] (Simple text): no verbs");
  EXPECT_EQ(FileVerb("Open", "editor", "{file}").FormatLabel(),
            "[m]Open[/m] [c:FF0000](editor {file})[/c]");
  // Typed texts stay literal: each '[' is doubled.
  EXPECT_EQ(FileVerb("[b]x", "/opt/[1]/e", "[c:FF]{file}").FormatLabel(),
            "[m][[b]x[/m] [c:FF0000](/opt/[[1]/e [[c:FF]{file})[/c]");

  struct Score {
    const char* masks;
    uint32_t mask;
    int32_t score;
  };
  // The score counts the characters of the mask other than '*': 10 for "readme.txt", 4 for
  // "*.txt". An attribute mask of 0x1 adds 1, so a filtered "*" ranks above a bare one.
  for (const Score& s :
       {Score{"readme.txt", 0, 10}, Score{"*.txt", 0, 4}, Score{"*", 0, 0}, Score{"*", 0x1, 1}}) {
    FileType t;
    t.SetMasks(s.masks);
    t.attribute_mask = s.mask;
    EXPECT_EQ(t.PriorityScore(), s.score) << s.masks;
  }
  EXPECT_FALSE(MasksContain("*.txt2;*.txt", "*.txt"));
  EXPECT_TRUE(MasksContain("*.log;*.txt", "*.log"));
  // The masks are separated by commas here, not by the semicolons that a FileType uses.
  EXPECT_TRUE(MatchAnyMask("a.wav", "*.aif,*.wav"));
  EXPECT_FALSE(MatchAnyMask("a.wav", "*.aif"));
  // Puts a longer label ahead of one that is only its beginning.
  EXPECT_TRUE(LongerLabelFirst(PString("Drop here"), PString("Drop")));
}
