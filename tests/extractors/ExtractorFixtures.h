/*
 * Shared support for extractor tests: it makes input files in a temporary folder, runs external
 * tools, and holds what the extractors return. A test creates a folder first, writes images or raw
 * bytes into it, then passes a holder's pointer and count or size to an extractor to be filled.
 * The folder and the holders clean up in their destructors, so results last only as long as their
 * holder.
 */
#pragma once

#include <stb/stb_image_write.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "filemanager/model/MetadataItem.h"
#include "platform/ChildProcess.h"

// A fresh folder for one test's fixtures, removed afterwards.
class FixtureFolder {
 public:
  FixtureFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quorl-extractors-XXXXXX").string();
    path_ = mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~FixtureFolder() {
    // The error_code overload reports failure without throwing, which matters in a destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string Sub(const std::string& name) const { return path_ + "/" + name; }
  std::string Write(const std::string& name, const std::string& bytes) const {
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before the path is returned.
    std::ofstream(Sub(name), std::ios::binary) << bytes;
    return Sub(name);
  }

 private:
  std::string path_;
};

// Runs a tool as an argument vector; its exit code, or -1 when it is missing.
inline int RunTool(const std::string& name, const std::vector<std::string>& args,
                   std::string* output = nullptr) {
  const std::string program = platform::FindProgram(name);
  if (program.empty()) return -1;
  platform::CapturedProcess child;
  if (child.Start(program, args) != 0) return -1;
  std::string text;
  const platform::CapturedRun run = child.Finish(120000, text);
  if (output) *output = text;
  // A child that ended without exiting normally also gives -1, the same as a missing tool.
  return run.exited ? run.exit_code : -1;
}

// An image file written by stb: PNG for 4 channels, else JPEG.
inline bool WriteImage(const std::string& path, int w, int h, int channels,
                       uint32_t (*pixel)(int x, int y)) {
  std::vector<uint8_t> data(size_t(w) * h * channels);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const uint32_t p = pixel(x, y);  // 0xRRGGBBAA
      uint8_t* d = &data[(size_t(y) * w + x) * channels];
      // Three channels copy only the first three bytes, dropping alpha: 0xFF0000FF is stored as FF
      // 00 00.
      const uint8_t rgba[4] = {uint8_t(p >> 24), uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)};
      memcpy(d, rgba, size_t(channels));
    }
  // The path's ending picks the encoder, whatever the channel count, and the match is
  // case-sensitive.
  if (path.size() > 4 && path.compare(path.size() - 4, 4, ".png") == 0)
    return stbi_write_png(path.c_str(), w, h, channels, data.data(), w * channels) != 0;
  return stbi_write_jpg(path.c_str(), w, h, channels, data.data(), 90) != 0;
}

// The bytes in base 64, padded: the payload of a data: address.
inline std::string Base64(const std::string& bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // Going through uint8_t keeps bytes of 0x80 and above from sign-extending into the other bits.
    uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
    if (i + 1 < bytes.size()) v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
    if (i + 2 < bytes.size()) v |= uint8_t(bytes[i + 2]);
    out += kDigits[v >> 18 & 63];
    out += kDigits[v >> 12 & 63];
    // A single byte 0x4D makes v 0x4D0000, giving digits 19 and 16, then two pads: "TQ==".
    out += i + 1 < bytes.size() ? kDigits[v >> 6 & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[v & 63] : '=';
  }
  return out;
}

// Items by name, for assertions.
struct ItemList {
  MetadataItem* items = nullptr;
  int32_t count = 0;
  ~ItemList() { FreeMetadataItems(items, count); }
  const MetadataItem* Find(const char* name) const {
    for (int32_t i = 0; i < count; i++)
      if (strcmp(items[i].name, name) == 0) return &items[i];
    return nullptr;
  }
  int64_t Int(const char* name) const {
    const MetadataItem* item = Find(name);
    // The sentinel makes a missing item fail a comparison instead of dereferencing null.
    return item ? item->value.integer : INT64_MIN;
  }
  double Real(const char* name) const {
    const MetadataItem* item = Find(name);
    return item ? item->value.real : -1e300;
  }
  std::string Text(const char* name) const {
    const MetadataItem* item = Find(name);
    return item && item->value.text ? item->value.text : "<none>";
  }
};

// Owns a malloc-style buffer: a four-byte code, 16-bit width and height, then pixels from byte 8.
// The readers need data to be non-null.
struct Blob {
  void* data = nullptr;
  int32_t size = 0;
  ~Blob() { free(data); }
  const uint8_t* Bytes() const { return static_cast<const uint8_t*>(data); }
  int16_t Width() const {
    int16_t w;
    memcpy(&w, Bytes() + 4, 2);
    return w;
  }
  int16_t Height() const {
    int16_t h;
    memcpy(&h, Bytes() + 6, 2);
    return h;
  }
  uint32_t Code() const {
    uint32_t c;
    memcpy(&c, Bytes(), 4);
    return c;
  }
};
