#pragma once

#include <cstdint>
#include <vector>

#include "platform/FileAccess.h"

// A read-only view of an audio file for the general decoder library, which
// loops for ever on some damaged chunk tables (a list chunk, or one nested
// in it, claiming gigabytes). The view is what the library may safely read:
// a chunk that claims more bytes than the file holds ends the view where it
// begins (sample data excepted: a recording cut short still plays), and
// list chunks, which only carry texts the program reads itself, are shown
// as chunks to pass over. Reads and seeks never go outside the view.
class GuardedSoundFile {
 public:
  explicit GuardedSoundFile(const char* path);
  ~GuardedSoundFile();
  GuardedSoundFile(const GuardedSoundFile&) = delete;
  GuardedSoundFile& operator=(const GuardedSoundFile&) = delete;

  bool IsOpen() const { return file_ != platform::kInvalidFile; }
  int64_t Length() const { return length_; }
  int64_t Position() const { return position_; }
  // -1 outside the view, else the new position.
  int64_t Seek(int64_t offset, int whence);
  int64_t Read(void* data, int64_t count);

  // The view's length and patches for the bytes at hand (the file's first
  // bytes, `size` the whole file's): exposed for tests.
  struct Patch {
    int64_t at;
    char bytes[4];
  };
  static int64_t Plan(const uint8_t* head, int64_t head_size, int64_t size,
                      std::vector<Patch>* patches);
  // Applies the patches that fall within `count` bytes read at `at`; the
  // patches are in file order. Returns how many were looked at.
  static int64_t ApplyPatches(const std::vector<Patch>& patches, int64_t at, char* data,
                              int64_t count);

 private:
  platform::FileHandle file_ = platform::kInvalidFile;
  int64_t length_ = 0;
  int64_t position_ = 0;
  std::vector<Patch> patches_;
  // The library reads chunk headers a few bytes at a time: they come from
  // one block read at once.
  std::vector<char> block_;
  int64_t block_at_ = 0;
};
