/*
 * Checks the PString helpers that cut, trim, replace, search, parse, sort and split text. Most of
 * them return a new string and leave their source alone, which several tests confirm afterwards.
 * ExtractQuoted and the Take methods instead consume the front of the string, so those tests check
 * both the value and what is left. The splitting test sends each row through one of three
 * splitters and joins the fields into one text, which makes their different rules for empty fields
 * easy to compare.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "framework/support/PString.h"
#include "framework/support/TList.h"

// The second argument of the character cuts keeps the separator, and the third picks the result
// for a missing one: the whole text by default, nothing if true. The text cuts differ: a miss
// gives an empty string, or the sought text itself with true. From accepts a start beyond the end
// and returns an empty string.
TEST(PStringUtilities, CutAtChar) {
  PString s("a/b/c");
  struct Case {
    PString result;
    const char* text;
  };
  const Case cases[] = {
      {s.BeforeFirst('/'), "a"},       {s.BeforeFirst('/', true), "a/"},
      {s.BeforeLast('/'), "a/b"},      {s.BeforeLast('/', true), "a/b/"},
      {s.AfterFirst('/'), "b/c"},      {s.AfterFirst('/', true), "/b/c"},
      {s.AfterLast('/'), "c"},         {s.AfterLast('/', true), "/c"},
      {s.BeforeFirst('x'), "a/b/c"},   {s.BeforeFirst('x', false, true), ""},
      {s.AfterLast('x'), "a/b/c"},     {s.AfterLast('x', true, true), ""},
      {s.BeforeText("/b"), "a"},       {s.AfterText("/b"), "/c"},
      {s.BeforeText("zz"), ""},        {s.BeforeText("zz", true), "zz"},
      {s.AfterText("zz", true), "zz"}, {s.From(2), "b/c"},
      {PString("abc").From(3), ""},    {PString("abc").From(4), ""},
  };
  for (const auto& c : cases) EXPECT_STREQ(c.result.Text(), c.text);
}

// The dots come on top of the limit, so a limit of 5 can give 8 bytes, and they appear only if
// something was cut. A limit of 0 means no limit. With the line flag the text also ends at the
// first CR or LF.
TEST(PStringUtilities, Truncate) {
  struct Case {
    const char* text;
    int n;
    bool line, dots;
    const char* result;
  };
  const Case cases[] = {
      {"abcdefgh", 5, false, true, "abcde..."}, {"abcdefgh", 5, false, false, "abcde"},
      {"abc", 10, false, true, "abc"},          {"ab\r\ncd", 10, true, true, "ab..."},
      {"ab\ncd", 10, true, false, "ab"},        {"abc", 0, false, true, "abc"},
      {"abcdef", 2, true, false, "ab"},
  };
  for (const auto& c : cases)
    EXPECT_STREQ(PString(c.text).Truncate(c.n, c.line, c.dots).Text(), c.result) << c.text;
}

TEST(PStringUtilities, TrimLinesQuotes) {
  // Control bytes below the space are trimmed along with blanks, but 0x7F is not and stops the
  // trimming.
  EXPECT_STREQ(PString(" \t\x01\x7Fx y").TrimLeft().Text(), "\x7Fx y");
  // Only spaces and tabs go here; a line break stays.
  EXPECT_STREQ(PString(" \t\nx").TrimLeftBlanks().Text(), "\nx");
  // CR and LF next to each other count as one break in either order, while two LFs are two breaks
  // and leave an empty line.
  EXPECT_STREQ(PString("a\n\rb").AfterFirstLine().Text(), "b");
  EXPECT_STREQ(PString("a\r\nb").AfterFirstLine().Text(), "b");
  EXPECT_STREQ(PString("a\n\nb").AfterFirstLine().Text(), "\nb");
  EXPECT_STREQ(PString("a\rb").AfterFirstLine().Text(), "b");
  EXPECT_STREQ(PString("no break").AfterFirstLine().Text(), "");
  // A lone quote is opening and closing quote at once and leaves nothing. A text with only its
  // opening quote is left untouched.
  EXPECT_STREQ(PString("\"").Unquote().Text(), "");
  EXPECT_STREQ(PString("\"a b\"").Unquote().Text(), "a b");
  EXPECT_STREQ(PString("\"a b").Unquote().Text(), "\"a b");
  EXPECT_STREQ(PString("").Unquote().Text(), "");
}

TEST(PStringUtilities, CharEdits) {
  PString s("a,b,,c");
  EXPECT_EQ(s.CountChar(','), 3);
  EXPECT_STREQ(s.Without(',').Text(), "abc");
  EXPECT_STREQ(s.WithoutFirst(',').Text(), "ab,,c");
  EXPECT_EQ(s.WithoutFirst(',').Length(), 5);
  EXPECT_STREQ(s.ReplaceChar(',', ';').Text(), "a;b;;c");
  // Both neighbouring commas are replaced, which leaves two spaces between the last dashes.
  EXPECT_STREQ(s.ReplaceCharWith(',', PString(" - ")).Text(), "a - b -  - c");
  EXPECT_STREQ(s.ReplaceCharWith(',', PString()).Text(), "abc");
  EXPECT_STREQ(s.Text(), "a,b,,c");
  EXPECT_STREQ(s.RemoveAll(PString(",,")).Text(), "a,bc");
  // An empty text to remove matches nothing.
  EXPECT_STREQ(s.RemoveAll(PString()).Text(), "a,b,,c");
  // Matches do not overlap: the first two letters go and the third stands alone.
  EXPECT_STREQ(PString("aaa").RemoveAll(PString("aa")).Text(), "a");
}

// A match formed by a replacement and the text behind it is replaced too: "abb" turns into "ab"
// and then "a". A replacement that holds the sought text is not searched again, or "axa" would
// grow without end. An empty search text puts the replacement before every byte but not at the
// end.
TEST(PStringUtilities, ReplaceAll) {
  struct Case {
    const char* text;
    const char* from;
    const char* to;
    const char* result;
  };
  const Case cases[] = {
      {"abb", "ab", "a", "a"},  // the replacement forms a new occurrence
      {"axa", "x", "xyz", "axyza"}, {"a.b.c", ".", "/", "a/b/c"},
      {"a--b--c", "--", "", "abc"}, {"abc", "", "-", "-a-b-c"},
      {"aaa", "a", "aa", "aaaaaa"}, {"nothing here", "zz", "y", "nothing here"},
      {"", "a", "b", ""},
  };
  for (const auto& c : cases)
    EXPECT_STREQ(PString(c.text).ReplaceAll(PString(c.from), PString(c.to)).Text(), c.result)
        << c.text << " " << c.from << " " << c.to;

  // Many replacements that each lengthen the text.
  std::string big(20000, 'x'), expected;
  // Each step adds two bytes, so the text grows from 20000 to 60000 bytes, and any byte misplaced
  // while growing shows in the comparison.
  for (int i = 0; i < 20000; i++) expected += "<x>";
  PString replaced = PString(big.c_str()).ReplaceAll(PString("x"), PString("<x>"));
  EXPECT_EQ(replaced.Text(), expected);
}

TEST(PStringUtilities, FindPattern) {
  // Each '#' stands for exactly one digit, so two are needed for 12 and a single one finds
  // nothing.
  EXPECT_STREQ(PString("name {12}.txt").FindPattern(PString("{##}")).Text(), "{12}");
  EXPECT_STREQ(PString("name {12}.txt").FindPattern(PString("{#}")).Text(), "");
  EXPECT_STREQ(PString("x {3} {4}").FindPattern(PString("{#}")).Text(), "{3}");
  EXPECT_STREQ(PString("ab").FindPattern(PString("abc")).Text(), "");
  // 'a' matches any lower-case letter, here b.
  EXPECT_STREQ(PString("zzAb9").FindPattern(PString("Aa#")).Text(), "Ab9");
  // '?' matches the dash and '$' the x; the question mark in the text plays no part.
  EXPECT_STREQ(PString("1-x?").FindPattern(PString("#?$")).Text(), "1-x");
  // 'W' takes the run of blanks and tabs and the byte behind it.
  EXPECT_STREQ(PString("key \t vw").FindPattern(PString("eyWw")).Text(), "ey \t vw");
  // The blanks run to the end with no byte behind them, so 'W' fails.
  EXPECT_STREQ(PString("key   ").FindPattern(PString("yW")).Text(), "");
}

// An empty text passes as number, as integer and as made of any class, so callers that need a
// value must test for emptiness themselves. A comma is no decimal point, and "1.0" is no integer
// despite its value.
TEST(PStringUtilities, Classes) {
  struct Case {
    const char* text;
    bool number, integer;
  };
  const Case cases[] = {
      {"-1.5", true, false}, {"1,5", false, false}, {"+12", true, true},
      {"1.0", true, false},  {"", true, true},      {"12a", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PString(c.text).IsNumber(), c.number) << c.text;
    EXPECT_EQ(PString(c.text).IsInteger(), c.integer) << c.text;
  }
  EXPECT_TRUE(PString("abc").IsMadeOf(PString::kLowerLetters));
  EXPECT_FALSE(PString("abC").IsMadeOf(PString::kLowerLetters));
  // The classes add up in one number: 15 admits small and capital letters, the space and the
  // digit, but not the dash.
  EXPECT_TRUE(PString("ab C1").IsMadeOf(15));
  EXPECT_FALSE(PString("a-b").IsMadeOf(15));
  EXPECT_TRUE(PString("").IsMadeOf(0));
}

// Without quotes, the stop flag takes the text up to the first blank; without the flag nothing is
// taken and the text stays whole. An escaped quote does not end a quoted token, and unescaping
// only decides whether its backslash is dropped. A missing closing quote makes the token run to
// the end.
TEST(PStringUtilities, ExtractQuoted) {
  struct Case {
    const char* text;
    bool unescape, stop;
    const char* token;
    const char* left;
  };
  const Case cases[] = {
      {"\"a b\" rest", true, true, "a b", " rest"},
      {"TXT", false, true, "TXT", ""},
      {" lead", false, true, "", " lead"},
      {"plain text", false, false, "", "plain text"},
      {"word rest", false, true, "word", " rest"},
      {"\"say \\\"hi\\\"\" x", true, false, "say \"hi\"", " x"},
      {"\"say \\\"hi\\\"\" x", false, false, "say \\\"hi\\\"", " x"},
      {"\"unclosed", false, false, "unclosed", ""},
  };
  for (const auto& c : cases) {
    PString s(c.text);
    PString token = s.ExtractQuoted(c.unescape, c.stop);
    EXPECT_STREQ(token.Text(), c.token) << c.text;
    // The blank behind the token is left in place, so a second call with the stop flag would
    // return an empty token unless it is trimmed first.
    EXPECT_STREQ(s.Text(), c.left) << c.text;
  }
}

// The prefix sets the base: 0x is hexadecimal and a leading 0 octal, so "010" is 8. Eight hex
// digits wrap into the signed range and give -1, but the overlong decimals are clamped to the
// limits. "abc" gives 0 and stays whole, so the text left over tells a missing number from a real
// zero.
TEST(PStringUtilities, TakeNumbers) {
  struct Case {
    const char* text;
    int32_t value;
    const char* left;
  };
  const Case cases[] = {
      {"0x1F rest", 31, " rest"},
      {"010", 8, ""},
      {"abc", 0, "abc"},
      {"-42,7", -42, ",7"},
      {"0xFFFFFFFF", -1, ""},
      {"99999999999", INT32_MAX, ""},
      {"-99999999999", INT32_MIN, ""},
  };
  for (const auto& c : cases) {
    PString s(c.text);
    EXPECT_EQ(s.TakeInt(), c.value) << c.text;
    EXPECT_STREQ(s.Text(), c.left) << c.text;
  }
  PString f("2.5e1x");
  EXPECT_DOUBLE_EQ(f.TakeFloat(), 25.0);
  EXPECT_STREQ(f.Text(), "x");
  PString none("x");
  EXPECT_DOUBLE_EQ(none.TakeFloat(), 0.0);
  EXPECT_STREQ(none.Text(), "x");

  // The To methods skip leading blanks and ignore what follows the number.
  EXPECT_EQ(PString("  0x10z").ToInt32(), 16);
  EXPECT_EQ(PString("5000000000").ToInt32(), INT32_MAX);
  EXPECT_EQ(PString("5000000000").ToInt64(), 5000000000LL);
  EXPECT_EQ(PString("x").ToInt64(), 0);
  EXPECT_FLOAT_EQ(PString(" 1.5kg").ToFloat(), 1.5f);
  EXPECT_DOUBLE_EQ(PString("-0.25").ToDouble(), -0.25);
}

TEST(PStringUtilities, DateTexts) {
  PString today = PString::Today();
  // The clock decides the content, so only the shape is checked. The lengths are asserted because
  // the lines after them index into the text.
  ASSERT_EQ(today.Length(), 10);
  EXPECT_EQ(today.Text()[4], '-');
  PString stamp = PString::TimeStamp();
  ASSERT_GT(stamp.Length(), 11);
  EXPECT_EQ(stamp.Text()[10], ' ');
  EXPECT_EQ(stamp.Text()[7], '-');
  EXPECT_GT(PString::TimeNow().Length(), 0);
}

// Accents are folded away before comparing, but case still counts unless ignored. With "\xC3\xA9x"
// and "Ey" the first letter decides by case, e after E; without case x before y decides.
TEST(PStringUtilities, FoldedOrder) {
  struct Case {
    const char* a;
    const char* b;
    int folded, folded_no_case;
  };
  const Case cases[] = {
      {"\xC3\x84pfel", "Apfel", 0, 0},  // A with diaeresis folds to A
      {"\xC3\x84pfel", "Birne", -1, -1},
      {"\xC3\x84pfel", "Aa", 1, 1},
      {"abc", "ABC", 1, 0},
      {"\xC3\xA9t\xC3\xA9", "ete", 0, 0},
      {"\xC3\xA9", "E", 1, 0},  // a folded letter keeps its case, unless case is ignored
      {"\xC3\x89", "e", -1, 0},
      {"\xC3\xA9x", "Ey", 1, -1},
      {"ab", "abc", -1, -1},
      {"\xC3\x87", "C", 1, 1},  // C with cedilla is not folded
      {"", "", 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CompareFolded(c.a, c.b), c.folded) << c.a << " vs " << c.b;
    EXPECT_EQ(CompareFolded(c.b, c.a), -c.folded) << c.b << " vs " << c.a;
    EXPECT_EQ(CompareFoldedNoCase(c.a, c.b), c.folded_no_case) << c.a << " vs " << c.b;
  }
  // Both orders are ones a sort can use: over every pair and triple of these
  // names, equality is transitive and so is the order.
  const char* const kNames[] = {"e", "E",        "\xC3\xA9", "\xC3\x89", "f",  "F",
                                "_", "\xC3\x87", "c",        "C",        "ee", "\303\251E"};
  // The names mix accents, case and prefixes. '_' lies between 'Z' and 'a' in ASCII, so folding
  // some letters up and others down would break the order there. The last name uses octal escapes,
  // which end after three digits, while a hex escape would swallow the E.
  for (auto compare : {&CompareFolded, &CompareFoldedNoCase})
    for (const char* a : kNames)
      for (const char* b : kNames) {
        // Swapping the arguments must flip the sign; for a name against itself this forces 0.
        ASSERT_EQ(compare(a, b), -compare(b, a)) << a << " vs " << b;
        for (const char* c : kNames)
          if (compare(a, b) <= 0 && compare(b, c) <= 0) {
            ASSERT_LE(compare(a, c), 0) << a << " <= " << b << " <= " << c;
          }
      }
  // Folding shortens two-byte letters to one byte, and the cedilla passes through unfolded.
  EXPECT_STREQ(PString("\xC5\xB1 \xC5\x90 \xC3\x87 \xC3\xA0").WithoutAccents().Text(),
               "u O \xC3\x87 a");
}

namespace {

// The fields joined with '|' so that a whole split is one comparison.
template <typename SplitFn>
std::string Fields(const char* text, SplitFn split) {
  TOwnedList<PString> list;
  PString source(text);
  split(source, list);
  EXPECT_STREQ(source.Text(), text);  // the source is left as it was
  std::string joined;
  for (int32_t i = 0; i < list.CountItems(); i++) {
    if (i) joined += '|';
    joined += list.ItemAt(i)->Text();
  }
  // The count tells an empty list, "#0", from a list with one empty field, "#1".
  return joined + "#" + std::to_string(list.CountItems());
}

}  // namespace

// SplitAt and Split at ';' drop empty fields inside the text, while Split at ',' keeps them. A
// separator at the end adds no field, but one at the start gives an empty first field in all
// three. Separators between quotes do not split, and the quotes stay in the field.
TEST(PStringUtilities, Splitting) {
  struct Case {
    const char* text;
    char how;  // 'A' SplitAt ',', ',' or ';' Split, 'T' Tokenize blank and tab
    const char* fields;
  };
  const Case cases[] = {
      {"a,,b,", 'A', "a|b#2"},
      {",a", 'A', "|a#2"},
      {"", 'A', "#0"},
      {"a,,b", ',', "a||b#3"},
      {"a;;b", ';', "a|b#2"},
      {"a,\"b,c\"", ',', "a|\"b,c\"#2"},  // a quoted last field is added whole
      {"\"x\\\",y\",z", ',', "\"x\\\",y\"|z#2"},
      {"a,", ',', "a#1"},
      {",a", ',', "|a#2"},
      {";a", ';', "|a#2"},
      {"a,\"open", ',', "a|\"open#2"},
      {"one \t  two\t\tthree ", 'T', "one|two|three#3"},
      {" lead", 'T', "|lead#2"},
      {"\"a b\" c", 'T', "\"a b\"|c#2"},
  };
  for (const auto& c : cases) {
    std::string got = Fields(c.text, [&](PString& s, TOwnedList<PString>& list) {
      if (c.how == 'A')
        s.SplitAt(',', list);
      else if (c.how == 'T')
        s.Tokenize(list, ' ', '\t');
      else
        s.Split(list, c.how);
    });
    EXPECT_EQ(got, c.fields) << c.text << " with " << c.how;
  }

  // Long fields land on the heap, each its own string.
  std::string a(60, 'a'), b(70, 'b');
  TOwnedList<PString> list;
  // The source is a temporary that is gone after this statement, so the fields must hold their own
  // text.
  PString((a + "," + b).c_str()).Split(list, ',');
  ASSERT_EQ(list.CountItems(), 2);
  EXPECT_EQ(list.ItemAt(0)->Text(), a);
  EXPECT_EQ(list.ItemAt(1)->Text(), b);
  EXPECT_EQ(list.ItemAt(1)->AllocLength(), 70);
}
