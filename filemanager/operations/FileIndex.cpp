/*
 * Keeps a searchable list of files that background threads rebuild. StartWalk creates a thread
 * that runs Walk, which refills store_ under data_mutex_ and then calls the queries' callbacks
 * under listener_mutex_; a callback can call SetPattern, which comes back through Search. Locks
 * are taken in the order listener_mutex_, the query's mutex, data_mutex_, while threads_mutex_
 * guards the thread list apart from them. Readers of store_ wait for as long as a walk runs.
 */
#include "filemanager/operations/FileIndex.h"

#include <chrono>
#include <cstring>

#include "filemanager/operations/Drives.h"
#include "framework/app/PThread.h"

namespace {

// Splits at ";" and ",", skipping runs of them; double-quoted parts stay whole.
std::vector<std::string> SplitPaths(const char* text) {
  std::vector<std::string> out;
  std::string cur;
  bool quoted = false;
  for (const char* p = text ? text : "";; ++p) {
    char c = *p;
    if (c == '"') {
      quoted = !quoted;
      continue;
    }
    // The terminator is handled like a separator so that the last path is stored too, even with a
    // quote left open. The text /a/;"/b;c" gives "/a" and "/b;c", and a lone "/" keeps its slash.
    if (c == 0 || (!quoted && (c == ';' || c == ','))) {
      while (cur.size() > 1 && cur.back() == '/') cur.pop_back();
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
      if (c == 0) break;
      continue;
    }
    cur += c;
  }
  return out;
}

int64_t NowMicroseconds() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

FileIndexSettings FileIndexSettings::FromMessage(const PMessage& m) {
  FileIndexSettings s;
  int32_t v;
  if (m.FindInt32("fs_last_file_count", &v) == kOk) s.last_file_count = v;
  if (m.FindInt32("fs_last_folder_count", &v) == kOk) s.last_folder_count = v;
  PString text;
  if (m.FindString("fs_include_drives", &text) == kOk) s.include_drives = text;
  if (m.FindString("fs_exclude_paths", &text) == kOk) s.exclude_paths = text;
  return s;
}

void FileIndexSettings::ToMessage(PMessage* m) const {
  m->ReplaceInt32("fs_last_file_count", last_file_count);
  m->ReplaceInt32("fs_last_folder_count", last_folder_count);
  m->ReplaceString("fs_include_drives", include_drives);
  m->ReplaceString("fs_exclude_paths", exclude_paths);
}

void FileIndex::SaveSettings(PMessage* m) {
  FileIndexSettings s;
  SaveSettings(&s);
  s.ToMessage(m);
}

void FileIndexQuery::SetPattern(const PString& p) {
  std::lock_guard<std::mutex> lock(mutex);
  pattern = p;
  TArray<int32_t> fresh;
  // Search waits for a running walk, and the query's mutex stays locked meanwhile, so pattern and
  // results change together. Without an index the results become empty.
  if (index) index->Search(pattern, &fresh);
  results = fresh;
}

FileIndex::FileIndex(const FileIndexSettings& settings) {
  last_file_count_ = settings.last_file_count;
  last_folder_count_ = settings.last_folder_count;
  include_drives_ = settings.include_drives;
  exclude_paths_ = settings.exclude_paths;
  // The callback only waits for a running walk; it changes nothing.
  desktop_watcher_ = watchers_.Watch(
      nullptr, true,
      [this](int32_t, const PString&, const PString&) {
        std::lock_guard<std::mutex> lock(data_mutex_);
      },
      kFolderChangeMask);
  // Comes last because the walk's thread reads the settings copied above as soon as it runs.
  StartWalk();
}

FileIndex::~FileIndex() {
  stop_ = true;
  watchers_.Unwatch(desktop_watcher_);
  {
    // Every walk thread ends soon after the stop flag; wait for all of them,
    // started or not, before anything they use goes away.
    std::unique_lock<std::mutex> lock(threads_mutex_);
    threads_done_.wait(lock, [this] { return active_ == 0; });
  }
  // A count of 0 does not mean that a thread has returned: it still calls notify_all on
  // threads_done_ after lowering the count. Joining it keeps the members alive until then. No lock
  // is needed, as StartWalk adds nothing once stop_ is set.
  for (WalkThread* w : threads_) {
    w->thread->WaitForExit();
    delete w->thread;
    delete w;
  }
  std::lock_guard<std::mutex> lock(data_mutex_);
}

void FileIndex::SaveSettings(FileIndexSettings* s) {
  std::lock_guard<std::mutex> lock(data_mutex_);
  s->last_file_count = last_file_count_;
  s->last_folder_count = last_folder_count_;
  s->include_drives = include_drives_;
  s->exclude_paths = exclude_paths_;
}

// A rescan asked for during a walk does not cut it short: the new thread waits for data_mutex_ and
// then walks everything again.
void FileIndex::Rescan() {
  StartWalk();
}

void FileIndex::StartWalk() {
  std::lock_guard<std::mutex> lock(threads_mutex_);
  if (stop_) return;
  // Walks that have ended are joined here, so that rescans do not pile up
  // finished threads, each holding its stack until it is joined.
  for (size_t i = 0; i < threads_.size();) {
    WalkThread* w = threads_[i];
    if (!w->done) {
      i++;
      continue;
    }
    // Joining with threads_mutex_ held cannot deadlock: the thread sets done as its last act under
    // that lock, and seeing it set here means the lock has been released.
    w->thread->WaitForExit();
    delete w->thread;
    delete w;
    threads_.erase(threads_.begin() + ptrdiff_t(i));
  }
  auto body = [](void* data) -> int32_t {
    auto* w = static_cast<WalkThread*>(data);
    FileIndex* index = w->index;
    index->Walk();
    {
      std::lock_guard<std::mutex> l(index->threads_mutex_);
      index->active_--;
      w->done = true;
    }
    index->threads_done_.notify_all();
    return 0;
  };
  auto* w = new WalkThread{this, nullptr, false};
  w->thread = new PThread("async", body, kNormalPriority, w);
  ++active_;
  // A thread that did not start will not lower active_ itself, so it is done here; otherwise
  // WaitForWalk and the destructor would wait forever. Marked as done, it is removed by the next
  // start.
  if (w->thread->Resume() != kOk) {
    --active_;
    w->done = true;
  }
  threads_.push_back(w);
}

size_t FileIndex::CountWalkThreads() {
  std::lock_guard<std::mutex> lock(threads_mutex_);
  return threads_.size();
}

void FileIndex::WaitForWalk() {
  // Walks already asked for count too, even when their thread has not yet
  // taken the data.
  std::unique_lock<std::mutex> lock(threads_mutex_);
  threads_done_.wait(lock, [this] { return active_ == 0; });
}

std::vector<std::string> FileIndex::Roots() {
  std::vector<std::string> include = SplitPaths(include_drives_.Text());
  if (!include.empty()) return include;
  FileEntryArray drives;
  ReadDrives(&drives);
  std::vector<std::string> roots;
  for (int32_t i = 0; i < drives.CountItems(); ++i) roots.push_back(drives[i].PathAfterName());
  return roots;
}

void FileIndex::Walk() {
  {
    std::lock_guard<std::mutex> lock(data_mutex_);
    if (stop_) return;
    walking_ = true;
    const int64_t start = NowMicroseconds();
    store_.Reset(last_file_count_ + 1000, last_folder_count_ + 1000);
    std::vector<std::string> excluded = SplitPaths(exclude_paths_.Text());
    int32_t next_id = 1;
    for (const auto& root : Roots()) {
      if (stop_) break;
      store_.BeginRoot(root);
      ListFolderRecursive(root.c_str(), -1, &next_id, &store_, nullptr, &stop_, excluded,
                          walk_flags_);
    }
    store_.Finish();
    last_file_count_ = store_.CountItems();
    last_folder_count_ = store_.CountFolders();
    walking_ = false;
    last_duration_ = NowMicroseconds() - start;
  }
  if (stop_) return;
  // Taken only after data_mutex_ is released, because a callback that searches needs that lock. A
  // callback must not call AddQuery, RemoveQuery or WaitForWalk: the first two need the lock held
  // here, and the walk is still counted in active_.
  std::lock_guard<std::mutex> lock(listener_mutex_);
  for (int32_t i = 0; i < listeners_.CountItems(); ++i) {
    FileIndexQuery* q = listeners_.ItemAt(i);
    if (q->change_callback) q->change_callback(q);
  }
}

void FileIndex::AddQuery(FileIndexQuery* query) {
  std::lock_guard<std::mutex> lock(listener_mutex_);
  if (listeners_.HasItem(query)) return;
  query->index = this;
  {
    std::lock_guard<std::mutex> q(query->mutex);
    TArray<int32_t> all;
    // The query starts with every item; its pattern takes effect with its next SetPattern.
    AllItems(&all);
    query->results = all;
  }
  listeners_.AddItem(query);
}

// Waits while Walk runs the callbacks, so a query is not deleted during its own.
void FileIndex::RemoveQuery(FileIndexQuery* query) {
  std::lock_guard<std::mutex> lock(listener_mutex_);
  if (listeners_.HasItem(query)) listeners_.RemoveItem(query);
}

void FileIndex::Search(const PString& pattern, TArray<int32_t>* out) {
  std::lock_guard<std::mutex> lock(data_mutex_);
  TArray<int32_t> fresh;
  store_.Search(pattern.Text(), &fresh, &stop_);
  *out = fresh;
}

void FileIndex::AllItems(TArray<int32_t>* out) {
  std::lock_guard<std::mutex> lock(data_mutex_);
  TArray<int32_t> fresh;
  fresh.SetCapacity(store_.CountItems());
  for (int32_t i = 0; i < store_.CountItems() && !stop_; ++i) fresh.Append(i);
  *out = fresh;
}

int32_t FileIndex::CountItems() {
  std::lock_guard<std::mutex> lock(data_mutex_);
  return store_.CountItems();
}

bool FileIndex::ItemEntry(int32_t index, FileEntry* e) {
  std::lock_guard<std::mutex> lock(data_mutex_);
  // An index kept from before a rescan may lie beyond the end of a shorter list. Testing it under
  // the lock means the count cannot change before ItemAt.
  if (index < 0 || index >= store_.CountItems()) return false;
  const FileIndexEntry& item = store_.ItemAt(index);
  *e = FileEntry{};
  e->SetName(store_.NameOf(item));
  e->size = item.size;
  e->size_on_disk = item.size;
  e->modified = item.modified;
  e->flags = item.flags;
  if (item.flags & kEntryFolder) e->file_count = e->folder_count = kSizeNotCounted;
  e->SetTypeText((item.flags & kEntryFolder) ? "Folder" : "File");
  return true;
}

PString FileIndex::ItemPath(int32_t index) {
  std::lock_guard<std::mutex> lock(data_mutex_);
  return PString(store_.PathOf(index).c_str());
}

size_t FileIndex::MemoryBytes() {
  std::lock_guard<std::mutex> lock(data_mutex_);
  return store_.MemoryBytes();
}
