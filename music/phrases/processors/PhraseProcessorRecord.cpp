// Copying, running and storing generator and variation descriptors.
#include <strings.h>

#include <algorithm>
#include <cstring>

#include "framework/storage/PBuffer.h"
#include "framework/support/FourCC.h"
#include "music/phrases/instances/PhraseDef.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/melody/MelodyEngine.h"
#include "music/phrases/notes/PhraseNoteList.h"
#include "music/phrases/processors/BuiltinGenerators.h"
#include "music/phrases/processors/GeneratorFunctions.h"
#include "music/phrases/processors/PercussionLane.h"
#include "music/phrases/processors/PhraseProcessor.h"
#include "music/phrases/processors/ProcessorSource.h"
#include "music/phrases/processors/RecordFields.h"

namespace {

// Write emits the first tag. Descriptor accepts either one, and Legacy looks for the same two
// words as raw bytes at offset 4 of its chunk.
constexpr int32_t kDescriptorTag = int32_t(FrameworkTag("ctrl"));
constexpr int32_t kDescriptorAltTag = int32_t(FrameworkTag("ctrp"));
constexpr int32_t kLanesTag = int32_t(FrameworkTag("PrcG"));
constexpr uint8_t kDescriptorVersion = 1;
constexpr int32_t kLanesVersion = 1;
constexpr int32_t kKeyCapacity = 256;
constexpr int32_t kLegacyTextCapacity = 4096;
constexpr int32_t kLegacyHeader = 8;
constexpr int32_t kLegacyFirstVersion = 1;
constexpr int32_t kLegacyLastVersion = 8;
// The largest lane count the one-byte field keeps positive for readers
// that take it as signed.
constexpr int32_t kMaxLaneCountByte = 127;
// Smallest stored sizes, to hold counts from a record to the bytes left.
constexpr int32_t kMinStoredParam = 1 + 8;
// Five int32 fields and an int16 make 22 bytes. The lane's own descriptor record adds at least a
// 4-byte tag, a version byte and one byte of name, 28 in all.
constexpr int32_t kMinStoredLane = 22 + 4 + 1 + 1;
// A float value and an int32 tick. From version 4 a point has four bytes more, which
// LegacyParameter adds itself.
constexpr int32_t kMinLegacyPoint = 8;
constexpr int32_t kMinStoredDefinition = 16;
constexpr int32_t kMinStoredInstance = 100;
// Legacy parameter state bits.
constexpr int32_t kLegacyFollowsCurve = 0x2;
constexpr int32_t kLegacySecondMode = 0x4;

const char kProbabilistic[] = "Probabilistic Rhythm";
const char kSimpleDivisions[] = "Simple Divisions";

// Legacy chunks start on 4-byte boundaries: 5 becomes 8, while 8 stays 8.
int32_t AlignUp4(int32_t position) {
  return (position + 3) & ~3;
}

// Any offset may be passed, even one past the end, because the room left is checked before the
// bytes are compared. Loops that probe for the next chunk rely on this to stop at the end of the
// buffer.
bool TagIs(const PBuffer& buffer, int32_t at, const char (&tag)[5]) {
  return at >= 0 && buffer.Capacity() - at >= 4 && memcmp(buffer.Data() + at, tag, 4) == 0;
}

// The name inside a 'ctrl' record at the read position; the position stays.
PString PeekRecordName(PBuffer& buffer) {
  // Tag and version are skipped without a check here. The caller reads the same record again from
  // the restored position, and that read does the checking.
  const int32_t start = buffer.Position();
  buffer.ReadInt32();
  buffer.ReadUInt8();
  char name[kKeyCapacity];
  buffer.ReadString(name, kKeyCapacity);
  buffer.SetPosition(start);
  return PString(name);
}

// Older files named the division parameter "interval"; the probabilistic
// rhythm also numbered its choices the other way round.
const char* RenamedKey(const PString& processor, const char* key, bool* swap_value) {
  *swap_value = false;
  // Keys other than the old name pass through unchanged, so callers can run every stored key
  // through here.
  if (strcmp(key, "interval") != 0) return key;
  if (processor == kProbabilistic) {
    *swap_value = true;
    return "division";
  }
  if (processor == kSimpleDivisions) return "division";
  return key;
}

// Descriptors nest through lanes, input phrases and embedded definitions,
// whose readers know nothing of each other: the depth is counted per thread.
thread_local int32_t t_nesting = 0;

// Descriptor, Lanes and Legacy each hold one guard while they run, so a rhythm inside a lane costs
// two levels: one for Lanes and one for Descriptor. The destructor gives the level back on every
// return path, early failures included.
class NestingGuard {
 public:
  NestingGuard() { t_nesting++; }
  ~NestingGuard() { t_nesting--; }
  // The guard has already counted itself, so a depth equal to kMaxNesting still passes and the
  // next one is refused.
  bool TooDeep() const { return t_nesting > PhraseProcessor::kMaxNesting; }
};

}  // namespace

