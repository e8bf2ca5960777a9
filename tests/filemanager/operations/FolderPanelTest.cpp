#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "filemanager/model/FileTag.h"
#include "filemanager/model/FolderStore.h"
#include "filemanager/operations/FolderListing.h"
#include "filemanager/operations/FolderPanelWindow.h"
#include "filemanager/operations/FolderReading.h"
#include "filemanager/operations/FolderSizeJobs.h"
#include "filemanager/operations/detail/SpecialFolders.h"
#include "filemanager/operations/TempFolder.h"
#include "filemanager/operations/TempTrash.h"
#include "filemanager/operations/TempTree.h"

namespace fs = std::filesystem;

namespace {

// A metadata extractor double for "*.txt": notes each file it is asked for
// and gives one integer item, the call's number.
std::mutex gCallsLock;
std::vector<std::string> gCalls;

int32_t CountingExtractor(const char* path, MetadataItem** items, int32_t* count) {
  std::lock_guard<std::mutex> guard(gCallsLock);
  gCalls.push_back(std::string("meta:") + fs::path(path).filename().string());
  *items = static_cast<MetadataItem*>(calloc(1, sizeof(MetadataItem)));
  (*items)[0].SetInteger("Lines", int64_t(gCalls.size()), 2);
  *count = 1;
  return 0;
}

int32_t CountingContent(const char* path, void** blob, int32_t* length, const uint8_t*) {
  std::lock_guard<std::mutex> guard(gCallsLock);
  gCalls.push_back(std::string("content:") + fs::path(path).filename().string());
  *blob = malloc(8);
  memset(*blob, 0, 8);
  *length = 8;
  return 0;
}

ExtractorOption gOptions[] = {{"VALUEEDIT;Depth;1;9;1;1;%d;", "", 1, 3, 0, {0}},
                              {nullptr, nullptr, 0, 0, 0, {0}}};
ExtractorDescriptor gMetadata{"Lines", nullptr,
                              "",      "{Lines} lines",
                              "*.txt", kExtractorMetadata,
                              0x10000, reinterpret_cast<void*>(&CountingExtractor),
                              gOptions};
ExtractorDescriptor gContent{
    "Peek",  nullptr,           "",      "",
    "*.txt", kExtractorContent, 0x10000, reinterpret_cast<void*>(&CountingContent),
    nullptr};

std::vector<std::string> TakeCalls() {
  std::lock_guard<std::mutex> guard(gCallsLock);
  std::vector<std::string> calls;
  calls.swap(gCalls);
  return calls;
}

bool HasIntTag(const FileRecord* record, const char* name, int64_t* value = nullptr) {
  FileTagLocker lock;
  FileTag* tag = record->FindTagLocked(name);
  if (tag && value) *value = tag->value.integer;
  return tag != nullptr;
}

class FolderPanelTest : public ::testing::Test {
 protected:
  FolderPanelTest() {
    TakeCalls();
    // The store keeps its file types and extractor settings in the data
    // folder: the test's own, not the user's.
    std::filesystem::create_directories(data_.path() / "Quorl");
    SetQuorlDocumentsFolder((data_ / "Quorl").c_str());
    TList<ExtractorDescriptor> list;
    list.AddItem(&gMetadata);
    list.AddItem(&gContent);
    store_ = std::make_unique<FolderStore>(cache_.path().c_str(), true, &list);
  }
  ~FolderPanelTest() override {
    window_.reset();  // panels first: they stop their workers
    store_.reset();
    SetQuorlDocumentsFolder(nullptr);
  }

  // A panel living on the window thread, counting the results it applies.
  FolderPanel* MakePanel() {
    FolderPanel* panel = nullptr;
    window_->Do([&] {
      panel = new FolderPanel(*store_, window_->Looper());
      panel->SetEntryUpdated([this](FileEntry&) { results_.Count(); });
    });
    panels_.push_back(panel);
    return panel;
  }
  void DeletePanels() {
    window_->Do([&] {
      for (FolderPanel* panel : panels_) delete panel;
    });
    panels_.clear();
  }
  void TearDown() override { DeletePanels(); }

  FileEntry Entry(FolderPanel* panel, const char* name) {
    FileEntry copy{};
    window_->Do([&] {
      if (FileEntry* entry = panel->FindEntry(name)) copy = *entry;
    });
    return copy;
  }

