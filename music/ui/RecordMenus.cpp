/*
 * Builds menus by scanning a database's records and comparing their group names with a path.
 * AddGroupSubmenus and BuildGroupSubmenu call each other: each distinct level below a path becomes
 * a submenu, filled with that level's full path as the new path. BuildMenu chooses between a flat
 * list and this nesting, and the column menu is built separately from the column names.
 */
#include "music/ui/RecordMenus.h"

#include <cstring>
#include <vector>

#include "framework/support/FourCC.h"
#include "framework/support/PString.h"
#include "music/library/database/Database2.h"
#include "ui/menu/UIMenu.h"

namespace record_menus {
namespace {

constexpr uint32_t kColumnChosen = FrameworkTag("DBcl");

// The group level just below path that group lies in, or false when the
// group is not below it. The top level of "\A\B" is "\A": a leading level
// separator belongs to the first level.
bool LevelBelow(const char* group, const char* path, PString& level) {
  size_t group_length = std::strlen(group);
  size_t path_length = std::strlen(path);
  size_t from = 1;
  if (group_length == 0) return false;
  if (path_length > 0) {
    // A group equal to the path is not below it, and the separator test keeps "\AB" from counting
    // as a part of "\A".
    if (group_length <= path_length || std::strncmp(group, path, path_length) != 0 ||
        group[path_length] != '\\')
      return false;
    from = path_length + 1;
  }
  // The level keeps its full path: group "\A\B\C" under "\A" searches from index 3, finds the
  // separator at 4 and yields "\A\B".
  const char* end = std::strchr(group + from, '\\');
  level.SetToLength(group, int32_t(end != nullptr ? end - group : group_length));
  return true;
}

// A submenu's label: the last level, without its separator.
PString LevelLabel(const PString& level, const char* path) {
  // Drops the path and the separator after it: "\A\B" under "\A" skips three characters and leaves
  // "B".
  size_t skip = std::strlen(path);
  if (skip > 0)
    skip++;
  else if (level.Text()[0] == '\\')
    skip = 1;
  return PString(level.Text() + skip);
}

void AddRecordItem(UIMenu* menu, const Record2* record, const PMessage& message, const char* mark,
                   bool warning) {
  PMessage item_message(message);
  item_message.ReplaceString("name", record->name);
  // The message holds plain pointers, so the record and its object must still exist when the item
  // is chosen.
  item_message.ReplacePointer("object", record->object);
  item_message.ReplacePointer("record", record);
  UIMenuItem* item = new UIMenuItem(record->name, &item_message);
  if (warning) {
    PString label(record->name);
    label += " (!)";
    item->SetLabel(label.Text());
  }
  // The record's name is compared, not the label, so an item with a warning can be marked as well.
  if (mark != nullptr && std::strcmp(record->name, mark) == 0) item->SetMarked(true);
  menu->AddItem(item);
}

void AddRecordsOfGroup(const Database2& db, UIMenu* menu, const char* group,
                       const PMessage& message, const char* mark, const Filter& filter) {
  for (int32_t i = 0; i < db.CountRecords(); i++) {
    const Record2* record = db.RecordAt(i);
    // Only an exact match counts; records of deeper groups are left to their own submenus.
    if (std::strcmp(db.RecordGroupName(record), group) != 0) continue;
    Entry entry = filter ? filter(record) : Entry::kItem;
    if (entry == Entry::kSkip) continue;
    AddRecordItem(menu, record, message, mark, entry == Entry::kItemWithWarning);
  }
}

// The distinct levels below path, in order of first appearance.
std::vector<PString> LevelsBelow(const Database2& db, const char* path) {
  std::vector<PString> levels;
  PString level;
  for (int32_t i = 0; i < db.CountRecords(); i++) {
    if (!LevelBelow(db.RecordGroupName(db.RecordAt(i)), path, level)) continue;
    bool seen = false;
    for (const PString& known : levels) seen = seen || known == level;
    if (!seen) levels.push_back(level);
  }
  return levels;
}

void AddGroupSubmenus(const Database2& db, UIMenu* menu, const char* path, const PMessage& message,
                      const char* mark, const Filter& filter) {
  // The recursion ends because each level is longer than the path it was found under, and a group
  // with nothing below it yields no levels.
  for (const PString& level : LevelsBelow(db, path)) {
    UIMenu* submenu = new UIMenu();
    BuildGroupSubmenu(db, submenu, level.Text(), message, mark, filter);
    menu->AddSubmenu(LevelLabel(level, path).Text(), submenu);
  }
}

}  // namespace

void BuildGroupSubmenu(const Database2& db, UIMenu* menu, const char* path, const PMessage& message,
                       const char* mark, const Filter& filter) {
  if (menu == nullptr) return;
  if (path == nullptr) path = "";
  AddGroupSubmenus(db, menu, path, message, mark, filter);
  // For the top level the records without a group are not added here; BuildMenu adds them itself,
  // before or after the submenus.
  if (path[0] != '\0') AddRecordsOfGroup(db, menu, path, message, mark, filter);
}

void BuildMenu(const Database2& db, UIMenu* menu, uint32_t what, const char* mark, int32_t mode,
               const PMessage* template_message) {
  if (menu == nullptr) return;
  // A template replaces the message entirely, and what is then ignored.
  PMessage message = template_message != nullptr ? *template_message : PMessage(what);
  if (mode == 0) {
    for (int32_t i = 0; i < db.CountRecords(); i++)
      AddRecordItem(menu, db.RecordAt(i), message, mark, false);
    if (db.CountRecords() == 0) menu->AddItem(new UIMenuItem("<no items found>"));
    // The menu is not emptied here, so the first item may be one that was there before the call.
    if (menu->FindMarked() == nullptr && menu->CountItems() > 0) menu->ItemAt(0)->SetMarked(true);
    return;
  }
  if (mode == 1) AddRecordsOfGroup(db, menu, "", message, mark, nullptr);
  AddGroupSubmenus(db, menu, "", message, mark, nullptr);
  if (mode != 1) AddRecordsOfGroup(db, menu, "", message, mark, nullptr);
}

void BuildColumnMenu(const Database2& db, void* context, UIMenu* menu, bool with_names,
                     const char* current, bool add_none, bool add_any, bool include_name,
                     bool insert_file) {
  if (menu == nullptr) return;
  menu->RemoveAllItems();
  auto add = [&](const char* label) {
    PMessage message(kColumnChosen);
    message.AddPointer("context", context);
    if (with_names) message.AddString("name", label);
    UIMenuItem* item = new UIMenuItem(label, &message);
    if (current != nullptr && strcmp(current, label) == 0) item->SetMarked(true);
    menu->AddItem(item);
  };
  if (add_none) {
    add("None");
    menu->AddSeparator();
  }
  if (add_any) {
    add("Any");
    menu->AddSeparator();
  }
  bool had_group = false;
  // Starting as true when no "file" entry is wanted turns off both places that would insert it.
  bool file_placed = !insert_file;
  int32_t columns = 0;
  for (int32_t i = 0; i < db.CountColumnNames(); i++) {
    const PString column(db.ColumnNameAt(i));
    // Puts "file" before the first name that sorts after it, which relies on the names coming in
    // order: "artist", "genre" becomes "artist", "file", "genre".
    if (!file_placed && CompareNoCase(column.Text(), "file") > 0) {
      add("file");
      file_placed = true;
      columns++;
    }
    if (column == "name" && !include_name) continue;
    // The two group columns share one entry, under the name that comes first.
    if (column == "group" || column == "group2") {
      if (had_group) continue;
      had_group = true;
    }
    // The database's own "file" column is passed over, since the inserted entry would otherwise
    // appear twice.
    if (column == "file" && insert_file) continue;
    add(column.Text());
    columns++;
  }
  // Reached when no column name sorts after "file", or there are none at all.
  if (!file_placed) {
    add("file");
    columns++;
  }
  if (menu->CountItems() == 0) menu->AddItem(new UIMenuItem("<no items found>"));
  if (menu->FindMarked() == nullptr && menu->CountItems() > 0) menu->ItemAt(0)->SetMarked(true);
}

void BuildGroupMenu(const Database2& db, UIMenu* menu) {
  if (menu == nullptr) return;
  BuildMenu(db, menu, 0, nullptr, 2, nullptr);
}

}  // namespace record_menus
