/*
 * Reads and writes sample files by frame, either through a WAV or AIFF object or straight on a
 * file handle. AudioFile creates one of the two format objects in its constructor, and later calls
 * test which pointer is set and pass the call on. RawAudioFile turns frame numbers into byte
 * offsets with the frame size the caller set, and keeps its own read position and count of bytes
 * written. The 16-bit routines at the end work on buffers alone and share no state with the
 * classes.
 */
#include "extractors/audio/AudioFile.h"

#include <algorithm>
#include <cstdio>

#include "framework/storage/FileHelpers.h"

AudioFile::AudioFile(const char* path, int32_t kind, int32_t mode) : kind_(kind) {
  if (kind == kAudioFileWav)
    wav_ = std::make_unique<WavFile>(path, mode);
  else if (kind == kAudioFileAiff)
    aiff_ = std::make_unique<AiffFile>(path, mode);
  else
    status_ = kAudioFileBadKind;
}

int32_t AudioFile::Status() const {
  if (wav_) return wav_->Status();
  if (aiff_) return aiff_->Status();
  return status_;
}

// The kind is fixed by the constructor. Asking for another one is refused before the current file
// is touched.
int32_t AudioFile::Open(const char* path, int32_t kind, int32_t mode) {
  if (kind != kind_) return kAudioFileBadKind;
  if (wav_) return wav_->Open(path, mode);
  if (aiff_) return aiff_->Open(path, mode);
  return kAudioFileBadKind;
}

int32_t AudioFile::WriteHeader(const AudioFormat& format) {
  if (wav_) return wav_->WriteHeader(format);
  // The second argument tells the AIFF writer that the format type is neither PCM nor float.
  if (aiff_)
    return aiff_->WriteHeader(
        format, format.format_type != kFormatPcm && format.format_type != kFormatFloat);
  return kAudioFileBadKind;
}

const AudioFormat* AudioFile::GetFormat() {
  if (wav_) return wav_->GetFormat();
  if (aiff_) return aiff_->GetFormat();
  return nullptr;
}

const char* AudioFile::GetText(uint32_t info_tag) const {
  if (wav_) return wav_->GetText(info_tag);
  if (aiff_) return aiff_->GetText(info_tag);
  return nullptr;
}

const char* AudioFile::GetTextList(int32_t index, uint32_t* id) const {
  if (wav_) return wav_->GetTextList(index, id);
  if (aiff_) return aiff_->GetTextList(index, id, nullptr);
  return nullptr;
}

// With neither object this returns 0, where the seek, read and write calls return
// kAudioFileBadKind.
int32_t AudioFile::SetText(uint32_t info_tag, const char* text) {
  if (wav_) return wav_->SetText(info_tag, text);
  if (aiff_) return aiff_->SetText(info_tag, text);
  return 0;
}

int32_t AudioFile::SeekFrame(int32_t frame) {
  if (wav_) return wav_->SeekFrame(frame);
  if (aiff_) return aiff_->SeekFrame(frame);
  return kAudioFileBadKind;
}

int32_t AudioFile::ReadFrames(void* buffer, int32_t* frames) {
  if (wav_) return wav_->ReadFrames(buffer, frames);
  if (aiff_) return aiff_->ReadFrames(buffer, frames);
  return kAudioFileBadKind;
}

int32_t AudioFile::WriteFrames(const void* samples, int32_t frames) {
  if (wav_) return wav_->WriteFrames(samples, frames);
  if (aiff_) return aiff_->WriteFrames(static_cast<const int16_t*>(samples), frames);
  return kAudioFileBadKind;
}

RawAudioFile::RawAudioFile(const char* path, int32_t mode) {
  if (path) Open(path, mode);
}

RawAudioFile::~RawAudioFile() {
  Close();
}

void RawAudioFile::Close() {
  if (file_ != platform::kInvalidFile) platform::CloseFile(file_);
  file_ = platform::kInvalidFile;
}

// Reopening closes the old handle first and resets position, lengths and status. The frame size is
// kept, so it need not be set again. The path is stored even when opening fails.
int32_t RawAudioFile::Open(const char* path, int32_t mode) {
  Close();
  path_ = path ? path : "";
  mode_ = mode;
  frame_position_ = 0;
  length_ = write_position_ = 0;
  status_ = 0;
  int32_t flags = mode == 1 ? platform::kOpenCreate : mode == 2 ? platform::kOpenReadWrite : 0;
  file_ = path ? OpenFileUTF8(path, flags) : platform::kInvalidFile;
  if (file_ == platform::kInvalidFile) {
    status_ = -1;
    return status_;
  }
  // A file created in mode 1 starts at length 0; ByteLength() then follows the bytes written.
  if (mode != 1) length_ = std::max<int64_t>(0, platform::FileSize(file_));
  return status_;
}

