/*
 * Lists the rule sets of a database as menu items in the sorted order the database returns, and
 * reports whether the current one was among them.
 */
#include "music/ui/ProgressionRuleMenu.h"

#include <cstring>
#include <vector>

#include "framework/app/PMessage.h"
#include "framework/support/PString.h"
#include "music/rules/ChordProgressionRule.h"
#include "music/rules/ProgressionRuleDatabase.h"
#include "ui/menu/UIMenu.h"

bool FillProgressionRuleMenu(const ProgressionRuleDatabase& db, UIMenu* menu,
                             const PMessage& message, const ChordProgressionRule* current,
                             bool clear_first) {
  if (menu == nullptr) return false;
  if (clear_first) menu->RemoveAllItems();
  bool marked = false;
  // One working copy serves all items: replacing the fields overwrites those of the previous set
  // and leaves the caller's message as it was.
  PMessage item_message(message);
  std::vector<ChordProgressionRule*> sorted = db.SortedRuleSets();
  for (size_t i = 0; i < sorted.size(); i++) {
    ChordProgressionRule* set = sorted[i];
    item_message.ReplaceInt32("ruleix", int32_t(i));
    item_message.ReplaceString("rulename", set->name.Text());
    PString label = FormatString("%s (%d Rules)", set->name.Text(), set->rules.CountItems());
    auto* item = new UIMenuItem(label.Text(), &item_message);
    // Compared by name, not by address, so current may be another object, and sets sharing its
    // name are all marked.
    if (current != nullptr && strcmp(current->name.Text(), set->name.Text()) == 0) {
      item->SetMarked(true);
      marked = true;
    }
    menu->AddItem(item, -1);
  }
  return marked;
}
