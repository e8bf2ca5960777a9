/*
 * Keeps a library of phrase definitions as database records, loaded from text files or
 * single-record binary files and written back in either form. Each record's object is a PhraseDef
 * that the record owns, and its tag list carries the remaining attributes. ParseRecord and
 * ReadBinary fill a record, WriteRecord and WriteBinary put it out, and LoadFolder runs one pass
 * for each file kind. AddPhrase and MoveRecord take over the definition passed to them and keep
 * user files below the default or custom folder. Changes mark records dirty and reach the disk
 * through SaveChanges, at the latest in the destructor.
 */
#include "music/phrases/instances/PhraseDatabase.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "framework/storage/FileHelpers.h"
#include "framework/storage/PBuffer.h"
#include "framework/support/FourCC.h"
#include "framework/support/PList.h"
#include "graphics/raster/ColorRoles.h"
#include "music/library/database/LibraryTextFile.h"
#include "music/library/database/MusicLibraries.h"
#include "music/phrases/instances/PhraseDef.h"
#include "music/phrases/processors/BuiltinGenerators.h"
#include "platform/FileAccess.h"

namespace {

constexpr uint32_t kBinaryFileTag = FrameworkTag("NBVM");  // a single-record file
constexpr int32_t kTicksPerBeat = 256;
// Masked out of the note flags when a text record is parsed, so a file cannot set it.
constexpr uint32_t kImportedFlag = 0x8000;
// Decides whether a text record's single "noteoffset" value counts as steps or as semitones.
constexpr uint32_t kStepOffsetsFlag = 0x10;
// Stored levels 1..3 are the accent codes strong, medium and weak.
constexpr int32_t kAccentBase = 256;
// Lengths in the phrase list take the refresh button's colour role.
constexpr uint32_t kLengthColor = kRoleRefreshButton;

// The order must match the values array in WriteRecord, which pairs the two by index.
const char* const kNoteKeys[] = {"_startbeat",       "_notelength",     "_noteindex",
                                 "_noteoffsetsteps", "_noteoffsetsemi", "_octaveoffset",
                                 "_noteflags",       "_level"};
const char* const kParsedKeys[] = {
    "_startbeat",      "_notelength",   "_noteindex", "_noteoffset", "_noteoffsetsteps",
    "_noteoffsetsemi", "_octaveoffset", "_noteflags", "_level",      "name",
    "length",          "_params",       "explanation"};

// Gives null for a missing record as well as for one without a payload, so callers need a single
// test. The cast relies on each record of this database holding a PhraseDef or null.
PhraseDef* DefOf(const Record2* record) {
  return record != nullptr ? static_cast<PhraseDef*>(record->object) : nullptr;
}

void EnsureTags(Record2* record) {
  if (record->taglist != nullptr) return;
  record->taglist = new TagList();
  record->taglist->SetCaseSensitiveNames(true);
}

// Text that is too long is cut to size - 1 characters and still terminated.
void CopyOut(const PString& text, char* out, int32_t size) {
  if (out == nullptr || size <= 0) return;
  snprintf(out, size_t(size), "%s", text.Text());
}

// "Added 2021-03-04 10:20:30": the date and the time of eight characters.
bool ParseAddedStamp(const PString& text, PString& date, PString& stamp) {
  const char* p = text.Text();
  if (strncmp(p, "Added ", 6) != 0) return false;
  p += 6;
  static const char kShape[] = "dddd-dd-dd";
  for (int32_t i = 0; kShape[i] != 0; i++) {
    // Stops at the first mismatch, the terminator included, so a short text is not read past its
    // end.
    if (kShape[i] == 'd' ? (p[i] < '0' || p[i] > '9') : p[i] != kShape[i]) return false;
  }
  if (p[10] != ' ') return false;
  // The time's eight characters only have to exist; their form is not checked.
  for (int32_t i = 11; i < 19; i++)
    if (p[i] == 0) return false;
  date.SetToLength(p, 10);
  // The stamp starts at the date, so it holds both parts: "2021-03-04 10:20:30".
  stamp.SetToLength(p, 19);
  return true;
}

bool FileStamp(const char* path, PString& date, PString& stamp) {
  struct stat info;
  if (path == nullptr || stat(path, &info) != 0) return false;
  // The file's modification time stands in for a creation date, given in local time.
  struct tm local;
  if (localtime_r(&info.st_mtime, &local) == nullptr) return false;
  char text[64];
  strftime(text, sizeof text, "%Y-%m-%d", &local);
  date = text;
  strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  stamp = text;
  return true;
}

// A lone "/" is kept, since stripping it would leave an empty path. Null gives an empty path.
PString WithoutTrailingSlash(const char* folder) {
  PString path(folder != nullptr ? folder : "");
  while (path.Length() > 1 && path.LastChar() == '/') path = path.WithoutLast(1);
  return path;
}

// A path made only of real components below the folder.
bool LiesUnder(const char* path, const PString& folder) {
  // An unset folder contains nothing. Without this test an empty prefix would match every absolute
  // path.
  if (folder.Length() == 0 || path == nullptr) return false;
  const size_t n = size_t(folder.Length());
  // The character after the prefix must be a slash, so "/a/lib2/x" does not count as lying under
  // "/a/lib".
  if (strncmp(path, folder.Text(), n) != 0 || path[n] != '/') return false;
  for (const char* p = path + n; *p != 0;) {
    const char* component = p + 1;
    const char* next = strchr(component, '/');
    const size_t length = next != nullptr ? size_t(next - component) : strlen(component);
    // Rejects empty, "." and ".." components, as "/lib/../x" begins with the folder but leads out
    // of it. The test is on text alone, so the file need not exist yet.
    if (length == 0 || (length == 1 && component[0] == '.') ||
        (length == 2 && component[0] == '.' && component[1] == '.'))
      return false;
    if (next == nullptr) break;
    p = next;
  }
  return true;
}

}  // namespace

