#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>

// Small images built byte by byte: sound ones of the formats whose writers
// the tests do not have, and the damaged ones each path must refuse.
namespace hostile {

inline std::string Be16(uint32_t v) {
  return {char(v >> 8), char(v)};
}
inline std::string Be32(uint32_t v) {
  return Be16(v >> 16) + Be16(v);
}

// A PNG chunk; the decoder and the checks do not look at the check value.
inline std::string PngChunk(const char* type, const std::string& data, uint32_t length) {
  return Be32(length) + type + data + Be32(0);
}
inline std::string PngChunk(const char* type, const std::string& data) {
  return PngChunk(type, data, uint32_t(data.size()));
}

// Rows (each with its filter byte) as one stored zlib block.
inline std::string StoredZlib(const std::string& raw) {
  uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  const uint16_t n = uint16_t(raw.size());
  return std::string("\x78\x01\x01", 3) + char(n) + char(n >> 8) + char(~n) +
         char(uint16_t(~n) >> 8) + raw + Be32(b << 16 | a);
}

inline std::string PngHeader(uint32_t w, uint32_t h, int depth, int colour) {
  return std::string("\x89PNG\r\n\x1a\n", 8) +
         PngChunk("IHDR", Be32(w) + Be32(h) + char(depth) + char(colour) + std::string(3, '\0'));
}

// A PNG of w × h with `idat` as its one data chunk, or with an empty data
// chunk in front of it.
inline std::string Png(uint32_t w, uint32_t h, int depth, int colour, const std::string& idat,
                       bool empty_chunk_first = false) {
  return PngHeader(w, h, depth, colour) + (empty_chunk_first ? PngChunk("IDAT", "") : "") +
         PngChunk("IDAT", idat) + PngChunk("IEND", "");
}

// A PNG of w × h of one value in every sample (`depth` bits, `colour` type
// 0 grey, 2 RGB, 4 grey and alpha, 6 RGBA), compressed about as tightly as
// the format allows: a picture of gigabytes in a few MB. Rows are packed a
// chunk at a time, each chunk's stream made once and repeated (a full flush
// makes it stand alone).
inline std::string FlatPng(uint32_t w, uint32_t h, int depth, int colour, uint8_t value = 0) {
  const int channels = colour == 0 ? 1 : colour == 2 ? 3 : colour == 4 ? 2 : 4;
  const std::string row = '\0' + std::string(size_t(w) * channels * depth / 8, char(value));
  const auto packed = [&](uint32_t rows, uLong* adler) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    std::string out;
    char buffer[1 << 16];
    *adler = adler32(0, nullptr, 0);
    for (uint32_t y = 0; y <= rows; y++) {
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.data()));
      z.avail_in = y < rows ? uInt(row.size()) : 0;
      if (y < rows) *adler = adler32(*adler, z.next_in, z.avail_in);
      do {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        deflate(&z, y < rows ? Z_NO_FLUSH : Z_FULL_FLUSH);
        out.append(buffer, sizeof buffer - z.avail_out);
      } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return out;
  };
  const uint32_t per_chunk = std::max<uint32_t>(1, std::min<uint32_t>(h, (16u << 20) / row.size()));
  uLong chunk_adler = 0, rest_adler = 0;
  const std::string chunk = packed(per_chunk, &chunk_adler);
  const std::string rest = packed(h % per_chunk, &rest_adler);
  std::string idat = "\x78\xda";
  uLong adler = adler32(0, nullptr, 0);
  for (uint32_t i = 0; i < h / per_chunk; i++) {
    idat += chunk;
    adler = adler32_combine(adler, chunk_adler, z_off_t(row.size()) * per_chunk);
  }
  idat += rest;
  adler = adler32_combine(adler, rest_adler, z_off_t(row.size()) * (h % per_chunk));
  // The last block: stored, empty.
  idat += std::string("\x01\x00\x00\xff\xff", 5) + Be32(uint32_t(adler));
  // With their check values: other decoders than ours read it.
  const auto png_chunk = [](const char* type, const std::string& data) {
    const std::string body = type + data;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()));
    return Be32(uint32_t(data.size())) + body + Be32(uint32_t(crc));
  };
  return std::string("\x89PNG\r\n\x1a\n", 8) +
         png_chunk("IHDR", Be32(w) + Be32(h) + char(depth) + char(colour) + std::string(3, '\0')) +
         png_chunk("IDAT", idat) + png_chunk("IEND", "");
}

// 53 bytes: a 1 × 1 PNG whose data chunk claims `claimed` bytes and holds
// none of them.
inline std::string PngClaimingData(uint32_t claimed) {
  return PngHeader(1, 1, 8, 2) + PngChunk("IDAT", "", claimed) + Be32(0);
}

// 151 bytes: a Radiance image of 8 × 2 run-length coded pixels whose runs
// are all of length 0, which move its reader on by nothing.
inline std::string RadianceOfEmptyRuns() {
  std::string b =
      "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 8\n" + std::string("\x02\x02\x00\x08", 4);
  b.resize(151, '\0');
  return b;
}

// A broken JPEG: a comment segment over bytes 4 to 383, then `tail` at byte
// 384 where a frame header belongs.
inline std::string JpegWithTailAt384(const std::string& tail) {
  return std::string("\xFF\xD8\xFF\xFE\x01\x7C", 6) + std::string(378, 'x') + tail;
}

// 44 bytes: a 1 × 1 RGB PSD with alpha, of raw 8-bit channels.
inline std::string Psd1x1(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  return std::string("8BPS\0\x01", 6) + std::string(6, '\0') + Be16(4) + Be32(1) + Be32(1) +
         Be16(8) + Be16(3) + std::string(12, '\0') + Be16(0) + char(r) + char(g) + char(b) +
         char(a);
}

}  // namespace hostile
