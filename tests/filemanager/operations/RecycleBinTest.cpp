/*
 * Moves files and folders into a recycle bin, then lists, counts, restores and deletes them,
 * comparing the results with the disk and with the tools trash-cli and gio. The fixture replaces
 * the process-wide bin places with a home trash and a second volume inside a temporary folder, and
 * takes that setting back after each test. Items are addressed by their former path, and by their
 * path in the trash when several share the former one. Tests that need an outside tool skip
 * themselves where it is not installed.
 */
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <iostream>
#include <utility>
#include <vector>

#include "filemanager/model/FileEntry.h"
#include "filemanager/model/PackedDate.h"
#include "filemanager/operations/detail/ProcessRunner.h"
#include "filemanager/operations/RecycleBin.h"
#include "filemanager/operations/SystemError.h"
#include "filemanager/operations/TempFolder.h"
#include "platform/ChildProcess.h"
#include "tests/platform/TrashCli.h"

namespace fs = std::filesystem;

namespace {

// The bin of a test: its own data home (the home trash) on a "volume" at the
// test folder, and a second volume at its "vol" folder. Outside tools see the
// same home trash through XDG_DATA_HOME.
class RecycleBinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_.path() / "data");
    fs::create_directories(root_.path() / "work");
    fs::create_directories(root_.path() / "vol");
    // Programs started by a test inherit this variable, while the code under test gets the same
    // folder through places.data_home. The two must agree, or both sides would look at different
    // bins.
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    platform::TrashPlaces places;
    places.uid = getuid();
    places.data_home = root_ / "data";
    // The second volume lies inside the first, so a path under vol matches both and belongs to the
    // deeper one.
    places.mount_points = {root_.path().string(), root_ / "vol"};
    SetRecycleBinPlaces(&places);
  }
  void TearDown() override {
    SetRecycleBinPlaces(nullptr);
    // The clock and the remembered records are shared by the process too; left in place, they
    // would reach into the next test.
    platform::SetTrashRecordClock(nullptr);
    platform::ForgetTrashRecords();
  }

  std::string Work(const std::string& name) { return root_ / ("work/" + name); }

  TObjectArray<RecycleBinItem> List() {
    TObjectArray<RecycleBinItem> items;
    ListRecycleBin(items);
    return items;
  }

  TempFolder root_;
};

PString RunTool(const char* program, std::initializer_list<std::string> args) {
  PStringList list;
  for (const std::string& a : args) list.AddItem(new PString(a.c_str()));
  ProcessRunner runner;
  // The result holds standard output and error text together, so a complaint from the tool shows
  // up in comparisons with an empty string.
  return runner.RunArguments(program, list);
}

bool Have(const char* program) {
  return !platform::FindProgram(program).empty();
}

TEST_F(RecycleBinTest, ItemsCarryTheirFormerPlaceAndData) {
  WriteText(Work("a.txt"), "12345");
  fs::create_directories(Work("Folder/sub"));
  WriteText(Work("Folder/sub/f"), std::string(5000, 'f'));
  PString trash_path;
  ASSERT_EQ(MoveToRecycleBin(Work("a.txt").c_str(), &trash_path), kOk);
  EXPECT_EQ(std::string(trash_path.Text()), root_ / "data/Trash/files/a.txt");
  ASSERT_EQ(MoveToRecycleBin(Work("Folder").c_str()), kOk);
  // A missing source reports an error and adds nothing, which is why the listing below still has
  // two items.
  EXPECT_EQ(MoveToRecycleBin(Work("missing").c_str()), kFileNotFoundStatus);

  TObjectArray<RecycleBinItem> items = List();
  ASSERT_EQ(items.CountItems(), 2);
  // The order of the listing is not relied on; both items are looked up by name, and a negative
  // index means not found.
  int32_t file = items.FindIndex([](const RecycleBinItem& i) { return i.name == "a.txt"; });
  int32_t folder = items.FindIndex([](const RecycleBinItem& i) { return i.name == "Folder"; });
  ASSERT_GE(file, 0);
  ASSERT_GE(folder, 0);
  // The location is the folder the item came from, without the item's own name.
  EXPECT_EQ(std::string(items[file].location.Text()), root_ / "work");
  EXPECT_EQ(items[file].size, 5);
  EXPECT_EQ(items[file].attributes & kEntryFolder, 0u);
  EXPECT_EQ(items[folder].attributes & kEntryFolder, uint32_t(kEntryFolder));
  EXPECT_EQ(items[folder].item_type, "File folder");
  // The file inside accounts for 5000 bytes; the lower bound leaves room for a total that also
  // counts the folders themselves.
  EXPECT_GE(items[folder].size, 5000);
  uint32_t now = GetPackedLocalTime();
  // A difference of one day is allowed because midnight may pass between the move and this check.
  EXPECT_LE(PackedDaysBetween(now, items[file].date_deleted), 1);
  EXPECT_NE(items[file].date_modified, 0u);
  EXPECT_EQ(std::string(items[file].volume.Text()), root_.path().string());
}

