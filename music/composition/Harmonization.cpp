/*
 * Finds chords for a melody and writes them into a composition as chord nodes. The melody is cut
 * into bars or beats, the segments are refined and reduced to their weightiest scale notes, and
 * then they get chords, either from a table of scale degrees or from a backtracking search over
 * progression rules. HarmonizeIntoNode gathers a track's phrases and calls Harmonize, which runs
 * those steps in order. The chord choosers read the distinct notes of a segment, so refining has
 * to come first, and the segment vector must keep its size while they run.
 */
#include "music/composition/Harmonization.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "framework/app/PClock.h"
#include "music/composition/Composition.h"
#include "music/composition/Track.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/notes/PhraseNoteList.h"
#include "music/rules/BuiltinRuleSets.h"
#include "music/rules/ChordProgressionRule.h"

namespace {

constexpr int32_t kAnticipationWindow = 24;
constexpr int32_t kOnsetTolerance = 24;
constexpr int32_t kMaxOrdering = 4;
constexpr const char* kRomans[7] = {"I", "II", "III", "IV", "V", "VI", "VII"};
constexpr int32_t kDegreeI = 1, kDegreeII = 2, kDegreeIII = 3, kDegreeIV = 4, kDegreeV = 5,
                  kDegreeVI = 6;

int32_t PitchClass(int32_t note) {
  return ((note % 12) + 12) % 12;
}

// The split point of a bar of n beats of b ticks.
int32_t SplitPoint(int32_t beats, int32_t b) {
  if (beats == 5 || beats == 6) return 3 * b;
  if (beats == 7 || beats == 8) return 4 * b;
  if (beats == 9 || beats == 10) return 5 * b;
  if (beats == 11 || beats == 12) return 6 * b;
  return 2 * b;
}

// The segment cut at `at` ticks from its start: a note across the cut is
// cut in two.
void Halve(const HarmonySegment& whole, int32_t at, HarmonySegment& first,
           HarmonySegment& second) {
  const int32_t split = whole.start + at;
  first.start = whole.start;
  first.length = at;
  second.start = split;
  second.length = whole.length - at;
  for (const HarmonyNote& n : whole.notes) {
    const int64_t end = int64_t(n.start) + n.length;
    if (n.start >= split) {
      second.notes.push_back(n);
    } else if (end > split) {
      // Both parts keep the original note_start: with the split at 96, a note from 0 of length 150
      // becomes 96 and 54 ticks, and the second part still shows its onset at 0.
      HarmonyNote a = n;
      a.length = split - n.start;
      HarmonyNote b = n;
      b.start = split;
      b.length = int32_t(end - split);
      first.notes.push_back(a);
      second.notes.push_back(b);
    } else {
      first.notes.push_back(n);
    }
  }
}

// An empty first segment goes into the next, any other into the previous.
void MergeEmpty(HarmonySegments& segments) {
  // After an erase the next segment has moved to index i, so i stays. The last remaining segment
  // is kept even when empty.
  for (size_t i = 0; i < segments.size() && segments.size() > 1;) {
    if (!segments[i].notes.empty()) {
      i++;
      continue;
    }
    if (i == 0) {
      // The length must be extended before the start moves, or the difference would be zero:
      // starts 0 and 96 with lengths of 96 give one segment from 0 of length 192.
      segments[1].length += segments[1].start - segments[0].start;
      segments[1].start = segments[0].start;
    } else {
      segments[i - 1].length += segments[i].length;
    }
    segments.erase(segments.begin() + long(i));
  }
}

// Expects the notes sorted heaviest first and drops the light ones; up to four notes, the fewer
// there are, the larger the share needed to stay. From five on the limit is relative: at a top
// weight of 0.4 it is 0.1, so 0.08 goes and 0.12 stays. Marking with -1 first keeps the indexes
// valid until the erase.
void Prune(std::vector<HarmonyNote>& notes) {
  const size_t n = notes.size();
  auto drop = [&](size_t k) { notes[k].note = -1; };
  if (n == 2) {
    if (notes[1].weight < 0.25f) drop(1);
  } else if (n == 3) {
    if (notes[2].weight < 0.2f) drop(2);
    if (notes[1].weight < 0.2f) drop(1);
  } else if (n == 4) {
    for (size_t k = 1; k < 4; k++)
      if (notes[k].weight <= 0.125f) drop(k);
  } else if (n >= 5) {
    const float quarter = notes[0].weight / 4.0f;
    for (size_t k = 0; k < n; k++)
      if (notes[k].weight <= quarter) drop(k);
  }
  notes.erase(std::remove_if(notes.begin(), notes.end(),
                             [](const HarmonyNote& h) { return h.note < 0; }),
              notes.end());
}

// Adds up repeats of the same note number; octaves stay separate entries. The map yields ascending
// notes and the sort is stable, so of equal weights the lower note comes first. Entry 0 is what
// both harmonizers take as the melody note.
void BuildDistinct(HarmonySegment& segment) {
  std::map<int16_t, HarmonyNote> by_note;
  for (const HarmonyNote& n : segment.notes) {
    auto [it, fresh] = by_note.emplace(n.note, n);
    if (!fresh) {
      it->second.weight += n.weight;
      it->second.length += n.length;
    }
  }
  segment.distinct.clear();
  for (auto& [note, h] : by_note) segment.distinct.push_back(h);
  std::stable_sort(segment.distinct.begin(), segment.distinct.end(),
                   [](const HarmonyNote& a, const HarmonyNote& b) { return a.weight > b.weight; });
}

// The triad quality suffix of a scale degree (1..7).
const char* TriadSuffix(const Scale& scale, int32_t degree) {
  const int32_t n = scale.note_count;
  if (n < 5) return "";
  const int32_t s = degree - 1;
  const int32_t root = scale.notes[s % n];
  // Stacks every other scale step, wrapping past the top: for 0 2 4 5 7 9 11 and degree 7 the root
  // is 11, the third is 2 - 11, which is 3 modulo 12, and the fifth is 5 - 11, which is 6, hence a
  // diminished triad.
  const int32_t third = PitchClass(scale.notes[(s + 2) % n] - root);
  const int32_t fifth = PitchClass(scale.notes[(s + 4) % n] - root);
  if (third == 3 && fifth == 6) return "dim";
  if (third == 4 && fifth == 8) return "aug";
  if (third == 3) return "m";
  return "";
}

Chord DegreeChord(const Scale& scale, int32_t degree, bool seventh) {
  const char* suffix = TriadSuffix(scale, degree);
  const char* roman = kRomans[std::clamp(degree, 1, 7) - 1];
  const bool diminished = strcmp(suffix, "dim") == 0;
  PString name = FormatString("%s%s", roman, suffix);
  // A diminished triad takes m7b5 in place of its suffix, while the others append a 7: IIm gives
  // IIm7 and V gives V7.
  if (seventh) name = diminished ? FormatString("%sm7b5", roman) : FormatString("%s7", name.Text());
  Chord chord;
  chord.ConstructFromName(name.Text());
  return chord;
}

// The state of the diatonic chooser over one melody.
class DiatonicChooser {
 public:
  // Amounts count in quarters and start the balances c_ and d_. A refusal adds another share and
  // an acceptance takes 1.0 off. With substitution 2, c_ is 0.5: a draw of 0.7 refuses and raises
  // it to 1.0, so the next question is accepted without a draw and leaves 0.
  DiatonicChooser(RandomState* random, int32_t substitution, int32_t seventh)
      : random_(random), amount_(substitution),
        s_(float(substitution) * 0.25f), t_(float(seventh) * 0.25f), c_(s_), d_(t_) {}

