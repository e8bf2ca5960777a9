#pragma once

class FolderStore;

// Lets the folder store's records follow what the program's watchers see
// other programs do: items renamed or moved between the folders shown, items
// gone, items made under a name whose item just went (a safe save), and the
// events a watch lost. Null stops it. One store at a time: the watchers tell
// whichever store was given last.
void FollowOutsideChanges(FolderStore* store);
