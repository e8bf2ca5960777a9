#pragma once

#include <cstdint>
#include <string>

#include "filemanager/model/FileEntryArray.h"
#include "filemanager/model/FileHeader.h"
#include "filemanager/model/FolderSettings.h"
#include "framework/support/FourCC.h"
#include "framework/support/PString.h"
#include "framework/support/PStringList.h"
#include "framework/support/Status.h"
#include "framework/support/TList.h"

class ChangeWatcher;
class Folder;
class FolderStore;
class PBuffer;
class UIView;

// One tab of a browser window: the folder (or '#' special location) it
// shows, the entries read from it, the order they are shown in, its column
// settings and what the window attaches to it. Used on the owning window's
// thread under the window lock; the view and worker pointers are the
// window's, never deleted here.
class TabInfo {
 public:
  TabInfo();
  explicit TabInfo(const char* tab_path);
  ~TabInfo();
  TabInfo(const TabInfo&) = delete;
  TabInfo& operator=(const TabInfo&) = delete;

  // The copy shares the view and worker pointers; entries and history are
  // copied by value.
  void CopyFrom(const TabInfo& other);

  // The entry named exactly `name`; entries standing for another location
  // (kEntryDrive, kEntryPlace) are compared by the path they carry.
  FileEntry* FindEntry(const char* name);
  bool UpdateFolderRecords(Folder* folder);
  // The global settings a column's "use the global setting" stands for.
  struct ListDefaults {
    int32_t hidden_files = 0;  // 0 hide, 1 show, 2 show coloured
    int32_t system_files = 0;
    int32_t folders_placement = 0;
    int32_t untagged_placement = 0;
    bool case_sensitive = false;
    // The template an Info column's cell shows for an entry (its filter
    // tests that text); null: the column's own format.
    FileHeader::InfoTemplateFunction info_template;
  };
  // Rebuilds the shown list: filters hidden, system and filtered-out
  // entries, then sorts by the tab's sort column. Without a folder the
  // tab's folder is opened through `store` (when given) for the records.
  // With `first_rows`, a longer list has only its first rows put in place
  // (the same rows in the same order as the whole sort's), the rest left in
  // any order: a large folder's first screenful is shown sooner. Returns
  // false when rows were left unsorted so.
  bool SortEntries(Folder* folder, FolderStore* store, const ListDefaults& defaults,
                   size_t first_rows = 0);

  void* size_worker = nullptr;  // the window's folder-size queue
  PString path;
  UIView* panel = nullptr;
  UIView* navigation_bar = nullptr;
  UIView* status_label = nullptr;
  UIView* list_header = nullptr;
  UIView* list_view = nullptr;
  UIView* info_window = nullptr;
  TList<UIView> info_windows;
  TList<Folder> folders;  // the first is the shown folder
  FileEntryArray entries;
  // The entries when a listing object holds them (a window's folder panel);
  // null: `entries`. Sorting, lookups and record updates use Listing().
  FileEntryArray* listing = nullptr;
  FileEntryArray& Listing() { return listing ? *listing : entries; }
  TList<FileEntry> shown;  // points into `entries`, in display order
  FolderSettings settings;
  ChangeWatcher* watch = nullptr;  // the window's watch of the folder, while shown
  PStringList history;             // oldest first
  int32_t selection[5] = {-1, -1, -1, 0, 0};
};

// A named, ordered list of tabs. The tabs are owned.
class TabSet {
 public:
  static constexpr uint32_t kTag = FrameworkTag("TSet");
  static constexpr int32_t kVersion = 1;

  TabSet() = default;
  explicit TabSet(const char* set_name) : name(set_name) {}
  TabSet(const TabSet&) = delete;
  TabSet& operator=(const TabSet&) = delete;

  // Name, flag and one new tab per tab holding only its path.
  TabSet* Clone() const;
  void AddTab(const char* tab_path) { tabs.AddItem(new TabInfo(tab_path)); }

  // 'TSet' record: tag, version 1, flag, name, count, paths, end marker 0.
  void Write(PBuffer& buffer) const;
  // 0, or -1 for another tag or version (the set is then unchanged). The
  // count is believed only as far as the buffer holds texts.
  int32_t Read(PBuffer& buffer);

  PString name;
  int32_t folder_name_only = 0;
  TOwnedList<TabInfo> tabs;
};

// The file name of a set or preset name: the name with the characters a
// file name cannot hold replaced by '_', plus the extension.
PString NamedFileName(const PString& name, const char* extension);
// False for names that would save as a hidden file or none: empty, or
// beginning with '.'.
bool IsSavableName(const PString& name);

// The text of a tab-set file, NUL included: "#name|flag" then one path a
// line, each line ending in "\r\n". Paths holding a line break are left out
// (they would read back as several tabs).
std::string TabSetFileText(const TabSet& set);
// A set from a tab-set file's text; `leaf` (the file name) names a set
// without a header line.
TabSet* ParseTabSetFile(const char* leaf, const char* text, size_t length);
