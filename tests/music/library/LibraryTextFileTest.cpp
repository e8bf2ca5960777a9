/*
 * Tests reading and writing of library text, where a line is a record of key=value pairs ended by
 * semicolons and a value may be a comma list, a quoted text, hex bytes or a nested block in
 * braces. Getters work on the current line and NextLine moves on; on the writing side, Set calls
 * add to a line until EndLine closes it. Exact output strings pin the format down, and further
 * tests cover files on disk, their scrambled form and the free scanning functions beneath.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TempFolder.h"
#include "music/library/database/LibraryTextFile.h"

namespace {

// A reader over one line of text.
struct Line {
  // The text is often a temporary that is gone once construction ends, so the getters depend on
  // ParseMemory having its own copy.
  explicit Line(const std::string& text) {
    file.ParseMemory(text.c_str(), text.c_str() + text.size());
  }
  LibraryTextFile file;
};

}  // namespace

TEST(LibraryTextFile, Getters) {
  struct Case {
    const char* line;
    const char* key;
    int index;
    int result;
    const char* string;   // GetString
    const char* pstring;  // GetPString
  };
  // The two getters differ on a semicolon inside quotes: GetString returns A;B, GetPString stops
  // at A. The index counts on through repeated keys, so in "n=1,2; n=3;" index 2 is 3 and index 3
  // fails. A key matches whole, apart from a leading underscore, and an invalid key such as b%
  // ends the search, which hides the c behind it.
  const Case cases[] = {
      {"name=\"A;B\"; notes=1;", "name", 0, 0, "A;B", "A"},
      {"notes=0,4,7; name=x;", "notes", 2, 0, "7", "7"},
      {"_name=\"Hidden\"; x=1;", "name", 0, 0, "Hidden", "Hidden"},
      {"n=1,2; n=3;", "n", 2, 0, "3", "3"},
      {"n=1,2; n=3;", "n", 3, -1, "", ""},
      {"a=1; b%=2; c=3;", "c", 0, -1, "", ""},
      {"notes=1; note=2;", "note", 0, 0, "2", "2"},
      {"  \tkey=\"spaced\";", "key", 0, 0, "spaced", "spaced"},
      {"list=\"a,b\",\"c\";", "list", 1, 0, "c", "c"},
      {"x=1;", "y", 0, -1, "", ""},
      {"k=\"unterminated", "k", 0, 0, "unterminated", "unterminated"},
  };
  for (const Case& c : cases) {
    Line line(c.line);
    char buffer[64] = "untouched";
    EXPECT_EQ(line.file.GetString(c.key, buffer, sizeof buffer, c.index), c.result) << c.line;
    // The buffer is compared only after success. GetPString is checked either way, because a
    // failure has to clear the old text.
    if (c.result == 0) {
      EXPECT_STREQ(buffer, c.string) << c.line;
    }
    PString text("old");
    EXPECT_EQ(line.file.GetPString(c.key, text, c.index), c.result) << c.line;
    EXPECT_EQ(text, c.pstring) << c.line;
  }
}

TEST(LibraryTextFile, NumbersHexAndNested) {
  Line line(
      "notes=5,2,4; f=1.5,-2.25; hex=0AFF10,\"C0DE\"; sub={a=1; b=\"}\"; c={d=2;};},{a=7;}; "
      "tail=9;");
  int32_t value = 0;
  EXPECT_EQ(line.file.GetIntAt("notes", &value, 3), -1);
  // A negative index reads the first element, while one past the end returns -1.
  EXPECT_EQ(line.file.GetIntAt("notes", &value, -1), 0);
  EXPECT_EQ(value, 5);
  EXPECT_EQ(line.file.GetIntAt("notes", &value, 2), 0);
  EXPECT_EQ(value, 4);
  float f = 0;
  EXPECT_EQ(line.file.GetFloatAt("f", &f, 1), 0);
  EXPECT_FLOAT_EQ(f, -2.25f);
  EXPECT_EQ(line.file.GetFloatAt("f", &f, 2), -1);
  const uint8_t* bytes = nullptr;
  int32_t count = 0;
  ASSERT_EQ(line.file.GetHex("hex", &bytes, &count, 0), 0);
  EXPECT_EQ(std::vector<int>(bytes, bytes + count), (std::vector<int>{0x0A, 0xFF, 0x10}));
  ASSERT_EQ(line.file.GetHex("hex", &bytes, &count, 1), 0);
  EXPECT_EQ(std::vector<int>(bytes, bytes + count), (std::vector<int>{0xC0, 0xDE}));

  LibraryTextFile child;
  ASSERT_EQ(line.file.GetNested("sub", child, 0), 0);
  EXPECT_EQ(child.GetIntAt("a", &value), 0);
  EXPECT_EQ(value, 1);
  char text[16];
  EXPECT_EQ(child.GetString("b", text, sizeof text), 0);
  // The brace inside the quotes must not end the nested block.
  EXPECT_STREQ(text, "}");
  EXPECT_EQ(child.FindKey("tail"), nullptr);  // the search ends at the brace
  LibraryTextFile grandchild;
  ASSERT_EQ(child.GetNested("c", grandchild, 0), 0);
  EXPECT_EQ(grandchild.GetIntAt("d", &value), 0);
  EXPECT_EQ(value, 2);
  ASSERT_EQ(line.file.GetNested("sub", child, 1), 0);
  EXPECT_EQ(child.GetIntAt("a", &value), 0);
  EXPECT_EQ(value, 7);
  EXPECT_EQ(line.file.GetNested("sub", child, 2), -1);
  // The key exists, but a plain number is not a block in braces, so this fails like a missing
  // element.
  EXPECT_EQ(line.file.GetNested("tail", child, 0), -1);
}

TEST(LibraryTextFile, GettersCutAtTheCallersSize) {
  std::string long_value(600, 'v');
  Line line("name=\"" + long_value + "\"; text=\"" + long_value + "\";");
  char small[8];
  // The fill leaves no zero byte in the buffer, so the comparison holds only if the getter writes
  // the terminator itself: 7 characters and a zero in 8 bytes. The cut still counts as success.
  memset(small, 'x', sizeof small);
  EXPECT_EQ(line.file.GetString("name", small, sizeof small), 0);
  EXPECT_STREQ(small, "vvvvvvv");
  EXPECT_EQ(line.file.GetText("text", small, sizeof small), 0);
  EXPECT_STREQ(small, "vvvvvvv");
  PString whole;
  EXPECT_EQ(line.file.GetPString("name", whole), 0);
  EXPECT_EQ(whole.Length(), 600);
}

TEST(LibraryTextFile, Writing) {
  LibraryTextFile w;
  w.InitLineWriter();
  // Setting the key that was set last adds an element instead of a second pair, which gives
  // notes=0,4,7.
  w.SetInt("notes", 0);
  w.SetInt("notes", 4);
  w.SetInt("notes", 7);
  w.SetFloat("gain", 0.5f);
  w.SetString("name", "Ana");
  // Folding works byte by byte and knows no UTF-8: the two bytes C3 A9 become "A?", while the
  // single byte E9 in the next name becomes "e".
  w.SetString("name", "Jos\xC3\xA9");
  w.SetString("name", "\xE9t\xE9");
  const uint8_t bytes[] = {0x01, 0xAB};
  w.SetHex("data", bytes, 2);
  w.EndLine();
  EXPECT_STREQ(w.Text(),
               "notes=0,4,7; gain=0.500; name=\"Ana\",\"JosA?\",\"ete\"; data=01AB; \r\n");

  // Quotes and line breaks in a first text cannot end the value or the record.
  LibraryTextFile q;
  q.InitLineWriter();
  // Double quotes turn into single ones and each line-break character into a blank, so CR LF
  // leaves two blanks.
  q.SetString("name", "say \"hi\"\r\nnext");
  q.SetString("name", "2nd \"x\"\n");
  q.EndLine();
  EXPECT_STREQ(q.Text(), "name=\"say 'hi'  next\",\"2nd 'x' \"; \r\n");

  LibraryTextFile t;
  t.InitLineWriter();
  // SetText keeps quotes and breaks by escaping them, with CR written as \n and LF as \r. Reading
  // turns both into CR, so the LF does not come back as it was.
  t.SetText("text", "one\r\ntwo \"q\"");
  t.EndLine();
  EXPECT_STREQ(t.Text(), "text=\"one\\n\\rtwo \\\"q\\\"\"; \r\n");
  LibraryTextFile back;
  back.ParseMemory(t.Text(), t.Text() + t.TextLength());
  char text[32];
  ASSERT_EQ(back.GetText("text", text, sizeof text), 0);
  EXPECT_STREQ(text, "one\r\rtwo \"q\"");

  // A further element longer than any fixed scratch goes in whole.
  LibraryTextFile big;
  big.InitLineWriter();
  std::string long_text(3000, 'L');
  big.SetString("k", "a");
  big.SetString("k", long_text.c_str());
  PString second;
  LibraryTextFile reader;
  // A null end makes the reader take the text up to its terminating zero.
  reader.ParseMemory(big.Text(), nullptr);
  ASSERT_EQ(reader.GetPString("k", second, 1), 0);
  EXPECT_EQ(second.Length(), 3000);

  LibraryTextFile c;
  c.InitLineWriter();
  c.WriteComment("Header");
  c.SetInt("a", 1);
  c.SetInt("b", 2);
  // A comment written in the middle of a line discards the pairs set since the last line end, so a
  // and b are missing from the result.
  c.WriteComment("Replaced");
  c.SetInt("x", 1);
  c.SetInt("y", 2);
  c.SetInt("z", 3);
  c.RemoveKey("y");
  c.EndLine();
  EXPECT_STREQ(c.Text(),
               "#Header\r\n#Replaced\r\nx=1;  z=3; \r\n");  // the blanks around a removed pair stay

  LibraryTextFile nested;
  nested.InitLineWriter();
  LibraryTextFile inner;
  inner.InitLineWriter();
  inner.SetInt("a", 1);
  // The inner text goes between braces as it stands, and a second call with the same key appends
  // another block after a comma. Without EndLine there is no line break.
  nested.SetNested("sub", inner);
  nested.SetNested("sub", inner);
  EXPECT_STREQ(nested.Text(), "sub={a=1; },{a=1; }; ");
}

TEST(LibraryTextFile, Files) {
  TempFolder folder;
  struct Case {
    const char* what;
    std::string bytes;
    int status;
    const char* first_line;
  };
  // Comments and blank lines at the start are skipped, and bytes above 127 are accepted. A control
  // byte or a zero near the start makes the file fail to open; the length 5 keeps that zero inside
  // the string.
  const Case cases[] = {
      {"empty", "", 0, ""},
      {"comments and blank lines first", "\r\n#c1\n\n#c2\r\nname=A;\r\n", 0, "name=A;"},
      {"first name not ASCII", "name=\"\xC3\xA9t\xC3\xA9\";\r\n", 0, "name=\"\xC3\xA9t\xC3\xA9\";"},
      {"control bytes", std::string("na\x01me=1;\r\n"), -1, nullptr},
      {"NUL in the head", std::string("ab\0cd", 5), -1, nullptr},
  };
  for (const Case& c : cases) {
    folder.Write("f.txt", c.bytes);
    LibraryTextFile file(folder.Path("f.txt").c_str(), false, false);
    EXPECT_EQ(file.Status(), c.status) << c.what;
    if (c.first_line != nullptr) {
      std::string line(file.CurrentLine(), file.LineEnd());
      EXPECT_EQ(line, c.first_line) << c.what;
    }
  }
  LibraryTextFile missing(folder.Path("none").c_str(), false, false);
  EXPECT_EQ(missing.Status(), -1);
  EXPECT_EQ(missing.NextLine(), -1);

  // Lines: CR, LF, CR LF and LF CR each break once; comments are passed.
  folder.Write("lines.txt", "a=1;\rb=2;\nc=3;\r\n#x\r\nd=4;\n\re=5;");
  LibraryTextFile lines(folder.Path("lines.txt").c_str(), false, false);
  std::string seen;
  // An opened file already stands on its first record, so the line is used before NextLine is
  // called; the other order would lose a=1.
  do seen += std::string(lines.CurrentLine(), lines.LineEnd()) + "|";
  while (lines.NextLine() == 0);
  EXPECT_EQ(seen, "a=1;|b=2;|c=3;|d=4;|e=5;|");
}

TEST(LibraryTextFile, ScrambledFiles) {
  TempFolder folder;
  std::string path = folder.Path("s.mvSCAL");
  {
    // The second flag asks for a scrambled file. The reader further down opens it with false and
    // still gets plain text, so it recognises the scrambling itself.
    LibraryTextFile w(path.c_str(), true, true);
    w.WriteComment("Scales");
    w.SetString("name", "Dorian");
    w.SetInt("notes", 0);
    w.SetInt("notes", 2);
    w.EndLine();
    // Closing comes before the file is read back, and its result shows whether the write
    // succeeded.
    ASSERT_EQ(w.Close(), 0);
  }
  std::string plain = "#Scales\r\nname=\"Dorian\"; notes=0,2; \r\n";
  std::string stored = folder.Read("s.mvSCAL");
  // Scrambling is an XOR of each byte with one key, line breaks included, so the size stays the
  // same and a second pass restores the text.
  ASSERT_EQ(stored.size(), plain.size());
  for (size_t i = 0; i < plain.size(); i++)
    EXPECT_EQ(uint8_t(stored[i]), uint8_t(plain[i]) ^ LibraryTextFile::kScrambleKey) << i;
  LibraryTextFile r(path.c_str(), false, false);
  ASSERT_EQ(r.Status(), 0);
  EXPECT_EQ(std::string(r.CurrentLine(), r.LineEnd()), "name=\"Dorian\"; notes=0,2; ");

  // A built-in text stays as it is: its reader works on a copy.
  std::string scrambled = plain;
  ScrambleBuffer(scrambled.data(), int32_t(scrambled.size()));
  std::string before = scrambled;
  LibraryTextFile m;
  m.ParseMemory(scrambled.c_str(), nullptr);
  char name[16];
  ASSERT_EQ(m.GetString("name", name, sizeof name), 0);
  EXPECT_STREQ(name, "Dorian");
  EXPECT_EQ(scrambled, before);
}

TEST(LibraryTextFile, ScannersAndFolding) {
  // SkipPair stops on the semicolon that ends the pair, not behind it, and passes commas as well
  // as semicolons inside quotes or braces. A key without a value is allowed; an invalid key gives
  // null.
  EXPECT_STREQ(SkipPair("a=1,2; b=3;"), "; b=3;");
  EXPECT_STREQ(SkipPair("a=\"x;y\",\"z\"; b"), "; b");
  EXPECT_STREQ(SkipPair("a={x=1; y=\"}\";}; b"), "; b");
  EXPECT_STREQ(SkipPair("flag; b"), "; b");
  EXPECT_EQ(SkipPair("a%=1;"), nullptr);
  EXPECT_STREQ(ElementEnd("a=\"x\" ,\"y\";"), ",\"y\";");
  // The result points at the closing brace itself, or at the end of the text when the brace is
  // never closed.
  EXPECT_STREQ(MatchBrace("{a={b}c}d"), "}d");
  EXPECT_STREQ(MatchBrace("{unclosed"), "");
  EXPECT_STREQ(FindUnquoted("\"a\\\";b\";c", ';'), ";c");
  // An array and not a literal, because the folding changes the text in place.
  char folded[] = "\"Caf\xE9\" \xC0\xFF\xB5";
  FoldToAscii(folded);
  EXPECT_STREQ(folded, "'Cafe' A?u");
  EXPECT_EQ(EscapeText("a\rb\nc\"d"), "a\\nb\\rc\\\"d");
  // Both \n and \r become CR, while an unknown escape such as \x stays as it is, backslash
  // included.
  char escaped[] = "a\\nb\\rc\\\"d\\x";
  UnescapeText(escaped);
  EXPECT_STREQ(escaped, "a\rb\rc\"d\\x");
}
