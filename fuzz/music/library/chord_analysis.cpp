/*
 * Turns raw bytes into note spans and runs them through chord detection, voice leading and two
 * ways of identifying a chord. One pass over the bytes fills the spans, a table of the keys used
 * and a list of 16-bit notes. The spans feed detection, and the chords found are then voiced one
 * after another. The table and the list go straight to the identifiers, which share one output
 * chord.
 */
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "music/library/chords/ChordDetection.h"
#include "music/library/chords/ChordVoiceLeading.h"
#include "music/library/database/BuiltinLibraries.h"
#include "music/library/progressions/ChordDatabase.h"

// Notes of MIDI files made elsewhere reach chord detection and
// identification unchecked: each 6 bytes are a note (start step, length,
// pitch, spare), then the flags and signature come from the first bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > 6 * 4096) return 0;
  // Built on the first run and kept for later ones, as loading the text each time would be slow.
  static ChordDatabase* library = [] {
    auto* db = new ChordDatabase();
    db->LoadText(BuiltinChordLibrary(), nullptr, Database2::kGroupsFromTagsOnly);
    return db;
  }();
  GlobalChordDatabase = library;
  const int32_t flags = data[0] & 0x1F;
  const uint16_t signature = uint16_t(data[1] | (data[2] << 8));
  std::vector<NoteSpan> spans;
  int32_t tick = 0;
  uint8_t keys[128] = {};
  std::vector<uint16_t> wide;
  for (size_t i = 3; i + 6 <= size; i += 6) {
    tick += data[i] * 8;
    // Subtracting 64 lets a span end before it starts: length bytes 0, 0 give -64, which also
    // lowers the pitch weight summed below.
    int32_t length = int32_t(data[i + 1] | (data[i + 2] << 8)) - 64;
    int32_t pitch = data[i + 3] & 0x7F;
    spans.push_back({tick, tick + length, pitch});
    keys[pitch] = 1;
    wide.push_back(uint16_t(data[i + 4] | (data[i + 5] << 8)));
  }
  std::stable_sort(spans.begin(), spans.end(),
                   [](const NoteSpan& a, const NoteSpan& b) { return a.start < b.start; });
  TArray<NoteSpan> notes;
  int64_t weights[12] = {};
  for (const NoteSpan& n : spans) {
    notes.Append(n);
    weights[n.pitch % 12] += n.end - n.start;
  }
  ChordList chords;
  // The first note's step byte doubles as a switch: odd passes -1 as the end, even passes the last
  // note's start.
  DetectChords(notes, 0, data[3] & 1 ? -1 : tick, chords, signature, flags, weights);
  Chord previous;
  previous.SetToMajor();
  previous.Render(nullptr);
  for (int32_t i = 0; i < chords.CountItems() && i < 16; i++) {
    Chord* c = chords.ItemAt(i);
    c->VoiceLeadTo(true, previous, nullptr);
    c->Render(nullptr);
    // Each chord is led from the one before, so the rendered result is carried forward.
    previous.CopyFrom(*c);
  }
  Chord out;
  library->IdentifyChordFromKeys(keys, out, false, true, true);
  library->IdentifyChordFromNotes16(wide.data(), int32_t(wide.size()), out, true, true);
  return 0;
}
