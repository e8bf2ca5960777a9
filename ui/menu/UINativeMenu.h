#pragma once

// A plain list of menu entries (labels, states, shortcuts, submenus) that
// the pop-up menu builds and the menu tracker draws; no menu of the system
// is involved.

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/support/PRect.h"
#include "framework/support/PString.h"

class UINativeMenu;

// One entry of a native menu: what the menu tracker shows and returns.
struct UINativeMenuEntry {
  static constexpr int32_t kDisabled = 3;  // both bits: greyed and inactive
  static constexpr int32_t kChecked = 8;

  bool separator = false;
  int32_t id = 0;  // command id handed back when chosen; 0 for separators
  int32_t state = 0;
  PString text;
  UINativeMenu* submenu = nullptr;  // not owned: the submenu's own menu keeps it
};

// The platform-side mirror of a pop-up menu: the list of entries the menu
// tracker draws and picks from. Entries are addressed by position or, like
// a native menu's, by command id anywhere below this menu (depth-first).
//
// Thread: changed by the thread that owns the menu model (a window's looper);
// the tracker reads it while that thread waits for the choice.
class UINativeMenu {
 public:
  int32_t Count() const { return int32_t(fEntries.size()); }
  // Out-of-range positions append.
  void Insert(int32_t position, const UINativeMenuEntry& entry);
  bool RemoveAt(int32_t position);
  void Clear();
  const UINativeMenuEntry* EntryAt(int32_t position) const;
  // The id at a position; -1 when there is no entry there.
  int32_t IdAt(int32_t position) const;

  UINativeMenuEntry* FindById(int32_t id);
  bool SetEnabled(int32_t id, bool enabled);
  bool SetChecked(int32_t id, bool checked);
  bool SetText(int32_t id, const PString& text);
  // The entry's state; -1 when no entry has the id.
  int32_t StateOf(int32_t id);

  // Entry rectangles of the last showing, in screen pixels, one per
  // position; set by the tracker, cleared by every change of the entries.
  void SetItemRects(std::vector<PRect> rects) { fRects = std::move(rects); }
  bool ItemRect(int32_t position, PRect* rect) const;

 private:
  std::vector<UINativeMenuEntry> fEntries;
  std::vector<PRect> fRects;
};
