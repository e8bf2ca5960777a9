#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/support/PString.h"
#include "framework/support/TArray.h"
#include "music/library/database/Database2.h"
#include "music/library/database/LibraryHandle.h"
#include "music/library/database/LibraryTextFile.h"
#include "music/library/instruments/Instrument.h"

// A line of an instrument file that describes a plug-in rather than a preset.
struct PluginEntry {
  PString plugin_name;  // the file name of the plug-in path
  PString plugin_path;
  PString library_file;
  std::unique_ptr<LibraryTextFile> line;  // a copy of the line
};

// The instrument presets, in sets: a set is every preset of one library
// file, named by the file name without folder and last extension.
//
// Threads: built and loaded on one thread. The set cache, SetNameAt and the
// resume cache of PresetOfSet take the database lock "DB", so previews in
// several windows may look presets up at once.
class InstrumentDatabase : public Database2 {
 public:
  explicit InstrumentDatabase(const char* folder);
  ~InstrumentDatabase() override;

  int32_t ParseRecord(Record2* record, LibraryTextFile* reader) override;
  void WriteRecord(Record2* record, LibraryTextFile& writer) override;
  void WriteHeader(LibraryTextFile& writer) override;
  void FreePayload(Record2* record) override;
  bool GetAttribute(Record2* record, const char* attribute, char* out, int32_t size) override;
  // Removes from the record's tags the keys that the line writer writes for
  // its preset; every other key stays and is written back.
  virtual void ClearInstrumentTags(Record2* record);
  virtual void StoreInstrumentTags(Record2* record);

  const char* InstrumentFolder() const { return DefaultPath(); }
  PString SetNameOfRecord(const Record2* record) const;
  int32_t CountSets();
  // Negative index: empty; beyond the last set: the last set's name.
  PString SetNameAt(int32_t index);
  Instrument* FindPreset(const char* set_name, const char* preset_name);
  Instrument* PresetOfSet(const char* set_name, int32_t n, Record2** out_record = nullptr);
  Instrument* DefaultInstrument();
  void CopyDefaultInstrument(Instrument* out);
  Instrument* GeneralMidiPreset(int32_t program);
  static void MakeGeneralMidiInstrument(int32_t program, Instrument* out);
  Instrument* DefaultPercussionPreset();
  Instrument* VstOutputPreset();
  Instrument* PresetOfSetByProgram(int32_t program, const char* set_name);
  Instrument* PercussionPresetOfSet(const char* set_name);
  void GeneralMidiSoundfontName(PString& out);
  int32_t CountPresetsOfSet(const char* set_name);
  int32_t CountPresetsInFileOf(const Instrument* instrument);
  void LoadInstrumentFile(const char* path, bool refresh);
  bool LoadSoundfontInstruments(const char* soundfont_path, bool refresh);
  bool HasSoundfontInstruments(const char* soundfont_path);
  int32_t RemoveSoundfontPresets(const char* soundfont_path);
  const LibraryTextFile* PluginRecordText(const char* plugin_name) const;
  const char* PluginPath(const char* plugin_name) const;
  const char* PluginLibraryFile(const char* plugin_name) const;
  int32_t CountPluginEntries() const { return int32_t(plugin_entries_.size()); }

  // Set names of SoundFont instrument files: the SoundFont's file name.
  static constexpr const char* kInstrumentExtension = "mvINST";

 private:
  Instrument* Preset(Record2* record) const {
    return record != nullptr ? static_cast<Instrument*>(record->object) : nullptr;
  }
  Instrument* NamedPreset(const char* set_name, const char* preset_name);
  Instrument* FirstPreset() const;
  const PluginEntry* FindPlugin(const char* plugin_name) const;
  void RebuildSetCache();
  bool SoundfontInstrumentFile(const char* soundfont_path, PString& out) const;

  std::vector<std::unique_ptr<PluginEntry>> plugin_entries_;
  TArray<int32_t> set_cache_;
  int32_t set_cache_count_ = -1;
  bool plugin_line_written_ = false;
  PString last_set_;
  int32_t last_n_ = -2;
  int32_t last_index_ = -1;
};

// The text after the last "\" or "/"; without one the whole path, or null.
const char* FileNamePart(const char* path);
const char* FileNamePartOrNull(const char* path);

extern LibraryHandle<InstrumentDatabase> GlobalInstrumentDatabase;