  int32_t prev = -1;  // the previous chord's degree; -1 none
  bool seventh = false;

  // Answers whether the caller should go to its plain choice without consulting Substitutes:
  // substitution is off, no chord precedes, or the substitute would repeat the previous chord.
  bool NoDraw(int32_t substitute) const {
    return amount_ == 0 || prev < 0 || prev == substitute;
  }
  bool Substitutes() {
    if (c_ >= 1.0f) {
      c_ -= 1.0f;
      return true;
    }
    if (RandomFloat(random_) >= c_) {
      c_ += s_;
      return false;
    }
    c_ -= 1.0f;
    return true;
  }
  int32_t Alternate(int32_t x) {
    if (RandomFloat(random_) >= 0.5f) return prev == x ? kDegreeI : x;
    return prev == kDegreeI ? x : kDegreeI;
  }
  // A repeat is replaced by II and charged to c_, which may drop below zero and so hold back later
  // substitutions. With substitution 0 the repeat stands.
  int32_t AvoidingRepeats(int32_t x) {
    if (prev == x && amount_ > 0) {
      c_ -= 1.0f;
      return kDegreeII;
    }
    return x;
  }
  int32_t DominantSeventh() {
    if (d_ >= 1.0f) {
      d_ -= 1.0f;
      seventh = true;
    } else if (RandomFloat(random_) >= d_) {
      d_ += t_;
    } else {
      d_ -= 1.0f;
      seventh = true;
    }
    return kDegreeV;
  }
  // prev == from with an amount: the substitute, paid from the accumulator.
  int32_t UnlessAfter(int32_t from, int32_t substitute, int32_t otherwise) {
    if (prev == from && amount_ > 0) {
      c_ -= 1.0f;
      return substitute;
    }
    return otherwise;
  }