// Uses the coarsest unit that fits: 1024 ticks give "4/4", 384 give "3/8" and 320 give "5/16".
// Other lengths are rounded down to sixteenths of 64 ticks, so 300 gives "4/16" and anything under
// 64 gives "0". Negative lengths show as dashes.
PString LengthText(int32_t ticks) {
  if (ticks < 0) return PString("---");
  if (ticks == 0) return PString("0");
  const int32_t low = ticks & 0xFF;
  if (low == 0) return FormatString("%d/4", ticks / kTicksPerBeat);
  if (low == 128) return FormatString("%d/8", ticks / 128);
  if (low == 64 || ticks >= 64) return FormatString("%d/16", ticks / 64);
  return PString("0");
}

PhraseDatabase::PhraseDatabase(const char* folder, const char* pattern) {
  // Sets where the library lives without loading the folder's phrases; that is left to LoadFolder.
  SetDefaultPath(WithoutTrailingSlash(folder).Text(), false);
  const char* dot = pattern != nullptr ? strrchr(pattern, '.') : nullptr;
  SetFileExtension(dot != nullptr ? dot + 1 : "mvPHRS");
  // Single-record files are binary 'PDef' files; loading nothing only
  // switches the base into that mode.
  LoadText(nullptr, nullptr, kBinaryMode);
  EnsureBuiltinGeneratorList();
  RegisterBuiltinGenerators();
  SetUpPresets();
}

PhraseDatabase::~PhraseDatabase() {
  // Pending changes are saved while the records still exist. Both calls are made here because a
  // base class destructor no longer reaches overrides in this class.
  SaveChanges();
  MakeEmpty();
}

