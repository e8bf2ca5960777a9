/*
 * Matches file names against an extractor's masks, runs the extractor's function and stores what
 * it yields as tags on the file's record. ExtractContentTag and ExtractMetadataTags are the two
 * entry points for a run; both also write a signature built from the extractor's version and
 * option values, and raw RGB pictures pass through CompressThumbnail before they are stored. Masks
 * and options are loaded from and saved to one settings file per extractor. Three pieces of state
 * are shared across extractors: the kept mask strings, a counter that grows with each mask change,
 * and a mutex-guarded copy of the settings bytes last seen on disk.
 */
#include "filemanager/model/Extractor.h"

#include <stb/stb_image_write.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "filemanager/model/FileRecord.h"
#include "filemanager/model/FolderStore.h"
#include "framework/storage/FileHelpers.h"
#include "framework/storage/PBuffer.h"
#include "framework/storage/PFile.h"
#include "framework/support/FourCC.h"
#include "framework/support/PStringList.h"

namespace {

constexpr uint32_t kSettingsChunk = ChunkTag("ExSe");
constexpr int32_t kRgbCode = int32_t(FrameworkTag("RGB "));
constexpr int32_t kJpegCode = int32_t(FrameworkTag("JPG "));
constexpr uint16_t kSignatureKind = 0xC802;

// stb's writer hands the JPEG over in pieces. A piece that does not fit
// marks the whole picture as lost: a JPEG with a gap must never be stored.
struct JpegSink {
  PBuffer buffer{65536};
  int32_t limit = INT32_MAX;
  bool failed = false;
};

// Once a piece fails, later ones are dropped too, even if they would fit, so the buffer never
// holds a picture with a hole in it.
void AppendToBuffer(void* context, void* data, int size) {
  auto* sink = static_cast<JpegSink*>(context);
  if (sink->failed || size <= 0) return;
  PBuffer& buffer = sink->buffer;
  // The sum is taken in 64 bits so that it cannot wrap before it is compared with the limit.
  const int64_t end = int64_t(buffer.Position()) + size;
  if (end > sink->limit || !buffer.Reserve(int32_t(end), 16384)) {
    sink->failed = true;
    return;
  }
  buffer.WriteBytes(data, size);
  if (buffer.Position() != end) sink->failed = true;
}

}  // namespace

// Turns a raw RGB picture into a JPEG inside the same allocation. The blob starts with a 4-byte
// code and two 16-bit sizes, with pixels from byte 8. True means the blob can be used, whether or
// not it was changed; false means encoding failed, and the blob is then untouched and still the
// caller's to free.
bool CompressThumbnail(void*& blob, int32_t& length, int32_t memory_limit) {
  if (length < 8) return true;
  auto* bytes = static_cast<uint8_t*>(blob);
  int32_t code;
  int16_t width, height;
  memcpy(&code, bytes, 4);
  memcpy(&width, bytes + 4, 2);
  memcpy(&height, bytes + 6, 2);
  if (code != kRgbCode || width <= 0 || height <= 0) return true;
  // A 2x2 picture needs 2 * 2 * 3 + 8 = 20 bytes; a shorter blob is left alone, since the encoder
  // would read past its end.
  if (int64_t(width) * height * 3 + 8 > length) return true;
  JpegSink sink;
  sink.limit = memory_limit;
  if (!stbi_write_jpg_to_func(AppendToBuffer, &sink, width, height, 3, bytes + 8, 90) ||
      sink.failed)
    return false;
  const int32_t n = sink.buffer.Position();
  // A JPEG that would not make the blob smaller is thrown away and the raw pixels stay. This also
  // guarantees that the copy below fits.
  if (n <= 0 || n + 8 >= length) return true;
  // Overwriting the pixels is possible only now that the encoder has finished reading them. Width
  // and height at bytes 4 to 7 stay valid for the JPEG.
  memcpy(bytes + 8, sink.buffer.Data(), size_t(n));
  memcpy(bytes, &kJpegCode, 4);
  length = n + 8;
  return true;
}

namespace {

PString SettingsPath(const ExtractorDescriptor* d) {
  return QuorlDocumentsFolder() + "/Settings/" + PString(d->name).ToFileName() + ".settings";
}

// Masks read from settings files live until the program ends: descriptors
// point at them.
PStringList& KeptMasks() {
  static PStringList masks;
  return masks;
}

}  // namespace

