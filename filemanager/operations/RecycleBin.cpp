/*
 * Lists, restores, deletes and counts what lies in the desktop trash, and moves new items there.
 * The operations ask Places for the trash locations and read the folders again, so no listing is
 * shared between calls; the one state kept is the override that SetRecycleBinPlaces sets.
 * Restoring or deleting one item goes through Choose, while the calls that take a root compare it,
 * trimmed, with each folder's volume. Platform error numbers become status codes on the way out.
 */
#include "filemanager/operations/RecycleBin.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <optional>
#include <vector>

#include "filemanager/model/FileEntry.h"
#include "filemanager/model/PackedDate.h"
#include "filemanager/operations/ShellUtilities.h"
#include "filemanager/operations/SystemError.h"

namespace {

std::mutex places_lock;
std::optional<platform::TrashPlaces> places_override;  // guarded by places_lock

// Answers a copy, so the lock is held just for the copying and not while a caller walks the trash
// folders.
platform::TrashPlaces Places() {
  {
    std::lock_guard<std::mutex> hold(places_lock);
    if (places_override) return *places_override;
  }
  return platform::CurrentTrashPlaces();
}

uint32_t Pack(const platform::TrashDate& d) {
  if (d.year == 0) return 0;
  return PackDateTime(d.year, d.month, d.day, d.hour, d.minute, d.second);
}

std::vector<platform::TrashItem> ListItems(bool with_sizes) {
  std::vector<platform::TrashItem> items;
  platform::ListTrash(Places(), items, with_sizes);
  return items;
}

// The newest first: deletion date, then the time its record was written.
bool Newer(const platform::TrashItem& a, const platform::TrashItem& b) {
  if (a.deleted_seconds != b.deleted_seconds) return a.deleted_seconds > b.deleted_seconds;
  return a.info_time_ns > b.info_time_ns;
}

// The item a restore or delete means, or null.
const platform::TrashItem* Choose(const std::vector<platform::TrashItem>& items,
                                  const char* former_path, const char* trash_path) {
  // With a trash path the first item lying there is the answer, provided it also has the former
  // path when one is given. Without it, "/a/x" trashed twice gives the copy that Newer puts first.
  // The pointer leads into items, so the vector must outlive its use.
  const platform::TrashItem* best = nullptr;
  for (const platform::TrashItem& item : items) {
    if (trash_path && *trash_path) {
      if (item.FilePath() != trash_path) continue;
      if (former_path && *former_path && item.original_path != former_path) continue;
      return &item;
    }
    if (!former_path || item.original_path != former_path) continue;
    if (!best || Newer(item, *best)) best = &item;
  }
  return best;
}

// Mount points are compared as text, so "/mnt/usb/" becomes "/mnt/usb"; the length test keeps "/"
// itself from becoming empty.
PString VolumeKey(const char* root) {
  PString key(root);
  while (key.Length() > 1 && key.LastChar() == '/') key.RemoveLast(1);
  return key;
}

}  // namespace

void SetRecycleBinPlaces(const platform::TrashPlaces* places) {
  std::lock_guard<std::mutex> hold(places_lock);
  if (places)
    places_override = *places;
  else
    places_override.reset();
}

void ListRecycleBin(TObjectArray<RecycleBinItem>& items) {
  std::vector<platform::TrashItem> found = ListItems(true);
  items.SetCapacity(items.CountItems() + int32_t(found.size()));
  for (const platform::TrashItem& t : found) {
    RecycleBinItem item;
    // An item without a recorded former path is shown under the name the trash has for it, and its
    // location stays empty.
    if (!t.original_path.empty()) {
      PString path(t.original_path.c_str());
      item.name = path.LeafName();
      item.location = path.ParentPath();
      if (item.location.Length() == 0) item.location = "/";
    } else {
      item.name = t.name.c_str();
    }
    item.size = t.size;
    item.date_deleted = Pack(t.deleted);
    item.date_modified = Pack(t.modified);
    item.date_accessed = Pack(t.accessed);
    item.date_created = Pack(t.created);
    item.item_type = t.is_directory ? PString("File folder") : GetShellTypeName(item.name);
    if (t.is_directory) item.attributes |= kEntryFolder;
    if (item.name.FirstChar() == '.') item.attributes |= kEntryHidden;
    if ((t.mode & 0200) == 0) item.attributes |= kEntryReadOnly;
    if (t.is_link) item.attributes |= kEntryLink;
    item.trash_path = t.FilePath().c_str();
    item.volume = t.volume.c_str();
    items.Append(std::move(item));
  }
}

