#include "filemanager/browser/FolderModel.h"

#include <errno.h>

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "filemanager/browser/SpecialLocations.h"
#include "filemanager/filelist/FileListServices.h"
#include "filemanager/model/FileEntry.h"
#include "filemanager/model/FolderStore.h"
#include "filemanager/operations/ChangeWatcher.h"
#include "filemanager/operations/FileOperations.h"
#include "filemanager/operations/FolderListing.h"
#include "framework/app/PClock.h"
#include "platform/FileSystem.h"
#include "ui/window/UIWindowBase.h"

// What the model keeps of one view: where it is told, and whether it still
// wants to be (cleared on its looper when it goes).
struct FolderModel::Attachment::View {
  UIWindowBase* window = nullptr;
  std::function<void(const FolderChange&)> listener;
  std::function<void(const PString&)> tree_listener;
  std::atomic<bool> alive{true};
  // Held while a change is posted to the window from another thread, and
  // while the view is marked gone: once Reset returned, no post to a window
  // that may be deleted next is under way.
  std::mutex post_lock;
};

namespace {

// The path a model is known by: without trailing separators, "/" kept.
std::string ModelKey(const PString& path) {
  std::string key = path.Text();
  while (key.size() > 1 && (key.back() == '/' || key.back() == '\\')) key.pop_back();
  return key;
}

// What the program's file operations changed, told to the models of the
// folders it changed in (those shown somewhere). A rename within a folder
// is the name editor's (see ProgramRenamed) or, from elsewhere, applied in
// place when the watches report it.
class ProgramChanges : public FileChangeListener {
 public:
  void PathMoved(const char* old_path, const char* new_path) override {
    const PString from(old_path), to(new_path);
    if (from.ParentPath() == to.ParentPath()) return;
    if (auto model = FolderModel::Find(from.ParentPath()))
      model->ProgramRemoved(from.LeafName().Text(), to);
    if (auto model = FolderModel::Find(to.ParentPath()))
      model->ProgramAdded(to.LeafName().Text(), from);
  }
  void PathRemoved(const char* path) override { Removed(PString(path), PString()); }
  void PathTrashed(const char* path, const char* trash_path) override {
    Removed(PString(path), PString(trash_path));
  }
  void PathRestored(const char* trash_path, const char* path) override {
    Added(PString(path), PString(trash_path));
  }
  void PathMade(const char* path) override { Added(PString(path), PString()); }

 private:
  static void Removed(const PString& path, const PString& moved_to) {
    if (auto model = FolderModel::Find(path.ParentPath()))
      model->ProgramRemoved(path.LeafName().Text(), moved_to);
  }
  static void Added(const PString& path, const PString& moved_from) {
    if (auto model = FolderModel::Find(path.ParentPath()))
      model->ProgramAdded(path.LeafName().Text(), moved_from);
  }
};

struct Registry {
  std::mutex lock;
  std::unordered_map<std::string, std::weak_ptr<FolderModel>> models;
  std::vector<std::shared_ptr<FolderModel::Attachment::View>> trees;
  ProgramChanges program_changes;
};

Registry& Models() {
  // Used by windows until exit; the operations tell it from the first
  // folder shown on.
  static Registry* registry = [] {
    auto* made = new Registry;
    SetFileChangeObserver(&made->program_changes);
    return made;
  }();
  return *registry;
}

// Tells one view, at once when it lives on the window the change comes
// from (that looper runs this), else posted to its own looper. A view with
// no window (readers that show nothing) is told only on the thread of the
// change's window.
template <typename Call>
void TellView(const std::shared_ptr<FolderModel::Attachment::View>& view, UIWindowBase* from,
              Call call) {
  if (!view->alive.load()) return;
  if (!view->window && !from) return;
  if (!view->window || view->window == from) {
    call(*view);
    return;
  }
  std::lock_guard<std::mutex> posting(view->post_lock);
  if (!view->alive.load()) return;
  view->window->RunLambda([view, call] {
    if (view->alive.load()) call(*view);
  });
}

}  // namespace

