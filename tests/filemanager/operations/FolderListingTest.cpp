#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "TempTree.h"
#include "filemanager/model/PackedDate.h"
#include "filemanager/operations/FolderListing.h"
#include "framework/storage/Unprivileged.h"
#include "tests/framework/app/Eventually.h"
#include "tests/framework/app/JoinOnExit.h"
#include "tests/platform/ScopedZone.h"

namespace {

std::map<std::string, FileEntry> ListByName(const std::string& path, bool types = false,
                                            const char* pattern = nullptr) {
  FileEntryArray a;
  EXPECT_EQ(ReadFolderListing(path.c_str(), &a, pattern, types), kOk);
  std::map<std::string, FileEntry> m;
  for (int i = 0; i < a.CountItems(); ++i) m[a[i].name.c_str()] = a[i];
  return m;
}

// The same listing from a thread allowed one processor, where the listing
// reads every status itself as the names arrive.
std::map<std::string, FileEntry> ListOnOneProcessor(const std::string& path, bool types = false) {
  std::map<std::string, FileEntry> one;
  std::thread([&] {
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    int cpu = 0;
    while (!CPU_ISSET(cpu, &set)) ++cpu;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
    one = ListByName(path, types);
  }).join();
  return one;
}

uint32_t PackedFromStat(const TempTree& t, const std::string& fmt, const std::string& name) {
  time_t secs = time_t(t.NumberOf({"stat", "-c", fmt, name}));
  struct tm l;
  localtime_r(&secs, &l);
  return PackDateTime(l.tm_year + 1900, l.tm_mon + 1, l.tm_mday, l.tm_hour, l.tm_min, l.tm_sec);
}

TEST(ReadFolderListing, FlagsAndTypesByKind) {
  TempTree t;
  t.Write("plain.txt", "hello");
  t.Write(".gitignore", "x");
  t.Write("readonly", "r");
  t.Mode("readonly", 0444);
  t.Folder("sub");
  t.Folder(".config");
  t.Symlink("plain.txt", "to_file");
  t.Symlink("sub", "to_dir");
  t.Symlink("missing", "dangling");
  t.Fifo("pipe");
  auto m = ListByName(t.path());
  ASSERT_EQ(m.size(), 9u);
  EXPECT_EQ(m.count("."), 0u);
  EXPECT_EQ(m.count(".."), 0u);
  struct Case {
    const char* name;
    uint32_t flags;
    const char* type;
  };
  const Case cases[] = {
      {"plain.txt", 0x200, "File"},
      {".gitignore", 0x202, "File"},
      {"readonly", 0x204, "File"},
      {"sub", 0x201, "Folder"},
      {".config", 0x203, "Folder"},
      {"to_file", 0x300, "File (Link)"},
      {"to_dir", 0x301, "Folder (Link)"},
      {"dangling", 0x300, "File (Link)"},
      {"pipe", 0x240, "File"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(m.count(c.name), 1u) << c.name;
    EXPECT_EQ(m[c.name].flags, c.flags) << c.name;
    EXPECT_STREQ(m[c.name].type_text, c.type) << c.name;
  }
  const FileEntry& dir = m["sub"];
  EXPECT_EQ(dir.size, kSizeNotCounted);
  EXPECT_EQ(dir.size_on_disk, kSizeNotCounted);
  EXPECT_EQ(dir.file_count, kSizeNotCounted);
  EXPECT_EQ(dir.folder_count, kSizeNotCounted);
  EXPECT_EQ(m["plain.txt"].file_count, 0u);
}

TEST(ReadFolderListing, SizesDatesAndAgesAgreeWithStat) {
  TempTree t;
  t.Write("a.bin", std::string(12345, '\0'));
  t.Resize("sparse", 1000000);
  t.Times("a.bin", TempTree::SecondsAgo(90 * 60));
  t.Times("a.bin", TempTree::SecondsAgo(3 * 86400), TempTree::kKeepTime);
  t.Times("sparse", TempTree::Local(2001, 2, 3, 4, 5, 6));
  auto m = ListByName(t.path());
  for (const char* name : {"a.bin", "sparse"}) {
    const FileEntry& e = m[name];
    std::string n = name;
    EXPECT_EQ(int64_t(e.size), t.NumberOf({"stat", "-c", "%s", n})) << name;
    int64_t blocks = -1, unit = -1;
    std::istringstream(t.Run({"stat", "-c", "%b %B", n})) >> blocks >> unit;
    EXPECT_EQ(int64_t(e.size_on_disk), blocks * unit) << name;
    EXPECT_EQ(e.modified, PackedFromStat(t, "%Y", n)) << name;
    EXPECT_EQ(e.accessed, PackedFromStat(t, "%X", n)) << name;
    int64_t birth = t.NumberOf({"stat", "-c", "%W", n});
    EXPECT_EQ(e.created, PackedFromStat(t, birth > 0 ? "%W" : "%Y", n)) << name;
  }
  EXPECT_EQ(m["sparse"].modified, PackDateTime(2001, 2, 3, 4, 5, 6));
  EXPECT_EQ(m["a.bin"].modified_days, 0);
  EXPECT_EQ(m["a.bin"].modified_minutes, 90);
  EXPECT_EQ(m["a.bin"].accessed_days, 3);
  EXPECT_EQ(m["a.bin"].accessed_minutes, -1);
  EXPECT_GT(m["sparse"].modified_days, 7000);
}

TEST(ReadFolderListing, TypeNamesPatternsAndManyEntries) {
  TempTree t;
  for (const char* file : {"a.png", "b.qqq", "noext", "c.tar.gz"}) t.Touch(file);
  for (int i = 0; i < 9000; ++i) t.Write("f" + std::to_string(i) + std::string(100, '0'), "");
  auto m = ListByName(t.path(), true);
  EXPECT_EQ(m.size(), 9004u);  // converted by several threads
  EXPECT_STREQ(m["a.png"].type_text, "PNG image");
  EXPECT_STREQ(m["b.qqq"].type_text, "QQQ File");
  EXPECT_STREQ(m["noext"].type_text, "File");
  EXPECT_STREQ(m["c.tar.gz"].type_text, "Tar archive (gzip-compressed)");
  auto only = ListByName(t.path(), false, "*.PNG");
  ASSERT_EQ(only.size(), 1u);
  EXPECT_EQ(only.begin()->first, "a.png");
}

// Names on both sides of the in-entry limit and at the file system's limit,
// listed after entries already in the array, which stay.
TEST(ReadFolderListing, NamesOfEveryLengthAfterEarlierEntries) {
  TempTree t;
  const size_t limit = EntryName::kInlineBytes;
  const std::string euro = "\xE2\x82\xAC";
  const std::vector<std::string> names = {"a",
                                          std::string(limit, 'i'),
                                          std::string(limit + 1, 'h'),
                                          std::string(limit - 1, 'e') + euro,
                                          std::string(255, 'm'),
                                          std::string(252, 'u') + euro};
  for (const auto& name : names) t.Write(name, name.substr(0, 3));
  FileEntryArray a;
  a.AppendEntry()->SetName(std::string(80, 'k').c_str());
  a.AppendEntry()->SetName("kept");
  ASSERT_EQ(ReadFolderListing(t.path().c_str(), &a), kOk);
  ASSERT_EQ(a.CountItems(), int32_t(2 + names.size()));
  EXPECT_EQ(std::string(a[0].name), std::string(80, 'k'));
  EXPECT_STREQ(a[1].name, "kept");
  std::vector<std::string> listed;
  for (int32_t i = 2; i < a.CountItems(); ++i) {
    listed.emplace_back(a[i].name.c_str());
    EXPECT_EQ(a[i].name.size(), listed.back().size());
    EXPECT_EQ(a[i].size, std::min<uint64_t>(3, listed.back().size())) << listed.back();
    EXPECT_EQ(a[i].record, nullptr);
    EXPECT_EQ(a[i].extra_path, nullptr);
  }
  std::vector<std::string> want = names;
  std::sort(want.begin(), want.end());
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, want);
  // The long names' own copies count in the array's memory.
  size_t heap = 0;
  for (int32_t i = 0; i < a.CountItems(); ++i)
    if (a[i].name.OnHeap()) heap += a[i].name.size() + 1;
  EXPECT_EQ(heap, 81 + (limit + 2) + (limit + 3) + 256 + 256);
  EXPECT_EQ(a.MemoryBytes(), size_t(a.Capacity()) * sizeof(FileEntry) + heap);
}

// Folders large enough for their room to be made ready at once: their
// records' bytes guess the count low (short names: the array grows past the
// guess) or high (long names: what is left over is given back). Entries
// already in the array stay.
TEST(ReadFolderListing, LargeFoldersOfShortAndLongNames) {
  for (size_t pad : {size_t(0), size_t(120)}) {
    TempTree t;
    const int n = pad ? 9000 : 20000;
    for (int i = 0; i < n; ++i)
      t.Write(std::to_string(i) + std::string(pad, 'p'), i % 2 ? "x" : "");
    FileEntryArray a;
    a.AppendEntry()->SetName("kept");
    ASSERT_EQ(ReadFolderListing(t.path().c_str(), &a), kOk);
    ASSERT_EQ(a.CountItems(), n + 1) << pad;
    EXPECT_STREQ(a[0].name, "kept");
    std::vector<bool> seen(size_t(n), false);
    for (int32_t i = 1; i < a.CountItems(); ++i) {
      const int k = std::stoi(std::string(a[i].name));
      ASSERT_FALSE(seen[size_t(k)]) << k;
      seen[size_t(k)] = true;
      EXPECT_EQ(a[i].size, uint64_t(k % 2)) << k;
      EXPECT_EQ(a[i].flags & kEntryFolder, 0u) << k;
    }
    EXPECT_EQ(a.Capacity(), a.CountItems()) << pad;
  }
}

// With one processor the statuses are read as the names arrive, with more by
// helper threads afterwards: both list the same.
TEST(ReadFolderListing, OneProcessorListsAsSeveralDo) {
  TempTree t;
  t.Folder("sub");
  t.Symlink("sub", "to_dir");
  t.Symlink("nowhere", "dangling");
  for (int i = 0; i < 5000; ++i) t.Write("n" + std::to_string(i) + std::string(i % 90, 'x'), "ab");
  auto several = ListByName(t.path(), true);
  auto one = ListOnOneProcessor(t.path(), true);
  ASSERT_EQ(one.size(), 5003u);
  ASSERT_EQ(several.size(), one.size());
  for (const auto& [name, e] : several) {
    const FileEntry& o = one[name];
    EXPECT_STREQ(o.name, e.name);
    EXPECT_STREQ(o.type_text, e.type_text) << name;
    EXPECT_EQ(o.flags, e.flags) << name;
    EXPECT_EQ(o.size, e.size) << name;
    EXPECT_EQ(o.modified, e.modified) << name;
    EXPECT_EQ(o.created, e.created) << name;
  }
  EXPECT_EQ(one["to_dir"].flags, 0x301u);
  EXPECT_EQ(one["n7xxxxxxx"].size, 2u);
}

// Files written and read on days years apart, on the days the clocks change
// and at the seconds around the change, listed in zones with daylight saving
// (an hour; half an hour) by several threads and by one: every date as the C
// library has it in that zone.
TEST(ReadFolderListing, DatesInZonesWithDaylightSaving) {
  TempTree t;
  const int64_t spring = 1711846800;  // 2024-03-31 01:00 UTC, Berlin's clocks go forward
  std::vector<std::pair<int64_t, int64_t>> dates;  // read, written
  for (int i = 0; i < 5000; ++i) {
    const int64_t written = i % 5 == 0   ? spring - 2 + i / 5 % 5            // around the change
                            : i % 5 == 1 ? -86400 * 400 + i * 3607           // before 1970
                                         : 1262304000 + int64_t(i) * 49003;  // 2010..2017
    const int64_t read = i % 3 == 0 ? written : 1729990800 - 1800 + (i % 7) * 600;
    dates.push_back({read, written});
    t.Write("f" + std::to_string(i), "x");
    t.Times("f" + std::to_string(i), {time_t(read), 0}, {time_t(written), 0});
  }
  auto packed = [](int64_t seconds) {
    const time_t tt = time_t(seconds);
    struct tm l;
    localtime_r(&tt, &l);
    return PackDateTime(l.tm_year + 1900, l.tm_mon + 1, l.tm_mday, l.tm_hour, l.tm_min, l.tm_sec);
  };
  for (const char* zone : {"Europe/Berlin", "Australia/Lord_Howe"})
    if (!HasZoneData(zone)) GTEST_SKIP() << "no zone data for " << zone << " (tzdata)";
  for (const char* zone : {"Europe/Berlin", "Australia/Lord_Howe"}) {
    ScopedZone scoped(zone);
    auto several = ListByName(t.path());
    auto one = ListOnOneProcessor(t.path());
    ASSERT_EQ(several.size(), dates.size());
    ASSERT_EQ(one.size(), dates.size());
    int wrong = 0;
    for (size_t i = 0; i < dates.size() && wrong < 5; ++i) {
      const std::string name = "f" + std::to_string(i);
      for (const auto* m : {&several, &one}) {
        const FileEntry& e = m->at(name);
        const bool right = e.modified == packed(dates[i].second) &&
                           e.accessed == packed(dates[i].first) && e.created != 0;
        if (!right) {
          ADD_FAILURE() << zone << " " << name << " written " << dates[i].second << " read "
                        << dates[i].first;
          ++wrong;
        }
      }
    }
    for (const char* name : {"f0", "f1", "f4999"}) {
      const int64_t birth = t.NumberOf({"stat", "-c", "%W", name});
      EXPECT_EQ(one[name].created, birth > 0 ? packed(birth) : one[name].modified) << zone;
      EXPECT_EQ(several[name].created, one[name].created) << zone;
    }
  }
}

TEST(ReadFolderListing, Failures) {
  TempTree t;
  t.Write("file", "x");
  FileEntryArray a;
  EXPECT_EQ(ReadFolderListing((t / "missing").c_str(), &a), kError);
  EXPECT_EQ(ReadFolderListing((t / "file").c_str(), &a), kNotDirectory);
  EXPECT_EQ(a.CountItems(), 0);
  EXPECT_EQ(CheckFolderAccess(t.path().c_str()), kOk);
  EXPECT_EQ(CheckFolderAccess((t / "missing").c_str()), kError);
  // Root reads any folder: the refusal is checked as an unprivileged user,
  // in a tree of that user's own.
  RunUnprivileged([] {
    TempTree own;
    own.Folder("locked");
    own.Mode("locked", 0);
    FileEntryArray entries;
    EXPECT_EQ(CheckFolderAccess((own / "locked").c_str()), kAccessDenied);
    EXPECT_EQ(ReadFolderListing((own / "locked").c_str(), &entries), kAccessDenied);
  });
}

// A large folder listed in two passes: names and record types first, each
// entry marked pending with what its type tells (links read in full at
// once); then the status of every pending entry, which makes each the entry
// a full listing makes, keeps list states, and marks an item deleted between
// the passes gone in its slot.
// The file list's selection mark (FileRowList::kRowSelected, a layer
// above): a list state that a later status keeps.
constexpr uint32_t kSelected = 0x80000000u;

TEST(ReadFolderListingNamesFirst, NamesThenStatusAsAFullListing) {
  TempTree t;
  t.Write("plain.txt", "hello");
  t.Write(".gitignore", "x");
  t.Write("readonly", "r");
  t.Mode("readonly", 0444);
  t.Folder("sub");
  t.Symlink("plain.txt", "to_file");
  t.Symlink("sub", "to_dir");
  t.Fifo("pipe");
  t.Write("doomed", "soon gone");
  // Enough items for the status pass to run on helpers.
  for (int i = 0; i < 5000; ++i) t.Fill("f" + std::to_string(i), size_t(i % 97 + 1));
  FileEntryArray a;
  bool pending = false;
  ASSERT_EQ(ReadFolderListingNamesFirst(t.path().c_str(), &a, 100, &pending), kOk);
  ASSERT_TRUE(pending);
  ASSERT_EQ(a.CountItems(), 5008);
  std::map<std::string, int32_t> at;
  for (int32_t i = 0; i < a.CountItems(); ++i) at[a[i].name.c_str()] = i;
  struct Case {
    const char* name;
    uint32_t first_flags;  // after the names; the status then gives the full listing's
  };
  const Case cases[] = {
      {"plain.txt", 0x200 | kEntryStatusPending},
      {".gitignore", 0x202 | kEntryStatusPending},
      {"readonly", 0x200 | kEntryStatusPending},
      {"sub", 0x201 | kEntryStatusPending},
      {"to_file", 0x300},
      {"to_dir", 0x301},
      {"pipe", 0x240 | kEntryStatusPending},
      {"f7", 0x200 | kEntryStatusPending},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(at.count(c.name), 1u) << c.name;
    const FileEntry& e = a[at[c.name]];
    EXPECT_EQ(e.flags, c.first_flags) << c.name;
    EXPECT_EQ(e.record, nullptr) << c.name;
    if (e.flags & kEntryStatusPending) {
      EXPECT_EQ(e.modified, 0u) << c.name;
      EXPECT_EQ(e.size, kSizeNotCounted) << c.name;
    }
  }
  a[at["plain.txt"]].flags |= kSelected;
  ASSERT_EQ(unlink((t / "doomed").c_str()), 0);

  int32_t gone = -1;
  ASSERT_EQ(ReadPendingStatus(t.path().c_str(), &a, &gone), kOk);
  EXPECT_EQ(gone, 1);
  EXPECT_EQ(a.CountItems(), 5008);  // nothing moved
  EXPECT_EQ(a[at["doomed"]].flags, kEntryGone);
  EXPECT_STREQ(a[at["doomed"]].name.c_str(), "doomed");
  EXPECT_EQ(a[at["plain.txt"]].flags & kSelected, kSelected);
  a[at["plain.txt"]].flags &= ~kSelected;
  auto full = ListByName(t.path());
  ASSERT_EQ(full.size(), 5007u);
  for (const auto& [name, listed] : full) {
    const FileEntry& e = a[at[name]];
    EXPECT_EQ(e.flags, listed.flags) << name;
    EXPECT_EQ(e.size, listed.size) << name;
    EXPECT_EQ(e.size_on_disk, listed.size_on_disk) << name;
    EXPECT_EQ(e.modified, listed.modified) << name;
    EXPECT_EQ(e.created, listed.created) << name;
    // Following a link to see what it points to reads it, which may move
    // its access time between the two listings.
    if (!(e.flags & kEntryLink)) {
      EXPECT_EQ(e.accessed, listed.accessed) << name;
    }
    EXPECT_STREQ(e.type_text, listed.type_text) << name;
  }
  // A second pass finds nothing left to read.
  ASSERT_EQ(ReadPendingStatus(t.path().c_str(), &a, &gone), kOk);
  EXPECT_EQ(gone, 0);
}

// Below the threshold (or with none) a folder is read in full at once, an
// item gone meanwhile dropped as a plain listing drops it; a folder gone
// before the second pass leaves every pending entry gone.
// The status read away from the entries (on another thread, as the window
// has it read): the entries are drawn and selected meanwhile, a slot given
// another name is left for a later pass, and a cancelled read fills nothing.
TEST(ReadFolderListingNamesFirst, StatusReadOnAnotherThreadThenApplied) {
  TempTree t;
  for (int i = 0; i < 3000; ++i) t.Fill("f" + std::to_string(i), size_t(i % 50 + 1));
  FileEntryArray a;
  bool pending = false;
  ASSERT_EQ(ReadFolderListingNamesFirst(t.path().c_str(), &a, 100, &pending), kOk);
  ASSERT_TRUE(pending);
  std::map<std::string, int32_t> at;
  for (int32_t i = 0; i < a.CountItems(); ++i) at[a[i].name.c_str()] = i;

  std::atomic<bool> cancel{true};
  PendingStatusRead cancelled(a);
  EXPECT_EQ(cancelled.Read(t.path().c_str(), &cancel), kCancelled);
  EXPECT_EQ(cancelled.Apply(&a), 0);
  EXPECT_TRUE(a[at["f1"]].flags & kEntryStatusPending);

  ASSERT_EQ(unlink((t / "f3").c_str()), 0);
  PendingStatusRead read(a);
  status_t result = kError;
  std::thread reader([&] { result = read.Read(t.path().c_str()); });
  JoinOnExit join(reader);
  // What the window does to the entries while the status is read.
  a[at["f1"]].flags |= kSelected;
  a[at["f2"]].SetName("f2 renamed");
  reader.join();
  ASSERT_EQ(result, kOk);
  EXPECT_EQ(read.Apply(&a), 1);
  EXPECT_EQ(a[at["f3"]].flags, kEntryGone);
  EXPECT_EQ(a[at["f1"]].flags & (kSelected | kEntryStatusPending), kSelected);
  EXPECT_EQ(a[at["f1"]].size, 2u);
  EXPECT_TRUE(a[at["f2"]].flags & kEntryStatusPending);
  EXPECT_EQ(a[at["f2999"]].size, uint64_t(2999 % 50 + 1));
}

TEST(ReadFolderListingNamesFirst, SmallFoldersAndAFolderGoneBetweenPasses) {
  TempTree t;
  for (int i = 0; i < 20; ++i) t.Fill("f" + std::to_string(i), size_t(i + 1));
  for (int32_t threshold : {0, 21, 1000}) {
    SCOPED_TRACE(threshold);
    FileEntryArray a;
    bool pending = true;
    ASSERT_EQ(ReadFolderListingNamesFirst(t.path().c_str(), &a, threshold, &pending), kOk);
    EXPECT_FALSE(pending);
    ASSERT_EQ(a.CountItems(), 20);
    auto full = ListByName(t.path());
    for (int32_t i = 0; i < a.CountItems(); ++i) {
      EXPECT_EQ(a[i].flags & kEntryStatusPending, 0u) << a[i].name.c_str();
      EXPECT_EQ(a[i].size, full[a[i].name.c_str()].size) << a[i].name.c_str();
      EXPECT_EQ(a[i].modified, full[a[i].name.c_str()].modified) << a[i].name.c_str();
    }
  }
  FileEntryArray a;
  bool pending = false;
  ASSERT_EQ(ReadFolderListingNamesFirst(t.path().c_str(), &a, 5, &pending), kOk);
  ASSERT_TRUE(pending);
  std::filesystem::remove_all(t.path());
  int32_t gone = 0;
  EXPECT_NE(ReadPendingStatus(t.path().c_str(), &a, &gone), kOk);
  EXPECT_EQ(gone, 20);
  for (int32_t i = 0; i < a.CountItems(); ++i) EXPECT_EQ(a[i].flags, kEntryGone);
}

TEST(StatFileEntry, OneItem) {
  TempTree t;
  t.Write("x.txt", "12345");
  FileEntry e;
  memset(static_cast<void*>(&e), 0x5A, sizeof e);  // garbage on purpose
  EXPECT_EQ(StatFileEntry(t.path().c_str(), "nothing", &e, true), kError);
  EXPECT_EQ(uint8_t(e.name[0]), 0x5A);  // untouched
  ASSERT_EQ(StatFileEntry(t.path().c_str(), "x.txt", &e, true), kOk);
  EXPECT_STREQ(e.name, "x.txt");
  EXPECT_EQ(e.size, 5u);
  EXPECT_STREQ(e.type_text, "Plain text document");
  EXPECT_EQ(e.record, nullptr);
  EXPECT_EQ(StatFileEntry(t.path().c_str(), "..", &e, false), kBadArgument);
}

TEST(ListSubfolderNames, FoldersOnly) {
  TempTree t;
  t.Folder("a");
  t.Folder(".b");
  t.Touch("f");
  t.Symlink("a", "link");
  std::vector<std::string> names;
  std::vector<int32_t> flags;
  ASSERT_EQ(ListSubfolderNames(t.path().c_str(), &names, &flags), kOk);
  std::map<std::string, int32_t> m;
  for (size_t i = 0; i < names.size(); ++i) m[names[i]] = flags[i];
  EXPECT_EQ(m, (std::map<std::string, int32_t>{{"a", 0x201}, {".b", 0x203}}));
}

TEST(ListFolderNt, FrameworkLists) {
  TempTree t;
  t.Folder("b");
  t.Folder("a");
  t.Touch("f");
  TOwnedList<PString> names;
  TArray<int32_t> flags;
  flags.Append(77);
  ASSERT_EQ(ListFolderNt(t.path().c_str(), &names, &flags), kOk);
  ASSERT_EQ(names.CountItems(), 2);
  ASSERT_EQ(flags.CountItems(), 2);
  EXPECT_EQ(flags[0], 0x201);
  EXPECT_EQ(ListFolderNt((t / "f").c_str(), &names, nullptr), kNotDirectory);
  EXPECT_EQ(CanListFolder(t.path().c_str()), kOk);
  EXPECT_EQ(CanListFolder((t / "f").c_str()), kError);
}

TEST(MapFileAttributes, Table) {
  EXPECT_EQ(MapFileAttributes(0x80), 0x200u);
  EXPECT_EQ(MapFileAttributes(0x2 | 0x1 | 0x2000), 0x006u);
  EXPECT_EQ(MapFileAttributes(0x10), 0x201u);
  EXPECT_EQ(MapFileAttributes(0x10 | 0x4 | 0x400), 0x381u);
  EXPECT_EQ(MapFileAttributes(0x20 | 0x800 | 0x4000 | 0x40), 0x278u);
}

// A tree with nested folders, files of many sizes, a sparse file, links that
// loop back and a hard link.
void MakeTree(const TempTree& t) {
  for (const char* folder : {"a/b/c", "d/e", ".hid"}) t.Folder(folder);
  t.Write("d/e/one", "x\n");
  t.Resize("d/sparse", 5000000);
  t.Symlink("..", "a/b/up");
  t.Symlink("../../a", "d/e/toa");
  t.Symlink("/nonexistent", "d/broken");
  t.Touch(".hid/.x");
  t.Fifo("d/pipe");
  for (int i = 1; i <= 40; ++i) {
    t.Fill("a/f" + std::to_string(i), size_t(i) * 517);
    t.Fill("a/b/c/g" + std::to_string(i), size_t(i) * 33);
  }
}

TEST(ComputeFolderSize, AgreesWithDuAndFind) {
  TempTree t;
  MakeTree(t);
  FolderTotals tot;
  tot.size = tot.size_on_disk = tot.files = tot.folders = -1;
  LiveFolderTotals live;
  ASSERT_EQ(ComputeFolderSize(t.path().c_str(), &tot, nullptr, &live), kOk);
  EXPECT_EQ(tot.size, t.NumberOf({"du", "-sb", "."}));
  EXPECT_EQ(tot.size_on_disk, t.NumberOf({"du", "-sB1", "."}));
  EXPECT_EQ(tot.files, t.LinesOf({"find", ".", "-type", "f"}));
  EXPECT_EQ(tot.folders, t.LinesOf({"find", ".", "-mindepth", "1", "-type", "d"}));
  EXPECT_EQ(live.files.load(), tot.files);
  EXPECT_EQ(live.size.load(), tot.size - t.NumberOf({"stat", "-c", "%s", "."}));

  // Totals that already hold values are added to.
  FolderTotals again{10, 20, 30, 40};
  ASSERT_EQ(ComputeFolderSize(t.path().c_str(), &again), kOk);
  EXPECT_EQ(again.files, tot.files + 30);
  EXPECT_EQ(again.size, tot.size + 10);
}

// Trees whose paths run far past the path limit are walked to the bottom
// (every level relative to its parent), agreeing with du and find, which
// walk them the same way.
TEST(ComputeFolderSize, TreesDeeperThanThePathLimit) {
  TempTree t;
  for (int levels : {80, 300}) {
    SCOPED_TRACE(levels);
    t.Remove("deep");
    const std::string name(60, 'n');
    int fd = open(t.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < levels; ++i) {
      const std::string folder = i == 0 ? "deep" : name;
      ASSERT_EQ(0, mkdirat(fd, folder.c_str(), 0755));
      int next = openat(fd, folder.c_str(), O_RDONLY | O_DIRECTORY);
      close(fd);
      fd = next;
      ASSERT_GE(fd, 0);
      int file = openat(fd, "file.txt", O_WRONLY | O_CREAT, 0644);
      ASSERT_EQ(ssize_t(i % 7 + 1), write(file, "0123456", size_t(i % 7 + 1)));
      close(file);
    }
    close(fd);
    const std::string deep = t / "deep";
    FolderTotals tot;
    ASSERT_EQ(kOk, ComputeFolderSize(deep.c_str(), &tot));
    EXPECT_EQ(levels, tot.files);
    EXPECT_EQ(levels - 1, tot.folders);
    EXPECT_EQ(t.NumberOf({"du", "-sb", "deep"}), tot.size);
    EXPECT_EQ(t.LinesOf({"find", "deep", "-type", "f"}), tot.files);
    std::vector<std::string> paths;
    ASSERT_EQ(kOk, WalkFolderTreePaths(deep.c_str(), ".txt", &paths));
    ASSERT_EQ(size_t(levels), paths.size());
    size_t longest = 0;
    for (const auto& p : paths) longest = std::max(longest, p.size());
    EXPECT_EQ(deep.size() + size_t(levels - 1) * 61 + 9, longest);
  }
}

TEST(ComputeFolderSize, HardLinksCountOnce) {
  TempTree t;
  t.Fill("big", 100000);
  t.Folder("sub");
  t.HardLink("big", "sub/same");
  FolderTotals tot;
  ASSERT_EQ(ComputeFolderSize(t.path().c_str(), &tot), kOk);
  EXPECT_EQ(tot.size, t.NumberOf({"du", "-sb", "."}));
  EXPECT_EQ(tot.size_on_disk, t.NumberOf({"du", "-sB1", "."}));
  EXPECT_EQ(tot.files, 1);
}

// Sets a walk's cancel flag once it has counted `files`, from a timer on the
// process's own processor time (user and system). A thread waiting for the
// count could be kept off the processor for the whole walk on a loaded
// machine; this timer runs only while the walk does, so the walk cannot
// outrun it by more than a tick of the scheduler.
class CancelAfterFiles {
 public:
  CancelAfterFiles(const LiveFolderTotals* live, std::atomic<bool>* cancel, int64_t files) {
    live_ = live;
    cancel_ = cancel;
    files_ = files;
    struct sigaction action = {};
    action.sa_handler = [](int) {
      if (live_.load()->files.load(std::memory_order_relaxed) >= files_.load())
        cancel_.load()->store(true);
    };
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPROF, &action, &old_);
    struct itimerval every = {};
    every.it_interval.tv_usec = 500;
    every.it_value.tv_usec = 500;
    setitimer(ITIMER_PROF, &every, nullptr);
  }
  ~CancelAfterFiles() {
    const struct itimerval off = {};
    setitimer(ITIMER_PROF, &off, nullptr);
    // A tick's signal may still wait: ignoring it drops it, where the old
    // (default) action would end the process.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPROF, &ignore, nullptr);
    sigaction(SIGPROF, &old_, nullptr);
  }

