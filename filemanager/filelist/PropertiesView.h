#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "filemanager/filelist/FileListCommands.h"
#include "filemanager/filelist/InfoSizeReader.h"
#include "filemanager/model/FileEntry.h"
#include "framework/support/FourCC.h"
#include "framework/support/PString.h"
#include "framework/support/Status.h"
#include "ui/view/UIView.h"

class FileIcon;
class FileRecord;
class Folder;
class FolderStore;
class TabInfo;
class UIButton;
class UILabel;
class UIListHeader;
class UITabView;
class UITextField;
class UIWindowBase;

// The repeating timer that shows a folder walk's figures.
constexpr int32_t kSizeRefreshTimer = int32_t(FrameworkTag("upca"));
constexpr uint64_t kSizeRefreshPeriod = 1000000;  // microseconds

// "(Calculating)" for -1; "N bytes" when the user's size format gives a
// plain byte count; else "formatted (N bytes)".
PString SizeRuleText(uint64_t size);
// "%u", or "(Calculating)" for -1.
PString CountRuleText(uint64_t count);
// The title of a several-items view.
PString SelectionTitle(bool auto_update, int32_t folders, int32_t files);

// The cache commands of a folder: its records lose every tag (`all`) or
// those extractors set. The folder is the one named (opened through the
// store), never the tab's folder it is listed in.
status_t ClearFolderCache(FolderStore* store, const PString& folder_path, bool all);

// Shows or hides the tab's list column of a tag (by its column title), its
// header record in the tab's folder settings with it, under the header's
// window lock; then the header's change function runs. "Content" is the
// text content column.
void SetTagColumnShown(UIListHeader* header, const PString& name, uint16_t tag_kind, bool on);

// Builds the icon page's panel for a custom icon (installed by the icons
// library; none: the page shows the check box only).
using SvgIconPanelMaker =
    std::function<UIView*(FileRecord* record, uint32_t entry_flags, std::function<void()> changed)>;
void SetSvgIconPanelMaker(SvgIconPanelMaker maker);

// What a Properties view is built from.
struct PropertiesInput {
  UIWindowBase* window = nullptr;
  TabInfo* tab = nullptr;
  FileRefList items;
  bool folder_itself = false;
  FileListCommands* commands = nullptr;  // must outlive the view
  FolderStore* store = nullptr;          // opens folders the tab has not
  bool auto_update_get_info = false;
  bool color_icons = true;
  uint8_t date_format = 1;
};

// The Properties view: pages "General", "Metadata", "Tags" and "Icon".
// Built and changed on the looper thread. A folder's figures come from its
// own folder-size reader while the view is in a window; a looper timer
// ('upca') copies them into the view's own copy of the entry and its labels
// and queues the next walk once the last one has rested.
class UIPropertiesView : public UIView {
 public:
  explicit UIPropertiesView(const PropertiesInput& input);
  ~UIPropertiesView() override;

  void AttachedToWindow(UIWindowBase* window) override;
  void UpdateSizeLimits() override;
  void DetachedFromWindow() override;

  const PString& Title() const { return fTitle; }
  UITabView* Pages() const { return fPages; }
  const FileEntry& Entry() const { return fEntry; }
  FileRecord* Record() const { return fRecord; }
  // The folder's reader and its count, while the view is in a window.
  InfoFolderSizeReader* SizeReader() const { return fReader.get(); }
  std::shared_ptr<InfoFolderCount> SizeCount() const { return fCount; }
  // Copies the walk's figures into the entry and the labels and queues the
  // next walk when it is due (the timer's work).
  void RefreshSizes();
  // How many times RefreshSizes ran.
  int32_t Refreshes() const { return fRefreshes; }
  // Runs a cache command after its question; `all` clears, else updates.
  void RunCacheCommand(bool all);

  // The one item the view shows: the folder it lies in and its name there;
  // empty for several items, none, or a drive.
  PString ItemFolder() const;
  PString ItemName() const;
  // The item was given another name, by this program or another: its name,
  // path and title follow. On the looper, under the window's lock.
  void ItemRenamed(const PString& name);
  // The item's file changed, or its folder was read again: its figures are
  // read again, and an item no longer there shows as gone.
  void ItemChanged();
  // The item is gone: its name reads "Deleted!" and nothing of it can be
  // changed any more.
  void ItemGone();
  bool IsItemGone() const { return fGone; }
  // What tells the view of its item's changes; dropped when the view leaves
  // its window, before it tells anything of a view no longer shown.
  void Follow(std::shared_ptr<void> follower) { fFollower = std::move(follower); }

  UILabel* size_label = nullptr;
  UILabel* disk_label = nullptr;
  UILabel* files_label = nullptr;
  UILabel* folders_label = nullptr;
  UILabel* cache_label = nullptr;

 private:
  void BuildNone(UIView* page);
  void BuildOne(UIView* page);
  void BuildSeveral(UIView* page);
  void BuildTags(UIView* page);
  void BuildMetadata(UIView* page);
  void BuildIcon(UIView* page);
  // The eye of a metadata or tag row: on while the list shows its column.
  UIButton* EyeToggle(const PString& name, uint16_t tag_kind, const char* help);
  void ResolveEntry();
  UIView* CacheRow(int32_t kind, int64_t cache_size);
  void Rename(const PString& text);

  PropertiesInput fIn;
  PString fTitle;
  UITabView* fPages = nullptr;
  FileEntry fEntry;
  bool fHaveEntry = false;
  bool fNameReadOnly = false;
  FileRecord* fRecord = nullptr;
  Folder* fOpenedFolder = nullptr;  // released with the view
  PString fScanPath;
  std::unique_ptr<InfoFolderSizeReader> fReader;
  std::shared_ptr<InfoFolderCount> fCount;
  bool fShowRunningTotals = false;  // the entry's figures were not known
  UIView* fIconPanel = nullptr;  // while the record has a custom icon
  std::unique_ptr<FileIcon> fRememberedIcon;
  int32_t fRefreshes = 0;
  UITextField* fNameField = nullptr;  // one item's
  bool fGone = false;
  std::shared_ptr<void> fFollower;
};

// Measures every page of a page view, so that the view's size follows its
// largest page rather than a page not shown yet.
void MeasurePages(UITabView* pages);

// The Properties view of a tab's selection (or of its folder itself).
UIPropertiesView* ShowProperties(const PropertiesInput& input, PString* title);
