#include <gtest/gtest.h>

#include <cstring>

#include "filemanager/model/FileEntry.h"
#include "filemanager/operations/detail/CommandTemplate.h"
#include "filemanager/operations/detail/ProcessRunner.h"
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
      // File tokens are matched ignoring case, as {files} always was.
      {"{unknown} {FILE} {Files}",
       {"{unknown}", "/music/my song.wav", "/music/my song.wav", "/music/b.flac"}},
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
  ExpandCommandTemplate("{file}", tricky, again);
  EXPECT_EQ(Items(again), (std::vector<std::string>{"/x/{file}.txt"}));
}

// With the display template in play, the template is expanded first and the
// file values go in last: nothing in a name is read as a token, a condition
// or a line break, and a name that a program could take for an option is
// passed as "./name".
TEST(CommandTemplate, FileValuesAreInsertedLast) {
  struct Case {
    const char* file;
    const char* tmpl;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"/m/a{Name}b.wav", "{file}", {"/m/a{Name}b.wav"}},
      {"/m/a{Name}b.wav", "--in={file}", {"--in=/m/a{Name}b.wav"}},
      {"/m/p{x|y.wav", "{filepath}/{filenamenoext}.mp3", {"/m/p{x|y.mp3"}},
      {"/m/(1==1){z}.wav", "{filename}", {"(1==1){z}.wav"}},
      {"/m/(1==1){z}.wav", "[{Tag}]{filenoext}", {"[T]/m/(1==1){z}"}},
      {"/m/a|b.wav", "{FILE}|{Tag}", {"/m/a|b.wav\nT"}},
      {"/m/--output=evil.wav", "{filename}", {"./--output=evil.wav"}},
      {"/m/--output=evil.wav", "{FileNameNoExt}.mp3", {"./--output=evil.mp3"}},
      {"/m/-x.wav", "-i {file} {filename}", {"-i", "/m/-x.wav", "./-x.wav"}},
      {"/m/-x.wav", "x{filename}", {"x-x.wav"}},
  };
  SetFileTokenFunction([](const char* token, const FileEntry&, const FileHeader*, bool) {
    return PString(strcmp(token, "Tag") == 0 ? "T" : "?");
  });
  FileEntry entry = {};
  for (const Case& c : cases) {
    PStringList files = Files({c.file});
    for (bool with_template : {false, true}) {
      if (!with_template && strchr(c.tmpl, '[')) continue;
      if (!with_template && strchr(c.tmpl, '|')) continue;
      PStringList args;
      ArgumentTemplate more = [&](const PString& arg, const OwnTokenFunction& own) {
        return ExpandFileTemplate(arg, entry, nullptr, true, own);
      };
      ExpandCommandTemplate(c.tmpl, files, args, with_template ? more : nullptr);
      EXPECT_EQ(Items(args), c.args) << c.file << " " << c.tmpl << " " << with_template;
    }
  }
  SetFileTokenFunction(nullptr);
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
