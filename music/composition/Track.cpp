/*
 * Keeps the state of one composition track: its colour, processor chain, phrase envelope, mute and
 * solo flags, controller lanes and chosen instrument. The track owns its phrases, processors and
 * lanes through raw pointers that the destructor frees, while the composition is only borrowed and
 * may be null. Mute and solo changes start at one track and climb through the enclosing folders,
 * looking at all the composition's tracks at each level. The lane list stays null until the first
 * lane is added, so the lane methods treat null as no lanes.
 */
#include "music/composition/Track.h"

#include <utility>
#include <vector>

#include "framework/support/PDictionary.h"
#include "graphics/raster/ColorSpace.h"
#include "music/composition/Composition.h"
#include "music/generators/variations/VelocityVariations.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/processors/PhraseProcessor.h"

namespace {
constexpr uint8_t kTrackSaturation = 40;
constexpr uint8_t kTrackValue = 245;

// The low byte of the id, taken as signed, is multiplied by 39 and wrapped to a byte: id 7 gives
// 273, so hue 17. As 39 is odd, 256 consecutive ids get 256 different hue bytes; ids 256 apart
// share one.
int32_t ColorForId(int32_t id) {
  const uint8_t hue = uint8_t(int32_t(int8_t(uint8_t(id))) * 39);
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  HsvToRgb(hue, kTrackSaturation, kTrackValue, &r, &g, &b);
  return int32_t(0xFF000000u | (uint32_t(r) << 16) | (uint32_t(g) << 8) | b);
}
}  // namespace

// The colour is derived from the id once, here; a later SetId leaves it as it was.
Track::Track(int32_t kind, int32_t id, Composition* owner)
    : id(id), kind(kind), color(ColorForId(id)), composition(owner) {
  variations.push_back(kind == kAudioTrack ? NewAudioGainVariation() : NewExpressionVariation());
}

Track::~Track() {
  for (PhraseInstance* phrase : phrases) delete phrase;
  for (PhraseProcessor* processor : variations) delete processor;
  delete automation;
}

std::unique_ptr<PhraseProcessor> Track::NewPhraseEnvelope() {
  auto envelope = std::make_unique<PhraseProcessor>();
  envelope->name = "Track Phrase Envelope";
  ProcessorParam* param = envelope->AddParam();
  param->label = "Envelope Segments";
  param->flags = 0;
  param->ClearCurve();
  return envelope;
}

// The track keeps ownership of the result. Without an own envelope each call copies the global one
// in again, so changes made to the returned object last only until the next call.
PhraseProcessor* Track::PhraseEnvelope() {
  if (!phraseEnvelope) phraseEnvelope = NewPhraseEnvelope();
  if (!hasOwnEnvelope && composition != nullptr)
    phraseEnvelope->CopyFrom(*composition->GlobalPhraseEnvelope());
  return phraseEnvelope.get();
}

PhraseProcessor* Track::EffectivePhraseEnvelope() {
  if (!phraseEnvelope) phraseEnvelope = NewPhraseEnvelope();
  if (composition != nullptr) phraseEnvelope->CopyFrom(*composition->GlobalPhraseEnvelope());
  return phraseEnvelope.get();
}

// The check comes before Lock so that a caller gets false back instead of waiting for the other
// thread.
bool Track::LockPhrases() {
  if (phraseLock.IsBoundElsewhere()) return false;
  phraseLock.Lock();
  return true;
}

int32_t Track::IndexOfVariation(const PhraseProcessor* processor) const {
  for (size_t i = 0; i < variations.size(); i++)
    if (variations[i] == processor) return int32_t(i);
  return -1;
}

PhraseProcessor* Track::VariationAt(int32_t index) const {
  if (index < 0 || index >= CountVariations()) return nullptr;
  return variations[size_t(index)];
}

PhraseProcessor* Track::FindVariation(const char* name) const {
  for (PhraseProcessor* processor : variations)
    if (processor->name == name) return processor;
  return nullptr;
}

