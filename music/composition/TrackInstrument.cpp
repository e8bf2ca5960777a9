/*
 * Gives a track its instrument and MIDI channel and keeps the SoundFont output in step with them.
 * An assignment settles the channel first, ties the instrument to the track's channel field, and
 * then checks whether the result can play. If it cannot, an alert is posted and a fallback
 * instrument takes its place. Changes of instrument, gain and channel end in one push to the
 * output, which does nothing for folder tracks and other kinds of instrument.
 */
#include <atomic>

#include "framework/app/PApplication.h"
#include "framework/app/PMessage.h"
#include "framework/support/FourCC.h"
#include "music/composition/Composition.h"
#include "music/composition/Track.h"
#include "music/library/database/MusicLibraries.h"
#include "music/library/instruments/InstrumentDatabase.h"
#include "music/library/instruments/InstrumentOutputs.h"
#include "music/phrases/instances/PhraseInstance.h"

namespace {
constexpr uint32_t kAlertWhat = FrameworkTag("Alrt");
// Channels count from 0 here, so this is MIDI channel 10, the percussion channel of General MIDI.
constexpr int32_t kPercussionChannel = 9;
constexpr int32_t kLastChannel = 15;
constexpr int32_t kDefaultProgram = 0;
constexpr const char* kLoadFailedTitle = "Plug-in could not be loaded";

std::atomic<Track::MidiInputRoute> gMidiInputRoute{nullptr};

// A percussion preset counts as outside the sets when it has no record, when there is no database
// to ask, or when its record has no set name.
bool IsPercussionOutsideSets(const Instrument& preset) {
  if (preset.kind != Instrument::kKindMidi) return false;
  if ((preset.function & Instrument::kFunctionPercussion) == 0) return false;
  if (preset.record == nullptr || GlobalInstrumentDatabase == nullptr) return true;
  return GlobalInstrumentDatabase->SetNameOfRecord(preset.record).Length() == 0;
}

// Why the live instrument cannot play the preset; empty when it can.
PString AssignmentError(const Instrument& live, const Instrument& preset) {
  PString error;
  switch (preset.kind) {
    case Instrument::kKindVsti:
    case Instrument::kKindVst3:
      // Plug-ins are never loaded by this program.
      error.SetTo("The plug-in instrument \"");
      error.AppendText(preset.name.Text());
      error.AppendText("\" is not available.");
      break;
    case Instrument::kKindSoundfont:
      // The slot is read from the live instrument, so the preset must have been assigned before
      // this check.
      if (live.soundfont_slot < 0) {
        error.SetTo("The SoundFont \"");
        error.AppendText(preset.file.Text());
        error.AppendText("\" could not be loaded.");
      }
      break;
    default:
      break;
  }
  return error;
}

// Posted, never shown here: the caller may be any thread.
void PostLoadFailure(const PString& error) {
  if (gApplication == nullptr) return;
  PString text(kLoadFailedTitle);
  text.AppendText("\n");
  text.AppendText(error.Text());
  PMessage alert(kAlertWhat);
  alert.AddString("s:msg", text);
  gApplication->PostMessage(alert);
}
}  // namespace

// A channel of 0 or more wins. With a negative one, a pending choice is made once from the preset,
// and otherwise the track keeps its channel. False means that the fallback was assigned, not that
// the track has no instrument.
bool Track::SetInstrument(const Instrument* preset, int32_t channel) {
  if (channel >= 0) {
    midiChannel = channel;
  } else if (channelPending) {
    channelPending = false;
    if (preset != nullptr) {
      if (IsPercussionOutsideSets(*preset))
        midiChannel = kPercussionChannel;
      else if (composition != nullptr)
        midiChannel = composition->FreeMidiChannel(preset->kind, this);
      else
        midiChannel =
            preset->kind == Instrument::kKindMidi || preset->kind == Instrument::kKindSoundfont
                ? 0
                : kLastChannel;
    }
  }
  // The instrument holds a pointer into this track, so a later change of midiChannel reaches it
  // without a new assignment.
  instrument.channel = &midiChannel;
  if (preset == nullptr) return true;
  instrument.Assign(preset, this, 0);
  const PString error = AssignmentError(instrument, *preset);
  if (error.Length() == 0) {
    // Stored one higher than the preset's number, with 0 for none: 0 becomes 1, 127 becomes 128,
    // and -1 or 128 becomes 0.
    program = preset->program >= 0 && preset->program < 128 ? preset->program + 1 : 0;
    // The assignment chose the program on the channel.
    PushSoundfontChannel(false);
    return true;
  }
  PostLoadFailure(error);
  AssignDefaultInstrument(preset);
  return false;
}

