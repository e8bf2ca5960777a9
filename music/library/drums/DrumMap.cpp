#include "music/library/drums/DrumMap.h"

#include <cstring>

#include "framework/app/PDataItem.h"
#include "framework/storage/PBuffer.h"
#include "framework/support/FourCC.h"
#include "framework/support/PString.h"
#include "music/library/chords/NoteNames.h"
#include "music/library/chords/TextFields.h"
#include "ui/menu/UIMenu.h"

namespace {

constexpr uint32_t kDrumMapTag = FrameworkTag("drm0");
// note and show as int32, then at least the name's NUL.
constexpr int32_t kLeastEntryBytes = 9;
constexpr int32_t kFirstPercussionNote = 35;

const char* const kPercussionNames[] = {
    "Bass Drum 2",   "Bass Drum 1",     "Side Stick",      "Snare Drum 1",    "Hand Clap",
    "Snare Drum 2",  "Low Tom 2",       "Closed Hi-hat",   "Low Tom 1",       "Pedal Hi-hat",
    "Mid Tom 2",     "Open Hi-hat",     "Mid Tom 1",       "High Tom 2",      "Crash Cymbal 1",
    "High Tom 1",    "Ride Cymbal 1",   "Chinese Cymbal",  "Ride Bell",       "Tambourine",
    "Splash Cymbal", "Cowbell",         "Crash Cymbal 2",  "Vibra Slap",      "Ride Cymbal 2",
    "High Bongo",    "Low Bongo",       "Mute High Conga", "Open High Conga", "Low Conga",
    "High Timbale",  "Low Timbale",     "High Agogo",      "Low Agogo",       "Cabasa",
    "Maracas",       "Short Whistle",   "Long Whistle",    "Short Guiro",     "Long Guiro",
    "Claves",        "High Wood Block", "Low Wood Block",  "Mute Cuica",      "Open Cuica",
    "Mute Triangle", "Open Triangle",
};
constexpr int32_t kPercussionCount = int32_t(sizeof kPercussionNames / sizeof kPercussionNames[0]);

struct ChordNoteCode {
  const char* label;
  int16_t code;
};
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

void Changed(const DrumMap::ChangeCallback& on_change, UIMenuItem* item) {
  if (on_change) on_change(item);
}

}  // namespace

DrumMap::DrumMap() : entries(true) {}

void DrumMap::SetName(const char* text) {
  CopyTextField(name, sizeof name, text != nullptr ? text : "");
}

DrumMapEntry* DrumMap::AddEntry(const char* entry_name, int32_t entry_note, int32_t entry_show) {
  DrumMapEntry* entry = new DrumMapEntry();
  CopyTextField(entry->name, sizeof entry->name, entry_name != nullptr ? entry_name : "");
  entry->note = int16_t(entry_note);
  entry->show = int16_t(entry_show);
  entries.AddItem(entry);
  shown_count = -1;
  return entry;
}

int32_t DrumMap::WriteRecord(PBuffer& buffer) const {
  buffer.WriteUInt32(kDrumMapTag);
  buffer.WriteText(name);
  buffer.WriteInt32(entries.CountItems());
  for (int32_t i = 0; i < entries.CountItems(); i++) {
    const DrumMapEntry* entry = entries.ItemAt(i);
    buffer.WriteInt32(entry->note);
    buffer.WriteInt32(entry->show);
    buffer.WriteText(entry->name);
  }
  return 0;
}

int32_t DrumMap::ReadRecord(PBuffer& buffer) {
  int32_t start = buffer.Position();
  if (start < 0 || start >= buffer.Capacity()) return -1;
  if (buffer.ReadUInt32() != kDrumMapTag) {
    buffer.SetPosition(start);
    return -1;
  }
  buffer.ReadString(name, sizeof name);
  entries.MakeEmpty();
  if (buffer.Remaining() > 0) {
    int32_t count = buffer.ReadInt32();
    // A crafted count may not allocate past the data: every entry takes at
    // least kLeastEntryBytes, and a last one cut short still reads zeros.
    int32_t left = buffer.Remaining() > 0 ? buffer.Remaining() : 0;
    int32_t most = (left + kLeastEntryBytes - 1) / kLeastEntryBytes;
    if (count > most) count = most;
    for (int32_t i = 0; i < count; i++) {
      DrumMapEntry* entry = new DrumMapEntry();
      entry->note = int16_t(buffer.ReadInt32());
      entry->show = int16_t(buffer.ReadInt32());
      buffer.ReadString(entry->name, sizeof entry->name);
      entries.AddItem(entry);
    }
  }
  RebuildShownNotes();
  return 0;
}

void DrumMap::RebuildShownNotes() {
  shown_count = 0;
  for (int32_t i = 0; i < entries.CountItems() && shown_count < kMaxShown; i++) {
    const DrumMapEntry* entry = entries.ItemAt(i);
    if (entry->show == 0) continue;
    shown_notes[shown_count] = uint8_t(entry->note);
    shown_entries[shown_count] = uint16_t(i);
    shown_count++;
  }
}

int32_t DrumMap::RowOfNote(int32_t note_number) {
  if (shown_count < 0) RebuildShownNotes();
  uint8_t low = uint8_t(note_number);
  for (int32_t i = 0; i < shown_count; i++)
    if (shown_notes[i] == low) return shown_entries[i];
  return -1;
}

void DrumMap::CopyFrom(const DrumMap& other) {
  if (&other == this) return;
  memcpy(name, other.name, sizeof name);
  entries.MakeEmpty();
  for (int32_t i = 0; i < other.entries.CountItems(); i++)
    entries.AddItem(new DrumMapEntry(*other.entries.ItemAt(i)));
  shown_count = other.shown_count;
  memcpy(shown_notes, other.shown_notes, sizeof shown_notes);
  memcpy(shown_entries, other.shown_entries, sizeof shown_entries);
}

const char* DrumMap::PercussionName(int32_t note_number) {
  int32_t index = note_number - kFirstPercussionNote;
  if (index < 0 || index >= kPercussionCount) return nullptr;
  return kPercussionNames[index];
}

void DrumMap::BuildShowMenu(UIMenu* menu, DrumMap* map, bool with_all,
                            const ChangeCallback& on_change) {
  if (menu == nullptr) return;
  menu->RemoveAllItems();
  if (map == nullptr) return;
  if (with_all) {
    for (int16_t value : {int16_t(1), int16_t(0)}) {
      menu->AddItem(UIMenuItem::UIMenuItemCallback(
          value != 0 ? "Show All" : "Hide All", [map, value, on_change](UIMenuItem* item) {
            for (int32_t i = 0; i < map->entries.CountItems(); i++)
              map->entries.ItemAt(i)->show = value;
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
          DrumMapEntry* target = map->entries.ItemAt(i);
          target->show = target->show != 0 ? 0 : 1;
          map->RebuildShownNotes();
          Changed(on_change, chosen);
        });
    item->BindData(PDataItem(int32_t(entry->note)));
    if (entry->show != 0) item->SetMarked(true);
    menu->AddItem(item);
  }
}

void DrumMap::BuildNoteMenu(UIMenu* menu, DrumMap* map, int16_t& note, bool with_chord_notes,
                            bool with_numbers, const ChangeCallback& on_change) {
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
  if (map != nullptr && map->entries.CountItems() > 0) {
    for (int32_t i = 0; i < map->entries.CountItems(); i++) {
      const DrumMapEntry* entry = map->entries.ItemAt(i);
      PString label(entry->name);
      if (with_numbers) {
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
      if (const char* percussion = PercussionName(number)) {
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
