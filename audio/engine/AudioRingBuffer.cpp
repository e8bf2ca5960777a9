/*
 * Keeps audio frames in one circular block of bytes, addressed by a read and a write offset that
 * are folded back into the block after each move. Equal offsets could mean empty or full, so fFull
 * decides, and it has meaning only in that case. Writes append at the write offset, after
 * enlarging the block when room is short. The copying reads share Take, which hands the stored
 * bytes to a converter in one or two straight runs. In-place users instead ask for a pointer and
 * the contiguous room, then advance.
 */
#include "audio/engine/AudioRingBuffer.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// A failed allocation leaves a ring of capacity 0 rather than an error; a later Write then tries
// to allocate through its growth path. Frame sizes below 1 become 1, which keeps the divisions by
// fFrameSize defined.
AudioRingBuffer::AudioRingBuffer(int32_t initial_frames, int32_t maximum_frames, int32_t frame_size)
    : fFrameSize(frame_size > 0 ? frame_size : 1),
      fMaximumFrames(maximum_frames),
      fCapacity(initial_frames > 0 ? initial_frames * fFrameSize : 0) {
  if (fCapacity > 0) {
    fBuffer = static_cast<uint8_t*>(std::malloc(size_t(fCapacity)));
    if (!fBuffer) fCapacity = 0;
  }
}

AudioRingBuffer::~AudioRingBuffer() {
  std::free(fBuffer);
}

// Keeps the block and its grown capacity; only the contents and the counters are dropped.
void AudioRingBuffer::Reset() {
  fReadPosition = fWritePosition = 0;
  fFull = false;
  fReadCalls = fWriteCalls = fResizes = 0;
  fBytesRead = fBytesWritten = 0;
}

int32_t AudioRingBuffer::StoredBytes() const {
  if (fWritePosition > fReadPosition) return fWritePosition - fReadPosition;
  // Wrapped case: with capacity 80, read at 64 and write at 16, 16 - 64 + 80 gives 32 stored
  // bytes.
  if (fWritePosition < fReadPosition) return fWritePosition - fReadPosition + fCapacity;
  return fFull ? fCapacity : 0;
}

int32_t AudioRingBuffer::FramesAvailable() const {
  std::lock_guard<std::mutex> hold(fLock);
  return StoredBytes() / fFrameSize;
}

// Must not take fLock: Write reaches this through GrowthFor while already holding it, and
// std::mutex is not recursive.
int32_t AudioRingBuffer::FramesFree() const {
  return (fCapacity - StoredBytes()) / fFrameSize;
}

// Frames up to the write offset or the end of the block, whichever comes first. With 8-byte
// frames, capacity 80, read at 64 and write at 16, this is 2 although 4 are stored; the rest shows
// after AdvanceRead(2).
int32_t AudioRingBuffer::ContiguousReadable() const {
  if (fReadPosition == fWritePosition) return fFull ? (fCapacity - fReadPosition) / fFrameSize : 0;
  int32_t end = fWritePosition > fReadPosition ? fWritePosition : fCapacity;
  return (end - fReadPosition) / fFrameSize;
}

// May be less than FramesFree: an empty 80-byte ring of 8-byte frames with both offsets at 40
// reports 5, not 10.
int32_t AudioRingBuffer::ContiguousWritable() const {
  if (fReadPosition == fWritePosition && fFull) return 0;
  int32_t end = fWritePosition < fReadPosition ? fReadPosition : fCapacity;
  return (end - fWritePosition) / fFrameSize;
}

void AudioRingBuffer::BringIntoRange() {
  // With capacity 0 the loops below would never end.
  if (fCapacity <= 0) {
    fReadPosition = fWritePosition = 0;
    return;
  }
  while (fReadPosition < 0) fReadPosition += fCapacity;
  while (fReadPosition >= fCapacity) fReadPosition -= fCapacity;
  while (fWritePosition < 0) fWritePosition += fCapacity;
  while (fWritePosition >= fCapacity) fWritePosition -= fCapacity;
}

void AudioRingBuffer::CountWrite(int32_t bytes) {
  fWriteCalls++;
  fBytesWritten += uint32_t(bytes);
}

