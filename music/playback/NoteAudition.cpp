/*
 * Plays notes and phrases at once, outside song playback, by stamping MIDI events with sample
 * positions counted from the renderer's current one. The play methods convert ticks to samples,
 * turn the instrument into a kind and pass their events to Send, which queues them at the
 * synthesiser for SoundFont instruments or schedules them on the sequencer for the rest. Plug-in
 * instruments are left silent throughout. The note-off methods silence what was started here, and
 * some of them also discard events still waiting.
 */
#include "music/playback/NoteAudition.h"

#include "audio/engine/AudioRenderer.h"
#include "audio/engine/PlaybackEngine.h"
#include "audio/midi/MidiOutput.h"
#include "audio/midi/RTSequencer.h"
#include "audio/synth/SoundfontHost.h"
#include "music/composition/Composition.h"
#include "music/composition/Track.h"
#include "music/library/instruments/Instrument.h"
#include "music/notes/automation/MVMIDIEventList.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/notes/PhraseNoteList.h"
#include "music/playback/PlaybackRoad.h"

namespace {

bool IsPlugin(int32_t kind) {
  return kind == Instrument::kKindVsti || kind == Instrument::kKindVst3;
}

struct Packing {
  int32_t keyswitch;
  uint8_t keyswitch_velocity;
  int32_t controller;
  uint8_t value;
};

// Splits the word into four bytes, from the top: keyswitch key, its velocity, controller number,
// controller value. For example 0x24640740 gives key 36 at velocity 100 and controller 7 with
// value 64. Key and controller keep all 8 bits because 128 or more means that none is sent; a
// packing of 0 does send key 0 and controller 0.
Packing Unpack(uint32_t packing) {
  return Packing{int32_t(packing >> 24), uint8_t((packing >> 16) & 0x7F),
                 int32_t((packing >> 8) & 0xFF), uint8_t(packing & 0x7F)};
}

constexpr int32_t kMidiKeys = 128;
constexpr int32_t kResetChannels = 16;

}  // namespace

NoteAudition::NoteAudition(AudioRenderer& renderer)
    : renderer_(renderer), road_(DefaultPlaybackRoad()) {}

void NoteAudition::SetRoad(PlaybackRoad* road) {
  road_ = road ? road : DefaultPlaybackRoad();
}

// A quarter note is 256 ticks, so samples = ticks * 60 * rate / (256 * tempo), reduced here to 15
// and 64. At 44100 Hz and tempo 120, 256 ticks give 3840 * 44100 / 7680 = 22050 samples. The
// result is truncated toward zero, and negative ticks give negative offsets.
int64_t NoteAudition::TicksToSamples(int32_t ticks, int32_t rate, float tempo) {
  // The tick product wraps at 32 bits as the stored formula has it; the
  // divisor is single precision.
  int32_t product = int32_t(uint32_t(ticks) * 15u);
  float divisor = 64.0f * tempo;
  // Written as a negated comparison so that a NaN tempo takes the default as well as zero and
  // negative ones.
  if (!(divisor > 0.0f)) divisor = 64.0f * kDefaultTempo;
  double samples = double(int64_t(rate) * product) / double(divisor);
  return int64_t(samples);
}

// Zero has to be replaced because a MIDI note-on with velocity 0 counts as a note-off. Values
// above 127 are capped, so 200 becomes 127.
uint8_t NoteAudition::NoteVelocity(int32_t velocity) {
  if (velocity <= 0) return kDefaultVelocity;
  return velocity > 127 ? 127 : uint8_t(velocity);
}

// A synthesiser set on this object wins over the engine's. The result is null when neither exists,
// so callers check it.
SoundfontHost* NoteAudition::Synth() {
  if (synth_) return synth_;
  if (PlaybackEngine* engine = renderer_.Engine()) return engine->Synth();
  return nullptr;
}

RTSequencer* NoteAudition::Sequencer() {
  return renderer_.Sequencer();
}

MidiOutput* NoteAudition::Output() {
  return output_ ? output_ : MidiOutput::Instance();
}

int32_t NoteAudition::KindOf(const Instrument* preset) const {
  return preset ? preset->kind : Instrument::kKindMidi;
}

int32_t NoteAudition::KindOf(const Track& track) {
  return KindOf(road_->InstrumentOf(track));
}

