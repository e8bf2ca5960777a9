#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "filemanager/model/Folder.h"
#include "framework/storage/PBuffer.h"
#include "tests/filemanager/model/DescribeRecord.h"

namespace {

struct Input {
  const uint8_t* p;
  size_t n;
  uint8_t Next() {
    if (n == 0) return 0;
    n--;
    return *p++;
  }
  // Texts of lower-case letters, digits and a few marks, numbers of small
  // bytes: none of their bytes is one of a chunk's tag 'TAGS', so no single
  // flip makes one. The reader finds the record after a damaged one by its
  // framing, and a text that held a whole framed record of its own could
  // pass for one: a limit of any reader of this format, not what this
  // target looks for.
  std::string Text(size_t most) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789 .-";
    std::string text(size_t(Next() % most) + 1, ' ');
    for (char& c : text) c = kLetters[Next() % (sizeof kLetters - 1)];
    return text;
  }
  uint64_t Number(int bytes) {
    uint64_t value = 0;
    for (int i = 0; i < bytes; i++) value |= uint64_t(Next() & 0x3F) << (8 * i);
    return value;
  }
};

void Trap() {
  __builtin_trap();
}

// Any bytes: read within their bounds, write what was read and read that
// back to the same records.
void ReadAnyBytes(const uint8_t* data, size_t size) {
  // Exactly the input's bytes: readers are bounded by the capacity.
  auto* buffer = size ? new PBuffer(int32_t(size)) : new PBuffer();
  if (size) buffer->WriteBytes(data, int32_t(size));
  Folder folder("/fuzz", nullptr);
  folder.ReadData(buffer);
  for (int32_t i = 0; i < folder.CountRecords(); i++)
    folder.FindRecord(folder.RecordAt(i)->name.Text());

  auto* written = new PBuffer();
  folder.WriteData(*written);
  if (written->Position() != folder.FlattenedSize()) Trap();
  written->capacity = written->Position();
  Folder again("/fuzz", nullptr);
  if (again.ReadData(written) != 0 || again.CountRecords() != folder.CountRecords()) Trap();
}

// Records made from the input, written, one byte flipped: every record whose
// bytes the flip did not touch is read back equal and in order.
void FlipOneByte(const uint8_t* data, size_t size) {
  Input in{data, size};
  const uint32_t flip = uint32_t(in.Next()) | uint32_t(in.Next()) << 8 | uint32_t(in.Next()) << 16;
  const uint8_t bit = uint8_t(1u << (in.Next() % 8));
  Folder source("/fuzz", nullptr);
  const int32_t records = in.Next() % 48 + 1;
  for (int32_t i = 0; i < records; i++) {
    FileRecord* record = source.AddRecord(in.Text(24).c_str());
    record->recorded_size = in.Number(8);
    record->recorded_modified = uint32_t(in.Number(4));
    const int32_t tags = in.Next() % 3 + 1;
    for (int32_t t = 0; t < tags; t++) {
      const std::string name = in.Text(12);
      switch (in.Next() % 3) {
        case 0:
          record->SetStringTag(name.c_str(), 0, in.Text(24).c_str());
          break;
        case 1:
          record->SetIntTag(name.c_str(), 0, int64_t(in.Number(8)));
          break;
        default: {
          const std::string blob = in.Text(24);
          record->SetBlobTag(name.c_str(), 0, blob.data(), int32_t(blob.size()));
          break;
        }
      }
    }
  }
  PBuffer bytes;
  source.WriteData(bytes);
  const int32_t total = bytes.Position();
  // Past the file's tag and version: those decide whether the bytes are
  // this format at all, and a file of another version is refused whole.
  const int32_t at = 8 + int32_t(flip % uint32_t(total - 8));
  int32_t start = 8 + source.settings.FlattenedSize() + 4;
  std::vector<std::string> expected;
  for (int32_t i = 0; i < source.CountRecords(); i++) {
    const FileRecord* record = source.RecordAt(i);
    const int32_t end = start + record->FlattenedSize();
    if (at < start || at >= end) expected.push_back(DescribeRecord(*record));
    start = end;
  }
  auto* damaged = new PBuffer(total);
  damaged->WriteBytes(bytes.Data(), total);
  damaged->Data()[at] ^= bit;
  Folder read("/fuzz", nullptr);
  read.ReadData(damaged);
  size_t found = 0;
  for (int32_t i = 0; i < read.CountRecords(); i++)
    if (found < expected.size() && DescribeRecord(*read.RecordAt(i)) == expected[found]) found++;
  if (found != expected.size()) Trap();
}

}  // namespace

// folder.dat may come from another machine or a damaged disk.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  ReadAnyBytes(data, size);
  FlipOneByte(data, size);
  return 0;
}
