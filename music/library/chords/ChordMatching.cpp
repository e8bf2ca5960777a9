/*
 * Turns a set of sounding pitch classes into one chord. The classes travel as a 12-bit mask, built
 * from weighted entries or passed in directly. Matching asks the global chord database first, then
 * names a lone class by the weights around it, and last ranks the triads and database chords that
 * contain the mask. The out chord is written when a match function returns true and left alone
 * when it returns false.
 */
#include "music/library/chords/detail/ChordMatching.h"

#include <algorithm>
#include <cstring>

#include "music/library/chords/ChordList.h"
#include "music/library/progressions/ChordDatabase.h"

namespace {

int32_t EntryMask(const TArray<PitchClassWeight>& entries, int32_t count) {
  int32_t mask = 0;
  count = std::min(count, entries.CountItems());
  // Class 0 sets bit 11 and class 11 sets bit 0, so the classes 0, 4 and 7 give 0x890.
  for (int32_t i = 0; i < count; i++) mask |= 1 << (11 - FloorMod(entries[i].pitch_class, 12));
  return mask;
}

// The type from the database, or the built-in major triad for "Major".
bool TypeByName(const char* name, Chord& out) {
  if (GlobalChordDatabase != nullptr && GlobalChordDatabase->GetChordByName(name, &out) == 0)
    return true;
  if (strcmp(name, "Major") != 0) return false;
  out.SetToMajor();
  return true;
}

// Root must lie in 0 to 11. The thirds are tried before the second and the fourth, so weight on 3,
// 4 and 7 above the root gives "Major".
const char* SingleNoteType(int32_t root, const int64_t* weights) {
  auto has = [&](int32_t k) { return weights[(root + k) % 12] > 0; };
  if (has(4)) {
    if (has(7)) return "Major";
    if (has(8)) return "Augmented";
    if (has(6)) return "Flat 5th";
  }
  if (has(3)) {
    if (has(7)) return "Minor";
    if (has(6)) return "Diminished";
    if (has(5)) return "Minor Add 4th";
  }
  if (has(2)) {
    if (has(7)) return "Sus 2";
    if (has(6)) return "Sus 2 b5";
  }
  if (has(5)) {
    if (has(7)) return "Sus 4";
    if (has(6)) return "Sus 4 b5";
  }
  return nullptr;
}

void AppendTriads(const char* name, int32_t third, int32_t mask, ChordList& list) {
  Chord type;
  if (!TypeByName(name, type)) return;
  for (int32_t root = 0; root < 12; root++) {
    int32_t triad =
        (1 << (11 - root)) | (1 << (11 - (root + third) % 12)) | (1 << (11 - (root + 7) % 12));
    // A triad is dropped when the mask holds a class outside it. Classes 0 and 4 leave major on 0
    // and minor on 9.
    if ((mask & ~triad) != 0) continue;
    Chord* chord = new Chord(type);
    chord->base = int16_t(root);
    chord->Render(nullptr);
    list.AddItem(chord);
  }
}

}  // namespace

// Each note costs 3 and each weighted tone gives back 2. For classes 0 and 4 with bass 0, major on
// 0 scores 9 - 4 = 5 and minor on 9 scores 1 + 1 + 9 - 4 = 7.
int32_t CompareChordCandidates::Score(const Chord& chord) const {
  int32_t root = FloorMod(chord.base, 12);
  int32_t score = (mask_ & (1 << (11 - root))) == 0 ? 1 : 0;
  if (root != FloorMod(bass_pitch_, 12)) score++;
  score += 3 * chord.note_count;
  int32_t tones = std::min(std::max(chord.tone_count, 0), Chord::kMaxNotes);
  for (int32_t i = 0; weights_ != nullptr && i < tones; i++)
    if (weights_[FloorMod(chord.tones[i], 12)] != 0) score -= 2;
  return score;
}

bool MatchChordMask(int32_t mask, int32_t bass_pitch, Chord& out) {
  if (GlobalChordDatabase == nullptr) return false;
  Chord a, b;
  bool found_a = GlobalChordDatabase->FindByPitchClasses(mask, bass_pitch, a) == 0;
  bool found_b = GlobalChordDatabase->FindByPitchClasses(mask, -1, b) == 0;
  if (found_a && found_b) {
    // With equal note counts the match that took the bass into account wins.
    out.CopyFrom(b.note_count < a.note_count ? b : a);
  } else if (found_a || found_b) {
    out.CopyFrom(found_a ? a : b);
  } else {
    return false;
  }
  return true;
}

bool MatchChordInDatabase(const TArray<PitchClassWeight>& entries, int32_t count,
                          int32_t bass_pitch, Chord& out) {
  if (GlobalChordDatabase == nullptr || count <= 0) return false;
  return MatchChordMask(EntryMask(entries, count), bass_pitch, out);
}

bool MatchChordType(const TArray<PitchClassWeight>& entries, int32_t count, int32_t bass_pitch,
                    const int64_t* weights, Chord& out) {
  count = std::min(count, entries.CountItems());
  return MatchChordTypeMask(EntryMask(entries, count), count,
                            count > 0 ? entries[0].pitch_class : 0, bass_pitch, weights, out);
}

bool MatchChordTypeMask(int32_t mask, int32_t count, int32_t first, int32_t bass_pitch,
                        const int64_t* weights, Chord& out) {
  if (count <= 0) return false;
  if (MatchChordMask(mask, bass_pitch, out)) return true;

  // A lone class gets a chord in any case, since "Major" has a built-in form.
  if (count == 1) {
    int32_t root = FloorMod(first, 12);
    const char* name = weights != nullptr ? SingleNoteType(root, weights) : nullptr;
    Chord result;
    if (name != nullptr && TypeByName(name, result)) {
      result.base = int16_t(root);
    } else {
      TypeByName("Major", result);
      result.SetBase(first);
    }
    out.CopyFrom(result);
    return true;
  }

  ChordList candidates;
  AppendTriads("Major", 4, mask, candidates);
  AppendTriads("Minor", 3, mask, candidates);
  if (GlobalChordDatabase != nullptr)
    GlobalChordDatabase->CollectChordsContaining(mask, candidates, true);
  if (candidates.CountItems() == 0) return false;
  if (candidates.CountItems() > 1)
    candidates.StableSort(CompareChordCandidates(weights, mask, bass_pitch));
  // The list deletes its chords on return, so the winner is copied out.
  out.CopyFrom(*candidates.ItemAt(0));
  return true;
}
