#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>

#include "platform/FileSystem.h"
#include "platform/MimeTypes.h"
#include "tests/platform/ScopedZone.h"
#include "tests/platform/TemporaryFolder.h"

namespace {

class TempFolder {
 public:
  TempFolder() {
    std::string tmpl = TemporaryFolderTemplate("quorl_platform_");
    path_ = mkdtemp(tmpl.data());
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }
  std::string Make(const std::string& name, const std::string& data = "") const {
    std::string p = path_ + "/" + name;
    std::ofstream(p) << data;
    return p;
  }

 private:
  std::string path_;
};

std::set<std::string> ListNames(const std::string& path, size_t first_read = 0) {
  std::set<std::string> names;
  int fd = platform::OpenFolder(path.c_str());
  EXPECT_GE(fd, 0);
  std::optional<platform::FolderReader> reader;
  if (first_read > 0)
    reader.emplace(fd, first_read);
  else
    reader.emplace(fd);
  const char* name;
  size_t len;
  uint8_t type;
  int r;
  while ((r = reader->Next(&name, &len, &type)) > 0) {
    EXPECT_EQ(strlen(name), len);
    names.insert(name);
  }
  EXPECT_EQ(r, 0);
  platform::CloseFd(fd);
  return names;
}

TEST(FolderReader, ListsDotFilesButNeverDotAndDotDot) {
  TempFolder t;
  t.Make(".gitignore");
  mkdir((t.path() + "/.config").c_str(), 0755);
  t.Make("plain");
  EXPECT_EQ(ListNames(t.path()), (std::set<std::string>{".gitignore", ".config", "plain"}));
}

TEST(FolderReader, ReadsFoldersLargerThanOneBuffer) {
  TempFolder t;
  std::set<std::string> made;
  // 2000 records of ~230 bytes each need several 64 KiB reads.
  for (int i = 0; i < 2000; ++i) {
    std::string name = std::to_string(i) + std::string(200, 'x');
    t.Make(name);
    made.insert(name);
  }
  EXPECT_EQ(ListNames(t.path()), made);
  // A reader that starts with a small batch (below one record, a few
  // records, the usual size) still reads every record once.
  for (size_t first :
       {size_t(1), size_t(300), platform::FolderReader::kSmallFirstRead, size_t(0x10000)})
    EXPECT_EQ(ListNames(t.path(), first), made) << first;
}

TEST(FolderReader, OpenFailures) {
  TempFolder t;
  std::string file = t.Make("f");
  EXPECT_EQ(platform::OpenFolder((t.path() + "/missing").c_str()), -ENOENT);
  EXPECT_EQ(platform::OpenFolder(file.c_str()), -ENOTDIR);
  symlink(t.path().c_str(), (t.path() + "/loop").c_str());
  // Inside a walk a link is never opened as a folder; a path given whole is followed.
  int top = platform::OpenFolder(t.path().c_str());
  ASSERT_GE(top, 0);
  EXPECT_LT(platform::OpenFolderAt(top, "loop"), 0);
  platform::CloseFd(top);
  int through = platform::OpenFolder((t.path() + "/loop").c_str());
  EXPECT_GE(through, 0);
  platform::CloseFd(through);
}

TEST(StatAt, AgreesWithStatAndDoesNotFollowLinks) {
  TempFolder t;
  std::string file = t.Make("data", std::string(10000, 'a'));
  symlink("data", (t.path() + "/link").c_str());
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  platform::FileStat fs;
  ASSERT_EQ(platform::StatAt(platform::kCurrentFolder, file.c_str(), &fs), 0);
  EXPECT_EQ(fs.size, uint64_t(st.st_size));
  EXPECT_EQ(fs.allocated, uint64_t(st.st_blocks) * 512);
  EXPECT_EQ(fs.inode, uint64_t(st.st_ino));
  EXPECT_EQ(fs.mode, st.st_mode);
  EXPECT_EQ(fs.modified.seconds, st.st_mtim.tv_sec);
  EXPECT_EQ(fs.modified.nanoseconds, uint32_t(st.st_mtim.tv_nsec));
  EXPECT_EQ(fs.accessed.seconds, st.st_atim.tv_sec);

  std::string link = t.path() + "/link";
  ASSERT_EQ(platform::StatAt(platform::kCurrentFolder, link.c_str(), &fs), 0);
  EXPECT_TRUE(S_ISLNK(fs.mode));
  EXPECT_EQ(fs.size, 4u);  // the length of the text "data"
  ASSERT_EQ(platform::StatFollowAt(platform::kCurrentFolder, link.c_str(), &fs), 0);
  EXPECT_TRUE(S_ISREG(fs.mode));
  EXPECT_EQ(fs.size, 10000u);
  EXPECT_EQ(platform::StatAt(platform::kCurrentFolder, (t.path() + "/none").c_str(), &fs), -ENOENT);
}

// The size walk's status: what it counts agrees with stat, links are not
// followed, and what is mounted on is told from what is not.
TEST(StatSizeAt, SizesAndIdentityOnly) {
  TempFolder t;
  std::string file = t.Make("data", std::string(10000, 'a'));
  ASSERT_EQ(link(file.c_str(), (t.path() + "/same").c_str()), 0);
  symlink("data", (t.path() + "/link").c_str());
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  platform::SizeStat fs;
  ASSERT_EQ(platform::StatSizeAt(platform::kCurrentFolder, file.c_str(), &fs), 0);
  EXPECT_EQ(fs.size, uint64_t(st.st_size));
  EXPECT_EQ(fs.allocated, uint64_t(st.st_blocks) * 512);
  EXPECT_EQ(fs.inode, uint64_t(st.st_ino));
  EXPECT_EQ(fs.mode, st.st_mode);
  EXPECT_EQ(fs.link_count, 2u);
  EXPECT_FALSE(fs.mount_root);
  platform::FileStat full;
  ASSERT_EQ(platform::StatAt(platform::kCurrentFolder, file.c_str(), &full), 0);
  EXPECT_EQ(fs.device, full.device);
  ASSERT_EQ(platform::StatSizeAt(platform::kCurrentFolder, t.path().c_str(), &fs), 0);
  EXPECT_FALSE(fs.mount_root);
  // /proc is a file system of its own, mounted on a folder of the root's.
  struct stat root, proc;
  if (stat("/", &root) == 0 && stat("/proc", &proc) == 0 && root.st_dev != proc.st_dev) {
    ASSERT_EQ(platform::StatSizeAt(platform::kCurrentFolder, "/proc", &fs), 0);
    EXPECT_TRUE(fs.mount_root);
  }
  ASSERT_EQ(platform::StatSizeAt(platform::kCurrentFolder, (t.path() + "/link").c_str(), &fs), 0);
  EXPECT_TRUE(S_ISLNK(fs.mode));
  EXPECT_EQ(fs.size, 4u);
  EXPECT_EQ(platform::StatSizeAt(platform::kCurrentFolder, (t.path() + "/none").c_str(), &fs),
            -ENOENT);
}

// A file's generation is read from the file itself, the same through a
// hard link and a rename; what it is not asked of (a link, a fifo, nothing)
// is refused without opening it, and a file system that keeps none says so.
TEST(FileGenerationAt, OfFilesAndFoldersOnly) {
  TempFolder t;
  t.Make("data", "x");
  ASSERT_EQ(link((t.path() + "/data").c_str(), (t.path() + "/same").c_str()), 0);
  ASSERT_EQ(symlink("data", (t.path() + "/link").c_str()), 0);
  ASSERT_EQ(mkfifo((t.path() + "/fifo").c_str(), 0600), 0);
  const int dir = platform::OpenFolder(t.path().c_str());
  ASSERT_GE(dir, 0);
  uint32_t first = 0, again = 0, moved = 0;
  const int result = platform::FileGenerationAt(dir, "data", &first);
  if (result == -ENOTTY || result == -EOPNOTSUPP) {
    platform::CloseFd(dir);
    GTEST_SKIP() << "the file system of " << t.path() << " keeps no generations";
  }
  ASSERT_EQ(result, 0);
  EXPECT_EQ(platform::FileGenerationAt(dir, "same", &again), 0);
  EXPECT_EQ(again, first);
  ASSERT_EQ(rename((t.path() + "/data").c_str(), (t.path() + "/moved").c_str()), 0);
  EXPECT_EQ(platform::FileGenerationAt(dir, "moved", &moved), 0);
  EXPECT_EQ(moved, first);
  uint32_t untouched = 7;
  EXPECT_EQ(platform::FileGenerationAt(dir, "link", &untouched), -EINVAL);
  EXPECT_EQ(platform::FileGenerationAt(dir, "fifo", &untouched), -EINVAL);
  EXPECT_EQ(platform::FileGenerationAt(dir, "none", &untouched), -ENOENT);
  EXPECT_EQ(untouched, 7u);
  platform::CloseFd(dir);
}

TEST(LocalCalendar, AgreesWithTheCLibrary) {
  const char* zones[] = {"UTC0", "Europe/Berlin", "America/New_York", "Australia/Lord_Howe"};
  const int64_t times[] = {0,          951782400,  1711846799, 1711846800, 1711846801,
                           1730595600, 1234567890, 2000000000, 86399,      1700000000};
  std::string missing;
  for (const char* zone : zones) {
    if (!HasZoneData(zone)) {
      missing += std::string(" ") + zone;
      continue;
    }
    ScopedZone scoped(zone);
    for (int64_t t : times) {
      time_t tt = t;
      struct tm tmv;
      localtime_r(&tt, &tmv);
      platform::CalendarTime c;
      platform::LocalCalendar(t, &c);
      EXPECT_EQ(c.year, tmv.tm_year + 1900) << zone << " " << t;
      EXPECT_EQ(c.month, tmv.tm_mon + 1) << zone << " " << t;
      EXPECT_EQ(c.day, tmv.tm_mday) << zone << " " << t;
      EXPECT_EQ(c.hour, tmv.tm_hour) << zone << " " << t;
      EXPECT_EQ(c.minute, tmv.tm_min) << zone << " " << t;
      EXPECT_EQ(c.second, tmv.tm_sec) << zone << " " << t;
    }
  }
  if (!missing.empty()) GTEST_SKIP() << "no zone data for" << missing << " (tzdata)";
}

// Moments spread over years of zones that change their offset (by an hour,
// half an hour, for good, and on days near each other), walked forwards and
// backwards so that a day is met again after its offsets were kept: each
// as the C library has it.
TEST(LocalCalendar, EveryFewMinutesOverYearsOfTransitions) {
  const char* zones[] = {"Europe/Berlin", "America/New_York", "Australia/Lord_Howe",
                         "Europe/Moscow", "Pacific/Chatham", "America/Sao_Paulo"};
  std::string missing;
  const int64_t from = 1262304000;  // 2010-01-01
  const int64_t to = 1420070400;    // 2015-01-01
  const int64_t step = 37 * 60 + 13;
  for (const char* zone : zones) {
    if (!HasZoneData(zone)) {
      missing += std::string(" ") + zone;
      continue;
    }
    ScopedZone scoped(zone);
    int wrong = 0;
    for (int pass = 0; pass < 2; ++pass) {
      for (int64_t i = 0; from + i * step < to && wrong < 5; ++i) {
        const int64_t t = pass == 0 ? from + i * step : to - i * step;
        time_t tt = time_t(t);
        struct tm tmv;
        ASSERT_NE(localtime_r(&tt, &tmv), nullptr);
        platform::CalendarTime c;
        platform::LocalCalendar(t, &c);
        if (c.year != tmv.tm_year + 1900 || c.month != tmv.tm_mon + 1 || c.day != tmv.tm_mday ||
            c.hour != tmv.tm_hour || c.minute != tmv.tm_min || c.second != tmv.tm_sec) {
          ADD_FAILURE() << zone << " " << t;
          ++wrong;
        }
      }
    }
  }
  if (!missing.empty()) GTEST_SKIP() << "no zone data for" << missing << " (tzdata)";
}

// The same moments converted again and again, alternating between quarter
// hours (as a file's made, written and read times do) and across a zone set
// anew in between: each as the C library has it at that time.
TEST(LocalCalendar, AlternatingTimesAndAZoneSetAnew) {
  const int64_t times[] = {1700000000, 1711846799, 1711850400, 1700000000,
                           1711846799, 1711850400, 1700000900, 1700000000};
  std::string missing;
  for (const char* zone : {"UTC0", "Europe/Berlin", "Asia/Kolkata", "UTC0"}) {
    if (!HasZoneData(zone)) {
      missing += std::string(" ") + zone;
      continue;
    }
    ScopedZone scoped(zone);
    for (int round = 0; round < 2; round++)
      for (int64_t t : times) {
        time_t tt = t;
        struct tm tmv;
        localtime_r(&tt, &tmv);
        platform::CalendarTime c;
        platform::LocalCalendar(t, &c);
        EXPECT_EQ(c.hour, tmv.tm_hour) << zone << " " << t;
        EXPECT_EQ(c.minute, tmv.tm_min) << zone << " " << t;
        EXPECT_EQ(c.day, tmv.tm_mday) << zone << " " << t;
      }
  }
  if (!missing.empty()) GTEST_SKIP() << "no zone data for" << missing << " (tzdata)";
}

TEST(UserDataFolder, FollowsTheEnvironment) {
  std::string old = getenv("XDG_DATA_HOME") ? getenv("XDG_DATA_HOME") : "";
  setenv("XDG_DATA_HOME", "/x/data", 1);
  EXPECT_EQ(platform::UserDataFolder(), "/x/data");
  setenv("XDG_DATA_HOME", "relative", 1);
  EXPECT_EQ(platform::UserDataFolder(), platform::HomeFolder() + "/.local/share");
  if (old.empty())
    unsetenv("XDG_DATA_HOME");
  else
    setenv("XDG_DATA_HOME", old.c_str(), 1);
}

TEST(MimeDescription, ByNameAlone) {
  struct Case {
    const char* name;
    const char* text;
  };
  const Case cases[] = {
      {"photo.png", "PNG image"},
      {"PHOTO.PNG", "PNG image"},
      {"notes.txt", "plain text document"},
      {"a.tar.gz", "Tar archive (gzip-compressed)"},
      {"b.gz", "Gzip archive"},
      {"Makefile", "Makefile build file"},
      {"file.unknownextension", ""},
      {"noextension", ""},
      {".profile", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::MimeDescriptionForName(c.name), c.text) << c.name;
  // Served from the cache the second time, with the same answer.
  EXPECT_EQ(platform::MimeDescriptionForName("other.png"), "PNG image");
}

}  // namespace
