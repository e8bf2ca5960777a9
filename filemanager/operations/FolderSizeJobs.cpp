#include "filemanager/operations/FolderSizeJobs.h"

#include <algorithm>
#include <cstring>

#include "filemanager/model/Extractor.h"
#include "filemanager/model/FileRecord.h"
#include "filemanager/model/FileTag.h"
#include "filemanager/model/Folder.h"
#include "filemanager/model/FolderStore.h"
#include "filemanager/operations/FolderListing.h"
#include "filemanager/operations/FolderReading.h"
#include "framework/app/PLooper.h"
#include "framework/app/PThread.h"
#include "platform/FileSystem.h"

namespace {

constexpr uint64_t kWorkerWait = 8000000;     // microseconds Stop waits for a running job
// Microseconds an idle worker waits for a job before it ends: jobs asked
// for in quick succession (rows drawn one batch after another) share one
// worker, and a window at rest keeps none.
constexpr uint64_t kWorkerIdleEnd = 50000;
constexpr uint16_t kSizeTagKind = 0x8020;
constexpr uint16_t kCountTagKind = 0x8010;

bool IsSpecial(const Folder* folder, const char* location) {
  return folder->path == location;
}

// Posts a function to the panel's window unless the panel is gone.
void PostToWindow(const std::shared_ptr<FolderPanelLink>& link,
                  std::function<void(FolderPanel*)> apply) {
  std::lock_guard<std::mutex> guard(link->mutex);
  if (!link->window) return;
  link->window->RunFunction([link, apply = std::move(apply)](PMessage*, void*) {
    if (link->panel) apply(link->panel);
    return true;
  });
}

// The folder stays alive while the job works on it: a job whose panel left
// the folder, or whose folder is no longer open, is dropped. The generation
// is read again after the reference is taken, since a folder released and a
// new one opened at the same address would pass the first check.
bool PinFolder(const std::shared_ptr<FolderPanelLink>& link, const FolderSizeJob& job) {
  if (job.generation != link->generation.load()) return false;
  if (!job.store->AcquireIfOpen(job.folder)) return false;
  if (job.generation != link->generation.load()) {
    job.store->ReleaseFolder(job.folder);
    return false;
  }
  return true;
}

bool ProcessSizeJob(const std::shared_ptr<FolderPanelLink>& link, const FolderSizeJob& job) {
  const uint64_t began = link->stale_marks.load();
  if (!link->walked.empty() && link->walked.begin()->second.generation != job.generation)
    link->walked.clear();
  platform::FileStat target;
  const bool known = platform::StatFollowAt(platform::kCurrentFolder, job.path.Text(), &target) == 0;
  const platform::InodeKey key{target.device, target.inode};
  const auto same = known ? link->walked.find(key) : link->walked.end();
  uint64_t values[4];
  status_t result = kOk;
  if (same != link->walked.end() && same->second.stale_marks == began) {
    std::copy(std::begin(same->second.values), std::end(same->second.values), values);
  } else {
    if (link->before_walk) link->before_walk();
    FolderTotals totals;
    result = ComputeFolderSize(job.path.Text(), &totals, &link->cancel_walk);
    if (result == kCancelled) {
      job.store->ReleaseFolder(job.folder);
      return !link->stopping.load();  // a folder change goes on; a stop ends the worker
    }
    values[0] = uint64_t(totals.size);
    values[1] = uint64_t(totals.size_on_disk);
    values[2] = uint64_t(totals.files);
    values[3] = uint64_t(totals.folders);
    if (result == kOk && known) {
      FolderPanelLink::Walked& walked = link->walked[key];
      walked.generation = job.generation;
      walked.stale_marks = began;
      std::copy(std::begin(values), std::end(values), walked.values);
    }
  }
  if (result == kOk) {
    FileTagLocker lock;
    if (FileRecord* record = job.folder->FindRecord(job.name.Text())) {
      record->SetIntTag("_Sz", kSizeTagKind, int64_t(values[0]));
      record->SetIntTag("_Al", kSizeTagKind, int64_t(values[1]));
      record->SetIntTag("_fl", kCountTagKind, int64_t(values[2]));
      record->SetIntTag("_Fo", kCountTagKind, int64_t(values[3]));
    }
  } else {
    // A walk that failed counted nothing: shown as such, and no cache.
    for (uint64_t& value : values) value = kSizeNotApplicable;
  }
  Folder* folder = job.folder;
  const uint64_t generation = job.generation;
  PostToWindow(link, [folder, generation, name = job.name, values, began](FolderPanel* panel) {
    panel->ApplySizes(folder, generation, name, values[0], values[1], values[2], values[3], began);
  });
  job.store->ReleaseFolder(job.folder);
  return true;
}

bool ProcessExtractionJob(const std::shared_ptr<FolderPanelLink>& link, const FolderSizeJob& job) {
  FileRecord* record;
  {
    FileTagLocker lock;
    record = job.folder->FindRecord(job.name.Text());
    if (record) {
      record->recorded_size = job.size;
      record->recorded_modified = job.modified;
      if (!(job.flags & kEntryFolder)) {
        record->MarkExtractedTagsStale(job.metadata, job.content);
        record->MarkChanged();
      }
    }
  }
  if (record && !(job.flags & kEntryFolder)) {
    const auto* stop = reinterpret_cast<const uint8_t*>(&link->stop_byte);
    FolderStore& store = *job.store;
    for (int32_t i = 0; job.metadata && i < store.CountExtractors(); i++)
      if (ExtractMetadataTags(store.ExtractorAt(i), record, stop)) break;
    for (int32_t i = 0; job.content && i < store.CountExtractors(); i++)
      if (ExtractContentTag(store.ExtractorAt(i), record, stop)) break;
  }
  job.store->ReleaseFolder(job.folder);
  if (link->stopping.load()) return false;
  if (record && !(job.flags & kEntryFolder)) {
    Folder* folder = job.folder;
    const uint64_t generation = job.generation;
    PostToWindow(link, [folder, generation, name = job.name](FolderPanel* panel) {
      panel->ApplyExtraction(folder, generation, name);
    });
  }
  return true;
}

}  // namespace

