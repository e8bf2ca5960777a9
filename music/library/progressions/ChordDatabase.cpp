/*
 * Keeps a library of chords read from text files, names the chord behind a set of played notes,
 * and gathers chords that fit a scale, a base or a set of pitch classes. Parsing turns an accepted
 * text record into a Chord held as that record's payload. Searches walk these payloads in record
 * order, so the earlier record wins between equal matches. The identification variants reduce
 * their input to at most 32 byte-sized notes and end in one matcher, while the pitch class
 * searches compare 12-bit masks. Searches fill the caller's chord or list with copies and leave
 * the stored chords as they are.
 */
#include "music/library/progressions/ChordDatabase.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "music/library/chords/TextFields.h"
#include "music/library/database/LibraryTextFile.h"
#include "music/library/scales/Scale.h"

LibraryHandle<ChordDatabase> GlobalChordDatabase;

// With a null folder only the file extension is set: nothing is loaded and no default path is
// given. Otherwise the user file's path is built with exactly one slash before the file name,
// while LoadFolder gets the folder as it was passed.
ChordDatabase::ChordDatabase(const char* folder) {
  SetFileExtension("mvCHRD");
  if (folder == nullptr) return;
  PString path(folder);
  if (path.Length() > 0 && path.LastChar() != '/') path += "/";
  path += "UserChords.mvCHRD";
  SetDefaultPath(path.Text(), true);
  LoadFolder(folder, "*.mvCHRD", kGroupsFromTagsOnly);
}

ChordDatabase::~ChordDatabase() {
  // Saving comes before emptying because WriteRecord reads the chord payloads.
  SaveChanges();
  MakeEmpty();
}

// Returns 0 when the record has taken a chord, or -2 when the base parse fails, either name is
// missing, or the record is marked relative. Until the chord is assigned to the record nothing
// else owns it, so the failure paths after its creation delete it.
int32_t ChordDatabase::ParseRecord(Record2* record, LibraryTextFile* reader) {
  record->DeleteTagList();
  if (Database2::ParseRecord(record, reader) != 0) return -2;
  Chord* chord = new Chord();
  if (reader->GetString("name", chord->name, sizeof chord->name) != 0 ||
      reader->GetString("shortname", chord->shortname, sizeof chord->shortname) != 0) {
    delete chord;
    return -2;
  }
  int32_t value = 0;
  // Only the low byte counts, read as signed: 1 stays 1, 255 becomes -1. A missing field gives 0,
  // which is why WriteRecord can leave out a kind of 0.
  chord->kind = reader->GetIntAt("kind", &value) == 0 ? int8_t(value & 0xFF) : 0;
  int32_t count = 0;
  while (count < Chord::kMaxNotes && reader->GetIntAt("notes", &value, count) == 0)
    chord->notes[count++] = int16_t(value);
  // 1-based notes continue the list; an element of 0 or less ends it.
  for (int32_t index = count; count < Chord::kMaxNotes; index++) {
    if (reader->GetIntAt("notes1", &value, index) != 0 || value <= 0) break;
    chord->notes[count++] = int16_t(value - 1);
  }
  chord->note_count = count;
  chord->degree_notes = reader->GetIntAt("relative", &value) == 0 && (value & 0xFF) != 0;
  if (chord->degree_notes) {
    delete chord;
    return -2;
  }
  // Must follow the filling of the notes and precede the tag below, which stores the resulting
  // value with the same three decimals GetAttribute uses.
  chord->UpdateHarmony();
  record->taglist->RenameTag("_harmony", "_harmony",
                             FormatString("%.3f", double(chord->harmony)).Text());
  // From here the record owns the chord, and FreePayload deletes it.
  record->object = chord;
  record->SetName(chord->name);
  return 0;
}

