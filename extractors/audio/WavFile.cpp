/*
 * Reads and writes WAVE files on top of a chunk list kept by the base class, whose parser reports
 * chunks through the Note functions; these keep pointers to the format, data and 64-bit size
 * chunks. Reading finds frames from the data chunk's position and the decoded format. A new file
 * needs WriteHeader before WriteFrames or SetText: the header exists only as chunks in memory, the
 * samples go straight to the file behind a gap of zeros, and Finish fills in the real headers.
 * Closing or reopening runs Finish as well.
 */
#include "extractors/audio/WavFile.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "framework/storage/FileHelpers.h"

namespace {

uint16_t Le16(const uint8_t* p) {
  return uint16_t(p[0] | (p[1] << 8));
}
uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
void PutLe16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void PutLe32(uint8_t* p, uint32_t v) {
  PutLe16(p, v);
  PutLe16(p + 2, v >> 16);
}

// Expects the tag sign-extended from 16 bits: FFFE arrives as -2 and FFFF as -1. An extensible
// format too short to name its sub-format keeps -2 and so counts as PCM.
int32_t TypeForTag(int32_t tag) {
  switch (tag) {
    case 1:
    case -2:
    case -1:
      return kFormatPcm;
    case 2:
      return kFormatAdpcm;
    case 3:
      return kFormatFloat;
    case 6:
      return kFormatALaw;
    case 7:
      return kFormatULaw;
    default:
      return kFormatUnknown;
  }
}

// Highest byte first, unlike the numbers in the file: 0x494E414D gives I, N, A, M.
void IdForTag(uint32_t tag, char id[4]) {
  for (int i = 0; i < 4; i++) id[i] = char(tag >> (24 - 8 * i));
}

}  // namespace

void DecodeWaveFormat(const uint8_t* fmt, int64_t size, AudioFormat* format) {
  if (!format) return;
  uint8_t bytes[40] = {};
  if (fmt && size > 0) std::memcpy(bytes, fmt, size_t(std::min<int64_t>(size, 40)));
  int32_t tag = int16_t(Le16(bytes));
  // An extensible format names its real encoding in the first two bytes of
  // the sub-format at offset 24.
  if (tag == -2 && size >= 26) tag = int16_t(Le16(bytes + 24));
  format->format_type = TypeForTag(tag);
  format->channels = int16_t(Le16(bytes + 2));
  format->sample_rate = int32_t(Le32(bytes + 4));
  format->bits_per_sample = int16_t(Le16(bytes + 14));
}

int32_t EncodeWaveFormat(const AudioFormat& format, WaveFormatFields* fields) {
  // Rounded up to whole bytes: 12 bits take 2, 24 bits take 3. Callers that want only this number
  // pass null for the fields.
  int32_t bytes = (format.bits_per_sample + 7) / 8;
  if (!fields) return bytes;
  switch (format.format_type) {
    case 1:
    case 2:
      fields->format_tag = 1;
      break;
    case 3:
      fields->format_tag = 3;
      break;
    case 4:
      fields->format_tag = 7;
      break;
    case 5:
      fields->format_tag = 6;
      break;
    case 6:
      fields->format_tag = 2;
      break;
    default:
      fields->format_tag = 0;
      break;
  }
  fields->channels = uint16_t(format.channels);
  fields->sample_rate = uint32_t(format.sample_rate);
  // 16-bit stereo at 44100 gives blocks of 4 bytes and 176400 bytes a second.
  fields->block_align = uint16_t(format.channels * bytes);
  fields->bytes_per_second = uint32_t(format.sample_rate) * fields->block_align;
  fields->bits_per_sample = uint16_t(format.bits_per_sample);
  return bytes;
}

WavFile::WavFile(const char* path, int32_t mode) : ChunkFile(false, "RIFF") {
  if (path) Open(path, mode);
}

WavFile::~WavFile() {
  // The result is lost here; a caller that must know whether the headers were written calls Finish
  // itself first.
  Finish();
}

void WavFile::ResetReferences() {
  fmt_ = data_ = ds64_ = nullptr;
}

bool WavFile::IsContainerId(const char* id) const {
  return std::memcmp(id, "LIST", 4) == 0 || std::memcmp(id, "RIFF", 4) == 0;
}

bool WavFile::IsMainForm(const char* form_type) const {
  return std::memcmp(form_type, "WAVE", 4) == 0;
}

void WavFile::NoteContainer(AudioChunk* c) {
  // RF64 and BW64 are RIFF files whose sizes may need 64 bits.
  const bool riff = c->IdIs("RIFF") || c->IdIs("RF64") || c->IdIs("BW64");
  if (riff && c->FormIs("WAVE") && !main_)
    main_ = c;
  else if (c->IdIs("LIST") && c->FormIs("INFO") && !info_)
    info_ = c;
}

