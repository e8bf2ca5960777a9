/*
 * A lookup hashes the SVG bytes outside the lock, reads the file into a map on the first use after
 * enabling, and copies matching pixels into the caller's bitmap. A miss leaves the caller to
 * render and hand the result to the keep call, which updates the map and marks it dirty. A flush,
 * called directly or from the detached writer thread, snapshots the map under the store lock and
 * writes the file without it. All of them share one Store, whose path must be set by enabling
 * before anything is found or kept.
 */
#include "graphics/icons/RenderedIconStore.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/FileAccess.h"
#include "platform/LazyLibrary.h"
#include "platform/UserFolders.h"

namespace {

constexpr char kFileName[] = "rendered-icons";
// The rasteriser's libraries (opened by SvgRaster.cpp): their files decide
// the pixels as much as the SVG bytes do.
constexpr const char* kRasterLibraries[] = {"librsvg-2.so.2", "libcairo.so.2"};
// Bounds the stamp text on both sides: the parser refuses a longer one, and a flush gives up
// instead of writing it.
constexpr size_t kMaxLibrariesText = 4096;
constexpr size_t kFileHeaderBytes = 16;
// Sum of the fixed fields before the pixels: 4+2+2+8+8+4+4+4+4+8 = 48. It must change together
// with the record layout in the parser and the formatter.
constexpr size_t kRecordHeaderBytes = 48;
// Rendering pauses this long before the background writer writes.
constexpr auto kQuietBeforeWrite = std::chrono::milliseconds(300);

// 64-bit FNV-1a.
constexpr uint64_t kFnvOffset = 0xCBF29CE484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001B3ull;
// The second hash's seed and mixing multipliers (odd constants with well
// spread bits).
constexpr uint64_t kMixSeed = 0x9E3779B97F4A7C15ull;
constexpr uint64_t kMixWord = 0xBF58476D1CE4E5B9ull;
constexpr uint64_t kMixRound = 0x94D049BB133111EBull;

// Empty input returns the offset basis unchanged. The result is stored in the file as part of the
// key, so changing the constants makes every stored picture unfindable.
uint64_t HashBytesA(const uint8_t* data, size_t size) {
  uint64_t h = kFnvOffset;
  for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * kFnvPrime;
  return h;
}

// A second, unrelated hash: the two together make an accidental match of
// different documents out of the question.
uint64_t HashBytesB(const uint8_t* data, size_t size) {
  // The length goes into the seed because the tail below is padded with zeros: without it, a short
  // input and the same input plus a zero byte would hash alike.
  uint64_t h = kMixSeed ^ size;
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    uint64_t w;
    std::memcpy(&w, data + i, 8);
    h = (h ^ (w * kMixWord)) * kMixRound;
    h ^= h >> 31;
  }
  uint64_t tail = 0;
  // Packs the last 0 to 7 bytes, lowest first. For 11 bytes, the loop above takes one word and
  // this one puts the remaining three at shifts 0, 8 and 16.
  for (size_t k = 0; i < size; ++i, ++k) tail |= uint64_t(data[i]) << (8 * k);
  h = (h ^ (tail * kMixWord)) * kMixRound;
  return h ^ (h >> 29);
}

// Identity of a picture. The document itself is not held, only two hashes and its length, so
// equality here stands in for comparing the SVG bytes.
struct Key {
  uint16_t kind;
  uint64_t hash_a, hash_b;
  uint32_t svg_length;
  int32_t width, height;
  bool operator==(const Key& o) const {
    return kind == o.kind && hash_a == o.hash_a && hash_b == o.hash_b &&
           svg_length == o.svg_length && width == o.width && height == o.height;
  }
};

struct KeyHash {
  size_t operator()(const Key& k) const {
    // Width goes to the upper half and height to the lower, so that 16 × 32 and 32 × 16 of one
    // document differ. The second hash and the length are left to operator==.
    return size_t(k.hash_a ^ (uint64_t(k.width) << 32) ^ uint64_t(k.height) ^ k.kind);
  }
};

Key MakeKey(const char* svg, size_t length, uint16_t kind, int32_t width, int32_t height) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(svg);
  return Key{kind, HashBytesA(bytes, length), HashBytesB(bytes, length), uint32_t(length), width,
             height};
}

// Pixels are held exactly as they go to the file, without a row header or padding of their own.
struct Entry {
  std::vector<uint8_t> pixels;
  uint64_t used = 0;  // order of first use in this run; 0 = only read from the file
};

