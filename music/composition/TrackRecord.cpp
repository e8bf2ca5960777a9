// The 'trak' record of a track and its 'trki' chunk.
#include <cmath>
#include <cstring>

#include "framework/storage/PBuffer.h"
#include "music/composition/Composition.h"
#include "music/composition/Track.h"
#include "music/composition/detail/GhostLinks.h"
#include "music/library/instruments/InstrumentDatabase.h"
#include "music/phrases/instances/PhraseDef.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/processors/PhraseProcessor.h"
#include "music/phrases/processors/ProcessorParam.h"
#include "music/phrases/processors/ProcessorSource.h"
#include "music/phrases/processors/RecordFields.h"

namespace {
// Flag word of the record.
constexpr uint32_t kMuted = 1u << 0;
constexpr uint32_t kSoloed = 1u << 1;
constexpr uint32_t kViewCodeBits = 3u << 1;
constexpr uint32_t kAutomationShown = 1u << 3;
constexpr uint32_t kInputArmed = 1u << 4;
constexpr uint32_t kFlag5 = 1u << 5;
constexpr uint32_t kViewFlag8 = 1u << 8;
// The kNot flags are stored inverted: a set bit turns the view flag off and a clear bit reads back
// as on. Write and Read must both keep the inversion.
constexpr uint32_t kNotViewFlag10 = 1u << 10;
constexpr uint32_t kNotViewFlag11 = 1u << 11;
constexpr int32_t kViewCShift = 12;
constexpr int32_t kViewDShift = 14;
constexpr int32_t kViewBShift = 16;
// The two bits of viewBits are not adjacent in the flag word: bit 0 is kept at position 18 and bit
// 1 at position 23, so a value of 2 sets position 23 alone.
constexpr uint32_t kViewBitsLow = 1u << 18;
constexpr uint32_t kNotViewFlag19 = 1u << 19;
constexpr uint32_t kViewFlag20 = 1u << 20;
constexpr uint32_t kFlag21 = 1u << 21;
constexpr uint32_t kNotViewFlag22 = 1u << 22;
constexpr uint32_t kViewBitsHigh = 1u << 23;
// Tail flags.
constexpr int16_t kTailValuesFollow = 1;
constexpr int16_t kAutomationFollows = 2;
constexpr int32_t kReservedInstrumentRecord = -1;
constexpr int32_t kPresetNameSize = 128;
constexpr int32_t kClosingTextSize = 16;
// The smallest nested record: a tag and a version byte.
constexpr int32_t kMinRecordBytes = 5;
// Only holds the place of the length word until WriteInfo knows the true length and writes over
// it.
constexpr int32_t kInfoLengthPlaceholder = 8;

// The two bits are stored inverted, which leaves zero free to mean "not set". With viewC at 1, 1 ^
// 3 gives 2, and shifted by 12 that adds 8192 to the flags.
uint32_t PackTwoBits(int32_t value, int32_t shift) {
  return (uint32_t(value & 3) ^ 3u) << shift;
}

// Undoes PackTwoBits: stored bits of 2 give 1 again, and 3 gives 0. Stored zero bits give
// when_zero, so each caller picks the default of its own field.
int32_t UnpackTwoBits(uint32_t flags, int32_t shift, int32_t when_zero) {
  const uint32_t bits = (flags >> shift) & 3u;
  return bits == 0 ? when_zero : int32_t(bits ^ 3u);
}

// Rounds the position up to a multiple of 4 without touching the bytes: 13 becomes 16 and 16 stays
// 16. It is the reading side of PadTo4.
void AlignTo4(PBuffer& b) {
  b.SetPosition((b.Position() + 3) & ~3);
}

// Zero bytes up to the next multiple of 4, so that two writes of the same
// track give the same bytes.
void PadTo4(PBuffer& b) {
  while (b.Position() & 3) b.WriteUInt8(0);
}

// A processor stored in a record: a variation, else a generator.
std::unique_ptr<PhraseProcessor> ReadStoredProcessor(PBuffer& b) {
  // The variation source is asked first; the generator source gets its turn only when the first is
  // missing or yields no processor.
  for (const ProcessorSource* source : {VariationSource(), GeneratorSource()}) {
    if (source == nullptr) continue;
    std::unique_ptr<PhraseProcessor> processor = ReadVariation(*source, nullptr, b);
    if (processor) return processor;
  }
  // Null means that neither source produced a processor. The callers then fail the whole read,
  // since they have no processor to put in the list.
  return nullptr;
}

// The set a preset record belongs to, as the database names it.
PString SetNameOf(const Instrument& instrument) {
  // Without a database or a preset record there is no set to name. BindStoredInstrument can still
  // look the preset up by its own name.
  if (GlobalInstrumentDatabase == nullptr || instrument.record == nullptr) return PString();
  return GlobalInstrumentDatabase->SetNameOfRecord(instrument.record);
}
}  // namespace