// The first chunk of a kind wins; later ones do not replace it. True is returned for the format
// and ds64 chunks, whose bytes are decoded from memory later, while the data chunk is used only by
// position and size. A ds64 chunk counts only once a main form other than RIFF has been noted.
bool WavFile::NoteChunk(AudioChunk* c) {
  if (c->IdIs("fmt ")) {
    if (!fmt_) fmt_ = c;
    c->data_kind = kChunkKindWaveFormat;
    return true;
  }
  if (c->IdIs("data") && !data_) data_ = c;
  if (c->IdIs("JUNK") && !junk_) junk_ = c;
  if (c->IdIs("ds64") && !ds64_ && main_ && !main_->IdIs("RIFF")) {
    ds64_ = c;
    return true;
  }
  return false;
}

// Returns -1 when there is no 64-bit size to use, which includes a value too large for a signed
// 64-bit number.
int64_t WavFile::KeptSize(const AudioChunk* c) const {
  // The size of the data chunk stands at offset 8 of ds64, after the
  // file's own.
  if (!ds64_ || ds64_->DataLength() < 16 || !c->IdIs("data")) return -1;
  const uint8_t* p = ds64_->data.data() + 8;
  const uint64_t size = uint64_t(Le32(p)) | uint64_t(Le32(p + 4)) << 32;
  return size > uint64_t(INT64_MAX) ? -1 : int64_t(size);
}

int32_t WavFile::Open(const char* path, int32_t mode) {
  // Completes a file still being written before the fields it depends on are reset.
  Finish();
  finished_ = false;
  status_ = 0;
  header_written_ = false;
  format_ = AudioFormat();
  frame_position_ = frames_written_ = 0;
  bytes_written_ = 0;
  if (!OpenHandle(path, mode)) {
    status_ = -1;
    return status_;
  }
  if (mode == 1) return status_;
  if (!Parse()) {
    status_ = -2;
    return status_;
  }
  // A missing format chunk does not change the status here, so status 0 alone does not promise
  // that GetFormat returns something.
  const AudioFormat* format = GetFormat();
  if (format && format->format_type != kFormatPcm && format->format_type != kFormatFloat)
    status_ = -3;
  return status_;
}

// Decodes into a member on each call: the pointer belongs to this object, and its contents change
// when another file is opened.
const AudioFormat* WavFile::GetFormat() {
  if (!fmt_ || !fmt_->HasData()) return nullptr;
  DecodeWaveFormat(fmt_->data.data(), fmt_->DataLength(), &format_);
  return &format_;
}

int32_t WavFile::SeekFrame(int32_t frame) {
  frame_position_ = frame;
  return 0;
}

// With 16-bit stereo the frame size is 4, so frame 100 of data at byte 44 lies at 444. The product
// is taken in 64 bits because it can pass the 32-bit range in a long file.
int64_t WavFile::FrameOffset(int32_t frame, int32_t* frame_size) {
  const AudioFormat* format = GetFormat();
  if (frame < 0 || !data_ || !format) return -1;
  int32_t size = format->channels * ((format->bits_per_sample + 7) / 8);
  if (frame_size) *frame_size = size;
  return data_->position + int64_t(frame) * size;
}

int64_t WavFile::FrameCount() {
  const AudioFormat* format = GetFormat();
  if (!data_ || !format || (format->format_type != kFormatPcm && format->format_type != kFormatFloat))
    return 0;
  const int64_t size = int64_t(format->channels) * ((format->bits_per_sample + 7) / 8);
  // A partial frame at the end is dropped: 10 bytes of 4-byte frames count as 2.
  return size > 0 ? data_->size / size : 0;
}

int32_t WavFile::ReadFrames(void* buffer, int32_t* frames) {
  int32_t frame_size = 0;
  int64_t start = frame_position_ < 0 ? -1 : FrameOffset(frame_position_, &frame_size);
  int64_t end = data_ ? data_->position + data_->size : 0;
  return ReadFrameSpan(start, end, frame_size, buffer, frames, &frame_position_);
}

// Only builds the chunks; nothing is written to the file yet. A file that already has a format
// chunk keeps it, and the call still returns 0.
int32_t WavFile::WriteHeader(const AudioFormat& format) {
  if (fmt_) return 0;
  if (file_ == platform::kInvalidFile || mode_ != 1) return -1;
  WaveFormatFields f;
  EncodeWaveFormat(format, &f);
  uint8_t fmt[16];
  PutLe16(fmt, f.format_tag);
  PutLe16(fmt + 2, f.channels);
  PutLe32(fmt + 4, f.sample_rate);
  PutLe32(fmt + 8, f.bytes_per_second);
  PutLe16(fmt + 12, f.block_align);
  PutLe16(fmt + 14, f.bits_per_sample);
  root_ = AddChunk("FILE", "FILE", 0, nullptr, 0, nullptr);
  main_ = AddChunk("RIFF", "WAVE", 4, root_, 0, nullptr);
  fmt_ = AddChunk("fmt ", nullptr, 16, main_, kChunkKindWaveFormat, fmt);
  data_ = AddChunk("data", nullptr, 0, main_, 0, nullptr);
  return 0;
}