  TempFolder data_;
  TempFolder cache_;
  std::unique_ptr<FolderStore> store_;
  std::unique_ptr<PanelWindow> window_ = std::make_unique<PanelWindow>();
  std::vector<FolderPanel*> panels_;
  ResultCounter results_;
};

// Two subfolders of files of several sizes, nested folders and a sparse file,
// and two plain files.
void MakeSizedTree(const TempTree& t) {
  t.Folder("alpha");
  t.Folder("alpha/inner");
  t.Folder("alpha/inner/deeper");
  t.Fill("alpha/one.bin", 1);
  t.Fill("alpha/inner/two.bin", 5000);
  t.Fill("alpha/inner/deeper/three.bin", 70000);
  t.Resize("alpha/sparse.bin", 3000000);
  t.Folder("beta");
  t.Fill("beta/b.bin", 4096);
  t.Fill("note.txt", 12);
  t.Fill("other.dat", 100);
}

void ExpectMatchesDu(const TempTree& t, const FileEntry& entry, const char* name) {
  SCOPED_TRACE(name);
  EXPECT_EQ(int64_t(entry.size), t.NumberOf({"du", "-sb", name}));
  EXPECT_EQ(int64_t(entry.size_on_disk), t.NumberOf({"du", "-sB1", name}));
  EXPECT_EQ(int64_t(entry.file_count), t.LinesOf({"find", name, "-type", "f"}));
  EXPECT_EQ(int64_t(entry.folder_count), t.LinesOf({"find", name, "-mindepth", "1", "-type", "d"}));
}

// A first visit of a large folder requests the first files' extraction at
// once and the rest a batch per turn of the window, after the rows could be
// drawn; a folder left before then gets no more requests.
TEST_F(FolderPanelTest, ALargeFolderRequestsItsExtractionsInBatches) {
  TempTree big("batches"), left("left"), small("small");
  const int32_t files = kExtractionRequestBatch + 300;
  for (int32_t i = 0; i < files; i++) {
    big.Write("f" + std::to_string(i) + ".txt", "x");
    left.Write("f" + std::to_string(i) + ".txt", "x");
  }
  small.Write("a.txt", "x");
  FolderPanel* panel = MakePanel();
  window_->Do([&] {
    ASSERT_EQ(panel->ShowFolder(big.path().c_str(), false), kOk);
    EXPECT_EQ(panel->QueuedJobs(), 2 * kExtractionRequestBatch);  // metadata and content
  });
  window_->Do([&] { EXPECT_EQ(panel->QueuedJobs(), 2 * files); });

  FolderPanel* other = MakePanel();
  window_->Do([&] {
    ASSERT_EQ(other->ShowFolder(left.path().c_str(), false), kOk);
    EXPECT_EQ(other->QueuedJobs(), 2 * kExtractionRequestBatch);
    ASSERT_EQ(other->ShowFolder(small.path().c_str(), false), kOk);
  });
  window_->Do([&] { EXPECT_EQ(other->QueuedJobs(), 2); });
}

TEST_F(FolderPanelTest, FolderSizesArriveInTheBackgroundAndAgreeWithDuAndFind) {
  TempTree t("sizes");
  MakeSizedTree(t);
  FolderPanel* panel = MakePanel();
  window_->Do([&] {
    ASSERT_EQ(panel->ShowFolder(t.path().c_str(), true), kOk);
    EXPECT_EQ(panel->Entries().CountItems(), 4);
    // Not counted yet, nothing cached: still to be counted.
    EXPECT_EQ(panel->FindEntry("alpha")->size, kSizeNotCounted);
    EXPECT_EQ(panel->FindEntry("note.txt")->file_count, kSizeNotCounted);
    // Two size jobs, and metadata and content jobs for the text file (the
    // only one an extractor applies to).
    EXPECT_EQ(panel->QueuedJobs(), 2 + 2);
    panel->StartSizeReader();
  });
  // Two sizes, and one update per extraction job.
  ASSERT_TRUE(results_.WaitFor(2 + 2));
  for (const char* name : {"alpha", "beta"}) {
    const FileEntry entry = Entry(panel, name);
    ExpectMatchesDu(t, entry, name);
    int64_t value = 0;
    ASSERT_TRUE(HasIntTag(entry.record, "_Sz", &value));
    EXPECT_EQ(value, int64_t(entry.size));
    ASSERT_TRUE(HasIntTag(entry.record, "_Al", &value));
    EXPECT_EQ(value, int64_t(entry.size_on_disk));
    ASSERT_TRUE(HasIntTag(entry.record, "_fl", &value));
    EXPECT_EQ(value, int64_t(entry.file_count));
    ASSERT_TRUE(HasIntTag(entry.record, "_Fo", &value));
    EXPECT_EQ(value, int64_t(entry.folder_count));
  }
  // The extractors ran for the text file only, and put their signatures.
  const FileEntry note = Entry(panel, "note.txt");
  int64_t signature = 0;
  ASSERT_TRUE(HasIntTag(note.record, "_Vm", &signature));
  EXPECT_EQ(signature, int64_t(ExtractorSignature(&gMetadata)));
  EXPECT_TRUE(HasIntTag(note.record, "Lines"));
  EXPECT_FALSE(HasIntTag(Entry(panel, "other.dat").record, "_Vm"));
  EXPECT_EQ(note.record->recorded_size, 12u);
  EXPECT_EQ(Entry(panel, "other.dat").record->recorded_size, 100u);  // noted at once
}

TEST_F(FolderPanelTest, ASecondVisitShowsTheCachedSizesFirstAndThenCountsAgain) {
  TempTree t("revisit");
  MakeSizedTree(t);
  TempTree elsewhere("elsewhere");
  FolderPanel* panel = MakePanel();
  window_->Do([&] {
    panel->StartSizeReader();
    ASSERT_EQ(panel->ShowFolder(t.path().c_str(), true), kOk);
  });
  ASSERT_TRUE(results_.WaitFor(2 + 2));
  const int64_t alpha_size = t.NumberOf({"du", "-sb", "alpha"});
  // The folder is left (and written to the cache), the tree grows meanwhile.
  window_->Do([&] { ASSERT_EQ(panel->ShowFolder(elsewhere.path().c_str(), true), kOk); });
  t.Fill("alpha/later.bin", 333);
  window_->Do([&] {
    ASSERT_EQ(panel->ShowFolder(t.path().c_str(), true), kOk);
    const FileEntry* alpha = panel->FindEntry("alpha");
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(alpha->size, uint64_t(alpha_size) | kSizeCachedBit);
    EXPECT_EQ(alpha->file_count, 4u | kSizeCachedBit);
  });
  TakeCalls();
  ASSERT_TRUE(results_.WaitFor(2));
  ExpectMatchesDu(t, Entry(panel, "alpha"), "alpha");
  EXPECT_EQ(Entry(panel, "alpha").file_count, 5u);
  // The unchanged text file kept its extraction.
  for (const std::string& call : TakeCalls()) EXPECT_EQ(call.find("note.txt"), std::string::npos);
}

TEST_F(FolderPanelTest, ARefreshMarksRemovedItemsGoneAndAppendsNewOnes) {
  TempTree t("refresh");
  t.Fill("keep.txt", 10);
  t.Fill("drop.txt", 20);
  t.Folder("sub");
  FolderPanel* panel = MakePanel();
  FileRecord* kept_record = nullptr;
  const char* kept_path = nullptr;
  window_->Do([&] {
    ASSERT_EQ(panel->ShowFolder(t.path().c_str(), false), kOk);
    kept_record = panel->FindEntry("keep.txt")->record;
    kept_path = panel->FindEntry("keep.txt")->extra_path;
  });
  unlink((t / "drop.txt").c_str());
  t.Fill("new.txt", 30);
  t.Fill("keep.txt", 11);  // changed: a new extraction, same record
  window_->Do([&] {
    panel->CancelSizeJobs();
    ASSERT_EQ(panel->Refresh(true), kOk);
    FileEntryArray& entries = panel->Entries();
    ASSERT_EQ(entries.CountItems(), 4);
    int gone = 0;
    for (int32_t i = 0; i < entries.CountItems(); i++) {
      const FileEntry& entry = entries.Items()[i];
      if (strcmp(entry.name, "drop.txt") != 0) continue;
      gone++;
      EXPECT_EQ(entry.flags, kEntryGone);
      EXPECT_EQ(entry.record, nullptr);
      EXPECT_EQ(entry.owner, nullptr);
    }
    EXPECT_EQ(gone, 1);
    EXPECT_STREQ(entries.Items()[3].name, "new.txt");
    ASSERT_NE(entries.Items()[3].record, nullptr);
    const FileEntry* keep = panel->FindEntry("keep.txt");
    EXPECT_EQ(keep->record, kept_record);
    EXPECT_EQ(keep->extra_path, kept_path);
    EXPECT_EQ(keep->size, 11u);
    // keep.txt (changed) and new.txt get extraction jobs; nothing for the gone one.
    EXPECT_EQ(panel->QueuedJobs(), 4);
  });
}

TEST_F(FolderPanelTest, JobsAreServedSizeThenMetadataThenContent) {
  using Jobs = FolderSizeQueue::JobList;
  auto job = [](const char* name, int size, int metadata, int content) {
    return FolderSizeJob{
        nullptr,       nullptr,           nullptr,         0, PString(name), PString(), 0, 0, 0,
        uint8_t(size), uint8_t(metadata), uint8_t(content)};
  };
  struct Case {
    Jobs jobs;
    int32_t expected;
  } cases[] = {
      {{}, 0},
      {{job("A", 0, 0, 1)}, 0},
      {{job("A", 0, 0, 1), job("B", 0, 1, 0), job("C", 1, 0, 0)}, 2},
      {{job("A", 0, 0, 1), job("B", 0, 1, 0)}, 1},
      {{job("A", 0, 0, 1), job("B", 0, 0, 1)}, 0},
      {{job("A", 1, 0, 0), job("C", 1, 0, 0)}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(FolderSizeJobPriority(c.jobs), c.expected);

  // The worker itself: files queued before a folder are still served after it.
  TempTree t("order");
  t.Fill("a.txt", 5);
  t.Folder("z");
  FolderPanel* panel = MakePanel();
  std::vector<std::string> order;
  panel->SetBeforeWalk([&] {
    std::lock_guard<std::mutex> guard(gCallsLock);
    gCalls.push_back("size");
  });
  window_->Do([&] {
    ASSERT_EQ(panel->ShowFolder(t.path().c_str(), true), kOk);
    // Asking again for the same entries adds nothing.
    panel->Refresh(false);
    EXPECT_EQ(panel->QueuedJobs(), 3);
    panel->StartSizeReader();
  });
  ASSERT_TRUE(results_.WaitFor(3));
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"size", "meta:a.txt", "content:a.txt"}));
}

