/*
 * Loads instrument library files into preset records, writes them back and answers lookups by set,
 * name and program. A preset line becomes a record that owns an Instrument, while a line
 * describing a plug-in goes into a separate list. Sets are not stored: a set is the group of
 * records from one file, and its name is worked out from the file name at each comparison. Presets
 * returned by lookups belong to their records and are valid only as long as these. Outputs must be
 * attached before the database is built, because loading registers SoundFont folders with them.
 */
#include "music/library/instruments/InstrumentDatabase.h"

#include <cstdlib>
#include <cstring>

#include "framework/support/TagList.h"
#include "music/library/instruments/InstrumentOutputs.h"
#include "platform/FileAccess.h"

LibraryHandle<InstrumentDatabase> GlobalInstrumentDatabase;

namespace {

// Holds the lock for a scope, so the early returns in the set methods cannot leave it locked.
class DatabaseLocker {
 public:
  explicit DatabaseLocker(PLock& lock) : lock_(lock) { lock_.Lock(); }
  ~DatabaseLocker() { lock_.Unlock(); }
  DatabaseLocker(const DatabaseLocker&) = delete;
  DatabaseLocker& operator=(const DatabaseLocker&) = delete;

 private:
  PLock& lock_;
};

// Either separator may occur in a library line, even both in one path: in "a/b\c.sf2" the
// backslash is the later one and "c.sf2" the file name.
const char* LastSeparator(const char* path) {
  const char* slash = strrchr(path, '/');
  const char* backslash = strrchr(path, '\\');
  return slash > backslash ? slash : backslash;
}

bool IsRegularFile(const char* path) {
  return path != nullptr && platform::KindOf(path) == platform::EntryKind::kFile;
}

// The inverse of the kind handling in ParseRecord. A line of kind "VST3" is read as MIDI with
// kept_kind "VST3", and this returns "VST3" again, so saving does not change the line's kind.
// Audio presets are written as "MIDI".
const char* KindText(const Instrument& preset) {
  switch (preset.kind) {
    case Instrument::kKindVsti:
      return preset.chunk.Length() > 0 ? "VSTICHUNK" : "VSTI";
    case Instrument::kKindSoundfont:
      return "SF2";
    case Instrument::kKindVst3:
      return preset.chunk.Length() > 0 ? "VST3CHUNK" : "VST3";
    case Instrument::kKindMidi:
      return preset.kept_kind.Length() > 0 ? preset.kept_kind.Text() : "MIDI";
    default:
      return "MIDI";
  }
}

bool IsPlugin(const Instrument& preset) {
  return preset.kind == Instrument::kKindVsti || preset.kind == Instrument::kKindVst3;
}

bool WritesChunk(const Instrument& preset) {
  return IsPlugin(preset) && preset.chunk.Length() > 0;
}

// MIDI presets that were read with bank keys keep them.
bool WritesMidiBank(const Instrument& preset) {
  return preset.has_midi_bank &&
         (preset.kind == Instrument::kKindVsti || preset.kind == Instrument::kKindMidi);
}

// Without outputs or a known folder the result is "/" and the file name, so callers that compare
// paths check the folder first.
PString SoundfontPath(const Instrument& preset) {
  PString path;
  InstrumentOutputs* outputs = GetInstrumentOutputs();
  const char* folder =
      outputs != nullptr ? outputs->SoundfontFolderAt(preset.soundfont_folder) : nullptr;
  if (folder != nullptr) path = folder;
  if (path.Length() == 0 || path.LastChar() != '/') path.AppendChar('/');
  path += preset.file;
  return path;
}

// Keys of the line writer, in the order it writes them.
template <typename Fn>
void ForEachWrittenKey(const Instrument& preset, Fn fn) {
  // This list has to match the keys that WriteRecord sets, including their conditions.
  // ClearInstrumentTags uses it to take the same keys out of the tag list, and a key missing here
  // would stay behind there beside the value already written.
  fn("name");
  if (preset.kind == Instrument::kKindSoundfont) fn("_file");
  fn("kind");
  if (WritesChunk(preset)) {
    fn("_chunk");
    fn("_chunkchn");
  }
  fn("_program");
  if (WritesMidiBank(preset)) {
    fn("_midibankmsb");
    fn("_midibanklsb");
  }
  if (preset.kind == Instrument::kKindSoundfont) fn("_bank");
  fn("category");
  fn("function");
  fn("_chord");
}

// A key is found with or without its leading "_".
void RemoveKeyForms(TagList* tags, const char* key) {
  // For "_program" both "_program" and "program" go; for "name" both "name" and "_name".
  tags->RemoveTag(key);
  if (key[0] == '_')
    tags->RemoveTag(key + 1);
  else
    tags->RemoveTag((PString("_") + key).Text());
}

}  // namespace

