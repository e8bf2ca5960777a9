/*
 * Copies a phrase definition, edits its content, and turns it into a tagged binary record and
 * back. Write stores the flags first, and they choose between generated, audio and static content,
 * tested in that order; Read makes the same choice, so the two must change together. A generator
 * must exist before its stored data can be read, so reading peeks the descriptor's name, obtains a
 * processor of that name, then lets it read itself. A generated phrase also stores its last notes,
 * and one stored without them is marked for regeneration. Read passes the older chunk form to
 * ReadLegacy, which has its own header and note layouts.
 */
#include "music/phrases/instances/PhraseDef.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "framework/storage/PBuffer.h"
#include "framework/support/FourCC.h"
#include "music/library/database/MusicLibraries.h"
#include "music/notes/automation/AutomationLaneList.h"
#include "music/phrases/instances/PhraseDatabase.h"
#include "music/phrases/melody/MelodyEngine.h"
#include "music/phrases/processors/BuiltinGenerators.h"
#include "music/phrases/processors/GeneratorFunctions.h"
#include "music/phrases/processors/PhraseProcessor.h"
#include "music/phrases/processors/ProcessorSource.h"
#include "music/phrases/processors/RecordFields.h"

namespace {

constexpr int32_t kDefTag = int32_t(FrameworkTag("PDef"));
constexpr int32_t kListTag = int32_t(FrameworkTag("nlst"));
constexpr uint8_t kDefVersion = 1;
// Bits of the 16-bit word after the content, telling which optional parts follow: the tags text,
// then the automation lanes.
constexpr int16_t kExtrasTags = 0x1;
constexpr int16_t kExtrasLanes = 0x2;
constexpr int16_t kNotesFollow = 0x1;
constexpr int32_t kNameCapacity = 256;
constexpr int32_t kLegacyHeader = 12;
// Least number of bytes a stored note takes, used to bound a count read from the data before
// looping over it.
constexpr int32_t kMinPhraseNoteRecord = 5;
// Older audio chunks kept the tempo as an int32 inside this range, or as
// float bytes.
constexpr int32_t kLowestIntTempo = 20;
constexpr int32_t kHighestIntTempo = 600;
// Older files: "Simple Intervals" choice -> "Simple Divisions" choice.
constexpr float kIntervalToDivision[] = {19, 1, 3, 6, 9, 12, 15, 18, 8, 8, 11, 11, 14, 14};
constexpr int32_t kIntervalChoices = int32_t(std::size(kIntervalToDivision));

const char kDummy[] = "Dummy";
const char kMotive[] = "Motive Generator";

// Rounds up to a multiple of four and leaves multiples alone: 5 gives 8, 8 gives 8.
int32_t AlignUp4(int32_t position) {
  return (position + 3) & ~3;
}

bool TagIs(const PBuffer& buffer, int32_t at, const char (&tag)[5]) {
  // Compares without moving the read position. Subtracting from the capacity, rather than adding
  // to the offset, keeps a large offset from overflowing.
  return at >= 0 && buffer.Capacity() - at >= 4 && memcmp(buffer.Data() + at, tag, 4) == 0;
}

// Reads the name five bytes into a processor's descriptor and restores the position, so the
// processor can later read the same descriptor from its start. The jump is limited to the end of
// the data when fewer than five bytes are left.
PString PeekDescriptorName(PBuffer& buffer) {
  const int32_t start = buffer.Position();
  buffer.SetPosition(std::min(start + 5, std::max(buffer.Capacity(), start)));
  char name[kNameCapacity];
  buffer.ReadString(name, kNameCapacity);
  buffer.SetPosition(start);
  return PString(name);
}

// A describe function registered for the name, else the injected source
// (readers that run without a phrase library).
std::unique_ptr<PhraseProcessor> CreateGenerator(const char* name) {
  std::unique_ptr<PhraseProcessor> described = DescribeRegisteredGenerator(name);
  if (described) return described;
  const ProcessorSource* source = GeneratorSource();
  return source != nullptr ? source->Create(name) : nullptr;
}

// The library's generator of that name in "Generators", copied; without a
// loaded library, the injected source.
std::unique_ptr<PhraseProcessor> LibraryGenerator(const char* name) {
  const auto* library = static_cast<const PhraseDatabase*>(GlobalPhraseDatabase.Get());
  if (library == nullptr) {
    const ProcessorSource* source = GeneratorSource();
    return source != nullptr ? source->Create(name) : nullptr;
  }
  PhraseDef copy;
  // With a library loaded, a name it lacks gives null; the injected source is not tried, and
  // ReadGenerated then fails.
  if (library->CopyGenerator(name, kGeneratorsGroup, &copy) != 0) return nullptr;
  // The temporary definition owns a clone, so its generator can be moved out without touching the
  // library's record.
  return std::move(copy.generator);
}

// A copy of the built-in rhythm generator of the name, else what the
// injected source has; null when neither knows it.
std::unique_ptr<PhraseProcessor> RhythmGenerator(const char* name) {
  if (strcasecmp(name, kManualEditingName) == 0) {
    std::unique_ptr<PhraseProcessor> manual = CreateGenerator(kManualEditingName);
    return manual ? std::move(manual) : NewManualEditingGenerator(nullptr);
  }
  // The listed processor is shared, so the caller gets a copy into which it can read stored
  // settings.
  if (const PhraseProcessor* listed = FindBuiltinProcessor(name))
    return std::make_unique<PhraseProcessor>(*listed);
  const ProcessorSource* source = GeneratorSource();
  return source != nullptr ? source->Create(name) : nullptr;
}

// Maps older rhythm names to the present ones. For other names the result points into the
// argument, which must therefore outlive it.
const char* RenamedRhythm(const PString& stored) {
  if (stored == "Simple Intervals") return "Simple Divisions";
  if (stored == "Toggle Intervals") return "Toggle Divisions";
  if (stored == "Bass Rhythm") return "Retro Rhythm";
  return stored.Text();
}

// Fields of one older note entry, as the chunk version laid them out.
int32_t LegacyEntryInts(int32_t version) {
  // Counts four-byte fields: version 1 has 7 integers and a float, version 4 adds 4, version 5
  // adds 3 and version 7 adds 6, giving 8, 12, 15 and 21. The default serves version 7, since
  // ReadLegacy lets no other version get here. Keep in step with ReadLegacyNote.
  switch (version) {
    case 1:
      return 8;
    case 4:
      return 12;
    case 5:
      return 15;
    default:
      return 21;
  }
}

PhraseNoteEvent ReadLegacyNote(PBuffer& in, int32_t version) {
  PhraseNoteEvent e;
  e.start = in.ReadInt32();
  e.start_offset = in.ReadInt32();
  e.length = in.ReadInt32();
  e.note_index = int8_t(in.ReadInt32());
  const int8_t legacy_offset = int8_t(in.ReadInt32());
  e.flags = in.ReadUInt32();
  e.level = uint8_t(in.ReadInt32());
  if (version >= 4) {
    e.aux3 = in.ReadInt32();
    e.aux4 = in.ReadInt32();
    e.aux1 = in.ReadInt32();
    e.key_switch = in.ReadInt32();
  }
  e.expression = in.ReadFloat();
  if (version >= 5) {
    e.note_entered = int16_t(in.ReadInt32());
    e.note_rendered = int16_t(in.ReadInt32());
    e.octave = int8_t(in.ReadInt32());
  }
  if (version == 7) {
    e.aux2 = in.ReadInt32();
    e.key_switch2 = in.ReadInt32();
    e.steps = int8_t(in.ReadInt32());
    e.semitones = int8_t(in.ReadInt32());
    // A nonzero older offset replaces both newer fields, and the flag decides which one receives
    // it: -2 with kStepOffset gives steps -2 and semitones 0, without it steps 0 and semitones -2.
    if (legacy_offset != 0) {
      e.steps = 0;
      e.semitones = 0;
      if (e.flags & PhraseNoteEvent::kStepOffset) {
        e.steps = legacy_offset;
      } else {
        e.semitones = legacy_offset;
      }
      // Cleared only now, because the choice above depends on kStepOffset.
      e.flags &= ~(PhraseNoteEvent::kSemitoneOffset | 0x20u | PhraseNoteEvent::kStepOffset);
    }
    // Two fields are read and dropped; without this the next entry would start eight bytes too
    // early.
    in.ReadInt32();
    in.ReadInt32();
  }
  return e;
}

}  // namespace

