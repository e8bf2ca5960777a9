/*
 * Checks the program log, the whole-file writer for data files and the seekable file handles, all
 * against temporary folders. The log and the data files go to the documents folder, a setting
 * shared by the whole process, which the fixture points at a new folder before each test and
 * clears afterwards. The handle tests do without that setting and pass full paths.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "filemanager/model/ProgramLog.h"
#include "filemanager/operations/FileHandles.h"
#include "filemanager/operations/TempFolder.h"

class ProgramLogTest : public ::testing::Test {
 protected:
  void SetUp() override { SetDocumentsFolder(docs_.path().c_str()); }
  void TearDown() override { SetDocumentsFolder(PString()); }
  TempFolder docs_;
};

TEST_F(ProgramLogTest, LinesAreAppendedWithTimeStamps) {
  EXPECT_EQ(ProgramLogPath(), PString((docs_ / "QuorlLog.txt").c_str()));
  WriteProgramLog("ExtractAudioContent /music/a b.wav...\n", true);
  // Without a time stamp a message is added as it stands, with no line break of its own, so this
  // call and the next form one line.
  WriteProgramLog("plain", false);
  WriteProgramLog(" continued\n", false);
  std::string text = ReadText(docs_ / "QuorlLog.txt");
  std::regex line(
      R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d: ExtractAudioContent /music/a b\.wav\.\.\.\nplain continued\n)");
  EXPECT_TRUE(std::regex_match(text, line)) << text;
  // A log deleted while the program runs is made anew by the next line.
  std::filesystem::remove(docs_ / "QuorlLog.txt");
  WriteProgramLog("again\n", false);
  EXPECT_EQ(ReadText(docs_ / "QuorlLog.txt"), "again\n");
}

TEST_F(ProgramLogTest, ConcurrentWritersProduceWholeLines) {
  constexpr int kThreads = 8, kLines = 300;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t)
    writers.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) {
        std::string message = "writer " + std::to_string(t) + " line " + std::to_string(i) + " " +
                              std::string(size_t(i * 13 % 2000), char('a' + t)) + "\n";
        WriteProgramLog(message.c_str(), true);
      }
    });
  for (auto& w : writers) w.join();
  std::istringstream in(ReadText(docs_ / "QuorlLog.txt"));
  // One digit and the letters a to h fit the eight writers; raising kThreads means widening this
  // pattern too.
  std::regex whole(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d: writer (\d) line (\d+) ([a-h]*))");
  std::set<std::string> seen;
  std::string line;
  while (std::getline(in, line)) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, whole)) << line.substr(0, 60);
    int t = std::stoi(m[1]), i = std::stoi(m[2]);
    EXPECT_EQ(m[3].str(), std::string(size_t(i * 13 % 2000), char('a' + t)));
    seen.insert(m[1].str() + "/" + m[2].str());
  }
  // Each writer and line pair counts once in the set, so a single lost line leaves fewer than 8 *
  // 300 = 2400.
  EXPECT_EQ(seen.size(), size_t(kThreads * kLines));
}

TEST_F(ProgramLogTest, NothingIsWrittenWithoutAFolder) {
  // This undoes the folder set by SetUp; docs_ still exists and must stay empty.
  SetDocumentsFolder(PString());
  EXPECT_EQ(ProgramLogPath(), "");
  WriteProgramLog("lost\n", false);
  EXPECT_TRUE(std::filesystem::is_empty(docs_.path()));
}

TEST_F(ProgramLogTest, LoggingSwitch) {
  EXPECT_FALSE(IsLoggingEnabled());
  SetLoggingEnabled(true);
  EXPECT_TRUE(IsLoggingEnabled());
  // The switch outlives the test, and the first check above expects it to be off.
  SetLoggingEnabled(false);
}

TEST_F(ProgramLogTest, DataFilesAreReplacedWhole) {
  WriteDataFile("Piano.mvINST", "long first version", 18);
  // The second text is shorter than the first, so a tail left over from the old content would
  // show.
  WriteDataFile("Piano.mvINST", "v2", 2);
  EXPECT_EQ(ReadText(docs_ / "Piano.mvINST"), "v2");
  WriteDataFile("../escape.mvINST", "x", 1);
  WriteDataFile("/tmp/quorl-abs.mvINST", "x", 1);
  EXPECT_FALSE(std::filesystem::exists(docs_.path().parent_path() / "escape.mvINST"));
  EXPECT_FALSE(std::filesystem::exists("/tmp/quorl-abs.mvINST"));
}

TEST(FileHandles, OpenSeekWriteClose) {
  TempFolder dir;
  std::string path = dir / "out.bin";
  EXPECT_EQ(FileOpen(path.c_str(), 0), kInvalidFileHandle);  // must exist without 0x100
  FileHandle f = FileOpen(path.c_str(), kFileOpenCreate);
  ASSERT_NE(f, kInvalidFileHandle);
  EXPECT_EQ(FileWrite(f, "0123456789", 10), 10);
  EXPECT_EQ(FileSeek(f, 0, 2), 10);  // the end gives the size
  EXPECT_EQ(FileSeek(f, 4, 0), 4);
  EXPECT_EQ(FileWrite(f, "ab", 2), 2);
  // Writing two bytes at 4 moved the position to 6, and one step back from there is 5.
  EXPECT_EQ(FileSeek(f, -1, 1), 5);
  EXPECT_TRUE(FileClose(f));
  EXPECT_EQ(ReadText(path), "0123ab6789");
  FileHandle again = FileOpen(path.c_str(), kFileOpenWrite);
  ASSERT_NE(again, kInvalidFileHandle);
  // Opening for writing alone keeps the content, hence still 10 bytes, while the create flag below
  // empties the file.
  EXPECT_EQ(FileSeek(again, 0, 2), 10);
  FileClose(again);
  FileHandle created = FileOpen(path.c_str(), kFileOpenCreate);  // empties
  EXPECT_EQ(FileSeek(created, 0, 2), 0);
  FileClose(created);
  EXPECT_EQ(FileWrite(kInvalidFileHandle, "x", 1), -1);
  EXPECT_EQ(FileSeek(kInvalidFileHandle, 0, 0), -1);
  EXPECT_FALSE(FileClose(kInvalidFileHandle));
}