bool Track::IsLastVariation(const PhraseProcessor* processor) const {
  return !variations.empty() && variations.back() == processor;
}

// The processor must not be in the chain already: no check is made, and the destructor deletes
// each entry. An index equal to the count is valid and appends.
void Track::InsertVariation(PhraseProcessor* processor, int32_t index) {
  if (processor == nullptr) return;
  if (index < 0 || index > CountVariations()) index = CountVariations();
  variations.insert(variations.begin() + index, processor);
}

// Only a pointer found in the chain is deleted, so null or a foreign processor leaves everything
// untouched.
void Track::RemoveVariation(PhraseProcessor* processor) {
  const int32_t index = IndexOfVariation(processor);
  if (index < 0) return;
  variations.erase(variations.begin() + index);
  delete processor;
}

void Track::MoveVariationUp(PhraseProcessor* processor) {
  const int32_t index = IndexOfVariation(processor);
  // One test covers both the first entry and a processor that is not in the chain (-1).
  if (index > 0) std::swap(variations[size_t(index)], variations[size_t(index - 1)]);
}

void Track::MoveVariationDown(PhraseProcessor* processor) {
  const int32_t index = IndexOfVariation(processor);
  if (index >= 0 && index + 1 < CountVariations())
    std::swap(variations[size_t(index)], variations[size_t(index + 1)]);
}

MVMIDIEventList* Track::CurrentEventList() {
  return EventList(composition != nullptr ? composition->render_buffer_index : 0);
}

// The stored channel counts from 0, so with midiChannel 9 the template "{ch}: {preset}" reads "10:
// Channel 10". A name without a brace skips the dictionary.
PString Track::DisplayName() {
  if (!nameTemplate.ContainsChar('{')) {
    displayName = nameTemplate;
    return nameTemplate;
  }
  PDictionary fields;
  fields.Set("ch", PString(int32_t(midiChannel + 1)));
  fields.Set("preset", PString(int32_t(midiChannel + 1), "Channel %d"));
  displayName = fields.Substitute(nameTemplate.Text());
  return displayName;
}

// The order of the tests sets the priority: the track's own solo beats its own mute, and a folder
// leaves before other tracks' solos are considered.
bool Track::IsSilenced() const {
  if (soloed) return false;
  if (kind == kFolderTrack) return muted;
  if (id != kIgnoresSolo && IsSoloedElsewhere()) return true;
  return muted;
}

bool Track::IsSoloedElsewhere() const {
  if (soloed || composition == nullptr) return false;
  // Folder tracks count here too, so a soloed folder silences unsoloed tracks elsewhere.
  for (int32_t i = 0; i < composition->CountTracks(); i++)
    if (composition->TrackAt(i)->soloed) return true;
  return false;
}

// A track that names itself as its folder is treated as having none; longer loops are cut off by
// the step limit in SetMuted and SetSoloed.
Track* Track::Folder() const {
  if (folderId == kNoFolder || composition == nullptr) return nullptr;
  Track* folder = composition->TrackById(folderId);
  return folder != this ? folder : nullptr;
}

void Track::SetMuted(bool value) {
  muted = value;
  if (composition == nullptr) return;
  const int32_t steps = composition->CountTracks();
  const Track* member = this;
  for (int32_t step = 0; step < steps; step++) {
    Track* folder = member->Folder();
    if (folder == nullptr) break;
    // Siblings share member's folderId, and member itself is among them. With two tracks in a
    // folder, muting the second after the first mutes the folder, and unmuting either clears it if
    // no track is soloed. IsSilenced also counts silence caused by a solo elsewhere.
    bool all_silenced = true;
    for (int32_t i = 0; i < composition->CountTracks(); i++) {
      const Track* t = composition->TrackAt(i);
      if (t->folderId == member->folderId && !t->IsSilenced()) all_silenced = false;
    }
    // Must be stored before climbing, because the next level reads this folder's state as one of
    // its members.
    folder->muted = all_silenced;
    member = folder;
  }
}

