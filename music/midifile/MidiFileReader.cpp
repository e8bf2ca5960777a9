/*
 * Parses a Standard MIDI File front to back and hands what it finds to optional callbacks, then
 * converts between ticks and seconds. Bytes come from caller memory, a block source or a getc
 * callback, and NextByte hides which. An input is set first, then Read takes the header and calls
 * ReadTrack until it returns 0. Two counters carry the bounds: consumed_ for the whole input and
 * chunk_left_ for the current chunk, so code that takes a byte must keep chunk_left_ in step
 * itself.
 */
#include "music/midifile/MidiFileReader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

// Indexed by the high four bits of a status byte: 0xC5 gives entry 12, so one data byte. A 0 marks
// bytes that are not channel messages, and ReadTrack relies on that to keep them out of running
// status.
const uint8_t kMidiDataBytesByNibble[16] = {0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 2, 2, 1, 1, 2, 0};

namespace {

constexpr int32_t kMetaSequenceNumber = 0x00;
// Recognised but dropped in DispatchMeta, so it does not reach onothermeta.
constexpr int32_t kMetaChannelPrefix = 0x20;
constexpr int32_t kMetaEndOfTrack = 0x2F;
constexpr int32_t kMetaTempo = 0x51;
constexpr int32_t kMetaSmpteOffset = 0x54;
constexpr int32_t kMetaTimeSignature = 0x58;
constexpr int32_t kMetaKeySignature = 0x59;
constexpr int32_t kMetaSequencerData = 0x7F;

constexpr int kSysex = 0xF0;
constexpr int kSysexContinuation = 0xF7;
constexpr int kMeta = 0xFF;

// Bytes asked of a block source at a time: few reads, and a buffer that
// stays small whatever the file's size.
constexpr int64_t kInputBlockBytes = 32 * 1024;

bool IsChunkNameByte(int c) {
  return c >= 0x20 && c <= 0x7E;
}

}  // namespace

// An empty sink sends the text to standard output.
void ReportMidiError(const std::function<void(const char*)>& sink, const char* text) {
  if (sink)
    sink(text);
  else
    printf("MIDI read/write error : %s\n", text);
}

// The bytes are not copied, so they must stay alive until Read is done. The whole input is one
// window, and with no fill function NextByte ends when it is used up.
void MidiReader::SetInput(const void* data, int64_t size) {
  window_ = static_cast<const uint8_t*>(data);
  size_ = size < 0 ? 0 : size;
  window_length_ = size_;
  window_at_ = 0;
  fill_ = nullptr;
  block_input_ = false;
  memory_input_ = true;
}

// Starts with an empty window, so the first NextByte call fetches a block. The source is only ever
// asked to go forward; another Read needs a new call here.
void MidiReader::SetBlockInput(std::function<int64_t(uint8_t* block, int64_t room)> fill,
                               int64_t size) {
  fill_ = std::move(fill);
  size_ = size < 0 ? 0 : size;
  window_ = nullptr;
  window_length_ = 0;
  window_at_ = 0;
  block_input_ = true;
  memory_input_ = true;
}

// Called only once the window is used up, so consumed_ equals the bytes fetched so far. For a size
// of 40000 the first request is 32768 bytes and the second 7232.
bool MidiReader::NextWindow() {
  const int64_t room = std::min(kInputBlockBytes, size_ - consumed_);
  if (!fill_ || room <= 0) return false;
  if (block_.empty()) block_.resize(size_t(kInputBlockBytes));
  const int64_t got = fill_(block_.data(), room);
  if (got <= 0) {
    // The end, or a failed read: nothing more is asked for.
    fill_ = nullptr;
    return false;
  }
  window_ = block_.data();
  // Held to the room asked for, in case the source reports more than the buffer takes.
  window_length_ = std::min(got, room);
  window_at_ = 0;
  return true;
}

int MidiReader::NextByte() {
  if (memory_input_) {
    if (window_at_ >= window_length_ && !NextWindow()) return -1;
    // Counted only when a byte is really delivered, which keeps InputLeft exact at the end of the
    // input.
    consumed_++;
    return window_[window_at_++];
  }
  int c = getc();
  if (c < 0) return -1;
  consumed_++;
  return c & 0xFF;
}

int64_t MidiReader::InputSize() const {
  if (memory_input_) return size_;
  // Without a size callback the size is unknown; INT64_MAX lets the length checks pass, and the
  // end shows only when getc returns a negative value.
  return inputsize ? inputsize() : INT64_MAX;
}

int64_t MidiReader::InputLeft() const {
  int64_t size = InputSize();
  return size == INT64_MAX ? INT64_MAX : size - consumed_;
}