 private:
  RandomState* random_;
  int32_t amount_;
  float s_, t_, c_, d_;
};

// The placements leave the chord rendered with their last trial: it is
// rendered again with the one they chose.
void Voice(Chord& chord, int32_t voicing, int32_t melody_note, Chord* previous,
           const Scale& scale) {
  switch (voicing) {
    case kVoicingUnderMelody:
      chord.PlaceTopNear(melody_note, &scale);
      break;
    case kVoicingNearLowest:
      if (previous == nullptr) return;
      chord.PlaceLowestNear(*previous, &scale);
      break;
    case kVoicingNearHighest:
      if (previous == nullptr) return;
      chord.PlaceTopNearChord(*previous, &scale);
      break;
    case kVoicingNearChord:
      if (previous == nullptr) return;
      chord.PlaceNearChord(*previous, &scale);
      break;
    default:
      return;
  }
  chord.Render(&scale);
}

// The text of a candidate symbol tells its extensions.
bool HasExtension(const char* symbol) {
  return strstr(symbol, "9") != nullptr || strstr(symbol, "11") != nullptr ||
         strstr(symbol, "13") != nullptr;
}

// The rule set is matched regardless of case, and a null or unknown name falls back to set 0. The
// returned pointer belongs to own and is good only as long as that holds it.
const ChordProgressionRule* FindRules(const char* name, std::unique_ptr<ChordProgressionRule>& own) {
  for (int32_t i = 0; i < CountBuiltinRuleSets(); i++)
    if (name != nullptr && strcasecmp(BuiltinRuleSetName(i), name) == 0) {
      own.reset(CreateBuiltinRuleSet(i));
      return own.get();
    }
  own.reset(CreateBuiltinRuleSet(0));
  return own.get();
}

void AppendChordNodes(Composition& composition, CompositionNode* target,
                      const HarmonySegments& segments) {
  int64_t total = 0;
  for (const HarmonySegment& s : segments) {
    if (s.chord.note_count == 0 || total >= target->length) continue;
    auto* node = new CompositionNode();
    char name[128];
    target->MakeChildName(name, sizeof name);
    node->SetName(name);
    node->chord = s.chord;
    node->tempo = -1.0f;
    node->time_signature = TimeSignature{0, 0};
    node->length = int32_t(std::min<int64_t>(s.length, target->length - total));
    total += node->length;
    target->AddChild(node);
  }
  // Stretches the last child over whatever is left: two segments of 192 in a target of 400 give
  // 192 and 208.
  if (target->CountChildren() > 0 && total < target->length)
    target->ChildAt(target->CountChildren() - 1)->length += int32_t(target->length - total);
}

}  // namespace

int32_t HarmonySegment::PitchClassCounts(int32_t out[12]) const {
  std::fill(out, out + 12, 0);
  for (const HarmonyNote& n : notes) out[PitchClass(n.note)]++;
  return int32_t(std::count_if(out, out + 12, [](int32_t c) { return c > 0; }));
}

// Compares presence and not frequency. Classes 0 and 4 against 4 and 7 give one on each side and a
// result of 2. Either output pointer may be null.
int32_t HarmonySegment::CompareClasses(const HarmonySegment& other, int32_t* only_here,
                                       int32_t* only_there) const {
  int32_t a[12], b[12];
  PitchClassCounts(a);
  other.PitchClassCounts(b);
  int32_t here = 0, there = 0;
  for (int32_t i = 0; i < 12; i++) {
    if (a[i] > 0 && b[i] == 0) here++;
    if (b[i] > 0 && a[i] == 0) there++;
  }
  if (only_here) *only_here = here;
  if (only_there) *only_there = there;
  return here + there;
}

// Lands within reference to reference + 11: note 60 against reference 67 first gives 60 and is
// lifted to 72, while 67 against 60 is already 67.
int32_t PitchClassAtOrAbove(int32_t note, int32_t reference) {
  const int32_t out = reference - PitchClass(reference) + PitchClass(note);
  return PitchClass(note) < PitchClass(reference) ? out + 12 : out;
}

void SplitIntoHarmonySegments(const PhraseNoteList& notes, int32_t position, int32_t length,
                              HarmonySegments& out, TimeSignature signature, int32_t from) {
  out.clear();
  const int32_t span = signature.beats == 1 ? signature.BeatLength() : signature.BarLength();
  if (span <= 0 || length <= 0) return;
  const int64_t end = int64_t(position) + length;
  for (int64_t s = from; s < end; s += span) {
    HarmonySegment segment;
    segment.start = int32_t(s);
    segment.length = span;
    const int64_t segment_end = s + span;
    for (int32_t i = 0; i < notes.CountEvents(); i++) {
      const PhraseNoteEvent& e = const_cast<PhraseNoteList&>(notes).EventAt(i);
      if (e.IsDeleted() || !e.HasValidNote()) continue;
      const int64_t start = int64_t(position) + e.start;
      const int64_t note_end = start + e.length;
      // Leaving the scan here relies on the notes being sorted by start.
      if (start >= segment_end) break;
      if (note_end <= s) continue;
      HarmonyNote h;
      h.note = e.note_rendered;
      h.level = e.level;
      h.start = int32_t(std::max<int64_t>(start, s));
      // Runs to the end of the note, past the segment's end if need be, and the note appears again
      // in the next segment with its remainder. With a span of 384, a note at 336 of length 96
      // counts 96 in the first segment and 48 in the second.
      h.length = int32_t(note_end - h.start);
      // The true onset is kept beside the clipped start, so that refining by type 3 can tell a
      // held note from a struck one.
      h.note_start = int32_t(start);
      h.note_length = e.length;
      h.weight = float(h.length) / float(span);
      h.note_index = i;
      segment.notes.push_back(h);
    }
    out.push_back(std::move(segment));
  }
}

