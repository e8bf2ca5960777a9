#pragma once

// RIFF/WAVE files: read linear PCM and float files, write new ones. All
// numbers in the file are little-endian.

#include <string>

#include "extractors/audio/AudioChunks.h"

class WavFile : public ChunkFile {
 public:
  // Mode 0 reads, 1 creates (replacing the file), 2 reads and writes.
  WavFile(const char* path = nullptr, int32_t mode = 0);
  ~WavFile() override;

  int32_t Open(const char* path, int32_t mode);
  // 0 usable; -1 cannot open or create; -2 not RIFF/WAVE; -3 not PCM or float.
  int32_t Status() const { return status_; }
  const AudioFormat* GetFormat();
  int32_t SeekFrame(int32_t frame);
  int32_t ReadFrames(void* buffer, int32_t* frames);
  int64_t FrameOffset(int32_t frame, int32_t* frame_size = nullptr);
  // Whole frames in the data chunk, wherever it stands beside the format
  // chunk; 0 without either, or for samples not stored frame by frame
  // (anything but PCM and float).
  int64_t FrameCount();

  int32_t WriteHeader(const AudioFormat& format);
  int32_t WriteFrames(const void* samples, int32_t frames);
  // Any INFO tag as a big-endian four-character code ('INAM', 'IART'…).
  int32_t SetText(uint32_t info_tag, const char* text);
  const char* GetText(uint32_t info_tag) const;
  const char* GetTextList(int32_t index, uint32_t* id) const;
  int32_t Finish();

 protected:
  bool IsContainerId(const char* id) const override;
  bool IsMainForm(const char* form_type) const override;
  void NoteContainer(AudioChunk* chunk) override;
  bool NoteChunk(AudioChunk* chunk) override;
  void ResetReferences() override;
  int64_t KeptSize(const AudioChunk* chunk) const override;

 private:
  int32_t status_ = 0;
  bool header_written_ = false;
  bool finished_ = false;
  AudioFormat format_;
  int32_t frame_position_ = 0;
  int32_t frames_written_ = 0;
  int64_t bytes_written_ = 0;
  AudioChunk* fmt_ = nullptr;
  AudioChunk* data_ = nullptr;
  // The 64-bit sizes of an RF64 file, which its 32-bit sizes leave to it.
  AudioChunk* ds64_ = nullptr;
};

// Decodes an "fmt " chunk of any length (missing fields read as 0); an
// extensible format is decided by its sub-format.
void DecodeWaveFormat(const uint8_t* fmt, int64_t size, AudioFormat* format);

struct WaveFormatFields {
  uint16_t format_tag = 0;
  uint16_t channels = 0;
  uint32_t sample_rate = 0;
  uint32_t bytes_per_second = 0;
  uint16_t block_align = 0;
  uint16_t bits_per_sample = 0;
};
// Fills the fields; returns the bytes per sample.
int32_t EncodeWaveFormat(const AudioFormat& format, WaveFormatFields* fields);

bool DescribeWavFile(const char* path, std::string* output);
bool IsWavFile(const char* path);