// Constructor and destructor are defined where PhraseInstance, PhraseDef and PhraseProcessor are
// complete types, which the lists of unique_ptr need to destroy their elements.
TrackInfo::TrackInfo() = default;
TrackInfo::~TrackInfo() = default;

// Takes the defaults from a freshly built TrackInfo, so the initial values are kept in one place.
// The arrays need memcpy because they cannot be assigned, and clearing the lists destroys the
// objects they own.
void TrackInfo::Reset() {
  TrackInfo defaults;
  infoA = defaults.infoA;
  infoB = defaults.infoB;
  std::memcpy(groupA, defaults.groupA, sizeof groupA);
  groupAFloat = defaults.groupAFloat;
  groupALast = defaults.groupALast;
  textA = PString();
  markSetting = defaults.markSetting;
  settingB = defaults.settingB;
  textB = PString();
  std::memcpy(groupC, defaults.groupC, sizeof groupC);
  std::memcpy(groupD, defaults.groupD, sizeof groupD);
  phrases.clear();
  phraseDefs.clear();
  processors.clear();
}

// Writes the fields in the fixed order in which Read takes them. The track record has no field
// names and no overall length, so a field added, dropped or moved here needs the same change in
// Read, or every later field is read from the wrong bytes.
status_t Track::Write(PBuffer& b) const {
  b.WriteInt32(int32_t(kRecordTag));
  b.WriteUInt8(kRecordVersion);
  b.WriteInt32(id);
  b.WriteInt32(folderId);
  b.WriteInt32(midiChannel);
  b.WriteInt32(kind);
  b.WriteFloat(gain);
  b.WriteString(nameTemplate);
  b.WriteInt32(height);
  b.WriteInt32(color);
  b.WriteInt32(viewCode);
  uint32_t flags =
      (muted ? kMuted : 0) | (soloed ? kSoloed : 0) | (automationShown ? kAutomationShown : 0) |
      (inputArmed ? kInputArmed : 0) | (flag5 ? kFlag5 : 0) | (viewFlag8 ? kViewFlag8 : 0) |
      (viewFlag10 ? 0 : kNotViewFlag10) | (viewFlag11 ? 0 : kNotViewFlag11) |
      PackTwoBits(viewC, kViewCShift) | PackTwoBits(viewD, kViewDShift) |
      PackTwoBits(viewB, kViewBShift) | ((viewBits & 1) ? kViewBitsLow : 0) |
      (viewFlag19 ? 0 : kNotViewFlag19) | (viewFlag20 ? kViewFlag20 : 0) | (flag21 ? kFlag21 : 0) |
      (viewFlag22 ? 0 : kNotViewFlag22) | ((viewBits & 2) ? kViewBitsHigh : 0);
  b.WriteUInt32(flags);
  b.WriteInt32(voicingMode);
  b.WriteInt32(voicingSource);
  b.WriteString(voicingSpec);
  b.WriteText("");
  // Audio and folder tracks have no instrument part. Read makes the same test on the kind it has
  // just read, so kind must come before this point in the record.
  if (kind != kAudioTrack && kind != kFolderTrack) {
    b.WriteString(SetNameOf(instrument));
    b.WriteString(instrument.name);
    b.WriteInt32(instrument.kind);
    // Read drops this value, as it does the instrument kind before it and the zero after
    // keySwitch. They still have to be written, because they hold their places in the layout.
    b.WriteInt32(kReservedInstrumentRecord);
    b.WriteInt32(keyA);
    b.WriteInt32(keyB);
    b.WriteInt32(keyC);
    b.WriteInt32(keySwitch);
    b.WriteInt32(0);
    b.WriteInt32(program);
    if (kind == kDrumTrack) drumMap.WriteRecord(b);
    WriteInfo(b);
  }
  b.WriteInt32(CountPhrases());
  for (const PhraseInstance* phrase : phrases) phrase->Write(b);
  b.WriteInt32(CountVariations());
  for (const PhraseProcessor* processor : variations) processor->Write(b);
  // This is the count of curves in the older layout, which Read turns into automation lanes.
  // Automation is written after the tail values instead, so the count stays zero and no lane is
  // stored twice.
  b.WriteInt32(0);
  if (hasOwnEnvelope && phraseEnvelope) {
    b.WriteInt32(1);
    phraseEnvelope->Write(b);
  } else {
    b.WriteInt32(0);
  }
  // The tail flags are 1 without automation and 3 with it. Read tests the two bits separately to
  // learn which parts follow.
  b.WriteInt16(automation != nullptr ? kTailValuesFollow | kAutomationFollows : kTailValuesFollow);
  b.WriteFloat(tailA);
  b.WriteInt32(tailB);
  b.WriteInt32(tailC);
  if (automation != nullptr) automation->Write(b);
  return kOk;
}