 private:
  static inline std::atomic<const LiveFolderTotals*> live_{nullptr};
  static inline std::atomic<std::atomic<bool>*> cancel_{nullptr};
  static inline std::atomic<int64_t> files_{0};
  struct sigaction old_ = {};
};

TEST(ComputeFolderSize, CancelLeavesTotalsAlone) {
  TempTree t;
  constexpr int kFolders = 40, kFilesEach = 500;
  for (int d = 0; d < kFolders; ++d) {
    t.Folder("d" + std::to_string(d));
    for (int f = 0; f < kFilesEach; ++f)
      t.Write("d" + std::to_string(d) + "/" + std::to_string(f), "");
  }
  std::atomic<bool> cancel{true};
  FolderTotals tot{1, 2, 3, 4};
  EXPECT_EQ(ComputeFolderSize(t.path().c_str(), &tot, &cancel), kCancelled);

  cancel = false;
  LiveFolderTotals live;
  status_t r;
  {
    CancelAfterFiles canceller(&live, &cancel, 50);
    r = ComputeFolderSize(t.path().c_str(), &tot, &cancel, &live);
  }
  EXPECT_EQ(r, kCancelled);
  EXPECT_EQ(tot.size, 1);
  EXPECT_EQ(tot.size_on_disk, 2);
  EXPECT_EQ(tot.files, 3);
  EXPECT_EQ(tot.folders, 4);
  EXPECT_GE(live.files.load(), 50);
  EXPECT_LT(live.files.load(), kFolders * kFilesEach);
}

