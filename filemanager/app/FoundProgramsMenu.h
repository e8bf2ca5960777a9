#pragma once

#include <vector>

#include "filemanager/app/ExecutableScan.h"

class UIMenu;

// Fills the menu (emptied first) with the found programs, each item bound
// to its full path as a string data item. Below its scan root a program's
// first folder is its vendor: neighbours sharing one become a submenu
// named after it whose items show the rest of their path; a lone program
// shows its whole path below the root.
void FillFoundProgramsMenu(UIMenu* menu, const std::vector<FoundProgram>& programs);
// The same with the application's scan result.
void FillFoundProgramsMenu(UIMenu* menu);

// Parts of a found program's path below its root: the whole rest, its
// first folder, and what follows that folder (the whole rest when there is
// no folder).
PString ProgramBelowRoot(const FoundProgram& program);
PString ProgramVendor(const FoundProgram& program);
PString ProgramBelowVendor(const FoundProgram& program);
