#pragma once

#include <cstdint>

#include "framework/support/PString.h"

struct Record2;

// A sound source and how to select it: a program on the MIDI output, a
// preset of a SoundFont, a plug-in instrument (never loaded here) or an
// audio track. As a preset it is the payload of an instrument database
// record; as a live instrument it also holds one reference on a loaded
// SoundFont and points at the channel it plays on. SoundFonts load and
// programs go out through the attached outputs (InstrumentOutputs.h).
//
// Threads: a live instrument belongs to its owner's thread.
class Instrument {
 public:
  static constexpr int32_t kKindMidi = 0;
  static constexpr int32_t kKindVsti = 1;
  static constexpr int32_t kKindSoundfont = 2;
  static constexpr int32_t kKindAudio = 3;
  static constexpr int32_t kKindVst3 = 4;

  static constexpr int32_t kFunctionSolo = 1;
  static constexpr int32_t kFunctionHarmony = 2;
  static constexpr int32_t kFunctionBass = 4;
  static constexpr int32_t kFunctionPercussion = 8;
  static constexpr int32_t kFunctionArpeggiated = 16;
  static constexpr int32_t kFunctionSoundFx = 32;

  // Channel values from here up select no SoundFont program on assignment.
  static constexpr int32_t kNoChannel = 255;

  Instrument();
  ~Instrument();
  Instrument(const Instrument&) = delete;
  Instrument& operator=(const Instrument&) = delete;

  // Every field, pointers and slot included; no reference is taken.
  Instrument* CopyFrom(const Instrument& other);
  // Audition codes -1..-6 (no owner) play on channels 31..26.
  void Assign(const Instrument* preset, const void* owner, int32_t audition_code);
  void AssignAndReload(const Instrument* preset);
  void AssignFromSet(const char* set_name, const Instrument* preset);
  void ReleaseSoundfont();
  void* VstiPlugin() const { return kind == kKindVsti ? plugin : nullptr; }
  void* Vst3Plugin() const { return kind == kKindVst3 ? plugin : nullptr; }

  PString name;
  Record2* record = nullptr;  // not owned
  PString category;
  int32_t function = 0;
  int32_t chord = 0;
  int32_t program = -1;
  int32_t bank = -1;
  int32_t bank_lsb = -1;
  int32_t kind = kKindMidi;
  int32_t soundfont_folder = -1;
  PString file;
  PString chunk;
  int32_t chunk_channel = 0;
  void* plugin = nullptr;  // not owned; never set by this system
  int32_t soundfont_slot = -1;
  bool has_midi_bank = false;
  int32_t* channel;  // not owned
  // The "kind" text of a library line whose kind this class does not play
  // (read as MIDI): written back as it stood so that shared files keep it.
  PString kept_kind;
};

// Index 0..5: the function's name and (when asked) its bit; else null.
const char* InstrumentFunctionName(int32_t index, int32_t* bit = nullptr);
// "No PRG" outside 0..127.
const char* GeneralMidiProgramName(int32_t program);
