/*
 * Turns a live instrument into a copy of a preset and makes the attached outputs play it. The
 * assigning methods share one pattern: release the old SoundFont slot, copy all fields, then
 * restore what belongs to the live instrument, namely its channel pointer, and clear the plug-in
 * pointer and slot that came with the copy. After that a SoundFont is loaded or a MIDI program
 * sent, depending on the kind and the method. A slot stands for one reference, so each successful
 * load needs exactly one release.
 */
#include "music/library/instruments/Instrument.h"

#include <atomic>

#include "music/library/instruments/InstrumentDatabase.h"
#include "music/library/instruments/InstrumentOutputs.h"
#include "platform/FileAccess.h"

namespace {

// Every new instrument points here until it is given another channel, so writing through such a
// pointer changes the channel for all of them.
int32_t gSharedChannel = 0;
// Channels of owner-less auditions, code -1 first.
int32_t gAuditionChannels[6] = {31, 30, 29, 28, 27, 26};
// The atomic covers only the pointer. Whoever detaches the outputs must keep the object alive
// until no thread uses a pointer it has already fetched.
std::atomic<InstrumentOutputs*> gOutputs{nullptr};

const char* const kFunctionNames[6] = {"Solo",        "Harmony",  "Bass",
                                       "Percussion", "Arpeggiated", "Sound FX"};

const char* const kProgramNames[128] = {
    "Acoustic Piano", "Bright Piano", "Electric Grand Piano", "Honky-tonk Piano",
    "Electric Piano 1", "Electric Piano 2", "Harpsichord", "Clavi", "Celesta", "Glockenspiel",
    "Music Box", "Vibraphone", "Marimba", "Xylophone", "Tubular Bell", "Dulcimer",
    "Drawbar Organ", "Percussive Organ", "Rock Organ", "Church organ", "Reed organ", "Accordion",
    "Harmonica", "Tango Accordion", "Nylon Guitar", "Steel Guitar", "Jazz Guitar",
    "Clean Guitar", "Muted Guitar", "Overdriven Guitar", "Distortion Guitar",
    "Guitar harmonics", "Acoustic Bass", "Electric Bass (finger)", "Electric Bass (pick)",
    "Fretless Bass", "Slap Bass 1", "Slap Bass 2", "Synth Bass 1", "Synth Bass 2", "Violin",
    "Viola", "Cello", "Double bass", "Tremolo Strings", "Pizzicato Strings", "Orchestral Harp",
    "Timpani", "String Ensemble 1", "String Ensemble 2", "Synth Strings 1", "Synth Strings 2",
    "Voice Aahs", "Voice Oohs", "Synth Voice", "Orchestra Hit", "Trumpet", "Trombone", "Tuba",
    "Muted Trumpet", "French horn", "Brass Section", "Synth Brass 1", "Synth Brass 2",
    "Soprano Sax", "Alto Sax", "Tenor Sax", "Baritone Sax", "Oboe", "English Horn", "Bassoon",
    "Clarinet", "Piccolo", "Flute", "Recorder", "Pan Flute", "Blown Bottle", "Shakuhachi",
    "Whistle", "Ocarina", "Lead 1 (square)", "Lead 2 (sawtooth)", "Lead 3 (calliope)",
    "Lead 4 (chiff)", "Lead 5 (charang)", "Lead 6 (voice)", "Lead 7 (fifths)",
    "Lead 8 (bass + lead)", "Pad 1 (new age)", "Pad 2 (warm)", "Pad 3 (polysynth)",
    "Pad 4 (choir)", "Pad 5 (bowed)", "Pad 6 (metallic)", "Pad 7 (halo)", "Pad 8 (sweep)",
    "FX 1 (rain)", "FX 2 (soundtrack)", "FX 3 (crystal)", "FX 4 (atmosphere)",
    "FX 5 (brightness)", "FX 6 (goblins)", "FX 7 (echoes)", "FX 8 (sci-fi)", "Sitar", "Banjo",
    "Shamisen", "Koto", "Kalimba", "Bagpipe", "Fiddle", "Shanai", "Tinkle Bell", "Agogo Bells",
    "Steel Drums", "Woodblock", "Taiko Drum", "Melodic Tom", "Synth Drum", "Reverse Cymbal",
    "Guitar Fret Noise", "Breath Noise", "Seashore", "Bird Tweet", "Telephone Ring",
    "Helicopter", "Applause", "Gunshot"};

// FIFOs and devices never reach the synthesiser, which would read them forever.
int32_t LoadPresetSoundfont(InstrumentOutputs* outputs, int32_t folder_index, const char* file) {
  if (outputs == nullptr) return -1;
  const char* folder = outputs->SoundfontFolderAt(folder_index);
  if (folder == nullptr || file == nullptr) return -1;
  PString path(folder);
  // The joined path serves only the test below; the load itself takes the folder index and the
  // file name.
  if (path.Length() > 0 && path.LastChar() != '/') path.AppendChar('/');
  path.AppendText(file);
  if (platform::KindOf(path.Text()) != platform::EntryKind::kFile) return -1;
  return outputs->LoadSoundfont(folder_index, file);
}

bool HoldsSlot(const Instrument& instrument) {
  // Both fields count: once kind is changed to something else, ReleaseSoundfont no longer gives
  // the slot back. Release before touching kind.
  return instrument.kind == Instrument::kKindSoundfont && instrument.soundfont_slot >= 0;
}

}  // namespace

