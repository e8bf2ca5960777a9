/*
 * Feeds hand-built byte strings to PngChunkTableFits, which accepts a file only if its chunks, up
 * to the end chunk, lie inside it. Chunk() assembles the pieces, and the table pairs each file
 * with the expected answer.
 */
#include <gtest/gtest.h>

#include <string>

#include "graphics/raster/PngChunks.h"

namespace {

// The length is written big-endian and independently of the data's size, so a chunk can claim more
// than it holds.
std::string Chunk(const char* type, uint32_t length, const std::string& data) {
  std::string out{char(length >> 24), char(length >> 16), char(length >> 8), char(length)};
  return out + type + data + std::string(4, '\0');  // the check is not read
}

const std::string kSignature("\x89PNG\r\n\x1a\n", 8);

TEST(PngChunks, EveryChunkMustFitInTheFile) {
  const std::string header = Chunk("IHDR", 13, std::string(13, '\x01'));
  struct Case {
    const char* what;
    std::string bytes;
    bool fits;
  };
  // One past the end: a claimed 4 plus 4 check bytes need 8, but 7 follow the header. The largest
  // length plus 12 would wrap to 11 in 32 bits.
  const Case cases[] = {
      {"whole", kSignature + header + Chunk("IDAT", 3, "abc") + Chunk("IEND", 0, ""), true},
      {"bytes after the end chunk", kSignature + header + Chunk("IEND", 0, "") + "junk", true},
      {"a data chunk claiming 1.6 GB",
       kSignature + header + Chunk("IDAT", 1644101632u, "abc") + Chunk("IEND", 0, ""), false},
      {"a length past the file by one", kSignature + header + Chunk("IDAT", 4, "abc"), false},
      {"the largest length", kSignature + header + Chunk("IDAT", 0xFFFFFFFFu, ""), false},
      {"no end chunk", kSignature + header + Chunk("IDAT", 3, "abc"), false},
      {"an empty first data chunk",
       kSignature + header + Chunk("IDAT", 0, "") + Chunk("IDAT", 3, "abc") + Chunk("IEND", 0, ""),
       false},
      {"an empty later data chunk",
       kSignature + header + Chunk("IDAT", 3, "abc") + Chunk("IDAT", 0, "") + Chunk("IEND", 0, ""),
       true},
      {"cut inside a chunk's header", kSignature + header + "\0\0", false},
      {"not a PNG", "GIF89a" + header, false},
      {"empty", "", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PngChunkTableFits(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()),
              c.fits)
        << c.what;
}

}  // namespace
