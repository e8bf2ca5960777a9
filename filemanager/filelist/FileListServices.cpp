/*
 * Holds the one process-wide set of hooks, and builds an entry's path from its record, its owner
 * folder or its bare name.
 */
#include "filemanager/filelist/FileListServices.h"

#include "filemanager/model/FileEntry.h"
#include "filemanager/model/FileRecord.h"
#include "filemanager/model/Folder.h"

FileListServices& GetFileListServices() {
  static FileListServices services;
  return services;
}

PString PathInFolder(const PString& folder, const char* name) {
  // An empty folder gives a leading slash: "" and "a" make "/a".
  if (folder.Length() && folder.LastChar() == '/') return folder + name;
  return folder + "/" + name;
}

PString EntryPath(const FileEntry& entry) {
  if (entry.record) return entry.record->GetPath(&entry);
  if (entry.owner) return PathInFolder(entry.owner->path, entry.name);
  return PString(entry.name);
}