// Tells a bare name from a path: "a/b" gives "b", "b" gives null and "a/" gives an empty text.
// FileNamePart returns "b" for the bare name instead.
const char* FileNamePartOrNull(const char* path) {
  if (path == nullptr) return nullptr;
  const char* separator = LastSeparator(path);
  return separator != nullptr ? separator + 1 : nullptr;
}

const char* FileNamePart(const char* path) {
  const char* part = FileNamePartOrNull(path);
  return part != nullptr ? part : path;
}

InstrumentDatabase::InstrumentDatabase(const char* folder) {
  set_cache_.SetGrowStep(128);
  if (folder == nullptr) return;
  SetDefaultPath(folder, false);
  SetFileExtension(kInstrumentExtension);
  PString base(folder);
  if (base.Length() > 0 && base.LastChar() != '/') base.AppendChar('/');
  // The two General MIDI files are named outright because neither pattern below matches them.
  LoadFile(folder, (base + "GeneralMIDI.mvINST").Text(), 0);
  LoadFile(folder, (base + "GeneralMIDIPercussion.mvINST").Text(), 0);
  LoadFolder(folder, "MIDI_*.mvINST", 0);
  LoadFolder(folder, "Custom*.mvINST", 0);
}

InstrumentDatabase::~InstrumentDatabase() {
  // Saving and emptying need this class's WriteRecord and FreePayload, which virtual calls no
  // longer reach after this destructor.
  SaveChanges();
  MakeEmpty();
}

