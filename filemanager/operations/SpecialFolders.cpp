/*
 * Fills the entry lists of the special locations and keeps the local drive list of the folder
 * tree. A fill empties the array, then appends zeroed entries owned by the folder; their extra
 * paths, where set, live in the folder's string pool. The system and trash fills drop the folder's
 * records and add new ones, while the drive fill reuses records by name. DriveList holds one
 * drives folder with its entries, and its lookups see what the last refresh left there.
 */
#include "filemanager/operations/detail/SpecialFolders.h"

#include <strings.h>

#include <cstring>

#include "filemanager/model/FileRecord.h"
#include "filemanager/model/FileTag.h"
#include "filemanager/model/KnownFolders.h"
#include "framework/support/PStringPool.h"

namespace {

// The two highest values, 2^64-2 and 2^64-1, both fail a "< kUnknownSpace" test, so neither is
// written to a tag or used in a subtraction.
constexpr uint64_t kUnknownSpace = ~uint64_t(0) - 1;

FileEntry* AppendZeroed(FileEntryArray& entries, Folder* folder) {
  FileEntry* entry = entries.AppendEntry();  // zero-filled
  entry->owner = folder;
  return entry;
}

// Records of the previous fill go: their items are listed anew.
void DropAllRecords(Folder* folder) {
  // names holds bare pointers into the strings of keep, so keep must live until RemoveRecords
  // returns. The texts are copied because the originals belong to the records being removed.
  TList<char> names;
  PStringList keep;
  {
    FileTagLocker tags;
    for (int32_t i = 0; i < folder->CountRecords(); i++) {
      PString* name = new PString(folder->RecordAt(i)->name);
      keep.AddItem(name);
      names.AddItem(const_cast<char*>(name->Text()));
    }
  }
  if (names.CountItems() > 0) folder->RemoveRecords(names);
}

}  // namespace

void FillSystemFolder(Folder* folder, FileEntryArray& entries) {
  entries.MakeEmpty();
  // The entries are emptied first, since they hold pointers to the records that go here.
  DropAllRecords(folder);
  PString id, path, display;
  for (int32_t i = 0; KnownFolderAt(i, &id, &path, &display); i++) {
    if (path.Length() == 0) continue;
    FileEntry* entry = AppendZeroed(entries, folder);
    entry->SetName(display.Text());
    entry->extra_path = folder->GetStringPool()->Add(path.Text());
    FileRecord* record = folder->AddRecord(entry->name);
    entry->record = record;
    record->SetStringTag("ID", 0x8000, id.Text());
    entry->flags = kEntryPlace | kEntryFolder;
  }
}

// These entries get no record: entry->record stays null from the zero fill, and readers must allow
// for that.
void FillLastClosedFolder(Folder* folder, FileEntryArray& entries, const PStringList& paths) {
  entries.MakeEmpty();
  for (int32_t i = 0; i < paths.CountItems(); i++) {
    const PString* path = paths.ItemAt(i);
    if (!path || path->Length() == 0) continue;
    FileEntry* entry = AppendZeroed(entries, folder);
    entry->SetName(path->LeafName().Text());
    entry->extra_path = folder->GetStringPool()->Add(path->Text());
    entry->flags = kEntryPlace | kEntryFolder;
  }
}

void MakeFolderEntry(FolderStore& store, Folder* folder, FileEntryArray& entries,
                     const PString& path) {
  if (path.Length() == 0) return;
  FileEntry* entry = AppendZeroed(entries, folder);
  entry->SetName(path.LeafName().Text());
  entry->extra_path = folder->GetStringPool()->Add(path.Text());
  entry->flags = kEntryPlace | kEntryFolder;
  // A fallback, replaced below when a type matches. Of several matches the last one supplies the
  // text.
  entry->SetTypeText("Folder");
  TList<FileType> types;
  // The lock spans both the lookup and the reading of the description, which is reached through a
  // pointer.
  PAutoLock lock(store.Lock());
  store.GetMatchingFileTypes(path.Text(), entry->flags, types);
  if (types.CountItems() > 0)
    entry->SetTypeText(types.ItemAt(types.CountItems() - 1)->description.Text());
}

void FillFavouritesFolder(FolderStore& store, Folder* folder, FileEntryArray& entries,
                          const PStringList& paths) {
  entries.MakeEmpty();
  for (int32_t i = 0; i < paths.CountItems(); i++)
    if (paths.ItemAt(i)) MakeFolderEntry(store, folder, entries, *paths.ItemAt(i));
}

void MakeRecycleBinEntry(Folder* folder, FileEntryArray& entries, const RecycleBinItem& item) {
  FileEntry* entry = AppendZeroed(entries, folder);
  entry->SetName(item.name.Text());
  entry->size = entry->size_on_disk = uint64_t(item.size);
  entry->SetTypeText(item.item_type.Text());
  entry->created = item.date_created;
  entry->modified = item.date_modified;
  entry->accessed = item.date_accessed;
  entry->flags = item.attributes | kEntryRecycled;
  entry->file_count = entry->folder_count = ~uint64_t(0);
  FileRecord* record = folder->AddRecord(entry->name);
  entry->record = record;
  record->SetStringTag("Location", 0x8850, item.location.Text());
  record->SetIntTag("Date Deleted", 0x8830, item.date_deleted);
  // Where the item lies in the bin (hidden): restoring or deleting it names
  // exactly this item, not the newest of the same former path.
  record->SetStringTag(kTrashPathTag, 0x8850, item.trash_path.Text());
}

