#pragma once

#include <cstdint>

#include "filemanager/model/FileEntryArray.h"
#include "filemanager/model/Folder.h"
#include "filemanager/model/FolderStore.h"
#include "filemanager/operations/Drives.h"
#include "filemanager/operations/RecycleBin.h"
#include "framework/support/PStringList.h"

// The fill operations of the special locations. Each empties the entries and
// appends one per item; extra paths live in the folder's string pool. The
// fills of "#system" and "#trash" make their records anew, so they first drop
// the records of the previous fill: refill every list showing the folder.
void FillSystemFolder(Folder* folder, FileEntryArray& entries);
void FillLastClosedFolder(Folder* folder, FileEntryArray& entries, const PStringList& paths);
void FillFavouritesFolder(FolderStore& store, Folder* folder, FileEntryArray& entries,
                          const PStringList& paths);
void FillTrashFolder(Folder* folder, FileEntryArray& entries);
void FillDrivesFolder(Folder* folder, FileEntryArray& entries, bool local, bool network);

// The item makers the fills use, open for callers that list items themselves.
void MakeFolderEntry(FolderStore& store, Folder* folder, FileEntryArray& entries,
                     const PString& path);
void MakeRecycleBinEntry(Folder* folder, FileEntryArray& entries, const RecycleBinItem& item);
void AttachDriveRecord(Folder* folder, FileEntry* entry, const TObjectArray<VolumeInfo>& volumes);

// The local drives for the folder tree, kept beside the store.
class DriveList {
 public:
  explicit DriveList(FolderStore& store) : store_(store) {}
  ~DriveList();
  DriveList(const DriveList&) = delete;
  DriveList& operator=(const DriveList&) = delete;

  // The list as it is, unless it is empty or a refresh is asked.
  FileEntryArray& Get(bool refresh);
  void Refresh();
  // Refreshes free and used space and the space tags.
  void UpdateSpace();
  // The first drive whose root path and `path` are prefixes of one another
  // (ASCII case ignored); null when none.
  FileEntry* FindDrive(const char* path);

 private:
  FolderStore& store_;
  Folder* folder_ = nullptr;
  FileEntryArray entries_;
};
