/*
 * Supplies two extractors for plain text files: one stores the opening bytes as a UTF-8 blob, the
 * other counts lines and words over the whole file. The host gets both through one static table
 * and calls them by function pointer. Both open and read through the same two helpers and tell
 * UTF-16 by its byte order mark, but only the content extractor also guesses the order when there
 * is no mark. Counting runs through a TextCounter whose state outlives each piece, so pieces must
 * be added in file order.
 */
#include "extractors/TextExtractors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "framework/support/FourCC.h"

namespace {

constexpr const char* kTextMasks =
    "*.txt;*.bat;*.cmd;*.cmd.bak;*.sh;*.rtf;*.c;*.h;*.cpp;*.hpp;*.log";

// ExtractTextContent reads its limit from row 0 by index, so the byte count must stay first. The
// null row ends the list.
ExtractorOption gTextOptions[] = {
    {"VALUEEDIT;Number of bytes to cache;0;4000;1;10;%d;bytes",
     "Select the number of bytes to cache from the beginning of the file.\nSet to 0 to disable "
     "caching of text files.",
     1,
     1,
     2,
     {.integer = 256}},
    {nullptr, nullptr, 0, 0, 0, {.integer = 0}},
};

ExtractorDescriptor gTextExtractors[] = {
    {"Text Extractor", nullptr,
     "Caches the beginning of text files (set 'number of bytes' to 0 to disable)", nullptr,
     kTextMasks, kExtractorContent, kExtractorVersion1, reinterpret_cast<void*>(&ExtractTextContent),
     gTextOptions},
    {"Text Metadata Extractor", nullptr, "Extracts {Lines}, {Words} from text files",
     "Lines: {Lines}|Words: {Words}", kTextMasks, kExtractorMetadata, 0x10000,
     reinterpret_cast<void*>(&ExtractTextMetadata), nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr},
};

// A regular file opened for reading, or -1 (directories too).
int OpenRegular(const char* path) {
  // Close-on-exec keeps the descriptor out of any program started while the file is being read.
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  // Opening a directory for reading succeeds, so it has to be turned away here rather than at the
  // first read.
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

// Retries a read that a signal interrupted. The result may still be shorter than n, so callers
// loop until 0 or a negative value.
ssize_t ReadSome(int fd, uint8_t* data, size_t n) {
  for (;;) {
    const ssize_t r = read(fd, data, n);
    if (r >= 0 || errno != EINTR) return r;
  }
}

}  // namespace

ExtractorDescriptor* GetTextExtractors() {
  return gTextExtractors;
}

// A word is counted at its first byte above 0x20, so one that spans two calls counts once.
// "a\r\nb\n" gives 2 words and 2 breaks: the CR counts, the LF right after it does not, the last
// LF does.
void TextCounter::Add(const uint8_t* b, size_t n) {
  for (size_t i = 0; i < n; i++) {
    const uint8_t c = b[i];
    if (c > 0x20) {
      if (!in_word) words++;
      in_word = true;
    } else {
      in_word = false;
    }
    if (c == 0x0D) {
      breaks++;
    } else if (c == 0x0A && !after_cr) {
      breaks++;
    }
    after_cr = c == 0x0D;
  }
}

// Folds each unit to one byte for Add. Feeding the raw bytes instead would find a false line feed
// in a unit such as U+010A.
void TextCounter::AddUtf16(const uint8_t* b, size_t n, bool little) {
  // Only breaks and blanks matter: every unit past ASCII, surrogate halves
  // too, is part of a word.
  uint8_t chunk[512];
  size_t filled = 0;
  for (size_t i = 0; i + 1 < n; i += 2) {
    const uint32_t unit = little ? uint32_t(b[i]) | uint32_t(b[i + 1]) << 8
                                 : uint32_t(b[i]) << 8 | uint32_t(b[i + 1]);
    chunk[filled++] = unit < 0x80 ? uint8_t(unit) : uint8_t(0x80);
    if (filled == sizeof chunk) {
      Add(chunk, filled);
      filled = 0;
    }
  }
  Add(chunk, filled);
}

size_t Utf16ToUtf8(const uint8_t* units, size_t count, char* out, size_t capacity) {
  // Without this, capacity - 1 below would wrap around and the closing NUL would have no room.
  if (capacity == 0) return 0;
  size_t o = 0;
  for (size_t i = 0; i < count; i++) {
    uint32_t c = uint32_t(units[2 * i]) | uint32_t(units[2 * i + 1]) << 8;
    if (c == 0) break;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count) {
      const uint32_t d = uint32_t(units[2 * i + 2]) | uint32_t(units[2 * i + 3]) << 8;
      if (d >= 0xDC00 && d <= 0xDFFF) {
        // For example D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra i++
        // consumes the second half; in the unpaired case the following unit is decoded on its own.
        c = 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00);
        i++;
      } else {
        c = 0xFFFD;
      }
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    uint8_t bytes[4];
    size_t k;
    if (c < 0x80) {
      bytes[0] = uint8_t(c), k = 1;
    } else if (c < 0x800) {
      bytes[0] = uint8_t(0xC0 | c >> 6), bytes[1] = uint8_t(0x80 | (c & 0x3F)), k = 2;
    } else if (c < 0x10000) {
      bytes[0] = uint8_t(0xE0 | c >> 12), bytes[1] = uint8_t(0x80 | (c >> 6 & 0x3F));
      bytes[2] = uint8_t(0x80 | (c & 0x3F)), k = 3;
    } else {
      bytes[0] = uint8_t(0xF0 | c >> 18), bytes[1] = uint8_t(0x80 | (c >> 12 & 0x3F));
      bytes[2] = uint8_t(0x80 | (c >> 6 & 0x3F)), bytes[3] = uint8_t(0x80 | (c & 0x3F)), k = 4;
    }
    // Stops before a character that would not fit whole. With capacity 5, a second 3-byte
    // character would need 6 of the 4 usable bytes, so the result is 3 bytes long.
    if (o + k > capacity - 1) break;
    memcpy(out + o, bytes, k);
    o += k;
  }
  out[o] = 0;
  return o;
}

