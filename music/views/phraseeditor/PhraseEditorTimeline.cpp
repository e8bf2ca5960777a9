// What the timeline ruler asks of its editor: the cursor line and the
// auditioning of the notes the dragged position passes.

#include <algorithm>
#include <cmath>

#include "music/composition/Composition.h"
#include "music/composition/CompositionNode.h"
#include "music/composition/Track.h"
#include "music/phrases/harmony/PitchResolution.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/views/MusicContext.h"
#include "music/views/phraseeditor/detail/PhraseEditorPixels.h"
#include "music/views/phraseeditor/UIPhraseEditor.h"
#include "ui/window/UIWindowBase.h"

using namespace phrase_editor;

namespace {
// Level passed to NodeAtClamped when looking up the harmony for a dragged position.
constexpr int32_t kAuditionNodeLevel = 3;
constexpr float kAuditionTempo = 120.0f;
}  // namespace

// Returns a line two pixels wide centred on the cursor tick, or an empty rectangle without
// kOptCursor. The line is not clipped: a cursor before the visible start lies left of the tick
// area.
PRect UIPhraseEditor::PositionLineRect() const {
  if (!(option_flags & kOptCursor)) return PRect();
  float x0 = Frame().left + geometry_.Border();
  // The name column and the wide left part push the first tick right, so they have to be added
  // before the tick's own offset.
  if (option_flags & kOptNameColumn)
    x0 += (option_flags & kOptCompact) ? kCompactNameColumn : geometry_.NameColumnWidth();
  if (option_flags & kOptWideLeft) x0 += kWideLeft;
  // A fixed height loses both borders. Otherwise at least MinRows rows are covered: notes 55 to 60
  // are 6 rows, but with MinRows 12 the line spans 12.
  const float h = geometry_.FixedHeight() > 0
                      ? geometry_.FixedHeight() - 2 * geometry_.Border()
                      : float(std::max<int32_t>(geometry_.MinRows(),
                                                geometry_.TopNote() - geometry_.BottomNote() + 1)) *
                            geometry_.RowHeight();
  // Zoom is in pixels per beat. At zoom 40 a cursor one beat past the start gives px 40 and a line
  // from x0 + 39 to x0 + 41.
  const float px = Nearest(float(int64_t(cursor_tick) - geometry_.VisibleStart()) *
                           geometry_.Zoom() / kTicksPerBeat);
  const float top = Frame().top + geometry_.Border();
  return PRect(x0 + px - 1, top, x0 + px + 1, top + h);
}

// Calls on_note_audition ahead of any note; the values it fills in are dropped.
void UIPhraseEditor::PrepareAudition() {
  UIWindowBase* window = EffectiveWindow();
  if (window == nullptr || GetMusicContext(window) == nullptr) return;
  Instrument* instrument = nullptr;
  int32_t channel = 0;
  float tempo = kAuditionTempo;
  if (on_note_audition) on_note_audition(&instrument, &channel, &tempo);
}

// The ends may come in either order, so dragging backwards works too. Tracks, when present,
// replace the plain instances.
void UIPhraseEditor::AuditionRange(int32_t a, int32_t b) {
  const int32_t lo = std::min(a, b);
  const int32_t hi = std::max(a, b);
  auto ends_after = [&](PhraseInstance* p) { return int64_t(p->GetPos()) + p->GetLength() >= lo; };
  if (tracks.empty()) {
    for (PhraseInstance* p : instances) {
      // Stopping here relies on the instances being ordered by position.
      if (p->GetPos() > hi) break;
      if (ends_after(p)) AuditionInstanceRange(lo, hi, p, chord, scale);
    }
    return;
  }
  // One node serves all tracks. It is looked up at the first track with a composition; tracks
  // before that use the editor's own chord and scale.
  CompositionNode* node = nullptr;
  bool node_taken = false;
  for (Track* track : tracks) {
    if (!node_taken && track->GetComposition() != nullptr) {
      // The later end of the range decides the harmony for all of it.
      node = track->GetComposition()->NodeAtClamped(hi, kAuditionNodeLevel);
      node_taken = true;
    }
    ::Chord chord_fallback = chord;
    ::Scale scale_fallback = scale;
    // The fallbacks are local copies in the loop body, so c and s stay valid if the node hands one
    // back.
    const ::Chord& c = node != nullptr ? node->EffectiveChord(chord_fallback) : chord;
    const ::Scale& s = node != nullptr ? node->EffectiveScale(scale_fallback) : scale;
    for (int32_t i = 0; i < track->CountPhrases(); i++) {
      PhraseInstance* p = track->PhraseAt(i);
      if (p == nullptr) continue;
      if (p->GetPos() > hi) break;
      if (ends_after(p)) AuditionInstanceRange(lo, hi, p, c, s);
    }
  }
}

// Sounds the notes whose start lies in the range, one callback per note.
void UIPhraseEditor::AuditionInstanceRange(int32_t from, int32_t to, PhraseInstance* instance,
                                           const ::Chord& c, const ::Scale& s) {
  UIWindowBase* window = EffectiveWindow();
  if (window == nullptr || GetMusicContext(window) == nullptr || instance == nullptr) return;
  PhraseNoteList* list = NoteListOf(instance);
  if (list == nullptr) return;
  ::Chord working = c;
  for (int32_t i = 0; i < list->CountEvents(); i++) {
    // A copy, so resolving the pitch does not write to the phrase's event.
    PhraseNoteEvent e = list->EventAt(i);
    const int64_t start = int64_t(instance->GetPos()) + e.start;
    if (start < from) continue;
    // The end is exclusive: ranges 0 to 10 and 10 to 20 sound a note at 10 once. The break needs
    // events ordered by start.
    if (start >= to) break;
    if (ResolveNotePitch(e, &working, &s, false, true, 0, 0, true) < 0) continue;
    Instrument* instrument = nullptr;
    int32_t channel = 0;
    float tempo = kAuditionTempo;
    if (on_note_audition) on_note_audition(&instrument, &channel, &tempo);
    if (on_audition_notes)
      on_audition_notes(
          {AuditionNote{-1, list->EventAt(i).length, uint8_t(list->EventAt(i).note_rendered),
                        uint8_t(AccentLevelToVelocity(e.level))}});
  }
}
