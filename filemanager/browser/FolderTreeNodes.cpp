/*
 * Keeps a flat table of the folders a tree has seen, plus the record that saves its scroll
 * position and open paths. Reading goes in two stages: ListInto walks the disk without the mutex
 * into a private list, then AppendLocked moves the result into nodes_ under lock_ and notes the
 * places in index_. The table can change in between, so ReadFolder and Merge look the parent up
 * again before they add anything. Methods ending in Locked expect the caller to hold lock_, a
 * plain std::mutex that one thread cannot take twice.
 */
#include "filemanager/browser/FolderTreeNodes.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "filemanager/filelist/FileListServices.h"
#include "framework/storage/PBuffer.h"
#include "framework/support/FourCC.h"
#include "platform/FileSystem.h"

namespace {

constexpr uint32_t kTreeStateTag = FrameworkTag("FTre");
constexpr uint32_t kStatTypeMask = 0170000;
constexpr uint32_t kStatTypeDir = 0040000;

// Byte order after folding A to Z to lower case.
int CompareFolded(const char* a, size_t na, const char* b, size_t nb) {
  // The shared length is compared first and the shorter name wins a tie: "abc" against "AB"
  // matches over two bytes, then 3 > 2 gives 1.
  const size_t n = std::min(na, nb);
  for (size_t i = 0; i < n; i++) {
    // Unsigned bytes put UTF-8 bytes from 0x80 up after ASCII; as plain char they could be
    // negative and sort first.
    unsigned char ca = static_cast<unsigned char>(a[i]);
    unsigned char cb = static_cast<unsigned char>(b[i]);
    if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca + 32);
    if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb + 32);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return na == nb ? 0 : (na < nb ? -1 : 1);
}

bool EqualFolded(const PString& a, const PString& b) {
  return a.Length() == b.Length() &&
         CompareFolded(a.Text(), size_t(a.Length()), b.Text(), size_t(b.Length())) == 0;
}

bool IsFolderEntry(int fd, const char* name, uint8_t type) {
  if (type == platform::kEntryDir) return true;
  if (type != platform::kEntryUnknown) return false;
  platform::FileStat st;
  // Masking drops the permission bits: 0040755 & 0170000 leaves 0040000, a folder.
  return platform::StatAt(fd, name, &st) == 0 && (st.mode & kStatTypeMask) == kStatTypeDir;
}

bool IsDots(const char* name, size_t length) {
  return (length == 1 && name[0] == '.') || (length == 2 && name[0] == '.' && name[1] == '.');
}

}  // namespace

void FolderTreeNodes::SetRoot(const PString& root) {
  std::lock_guard<std::mutex> hold(lock_);
  root_ = root.Length() ? root : PString("/");
}

PString FolderTreeNodes::Root() const {
  std::lock_guard<std::mutex> hold(lock_);
  return root_;
}

PString FolderTreeNodes::ChildPath(const PString& parent_path, const std::string& name) {
  return PathInFolder(parent_path, name.c_str());
}

bool FolderTreeNodes::HasSubfolder(const char* path) {
  const int fd = platform::OpenFolder(path);
  if (fd < 0) return false;
  platform::FolderReader reader(fd, platform::FolderReader::kSmallFirstRead);
  const char* name;
  size_t length;
  uint8_t type;
  bool found = false;
  // Stops at the first subfolder. Dot-folders count here but ListSubfolders skips them, so a
  // folder holding just ".git" starts unread and gets its mark once ReadNode has listed it.
  while (!found && reader.Next(&name, &length, &type) > 0)
    found = !IsDots(name, length) && IsFolderEntry(fd, name, type);
  platform::CloseFd(fd);
  return found;
}

bool FolderTreeNodes::ListSubfolders(const char* path, std::vector<std::string>* names) {
  const int fd = platform::OpenFolder(path);
  if (fd < 0) return false;
  platform::FolderReader reader(fd);
  const char* name;
  size_t length;
  uint8_t type;
  while (reader.Next(&name, &length, &type) > 0)
    if (length > 0 && name[0] != '.' && IsFolderEntry(fd, name, type))
      names->emplace_back(name, length);
  platform::CloseFd(fd);
  return true;
}