// ---------------------------------------------------------------------------
// Attachments

FolderModel::Attachment::Attachment(Attachment&& other) noexcept
    : model_(std::move(other.model_)), view_(std::move(other.view_)) {}

FolderModel::Attachment& FolderModel::Attachment::operator=(Attachment&& other) noexcept {
  if (this != &other) {
    Reset();
    model_ = std::move(other.model_);
    view_ = std::move(other.view_);
  }
  return *this;
}

void FolderModel::Attachment::Reset() {
  if (!view_) return;
  {
    std::lock_guard<std::mutex> posting(view_->post_lock);
    view_->alive.store(false);
  }
  if (model_) {
    std::lock_guard<std::mutex> hold(model_->lock_);
    auto& views = model_->views_;
    views.erase(std::remove(views.begin(), views.end(), view_), views.end());
  } else {
    Registry& registry = Models();
    std::lock_guard<std::mutex> hold(registry.lock);
    registry.trees.erase(std::remove(registry.trees.begin(), registry.trees.end(), view_),
                         registry.trees.end());
  }
  view_.reset();
  if (model_) {
    // The registry forgets a model with its last view.
    const std::string key = ModelKey(model_->Path());
    std::weak_ptr<FolderModel> weak = model_;
    model_.reset();
    Registry& registry = Models();
    std::lock_guard<std::mutex> hold(registry.lock);
    auto it = registry.models.find(key);
    if (it != registry.models.end() && it->second.expired()) registry.models.erase(it);
  }
}

// ---------------------------------------------------------------------------
// The registry

std::shared_ptr<FolderModel> FolderModel::Of(const PString& path) {
  if (path.Length() == 0 || SpecialLocationIndex(path.Text()) != kLocationNone) return nullptr;
  const std::string key = ModelKey(path);
  Registry& registry = Models();
  std::lock_guard<std::mutex> hold(registry.lock);
  std::weak_ptr<FolderModel>& slot = registry.models[key];
  std::shared_ptr<FolderModel> model = slot.lock();
  if (!model) {
    model = std::make_shared<FolderModel>(PString(key.c_str()));
    slot = model;
  }
  return model;
}

std::shared_ptr<FolderModel> FolderModel::Find(const PString& path) {
  const std::string key = ModelKey(path);
  Registry& registry = Models();
  std::lock_guard<std::mutex> hold(registry.lock);
  auto it = registry.models.find(key);
  return it == registry.models.end() ? nullptr : it->second.lock();
}

FolderModel::Attachment FolderModel::AttachTree(UIWindowBase* window,
                                                std::function<void(const PString&)> listener) {
  Attachment attachment;
  attachment.view_ = std::make_shared<Attachment::View>();
  attachment.view_->window = window;
  attachment.view_->tree_listener = std::move(listener);
  Registry& registry = Models();
  std::lock_guard<std::mutex> hold(registry.lock);
  registry.trees.push_back(attachment.view_);
  return attachment;
}

FolderModel::FolderModel(const PString& path) : path_(path) {}

FolderModel::Attachment FolderModel::Attach(const std::shared_ptr<FolderModel>& model,
                                            UIWindowBase* window, Listener listener) {
  Attachment attachment;
  if (!model) return attachment;
  attachment.model_ = model;
  attachment.view_ = std::make_shared<Attachment::View>();
  attachment.view_->window = window;
  attachment.view_->listener = std::move(listener);
  std::lock_guard<std::mutex> hold(model->lock_);
  model->views_.push_back(attachment.view_);
  return attachment;
}

int32_t FolderModel::CountViews() const {
  std::lock_guard<std::mutex> hold(lock_);
  return int32_t(views_.size());
}

// ---------------------------------------------------------------------------
// Changes