int32_t PhraseDatabase::ParseRecord(Record2* record, LibraryTextFile* reader) {
  // A result of -2 refuses the record. The base call comes first because the code below uses the
  // record's tag list without checking it.
  if (binary_pass_ || Database2::ParseRecord(record, reader) != 0) return -2;
  PString name;
  // Tested before the definition is allocated, so a refused record leaves nothing to free. Records
  // with a generator key are refused like those without a name.
  if (reader->FindKey("generator") != nullptr || reader->GetPString("name", name) != 0 ||
      name.Length() == 0)
    return -2;
  auto* def = new PhraseDef();
  reader->GetIntAt("length", &def->length);
  def->notes.Clear(def->length);
  def->name = name;
  // Notes are stored as parallel lists, one per field, with the same index for the same note. The
  // first missing start ends the loop.
  for (int32_t i = 0;; i++) {
    int32_t start = 0, length = 0;
    if (reader->GetIntAt("startbeat", &start, i) != 0) break;
    // The writer puts every list out in full; a shorter list leaves its
    // notes the defaults of a new note, and a note without a length is none.
    if (reader->GetIntAt("notelength", &length, i) != 0) continue;
    PhraseNoteEvent e;
    e.start = start;
    e.length = length;
    int32_t v = 0;
    // Each value is used only when its own read succeeds, so `v` left over from another field is
    // never taken.
    if (reader->GetIntAt("noteindex", &v, i) == 0) e.note_index = int8_t(v);
    if (reader->GetIntAt("noteoffsetsteps", &v, i) == 0) e.steps = int8_t(v);
    if (reader->GetIntAt("noteoffsetsemi", &v, i) == 0) e.semitones = int8_t(v);
    if (reader->GetIntAt("octaveoffset", &v, i) == 0) e.octave = int8_t(v);
    if (reader->GetIntAt("level", &v, i) == 0)
      e.level = uint8_t(v >= 1 && v <= 3 ? kAccentBase - v : v);
    // The flags must be known before the offset below, which depends on one of them.
    if (reader->GetIntAt("noteflags", &v, i) == 0) e.flags = uint32_t(v) & ~kImportedFlag;
    int32_t offset = 0;
    // A nonzero combined offset replaces the separate steps or semitones read above; zero leaves
    // them alone.
    if (reader->GetIntAt("noteoffset", &offset, i) == 0 && offset != 0) {
      if (e.flags & kStepOffsetsFlag)
        e.steps = int8_t(offset);
      else
        e.semitones = int8_t(offset);
    }
    def->notes.AppendEvent(e);
  }
  TagList* tags = record->taglist;
  if (tags->HasTag("length")) {
    const int32_t ticks = int32_t(strtol(tags->GetValue("length").Text(), nullptr, 10));
    if (ticks >= kTicksPerBeat) tags->SetIntTag("length", ticks / kTicksPerBeat);
  }
  // An existing date tag wins, then the stamp in the explanation, then the file's own time. If
  // none can be had, the record stays undated.
  if (!tags->HasTag("creationdate")) {
    PString explanation, date, stamp;
    reader->GetPString("explanation", explanation);
    if (ParseAddedStamp(explanation, date, stamp) || FileStamp(FileBeingLoaded(), date, stamp)) {
      tags->SetTag("creationdate", date.Text());
      tags->SetTag("creationdatetime", stamp.Text());
    }
  }
  // Only a default; an older "group" tag replaces it below.
  if (!tags->HasTag("group2")) tags->SetTag("group2", kDefaultUserGroup);
  // From here on the record owns the definition.
  record->object = def;
  record->SetName(def->name.Text());
  if (tags->HasTag("group")) {
    PString group;
    // Held in a variable so that the text the loop walks through stays alive.
    const PString stored = tags->GetValue("group");
    // Slashes become the backslash separator and carets become real slashes: "Drums/8^16" turns
    // into "Drums\8/16".
    for (const char* p = stored.Text(); *p != 0; p++)
      group.AppendChar(*p == '/' ? '\\' : *p == '^' ? '/' : *p);
    def->group = group;
    tags->SetTag("group", group.Text());
    // The record's group follows the older key it was written with.
    tags->SetTag("group2", group.Text());
  } else {
    PString group = tags->GetValue("group2");
    // Drops one leading separator, so that the tag and the definition agree on the bare group
    // name.
    if (group.FirstChar() == '\\') group = group.From(1);
    tags->SetTag("group2", group.Text());
    def->group = group;
  }
  // These tags go last; what the database keeps of them is now in the definition, and leaving them
  // would hold a second copy.
  for (const char* key : kParsedKeys) tags->RemoveTag(key);
  return 0;
}

void PhraseDatabase::WriteRecord(Record2* record, LibraryTextFile& writer) {
  const PhraseDef* def = DefOf(record);
  if (def == nullptr) return;
  writer.SetString("name", def->name.Text());
  writer.SetInt("length", def->length);
  writer.SetString("group2", RecordGroupName(record));
  // Generated phrases are written without notes.
  if (!(def->flags & PhraseDef::kGenerated)) {
    for (int32_t i = 0; i < def->notes.CountEvents(); i++) {
      const PhraseNoteEvent& e = def->notes.EventAt(i);
      // Levels go out as they are held. An accent held as 255 lies outside 1 to 3, so ParseRecord
      // would not convert it a second time.
      const int32_t values[] = {e.start,     e.length, e.note_index,     e.steps,
                                e.semitones, e.octave, int32_t(e.flags), e.level};
      for (size_t k = 0; k < sizeof values / sizeof values[0]; k++)
        writer.SetInt(kNoteKeys[k], values[k]);
    }
  }
  EnsureTags(record);
  // Keys written above are taken out of the tags before the base writes the record, so that they
  // cannot appear twice. This changes the record's own tag list, not a copy.
  for (const char* key : kNoteKeys) record->taglist->RemoveTag(key);
  for (const char* key : {"name", "length", "_params", "explanation", "group", "group2"})
    record->taglist->RemoveTag(key);
  Database2::WriteRecord(record, writer);
}

