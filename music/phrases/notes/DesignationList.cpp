/*
 * Reads generator note choices from text, writes them back as text, and turns parsed events into
 * pitches in ascending order. Parsing moves one cursor along the text: ReadItem recognises the
 * kind of item there and, except for note names, lets ReadOffsets fill in the octave, step and
 * semitone shifts. Both advance the cursor past what they used, so the next item starts right
 * behind. Relative items have no pitch after parsing; ResolveAndSortByPitch works it out against a
 * chord and scale and stores it in note_rendered.
 */
#include "music/phrases/notes/DesignationList.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "music/library/chords/NoteNames.h"
#include "music/library/scales/Scale.h"
#include "music/phrases/harmony/PitchResolution.h"

namespace {

constexpr int32_t kInitialRoom = 16;
constexpr int32_t kTopNote = 127;

bool IsNumeral(char c) {
  // strchr also finds the terminating zero of its string, so without the zero test the scan in
  // ReadNumeral would run past the end of the text.
  return c != 0 && strchr("IVXivx", c) != nullptr;
}

// A Roman numeral 1..24 at p: its value and the letters it takes, or 0.
int32_t ReadNumeral(const char* p, int32_t* used) {
  int32_t n = 0;
  while (IsNumeral(p[n])) n++;
  *used = n;
  return n > 0 ? ParseRomanNumeral(p) : 0;
}

// A decimal with an optional sign at p: its value, and p moved past it.
bool ReadSigned(const char*& p, int32_t* value) {
  const char* q = p;
  if (*q == '+' || *q == '-') q++;
  // Without a digit directly behind the sign, p and value stay as they were.
  if (!isdigit(uint8_t(*q))) return false;
  char* end = nullptr;
  const long v = strtol(p, &end, 10);
  *value = int32_t(std::clamp<long>(v, -128, 127));
  p = end;
  return true;
}

int8_t Byte(int32_t v) {
  return int8_t(std::clamp(v, -128, 127));
}

// Offsets after a chord, bass or scale item.
void ReadOffsets(const char*& p, PhraseNoteEvent& e) {
  // A later offset of the same kind replaces the earlier one: "+1+2" leaves semitones at 2. A sign
  // with neither numeral nor number behind it ends the loop with p still on the sign, which
  // ParseDesignationList then skips.
  while (*p == '+' || *p == '-') {
    const int32_t sign = *p == '-' ? -1 : 1;
    const char* q = p + 1;
    int32_t used = 0;
    const int32_t numeral = ReadNumeral(q, &used);
    if (numeral > 0) {
      e.steps = Byte(sign * numeral);
      q += used;
      int32_t semis = 0;
      // A signed number right behind the numeral is taken as semitones: "+II-1" gives steps 2 and
      // semitones -1.
      if ((*q == '+' || *q == '-') && ReadSigned(q, &semis)) e.semitones = Byte(semis);
      p = q;
      continue;
    }
    if (!isdigit(uint8_t(*q))) return;
    char* end = nullptr;
    const int32_t v = sign * int32_t(std::min(strtol(q, &end, 10), 127L));
    q = end;
    if (strncmp(q, "OCT", 3) == 0 || strncmp(q, "oct", 3) == 0) {
      e.octave = Byte(v);
      p = q + 3;
      continue;
    }
    e.semitones = Byte(v);
    p = q;
  }
}

int32_t LetterClass(char c) {
  static const int32_t kClasses[] = {9, 11, 0, 2, 4, 5, 7};  // A..G
  c = char(toupper(uint8_t(c)));
  return c >= 'A' && c <= 'G' ? kClasses[c - 'A'] : -1;
}

// One item at p: true with the event when an item starts there.
bool ReadItem(const char*& p, PhraseNoteEvent& e) {
  const char c = *p;
  auto chord_note = [&e](int32_t n, uint32_t flags) {
    e.flags = flags;
    // Chord notes count from 1 in the text and from 0 in the event, while negative numbers pass
    // unchanged: "#3" gives index 2, "#-1" gives -1.
    e.note_index = Byte(n >= 0 ? n - 1 : n);
  };
  if (c == '#' || (c == '(' && p[1] == '#')) {
    const bool unfolded = c == '(';
    const char* q = p + (unfolded ? 2 : 1);
    int32_t n = 1;
    if (!ReadSigned(q, &n)) n = 1;
    if (unfolded && *q == ')') q++;
    chord_note(n, unfolded ? kDesignatedUnfoldedChordNote : kDesignatedChordNote);
    p = q;
    ReadOffsets(p, e);
    return true;
  }
  // A B with a digit behind it is left to the note name branch: "B" is the bass, "B4" the pitch
  // 71.
  if ((c == 'B' || c == 'b') && !isdigit(uint8_t(p[1]))) {
    e.flags = PhraseNoteEvent::kBassNote;
    e.note_index = -1;
    p++;
    ReadOffsets(p, e);
    return true;
  }
  int32_t used = 0;
  const int32_t numeral = ReadNumeral(p, &used);
  if (numeral > 0) {
    e.flags = PhraseNoteEvent::kScaleNote;
    e.note_index = Byte(numeral - 1);
    p += used;
    ReadOffsets(p, e);
    return true;
  }
  if (c == 'H' || c == 'h') {
    e.flags = PhraseNoteEvent::kAbsolute;
    e.note_index = 60;
    p++;
    if (*p == '#' || *p == 'b') p++;
    while (isdigit(uint8_t(*p))) p++;
    return true;
  }
  const int32_t pitch_class = LetterClass(c);
  if (pitch_class < 0) return false;
  const char* q = p + 1;
  int32_t pitch = pitch_class;
  if (*q == '#') {
    pitch++;
    q++;
  } else if (*q == 'b') {
    pitch--;
    q++;
  }
  int32_t octave = 0;
  while (isdigit(uint8_t(*q))) {
    // The cap keeps a long run of digits from overflowing; the pitch is clamped to 127 anyway.
    octave = std::min(octave * 10 + (*q - '0'), 100);
    q++;
  }
  e.flags = PhraseNoteEvent::kAbsolute;
  // "C#4" gives 0 + 1 + 12 * 5 = 61. Without digits the octave is 0, so "C" gives 12.
  e.note_index = Byte(std::clamp(pitch + 12 * (octave + 1), 0, kTopNote));
  p = q;
  return true;
}

const char* Numeral(int32_t value) {
  const TArray<const char*>& numerals = GetRomanNumerals();
  return numerals[std::clamp(value - 1, 0, numerals.CountItems() - 1)];
}

}  // namespace

