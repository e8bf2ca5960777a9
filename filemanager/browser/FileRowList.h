#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ui/view/UIView.h"

struct FileEntry;
class FolderSettings;
class PMessage;
class UIEditorPanel;
class UIListHeader;
class UIListView;

// A tab's file list: the column header over one row per shown entry, each
// row holding a cell (or plain text) per column. The list places only the
// rows in view; an entry-to-row hash serves the updates of single entries.
//
// Thread: the window's looper thread under the window lock. The entries
// belong to the tab's listing; SetRows is called again whenever it changes,
// and ClearRows before the listing frees or moves its entries (the rows
// point back into them).
class FileRowList : public UIView {
 public:
  // Bits 30 and 31 of an entry's flags hold a row's expanded and selected states.
  static constexpr uint32_t kRowSelected = 0x80000000u;

  // `settings` (the tab's, not owned) give the columns and the zoom and
  // must outlive the list. `drag_over_wait`: microseconds before a folder
  // row dragged over opens.
  FileRowList(FolderSettings* settings, int64_t drag_over_wait);
  ~FileRowList() override;

  void SetRows(std::vector<FileEntry*> rows);
  void ClearRows();
  int32_t CountRows() const { return int32_t(rows_.size()); }
  FileEntry* RowAt(int32_t index) const;
  // The row of an entry, or -1.
  int32_t RowOf(const FileEntry* entry) const;
  // Redraws the entry's row when it is in view.
  void UpdateEntry(const FileEntry* entry);
  // The entry's extraction finished: previews reload, other rows get the
  // content cell they lacked.
  void ExtractionFinished(const FileEntry* entry);

  // The row's rectangle at the current scroll position (window coordinates).
  PRect RowFrame(int32_t index) const;
  float RowHeight() const;
  float ScrollTop() const;
  void ScrollToY(float y);
  // The rows placed at the current scroll position (first, count).
  void RowsInView(int32_t* first, int32_t* count) const;
  // The names of the rows in view.
  std::vector<std::string> NamesInView() const;
  // Index of the row at a point, -1 where there is none.
  int32_t RowAtPoint(PPoint point) const;

  int32_t CountSelected() const;
  void SelectOnly(int32_t index);

  UIListHeader* Header() const { return header_; }
  UIListView* List() const { return list_; }

  std::function<void(FileEntry*, int32_t modifiers)> invoke_handler;
  std::function<void()> selection_handler;
  // Files dropped on the list: the entry of the row under the drop point,
  // null below the last row.
  std::function<void(PMessage*, FileEntry*)> drop_handler;
  // Told the names drawn whenever they differ from the last drawing's.
  std::function<void(const std::vector<std::string>&)> drawn_handler;
  // The sort, the filters or the columns changed: the owner sorts again
  // and calls SetRows.
  std::function<void()> order_changed;

  // Presses that reach the list itself (below the last row, or sent here
  // directly) select and open as a row's press does.
  void Draw(PBitmap& canvas) override;
  void MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) override;

 private:
  class RowsView;
  friend class RowsView;

  void SyncColumns();
  UIEditorPanel* MakeRow(FileEntry* entry, int32_t index);
  void FillRow(UIEditorPanel* row, FileEntry* entry);
  void RowsDrawn();
  void Refit();
  static void ListEvent(UIListView* list, int32_t code, int32_t argument);

  FolderSettings* settings_;
  int64_t drag_over_wait_;
  UIListHeader* header_ = nullptr;
  RowsView* list_view_ = nullptr;
  UIListView* list_ = nullptr;
  std::vector<FileEntry*> rows_;
  std::unordered_map<const FileEntry*, int32_t> row_of_;
  uint64_t generation_ = 1;  // counts SetRows calls
  uint64_t drawn_generation_ = 0;
  int32_t drawn_first_ = -1, drawn_count_ = -1;
};
