#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "filemanager/model/FileEntry.h"
#include "filemanager/filelist/RowSource.h"
#include "ui/view/UIView.h"

struct FileEntry;
class FolderSettings;
class PMessage;
class UIEditorPanel;
class UIListHeader;

// A tab's file list: the column header over one row per shown entry, each
// row holding a cell (or plain text) per column. Rows are all one height,
// so the scroll range and every row's place follow from the count; views
// exist only for the rows in view and are given to other entries as the
// list scrolls. What a row keeps per entry (its selection) lives in the
// entry's flags; an entry-to-row index serves the updates of single
// entries.
//
// Thread: the window's looper thread under the window lock. The entries
// belong to the tab's listing; SetRows is called again whenever it changes,
// and ClearRows before the listing frees or moves its entries (the rows
// point back into them).
class FileRowList : public UIView, public UIRowSource {
 public:
  // Bits 30 and 31 of an entry's flags hold a row's expanded and selected states.
  static constexpr uint32_t kRowSelected = kEntrySelectedRow;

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

  // The row's rectangle at the current scroll position (window coordinates),
  // also for rows out of view.
  PRect RowFrame(int32_t index) const;
  // The height of every row (0 while there are none).
  float RowHeight() const;
  float ScrollTop() const;
  void ScrollToY(float y);
  // The rows inside the list's frame at the current scroll position (first,
  // count).
  void RowsInView(int32_t* first, int32_t* count) const;
  // The names of the rows in view.
  std::vector<std::string> NamesInView() const;
  // Index of the row at a point, -1 where there is none.
  int32_t RowAtPoint(PPoint point) const;
  // The view showing a row, null for a row out of view.
  UIEditorPanel* RowViewAt(int32_t index) const;
  // The row views that exist (those in view and the spare ones).
  int32_t CountRowViews() const { return int32_t(views_.size() + spare_.size()); }

  int32_t CountSelected() const;
  // Selects the row alone (-1: none).
  void SelectOnly(int32_t index);
  // Sets or clears a row's selection in its entry; the views follow at the
  // next SelectionChanged, so a run of changes draws once.
  void SetSelected(int32_t index, bool on);
  void SetAllSelected(bool on);
  // The views follow their entries' selection and the list is redrawn.
  void SelectionChanged();
  // True when the whole row lies inside the list's frame.
  bool IsRowFullyVisible(int32_t index) const;
  // Scrolls the row into view: to the top (mode 1) or the bottom (2) when
  // it is not wholly in view; centred with mode 0.
  void Reveal(int32_t index, int32_t mode);

  // The rows as their cells see them: every shown entry, also those out of
  // view.
  int32_t CountRowEntries() const override { return CountRows(); }
  FileEntry* RowEntryAt(int32_t index) const override { return RowAt(index); }
  bool IsRowEntrySelected(int32_t index) const override;
  void RedrawRows() override;
  UIView* RowsHolder() override { return this; }
  void RowRenamed(const PString& old_path, const PString& new_name, bool renamed) override {
    if (renamed_handler) renamed_handler(old_path, new_name, renamed);
  }
  bool TakesRenames(const PString& old_path) const override {
    return renamed_handler && takes_renames && takes_renames(old_path);
  }

  // The distinct tags of the shown entries (name and kind), in the order
  // first met, without '_' names and "Content": what the columns chooser
  // offers.
  void CollectTags(std::vector<std::pair<PString, uint16_t>>* tags) const;

  UIListHeader* Header() const { return header_; }
  // The area the rows are drawn in.
  UIView* RowsArea() const;

  std::function<void(FileEntry*, int32_t modifiers)> invoke_handler;
  std::function<void()> selection_handler;
  // A secondary click: on a row (selected first unless it was already) or,
  // with a null entry, on the background below the rows.
  std::function<void(FileEntry*)> context_handler;
  // Files dropped on the list: the entry of the row under the drop point,
  // null below the last row.
  std::function<void(PMessage*, FileEntry*)> drop_handler;
  // Told the names drawn whenever they differ from the last drawing's.
  std::function<void(const std::vector<std::string>&)> drawn_handler;
  // Called once, after the next drawing of the rows (during the window's
  // drawing: what it starts belongs on the looper), then dropped.
  std::function<void()> after_drawn;
  // Told one line a row in view whenever the lines differ from the last
  // drawing's (cells filled in later too): the cells' texts, then the window
  // frames of the cells' views ("l,t,r,b", empty for plain text), all joined
  // by tabs.
  std::function<void(const std::vector<std::string>&)> cells_handler;
  // A row's name cell renamed its file in place (or failed to): the old
  // full path, the new name.
  std::function<void(const PString& old_path, const PString& new_name, bool renamed)>
      renamed_handler;
  // Whether renamed_handler has the entry at the path take its new name
  // (its folder's model tells every view); unset: the name cell renames it.
  std::function<bool(const PString& old_path)> takes_renames;
  // The sort, the filters or the columns changed: the owner sorts again
  // and calls SetRows.
  std::function<void()> order_changed;

  // Presses on a row or below the last one: a click selects the row alone,
  // with Ctrl toggles it, with Shift selects from the last clicked row; a
  // double click opens it.
  void Draw(PBitmap& canvas) override;
  void MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) override;

 private:
  class RowsView;
  class Row;
  friend class RowsView;
  friend class Row;

  void SyncColumns();
  void FillRow(UIEditorPanel* row, FileEntry* entry);
  // Gives a view to the row at `index`: its entry, cells, stripe,
  // selection and drag-over opening.
  void BindRow(Row* row, int32_t index);
  // Takes a view off its entry and out of sight, keeping it for reuse.
  void UnbindRow(Row* row);
  Row* NewRow();
  // The view of a row in view as last placed, or null.
  Row* ViewOf(int32_t index) const;
  // Makes the views of the rows in view and places them (nothing when the
  // frame, the scroll position and the rows are as at the last call).
  void PlaceRows();
  // The row height, measured on a row view of the first entry when unknown.
  float Pitch() const;
  void UpdateScrollRange() const;
  void IndexRows();
  // Brings the row views' selected state to their entries' flags.
  void SyncViewSelection();
  void RowsDrawn();
  std::vector<std::string> CellsInView() const;
  void Refit();

  FolderSettings* settings_;
  int64_t drag_over_wait_;
  UIListHeader* header_ = nullptr;
  RowsView* list_view_ = nullptr;
  std::vector<FileEntry*> rows_;
  // Entry to row: by position when the entries lie in one array (4 bytes
  // an entry), else hashed.
  uintptr_t index_base_ = 0;
  std::vector<int32_t> dense_index_;
  std::unordered_map<const FileEntry*, int32_t> sparse_index_;
  // Views of the rows in view, in row order from views_first_; spare views
  // wait out of sight.
  std::vector<Row*> views_;
  std::vector<Row*> spare_;
  int32_t views_first_ = 0;
  bool views_stale_ = true;
  PRect placed_frame_{0, 0, -1, -1};
  float placed_scroll_ = -1;
  float placed_pitch_ = -1;
  mutable float pitch_ = 0;
  int32_t anchor_ = -1;  // the last row clicked without Shift
  uint64_t generation_ = 1;  // counts SetRows calls
  uint64_t drawn_generation_ = 0;
  int32_t drawn_first_ = -1, drawn_count_ = -1;
  std::vector<std::string> drawn_cells_;
};
