#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ModelTempFolder.h"
#include "PrintPString.h"
#include "filemanager/model/Extractor.h"
#include "filemanager/model/FolderStore.h"
#include "platform/FileAccess.h"

extern char** environ;

namespace {

int64_t RatingOf(FolderStore& store, const std::string& folder, const char* name) {
  Folder* f = store.OpenFolder(folder.c_str());
  FileRecord* record = f->FindRecord(name);
  FileTag* rating = record ? record->FindTag("Rating") : nullptr;
  const int64_t value = rating ? rating->value.integer : -1;
  store.ReleaseFolder(f);
  return value;
}

void Tag(FolderStore& store, const std::string& folder, const char* name, int64_t rating) {
  Folder* f = store.OpenFolder(folder.c_str());
  FileRecord* record = f->FindRecord(name);
  if (!record) record = f->AddRecord(name);
  record->SetIntTag("Rating", 0x322, rating);
  store.ReleaseFolder(f);
}

// While it lives, no file of this process may grow past `bytes`: a write of
// more fails as on a nearly full disk (EFBIG rather than ENOSPC), whatever
// the user's rights.
class WritesLimited {
 public:
  explicit WritesLimited(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &before_);
    old_signal_ = signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = before_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~WritesLimited() {
    setrlimit(RLIMIT_FSIZE, &before_);
    signal(SIGXFSZ, old_signal_);
  }

 private:
  struct rlimit before_;
  sighandler_t old_signal_;
};

class SharedStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    docs = temp.MakeFolder("Documents/Quorl");
    SetQuorlDocumentsFolder(docs.c_str());
    cache = temp.MakeFolder("FolderCache");
  }
  void TearDown() override { SetQuorlDocumentsFolder(nullptr); }

  // An index of many long paths, larger than a folder's data with a tag.
  void FillIndex() {
    FolderStore store(cache.c_str(), true);
    for (int i = 0; i < 300; i++)
      store.ReleaseFolder(store.OpenFolder(
          (temp.Path() + "/" + std::string(150, 'p') + std::to_string(i)).c_str()));
    store.Shutdown();
    ASSERT_GT(ModelTempFolder::Size(cache + "/index.dat"), uintmax_t(40000));
  }

  static std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // A file types text of one type, written beside the test's folders.
  std::string WriteTypesText(const char* masks, const char* description) {
    const std::string path = temp.Path() + "/types.txt";
    ModelTempFolder::Write(path, std::string("Type: \"") + masks + "\" \"" + description + "\"\n");
    return path;
  }

  ModelTempFolder temp;
  std::string docs;
  std::string cache;
};

// The index of the central cache could not be written while the first tag
// of a new folder was (a nearly full disk: the small data file fits, the
// large index does not). The user is told once; the entry is kept and
// written with the next save; a quit with it still unsaved names the
// folder; and no later folder is given the id whose file holds its data.
TEST_F(SharedStoreTest, AnIndexThatCannotBeWrittenIsToldKeptAndItsIdNeverGivenAgain) {
  FillIndex();
  for (const bool recovers : {true, false}) {
    SCOPED_TRACE(recovers ? "writes work again" : "still full at quit");
    const std::string n = temp.MakeFolder(recovers ? "new-recovers" : "new-lost");
    const std::string later = temp.MakeFolder(recovers ? "later-recovers" : "later-lost");
    std::vector<std::string> lines;
    int32_t n_id = 0;
    {
      FolderStore store(cache.c_str(), true);
      store.SetDamageReporter([&](const PString&, const PString&, const PString& line) {
        lines.push_back(line.Text());
      });
      {
        WritesLimited full(16384);
        Folder* folder = store.OpenFolder(n.c_str());
        n_id = folder->index_id;
        folder->AddRecord("photo.jpg")->SetIntTag("Rating", 0x322, 4);
        store.ReleaseFolder(folder);
        // The data fitted; the index did not.
        EXPECT_TRUE(ModelTempFolder::Exists(cache + "/" + FormatString("%X", n_id).Text()));
        EXPECT_FALSE(store.IndexSaved());
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("folder index could not be saved"), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(strerror(EFBIG)), std::string::npos) << lines[0];
        // Saved again, still failing: nothing new is said.
        Tag(store, n, "photo.jpg", 5);
        EXPECT_EQ(lines.size(), 1u);
        if (!recovers) store.Shutdown();
      }
      if (recovers) {
        Tag(store, later, "other.jpg", 1);
        EXPECT_TRUE(store.IndexSaved());
        store.Shutdown();
        EXPECT_EQ(lines.size(), 1u);
      } else {
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_NE(lines[1].find("the tags of these folders are lost: \"" + n + "\""),
                  std::string::npos)
            << lines[1];
      }
    }
    FolderStore store(cache.c_str(), true);
    if (recovers) {
      EXPECT_EQ(RatingOf(store, n, "photo.jpg"), 5);
      EXPECT_EQ(RatingOf(store, later, "other.jpg"), 1);
    } else {
      // Lost, as told; and the next new folder neither takes the id nor
      // shows the tag of the lost one.
      Folder* next = store.OpenFolder(later.c_str());
      EXPECT_NE(next->index_id, n_id);
      EXPECT_EQ(next->CountRecords(), 0);
      store.ReleaseFolder(next);
    }
    store.Shutdown();
  }
}