// Types 1 and 2 may halve segments, type 3 joins them; afterwards the notes are weighed, filtered
// and pruned whatever the type. The distinct lists are built last, from the notes that survive.
void RefineHarmonySegments(HarmonySegments& segments, int32_t type, const Scale& scale,
                           TimeSignature signature) {
  const int32_t beats = signature.beats;
  const int32_t b = signature.BeatLength();
  if ((type == 1 && beats > 3) || (type == 2 && beats >= 4)) {
    const int32_t at = SplitPoint(beats, b);
    HarmonySegments split;
    for (HarmonySegment& whole : segments) {
      if (at <= 0 || at >= whole.length) {
        split.push_back(std::move(whole));
        continue;
      }
      HarmonySegment first, second;
      Halve(whole, at, first, second);
      int32_t here = 0, there = 0;
      first.CompareClasses(second, &here, &there);
      // Type 2 takes the cut regardless, type 1 only when each half has a pitch class the other
      // lacks. Classes 0 and 4 against 4 and 7 are parted; 0 and 4 against 4 alone stay one
      // segment.
      if (type == 2 || (here > 0 && there > 0)) {
        split.push_back(std::move(first));
        split.push_back(std::move(second));
      } else {
        split.push_back(std::move(whole));
      }
    }
    segments = std::move(split);
  }
  if (type == 3) {
    for (size_t i = 1; i < segments.size();) {
      HarmonySegment& segment = segments[i];
      const HarmonyNote* earliest = nullptr;
      // Notes held over from before the segment are passed over, since they do not start here. A
      // beat at 96 stands alone with an onset at 110, 14 ticks in, but joins the previous one when
      // its first onset is at 130.
      for (const HarmonyNote& n : segment.notes)
        if (n.note_start >= segment.start && (earliest == nullptr || n.note_start < earliest->note_start))
          earliest = &n;
      if (earliest != nullptr && earliest->note_start - segment.start <= kOnsetTolerance) {
        i++;
        continue;
      }
      HarmonySegment& previous = segments[i - 1];
      previous.length += segment.length;
      previous.notes.insert(previous.notes.end(), segment.notes.begin(), segment.notes.end());
      std::stable_sort(previous.notes.begin(), previous.notes.end(),
                       [](const HarmonyNote& x, const HarmonyNote& y) { return x.start > y.start; });
      // The index stays, so the following beat is compared next and may join the same, now longer,
      // segment.
      segments.erase(segments.begin() + long(i));
    }
  } else {
    MergeEmpty(segments);
  }
  for (HarmonySegment& segment : segments) {
    int64_t sum = 0;
    for (const HarmonyNote& n : segment.notes) sum += n.length;
    // The earlier share of the span is replaced by the share of all note lengths in the segment.
    // This comes before the scale filter, so a note outside the scale still takes its part: beside
    // one of equal length, the remaining note has 0.5.
    for (HarmonyNote& n : segment.notes) n.weight = sum > 0 ? float(n.length) / float(sum) : 0;
    std::stable_sort(segment.notes.begin(), segment.notes.end(),
                     [](const HarmonyNote& x, const HarmonyNote& y) {
                       return int32_t(x.weight * 1000) > int32_t(y.weight * 1000);
                     });
    segment.notes.erase(std::remove_if(segment.notes.begin(), segment.notes.end(),
                                       [&](const HarmonyNote& n) { return !scale.Contains(n.note); }),
                        segment.notes.end());
    Prune(segment.notes);
  }
  // Filtering and pruning can empty a segment, so its time is given to a neighbor once more.
  MergeEmpty(segments);
  for (HarmonySegment& segment : segments) BuildDistinct(segment);
}