void MidiReader::Error(const char* text) {
  ReportMidiError(onerror, text);
}

// Big-endian; a missing byte is reported and counts as 0xFF.
int32_t MidiReader::ReadBigEndian(int32_t bytes) {
  // Built unsigned so the shifts are well defined. A four-byte value with its top bit set comes
  // back negative, which callers reject as a bad length.
  uint32_t value = 0;
  for (int32_t i = 0; i < bytes; i++) {
    int c = NextByte();
    chunk_left_--;
    if (c < 0) {
      Error("premature EOF");
      c = 0xFF;
    }
    value = (value << 8) | uint32_t(c);
  }
  return int32_t(value);
}

// The value wraps at 32 bits however many bytes it takes; -1 (reported once)
// when the input ends inside it.
int64_t MidiReader::ReadVarLen() {
  // Seven bits per byte, high bit set on all but the last: 0x81 0x48 gives 1 * 128 + 72 = 200. The
  // 64-bit result keeps -1 apart from a value of 0xFFFFFFFF.
  int c = NextByte();
  chunk_left_--;
  if (c < 0) {
    Error("premature EOF");
    return -1;
  }
  uint32_t value = uint32_t(c);
  if (c & 0x80) {
    value &= 0x7F;
    do {
      c = NextByte();
      chunk_left_--;
      if (c < 0) {
        Error("premature EOF");
        return -1;
      }
      value = (value << 7) + uint32_t(c & 0x7F);
    } while (c & 0x80);
  }
  return value;
}

void MidiReader::Read() {
  if (!memory_input_ && !getc) {
    Error("mfread() called without setting Mf_getc");
    return;
  }
  consumed_ = 0;
  // Caller memory can be read again from its start; a block window cannot be rewound.
  if (!block_input_) window_at_ = 0;
  static const char kHeader[4] = {'M', 'T', 'h', 'd'};
  bool header = true;
  for (int i = 0; i < 4 && header; i++) {
    int c = NextByte();
    if (c < 0 || c != kHeader[i]) header = false;
  }
  if (header) {
    chunk_left_ = 0;
    int32_t length = ReadBigEndian(4);
    if (length < 0 || length >= InputSize()) {
      Error("corrupted MIDI file?");
    } else {
      // Set before the three fields are read, as ReadBigEndian counts them off: a length of 8
      // leaves 2 bytes to skip. A length under 6 ends negative and skips nothing.
      chunk_left_ = length;
      int32_t format = ReadBigEndian(2);
      int32_t tracks = ReadBigEndian(2);
      int32_t division = ReadBigEndian(2);
      if (onheader) onheader(format, tracks, division);
      // The rest of a longer header, bounded by the input: one report at its end.
      while (chunk_left_ > 0) {
        chunk_left_--;
        if (NextByte() < 0) {
          Error("premature EOF");
          break;
        }
      }
    }
  }
  // The header's track count goes to onheader only; chunks are read until the input or its
  // structure gives out.
  while (ReadTrack() != 0) {
  }
}

void MidiReader::SkipChunkRest() {
  while (chunk_left_ > 0) {
    chunk_left_--;
    if (NextByte() < 0) break;
  }
}

