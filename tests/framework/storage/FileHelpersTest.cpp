#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "framework/storage/FileHelpers.h"
#include "framework/storage/PBuffer.h"
#include "framework/storage/StorageTestUtil.h"
#include "platform/ChildProcess.h"
#include "platform/ReferencePython.h"

class FileHelpers : public testing::Test {
 protected:
  TempFolder folder;
};

TEST_F(FileHelpers, WholeFiles) {
  std::string exact(kMaxWholeFileSize, 'x');
  folder.Write("exact", exact);
  void* block = nullptr;
  EXPECT_EQ(ReadWholeFile(folder.Path("exact").c_str(), &block), kMaxWholeFileSize);
  std::free(block);
  block = nullptr;
  folder.Write("over", exact + "y");
  EXPECT_EQ(ReadWholeFile(folder.Path("over").c_str(), &block), -1);
  EXPECT_EQ(block, nullptr);
  folder.Write("empty", "");
  EXPECT_EQ(ReadWholeFile(folder.Path("empty").c_str(), &block), 0);
  EXPECT_NE(block, nullptr);
  std::free(block);
  EXPECT_EQ(ReadWholeFile(folder.Path("none").c_str(), &block), -1);

  EXPECT_EQ(WriteFileBytes(folder.Path("w").c_str(), "12345", 5), 5);
  char out[8] = {};
  EXPECT_EQ(ReadFileBytes(folder.Path("w").c_str(), out, 3), 3);
  EXPECT_STREQ(out, "123");
  EXPECT_EQ(ReadFileBytes(folder.Path("w").c_str(), out, 8), 5);
  EXPECT_EQ(WriteFileBytes(folder.Path("w").c_str(), "ab", 2), 2);
  EXPECT_EQ(folder.Read("w"), "ab");
  EXPECT_EQ(WriteFileBytes(folder.Path("no/such/dir").c_str(), "ab", 2), -1);
}

TEST_F(FileHelpers, ExistenceAndStatus) {
  folder.Write("f", "abc");
  mkdir(folder.Path("d").c_str(), 0755);
  EXPECT_TRUE(FileExists(folder.Path("f").c_str()));
  EXPECT_FALSE(FileExists(folder.Path("d").c_str()));
  EXPECT_FALSE(FileExists(folder.Path("x").c_str()));
  EXPECT_TRUE(PathExists(folder.Path("d").c_str()));
  EXPECT_FALSE(PathExists(folder.Path("x").c_str()));
  EXPECT_TRUE(IsDirectoryPath(folder.Path("d").c_str()));
  EXPECT_FALSE(IsDirectoryPath(folder.Path("f").c_str()));
  EXPECT_TRUE(CanOpenForWriting(folder.Path("f").c_str()));

  int32_t is_dir = -1;
  int64_t size = -1, created = 0, written = 0;
  ASSERT_TRUE(StatPath(folder.Path("f").c_str(), &is_dir, &size, &created, &written));
  EXPECT_EQ(is_dir, 0);
  EXPECT_EQ(size, 3);
  EXPECT_GT(written, 1600000000);
  EXPECT_TRUE(StatPath(folder.Path("d").c_str(), &is_dir));
  EXPECT_EQ(is_dir, 1);
  EXPECT_FALSE(StatPath(folder.Path("x").c_str()));
}

TEST_F(FileHelpers, Handles) {
  std::string path = folder.Path("h");
  platform::FileHandle h = OpenFileUTF8(path.c_str(), 0x8322, 420);
  ASSERT_NE(h, platform::kInvalidFile);
  EXPECT_EQ(WriteHandle(h, "hello", 5), 5);
  EXPECT_EQ(SeekHandle(h, 1, 0), 1);
  char out[4] = {};
  EXPECT_EQ(ReadHandle(h, out, 3), 3);
  EXPECT_EQ(std::string(out, 3), "ell");
  EXPECT_EQ(SeekHandle(h, 0, 2), 5);
  CloseFileHandle(h);
  platform::FileHandle r = OpenFileUTF8(path.c_str(), 0x8020, 420);
  ASSERT_NE(r, platform::kInvalidFile);
  EXPECT_EQ(WriteHandle(r, "x", 1), -1);
  CloseFileHandle(r);
  EXPECT_EQ(OpenFileUTF8(folder.Path("none").c_str(), 0x8022), platform::kInvalidFile);
}

TEST_F(FileHelpers, CreateDirectoryPath) {
  std::string deep = folder.Path("a/b/c");
  EXPECT_EQ(CreateDirectoryPath(deep.c_str()), 0);
  EXPECT_TRUE(IsDirectoryPath(deep.c_str()));
  EXPECT_EQ(CreateDirectoryPath(deep.c_str()), 0);  // exists: nothing changes
  folder.Write("file", "x");
  EXPECT_EQ(CreateDirectoryPath(folder.Path("file/sub").c_str()), -1);
  EXPECT_EQ(CreateDirectoryPath(folder.Path("file").c_str()), -1);  // a file, not a folder
  EXPECT_TRUE(CreateDirectoryUTF8(folder.Path("one").c_str()));
  EXPECT_FALSE(CreateDirectoryUTF8(folder.Path("one").c_str()));
}

