#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "framework/support/FourCC.h"
#include "framework/support/PString.h"
#include "framework/support/Status.h"
#include "framework/support/TArray.h"
#include "framework/support/TList.h"
#include "framework/support/TObjectArray.h"

class PArrayArena;
class PBuffer;
class MidiReader;

constexpr uint32_t kMidiImportTag = FrameworkTag("MIDf");
constexpr uint32_t kMidiImportTrackTag = FrameworkTag("MIDt");
// Version 2 of 'MIDf' carries the tempo and signature maps; 'MIDt' is unchanged.
constexpr int32_t kMidiImportVersion = 2;
constexpr int32_t kMidiImportTrackVersion = 1;
constexpr uint8_t kMidiNoteOnStatus = 0x90;
constexpr uint8_t kNoProgram = 0xFF;
constexpr int32_t kPercussionChannel = 9;

// Classification bits of a track.
constexpr int32_t kTrackMonophonic = 1;
constexpr int32_t kTrackPolyphonic = 2;
constexpr int32_t kTrackNoLengths = 4;

// Position and length in file ticks.
struct MidiImportNote {
  int64_t position = 0;
  int32_t length = 0;
  uint8_t status = kMidiNoteOnStatus;
  uint8_t note = 0;
  uint8_t velocity = 0;
};

struct MidiImportMarker {
  int64_t position = 0;
  int32_t kind = 0;
  PString text;
};

// A tempo event at its file tick.
struct MidiTempoChange {
  int64_t position = 0;
  int32_t microseconds = 500000;  // per quarter note
  float Bpm() const { return float(60000000.0 / microseconds); }
  // What the change plays at: the file's tempo held to kMinTempo..kMaxTempo;
  // a length of 0 names no tempo and plays at 120.
  float PlayedBpm() const;
};

// A time-signature event at its file tick.
struct MidiSignatureChange {
  int64_t position = 0;
  uint8_t numerator = 4;
  uint8_t denominator = 4;
};

// The notes of one channel of one source track.
class MidiImportTrack {
 public:
  MidiImportTrack();

  uint8_t channel = 0;
  uint8_t program = kNoProgram;  // the first program change; kNoProgram = none
  uint8_t warned = 0;
  uint8_t multiple_programs = 0;
  PString name;
  void* composition_track = nullptr;  // the composition's track made from it; not owned
  int32_t use_in_analysis = 1;
  int32_t use_for_chords = 1;
  int32_t spare_flag = 1;
  int32_t flags = 0;
  int32_t pitch_count = 0;
  int32_t lowest_note = 128;
  int32_t highest_note = 0;
  float onset_density = 0.0f;   // distinct onsets per beat
  float average_length = 0.0f;  // in beats
  PString label;
  int32_t first_beat = 0;  // 256-tick beats
  int32_t end_beat = 0;
  TArray<MidiImportNote> notes;  // in order of note-on
  int32_t held_notes[128];       // index of the sounding note per key, -1 none

  // Counts, flags and label; with a division of 0 or less only the counts,
  // flags and label (nothing is divided by it).
  void Classify(int32_t division);
  // Every position in 0..65535 and every length in 0..2^24-1.
  bool IsCompact() const;
  // The 'MIDt' record.
  status_t Write(PBuffer& buffer) const;
  // 0, or -1 for a wrong tag or version or a note count the bytes cannot hold.
  status_t Read(PBuffer& buffer);
};

// A Standard MIDI File read into one track per channel and source track, with
// the tempo, signature, markers and reader messages. Each Load parses with its
// own reader, so imports on different threads run side by side; one import
// object is used by one thread at a time.
class MidiFileImport {
 public:
  explicit MidiFileImport(const char* path = nullptr);
  ~MidiFileImport();
  MidiFileImport(const MidiFileImport&) = delete;
  MidiFileImport& operator=(const MidiFileImport&) = delete;

