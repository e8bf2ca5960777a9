#include "filemanager/browser/FileRowList.h"

#include <algorithm>
#include <cstring>

#include "filemanager/browser/ColumnCells.h"
#include "filemanager/filelist/UIEditorPanel.h"
#include "filemanager/filelist/UIListCells.h"
#include "filemanager/filelist/UIListHeader.h"
#include "filemanager/model/FileEntry.h"
#include "filemanager/model/FileHeader.h"
#include "filemanager/model/FolderSettings.h"
#include "graphics/raster/Blits.h"
#include "graphics/raster/ColorMath.h"
#include "ui/color/ColorThemes.h"
#include "ui/controls/UILists.h"

// The list of rows; tells its owner after each drawing which rows it drew.
class FileRowList::RowsView : public UIListView {
 public:
  explicit RowsView(FileRowList* owner)
      : UIListView(kListFlat | kListBackgroundDeselects), owner_(owner) {}
  FileRowList* Owner() const { return owner_; }
  void DrawAfterChildren(PBitmap& canvas) override {
    UIListView::DrawAfterChildren(canvas);
    owner_->RowsDrawn();
  }

 private:
  FileRowList* owner_;
};

FileRowList::FileRowList(FolderSettings* settings, int64_t drag_over_wait)
    : UIView(2, "filerows", 1, 0), settings_(settings), drag_over_wait_(drag_over_wait) {
  SetSpacing(0);
  header_ = new UIListHeader(settings_);
  list_view_ = new RowsView(this);
  list_ = list_view_;
  list_->SetSelectionCallback(&FileRowList::ListEvent);
  list_->SetMetrics(0, 0, 0);
  list_->AcceptedDropCodes()[1] = kFileDropCode;
  list_->drop_onto_row = [this](UIListView*, PMessage* message, UIListItem* row) {
    auto* panel = dynamic_cast<UIEditorPanel*>(row);
    if (drop_handler) drop_handler(message, panel ? panel->Entry() : nullptr);
  };
  list_->horizontal_offset_changed = [this](float x) { header_->SetScrollOffset(x); };
  header_->width_changed = [this](UIListHeader*, int32_t) { Refit(); };
  header_->zoom_changed = [this](UIListHeader*, float) { Refit(); };
  auto reorder = [this] {
    if (order_changed) order_changed();
  };
  header_->sort_changed = [reorder](UIListHeader*, int32_t) { reorder(); };
  header_->filter_changed = [reorder](UIListHeader*) { reorder(); };
  header_->columns_changed = [this](UIListHeader*) {
    // Every row holds one cell per column: they are made again.
    ClearRows();
    if (order_changed) order_changed();
  };
  // The column options, the columns chooser and the presets menu are
  // pop-ups of their own; until they exist the presses open nothing.
  header_->open_column_options = [](UIListHeader*, int32_t, PPoint) {};
  header_->open_columns_chooser = [](UIListHeader*, int32_t, PPoint) {};
  header_->open_presets_menu = [](UIListHeader*, int32_t, PPoint) {};
  SyncColumns();
  // The header's columns begin after its presets button: a gutter as wide
  // keeps the rows' cells under their titles.
  const float gutter = header_->PresetsRect().Width();
  auto* gutter_view = new UIView(0, gutter, gutter, 0, 6000, 0, 0);
  auto* rows_box = new UIView(1, "rows", 1, 0);
  rows_box->SetSpacing(0);
  rows_box->AddChildren({gutter_view, list_});
  AddChild(header_);
  AddChild(rows_box);
  SetFlags(Flags() | kViewDraws);
}

void FileRowList::Draw(PBitmap& canvas) {
  FillRect(canvas, Frame(), 0, ResolveColorWord(kRoleListBackground));
}

FileRowList::~FileRowList() = default;