// The synthesiser takes the low 32 bits of the time, the sequencer the full value. Without a
// synthesiser or sequencer the event is silently dropped.
void NoteAudition::Send(bool soundfont, int64_t time, uint8_t status, uint8_t channel,
                        uint8_t data1, uint8_t data2) {
  if (soundfont) {
    if (SoundfontHost* synth = Synth())
      synth->QueueEvent(uint32_t(time), status, channel, data1, data2);
    return;
  }
  if (RTSequencer* sequencer = Sequencer())
    sequencer->ScheduleMidi(time, true, &MidiOutput::SendEvent, Output(), status, channel, data1,
                            data2);
}

// At the same sample the keyswitch goes out first, then the controller, then the note, so that
// articulation and controller are set before the note starts. The note-off is scheduled right
// away, so the caller has nothing to release. A keyswitch on a MIDI instrument gets its note-off
// only if midi_keyswitch_off is set.
void NoteAudition::PlayNote(int32_t kind, uint8_t channel, int64_t on, int64_t off, int32_t key,
                            uint8_t velocity, uint32_t packing, bool midi_keyswitch_off) {
  if (IsPlugin(kind) || key < 0 || key >= kMidiKeys) return;
  bool soundfont = kind == Instrument::kKindSoundfont;
  Packing p = Unpack(packing);
  if (p.keyswitch < kMidiKeys) {
    Send(soundfont, on, MIDIEvent::kNoteOn, channel, uint8_t(p.keyswitch), p.keyswitch_velocity);
    if (soundfont)
      Send(true, on + kKeyswitchSamples, MIDIEvent::kNoteOff, channel, uint8_t(p.keyswitch), 0);
    else if (midi_keyswitch_off)
      Send(false, on + kKeyswitchSamples, MIDIEvent::kNoteOff, channel, uint8_t(p.keyswitch),
           kKeyswitchOffVelocity);
  }
  if (p.controller < kMidiKeys)
    Send(soundfont, on, MIDIEvent::kControlChange, channel, uint8_t(p.controller), p.value);
  Send(soundfont, on, MIDIEvent::kNoteOn, channel, uint8_t(key), velocity);
  Send(soundfont, off, MIDIEvent::kNoteOff, channel, uint8_t(key), 0);
}

// Events are stamped with renderer positions, so the synthesiser's clock is set to the same count
// before they are queued.
void NoteAudition::SyncSoundfontClock(Composition* /*composition*/) {
  if (SoundfontHost* synth = Synth()) synth->SyncClock(int32_t(renderer_.GetSamplePosition()));
}

void NoteAudition::AuditionTrackNote(Track* track, int32_t length, int32_t key, int32_t velocity,
                                     uint32_t packing) {
  SyncSoundfontClock(nullptr);
  PlayTrackNote(track, 0, length, key, velocity, packing);
}

void NoteAudition::PlayTrackNote(Track* track, int32_t start, int32_t length, int32_t key,
                                 int32_t velocity, uint32_t packing) {
  if (!track) return;
  Composition* song = track->GetComposition();
  // The start serves twice: as the song tick whose tempo is used and as the delay from now. A
  // negative delay is clamped to 0.
  float tempo = song ? song->TempoAt(start) : kDefaultTempo;
  int32_t rate = renderer_.SampleRate();
  int64_t on = renderer_.GetSamplePosition() + TicksToSamples(start < 0 ? 0 : start, rate, tempo);
  int64_t off = on + TicksToSamples(length, rate, tempo);
  PlayNote(KindOf(*track), uint8_t(track->GetMidiChannel()), on, off, key, NoteVelocity(velocity),
           packing, true);
}

void NoteAudition::PlayInstrumentNote(float tempo, const Instrument* preset, int32_t channel,
                                      int32_t start, int32_t length, int32_t key, int32_t velocity,
                                      uint32_t packing) {
  int32_t rate = renderer_.SampleRate();
  int64_t on = renderer_.GetSamplePosition() + TicksToSamples(start < 0 ? 0 : start, rate, tempo);
  int64_t off = on + TicksToSamples(length, rate, tempo);
  PlayNote(KindOf(preset), uint8_t(channel), on, off, key, NoteVelocity(velocity), packing, false);
}

