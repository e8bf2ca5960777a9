/*
 * Names the chords that explain a set of notes, and divides a phrase into spans with one chord
 * each. A table first renders each database chord on all twelve roots; the matcher then compares
 * the sounding pitch classes with those entries and scores them, lower being better. Phrase
 * analysis starts from whole bars, splits the crowded ones at beats, joins neighbours where one
 * chord serves both, and appends the surviving chords to the caller's list. Segment results are
 * remembered for the length of one analysis, so the notes must not change while it runs. Node
 * detection feeds the same matcher with notes gathered across several tracks.
 */
#include "music/phrases/harmony/HarmonyAnalysis.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

#include "music/library/progressions/ChordDatabase.h"
#include "music/library/scales/Scale.h"
#include "music/notes/TimeSignature.h"
#include "music/phrases/instances/PhraseInstance.h"

// Counts the renders done while building chord tables, twelve for each chord. It is a plain tally
// that orders no other memory, so relaxed increments are enough.
std::atomic<int64_t> HarmonyChordRenders{0};

namespace {

// A chord is given up at this many sounding pitch classes outside it, so a superset candidate has
// one to three.
constexpr int32_t kMostForeign = 4;
// An onset fewer than this many ticks before the next grid beat is marked as anticipating that
// beat.
constexpr int32_t kAnticipationWindow = 24;
constexpr int32_t kGridBeat = 256;
// Notes of this length or shorter are ignored when a segment is analysed; 16 ticks is the first
// that counts.
constexpr int32_t kShortestCountedNote = 15;
// A note begun before a segment counts in it if it still sounds this many ticks after the
// segment's start.
constexpr int32_t kHeldInto = 192;
constexpr int32_t kSplitPitchClasses = 4;
constexpr int32_t kNewChordOctave = 5;
constexpr int32_t kLateStartTicks = 128;

const Scale& ChromaticScale() {
  // A local static is initialised once even if several threads arrive together, and is only read
  // afterwards.
  static const Scale scale = [] {
    Scale s;
    const int16_t all[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    s.ConstructWithNotes("tmp", 12, all);
    return s;
  }();
  return scale;
}

int32_t BeatLength(int32_t beats_per_bar, int32_t unit) {
  // AnalyzeHarmony applies the same 1 to 16 test and falls back to four beats, so a bad beat count
  // gives a bar of four 256-tick beats whatever the unit.
  if (beats_per_bar < 1 || beats_per_bar > 16) return kGridBeat;
  switch (unit) {
    case 1:
      return 1024;
    case 2:
      return 512;
    case 8:
      return 128;
    case 16:
      return 64;
    default:
      return kGridBeat;
  }
}

void ClearResults(HarmonyAnalysisRecord& r) {
  // The start, the length and the partition totals are left alone. Old pitch classes may remain in
  // the array, but the zero count puts them out of use.
  r.pitch_class_count = r.chords_found = r.best_score = r.candidates = r.supersets_kept = 0;
  r.separate_bass = -1;
  r.matches.clear();
  r.supersets.clear();
}

// The search of one analysis: the chord table, and segment results
// remembered by (from, to) so the partition search analyses each piece once.
struct Analysis {
  PhraseInstance& phrase;
  const ChordRootTable& table;
  int16_t bass_limit;
  int32_t beat;    // t
  // Ticks from the beat line to the phrase start. At pos 300 with 256-tick beats it is 44, so beat
  // 0 covers phrase ticks -44 up to 212.
  int32_t offset;  // o
  // Partitions share most of their pieces. With an onset on each of 16 beats there are 32768
  // partitions but just 136 different segments to analyse.
  std::map<std::pair<int32_t, int32_t>, HarmonyAnalysisRecord> memo;

  HarmonyAnalysisRecord Segment(int32_t start_beat, int32_t beats) {
    const int32_t from = beat * start_beat - offset;
    const int32_t to = beat * (start_beat + beats) - offset;
    auto found = memo.find({from, to});
    if (found != memo.end()) {
      HarmonyAnalysisRecord r = found->second;
      // The stored copy was saved before its beat position was filled in, so both fields are set
      // here.
      r.start = start_beat;
      r.length = beats;
      return r;
    }
    HarmonyAnalysisRecord r;
    // The result flag is not needed: a failed analysis leaves chords_found at 0, and that outcome
    // is remembered as well.
    phrase.AnalyzeSegment(from, to, bass_limit, table, nullptr, r);
    memo.emplace(std::make_pair(from, to), r);
    r.start = start_beat;
    r.length = beats;
    return r;
  }

  bool HasOnsetBeat(int32_t b) const {
    return phrase.phrase_def.notes.Queries().HasOnsetIn(beat * b - offset, beat * (b + 1) - offset);
  }

  // The best partition seen so far, with lower numbers winning. Failures are pieces for which no
  // chord was found.
  struct Best {
    bool found = false;
    int32_t failures = kNoPartition;
    int32_t score_sum = kNoPartition;
    std::vector<HarmonyAnalysisRecord> pieces;
  };

  // Scores one complete partition. If each piece has a chord it competes for full on the score sum
  // alone; otherwise it competes for partial, on fewest failures first and then the sum. The
  // comparisons are strict, so on a tie the partition tried earlier stays.
  void Evaluate(const std::vector<std::pair<int32_t, int32_t>>& pieces, Best& full, Best& partial) {
    std::vector<HarmonyAnalysisRecord> records;
    int32_t failures = 0;
    int32_t score_sum = 0;
    for (const auto& [start, length] : pieces) {
      records.push_back(Segment(start, length));
      if (records.back().chords_found == 0)
        failures++;
      else
        score_sum += records.back().best_score;
    }
    // The totals travel on the first piece. Partition adds a piece before it calls this, so there
    // is always a first one.
    records.front().failures = failures;
    records.front().score_sum = score_sum;
    Best* target = nullptr;
    if (failures == 0) {
      if (score_sum < full.score_sum) target = &full;
    } else if (failures < partial.failures ||
               (failures == partial.failures && score_sum < partial.score_sum)) {
      target = &partial;
    }
    if (target == nullptr) return;
    target->found = true;
    target->failures = failures;
    target->score_sum = score_sum;
    target->pieces = std::move(records);
  }

  // Tries the ways to cut the beats from here to end, recursing on what remains after each piece.
  // Beats without an onset at the front are skipped and belong to no piece. With onsets on beats 0
  // and 2 of four, two partitions are evaluated: 0-1 with 2-3, and 0-3 whole.
  void Partition(int32_t from, int32_t end, std::vector<std::pair<int32_t, int32_t>>& pieces,
                 Best& full, Best& partial) {
    int32_t i = from;
    while (i < end && !HasOnsetBeat(i)) i++;
    // Nothing starts in the remaining beats, so this cut is abandoned without being evaluated; a
    // longer last piece covers those beats instead.
    if (i >= end) return;
    int32_t shortest = 1;
    if (end - i >= 2) {
      int32_t next = i + 1;
      while (next < end && !HasOnsetBeat(next)) next++;
      // A piece reaches at least to the next beat with an onset, since a cut before it would leave
      // empty beats at the front of the next piece.
      shortest = next - i;
    }
    for (int32_t length = shortest; length <= end - i; length++) {
      pieces.emplace_back(i, length);
      if (i + length == end)
        Evaluate(pieces, full, partial);
      else
        Partition(i + length, end, pieces, full, partial);
      // Restores the shared list before the next length is tried.
      pieces.pop_back();
    }
  }
};

Chord NewChord(const HarmonyAnalysisRecord& record) {
  Chord c;
  // Stands in when no database chord matched: it is built from the pitch classes that were heard.
  c.ConstructWithNotes("New", record.pitch_class_count, record.pitch_classes, 0, -1, false);
  snprintf(c.shortname, sizeof c.shortname, "%s", "new");
  c.bass = -1;
  c.kind = 0;
  c.octave = kNewChordOctave;
  return c;
}

}  // namespace

ChordRootTable::ChordRootTable(const ChordDatabase& database) : database_(database) {
  const Scale& chromatic = ChromaticScale();
  for (int32_t i = 0;; i++) {
    const Chord* source = database.ChordAt(i);
    if (source == nullptr || i >= database.CountChords()) break;
    // Works on a copy, because setting the base and rendering would otherwise alter the database's
    // chord.
    Chord chord(*source);
    for (int32_t root = 0; root < 12; root++) {
      chord.SetBase(root);
      chord.Render(&chromatic);
      HarmonyChordRenders.fetch_add(1, std::memory_order_relaxed);
      Entry e;
      // The counts are clamped because the matcher indexes an array of kMaxNotes flags by them.
      e.note_count = int16_t(std::clamp(chord.note_count, 0, int32_t(Chord::kMaxNotes)));
      // Taken from the unrooted source, so it is the same for all twelve roots and serves as a
      // tie-breaker between chords.
      e.first_offset = e.note_count > 0 ? source->notes[0] : 0;
      e.rendered_count = int16_t(std::clamp(chord.rendered_count, 0, int32_t(Chord::kMaxNotes)));
      for (int32_t k = 0; k < e.rendered_count; k++)
        e.classes[k] = int8_t(((chord.rendered[k] % 12) + 12) % 12);
      // Twelve entries per chord in root order put chord c on root r at index 12 * c + r.
      entries_.push_back(e);
    }
  }
}

// Better candidates come first: lower score, then fewer notes, then lower first offset. Full ties
// keep their search order because the callers sort stably.
bool CompareChordMatches(const ChordCandidate& a, const ChordCandidate& b) {
  if (a.score != b.score) return a.score < b.score;
  if (a.note_count != b.note_count) return a.note_count < b.note_count;
  return a.first_offset < b.first_offset;
}

int CompareInt16Ascending(const void* a, const void* b) {
  // Both values are widened to int first, so the difference of two 16-bit numbers cannot overflow.
  return int(*static_cast<const int16_t*>(a)) - int(*static_cast<const int16_t*>(b));
}

int32_t FindMatchingChords(int32_t flags[128], int32_t mode, int16_t bass_limit,
                           const ChordDatabase& database, HarmonyAnalysisRecord* record) {
  // The whole table is rendered again on each call; for repeated searches, build one and use the
  // overload below.
  const ChordRootTable table(database);
  return FindMatchingChords(flags, mode, bass_limit, table, record);
}

// Returns the number of distinct pitch classes, not of chords; matches are reported through the
// record alone. The flags are consumed: their first entries are overwritten with the pitch classes
// in ascending order, so a caller must fill them afresh for another search.
int32_t FindMatchingChords(int32_t flags[128], int32_t mode, int16_t bass_limit,
                           const ChordRootTable& table, HarmonyAnalysisRecord* record) {
  if (record) ClearResults(*record);
  // Per call: two analyses on two threads never share candidates.
  std::vector<ChordCandidate> full;
  std::vector<ChordCandidate> supersets;
  bool classes[12] = {};
  int32_t bass = -1;
  for (int32_t n = 0; n < 128; n++) {
    if (flags[n] == 0) continue;
    if (bass < 0)
      bass = n;
    else
      classes[n % 12] = true;
  }
  int16_t separate_bass = -1;
  if (bass >= 0) {
    // The lowest note is kept apart when it lies below the limit and no higher note shares its
    // pitch class. Notes 36, 52 and 55 with a limit of 48 give a separate bass of 0 and classes 4
    // and 7; adding note 60 brings class 0 back into the chord.
    if (classes[bass % 12] || bass >= bass_limit)
      classes[bass % 12] = true;
    else
      separate_bass = int16_t(bass % 12);
  }
  int32_t e = 0;
  for (int32_t pc = 0; pc < 12; pc++)
    if (classes[pc]) flags[e++] = pc;
  if (record) {
    record->pitch_class_count = e;
    record->separate_bass = separate_bass;
    for (int32_t k = 0; k < e; k++) record->pitch_classes[k] = int16_t(flags[k]);
  }
  if (e == 0) return 0;
  bool done = false;
  for (int32_t c = 0; c < table.CountChords() && !done; c++) {
    for (int32_t root = 0; root < 12 && !done; root++) {
      const ChordRootTable::Entry& entry = table.At(c, root);
      bool present[Chord::kMaxNotes] = {};
      int32_t foreign = 0;
      // Stopping early leaves the present flags incomplete, which does no harm because a chord
      // with four foreign classes is rejected below anyway.
      for (int32_t k = 0; k < e && foreign < kMostForeign; k++) {
        int32_t hit = -1;
        for (int32_t m = 0; m < entry.rendered_count; m++)
          if (entry.classes[m] == flags[k]) {
            hit = m;
            break;
          }
        if (hit < 0)
          foreign++;
        else
          present[hit] = true;
      }
      int32_t sounding = 0;
      for (int32_t m = 0; m < entry.rendered_count; m++) sounding += present[m] ? 1 : 0;
      ChordCandidate candidate;
      candidate.chord = c;
      candidate.root = int16_t(root);
      candidate.note_count = entry.note_count;
      candidate.first_offset = entry.first_offset;
      if (foreign == 0) {
        // The score counts chord notes that are not heard: a four-note chord with three sounding
        // scores 1, a complete one 0.
        candidate.score = int16_t(std::max(entry.note_count - sounding, 0));
        full.push_back(candidate);
        // Either list reaching its limit ends the search over all remaining chords and roots.
        if (int32_t(full.size()) >= kMostChordCandidates) done = true;
      } else if (sounding == entry.rendered_count && foreign < kMostForeign) {
        // Here the whole chord sounds with extra notes around it, and the score is the number of
        // extras.
        candidate.score = int16_t(foreign);
        supersets.push_back(candidate);
        if (int32_t(supersets.size()) >= kMostChordCandidates) done = true;
      }
    }
  }
  // Supersets are reported beside full matches; without a full match the record keeps chords_found
  // at 0.
  if (record == nullptr || full.empty()) return e;
  record->candidates = int32_t(full.size());
  if ((mode & kSortedMatchMode) == 0) {
    int32_t best = full.front().score;
    for (const ChordCandidate& c : full) best = std::min<int32_t>(best, c.score);
    // Candidates tied at the best score stay in search order, so the first match is the earliest
    // such chord in the database.
    for (const ChordCandidate& c : full)
      if (c.score == best && int32_t(record->matches.size()) < kKeptChordMatches)
        record->matches.push_back(c);
    record->best_score = best;
  } else {
    std::stable_sort(full.begin(), full.end(), CompareChordMatches);
    if (int32_t(full.size()) > kKeptChordMatches) full.resize(kKeptChordMatches);
    record->matches = full;
    // This mode stores a fixed value here, so read the scores from the matches themselves.
    record->best_score = kSortedBestScore;
    if (!supersets.empty()) {
      std::stable_sort(supersets.begin(), supersets.end(), CompareChordMatches);
      if (int32_t(supersets.size()) > kKeptChordMatches) supersets.resize(kKeptChordMatches);
      record->supersets = supersets;
      record->supersets_kept = int32_t(supersets.size());
    }
  }
  record->chords_found = int32_t(record->matches.size());
  return e;
}

Chord FirstChordOf(const HarmonyAnalysisRecord& record, const ChordDatabase& database) {
  if (record.chords_found == 0 || record.matches.empty()) return NewChord(record);
  const ChordCandidate& c = record.matches.front();
  const Chord* source = database.ChordAt(c.chord);
  if (source == nullptr) return NewChord(record);
  Chord chord(*source);
  chord.SetBase(c.root);
  // The bass goes back on the chord after being held out of the match; -1 means there was none to
  // hold out.
  chord.bass = record.separate_bass;
  return chord;
}

// Records early notes in start_offset and leaves start itself unchanged. With pos 0, a note at 250
// is past 232 and gets 250 - 256 = -6, while one at 232 keeps the offset it had. The grid is 256
// ticks whatever the time signature.
void PhraseInstance::MarkAnticipations() {
  PhraseNoteList& notes = phrase_def.notes;
  // The second modulo keeps the phase within 0 to 255 for a negative pos as well.
  const int32_t phase = ((pos % kGridBeat) + kGridBeat) % kGridBeat;
  for (int32_t i = 0; i < notes.CountEvents(); i++) {
    PhraseNoteEvent& e = notes.EventAt(i);
    if (e.IsDeleted()) continue;
    const int64_t s = int64_t(phase) + e.start;
    const int64_t floor = s - (((s % kGridBeat) + kGridBeat) % kGridBeat);
    if (s - floor > kGridBeat - kAnticipationWindow)
      e.start_offset = int32_t(s - floor - kGridBeat);
  }
}

// Collects the notes of the half-open tick range from..to, counted from the phrase start, and
// matches them. False means no chord was found; the record then has chords_found 0 and out is
// untouched.
bool PhraseInstance::AnalyzeSegment(int32_t from, int32_t to, int16_t bass_limit,
                                    const ChordRootTable& table, Chord* out,
                                    HarmonyAnalysisRecord& record) {
  ClearResults(record);
  int32_t flags[128] = {};
  const PhraseNoteList& notes = phrase_def.notes;
  const int64_t end_limit = GetEffectiveLength();
  for (int32_t i = 0; i < notes.CountEvents(); i++) {
    const PhraseNoteEvent& e = notes.EventAt(i);
    if (e.IsDeleted()) continue;
    const int64_t shifted = e.NominalStart() + note_offset;
    if (shifted < trim_start || shifted >= end_limit) continue;
    if (e.length <= kShortestCountedNote) continue;
    // For a segment from 256, a note at 0 counts with length 448 but not with 447.
    const bool before = shifted < from && shifted + e.length >= int64_t(from) + kHeldInto;
    const bool inside = shifted >= from && shifted < to;
    if (!before && !inside) continue;
    // One counted note without a valid index abandons the segment, and the record stays cleared.
    if (e.note_index < 0) return false;
    flags[e.note_index] = 1;
  }
  FindMatchingChords(flags, 0, bass_limit, table, &record);
  if (record.chords_found == 0) return false;
  if (out) *out = FirstChordOf(record, table.Database());
  return true;
}

void PhraseInstance::AnalyzeHarmony(int16_t time_signature, int32_t beat_in_bar,
                                    const ChordDatabase& database,
                                    std::vector<std::unique_ptr<Chord>>& out,
                                    bool merge_equal_chords, int16_t bass_limit) {
  // The low byte holds the beats and the next byte the unit, so 0x0806 reads as 6/8.
  const int32_t beats_per_bar = time_signature & 0xFF;
  const int32_t unit = (time_signature >> 8) & 0xFF;
  const int32_t t = BeatLength(beats_per_bar, unit);
  const int32_t bar = beats_per_bar >= 1 && beats_per_bar <= 16 ? beats_per_bar : 4;
  const int32_t length = GetEffectiveLength();
  const int32_t u = (SnapTickUp(pos + length, t) - SnapTickDown(pos, t)) / t;
  const int32_t o = ((pos % t) + t) % t;
  // Comes before the early return, so start_offset is updated even when no chord can be produced.
  MarkAnticipations();

  const ChordRootTable table(database);
  if (table.CountChords() == 0 || u <= 0) return;

  // The pitch classes the phrase uses, for comparing neighbouring chords.
  int32_t counts[12] = {};
  const PhraseNoteList& notes = phrase_def.notes;
  for (int32_t i = 0; i < notes.CountEvents(); i++) {
    const PhraseNoteEvent& e = notes.EventAt(i);
    if (e.IsDeleted() || e.note_index < 0) continue;
    const int64_t shifted = e.NominalStart() + note_offset;
    if (shifted >= trim_start && shifted < length) counts[e.note_index % 12]++;
  }
  int16_t used_classes[12];
  int32_t used_count = 0;
  for (int32_t pc = 0; pc < 12; pc++)
    if (counts[pc] > 0) used_classes[used_count++] = int16_t(pc);
  Scale used;
  // Merging at the end compares chords against this scale of classes in use.
  used.ConstructWithNotes("used", used_count, used_classes);

  Analysis analysis{*this, table, bass_limit, t, o, {}};
  std::vector<HarmonyAnalysisRecord> records;
  {
    int32_t start = 0;
    // The first segment runs to the end of its bar: beat_in_bar 1 in a bar of four gives three
    // beats, or fewer if the phrase is shorter.
    int32_t first = std::min(bar - std::clamp(beat_in_bar, 0, bar - 1), u);
    records.push_back(analysis.Segment(0, first));
    start = first;
    while (start < u) {
      const int32_t n = std::min(bar, u - start);
      records.push_back(analysis.Segment(start, n));
      start += n;
    }
  }

  // Splitting crowded segments.
  for (size_t i = 0; i < records.size(); i++) {
    if (records[i].pitch_class_count < kSplitPitchClasses) continue;
    Analysis::Best full;
    Analysis::Best partial;
    std::vector<std::pair<int32_t, int32_t>> pieces;
    analysis.Partition(records[i].start, records[i].start + records[i].length, pieces, full,
                       partial);
    // A partition with a chord for each piece is preferred. The uncut span competes too, so a
    // crowded segment may come back as a single piece.
    const Analysis::Best* chosen = full.found ? &full : partial.found ? &partial : nullptr;
    if (chosen != nullptr && !chosen->pieces.empty()) {
      records.erase(records.begin() + long(i));
      records.insert(records.begin() + long(i), chosen->pieces.begin(), chosen->pieces.end());
      i += chosen->pieces.size() - 1;  // inserted pieces are not examined again
    } else if (i > 0 && records[i].chords_found == 0) {
      // No beat here has an onset and no chord was found, so the time goes to the previous record,
      // whose chord is not worked out again.
      records[i - 1].length += records[i].length;
      records.erase(records.begin() + long(i));
      i--;
    }
  }

  // Imperfect records joined with perfect neighbours.
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t i = 0; i < records.size(); i++) {
      // Records without a chord also have score 0, so they are passed over here.
      if (records[i].best_score < 1) continue;
      if (i > 0 && records[i - 1].best_score == 0) {
        HarmonyAnalysisRecord joined =
            analysis.Segment(records[i - 1].start, records[i - 1].length + records[i].length);
        // Joining backwards must leave the pitch class count of the earlier record unchanged.
        // Joining forwards, below, asks for a perfect match alone.
        if (joined.chords_found > 0 && joined.best_score == 0 &&
            joined.pitch_class_count == records[i - 1].pitch_class_count) {
          records[i - 1] = joined;
          records.erase(records.begin() + long(i));
          changed = true;
          break;
        }
      }
      if (i + 1 < records.size() && records[i + 1].best_score == 0) {
        HarmonyAnalysisRecord joined =
            analysis.Segment(records[i].start, records[i].length + records[i + 1].length);
        if (joined.chords_found > 0 && joined.best_score == 0) {
          records[i] = joined;
          records.erase(records.begin() + long(i) + 1);
          changed = true;
          break;
        }
      }
    }
  }

  // Imperfect neighbours joined when that explains them no worse.
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t i = 0; i + 1 < records.size(); i++) {
      if (records[i].best_score < 1 || records[i + 1].best_score < 1) continue;
      HarmonyAnalysisRecord joined =
          analysis.Segment(records[i].start, records[i].length + records[i + 1].length);
      // The joined score may exceed neither part: scores 1 and 2 are joined at 1 but not at 2.
      if (joined.chords_found > 0 && joined.best_score <= records[i].best_score &&
          joined.best_score <= records[i + 1].best_score) {
        records[i] = joined;
        records.erase(records.begin() + long(i) + 1);
        changed = true;
        break;
      }
    }
  }

  std::vector<Chord> chords;
  // Records without a match get a made-up chord, which keeps both lists in step by index until
  // such records are dropped on output.
  for (const HarmonyAnalysisRecord& r : records) chords.push_back(FirstChordOf(r, database));
  if (merge_equal_chords) {
    for (size_t i = 0; i + 1 < records.size();) {
      if (records[i].chords_found > 0 && records[i + 1].chords_found > 0 &&
          chords[i].SameChordInScale(&chords[i + 1], &used)) {
        // The first chord is kept and the index stays put, so a run of equal chords collapses into
        // one.
        records[i].length += records[i + 1].length;
        records.erase(records.begin() + long(i) + 1);
        chords.erase(chords.begin() + long(i) + 1);
      } else {
        i++;
      }
    }
  }

  // The caller's list may already hold chords; this marks the first one added by this call.
  const size_t first_out = out.size();
  for (size_t i = 0; i < records.size(); i++) {
    if (records[i].chords_found == 0) continue;
    auto chord = std::make_unique<Chord>(chords[i]);
    chord->length = t * records[i].length;
    // Positions count from the beat line at or before the phrase start, not from the phrase start
    // itself.
    chord->position = t * records[i].start;
    out.push_back(std::move(chord));
  }
  // When the phrase begins 128 ticks or more after its beat line, the first chord starts 128 ticks
  // later and its end stays in place. Beats of 128 ticks or fewer never reach this, since the
  // offset is below one beat.
  if (out.size() > first_out && o > kLateStartTicks - 1) {
    out[first_out]->position += kLateStartTicks;
    out[first_out]->length -= kLateStartTicks;
  }
}

