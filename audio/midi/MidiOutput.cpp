/*
 * Sends MIDI to one sequencer port and receives it from another through a shared SequencerClient,
 * which is opened on first need. Channel messages are built by small senders that pass through
 * SendShort and SendLong, and a per-key table of channel bits remembers sounding notes so they can
 * be released one by one. Input bytes take the opposite path: the client calls OnBytes, the parser
 * assembles messages and OnMessage passes them to a single listener. The process-wide output is
 * either made on demand by Instance or reference-counted by Acquire and Release, and both kinds
 * share one slot under gSlotLock.
 */
#include "audio/midi/MidiOutput.h"

#include <cstring>

#include "audio/midi/detail/MidiDeviceSlots.h"
#include "audio/midi/MidiInputManager.h"
#include "audio/midi/RTSequencer.h"
#include "framework/app/PClock.h"
#include "platform/alsa/SequencerClient.h"

namespace {

constexpr const char* kNoDevice = "None";
// The sequencer's own loopback port: never a sensible default, as it plays
// nothing by itself.
constexpr const char* kThroughPort = "Midi Through";
constexpr const char* kClientName = "Quorl";

constexpr uint8_t kNoteOffStatus = 0x80;
constexpr uint8_t kNoteOnStatus = 0x90;
constexpr uint8_t kControlStatus = 0xB0;
constexpr uint8_t kProgramStatus = 0xC0;
constexpr uint8_t kPressureStatus = 0xD0;
constexpr uint8_t kPitchBendStatus = 0xE0;
constexpr uint8_t kQuarterFrameStatus = 0xF1;
constexpr uint8_t kSongPositionStatus = 0xF2;
constexpr uint8_t kSongSelectStatus = 0xF3;
constexpr uint8_t kStopStatus = 0xFC;
constexpr uint8_t kBankMsbController = 0;
constexpr uint8_t kBankLsbController = 32;
// Lies outside the controller range 0 to 127, so it cannot clash with a real partner number.
constexpr uint8_t kNoPartner = 0xFF;

// Controllers 0 to 31 carry the coarse half of a 14-bit value and their fine half sits 32 higher:
// 7 gives 39. From 32 upwards there is no partner.
uint8_t DefaultPartner(int32_t controller) {
  return controller >= 0 && controller < 32 ? uint8_t(controller + 32) : kNoPartner;
}

// An entry's id is its position in this listing, and both OpenById methods use it to index a
// listing of their own. A null client gives empty results and 0.
int32_t ListPorts(SequencerClient* client, bool writable, std::vector<MidiDeviceEntry>* list,
                  std::vector<SequencerPortInfo>* ports) {
  std::vector<SequencerPortInfo> found;
  if (client) client->ListPorts(writable, &found);
  if (list) {
    for (size_t i = 0; i < found.size(); i++)
      list->push_back({int32_t(i), PString(found[i].name.c_str())});
  }
  if (ports) *ports = found;
  return int32_t(found.size());
}

// Guards the four variables below. It is recursive, so a thread that already holds it may still
// call Instance or Existing.
std::recursive_mutex gSlotLock;
MidiOutput* gInstance = nullptr;
// Counts Acquire calls not yet matched by Release; Instance does not add to it.
int32_t gReferences = 0;
bool gCounted = false;  // the instance belongs to Acquire/Release
// Instances replaced by a counted one: kept (callers may still hold them)
// and reachable, so they are not reported as leaks.
std::vector<MidiOutput*>* gRetired = nullptr;

}  // namespace

std::recursive_mutex& MidiDeviceSlotLock() {
  return gSlotLock;
}

// ---------------------------------------------------------------- time code

Timecode SplitTimecode(int64_t time) {
  // Time is in units of 1/10000 second, and negative times count as 0. A frame is 417 units, so a
  // second holds frames 0 to 23, and subframes are hundredths of a frame. For example, 12345678
  // gives 0 h, 20 min, 34 s with 5678 units left, which is frame 13 and subframe 61.
  if (time < 0) time = 0;
  Timecode t;
  t.hours = int32_t(time / 36000000);
  t.minutes = int32_t(time % 36000000 / 600000);
  t.seconds = int32_t(time % 600000 / 10000);
  t.frames = int32_t(time % 10000 / 417);
  t.subframes = int32_t(time % 10000 % 417 * 100 / 417);
  return t;
}

Timecode SplitTimecodeSeconds(double seconds) {
  return SplitTimecode(int64_t(seconds * 10000));
}

