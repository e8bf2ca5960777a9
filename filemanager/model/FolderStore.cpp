#include "filemanager/model/FolderStore.h"

#include <errno.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "filemanager/model/FileEntry.h"
#include "filemanager/model/FileHeader.h"
#include "filemanager/model/FileRecord.h"
#include "framework/app/PApplication.h"
#include "framework/app/PClock.h"
#include "framework/storage/FileHelpers.h"
#include "framework/storage/PBuffer.h"
#include "framework/storage/PFile.h"
#include "framework/support/FourCC.h"
#include "platform/FileAccess.h"
#include "platform/FileSystem.h"
#include "platform/InodeKey.h"
#include "platform/TemporaryFiles.h"
#include "platform/UserFolders.h"

// Weak: the folder model used on its own (the benchmark programs) must not
// pull in the application object and, through it, the display libraries,
// whose loading costs a short-lived process many times its work. Where the
// application is linked, this is it.
#pragma weak gApplication

namespace {

PString& DocumentsOverride() {
  static PString path;
  return path;
}

// True when path is prefix itself or lies below it: the prefix must be
// followed by a separator or the end, so "/data/AB" is not below "/data/A".
// Only '/' separates: a backslash is an ordinary character of a name.
bool IsAtOrBelow(const PString& path, const PString& prefix) {
  const int32_t n = prefix.Length();
  if (n == 0 || path.Length() < n || strncmp(path.Text(), prefix.Text(), size_t(n)) != 0)
    return false;
  const char next = path.Text()[n];
  return next == 0 || next == '/' || prefix.LastChar() == '/';
}

// `to` is either a bare new name for old_path's last component or, with a
// separator in it, the full path old_path now lies at.
PString Renamed(const PString& path, const PString& old_path, const char* to) {
  PString renamed;
  if (strchr(to, '/')) {
    renamed = to;
    while (renamed.Length() > 1 && renamed.LastChar() == '/') renamed = renamed.WithoutLast(1);
  } else {
    renamed = old_path.ParentPath();
    if (renamed.Length() == 0 || renamed.LastChar() != '/') renamed += "/";
    renamed += to;
  }
  renamed += path.From(old_path.Length());
  return renamed;
}

PString FolderDataPath(const char* folder_path) {
  PString file(folder_path);
  if (file.Length() == 0 || file.LastChar() != '/') file += "/";
  return file + kFolderDataLeaf;
}

// The local date and time in a file name: 20261215-221530.
PString DamageStamp() {
  const time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  char text[32];
  strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return PString(text);
}

// The folder and the last component of an item's path ("/a/b" gives "/a"
// and "b"; "/b" gives "/" and "b"). False for a path without both.
bool SplitItemPath(const PString& path, PString* folder, PString* name) {
  PString item = path;
  while (item.Length() > 1 && item.LastChar() == '/') item = item.WithoutLast(1);
  const char* text = item.Text();
  const char* slash = strrchr(text, '/');
  if (!slash || slash[1] == 0) return false;
  *name = PString(slash + 1);
  *folder = slash == text ? PString("/") : PString(std::string(text, size_t(slash - text)).c_str());
  return true;
}

// The record of exactly that name in the folder (the name index may find a
// drive's record by its path in special locations).
FileRecord* RecordNamed(Folder* folder, const PString& name) {
  // Names change under the tag lock alone (the name editor's renames).
  FileTagLocker tags;
  FileRecord* record = folder ? folder->FindRecord(name.Text()) : nullptr;
  return record && record->name == name ? record : nullptr;
}

bool HasOwnTags(const FileRecord* record) {
  return record && record->CountVisibleTags() > 0;
}

}  // namespace

PString QuorlDocumentsFolder() {
  if (DocumentsOverride().Length() > 0) return DocumentsOverride();
  if (&gApplication != nullptr && gApplication) return gApplication->DocumentsFolder() + "/Quorl";
  return PString(platform::DocumentsFolder().c_str()) + "/Quorl";
}

void SetQuorlDocumentsFolder(const char* path) {
  DocumentsOverride().SetTo(path);
}

// The most endings FindExtractor keeps answers for.
constexpr size_t kMostCachedEndings = 4096;

// FindExtractor's answers by ending; its own lock, as the extractors are
// read without the store's.
struct FolderStore::ExtractorCache {
  std::mutex mutex;
  uint64_t generation = UINT64_MAX;  // of the masks when filled
  int32_t count = -1;                // extractors when filled
  bool endings = false;              // every mask an ending
  // By ending: the metadata extractor, then the content one.
  std::unordered_map<std::string, std::pair<const ExtractorDescriptor*,
                                            const ExtractorDescriptor*>> found;
};

// When each record held as gone went (the framework's monotonic clock, in
// microseconds), and in which order they went; and when its file was last
// known to be at its path (system time, microseconds).
struct FolderStore::GoneHeld {
  std::unordered_map<std::string, int64_t> since;
  std::deque<std::pair<std::string, int64_t>> order;
  std::unordered_map<std::string, int64_t> known;
};

// Names a tagged file left lately by another program's rename within its
// folder, by the name's full path: where its record went. Seen live, each
// waits kGoneHoldMs (the framework's monotonic clock, from when the rename
// was told) for a file made at the name; read after a watch lost events, it
// waits for the check of the open folders that follows.
struct FolderStore::LeftNames {
  struct Left {
    std::string now_at;
    int64_t since = 0;     // monotonic; live notes only
    bool behind = false;   // read after a loss
    int64_t known_at = 0;  // behind: when the file was last known at the name (system time)
    bool lent = false;     // a file made at the name took a copy of the tags
  };
  std::unordered_map<std::string, Left> by_name;
  // The name whose record now lies at a path, for the notes to follow it.
  std::unordered_map<std::string, std::string> by_record;
  std::deque<std::pair<std::string, int64_t>> order;  // live notes, oldest first

  void Forget(const std::string& name) {
    auto at = by_name.find(name);
    if (at == by_name.end()) return;
    auto back = by_record.find(at->second.now_at);
    if (back != by_record.end() && back->second == name) by_record.erase(back);
    by_name.erase(at);
  }
  // The note whose record lies at path.
  Left* OfRecord(const std::string& path, std::string* name = nullptr) {
    auto back = by_record.find(path);
    if (back == by_record.end()) return nullptr;
    auto at = by_name.find(back->second);
    if (at == by_name.end() || at->second.now_at != path) return nullptr;
    if (name) *name = back->second;
    return &at->second;
  }
};

// The program's own moves its step told, and the moves a watcher's telling
// moved a record along, each by its old and new path with when it was told
// (the framework's monotonic clock), oldest first. A watcher tells what it
// reads within moments, and lags behind the program's steps by about what
// its queue holds before it loses events (after which what it reads is
// judged by the disk): both are kept long past that, within a bound. A
// move is known by a 64-bit hash of its two paths, so that a mass rename
// costs little memory; two moves of one hash are a chance not worth a
// path's bytes.
struct FolderStore::ToldMoves {
  static constexpr int64_t kKept = int64_t(60) * 1000000;
  static constexpr size_t kMostKept = size_t(1) << 18;
  struct Side {
    std::unordered_map<uint64_t, int64_t> since;
    std::deque<std::pair<uint64_t, int64_t>> order;

    void Note(uint64_t key) {
      const int64_t now = CurrentClock().Monotonic();
      Expire(now);
      since[key] = now;
      order.emplace_back(key, now);
    }
    bool Has(uint64_t key) {
      Expire(CurrentClock().Monotonic());
      return since.count(key) > 0;
    }
    void Expire(int64_t now) {
      while (!order.empty() && (order.size() > kMostKept || now - order.front().second >= kKept)) {
        // Noted again since: a later entry of the order stands for it.
        auto at = since.find(order.front().first);
        if (at != since.end() && at->second == order.front().second) since.erase(at);
        order.pop_front();
      }
      // Every key of `since` has an entry of the order, so with the order
      // empty it is empty too, but keeps the buckets a mass rename made:
      // given back.
      if (order.empty() && since.bucket_count() > 64) since = {};
    }
  };
  static uint64_t Key(const PString& old_path, const PString& new_path) {
    std::string both(old_path.Text());
    both += '\0';
    both += new_path.Text();
    return uint64_t(std::hash<std::string>()(both));
  }
  Side own;       // told by the program's step
  Side followed;  // followed as a watcher told it
};

FolderStore::FolderStore(const char* cache_folder, bool central_mode,
                         const TList<ExtractorDescriptor>* extractors)
    : central_mode_(central_mode),
      cache_folder_(cache_folder),
      extractor_cache_(std::make_unique<ExtractorCache>()) {
  gone_held_ = std::make_unique<GoneHeld>();
  left_names_ = std::make_unique<LeftNames>();
  told_moves_ = std::make_unique<ToldMoves>();
  if (PredefinedHeaders().CountItems() == 0) BuildDefaultHeaders();
  if (DefaultTagColumns().CountItems() == 0) BuildDefaultTagColumns();
  LoadIndex();
  LoadFileTypes();
  ImportUserFileTypes();
  AddBuiltInFileTypes();
  if (extractors) AddExtractors(*extractors);
  LoadAllExtractorSettings();
  PAutoLock lock(lock_);
  // trashed.dat is read, changed and written whole: under the lock another
  // process of the user takes for the same.
  SharedLock shared(*this);
  Folder* kept = ReadKeptLocked();
  if (kept->CountRecords() > 0) {
    ForgetEmptiedTrashLocked(kept);
    WriteKeptLocked(kept);
  } else {
    kept->Release();
  }
}

