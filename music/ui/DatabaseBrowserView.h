#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/support/FourCC.h"
#include "framework/support/PString.h"
#include "framework/support/Status.h"
#include "music/library/database/Database2.h"

class PContext;
class PFont;
class PMessage;
class UIListItem;
class UIListView;
class UINumberBox;
class UIScrollView;
class UIView;

// The view a database lists its records in: a tree of bold group rows and
// record rows, made from text templates over each record (row text, group
// path, sort key, condition) and a name filter. The database owns it and
// refreshes it on every add, remove and dirty mark.
//
// Record names, group names and tag values come from library files: every
// row draws them as plain text.
//
// Thread: the window's looper thread of the list, under the window lock;
// Refresh also takes the database lock.
class DatabaseBrowserView : public DatabaseBrowser {
 public:
  // Style bits given at creation.
  static constexpr int32_t kStyleSingleSelection = 0x100;
  static constexpr int32_t kStyleSelectedItem = 0x200;
  static constexpr int32_t kStyleReportsDeselected = 0x800;
  // The list flags every browser list has (secondary clicks select and
  // double-click, the background deselects).
  static constexpr uint32_t kBaseListFlags = 0x606;
  static constexpr uint32_t kCollapseAllCode = FrameworkTag("AloC");
  static constexpr uint32_t kExpandAllCode = FrameworkTag("ExpA");
  static constexpr uint32_t kPropertiesCode = FrameworkTag("Prop");
  // The grey of the text after "|" in a row template.
  static constexpr uint32_t kSecondColumnColor = 0xffaaaaaa;
  static constexpr int32_t kTemplateSize = 128;
  static constexpr float kArrowStep = 23;

  using RowCallback = std::function<void(UIListItem* row, Record2* record)>;

  DatabaseBrowserView(Database2* db, int32_t style, uint32_t what, PContext* target);
  ~DatabaseBrowserView() override;

  void Refresh(const char* group_template, bool resort) override;
  void RecordGone(const Record2* record) override;
  void Resort(const char* sort_template, bool rebuild);
  void Filter(const char* name_filter, const char* condition_template, bool rebuild);
  void SetItemTemplate(const char* item_template, bool rebuild);
  void RebuildList();

  void SelectRecord(Record2* record, bool reveal);
  // The first visible record of that name (and group path, when given).
  bool SelectRecordByName(const char* name, const char* group);
  // Every visible record of the group and its sub-groups.
  void SelectGroup(const char* group_path);
  Record2* SelectedRecordAt(int32_t n) const;
  void ClearMarks();
  void CollapseAll();
  void ExpandAll();
  void OpenGroup(const char* group_path);
  // 'AloC' and 'ExpA'; false for other messages.
  bool HandleMessage(PMessage* message);

  // Starts the in-place rename of a group row; false where renames are not
  // offered (built-in groups, a group template other than "{group}").
  bool BeginGroupRename(UIListItem* row);
  // The rename itself: the database renames, the view is rebuilt and the
  // renamed row revealed. The database's status.
  status_t RenameGroupRow(const char* group_path, const char* new_name);

  // The top view to place in a window: the scroll view around the list.
  UIScrollView* ScrollView() const { return scroll_view_; }
  UIListView* ListView() const { return list_view_; }
  int32_t CountVisible() const { return int32_t(visible_.size()); }
  Record2* VisibleAt(int32_t index) const {
    return index >= 0 && index < CountVisible() ? visible_[size_t(index)] : nullptr;
  }
  UIListItem* GroupRow(const char* group_path) const;
  UIListItem* RecordRow(const Record2* record) const;
  // The group of a group row, or null for other rows.
  const char* GroupPathOf(const UIListItem* row) const;
  void SetRowCallback(RowCallback callback) { row_callback_ = std::move(callback); }
  const char* ItemTemplate() const { return item_template_.Text(); }
  const char* GroupTemplate() const { return group_template_.Text(); }

  // The default length of an inserted phrase generator, shown and set by
  // the "Generators" group rows.
  static int32_t default_generator_bars;
  static int32_t default_generator_beats;

  // The list's selection callback lands here (kinds as the list reports them).
  void ListEvent(int32_t kind, int32_t index);

 private:
  struct GroupRowInfo {
    std::string path;
    int32_t node_id;
  };

  void SortVisible();
  void FilterRecords();
  UIListItem* MakeGroupRow(const std::string& path, int32_t node_id, UIListItem* parent);
  void AddGeneratorBoxes(UIListItem* row);
  void PostSelection(Record2* record, bool invoked);
  void SyncSelectionMarks();
  static void SetTemplate(PString& field, const char* text);
  // The views went with their window: the browser keeps its records and
  // templates but has nothing to show them in.
  bool ViewsGone() const { return views_alive_.expired(); }

  Database2* db_;
  int32_t style_;
  uint32_t what_;
  PContext* target_;
  std::vector<Record2*> visible_;
  UIListView* list_view_ = nullptr;
  UIScrollView* scroll_view_ = nullptr;
  RowCallback row_callback_;
  PString item_template_{"{name}"};
  PString group_template_{"{group}"};
  PString sort_template_{"{group}/{name}"};
  PString condition_template_;
  PString name_filter_;
  PFont* font_ = nullptr;
  PFont* bold_font_ = nullptr;
  // Group rows of the current build: row → its path and node.
  std::unordered_map<const UIListItem*, GroupRowInfo> group_rows_;
  std::unordered_map<std::string, UIListItem*> group_row_by_path_;
  std::unordered_map<const Record2*, UIListItem*> record_rows_;
  bool rebuilding_ = false;
  std::weak_ptr<void> views_alive_;
};

// Makes the browser view of the database, which becomes its browser (the
// database owns it). Style bits as DatabaseBrowserView's; what and target
// receive selection messages.
DatabaseBrowserView* CreateDatabaseBrowser(Database2* db, int32_t style, uint32_t what,
                                           PContext* target);