Timecode SplitTimecodeTicks(int64_t ticks, double tempo) {
  // Written as a negation so that a NaN tempo is caught along with zero and negative ones.
  if (!(tempo > 0)) return SplitTimecode(0);
  // With the tempo in beats per minute this makes 256 ticks a beat: 512 ticks at 120 give 10000
  // units, one second.
  return SplitTimecode(int64_t(double(ticks) * 2343.75 / tempo));
}

// ---------------------------------------------------------------- output

MidiOutput::MidiOutput(std::unique_ptr<SequencerClient> client)
    : fClient(std::move(client)), fClientTried(fClient != nullptr) {
  for (auto& mask : fHeld) mask.store(0);
}

MidiOutput::~MidiOutput() {
  if (fClient) fClient->DisconnectOutput();
}

MidiOutput* MidiOutput::Instance() {
  std::lock_guard<std::recursive_mutex> hold(gSlotLock);
  if (!gInstance) gInstance = new MidiOutput();  // lives until the process ends
  return gInstance;
}

MidiOutput* MidiOutput::Existing() {
  std::lock_guard<std::recursive_mutex> hold(gSlotLock);
  return gInstance;
}

// Only the first reference uses the client passed in; later ones get the existing instance and
// their client is dropped. The first reference replaces even an instance that Instance made
// earlier.
MidiOutput* MidiOutput::Acquire(std::unique_ptr<SequencerClient> client) {
  std::lock_guard<std::recursive_mutex> hold(gSlotLock);
  if (gReferences++ > 0) return gInstance;
  MidiOutput* previous = gInstance;
  gInstance = new MidiOutput(std::move(client));
  gCounted = true;
  if (previous) {
    // Nobody sends through it any more: it must not keep a device or feed
    // the input manager a second copy of the input.
    previous->fInput.SetListener(nullptr, nullptr);
    previous->fInput.Stop();
    previous->Open(kNoDevice);
    if (!gRetired) gRetired = new std::vector<MidiOutput*>();
    gRetired->push_back(previous);
  }
  MidiInputManager::AdoptOutput(gInstance);
  return gInstance;
}

void MidiOutput::Release() {
  MidiOutput* doomed = nullptr;
  {
    std::lock_guard<std::recursive_mutex> hold(gSlotLock);
    if (gReferences <= 0) return;
    // Only the last reference goes on. The slot is emptied under the lock, so a later Instance or
    // Acquire makes a new output instead of finding the one being deleted.
    if (--gReferences > 0 || !gCounted) return;
    doomed = gInstance;
    gInstance = nullptr;
    gCounted = false;
    // From here on no input message reaches the manager through it.
    doomed->fInput.SetListener(nullptr, nullptr);
  }
  // Done after the lock is given up, so other threads can use the slot while the input
  // disconnects.
  doomed->fInput.Stop();
  delete doomed;
}

// Opening is tried once. After a failure this keeps returning null, which the callers see as an
// empty port list. A client given to the constructor counts as tried and is used as it is.
SequencerClient* MidiOutput::Client() {
  if (!fClient && !fClientTried) {
    fClientTried = true;
    fClient = OpenAlsaSequencerClient(kClientName);
  }
  return fClient.get();
}

int32_t MidiOutput::ListOutputDevices(std::vector<MidiDeviceEntry>* list) {
  return ListPorts(Client(), true, list, nullptr);
}

int32_t MidiOutput::ListInputDevices(std::vector<MidiDeviceEntry>* list) {
  return ListPorts(Client(), false, list, nullptr);
}

void MidiOutput::DefaultOutputName(PString* name) {
  if (!name) return;
  std::vector<MidiDeviceEntry> list;
  ListOutputDevices(&list);
  if (list.empty()) {
    name->SetTo(kNoDevice);
    return;
  }
  // Only the first port is tested, by substring. If it is the loopback, the second port is taken,
  // or no device when there is none.
  if (!strstr(list[0].name.Text(), kThroughPort)) {
    *name = list[0].name;
    return;
  }
  if (list.size() > 1)
    *name = list[1].name;
  else
    name->SetTo(kNoDevice);
}

void MidiOutput::DefaultInputName(PString* name) {
  if (!name) return;
  std::vector<MidiDeviceEntry> list;
  ListInputDevices(&list);
  if (list.empty())
    name->SetTo("");
  else
    *name = list[0].name;
}

