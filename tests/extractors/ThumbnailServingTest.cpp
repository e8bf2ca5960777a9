// A thumbnail child serves file after file: it is started once and kept
// while it behaves, ended by whatever would have ended a child of one file
// (a deadline, a stop, a crash, an answer out of its frame) and replaced
// then, ended after a while without work, and it never outlives the program
// that started it, however that program ends.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ExtractorFixtures.h"
#include "ThumbnailChildFixtures.h"
#include "extractors/ImageExtractors.h"
#include "extractors/SvgExtractors.h"
#include "extractors/ThumbnailChild.h"
#include "tests/framework/app/Eventually.h"

extern char** environ;

namespace thumbnail_serving_test {

using namespace thumbnail_child_fixtures;

// A few ordinary files of both kinds.
struct OrdinaryFiles {
  explicit OrdinaryFiles(const FixtureFolder& folder) {
    const char* colours[] = {"red", "#2060c0", "green", "#c0a020"};
    for (int i = 0; i < 4; i++) {
      svgs.push_back(folder.Write("drawing" + std::to_string(i) + ".svg",
                                  Drawing(40 + 10 * i, 30 + 5 * i, colours[i])));
      pictures.push_back(folder.Sub("picture" + std::to_string(i) + ".png"));
      WriteImage(pictures.back(), 50 + 20 * i, 40 + 10 * i, 4,
                 [](int x, int y) { return uint32_t(x * 5) << 24 | uint32_t(y * 7) << 16 | 0xff; });
    }
  }
  std::vector<std::string> svgs, pictures;
};

// The extractor's thumbnail is drawn, and the same as this process draws.
void ExpectDrawn(int32_t kind, const std::string& path) {
  SCOPED_TRACE(path);
  Blob blob;
  const int32_t result = kind == kThumbnailSvg
                             ? ExtractSvgThumbnail(path.c_str(), &blob.data, &blob.size, nullptr)
                             : ExtractImageThumbnail(path.c_str(), &blob.data, &blob.size, nullptr);
  ASSERT_EQ(result, 0);
  Blob own;
  ASSERT_TRUE(DrawnHere(kind, path, 128, &own));
  EXPECT_TRUE(SameBlob(blob, own));
}

// Several files, both kinds and two heights, all drawn by one child: the
// same process from the first file to the last.
TEST(ThumbnailServing, OneChildServesFileAfterFile) {
  EndThumbnailChildren();
  const Bounds bounds(kWaitLimitMs);
  FixtureFolder folder;
  const OrdinaryFiles files(folder);
  ExpectDrawn(kThumbnailSvg, files.svgs[0]);
  const pid_t child = OnlyThumbnailChild();
  ASSERT_GT(child, 0);
  for (int i = 0; i < 4; i++) {
    ExpectDrawn(kThumbnailSvg, files.svgs[size_t(i)]);
    ExpectDrawn(kThumbnailImage, files.pictures[size_t(i)]);
    EXPECT_EQ(OnlyThumbnailChild(), child);
  }
  // Another height is another request, not another child.
  const int64_t height = GetSvgExtractors()[0].options[0].wide.integer;
  GetSvgExtractors()[0].options[0].wide.integer = 64;
  Blob blob;
  EXPECT_EQ(ExtractSvgThumbnail(files.svgs[1].c_str(), &blob.data, &blob.size, nullptr), 0);
  GetSvgExtractors()[0].options[0].wide.integer = height;
  EXPECT_EQ(blob.Height(), 64);
  EXPECT_EQ(OnlyThumbnailChild(), child);
  // A file that is not handed over leaves the child as it was.
  EXPECT_EQ(ExtractSvgThumbnail(FolderOf(folder).c_str(), &blob.data, &blob.size, nullptr), -1);
  EXPECT_EQ(ExtractSvgThumbnail(folder.Sub("missing.svg").c_str(), &blob.data, &blob.size, nullptr),
            -1);
  ExpectDrawn(kThumbnailSvg, files.svgs[2]);
  EXPECT_EQ(OnlyThumbnailChild(), child);
}

// What ends a child, and that the file after it is served by a new one: a
// cut-off at the deadline, a stop, more memory kept between files than a
// child may keep, and the count of files a child serves.
TEST(ThumbnailServing, AfterItsEndANewChildServes) {
  FixtureFolder folder;
  const OrdinaryFiles files(folder);
  const std::string letters = folder.Write("letters.svg", LongText(30000));
  // The first text a child draws loads the fonts, which it keeps: megabytes.
  const std::string text =
      folder.Write("text.svg",
                   "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"60\" height=\"20\">"
                   "<text x=\"2\" y=\"15\" font-size=\"12\">Fonts</text></svg>");
  const auto bounds_with = [](auto change) {
    ThumbnailBounds bounds = DefaultThumbnailBounds();
    bounds.deadline_ms = kNoDeadline;
    change(bounds);
    return bounds;
  };
  const struct {
    const char* name;
    ThumbnailBounds bounds;
    std::string path;
    bool stop;
    int32_t result;
    bool kept;
  } cases[] = {
      {"drawn", bounds_with([](ThumbnailBounds&) {}), files.svgs[0], false, 0, true},
      {"cut off at the deadline", bounds_with([](ThumbnailBounds& b) { b.deadline_ms = 1000; }),
       letters, false, kExtractCutOff, false},
      {"stopped", bounds_with([](ThumbnailBounds&) {}), letters, true, -1, false},
      {"kept memory, and may keep none",
       bounds_with([](ThumbnailBounds& b) { b.retained_bytes = 0; }), text, false, 0, false},
      {"kept the fonts, as it may", bounds_with([](ThumbnailBounds&) {}), text, false, 0, true},
      {"served its one file", bounds_with([](ThumbnailBounds& b) { b.most_files = 1; }),
       files.svgs[0], false, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EndThumbnailChildren();
    const Bounds bounds(c.bounds);
    Blob blob;
    int32_t result = 0;
    if (c.stop) {
      const StoppedRun run =
          StopWhileTheChildWorks(files.svgs[0], c.path, [&](const uint8_t* stop) {
            result = ExtractSvgThumbnail(c.path.c_str(), &blob.data, &blob.size, stop);
          });
      EXPECT_TRUE(run.worked);
      EXPECT_TRUE(run.returned);
    } else {
      result = ExtractSvgThumbnail(c.path.c_str(), &blob.data, &blob.size, nullptr);
    }
    EXPECT_EQ(result, c.result);
    // Waiting for the next file, or ended and collected.
    const pid_t child = OnlyThumbnailChild();
    EXPECT_EQ(child > 0, c.kept);
    EXPECT_EQ(ThumbnailChildren().size(), c.kept ? 1u : 0u);
    // The next file by a new child or the kept one, with no deadline but the
    // tests' limit: the bounds that choose a child unchanged.
    ThumbnailBounds next_bounds = c.bounds;
    next_bounds.deadline_ms = kNoDeadline;
    SetThumbnailBounds(next_bounds);
    ExpectDrawn(kThumbnailSvg, files.svgs[1]);
    const pid_t next = OnlyThumbnailChild();
    if (c.kept) {
      EXPECT_EQ(next, child);
    }
  }
  EndThumbnailChildren();
}

// Two workers draw at once, each through a child of its own: one held by a
// file that takes minutes, the other drawing file after file meanwhile;
// then both drawing ordinary files together.
TEST(ThumbnailServing, TwoWorkersAtOnce) {
  EndThumbnailChildren();
  const Bounds bounds(kNoDeadline);
  FixtureFolder folder;
  const OrdinaryFiles files(folder);
  const std::string letters = folder.Write("letters.svg", LongText(30000));
  int32_t held_result = 0;
  Blob held_blob;
  const StoppedRun run = StopWhileTheChildWorks(
      files.svgs[0], letters,
      [&](const uint8_t* stop) {
        held_result = ExtractSvgThumbnail(letters.c_str(), &held_blob.data, &held_blob.size, stop);
      },
      [&](pid_t busy) {
        pid_t other = -1;
        for (int i = 0; i < 4; i++) {
          ExpectDrawn(kThumbnailSvg, files.svgs[size_t(i)]);
          ExpectDrawn(kThumbnailImage, files.pictures[size_t(i)]);
          std::vector<pid_t> children = ThumbnailChildren();
          std::sort(children.begin(), children.end());
          EXPECT_EQ(children.size(), 2u);
          EXPECT_TRUE(std::binary_search(children.begin(), children.end(), busy));
          const pid_t mine = children[0] == busy ? children.back() : children[0];
          if (other < 0) other = mine;
          EXPECT_EQ(mine, other);
        }
      });
  // Still at work on its file when the others were drawn, and stopped.
  EXPECT_TRUE(run.worked);
  EXPECT_TRUE(run.returned);
  EXPECT_TRUE(run.child_gone);
  EXPECT_EQ(held_result, -1);

  std::atomic<int> drawn{0};
  const auto draw_all = [&](int first) {
    for (int n = 0; n < 8; n++) {
      const int i = (first + n) % 4;
      Blob blob, own;
      const bool svg = n % 2 == 0;
      const std::string& path = svg ? files.svgs[size_t(i)] : files.pictures[size_t(i)];
      const int32_t result =
          svg ? ExtractSvgThumbnail(path.c_str(), &blob.data, &blob.size, nullptr)
              : ExtractImageThumbnail(path.c_str(), &blob.data, &blob.size, nullptr);
      if (result == 0 && DrawnHere(svg ? kThumbnailSvg : kThumbnailImage, path, 128, &own) &&
          SameBlob(blob, own))
        drawn++;
    }
  };
  std::thread first(draw_all, 0), second(draw_all, 2);
  first.join();
  second.join();
  EXPECT_EQ(drawn.load(), 16);
  EXPECT_LE(ThumbnailChildren().size(), 2u);
  EndThumbnailChildren();
  EXPECT_TRUE(ThumbnailChildren().empty());
}

// A child without work ends after its idle time, collected; the next file
// starts another. The child is first kept for long, so that it is seen; the
// next file, drawn by the same child, gives it back for a moment only.
TEST(ThumbnailServing, AnIdleChildEnds) {
  EndThumbnailChildren();
  FixtureFolder folder;
  const OrdinaryFiles files(folder);
  ThumbnailBounds bounds = DefaultThumbnailBounds();
  bounds.deadline_ms = kWaitLimitMs;
  for (int round = 0; round < 2; round++) {
    bounds.idle_ms = kWaitLimitMs;
    SetThumbnailBounds(bounds);
    ExpectDrawn(kThumbnailSvg, files.svgs[0]);
    const pid_t child = OnlyThumbnailChild();
    EXPECT_GT(child, 0);
    bounds.idle_ms = 100;
    SetThumbnailBounds(bounds);
    ExpectDrawn(kThumbnailImage, files.pictures[0]);
    EXPECT_TRUE(Eventually([&] { return kill(child, 0) != 0; }, kWaitLimitMs));
    EXPECT_TRUE(ThumbnailChildren().empty());
  }
  SetThumbnailBounds(DefaultThumbnailBounds());
}

// ---- A program of its own that plays the parent: this test program, run
// with the played parent's test only.

constexpr int kPlayedParentOut = 3;

// Draws the ordinary file it is given in a child, writes that child's
// number, start and a line end to descriptor 3, and then, as told: returns
// (and so the program ends), or waits to be killed with its child waiting
// for work, or with its child at work on the busy file (which takes
// minutes).
TEST(DISABLED_ThumbnailPlayedParent, DrawsAndEnds) {
  const char* mode = getenv("QUORL_THUMBNAIL_PARENT_MODE");
  const char* file = getenv("QUORL_THUMBNAIL_PARENT_FILE");
  ASSERT_TRUE(mode && file);
  const Bounds bounds(kNoDeadline);
  {
    Blob blob;
    ASSERT_EQ(ExtractSvgThumbnail(file, &blob.data, &blob.size, nullptr), 0);
  }
  const pid_t child = OnlyThumbnailChild();
  ASSERT_GT(child, 0);
  if (strcmp(mode, "busy") == 0) {
    const char* busy_file = getenv("QUORL_THUMBNAIL_PARENT_BUSY_FILE");
    ASSERT_TRUE(busy_file);
    const ReadingClosed drawing(busy_file);
    ASSERT_GE(drawing.fd(), 0);
    // Takes the waiting child, and runs until the program is killed.
    std::thread([busy_file] {
      Blob blob;
      ExtractSvgThumbnail(busy_file, &blob.data, &blob.size, nullptr);
    }).detach();
    ASSERT_TRUE(Readable(drawing.fd(), kWaitLimitMs) && drawing.Seen());
  }
  const std::string line = std::to_string(child) + " " + std::to_string(ProcessStart(child)) + "\n";
  ASSERT_EQ(write(kPlayedParentOut, line.data(), line.size()), ssize_t(line.size()));
  if (strcmp(mode, "exit") == 0) return;
  for (;;) pause();
}

struct PlayedParent {
  pid_t pid = -1;
  pid_t child = -1;
  unsigned long long child_start = 0;
  // Readable once the child ended; none when it had ended before it was
  // known here.
  Descriptor child_end;
};

// Starts the played parent and reads its child's number.
PlayedParent StartPlayedParent(const std::string& mode, const std::string& file,
                               const std::string& busy_file) {
  PlayedParent played;
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return played;
  std::vector<std::string> text;
  for (char** e = environ; *e; e++)
    if (strncmp(*e, "QUORL_THUMBNAIL_PARENT_", 23) != 0) text.emplace_back(*e);
  text.push_back("QUORL_THUMBNAIL_PARENT_MODE=" + mode);
  text.push_back("QUORL_THUMBNAIL_PARENT_FILE=" + file);
  text.push_back("QUORL_THUMBNAIL_PARENT_BUSY_FILE=" + busy_file);
  std::vector<char*> env;
  for (std::string& t : text) env.push_back(t.data());
  env.push_back(nullptr);
  std::string program = "/proc/self/exe", also = "--gtest_also_run_disabled_tests",
              filter = "--gtest_filter=DISABLED_ThumbnailPlayedParent.*";
  char* argv[] = {program.data(), also.data(), filter.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], kPlayedParentOut);
  // Its test report is not this test's.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const int rc = posix_spawn(&played.pid, argv[0], &actions, nullptr, argv, env.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    played.pid = -1;
    return played;
  }
  std::string line;
  char c = 0;
  while (c != '\n') {
    pollfd p = {out[0], POLLIN, 0};
    if (poll(&p, 1, kWaitLimitMs) <= 0 || read(out[0], &c, 1) != 1) break;
    line += c;
  }
  close(out[0]);
  long long child = -1;
  unsigned long long start = 0;
  if (sscanf(line.c_str(), "%lld %llu", &child, &start) == 2) {
    played.child = pid_t(child);
    played.child_start = start;
    // Its start compared once, after it is held: before, the number could
    // have been another's.
    played.child_end = Descriptor(int(syscall(SYS_pidfd_open, played.child, 0)));
    if (ProcessStart(played.child) != start) played.child_end = Descriptor();
  }
  return played;
}

