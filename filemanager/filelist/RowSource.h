#pragma once

#include <cstdint>
#include <memory>

#include "framework/support/PString.h"

class UIListView;
class UIView;
struct FileEntry;

// The list that holds a file list's rows, as its cells see it: every entry
// in row order (also those whose rows have no view at the moment), which
// of them are selected, and a redraw. A list view of rows and a list that
// keeps views only for the rows in sight both answer it. Looper thread of
// the list's window.
class UIRowSource {
 public:
  virtual ~UIRowSource() = default;

  virtual int32_t CountRowEntries() const = 0;
  virtual FileEntry* RowEntryAt(int32_t index) const = 0;
  virtual bool IsRowEntrySelected(int32_t index) const = 0;
  // Draws the rows again after their entries changed.
  virtual void RedrawRows() = 0;
  // The view the source lives as long as: check its liveness before using a
  // source kept past the event that found it.
  virtual UIView* RowsHolder() = 0;
  // Told after every in-place rename of one of its rows, with the old full
  // path, the new name and whether the file was renamed: a list whose row
  // may be out of sight by then updates its entry itself.
  virtual void RowRenamed(const PString& old_path, const PString& new_name, bool renamed) {}
  // Whether RowRenamed has the entry at `old_path` and its record take the
  // new name (a list over a folder's model, which every view of the folder
  // follows); otherwise the name cell renames them.
  virtual bool TakesRenames(const PString& old_path) const { return false; }

  virtual bool AnyRowSelected() const;
  // The entries of the selected rows, or of every row when none is
  // selected, in row order.
  template <typename Visit>
  void ForSelectedOrAll(Visit visit) const {
    const bool only_selected = AnyRowSelected();
    for (int32_t i = 0; i < CountRowEntries(); i++) {
      FileEntry* entry = RowEntryAt(i);
      if (entry && (!only_selected || IsRowEntrySelected(i))) visit(entry);
    }
  }
};

// A list view's rows as a source (rows that are not file-list rows are
// passed over).
std::shared_ptr<UIRowSource> ListViewRowSource(UIListView* list);