FolderStore::~FolderStore() {
  if (gone_) gone_->Release();
  for (int32_t i = 0; i < unsaved_.CountItems(); i++) unsaved_.ItemAt(i)->Release();
  ReleaseIcons();
  for (Folder*& folder : special_)
    if (folder) {
      folder->Release();
      folder = nullptr;
    }
}

void FolderStore::Shutdown() {
  ReleaseAll();
  {
    PAutoLock lock(lock_);
    RetryUnsavedLocked();
    if (unsaved_.CountItems() > 0) {
      PString folders;
      for (int32_t i = 0; i < unsaved_.CountItems(); i++) {
        folders += PString(i > 0 ? ", \"" : "\"") + unsaved_.ItemAt(i)->path + "\"";
        unsaved_.ItemAt(i)->Release();
      }
      unsaved_.MakeEmpty();
      const PString line = FormatString(
          "The tags of these folders could not be saved and are lost: %s.", folders.Text());
      notices_.push_back(line);
      if (damage_reporter_) damage_reporter_(PString(), PString(), line);
    }
  }
  {
    PAutoLock lock(lock_);
    SaveIndexLocked();
    // Folders whose data was written under ids index.dat does not hold:
    // the next start does not find them.
    PString folders;
    if (index_save_failed_)
      for (const IndexChange& change : index_changes_) {
        if (!(change.kind == IndexChange::kAdd && change.written) &&
            change.kind != IndexChange::kRename)
          continue;
        const PString& path = change.kind == IndexChange::kAdd ? change.path : change.to;
        folders += PString(folders.Length() > 0 ? ", \"" : "\"") + path + "\"";
      }
    if (folders.Length() > 0) {
      const PString line = FormatString(
          "The folder index could not be saved, so the tags of these folders are lost: %s.",
          folders.Text());
      notices_.push_back(line);
      if (damage_reporter_) damage_reporter_(PString(), PString(), line);
    }
  }
  SaveAllExtractorSettings();
  SaveFileTypes();
}

FolderIndexEntry* FolderStore::FindIndexEntry(const char* path) {
  return index_.FindIf([path](const FolderIndexEntry* e) { return e->path == path; });
}

PString FolderStore::CacheFile(int32_t id) const {
  PString file = cache_folder_;
  if (file.Length() == 0 || file.LastChar() != '/') file += "/";
  return file + FormatString("%lX", static_cast<unsigned long>(uint32_t(id)));
}

int32_t FolderStore::AssignId(const char* path) {
  if (FolderIndexEntry* entry = FindIndexEntry(path)) return entry->id;
  const int32_t id = FreshIdLocked(index_);
  next_id_ = uint32_t(id) + 1;
  index_.AddItem(new FolderIndexEntry(path, id));
  index_changes_.push_back(IndexChange{IndexChange::kAdd, PString(path), PString(), id});
  return id;
}

Folder* FolderStore::OpenFolder(const char* path) {
  PAutoLock lock(lock_);
  return OpenFolderLocked(path);
}

Folder* FolderStore::OpenFolderLocked(const char* path) {
  Folder* folder = open_folders_.FindIf([path](const Folder* f) { return f->path == path; });
  if (folder) {
    folder->AddRef();
    return folder;
  }
  // Kept unsaved: what is on disk lacks its edits. The store's reference
  // becomes the caller's.
  folder = unsaved_.FindIf([path](const Folder* f) { return f->path == path; });
  if (folder) {
    unsaved_.RemoveItem(folder);
    open_folders_.AddItem(folder);
    return folder;
  }
  folder = new Folder(path, this);
  PBuffer* data = nullptr;
  int32_t id = 0;
  int error = 0;
  if (central_mode_) {
    // Another process may have indexed the folder since this one read
    // index.dat.
    if (!FindIndexEntry(path)) SyncIndexLocked(false);
    if (FolderIndexEntry* entry = FindIndexEntry(path))
      folder->data_version = platform::VersionOf(CacheFile(entry->id).Text());
    if (ReadCachedFolder(path, &data, &id, &error)) {
      folder->SetIndex(id);
      ReadStoredData(folder, data, CacheFile(id));
    } else if (error != 0) {
      folder->SetIndex(id);
      HoldUnreadableData(folder, CacheFile(id), error);
    } else {
      folder->SetIndex(AssignId(path));
      folder->data_version = platform::VersionOf(CacheFile(folder->index_id).Text());
      if (ReadFolderFile(path, &data)) {
        ReadStoredData(folder, data, FolderDataPath(path));
        // The old copy goes only once the new one is written.
        folder->MarkAllRecordsChanged();
        SaveFolderLocked(folder);
        if (!folder->dirty) RemoveFolderFile(path);
      }
    }
  } else if ((folder->data_version = platform::VersionOf(FolderDataPath(path).Text())),
             ReadFolderFile(path, &data, &error)) {
    ReadStoredData(folder, data, FolderDataPath(path));
    RemoveCachedFolder(path);
  } else if (error != 0) {
    HoldUnreadableData(folder, FolderDataPath(path), error);
  } else if (ReadCachedFolder(path, &data, &id)) {
    ReadStoredData(folder, data, CacheFile(id));
    folder->SetIndex(0);
    folder->MarkAllRecordsChanged();
    SaveFolderLocked(folder);
    if (!folder->dirty) RemoveCachedFolder(path);
  }
  open_folders_.AddItem(folder);
  return folder;
}

void FolderStore::ReadStoredData(Folder* folder, PBuffer* data, const PString& file) {
  folder->ReadData(data);
  if (!folder->DataWasDamaged()) return;
  // The bytes that could not be read would be gone with the next save: the
  // file is kept aside first, under a name no later save writes.
  const PString stamp = DamageStamp();
  PString kept;
  int error = 0;
  for (int32_t n = 1; n < 100 && kept.Length() == 0; n++) {
    PString name = file + ".damaged-" + stamp;
    if (n > 1) name += FormatString("-%d", n);
    if (platform::RenameNoReplace(file.Text(), name.Text())) {
      kept = name;
    } else {
      error = errno;
      if (error != EEXIST) break;
    }
  }
  PString line;
  if (kept.Length() > 0) {
    // What was read is written back as the folder's data.
    folder->MarkAllRecordsChanged();
    line = FormatString(
        "The folder data of \"%s\" was damaged: what could be read was kept, and the "
        "original file was kept as \"%s\".",
        folder->path.Text(), kept.Text());
  } else {
    folder->hold_writes = true;
    folder->hold_reason = FormatString(
        "The folder data of \"%s\" was damaged and could not be kept aside: tags of this "
        "folder cannot be changed.",
        folder->path.Text());
    line = FormatString(
        "The folder data of \"%s\" was damaged and could not be kept aside as \"%s.damaged-%s\" "
        "(%s): changes to this folder's data are not saved over it.",
        folder->path.Text(), file.Text(), stamp.Text(), strerror(error));
  }
  folder->damage_notice = line;
  if (damage_reporter_) damage_reporter_(folder->path, kept, line);
}

PString FolderStore::TakeDamageNotice(Folder* folder) {
  PAutoLock lock(lock_);
  if (!folder) return PString();
  PString notice = folder->damage_notice;
  folder->damage_notice = PString();
  return notice;
}

void FolderStore::SetDamageReporter(DamageReporter reporter) {
  PAutoLock lock(lock_);
  damage_reporter_ = std::move(reporter);
}

bool FolderStore::ReleaseLocked(Folder* folder) {
  bool last = false;
  if (folder->reference_count <= 1 && open_folders_.HasItem(folder)) {
    const bool saved = SaveFolderLocked(folder);
    open_folders_.RemoveItem(folder);
    last = true;
    // Its edits are nowhere else: the store keeps it (the caller's
    // reference becomes the store's) and tries again later.
    if (!saved) {
      unsaved_.AddItem(folder);
      return last;
    }
  }
  folder->Release();
  return last;
}

bool FolderStore::ReleaseFolder(Folder* folder) {
  if (!folder) return false;
  PAutoLock lock(lock_);
  return ReleaseLocked(folder);
}

bool FolderStore::ReleaseFolderByPath(const char* path) {
  PAutoLock lock(lock_);
  Folder* folder = open_folders_.FindIf([path](const Folder* f) { return f->path == path; });
  return folder ? ReleaseLocked(folder) : false;
}

bool FolderStore::IsOpen(const Folder* folder) {
  PAutoLock lock(lock_);
  return open_folders_.HasItem(folder);
}

bool FolderStore::AcquireIfOpen(Folder* folder) {
  if (!folder) return false;
  PAutoLock lock(lock_);
  bool known = open_folders_.HasItem(folder);
  for (int32_t kind = 0; !known && kind < kSpecialCount; kind++) known = special_[kind] == folder;
  if (known) folder->AddRef();
  return known;
}

void FolderStore::ReleaseAll() {
  PAutoLock lock(lock_);
  for (int32_t i = 0; i < open_folders_.CountItems();)
    if (!ReleaseLocked(open_folders_.ItemAt(i))) i++;
}

