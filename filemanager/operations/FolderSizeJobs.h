#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "filemanager/model/FileEntryArray.h"
#include "framework/app/TWorkerQueue.h"
#include "framework/support/PString.h"
#include "framework/support/PStringList.h"
#include "framework/support/PStringPool.h"
#include "framework/support/Status.h"
#include "platform/InodeKey.h"

class Folder;
class FolderStore;
class FolderPanel;
class PLooper;
class PendingStatusRead;

// One piece of background work for an entry of a panel's folder. The entry is
// named by its folder and its name, never by its place in the panel's array
// (which moves when a refresh appends and is replaced when the panel changes
// folder); the worker finds the record by name under the tag lock, and the
// window applies the result by looking the name up in what it shows then.
struct FolderSizeJob {
  FolderPanel* panel;
  Folder* folder;  // compared only until the worker holds a reference
  FolderStore* store;
  uint64_t generation;  // the panel's folder generation when asked
  PString name;         // the entry's (and its record's) name
  PString path;         // the item's full path
  uint64_t size;        // the listed size and modified date, for the record
  uint32_t modified;
  uint32_t flags;
  uint8_t size_job;
  uint8_t metadata;
  uint8_t content;

  // The panel and the listed values are not compared.
  bool operator==(const FolderSizeJob& other) const {
    return folder == other.folder && store == other.store && name == other.name &&
           size_job == other.size_job && metadata == other.metadata && content == other.content;
  }
};

struct FolderSizeJobHash {
  size_t operator()(const FolderSizeJob& job) const {
    const size_t h =
        std::hash<std::string_view>()(std::string_view(job.name.Text(), size_t(job.name.Length())));
    return h ^ (std::hash<const void*>()(job.folder) * 31) ^ (size_t(job.size_job) << 1) ^
           (size_t(job.metadata) << 2) ^ (size_t(job.content) << 3);
  }
};

using FolderSizeQueue = TWorkerQueue<FolderSizeJob, FolderSizeJobHash>;

// Size jobs first, then metadata, then content; otherwise queue order.
int32_t FolderSizeJobPriority(const FolderSizeQueue::JobList& jobs);
// The same order as the queue's ranks: size jobs, then metadata, then the rest.
int32_t FolderSizeJobRank(const FolderSizeJob& job);

// What the worker shares with its panel; it outlives the panel while the
// worker still runs, so a late result finds "no panel" instead of freed memory.
struct FolderPanelLink {
  std::mutex mutex;
  FolderPanel* panel = nullptr;  // read and cleared on the window thread only
  PLooper* window = nullptr;     // null once the panel is gone; guarded by mutex
  std::atomic<uint64_t> generation{0};
  std::atomic<bool> stopping{false};
  // Set to cancel the running walk: on a folder change, and by a stop.
  std::atomic<bool> cancel_walk{false};
  // The extractors' stop byte (read with atomic loads).
  std::atomic<uint8_t> stop_byte{0};
  // Called on the worker before each folder walk; tests use it to stop mid-job.
  std::function<void()> before_walk;
  // Called on the status reader (ReadStatusAway) before it reads; tests use
  // it to hold the read.
  std::function<void()> before_status_read;
  // Counts the subfolder sizes marked stale by changes further down; a walk
  // notes it as it starts, so its result is known to predate a later mark.
  std::atomic<uint64_t> stale_marks{0};
  // The totals of the folders walked for this listing, by the folder a
  // job's path leads to: links to one folder (to the shown folder itself,
  // or to a folder above it, which holds every other) are walked once, not
  // once a link. A result is used again only while the listing and the
  // stale marks are what they were when its walk began. Worker thread only.
  struct Walked {
    uint64_t generation = 0, stale_marks = 0;
    uint64_t values[4] = {};
  };
  std::unordered_map<platform::InodeKey, Walked, platform::InodeHash> walked;
};

// One tab's file panel: the folder it shows, its entries, and its
// "folder_size_reader" worker. Every member function runs on the window's
// looper thread (under its lock); results of the worker come back as
// functions posted to that looper.
class FolderPanel {
 public:
  // `window` serves the results; it must outlive the panel.
  FolderPanel(FolderStore& store, PLooper* window);
  ~FolderPanel();
  FolderPanel(const FolderPanel&) = delete;
  FolderPanel& operator=(const FolderPanel&) = delete;

  // The queue's handle, null until the first request.
  FolderSizeQueue* queue = nullptr;

  // Opens a folder path or a special location ("#drives", "#trash",
  // "#system", "#lastclosed", "#favourite"), lists it and joins it to its
  // records. The previous folder's queued jobs are dropped and its running
  // walk cancelled. The listing's status (0 or a failure; the folder is
  // shown, empty, also on failure).
  // A plain local folder of at least StatusLaterMin items whose columns
  // allow it (see ColumnsShowPendingRows) is listed by names first: its
  // entries carry kEntryStatusPending and are joined to the folder only by
  // CompleteStatus.
  status_t ShowFolder(const char* path, bool request_sizes);
  // The least number of items a folder listed by names first holds; 0
  // (the default) lists every folder in full at once.
  void SetStatusLaterMin(int32_t count) { status_later_min_ = count; }
  bool StatusPending() const { return status_pending_; }
  // Reads the status of a listing by names and joins its entries to the
  // folder; false when nothing was pending. Refresh and AddNamed do it first.
  // A read started by ReadStatusAway is waited for and used.
  bool CompleteStatus();
  // Starts reading the pending status on a thread of its own, so that the
  // window stays free while the status calls run; `ready` runs on the
  // window's looper once it is in, unless the panel showed another folder
  // meanwhile (the entries are joined by CompleteStatus, which `ready` is to
  // call). False, nothing started, when nothing is pending, the panel has
  // no window or a read already runs.
  bool ReadStatusAway(std::function<void()> ready);
  // Lists the folder again and merges the new listing (relist), or only
  // joins the entries again.
  status_t Refresh(bool relist);
  // New items of a plain folder, by name, merged without a relisting.
  status_t AddNamed(const std::vector<std::string>& names);

