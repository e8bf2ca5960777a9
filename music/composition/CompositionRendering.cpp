/*
 * Generates the phrases of all tracks and renders them as MIDI events for a span of ticks; it can
 * also rewrite one phrase's notes inside a throwaway composition. RenderMidiEvents runs
 * GenerateTracks first and, if no track was dirty, can answer from one of two remembered spans.
 * Otherwise it switches buffers, lets the selected tracks fill their event lists and adds timing
 * clock to one of them. render_buffer_index and the remembered spans must change together.
 */
#include <algorithm>

#include "music/composition/Composition.h"
#include "music/composition/detail/CompositionGuard.h"
#include "music/composition/detail/EngineFlags.h"
#include "music/composition/Track.h"
#include "music/library/instruments/InstrumentDatabase.h"
#include "music/phrases/harmony/PitchResolution.h"
#include "music/phrases/instances/PhraseInstance.h"

namespace {
// Timing-clock ticks within a quarter note of 256 ticks (256/24 a step).
constexpr int32_t kClockOffsets[24] = {0,   11,  21,  32,  43,  53,  64,  75,  85,  96,  107, 117,
                                       128, 139, 149, 160, 171, 181, 192, 203, 213, 224, 235, 245};

// A non-zero filter is a bit mask over kinds 0 to 3: 5 (binary 101) selects kinds 0 and 2. Zero
// lets everything through, even kinds outside that range.
bool KindSelected(int32_t filter, int32_t kind) {
  if (filter == 0) return true;
  return kind >= 0 && kind < 4 && (filter & (1 << kind)) != 0;
}
}  // namespace

bool Composition::GenerateTracks() {
  CompositionGuard guard(this);
  if (!guard.Entered()) return false;
  UpdateLayout();
  bool any_dirty = false;
  // A loop of its own, so that every track is reset and its dirty state read before the first one
  // generates.
  for (Track* t : tracks_) {
    t->generatedThisPass = false;
    t->pendingPhrases.clear();
    any_dirty |= t->IsDirty();
  }
  bool pending = false;
  for (Track* t : tracks_) {
    t->GeneratePhrases();
    t->generatedThisPass = true;
    pending |= !t->pendingPhrases.empty();
  }
  // Ghosts waiting on each other across tracks never stop asking: after
  // as many passes as there are tracks (and one more) no further pass can
  // satisfy them.
  const int32_t most = CountTracks() + 1;
  int32_t passes = 0;
  while (pending && passes < most) {
    passes++;
    pending = false;
    for (Track* t : tracks_) {
      if (t->pendingPhrases.empty()) continue;
      // Copied and cleared first, because GeneratePhrases can put phrases that still wait into the
      // same list again.
      const std::vector<PhraseInstance*> waiting = t->pendingPhrases;
      t->pendingPhrases.clear();
      // Phrases at 0 to 512 and 1024 to 1536 widen the range to 0 to 1536, gap included. The
      // 64-bit sum lets a far end be clamped instead of wrapping.
      int64_t start = INT32_MAX;
      int64_t end = INT32_MIN;
      for (PhraseInstance* p : waiting) {
        start = std::min<int64_t>(start, p->GetPos());
        end = std::max<int64_t>(end, int64_t(p->GetPos()) + p->GetEffectiveLength());
      }
      t->WidenDirtyRange(int32_t(start), int32_t(std::min<int64_t>(end, INT32_MAX)));
      t->GeneratePhrases();
      pending |= !t->pendingPhrases.empty();
    }
  }
  if (pending) {
    generation_messages.AppendText(
        "Some ghost phrases wait on each other across tracks and were left ungenerated.\n");
    for (Track* t : tracks_) t->pendingPhrases.clear();
  }
  return any_dirty;
}

int32_t Composition::RenderMidiEvents(int32_t start, int32_t end, int32_t kind_filter,
                                      bool filtered) {
  CompositionGuard guard(this);
  if (!guard.Entered()) return 0;
  const bool worked = GenerateTracks();
  const int32_t i = render_buffer_index & 1;
  if (!worked) {
    // A hit returns 1, which is not an event count; a fresh render returns the number of events
    // and may return 0.
    if (cached_start_[i] == start && cached_end_[i] == end) return 1;
    if (cached_start_[1 - i] == start && cached_end_[1 - i] == end) {
      render_buffer_index = 1 - i;
      return 1;
    }
  }
  render_buffer_index = 1 - i;
  cached_start_[1 - i] = start;
  cached_end_[1 - i] = end;
  int32_t total = 0;
  bool clocked = false;
  for (Track* t : tracks_) {
    const int32_t kind = t->InstrumentKind();
    if (!KindSelected(kind_filter, kind)) continue;
    MVMIDIEventList* list = t->CurrentEventList();
    t->RenderEvents(start, end, list, filtered);
    // Only the first selected MIDI track carries the clock, or its ticks would be repeated in
    // several lists. It is added before CountEvents, so the total includes it.
    if (!clocked && kind == Instrument::kKindMidi && gEngineMidiClock.load() != 0) {
      AddMidiClockEvents(list, start, end);
      clocked = true;
    }
    total += list->CountEvents();
  }
  return total;
}

