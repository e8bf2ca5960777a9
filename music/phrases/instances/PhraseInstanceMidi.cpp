// Accent velocities on a track, rendering only the rhythm, and a placed
// phrase written as a Standard MIDI File.
#include <climits>
#include <cstring>

#include "music/midifile/MidiFileWriter.h"
#include "music/notes/automation/MVMIDIEventList.h"
#include "music/phrases/harmony/HarmonyContext.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/instances/PhraseTrack.h"
#include "music/phrases/processors/PhraseProcessor.h"

namespace {

// Looks up the velocity of an accent level, rebuilds a phrase's notes from its rhythm, and exports
// one phrase as a MIDI file. The export generates the phrase, resolves its pitches and applies
// note levels, then gives the writer a callback that comes back into the phrase to write its
// track. The track step takes its events from the phrase as the earlier steps left it, so their
// order matters.
constexpr int32_t kTicksPerBeat = 256;
constexpr int32_t kPlainAccentVelocity = 100;
constexpr float kPercentToVelocity = 1.27f;
constexpr uint8_t kTrackNameMeta = 3;
constexpr char kFileText[] = "MIDI saved in Melovane";
constexpr int32_t kMidiNotes = 128;

// Engine ticks (256 a quarter) as file ticks (96 a quarter).
int32_t FileTick(int64_t tick) {
  // Three eighths is 96/256: tick 256 becomes 96, and tick 100 becomes 300 >> 3 = 37, rounded
  // down. The 64-bit parameter keeps the product from overflowing on large ticks.
  return int32_t((tick * 3) >> 3);
}

// The writer calls a plain function, so the phrase travels as an untyped context; the cast holds
// only while WriteMidiFile passes a PhraseInstance there.
int32_t WritePhraseTrack(MidiWriter& writer, int32_t /*track*/, void* context) {
  return static_cast<PhraseInstance*>(context)->WriteMidiTrack(writer);
}

}  // namespace

// Levels below 128 are velocities already and pass through; higher ones are accent codes. The
// Expression parameter is read at the phrase's start, not at a note's tick, so an accent has one
// value throughout the phrase. A setting of 80 percent gives 80 * 1.27 = 101.6, cut to 101.
int32_t PhraseInstance::GetAccentVelocity(uint8_t level) const {
  if (level < 128) return level;
  if (track == nullptr) return AccentLevelToVelocity(level);
  const PhraseProcessor* expression = track->FindVariation("Expression");
  if (expression == nullptr) return AccentLevelToVelocity(level);
  const char* label = level == PhraseNoteEvent::kStrongAccent   ? "Strong Accent"
                      : level == PhraseNoteEvent::kMediumAccent ? "Medium Accent"
                      : level == PhraseNoteEvent::kWeakAccent   ? "Weak Accent"
                                                                : nullptr;
  if (label == nullptr) return kPlainAccentVelocity;
  for (int32_t i = 0; i < expression->CountParams(); i++)
    if (expression->ParamAt(i)->label == label)
      return int32_t(expression->GetParamValue(i, pos) * kPercentToVelocity);
  return kPlainAccentVelocity;
}

void PhraseInstance::RenderRhythm(HarmonyContext* context, PhraseDef* target, bool apply_settings) {
  if (!phrase_def.rhythm_processor) return;
  // Without a context the rhythm sees no chords or scales, only the
  // context's fallbacks.
  HarmonyContext local;
  if (context == nullptr) context = &local;
  phrase_def.rhythm_processor->Run(this, context);
  const int32_t beats = phrase_def.rhythm_processor->fixed_beats;
  // Four fixed beats make the rhythm 4 * 256 = 1024 ticks long; zero keeps the length the
  // processor left.
  if (beats != 0) phrase_def.rhythm_notes.TimeEdits().Resize(beats * kTicksPerBeat);
  PhraseDef* def = &phrase_def;
  // With a separate target, the settings and the final note replacement land there, and this
  // phrase's own notes stay as they were; its rhythm_notes have still been renewed.
  if (target != nullptr && target != &phrase_def) {
    target->CopyFrom(phrase_def, true);
    def = target;
  }
  if (apply_settings) def->ApplyRhythmSettings();
  def->notes = def->rhythm_notes;
}

status_t PhraseInstance::WriteMidiFile(const char* path, const Chord* chord, const Scale* scale,
                                       float tempo) {
  Generate(nullptr);
  ResolvePitches(0, GetEffectiveLength(), chord, scale, false, false, false);
  ApplyNoteLevels(false);
  return ::WriteMidiFile(path, 1, int32_t(ClampMidiTempo(tempo)), WritePhraseTrack, this, nullptr,
                         kFileText, 4, 4);
}

int32_t PhraseInstance::WriteMidiTrack(MidiWriter& writer) {
  MVMIDIEventList events;
  EmitMidiEvents(0, INT32_MAX, &events);
  const PString& name = phrase_def.name;
  writer.WriteMetaEvent(0, kTrackNameMeta, reinterpret_cast<const uint8_t*>(name.Text()),
                        int32_t(strlen(name.Text())));
  bool sounding[kMidiNotes] = {};
  int32_t on_tick[kMidiNotes] = {};
  int32_t last = 0;
  // File events carry the time since the previous one, so each write moves `last` forward. Callers
  // must pass ticks in rising order, or the difference turns negative.
  auto write = [&](int32_t f, uint8_t status, uint8_t first, uint8_t second) {
    const uint8_t data[2] = {first, second};
    // Program changes and channel pressure carry one data byte.
    const bool one = status == MIDIEvent::kChannelPressure || status == MIDIEvent::kProgramChange;
    writer.WriteChannelEvent(f - last, status, 0, data, one ? 1 : 2);
    last = f;
  };
  for (int32_t i = 0; i < events.CountEvents(); i++) {
    const MIDIEvent& e = *events.EventAt(i);
    const int32_t f = FileTick(e.tick);
    uint8_t status = e.type;
    if (status == MIDIEvent::kCompactNoteOn) status = MIDIEvent::kNoteOn;
    if (status == MIDIEvent::kCompactNoteOff) status = MIDIEvent::kNoteOff;
    const uint8_t first = uint8_t(e.data0);
    const uint8_t second = uint8_t(e.data1);
    if (status == MIDIEvent::kNoteOn || status == MIDIEvent::kNoteOff) {
      const int32_t key = first & 0x7F;
      if (status == MIDIEvent::kNoteOn) {
        // A key struck again while sounding is released first, so the file never stacks two notes
        // on one key. With strikes at 0 and 256 and releases at 512 and 768, the file gets on 0,
        // off 96, on 96, off 192.
        if (sounding[key]) {
          if (e.tick == on_tick[key]) continue;
          write(f, MIDIEvent::kNoteOff, first, second);
        } else {
          sounding[key] = true;
          on_tick[key] = e.tick;
        }
      } else {
        // One release ends the key however many strikes overlapped, so a later release finds it
        // silent and is dropped.
        if (!sounding[key]) continue;
        sounding[key] = false;
      }
    }
    write(f, status, first, second);
  }
  // The notes still sounding end together at the phrase's end, or at once
  // when the last event lies beyond it.
  const int32_t final_tick = int32_t((3 * int64_t(phrase_def.length) - 3) >> 3);
  const int32_t at = final_tick > last ? final_tick : last;
  for (int32_t key = 0; key < kMidiNotes; key++) {
    if (!sounding[key]) continue;
    write(at, MIDIEvent::kNoteOff, uint8_t(key), 0);
  }
  return 0;
}