// Writes the chord's own fields first and leaves the remaining tags to the base class. A record
// without a chord still gets its group and tags written.
void ChordDatabase::WriteRecord(Record2* record, LibraryTextFile& writer) {
  const Chord* chord = static_cast<const Chord*>(record->object);
  if (chord != nullptr) {
    writer.SetString("name", chord->name);
    writer.SetString("shortname", chord->shortname);
    if (chord->kind > 0) writer.SetInt("kind", chord->kind);
    for (int32_t i = 0; i < chord->note_count && i < Chord::kMaxNotes; i++)
      writer.SetInt("notes", chord->notes[i]);
    if (chord->degree_notes) writer.SetInt("relative", 1);
  }
  writer.SetString("group2", RecordGroupName(record));
  if (record->taglist != nullptr) {
    // These values are written from the chord and the group name above or, like the harmony,
    // recomputed on parsing, so they are taken out before the base class writes the tags. The
    // record's own tag list is changed, not a copy.
    for (const char* tag : {"name", "shortname", "notes", "kind", "_harmony", "group2", "group"})
      record->taglist->RemoveTag(tag);
  }
  Database2::WriteRecord(record, writer);
}

void ChordDatabase::WriteHeader(LibraryTextFile& writer) {
  writer.WriteComment("Chord Database");
  writer.WriteComment(
      "format: name=<name>; shortname=<short name>; [kind=0(keyboard chord, DEFAULT) or 1(guitar "
      "chord)]; "
      "notes=<list of notes, lowest is 0>}");
}

// The cast gives delete the real type, so that Chord's destructor runs. Clearing the pointer keeps
// a second call harmless, as deleting null does nothing.
void ChordDatabase::FreePayload(Record2* record) {
  delete static_cast<Chord*>(record->object);
  record->object = nullptr;
}

// Returns false, leaving the buffer untouched, for a record without a chord or an attribute not
// handled here.
bool ChordDatabase::GetAttribute(Record2* record, const char* attribute, char* out, int32_t size) {
  const Chord* chord = record != nullptr ? static_cast<const Chord*>(record->object) : nullptr;
  if (chord == nullptr || attribute == nullptr) return false;
  if (strcmp(attribute, "chordkind") == 0) {
    const char* code = "1";
    // Tested from the highest degree down, so the highest one present decides: a chord with both a
    // 7 and a 13 gives "32". One with none of the tested degrees keeps "1".
    if (chord->HasDegree(13, nullptr))
      code = "32";
    else if (chord->HasDegree(11, nullptr))
      code = "16";
    else if (chord->HasDegree(9, nullptr))
      code = "8";
    else if (chord->HasDegree(7, nullptr))
      code = "4";
    else if (chord->HasDegree(6, nullptr))
      code = "2";
    CopyTextField(out, size, code);
  } else if (strcmp(attribute, "notecount") == 0) {
    FormatTextField(out, size, "%d", chord->note_count);
  } else if (strcmp(attribute, "aliases") == 0) {
    CopyTextField(out, size, chord->shortname);
  } else if (strcmp(attribute, "harmony") == 0) {
    FormatTextField(out, size, "%.3f", double(chord->harmony));
  } else {
    return false;
  }
  return true;
}

// The chord must come from new, since FreePayload later deletes a record's object. Its name also
// becomes the record's name argument.
Record2* ChordDatabase::AddChord(Chord* chord, const char* group, bool builtin) {
  if (chord == nullptr) return nullptr;
  return AddObjectRecord(chord, chord->name, group, builtin, true);
}

// Gives the stored chord itself, not a copy, so it lasts only as long as the record's payload.
// Null means no record at the index or a record without a chord.
const Chord* ChordDatabase::ChordAt(int32_t index) const {
  const Record2* record = RecordAt(index);
  return record != nullptr ? static_cast<const Chord*>(record->object) : nullptr;
}

int32_t ChordDatabase::GetChordByName(const char* name, Chord* out) const {
  return GetChordInGroup(name, nullptr, out);
}

// Returns 0 when found and -1 otherwise, in which case the output is untouched. A null output is
// allowed and merely tests whether the chord exists.
int32_t ChordDatabase::GetChordInGroup(const char* name, const char* group, Chord* out) const {
  if (name == nullptr) return -1;
  const Record2* record = FindRecord(name, group, nullptr);
  if (record == nullptr || record->object == nullptr) return -1;
  if (out != nullptr) out->CopyFrom(*static_cast<const Chord*>(record->object));
  return 0;
}