status_t RestoreFromRecycleBin(const char* former_path, const char* trash_path) {
  // A null former path means everything only when no trash path is given; with one, Choose can
  // still find that single item.
  if (!former_path && !(trash_path && *trash_path)) return RestoreAllFromRecycleBin(nullptr);
  std::vector<platform::TrashItem> items = ListItems(false);
  const platform::TrashItem* item = Choose(items, former_path, trash_path);
  if (!item) return kNotInRecycleBin;
  return StatusFromErrno(platform::RestoreTrashItem(*item));
}

status_t RestoreAllFromRecycleBin(const RestoredItemFn& restored) {
  std::vector<platform::TrashItem> items = ListItems(false);
  // The newest of items with the same former path wins its place.
  std::stable_sort(items.begin(), items.end(), Newer);
  status_t result = kOk;
  for (const platform::TrashItem& item : items) {
    status_t rc = StatusFromErrno(platform::RestoreTrashItem(item));
    // The loop goes on after a failure, so result keeps the first one. If "/a/x" was trashed
    // twice, the newer copy goes back and the older fails because the place is taken, yet the
    // items after it are still tried.
    if (rc != kOk && result == kOk) result = rc;
    if (rc == kOk && restored) restored(item.FilePath().c_str(), item.original_path.c_str());
  }
  return result;
}

status_t DeleteFromRecycleBin(const char* former_path, const char* trash_path) {
  std::vector<platform::TrashItem> items = ListItems(false);
  // With neither path given Choose finds nothing, so such a call deletes no item, where the same
  // call to restore would bring back all.
  const platform::TrashItem* item = Choose(items, former_path, trash_path);
  if (!item) return kNotInRecycleBin;
  return StatusFromErrno(platform::DeleteTrashItem(*item));
}

status_t EmptyRecycleBin(const char* root) {
  PString key = VolumeKey(root);
  status_t result = kOk;
  for (const platform::TrashFolder& folder : platform::FindTrashFolders(Places())) {
    if (root && key != folder.volume.c_str()) continue;
    status_t rc = StatusFromErrno(platform::EmptyTrashFolder(folder));
    if (rc != kOk && result == kOk) result = rc;
  }
  return result;
}

void RecycleBinDrives(PStringList& roots) {
  for (const platform::TrashFolder& folder : platform::FindTrashFolders(Places())) {
    PString volume(folder.volume.c_str());
    // The name is tested first, so when several trash folders belong to one volume, a volume
    // already listed is not looked into again.
    if (!roots.HasString(volume) && platform::TrashFolderHasItems(folder))
      roots.AddItem(new PString(volume));
  }
}

void QueryRecycleBinDrive(const char* root, int64_t* count, int64_t* size) {
  PString key = VolumeKey(root);
  int64_t n = 0, bytes = 0;
  for (const platform::TrashFolder& folder : platform::FindTrashFolders(Places())) {
    if (root && key != folder.volume.c_str()) continue;
    platform::CountTrashFolder(folder, &n, &bytes);
  }
  if (count) *count = n;
  if (size) *size = bytes;
}

status_t MoveToRecycleBin(const char* path, PString* trash_path) {
  if (!path || !*path) return HresultFromWin32(kWin32InvalidParameter);
  std::string dir, name;
  int rc = platform::MoveToTrash(path, Places(), &dir, &name);
  // Written only after a successful move, so the caller's text is untouched on failure.
  if (rc == 0 && trash_path) *trash_path = (dir + "/files/" + name).c_str();
  return StatusFromErrno(rc);
}
