#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "framework/storage/PBuffer.h"
#include "music/notes/NoteListTesting.h"

namespace record_bytes {

// Hand-laid little-endian record bytes, to hold a writer to a layout and to
// make the older or damaged records a writer never makes.
class Bytes {
 public:
  Bytes& Tag(const char (&text)[5]) {
    // A multi-character constant written little-endian reads backwards.
    for (int i = 3; i >= 0; i--) data.push_back(uint8_t(text[i]));
    return *this;
  }
  Bytes& I8(int32_t v) {
    data.push_back(uint8_t(v));
    return *this;
  }
  Bytes& I16(int32_t v) { return Raw(int16_t(v)); }
  Bytes& I32(int32_t v) { return Raw(v); }
  Bytes& U64(uint64_t v) { return Raw(v); }
  Bytes& F32(float v) { return Raw(v); }
  Bytes& Text(const char* text) {
    data.insert(data.end(), text, text + strlen(text) + 1);
    return *this;
  }
  Bytes& Append(const Bytes& other) {
    data.insert(data.end(), other.data.begin(), other.data.end());
    return *this;
  }
  // A read-only buffer over the bytes; this object must outlive it.
  PBuffer View() const { return PBuffer(data.data(), int32_t(data.size())); }
  int32_t Size() const { return int32_t(data.size()); }

  std::vector<uint8_t> data;

 private:
  template <typename T>
  Bytes& Raw(T v) {
    uint8_t b[sizeof(T)];
    memcpy(b, &v, sizeof(T));
    data.insert(data.end(), b, b + sizeof(T));
    return *this;
  }
};

inline std::string HexOf(const std::vector<uint8_t>& bytes) {
  return notes_testing::Hex(bytes.data(), int32_t(bytes.size()));
}

inline std::string HexOf(const PBuffer& written) {
  return notes_testing::Hex(written.Data(), written.Position());
}

}  // namespace record_bytes
