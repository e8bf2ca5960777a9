#include "extractors/audio/AudioDecoders.h"

#include <mpg123.h>
#include <sndfile.h>
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "extractors/audio/AiffFile.h"
#include "extractors/audio/Id3Tag.h"
#include "extractors/audio/Mp3TrailingTags.h"
#include "extractors/audio/WavFile.h"
#include "extractors/audio/detail/GuardedSoundFile.h"
#include "framework/storage/FileHelpers.h"
#include "platform/FileAccess.h"
#include "platform/LazyLibrary.h"

namespace lazy {
// Opened with the first file decoded: the decoders' library stacks are not
// needed before.
constexpr const char kSndfile[] = "libsndfile.so.1";
constexpr const char kMpg123[] = "libmpg123.so.0";
QUORL_LAZY_FUNCTION(kMpg123, mpg123_close);
QUORL_LAZY_FUNCTION(kMpg123, mpg123_delete);
QUORL_LAZY_FUNCTION(kMpg123, mpg123_format);
QUORL_LAZY_FUNCTION(kMpg123, mpg123_format_none);
QUORL_LAZY_FUNCTION(kMpg123, mpg123_getformat);
QUORL_LAZY_FUNCTION(kMpg123, mpg123_info);
QUORL_LAZY_FUNCTION(kMpg123, mpg123_init);
QUORL_LAZY_FUNCTION(kMpg123, mpg123_length);
QUORL_LAZY_FUNCTION(kMpg123, mpg123_new);
QUORL_LAZY_FUNCTION(kMpg123, mpg123_open_handle);
QUORL_LAZY_FUNCTION(kMpg123, mpg123_replace_reader_handle);
QUORL_LAZY_FUNCTION(kMpg123, mpg123_param);
QUORL_LAZY_FUNCTION(kMpg123, mpg123_rates);
QUORL_LAZY_FUNCTION(kMpg123, mpg123_read);
QUORL_LAZY_FUNCTION(kMpg123, mpg123_scan);
QUORL_LAZY_FUNCTION(kMpg123, mpg123_seek);
QUORL_LAZY_FUNCTION(kSndfile, sf_close);
QUORL_LAZY_FUNCTION(kSndfile, sf_open_virtual);
QUORL_LAZY_FUNCTION(kSndfile, sf_readf_float);
QUORL_LAZY_FUNCTION(kSndfile, sf_readf_short);
QUORL_LAZY_FUNCTION(kSndfile, sf_seek);
}  // namespace lazy