// Reads records into a scratch descriptor, so a failure leaves the target
// as it was, and counts nesting so a chain of records cannot run deep.
class ProcessorRecordReader {
 public:
  static status_t Descriptor(PhraseProcessor& p, PBuffer& buffer);
  // Unlike the other two this works on p directly, but it replaces p.lanes as its last step, so a
  // failure leaves the old list in place.
  static status_t Lanes(PhraseProcessor& p, PBuffer& buffer);
  static status_t Legacy(PhraseProcessor& p, PBuffer& buffer);

 private:
  // Changes p as it goes, so it must be given Legacy's scratch copy and not the caller's
  // descriptor.
  static status_t LegacyParameter(PhraseProcessor& p, PBuffer& chunk, int32_t version);
};

// The default constructor runs first because CopyFrom resets and assigns members that must already
// be initialised.
PhraseProcessor::PhraseProcessor(const PhraseProcessor& other) : PhraseProcessor() {
  CopyFrom(other);
}

PhraseProcessor& PhraseProcessor::operator=(const PhraseProcessor& other) {
  CopyFrom(other);
  return *this;
}

PhraseProcessor::~PhraseProcessor() = default;

// Makes a deep copy: notes, lanes, melody engine, inputs, instances and the embedded definition
// are all duplicated, so the two descriptors share none of them. A field added to the class must
// be added here too, or it is lost when a reader commits its scratch copy.
void PhraseProcessor::CopyFrom(const PhraseProcessor& other) {
  // Without this check a self-copy would destroy its own notes and lanes before reading them.
  if (&other == this) return;
  own_notes.reset();
  color = other.color;
  kind_flags = other.kind_flags;
  name = other.name;
  help = other.help;
  fixed_beats = other.fixed_beats;
  // The two functions are not part of any stored record. Copying them is what keeps a descriptor
  // runnable after Descriptor or Legacy has copied its scratch object back.
  run = other.run;
  range_run = other.range_run;
  transpose = other.transpose;
  if (other.own_notes) own_notes = std::make_unique<PhraseNoteList>(*other.own_notes);
  params = other.params;
  memcpy(cache_state, other.cache_state, sizeof cache_state);
  memcpy(cache_keys, other.cache_keys, sizeof cache_keys);
  cache_inputs = other.cache_inputs;
  lanes.reset();
  if (other.lanes) {
    lanes = std::make_unique<PercussionLaneList>();
    for (int32_t i = 0; i < other.lanes->CountItems(); i++) {
      const PercussionLane* from = other.lanes->ItemAt(i);
      auto lane = std::make_unique<PercussionLane>();
      lane->muted = from->muted;
      lane->locked = from->locked;
      lane->flag3 = from->flag3;
      lane->note = from->note;
      lane->offset = from->offset;
      // Copying the rhythm comes back through CopyFrom, so lanes nested inside it are duplicated
      // as well. A lane without a rhythm stays without one.
      if (from->rhythm) lane->rhythm = std::make_unique<PhraseProcessor>(*from->rhythm);
      lanes->AddItem(std::move(lane));
    }
  }
  melody_engine.reset();
  if (other.melody_engine) melody_engine = std::make_unique<MelodyEngine>(*other.melody_engine);
  inputs.clear();
  instances.clear();
  has_inputs = other.has_inputs;
  // Both lists were cleared above, so the result has exactly the other's inputs and instances, in
  // the same order.
  for (const auto& input : other.inputs) inputs.push_back(std::make_unique<PhraseDef>(*input));
  for (const auto& instance : other.instances)
    instances.push_back(PhraseInstance::CloneFrom(*instance, false));
  phrase_def.reset();
  if (other.phrase_def) phrase_def = std::make_unique<PhraseDef>(*other.phrase_def);
}

