/*
 * Turns the lines of articulation files into records and writes them back, with sets and groups
 * identified by the hash of their names. Parsing is stateful: a set line changes the shared
 * current set, and each articulation line after it takes that set's hash, so lines must be read in
 * file order. Writing mirrors this by remembering the set last written. The base class owns the
 * records and calls back into this class to parse, write and free their payloads. The lookup
 * methods walk the records in order and filter by set and group hash, so an index passed to them
 * counts matches, not records.
 */
#include "music/library/controllers/ControllerDatabase.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "framework/app/PMessage.h"
#include "music/library/chords/NoteNames.h"
#include "music/library/chords/TextFields.h"
#include "music/library/database/LibraryTextFile.h"

namespace {

constexpr const char* kGeneralMidi = "General MIDI";
constexpr const char* kUnknown = "<unknown>";
constexpr const char* kNotFound = "<not found>";
constexpr int32_t kMaxMidiValue = 127;

// Shared by every controller database and every file read, so that a file
// without a "controllerset" line continues the set of the file before it.
char current_set_name[256] = {};

int32_t HashOf(const char* text) {
  return int32_t(StringHash(text));
}

// A value of 0..127 from the line, else -1.
int32_t MidiValue(LibraryTextFile& line, const char* key) {
  char text[32];
  if (line.GetString(key, text, sizeof text) != 0 || text[0] == 0) return -1;
  char* end = nullptr;
  long value = strtol(text, &end, 10);
  if (end == text || value < 0 || value > kMaxMidiValue) return -1;
  return int32_t(value);
}

}  // namespace

ControllerDatabase::ControllerDatabase(const char* folder)
    : controller_sets(true), articulation_groups(true) {
  SetFileExtension("mvCTRL");
  if (folder == nullptr) return;
  LoadFolder(folder, "*.mvCTRL", 0);
  // The path is a folder, not a file, so a record added later without a file name gets a file of
  // its own below it.
  SetDefaultPath(folder, false);
  SetFileExtension("mvCTRL");
}

// Both calls need this class still alive, because they reach its overrides. Once the base
// destructor runs, FreePayload no longer leads here and the articulations would leak.
ControllerDatabase::~ControllerDatabase() {
  SaveChanges();
  MakeEmpty();
}

void ControllerDatabase::ResetCurrentSet() {
  current_set_name[0] = 0;
}