PhraseDef::PhraseDef() = default;

// Whatever CopyFrom leaves out keeps its member default here, such as an audio tempo of 120,
// whereas assignment leaves the target's own value in place.
PhraseDef::PhraseDef(const PhraseDef& other) {
  CopyFrom(other, true);
}

PhraseDef& PhraseDef::operator=(const PhraseDef& other) {
  if (&other != this) CopyFrom(other, true);
  return *this;
}

PhraseDef::~PhraseDef() = default;

void PhraseDef::CopyFrom(const PhraseDef& other, bool with_processors) {
  // Copying onto itself would otherwise lose the processors, since the resets below would destroy
  // the source's as well.
  if (&other == this) return;
  length = other.length;
  name = other.name;
  group = other.group;
  extra_text = other.extra_text;
  flags = other.flags;
  rhythm_notes = other.rhythm_notes;
  notes = other.notes;
  // Dropped in either case, so a copy without processors ends up with none rather than keeping its
  // old ones.
  generator.reset();
  rhythm_processor.reset();
  if (with_processors) {
    if (other.generator) generator = std::make_unique<PhraseProcessor>(*other.generator);
    if (other.rhythm_processor)
      rhythm_processor = std::make_unique<PhraseProcessor>(*other.rhythm_processor);
  }
  // An empty list in the source becomes null here, so a copy never holds an allocated but empty
  // lane list.
  automation_lanes.reset();
  if (other.automation_lanes && !other.automation_lanes->IsEmpty())
    automation_lanes = std::make_unique<AutomationLaneList>(*other.automation_lanes);
  CopyRhythmSettings(other);
  audio_path = other.audio_path;
  audio_samples = other.audio_samples;
  audio_peaks = other.audio_peaks;
  audio_channels = other.audio_channels;
  audio_frames = other.audio_frames;
  peak_count = other.peak_count;
}

