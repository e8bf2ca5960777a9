#pragma once

// The file work of the file-operation manager: copy, move, delete, rename,
// links and the write bits. Every call answers 0 or an errno value and never
// replaces what already lies at a destination. Deletes never follow symbolic
// links: a link is removed, never what it points to.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// Copies a file, link or whole folder to `to`, which must not exist. Every
// entry keeps its permission bits and times, its user extended attributes
// (user.*) and its access-control lists; links are copied as links and the
// holes of sparse files stay holes. The copies belong to the caller, so the
// set-user-ID and set-group-ID bits are dropped where the owner or group
// differs from the source's. Hard links inside the tree are not kept: each
// name becomes a file of its own. Attributes the target refuses do not fail
// the copy: each is added to *refused_attributes as a line
// "<copied path>: <attribute name>". Each file is written under a temporary
// name in its destination folder and renamed into place when complete, so
// no truncated file ever lies under a final name. On failure everything
// this call created is removed again and the source is never touched.
int CopyTree(const char* from, const char* to, std::string* refused_attributes = nullptr);

// Files of several links met during one move, so that their other links
// (in the same or a later source of the operation) become links again at
// the destination.
class HardLinkMap {
 public:
  HardLinkMap();
  ~HardLinkMap();
  HardLinkMap(const HardLinkMap&) = delete;
  HardLinkMap& operator=(const HardLinkMap&) = delete;
  struct Table;
  Table* table;
};

// Moves by renaming (RenameNoReplace of FileAccess.h). Across devices it
// copies the tree keeping what a move keeps (owner and group where
// permitted, modes, times of every kind of entry, holes, hard links within
// `links` when given, extended attributes) and then removes the source.
// Attributes the target refuses do not fail the move: each is added to
// *refused_attributes as a line "<copied path>: <attribute name>". A failed copy leaves the
// source as it was. When the copy is complete but the source cannot be
// removed, the source is left whole (nothing of it is removed), the error is
// answered and *source_kept is set: the copy stays at `to`.
int MoveTree(const char* from, const char* to, bool* source_kept = nullptr,
             HardLinkMap* links = nullptr, std::string* refused_attributes = nullptr);

// Removes a file, link or folder with everything inside, never following
// links.
int RemoveTree(const char* path);

// One entry of a tree as a copy made it, by its path below the tree's top
// ("" for the top itself, "sub/g.txt" below it).
struct CopiedEntry {
  std::string path;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modified_ns = 0;  // nanoseconds since 1970
  // The change time: an edit that put the size and modified time back (a
  // write in place, then touch -r) still moves it.
  int64_t changed_ns = 0;
  int64_t born_ns = 0;      // 0 where the file system keeps no birth time
  bool folder = false;
};

// Lists the tree at `root` as it is now (links not followed), sorted by
// path, with the device it lies on.
int ListCopiedTree(const char* root, uint64_t* device, std::vector<CopiedEntry>* out);

// Takes back a copy listed by ListCopiedTree: removes what is still exactly
// as listed (same device, inode, birth time, and for files size,
// modification and change time) and keeps
// everything changed, replaced or added since; a folder goes only when it
// ends up empty, and a folder that is not the one listed is kept whole.
// The paths kept for a change of their own (not folders kept only for what
// they hold) go to *kept, relative to `root`. Answers 0 or the first errno
// of a removal that failed.
int RemoveUnchangedCopy(const char* root, uint64_t device, const std::vector<CopiedEntry>& made,
                        std::vector<std::string>* kept);

// Relation of a source to a destination folder, by device and inode:
// 1 when the folder is the source itself or lies inside it (only folders
// have insides), 0 otherwise, or an errno value (as a negative number) when
// either cannot be read.
int IsSameOrInside(const char* source, const char* folder);

// True when the two paths name the same file (device and inode, links not
// followed).
bool IsSameFile(const char* a, const char* b);

// Test hook of the copy engine: after `bytes` bytes of file data have been
// written in this process, every further write fails with `error`. A
// negative count turns the fault off.
void SetCopyWriteFault(int64_t bytes, int error);

}  // namespace platform
