/*
 * Reads and writes AIFF and AIFC audio on top of the chunk list that ChunkFile keeps. Opening an
 * existing file parses it and notes the COMM chunk, which describes the format, and the SSND
 * chunk, which holds the samples; reads then compute file offsets from these two. A new file needs
 * WriteHeader first, then WriteFrames, then Finish, which fills in the sizes and the frame count
 * that were unknown before. Mode 0 reads, mode 1 creates and mode 2 overwrites samples in place.
 */
#include "extractors/audio/AiffFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "framework/storage/FileHelpers.h"

namespace {

// Callers name texts by RIFF INFO tags, and this gives the AIFF chunk that holds the same text.
// Null means there is no counterpart, which SetText treats as an error and GetText as no text.
const char* ChunkIdForTag(uint32_t tag) {
  switch (tag) {
    case 0x49415254u:
      return "AUTH";  // 'IART'
    case 0x49434D54u:
      return "ANNO";  // 'ICMT'
    case 0x49434F50u:
      return "(c) ";  // 'ICOP'
    case 0x494E414Du:
      return "NAME";  // 'INAM'
    default:
      return nullptr;
  }
}

// Accepts COMT as well, which no INFO tag maps to: such a chunk can be listed by GetTextList but
// not asked for through GetText.
bool IsTextId(const char* id) {
  return std::memcmp(id, "NAME", 4) == 0 || std::memcmp(id, "AUTH", 4) == 0 ||
         std::memcmp(id, "ANNO", 4) == 0 || std::memcmp(id, "COMT", 4) == 0 ||
         std::memcmp(id, "(c) ", 4) == 0;
}

// The first character lands in the highest byte, so "NAME" gives 0x4E414D45 on any machine.
uint32_t BigEndianCode(const char* id) {
  return (uint32_t(uint8_t(id[0])) << 24) | (uint32_t(uint8_t(id[1])) << 16) |
         (uint32_t(uint8_t(id[2])) << 8) | uint32_t(uint8_t(id[3]));
}

// Out-of-range samples are clamped rather than wrapped.
int16_t FloatTo16(double f) {
  // NaN is replaced first because clamp would let it through and converting it to an integer is
  // undefined. 1.0 gives 32767, -1.0 gives -32767 and 0.5 gives 16383, as the fraction is cut off.
  return int16_t(std::isnan(f) ? 0.0 : std::clamp(f * 32767.0, -32767.0, 32767.0));
}

}  // namespace

// WriteHeader copies 14 characters of entry 0 and writes that length as a number, so changing this
// text means changing both places.
const char* const AiffFile::kCompressionNames[5] = {"not compressed", "ACE 2-to-1", "ACE 8-to-3",
                                                    "MACE 3-to-1", "MACE 6-to-1"};

// A failed open is not thrown; it shows in the status, which callers must check before use.
AiffFile::AiffFile(const char* path, int32_t mode) : ChunkFile(true, "FORM") {
  if (path) Open(path, mode);
}

// Completes a new file even when the caller did not call Finish, but the result is lost here. Call
// Finish directly to learn of a write error.
AiffFile::~AiffFile() {
  Finish();
}

// Both point at chunks of the base class's list and must not outlive them. WriteHeader also takes
// a set comm_ to mean that the header already exists.
void AiffFile::ResetReferences() {
  comm_ = ssnd_ = nullptr;
}

bool AiffFile::IsContainerId(const char* id) const {
  return std::memcmp(id, "FORM", 4) == 0 || std::memcmp(id, "LIST", 4) == 0 ||
         std::memcmp(id, "RIFF", 4) == 0;
}

bool AiffFile::IsMainForm(const char* form_type) const {
  return std::memcmp(form_type, "AIFF", 4) == 0 || std::memcmp(form_type, "AIFC", 4) == 0;
}

// The first matching container wins; later ones leave main_, aifc_ and info_ alone.
void AiffFile::NoteContainer(AudioChunk* c) {
  if (c->IdIs("FORM") && IsMainForm(c->form_type) && !main_) {
    main_ = c;
    aifc_ = c->FormIs("AIFC");
  } else if (c->IdIs("LIST") && c->FormIs("INFO") && !info_) {
    info_ = c;
  }
}