int32_t InstrumentDatabase::ParseRecord(Record2* record, LibraryTextFile* reader) {
  if (record == nullptr || reader == nullptr) return -2;
  record->DeleteTagList();
  PString plugin_path;
  if (reader->GetPString("vstiplugin", plugin_path) == 0) {
    const char* name = FileNamePart(plugin_path.Text());
    // The first line for a plug-in wins; later ones with the same file name, ignoring case, are
    // dropped.
    if (FindPlugin(name) == nullptr) {
      auto entry = std::make_unique<PluginEntry>();
      entry->plugin_name = name;
      entry->plugin_path = plugin_path;
      entry->library_file = FileBeingLoaded() != nullptr ? FileBeingLoaded() : "";
      entry->line = std::make_unique<LibraryTextFile>();
      // The entry needs its own copy of the line, since the reader moves on while WriteRecord uses
      // the text much later.
      entry->line->CopyFrom(*reader, true);
      plugin_entries_.push_back(std::move(entry));
    }
    // A plug-in line is no preset, so it ends here without a payload even though it was
    // understood.
    return -2;
  }
  if (Database2::ParseRecord(record, reader) != 0) return -2;
  // The unique_ptr frees the preset on each early return below. Ownership passes to the record
  // only at the release near the end, so new failure paths belong before that.
  auto preset = std::make_unique<Instrument>();
  // Names are read to their closing quote: a ";" inside one is part of it.
  char name[sizeof record->name];
  if (reader->GetString("name", name, int32_t(sizeof name)) != 0) return -1;
  preset->name = name;
  preset->kind = Instrument::kKindMidi;
  PString kind;
  if (reader->GetPString("kind", kind) == 0) {
    // Lines of these two kinds give no preset. Other kinds this class does not know continue as
    // MIDI with their text kept.
    if (kind == "VSTI" || kind == "VSTICHUNK") return -1;
    if (kind == "SF2") {
      PString file;
      if (reader->GetPString("_file", file) != 0) return -2;
      PString folder;
      const char* separator = LastSeparator(file.Text());
      if (separator != nullptr) {
        // "sounds\piano.sf2" splits into folder "sounds" and file "piano.sf2". A bare "piano.sf2"
        // is taken to lie beside the library file being loaded, and without such a file the line
        // is refused.
        folder.SetToLength(file.Text(), int32_t(separator - file.Text()));
        preset->file = separator + 1;
      } else {
        const char* library = FileBeingLoaded();
        const char* library_separator = library != nullptr ? LastSeparator(library) : nullptr;
        if (library_separator == nullptr) return -2;
        folder.SetToLength(library, int32_t(library_separator - library));
        preset->file = file;
      }
      // Folders are kept with "/" however the line wrote them.
      folder = folder.ReplaceChar('\\', '/');
      InstrumentOutputs* outputs = GetInstrumentOutputs();
      // The preset stores an index into the outputs' folder list, not the path. Without outputs it
      // is -1 and the SoundFont cannot be loaded through this preset.
      preset->soundfont_folder =
          outputs != nullptr ? outputs->AddSoundfontFolder(folder.Text()) : -1;
      preset->kind = Instrument::kKindSoundfont;
    } else if (kind != "MIDI") {
      preset->kept_kind = kind;
    }
  }
  preset->has_midi_bank = false;
  if (reader->GetIntAt("_program", &preset->program) != 0) preset->program = -1;
  // Either bank key is enough to set has_midi_bank, which later decides whether both keys are
  // written. A missing one is then written as -1.
  if (reader->GetIntAt("_midibanklsb", &preset->bank_lsb) == 0)
    preset->has_midi_bank = true;
  else
    preset->bank_lsb = -1;
  preset->bank = -1;
  if (reader->GetIntAt("_midibankmsb", &preset->bank) == 0)
    preset->has_midi_bank = true;
  else
    preset->bank = -1;
  int32_t bank = 0;
  // "_bank" is read last and wins over "_midibankmsb", as both fill the same field.
  if (reader->GetIntAt("_bank", &bank) == 0) preset->bank = bank;
  if (reader->GetPString("category", preset->category) != 0 || preset->category == "-1") {
    preset->category = "";
    // The tag is changed together with the field so that code reading the tags sees the same empty
    // category as code reading the preset. The function below is treated alike.
    if (record->taglist != nullptr) record->taglist->SetTag("category", "");
  }
  if (reader->GetIntAt("function", &preset->function) != 0 || preset->function < 0) {
    preset->function = 0;
    if (record->taglist != nullptr) record->taglist->SetTag("function", "0");
  }
  if (reader->GetIntAt("chord", &preset->chord) != 0) preset->chord = 0;
  preset->record = record;
  record->SetName(preset->name.Text());
  record->object = preset.release();
  return 0;
}

void InstrumentDatabase::WriteHeader(LibraryTextFile& writer) {
  writer.WriteComment("Instrument Presets");
  writer.WriteComment(
      "format: _name=<name>; kind=<MIDI|VSTI|VST3|SF2>; _program=<prg>; category=<cat>; "
      "function=<fn>;");
  // Starts a new file: the next plug-in preset may put its plug-in line in front again.
  plugin_line_written_ = false;
}