namespace {

const char* Extension(const char* path) {
  if (!path) return "";
  const char* slash = strrchr(path, '/');
  const char* leaf = slash ? slash + 1 : path;
  const char* dot = strrchr(leaf, '.');
  return dot ? dot + 1 : "";
}

// The first bytes of a file the general decoder may take as this kind: its
// container's signature, or a tag in front of it that the decoder skips.
bool SignatureFits(AudioDecoderKind kind, const char head[4]) {
  const auto is = [&](const char* id) { return memcmp(head, id, 4) == 0; };
  if (memcmp(head, "ID3", 3) == 0) return true;
  switch (kind) {
    case kDecoderWav:
      return is("RIFF") || is("RIFX") || is("RF64") || is("BW64") || is("riff");
    case kDecoderFlac:
      return is("fLaC");
    case kDecoderOgg:
      return is("OggS");
    default:
      return false;
  }
}

// WAV, FLAC and Ogg Vorbis through the general decoder, which also knows
// other containers: the container must be the one asked for.
class SndFileDecoder : public AudioDecoder {
 public:
  explicit SndFileDecoder(const char* path) : view_(path) {}
  ~SndFileDecoder() override {
    if (file_) lazy::sf_close(file_);
  }
  bool Open(AudioDecoderKind kind) {
    if (!platform::LibraryAvailable(lazy::kSndfile) || !view_.IsOpen()) return false;
    // The container's signature first: the library takes what lacks one
    // for other formats, and searches a stream of stray sync bytes for an
    // MPEG frame at length, only to be refused below.
    char head[4] = {};
    if (view_.Read(head, 4) != 4 || view_.Seek(0, SEEK_SET) != 0 || !SignatureFits(kind, head))
      return false;
    SF_INFO info;
    memset(&info, 0, sizeof info);
    // The library reads the file only through the guarded view.
    static SF_VIRTUAL_IO io = {
        [](void* self) -> sf_count_t { return static_cast<GuardedSoundFile*>(self)->Length(); },
        [](sf_count_t offset, int whence, void* self) -> sf_count_t {
          return static_cast<GuardedSoundFile*>(self)->Seek(offset, whence);
        },
        [](void* data, sf_count_t count, void* self) -> sf_count_t {
          return static_cast<GuardedSoundFile*>(self)->Read(data, count);
        },
        [](const void*, sf_count_t, void*) -> sf_count_t { return 0; },
        [](void* self) -> sf_count_t { return static_cast<GuardedSoundFile*>(self)->Position(); },
    };
    file_ = lazy::sf_open_virtual(&io, SFM_READ, &info, &view_);
    if (!file_) return false;
    const int major = info.format & SF_FORMAT_TYPEMASK;
    bool fits = false;
    switch (kind) {
      case kDecoderWav:
        fits = major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_RF64 ||
               major == SF_FORMAT_W64;
        break;
      case kDecoderFlac:
        fits = major == SF_FORMAT_FLAC;
        break;
      case kDecoderOgg:
        fits = major == SF_FORMAT_OGG && (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_VORBIS;
        break;
      default:
        break;
    }
    if (!fits || info.channels <= 0 || info.channels > kMaxDecodeChannels) return false;
    channels_ = info.channels;
    sample_rate_ = info.samplerate;
    frames_ = info.frames > 0 ? info.frames : 0;
    const int sub = info.format & SF_FORMAT_SUBMASK;
    float_samples_ = sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE;
    return true;
  }
  int32_t Read(int32_t frames, int16_t* buffer) override {
    if (frames <= 0) return 0;
    if (!float_samples_) {
      const sf_count_t got = lazy::sf_readf_short(file_, buffer, frames);
      return got > 0 ? int32_t(got) : 0;
    }
    // Float samples are scaled by 32767 and clipped, the same for every
    // file; the library's own conversion would either not scale them or
    // scale each file to its own peak.
    floats_.resize(size_t(frames) * size_t(channels_));
    const sf_count_t got = lazy::sf_readf_float(file_, floats_.data(), frames);
    if (got <= 0) return 0;
    const size_t count = size_t(got) * size_t(channels_);
    for (size_t i = 0; i < count; i++)
      buffer[i] = int16_t(std::lrint(std::clamp(floats_[i] * 32767.0f, -32768.0f, 32767.0f)));
    return int32_t(got);
  }
  bool Seek(int64_t frame) override {
    return frame >= 0 && lazy::sf_seek(file_, sf_count_t(frame), SEEK_SET) >= 0;
  }

 private:
  GuardedSoundFile view_;  // before the library's handle, which reads it
  SNDFILE* file_ = nullptr;
  bool float_samples_ = false;
  std::vector<float> floats_;
};

// A WAV file whose samples no decoder knows: the format is known, the
// samples are not.
class SilentWavDecoder : public AudioDecoder {
 public:
  bool Open(const char* path) {
    // -3: the file is sound, its sample format one this reader lacks. A
    // PCM or float file the decoder refused counts only with samples (its
    // data chunk may stand before its format chunk); without any it has no
    // content.
    WavFile wav(path, 0);
    const bool usable = wav.Status() == -3 || (wav.Status() == 0 && wav.FrameCount() > 0);
    const AudioFormat* format = usable ? wav.GetFormat() : nullptr;
    if (!format || format->channels <= 0 || format->channels > kMaxDecodeChannels) return false;
    channels_ = format->channels;
    sample_rate_ = format->sample_rate;
    return true;
  }
  int32_t Read(int32_t, int16_t*) override { return 0; }
  bool Seek(int64_t frame) override { return frame >= 0; }
};

class AiffDecoder : public AudioDecoder {
 public:
  bool Open(const char* path) {
    if (file_.Open(path, 0) != 0 || file_.Status() != 0) return false;
    const AudioFormat* format = file_.GetFormat();
    if (!format || format->channels <= 0 || format->channels > kMaxDecodeChannels) return false;
    channels_ = format->channels;
    sample_rate_ = format->sample_rate;
    frames_ = std::max<int64_t>(0, file_.FrameCount());
    return true;
  }
  int32_t Read(int32_t frames, int16_t* buffer) override {
    // No more than the header promises, whatever follows the samples.
    int32_t n = int32_t(std::min<int64_t>(std::max(frames, 0), frames_ - read_));
    if (n <= 0 || file_.ReadFrames16(buffer, &n) != 0) return 0;
    n = std::clamp(n, 0, frames);
    read_ += n;
    return n;
  }