void Composition::AddMidiClockEvents(MVMIDIEventList* list, int32_t from, int32_t to) {
  if (list == nullptr || gEngineMidiClock.load() == 0) return;
  int64_t base = int64_t(from) & ~int64_t(255);
  const int32_t within = from & 31;
  // Every 32 ticks hold three clocks, at 0, 11 and 21, so this picks the clock at or just before
  // from. For from = 299, base is 256, the eighth is 1 and within is 11: index 4, offset 43, tick
  // 299.
  int32_t index = 3 * ((from >> 5) & 7) + (within <= 10 ? 0 : within <= 20 ? 1 : 2);
  while (base + kClockOffsets[index] < to) {
    list->AddTickEvent(int32_t(base + kClockOffsets[index]), 0, MIDIEvent::kTimingClock, 0, 0);
    if (++index == 24) {
      index = 0;
      base += 256;
    }
  }
}

int32_t Composition::ReresolveAllPhrases() {
  for (Track* t : tracks_) {
    t->ClearMarks();
    t->RenderPhraseEvents(0, kEndOfSong);
  }
  return CountTracks();
}

void Composition::FlagTrackItemsForRefresh() {
  for (Track* t : tracks_) t->InvalidateAutomation();
}

// The result is written only at the very end; on null arguments, an empty source or a refused
// track or phrase it keeps what it held.
void Composition::RedesignatePhrase(const PhraseDef* source, PhraseDef* result,
                                    bool chord_relative) {
  if (source == nullptr || result == nullptr || source->length <= 0) return;
  constexpr float kScratchTempo = 120.0f;
  constexpr float kInherited = -1.0f;
  Composition scratch;
  scratch.SetTitle("tmp");
  scratch.SetComposer("");
  CompositionNode* root = scratch.GetRootNode();
  root->SetName("tmp");
  auto add = [](CompositionNode* parent, int32_t length) {
    auto* node = new CompositionNode();
    char name[128];
    parent->MakeChildName(name, sizeof name);
    node->SetName(name);
    node->length = length;
    node->tempo = kInherited;
    parent->AddChild(node);
    return node;
  };
  CompositionNode* line = add(add(root, 0), 0);
  CompositionNode* chord_node = add(line, source->length);
  const int16_t triad[] = {0, 4, 7};
  chord_node->chord.ConstructWithNotes("Major", 3, triad, 0, -1, false);
  root->tempo = kScratchTempo;
  root->time_signature = TimeSignature{4, 4};
  root->scale.SetToMajor();
  root->scale.GetTonicChord(root->chord);
  scratch.MarkStructureChanged();
  scratch.InvalidateTracks(0, kEndOfSong, true);
  scratch.UpdateLayout();

  // Declared out here because preset may point to it until the track has been added.
  Instrument fallback;
  const Instrument* preset = nullptr;
  if (GlobalInstrumentDatabase != nullptr) preset = GlobalInstrumentDatabase->GeneralMidiPreset(0);
  if (preset == nullptr) {
    InstrumentDatabase::MakeGeneralMidiInstrument(0, &fallback);
    preset = &fallback;
  }
  Track* track = scratch.AddInstrumentTrack(preset, false);
  if (track == nullptr) return;
  auto* phrase = new PhraseInstance;
  phrase->SetPhraseDef(*source);
  phrase->SetLength(source->length);
  // Only a refused phrase still belongs to this function; an accepted one is left to the track.
  if (!track->PreparePhrase(phrase, 0)) {
    delete phrase;
    return;
  }
  const int32_t mode = chord_relative ? kDesignateChordStepsToo : kDesignateScale;
  // Neighbouring equal chords become one node; without any chord the notes
  // come back as they were.
  track->ChordsFromPhrase(mode, phrase, true, nullptr);
  *result = phrase->phrase_def;
}