// Writes the info chunk behind a length word. The length is known only at the end, so the method
// goes back and fills it in. The chunk starts and ends on a multiple of 4, which ReadInfo relies
// on when it aligns its position.
status_t Track::WriteInfo(PBuffer& b) const {
  PadTo4(b);
  const int32_t length_at = b.Position();
  b.WriteInt32(kInfoLengthPlaceholder);
  b.WriteInt32(int32_t(kInfoTag));
  b.WriteInt32(kInfoVersion);
  b.WriteInt32(info.infoA);
  b.WriteInt32(0);
  for (int32_t v : info.groupA) b.WriteInt32(v);
  b.WriteFloat(info.groupAFloat);
  b.WriteInt32(info.groupALast);
  b.WriteString(info.textA);
  b.WriteFloat(0.0f);
  // The mark comes from the track's own marked field, not from info.markSetting, so it is written
  // as 0 or 1 whatever number was read earlier.
  b.WriteInt32(marked ? 1 : 0);
  for (int32_t i = 0; i < 3; i++) b.WriteInt32(0);
  b.WriteInt32(info.settingB);
  b.WriteString(info.textB);
  for (int32_t v : info.groupC) b.WriteInt32(v);
  for (int32_t v : info.groupD) b.WriteInt32(v);
  b.WriteInt32(0);
  b.WriteText("");
  // All three counts stand together ahead of the lists, so a reader must take all of them before
  // the first phrase.
  b.WriteInt32(int32_t(info.phrases.size()));
  b.WriteInt32(int32_t(info.phraseDefs.size()));
  b.WriteInt32(int32_t(info.processors.size()));
  for (const auto& phrase : info.phrases) phrase->Write(b);
  for (const auto& definition : info.phraseDefs) definition->Write(b);
  for (const auto& processor : info.processors) processor->Write(b);
  PadTo4(b);
  // The length counts its own word and the closing padding: a chunk from 100 to 340 stores 240.
  // The position then has to return to the end, or the next write would land inside the chunk.
  const int32_t end = b.Position();
  b.SetPosition(length_at);
  b.WriteInt32(end - length_at);
  b.SetPosition(end);
  return kOk;
}

