#include "filemanager/browser/detail/FileRowList.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_set>

#include "filemanager/browser/detail/ColumnCells.h"
#include "filemanager/filelist/ColumnChooser.h"
#include "filemanager/filelist/ColumnOptions.h"
#include "filemanager/filelist/ColumnPresets.h"
#include "filemanager/filelist/UIEditorPanel.h"
#include "filemanager/filelist/UIListCells.h"
#include "filemanager/filelist/UIListHeader.h"
#include "filemanager/model/FileEntry.h"
#include "filemanager/model/FileHeader.h"
#include "filemanager/model/FileRecord.h"
#include "filemanager/model/FileTag.h"
#include "filemanager/model/FolderSettings.h"
#include "graphics/raster/Blits.h"
#include "graphics/raster/ColorMath.h"
#include "ui/color/ColorThemes.h"
#include "ui/controls/UIListView.h"
#include "ui/window/UIEvents.h"

namespace {
// The rows area places its row views itself (no box layout).
constexpr int32_t kOwnPlacement = 5;
// The mouse-button mask of a secondary (right) click.
constexpr int32_t kSecondaryButton = 2;
constexpr uint32_t kRowsAreaFlags =
    kViewDrawsAfterChildren | kViewDragClip | kViewDraws | kViewWantsMouse;
// Rows a wheel notch scrolls.
constexpr float kWheelRows = 3;
// The most a zoom adds to a row's height (pixels).
constexpr float kMaxZoom = 1000;
// Spare row views kept beyond those in view.
constexpr size_t kMaxSpareRows = 16;
// Where views out of use wait: far outside any frame, so drawing and hit
// tests pass them by.
constexpr float kOutOfSight = -1000000;
}  // namespace

// The area the rows are drawn in: its scroll range is the row count times
// the row height, and only the rows inside its frame have views.
class FileRowList::RowsView : public UIView {
 public:
  explicit RowsView(FileRowList* owner)
      : UIView(PRect(0, 0, 1, 1), nullptr, kRowsAreaFlags, 1, 6000, 1, 6000, 0, 0),
        owner_(owner) {
    SetOrientation(kOwnPlacement);
    SetScrollRange(PRect(0, 0, 1, 0), 1, 1, false);
    AcceptedDropCodes()[1] = kFileDropCode;
  }
  // A drop on a row goes to its entry; below the rows, to the list's folder.
  void MessageDropped(PPoint point, PMessage* message) override {
    if (!message || message->what != kFileDropCode || !owner_->drop_handler) return;
    const int32_t row = owner_->RowAtPoint(point);
    owner_->drop_handler(message, row >= 0 ? owner_->RowAt(row) : nullptr);
  }
  void Draw(PBitmap& canvas) override {
    // Children draw after this: the rows stand in their places in time.
    owner_->PlaceRows();
    FillRect(canvas, Frame(), 0, ResolveColorWord(kRoleListBackground));
  }
  void DrawAfterChildren(PBitmap&) override { owner_->RowsDrawn(); }
  bool Layout(float, float) override {
    owner_->PlaceRows();
    return false;
  }
  void UpdateSizeLimits() override {
    float width = 0, height = 0;
    GetPreferredSize(&width, &height);
    if (width < 0) {
      SetPreferredSize(1, 1);
    } else {
      SetPreferredSize(Frame().Width(), Frame().Height());
    }
    ApplySizeRules();
  }
  void ScrollTo(PPoint point, bool clamp) override {
    owner_->UpdateScrollRange();
    // Clamped here first: far beyond the end a float offset loses the
    // precision the clamp needs.
    if (clamp) {
      PRect range;
      GetScrollRange(&range, nullptr, nullptr);
      point.y = std::clamp(point.y, 0.0f, std::max(0.0f, range.bottom - Frame().Height()));
    }
    UIView::ScrollTo(PPoint(0, point.y), clamp);
    owner_->PlaceRows();
    Invalidate(false);
  }
  void MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) override {
    owner_->MouseDown(point, buttons, clicks, modifiers);
  }
  void MouseWheel(PPoint, float delta, int32_t) override {
    owner_->ScrollToY(owner_->ScrollTop() - delta * kWheelRows * owner_->RowHeight());
  }

 private:
  FileRowList* owner_;
};

