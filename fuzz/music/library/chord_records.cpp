/*
 * Scans the input for chord and scale records, then uses whatever was last read. Both objects
 * start with set values, so the later calls have something to work on even when no record is
 * found. The same bytes are also tried as a progression, through a buffer of its own. At the end
 * chord and scale are written out and must read back.
 */
#include <cstddef>
#include <cstdint>

#include "framework/storage/PBuffer.h"
#include "music/library/chords/Chord.h"
#include "music/library/progressions/ChordProgression.h"
#include "music/library/scales/Scale.h"

// 'chrd' and 'scal' records come from phrases and compositions made
// elsewhere: read them, use what was read, write it back and read again.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  PBuffer in(data, int32_t(size));
  Chord chord;
  const int16_t triad[] = {0, 4, 7};
  chord.ConstructWithNotes("Major", 3, triad, 0, -1, false);
  Scale scale;
  scale.ConstructWithNotes("Major", 0, nullptr);
  while (in.Position() < in.Capacity()) {
    int32_t before = in.Position();
    // The scale is tried only when the chord fails. If both fail, the scan restarts one byte
    // further on, so a record can be found at any offset.
    if (chord.ReadRecord(in) != 0 && scale.ReadRecord(in) != 0) in.SetPosition(before + 1);
    // Without progress the loop would never end.
    if (in.Position() <= before) break;
  }
  PBuffer chunk(data, int32_t(size));
  ChordProgression progression;
  if (progression.ReadChunk(chunk) == 0) {
    PBuffer again_out;
    progression.WriteChunk(again_out);
    progression.FitToLength(4096);
    progression.IndexAtTick(700);
  }
  chord.Render(&scale);
  chord.Render(nullptr);
  chord.NoteAt(-5, &scale);
  chord.VoicingSpec();
  int32_t alternatives[32];
  chord.VoicingAlternatives(1, alternatives);
  scale.DisplayName();
  scale.StepOfNote(61, nullptr);
  scale.MoveBySteps(60, 3);
  scale.PitchOfStep(2, 1, 0, -9);
  PBuffer out;
  chord.WriteRecord(out);
  scale.WriteRecord(out);
  PBuffer again(out.Data(), out.Position());
  Chord chord2;
  Scale scale2;
  // Reads must follow the order of the writes, chord first.
  if (chord2.ReadRecord(again) != 0 || scale2.ReadRecord(again) != 0) __builtin_trap();
  if (scale2.note_count != scale.note_count) __builtin_trap();
  return 0;
}