// The "None" name closes the output. An unknown name is an error and leaves the current connection
// alone; among ports with equal names the first wins.
status_t MidiOutput::Open(const char* name) {
  if (!name) return kError;
  if (strcmp(name, kNoDevice) == 0) {
    std::lock_guard<std::mutex> guard(fSendMutex);
    if (fOutputOpen && fClient) fClient->DisconnectOutput();
    fOutputOpen = false;
    fOutputId = kNone;
    return kOk;
  }
  std::vector<MidiDeviceEntry> list;
  ListOutputDevices(&list);
  for (const MidiDeviceEntry& entry : list) {
    // OpenById takes fSendMutex itself, and that mutex is not recursive, so it must not be held
    // here.
    if (strcmp(entry.name.Text(), name) == 0) return OpenById(entry.id);
  }
  return kError;
}

status_t MidiOutput::OpenById(int32_t id) {
  std::vector<SequencerPortInfo> ports;
  ListPorts(Client(), true, nullptr, &ports);
  // Without a client the listing is empty, so this check also keeps a null fClient from being used
  // below.
  if (id < 0 || size_t(id) >= ports.size()) return kError;
  std::lock_guard<std::mutex> guard(fSendMutex);
  if (fOutputOpen) {
    if (fOutputId == id) return kOk;
    fClient->DisconnectOutput();
    fOutputOpen = false;
  }
  // If the connection fails, the id stays set but fOutputOpen is false, so a repeated call with
  // the same id tries again instead of returning early.
  fOutputId = id;
  if (fClient->ConnectOutput(ports[size_t(id)].client, ports[size_t(id)].port) != 0) return kError;
  fOutputOpen = true;
  return kOk;
}

void MidiOutput::SendShort(uint8_t status, uint8_t data1, uint8_t data2) {
  // Data bytes must stay below 0x80, or a receiver would read them as a status.
  uint8_t bytes[3] = {status, uint8_t(data1 & 0x7F), uint8_t(data2 & 0x7F)};
  size_t size = 3;
  // The length follows from the status: 0xC3 sends two bytes and 0x93 three. System messages
  // differ one by one, so 0xF2 sends three, 0xF1 and 0xF3 two, and the rest, such as 0xFC, one.
  switch (status & 0xF0) {
    case kProgramStatus:
    case kPressureStatus:
      size = 2;
      break;
    case 0xF0:
      size = status == kSongPositionStatus                                  ? 3
             : status == kQuarterFrameStatus || status == kSongSelectStatus ? 2
                                                                            : 1;
      break;
  }
  SendLong(bytes, size);
}

void MidiOutput::SendLong(const uint8_t* bytes, size_t size) {
  // Keeps whole messages from different threads apart and the connection from changing during a
  // send. With no open device the bytes are silently dropped.
  std::lock_guard<std::mutex> guard(fSendMutex);
  if (fOutputOpen && fClient) fClient->Send(bytes, size);
}

void MidiOutput::SetHeld(int32_t channel, int32_t key, bool on) {
  // Keys and channels come from files and devices: out-of-range ones have
  // no place in the table.
  if (key < 0 || key > 127 || channel < 0 || channel > 15) return;
  // Bit n stands for channel n, so channel 9 is 0x200. The atomic update leaves the other
  // channels' bits intact when several threads change the same key.
  uint16_t bit = uint16_t(1u << channel);
  if (on)
    fHeld[key].fetch_or(bit);
  else
    fHeld[key].fetch_and(uint16_t(~bit));
}

uint16_t MidiOutput::HeldMask(int32_t key) const {
  return key >= 0 && key < 128 ? fHeld[key].load() : 0;
}

// The slot's status carries no channel; it is merged in at the end. Note events update the held
// table before they are sent.
void MidiOutput::SendEvent(EventSlot* slot) {
  if (!slot || !slot->target) return;
  auto* output = static_cast<MidiOutput*>(slot->target);
  uint8_t channel = slot->channel & 15;
  switch (slot->status) {
    case kNoteOnStatus:
      output->SetHeld(slot->channel, slot->data1, true);
      break;
    case kNoteOffStatus:
      output->SetHeld(slot->channel, slot->data1, false);
      break;
    case kControlStatus:
      // Not forwarded as a controller: the notes recorded as held get a note-off each instead.
      if (slot->data1 == kMidiAllNotesOff) {
        if (slot->channel < 16) output->ReleaseChannelNotes(0, slot->channel);
        return;
      }
      break;
    case kMidiPseudoMachineCommand:
    case kMidiPseudoQuarterFrames:
    case kMidiPseudoLocate:
    case kMidiPseudoFullTimecode:
      output->SendPseudo(*slot);
      return;
  }
  output->SendShort(uint8_t(slot->status | channel), slot->data1, slot->data2);
}

