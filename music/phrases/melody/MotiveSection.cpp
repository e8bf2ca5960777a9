/*
 * Turns a motive's notes into one section: it applies the enabled variations, then transposes,
 * shifts, scales intervals, reverses and inverts, and last shapes the ending, lengths and
 * velocity. Render runs that chain and stores the pivot and the pitch extremes, which MapNoteBack
 * needs to carry a single note back through the chain in reverse order. Variations are kept sorted
 * by kind with a seed pair apiece, so the same notes get the same variations again. The link is a
 * separate step, as it changes the previous section's notes.
 */
#include <algorithm>
#include <vector>

#include "music/notes/TimeSignature.h"
#include "music/phrases/melody/Motive.h"
#include "music/phrases/melody/detail/SectionVariations.h"

namespace {

constexpr int32_t kLowestStep = -32;
constexpr int32_t kHighestStep = 32;
// Planned variations repeat 1 to 4 times; a stored count may say anything,
// and every repetition walks the whole list.
constexpr int32_t kMostRepeats = 256;

struct Onset {
  int32_t pos;
  int32_t gap;
  bool real;  // holds a note that is not -1000
};

// The onset groups of a list by exact position (the list gets sorted).
std::vector<Onset> Onsets(NoteList& notes) {
  // Sorting puts equal positions side by side, which the grouping below depends on. A gap runs to
  // the next onset or, for the last group, to the end of the list: positions 0, 0 and 256 in a
  // length of 1024 give gaps of 256 and 768.
  notes.SortByPosition();
  std::vector<Onset> out;
  const int32_t n = notes.CountEvents();
  for (int32_t i = 0; i < n;) {
    const int32_t pos = notes.EventAt(i).pos;
    bool real = false;
    int32_t j = i;
    while (j < n && notes.EventAt(j).pos == pos) real |= notes.EventAt(j++).note != NoteEvent::kNoNote;
    const int64_t next = j < n ? int64_t(notes.EventAt(j).pos) : int64_t(notes.length);
    out.push_back({pos, int32_t(std::clamp<int64_t>(next - pos, INT32_MIN, INT32_MAX)), real});
    i = j;
  }
  return out;
}

int32_t Repeats(int32_t count) { return std::min(count, kMostRepeats); }

void ApplyLengthLimit(NoteList& notes, int32_t limit) {
  // A limit of -1 only joins the notes, 1 or more joins and then caps them, and other values leave
  // the lengths alone. The cap must come second, as joining may lengthen notes.
  if (limit == -1 || limit >= 1) notes.MakeLegato();
  if (limit >= 1) notes.LimitLengths(limit);
}

void Mark(NoteEvent& e) { e.len = -1; }

// The span deletion of the merge: later events move earlier, events
// reaching into the span are cut, events inside it marked.
void DeleteSpan(NoteList& notes, int32_t s, int32_t a) {
  // With s = 256 and a = 128, an event at 512 moves to 384, one from 0 to 512 shrinks to 384
  // ticks, one from 0 to 300 is cut at 256, and one at 300 is marked.
  const int64_t stop = int64_t(s) + a;
  for (int32_t i = 0; i < notes.CountEvents(); i++) {
    NoteEvent& e = notes.EventAt(i);
    const int64_t end = int64_t(e.pos) + e.len;
    if (e.pos >= stop)
      e.pos -= a;
    else if (e.pos < s) {
      if (end > stop)
        e.len -= a;
      else if (end > s)
        e.len = s - e.pos;
    } else {
      Mark(e);
    }
  }
}

void InsertSpan(NoteList& notes, int32_t s, int32_t a) {
  for (int32_t i = 0; i < notes.CountEvents(); i++) {
    NoteEvent& e = notes.EventAt(i);
    if (e.IsMarked()) continue;
    if (e.pos < s) {
      // An event that ends exactly at s grows too. MergeOnsetPair relies on this to stretch the
      // surviving note over the freed span.
      if (int64_t(e.pos) + e.len >= s) e.len += a;
    } else {
      e.pos += a;
    }
    if (e.pos >= notes.length)
      Mark(e);
    else if (int64_t(e.pos) + e.len > notes.length)
      e.len = notes.length - e.pos;
  }
}

float DegreeWeight(int32_t note, int32_t size) {
  static const float kSeven[12] = {1.0f, 0.3f, 0.8f, 0.3f, 1.0f, 0.3f,
                                   0.6f, 0.1f, 0.3f, 0.3f, 0.1f, 0.0f};
  static const float kOther[12] = {1.0f, 0.1f, 0.3f, 0.1f, 0.8f, 0.3f,
                                   0.1f, 1.0f, 0.1f, 0.3f, 0.1f, 0.2f};
  // Folds a step, also a negative one, into the scale: with size 7, step -3 gives index 4. In
  // scales of more than 12 degrees the upper ones share index 11. The size must not be 0.
  const int32_t index = std::min(int32_t(((int64_t(note) % size) + size) % size), 11);
  return size == 7 ? kSeven[index] : kOther[index];
}

float GroupWeight(NoteList& notes, int32_t pos, int32_t size) {
  float sum = 0.0f;
  int32_t count = 0;
  for (int32_t i = 0; i < notes.CountEvents(); i++)
    if (notes.EventAt(i).pos == pos) {
      sum += DegreeWeight(notes.EventAt(i).note, size);
      count++;
    }
  return count > 0 ? sum / float(count) : 0.0f;
}

}  // namespace