// Finds a preset in steps: by set and name, then by name without a set, then the database default.
// If there is still none, it builds a General MIDI instrument from the stored program.
void Track::BindStoredInstrument(const char* set_name, const char* preset_name) {
  // Presets come from the library by name only; the file names no path.
  Instrument* preset = nullptr;
  // Declared at function level because preset may point at it until ReloadInstrument has run.
  Instrument fallback;
  if (GlobalInstrumentDatabase != nullptr) {
    if (set_name[0] != 0) preset = GlobalInstrumentDatabase->FindPreset(set_name, preset_name);
    if (preset == nullptr && preset_name[0] != 0)
      preset = GlobalInstrumentDatabase->FindPreset(nullptr, preset_name);
    if (preset == nullptr) preset = GlobalInstrumentDatabase->DefaultInstrument();
  }
  if (preset == nullptr) {
    // Stored programs count from 1 and 0 means none, while the instrument is chosen from 0:
    // program 25 asks for 24, and both 0 and 1 ask for 0.
    InstrumentDatabase::MakeGeneralMidiInstrument(program > 0 ? program - 1 : 0, &fallback);
    preset = &fallback;
  }
  // The stored program is the one sent at the start, whatever the preset's.
  const int32_t stored_program = program;
  ReloadInstrument(preset);
  program = stored_program;
}

