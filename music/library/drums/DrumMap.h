#pragma once

#include <cstdint>

#include "framework/support/TList.h"

class PBuffer;

// One named note of a drum kit.
struct DrumMapEntry {
  char name[64] = {};
  int16_t note = 0;
  int16_t show = 0;  // non-zero: a drum editor shows the entry
};

// The notes of a drum kit and which of them a drum editor shows, in order.
// The two tables list the shown entries (at most kMaxShown; entries shown
// beyond that get no row); shown_count -1 marks them stale.
//
// One thread at a time.
class DrumMap {
 public:
  static constexpr int32_t kMaxShown = 128;
  static constexpr int32_t kNameSize = 64;
  // Chord-note codes of the note picker: negative notes that stand for a
  // note of the current chord.
  static constexpr int16_t kChordRoot = -1;
  static constexpr int16_t kBassOctaveDown = -10;

  DrumMap();
  DrumMap(const DrumMap&) = delete;
  DrumMap& operator=(const DrumMap&) = delete;

  void SetName(const char* text);
  DrumMapEntry* AddEntry(const char* entry_name, int32_t entry_note, int32_t entry_show);

  // Appends the 'drm0' record; 0.
  int32_t WriteRecord(PBuffer& buffer) const;
  // Reads a 'drm0' record at the buffer position: 0, or -1 (map unchanged)
  // at the end of the buffer or on another tag.
  int32_t ReadRecord(PBuffer& buffer);
  void RebuildShownNotes();
  // The entries index of the first shown entry of that note (low bytes
  // compared), or -1.
  int32_t RowOfNote(int32_t note_number);
  void CopyFrom(const DrumMap& other);

  // The General MIDI percussion name of a note, or null outside 35..81.
  static const char* PercussionName(int32_t note_number);

  char name[kNameSize] = {};
  TOwnedList<DrumMapEntry> entries;
  int32_t shown_count = -1;
  uint8_t shown_notes[kMaxShown] = {};
  // Indexes into entries; 16 bits so that entries past 255 keep their row.
  uint16_t shown_entries[kMaxShown] = {};
};