void MotiveSection::ResetVariations() {
  interval_scale = 1.0f;
  shift_ticks = 0;
  transpose_steps = 0;
  variation_flags = 0;
  variations.MakeEmpty();
}

SectionVariationOp* MotiveSection::AddVariation(int32_t kind, int32_t param_1, int32_t param_2,
                                                int32_t param_3, float fparam_1, float fparam_2) {
  // There is one entry per kind: a second call returns the existing entry as it is and ignores the
  // new parameters.
  if (SectionVariationOp* existing = FindVariation(kind)) return existing;
  SectionVariationOp v{};
  v.kind = kind;
  v.enabled = 1;
  v.param_1 = param_1;
  v.param_2 = param_2;
  v.param_3 = param_3;
  v.fparam_1 = fparam_1;
  v.fparam_2 = fparam_2;
  v.seed[0] = RandomUInt64();
  v.seed[1] = RandomUInt64();
  variations.Append(v);
  SortVariations();
  // Looked up again, since the append and the sort can move entries. The pointer holds until the
  // list next changes.
  return FindVariation(kind);
}

SectionVariationOp* MotiveSection::FindVariation(int32_t kind) {
  for (int32_t i = 0; i < variations.CountItems(); i++)
    if (variations[i].kind == kind) return &variations[i];
  return nullptr;
}

bool MotiveSection::HasEnabledVariation() const {
  for (int32_t i = 0; i < variations.CountItems(); i++)
    if (const_cast<TArray<SectionVariationOp>&>(variations)[i].enabled != 0) return true;
  return false;
}

void MotiveSection::DisableVariations() {
  for (int32_t i = 0; i < variations.CountItems(); i++) variations[i].enabled = 0;
}

void MotiveSection::SortVariations() {
  // ApplyVariations runs the list from front to back, so the kind number decides which variation
  // works on the result of which.
  std::stable_sort(&variations[0], &variations[0] + variations.CountItems(),
                   [](const SectionVariationOp& a, const SectionVariationOp& b) {
                     return a.kind < b.kind;
                   });
}

void MotiveSection::ReseedVariations() {
  for (int32_t i = 0; i < variations.CountItems(); i++) {
    variations[i].seed[0] = RandomUInt64();
    variations[i].seed[1] = RandomUInt64();
  }
}

void MotiveSection::ApplyVariations(NoteList& notes) {
  for (int32_t i = 0; i < variations.CountItems(); i++) {
    const SectionVariationOp v = variations[i];
    ApplySectionVariationOp(notes, *this, v);
  }
}