// A row view; presses and the wheel go to the list, which knows the row by
// the point.
class FileRowList::Row : public UIEditorPanel {
 public:
  Row(FileRowList* owner, const HeaderList* columns)
      : UIEditorPanel(nullptr, nullptr, columns, nullptr), owner_(owner) {}
  void MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) override {
    // The list may give this view to another entry or delete it: nothing
    // of it is used after the call.
    owner_->MouseDown(point, buttons, clicks, modifiers);
  }
  void MouseWheel(PPoint point, float delta, int32_t modifiers) override {
    owner_->list_view_->MouseWheel(point, delta, modifiers);
  }

  int32_t index = -1;

 private:
  FileRowList* owner_;
};

FileRowList::FileRowList(FolderSettings* settings, int64_t drag_over_wait)
    : UIView(2, "filerows", 1, 0), settings_(settings), drag_over_wait_(drag_over_wait) {
  SetSpacing(0);
  header_ = new UIListHeader(settings_);
  list_view_ = new RowsView(this);
  // The cells take the column widths when drawn; the rows keep the list's.
  header_->width_changed = [this](UIListHeader*, int32_t) { list_view_->Invalidate(false); };
  // The header only tells the zoom asked for: the list keeps it.
  header_->zoom_changed = [this](UIListHeader*, float zoom) {
    settings_->zoom = std::clamp(zoom, 0.0f, kMaxZoom);
    Refit();
  };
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
  header_->collect_folder_tags =
      [this](UIListHeader*, std::vector<std::pair<PString, uint16_t>>* tags) { CollectTags(tags); };
  header_->open_column_options = &ShowColumnOptions;
  header_->open_columns_chooser = &ShowColumnsChooser;
  header_->open_presets_menu = &ShowPresetsMenu;
  SyncColumns();
  // The header's columns begin after its presets button: a gutter as wide
  // keeps the rows' cells under their titles.
  const float gutter = header_->PresetsRect().Width();
  auto* gutter_view = new UIView(0, gutter, gutter, 0, 6000, 0, 0);
  auto* rows_box = new UIView(1, "rows", 1, 0);
  rows_box->SetSpacing(0);
  rows_box->AddChildren({gutter_view, list_view_});
  AddChild(header_);
  AddChild(rows_box);
  SetFlags(Flags() | kViewDraws);
}

void FileRowList::Draw(PBitmap& canvas) {
  FillRect(canvas, Frame(), 0, ResolveColorWord(kRoleListBackground));
}

FileRowList::~FileRowList() = default;

UIView* FileRowList::RowsArea() const { return list_view_; }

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
      // Outside text, and the empty cells of an entry whose status is still
      // to be read: the row draws it plain.
      const ColumnCell text = MakeColumnCell(*entry, *h);
      row->AddEntry(-1, text.text.Text(), h, kEntryRowColor, 0);
    }
  }
}

FileRowList::Row* FileRowList::NewRow() {
  auto* row = new Row(this, &settings_->headers);
  // Measuring places the text inside the row (it depends on the font only).
  row->ComputePreferredSize();
  row->MoveTo(PPoint(kOutOfSight, kOutOfSight), false);
  if (!list_view_->AddChild(row)) {
    delete row;
    return nullptr;
  }
  return row;
}

void FileRowList::BindRow(Row* row, int32_t index) {
  FileEntry* entry = rows_[size_t(index)];
  row->SetEntry(entry);
  while (row->EntryCount() > 0) row->RemoveEntry(0);
  FillRow(row, entry);
  row->index = index;
  row->SetStriped(index & 1);
  // The selection mask moves first: the state is then taken from the entry.
  row->BindSelectionMask(&entry->flags, kRowSelected);
  if (entry->flags & kRowSelected)
    row->Select();
  else
    row->Deselect();
  if (entry->flags & (kEntryFolder | kEntryDrive)) {
    row->SetDragOverFunction(
        [this](UIEditorPanel* over) {
          if (invoke_handler && over->Entry()) invoke_handler(over->Entry(), 0);
        },
        drag_over_wait_);
  } else {
    row->SetDragOverFunction(nullptr, drag_over_wait_);
  }
}

void FileRowList::UnbindRow(Row* row) {
  row->SetEntry(nullptr);
  row->BindSelectionMask(nullptr, 0);
  row->Deselect();
  while (row->EntryCount() > 0) row->RemoveEntry(0);
  row->SetDragOverFunction(nullptr, drag_over_wait_);
  row->index = -1;
  row->MoveTo(PPoint(kOutOfSight, kOutOfSight), false);
}

