// SVG and image thumbnails are made in a child program: whatever the drawing
// and decoding libraries do with a file, the work ends at the deadline, stays
// within the memory budget, and ends when the worker is stopped. Timing is
// not asserted here (the benchmark measures it): a cut-off is asserted with a
// deadline far below what the file takes, and a stop with one far beyond.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ExtractorFixtures.h"
#include "HostileImages.h"
#include "ThumbnailChildFixtures.h"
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

using namespace thumbnail_child_fixtures;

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
    // The same child as the extractor starts, asked directly: what it held
    // besides its budget is the program and its libraries (and, in the
    // sanitizer builds, their shadow of what it allocated); unbounded it
    // takes over 500 MiB.
    DirectChild child;
    ASSERT_TRUE(child.Start({"serve", "128", "64"}));
    Blob direct;
    const int32_t status = child.Draw(kThumbnailSvg, path, 128, &direct);
    EXPECT_TRUE(status == kThumbnailDrawn || status == kThumbnailRefused || status == -1) << status;
    const int64_t peak = child.process.PeakMemory();
    const platform::ServingEnd end = child.process.End();
    EXPECT_GT(std::max(peak, end.peak_bytes), 0);
    EXPECT_LT(std::max(peak, end.peak_bytes), int64_t(400) << 20);
  }
}

// A stop raised while the child works on a file, whatever the file holds it
// with, ends the child and the call at once, with nothing drawn.
TEST(ThumbnailChild, AStopEndsTheChildWhateverItDoes) {
  FixtureFolder folder;
  const Bounds bounds(kNoDeadline);
  const std::string drawing = folder.Write("drawing.svg", Drawing(40, 30, "red"));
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
    int32_t result = 0;
    Blob blob;
    const StoppedRun run = StopWhileTheChildWorks(drawing, path, [&](const uint8_t* stop) {
      result = c.extract(path.c_str(), &blob.data, &blob.size, stop);
    });
    EXPECT_GT(run.child, 0);
    EXPECT_TRUE(run.worked);
    EXPECT_TRUE(run.returned);
    EXPECT_TRUE(run.child_gone);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(blob.data, nullptr);
  }
}