// Example with 8-byte frames: capacity 80, 6 frames stored, 6 to write. 4 are free, so 2 are short
// and 96 bytes are wanted; doubling makes 160, and a maximum of 15 frames cuts that to 120.
int64_t AudioRingBuffer::GrowthFor(int32_t frames) const {
  const int64_t shortfall = int64_t(frames) - FramesFree();
  if (shortfall <= 0) return 0;
  const int64_t wanted = fCapacity + shortfall * fFrameSize;
  // Offsets and capacity are 32-bit, so the limit is also held to the largest whole number of
  // frames that fits in an int32_t.
  const int64_t maximum =
      std::min<int64_t>(int64_t(fMaximumFrames) * fFrameSize, INT32_MAX / fFrameSize * fFrameSize);
  if (wanted > maximum) return -1;
  // At least doubled, so that a writer running ahead of its reader grows the
  // ring a few times rather than once per write.
  return std::min(std::max(wanted, 2 * int64_t(fCapacity)), maximum);
}

status_t AudioRingBuffer::Write(const void* source, int32_t frames) {
  std::unique_lock<std::mutex> hold(fLock);
  if (frames < 0) return kError;
  // Counted before the outcome is known, so empty and rejected writes are included.
  CountWrite(int32_t(int64_t(frames) * fFrameSize));
  if (frames == 0) return kOk;
  // The reader takes this lock from the device callback: a new block is
  // allocated with the lock released and only swapped in under it. The
  // reader can only free room meanwhile, so the block still suffices.
  uint8_t* retired = nullptr;
  const int64_t grow_to = GrowthFor(frames);
  if (grow_to < 0) return kError;
  if (grow_to > 0) {
    hold.unlock();
    uint8_t* block = static_cast<uint8_t*>(std::malloc(size_t(grow_to)));
    hold.lock();
    if (!block) return kError;
    // Asked again because the reader may have freed enough room while the lock was released; the
    // new block is then not needed.
    if (GrowthFor(frames) != 0) {
      retired = Adopt(block, int32_t(grow_to));
    } else {
      retired = block;
    }
  }
  const status_t result = WriteLocked(source, frames);
  // Released before the free, so the reader never waits for the allocator.
  hold.unlock();
  std::free(retired);
  return result;
}

status_t AudioRingBuffer::WriteLocked(const void* source, int32_t frames) {
  if (FramesFree() < frames) return kError;
  int64_t bytes64 = int64_t(frames) * fFrameSize;
  // Example: capacity 80, read at 40, write at 64, 32 bytes to add. Only 16 remain at the end, so
  // the 24 stored bytes move to the front and the new ones go in at 24.
  if (fWritePosition >= fReadPosition && fCapacity - fWritePosition < bytes64) {
    // Compact rather than wrap: one copy now keeps later reads in one piece.
    int32_t stored = StoredBytes();
    std::memmove(fBuffer, fBuffer + fReadPosition, size_t(stored));
    fWritePosition -= fReadPosition;
    fReadPosition = 0;
  }
  int32_t bytes = int32_t(bytes64);
  const uint8_t* from = static_cast<const uint8_t*>(source);
  if (fWritePosition >= fReadPosition) {
    int32_t first = fCapacity - fWritePosition;
    if (first > bytes) first = bytes;
    std::memcpy(fBuffer + fWritePosition, from, size_t(first));
    if (bytes > first) std::memcpy(fBuffer, from + first, size_t(bytes - first));
  } else {
    std::memcpy(fBuffer + fWritePosition, from, size_t(bytes));
  }
  fWritePosition += bytes;
  BringIntoRange();
  // At least one frame was added, so offsets that meet here mean full, not empty.
  if (fWritePosition == fReadPosition) fFull = true;
  return kOk;
}

// Needs a ring of 4-byte frames, since each Write copies one frame from a single float. The lock
// is taken per sample, so the reader may consume early samples before the last is stored.
status_t AudioRingBuffer::WriteMonoS16(const int16_t* samples, int32_t count) {
  for (int32_t i = 0; i < count; i++) {
    float value = samples[i] * (1.0f / 32768.0f);
    if (Write(&value, 1) != kOk) return kError;
  }
  return kOk;
}

// count is in stereo frames: the even entries are taken, the odd ones skipped.
status_t AudioRingBuffer::WriteLeftS16(const int16_t* frames, int32_t count) {
  for (int32_t i = 0; i < count; i++) {
    float value = frames[2 * i] * (1.0f / 32768.0f);
    if (Write(&value, 1) != kOk) return kError;
  }
  return kOk;
}