// Walks the segments from left to right and picks a degree from the scale step of the heaviest
// note, the cadence flags and the previous degree. Cadence tests come first and so use up no
// substitution draw; the chooser's balances carry over from segment to segment.
void HarmonizeDiatonic(const Scale& scale, HarmonySegments& segments, RandomState* random,
                       int32_t cadence, int32_t substitution, int32_t seventh, int32_t voicing) {
  const bool major = strstr(scale.name, "Major") != nullptr;
  DiatonicChooser chooser(random, substitution, seventh);
  Chord* previous_chord = nullptr;
  const int32_t n = int32_t(segments.size());
  for (int32_t i = 0; i < n; i++) {
    HarmonySegment& segment = segments[size_t(i)];
    if (segment.distinct.empty()) {
      // A gap gets a blank chord, and both the previous degree and the previous chord carry on
      // past it.
      segment.chord = Chord();
      continue;
    }
    const bool first = i == 0, last = i == n - 1, penultimate = i == n - 2,
               antepenultimate = i == n - 3;
    int8_t accidental = 0;
    const int32_t step = scale.StepOfNote(segment.distinct[0].note, &accidental);
    chooser.seventh = false;
    int32_t degree = chooser.prev < 0 ? kDegreeI : chooser.prev;
    const int32_t amount = substitution;
    switch (step < 0 ? 0 : step + 1) {
      case 1:
        if ((first && (cadence & kCadenceStartTonic)) || (last && (cadence & kCadenceLastTonic)) ||
            (antepenultimate && (cadence & kCadenceEndIVI)))
          degree = kDegreeI;
        else if (chooser.NoDraw(kDegreeVI))
          degree = chooser.Alternate(kDegreeIV);
        else
          degree = chooser.Substitutes() ? kDegreeVI : chooser.Alternate(kDegreeIV);
        break;
      case 2:
        if (penultimate && (cadence & kCadencePenultimateDominant))
          degree = kDegreeV;
        else if (antepenultimate && (cadence & kCadenceEndIIVI))
          degree = kDegreeII;
        else if (chooser.NoDraw(kDegreeII))
          degree = chooser.AvoidingRepeats(kDegreeV);
        else
          degree = chooser.Substitutes() ? kDegreeII : chooser.AvoidingRepeats(kDegreeV);
        break;
      case 3: {
        const int32_t substitute = major ? kDegreeIII : kDegreeVI;
        if ((last && (cadence & kCadenceLastTonic)) ||
            (antepenultimate && (cadence & kCadenceEndIVI)))
          degree = kDegreeI;
        else if (!chooser.NoDraw(substitute) && chooser.Substitutes())
          degree = substitute;
        else
          degree = chooser.UnlessAfter(kDegreeI, substitute, kDegreeI);
        break;
      }
      case 4:
        if (antepenultimate && (cadence & kCadenceEndIIVI))
          degree = kDegreeII;
        else if (chooser.NoDraw(kDegreeII))
          degree = chooser.AvoidingRepeats(kDegreeIV);
        else
          degree = chooser.Substitutes() ? kDegreeII : chooser.AvoidingRepeats(kDegreeIV);
        break;
      case 5: {
        bool placed = true;
        if (first && (cadence & kCadenceStartTonic))
          degree = kDegreeI;
        else if (first && (cadence & kCadenceStartDominant))
          degree = kDegreeV;
        else if (first && (cadence & kCadenceStartEither))
          degree = chooser.Alternate(kDegreeV);
        else if (last && (cadence & kCadenceLastTonic))
          degree = kDegreeI;
        else if (penultimate && (cadence & kCadencePenultimateDominant))
          degree = kDegreeV;
        else if (antepenultimate && (cadence & kCadenceEndIVI))
          degree = kDegreeI;
        else
          placed = false;
        if (placed) break;
        if (!major || chooser.NoDraw(kDegreeIII))
          degree = chooser.Alternate(kDegreeV);
        else
          degree = chooser.Substitutes() ? kDegreeIII : chooser.Alternate(kDegreeV);
        break;
      }
      case 6:
        if (antepenultimate && (cadence & kCadenceEndIIVI)) {
          degree = kDegreeII;
        } else if (major) {
          degree = chooser.NoDraw(kDegreeII) ? chooser.AvoidingRepeats(kDegreeIV)
                   : chooser.Substitutes()   ? kDegreeII
                                             : chooser.AvoidingRepeats(kDegreeIV);
        } else if (!chooser.NoDraw(kDegreeVI) && chooser.Substitutes()) {
          degree = kDegreeVI;
        } else {
          degree = chooser.UnlessAfter(kDegreeIV, kDegreeVI, kDegreeIV);
        }
        break;
      case 7:
        if (major || (penultimate && (cadence & kCadencePenultimateDominant))) {
          degree = chooser.DominantSeventh();
        } else if (!chooser.NoDraw(kDegreeII) && chooser.Substitutes()) {
          degree = kDegreeII;
        } else if (chooser.prev == kDegreeV && amount > 0) {
          degree = chooser.UnlessAfter(kDegreeV, kDegreeII, kDegreeV);
        } else {
          degree = chooser.DominantSeventh();
        }
        break;
      default:
        break;  // outside the scale: the previous degree, no seventh
    }
    segment.chord = DegreeChord(scale, degree, chooser.seventh);
    Voice(segment.chord, voicing, segment.distinct[0].note, previous_chord, scale);
    previous_chord = &segment.chord;
    chooser.prev = degree;
  }
}

// A fresh run starts over; otherwise the search goes on behind the last solution, using the stack
// kept from then. On failure or time-out the caller receives the deepest partial way this run
// recorded. Solutions are handed out as copies, because the stack must stay whole for the next
// run.
bool ChordSearch::Run(bool fresh, CandidateList& out, int64_t limit_microseconds) {
  deepest_ = 0;
  best_.clear();
  if (fresh) stack_.clear();
  timed_out_ = false;
  start_ = MonotonicMicroseconds();
  limit_ = limit_microseconds;
  const bool found = levels_ > 0 && (fresh ? Search(0) : Resume(0)) && !timed_out_;
  if (!found) {
    for (auto& c : best_) out.push_back(std::make_unique<HarmonyCandidate>(*c));
    return false;
  }
  for (Level& level : stack_)
    out.push_back(std::make_unique<HarmonyCandidate>(*level.candidates[size_t(level.chosen)]));
  return true;
}

bool ChordSearch::OutOfTime() {
  if (MonotonicMicroseconds() - start_ < limit_) return false;
  timed_out_ = true;
  return true;
}