TEST(ComputeFolderSize, EmptyAndMissing) {
  TempTree t;
  FolderTotals tot{-1, -1, -1, -1};
  ASSERT_EQ(ComputeFolderSize(t.path().c_str(), &tot), kOk);
  EXPECT_EQ(tot.files, 0);
  EXPECT_EQ(tot.folders, 0);
  EXPECT_EQ(tot.size, t.NumberOf({"du", "-sb", "."}));  // the folder's own size, as du
  FolderTotals none{-1, -1, -1, -1};
  EXPECT_EQ(ComputeFolderSize((t / "missing").c_str(), &none), kError);
  EXPECT_EQ(none.files, -1);
}

// Subfolders that come and go while walks run (as under a build or a
// download) never fail a walk: a folder removed between its parent's
// listing and its own opening is passed over like a vanished file.
TEST(ComputeFolderSize, FoldersVanishingMidWalkAreSkipped) {
  TempTree t("churn");
  t.Folder("steady");
  t.Write("steady/f", "12345");
  std::atomic<bool> done{false};
  std::atomic<int> rounds{0};
  std::thread churn([&] {
    for (int i = 0; !done.load(); ++i) {
      const std::string top = t / ("c" + std::to_string(i % 8));
      mkdir(top.c_str(), 0755);
      for (int k = 0; k < 6; ++k) mkdir((top + "/" + std::to_string(k)).c_str(), 0755);
      for (int k = 0; k < 6; ++k) rmdir((top + "/" + std::to_string(k)).c_str());
      rmdir(top.c_str());
      rounds.fetch_add(1);
    }
  });
  int failures = 0;
  // Walks go on until the churn has been seen to run through many of them.
  for (int walk = 0; walk < 400 || rounds.load() < 400; ++walk) {
    FolderTotals totals;
    status_t r = ComputeFolderSize(t.path().c_str(), &totals);
    if (r != kOk)
      ++failures;
    else
      EXPECT_GE(totals.files, 1);
    if (walk > 100000) break;  // a churn thread that never got to run
  }
  done.store(true);
  churn.join();
  EXPECT_EQ(failures, 0);
}