// Handles one line. A set line only updates the current set and is dropped; a group and
// articulation line fills the record's object. Negative results reject the line. The base call
// comes first because it builds the tag list that the end of this method trims.
int32_t ControllerDatabase::ParseRecord(Record2* record, LibraryTextFile* reader) {
  if (Database2::ParseRecord(record, reader) != 0) return -2;
  PString value;
  if (reader->GetPString("controllerset", value) == 0) {
    CopyTextField(current_set_name, sizeof current_set_name, value.Text());
    // General MIDI is never listed as a set, which is why WriteRecord has to recognise its hash
    // separately.
    if (strcmp(current_set_name, kGeneralMidi) != 0) {
      NamedHash* set = new NamedHash();
      set->name = current_set_name;
      set->hash = HashOf(current_set_name);
      controller_sets.AddItem(set);
    }
    // The writer puts the set lines back where the sets change.
    return kDropLine;
  }
  if (reader->FindKey("controller") != nullptr) return -2;
  PString group;
  if (reader->GetPString("group", group) != 0) return -2;
  // A group is listed once, at its first appearance, and later lines with the same name reuse that
  // entry's hash.
  NamedHash* listed = nullptr;
  for (int32_t i = 0; i < articulation_groups.CountItems() && listed == nullptr; i++)
    if (articulation_groups.ItemAt(i)->name == group.Text()) listed = articulation_groups.ItemAt(i);
  if (listed == nullptr) {
    listed = new NamedHash();
    listed->name = group;
    listed->hash = HashOf(group.Text());
    articulation_groups.AddItem(listed);
  }
  PString name;
  if (reader->GetPString("articulation", name) != 0) return -1;
  Articulation* articulation = new Articulation();
  articulation->group_hash = listed->hash;
  articulation->set_hash = HashOf(current_set_name);
  // The name is cut to the size of the record's own name field, so the articulation and its record
  // carry the same text.
  char record_name[sizeof record->name];
  CopyTextField(record_name, sizeof record_name, name.Text());
  articulation->name = record_name;

  // The word starts with all bytes at 255, meaning none, and each part found replaces its own
  // byte. Key switch note 24 without a velocity gives 0x1864ffff, as 100 is the default;
  // controller 32 with value 5 then makes it 0x18642005.
  uint32_t word = Articulation::kNoSwitch;
  char key[32];
  if (reader->GetString("keyswitch", key, sizeof key) == 0 && key[0] != 0) {
    int32_t note = -1;
    // The key switch may be written as a number or as a note name; the first character decides
    // which.
    if (isdigit(uint8_t(key[0]))) {
      note = MidiValue(*reader, "keyswitch");
    } else {
      note = ParseNoteName(key);
    }
    // Out of range is no key switch rather than a byte cut from it.
    if (note >= 0 && note <= kMaxMidiValue) word = (word & 0x00ffffffu) | (uint32_t(note) << 24);
  }
  int32_t velocity = MidiValue(*reader, "keyvelocity");
  if (velocity < 0) velocity = Articulation::kDefaultVelocity;
  word = (word & 0xff00ffffu) | (uint32_t(velocity) << 16);
  int32_t ctrl = MidiValue(*reader, "ctrl");
  int32_t ctrl_value = MidiValue(*reader, "ctrlval");
  // Controller and value go in together or not at all, so a line with just one of them leaves both
  // bytes at 255.
  if (ctrl >= 0 && ctrl_value >= 0) word = (word & 0xffff0000u) | uint32_t(ctrl << 8 | ctrl_value);
  articulation->switch_word = word;

  record->object = articulation;
  record->SetName(articulation->name.Text());
  // The writer puts these keys first on the line itself: kept among the
  // tags too they would be written twice, and the line would grow with
  // every save. The group stays until the loader has made it the record's.
  TagList* tags = record->taglist;
  for (const char* written : {"articulation", "keyswitch", "keyvelocity", "ctrl", "ctrlval"})
    while (tags->RemoveTag(written)) {
    }
  if (tags->HasTag("group2"))
    while (tags->RemoveTag("group")) {
    }
  return 0;
}

// Null means the hash is not listed. That includes General MIDI, so callers must handle it
// themselves.
const char* ControllerDatabase::SetName(int32_t hash) const {
  for (int32_t i = 0; i < controller_sets.CountItems(); i++)
    if (controller_sets.ItemAt(i)->hash == hash) return controller_sets.ItemAt(i)->name.Text();
  return nullptr;
}

const char* ControllerDatabase::GroupName(int32_t hash) const {
  for (int32_t i = 0; i < articulation_groups.CountItems(); i++)
    if (articulation_groups.ItemAt(i)->hash == hash)
      return articulation_groups.ItemAt(i)->name.Text();
  return nullptr;
}

// Writes the typed fields first and lets the base class append the remaining tags. A record
// without an articulation writes nothing.
void ControllerDatabase::WriteRecord(Record2* record, LibraryTextFile& writer) {
  const Articulation* articulation = static_cast<const Articulation*>(record->object);
  if (articulation == nullptr) return;
  // A file may hold articulations of several sets: the set line is written
  // again wherever the set changes, so each comes back under its own set.
  if (!HeaderLineFlag() || articulation->set_hash != written_set_) {
    const char* set = SetName(articulation->set_hash);
    if (set == nullptr && articulation->set_hash == HashOf(kGeneralMidi)) set = kGeneralMidi;
    writer.SetString("controllerset", set != nullptr ? set : kUnknown);
    writer.EndLine();
    SetHeaderLineFlag(true);
    written_set_ = articulation->set_hash;
  }
  const char* group = GroupName(articulation->group_hash);
  writer.SetString("group", group != nullptr ? group : kUnknown);
  writer.SetString("articulation", articulation->name.Text());
  // The velocity is written only beside a key switch. The default put in by ParseRecord for a line
  // without one therefore never reaches the file.
  if (articulation->KeySwitch() < 128) {
    char note[32];
    FormatNoteName(articulation->KeySwitch(), note, sizeof note, nullptr, false);
    writer.SetString("keyswitch", note);
    writer.SetInt("keyvelocity", articulation->KeyVelocity());
  }
  if (articulation->Ctrl() < 128) {
    writer.SetInt("ctrl", articulation->Ctrl());
    writer.SetInt("ctrlval", articulation->CtrlValue());
  }
  Database2::WriteRecord(record, writer);
}

