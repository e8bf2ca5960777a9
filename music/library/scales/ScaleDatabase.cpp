/*
 * Keeps scales as database records and finds the scales, on each of the twelve bases, that suit
 * pitch-class weights or chords. Text records become heap scales owned by their record, and are
 * written back as note lists. The analyses walk the records by index and place copies on a base,
 * so stored scales stay as they are. Weight searches look for the lowest sum of weights outside
 * the scale; chord searches demand that the scale holds the chord, and a progression is the
 * intersection of such searches. Lists handed out own their copies.
 */
#include "music/library/scales/ScaleDatabase.h"

#include <algorithm>
#include <cstring>

#include "music/library/chords/TextFields.h"
#include "music/library/database/LibraryTextFile.h"
#include "music/library/progressions/ChordProgression.h"

LibraryHandle<ScaleDatabase> GlobalScaleDatabase;

namespace {

// Searches begin at 2^52 and take a scale only when it weighs less, so this stands for "nothing
// found yet" as long as real sums stay below it.
constexpr int64_t kStartWeight = int64_t(1) << 52;

const int16_t kHarmonicMajor[7] = {0, 2, 4, 5, 7, 8, 11};
const int16_t kHarmonicMinor[7] = {0, 2, 3, 5, 7, 8, 11};
const int16_t kMelodicMajor[7] = {0, 2, 4, 5, 7, 8, 10};
const int16_t kMelodicMinor[7] = {0, 2, 3, 5, 7, 9, 11};
const int16_t kModes[7][7] = {
    {0, 2, 4, 5, 7, 9, 11}, {0, 2, 3, 5, 7, 9, 10}, {0, 1, 3, 5, 7, 8, 10}, {0, 2, 4, 6, 7, 9, 11},
    {0, 2, 4, 5, 7, 9, 10}, {0, 2, 3, 5, 7, 8, 10}, {0, 1, 3, 5, 6, 8, 10},
};

// A subset test: further notes in the scale do no harm. EqualsSet below is the strict form, which
// also wants exactly seven notes in the same order.
bool HoldsSet(const Scale& scale, const int16_t* set) {
  for (int32_t i = 0; i < 7; i++)
    if (!scale.ContainsOffset(set[i])) return false;
  return true;
}

bool EqualsSet(const Scale& scale, const int16_t* set) {
  if (scale.note_count != 7) return false;
  for (int32_t i = 0; i < 7; i++)
    if (scale.notes[i] != set[i]) return false;
  return true;
}

bool Named(const Scale& scale, const char* name) {
  return strcmp(scale.name, name) == 0;
}

// A copy of the scale on a base.
Scale* OnBase(const Scale& scale, int32_t base) {
  // A new scale is needed because SetBase on the stored one would change the library. The caller
  // owns the result; here it goes straight into an owning ScaleList.
  Scale* copy = new Scale(scale);
  copy->SetBase(base);
  return copy;
}

// Lower is better. With weights of 5 on pitch class 6, 2 on pitch class 5 and 0 elsewhere, a major
// scale on base 0 leaves out 6 and weighs 5, while on base 7 it leaves out 5 and weighs 2, so base
// 7 wins. A scale without notes weighs the sum of all twelve.
int64_t WeightOn(const Scale& scale, int32_t base, const int64_t weights[12]) {
  Scale placed(scale);
  placed.SetBase(base);
  int64_t sum = 0;
  for (int32_t pc = 0; pc < 12; pc++)
    if (!placed.Contains(pc)) sum += weights[pc];
  return sum;
}

}  // namespace

ScaleDatabase::ScaleDatabase(const char* folder) {
  SetFileExtension("mvSCAL");
  // Without a folder there is no default path either, only the file extension set above.
  if (folder == nullptr) return;
  PString path(folder);
  if (path.Length() > 0 && path.LastChar() != '/') path += "/";
  path += "UserScales.mvSCAL";
  SetDefaultPath(path.Text(), true);
  LoadFolder(folder, "*.mvSCAL", kGroupsFromTagsOnly);
}

ScaleDatabase::~ScaleDatabase() {
  // Saving comes first because emptying drops the records to be saved. Both run in this
  // destructor, since virtual calls made later from the base destructor would no longer reach the
  // overrides of this class.
  SaveChanges();
  MakeEmpty();
}

