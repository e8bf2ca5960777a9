/*
 * Renders small icons with the icon store off to get reference pixels, then with it on, and checks
 * that pictures read back from its file are the same bytes. The store is one shared state for the
 * whole process, switched by EnableRenderedIconStore, so the order of calls matters: draw to fill
 * it, flush to write the file, restart to read the file again, and only then look for hits. Other
 * tests change the key, the file's bytes or the library stamp and expect a miss followed by a
 * normal render.
 */
#include "graphics/icons/RenderedIconStore.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "framework/support/FourCC.h"
#include "graphics/GraphicsTestSupport.h"
#include "graphics/icons/IconTemplates.h"
#include "graphics/icons/Icons.h"
#include "graphics/icons/SvgRaster.h"
#include "tests/platform/TemporaryFolder.h"

namespace {

namespace fs = std::filesystem;

constexpr char kCircle[] =
    "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 10'>"
    "<circle cx='5' cy='5' r='4' fill='rgb(40,120,200)' fill-opacity='0.6'/></svg>";
// The fractional edges fall between pixels, so the picture also holds partly covered pixels, not
// just full and empty ones.
constexpr char kSquare[] =
    "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 10'>"
    "<rect x='1.3' y='2.2' width='6.1' height='5' fill='#c03'/></svg>";

// A file that can't be opened gives an empty vector, because the stream's iterator is at its end
// from the start.
std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream closes at the end of the statement, so the bytes are in the file before a
// caller restarts the store or calls stat.
void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Sizes are compared first, so the byte count of one bitmap is a valid length for both. A bitmap
// without pixels equals nothing, not even another one like it.
bool SamePixels(const PBitmap& a, const PBitmap& b) {
  return a.width == b.width && a.height == b.height && a.pixels && b.pixels &&
         std::memcmp(a.pixels, b.pixels, size_t(a.ByteSize())) == 0;
}

std::unique_ptr<PBitmap> Blank(int32_t width, int32_t height) {
  auto bitmap = std::make_unique<PBitmap>();
  bitmap->Create(PRect(0, 0, float(width), float(height)), 4);
  return bitmap;
}

// Goes through RasterizeSvgInto, which also looks in the store and keeps its result there when the
// store is on. Tests therefore call it for a reference while the store is off, and ignore the
// result when they only want to fill the store.
std::unique_ptr<PBitmap> Fitted(const char* svg, int32_t width, int32_t height) {
  auto bitmap = Blank(width, height);
  EXPECT_EQ(RasterizeSvgInto(svg, std::strlen(svg), *bitmap), kOk);
  return bitmap;
}

// Each test has its own cache folder and leaves the store off.
class RenderedIconStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartFonts();
    std::string pattern = TemporaryFolderTemplate("quorl_icon_store_");
    // mkdtemp writes the chosen name into the string itself, so the folder can be taken from the
    // pattern only after this call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    file_ = folder_ + "/cache/rendered-icons";
  }
  void TearDown() override {
    // The store is turned off before its folder goes, so that nothing still points there when the
    // next test starts.
    EnableRenderedIconStore("", false);
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  // As the next run of the program: the store reads the file afresh.
  void Restart() { EnableRenderedIconStore(folder_ + "/cache", false); }

  std::string folder_;
  // The file the store writes on a flush. SetUp only names it; the cache folder does not exist
  // until the store makes it.
  std::string file_;
};

TEST_F(RenderedIconStoreTest, StoredPicturesAreTheRenderedPixelsByteForByte) {
  struct Case {
    uint32_t code;
    uint32_t color;
    int32_t height, width;
  };
  // Neighbouring rows differ in colour, height or width alone, so a lookup that ignored one of
  // these could return a picture that fails the comparison.
  const Case cases[] = {
      {FrameworkTag("dbas"), 0xFF202020, 16, 0}, {FrameworkTag("dbas"), 0xFFD02020, 16, 0},
      {FrameworkTag("dbas"), 0xFF202020, 24, 0}, {FrameworkTag("dbas"), 0xFF202020, 24, 36},
      {FrameworkTag("dbas"), 0x80FFFFFF, 48, 0},
  };
  int32_t template_count = 0;
  const IconTemplate* rows = IconTemplates(&template_count);
  // The loop below steps by a quarter of the count. With fewer than four templates that step would
  // be 0 and the loop would not end.
  ASSERT_GT(template_count, 3);
  std::vector<Case> table(std::begin(cases), std::end(cases));
  // Samples rows across the whole list: 10 templates give a step of 2 and rows 0, 2, 4, 6 and 8.
  for (int32_t i = 0; i < template_count; i += template_count / 4)
    table.push_back({rows[i].code, 0xFF3366AA, 20, 0});

  EnableRenderedIconStore("", false);
  std::vector<std::unique_ptr<PBitmap>> reference;
  for (const Case& c : table) reference.push_back(RenderIconUncached(c.code, c.color, c.height, c.width));

  // No file exists yet, so this pass renders the pictures and hands them to the store. They must
  // already equal the references here.
  Restart();
  for (size_t i = 0; i < table.size(); ++i) {
    auto first = RenderIconUncached(table[i].code, table[i].color, table[i].height, table[i].width);
    ASSERT_TRUE(SamePixels(*first, *reference[i])) << i;
  }
  ASSERT_TRUE(FlushRenderedIconStore());
  ASSERT_TRUE(fs::exists(file_));

  // Starting afresh after the flush means the pictures can only come from the file.
  Restart();
  const int64_t hits = RenderedIconStoreHits();
  for (size_t i = 0; i < table.size(); ++i) {
    auto loaded = RenderIconUncached(table[i].code, table[i].color, table[i].height, table[i].width);
    EXPECT_TRUE(SamePixels(*loaded, *reference[i])) << i;
  }
  // Equal pixels alone would not prove a load, since a miss renders the same picture. One hit per
  // row does.
  EXPECT_EQ(RenderedIconStoreHits() - hits, int64_t(table.size()));
}