void Track::AssignDefaultInstrument(const Instrument* failed) {
  // The database's preset itself: a copy would carry its SoundFont slot
  // without the reference.
  const Instrument* fallback =
      GlobalInstrumentDatabase != nullptr ? GlobalInstrumentDatabase->DefaultInstrument() : nullptr;
  Instrument made;
  // If the database's default is the very preset that failed, a General MIDI instrument is built
  // instead, so the failure is not repeated.
  if (fallback == nullptr || fallback == failed) {
    InstrumentDatabase::MakeGeneralMidiInstrument(kDefaultProgram, &made);
    fallback = &made;
  }
  instrument.Assign(fallback, this, 0);
  instrument.channel = &midiChannel;
  program = instrument.program >= 0 && instrument.program < 128 ? instrument.program + 1 : 0;
  PushSoundfontChannel(false);
}

void Track::ReloadInstrument(const Instrument* preset) {
  if (preset == nullptr) return;
  instrument.channel = &midiChannel;
  instrument.AssignAndReload(preset);
  const PString error = AssignmentError(instrument, *preset);
  if (error.Length() != 0) {
    // Silence would be the only sign of it otherwise.
    PostLoadFailure(error);
    AssignDefaultInstrument(preset);
  }
  // Filled only while empty, and after a failure with the name of the fallback.
  if (nameTemplate.Length() == 0) nameTemplate = instrument.name;
  PushSoundfontChannel(false);
}

void Track::SetGain(float value) {
  gain = value;
  PushSoundfontChannel(false);
}

void Track::SetMidiChannel(int32_t channel) {
  midiChannel = channel;
  // The new channel has not been given this instrument's program yet, so it is selected along with
  // the gain.
  PushSoundfontChannel(true);
}

// A channel keeps the last gain given to it, whichever song gave it: each
// binding gives the track's own, or the next song on the channel plays at
// the level of the one before.
void Track::PushSoundfontChannel(bool select_program) {
  if (kind == kFolderTrack || instrument.kind != Instrument::kKindSoundfont) return;
  InstrumentOutputs* outputs = GetInstrumentOutputs();
  if (outputs == nullptr) return;
  if (select_program && instrument.soundfont_slot >= 0 && midiChannel >= 0 &&
      midiChannel < Instrument::kNoChannel)
    outputs->SelectSoundfontProgram(instrument.soundfont_slot, instrument.program, instrument.bank,
                                    midiChannel);
  outputs->SetSoundfontGain(midiChannel, gain);
}

void Track::SetMidiInputRoute(MidiInputRoute route) {
  gMidiInputRoute.store(route);
}

void Track::SetInputArmed(bool value) {
  inputArmed = value;
  // Loaded once, so the test and the call use the same pointer even if another thread changes the
  // route between them. Disarming calls the route with nulls.
  if (MidiInputRoute route = gMidiInputRoute.load())
    route(value ? this : nullptr, value ? &instrument : nullptr, nullptr);
}

// Appends to `out` without clearing it; the track still owns the phrases.
void Track::SelectedPhrases(std::vector<PhraseInstance*>& out) const {
  for (PhraseInstance* phrase : phrases)
    if (phrase != nullptr && phrase->selected != 0) out.push_back(phrase);
}
