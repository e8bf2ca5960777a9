/*
 * Runs FileOperations against a real temporary folder tree and checks the files, the undo history,
 * the listener events and the message texts that result. The fixture builds w/src and an empty
 * w/dst, and a typical test takes a text snapshot of w, runs an operation, then undoes and redoes
 * it and compares snapshots. Message boxes never wait for a user: a handler stores their text and
 * answers from a queue the test fills beforehand. The documents folder, the bin places and the
 * copy fault are set outside the tested object, so TearDown puts them back for the next test.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <vector>

#include "filemanager/model/FolderStore.h"
#include "filemanager/model/ProgramLog.h"
#include "filemanager/operations/FileOperations.h"
#include "filemanager/operations/FileRef.h"
#include "filemanager/operations/FolderStoreListener.h"
#include "filemanager/operations/RecycleBin.h"
#include "platform/FileTransfer.h"
#include "platform/Trash.h"
#include "tests/filemanager/operations/TempTree.h"
#include "tests/platform/SecondVolume.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty string, so comparing with a non-empty text also
// proves that the file exists. Missing and empty files look alike here; tests that care ask
// fs::exists as well.
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every path below root with its type, mode, size and contents (or link
// target), sorted: two equal snapshots mean an unchanged tree.
std::string Snapshot(const std::string& root) {
  std::vector<std::string> lines;
  // The iterator does not descend into linked folders by default, so a link to a folder gives one
  // line and the contents of its target stay out of the snapshot.
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    std::string path = it->path().string();
    struct stat st;
    // lstat describes the link itself, which also works for a link whose target does not exist.
    lstat(path.c_str(), &st);
    std::ostringstream line;
    // The path is cut to the part below root and the mode keeps both type and permission bits: a
    // plain file with 0664 prints as 100664. Times, owner and link count are left out, so equal
    // snapshots say nothing about those.
    line << path.substr(root.size()) << " " << std::oct << (st.st_mode & 0177777) << std::dec;
    if (S_ISLNK(st.st_mode))
      line << " -> " << fs::read_symlink(it->path()).string();
    else if (S_ISREG(st.st_mode))
      line << " " << st.st_size << " " << std::hash<std::string>()(Read(path));
    lines.push_back(line.str());
  }
  // Directory order is unspecified and may change when entries are removed and made again, so the
  // lines are sorted before they are joined.
  std::sort(lines.begin(), lines.end());
  std::string all;
  for (auto& l : lines) all += l + "\n";
  return all;
}

// Keeps the notifications as text in the order they arrive, such as "move old new" or "remove
// path", so a test can compare a whole sequence with one vector.
struct Recorder : FileChangeListener {
  std::vector<std::string> events;
  void PathMoved(const char* a, const char* b) override {
    events.push_back(std::string("move ") + a + " " + b);
  }
  void PathRemoved(const char* p) override { events.push_back(std::string("remove ") + p); }
};

class FileOperationsTest : public ::testing::Test {
 protected:
  // The documents folder and the bin places are set before FileOperations is made. The bin gets
  // places inside the temp tree, and its data folder lies beside w, so what is stored there does
  // not show in Tree().
  void SetUp() override {
    t_.Folder("docs");
    t_.Folder("data");
    t_.Folder("w");
    SetDocumentsFolder(PString(t_.path().c_str()) + "/docs");
    platform::TrashPlaces places;
    places.uid = getuid();
    places.data_home = t_ / "data";
    places.mount_points = {t_.path()};
    SetRecycleBinPlaces(&places);
    ops_ = std::make_unique<FileOperations>();
    ops_->SetChangeListener(&recorder_);
    // Every box is kept as "caption: text". A queued answer is used up front first, and
    // before_answer_ runs just before it is returned, so a test can change the tree between the
    // error and the retry. With an empty queue the hook does not run, and a box that offers Abort
    // gets Abort.
    ops_->SetMessageBox([this](const char* text, const char* caption, int32_t style) {
      boxes_.push_back(std::string(caption) + ": " + text);
      if (!answers_.empty()) {
        int32_t a = answers_.front();
        answers_.erase(answers_.begin());
        if (before_answer_) before_answer_();
        return a;
      }
      return style & kBoxAbortRetryIgnore ? int32_t(kAnswerAbort) : 1;
    });
    t_.Folder("w/src");
    t_.Folder("w/src/sub");
    t_.Folder("w/dst");
    t_.Write("w/src/a.txt", "alpha");
    t_.Fill("w/src/b.bin", 100000);
    t_.Write("w/src/sub/c.txt", "gamma");
    // The link is relative and sub holds no a.txt, so it dangles. A copy that followed it instead
    // of copying the link itself would not give the expected result.
    symlink("a.txt", (t_ / "w/src/sub/link").c_str());
    // chmod sets the exact modes whatever the umask of the test run is. The two files differ on
    // purpose: an undo that gave both the same mode would show in the snapshot.
    chmod((t_ / "w/src/a.txt").c_str(), 0664);
    chmod((t_ / "w/src/b.bin").c_str(), 0640);
  }
  // A failed ASSERT leaves the test body at once, so the write fault is switched off here even
  // though the tests do so themselves. The manager goes before the bin places and documents folder
  // it was set up with are reset.
  void TearDown() override {
    platform::SetCopyWriteFault(-1, 0);
    ops_.reset();
    SetRecycleBinPlaces(nullptr);
    SetDocumentsFolder(PString());
  }
  std::string P(const std::string& rel) { return t_ / rel; }
  std::string Tree() { return Snapshot(t_ / "w"); }
  // The pointers in v refer to the strings in sources, which is a copy owned by this call, so they
  // are valid only until Execute returns. What target means depends on the kind: a folder for
  // copy, move and links, a bare name for a rename, a flag text for SET_FLAGS.
  status_t Run(int32_t kind, std::vector<std::string> sources, const std::string& target,
               int32_t mode = MODE_NEW) {
    std::vector<const char*> v;
    for (auto& s : sources) v.push_back(s.c_str());
    return ops_->Execute(kind, v.data(), int32_t(v.size()), target.c_str(), mode);
  }
  static void List(PStringList& list, std::vector<std::string> items) {
    for (auto& i : items) list.AddItem(new PString(i.c_str()));
  }
  // The message of the latest undo or redo replaces the one before, so last_message_ must be
  // checked before the next call.
  status_t Undo() {
    PString m;
    status_t r = ops_->Undo(m);
    last_message_ = m.Text();
    return r;
  }
  status_t Redo() {
    PString m;
    status_t r = ops_->Redo(m);
    last_message_ = m.Text();
    return r;
  }

  TempTree t_{"fileops"};
  std::unique_ptr<FileOperations> ops_;
  Recorder recorder_;
  std::vector<std::string> boxes_;
  // Used up from the front, one for each box shown.
  std::vector<int32_t> answers_;
  std::function<void()> before_answer_;
  std::string last_message_;
};

TEST_F(FileOperationsTest, CopyUndoRedo) {
  std::string before = Tree();
  ASSERT_EQ(0, Run(COPY_FILES, {P("w/src/a.txt"), P("w/src/sub")}, P("w/dst")));
  std::string after = Tree();
  EXPECT_EQ("alpha", Read(P("w/dst/a.txt")));
  EXPECT_EQ("gamma", Read(P("w/dst/sub/c.txt")));
  EXPECT_EQ("a.txt", fs::read_symlink(P("w/dst/sub/link")).string());
  struct stat st;
  lstat(P("w/dst/a.txt").c_str(), &st);
  // The copy carries the mode of its source exactly, not one narrowed by the umask.
  EXPECT_EQ(0664u, st.st_mode & 0777);
  ASSERT_EQ(1, ops_->History().CountItems());
  EXPECT_STREQ("Copy 2 files/folders", ops_->History().ItemAt(0)->description.Text());
  // One step stands for one source as it was given: sub is a single step although it brings c.txt
  // and link along.
  EXPECT_EQ(2, ops_->History().ItemAt(0)->steps.CountItems());
  // A copy step records the destination folder, not the path of the new item. A rename step holds
  // the full new path instead.
  EXPECT_EQ(P("w/dst"), ops_->History().ItemAt(0)->steps.ItemAt(1)->target.Text());
  // The index counts the operations that are done and not undone, so the entry the next undo takes
  // is the one at index - 1.
  EXPECT_EQ(1, ops_->OperationsIndex());
  EXPECT_STREQ("Copy 2 files/folders", ops_->UndoDescription().Text());

  ASSERT_EQ(0, Undo());
  EXPECT_EQ(before, Tree());
  EXPECT_STREQ("Copy 2 files/folders", ops_->RedoDescription().Text());
  ASSERT_EQ(0, Redo());
  EXPECT_EQ(after, Tree());
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(FileOperationsTest, CopyNeverReplacesAndUndoKeepsWhatWasThere) {
  t_.Write("w/dst/a.txt", "older");
  std::string before = Tree();
  EXPECT_EQ(-1, Run(COPY_FILES, {P("w/src/a.txt")}, P("w/dst")));
  EXPECT_EQ("older", Read(P("w/dst/a.txt")));
  // One conflict gives one box, and the caller gets -1 besides.
  ASSERT_EQ(1u, boxes_.size());
  EXPECT_EQ("File Operations Error: The file exists.", boxes_[0]);
  // Nothing was changed, so there is nothing to undo that could delete the
  // file that was there before.
  EXPECT_EQ(0, ops_->History().CountItems());
  EXPECT_EQ(-1, Undo());
  EXPECT_EQ(before, Tree());
}

TEST_F(FileOperationsTest, RefusesCopyOrMoveOntoItselfOrIntoItsSubtree) {
  std::string before = Tree();
  // A plain file put into its own folder would land on itself: w/src plus a.txt is the source
  // again. For a folder the target is tested against the source path, and the last row shows that
  // an equal path also counts as a subtree.
  struct Case {
    int32_t kind;
    std::string source, target, text;
  } cases[] = {
      {COPY_FILES, "w/src/a.txt", "w/src", "The source and destination files are the same file."},
      {MOVE_FILES, "w/src/a.txt", "w/src", "The source and destination files are the same file."},
      {COPY_FILES, "w/src", "w/src/sub", "The destination is a subtree of the source."},
      {MOVE_FILES, "w/src", "w/src/sub", "The destination is a subtree of the source."},
      {COPY_FILES, "w/src/sub", "w/src/sub", "The destination is a subtree of the source."},
  };
  for (const Case& c : cases) {
    boxes_.clear();
    EXPECT_EQ(-1, Run(c.kind, {P(c.source)}, P(c.target))) << c.source;
    ASSERT_EQ(1u, boxes_.size());
    EXPECT_EQ("File Operations Error: " + c.text, boxes_[0]);
  }
  // Per file, not only the first: the second source lies in the target.
  boxes_.clear();
  // The result is -1 although the first source went through, so a failed call does not mean that
  // nothing changed. The history entry holds what was done.
  EXPECT_EQ(-1, Run(COPY_FILES, {P("w/dst"), P("w/src/sub/c.txt")}, P("w/src/sub")));
  EXPECT_TRUE(fs::exists(P("w/src/sub/dst")));
  // The first file was copied and can be undone; the refused one left no step.
  ASSERT_EQ(1, ops_->History().CountItems());
  EXPECT_EQ(1, ops_->History().ItemAt(0)->steps.CountItems());
  ASSERT_EQ(0, Undo());
  EXPECT_EQ(before, Tree());
}

TEST_F(FileOperationsTest, MoveTellsTheStoreAfterwardsAndUndoesInOneCall) {
  std::string before = Tree();
  struct stat old_st, new_st;
  // A rename keeps the inode number while a copy gets a new one, which tells the two apart
  // although the resulting trees look the same.
  lstat(P("w/src/sub").c_str(), &old_st);
  ASSERT_EQ(0, Run(MOVE_FILES, {P("w/src/a.txt"), P("w/src/sub")}, P("w/dst")));
  lstat(P("w/dst/sub").c_str(), &new_st);
  EXPECT_EQ(old_st.st_ino, new_st.st_ino);  // one rename, nothing copied
  EXPECT_FALSE(fs::exists(P("w/src/a.txt")));
  EXPECT_EQ("gamma", Read(P("w/dst/sub/c.txt")));
  // One event for each source, in the order given and with the full new path. The contents of sub
  // get no events of their own.
  std::vector<std::string> expected = {"move " + P("w/src/a.txt") + " " + P("w/dst/a.txt"),
                                       "move " + P("w/src/sub") + " " + P("w/dst/sub")};
  EXPECT_EQ(expected, recorder_.events);
  std::string after = Tree();
  // Both sources were moved by one call and form one entry, so a single undo brings both back.
  ASSERT_EQ(0, Undo());
  EXPECT_EQ(before, Tree());
  ASSERT_EQ(0, Redo());
  EXPECT_EQ(after, Tree());

  // A failing move tells the store nothing.
  recorder_.events.clear();
  EXPECT_EQ(-1, Run(MOVE_FILES, {P("w/src/missing")}, P("w/dst")));
  EXPECT_TRUE(recorder_.events.empty());
}

TEST_F(FileOperationsTest, MoveAcrossDevices) {
  // A rename cannot cross file systems, so this move has to copy and then delete. The second
  // volume depends on the machine, and the test is skipped with the reason when there is none.
  SecondVolumeFolder volume(t_.path(), "quorl_fileops_");
  if (volume.path().empty()) GTEST_SKIP() << volume.why();
  const std::string other = volume.path();
  std::string before = Tree();
  ASSERT_EQ(0, Run(MOVE_FILES, {P("w/src/sub"), P("w/src/b.bin")}, other));
  EXPECT_FALSE(fs::exists(P("w/src/sub")));
  EXPECT_EQ("gamma", Read(other + "/sub/c.txt"));
  EXPECT_EQ(100000u, fs::file_size(other + "/b.bin"));
  ASSERT_EQ(0, Undo());
  // Coming back is again a copy, so this also checks that contents, modes and the dangling link
  // survive the trip both ways. The other volume must end up empty.
  EXPECT_EQ(before, Tree());
  EXPECT_TRUE(fs::is_empty(other));
}

TEST_F(FileOperationsTest, TrashUndoRestoresThatDeletion) {
  std::string before = Tree();
  PStringList one;
  List(one, {P("w/src/a.txt")});
  ASSERT_EQ(0, ops_->MoveToTrash(one));
  EXPECT_FALSE(fs::exists(P("w/src/a.txt")));
  EXPECT_EQ(std::vector<std::string>{"remove " + P("w/src/a.txt")}, recorder_.events);
  EXPECT_STREQ("Delete 1 item(s)", ops_->History().ItemAt(0)->description.Text());
  // A newer file of the same path is trashed too.
  t_.Write("w/src/a.txt", "newer");
  ASSERT_EQ(0, ops_->MoveToTrash(one));
  // Two deletions of one path are now in the bin. The first undo has to pick the later one,
  // "newer", and the second the earlier one, "alpha"; a lookup by path alone could not tell them
  // apart.
  ASSERT_EQ(0, Undo());
  EXPECT_EQ("newer", Read(P("w/src/a.txt")));
  // Makes room for the second undo, because a restore does not replace a file that is there.
  fs::remove(P("w/src/a.txt"));
  ASSERT_EQ(0, Undo());
  EXPECT_EQ(before, Tree());
  // Redo trashes it again; undo then finds the new deletion.
  ASSERT_EQ(0, Redo());
  EXPECT_FALSE(fs::exists(P("w/src/a.txt")));
  ASSERT_EQ(0, Undo());
  EXPECT_EQ(before, Tree());
}

// The history keeps absolute paths: undo finds the trashed file also when
// it was given relative to a working folder that has changed since.
TEST_F(FileOperationsTest, TrashOfARelativePathIsUndone) {
  // With a null buffer getcwd allocates the result, which is why it is freed at the end. The
  // working folder belongs to the whole process, so it must be set back for the tests that follow.
  char* before_cwd = getcwd(nullptr, 0);
  ASSERT_EQ(0, chdir(P("w").c_str()));
  const char* relative[] = {"src/a.txt"};
  ASSERT_EQ(0, ops_->MoveToTrash(relative, 1));
  ASSERT_EQ(0, chdir("/"));
  EXPECT_FALSE(fs::exists(P("w/src/a.txt")));
  // The listener too gets the absolute path, although the call was given src/a.txt.
  EXPECT_EQ(std::vector<std::string>{"remove " + P("w/src/a.txt")}, recorder_.events);
  EXPECT_EQ(0, Undo()) << last_message_;
  EXPECT_EQ("alpha", Read(P("w/src/a.txt")));
  ASSERT_EQ(0, chdir(before_cwd));
  free(before_cwd);
}

// An edit that keeps the size and puts the modified time back is still an
// edit: undo of the copy keeps the file.
TEST_F(FileOperationsTest, CopyUndoKeepsAnEditThatRestoredSizeAndTime) {
  // The same edit is tried on a file copied by itself and on one inside a copied folder, where the
  // undo has to look below the top item to notice it.
  for (const char* what : {"a.txt", "sub"}) {
    SCOPED_TRACE(what);
    t_.Empty("w/dst");
    ASSERT_EQ(0, Run(COPY_FILES, {P(std::string("w/src/") + what)}, P("w/dst")));
    const std::string file =
        std::string("w/dst/") + what + (std::string(what) == "sub" ? "/c.txt" : "");
    struct stat copied;
    ASSERT_EQ(0, lstat(P(file).c_str(), &copied));
    struct stat stamp;
    ASSERT_EQ(0, stat(P(file).c_str(), &stamp));
    // Overwrites one byte in place: alpha becomes aXpha and gamma becomes gXmma, both still five
    // bytes long.
    t_.WriteAt(file, 1, "X");
    t_.Times(file, stamp.st_atim, stamp.st_mtim);
    // The change time moves in clock ticks: the edit must land in a later
    // one than the copy, as any edit by hand does.
    struct stat edited;
    // A program cannot set the change time directly, but each utimensat call moves it to the
    // present while writing back the same access and modified times. The loop repeats that until
    // the change time differs from the copy's, and the bound keeps it from running forever.
    for (int i = 0; i < 1000000; i++) {
      ASSERT_EQ(0, lstat(P(file).c_str(), &edited));
      if (edited.st_ctim.tv_sec != copied.st_ctim.tv_sec ||
          edited.st_ctim.tv_nsec != copied.st_ctim.tv_nsec)
        break;
      const struct timespec times[2] = {edited.st_atim, edited.st_mtim};
      utimensat(AT_FDCWD, P(file).c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
    EXPECT_EQ(copied.st_size, edited.st_size);
    EXPECT_EQ(copied.st_mtim.tv_nsec, edited.st_mtim.tv_nsec);
    // Size and modified time match the copy, so an undo that compared just those two would delete
    // the user's edit.
    EXPECT_EQ(-1, Undo());
    ASSERT_TRUE(fs::exists(P(file)));
    EXPECT_EQ('X', Read(P(file))[1]);
  }
}

TEST_F(FileOperationsTest, FailedTrashRestoreIsReported) {
  PStringList one;
  List(one, {P("w/src/a.txt")});
  ASSERT_EQ(0, ops_->MoveToTrash(one));
  t_.Write("w/src/a.txt", "made since");
  EXPECT_EQ(-1, Undo());
  // The text is searched, not compared whole, so details may follow the heading.
  EXPECT_NE(std::string::npos, last_message_.find("Errors occurred, 'undo' is incomplete!\n\n"));
  EXPECT_EQ("made since", Read(P("w/src/a.txt")));
}

// Undo of a trash whose item the user has since taken out of the bin
// (restored it there, or removed it for good) has nothing to do for that
// item and says nothing; the other items of the same delete come back.
TEST_F(FileOperationsTest, TrashUndoPassesOverItemsNoLongerInTheBin) {
  struct Case {
    const char* what;
    // Lambdas that capture nothing convert to this plain function pointer. Both ways out of the
    // bin take the former path and the path in the trash.
    status_t (*take_out)(const char* former_path, const char* trash_path);
    bool back;  // a.txt is at its place after the undo
  };
  const Case cases[] = {
      {"restored from the bin",
       [](const char* p, const char* t) { return RestoreFromRecycleBin(p, t); }, true},
      {"removed from the bin",
       [](const char* p, const char* t) { return DeleteFromRecycleBin(p, t); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PStringList two;
    List(two, {P("w/src/a.txt"), P("w/src/b.bin")});
    ASSERT_EQ(0, ops_->MoveToTrash(two));
    // The index lies just past the last operation done, so this is the delete made one line up,
    // whatever earlier rounds left in the history.
    const FileOperation* entry = ops_->History().ItemAt(ops_->OperationsIndex() - 1);
    ASSERT_EQ(entry->steps.CountItems(), 2);
    const FileOperationStep* a = entry->steps.ItemAt(0);
    ASSERT_STREQ(a->source.Text(), P("w/src/a.txt").c_str());
    ASSERT_EQ(0, c.take_out(a->source.Text(), a->trash_path.Text()));
    boxes_.clear();
    // The result is 0 and not -1: an item that is no longer in the bin does not count as a failed
    // restore, in contrast to one whose old place is taken.
    EXPECT_EQ(0, Undo());
    EXPECT_EQ("", last_message_);
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(c.back, fs::exists(P("w/src/a.txt")));
    if (c.back) {
      EXPECT_EQ("alpha", Read(P("w/src/a.txt")));
    }
    EXPECT_TRUE(fs::exists(P("w/src/b.bin")));
    // In this case the undo cannot bring the file back, so it is written anew to leave the tree
    // complete for a further round.
    if (!c.back) t_.Write("w/src/a.txt", "alpha");
  }
}

TEST_F(FileOperationsTest, DeleteNeverFollowsLinks) {
  t_.Folder("w/keep");
  t_.Write("w/keep/precious", "data");
  // The link is absolute and leads out of the folder being deleted. A delete that descended
  // through it would remove precious.
  symlink(P("w/keep").c_str(), P("w/src/sub/to_keep").c_str());
  ASSERT_EQ(0, Run(DELETE_PERMANENTLY_FILES, {P("w/src/sub")}, ""));
  EXPECT_FALSE(fs::exists(P("w/src/sub")));
  EXPECT_EQ("data", Read(P("w/keep/precious")));
  EXPECT_STREQ("Delete 1 files/folders", ops_->History().ItemAt(0)->description.Text());
  EXPECT_EQ(0, Undo());  // a permanent delete cannot be undone, silently

  // A delete or trash that fails tells the store nothing and leaves no entry.
  recorder_.events.clear();
  EXPECT_EQ(-1, Run(DELETE_PERMANENTLY_FILES, {P("w/src/missing")}, ""));
  PStringList missing;
  List(missing, {P("w/src/missing")});
  EXPECT_EQ(-1, ops_->MoveToTrash(missing));
  EXPECT_TRUE(recorder_.events.empty());
  // The permanent delete raised the index to 1 and its silent undo took it back to 0; the two
  // failing calls left it there.
  EXPECT_EQ(0, ops_->OperationsIndex());
}

TEST_F(FileOperationsTest, RenameNeverReplaces) {
  std::string before = Tree();
  // The target of a rename is a bare name, and the item stays in its folder.
  ASSERT_EQ(0, Run(RENAME_FILES, {P("w/src/a.txt")}, "z.txt"));
  EXPECT_EQ("alpha", Read(P("w/src/z.txt")));
  EXPECT_EQ(P("w/src/z.txt"), ops_->History().ItemAt(0)->steps.ItemAt(0)->target.Text());
  std::string after = Tree();
  ASSERT_EQ(0, Undo());
  EXPECT_EQ(before, Tree());
  ASSERT_EQ(0, Redo());
  EXPECT_EQ(after, Tree());

  boxes_.clear();
  EXPECT_EQ(-1, Run(RENAME_FILES, {P("w/src/z.txt")}, "b.bin"));
  EXPECT_EQ("File Operations Error: The file exists.", boxes_.at(0));
  EXPECT_EQ(after, Tree());
  // One name cannot serve two sources, so the whole call is refused before either is renamed.
  EXPECT_EQ(-1, Run(RENAME_FILES, {P("w/src/z.txt"), P("w/src/b.bin")}, "q"));
  // An empty name, the two dot names and anything with a slash are refused, so a rename cannot
  // move an item out of its folder.
  for (const char* bad : {"", ".", "..", "../z", "x/y"})
    EXPECT_EQ(-1, Run(RENAME_FILES, {P("w/src/z.txt")}, bad)) << bad;
  EXPECT_EQ(after, Tree());
  // Undo and redo move the index over the one existing entry and add none, and the refused renames
  // add none either.
  EXPECT_EQ(1, ops_->History().CountItems());
}

TEST_F(FileOperationsTest, LinksAndTheirUndoLeaveTargetsAlone) {
  std::string before = Tree();
  ASSERT_EQ(0, Run(SOFT_LINK_FILES, {P("w/src/sub")}, P("w/dst")));
  // The link holds the absolute path of its source, so it does not depend on where the link lies.
  EXPECT_EQ(P("w/src/sub"), fs::read_symlink(P("w/dst/sub")).string());
  ASSERT_EQ(0, Run(SOFT_LINK_FILES, {P("w/src/a.txt")}, P("w/src")));
  // Linking into the source's own folder finds the name taken, so the link gets " Link" appended.
  EXPECT_TRUE(fs::is_symlink(P("w/src/a.txt Link")));
  ASSERT_EQ(0, Run(HARD_LINK_FILES, {P("w/src/b.bin")}, P("w/dst")));
  // The snapshot leaves out link counts, so the second name for the same file is checked here.
  EXPECT_EQ(2u, fs::hard_link_count(P("w/src/b.bin")));
  std::string after = Tree();
  ASSERT_EQ(0, Undo());
  ASSERT_EQ(0, Undo());
  ASSERT_EQ(0, Undo());
  EXPECT_EQ(before, Tree());  // the linked folder keeps its contents
  ASSERT_EQ(0, Redo());
  ASSERT_EQ(0, Redo());
  ASSERT_EQ(0, Redo());
  EXPECT_EQ(after, Tree());

  // A link that cannot be made leaves no history entry.
  int32_t entries = ops_->History().CountItems();
  boxes_.clear();
  EXPECT_EQ(-1,
            Run(HARD_LINK_FILES, {P("w/src/sub")}, P("w/dst")));  // folders cannot be hard linked
  EXPECT_EQ(entries, ops_->History().CountItems());
  EXPECT_NE(std::string::npos,
            boxes_.at(0).find("Error creating hard links: Creating hard link from"));
  EXPECT_EQ(-1, Run(SOFT_LINK_FILES, {P("w/src/a.txt")}, P("w/src/b.bin")));
  EXPECT_EQ("Error creating links: The target must be a folder!", boxes_.back());
  EXPECT_EQ(entries, ops_->History().CountItems());
  // A failing operation must also close the history entry it had begun.
  EXPECT_FALSE(ops_->IsOperationOpen());
}

TEST_F(FileOperationsTest, FlagsOnEverySourceAndExactUndo) {
  std::string before = Tree();
  PStringList paths;
  List(paths, {P("w/src/a.txt"), P("w/src/b.bin")});
  // "R+" takes away the write bits of owner, group and others: 0664 becomes 0444 and 0640 becomes
  // 0440.
  ASSERT_EQ(0, ops_->SetFlagsMultiple(paths, "R+"));
  EXPECT_EQ(0444u, fs::status(P("w/src/a.txt")).permissions() == fs::perms(0444) ? 0444u : 0u);
  EXPECT_EQ(fs::perms(0440), fs::status(P("w/src/b.bin")).permissions());
  ASSERT_EQ(1, ops_->History().CountItems());
  EXPECT_STREQ("Set Flags 2 files", ops_->History().ItemAt(0)->description.Text());
  EXPECT_EQ(2, ops_->History().ItemAt(0)->steps.CountItems());
  std::string after = Tree();
  int calls = 0;
  PString m;
  ASSERT_EQ(0, ops_->Undo(m, [&] { calls++; }));
  // The callback runs once for each step undone, here once for each of the two files.
  EXPECT_EQ(2, calls);
  EXPECT_EQ(before, Tree());  // 0664 and 0640 again, not a guessed "R-"
  ASSERT_EQ(0, Redo());
  EXPECT_EQ(after, Tree());

  // "R+H+" on a file without a leading dot: hidden is not made by renaming.
  boxes_.clear();
  // The whole request is refused with a message; being hidden follows from the leading dot of the
  // name.
  EXPECT_EQ(-1, Run(SET_FLAGS, {P("w/src/sub/c.txt")}, "R+H+"));
  EXPECT_EQ("File Operations Error: The request is not supported.", boxes_.at(0));
  for (const char* flags : {"A+", "S-", "I+", "E+"})
    EXPECT_EQ(-1, Run(SET_FLAGS, {P("w/src/sub/c.txt")}, flags)) << flags;
  t_.Write("w/src/.hidden", "h");
  EXPECT_EQ(0, Run(SET_FLAGS, {P("w/src/.hidden")}, "H+"));  // already hidden: no change
  // A request that succeeds without changing anything leaves no entry, so the history still holds
  // just the first "R+".
  EXPECT_EQ(1, ops_->History().CountItems());
}

TEST_F(FileOperationsTest, HistoryTailAndDump) {
  ASSERT_EQ(0, Run(COPY_FILES, {P("w/src/a.txt")}, P("w/dst")));
  // Another file than the copy: a rename moves the copy's change time, and
  // its undo then keeps the copy as no longer the one it made.
  ASSERT_EQ(0, Run(RENAME_FILES, {P("w/src/b.bin")}, "r.bin"));
  ASSERT_EQ(0, Undo());
  ASSERT_EQ(0, Run(COPY_FILES, {P("w/src/b.bin")}, P("w/dst")));
  // The undone rename was waiting for a redo. A new operation drops such a tail, so the history is
  // now the two copies and not three entries.
  EXPECT_EQ(2, ops_->History().CountItems());
  EXPECT_EQ(2, ops_->OperationsIndex());
  EXPECT_EQ("Operations History:\nCopy 1 files/folders    Copy: " + P("w/src/a.txt") + " -> " +
                P("w/dst") + "\nCopy 1 files/folders    Copy: " + P("w/src/b.bin") + " -> " +
                P("w/dst") + "\n",
            ops_->DumpHistory().Text());
  ASSERT_EQ(0, Undo());
  ASSERT_EQ(0, Undo());
  // Both entries are undone and the index is 0, so there is nothing left to take back.
  EXPECT_EQ(-1, Undo());
  ASSERT_EQ(0, Run(COPY_FILES, {P("w/src/b.bin")}, P("w/dst")));
  // The new copy replaced both undone entries, which is also why the redo after it finds nothing.
  EXPECT_EQ(1, ops_->History().CountItems());
  EXPECT_EQ(-1, Redo());
  EXPECT_EQ(-1, Run(COPY_FILES, {P("w/src/a.txt")}, "#drives"));
  EXPECT_EQ("Not a drop target!: The drop target must be a valid folder!", boxes_.back());
  EXPECT_EQ(-1, Run(RETARGET_LINK, {P("w/src/a.txt")}, P("w/dst")));
  EXPECT_EQ(-1, Run(COPY_FILES, {}, P("w/dst")));
  // A target that is no folder, a refused kind and an empty source list all fail without touching
  // the history.
  EXPECT_EQ(1, ops_->History().CountItems());
}

TEST(OperationKinds, LogNamesAndTitles) {
  // The log name repeats the constant's own spelling, while the title is wording for people.
  // Values that are no kind, such as 0 and 10, give the same fallback text for both.
  struct Case {
    int32_t kind;
    const char* log_name;
    const char* title;
  };
  const Case cases[] = {
      {0, "Unknown Operation", "Unknown Operation"},
      {MOVE_FILES, "MOVE_FILES", "Move"},
      {COPY_FILES, "COPY_FILES", "Copy"},
      {DELETE_FILES_MOVE_TO_TRASH, "DELETE_FILES_MOVE_TO_TRASH", "Move to trash"},
      {DELETE_PERMANENTLY_FILES, "DELETE_PERMANENTLY_FILES", "Delete"},
      {RENAME_FILES, "RENAME_FILES", "Rename"},
      {SOFT_LINK_FILES, "SOFT_LINK_FILES", "Soft link"},
      {HARD_LINK_FILES, "HARD_LINK_FILES", "Hard link"},
      {SET_FLAGS, "SET_FLAGS", "Set flags"},
      {RETARGET_LINK, "RETARGET_LINK", "Set link target"},
      {10, "Unknown Operation", "Unknown Operation"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(c.log_name, OperationKindLogName(c.kind)) << c.kind;
    EXPECT_STREQ(c.title, OperationKindTitle(c.kind)) << c.kind;
  }
}

TEST_F(FileOperationsTest, OperationsLog) {
  ops_->SetLoggingEnabled(true);
  ASSERT_EQ(0, Run(COPY_FILES, {P("w/src/a.txt")}, P("w/dst")));
  EXPECT_EQ(-1, Run(COPY_FILES, {P("w/src/a.txt")}, P("w/src")));
  std::string log = Read(ops_->LogPath().Text());
  // The time stamps differ from run to run, so each becomes "T" and the rest of the log can be
  // compared as a whole.
  log = std::regex_replace(log, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"), "T");
  std::string a = P("w/src/a.txt"), dst = P("w/dst"), src = P("w/src");
  EXPECT_EQ("T: COPY_FILES * source files: 1 item(s):\n   [0]: " + a + "\n  target: '" + dst +
                "'\nT: SHFileOperation returned OK\n"
                "T: COPY_FILES * source files: 1 item(s):\n   [0]: " +
                a + "\n  target: '" + src +
                "'\nT: Error: source is same as the target\n"
                "T: SHFileOperation return code: 0x71 (The source and destination files are the "
                "same file.)\n",
            log);
  // A new manager starts the log anew.
  ops_ = std::make_unique<FileOperations>();
  // Logging has not been switched on in the new object and it has written nothing, so the file
  // must have been removed when it was made.
  EXPECT_FALSE(fs::exists(ops_->LogPath().Text()));
}

// A log that cannot be written (its folder gone, or a file where it should
// be) loses its lines; the operation itself goes on as without logging.
TEST_F(FileOperationsTest, ALogThatCannotBeWrittenDoesNotFailTheOperation) {
  t_.Write("blocker", "a file, not a folder");
  // Two different ways for opening the log to fail: the folder does not exist, or a component of
  // the path is a plain file.
  for (const char* folder : {"gone", "blocker"}) {
    SetDocumentsFolder(PString((t_ / folder).c_str()));
    // A new manager is made after each change of the documents folder so that its log path lies
    // there; the listener belongs to the object and has to be set again.
    ops_ = std::make_unique<FileOperations>();
    ops_->SetChangeListener(&recorder_);
    ops_->SetLoggingEnabled(true);
    EXPECT_EQ(std::string(ops_->LogPath().Text()), t_ / (std::string(folder) + "/QuorlLog.txt"));
    t_.Write("w/src/doomed.txt", "x");
    PStringList one;
    List(one, {P("w/src/doomed.txt")});
    EXPECT_EQ(0, ops_->MoveToTrash(one)) << folder;
    EXPECT_FALSE(fs::exists(P("w/src/doomed.txt"))) << folder;
    ASSERT_EQ(1, ops_->History().CountItems()) << folder;
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty vector.
    EXPECT_TRUE(boxes_.empty()) << folder << ": " << boxes_.front();
    ASSERT_EQ(0, Undo()) << folder;
    EXPECT_EQ("x", Read(P("w/src/doomed.txt"))) << folder;
    fs::remove(P("w/src/doomed.txt"));
  }
  // Logging neither created the missing folder nor fell back to the documents folder from SetUp.
  EXPECT_FALSE(fs::exists(t_ / "gone"));
  EXPECT_EQ("a file, not a folder", Read(t_ / "blocker"));
  EXPECT_TRUE(fs::is_empty(t_ / "docs"));
}

TEST_F(FileOperationsTest, AbortRetryIgnore) {
  t_.Write("w/dst/a.txt", "older");
  PStringList items;
  List(items, {P("w/src/a.txt"), P("w/src/b.bin")});

  // The conflict on a.txt comes first, and Abort ends the paste there, so b.bin is not reached.
  answers_ = {kAnswerAbort};
  ops_->CopyToClipboard(items);
  ops_->Paste(P("w/dst").c_str());
  EXPECT_FALSE(fs::exists(P("w/dst/b.bin")));
  EXPECT_EQ(0, ops_->History().CountItems());

  // Ignore skips only the item in conflict. The clipboard still holds both items after the aborted
  // paste.
  answers_ = {kAnswerIgnore};
  ops_->Paste(P("w/dst").c_str());
  EXPECT_EQ("older", Read(P("w/dst/a.txt")));
  EXPECT_TRUE(fs::exists(P("w/dst/b.bin")));
  ASSERT_EQ(1, ops_->History().CountItems());
  // The description counts the items selected, the steps count those really pasted: 2 against 1.
  // That keeps the undo away from the older a.txt, which this paste did not make.
  EXPECT_STREQ("Paste 2 files/folders", ops_->History().ItemAt(0)->description.Text());
  EXPECT_EQ(1, ops_->History().ItemAt(0)->steps.CountItems());
  ASSERT_EQ(0, Undo());
  EXPECT_EQ("older", Read(P("w/dst/a.txt")));
  EXPECT_FALSE(fs::exists(P("w/dst/b.bin")));

  // Retry after the user made room: the file goes through on the second try.
  answers_ = {kAnswerRetry};
  before_answer_ = [&] { fs::remove(P("w/dst/a.txt")); };
  ops_->Paste(P("w/dst").c_str());
  EXPECT_EQ("alpha", Read(P("w/dst/a.txt")));
  // The undone paste was dropped when this one began, so it is entry 0 again, now with a step for
  // each file.
  EXPECT_EQ(2, ops_->History().ItemAt(0)->steps.CountItems());
  // One box for each of the three pastes: the retry succeeded without a second complaint.
  EXPECT_EQ(boxes_.size(), 3u);
  EXPECT_EQ("File Operations Error: The file exists.", boxes_[2]);
}

TEST_F(FileOperationsTest, ClipboardPasteTwiceAndCut) {
  PStringList items;
  List(items, {P("w/src/a.txt")});
  ops_->CopyToClipboard(items);
  t_.Folder("w/d2");
  ops_->Paste(P("w/dst").c_str());
  ops_->Paste(P("w/d2").c_str());
  EXPECT_EQ("alpha", Read(P("w/dst/a.txt")));
  EXPECT_EQ("alpha", Read(P("w/d2/a.txt")));
  EXPECT_EQ(2, ops_->History().CountItems());
  // Copied items stay on the clipboard and can be pasted again. Cut items, below, are gone from
  // their old place after one paste, so that paste empties the clipboard.
  EXPECT_FALSE(ops_->IsClipboardEmpty());

  PStringList cut;
  List(cut, {P("w/src/b.bin")});
  ops_->CutToClipboard(cut);
  EXPECT_TRUE(ops_->ClipboardIsCut());
  ops_->Paste(P("w/dst").c_str());
  EXPECT_FALSE(fs::exists(P("w/src/b.bin")));
  EXPECT_TRUE(fs::exists(P("w/dst/b.bin")));
  EXPECT_TRUE(ops_->IsClipboardEmpty());
  EXPECT_FALSE(ops_->ClipboardIsCut());
}

TEST_F(FileOperationsTest, RenameMultipleSwapsThroughTemporaryNames) {
  std::string before = Tree();
  PStringList sources, names;
  List(sources, {P("w/src/a.txt"), P("w/src/b.bin")});
  List(names, {"b.bin", "a.txt"});
  // Each new name is still held by the other file, so renaming either one directly would fail as
  // the target exists.
  ASSERT_EQ(0, ops_->RenameMultiple(sources, names));
  EXPECT_EQ("alpha", Read(P("w/src/b.bin")));
  EXPECT_EQ(100000u, fs::file_size(P("w/src/a.txt")));
  // The detours through temporary names stay out of sight: the call is one entry and one undo
  // reverses it.
  EXPECT_STREQ("Rename 2 files", ops_->History().ItemAt(0)->description.Text());
  ASSERT_EQ(0, Undo());
  EXPECT_EQ(before, Tree());
}

TEST_F(FileOperationsTest, CopyFailingHalfWayLeavesNothingReportedDone) {
  std::string before = Tree();
  for (int error : {EIO, ENOSPC}) {
    // b.bin has 100000 bytes, so a fault at 50000 strikes in the middle of the folder copy, when
    // part of the tree may already be written.
    platform::SetCopyWriteFault(50000, error);
    EXPECT_EQ(-1, Run(COPY_FILES, {P("w/src")}, P("w/dst")));
    platform::SetCopyWriteFault(-1, 0);
    EXPECT_EQ(before, Tree());  // source untouched, no partial copy left
    EXPECT_EQ(0, ops_->History().CountItems());
  }
  platform::SetCopyWriteFault(50000, EIO);
  // A same-device move is one rename and never copies.
  EXPECT_EQ(0, Run(MOVE_FILES, {P("w/src/b.bin")}, P("w/dst")));
  platform::SetCopyWriteFault(-1, 0);
  EXPECT_EQ(1, ops_->History().CountItems());
  ASSERT_EQ(0, Undo());
  EXPECT_EQ(before, Tree());
}

}  // namespace

namespace {

TEST_F(FileOperationsTest, EntryAndTextVariants) {
  ops_->SetLoggingEnabled(true);
  FileEntry entry = {};
  FileRef ref;
  ref.path = P("w/src/a.txt").c_str();
  ref.entry = &entry;
  // The list is made with false so that it does not delete its items: ref lives on the stack.
  TOwnedList<FileRef> refs(false);
  refs.AddItem(&ref);
  ops_->CutToClipboard(refs);
  ASSERT_EQ(0, ops_->MoveToTrash(refs));
  EXPECT_STREQ("Delete 1 item(s)", ops_->History().ItemAt(0)->description.Text());
  std::string b = P("w/src/b.bin");
  const char* texts[] = {b.c_str()};
  ASSERT_EQ(0, ops_->MoveToTrash(texts, 1));
  // The wording depends on which overload was called: a list gives "item(s)", an array of paths
  // gives "files/folders".
  EXPECT_STREQ("Delete 1 files/folders", ops_->History().ItemAt(1)->description.Text());
  std::string log = Read(ops_->LogPath().Text());
  log = std::regex_replace(log, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"), "T");
  // "Cut" and "Delete" run on into the next text, each with its own stamp.
  EXPECT_NE(std::string::npos,
            log.find("T: CutT:  source files: 1 items:\n   [0]: " + P("w/src/a.txt") + " (info="));
  EXPECT_NE(std::string::npos,
            log.find("T: DeleteT:  source files: 1 items:\n   [0]: " + b + "\n"));
  // The same name again changes nothing and leaves nothing to undo.
  ref.path = P("w/src/sub/c.txt").c_str();
  // The list holds a pointer to ref, so the call sees the path just assigned. Renaming c.txt to
  // c.txt counts as success and adds no entry.
  ASSERT_EQ(0, ops_->ExecuteOnEntries(RENAME_FILES, refs, "c.txt", MODE_NEW));
  EXPECT_EQ(2, ops_->History().CountItems());
}

}  // namespace

// The store hears of renames and moves with the item's full new path: an
// open folder, its subfolders and the index entries of closed ones must all
// be found at that path afterwards, with their records.
TEST_F(FileOperationsTest, StoreRecordsFollowRenamesAndMovesThroughTheListener) {
  struct Case {
    int32_t kind;
    const char* target;    // a new name or a destination folder
    const char* new_path;  // where w/src/sub lies afterwards
    bool keep_open;
  };
  const Case cases[] = {
      {RENAME_FILES, "renamed", "w/src/renamed", true},
      {RENAME_FILES, "renamed", "w/src/renamed", false},
      {MOVE_FILES, "w/dst", "w/dst/sub", true},
      {MOVE_FILES, "w/dst", "w/dst/sub", false},
  };
  t_.Folder("docs/Quorl");
  SetQuorlDocumentsFolder((t_ / "docs/Quorl").c_str());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(OperationKindLogName(c.kind)) + (c.keep_open ? " open" : " closed"));
    // The rounds are not undone, so the results of the previous one are removed first. A fresh
    // cache folder keeps its records out of the new store.
    for (const char* rel : {"cache", "w/src/renamed", "w/dst/sub"}) t_.Remove(rel);
    t_.Folder("cache");
    t_.Folder("w/src/sub");
    FolderStore store((t_ / "cache").c_str(), true);
    FolderStoreListener listener(&store);
    ops_->SetChangeListener(&listener);
    t_.Folder("w/src/sub/deeper");
    // Leaves the folder open and hands it to the caller, who has to release it. From the second
    // round on sub is created empty, so c.txt is then a record name without a file on disk.
    auto tag = [&](const std::string& folder_path, const char* name, int64_t rating) {
      Folder* folder = store.OpenFolder(folder_path.c_str());
      folder->AddRecord(name)->SetIntTag("Rating", 0x322, rating);
      return folder;
    };
    Folder* sub = tag(P("w/src/sub"), "c.txt", 4);
    Folder* deeper = tag(P("w/src/sub/deeper"), "d", 5);
    // Released folders are no longer held here, so the store has to carry the new path into its
    // index rather than into an open Folder.
    if (!c.keep_open) {
      store.ReleaseFolder(sub);
      store.ReleaseFolder(deeper);
    }
    const std::string target = c.kind == RENAME_FILES ? std::string(c.target) : P(c.target);
    ASSERT_EQ(0, Run(c.kind, {P("w/src/sub")}, target));
    if (c.keep_open) {
      // The same Folder objects, opened before the operation, must now show the new path,
      // including the subfolder that no event named.
      EXPECT_EQ(P(c.new_path), sub->path.Text());
      EXPECT_EQ(P(c.new_path) + "/deeper", deeper->path.Text());
      store.ReleaseFolder(sub);
      store.ReleaseFolder(deeper);
    }
    for (const auto& [folder_path, name, rating] :
         {std::tuple<std::string, const char*, int64_t>{P(c.new_path), "c.txt", 4},
          {P(c.new_path) + "/deeper", "d", 5}}) {
      Folder* folder = store.OpenFolder(folder_path.c_str());
      FileRecord* record = folder->FindRecord(name);
      FileTag* rating_tag = record ? record->FindTag("Rating") : nullptr;
      // -1 stands for a missing record or tag, so a lost record fails the comparison instead of
      // following a null pointer.
      EXPECT_EQ(rating, rating_tag ? rating_tag->value.integer : -1) << folder_path;
      store.ReleaseFolder(folder);
    }
    EXPECT_FALSE(store.DumpIndex().ContainsText("w/src/sub")) << store.DumpIndex().Text();
    store.Shutdown();
    // The listener is a local of this round, so ops_ must stop pointing at it before it is
    // destroyed.
    ops_->SetChangeListener(&recorder_);
  }
  SetQuorlDocumentsFolder(nullptr);
}

// Chains, cycles and swaps finish whatever the order of the selection; a
// rename that cannot be done takes back every rename of the call, leaving no
// file under a temporary name and nothing to undo.
TEST_F(FileOperationsTest, RenameMultipleChainsFinishOrRollBackCompletely) {
  // Each file starts with its own name in capitals as contents, so "b=A" means that the file once
  // called a is now b. In the first row a goes to b and b to c, giving b=A and c=B. The failing
  // rows include chains whose last name is x, held by a file outside the selection.
  struct Case {
    std::vector<std::string> from, to;
    bool ok;
    std::vector<std::string> expect;  // "name=content", sorted, when ok
  };
  const Case cases[] = {
      {{"a", "b"}, {"b", "c"}, true, {"b=A", "c=B", "x=X"}},
      {{"b", "a"}, {"c", "b"}, true, {"b=A", "c=B", "x=X"}},
      {{"a", "b", "c"}, {"b", "c", "a"}, true, {"a=C", "b=A", "c=B", "x=X"}},
      {{"a", "b", "c"}, {"c", "a", "b"}, true, {"a=B", "b=C", "c=A", "x=X"}},
      {{"a", "b"}, {"b", "x"}, false, {}},
      {{"a", "b", "c"}, {"b", "c", "x"}, false, {}},
      {{"c", "a"}, {"a", "a"}, false, {}},
  };
  auto listing = [&] {
    std::vector<std::string> names;
    // Every entry of the folder is listed, so a file left under a temporary name would show up as
    // a difference.
    for (auto& e : fs::directory_iterator(P("w/r")))
      names.push_back(e.path().filename().string() + "=" + Read(e.path().string()));
    std::sort(names.begin(), names.end());
    return names;
  };
  for (const Case& c : cases) {
    t_.Remove("w/r");
    t_.Folder("w/r");
    t_.Write("w/r/a", "A");
    t_.Write("w/r/b", "B");
    t_.Write("w/r/x", "X");
    // File c exists only in the rows with three sources. In the chains of two, c has to be a free
    // name for b to take.
    if (c.from.size() > 2) t_.Write("w/r/c", "C");
    const std::vector<std::string> before = listing();
    PStringList sources, names;
    for (auto& f : c.from) sources.AddItem(new PString(P("w/r/" + f).c_str()));
    for (auto& n : c.to) names.AddItem(new PString(n.c_str()));
    const std::string undo_before = ops_->UndoDescription().Text();
    const status_t result = ops_->RenameMultiple(sources, names);
    SCOPED_TRACE(testing::PrintToString(c.from) + " -> " + testing::PrintToString(c.to));
    if (!c.ok) {
      EXPECT_EQ(-1, result);
      EXPECT_EQ(before, listing());
      // A call that was rolled back must leave the next undo as it was, so no entry for it may
      // remain on top of the history.
      EXPECT_EQ(undo_before, ops_->UndoDescription().Text());
      continue;
    }
    ASSERT_EQ(0, result);
    EXPECT_EQ(c.expect, listing());
    // However many temporary names a chain or cycle needed, one undo restores the starting state.
    ASSERT_EQ(0, Undo());
    EXPECT_EQ(before, listing());
  }
}
