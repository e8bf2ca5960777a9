#pragma once

#include <cstdint>
#include <functional>

#include "filemanager/operations/SystemError.h"
#include "framework/support/PString.h"
#include "framework/support/PStringList.h"
#include "framework/support/Status.h"
#include "framework/support/TObjectArray.h"
#include "platform/Trash.h"

// The recycle bin: the desktop trash shared with the other file managers of
// the system (the home trash and one trash per volume). The folder store
// lists it as "#trash"; undo of "Move to trash" restores by former path.
//
// Every call works on the calling thread and reads the trash anew: other
// programs may change it at any time. Counts skip reading info records seen
// unchanged before (see platform::CountTrashFolder); what they report is
// always what a listing would show.

struct RecycleBinItem {
  PString name;      // the item's name as it was before it was trashed
  PString location;  // the folder it was trashed from; empty when its recorded place was refused
  int64_t size = 0;  // bytes (a folder's disk usage)
  uint32_t date_deleted = 0;  // packed local date-times
  uint32_t date_modified = 0;
  uint32_t date_accessed = 0;
  uint32_t date_created = 0;
  PString item_type;
  uint32_t attributes = 0;  // entry flags
  // Where the item lies inside the bin: names this one item even when
  // several were trashed from the same path.
  PString trash_path;
  PString volume;  // mount point of the volume whose trash holds it
};

void ListRecycleBin(TObjectArray<RecycleBinItem>& items);

// The answer of a restore or delete that finds no such item in the bin.
constexpr status_t kNotInRecycleBin = HresultFromWin32(kWin32FileNotFound);

// The hidden tag of a "#trash" list record that holds the item's trash_path.
constexpr const char* kTrashPathTag = "_TrashPath";

// Moves an item back to its former path (location, "/", name). Among items of
// the same former path the one deleted last is taken, unless trash_path names
// one. Never replaces: a file created at the former path since is kept and
// the restore answers the HRESULT of ERROR_FILE_EXISTS. Missing parent
// folders are made again. With a null path every item is restored (the
// newest first); the first failure is answered, the others still tried.
// When the bin holds no such item, kNotInRecycleBin is answered.
status_t RestoreFromRecycleBin(const char* former_path, const char* trash_path = nullptr);

// Every item back, as RestoreFromRecycleBin(nullptr) does; `restored` is
// told of each item as soon as it is back (where it lay in the bin, where it
// went), so that what was kept of it while it lay there can follow it.
using RestoredItemFn = std::function<void(const char* trash_path, const char* path)>;
status_t RestoreAllFromRecycleBin(const RestoredItemFn& restored);

// Removes an item, a folder with all it holds, for good; chosen as above.
status_t DeleteFromRecycleBin(const char* former_path, const char* trash_path = nullptr);

// Removes everything from the bin of the volume mounted at root, or from all
// bins when root is null. Asks nothing: the caller confirms first.
status_t EmptyRecycleBin(const char* root);

// The mount points of the volumes whose bin holds items.
void RecycleBinDrives(PStringList& roots);

// Items and bytes in the bin of one volume, or in all with a null root.
void QueryRecycleBinDrive(const char* root, int64_t* count, int64_t* size);

// Moves a file, link or folder into the bin of its volume, where the other
// file managers see it. trash_path receives where it lies in the bin.
status_t MoveToRecycleBin(const char* path, PString* trash_path = nullptr);

// Tests point the bin at folders of their own; null returns to the system's.
void SetRecycleBinPlaces(const platform::TrashPlaces* places);
