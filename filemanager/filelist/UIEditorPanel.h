#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "framework/support/PString.h"
#include "ui/controls/UIListItem.h"

class FileHeader;
class HeaderList;
class PFont;
class PStyledText;
struct TimerEntry;
class UIRowSource;
struct FileEntry;

// Row background and text colours, and the tint of a folder row that files
// are dragged over.
constexpr uint32_t kDragOverTint = 0x40089efd;
constexpr uint32_t kStripeOnLight = 0x10000000;
constexpr uint32_t kStripeOnDark = 0x10ffffff;
constexpr int32_t kStripeLightLuminance = 140;
// Entry colour words: 0 the row's text colour, 1 colour 0.
constexpr uint32_t kEntryRowColor = 0;
constexpr uint32_t kEntryColorZero = 1;
// Default wait before a folder row dragged over opens (microseconds).
constexpr int64_t kDefaultDragOverWait = 1000000;

// One row of a file list: the list item of one entry, holding one cell view
// or plain text per column of the tab's columns, in column order. It paints
// the background, places the cells at the column widths, draws the plain
// texts, tells the cells where text goes, and fits its height to the zoom.
// Looper thread, under the window lock.
class UIEditorPanel : public UIListItem {
 public:
  struct RowEntry {
    UIView* view = nullptr;  // a child of the row
    PString label;
    uint32_t color = kEntryRowColor;
    int64_t value = 0;
    FileHeader* header = nullptr;  // not owned
    uint8_t kind = 10;
  };
  using DragOverFunction = std::function<void(UIEditorPanel*)>;

  // `columns` (the tab's headers, not owned) give the column widths and must
  // outlive the row; the entry gets a pointer back to the row.
  UIEditorPanel(void* user_data, FileEntry* entry, const HeaderList* columns, PFont* font);
  ~UIEditorPanel() override;

  void AddEntry(int32_t index, const char* label, FileHeader* header, uint32_t color,
                int64_t value);
  void AddEditor(int32_t index, UIView* view, FileHeader* header);
  void SetRowEditor(int32_t index, UIView* view);
  void RemoveEntry(int32_t index);
  int32_t EntryCount() const { return int32_t(fEntries.size()); }
  const RowEntry& EntryAt(int32_t index) const { return fEntries[size_t(index)]; }

  void FitHeight(float zoom_height);
  // Gives the row the tab's width, keeping its height (after a cell was put
  // into a row already laid out).
  void FitWidth(float width);
  // The entry's extraction finished: the content previews take the new blob
  // (the old block is freed by the re-extraction; each preview holds its
  // own copy until then). Answers how many previews took a new one.
  int32_t ReloadContent();
  // Where a cell's text starts inside it: the inset, plus the outline indent
  // unless skipped (every column but the first skips it).
  float TextX(bool skip_indent) const;
  float TextTop() const { return fTextTop; }
  float TextInset() const { return fTextInset; }
  float ZoomHeight() const { return fZoomHeight; }
  FileEntry* Entry() const { return fEntry; }
  // Gives the row to another entry (a list that keeps views only for the
  // rows in view reuses them): the back pointers move, a drag-over wait
  // stops. The cells are the caller's to make again.
  void SetEntry(FileEntry* entry);
  const HeaderList* Columns() const { return fColumns; }
  PFont* RowFont() const { return fFont; }
  // The Name column's cell starts renaming in place, or opens the
  // rename-multiple dialog; false without a Name cell.
  bool FindNameEditor();
  // Places the cell views in their columns, as drawing the row does.
  void PlaceCells();
  bool OpenRenameMultiple();
  // The list holding the row: its list view's rows, else the nearest view
  // around it that is a row source; null outside a list. A source that is
  // a view is not owned by the pointer.
  std::shared_ptr<UIRowSource> RowSource();
  void SetStriped(bool striped) { fStriped = striped; }
  bool IsStriped() const { return fStriped; }
  bool IsDraggedOver() const { return fDragOver; }
  // Only rows of folders and drives get one; the wait comes from the
  // application's "drag_over_folder_wait" (0: the tint alone).
  void SetDragOverFunction(DragOverFunction function, int64_t wait_microseconds);
  // The row's colours resolved now: background and text.
  uint32_t BackgroundColor() const;
  uint32_t TextColor() const;

  void DetachedFromWindow() override;
  void Draw(PBitmap& canvas) override;
  void MouseMoved(PPoint point, int32_t transit, PMessage* drag) override;
  void WatchedMouseUp(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) override;
  void ComputePreferredSize() override;
  void HelpRequested(PPoint point) override;

 private:
  static void PlaceCell(UIView* view, const PRect& column);
  float ColumnWidth(int32_t index) const;
  float Indent() const;
  void CancelDragOverTimer();

  std::vector<RowEntry> fEntries;
  FileEntry* fEntry;
  const HeaderList* fColumns;
  PFont* fFont;
  std::unique_ptr<PStyledText> fText;
  float fTextTop = 0;
  float fTextInset = 8;
  float fZoomHeight = 0;
  bool fStriped = false;
  bool fDragOver = false;
  DragOverFunction fDragOverFunction;
  int64_t fDragOverWait = kDefaultDragOverWait;
  TimerEntry* fDragOverTimer = nullptr;
};