int32_t PhraseDatabase::ReadBinary(Record2* record, PBuffer& buffer) {
  auto* def = new PhraseDef();
  // A failed read frees the definition and leaves the record untouched.
  if (def->Read(buffer) != kOk) {
    delete def;
    return -2;
  }
  record->object = def;
  // A definition stored without a name takes the file's.
  if (def->name.Length() == 0)
    def->name = record->name;
  else
    record->SetName(def->name.Text());
  // The tags are rebuilt from the text stored in the definition, replacing those the record had.
  // The definition's group then overrides any "group2" in that text.
  record->DeleteTagList();
  record->taglist = new TagList(def->tags.Length() > 0 ? def->tags.Text() : nullptr);
  record->taglist->SetCaseSensitiveNames(true);
  record->taglist->SetTag("group2", def->group.Text());
  return 0;
}

void PhraseDatabase::WriteBinary(Record2* record, PBuffer& buffer) {
  PhraseDef* def = DefOf(record);
  if (def == nullptr) return;
  // The live tags are flattened into the definition before it is written, since ReadBinary
  // rebuilds the tag list from that text.
  def->tags = record->taglist != nullptr ? record->taglist->ToString() : PString();
  def->Write(buffer);
}

void PhraseDatabase::WriteHeader(LibraryTextFile& writer) {
  writer.WriteComment(kHeader);
}

// Clears the pointer after deleting, so a second call does nothing. The record itself and its tags
// remain.
void PhraseDatabase::FreePayload(Record2* record) {
  delete DefOf(record);
  record->object = nullptr;
}

// Answers true for the attributes it formats itself; for others, or without a definition, it gives
// false and leaves `out` untouched.
bool PhraseDatabase::GetAttribute(Record2* record, const char* attribute, char* out, int32_t size) {
  const PhraseDef* def = DefOf(record);
  if (def == nullptr || attribute == nullptr) return false;
  const bool generated = (def->flags & PhraseDef::kGenerated) != 0;
  if (strcmp(attribute, "phrasekind") == 0) {
    PString file;
    GetFileName(record, file);
    // "1" marks a generated phrase, "2" one whose file path contains the factory file name and "4"
    // the rest. Being generated takes precedence over the file.
    CopyOut(PString(generated                                      ? "1"
                    : strstr(file.Text(), kFactoryFile) != nullptr ? "2"
                                                                   : "4"),
            out, size);
    return true;
  }
  if (strcmp(attribute, "namewithlength") == 0) {
    PString text = def->name;
    // A generated phrase without a fixed length shows only its name; others add the coloured
    // length, such as "(4/4)" for 1024 ticks.
    if (!(generated && def->length < 1))
      text += FormatString("  [c:%08x](", kLengthColor) + LengthText(def->length) + ")";
    CopyOut(text, out, size);
    return true;
  }
  if (strcmp(attribute, "lengthbeats") == 0) {
    CopyOut(generated && def->length == 0 ? PString() : LengthText(def->length), out, size);
    return true;
  }
  // Whole beats, rounded down: 640 ticks give 2. Generated phrases of length zero give an empty
  // text.
  if (strcmp(attribute, "length") == 0) {
    CopyOut(
        generated && def->length == 0 ? PString() : FormatString("%d", def->length / kTicksPerBeat),
        out, size);
    return true;
  }
  return false;
}

void PhraseDatabase::LoadFolder(const char* folder) {
  if (folder == nullptr || *folder == 0) return;
  const PString path = WithoutTrailingSlash(folder);
  // The base scans either text files (refusing binary ones) or single
  // records; the library holds both, so binary files get a pass of their
  // own in which text is refused.
  Database2::LoadFolder(path.Text(), kPattern, 0);
  // Makes ParseRecord refuse text records. It must be reset after the pass, or later text loads
  // would be refused too.
  binary_pass_ = true;
  // A binary record's group is the one its definition stores.
  Database2::LoadFolder(path.Text(), kPattern, kBinaryMode | kGroupsFromTagsOnly);
  binary_pass_ = false;
}

