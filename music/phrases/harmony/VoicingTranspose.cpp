/*
 * Inverts chord voicings in place: the note at one extreme jumps by octaves to the other side
 * until that extreme has travelled the wanted distance. Both public functions clamp the amount and
 * pass the notes to Invert, one placing moved notes strictly outside the voicing, the other
 * allowing them on its edge and taking a bass along. Sorting comes last, since inverting leaves
 * each note in its own array slot.
 */
#include "music/phrases/harmony/detail/VoicingTranspose.h"

#include <algorithm>

namespace {

constexpr int32_t kOctave = 12;

// Needs a count of at least 1, which the public functions check first. Among equal notes the first
// wins.
int32_t IndexOfHighest(int32_t count, const int16_t notes[]) {
  int32_t at = 0;
  for (int32_t i = 1; i < count; i++)
    if (notes[i] > notes[at]) at = i;
  return at;
}

int32_t IndexOfLowest(int32_t count, const int16_t notes[]) {
  int32_t at = 0;
  for (int32_t i = 1; i < count; i++)
    if (notes[i] < notes[at]) at = i;
  return at;
}

// Steps 3 and 4 of both forms: `strict` places a moved note strictly past
// the other extreme, otherwise at or past it.
void Invert(int32_t a, int32_t count, int16_t notes[], bool strict) {
  if (a < 0) {
    // Fixed before the loop, since the extreme changes with each move. For 60 64 67 and a = -3 it
    // is 64: the 67 drops to 55, then the 64 is not above the target and the loop ends.
    const int32_t target = notes[IndexOfHighest(count, notes)] + a;
    for (;;) {
      const int32_t hi = IndexOfHighest(count, notes);
      if (notes[hi] <= target) return;
      const int32_t lowest = notes[IndexOfLowest(count, notes)];
      // For 60 and 72 with a = -1, the strict form takes the 72 down to 48, while the other stops
      // on 60.
      int32_t n = notes[hi] - kOctave;
      while (strict ? n >= lowest : n > lowest) n -= kOctave;
      notes[hi] = int16_t(n);
    }
  }
  const int32_t target = notes[IndexOfLowest(count, notes)] + a;
  for (;;) {
    const int32_t lo = IndexOfLowest(count, notes);
    if (notes[lo] >= target) return;
    const int32_t highest = notes[IndexOfHighest(count, notes)];
    int32_t n = notes[lo] + kOctave;
    while (strict ? n <= highest : n < highest) n += kOctave;
    notes[lo] = int16_t(n);
  }
}

}  // namespace

void TransposeVoicing(int32_t mode, int32_t amount, int32_t count, int16_t notes[],
                      bool guitar_track) {
  if (count <= 0 || notes == nullptr || amount == 0 || mode == kVoicingNoTranspose || guitar_track)
    return;
  const int32_t a = std::clamp(amount, -kVoicingMaxAmount, kVoicingMaxAmount);
  if (mode == kVoicingOctaves) {
    // Rounds to the nearest octave, halves away from zero: 5 gives 0, 6 gives 12 and -18 gives
    // -24.
    const int32_t shift = (a > 0 ? (a + 6) / kOctave : (a - 6) / kOctave) * kOctave;
    for (int32_t i = 0; i < count; i++) notes[i] = int16_t(notes[i] + shift);
  } else {
    Invert(a, count, notes, true);
  }
  if (mode == kVoicingInvertSorted) std::sort(notes, notes + count);
}

void TransposeVoicingWithBass(int32_t amount, int32_t mode, int32_t count, int16_t notes[],
                              int16_t* bass) {
  if (count <= 0 || notes == nullptr || amount == 0 || mode == kVoicingNoTranspose) return;
  const int32_t a = std::clamp(amount, -kVoicingMaxAmount, kVoicingMaxAmount);
  // Taken before Invert changes the notes, because the bass is measured against the old extremes.
  const int32_t top = notes[IndexOfHighest(count, notes)];
  const int32_t bottom = notes[IndexOfLowest(count, notes)];
  Invert(a, count, notes, false);
  if (bass != nullptr) {
    // The bass moves only when the shifted extreme has passed it: 48 under 60 64 67 stays for a =
    // -3, as it is not above 64.
    int32_t b = *bass;
    if (a < 0 && b > top + a) {
      while (b > top + a) b -= kOctave;
      const int32_t lowest = notes[IndexOfLowest(count, notes)];
      while (b > lowest) b -= kOctave;
    } else if (a > 0 && b < bottom + a) {
      while (b < bottom + a) b += kOctave;
      const int32_t highest = notes[IndexOfHighest(count, notes)];
      while (b < highest) b += kOctave;
    }
    *bass = int16_t(b);
  }
  if (mode == kVoicingInvertSorted) std::sort(notes, notes + count);
}
