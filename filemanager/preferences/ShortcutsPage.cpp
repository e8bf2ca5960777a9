/*
 * Builds the page that lists the keyboard shortcuts, a fixed table of description and key texts
 * shown as a scrolling two-column list. The page builder measures one column width and hands it to
 * the row builder for each table entry, which is what lines the keys up from row to row. The page
 * only displays the table: changing a text here changes no key binding.
 */
#include "filemanager/preferences/detail/ShortcutsPage.h"

#include "framework/support/PString.h"
#include "graphics/raster/ColorMath.h"
#include "graphics/raster/ColorRoles.h"
#include "graphics/text/PFontManager.h"
#include "ui/color/ColorManager.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UIListView.h"
#include "ui/controls/UIPanels.h"
#include "ui/controls/UIScrolling.h"

namespace {

constexpr uint32_t kKeysTint = 0x800080ff;  // blue mixed in at half strength
// Measured but not shown: its pixel width becomes the width of the description column, so the
// column follows the font in use.
constexpr const char* kColumnMeasure = "Toggle Between Composition View And Last Part";

}  // namespace

const ShortcutRow kShortcutRows[] = {
    {"Open new window", "Ctrl-O"},
    {"Open current tab in new window", "Ctrl-Shift-O, Ctrl-Down"},
    {"Close tab", "Ctrl-W"},
    {"Close window", "Ctrl-Shift-W"},
    {"Quit Quorl", "Ctrl-Q, Alt-(close window)"},
    {"Jump to next tab", "Tab, Alt-Right"},
    {"Jump to previous tab", "Shift-Tab, Alt-Left"},
    {"Open parent folder", "Ctrl-Up"},
    {"Open previous folder (back)", "Ctrl-Left"},
    {"Open/close folder tree", "Ctrl-F"},
    {"Enter path and open it in a new tab", "Ctrl-P"},
    {"Open file search tab", "Ctrl-S"},
    {"Quick-find files in list", "(type filename)"},
    {"Quick-select files in list", "Left shift+(type filename or file mask)"},
    {"Quick-filter files in list", "Right shift+(type filename or file mask)"},
    {"New folder", "Ctrl-N"},
    {"Copy selection", "Ctrl-C"},
    {"Cut selection", "Ctrl-X"},
    {"Paste", "Ctrl-V"},
    {"Undo", "Ctrl-Z"},
    {"Redo", "Ctrl-Y"},
    {"Open selection", "Return"},
    {"Delete selection", "Delete"},
    {"Open selected folders in tabs", "Ctrl-T"},
    {"Open selected folders in windows", "Ctrl-Shift-T"},
    {"Locate selected folder in folder tree", "Ctrl-L"},
    {"Select all", "Ctrl-A"},
    {"Deselect all", "Ctrl-D"},
    {"Select previous file", "Up"},
    {"Select next file", "Down"},
    {"Show file properties and metadata", "Ctrl-I"},
    {"Set tag/metadata for multiple selection", "Alt-click on tag/metadata"},
    {"Enable/disable filtering", "Ctrl-click on header"},
    {"Add/remove headers", "Alt-right click on header"},
};
// Taken from the array itself, so a shortcut added to the table appears on the page without a
// count to update.
const int kShortcutRowCount = int(sizeof kShortcutRows / sizeof kShortcutRows[0]);

void AddShortcutRow(UIListView* list, float column, const char* description, const char* keys) {
  auto* row = new UIView(1, nullptr, 0, 0);
  auto* what = new UILabel(description, nullptr, kRoleLabel, true);
  // Equal minimum and maximum width pin the description to the column, so the keys start at the
  // same place whatever the length of the text before them.
  what->SetSizeLimits(column, column, -1, -1, 0, 0);
  ColorManager* colours = ColorManager::Instance();
  // Without a colour manager the blend starts from opaque white.
  const uint32_t normal = colours ? colours->ResolveColor(kRoleNormalText) : 0xffffffff;
  // The description gets a colour role, but the keys get a colour value that is blended once,
  // while the row is built.
  auto* how = new UILabel((PString("[b]") + keys + "[/b]").Text(), nullptr,
                          BlendColors(normal, kKeysTint), true);
  row->AddChild(what);
  row->AddChild(how);
  list->AddViewItem(row, -1, nullptr);
}

UIView* BuildShortcutsPage() {
  auto* page = new UIBackgroundPanel(kRoleWindowBackground);
  page->SetOrientation(2);
  page->SetInsets(8, 8, 8, 8);
  auto* list = new UIListView(0);
  list->SetSizeLimits(400, 6000, 440, 5000, 1, 0);
  // One measurement serves all rows; they would not align if each used its own text's width.
  const float column = float(PFontManager::StringWidth(kColumnMeasure));
  for (int i = 0; i < kShortcutRowCount; i++)
    AddShortcutRow(list, column, kShortcutRows[i].description, kShortcutRows[i].keys);
  page->AddChild(new UIScrollView(0, "prefscroller", 0, 2, list));
  return page;
}