TEST_F(RecycleBinTest, RestoreByFormerPathNeverReplaces) {
  WriteText(Work("a.txt"), "old");
  ASSERT_EQ(MoveToRecycleBin(Work("a.txt").c_str()), kOk);
  WriteText(Work("a.txt"), "made since");
  // The former path is taken again, so the restore is refused. Both sides must survive that: the
  // new file keeps its text and the item stays in the bin.
  EXPECT_EQ(RestoreFromRecycleBin(Work("a.txt").c_str()), kFileExistsStatus);
  EXPECT_EQ(ReadText(Work("a.txt")), "made since");
  EXPECT_EQ(List().CountItems(), 1);
  fs::remove(Work("a.txt"));
  EXPECT_EQ(RestoreFromRecycleBin(Work("a.txt").c_str()), kOk);
  EXPECT_EQ(ReadText(Work("a.txt")), "old");
  EXPECT_EQ(RestoreFromRecycleBin(Work("a.txt").c_str()), kFileNotFoundStatus);
}

TEST_F(RecycleBinTest, SameFormerPathRestoresTheNewestOrTheNamedOne) {
  PString first, second, third;
  // Each round makes the file anew at the same path, so the bin ends up with three items of one
  // former path. The out values keep their separate paths in the trash.
  for (auto [text, out] : {std::pair{"one", &first}, {"two", &second}, {"three", &third}}) {
    WriteText(Work("same.txt"), text);
    ASSERT_EQ(MoveToRecycleBin(Work("same.txt").c_str(), out), kOk);
  }
  // With only the former path given, the latest item wins. The three moves can fall within the
  // same second, and "three" still has to be the one chosen.
  ASSERT_EQ(RestoreFromRecycleBin(Work("same.txt").c_str()), kOk);
  EXPECT_EQ(ReadText(Work("same.txt")), "three");
  fs::remove(Work("same.txt"));
  // The trash path picks one item among those left, here the oldest, although "two" is newer.
  ASSERT_EQ(RestoreFromRecycleBin(Work("same.txt").c_str(), first.Text()), kOk);
  EXPECT_EQ(ReadText(Work("same.txt")), "one");
  // The remaining one cannot go back over it.
  EXPECT_EQ(RestoreFromRecycleBin(nullptr), kFileExistsStatus);
  EXPECT_EQ(List().CountItems(), 1);
  // "two" is the item still in the bin; deleting it does not touch the restored "one" at the same
  // former path.
  EXPECT_EQ(DeleteFromRecycleBin(Work("same.txt").c_str(), second.Text()), kOk);
  EXPECT_EQ(List().CountItems(), 0);
}

