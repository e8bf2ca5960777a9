// The menus of the music library's databases: built from their public
// data, so that the databases themselves know nothing of menus.

#include "music/ui/LibraryMenus.h"

#include <cstring>

#include "framework/app/PDataItem.h"
#include "framework/app/PMessage.h"
#include "framework/support/PString.h"
#include "music/library/chords/Chord.h"
#include "music/library/chords/NoteNames.h"
#include "music/library/chords/TextFields.h"
#include "music/library/controllers/ControllerDatabase.h"
#include "music/library/drums/DrumMap.h"
#include "music/library/drums/DrumMapDatabase.h"
#include "music/library/progressions/ChordDatabase.h"
#include "music/library/scales/Scale.h"
#include "music/ui/RecordMenus.h"
#include "ui/menu/UIMenu.h"

namespace {

// One row of the chord note choices: the menu text and the value stored into the caller's note
// when it is picked.
struct ChordNoteCode {
  const char* label;
  int16_t code;
};
// The menu lists the rows in this order. The codes written out as numbers are negative, so none of
// them can be mistaken for a note number from 0 to 127.
const ChordNoteCode kChordNoteCodes[] = {
    {"Chord Root", DrumMap::kChordRoot},
    {"Chord 3rd", -2},
    {"Chord 5th", -3},
    {"Chord 7th", -4},
    {"Chord 9th", -5},
    {"Chord 11th", -6},
    {"Chord 13th", -7},
    {"Bass Note -1 Octave", DrumMap::kBassOctaveDown},
    {"Bass Note -2 Octaves", -11},
    {"Bass Note -3 Octaves", -12},
    {"Bass Note -4 Octaves", -13},
};

// The drum menu actions call this last, once the new value is in place; an empty callback is
// allowed and skipped.
void Changed(const DrumMenuCallback& on_change, UIMenuItem* item) {
  if (on_change) on_change(item);
}

// Such an item only informs: it is disabled so that it cannot be chosen, and marked so that the
// menu still has a marked entry.
void AddDisabledMarked(UIMenu* menu, const char* label) {
  UIMenuItem* item = new UIMenuItem(label);
  item->SetEnabled(false);
  item->SetMarked(true);
  menu->AddItem(item);
}

// Gives the menu a default when the current value matched nothing, such as a hash that is not
// listed. For the callers here the first item is the "None" they add before their listing.
void MarkFirstUnlessMarked(UIMenu* menu) {
  if (menu->CountItems() > 0 && menu->FindMarked() == nullptr) menu->ItemAt(0)->SetMarked(true);
}

void AddItem(UIMenu* menu, const char* label, const PMessage& message, bool marked) {
  UIMenuItem* item = new UIMenuItem(label, &message);
  if (marked) item->SetMarked(true);
  menu->AddItem(item);
}

// The end of the articulation menus: "N/A" alone when nothing was listed.
void FinishListing(UIMenu* menu, int32_t listed) {
  // The count leaves out the "None" item the callers have already added, which is why the menu is
  // cleared before "N/A" goes in.
  if (listed == 0) {
    menu->RemoveAllItems();
    AddDisabledMarked(menu, "N/A");
    return;
  }
  MarkFirstUnlessMarked(menu);
}

}  // namespace

// Each action holds the bare map pointer and its own copy of on_change, so the map must outlive
// the menu while the caller's callback object need not. A null map leaves the menu empty.
void BuildDrumShowMenu(UIMenu* menu, DrumMap* map, bool with_all,
                       const DrumMenuCallback& on_change) {
  if (menu == nullptr) return;
  menu->RemoveAllItems();
  if (map == nullptr) return;
  if (with_all) {
    for (int16_t value : {int16_t(1), int16_t(0)}) {
      menu->AddItem(UIMenuItem::UIMenuItemCallback(
          value != 0 ? "Show All" : "Hide All", [map, value, on_change](UIMenuItem* item) {
            for (int32_t i = 0; i < map->entries.CountItems(); i++)
              map->entries.ItemAt(i)->show = value;
            // Done once after all the flags are set, and before the callback, so that the listener
            // finds the shown notes already rebuilt.
            map->RebuildShownNotes();
            Changed(on_change, item);
          }));
    }
    menu->AddSeparator();
  }
  for (int32_t i = 0; i < map->entries.CountItems(); i++) {
    DrumMapEntry* entry = map->entries.ItemAt(i);
    UIMenuItem* item =
        UIMenuItem::UIMenuItemCallback(entry->name, [map, i, on_change](UIMenuItem* chosen) {
          // The map may have changed since the menu was built.
          if (i >= map->entries.CountItems()) return;
          // The entry is fetched by position at click time; a pointer kept from the build could
          // dangle if entries had been removed.
          DrumMapEntry* target = map->entries.ItemAt(i);
          // Any nonzero value counts as shown: 1 or 5 becomes 0, and 0 becomes 1.
          target->show = target->show != 0 ? 0 : 1;
          map->RebuildShownNotes();
          Changed(on_change, chosen);
        });
    item->BindData(PDataItem(int32_t(entry->note)));
    if (entry->show != 0) item->SetMarked(true);
    menu->AddItem(item);
  }
}

