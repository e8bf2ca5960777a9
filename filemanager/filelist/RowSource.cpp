/*
 * Presents a list view as a row source, so that code working on file entries need not know the
 * list's item class. The adapter stores nothing but the list pointer and asks the list anew on
 * each call.
 */
#include "filemanager/filelist/RowSource.h"

#include "filemanager/filelist/UIEditorPanel.h"
#include "ui/controls/UIListView.h"

namespace {

// Every item of the list view is a row; items that are not file-list rows
// answer no entry.
class ListViewRows : public UIRowSource {
 public:
  explicit ListViewRows(UIListView* list) : list_(list) {}
  int32_t CountRowEntries() const override { return list_->CountItems(); }
  FileEntry* RowEntryAt(int32_t index) const override {
    UIEditorPanel* row = RowAt(index);
    return row ? row->Entry() : nullptr;
  }
  bool IsRowEntrySelected(int32_t index) const override {
    UIEditorPanel* row = RowAt(index);
    return row && row->IsSelected();
  }
  // Asks the list for its first selected item instead of walking the rows as the base class does.
  bool AnyRowSelected() const override { return list_->SelectedItemAt(0) != nullptr; }
  void RedrawRows() override { list_->Invalidate(true); }
  UIView* RowsHolder() override { return list_; }

 private:
  UIEditorPanel* RowAt(int32_t index) const {
    // The cast gives null for other kinds of item, which the callers test.
    return dynamic_cast<UIEditorPanel*>(list_->ItemAt(index));
  }

  UIListView* list_;
};

}  // namespace

bool UIRowSource::AnyRowSelected() const {
  for (int32_t i = 0; i < CountRowEntries(); i++)
    if (IsRowEntrySelected(i)) return true;
  return false;
}

std::shared_ptr<UIRowSource> ListViewRowSource(UIListView* list) {
  if (!list) return nullptr;
  // The source does not own the list.
  return std::make_shared<ListViewRows>(list);
}
