/*
 * Holds the arithmetic that turns ticks, settings and level bytes into velocities. Apart from
 * ApplyNoteLevels, which writes into notes, the functions work from their arguments alone. For the
 * generator, a wave around 0 gets its random term, is moved to the 0..1 scale, bent by the
 * linearity and clamped. A beat is 256 ticks, and the level bytes 253 to 255 are accent codes, not
 * velocities.
 */
#include "music/generators/variations/VelocityFunctions.h"

#include <algorithm>
#include <cmath>

#include "music/phrases/notes/PhraseNoteList.h"

namespace {
constexpr int32_t kEmptySongLength = 1024;

float Clamp01(float v) {
  // Written as a negated test so that NaN also ends up as 0.
  if (!(v >= 0.0f)) return 0.0f;
  return v > 1.0f ? 1.0f : v;
}
}  // namespace

float VelocityFunctionValue(int32_t tick, int32_t function, float frequency, float amplitude,
                            float phase, float offset, int32_t length) {
  const float beats = float(tick) / 256.0f;
  const float x = beats * frequency + phase;
  const float frac = x - std::floor(x);
  // Doubled because VelocityGeneratorLevel halves the result: an offset of 0.25 adds 0.5 here and
  // raises the level by 0.25 before the bend.
  const float g = 2.0f * offset;
  switch (function) {
    case kVelocitySine:
      // 6.28, not 2 pi: stored songs were drawn with it.
      return std::sin(beats * 6.28f * frequency + phase * 6.28f) * amplitude + g;
    case kVelocityTriangle: {
      float w;
      // The wave starts at 0, peaks at 1 at a quarter cycle, crosses 0 at half and reaches -1 at
      // three quarters.
      if (frac < 0.25f)
        w = 4.0f * frac;
      else if (frac < 0.75f)
        w = 1.0f - (frac - 0.25f) * 4.0f;
      else
        w = (frac - 0.75f) * 4.0f - 1.0f;
      return w * amplitude + g;
    }
    case kVelocitySawtooth: return (1.0f - 2.0f * frac) * amplitude + g;
    case kVelocitySquare: return frac >= 0.5f ? g - amplitude : g + amplitude;
    case kVelocityLinear: {
      const float l = float(length > 0 ? length : kEmptySongLength);
      // Before phase and amplitude this is 2 * tick / length - 1: with length 1024, tick 512 gives
      // 0 and tick 1024 gives 1.
      return ((256.0f / l) * 2.0f * beats + 2.0f * phase - 1.0f) * amplitude + g;
    }
    default: return 0.0f;
  }
}

float ApplyLinearity(float y, float k) {
  if (k == 0.0f) return y;
  if (k > 0.0f) {
    const float power = 1.0f + 10.0f * k;
    // With k = 0.1 the power is 2, so 0.5 becomes 0.75; k = -0.1 turns 0.5 into 0.25. The split at
    // 1, like the one at 0 below, keeps the base of pow from going negative, which would give NaN
    // for a fractional power.
    return y > 1.0f ? 1.0f - std::pow(y - 1.0f, power) : 1.0f - std::pow(1.0f - y, power);
  }
  const float power = 1.0f - 10.0f * k;
  return y >= 0.0f ? std::pow(y, power) : -std::pow(-y, power);
}

float NoteLevelExpression(uint8_t level) {
  switch (level) {
    case 255: return 1.0f;
    case 254: return 0.8f;
    case 253: return 0.6f;
    // As signed bytes 128 to 252 are negative, so they clamp to 0.
    default: return Clamp01(float(int8_t(level)) * (1.0f / 127.0f));
  }
}

void ApplyNoteLevels(PhraseNoteList* notes) {
  for (int32_t i = 0; i < notes->CountEvents(); i++) {
    PhraseNoteEvent& e = notes->EventAt(i);
    if (!e.IsDeleted()) e.expression = NoteLevelExpression(e.level);
  }
}