void SetInstrumentOutputs(InstrumentOutputs* outputs) {
  gOutputs.store(outputs);
}

InstrumentOutputs* GetInstrumentOutputs() {
  return gOutputs.load();
}

const char* InstrumentFunctionName(int32_t index, int32_t* bit) {
  // The cast turns a negative index into a large number, so one comparison rejects both ends.
  // Index 3 gives "Percussion" and bit 8, matching kFunctionPercussion.
  if (uint32_t(index) >= 6) return nullptr;
  if (bit != nullptr) *bit = 1 << index;
  return kFunctionNames[index];
}

const char* GeneralMidiProgramName(int32_t program) {
  if (program < 0 || program > 127) return "No PRG";
  return kProgramNames[program];
}

Instrument::Instrument() : channel(&gSharedChannel) {}

Instrument::~Instrument() {
  ReleaseSoundfont();
}

// Overwrites the slot without releasing it and copies the other's slot without a reference of its
// own. A caller whose instrument may hold a slot releases it first, and resets the copied slot
// afterwards so that one reference is not released twice.
Instrument* Instrument::CopyFrom(const Instrument& other) {
  if (&other == this) return this;
  name = other.name;
  record = other.record;
  category = other.category;
  function = other.function;
  chord = other.chord;
  program = other.program;
  bank = other.bank;
  bank_lsb = other.bank_lsb;
  kind = other.kind;
  soundfont_folder = other.soundfont_folder;
  file = other.file;
  chunk = other.chunk;
  chunk_channel = other.chunk_channel;
  plugin = other.plugin;
  soundfont_slot = other.soundfont_slot;
  has_midi_bank = other.has_midi_bank;
  channel = other.channel;
  kept_kind = other.kept_kind;
  return this;
}

void Instrument::ReleaseSoundfont() {
  if (!HoldsSlot(*this)) return;
  // Only attached outputs hand out slots.
  if (InstrumentOutputs* outputs = GetInstrumentOutputs())
    outputs->ReleaseSoundfont(soundfont_slot);
  // Resetting the slot makes a second call harmless, such as the one from the destructor.
  soundfont_slot = -1;
}

