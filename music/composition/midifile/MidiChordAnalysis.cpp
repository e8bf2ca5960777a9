/*
 * Works out the chords, candidate scales and a verdict for an imported MIDI file.
 * AnalyzeMidiChords first settles the division and song length, then turns the notes of the chosen
 * tracks into engine-tick spans and twelve pitch-class weights. Chords come either from marker
 * texts or from detection over the spans; their roots, together with the weights, then drive the
 * scale search. The stop flag is polled between these steps, so their order decides what an
 * interrupted run leaves in the result.
 */
#include "music/composition/midifile/MidiChordAnalysis.h"

#include <algorithm>
#include <cmath>

#include "framework/support/TArray.h"
#include "music/composition/midifile/MidiImportComposition.h"
#include "music/library/chords/ChordDetection.h"
#include "music/midifile/MidiFileImport.h"
#include "music/phrases/notes/PhraseNoteList.h"

std::atomic<uint8_t> ChordsFromMarkers{1};

namespace {

constexpr int64_t kTicksPerQuarter = 256;
constexpr int32_t kFallbackDivision = 96;
constexpr int32_t kMarkerGrid = 64;
constexpr int32_t kInitialRecords = 256;
constexpr int32_t kRecordGrowStep = 1024;
constexpr double kTooSimple = 3.0;
constexpr double kTooComplex = 4.5;

bool ValidDenominator(int32_t d) {
  return d == 1 || d == 2 || d == 4 || d == 8 || d == 16;
}

// File ticks to engine ticks, saturating where a song could not hold them.
int64_t EngineTicks(int64_t file_ticks, int32_t division) {
  // The limit is tested before multiplying, because signed overflow is undefined. The division
  // must not be zero here; CollectRecords returns early for zero and below.
  if (file_ticks > INT64_MAX / kTicksPerQuarter) return INT64_MAX / division;
  if (file_ticks < INT64_MIN / kTicksPerQuarter) return INT64_MIN / division;
  return file_ticks * kTicksPerQuarter / division;
}

int32_t SongLength(MidiFileImport& import) {
  // The fallback is stored in the import itself, so this has to run before the steps that divide
  // by the division.
  if (import.division == 0) import.division = kFallbackDivision;
  if (import.division < 0) return int32_t(kTicksPerQuarter);
  // Rounds up to whole quarters: length 100 at division 96 gives (100 + 95) / 96 = 2 quarters, or
  // 512 engine ticks. The 64-bit sum keeps a length near the int32 limit from overflowing.
  const int64_t quarters =
      (int64_t(std::max(0, import.length)) + import.division - 1) / import.division;
  return int32_t(std::min<int64_t>(quarters * kTicksPerQuarter, kLastImportTick));
}

void RecomputeBeats(MidiFileImport& import) {
  int32_t first = 0, end = 0;
  // Makes the first counted track set both bounds, so the zeros they start with never compete with
  // real beats.
  bool any = false;
  for (int32_t i = 0; i < import.tracks.CountItems(); i++) {
    const MidiImportTrack* t = import.tracks.ItemAt(i);
    if (!t->use_in_analysis) continue;
    if (!any || t->first_beat < first) first = t->first_beat;
    if (!any || t->end_beat > end) end = t->end_beat;
    any = true;
  }
  import.end_beat = end;
  import.first_beat = end == 0 ? 0 : first;
}

// The detection reads [start, end); the weights count (end - 1) - start.
void CollectRecords(const MidiFileImport& import, TArray<NoteSpan>& out, int64_t weights[12]) {
  const int32_t division = import.division;
  if (division <= 0) return;
  for (int32_t t = 0; t < import.tracks.CountItems(); t++) {
    const MidiImportTrack* track = import.tracks.ItemAt(t);
    if (!track->use_in_analysis || !track->use_for_chords) continue;
    for (int32_t n = 0; n < track->notes.CountItems(); n++) {
      const MidiImportNote& note = track->notes[n];
      const int64_t start = EngineTicks(note.position, division);
      // A note that starts outside the song is dropped whole, while one that only ends too late is
      // shortened just below.
      if (start < 0 || start > kLastImportTick) continue;
      const int64_t end = std::min<int64_t>(
          EngineTicks(note.position + std::max(0, note.length), division), kLastImportTick + 1);
      NoteSpan span{RoundUpToBeatNear(int32_t(start), -1), int32_t(end), note.note};
      out.Append(span);
    }
  }
  for (int32_t i = 0; i < out.CountItems(); i++) {
    const NoteSpan& s = out[i];
    // The double modulo keeps the index in 0 to 11 even for a negative pitch: -1 gives 11. The
    // floor at zero matters for empty spans, where end - 1 - start would be -1 and take weight
    // away from the pitch class.
    weights[((s.pitch % 12) + 12) % 12] += std::max<int64_t>(0, int64_t(s.end) - 1 - s.start);
  }
}

int32_t MarkerTick(int64_t position, int32_t division) {
  const double ticks = std::trunc(double(position) / double(division) * kTicksPerQuarter);
  // Clamped while still a double, since converting an out-of-range double to an integer is
  // undefined.
  const double clamped = std::clamp(ticks, 0.0, double(kLastImportTick));
  const int64_t t = int64_t(clamped);
  // Rounds to the nearest multiple of 64, halves upward. Position 100 at division 96 is 266 ticks
  // after truncation, and (266 + 32) / 64 * 64 = 256.
  return int32_t((t + kMarkerGrid / 2) / kMarkerGrid * kMarkerGrid);
}

// Each chord lasts until the next marker, the last one until the song length. With division 480,
// markers at 0 and 960 and a song of 1536 ticks, the chords start at 0 and 512 and last 512 and
// 1024. The division must be above zero, which the caller checks.
void ChordsOfMarkers(const MidiFileImport& import, int32_t song_length, ChordList& out) {
  const int32_t count = import.markers.CountItems();
  for (int32_t i = 0; i < count; i++) {
    auto* chord = new Chord();
    chord->ConstructFromName(import.markers[i].text.Text());
    chord->position = MarkerTick(import.markers[i].position, import.division);
    const int32_t next =
        i + 1 < count ? MarkerTick(import.markers[i + 1].position, import.division) : song_length;
    // Markers out of order or past the end of the notes get no time.
    chord->length = std::max(0, next - chord->position);
    out.AddItem(chord);
  }
}

void PreferTonicOfFirstChord(const Chord& first, ScaleList& scales) {
  for (int32_t i = 1; i < scales.CountItems(); i++) {
    const Scale* scale = scales.ItemAt(i);
    Chord tonic;
    scale->GetTonicChord(tonic);
    if (!first.SameChordInScale(&tonic, scale)) continue;
    Scale** items = scales.Items();
    // Moves the match to the front and shifts the ones before it back by one, so the ranking of
    // the others stays: A B C D with i = 2 becomes C A B D.
    std::rotate(items, items + i, items + i + 1);
    return;
  }
}

}  // namespace