int32_t WavFile::WriteFrames(const void* samples, int32_t frames) {
  int32_t frame_size = 0;
  // FrameOffset serves two ends here: it fails when the format or data chunk is missing, and it
  // supplies the frame size.
  if (!samples || frames <= 0 || mode_ == 0 || FrameOffset(0, &frame_size) < 0 || frame_size <= 0)
    return -1;
  int64_t count = int64_t(frames) * frame_size;
  // Writing continues from the bytes written since opening, not from SeekFrame; in mode 2 it
  // therefore starts at the first frame.
  int64_t offset = data_->position + bytes_written_;
  if (mode_ == 2) {
    // An existing file is only overwritten in place: the data never grows
    // over the chunks that follow it, and its size stays as it is.
    if (offset + count > data_->position + data_->size) return -1;
  } else if (!header_written_) {
    // Fills the space before the samples with zeros, once; Finish puts the real headers there.
    std::vector<uint8_t> zeros(size_t(data_->position), 0);
    if (platform::WriteFileAt(file_, 0, zeros.data(), int64_t(zeros.size())) !=
        int64_t(zeros.size()))
      return -1;
    header_written_ = true;
  }
  if (platform::WriteFileAt(file_, offset, samples, count) != count) return -1;
  // Counted only after a complete write, so a repeated call after a failure uses the same offset.
  bytes_written_ += count;
  frames_written_ += frames;
  return 0;
}

int32_t WavFile::SetText(uint32_t info_tag, const char* text) {
  // Sizes of 64 bits are read, never rewritten: texts go only into RIFF.
  if (!main_ || !main_->IdIs("RIFF") || !text || mode_ == 0) return -1;
  if (!info_) {
    info_ = AddChunk("LIST", "INFO", 4, main_, 0, nullptr);
    if (!info_) return -1;
    info_->header_dirty = 1;
  }
  char id[4];
  IdForTag(info_tag, id);
  int64_t length = int64_t(std::strlen(text));
  // Room for the closing zero, rounded to an even size: "abc" takes 4 bytes, "abcd" takes 6.
  int64_t size = (length + 2) & ~int64_t(1);
  std::vector<uint8_t> data(size_t(size), 0);
  std::memcpy(data.data(), text, size_t(length));
  AudioChunk* c = AddChunk(id, nullptr, size, info_, 0, data.data());
  if (!c) return -1;
  c->header_dirty = c->data_dirty = 1;
  return 0;
}

const char* WavFile::GetText(uint32_t info_tag) const {
  char id[4];
  IdForTag(info_tag, id);
  // Searches the whole chunk list, not just the INFO list, and stops at the first match even if it
  // holds no data.
  for (int32_t i = 0; i < CountChunks(); i++) {
    AudioChunk* c = ChunkAt(i);
    if (std::memcmp(c->id, id, 4) == 0)
      return c->HasData() ? reinterpret_cast<const char*>(c->data.data()) : nullptr;
  }
  return nullptr;
}

const char* WavFile::GetTextList(int32_t index, uint32_t* id) const {
  if (!info_ || index < 0) return nullptr;
  const AudioChunk* info = info_;
  const int32_t at = NthMatching(index, [info](const AudioChunk* c) { return c->parent == info; });
  if (at < 0) return nullptr;
  AudioChunk* c = ChunkAt(at);
  if (id)
    *id = (uint32_t(uint8_t(c->id[0])) << 24) | (uint32_t(uint8_t(c->id[1])) << 16) |
          (uint32_t(uint8_t(c->id[2])) << 8) | uint32_t(uint8_t(c->id[3]));
  // An entry without data gives an empty text, so null is left to mean that no entry has this
  // index.
  return c->HasData() ? reinterpret_cast<const char*>(c->data.data()) : "";
}

int32_t WavFile::Finish() {
  if (finished_ || mode_ == 0 || file_ == platform::kInvalidFile || !data_) return 0;
  // Set before the work, so the destructor's call does nothing after an explicit one, and only the
  // first call can report a failure.
  finished_ = true;
  if (mode_ == 1) {
    // WriteHeader made this chunk with size 0; Layout and FlushChunks must both see the real size.
    data_->size = bytes_written_;
    data_->header_dirty = 1;
    Layout(root_);
    fmt_->header_dirty = fmt_->data_dirty = 1;
  }
  int32_t result = FlushChunks();
  // An odd data chunk is followed by a pad byte its size does not count.
  if (mode_ == 1 && (data_->size & 1)) {
    uint8_t pad = 0;
    if (platform::WriteFileAt(file_, data_->position + data_->size, &pad, 1) != 1) result = -1;
  }
  return result;
}

bool DescribeWavFile(const char* path, std::string* output) {
  if (!path) {
    if (output) *output = "WAV [prg error]";
    return false;
  }
  WavFile file(path, 0);
  // Any status but 0 counts as an open error here, including -3 for a file that was parsed but is
  // neither PCM nor float.
  const AudioFormat* format = file.Status() == 0 ? file.GetFormat() : nullptr;
  if (!format) {
    if (output) *output = "WAV [open error]";
    return false;
  }
  if (output) *output = DescribeAudioFormat("WAV", *format);
  return true;
}

bool IsWavFile(const char* path) {
  uint8_t head[100] = {};
  int32_t count = ReadFileBytes(path, head, sizeof head);
  // The count is checked first, as the form type ends at byte 12.
  return count >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0;
}