// The base class parses first, and a name is required. The scale is attached to the record only
// once it is complete, so the early return must delete it itself. When both keys are present,
// "notes" wins over "intervals".
int32_t ScaleDatabase::ParseRecord(Record2* record, LibraryTextFile* reader) {
  if (Database2::ParseRecord(record, reader) != 0) return -2;
  Scale* scale = new Scale();
  if (reader->GetString("name", scale->name, sizeof scale->name) != 0) {
    delete scale;
    return -2;
  }
  int32_t value = 0;
  if (reader->FindKey("notes") != nullptr) {
    int32_t count = 0;
    // A scale holds twelve notes: the rest of a longer list is left out.
    while (count < Scale::kMaxNotes && reader->GetIntAt("notes", &value, count) == 0)
      scale->notes[count++] = int16_t(value);
    scale->note_count = count;
  } else {
    int32_t count = 0;
    scale->notes[0] = 0;
    // Each interval leads from one note to the next, starting at 0. Intervals 2 2 1 2 2 2 1 give 0
    // 2 4 5 7 9 11; the seventh reaches 12, which ends the loop with a count of 7. That 12 is
    // stored behind the counted notes, and the index check keeps a twelfth interval from writing
    // past the array. No intervals give a scale without notes.
    for (int32_t i = 0; i < Scale::kMaxNotes && reader->GetIntAt("intervals", &value, i) == 0;
         i++) {
      count = i + 1;
      int32_t next = scale->notes[i] + value;
      if (i + 1 < Scale::kMaxNotes) scale->notes[i + 1] = int16_t(next);
      if (next >= 12) break;
    }
    scale->note_count = count;
  }
  record->object = scale;
  record->SetName(scale->name);
  return 0;
}

void ScaleDatabase::WriteRecord(Record2* record, LibraryTextFile& writer) {
  const Scale* scale = static_cast<const Scale*>(record->object);
  if (scale != nullptr) {
    writer.SetString("name", scale->name);
    for (int32_t i = 0; i < scale->note_count && i < Scale::kMaxNotes; i++)
      writer.SetInt("notes", scale->notes[i]);
  }
  writer.SetString("group2", RecordGroupName(record));
  // Both note forms and both group keys leave the tag list before the base class writes the
  // record. A scale read from intervals is therefore stored as notes, without its old interval tag
  // beside them.
  if (record->taglist != nullptr) {
    for (const char* tag : {"name", "notes", "intervals", "group2", "group"})
      record->taglist->RemoveTag(tag);
  }
  Database2::WriteRecord(record, writer);
}

void ScaleDatabase::WriteHeader(LibraryTextFile& writer) {
  writer.WriteComment("Scale Database");
  writer.WriteComment(
      "format: name=<scale name>; [notes=<list of notes 0..11]|[intervals=<list of intervals>]");
}

void ScaleDatabase::FreePayload(Record2* record) {
  // The cast gives delete the real type, so the right destructor runs. Clearing the pointer makes
  // a second call harmless, as deleting null does nothing.
  delete static_cast<Scale*>(record->object);
  record->object = nullptr;
}

bool ScaleDatabase::GetAttribute(Record2* record, const char* attribute, char* out, int32_t size) {
  const Scale* scale = record != nullptr ? static_cast<const Scale*>(record->object) : nullptr;
  if (scale == nullptr || attribute == nullptr) return false;
  if (strcmp(attribute, "notecount") == 0) {
    FormatTextField(out, size, "%d", scale->note_count);
    return true;
  }
  if (strcmp(attribute, "scalekind") == 0) {
    const int16_t* sets[6] = {kMajorSet, kHarmonicMajor, kMelodicMajor,
                              kMinorSet, kHarmonicMinor, kMelodicMinor};
    // One bit per set, in the order of the array: a scale with all twelve offsets gives
    // 1+2+4+8+16+32 = 63. The value 64 lies outside those six bits and says that none of the sets
    // is held.
    int32_t bits = 0;
    for (int32_t i = 0; i < 6; i++)
      if (HoldsSet(*scale, sets[i])) bits |= 1 << i;
    FormatTextField(out, size, "%d", bits != 0 ? bits : 64);
    return true;
  }
  return false;
}