// On entering a level those before it have a chosen candidate, so they form a partial way. A copy
// is made only at a new depth; of equally deep ways the first is kept.
void ChordSearch::NoteDepth(int32_t level) {
  if (level <= deepest_) return;
  deepest_ = level;
  best_.clear();
  for (int32_t i = 0; i < level; i++)
    best_.push_back(std::make_unique<HarmonyCandidate>(
        *stack_[size_t(i)].candidates[size_t(stack_[size_t(i)].chosen)]));
}

bool ChordSearch::Search(int32_t level) {
  NoteDepth(level);
  // A time-out reports success so that the search unwinds at once; Run
  // tells it by the flag.
  if (OutOfTime()) return true;
  stack_.resize(size_t(level) + 1);
  // The reference holds only until the recursion below resizes the stack, which is why the loop
  // indexes anew each time.
  Level& entry = stack_[size_t(level)];
  entry.chosen = 0;
  entry.candidates.clear();
  const HarmonyCandidate* previous =
      level > 0 ? stack_[size_t(level - 1)].candidates[size_t(stack_[size_t(level - 1)].chosen)].get()
                : nullptr;
  generate_(level, previous, entry.candidates);
  const int32_t count = int32_t(entry.candidates.size());
  if (level == levels_ - 1) {
    if (count == 0) return false;
    // The whole way is found: it counts as the deepest too.
    deepest_ = levels_;
    return true;
  }
  for (int32_t k = 0; k < count; k++) {
    stack_[size_t(level)].chosen = k;
    if (Search(level + 1)) return true;
    stack_.resize(size_t(level) + 1);
  }
  // Marks the level as used up, which Resume recognizes as nothing left to try.
  stack_[size_t(level)].chosen = count;
  return false;
}

bool ChordSearch::Resume(int32_t level) {
  // A level the last run never reached (it ran out of time on the way)
  // starts afresh.
  // Walking back down the chosen way generates nothing: only the searches
  // it leads to watch the clock.
  if (level >= int32_t(stack_.size())) return Search(level);
  const int32_t count = int32_t(stack_[size_t(level)].candidates.size());
  if (stack_[size_t(level)].chosen >= count) return false;
  if (level == levels_ - 1) {
    // The candidate at chosen was handed out by the last run; with three candidates, chosen 0
    // moves on to 1, then 2, and then the level fails.
    if (++stack_[size_t(level)].chosen >= count) return false;
    deepest_ = levels_;
    return true;
  }
  // Deeper alternatives come before the next candidate at this level, so resumed runs continue in
  // the order one long search would take.
  if (Resume(level + 1)) return true;
  for (int32_t k = stack_[size_t(level)].chosen + 1; k < count; k++) {
    stack_.resize(size_t(level) + 1);
    stack_[size_t(level)].chosen = k;
    if (Search(level + 1)) return true;
  }
  stack_.resize(size_t(level) + 1);
  stack_[size_t(level)].chosen = count;
  return false;
}