bool FolderTreeNodes::ListInto(const PString& path, uint32_t parent_id,
                               const std::vector<PString>* expanded, std::vector<Listed>* out) {
  // Needs no mutex, as it touches just the atomic counter and the caller's list. Ids taken for a
  // listing that is later dropped leave gaps in the numbering.
  std::vector<std::string> names;
  if (!ListSubfolders(path.Text(), &names)) return false;
  out->reserve(out->size() + names.size());
  for (std::string& name : names) {
    Listed listed;
    FolderTreeNode& node = listed.node;
    node.parent_id = parent_id;
    node.id = next_node_id_.fetch_add(1);
    // Must come before the move below, after which name can no longer be relied on.
    node.path = ChildPath(path, name);
    node.name = std::move(name);
    node.flags = kNodeFolder;
    if (!HasSubfolder(node.path.Text())) node.flags |= kNodeRead;
    if (expanded) {
      // An expanded path is reached just when the folders above it are in the list too: with
      // "/a/b" but not "/a", b is not read. The break keeps a duplicate path from listing the
      // folder twice.
      for (const PString& p : *expanded) {
        if (p != node.path) continue;
        node.flags |= kNodeExpanded | kNodeRead;
        ListInto(node.path, node.id, expanded, &listed.children);
        break;
      }
    }
    out->push_back(std::move(listed));
  }
  return true;
}

void FolderTreeNodes::AppendLocked(Listed& listed) {
  // The node goes in before its children, which gives the parents-first order that Merge relies
  // on. The parent pointer is not used after push_back, which may move the whole table.
  if (FolderTreeNode* parent = FindLocked(listed.node.parent_id)) parent->child_count++;
  index_[listed.node.id] = nodes_.size();
  nodes_.push_back(std::move(listed.node));
  for (Listed& child : listed.children) AppendLocked(child);
}

FolderTreeNode* FolderTreeNodes::FindLocked(uint32_t id) {
  auto it = index_.find(id);
  return it == index_.end() ? nullptr : &nodes_[it->second];
}

const FolderTreeNode* FolderTreeNodes::FindLocked(uint32_t id) const {
  auto it = index_.find(id);
  return it == index_.end() ? nullptr : &nodes_[it->second];
}

void FolderTreeNodes::FreeLocked(size_t index) {
  // The slot stays in nodes_ with an empty name, because erasing it would shift later nodes and
  // make their places in index_ wrong. The parent's child_count is left to the caller.
  FolderTreeNode& node = nodes_[index];
  index_.erase(node.id);
  node.name.clear();
  node.path = PString();
}

bool FolderTreeNodes::ReadFolder(const PString& path, uint32_t parent_id) {
  std::vector<Listed> listed;
  // A folder that cannot be opened leaves its node unread.
  if (!ListInto(path, parent_id, nullptr, &listed)) return false;
  std::lock_guard<std::mutex> hold(lock_);
  if (parent_id != 0) {
    FolderTreeNode* parent = FindLocked(parent_id);
    // The node went (a refresh or a merge) while the folder was read.
    if (!parent) return false;
    // Set in the same locked stretch as the appends, so no other thread sees the mark without the
    // children.
    parent->flags |= kNodeRead;
  }
  for (Listed& l : listed) AppendLocked(l);
  return true;
}

bool FolderTreeNodes::ReadNode(uint32_t id) {
  FolderTreeNode node;
  if (!Find(id, &node) || node.IsRead()) return false;
  {
    // Another reader may have read it meanwhile: one listing per node.
    std::lock_guard<std::mutex> hold(lock_);
    FolderTreeNode* n = FindLocked(id);
    if (!n || n->IsRead()) return false;
  }
  return ReadFolder(node.path, id);
}

void FolderTreeNodes::ReadTree(const std::vector<PString>& expanded) {
  const PString root = Root();
  std::vector<Listed> listed;
  // The old table stays visible to other threads while the disk is read. A root that cannot be
  // opened yields an empty table. The id counter is not reset, so ids held from before find
  // nothing afterwards.
  ListInto(root, 0, &expanded, &listed);
  std::lock_guard<std::mutex> hold(lock_);
  nodes_.clear();
  index_.clear();
  for (Listed& l : listed) AppendLocked(l);
}