// The child does not outlive its parent: not when the parent ends, nor when
// it is killed while the child waits for work or draws a file that takes
// minutes.
TEST(ThumbnailServing, TheChildDoesNotOutliveItsParent) {
  FixtureFolder folder;
  const std::string drawing = folder.Write("drawing.svg", Drawing(40, 30, "red"));
  const std::string letters = folder.Write("letters.svg", LongText(30000));
  for (const char* mode : {"exit", "idle", "busy"}) {
    SCOPED_TRACE(mode);
    const PlayedParent played = StartPlayedParent(mode, drawing, letters);
    ASSERT_GT(played.pid, 0);
    if (played.child <= 0) {
      kill(played.pid, SIGKILL);
      waitpid(played.pid, nullptr, 0);
      FAIL() << "the played parent told no child";
    }
    if (strcmp(mode, "exit") != 0) {
      EXPECT_FALSE(ProcessEnded(played.child, played.child_start));
      EXPECT_GE(played.child_end.get(), 0);
      kill(played.pid, SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(waitpid(played.pid, &status, 0), played.pid);
    if (strcmp(mode, "exit") == 0) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      // It ended its child itself, before it ended.
      EXPECT_TRUE(ProcessEnded(played.child, played.child_start));
    }
    EXPECT_TRUE(played.child_end.get() >= 0 ? Readable(played.child_end.get(), kWaitLimitMs)
                                            : ProcessEnded(played.child, played.child_start));
  }
}

// ---- A program that plays the child and answers as it is told.

// The script answers its greeting, reads one request, answers it with the
// bytes of `answer`, and then does `then`.
std::string WriteLiar(const FixtureFolder& folder, const std::string& name,
                      const std::string& greeting, const std::string& answer, const char* then) {
  const std::string dir = folder.Sub(name);
  mkdir(dir.c_str(), 0700);
  folder.Write(name + "/greeting", greeting);
  folder.Write(name + "/answer", answer);
  // Named as the program is, so that it is counted among the children.
  const std::string script = folder.Write(name + "/quorl-thumbnailer",
                                          "#!/bin/sh\n"
                                          "here=$(dirname \"$0\")\n"
                                          "cat \"$here/greeting\" >&0\n"
                                          "head -c 16 >/dev/null\n"
                                          "cat \"$here/answer\" >&0\n" +
                                              std::string(then) + "\n");
  chmod(script.c_str(), 0700);
  return script;
}

// A child whose answer lies about its size, answers another request, or
// comes out of its frame is ended, and what it sent is not taken; one that
// answers as it should is kept.
TEST(ThumbnailServing, AnAnswerThatLiesEndsTheChild) {
  FixtureFolder folder;
  const std::string drawing = folder.Write("drawing.svg", Drawing(40, 30, "red"));
  const std::string ready = ReplyHeader(kThumbnailReady, 0, 0);
  const std::string blob = RgbBlob(4, 2);
  const uint32_t size = uint32_t(blob.size());
  const struct {
    const char* name;
    std::string greeting, answer;
    const char* then;
    int64_t deadline_ms;
    int32_t result;
    bool kept;
  } cases[] = {
      {"true", ready, ReplyHeader(kThumbnailDrawn, 1, size) + blob, "sleep 600", kNoDeadline, 0,
       true},
      {"refused", ready, ReplyHeader(kThumbnailRefused, 1, 0), "sleep 600", kNoDeadline, -1, true},
      {"over the bounds", ready, ReplyHeader(kThumbnailOverBound, 1, 0), "sleep 600", kNoDeadline,
       kExtractCutOff, true},
      {"an answer in place of its greeting", ReplyHeader(kThumbnailDrawn, 1, size) + blob, "",
       "sleep 600", kNoDeadline, -1, false},
      {"another request's answer", ready, ReplyHeader(kThumbnailDrawn, 2, size) + blob, "sleep 600",
       kNoDeadline, -1, false},
      {"more than a blob may be", ready, ReplyHeader(kThumbnailDrawn, 1, 0xfffffff0u) + blob,
       "sleep 600", kNoDeadline, -1, false},
      {"tells more than its blob", ready,
       ReplyHeader(kThumbnailDrawn, 1, size + 8) + blob + "12345678", "sleep 600", kNoDeadline, -1,
       false},
      {"a byte after its answer", ready, ReplyHeader(kThumbnailDrawn, 1, size) + blob + "x",
       "sleep 600", kNoDeadline, -1, false},
      {"short, and waits", ready, ReplyHeader(kThumbnailDrawn, 1, size) + blob.substr(0, 20),
       "sleep 600", 500, kExtractCutOff, false},
      {"short, and ends", ready, ReplyHeader(kThumbnailDrawn, 1, size) + blob.substr(0, 20),
       "exit 0", kNoDeadline, kExtractCutOff, false},
      {"crashes", ready, "", "ulimit -c 0; kill -SEGV $$", kNoDeadline, kExtractCutOff, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EndThumbnailChildren();
    const std::string liar = WriteLiar(folder, std::string("liar-") + std::to_string(&c - cases),
                                       c.greeting, c.answer, c.then);
    SetThumbnailProgramPath(liar);
    const Bounds bounds(c.deadline_ms);
    Blob out;
    EXPECT_EQ(ExtractSvgThumbnail(drawing.c_str(), &out.data, &out.size, nullptr), c.result);
    EXPECT_EQ(out.data != nullptr, c.result == 0);
    if (c.result == 0) {
      EXPECT_EQ(out.size, int32_t(blob.size()));
      EXPECT_EQ(memcmp(out.data, blob.data(), blob.size()), 0);
    }
    EXPECT_EQ(ThumbnailChildren().size(), c.kept ? 1u : 0u);
    SetThumbnailProgramPath("");
  }
  EndThumbnailChildren();
  EXPECT_TRUE(ThumbnailChildren().empty());
  ExpectDrawn(kThumbnailSvg, drawing);
}

}  // namespace thumbnail_serving_test