// Does nothing when no function is set or the descriptor is disabled, so callers need not test for
// either.
void PhraseProcessor::Run(PhraseInstance* instance, HarmonyContext* context) {
  if (run != nullptr && (kind_flags & kKindDisabled) == 0) run(this, instance, context);
}

void PhraseProcessor::RunOnRange(VariationRange* range, HarmonyContext* context) {
  if (range_run != nullptr && (kind_flags & kKindDisabled) == 0) range_run(this, range, context);
}

// Both readers call this before loading stored cache fields. It matters most for cache_inputs,
// which no record holds, and for older legacy versions that lack some or all of the keys.
void PhraseProcessor::ResetCaches() {
  cache_state[0] = cache_state[1] = 1;
  for (int32_t& key : cache_keys) key = -1;
  cache_inputs = 0;
}

// The order and width of the fields must match Descriptor exactly, since the record has no overall
// size by which a reader could recover. Functions, colour and help text are not stored; they come
// from the descriptor the record is read into.
void PhraseProcessor::Write(PBuffer& buffer) const {
  buffer.WriteInt32(kDescriptorTag);
  buffer.WriteUInt8(kDescriptorVersion);
  buffer.WriteString(name);
  // Bits outside the mask stay out of the record, and Descriptor keeps the target's own values for
  // them.
  buffer.WriteInt32(kind_flags & kStoredKindMask);
  buffer.WriteInt32(fixed_beats);
  buffer.WriteUInt8(own_notes ? 1 : 0);
  if (own_notes) own_notes->WriteRecord(buffer);
  // A reserved byte that Descriptor reads and ignores.
  buffer.WriteUInt8(0);
  buffer.WriteInt32(params.CountItems());
  for (int32_t i = 0; i < params.CountItems(); i++) {
    // The key goes before the parameter's own record because the reader must find the matching
    // parameter first and then let it read itself.
    buffer.WriteString(params[i].key);
    params[i].Write(buffer);
  }
  buffer.WriteUInt64(cache_state[0]);
  buffer.WriteUInt64(cache_state[1]);
  for (int32_t key : cache_keys) buffer.WriteInt32(key);
  buffer.WriteInt32(transpose);
  // Inputs are stored when both the flag member and the kind bit say so; otherwise the count is
  // zero. With zero inputs the instance count is left out as well, and the reader skips it on the
  // same condition.
  const int32_t input_count =
      has_inputs && (kind_flags & kKindHasInputs) != 0 ? int32_t(inputs.size()) : 0;
  buffer.WriteInt32(input_count);
  if (input_count > 0) {
    for (const auto& input : inputs) input->Write(buffer);
    buffer.WriteInt32(int32_t(instances.size()));
    for (const auto& instance : instances) instance->Write(buffer);
  }
  // Descriptor reads the count byte back as signed and tests whether it is above zero. With 200
  // lanes a plain cast would come back as -56 and the lanes would be taken as absent, so 127 is
  // written; the full 200 is stored in the lane record itself.
  const int32_t lane_count = lanes ? lanes->CountItems() : 0;
  // A lane list is only written when it has lanes, so the reader's
  // presence byte always matches what follows.
  buffer.WriteUInt8(uint8_t(lane_count < kMaxLaneCountByte ? lane_count : kMaxLaneCountByte));
  if (lane_count > 0) WritePercussionLanes(buffer);
  buffer.WriteUInt8(phrase_def ? 1 : 0);
  if (phrase_def) phrase_def->Write(buffer);
  buffer.WriteUInt8(melody_engine ? 1 : 0);
  if (melody_engine) melody_engine->WriteSettings(buffer);
  buffer.WriteInt16(0);
}