void PhraseDef::CopyRhythmSettings(const PhraseDef& o) {
  note_length_mode = o.note_length_mode;
  allow_overlap = o.allow_overlap;
  note_length_value = o.note_length_value;
  rest_mode = o.rest_mode;
  rest_keep_tail = o.rest_keep_tail;
  rest_start = o.rest_start;
  rest_length = o.rest_length;
  rest_period = o.rest_period;
  rhythm_reserved_b = o.rhythm_reserved_b;
  shift_grid = o.shift_grid;
  shift_percent = o.shift_percent;
  accent_on_beat = o.accent_on_beat;
  accent_off_eighth = o.accent_off_eighth;
  accent_other = o.accent_other;
  humanize_timing = o.humanize_timing;
  humanize_length = o.humanize_length;
  humanize_velocity = o.humanize_velocity;
  swing = o.swing;
}

// Name, tags, lanes and rhythm notes do not count, but any flag does, so an audio phrase is not
// empty even at length 0.
bool PhraseDef::IsEmpty() const {
  return length == 0 && flags == 0 && notes.CountEvents() == 0 && !generator && !rhythm_processor;
}

// A null list changes nothing, even when dropping the generator is asked for. The notes are copied
// first so that ClearGenerator also unmarks the new ones.
void PhraseDef::SetNotes(const PhraseNoteList* list, bool drop_generator) {
  if (list == nullptr) return;
  notes = *list;
  length = list->Length();
  if (drop_generator) ClearGenerator();
}

void PhraseDef::ClearGenerator() {
  // The mask 0xC140 covers kForcePlacement4, kKeepRenderedNotes, kGenerated and kSeparateRhythm.
  // Other bits survive: 0x340 becomes 0x200.
  flags &= ~kGeneratorFlags;
  generator.reset();
  rhythm_processor.reset();
  rhythm_notes.Clear(-1);
  // The notes themselves stay and only lose their generated mark, which leaves the last result as
  // ordinary stored notes.
  for (int32_t i = 0; i < notes.CountEvents(); i++)
    notes.EventAt(i).flags &= ~PhraseNoteEvent::kGenerated;
}

