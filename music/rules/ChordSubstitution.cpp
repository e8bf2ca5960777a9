/*
 * Builds lists of replacement chords for a chord in a scale: borrowed chords, same-function and
 * respelled chords, inversions over a bass note, passing chords and mediants. Most computed
 * suggestions follow one path: a copy of the chord is resolved to an absolute root, moved by
 * semitones, then named as a roman numeral against the scale. Table suggestions are already
 * numerals and are filtered by whether the scale holds them. The suggestion functions add nothing
 * for a null scale and append without emptying the list, so the caller empties it and later
 * releases the entries with the matching free function. Inversions take their candidates from a
 * replaceable source function shared by the whole program.
 */
#include "music/rules/ChordSubstitution.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "framework/support/PStringList.h"
#include "music/library/chords/Chord.h"
#include "music/library/chords/ChordList.h"
#include "music/library/progressions/ChordDatabase.h"
#include "music/library/progressions/ChordProgression.h"
#include "music/library/scales/Scale.h"

namespace {

// Chord::GetName mode for roman numerals.
constexpr int32_t kRomanNameMode = 1;

// One borrowed chord as a roman numeral, with the weight (0.1 to 1.0 in these tables), label and
// description that are passed on unchanged to the suggestion.
struct BorrowedRow {
  const char* text;
  float weight;
  const char* label;
  const char* description;
};

// Row order is the order of the suggestions. Chords of common scales are listed too, because the
// scale at hand decides at call time which rows count as borrowed. In a label such as "(Ionian
// +2)" the number counts the further modes that the description names.
const BorrowedRow kBorrowedI[] = {
    {"I", 1.0f, "(Ionian +2)", "from Ionian (Natural Major), Lydian, Mixolydian"},
    {"Im", 1.0f, "(Aeolian +2)", "from Aeolian (Natural Minor), Dorian, Phrygian"},
    {"Imaj7", 1.0f, "(Ionian +1)", "from Ionian (Natural Major) and Lydian"},
    {"I7", 0.5f, "(Mixolydian)", "from Mixolydian"},
    {"Im7", 0.5f, "(Aeolian +2)", "from Aeolian (Natural Minor), Dorian, Phrygian"},
    {"Im6", 0.5f, "(Dorian +1)", "from Dorian, Melodic Minor"},
    {"Im7b5", 0.1f, "(Locrian)", "from Locrian"},
    {"Iminmaj7", 0.1f, "(Harm+Mel Minor)", "from Harmonic Minor, Melodic Minor"},
};
const BorrowedRow kBorrowedII[] = {
    {"II", 1.0f, "(Lydian)", "from Lydian"},
    {"IIm", 1.0f, "(Ionian +3)", "from Ionian (Natural Major), Dorian, Mixolydian, Melodic Minor"},
    {"bII", 1.0f, "(Locrian +1)", "from Locrian, Phrygian"},
    {"II7", 1.0f, "(Lydian)", "from Lydian"},
    {"IIm7", 1.0f, "(Ionian +3)", "from Ionian (Natural Major), Dorian, Mixolydian, Melodic Minor"},
    {"IIm7b5", 1.0f, "(Aeolian)", "from Aeolian (Natural Minor)"},
    {"bIImaj7", 1.0f, "(Phrygian +1)", "from Phrygian, Locrian"},
};
const BorrowedRow kBorrowedIII[] = {
    {"IIIm", 1.0f, "(Ionian +2)", "from Ionian (Natural Major), Lydian, Phrygian"},
    {"bIII", 1.0f, "(Dorian +2)", "from Dorian, Aeolian (Natural Minor), Phrygian"},
    {"IIIm7", 1.0f, "(Ionian +2)", "from Ionian (Natural Major), Lydian, Melodic Minor"},
    {"bIIImaj7", 1.0f, "(Dorian +1)", "from Dorian, Aeolian (Natural Minor)"},
    {"IIIm7b5", 0.5f, "(Mixolydian)", "from Mixolydian"},
    {"bIII7", 0.1f, "(Phrygian)", "from Phrygian"},
    {"bIIIm", 0.1f, "(Locrian)", "from Locrian"},
    {"bIIIm7", 0.1f, "(Locrian)", "from Locrian"},
};
const BorrowedRow kBorrowedIV[] = {
    {"IV", 1.0f, "(Ionian +2)", "from Ionian, Dorian, Mixolydian"},
    {"IVm", 1.0f, "(Aeolian +2)", "from Aeolian (Natural Minor), Phrygian, Locrian"},
    {"IV7", 1.0f, "(Dorian)", "from Dorian"},
    {"IVmaj7", 1.0f, "(Ionian +1)", "from Ionian, Mixolydian"},
    {"IVm7", 1.0f, "(Aeolian +2)", "from Aeolian (Natural Minor), Phrygian, Locrian"},
    {"IVm6", 1.0f, "(Aeolian)", "from Aeolian (Natural Minor)"},
    {"#IVm7b5", 1.0f, "(Lydian)", "from Lydian"},
};
const BorrowedRow kBorrowedV[] = {
    {"V", 1.0f, "(Ionian +1)", "from Ionian, Lydian"},
    {"Vm", 1.0f, "(Aeolian +2)", "from Aeolian (Natural Minor), Dorian, Mixolydian"},
    {"bV", 1.0f, "(Locrian)", "from Locrian"},
    {"V7", 1.0f, "(Ionian)", "from Ionian"},
    {"Vm7", 1.0f, "(Aeolian +2)", "from Aeolian (Natural Minor), Dorian, Mixolydian"},
    {"bVmaj7", 1.0f, "(Locrian)", "from Locrian"},
    {"Vmaj7", 0.1f, "(Lydian)", "from Lydian"},
    {"Vm7b5", 0.1f, "(Phrygian)", "from Phrygian"},
};
const BorrowedRow kBorrowedVI[] = {
    {"VIm", 1.0f, "(Ionian +2)", "from Ionian, Lydian, Mixolydian"},
    {"bVI", 1.0f, "(Aeolian +2)", "from Aeolian (Natural Minor), Phrygian, Locrian"},
    {"VIm7", 1.0f, "(Ionian +2)", "from Ionian, Lydian, Mixolydian"},
    {"bVImaj7", 1.0f, "(Aeolian +1)", "from Aeolian (Natural Minor), Phrygian"},
    {"VIm7b5", 0.5f, "(Dorian)", "from Dorian"},
    {"bVI7", 0.1f, "(Locrian)", "from Locrian"},
};
const BorrowedRow kBorrowedVII[] = {
    {"VIIm7b5", 1.0f, "(Ionian)", "from Ionian"},
    {"bVIImaj7", 1.0f, "(Mixolydian +1)", "from Mixolydian, Dorian"},
    {"VIIm", 0.1f, "(Lydian)", "from Lydian"},
    {"VIIm7", 0.1f, "(Lydian)", "from Lydian"},
    {"bVII7", 0.1f, "(Aeolian)", "from Aeolian (Natural Minor)"},
    {"bVIIm7", 0.1f, "(Phrygian +1)", "from Phrygian, Locrian"},
};

// Carries the row count beside the pointer, since the seven tables differ in length and an array
// loses its size once it is held as a pointer.
struct BorrowedTable {
  const BorrowedRow* rows;
  size_t count;
};
const BorrowedTable kBorrowed[7] = {
    {kBorrowedI, std::size(kBorrowedI)},     {kBorrowedII, std::size(kBorrowedII)},
    {kBorrowedIII, std::size(kBorrowedIII)}, {kBorrowedIV, std::size(kBorrowedIV)},
    {kBorrowedV, std::size(kBorrowedV)},     {kBorrowedVI, std::size(kBorrowedVI)},
    {kBorrowedVII, std::size(kBorrowedVII)},
};

// The chords that share a harmonic function with one degree, split so that a triad is answered
// with triads and a seventh chord with seventh chords.
struct FamilyRow {
  const char* description;
  std::vector<const char*> plain;
  std::vector<const char*> sevenths;
};
const FamilyRow kFamily[7] = {
    {"from same tonic family (Tonic)",
     {"III", "IIIm", "IIIdim", "VI", "VIm", "VIdim"},
     {"IIIm7", "VIm7", "IIImaj7", "III7", "IIIm7b5", "VImaj7", "VIm7b5", "VI7"}},
    {"from same tonic family (Sub-dominant)",
     {"IV", "IVm", "IVdim"},
     {"IVmaj7", "IVm7", "IV7", "IVm7b5"}},
    {"from same tonic family (Tonic)",
     {"I", "Im", "Idim", "VI", "VIm", "VIdim"},
     {"Imaj7", "VIm7", "I7", "Imin7", "Im7b5", "VImaj7", "VIm7b5", "VI7"}},
    {"from same tonic family (Sub-dominant)",
     {"II", "IIm", "IIdim"},
     {"IIm7", "II7", "IImaj7", "IIm7b5"}},
    {"from same tonic family (Dominant)",
     {"VII", "VIIm", "VIIdim"},
     {"VIIm7b5", "VIIm7", "VIImaj7", "VII7"}},
    {"from same tonic family (Tonic)",
     {"I", "Im", "Idim", "III", "IIIm", "IIIdim"},
     {"Imaj7", "IIIm7", "I7", "Imin7", "Im7b5", "IIImaj7", "III7", "IIIm7b5"}},
    {"from same tonic family (Dominant)", {"V", "Vm", "Vdim"}, {"V7", "Vm7", "Vmaj7", "Vm7b5"}},
};

// Indexed by pitch class with C as 0. These spellings only feed the chord name parser; the user
// sees the roman numeral made afterwards.
const char* const kSharpNames[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                     "F#", "G",  "G#", "A",  "A#", "B"};

// Zero-based scale step of the chord. A relative chord already keeps its step in base; an absolute
// one is placed first, on a copy, so the caller's chord stays as it was. Callers must check the
// range before indexing a table with the result.
int32_t DegreeOf(const Chord& chord, const Scale* scale) {
  Chord copy(chord);
  if (!copy.relative) copy.FindScaleDegree(scale, false);
  return copy.base;
}

// Parses the symbol into a chord and asks the scale about it. The scale is dereferenced without a
// test, so callers must have ruled out null.
bool ScaleHolds(const Scale* scale, const char* text) {
  Chord candidate;
  candidate.ConstructFromName(text);
  return scale->ContainsChord(candidate);
}

// Allocates the suggestion and leaves it to the list's holder, who releases it through
// FreeSubstitutions.
void Append(PList& out, const char* text, float weight, const char* label,
            const char* description) {
  out.AddItem(new ChordSubstitution(text, weight, label, description), -1);
}

// The roman-numeral name of a computed chord, placed on a step first.
std::string RomanName(const Chord& chord, const Scale* scale) {
  Chord copy(chord);
  if (!copy.relative) copy.FindScaleDegree(scale, false);
  return copy.GetName(kRomanNameMode, scale, false, false, nullptr, false, false, nullptr);
}

// A chord built by name on the resolved root moved by some semitones.
std::string MovedByName(const Chord& chord, const Scale* scale, int32_t semitones,
                        const char* quality) {
  Chord copy(chord);
  copy.ResolveInScale(scale, false);
  // The double modulo keeps the index within 0 to 11 even for a negative sum: -1 gives 11. A root
  // of 0 moved by 9 gives 9, so the quality "m7" builds "Am7".
  int32_t root = ((copy.base + semitones) % 12 + 12) % 12;
  Chord built;
  built.ConstructFromName((std::string(kSharpNames[root]) + quality).c_str());
  return RomanName(built, scale);
}

// Mirrors the chord's pitch classes so that each note and its image add up to 7 modulo 12, then
// has the chord database identify the result. C major, 0 4 7, becomes 7 3 0, which is C minor.
void AppendNegative(const Chord& chord, const Scale* scale, PList& out) {
  Chord copy(chord);
  copy.ResolveInScale(scale, false);
  copy.Render(scale);
  std::vector<uint8_t> classes;
  // Rendering comes first because the loop reads the copy's notes, which are offsets from base.
  // Both limits are needed to stay inside the note array.
  for (int32_t i = 0; i < copy.note_count && i < Chord::kMaxNotes; i++) {
    int32_t n = ((copy.base + copy.notes[i]) % 12 + 12) % 12;
    // Adding 12 before the modulo keeps the value from going negative: for n = 11 the sum is 8,
    // not -4.
    classes.push_back(uint8_t((7 - n + 12) % 12));
  }
  // Mirroring reverses the direction of the notes, so they are put back into ascending order
  // before the lookup.
  std::sort(classes.begin(), classes.end());
  if (GlobalChordDatabase != nullptr && !classes.empty())
    GlobalChordDatabase->IdentifyChord(classes.data(), int32_t(classes.size()), copy, true, false);
  Append(out, RomanName(copy, scale).c_str(), 1.0f, "(Negative)", "Negative harmony substitution");
}

}  // namespace