std::string FolderModel::KnownKey(const PString& first, const PString& second, int32_t events) {
  // The bits one change is reported by (a folder's or an item's) share a
  // kind; any other bit is a kind of its own.
  constexpr int32_t kKinds[] = {kChangeDelete | kChangeRemoveFolder,
                                kChangeCreate | kChangeMakeFolder,
                                kChangeRenameItem | kChangeRenameFolder};
  int32_t kind = events;
  for (int32_t k : kKinds) {
    if (events & k) {
      kind = k;
      break;
    }
  }
  std::string key = first.Text();
  key += '\0';
  key += second.Text();
  key += '\0';
  key.append(reinterpret_cast<const char*>(&kind), sizeof kind);
  return key;
}

std::string FolderModel::Leaf(const PString& path) const {
  const int32_t n = path_.Length();
  std::string rest = path.Length() > n ? path.Text() + n : "";
  if (!rest.empty() && (rest[0] == '/' || rest[0] == '\\')) rest.erase(0, 1);
  return rest;
}

std::string FolderModel::ItemName(const PString& path) const {
  if (!PathIsAtOrBelow(path, path_)) return {};
  std::string rest = Leaf(path);
  return rest.find('/') == std::string::npos ? rest : std::string();
}

void FolderModel::Tell(const FolderChange& change, UIWindowBase* from) {
  std::vector<std::shared_ptr<Attachment::View>> views;
  {
    std::lock_guard<std::mutex> hold(lock_);
    views = views_;
  }
  for (const auto& view : views)
    TellView(view, from, [change](Attachment::View& v) { v.listener(change); });
}

void FolderModel::TellTrees(const PString& path, UIWindowBase* from) {
  std::vector<std::shared_ptr<Attachment::View>> trees;
  {
    Registry& registry = Models();
    std::lock_guard<std::mutex> hold(registry.lock);
    trees = registry.trees;
  }
  for (const auto& tree : trees)
    TellView(tree, from, [path](Attachment::View& v) { v.tree_listener(path); });
}

bool FolderModel::AlreadyKnown(const void* reporter, int32_t event, const PString& first,
                               const PString& second, bool others_tell, bool* tell_trees) {
  const int64_t now = CurrentClock().SystemTime();
  std::lock_guard<std::mutex> hold(lock_);
  if (now >= next_purge_) {
    for (auto it = known_.begin(); it != known_.end();)
      it = it->second.deadline < now ? known_.erase(it) : std::next(it);
    next_purge_ = now + kReportHold;
  }
  const std::string key = KnownKey(first, second, event);
  auto it = known_.find(key);
  if (it != known_.end() && it->second.deadline >= now && (it->second.events & event)) {
    auto& seen = it->second.reporters;
    if (std::find(seen.begin(), seen.end(), reporter) == seen.end()) {
      // Another view's watch telling what was taken already.
      seen.push_back(reporter);
      if (tell_trees && it->second.trees_untold) *tell_trees = true;
      it->second.trees_untold = false;
      return true;
    }
    // The same watch again: the change happened again.
  }
  // Only another view's watch could tell it again.
  if (others_tell || views_.size() > 1)
    known_[key] = Known{event, now + kReportHold, {reporter}};
  else if (it != known_.end())
    known_.erase(it);
  return false;
}

PString FolderModel::ItemPath(const std::string& name) const {
  return PathInFolder(path_, name.c_str());
}

void FolderModel::Expect(const PString& first, const PString& second, int32_t events,
                         bool trees_untold) {
  std::lock_guard<std::mutex> hold(lock_);
  Known& known = known_[KnownKey(first, second, events)];
  known = Known{events, CurrentClock().SystemTime() + kReportHold, {}, trees_untold};
}

void FolderModel::ProgramRemoved(const std::string& name, const PString& moved_to) {
  if (name.empty()) return;
  const PString path = ItemPath(name);
  // A watch reports an item moved elsewhere as gone, or as renamed where
  // it sees both folders.
  Expect(path, PString(), kChangeDelete | kChangeRemoveFolder, true);
  if (moved_to.Length()) Expect(path, moved_to, kChangeRenameItem | kChangeRenameFolder, true);
  FolderChange change;
  change.kind = FolderChange::Kind::kRemoved;
  change.name = name;
  Tell(change, nullptr);
}

