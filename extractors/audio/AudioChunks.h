#pragma once

// The chunk tree shared by the AIFF and WAV files: every chunk of a file is an
// AudioChunk in one ChunkList in file order, each pointing at its enclosing
// chunk. Positions and container sizes are recomputed from chunk sizes, never
// trusted from the file, so chunks can be added anywhere and only the dirty
// headers rewritten.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/FileAccess.h"

struct AudioChunk {
  char id[4] = {0, 0, 0, 0};
  char form_type[4] = {0, 0, 0, 0};
  int64_t size = 0;      // data bytes; odd sizes from files are rounded up
  int64_t position = 0;  // offset of the data (of the form type for containers)
  AudioChunk* parent = nullptr;
  uint8_t header_dirty = 0;
  int32_t depth = 0;
  uint8_t data_dirty = 0;
  int32_t data_kind = 0;
  // The loaded data plus one hidden NUL so texts from files always end;
  // empty when the data was not loaded.
  std::vector<uint8_t> data;

  bool HasData() const { return !data.empty(); }
  int64_t DataLength() const { return data.empty() ? 0 : int64_t(data.size()) - 1; }
  uint8_t* Data() { return data.empty() ? nullptr : data.data(); }
  bool IdIs(const char* four) const;
  bool FormIs(const char* four) const;
};

constexpr int32_t kChunkKindComm = 50;
constexpr int32_t kChunkKindFver = 51;
constexpr int32_t kChunkKindSsnd = 52;
constexpr int32_t kChunkKindWaveFormat = 5;

// Does not own its chunks.
class ChunkList {
 public:
  explicit ChunkList(int32_t capacity = 20);
  void Add(AudioChunk* chunk);
  // The index is clamped into 0..count.
  void Insert(int32_t index, AudioChunk* chunk);
  AudioChunk* At(int32_t index) const;
  int32_t Count() const { return int32_t(items_.size()); }
  int32_t IndexOf(const AudioChunk* chunk) const;
  bool Remove(const AudioChunk* chunk);
  AudioChunk* RemoveAt(int32_t index);
  void Clear() { items_.clear(); }
  AudioChunk* First() const { return At(0); }
  AudioChunk* Last() const { return At(Count() - 1); }
  bool Contains(const AudioChunk* chunk) const { return IndexOf(chunk) >= 0; }

 private:
  void Reserve();
  std::vector<AudioChunk*> items_;
};

struct AudioFormat {
  int32_t format_type = 0;
  int16_t channels = 0;
  int16_t bits_per_sample = 0;
  int32_t sample_rate = 0;
};

enum AudioFormatType : int32_t {
  kFormatUnknown = 0,
  kFormatPcm = 1,
  kFormatPcmAifc = 2,
  kFormatFloat = 3,
  kFormatULaw = 4,
  kFormatALaw = 5,
  kFormatAdpcm = 6,
};

const char* AudioFormatWord(int32_t format_type);
const char* ChannelWord(int32_t channels);
// "<kind> stereo 16-bit PCM @ 44100 Hz".
std::string DescribeAudioFormat(const char* kind, const AudioFormat& format);

uint32_t Swap32(uint32_t value);
uint16_t Swap16(uint16_t value);
// Swaps every 16-bit word of source into target (the same buffer works).
void Swap16Buffer(const void* source, void* target, int64_t byte_count);
// The first four bytes of the text as stored in memory.
uint32_t FourCharCode(const char* text);

double ExtendedToDouble(const uint8_t bytes[10]);
void DoubleToExtended(double value, uint8_t bytes[10]);

// The file-and-tree machinery both formats share; the byte order of sizes and
// the set of container ids are what differ.
class ChunkFile {
 public:
  virtual ~ChunkFile();
  ChunkFile(const ChunkFile&) = delete;
  ChunkFile& operator=(const ChunkFile&) = delete;

