// A placed phrase's settings that follow the selection, its description,
// fitting its highest note, voicing doublings and value searches.
#include <algorithm>
#include <cstdlib>

#include "framework/support/PDictionary.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/instances/PhraseTrack.h"

namespace {

constexpr int32_t kTicksPerQuarter = 256;
constexpr int32_t kHighestNoteReach = 60;
constexpr int32_t kWindowReach = 48;
// A negative chord index counts from the top; this many octaves of tones
// bring any stored index back to a tone.
constexpr int32_t kIndexFoldOctaves = 120;
constexpr int32_t kPositionCodes = 64;
constexpr int32_t kPositionShift = 16;
constexpr int32_t kPositionMask = 0xFF;

// The octave shifts the chord's voicing gives its rendered tone `index`
// beyond the one it chose, each relative to that one (the voicing's
// alternatives table); the count.
int32_t VoicingDoublings(const Chord& chord, int32_t index, int32_t* out, int32_t capacity) {
  // Rendered tones are ordered by pitch; the position code of each names
  // the voicing item it came from.
  int32_t position = index;
  if (index < kPositionCodes && chord.position_codes[index] >= 0)
    position = (chord.position_codes[index] >> kPositionShift) & kPositionMask;
  return chord.VoicingAlternatives(position, out, capacity);
}

// The trial whose highest note lies nearer the target; the upper one on a
// tie.
int32_t NearerTrial(float target, int32_t t_a, int32_t h_a, int32_t t_b, int32_t h_b) {
  const float d_a = std::abs(float(h_a) - target);
  const float d_b = std::abs(float(h_b) - target);
  if (d_a < d_b) return t_a;
  if (d_b < d_a) return t_b;
  return h_a >= h_b ? t_a : t_b;
}

}  // namespace

void PhraseInstance::Describe(PDictionary& out) const {
  out.Set("name", phrase_def.name);
  out.Set("length", FormatString("%d", phrase_def.length / kTicksPerQuarter));
}

// A selected phrase on a track passes the value to every selected phrase
// there and regenerates the track; any other changes only itself.
void PhraseInstance::SetSelectionSetting(int32_t PhraseInstance::*field, bool value) {
  const int32_t v = value ? 1 : 0;
  if (selected != 0 && track != nullptr) {
    for (int32_t i = 0; i < track->CountPhrases(); i++) {
      PhraseInstance* p = track->PhraseAt(i);
      if (p != nullptr && p->selected != 0) p->*field = v;
    }
    this->*field = v;
    track->InvalidateAll(this, true);
    return;
  }
  if ((this->*field != 0) == value) return;
  this->*field = v;
  if (track != nullptr) track->InvalidateAll(this, true);
}

void PhraseInstance::SetMute(bool value) {
  SetSelectionSetting(&PhraseInstance::mute, value);
}

void PhraseInstance::SetScaleSnap(bool value) {
  SetSelectionSetting(&PhraseInstance::scale_snap, value);
}

void PhraseInstance::SetAutoRegeneration(bool value) {
  auto apply = [value](PhraseInstance* p) {
    if (value)
      p->regen_settings |= kRegenAutoEnabled;
    else
      p->regen_settings &= ~kRegenAutoEnabled;
  };
  if (selected != 0 && track != nullptr) {
    for (int32_t i = 0; i < track->CountPhrases(); i++) {
      PhraseInstance* p = track->PhraseAt(i);
      if (p != nullptr && p->selected != 0) apply(p);
    }
    apply(this);
    track->InvalidateAll(this, true);
    return;
  }
  apply(this);
}