// Writes nothing at all without a list, so a caller must record the absence by other means, as
// Write does with its count byte.
void PhraseProcessor::WritePercussionLanes(PBuffer& buffer) const {
  if (!lanes) return;
  buffer.WriteInt32(kLanesTag);
  buffer.WriteInt32(kLanesVersion);
  buffer.WriteInt32(lanes->CountItems());
  for (int32_t i = 0; i < lanes->CountItems(); i++) {
    const PercussionLane* lane = lanes->ItemAt(i);
    buffer.WriteInt32(lane->muted ? 1 : 0);
    buffer.WriteInt32(lane->locked ? 1 : 0);
    buffer.WriteInt32(lane->flag3 ? 1 : 0);
    buffer.WriteInt32(lane->note);
    buffer.WriteInt32(lane->offset);
    buffer.WriteInt16(0);
    if (lane->rhythm) {
      lane->rhythm->Write(buffer);
    } else {
      // Lanes expects a descriptor record for each lane, so a missing rhythm is stored as a
      // default one. After reading, such a lane has a rhythm object where it had none before.
      PhraseProcessor().Write(buffer);
    }
  }
  buffer.WriteInt16(0);
}

status_t PhraseProcessor::Read(PBuffer& buffer) {
  return ProcessorRecordReader::Descriptor(*this, buffer);
}

status_t PhraseProcessor::ReadPercussionLanes(PBuffer& buffer) {
  return ProcessorRecordReader::Lanes(*this, buffer);
}

status_t PhraseProcessor::ReadLegacy(PBuffer& buffer) {
  return ProcessorRecordReader::Legacy(*this, buffer);
}

