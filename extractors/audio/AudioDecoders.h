#pragma once

// The decoders behind the audio extractors: each opens one file anew and
// hands out interleaved 16-bit frames in machine order. An object belongs to
// one thread; several may run at once on different files.

#include <cstdint>
#include <memory>

#include "platform/FileAccess.h"

enum AudioDecoderKind : int32_t {
  kDecoderNone = 0,
  kDecoderWav = 1,
  kDecoderMp3 = 2,
  kDecoderFlac = 3,
  kDecoderOgg = 4,
  kDecoderAiff = 5,
};

class AudioDecoder {
 public:
  virtual ~AudioDecoder() = default;
  int32_t Channels() const { return channels_; }
  int32_t SampleRate() const { return sample_rate_; }
  int64_t Frames() const { return frames_; }  // 0 when unknown
  // Frames written into the buffer (frames × Channels() samples), 0 at the
  // end or on an error.
  virtual int32_t Read(int32_t frames, int16_t* buffer) = 0;
  // Moves to a frame (0 = the first); false, with the position unknown, when
  // the stream cannot seek there.
  virtual bool Seek(int64_t frame) { return false; }

 protected:
  int32_t channels_ = 0;
  int32_t sample_rate_ = 0;
  int64_t frames_ = 0;
};

// The decoder that fits a file name's extension ("wav"/"wave", "aif"/"aiff",
// "mp3", "flac", "ogg", any case); kDecoderNone for others.
AudioDecoderKind AudioDecoderForName(const char* path);

// Decoders refuse files of more channels than this.
constexpr int32_t kMaxDecodeChannels = 32;

// kDecoderAiff or kDecoderWav for a file whose header says it is one,
// whatever its name; kDecoderNone otherwise.
AudioDecoderKind AudioDecoderForContent(const char* path);
// The same from the file's first bytes (12 are enough).
constexpr int32_t kAudioContentBytes = 12;
AudioDecoderKind AudioDecoderForHead(const uint8_t* head, int64_t length);

// The order in which decoders are tried: the extension's own first, then
// WAV, MP3, FLAC and OGG once each; AIFF only as its extension's own. A file
// whose content is AIFF or WAV (`content`) gets that decoder alone: handed
// to another, a damaged one would be scanned as a stream of stray bytes.
int32_t AudioDecoderOrder(AudioDecoderKind first, AudioDecoderKind order[5],
                          AudioDecoderKind content = kDecoderNone);

// Null when this decoder does not take the file.
std::unique_ptr<AudioDecoder> OpenAudioDecoder(AudioDecoderKind kind, const char* path);

// What an MP3 decoder found while counting its frames.
struct Mp3StreamInfo {
  int64_t frames = 0;
  int32_t sample_rate = 0;
  int32_t channels = 0;
  int32_t bit_rate_kbps = 0;  // of the first frame
  int32_t layer = 0;
  bool variable = false;  // frames of several bit rates
  // Bits per second over the whole stream; 0 when not worked out.
  int64_t average_bit_rate = 0;
};
// From a file open for reading; its position is neither used nor moved.
bool ReadMp3StreamInfo(platform::FileHandle file, Mp3StreamInfo* info);

// The average bit rate (bits per second) that the encoder's header in the
// first layer III frame states ("Xing" or "VBRI" with frame and byte counts),
// given the bytes from where the audio starts; 0 without one.
constexpr size_t kMp3HeaderSearchBytes = 4096;
int64_t Mp3HeaderBitRate(const uint8_t* bytes, size_t length);
// Where a file's audio begins: the first of two frames in a row after every
// ID3v2 tag, searched for no further than this past the last tag; -1
// without.
constexpr int64_t kMp3JunkSearchBytes = 1 << 20;
int64_t Mp3AudioStart(platform::FileHandle file);
