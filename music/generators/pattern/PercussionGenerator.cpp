/*
 * Builds a percussion phrase by running each lane's own rhythm generator and copying the hits,
 * restyled by the lane's note code, into the shared note list. GeneratePercussion clears that list
 * before the first lane, because lanes only append and drop hits beyond its length, and sorts it
 * after the last. The Phrase Morpher part declares parameters only, and its run does nothing.
 */
#include "music/generators/pattern/PercussionGenerator.h"

#include <algorithm>

#include "music/generators/rhythm/RhythmCommon.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/notes/PhraseNoteList.h"
#include "music/phrases/processors/PercussionLane.h"
#include "music/phrases/processors/PhraseProcessor.h"

namespace {

constexpr int32_t kControlLanes = 23;
constexpr int32_t kLowestOctave = -10;
constexpr int32_t kTopNote = 127;

}  // namespace

void DescribePercussionGenerator(PhraseProcessor* processor) {
  processor->name = "Percussion Generator";
  processor->kind_flags = PhraseProcessor::kKindPercussion | PhraseProcessor::kKindKeepsHistory;
  processor->run = GeneratePercussion;
  ProcessorParam* ui = AddOptionParam(processor, "complexui", "UI", "", kControlLanes, 100, 1);
  ui->min = 1;
}

void RenderPercussionLane(const PercussionLane& lane, PhraseInstance* instance,
                          HarmonyContext* context) {
  if (lane.muted || !lane.rhythm) return;
  // A scratch instance per lane keeps the lane's rhythm apart from the other lanes and from the
  // target's own rhythm notes.
  PhraseInstance hits;
  hits.SetLength(instance->GetLength());
  lane.rhythm->Run(&hits, context);
  PhraseNoteList& rhythm = hits.GetPhraseDef().rhythm_notes;
  // Limited before the multiplication, so the period stays within the working length; 0 leaves the
  // rhythm as generated.
  const int32_t beats =
      std::clamp(lane.rhythm->fixed_beats, 0, kMaxWorkingLength / kTicksPerQuarter);
  if (beats != 0) {
    const int32_t period = beats * kTicksPerQuarter;
    // Hits are cut at the period and later ones removed before the repeat, so only the first
    // period is copied on. Three fixed beats in a 4/4 phrase thus start again on beats 1, 4 and 3
    // of successive bars' beats.
    rhythm.TimeEdits().ClipToLength(period, false);
    rhythm.MarkRangeDeleted(period, kMaxWorkingLength);
    rhythm.PurgeDeleted();
    // An instance without a length of its own falls back to that of its definition.
    const int32_t target = hits.GetLength() != 0 ? hits.GetLength() : hits.GetPhraseDef().length;
    rhythm.TimeEdits().RepeatPattern(period, std::min(target, kMaxWorkingLength));
  }
  // Shifting after the repeat moves the whole lane by the same amount; doing it earlier would push
  // hits across the period's cut.
  if (lane.offset != 0) rhythm.TimeEdits().ShiftEvents(0, lane.offset);
  const int32_t code = lane.note;
  PhraseNoteEvent hit;
  // Bass codes are negative as well, so they must be tested before the chord codes.
  if (code < kLaneLowestChordCode) {
    hit.flags = kLaneBassFlags;
    // Code -10 gives -10 + 9 = -1, one octave down; codes of -19 and below all stay at -10.
    hit.octave = int8_t(std::max(code - kLaneLowestChordCode, kLowestOctave));
  } else if (code < 0) {
    hit.flags = kLaneChordFlags;
    // Codes -1 to -9 become chord note indexes 0 to 8.
    hit.note_index = int8_t(-code - 1);
  } else {
    // A code above the MIDI range is held at its top, not wrapped.
    hit.flags = kLaneDrumFlags;
    hit.note_index = int8_t(std::min(code, kTopNote));
  }
  PhraseNoteList& notes = instance->GetPhraseDef().notes;
  // At least 1, so that a hit at tick 0 still passes in a phrase of length 0.
  const int64_t end = std::max<int64_t>(notes.Length(), 1);
  for (int32_t i = 0; i < rhythm.CountEvents(); i++) {
    const PhraseNoteEvent& beat = rhythm.EventAt(i);
    // A shift may move hits out of the phrase: they are not played.
    if (beat.IsDeleted() || beat.start < 0 || beat.start >= end) continue;
    // The copy brings over the beat's start, length and level; only its pitch designation and
    // flags are replaced.
    PhraseNoteEvent e = beat;
    e.flags = hit.flags;
    e.note_index = hit.note_index;
    e.steps = 0;
    e.semitones = 0;
    e.octave = hit.octave;
    notes.AppendEvent(e);
  }
}

