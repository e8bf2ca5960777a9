// A phrase definition's notes as a plain list, their lanes and their
// level curves, and the definition's automation lanes.
#include "music/notes/NoteList.h"
#include "music/notes/automation/AutomationCurve.h"
#include "music/notes/automation/AutomationLaneList.h"
#include "music/phrases/instances/PhraseDef.h"
#include "music/phrases/processors/PhraseProcessor.h"

namespace {

constexpr uint8_t kLevelCurveDensity = AutomationCurve::kDensityFixedEvents;

// Every curve value in the file goes through this conversion, so the curves hold a fraction of
// full velocity and not the raw level byte: a level that maps to velocity 127 gives 1.0, one that
// maps to 64 about 0.504.
float LevelFraction(uint8_t level) {
  return float(AccentLevelToVelocity(level)) / 127.0f;
}

// A new level curve, or the existing one emptied.
AutomationCurve* FreshLevelCurve(std::unique_ptr<AutomationCurve>& curve) {
  // The owner keeps the same curve object across rebuilds, so a pointer returned earlier still
  // refers to the current curve. The density is set only at creation; callers set the channel each
  // time.
  if (curve) {
    curve->Clear();
  } else {
    curve = std::make_unique<AutomationCurve>(AutomationCurve::kNoteLevels);
    curve->density = kLevelCurveDensity;
  }
  return curve.get();
}

}  // namespace

AutomationCurve* PhraseNoteEvent::MakeLevelCurve(uint8_t channel) {
  AutomationCurve* curve = FreshLevelCurve(level_curve);
  curve->SetPoint(0, LevelFraction(level));
  curve->channel = channel;
  return curve;
}

NoteList PhraseDef::ToNoteList() const {
  NoteList out(length);
  for (int32_t i = 0; i < notes.CountEvents(); i++) {
    const PhraseNoteEvent& e = notes.EventAt(i);
    NoteEvent& n = out.AddEvent(e.start, e.length, e.note_index, LevelFraction(e.level));
    n.semi = e.semitones;
    n.octave = e.octave;
    // The id is the note's index in this definition, which leads back to the source note as long
    // as the definition's notes are not reordered or removed.
    n.id = i;
    n.flags = (e.IsSelected() ? NoteEvent::kSelected : 0) | (e.IsLocked() ? NoteEvent::kLocked : 0);
  }
  return out;
}

void PhraseDef::CollectNoteLanes(PhraseNoteList* list, uint8_t controller,
                                 std::vector<AutomationCurve*>& out,
                                 const PhraseNoteEvent* excluded) {
  // The result replaces what the vector held. Its pointers are borrowed from the notes, which go
  // on owning the lanes.
  out.clear();
  PhraseNoteList& from = list != nullptr ? *list : notes;
  for (int32_t i = 0; i < from.CountEvents(); i++) {
    PhraseNoteEvent& e = from.EventAt(i);
    // The excluded note is matched by address, so it has to be an element of the list being
    // walked; an equal copy would not be skipped.
    if (&e == excluded || e.lanes == nullptr) continue;
    AutomationCurve* lane = e.lanes->FindLane(controller);
    if (lane == nullptr) continue;
    lane->SetOrigin(e.start);
    out.push_back(lane);
  }
}

AutomationLaneList* PhraseDef::CopyAutomationFrom(const PhraseDef* other) {
  automation_lanes.reset();
  if (other != nullptr && other->automation_lanes)
    automation_lanes = std::make_unique<AutomationLaneList>(*other->automation_lanes);
  return automation_lanes.get();
}

void PhraseDef::ClearAutomation() {
  automation_lanes.reset();
}

AutomationCurve* PhraseDef::BuildLevelCurve(bool merge, PhraseNoteList* list, uint8_t channel) {
  AutomationCurve* curve = FreshLevelCurve(level_curve);
  // A phrase with a generator, a rhythm processor or the generated flag gets an empty curve,
  // though still with its channel set.
  if (!generator && !rhythm_processor && (flags & kGenerated) == 0) {
    PhraseNoteList& from = list != nullptr ? *list : notes;
    for (int32_t i = 0; i < from.CountEvents(); i++) {
      PhraseNoteEvent& e = from.EventAt(i);
      const float value = LevelFraction(e.level);
      if (!merge) {
        curve->SetPointWithData(e.start, value, false, &e, &e.level, 0);
        continue;
      }
      // When merging, notes that start together share one point and the loudest wins in whichever
      // order they come: 0.5 and 0.8 at one tick leave 0.8.
      const int32_t at = curve->IndexOfPoint(e.start);
      if (at >= 0) {
        if (curve->points[at].value < value) curve->points[at].value = value;
      } else {
        curve->SetPoint(e.start, value);
      }
    }
  }
  curve->channel = channel;
  return curve;
}
