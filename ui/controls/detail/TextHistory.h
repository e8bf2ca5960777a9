#pragma once

#include <cstdint>

#include "framework/app/PContext.h"
#include "framework/support/PRect.h"
#include "framework/support/PStringList.h"
#include "ui/controls/UIMenuFields.h"

class UIMenu;
class UIView;
class UIWindowBase;

// The recent entries of a text entry: up to 15 texts, oldest first, kept as
// repeated "recent" strings in the parent context's settings under
// "<name>_shared", so that they survive restarts and two histories of one
// name under one parent share them. The list in memory is only a copy:
// every operation reloads it first.
class TextHistory : public PContext {
 public:
  static constexpr int32_t kMaxEntries = 15;

  TextHistory(const char* name, PContext* parent);
  ~TextHistory() override;

  // Adds a text unless an entry equals it ignoring case; drops the oldest
  // entries beyond the maximum and stores the list back.
  void AddEntry(const char* text);
  // Shows the entries newest first below a disabled title and answers the
  // chosen text (valid until the next operation), or null.
  const char* PopUpMenu(PPoint point, UIWindowBase* window, UIView* owner);
  // Replaces a menu's items with the title and the entries, newest first.
  void FillMenu(UIMenu* menu);

  int32_t CountEntries();
  const char* EntryAt(int32_t index);  // oldest first, after a reload

 private:
  void Reload();
  void AddMenuItems(UIMenu* menu);

  PStringList fEntries;
  int32_t fMaxEntries = kMaxEntries;
};

// A square menu-field button listing a history's entries, newest first. The
// history belongs to the owner context given here, which deletes it with its
// children; choosing does nothing unless the creator sets item_function.
class UIHistoryMenuField : public UIMenuField {
 public:
  UIHistoryMenuField(const char* history_name, PContext* owner);
  ~UIHistoryMenuField() override;

  TextHistory* History() const { return fHistory; }

 private:
  TextHistory* fHistory;
};