void MotiveSection::ApplyLinkVariation(NoteList& notes, NoteList* previous) {
  if (notes.CountEvents() == 0 || previous == nullptr) return;
  for (int32_t i = 0; i < variations.CountItems(); i++) {
    const SectionVariationOp& v = variations[i];
    if (v.kind == kLinkNotes && v.enabled != 0)
      LinkToNextSection(*previous, notes.EventAt(0).note, v.param_1, v.param_2);
  }
}

void MotiveSection::Render(NoteList& notes, NoteList* previous, bool vary, bool link) {
  varied = vary ? 1 : 0;
  if (vary) ApplyVariations(notes);
  notes.Transpose(transpose_steps, kLowestStep, kHighestStep);
  notes.Shift(shift_ticks);
  if (notes.CountEvents() > 0) {
    // The pivot is taken after transposing, because MapNoteBack undoes the interval scale before
    // the transposition and needs the pitch of this stage.
    pivot_note = notes.EventAt(0).note;
    notes.ScaleIntervals(interval_scale, pivot_note);
  } else {
    pivot_note = 0;
  }
  if ((variation_flags & kRetrograde) != 0) notes.Reverse();
  if ((variation_flags & kInversion) != 0) notes.InvertPitches(&lowest_seen, &highest_seen);
  // Linking waits until this section has its final pitches, as the lead-in aims at its first note.
  // The previous section then gets its length limit and velocity set again, because the added
  // notes arrive with velocity 1.
  if (link) {
    ApplyLinkVariation(notes, previous);
    if (previous != nullptr) {
      ApplyLengthLimit(*previous, note_length_limit);
      previous->SetVelocity(velocity);
    }
  }
  if (!vary) return;
  if (ending_from >= 0) {
    // A negative end stands for the section's length. Rest wins when both ending modes are set.
    const int32_t to = ending_to < 0 ? length : ending_to;
    if ((ending_mode & kEndingRest) != 0) {
      notes.ClearRange(ending_from, to, false);
      notes.RemoveMarked();
    } else if ((ending_mode & kEndingHold) != 0) {
      notes.HoldOverRange(ending_from, to);
      notes.RemoveMarked();
    }
  }
  ApplyLengthLimit(notes, note_length_limit);
  notes.SetVelocity(velocity);
}

NoteEvent MotiveSection::MapNoteBack(int32_t position, int32_t len, int32_t step, int32_t octave,
                                     int32_t semitone) const {
  NoteList one(length);
  NoteEvent e{};
  e.pos = position;
  e.len = len;
  e.note = step;
  e.semi = semitone;
  e.octave = octave;
  e.velo = 1.0f;
  one.AddEvent(e);
  // From here on Render's steps are undone from the last to the first. Variations, endings, length
  // limits and velocity are not undone.
  if ((variation_flags & kInversion) != 0) one.InvertAround(lowest_seen, highest_seen);
  if ((variation_flags & kRetrograde) != 0) {
    NoteEvent& r = one.EventAt(0);
    // Reversal is its own inverse: in a length of 1024, a note of 128 ticks at 0 maps to 896, and
    // from there back to 0.
    r.pos = int32_t(std::clamp<int64_t>(int64_t(length) - r.len - r.pos, INT32_MIN, INT32_MAX));
  }
  if (interval_scale != 0.0f)
    one.ScaleIntervals(1.0f / interval_scale, pivot_note);  // -1000: the note's own
  one.Shift(-shift_ticks);
  one.Transpose(-transpose_steps, kLowestStep, kHighestStep);
  return one.EventAt(0);
}