TEST_F(FolderPanelTest, ExtractionIsQueuedOnlyForNewChangedOrReconfiguredFiles) {
  TempTree t("stale");
  t.Fill("a.txt", 5);
  t.Fill("b.txt", 6);
  FolderPanel* panel = MakePanel();
  window_->Do([&] {
    panel->StartSizeReader();
    ASSERT_EQ(panel->ShowFolder(t.path().c_str(), false), kOk);
  });
  ASSERT_TRUE(results_.WaitFor(4));
  TakeCalls();
  window_->Do([&] {
    panel->Refresh(true);
    EXPECT_EQ(panel->QueuedJobs(), 0);
  });
  t.Fill("a.txt", 50);
  window_->Do([&] { panel->Refresh(true); });
  ASSERT_TRUE(results_.WaitFor(2));
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"meta:a.txt", "content:a.txt"}));
  // A changed extractor setting changes its signature: both files again.
  gOptions[0].value = 4;
  window_->Do([&] { panel->Refresh(false); });
  ASSERT_TRUE(results_.WaitFor(4));
  gOptions[0].value = 3;
  EXPECT_EQ(TakeCalls().size(), 4u);
}

TEST_F(FolderPanelTest, NetworkPathsAndPlacesGetNoJobs) {
  FolderPanel* panel = MakePanel();
  window_->Do([&] {
    Folder* share = store_->OpenFolder("//server/share");
    FileEntryArray entries;
    FileEntry* sub = entries.AppendEntry();
    sub->SetName("Projects");
    sub->flags = kEntryFolder;
    sub->size = sub->size_on_disk = sub->file_count = sub->folder_count = kSizeNotCounted;
    FileEntry* file = entries.AppendEntry();
    file->SetName("readme.txt");
    file->size = 10;
    ReadFolderEntries(*store_, panel, share, entries, true);
    EXPECT_EQ(entries[0].size, kSizeNotApplicable);
    EXPECT_EQ(entries[0].size_on_disk, kSizeNotApplicable);
    EXPECT_EQ(entries[0].file_count, kSizeNotApplicable);
    EXPECT_EQ(entries[0].folder_count, kSizeNotApplicable);
    EXPECT_EQ(entries[1].file_count, kSizeNotCounted);
    EXPECT_EQ(panel->QueuedJobs(), 0);

    Folder* drives = store_->GetDrivesFolder();
    FileEntry drive{};
    drive.SetName("Disk");
    drive.flags = kEntryFolder | kEntryDrive;
    RequestFolderSizes(drives, panel, &drive, true);
    RequestExtraction(drives, panel, &drive);
    EXPECT_EQ(panel->QueuedJobs(), 0);
    store_->ReleaseFolder(drives);
    store_->ReleaseFolder(share);
  });
}

