#include "filemanager/browser/FileRowList.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "filemanager/model/FileEntry.h"
#include "framework/app/PLock.h"
#include "graphics/raster/Blits.h"
#include "graphics/raster/PBitmap.h"
#include "graphics/text/PFont.h"
#include "graphics/text/PFontManager.h"
#include "ui/controls/UIPanelSupport.h"
#include "ui/controls/UIPanels.h"

FileRowList::FileRowList()
    : UIView(PRect(0, 0, 100, 100), "filerows", kViewDraws | kViewWantsMouse, 32, 6000, 32, 6000, 1,
             0) {
  row_height_ = std::ceil(PFontManager::LineHeight(&baseline_)) + 4;
}

FileRowList::~FileRowList() = default;

void FileRowList::SetRows(std::vector<FileEntry*> rows) {
  rows_ = std::move(rows);
  generation_++;
  row_of_.clear();
  row_of_.reserve(rows_.size());
  for (size_t i = 0; i < rows_.size(); i++) row_of_[rows_[i]] = int32_t(i);
  top_ = std::clamp(top_, 0.0f, MaxTop());
  Invalidate(false);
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
  int32_t first = 0, count = 0;
  RowsInView(&first, &count);
  if (row < first || row >= first + count) return;
  const PRect f = Frame();
  const float y = f.top + float(row) * row_height_ - top_;
  InvalidateRect(PRect(f.left, y, f.right, y + row_height_), true, 0);
}

float FileRowList::MaxTop() const {
  return std::max(0.0f, float(rows_.size()) * row_height_ - Frame().Height());
}

void FileRowList::ScrollToY(float y) {
  const float top = std::clamp(y, 0.0f, MaxTop());
  if (top == top_) return;
  top_ = top;
  Invalidate(false);
}

void FileRowList::RowsInView(int32_t* first, int32_t* count) const {
  const int32_t start = int32_t(std::floor(top_ / row_height_));
  const int32_t end = int32_t(std::ceil((top_ + Frame().Height()) / row_height_));
  const int32_t n = int32_t(rows_.size());
  *first = std::clamp(start, 0, n);
  *count = std::clamp(end, 0, n) - *first;
}

std::vector<std::string> FileRowList::NamesInView() const {
  std::vector<std::string> names;
  int32_t first = 0, count = 0;
  RowsInView(&first, &count);
  for (int32_t i = first; i < first + count; i++) names.emplace_back(rows_[size_t(i)]->name);
  return names;
}

int32_t FileRowList::RowAtPoint(PPoint point) const {
  const float y = point.y - Frame().top + top_;
  if (y < 0) return -1;
  const int32_t row = int32_t(y / row_height_);
  return row < int32_t(rows_.size()) ? row : -1;
}

int32_t FileRowList::CountSelected() const {
  int32_t n = 0;
  for (const FileEntry* entry : rows_)
    if (entry->flags & kRowSelected) n++;
  return n;
}

void FileRowList::SelectOnly(int32_t index) {
  for (size_t i = 0; i < rows_.size(); i++) {
    if (int32_t(i) == index)
      rows_[i]->flags |= kRowSelected;
    else
      rows_[i]->flags &= ~kRowSelected;
  }
  Invalidate(false);
  if (selection_handler) selection_handler();
}

void FileRowList::Draw(PBitmap& canvas) {
  const PRect f = Frame();
  FillRect(canvas, f, 0, ResolvePanelColor(kBackgroundRole, 0xff202020));
  const uint32_t text = ResolvePanelColor(kTextRole, 0xffe0e0e0);
  const uint32_t selected_text = ResolvePanelColor(kSelectedTextRole, 0xffffffff);
  const uint32_t selected_back = ResolvePanelColor(kSelectedBackgroundRole, 0xff3060a0);
  int32_t first = 0, count = 0;
  RowsInView(&first, &count);
  PLock& lock = PFontManager::FreeTypeLock();
  if (lock.IsBoundElsewhere()) return;
  const PRect saved = canvas.bounds;
  canvas.bounds = saved.Intersection(f);
  {
    PAutoLock hold(lock);
    PFont* font = PFontManager::DefaultFont();
    const float indent = 6;
    for (int32_t i = first; i < first + count; i++) {
      const FileEntry* entry = rows_[size_t(i)];
      const float y = f.top + float(i) * row_height_ - top_;
      const bool selected = (entry->flags & kRowSelected) != 0;
      if (selected) FillRect(canvas, PRect(f.left, y, f.right, y + row_height_), 0, selected_back);
      // Names come from outside: drawn as they are, never read as markup.
      const int32_t length = int32_t(strnlen(entry->name, sizeof(entry->name)));
      PFontManager::DrawString(entry->name, length, font, int32_t(f.Width() - indent),
                               int32_t(row_height_), selected ? selected_text : text, canvas,
                               f.left + indent, y + 2);
    }
    if (font) font->Release();
  }
  canvas.bounds = saved;
  if (drawn_handler &&
      (drawn_generation_ != generation_ || drawn_first_ != first || drawn_count_ != count)) {
    drawn_generation_ = generation_;
    drawn_first_ = first;
    drawn_count_ = count;
    drawn_handler(NamesInView());
  }
}

void FileRowList::MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) {
  const int32_t row = RowAtPoint(point);
  if (buttons != 1) return;
  SelectOnly(row);
  if (row >= 0 && clicks == 2 && invoke_handler) invoke_handler(rows_[size_t(row)], modifiers);
}

void FileRowList::MouseWheel(PPoint, float delta, int32_t) {
  ScrollToY(top_ - delta * row_height_ * 3);
}
