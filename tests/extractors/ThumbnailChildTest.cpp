// SVG and image thumbnails are made in a child program: whatever the drawing
// and decoding libraries do with a file, the work ends at the deadline, stays
// within the memory budget, and ends when the worker is stopped. Timing is
// not asserted here (the benchmark measures it): a cut-off is asserted with a
// deadline far below what the file takes, and a stop with one far beyond.

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "ExtractorFixtures.h"
#include "HostileImages.h"
#include "extractors/ExtractorRegistry.h"
#include "extractors/ImageExtractors.h"
#include "extractors/SvgExtractors.h"
#include "extractors/ThumbnailChild.h"
#include "filemanager/model/FileTag.h"
#include "filemanager/model/Folder.h"
#include "filemanager/model/FolderStore.h"
#include "filemanager/model/PackedDate.h"
#include "framework/support/FourCC.h"
#include "tests/framework/app/Eventually.h"

namespace thumbnail_child_test {

// The bounds for one test, and the defaults again after it.
class Bounds {
 public:
  Bounds(int64_t deadline_ms, int64_t memory_bytes = DefaultThumbnailBounds().memory_bytes) {
    SetThumbnailBounds({deadline_ms, memory_bytes});
  }
  ~Bounds() { SetThumbnailBounds(DefaultThumbnailBounds()); }
};

// Far beyond any file here, on any machine: only a stop ends a run sooner.
constexpr int64_t kNoDeadline = 10 * 60 * 1000;

// Text of `letters` letters in one element: the drawing library's work grows
// with the square of the glyphs (10,000 took seconds, 30,000 minutes).
std::string LongText(int letters) {
  std::string text =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"400\" height=\"300\">"
      "<text font-size=\"2\">";
  for (int i = 0; i < letters; i++) text += char('a' + i % 26);
  return text + "</text></svg>";
}

// A small square and a picture of `side` × `side` RGBA pixels (1.6 GB at
// 20,000, in 2 MB) as a data: address.
std::string EmbeddedPicture(uint32_t side) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"400\" height=\"300\">"
         "<rect width=\"40\" height=\"30\" fill=\"red\"/><image width=\"400\" height=\"300\" "
         "href=\"data:image/png;base64," +
         Base64(hostile::FlatPng(side, side, 8, 6)) + "\"/></svg>";
}

std::string FolderOf(const FixtureFolder& folder) {
  std::string path = folder.Sub("");
  path.pop_back();
  return path;
}

// The children of this process running the thumbnail program.
std::vector<pid_t> ThumbnailChildren() {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  while (const dirent* entry = readdir(proc)) {
    const pid_t pid = pid_t(atoi(entry->d_name));
    if (pid <= 0) continue;
    char path[64], line[512] = {};
    snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    FILE* file = fopen(path, "r");
    if (!file) continue;
    const size_t n = fread(line, 1, sizeof line - 1, file);
    fclose(file);
    line[n] = 0;
    // pid (comm) state ppid ...
    const char* open = strchr(line, '(');
    const char* close = strrchr(line, ')');
    if (!open || !close) continue;
    const std::string comm(open + 1, close);
    int ppid = 0;
    char state = 0;
    if (sscanf(close + 1, " %c %d", &state, &ppid) != 2) continue;
    if (ppid == getpid() && comm.rfind("quorl-thumbnai", 0) == 0) found.push_back(pid);
  }
  closedir(proc);
  return found;
}

struct StoppedRun {
  int32_t result = 0;
  bool child_seen = false;
  bool child_gone = false;
};

// Runs the extractor on a thread of its own, sets the stop byte once its
// child runs, and waits for the extractor to return.
StoppedRun StopWhileTheChildWorks(int32_t (*extract)(const char*, void**, int32_t*, const uint8_t*),
                                  const std::string& path) {
  StoppedRun run;
  uint8_t stop = 0;
  std::atomic<bool> returned{false};
  Blob blob;
  std::thread worker([&] {
    run.result = extract(path.c_str(), &blob.data, &blob.size, &stop);
    returned = true;
  });
  std::vector<pid_t> children;
  run.child_seen = Eventually(
      [&] { return returned.load() || !(children = ThumbnailChildren()).empty(); }, kWaitLimitMs);
  run.child_seen = run.child_seen && !children.empty();
  __atomic_store_n(&stop, uint8_t(1), __ATOMIC_RELEASE);
  Eventually([&] { return returned.load(); }, kWaitLimitMs);
  worker.join();
  // Ended and collected: no process of that number is left.
  run.child_gone = true;
  for (const pid_t pid : children) run.child_gone = run.child_gone && kill(pid, 0) != 0;
  EXPECT_EQ(blob.data, nullptr);
  return run;
}