void AnalyzeMidiChords(MidiFileImport& import, MidiChordAnalysis& result, int32_t chord_parameter,
                       int32_t scale_parameter) {
  if (chord_parameter != 0) import.chord_parameter = chord_parameter;
  if (scale_parameter >= 0) import.scale_parameter = scale_parameter;
  import.analysis_stop.store(0);
  // Chords are cleared before the first stop check, so a stopped run may leave them empty, while
  // the scales and verdict are still those of the previous run.
  result.chords.MakeEmpty();

  const int32_t song_length = SongLength(import);
  RecomputeBeats(import);
  TArray<NoteSpan> records;
  records.SetCapacity(kInitialRecords);
  records.SetGrowStep(kRecordGrowStep);
  int64_t weights[12] = {};
  CollectRecords(import, records, weights);
  if (import.analysis_stop.load()) return;

  if (ChordsFromMarkers.load() && import.markers.CountItems() > 0 && import.division > 0) {
    ChordsOfMarkers(import, song_length, result.chords);
  } else if (records.CountItems() > 0) {
    // Without notes the detection would still report one empty window.
    records.Sort([](const NoteSpan& a, const NoteSpan& b) { return a.start < b.start; });
    // The numerator is judged as a signed byte: 200 reads as -56 and falls back to 4.
    const int32_t numerator = int8_t(import.numerator) > 0 ? import.numerator : 4;
    const int32_t denominator = ValidDenominator(import.denominator) ? import.denominator : 4;
    // The list was emptied above, so the detection may fill it directly.
    DetectChords(records, 0, -1, result.chords, TimeSignatureWord(numerator, denominator),
                 import.chord_parameter, weights);
  }
  if (import.analysis_stop.load()) return;

  int32_t roots[12] = {};
  for (int32_t i = 0; i < result.chords.CountItems(); i++) {
    const Chord* chord = result.chords.ItemAt(i);
    // A chord without a name has no usable root and is not counted.
    if (chord->name[0] != 0) roots[((chord->base % 12) + 12) % 12]++;
  }
  if (import.analysis_stop.load()) return;

  result.scales.MakeEmpty();
  // No sounding time and no chord root: nothing to find a scale in (a file
  // of only a header would otherwise come out as the first scale tried).
  bool evidence = false;
  for (int32_t k = 0; k < 12; k++) evidence = evidence || weights[k] != 0 || roots[k] != 0;
  // Without a scale database the list stays empty, and the reordering below then has nothing to
  // do.
  if (GlobalScaleDatabase != nullptr && evidence)
    GlobalScaleDatabase->FindCandidateScales(weights, result.scales, roots,
                                             import.scale_parameter);
  if (result.chords.CountItems() > 0) PreferTonicOfFirstChord(*result.chords.ItemAt(0), result.scales);

  result.verdict = "";
  if (result.chords.CountItems() > 0) {
    int64_t notes = 0;
    for (int32_t i = 0; i < result.chords.CountItems(); i++)
      notes += result.chords.ItemAt(i)->note_count;
    // Both limits are exclusive: chords of 3 and 4 notes average 3.5 and get no verdict, and
    // neither does an average of exactly 3.0 or 4.5.
    const double average = double(notes) / double(result.chords.CountItems());
    if (average < kTooSimple)
      result.verdict = kChordsTooSimple;
    else if (average > kTooComplex)
      result.verdict = kChordsTooComplex;
  }
}
