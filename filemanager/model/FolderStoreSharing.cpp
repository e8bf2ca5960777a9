// The folder store's part in sharing the cache folder and in-folder data
// with other processes of the same user (one per display): whatever this
// process writes is written under a lock, over the file as the other
// process left it, with only this process's own changes applied.

#include <errno.h>

#include <cstring>
#include <string>
#include <unordered_set>

#include "filemanager/model/FileRecord.h"
#include "filemanager/model/FolderStore.h"
#include "framework/storage/PBuffer.h"
#include "framework/support/FourCC.h"

namespace {

constexpr uint32_t kSharedIndexChunk = ChunkTag("INDX");

PString SharedIndexFile(const PString& cache_folder) {
  return cache_folder + "/" + kIndexLeaf;
}

std::string SharingKey(const PString& text) {
  return std::string(text.Text(), size_t(text.Length()));
}

}  // namespace

FolderStore::SharedLock::SharedLock(FolderStore& store) : store_(store) {
  if (store_.shared_depth_++ > 0 || store_.cache_folder_.Length() == 0) return;
  store_.shared_lock_ =
      std::make_unique<platform::SharedFileLock>((store_.cache_folder_ + "/index.lock").Text());
}

FolderStore::SharedLock::~SharedLock() {
  if (--store_.shared_depth_ == 0) store_.shared_lock_.reset();
}

bool FolderStore::ReadIndexEntries(PBuffer& buffer, TOwnedList<FolderIndexEntry>& entries) {
  if (buffer.ReadUInt32() != kSharedIndexChunk || buffer.ReadInt32() != 1) return false;
  int64_t count = buffer.ReadInt32();
  // Each entry takes at least its id and a NUL.
  count = count < 0 ? 0 : std::min<int64_t>(count, buffer.Remaining() / 5);
  for (int64_t i = 0; i < count; i++) entries.AddItem(new FolderIndexEntry("", buffer.ReadInt32()));
  for (int32_t i = 0; i < entries.CountItems(); i++) buffer.ReadString(entries.ItemAt(i)->path);
  return true;
}

int32_t FolderStore::FreshIdLocked(const TOwnedList<FolderIndexEntry>& entries) {
  uint32_t biggest = next_id_ > 0 ? next_id_ - 1 : 0;
  for (int32_t i = 0; i < entries.CountItems(); i++)
    biggest = std::max(biggest, uint32_t(std::max(0, entries.ItemAt(i)->id)));
  for (int32_t i = 0; i < index_.CountItems(); i++)
    biggest = std::max(biggest, uint32_t(std::max(0, index_.ItemAt(i)->id)));
  for (const IndexChange& change : index_changes_)
    biggest = std::max(biggest, uint32_t(std::max(0, change.id)));
  int32_t id = int32_t(biggest + 1);
  // A cache file without an entry belongs to a folder whose entry another
  // process could not write: its id is not given again.
  if (cache_folder_.Length() > 0)
    while (platform::VersionOf(CacheFile(id).Text()).exists) id++;
  return id;
}

void FolderStore::ReplayIndexChangesLocked(TOwnedList<FolderIndexEntry>& entries) {
  auto find = [&entries](const PString& path, int32_t id, bool any_id) {
    return entries.FindIf(
        [&](const FolderIndexEntry* e) { return e->path == path && (any_id || e->id == id); });
  };
  for (size_t n = 0; n < index_changes_.size(); n++) {
    IndexChange& change = index_changes_[n];
    switch (change.kind) {
      case IndexChange::kAdd: {
        int32_t id = change.id;
        if (FolderIndexEntry* there = find(change.path, 0, true)) {
          // Indexed by the other process too: its id stands.
          id = there->id;
        } else {
          const bool taken =
              entries.FindIf([&](const FolderIndexEntry* e) { return e->id == change.id; }) ||
              (!change.written && cache_folder_.Length() > 0 &&
               platform::VersionOf(CacheFile(change.id).Text()).exists);
          if (taken) id = FreshIdLocked(entries);
          entries.AddItem(new FolderIndexEntry(change.path.Text(), id));
        }
        if (id != change.id) {
          // The later changes of this entry follow its new id.
          for (size_t later = n + 1; later < index_changes_.size(); later++)
            if (index_changes_[later].id == change.id) index_changes_[later].id = id;
          change.id = id;
        }
        break;
      }
      case IndexChange::kRemove:
        if (FolderIndexEntry* there = find(change.path, change.id, false))
          entries.RemoveItem(there);  // the owning list deletes it
        break;
      case IndexChange::kRename:
        if (FolderIndexEntry* there = find(change.path, change.id, false)) there->path = change.to;
        break;
    }
  }
}

void FolderStore::FollowIndexIdsLocked() {
  if (!central_mode_) return;
  const int32_t open_count = open_folders_.CountItems();
  for (int32_t i = 0; i < open_count + unsaved_.CountItems(); i++) {
    Folder* folder = i < open_count ? open_folders_.ItemAt(i) : unsaved_.ItemAt(i - open_count);
    FolderIndexEntry* entry = FindIndexEntry(folder->path.Text());
    if (!entry || folder->index_id <= 0 || entry->id == folder->index_id) continue;
    // Its data goes to the file the index names now, merged with what the
    // other process wrote there: another id changes where this process's
    // changes go, not which records it changed (it holds a copy of every
    // record of a folder it listed, most of them only the other's). What
    // it read from or wrote to the file of the old id, though, is in no
    // file the index names any more: it is carried over item by item.
    const bool had_data = folder->data_version.exists;
    folder->SetIndex(entry->id);
    folder->data_version = platform::FileVersion();
    if (had_data) {
      folder->MarkAllItemsChanged();
    } else {
      FileTagLocker tags;
      folder->dirty = 1;
    }
  }
}