float FileRowList::Pitch() const {
  if (pitch_ > 0 || rows_.empty()) return rows_.empty() ? 0 : pitch_;
  // A row of the first entry is measured as the list would show it.
  auto* self = const_cast<FileRowList*>(this);
  Row* probe = nullptr;
  if (!self->spare_.empty()) {
    probe = self->spare_.back();
    self->spare_.pop_back();
  } else {
    probe = self->NewRow();
  }
  if (!probe) return 1;
  self->BindRow(probe, 0);
  float width = 0, height = 0;
  probe->GetPreferredSize(&width, &height);
  probe->ResizeTo(width, height, false);
  probe->FitHeight(settings_->zoom);
  float pitch = probe->Frame().Height();
  // Zoomed previews make rows taller; rows share one height, so every row
  // of a list with a content column takes the zoom.
  bool content = false;
  for (int32_t c = 0; c < settings_->headers.CountItems(); c++)
    content = content || settings_->headers.ItemAt(c)->info_kind == kHeaderContent;
  if (content && settings_->zoom > 0) {
    float min_w, max_w, min_h, max_h;
    probe->GetSizeLimits(&min_w, &max_w, &min_h, &max_h);
    pitch = std::max(pitch, min_h + settings_->zoom);
  }
  self->UnbindRow(probe);
  self->spare_.push_back(probe);
  pitch_ = std::max(1.0f, std::round(pitch));
  return pitch_;
}

void FileRowList::UpdateScrollRange() const {
  const PRect frame = list_view_->Frame();
  const float height = float(rows_.size()) * Pitch();
  PRect range;
  list_view_->GetScrollRange(&range, nullptr, nullptr);
  if (range != PRect(0, 0, frame.Width(), height))
    list_view_->SetScrollRange(PRect(0, 0, frame.Width(), height), 1, 1, false);
}

void FileRowList::PlaceRows() {
  const int32_t count = CountRows();
  const float pitch = Pitch();
  UpdateScrollRange();
  const PRect frame = list_view_->Frame();
  const float top = list_view_->ScrollOffset().y;
  if (!views_stale_ && frame == placed_frame_ && top == placed_scroll_ && pitch == placed_pitch_)
    return;
  int32_t first = 0, shown = 0;
  RowsInView(&first, &shown);
  // Views whose row stays in view keep it; the others go to the rows that
  // came into view.
  std::vector<Row*> next(size_t(shown), nullptr);
  std::vector<Row*> freed;
  for (Row* row : views_) {
    const int32_t index = row->index;
    if (!views_stale_ && index >= first && index < first + shown && index < count)
      next[size_t(index - first)] = row;
    else
      freed.push_back(row);
  }
  for (int32_t i = 0; i < shown; i++) {
    Row*& row = next[size_t(i)];
    if (!row) {
      if (!freed.empty()) {
        row = freed.back();
        freed.pop_back();
      } else if (!spare_.empty()) {
        row = spare_.back();
        spare_.pop_back();
      } else {
        row = NewRow();
        if (!row) continue;
      }
      BindRow(row, first + i);
    }
    const float y = frame.top - top + float(first + i) * pitch;
    row->MoveTo(PPoint(frame.left, y), false);
    if (row->Frame().Width() != frame.Width() || row->Frame().Height() != pitch)
      row->ResizeTo(frame.Width(), pitch, false);
  }
  for (Row* row : freed) {
    UnbindRow(row);
    // Past the few kept for reuse the views go (a refused lock keeps them).
    if (spare_.size() >= kMaxSpareRows && list_view_->DeleteChild(row, false) == 0) continue;
    spare_.push_back(row);
  }
  views_.clear();
  for (Row* row : next)
    if (row) views_.push_back(row);
  views_first_ = first;
  views_stale_ = false;
  placed_frame_ = frame;
  placed_scroll_ = top;
  placed_pitch_ = pitch;
  list_view_->Invalidate(false);
}