// Offers the table rows of the chord's degree that the scale does not hold, since a chord already
// in the scale is not borrowed. In C major the degree IV yields IVm but not IV.
void SuggestModalInterchange(const Chord& chord, const Scale* scale, PList& out) {
  if (scale == nullptr) return;
  int32_t degree = DegreeOf(chord, scale);
  // The table has exactly seven entries, so a degree outside 0 to 6 must stop here.
  if (degree < 0 || degree > 6) return;
  const BorrowedTable& table = kBorrowed[degree];
  for (size_t i = 0; i < table.count; i++) {
    const BorrowedRow& row = table.rows[i];
    if (!ScaleHolds(scale, row.text)) Append(out, row.text, row.weight, row.label, row.description);
  }
}

// Appends in a fixed order: the negative harmony chord, the family of the degree, chords with the
// same notes under another root, then the tritone substitute. Only the family part depends on the
// degree being within 0 to 6; the others work from the chord's notes or type.
void SuggestFunctionalSubstitutes(const Chord& chord, const Scale* scale, PList& out) {
  if (scale == nullptr) return;
  int32_t degree = DegreeOf(chord, scale);
  // Either of these degrees in the chord selects the sevenths column of the family row.
  bool seventh = chord.HasDegree(6, nullptr) || chord.HasDegree(7, nullptr);
  AppendNegative(chord, scale, out);
  if (degree >= 0 && degree <= 6) {
    const FamilyRow& row = kFamily[degree];
    for (const char* text : seventh ? row.sevenths : row.plain)
      if (ScaleHolds(scale, text)) Append(out, text, 1.0f, "(Family)", row.description);
  }
  const char* kInversion = "(Inversion)";
  const char* kInversionText = "inversion of current chord";
  // Pairs of chord types that hold the same notes on different roots. C6 is C E G A, which is also
  // Am7, so "6" moves up 9 semitones to "m7"; the way back is 3, and the two moves add up to an
  // octave. The m6 and m7b5 rows pair up in the same way.
  struct SameNotes {
    const char* alias;
    int32_t semitones;
    const char* quality;
  } same_notes[] = {{"6", 9, "m7"}, {"m7", 3, "6"}, {"m6", 9, "m7b5"}, {"m7b5", 3, "m6"}};
  for (const SameNotes& s : same_notes)
    if (chord.MatchesShortName(s.alias))
      Append(out, MovedByName(chord, scale, s.semitones, s.quality).c_str(), 1.0f, kInversion,
             kInversionText);
  // A diminished seventh divides the octave into four equal minor thirds, so each of its notes can
  // be the root. The base moves on by 3 at each turn: from 0 it visits 3, 6 and 9, and a fourth
  // turn would only return to the start.
  if (chord.MatchesShortName("dim7")) {
    Chord copy(chord);
    copy.ResolveInScale(scale, false);
    for (int32_t k = 0; k < 3; k++) {
      copy.base = int16_t((copy.base + 3) % 12);
      Append(out, RomanName(copy, scale).c_str(), 1.0f, kInversion, kInversionText);
    }
  }
  // The dominant seventh six semitones away shares the third and seventh of this one. G7 has root
  // 7, and (7 + 6) % 12 gives 1, so C#7 is suggested.
  if (chord.MatchesShortName("7")) {
    Chord copy(chord);
    copy.ResolveInScale(scale, false);
    copy.base = int16_t((copy.base + 6) % 12);
    Append(out, RomanName(copy, scale).c_str(), 1.0f, "(Tritone)",
           "Tritone (flat-five) substitution used in pop and jazz");
  }
}