// Sends no note-off for the key, which sounds until the caller releases it, for instance through
// InstrumentNotesOff. A SoundFont keyswitch is struck at a fixed velocity and released shortly
// after; a MIDI one uses the packed velocity and stays down.
void NoteAudition::StartInstrumentNote(const Instrument* preset, int32_t channel, int32_t key,
                                       int32_t velocity, uint32_t packing) {
  int32_t kind = KindOf(preset);
  if (IsPlugin(kind) || key < 0 || key >= kMidiKeys) return;
  bool soundfont = kind == Instrument::kKindSoundfont;
  int64_t p = renderer_.GetSamplePosition();
  uint8_t ch = uint8_t(channel);
  Packing pack = Unpack(packing);
  if (pack.keyswitch < kMidiKeys) {
    if (soundfont) {
      Send(true, p, MIDIEvent::kNoteOn, ch, uint8_t(pack.keyswitch), kStartKeyswitchVelocity);
      Send(true, p + kKeyswitchSamples, MIDIEvent::kNoteOff, ch, uint8_t(pack.keyswitch), 0);
    } else {
      Send(false, p, MIDIEvent::kNoteOn, ch, uint8_t(pack.keyswitch), pack.keyswitch_velocity);
    }
  }
  if (pack.controller < kMidiKeys)
    Send(soundfont, p, MIDIEvent::kControlChange, ch, uint8_t(pack.controller), pack.value);
  Send(soundfont, p, MIDIEvent::kNoteOn, ch, uint8_t(key), NoteVelocity(velocity));
}

void NoteAudition::SelectInstrument(const Instrument* preset, int32_t channel) {
  if (preset && preset->kind == Instrument::kKindMidi)
    Output()->SendProgram(channel, preset->program, preset->bank, preset->bank_lsb);
  SyncSoundfontClock(nullptr);
}

void NoteAudition::AllNotesOff(Composition* composition) {
  int64_t p = renderer_.GetSamplePosition();
  if (SoundfontHost* synth = Synth()) {
    // The queue is emptied before the releases below are queued; the other way round they would be
    // thrown away with it. A null composition gets only this part.
    synth->ClearQueue();
    synth->SyncClock(int32_t(p));
  }
  if (!composition) return;
  RTSequencer* sequencer = Sequencer();
  for (int32_t i = 0; i < composition->CountTracks(); i++) {
    Track* track = composition->TrackAt(i);
    if (track->GetKind() == Track::kFolderTrack) continue;
    int32_t kind = KindOf(*track);
    if (IsPlugin(kind)) continue;
    uint8_t channel = uint8_t(track->GetMidiChannel());
    if (kind == Instrument::kKindSoundfont)
      Send(true, p, MIDIEvent::kControlChange, channel, kAllNotesOff, 0);
    else if (sequencer)
      Send(false, sequencer->HostPosition(), MIDIEvent::kControlChange, channel, kAllNotesOff, 0);
  }
}

void NoteAudition::InstrumentNotesOff(const Instrument* preset, int32_t channel) {
  int64_t p = renderer_.GetSamplePosition();
  int32_t kind = KindOf(preset);
  if (IsPlugin(kind)) return;
  if (kind == Instrument::kKindSoundfont) {
    Send(true, p, MIDIEvent::kControlChange, uint8_t(channel), kAllNotesOff, 0);
    if (SoundfontHost* synth = Synth()) synth->DropQueuedEventsAfter(uint32_t(p));
    return;
  }
  if (RTSequencer* sequencer = Sequencer())
    Send(false, sequencer->HostPosition(), MIDIEvent::kControlChange, uint8_t(channel),
         kAllNotesOff, 0);
}

// Calls the output or synthesiser directly instead of going through Send, so the release is not
// timed and events already scheduled stay in place.
void NoteAudition::TrackNotesOff(Track* track) {
  if (!track) return;
  int32_t kind = KindOf(*track);
  int32_t channel = track->GetMidiChannel();
  if (kind == Instrument::kKindMidi) {
    Output()->ControlChange(channel, kAllNotesOff, 0);
  } else if (kind == Instrument::kKindSoundfont) {
    if (SoundfontHost* synth = Synth()) synth->ControlChange(channel, kAllNotesOff, 0);
  }
}