void RhythmVariation(MotiveSection&, NoteList& notes, int32_t a, int32_t b, int32_t c,
                     RandomState* state) {
  if (notes.CountEvents() == 0) return;
  std::vector<Onset> onsets = Onsets(notes);
  const int32_t count = int32_t(onsets.size());
  if (a != 0 || b != 0) {
    if (count == 0) return;
    const int32_t g = std::clamp(RandomIntRange(0, count, state), 0, count - 1);
    const int32_t x = onsets[g].pos;
    const int32_t d = onsets[g].gap;
    if (a != 0 && b != 0) {
      // Without an explicit amount the gap chooses it: 300 ticks give 128 here, and a gap under 64
      // ticks gives 0 and leaves the rhythm as it is.
      const int32_t amount =
          c > 0 ? c : d >= 512 ? 256 : d >= 256 ? 128 : d >= 128 ? 64 : d >= 64 ? 32 : 0;
      if (amount > 0) notes.MoveBoundary(x, amount);
    } else if (a != 0) {
      const int32_t amount =
          c > 0 ? c : d >= 256 ? 256 : d >= 128 ? 128 : d >= 64 ? 64 : d >= 32 ? 32 : 0;
      if (amount > 0) notes.InsertTime(x, amount, false, false);
    } else {
      const int32_t amount =
          c > 0 ? c : d >= 512 ? 256 : d >= 256 ? 128 : d >= 128 ? 64 : d >= 64 ? 32 : 0;
      if (amount > 0) notes.MoveBoundary(int32_t(int64_t(x) + d), -amount);
    }
    return;
  }
  std::vector<Onset> long_ones;
  for (const Onset& o : onsets)
    if (o.gap >= 256) long_ones.push_back(o);
  if (long_ones.empty()) return;
  const int32_t n = int32_t(long_ones.size());
  const int32_t k = std::clamp(RandomIntRange(0, n, state), 0, n - 1);
  const int32_t x = long_ones[k].pos;
  const int32_t d = long_ones[k].gap;
  // The default cut is at most half the gap, so the deleted stretch ends no later than the next
  // onset: a gap of 600 at position 0 gives a cut of 256 and removes 256 to 512.
  const int32_t cut = c > 0 ? c : d >= 1024 ? 512 : d >= 512 ? 256 : 128;
  notes.DeleteTime(int32_t(int64_t(x) + cut), cut, true);
}

void LinkToNextSection(NoteList& previous, int32_t target, int32_t count, int32_t length) {
  if (previous.CountEvents() == 0) return;
  // A lead-in longer than the previous section would start before it.
  const int64_t wanted = int64_t(count) * length;
  if (wanted < 0 || wanted > previous.length) return;
  const int32_t span = int32_t(wanted);
  const int32_t cut = previous.length - span;
  previous.DeleteTime(cut, span, false);
  // Finds the highest note that lasts up to the cut. The very low start value stands for none, and
  // the lead-in then comes from below.
  int32_t f = -10000;
  for (int32_t i = 0; i < previous.CountEvents(); i++) {
    const NoteEvent& e = previous.EventAt(i);
    if (e.End() == cut) f = std::max(f, e.note);
  }
  auto add = [&previous](int32_t pos, int32_t len, int64_t note) {
    NoteEvent e{};
    e.pos = pos;
    e.len = len;
    e.note = int32_t(std::clamp<int64_t>(note, INT32_MIN + 1, INT32_MAX));
    e.velo = 1.0f;
    previous.AddEvent(e);
  };
  if (count == 1) {
    const int64_t t = target;
    // The lead-in comes from the side of the last note: target 4 after a note on 7 gets a 5, and
    // after a note on 2 it gets a 3.
    add(previous.length - length, length, t < f ? t + 1 : t - 1);
  } else if (count == 2) {
    const int64_t t = target;
    add(previous.length - 2 * length, length, t <= f ? t + 2 : t - 2);
    add(previous.length - length, length, t <= f ? t + 1 : t - 1);
  }
  previous.SortByPosition();
}