// Adds up `top` in a child process with mounts of its own, after binding
// each source folder onto its target there (through a user namespace where
// the test has no privileges). False where the system lets no test do so.
struct Bind {
  std::string source, target;
};
bool SizeWithBinds(const std::string& top, const std::vector<Bind>& binds, FolderTotals* totals) {
  int out[2];
  if (pipe(out) != 0) return false;
  const uid_t uid = getuid();
  const gid_t gid = getgid();
  const pid_t pid = fork();
  if (pid == 0) {
    close(out[0]);
    auto put = [](const char* file, const std::string& text) {
      const int fd = open(file, O_WRONLY);
      const bool ok = fd >= 0 && write(fd, text.data(), text.size()) == ssize_t(text.size());
      if (fd >= 0) close(fd);
      return ok;
    };
    if (unshare(CLONE_NEWNS | (uid != 0 ? CLONE_NEWUSER : 0)) != 0) _exit(2);
    if (uid != 0 && !(put("/proc/self/setgroups", "deny") &&
                      put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
                      put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")))
      _exit(2);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(2);
    for (const Bind& b : binds)
      if (mount(b.source.c_str(), b.target.c_str(), nullptr, MS_BIND, nullptr) != 0) _exit(2);
    FolderTotals found;
    if (ComputeFolderSize(top.c_str(), &found) != kOk) _exit(3);
    _exit(write(out[1], &found, sizeof found) == ssize_t(sizeof found) ? 0 : 3);
  }
  close(out[1]);
  FolderTotals found;
  const bool read_all = pid > 0 && read(out[0], &found, sizeof found) == ssize_t(sizeof found);
  close(out[0]);
  int status = 0;
  if (pid > 0) waitpid(pid, &status, 0);
  if (pid < 0 || (WIFEXITED(status) && WEXITSTATUS(status) == 2)) return false;
  EXPECT_TRUE(read_all && WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  *totals = found;
  return true;
}

// A folder shown twice by a bind mount counts once, and the walk does not
// go round a mount of the top inside itself; a folder mounted from outside
// the tree counts in full. The walk notes folders without looking them up
// until it meets a mount, so a folder met before the mount and again
// through it must still count once, whichever comes first.
TEST(ComputeFolderSize, FoldersShownAgainByMountsCountOnce) {
  TempTree t;
  for (const char* folder : {"top/a/b/deep", "top/c", "top/loop", "outside/sub"}) t.Folder(folder);
  for (int i = 0; i < 30; ++i) {
    t.Fill("top/a/f" + std::to_string(i), size_t(i) * 101);
    t.Fill("top/a/b/g" + std::to_string(i), size_t(i) * 13);
  }
  t.Fill("top/a/b/deep/h", 7777);
  t.Fill("outside/o", 5000);
  t.Fill("outside/sub/p", 3000);
  FolderTotals plain, outside;
  ASSERT_EQ(kOk, ComputeFolderSize((t / "top").c_str(), &plain));
  ASSERT_EQ(kOk, ComputeFolderSize((t / "outside").c_str(), &outside));
  // A mount point counts as what is mounted on it, or not at all when that
  // was met before.
  auto without = [&](FolderTotals sums, const char* folder) {
    sums.size -= t.NumberOf({"du", "-sb", folder});
    sums.size_on_disk -= t.NumberOf({"du", "-sB1", folder});
    sums.folders -= 1;
    return sums;
  };
  FolderTotals with_outside = without(plain, "top/c");
  with_outside.size += outside.size;
  with_outside.size_on_disk += outside.size_on_disk;
  with_outside.files += outside.files;
  with_outside.folders += outside.folders + 1;
  const struct {
    const char* what;
    std::vector<Bind> binds;
    FolderTotals expected;
  } cases[] = {
      {"the top inside itself", {{t / "top", t / "top/loop"}}, without(plain, "top/loop")},
      {"a folder shown twice", {{t / "top/a/b", t / "top/c"}}, without(plain, "top/c")},
      {"both", {{t / "top", t / "top/loop"}, {t / "top/a", t / "top/c"}},
       without(without(plain, "top/loop"), "top/c")},
      {"a folder from outside", {{t / "outside", t / "top/c"}}, with_outside},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FolderTotals found;
    if (!SizeWithBinds(t / "top", c.binds, &found)) GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(found.size, c.expected.size);
    EXPECT_EQ(found.size_on_disk, c.expected.size_on_disk);
    EXPECT_EQ(found.files, c.expected.files);
    EXPECT_EQ(found.folders, c.expected.folders);
  }
}

TEST(WalkFolderTreePaths, SuffixIsCaseSensitive) {
  TempTree t;
  MakeTree(t);
  for (const char* file : {"a/setup.exe", "a/b/tool.exe", "SETUP.EXE", "d/e/x.exe.txt"})
    t.Touch(file);
  TOwnedList<PString> list;
  ASSERT_EQ(WalkFolderTree(t.path().c_str(), ".exe", &list), kOk);
  EXPECT_EQ(list.CountItems(), 2);
  std::vector<std::string> paths;
  ASSERT_EQ(WalkFolderTreePaths(t.path().c_str(), ".exe", &paths), kOk);
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{t / "a/b/tool.exe", t / "a/setup.exe"}));
  paths.clear();
  ASSERT_EQ(WalkFolderTreePaths(t.path().c_str(), nullptr, &paths), kOk);
  EXPECT_EQ(int64_t(paths.size()), t.LinesOf({"find", ".", "-type", "f"}));
  std::atomic<bool> cancel{true};
  EXPECT_EQ(WalkFolderTreePaths(t.path().c_str(), nullptr, &paths, &cancel), kCancelled);
}

}  // namespace