 private:
  AiffFile file_;
  int64_t read_ = 0;
};

void InitMpg123() {
  static std::once_flag once;
  std::call_once(once, [] { lazy::mpg123_init(); });
}

class Mp3Decoder : public AudioDecoder {
 public:
  ~Mp3Decoder() override {
    if (handle_) {
      lazy::mpg123_close(handle_);
      lazy::mpg123_delete(handle_);
    }
    if (owned_ != platform::kInvalidFile) platform::CloseFile(owned_);
  }
  bool Open(const char* path, bool count_frames, Mp3StreamInfo* info = nullptr) {
    return Open(path, platform::kInvalidFile, count_frames, info);
  }
  // The stream of a file already open, read through this decoder's own
  // blocks rather than the library's many small reads.
  bool Open(platform::FileHandle file, bool count_frames, Mp3StreamInfo* info = nullptr) {
    return Open(nullptr, file, count_frames, info);
  }
  // Where the stream's first frame begins (else where the tag in front
  // ends), and where the tags after it begin.
  int64_t AudioStart() const { return audio_start_; }
  const Mp3AudioEnd& AudioEnd() const { return audio_end_; }
  int32_t Read(int32_t frames, int16_t* buffer) override {
    const size_t frame_bytes = size_t(channels_) * 2;
    size_t total = 0;
    const size_t want = size_t(frames) * frame_bytes;
    while (total < want) {
      size_t done = 0;
      const int err = lazy::mpg123_read(handle_, reinterpret_cast<unsigned char*>(buffer) + total,
                                        want - total, &done);
      total += done;
      // A change of format inside the stream ends it: the frames so far
      // were read in the announced layout.
      if (err != MPG123_OK || done == 0) break;
    }
    return int32_t(total / frame_bytes);
  }
  bool Seek(int64_t frame) override {
    return frame >= 0 && lazy::mpg123_seek(handle_, off_t(frame), SEEK_SET) >= 0;
  }

 private:
  // The stream's bytes of the open file for the library, from `base` on:
  // blocks read at their offsets.
  struct Source {
    platform::FileHandle file = platform::kInvalidFile;
    int64_t base = 0;
    int64_t size = 0;
    int64_t position = 0;
    int64_t block_at = 0;
    std::vector<uint8_t> block;
  };
  static constexpr int64_t kSourceBlock = 64 << 10;

  static mpg123_ssize_t SourceRead(void* handle, void* data, size_t count) {
    auto* source = static_cast<Source*>(handle);
    auto* out = static_cast<uint8_t*>(data);
    size_t done = 0;
    while (done < count && source->position < source->size) {
      const int64_t in_block = source->position - source->block_at;
      if (in_block < 0 || in_block >= int64_t(source->block.size())) {
        const int64_t want = std::min(kSourceBlock, source->size - source->position);
        source->block.resize(size_t(want));
        const int64_t got = platform::ReadFileAt(source->file, source->base + source->position,
                                                 source->block.data(), want);
        source->block_at = source->position;
        source->block.resize(size_t(std::max<int64_t>(got, 0)));
        if (got <= 0) return done > 0 ? mpg123_ssize_t(done) : got < 0 ? -1 : 0;
        continue;
      }
      const size_t n = std::min(count - done, size_t(int64_t(source->block.size()) - in_block));
      memcpy(out + done, source->block.data() + in_block, n);
      done += n;
      source->position += int64_t(n);
    }
    return mpg123_ssize_t(done);
  }
  static off_t SourceSeek(void* handle, off_t offset, int whence) {
    auto* source = static_cast<Source*>(handle);
    const int64_t base = whence == SEEK_SET   ? 0
                         : whence == SEEK_CUR ? source->position
                         : whence == SEEK_END ? source->size
                                              : -1;
    if (base < 0 || int64_t(offset) < -base) return off_t(-1);
    source->position = base + int64_t(offset);
    return off_t(source->position);
  }