// Sets the regeneration flag whichever arguments are given. The rhythm processor is reseeded only
// while kSeparateRhythm is on.
void PhraseDef::Reseed(bool rhythm, bool with_generator, bool pattern) {
  flags |= kNeedsRegeneration;
  if (with_generator && generator) generator->ReseedParams();
  if (rhythm && rhythm_processor && (flags & kSeparateRhythm)) rhythm_processor->ReseedParams();
  if (pattern && generator) generator->RandomizePattern();
  // The motive generator's melody engine runs at once, for the current length, and after the
  // reseeding above.
  if (generator && generator->name == kMotive && generator->melody_engine)
    generator->melody_engine->Generate(length, -1, -1, nullptr);
}

// The order is the record format: eighteen four-byte fields that ReadRhythmSettings must read back
// in the same sequence. Swing is not among them; Write stores it separately afterwards.
void PhraseDef::WriteRhythmSettings(PBuffer& b) const {
  b.WriteInt32(rhythm_reserved_a);
  b.WriteInt32(note_length_mode);
  b.WriteInt32(allow_overlap);
  b.WriteFloat(note_length_value);
  b.WriteInt32(rest_mode);
  b.WriteInt32(rest_keep_tail);
  b.WriteFloat(rest_start);
  b.WriteFloat(rest_length);
  b.WriteFloat(rest_period);
  b.WriteFloat(rhythm_reserved_b);
  b.WriteInt32(shift_grid);
  b.WriteFloat(shift_percent);
  b.WriteFloat(accent_on_beat);
  b.WriteFloat(accent_off_eighth);
  b.WriteFloat(accent_other);
  b.WriteFloat(humanize_timing);
  b.WriteFloat(humanize_length);
  b.WriteFloat(humanize_velocity);
}

void PhraseDef::ReadRhythmSettings(PBuffer& b) {
  rhythm_reserved_a = b.ReadInt32();
  note_length_mode = b.ReadInt32();
  allow_overlap = b.ReadInt32();
  note_length_value = b.ReadFloat();
  rest_mode = b.ReadInt32();
  rest_keep_tail = b.ReadInt32();
  rest_start = b.ReadFloat();
  rest_length = b.ReadFloat();
  rest_period = b.ReadFloat();
  rhythm_reserved_b = b.ReadFloat();
  shift_grid = b.ReadInt32();
  shift_percent = b.ReadFloat();
  accent_on_beat = b.ReadFloat();
  accent_off_eighth = b.ReadFloat();
  accent_other = b.ReadFloat();
  humanize_timing = b.ReadFloat();
  humanize_length = b.ReadFloat();
  humanize_velocity = b.ReadFloat();
}

void PhraseDef::Write(PBuffer& b) const {
  b.WriteInt32(kDefTag);
  b.WriteUInt8(kDefVersion);
  b.WriteString(name);
  b.WriteString(group);
  b.WriteInt32(length);
  b.WriteUInt32(flags);
  if (flags & kGenerated) {
    if (generator) generator->Write(b);
    if (flags & kSeparateRhythm) {
      // This byte tells the reader whether a processor descriptor or a plain note list comes next.
      b.WriteUInt8(rhythm_processor ? 1 : 0);
      if (rhythm_processor) {
        rhythm_processor->Write(b);
      } else {
        rhythm_notes.WriteRecord(b);
      }
    }
    WriteRhythmSettings(b);
    // Holds a place in the format; ReadGenerated reads this float and discards it.
    b.WriteFloat(0.0f);
    b.WriteInt32(swing);
    b.WriteInt16(kNotesFollow);
    notes.WriteRecord(b);
  } else if (flags & kAudio) {
    b.WriteFloat(audio_tempo);
    b.WriteString(audio_path);
  } else {
    notes.WriteRecord(b);
  }
  const bool lanes = automation_lanes && automation_lanes->CountLanes() > 0;
  // The tags bit is set even for empty tags, so the text is written unconditionally. The lanes bit
  // needs at least one lane.
  b.WriteInt16(int16_t(kExtrasTags | (lanes ? kExtrasLanes : 0)));
  b.WriteString(tags);
  if (lanes) automation_lanes->Write(b);
}

