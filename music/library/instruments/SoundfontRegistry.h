#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "framework/support/PString.h"
#include "framework/support/Status.h"
#include "music/library/instruments/SoundfontPresets.h"

class InstrumentDatabase;
class PMessage;

// A preset name's category, instrument function bits and chord value, by
// the first keyword the lower-cased name contains. Returns 0.
int32_t ClassifyPreset(const char* name, int32_t* function, PString* category, int32_t* chord);

// SoundFont files below `folder` (down to `depth` levels of subfolders)
// whose names end in ".sf2", ".SF2" or ".Sf2" and which begin with "RIFF".
// Names beginning with "." and linked folders are skipped; sorted by name.
std::vector<PString> FindSoundfontFiles(const char* folder, int32_t depth);

// Where a SoundFont's instrument file lives: beside it in a folder named
// "Soundfonts", else in the instrument folder (empty: beside it too).
PString InstrumentFileLocation(const char* soundfont_path, const char* instrument_folder);
// The instrument file text of a SoundFont's presets. Preset names are folded
// to plain text: quotes become apostrophes and control bytes blanks.
PString BuildInstrumentText(const char* soundfont_path, const std::vector<SoundfontPreset>& presets,
                            bool in_memory);
// kBadArgument for a path that cannot stand in a line (a quote or a control byte).
status_t WriteInstrumentFile(const char* soundfont_path, const char* instrument_folder);

// The known SoundFont files (path, display name, information text, in step)
// and the instrument files made from them.
//
// Threads: one interface thread at a time.
class SoundfontRegistry {
 public:
  using StatusFunction = std::function<void(const char* title, const char* text)>;
  using ProgressFunction = void (*)(int32_t total, int32_t done, void* data);

  // `database` null: the global instrument database at each use.
  explicit SoundfontRegistry(InstrumentDatabase* database = nullptr);

  // The application's registry.
  static SoundfontRegistry* Instance();
  // Reads the synthesiser's known-files message (a settings message) into
  // the application's registry: the reader the process's synthesiser calls
  // when it is made (AttachInstrumentAudio installs it).
  static void ReadKnownFiles(const void* known_files);

  // Status reports; by default the application's progress reporter.
  void SetStatusFunction(StatusFunction function) { status_ = std::move(function); }

  // The number of presets; 0 when already known or not a SoundFont; a
  // negative status for a path that cannot stand in an instrument file.
  int32_t RegisterSoundfontFile(const char* path);
  void UnregisterSoundfontFile(const char* path);
  void ScanSoundfontFolder();
  // The number of presets registered.
  int32_t ScanFolder(const char* folder, std::vector<PString>* list, ProgressFunction progress,
                     void* data);

  void WriteRegistry(PMessage& settings) const;
  void ReadRegistry(const PMessage& settings);

  int32_t CountFiles() const { return int32_t(paths_.size()); }
  const char* PathAt(int32_t index) const;
  const char* NameAt(int32_t index) const;
  const char* InfoAt(int32_t index) const;

 private:
  InstrumentDatabase* Database() const;
  const char* InstrumentFolder() const;
  void Report(const char* title, const char* text) const;
  void RemoveAt(size_t index);

  InstrumentDatabase* database_;
  StatusFunction status_;
  std::vector<PString> paths_;
  std::vector<PString> names_;
  std::vector<PString> infos_;
};
