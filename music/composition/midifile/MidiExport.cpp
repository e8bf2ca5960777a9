/*
 * Writes a composition, or one of its tracks, to a MIDI file, and can also dump the rendered
 * events as text. The export entry points take the document lock, update the layout and store the
 * track choice and tick range in the export fields. Export then hands WriteMidiFile a callback
 * that leads to WriteTrackMidi, which reads those fields, so they must be set first. Each track is
 * regenerated and rendered over the whole song; the range is cut out only while the events are
 * written.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "framework/storage/FileHelpers.h"
#include "music/composition/Composition.h"
#include "music/composition/detail/EngineFlags.h"
#include "music/composition/Track.h"
#include "music/library/instruments/InstrumentDatabase.h"
#include "music/phrases/instances/PhraseInstance.h"

namespace {
constexpr int32_t kMetaTrackName = 0x03;
constexpr int32_t kBankSelect = 0;
constexpr int32_t kBankSelectLsb = 32;
constexpr int32_t kGeneralMidiPresets = 128;
// Channels count from 0 here, so this is the channel MIDI users know as 10.
constexpr int32_t kDrumChannel = 9;

int32_t WriteTrackThunk(MidiWriter& writer, int32_t track, void* context) {
  return static_cast<Composition*>(context)->WriteTrackMidi(writer, track);
}

// File ticks (96 a quarter) from the export start.
int64_t FileTick(int64_t tick, int64_t start) {
  // 96 / 256 is 3 / 8, hence the factor and the shift. The difference is taken before rounding
  // down: tick 300 from start 256 gives (900 - 768) >> 3 = 16.
  return (tick * 3 - start * 3) >> 3;
}

// A delta never goes back in time: the var-len writer cannot hold one.
int32_t Delta(int64_t to, int64_t from) {
  // The upper limit is the largest value that four var-len bytes of 7 bits can carry.
  return int32_t(std::clamp<int64_t>(to - from, 0, 0x0FFFFFFF));
}
}  // namespace

// Rebuilds the phrases of one track before it is rendered, so that the output does not depend on
// what playback generated earlier.
void Composition::RegenerateForExport(Track* track) {
  track->InvalidateAll(true);
  track->GeneratePhrases();
  // Ghosts waiting on tracks not generated yet: a whole pass serves them.
  if (!track->pendingPhrases.empty()) {
    track->WidenDirtyRange(0, kEndOfSong);
    GenerateTracks();
  }
}

status_t Composition::Export(const char* path, int32_t track_count) {
  const TimeSignature sig = root_->EffectiveTimeSignature();
  const int32_t unit = sig.beat_unit;
  // The signature is accepted or replaced as a pair: 7 beats over a unit of 3 becomes 4/4, not
  // 7/4.
  const bool valid = sig.beats >= 1 && sig.beats <= 16 &&
                     (unit == 1 || unit == 2 || unit == 4 || unit == 8 || unit == 16);
  const int32_t numerator = valid ? sig.beats : 4;
  const int32_t denominator = valid ? unit : 4;
  const int32_t tempo = int32_t(root_->EffectiveTempo());
  // Gets the same tempo and signature as the writer below, so that the later changes and the
  // opening values start from one basis.
  const MidiConductorEvents changes = CollectConductorChanges(tempo, numerator, denominator);
  return WriteMidiFile(path, track_count, tempo, WriteTrackThunk, this, &changes, title_.Text(),
                       numerator, denominator);
}

status_t Composition::ExportMidi(const char* path, int32_t from, int32_t to, bool with_programs) {
  // Another thread's document is not written, and the caller hears so.
  if (!MayEnter()) return kError;
  PAutoLock hold(lock);
  UpdateLayout();
  // Track -1 makes WriteTrackMidi pick tracks by index and skip silenced ones.
  SetExportRange(-1, from, to, with_programs);
  return Export(path, CountTracks());
}

status_t Composition::ExportChannelMidi(const char* path, int32_t track_id, int32_t from,
                                        int32_t to, bool with_programs) {
  if (!MayEnter()) return kError;
  PAutoLock hold(lock);
  UpdateLayout();
  // With a track id set, WriteTrackMidi ignores the index and does not test for silence, so a
  // muted track can still be exported alone.
  SetExportRange(track_id, from, to, with_programs);
  return Export(path, 1);
}

void Composition::SetExportRange(int32_t track_id, int32_t from, int32_t to, bool with_programs) {
  export_with_programs = with_programs;
  export_track = track_id;
  export_marked_only = false;
  // An empty or reversed range, such as 0 to 0, stands for the whole song.
  if (from >= to) {
    from = 0;
    to = root_->length;
  }
  export_start = from;
  export_end = to;
}

status_t Composition::ExportTrackMidi(const char* path, Track* track, bool with_programs) {
  if (!MayEnter() || track == nullptr) return kError;
  PAutoLock hold(lock);
  UpdateLayout();
  export_with_programs = with_programs;
  export_track = track->GetId();
  export_marked_only = true;
  int32_t start = 0;
  int32_t end = 0;
  // Without a marked range both ends stay 0 and no notes are written. The fields are set directly
  // because SetExportRange would turn that empty range into the whole song.
  if (!track->MarkedRange(&start, &end)) start = end = 0;
  export_start = start;
  export_end = end;
  return Export(path, 1);
}

int32_t Composition::WriteTrackMidi(MidiWriter& writer, int32_t index) {
  Track* track = nullptr;
  if (export_track >= 0) {
    track = TrackById(export_track);
    if (track == nullptr) return 0;
  } else {
    track = TrackAt(index);
    // Returning here writes nothing at all for the track, not even its name.
    if (track == nullptr || track->GetId() == Track::kIgnoresSolo || track->IsSilenced()) return 0;
  }
  RegenerateForExport(track);
  // A list of its own: the track's lists belong to the player, whose
  // cached windows must keep their events.
  MVMIDIEventList own;
  MVMIDIEventList* list = &own;
  if (export_marked_only)
    track->RenderMarkedEvents(0, kEndOfSong, list);
  else
    track->RenderEvents(0, kEndOfSong, list, false);

  // Kept in a variable because a drum track may change it below, and the notes must then follow
  // the program to the new channel.
  int32_t channel = track->GetMidiChannel() & 0x0F;
  const PString name = track->DisplayName();
  writer.WriteMetaEvent(0, kMetaTrackName, reinterpret_cast<const uint8_t*>(name.Text()),
                        name.Length());
  const Instrument& instrument = track->GetInstrument();
  if (export_with_programs && !gEngineExternalEvents.load()) {
    bool write = false;
    if (instrument.kind == Instrument::kKindMidi) {
      // On the drum channel a MIDI instrument sends neither bank nor program.
      write = channel != kDrumChannel;
    } else if (instrument.kind == Instrument::kKindSoundfont) {
      if (track->GetKind() == Track::kDrumTrack) channel = kDrumChannel;
      int32_t presets = 0;
      // The callback, when set, takes precedence over the database. With neither, the count stays
      // 0 and no program is written.
      if (count_soundfont_presets)
        presets = count_soundfont_presets(instrument);
      else if (GlobalInstrumentDatabase != nullptr)
        presets = GlobalInstrumentDatabase->CountPresetsInFileOf(&instrument);
      // A soundfont needs at least 128 presets for its bank and program to be written; 127 is not
      // enough.
      write = presets >= kGeneralMidiPresets;
    }
    if (write) {
      // Both bank controllers go out ahead of the program change, because a MIDI receiver applies
      // a bank only when the next program change arrives. Values outside 0 to 127 do not fit a
      // data byte and are left out.
      if (instrument.bank >= 0 && instrument.bank <= 127) {
        const uint8_t data[2] = {uint8_t(kBankSelect), uint8_t(instrument.bank)};
        writer.WriteChannelEvent(0, MIDIEvent::kControlChange, channel, data, 2);
      }
      if (instrument.bank_lsb >= 0 && instrument.bank_lsb <= 127) {
        const uint8_t data[2] = {uint8_t(kBankSelectLsb), uint8_t(instrument.bank_lsb)};
        writer.WriteChannelEvent(0, MIDIEvent::kControlChange, channel, data, 2);
      }
      if (instrument.program >= 0) {
        const uint8_t data[1] = {uint8_t(instrument.program)};
        writer.WriteChannelEvent(0, MIDIEvent::kProgramChange, channel, data, 1);
      }
    }
  }

  const int64_t start = export_start;
  const int64_t end = export_end;
  bool sounding[128] = {};
  int32_t began[128] = {};
  int64_t last = 0;
  if (list->Lock()) {
    for (int32_t i = 0; i < list->CountEvents(); i++) {
      const MIDIEvent& e = *list->EventAt(i);
      // Compact note types are mapped to the plain ones; for the rest, the low four bits, which
      // hold the channel, are masked off.
      int32_t status = e.type == MIDIEvent::kCompactNoteOn    ? MIDIEvent::kNoteOn
                       : e.type == MIDIEvent::kCompactNoteOff ? MIDIEvent::kNoteOff
                                                              : e.type & 0xF0;
      // A note ending exactly at the range end keeps its own note-off (the
      // song's last note would otherwise lose its final tick).
      const bool closes_at_end = status == MIDIEvent::kNoteOff && e.tick == end;
      if (e.tick < start || (e.tick >= end && !closes_at_end)) continue;
      if (status < MIDIEvent::kNoteOff || status >= 0xF0) continue;
      const int64_t t = FileTick(e.tick, start);
      const uint8_t data[2] = {uint8_t(e.data0 & 0x7F), uint8_t(e.data1 & 0x7F)};
      const int32_t key = data[0];
      if (status == MIDIEvent::kNoteOff) {
        // A note-off whose note-on lay before the range, or was already closed, has nothing to
        // end.
        if (!sounding[key]) continue;
        sounding[key] = false;
      } else if (status == MIDIEvent::kNoteOn) {
        if (sounding[key]) {
          // A second note-on for the same key at the tick where the note began is a duplicate and
          // is dropped.
          if (began[key] == e.tick) continue;
          // A key struck again while sounding is closed first, so it never has two open notes in
          // the file. With key 60 on at ticks 0 and 128, the file gets a note-off and a new
          // note-on together at file tick 48.
          writer.WriteChannelEvent(Delta(t, last), MIDIEvent::kNoteOff, channel, data, 2);
          writer.WriteChannelEvent(0, MIDIEvent::kNoteOn, channel, data, 2);
          last = t;
          continue;
        }
        sounding[key] = true;
        began[key] = e.tick;
      }
      // Program change and channel pressure carry one data byte in MIDI, the other channel
      // messages two.
      const int32_t length =
          status == MIDIEvent::kProgramChange || status == MIDIEvent::kChannelPressure ? 1 : 2;
      writer.WriteChannelEvent(Delta(t, last), status, channel, data, length);
      last = t;
    }
    list->Unlock();
  }
  bool first = true;
  for (int32_t key = 0; key < 128; key++) {
    if (!sounding[key]) continue;
    const uint8_t data[2] = {uint8_t(key), 0};
    // Notes still open are closed one engine tick before the range end. For 0 to 1024 that is 3069
    // >> 3 = 383, where a note-off of their own at the end would land on 384.
    const int64_t close = (end * 3 - start * 3 - 3) >> 3;
    // Only the first closing event carries the waiting time; the rest follow at delta 0 and so
    // fall on the same tick.
    writer.WriteChannelEvent(first ? Delta(close, last) : 0, MIDIEvent::kNoteOff, channel, data, 2);
    first = false;
  }
  return 0;
}

// Lists every track, silenced or not, over the whole song; the export fields play no part.
PString Composition::DumpEventsText() {
  UpdateLayout();
  PString out;
  char line[160];
  for (int32_t i = 0; i < CountTracks(); i++) {
    Track* track = TrackAt(i);
    RegenerateForExport(track);
    MVMIDIEventList own;
    MVMIDIEventList* list = &own;
    track->RenderEvents(0, kEndOfSong, list, false);
    const int32_t channel = track->GetMidiChannel();
    snprintf(line, sizeof line, "Track %d: midi_channel=%d  length=%d (%d beats)\n", i, channel,
             root_->length, root_->length >> 8);
    out.AppendText(line);
    if (channel != kDrumChannel) {
      snprintf(line, sizeof line, "%d: PRGCHG  ch%d  data[0]=%u\n", 0, channel,
               unsigned(track->GetInstrument().program));
      out.AppendText(line);
    }
    // If the list cannot be locked, the track keeps its heading lines but shows no events.
    if (!list->Lock()) continue;
    int64_t previous = 0;
    for (int32_t k = 0; k < list->CountEvents(); k++) {
      const MIDIEvent& e = *list->EventAt(k);
      // Other events show their status, so controllers are not read as
      // note-offs.
      char kind[16];
      if (e.type == MIDIEvent::kCompactNoteOn || e.type == MIDIEvent::kNoteOn)
        snprintf(kind, sizeof kind, "note on");
      else if (e.type == MIDIEvent::kCompactNoteOff || e.type == MIDIEvent::kNoteOff)
        snprintf(kind, sizeof kind, "note off");
      else
        snprintf(kind, sizeof kind, "status %02X", unsigned(e.type));
      // Prints the distance from the previous event at 96 a quarter, rounding each step down by
      // itself. Steps of 100 ticks print as 37 each, so three add up to 111, while the export
      // places tick 300 at 112.
      snprintf(line, sizeof line, "%ld: %s  ch%d  data[0]=%u  data[1]=%u\n",
               long(((int64_t(e.tick) - previous) * 96) >> 8), kind, channel, unsigned(e.data0),
               unsigned(uint32_t(e.data1)));
      out.AppendText(line);
      previous = e.tick;
    }
    list->Unlock();
  }
  return out;
}

status_t Composition::DumpEvents(const char* path) {
  if (path == nullptr) return kError;
  const PString text = DumpEventsText();
  const int32_t n = text.Length();
  // A short write counts as a failure too.
  return WriteFileBytes(path, text.Text(), n) == n ? kOk : kError;
}