void InstrumentDatabase::WriteRecord(Record2* record, LibraryTextFile& writer) {
  // A record without a preset has nothing but its tags, which the base class handles.
  Instrument* preset = Preset(record);
  if (preset == nullptr) {
    Database2::WriteRecord(record, writer);
    return;
  }
  // The stored plug-in line goes in just before the first plug-in preset after a header. The flag
  // is set even when no line is known, so the search is not repeated for each preset.
  if (IsPlugin(*preset) && !plugin_line_written_) {
    const PluginEntry* entry = FindPlugin(preset->file.Text());
    if (entry != nullptr) {
      writer.AppendRaw(entry->line->Text());
      writer.EndLine();
    }
    plugin_line_written_ = true;
  }
  writer.SetString("name", preset->name.Text());
  if (preset->kind == Instrument::kKindSoundfont)
    writer.SetString("_file", SoundfontPath(*preset).Text());
  writer.SetString("kind", KindText(*preset));
  if (WritesChunk(*preset)) {
    writer.SetString("_chunk", preset->chunk.Text());
    writer.SetInt("_chunkchn", preset->chunk_channel);
  } else if (preset->kept_kind.Length() > 0 && record->taglist != nullptr) {
    // The plug-in state of a kind read as MIDI goes back where it stood.
    TagList* tags = record->taglist;
    if (tags->HasTag("_chunk")) {
      writer.SetString("_chunk", tags->GetValue("_chunk").Text());
      tags->RemoveTag("_chunk");
    }
    if (tags->HasTag("_chunkchn")) {
      writer.SetInt("_chunkchn", atoi(tags->GetValue("_chunkchn").Text()));
      tags->RemoveTag("_chunkchn");
    }
  }
  writer.SetInt("_program", preset->program);
  if (WritesMidiBank(*preset)) {
    writer.SetInt("_midibankmsb", preset->bank);
    writer.SetInt("_midibanklsb", preset->bank_lsb);
  }
  if (preset->kind == Instrument::kKindSoundfont) writer.SetInt("_bank", preset->bank);
  writer.SetString("category", preset->category.Text());
  writer.SetInt("function", preset->function);
  writer.SetInt("_chord", preset->chord);
  // The preset's fields have been written from the Instrument, which may have changed since
  // loading. Tags of the same keys could be outdated and are removed before the base class gets
  // the record.
  if (record->taglist != nullptr) {
    ClearInstrumentTags(record);
    record->taglist->RemoveTag("group2");
  }
  // The group comes from the record's current group, so a record moved to another one is saved
  // there. Records without a group name get no key.
  const char* group = RecordGroupName(record);
  if (group != nullptr && *group != 0) writer.SetString("group2", group);
  Database2::WriteRecord(record, writer);
}

void InstrumentDatabase::ClearInstrumentTags(Record2* record) {
  Instrument* preset = Preset(record);
  if (preset == nullptr || record->taglist == nullptr) return;
  ForEachWrittenKey(*preset, [record](const char* key) { RemoveKeyForms(record->taglist, key); });
  RemoveKeyForms(record->taglist, "chord");
}

// Copies the preset's fields into the tag list under the same keys and conditions as WriteRecord.
// Call it after changing a preset if the tags are to agree with it; a key added to one of the two
// methods belongs in the other as well.
void InstrumentDatabase::StoreInstrumentTags(Record2* record) {
  Instrument* preset = Preset(record);
  if (preset == nullptr) return;
  if (record->taglist == nullptr) {
    record->taglist = new TagList();
    record->taglist->SetCaseSensitiveNames(true);
  }
  TagList* tags = record->taglist;
  tags->SetTag("name", preset->name.Text());
  if (preset->kind == Instrument::kKindSoundfont)
    tags->SetTag("_file", SoundfontPath(*preset).Text());
  tags->SetTag("kind", KindText(*preset));
  if (WritesChunk(*preset)) {
    tags->SetTag("_chunk", preset->chunk.Text());
    tags->SetIntTag("_chunkchn", preset->chunk_channel);
  }
  tags->SetIntTag("_program", preset->program);
  if (WritesMidiBank(*preset)) {
    tags->SetIntTag("_midibankmsb", preset->bank);
    tags->SetIntTag("_midibanklsb", preset->bank_lsb);
  }
  if (preset->kind == Instrument::kKindSoundfont) tags->SetIntTag("_bank", preset->bank);
  tags->SetTag("category", preset->category.Text());
  tags->SetIntTag("function", preset->function);
  tags->SetIntTag("_chord", preset->chord);
}