void ParseDesignationList(PhraseNoteArray& out, const PString& text) {
  out.Reset();
  out.SetCapacity(kInitialRoom);
  for (const char* p = text.Text(); *p != 0;) {
    // A fresh event per item keeps offsets from carrying over to the next one.
    PhraseNoteEvent e;
    if (!ReadItem(p, e)) {
      p++;  // a character that starts no item
      continue;
    }
    out.Append(e);
    if (*p == ',') p++;
    if (*p == ',') p++;
  }
  if (out.CountItems() == 0) {
    PhraseNoteEvent first;
    first.flags = kDesignatedChordNote;
    first.note_index = 0;
    out.Append(first);
  }
}

PString FormatDesignationItem(const PhraseNoteEvent& e) {
  PString out;
  if (e.flags & PhraseNoteEvent::kChordNote) {
    const int32_t n = e.note_index >= 0 ? e.note_index + 1 : e.note_index;
    out = FormatString((e.flags & PhraseNoteEvent::kNoOctaveFold) ? "(#%d)" : "#%d", n);
  } else if (e.flags & PhraseNoteEvent::kScaleNote) {
    out = e.note_index >= 0 ? PString(Numeral(e.note_index + 1))
                            : PString("-") + Numeral(-e.note_index);
  } else if (e.flags & PhraseNoteEvent::kBassNote) {
    out = "B";
  } else if (e.flags & PhraseNoteEvent::kAbsolute) {
    NoteNameString(out, e.note_index, true, nullptr, false);
    return out;
  } else {
    return out;
  }
  // The octave goes before the steps because ReadOffsets takes a number right behind a step
  // numeral as semitones, even if "oct" follows it.
  if (e.octave != 0) out += FormatString("%+doct", e.octave);
  if (e.steps > 0) out += PString("+") + Numeral(e.steps);
  if (e.steps < 0) out += PString("-") + Numeral(-e.steps);
  if (e.semitones != 0) out += FormatString("%+d", e.semitones);
  return out;
}

PString FormatDesignationList(const PhraseNoteArray& events) {
  PString out;
  for (int32_t i = 0; i < events.CountItems(); i++) {
    if (i > 0) out += ",";
    out += FormatDesignationItem(events[i]);
  }
  return out;
}

void ResolveAndSortByPitch(PhraseNoteArray& events, Chord* chord, const Scale* scale) {
  std::vector<PhraseNoteEvent> kept;
  for (int32_t i = 0; i < events.CountItems(); i++) {
    PhraseNoteEvent e = events[i];
    if (e.flags & PhraseNoteEvent::kTransientMark) continue;
    const uint32_t unfolded = e.flags & PhraseNoteEvent::kNoOctaveFold;
    // The flag is off only while the pitch is resolved; restoring it lets FormatDesignationItem
    // still write "(#n)".
    e.flags &= ~PhraseNoteEvent::kNoOctaveFold;
    e.note_rendered = ResolveNotePitch(e, chord, scale, false, true, 0, 0, true);
    e.flags |= unfolded;
    kept.push_back(e);
  }
  std::stable_sort(kept.begin(), kept.end(),
                   [](const PhraseNoteEvent& a, const PhraseNoteEvent& b) {
                     return a.note_rendered < b.note_rendered;
                   });
  events.Reset();
  for (const PhraseNoteEvent& e : kept) events.Append(e);
}

void RemoveChordNotesFrom(PhraseNoteArray& events, int32_t count) {
  int32_t kept = 0;
  for (int32_t i = 0; i < events.CountItems(); i++) {
    const PhraseNoteEvent& e = events[i];
    // With a count of 3 the chord indices -3 to 2 stay; events of other kinds are kept whatever
    // their index.
    const bool beyond =
        (e.flags & PhraseNoteEvent::kChordNote) && (e.note_index >= count || e.note_index < -count);
    if (beyond) continue;
    // Compacts in place: kept never passes i, so no unread event is overwritten.
    if (kept != i) events.Items()[kept] = e;
    kept++;
  }
  events.SetCount(kept);
}