status_t ProcessorRecordReader::Descriptor(PhraseProcessor& target, PBuffer& buffer) {
  const int32_t start = buffer.Position();
  const NestingGuard nesting;
  // Five bytes are the tag and the version. Nothing has been read yet, so the position needs no
  // restoring.
  if (nesting.TooDeep() || buffer.Remaining() < 5) return kError;
  const int32_t tag = buffer.ReadInt32();
  const uint8_t version = buffer.ReadUInt8();
  if ((tag != kDescriptorTag && tag != kDescriptorAltTag) || version != kDescriptorVersion) {
    buffer.SetPosition(start);
    return kError;
  }
  // The scratch object starts as a copy of the target, so whatever the record does not mention
  // keeps the target's value: functions, parameter ranges, and parameters whose keys are absent.
  PhraseProcessor p(target);
  auto fail = [&]() {
    buffer.SetPosition(start);
    return kError;
  };
  char text[kKeyCapacity];
  // The stored name is read past and not applied; the target keeps its own. Callers use the name
  // beforehand, to choose which descriptor to read into.
  buffer.ReadString(text, kKeyCapacity);
  const int32_t kind = buffer.ReadInt32();
  p.kind_flags = (p.kind_flags & ~PhraseProcessor::kStoredKindMask) |
                 (kind & PhraseProcessor::kStoredKindMask);
  p.fixed_beats = buffer.ReadInt32();
  // Zero means that no notes follow; notes the scratch copy took from the target then stay.
  if (buffer.ReadUInt8() != 0) {
    if (!p.own_notes) p.own_notes = std::make_unique<PhraseNoteList>();
    if (p.own_notes->ReadRecord(buffer) != kOk) return fail();
  }
  buffer.ReadUInt8();
  // Each entry takes at least 9 bytes, so a huge count in a damaged record is held to what the
  // remaining bytes could contain.
  const int32_t count = BoundedCount(buffer.ReadInt32(), buffer, kMinStoredParam);
  for (int32_t i = 0; i < count && buffer.Remaining() > 0; i++) {
    buffer.ReadString(text, kKeyCapacity);
    bool swap_value = false;
    const char* key = RenamedKey(p.name, text, &swap_value);
    const int32_t index = p.FindParam(key);
    // An entry whose key is unknown must still be parsed to find where the next one starts, as
    // entries carry no size. It is read into this throwaway parameter.
    ProcessorParam dropped;
    ProcessorParam& into = index >= 0 ? p.params[index] : dropped;
    if (into.Read(buffer) != kOk) return fail();
    // The swap has to follow Read, which loads the value. Choice 0 becomes 2, 2 becomes 0 and 1
    // stays. The branches must exclude each other, or a 0 turned into 2 would be turned straight
    // back.
    if (swap_value && index >= 0) {
      if (into.value == 0.0f) {
        into.value = 2.0f;
      } else if (into.value == 2.0f) {
        into.value = 0.0f;
      }
    }
  }
  // The stored state and keys overwrite most of this at once; cache_inputs keeps its reset value.
  p.ResetCaches();
  p.cache_state[0] = buffer.ReadUInt64();
  p.cache_state[1] = buffer.ReadUInt64();
  for (int32_t& key : p.cache_keys) key = buffer.ReadInt32();
  p.transpose = buffer.ReadInt32();
  // Inputs and instances are replaced by the record's, never merged with those copied from the
  // target.
  p.has_inputs = false;
  p.inputs.clear();
  p.instances.clear();
  const int32_t input_count = BoundedCount(buffer.ReadInt32(), buffer, kMinStoredDefinition);
  if (input_count > 0) {
    p.has_inputs = true;
    for (int32_t i = 0; i < input_count; i++) {
      auto input = std::make_unique<PhraseDef>();
      if (input->Read(buffer) != kOk) return fail();
      p.inputs.push_back(std::move(input));
    }
    // This count exists in the record only after a nonzero input count, just as Write leaves it
    // out otherwise.
    const int32_t instance_count = BoundedCount(buffer.ReadInt32(), buffer, kMinStoredInstance);
    for (int32_t i = 0; i < instance_count; i++) {
      auto instance = std::make_unique<PhraseInstance>();
      if (instance->Read(buffer) != kOk) return fail();
      p.instances.push_back(std::move(instance));
    }
  }
  // The byte only signals presence. Lanes reads the real count from its own record.
  if (buffer.ReadInt8() > 0) {
    if (Lanes(p, buffer) != kOk) return fail();
  }
  if (buffer.ReadInt8() > 0) {
    auto def = std::make_unique<PhraseDef>();
    if (def->Read(buffer) != kOk) return fail();
    p.phrase_def = std::move(def);
  }
  if (buffer.ReadInt8() > 0) {
    // Settings are read into the engine copied from the target when there is one. The embedded
    // definition above is always built anew instead.
    if (!p.melody_engine) p.melody_engine = std::make_unique<MelodyEngine>();
    if (p.melody_engine->ReadSettings(buffer) != kOk) return fail();
  }
  buffer.ReadInt16();
  // The target changes here for the first time, after every part has been read successfully.
  target.CopyFrom(p);
  return kOk;
}