  AudioChunk* ChunkAt(int32_t index) const { return list_.At(index); }
  int32_t CountChunks() const { return list_.Count(); }
  int64_t TotalSize() const;
  int32_t FindChunk(const char* id) const;
  // Reads the chunk's size bytes from its position into the buffer: 0 or -1.
  int32_t ReadChunkData(int32_t index, void* buffer);
  // Writes the header and the given size bytes of data; clears header dirty.
  int32_t WriteChunk(int32_t index, const void* data);
  int32_t FlushChunks();
  // Null when the chunk cannot be placed: a read-write object only appends
  // at the end of the file, so no unloaded chunk ever moves.
  AudioChunk* AddChunk(const char* id, const char* form_type, int64_t size, AudioChunk* parent,
                       int32_t data_kind, const void* data, AudioChunk* successor = nullptr);
  int64_t Layout(AudioChunk* parent);
  // Chunks looked at so far by layouts and by lookups of the n-th text: the
  // work a file of many chunks costs, for tests.
  int64_t ChunkVisits() const { return visits_; }

 protected:
  // The list index of the n-th chunk (from 0) that `matches`, or -1. Asked
  // for n, then n + 1 and on, the list is walked once: the last answer's
  // place is kept until the list changes. `matches` must be the same for
  // every call on one object.
  template <typename Matches>
  int32_t NthMatching(int32_t n, Matches matches) const {
    if (n < 0) return -1;
    int32_t from = 0, skip = n;
    if (nth_list_count_ == list_.Count() && nth_found_ >= 0 && n >= nth_found_) {
      from = nth_at_;
      skip = n - nth_found_;
    }
    for (int32_t i = from; i < list_.Count(); i++) {
      visits_++;
      if (!matches(list_.At(i)) || skip-- > 0) continue;
      nth_found_ = n, nth_at_ = i, nth_list_count_ = list_.Count();
      return i;
    }
    return -1;
  }
  void ForgetNth() const { nth_found_ = -1; }

  ChunkFile(bool big_endian, const char* main_form_id);
  void CloseAndClear();
  bool OpenHandle(const char* path, int32_t mode);
  // Parses the file into the tree; false when no main container was found.
  bool Parse();
  void Reparse();
  uint32_t GetU32(const uint8_t* p) const;
  uint16_t GetU16(const uint8_t* p) const;
  void PutU32(uint8_t* p, uint32_t v) const;
  void PutU16(uint8_t* p, uint16_t v) const;
  const uint8_t* ChunkData(const AudioChunk* c) const;
  // Whole frames from the file offset start, cut at end; advances *position
  // by the frames read. 0, or -1 with *frames 0 when nothing could be read.
  int32_t ReadFrameSpan(int64_t start, int64_t end, int32_t frame_size, void* buffer,
                        int32_t* frames, int32_t* position);

  virtual bool IsContainerId(const char* id) const = 0;
  virtual bool IsMainForm(const char* form_type) const = 0;
  virtual void NoteContainer(AudioChunk* chunk) = 0;
  // Marks references and says whether the chunk's data is always loaded.
  virtual bool NoteChunk(AudioChunk* chunk) = 0;
  virtual void ResetReferences() = 0;
  // The size of a chunk whose 32-bit size says it is kept elsewhere
  // (0xFFFFFFFF); -1 when it is not.
  virtual int64_t KeptSize(const AudioChunk* /*chunk*/) const { return -1; }

  platform::FileHandle file_ = platform::kInvalidFile;
  int32_t mode_ = 0;
  int64_t file_size_ = 0;
  ChunkList list_;
  AudioChunk* root_ = nullptr;
  AudioChunk* main_ = nullptr;
  AudioChunk* info_ = nullptr;
  AudioChunk* junk_ = nullptr;
  bool parsing_ = false;

 private:
  AudioChunk* Append(const char* id, const char* form_type, int64_t size, AudioChunk* parent);
  int64_t ReadContainer(AudioChunk* parent, int64_t offset, bool load_all);
  int64_t ReadChunk(AudioChunk* parent, int64_t offset, bool load_all);
  // Reads for the parser: headers and small chunks come from one block read
  // at once rather than a read of the file each.
  int64_t ReadParsed(int64_t offset, void* buffer, int64_t count);
  int64_t LayoutChildren(
      AudioChunk* parent,
      const std::unordered_map<const AudioChunk*, std::vector<AudioChunk*>>& children);

  std::vector<uint8_t> parse_block_;
  int64_t parse_block_at_ = 0;
  mutable int64_t visits_ = 0;
  mutable int32_t nth_found_ = -1;
  mutable int32_t nth_at_ = 0;
  mutable int32_t nth_list_count_ = 0;

  bool big_endian_;
  std::vector<std::unique_ptr<AudioChunk>> owned_;
};
