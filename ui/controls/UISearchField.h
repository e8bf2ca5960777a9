#pragma once

#include "ui/view/UIView.h"

class UIButton;
class UILabel;
class UIListView;
class UITextField;

// A one-line strip that filters a list: a search icon, a text field and a
// reset button in a row. Every key typed into the field makes its text the
// list's filter text (a non-empty filter expands every row first); the
// reset button empties the field and the filter. It sends nothing itself:
// its whole effect is on the list, which it does not own and which must
// outlive it.
//
// The filtering runs on the window's looper (the field hands its keys
// there) and takes the window lock itself; a list outside a window is left
// alone.
class UISearchField : public UIView {
 public:
  explicit UISearchField(UIListView* list);
  ~UISearchField() override;

  UILabel* IconLabel() const { return fIcon; }
  UITextField* TextField() const { return fField; }
  UIButton* ResetButton() const { return fReset; }
  UIListView* TargetList() const { return fList; }

 private:
  void Filter(UITextField* field);

  UIListView* fList;  // not owned
  UILabel* fIcon;
  UITextField* fField;
  UIButton* fReset;
};
