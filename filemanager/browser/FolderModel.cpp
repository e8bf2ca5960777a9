#include "filemanager/browser/FolderModel.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "filemanager/browser/SpecialLocations.h"
#include "filemanager/model/FileEntry.h"
#include "filemanager/model/FolderStore.h"
#include "filemanager/operations/ChangeWatcher.h"
#include "filemanager/operations/FolderListing.h"
#include "framework/app/PClock.h"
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

struct Registry {
  std::mutex lock;
  std::unordered_map<std::string, std::weak_ptr<FolderModel>> models;
  std::vector<std::shared_ptr<FolderModel::Attachment::View>> trees;
};

Registry& Models() {
  static Registry* registry = new Registry;  // used by windows until exit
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

std::string FolderModel::KnownKey(const PString& first, const PString& second) {
  std::string key = first.Text();
  key += '\0';
  key += second.Text();
  return key;
}

std::string FolderModel::Leaf(const PString& path) const {
  const int32_t n = path_.Length();
  std::string rest = path.Length() > n ? path.Text() + n : "";
  if (!rest.empty() && (rest[0] == '/' || rest[0] == '\\')) rest.erase(0, 1);
  return rest;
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
                               const PString& second, bool others_tell) {
  const int64_t now = CurrentClock().SystemTime();
  std::lock_guard<std::mutex> hold(lock_);
  if (now >= next_purge_) {
    for (auto it = known_.begin(); it != known_.end();)
      it = it->second.deadline < now ? known_.erase(it) : std::next(it);
    next_purge_ = now + kReportHold;
  }
  const std::string key = KnownKey(first, second);
  auto it = known_.find(key);
  if (it != known_.end() && it->second.deadline >= now && (it->second.events & event)) {
    auto& seen = it->second.reporters;
    if (std::find(seen.begin(), seen.end(), reporter) == seen.end()) {
      // Another view's watch telling what was taken already.
      seen.push_back(reporter);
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

void FolderModel::ProgramRenamed(FolderStore* store, const std::string& old_name,
                                 const std::string& new_name, bool folder, UIWindowBase* from) {
  if (old_name.empty() || new_name.empty() || old_name == new_name) return;
  PString old_path = path_, new_path = path_;
  for (PString* p : {&old_path, &new_path})
    if (!p->EndsWithText("/")) p->AppendText("/");
  old_path.AppendText(old_name.c_str());
  new_path.AppendText(new_name.c_str());
  {
    std::lock_guard<std::mutex> hold(lock_);
    known_[KnownKey(old_path, new_path)] = Known{
        kChangeRenameItem | kChangeRenameFolder, CurrentClock().SystemTime() + kReportHold, {}};
  }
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
  PString path = path_;
  if (!path.EndsWithText("/")) path.AppendText("/");
  path.AppendText(name.c_str());
  {
    std::lock_guard<std::mutex> hold(lock_);
    known_[KnownKey(path, PString())] =
        Known{kChangeCreate | kChangeMakeFolder, CurrentClock().SystemTime() + kReportHold, {}};
  }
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
  if (AlreadyKnown(reporter.view_.get(), event, first, second, false)) return;
  if (event &
      (kChangeMakeFolder | kChangeRemoveFolder | kChangeRenameFolder | kChangeUpdateFolder)) {
    TellTrees(first, from);
    if (second.Length()) TellTrees(second, from);
  }
  if (!PathIsAtOrBelow(first, path_) && !PathIsAtOrBelow(second, path_)) return;
  const std::string rest = Leaf(first);
  const bool deeper = rest.find('/') != std::string::npos;
  FolderChange change;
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
  if (!deeper && (event & (kChangeRenameItem | kChangeRenameFolder)) && !rest.empty() &&
      PathIsAtOrBelow(second, path_)) {
    change.kind = FolderChange::Kind::kRenamed;
    change.name = rest;
    change.new_name = Leaf(second);
    Tell(change, from);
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
  for (const std::string& name : names) {
    PString path = path_;
    if (!path.EndsWithText("/")) path.AppendText("/");
    path.AppendText(name.c_str());
    TellTrees(path, nullptr);
  }
}