void InstrumentDatabase::FreePayload(Record2* record) {
  if (record == nullptr) return;
  delete static_cast<Instrument*>(record->object);
  record->object = nullptr;
}

bool InstrumentDatabase::GetAttribute(Record2* record, const char* attribute, char* out,
                                      int32_t size) {
  // Only "instkind" is answered here; false tells the caller that nothing was written to out.
  if (attribute == nullptr || strcmp(attribute, "instkind") != 0) return false;
  Instrument* preset = Preset(record);
  // One digit and the closing NUL need two bytes.
  if (preset == nullptr || out == nullptr || size < 2) return false;
  char value = '0';
  switch (preset->kind) {
    case Instrument::kKindMidi:
      value = '1';
      break;
    case Instrument::kKindSoundfont:
      value = '2';
      break;
    case Instrument::kKindVsti:
      value = '4';
      break;
    case Instrument::kKindVst3:
    // These two kinds share one digit, so the attribute cannot tell them apart. An unknown kind
    // keeps '0'.
    case Instrument::kKindAudio:
      value = '8';
      break;
    default:
      break;
  }
  out[0] = value;
  out[1] = 0;
  return true;
}

PString InstrumentDatabase::SetNameOfRecord(const Record2* record) const {
  if (record == nullptr) return PString();
  const char* path = FileNameAt(record->file_id);
  if (path == nullptr) return PString();
  const char* leaf = FileNamePart(path);
  // Only the last extension is cut: "piano.sf2.mvINST" gives the set name "piano.sf2", which is
  // why set names can themselves end in an extension.
  const char* dot = strrchr(leaf, '.');
  PString name;
  if (dot != nullptr)
    name.SetToLength(leaf, int32_t(dot - leaf));
  else
    name = leaf;
  return name;
}

void InstrumentDatabase::RebuildSetCache() {
  // The record count decides whether the cache is current. Both callers hold the lock already, so
  // this method does not take it.
  if (set_cache_count_ == CountRecords()) return;
  set_cache_.MakeEmpty();
  for (int32_t i = 0; i < CountRecords(); i++) {
    int32_t id = RecordAt(i)->file_id;
    bool known = false;
    // Keeps each file id once, in order of first appearance: 4, 4, 7, 4 becomes 4, 7.
    for (int32_t j = 0; j < set_cache_.CountItems() && !known; j++) known = set_cache_[j] == id;
    if (!known) set_cache_.Append(id);
  }
  set_cache_count_ = CountRecords();
}

int32_t InstrumentDatabase::CountSets() {
  DatabaseLocker locker(Lock());
  RebuildSetCache();
  return set_cache_.CountItems();
}

PString InstrumentDatabase::SetNameAt(int32_t index) {
  DatabaseLocker locker(Lock());
  if (index < 0) return PString();
  RebuildSetCache();
  if (set_cache_.IsEmpty()) return PString();
  // An index past the end answers with the last set: with 3 sets, 9 is treated as 2. Loops must
  // therefore stop at CountSets and not wait for an empty name.
  if (index >= set_cache_.CountItems()) index = set_cache_.CountItems() - 1;
  const char* path = FileNameAt(set_cache_[index]);
  if (path == nullptr) return PString();
  const char* leaf = FileNamePart(path);
  const char* dot = strrchr(leaf, '.');
  PString name;
  name.SetToLength(leaf, dot != nullptr ? int32_t(dot - leaf) : int32_t(strlen(leaf)));
  return name.Truncate(127);
}

Instrument* InstrumentDatabase::FirstPreset() const {
  return CountRecords() > 0 ? Preset(RecordAt(0)) : nullptr;
}