void FolderTreeNodes::Clear() {
  std::lock_guard<std::mutex> hold(lock_);
  nodes_.clear();
  index_.clear();
}

std::vector<FolderTreeNode> FolderTreeNodes::Snapshot() const {
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<FolderTreeNode> out;
  out.reserve(index_.size());
  for (const FolderTreeNode& n : nodes_)
    if (n.InUse()) out.push_back(n);
  return out;
}

std::vector<FolderTreeNode> FolderTreeNodes::Sorted() const {
  std::vector<FolderTreeNode> out = Snapshot();
  std::stable_sort(out.begin(), out.end(), [](const FolderTreeNode& a, const FolderTreeNode& b) {
    if (a.parent_id != b.parent_id)
      return CompareFolded(a.path.Text(), size_t(a.path.Length()), b.path.Text(),
                           size_t(b.path.Length())) < 0;
    return CompareFolded(a.name.data(), a.name.size(), b.name.data(), b.name.size()) < 0;
  });
  return out;
}

bool FolderTreeNodes::Find(uint32_t id, FolderTreeNode* out) const {
  std::lock_guard<std::mutex> hold(lock_);
  const FolderTreeNode* n = FindLocked(id);
  if (!n) return false;
  if (out) *out = *n;
  return true;
}

uint32_t FolderTreeNodes::FindPath(const PString& path) const {
  std::lock_guard<std::mutex> hold(lock_);
  // Folders that differ just in case, such as "/Music" and "/music", both match, and the one
  // earlier in the table wins.
  for (const FolderTreeNode& n : nodes_)
    if (n.InUse() && EqualFolded(n.path, path)) return n.id;
  return 0;
}

PString FolderTreeNodes::NodePathLocked(uint32_t id) const {
  const FolderTreeNode* node = FindLocked(id);
  if (!node) return root_;
  // Names are gathered upwards and joined in reverse: for c under b the list is c, b, and the path
  // grows from the root through b to c. The pointers refer into nodes_, hence the held mutex.
  std::vector<const std::string*> names{&node->name};
  // A chain longer than the table is a loop: it cannot come from listing.
  for (uint32_t up = node->parent_id; up != 0 && names.size() <= nodes_.size();) {
    const FolderTreeNode* parent = FindLocked(up);
    if (!parent) break;
    names.push_back(&parent->name);
    up = parent->parent_id;
  }
  PString path = root_;
  for (auto it = names.rbegin(); it != names.rend(); ++it) path = ChildPath(path, **it);
  return path;
}

PString FolderTreeNodes::NodePath(uint32_t id) const {
  std::lock_guard<std::mutex> hold(lock_);
  return NodePathLocked(id);
}

std::vector<PString> FolderTreeNodes::ExpandedPaths() const {
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<PString> out;
  for (const FolderTreeNode& n : nodes_)
    if (n.InUse() && n.IsExpanded()) out.push_back(n.path);
  return out;
}

void FolderTreeNodes::SetExpanded(uint32_t id, bool expanded) {
  std::lock_guard<std::mutex> hold(lock_);
  if (FolderTreeNode* n = FindLocked(id)) {
    if (expanded)
      n->flags |= kNodeExpanded;
    else
      n->flags &= uint16_t(~kNodeExpanded);
  }
}

bool FolderTreeNodes::HasParentChain(uint32_t id) const {
  std::lock_guard<std::mutex> hold(lock_);
  const FolderTreeNode* node = FindLocked(id);
  if (!node) return id == 0;
  // Steps are capped by the table size so that a loop in the parent ids ends with false instead of
  // running on.
  size_t steps = 0;
  for (uint32_t up = node->parent_id; up != 0; steps++) {
    const FolderTreeNode* parent = FindLocked(up);
    if (!parent || steps > nodes_.size()) return false;
    up = parent->parent_id;
  }
  return true;
}

int32_t FolderTreeNodes::CountInUse() const {
  std::lock_guard<std::mutex> hold(lock_);
  return int32_t(index_.size());
}