Record2* ScaleDatabase::AddScale(Scale* scale, const char* group, bool builtin) {
  if (scale == nullptr) return nullptr;
  return AddObjectRecord(scale, scale->name, group, builtin, true);
}

// Null means no record at this index or a record without a scale. The analyses end their walk at
// the first null.
const Scale* ScaleDatabase::ScaleAt(int32_t index) const {
  const Record2* record = RecordAt(index);
  return record != nullptr ? static_cast<const Scale*>(record->object) : nullptr;
}

const Scale* ScaleDatabase::FindScale(const char* name, bool use_default) const {
  const Record2* record = name != nullptr ? FindRecord(name, nullptr, nullptr) : nullptr;
  if (record != nullptr && record->object != nullptr)
    return static_cast<const Scale*>(record->object);
  if (!use_default) return nullptr;
  // Built on the first call that needs it and shared by later ones, so the pointer stays good
  // until exit. It has no notes and so contains no pitch.
  static const Scale kEmpty;
  return &kEmpty;
}

int32_t ScaleDatabase::GetScaleByName(const char* name, Scale& out) const {
  const Scale* found = FindScale(name, false);
  if (found == nullptr) return -1;
  out.CopyFrom(*found);
  return 0;
}

int32_t ScaleDatabase::GetScaleInGroup(const char* name, const char* group, Scale& out) const {
  const Record2* record = name != nullptr ? FindRecord(name, group, nullptr) : nullptr;
  if (record == nullptr || record->object == nullptr) return -1;
  out.CopyFrom(*static_cast<const Scale*>(record->object));
  return 0;
}

void ScaleDatabase::FindBestScale(const int64_t weights[12], Scale* out,
                                  const int32_t* base_preferences) const {
  const Scale* best = nullptr;
  int32_t best_base = 0;
  int64_t best_weight = kStartWeight;
  for (int32_t i = 0; i < CountScales(); i++) {
    const Scale* scale = ScaleAt(i);
    if (scale == nullptr) break;
    // Only scales of seven notes are comparable: one with more notes leaves out less, and a
    // twelve-note scale would weigh 0 and win against any input.
    if (Named(*scale, "None") || Named(*scale, "Chromatic") || scale->note_count != 7) continue;
    for (int32_t base = 0; base < 12; base++) {
      int64_t weight = WeightOn(*scale, base, weights);
      bool better = weight < best_weight;
      // On a tie without preferences the later candidate wins, so all-zero weights end with the
      // last seven-note scale on base 11. With preferences only a strictly preferred base replaces
      // the earlier find. The null check keeps a weight equal to the start value from counting as
      // a tie.
      if (weight == best_weight && best != nullptr)
        better =
            base_preferences == nullptr || base_preferences[base] > base_preferences[best_base];
      if (better) {
        best = scale;
        best_base = base;
        best_weight = weight;
      }
    }
  }
  if (out == nullptr) return;
  if (best == nullptr) {
    *out = Scale();
    return;
  }
  out->CopyFrom(*best);
  out->SetBase(best_base);
}

void ScaleDatabase::FindBestMajorKey(const int64_t weights[12], Scale& out, bool second,
                                     bool third) const {
  // If the library has no such scale, the shared empty one stands in: each base then weighs the
  // same and the lower bases come first.
  const Scale* major = FindScale("Major", true);
  int32_t bases[3] = {-1, -1, -1};
  int64_t best[3] = {kStartWeight, kStartWeight, kStartWeight};
  for (int32_t base = 0; base < 12; base++) {
    int64_t weight = WeightOn(*major, base, weights);
    // Insertion into a list of the three lightest bases. Weights 5, 3, 4 for bases 0, 1, 2 leave
    // 3, 4, 5 with bases 1, 2, 0. An equal weight goes behind the earlier one because the
    // comparison is strict.
    for (int32_t place = 0; place < 3; place++) {
      if (weight < best[place]) {
        for (int32_t k = 2; k > place; k--) {
          best[k] = best[k - 1];
          bases[k] = bases[k - 1];
        }
        best[place] = weight;
        bases[place] = base;
        break;
      }
    }
  }
  // When the two lightest tie, the one whose own base note carries more weight goes first. The
  // weights need no swap, being equal, and the index check comes first because an unfilled place
  // holds -1.
  if (bases[1] >= 0 && best[0] == best[1] && weights[bases[1]] > weights[bases[0]])
    std::swap(bases[0], bases[1]);
  auto take = [&](int32_t base) {
    out.CopyFrom(*major);
    out.SetBase(base < 0 ? 0 : base);
  };
  // Each call overwrites out, so the last one made decides: the third place wins over the second
  // when both are asked for. An unfilled place gives base 0.
  take(bases[0]);
  if (second) take(bases[1]);
  if (third) take(bases[2]);
}