// Choices write straight into note through its address, so that variable must outlive the menu.
// Marks come from its value at build time, and if several map entries share that note, each of
// them is marked.
void BuildDrumNoteMenu(UIMenu* menu, DrumMap* map, int16_t& note, bool with_chord_notes,
                       bool with_numbers, const DrumMenuCallback& on_change) {
  if (menu == nullptr) return;
  menu->RemoveAllItems();
  int16_t* target = &note;
  auto add_choice = [&](const PString& label, int16_t value) {
    UIMenuItem* item =
        UIMenuItem::UIMenuItemCallbackString(label, [target, value, on_change](UIMenuItem* chosen) {
          *target = value;
          Changed(on_change, chosen);
        });
    if (note == value) item->SetMarked(true);
    menu->AddItem(item);
  };
  auto note_label = [](int32_t number) {
    PString note_name;
    NoteNameString(note_name, number, true, nullptr, false);
    return FormatString("Note %d/%s", int(number), note_name.Text());
  };
  // A null map and a map without entries are treated alike: both get the hint and the full range
  // of 128 notes.
  if (map != nullptr && map->entries.CountItems() > 0) {
    for (int32_t i = 0; i < map->entries.CountItems(); i++) {
      const DrumMapEntry* entry = map->entries.ItemAt(i);
      PString label(entry->name);
      if (with_numbers) {
        // For an entry "Kick" on note 36 this gives "Note 36/", the note's name, then " (Kick)";
        // without numbers the label is just "Kick".
        label = note_label(entry->note);
        label += " (";
        label += entry->name;
        label += ")";
      }
      add_choice(label, entry->note);
    }
  } else {
    UIMenuItem* hint = new UIMenuItem("Please set a drum map in the track!");
    hint->SetEnabled(false);
    menu->AddItem(hint);
    for (int32_t number = 0; number < 128; number++) {
      PString label = note_label(number);
      if (const char* percussion = DrumMap::PercussionName(number)) {
        label += " (";
        label += percussion;
        label += ")";
      }
      add_choice(label, int16_t(number));
    }
  }
  if (with_chord_notes) {
    menu->AddSeparator();
    UIMenuItem* heading = new UIMenuItem("Chord Notes (Advanced Use):");
    heading->SetEnabled(false);
    menu->AddItem(heading);
    for (const ChordNoteCode& row : kChordNoteCodes) add_choice(PString(row.label), row.code);
  }
}

// Each item carries the address of its map's own name rather than a copy, so the data holds only
// while that map exists. The current name is matched by exact case.
void BuildDrumMapMenu(const DrumMapDatabase& db, UIMenu* menu, const char* current) {
  if (menu == nullptr) return;
  menu->RemoveAllItems();
  for (int32_t i = 0; i < db.CountRecords(); i++) {
    DrumMap* map = static_cast<DrumMap*>(db.RecordAt(i)->object);
    if (map == nullptr) break;
    UIMenuItem* item =
        UIMenuItem::UIMenuItemData(map->name, PDataItem(static_cast<void*>(map->name)));
    if (current != nullptr && strcmp(map->name, current) == 0) item->SetMarked(true);
    menu->AddItem(item);
  }
  if (menu->CountItems() == 0) {
    UIMenuItem* none = new UIMenuItem("None found");
    none->SetEnabled(false);
    none->SetMarked(true);
    menu->AddItem(none);
  }
}

void BuildControllerSetMenu(ControllerDatabase& db, UIMenu* menu, uint32_t what, int32_t current) {
  if (menu == nullptr) return;
  menu->RemoveAllItems();
  PMessage message(what);
  message.AddInt32(ControllerDatabase::kSetItem, 0);
  // Both -1 and 0 mean that no set is chosen, and this item's message reports 0.
  AddItem(menu, "None", message, current == -1 || current == 0);
  for (int32_t i = 0; i < db.controller_sets.CountItems(); i++) {
    const NamedHash* set = db.controller_sets.ItemAt(i);
    PMessage item_message(message);
    // The copied message already holds a 0 under this key, so the hash replaces it instead of
    // becoming a second value.
    item_message.ReplaceInt32(ControllerDatabase::kSetItem, set->hash);
    AddItem(menu, set->name.Text(), item_message, set->hash == current);
  }
  if (db.controller_sets.CountItems() == 0)
    AddDisabledMarked(menu, "None found");
  else
    MarkFirstUnlessMarked(menu);
  menu->AddSeparator();
  ControllerDatabase* database = &db;
  menu->AddItem(UIMenuItem::UIMenuItemCallback(
      "Reload all articulations", [database, menu, what, current](UIMenuItem*) {
        // Rebuilding removes this very item: nothing of it is used after.
        ControllerDatabase* target = database;
        // The captures live in the closure, which can be destroyed with its item when the nested
        // build empties the menu. Copies on the stack keep the arguments valid until that call
        // returns.
        UIMenu* rebuilt = menu;
        uint32_t code = what;
        int32_t mark = current;
        target->Reload();
        BuildControllerSetMenu(*target, rebuilt, code, mark);
      }));
}