// Works in four steps: copy the path, list the disk unlocked, free vanished children with their
// branches, then append new ones. Nodes whose names are still on disk keep their ids, flags and
// subtrees.
FolderTreeNodes::MergeResult FolderTreeNodes::Merge(uint32_t id) {
  MergeResult result;
  PString path;
  {
    std::lock_guard<std::mutex> hold(lock_);
    const FolderTreeNode* folder = FindLocked(id);
    if (id != 0 && !folder) return result;
    path = folder ? folder->path : root_;
  }
  if (path.Length() == 0) return result;
  std::vector<Listed> listed;
  ListInto(path, id, nullptr, &listed);

  std::lock_guard<std::mutex> hold(lock_);
  // The folder may have gone while it was listed.
  if (id != 0 && !FindLocked(id)) return result;
  std::unordered_set<std::string> on_disk;
  for (const Listed& l : listed) on_disk.insert(l.node.name);
  bool removed_any = false;
  for (size_t i = 0; i < nodes_.size(); i++) {
    FolderTreeNode& n = nodes_[i];
    if (!n.InUse() || n.parent_id != id || on_disk.count(n.name)) continue;
    result.removed.push_back(n.id);
    FreeLocked(i);
    removed_any = true;
  }
  if (removed_any) {
    // Parents stand before their children: one pass takes whole branches.
    for (size_t i = 0; i < nodes_.size(); i++) {
      FolderTreeNode& n = nodes_[i];
      // Freeing node 5 takes it out of index_, so its child 8 fails this lookup and is freed, then
      // 8's child 9 in the same pass.
      if (!n.InUse() || n.parent_id == 0 || FindLocked(n.parent_id)) continue;
      result.removed.push_back(n.id);
      FreeLocked(i);
    }
    // Recounted because FreeLocked leaves the count alone. It has to precede the appends, which
    // raise it one by one. For id 0 there is no node to update.
    if (FolderTreeNode* folder = FindLocked(id)) {
      uint64_t count = 0;
      for (const FolderTreeNode& n : nodes_)
        if (n.InUse() && n.parent_id == id) count++;
      folder->child_count = count;
    }
  }
  FolderTreeNode* folder = FindLocked(id);
  // An unread folder must not gain nodes here: they would be listed a second time once ReadNode
  // reads it.
  if (folder && !folder->IsRead()) return result;
  std::unordered_set<std::string> known;
  for (const FolderTreeNode& n : nodes_)
    if (n.InUse() && n.parent_id == id) known.insert(n.name);
  for (Listed& l : listed) {
    if (known.count(l.node.name)) continue;
    // Copied first, as AppendLocked moves the node out of l.
    result.added.push_back(l.node);
    AppendLocked(l);
  }
  return result;
}

// --- The saved state ---

void FolderTreeState::Write(PBuffer& out) const {
  // Read expects exactly this order: tag, version, scroll position, count, paths. A change to it
  // calls for a new kVersion.
  out.WriteUInt32(kTreeStateTag);
  out.WriteInt32(kVersion);
  out.WriteFloat(scroll_position);
  out.WriteInt32(int32_t(expanded_paths.size()));
  for (const PString& path : expanded_paths) out.WriteString(path);
}

int32_t FolderTreeState::Read(PBuffer& in) {
  if (in.Remaining() <= 0) return -1;
  if (in.ReadUInt32() != kTreeStateTag || in.Remaining() <= 0) return -1;
  if (in.ReadInt32() != kVersion) return -1;
  const float scroll = in.ReadFloat();
  const int32_t count = in.ReadInt32();
  // Every path takes at least its NUL: a count the bytes left cannot hold
  // was not written by Write.
  if (count < 0 || count > in.Remaining()) return -1;
  // With 12 bytes left a count of 13 has been refused above, so the reserve is bounded by what the
  // buffer still holds.
  std::vector<PString> paths;
  paths.reserve(size_t(count));
  for (int32_t i = 0; i < count; i++) paths.push_back(in.ReadString());
  scroll_position = scroll;
  expanded_paths = std::move(paths);
  return 0;
}