// The song position these events carry has no time in this system: the
// messages say 0 (plus a start offset, also 0 here).
void MidiOutput::SendPseudo(const EventSlot& slot) {
  Timecode t = SplitTimecode(0);
  uint8_t h = uint8_t(t.hours & 0x7F), m = uint8_t(t.minutes & 0x7F);
  uint8_t s = uint8_t(t.seconds & 0x7F), f = uint8_t(t.frames & 0x7F);
  uint8_t sub = uint8_t(t.subframes & 0x7F);
  switch (slot.status) {
    case kMidiPseudoFullTimecode: {
      // A universal real-time message to every device (the second 0x7F). The hours byte has no
      // rate bits set, which MIDI time code reads as 24 frames a second, in line with
      // SplitTimecode.
      const uint8_t bytes[] = {0xF0, 0x7F, 0x7F, 0x01, 0x01, h, m, s, f, 0xF7};
      SendLong(bytes, sizeof(bytes));
      break;
    }
    case kMidiPseudoQuarterFrames: {
      const uint8_t values[4] = {f, s, m, h};
      // Each value goes out as two nibbles, low one first, with the piece number in the upper half
      // of the data byte. Minutes of 27 (0x1B) would become 0x4B and 0x51.
      for (int32_t piece = 0; piece < 8; piece++) {
        uint8_t nibble = piece % 2 == 0 ? values[piece / 2] & 0x0F : values[piece / 2] >> 4;
        SendShort(kQuarterFrameStatus, uint8_t(piece * 16 + nibble), 0);
      }
      break;
    }
    case kMidiPseudoLocate: {
      // The second 0x06 is the number of bytes that follow it before the closing 0xF7: the 0x01
      // and the five time fields. It must change if fields are added or removed.
      const uint8_t bytes[] = {0xF0, 0x7F, 0x7F, 0x06, 0x44, 0x06, 0x01, h, m, s, f, sub, 0xF7};
      SendLong(bytes, sizeof(bytes));
      break;
    }
    case kMidiPseudoMachineCommand: {
      // data1 is the machine-control command; the mask keeps it from being taken for a status byte
      // that ends the message early.
      const uint8_t bytes[] = {0xF0, 0x7F, 0x7F, 0x06, uint8_t(slot.data1 & 0x7F), 0xF7};
      SendLong(bytes, sizeof(bytes));
      break;
    }
  }
}

void MidiOutput::NoteOn(int32_t channel, int32_t key, int32_t velocity) {
  SetHeld(channel, key, true);
  SendShort(uint8_t(kNoteOnStatus | (channel & 15)), uint8_t(key), uint8_t(velocity));
}

void MidiOutput::NoteOff(int32_t channel, int32_t key, int32_t velocity) {
  SetHeld(channel, key, false);
  SendShort(uint8_t(kNoteOffStatus | (channel & 15)), uint8_t(key), uint8_t(velocity));
}

void MidiOutput::ControlChange(int32_t channel, int32_t controller, int32_t value) {
  SendShort(uint8_t(kControlStatus | (channel & 15)), uint8_t(controller), uint8_t(value));
}

// Splits a 14-bit value and sends the fine half first. With the default partners, 8197 on
// controller 7 sends 5 on 39, then 64 on 7. An installed partner function replaces the default and
// must return 0xFF for a controller without a partner; then only the upper seven bits are sent.
void MidiOutput::ControlChange14(int32_t channel, int32_t controller, int32_t value) {
  PartnerFunction partner_of = fPartner.load();
  uint8_t partner = partner_of ? partner_of(controller) : DefaultPartner(controller);
  if (partner != kNoPartner) ControlChange(channel, partner, value & 0x7F);
  ControlChange(channel, controller, (value >> 7) & 0x7F);
}

void MidiOutput::PitchBend(int32_t channel, int32_t value) {
  // The value runs from 0 to 16383 with the low seven bits first; the centre, 8192, is sent as 0
  // and 64.
  SendShort(uint8_t(kPitchBendStatus | (channel & 15)), uint8_t(value & 0x7F),
            uint8_t((value >> 7) & 0x7F));
}

void MidiOutput::ChannelPressure(int32_t channel, int32_t value) {
  SendShort(uint8_t(kPressureStatus | (channel & 15)), uint8_t(value & 0x7F), 0);
}