int32_t RawAudioFile::SetFrameSize(int32_t bytes) {
  frame_size_ = bytes;
  return 0;
}

int64_t RawAudioFile::ByteLength() const {
  return mode_ == 1 ? write_position_ : length_;
}

int64_t RawAudioFile::FrameCount() const {
  return frame_size_ > 0 ? ByteLength() / frame_size_ : 0;
}

int32_t RawAudioFile::SeekFrame(int32_t frame) {
  // A position equal to FrameCount() is accepted: it is the end of the file, where the next read
  // finds no frame.
  if (frame < 0 || frame > FrameCount()) return -1;
  frame_position_ = frame;
  return 0;
}

// On input *frames is the number wanted, on output the number read. It is set to 0 before the
// checks, so a failed call reports no frames. Reaching the end gives -1, not 0.
int32_t RawAudioFile::ReadFrames(void* buffer, int32_t* frames) {
  if (!frames) return -1;
  int32_t wanted = *frames;
  *frames = 0;
  if (!buffer || wanted < 0 || mode_ == 1 || frame_position_ < 0 || frame_size_ <= 0 ||
      file_ == platform::kInvalidFile)
    return -1;
  int64_t got = platform::ReadFileAt(file_, int64_t(frame_position_) * frame_size_, buffer,
                                     int64_t(wanted) * frame_size_);
  // Whole frames only: with 4-byte frames, 18 bytes read count as 4 frames and the position moves
  // by 4. The 2 spare bytes are in the buffer but not counted.
  if (got < frame_size_) return -1;
  *frames = int32_t(got / frame_size_);
  frame_position_ += *frames;
  return 0;
}

int32_t RawAudioFile::WriteFrames(const void* buffer, int32_t frames) {
  if (!buffer || frames <= 0 || mode_ == 0 || frame_size_ <= 0 || file_ == platform::kInvalidFile)
    return -1;
  int64_t count = int64_t(frames) * frame_size_;
  // A short write fails and leaves write_position_ as it was.
  if (platform::WriteFile(file_, buffer, count) != count) return -1;
  write_position_ += count;
  return 0;
}

int64_t RawAudioFile::FrameOffset(int32_t frame, int32_t* frame_size) const {
  if (frame < 0 || frame_size_ <= 0) return -1;
  if (frame_size) *frame_size = frame_size_;
  return int64_t(frame) * frame_size_;
}

int32_t RawAudioFile::Discard() {
  // Only a file whose status is 0 is deleted, so a path that failed to open is left alone. Setting
  // the status to -1 makes a second call do nothing.
  if (status_ == 0) {
    Close();
    if (!path_.empty()) std::remove(path_.c_str());
    status_ = -1;
  }
  return 0;
}

// A frame is 4 bytes, so a byte count of 10 gives 2 frames and the rest is ignored. Either output
// may be null to skip that channel.
void SplitStereoS16(const int16_t* frames, int32_t byte_count, int16_t* left, int16_t* right) {
  if (!frames) return;
  for (int32_t i = 0; i < byte_count / 4; i++) {
    if (left) left[i] = frames[2 * i];
    if (right) right[i] = frames[2 * i + 1];
  }
}

// Unlike the split, every input is required; with one missing, nothing is written.
void JoinStereoS16(int16_t* frames, int32_t byte_count, const int16_t* left, const int16_t* right) {
  if (!frames || !left || !right) return;
  for (int32_t i = 0; i < byte_count / 4; i++) {
    frames[2 * i] = left[i];
    frames[2 * i + 1] = right[i];
  }
}

void SplitQuadS16(const int16_t* frames, int32_t byte_count, int16_t* a, int16_t* b, int16_t* c,
                  int16_t* d) {
  if (!frames) return;
  int16_t* outs[4] = {a, b, c, d};
  for (int32_t i = 0; i < byte_count / 8; i++)
    for (int k = 0; k < 4; k++)
      if (outs[k]) outs[k][i] = frames[4 * i + k];
}

void JoinQuadS16(int16_t* frames, int32_t byte_count, const int16_t* a, const int16_t* b,
                 const int16_t* c, const int16_t* d) {
  if (!frames || !a || !b || !c || !d) return;
  const int16_t* ins[4] = {a, b, c, d};
  for (int32_t i = 0; i < byte_count / 8; i++)
    for (int k = 0; k < 4; k++) frames[4 * i + k] = ins[k][i];
}

void MixS16(int16_t* destination, const int16_t* source, int32_t count) {
  if (!destination || !source || count <= 0) return;
  // The sum is made in 32 bits before clamping: 30000 + 10000 gives 32767 instead of wrapping. A
  // sample of -32768 mixed with silence becomes -32767.
  for (int32_t i = 0; i < count; i++)
    destination[i] = int16_t(std::clamp(int32_t(destination[i]) + source[i], -32767, 32767));
}
