#pragma once

// AIFF and AIFF-C files: read linear PCM and float files, write new 16-bit files.
// All numbers in the file are big-endian.

#include <string>

#include "extractors/audio/AudioChunks.h"

class AiffFile : public ChunkFile {
 public:
  // Mode 0 reads, 1 creates (replacing the file), 2 reads and writes.
  AiffFile(const char* path = nullptr, int32_t mode = 0);
  ~AiffFile() override;

  int32_t Open(const char* path, int32_t mode);
  // 0 usable; -2 not an AIFF/AIFF-C file (or unreadable); -3 samples this
  // reader cannot convert (compressed, a width other than 1-32
  // bits, or float samples other than 32 or 64 bits).
  int32_t Status() const { return status_; }
  bool IsAifc() const { return aifc_; }
  // Decoded from COMM at every call; null without COMM.
  const AudioFormat* GetFormat();
  int32_t FrameCount();
  int32_t SeekFrame(int32_t frame);
  // Raw frames as they stand in the file.
  int32_t ReadFrames(void* buffer, int32_t* frames);
  // Frames converted to 16-bit samples in machine order.
  int32_t ReadFrames16(int16_t* buffer, int32_t* frames);
  int64_t FrameOffset(int32_t frame, int32_t* frame_size = nullptr);

  int32_t WriteHeader(const AudioFormat& format, bool aifc);
  int32_t WriteFrames(const int16_t* samples, int32_t frames);
  // Tags 'IART', 'ICMT', 'ICOP', 'INAM' (big-endian four-character codes).
  int32_t SetText(uint32_t info_tag, const char* text);
  const char* GetText(uint32_t info_tag) const;
  const char* GetTextList(int32_t index, uint32_t* id, int32_t* size) const;
  int32_t Finish();

  // The compression names a writer may use; only the first is written.
  static const char* const kCompressionNames[5];

 protected:
  bool IsContainerId(const char* id) const override;
  bool IsMainForm(const char* form_type) const override;
  void NoteContainer(AudioChunk* chunk) override;
  bool NoteChunk(AudioChunk* chunk) override;
  void ResetReferences() override;

 private:
  int32_t ReadRaw(void* buffer, int32_t* frames);
  bool SamplesLittleEndian() const;
  bool SamplesConvertible();

  int32_t status_ = 0;
  bool aifc_ = false;
  bool header_written_ = false;
  bool finished_ = false;
  AudioFormat format_;
  int32_t frame_position_ = 0;
  int32_t frames_written_ = 0;
  int64_t bytes_written_ = 0;
  // Scratch space for conversions; each object has its own, so objects on
  // different threads never share it.
  std::vector<uint8_t> buffer_;
  AudioChunk* comm_ = nullptr;
  AudioChunk* ssnd_ = nullptr;
};

bool DescribeAiffFile(const char* path, std::string* output);
bool IsAiffFile(const char* path);