void MidiOutput::SendProgram(int32_t channel, int32_t program, int32_t bank_msb, int32_t bank_lsb) {
  // Each part is judged as a signed byte, so -1 as well as 255 means "leave out". The bank must
  // precede the program, because receivers apply a bank selection at the next program change.
  if (int8_t(bank_msb) >= 0) ControlChange(channel, kBankMsbController, bank_msb);
  if (int8_t(bank_lsb) >= 0) ControlChange(channel, kBankLsbController, bank_lsb);
  if (int8_t(program) >= 0)
    SendShort(uint8_t(kProgramStatus | (channel & 15)), uint8_t(program), 0);
}

void MidiOutput::ReleaseChannelNotes(int32_t unused, int32_t channel) {
  if (channel < 0 || channel > 15) return;
  uint16_t bit = uint16_t(1u << channel);
  for (int32_t key = 0; key < 128; key++) {
    // Clears the bit and reads its old value in one step, so a note held once gets one note-off
    // even if two threads release the channel together.
    if (fHeld[key].fetch_and(uint16_t(~bit)) & bit)
      SendShort(uint8_t(kNoteOffStatus | channel), uint8_t(key), 0);
  }
}

void MidiOutput::SendStop(int32_t port) {
  if (port != -1) return;
  SendShort(kStopStatus, 0, 0);
}

// ---------------------------------------------------------------- input

MidiInput::~MidiInput() {
  Stop();
}

void MidiInput::SetListener(MidiInputListener listener, void* data) {
  std::lock_guard<std::mutex> hold(fListenerLock);
  fListener = listener;
  fListenerData = data;
}

// Does nothing when another owner's listener has been installed since, so a late removal cannot
// disconnect it.
void MidiInput::RemoveListener(void* data) {
  std::lock_guard<std::mutex> hold(fListenerLock);
  if (fListenerData != data) return;
  fListener = nullptr;
  fListenerData = nullptr;
}

void* MidiInput::ListenerData() {
  std::lock_guard<std::mutex> hold(fListenerLock);
  return fListener ? fListenerData : nullptr;
}

void MidiInput::Stop() {
  // Reads fClient directly instead of calling Client(), so stopping never opens a client. fId is
  // kept, but with fOpen false the same id will connect again.
  if (fOpen && fOutput.fClient) fOutput.fClient->DisconnectInput();
  fOpen = false;
}

// An empty name or "None" closes the input; an unknown name is an error that leaves the current
// connection running.
status_t MidiInput::Open(const char* name) {
  if (!name) return kError;
  if (name[0] == 0 || strcmp(name, kNoDevice) == 0) {
    Stop();
    fId = -1;
    return kOk;
  }
  std::vector<MidiDeviceEntry> list;
  fOutput.ListInputDevices(&list);
  for (const MidiDeviceEntry& entry : list) {
    if (strcmp(entry.name.Text(), name) == 0) return OpenById(entry.id);
  }
  return kError;
}

status_t MidiInput::OpenById(int32_t id) {
  std::vector<SequencerPortInfo> ports;
  SequencerClient* client = fOutput.Client();
  ListPorts(client, false, nullptr, &ports);
  if (id < 0 || size_t(id) >= ports.size()) return kError;
  if (fOpen && fId == id) return kOk;
  Stop();  // the input thread has ended: the parser is ours again
  fId = id;
  fParser.Reset();
  // Set before connecting, because bytes may arrive as soon as the connection exists and their
  // times are counted from here.
  fStartTime = MonotonicMicroseconds();
  if (client->ConnectInput(ports[size_t(id)].client, ports[size_t(id)].port, &MidiInput::OnBytes,
                           this) != 0)
    return kError;
  fOpen = true;
  return kOk;
}

void MidiInput::OnBytes(const uint8_t* bytes, size_t size, void* input) {
  auto* self = static_cast<MidiInput*>(input);
  self->fParser.Feed(bytes, size, &MidiInput::OnMessage, self);
}

void MidiInput::OnMessage(const MidiMessage& message, void* input) {
  auto* self = static_cast<MidiInput*>(input);
  // Held while the listener runs, so once SetListener or RemoveListener returns, the old listener
  // is no longer running and will not be called again. The listener must therefore not call either
  // of them, nor wait for gSlotLock, which Acquire and Release hold while they take this lock.
  std::lock_guard<std::mutex> hold(self->fListenerLock);
  if (self->fListener)
    self->fListener(message, (MonotonicMicroseconds() - self->fStartTime) / 1000,
                    self->fListenerData);
}
