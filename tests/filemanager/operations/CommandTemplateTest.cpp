#include <gtest/gtest.h>

#include "filemanager/operations/CommandTemplate.h"
#include "filemanager/operations/ProcessRunner.h"
#include "filemanager/operations/TempFolder.h"

namespace {

std::vector<std::string> Items(const PStringList& list) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < list.CountItems(); i++) out.emplace_back(list.ItemAt(i)->Text());
  return out;
}

PStringList Files(std::initializer_list<const char*> names) {
  PStringList list;
  for (const char* n : names) list.AddItem(new PString(n));
  return list;
}

}  // namespace

TEST(CommandTemplate, Split) {
  struct Case {
    const char* text;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"", {}},
      {"  \t ", {}},
      {"-a  -b\t-c", {"-a", "-b", "-c"}},
      {"\"a b\" 'c d'", {"a b", "c d"}},
      {"pre\"mid dle\"post", {"premid dlepost"}},
      {"\"it's\" 'say \"hi\"'", {"it's", "say \"hi\""}},
      {"\"\" x", {"", "x"}},
      {"open \"never closed", {"open", "never closed"}},
      {"C:\\Tools\\t.exe $(rm) `id` ;|&", {"C:\\Tools\\t.exe", "$(rm)", "`id`", ";|&"}},
  };
  for (const Case& c : cases) {
    PStringList args;
    SplitCommandLine(c.text, args);
    EXPECT_EQ(Items(args), c.args) << c.text;
  }
}

TEST(CommandTemplate, FileTokens) {
  struct Case {
    const char* tmpl;
    std::vector<std::string> args;
  };
  PStringList files = Files({"/music/my song.wav", "/music/b.flac"});
  const Case cases[] = {
      {"-i {file}", {"-i", "/music/my song.wav"}},
      {"-i \"{file}\"", {"-i", "/music/my song.wav"}},
      // Legacy form: the closing quote once closed the quote the value brought.
      {"-i {file} -o {filenoext}.out\"", {"-i", "/music/my song.wav", "-o", "/music/my song.out"}},
      {"{filepath}/{filenamenoext}.mp3", {"/music/my song.mp3"}},
      {"{filename}", {"my song.wav"}},
      {"--all {files} --end", {"--all", "/music/my song.wav", "/music/b.flac", "--end"}},
      {"-f={files}", {"-f=/music/my song.wav", "-f=/music/b.flac"}},
      {"{unknown} {FILE}", {"{unknown}", "{FILE}"}},
  };
  for (const Case& c : cases) {
    PStringList args;
    ExpandCommandTemplate(c.tmpl, files, args);
    EXPECT_EQ(Items(args), c.args) << c.tmpl;
  }
  EXPECT_TRUE(UsesAllFiles("x {Files}"));
  EXPECT_FALSE(UsesAllFiles("x {file}"));

  // Extensions come from the name only; values are never scanned again.
  PStringList odd = Files({"/a.b/README"});
  PStringList args;
  ExpandCommandTemplate("{filenoext} {filenamenoext}", odd, args);
  EXPECT_EQ(Items(args), (std::vector<std::string>{"/a.b/README", "README"}));
  PStringList tricky = Files({"/x/{file}.txt"});
  PStringList again;
  ExpandCommandTemplate("{file}", tricky, again, [](const PString& a) { return a + "!"; });
  EXPECT_EQ(Items(again), (std::vector<std::string>{"/x/{file}.txt!"}));
}

// Whatever a file name holds, the program receives it as one argument and no
// shell ever sees it.
TEST(CommandTemplate, HostileNamesStaySingleArguments) {
  TempFolder dir;
  const std::string names[] = {"a \"quoted\" name",
                               "it's",
                               "$(touch " + dir / "pwned" + ")",
                               "`touch " + dir / "pwned2" + "`",
                               "line\nbreak",
                               "semi;colon&|",
                               " lead"};
  PStringList files;
  for (const std::string& n : names) files.AddItem(new PString((dir / n).c_str()));
  PStringList args;
  ExpandCommandTemplate("'<%s>\\n' {files}", files, args);
  ProcessRunner runner;
  PString output = runner.RunArguments("printf", args);
  std::string expected;
  for (const std::string& n : names) expected += "<" + (dir / n) + ">\n";
  EXPECT_EQ(std::string(output.Text()), expected);
  EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
  EXPECT_FALSE(std::filesystem::exists(dir / "pwned2"));
}