// The child's answer is taken only when it is one whole blob of the size
// asked for, framed by a header that answers the request and tells its size.
TEST(ThumbnailChild, OnlyAWholeBlobOfTheAskedHeightIsTaken) {
  const struct {
    const char* name;
    std::string bytes;
    int32_t height;
    int32_t result;
  } cases[] = {
      {"whole", RgbBlob(4, 2, 24), 128, 0},
      {"as high as asked", RgbBlob(4, 128), 128, 0},
      {"higher than asked", RgbBlob(4, 129), 128, -1},
      {"short by a byte", RgbBlob(4, 2, 23), 128, -1},
      {"a byte more", RgbBlob(4, 2, 25), 128, -1},
      {"no pixels", RgbBlob(0, 2), 128, -1},
      {"wider than a blob holds", RgbBlob(40000, 1), 128, -1},
      {"another code", RgbBlob(4, 2, 24, FrameworkTag("JPG ")), 128, -1},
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

  const std::string blob = RgbBlob(4, 2);
  std::string other_version = ReplyHeader(kThumbnailRefused, 7, 0);
  other_version[4] = 2;
  std::string other_tag = ReplyHeader(kThumbnailRefused, 7, 0);
  other_tag[0] = 'X';
  const struct {
    const char* name;
    std::string bytes;
    int32_t result;
    int32_t status;
  } answers[] = {
      {"drawn", ReplyHeader(kThumbnailDrawn, 7, 32) + blob, 0, kThumbnailDrawn},
      {"refused", ReplyHeader(kThumbnailRefused, 7, 0), 0, kThumbnailRefused},
      {"over the bounds", ReplyHeader(kThumbnailOverBound, 7, 0), 0, kThumbnailOverBound},
      {"another request's", ReplyHeader(kThumbnailDrawn, 6, 32) + blob, -1, 0},
      {"the greeting in place of an answer", ReplyHeader(kThumbnailReady, 0, 0), -1, 0},
      {"a greeting of this serial", ReplyHeader(kThumbnailReady, 7, 0), -1, 0},
      {"a status it does not know", ReplyHeader(9, 7, 0), -1, 0},
      {"another version", other_version, -1, 0},
      {"another tag", other_tag, -1, 0},
      {"refused, with bytes", ReplyHeader(kThumbnailRefused, 7, 32) + blob, -1, 0},
      {"drawn, with nothing", ReplyHeader(kThumbnailDrawn, 7, 0), -1, 0},
      {"tells more than its blob", ReplyHeader(kThumbnailDrawn, 7, 40) + blob + std::string(8, 0),
       -1, 0},
      {"tells less than its blob", ReplyHeader(kThumbnailDrawn, 7, 24) + blob.substr(0, 24), -1, 0},
      {"short of what it tells", ReplyHeader(kThumbnailDrawn, 7, 32) + blob.substr(0, 31), -1, 0},
      {"a byte more than it tells", ReplyHeader(kThumbnailDrawn, 7, 32) + blob + "x", -1, 0},
      {"more than a blob of the height holds", ReplyHeader(kThumbnailDrawn, 7, 0xfffffff0u), -1, 0},
      {"a header cut short", ReplyHeader(kThumbnailRefused, 7, 0).substr(0, 15), -1, 0},
  };
  for (const auto& c : answers) {
    SCOPED_TRACE(c.name);
    Blob out;
    int32_t status = -1;
    EXPECT_EQ(ReadThumbnailAnswer(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(),
                                  7, 128, &status, &out.data, &out.size),
              c.result);
    EXPECT_EQ(out.data != nullptr, c.result == 0 && c.status == kThumbnailDrawn);
    if (c.result == 0) {
      EXPECT_EQ(status, c.status);
    }
  }
  // The greeting answers serial 0 only.
  ThumbnailReplyHeader header;
  const std::string ready = ReplyHeader(kThumbnailReady, 0, 0);
  EXPECT_TRUE(ReadThumbnailReplyHeader(reinterpret_cast<const uint8_t*>(ready.data()), ready.size(),
                                       0, 128, &header));
  const std::string drawn = ReplyHeader(kThumbnailDrawn, 0, 32);
  EXPECT_FALSE(ReadThumbnailReplyHeader(reinterpret_cast<const uint8_t*>(drawn.data()),
                                        drawn.size(), 0, 128, &header));
}

// The program refuses arguments and requests it does not know, ending
// without an answer; what it knows it draws the same as this process does,
// request after request.
TEST(ThumbnailChild, TheProgramRefusesWhatItDoesNotKnow) {
  ASSERT_TRUE(std::filesystem::exists(ThumbnailProgramPath())) << ThumbnailProgramPath();
  FixtureFolder folder;
  const std::string path = folder.Write("round.svg", Drawing(30, 20, "#2060c0"));
  const std::vector<std::string> refused_arguments[] = {
      {"serve", "1024"},          {"serve", "1024", "64", "more"},
      {"svg", "64", "1024"},      {"serve", "0", "64"},
      {"serve", "-1", "64"},      {"serve", "64x", "0"},
      {"serve", "1024", "65537"}, {},
  };
  for (const auto& args : refused_arguments) {
    SCOPED_TRACE(args.empty() ? "none" : args[0] + " " + args[1]);
    DirectChild child;
    EXPECT_FALSE(child.Start(args));
    const platform::ServingEnd end =
        child.process.Collect(platform::MonotonicMilliseconds() + kWaitLimitMs, nullptr);
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.exit_code, kThumbnailUsage);
  }

  uint8_t good[kThumbnailRequestSize];
  WriteThumbnailRequest({kThumbnailSvg, 1, 64}, good);
  const auto changed = [&](size_t at, uint8_t value) {
    std::vector<uint8_t> bytes(good, good + sizeof good);
    bytes[at] = value;
    return bytes;
  };
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } refused_requests[] = {
      {"another tag", changed(0, 'X')},
      {"another version", changed(4, 2)},
      {"no kind", changed(6, 0)},
      {"a kind it does not know", changed(6, 3)},
      {"serial 0", changed(8, 0)},
      {"height 0", changed(12, 0)},
      {"height 4097",
       [] {
         uint8_t bytes[kThumbnailRequestSize];
         WriteThumbnailRequest({kThumbnailSvg, 1, 4097}, bytes);
         return std::vector<uint8_t>(bytes, bytes + sizeof bytes);
       }()},
  };
  for (const auto& c : refused_requests) {
    SCOPED_TRACE(c.name);
    DirectChild child;
    ASSERT_TRUE(child.Start({"serve", "1024", "64"}));
    uint8_t request[kThumbnailRequestSize];
    memcpy(request, c.bytes.data(), sizeof request);
    Blob blob;
    EXPECT_EQ(child.Ask(request, 1, 64, path, &blob), -1);
    const platform::ServingEnd end =
        child.process.Collect(platform::MonotonicMilliseconds() + kWaitLimitMs, nullptr);
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.exit_code, kThumbnailUsage);
  }

  DirectChild child;
  ASSERT_TRUE(child.Start({"serve", "1024", "64"}));
  const struct {
    int32_t kind;
    int32_t height;
    int32_t status;
  } requests[] = {
      {kThumbnailSvg, 64, kThumbnailDrawn},
      {kThumbnailImage, 64, kThumbnailRefused},
      {kThumbnailSvg, 200, kThumbnailDrawn},
      {kThumbnailSvg, 64, kThumbnailDrawn},
  };
  for (const auto& r : requests) {
    SCOPED_TRACE(r.height);
    Blob blob;
    ASSERT_EQ(child.Draw(r.kind, path, r.height, &blob), r.status);
    if (r.status != kThumbnailDrawn) continue;
    Blob own;
    ASSERT_TRUE(DrawnHere(r.kind, path, r.height, &own));
    EXPECT_TRUE(SameBlob(blob, own));
  }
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
    Blob own;
    ASSERT_TRUE(DrawnHere(kThumbnailSvg, icons[i], 128, &own));
    EXPECT_TRUE(SameBlob(child, own));
    drawn++;
  }
  if (drawn == 0) GTEST_SKIP() << "no icon theme is installed";
}

