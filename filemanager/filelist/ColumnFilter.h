#pragma once

#include <cstdint>

#include "framework/support/PString.h"
#include "ui/view/UIView.h"

class FileHeader;
class UIListHeader;

// Value classes of a column's filter.
enum class FilterClass : int32_t {
  kNone,        // Content: no filter
  kText,        // names, types, paths, info, text tags
  kByteSize,    // sizes and byte-size tags
  kDate,        // dates and date tags
  kRating,      // rating tags
  kOnOff,       // on/off tags
  kAttributes,  // the Attributes column
  kNumber,      // counts and other integer tags
  kReal,        // tags of floating-point type
};
FilterClass FilterClassOf(const FileHeader& header);

// A size bound as the section shows it: "%llu" in bytes below the base,
// else "%.3f" in the largest unit not above the value (base 1000 or 1024).
struct SizeBoundText {
  PString text;
  uint64_t unit = 1;
};
SizeBoundText FormatSizeBound(uint64_t bytes, uint64_t base);
// The bytes of a typed number in a unit: negative text and text that is no
// number store 0.
uint64_t ParseSizeBound(const PString& text, uint64_t unit);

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