TEST_F(FolderPanelTest, AStopDuringAWalkStoresNothingAndEndsTheWorker) {
  TempTree t("stop");
  MakeSizedTree(t);
  FolderPanel* panel = MakePanel();
  std::shared_ptr<FolderPanelLink> link = panel->Link();
  PSemaphore walking;
  // The stop lands while the first walk begins, as a window closing would.
  panel->SetBeforeWalk([&] {
    link->stopping.store(true);
    link->cancel_walk.store(true);
    walking.Release();
  });
  window_->Do([&] {
    ASSERT_EQ(panel->ShowFolder(t.path().c_str(), true), kOk);
    panel->StartSizeReader();
  });
  walking.Acquire();
  window_->Do([&] {
    panel->Stop();
    for (const char* name : {"alpha", "beta"}) {
      const FileEntry* entry = panel->FindEntry(name);
      EXPECT_EQ(entry->size, kSizeNotCounted);
      EXPECT_FALSE(HasIntTag(entry->record, "_Sz"));
      EXPECT_FALSE(HasIntTag(entry->record, "_Fo"));
    }
    EXPECT_FALSE(HasIntTag(panel->FindEntry("note.txt")->record, "_Vm"));
  });
  EXPECT_EQ(results_.Pending(), 0);
}

// A folder of many links to itself, or to one subfolder, is not walked
// once a link: each folder a job leads to is walked once, and every link to
// it shows that walk's totals.
TEST_F(FolderPanelTest, LinksToOneFolderAreWalkedOnceAndEachShowsItsTotals) {
  TempTree t("linked");
  MakeSizedTree(t);
  for (const char* name : {"here1", "here2"}) t.Symlink(".", name);
  t.Symlink("here1", "chain");
  for (const char* name : {"to_alpha1", "to_alpha2"}) t.Symlink("alpha", name);
  FolderPanel* panel = MakePanel();
  std::atomic<int> walks{0};
  panel->SetBeforeWalk([&] { walks++; });
  window_->Do([&] {
    ASSERT_EQ(panel->ShowFolder(t.path().c_str(), true), kOk);
    panel->StartSizeReader();
  });
  // Seven sizes (two folders, five links) and the text file's two jobs.
  ASSERT_TRUE(results_.WaitFor(7 + 2));
  EXPECT_EQ(walks.load(), 3) << "alpha, beta and the folder itself, once each";
  for (const char* name : {"alpha", "to_alpha1", "to_alpha2"})
    ExpectMatchesDu(t, Entry(panel, name), "alpha");
  // What a walk of the folder itself counts, as every link to it shows.
  FolderTotals whole;
  ASSERT_EQ(ComputeFolderSize(t.path().c_str(), &whole), kOk);
  for (const char* name : {"here1", "here2", "chain"}) {
    SCOPED_TRACE(name);
    const FileEntry entry = Entry(panel, name);
    EXPECT_EQ(entry.size, uint64_t(whole.size));
    EXPECT_EQ(entry.file_count, uint64_t(whole.files));
    EXPECT_EQ(entry.folder_count, uint64_t(whole.folders));
  }
}