// Everything but `on` and `write_lock` is guarded by `lock`. When both mutexes are needed,
// `write_lock` is taken first, and `lock` must not be held when calling the flush.
struct Store {
  std::mutex lock;
  std::string path;  // empty: off
  // Whether path is set, read without the lock: every icon drawn asks.
  std::atomic<bool> on{false};
  bool background = false;
  // Set once a read was tried, even if it failed, so a missing or refused file is not opened again
  // at each lookup.
  bool loaded = false;
  bool dirty = false;
  bool writer_running = false;
  uint64_t next_use = 1;
  // Raised by every keep; the writer compares it with an earlier value to tell whether rendering
  // is still going on.
  uint64_t keeps = 0;
  int64_t hits = 0;  // bumped by every keep, for the writer's pause
  std::condition_variable kept;
  std::unordered_map<Key, Entry, KeyHash> entries;
  std::mutex write_lock;  // one writer of the file at a time
};

// Lives until the process ends: a writer thread may still be at work.
Store& TheStore() {
  static Store* store = new Store;
  return *store;
}

// Gate for both finding and keeping. It matches the size limits the parser enforces, so a kept
// picture is not refused for its sides when read back.
bool BitmapFits(const PBitmap& bitmap) {
  return bitmap.pixels != nullptr && bitmap.bytes_per_pixel == 4 && bitmap.width > 0 &&
         bitmap.height > 0 && bitmap.width <= kRenderedIconMaxSide &&
         bitmap.height <= kRenderedIconMaxSide;
}