void ChordDatabase::CollectOnBase(const Scale* scale, int32_t base, ChordList& list) const {
  for (int32_t i = 0; i < CountChords(); i++) {
    const Chord* chord = ChordAt(i);
    if (chord == nullptr || chord->degree_notes) continue;
    Chord* copy = new Chord();
    copy->CopyConstructOrEmpty(chord);
    // The copy is moved before the scale test, so the scale judges the chord on the requested
    // base. Copies that fail are deleted here; the others stay with the list.
    copy->SetBase(base);
    if (scale == nullptr || scale->ContainsChord(*copy))
      list.AddItem(copy);
    else
      delete copy;
  }
}

// Names each note by its distance in semitones from the first one. Offsets 0, 4, 7 give "(R-3-5)".
PString ChordDatabase::IntervalName(int32_t count, const int16_t* offsets) {
  static const char* const kNames[23] = {"R",   "b2", "2",   "b3", "3",   "4",  "b5", "5",
                                         "#5",  "6",  "b7",  "7",  "8",   "b9", "9",  "#9",
                                         "b11", "11", "#11", "12", "b13", "13", "#13"};
  if (count <= 0 || offsets == nullptr) return PString("-");
  // One distance outside the 23 names switches the whole chord to plain numbers, which also keeps
  // the table index in range. The first note is then left out, as it would just be +0: offsets 0,
  // 4, 24 give "(+4+24)".
  bool named = true;
  for (int32_t i = 0; i < count; i++) {
    int32_t d = offsets[i] - offsets[0];
    if (d < 0 || d > 22) named = false;
  }
  PString out("(");
  for (int32_t i = named ? 0 : 1; i < count; i++) {
    int32_t d = offsets[i] - offsets[0];
    if (named) {
      if (i > 0) out += "-";
      out += kNames[d];
    } else {
      out += FormatString("+%d", d);
    }
  }
  out += ")";
  return out;
}