void PhraseDef::ResetForRead() {
  length = 0;
  name = "";
  group = "";
  extra_text = "";
  flags = 0;
  rhythm_notes.Clear(-1);
  notes.Clear(-1);
  generator.reset();
  rhythm_processor.reset();
}

status_t PhraseDef::Read(PBuffer& b) {
  if (b.Remaining() <= 0) return kError;
  const int32_t start = b.Position();
  if (b.ReadInt32() != kDefTag) {
    // The older chunk begins with its size, and its tag comes four bytes later, so the first word
    // fails the test above. ReadLegacy wants the position back at the size.
    if (TagIs(b, start + 4, "pdef")) {
      b.SetPosition(start);
      return ReadLegacy(b);
    }
    return kError;
  }
  if (b.Remaining() <= 0 || b.ReadUInt8() != kDefVersion) return kError;
  // Happens only after tag and version are accepted, so a record refused for either leaves this
  // definition as it was.
  ResetForRead();
  b.ReadStringInto(name);
  b.ReadStringInto(group);
  length = b.ReadInt32();
  flags = b.ReadUInt32();
  if (flags & kGenerated) {
    if (ReadGenerated(b) != kOk) return kError;
  } else if (flags & kAudio) {
    audio_tempo = b.ReadFloat();
    b.ReadStringInto(audio_path);
    // A file that cannot be loaded leaves a message and keeps the path
    // for the next save; the record itself is sound.
    LoadAudio(audio_tempo);
  } else if (ReadStatic(b) != kOk) {
    return kError;
  }
  // ResetForRead does not touch the lanes, so earlier ones are dropped here. A record that ends at
  // this point is accepted without extras.
  automation_lanes.reset();
  if (b.Remaining() > 0) {
    const int16_t extras = b.ReadInt16();
    if (extras & kExtrasTags) b.ReadStringInto(tags);
    if (extras & kExtrasLanes) {
      automation_lanes = std::make_unique<AutomationLaneList>();
      if (automation_lanes->Read(b) != kOk) {
        automation_lanes.reset();
        return kError;
      }
    }
  }
  return kOk;
}

status_t PhraseDef::ReadGenerated(PBuffer& b) {
  const PString kept_name = name;
  const PString kept_group = group;
  const int32_t kept_length = length;
  const uint32_t kept_flags = flags;
  // A definition without a name counts as a dummy and is given that name below.
  const bool named_dummy = name.Length() == 0 || name == kDummy;
  PString stored = PeekDescriptorName(b);
  if (named_dummy || stored == kDummy) {
    generator = CreateGenerator(kDummy);
  } else {
    // The comparison with older files is by stored name, so the former name is replaced before the
    // library is searched.
    if (stored == "Melody Editor") stored = kMotive;
    generator = LibraryGenerator(stored.Text());
  }
  if (!generator) return kError;
  name = named_dummy ? PString(kDummy) : kept_name;
  group = kept_group;
  length = kept_length;
  flags = kept_flags;
  if (generator->Read(b) != kOk) return kError;
  if (flags & kSeparateRhythm) {
    if (b.ReadUInt8() != 0) {
      const PString rhythm_stored = PeekDescriptorName(b);
      const char* rhythm_name = RenamedRhythm(rhythm_stored);
      rhythm_processor = RhythmGenerator(rhythm_name);
      // An unknown rhythm name still gets a blank processor, because its descriptor must be read
      // for the fields after it to line up.
      if (!rhythm_processor) rhythm_processor = std::make_unique<PhraseProcessor>();
      if (rhythm_processor->Read(b) != kOk) return kError;
      // Tests the stored name, not the renamed one, so values already saved as divisions are not
      // converted again.
      if (rhythm_stored == "Simple Intervals") {
        // The choice is limited to the table's 0 to 13: 3 becomes division 6, and 20 is taken as
        // 13 and becomes 14.
        const int32_t v =
            std::clamp(int32_t(rhythm_processor->GetParamConstant(0)), 0, kIntervalChoices - 1);
        rhythm_processor->SetParamValue(0, kIntervalToDivision[v]);
      }
    } else if (rhythm_notes.ReadRecord(b) != kOk) {
      return kError;
    }
  }
  ReadRhythmSettings(b);
  b.ReadFloat();
  swing = b.ReadInt32();
  const bool have_notes = b.Remaining() > 0 && (b.ReadInt16() & kNotesFollow) != 0;
  // Missing notes are no error: the phrase loads with its settings and is flagged so that its
  // notes get generated.
  if (!have_notes) {
    flags |= kNeedsRegeneration;
    return kOk;
  }
  if (notes.ReadRecord(b) != kOk) return kError;
  if (notes.Length() == 0 && length > 0) notes.SetLength(length);
  return kOk;
}

