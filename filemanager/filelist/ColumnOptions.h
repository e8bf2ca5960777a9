#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

#include "framework/support/PString.h"

#include "framework/support/PPoint.h"
#include "ui/view/UIView.h"

class FileHeader;
class UIListHeader;

// The options of one column of a file list, for the pop-up that a right
// click on its title opens: one captioned choice per option of the column's
// kind, the filter section, and "Remove" and "Save As Default". Every
// choice writes the column's FileHeader at once and redraws the window; the
// listing options also re-sort the tab. Looper thread under the window lock.
class ColumnOptionsDialog : public UIView {
 public:
  ColumnOptionsDialog(UIListHeader* list_header, FileHeader* header);

  // The captions of the option rows, in order (for tests).
  int32_t CountRows() const { return fRows; }
  // The choice control of a caption ("Format:"), or null.
  UIView* RowControl(const char* caption) const;

  void Remove();
  void SaveAsDefault();

 private:
  UIView* Choice(const char* caption, const char* help,
                 std::initializer_list<std::pair<const char*, int32_t>> choices, int32_t current,
                 std::function<void(int32_t)> set, bool resort = false);
  void Justification(bool with_centre);
  void BarModes(uint8_t mask);
  void SizeRows(bool size_tag, bool folder_sizes);
  void DateRows();
  void InfoRows();
  void ContentRows();
  // The overlay colours a Content or Info column starts with.
  void OverlayDefaults();
  // A caption and a colour swatch that writes the member.
  UIView* ColorControl(const char* caption, uint64_t* member);
  void TagRows();
  void Changed(bool resort);

  UIListHeader* fListHeader;
  FileHeader* fHeader;
  float fCaptionWidth;
  int32_t fRows = 0;
  std::vector<std::pair<PString, UIView*>> fControls;
};

// Opens the dialog for a column in a notice below the anchor.
void ShowColumnOptions(UIListHeader* list_header, int32_t column, PPoint anchor);