float ExpressionForNote(const ExpressionSettings& settings, uint8_t level, float expression,
                        int64_t nominal_tick) {
  float base;
  switch (level) {
    case 255: base = settings.strong / 100.0f; break;
    case 254: base = settings.medium / 100.0f; break;
    case 253: base = settings.weak / 100.0f; break;
    default: base = float(int8_t(level)) / 127.0f; break;
  }
  if (!(expression >= 0.0f) || expression > 20.0f) expression = 1.0f;
  float h = base * expression;
  const float b = settings.backbeat / 100.0f;
  if (b > 0.0f) {
    // Only the exact ticks of beats 2 and 4 match, so the caller passes the tick without the
    // note's timing offset. With backbeat 20, a value of 0.6 becomes 0.8 on those beats and 0.4
    // elsewhere.
    const int64_t r = nominal_tick % 1024;
    h = (r == 256 || r == 768) ? std::min(h + b, 1.0f) : std::max(h - b, 0.0f);
  }
  return Clamp01(settings.master * h / 100.0f);
}

float VelocityGeneratorLevel(int32_t tick, int32_t function, float frequency, float amplitude,
                             float phase, float offset, float linearity, float random_term,
                             int32_t length) {
  const float v = VelocityFunctionValue(tick, function, frequency, amplitude, phase, offset, length) +
                  random_term;
  // The random term is halved along with the wave, so a term of 0.5 moves the level by 0.25 before
  // the bend.
  return Clamp01(ApplyLinearity((v + 1.0f) * 0.5f, linearity));
}

int32_t VelocityRangeCategory(int64_t tick, int32_t beats, int32_t unit, int64_t origin) {
  int64_t per_beat = 0;
  switch (unit) {
    case 1: per_beat = 1024; break;
    case 2: per_beat = 512; break;
    case 4: per_beat = 256; break;
    case 8: per_beat = 128; break;
    case 16: per_beat = 64; break;
    default: break;
  }
  const bool valid = per_beat > 0;
  int32_t category;
  if (beats == 4) {
    const int64_t bar = 4 * per_beat;
    // c is the start of the bar holding the tick. In 4/4 from origin 0, tick 1536 gives c = 1024
    // and lies 512 into the bar, which is on-beat; tick 1280 is off-beat.
    const int64_t c = valid ? origin + bar * ((tick - origin) / bar) : origin;
    if ((tick >= c && tick <= c + 32) || tick >= c + 992)
      category = kCategoryDownbeat;
    else if (tick < c + 480 || tick > c + 544)
      category = kCategoryOffBeat;
    else
      category = kCategoryOnBeat;
  } else {
    const int64_t bar = valid && beats >= 1 && beats <= 16 ? beats * per_beat : 256;
    const int64_t c = valid ? origin + bar * ((tick - origin) / bar) : origin;
    category = (tick >= c && tick <= c + 32) || tick >= c + bar - 32 ? kCategoryDownbeat
                                                                     : kCategoryOffBeat;
  }
  // The place inside the beat is taken from the tick itself, not from origin, and overrides the
  // bar category: 128 past a beat is an eighth, 64 or 192 a sixteenth. Within 32 ticks of a beat
  // the bar category stands.
  const int64_t p = tick & 0xFF;
  if (p >= 96 && p <= 159) category = kCategoryEighth;
  if ((p >= 32 && p <= 95) || (p >= 160 && p <= 223)) category = kCategorySixteenth;
  return category;
}

int32_t AccentedVelocity(int64_t tick, int32_t base, int32_t accent4, int32_t accent8,
                         int32_t accent16) {
  const int64_t p = tick & 0xFF;
  int64_t v;
  // The accents trade off: with base 100, accent4 10 and accent8 5, a note on the beat gets 110
  // and one at 128 gets 95.
  if (p < 16 || p > 240)
    v = int64_t(base) + accent4;
  else if (p >= 113 && p <= 142)
    v = int64_t(base) + accent8 - accent4;
  else
    v = int64_t(base) + accent16 - accent8;
  return int32_t(std::clamp<int64_t>(v, 0, 127));
}