void FileRowList::ClearRows() {
  // The views point into the entries, which may go now.
  if (list_view_->RemoveAllChildren(false, true) == 0) {
    views_.clear();
    spare_.clear();
  } else {
    for (Row* row : views_) UnbindRow(row);
    spare_.insert(spare_.end(), views_.begin(), views_.end());
    views_.clear();
  }
  // The memory goes too: a tab may stay empty for long.
  std::vector<FileEntry*>().swap(rows_);
  std::vector<int32_t>().swap(dense_index_);
  std::unordered_map<const FileEntry*, int32_t>().swap(sparse_index_);
  index_base_ = 0;
  pitch_ = 0;
  views_stale_ = true;
  anchor_ = -1;
  generation_++;
  list_view_->Invalidate(false);
}

void FileRowList::SetRows(std::vector<FileEntry*> rows) {
  // The views leave the old entries now, while they are still valid.
  for (Row* row : views_) UnbindRow(row);
  spare_.insert(spare_.end(), views_.begin(), views_.end());
  views_.clear();
  SyncColumns();
  rows_ = std::move(rows);
  IndexRows();
  pitch_ = 0;
  views_stale_ = true;
  anchor_ = -1;
  generation_++;
  UpdateScrollRange();
  Invalidate(true);
}

void FileRowList::IndexRows() {
  dense_index_.clear();
  sparse_index_.clear();
  index_base_ = 0;
  if (rows_.empty()) return;
  uintptr_t low = UINTPTR_MAX, high = 0;
  for (const FileEntry* entry : rows_) {
    low = std::min(low, uintptr_t(entry));
    high = std::max(high, uintptr_t(entry));
  }
  constexpr uintptr_t kStride = sizeof(FileEntry);
  const uintptr_t span = (high - low) / kStride + 1;
  bool dense = (high - low) % kStride == 0 && span <= 2 * rows_.size() + 64;
  for (size_t i = 0; dense && i < rows_.size(); i++)
    dense = (uintptr_t(rows_[i]) - low) % kStride == 0;
  if (dense) {
    index_base_ = low;
    dense_index_.assign(size_t(span), -1);
    for (size_t i = 0; i < rows_.size(); i++)
      dense_index_[(uintptr_t(rows_[i]) - low) / kStride] = int32_t(i);
    return;
  }
  sparse_index_.reserve(rows_.size());
  for (size_t i = 0; i < rows_.size(); i++) sparse_index_[rows_[i]] = int32_t(i);
}

void FileRowList::Refit() {
  pitch_ = 0;
  views_stale_ = true;
  UpdateScrollRange();
  Invalidate(true);
}

FileEntry* FileRowList::RowAt(int32_t index) const {
  if (index < 0 || index >= int32_t(rows_.size())) return nullptr;
  return rows_[size_t(index)];
}

int32_t FileRowList::RowOf(const FileEntry* entry) const {
  if (!dense_index_.empty()) {
    const uintptr_t at = uintptr_t(entry);
    constexpr uintptr_t kStride = sizeof(FileEntry);
    if (at < index_base_ || (at - index_base_) % kStride != 0) return -1;
    const uintptr_t slot = (at - index_base_) / kStride;
    return slot < dense_index_.size() ? dense_index_[size_t(slot)] : -1;
  }
  const auto found = sparse_index_.find(entry);
  return found == sparse_index_.end() ? -1 : found->second;
}

FileRowList::Row* FileRowList::ViewOf(int32_t index) const {
  const int32_t at = index - views_first_;
  if (index < 0 || views_stale_ || at < 0 || at >= int32_t(views_.size())) return nullptr;
  return views_[size_t(at)]->index == index ? views_[size_t(at)] : nullptr;
}

UIEditorPanel* FileRowList::RowViewAt(int32_t index) const {
  const_cast<FileRowList*>(this)->PlaceRows();
  return ViewOf(index);
}

void FileRowList::UpdateEntry(const FileEntry* entry) {
  const int32_t index = RowOf(entry);
  if (index < 0) return;
  // The plain texts were taken when the view was given the row: a renamed
  // or recounted entry gets its cells again.
  Row* row = ViewOf(index);
  if (!row) return;
  BindRow(row, index);
  row->ResizeTo(row->Frame().Width(), Pitch(), false);
  list_view_->InvalidateRect(RowFrame(index), true, 0);
}

void FileRowList::ExtractionFinished(const FileEntry* entry) {
  const int32_t index = RowOf(entry);
  // A row out of view gets its previews when it comes into view.
  Row* row = ViewOf(index);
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
  list_view_->InvalidateRect(RowFrame(index), true, 0);
}