TEST_F(FileHelpers, CopyNeverOverwritesWhenAsked) {
  folder.Write("src.txt", "source");
  mkdir(folder.Path("to").c_str(), 0755);
  EXPECT_TRUE(CopyFileUTF8(folder.Path("src.txt").c_str(), folder.Path("to").c_str(), true));
  EXPECT_EQ(folder.Read("to/src.txt"), "source");
  folder.Write("to/src.txt", "kept");
  EXPECT_FALSE(CopyFileUTF8(folder.Path("src.txt").c_str(), folder.Path("to").c_str(), true));
  EXPECT_EQ(folder.Read("to/src.txt"), "kept");
  EXPECT_TRUE(CopyFileUTF8(folder.Path("src.txt").c_str(), folder.Path("to").c_str(), false));
  EXPECT_EQ(folder.Read("to/src.txt"), "source");

  mkdir(folder.Path("tree").c_str(), 0755);
  mkdir(folder.Path("tree/skip").c_str(), 0755);
  folder.Write("tree/one", "1");
  folder.Write("tree/two", "2");
  EXPECT_TRUE(CopyIntoDirectory(folder.Path("tree").c_str(), folder.Path("to").c_str()));
  EXPECT_EQ(folder.List("to/tree"), (std::vector<std::string>{"one", "two"}));
  EXPECT_FALSE(CopyIntoDirectory(folder.Path("tree").c_str(), folder.Path("to").c_str()));
  EXPECT_FALSE(CopyIntoDirectory(folder.Path("src.txt").c_str(), folder.Path("to").c_str()));
}

TEST(FileNameText, PatternsAndCleanUp) {
  struct Case {
    const char* name;
    const char* pattern;
    bool match;
  };
  const Case cases[] = {
      {"song.MP3", "*.mp3", true},
      {"songmp3", "*.mp3", true},
      {"a.txt", "*.mp3", false},
      {"file_black_x", "*_x", true},
      {"Name", "name", true},
      {"e", "*.mp3", false},
      {"", "*", true},
      {"ab", "xab", false},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchPattern(c.name, c.pattern), c.match) << c.name;

  char text[] = "a:b?c\"*<>|/\\";
  SanitizeFileNameInPlace(text);
  EXPECT_STREQ(text, "a:b_c_____/\\");
  char path[] = "a/b/c";
  SlashesToBackslashes(path);
  EXPECT_STREQ(path, "a\\b\\c");
}

TEST_F(FileHelpers, BitmapsWrittenAndRead) {
  // 3 x 2, rows from the top: red, green, blue / white, black, grey.
  const uint32_t pixels[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF,
                              0xFFFFFFFF, 0xFF000000, 0xFF808080};
  uint32_t copy[6];
  std::memcpy(copy, pixels, sizeof copy);
  std::string path = folder.Path("image.bmp");
  ASSERT_EQ(WriteBMP(path.c_str(), 3, 2, copy), 1);
  EXPECT_EQ(std::memcmp(copy, pixels, sizeof copy), 0);  // the caller's rows are untouched
  std::string file = folder.Read("image.bmp");
  ASSERT_EQ(file.size(), 78u);
  EXPECT_EQ(file.substr(0, 2), "BM");
  uint32_t first_stored;
  std::memcpy(&first_stored, file.data() + 54, 4);
  EXPECT_EQ(first_stored, 0xFFFFFFFFu);  // bottom row first

  void* data = nullptr;
  int32_t w = 0, h = 0, bits = 0;
  LoadedBitmap* image = LoadBMP(path.c_str(), &data, &w, &h, &bits);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(w, 3);
  EXPECT_EQ(h, 2);
  EXPECT_EQ(bits, 32);
  EXPECT_EQ(std::memcmp(data, pixels, sizeof pixels), 0);
  delete image;

  // 24 bits: rows padded to 12 bytes.
  const uint8_t rgb[18] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
  ASSERT_EQ(WriteBMP24(folder.Path("rgb.bmp").c_str(), 3, 2, rgb), 1);
  EXPECT_EQ(folder.Read("rgb.bmp").size(), 78u);
  image = LoadBMP(folder.Path("rgb.bmp").c_str());
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->row_bytes, 12);
  EXPECT_EQ(std::memcmp(image->pixels.data(), rgb, 9), 0);
  EXPECT_EQ(std::memcmp(image->pixels.data() + 12, rgb + 9, 9), 0);
  delete image;

  EXPECT_EQ(WriteBMP(path.c_str(), 0, 2, pixels), 0);
  EXPECT_EQ(WriteBMP(path.c_str(), 3, 2, nullptr), 0);
  EXPECT_EQ(WriteBMP(folder.Path("no/dir/x.bmp").c_str(), 3, 2, pixels), 0);
}