// A null or empty folder leaves the previous one in force. Otherwise the folder also becomes the
// default path, so both roots tested by IsUnderLibrary are then the same.
void PhraseDatabase::SetCustomFolder(const char* folder) {
  if (folder == nullptr || *folder == 0) return;
  custom_folder = WithoutTrailingSlash(folder);
  SetDefaultPath(custom_folder.Text(), false);
}

void PhraseDatabase::LoadCustomFolder(const char* folder) {
  SetCustomFolder(folder);
  LoadFolder(folder);
}

void PhraseDatabase::UnloadCustomFolder(int32_t) {
  if (custom_folder.Length() == 0) return;
  // The records are collected first and removed as a list. The custom folder stays set afterwards.
  TList<Record2> list;
  RecordsInFolder(list, custom_folder.Text());
  SaveAndRemove(list);
}

bool PhraseDatabase::IsUnderLibrary(const char* path) const {
  return LiesUnder(path, PString(DefaultPath())) || LiesUnder(path, custom_folder);
}

// An empty result means refusal: there is no name, or the composed path would leave the library
// folders, as a name containing "../" could make it do.
PString PhraseDatabase::UserFilePath(const char* group, const char* name) const {
  if (name == nullptr || *name == 0) return PString();
  const PString path = OwnFilePath(group, name, false);
  return IsUnderLibrary(path.Text()) ? path : PString();
}

// Takes ownership of `def`: on success the record holds it, and on failure it has been deleted, so
// a caller must not use it after a null result. A phrase with the same name and group is replaced
// in its existing record.
Record2* PhraseDatabase::AddPhrase(bool builtin, PhraseDef* def, const char* group, bool save,
                                   int32_t* saved) {
  if (saved != nullptr) *saved = 0;
  if (def == nullptr) return nullptr;
  const char* record_group = group != nullptr ? group : "";
  while (*record_group == '\\') record_group++;
  Record2* record = FindRecord(def->name.Text(), record_group);
  if (record != nullptr) {
    // Adding the definition the record already holds must not free it; the record is then only
    // marked dirty.
    if (record->object != def) FreePayload(record);
    record->object = def;
    def->group = record_group;
    SetRecordDirty(record);
    if (builtin) return record;
  } else if (builtin) {
    // Built-in records belong to no file, hence the index of -1, and are write-protected, which
    // makes MoveRecord refuse them.
    record = new Record2();
    record->write_protected = 1;
    record->is_dirty = 1;
    record->file_id = -1;
    record->position = -1;
    static const char* const kHidden[] = {"Freehand", "Line", "Rhythm Mapper",
                                          "Markov Melody Generator", "Random Note Generator"};
    // Hidden generators are attached like the others and only flagged.
    for (const char* hidden : kHidden)
      if (def->name == hidden) record->inhibit_showing = 1;
    record->object = def;
    record->SetName(def->name.Text());
    EnsureTags(record);
    def->group = record_group;
    // The group index is filled in by hand because this branch attaches the record directly
    // instead of going through AddRecord.
    record->physical_or_virtual_group_id = GroupIndex(record_group);
    AttachRecord(record);
    return record;
  } else {
    // Checked before a record is created, so a refused path only has the definition to free.
    if (UserFilePath(record_group, def->name.Text()).Length() == 0) {
      delete def;
      if (saved != nullptr) *saved = kBadArgument;
      return nullptr;
    }
    record = new Record2();
    record->is_dirty = 1;
    record->object = def;
    record->SetName(def->name.Text());
    EnsureTags(record);
    def->group = record_group;
    const int32_t added =
        AddRecord(record, *record_group != 0 ? record_group : nullptr, nullptr, false);
    // Only this result undoes the addition. Payload and tags are released before the record that
    // points to them.
    if (added == kBadArgument) {
      FreePayload(record);
      record->DeleteTagList();
      delete record;
      if (saved != nullptr) *saved = kBadArgument;
      return nullptr;
    }
  }
  // Without `save` the record stays dirty until a later SaveChanges. With it, a failed save is
  // reported through `saved` while the record is still returned.
  if (save) {
    const int32_t result = SaveChanges();
    if (saved != nullptr) *saved = result;
  }
  return record;
}