// Fills in the chords that may follow the previous one by the rules and contain the heaviest
// melody note, in the order the search should try them. An empty result makes the search step back
// a level.
void RuleHarmonizer::GenerateCandidates(int32_t level, const HarmonyCandidate* previous,
                                        CandidateList& out) {
  if (segments == nullptr || level < 0 || level >= int32_t(segments->size())) return;
  out.clear();
  const HarmonySegment& segment = (*segments)[size_t(level)];
  if (segment.distinct.empty() || rules == nullptr) return;
  const int32_t heaviest = PitchClass(segment.distinct[0].note);
  TList<cprule> found;
  if (level > 0 && previous != nullptr)
    rules->FindRulesFrom(previous->symbol.Text(), found, true);
  else
    rules->GetStartRules(found, true);
  // Positions in the output of the first candidate on I, II and V, or -1. The chord's base counts
  // from zero, unlike the kDegree constants, so V is 4.
  int32_t on_i = -1, on_ii = -1, on_v = -1;
  for (int32_t r = 0; r < found.CountItems(); r++) {
    const char* symbol = found.ItemAt(r)->to;
    if (symbol[0] == 0 || HasExtension(symbol)) continue;
    const bool sixth = strchr(symbol, '6') != nullptr;
    const bool with_seventh = strchr(symbol, '7') != nullptr;
    // An extensions value of 0 admits symbols with neither figure, 1 adds sixths, 2 adds sevenths
    // instead, and 3 or more allows both.
    if (sixth && !(extensions == 1 || extensions >= 3)) continue;
    if (with_seventh && extensions < 2) continue;
    auto candidate = std::make_unique<HarmonyCandidate>();
    candidate->symbol = symbol;
    candidate->chord.ConstructFromName(symbol);
    candidate->chord.Render(&scale);
    int32_t index = 0;
    if (!candidate->chord.ContainsPitchClass(heaviest, &scale, &index)) continue;
    const int32_t degree = candidate->chord.relative ? candidate->chord.base : -1;
    const int32_t at = int32_t(out.size());
    if (degree == 0 && on_i < 0) on_i = at;
    if (degree == 1 && on_ii < 0) on_ii = at;
    if (degree == 4 && on_v < 0) on_v = at;
    out.push_back(std::move(candidate));
  }
  const int32_t n = int32_t(out.size());
  const int32_t levels = int32_t(segments->size());
  // Moves one candidate to the head and leaves the others in order: index 2 of a b c d gives c a b
  // d. The rest remain as alternatives when the cadence chord leads nowhere.
  auto to_front = [&](int32_t index) {
    std::rotate(out.begin(), out.begin() + index, out.begin() + index + 1);
    return true;
  };
  bool placed = false;
  if (n > 0) {
    if (level == 0) {
      if ((cadence & kCadenceStartTonic) && on_i >= 0) {
        placed = to_front(on_i);
      } else if ((cadence & kCadenceStartDominant) && on_v >= 0) {
        placed = to_front(on_v);
      } else if (cadence & kCadenceStartEither) {
        if (on_i >= 0 && on_v >= 0)
          placed = to_front(RandomFloat(&random) >= 0.5f ? on_v : on_i);
        else if (on_i >= 0 || on_v >= 0)
          placed = to_front(on_i >= 0 ? on_i : on_v);
      }
    } else if (level == levels - 1) {
      if ((cadence & kCadenceLastTonic) && on_i >= 0) placed = to_front(on_i);
    } else if (level == levels - 2) {
      if ((cadence & kCadencePenultimateDominant) && on_v >= 0) placed = to_front(on_v);
    } else if (level == levels - 3) {
      if ((cadence & kCadenceEndIVI) && on_i >= 0)
        placed = to_front(on_i);
      else if ((cadence & kCadenceEndIIVI) && on_ii >= 0)
        placed = to_front(on_ii);
    }
  }
  // A cadence chord at the head is not shuffled away. The draw is taken even for ordering 0, which
  // keeps the order of the rules.
  if (!placed && n > 1) {
    const float c = RandomFloat(&random);
    const int32_t mode = std::clamp(ordering, 0, kMaxOrdering);
    if (mode == 1 || (mode > 0 && n == 2)) {
      if (c < 0.5f) std::swap(out[0], out[1]);
    } else if (mode == 2 || (mode > 0 && n == 3)) {
      std::swap(out[0], out[size_t(n - 1)]);
      if (c < 0.5f) std::swap(out[0], out[1]);
    } else if (mode == 3) {
      // Reordering needs at least two candidates; with n >= 4 here the
      // position is never negative.
      std::rotate(out.begin(), out.begin() + 2, out.end());
      // The original first two are now at the back and cannot lead. With n = 5 and c = 0.9, 3 *
      // 0.9 gives k = 2, and the swap brings up the original fifth.
      const int32_t k = std::min(int32_t(float(n - 2) * c), n - 3);
      if (k > 0) std::swap(out[0], out[size_t(k)]);
    } else if (mode >= 4) {
      const int32_t k = std::min(int32_t(float(n) * c), n - 1);
      if (k > 0) std::swap(out[0], out[size_t(k)]);
    }
  }
  // When no candidate fits, the previous chord is held on if it still contains the melody note.
  // Its symbol is copied along, so the next level looks up rules from there.
  if (n == 0 && fallback && previous != nullptr) {
    Chord rendered = previous->chord;
    rendered.Render(&scale);
    int32_t index = 0;
    if (rendered.ContainsPitchClass(heaviest, &scale, &index))
      out.push_back(std::make_unique<HarmonyCandidate>(*previous));
  }
}