status_t AudioRingBuffer::WriteRightS16(const int16_t* frames, int32_t count) {
  for (int32_t i = 0; i < count; i++) {
    float value = frames[2 * i + 1] * (1.0f / 32768.0f);
    if (Write(&value, 1) != kOk) return kError;
  }
  return kOk;
}

// The sink gets a source pointer, a frame count and the frame offset in the output. With 8-byte
// frames, capacity 80 and read at 64, taking 4 frames calls it with 2 at offset 0, then 2 at
// offset 2.
template <typename Sink>
int32_t AudioRingBuffer::Take(int32_t frames, Sink sink) {
  int32_t stored = StoredBytes() / fFrameSize;
  if (frames > stored) frames = stored;
  if (frames < 0) frames = 0;
  int32_t bytes = frames * fFrameSize;
  int32_t first = fCapacity - fReadPosition;
  if (first > bytes) first = bytes;
  sink(fBuffer + fReadPosition, first / fFrameSize, 0);
  if (bytes > first) sink(fBuffer, (bytes - first) / fFrameSize, first / fFrameSize);
  fReadPosition += bytes;
  fReadCalls++;
  fBytesRead += uint32_t(bytes);
  BringIntoRange();
  // The frames > 0 test keeps a full ring full when nothing was taken.
  if (fReadPosition == fWritePosition && frames > 0) fFull = false;
  return frames;
}

// A short or empty read still returns kOk; only the count in read tells.
status_t AudioRingBuffer::Read(void* destination, int32_t frames, int32_t* read) {
  std::lock_guard<std::mutex> hold(fLock);
  uint8_t* to = static_cast<uint8_t*>(destination);
  int32_t size = fFrameSize;
  int32_t n = Take(frames, [&](const uint8_t* from, int32_t count, int32_t offset) {
    std::memcpy(to + int64_t(offset) * size, from, size_t(count) * size_t(size));
  });
  if (read) *read = n;
  return kOk;
}

namespace {

// Also keeps the 16-bit conversions in range: 1.5 becomes 32767, and -1.0 becomes -32767.
inline float Clamp1(float value) {
  // NaN fails both tests and would stay NaN: make it silence.
  if (!(value >= -1.0f)) return value != value ? 0.0f : -1.0f;
  return value > 1.0f ? 1.0f : value;
}

}  // namespace

status_t AudioRingBuffer::ReadStereo(float* left, float* right, int32_t frames, int32_t* read) {
  std::lock_guard<std::mutex> hold(fLock);
  int32_t n = 0;
  // With another frame size nothing is consumed and the count is 0, still with kOk.
  if (fFrameSize == 8) {
    n = Take(frames, [&](const uint8_t* from, int32_t count, int32_t offset) {
      const float* f = reinterpret_cast<const float*>(from);
      for (int32_t i = 0; i < count; i++) {
        left[offset + i] = Clamp1(f[2 * i]);
        right[offset + i] = Clamp1(f[2 * i + 1]);
      }
    });
  }
  if (read) *read = n;
  return kOk;
}

status_t AudioRingBuffer::ReadInterleaved(int16_t* output, int32_t frames, int32_t* read) {
  std::lock_guard<std::mutex> hold(fLock);
  int32_t n = 0;
  if (fFrameSize == 8) {
    n = Take(frames, [&](const uint8_t* from, int32_t count, int32_t offset) {
      const float* f = reinterpret_cast<const float*>(from);
      int16_t* to = output + 2 * int64_t(offset);
      for (int32_t i = 0; i < 2 * count; i++) to[i] = int16_t(Clamp1(f[i]) * 32767.0f);
    });
  }
  if (read) *read = n;
  return kOk;
}

status_t AudioRingBuffer::ReadMonoS16(int16_t* output, int32_t frames, int32_t* read) {
  std::lock_guard<std::mutex> hold(fLock);
  int32_t n = 0;
  if (fFrameSize == 4) {
    n = Take(frames, [&](const uint8_t* from, int32_t count, int32_t offset) {
      const float* f = reinterpret_cast<const float*>(from);
      for (int32_t i = 0; i < count; i++) output[offset + i] = int16_t(Clamp1(f[i]) * 32767.0f);
    });
  }
  if (read) *read = n;
  return kOk;
}