int32_t PhraseInstance::FitTransposeSearch(int32_t window_start, int32_t window_length,
                                           float target, int32_t mode, bool whole) {
  if (rendered_notes.IsEmpty()) return 0;
  SetTranspose(0, mode);
  if (track == nullptr) return 0;
  Chord node_chord;
  Scale node_scale;
  if (!track->HarmonyAt(pos + (whole ? 0 : window_start), &node_chord, &node_scale)) return 0;
  const int32_t reach = whole ? kHighestNoteReach : kWindowReach;
  // One trial at the current amount: regenerate when asked, resolve, and
  // measure the highest sounding note.
  auto measure = [&]() -> int32_t {
    if (whole && (phrase_def.flags & PhraseDef::kNeedsRegeneration) != 0) Generate(nullptr);
    if (whole) {
      ResolvePitches(0, GetEffectiveLength(), &node_chord, &node_scale, true, false, false);
      return rendered_notes.Queries().HighestNote();
    }
    ResolvePitches(window_start, window_length, &node_chord, &node_scale, true, false, false);
    return rendered_notes.Queries().HighestNoteIn(window_start, window_length);
  };
  const int32_t h0 = measure();
  if (!whole && h0 == 0) return 0;
  const int32_t direction = target <= float(h0) ? -1 : 1;
  int32_t before_t = 0;
  int32_t before_h = h0;
  int32_t choice = 0;
  for (int32_t step = 1; step <= reach; step++) {
    const int32_t t = direction * step;
    SetTranspose(t, mode);
    const int32_t h = measure();
    if (h == 0) return 0;
    const bool crossed = direction < 0 ? float(h) <= target : float(h) >= target;
    if (crossed) {
      choice = NearerTrial(target, before_t, before_h, t, h);
      break;
    }
    // At the limit without crossing the target, the last trial is nearest.
    choice = t;
    before_t = t;
    before_h = h;
  }
  if (whole) SetTranspose(choice, mode);
  return choice;
}

int32_t PhraseInstance::FitTransposeToHighestNote(float target, int32_t mode) {
  return FitTransposeSearch(0, 0, target, mode, true);
}

int32_t PhraseInstance::FitTransposeInWindow(int32_t window_start, int32_t window_length,
                                             float target, int32_t mode) {
  return FitTransposeSearch(window_start, window_length, target, mode, false);
}

void PhraseInstance::FitHighestNoteTo(float target, const Chord* /*chord*/,
                                      const Scale* /*scale*/) {
  FitTransposeToHighestNote(target, transpose_mode);
}

void PhraseInstance::AddVoicingDoublings(const Chord& chord) {
  const int32_t count = chord.rendered_count;
  if (count <= 0 || rendered_notes.IsEmpty()) return;
  const int32_t present = rendered_notes.CountEvents();
  int32_t shifts[Chord::kCodeBytes];
  for (int32_t n = 0; n < present; n++) {
    const PhraseNoteEvent& e = rendered_notes.EventAt(n);
    if (e.IsDeleted() || (e.flags & PhraseNoteEvent::kChordNote) == 0 ||
        e.note_rendered == PhraseNoteEvent::kUnresolved)
      continue;
    int32_t i = e.note_index;
    if (i < 0)
      i = (count * kIndexFoldOctaves + i) % count;
    else if (i >= count)
      i %= count;
    const int32_t k = VoicingDoublings(chord, i, shifts, Chord::kCodeBytes);
    for (int32_t s = 0; s < k; s++) {
      PhraseNoteEvent copy(rendered_notes.EventAt(n));
      copy.octave = int8_t(std::clamp(int32_t(copy.octave) + shifts[s], -128, 127));
      copy.flags |= PhraseNoteEvent::kRemovalFlag;
      rendered_notes.AppendEvent(copy);
    }
  }
  if (rendered_notes.CountEvents() != present) rendered_notes.SortByStart();
}

int16_t FindMinimumValue(int32_t count, const int16_t values[], int32_t* index) {
  int16_t best = 1000;
  int32_t at = 0;
  for (int32_t i = 0; i < count; i++)
    if (values[i] < best) {
      best = values[i];
      at = i;
    }
  if (index != nullptr) *index = at;
  return best;
}

int16_t FindMaximumValue(int32_t count, const int16_t values[], int32_t* index) {
  int16_t best = -1000;
  int32_t at = 0;
  for (int32_t i = 0; i < count; i++)
    if (values[i] > best) {
      best = values[i];
      at = i;
    }
  if (index != nullptr) *index = at;
  return best;
}