// With a null `out` this only tests whether the phrase exists, giving 0 or -1. The copy leaves the
// library's own definition untouched.
int32_t PhraseDatabase::CopyGenerator(const char* name, const char* group, PhraseDef* out) const {
  if (name == nullptr) return -1;
  const char* wanted = strcmp(name, "LineGen") == 0 ? "Line" : name;
  const Record2* record = FindRecord(wanted, group);
  const PhraseDef* def = DefOf(record);
  if (def == nullptr) return -1;
  if (out != nullptr) out->CopyFrom(*def, true);
  return 0;
}

int32_t PhraseDatabase::CollectByFlags(uint32_t value, uint32_t mask, int32_t length,
                                       PList* out) const {
  bool any = false;
  for (int32_t i = 0; i < CountRecords(); i++) {
    PhraseDef* def = DefOf(RecordAt(i));
    if (def == nullptr || (def->flags & mask) != value) continue;
    // Zero on either side matches any length, so phrases of no fixed length are found for each
    // requested one.
    if (length != 0 && def->length != 0 && def->length != length) continue;
    // The list gets the records' own definitions, not copies, so they last only as long as their
    // records.
    if (out != nullptr) out->AddItem(def);
    any = true;
  }
  return any ? 0 : -1;
}

// Replaces the phrase `name` in `group` with `def`, which may bear a new name. It takes ownership
// of `def` and deletes it when refusing, so `def` must not be the object the old record holds. A
// missing or write-protected record gives 0 with nothing moved.
int32_t PhraseDatabase::MoveRecord(PhraseDef* def, const char* group, const char* name) {
  if (def == nullptr) return 0;
  const char* record_group = group != nullptr ? group : "";
  while (*record_group == '\\') record_group++;
  Record2* old = FindRecord(name, record_group);
  if (old == nullptr || old->write_protected) {
    delete def;
    return 0;
  }
  const PString path = UserFilePath(record_group, def->name.Text());
  if (path.Length() == 0) {
    delete def;
    return kBadArgument;
  }
  PString old_path;
  GetFileName(old, old_path);
  // Whether other records live in the same file, which must then not be removed.
  const bool shared = old->file_id >= 0 && CountRecordsOfFile(old_path.Text()) > 1;

  auto* moved = new Record2();
  moved->object = def;
  moved->SetName(def->name.Text());
  // The tags are copied, so the old record stays complete until the new file has been written.
  moved->taglist = new TagList(old->taglist != nullptr ? old->taglist->ToString().Text() : nullptr);
  moved->taglist->SetCaseSensitiveNames(true);
  def->group = record_group;
  moved->taglist->SetTag("group2", record_group);
  // The new file first: a failed write leaves the old record and its file.
  PString folder;
  // The slash is sure to be found: UserFilePath gives a path only when a slash follows the library
  // folder.
  folder.SetToLength(path.Text(), int32_t(strrchr(path.Text(), '/') - path.Text()));
  CreateDirectoryPath(folder.Text());
  PBuffer buffer(4096);
  // The tag goes ahead of the definition, marking the file as a binary single-record file.
  buffer.WriteUInt32(kBinaryFileTag);
  WriteBinary(moved, buffer);
  if (buffer.WriteToFile(path.Text()) != kOk) {
    moved->DeleteTagList();
    delete moved;
    delete def;
    return kError;
  }
  if (shared) {
    // Another record of the shared file is marked, so the file is written
    // again without this one.
    RemoveRecord(old);
  } else {
    // When the name is unchanged both paths are equal, and removing the old file would delete the
    // one just written. Files outside the library folders are left in place.
    if (old_path.Length() > 0 && !(old_path == path) && IsUnderLibrary(old_path.Text()))
      platform::RemoveFile(old_path.Text());
    DeleteRecord(old);
  }
  // Attached only after the old record is gone, so the two never stand side by side under one
  // name. It is not dirty, as its file is already written.
  moved->physical_or_virtual_group_id = GroupIndex(record_group);
  moved->file_id = FileIndex(path.Text());
  moved->position = -1;
  moved->is_dirty = 0;
  AttachRecord(moved);
  // Writes what is still pending, such as the shared file without the moved phrase.
  return SaveChanges();
}

// Null means an index out of range or a record without a definition. The record keeps ownership of
// the result.
PhraseDef* PhraseDatabase::PhraseDefAt(int32_t index) const {
  if (index < 0 || index >= CountRecords()) return nullptr;
  return DefOf(RecordAt(index));
}