void MergeOnsetPair(MotiveSection& section, NoteList& notes, int32_t count, RandomState* state) {
  if (notes.CountEvents() == 0) return;
  if (section.scale_size == 0) section.scale_size = 7;
  const int32_t size = section.scale_size > 0 ? section.scale_size : 7;
  for (int32_t round = 0; round < Repeats(count); round++) {
    std::vector<Onset> onsets = Onsets(notes);
    if (onsets.size() < 2) return;
    int64_t smallest = INT64_MAX;
    int32_t ties = 0;
    for (size_t i = 0; i + 1 < onsets.size(); i++) {
      const int64_t sum = int64_t(onsets[i].gap) + onsets[i + 1].gap;
      if (sum < smallest) {
        smallest = sum;
        ties = 0;
      }
      if (sum == smallest) ties++;
    }
    int32_t pick = std::clamp(RandomIntRange(0, ties, state), 0, ties - 1);
    size_t j = 0;
    for (size_t i = 0; i + 1 < onsets.size(); i++)
      if (int64_t(onsets[i].gap) + onsets[i + 1].gap == smallest && pick-- == 0) {
        j = i;
        break;
      }
    const Onset first = onsets[j];
    const Onset second = onsets[j + 1];
    const float w1 = GroupWeight(notes, first.pos, size);
    const float w2 = GroupWeight(notes, second.pos, size);
    // The heavier group survives and takes over both spans; on equal weights the second one does.
    if (w1 > w2) {
      DeleteSpan(notes, second.pos, second.gap);
      notes.RemoveMarked();
      InsertSpan(notes, second.pos, second.gap);
    } else {
      DeleteSpan(notes, first.pos, first.gap);
      notes.RemoveMarked();
      // Deleting the first span pulls the second group and what follows to the left, so the time
      // is put back after the second group. With the pair at 0 and gaps of 128 and 256, the second
      // group moves to 0, and inserting 128 at 256 stretches a note that filled its gap to 384 and
      // returns later events to their places.
      InsertSpan(notes, int32_t(int64_t(first.pos) + second.gap), first.gap);
    }
    notes.RemoveMarked();
  }
}

void SplitLongNotes(NoteList& notes, int32_t count, RandomState* state) {
  if (notes.CountEvents() == 0) return;
  for (int32_t round = 0; round < Repeats(count); round++) {
    const int32_t longest = notes.LongestOnsetGap();
    const int32_t groups = notes.CountOnsetsWithGap(longest);
    if (longest <= 0 || groups <= 0) return;
    const int32_t k = RandomIntRange(0, groups, state);
    TArray<NoteEvent*> group;
    notes.PlayableGroupAt(k, longest, group);
    if (group.IsEmpty()) return;
    const int32_t x = group[0]->pos;
    const int32_t h = longest >> 1;
    // The grid grows with the half gap: a gap of 600 gives h = 300 and a grid of 128. An offset of
    // 0 means no split in this round.
    const int32_t offset = SnapTickDown(h, h < 256 ? 64 : h < 512 ? 128 : 256);
    if (offset > 0) {
      notes.SplitAt(int32_t(int64_t(x) + offset));
      notes.SortByPosition();
    }
  }
}

