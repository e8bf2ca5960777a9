/*
 * Turns a MIDI file into tracks of timed notes, markers, tempo changes and time signatures, and
 * saves or restores the musical part, without markers, as a buffer record. Large inputs are read
 * twice: a first pass counts notes and markers to reserve memory, the second runs the callbacks
 * that fill the tracks. Those callbacks share the current chunk, track and names, by which
 * TrackForChannel decides where an event belongs. Sorting and the time-code division come last, as
 * they need the whole file. Classifying the tracks is a separate step, to be run once notes and
 * division are in place.
 */
#include "music/midifile/MidiFileImport.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "framework/storage/PBuffer.h"
#include "framework/support/PArrayArena.h"
#include "music/midifile/MidiFileReader.h"
#include "music/midifile/TempoLimits.h"
#include "platform/FileAccess.h"

namespace {

constexpr int32_t kMetaTrackName = 3;
constexpr int32_t kMetaInstrumentName = 4;
constexpr int32_t kMetaMarker = 6;
// Smallest stored sizes, to check counts against the bytes left.
constexpr int32_t kTrackRecordMinSize = 4 + 4 + 3 + 1 + 1 + 4;
constexpr int32_t kCompactNoteSize = 4 + 3 + 3;
constexpr int32_t kWideNoteSize = 8 + 4 + 3;
constexpr int32_t kCompactPositionLimit = 65536;
// Lengths below 2^24 fit the three bytes a compact note has for them.
constexpr int32_t kCompactLengthLimit = 1 << 24;
constexpr int32_t kTempoChangeSize = 8 + 4;
constexpr int32_t kSignatureChangeSize = 8 + 1 + 1;
// Files from this size on have their notes counted before they are read;
// at most this many chunks are counted.
constexpr int64_t kCountNotesFrom = 64 * 1024;
// Chunks beyond this are still read; their note lists just grow as notes arrive.
constexpr size_t kCountedChunks = 4096;
// Counted note lists of this many bytes or more are made in one block of
// huge pages: written once, as they are, their 4 KB pages each cost a fault.
constexpr size_t kNoteArenaFrom = size_t(1) << 20;
// A tempo meta holds 24 bits.
constexpr int32_t kLargestTempoMicroseconds = 0xFFFFFF;
// What a header's division word holds.
constexpr double kLargestDivision = 65535.0;

// A time-code division word: frames a second (the negated high byte) times
// ticks a frame (the low byte).
int32_t TimeCodeTicksPerSecond(int32_t division_word) {
  // The inner casts recover the sign of the high byte. For 0xE728 the high byte 0xE7 is -25,
  // giving 25 frames, and 0x28 is 40 ticks, so the result is 1000 ticks a second. A low byte of 0
  // gives 0, which callers must check before dividing.
  const int32_t frames = -int32_t(int8_t(uint8_t(division_word >> 8)));
  return frames * (division_word & 0xFF);
}

int32_t ToInt32(int64_t v) {
  return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Positions restored from a record may lie anywhere in the 64-bit range:
// sums and scalings of them saturate instead of overflowing.
int64_t SatAdd(int64_t a, int64_t b) {
  int64_t r;
  if (!__builtin_add_overflow(a, b, &r)) return r;
  // An addition overflows only when both operands have the same sign, so the sign of one tells
  // which end was passed. In SatSub the test is reversed, since taking away a negative number goes
  // up.
  return b > 0 ? INT64_MAX : INT64_MIN;
}

int64_t SatSub(int64_t a, int64_t b) {
  int64_t r;
  if (!__builtin_sub_overflow(a, b, &r)) return r;
  return b < 0 ? INT64_MAX : INT64_MIN;
}

// ticks x 256 / division, saturated.
int64_t ToBeatTicks(int64_t ticks, int32_t division) {
  // The product is formed in 128 bits because ticks times 256 can exceed 64. At a division of 480,
  // tick 960 becomes 512. The cap at half the range leaves room for the negation and the added 255
  // in FloorToBeat. The division must not be 0.
  __int128 v = __int128(ticks) * 256 / division;
  if (v > INT64_MAX / 2) return INT64_MAX / 2;
  if (v < INT64_MIN / 2) return INT64_MIN / 2;
  return int64_t(v);
}

template <typename T>
void SortByPosition(TArray<T>& list) {
  // The sort is stable so that changes on the same tick keep the order in which they were read,
  // and the later one still takes effect last.
  std::stable_sort(list.Items(), list.Items() + list.CountItems(),
                   [](const T& a, const T& b) { return a.position < b.position; });
}

// Beats of 256 ticks snapped down and up to whole beats.
int64_t FloorToBeat(int64_t ticks) {
  // Integer division rounds toward zero, so negative values need their own branch: 300 gives 256,
  // and -1 gives -256. CeilToBeat mirrors this, so 300 goes up to 512.
  return ticks >= 0 ? ticks / 256 * 256 : -((-ticks + 255) / 256 * 256);
}
int64_t CeilToBeat(int64_t ticks) {
  return -FloorToBeat(-ticks);
}

}  // namespace

MidiImportTrack::MidiImportTrack() : name("Track") {
  // Entries are indices into the note list, where 0 is a real note, so -1 marks a key that is not
  // held.
  std::fill(std::begin(held_notes), std::end(held_notes), -1);
}

// Works from the note list alone and clears its results first, so it can be run again after the
// notes change. The parameter is the division in ticks per quarter. An empty track keeps lowest
// 128 and highest 0, a range that holds no key.
void MidiImportTrack::Classify(int32_t d) {
  flags = 0;
  pitch_count = 0;
  lowest_note = 128;
  highest_note = 0;
  onset_density = 0.0f;
  average_length = 0.0f;
  first_beat = 0;
  end_beat = 0;
  int32_t n = notes.CountItems();
  if (n == 0) {
    label = "Empty";
    return;
  }
  const MidiImportNote* list = notes.Items();
  // Three quarters of a quarter note: 240 + 120 = 360 ticks at a division of 480. A note must run
  // past the start of the next by more than this to count as overlapping, and it takes two such
  // cases to call the track polyphonic, so slightly tied melodies stay monophonic.
  int64_t threshold = (d >> 1) + (d >> 2);
  int32_t overlaps = 0;
  for (int32_t i = 0; i + 1 < n; i++)
    if (SatSub(SatAdd(list[i].position, list[i].length), list[i + 1].position) > threshold)
      overlaps++;
  flags = overlaps >= 2 ? kTrackPolyphonic : kTrackMonophonic;

  bool any_length = false;
  int32_t histogram[128] = {};
  int64_t sum = 0;
  for (int32_t i = 0; i < n; i++) {
    const MidiImportNote& note = list[i];
    if (note.length > 0) any_length = true;
    // Restored records can hold any byte here; the mask keeps the index within the histogram.
    int32_t key = note.note & 0x7F;
    histogram[key]++;
    lowest_note = std::min(lowest_note, key);
    highest_note = std::max(highest_note, key);
    sum += note.length;
  }
  if (!any_length) flags |= kTrackNoLengths;
  for (int32_t count : histogram)
    if (count != 0) pitch_count++;

  // A division of 0 gives no beats: nothing below is divided by it.
  if (d > 0) {
    average_length = float(double(sum) / n / d);
    // Notes that start within an eighth of a quarter of the last counted onset belong to it, so at
    // a division of 480 a chord spread over less than 60 ticks counts once.
    int64_t onsets = 1;
    int64_t last = list[0].position;
    for (int32_t i = 1; i < n; i++) {
      if (list[i].position >= SatAdd(last, d >> 3)) {
        onsets++;
        last = list[i].position;
      }
    }
    int64_t end = SatAdd(list[n - 1].position, list[n - 1].length);
    // Onsets per quarter, measured from tick 0 to the end of the last note in the list: 8 onsets
    // ending at tick 1920 with a division of 480 give 2.
    if (end > 0) onset_density = float(double(onsets) * d / double(end));
    // The track's span, widened to whole beats of 256. At a division of 480 a first note at tick
    // 500 scales to 266 and goes down to 256; an end at tick 1000 scales to 533 and goes up to
    // 768.
    first_beat = ToInt32(FloorToBeat(ToBeatTicks(list[0].position, d)));
    end_beat = ToInt32(CeilToBeat(ToBeatTicks(end, d)));
  }

  // Missing lengths are tested before polyphony because without them no overlap can be judged from
  // the notes. The channel then decides how sure the label sounds.
  if (flags & kTrackNoLengths)
    label = channel == kPercussionChannel ? "Percussion" : "Probably percussion";
  else if (channel == kPercussionChannel)
    label = "Percussion";
  else if (flags & kTrackPolyphonic)
    label = "Polyphonic";
  else
    label = "Monophonic";
}

// The form is chosen per track, so a single note outside the limits makes the whole track wide. An
// empty track is compact.
bool MidiImportTrack::IsCompact() const {
  for (int32_t i = 0; i < notes.CountItems(); i++) {
    const MidiImportNote& note = notes.Items()[i];
    if (note.position < 0 || note.position >= kCompactPositionLimit) return false;
    if (note.length < 0 || note.length >= kCompactLengthLimit) return false;
  }
  return true;
}

// Field order and sizes must match Read. A compact note takes 10 bytes and a wide one 15.
status_t MidiImportTrack::Write(PBuffer& buffer) const {
  buffer.WriteInt32(int32_t(kMidiImportTrackTag));
  buffer.WriteInt32(kMidiImportTrackVersion);
  buffer.WriteUInt8(channel);
  buffer.WriteUInt8(program);
  buffer.WriteUInt8(multiple_programs);
  buffer.WriteString(name);
  bool compact = IsCompact();
  buffer.WriteUInt8(compact ? 1 : 0);
  buffer.WriteInt32(notes.CountItems());
  for (int32_t i = 0; i < notes.CountItems(); i++) {
    const MidiImportNote& note = notes.Items()[i];
    if (compact) {
      buffer.WriteInt32(int32_t(note.position));
      // Low byte first: a length of 480 is stored as 224, 1, 0, and Read puts it together as 224 +
      // 256.
      buffer.WriteUInt8(uint8_t(note.length));
      buffer.WriteUInt8(uint8_t(note.length >> 8));
      buffer.WriteUInt8(uint8_t(note.length >> 16));
    } else {
      buffer.WriteInt64(note.position);
      buffer.WriteInt32(note.length);
    }
    buffer.WriteUInt8(note.status);
    buffer.WriteUInt8(note.note);
    buffer.WriteUInt8(note.velocity);
  }
  return kOk;
}

// Fields are overwritten as they are read, so after an error the track is half filled and should
// be dropped, as MidiFileImport::Read does.
status_t MidiImportTrack::Read(PBuffer& buffer) {
  if (buffer.ReadUInt32() != kMidiImportTrackTag) return kError;
  if (buffer.ReadInt32() != kMidiImportTrackVersion) return kError;
  channel = buffer.ReadUInt8();
  program = buffer.ReadUInt8();
  multiple_programs = buffer.ReadUInt8();
  buffer.ReadStringInto(name);
  bool compact = buffer.ReadUInt8() != 0;
  int32_t count = buffer.ReadInt32();
  // Channels index per-channel tables downstream.
  if (channel > 15) return kError;
  // The count is checked by dividing the bytes left, not by multiplying the count, which could
  // overflow. It also keeps a damaged count from reserving more than the buffer could fill.
  if (count < 0 || count > buffer.Remaining() / (compact ? kCompactNoteSize : kWideNoteSize))
    return kError;
  notes.MakeEmpty();
  notes.SetCapacity(count);
  for (int32_t i = 0; i < count; i++) {
    MidiImportNote note;
    if (compact) {
      note.position = buffer.ReadInt32();
      // Declared one after another, the three reads happen in this order; inside a single
      // expression the order would be left open.
      uint32_t a = buffer.ReadUInt8(), b = buffer.ReadUInt8(), c = buffer.ReadUInt8();
      note.length = int32_t(a | (b << 8) | (c << 16));
    } else {
      note.position = buffer.ReadInt64();
      note.length = buffer.ReadInt32();
    }
    note.status = buffer.ReadUInt8();
    note.note = buffer.ReadUInt8();
    note.velocity = buffer.ReadUInt8();
    notes.Append(note);
  }
  // The old indices pointed into the list just replaced.
  std::fill(std::begin(held_notes), std::end(held_notes), -1);
  return kOk;
}

MidiFileImport::MidiFileImport(const char* path) {
  Reset();
  Load(path);
}

MidiFileImport::~MidiFileImport() {
  Reset();
}

// A file without tempo or signature events plays at 120 BPM in 4/4, the MIDI defaults, so these
// values must stand before reading starts.
void MidiFileImport::Reset() {
  tracks.MakeEmpty();
  markers.Reset();
  tempo_changes.MakeEmpty();
  signature_changes.MakeEmpty();
  tempo = 120.0f;
  numerator = 4;
  denominator = 4;
  length = 0;
  messages = "";
}

// Given a path, this adds to the tracks, markers and changes already held; a null path empties
// them. An empty file succeeds and adds nothing. After a read error, whatever was parsed up to
// then stays although the result is an error.
status_t MidiFileImport::Load(const char* path) {
  if (path == nullptr) {
    Reset();
    return kOk;
  }
  platform::FileHandle file = platform::OpenFile(path, 0);
  if (file == platform::kInvalidFile) return kError;
  const int64_t size = platform::FileSize(file);
  // As large as a file held whole may be.
  if (size < 0 || size > INT32_MAX) {
    platform::CloseFile(file);
    return kError;
  }
  // Read in blocks rather than whole: a large file's notes are all this
  // record keeps of it, and each pass reads it from its start.
  bool failed = false;
  if (size > 0) {
    Parse(size, [file, &failed](MidiReader& reader, int64_t known_size) {
      // The setter runs once per pass and makes a fresh inner callback with its offset at 0, so
      // the second pass begins at the start of the file again. The failure flag is shared by
      // reference, so an error in either pass is reported.
      reader.SetBlockInput(
          [file, &failed, offset = int64_t(0)](uint8_t* block, int64_t room) mutable {
            const int64_t got = platform::ReadFileAt(file, offset, block, room);
            if (got < 0) {
              failed = true;
              return int64_t(-1);
            }
            offset += got;
            return got;
          },
          known_size);
    });
  }
  // Closed only now, because the callbacks read through this handle during both passes.
  platform::CloseFile(file);
  return failed ? kError : kOk;
}

// The bytes are used in place by both passes and must stay valid until the call returns.
status_t MidiFileImport::LoadBytes(const void* data, int64_t size) {
  if (data == nullptr || size <= 0) return kError;
  Parse(size,
        [data](MidiReader& reader, int64_t known_size) { reader.SetInput(data, known_size); });
  return kOk;
}

void MidiFileImport::Parse(int64_t size, const InputSetter& set_input) {
  if (size >= kCountNotesFrom) CountNotes(size, set_input);
  size_t note_bytes = 0;
  // Each list's size is rounded up to a multiple of 32 before it is added, so 50 bytes count as
  // 64. Small inputs were not counted, which leaves the sum at 0 and the block unmade.
  for (const auto& chunk : chunk_notes_)
    for (int32_t notes : chunk)
      note_bytes += (size_t(notes) * sizeof(MidiImportNote) + 31) & ~size_t(31);
  if (note_bytes >= kNoteArenaFrom) note_arena_ = PArrayArena::Create(note_bytes);
  // The first track chunk raises this to 0, the index of its counts from the first pass. Both
  // passes must number the chunks alike.
  chunk_ = -1;
  MidiReader reader;
  Install(reader);
  set_input(reader, size);
  mfread(reader);
  // The counts fit this input only. Left in place, they would reserve wrong sizes for the next
  // one.
  chunk_notes_.clear();
  chunk_ = -1;
  // The lists made in the block keep it while they use it.
  if (note_arena_ != nullptr) note_arena_->Release();
  note_arena_ = nullptr;
  // Tracks of a type-1 file each count from tick 0: their tempo and
  // signature events interleave only once sorted.
  SortByPosition(tempo_changes);
  SortByPosition(signature_changes);
  // A time-code division is known in ticks per quarter only once the tempo
  // is. The ticks a quarter are whole and bounded, so the one tempo is the
  // one of the division taken, not the file's: then every tick lasts what
  // its frames say.
  if (smpte_division_ != 0) {
    // Computed a second time because the header comes before the tempo events. The tempo is now
    // the last one read.
    SetDivision(smpte_division_);
    tempo_changes.MakeEmpty();
    MidiTempoChange only;
    const int32_t per_second = TimeCodeTicksPerSecond(smpte_division_);
    if (division > 0 && per_second > 0) {
      // The tempo is worked back from the whole number of ticks. At 1000 ticks a second and 130
      // BPM a quarter is 461.5 ticks, taken as 462, so it lasts 462000 microseconds and the tempo
      // becomes about 129.87.
      only.microseconds = int32_t(std::lround(double(division) * 1e6 / per_second));
      tempo = only.Bpm();
    } else {
      // Without a usable tick rate the tempo stands as it is. The clamp is done in floating point,
      // so the conversion to an integer stays in range.
      only.microseconds = int32_t(
          std::clamp(60000000.0 / double(tempo) + 0.5, 1.0, double(kLargestTempoMicroseconds)));
    }
    tempo_changes.Append(only);
  }
}

void MidiFileImport::CountNotes(int64_t size, const InputSetter& set_input) {
  chunk_notes_.clear();
  bool counting = true;
  MidiReader counter;
  // The reading proper reports what is wrong with the file.
  counter.onerror = [](const char*) {};
  counter.ontrackbegin = [this, &counting] {
    // Turned off past the limit, as the notes of later chunks would otherwise be added to the last
    // counted one.
    counting = chunk_notes_.size() < kCountedChunks;
    if (counting) chunk_notes_.emplace_back();
  };
  counter.onnoteon = [this, &counting](int32_t channel, int32_t note, int32_t velocity) {
    // As NoteOn keeps them.
    if (counting && velocity > 0 && note >= 0 && note <= 127)
      chunk_notes_.back()[size_t(channel & 15)]++;
  };
  // Markers too, so that their list is made once at its size: grown as they
  // come, a file of thousands of markers fills several lists of fresh pages.
  int64_t marker_count = 0;
  counter.ontext = [&marker_count](int32_t type, int32_t, const uint8_t*) {
    if (type == kMetaMarker) marker_count++;
  };
  set_input(counter, size);
  mfread(counter);
  // Markers already held are included, and the sum is made in 64 bits so that it can be compared
  // with the largest list size.
  const int64_t room = int64_t(markers.CountItems()) + marker_count;
  if (marker_count > 0 && room <= INT32_MAX) markers.SetCapacity(int32_t(room));
}

void MidiFileImport::SetDivision(int32_t header_division) {
  // The top bit tells the two forms apart. When clear, the word is already ticks per quarter; when
  // set, the word is kept so that Parse can repeat the conversion once the tempo is known.
  if ((header_division & 0x8000) == 0) {
    smpte_division_ = 0;
    division = header_division;
    return;
  }
  smpte_division_ = header_division;
  const int32_t per_second = TimeCodeTicksPerSecond(header_division);
  // With no tick rate the division becomes 0, which SecondsAt and Classify take to mean that there
  // is no timing.
  if (per_second <= 0) {
    division = 0;
    return;
  }
  // The ticks of a quarter at the file's tempo, held where the tempo made
  // of them stays one the engine plays and a tempo meta holds.
  const double microseconds = 60000000.0 / double(tempo);
  const double ticks = double(per_second) * microseconds / 1e6;
  // Fewer ticks make a shorter quarter and so a faster tempo, hence the highest tempo sets the
  // lower bound and the longest tempo meta the upper. Rounding goes inward, up here and down
  // below, so the bounds still hold in whole ticks. At 1000 ticks a second the upper bound is
  // 16777.
  const double fewest =
      std::max(1.0, std::ceil(double(per_second) * (60000000.0 / double(kMaxTempo)) / 1e6));
  const double most =
      std::min(kLargestDivision, std::floor(double(per_second) * kLargestTempoMicroseconds / 1e6));
  division = int32_t(std::clamp(std::floor(ticks + 0.5), fewest, most));
}

// The callbacks hold this object and the reader by reference and take the reader's track time at
// the moment of each event.
void MidiFileImport::Install(MidiReader& r) {
  r.onerror = [this](const char* text) { AddMessage(text); };
  r.onheader = [this](int32_t f, int32_t n, int32_t d) {
    format = uint8_t(f);
    header_track_count = uint8_t(n);
    SetDivision(d);
  };
  r.ontrackbegin = [this] {
    // Names and track choices belong to one chunk. Clearing them keeps a nameless chunk from
    // joining the track of the chunk before it by an old name.
    chunk_++;
    current_track_name = "";
    current_instrument_name = "";
    current_track_index = -1;
    chunk_tracks_.fill(-1);
  };
  r.onnoteon = [this, &r](int32_t c, int32_t n, int32_t v) { NoteOn(r.tracktime, c, n, v); };
  r.onnoteoff = [this, &r](int32_t c, int32_t n, int32_t) { NoteOff(r.tracktime, c, n); };
  r.onprogramchange = [this](int32_t c, int32_t p) { ProgramChange(c, p); };
  r.ontext = [this, &r](int32_t type, int32_t n, const uint8_t* bytes) {
    Text(r.tracktime, type, n, bytes);
  };
  r.ontempo = [this, &r](int32_t microseconds) {
    // A tempo of 0 microseconds has no meaning; the previous tempo stays.
    if (microseconds <= 0) return;
    MidiTempoChange change;
    change.position = r.tracktime;
    change.microseconds = microseconds;
    tempo = change.Bpm();
    tempo_changes.Append(change);
  };
  r.ontimesignature = [this, &r](int32_t n, int32_t exponent, int32_t, int32_t) {
    numerator = uint8_t(n);
    // The file stores the power of two, so 3 means eighths. The mask keeps the shift below 32,
    // where it is defined.
    denominator = uint8_t(1u << (exponent & 31));
    MidiSignatureChange change;
    change.position = r.tracktime;
    change.numerator = numerator;
    change.denominator = denominator;
    signature_changes.Append(change);
  };
}

// Tries the cheapest answer first: the current track, then the one this chunk already uses for the
// channel, then an older track of the same channel that matches by name, and at last a new one.
// Chunks with the same name and channel thus share a track. The result is valid as long as the
// track list keeps it.
MidiImportTrack* MidiFileImport::TrackForChannel(int32_t channel) {
  int32_t count = tracks.CountItems();
  bool current_valid = current_track_index >= 0 && current_track_index < count;
  if (current_valid && tracks.ItemAt(current_track_index)->channel == channel)
    return tracks.ItemAt(current_track_index);
  int32_t& chunk_track = chunk_tracks_[size_t(channel & 15)];
  if (chunk_ >= 0 && chunk_track >= 0 && chunk_track < count) {
    current_track_index = chunk_track;
    return tracks.ItemAt(chunk_track);
  }
  for (int32_t i = 0; i < count; i++) {
    MidiImportTrack* t = tracks.ItemAt(i);
    if (t->channel != channel) continue;
    // Once a format 0 file has a current track, the channel alone decides, because all its
    // channels share one chunk and its names tell them nothing apart.
    bool match = (current_valid && format == 0) || t->name == current_track_name ||
                 t->name == current_instrument_name;
    if (match) {
      current_track_index = i;
      if (chunk_ >= 0) chunk_track = i;
      return t;
    }
  }
  auto* t = new MidiImportTrack();
  if (chunk_ >= 0 && size_t(chunk_) < chunk_notes_.size()) {
    const int32_t notes = chunk_notes_[size_t(chunk_)][size_t(channel & 15)];
    if (notes > 0) {
      // Reserving happens inside the scope so that the list can come from the shared block. Only a
      // new track gets this; one that is joined later grows as needed.
      PArrayArenaScope arena(note_arena_);
      t->notes.SetCapacity(notes);
    }
  }
  t->channel = uint8_t(channel);
  if (current_track_name.Length() > 0)
    t->name = current_track_name;
  else if (current_instrument_name.Length() > 0)
    t->name = current_instrument_name;
  tracks.AddItem(t);
  // The count was taken before the track was added, so it is the new track's index.
  current_track_index = count;
  if (chunk_ >= 0) chunk_track = count;
  return t;
}

// Needs the changes sorted by position, as the walk stops at the first later one. A change exactly
// on the tick already counts; before the first change the tempo is 120.
float MidiFileImport::TempoAt(int64_t tick) const {
  float bpm = 120.0f;
  for (int32_t i = 0; i < tempo_changes.CountItems(); i++) {
    if (tempo_changes[i].position > tick) break;
    bpm = tempo_changes[i].Bpm();
  }
  return bpm;
}

float MidiTempoChange::PlayedBpm() const {
  // Checked first because a tempo of 0 microseconds has no rate to compute.
  if (microseconds <= 0) return 120.0f;
  return std::clamp(Bpm(), kMinTempo, kMaxTempo);
}

double MidiFileImport::SecondsAt(int64_t tick) const {
  if (division <= 0) return 0.0;
  double seconds = 0.0;
  int64_t from = 0;
  float bpm = 120.0f;
  // Adds up the stretches between changes, each at the tempo before it. With a division of 480 and
  // 60 BPM played from tick 480 on, tick 960 lies at 0.5 + 1.0 = 1.5 seconds. Changes before tick
  // 0 set the tempo but add no time.
  for (int32_t i = 0; i < tempo_changes.CountItems() && tempo_changes[i].position < tick; i++) {
    const int64_t to = std::max(from, tempo_changes[i].position);
    seconds += double(to - from) / division * 60.0 / double(bpm);
    from = to;
    bpm = tempo_changes[i].PlayedBpm();
  }
  return seconds + double(std::max<int64_t>(0, tick - from)) / division * 60.0 / double(bpm);
}

void MidiFileImport::NoteOn(int64_t time, int32_t channel, int32_t note, int32_t velocity) {
  // In MIDI a note-on with velocity 0 ends the note.
  if (velocity <= 0) {
    NoteOff(time, channel, note);
    return;
  }
  // Data bytes arrive unmasked; keys past 127 are no notes.
  if (note < 0 || note > 127) return;
  MidiImportTrack* t = TrackForChannel(channel);
  MidiImportNote n;
  n.position = time;
  n.note = uint8_t(note);
  n.velocity = uint8_t(velocity);
  // The index the new note is about to get; a pointer would break when the list grows. A key
  // struck again while held moves the entry on, so the next note-off ends the newer note.
  t->held_notes[note] = t->notes.CountItems();
  t->notes.Append(n);
}

void MidiFileImport::NoteOff(int64_t time, int32_t channel, int32_t note) {
  if (note < 0 || note > 127) return;
  MidiImportTrack* t = TrackForChannel(channel);
  int32_t index = t->held_notes[note];
  // No open note for this key: a stray or repeated note-off changes nothing.
  if (index < 0 || index >= t->notes.CountItems()) return;
  MidiImportNote& n = t->notes[index];
  // One 256th of a quarter, rounded up: 2 ticks at a division of 480. A note ended on its own
  // start tick thus still gets a length, which keeps it apart from notes without any.
  int64_t shortest = (int64_t(division) + 255) >> 8;
  n.length = ToInt32(std::max(time - n.position, shortest));
  t->held_notes[note] = -1;
}

void MidiFileImport::ProgramChange(int32_t channel, int32_t program) {
  MidiImportTrack* t = TrackForChannel(channel);
  // The first program stays with the track. A different one later only sets the flag, and the
  // message is added once per track however many changes follow.
  if (t->program == kNoProgram) {
    t->program = uint8_t(program);
    return;
  }
  if (uint8_t(program) == t->program) return;
  t->multiple_programs = 1;
  if (!t->warned) {
    t->warned = 1;
    char text[64];
    snprintf(text, sizeof text, "Multiple program changes in channel #%d!\n", channel);
    AddMessage(text);
  }
}

void MidiFileImport::Text(int64_t time, int32_t type, int32_t n, const uint8_t* bytes) {
  const char* text = reinterpret_cast<const char*>(bytes);
  if (type == kMetaTrackName) {
    // The bytes come with a count and need no terminating zero, so the length is passed along.
    current_track_name.SetToLength(text, n);
  } else if (type == kMetaInstrumentName) {
    current_instrument_name.SetToLength(text, n);
    int32_t count = tracks.CountItems();
    if (count > 0) {
      // An instrument name can arrive after the track was made by an earlier event. The newest
      // track takes it if it has no name of its own yet.
      MidiImportTrack* last = tracks.ItemAt(count - 1);
      if (last->name == "" || last->name == "Track") last->name = current_instrument_name;
    }
  } else if (type == kMetaMarker) {
    MidiImportMarker marker;
    marker.position = time;
    marker.text.SetToLength(text, n);
    markers.Append(marker);
  }
}

// The overall length is in file ticks and only grows here, while the beats are in units of 256 to
// the quarter. An empty track takes part with 0 for both beats, which pulls the first beat to 0.
void MidiFileImport::ClassifyTracks() {
  int32_t first = 0, end = 0;
  for (int32_t i = 0; i < tracks.CountItems(); i++) {
    MidiImportTrack* t = tracks.ItemAt(i);
    t->Classify(division);
    for (int32_t k = 0; k < t->notes.CountItems(); k++) {
      const MidiImportNote& n = t->notes.Items()[k];
      length = std::max(length, ToInt32(SatAdd(n.position, n.length)));
    }
    if (i == 0 || t->first_beat < first) first = t->first_beat;
    if (i == 0 || t->end_beat > end) end = t->end_beat;
  }
  end_beat = end;
  first_beat = end == 0 ? 0 : first;
}

status_t MidiFileImport::Write(PBuffer& buffer) const {
  buffer.WriteInt32(int32_t(kMidiImportTag));
  buffer.WriteInt32(kMidiImportVersion);
  buffer.WriteFloat(tempo);
  buffer.WriteUInt8(numerator);
  buffer.WriteUInt8(denominator);
  buffer.WriteUInt8(format);
  buffer.WriteUInt8(header_track_count);
  buffer.WriteInt32(division);
  buffer.WriteInt32(length);
  buffer.WriteInt32(first_beat);
  buffer.WriteInt32(end_beat);
  buffer.WriteInt32(tempo_changes.CountItems());
  for (int32_t i = 0; i < tempo_changes.CountItems(); i++) {
    buffer.WriteInt64(tempo_changes[i].position);
    buffer.WriteInt32(tempo_changes[i].microseconds);
  }
  buffer.WriteInt32(signature_changes.CountItems());
  for (int32_t i = 0; i < signature_changes.CountItems(); i++) {
    buffer.WriteInt64(signature_changes[i].position);
    buffer.WriteUInt8(signature_changes[i].numerator);
    buffer.WriteUInt8(signature_changes[i].denominator);
  }
  buffer.WriteInt32(tracks.CountItems());
  for (int32_t i = 0; i < tracks.CountItems(); i++) tracks.ItemAt(i)->Write(buffer);
  return kOk;
}

// Fixed fields come first, then the lists in the order Write puts them. The record may end before
// the tempo list or before the tracks, but tempo changes must be followed by signatures. After an
// error the object holds what was read so far.
status_t MidiFileImport::Read(PBuffer& buffer) {
  if (buffer.ReadUInt32() != kMidiImportTag) return kError;
  if (buffer.ReadInt32() != kMidiImportVersion) return kError;
  tempo = buffer.ReadFloat();
  numerator = buffer.ReadUInt8();
  denominator = buffer.ReadUInt8();
  format = buffer.ReadUInt8();
  header_track_count = buffer.ReadUInt8();
  division = buffer.ReadInt32();
  length = buffer.ReadInt32();
  first_beat = buffer.ReadInt32();
  end_beat = buffer.ReadInt32();
  // The stored division is already in ticks per quarter, so no time-code word applies any more.
  smpte_division_ = 0;
  tracks.MakeEmpty();
  tempo_changes.MakeEmpty();
  signature_changes.MakeEmpty();
  if (buffer.Remaining() < 4) return kOk;
  int32_t tempo_count = buffer.ReadInt32();
  if (tempo_count < 0 || tempo_count > buffer.Remaining() / kTempoChangeSize) return kError;
  tempo_changes.SetCapacity(tempo_count);
  for (int32_t i = 0; i < tempo_count; i++) {
    MidiTempoChange change;
    change.position = buffer.ReadInt64();
    change.microseconds = buffer.ReadInt32();
    // Positions may lie anywhere, as the reader's track times (and notes'
    // positions) may; a tempo must be one a meta can hold.
    if (change.microseconds <= 0 || change.microseconds > kLargestTempoMicroseconds) return kError;
    tempo_changes.Append(change);
  }
  if (buffer.Remaining() < 4) return kError;
  int32_t signature_count = buffer.ReadInt32();
  if (signature_count < 0 || signature_count > buffer.Remaining() / kSignatureChangeSize)
    return kError;
  signature_changes.SetCapacity(signature_count);
  for (int32_t i = 0; i < signature_count; i++) {
    MidiSignatureChange change;
    change.position = buffer.ReadInt64();
    change.numerator = buffer.ReadUInt8();
    change.denominator = buffer.ReadUInt8();
    signature_changes.Append(change);
  }
  // TempoAt and SecondsAt depend on this order, and a record may list its changes in another.
  SortByPosition(tempo_changes);
  SortByPosition(signature_changes);
  if (buffer.Remaining() < 4) return kOk;
  int32_t count = buffer.ReadInt32();
  if (count < 0 || count > buffer.Remaining() / kTrackRecordMinSize) return kError;
  for (int32_t i = 0; i < count; i++) {
    auto* t = new MidiImportTrack();
    if (t->Read(buffer) != kOk) {
      // The track is not in the list yet, so nothing else would free it. Tracks read before it
      // stay in the list.
      delete t;
      return kError;
    }
    tracks.AddItem(t);
  }
  return kOk;
}