// Tries an exact match of the intervals, then, if transposed is set, a match of pitch classes in
// any inversion or spacing, and finally falls back to an interval name. It returns 0 in all cases,
// so the status does not tell whether a stored chord was found. An octave of -1 means none was
// asked for.
int32_t ChordDatabase::IdentifyChord(const uint8_t* notes_in, int32_t count, Chord& out,
                                     bool transposed, bool with_octave) const {
  if (count <= 0 || notes_in == nullptr) {
    out.Clear();
    CopyTextField(out.name, sizeof out.name, "-");
    CopyTextField(out.shortname, sizeof out.shortname, "-");
    return 0;
  }
  // A chord holds 32 notes; the input is copied first, as out may be the
  // chord the notes came from.
  count = std::min(count, Chord::kMaxNotes);
  int32_t n[Chord::kMaxNotes];
  for (int32_t i = 0; i < count; i++) n[i] = notes_in[i];

  for (int32_t r = 0; r < CountChords(); r++) {
    const Chord* chord = ChordAt(r);
    if (chord == nullptr || chord->note_count != count || chord->degree_notes) continue;
    bool same = true;
    for (int32_t i = 0; i < count && same; i++)
      same = chord->notes[i] - chord->notes[0] == n[i] - n[0];
    if (!same) continue;
    out.CopyFrom(*chord);
    out.base = int16_t(n[0] % 12);
    out.octave = with_octave ? n[0] / 12 : -1;
    return 0;
  }

  if (transposed) {
    // Counts distinct pitch classes, so doubled notes do not prevent a match. Unequal counts rule
    // a chord out before the twelve rotations are tried.
    bool played[12] = {};
    int32_t p = 0;
    for (int32_t i = 0; i < count; i++) {
      if (!played[n[i] % 12]) p++;
      played[n[i] % 12] = true;
    }
    for (int32_t r = 0; r < CountChords(); r++) {
      const Chord* chord = ChordAt(r);
      if (chord == nullptr) continue;
      int32_t cn = std::min(std::max(chord->note_count, 0), Chord::kMaxNotes);
      bool classes[12] = {};
      int32_t c = 0;
      for (int32_t i = 0; i < cn; i++) {
        // Stored notes may be negative, and a plain remainder would then index before the array.
        int32_t pc = FloorMod(chord->notes[i], 12);
        if (!classes[pc]) c++;
        classes[pc] = true;
      }
      if (c != p) continue;
      for (int32_t k = 0; k < 12; k++) {
        bool equal = true;
        // k is the pitch class on which the chord's 0 falls. Played notes 52, 55, 60 have classes
        // 4, 7, 0 and match a stored 0, 4, 7 at k = 0.
        for (int32_t pc = 0; pc < 12 && equal; pc++) equal = classes[pc] == played[(pc + k) % 12];
        if (!equal) continue;
        out.CopyFrom(*chord);
        // The voicing is first measured from a root at 60 + k. For 52, 55, 60 against 0, 4, 7 the
        // octave shifts by chord position are 0, -1, -1.
        int32_t w = 60 + k;
        // Octave groups: per chord position the shifts of the played notes
        // that sound it.
        int32_t shifts[Chord::kMaxNotes][Chord::kMaxNotes];
        int32_t group[Chord::kMaxNotes] = {};
        int32_t total = 0, m = 0;
        for (int32_t pos = 0; pos < cn; pos++) {
          int32_t j = w + chord->notes[pos];
          for (int32_t i = 0; i < count; i++) {
            if ((n[i] - j) % 12 != 0) continue;
            int32_t shift = (n[i] - j) / 12;
            shifts[pos][group[pos]++] = shift;
            total += shift;
            m++;
          }
        }
        // The mean shift, rounded to the nearest octave, moves the root so that the remaining
        // shifts stay small. Shifts 0, -1, -1 average -0.67, giving a = -1, a root of 48 and the
        // text "Custom@1;0;0". A doubled position lists its shifts with commas: 60, 64, 67, 72
        // gives "Custom@0,1;0;0".
        int32_t a = m > 0 ? int32_t(std::floor(double(total) / m + 0.5)) : 0;
        if (a != 0) {
          w = 60 + k + 12 * a;
          if (w < 0) w += 12;
        }
        PString spec("Custom@");
        for (int32_t pos = 0; pos < cn; pos++) {
          if (pos > 0) spec += ";";
          for (int32_t g = 0; g < group[pos]; g++) {
            if (g > 0) spec += ",";
            spec += FormatString("%d", shifts[pos][g] - a);
          }
        }
        out.ApplyVoicingSpec(spec);
        out.base = int16_t(w % 12);
        out.octave = with_octave ? w / 12 : -1;
        return 0;
      }
    }
  }

  // No stored chord matched, so the result is built from the notes themselves: offsets from the
  // first note, with the interval text serving as both names.
  int16_t offsets[Chord::kMaxNotes];
  for (int32_t i = 0; i < count; i++) offsets[i] = int16_t(n[i] - n[0]);
  out.Clear();
  out.note_count = count;
  memcpy(out.notes, offsets, sizeof(int16_t) * size_t(count));
  out.base = int16_t(n[0] % 12);
  out.octave = with_octave ? n[0] / 12 : -1;
  PString name = IntervalName(count, offsets);
  CopyTextField(out.name, sizeof out.name, name.Text());
  CopyTextField(out.shortname, sizeof out.shortname, name.Text());
  return 0;
}

// The last two flags come in the opposite order to those of IdentifyChord and are swapped in the
// call. Both are bool, so the compiler would not notice a mix-up.
int32_t ChordDatabase::IdentifyChordEx(const uint8_t* notes_in, int32_t count, Chord& out,
                                       bool unused, bool with_octave, bool transposed) const {
  (void)unused;
  IdentifyChord(notes_in, count, out, transposed, with_octave);
  if (!with_octave) out.ClearOctave();
  return 0;
}

int32_t ChordDatabase::IdentifyChordFromChord(const Chord& source, Chord& out, bool unused,
                                              bool with_octave, bool transposed) const {
  uint8_t notes_in[Chord::kMaxNotes];
  int32_t count = std::min(std::max(source.note_count, 0), Chord::kMaxNotes);
  for (int32_t i = 0; i < count; i++)
    notes_in[i] = uint8_t(source.base + source.notes[i] + source.base_accidental);
  return IdentifyChordEx(notes_in, count, out, unused, with_octave, transposed);
}

