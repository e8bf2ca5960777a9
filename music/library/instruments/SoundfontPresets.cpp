/*
 * Lists the presets of a SoundFont by walking its RIFF chunks: the outer header leads to the pdta
 * list, that to the phdr chunk, and its fixed-size records become the sorted result. The parser
 * takes its bytes through a callback, so memory and files share one path and differ only in how
 * the callback checks and copies. The output is cleared before parsing, and a failure leaves it
 * empty.
 */
#include "music/library/instruments/SoundfontPresets.h"

#include <algorithm>
#include <cstring>

#include "framework/support/FourCC.h"
#include "platform/FileAccess.h"

namespace {

constexpr int64_t kPresetHeaderSize = 38;
constexpr int64_t kNameSize = 20;
// Far more than any real SoundFont's preset headers: a corrupt size cannot
// make the reader allocate without bound.
constexpr int64_t kMaxPresetHeaders = 1 << 20;

uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

uint16_t Le16(const uint8_t* p) {
  return uint16_t(p[0] | (p[1] << 8));
}

// Finds the chunk `id` among the chunks in [start, end): its data offset and size.
bool FindChunk(const SoundfontByteSource& source, int64_t start, int64_t end, uint32_t id,
               uint32_t list_type, int64_t* data, int64_t* size) {
  int64_t at = start;
  while (at + 8 <= end) {
    uint8_t header[12];
    if (!source(at, header, 8)) return false;
    uint32_t chunk_id = Le32(header);
    int64_t chunk_size = Le32(header + 4);
    // The size is a 32-bit field widened to 64 bits, so a huge value fails this test instead of
    // wrapping around. A chunk that runs past the end stops the search.
    if (chunk_size > end - at - 8) return false;
    if (chunk_id == id) {
      // With a list type of 0 the id alone decides. Otherwise the four bytes after the header must
      // match too, and data and size then leave them out.
      if (list_type == 0) {
        *data = at + 8;
        *size = chunk_size;
        return true;
      }
      if (chunk_size >= 4 && source(at + 8, header + 8, 4) && Le32(header + 8) == list_type) {
        *data = at + 12;
        *size = chunk_size - 4;
        return true;
      }
    }
    // Chunks start on even offsets.
    at += 8 + chunk_size + (chunk_size & 1);
  }
  return false;
}

}  // namespace

status_t ReadSoundfontPresets(const SoundfontByteSource& source, int64_t size,
                              std::vector<SoundfontPreset>* out) {
  if (out == nullptr) return kBadArgument;
  out->clear();
  uint8_t riff[12];
  if (size < 12 || !source(0, riff, 12)) return kError;
  if (Le32(riff) != ChunkTag("RIFF") || Le32(riff + 8) != ChunkTag("sfbk")) return kError;
  int64_t end = std::min<int64_t>(size, 8 + int64_t(Le32(riff + 4)));
  int64_t pdta = 0, pdta_size = 0;
  if (!FindChunk(source, 12, end, ChunkTag("LIST"), ChunkTag("pdta"), &pdta, &pdta_size))
    return kError;
  int64_t phdr = 0, phdr_size = 0;
  if (!FindChunk(source, pdta, pdta + pdta_size, ChunkTag("phdr"), 0, &phdr, &phdr_size))
    return kError;
  // The last header only ends the list.
  if (phdr_size % kPresetHeaderSize != 0 || phdr_size < kPresetHeaderSize) return kError;
  // 114 bytes of headers hold three records, so count is 2; 38 bytes hold the end record alone and
  // give an empty list with kOk.
  int64_t count = phdr_size / kPresetHeaderSize - 1;
  if (count > kMaxPresetHeaders) return kError;
  std::vector<uint8_t> headers(size_t(count * kPresetHeaderSize));
  if (count > 0 && !source(phdr, headers.data(), int64_t(headers.size()))) return kError;
  out->reserve(size_t(count));
  for (int64_t i = 0; i < count; i++) {
    const uint8_t* p = headers.data() + i * kPresetHeaderSize;
    SoundfontPreset preset;
    const char* name = reinterpret_cast<const char*>(p);
    // A name that fills all 20 bytes has no terminator, so the length is bounded by the field.
    preset.name.SetToLength(name, int32_t(strnlen(name, kNameSize)));
    preset.program = Le16(p + 20);
    preset.bank = Le16(p + 22);
    out->push_back(preset);
  }
  // Headers with the same bank and program keep their file order.
  std::stable_sort(out->begin(), out->end(), [](const SoundfontPreset& a, const SoundfontPreset& b) {
    return a.bank != b.bank ? a.bank < b.bank : a.program < b.program;
  });
  return kOk;
}

status_t ReadSoundfontPresetsFromMemory(const uint8_t* data, size_t size,
                                        std::vector<SoundfontPreset>* out) {
  auto source = [data, size](int64_t offset, void* bytes, int64_t count) {
    // Negative values are turned away first, so the sum of the two unsigned values cannot wrap.
    if (offset < 0 || count < 0 || uint64_t(offset) + uint64_t(count) > size) return false;
    if (count > 0) memcpy(bytes, data + offset, size_t(count));
    return true;
  };
  return ReadSoundfontPresets(source, int64_t(size), out);
}

status_t ReadSoundfontPresetsFromFile(const char* path, std::vector<SoundfontPreset>* out) {
  if (out != nullptr) out->clear();
  if (path == nullptr || platform::KindOf(path) != platform::EntryKind::kFile)
    return kBadArgument;
  platform::FileHandle file = platform::OpenFile(path, 0);
  if (file == platform::kInvalidFile) return kError;
  int64_t size = platform::FileSize(file);
  // The parser wants all the bytes or none, so a short read counts as a failure.
  auto source = [file](int64_t offset, void* bytes, int64_t count) {
    return platform::ReadFileAt(file, offset, bytes, count) == count;
  };
  status_t status = ReadSoundfontPresets(source, size, out);
  platform::CloseFile(file);
  return status;
}