TEST_F(RecycleBinTest, DeleteEmptyAndCount) {
  fs::create_directories(Work("tree/a/b"));
  WriteText(Work("tree/a/b/c"), "c");
  WriteText(Work("x"), "xx");
  fs::create_directories(root_ / "vol/d");
  WriteText(root_ / "vol/d/y", "yyy");
  ASSERT_EQ(MoveToRecycleBin(Work("tree").c_str()), kOk);
  ASSERT_EQ(MoveToRecycleBin(Work("x").c_str()), kOk);
  // This file lies on the second volume and goes to that volume's bin, so the two bins hold two
  // items and one item.
  ASSERT_EQ(MoveToRecycleBin((root_ / "vol/d/y").c_str()), kOk);

  PStringList roots;
  RecycleBinDrives(roots);
  ASSERT_EQ(roots.CountItems(), 2);
  EXPECT_TRUE(roots.HasString((root_ / "vol").c_str()));
  int64_t count = 0, size = 0;
  // The trailing slash must not matter: the same volume is meant, with one item of the 3 bytes
  // "yyy".
  QueryRecycleBinDrive((root_ / "vol/").c_str(), &count, &size);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(size, 3);
  // A null drive means all bins together: tree, x and y.
  QueryRecycleBinDrive(nullptr, &count, &size);
  EXPECT_EQ(count, 3);

  // A folder item goes whole, with its record.
  ASSERT_EQ(DeleteFromRecycleBin(Work("tree").c_str()), kOk);
  EXPECT_FALSE(fs::exists(root_ / "data/Trash/files/tree"));
  EXPECT_FALSE(fs::exists(root_ / "data/Trash/info/tree.trashinfo"));
  EXPECT_EQ(DeleteFromRecycleBin(Work("tree").c_str()), kFileNotFoundStatus);

  // Emptying one volume leaves the other alone. After tree was deleted, x in the home trash is the
  // one item left.
  ASSERT_EQ(EmptyRecycleBin((root_ / "vol").c_str()), kOk);
  QueryRecycleBinDrive(nullptr, &count, &size);
  EXPECT_EQ(count, 1);
  ASSERT_EQ(EmptyRecycleBin(nullptr), kOk);
  roots.MakeEmpty();
  // A drive is reported while its bin holds something, so with both bins empty the list is empty,
  // although the volumes still exist.
  RecycleBinDrives(roots);
  EXPECT_EQ(roots.CountItems(), 0);
}

TEST_F(RecycleBinTest, RestoreEverything) {
  for (const char* n : {"p", "q", "r"}) {
    WriteText(Work(n), n);
    ASSERT_EQ(MoveToRecycleBin(Work(n).c_str()), kOk);
  }
  // Null in place of a former path restores the whole bin, each item to its own place.
  EXPECT_EQ(RestoreFromRecycleBin(nullptr), kOk);
  for (const char* n : {"p", "q", "r"}) EXPECT_EQ(ReadText(Work(n)), n);
}

// The same trash as the other file managers of the system.

TEST_F(RecycleBinTest, TrashCliListsAndRestoresOurItems) {
  if (!Have("trash-list")) GTEST_SKIP() << "trash-cli is not installed (package trash-cli)";
  // Trash records store paths percent-encoded, so spaces, umlauts and above all the literal % must
  // survive being written here and decoded by the other tool.
  std::string name = Work("Ä ö ü & 100% fun.txt");
  WriteText(name, "umlauts");
  ASSERT_EQ(MoveToRecycleBin(name.c_str()), kOk);
  PString listed = RunTool("trash-list", {});
  // trash-list prints a date, a space and the path on each line. The leading space and the line
  // end make sure that the whole path matches, not a part of a longer one.
  EXPECT_TRUE(listed.ContainsText((" " + name + "\n").c_str())) << listed.Text();
  TrashCliRun restore = TrashCliRestore(name);
  EXPECT_EQ(ReadText(name), "umlauts") << restore.output;
  EXPECT_EQ(List().CountItems(), 0);
}