bool IsNetworkFolderPath(const char* path) {
  return path && ((path[0] == '/' && path[1] == '/') || (path[0] == '\\' && path[1] == '\\'));
}

int32_t FolderSizeJobRank(const FolderSizeJob& job) {
  return job.size_job ? 2 : job.metadata ? 1 : 0;
}

int32_t FolderSizeJobPriority(const FolderSizeQueue::JobList& jobs) {
  if (jobs.size() < 2) return 0;
  for (size_t i = 0; i < jobs.size(); i++)
    if (jobs[i].size_job) return int32_t(i);
  for (size_t i = 0; i < jobs.size(); i++)
    if (jobs[i].metadata) return int32_t(i);
  return 0;
}

bool ProcessFolderSizeJob(const std::shared_ptr<FolderPanelLink>& link, const FolderSizeJob& job) {
  // Cleared before the checks: a folder change after them sets it again and
  // so cancels the walk below.
  link->cancel_walk.store(false);
  if (link->stopping.load()) return false;
  if (!PinFolder(link, job)) return true;
  return job.size_job ? ProcessSizeJob(link, job) : ProcessExtractionJob(link, job);
}

void RequestFolderSizes(Folder* folder, FolderPanel* panel, const FileEntry* entry, bool size_job) {
  if (!folder || !panel || !entry || panel->Link()->stopping.load()) return;
  for (const char* location : {"#trash", "#drives", "#favourite", "#lastclosed"})
    if (IsSpecial(folder, location)) return;
  uint8_t metadata = 0, content = 0;
  if (!size_job) {
    const bool file = !(entry->flags & kEntryFolder) && entry->record;
    metadata = file && panel->Store().FindExtractor(entry->record, true);
    content = file && panel->Store().FindExtractor(entry->record, false);
    // Nothing to extract: the job would only note what the record was made
    // from (and mark what an earlier extractor left as stale), which is
    // done here at once rather than queued for every file of a large folder.
    if (!metadata && !content) {
      FileRecord* record = entry->record;
      if (!record || IsNetworkFolderPath(folder->path.Text())) return;
      FileTagLocker lock;
      record->recorded_size = entry->size;
      record->recorded_modified = entry->modified;
      if (!(entry->flags & kEntryFolder) && record->CountExtractedTags() > 0) {
        record->MarkExtractedTagsStale(true, true);
        record->MarkChanged();
      }
      return;
    }
  }
  const PString path = entry->record ? entry->record->GetPath(entry) : PString(entry->name);
  if (IsNetworkFolderPath(path.Text())) return;
  if (!panel->queue) {
    auto* queue = new FolderSizeQueue("folder_size_reader", kWorkerWait, true, false);
    // Ranks, not a scan of the queue for every job: a large folder queues
    // a job per file.
    queue->SetRankFunction(&FolderSizeJobRank);
    // A window whose folder has nothing left to read or extract keeps no
    // worker thread.
    queue->SetIdleEnd(kWorkerIdleEnd);
    std::shared_ptr<FolderPanelLink> link = panel->Link();
    queue->SetHandler([link](FolderSizeJob job) { return ProcessFolderSizeJob(link, job); });
    panel->queue = queue;
    panel->QueueMade();
  }
  FolderSizeJob job{panel,
                    folder,
                    &panel->Store(),
                    panel->Generation(),
                    PString(entry->name),
                    path,
                    entry->size,
                    entry->modified,
                    entry->flags,
                    0,
                    0,
                    0};
  if (size_job) {
    job.size_job = 1;
    panel->queue->AddJobUnique(job);
    return;
  }
  // Metadata before content, each only when an extractor of its kind applies.
  if (metadata) {
    job.metadata = 1;
    panel->queue->AddJobUnique(job);
    job.metadata = 0;
  }
  if (content) {
    job.content = 1;
    panel->queue->AddJobUnique(job);
  }
}