  Folder* CurrentFolder() const { return folder_; }
  FileEntryArray& Entries() { return entries_; }
  FolderStore& Store() { return store_; }
  uint64_t Generation() const { return link_->generation.load(); }

  // The lists of the "#lastclosed" and "#favourite" locations.
  PStringList& LastClosedPaths() { return last_closed_; }
  PStringList& FavouritePaths() { return favourites_; }

  // Starts the worker (the window calls it once the panel is built).
  void StartSizeReader();
  // Drops the queued jobs of this panel, or those of one item.
  void CancelSizeJobs();
  void CancelJobsFor(Folder* folder, const char* name);
  // Ends the worker: the running walk and extraction are asked to stop,
  // and jobs still queued are dropped.
  void Stop();
  int32_t QueuedJobs();

  // Called on the window thread after a result was stored in an entry.
  void SetEntryUpdated(std::function<void(FileEntry&)> callback) {
    entry_updated_ = std::move(callback);
  }
  void SetBeforeWalk(std::function<void()> hook) { link_->before_walk = std::move(hook); }

  // The entry currently showing that name (not gone), or null.
  FileEntry* FindEntry(const char* name);
  // The entries changed place (a listing, a merge): the name lookup is rebuilt.
  void EntriesMoved() { index_valid_ = false; }

  // Worker side (public for the job functions).
  std::shared_ptr<FolderPanelLink> Link() const { return link_; }
  // `began`: the link's stale_marks when the walk started. A walk that
  // started before the entry was last marked stale counted what is gone: its
  // totals are shown, still marked stale.
  void ApplySizes(Folder* folder, uint64_t generation, const PString& name, uint64_t size,
                  uint64_t size_on_disk, uint64_t files, uint64_t folders, uint64_t began);
  // A change further down a subfolder: its totals are shown as cached
  // (stale) until a walk that starts after this counts them again.
  void MarkSizeStale(FileEntry* entry);
  void ApplyExtraction(Folder* folder, uint64_t generation, const PString& name);
  // The queue was just made: started at once when the window already asked.
  void QueueMade();

 private:
  void ReleaseFolder();
  // Ends the read started by ReadStatusAway, waiting for it (cancelled
  // first when `cancel`); what it read, or null when none ran.
  std::unique_ptr<PendingStatusRead> EndStatusRead(bool cancel);

  FolderStore& store_;
  PLooper* window_;
  std::shared_ptr<FolderPanelLink> link_;
  Folder* folder_ = nullptr;  // one reference held while shown
  FileEntryArray entries_;
  PStringList last_closed_;
  PStringList favourites_;
  std::function<void(FileEntry&)> entry_updated_;
  std::unordered_map<std::string, int32_t> index_;
  // The link's stale_marks count at each entry's last mark, by name.
  std::unordered_map<std::string, uint64_t> stale_since_;
  bool index_valid_ = false;
  bool started_ = false;
  bool request_sizes_ = false;
  int32_t status_later_min_ = 0;
  bool status_pending_ = false;
  struct StatusReadAway;
  std::unique_ptr<StatusReadAway> status_away_;
};

// Queues the entry's folder-size job (size_job) or its metadata and content
// extraction jobs. Nothing for "#trash", "#drives", "#favourite",
// "#lastclosed" and for items on a network path. The worker is not started here.
void RequestFolderSizes(Folder* folder, FolderPanel* panel, const FileEntry* entry, bool size_job);
void RequestExtraction(Folder* folder, FolderPanel* panel, const FileEntry* entry);
// Whether the panel has a window to serve later work.
bool PanelHasWindow(FolderPanel* panel);
// How many extraction requests a listing makes at once; the rest wait.
constexpr int32_t kExtractionRequestBatch = 2048;
// Names of entries kept one after another in a few blocks: a listing of a
// large folder names most of its entries for later.
struct EntryNames {
  PStringPool pool{65536};
  std::vector<const char*> names;  // in the pool

  void Add(const char* name) { names.push_back(pool.Add(name)); }
};
// Requests the extraction of the named entries from `from` on, a batch per
// turn of the panel's window while it still shows the folder (at once
// without a window).
void RequestExtractionsLater(Folder* folder, FolderPanel* panel, std::shared_ptr<EntryNames> names,
                             size_t from);

// The worker's handler: true to go on serving, false to end (a stop).
bool ProcessFolderSizeJob(const std::shared_ptr<FolderPanelLink>& link, const FolderSizeJob& job);

// True for a path beginning with two slashes or two backslashes.
bool IsNetworkFolderPath(const char* path);