  bool Open(const char* path, platform::FileHandle file, bool count_frames, Mp3StreamInfo* info) {
    if (!platform::LibraryAvailable(lazy::kMpg123)) return false;
    // A path is read through the same blocks: the library's own reading
    // asks for a byte at a time while it looks for a first frame.
    if (path) {
      owned_ = platform::OpenFile(path, 0);
      if (owned_ == platform::kInvalidFile) return false;
      file = owned_;
    }
    // The library allocates what a tag's header claims before it reads a
    // byte of it: a tag claiming more than the file holds is refused here.
    if (TagClaimsMoreThanFile(file)) return false;
    InitMpg123();
    handle_ = lazy::mpg123_new(nullptr, nullptr);
    if (!handle_) return false;
    lazy::mpg123_param(handle_, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    // The stream needs no tag: a large picture in it is passed over rather
    // than copied out and parsed, and a later tag's claim is never
    // allocated (the metadata reads its own frames of the tag).
    lazy::mpg123_param(handle_, MPG123_ADD_FLAGS, MPG123_SKIP_ID3V2, 0);
    // Every decoded frame counts, the encoder's delay and padding too: the
    // same frames and duration that other players report.
    lazy::mpg123_param(handle_, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
    // Other files with a stray frame sync byte must not pass as MP3.
    lazy::mpg123_param(handle_, MPG123_RESYNC_LIMIT, 2048, 0);
    lazy::mpg123_format_none(handle_);
    const long* rates = nullptr;
    size_t count = 0;
    lazy::mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; i++)
      lazy::mpg123_format(handle_, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    // The library is handed the stream alone, from its first frame to the
    // first tag after it: it gives up on a stream behind some 64 KiB of
    // junk, and a tag's bytes are no frames to look for. Without two
    // frames in a row (a free rate) it is handed the file from its start
    // and finds the first frame itself.
    const int64_t first_frame = Mp3AudioStart(file);
    audio_start_ = first_frame;
    if (audio_start_ < 0) {
      Id3Header tag;
      if (!Id3Tag::ReadHeader(file, &tag, &audio_start_)) audio_start_ = 0;
    }
    audio_end_ = FindMp3AudioEnd(file, audio_start_);
    source_.file = file;
    source_.base = std::max<int64_t>(0, first_frame);
    source_.size = std::max<int64_t>(0, audio_end_.end - source_.base);
    if (lazy::mpg123_replace_reader_handle(handle_, SourceRead, SourceSeek, nullptr) != MPG123_OK ||
        lazy::mpg123_open_handle(handle_, &source_) != MPG123_OK)
      return false;
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (lazy::mpg123_getformat(handle_, &rate, &channels, &encoding) != MPG123_OK || channels <= 0)
      return false;
    channels_ = channels;
    sample_rate_ = int32_t(rate);
    if (info) {
      mpg123_frameinfo frame;
      if (lazy::mpg123_info(handle_, &frame) == MPG123_OK) {
        info->bit_rate_kbps = frame.bitrate;
        info->layer = frame.layer;
        info->variable = frame.vbr != MPG123_CBR;
      }
    }
    if (count_frames && lazy::mpg123_scan(handle_) == MPG123_OK) {
      const off_t length = lazy::mpg123_length(handle_);
      frames_ = length > 0 ? int64_t(length) : 0;
    }
    return true;
  }

  static bool TagClaimsMoreThanFile(platform::FileHandle f) {
    Id3Header tag;
    int64_t audio_start = 0;
    return Id3Tag::ReadHeader(f, &tag, &audio_start) &&
           audio_start > std::max<int64_t>(0, platform::FileSize(f));
  }

  mpg123_handle* handle_ = nullptr;
  platform::FileHandle owned_ = platform::kInvalidFile;
  Source source_;
  int64_t audio_start_ = 0;
  Mp3AudioEnd audio_end_;
};

}  // namespace

AudioDecoderKind AudioDecoderForHead(const uint8_t* head, int64_t length) {
  if (!head || length < kAudioContentBytes) return kDecoderNone;
  if (memcmp(head, "FORM", 4) == 0 &&
      (memcmp(head + 8, "AIFF", 4) == 0 || memcmp(head + 8, "AIFC", 4) == 0))
    return kDecoderAiff;
  if ((memcmp(head, "RIFF", 4) == 0 || memcmp(head, "RIFX", 4) == 0 ||
       memcmp(head, "RF64", 4) == 0) &&
      memcmp(head + 8, "WAVE", 4) == 0)
    return kDecoderWav;
  return kDecoderNone;
}

AudioDecoderKind AudioDecoderForContent(const char* path) {
  uint8_t head[kAudioContentBytes] = {};
  return AudioDecoderForHead(head, ReadFileBytes(path, head, sizeof head));
}

AudioDecoderKind AudioDecoderForName(const char* path) {
  const char* ext = Extension(path);
  if (!strcasecmp(ext, "wav") || !strcasecmp(ext, "wave")) return kDecoderWav;
  if (!strcasecmp(ext, "aif") || !strcasecmp(ext, "aiff")) return kDecoderAiff;
  if (!strcasecmp(ext, "mp3")) return kDecoderMp3;
  if (!strcasecmp(ext, "flac")) return kDecoderFlac;
  if (!strcasecmp(ext, "ogg")) return kDecoderOgg;
  return kDecoderNone;
}

int32_t AudioDecoderOrder(AudioDecoderKind first, AudioDecoderKind order[5],
                          AudioDecoderKind content) {
  if (first == kDecoderNone) return 0;
  if (content != kDecoderNone) {
    order[0] = content;
    return 1;
  }
  int32_t n = 0;
  order[n++] = first;
  for (AudioDecoderKind k : {kDecoderWav, kDecoderMp3, kDecoderFlac, kDecoderOgg})
    if (k != first) order[n++] = k;
  return n;
}

std::unique_ptr<AudioDecoder> OpenAudioDecoder(AudioDecoderKind kind, const char* path) {
  switch (kind) {
    case kDecoderWav: {
      auto d = std::make_unique<SndFileDecoder>(path);
      if (d->Open(kind)) return d;
      auto silent = std::make_unique<SilentWavDecoder>();
      if (silent->Open(path)) return silent;
      return nullptr;
    }
    case kDecoderFlac:
    case kDecoderOgg: {
      auto d = std::make_unique<SndFileDecoder>(path);
      return d->Open(kind) ? std::move(d) : nullptr;
    }
    case kDecoderMp3: {
      auto d = std::make_unique<Mp3Decoder>();
      return d->Open(path, true) ? std::move(d) : nullptr;
    }
    case kDecoderAiff: {
      auto d = std::make_unique<AiffDecoder>();
      return d->Open(path) ? std::move(d) : nullptr;
    }
    default:
      return nullptr;
  }
}

namespace {

// One MPEG audio frame header, as far as sizes and rates go.
struct Mp3FrameHeader {
  int version = 0;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
  int layer = 0;    // 3 layer I, 2 layer II, 1 layer III
  int rate_index = 0;
  int32_t sample_rate = 0;
  int32_t kbps = 0;    // 0 for a free rate
  int64_t length = 0;  // bytes of the whole frame; 0 for a free rate
  bool mono = false;
};

bool ParseMp3FrameHeader(const uint8_t* b, Mp3FrameHeader* h) {
  if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0) return false;
  h->version = (b[1] >> 3) & 3;
  h->layer = (b[1] >> 1) & 3;
  h->rate_index = (b[2] >> 2) & 3;
  const int index = b[2] >> 4;
  if (h->version == 1 || h->layer == 0 || h->rate_index == 3 || index == 15) return false;
  static const int32_t kRates[3] = {44100, 48000, 32000};
  h->sample_rate = kRates[h->rate_index] >> (h->version == 3 ? 0 : h->version == 2 ? 1 : 2);
  static const int16_t kKbps[2][3][15] = {
      {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
       {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
       {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
      {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
  h->kbps = kKbps[h->version == 3 ? 0 : 1][3 - h->layer][index];
  const int64_t padding = (b[2] >> 1) & 1;
  const int64_t bits = int64_t(h->kbps) * 1000;
  if (h->layer == 3)
    h->length = (12 * bits / h->sample_rate + padding) * 4;
  else if (h->layer == 1 && h->version != 3)
    h->length = 72 * bits / h->sample_rate + padding;
  else
    h->length = 144 * bits / h->sample_rate + padding;
  h->mono = (b[3] >> 6) == 3;
  return true;
}

// The header at `at` begins a frame whose successor begins where it ends,
// of the same kind: two in a row, which stray sync bytes seldom make.
bool Mp3FramesFollowEachOther(const uint8_t* b, size_t n, size_t at, Mp3FrameHeader* first) {
  if (at + 4 > n || !ParseMp3FrameHeader(b + at, first) || first->length < 4) return false;
  const size_t next = at + size_t(first->length);
  Mp3FrameHeader second;
  return next + 4 <= n && ParseMp3FrameHeader(b + next, &second) &&
         second.version == first->version && second.layer == first->layer &&
         second.rate_index == first->rate_index;
}

// The bytes of the ID3v2 tag whose header starts the bytes, footer
// included; 0 when they start none.
int64_t Id3TagLength(const uint8_t* b, size_t n) {
  if (n < 10 || !Id3Tag::HasMagic(b) || b[3] == 0xFF || b[4] == 0xFF) return 0;
  if ((b[6] | b[7] | b[8] | b[9]) & 0x80) return 0;
  Id3Header header;
  if (!Id3Tag::ParseHeader(b, int64_t(n), &header)) return 0;
  return Id3Tag::TagLength(header);
}

}  // namespace

int64_t Mp3AudioStart(platform::FileHandle file) {
  const int64_t size = platform::FileSize(file);
  if (size <= 0) return -1;
  // A frame and the header of the one after it lie within this of the
  // frame's start (the longest frame is a layer II frame at 160 kbps and
  // 8 kHz: 2,881 bytes).
  constexpr int64_t kFramePair = 2881 + 4;
  constexpr int64_t kBlock = 64 << 10;
  std::vector<uint8_t> block;
  int64_t at = 0;
  int64_t junk_end = kMp3JunkSearchBytes;  // the search ends here, past tags
  while (at < size && at < junk_end) {
    const int64_t want = std::min(kBlock + kFramePair, size - at);
    block.resize(size_t(want));
    const int64_t got = platform::ReadFileAt(file, at, block.data(), want);
    if (got < 4) return -1;
    // Frames begin in the block's first kBlock bytes; the rest confirms them.
    const size_t starts = size_t(std::min(got, kBlock));
    bool moved = false;
    for (size_t i = 0; i < starts && at + int64_t(i) < junk_end; i++) {
      // A tag is no part of the audio: taggers put a new tag in front of
      // an old one, and the search for the first frame goes on after it.
      const int64_t tag = Id3TagLength(block.data() + i, size_t(got) - i);
      if (tag > 0) {
        at += int64_t(i) + tag;
        junk_end = std::min(at, size) + kMp3JunkSearchBytes;
        moved = true;
        break;
      }
      Mp3FrameHeader h;
      if (Mp3FramesFollowEachOther(block.data(), size_t(got), i, &h)) return at + int64_t(i);
    }
    if (!moved) at += int64_t(starts);
  }
  return -1;
}

int64_t Mp3HeaderBitRate(const uint8_t* b, size_t n) {
  if (!b) return 0;
  // The first frame header within the first few kilobytes.
  for (size_t i = 0; i + 4 <= n && i < kMp3HeaderSearchBytes; i++) {
    Mp3FrameHeader h;
    if (!ParseMp3FrameHeader(b + i, &h)) continue;
    if (h.layer != 1) return 0;
    const int32_t rate = h.sample_rate;
    const size_t side = h.version == 3 ? (h.mono ? 17 : 32) : (h.mono ? 9 : 17);
    const int64_t samples_per_frame = h.version == 3 ? 1152 : 576;
    auto be32 = [&](size_t at) -> int64_t {
      if (at + 4 > n) return -1;
      return int64_t(uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 |
                     uint32_t(b[at + 3]));
    };
    int64_t frames = 0, bytes = 0;
    const size_t xing = i + 4 + side;
    const size_t vbri = i + 36;
    // "Info" marks a file of one rate: its frames' rate stands, not one
    // estimated from the file's size (which tags and padding throw off).
    // The header frame itself may be of another rate, the smallest that
    // holds it: the rate is the next frame's.
    if (xing + 8 <= n && !memcmp(b + xing, "Info", 4)) {
      Mp3FrameHeader next;
      const size_t at = i + size_t(h.length);
      if (h.length < 4 || at + 4 > n || !ParseMp3FrameHeader(b + at, &next) ||
          next.version != h.version || next.layer != h.layer || next.rate_index != h.rate_index)
        return 0;
      return int64_t(next.kbps) * 1000;  // 0 for a free rate, which no table gives
    }
    if (xing + 8 <= n && !memcmp(b + xing, "Xing", 4)) {
      const int64_t flags = be32(xing + 4);
      size_t at = xing + 8;
      if (flags > 0 && (flags & 1)) {
        frames = be32(at);
        at += 4;
      }
      if (flags > 0 && (flags & 2)) bytes = be32(at);
    } else if (vbri + 18 <= n && !memcmp(b + vbri, "VBRI", 4)) {
      bytes = be32(vbri + 10);
      frames = be32(vbri + 14);
    }
    if (frames <= 0 || bytes <= 0) return 0;
    return bytes * 8 * rate / (frames * samples_per_frame);
  }
  return 0;
}

bool ReadMp3StreamInfo(platform::FileHandle file, Mp3StreamInfo* info) {
  Mp3Decoder d;
  if (!d.Open(file, true, info)) return false;
  info->frames = d.Frames();
  info->sample_rate = d.SampleRate();
  info->channels = d.Channels();
  // The bit rate of the whole stream rather than of its first frame: the
  // encoder's own count, else the audio's size over its duration. Files
  // of one rate throughout keep their frames' rate. Tags and junk before
  // the first frame and tags after the last are no part of the audio's
  // size; a stream of no two frames in a row (a free rate) starts after
  // its first tag.
  const int64_t audio_start = d.AudioStart();
  std::vector<uint8_t> head(2 * kMp3HeaderSearchBytes);
  const int64_t got = platform::ReadFileAt(file, audio_start, head.data(), int64_t(head.size()));
  const int64_t average = got > 0 ? Mp3HeaderBitRate(head.data(), size_t(got)) : 0;
  if (average > 0) {
    info->average_bit_rate = average;
  } else if (info->frames > 0 && info->sample_rate > 0 && !d.AudioEnd().damaged) {
    // A tag after the audio whose sizes lie leaves the audio's size
    // unknown: the first frame's rate stands rather than a guess.
    const int64_t size = d.AudioEnd().end - audio_start;
    // Without a header only the size tells a variable rate: one within a
    // few percent of the first frame's is that rate, give or take padding.
    const int64_t measured = size > 0 ? size * 8 * info->sample_rate / info->frames : 0;
    const int64_t stated = int64_t(info->bit_rate_kbps) * 1000;
    if (measured > 0 && (info->variable || std::llabs(measured - stated) * 50 > stated))
      info->average_bit_rate = measured;
  }
  return true;
}