void Track::SetSoloed(bool value, std::vector<Track*>* silenced) {
  soloed = value;
  if (composition == nullptr) return;
  if (silenced != nullptr) {
    // Entries are appended without clearing the caller's list, and tracks silenced by their own
    // mute are included.
    for (int32_t i = 0; i < composition->CountTracks(); i++) {
      Track* t = composition->TrackAt(i);
      if (t->kind == kFolderTrack || t->id == kIgnoresSolo || t->soloed) continue;
      if (t->IsSilenced()) silenced->push_back(t);
    }
  }
  const int32_t steps = composition->CountTracks();
  const Track* member = this;
  for (int32_t step = 0; step < steps; step++) {
    Track* folder = member->Folder();
    if (folder == nullptr) break;
    // Only the solo flags matter here, not audibility: one unsoloed member is enough to clear the
    // folder's solo.
    bool all_soloed = true;
    for (int32_t i = 0; i < composition->CountTracks(); i++) {
      const Track* t = composition->TrackAt(i);
      if (t->folderId == member->folderId && !t->soloed) all_soloed = false;
    }
    folder->soloed = all_soloed;
    member = folder;
  }
}

int32_t Track::CountAutomationLanes() const {
  return automation != nullptr ? automation->CountLanes() : 0;
}

AutomationCurve* Track::AutomationLaneAt(int32_t index) const {
  return automation != nullptr ? automation->LaneAt(index) : nullptr;
}

bool Track::HasAutomationLane(uint8_t controller) const {
  return automation != nullptr && automation->FindLane(controller) != nullptr;
}

// Callers count channels from 1, the lane list from 0: channel 10 is passed on as 9.
AutomationCurve* Track::AddAutomationLane(uint8_t controller, int32_t channel) {
  if (automation == nullptr) automation = new AutomationLaneList;
  return automation->AddLane(controller, channel - 1);
}

void Track::RemoveAutomationLane(uint8_t controller) {
  if (automation != nullptr) automation->RemoveLane(controller);
}

// Empties the list but keeps the object, so a pointer from Automation() stays valid.
void Track::ClearAutomationLanes() {
  if (automation != nullptr) automation->Clear();
}

void Track::InvalidateAutomation() {
  for (int32_t i = 0; i < CountAutomationLanes(); i++)
    AutomationLaneAt(i)->flags |= AutomationCurve::kFlagSendStart;
}

// Index 2 gives 139, the default view code of a new track; an index outside 0..5 gives 12, the
// same as index 3.
int32_t Track::ViewCodeForIndex(int32_t index) {
  static const int32_t kCodes[] = {11, 13, 139, 12, 142, 140};
  return index >= 0 && index < 6 ? kCodes[index] : 12;
}

void Track::SetInstrument(const Instrument* preset, bool use_preset) {
  if (preset == nullptr) return;
  // The selection only: a live SoundFont reference stays with the preset.
  instrument.name = preset->name;
  instrument.category = preset->category;
  instrument.function = preset->function;
  instrument.program = preset->program;
  instrument.bank = preset->bank;
  instrument.bank_lsb = preset->bank_lsb;
  instrument.kind = preset->kind;
  instrument.file = preset->file;
  instrument.record = preset->record;
  instrument.has_midi_bank = preset->has_midi_bank;
  // Stored one higher so that 0 can mean no program change: 0 becomes 1, 127 becomes 128, while -1
  // or 128 gives 0. This happens whatever `use_preset` says; that flag only decides whether the
  // name is taken.
  program = preset->program >= 0 && preset->program < 128 ? preset->program + 1 : 0;
  if (use_preset && preset->name.Length() > 0) nameTemplate = preset->name;
  // Whoever chooses the program on the channel, the gain is the track's.
  PushSoundfontChannel(false);
}
