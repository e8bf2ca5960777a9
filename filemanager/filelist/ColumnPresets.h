#pragma once

#include <cstdint>
#include <vector>

#include "framework/support/PPoint.h"
#include "framework/support/PString.h"
#include "ui/view/UIView.h"

class ColumnsPresets;
class TabInfo;
class FolderSettings;
class UIButton;
class UIListHeader;

// Makes the tab's columns those of the preset: matching headers (same kind,
// and tag name for tag columns) take the preset's members and keep their
// identity, the others go, missing ones are added, all in the preset's
// order; the tab takes the preset's zoom. The tab's header list and the
// list header end up in the same order. Looper thread under the window lock.
void ApplyPreset(UIListHeader* list_header, const FolderSettings& preset);

// The help text of a preset row: the name in bold, then the column titles
// joined by " | ", the outside texts escaped.
PString PresetHelpText(const PString& name, const FolderSettings& preset);

// The presets pop-up of a tab: rows that apply a preset (user presets with
// a remove button first, then the list-kind presets but "Last closed
// folders" and "Favourite folders"), scrolled when there are more than ten,
// and "Save columns as...". Looper thread under the window lock.
class ColumnPresetsMenu : public UIView {
 public:
  static constexpr int32_t kVisibleRows = 10;

  ColumnPresetsMenu(UIListHeader* list_header, ColumnsPresets* presets);

  // The names of the rows, in order, and whether each has a remove button.
  const std::vector<PString>& RowNames() const { return fNames; }
  bool HasRemoveButton(int32_t row) const;
  bool Scrolls() const { return fScroller != nullptr; }
  UIView* Scroller() const { return fScroller; }

  void Apply(const PString& name);
  // Asks first; answers whether the preset was deleted.
  bool Delete(const PString& name);
  // Stores the tab's columns under the name.
  void SaveAs(const PString& name);
  // The labels "Save columns as..." offers (separators as "-").
  std::vector<PString> SaveItems() const;
  // The second pop-up: a name and a button that saves under it.
  void AskNewName();
  // "Display path selector", offered when the header knows its tab.
  UIButton* PathSelectorBox() const { return fPathSelector; }

 private:
  UIListHeader* fListHeader;
  ColumnsPresets* fPresets;
  std::vector<PString> fNames;
  std::vector<UIButton*> fRemoveButtons;
  std::vector<UIView*> fRows;
  UIView* fScroller = nullptr;
  UIView* fSave = nullptr;
  UIButton* fPathSelector = nullptr;
};

// Shows or hides the tab's path selector (bit 0 of its view flags) and lays
// its parent out again.
void ShowPathSelector(TabInfo* tab, bool shown);

void ShowPresetsMenu(UIListHeader* list_header, int32_t column, PPoint anchor);