void Instrument::Assign(const Instrument* preset, const void* owner, int32_t audition_code) {
  // No preset clears just the two texts; kind, channel and a held slot stay as they are.
  if (preset == nullptr) {
    name = "";
    file = "";
    return;
  }
  if (preset == this) return;
  int32_t* kept_channel = channel;
  // Plug-ins are not loaded here: the description is copied and the instrument ends without a
  // plug-in or a slot.
  if (preset->kind == kKindVsti || preset->kind == kKindVst3) {
    ReleaseSoundfont();
    CopyFrom(*preset);
    plugin = nullptr;
    soundfont_slot = -1;
    channel = kept_channel;
    return;
  }
  InstrumentOutputs* outputs = GetInstrumentOutputs();
  int32_t kept_slot = -1;
  // The shared SoundFont gets its new reference before the old one goes, so
  // it is never unloaded between the two presets.
  if (kind == kKindSoundfont && preset->kind == kKindSoundfont &&
      soundfont_folder == preset->soundfont_folder && file == preset->file) {
    // If this load fails, kept_slot stays negative and the load is tried once more after the copy.
    kept_slot = LoadPresetSoundfont(outputs, soundfont_folder, file.Text());
  }
  ReleaseSoundfont();
  CopyFrom(*preset);
  channel = kept_channel;
  plugin = nullptr;
  soundfont_slot = -1;
  if (kind == kKindSoundfont) {
    // Code -1 picks index 0 and channel 31, code -6 index 5 and channel 26. The instrument goes on
    // pointing at that channel in later assignments.
    if (owner == nullptr && audition_code <= -1 && audition_code >= -6)
      channel = &gAuditionChannels[-audition_code - 1];
    soundfont_slot =
        kept_slot >= 0 ? kept_slot : LoadPresetSoundfont(outputs, soundfont_folder, file.Text());
    // A slot of 0 or more also proves that outputs is not null, because LoadPresetSoundfont
    // answers -1 without outputs. The call below relies on this.
    if (soundfont_slot < 0) return;
    if (*channel < kNoChannel)
      outputs->SelectSoundfontProgram(soundfont_slot, program, bank, *channel);
    return;
  }
  // A MIDI program goes out only for an audition without an owner; for an owned instrument the
  // fields are set and nothing is sent.
  if (kind == kKindMidi && owner == nullptr && audition_code < 0) {
    // Low bytes: -1 becomes 255, which the output does not send.
    if (outputs != nullptr)
      outputs->SendMidiProgram(*channel & 0xFF, program & 0xFF, bank & 0xFF, bank_lsb & 0xFF);
  }
}

// The simpler form of Assign: no audition channels and no MIDI output. The old slot goes before
// the new load, so a SoundFont used by both presets may be unloaded and loaded again.
void Instrument::AssignAndReload(const Instrument* preset) {
  if (preset == nullptr) {
    name = "";
    file = "";
    return;
  }
  if (preset == this) return;
  int32_t* kept_channel = channel;
  ReleaseSoundfont();
  CopyFrom(*preset);
  channel = kept_channel;
  plugin = nullptr;
  soundfont_slot = -1;
  if (kind != kKindSoundfont) return;
  InstrumentOutputs* outputs = GetInstrumentOutputs();
  soundfont_slot = LoadPresetSoundfont(outputs, soundfont_folder, file.Text());
  if (soundfont_slot >= 0) outputs->SelectSoundfontProgram(soundfont_slot, program, bank, *channel);
}

void Instrument::AssignFromSet(const char* set_name, const Instrument* preset) {
  if (set_name == nullptr) {
    name = "";
    return;
  }
  ReleaseSoundfont();
  // A given preset is used as it is, and the set name then matters only by not being null.
  // Otherwise the set's representative preset is looked up.
  if (preset == nullptr) {
    InstrumentDatabase* database = GlobalInstrumentDatabase;
    if (database != nullptr) preset = database->FindPreset(set_name, nullptr);
  }
  if (preset != nullptr && preset != this) {
    int32_t* kept_channel = channel;
    CopyFrom(*preset);
    channel = kept_channel;
  }
  // This method loads nothing, so the instrument describes the preset but holds no slot. If no
  // preset was found, the old description stays.
  plugin = nullptr;
  soundfont_slot = -1;
}
