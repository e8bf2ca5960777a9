#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "framework/support/TArray.h"

// Data bytes that follow a channel status, by its high nibble.
extern const uint8_t kMidiDataBytesByNibble[16];

// One parse of a Standard MIDI File, delivered through callbacks. All state
// lives in the object, so every caller (extractor thread, preview, import)
// owns its own reader and parses run side by side. Callbacks run on the
// caller's thread inside Read; unset ones are skipped.
//
// The byte source is a block set with SetInput (the caller keeps it alive
// during Read), blocks handed in by a fill function (SetBlockInput), or the
// getc/inputsize pair.
class MidiReader {
 public:
  // Next input byte 0-255, or -1 when the input is exhausted.
  std::function<int()> getc;
  // Total input bytes; every chunk length must stay below it.
  std::function<int64_t()> inputsize;
  // Without it errors go to standard output.
  std::function<void(const char* text)> onerror;
  // 0: every 0xF0 packet goes out at once; else an unclosed packet waits for
  // its 0xF7 continuations.
  int32_t mergesysex = 0;
  // File ticks of the event being delivered, from the start of its track.
  int64_t tracktime = 0;

  std::function<void(int32_t format, int32_t tracks, int32_t division)> onheader;
  std::function<void()> ontrackbegin;
  std::function<void()> ontrackfinish;
  std::function<void(int32_t channel, int32_t note, int32_t velocity)> onnoteon;
  std::function<void(int32_t channel, int32_t note, int32_t velocity)> onnoteoff;
  std::function<void(int32_t channel, int32_t note, int32_t pressure)> onkeypressure;
  std::function<void(int32_t channel, int32_t controller, int32_t value)> oncontroller;
  std::function<void(int32_t channel, int32_t lsb, int32_t msb)> onpitchwheel;
  std::function<void(int32_t channel, int32_t program)> onprogramchange;
  std::function<void(int32_t channel, int32_t pressure)> onchannelpressure;
  // The packet with its leading 0xF0 and, when present, its closing 0xF7.
  std::function<void(int32_t length, const uint8_t* bytes)> onsysex;
  // A 0xF7 packet that continues nothing, without the 0xF7 status.
  std::function<void(int32_t length, const uint8_t* bytes)> onescape;
  std::function<void(int32_t number)> onsequencenumber;
  // Meta types 1-15; the bytes are not NUL-terminated.
  std::function<void(int32_t type, int32_t length, const uint8_t* bytes)> ontext;
  std::function<void()> onendoftrack;
  std::function<void(int32_t microseconds_per_quarter)> ontempo;
  std::function<void(int32_t hours, int32_t minutes, int32_t seconds, int32_t frames,
                     int32_t fractions)>
      onsmpteoffset;
  std::function<void(int32_t numerator, int32_t exponent, int32_t clocks, int32_t thirtyseconds)>
      ontimesignature;
  // The sharps/flats byte as stored, not sign-extended.
  std::function<void(int32_t sharps, int32_t minor)> onkeysignature;
  std::function<void(int32_t length, const uint8_t* bytes)> onsequencerdata;
  std::function<void(int32_t type, int32_t length, const uint8_t* bytes)> onothermeta;

  MidiReader() = default;
  MidiReader(const MidiReader&) = delete;
  MidiReader& operator=(const MidiReader&) = delete;

  void SetInput(const void* data, int64_t size);
  // The input comes a block at a time: fill puts up to `room` bytes into
  // `block` and answers how many, 0 at the end, -1 on an error (both end the
  // input). `size` is the input's length as known beforehand (a file's size):
  // no more is asked for. A large file is so read without being held whole.
  // Read once.
  void SetBlockInput(std::function<int64_t(uint8_t* block, int64_t room)> fill, int64_t size);
  // Parses the whole input once.
  void Read();

 private:
  int NextByte();
  // The next block from fill_; false at the end of the input.
  bool NextWindow();
  int64_t InputLeft() const;
  int64_t InputSize() const;
  void Error(const char* text);
  int32_t ReadBigEndian(int32_t bytes);
  int64_t ReadVarLen();
  // 1 after a track, 2 after a skipped chunk of another type, 0 to stop.
  int32_t ReadTrack();
  // Fills the message buffer with `length` body bytes; false (reported once)
  // when the body runs past the chunk or the input, the track then ends.
  bool ReadBody(int64_t length);
  void SkipChunkRest();
  void DispatchMeta(int32_t type);
  void Append(uint8_t byte) { message_.Append(byte); }

  // The bytes at hand: the whole input, or the block last filled.
  const uint8_t* window_ = nullptr;
  int64_t window_length_ = 0;
  int64_t window_at_ = 0;
  int64_t size_ = 0;
  int64_t consumed_ = 0;
  bool memory_input_ = false;
  bool block_input_ = false;
  std::function<int64_t(uint8_t* block, int64_t room)> fill_;
  std::vector<uint8_t> block_;
  int64_t chunk_left_ = 0;
  TArray<uint8_t> message_;
  bool continuing_ = false;
  int32_t running_status_ = 0;
};

// The reader's entry point under its usual name.
inline void mfread(MidiReader& reader) {
  reader.Read();
}

// For a division of 0 or less the high byte is frames per second and the low
// byte ticks per frame.
float MidiTicksToSeconds(int64_t ticks, int32_t division, int32_t microseconds_per_quarter);
int64_t MidiSecondsToTicks(double seconds, int32_t division, int32_t microseconds_per_quarter);

// Prints "MIDI read/write error : %s\n" when no sink is set.
void ReportMidiError(const std::function<void(const char*)>& sink, const char* text);
