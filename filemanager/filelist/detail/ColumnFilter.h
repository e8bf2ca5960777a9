#pragma once

#include <cstdint>

#include "filemanager/columns/FilterValues.h"
#include "framework/support/PString.h"
#include "ui/view/UIView.h"

class FileHeader;
class UIListHeader;

// The filter section of a column's options: a check box that switches the
// filter on and off, and the operator and values of the column's value
// class. It writes the column's FileHeader in place; every change calls the
// list header's `filter_changed` (while the filter is on) and redraws the
// header. Looper thread under the window lock.
class ColumnFilterDialog : public UIView {
 public:
  ColumnFilterDialog(UIListHeader* list_header, FileHeader* header);

  UIView* CheckBox() const { return fCheck; }
  UIView* OperatorMenu() const { return fOperator; }
  // The views after the operator's "and": hidden for one-value operators.
  bool SecondValueShown() const;
  // The typed fields of the value (first and second), when the class has them.
  UIView* FirstField() const { return fFirst; }
  UIView* SecondField() const { return fSecond; }
  UIView* FirstUnit() const { return fFirstUnit; }

  // Applies a change: `filter_changed` when the filter is on (or `always`),
  // then a redraw of the header.
  void Changed(bool always);

 private:
  void BuildOperator(const char* const* labels);
  void BuildText();
  void BuildSizes();
  void BuildDates();
  void BuildRatings();
  void BuildOnOff();
  void BuildAttributes();
  void BuildNumbers(bool real);
  void ShowSecond(bool shown);

  UIListHeader* fListHeader;
  FileHeader* fHeader;
  UIView* fCheck = nullptr;
  UIView* fOperator = nullptr;
  UIView* fFirst = nullptr;
  UIView* fSecond = nullptr;
  UIView* fFirstUnit = nullptr;
  UIView* fAnd = nullptr;
  UIView* fSecondBox = nullptr;
  bool fSecondHidden = false;
};