Instrument* InstrumentDatabase::NamedPreset(const char* set_name, const char* preset_name) {
  Record2* found = FindRecord(preset_name, set_name, nullptr);
  if (found != nullptr && Preset(found) != nullptr) return Preset(found);
  // The second pass compares the set name with the file name, exactly and with case, for records
  // that the base lookup by group did not find.
  for (int32_t i = 0; i < CountRecords(); i++) {
    Record2* record = RecordAt(i);
    if (strcmp(record->name, preset_name) == 0 && SetNameOfRecord(record) == set_name)
      return Preset(record);
  }
  return nullptr;
}

// With both names this is an exact lookup. With only a preset name the first record of that name
// wins, whatever its set, and with neither the first preset of all.
Instrument* InstrumentDatabase::FindPreset(const char* set_name, const char* preset_name) {
  if (set_name != nullptr && preset_name != nullptr) return NamedPreset(set_name, preset_name);
  Instrument* last_of_set = nullptr;
  for (int32_t i = 0; i < CountRecords(); i++) {
    Record2* record = RecordAt(i);
    Instrument* preset = Preset(record);
    if (preset == nullptr) continue;
    if (set_name != nullptr) {
      if (SetNameOfRecord(record) != set_name) continue;
      // A preset without plug-in state is preferred. If all presets of the set carry a chunk, the
      // last of them is returned, since each one replaces the one before.
      if (preset->chunk.Length() == 0) return preset;
      last_of_set = preset;
    } else if (preset_name == nullptr || strcmp(record->name, preset_name) == 0) {
      return preset;
    }
  }
  return last_of_set;
}

Instrument* InstrumentDatabase::PresetOfSet(const char* set_name, int32_t n, Record2** out_record) {
  DatabaseLocker locker(Lock());
  if (out_record != nullptr) *out_record = nullptr;
  if (set_name == nullptr) return nullptr;
  int32_t start = 0;
  int32_t count = 0;
  // Continues a walk through a set. If preset 2 was found at index 10, asking for 3 starts at
  // index 11 with count 3, so the next match is the answer and the whole walk takes one pass. The
  // records must keep their order between the calls.
  if (n == last_n_ + 1 && last_set_ == set_name) {
    start = last_index_ + 1;
    count = n;
  }
  for (int32_t i = start; i < CountRecords(); i++) {
    Record2* record = RecordAt(i);
    if (SetNameOfRecord(record) != set_name) continue;
    if (count++ == n) {
      // A set name longer than 127 characters does not equal its shortened copy, so such a set is
      // searched from the start each time, with the same result.
      last_set_ = PString(set_name).Truncate(127);
      last_n_ = n;
      last_index_ = i;
      if (out_record != nullptr) *out_record = record;
      return Preset(record);
    }
  }
  // After a miss, -2 keeps any request from 0 up from continuing the old walk.
  last_n_ = -2;
  return nullptr;
}

// Falls back step by step: the piano of one particular set, the General MIDI piano, then the first
// record. Null remains possible, for example in an empty database.
Instrument* InstrumentDatabase::DefaultInstrument() {
  Instrument* preset = NamedPreset("DURidaz.ur2", "Piano");
  if (preset == nullptr) preset = NamedPreset("GeneralMIDI", "Acoustic Piano");
  return preset != nullptr ? preset : FirstPreset();
}

void InstrumentDatabase::CopyDefaultInstrument(Instrument* out) {
  Instrument* preset = DefaultInstrument();
  // CopyFrom also replaces the slot and the channel pointer, so out must have released its
  // SoundFont beforehand and needs its own channel set again afterwards.
  if (preset != nullptr && out != nullptr) out->CopyFrom(*preset);
}

