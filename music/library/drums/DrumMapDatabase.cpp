/*
 * Loads a folder of drum map files, each file becoming one record that owns a DrumMap. The
 * constructor starts the load, and ParseRecord then opens the record's own file and reads all its
 * lines, ignoring the reader it is passed. Maps returned by the lookups stay owned by their
 * records.
 */
#include "music/library/drums/DrumMapDatabase.h"

#include <cstring>

#include "music/library/database/LibraryTextFile.h"

DrumMapDatabase::DrumMapDatabase(const char* folder) {
  // Set ahead of the early return so that a database without a folder has the extension too.
  SetFileExtension("mvDRUM");
  if (folder == nullptr) return;
  SetDefaultPath(folder, false);
  SetFileExtension("mvDRUM");
  LoadFolder(folder, "*.mvDRUM", kLoadAsSingleRecords | kParserReadsFile);
}

DrumMapDatabase::~DrumMapDatabase() {
  SaveChanges();
  MakeEmpty();
}

int32_t DrumMapDatabase::ParseRecord(Record2* record, LibraryTextFile*) {
  if (record == nullptr) return -2;
  const char* path = FileNameAt(record->file_id);
  if (path == nullptr || path[0] == 0) return -2;
  LibraryTextFile text(path, false, false);
  if (text.Status() != 0) return -1;
  DrumMap* map = new DrumMap();
  char entry_name[DrumMap::kNameSize];
  // A view of each line of its own: the reader's number cache is per key.
  LibraryTextFile line;
  while (!text.AtEnd()) {
    const char* start = text.CurrentLine();
    line.CopyFrom(text, false);
    // Comment lines, blank lines and lines without a name add no entry, and they do not stop the
    // reading.
    if (start[0] != '#' && start[0] != '\n' && start[0] != '\r' &&
        line.GetString("name", entry_name, sizeof entry_name) == 0) {
      // A line without "note" or "show" takes 0 for it: note 0, hidden.
      int32_t note = 0, show = 0;
      line.GetIntAt("note", &note);
      line.GetIntAt("show", &show);
      map->AddEntry(entry_name, note, show);
    }
    if (text.NextLine() != 0) break;
  }
  map->SetName(record->name);
  // The payload is attached only after at least one entry was read, so a failed parse leaves no
  // half-filled map on the record.
  if (map->entries.CountItems() == 0) {
    delete map;
    return -1;
  }
  record->object = map;
  return 0;
}

void DrumMapDatabase::FreePayload(Record2* record) {
  if (record == nullptr) return;
  delete static_cast<DrumMap*>(record->object);
  record->object = nullptr;
}

DrumMap* DrumMapDatabase::DrumMapAt(int32_t index, PString& name_out) const {
  if (index < 0 || index >= CountRecords()) return nullptr;
  DrumMap* map = static_cast<DrumMap*>(RecordAt(index)->object);
  if (map != nullptr) name_out = map->name;
  return map;
}

DrumMap* DrumMapDatabase::FindDrumMap(const char* name) const {
  Record2* record = FindRecord(name);
  return record != nullptr ? static_cast<DrumMap*>(record->object) : nullptr;
}