// A change further down lands while a subfolder is being walked: the walk
// counted what may be gone, so its totals show still marked stale.
TEST_F(FolderPanelTest, AWalkThatStartedBeforeAChangeLeavesTheSizeStale) {
  TempTree t("stalewalk");
  t.Folder("sub");
  t.Fill("sub/x.bin", 7);
  FolderPanel* panel = MakePanel();
  std::atomic<int> walks{0};
  panel->SetBeforeWalk([&] {
    if (walks.fetch_add(1) != 0) return;
    window_->Do([&] {
      if (FileEntry* sub = panel->FindEntry("sub")) panel->MarkSizeStale(sub);
    });
  });
  window_->Do([&] {
    ASSERT_EQ(panel->ShowFolder(t.path().c_str(), true), kOk);
    panel->StartSizeReader();
  });
  ASSERT_TRUE(results_.WaitFor(1));
  const FileEntry sub = Entry(panel, "sub");
  EXPECT_NE(sub.size & kSizeCachedBit, 0u);
  EXPECT_GE(sub.size & ~kSizeCachedBit, 7u) << "the walk's total, kept";
  EXPECT_EQ(sub.file_count, 1 | kSizeCachedBit);
}

TEST_F(FolderPanelTest, AFailedWalkIsShownAsNotCountedAndNotCached) {
  TempTree t("failed");
  t.Folder("vanishing");
  t.Folder("staying");
  FolderPanel* panel = MakePanel();
  window_->Do([&] { ASSERT_EQ(panel->ShowFolder(t.path().c_str(), true), kOk); });
  rmdir((t / "vanishing").c_str());
  window_->Do([&] { panel->StartSizeReader(); });
  ASSERT_TRUE(results_.WaitFor(2));
  const FileEntry gone = Entry(panel, "vanishing");
  EXPECT_EQ(gone.size, kSizeNotApplicable);
  EXPECT_EQ(gone.file_count, kSizeNotApplicable);
  EXPECT_FALSE(HasIntTag(gone.record, "_Sz"));
  EXPECT_FALSE(HasIntTag(gone.record, "_fl"));
  const FileEntry staying = Entry(panel, "staying");
  EXPECT_EQ(staying.file_count, 0u);
  EXPECT_TRUE(HasIntTag(staying.record, "_Sz"));
}

