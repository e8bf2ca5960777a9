/*
 * These tests check a background index of file names against small folder trees built on disk, and
 * also test the store beneath it directly. Constructing an index or calling Rescan starts a walk
 * on its own thread, so the tests wait for that walk before they rely on what a search returns.
 * The store tests have no thread and keep one order: Reset, BeginRoot, add the items, Finish, then
 * read or search.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

#include "TempTree.h"
#include "filemanager/operations/FileIndex.h"

namespace {

// Collecting into a set drops hit order and merges equal names from different folders, so callers
// can compare names but can't detect an item indexed twice. Each hit is an item number that must
// still resolve to an entry.
std::set<std::string> Names(FileIndex& index, const char* pattern) {
  TArray<int32_t> hits;
  index.Search(PString(pattern), &hits);
  std::set<std::string> names;
  for (int32_t i = 0; i < hits.CountItems(); ++i) {
    FileEntry e;
    EXPECT_TRUE(index.ItemEntry(hits[i], &e));
    names.insert(e.name.c_str());
  }
  return names;
}

void MakeIndexTree(const TempTree& t) {
  for (const char* folder : {"docs/old", ".git/objects", "skip/inner", "hidden"}) t.Folder(folder);
  for (const char* file :
       {"Report.docx", "docs/old_REPORT.txt", "docs/notes.TXT", "docs/readme.md", "docs/repurt.log",
        ".git/objects/report.pack", "skip/inner/report.txt", "skip/report_top.txt", ".dotfile.txt"})
    t.Touch(file);
}

TEST(FileIndex, WalksFindsAndExcludes) {
  TempTree t("index");
  MakeIndexTree(t);
  FileIndexSettings s;
  s.include_drives = t.path().c_str();
  s.exclude_paths = (t / "skip").c_str();
  FileIndex index(s);
  index.WaitForWalk();
  EXPECT_FALSE(index.IsWalking());

  // Plain text matches anywhere in the name, whatever its case.
  EXPECT_EQ(Names(index, "report"), (std::set<std::string>{"Report.docx", "old_REPORT.txt"}));
  EXPECT_EQ(Names(index, "*.txt"),
            (std::set<std::string>{"old_REPORT.txt", "notes.TXT", ".dotfile.txt"}));
  // With wildcards the pattern has to cover the whole name, which is why old_REPORT.txt is found
  // by "report" but not here.
  EXPECT_EQ(Names(index, "rep?rt*"), (std::set<std::string>{"Report.docx", "repurt.log"}));
  EXPECT_EQ(Names(index, "nothing-like-this"), std::set<std::string>{});

  // Dot folders and excluded folders are listed but not entered.
  std::set<std::string> all = Names(index, "");
  EXPECT_TRUE(all.count(".git"));
  EXPECT_TRUE(all.count("skip"));
  EXPECT_FALSE(all.count("objects"));
  EXPECT_FALSE(all.count("inner"));
  EXPECT_FALSE(all.count("report_top.txt"));
  // Counting names works as a check because the 11 listed entries all have different names.
  EXPECT_EQ(int64_t(all.size()), t.LinesOf({"find", ".", "-mindepth", "1", "-not", "-path",
                                            "./.git/*", "-not", "-path", "./skip/*"}));

  // Paths lead back to the files.
  TArray<int32_t> hits;
  index.Search(PString("old_report"), &hits);
  // This has to stop the test on failure, as hits[0] is read next.
  ASSERT_EQ(hits.CountItems(), 1);
  EXPECT_EQ(std::string(index.ItemPath(hits[0]).Text()), t / "docs/old_REPORT.txt");
  FileEntry e;
  EXPECT_FALSE(index.ItemEntry(-1, &e));

  FileIndexSettings saved;
  index.SaveSettings(&saved);
  EXPECT_EQ(saved.last_file_count, index.CountItems());
  EXPECT_EQ(saved.exclude_paths, s.exclude_paths);

  // The settings travel through the settings message.
  PMessage message;
  // The old value is planted so that saving must replace it: the index holds at least 11 items, so
  // a leftover 5 would show.
  message.ReplaceInt32("fs_last_file_count", 5);
  index.SaveSettings(&message);
  EXPECT_EQ(message.GetInt32("fs_last_file_count"), index.CountItems());
  FileIndexSettings back = FileIndexSettings::FromMessage(message);
  EXPECT_EQ(back.include_drives, s.include_drives);
  EXPECT_EQ(back.exclude_paths, s.exclude_paths);
  EXPECT_EQ(back.last_folder_count, saved.last_folder_count);
  FileIndexSettings defaults = FileIndexSettings::FromMessage(PMessage());
  EXPECT_EQ(defaults.last_file_count, 0);
  EXPECT_EQ(defaults.include_drives, PString(""));
}

TEST(FileIndex, FolderIdsAndParents) {
  TempTree t("index");
  t.Folder("a/b");
  t.Folder("c");
  for (const char* file : {"top", "a/in_a", "a/b/in_b"}) t.Touch(file);
  FileIndexStore store;
  store.Reset(10, 10);
  store.BeginRoot(t.path());
  int32_t next = 1;
  // Starting from -1 proves the totals are set and not added to: three files added to -1 would
  // give 2.
  FolderTotals totals{-1, -1, -1, -1};
  ASSERT_EQ(ListFolderRecursive(t.path().c_str(), -1, &next, &store, &totals, nullptr, {}, 3), kOk);
  store.Finish();
  EXPECT_EQ(store.CountFolders(), 3);
  // Folder ids are handed out from next, so 1, 2 and 3 are used and 4 is left for the next folder.
  EXPECT_EQ(next, 4);
  EXPECT_EQ(totals.files, 3);
  EXPECT_EQ(totals.folders, 3);
  std::set<int32_t> ids;
  for (int32_t i = 0; i < store.CountFolders(); ++i) {
    ids.insert(store.FolderAt(i).id);
    std::string name = store.NameOf(store.ItemAt(0)) ? "" : "";
  }
  EXPECT_EQ(ids, (std::set<int32_t>{1, 2, 3}));
  for (int32_t i = 0; i < store.CountItems(); ++i) {
    std::string n = store.NameOf(store.ItemAt(i));
    int32_t f = store.ItemAt(i).folder_id;
    if (n == "top" || n == "a" || n == "c") {
      // Items directly in the root have -1 as their folder id, the same value passed in as the
      // root's own id.
      EXPECT_EQ(f, -1) << n;
    }
    if (n == "in_b") {
      EXPECT_GT(f, 0);
    }
    // rfind with position 0 tests only for a prefix, so each path must begin with the root.
    EXPECT_EQ(store.PathOf(i).rfind(t.path(), 0), 0u);
  }
  // The flag is set before the call, so the result doesn't depend on timing.
  std::atomic<bool> cancel{true};
  EXPECT_EQ(ListFolderRecursive(t.path().c_str(), -1, &next, &store, nullptr, &cancel, {}, 3),
            kCancelled);
}

TEST(FileIndex, QueriesAreToldAfterAWalk) {
  TempTree t("index");
  MakeIndexTree(t);
  FileIndexSettings s;
  s.include_drives = t.path().c_str();
  FileIndex index(s);
  index.WaitForWalk();
  auto* q = new FileIndexQuery;
  std::atomic<int> told{0};
  q->change_callback = [&](FileIndexQuery* query) {
    // The pattern changes before the count goes up, so whoever sees told at 1 also finds the
    // "report" results in place.
    query->SetPattern(PString("report"));
    told++;
    told.notify_all();
  };
  index.AddQuery(q);
  // A new query has no pattern yet and is filled at once with every item.
  EXPECT_EQ(q->results.CountItems(), index.CountItems());
  index.AddQuery(q);  // once only
  q->SetPattern(PString("notes"));
  EXPECT_EQ(q->results.CountItems(), 1);
  t.Touch("another_report.txt");
  index.Rescan();
  told.wait(0);  // the rescan's walk tells the query when it ends
  // One walk must give one call, even though the query was added twice.
  ASSERT_EQ(told.load(), 1);
  // The walk thread changes the results through the callback, so they are read under the query's
  // mutex.
  std::lock_guard<std::mutex> lock(q->mutex);
  // Report.docx, old_REPORT.txt, report.txt, report_top.txt, another_report.txt
  EXPECT_EQ(q->results.CountItems(), 5);
}

// Each rescan starts a walk thread; those that have ended are joined, so
// many rescans hold no more than the running walk and one ended one.
TEST(FileIndex, RescansJoinEndedWalks) {
  TempTree t("index");
  t.Write("a.txt", "");
  FileIndexSettings s;
  s.include_drives = t.path().c_str();
  FileIndex index(s);
  for (int i = 0; i < 64; ++i) {
    index.WaitForWalk();
    index.Rescan();
    EXPECT_LE(index.CountWalkThreads(), 2u) << i;
  }
  index.WaitForWalk();
  EXPECT_EQ(Names(index, "a.txt").size(), 1u);
}

TEST(FileIndex, DestroyedWhileWalking) {
  TempTree t("index");
  for (int d = 0; d < 30; ++d) {
    t.Folder("d" + std::to_string(d));
    for (int f = 0; f < 100; ++f) t.Write("d" + std::to_string(d) + "/" + std::to_string(f), "");
  }
  FileIndexSettings s;
  s.include_drives = t.path().c_str();
  // Declared outside the block so that it outlives the index, since a callback may still run while
  // the index is being destroyed. Its final value isn't checked, because the walk may or may not
  // get that far.
  std::atomic<int> told{0};
  {
    FileIndex index(s);
    auto* q = new FileIndexQuery;
    q->change_callback = [&](FileIndexQuery*) { told++; };
    std::thread adder([&] { index.AddQuery(q); });
    adder.join();
    // Leaving the block right after this makes it likely that the 3000 files are still being
    // walked when the destructor runs.
    index.Rescan();
  }
  SUCCEED();
}

TEST(FileIndexStore, WildcardMatcher) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  // A match must reach the end of the name, so "*.txt" refuses a.txt.gz, and a star may match
  // nothing. The last "?" cases use one UTF-8 character of two bytes: it counts as one, not two.
  const Case cases[] = {
      {"*.txt", "a.txt", true},
      {"*.txt", "a.txt.gz", false},
      {"rep?rt*", "report", true},
      {"rep?rt*", "rep.rt", false},
      {"*", "", true},
      {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyy", false},
      {"?", "\xc3\xa9", true},
      {"??", "\xc3\xa9", false},
      {"*.", "x.", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MatchLoweredWildcard(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST(FileIndexStore, SearchesACompactStore) {
  FileIndexStore store;
  store.Reset(200000, 1000);
  store.BeginRoot("/");
  for (int32_t i = 0; i < 200000; ++i) {
    std::string name = "file_" + std::to_string(i) + (i % 10 == 0 ? "_report.txt" : ".dat");
    // The name string is gone after each pass, so the later searches can only work from bytes the
    // store has copied.
    store.AddItem(-1, name.data(), name.size(), uint64_t(i), 0, kEntryContentIndexed);
  }
  store.Finish();
  // Names included, an item takes a small part of a 440-byte file entry.
  EXPECT_LT(store.MemoryBytes(), size_t(200000) * 80);
  TArray<int32_t> hits;
  store.Search("REPORT", &hits, nullptr);
  EXPECT_EQ(hits.CountItems(), 20000);
  // Items 0, 10, 20 and so on carry "_report", so a second hit of 10 shows that hits come in item
  // order.
  EXPECT_EQ(hits[1], 10);
  hits = TArray<int32_t>();
  // The "?" allows 123450 to 123459, and of these only 123450 is a multiple of ten with "_report"
  // in its name.
  store.Search("FILE_12345?_report*", &hits, nullptr);
  EXPECT_EQ(hits.CountItems(), 1);
}

}  // namespace