// Returns 0 to stop reading, 1 after a track and 2 after a skipped chunk of another kind.
int32_t MidiReader::ReadTrack() {
  static const char kTrack[4] = {'M', 'T', 'r', 'k'};
  char name[4];
  bool is_track = true;
  for (int i = 0; i < 4; i++) {
    int c = NextByte();
    // Running out of bytes here is the normal end of a file, so nothing is reported.
    if (c < 0) return 0;
    name[i] = char(c);
    if (c != kTrack[i]) is_track = false;
  }
  if (!is_track) {
    // A well-formed chunk of another kind (four printable letters, a length
    // within what is left) is passed over; anything else ends the file.
    for (char c : name)
      if (!IsChunkNameByte(uint8_t(c))) return 0;
    uint32_t length = 0;
    for (int i = 0; i < 4; i++) {
      int c = NextByte();
      if (c < 0) return 0;
      length = (length << 8) | uint32_t(c);
    }
    if (int64_t(length) > InputLeft()) return 0;
    chunk_left_ = length;
    SkipChunkRest();
    return 2;
  }

  int32_t length = ReadBigEndian(4);
  // Measured against the whole input, not what is left, so a track cut short still delivers its
  // events up to the break.
  if (length < 0 || length >= InputSize()) {
    Error("corrupted MIDI file?");
    return 0;
  }
  chunk_left_ = length;
  tracktime = 0;
  // Running status and an open sysex do not carry over from the previous track.
  running_status_ = 0;
  continuing_ = false;
  if (ontrackbegin) ontrackbegin();

  while (chunk_left_ > 0) {
    int64_t delta = ReadVarLen();
    if (delta < 0) {
      Error("corrupted MIDI file?");
      return 0;
    }
    // Advanced before the event is dispatched, since the callbacks are given no time of their own.
    tracktime += int32_t(uint32_t(delta));
    int c = NextByte();
    chunk_left_--;
    if (c < 0) {
      Error("premature EOF");
      Error("corrupted MIDI file?");
      return 0;
    }
    if (continuing_ && c != kSysexContinuation)
      Error("didn't find expected continuation of a sysex");

    int32_t status = c;
    int first = -1;
    // A data byte here repeats the last channel status. After 90 3C 40, the bytes 3E 40 following
    // the next delta are another note-on, with 3E as the first data byte already taken.
    if ((c & 0x80) == 0) {
      if (running_status_ == 0) {
        Error("unexpected running status");
        continue;
      }
      status = running_status_;
      first = c;
    } else if (kMidiDataBytesByNibble[c >> 4] != 0) {
      running_status_ = c;
    }

    int32_t needed = kMidiDataBytesByNibble[status >> 4];
    if (needed != 0) {
      if (first < 0) {
        first = NextByte();
        chunk_left_--;
      }
      // Stays 0 for one-byte messages, so the end-of-input test below does not fire for them.
      int second = 0;
      if (first >= 0 && needed == 2) {
        second = NextByte();
        chunk_left_--;
      }
      if (first < 0 || second < 0) {
        Error("premature EOF");
        if (ontrackfinish) ontrackfinish();
        return 0;
      }
      int32_t channel = status & 0x0F;
      switch (status >> 4) {
        case 0x8:
          if (onnoteoff) onnoteoff(channel, first, second);
          break;
        case 0x9:
          // A velocity of 0 is passed on unchanged; treating it as a note-off is up to the
          // handler.
          if (onnoteon) onnoteon(channel, first, second);
          break;
        case 0xA:
          if (onkeypressure) onkeypressure(channel, first, second);
          break;
        case 0xB:
          if (oncontroller) oncontroller(channel, first, second);
          break;
        case 0xC:
          if (onprogramchange) onprogramchange(channel, first);
          break;
        case 0xD:
          if (onchannelpressure) onchannelpressure(channel, first);
          break;
        case 0xE:
          if (onpitchwheel) onpitchwheel(channel, first, second);
          break;
      }
      continue;
    }

    if (c == kMeta) {
      int type = NextByte();
      chunk_left_--;
      if (type < 0) {
        Error("premature EOF");
        if (ontrackfinish) ontrackfinish();
        return 0;
      }
      int64_t body = ReadVarLen();
      message_.MakeEmpty();
      if (body < 0 || !ReadBody(body)) {
        if (ontrackfinish) ontrackfinish();
        // ReadBody has skipped to the chunk's end when the event was too long, so the next track
        // can still be read.
        return InputLeft() > 0 ? 1 : 0;
      }
      DispatchMeta(type);
    } else if (c == kSysex) {
      int64_t body = ReadVarLen();
      message_.MakeEmpty();
      // The status byte leads the message, which also keeps it non-empty for the last-byte test
      // when the body is empty.
      Append(uint8_t(kSysex));
      if (body < 0 || !ReadBody(body)) {
        if (ontrackfinish) ontrackfinish();
        return InputLeft() > 0 ? 1 : 0;
      }
      int32_t n = message_.CountItems();
      // With merging off, each packet is delivered as it comes. With merging on, one not ending in
      // F7 is held: F0 with body 43 12, then F7 with body 34 F7, arrives as F0 43 12 34 F7.
      if (message_[n - 1] == kSysexContinuation || mergesysex == 0) {
        if (onsysex) onsysex(n, message_.Items());
      } else {
        continuing_ = true;
      }
    } else if (c == kSysexContinuation) {
      int64_t body = ReadVarLen();
      // Outside an open sysex this is an escape event with a message of its own; inside one, its
      // bytes are appended to those held.
      if (!continuing_) message_.MakeEmpty();
      int32_t before = message_.CountItems();
      if (body < 0 || !ReadBody(body)) {
        if (ontrackfinish) ontrackfinish();
        return InputLeft() > 0 ? 1 : 0;
      }
      int32_t n = message_.CountItems();
      if (!continuing_) {
        if (onescape) onescape(n, message_.Items());
      } else {
        // An empty continuation counts as the end of the sysex, though no F7 is added to the
        // message.
        int last = body == 0 || n == before ? kSysexContinuation : message_[n - 1];
        if (last == kSysexContinuation) {
          if (onsysex) onsysex(n, message_.Items());
          continuing_ = false;
        }
      }
    } else {
      char text[32];
      snprintf(text, sizeof text, "unexpected byte: 0x%02x", c);
      Error(text);
    }
  }
  if (ontrackfinish) ontrackfinish();
  return 1;
}

