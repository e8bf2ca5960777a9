#include "filemanager/operations/OutsideChanges.h"

#include "filemanager/model/FolderStore.h"
#include "filemanager/operations/ChangeWatcher.h"

void FollowOutsideChanges(FolderStore* store) {
  if (!store) {
    ChangeWatcher::SetRenameObserver(nullptr);
    ChangeWatcher::SetGoneObserver(nullptr);
    ChangeWatcher::SetArrivalObserver(nullptr);
    ChangeWatcher::SetOverflowObserver(nullptr);
    return;
  }
  // Several watchers may tell of one rename, or tell it after the file
  // operations did: a second telling finds nothing to move.
  ChangeWatcher::SetRenameObserver([store](const PString& from, const PString& to) {
    store->RenameFileRecord(from.Text(), to.Text());
  });
  ChangeWatcher::SetGoneObserver(
      [store](const PString& path) { store->DropGoneRecord(path.Text()); });
  ChangeWatcher::SetArrivalObserver(
      [store](const PString& path) { store->ItemArrived(path.Text()); });
  ChangeWatcher::SetOverflowObserver([store](const PString&) { store->ReconcileOpenFolders(); });
}