void FillTrashFolder(Folder* folder, FileEntryArray& entries) {
  entries.MakeEmpty();
  DropAllRecords(folder);
  TObjectArray<RecycleBinItem> items;
  ListRecycleBin(items);
  for (int32_t i = 0; i < items.CountItems(); i++) MakeRecycleBinEntry(folder, entries, items[i]);
}

void AttachDriveRecord(Folder* folder, FileEntry* entry, const TObjectArray<VolumeInfo>& volumes) {
  // A record left by an earlier fill is reused, so its other tags stay over a refresh.
  FileRecord* record = folder->FindRecord(entry->name);
  if (!record) record = folder->AddRecord(entry->name);
  entry->owner = folder;
  entry->record = record;
  // On entry size_on_disk holds the free space, on return the used space. With a size of 500 and
  // 200 free, the tags get 200 and 300, and size_on_disk becomes 300. Run this once per reading: a
  // second pass would subtract again and give 200.
  if (entry->size_on_disk < kUnknownSpace) {
    record->SetIntTag("Free Space", 0x8020, int64_t(entry->size_on_disk));
    if (entry->size < kUnknownSpace) entry->size_on_disk = entry->size - entry->size_on_disk;
    record->SetIntTag("Used Space", 0x8020, int64_t(entry->size_on_disk));
  }
  const char* root = entry->PathAfterName();
  entry->extra_path = folder->GetStringPool()->Add(root);
  static const struct {
    int32_t volume;
    uint32_t entry;
  } kFlagMap[] = {{kVolumeEraseable, kEntryMediumEraseable},
                  {kVolumeHotPlug, kEntryHotPlug},
                  {kVolumeReadable, kEntryMediumReadable},
                  {kVolumeRemovable, kEntryRemovableMedium},
                  {kVolumeWriteable, kEntryMediumWriteable}};
  for (int32_t i = 0; i < volumes.CountItems(); i++) {
    const VolumeInfo& volume = volumes[i];
    // The mount path must equal the root exactly, case included. The first match supplies the
    // flags and ends the search.
    if (volume.mount_path.Length() == 0 || strcmp(volume.mount_path.Text(), root) != 0) continue;
    for (const auto& map : kFlagMap)
      if (volume.flags & map.volume) entry->flags |= map.entry;
    if (volume.flags >= kVolumeMounted) entry->flags |= kEntryMediumMounted;
    // The volume flag marks a spinning disk; the entry flag (and its icon)
    // marks the solid-state ones.
    if (!(volume.flags & kVolumeRotational)) entry->flags |= kEntrySolidState;
    break;
  }
}

void FillDrivesFolder(Folder* folder, FileEntryArray& entries, bool local, bool network) {
  entries.MakeEmpty();
  if (local) ReadDrives(&entries);
  if (network) EnumerateNetwork(&entries);
  TObjectArray<VolumeInfo> volumes;
  EnumerateVolumes(&volumes);
  for (int32_t i = 0; i < entries.CountItems(); i++)
    AttachDriveRecord(folder, &entries[i], volumes);
}

DriveList::~DriveList() {
  if (folder_) store_.ReleaseFolder(folder_);
}

FileEntryArray& DriveList::Get(bool refresh) {
  // With no drives found the list stays empty, so the next call reads them again.
  if (refresh || entries_.CountItems() == 0) Refresh();
  return entries_;
}

void DriveList::Refresh() {
  if (!folder_) folder_ = store_.GetDrivesFolder();
  FillDrivesFolder(folder_, entries_, true, false);
}

void DriveList::UpdateSpace() {
  UpdateDriveSpace(&entries_);
  for (int32_t i = 0; i < entries_.CountItems(); i++) {
    FileEntry& entry = entries_[i];
    // The loop turns free space into used space as AttachDriveRecord does, so it relies on
    // UpdateDriveSpace having put the free space back into size_on_disk.
    if (!entry.record || entry.size_on_disk >= kUnknownSpace) continue;
    entry.record->SetIntTag("Free Space", 0x8020, int64_t(entry.size_on_disk));
    if (entry.size < kUnknownSpace) entry.size_on_disk = entry.size - entry.size_on_disk;
    entry.record->SetIntTag("Used Space", 0x8020, int64_t(entry.size_on_disk));
  }
}

// Searches the list as it stands, without loading it. The result points into the array and must
// not be kept over a refresh.
FileEntry* DriveList::FindDrive(const char* path) {
  if (!path) return nullptr;
  const size_t path_length = strlen(path);
  for (int32_t i = 0; i < entries_.CountItems(); i++) {
    const char* root = entries_[i].PathAfterName();
    const size_t root_length = strlen(root);
    // An empty root would compare zero characters and so match every path.
    if (root_length == 0) continue;
    // Either side may be the longer one: the root "/media/usb" matches "/Media/USB/photos" over 10
    // characters and "/media" over 6. List order decides between several matches.
    const size_t shorter = root_length < path_length ? root_length : path_length;
    if (strncasecmp(root, path, shorter) == 0) return &entries_[i];
  }
  return nullptr;
}
