/*
 * Translates between chord symbols as text and Chord objects, in both directions. Parsing strips
 * the text, reads an accidental and then a numeral, digit or note letter, looks up the remaining
 * type in the global chord database, and retries with ever shorter text until something matches or
 * plain major is left. Naming joins a root, a suffix, an optional bass and an optional voicing in
 * the chord's own display_name buffer, so the next naming call on the same chord overwrites the
 * text. An absolute chord wanted by degree is converted on a copy, which keeps its own base and
 * bass.
 */
#include <cstring>
#include <string>

#include "music/library/chords/Chord.h"
#include "music/library/chords/NoteNames.h"
#include "music/library/chords/TextFields.h"
#include "music/library/progressions/ChordDatabase.h"
#include "music/library/scales/Scale.h"

namespace {

// Longer symbols are not chord symbols; the shortening retries stay bounded.
constexpr size_t kMaxSymbol = 256;

// Indexed by the zero-based degree; callers fold the base with FloorMod first, so a negative or
// large base stays inside the table.
const char* const kUpperNumerals[12] = {"I",   "II",   "III", "IV", "V",  "VI",
                                        "VII", "VIII", "IX",  "X",  "XI", "XII"};
const char* const kLowerNumerals[12] = {"i",   "ii",   "iii", "iv", "v",  "vi",
                                        "vii", "viii", "ix",  "x",  "xi", "xii"};
const char* const kMajorFunctions[12] = {"T",   "Sp",    "Dp",  "S",  "D",   "Tp",
                                         "D/7", "!VIII", "!IX", "!X", "!XI", "!XII"};
const char* const kMinorFunctions[12] = {"T",   "sP",    "dP",  "S",  "D",   "tP",
                                         "D/7", "!VIII", "!IX", "!X", "!XI", "!XII"};

// The numerals in the order they are tried: longer ones before their prefixes.
const struct {
  const char* text;
  // Counted from 1, which leaves 0 free to mean no match; ParseName stores the value minus 1.
  int32_t value;
} kNumeralOrder[] = {{"iii", 3}, {"III", 3}, {"xii", 12}, {"XII", 12}, {"viii", 8}, {"VIII", 8},
                     {"vii", 7}, {"VII", 7}, {"xi", 11},  {"XI", 11},  {"vi", 6},   {"VI", 6},
                     {"iv", 4},  {"IV", 4},  {"ix", 9},   {"IX", 9},   {"ii", 2},   {"II", 2},
                     {"i", 1},   {"I", 1},   {"x", 10},   {"X", 10},   {"v", 5},    {"V", 5}};

bool IsRomanChar(char c) {
  // strchr also finds the terminating zero, so without the first test the end of a text would
  // count as a numeral.
  return c != 0 && strchr("IVXivx", c) != nullptr;
}

// Semitones above C for a note letter in either case, or -1 for another character. H is read as B,
// both 11.
int32_t LetterValue(char c) {
  switch (c) {
    case 'C':
    case 'c':
      return 0;
    case 'D':
    case 'd':
      return 2;
    case 'E':
    case 'e':
      return 4;
    case 'F':
    case 'f':
      return 5;
    case 'G':
    case 'g':
      return 7;
    case 'A':
    case 'a':
      return 9;
    case 'B':
    case 'b':
    case 'H':
    case 'h':
      return 11;
    default:
      return -1;
  }
}

bool IsLetter(char c) {
  return LetterValue(c) >= 0;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Matches a roman numeral at p: its value (0 when none), its length and case.
int32_t MatchNumeral(const char* p, int32_t* length, bool* lower) {
  for (const auto& n : kNumeralOrder) {
    size_t l = strlen(n.text);
    // The case must agree over the whole numeral: "Iv" matches just "I", with value 1, and leaves
    // "v" to be read as type text.
    if (strncmp(p, n.text, l) == 0) {
      *length = int32_t(l);
      *lower = n.text[0] >= 'a';
      return n.value;
    }
  }
  // Length and case stay unwritten here, so callers set them beforehand.
  return 0;
}

// Matches a degree number at p: "12", "11", "10", else one digit; 0 when none.
int32_t MatchDegree(const char* p, int32_t* length) {
  // Two digits are tried first, or "12" would be read as degree 1 of type "2". "17" does not
  // qualify and is degree 1 of type "7".
  if (p[0] == '1' && p[1] >= '0' && p[1] <= '2') {
    *length = 2;
    return 10 + (p[1] - '0');
  }
  if (IsDigit(p[0])) {
    *length = 1;
    return p[0] - '0';
  }
  return 0;
}

// The first database chord whose short names hold the type (or, for an
// empty type, whose name is "Major").
bool CopyChordType(Chord& chord, const std::string& type) {
  const ChordDatabase* db = GlobalChordDatabase;
  if (db == nullptr) return false;
  for (int32_t i = 0; i < db->CountChords(); i++) {
    const Chord* candidate = db->ChordAt(i);
    // An empty slot in the database does not end the search.
    if (candidate == nullptr) continue;
    if (candidate->MatchesShortName(type.c_str()) ||
        (type.empty() && strcmp(candidate->name, "Major") == 0)) {
      // The copy comes before the caller sets base, bass and accidentals, so that the database
      // chord's own values do not replace them.
      chord.CopyFrom(*candidate);
      return true;
    }
  }
  return false;
}

// Finds where the type text stops. A slash always ends the type of a degree symbol, but that of an
// absolute symbol just when a note letter follows: in "C/E" the type ends at the slash, while
// "C6/9" keeps "6/9" as its type.
size_t TypeEnd(const std::string& text, size_t start, bool absolute) {
  for (size_t i = start; i < text.size(); i++) {
    char c = text[i];
    if (c == ';' || c == '&' || c == '\r' || c == '\n' || c == '\t' || c == '[') return i;
    if (c == '/' && (!absolute || (i + 1 < text.size() && IsLetter(text[i + 1])))) return i;
  }
  return text.size();
}

// A "[spec]" at p is applied; returns the position behind it.
size_t ApplyBracketSpec(Chord& chord, const std::string& text, size_t p) {
  if (p < text.size() && text[p] == '[') {
    size_t close = text.find(']', p);
    // Without a closing bracket the rest of the text is the spec, and the position returned is the
    // end of the text.
    std::string spec =
        text.substr(p + 1, close == std::string::npos ? std::string::npos : close - p - 1);
    chord.ApplyVoicingSpec(PString(spec.c_str()));
    return close == std::string::npos ? text.size() : close + 1;
  }
  return p;
}

// An accidental of 0 or outside -2 to 2 gives an empty text. The naming methods ask for the plain
// form, because ComposeName puts in the signs later in one pass.
const char* AccidentalText(int32_t accidental, bool unicode) {
  switch (accidental) {
    case -2:
      return unicode ? "\u266D\u266D" : "bb";
    case -1:
      return unicode ? "\u266D" : "b";
    case 1:
      return unicode ? "\u266F" : "#";
    case 2:
      return unicode ? "\u266F\u266F" : "##";
    default:
      return "";
  }
}

// Compares count, order and values, so a chord with one note more or with reordered notes does not
// match.
bool NotesAre(const Chord& c, std::initializer_list<int16_t> notes) {
  if (c.note_count != int32_t(notes.size())) return false;
  int32_t i = 0;
  for (int16_t n : notes)
    if (c.notes[i++] != n) return false;
  return true;
}

// The short name field holds alternatives separated by commas; the first one is used for display.
std::string FirstShort(const Chord& c) {
  const char* comma = strchr(c.shortname, ',');
  return comma != nullptr ? std::string(c.shortname, size_t(comma - c.shortname))
                          : std::string(c.shortname);
}

// A lower-case numeral already says minor, so "m7" becomes "7". "maj7" keeps its m, as that one
// belongs to the word.
std::string WithoutLeadingM(const std::string& s) {
  if (!s.empty() && s[0] == 'm' && s.compare(0, 3, "maj") != 0) return s.substr(1);
  return s;
}

std::string NoteText(int32_t note, const Scale* scale) {
  char name[16];
  NoteName(note, name, sizeof name, scale, false);
  return name;
}

}  // namespace

// Builds the chord from a symbol. Null and empty text give a major chord through ParseName, and
// "tmp" gives one without any parsing.
void Chord::ConstructFromName(const char* text) {
  Clear();
  if (text != nullptr && strcmp(text, "tmp") == 0)
    SetToMajor();
  else
    ParseName(text);
  // ParseName clears this for note letters but not in its numeral branch, so it is cleared here
  // for both.
  degree_notes = false;
  UpdateHarmony();
}

// Looks for the text as a whole entry of the comma-separated list. Because the lengths must agree,
// "m" does not match "m7", and an empty text matches just an empty entry.
bool Chord::MatchesShortName(const char* text) const {
  if (text == nullptr) return false;
  size_t length = strlen(text);
  const char* p = shortname;
  for (;;) {
    const char* comma = strchr(p, ',');
    size_t entry = comma != nullptr ? size_t(comma - p) : strlen(p);
    if (entry == length && strncmp(p, text, length) == 0) return true;
    if (comma == nullptr) return false;
    p = comma + 1;
    while (*p == ' ') p++;
  }
}

const char* Chord::FirstShortName() {
  CopyTextField(display_name, sizeof display_name, FirstShort(*this).c_str());
  return display_name;
}

// Names the root followed by the short name alternative at the index, counted from 0. Returns null
// when the list has fewer alternatives, and display_name otherwise.
const char* Chord::ShortNameText(bool with_bass, int32_t index, const Scale* scale) {
  if (note_count == 0) return FirstShortName();
  const char* p = shortname;
  for (int32_t i = 0; i < index; i++) {
    p = strchr(p, ',');
    if (p == nullptr) return nullptr;
    p++;
  }
  const char* comma = strchr(p, ',');
  // The root is named from the first note, so a chord whose notes do not begin at 0 shows the
  // pitch it really starts on.
  std::string text = NoteText(base + notes[0], scale);
  text.append(p, comma != nullptr ? size_t(comma - p) : strlen(p));
  if (with_bass && bass >= 0) text += "/" + NoteText(bass, scale);
  CopyTextField(display_name, sizeof display_name, text.c_str());
  return display_name;
}

// Reads a symbol into this chord and leaves a usable chord on any input. The text is split into
// accidental, root, type, bass and bracketed voicing; if the type is unknown, the method calls
// itself with less text.
void Chord::ParseName(const char* input) {
  if (input == nullptr || input[0] == 0) {
    SetToMajor();
    return;
  }
  std::string original(input, strnlen(input, kMaxSymbol));
  std::string text;
  // Spaces and parentheses carry no meaning for the lookup, so "C (7)" is read as "C7". The text
  // as given is kept, since the shortening below looks for its last space.
  for (char c : original)
    if (c != ' ' && c != '(' && c != ')') text.push_back(c);
  size_t p = 0;
  while (p < text.size() && uint8_t(text[p]) < '!') p++;
  note_count = 0;
  bass = -1;
  base_accidental = 0;
  bass_accidental = 0;
  // Reading past the end gives a zero character, so the look-ahead tests below need no length
  // checks.
  auto at = [&text](size_t i) { return i < text.size() ? text[i] : '\0'; };

  int32_t accidental = 0;
  // A leading b is a flat just when a numeral, letter or digit follows. "b7" is the lowered
  // seventh degree and "bb7" the doubly lowered one, but "bm" stays the note B with type "m".
  if (at(p) == 'b') {
    if (at(p + 1) == 'b' && (IsRomanChar(at(p + 2)) || IsLetter(at(p + 2)) || IsDigit(at(p + 2)))) {
      accidental = -2;
      p += 2;
    } else if (IsRomanChar(at(p + 1)) || IsLetter(at(p + 1)) || IsDigit(at(p + 1))) {
      accidental = -1;
      p += 1;
    }
  } else if (at(p) == '#') {
    if (at(p + 1) == '#' && (IsRomanChar(at(p + 2)) || IsLetter(at(p + 2)) || IsDigit(at(p + 2)))) {
      accidental = 2;
      p += 2;
    } else if (IsRomanChar(at(p + 1)) || IsLetter(at(p + 1)) || IsDigit(at(p + 1)) ||
               at(p + 1) == '#') {
      accidental = 1;
      p += 1;
    }
  }

  bool matched = false;
  // The numeral characters and the note letters have none in common, so the first character
  // decides between a degree and an absolute root.
  if (IsRomanChar(at(p)) || IsDigit(at(p))) {
    bool by_numeral = IsRomanChar(at(p));
    int32_t length = 0;
    bool lower = false;
    int32_t value = by_numeral ? MatchNumeral(text.c_str() + p, &length, &lower)
                               : MatchDegree(text.c_str() + p, &length);
    // Degree 0 names no degree: the text goes on as unmatched.
    if (value > 0) {
      p += size_t(length);
      size_t end = TypeEnd(text, p, false);
      std::string type = text.substr(p, end - p);
      // An empty type would find "Major", so a bare lower-case numeral such as "ii" is looked up
      // as "m".
      if (by_numeral && type.empty() && lower) type = "m";
      if (CopyChordType(*this, type)) {
        matched = true;
        relative = true;
        // Degrees are stored from 0, so "V" gives base 4.
        SetBase(value - 1);
        base_accidental = int8_t(accidental);
        bass = -1;
        bass_accidental = 0;
      }
      // The position moves behind the type even when the lookup failed; the bass and the bracket
      // are then skipped.
      p = end;
      if (matched && at(p) == '/') {
        size_t q = p + 1;
        int32_t bass_acc = 0;
        if (at(q) == 'b' || at(q) == '#') bass_acc = at(q++) == 'b' ? -1 : 1;
        int32_t bass_length = 0;
        bool bass_lower = false;
        // The bass must use the notation of the root: "V/VII" gives bass 6, while in "V/3" the
        // bass is ignored and the chord is kept.
        int32_t bass_value = by_numeral ? MatchNumeral(text.c_str() + q, &bass_length, &bass_lower)
                                        : MatchDegree(text.c_str() + q, &bass_length);
        if (bass_value > 0) {
          bass = int16_t(bass_value - 1);
          bass_accidental = int8_t(bass_acc);
          p = q + size_t(bass_length);
        }
      }
      if (matched) ApplyBracketSpec(*this, text, p);
    }
  } else {
    int32_t root = 0;
    size_t type_start = p;
    // Remembers where the letter stood, for the second lookup below.
    size_t letter = p;
    if (IsLetter(at(p))) {
      root = LetterValue(at(p));
      type_start = p + 1;
      if (at(type_start) == '#') {
        root++;
        type_start++;
      } else if (at(type_start) == 'b') {
        root--;
        type_start++;
      }
    }
    int32_t octave_digit = -1;
    // A digit from 2 to 4 right behind the root is an octave number and not part of the type. "C3"
    // stores octave 4, one above the digit.
    if (at(type_start) >= '2' && at(type_start) <= '4') octave_digit = at(type_start++) - '0';
    size_t end = TypeEnd(text, type_start, true);
    matched = CopyChordType(*this, text.substr(type_start, end - type_start));
    // Some type names begin with a note letter. "dim" is first taken as D with type "im"; when
    // that fails, the lookup is repeated with the letter included.
    if (!matched && type_start > letter) {
      size_t retry_end = TypeEnd(text, letter, true);
      matched = CopyChordType(*this, text.substr(letter, retry_end - letter));
      if (matched) end = retry_end;
    }
    if (matched) {
      relative = false;
      degree_notes = false;
      base_accidental = 0;
      bass = -1;
      bass_accidental = 0;
      if (octave_digit >= 0) octave = octave_digit + 1;
      if (root > 0) SetBase(root);
      p = end;
      // TypeEnd has stopped at this slash because a note letter follows it. "C/Bb" gives bass 11 -
      // 1 = 10.
      if (at(p) == '/' && IsLetter(at(p + 1))) {
        int32_t value = LetterValue(at(p + 1));
        p += 2;
        if (at(p) == '#') {
          value++;
          p++;
        } else if (at(p) == 'b') {
          value--;
          p++;
        }
        bass = int16_t(value);
      }
      ApplyBracketSpec(*this, text, p);
    }
  }

  // A database entry without a name or notes, or one marked invalid, counts as no match and goes
  // on to the shortening.
  if (matched && name[0] != 0 && note_count > 0 && valid) {
    kind = 0;
    UpdateHarmony();
    return;
  }
  // Shorten the text as given: before its last space, else by one character.
  size_t space = original.rfind(' ');
  // The text holds at least one character here, so size() - 1 cannot wrap. "Cm7 foo" is retried as
  // "Cm7", and "Cxy" as "Cx" and then "C". Each retry is shorter than the last, which ends the
  // recursion.
  std::string shorter = space != std::string::npos ? original.substr(0, space)
                                                   : original.substr(0, original.size() - 1);
  if (!shorter.empty()) {
    ParseName(shorter.c_str());
    if (name[0] != 0 && note_count > 0 && valid) return;
  }
  // Reached when no text is left, as with a single unknown character.
  SetToMajor();
}

// Plain form of the name without style tags. The two pointer arguments may be null; otherwise they
// receive positions inside the returned text.
const char* Chord::GetName(int32_t mode, const Scale* scale, bool with_bass, bool with_octave,
                           char** root_end, bool allow_unicode, bool with_voicing,
                           char** voicing_start) {
  return ComposeName(mode, scale, with_bass, with_octave, root_end, allow_unicode, with_voicing,
                     voicing_start, false, 1.0f);
}

// Same as GetName, but with style tags around the parts; voicing_size scales the voicing text, and
// 1.0 adds no size tag.
const char* Chord::GetStyledName(int32_t mode, const Scale* scale, bool with_bass, bool with_octave,
                                 char** root_end, bool allow_unicode, bool with_voicing,
                                 char** voicing_start, float voicing_size) {
  return ComposeName(mode, scale, with_bass, with_octave, root_end, allow_unicode, with_voicing,
                     voicing_start, true, voicing_size);
}

// Does the work for both name methods. Mode 0 gives note names, 1 and 15 upper-case numerals, 2
// numerals whose case follows the triad, and 3 function symbols. The text is put together in a
// string first, while the end of the root and the start of the voicing are tracked as offsets, and
// is copied into display_name last.
const char* Chord::ComposeName(int32_t mode, const Scale* scale, bool with_bass, bool with_octave,
                               char** root_end, bool allow_unicode, bool with_voicing,
                               char** voicing_start, bool styled, float voicing_size) {
  mode &= 15;
  bool unicode = allow_unicode && use_unicode_accidentals != 0;
  // Without notes there is no root to name: the root part is empty and the voicing part starts at
  // the end.
  if (note_count == 0) {
    FirstShortName();
    if (root_end != nullptr) *root_end = display_name;
    if (voicing_start != nullptr) *voicing_start = display_name + strlen(display_name);
    return display_name;
  }
  if (!relative && mode != 0 && mode != 15 && scale != nullptr) {
    // FindScaleDegree rewrites base, bass and accidentals, so it works on a copy.
    Chord copy(*this);
    copy.CopyFrom(*this);
    copy.FindScaleDegree(scale, false);
    // A chord that cannot be made relative is named as it is.
    if (copy.relative) {
      char* copy_root = nullptr;
      char* copy_voicing = nullptr;
      copy.ComposeName(1, scale, with_bass, with_octave, &copy_root, allow_unicode, with_voicing,
                       &copy_voicing, styled, 1.0f);
      // The text lies in the copy's buffer, which goes away with the copy. It is moved to this
      // chord, and both positions are carried over as distances from the buffer's start.
      memcpy(display_name, copy.display_name, sizeof display_name);
      if (root_end != nullptr) *root_end = display_name + (copy_root - copy.display_name);
      if (voicing_start != nullptr)
        *voicing_start = display_name + (copy_voicing - copy.display_name);
      return display_name;
    }
    mode = 0;
  }
  bool usable = scale != nullptr && scale->HasNotes();
  std::string root;
  int32_t quality = TriadQuality();
  if (!relative) {
    // A negative octave means none is set, so no number can be shown.
    if (with_octave && octave >= 0) {
      char text[16];
      FormatNoteName(OctaveBase(octave) + base, text, sizeof text, scale, false);
      root = text;
    } else {
      root = NoteText(base, scale);
    }
  } else if (mode == 0) {
    // Without scale notes the degree stays a numeral, its accidental kept.
    root = usable ? NoteText(base_accidental + scale->DegreeOffset(scale->DiatonicKind(), base) +
                                 scale->base,
                             scale)
                  : std::string(AccidentalText(base_accidental, false)) +
                        kUpperNumerals[FloorMod(base, 12)];
  } else if (mode == 1 || mode == 15) {
    root = std::string(AccidentalText(base_accidental, false)) + kUpperNumerals[FloorMod(base, 12)];
  } else if (mode == 2 || mode == 3) {
    if (scale != nullptr) {
      // Naming has a side effect here: the flags that tell how chord and scale fit together are
      // refreshed.
      flags = scale->IsHeptatonic() ? flags & ~kScaleNotHeptatonic : flags | kScaleNotHeptatonic;
      flags = scale->ContainsChord(*this) ? flags & ~kNotInScale : flags | kNotInScale;
    }
    if (mode == 2) {
      // Quality 1 is major, 2 minor, 3 diminished and 4 augmented, as the note sets compared below
      // show; major and augmented take capitals.
      bool upper = quality == 1 || quality == 4;
      root = std::string(AccidentalText(base_accidental, false)) +
             (upper ? kUpperNumerals : kLowerNumerals)[FloorMod(base, 12)];
    } else {
      // The minor table is used for a tonic kind of 1. A negative kind sets the unclear flag and
      // falls back to the major table, which also serves when there is no scale.
      int32_t tonic = scale != nullptr ? scale->TonicTriadKind() : 0;
      flags = tonic < 0 ? flags | kScaleTonicUnclear : flags & ~kScaleTonicUnclear;
      root = (tonic == 1 ? kMinorFunctions : kMajorFunctions)[FloorMod(base, 12)];
    }
  }
  // The notes of such a chord are scale steps counted from the scale's base, so it has no root of
  // its own to show.
  if (relative && degree_notes) root.clear();
  size_t root_length = root.size();

  std::string suffix = FirstShort(*this);
  // The case of the numeral already tells major from minor, so the suffix leaves that out: base 1
  // with notes 0, 3, 7 is plain "ii", and a short name of "m7" there gives "ii7".
  if (relative && mode == 2) {
    if (quality == 1) {
      suffix = NotesAre(*this, {0, 4, 7, 11}) ? "M7" : FirstShort(*this);
    } else if (quality == 2) {
      suffix = NotesAre(*this, {0, 3, 7}) ? "" : WithoutLeadingM(FirstShort(*this));
    } else if (quality == 3) {
      if (NotesAre(*this, {0, 3, 6}))
        suffix = "\u25E6";
      else if (NotesAre(*this, {0, 3, 6, 9}))
        suffix = "\u25E67";
      else if (NotesAre(*this, {0, 3, 6, 10}))
        suffix = "\u00F87";
      else
        suffix = WithoutLeadingM(FirstShort(*this));
    } else if (quality == 4) {
      if (NotesAre(*this, {0, 4, 8}))
        suffix = "+";
      else if (NotesAre(*this, {0, 4, 8, 10}))
        suffix = "+7";
    }
  }
  if (styled) {
    root = "[b]" + root + "[/b]";
    suffix = "[n]" + suffix + "[/n]";
  }
  // Measured after the tags are added, so that root_end points behind the closing tag.
  root_length = root.size();
  std::string text = root + suffix;
  if (with_bass && bass >= 0) {
    text += "/";
    if (!relative)
      text += NoteText(bass, scale);
    else if (mode == 0 && usable)
      text += NoteText(
          scale->DegreeOffset(scale->DiatonicKind(), bass) + scale->base + bass_accidental, scale);
    else if (mode == 0 || mode == 1 || mode == 15)
      text +=
          std::string(AccidentalText(bass_accidental, false)) + kUpperNumerals[FloorMod(bass, 12)];
    else
      text += kUpperNumerals[FloorMod(bass, 12)];
  }
  // Signs replace '#' and 'b' in the name part only.
  if (unicode) {
    std::string signed_text;
    size_t signed_root = root_length;
    for (size_t i = 0; i < text.size(); i++) {
      // A 'b' before ']' belongs to a style tag.
      bool tag = styled && text[i] == 'b' && i + 1 < text.size() && text[i + 1] == ']';
      if ((text[i] == '#' || text[i] == 'b') && !tag) {
        signed_text += text[i] == '#' ? "\u266F" : "\u266D";
        // A sign takes three bytes in UTF-8 where the letter took one, so the root grows by two:
        // "Bb" goes from 2 to 4 bytes.
        if (i < root_length) signed_root += 2;
      } else {
        signed_text.push_back(text[i]);
      }
    }
    text = signed_text;
    root_length = signed_root;
  }
  // Taken before the spec is appended and after the signs are in, so it marks the space in front
  // of the voicing.
  size_t voicing = text.size();
  if (with_voicing && voicing_codes[0] != 0) {
    PString spec = VoicingSpecText();
    // Text from the '@' on belongs to the spec but is not displayed.
    PString spec_name = spec.ContainsChar('@') ? spec.BeforeFirst('@') : spec;
    if (styled) {
      bool sized = voicing_size != 1.0f;
      text += " ";
      if (sized) text += FormatString("[*%.1f]", double(voicing_size)).Text();
      text += "[b][i][n](";
      text += spec_name.Text();
      text += ")";
      if (sized) text += "[/*]";
      text += "[/b][/i][/n]";
    } else {
      text += " [";
      text += spec_name.Text();
      text += "]";
    }
  }
  CopyTextField(display_name, sizeof display_name, text.c_str());
  size_t stored = strlen(display_name);
  // The buffer may hold less than the full text, so both positions are limited to what was stored.
  if (root_end != nullptr) *root_end = display_name + (root_length < stored ? root_length : stored);
  if (voicing_start != nullptr)
    *voicing_start = display_name + (voicing < stored ? voicing : stored);
  return display_name;
}

// Names the chord with its full type name. The low four bits of mode_flags are the mode, and 0x400
// adds an octave number to numerals and function symbols. A chord without notes returns its name
// field, not display_name.
const char* Chord::GetLongName(int32_t mode_flags, const Scale* scale) {
  if (note_count == 0) return name;
  int32_t mode = mode_flags & 15;
  bool octave_number = (mode_flags & 0x400) != 0;
  bool usable = scale != nullptr && scale->HasNotes();
  if (!relative && mode != 0 && mode != 15 && scale != nullptr) {
    Chord copy(*this);
    copy.CopyFrom(*this);
    copy.FindScaleDegree(scale, false);
    if (copy.relative) {
      // The inner call returns a pointer into the copy's buffer, so the text is copied before the
      // copy goes away. It uses mode 1 and passes on the octave flag.
      CopyTextField(display_name, sizeof display_name,
                    copy.GetLongName(1 | (mode_flags & 0x400), scale));
      return display_name;
    }
    mode = 0;
  }
  std::string text;
  if (!relative) {
    char note[16];
    if (octave >= 0)
      FormatNoteName(base + OctaveBase(octave), note, sizeof note, scale, false);
    else
      NoteName(base, note, sizeof note, scale, false);
    text = note;
  } else {
    if (mode == 0) {
      int32_t pitch =
          usable ? scale->base + scale->DegreeOffset(scale->DiatonicKind(), base) + base_accidental
                 : base;
      char note[16];
      if (octave >= 0)
        FormatNoteName(pitch + OctaveBase(octave), note, sizeof note, scale, false);
      else
        NoteName(pitch, note, sizeof note, scale, false);
      text = note;
    } else if (mode == 1 || mode == 15) {
      text =
          std::string(AccidentalText(base_accidental, false)) + kUpperNumerals[FloorMod(base, 12)];
    } else if (mode == 2 || mode == 3) {
      if (scale != nullptr) {
        flags = scale->IsHeptatonic() ? flags & ~kScaleNotHeptatonic : flags | kScaleNotHeptatonic;
        flags = scale->ContainsChord(*this) ? flags & ~kNotInScale : flags | kNotInScale;
      }
      if (mode == 2) {
        int32_t quality = TriadQuality();
        text =
            ((quality == 1 || quality == 4) ? kUpperNumerals : kLowerNumerals)[FloorMod(base, 12)];
      } else {
        int32_t tonic = scale != nullptr ? scale->TonicTriadKind() : 0;
        flags = tonic < 0 ? flags | kScaleTonicUnclear : flags & ~kScaleTonicUnclear;
        text = (tonic == 1 ? kMinorFunctions : kMajorFunctions)[FloorMod(base, 12)];
      }
    }
    // Mode 0 is left out because FormatNoteName has already written the octave there.
    if (mode != 0 && octave_number && octave >= 0) {
      char number[16];
      OctaveNumberText(base + OctaveBase(octave), number, sizeof number);
      text += number;
    }
    if (degree_notes) text.clear();
  }
  text += " ";
  text += name;
  if (bass >= 0) {
    text += "/";
    if (!relative)
      text += NoteText(bass, scale);
    else if (mode == 0 && usable)
      text += NoteText(
          scale->base + scale->DegreeOffset(scale->DiatonicKind(), bass) + bass_accidental, scale);
    else if (mode == 0 || mode == 1 || mode == 15)
      text +=
          std::string(AccidentalText(bass_accidental, false)) + kUpperNumerals[FloorMod(bass, 12)];
    else
      text += kUpperNumerals[FloorMod(bass, 12)];
  }
  if (voicing_codes[0] != 0) {
    PString spec = VoicingSpecText();
    text += " [";
    text += (spec.ContainsChar('@') ? spec.BeforeFirst('@') : spec).Text();
    text += "]";
  }
  CopyTextField(display_name, sizeof display_name, text.c_str());
  return display_name;
}

// Lists the distances from the first note, not from the base: notes 0, 4, 7, 10 give "R-3-5-b7".
// The tables are indexed by semitones and reach 22; a lower or higher distance gives "?".
PString& Chord::IntervalText(PString& out, bool unicode) const {
  static const char* const kAscii[23] = {"R",   "b2", "2",   "b3", "3",   "4",  "b5", "5",
                                         "#5",  "6",  "b7",  "7",  "8",   "b9", "9",  "#9",
                                         "b11", "11", "#11", "12", "b13", "13", "#13"};
  static const char* const kSigns[23] = {
      "R",        "\u266D2", "2",        "\u266D3", "3",        "4",       "\u266D5", "5",
      "\u266F5",  "6",       "\u266D7",  "7",       "8",        "\u266D9", "9",       "\u266F9",
      "\u266D11", "11",      "\u266F11", "12",      "\u266D13", "13",      "\u266F13"};
  out.SetTo(nullptr);
  for (int32_t i = 0; i < note_count && i < kMaxNotes; i++) {
    if (i > 0) out += "-";
    int32_t d = notes[i] - notes[0];
    out += d >= 0 && d <= 22 ? (unicode ? kSigns[d] : kAscii[d]) : "?";
  }
  return out;
}

PString& Chord::NoteNamesText(PString& out, const Scale* scale, bool allow_unicode) const {
  Chord copy(*this);
  copy.CopyFrom(*this);
  // Resolving turns degrees into pitches and changes the chord, hence the copy. The notes are then
  // folded into one octave but keep their order: base 7 with 0, 4, 7 gives the classes 7, 11 and
  // 2.
  copy.ResolveInScale(scale, false);
  out.SetTo(nullptr);
  for (int32_t i = 0; i < copy.note_count && i < kMaxNotes; i++) {
    if (i > 0) out += ", ";
    PString note;
    NoteNameString(note, FloorMod(copy.notes[i] + copy.base, 12), false, scale, allow_unicode);
    out += note;
  }
  return out;
}

bool IsDigitChar(char c) {
  return c >= '0' && c <= '9';
}

bool IsRomanNumeralChar(char c) {
  return IsRomanChar(c);
}

bool IsNoteLetterChar(char c) {
  return IsLetter(c);
}

void AppendWarningMark(char* text, int32_t size) {
  AppendTextField(text, size, " (!)");
}