void RequestExtraction(Folder* folder, FolderPanel* panel, const FileEntry* entry) {
  RequestFolderSizes(folder, panel, entry, false);
}

bool PanelHasWindow(FolderPanel* panel) {
  std::shared_ptr<FolderPanelLink> link = panel->Link();
  std::lock_guard<std::mutex> guard(link->mutex);
  return link->window != nullptr;
}

void RequestExtractionsLater(Folder* folder, FolderPanel* panel, std::shared_ptr<EntryNames> names,
                             size_t from) {
  if (!folder || !panel || !names) return;
  std::shared_ptr<FolderPanelLink> link = panel->Link();
  const size_t count = names->names.size();
  if (!PanelHasWindow(panel)) {
    for (size_t i = from; i < count; i++)
      if (FileEntry* entry = panel->FindEntry(names->names[i]))
        RequestExtraction(folder, panel, entry);
    return;
  }
  const uint64_t generation = link->generation.load();
  PostToWindow(link, [folder, names, from, count, generation](FolderPanel* shown) {
    // Another folder (or the same one listed again) makes its own requests.
    if (shown->Generation() != generation || shown->CurrentFolder() != folder) return;
    const size_t end = std::min(count, from + size_t(kExtractionRequestBatch));
    for (size_t i = from; i < end; i++)
      if (FileEntry* entry = shown->FindEntry(names->names[i]))
        RequestExtraction(folder, shown, entry);
    if (end < count) RequestExtractionsLater(folder, shown, names, end);
  });
}

// ---------------------------------------------------------------------------

// The status of a listing by names, read on a thread of its own.
struct FolderPanel::StatusReadAway {
  std::unique_ptr<PendingStatusRead> read;
  std::atomic<bool> cancel{false};
  std::function<void()> run;
  std::unique_ptr<PThread> thread;
};

namespace {

// Below the window's priority: where the processors are few, a click or a
// key waits for no status call.
constexpr int32_t kStatusReadPriority = kLowPriority;

}  // namespace

FolderPanel::FolderPanel(FolderStore& store, PLooper* window)
    : store_(store), window_(window), link_(std::make_shared<FolderPanelLink>()) {
  link_->panel = this;
  link_->window = window;
}

FolderPanel::~FolderPanel() {
  Stop();
  EndStatusRead(true);
  {
    std::lock_guard<std::mutex> guard(link_->mutex);
    link_->window = nullptr;
  }
  link_->panel = nullptr;
  ReleaseFolder();
}