bool MidiReader::ReadBody(int64_t length) {
  // Checked before anything is appended, so a false length cannot swell message_.
  if (length > chunk_left_ || length > InputLeft()) {
    bool past_input = length > InputLeft();
    Error(past_input ? "premature EOF" : "event runs past the end of its track chunk");
    SkipChunkRest();
    return false;
  }
  for (int64_t i = 0; i < length; i++) {
    int c = NextByte();
    chunk_left_--;
    if (c < 0) {
      Error("premature EOF");
      return false;
    }
    Append(uint8_t(c));
  }
  return true;
}

void MidiReader::DispatchMeta(int32_t type) {
  int32_t n = message_.CountItems();
  const uint8_t* bytes = message_.Items();
  // Fixed-size metas that come short read their missing bytes as 0.
  auto at = [&](int32_t i) -> int32_t { return i < n ? bytes[i] : 0; };
  if (type == kMetaSequenceNumber) {
    if (onsequencenumber) onsequencenumber(at(0) * 256 + at(1));
  } else if (type >= 0x01 && type <= 0x0F) {
    if (ontext) ontext(type, n, bytes);
  } else if (type == kMetaChannelPrefix) {
  } else if (type == kMetaEndOfTrack) {
    // Only a notification: the chunk's length decides where the track ends.
    if (onendoftrack) onendoftrack();
  } else if (type == kMetaTempo) {
    // The bytes 07 A1 20 give 458752 + 41216 + 32 = 500000 microseconds per quarter note, which is
    // 120 BPM.
    if (ontempo) ontempo(at(0) * 65536 + at(1) * 256 + at(2));
  } else if (type == kMetaSmpteOffset) {
    if (onsmpteoffset) onsmpteoffset(at(0), at(1), at(2), at(3), at(4));
  } else if (type == kMetaTimeSignature) {
    if (ontimesignature) ontimesignature(at(0), at(1), at(2), at(3));
  } else if (type == kMetaKeySignature) {
    if (onkeysignature) onkeysignature(at(0), at(1));
  } else if (type == kMetaSequencerData) {
    if (onsequencerdata) onsequencerdata(n, bytes);
  } else {
    if (onothermeta) onothermeta(type, n, bytes);
  }
}

namespace {

// Frames per second and ticks per frame of a time-code division.
void SmpteDivision(int32_t division, int32_t* frames, int32_t* ticks_per_frame) {
  // The high byte is a negative frame rate: 0xE728 holds -25 and 40, so 25 frames of 40 ticks, or
  // 1000 ticks a second.
  int32_t high = int8_t(uint8_t((division >> 8) & 0xFF));
  *frames = high < 0 ? -high : high;
  *ticks_per_frame = division & 0xFF;
}

}  // namespace

float MidiTicksToSeconds(int64_t ticks, int32_t division, int32_t microseconds_per_quarter) {
  // From 1 to 0x7FFF the division counts ticks per quarter: 480 ticks at 480 and 500000
  // microseconds last 0.5 seconds. Other values are taken as time code, where the tempo plays no
  // part.
  if (division > 0 && division < 0x8000)
    return float(double(microseconds_per_quarter) * double(ticks) * (0.000001 / division));
  int32_t frames, per_frame;
  SmpteDivision(division, &frames, &per_frame);
  // Guards the division below; a division of 0 also ends here.
  if (frames == 0 || per_frame == 0) return 0.0f;
  return float(double(ticks) / (double(frames) * per_frame));
}

int64_t MidiSecondsToTicks(double seconds, int32_t division, int32_t microseconds_per_quarter) {
  if (division > 0 && division < 0x8000) {
    if (microseconds_per_quarter <= 0) return 0;
    // Adding 0.5 before the cut to an integer rounds to the nearest tick for times of 0 or more.
    return int64_t(division * seconds * (1000000.0 / microseconds_per_quarter) + 0.5);
  }
  int32_t frames, per_frame;
  SmpteDivision(division, &frames, &per_frame);
  // Needs no zero check, as it only multiplies: 0 frames or 0 ticks per frame give 0.
  return int64_t(frames * seconds * per_frame + 0.5);
}