void GeneratePercussion(PhraseProcessor* processor, PhraseInstance* instance,
                        HarmonyContext* context) {
  // Without lanes the phrase keeps its old notes, as the clearing comes after this test.
  if (instance == nullptr || !processor->lanes) return;
  PhraseNoteList& notes = instance->GetPhraseDef().notes;
  notes.Clear(std::max(instance->GetLength(), 0));
  for (int32_t i = 0; i < processor->lanes->CountItems(); i++)
    RenderPercussionLane(*processor->lanes->ItemAt(i), instance, context);
  notes.SortByStart();
}

void DescribePhraseMorpher(PhraseProcessor* processor) {
  processor->name = "Phrase Morpher";
  processor->kind_flags = PhraseProcessor::kKindKeepsHistory;
  processor->run = GeneratePhraseMorpher;
  ProcessorParam* source =
      AddOptionParam(processor, "src", "Source phrase", "", kControlSlider, 1, 0);
  source->flags = ProcessorParam::kDisplayBit6;
  source->caps = 0;
  // Addresses the source parameter by index, which holds only while it is the first one added.
  processor->ClearParamEnvelope(0);
  source->curve.ReplacePoint(0, 0.0f);
  // The text before the first bar is the title; seven choices follow, values 0 to 6, and the
  // default 0 keeps notes in time.
  AddOptionParam(processor, "hsnap",
                 "Quantization|Disable Note Movement In Time|1/4|1/8|1/16|1/32|1/64|1/128",
                 "Specify how horizontally moving notes are quantized.\nPlease note that allowing "
                 "notes to move in time will\nchange the rhythm, so it is best to disable it if "
                 "that is\nnot what you want.",
                 kControlShortChoice, 6, 0);
  AddOptionParam(processor, "vsnap",
                 "Vertical Movement|Disable Vertical Note Movement|Snap To Semitones|Snap To Scale",
                 "Specify if vertically moving notes are allowed.\nWhen snapped to scale the notes "
                 "will guaranteed to be scale notes.",
                 kControlShortChoice, 1, 1);
  AddOptionParam(processor, "pair", "Pair Note Additions And Removals",
                 "When checked adding a target note and removing a\nsource note will be paired to "
                 "happen at the same time\n(as much as other conditions allow)\nThis results "
                 "smoother transition.",
                 kControlSwitch, 1, 1);
  AddOptionParam(processor, "chord2gether", "Handle Chord Notes Together",
                 "When checked chord notes with no offset will be\nhandled (added or removed) "
                 "together.",
                 kControlSwitch, 1, 0);
  AddOptionParam(processor, "xpose", "Apply Automatic Transposition",
                 "Specify if transposition is applied to the generated phrases.\nWhen applying "
                 "transposition, the highest note of the source phrase\nwill approximate the "
                 "highest note of the target phrase.\nThis setting is ignored when guitar chords "
                 "are used.",
                 kControlSwitch, 1, 1);
}

void GeneratePhraseMorpher(PhraseProcessor*, PhraseInstance*, HarmonyContext*) {}