void NoteAudition::ResetAllChannels() {
  int64_t p = renderer_.GetSamplePosition();
  if (SoundfontHost* synth = Synth()) {
    synth->SyncClock(int32_t(p));
    for (int32_t channel = 0; channel < kResetChannels; channel++) synth->ResetChannel(channel);
    synth->DropQueuedEventsAfter(uint32_t(p));
  }
  RTSequencer* sequencer = Sequencer();
  if (!sequencer) return;
  int64_t host = sequencer->HostPosition();
  for (uint8_t controller : {kAllNotesOff, kAllSoundOff})
    for (int32_t channel = 0; channel < kResetChannels; channel++)
      Send(false, host, MIDIEvent::kControlChange, uint8_t(channel), controller, 0);
  sequencer->DropEventsAfter(host);
}

// Tempo is read once at the phrase's start, so tempo changes inside the phrase are not followed.
void NoteAudition::PlayPhrase(Track* track, PhraseInstance* phrase) {
  if (!track || !phrase || phrase->mute) return;
  Composition* song = track->GetComposition();
  float tempo = song ? song->TempoAt(phrase->pos) : kDefaultTempo;
  int32_t kind = KindOf(*track);
  if (IsPlugin(kind)) return;
  MVMIDIEventList list;
  road_->EmitPhraseEvents(*phrase, phrase->pos, phrase->pos + phrase->GetEffectiveLength() + 1,
                          &list);
  // Makes ticks relative to the phrase: with the phrase at 1024, an event at 1280 moves to 256.
  // The lead-in is subtracted later, when the sample time is computed.
  list.OffsetTimes(-phrase->pos);
  bool soundfont = kind == Instrument::kKindSoundfont;
  uint8_t channel = uint8_t(track->GetMidiChannel());
  int64_t p = renderer_.GetSamplePosition();
  int32_t rate = renderer_.SampleRate();
  int32_t lead_in = phrase->GetLeadIn();
  if (!list.Lock()) return;
  for (int32_t i = 0; i < list.CountEvents(); i++) {
    const MIDIEvent* event = list.EventAt(i);
    uint8_t status = event->type;
    // Compact note types become ordinary status bytes first, so the switch below accepts them.
    // Types it does not list are skipped.
    if (status == MIDIEvent::kCompactNoteOn) status = MIDIEvent::kNoteOn;
    if (status == MIDIEvent::kCompactNoteOff) status = MIDIEvent::kNoteOff;
    switch (status) {
      case MIDIEvent::kNoteOn:
      case MIDIEvent::kNoteOff:
      case MIDIEvent::kKeyPressure:
      case MIDIEvent::kControlChange:
      case MIDIEvent::kChannelPressure:
      case MIDIEvent::kPitchBend:
        break;
      default:
        continue;
    }
    int64_t time = p + TicksToSamples(event->tick - lead_in, rate, tempo);
    Send(soundfont, time, status, channel, uint8_t(event->data0 & 0x7F),
         uint8_t(event->data1 & 0x7F));
  }
  list.Unlock();
}

void NoteAudition::PlayPhraseNotes(const Instrument* preset, int32_t channel,
                                   const PhraseNoteList& notes, float tempo) {
  int32_t kind = KindOf(preset);
  if (IsPlugin(kind)) return;
  bool soundfont = kind == Instrument::kKindSoundfont;
  int64_t p = renderer_.GetSamplePosition();
  int32_t rate = renderer_.SampleRate();
  for (int32_t i = 0; i < notes.CountEvents(); i++) {
    const PhraseNoteEvent& note = notes.EventAt(i);
    if (note.note_rendered < 0 || note.note_rendered >= kMidiKeys) continue;
    int64_t on = p + TicksToSamples(note.start, rate, tempo);
    // The end is converted from its own tick, not added to the start sample, so a note ending
    // where another begins gets exactly the same sample despite truncation.
    int64_t off = p + TicksToSamples(note.start + note.length, rate, tempo);
    uint8_t key = uint8_t(note.note_rendered);
    Send(soundfont, on, MIDIEvent::kNoteOn, uint8_t(channel), key,
         NoteVelocity(AccentLevelToVelocity(note.level)));
    Send(soundfont, off, MIDIEvent::kNoteOff, uint8_t(channel), key, 0);
  }
}
