/*
 * Copies string lists deeply and in order, null entries staying null, and looks strings up by
 * exact text. Assignment rules out the list itself before emptying the target.
 */
#include "framework/support/PStringList.h"

PStringList::PStringList(const TList<PString>& other) : TOwnedList<PString>(true) {
  other.ForEach([this](PString* s) { AddItem(s ? new PString(*s) : nullptr); });
}

PStringList& PStringList::operator=(const PStringList& other) {
  if (this == &other) return *this;
  MakeEmpty();
  other.ForEach([this](PString* s) { AddItem(s ? new PString(*s) : nullptr); });
  return *this;
}

bool PStringList::HasString(const PString& text) const {
  return FindIf([&text](PString* s) { return s != nullptr && *s == text; }) != nullptr;
}
