/*
 * Builds short display labels for note events and for bare indices. FormatNoteDesignation picks
 * the text from the first matching kind flag, then appends step and semitone shifts; the octave
 * shift is not shown. CopyDesignationText runs it and fits the result into a caller's buffer,
 * while FormatDesignationIndex writes straight into the buffer from a kind and an index.
 */
#include "music/phrases/notes/detail/NoteDesignation.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "music/library/chords/NoteNames.h"
#include "music/library/scales/Scale.h"
#include "music/phrases/notes/PhraseNoteEvent.h"

namespace {

constexpr int32_t kChordTones = 12;
constexpr int32_t kNumeralIndexLimit = 12;  // FormatDesignationIndex's numerals
constexpr int32_t kStepNumeralLimit = 23;

// Takes a zero-based position: 0 is the first numeral. Positions outside the list are clamped to
// its ends.
const char* Numeral(int32_t k) {
  const TArray<const char*>& numerals = GetRomanNumerals();
  return numerals[std::clamp(k, 0, numerals.CountItems() - 1)];
}

}  // namespace

PString FormatNoteDesignation(const PhraseNoteEvent& note, const Scale& scale) {
  char text[64];
  const int32_t index = note.note_index;
  const uint32_t flags = note.flags;
  if (flags & PhraseNoteEvent::kChordNote) {
    if ((flags & PhraseNoteEvent::kCountedFromTop) && index < 0) {
      if (index == -1) {
        snprintf(text, sizeof text, "#TOP");
      } else {
        // The top note itself is -1, so the number shown is the distance below it: -3 gives
        // "#TOP-2".
        snprintf(text, sizeof text, "#TOP%d", index + 1);
      }
    } else if (index >= 0 && index < kChordTones) {
      snprintf(text, sizeof text, "#%d", index + 1);
    } else {
      // Indices outside 0 to 11 appear raw with a sign, without the shift to counting from 1: 12
      // gives "#+12".
      snprintf(text, sizeof text, "#%+d", index);
    }
  } else if (flags & PhraseNoteEvent::kSemitoneNote) {
    snprintf(text, sizeof text, "Semitone(%d)", index);
  } else if (flags & PhraseNoteEvent::kScaleNote) {
    int8_t accidental = 0;
    // Goes to a pitch and back because StepOfNote supplies the accidental along with the step.
    const int32_t step = scale.StepOfNote(scale.PitchOfStep(index, 0, 0, 0), &accidental);
    snprintf(text, sizeof text, "%s%s", accidental == 1 ? "♯" : (accidental == -1 ? "♭" : ""),
             Numeral(step));
  } else if (flags & PhraseNoteEvent::kScaleXNote) {
    snprintf(text, sizeof text, "ScaleX(%d)", index);
  } else if (flags & PhraseNoteEvent::kBassNote) {
    snprintf(text, sizeof text, "Bass");
  } else if (flags & PhraseNoteEvent::kAbsolute) {
    // Uses note_rendered, not note_index, so the pitch must have been resolved before.
    FormatNoteName(note.note_rendered, text, int32_t(sizeof text), &scale, true);
  } else {
    snprintf(text, sizeof text, "Error");
  }
  PString out(text);
  const int32_t steps = note.steps;
  if (steps != 0) {
    if (steps >= -kStepNumeralLimit && steps <= kStepNumeralLimit) {
      snprintf(text, sizeof text, steps > 0 ? "+%s" : "-%s",
               Numeral((steps > 0 ? steps : -steps) - 1));
    } else {
      snprintf(text, sizeof text, "%+d Steps", steps);
    }
    out += text;
  }
  if (note.semitones != 0) {
    snprintf(text, sizeof text, "%+d", int32_t(note.semitones));
    out += text;
  }
  return out;
}

void FormatDesignationIndex(char* out, int32_t capacity, int32_t kind, int32_t index) {
  if (out == nullptr || capacity <= 0) return;
  switch (kind) {
    case kDesignationNoteName:
      FormatNoteName(index, out, capacity, nullptr, true);
      break;
    case kDesignationNumeral: {
      // The cast turns -1 into 255, so the single upper limit test also sends small negative
      // indices to "I".
      const uint8_t k = uint8_t(index);
      snprintf(out, size_t(capacity), "%s", k <= kNumeralIndexLimit ? Numeral(k) : "I");
      break;
    }
    case kDesignationChordIndex:
      snprintf(out, size_t(capacity), "#%+d", index);
      break;
    default:
      // An unknown kind leaves the buffer untouched, not even terminated.
      break;
  }
}

void PhraseNoteEvent::CopyDesignationText(char* out, int32_t capacity, const Scale& scale) const {
  if (out == nullptr || capacity <= 0) return;
  const PString text = FormatNoteDesignation(*this, scale);
  const char* from = text.Text();
  int32_t n = int32_t(strlen(from));
  // The sharp and flat signs take three bytes in UTF-8: with a capacity of 3, a text starting with
  // one is cut back from 2 bytes to 0.
  if (n >= capacity) {
    // Cut before a character, never inside one.
    n = capacity - 1;
    while (n > 0 && (uint8_t(from[n]) & 0xC0) == 0x80) n--;
  }
  memcpy(out, from, size_t(n));
  out[n] = '\0';
}