// The list holds plain pointers and does not delete them itself. It must contain nothing but
// ChordSubstitution objects, because each item is cast to that type; emptying it afterwards leaves
// no dangling pointers behind.
void FreeSubstitutions(PList& list) {
  for (int32_t i = 0; i < list.CountItems(); i++)
    delete static_cast<ChordSubstitution*>(list.ItemAt(i));
  list.MakeEmpty();
}

// Registers the modal interchange suggestions as a callback that delivers bare chord symbols. The
// lambda captures nothing and builds its own list at each call, so no state is kept between calls.
void InstallChordProgressionRules() {
  SetModalInterchangeFunction([](const Chord& chord, const Scale* scale, PStringList& symbols) {
    PList found;
    SuggestModalInterchange(chord, scale, found);
    // Each name goes into a new PString before the suggestions are freed, as their text is gone
    // after that.
    for (int32_t i = 0; i < found.CountItems(); i++)
      symbols.AddItem(
          new PString(static_cast<ChordSubstitution*>(found.ItemAt(i))->chord_name.Text()));
    FreeSubstitutions(found);
  });
}

namespace {

// Stand-in until the chord library's collector is on this branch: the same
// walk over the global chord database.
// The chord library's transpositions of every type that the scale holds.
void LibraryScaleChords(const Scale* scale, std::vector<Chord>& out) {
  // Without a database or a scale the result stays empty, so callers simply find no candidates.
  if (GlobalChordDatabase == nullptr || scale == nullptr) return;
  ChordList list;
  GlobalChordDatabase->CollectAllTranspositions(scale, list);
  for (int32_t i = 0; i < list.CountItems(); i++) {
    Chord c(*list.ItemAt(i));
    if (c.note_count == 0) continue;
    // Marks the chord as absolute, so its base is read as a pitch class and not as a scale step.
    c.relative = false;
    out.push_back(c);
  }
}

// Atomic so that one thread can replace the source while another collects. A collection loads it
// once and therefore works with a single source throughout.
std::atomic<ScaleChordSource> gScaleChordSource{LibraryScaleChords};

// Indexed by inversion number; the loop in CollectInversions stops at 5 to stay within these six
// names.
const char* const kInversionNames[6] = {"No inversion",  "1st inversion", "2nd inversion",
                                        "3rd inversion", "4th inversion", "5th inversion"};

// Pitch class of the first rendered note, wrapped into 0 to 11. A chord with nothing rendered
// gives -1, which equals no real pitch class.
int32_t LowestPitchClass(const Chord& c) {
  return c.rendered_count > 0 ? ((c.rendered[0] % 12) + 12) % 12 : -1;
}

// Tries every inversion of each candidate chord and keeps those whose lowest note is the target
// pitch class. A null current means that no chord is left out for being the one in use.
void CollectInversions(const Chord* current, int32_t target, bool exclude_root_position,
                       const Scale* scale, TList<InversionSubstitution>& out) {
  if (scale == nullptr) return;
  std::vector<Chord> candidates;
  gScaleChordSource.load()(scale, candidates);
  for (Chord& candidate : candidates) {
    if (current != nullptr && candidate.Equals(current)) continue;
    if (exclude_root_position) {
      // The candidate is put into root position before the test, so a chord that has the target as
      // its lowest note there is dropped altogether, with all its inversions.
      candidate.SetInversion(0, scale);
      if (LowestPitchClass(candidate) == target) continue;
    }
    if (candidate.note_count < 3) continue;
    // A chord has as many positions as notes, so a triad is tried at 0, 1 and 2. The same
    // candidate object is re-inverted at each turn.
    for (int32_t i = 0; i <= 5 && i < candidate.note_count; i++) {
      candidate.SetInversion(i, scale);
      if (LowestPitchClass(candidate) != target) continue;
      candidate.BassFromLowestNote(scale);
      candidate.GetName(kRomanNameMode, scale, true, false, nullptr, false, true, nullptr);
      out.AddItem(
          new InversionSubstitution(candidate, 1.0f, kInversionNames[i], kInversionNames[i]));
    }
  }
  // Simpler chords come first; the stable sort keeps equally complex ones in the order they were
  // found. It covers the whole list, including entries the caller had in it before.
  out.StableSort([](const InversionSubstitution* a, const InversionSubstitution* b) {
    return a->chord.Complexity() < b->chord.Complexity();
  });
}

}  // namespace