void ControllerDatabase::WriteHeader(LibraryTextFile& writer) {
  writer.WriteComment(" Controller and articulation definitions");
}

// Clearing the pointer after the delete makes a second call harmless, since deleting null does
// nothing.
void ControllerDatabase::FreePayload(Record2* record) {
  if (record == nullptr) return;
  delete static_cast<Articulation*>(record->object);
  record->object = nullptr;
}

void ControllerDatabase::Clear() {
  MakeEmpty();
  controller_sets.MakeEmpty();
  articulation_groups.MakeEmpty();
}

// Nothing is saved first, so changes held only in memory are lost. The default path survives Clear
// and tells where to read again.
void ControllerDatabase::Reload() {
  Clear();
  PString folder(DefaultPath());
  LoadFolder(folder.Text(), "*.mvCTRL", 0);
}

const Articulation* ControllerDatabase::ArticulationOf(int32_t index) const {
  Record2* record = RecordAt(index);
  return record != nullptr ? static_cast<const Articulation*>(record->object) : nullptr;
}

bool ControllerDatabase::ControllerSetAt(int32_t index, PString& name, int32_t& hash) const {
  const NamedHash* set = controller_sets.ItemAt(index);
  if (index < 0 || set == nullptr) return false;
  name = set->name;
  hash = set->hash;
  return true;
}

// Counts changes of group, not distinct groups. If the set's records have the groups A, A, B, A,
// index 0 gives A, index 1 gives B and index 2 gives A again. Records of other sets are skipped
// and do not break a run. On false the outputs are left untouched.
bool ControllerDatabase::ArticulationSetAt(int32_t index, int32_t set_hash, PString& name,
                                           int32_t& group_hash) const {
  int32_t previous = 0;
  int32_t number = -1;
  for (int32_t i = 0; i < CountRecords(); i++) {
    const Articulation* articulation = ArticulationOf(i);
    if (articulation == nullptr || articulation->set_hash != set_hash) continue;
    if (articulation->group_hash != previous) {
      previous = articulation->group_hash;
      if (++number == index) {
        const char* group = GroupName(previous);
        name = group != nullptr ? group : kNotFound;
        group_hash = previous;
        return true;
      }
    }
  }
  return false;
}

// Counts every record of the set and group, whichever run it lies in. With groups A, A, B, A,
// index 2 of group A is the fourth record.
bool ControllerDatabase::ArticulationAt(int32_t index, int32_t set_hash, int32_t group_hash,
                                        PString& name, int32_t& name_hash,
                                        uint32_t& switch_word) const {
  int32_t number = -1;
  for (int32_t i = 0; i < CountRecords(); i++) {
    const Articulation* articulation = ArticulationOf(i);
    if (articulation == nullptr || articulation->set_hash != set_hash ||
        articulation->group_hash != group_hash)
      continue;
    if (++number == index) {
      name = articulation->name;
      name_hash = HashOf(articulation->name.Text());
      switch_word = articulation->switch_word;
      return true;
    }
  }
  return false;
}

// Takes the name hash that ArticulationAt hands out. The result points into the articulation
// itself, so it must not be kept once that record is freed.
const char* ControllerDatabase::FindArticulationName(int32_t set_hash, int32_t group_hash,
                                                     int32_t name_hash) const {
  for (int32_t i = 0; i < CountRecords(); i++) {
    const Articulation* articulation = ArticulationOf(i);
    if (articulation != nullptr && articulation->set_hash == set_hash &&
        articulation->group_hash == group_hash && HashOf(articulation->name.Text()) == name_hash)
      return articulation->name.Text();
  }
  return nullptr;
}