// The shapes that held a worker for minutes now end: the text at the
// deadline, the picture of 20000 x 20000 at once, refused by the image
// decoder's limits before the drawing starts. A picture within those limits
// but past the memory budget ends within it.
TEST(ThumbnailChild, SvgTextAndEmbeddedPicturesEndWithinTheBounds) {
  FixtureFolder folder;
  {
    const Bounds bounds(1000);
    const std::string path = folder.Write("letters.svg", LongText(30000));
    Blob blob;
    EXPECT_EQ(ExtractSvgThumbnail(path.c_str(), &blob.data, &blob.size, nullptr), kExtractCutOff);
    EXPECT_EQ(blob.data, nullptr);
  }
  {
    const Bounds bounds(kNoDeadline);
    const std::string svg = EmbeddedPicture(20000);
    ASSERT_GT(svg.size(), 1000000u);
    const std::string path = folder.Write("picture.svg", svg);
    Blob blob;
    EXPECT_EQ(ExtractSvgThumbnail(path.c_str(), &blob.data, &blob.size, nullptr), kExtractCutOff);
  }
  {
    // 256 MiB of pixels, and as much again for the surface they are drawn
    // from: past a budget of 128 MiB, the library's loader gets no memory
    // for them, and the drawing ends without the picture or is cut off.
    const Bounds bounds(kNoDeadline, int64_t(128) << 20);
    const std::string path = folder.Write("picture.svg", EmbeddedPicture(8192));
    Blob blob;
    const int32_t result = ExtractSvgThumbnail(path.c_str(), &blob.data, &blob.size, nullptr);
    EXPECT_TRUE(result == 0 || result == kExtractCutOff) << result;
    // The same child as the extractor starts it: what it held besides its
    // budget is the program and its libraries (and, in the sanitizer builds,
    // their shadow of what it allocated); unbounded it takes over 500 MiB.
    std::string output;
    const platform::BoundedRun run = platform::RunBounded(
        ThumbnailProgramPath(), {"svg", "128", "128"}, path, kNoDeadline, 1 << 24, nullptr, output);
    EXPECT_NE(run.ending, platform::BoundedEnding::kNotStarted);
    EXPECT_GT(run.peak_bytes, 0);
    EXPECT_LT(run.peak_bytes, int64_t(400) << 20);
  }
}