// Returns true for COMM and the text chunks, whose contents this class uses from memory, and false
// for SSND, whose samples are read from the file by offset. Repeated COMM or SSND chunks get their
// kind, but the first of each stays the one in use.
bool AiffFile::NoteChunk(AudioChunk* c) {
  if (c->IdIs("COMM")) {
    if (!comm_) comm_ = c;
    c->data_kind = kChunkKindComm;
    return true;
  }
  if (c->IdIs("SSND")) {
    if (!ssnd_) ssnd_ = c;
    c->data_kind = kChunkKindSsnd;
    return false;
  }
  if (c->IdIs("FVER")) c->data_kind = kChunkKindFver;
  if (c->IdIs("JUNK") && !junk_) junk_ = c;
  return IsTextId(c->id);
}

int32_t AiffFile::Open(const char* path, int32_t mode) {
  // The previous file is finished before anything is reset, because Finish still needs its mode
  // and byte counts.
  Finish();
  finished_ = false;
  status_ = 0;
  aifc_ = false;
  header_written_ = false;
  format_ = AudioFormat();
  frame_position_ = frames_written_ = 0;
  bytes_written_ = 0;
  if (!OpenHandle(path, mode)) {
    status_ = -2;
    return status_;
  }
  // A new file has nothing to parse; its chunks come from WriteHeader.
  if (mode == 1) return status_;
  if (!Parse()) {
    status_ = -2;
    return status_;
  }
  // Status -3 means the structure was read but the samples cannot be converted. A file without
  // COMM keeps status 0, so callers must still test GetFormat for null.
  if (comm_ && !SamplesConvertible()) status_ = -3;
  return status_;
}

bool AiffFile::SamplesConvertible() {
  const AudioFormat* format = GetFormat();
  if (!format) return false;
  // Rounds up to whole bytes: 12 bits take 2 bytes and 20 bits take 3.
  const int32_t bytes = (format->bits_per_sample + 7) / 8;
  if (format->format_type == kFormatPcm) return bytes >= 1 && bytes <= 4;
  // "fl32" and "fl64": the sample size follows the width in COMM.
  if (format->format_type == kFormatFloat) return bytes == 4 || bytes == 8;
  return false;
}

// Decodes COMM afresh on each call into format_ and returns a pointer to it, so the result changes
// with the next call or Open. Offsets in the chunk are 0 for channels, 2 for the frame count, 6
// for bits, 8 for the 80-bit rate and 18 for the AIFC type code.
const AudioFormat* AiffFile::GetFormat() {
  if (!comm_ || !comm_->HasData()) return nullptr;
  // Fields past a short COMM read as zero.
  uint8_t comm[38] = {};
  std::memcpy(comm, comm_->data.data(), size_t(std::min<int64_t>(38, comm_->DataLength())));
  format_.channels = int16_t(GetU16(comm));
  format_.bits_per_sample = int16_t(GetU16(comm + 6));
  double rate = ExtendedToDouble(comm + 8);
  // Rates that are infinite or beyond an int32 are reported as 0.
  format_.sample_rate = std::isfinite(rate) && std::fabs(rate) < 2147483647.0 ? int32_t(rate) : 0;
  // A COMM of 18 bytes ends after the rate and has no type code, which means plain PCM.
  if (comm_->size <= 18) {
    format_.format_type = kFormatPcm;
    return &format_;
  }
  const char* type = reinterpret_cast<const char*>(comm + 18);
  // "twos" and "sowt" get the same type although their byte order differs; SamplesLittleEndian
  // tells them apart.
  static const struct {
    const char* code;
    int32_t type;
  } kTypes[] = {{"NONE", 1}, {"twos", 1}, {"sowt", 1}, {"fl32", 3}, {"FL32", 3},
                {"ulaw", 4}, {"alaw", 5}, {"ima4", 6}, {"ACE2", 0}, {"ACE8", 0},
                {"ADP4", 0}, {"MAC3", 0}, {"MAC6", 0}, {"fl64", 3}, {"FL64", 3}};
  for (const auto& entry : kTypes)
    if (std::memcmp(type, entry.code, 4) == 0) format_.format_type = entry.type;
  return &format_;
}