void ScaleDatabase::FindCandidateScales(const int64_t weights[12], ScaleList& list,
                                        const int32_t* base_preferences, int32_t kind) const {
  (void)base_preferences;  // ties are all kept, so preferences change nothing
  list.MakeEmpty();
  int64_t best = kStartWeight;
  for (int32_t i = 0; i < CountScales(); i++) {
    const Scale* scale = ScaleAt(i);
    if (scale == nullptr) break;
    if (Named(*scale, "None") || Named(*scale, "Chromatic") || scale->note_count != 7) continue;
    bool major_or_minor =
        CompareNoCase(scale->name, "Major") == 0 || CompareNoCase(scale->name, "Minor") == 0;
    bool keep = true;
    // Kinds 0, 1 and 3 want a matching note set as well as a matching name; other kinds let
    // through each seven-note scale that gets here.
    if (kind == 0) {
      keep = (EqualsSet(*scale, kMajorSet) || EqualsSet(*scale, kMinorSet)) && major_or_minor;
    } else if (kind == 1) {
      bool sets = EqualsSet(*scale, kMajorSet) || EqualsSet(*scale, kMinorSet) ||
                  EqualsSet(*scale, kHarmonicMajor) || EqualsSet(*scale, kHarmonicMinor) ||
                  EqualsSet(*scale, kMelodicMajor) || EqualsSet(*scale, kMelodicMinor);
      keep = sets && (major_or_minor || strstr(scale->name, "Harmonic") != nullptr ||
                      strstr(scale->name, "Melodic") != nullptr);
    } else if (kind == 3) {
      bool mode_set = false, mode_name = false;
      for (int32_t m = 0; m < 7; m++) {
        mode_set = mode_set || EqualsSet(*scale, kModes[m]);
        mode_name = mode_name || CompareNoCase(scale->name, ModeNames()[m]) == 0;
      }
      keep = mode_set && mode_name;
    }
    if (!keep) continue;
    for (int32_t base = 0; base < 12; base++) {
      int64_t weight = WeightOn(*scale, base, weights);
      // A lighter find empties the list, which deletes the copies it owns, and is then added by
      // the equality test below. Weights 4, 2, 2 in turn leave two entries, both of weight 2.
      if (weight < best) {
        list.MakeEmpty();
        best = weight;
      }
      if (weight == best) list.AddItem(OnBase(*scale, base));
    }
  }
}

namespace {

// The pitch classes of a scale on a base, one bit each.
uint32_t ScaleMask(const Scale& scale, int32_t base) {
  // The base comes from the argument, not from the scale's own field, so one scale can be tried on
  // twelve bases without a copy. Major on base 7 has 7 + 11 = 18, which sets bit 6.
  uint32_t mask = 0;
  for (int32_t i = 0; i < scale.note_count && i < Scale::kMaxNotes; i++)
    mask |= 1u << FloorMod(base + scale.notes[i], 12);
  return mask;
}

// The pitch classes an absolute chord sounds, when they do not depend on
// the scale (no voicing item takes a scale-chosen extension); else false.
bool FixedChordMask(const Chord& chord, uint32_t& mask) {
  if (chord.relative) return false;
  // Walks the voicing items up to a zero byte or the end of the array. A header of 255 stands
  // alone; otherwise the low five bits count the bytes that follow, so header 3 moves on by 4. A
  // higher bit set means the sound depends on the scale.
  for (int32_t i = 0; i < Chord::kCodeBytes && chord.voicing_codes[i] != 0;) {
    uint8_t header = chord.voicing_codes[i];
    if (header != 255 && header >= 32) return false;
    i += header == 255 ? 1 : 1 + (header & 31);
  }
  // Rendering changes the chord, so it is done on a copy.
  Chord copy(chord);
  copy.Render(nullptr);
  mask = 0;
  for (int32_t i = 0; i < copy.rendered_count && i < Chord::kMaxNotes; i++)
    mask |= 1u << FloorMod(copy.rendered[i], 12);
  return true;
}

}  // namespace