void FileRowList::SyncColumns() {
  const HeaderList& headers = settings_->headers;
  bool same = header_->CountColumns() == headers.CountItems();
  for (int32_t i = 0; same && i < headers.CountItems(); i++)
    same = header_->ColumnAt(i).header == headers.ItemAt(i);
  if (same) return;
  while (header_->CountColumns() > 0) header_->RemoveColumn(header_->ColumnAt(0).header);
  for (int32_t i = 0; i < headers.CountItems(); i++) {
    FileHeader* h = headers.ItemAt(i);
    header_->AddColumn(h->GetTitle(), h, -1);
  }
}

void FileRowList::FillRow(UIEditorPanel* row, FileEntry* entry) {
  const HeaderList& headers = settings_->headers;
  for (int32_t c = 0; c < headers.CountItems(); c++) {
    FileHeader* h = headers.ItemAt(c);
    if (UIView* cell = MakeFileListCell(*h, *entry)) {
      row->AddEditor(-1, cell, h);
    } else {
      // Outside text: the row draws it plain.
      const ColumnCell text = MakeColumnCell(*entry, *h);
      row->AddEntry(-1, text.text.Text(), h, kEntryRowColor, 0);
    }
  }
}

UIEditorPanel* FileRowList::MakeRow(FileEntry* entry, int32_t index) {
  auto* row = new UIEditorPanel(nullptr, entry, &settings_->headers, nullptr);
  FillRow(row, entry);
  row->SetStriped(index & 1);
  row->BindSelectionMask(&entry->flags, kRowSelected);
  if (entry->flags & (kEntryFolder | kEntryDrive)) {
    row->SetDragOverFunction(
        [this](UIEditorPanel* over) {
          if (invoke_handler && over->Entry()) invoke_handler(over->Entry(), 0);
        },
        drag_over_wait_);
  }
  list_->InsertItem(row, -1, nullptr, false);
  if (entry->flags & kRowSelected) row->Select();
  row->FitHeight(settings_->zoom);
  return row;
}

void FileRowList::ClearRows() {
  if (list_->CountItems() > 0) list_->ClearItems(0, true);
  rows_.clear();
  row_of_.clear();
  generation_++;
}

void FileRowList::SetRows(std::vector<FileEntry*> rows) {
  ClearRows();
  SyncColumns();
  rows_ = std::move(rows);
  row_of_.reserve(rows_.size());
  for (size_t i = 0; i < rows_.size(); i++) {
    row_of_[rows_[i]] = int32_t(i);
    MakeRow(rows_[i], int32_t(i));
  }
  list_->LayoutSoon(0);
  Invalidate(true);
}

void FileRowList::Refit() {
  for (int32_t i = 0; i < list_->CountItems(); i++)
    if (auto* row = dynamic_cast<UIEditorPanel*>(list_->ItemAt(i))) row->FitHeight(settings_->zoom);
  list_->LayoutSoon(0);
  Invalidate(true);
}

FileEntry* FileRowList::RowAt(int32_t index) const {
  if (index < 0 || index >= int32_t(rows_.size())) return nullptr;
  return rows_[size_t(index)];
}

int32_t FileRowList::RowOf(const FileEntry* entry) const {
  const auto found = row_of_.find(entry);
  return found == row_of_.end() ? -1 : found->second;
}

void FileRowList::UpdateEntry(const FileEntry* entry) {
  const int32_t row = RowOf(entry);
  if (row < 0) return;
  // The plain texts were taken when the row was made: a renamed or
  // recounted entry gets its cells again.
  if (auto* panel = dynamic_cast<UIEditorPanel*>(list_->ItemAt(row))) {
    while (panel->EntryCount() > 0) panel->RemoveEntry(0);
    FillRow(panel, rows_[size_t(row)]);
    panel->FitHeight(settings_->zoom);
    panel->FitWidth(panel->Frame().Width());
  }
  int32_t first = 0, count = 0;
  RowsInView(&first, &count);
  if (row < first || row >= first + count) return;
  list_->InvalidateRect(RowFrame(row), true, 0);
}

