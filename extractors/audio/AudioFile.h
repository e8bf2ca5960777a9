/*
 * Gives callers frame-based access to sample files without their handling the container. AudioFile
 * owns one WavFile or AiffFile, chosen at construction, and forwards to it; RawAudioFile owns a
 * file handle and treats the whole file as frames of equal size. Check Status() after
 * construction, and set the frame size of a raw file before seeking or reading by frame.
 */
#pragma once

// One interface over WAV and AIFF files, headerless sample files, and the
// sample routines that split, join and mix 16-bit buffers.

#include <cstdint>
#include <memory>
#include <string>

#include "extractors/audio/AiffFile.h"
#include "extractors/audio/WavFile.h"

constexpr int32_t kAudioFileWav = 3;
constexpr int32_t kAudioFileAiff = 4;
constexpr int32_t kAudioFileBadKind = -10;

class AudioFile {
 public:
  AudioFile(const char* path, int32_t kind, int32_t mode);

  int32_t Status() const;
  int32_t Kind() const { return kind_; }
  int32_t Open(const char* path, int32_t kind, int32_t mode);
  int32_t WriteHeader(const AudioFormat& format);
  const AudioFormat* GetFormat();
  const char* GetText(uint32_t info_tag) const;
  const char* GetTextList(int32_t index, uint32_t* id) const;
  int32_t SetText(uint32_t info_tag, const char* text);
  int32_t SeekFrame(int32_t frame);
  // AIFF frames come as they stand in the file (big-endian).
  int32_t ReadFrames(void* buffer, int32_t* frames);
  int32_t WriteFrames(const void* samples, int32_t frames);

  // Borrowed pointers, owned by this object. The one that does not match the kind is null.
  WavFile* Wav() const { return wav_.get(); }
  AiffFile* Aiff() const { return aiff_.get(); }

 private:
  int32_t kind_;
  // Reported only when neither object exists; otherwise Status() asks the object.
  int32_t status_ = 0;
  std::unique_ptr<WavFile> wav_;
  std::unique_ptr<AiffFile> aiff_;
};

class RawAudioFile {
 public:
  RawAudioFile(const char* path = nullptr, int32_t mode = 0);
  ~RawAudioFile();
  // A copy would close the same handle a second time.
  RawAudioFile(const RawAudioFile&) = delete;
  RawAudioFile& operator=(const RawAudioFile&) = delete;

  int32_t Open(const char* path, int32_t mode);
  int32_t Status() const { return status_; }
  int32_t SetFrameSize(int32_t bytes);
  int32_t FrameSize() const { return frame_size_; }
  const char* Path() const { return path_.empty() ? nullptr : path_.c_str(); }
  int64_t ByteLength() const;
  int64_t FrameCount() const;
  int32_t SeekFrame(int32_t frame);
  int32_t ReadFrames(void* buffer, int32_t* frames);
  int32_t WriteFrames(const void* buffer, int32_t frames);
  // Byte offset of a frame, or -1 for a negative frame. It does not check the offset against the
  // file's length.
  int64_t FrameOffset(int32_t frame, int32_t* frame_size = nullptr) const;
  // Closes and deletes the file.
  int32_t Discard();

 private:
  void Close();

  platform::FileHandle file_ = platform::kInvalidFile;
  int32_t mode_ = 0;
  int32_t status_ = 0;
  int32_t frame_position_ = 0;
  // In bytes. Until SetFrameSize() is called a frame is one byte, so FrameCount() equals
  // ByteLength().
  int32_t frame_size_ = 1;
  // The size found when opening; stays 0 in mode 1.
  int64_t length_ = 0;
  // Bytes written since the file was opened.
  int64_t write_position_ = 0;
  std::string path_;
};

void SplitStereoS16(const int16_t* frames, int32_t byte_count, int16_t* left, int16_t* right);
void JoinStereoS16(int16_t* frames, int32_t byte_count, const int16_t* left, const int16_t* right);
void SplitQuadS16(const int16_t* frames, int32_t byte_count, int16_t* a, int16_t* b, int16_t* c,
                  int16_t* d);
void JoinQuadS16(int16_t* frames, int32_t byte_count, const int16_t* a, const int16_t* b,
                 const int16_t* c, const int16_t* d);
// Sums clamped to -32767..32767.
void MixS16(int16_t* destination, const int16_t* source, int32_t count);