int32_t ChordDatabase::IdentifyChordFromNotes16(const uint16_t* notes16, int32_t count, Chord& out,
                                                bool transposed, bool with_octave) const {
  uint8_t notes_in[Chord::kMaxNotes];
  count = std::min(std::max(count, 0), Chord::kMaxNotes);
  if (notes16 == nullptr) count = 0;
  // Only the low byte of each value is the note: 0x013C gives 60.
  for (int32_t i = 0; i < count; i++) notes_in[i] = uint8_t(notes16[i] & 0xFF);
  return IdentifyChord(notes_in, count, out, transposed, with_octave);
}

int32_t ChordDatabase::IdentifyChordFromKeys(const uint8_t* keys, Chord& out, bool unused,
                                             bool with_octave, bool transposed) const {
  uint8_t notes_in[Chord::kMaxNotes];
  int32_t count = 0;
  // Keys are gathered upwards, so the lowest held key becomes the first note, from which the
  // matcher measures. Past 32 held keys the highest are dropped; a null array counts as no keys.
  for (int32_t key = 0; keys != nullptr && key < 128 && count < Chord::kMaxNotes; key++)
    if (keys[key] != 0) notes_in[count++] = uint8_t(key);
  return IdentifyChordEx(notes_in, count, out, unused, with_octave, transposed);
}

namespace {

// The stored chords are shared by every thread that searches: masks are
// computed from their notes on the base asked for, never by moving them.
int32_t MaskOnBase(const Chord& chord, int32_t base) {
  int32_t mask = 0;
  int32_t count = std::min(std::max(chord.note_count, 0), Chord::kMaxNotes);
  for (int32_t i = 0; i < count; i++) mask |= 1 << (11 - FloorMod(base + chord.notes[i], 12));
  return mask;
}

// The mask on another base (0 to 11) is the mask on base 0 turned by it:
// one mask a stored chord serves all twelve bases.
int32_t TurnMask(int32_t mask_on_c, int32_t base) {
  return ((mask_on_c >> base) | (mask_on_c << (12 - base))) & 0xFFF;
}

int32_t ClassCount(int32_t mask) {
  return std::popcount(uint32_t(mask));
}

bool Contains(int32_t mask, int32_t wanted) {
  return (mask & wanted) == wanted;
}

bool IsBasicType(const Chord& chord) {
  return strcmp(chord.name, "Major") == 0 || strcmp(chord.name, "Minor") == 0 ||
         strcmp(chord.name, "5th") == 0;
}

}  // namespace

// The mask must use the bit order of MaskOnBase. A base of 0 or more is tried first across all
// chords; if none fits, or the base is negative, any base will do. Returns -1 with the output
// untouched when nothing matches.
int32_t ChordDatabase::FindByPitchClasses(int32_t mask, int32_t base, Chord& out) const {
  if (base >= 0) {
    for (int32_t r = 0; r < CountChords(); r++) {
      const Chord* chord = ChordAt(r);
      if (chord == nullptr || TurnMask(MaskOnBase(*chord, 0), base % 12) != mask) continue;
      out.CopyFrom(*chord);
      out.base = int16_t(base % 12);
      return 0;
    }
  }
  const int32_t classes = ClassCount(mask);
  for (int32_t r = 0; r < CountChords(); r++) {
    const Chord* chord = ChordAt(r);
    if (chord == nullptr) continue;
    const int32_t on_c = MaskOnBase(*chord, 0);
    // Turning a mask never changes its number of bits, so unequal counts can be skipped without
    // trying the bases.
    if (ClassCount(on_c) != classes) continue;
    // For chords that repeat within the octave the lowest base wins: 0, 4, 8 has the same mask on
    // bases 0, 4 and 8 and is reported on 0.
    for (int32_t j = 0; j < 12; j++) {
      if (TurnMask(on_c, j) != mask) continue;
      out.CopyFrom(*chord);
      out.base = int16_t(j);
      return 0;
    }
  }
  return -1;
}