// The low bits come from the sum of the option values, the high half from the version. With
// version 0x00020001 and option values 1 and 3 the result is 0x00020004. The option array ends at
// the first entry without a spec.
int32_t ExtractorSignature(const ExtractorDescriptor* d) {
  if (!d) return 0;
  uint32_t sum = 0;
  for (const ExtractorOption* o = d->options; o && o->spec; o++) sum += uint32_t(o->value);
  return int32_t(sum | (uint32_t(d->version) & 0xFFFF0000u));
}

namespace {

// Folds ASCII letters only; other bytes, such as those of accented letters, must be equal.
bool SameLetterNoCase(char a, char b) {
  if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
  if (b >= 'A' && b <= 'Z') b = char(b - 'A' + 'a');
  return a == b;
}

// Whether a mask (`length` bytes, no ';') is an ending: "*.ext" with no
// other wildcard.
bool IsEndingMask(const char* mask, size_t length) {
  return length >= 2 && mask[0] == '*' && mask[1] == '.' &&
         std::memchr(mask + 1, '*', length - 1) == nullptr &&
         std::memchr(mask + 1, '?', length - 1) == nullptr;
}

// Calls `visit` (mask, length) with each non-empty mask of a ';'-separated
// list until it answers true; whether one did.
template <typename Visit>
bool AnyMask(const char* masks, Visit visit) {
  // Empty entries are skipped, so "*.a;;*.b" gives two visits, and a null list gives none.
  for (const char* mask = masks; mask;) {
    const char* end = std::strchr(mask, ';');
    const size_t length = end ? size_t(end - mask) : std::strlen(mask);
    if (length > 0 && visit(mask, length)) return true;
    mask = end ? end + 1 : nullptr;
  }
  return false;
}

// Whether one mask matches the name. A listing asks this of every file for
// every extractor, so nothing is allocated: an ending is compared in place,
// anything else matched as a wildcard from a copy on the stack.
bool MaskMatches(const char* mask, size_t length, const char* name, size_t name_length) {
  if (IsEndingMask(mask, length)) {
    const size_t ending = length - 1;  // ".ext"
    if (name_length < ending) return false;
    // For "*.jpg" and "A.JPG" the ending is 4 bytes, so the tail compared is ".JPG". The length
    // check above keeps this pointer from falling before the name.
    const char* tail = name + name_length - ending;
    for (size_t i = 0; i < ending; i++)
      if (!SameLetterNoCase(mask[1 + i], tail[i])) return false;
    return true;
  }
  char copy[256];
  // The mask is a slice of a longer list, so it needs its own terminator. Up to 255 bytes fit on
  // the stack; a longer mask is the one case that allocates.
  if (length < sizeof copy) {
    std::memcpy(copy, mask, length);
    copy[length] = '\0';
    return MatchWildcard(copy, name);
  }
  return MatchWildcard(std::string(mask, length).c_str(), name);
}

}  // namespace

bool ExtractorMatchesName(const ExtractorDescriptor* d, const char* name) {
  if (!d || !d->masks || !name) return false;
  const size_t name_length = std::strlen(name);
  return AnyMask(d->masks, [&](const char* mask, size_t length) {
    return MaskMatches(mask, length, name, name_length);
  });
}

bool ExtractorMatchesRecord(const ExtractorDescriptor* d, const FileRecord* record,
                            bool want_metadata) {
  if (!d || !record) return false;
  if (d->kind != (want_metadata ? kExtractorMetadata : kExtractorContent)) return false;
  return ExtractorMatchesName(d, record->CurrentName().Text());
}

// The stop byte is set by another thread (a worker queue's owner).
static bool StopRequested(const uint8_t* stop) {
  return stop && __atomic_load_n(stop, __ATOMIC_ACQUIRE) != 0;
}

