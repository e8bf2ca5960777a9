#pragma once

// A rename that never replaces what lies at its target, on every file
// system: RENAME_NOREPLACE where the kernel and the file system take it,
// else a hard link and unlink, else (no hard links either: FAT, some FUSE
// systems) an exclusive claim of the target name under the folder's lock.

#include <functional>

namespace platform {

// Renames from_dir/from to to_dir/to (directory descriptors, or
// kCurrentFolder of FileSystem.h for paths). Answers 0 or an errno value;
// EEXIST when the target exists, also when another program put something at
// the target while the name was claimed (what it put there stays).
int RenameExclusiveAt(int from_dir, const char* from, int to_dir, const char* to);

// Test hooks: while set, the no-replace rename answers `no_replace_error`
// and the hard link `link_error` (0 turns a fault off); `in_window` runs
// between the claim of the target name and the rename, where a race with
// another program would fall.
void SetExclusiveRenameFaults(int no_replace_error, int link_error,
                              std::function<void()> in_window = nullptr);

}  // namespace platform