void FolderPanel::ReleaseFolder() {
  if (folder_) store_.ReleaseFolder(folder_);
  folder_ = nullptr;
}

namespace {

Folder* OpenLocation(FolderStore& store, const char* path) {
  if (strcmp(path, "#system") == 0) return store.GetSystemFolder();
  if (strcmp(path, "#lastclosed") == 0) return store.GetLastClosedFolder();
  if (strcmp(path, "#favourite") == 0) return store.GetFavouritesFolder();
  if (strcmp(path, "#drives") == 0) return store.GetDrivesFolder();
  if (strcmp(path, "#trash") == 0) return store.GetTrashFolder();
  return store.OpenFolder(path);
}

}  // namespace

status_t FolderPanel::ShowFolder(const char* path, bool request_sizes) {
  // The old folder's work is over: a newer generation makes the worker drop
  // its jobs, and the running walk is cancelled.
  link_->generation.fetch_add(1);
  link_->cancel_walk.store(true);
  CancelSizeJobs();
  EndStatusRead(true);
  ReleaseFolder();
  entries_.MakeEmpty();
  EntriesMoved();
  status_pending_ = false;
  request_sizes_ = request_sizes;
  folder_ = OpenLocation(store_, path ? path : "");
  if (!folder_) return kError;
  if (folder_->path.Length() > 0 && folder_->path.Text()[0] == '#')
    return RefreshSpecialFolder(store_, this, folder_, entries_, request_sizes, true);
  if (status_later_min_ > 0 && !IsNetworkFolderPath(folder_->path.Text())) {
    bool pending = false;
    const status_t result = ReadFolderNamesForTab(folder_, entries_, status_later_min_, &pending);
    EntriesMoved();
    status_pending_ = pending;
    // Rows sorted or filtered by what the status tells wait for it.
    if (!pending) {
      TypeTextCache types(store_);
      ReadFolderEntries(store_, this, folder_, entries_, request_sizes, nullptr, &types);
    } else if (!ColumnsShowPendingRows(folder_->settings)) {
      CompleteStatus();
    }
    return result;
  }
  TypeTextCache types(store_);
  return ReadFolderForTab(store_, this, folder_, entries_, request_sizes, &types);
}

bool FolderPanel::ReadStatusAway(std::function<void()> ready) {
  if (!status_pending_ || !folder_ || status_away_ || !PanelHasWindow(this)) return false;
  auto away = std::make_unique<StatusReadAway>();
  away->read = std::make_unique<PendingStatusRead>(entries_);
  StatusReadAway* task = away.get();
  std::shared_ptr<FolderPanelLink> link = link_;
  const uint64_t generation = link_->generation.load();
  // The thread owns nothing: the panel joins it before the task goes.
  away->run = [task, link, generation, path = PString(folder_->path), ready = std::move(ready)] {
    if (link->before_status_read) link->before_status_read();
    if (task->read->Read(path.Text(), &task->cancel, kStatusReadPriority) == kCancelled) return;
    PostToWindow(link, [generation, ready](FolderPanel* panel) {
      if (panel->Generation() == generation) ready();
    });
  };
  away->thread = std::make_unique<PThread>(
      "status",
      [](void* task) -> int32_t {
        static_cast<StatusReadAway*>(task)->run();
        return 0;
      },
      kStatusReadPriority, task);
  if (away->thread->Resume() != kOk) return false;
  status_away_ = std::move(away);
  return true;
}

std::unique_ptr<PendingStatusRead> FolderPanel::EndStatusRead(bool cancel) {
  if (!status_away_) return nullptr;
  std::unique_ptr<StatusReadAway> away = std::move(status_away_);
  if (cancel) away->cancel.store(true);
  away->thread->WaitForExit();
  return std::move(away->read);
}

bool FolderPanel::CompleteStatus() {
  if (!status_pending_ || !folder_) return false;
  status_pending_ = false;
  std::unique_ptr<PendingStatusRead> read = EndStatusRead(false);
  TypeTextCache types(store_);
  CompletePendingStatus(store_, this, folder_, entries_, request_sizes_, &types, nullptr,
                        read.get());
  // Gone items left the name lookup.
  EntriesMoved();
  return true;
}