void AddNeighbourNotes(MotiveSection&, NoteList& notes, int32_t count, int32_t mode,
                       int32_t length, RandomState* state) {
  if (notes.CountEvents() == 0 || count <= 0 || length <= 0) return;
  // The copy serves only for choosing. Picked onsets are blanked in it, so none is taken twice,
  // and the added notes do not turn up as candidates.
  NoteList choosing(notes);
  const int64_t threshold = int64_t(length) + 64;
  for (int32_t round = 0; round < Repeats(count); round++) {
    std::vector<Onset> usable;
    for (const Onset& o : Onsets(choosing))
      if (o.gap >= threshold && o.real) usable.push_back(o);
    const int32_t q = int32_t(usable.size());
    if (q < 2) return;
    // The last usable onset is left out. A later onset then exists for the chosen one, so the
    // position at next holds events to lead into.
    const int32_t k = std::clamp(RandomIntRange(0, q - 1, state), 0, q - 2);
    const int32_t x = usable[k].pos;
    const int32_t d = usable[k].gap;
    const int32_t next = int32_t(int64_t(x) + d);
    float sum = 0.0f;
    int32_t n1 = 0;
    for (int32_t i = 0; i < notes.CountEvents(); i++) {
      NoteEvent& e = notes.EventAt(i);
      if (e.pos != x) continue;
      sum += float(e.note);
      n1++;
      // Makes room for the new note: with a gap of 256 and a length of 64, the earlier notes end
      // by 192 and the neighbour fills the rest.
      e.len = std::min(e.len, d - length);
    }
    const float a1 = n1 > 0 ? sum / float(n1) : 0.0f;
    sum = 0.0f;
    int32_t n2 = 0;
    for (int32_t i = 0; i < notes.CountEvents(); i++)
      if (notes.EventAt(i).pos == next) {
        sum += float(notes.EventAt(i).note);
        n2++;
      }
    const float a2 = n2 > 0 ? sum / float(n2) : 0.0f;
    int32_t v = 0;
    switch (mode) {
      // Mode 0 approaches from the side of the earlier notes and mode 1 from the other side:
      // averages of 4 and then 2 give +1 and -1. Modes 2 and 3 fix the side, and other modes
      // repeat the pitch.
      case 0: v = a1 >= a2 ? 1 : -1; break;
      case 1: v = a1 >= a2 ? -1 : 1; break;
      case 2: v = 1; break;
      case 3: v = -1; break;
      default: break;
    }
    const int32_t existing = notes.CountEvents();
    for (int32_t i = 0; i < existing; i++) {
      if (notes.EventAt(i).pos != next) continue;
      NoteEvent copy = notes.EventAt(i);
      copy.pos = next - length;
      copy.len = length;
      copy.note = int32_t(std::clamp<int64_t>(int64_t(copy.note) + v, INT32_MIN + 1, INT32_MAX));
      notes.AddEvent(copy);
    }
    notes.SortByPosition();
    for (int32_t i = 0; i < choosing.CountEvents(); i++)
      if (choosing.EventAt(i).pos == x) choosing.EventAt(i).note = NoteEvent::kNoNote;
  }
}

void ShiftRandomNotes(NoteList& notes, int32_t count, int32_t direction, int32_t amount,
                      RandomState* state) {
  const int32_t n = notes.CountEvents();
  if (n == 0) return;
  const int32_t by = std::max(amount, 1);
  for (int32_t round = 0; round < Repeats(count); round++) {
    const int32_t index = std::clamp(RandomIntRange(0, n, state), 0, n - 1);
    // A direction of 1 goes down, 2 or more draws the way afresh in each round, and the rest go
    // up. The same note may be hit more than once.
    const int32_t way = direction < 2 ? direction : RandomIntRange(0, 2, state);
    NoteEvent& e = notes.EventAt(index);
    e.note = int32_t(int64_t(e.note) + (way == 1 ? -int64_t(by) : int64_t(by)));
  }
}

void ApplySectionVariationOp(NoteList& notes, MotiveSection& section,
                             const SectionVariationOp& v) {
  if (v.enabled == 0) return;
  // Starts from the stored seed on each call, so the operation repeats its choices until
  // ReseedVariations gives it a new seed.
  RandomState state{v.seed[0], v.seed[1]};
  switch (v.kind) {
    case MotiveSection::kRhythmVariation:
      RhythmVariation(section, notes, v.param_1, v.param_2, v.param_3, &state);
      break;
    case MotiveSection::kNoteShifts:
      ShiftRandomNotes(notes, v.param_1, v.param_2, v.param_3, &state);
      break;
    case MotiveSection::kMergeOnsets:
      MergeOnsetPair(section, notes, v.param_1, &state);
      break;
    case MotiveSection::kSplitNotes:
      SplitLongNotes(notes, v.param_1, &state);
      break;
    case MotiveSection::kNeighbourNotes:
      AddNeighbourNotes(section, notes, v.param_1, v.param_2, v.param_3, &state);
      break;
    default:
      break;  // links run in the link step
  }
}
