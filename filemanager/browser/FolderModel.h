#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/support/PString.h"

class FolderStore;
class UIWindowBase;

// One change to a shown folder, as its model tells the views. Names are of
// items directly in the folder.
struct FolderChange {
  enum class Kind : uint8_t {
    kRenamed,            // `name` is called `new_name` now; its row keeps its place
    kAttributesChanged,  // `name`'s attributes are `attributes` now
    kAppeared,           // `name` was made: read alone into a large listing
                         // (and, `at_once`, into any listing now; `alone`,
                         // into any listing)
    kRemoved,            // `name` is gone (deleted, or moved elsewhere)
    kSubfolderChanged,   // something below the subfolder `name` changed
    kRelisted,           // the folder is to be read again
    kRejoined,           // `names` have other records (after lost watch events)
  };
  Kind kind = Kind::kRelisted;
  std::string name, new_name;
  std::vector<std::string> names;
  uint32_t attributes = 0;  // entry attribute flags (kEntryAttributeBits)
  // kSubfolderChanged: a view that holds no such subfolder reads the folder
  // again (the folder itself, or one it has not listed yet).
  bool relist_if_missing = false;
  // kAppeared: the program made the item and shows it at once.
  bool at_once = false;
  // kAppeared: the program put the item there; it is read alone, never the
  // folder again.
  bool alone = false;
};

// The model of one folder shown anywhere: every tab of every window that
// shows it, and every folder tree, are its views. A change is taken here
// once, whoever made it (the program's own operations, a watch of the
// folder, a check after lost watch events), and each view is told on its
// window's looper; the views apply what they are told to their rows and
// never tell each other. The program's own changes are remembered, so the
// watches' reports of them are recognised and dropped; a change reported by
// the watches of several views is taken once.
//
// Thread: any. The model's lock is never held while a view is told.
class FolderModel {
 public:
  using Listener = std::function<void(const FolderChange&)>;

  // A view's place in a model (or among the trees); the view is told
  // nothing once it is reset or gone. Reset on the view's window's looper.
  class Attachment {
   public:
    struct View;  // the model's record of the view

    Attachment() = default;
    ~Attachment() { Reset(); }
    Attachment(Attachment&& other) noexcept;
    Attachment& operator=(Attachment&& other) noexcept;
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;

    void Reset();
    explicit operator bool() const { return view_ != nullptr; }
    FolderModel* Model() const { return model_.get(); }

   private:
    friend class FolderModel;
    std::shared_ptr<FolderModel> model_;  // null for a tree
    std::shared_ptr<View> view_;
  };

  // How long the program's own change waits for its watches' reports, and
  // a report for the same one of other views' watches; microseconds.
  static constexpr int64_t kReportHold = 10000000;

  // The model of a folder path (trailing separators aside), made on first
  // use; it lives while a view is attached. Special locations have none.
  static std::shared_ptr<FolderModel> Of(const PString& path);
  // The model of the path when one lives, else null.
  static std::shared_ptr<FolderModel> Find(const PString& path);
  // A folder tree: told the path of every folder made, removed, renamed or
  // updated in any model, on its window's looper.
  static Attachment AttachTree(UIWindowBase* window, std::function<void(const PString&)> listener);

  explicit FolderModel(const PString& path);
  FolderModel(const FolderModel&) = delete;
  FolderModel& operator=(const FolderModel&) = delete;

  const PString& Path() const { return path_; }
  // A view of the folder, told on `window`'s looper (at once where the
  // change comes from that window, or when `window` is null).
  static Attachment Attach(const std::shared_ptr<FolderModel>& model, UIWindowBase* window,
                           Listener listener);
  int32_t CountViews() const;
  // The name of `path` when it names an item directly in the folder, else
  // empty.
  std::string ItemName(const PString& path) const;

  // The program renamed an item of the folder (the file is renamed): its
  // record follows through `store` (may be null), every view renames the
  // item in place, and the watches' reports of it are dropped. On the
  // looper of `from`, the window it was done in.
  void ProgramRenamed(FolderStore* store, const std::string& old_name, const std::string& new_name,
                      bool folder, UIWindowBase* from);
  // The program made an item in the folder (a new folder): every view
  // reads it alone and shows it, the views of `from` before this returns,
  // and the watches' reports of it are dropped. On the looper of `from`.
  void ProgramMade(const std::string& name, bool folder, UIWindowBase* from);
  // The program's file operations took the item `name` out of the folder
  // (deleted it, or moved it to `moved_to`, a full path: another folder or
  // the bin): every view drops its row without reading the folder again,
  // and the watches' reports of it are dropped. Any thread.
  void ProgramRemoved(const std::string& name, const PString& moved_to);
  // The program's file operations put the item `name` into the folder
  // (copied, linked, moved from `moved_from`, or restored from the bin):
  // every view reads it alone, and the watches' reports of it are dropped.
  // Any thread.
  void ProgramAdded(const std::string& name, const PString& moved_from);
  // A watch of the folder reported a change to the view `reporter`'s
  // window (on that looper): taken unless the model knows it already.
  // Paths are full; the watcher's event bits.
  void Reported(const Attachment& reporter, int32_t event, const PString& first,
                const PString& second);
  // The store gave the named items other records; `teller` stands for who
  // tells it (each window hears it from the store: it is taken once). Any
  // thread.
  void Rejoined(const void* teller, const std::vector<std::string>& names);

 private:
  struct Known {
    int32_t events;
    int64_t deadline;
    std::vector<const void*> reporters;  // whose report of it was taken
    // The trees are told by the first report, which alone says whether
    // the item was a folder (a removal is told after the item is gone).
    bool trees_untold = false;
  };
  // True when the report is one the model took already (and notes who
  // reported it). `others_tell`: others than the views' watches tell it too.
  // `*tell_trees` is set when this report is to tell the trees.
  bool AlreadyKnown(const void* reporter, int32_t event, const PString& first,
                    const PString& second, bool others_tell, bool* tell_trees = nullptr);
  // The program's own change, remembered so that the watches' reports of
  // it are dropped.
  void Expect(const PString& first, const PString& second, int32_t events, bool trees_untold);
  PString ItemPath(const std::string& name) const;
  // The paths a change names and its kind: another change of the same
  // paths (a subfolder counted again once its removal was told) is kept
  // apart, and never takes the place of the one still awaited.
  static std::string KnownKey(const PString& first, const PString& second, int32_t events);
  void Tell(const FolderChange& change, UIWindowBase* from);
  static void TellTrees(const PString& path, UIWindowBase* from);
  std::string Leaf(const PString& path) const;

  const PString path_;
  mutable std::mutex lock_;  // guards the views and the known changes
  std::vector<std::shared_ptr<Attachment::View>> views_;
  // By the paths they name and their kind (see KnownKey); looked up once a
  // report, so a burst of reports costs one lookup each.
  std::unordered_map<std::string, Known> known_;
  int64_t next_purge_ = 0;
};