void FileRowList::ExtractionFinished(const FileEntry* entry) {
  const int32_t index = RowOf(entry);
  auto* row = index < 0 ? nullptr : dynamic_cast<UIEditorPanel*>(list_->ItemAt(index));
  if (!row) return;
  if (row->ReloadContent() == 0) {
    const HeaderList& headers = settings_->headers;
    for (int32_t c = 0; c < row->EntryCount() && c < headers.CountItems(); c++) {
      FileHeader* h = headers.ItemAt(c);
      if (h->info_kind != kHeaderContent || row->EntryAt(c).view) continue;
      if (UIView* cell = MakeFileListCell(*h, *rows_[size_t(index)])) {
        row->SetRowEditor(c, cell);
        row->FitWidth(row->Frame().Width());
      }
    }
  }
  list_->InvalidateRect(RowFrame(index), true, 0);
}

PRect FileRowList::RowFrame(int32_t index) const {
  UIListItem* item = index < 0 ? nullptr : list_->ItemAt(index);
  return item ? list_->RowRect(item) : PRect();
}

float FileRowList::RowHeight() const {
  return list_->CountItems() > 0 ? RowFrame(0).Height() : 0;
}

float FileRowList::ScrollTop() const { return list_->ScrollOffset().y; }

void FileRowList::ScrollToY(float y) { list_->ScrollTo(PPoint(list_->ScrollOffset().x, y), true); }

void FileRowList::RowsInView(int32_t* first, int32_t* count) const {
  *first = 0;
  *count = 0;
  if (list_->CountItems() == 0 || list_->Frame().Height() <= 0) return;
  *first = list_->FirstRowInView();
  *count = list_->LastRowInView() - *first + 1;
}

std::vector<std::string> FileRowList::NamesInView() const {
  std::vector<std::string> names;
  int32_t first = 0, count = 0;
  RowsInView(&first, &count);
  for (int32_t i = first; i < first + count; i++)
  {
    const FileEntry* entry = rows_[size_t(i)];
    names.emplace_back(entry->name, strnlen(entry->name, sizeof(entry->name)));
  }
  return names;
}

int32_t FileRowList::RowAtPoint(PPoint point) const {
  const int32_t row = list_->RowAt(point);
  return row >= 0 && row < CountRows() ? row : -1;
}

int32_t FileRowList::CountSelected() const {
  int32_t n = 0;
  for (const FileEntry* entry : rows_)
    if (entry->flags & kRowSelected) n++;
  return n;
}

void FileRowList::SelectOnly(int32_t index) {
  for (int32_t i = 0; i < list_->CountItems(); i++) {
    UIListItem* item = list_->ItemAt(i);
    if (i == index)
      item->Select();
    else
      item->Deselect();
  }
  // Entries without a row yet keep the same state.
  for (size_t i = 0; i < rows_.size(); i++)
    if (int32_t(i) != index) rows_[i]->flags &= ~kRowSelected;
  list_->Invalidate(true);
  if (selection_handler) selection_handler();
}

void FileRowList::RowsDrawn() {
  if (!drawn_handler) return;
  int32_t first = 0, count = 0;
  RowsInView(&first, &count);
  if (drawn_generation_ == generation_ && drawn_first_ == first && drawn_count_ == count) return;
  drawn_generation_ = generation_;
  drawn_first_ = first;
  drawn_count_ = count;
  drawn_handler(NamesInView());
}

void FileRowList::ListEvent(UIListView* list, int32_t code, int32_t argument) {
  FileRowList* self = static_cast<RowsView*>(list)->Owner();
  if (code == kListEventInvoked) {
    if (argument >= 0 && argument < self->CountRows() && self->invoke_handler)
      self->invoke_handler(self->rows_[size_t(argument)], 0);
  } else if (code == 2 || code == 3) {
    if (self->selection_handler) self->selection_handler();
  }
}

void FileRowList::MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) {
  const int32_t row = RowAtPoint(point);
  if (buttons != 1) return;
  SelectOnly(row);
  if (row >= 0 && clicks == 2 && invoke_handler) invoke_handler(rows_[size_t(row)], modifiers);
}