PRect FileRowList::RowFrame(int32_t index) const {
  if (index < 0 || index >= CountRows()) return PRect();
  const float pitch = Pitch();
  UpdateScrollRange();
  const PRect frame = list_view_->Frame();
  const float top = frame.top - list_view_->ScrollOffset().y + float(index) * pitch;
  return PRect(frame.left, top, frame.right, top + pitch);
}

float FileRowList::RowHeight() const { return Pitch(); }

float FileRowList::ScrollTop() const {
  UpdateScrollRange();
  return list_view_->ScrollOffset().y;
}

void FileRowList::ScrollToY(float y) { list_view_->ScrollTo(PPoint(0, y), true); }

void FileRowList::RowsInView(int32_t* first, int32_t* count) const {
  *first = 0;
  *count = 0;
  const PRect frame = list_view_->Frame();
  const float pitch = Pitch();
  if (rows_.empty() || frame.Height() <= 0 || pitch <= 0) return;
  UpdateScrollRange();
  const float top = list_view_->ScrollOffset().y;
  // The rows overlapping [top, top + height) of the content.
  const int32_t begin = std::clamp(int32_t(std::floor(top / pitch)), 0, CountRows());
  const int32_t end =
      std::clamp(int32_t(std::ceil((top + frame.Height()) / pitch)), begin, CountRows());
  *first = begin;
  *count = end - begin;
}

std::vector<std::string> FileRowList::NamesInView() const {
  std::vector<std::string> names;
  int32_t first = 0, count = 0;
  RowsInView(&first, &count);
  for (int32_t i = first; i < first + count; i++)
  {
    const FileEntry* entry = rows_[size_t(i)];
    names.emplace_back(entry->name.c_str());
  }
  return names;
}

int32_t FileRowList::RowAtPoint(PPoint point) const {
  const PRect frame = list_view_->Frame();
  const float pitch = Pitch();
  if (!frame.Contains(point) || pitch <= 0) return -1;
  UpdateScrollRange();
  const float y = point.y - frame.top + list_view_->ScrollOffset().y;
  if (y < 0) return -1;
  const int64_t row = int64_t(std::floor(y / pitch));
  return row < CountRows() ? int32_t(row) : -1;
}

int32_t FileRowList::CountSelected() const {
  int32_t n = 0;
  for (const FileEntry* entry : rows_)
    if (entry->flags & kRowSelected) n++;
  return n;
}

void FileRowList::SyncViewSelection() {
  for (Row* row : views_) {
    const FileEntry* entry = row->Entry();
    if (entry && (entry->flags & kRowSelected))
      row->Select();
    else
      row->Deselect();
  }
  list_view_->Invalidate(false);
}

void FileRowList::SelectOnly(int32_t index) {
  for (size_t i = 0; i < rows_.size(); i++) {
    if (int32_t(i) == index)
      rows_[i]->flags |= kRowSelected;
    else
      rows_[i]->flags &= ~kRowSelected;
  }
  SyncViewSelection();
  if (selection_handler) selection_handler();
}

void FileRowList::SetSelected(int32_t index, bool on) {
  if (index < 0 || index >= CountRows()) return;
  if (on)
    rows_[size_t(index)]->flags |= kRowSelected;
  else
    rows_[size_t(index)]->flags &= ~kRowSelected;
}

void FileRowList::SetAllSelected(bool on) {
  for (FileEntry* entry : rows_) {
    if (on)
      entry->flags |= kRowSelected;
    else
      entry->flags &= ~kRowSelected;
  }
}

void FileRowList::SelectionChanged() {
  SyncViewSelection();
}

void FileRowList::CollectTags(std::vector<std::pair<PString, uint16_t>>* tags) const {
  std::unordered_set<std::string> seen;
  FileTagLocker lock;
  for (const FileEntry* entry : rows_) {
    const FileRecord* record = entry->record;
    for (int32_t i = 0; record && i < record->CountItems(); i++) {
      const FileTag* tag = record->ItemAt(i);
      if (!tag || !tag->name || tag->name[0] == '_' || strcmp(tag->name, "Content") == 0) continue;
      if (!seen.insert(tag->name).second) continue;
      // The kind as a column takes it: value type and unit, no state bits.
      tags->emplace_back(PString(tag->name), uint16_t(tag->kind & (kTagTypeMask | kTagUnitMask)));
    }
  }
}

bool FileRowList::IsRowEntrySelected(int32_t index) const {
  const FileEntry* entry = RowAt(index);
  return entry && (entry->flags & kRowSelected);
}

