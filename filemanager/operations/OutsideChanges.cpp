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
  // A watcher may tell a rename after the file operations did (a second
  // telling finds nothing to move) or before them (their step finds the
  // record moved already).
  ChangeWatcher::SetRenameObserver([store](const PString& from, const PString& to, bool behind) {
    if (behind) return store->RenameFileRecordAfterLoss(from.Text(), to.Text());
    store->RenameFileRecord(from.Text(), to.Text());
    return true;
  });
  // Read after a loss, an item gone may have been moved to where the check
  // that follows finds it: the check decides.
  ChangeWatcher::SetGoneObserver([store](const PString& path, bool behind) {
    if (!behind) store->DropGoneRecord(path.Text());
  });
  ChangeWatcher::SetArrivalObserver([store](const PString& path, bool behind) {
    if (behind)
      store->ItemArrivedAfterLoss(path.Text());
    else
      store->ItemArrived(path.Text());
  });
  ChangeWatcher::SetOverflowObserver([store](const PString& root, int64_t complete_until) {
    store->ReconcileOpenFolders(root.Text(), complete_until);
  });
}
