#include "filemanager/filelist/FileListServices.h"

#include "filemanager/model/FileEntry.h"
#include "filemanager/model/FileRecord.h"
#include "filemanager/model/Folder.h"

FileListServices& GetFileListServices() {
  static FileListServices services;
  return services;
}

PString EntryPath(const FileEntry& entry) {
  if (entry.record) return entry.record->GetPath(&entry);
  if (entry.owner) {
    const PString& folder = entry.owner->path;
    if (folder.Length() && folder.LastChar() == '/') return folder + entry.name;
    return folder + "/" + entry.name;
  }
  return PString(entry.name);
}