void FileRowList::RedrawRows() {
  list_view_->Invalidate(true);
}

bool FileRowList::IsRowFullyVisible(int32_t index) const {
  const float pitch = Pitch();
  if (index < 0 || index >= CountRows() || pitch <= 0) return false;
  const float top = float(index) * pitch - ScrollTop();
  return top >= 0 && top + pitch <= list_view_->Frame().Height();
}

void FileRowList::Reveal(int32_t index, int32_t mode) {
  const float pitch = Pitch();
  if (index < 0 || index >= CountRows() || pitch <= 0) return;
  if (mode != 0 && IsRowFullyVisible(index)) return;
  const float height = list_view_->Frame().Height();
  const float top = float(index) * pitch;
  float y = top;
  if (mode == 2)
    y = top + pitch - height;
  else if (mode == 0)
    y = top - (height - pitch) / 2;
  ScrollToY(std::max(0.0f, y));
}

std::vector<std::string> FileRowList::CellsInView() const {
  std::vector<std::string> lines;
  int32_t first = 0, count = 0;
  RowsInView(&first, &count);
  const HeaderList& headers = settings_->headers;
  for (int32_t i = first; i < first + count; i++) {
    std::string line;
    for (int32_t c = 0; c < headers.CountItems(); c++) {
      if (c > 0) line += '\t';
      line += MakeColumnCell(*rows_[size_t(i)], *headers.ItemAt(c)).text.Text();
    }
    // Then where each cell's view lies in the window ("" for plain text).
    const Row* bound = ViewOf(i);
    for (int32_t c = 0; c < headers.CountItems(); c++) {
      line += '\t';
      for (int32_t e = 0; bound && e < bound->EntryCount(); e++) {
        const UIEditorPanel::RowEntry& cell = bound->EntryAt(e);
        if (cell.header != headers.ItemAt(c) || !cell.view) continue;
        const PRect f = cell.view->Frame();
        line += FormatString("%d,%d,%d,%d", int(f.left), int(f.top), int(f.right), int(f.bottom))
                    .Text();
      }
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

void FileRowList::RowsDrawn() {
  if (after_drawn) {
    const std::function<void()> once = std::move(after_drawn);
    after_drawn = nullptr;
    once();
  }
  if (cells_handler) {
    std::vector<std::string> cells = CellsInView();
    if (cells != drawn_cells_) {
      drawn_cells_ = std::move(cells);
      cells_handler(drawn_cells_);
    }
  }
  if (!drawn_handler) return;
  int32_t first = 0, count = 0;
  RowsInView(&first, &count);
  if (drawn_generation_ == generation_ && drawn_first_ == first && drawn_count_ == count) return;
  drawn_generation_ = generation_;
  drawn_first_ = first;
  drawn_count_ = count;
  drawn_handler(NamesInView());
}

void FileRowList::MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) {
  const int32_t row = RowAtPoint(point);
  if (buttons == kSecondaryButton && clicks == 1) {
    // A click on a row outside the selection selects that row alone; inside
    // it, the menu is for the whole selection.
    if (row >= 0 && !(rows_[size_t(row)]->flags & kRowSelected)) {
      anchor_ = row;
      SelectOnly(row);
    }
    if (context_handler) context_handler(row >= 0 ? rows_[size_t(row)] : nullptr);
    return;
  }
  if (buttons != 1) return;
  if (row >= 0 && clicks == 1 && (modifiers & kModCtrl)) {
    rows_[size_t(row)]->flags ^= kRowSelected;
    anchor_ = row;
    SyncViewSelection();
    if (selection_handler) selection_handler();
    return;
  }
  if (row >= 0 && clicks == 1 && (modifiers & kModShift) && anchor_ >= 0 && anchor_ < CountRows()) {
    const int32_t low = std::min(anchor_, row), high = std::max(anchor_, row);
    for (int32_t i = 0; i < CountRows(); i++) {
      if (i >= low && i <= high)
        rows_[size_t(i)]->flags |= kRowSelected;
      else
        rows_[size_t(i)]->flags &= ~kRowSelected;
    }
    SyncViewSelection();
    if (selection_handler) selection_handler();
    return;
  }
  anchor_ = row;
  SelectOnly(row);
  if (row >= 0 && clicks == 2 && invoke_handler) invoke_handler(rows_[size_t(row)], modifiers);
}
