/*
 * Checks the template language: tokens in braces are replaced by values, then conditions in
 * parentheses become "1" or "0". Values come from a provider function, whose text is taken
 * literally, or from the template's own entries, whose text is expanded again. ExpandFileTemplate
 * builds on this for a FileEntry and turns "|" into line breaks or commas. It asks the function
 * installed with SetFileTokenFunction, which is shared by the whole process, so tests that install
 * one set it back to null.
 */
#include <gtest/gtest.h>

#include <string>

#include "PrintPString.h"
#include "filemanager/model/FileEntry.h"
#include "filemanager/model/FileHeader.h"
#include "filemanager/model/TextTemplate.h"

namespace {

// Runs the parentheses step alone, with no tokens replaced and condition mode off.
PString Plain(const char* text) {
  PString out;
  TextTemplate::EvaluateParentheses(text, out, false);
  return out;
}

TEST(TextTemplate, TokensGoToTheProviderAsWritten) {
  TextTemplate t;
  std::string seen;
  auto provider = [&](const char* token) {
    seen += std::string("[") + token + "]";
    return PString("a.txt");
  };
  EXPECT_EQ(t.Expand("{Name}", provider), "a.txt");
  EXPECT_EQ(t.Expand("x{}y", provider), "xa.txty");
  EXPECT_EQ(t.Expand("{Size On Disk}!", provider), "a.txt!");
  // The provider gets exactly what stands between the braces, blanks and the empty name included.
  EXPECT_EQ(seen, "[Name][][Size On Disk]");
}

TEST(TextTemplate, EntriesAnswerWithoutAProvider) {
  TextTemplate t;
  t.SetValue("Folders", "3");
  t.SetValue("Files", "10");
  // Setting a name again replaces its value, and the new value is returned. Names are matched by
  // case, so "files" finds nothing below.
  EXPECT_EQ(t.SetValue("Files", "12"), "12");
  EXPECT_STREQ(t.GetValue("Files"), "12");
  EXPECT_EQ(t.GetValue("files"), nullptr);
  EXPECT_EQ(t.Expand("{Folders} folders, {Files} files, {Missing}."), "3 folders, 12 files, .");
  // Entry values are template text: their tokens are expanded in turn.
  t.SetValue("Both", "{Folders}/{Files}");
  EXPECT_EQ(t.Expand("{Both}"), "3/12");
}

TEST(TextTemplate, UnclosedBracesEndAsBangsAfterTwelvePasses) {
  TextTemplate t;
  int calls = 0;
  EXPECT_EQ(t.Expand("a { b",
                     [&](const char*) {
                       calls++;
                       return PString();
                     }),
            "a ! b");
  EXPECT_EQ(calls, 0);
  // A value that names its own token stops after the passes too.
  t.SetValue("Loop", "x{Loop");
  // The first pass gives "x{Loop" plus the remaining brace, "x{Loop}". The second gives "xx{Loop",
  // which has no closing brace left, so its open brace ends as "!".
  PString out = t.Expand("{Loop}}");
  EXPECT_EQ(out, "xx!Loop");
}

TEST(TextTemplate, Conditions) {
  // Texts compare without case but have no order, so "(abc<abd)" stays as written. A blank before
  // the operator belongs to the left operand, which is why "5 " doesn't equal 5. "&" works on
  // bits: 2&1 is 0 and 3&1 is 1. Numbers with a leading zero are octal, and ones too large stop at
  // 2147483647. "$" asks whether the left text contains the right one, "!$" whether it doesn't. A
  // result isn't evaluated again with what surrounds it, so "((a==a)==1)" ends as "(1==1)".
  struct Case {
    const char* text;
    const char* result;
  } cases[] = {
      {"(5==5)", "1"},
      {"(5 == 5)", "0"},
      {"(abc==ABC)", "1"},
      {"(abc<abd)", "(abc<abd)"},
      {"(10<9)", "0"},
      {"(010==8)", "1"},
      {"(2&1)", "0"},
      {"(3&1)", "1"},
      {"(2|0)", "1"},
      {"(3>=3)", "1"},
      {"(1<>2)", "1"},
      {"(Hello World$world)", "1"},
      {"(Hello World!$xyz)", "1"},
      {"(12$2)", "(12$2)"},
      {"(==0)", "1"},
      {"(1==1&1)", "1"},
      {"(a==a|b==b)", "(a==a|b==b)"},
      {"((a==a)==1)", "(1==1)"},
      {"Size (bytes)", "Size (bytes)"},
      {"a (b) c (d", "a (b) c <error: no closing parenthesis>"},
      {"(\"a b\"==\"A B\")", "1"},
      {"(\"open==1)", "(\"open==1)"},
      {"(a!x)", "(a!x)"},
      {"x) (1==2", "x) <error: no closing parenthesis>"},
      {"(99999999999==2147483647)", "1"},
  };
  for (const auto& c : cases) EXPECT_EQ(Plain(c.text), c.result) << c.text;
}

TEST(TextTemplate, ExpressionOutputs) {
  PString out;
  // False covers two cases that the output tells apart: without an operator it is the input
  // itself, and with an operator that can't be applied to the operands it is empty.
  EXPECT_FALSE(TextTemplate::EvaluateExpression("no operator", out));
  EXPECT_EQ(out, "no operator");
  EXPECT_FALSE(TextTemplate::EvaluateExpression("12$2", out));
  EXPECT_EQ(out, "");
  // "7 " keeps its blank, so it is a text, and texts have no order.
  EXPECT_FALSE(TextTemplate::EvaluateExpression(" 7 > 3", out));
  EXPECT_EQ(out, "");
  // Blanks in front of an operand are skipped, so both sides are numbers here.
  EXPECT_TRUE(TextTemplate::EvaluateExpression(" 7> 3", out));
  EXPECT_EQ(out, "1");
}

TEST(TextTemplate, ConditionModeUnwrapsAndEvaluatesTheWhole) {
  PString out;
  TextTemplate::EvaluateParentheses("1==1", out, true);
  EXPECT_EQ(out, "1");
  // The inner pair becomes "1" and the remaining "1==1" is evaluated too, which doesn't happen
  // with condition mode off.
  TextTemplate::EvaluateParentheses("(a==a)==1", out, true);
  EXPECT_EQ(out, "1");
  TextTemplate t;
  PString replaced;
  // The unknown token becomes empty text, which equals the quoted empty text.
  t.ReplaceTokens("{Missing}==\"\"", replaced, nullptr, true, 0);
  EXPECT_EQ(replaced, "1");
}

TEST(TextTemplate, ProviderValuesAreLiteral) {
  TextTemplate t;
  auto provider = [](const char* token) -> PString {
    std::string name = token;
    if (name == "Name") return "Song (live";
    if (name == "Comment") return "{Name} and (1==1) \"q\" a|b";
    if (name == "Channels") return "2";
    if (name == "Empty") return "";
    if (name == "Album") return "Live Album";
    return "N/A";
  };
  // If the value were read as template text, its open parenthesis would bring in the "no closing
  // parenthesis" error.
  EXPECT_EQ(t.Expand("{Name}", provider), "Song (live");
  EXPECT_EQ(t.Expand("{Comment}", provider), "{Name} and (1==1) \"q\" a|b");
  // Values still serve as operands.
  EXPECT_EQ(t.Expand("({Channels}==2)", provider), "1");
  // An empty operand still gives a result, 0, and doesn't leave the condition standing in the
  // text.
  EXPECT_EQ(t.Expand("({Empty}>3)", provider), "0");
  EXPECT_EQ(t.Expand("({Album}$live)", provider), "1");
  EXPECT_EQ(t.Expand("(x=={Album})", provider), "0");
  EXPECT_EQ(t.Expand("({Album}=={Album})", provider), "1");
  // A value with operator characters stays one operand.
  EXPECT_EQ(t.Expand("({Comment}$q)", provider), "1");
}

// Answers a missing value with "" or "N/A" as the caller's flag asks, so the tests can see that
// ExpandFileTemplate passes the flag on.
PString EchoToken(const char* token, const FileEntry& entry, const FileHeader*,
                  bool missing_empty) {
  std::string t = token;
  if (t == "Name") return entry.name.c_str();
  if (t == "Width") return "640";
  if (t == "Height") return "480";
  return missing_empty ? "" : "N/A";
}

TEST(ExpandFileTemplate, LinesAndOneLineOption) {
  FileEntry entry = {};
  entry.SetName("pic.png");
  SetFileTokenFunction(EchoToken);
  EXPECT_EQ(ExpandFileTemplate("Width: {Width}|Height: {Height}", entry, nullptr, false),
            "Width: 640\nHeight: 480");
  FileHeader info(kHeaderInfo, 0, 100, nullptr, 0, kInfoOneLine, 0);
  EXPECT_EQ(ExpandFileTemplate("Width: {Width}|Height: {Height}", entry, &info, false),
            "Width: 640, Height: 480");
  EXPECT_EQ(ExpandFileTemplate("{Rating}", entry, nullptr, false), "N/A");
  EXPECT_EQ(ExpandFileTemplate("{Rating}", entry, nullptr, true), "");
  // With the flag set the missing rating is an empty operand, so the condition comes out as 0.
  EXPECT_EQ(ExpandFileTemplate("({Rating}>3)", entry, nullptr, true), "0");
  SetFileTokenFunction(nullptr);
  // With no function installed, tokens become empty text.
  EXPECT_EQ(ExpandFileTemplate("[{Name}]", entry, nullptr, false), "[]");
}

PString HostileToken(const char* token, const FileEntry& entry, const FileHeader*, bool) {
  std::string t = token;
  if (t == "Name") return entry.name.c_str();
  // The value joins its lines with "|", so the one inside the title breaks the line as well: "a|b"
  // ends up on two lines.
  if (t == "AllTags" || t == "All Tags") return "Title: a|b|Year: 1999";
  return "";
}

// A value is one literal text: its "|", braces and parentheses are the
// file's own characters, never the template's; only the tag lists keep "|"
// between their lines.
TEST(ExpandFileTemplate, ValuesStayLiteral) {
  struct Case {
    const char* name;
    const char* text;
    bool one_line;
    const char* expected;
  };
  const Case cases[] = {
      {"a|b.wav", "{Name}", false, "a|b.wav"},
      {"a|b.wav", "[{Name}]|next", false, "[a|b.wav]\nnext"},
      {"a|b.wav", "{Name}|next", true, "a|b.wav, next"},
      {"x{Name}y", "{Name}", false, "x{Name}y"},
      {"p{x|y.wav", "{Name}", false, "p{x|y.wav"},
      {"(1==1){z}.wav", "{Name}", false, "(1==1){z}.wav"},
      {"a.wav", "{AllTags}", false, "Title: a\nb\nYear: 1999"},
      {"a.wav", "{All Tags}", true, "Title: a, b, Year: 1999"},
  };
  FileHeader info(kHeaderInfo, 0, 100, nullptr, 0, kInfoOneLine, 0);
  SetFileTokenFunction(HostileToken);
  for (const Case& c : cases) {
    FileEntry entry = {};
    entry.SetName(c.name);
    EXPECT_EQ(ExpandFileTemplate(c.text, entry, c.one_line ? &info : nullptr, false), c.expected)
        << c.name << " " << c.text;
  }
  // A caller's own tokens answer first, as literally.
  FileEntry entry = {};
  entry.SetName("n");
  // Returning true claims the token; false passes it on, so {Name} is still answered by the
  // installed function with "n".
  auto own = [](const char* token, PString& value) {
    if (strcmp(token, "file") != 0) return false;
    value = "/m/a|{Name}.wav";
    return true;
  };
  EXPECT_EQ(ExpandFileTemplate("{file}|{Name}", entry, nullptr, false, own), "/m/a|{Name}.wav\nn");
  SetFileTokenFunction(nullptr);
}

TEST(TemplateHelpers, Basics) {
  // The result points into the first text and so keeps its spelling, "World". An empty search text
  // matches at the start.
  EXPECT_STREQ(FindTextNoCase("Hello World", "WORLD"), "World");
  EXPECT_STREQ(FindTextNoCase("abc", ""), "abc");
  EXPECT_EQ(FindTextNoCase("ab", "abc"), nullptr);
  const char* s = "+12";
  EXPECT_TRUE(IsIntegerText(s, s + 3));
  // The end is exclusive, so this range is a lone sign. It passes, as does the empty range below,
  // so a true result doesn't prove that there is a digit.
  EXPECT_TRUE(IsIntegerText(s, s + 1));
  EXPECT_TRUE(IsIntegerText(s, s));
  const char* t = "1 2";
  EXPECT_FALSE(IsIntegerText(t, t + 3));
  EXPECT_EQ(TemplateCharClass('7'), 1);
  EXPECT_EQ(TemplateCharClass('_'), 2);
  EXPECT_EQ(TemplateCharClass('|'), 3);
  EXPECT_EQ(TemplateCharClass('('), 0);
}

}  // namespace