// Rebuilds the track from a record, replacing its phrases, variations and automation. An error
// returns at once and does not undo what was already taken over, so a track whose read failed
// holds a mix of old and new values.
status_t Track::Read(PBuffer& b) {
  if (b.Remaining() <= 0) return kError;
  // The tag is tested before the version byte is read, and the version must match exactly; no
  // other version is converted.
  if (b.ReadUInt32() != kRecordTag || b.ReadUInt8() != kRecordVersion) return kError;
  id = b.ReadInt32();
  folderId = b.ReadInt32();
  midiChannel = b.ReadInt32();
  kind = b.ReadInt32();
  gain = b.ReadFloat();
  // NaN needs its own test because it compares unequal to everything, zero included.
  if (gain == 0.0f || std::isnan(gain)) gain = 1.0f;
  b.ReadStringInto(nameTemplate);
  height = b.ReadInt32();
  // A height out of range is not clamped to the nearer limit but replaced by one fixed height.
  if (height < kMinHeight || height > kMaxHeight) height = kReadHeight;
  color = b.ReadInt32();
  viewCode = b.ReadInt32();
  const uint32_t flags = b.ReadUInt32();
  muted = (flags & kMuted) != 0;
  soloed = (flags & kSoloed) != 0;
  switch ((flags & kViewCodeBits) >> 1) {
    case 1:
      viewCode = 13;
      break;
    case 2:
      viewCode = 139;
      break;
    case 3:
      viewCode = 12;
      break;
    default:
      break;
  }
  automationShown = (flags & kAutomationShown) != 0;
  inputArmed = (flags & kInputArmed) != 0;
  flag5 = (flags & kFlag5) != 0;
  viewFlag8 = (flags & kViewFlag8) != 0;
  viewFlag10 = (flags & kNotViewFlag10) == 0;
  viewFlag11 = (flags & kNotViewFlag11) == 0;
  // The last argument is the value for stored zero bits: 2 for viewC, 1 for viewD and viewB.
  viewC = UnpackTwoBits(flags, kViewCShift, 2);
  viewD = UnpackTwoBits(flags, kViewDShift, 1);
  viewB = UnpackTwoBits(flags, kViewBShift, 1);
  if (flags & kViewFlag20) viewFlag20 = true;
  viewBits = uint8_t(((flags & kViewBitsLow) ? 1 : 0) + ((flags & kViewBitsHigh) ? 2 : 0));
  viewFlag19 = (flags & kNotViewFlag19) == 0;
  flag21 = (flags & kFlag21) != 0;
  viewFlag22 = (flags & kNotViewFlag22) == 0;
  voicingMode = b.ReadInt32();
  voicingSource = b.ReadInt32();
  b.ReadStringInto(voicingSpec);
  // The text is read only to move past it; its content is not kept.
  char unused[kClosingTextSize];
  b.ReadString(unused, sizeof unused);

  if (kind != kAudioTrack && kind != kFolderTrack) {
    char set_name[kPresetNameSize];
    char preset_name[kPresetNameSize];
    b.ReadString(set_name, sizeof set_name);
    b.ReadString(preset_name, sizeof preset_name);
    b.ReadInt32();  // the instrument kind follows from the preset
    b.ReadInt32();
    keyA = b.ReadInt32();
    keyB = b.ReadInt32();
    keyC = b.ReadInt32();
    keySwitch = b.ReadInt32();
    b.ReadInt32();
    program = b.ReadInt32();
    // Must follow the read of program, which serves both to build the fallback instrument and to
    // be restored after the reload.
    BindStoredInstrument(set_name, preset_name);
    if (kind == kDrumTrack && drumMap.ReadRecord(b) != kOk) return kError;
    if (ReadInfo(b) != kOk) return kError;
  }

  // The track owns its phrases through plain pointers, so they are deleted before the list is
  // cleared.
  for (PhraseInstance* phrase : phrases) delete phrase;
  phrases.clear();
  const int32_t phrase_count = BoundedCount(b.ReadInt32(), b, kMinRecordBytes);
  for (int32_t i = 0; i < phrase_count; i++) {
    // The unique_ptr frees the phrase when its read fails or it is dropped; ownership passes to
    // the track only at release.
    auto phrase = std::make_unique<PhraseInstance>();
    phrase->track = this;
    if (phrase->Read(b) != kOk) return kError;
    // The test comes after the full read, so that the buffer already stands at the next phrase.
    if (phrase->id == kDroppedPhraseId) continue;
    // Zero stands for "no source" in ghost_of_id, so a phrase with id 0 could not be named as a
    // source and gets a new id.
    if (phrase->id == 0) phrase->id = NewPhraseId();
    phrases.push_back(phrase.release());
  }
  // Links are resolved in a second pass because a ghost may be stored ahead of its source. When
  // the source is not found, the ghost keeps its ghost_of_id unresolved.
  for (PhraseInstance* phrase : phrases) {
    if (phrase->ghost_of_id == 0) continue;
    PhraseInstance* source = FindPhraseById(phrase->ghost_of_id);
    if (source == nullptr) continue;
    phrase->ghost_of = source;
    phrase->ghost_of_id = 0;
  }
  // Stored ids can link two phrases to each other, and such a ring shows only once all links are
  // set, so this comes after the loop.
  BreakGhostCycles(phrases);

  for (PhraseProcessor* processor : variations) delete processor;
  variations.clear();
  const int32_t variation_count = BoundedCount(b.ReadInt32(), b, kMinRecordBytes);
  for (int32_t i = 0; i < variation_count; i++) {
    std::unique_ptr<PhraseProcessor> processor = ReadStoredProcessor(b);
    if (!processor) return kError;
    variations.push_back(processor.release());
  }

  // Setting the pointer to null lets the code below create a list only when the record has curves
  // or automation.
  delete automation;
  automation = nullptr;
  const int32_t legacy_curves = BoundedCount(b.ReadInt32(), b, kMinRecordBytes);
  for (int32_t i = 0; i < legacy_curves; i++) {
    if (automation == nullptr) automation = new AutomationLaneList;
    AutomationCurve* lane = automation->AddLane(0);
    if (lane == nullptr || ReadControllerEnvelope(*lane, b) != kOk) return kError;
  }

  // Set to true only after the envelope has been read in full, so a failed read leaves the track
  // without an envelope of its own.
  hasOwnEnvelope = false;
  if (b.ReadInt32() > 0) {
    phraseEnvelope = NewPhraseEnvelope();
    if (phraseEnvelope->Read(b) != kOk) return kError;
    if (phraseEnvelope->CountParams() > 0) phraseEnvelope->ParamAt(0)->flags = 0;
    hasOwnEnvelope = true;
  }

  const int16_t tail = b.ReadInt16();
  if (tail & kTailValuesFollow) {
    tailA = b.ReadFloat();
    tailB = b.ReadInt32();
    tailC = b.ReadInt32();
  } else {
    tailA = -1.0f;
  }
  if (tail & kAutomationFollows) {
    // Curves of the older layout may already have made the list; then the stored automation is
    // read into that one.
    if (automation == nullptr) automation = new AutomationLaneList;
    if (automation->Read(b) != kOk) return kError;
  }

  // Makes the next RenderPhrases generate the phrases whatever the dirty range says.
  forceRegenerate = true;
  RemoveInvalidPhrases();
  InvalidateAll(true);
  // Routing live input to an armed track belongs to the instrument host,
  // which the composition does not reach; the flag is kept for it.
  return kOk;
}

