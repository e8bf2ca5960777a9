// The rhythm settings of a generated phrase, applied after its rhythm is
// generated, and the rhythm's length.
#include <algorithm>
#include <cmath>

#include "music/phrases/instances/PhraseDef.h"

namespace {

constexpr int32_t kTicksPerSixteenth = 64;
constexpr int32_t kTicksPerQuarter = 256;
constexpr int32_t kShortestSetLength = 16;
constexpr int32_t kDefaultFixedLength = 32;
// Beyond this many sixteenths a tick count would leave the song's range.
constexpr float kMaxSixteenths = float(0x7FFFFF / kTicksPerSixteenth);
// Positions within a quarter note for the accents.
constexpr int32_t kOnBeatBefore = 15;
constexpr int32_t kOnBeatAfter = 241;
constexpr int32_t kOffEighthFirst = 113;
constexpr int32_t kOffEighthLast = 142;

// Whole sixteenths as ticks; a stored value out of any sensible range (or
// not a number) is held, so that no tick computation overflows.
int32_t SixteenthsToTicks(float sixteenths) {
  if (!(sixteenths == sixteenths)) return 0;
  const float held = std::clamp(sixteenths, -kMaxSixteenths, kMaxSixteenths);
  return int32_t(held) * kTicksPerSixteenth;
}

// Ticks are kept in a 24-bit signed field.
constexpr double kMaxHeldTicks = double((1 << 23) - 1);

int32_t HeldTicks(double ticks) {
  if (!(ticks == ticks)) return 0;
  return int32_t(std::clamp(ticks, -kMaxHeldTicks, kMaxHeldTicks));
}

// The start of the first later note that begins at or after note i's end;
// the phrase length when there is none.
int32_t NextStart(PhraseNoteList& list, int32_t i, int32_t length) {
  const PhraseNoteEvent& e = list.EventAt(i);
  const int64_t end = int64_t(e.start) + e.length;
  for (int32_t k = i + 1; k < list.CountEvents(); k++)
    if (list.EventAt(k).start >= end) return list.EventAt(k).start;
  return length;
}

}  // namespace

void PhraseDef::SetRhythmLength(int32_t ticks) {
  const int32_t previous = rhythm_notes.Length();
  if (ticks == previous) return;
  rhythm_notes.SetLength(ticks);
  rhythm_notes.TimeEdits().Resize(previous);
}

void PhraseDef::ApplyRhythmSettings() {
  PhraseNoteList& list = rhythm_notes;
  if (swing > 0) list.TimeEdits().Swing(swing);

  if (note_length_mode >= 1 && note_length_mode <= 4) {
    for (int32_t i = 0; i < list.CountEvents(); i++) {
      const int32_t next = NextStart(list, i, length);
      PhraseNoteEvent& e = list.EventAt(i);
      const int32_t room = HeldTicks(double(next) - e.start);
      if (note_length_mode == 1) {
        e.length = room;
        continue;
      }
      int32_t n = e.length;
      if (note_length_mode == 2) {
        n = SixteenthsToTicks(note_length_value);
        if (n == 0) n = kDefaultFixedLength;
      } else if (note_length_mode == 3) {
        n = HeldTicks(double(e.length) * note_length_value);
      } else {
        n = HeldTicks(double(e.length) + SixteenthsToTicks(note_length_value));
      }
      if (n < kShortestSetLength) n = kShortestSetLength;
      if (allow_overlap == 0 && room < n) n = room;
      e.length = n;
    }
  }

  if (shift_percent != 0.0f)
    list.TimeEdits().RotateEvents(HeldTicks(double(shift_percent) * 0.01 * length), length,
                                  shift_grid);

  if (rest_mode >= 1 && rest_mode <= 3) {
    const int32_t s = SixteenthsToTicks(rest_start);
    const int32_t l = SixteenthsToTicks(rest_length);
    const int32_t p = SixteenthsToTicks(rest_period);
    int32_t from = s;
    int32_t span = l;
    bool keep_tail = false;
    bool remove_all = true;
    if (rest_mode == 2) {
      from = s - l;
      span = l >= 1 ? l - 1 : l;
    } else if (rest_mode == 3) {
      keep_tail = rest_keep_tail > 0;
      remove_all = false;
    }
    list.TimeEdits().EraseRange(from, span, keep_tail, remove_all);
    // The repetitions stop once one has started at or past the end.
    for (int64_t at = from; p > 0 && at < length;) {
      at += p;
      list.TimeEdits().EraseRange(HeldTicks(double(at)), span, keep_tail, remove_all);
    }
  }

  if (accent_on_beat != 0.0f || accent_off_eighth != 0.0f || accent_other != 0.0f) {
    for (int32_t i = 0; i < list.CountEvents(); i++) {
      PhraseNoteEvent& e = list.EventAt(i);
      const int32_t r = e.start & (kTicksPerQuarter - 1);
      float percent = accent_other;
      if (r <= kOnBeatBefore || r >= kOnBeatAfter)
        percent = accent_on_beat;
      else if (r >= kOffEighthFirst && r <= kOffEighthLast)
        percent = accent_off_eighth;
      if (percent == 0.0f || !(percent == percent)) continue;
      const double change = std::clamp(double(percent) * -1.27, -1000.0, 1000.0);
      e.level = uint8_t(std::clamp(AccentLevelToVelocity(e.level) - int32_t(change), 0, 127));
      e.expression = 1.0f;
    }
  }

  if (humanize_timing != 0.0f || humanize_length != 0.0f || humanize_velocity != 0.0f) {
    list.Levels().Humanize(humanize_timing, humanize_length, humanize_velocity, 0, nullptr);
    list.TimeEdits().RemoveDuplicateNotes();
  }
}