void FolderModel::ProgramAdded(const std::string& name, const PString& moved_from) {
  if (name.empty()) return;
  const PString path = ItemPath(name);
  Expect(path, PString(), kChangeCreate | kChangeMakeFolder, false);
  if (moved_from.Length()) Expect(moved_from, path, kChangeRenameItem | kChangeRenameFolder, false);
  FolderChange change;
  change.kind = FolderChange::Kind::kAppeared;
  change.name = name;
  change.alone = true;
  Tell(change, nullptr);
  FileEntry made;
  if (StatFileEntry(path_.Text(), name.c_str(), &made, false) == kOk && (made.flags & kEntryFolder))
    TellTrees(path, nullptr);
}

void FolderModel::ProgramRenamed(FolderStore* store, const std::string& old_name,
                                 const std::string& new_name, bool folder, UIWindowBase* from) {
  if (old_name.empty() || new_name.empty() || old_name == new_name) return;
  const PString old_path = ItemPath(old_name), new_path = ItemPath(new_name);
  Expect(old_path, new_path, kChangeRenameItem | kChangeRenameFolder, false);
  // The record follows once, re-indexed; nothing when the operations or a
  // watcher's rename observer moved it already.
  if (store) store->RenameFileRecord(old_path.Text(), new_path.Text());
  FolderChange change;
  change.kind = FolderChange::Kind::kRenamed;
  change.name = old_name;
  change.new_name = new_name;
  Tell(change, from);
  if (folder) {
    TellTrees(old_path, from);
    TellTrees(new_path, from);
  }
}

void FolderModel::ProgramMade(const std::string& name, bool folder, UIWindowBase* from) {
  if (name.empty()) return;
  const PString path = ItemPath(name);
  Expect(path, PString(), kChangeCreate | kChangeMakeFolder, false);
  FolderChange change;
  change.kind = FolderChange::Kind::kAppeared;
  change.name = name;
  change.at_once = true;
  Tell(change, from);
  if (folder) TellTrees(path, from);
}