TEST_F(FileHelpers, BitmapStandardToolOpensIt) {
  const uint32_t pixels[4] = {0xFF112233, 0xFF445566, 0xFF778899, 0xFFAABBCC};
  std::string path = folder.Path("tool.bmp");
  ASSERT_EQ(WriteBMP(path.c_str(), 2, 2, pixels), 1);
  if (platform::FindProgram("/usr/bin/python3").empty()) GTEST_SKIP() << "no python3";
  // The standard library's image-type probe and a plain struct read of the header.
  const reference_python::Run run = reference_python::RunScript(
      "import warnings;warnings.simplefilter('ignore');"
      "import imghdr,struct,sys;assert imghdr.what(sys.argv[1])=='bmp';"
      "d=open(sys.argv[1],'rb').read();"
      "assert d[:2]==b'BM';f,=struct.unpack('<I',d[2:6]);o,=struct.unpack('<I',d[10:14]);"
      "h,w,hh,p,b=struct.unpack('<IiiHH',d[14:30]);"
      "assert f==len(d)==o+w*hh*4 and h==40 and (w,hh,p,b)==(2,2,1,32)",
      {path});
  EXPECT_TRUE(run.ok) << run.output;
}

TEST_F(FileHelpers, HostileBitmapsAreRefusedOrBounded) {
  // A valid 2 x 2 header followed by far more bytes than the image needs.
  PBuffer b;
  b.WriteUInt8('B').WriteUInt8('M').WriteInt32(0).WriteInt32(0).WriteInt32(54);
  b.WriteInt32(40).WriteInt32(2).WriteInt32(2).WriteInt16(1).WriteInt16(32).WriteInt32(0);
  b.WriteInt32(16).WriteInt32(0).WriteInt32(0).WriteInt32(0).WriteInt32(0);
  for (int i = 0; i < 1000; ++i) b.WriteInt32(i);
  ASSERT_EQ(b.WriteToFile(folder.Path("long.bmp").c_str()), kOk);
  LoadedBitmap* image = LoadBMP(folder.Path("long.bmp").c_str());
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->pixels.size(), 16u);
  delete image;

  struct Patch {
    int32_t offset;
    int32_t value;
    int width;
  };
  const Patch patches[] = {
      {18, 0, 4},        // width 0
      {18, -5, 4},       // negative width
      {18, 1 << 20, 4},  // absurd width
      {22, 0, 4},        // height 0
      {28, 7, 2},        // 7 bits per pixel
      {30, 1, 4},        // run-length compression
      {14, 12, 4},       // a header too small
      {14, 100000, 4},   // a header larger than the file
      {46, 100000, 4},   // more palette colours than the depth allows
  };
  for (const Patch& p : patches) {
    PBuffer bad(b);
    std::memcpy(bad.data + p.offset, &p.value, size_t(p.width));
    std::string name = "bad" + std::to_string(p.offset) + ".bmp";
    ASSERT_EQ(bad.WriteToFile(folder.Path(name).c_str()), kOk);
    if (p.offset == 46) {
      // Only meaningful at 8 bits per pixel.
      int16_t eight = 8;
      std::memcpy(bad.data + 28, &eight, 2);
      ASSERT_EQ(bad.WriteToFile(folder.Path(name).c_str()), kOk);
    }
    EXPECT_EQ(LoadBMP(folder.Path(name).c_str()), nullptr) << p.offset;
  }
  // A file cut inside its pixels loads with the missing rows zeroed.
  PBuffer owned;
  owned.WriteBytes(b.data, 54 + 8);
  ASSERT_EQ(owned.WriteToFile(folder.Path("cut.bmp").c_str()), kOk);
  image = LoadBMP(folder.Path("cut.bmp").c_str());
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->pixels.size(), 16u);
  delete image;
  folder.Write("tiny.bmp", "BM");
  EXPECT_EQ(LoadBMP(folder.Path("tiny.bmp").c_str()), nullptr);
}

TEST_F(FileHelpers, CanOpenForWritingSeesOtherOpeners) {
  std::string path = folder.Write("held", "x");
  {
    // Without lease support the file system cannot tell who holds a file.
    int probe = open(path.c_str(), O_RDWR);
    ASSERT_GE(probe, 0);
    bool leases = fcntl(probe, F_SETLEASE, F_WRLCK) == 0;
    close(probe);
    if (!leases) GTEST_SKIP() << "no leases on this file system";
  }
  int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  bool while_held = CanOpenForWriting(path.c_str());
  close(fd);
  EXPECT_TRUE(CanOpenForWriting(path.c_str()));
  EXPECT_FALSE(while_held);
  EXPECT_FALSE(CanOpenForWriting(folder.Path("none").c_str()));
}