TEST_F(FolderPanelTest, ChangingFolderDropsTheOldJobsAndAClosedFolderDoesNotEndTheWorker) {
  TempTree first("first");
  TempTree second("second");
  for (int i = 0; i < 5; i++) first.Folder("f" + std::to_string(i));
  second.Folder("s");
  second.Fill("s/x.bin", 10);
  FolderPanel* panel = MakePanel();
  window_->Do([&] {
    // Five size jobs (folders have nothing to extract).
    ASSERT_EQ(panel->ShowFolder(first.path().c_str(), true), kOk);
    EXPECT_EQ(panel->QueuedJobs(), 5);
    ASSERT_EQ(panel->ShowFolder(second.path().c_str(), true), kOk);
    EXPECT_EQ(panel->QueuedJobs(), 1);
    panel->CancelSizeJobs();

    // Jobs whose folder was closed before the worker reached them are
    // dropped, and the job after them still runs.
    Folder* closed = store_->OpenFolder(first.path().c_str());
    FileEntryArray entries;
    ReadFolderForTab(*store_, panel, closed, entries, true);
    store_->ReleaseFolder(closed);
    EXPECT_EQ(panel->QueuedJobs(), 5);
    panel->Refresh(false);
    EXPECT_EQ(panel->QueuedJobs(), 5 + 1);
    panel->StartSizeReader();
  });
  ASSERT_TRUE(results_.WaitFor(1));
  const FileEntry s = Entry(panel, "s");
  EXPECT_EQ(s.file_count, 1u);
  EXPECT_EQ(int64_t(s.size), second.NumberOf({"du", "-sb", "s"}));
  // The first folder's records never got sizes.
  Folder* first_again = store_->OpenFolder(first.path().c_str());
  EXPECT_EQ(first_again->FindRecord("f0"), nullptr);
  store_->ReleaseFolder(first_again);
}

TEST_F(FolderPanelTest, TheTrashLocationListsATemporaryTrash) {
  TempTrash trash;
  ASSERT_TRUE(trash.Moved());
  FolderPanel* panel = MakePanel();
  window_->Do([&] {
    ASSERT_EQ(panel->ShowFolder("#trash", true), kOk);
    ASSERT_EQ(panel->Entries().CountItems(), 2);
    ASSERT_NE(panel->FindEntry("a.txt"), nullptr);
    ASSERT_NE(panel->FindEntry("Folder"), nullptr);
    EXPECT_EQ(panel->FindEntry("a.txt")->size, 5u);
    EXPECT_EQ(panel->QueuedJobs(), 0);
    // A refresh keeps the records whole (the fill makes them anew).
    ASSERT_EQ(panel->Refresh(true), kOk);
    ASSERT_NE(panel->FindEntry("a.txt")->record, nullptr);
    EXPECT_EQ(panel->FindEntry("a.txt")->record->name, "a.txt");
  });
}