// Accepts three forms: no data at all, which gives an empty phrase of the stored length; a tagged
// note list; or a bare count followed by events.
status_t PhraseDef::ReadStatic(PBuffer& b) {
  if (b.Remaining() <= 0) {
    notes.SetLength(length);
    return kOk;
  }
  const int32_t at = b.Position();
  const int32_t first = b.ReadInt32();
  if (first == kListTag) {
    // The list record reads its own tag, so the peeked word is given back.
    b.SetPosition(at);
    if (notes.ReadRecord(b) != kOk) return kError;
  } else {
    // Without the tag, the word already read is the event count. The loop also stops when the data
    // runs out, keeping the notes read so far.
    const int32_t count = BoundedCount(first, b, kMinPhraseNoteRecord);
    for (int32_t i = 0; i < count && b.Remaining() > 0; i++) {
      PhraseNoteEvent e;
      e.ReadRecord(b);
      notes.AppendEvent(e);
    }
    notes.SetLength(length);
  }
  // A list stored with length 0 takes the definition's length.
  if (notes.Length() == 0 && length > 0) notes.SetLength(length);
  return kOk;
}

status_t PhraseDef::ReadLegacy(PBuffer& outer) {
  const int32_t start = AlignUp4(outer.Position());
  if (outer.Capacity() <= 0 || start >= outer.Capacity()) return kError;
  const int32_t left = outer.Capacity() - start;
  if (left < kLegacyHeader) return kError;
  int32_t size = 0;
  memcpy(&size, outer.Data() + start, 4);
  // The size counts the whole chunk, including the 12 header bytes of size, tag and version, so it
  // can be neither smaller than that nor larger than what is left.
  if (size < kLegacyHeader || size > left || !TagIs(outer, start + 4, "pdef")) return kError;
  // Reading through a buffer of exactly the chunk's size keeps damaged content from running into
  // the data behind it. Position 8 is just past size and tag.
  PBuffer chunk(outer.Data() + start, size);
  chunk.SetPosition(8);
  const int32_t version = chunk.ReadInt32();
  if (version < 1 || version > 9) return kError;
  ResetForRead();
  tags = "";
  // These versions are refused after the reset, so the definition is left emptied; a version
  // outside 1 to 9 is refused before it and changes nothing.
  if (version == 2 || version == 6 || version == 8 || version == 9) return kError;
  chunk.ReadStringInto(name);
  chunk.ReadStringInto(group);
  length = chunk.ReadInt32();
  chunk.ReadInt32();
  if (version == 3) {
    // The same four bytes are read as an integer and as a float. An integer 120 lies within 20 to
    // 600 and is used; the bytes of the float 120.0 form an integer above a billion, so the float
    // is taken.
    const int32_t at = chunk.Position();
    const int32_t whole = chunk.ReadInt32();
    chunk.SetPosition(at);
    const float bits = chunk.ReadFloat();
    audio_tempo = whole >= kLowestIntTempo && whole <= kHighestIntTempo ? float(whole) : bits;
    chunk.ReadStringInto(audio_path);
    flags = kAudio;
    LoadAudio(audio_tempo);
  } else {
    // The entry size in bytes depends on the version, 32 for version 1 and 84 for version 7, and
    // serves to bound the count.
    const int32_t count = BoundedCount(chunk.ReadInt32(), chunk, 4 * LegacyEntryInts(version));
    for (int32_t i = 0; i < count; i++) notes.AppendEvent(ReadLegacyNote(chunk, version));
    notes.SetLength(length);
  }
  // Moves the caller past what was read, rounded up to four but not beyond the chunk: 45 bytes
  // read advance it by 48, or by 46 when the chunk is only 46 long.
  outer.SetPosition(start + std::min(AlignUp4(chunk.Position()), size));
  return kOk;
}
