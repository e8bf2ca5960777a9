#pragma once

#include <cstdint>
#include <functional>

class ChordDatabase;
class ControllerDatabase;
class DrumMap;
class DrumMapDatabase;
class PMessage;
class Scale;
class UIMenu;
class UIMenuItem;

// Pop-up menus over the music library's databases. Each builder empties the
// menu first (the chord submenu adds to it, as record_menus' do).

// Callback items make their change, then call this (when given) with the item.
using DrumMenuCallback = std::function<void(UIMenuItem*)>;

// The entries of the map, each a callback item that toggles whether the drum
// editor shows it (marked when shown); with_all adds "Show All" and "Hide
// All" first. The callbacks change the map, which must outlive the menu.
void BuildDrumShowMenu(UIMenu* menu, DrumMap* map, bool with_all,
                       const DrumMenuCallback& on_change = nullptr);
// The notes to pick: the map's entries, or every MIDI note without a map;
// with_chord_notes adds the chord-note codes. Choosing sets note, which must
// outlive the menu.
void BuildDrumNoteMenu(UIMenu* menu, DrumMap* map, int16_t& note, bool with_chord_notes,
                       bool with_numbers, const DrumMenuCallback& on_change = nullptr);
// One item per map, bound to a text data item holding its name; the one
// named current is marked.
void BuildDrumMapMenu(const DrumMapDatabase& db, UIMenu* menu, const char* current);

// The controller and articulation menus: messages of `what` carrying the
// ControllerDatabase item names; "Reload all articulations" reloads the
// database and rebuilds the menu, so both must outlive it.
void BuildControllerSetMenu(ControllerDatabase& db, UIMenu* menu, uint32_t what, int32_t current);
void BuildArticulationSetMenu(const ControllerDatabase& db, int32_t set_hash, UIMenu* menu,
                              uint32_t what, int32_t current);
void BuildArticulationMenu(const ControllerDatabase& db, int32_t set_hash, int32_t group_hash,
                           UIMenu* menu, uint32_t what, int32_t current);

// As record_menus::BuildGroupSubmenu, for the chord types on the base that
// fit the scale; with show_all every type is listed and those that do not fit
// are marked " (!)". The stored chords keep their base: fitting is tried on
// copies.
void BuildChordScaleGroupSubmenu(const ChordDatabase& chords, UIMenu* menu, const char* path,
                                 const PMessage& message, const char* mark, const Scale& scale,
                                 int32_t base, bool show_all);
