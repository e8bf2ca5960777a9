#pragma once

#include <cstdint>
#include <mutex>

#include "framework/support/Status.h"

// A ring of fixed-size audio frames between one producer and one consumer. It
// grows on demand up to a limit instead of overwriting, and reading converts
// stereo float frames into the layouts devices want.
//
// Threads: one thread writes, one reads. The copying transfers (Write, the
// 16-bit writers and the reading transfers) take the ring's mutex, and
// nothing is allocated or freed while it is held (the device callback takes
// it: a grown block is prepared outside and swapped in under it); the
// queries, the in-place pointer and advance calls, Normalize, Reset and the
// resize calls take none and are used from one thread at a time or while the
// other side is idle. FramesAvailable may be read from the other side and is
// then one transfer old.
class AudioRingBuffer {
 public:
  // frame_size: bytes per frame (8 for stereo float, 4 for mono float).
  AudioRingBuffer(int32_t initial_frames, int32_t maximum_frames, int32_t frame_size);
  ~AudioRingBuffer();
  AudioRingBuffer(const AudioRingBuffer&) = delete;
  AudioRingBuffer& operator=(const AudioRingBuffer&) = delete;

  void Reset();

  int32_t FramesAvailable() const;
  int32_t FramesFree() const;
  int32_t ContiguousReadable() const;
  int32_t ContiguousWritable() const;

  // Appends `frames` frames; kError, with nothing stored, when they do not fit
  // even at the maximum capacity. A ring too small grows to at least twice
  // its capacity, within the maximum.
  status_t Write(const void* source, int32_t frames);
  // One 4-byte float frame per 16-bit sample (sample / 32768). Stops with
  // kError at the first sample that does not fit; the earlier ones stay.
  status_t WriteMonoS16(const int16_t* samples, int32_t count);
  status_t WriteLeftS16(const int16_t* frames, int32_t count);
  status_t WriteRightS16(const int16_t* frames, int32_t count);

  // Each takes up to `frames` stored frames; `read` receives how many.
  status_t Read(void* destination, int32_t frames, int32_t* read);
  // 8-byte frames into two float arrays, each sample clamped to -1..1.
  status_t ReadStereo(float* left, float* right, int32_t frames, int32_t* read);
  // 8-byte frames into interleaved 16-bit stereo: clamped to -1..1, then
  // x 32767 truncated toward zero.
  status_t ReadInterleaved(int16_t* output, int32_t frames, int32_t* read);
  // 4-byte frames into 16-bit samples, as ReadInterleaved.
  status_t ReadMonoS16(int16_t* output, int32_t frames, int32_t* read);

  // In-place access for a caller that owns both sides for the moment.
  uint8_t* ReadPointer();
  uint8_t* WritePointer();
  void AdvanceRead(int32_t frames);
  void AdvanceWrite(int32_t frames);
  // Brings the positions into range; with equal positions mode 1 means empty,
  // mode 2 full. Returns the write position.
  int32_t Normalize(int32_t mode);

  // Capacity changes: to the current size the stored frames are only made
  // contiguous; to another size a new block receives the stored bytes (the
  // oldest that fit). kError when the block cannot be had.
  status_t Resize(int32_t bytes);
  status_t ResizeFrames(int32_t frames) { return Resize(frames * fFrameSize); }
  status_t GrowFrames(int32_t frames) { return Resize(fCapacity + frames * fFrameSize); }

  int32_t FrameSize() const { return fFrameSize; }
  int32_t MaximumFrames() const { return fMaximumFrames; }
  int32_t Capacity() const { return fCapacity; }
  int32_t ReadPosition() const { return fReadPosition; }
  int32_t WritePosition() const { return fWritePosition; }
  bool IsFull() const { return fFull; }
  int32_t Resizes() const { return fResizes; }

 private:
  int32_t StoredBytes() const;
  void BringIntoRange();
  // Copies `bytes` stored bytes out of the ring (lock held).
  template <typename Sink>
  int32_t Take(int32_t frames, Sink sink);
  // kError when the frames do not fit as the ring stands.
  status_t WriteLocked(const void* source, int32_t frames);
  // The capacity in bytes a write of `frames` needs the ring grown to: 0
  // when they fit, -1 when not even the maximum holds them.
  int64_t GrowthFor(int32_t frames) const;
  // Moves the stored bytes (the oldest that fit) into `block` of `bytes`
  // and makes it the ring's; returns the previous block for the caller to free.
  uint8_t* Adopt(uint8_t* block, int32_t bytes);
  void CountWrite(int32_t bytes);

  int32_t fFrameSize;
  int32_t fMaximumFrames;
  int32_t fCapacity;
  int32_t fReadPosition = 0;
  int32_t fWritePosition = 0;
  uint8_t* fBuffer = nullptr;
  bool fFull = false;
  // Statistics: counted, read by nothing in the ring. Byte totals wrap.
  int32_t fReadCalls = 0;
  int32_t fWriteCalls = 0;
  int32_t fResizes = 0;
  uint32_t fBytesRead = 0;
  uint32_t fBytesWritten = 0;
  mutable std::mutex fLock;
};

// The value limited to [low, high]: first raised to low, then lowered to high.
double ClampDouble(double value, double low, double high);
float ClampFloat(float value, float low, float high);