TEST_F(RenderedIconStoreTest, UserFileIconsComeBackTheSame) {
  const std::string svg_path = folder_ + "/icon.svg";
  {
    // The inner block closes the stream, so the whole document is on disk before it is rendered.
    std::ofstream out(svg_path);
    out << "<svg xmlns='http://www.w3.org/2000/svg' width='20' height='20'>"
           "<path d='M2 2 L18 4 L9 17 Z' fill='black'/></svg>";
  }
  EnableRenderedIconStore("", false);
  auto plain = RenderSvgFileRecolored(svg_path.c_str(), 0, 32, 0);
  auto tinted = RenderSvgFileRecolored(svg_path.c_str(), 0xFF10A040, 32, 0);
  Restart();
  // Called only to fill the store; the two colours must become two entries, as the hit count of 2
  // at the end requires.
  RenderSvgFileRecolored(svg_path.c_str(), 0, 32, 0);
  RenderSvgFileRecolored(svg_path.c_str(), 0xFF10A040, 32, 0);
  ASSERT_TRUE(FlushRenderedIconStore());
  Restart();
  const int64_t hits = RenderedIconStoreHits();
  EXPECT_TRUE(SamePixels(*RenderSvgFileRecolored(svg_path.c_str(), 0, 32, 0), *plain));
  EXPECT_TRUE(SamePixels(*RenderSvgFileRecolored(svg_path.c_str(), 0xFF10A040, 32, 0), *tinted));
  EXPECT_EQ(RenderedIconStoreHits() - hits, 2);
}

TEST_F(RenderedIconStoreTest, OtherBytesOrSizeOrKindMiss) {
  Restart();
  Fitted(kCircle, 16, 16);
  ASSERT_TRUE(FlushRenderedIconStore());
  Restart();
  auto hit = Blank(16, 16);
  // The unchanged key has to hit first, otherwise the misses below would prove nothing. The
  // picture found is also compared with the changed one at the end.
  EXPECT_TRUE(FindRenderedIcon(kCircle, std::strlen(kCircle), kRenderedIconFitted, *hit));
  std::string changed = kCircle;
  // The digit sits 3 characters after the start of the match, and replacing it keeps the length
  // the same, so only the content tells the documents apart.
  changed[changed.find("r='4'") + 3] = '3';
  // Each row departs from the stored entry in one respect: content, width, height, kind, or one
  // more byte at the end.
  const struct {
    std::string svg;
    int32_t width, height;
    uint16_t kind;
  } misses[] = {
      {changed, 16, 16, kRenderedIconFitted},
      {kCircle, 17, 16, kRenderedIconFitted},
      {kCircle, 16, 17, kRenderedIconFitted},
      {kCircle, 16, 16, kRenderedIconFile},
      {std::string(kCircle) + " ", 16, 16, kRenderedIconFitted},
  };
  for (const auto& m : misses) {
    auto bitmap = Blank(m.width, m.height);
    EXPECT_FALSE(FindRenderedIcon(m.svg.data(), m.svg.size(), m.kind, *bitmap))
        << m.width << "x" << m.height << " kind " << m.kind;
  }
  // A miss renders the changed document, not the stored one.
  auto off = Blank(16, 16);
  EnableRenderedIconStore("", false);
  ASSERT_EQ(RasterizeSvgInto(changed.data(), changed.size(), *off), kOk);
  Restart();
  auto on = Blank(16, 16);
  ASSERT_EQ(RasterizeSvgInto(changed.data(), changed.size(), *on), kOk);
  EXPECT_TRUE(SamePixels(*on, *off));
  EXPECT_FALSE(SamePixels(*on, *hit));
}

