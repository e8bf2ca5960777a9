#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/support/PString.h"

class PBuffer;

// Flags of a folder tree node.
enum FolderTreeNodeFlags : uint16_t {
  kNodeFolder = 0x0001,
  // The subfolders have been listed, or the folder had none when the node
  // was made.
  kNodeRead = 0x1000,
  kNodeExpanded = 0x2000,
};

// One folder the tree has seen. Names are kept whole: a cut name would make
// a path that cannot be listed.
struct FolderTreeNode {
  uint32_t parent_id = 0;  // 0: directly under the tree's root
  uint32_t id = 0;
  std::string name;  // empty: a freed slot
  uint64_t child_count = 0;
  uint16_t flags = 0;
  PString path;

  bool InUse() const { return !name.empty(); }
  bool IsRead() const { return (flags & kNodeRead) != 0; }
  bool IsExpanded() const { return (flags & kNodeExpanded) != 0; }
};

// The node table of a folder tree: every folder seen, flat, parents before
// their children, ids unique and never reused.
//
// Thread: the window thread and the tree's background reader both use it;
// every call takes the table's mutex, and nothing that leaves a call points
// into the table (callers get copies and ids). The disk is read with the
// mutex released.
class FolderTreeNodes {
 public:
  FolderTreeNodes() = default;
  FolderTreeNodes(const FolderTreeNodes&) = delete;
  FolderTreeNodes& operator=(const FolderTreeNodes&) = delete;

  // The folder whose subfolders form the top level ("/" or a mount point).
  void SetRoot(const PString& root);
  PString Root() const;

  // The path of a child named `name` of a folder at `parent_path`.
  static PString ChildPath(const PString& parent_path, const std::string& name);
  // Whether the folder holds a subfolder (any, dot-folders included); a
  // folder that cannot be searched holds none.
  static bool HasSubfolder(const char* path);
  // The subfolders of a folder whose names do not begin with '.', in the
  // order the system lists them; false when it cannot be opened.
  static bool ListSubfolders(const char* path, std::vector<std::string>* names);

  // Lists a folder's subfolders into new nodes under parent_id (0: the
  // root). False when the folder cannot be opened: the parent stays unread.
  bool ReadFolder(const PString& path, uint32_t parent_id);
  // Reads the folder of an unread node; false when there is none, it is
  // read already, or it cannot be opened.
  bool ReadNode(uint32_t id);
  // Empties the table and reads the root and, at once, every listed folder
  // whose path is in `expanded` (marked expanded). Ids go on counting.
  void ReadTree(const std::vector<PString>& expanded);
  void Clear();

  // In-use nodes in table order.
  std::vector<FolderTreeNode> Snapshot() const;
  // In-use nodes in display order: siblings by name, ASCII case folded,
  // equal names in table order.
  std::vector<FolderTreeNode> Sorted() const;
  bool Find(uint32_t id, FolderTreeNode* out) const;
  // The first in-use node (table order) whose path equals `path` ignoring
  // ASCII case; 0 when none.
  uint32_t FindPath(const PString& path) const;
  // The path built from the names up the parent chain; the root for 0.
  PString NodePath(uint32_t id) const;
  // The paths of the expanded nodes, in table order.
  std::vector<PString> ExpandedPaths() const;
  void SetExpanded(uint32_t id, bool expanded);
  // Whether every ancestor of the node is in use (true for 0 and the top level).
  bool HasParentChain(uint32_t id) const;
  int32_t CountInUse() const;

  // What a merge changed: nodes removed (with everything below them) and
  // nodes added, in the order added.
  struct MergeResult {
    std::vector<uint32_t> removed;
    std::vector<FolderTreeNode> added;
  };
  // Brings the child nodes of a folder node (0: the top level) in line with
  // the disk. Names are compared exactly. A folder whose node is not read
  // gains nothing; one that cannot be listed counts as empty.
  MergeResult Merge(uint32_t id);

 private:
  struct Listed {
    FolderTreeNode node;
    std::vector<Listed> children;  // for expanded paths read at once
  };
  // Lists a folder into new nodes (ids taken now) with their read marks;
  // recursion into paths of `expanded`. False when it cannot be opened.
  bool ListInto(const PString& path, uint32_t parent_id, const std::vector<PString>* expanded,
                std::vector<Listed>* out);
  void AppendLocked(Listed& listed);
  FolderTreeNode* FindLocked(uint32_t id);
  const FolderTreeNode* FindLocked(uint32_t id) const;
  PString NodePathLocked(uint32_t id) const;
  void FreeLocked(size_t index);

  mutable std::mutex lock_;
  PString root_{"/"};
  std::vector<FolderTreeNode> nodes_;
  std::unordered_map<uint32_t, size_t> index_;  // in-use ids → place in nodes_
  std::atomic<uint32_t> next_node_id_{1};
};

// The folder tree's saved state: the 'FTre' record.
struct FolderTreeState {
  static constexpr int32_t kVersion = 1;
  float scroll_position = 0;
  std::vector<PString> expanded_paths;

  // Appends the record.
  void Write(PBuffer& out) const;
  // Reads a record at the buffer's position: 0, or -1 when refused (wrong
  // tag, nothing after it, another version, a count the bytes left cannot
  // hold); a refused read leaves the members as they were.
  int32_t Read(PBuffer& in);
};
