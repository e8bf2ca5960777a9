// Finding the next transposition amount that a listener would hear as a
// new voicing of a chord.
#include <algorithm>

#include "music/library/chords/Chord.h"
#include "music/library/scales/Scale.h"
#include "music/phrases/harmony/detail/VoicingTranspose.h"

namespace {

constexpr int32_t kOctave = 12;
constexpr int32_t kRenderedCapacity = int32_t(sizeof(Chord::rendered) / sizeof(int16_t));

struct Voicing {
  int32_t count = 0;
  int16_t notes[kRenderedCapacity] = {};
  bool operator==(const Voicing& other) const {
    return count == other.count && std::equal(notes, notes + count, other.notes);
  }
};

// Works on a copy, so each candidate amount is applied to the same untransposed base and the
// shifts never add up. The bass only satisfies the call; its result is dropped.
Voicing Transposed(const Voicing& base, int32_t amount, int32_t mode) {
  Voicing v = base;
  int16_t bass = 0;
  TransposeVoicingWithBass(amount, mode, v.count, v.notes, &bass);
  return v;
}

// step is +1 or -1. The amounts are held to -127..127, so the walk ends; at
// the bound it gives the bound.
int32_t NextVoicingAmount(int32_t amount, int32_t mode, bool restricted, const Chord& chord,
                          const Scale* scale, int32_t step) {
  if (mode == kVoicingNoTranspose || restricted) return 0;
  amount = std::clamp(amount, -kVoicingMaxAmount, kVoicingMaxAmount);
  // An octave step needs neither a scale nor a search. Near the end it is cut short: 120 + 12
  // gives 127.
  if (mode == kVoicingOctaves)
    return std::clamp(amount + step * kOctave, -kVoicingMaxAmount, kVoicingMaxAmount);
  if (scale == nullptr) return 0;
  // Rendering changes the chord, so it is done on a copy and the caller's const chord stays as it
  // was.
  Chord rendered = chord;
  rendered.Render(scale);
  Voicing base;
  base.count = std::clamp<int32_t>(rendered.rendered_count, 0, kRenderedCapacity);
  if (base.count == 0) return 0;
  std::copy(rendered.rendered, rendered.rendered + base.count, base.notes);
  const Voicing first = Transposed(base, amount, mode);
  // The comparison is with the voicing at the starting amount, not with the base. Notes 60 64 67
  // in mode 1, going up from 1, stay at 72 64 67 for amounts 2 to 4; at 5 the 64 lies below the
  // target 65 and moves to 76, so 5 is returned.
  while (amount + step >= -kVoicingMaxAmount && amount + step <= kVoicingMaxAmount) {
    amount += step;
    if (!(Transposed(base, amount, mode) == first)) return amount;
  }
  return amount;
}

}  // namespace

int32_t NextVoicingAmountUp(int32_t amount, int32_t mode, bool restricted, const Chord& chord,
                            const Scale* scale) {
  return NextVoicingAmount(amount, mode, restricted, chord, scale, 1);
}

int32_t NextVoicingAmountDown(int32_t amount, int32_t mode, bool restricted, const Chord& chord,
                              const Scale* scale) {
  return NextVoicingAmount(amount, mode, restricted, chord, scale, -1);
}
