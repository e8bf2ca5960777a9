/*
 * Fills a menu field's menu with generator choices, taken either from the phrase library or from
 * the built-in rhythm generators. Both fill functions empty the menu first, then prepare one
 * message with the caller's handler and user data. AddNamedItem rewrites the name in that message
 * for each item, so anything common to the items must be in it before the first one is added.
 */
#include "music/ui/GeneratorMenus.h"

#include <cstring>

#include "framework/support/PList.h"
#include "music/library/database/MusicLibraries.h"
#include "music/phrases/instances/PhraseDatabase.h"
#include "music/phrases/instances/PhraseDef.h"
#include "music/phrases/processors/BuiltinGenerators.h"
#include "music/phrases/processors/PhraseProcessor.h"
#include "ui/controls/UIMenuFields.h"
#include "ui/menu/UIMenu.h"

namespace {

// Items carry no shortcut; the modifier word is the one menus expect then.
constexpr int32_t kNoShortcutModifiers = 4;

// Null means there is no menu to fill, and both callers stop on it before doing anything else.
UIMenu* EmptiedMenu(UIMenuField* field) {
  if (field == nullptr || field->Menu() == nullptr) return nullptr;
  UIMenu* menu = field->Menu();
  while (menu->CountItems() > 0) menu->RemoveItemAt(0);
  return menu;
}

// Null on either side counts as no match, so a null current name leaves every generator unmarked.
bool SameName(const char* name, const char* current) {
  return name != nullptr && current != nullptr && strcmp(name, current) == 0;
}

void AddNamedItem(UIMenu* menu, PMessage& message, const char* name, const char* current) {
  message.SetString(kGeneratorNameKey, name);
  auto* item = new UIMenuItem(name, &message, 0, kNoShortcutModifiers);
  if (SameName(name, current)) item->SetMarked(true);
  menu->AddItem(item);
}

}  // namespace

void FillGeneratorMenu(UIMenuField* field, const char* current, PMessage::Callback handler,
                       void* user_data) {
  UIMenu* menu = EmptiedMenu(field);
  if (menu == nullptr) return;
  auto* library = static_cast<PhraseDatabase*>(GlobalPhraseDatabase.Get());
  if (library == nullptr) return;
  PList generated;
  library->CollectByFlags(PhraseDef::kGenerated, PhraseDef::kGenerated, 0, &generated);
  PMessage message(kGeneratorMenuWhat);
  message.callback = handler;
  message.user_data = user_data;
  for (int32_t i = 0; i < generated.CountItems(); i++) {
    const auto* def = static_cast<const PhraseDef*>(generated.ItemAt(i));
    AddNamedItem(menu, message, def->name.Text(), current);
  }
}

void FillRhythmGeneratorMenu(UIMenuField* field, const char* current, const char* key,
                             const void* pointer, PMessage::Callback handler, void* user_data,
                             int32_t* match_note_count) {
  UIMenu* menu = EmptiedMenu(field);
  if (menu == nullptr) return;
  EnsureBuiltinGeneratorList();
  PMessage message(kRhythmMenuWhat);
  message.callback = handler;
  message.user_data = user_data;
  if (key != nullptr) message.AddPointer(key, pointer);
  AddNamedItem(menu, message, kManualEditingName, current);
  menu->AddSeparator();
  for (int32_t i = 0; i < CountBuiltinGenerators(); i++) {
    const PhraseDef* def = BuiltinGeneratorAt(i);
    if (def != nullptr) AddNamedItem(menu, message, def->name.Text(), current);
  }
  if (match_note_count == nullptr) return;
  menu->AddSeparator();
  // The item keeps the address, not the value, so the caller's integer must live as long as the
  // menu. The click callback flips the mark itself and then stores it; the caller's handler is not
  // attached here.
  UIMenuItem* toggle =
      UIMenuItem::UIMenuItemCallback(kMatchNoteCountLabel, [match_note_count](UIMenuItem* item) {
        item->SetMarked(!item->IsMarked());
        *match_note_count = item->IsMarked() ? 1 : 0;
      });
  // Any positive value shows as on: a stored 2 starts marked, and the first click writes 0.
  toggle->SetMarked(*match_note_count > 0);
  menu->AddItem(toggle);
}