// A program missing from the set gives the piano, so callers that need the exact program have to
// check it in the result.
Instrument* InstrumentDatabase::GeneralMidiPreset(int32_t program) {
  for (int32_t i = 0; i < CountRecords(); i++) {
    Instrument* preset = Preset(RecordAt(i));
    if (preset != nullptr && preset->program == program &&
        SetNameOfRecord(RecordAt(i)) == "GeneralMIDI")
      return preset;
  }
  Instrument* preset = NamedPreset("GeneralMIDI", "Acoustic Piano");
  return preset != nullptr ? preset : FirstPreset();
}

void InstrumentDatabase::MakeGeneralMidiInstrument(int32_t program, Instrument* out) {
  if (out == nullptr) return;
  // Changes just these four fields and leaves the rest. An instrument holding a SoundFont slot has
  // to release it first, because ReleaseSoundfont does nothing once the kind is MIDI.
  out->kind = Instrument::kKindMidi;
  out->program = program;
  out->bank = -1;
  out->name = GeneralMidiProgramName(program);
}

Instrument* InstrumentDatabase::DefaultPercussionPreset() {
  Instrument* preset = NamedPreset("GeneralMIDIPercussion", "Side Stick");
  return preset != nullptr ? preset : FirstPreset();
}

Instrument* InstrumentDatabase::VstOutputPreset() {
  Instrument* preset = FindPreset("VST Output", nullptr);
  return preset != nullptr ? preset : FirstPreset();
}

// Prefers the exact program, then the set's first preset, then the first preset of all. A null set
// name skips the search and goes straight to the last choice.
Instrument* InstrumentDatabase::PresetOfSetByProgram(int32_t program, const char* set_name) {
  Instrument* first_of_set = nullptr;
  for (int32_t i = 0; set_name != nullptr && i < CountRecords(); i++) {
    Instrument* preset = Preset(RecordAt(i));
    if (preset == nullptr || SetNameOfRecord(RecordAt(i)) != set_name) continue;
    if (preset->program == program) return preset;
    if (first_of_set == nullptr) first_of_set = preset;
  }
  return first_of_set != nullptr ? first_of_set : FirstPreset();
}

Instrument* InstrumentDatabase::PercussionPresetOfSet(const char* set_name) {
  for (int32_t i = 0; set_name != nullptr && i < CountRecords(); i++) {
    Instrument* preset = Preset(RecordAt(i));
    // A bank_lsb of -1 (no key in the line) and one of 0 are both accepted.
    if (preset != nullptr && preset->bank == 128 && preset->bank_lsb <= 0 &&
        SetNameOfRecord(RecordAt(i)) == set_name)
      return preset;
  }
  Instrument* preset = NamedPreset("GeneralMIDIPercussion", "Side Stick");
  return preset != nullptr ? preset : FirstPreset();
}

void InstrumentDatabase::GeneralMidiSoundfontName(PString& out) {
  if (FindPreset("VizovorUvud ED-EV.ad2", nullptr) != nullptr) {
    out = "VizovorUvud ED-EV.ad2";
    return;
  }
  for (int32_t i = 0; i < CountRecords(); i++) {
    Record2* record = RecordAt(i);
    Instrument* preset = Preset(record);
    // Without the preferred set, a SoundFont preset at position 127 qualifies its file, and the
    // first such file names the result. If there is none, out is emptied.
    if (record->position == 127 && preset != nullptr &&
        preset->kind == Instrument::kKindSoundfont) {
      out = SetNameOfRecord(record);
      return;
    }
  }
  out = "";
}

int32_t InstrumentDatabase::CountPresetsOfSet(const char* set_name) {
  int32_t count = 0;
  for (int32_t i = 0; set_name != nullptr && i < CountRecords(); i++)
    if (SetNameOfRecord(RecordAt(i)) == set_name) count++;
  return count;
}

int32_t InstrumentDatabase::CountPresetsInFileOf(const Instrument* instrument) {
  if (instrument == nullptr || instrument->record == nullptr) return 0;
  // A record at position -1 counts as one by itself, without asking for its file.
  if (instrument->record->position == -1) return 1;
  const char* path = FileNameAt(instrument->record->file_id);
  return path != nullptr ? CountRecordsOfFile(path) : 0;
}

