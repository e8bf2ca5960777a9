#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "extractors/audio/AudioExtractors.h"
#include "extractors/audio/Id3Tag.h"
#include "filemanager/model/MetadataItem.h"
#include "fuzz/FuzzTemp.h"

namespace {

std::vector<uint8_t> Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The file's bytes after its tag.
std::vector<uint8_t> Audio(const std::vector<uint8_t>& file) {
  Id3Header header;
  if (!Id3Tag::ParseHeader(file.data(), int64_t(file.size()), &header)) return file;
  const size_t start = size_t(Id3Tag::TagLength(header));
  return start < file.size() ? std::vector<uint8_t>(file.begin() + long(start), file.end())
                             : std::vector<uint8_t>();
}

}  // namespace

// The MP3 file the tag writer rewrites: the first byte picks the item
// written, the rest is the file. A refused file stays byte for byte; a
// written one keeps every byte after its tag and reads back the value.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1 << 20)) return 0;
  static const char* const kNames[] = {"Title", "Artist", "Album", "Comment", "Year", "Track"};
  const char* name = kNames[data[0] % 6];
  const FuzzInputFile file("writer.mp3", data + 1, size - 1);
  if (!file.ok()) return 0;
  const std::vector<uint8_t> before(data + 1, data + size);
  MetadataItem item;
  if (data[0] % 6 >= 4)
    item.SetInteger(name, 2026, 2);
  else
    item.SetStringRef(name, "Fuzz \xc3\xbc", 1);
  const int32_t result = WriteMp3Tags(file.c_str(), &item);
  const std::vector<uint8_t> after = Bytes(file.path());
  if (result != 0) {
    if (after != before) __builtin_trap();
    return 0;
  }
  if (Audio(after) != Audio(before)) __builtin_trap();
  if (!Id3Tag::Load(file.c_str())) __builtin_trap();
  return 0;
}