TEST_F(RenderedIconStoreTest, DamagedOrUnknownFilesFallBackAndAreRewritten) {
  EnableRenderedIconStore("", false);
  auto reference = Fitted(kSquare, 24, 24);
  Restart();
  Fitted(kSquare, 24, 24);
  ASSERT_TRUE(FlushRenderedIconStore());
  const std::vector<uint8_t> good = ReadAll(file_);
  // 24 * 24 * 4 is 2304 bytes, so the cuts and offsets used below lie within the file.
  ASSERT_GT(good.size(), size_t(24 * 24 * 4));

  // Starts from the good bytes on each call, so one case's damage does not carry over to another.
  auto with = [&](size_t at, uint8_t value) {
    std::vector<uint8_t> b = good;
    b[at] = value;
    return b;
  };
  std::string libraries;
  std::vector<RenderedIconRecord> records;
  ASSERT_TRUE(ParseRenderedIconFile(good.data(), good.size(), &libraries, &records));
  // The file opens with 16 bytes of header, then the library text, then the first record. The
  // record cases count their offsets from here.
  const size_t record_at = 16 + libraries.size();
  // The flipped pixel bit leaves tags, versions and lengths intact, so only a check of the content
  // can refuse it. The "random" bytes follow a fixed formula and are the same in each run.
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"cut in the header", std::vector<uint8_t>(good.begin(), good.begin() + 10)},
      {"cut in the pixels", std::vector<uint8_t>(good.begin(), good.end() - 100)},
      {"trailing bytes", [&] { auto b = good; b.push_back(0); return b; }()},
      {"other file tag", with(0, 'X')},
      {"other file version", with(4, 2)},
      {"huge count", with(11, 0x7F)},
      {"other record tag", with(record_at, 'x')},
      {"other record version", with(record_at + 4, 9)},
      {"unknown kind", with(record_at + 6, 7)},
      {"pixel damaged", with(good.size() - 5, uint8_t(good[good.size() - 5] ^ 0x40))},
      {"other libraries", with(16 + 1, 'X')},
      {"random", [] { std::vector<uint8_t> b(5000); for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(i * 131 + 7); return b; }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Must come before Restart, which is what makes the store read these bytes.
    WriteAll(file_, c.bytes);
    Restart();
    auto probe = Blank(24, 24);
    EXPECT_FALSE(FindRenderedIcon(kSquare, std::strlen(kSquare), kRenderedIconFitted, *probe));
    auto drawn = Blank(24, 24);
    ASSERT_EQ(RasterizeSvgInto(kSquare, std::strlen(kSquare), *drawn), kOk);
    EXPECT_TRUE(SamePixels(*drawn, *reference));
    ASSERT_TRUE(FlushRenderedIconStore());
    const std::vector<uint8_t> rewritten = ReadAll(file_);
    ASSERT_TRUE(ParseRenderedIconFile(rewritten.data(), rewritten.size(), &libraries, &records));
    // Exactly one record means that the new file holds the picture just drawn and nothing taken
    // over from the damaged one.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(RenderedIconLibrariesCurrent(libraries));
  }
}

TEST_F(RenderedIconStoreTest, PicturesOfOtherLibraryFilesAreRefused) {
  const std::string library = folder_ + "/libfake.so";
  WriteAll(library, {1, 2, 3});
  struct stat st;
  ASSERT_EQ(stat(library.c_str(), &st), 0);
  // One line per library: path, size and modification time in nanoseconds, parted by tabs. A time
  // of 2 s and 5 ns is written as 2000000005.
  const std::string stamp = library + "\t3\t" +
                            std::to_string(int64_t(st.st_mtim.tv_sec) * 1000000000 +
                                           st.st_mtim.tv_nsec) + "\n";
  EXPECT_TRUE(RenderedIconLibrariesCurrent(stamp));
  WriteAll(library, {1, 2, 3, 4});  // a new version of the library
  // The size went from 3 to 4, so the stamp is stale even if both writes fall on the same file
  // time.
  EXPECT_FALSE(RenderedIconLibrariesCurrent(stamp));
  // An empty list, a relative path, a line without its time, a bare path and a file that does not
  // exist are all refused.
  for (const std::string& bad :
       {std::string(), std::string("relative.so\t3\t1\n"), library + "\t3\n", library,
        folder_ + "/missing.so\t3\t1\n"})
    EXPECT_FALSE(RenderedIconLibrariesCurrent(bad)) << bad;
}

