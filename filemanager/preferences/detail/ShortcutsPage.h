#pragma once

class UIListView;
class UIView;

// The page "Keyboard Shortcuts": a fixed reference card of the commands and
// their keys. It changes nothing.
UIView* BuildShortcutsPage();

// Appends one row: the description in the label colour, the keys in bold.
void AddShortcutRow(UIListView* list, float column, const char* description, const char* keys);

// The rows in page order.
struct ShortcutRow {
  const char* description;
  const char* keys;
};
extern const ShortcutRow kShortcutRows[];
extern const int kShortcutRowCount;