TEST_F(RecycleBinTest, WeListRestoreAndDeleteWhatOthersTrashed) {
  bool cli = Have("trash-put"), gio = Have("gio");
  if (!cli && !gio)
    GTEST_SKIP() << "neither trash-cli nor gio (package libglib2.0-bin) is installed";
  std::vector<std::pair<std::string, std::string>> trashed;  // file, folder
  if (cli) {
    WriteText(Work("cli a b.txt"), "cli");
    fs::create_directories(Work("cli dir/inner"));
    // trash-put prints nothing on success, so an empty result stands for both moves.
    ASSERT_EQ(RunTool("trash-put", {Work("cli a b.txt"), Work("cli dir")}), "");
    trashed.emplace_back(Work("cli a b.txt"), Work("cli dir"));
  }
  if (gio) {
    WriteText(Work("gio é.txt"), "gio");
    fs::create_directories(Work("gio dir/inner"));
    WriteText(Work("gio dir/inner/z"), "z");
    const PString said = RunTool("gio", {"trash", Work("gio é.txt"), Work("gio dir")});
    // gio keeps no trash on a file system it counts as the system's own,
    // such as a tmpfs at /dev/shm.
    constexpr const char* kRefusesHere = "system internal mounts";
    if (said.ContainsText(kRefusesHere)) {
      // The test is skipped only when trash-cli has added nothing either; otherwise it goes on
      // with the items of that tool.
      if (trashed.empty())
        GTEST_SKIP() << "gio trashes nothing on the test folder's file system (\"" << kRefusesHere
                     << "\") and trash-cli is not installed";
      std::cout << "gio trashes nothing on the test folder's file system (\"" << kRefusesHere
                << "\"): only trash-cli is checked\n";
    } else {
      ASSERT_EQ(said, "");
      trashed.emplace_back(Work("gio é.txt"), Work("gio dir"));
    }
  }
  TObjectArray<RecycleBinItem> items = List();
  // Each tool that took part contributes one file and one folder.
  EXPECT_EQ(items.CountItems(), int32_t(trashed.size() * 2));
  for (auto& [file, folder] : trashed) {
    PString leaf = PString(file.c_str()).LeafName();
    EXPECT_GE(items.FindIndex([&](const RecycleBinItem& i) {
      return i.name == leaf && std::string(i.location.Text()) == root_ / "work";
    }),
              0)
        << file;
    ASSERT_EQ(RestoreFromRecycleBin(file.c_str()), kOk) << file;
    EXPECT_TRUE(fs::is_regular_file(file));
    // The file went the way of restoring, the folder goes the way of deleting, so both operations
    // meet a record written by another program. The folder must not reappear at its former place.
    ASSERT_EQ(DeleteFromRecycleBin(folder.c_str()), kOk) << folder;
    EXPECT_FALSE(fs::exists(folder));
  }
  EXPECT_EQ(List().CountItems(), 0);
  if (cli) {
    // The other tool must agree that nothing from the work folder is left, neither as an item nor
    // as a stale record.
    EXPECT_FALSE(RunTool("trash-list", {}).ContainsText((root_ / "work").c_str()));
  }
}

int64_t AnHourAhead() {
  // Under this clock a record written just now looks an hour old.
  return int64_t(time(nullptr)) + 3600;
}

// The menu counts the bin over and over; with every record old enough to be
// remembered, each operation still shows in the next count as in the listing.
TEST_F(RecycleBinTest, CountsFollowEveryOperationWhenRecordsAreRemembered) {
  platform::SetTrashRecordClock(AnHourAhead);
  auto count = [] {
    int64_t n = 0, size = 0;
    QueryRecycleBinDrive(nullptr, &n, &size);
    return std::pair{n, size};
  };
  auto listed = [this] {
    int64_t n = 0, size = 0;
    TObjectArray<RecycleBinItem> items = List();
    for (int32_t i = 0; i < items.CountItems(); i++) {
      n++;
      size += items[i].size;
    }
    return std::pair{n, size};
  };
  WriteText(Work("a"), "aa");
  WriteText(Work("b"), "bbbb");
  fs::create_directories(Work("tree/sub"));
  WriteText(Work("tree/sub/f"), std::string(3000, 'f'));
  // The items field is the number expected in the bin after the step. Each step builds on the one
  // before: a gives 1, b and tree make 3, restoring a leaves 2, trashing it again 3, deleting tree
  // 2, and emptying 0.
  struct Step {
    const char* what;
    std::function<void()> act;
    int64_t items;
  };
  const std::vector<Step> steps = {
      {"trashed", [&] { ASSERT_EQ(MoveToRecycleBin(Work("a").c_str()), kOk); }, 1},
      {"trashed more",
       [&] {
         ASSERT_EQ(MoveToRecycleBin(Work("b").c_str()), kOk);
         ASSERT_EQ(MoveToRecycleBin(Work("tree").c_str()), kOk);
       },
       3},
      {"restored", [&] { ASSERT_EQ(RestoreFromRecycleBin(Work("a").c_str()), kOk); }, 2},
      {"trashed again", [&] { ASSERT_EQ(MoveToRecycleBin(Work("a").c_str()), kOk); }, 3},
      {"deleted", [&] { ASSERT_EQ(DeleteFromRecycleBin(Work("tree").c_str()), kOk); }, 2},
      {"emptied", [&] { ASSERT_EQ(EmptyRecycleBin(nullptr), kOk); }, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // A failed ASSERT inside act leaves only that lambda, so the loop still goes on to the counts;
    // the trace names the step.
    step.act();
    // Counting comes before listing, so the count cannot profit from a listing made after this
    // step.
    const auto counted = count();
    EXPECT_EQ(counted.first, step.items);
    EXPECT_EQ(counted, listed());
    // A second count without a change in between must give the same number and size.
    EXPECT_EQ(count(), counted);
  }
}

}  // namespace
