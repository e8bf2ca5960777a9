#pragma once

#include <cstdint>
#include <functional>

#include "framework/app/PMessage.h"

class Database2;
class UIMenu;
struct Record2;

// Pop-up menus of a library database's records: one item per record,
// labelled with its name, whose message is the menu message with "name"
// (the record name), "object" (the record's payload) and "record" set.
// Group names nest by "\"; each level becomes a submenu.
namespace record_menus {

// What a filter makes of a record: left out, listed, or listed with a
// warning mark after its label.
enum class Entry { kSkip, kItem, kItemWithWarning };
using Filter = std::function<Entry(const Record2* record)>;

// Mode 0: every record in order ("<no items found>" when there are none),
// the first item marked when the name to mark matches none. Modes 1 and 2:
// the records without a group at the top (1) or after the group submenus (2).
void BuildMenu(const Database2& db, UIMenu* menu, uint32_t what, const char* mark, int32_t mode,
               const PMessage* template_message);

// The submenus of the group levels below path, then (for a non-empty path)
// the records of that very group. A filter, when given, chooses and marks
// the records at every level.
void BuildGroupSubmenu(const Database2& db, UIMenu* menu, const char* path, const PMessage& message,
                       const char* mark, const Filter& filter = nullptr);

// Column names as menu items whose messages carry "context" (and "name").
void BuildColumnMenu(const Database2& db, void* context, UIMenu* menu, bool with_names,
                     const char* current, bool add_none, bool add_any, bool include_name,
                     bool insert_file);
// One submenu per group level, an item per record.
void BuildGroupMenu(const Database2& db, UIMenu* menu);

}  // namespace record_menus
