// One icon drawn from an SVG file by the graphics library and written as a
// PNG, for whole-process comparisons with rsvg-convert (bench/compare.sh).
//   quorl_bench_icon IN.svg OUT.png   24 x 24 pixels
//   quorl_bench_icon --document       prints the gear icon's document
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "framework/support/FourCC.h"
#include "graphics/icons/IconTemplates.h"
#include "graphics/icons/Icons.h"

namespace {

void PutUInt32(std::vector<uint8_t>& out, uint32_t v) {
  out.insert(out.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
}

void PutChunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data, size_t size) {
  PutUInt32(out, uint32_t(size));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data, data + size);
  PutUInt32(out, uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
}

// The bitmap as an 8-bit RGBA PNG, rows unfiltered and deflated by zlib at
// its default level, in one write.
bool WritePng(const PBitmap& icon, const char* path) {
  const int32_t w = icon.width, h = icon.height;
  // Each row: filter type 0, then red, green, blue, alpha (the canvas holds
  // blue, green, red, alpha).
  std::vector<uint8_t> rows(size_t(h) * (size_t(w) * 4 + 1));
  uint8_t* out = rows.data();
  for (int32_t y = 0; y < h; ++y) {
    *out++ = 0;
    const uint8_t* in = icon.pixels + size_t(y) * size_t(w) * 4;
    for (int32_t x = 0; x < w; ++x, in += 4, out += 4) {
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
      out[3] = in[3];
    }
  }
  // Window and match tables no larger than the rows need: the defaults'
  // quarter megabyte, fresh from the kernel, would cost more page faults than
  // the deflating itself.
  z_stream z{};
  int window_bits = 9;
  while (window_bits < 15 && (size_t(1) << window_bits) < rows.size()) window_bits++;
  const int memory_level = std::max(1, window_bits - 9);
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, window_bits, memory_level,
                   Z_DEFAULT_STRATEGY) != Z_OK)
    return false;
  std::vector<uint8_t> packed(deflateBound(&z, uLong(rows.size())));
  z.next_in = rows.data();
  z.avail_in = uInt(rows.size());
  z.next_out = packed.data();
  z.avail_out = uInt(packed.size());
  const int deflated = deflate(&z, Z_FINISH);
  const size_t packed_size = z.total_out;
  deflateEnd(&z);
  if (deflated != Z_STREAM_END) return false;
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  PutUInt32(header, uint32_t(w));
  PutUInt32(header, uint32_t(h));
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter, no interlace
  PutChunk(png, "IHDR", header.data(), header.size());
  PutChunk(png, "IDAT", packed.data(), packed_size);
  PutChunk(png, "IEND", nullptr, 0);
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool written = write(fd, png.data(), png.size()) == ssize_t(png.size());
  return close(fd) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "--document") == 0) {
    const IconTemplate* gear = FindIconTemplate(FrameworkTag("gear"));
    if (!gear) return 1;
    printf(gear->svg, 0x20, 0x40, 0x80, 24, 24);
    return 0;
  }
  if (argc != 3) {
    fprintf(stderr, "usage: %s IN.svg OUT.png\n", argv[0]);
    return 2;
  }
  std::unique_ptr<PBitmap> icon = RenderSvgFileRecolored(argv[1], 0, 24, 24);
  if (!icon || !icon->pixels) return 1;
  return WritePng(*icon, argv[2]) ? 0 : 1;
}