// ---- Two processes over one cache.

// A store in a process of its own, run from this test program and driven a
// line at a time through a pipe: each step answers "ok" once done.
class StoreProcess {
 public:
  StoreProcess(const std::string& cache, const std::string& docs, bool central) {
    int to_child[2], from_child[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0) return;
    std::vector<std::string> env_text;
    for (char** e = environ; *e; e++)
      if (strncmp(*e, "QUORL_STORE_CHILD_", 18) != 0) env_text.emplace_back(*e);
    env_text.push_back("QUORL_STORE_CHILD_IN=" + std::to_string(to_child[0]));
    env_text.push_back("QUORL_STORE_CHILD_OUT=" + std::to_string(from_child[1]));
    env_text.push_back("QUORL_STORE_CHILD_CACHE=" + cache);
    env_text.push_back("QUORL_STORE_CHILD_DOCS=" + docs);
    env_text.push_back(std::string("QUORL_STORE_CHILD_CENTRAL=") + (central ? "1" : "0"));
    std::vector<char*> env;
    for (std::string& text : env_text) env.push_back(text.data());
    env.push_back(nullptr);
    std::string program = "/proc/self/exe";
    std::string also = "--gtest_also_run_disabled_tests";
    std::string filter = "--gtest_filter=DISABLED_SharedStoreChild.*";
    char* argv[] = {program.data(), also.data(), filter.data(), nullptr};
    const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
    pid_ = fork();
    if (pid_ == 0) {
      close(to_child[1]);
      close(from_child[0]);
      // Its test report is not this test's: only its failures are shown.
      if (quiet >= 0) dup2(quiet, 1);
      execve(argv[0], argv, env.data());
      _exit(127);
    }
    if (quiet >= 0) close(quiet);
    close(to_child[0]);
    close(from_child[1]);
    in_ = to_child[1];
    out_ = from_child[0];
  }
  ~StoreProcess() {
    if (in_ >= 0) close(in_);
    if (out_ >= 0) close(out_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // Sends a step and waits for its answer (a generous bound, only against
  // a hang).
  bool Do(const std::string& step) {
    const std::string line = step + "\n";
    if (write(in_, line.data(), line.size()) != ssize_t(line.size())) return false;
    std::string answer;
    char c = 0;
    while (c != '\n') {
      struct pollfd p = {out_, POLLIN, 0};
      if (poll(&p, 1, 120000) <= 0) return false;
      if (read(out_, &c, 1) != 1) return false;
      answer += c;
    }
    return answer == "ok\n";
  }
  // Ends the process at once: nothing more of it runs.
  void Kill() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // Waits for its end after a quit; true when it ended well.
  bool Ended() {
    int status = 0;
    if (waitpid(pid_, &status, 0) != pid_) return false;
    pid_ = -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
};

struct TwoProcessCase {
  const char* name;
  bool central;
  bool same_folder;
  bool release_before_end;  // else the folders are written at the quit
  bool b_ends_first;
  bool first_is_killed;  // after its folder was written
};

// Two processes of one user (one per display) start over the same cache,
// each tags a file while the other runs, and both end, in either order,
// one of them perhaps killed. A store started afterwards has every tag.
TEST_F(SharedStoreTest, TwoProcessesKeepEachOthersTags) {
  const TwoProcessCase cases[] = {
      {"central, two folders, A ends first", true, false, true, false, false},
      {"central, two folders written at the quit, B ends first", true, false, false, true, false},
      {"central, one folder written at the quit", true, true, false, false, false},
      {"central, two folders, the first killed", true, false, true, false, true},
      {"central, one folder, the first killed", true, true, true, true, true},
      {"in-folder, one folder written at the quit, B ends first", false, true, false, true, false},
      {"in-folder, one folder, the first killed", false, true, true, false, true},
  };
  int round = 0;
  for (const TwoProcessCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string cache_here = temp.MakeFolder("cache" + std::to_string(round));
    const std::string a_folder = temp.MakeFolder("a" + std::to_string(round));
    const std::string b_folder =
        c.same_folder ? a_folder : temp.MakeFolder("b" + std::to_string(round));
    round++;
    {
      StoreProcess a(cache_here, docs, c.central);
      StoreProcess b(cache_here, docs, c.central);
      // Both have read the cache before either writes.
      ASSERT_TRUE(a.Do("start"));
      ASSERT_TRUE(b.Do("start"));
      ASSERT_TRUE(a.Do("open " + a_folder));
      ASSERT_TRUE(b.Do("open " + b_folder));
      ASSERT_TRUE(a.Do("tag " + a_folder + " from-a.txt 3"));
      ASSERT_TRUE(b.Do("tag " + b_folder + " from-b.txt 4"));
      if (c.release_before_end) {
        ASSERT_TRUE(a.Do("release " + a_folder));
        ASSERT_TRUE(b.Do("release " + b_folder));
      }
      StoreProcess& first = c.b_ends_first ? b : a;
      StoreProcess& second = c.b_ends_first ? a : b;
      if (c.first_is_killed) {
        first.Kill();
      } else {
        ASSERT_TRUE(first.Do("quit"));
        EXPECT_TRUE(first.Ended());
      }
      ASSERT_TRUE(second.Do("quit"));
      EXPECT_TRUE(second.Ended());
    }
    FolderStore store(cache_here.c_str(), c.central);
    EXPECT_EQ(RatingOf(store, a_folder, "from-a.txt"), 3);
    EXPECT_EQ(RatingOf(store, b_folder, "from-b.txt"), 4);
    store.Shutdown();
  }
}

struct NewFolderCase {
  const char* name;
  bool central;
  bool b_indexed_another_first;  // so the two give the folder different ids
  bool release_before_end;
  bool b_ends_first;
};

// Two processes open a folder neither has in the index, list it (every file
// gets a record with its cached content items, as an extraction leaves it)
// and tag different files. Whichever saves first, a store started after
// both ended has every tag and the cached items of every file.
TEST_F(SharedStoreTest, TwoProcessesTaggingANewFolderKeepEachOthersTags) {
  const NewFolderCase cases[] = {
      {"one id, A ends first", true, false, false, false},
      {"one id, B ends first", true, false, false, true},
      {"two ids, A ends first", true, true, false, false},
      {"two ids, B ends first", true, true, false, true},
      {"one id, released before the end, B first", true, false, true, true},
      {"in-folder, A ends first", false, false, false, false},
      {"in-folder, B ends first", false, false, false, true},
  };
  int round = 0;
  for (const NewFolderCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string cache_here = temp.MakeFolder("new-cache" + std::to_string(round));
    const std::string f = temp.MakeFolder("new-f" + std::to_string(round));
    const std::string other = temp.MakeFolder("new-g" + std::to_string(round));
    round++;
    {
      StoreProcess a(cache_here, docs, c.central);
      StoreProcess b(cache_here, docs, c.central);
      ASSERT_TRUE(a.Do("start"));
      ASSERT_TRUE(b.Do("start"));
      if (c.b_indexed_another_first) {
        ASSERT_TRUE(b.Do("open " + other));
      }
      ASSERT_TRUE(a.Do("open " + f));
      ASSERT_TRUE(b.Do("open " + f));
      ASSERT_TRUE(a.Do("list " + f + " f1,f2,f3"));
      ASSERT_TRUE(b.Do("list " + f + " f1,f2,f3"));
      ASSERT_TRUE(a.Do("tag " + f + " f1 3"));
      ASSERT_TRUE(a.Do("tag " + f + " f2 5"));
      ASSERT_TRUE(b.Do("tag " + f + " f3 4"));
      if (c.release_before_end) {
        StoreProcess& first = c.b_ends_first ? b : a;
        StoreProcess& second = c.b_ends_first ? a : b;
        ASSERT_TRUE(first.Do("release " + f));
        ASSERT_TRUE(second.Do("release " + f));
      }
      StoreProcess& first = c.b_ends_first ? b : a;
      StoreProcess& second = c.b_ends_first ? a : b;
      ASSERT_TRUE(first.Do("quit"));
      EXPECT_TRUE(first.Ended());
      ASSERT_TRUE(second.Do("quit"));
      EXPECT_TRUE(second.Ended());
    }
    FolderStore store(cache_here.c_str(), c.central);
    EXPECT_EQ(RatingOf(store, f, "f1"), 3);
    EXPECT_EQ(RatingOf(store, f, "f2"), 5);
    EXPECT_EQ(RatingOf(store, f, "f3"), 4);
    Folder* folder = store.OpenFolder(f.c_str());
    for (const char* name : {"f1", "f2", "f3"}) {
      const FileRecord* record = folder->FindRecord(name);
      ASSERT_NE(record, nullptr) << name;
      const FileTag* content = record->FindTag("Content");
      ASSERT_NE(content, nullptr) << name;
      EXPECT_EQ(content->BlobLength(), int32_t(strlen(name))) << name;
    }
    store.ReleaseFolder(folder);
    store.Shutdown();
  }
}

// What one process extracted (a cached value, or its removal when the file
// changed) never takes the place of a tag of that name another process set;
// a record renamed here is this process's whole.
TEST_F(SharedStoreTest, ACachedValueNeverOutranksAnotherProcesssTag) {
  const std::string f = temp.MakeFolder("f");
  FolderStore here(cache.c_str(), true);
  FolderStore there(cache.c_str(), true);
  Folder* mine = here.OpenFolder(f.c_str());
  Folder* theirs = there.OpenFolder(f.c_str());
  FileRecord* cached = mine->AddRecord("song.mp3");
  cached->SetStringTag("Title", 0x0800, "as read from the file");
  cached->SetIntTag("_Vm", 0xC802, 7);
  mine->AddRecord("old")->SetIntTag("Rating", 0x322, 1);
  FileRecord* tagged = theirs->AddRecord("song.mp3");
  tagged->SetStringTag("Title", 0, "the user's title");
  tagged->SetIntTag("Rating", 0x322, 5);
  theirs->AddRecord("new")->SetIntTag("Rating", 0x322, 2);
  there.SaveFolder(theirs);
  mine->RenameRecord("old", "new");
  here.SaveFolder(mine);
  EXPECT_EQ(RatingOf(there, f, "song.mp3"), 5);
  // The file changed: this process drops what it extracted from it.
  cached->ClearExtractedTags(true, true);
  here.SaveFolder(mine);
  here.ReleaseFolder(mine);
  there.ReleaseFolder(theirs);
  here.Shutdown();
  there.Shutdown();
  FolderStore after(cache.c_str(), true);
  Folder* folder = after.OpenFolder(f.c_str());
  const FileRecord* song = folder->FindRecord("song.mp3");
  const FileTag* title = song ? song->FindTag("Title") : nullptr;
  EXPECT_STREQ(title ? title->value.text : "(none)", "the user's title");
  after.ReleaseFolder(folder);
  EXPECT_EQ(RatingOf(after, f, "song.mp3"), 5);
  EXPECT_EQ(RatingOf(after, f, "new"), 1);
  EXPECT_EQ(RatingOf(after, f, "old"), -1);
  after.Shutdown();
}

// The temporary files of saves that were killed go when a store next
// opens the cache; one whose writer still runs stays until it has ended.
TEST_F(SharedStoreTest, AKilledSavesTemporariesGoWhenTheCacheIsOpenedAgain) {
  const std::string f = temp.MakeFolder("f");
  std::string data_file;
  {
    FolderStore store(cache.c_str(), true);
    Tag(store, f, "kept.txt", 2);
    Folder* folder = store.OpenFolder(f.c_str());
    data_file = store.CacheFolder().Text() + std::string("/") +
                FormatString("%X", folder->index_id).Text();
    store.ReleaseFolder(folder);
    store.Shutdown();
  }
  ASSERT_TRUE(ModelTempFolder::Exists(data_file));
  auto temporaries = [this] {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(cache))
      count += entry.path().extension() == ".tmp";
    return count;
  };
  for (const std::string& file : {data_file, cache + "/index.dat"}) {
    StoreProcess killed(cache, docs, true);
    EXPECT_FALSE(killed.Do("die-writing " + file));
    killed.Kill();
  }
  StoreProcess writing(cache, docs, true);
  ASSERT_TRUE(writing.Do("hold-writing " + data_file));
  ASSERT_EQ(temporaries(), 3);
  {
    FolderStore store(cache.c_str(), true);
    store.RemoveStaleCacheTemporaries();  // as the program does at start
    EXPECT_EQ(temporaries(), 1);
    EXPECT_EQ(RatingOf(store, f, "kept.txt"), 2);
    store.Shutdown();
  }
  writing.Kill();
  FolderStore store(cache.c_str(), true);
  store.RemoveStaleCacheTemporaries();
  EXPECT_EQ(temporaries(), 0);
  EXPECT_EQ(RatingOf(store, f, "kept.txt"), 2);
  store.Shutdown();
}

// The file types and an extractor's settings that this process did not
// change are not written over what another process of the user saved
// meanwhile; what this process changed is.
TEST_F(SharedStoreTest, SettingsUnchangedHereStayAsAnotherProcessWroteThem) {
  ExtractorOption options[] = {{"VALUEEDIT;Lines;1;9;1;1;%d;lines", "", 7, 3, 0, {0}},
                               {nullptr, nullptr, 0, 0, 0, {0}}};
  ExtractorDescriptor descriptor = {"Shared test extractor", nullptr, "", "", "*.abc",
                                    kExtractorMetadata, kExtractorVersion1, nullptr, options};
  TList<ExtractorDescriptor> extractors;
  extractors.AddItem(&descriptor);
  const std::string types = docs + "/Settings/filetypes";
  const std::string extractor = docs + "/Settings/Shared test extractor.settings";
  {
    FolderStore store(cache.c_str(), true, &extractors);
    store.Shutdown();
  }
  ASSERT_TRUE(ModelTempFolder::Exists(types));
  ASSERT_TRUE(ModelTempFolder::Exists(extractor));
  FolderStore here(cache.c_str(), true, &extractors);
  {
    // The other process adds a type and changes the option (its last four
    // bytes), which this process does not see.
    FolderStore other(cache.c_str(), true);
    ASSERT_EQ(other.ImportFileTypesText(WriteTypesText("*.zzz", "Their type").c_str()), 1);
    other.Shutdown();
    std::string changed = FileBytes(extractor);
    ASSERT_EQ(changed.substr(changed.size() - 4), std::string("\x03\0\0\0", 4));
    ModelTempFolder::Write(extractor, changed.substr(0, changed.size() - 4) +
                                          std::string("\x08\0\0\0", 4));
  }
  const std::string their_types = FileBytes(types);
  const std::string their_extractor = FileBytes(extractor);
  here.Shutdown();
  EXPECT_EQ(FileBytes(types), their_types);
  EXPECT_EQ(FileBytes(extractor), their_extractor);
  // Changed here: written.
  options[0].value = 5;
  SaveExtractorSettings(&descriptor);
  options[0].value = 0;
  LoadExtractorSettings(&descriptor);
  EXPECT_EQ(options[0].value, 5);
}

// The other side of StoreProcess: runs only when started by it.
TEST(DISABLED_SharedStoreChild, Run) {
  const char* in_text = getenv("QUORL_STORE_CHILD_IN");
  if (!in_text) GTEST_SKIP() << "started by StoreProcess only";
  const int in = atoi(in_text);
  const int out = atoi(getenv("QUORL_STORE_CHILD_OUT"));
  const std::string cache = getenv("QUORL_STORE_CHILD_CACHE");
  const bool central = std::string(getenv("QUORL_STORE_CHILD_CENTRAL")) == "1";
  SetQuorlDocumentsFolder(getenv("QUORL_STORE_CHILD_DOCS"));
  std::unique_ptr<FolderStore> store;
  std::vector<Folder*> open;
  for (;;) {
    std::string line;
    char c = 0;
    while (read(in, &c, 1) == 1 && c != '\n') line += c;
    if (c != '\n') break;
    std::istringstream words(line);
    std::string step, folder, name;
    int64_t rating = 0;
    words >> step >> folder >> name >> rating;
    if (step == "start") {
      store = std::make_unique<FolderStore>(cache.c_str(), central);
    } else if (step == "open") {
      open.push_back(store->OpenFolder(folder.c_str()));
    } else if (step == "tag") {
      Tag(*store, folder, name.c_str(), rating);
    } else if (step == "die-writing" || step == "hold-writing") {
      // A save of the file named that ends in the middle, its temporary
      // file half written: killed, or still going (until this process is).
      setenv("XDG_STATE_HOME", (cache + "/state").c_str(), 1);
      const bool dies = step == "die-writing";
      platform::WriteFileReplacingWith(folder.c_str(), [&](platform::FileHandle fd) {
        platform::WriteFile(fd, "half", 4);
        if (dies) _exit(9);
        EXPECT_EQ(write(out, "ok\n", 3), 3);
        char c;
        while (read(in, &c, 1) == 1) {
        }
        _exit(0);
        return false;
      });
    } else if (step == "list") {
      // What a listing and its extraction leave for each file named (the
      // names joined by commas): a record of its size and date, with the
      // extractor's signature and the content it read.
      Folder* f = store->OpenFolder(folder.c_str());
      std::istringstream names(name);
      for (std::string file; std::getline(names, file, ',');) {
        FileRecord* record = f->FindRecord(file.c_str());
        if (!record) record = f->AddRecord(file.c_str());
        record->recorded_size = file.size();
        record->recorded_modified = 1000;
        record->SetIntTag("_Vc", 0xC802, 7);
        record->SetBlobTag("Content", kContentKind, file.data(), int32_t(file.size()));
      }
      store->ReleaseFolder(f);
    } else if (step == "release") {
      for (size_t i = 0; i < open.size(); i++)
        if (std::string(open[i]->path.Text()) == folder) {
          store->ReleaseFolder(open[i]);
          open.erase(open.begin() + long(i));
          break;
        }
    } else if (step == "quit") {
      store->Shutdown();
      store.reset();
      ASSERT_EQ(write(out, "ok\n", 3), 3);
      break;
    }
    ASSERT_EQ(write(out, "ok\n", 3), 3);
  }
  SetQuorlDocumentsFolder(nullptr);
}

}  // namespace