// What a folder's worker does for a file: its metadata, then its content,
// each from the first extractor that takes it; the content walk, and both,
// true when the content walk ended at an extractor.
void ExtractMetadataAsAWorkerDoes(const TList<ExtractorDescriptor>& extractors, FileRecord* record,
                                  const uint8_t* stop) {
  for (int32_t i = 0; i < extractors.CountItems(); i++)
    if (ExtractMetadataTags(extractors.ItemAt(i), record, stop)) break;
}

bool ExtractContentAsAWorkerDoes(const TList<ExtractorDescriptor>& extractors, FileRecord* record,
                                 const uint8_t* stop) {
  for (int32_t i = 0; i < extractors.CountItems(); i++)
    if (ExtractContentTag(extractors.ItemAt(i), record, stop)) return true;
  return false;
}

bool ExtractAsAWorkerDoes(const TList<ExtractorDescriptor>& extractors, FileRecord* record,
                          const uint8_t* stop) {
  ExtractMetadataAsAWorkerDoes(extractors, record, stop);
  return ExtractContentAsAWorkerDoes(extractors, record, stop);
}

// A file cut off by the bounds keeps no content and is not extracted again
// while it stays as it is, also after the store has been closed and opened
// again; once it changes, it is.
TEST(ThumbnailCutOff, RememberedAcrossARestartUntilTheFileChanges) {
  FixtureFolder files, cache;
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
    const Bounds bounds(1000);
    FolderStore store(FolderOf(cache).c_str(), true, &extractors);
    Folder* folder = store.OpenFolder(FolderOf(files).c_str());
    FileRecord* record = folder->AddRecord("letters.svg");
    // An earlier thumbnail of the file: not this file's any more.
    const char old[12] = "RGB \1\0\1\0xyz";
    record->SetBlobTag("Content", kContentKind, old, sizeof old);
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
  // Changed into an ordinary drawing: out of date, and drawn, by a new
  // child, with no deadline but the tests' limit.
  const Bounds bounds(kWaitLimitMs);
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
  const std::string drawing = files.Write("drawing.svg", Drawing(40, 30, "red"));
  const Bounds bounds(kNoDeadline);
  TList<ExtractorDescriptor> extractors;
  AppendBuiltInExtractors(extractors);
  FolderStore store(files.Sub("cache").c_str(), true, &extractors);
  Folder* folder = store.OpenFolder(FolderOf(files).c_str());
  FileRecord* record = folder->AddRecord("letters.svg");
  // The metadata first, as the worker does, before the run watches the file:
  // it is read in this process.
  const uint8_t no_stop = 0;
  ExtractMetadataAsAWorkerDoes(extractors, record, &no_stop);
  bool done = false;
  const StoppedRun run = StopWhileTheChildWorks(drawing, path, [&](const uint8_t* stop) {
    done = ExtractContentAsAWorkerDoes(extractors, record, stop);
  });
  EXPECT_TRUE(run.worked);
  EXPECT_TRUE(run.returned);
  EXPECT_TRUE(run.child_gone);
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