// True means the record is dealt with or the run was stopped; false means the extractor did not
// apply or failed. A stopped run leaves the tags as they were, so a partial result is never
// recorded.
bool ExtractContentTag(const ExtractorDescriptor* d, FileRecord* record, const uint8_t* stop) {
  if (!ExtractorMatchesRecord(d, record, false) || !d->extract) return false;
  auto extract = reinterpret_cast<ContentExtractFunction>(d->extract);
  void* blob = nullptr;
  int32_t length = 0;
  const int32_t result = extract(record->GetPath().Text(), &blob, &length, stop);
  const bool stopped = StopRequested(stop);
  if (result != 0) {
    free(blob);
    // A cut-off counts as the extractor's own answer only if no stop was asked for. The signature
    // is then written without any content.
    if (result == kExtractCutOff && !stopped) {
      // Content of the file as it was before is not this file's.
      record->RemoveTag("Content");
      record->SetIntTag("_Vc", kSignatureKind, ExtractorSignature(d));
      return true;
    }
    return stopped;
  }
  if (stopped) {
    free(blob);
    return true;
  }
  // Compression comes before the signature, so a failure here leaves the record unmarked.
  if (blob && length > 0 && !CompressThumbnail(blob, length)) {
    free(blob);
    return false;
  }
  record->SetIntTag("_Vc", kSignatureKind, ExtractorSignature(d));
  if (blob && length > 0) record->SetBlobTag("Content", kContentKind, blob, length);
  free(blob);
  return true;
}

// Works like ExtractContentTag, but the metadata function is not handed the stop byte, so a stop
// takes effect only after it returns.
bool ExtractMetadataTags(const ExtractorDescriptor* d, FileRecord* record, const uint8_t* stop) {
  if (!ExtractorMatchesRecord(d, record, true) || !d->extract) return false;
  auto extract = reinterpret_cast<MetadataExtractFunction>(d->extract);
  MetadataItem* items = nullptr;
  int32_t count = 0;
  if (extract(record->GetPath().Text(), &items, &count) != 0) {
    free(items);
    return false;
  }
  // Texts of kind 1 belong to the caller and are freed one by one, before the array that points to
  // them. Texts of kind 0 are not freed.
  auto free_texts = [&]() {
    for (int32_t i = 0; i < count; i++)
      if ((items[i].kind & 0xF) == 1) free(const_cast<char*>(items[i].value.text));
  };
  if (StopRequested(stop)) {
    free_texts();
    free(items);
    return true;
  }
  record->SetIntTag("_Vm", kSignatureKind, ExtractorSignature(d));
  for (int32_t i = 0; i < count; i++) {
    const MetadataItem& item = items[i];
    // Sets 0x800 and flips the top bit: kind 0x0002 becomes 0x8802. For texts, the 0x1001 added
    // below turns both kind 0 and kind 1 into 0x9801.
    const uint16_t w = uint16_t((uint16_t(item.kind) | 0x800) ^ 0x8000);
    switch (item.kind & 0xF) {
      case 2:
        record->SetIntTag(item.name, w, item.value.integer);
        break;
      case 3:
        record->SetDoubleTag(item.name, uint16_t(w & ~0xC), item.value.real);
        break;
      case 0:
      case 1:
        if (item.value.text) record->SetStringTag(item.name, uint16_t(w | 0x1001), item.value.text);
        break;
      default:
        break;
    }
  }
  free_texts();
  free(items);
  return true;
}

namespace {
std::atomic<uint64_t> g_masks_generation{0};
}  // namespace

// Older mask strings are kept rather than replaced, so a pointer taken from the descriptor earlier
// stays valid.
void SetExtractorMasks(ExtractorDescriptor* d, const PString& masks) {
  if (!d) return;
  auto* kept = new PString(masks);
  KeptMasks().AddItem(kept);
  d->masks = kept->Text();
  // Raised after the new pointer is in place, so a changed number means the new masks can already
  // be read.
  g_masks_generation.fetch_add(1);
}

uint64_t ExtractorMasksGeneration() {
  return g_masks_generation.load();
}

// The visitor looks for a counterexample: the first mask that is not a plain ending makes the
// answer false. No descriptor or no masks gives true.
bool ExtractorMasksAreEndings(const ExtractorDescriptor* d) {
  return !d || !AnyMask(d->masks, [](const char* mask, size_t length) {
    return !IsEndingMask(mask, length);
  });
}