status_t FolderPanel::AddNamed(const std::vector<std::string>& names) {
  if (!folder_) return kError;
  CompleteStatus();
  return MergeNamedEntries(store_, this, folder_, entries_, request_sizes_, names);
}

status_t FolderPanel::Refresh(bool relist) {
  if (!folder_) return kError;
  CompleteStatus();
  return RefreshSpecialFolder(store_, this, folder_, entries_, request_sizes_, relist);
}

void FolderPanel::QueueMade() {
  if (started_) queue->Start();
}

void FolderPanel::StartSizeReader() {
  started_ = true;
  if (queue) queue->Start();
}

void FolderPanel::CancelSizeJobs() {
  if (queue) queue->RemoveJobsIf([this](const FolderSizeJob& job) { return job.panel == this; });
}

void FolderPanel::CancelJobsFor(Folder* folder, const char* name) {
  if (!queue) return;
  queue->RemoveJobsIf([&](const FolderSizeJob& job) {
    return job.panel == this && job.folder == folder && job.name == name;
  });
}

void FolderPanel::Stop() {
  link_->stopping.store(true);
  link_->cancel_walk.store(true);
  link_->stop_byte.store(1);
  if (queue) {
    queue->RemoveJobsIf([](const FolderSizeJob&) { return true; });
    queue->Stop();
    delete queue;
    queue = nullptr;
  }
}

int32_t FolderPanel::QueuedJobs() {
  return queue ? queue->JobCount() : 0;
}

FileEntry* FolderPanel::FindEntry(const char* name) {
  // The index is rebuilt when the entries moved or changed under it.
  for (int attempt = 0; attempt < 2; attempt++) {
    if (!index_valid_) {
      index_.clear();
      index_.reserve(size_t(entries_.CountItems()));
      for (int32_t i = 0; i < entries_.CountItems(); i++) {
        const FileEntry& entry = entries_.Items()[i];
        if (!(entry.flags & kEntryGone)) index_.emplace(entry.name, i);
      }
      index_valid_ = true;
    }
    auto found = index_.find(name);
    if (found == index_.end()) {
      if (attempt == 0 && index_.size() != size_t(entries_.CountItems())) {
        index_valid_ = false;
        continue;
      }
      return nullptr;
    }
    if (found->second < entries_.CountItems()) {
      FileEntry* entry = &entries_.Items()[found->second];
      if (!(entry->flags & kEntryGone) && strcmp(entry->name, name) == 0) return entry;
    }
    index_valid_ = false;
  }
  return nullptr;
}

void FolderPanel::ApplySizes(Folder* folder, uint64_t generation, const PString& name,
                             uint64_t size, uint64_t size_on_disk, uint64_t files, uint64_t folders,
                             uint64_t began) {
  if (folder != folder_ || generation != Generation()) return;
  FileEntry* entry = FindEntry(name.Text());
  if (!entry) return;
  entry->size = size;
  entry->size_on_disk = size_on_disk;
  entry->file_count = files;
  entry->folder_count = folders;
  const auto mark = stale_since_.find(std::string(name.Text()));
  if (mark != stale_since_.end()) {
    if (mark->second > began)
      MarkSizeStale(entry);
    else
      stale_since_.erase(mark);
  }
  if (entry_updated_) entry_updated_(*entry);
}

void FolderPanel::MarkSizeStale(FileEntry* entry) {
  for (uint64_t* value :
       {&entry->size, &entry->size_on_disk, &entry->file_count, &entry->folder_count})
    if (*value != kSizeNotCounted && *value != kSizeNotApplicable) *value |= kSizeCachedBit;
  stale_since_[std::string(entry->name.c_str())] = link_->stale_marks.fetch_add(1) + 1;
}

void FolderPanel::ApplyExtraction(Folder* folder, uint64_t generation, const PString& name) {
  if (folder != folder_ || generation != Generation()) return;
  FileEntry* entry = FindEntry(name.Text());
  if (entry && entry_updated_) entry_updated_(*entry);
}
