#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "framework/support/PPoint.h"
#include "framework/support/PString.h"
#include "ui/view/UIView.h"

class FileHeader;
class UIButton;
class UIListHeader;
class UITextField;

// The column kinds a list kind offers, in the chooser's order: 0 ordinary
// folders, 1 system places and drives, 2 the trash, 3 favourite or last
// closed folders.
std::vector<uint8_t> ChooserKinds(int32_t list_kind);

// The columns chooser of a tab: one check box per column kind its list
// offers (ticked when shown), one per tag column shown, and "Select other..."
// with the folder's tags, the default tag columns and a custom tag column.
// Looper thread under the window lock.
class ColumnsChooser : public UIView {
 public:
  explicit ColumnsChooser(UIListHeader* list_header);

  // The row of a kind (and tag name), or null.
  UIButton* Row(uint8_t kind, const char* tag_name = nullptr) const;
  int32_t CountRows() const { return int32_t(fRows.size()); }
  UIView* OtherMenu() const { return fOther; }
  // The labels "Select other..." offers now (separators as "-").
  std::vector<PString> OtherItems() const;
  // Ticking or clearing a row.
  void Toggle(uint8_t kind, const PString& tag_name, bool on);
  // Appends a tag column of that name and kind word.
  void AddTagColumn(const PString& name, uint16_t tag_kind);

 private:
  struct RowInfo {
    uint8_t kind;
    PString tag_name;
    UIButton* box;
  };
  void BuildOtherMenu();

  UIListHeader* fListHeader;
  std::vector<RowInfo> fRows;
  UIView* fOther = nullptr;
};

// The custom tag column dialog: a name, a data type and a subtype; "Add"
// appends the column. The data type and subtype are remembered for the run.
class CustomTagColumnDialog : public UIView {
 public:
  explicit CustomTagColumnDialog(UIListHeader* list_header);

  UITextField* NameField() const { return fName; }
  // The subtypes offered for a data type (label, code), "None" first.
  static std::vector<std::pair<const char*, uint16_t>> Subtypes(uint16_t data_type);
  static void Remember(uint16_t data_type, uint16_t subtype);
  static uint16_t DataType();
  static uint16_t Subtype();
  void SetDataType(uint16_t data_type);
  void SetSubtype(uint16_t subtype);
  // Appends the column; the header made, or null without a list header.
  FileHeader* Add();

 private:
  UIListHeader* fListHeader;
  UITextField* fName = nullptr;
  UIView* fSubtype = nullptr;
};

// Opens the chooser in a notice at the anchor.
void ShowColumnsChooser(UIListHeader* list_header, int32_t column, PPoint anchor);