int32_t ExtractTextContent(const char* path, void** blob, int32_t* size, const uint8_t*) {
  const int64_t limit = gTextOptions[0].wide.integer;
  // A limit of 0 turns caching off before the file is touched.
  if (limit <= 0) return -1;
  const int fd = OpenRegular(path);
  if (fd < 0) return -1;
  struct stat st;
  fstat(fd, &st);
  // A 300-byte file with the limit at 256 gives n = 256 and a blob of 261 bytes: code, text and
  // NUL. An empty file still succeeds, with 5 bytes.
  const size_t n = size_t(limit < st.st_size ? limit : st.st_size);
  // The spare zero bytes let the pair reads below run one past n when n is odd.
  auto* work = static_cast<uint8_t*>(calloc(n + 4, 1));
  // Zeroed: UTF-16 text converts to fewer bytes than the blob holds, and the
  // blob is stored as it stands.
  auto* out = static_cast<uint8_t*>(calloc(n + 5, 1));
  if (!work || !out) {
    free(work);
    free(out);
    close(fd);
    return -3;
  }
  // A short read leaves zeros behind the text, which end it.
  size_t got = 0;
  while (got < n) {
    const ssize_t r = ReadSome(fd, work + got, n - got);
    if (r <= 0) break;
    got += size_t(r);
  }
  close(fd);
  char* text = reinterpret_cast<char*>(out + 4);
  auto swap_units = [&]() {
    for (size_t i = 0; i + 1 < n; i += 2) {
      const uint8_t t = work[i];
      work[i] = work[i + 1];
      work[i + 1] = t;
    }
  };
  // Text plus NUL must fit the n + 1 bytes after the code.
  if (n >= 2 && work[0] == 0xFF && work[1] == 0xFE) {
    Utf16ToUtf8(work, (n + 1) / 2, text, n + 1);
  } else if (n >= 2 && work[0] == 0xFE && work[1] == 0xFF) {
    // Utf16ToUtf8 takes little-endian units only, so the pairs are swapped in place first.
    swap_units();
    Utf16ToUtf8(work + 2, (n - 1) / 2, text, n + 1);
  } else {
    int order = 0;  // 1 little-endian, 2 big-endian
    // Without a mark, the first line feed at an even offset decides: 0A 00 or 00 0A. The i + 1 < n
    // test keeps "hi\n" as plain bytes, since its LF is followed only by the zero padding.
    for (size_t i = 0; i < n && !order; i += 2) {
      if (work[i] == 0x0A && work[i + 1] == 0 && i + 1 < n)
        order = 1;
      else if (work[i] == 0 && work[i + 1] == 0x0A)
        order = 2;
    }
    if (order == 2) swap_units();
    if (order)
      Utf16ToUtf8(work, (n + 1) / 2, text, n + 1);
    else
      memcpy(text, work, n);
  }
  const uint32_t code = FrameworkTag("UTF8");
  memcpy(out, &code, 4);
  out[4 + n] = 0;
  free(work);
  *blob = out;
  *size = int32_t(n + 5);
  return 0;
}

int32_t ExtractTextMetadata(const char* path, MetadataItem** items, int32_t* count) {
  const int fd = OpenRegular(path);
  if (fd < 0) return -1;
  TextCounter counter;
  uint8_t buffer[4096];
  // 0 bytes, 1 UTF-16 little-endian units, 2 big-endian ones, by the mark.
  int units = -1;
  size_t kept = 0;  // bytes carried to the next read: half a unit
  for (;;) {
    // At most one byte is carried over, so there is always room to read into.
    const ssize_t r = ReadSome(fd, buffer + kept, sizeof buffer - kept);
    if (r <= 0) break;
    size_t n = kept + size_t(r);
    size_t start = 0;
    if (units < 0) {
      // Decided once, on the first read, and kept for the rest of the file.
      units = n >= 2 && buffer[0] == 0xFF && buffer[1] == 0xFE   ? 1
              : n >= 2 && buffer[0] == 0xFE && buffer[1] == 0xFF ? 2
                                                                 : 0;
      // The mark is no word.
      start = units ? 2 : n >= 3 && !memcmp(buffer, "\xEF\xBB\xBF", 3) ? 3 : 0;
    }
    kept = 0;
    if (units == 0) {
      counter.Add(buffer + start, n - start);
      continue;
    }
    counter.AddUtf16(buffer + start, n - start, units == 1);
    // AddUtf16 ignores an odd last byte, so it moves to the front to meet its other half in the
    // next read. A first read of 7 bytes with a mark counts two units and carries byte 6.
    if ((n - start) & 1) {
      buffer[0] = buffer[n - 1];
      kept = 1;
    }
  }
  close(fd);
  // One zeroed block holds both items and passes to the caller on success. An empty file reports 1
  // line and 0 words.
  auto* block = static_cast<MetadataItem*>(calloc(2, sizeof(MetadataItem)));
  if (!block) return -3;
  block[0].SetInteger("Lines", counter.Lines(), 2);
  block[1].SetInteger("Words", counter.words, 2);
  *items = block;
  *count = 2;
  return 0;
}
