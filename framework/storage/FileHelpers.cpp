/*
 * Reads, writes, probes, copies and names files by path, mostly as thin steps over the platform
 * layer, and converts between BMP files and pixel rows. Reads of file contents go through PFile,
 * which must report a regular file first; whole-file writes end in the platform's replacing write,
 * for bitmaps by way of a PBuffer. The bitmap writer relies on PBuffer storing little-endian
 * values, and the loader decodes the same layout byte by byte. Nothing is kept between calls, so
 * whatever block, handle or bitmap a function returns is the caller's to release.
 */
#include "framework/storage/FileHelpers.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/storage/PBuffer.h"
#include "framework/storage/PFile.h"
#include "framework/support/PString.h"

namespace {

// A path without a slash is its own leaf, and one that ends in a slash has an empty leaf.
const char* LeafOf(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

std::string JoinPath(const char* folder, const char* leaf) {
  std::string joined = folder;
  // The empty test has to come first, because back() on an empty string is undefined.
  if (joined.empty() || joined.back() != '/') joined += '/';
  joined += leaf;
  return joined;
}

// Only ASCII letters change, whatever the locale, so the bytes of multi-byte UTF-8 characters pass
// through untouched.
inline char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Compares only the tail of the name; an empty end matches every name.
bool EndsWithNoCase(const char* name, size_t name_length, const char* end, size_t end_length) {
  if (end_length > name_length) return false;
  const char* from = name + name_length - end_length;
  for (size_t i = 0; i < end_length; ++i)
    if (Lower(from[i]) != Lower(end[i])) return false;
  return true;
}

uint32_t Load32(const uint8_t* at) {
  // Each byte is widened to unsigned before its shift, as a high byte shifted by 24 would not fit
  // an int. Alignment and host byte order play no part.
  return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

uint16_t Load16(const uint8_t* at) {
  return uint16_t(at[0] | at[1] << 8);
}

int32_t WriteBitmapFile(const char* path, int32_t width, int32_t height, const void* pixels,
                        int32_t bytes_per_pixel) {
  if (!path || !pixels || width <= 0 || height <= 0) return 0;
  int64_t source_row = int64_t(width) * bytes_per_pixel;
  // Rounds a stored row up to a multiple of 4: five pixels of 3 bytes make 15 source bytes and a
  // 16-byte row, with one byte of zero padding.
  int64_t row = (source_row + 3) & ~int64_t(3);
  int64_t image = row * height;
  if (54 + image > 0x7FFFFFFF - 16384) return 0;
  // Sized for the whole file at once, 14 + 40 header bytes and the image, so the direct copies
  // below stay inside the block without growing it.
  PBuffer file(int32_t(54 + image));
  if (!file.data) return 0;
  file.WriteUInt8('B').WriteUInt8('M').WriteInt32(int32_t(54 + image)).WriteInt32(0);
  // The pixel offset, the info header's size, the width, and a positive height, which in a BMP
  // means that the bottom row is stored first.
  file.WriteInt32(54).WriteInt32(40).WriteInt32(width).WriteInt32(height);
  file.WriteInt16(1).WriteInt16(int16_t(bytes_per_pixel * 8)).WriteInt32(0);
  file.WriteInt32(int32_t(image));
  int32_t resolution = bytes_per_pixel == 3 ? 2834 : 0;
  file.WriteInt32(resolution).WriteInt32(resolution).WriteInt32(0).WriteInt32(0);
  // Rows bottom-up, written from the caller's rows without touching them.
  const auto* rows = static_cast<const uint8_t*>(pixels);
  for (int32_t y = height - 1; y >= 0; --y) {
    std::memcpy(file.data + file.position, rows + source_row * y, size_t(source_row));
    std::memset(file.data + file.position + source_row, 0, size_t(row - source_row));
    // The copies bypass the Write methods, so the position is moved by hand; WriteToFile saves
    // only what lies before it.
    file.position += int32_t(row);
  }
  return file.WriteToFile(path) == kOk ? 1 : 0;
}

}  // namespace

int32_t ReadWholeFile(const char* path, void** block) {
  PFile file(path, kFileRead);
  if (file.InitCheck() != kOk || !file.IsFile()) return -1;
  int64_t size = file.GetSize();
  if (size < 0 || size > kMaxWholeFileSize) return -1;
  // An empty file still gets one byte, since malloc(0) may return null and would look like a
  // failure.
  void* bytes = std::malloc(size_t(size > 0 ? size : 1));
  if (!bytes) return -1;
  if (block) *block = bytes;
  int32_t got = size > 0 ? file.Read(bytes, int32_t(size)) : 0;
  // Without a place to hand out the block, the call serves only to report the byte count.
  if (!block) std::free(bytes);
  return got < 0 ? -1 : got;
}

int32_t ReadFileBytes(const char* path, void* data, int32_t count) {
  if (count < 0) return -1;
  PFile file(path, kFileRead);
  if (file.InitCheck() != kOk || !file.IsFile()) return -1;
  return file.Read(data, count);
}

int32_t WriteFileBytes(const char* path, const void* data, int32_t count) {
  // Null data is accepted with a count of 0, which leaves an empty file.
  if (count < 0 || (count > 0 && !data)) return -1;
  return platform::WriteFileReplacing(path, data, count) ? count : -1;
}

// Decides by opening the file for reading, so one that exists but cannot be opened counts as
// absent.
bool FileExists(const char* path) {
  bool is_directory = false;
  platform::FileHandle file = platform::OpenFile(path, 0, &is_directory);
  if (file == platform::kInvalidFile) return false;
  platform::CloseFile(file);
  return true;
}

bool PathExists(const char* path) {
  return platform::CanAccess(path, false) &&
         platform::KindOf(path) != platform::EntryKind::kMissing;
}

bool CanOpenForWriting(const char* path) {
  // Opened without the create flag, so the probe does not bring a missing file into being. The
  // answer holds only for that moment, as the handle is closed before returning.
  platform::FileHandle file = platform::OpenFile(path, platform::kOpenReadWrite);
  if (file == platform::kInvalidFile) return false;
  bool alone = platform::IsOnlyOpener(file);
  platform::CloseFile(file);
  return alone;
}

bool StatPath(const char* path, int32_t* is_directory, int64_t* size, int64_t* creation_time,
              int64_t* write_time) {
  platform::PathStatus status = platform::StatPath(path);
  // A missing path returns before any output is set, so the caller's variables keep their values.
  if (status.kind == platform::EntryKind::kMissing) return false;
  if (is_directory) *is_directory = status.kind == platform::EntryKind::kDirectory ? 1 : 0;
  if (size) *size = status.size;
  if (creation_time) *creation_time = status.creation_seconds;
  if (write_time) *write_time = status.write_seconds;
  return true;
}

bool IsDirectoryPath(const char* path) {
  return platform::KindOf(path) == platform::EntryKind::kDirectory;
}

platform::FileHandle OpenFileUTF8(const char* path, int32_t flags, int32_t /*permission*/) {
  int mode;
  if (flags & 0x100)
    mode = platform::kOpenCreate | platform::kOpenReadWrite;
  else if (flags & 0x2)
    mode = platform::kOpenReadWrite;
  else
    mode = 0;
  return platform::OpenFile(path, mode);
}

int64_t SeekHandle(platform::FileHandle file, int64_t distance, int32_t origin) {
  return platform::SeekFile(file, distance, origin);
}

int64_t ReadHandle(platform::FileHandle file, void* data, int64_t count) {
  return platform::ReadFile(file, data, count);
}

int64_t WriteHandle(platform::FileHandle file, const void* data, int64_t count) {
  return platform::WriteFile(file, data, count);
}

void CloseFileHandle(platform::FileHandle file) {
  platform::CloseFile(file);
}

bool CreateDirectoryUTF8(const char* path) {
  return platform::CreateDirectory(path);
}

int32_t CreateDirectoryPath(const char* path) {
  if (!path || !*path) return -1;
  std::string full;
  if (!platform::FullPath(path, full)) return -1;
  // Walk up to the nearest folder that exists, then create downwards,
  // outermost first.
  std::vector<std::string> missing;
  std::string at = full;
  // With only "/a" present, "/a/b/c" collects "/a/b/c" and then "/a/b"; the reverse walk below
  // creates "/a/b" first, as a folder needs its parent. The loop also ends at the last slash,
  // where no parent name is left.
  while (platform::KindOf(at.c_str()) == platform::EntryKind::kMissing) {
    missing.push_back(at);
    size_t slash = at.rfind('/');
    if (slash == std::string::npos || slash == 0) break;
    at.resize(slash);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it)
    platform::CreateDirectory(it->c_str());
  // Individual create results are ignored and only the end state counts, so a folder that someone
  // else made in the meantime is no failure.
  return IsDirectoryPath(full.c_str()) ? 0 : -1;
}

bool CopyFileUTF8(const char* source, const char* target_folder, bool fail_if_exists) {
  if (!source || !target_folder) return false;
  std::string target = JoinPath(target_folder, LeafOf(source));
  return platform::CopyFile(source, target.c_str(), fail_if_exists);
}

bool CopyIntoDirectory(const char* source, const char* target_folder) {
  if (!source || !target_folder) return false;
  std::string target = JoinPath(target_folder, LeafOf(source));
  if (!IsDirectoryPath(source)) return platform::CopyFile(source, target.c_str(), true);
  // An existing target folder is accepted and filled further; only a file of the same name in it
  // stops the copy.
  if (!IsDirectoryPath(target.c_str()) && !platform::CreateDirectory(target.c_str())) return false;
  PFile folder(source, kFileRead);
  char name[PFile::kMaxNameBytes];
  bool is_directory = false;
  for (status_t r = folder.FindFirst(name, nullptr, &is_directory); r == kOk;
       r = folder.FindNext(name, &is_directory)) {
    if (is_directory) continue;
    std::string from = JoinPath(source, name);
    // The first file that fails ends the copy, and files copied before it stay in place.
    if (!platform::CopyFile(from.c_str(), JoinPath(target.c_str(), name).c_str(), true))
      return false;
  }
  return true;
}

bool MatchPattern(const char* name, const char* pattern) {
  if (!name || !pattern) return false;
  size_t name_length = std::strlen(name);
  // Only a star in first place is special. "*" alone leaves an empty end and matches every name; a
  // pattern without a star is still just an ending, so "b.txt" matches "ab.txt".
  if (pattern[0] == '*') {
    // "*.ext" compares the extension; "*text" the text after the star.
    const char* end = pattern[1] == '.' ? pattern + 2 : pattern + 1;
    return EndsWithNoCase(name, name_length, end, std::strlen(end));
  }
  return EndsWithNoCase(name, name_length, pattern, std::strlen(pattern));
}

// Slashes, backslashes and colons are kept, so a whole path can be passed without losing its
// structure.
void SanitizeFileNameInPlace(char* name) {
  if (!name) return;
  for (char* c = name; *c; ++c)
    if (std::strchr("\"*<>?|", *c)) *c = '_';
}

void SlashesToBackslashes(char* text) {
  if (!text) return;
  for (char* c = text; *c; ++c)
    if (*c == '/') *c = '\\';
}

int32_t WriteBMP(const char* path, int32_t width, int32_t height, const void* pixels) {
  return WriteBitmapFile(path, width, height, pixels, 4);
}

// The bytes go to the file as they stand, so the caller supplies each pixel in BMP order: blue,
// green, red.
int32_t WriteBMP24(const char* path, int32_t width, int32_t height, const void* pixels) {
  return WriteBitmapFile(path, width, height, pixels, 3);
}

// Checks every size taken from the header before it allocates, then reads palette and pixels by
// position. On failure the outputs are left unset; on success *pixels points into the returned
// object and dies with it.
LoadedBitmap* LoadBMP(const char* path, void** pixels, int32_t* width, int32_t* height,
                      int32_t* bits_per_pixel) {
  constexpr int64_t kMaxImageBytes = int64_t(256) << 20;
  constexpr int32_t kMaxSide = 65536;
  PFile file(path, kFileRead);
  if (file.InitCheck() != kOk || !file.IsFile()) return nullptr;
  int64_t file_size = file.GetSize();
  uint8_t head[14 + 40];
  if (file_size < int64_t(sizeof head) ||
      file.Read(head, int32_t(sizeof head)) != int32_t(sizeof head))
    return nullptr;
  if (head[0] != 'B' || head[1] != 'M') return nullptr;
  const uint8_t* info = head + 14;
  int64_t header_size = Load32(info);
  int32_t w = int32_t(Load32(info + 4));
  int32_t h = int32_t(Load32(info + 8));
  int32_t planes = Load16(info + 12);
  int32_t bits = Load16(info + 14);
  uint32_t compression = Load32(info + 16);
  uint32_t colours_used = Load32(info + 32);
  // Only the plain forms: uncompressed or bit fields, with a sane size.
  if (header_size < 40 || header_size > file_size - 14 || planes != 1) return nullptr;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return nullptr;
  if (compression != 0 && !(compression == 3 && (bits == 16 || bits == 32))) return nullptr;
  // The bounds on h come before the negation below, which would overflow for INT32_MIN.
  if (w <= 0 || w > kMaxSide || h == 0 || h == INT32_MIN || h > kMaxSide || h < -kMaxSide)
    return nullptr;
  int32_t rows = h < 0 ? -h : h;
  // Rows are rounded up to whole 32-bit units: 33 pixels at 1 bit give (33 + 31) / 32 = 2 units,
  // or 8 bytes.
  int64_t row_bytes = ((int64_t(w) * bits + 31) / 32) * 4;
  int64_t image_bytes = row_bytes * rows;
  // The side limits alone would still admit 16 GiB at 32 bits. This cap also keeps the byte counts
  // below within int32_t.
  if (image_bytes > kMaxImageBytes) return nullptr;

  int64_t palette_entries = 0;
  if (bits <= 8) {
    int64_t most = int64_t(1) << bits;
    // Zero colours used means the full palette, for example 256 entries at 8 bits.
    palette_entries = colours_used ? colours_used : most;
    if (palette_entries > most) return nullptr;
  }
  // With a 40-byte header the three 4-byte bit-field masks follow it; a longer header is taken to
  // contain them.
  int64_t masks = compression == 3 && header_size == 40 ? 12 : 0;
  int64_t palette_at = 14 + header_size + masks;
  // For an 8-bit image with a 40-byte header and full palette this is 14 + 40 + 1024 = 1078.
  int64_t computed_offset = palette_at + palette_entries * 4;
  // The header's pixel offset when it is plausible, else where the palette ends.
  int64_t offset = Load32(head + 10);
  if (offset < computed_offset || offset >= file_size) offset = computed_offset;
  if (offset > file_size) return nullptr;

  auto* image = new LoadedBitmap;
  image->width = w;
  image->height = rows;
  image->bits_per_pixel = bits;
  image->row_bytes = int32_t(row_bytes);
  // Zeroed first, so rows missing from a file that ends early come out as zero.
  image->pixels.assign(size_t(image_bytes), 0);
  if (palette_entries > 0) {
    std::vector<uint8_t> palette(size_t(palette_entries * 4));
    if (palette_at + int64_t(palette.size()) > file_size ||
        file.ReadAt(palette_at, palette.data(), int32_t(palette.size())) !=
            int32_t(palette.size())) {
      delete image;
      return nullptr;
    }
    image->palette.resize(size_t(palette_entries));
    for (int64_t i = 0; i < palette_entries; ++i)
      image->palette[size_t(i)] = Load32(palette.data() + i * 4);
  }
  // Never more than the image's own size, whatever follows in the file.
  int64_t available = file_size - offset;
  int64_t copy = available < image_bytes ? available : image_bytes;
  // Only a failed read is refused; a short one leaves the rest of the image zero.
  if (copy > 0 && file.ReadAt(offset, image->pixels.data(), int32_t(copy)) < 0) {
    delete image;
    return nullptr;
  }
  if (h > 0) {
    // Stored bottom-up: flip so that the first row is the top one.
    std::vector<uint8_t> swap(static_cast<size_t>(row_bytes), 0);
    // Swapping up to rows / 2 leaves the middle row of an odd count where it is.
    for (int32_t y = 0; y < rows / 2; ++y) {
      uint8_t* a = image->pixels.data() + row_bytes * y;
      uint8_t* b = image->pixels.data() + row_bytes * (rows - 1 - y);
      std::memcpy(swap.data(), a, size_t(row_bytes));
      std::memcpy(a, b, size_t(row_bytes));
      std::memcpy(b, swap.data(), size_t(row_bytes));
    }
  }
  if (pixels) *pixels = image->pixels.data();
  if (width) *width = image->width;
  if (height) *height = image->height;
  if (bits_per_pixel) *bits_per_pixel = image->bits_per_pixel;
  return image;
}