// Null restores the built-in library source, so the stored pointer can be called without a test.
void SetScaleChordSource(ScaleChordSource source) {
  gScaleChordSource.store(source != nullptr ? source : LibraryScaleChords);
}

// Finds other chords that can stand over the same lowest note. The chord is rendered on a copy,
// and only if it has no rendered notes yet, since the target is read from them.
void SuggestInversions(const Chord& chord, const Scale* scale, TList<InversionSubstitution>& out) {
  if (scale == nullptr) return;
  Chord rendered(chord);
  if (rendered.rendered_count == 0) rendered.Render(scale);
  CollectInversions(&chord, LowestPitchClass(rendered), false, scale, out);
}

// Accepts any bass number, as only its pitch class counts: 38 becomes 2, and -1 becomes 11.
void SuggestInversionsOverBass(int16_t bass, bool exclude_root_position, const Scale* scale,
                               TList<InversionSubstitution>& out) {
  CollectInversions(nullptr, ((bass % 12) + 12) % 12, exclude_root_position, scale, out);
}

// Deletes the entries and then empties the list, so it can be filled again.
void FreeInversionSubstitutions(TList<InversionSubstitution>& list) {
  list.ForEach([](InversionSubstitution* s) { delete s; });
  list.MakeEmpty();
}

void SuggestPassingChords(const Chord& chord, const Scale* scale, PList& out) {
  if (scale == nullptr) return;
  // Two views of the chord are needed: its step in the scale decides which suggestions apply, and
  // its absolute root is what they are built from. The chord already is one of them, so only the
  // other is converted.
  Chord placed(chord), absolute(chord);
  if (chord.relative)
    absolute.ResolveInScale(scale, false);
  else
    placed.FindScaleDegree(scale, false);
  int32_t degree = placed.base;
  bool natural = placed.base_accidental == 0;
  int32_t root = ((absolute.base % 12) + 12) % 12;
  // Steps II to VI, and only when the root is unaltered. For D minor in C major the root is 2, and
  // (2 + 7) % 12 gives 9, so A7 is offered.
  if (natural && degree >= 1 && degree <= 5) {
    // A dominant seventh a fifth above, whatever the chord's own type.
    Chord dominant;
    dominant.ConstructFromName((std::string(kSharpNames[(root + 7) % 12]) + "7").c_str());
    Append(out, RomanName(dominant, scale).c_str(), 1.0f, "(Sec. Dominant)", "Secondary Dominant");
  }
  // For II, III, VI and VII a diminished chord one semitone below the root leads up into it;
  // adding 11 is the same as going down 1 modulo 12. A root of D gives C#dim.
  if (natural && (degree == 1 || degree == 2 || degree == 5 || degree == 6)) {
    std::string name = std::string(kSharpNames[(root + 11) % 12]) + "dim";
    Chord passing;
    passing.ConstructFromName(name.c_str());
    Append(out, RomanName(passing, scale).c_str(), 1.0f, "(Chromatic)",
           "Chromatic Passing Chord (Diminished)");
    // Extends the name just used, so "C#dim" becomes "C#dim7", and the same chord object is built
    // anew from it.
    name += "7";
    passing.ConstructFromName(name.c_str());
    Append(out, RomanName(passing, scale).c_str(), 1.0f, "(Chromatic)",
           "Chromatic Passing Chord (Diminished 7th)");
  }
}