// Lowest byte first whatever the machine's order: 0x0102 is written as 02 01.
void PutU16(std::vector<uint8_t>& out, uint16_t v) {
  for (int i = 0; i < 2; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void PutU64(std::vector<uint8_t>& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// Little-endian reads that never pass the end.
struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  // Once false it stays false and later reads give 0, so a caller may read a run of fields and
  // check once at the end.
  bool ok = true;
  uint64_t Take(int bytes) {
    // `at` never exceeds `size`, so the subtraction cannot wrap, whereas at + bytes could for a
    // huge count.
    if (!ok || size - at < size_t(bytes)) {
      ok = false;
      return 0;
    }
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= uint64_t(data[at + i]) << (8 * i);
    at += size_t(bytes);
    return v;
  }
  // Points into the caller's buffer without copying, so the result is valid only as long as that
  // buffer.
  const uint8_t* Span(size_t bytes) {
    if (!ok || size - at < bytes) {
      ok = false;
      return nullptr;
    }
    const uint8_t* p = data + at;
    at += bytes;
    return p;
  }
};

// "path\tsize\tmodified\n" for one file; empty when it cannot be seen.
std::string FileStamp(const std::string& path) {
  struct stat st;
  if (path.empty() || path[0] != '/' || stat(path.c_str(), &st) != 0) return {};
  // The time is in nanoseconds, so two builds within one second still differ: 5 s and 7 ns gives
  // 5000000007.
  return path + "\t" + std::to_string(int64_t(st.st_size)) + "\t" +
         std::to_string(int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec) + "\n";
}

// The stamp of the program itself (its own drawing code finishes every
// picture, so a new build renders afresh) and of each rasteriser library
// this process has open; empty when one is not open (nothing rendered,
// nothing to vouch for).
std::string CurrentLibraries() {
  std::string text = FileStamp(platform::ExecutablePath());
  if (text.empty()) return {};
  for (const char* name : kRasterLibraries) {
    // RTLD_NOLOAD yields a handle only if the library is already loaded, so making the stamp never
    // pulls it in. The handle still counts as a reference and needs the dlclose below.
    void* handle = dlopen(name, RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr) return {};
    link_map* map = nullptr;
    const bool found = dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr &&
                       map->l_name != nullptr && map->l_name[0] == '/';
    // Copied before dlclose, because the link map belongs to the loader.
    std::string path = found ? map->l_name : "";
    dlclose(handle);
    const std::string stamp = FileStamp(path);
    if (stamp.empty()) return {};
    text += stamp;
  }
  return text;
}

// The caller holds store.lock. Both finding and keeping call this before touching the map, so
// pictures from the file cannot overwrite newer ones.
void LoadLocked(Store& store) {
  if (store.loaded) return;
  store.loaded = true;
  platform::FileHandle file = platform::OpenFile(store.path.c_str(), 0);
  if (file == platform::kInvalidFile) return;
  std::vector<uint8_t> bytes;
  const int64_t size = platform::FileSize(file);
  // The size is checked before the buffer is made, so an oversized file costs no memory.
  if (size > 0 && size <= kRenderedIconFileReadLimit) {
    bytes.resize(size_t(size));
    if (platform::ReadFile(file, bytes.data(), size) != size) bytes.clear();
  }
  platform::CloseFile(file);
  std::string libraries;
  std::vector<RenderedIconRecord> records;
  // One stale or unreadable stamp discards all records, since they share a single stamp for the
  // whole file.
  if (bytes.empty() || !ParseRenderedIconFile(bytes.data(), bytes.size(), &libraries, &records) ||
      !RenderedIconLibrariesCurrent(libraries))
    return;
  // `used` stays 0, which marks the entry as not needed yet in this run. If a key occurs twice,
  // the later record wins.
  for (RenderedIconRecord& r : records)
    store.entries[Key{r.kind, r.hash_a, r.hash_b, r.svg_length, r.width, r.height}].pixels =
        std::move(r.pixels);
}

// The caller holds store.lock, so the flag is tested and set in one step and at most one writer
// runs. The new thread blocks on that lock until the caller lets go.
void StartWriterLocked(Store& store) {
  if (store.writer_running) return;
  store.writer_running = true;
  std::thread([&store] {
    std::unique_lock<std::mutex> hold(store.lock);
    for (;;) {
      // Waits for rendering to pause, so that one write takes a window's icons.
      for (;;) {
        const uint64_t seen = store.keeps;
        // False means the full pause passed without a keep. With keeps at 0, 100 and 350 ms, each
        // restarts the wait and writing begins at about 650 ms.
        if (!store.kept.wait_for(hold, kQuietBeforeWrite, [&] { return store.keeps != seen; }))
          break;
      }
      // The flush takes this same non-recursive mutex, so holding it here would deadlock.
      hold.unlock();
      FlushRenderedIconStore();
      hold.lock();
      // A keep during the write sets dirty again and earns another round. The check and the
      // clearing of writer_running happen under one hold of the lock, so no keep can slip between
      // them unnoticed.
      if (!store.dirty || store.path.empty()) break;
    }
    store.writer_running = false;
  }).detach();
}

}  // namespace

bool ParseRenderedIconFile(const uint8_t* data, size_t size, std::string* libraries,
                           std::vector<RenderedIconRecord>* records) {
  records->clear();
  libraries->clear();
  Reader in{data, size};
  if (size < kFileHeaderBytes || in.Take(4) != kRenderedIconFileTag ||
      in.Take(4) != kRenderedIconFileVersion)
    return false;
  const uint64_t count = in.Take(4);
  const uint64_t libraries_length = in.Take(4);
  if (!in.ok || libraries_length > kMaxLibrariesText) return false;
  const uint8_t* text = in.Span(size_t(libraries_length));
  // Each record needs its header: a count beyond what the bytes can hold is
  // damage, not a reason to reserve.
  if (!in.ok || count > (size - in.at) / kRecordHeaderBytes) return false;
  libraries->assign(reinterpret_cast<const char*>(text), size_t(libraries_length));
  records->reserve(size_t(count));
  for (uint64_t i = 0; i < count; ++i) {
    RenderedIconRecord r;
    if (in.Take(4) != kRenderedIconRecordTag || in.Take(2) != kRenderedIconRecordVersion)
      return false;
    r.kind = uint16_t(in.Take(2));
    r.hash_a = in.Take(8);
    r.hash_b = in.Take(8);
    r.svg_length = uint32_t(in.Take(4));
    // A stored value of 0x80000000 or more turns negative here and is refused by the range check
    // below.
    r.width = int32_t(uint32_t(in.Take(4)));
    r.height = int32_t(uint32_t(in.Take(4)));
    const uint64_t pixel_bytes = in.Take(4);
    const uint64_t checksum = in.Take(8);
    // The sides are bounded before the product is compared, and it is computed in 64 bits, so it
    // cannot overflow. A 16 × 16 picture must state 1024 bytes.
    if (!in.ok ||
        (r.kind != kRenderedIconFitted && r.kind != kRenderedIconFile &&
         r.kind != kRenderedIconThemePng) ||
        r.width <= 0 || r.height <= 0 || r.width > kRenderedIconMaxSide ||
        r.height > kRenderedIconMaxSide ||
        pixel_bytes != uint64_t(r.width) * uint64_t(r.height) * 4)
      return false;
    const uint8_t* pixels = in.Span(size_t(pixel_bytes));
    // The checksum covers the pixels only; the header fields are held to the checks above.
    if (!in.ok || HashBytesB(pixels, size_t(pixel_bytes)) != checksum) return false;
    r.pixels.assign(pixels, pixels + pixel_bytes);
    records->push_back(std::move(r));
  }
  // Bytes after the last record: not a file this program wrote.
  if (in.at != size) {
    records->clear();
    return false;
  }
  return true;
}

// Must mirror the parser field by field. Each record's pixels have to be width × height × 4 bytes,
// or the parser refuses the whole file.
std::vector<uint8_t> FormatRenderedIconFile(const std::string& libraries,
                                            const std::vector<RenderedIconRecord>& records) {
  std::vector<uint8_t> out;
  PutU32(out, kRenderedIconFileTag);
  PutU32(out, kRenderedIconFileVersion);
  PutU32(out, uint32_t(records.size()));
  PutU32(out, uint32_t(libraries.size()));
  out.insert(out.end(), libraries.begin(), libraries.end());
  for (const RenderedIconRecord& r : records) {
    PutU32(out, kRenderedIconRecordTag);
    PutU16(out, kRenderedIconRecordVersion);
    PutU16(out, r.kind);
    PutU64(out, r.hash_a);
    PutU64(out, r.hash_b);
    PutU32(out, r.svg_length);
    PutU32(out, uint32_t(r.width));
    PutU32(out, uint32_t(r.height));
    PutU32(out, uint32_t(r.pixels.size()));
    PutU64(out, HashBytesB(r.pixels.data(), r.pixels.size()));
    out.insert(out.end(), r.pixels.begin(), r.pixels.end());
  }
  return out;
}

// Works from the paths inside the stamp and stat alone, so a file can be accepted while the
// rasteriser libraries are still unopened.
bool RenderedIconLibrariesCurrent(const std::string& libraries) {
  if (libraries.empty()) return false;
  size_t at = 0;
  while (at < libraries.size()) {
    const size_t end = libraries.find('\n', at);
    if (end == std::string::npos) return false;
    const std::string line = libraries.substr(at, end - at);
    at = end + 1;
    const size_t tab1 = line.find('\t');
    // Without a first tab, npos + 1 would wrap to 0 and search from the start, so npos is passed
    // on instead.
    const size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
    if (tab2 == std::string::npos) return false;
    const std::string path = line.substr(0, tab1);
    struct stat st;
    if (path.empty() || path[0] != '/' || stat(path.c_str(), &st) != 0) return false;
    const std::string now = std::to_string(int64_t(st.st_size)) + "\t" +
                            std::to_string(int64_t(st.st_mtim.tv_sec) * 1000000000 +
                                           st.st_mtim.tv_nsec);
    // Size and time are compared as text, so they must be formatted exactly as FileStamp does.
    if (line.compare(tab1 + 1, std::string::npos, now) != 0) return false;
  }
  return true;
}

void EnableRenderedIconStore(const std::string& folder, bool background_writes) {
  Store& store = TheStore();
  std::lock_guard<std::mutex> hold(store.lock);
  store.path = folder.empty() ? std::string() : folder + "/" + kFileName;
  store.on.store(!store.path.empty(), std::memory_order_release);
  store.background = background_writes;
  // Makes the next find or keep read the new path's file. Pictures kept but not yet flushed are
  // dropped with the map.
  store.loaded = false;
  store.dirty = false;
  store.entries.clear();
}

std::string DefaultRenderedIconFolder() {
  const std::string base = platform::BaseDirectory("XDG_CACHE_HOME", ".cache");
  // A relative base gives an empty folder, which turns the store off when passed to
  // EnableRenderedIconStore.
  return base.empty() || base[0] != '/' ? std::string() : base + "/quorl";
}

std::string RenderedIconStorePath() {
  Store& store = TheStore();
  std::lock_guard<std::mutex> hold(store.lock);
  return store.path;
}

bool FindRenderedIcon(const char* svg, size_t length, uint16_t kind, PBitmap& bitmap) {
  if (svg == nullptr || length == 0 || !BitmapFits(bitmap)) return false;
  Store& store = TheStore();
  // Spares hashing the document when the store is off. The path is tested again under the lock
  // because the store may be switched off in between.
  if (!store.on.load(std::memory_order_acquire)) return false;
  const Key key = MakeKey(svg, length, kind, bitmap.width, bitmap.height);
  std::lock_guard<std::mutex> hold(store.lock);
  if (store.path.empty()) return false;
  LoadLocked(store);
  auto it = store.entries.find(key);
  // The size comparison guards the memcpy against writing a different number of bytes than the
  // bitmap holds.
  if (it == store.entries.end() || it->second.pixels.size() != size_t(bitmap.ByteSize()))
    return false;
  std::memcpy(bitmap.pixels, it->second.pixels.data(), it->second.pixels.size());
  // Only the first use sets the number; later hits leave the order alone.
  if (it->second.used == 0) it->second.used = store.next_use++;
  ++store.hits;
  return true;
}

void KeepRenderedIcon(const char* svg, size_t length, uint16_t kind, const PBitmap& bitmap) {
  if (svg == nullptr || length == 0 || !BitmapFits(bitmap)) return;
  Store& store = TheStore();
  if (!store.on.load(std::memory_order_acquire)) return;
  const Key key = MakeKey(svg, length, kind, bitmap.width, bitmap.height);
  std::lock_guard<std::mutex> hold(store.lock);
  if (store.path.empty()) return;
  LoadLocked(store);
  // An existing entry for the key gets new pixels but keeps its place in the order of use.
  Entry& entry = store.entries[key];
  entry.pixels.assign(bitmap.pixels, bitmap.pixels + bitmap.ByteSize());
  if (entry.used == 0) entry.used = store.next_use++;
  store.dirty = true;
  ++store.keeps;
  store.kept.notify_all();
  if (store.background) StartWriterLocked(store);
}

bool FlushRenderedIconStore() {
  Store& store = TheStore();
  std::lock_guard<std::mutex> writing(store.write_lock);
  std::string path;
  std::vector<RenderedIconRecord> records;
  {
    // The pixels are copied into `records` in this block, because the pointers in `order` are good
    // only while the lock keeps the map still.
    std::lock_guard<std::mutex> hold(store.lock);
    if (store.path.empty() || !store.dirty) return true;
    // Cleared together with taking the snapshot, so a keep that arrives during the write marks the
    // store dirty again.
    store.dirty = false;
    path = store.path;
    // Pictures of this run first, in the order they were used; older ones
    // fill what the bound leaves.
    std::vector<std::pair<const Key*, const Entry*>> order;
    for (const auto& [key, entry] : store.entries) order.emplace_back(&key, &entry);
    std::sort(order.begin(), order.end(), [](const auto& x, const auto& y) {
      // Unused entries count as the largest number and sort last: uses 3, 0, 1 come out as 1, 3,
      // 0.
      const uint64_t ux = x.second->used ? x.second->used : UINT64_MAX;
      const uint64_t uy = y.second->used ? y.second->used : UINT64_MAX;
      return ux < uy;
    });
    // Reserves the longest stamp allowed, since the real one is made only after the lock is
    // released.
    int64_t total = int64_t(kFileHeaderBytes + kMaxLibrariesText);
    for (const auto& [key, entry] : order) {
      const int64_t bytes = int64_t(kRecordHeaderBytes + entry->pixels.size());
      // Skips rather than stops, so a smaller picture further on can still fit. From 4112 bytes,
      // three 512 × 512 pictures of 1048624 bytes reach 3149984; a fourth would make 4198608,
      // above 4194304.
      if (total + bytes > kRenderedIconFileWriteLimit) continue;
      total += bytes;
      records.push_back(RenderedIconRecord{key->kind, key->hash_a, key->hash_b, key->svg_length,
                                           key->width, key->height, entry->pixels});
    }
  }
  const std::string libraries = CurrentLibraries();
  if (libraries.empty() || libraries.size() > kMaxLibrariesText) return false;
  const std::vector<uint8_t> bytes = FormatRenderedIconFile(libraries, records);
  std::error_code ec;
  // The error code form does not throw for a file system error.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  return platform::WriteFileReplacing(path.c_str(), bytes.data(), int64_t(bytes.size()));
}

int64_t RenderedIconStoreHits() {
  Store& store = TheStore();
  std::lock_guard<std::mutex> hold(store.lock);
  return store.hits;
}

// One of the libraries being loaded is enough for true, unlike the stamp, which needs them all.
bool RasterLibrariesOpen() {
  for (const char* name : kRasterLibraries)
    if (platform::LibraryLoaded(name)) return true;
  return false;
}