// Pools the notes that start inside the node across its tracks and ranks the chords in sorted
// mode. Notes still held from before the node are not counted. The return value is the number of
// pitch classes, and the chord table is rebuilt on each call.
int32_t DetectChordsAtNode(const HarmonyNodeSpan& node, bool edited_notes, int16_t bass_limit,
                           const ChordDatabase& database, HarmonyAnalysisRecord& record) {
  ClearResults(record);
  int32_t flags[128] = {};
  const int64_t from = node.start;
  const int64_t to = int64_t(node.start) + node.length;
  for (const HarmonyNodeTrack& track : node.tracks) {
    if (track.kind == kHarmonySkippedTrackKindA || track.kind == kHarmonySkippedTrackKindB)
      continue;
    for (PhraseInstance* phrase : track.phrases) {
      if (phrase == nullptr) continue;
      const int64_t start = phrase->GetPos();
      const int64_t end = start + phrase->GetEffectiveLength();
      // Spans are half-open, so a phrase that ends exactly where the node starts is skipped.
      if (end <= from || start >= to) continue;
      const PhraseNoteList& list = edited_notes ? phrase->edited_notes : phrase->rendered_notes;
      for (int32_t i = 0; i < list.CountEvents(); i++) {
        const PhraseNoteEvent& e = list.EventAt(i);
        const int64_t at = start + e.start;
        if (e.IsDeleted() || !e.HasValidNote() || at < from || at >= to) continue;
        flags[e.note_rendered] = 1;
      }
    }
  }
  return FindMatchingChords(flags, kSortedMatchMode, bass_limit, database, &record);
}