namespace {

// Each extractor's settings file as last read or written, by path: one that
// is unchanged is not written over another process's changes.
std::mutex& SavedSettingsLock() {
  static std::mutex lock;
  return lock;
}
std::unordered_map<std::string, std::string>& SavedSettings() {
  static std::unordered_map<std::string, std::string> saved;
  return saved;
}

// The layout must stay in step with LoadExtractorSettings. An option takes 9 bytes, or 17 when its
// kind is 2 or 3 and a wide value follows. The same bytes serve as the key for telling whether
// anything changed.
std::string ExtractorSettingsBytes(const ExtractorDescriptor* d) {
  PBuffer buffer(512);
  buffer.WriteUInt32(kSettingsChunk);
  buffer.WriteInt16(1);
  buffer.WriteText(d->masks);
  int16_t count = 0;
  for (const ExtractorOption* o = d->options; o && o->spec; o++) count++;
  buffer.WriteInt16(count);
  for (const ExtractorOption* o = d->options; o && o->spec; o++) {
    buffer.WriteInt32(o->id);
    buffer.WriteUInt8(uint8_t(o->kind));
    buffer.WriteInt32(o->value);
    if (uint8_t(o->kind) == 2) buffer.WriteInt64(o->wide.integer);
    if (uint8_t(o->kind) == 3) buffer.WriteDouble(o->wide.real);
  }
  return std::string(reinterpret_cast<const char*>(buffer.Data()), size_t(buffer.Position()));
}

void NoteExtractorSettings(const ExtractorDescriptor* d, std::string bytes) {
  std::lock_guard<std::mutex> guard(SavedSettingsLock());
  SavedSettings()[SettingsPath(d).Text()] = std::move(bytes);
}

}  // namespace

// A missing file or an unexpected header leaves the descriptor as it is and notes nothing.
void LoadExtractorSettings(ExtractorDescriptor* d) {
  if (!d || !d->name) return;
  PBuffer buffer;
  if (buffer.ReadFromFile(SettingsPath(d)) != kOk) return;
  if (buffer.ReadUInt32() != kSettingsChunk || buffer.ReadInt16() != 1) return;
  // What was taken from the file, noted however the reading ends.
  struct Noted {
    const ExtractorDescriptor* d;
    // Notes the descriptor's state written out afresh, not the raw file bytes, so that
    // SaveExtractorSettings compares like with like.
    ~Noted() { NoteExtractorSettings(d, ExtractorSettingsBytes(d)); }
  } noted{d};
  PString masks = buffer.ReadString();
  // Equal masks are not set again, which spares a kept string and a needless step of the
  // generation counter.
  if (!d->masks || masks != d->masks) SetExtractorMasks(d, masks);
  if (buffer.Remaining() <= 0) return;
  const int32_t count = buffer.ReadInt16();
  for (int32_t i = 0; i < count && d->options && buffer.Remaining() > 0; i++) {
    const int32_t id = buffer.ReadInt32();
    const uint8_t kind = buffer.ReadUInt8();
    const int32_t value = buffer.ReadInt32();
    ExtractorOption* option = nullptr;
    for (ExtractorOption* o = d->options; o->spec; o++)
      if (o->id == id) {
        option = o;
        break;
      }
    int64_t wide = 0;
    double real = 0;
    // The wide value is read even when no option has this id; otherwise the next entry would be
    // read from the wrong position.
    if (kind == 2) wide = buffer.ReadInt64();
    if (kind == 3) real = buffer.ReadDouble();
    if (!option) continue;
    option->value = value;
    if (kind == 2) option->wide.integer = wide;
    if (kind == 3) option->wide.real = real;
  }
}


void SaveExtractorSettings(const ExtractorDescriptor* d) {
  if (!d || !d->name) return;
  std::string bytes = ExtractorSettingsBytes(d);
  const PString path = SettingsPath(d);
  {
    // The guard must end with this block: NoteExtractorSettings locks the same mutex, which is not
    // recursive.
    std::lock_guard<std::mutex> guard(SavedSettingsLock());
    auto saved = SavedSettings().find(path.Text());
    if (saved != SavedSettings().end() && saved->second == bytes) return;
  }
  CreateDirectoryPath((QuorlDocumentsFolder() + "/Settings").Text());
  // Bytes are noted only after a successful write, so a failed save is tried again next time.
  if (WriteFileBytes(path.Text(), bytes.data(), int32_t(bytes.size())) >= 0)
    NoteExtractorSettings(d, std::move(bytes));
}