bool FolderStore::SaveFolderLocked(Folder* folder) {
  {
    FileTagLocker tags;
    if (!folder->dirty || folder->hold_writes) return true;
  }
  status_t result = kError;
  int error = ENOMEM;
  // What this save writes of this process's changes: given back to the
  // folder when the write fails.
  std::vector<std::pair<FileRecord*, FileRecord::Changes>> changes;
  std::vector<PString> drops;
  {
    SharedLock shared(*this);
    if (central_mode_ && folder->index_id <= 0) folder->SetIndex(AssignId(folder->path.Text()));
    // The folder's entry reaches index.dat before its data is written, so
    // a restart finds it; its id may change to one another process gave.
    if (central_mode_ && (!index_changes_.empty() || index_save_failed_)) SyncIndexLocked(true);
    const PString file = DataFileOf(folder);
    if (platform::VersionOf(file.Text()) != folder->data_version)
      TakeInOtherWritesLocked(folder, file);
    std::unique_ptr<PBuffer> buffer;
    {
      // Held across the whole snapshot so a worker's change lands either in
      // it or marks the folder dirty again afterwards.
      FileTagLocker tags;
      buffer.reset(folder->Flatten());
      if (buffer) {
        folder->dirty = 0;
        for (int32_t i = 0; i < folder->CountRecords(); i++) {
          FileRecord* record = folder->RecordAt(i);
          if (!record->changed) continue;
          changes.emplace_back(record, record->TakeChanges());
        }
        drops.swap(folder->dropped_names);
      }
    }
    if (buffer) {
      errno = 0;
      result = file.Length() == 0 ? kError : buffer->WriteToFile(file);
      error = errno != 0 ? errno : EIO;
    }
    if (result == kOk) {
      folder->data_version = platform::VersionOf(file.Text());
      NoteDataWrittenLocked(folder);
    }
  }
  if (result != kOk) {
    {
      FileTagLocker tags;
      folder->dirty = 1;
      for (auto& [record, taken] : changes) record->GiveBackChanges(std::move(taken));
      folder->dropped_names.insert(folder->dropped_names.begin(), drops.begin(), drops.end());
    }
    ReportUnsavedLocked(folder, error);
    return false;
  }
  folder->save_failed = false;
  // Space may have come back: the folders kept unsaved are tried again.
  if (unsaved_.CountItems() > 0 && !retrying_) RetryUnsavedLocked();
  return true;
}

void FolderStore::ReportUnsavedLocked(Folder* folder, int error) {
  if (folder->save_failed) return;
  folder->save_failed = true;
  const PString line = FormatString(
      "The tags of \"%s\" could not be saved (%s). They are kept while Quorl runs, and saved "
      "as soon as the folder data can be written.",
      folder->path.Text(), strerror(error));
  notices_.push_back(line);
  if (damage_reporter_) damage_reporter_(folder->path, PString(), line);
}

void FolderStore::RetryUnsavedLocked() {
  retrying_ = true;
  for (int32_t i = 0; i < unsaved_.CountItems();) {
    Folder* folder = unsaved_.ItemAt(i);
    struct stat st;
    // A folder deleted since has nothing left to keep tags for.
    const bool gone = stat(folder->path.Text(), &st) != 0 && errno == ENOENT;
    if (gone || SaveFolderLocked(folder)) {
      unsaved_.RemoveItemAt(i);
      folder->Release();
    } else {
      i++;
    }
  }
  retrying_ = false;
}

PString FolderStore::TakeNotices() {
  PAutoLock lock(lock_);
  PString text;
  for (const PString& notice : notices_) text += (text.Length() > 0 ? "\n" : "") + notice;
  notices_.clear();
  return text;
}

bool FolderStore::IndexSaved() {
  PAutoLock lock(lock_);
  return !index_save_failed_;
}

PString FolderStore::UnsavedFolders() {
  PAutoLock lock(lock_);
  PString text;
  for (int32_t i = 0; i < unsaved_.CountItems(); i++) text += unsaved_.ItemAt(i)->path + "\n";
  return text;
}

void FolderStore::SaveFolder(Folder* folder) {
  PAutoLock lock(lock_);
  SaveFolderLocked(folder);
}

void FolderStore::SaveAll() {
  {
    PAutoLock lock(lock_);
    for (int32_t i = 0; i < open_folders_.CountItems(); i++)
      SaveFolderLocked(open_folders_.ItemAt(i));
    RetryUnsavedLocked();
    SaveIndexLocked();
  }
  SaveAllExtractorSettings();
  SaveFileTypes();
}

int32_t FolderStore::WriteFolderData(Folder* folder) {
  PAutoLock lock(lock_);
  // Nothing written is no success: a folder without an id has no place yet.
  if (folder->index_id <= 0 || cache_folder_.Length() == 0) return -1;
  std::unique_ptr<PBuffer> buffer;
  {
    FileTagLocker tags;
    buffer.reset(folder->Flatten());
    if (!buffer) return -1;
  }
  return buffer->WriteToFile(CacheFile(folder->index_id)) == kOk ? 0 : -1;
}

void FolderStore::ReassignOpenFolders() {
  for (int32_t i = 0; i < open_folders_.CountItems(); i++) {
    Folder* folder = open_folders_.ItemAt(i);
    if (!central_mode_) continue;
    const bool known = FindIndexEntry(folder->path.Text()) != nullptr;
    folder->SetIndex(AssignId(folder->path.Text()));
    folder->data_version = platform::VersionOf(CacheFile(folder->index_id).Text());
    // A folder new to this index has no data here yet: write it at release.
    if (!known) folder->MarkAllRecordsChanged();
  }
}

void FolderStore::SetCacheFolder(const char* path) {
  PAutoLock lock(lock_);
  if (central_mode_) {
    for (int32_t i = 0; i < open_folders_.CountItems(); i++)
      SaveFolderLocked(open_folders_.ItemAt(i));
    SaveIndexLocked();
    cache_folder_.SetTo(path);
    LoadIndexLocked();
    ReassignOpenFolders();
  } else {
    cache_folder_.SetTo(path);
  }
  RemoveStaleCacheTemporaries();
}

void FolderStore::SetCentralMode(bool central) {
  PAutoLock lock(lock_);
  if (central_mode_) SaveIndexLocked();
  if (central && !central_mode_) {
    for (int32_t i = 0; i < open_folders_.CountItems(); i++)
      SaveFolderLocked(open_folders_.ItemAt(i));
  }
  const bool was_central = central_mode_;
  central_mode_ = central;
  if (central_mode_) {
    LoadIndexLocked();
    if (!was_central) ReassignOpenFolders();
  }
}