TEST_F(FolderPanelTest, TheDrivesLocationAgreesWithDf) {
  FolderPanel* panel = MakePanel();
  window_->Do([&] {
    ASSERT_EQ(panel->ShowFolder("#drives", true), kOk);
    EXPECT_EQ(panel->QueuedJobs(), 0);
    const FileEntryArray& entries = panel->Entries();
    ASSERT_GT(entries.CountItems(), 0);
    TempTree tools("df");
    for (int32_t i = 0; i < entries.CountItems(); i++) {
      const FileEntry& drive = entries.Items()[i];
      const std::string root = drive.PathAfterName();
      SCOPED_TRACE(root);
      EXPECT_TRUE(drive.flags & kEntryDrive);
      const std::string target = tools.Run({"findmnt", "-n", "-o", "TARGET", "--target", root});
      const std::string size = TempTree::LastLine(tools.Run({"df", "-B1", "--output=size", root}));
      // A mount another test makes and removes while this one runs (a loop
      // device) may be gone by the time the tools look: it is left out.
      if (tools.Run({"findmnt", "-n", "-o", "TARGET", "--mountpoint", root}) != root + "\n")
        continue;
      EXPECT_EQ(target, root + "\n");
      if (drive.size >= kSizeNotApplicable) continue;
      EXPECT_EQ(int64_t(drive.size), strtoll(size.c_str(), nullptr, 10));
      EXPECT_LE(drive.size_on_disk, drive.size);
    }
  });
}

// Folder changes, refreshes and items coming and going while the worker
// counts and extracts: results land only in entries of the folder shown, and
// nothing is touched after it moved or went (run under the sanitizers).
TEST_F(FolderPanelTest, ChangingFoldersAndRefreshingWhileJobsRunStaysConsistent) {
  TempTree trees[3] = {TempTree("stress_a"), TempTree("stress_b"), TempTree("stress_c")};
  for (TempTree& t : trees) {
    for (int i = 0; i < 12; i++) {
      const std::string sub = "d" + std::to_string(i);
      t.Folder(sub);
      t.Folder(sub + "/x");
      for (int j = 0; j < 6; j++)
        t.Fill(sub + "/x/f" + std::to_string(j) + ".txt", size_t(j * 300));
      t.Fill("t" + std::to_string(i) + ".txt", size_t(i + 1));
    }
  }
  FolderPanel* panel = MakePanel();
  FolderPanel* second = MakePanel();
  std::atomic<int> applied{0};
  std::atomic<int> wrong{0};
  const std::string* shown = nullptr;
  std::string paths[3] = {trees[0].path(), trees[1].path(), trees[2].path()};
  window_->Do([&] {
    auto check = [&](FileEntry& entry) {
      applied++;
      // Only live entries of the folder on show ever get a result.
      if ((entry.flags & kEntryGone) || entry.owner != panel->CurrentFolder()) wrong++;
    };
    panel->SetEntryUpdated(check);
    second->SetEntryUpdated([&](FileEntry&) { applied++; });
    panel->StartSizeReader();
    second->StartSizeReader();
    second->ShowFolder(paths[1].c_str(), true);
  });
  uint32_t random = 12345;
  auto next = [&random](uint32_t n) {
    random = random * 1103515245u + 12345u;
    return (random >> 8) % n;
  };
  for (int step = 0; step < 300; step++) {
    const uint32_t action = next(10);
    const uint32_t which = next(3);
    if (action < 3) {
      window_->Do([&] {
        shown = &paths[which];
        panel->ShowFolder(shown->c_str(), true);
      });
    } else if (action < 7) {
      window_->Do([&] { panel->Refresh(action != 6); });
    } else if (action == 7) {
      trees[which].Fill("n" + std::to_string(step) + ".txt", step);
      trees[which].Folder("m" + std::to_string(step));
    } else if (action == 8) {
      const std::string sub = "d" + std::to_string(next(12));
      trees[which].Remove(sub + "/x");
      trees[which].Folder(sub + "/x");
      trees[which].Remove("t" + std::to_string(next(12)) + ".txt");
    } else {
      window_->Do([&] { second->Refresh(true); });
    }
  }
  window_->Do([&] {
    panel->Stop();
    second->Stop();
  });
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GT(applied.load(), 0);
  // The store is whole: every open folder can still be written and read back.
  window_->Do([&] { store_->SaveAll(); });
}

}  // namespace