int32_t ChordDatabase::FindSimplestContaining(int32_t mask, int32_t base, Chord& out) const {
  // The first candidate in record and base order of the lowest complexity is
  // what a stable sort of all of them would put first; complexity does not
  // depend on the base, so no copies are needed to find it.
  const Chord* best = nullptr;
  int32_t best_base = 0, best_complexity = 0;
  auto consider = [&](const Chord& chord, int32_t on_base) {
    int32_t complexity = chord.Complexity();
    // Strictly lower complexity is needed to replace the best, so the first of equals stays.
    if (best != nullptr && complexity >= best_complexity) return;
    best = &chord;
    best_base = on_base;
    best_complexity = complexity;
  };
  if (base >= 0) {
    for (int32_t r = 0; r < CountChords(); r++) {
      const Chord* chord = ChordAt(r);
      if (chord != nullptr && Contains(TurnMask(MaskOnBase(*chord, 0), base % 12), mask))
        consider(*chord, base % 12);
    }
  }
  // Other bases are considered only when the requested one gave nothing, so a chord on that base
  // wins even over a simpler one elsewhere.
  if (best == nullptr) {
    const int32_t classes = ClassCount(mask);
    for (int32_t r = 0; r < CountChords(); r++) {
      const Chord* chord = ChordAt(r);
      if (chord == nullptr) continue;
      const int32_t on_c = MaskOnBase(*chord, 0);
      if (ClassCount(on_c) < classes) continue;
      for (int32_t j = 0; j < 12; j++)
        if (Contains(TurnMask(on_c, j), mask)) consider(*chord, j);
    }
  }
  if (best == nullptr) return -1;
  out.CopyFrom(*best);
  // Set after the copy, which would otherwise bring the stored chord's own base back.
  out.base = int16_t(best_base);
  return 0;
}

// One stored chord can add up to twelve copies, one for each base on which it covers the whole
// mask. The list receives them in record order, then by base.
void ChordDatabase::CollectChordsContaining(int32_t mask, ChordList& list, bool skip_basic) const {
  const int32_t classes = ClassCount(mask);
  for (int32_t r = 0; r < CountChords(); r++) {
    const Chord* chord = ChordAt(r);
    if (chord == nullptr || (skip_basic && IsBasicType(*chord))) continue;
    const int32_t on_c = MaskOnBase(*chord, 0);
    if (ClassCount(on_c) < classes) continue;
    for (int32_t j = 0; j < 12; j++) {
      if (!Contains(TurnMask(on_c, j), mask)) continue;
      Chord* copy = new Chord(*chord);
      copy->base = int16_t(j);
      // The base was assigned directly as a field, so rendering has to come after it to work from
      // the new one.
      copy->Render(nullptr);
      list.AddItem(copy);
    }
  }
}

void ChordDatabase::CollectAllTranspositions(const Scale* scale, ChordList& list) const {
  for (int32_t r = 0; r < CountChords(); r++) {
    const Chord* chord = ChordAt(r);
    for (int32_t j = 0; j < 12; j++) {
      Chord* copy = new Chord();
      copy->CopyConstructOrEmpty(chord);
      copy->SetBase(j);
      if (scale == nullptr || scale->ContainsChord(*copy))
        list.AddItem(copy);
      else
        delete copy;
    }
  }
}

void ChordDatabase::CollectWithTopNote(const Scale* scale, int32_t top, ChordList& list) const {
  for (int32_t r = 0; r < CountChords(); r++) {
    const Chord* chord = ChordAt(r);
    Chord* copy = new Chord();
    copy->CopyConstructOrEmpty(chord);
    if (copy->note_count > 0) {
      int32_t last = std::min(copy->note_count, Chord::kMaxNotes) - 1;
      // Picks the base that puts the chord's last note on the wanted top: for 0, 4, 7 and top 67
      // the base is 0 + 67 - 7 = 60, and 60 + 7 is 67. A chord without notes has no last element
      // to read and keeps its base.
      copy->SetBase(copy->notes[0] + top - copy->notes[last]);
    }
    if (scale == nullptr || scale->ContainsChord(*copy))
      list.AddItem(copy);
    else
      delete copy;
  }
}

// Gathers the chords that CollectOnBase and the exact match skip, without a scale test or a change
// of base. ParseRecord refuses such records, so they do not come from the text files it reads.
void ChordDatabase::CollectDegreeNoteChords(ChordList& list) const {
  for (int32_t r = 0; r < CountChords(); r++) {
    const Chord* chord = ChordAt(r);
    if (chord == nullptr || !chord->degree_notes) continue;
    Chord* copy = new Chord();
    copy->CopyConstructOrEmpty(chord);
    list.AddItem(copy);
  }
}
