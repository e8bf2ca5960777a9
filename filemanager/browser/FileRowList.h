#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ui/view/UIView.h"

struct FileEntry;
class PFont;

// The least form of a tab's file list: one plain-text row per shown entry,
// drawn only for the rows in view (no view per row), with an entry-to-row
// hash for the updates of single entries. The full file list replaces it.
//
// Thread: the window's looper thread under the window lock. The entries
// belong to the tab's listing; SetRows is called again whenever it changes.
class FileRowList : public UIView {
 public:
  // Bits 30 and 31 of an entry's flags hold a row's expanded and selected states.
  static constexpr uint32_t kRowSelected = 0x80000000u;
  static constexpr uint32_t kTextRole = 0xf90000;
  static constexpr uint32_t kSelectedTextRole = 0xfa0000;
  static constexpr uint32_t kBackgroundRole = 0xf60000;
  static constexpr uint32_t kSelectedBackgroundRole = 0xf70000;

  FileRowList();
  ~FileRowList() override;

  void SetRows(std::vector<FileEntry*> rows);
  int32_t CountRows() const { return int32_t(rows_.size()); }
  FileEntry* RowAt(int32_t index) const;
  // The row of an entry, or -1.
  int32_t RowOf(const FileEntry* entry) const;
  // Redraws the entry's row when it is in view.
  void UpdateEntry(const FileEntry* entry);

  float RowHeight() const { return row_height_; }
  float ScrollTop() const { return top_; }
  void ScrollToY(float y);
  // The rows drawn at the current scroll position (first, count).
  void RowsInView(int32_t* first, int32_t* count) const;
  // The names of the rows in view, as drawn.
  std::vector<std::string> NamesInView() const;
  // Index of the row at a point, -1 below the last.
  int32_t RowAtPoint(PPoint point) const;

  int32_t CountSelected() const;
  void SelectOnly(int32_t index);

  std::function<void(FileEntry*, int32_t modifiers)> invoke_handler;
  std::function<void()> selection_handler;
  // Told the names drawn whenever they differ from the last drawing's.
  std::function<void(const std::vector<std::string>&)> drawn_handler;

  void Draw(PBitmap& canvas) override;
  void MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) override;
  void MouseWheel(PPoint point, float delta, int32_t modifiers) override;

 private:
  float MaxTop() const;

  std::vector<FileEntry*> rows_;
  std::unordered_map<const FileEntry*, int32_t> row_of_;
  float top_ = 0;
  float row_height_ = 18;
  float baseline_ = 0;
  uint64_t generation_ = 1;  // counts SetRows calls
  uint64_t drawn_generation_ = 0;
  int32_t drawn_first_ = -1, drawn_count_ = -1;
};