status_t ProcessorRecordReader::Lanes(PhraseProcessor& p, PBuffer& buffer) {
  const int32_t start = buffer.Position();
  const NestingGuard nesting;
  // The tests run left to right and stop at the first failure, so the version is read only after
  // the tag matched. The restored position makes up for whatever was read.
  if (nesting.TooDeep() || buffer.ReadInt32() != kLanesTag || buffer.ReadInt32() != kLanesVersion) {
    buffer.SetPosition(start);
    return kError;
  }
  auto lanes = std::make_unique<PercussionLaneList>();
  const int32_t count = BoundedCount(buffer.ReadInt32(), buffer, kMinStoredLane);
  const ProcessorSource* generators = GeneratorSource();
  for (int32_t i = 0; i < count && buffer.Remaining() > 0; i++) {
    auto lane = std::make_unique<PercussionLane>();
    lane->muted = buffer.ReadInt32() != 0;
    lane->locked = buffer.ReadInt32() != 0;
    lane->flag3 = buffer.ReadInt32() != 0;
    // Stored as an int32 but kept as an int16, so just the low 16 bits survive.
    lane->note = int16_t(buffer.ReadInt32());
    lane->offset = buffer.ReadInt32();
    buffer.ReadInt16();
    // The name is needed before the record is read, because Descriptor fills in a descriptor that
    // already has its parameters and functions. The sources are tried in order: manual editing,
    // the built-in list, the generator source, then a blank descriptor.
    PString rhythm_name = PeekRecordName(buffer);
    if (strcasecmp(rhythm_name.Text(), kManualEditingName) == 0) {
      // The match ignored case. Setting the standard spelling means the generator source below
      // gets the exact name if the call on the next line yields nothing.
      rhythm_name = kManualEditingName;
      lane->rhythm = DescribeRegisteredGenerator(kManualEditingName);
    } else if (const PhraseProcessor* listed = FindBuiltinProcessor(rhythm_name.Text())) {
      // The listed descriptor is copied because the record is about to be read into the lane's own
      // object.
      lane->rhythm = std::make_unique<PhraseProcessor>(*listed);
    }
    if (!lane->rhythm && generators != nullptr) lane->rhythm = generators->Create(rhythm_name.Text());
    // An unknown name does not fail the list: the record is read into a blank descriptor, so the
    // lane keeps its flags, note and offset and the next lane is found.
    if (!lane->rhythm) lane->rhythm = std::make_unique<PhraseProcessor>();
    if (Descriptor(*lane->rhythm, buffer) != kOk) {
      buffer.SetPosition(start);
      return kError;
    }
    lanes->AddItem(std::move(lane));
  }
  buffer.ReadInt16();
  // Replaces any earlier list in one step, once all lanes have been read.
  p.lanes = std::move(lanes);
  return kOk;
}