TEST(ThumbnailChild, AStopEndsTheChildWhateverItDoes) {
  FixtureFolder folder;
  const Bounds bounds(kNoDeadline);
  const struct {
    const char* name;
    int32_t (*extract)(const char*, void**, int32_t*, const uint8_t*);
    std::string bytes;
  } cases[] = {
      {"letters.svg", ExtractSvgThumbnail, LongText(30000)},
      {"picture.svg", ExtractSvgThumbnail, EmbeddedPicture(8000)},
      {"grey.png", ExtractImageThumbnail, hostile::FlatPng(8000, 8000, 16, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.Write(c.name, c.bytes);
    const StoppedRun run = StopWhileTheChildWorks(c.extract, path);
    EXPECT_EQ(run.result, -1);
    EXPECT_TRUE(run.child_seen);
    EXPECT_TRUE(run.child_gone);
  }
}

// The child's answer is taken only when it is one whole blob of the size
// asked for.
TEST(ThumbnailChild, OnlyAWholeBlobOfTheAskedHeightIsTaken) {
  const auto blob = [](uint32_t code, uint16_t w, uint16_t h, size_t pixels) {
    std::string b(8 + pixels, '\x7f');
    memcpy(b.data(), &code, 4);
    memcpy(b.data() + 4, &w, 2);
    memcpy(b.data() + 6, &h, 2);
    return b;
  };
  const uint32_t rgb = FrameworkTag("RGB ");
  const struct {
    const char* name;
    std::string bytes;
    int32_t height;
    int32_t result;
  } cases[] = {
      {"whole", blob(rgb, 4, 2, 24), 128, 0},
      {"as high as asked", blob(rgb, 4, 128, 4 * 128 * 3), 128, 0},
      {"higher than asked", blob(rgb, 4, 129, 4 * 129 * 3), 128, -1},
      {"short by a byte", blob(rgb, 4, 2, 23), 128, -1},
      {"a byte more", blob(rgb, 4, 2, 25), 128, -1},
      {"no pixels", blob(rgb, 0, 2, 0), 128, -1},
      {"wider than a blob holds", blob(rgb, 40000, 1, 120000), 128, -1},
      {"another code", blob(FrameworkTag("JPG "), 4, 2, 24), 128, -1},
      {"only a header", std::string("RGB", 3), 128, -1},
      {"nothing", "", 128, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Blob out;
    EXPECT_EQ(ReadThumbnailReply(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(),
                                 c.height, &out.data, &out.size),
              c.result);
    EXPECT_EQ(out.data != nullptr, c.result == 0);
    if (c.result == 0) {
      EXPECT_EQ(out.size, int32_t(c.bytes.size()));
      EXPECT_EQ(memcmp(out.data, c.bytes.data(), c.bytes.size()), 0);
    }
  }
}

// The program refuses arguments it does not know, and draws what it is
// given the same as this process does.
TEST(ThumbnailChild, TheProgramRefusesWhatItDoesNotKnow) {
  const std::string program = ThumbnailProgramPath();
  ASSERT_TRUE(std::filesystem::exists(program)) << program;
  FixtureFolder folder;
  const std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"30\" height=\"20\">"
      "<circle cx=\"10\" cy=\"10\" r=\"8\" fill=\"#2060c0\"/></svg>";
  const std::string path = folder.Write("round.svg", svg);
  const struct {
    std::vector<std::string> args;
    int exit_code;
  } cases[] = {
      {{"svg", "64", "1024"}, kThumbnailDrawn},   {{"image", "64", "1024"}, kThumbnailRefused},
      {{"svg", "64"}, kThumbnailUsage},           {{"svg", "64", "1024", "more"}, kThumbnailUsage},
      {{"pdf", "64", "1024"}, kThumbnailUsage},   {{"svg", "0", "1024"}, kThumbnailUsage},
      {{"svg", "4097", "1024"}, kThumbnailUsage}, {{"svg", "-64", "1024"}, kThumbnailUsage},
      {{"svg", "64x", "1024"}, kThumbnailUsage},  {{"svg", "64", "0"}, kThumbnailUsage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    std::string output;
    const platform::BoundedRun run =
        platform::RunBounded(program, c.args, path, kWaitLimitMs, 1 << 20, nullptr, output);
    ASSERT_EQ(run.ending, platform::BoundedEnding::kExited);
    EXPECT_EQ(run.exit_code, c.exit_code);
    if (c.exit_code != kThumbnailDrawn) {
      EXPECT_EQ(output, "");
      continue;
    }
    Blob own;
    ASSERT_EQ(DrawSvgThumbnail(svg.data(), svg.size(), 64, &own.data, &own.size), 0);
    EXPECT_EQ(output, std::string(static_cast<const char*>(own.data), size_t(own.size)));
  }
  // Only a regular file is handed over.
  std::string output;
  EXPECT_EQ(platform::RunBounded(program, {"svg", "64", "1024"}, FolderOf(folder), kWaitLimitMs,
                                 1 << 20, nullptr, output)
                .start_error,
            EINVAL);
}

// Ordinary pictures still get their thumbnails through the child: a camera's
// 24 MP photo, and the icons of the installed icon themes, drawn the same as
// in this process.
TEST(ThumbnailChild, OrdinaryPicturesStillGetThumbnails) {
  const Bounds bounds(kWaitLimitMs);
  FixtureFolder folder;
  const std::string photo = folder.Sub("photo.jpg");
  ASSERT_EQ(RunTool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                               "testsrc2=size=6000x4000,noise=alls=20:allf=t", "-frames:v", "1",
                               "-q:v", "2", photo}),
            0)
      << "ffmpeg is needed";
  Blob blob;
  ASSERT_EQ(ExtractImageThumbnail(photo.c_str(), &blob.data, &blob.size, nullptr), 0);
  EXPECT_EQ(blob.Width(), 192);
  EXPECT_EQ(blob.Height(), 128);

  std::vector<std::string> icons;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator("/usr/share/icons", error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
    if (it->path().extension() == ".svg") icons.push_back(it->path().string());
  std::sort(icons.begin(), icons.end());
  int drawn = 0;
  for (size_t i = 0; i < icons.size(); i += 40) {
    SCOPED_TRACE(icons[i]);
    Blob child;
    ASSERT_EQ(ExtractSvgThumbnail(icons[i].c_str(), &child.data, &child.size, nullptr), 0);
    std::ifstream in(icons[i], std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    Blob own;
    ASSERT_EQ(DrawSvgThumbnail(text.data(), text.size(), 128, &own.data, &own.size), 0);
    ASSERT_EQ(child.size, own.size);
    EXPECT_EQ(memcmp(child.data, own.data, size_t(own.size)), 0);
    drawn++;
  }
  if (drawn == 0) GTEST_SKIP() << "no icon theme is installed";
}

// What a folder's worker does for a file: its metadata, then its content,
// each from the first extractor that takes it. True when the content walk
// ended at an extractor.
bool ExtractAsAWorkerDoes(const TList<ExtractorDescriptor>& extractors, FileRecord* record,
                          const uint8_t* stop) {
  for (int32_t i = 0; i < extractors.CountItems(); i++)
    if (ExtractMetadataTags(extractors.ItemAt(i), record, stop)) break;
  for (int32_t i = 0; i < extractors.CountItems(); i++)
    if (ExtractContentTag(extractors.ItemAt(i), record, stop)) return true;
  return false;
}

// A file cut off by the bounds keeps no content and is not extracted again
// while it stays as it is, also after the store has been closed and opened
// again; once it changes, it is.
TEST(ThumbnailCutOff, RememberedAcrossARestartUntilTheFileChanges) {
  FixtureFolder files, cache;
  const Bounds bounds(1000);
  const std::string path = files.Write("letters.svg", LongText(30000));
  TList<ExtractorDescriptor> extractors;
  AppendBuiltInExtractors(extractors);
  const auto stamp = [&](uint64_t* size, uint32_t* modified) {
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    *size = uint64_t(st.st_size);
    *modified = PackUnixTime(st.st_mtime);
  };
  uint64_t size = 0;
  uint32_t modified = 0;
  stamp(&size, &modified);
  {
    FolderStore store(FolderOf(cache).c_str(), true, &extractors);
    Folder* folder = store.OpenFolder(FolderOf(files).c_str());
    FileRecord* record = folder->AddRecord("letters.svg");
    // An earlier thumbnail of the file: not this file's any more.
    const char old[12] = "RGB \1\0\1\0xyz";
    record->SetBlobTag("Content", 0xb804, old, sizeof old);
    record->recorded_size = size;
    record->recorded_modified = modified;
    const uint8_t stop = 0;
    ASSERT_TRUE(ExtractAsAWorkerDoes(extractors, record, &stop));
    EXPECT_EQ(record->FindTag("Content"), nullptr);
    store.ReleaseFolder(folder);
    store.Shutdown();
  }
  {
    FolderStore store(FolderOf(cache).c_str(), true, &extractors);
    Folder* folder = store.OpenFolder(FolderOf(files).c_str());
    bool stale = true;
    FileRecord* record = folder->CheckRecord("letters.svg", size, modified, &stale);
    ASSERT_NE(record, nullptr);
    EXPECT_FALSE(stale);
    EXPECT_EQ(record->FindTag("Content"), nullptr);
    store.ReleaseFolder(folder);
    store.Shutdown();
  }
  // Changed into an ordinary drawing: out of date, and drawn.
  files.Write("letters.svg",
              "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"20\">"
              "<rect width=\"20\" height=\"20\" fill=\"green\"/></svg>");
  stamp(&size, &modified);
  FolderStore store(FolderOf(cache).c_str(), true, &extractors);
  Folder* folder = store.OpenFolder(FolderOf(files).c_str());
  bool stale = false;
  FileRecord* record = folder->CheckRecord("letters.svg", size, modified, &stale);
  ASSERT_NE(record, nullptr);
  EXPECT_TRUE(stale);
  record->recorded_size = size;
  record->recorded_modified = modified;
  const uint8_t stop = 0;
  ASSERT_TRUE(ExtractAsAWorkerDoes(extractors, record, &stop));
  EXPECT_NE(record->FindTag("Content"), nullptr);
  store.ReleaseFolder(folder);
  store.Shutdown();
}

// A stop is no cut-off: nothing is stored, and the file is extracted again
// at the next reading.
TEST(ThumbnailCutOff, AStopStoresNothing) {
  FixtureFolder files;
  const std::string path = files.Write("letters.svg", LongText(30000));
  const Bounds bounds(kNoDeadline);
  TList<ExtractorDescriptor> extractors;
  AppendBuiltInExtractors(extractors);
  FolderStore store(files.Sub("cache").c_str(), true, &extractors);
  Folder* folder = store.OpenFolder(FolderOf(files).c_str());
  FileRecord* record = folder->AddRecord("letters.svg");
  uint8_t stop = 0;
  std::atomic<bool> returned{false};
  bool done = false;
  std::thread worker([&] {
    done = ExtractAsAWorkerDoes(extractors, record, &stop);
    returned = true;
  });
  Eventually([&] { return returned.load() || !ThumbnailChildren().empty(); }, kWaitLimitMs);
  __atomic_store_n(&stop, uint8_t(1), __ATOMIC_RELEASE);
  worker.join();
  EXPECT_TRUE(done);
  EXPECT_EQ(record->FindTag("Content"), nullptr);
  EXPECT_EQ(record->FindTag("_Vc"), nullptr);
  bool stale = false;
  folder->CheckRecord("letters.svg", record->recorded_size, record->recorded_modified, &stale);
  EXPECT_TRUE(stale);
  store.ReleaseFolder(folder);
  store.Shutdown();
}

}  // namespace thumbnail_child_test