bool AiffFile::SamplesLittleEndian() const {
  // The type code takes up bytes 18 to 21, hence the minimum of 22. Everything but "sowt" counts
  // as big-endian.
  return comm_ && comm_->DataLength() >= 22 && std::memcmp(comm_->data.data() + 18, "sowt", 4) == 0;
}

int32_t AiffFile::FrameCount() {
  if (!comm_ || comm_->DataLength() < 6) return 0;
  // The field is unsigned, so a count above 2147483647 is cut to that value and does not turn
  // negative.
  return int32_t(std::min<uint32_t>(GetU32(comm_->data.data() + 2), INT32_MAX));
}

// Accepts any number without a check; a negative position is passed on by ReadRaw as offset -1.
int32_t AiffFile::SeekFrame(int32_t frame) {
  frame_position_ = frame;
  return 0;
}

int64_t AiffFile::FrameOffset(int32_t frame, int32_t* frame_size) {
  const AudioFormat* format = GetFormat();
  if (frame < 0 || !ssnd_ || !format) return -1;
  int32_t size = format->channels * ((format->bits_per_sample + 7) / 8);
  if (frame_size) *frame_size = size;
  // The 8 bytes are the SSND chunk's own offset and block size fields, which precede the samples.
  // With stereo 16-bit data at position 54, frame 100 starts at 54 + 8 + 100 * 4 = 462.
  return ssnd_->position + 8 + int64_t(frame) * size;
}

int32_t AiffFile::ReadFrames(void* buffer, int32_t* frames) {
  return ReadRaw(buffer, frames);
}

// Delivers the bytes as stored, without swapping or converting. The end of SSND bounds the read,
// so chunks behind it are not taken for samples.
int32_t AiffFile::ReadRaw(void* buffer, int32_t* frames) {
  int32_t frame_size = 0;
  int64_t start = frame_position_ < 0 ? -1 : FrameOffset(frame_position_, &frame_size);
  int64_t end = ssnd_ ? ssnd_->position + ssnd_->size : 0;
  return ReadFrameSpan(start, end, frame_size, buffer, frames, &frame_position_);
}

int32_t AiffFile::ReadFrames16(int16_t* buffer, int32_t* frames) {
  const AudioFormat* format = GetFormat();
  if (!format || !frames || !buffer) return ReadRaw(buffer, frames);
  // Samples of a width or kind no branch below converts are refused, never
  // reported as read: a caller looping until the end would loop forever.
  if (!SamplesConvertible()) {
    *frames = 0;
    return -1;
  }
  const bool is_float = format->format_type == kFormatFloat;
  int32_t b = (format->bits_per_sample + 7) / 8;
  int32_t channels = format->channels;
  bool little = SamplesLittleEndian();
  // Two-byte samples need no change of width, so they are read straight into the caller's buffer
  // and swapped there when big-endian.
  if (b == 2) {
    int32_t result = ReadRaw(buffer, frames);
    if (result == 0 && !little) Swap16Buffer(buffer, buffer, int64_t(*frames) * channels * 2);
    return result;
  }
  // Other widths go through buffer_, which grows when needed and is kept for the next call. A
  // negative frame count is sized as zero.
  size_t needed = size_t(channels) * size_t(b) * size_t(std::max(*frames, 0));
  if (buffer_.size() < needed) buffer_.resize(needed);
  int32_t result = ReadRaw(buffer_.data(), frames);
  if (result != 0) return result;
  // Uses the count that ReadRaw left in `frames`, so a short read converts just the frames that
  // arrived.
  int64_t samples = int64_t(*frames) * channels;
  const uint8_t* s = buffer_.data();
  for (int64_t i = 0; i < samples; i++, s += b) {
    if (b == 8) {
      uint64_t v = 0;
      // Collects the bytes from most to least significant for either order, so the bit pattern can
      // be copied into a double.
      for (int32_t k = 0; k < 8; k++) v = (v << 8) | s[little ? 7 - k : k];
      double d;
      std::memcpy(&d, &v, 8);
      buffer[i] = FloatTo16(d);
    } else if (b == 1) {
      // 8-bit samples are signed here: 0x80 becomes -32768 and 0x7F becomes 32512.
      buffer[i] = int16_t(int8_t(s[0]) * 256);
    } else if (b == 3) {
      // The two most significant bytes.
      buffer[i] = little ? int16_t((s[2] << 8) | s[1]) : int16_t((s[0] << 8) | s[1]);
    } else {
      uint32_t v =
          little ? (uint32_t(s[3]) << 24) | (uint32_t(s[2]) << 16) | (uint32_t(s[1]) << 8) | s[0]
                 : (uint32_t(s[0]) << 24) | (uint32_t(s[1]) << 16) | (uint32_t(s[2]) << 8) | s[3];
      if (!is_float) {
        // Keeps the upper half, so 0x12345678 becomes 0x1234.
        buffer[i] = int16_t(int32_t(v) >> 16);
      } else {
        float f;
        std::memcpy(&f, &v, 4);
        buffer[i] = FloatTo16(f);
      }
    }
  }
  return 0;
}