// Reads the older chunk form: int32 size, tag, int32 version, name, entry count, then fields that
// depend on the version. On failure the outer position is unchanged, since it is set only at the
// end.
status_t ProcessorRecordReader::Legacy(PhraseProcessor& target, PBuffer& outer) {
  const int32_t start = AlignUp4(outer.Position());
  const NestingGuard nesting;
  if (nesting.TooDeep() || start >= outer.Capacity()) return kError;
  const int32_t left = outer.Capacity() - start;
  if (left < kLegacyHeader) return kError;
  int32_t size = 0;
  memcpy(&size, outer.Data() + start, 4);
  // The size includes its own 8-byte header, so anything below 8 is invalid, and the chunk may not
  // reach past the outer buffer.
  if (size < kLegacyHeader || size > left) return kError;
  if (!TagIs(outer, start + 4, "ctrl") && !TagIs(outer, start + 4, "ctrp")) return kError;
  // Reads stay inside the chunk whatever its fields claim.
  PBuffer chunk(outer.Data() + start, size);
  chunk.SetPosition(kLegacyHeader);
  const int32_t version = chunk.ReadInt32();
  if (version < kLegacyFirstVersion || version > kLegacyLastVersion) return kError;
  PhraseProcessor p(target);
  char text[kLegacyTextCapacity];
  chunk.ReadString(text, kLegacyTextCapacity);
  // This count is not held to the bytes left. The loop below stops by itself when the chunk runs
  // out or the next tag does not match.
  const int32_t entries = chunk.ReadInt32();
  // Version 1 has neither field, so the target's kind bits and fixed beats stay.
  if (version >= 2) {
    const int32_t kind = chunk.ReadInt32();
    p.kind_flags = (p.kind_flags & ~PhraseProcessor::kStoredKindMask) |
                   (kind & PhraseProcessor::kStoredKindMask);
    p.fixed_beats = chunk.ReadInt32();
  }
  if (version >= 4) {
    chunk.ReadInt32();
    chunk.ReadInt32();
    chunk.ReadString(text, kLegacyTextCapacity);
  }
  for (int32_t e = 0; e < entries && chunk.Remaining() > 0; e++) {
    const int32_t at = AlignUp4(chunk.Position());
    // The position has not moved yet, so after an early end the following fields are read from
    // where the entries stopped.
    if (!TagIs(chunk, at + 4, "cont")) break;
    int32_t entry_size = 0;
    memcpy(&entry_size, chunk.Data() + at, 4);
    if (entry_size < kLegacyHeader || entry_size > chunk.Capacity() - at) return kError;
    // Each parameter gets a buffer of its own and the chunk then advances by the entry's size.
    // LegacyParameter may therefore stop early, as it does for an unknown key, without upsetting
    // the next entry.
    PBuffer entry(chunk.Data() + at, entry_size);
    entry.SetPosition(kLegacyHeader);
    if (LegacyParameter(p, entry, version) != kOk) return kError;
    chunk.SetPosition(at + entry_size);
  }
  p.ResetCaches();
  if (version >= 3) {
    // The cast through int64_t extends the sign: a stored -1 becomes 64 set bits, not just the low
    // 32.
    p.cache_state[0] = uint64_t(int64_t(chunk.ReadInt32()));
    p.cache_state[1] = uint64_t(int64_t(chunk.ReadInt32()));
    for (int32_t k = 0; k < 3; k++) p.cache_keys[k] = chunk.ReadInt32();
    // Versions 3 and 4 hold three keys, so the fourth keeps the -1 from ResetCaches and transpose
    // keeps the target's value.
    if (version >= 5) {
      p.cache_keys[3] = chunk.ReadInt32();
      p.transpose = chunk.ReadInt32();
      for (int32_t k = 0; k < 3; k++) chunk.ReadInt32();
    }
    p.has_inputs = false;
    p.inputs.clear();
    p.instances.clear();
    if (p.kind_flags & PhraseProcessor::kKindHasInputs) {
      p.has_inputs = true;
      // No count is stored for the inputs; they go on for as long as the next aligned chunk
      // carries the definition tag.
      while (TagIs(chunk, AlignUp4(chunk.Position()) + 4, "pdef")) {
        auto input = std::make_unique<PhraseDef>();
        if (input->ReadLegacy(chunk) != kOk) return kError;
        p.inputs.push_back(std::move(input));
      }
      // Steps over an 8-byte chunk header, but no further than the end of the chunk.
      chunk.SetPosition(std::min(chunk.Position() + kLegacyHeader, chunk.Capacity()));
      // Older placed-phrase chunks have no reader: refused, not misread.
      if (TagIs(chunk, AlignUp4(chunk.Position()) + 4, "phrs")) return kError;
      chunk.SetPosition(std::min(chunk.Position() + kLegacyHeader, chunk.Capacity()));
    }
  }
  // The version test comes first so that older chunks do not lose four bytes to a field they never
  // had. The same holds for the two blocks below.
  if (version >= 6 && chunk.ReadInt32() > 0) {
    if (Lanes(p, chunk) != kOk) return kError;
  }
  if (version >= 7 && chunk.ReadInt32() > 0) {
    auto def = std::make_unique<PhraseDef>();
    if (def->Read(chunk) != kOk) return kError;
    p.phrase_def = std::move(def);
  }
  if (version >= 8 && chunk.ReadInt32() > 0) {
    if (!p.melody_engine) p.melody_engine = std::make_unique<MelodyEngine>();
    if (p.melody_engine->ReadSettings(chunk) != kOk) return kError;
  }
  // The outer buffer advances by what was read, rounded up, and not by the stored size. Rounding
  // can pass the end of the chunk: with size 42 and position 41 it gives 44, which is cut back to
  // 42.
  int32_t end = AlignUp4(chunk.Position());
  if (end > size) end = size;
  outer.SetPosition(start + end);
  target.CopyFrom(p);
  return kOk;
}