// Lists the articulation groups of one set. Every item reports a set and a group hash together,
// with 0 for both under "None", so the receiver can read the two keys without checking which item
// was chosen.
void BuildArticulationSetMenu(const ControllerDatabase& db, int32_t set_hash, UIMenu* menu,
                              uint32_t what, int32_t current) {
  if (menu == nullptr) return;
  menu->RemoveAllItems();
  PMessage message(what);
  message.AddInt32(ControllerDatabase::kSetItem, 0);
  message.AddInt32(ControllerDatabase::kGroupItem, 0);
  AddItem(menu, "None", message, current == -1 || current == 0);
  PString name;
  int32_t group_hash = 0;
  int32_t index = 0;
  // The loop ends at the first index the database refuses, so index is then also the number of
  // groups listed: with two groups, 0 and 1 succeed, 2 fails, and FinishListing gets 2.
  for (; db.ArticulationSetAt(index, set_hash, name, group_hash); index++) {
    PMessage item_message(message);
    item_message.ReplaceInt32(ControllerDatabase::kSetItem, set_hash);
    item_message.ReplaceInt32(ControllerDatabase::kGroupItem, group_hash);
    AddItem(menu, name.Text(), item_message, group_hash == current);
  }
  FinishListing(menu, index);
}

// Works like the group menu one level deeper, but marks by the articulation's name hash, not by
// its switch word. A current of -1 is not tested for "None" here; it gets there through
// FinishListing when no name hash matches.
void BuildArticulationMenu(const ControllerDatabase& db, int32_t set_hash, int32_t group_hash,
                           UIMenu* menu, uint32_t what, int32_t current) {
  if (menu == nullptr) return;
  menu->RemoveAllItems();
  PMessage message(what);
  message.AddInt32(ControllerDatabase::kSetItem, 0);
  message.AddInt32(ControllerDatabase::kGroupItem, 0);
  message.AddInt32(ControllerDatabase::kSwitchItem, -1);
  AddItem(menu, "None", message, current == 0);
  PString name;
  int32_t name_hash = 0;
  uint32_t word = 0;
  int32_t index = 0;
  for (; db.ArticulationAt(index, set_hash, group_hash, name, name_hash, word); index++) {
    PMessage item_message(message);
    // The cast keeps the 32 bits of the word, so a word with the top bit set arrives as a negative
    // number and must be cast back to be read.
    item_message.ReplaceInt32(ControllerDatabase::kSwitchItem, int32_t(word));
    // Added rather than replaced because the base message has no such key. The "None" item
    // therefore carries no name hash, and a receiver has to cope with its absence.
    item_message.AddInt32(ControllerDatabase::kNameHashItem, name_hash);
    item_message.ReplaceInt32(ControllerDatabase::kSetItem, set_hash);
    item_message.ReplaceInt32(ControllerDatabase::kGroupItem, group_hash);
    AddItem(menu, name.Text(), item_message, name_hash == current);
  }
  FinishListing(menu, index);
}

// Offers the chords of one group, each tested against the scale after being moved to the given
// base. Walking the records and making the items is left to BuildGroupSubmenu, which asks the
// filter what to do with a record.
void BuildChordScaleGroupSubmenu(const ChordDatabase& chords, UIMenu* menu, const char* path,
                                 const PMessage& message, const char* mark, const Scale& scale,
                                 int32_t base, bool show_all) {
  // The stored chords are shared templates: each fit is tried on a copy.
  Chord placed;
  // One working chord is overwritten for each record, and the filter refers to it and to the
  // parameters by reference, so it must not be kept beyond this call.
  auto filter = [&](const Record2* record) {
    const Chord* chord = static_cast<const Chord*>(record->object);
    bool fits = false;
    if (chord != nullptr) {
      placed.CopyFrom(*chord);
      placed.SetBase(base);
      fits = scale.ContainsChord(placed);
    }
    if (fits) return record_menus::Entry::kItem;
    // A record without a chord counts as not fitting: it is listed with a warning when show_all is
    // set and left out otherwise.
    return show_all ? record_menus::Entry::kItemWithWarning : record_menus::Entry::kSkip;
  };
  record_menus::BuildGroupSubmenu(chords, menu, path, message, mark, filter);
}
