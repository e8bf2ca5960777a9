/*
 * Checks two separate ways of splitting a command line. SplitProgramCommandLine takes the program
 * off the front and fills a message with argv and argc, while SplitArguments handles argument text
 * alone and must undo JoinArguments. Their quoting differs: a closing quote ends an argument in
 * the first, but in the second the text around it joins on.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/app/PCommandLine.h"

namespace {

std::vector<std::string> Arguments(const PMessage& message) {
  std::vector<std::string> out;
  const char* text = nullptr;
  // Values under one name are read by index until the lookup fails, which also gives an empty list
  // for a message without argv.
  for (int32_t i = 0; message.FindString("argv", &text, i) == kOk; i++) out.push_back(text);
  return out;
}

}  // namespace

TEST(CommandLine, SplitTable) {
  struct Case {
    const char* line;
    bool has_message;
    std::vector<std::string> argv;
    const char* program;
    const char* argument_text;
  };
  // A bare prog.exe yields no message, yet the same name in quotes yields one holding just the
  // program. After a quoted program the argument text keeps its leading blank (" a  \t b"); after
  // an unquoted one the separating blank is dropped. A tab is skipped between arguments but does
  // not end one, so "x\ty" stays whole. A line that starts with a blank has an empty program name.
  const Case cases[] = {
      {"\"C:\\Dir\\prog.exe\"", true, {"C:\\Dir\\prog.exe"}, "C:\\Dir\\prog.exe", ""},
      {"prog.exe", false, {}, "prog.exe", ""},
      {"\"prog.exe\" a  \t b", true, {"prog.exe", "a", "b"}, "prog.exe", " a  \t b"},
      {"p x\ty", true, {"p", "x\ty"}, "p", "x\ty"},
      {"p 'my file.txt'", true, {"p", "my file.txt"}, "p", "'my file.txt'"},
      {"p \"it's here\"", true, {"p", "it's here\""}, "p", "\"it's here\""},
      {"p \"\"x", true, {"p", "", "x"}, "p", "\"\"x"},
      {"p \"never closed", true, {"p", "never closed"}, "p", "\"never closed"},
      {"p 'never closed", true, {"p", "never closed"}, "p", "'never closed"},
      {"p ab\"c d\"", true, {"p", "ab\"c d"}, "p", "ab\"c d\""},
      {"p \"a b\"c", true, {"p", "a b", "c"}, "p", "\"a b\"c"},
      {"p trailing   ", true, {"p", "trailing"}, "p", "trailing   "},
      {" a", true, {"", "a"}, "", "a"},
      {"", false, {}, "", ""},
  };
  for (const auto& c : cases) {
    PMessage message;
    CommandLineParts parts = SplitProgramCommandLine(c.line, message);
    EXPECT_EQ(parts.has_arguments_message, c.has_message) << c.line;
    EXPECT_STREQ(parts.program_path.Text(), c.program) << c.line;
    EXPECT_STREQ(parts.argument_text.Text(), c.argument_text) << c.line;
    if (!c.has_message) continue;
    EXPECT_EQ(message.what, FrameworkTag("_ARG"));
    EXPECT_EQ(Arguments(message), c.argv) << c.line;
    // argc counts the program too: "p trailing   " gives 2.
    EXPECT_EQ(message.GetInt32("argc"), int32_t(c.argv.size())) << c.line;
  }
}

TEST(CommandLine, ClosingQuoteEndsTokenWithoutBlank) {
  const char* text = "\"a b\"c";
  CommandToken token = ScanCommandToken(text, 0);
  // The offsets leave out the quotes: start is 1 and end is 4, giving the three characters of "a
  // b". next is 5, the index of the c straight after the closing quote.
  EXPECT_EQ(std::string(text + token.start, size_t(token.end - token.start)), "a b");
  EXPECT_TRUE(token.terminated);
  EXPECT_EQ(token.next, 5);
}

TEST(CommandLine, ArgumentVectorMessage) {
  // These arguments are already separate, so "b c" must pass through whole although nothing quotes
  // it.
  const char* argv[] = {"/usr/bin/quorl", "a", "b c"};
  PMessage message;
  BuildArgumentsMessage(3, argv, message);
  EXPECT_EQ(message.what, FrameworkTag("_ARG"));
  EXPECT_EQ(Arguments(message), std::vector<std::string>({"/usr/bin/quorl", "a", "b c"}));
  EXPECT_EQ(message.GetInt32("argc"), 3);
}

static std::vector<std::string> Items(const PStringList& list) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < list.CountItems(); i++) out.emplace_back(list.ItemAt(i)->Text());
  return out;
}

// The argument text a second instance forwards, and the line a user edits
// before a verb runs, split back into exactly the arguments they came from.
TEST(CommandLine, JoinedArgumentsSplitBack) {
  // Each row has something that plain joining with blanks would lose. An empty argument would
  // vanish, a blank would split its argument, and the quote in 5" floppy.img would open a group
  // that swallows the next argument.
  const std::vector<std::vector<const char*>> cases = {
      {"a", "b c", "", "x\ty"},
      {"/home/me/My Documents/file.txt"},
      {"say \"hi\" there", "two 'quoted' words"},
      {"plain"},
      {"5\" floppy.img", "next"},
      {"x\" \"--foo"},
      {"it's", "'", "\"", "''", "\"\""},
      {"C:\\dir\\", "\\", "\\\"", "a\\\\b", "ends\\"},
      {"line\nbreak", "cr\rhere", " lead", "trail "},
      {"{files}", "$(id)", "`id`", ";|&", "-rf", "(1==1)"},
      {"\"unbalanced 'mixed", "'other \"way"},
  };
  for (const auto& arguments : cases) {
    PString joined = JoinArguments(int(arguments.size()), arguments.data());
    PStringList list;
    for (const char* a : arguments) list.AddItem(new PString(a));
    // Both overloads, array and list, must produce the same text.
    EXPECT_EQ(JoinArguments(list), joined);
    PStringList split;
    SplitArguments(joined.Text(), split);
    std::vector<std::string> expected(arguments.begin(), arguments.end());
    EXPECT_EQ(Items(split), expected) << joined.Text();
  }
}

// What a person types: quotes group, a backslash escapes only inside double
// quotes and only before a quote or a backslash.
TEST(CommandLine, SplitArgumentsTable) {
  struct Case {
    const char* text;
    std::vector<std::string> args;
  };
  // Quotes need not surround a whole argument: pre"mid dle"post is one argument, premid dlepost.
  // An empty pair of quotes still makes an argument, while blanks alone make none. Shell
  // characters such as $ and ; have no meaning here.
  const Case cases[] = {
      {"", {}},
      {" \t\n ", {}},
      {"-a  -b\t-c\n-d", {"-a", "-b", "-c", "-d"}},
      {"\"a b\" 'c d'", {"a b", "c d"}},
      {"pre\"mid dle\"post", {"premid dlepost"}},
      {"\"it's\" 'say \"hi\"'", {"it's", "say \"hi\""}},
      {"\"\" x ''", {"", "x", ""}},
      {"open \"never closed", {"open", "never closed"}},
      {"C:\\Tools\\t.exe \"C:\\dir\"", {"C:\\Tools\\t.exe", "C:\\dir"}},
      {"\"a\\\"b\" 'a\\\"b'", {"a\"b", "a\\\"b"}},
      {"$(rm) `id` ;|&", {"$(rm)", "`id`", ";|&"}},
  };
  for (const Case& c : cases) {
    PStringList args;
    SplitArguments(c.text, args);
    EXPECT_EQ(Items(args), c.args) << c.text;
  }
}