status_t ProcessorRecordReader::LegacyParameter(PhraseProcessor& p, PBuffer& entry,
                                                int32_t version) {
  entry.ReadInt32();
  char text[kLegacyTextCapacity];
  entry.ReadString(text, kLegacyTextCapacity);
  const char* key = text;
  // An empty key is accepted for this one processor and stands for its stress levels.
  if (key[0] == '\0' && p.name == kProbabilistic) key = "stresslevels";
  // The swap flag goes unused because this chunk does not set the parameter's value, which is what
  // Descriptor swaps.
  bool ignored = false;
  key = RenamedKey(p.name, key, &ignored);
  int32_t index = p.FindParam(key);
  // The old key is tried first, so a descriptor that still has an extension parameter keeps using
  // it.
  if (index < 0 && strcmp(key, "extension") == 0) index = p.FindParam("voicing");
  // A parameter the descriptor no longer has: the chunk is skipped whole.
  if (index < 0) return kOk;
  ProcessorParam& param = p.params[index];
  const int32_t state = entry.ReadInt32();
  // A parameter that may not be constant follows its curve whatever the stored bit says.
  if ((state & kLegacyFollowsCurve) != 0 || (param.caps & ProcessorParam::kMayBeConstant) == 0) {
    param.flags &= ~ProcessorParam::kConstant;
  } else {
    param.flags |= ProcessorParam::kConstant;
  }
  // The stored bit counts only if the parameter's capabilities allow it, the same test that
  // ProcessorParam::Read applies.
  const bool second =
      (state & kLegacySecondMode) != 0 &&
      (param.caps & (ProcessorParam::kMayBeConstant | ProcessorParam::kMayUseSecondMode)) != 0;
  if (second) {
    param.flags |= ProcessorParam::kSecondMode;
  } else {
    param.flags &= ~ProcessorParam::kSecondMode;
  }
  // One 32-bit seed, sign-extended, fills both of the 64-bit seeds used now.
  const uint64_t seed = uint64_t(int64_t(entry.ReadInt32()));
  param.seed[0] = param.seed[1] = seed;
  for (float& f : param.saved_float) f = entry.ReadFloat();
  param.width = entry.ReadInt32();
  if (version > 3 && param.kind == ProcessorParam::kKindRhythmDrop)
    entry.ReadStringInto(param.tick_label[0]);
  // A point takes 8 bytes up to version 3 and 12 from version 4, and the count is bounded
  // accordingly.
  const int32_t per_point = kMinLegacyPoint + (version >= 4 ? 4 : 0);
  const int32_t points = BoundedCount(entry.ReadInt32(), entry, per_point);
  // With no stored points the curve copied from the target is kept.
  if (points > 0) param.ClearCurve();
  for (int32_t k = 0; k < points; k++) {
    // The value comes before the tick here, the reverse of the older points in
    // ProcessorParam::Read.
    const float value = entry.ReadFloat();
    const int32_t tick = entry.ReadInt32();
    if (version >= 4) entry.ReadInt32();
    param.curve.ReplacePoint(tick, value);
  }
  return kOk;
}

// Creates the variation by name and lets it read the record, because the record alone lacks the
// functions and parameter ranges. A name passed in takes precedence over the stored one. Returns
// null for an unknown name or a failed read; otherwise the caller owns the result.
std::unique_ptr<PhraseProcessor> ReadVariation(const ProcessorSource& registry, const char* name,
                                               PBuffer& buffer) {
  const PString peeked = name != nullptr ? PString(name) : PeekRecordName(buffer);
  std::unique_ptr<PhraseProcessor> variation = registry.Create(peeked.Text());
  if (!variation || variation->Read(buffer) != kOk) return nullptr;
  return variation;
}

std::unique_ptr<PhraseProcessor> ReadVariationLegacy(const ProcessorSource& registry,
                                                     const char* name, PBuffer& buffer) {
  PString peeked;
  if (name != nullptr) {
    peeked = name;
  } else {
    const int32_t start = buffer.Position();
    buffer.SetPosition(AlignUp4(start));
    // Skips the size, the tag and the version to reach the name. From position 5 the chunk starts
    // at 8 and the name at 20.
    buffer.SetPosition(buffer.Position() + kLegacyHeader + 4);
    char text[kLegacyTextCapacity];
    buffer.ReadString(text, kLegacyTextCapacity);
    peeked = text;
    // ReadLegacy aligns and checks the chunk itself, so it must start from the original position.
    buffer.SetPosition(start);
  }
  std::unique_ptr<PhraseProcessor> variation = registry.Create(peeked.Text());
  if (!variation || variation->ReadLegacy(buffer) != kOk) return nullptr;
  return variation;
}