// Good for ContiguousReadable frames. A later write or resize may move the data or replace the
// block, so the pointer must not be kept across one.
uint8_t* AudioRingBuffer::ReadPointer() {
  BringIntoRange();
  return fBuffer + fReadPosition;
}

uint8_t* AudioRingBuffer::WritePointer() {
  BringIntoRange();
  return fBuffer + fWritePosition;
}

void AudioRingBuffer::AdvanceRead(int32_t frames) {
  int32_t bytes = frames * fFrameSize;
  fReadPosition += bytes;
  BringIntoRange();
  fReadCalls++;
  fBytesRead += uint32_t(bytes);
  // Moving forward onto the write offset used up the last frame; moving back onto it, with a
  // negative count, returned frames until the ring was full.
  if (fReadPosition == fWritePosition) fFull = frames < 0;
}

void AudioRingBuffer::AdvanceWrite(int32_t frames) {
  int32_t bytes = frames * fFrameSize;
  fWritePosition += bytes;
  BringIntoRange();
  fWriteCalls++;
  fBytesWritten += uint32_t(bytes);
  // The reverse of AdvanceRead: forward means full, backward means empty.
  if (fReadPosition == fWritePosition) fFull = frames > 0;
}

int32_t AudioRingBuffer::Normalize(int32_t mode) {
  BringIntoRange();
  if (fReadPosition == fWritePosition) {
    if (mode == 1) fFull = false;
    if (mode == 2) fFull = true;
  }
  return fWritePosition;
}

status_t AudioRingBuffer::Resize(int32_t bytes) {
  if (bytes < 0) return kError;
  int32_t stored = StoredBytes();
  if (bytes == fCapacity) {
    if (stored == 0) {
      fReadPosition = fWritePosition = 0;
      return kOk;
    }
    if (fFull && fReadPosition == fWritePosition) return kOk;
    if (fReadPosition < fWritePosition) {
      std::memmove(fBuffer, fBuffer + fReadPosition, size_t(stored));
    } else {
      // Wrapped: save the part at the start, move the tail down, append.
      int32_t head = fWritePosition;
      int32_t tail = fCapacity - fReadPosition;
      // At least one byte is requested, because malloc(0) may return null and look like a failure.
      uint8_t* saved = static_cast<uint8_t*>(std::malloc(size_t(head > 0 ? head : 1)));
      if (!saved) return kOk;
      std::memcpy(saved, fBuffer, size_t(head));
      std::memmove(fBuffer, fBuffer + fReadPosition, size_t(tail));
      std::memcpy(fBuffer + tail, saved, size_t(head));
      std::free(saved);
    }
    fReadPosition = 0;
    fWritePosition = stored;
    BringIntoRange();
    return kOk;
  }
  uint8_t* block = static_cast<uint8_t*>(std::malloc(size_t(bytes > 0 ? bytes : 1)));
  if (!block) return kError;
  std::free(Adopt(block, bytes));
  return kOk;
}

// Returns the old block instead of freeing it so that Write can do so outside the lock.
uint8_t* AudioRingBuffer::Adopt(uint8_t* block, int32_t bytes) {
  const int32_t stored = StoredBytes();
  fResizes++;
  int32_t keep = stored < bytes ? stored : bytes;
  // Whole frames only: 32 stored bytes of 8-byte frames going into 20 bytes keep 16.
  keep -= keep % fFrameSize;
  int32_t first = fCapacity - fReadPosition;
  if (first > keep) first = keep;
  if (keep > 0) {
    std::memcpy(block, fBuffer + fReadPosition, size_t(first));
    if (keep > first) std::memcpy(block + first, fBuffer, size_t(keep - first));
  }
  uint8_t* old = fBuffer;
  fBuffer = block;
  fCapacity = bytes;
  fReadPosition = 0;
  fWritePosition = keep;
  fFull = false;
  BringIntoRange();
  // A block filled exactly has its write offset folded to 0, equal to the read offset, and must be
  // marked full.
  if (keep > 0 && fWritePosition == fReadPosition) fFull = true;
  return old;
}

// NaN fails both comparisons and is returned unchanged; if low exceeds high, the result is high.
double ClampDouble(double value, double low, double high) {
  if (value < low) value = low;
  if (value > high) value = high;
  return value;
}

float ClampFloat(float value, float low, float high) {
  if (value < low) value = low;
  if (value > high) value = high;
  return value;
}
