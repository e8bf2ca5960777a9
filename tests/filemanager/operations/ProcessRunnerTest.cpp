/*
 * Runs real programs such as sh, cat, sleep and printf through ProcessRunner and checks the
 * captured output, exit state and start errors. Programs and arguments are passed separately, as a
 * name and a PStringList, which the List helper builds. The exit state is read from the same
 * runner after its run has returned.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "filemanager/operations/detail/ProcessRunner.h"
#include "filemanager/operations/SystemError.h"
#include "filemanager/operations/TempFolder.h"

namespace {

PStringList List(std::initializer_list<const char*> items) {
  PStringList list;
  for (const char* item : items) list.AddItem(new PString(item));
  return list;
}

}  // namespace

TEST(ProcessRunner, ReturnsOutputAndErrorText) {
  ProcessRunner runner;
  EXPECT_EQ(runner.RunArguments("sh", List({"-c", "echo out; echo err >&2"})), "out\nerr\n");
  EXPECT_TRUE(runner.Exited());
  EXPECT_EQ(runner.ExitCode(), 0);
  ProcessRunner error_only;
  EXPECT_EQ(error_only.RunArguments("sh", List({"-c", "echo oops >&2; exit 4"})), "oops\n");
  EXPECT_EQ(error_only.ExitCode(), 4);
}

TEST(ProcessRunner, MegabyteWithNulBytesArrivesWhole) {
  TempFolder dir;
  std::string expected(1 << 20, '\0');
  // The values run from 1 to 253 and are never 0: i = 0 gives 1, i = 1 gives 132, i = 2 gives 262
  // % 253 + 1 = 10. The only NUL bytes are therefore the two set below.
  for (size_t i = 0; i < expected.size(); ++i) expected[i] = char((i * 131) % 253 + 1);
  expected[5] = '\0';
  expected[700000] = '\0';
  WriteText(dir / "data.bin", expected);
  PStringList args;
  args.AddItem(new PString((dir / "data.bin").c_str()));
  ProcessRunner runner;
  PString text = runner.RunArguments("cat", args);
  ASSERT_EQ(runner.OutputSize(), int32_t(expected.size()));
  EXPECT_EQ(memcmp(runner.Output().Data(), expected.data(), expected.size()), 0);
  // The text form ends where the first NUL byte stands.
  EXPECT_EQ(text.Length(), 5);
}

TEST(ProcessRunner, MissingProgram) {
  ProcessRunner runner;
  EXPECT_EQ(runner.StartArguments("/nonexistent/ffprobe", List({"-v"})), int32_t(0x80070002u));
  EXPECT_EQ(runner.StartArguments("quorl-no-such-program", PStringList()), kFileNotFoundStatus);
  ProcessRunner run;
  EXPECT_EQ(run.RunArguments("/nonexistent/ffprobe", List({"-hide_banner"})), "Error");
}

TEST(ProcessRunner, HungChildIsKilledAtTheTimeOut) {
  ProcessRunner runner;
  EXPECT_EQ(runner.Timeout(), 30 * 1000 * 1000);
  // The limit must run out before the child's 100 seconds do, or the run would end normally and
  // TimedOut() would be false.
  runner.SetTimeout(200 * 1000);
  EXPECT_EQ(runner.RunArguments("sleep", List({"100"})), "");
  EXPECT_TRUE(runner.TimedOut());
  EXPECT_FALSE(runner.Exited());
}

// The extractors pass the file after their options: whatever its name
// holds, it arrives as one argument.
TEST(ProcessRunner, ArgumentsStayWhole) {
  const char* names[] = {"/music/my song.wav", "/m/x\" \"--foo.wav", "/m/it's.wav",
                         "/m/a\\\".wav",       "/m/$(id);|&.wav",    "/m/line\nbreak.wav"};
  for (const char* name : names) {
    // printf repeats its format for each further argument, so each one gets its own brackets. A
    // name split in two would show as an extra pair.
    ProcessRunner runner;
    EXPECT_EQ(runner.RunArguments("printf", List({"[%s]", "-v", name})),
              PString("[-v][") + name + "]");
  }
}