bool FolderStore::SyncIndexLocked(bool write) {
  if (cache_folder_.Length() == 0) return true;
  const PString file = SharedIndexFile(cache_folder_);
  const platform::FileVersion now = platform::VersionOf(file.Text());
  if (now != index_version_) {
    PBuffer buffer;
    TOwnedList<FolderIndexEntry> entries;
    // A file that is gone or refused leaves this process's index as it is.
    if (now.exists && buffer.ReadFromFile(file) == kOk && ReadIndexEntries(buffer, entries)) {
      ReplayIndexChangesLocked(entries);
      index_.MakeEmpty();
      entries.SetOwnsItems(false);
      uint32_t biggest = 0;
      for (int32_t i = 0; i < entries.CountItems(); i++) {
        index_.AddItem(entries.ItemAt(i));
        biggest = std::max(biggest, uint32_t(std::max(0, entries.ItemAt(i)->id)));
      }
      entries.MakeEmpty();
      // Ids are never given twice, also those of entries gone since.
      next_id_ = std::max(next_id_, biggest + 1);
      FollowIndexIdsLocked();
    }
    index_version_ = now;
  }
  if (!write) return true;
  PBuffer buffer(1024);
  buffer.WriteUInt32(kSharedIndexChunk);
  buffer.WriteInt32(1);
  buffer.WriteInt32(index_.CountItems());
  for (int32_t i = 0; i < index_.CountItems(); i++) buffer.WriteInt32(index_.ItemAt(i)->id);
  for (int32_t i = 0; i < index_.CountItems(); i++) buffer.WriteString(index_.ItemAt(i)->path);
  errno = 0;
  if (buffer.WriteToFile(file) == kOk) {
    index_changes_.clear();
    index_version_ = platform::VersionOf(file.Text());
    index_save_failed_ = false;
    return true;
  }
  const int error = errno != 0 ? errno : EIO;
  // Told once, while this process has entries to lose; they are written
  // with the next save of any folder.
  if (!index_changes_.empty() && !index_save_failed_) {
    index_save_failed_ = true;
    const PString line = FormatString(
        "The folder index could not be saved (%s). The folders tagged since are kept while "
        "Quorl runs, and saved as soon as the index can be written.",
        strerror(error));
    notices_.push_back(line);
    if (damage_reporter_) damage_reporter_(PString(), PString(), line);
  }
  return false;
}

void FolderStore::NoteDataWrittenLocked(Folder* folder) {
  if (!central_mode_) return;
  for (IndexChange& change : index_changes_)
    if (change.kind == IndexChange::kAdd && change.id == folder->index_id) change.written = true;
}

PString FolderStore::DataFileOf(const Folder* folder) const {
  if (!central_mode_) {
    PString file(folder->path);
    if (file.Length() == 0 || file.LastChar() != '/') file += "/";
    return file + kFolderDataLeaf;
  }
  if (cache_folder_.Length() == 0 || folder->index_id <= 0) return PString();
  return CacheFile(folder->index_id);
}

void FolderStore::TakeInOtherWritesLocked(Folder* folder, const PString& file) {
  PBuffer* data = file.Length() > 0 ? ReadFolderDataFile(file.Text()) : nullptr;
  // Gone, unreadable or damaged since: nothing of it can be kept, and this
  // process's data is written whole.
  if (!data) return;
  auto* disk = new Folder(folder->path.Text(), nullptr);
  disk->ReadData(data);
  if (disk->DataWasDamaged()) {
    disk->Release();
    return;
  }
  FileTagLocker tags;
  std::unordered_set<std::string> dropped;
  for (const PString& name : folder->dropped_names) dropped.insert(SharingKey(name));
  std::unordered_set<std::string> on_disk;
  for (int32_t i = 0; i < disk->CountRecords(); i++) {
    const FileRecord* theirs = disk->RecordAt(i);
    on_disk.insert(SharingKey(theirs->name));
    // A record this process took out stays out; one it made its own as a
    // whole (renamed or moved here) replaces theirs; of any other it
    // changed, only the items it changed go over theirs.
    if (dropped.count(SharingKey(theirs->name))) continue;
    FileRecord* ours = folder->FindRecord(theirs->name.Text());
    if (ours && ours->name != theirs->name) ours = nullptr;
    if (ours && ours->changed) {
      if (!ours->whole_changed) folder->MergeRecordChanges(ours, *theirs);
      continue;
    }
    if (!ours)
      folder->AddRecordCopy(theirs->name.Text(), *theirs);
    else if (!ours->SameBytesAs(*theirs))
      folder->TakeRecordContent(ours, *theirs);
  }
  // A record with tags that was on disk when this process last read or
  // wrote it, and is there no more, was taken out by the other process.
  if (folder->data_version.exists)
    for (int32_t i = folder->CountRecords() - 1; i >= 0; i--) {
      FileRecord* ours = folder->RecordAt(i);
      if (!ours->changed && ours->CountItems() > 0 && !on_disk.count(SharingKey(ours->name)))
        folder->DetachRecordQuietly(ours);
    }
  disk->Release();
}
