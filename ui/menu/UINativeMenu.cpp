/*
 * Holds the entries of one menu and, beside them, the rectangles they had when last drawn.
 * Inserting, removing or clearing entries drops the rectangles, since they are matched to entries
 * by position. The calls that take an id go through FindById and so reach entries of submenus as
 * well, and they report an unknown id with null, false or -1.
 */
#include "ui/menu/UINativeMenu.h"

void UINativeMenu::Insert(int32_t position, const UINativeMenuEntry& entry) {
  if (position < 0 || position > Count()) position = Count();
  fEntries.insert(fEntries.begin() + position, entry);
  fRects.clear();
}

bool UINativeMenu::RemoveAt(int32_t position) {
  if (position < 0 || position >= Count()) return false;
  fEntries.erase(fEntries.begin() + position);
  fRects.clear();
  return true;
}

void UINativeMenu::Clear() {
  fEntries.clear();
  fRects.clear();
}

const UINativeMenuEntry* UINativeMenu::EntryAt(int32_t position) const {
  if (position < 0 || position >= Count()) return nullptr;
  // The pointer holds only until the next Insert, RemoveAt or Clear.
  return &fEntries[size_t(position)];
}

int32_t UINativeMenu::IdAt(int32_t position) const {
  const UINativeMenuEntry* entry = EntryAt(position);
  return entry ? entry->id : -1;
}

UINativeMenuEntry* UINativeMenu::FindById(int32_t id) {
  for (UINativeMenuEntry& entry : fEntries) {
    if (!entry.separator && entry.id == id) return &entry;
    // A menu listed as its own submenu would recurse without end.
    if (entry.submenu && entry.submenu != this) {
      if (UINativeMenuEntry* found = entry.submenu->FindById(id)) return found;
    }
  }
  return nullptr;
}

bool UINativeMenu::SetEnabled(int32_t id, bool enabled) {
  UINativeMenuEntry* entry = FindById(id);
  if (!entry) return false;
  // Clears both bits of kDisabled and leaves the mark: 11 becomes 8.
  if (enabled)
    entry->state &= ~UINativeMenuEntry::kDisabled;
  else
    entry->state |= UINativeMenuEntry::kDisabled;
  return true;
}

bool UINativeMenu::SetChecked(int32_t id, bool checked) {
  UINativeMenuEntry* entry = FindById(id);
  if (!entry) return false;
  if (checked)
    entry->state |= UINativeMenuEntry::kChecked;
  else
    entry->state &= ~UINativeMenuEntry::kChecked;
  return true;
}

bool UINativeMenu::SetText(int32_t id, const PString& text) {
  UINativeMenuEntry* entry = FindById(id);
  if (!entry) return false;
  entry->text = text;
  return true;
}

int32_t UINativeMenu::StateOf(int32_t id) {
  UINativeMenuEntry* entry = FindById(id);
  return entry ? entry->state : -1;
}

bool UINativeMenu::ItemRect(int32_t position, PRect* rect) const {
  // Also false while fRects is empty, as it is before any showing.
  if (position < 0 || size_t(position) >= fRects.size()) return false;
  *rect = fRects[size_t(position)];
  return true;
}