// Suggests chords whose roots lie a major or minor third above or below, in both the chord's own
// quality and the opposite one, ordered by how many notes they share with it. Triad qualities
// other than 1 and 2 get no suggestions.
void SuggestMediants(const Chord& chord, const Scale* scale, PList& out) {
  if (scale == nullptr) return;
  int32_t kind = chord.TriadQuality();
  if (kind != 1 && kind != 2) return;
  Chord work(chord);
  work.ResolveInScale(scale, false);
  const int32_t r = ((work.base % 12) + 12) % 12;
  // Upward semitone steps that match kDirections entry by entry: 8 up is a major third down and 9
  // up a minor third down, which keeps the sums positive.
  const int32_t steps[4] = {3, 4, 8, 9};
  static const char* const kDirections[4] = {"+m3", "+M3", "-M3", "-m3"};
  std::vector<Chord> candidates;
  for (int32_t s : steps) {
    Chord c(work);
    c.base = int16_t((r + s) % 12);
    candidates.push_back(c);
  }
  // The chord on the same root with its third switched between major and minor; it serves as the
  // pattern for the second four candidates.
  Chord parallel(chord);
  parallel.ResolveInScale(scale, false);
  int16_t saved_bass = parallel.bass;
  if (kind == 1)
    parallel.MakeMinorThird();
  else
    parallel.MakeMajorThird();
  if (GlobalChordDatabase != nullptr)
    GlobalChordDatabase->IdentifyChordFromChord(parallel, parallel, false, false, false);
  // Identification writes into this same chord, so root and bass are set back to the known values
  // before the pattern is moved.
  parallel.base = int16_t(r);
  parallel.bass = saved_bass;
  for (int32_t s : steps) {
    Chord c(parallel);
    c.base = int16_t((r + s) % 12);
    candidates.push_back(c);
  }
  // Brought to an absolute root like the candidates, so that pitch classes are compared on the
  // same footing.
  Chord current(chord);
  if (current.relative) current.ResolveInScale(scale, false);
  std::vector<int32_t> common;
  for (const Chord& c : candidates) {
    int32_t n = 0;
    // Counts shared notes over the candidate's first three notes only. Against C major, E minor
    // shares E and G and scores 2, E major shares only E and scores 1, and Eb minor scores 0.
    for (int32_t k = 0; k < 3 && k < c.note_count; k++)
      n += current.ContainsPitchClass(c.base + c.notes[k], scale, nullptr) ? 1 : 0;
    common.push_back(n);
  }
  static const char* const kPasses[3] = {"Diatonic ", "Chromatic ", "Dbl.Chr. "};
  // One pass per label, from two shared notes down to none, so the closest relations are listed
  // first.
  for (int32_t pass = 0; pass < 3; pass++) {
    for (size_t i = 0; i < candidates.size(); i++) {
      if (common[i] != 2 - pass) continue;
      // Both groups of four candidates were added in the order of steps, so i % 4 finds the
      // direction for either: index 5 gives "+M3".
      std::string label = std::string(kPasses[pass]) + kDirections[i % 4];
      Append(out, RomanName(candidates[i], scale).c_str(), 1.0f, label.c_str(), label.c_str());
    }
  }
}