int32_t AiffFile::WriteHeader(const AudioFormat& format, bool aifc) {
  // A second call changes nothing and reports success.
  if (comm_) return 0;
  if (file_ == platform::kInvalidFile || mode_ != 1) return -1;
  aifc_ = aifc;
  root_ = AddChunk("FILE", "FILE", 0, nullptr, 0, nullptr);
  main_ = AddChunk("FORM", aifc ? "AIFC" : "AIFF", 4, root_, 0, nullptr);
  if (aifc) {
    uint8_t fver[4];
    PutU32(fver, 0xA2805140u);
    AudioChunk* c = AddChunk("FVER", nullptr, 4, main_, kChunkKindFver, fver);
    c->data_dirty = 1;
  }
  int32_t type = format.format_type;
  // WriteFrames takes 16-bit integers. Type 0 and types 3 to 6, which GetFormat assigns to
  // compressed and float codes, are refused.
  if (type == 0 || (type >= 3 && type <= 6)) return -3;
  uint8_t comm[38] = {};
  // The frame count at offset 2 stays zero until Finish knows it.
  PutU16(comm, uint16_t(format.channels));
  PutU16(comm + 6, uint16_t(format.bits_per_sample));
  DoubleToExtended(format.sample_rate, comm + 8);
  if (aifc) {
    // The code is followed by a length byte and the name: 18 + 4 + 1 + 14 = 37 bytes, and a zero
    // makes it an even 38.
    std::memcpy(comm + 18, "NONE", 4);
    comm[22] = 14;
    std::memcpy(comm + 23, kCompressionNames[0], 14);
  }
  comm_ = AddChunk("COMM", nullptr, aifc ? 38 : 18, main_, kChunkKindComm, comm);
  uint8_t zeros[8] = {};
  ssnd_ = AddChunk("SSND", nullptr, 8, main_, kChunkKindSsnd, zeros);
  ssnd_->data_dirty = 1;
  return 0;
}

// Needs both COMM and SSND, so on a new file it fails until WriteHeader has run. Blocks are
// appended one after another, regardless of SeekFrame.
int32_t AiffFile::WriteFrames(const int16_t* samples, int32_t frames) {
  int32_t frame_size = 0;
  if (!samples || frames <= 0 || mode_ == 0 || FrameOffset(0, &frame_size) < 0 || frame_size <= 0)
    return -1;
  int64_t count = int64_t(frames) * frame_size;
  int64_t offset = ssnd_->position + 8 + bytes_written_;
  if (mode_ == 2) {
    // An existing file is only overwritten in place: the sample data never
    // grows over the chunks that follow it, and its sizes stay as they are.
    if (offset + count > ssnd_->position + ssnd_->size) return -1;
  } else if (!header_written_) {
    // Zeros hold the place of the headers, which Finish writes once the sizes are known. They also
    // supply the SSND offset and block size fields.
    std::vector<uint8_t> zeros(size_t(ssnd_->position + 8), 0);
    if (platform::WriteFileAt(file_, 0, zeros.data(), int64_t(zeros.size())) !=
        int64_t(zeros.size()))
      return -1;
    header_written_ = true;
  }
  if (buffer_.size() < size_t(count)) buffer_.resize(size_t(count));
  // The swap goes into buffer_, leaving the caller's samples unchanged.
  Swap16Buffer(samples, buffer_.data(), count);
  if (platform::WriteFileAt(file_, offset, buffer_.data(), count) != count) return -1;
  // The counters move only after a full write, so a failed block can be written again at the same
  // offset.
  bytes_written_ += count;
  frames_written_ += frames;
  return 0;
}