// Reads the chunk field by field in the order of WriteInfo. The length word is read but not used,
// so the tag and version alone decide whether the chunk is accepted.
status_t Track::ReadInfo(PBuffer& b) {
  AlignTo4(b);
  if (b.Remaining() <= 0) return kError;
  b.ReadInt32();
  if (b.ReadUInt32() != kInfoTag || b.ReadInt32() != kInfoVersion) return kError;
  info.infoA = b.ReadInt32();
  b.ReadInt32();
  for (int32_t& v : info.groupA) v = b.ReadInt32();
  info.groupAFloat = b.ReadFloat();
  info.groupALast = b.ReadInt32();
  b.ReadStringInto(info.textA);
  b.ReadFloat();
  info.markSetting = b.ReadInt32();
  // The track's own mark follows the stored setting, and any value other than zero counts as
  // marked.
  marked = info.markSetting != 0;
  for (int32_t i = 0; i < 3; i++) b.ReadInt32();
  info.settingB = b.ReadInt32();
  b.ReadStringInto(info.textB);
  for (int32_t& v : info.groupC) v = b.ReadInt32();
  for (int32_t i = 0; i < 4; i++) info.groupD[i] = b.ReadInt32();
  b.ReadInt32();
  b.ReadInt32();
  char closing[kClosingTextSize];
  b.ReadString(closing, sizeof closing);
  // The counts are taken raw here; each is bounded just before its own loop, when the buffer
  // stands at the start of that list.
  const int32_t phrase_count = b.ReadInt32();
  const int32_t def_count = b.ReadInt32();
  const int32_t processor_count = b.ReadInt32();
  info.phrases.clear();
  for (int32_t i = 0, n = BoundedCount(phrase_count, b, kMinRecordBytes); i < n; i++) {
    auto phrase = std::make_unique<PhraseInstance>();
    phrase->track = this;
    if (phrase->Read(b) != kOk) return kError;
    info.phrases.push_back(std::move(phrase));
  }
  info.phraseDefs.clear();
  for (int32_t i = 0, n = BoundedCount(def_count, b, kMinRecordBytes); i < n; i++) {
    auto definition = std::make_unique<PhraseDef>();
    if (definition->Read(b) != kOk) return kError;
    info.phraseDefs.push_back(std::move(definition));
  }
  info.processors.clear();
  for (int32_t i = 0, n = BoundedCount(processor_count, b, kMinRecordBytes); i < n; i++) {
    std::unique_ptr<PhraseProcessor> processor = ReadStoredProcessor(b);
    if (!processor) return kError;
    info.processors.push_back(std::move(processor));
  }
  // Skips the closing padding, so that Read goes on at the phrase count of the track.
  AlignTo4(b);
  return kOk;
}

status_t Track::ReadRecord(PBuffer& b) {
  Read(b);
  id = -1;
  return kOk;
}