void InstrumentDatabase::LoadInstrumentFile(const char* path, bool refresh) {
  LoadFile(DefaultPath(), path, 0);
  if (refresh && Browser() != nullptr) Browser()->Refresh(nullptr, true);
}

// Looks beside the SoundFont first and then in the library folder: for "/sf/piano.sf2" it tries
// "/sf/piano.sf2.mvINST", then "piano.sf2.mvINST" in the default path. On false, out still holds
// the second path and must not be taken as a result.
bool InstrumentDatabase::SoundfontInstrumentFile(const char* soundfont_path, PString& out) const {
  if (soundfont_path == nullptr) return false;
  out = soundfont_path;
  out += ".mvINST";
  if (IsRegularFile(out.Text())) return true;
  out = DefaultPath();
  if (out.Length() == 0 || out.LastChar() != '/') out.AppendChar('/');
  out += FileNamePart(soundfont_path);
  out += ".mvINST";
  return IsRegularFile(out.Text());
}

bool InstrumentDatabase::LoadSoundfontInstruments(const char* soundfont_path, bool refresh) {
  if (!IsRegularFile(soundfont_path)) return false;
  PString file;
  if (!SoundfontInstrumentFile(soundfont_path, file)) return false;
  LoadInstrumentFile(file.Text(), refresh);
  // True says that an instrument file was found and passed on for loading, not how many presets it
  // gave.
  return true;
}

bool InstrumentDatabase::HasSoundfontInstruments(const char* soundfont_path) {
  PString file;
  return SoundfontInstrumentFile(soundfont_path, file);
}

int32_t InstrumentDatabase::RemoveSoundfontPresets(const char* soundfont_path) {
  if (soundfont_path == nullptr) return CountRecords();
  const char* leaf = FileNamePart(soundfont_path);
  InstrumentOutputs* outputs = GetInstrumentOutputs();
  // Runs backwards so that deleting a record does not shift those still to be visited.
  for (int32_t i = CountRecords() - 1; i >= 0; i--) {
    Record2* record = RecordAt(i);
    Instrument* preset = Preset(record);
    if (preset == nullptr || preset->kind != Instrument::kKindSoundfont) continue;
    // The cheap comparison of file names comes first; the full path decides, so a SoundFont of the
    // same name in another folder keeps its presets.
    if (CompareNoCase(preset->file.Text(), leaf) != 0) continue;
    // With no folder known SoundfontPath could not give the real path, so the preset is kept.
    if (outputs == nullptr || outputs->SoundfontFolderAt(preset->soundfont_folder) == nullptr)
      continue;
    if (CompareNoCase(SoundfontPath(*preset).Text(), soundfont_path) != 0) continue;
    DeleteRecord(record);
  }
  return CountRecords();
}

// Entries are held through pointers of their own, so a returned one stays valid while further
// plug-in lines are loaded. The three methods below build on this and return null for an unknown
// name.
const PluginEntry* InstrumentDatabase::FindPlugin(const char* plugin_name) const {
  if (plugin_name == nullptr) return nullptr;
  for (const auto& entry : plugin_entries_)
    if (CompareNoCase(entry->plugin_name.Text(), plugin_name) == 0) return entry.get();
  return nullptr;
}

const LibraryTextFile* InstrumentDatabase::PluginRecordText(const char* plugin_name) const {
  const PluginEntry* entry = FindPlugin(plugin_name);
  return entry != nullptr ? entry->line.get() : nullptr;
}

const char* InstrumentDatabase::PluginPath(const char* plugin_name) const {
  const PluginEntry* entry = FindPlugin(plugin_name);
  return entry != nullptr ? entry->plugin_path.Text() : nullptr;
}

const char* InstrumentDatabase::PluginLibraryFile(const char* plugin_name) const {
  const PluginEntry* entry = FindPlugin(plugin_name);
  return entry != nullptr ? entry->library_file.Text() : nullptr;
}