int32_t AiffFile::SetText(uint32_t info_tag, const char* text) {
  const char* id = ChunkIdForTag(info_tag);
  if (!main_ || !text || !id || mode_ == 0) return -1;
  int64_t length = int64_t(std::strlen(text));
  // Adds room for a NUL and rounds down to even: 5 characters take 6 bytes, 4 also take 6. At
  // least one NUL thus ends the text.
  int64_t size = (length + 2) & ~int64_t(1);
  std::vector<uint8_t> data(size_t(size), 0);
  std::memcpy(data.data(), text, size_t(length));
  AudioChunk* c = AddChunk(id, nullptr, size, main_, 0, data.data());
  if (!c) return -1;
  c->header_dirty = c->data_dirty = 1;
  return 0;
}

// The pointer leads into the chunk's own data, so copy the text if it must outlast the open file.
const char* AiffFile::GetText(uint32_t info_tag) const {
  const char* id = ChunkIdForTag(info_tag);
  if (!id) return nullptr;
  int32_t index = FindChunk(id);
  AudioChunk* c = ChunkAt(index);
  return c && c->HasData() ? reinterpret_cast<const char*>(c->data.data()) : nullptr;
}

const char* AiffFile::GetTextList(int32_t index, uint32_t* id, int32_t* size) const {
  if (!main_ || index < 0) return nullptr;
  const AudioChunk* form = main_;
  // The index counts text chunks directly inside the main FORM that have data, not all chunks. The
  // size reported below includes any NUL padding stored with the text.
  const int32_t at = NthMatching(index, [form](const AudioChunk* c) {
    return c->parent == form && IsTextId(c->id) && c->HasData();
  });
  if (at < 0) return nullptr;
  AudioChunk* c = ChunkAt(at);
  if (id) *id = BigEndianCode(c->id);
  if (size) *size = int32_t(c->DataLength());
  return reinterpret_cast<const char*>(c->data.data());
}

int32_t AiffFile::Finish() {
  if (finished_ || mode_ == 0 || file_ == platform::kInvalidFile || !ssnd_) return 0;
  // Set before writing, so a failed flush is not repeated by the destructor.
  finished_ = true;
  if (mode_ == 1) {
    int64_t size = bytes_written_ + 8;
    // The size covers the 8 leading bytes and is made even: 5 sample bytes give 13, stored as 14.
    ssnd_->size = size + (size & 1);
    ssnd_->header_dirty = 1;
    Layout(root_);
    if (comm_->DataLength() >= 6) PutU32(comm_->data.data() + 2, uint32_t(frames_written_));
    // Once samples were written, the SSND contents are already in the file, so its data is not
    // flushed again; its header still is.
    comm_->header_dirty = comm_->data_dirty = 1;
    // Without frames the sample data's offset and block size still go out.
    if (bytes_written_ > 0) ssnd_->data_dirty = 0;
  }
  return FlushChunks();
}

// `output` may be null when only the answer is wanted. On failure it receives a short error text
// in place of the description.
bool DescribeAiffFile(const char* path, std::string* output) {
  if (!path) {
    if (output) *output = "AIFF [prg error]";
    return false;
  }
  AiffFile file(path, 0);
  const AudioFormat* format = file.Status() == 0 ? file.GetFormat() : nullptr;
  if (!format) {
    if (output) *output = "AIFF [open error]";
    return false;
  }
  if (output) *output = DescribeAudioFormat("AIFF", *format);
  return true;
}

bool IsAiffFile(const char* path) {
  uint8_t head[100] = {};
  int32_t count = ReadFileBytes(path, head, sizeof head);
  // Twelve bytes cover the FORM id, the size and the form type. The size is not examined, and a
  // shorter file is no match.
  return count >= 12 && std::memcmp(head, "FORM", 4) == 0 &&
         (std::memcmp(head + 8, "AIFF", 4) == 0 || std::memcmp(head + 8, "AIFC", 4) == 0);
}