bool Harmonize(Composition& composition, const HarmonizeRequest& request,
               const PhraseNoteList& notes, int32_t position, int32_t length,
               CompositionNode* target, PString& message) {
  RandomState own{RandomUInt64() | 1, RandomUInt64() | 2};
  RandomState* random = request.random != nullptr ? request.random : &own;
  PhraseNoteList melody(notes);
  melody.MarkAnticipations(kAnticipationWindow);

  const int32_t song_end = composition.GetRootNode()->length;
  const int32_t at = std::clamp(position, 0, std::max(0, song_end - 1));
  CompositionNode* node = composition.NodeAtClamped(at);
  TimeSignature signature = node != nullptr ? node->EffectiveTimeSignature() : TimeSignature{4, 4};
  if (!signature.IsValid()) signature = TimeSignature{4, 4};
  if (request.rhythm_type == 3) signature.beats = 1;

  HarmonySegments segments;
  SplitIntoHarmonySegments(melody, position, length, segments, signature, position);
  RefineHarmonySegments(segments, request.rhythm_type, request.scale, signature);

  bool failed = false;
  if (request.mode == 0) {
    HarmonizeDiatonic(request.scale, segments, random, request.cadence, request.substitution,
                      request.seventh, request.voicing);
  } else {
    std::unique_ptr<ChordProgressionRule> own_rules;
    RuleHarmonizer harmonizer;
    harmonizer.rules = FindRules(request.rule_set.Text(), own_rules);
    harmonizer.scale = request.scale;
    harmonizer.segments = &segments;
    harmonizer.random = *random;
    harmonizer.cadence = request.cadence;
    harmonizer.extensions = request.seventh;
    harmonizer.ordering = std::clamp(request.substitution, 0, kMaxOrdering);
    harmonizer.fallback = true;
    ChordSearch search(int32_t(segments.size()),
                       [&](int32_t level, const HarmonyCandidate* previous, CandidateList& out) {
                         harmonizer.GenerateCandidates(level, previous, out);
                       });
    CandidateList chosen;
    failed = !search.Run(chosen, request.time_limit_microseconds);
    // A failed search returns a shorter way; the segments beyond it get blank chords.
    for (size_t i = 0; i < segments.size(); i++)
      segments[i].chord = i < chosen.size() ? chosen[i]->chord : Chord();
  }

  const int64_t end = int64_t(position) + length;
  for (HarmonySegment& segment : segments) {
    // Segments are whole spans, so the last may overrun: a melody of 1000 ticks in bars of 384
    // ends with a segment from 768, trimmed from 384 to 232.
    if (segment.start + int64_t(segment.length) > end) segment.length = int32_t(end - segment.start);
    segment.chord.length = segment.length;
    segment.chord.position = segment.start;
    // A single segment without a chord is enough to report failure, yet the chords that were found
    // are still written below.
    if (segment.chord.note_count == 0) failed = true;
  }
  if (target != nullptr) {
    AppendChordNodes(composition, target, segments);
    if (target->CountChildren() == 0) {
      message += kNoHarmonyChords;
      auto* chord_node = new CompositionNode();
      char name[128];
      target->MakeChildName(name, sizeof name);
      chord_node->SetName(name);
      chord_node->chord.SetToMajor();
      chord_node->length = target->length;
      target->AddChild(chord_node);
    }
    composition.MarkStructureChanged();
    composition.UpdateLayout();
  } else {
    ChordList chords;
    for (const HarmonySegment& segment : segments)
      if (segment.chord.note_count > 0 && segment.length > 0)
        chords.AddItem(new Chord(segment.chord));
    composition.ReplaceChordNodes(chords);
  }
  if (failed) message += kNoHarmonySolution;
  return !failed;
}

void HarmonizeIntoNode(Track& track, const HarmonizationSettings& settings,
                       CompositionNode* source, CompositionNode* target, PString& message,
                       RandomState* random) {
  Composition* composition = track.GetComposition();
  if (composition == nullptr || source == nullptr || target == nullptr) return;
  composition->UpdateLayout();
  composition->GenerateTracks();
  const int64_t from = source->position, to = int64_t(source->position) + source->length;
  std::vector<PhraseInstance*> phrases;
  for (int32_t i = 0; i < track.CountPhrases(); i++) {
    PhraseInstance* p = track.PhraseAt(i);
    const int64_t start = p->GetPos(), end = start + p->GetEffectiveLength();
    // Takes phrases that start inside the source, or reach in from before and end inside it. For a
    // source of 384 to 768, phrases at 300-500 and 700-900 count, one at 300-800 does not.
    if ((start >= from && start < to) || (start < from && end > from && end <= to))
      phrases.push_back(p);
  }
  if (phrases.empty()) {
    // Returns before the target's children are deleted, so the target keeps what it had.
    message += FormatString("No phrases found to harmonize in track '%s'!\n",
                            track.DisplayName().Text());
    return;
  }
  // The phrases as one melody from the first one's position.
  int32_t first = phrases[0]->GetPos();
  int64_t last = first;
  for (PhraseInstance* p : phrases) {
    first = std::min(first, p->GetPos());
    last = std::max<int64_t>(last, int64_t(p->GetPos()) + p->GetEffectiveLength());
  }
  PhraseNoteList merged;
  for (PhraseInstance* p : phrases)
    for (int32_t k = 0; k < p->rendered_notes.CountEvents(); k++) {
      // Worked on as a copy: the shift to the merged start must not touch the phrase's own notes.
      // A phrase at 480 with first at 384 moves its notes by 96.
      PhraseNoteEvent e = p->rendered_notes.EventAt(k);
      if (e.IsDeleted()) continue;
      e.start += p->GetPos() - first;
      merged.AppendEvent(e);
    }
  // Phrases may overlap or be listed out of order, and the splitter stops at the first note behind
  // a segment.
  merged.SortByStart();
  // The old children give way to a single child as long as the target, under which Harmonize hangs
  // the chords; the layout is updated before Harmonize reads the composition.
  target->DeleteChildren();
  auto* child = new CompositionNode();
  char name[128];
  target->MakeChildName(name, sizeof name);
  child->SetName(name);
  child->length = target->length;
  target->AddChild(child);
  composition->MarkStructureChanged();
  composition->UpdateLayout();

  HarmonizeRequest request;
  Scale fallback;
  request.mode = settings.mode;
  request.scale = source->EffectiveScale(fallback);
  request.rule_set = settings.rule_set;
  request.cadence = settings.start_cadence | settings.end_cadence;
  request.rhythm_type = settings.rhythm_type;
  request.substitution = settings.substitution;
  request.seventh = settings.mode == 0 ? settings.diatonic_seventh : settings.rule_seventh;
  request.random = random;
  Harmonize(*composition, request, merged, first, int32_t(last - first), child, message);
  composition->MarkStructureChanged();
  composition->UpdateLayout();
  composition->RenderChords();
}