void FolderModel::Reported(const Attachment& reporter, int32_t event, const PString& first,
                           const PString& second) {
  UIWindowBase* from = reporter.view_ ? reporter.view_->window : nullptr;
  constexpr int32_t kTreeEvents =
      kChangeMakeFolder | kChangeRemoveFolder | kChangeRenameFolder | kChangeUpdateFolder;
  bool tell_trees = false;
  if (AlreadyKnown(reporter.view_.get(), event, first, second, false, &tell_trees)) {
    // The program's own removal of a folder: the trees learn it here.
    if (tell_trees && (event & kTreeEvents)) {
      TellTrees(first, from);
      if (second.Length()) TellTrees(second, from);
    }
    return;
  }
  if (event & kTreeEvents) {
    TellTrees(first, from);
    if (second.Length()) TellTrees(second, from);
  }
  const bool from_here = PathIsAtOrBelow(first, path_);
  const bool to_here = second.Length() > 0 && PathIsAtOrBelow(second, path_);
  if (!from_here && !to_here) return;
  FolderChange change;
  if ((event & (kChangeRenameItem | kChangeRenameFolder)) && !(from_here && to_here)) {
    // A move into the folder, or out of it, as one watch saw it whole.
    const std::string rest = Leaf(from_here ? first : second);
    if (rest.empty()) return;
    const size_t slash = rest.find('/');
    if (slash != std::string::npos) {
      change.kind = FolderChange::Kind::kSubfolderChanged;
      change.name = rest.substr(0, slash);
    } else {
      change.kind = from_here ? FolderChange::Kind::kRemoved : FolderChange::Kind::kAppeared;
      change.name = rest;
    }
    Tell(change, from);
    return;
  }
  const std::string rest = Leaf(first);
  const bool deeper = rest.find('/') != std::string::npos;
  if (!deeper && (event & kChangeUpdateItem) && !rest.empty()) {
    // The item's attributes are read once for every view.
    FileEntry fresh;
    if (StatFileEntry(path_.Text(), rest.c_str(), &fresh, false) == kOk) {
      change.kind = FolderChange::Kind::kAttributesChanged;
      change.name = rest;
      change.attributes = fresh.flags & kEntryAttributeBits;
      Tell(change, from);
    }
  }
  if ((event & (kChangeRenameItem | kChangeRenameFolder)) && !rest.empty()) {
    const std::string new_rest = Leaf(second);
    const bool new_deeper = new_rest.find('/') != std::string::npos;
    if (!deeper && !new_deeper && !new_rest.empty()) {
      change.kind = FolderChange::Kind::kRenamed;
      change.name = rest;
      change.new_name = new_rest;
      Tell(change, from);
      return;
    }
    // Renamed within one subfolder: nothing the folder shows changed.
    if (deeper && new_deeper &&
        rest.substr(0, rest.find('/')) == new_rest.substr(0, new_rest.find('/')))
      return;
    // Moved between the folder and a subfolder, or between subfolders:
    // the item leaves the one and comes into the other.
    const std::string* sides[2] = {&rest, &new_rest};
    for (int32_t i = 0; i < 2; i++) {
      const std::string& side = *sides[i];
      if (side.empty()) continue;
      const size_t slash = side.find('/');
      change.kind = slash != std::string::npos ? FolderChange::Kind::kSubfolderChanged
                    : i == 0                   ? FolderChange::Kind::kRemoved
                                               : FolderChange::Kind::kAppeared;
      change.name = side.substr(0, slash);
      Tell(change, from);
    }
    return;
  }
  const std::string sub = rest.substr(0, rest.find('/'));
  if (event & (kChangeCreate | kChangeDelete | kChangeMakeFolder | kChangeRemoveFolder)) {
    if (!deeper && !rest.empty() && (event & (kChangeCreate | kChangeMakeFolder)) &&
        !(event & (kChangeDelete | kChangeRemoveFolder))) {
      change.kind = FolderChange::Kind::kAppeared;
      change.name = rest;
      Tell(change, from);
      return;
    }
    if (!deeper) {
      change.kind = FolderChange::Kind::kRelisted;
      Tell(change, from);
      return;
    }
    change.kind = FolderChange::Kind::kSubfolderChanged;
    change.name = sub;
    Tell(change, from);
  }
  // A folder inside that changed before its watch came counts again; the
  // folder itself (or a subfolder no view holds) is read again.
  if (event & kChangeUpdateFolder) {
    // One gone since has nothing to count or find: its removal is told by
    // the folder's own watch, in place, without a read of the folder.
    platform::FileStat status;
    if (!sub.empty() &&
        platform::StatAt(platform::kCurrentFolder, ItemPath(sub).Text(), &status) == -ENOENT)
      return;
    change.kind = FolderChange::Kind::kSubfolderChanged;
    change.name = sub;
    change.relist_if_missing = true;
    Tell(change, from);
  }
}

void FolderModel::Rejoined(const void* teller, const std::vector<std::string>& names) {
  // Each window hears the same check from the store: one telling is taken.
  PString key;
  for (const std::string& name : names) {
    key.AppendText(name.c_str());
    key.AppendText("\n");
  }
  constexpr int32_t kRejoinedReport = 0x40000000;
  if (AlreadyKnown(teller, kRejoinedReport, key, PString(), true)) return;
  FolderChange change;
  change.kind = FolderChange::Kind::kRejoined;
  change.names = names;
  Tell(change, nullptr);
  // A folder among them may show by its record (its icon) in the trees.
  for (const std::string& name : names) TellTrees(ItemPath(name), nullptr);
}