void FolderStore::RemoveStaleCacheTemporaries() {
  const std::string folder = CacheFolder().Text();
  platform::RemoveStaleReplacingTemporaries(folder, [](const std::string& target) {
    if (target == kIndexLeaf || target == kTrashedLeaf) return true;
    // A folder's data: its id in upper-case hexadecimal.
    return !target.empty() && target.size() <= 8 &&
           std::all_of(target.begin(), target.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
  });
}

PString FolderStore::CacheFolder() {
  PAutoLock lock(lock_);
  return cache_folder_;
}

void FolderStore::LoadIndex() {
  PAutoLock lock(lock_);
  LoadIndexLocked();
}

void FolderStore::LoadIndexLocked() {
  PBuffer buffer;
  PString file = cache_folder_;
  if (file.Length() == 0) return;
  file += "/";
  file += kIndexLeaf;
  const platform::FileVersion version = platform::VersionOf(file.Text());
  TOwnedList<FolderIndexEntry> entries;
  if (buffer.ReadFromFile(file) != kOk || !ReadIndexEntries(buffer, entries)) {
    // The entries kept are this process's to write at the new place.
    index_changes_.clear();
    for (int32_t i = 0; i < index_.CountItems(); i++)
      index_changes_.push_back(
          IndexChange{IndexChange::kAdd, index_.ItemAt(i)->path, PString(), index_.ItemAt(i)->id});
    index_version_ = platform::FileVersion();
    return;
  }
  index_.MakeEmpty();
  uint32_t biggest = 0;
  entries.SetOwnsItems(false);
  for (int32_t i = 0; i < entries.CountItems(); i++) {
    const int32_t id = entries.ItemAt(i)->id;
    if (id > 0 && uint32_t(id) > biggest) biggest = uint32_t(id);
    index_.AddItem(entries.ItemAt(i));
  }
  entries.MakeEmpty();
  next_id_ = biggest + 1;
  index_changes_.clear();
  index_version_ = version;
}

void FolderStore::SaveIndex() {
  PAutoLock lock(lock_);
  SaveIndexLocked();
}

void FolderStore::SaveIndexLocked() {
  if (cache_folder_.Length() == 0) return;
  SharedLock shared(*this);
  SyncIndexLocked(true);
}

bool FolderStore::ReadFolderFile(const char* folder_path, PBuffer** data, int* error) {
  *data = ReadFolderDataFile(FolderDataPath(folder_path).Text(), error);
  return *data != nullptr;
}

bool FolderStore::ReadCachedFolder(const char* folder_path, PBuffer** data, int32_t* id,
                                   int* error) {
  PAutoLock lock(lock_);
  *data = nullptr;
  if (error) *error = 0;
  FolderIndexEntry* entry = FindIndexEntry(folder_path);
  if (id) *id = entry ? entry->id : 0;
  if (!entry || cache_folder_.Length() == 0) return false;
  *data = ReadFolderDataFile(CacheFile(entry->id).Text(), error);
  return *data != nullptr;
}

void FolderStore::HoldUnreadableData(Folder* folder, const PString& file, int error) {
  // Whatever the file holds is not known: nothing may be written over it,
  // and an edit that could not be kept is refused rather than lost later.
  folder->hold_writes = true;
  folder->hold_reason = FormatString(
      "The folder data of \"%s\" could not be read from \"%s\" (%s): tags of this folder "
      "cannot be changed until it can be read.",
      folder->path.Text(), file.Text(), strerror(error));
  folder->damage_notice = folder->hold_reason;
  if (damage_reporter_) damage_reporter_(folder->path, PString(), folder->hold_reason);
}

void FolderStore::RemoveCachedFolder(const char* folder_path) {
  PAutoLock lock(lock_);
  FolderIndexEntry* entry = FindIndexEntry(folder_path);
  if (!entry) return;
  if (cache_folder_.Length() > 0) {
    PFile file(CacheFile(entry->id), kFileReadWrite);
    if (file.Exists()) file.Remove();
  }
  index_changes_.push_back(IndexChange{IndexChange::kRemove, entry->path, PString(), entry->id});
  index_.RemoveItem(entry);  // the owning list deletes it
}

void FolderStore::RemoveFolderFile(const char* folder_path) {
  PFile file(FolderDataPath(folder_path), kFileReadWrite);
  if (file.Exists()) file.Remove();
}

void FolderStore::RenamePaths(const char* old_path, const char* new_name) {
  PAutoLock lock(lock_);
  ReturnGoneLocked(PString(old_path));
  RenamePathsLocked(PString(old_path), new_name, true);
}

void FolderStore::ReturnGoneLocked(const PString& path) {
  FileRecord* held = HeldGoneLocked(path);
  PString dir, name;
  if (!held || !SplitItemPath(path, &dir, &name)) return;
  // The program's own move or delete of the item, told after a watcher
  // took it for gone: the record is back where the program's step finds it.
  if (Folder* folder = AcquireFolderLocked(dir, true)) {
    if (!folder->FindRecord(name.Text())) folder->AdoptRecordCopy(name.Text(), *held);
    ReleaseLocked(folder);
  }
  ForgetGoneLocked(path);
}

void FolderStore::DropExpiredGoneLocked() {
  GoneHeld& held = *gone_held_;
  const int64_t now = CurrentClock().Monotonic();
  const int64_t hold = int64_t(kGoneHoldMs) * 1000;
  while (!held.order.empty() && now - held.order.front().second >= hold) {
    const auto& [path, since] = held.order.front();
    auto at = held.since.find(path);
    // Held again since: a later entry of the order stands for it.
    if (at != held.since.end() && at->second == since) {
      if (FileRecord* record = gone_ ? gone_->FindRecord(path.c_str()) : nullptr)
        gone_->DetachRecord(record);
      held.since.erase(at);
      held.known.erase(path);
    }
    held.order.pop_front();
  }
  if (held.since.empty() && gone_) {
    gone_->Release();
    gone_ = nullptr;
    held.order.clear();
    held.known.clear();
  }
}

FileRecord* FolderStore::HeldGoneLocked(const PString& path) {
  DropExpiredGoneLocked();
  return RecordNamed(gone_, path);
}

void FolderStore::HoldGoneLocked(const PString& path, const FileRecord& record, int64_t known_at) {
  DropExpiredGoneLocked();
  if (!gone_) gone_ = new Folder("#gone", this);
  FileRecord* held = gone_->AdoptRecordCopy(path.Text(), record);
  // What it knows of its file, for a move of it told late.
  held->SetFile(record.identity.load(std::memory_order_relaxed),
                record.seen.load(std::memory_order_relaxed));
  if (uint32_t generation; record.KnownGeneration(&generation)) held->NoteGeneration(generation);
  const int64_t now = CurrentClock().Monotonic();
  gone_held_->since[path.Text()] = now;
  gone_held_->order.emplace_back(path.Text(), now);
  gone_held_->known[path.Text()] = known_at;
}

FileRecord* FolderStore::HeldForArrivalLocked(const PString& path) {
  FileRecord* held = HeldGoneLocked(path);
  if (!held) return nullptr;
  auto at = gone_held_->known.find(path.Text());
  const int64_t now = CurrentClock().SystemTime();
  if (at == gone_held_->known.end() || now - at->second >= int64_t(kGoneHoldMs) * 1000)
    return nullptr;
  return held;
}

void FolderStore::ForgetGoneLocked(const PString& path) {
  if (!gone_) return;
  if (FileRecord* record = RecordNamed(gone_, path)) gone_->DetachRecord(record);
  gone_held_->since.erase(path.Text());
  gone_held_->known.erase(path.Text());
  DropExpiredGoneLocked();
}

void FolderStore::RenamePathsLocked(const PString& old, const char* new_name, bool move_record) {
  const int32_t open_count = open_folders_.CountItems();
  for (int32_t i = 0; i < open_count + unsaved_.CountItems(); i++) {
    Folder* folder = i < open_count ? open_folders_.ItemAt(i) : unsaved_.ItemAt(i - open_count);
    if (!IsAtOrBelow(folder->path, old)) continue;
    const PString renamed = Renamed(folder->path, old, new_name);
    // Records ask for their folder's path under the tag lock.
    FileTagLocker tags;
    folder->path = renamed;
    folder->change_count++;
    folder->dirty = 1;
  }
  // Entries already at the destination are those of what lay there before
  // and was removed outside the program: the moved folder's own entries win,
  // so that no path has two entries.
  const PString destination = Renamed(old, old, new_name);
  if (destination != old) {
    for (;;) {
      FolderIndexEntry* stale = index_.FindIf([&](const FolderIndexEntry* e) {
        return IsAtOrBelow(e->path, destination) && !IsAtOrBelow(e->path, old);
      });
      if (!stale) break;
      const PString stale_path = stale->path;
      RemoveCachedFolder(stale_path.Text());
    }
  }
  for (int32_t i = 0; i < index_.CountItems(); i++) {
    FolderIndexEntry* entry = index_.ItemAt(i);
    if (!IsAtOrBelow(entry->path, old)) continue;
    const PString renamed = Renamed(entry->path, old, new_name);
    index_changes_.push_back(IndexChange{IndexChange::kRename, entry->path, renamed, entry->id});
    entry->path = renamed;
  }
  if (!move_record || destination == old) return;
  if (!TakeFollowedMoveLocked(old, destination)) MoveRecordLocked(old, destination, true);
  NoteOwnMoveLocked(old, destination);
}

void FolderStore::NoteOwnMoveLocked(const PString& old_path, const PString& new_path) {
  told_moves_->own.Note(ToldMoves::Key(old_path, new_path));
}

bool FolderStore::IsOwnMoveLocked(const PString& old_path, const PString& new_path) {
  return told_moves_->own.Has(ToldMoves::Key(old_path, new_path));
}

void FolderStore::NoteFollowedMoveLocked(const PString& old_path, const PString& new_path) {
  told_moves_->followed.Note(ToldMoves::Key(old_path, new_path));
}

bool FolderStore::TakeFollowedMoveLocked(const PString& old_path, const PString& new_path) {
  ToldMoves::Side& followed = told_moves_->followed;
  const uint64_t key = ToldMoves::Key(old_path, new_path);
  if (!followed.Has(key)) return false;
  followed.since.erase(key);
  // A record at the old name again is of an item that came there since:
  // the step moves it as it would.
  Folder* folder;
  bool held;
  const FileRecord* there = RecordAtLocked(old_path, &folder, &held);
  if (folder) ReleaseLocked(folder);
  if (there) return false;
  // The program's own rename is no editor's backup: a file made at the old
  // name takes nothing (see ItemArrived).
  auto note = left_names_->by_name.find(old_path.Text());
  if (note != left_names_->by_name.end() && note->second.now_at == new_path.Text())
    left_names_->Forget(old_path.Text());
  return true;
}

void FolderStore::RenameFileRecord(const char* old_path, const char* new_path) {
  if (!old_path || !new_path) return;
  PAutoLock lock(lock_);
  const PString from(old_path), to(new_path);
  // The program's own move, which its step followed: a record at the old
  // name now is another item's.
  if (IsOwnMoveLocked(from, to)) return;
  bool went = false;
  const bool moved = MoveRecordLocked(from, to, false, &went);
  if (went) NoteFollowedMoveLocked(from, to);
  PString from_dir, to_dir, name;
  const bool within = SplitItemPath(from, &from_dir, &name) && SplitItemPath(to, &to_dir, &name) &&
                      from_dir == to_dir;
  FollowRenameLocked(from, to, moved && within, false, 0);
}

void FolderStore::DropExpiredLeftLocked() {
  LeftNames& left = *left_names_;
  const int64_t now = CurrentClock().Monotonic();
  const int64_t hold = int64_t(kGoneHoldMs) * 1000;
  while (!left.order.empty() && now - left.order.front().second >= hold) {
    const auto& [name, since] = left.order.front();
    // Noted again since: a later entry of the order stands for it.
    auto at = left.by_name.find(name);
    if (at != left.by_name.end() && !at->second.behind && at->second.since == since)
      left.Forget(name);
    left.order.pop_front();
  }
}

void FolderStore::FollowRenameLocked(const PString& old_path, const PString& new_path, bool noted,
                                     bool behind, int64_t known_at) {
  LeftNames& left = *left_names_;
  if (!behind) DropExpiredLeftLocked();
  const std::string from(old_path.Text()), to(new_path.Text());
  // A name taken by a rename is that file's, and a record noted where the
  // renamed file now lies is no more.
  left.Forget(to);
  std::string replaced;
  if (left.OfRecord(to, &replaced)) left.Forget(replaced);
  // A noted record renamed on is found where it went.
  std::string name;
  if (LeftNames::Left* moving = left.OfRecord(from, &name)) {
    left.by_record.erase(from);
    moving->now_at = to;
    left.by_record[to] = name;
  }
  if (!noted) return;
  left.Forget(from);
  LeftNames::Left note;
  note.now_at = to;
  note.behind = behind;
  note.known_at = known_at;
  if (!behind) {
    note.since = CurrentClock().Monotonic();
    left.order.emplace_back(from, note.since);
  }
  left.by_name[from] = std::move(note);
  left.by_record[to] = from;
}

FileRecord* FolderStore::RecordAtLocked(const PString& path, Folder** folder, bool* held) {
  *folder = nullptr;
  *held = false;
  PString dir, name;
  if (!SplitItemPath(path, &dir, &name)) return nullptr;
  if (Folder* in = AcquireFolderLocked(dir, false)) {
    if (FileRecord* record = RecordNamed(in, name)) {
      *folder = in;
      return record;
    }
    ReleaseLocked(in);
  }
  FileRecord* record = HeldGoneLocked(path);
  *held = record != nullptr;
  return record;
}

FileRecord* FolderStore::LendTagsLocked(Folder* folder, const PString& name,
                                        const FileRecord& from) {
  FileRecord* copy = folder->AdoptRecordCopy(name.Text(), from);
  // What the extractors read from the old file is not the new one's.
  copy->MarkExtractedTagsStale(true, true);
  {
    FileTagLocker tags;
    copy->recorded_size = FileRecord::kNoRecordedSize;
    copy->recorded_modified = 0;
  }
  return copy;
}

bool FolderStore::TakeLeftNameLocked(const PString& item) {
  DropExpiredLeftLocked();
  auto note = left_names_->by_name.find(item.Text());
  if (note == left_names_->by_name.end() || note->second.behind || note->second.lent) return false;
  PString dir, name;
  if (!SplitItemPath(item, &dir, &name)) return false;
  const PString at(note->second.now_at.c_str());
  Folder* source;
  bool held;
  FileRecord* from = RecordAtLocked(at, &source, &held);
  bool lent = false;
  if (HasOwnTags(from)) {
    if (Folder* folder = AcquireFolderLocked(dir, true)) {
      if (!folder->hold_writes && !HasOwnTags(RecordNamed(folder, name))) {
        LendTagsLocked(folder, name, *from);
        lent = true;
      }
      ReleaseLocked(folder);
    }
  }
  if (source) ReleaseLocked(source);
  if (!lent) return false;
  note->second.lent = true;
  // The renamed file was deleted already: its record became the new file's.
  if (held) ForgetGoneLocked(at);
  return true;
}

bool FolderStore::LentLocked(const PString& path) {
  DropExpiredLeftLocked();
  const LeftNames::Left* note = left_names_->OfRecord(path.Text());
  return note && note->lent;
}

namespace {

// True when the item at path is the file of that identity (and, without a
// birth time, of that generation where one is known).
bool IsFileAt(const PString& path, uint64_t identity, bool has_generation, uint32_t generation) {
  platform::FileStat st;
  if (identity == 0 || platform::StatAt(platform::kCurrentFolder, path.Text(), &st) != 0)
    return false;
  if (FileIdentity(st.inode, st.has_birth, st.birth.seconds, st.birth.nanoseconds) != identity)
    return false;
  uint32_t now;
  return !has_generation ||
         platform::FileGenerationAt(platform::kCurrentFolder, path.Text(), &now) != 0 ||
         now == generation;
}

}  // namespace

bool FolderStore::RenameFileRecordAfterLoss(const char* old_path, const char* new_path) {
  if (!old_path || !new_path) return true;
  PAutoLock lock(lock_);
  const PString from_path(old_path), to_path(new_path);
  if (IsOwnMoveLocked(from_path, to_path)) return true;
  PString from_dir, from_name, to_dir, to_name;
  if (!SplitItemPath(from_path, &from_dir, &from_name) ||
      !SplitItemPath(to_path, &to_dir, &to_name))
    return true;
  Folder* from = open_folders_.FindIf([&](const Folder* f) { return f->path == from_dir; });
  // The check after the loss looks at the open folders only.
  const bool judged = from != nullptr;
  const FileRecord* moving = RecordNamed(from, from_name);
  const bool was_held = !moving;
  if (!moving) moving = HeldGoneLocked(from_path);
  if (!moving) return judged;
  const uint64_t identity = moving->identity.load(std::memory_order_relaxed);
  uint32_t generation = 0;
  const bool has_generation = moving->KnownGeneration(&generation);
  if (!IsFileAt(to_path, identity, has_generation, generation)) return judged;
  // A record of another file under the new name: which of them is whose
  // is the check's to say.
  Folder* to = open_folders_.FindIf([&](const Folder* f) { return f->path == to_dir; });
  if (FileRecord* there = RecordNamed(to, to_name)) {
    const uint64_t its = there->identity.load(std::memory_order_relaxed);
    if (its != 0 && its != identity) return judged;
  }
  // When the file was last known at its old name, for a file made there
  // since (the check judges it).
  int64_t known_at = 0;
  if (!was_held) {
    const uint32_t seen = moving->seen.load(std::memory_order_relaxed);
    known_at = seen != 0 ? SeenTime(seen) : 0;
  } else if (auto known = gone_held_->known.find(from_path.Text());
             known != gone_held_->known.end()) {
    known_at = known->second;
  }
  bool went = false;
  const bool moved = MoveRecordLocked(from_path, to_path, false, &went);
  if (went) NoteFollowedMoveLocked(from_path, to_path);
  FollowRenameLocked(from_path, to_path, moved && from_dir == to_dir, true, known_at);
  return judged || went;
}

bool FolderStore::HasStoredData(const PString& path) {
  struct stat st;
  FolderIndexEntry* entry = FindIndexEntry(path.Text());
  if (entry && cache_folder_.Length() > 0 && stat(CacheFile(entry->id).Text(), &st) == 0)
    return true;
  return stat(FolderDataPath(path.Text()).Text(), &st) == 0;
}

Folder* FolderStore::AcquireFolderLocked(const PString& path, bool make) {
  Folder* folder = open_folders_.FindIf([&path](const Folder* f) { return f->path == path; });
  if (folder) {
    folder->AddRef();
    return folder;
  }
  if (!make && !HasStoredData(path)) return nullptr;
  return OpenFolderLocked(path.Text());
}

bool FolderStore::MoveRecordLocked(const PString& old_path, const PString& new_path,
                                   bool drop_stale, bool* went) {
  if (went) *went = false;
  PString from_dir, from_name, to_dir, to_name;
  if (!SplitItemPath(old_path, &from_dir, &from_name) ||
      !SplitItemPath(new_path, &to_dir, &to_name))
    return false;
  Folder* from = AcquireFolderLocked(from_dir, false);
  FileRecord* record = RecordNamed(from, from_name);
  // Told gone first, by a watch that saw only this half of the move.
  FileRecord* held = record ? nullptr : HeldGoneLocked(old_path);
  const FileRecord* arriving = record ? record : held;
  // Seen from outside (not the program's own step), an item that brings no
  // tags of its own replaces another under its name: a program's safe save.
  // The name keeps its tags, those of its record or of one held as gone.
  bool keep_name = false;
  if (!drop_stale && !HasOwnTags(arriving)) {
    Folder* to = AcquireFolderLocked(to_dir, false);
    if (FileRecord* named = RecordNamed(to, to_name); HasOwnTags(named)) {
      keep_name = true;
      // The name's record stands for the file that came now.
      named->SetFile(0, 0);
      named->ForgetGeneration();
    } else if (FileRecord* replaced = HeldForArrivalLocked(new_path)) {
      if (to || (to = AcquireFolderLocked(to_dir, true))) {
        to->AdoptRecordCopy(to_name.Text(), *replaced);
        keep_name = true;
      }
    }
    if (to) ReleaseLocked(to);
    if (keep_name && record) from->DetachRecord(record);
  }
  bool moved_tags = false;
  if (!keep_name) {
    if (record && from_dir == to_dir) {
      const bool renamed = from->RenameRecord(from_name.Text(), to_name.Text());
      if (went) *went = renamed;
      moved_tags = renamed && HasOwnTags(record);
    } else if (arriving) {
      // The destination's data gets a copy that owns its bytes; the source's
      // record is detached, not freed: a listing may still point at it.
      if (Folder* to = AcquireFolderLocked(to_dir, true)) {
        if (went) *went = true;
        moved_tags = HasOwnTags(to->AdoptRecordCopy(to_name.Text(), *arriving));
        if (to->hold_writes) TellTagsNotKeptLocked(to, to_name);
        if (record) from->DetachRecord(record);
        ReleaseLocked(to);
      }
    } else if (drop_stale) {
      // The item had no record: one still under its new name belonged to
      // something that lay there before, and must not lend it its tags.
      DropRecordLocked(new_path);
    }
    // What lies at the new path now is not the item that went from there.
    ForgetGoneLocked(new_path);
  }
  if (held) ForgetGoneLocked(old_path);
  if (from) ReleaseLocked(from);
  return moved_tags;
}

void FolderStore::TellTagsNotKeptLocked(Folder* folder, const PString& name) {
  const PString line = FormatString(
      "The tags of \"%s\" cannot be kept in \"%s\": the folder data there cannot be read.",
      name.Text(), folder->path.Text());
  notices_.push_back(line);
  if (damage_reporter_) damage_reporter_(folder->path, PString(), line);
}

void FolderStore::DropGoneRecord(const char* path) {
  platform::FileStat stat;
  if (!path || platform::StatAt(platform::kCurrentFolder, path, &stat) == 0) return;
  PAutoLock lock(lock_);
  PString dir, name;
  if (!SplitItemPath(PString(path), &dir, &name)) return;
  Folder* folder = AcquireFolderLocked(dir, false);
  if (!folder) return;
  FileRecord* record = RecordNamed(folder, name);
  if (record && !folder->hold_writes) {
    // A backup whose name's new file took its tags: nothing is left to hold.
    if (!LentLocked(PString(path)))
      HoldGoneLocked(PString(path), *record, CurrentClock().SystemTime());
    folder->DetachRecord(record);
  }
  ReleaseLocked(folder);
}

void FolderStore::ItemArrived(const char* path) {
  if (!path) return;
  PAutoLock lock(lock_);
  ItemArrivedLocked(PString(path), false);
}

void FolderStore::ItemArrivedAfterLoss(const char* path) {
  if (!path) return;
  PAutoLock lock(lock_);
  ItemArrivedLocked(PString(path), true);
}

void FolderStore::ItemArrivedLocked(const PString& item, bool after_loss) {
  PString dir, name;
  if (!SplitItemPath(item, &dir, &name)) return;
  // A record whose file was last known there long before is not the new
  // item's, however late its going was told: it stays held for a move of
  // it told late.
  FileRecord* held = HeldGoneLocked(item);
  if (held && !HeldForArrivalLocked(item)) return;
  if (!held) {
    if (after_loss) return;
    // A file made at a name its tagged file was renamed from at once (an
    // editor's save, its backup made by a rename).
    if (TakeLeftNameLocked(item)) return;
    // A file made, or moved in over the name: the name's record (as tags
    // belong to the name) stands for it from now on. Only open folders'
    // records know their files.
    Folder* open = open_folders_.FindIf([&dir](const Folder* f) { return f->path == dir; });
    if (FileRecord* record = RecordNamed(open, name)) {
      record->SetFile(0, 0);
      record->ForgetGeneration();
    }
    return;
  }
  if (Folder* folder = AcquireFolderLocked(dir, true)) {
    // A record a listing made for the new item meanwhile holds no tags.
    if (!folder->hold_writes && !HasOwnTags(RecordNamed(folder, name)))
      folder->AdoptRecordCopy(name.Text(), *held);
    ReleaseLocked(folder);
  }
  ForgetGoneLocked(item);
}

void FolderStore::ReconcileOpenFolders(const char* root, int64_t complete_until) {
  std::vector<RecordsChange> changed;
  {
    PAutoLock lock(lock_);
    ReconcileOpenFoldersLocked(&changed, PString(root ? root : ""), complete_until);
  }
  if (changed.empty()) return;
  std::lock_guard<std::mutex> told(records_observers_mutex_);
  for (const RecordsChange& change : changed)
    for (const auto& [id, observer] : records_observers_) observer(change.folder, change.names);
}

int32_t FolderStore::AddRecordsObserver(RecordsObserver observer) {
  std::lock_guard<std::mutex> told(records_observers_mutex_);
  const int32_t id = next_records_observer_++;
  records_observers_.emplace_back(id, std::move(observer));
  return id;
}

void FolderStore::RemoveRecordsObserver(int32_t id) {
  std::lock_guard<std::mutex> told(records_observers_mutex_);
  std::erase_if(records_observers_, [id](const auto& entry) { return entry.first == id; });
}

namespace {

int64_t SystemTimeOf(const platform::FileTime& time) {
  return kUnixEpochIn1601 + time.seconds * 1000000 + time.nanoseconds / 1000;
}

// One item of an open folder as the check reads it (its status once asked).
struct CheckedItem {
  std::string name;
  bool stated = false;
  bool there = false;  // its status could be read
  uint64_t identity = 0, size = 0;
  uint32_t links = 0;
  bool regular = false;
  int64_t made = 0;           // born, else its status last changed (system time)
  int64_t status_changed = 0;  // system time
  FileRecord* own = nullptr;  // the record of its name that is its file's
  bool taken = false;         // it was given a record that followed its file
  // Its generation, read only when a record without a birth time asks.
  enum : uint8_t { kNotRead, kRead, kNone } generation_state = kNotRead;
  uint32_t generation = 0;
};

}  // namespace

void FolderStore::ReconcileOpenFoldersLocked(std::vector<RecordsChange>* changed,
                                             const PString& root, int64_t complete_until) {
  const uint32_t now = SeenStamp(CurrentClock().SystemTime());
  // The items on disk of each open folder, read once, and the folder kept
  // open for their status.
  struct Listed {
    Folder* folder;
    int fd;
    uint64_t device;
    // Until when the folder's watch was complete (system time; 0: not
    // known), so its records' files were known to be there then.
    int64_t complete_until;
    std::vector<CheckedItem> items;
    std::unordered_map<std::string_view, size_t> by_name;
    std::vector<std::string> changed;
  };
  std::vector<Listed> listed;
  // Never moved: the names index points into the items.
  listed.reserve(size_t(open_folders_.CountItems()));
  struct CloseAll {
    std::vector<Listed>& listed;
    ~CloseAll() {
      for (Listed& entry : listed) platform::CloseFd(entry.fd);
    }
  } close_all{listed};
  auto status = [](Listed& in, size_t at) -> CheckedItem& {
    CheckedItem& item = in.items[at];
    if (item.stated) return item;
    item.stated = true;
    platform::FileStat st;
    if (platform::StatAt(in.fd, item.name.c_str(), &st) != 0) return item;
    item.there = true;
    item.identity = FileIdentity(st.inode, st.has_birth, st.birth.seconds, st.birth.nanoseconds);
    item.size = st.size;
    item.links = st.link_count;
    item.regular = S_ISREG(st.mode);
    item.made = SystemTimeOf(st.has_birth ? st.birth : st.changed);
    item.status_changed = SystemTimeOf(st.changed);
    return item;
  };
  // False when the item's generation is known and not that one.
  auto generation_fits = [](Listed& in, CheckedItem& item, uint32_t generation) {
    if (item.generation_state == CheckedItem::kNotRead)
      item.generation_state =
          platform::FileGenerationAt(in.fd, item.name.c_str(), &item.generation) == 0
              ? CheckedItem::kRead
              : CheckedItem::kNone;
    return item.generation_state != CheckedItem::kRead || item.generation == generation;
  };
  // A record whose file is not the item of its name, or no item has it.
  struct Lost {
    size_t folder;  // in listed
    FileRecord* record;
    std::string name;
    uint64_t identity;
    int64_t last_known;  // when its file was last known at its name (system time; 0: never)
    bool has_generation;
    uint32_t generation;
    size_t displaced;  // the item that holds its name, or SIZE_MAX
    bool followed = false;
    size_t followed_to = SIZE_MAX;  // the folder (in listed) it followed its file into
  };
  std::vector<Lost> lost;
  // Records not known to stand for any file yet, by the item of their name.
  std::vector<std::pair<size_t, size_t>> unknown;
  for (int32_t i = 0; i < open_folders_.CountItems(); i++) {
    Folder* folder = open_folders_.ItemAt(i);
    const char* path = folder->path.Text();
    if (folder->hold_writes || path[0] != '/' || path[1] == '/') continue;
    const int fd = platform::OpenFolder(path);
    if (fd < 0) continue;
    const int64_t folder_complete =
        root.Length() > 0 && IsAtOrBelow(folder->path, root) ? complete_until : 0;
    listed.push_back(Listed{folder, fd, 0, folder_complete, {}, {}, {}});
    Listed& entry = listed.back();
    platform::FileStat st;
    if (platform::StatFd(fd, &st) == 0) entry.device = st.device;
    int read;
    {
      platform::FolderReader reader(fd);
      const char* name;
      size_t length;
      uint8_t type;
      while ((read = reader.Next(&name, &length, &type)) > 0)
        entry.items.push_back(CheckedItem{std::string(name, length)});
    }
    // A folder not read whole tells nothing.
    if (read < 0) {
      platform::CloseFd(fd);
      listed.pop_back();
      continue;
    }
    entry.by_name.reserve(entry.items.size());
    for (size_t n = 0; n < entry.items.size(); n++) entry.by_name.emplace(entry.items[n].name, n);
    struct Known {
      FileRecord* record;
      std::string name;
      uint64_t identity;
      uint32_t seen;
      bool has_generation;
      uint32_t generation;
    };
    std::vector<Known> records;
    {
      FileTagLocker tags;
      records.reserve(size_t(folder->CountRecords()));
      for (int32_t r = 0; r < folder->CountRecords(); r++) {
        FileRecord* record = folder->RecordAt(r);
        Known known{record,
                    std::string(record->name.Text(), size_t(record->name.Length())),
                    record->identity.load(std::memory_order_relaxed),
                    record->seen.load(std::memory_order_relaxed),
                    false,
                    0};
        known.has_generation = record->KnownGeneration(&known.generation);
        records.push_back(std::move(known));
      }
    }
    const size_t here = listed.size() - 1;
    for (Known& known : records) {
      auto at = entry.by_name.find(known.name);
      if (at != entry.by_name.end() && known.identity == 0) {
        unknown.emplace_back(here, at->second);
        continue;
      }
      CheckedItem* item = at != entry.by_name.end() ? &status(entry, at->second) : nullptr;
      if (item && !item->there) item = nullptr;
      // Without a birth time the same inode number may be a later file.
      if (item && item->identity == known.identity &&
          (IdentityHasBirth(known.identity) || !known.has_generation ||
           generation_fits(entry, *item, known.generation))) {
        item->own = known.record;
        known.record->seen.store(now, std::memory_order_relaxed);
        continue;
      }
      const int64_t seen_at = known.seen != 0 ? SeenTime(known.seen) : 0;
      lost.push_back(Lost{here, known.record, std::move(known.name), known.identity,
                          std::max(seen_at, entry.complete_until), known.has_generation,
                          known.generation, item ? at->second : SIZE_MAX});
    }
  }
  // The lost records by their file, on their folder's device. An item is
  // taken to lie on its folder's device: some file systems (overlays) give
  // files the device of the layer they come from.
  std::unordered_map<platform::InodeKey, std::vector<size_t>, platform::InodeHash> by_file;
  for (size_t i = 0; i < lost.size(); i++)
    if (lost[i].identity != 0)
      by_file[platform::InodeKey{listed[lost[i].folder].device, lost[i].identity}].push_back(i);
  // Without a birth time a file of a reused inode number looks like the
  // record's: its generation tells, where the file system keeps one; where
  // it keeps none, one whose status changed since the record's file was
  // last known (a rename changes it too) is not it, nor is one of another
  // size.
  auto may_be = [&](const Lost& record, Listed& in, CheckedItem& item) {
    if (IdentityHasBirth(record.identity)) return true;
    uint64_t recorded;
    {
      FileTagLocker tags;  // a worker notes what it extracted from under it
      recorded = record.record->recorded_size;
    }
    if (recorded != FileRecord::kNoRecordedSize && item.regular && recorded != item.size)
      return false;
    if (record.has_generation) {
      if (!generation_fits(in, item, record.generation)) return false;
      if (item.generation_state == CheckedItem::kRead) return true;
    }
    // Seen times are kept in steps: the whole step counts.
    return record.last_known != 0 &&
           item.status_changed < record.last_known + (SeenTime(2) - SeenTime(1));
  };
  auto follow = [&](Listed& to, CheckedItem& item, Lost& moved) {
    Listed& from = listed[moved.folder];
    FileRecord* copy = to.folder->AdoptRecordCopy(item.name.c_str(), *moved.record);
    copy->SetFile(item.identity, now);
    if (item.generation_state == CheckedItem::kRead) copy->NoteGeneration(item.generation);
    from.folder->DetachRecord(moved.record);
    moved.followed = true;
    moved.followed_to = size_t(&to - listed.data());
    item.taken = true;
    to.changed.push_back(item.name);
    from.changed.push_back(moved.name);
  };
  // Each name keeps its own record where the file and the name both fit
  // (links of one file moved together), then the files' other records go
  // to their other names. An item whose own record has the user's tags
  // keeps it; one of several links keeps even an untagged one, which is
  // that link's.
  if (!by_file.empty()) {
    for (int pass = 0; pass < 2; pass++) {
      for (Listed& entry : listed) {
        for (size_t n = 0; n < entry.items.size(); n++) {
          CheckedItem& item = status(entry, n);
          if (!item.there || item.taken) continue;
          auto at = by_file.find(platform::InodeKey{entry.device, item.identity});
          if (at == by_file.end()) continue;
          if (item.own && (HasOwnTags(item.own) || (pass == 1 && item.links > 1))) continue;
          for (size_t candidate : at->second) {
            Lost& moved = lost[candidate];
            if (moved.followed || (pass == 0 && moved.name != item.name) ||
                !may_be(moved, entry, item))
              continue;
            follow(entry, item, moved);
            break;
          }
        }
      }
    }
  }
  const int64_t hold = int64_t(kGoneHoldMs) * 1000;
  for (Lost& gone : lost) {
    if (gone.followed) continue;
    Listed& entry = listed[gone.folder];
    if (gone.displaced == SIZE_MAX) {
      PString path = entry.folder->path;
      if (path.LastChar() != '/') path += "/";
      HoldGoneLocked(path + gone.name.c_str(), *gone.record, gone.last_known);
      entry.folder->DetachRecord(gone.record);
      entry.changed.push_back(gone.name);
      continue;
    }
    // Another item holds the name and the record's file is found nowhere:
    // a program's safe save keeps the name's tags for the new file when it
    // was made at once; otherwise the new file starts without them.
    CheckedItem& item = entry.items[gone.displaced];
    if (!item.taken && gone.last_known != 0 && item.made - gone.last_known < hold) {
      gone.record->SetFile(item.identity, now);
      gone.record->ForgetGeneration();
      if (item.generation_state == CheckedItem::kRead) gone.record->NoteGeneration(item.generation);
      continue;
    }
    entry.folder->DetachRecord(gone.record);
    entry.changed.push_back(gone.name);
  }
  // A file made at once at a name whose file went to another name of its
  // folder (an editor's save, its backup made by a rename) takes a copy of
  // the name's tags, also when the rename was read after the loss, judged
  // as a safe save is above; a file renamed there that took a record of its
  // own takes nothing.
  auto made_at_once = [&](const CheckedItem& item, int64_t last_known) {
    return last_known != 0 && item.made - last_known < hold;
  };
  auto may_take = [&](Listed& entry, const CheckedItem& item) {
    return item.there && !item.taken && !HasOwnTags(item.own) &&
           !HasOwnTags(RecordNamed(entry.folder, PString(item.name.c_str())));
  };
  auto lend = [&](Listed& entry, CheckedItem& item, const FileRecord& from) {
    FileRecord* copy = LendTagsLocked(entry.folder, PString(item.name.c_str()), from);
    copy->SetFile(item.identity, now);
    if (item.generation_state == CheckedItem::kRead) copy->NoteGeneration(item.generation);
    item.taken = true;
    entry.changed.push_back(item.name);
  };
  for (Lost& gone : lost) {
    if (!gone.followed || gone.followed_to != gone.folder || gone.displaced == SIZE_MAX) continue;
    Listed& entry = listed[gone.folder];
    CheckedItem& item = entry.items[gone.displaced];
    if (may_take(entry, item) && made_at_once(item, gone.last_known) && HasOwnTags(gone.record))
      lend(entry, item, *gone.record);
  }
  LeftNames& left = *left_names_;
  std::unordered_map<std::string_view, size_t> listed_at;
  for (size_t i = 0; i < listed.size(); i++) listed_at.emplace(listed[i].folder->path.Text(), i);
  std::vector<std::string> judged;
  for (const auto& [name_path, note] : left.by_name) {
    if (!note.behind) continue;
    judged.push_back(name_path);
    PString dir, name;
    if (!SplitItemPath(PString(name_path.c_str()), &dir, &name)) continue;
    auto in = listed_at.find(dir.Text());
    if (in == listed_at.end()) continue;
    Listed& entry = listed[in->second];
    auto at = entry.by_name.find(name.Text());
    if (at == entry.by_name.end()) continue;
    CheckedItem& item = status(entry, at->second);
    if (!may_take(entry, item) ||
        !made_at_once(item, std::max(note.known_at, entry.complete_until)))
      continue;
    Folder* source;
    bool held;
    const PString now_at(note.now_at.c_str());
    FileRecord* from = RecordAtLocked(now_at, &source, &held);
    if (HasOwnTags(from)) {
      lend(entry, item, *from);
      if (held) ForgetGoneLocked(now_at);
    }
    if (source) ReleaseLocked(source);
  }
  for (const std::string& name : judged) left.Forget(name);
  // A record not known to stand for a file is the name's, and so its item's.
  for (const auto& [folder, n] : unknown) {
    CheckedItem& item = status(listed[folder], n);
    if (!item.there || item.taken) continue;
    if (FileRecord* record = RecordNamed(listed[folder].folder, PString(item.name.c_str())))
      if (record->identity.load(std::memory_order_relaxed) == 0)
        record->SetFile(item.identity, now);
  }
  for (Listed& entry : listed) {
    if (entry.changed.empty()) continue;
    std::sort(entry.changed.begin(), entry.changed.end());
    entry.changed.erase(std::unique(entry.changed.begin(), entry.changed.end()),
                        entry.changed.end());
    changed->push_back(RecordsChange{entry.folder->path, std::move(entry.changed)});
  }
}

void FolderStore::DropRecordLocked(const PString& path) {
  PString dir, name;
  if (!SplitItemPath(path, &dir, &name)) return;
  Folder* folder = AcquireFolderLocked(dir, false);
  if (!folder) return;
  if (FileRecord* record = RecordNamed(folder, name)) folder->DetachRecord(record);
  ReleaseLocked(folder);
}

void FolderStore::RemovePaths(const char* path) {
  PAutoLock lock(lock_);
  const PString gone(path);
  RemoveCachedBelowLocked(gone);
  DropRecordLocked(gone);
}

void FolderStore::RemoveCachedBelowLocked(const PString& gone) {
  for (;;) {
    FolderIndexEntry* entry =
        index_.FindIf([&gone](const FolderIndexEntry* e) { return IsAtOrBelow(e->path, gone); });
    if (!entry) break;
    const PString entry_path = entry->path;
    RemoveCachedFolder(entry_path.Text());
  }
}

void FolderStore::TrashPaths(const char* path, const char* trash_path) {
  if (!path || !trash_path || !*trash_path) return;
  PAutoLock lock(lock_);
  SharedLock shared(*this);  // for trashed.dat
  const PString item(path);
  ReturnGoneLocked(item);
  const PString kept_as(trash_path);
  Folder* kept = ReadKeptLocked();
  ForgetEmptiedTrashLocked(kept);
  PString dir, name;
  if (SplitItemPath(item, &dir, &name)) {
    // An item without tags is kept too, as an empty record: it tells that
    // cache entries under trash_path are this item's, to be forgotten once
    // it has left the trash.
    FileRecord* record = nullptr;
    Folder* from = AcquireFolderLocked(dir, false);
    if (from) record = RecordNamed(from, name);
    if (record) {
      kept->AdoptRecordCopy(kept_as.Text(), *record);
      from->DetachRecord(record);
    } else {
      if (FileRecord* before = RecordNamed(kept, kept_as)) kept->DetachRecord(before);
      kept->AddRecord(kept_as.Text());
    }
    if (from) ReleaseLocked(from);
  }
  WriteKeptLocked(kept);
  RenamePathsLocked(item, trash_path, false);
}

void FolderStore::RestorePaths(const char* trash_path, const char* path) {
  if (!path || !trash_path || !*trash_path) return;
  PAutoLock lock(lock_);
  SharedLock shared(*this);  // for trashed.dat
  const PString item(path);
  ReturnGoneLocked(item);
  const PString kept_as(trash_path);
  RenamePathsLocked(kept_as, path, false);
  Folder* kept = ReadKeptLocked();
  FileRecord* record = RecordNamed(kept, kept_as);
  if (record) {
    PString dir, name;
    if (record->CountItems() == 0) {
      // A restore never replaces: a record under the name is of something
      // that lay there before, and must not lend it its tags.
      DropRecordLocked(item);
    } else if (SplitItemPath(item, &dir, &name)) {
      if (Folder* to = AcquireFolderLocked(dir, true)) {
        to->AdoptRecordCopy(name.Text(), *record);
        ReleaseLocked(to);
      }
    }
    kept->DetachRecord(record);
  }
  ForgetEmptiedTrashLocked(kept);
  WriteKeptLocked(kept);
}

Folder* FolderStore::ReadKeptLocked() {
  auto* kept = new Folder("#trashed", this);  // the caller's reference
  if (cache_folder_.Length() == 0) return kept;
  const PString file = cache_folder_ + "/" + kTrashedLeaf;
  if (PBuffer* data = ReadFolderDataFile(file.Text())) ReadStoredData(kept, data, file);
  return kept;
}

void FolderStore::WriteKeptLocked(Folder* kept) {
  if (cache_folder_.Length() > 0 && !kept->hold_writes) {
    const PString file = cache_folder_ + "/" + kTrashedLeaf;
    if (kept->CountRecords() == 0) {
      unlink(file.Text());
    } else {
      std::unique_ptr<PBuffer> buffer;
      {
        FileTagLocker tags;
        buffer.reset(kept->Flatten());
      }
      if (buffer) buffer->WriteToFile(file);
    }
  }
  kept->Release();
}

void FolderStore::ForgetEmptiedTrashLocked(Folder* kept) {
  for (int32_t i = kept->CountRecords() - 1; i >= 0; i--) {
    FileRecord* record;
    PString gone;
    {
      FileTagLocker tags;
      if (i >= kept->CountRecords()) continue;
      record = kept->RecordAt(i);
      gone = record->name;
    }
    struct stat st;
    if (lstat(gone.Text(), &st) == 0) continue;
    kept->DetachRecord(record);
    RemoveCachedBelowLocked(gone);
  }
}

PString FolderStore::DumpFolders() {
  PAutoLock lock(lock_);
  PString out = "Folder caches:\n";
  for (int32_t i = 0; i < open_folders_.CountItems(); i++)
    out += FormatString("[%d] %s\n", i, open_folders_.ItemAt(i)->Dump().Text());
  return out;
}

PString FolderStore::DumpIndex() {
  PAutoLock lock(lock_);
  PString out = FormatString("Folder index (biggest=%d):\n", int32_t(next_id_));
  for (int32_t i = 0; i < index_.CountItems(); i++)
    out += FormatString("[%d] id=%X path=%s\n", i, uint32_t(index_.ItemAt(i)->id),
                        index_.ItemAt(i)->path.Text());
  return out;
}

int32_t FolderStore::CountIndexEntries() {
  PAutoLock lock(lock_);
  return index_.CountItems();
}

int32_t FolderStore::NextId() {
  PAutoLock lock(lock_);
  return int32_t(next_id_);
}

// ---- Extractors. The list is filled while the store is made and only read
// afterwards, so these run without the store's lock (they are reached with
// the tag lock held, which must not wait for the store).

void FolderStore::AddExtractors(const TList<ExtractorDescriptor>& descriptors) {
  for (int32_t i = 0; i < descriptors.CountItems(); i++)
    if (descriptors.ItemAt(i) && descriptors.ItemAt(i)->name)
      extractors_.AddItem(descriptors.ItemAt(i));
}

void FolderStore::LoadAllExtractorSettings() {
  for (int32_t i = 0; i < extractors_.CountItems(); i++)
    LoadExtractorSettings(extractors_.ItemAt(i));
}

void FolderStore::SaveAllExtractorSettings() {
  for (int32_t i = 0; i < extractors_.CountItems(); i++)
    SaveExtractorSettings(extractors_.ItemAt(i));
}


const ExtractorDescriptor* FolderStore::ScanExtractors(const char* name, bool metadata) const {
  const uint8_t kind = metadata ? kExtractorMetadata : kExtractorContent;
  for (int32_t i = 0; i < extractors_.CountItems(); i++) {
    const ExtractorDescriptor* d = extractors_.ItemAt(i);
    if (d->kind == kind && ExtractorMatchesName(d, name)) return d;
  }
  return nullptr;
}

const ExtractorDescriptor* FolderStore::FindExtractor(const FileRecord* record, bool metadata) {
  if (!record) return nullptr;
  const PString copy = record->CurrentName();
  const char* name = copy.Text();
  if (!name) return nullptr;
  if (!extractor_cache_) return ScanExtractors(name, metadata);
  ExtractorCache& cache = *extractor_cache_;
  std::lock_guard<std::mutex> guard(cache.mutex);
  const uint64_t generation = ExtractorMasksGeneration();
  if (cache.generation != generation || cache.count != extractors_.CountItems()) {
    cache.found.clear();
    cache.generation = generation;
    cache.count = extractors_.CountItems();
    cache.endings = true;
    for (int32_t i = 0; i < extractors_.CountItems(); i++)
      cache.endings = cache.endings && ExtractorMasksAreEndings(extractors_.ItemAt(i));
  }
  if (!cache.endings) return ScanExtractors(name, metadata);
  // Only endings: a name without a '.' matches none.
  const char* dot = std::strchr(name, '.');
  if (!dot) return nullptr;
  std::string ending(dot);
  for (char& c : ending)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  auto at = cache.found.find(ending);
  // Names made to differ in their endings cannot grow it without bound.
  if (at == cache.found.end() && cache.found.size() >= kMostCachedEndings) cache.found.clear();
  if (at == cache.found.end())
    at = cache.found
             .emplace(std::move(ending), std::make_pair(ScanExtractors(name, true),
                                                        ScanExtractors(name, false)))
             .first;
  return metadata ? at->second.first : at->second.second;
}

int32_t FolderStore::ExtractorSignature(const FileRecord* record, bool metadata) {
  return ::ExtractorSignature(FindExtractor(record, metadata));
}

TagWriterFunction FolderStore::FindTagWriter(const char* file_name) {
  for (int32_t i = 0; i < extractors_.CountItems(); i++) {
    const ExtractorDescriptor* d = extractors_.ItemAt(i);
    if (d->kind == kExtractorTagWriter && ExtractorMatchesName(d, file_name))
      return reinterpret_cast<TagWriterFunction>(d->extract);
  }
  return nullptr;
}

namespace {

struct SpecialLocation {
  const char* path;
  void (*default_columns)(HeaderList&);
};

void SystemColumns(HeaderList& list) {
  DefaultColumnsSpecialFolders(list);
}

constexpr SpecialLocation kSpecialLocations[] = {
    {"#system", SystemColumns},
    {"#lastclosed", DefaultColumnsLastClosed},
    {"#favourite", DefaultColumnsLastClosed},
    {"#drives", DefaultColumnsDrives},
    {"#trash", DefaultColumnsRecycleBin},
};

}  // namespace

Folder* FolderStore::GetSpecialFolder(SpecialKind kind) {
  PAutoLock lock(lock_);
  Folder*& folder = special_[kind];
  if (folder) {
    folder->AddRef();
  } else {
    const SpecialLocation& location = kSpecialLocations[kind];
    folder = new Folder(location.path, this);  // the store's own reference
    folder->settings.CopyFrom(special_presets_[kind]);
    folder->loaded = 1;
    folder->AddRef();  // the caller's
  }
  if (folder->settings.headers.CountItems() == 0) {
    kSpecialLocations[kind].default_columns(folder->settings.headers);
    folder->loaded = 1;
  }
  return folder;
}

Folder* FolderStore::GetSystemFolder() {
  return GetSpecialFolder(kSystem);
}
Folder* FolderStore::GetLastClosedFolder() {
  return GetSpecialFolder(kLastClosed);
}
Folder* FolderStore::GetFavouritesFolder() {
  return GetSpecialFolder(kFavourites);
}
Folder* FolderStore::GetDrivesFolder() {
  return GetSpecialFolder(kDrives);
}
Folder* FolderStore::GetTrashFolder() {
  return GetSpecialFolder(kTrash);
}

void FolderStore::SetSpecialFolderPreset(const char* location, const FolderSettings& settings) {
  PAutoLock lock(lock_);
  for (int32_t kind = 0; kind < kSpecialCount; kind++) {
    if (strcmp(kSpecialLocations[kind].path, location) != 0) continue;
    special_presets_[kind].CopyFrom(settings);
    return;
  }
}
