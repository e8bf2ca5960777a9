/*
 * Holds the named notes of a drum kit, stores them in a binary record and finds the row of a note.
 * The entries list is the real data; shown_notes and shown_entries are parallel tables derived
 * from it, so that a lookup need not walk hidden entries. AddEntry marks the tables stale and
 * RowOfNote rebuilds them on demand. Code that changes an entry or the list directly has to call
 * RebuildShownNotes itself.
 */
#include "music/library/drums/DrumMap.h"

#include <cstring>

#include "framework/storage/PBuffer.h"
#include "framework/support/FourCC.h"
#include "framework/support/PString.h"
#include "music/library/chords/TextFields.h"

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
// 47 names, so the last index 46 belongs to note 35 + 46 = 81.
constexpr int32_t kPercussionCount = int32_t(sizeof kPercussionNames / sizeof kPercussionNames[0]);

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
  // The tables are rebuilt once at the next lookup instead of after each added entry.
  shown_count = -1;
  return entry;
}

// ReadRecord depends on this order: tag, map name, entry count, then note, show and name of each
// entry.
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
    // Going back to the start lets the caller try the same bytes as another kind of record.
    buffer.SetPosition(start);
    return -1;
  }
  buffer.ReadString(name, sizeof name);
  entries.MakeEmpty();
  // A record that ends after the name is accepted and gives a map without entries.
  if (buffer.Remaining() > 0) {
    int32_t count = buffer.ReadInt32();
    // A crafted count may not allocate past the data: every entry takes at
    // least kLeastEntryBytes, and a last one cut short still reads zeros.
    int32_t left = buffer.Remaining() > 0 ? buffer.Remaining() : 0;
    // Rounds up so that a cut last entry still counts: 20 bytes left give (20 + 8) / 9 = 3
    // entries, 0 bytes give 0. A negative count passes the test below but the loop then reads
    // nothing.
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
    // Only the low byte is kept, so the chord code -1 is stored as 255. RowOfNote narrows its
    // argument the same way, which is why a search for -1 finds it.
    shown_notes[shown_count] = uint8_t(entry->note);
    shown_entries[shown_count] = uint16_t(i);
    shown_count++;
  }
}

int32_t DrumMap::RowOfNote(int32_t note_number) {
  if (shown_count < 0) RebuildShownNotes();
  uint8_t low = uint8_t(note_number);
  // Two shown entries with one note resolve to the earlier one, as the table follows list order.
  for (int32_t i = 0; i < shown_count; i++)
    if (shown_notes[i] == low) return shown_entries[i];
  return -1;
}

void DrumMap::CopyFrom(const DrumMap& other) {
  // Without this test MakeEmpty would drop the very entries that are about to be copied.
  if (&other == this) return;
  memcpy(name, other.name, sizeof name);
  entries.MakeEmpty();
  for (int32_t i = 0; i < other.entries.CountItems(); i++)
    entries.AddItem(new DrumMapEntry(*other.entries.ItemAt(i)));
  // The copied entries keep their order, so the other map's indexes fit here too; a stale -1 is
  // carried over and leads to a rebuild.
  shown_count = other.shown_count;
  memcpy(shown_notes, other.shown_notes, sizeof shown_notes);
  memcpy(shown_entries, other.shown_entries, sizeof shown_entries);
}

const char* DrumMap::PercussionName(int32_t note_number) {
  // Note 38 gives index 3, "Snare Drum 1".
  int32_t index = note_number - kFirstPercussionNote;
  if (index < 0 || index >= kPercussionCount) return nullptr;
  return kPercussionNames[index];
}
