/*
 * Turns the scan's flat list of programs into menu items, grouping runs of neighbours by the first
 * folder below their root.
 */
#include "filemanager/app/FoundProgramsMenu.h"

#include "filemanager/app/Application.h"
#include "framework/app/PDataItem.h"
#include "ui/menu/UIMenu.h"

PString ProgramBelowRoot(const FoundProgram& program) {
  // Skips the root and its slash: with root "/opt" (4 bytes), "/opt/acme/bin/run" gives
  // "acme/bin/run", vendor "acme" and "bin/run" below it. A length that does not fit gives the
  // whole path.
  const int32_t skip = program.root_length + 1;
  if (skip <= 0 || skip > program.path.Length()) return program.path;
  return program.path.From(skip);
}

PString ProgramVendor(const FoundProgram& program) {
  return ProgramBelowRoot(program).BeforeFirst('/');
}

PString ProgramBelowVendor(const FoundProgram& program) {
  return ProgramBelowRoot(program).AfterFirst('/');
}

void FillFoundProgramsMenu(UIMenu* menu, const std::vector<FoundProgram>& programs) {
  if (!menu) return;
  menu->RemoveAllItems();
  size_t i = 0;
  while (i < programs.size()) {
    const PString vendor = ProgramVendor(programs[i]);
    // Items i up to but not including j share a vendor. Only neighbours are compared, so a vendor
    // that turns up again later gets another entry.
    size_t j = i + 1;
    while (j < programs.size() && ProgramVendor(programs[j]) == vendor) j++;
    if (j - i == 1) {
      menu->AddItem(UIMenuItem::UIMenuItemDataString(ProgramBelowRoot(programs[i]),
                                                     PDataItem(programs[i].path)));
    } else {
      auto* submenu = new UIMenu();
      for (size_t k = i; k < j; k++)
        submenu->AddItem(UIMenuItem::UIMenuItemDataString(ProgramBelowVendor(programs[k]),
                                                          PDataItem(programs[k].path)));
      menu->AddItem(UIMenuItem::UIMenuItemSubmenu(vendor.Text(), submenu));
    }
    i = j;
  }
}

void FillFoundProgramsMenu(UIMenu* menu) {
  // Without an application the menu is just emptied.
  FillFoundProgramsMenu(menu, gApp ? gApp->Executables().Programs() : std::vector<FoundProgram>());
}