  float tempo = 120.0f;   // BPM; the last tempo event wins
  uint8_t numerator = 4;  // the last time-signature event wins
  uint8_t denominator = 4;
  // Every tempo and time-signature event of the file, by tick (file order
  // within one tick). The single fields above name the last ones; timing
  // and bars follow these maps. Before the first event 120 BPM and 4/4
  // hold. A time-code file keeps one tempo, the one its division was
  // converted at: its ticks count real time whatever the tempo events say.
  TArray<MidiTempoChange> tempo_changes;
  TArray<MidiSignatureChange> signature_changes;
  uint8_t format = 0;
  uint8_t header_track_count = 0;
  // Ticks per quarter; a time-code division is converted to ticks per
  // quarter at the file's tempo.
  int32_t division = 0;
  int32_t length = 0;  // largest note end in file ticks
  PString current_track_name;
  PString current_instrument_name;
  int32_t current_track_index = -1;
  int32_t first_beat = 0;
  int32_t end_beat = 0;
  TObjectArray<MidiImportMarker> markers;
  PString messages;
  TOwnedList<MidiImportTrack> tracks;
  int32_t chord_parameter = 13;
  int32_t scale_parameter = 0;
  std::atomic<uint8_t> analysis_stop{0};

  // Empties tracks, markers, messages and both maps; tempo 120, 4/4, length 0. Format,
  // header track count and division stay.
  void Reset();
  // Parses the file into this record without resetting it first (a second
  // load appends tracks) and without classifying. Null: Reset only. kError
  // when the file does not read.
  status_t Load(const char* path);
  status_t LoadBytes(const void* data, int64_t size);
  bool IsValid() const { return tempo > 0.0f && division > 0; }
  void ClassifyTracks();
  // The 'MIDf' record with its tracks.
  status_t Write(PBuffer& buffer) const;
  // 0, or -1 for a wrong tag, version or track record (what was read stays).
  status_t Read(PBuffer& buffer);
  MidiImportTrack* TrackForChannel(int32_t channel);
  // BPM in force at a file tick, from the tempo map.
  float TempoAt(int64_t tick) const;
  // Seconds from tick 0 to a file tick, through the tempo map; 0 without a
  // division.
  double SecondsAt(int64_t tick) const;
  void AddMessage(const char* text) { messages.AppendText(text); }

 private:
  void Install(MidiReader& reader);
  void NoteOn(int64_t time, int32_t channel, int32_t note, int32_t velocity);
  void NoteOff(int64_t time, int32_t channel, int32_t note);
  void ProgramChange(int32_t channel, int32_t program);
  void Text(int64_t time, int32_t type, int32_t length, const uint8_t* bytes);
  void SetDivision(int32_t header_division);
  // Counts the notes of each channel in each track chunk before a large
  // file is read, so that each track's note list is made once at its size:
  // grown step by step, the lists of a large file cost more than a second
  // pass over its bytes.
  using InputSetter = std::function<void(MidiReader& reader, int64_t size)>;
  void CountNotes(int64_t size, const InputSetter& set_input);
  // One load of `size` bytes, each pass's reader given its input by
  // set_input.
  void Parse(int64_t size, const InputSetter& set_input);

  // The header's time-code division word, 0 when it counts ticks per quarter.
  int32_t smpte_division_ = 0;
  // While a file loads: its notes by chunk and channel (empty when not
  // counted) and the chunk being read.
  std::vector<std::array<int32_t, 16>> chunk_notes_;
  int32_t chunk_ = -1;
  // While a large file loads: the block its counted note lists are made in.
  PArrayArena* note_arena_ = nullptr;
  // While a file loads: the track each channel of the chunk being read went
  // to first, -1 none. A chunk's channel stays in that track whatever the
  // names say later: matching by name alone splits an unnamed chunk at
  // every change of channel.
  std::array<int32_t, 16> chunk_tracks_{};
};
