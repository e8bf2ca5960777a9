/*
 * Keeps a named list of recent texts in shared data and offers it as a menu. The shared data is
 * the master copy: counting, adding and building a menu first reload fEntries from it, whereas
 * EntryAt reads the list as last loaded. Call CountEntries before EntryAt, and use a returned text
 * before the next reload empties the list.
 */
#include "ui/controls/detail/TextHistory.h"

#include "framework/app/PMessage.h"
#include "ui/menu/UIMenu.h"

namespace {
constexpr const char* kRecent = "recent";
}

TextHistory::TextHistory(const char* name, PContext* parent)
    : PContext(parent, name, false, kDefaultOrder) {}

TextHistory::~TextHistory() = default;

void TextHistory::Reload() {
  fEntries.MakeEmpty();
  PMessage shared;
  ReadSharedData(&shared);
  const char* text = nullptr;
  for (int32_t i = 0; shared.FindString(kRecent, &text, i) == 0; i++)
    fEntries.AddItem(new PString(text));
}

int32_t TextHistory::CountEntries() {
  Reload();
  return fEntries.CountItems();
}

const char* TextHistory::EntryAt(int32_t index) {
  PString* entry = fEntries.ItemAt(index);
  return entry != nullptr ? entry->Text() : nullptr;
}

void TextHistory::AddEntry(const char* text) {
  if (text == nullptr) return;
  Reload();
  // A text already present, ignoring case, leaves the history as it is: the old spelling and
  // position stay. New texts go to the end, so index 0 is the oldest and the first to be dropped.
  for (int32_t i = 0; i < fEntries.CountItems(); i++)
    if (CompareNoCase(fEntries.ItemAt(i)->Text(), text) == 0) return;
  fEntries.AddItem(new PString(text));
  while (fEntries.CountItems() > fMaxEntries) fEntries.RemoveItemAt(0);

  PMessage shared;
  ReadSharedData(&shared);
  // AddString appends, so without this the old entries would be stored again beside the new list.
  shared.RemoveName(kRecent);
  for (int32_t i = 0; i < fEntries.CountItems(); i++)
    shared.AddString(kRecent, fEntries.ItemAt(i)->Text());
  WriteSharedData(&shared);
}

void TextHistory::AddMenuItems(UIMenu* menu) {
  auto* title = new UIMenuItem("Recent Entries:");
  title->SetEnabled(false);
  menu->AddItem(title);
  Reload();
  for (int32_t i = fEntries.CountItems() - 1; i >= 0; i--)
    menu->AddItem(new UIMenuItem(fEntries.ItemAt(i)->Text()));
}

void TextHistory::FillMenu(UIMenu* menu) {
  if (menu == nullptr) return;
  menu->RemoveAllItems();
  AddMenuItems(menu);
}

const char* TextHistory::PopUpMenu(PPoint point, UIWindowBase* window, UIView* owner) {
  UIMenu menu;
  AddMenuItems(&menu);
  UIMenuItem* chosen = menu.Go(point, window, owner);
  if (chosen == nullptr) return nullptr;
  // The title is menu item 0 and the entries follow newest first: with three entries, item 1 is
  // entry 2 and item 3 is entry 0.
  int32_t index = fEntries.CountItems() - menu.IndexOf(chosen);
  PString* entry = fEntries.ItemAt(index);
  return entry != nullptr ? entry->Text() : nullptr;
}

UIHistoryMenuField::UIHistoryMenuField(const char* history_name, PContext* owner)
    : UIMenuField(new UIMenu(), 0), fHistory(new TextHistory(history_name, owner)) {
  opening_function = [history = fHistory](UIMenu* menu) { history->FillMenu(menu); };
  AddSizeRule(0x820, 0);  // maximum width = preferred height
  AddSizeRule(0x120, 0);  // preferred width = preferred height
  ComputePreferredSize();
}

UIHistoryMenuField::~UIHistoryMenuField() = default;