void ScaleDatabase::FindScalesForChord(const Chord& chord, ScaleList& list,
                                       bool major_and_minor_only, bool add_none) const {
  uint32_t chord_mask = 0;
  bool fixed = FixedChordMask(chord, chord_mask);
  auto try_scale = [&](const Scale& scale) {
    for (int32_t base = 0; base < 12; base++) {
      bool fits;
      // The chord's mask is made once, so each base costs one bit test. Pitch classes 0, 4 and 7
      // fit a major scale on bases 0, 5 and 7, but not on 2, where 0 is left over. A chord that
      // depends on the scale takes the slower way through a placed copy.
      if (fixed) {
        // As Scale::ContainsChord: no notes fit anywhere, a scale without notes holds nothing.
        fits = chord_mask == 0 ||
               (scale.note_count > 0 && (chord_mask & ~ScaleMask(scale, base)) == 0);
      } else {
        Scale placed(scale);
        placed.SetBase(base);
        fits = placed.ContainsChord(chord);
      }
      if (fits) list.AddItem(OnBase(scale, base));
    }
  };
  if (major_and_minor_only) {
    for (const char* name : {"Major", "Minor"}) {
      const Scale* scale = FindScale(name, false);
      if (scale != nullptr) try_scale(*scale);
    }
  } else {
    for (int32_t i = 0; i < CountScales(); i++) {
      const Scale* scale = ScaleAt(i);
      if (scale == nullptr) break;
      if (Named(*scale, "None") || Named(*scale, "Chromatic") || scale->DiatonicKind() != 0)
        continue;
      try_scale(*scale);
    }
  }
  // The list is not emptied on entry: results are added to what the caller had, and "None" goes in
  // only if it is still empty after the search.
  if (list.CountItems() == 0 && add_none) {
    const Scale* none = FindScale("None", false);
    if (none != nullptr) list.AddItem(new Scale(*none));
  }
}

void ScaleDatabase::FindScalesForProgression(const ChordProgression* progression, ScaleList& list,
                                             bool major_and_minor_only, bool add_none) const {
  if (progression == nullptr || progression->CountChords() == 0) return;
  ScaleList found;
  FindScalesForChord(*progression->ChordAt(0), found, major_and_minor_only, false);
  ScaleList scratch;
  // Keeps the scales that each further chord also allows, and stops once none are left. Among
  // major scales, pitch classes 0 4 7 allow bases 5, 0 and 7, and 2 6 9 allow 2, 7 and 9, which
  // leaves base 7. Name and base are compared because each search makes new copies, so pointers
  // would not match.
  for (int32_t i = 1; i < progression->CountChords() && found.CountItems() > 0; i++) {
    // The search adds to its list, so matches of the chord before would otherwise stay and keep
    // scales that this chord rules out.
    scratch.MakeEmpty();
    FindScalesForChord(*progression->ChordAt(i), scratch, major_and_minor_only, false);
    found.RemoveIf([&scratch](const Scale* s) {
      return scratch.FindIf([s](const Scale* t) {
        return strcmp(t->name, s->name) == 0 && t->base == s->base;
      }) == nullptr;
    });
  }
  // Moves the scales over in order. Ownership is switched off around the removal because the scale
  // now belongs to the other list and would be deleted while still in use; it is switched on again
  // so that anything left is freed with the list.
  while (found.CountItems() > 0) {
    list.AddItem(found.ItemAt(0));
    found.SetOwnsItems(false);
    found.RemoveItemAt(0);
    found.SetOwnsItems(true);
  }
  if (list.CountItems() == 0 && add_none) {
    const Scale* none = FindScale("None", false);
    if (none != nullptr) list.AddItem(new Scale(*none));
  }
}