TEST_F(RenderedIconStoreTest, TheFileStaysBoundedAndKeepsThisRunsPicturesFirst) {
  Restart();
  Fitted(kCircle, 16, 16);  // the rasteriser's libraries are open from here on
  // Ten large pictures (1 MB each) do not fit; the file keeps the first used.
  std::vector<std::string> documents;
  for (int i = 0; i < 10; ++i) {
    // The number in the trailing comment gives each document its own key, and the pixel bytes are
    // set to the same number. No rendering is needed, as the pictures are handed over directly.
    documents.push_back(std::string(kSquare) + "<!-- " + std::to_string(i) + " -->");
    auto big = Blank(kRenderedIconMaxSide, kRenderedIconMaxSide);
    std::memset(big->pixels, i, size_t(big->ByteSize()));
    KeepRenderedIcon(documents.back().data(), documents.back().size(), kRenderedIconFitted, *big);
  }
  // One pixel over the side limit. KeepRenderedIcon must drop it, and the last lookup confirms
  // that it never reached the file.
  auto too_big = Blank(kRenderedIconMaxSide + 1, 4);
  KeepRenderedIcon(kSquare, std::strlen(kSquare), kRenderedIconFitted, *too_big);
  ASSERT_TRUE(FlushRenderedIconStore());
  EXPECT_LE(int64_t(fs::file_size(file_)), kRenderedIconFileWriteLimit);
  Restart();
  auto probe = Blank(16, 16);
  EXPECT_TRUE(FindRenderedIcon(kCircle, std::strlen(kCircle), kRenderedIconFitted, *probe));
  auto big = Blank(kRenderedIconMaxSide, kRenderedIconMaxSide);
  EXPECT_TRUE(FindRenderedIcon(documents[0].data(), documents[0].size(), kRenderedIconFitted, *big));
  EXPECT_EQ(big->pixels[1000], 0);
  // The last document was kept after the limit was used up, so it is the one left out, while the
  // circle and document 0 stay.
  EXPECT_FALSE(FindRenderedIcon(documents[9].data(), documents[9].size(), kRenderedIconFitted, *big));
  EXPECT_FALSE(FindRenderedIcon(kSquare, std::strlen(kSquare), kRenderedIconFitted, *too_big));
}

// Windows draw their icons on their own threads: finds, keeps and writes
// may meet, and every thread still gets the rendered pixels.
TEST_F(RenderedIconStoreTest, ThreadsShareTheStore) {
  EnableRenderedIconStore("", false);
  const int32_t sizes[] = {12, 16, 20, 24};
  std::vector<std::unique_ptr<PBitmap>> reference;
  for (int32_t size : sizes) reference.push_back(Fitted(kCircle, size, size));
  // The first round begins without a file, so the threads render and keep. The second begins with
  // the file flushed at the end of the first, so they can find.
  for (int round = 0; round < 2; ++round) {
    Restart();
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&, t] {
        for (size_t i = 0; i < std::size(sizes); ++i) {
          // Each thread starts at a different size: thread 1 draws 16, 20, 24, 12 while thread 0
          // draws 12, 16, 20, 24.
          const size_t k = (i + size_t(t)) % std::size(sizes);
          auto drawn = Blank(sizes[k], sizes[k]);
          if (RasterizeSvgInto(kCircle, std::strlen(kCircle), *drawn) != kOk ||
              !SamePixels(*drawn, *reference[k]))
            ++wrong;
          // Only one thread writes, so its flushes run while the others find and keep.
          if (t == 0) FlushRenderedIconStore();
        }
      });
    // The threads hold references to locals of this test, so they must end before the count is
    // read and the round closes.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0) << "round " << round;
    ASSERT_TRUE(FlushRenderedIconStore());
  }
}

TEST_F(RenderedIconStoreTest, OffStoreNeitherReadsNorWrites) {
  EnableRenderedIconStore("", false);
  EXPECT_EQ(RenderedIconStorePath(), "");
  Fitted(kCircle, 16, 16);
  // With the store off there is nothing to write, and that counts as success.
  EXPECT_TRUE(FlushRenderedIconStore());
  EXPECT_FALSE(fs::exists(folder_ + "/cache"));
}

TEST(RenderedIconFolder, FollowsTheCacheVariable) {
  const char* old_cache = getenv("XDG_CACHE_HOME");
  // Copied because setenv may invalidate the pointer from getenv. Afterwards the pointer serves
  // only to tell an unset variable from an empty one.
  const std::string saved = old_cache ? old_cache : "";
  setenv("XDG_CACHE_HOME", "/tmp/quorl-cache-base", 1);
  EXPECT_EQ(DefaultRenderedIconFolder(), "/tmp/quorl-cache-base/quorl");
  if (old_cache)
    setenv("XDG_CACHE_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_CACHE_HOME");
}

}  // namespace
