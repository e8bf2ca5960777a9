#pragma once

#include <climits>
#include <cstdint>

#include "filemanager/model/MetadataItem.h"

class FileRecord;
class PString;

// One user-settable option of an extractor. Arrays of options end at an
// option whose spec is null.
struct ExtractorOption {
  const char* spec;  // e.g. "VALUEEDIT;Thumbnail vertical resolution;64;512;1;10;%d;lines"
  const char* tooltip;
  int32_t id;
  int32_t value;
  int32_t kind;  // 2: wide holds an int64, 3: a double
  union {
    int64_t integer;
    double real;
  } wide;
};

enum : uint8_t { kExtractorContent = 0, kExtractorMetadata = 1, kExtractorTagWriter = 2 };
// The first revision of an extractor, as its `version` stores it (the upper
// 16 bits count).
constexpr int32_t kExtractorVersion1 = 0x10000;

// A content extractor: 0 with a malloc'd blob (int32 code first) that the
// caller frees; it may end early when *stop is set. Any other answer is a
// failure, and kExtractCutOff the one that is remembered: the file took more
// than the bounds of its extraction allow (time, memory, drawing cost), so it
// keeps no content and is not tried again until it changes.
constexpr int32_t kExtractCutOff = -5;
// The kind of the "Content" tag that holds a content extractor's blob.
constexpr uint16_t kContentKind = 0xB804;
using ContentExtractFunction = int32_t (*)(const char* path, void** blob, int32_t* length,
                                           const uint8_t* stop);
// A metadata extractor: 0 with a malloc'd array of items that the caller
// frees, together with the texts of items of type 1.
using MetadataExtractFunction = int32_t (*)(const char* path, MetadataItem** items, int32_t* count);

// The record of one extractor, kept in static arrays ended by a record with a
// null name. `masks` is replaced by the masks of the extractor's settings file.
struct ExtractorDescriptor {
  const char* name;
  const void* reserved;
  const char* description;
  const char* display_template;
  const char* masks;  // ';'-separated
  uint8_t kind;
  int32_t version;  // the upper 16 bits count
  void* extract;  // a ContentExtractFunction, MetadataExtractFunction or TagWriterFunction by kind
  ExtractorOption* options;
};

// Sum of the option values, or-ed with the version's upper 16 bits; the value
// of the "_Vc" and "_Vm" tags. 0 for no descriptor.
int32_t ExtractorSignature(const ExtractorDescriptor* descriptor);
bool ExtractorMatchesRecord(const ExtractorDescriptor* descriptor, const FileRecord* record,
                            bool want_metadata);
bool ExtractorMatchesName(const ExtractorDescriptor* descriptor, const char* name);

// Runs the extractor for the record and stores its result as tags. True when
// the work is done (also when *stop asked it to end): no further extractor is
// to be tried. False when the extractor does not apply or failed.
bool ExtractContentTag(const ExtractorDescriptor* descriptor, FileRecord* record,
                       const uint8_t* stop);
bool ExtractMetadataTags(const ExtractorDescriptor* descriptor, FileRecord* record,
                         const uint8_t* stop);

// Replaces the pixels of an 'RGB ' blob (code, int16 width and height, the
// pixels) by a JPEG when that is smaller; other blobs stay as they are.
// False, with the blob unchanged, when the JPEG could not be held whole
// (memory ran out, or it outgrew memory_limit bytes): the extraction then
// fails rather than store a cut picture.
bool CompressThumbnail(void*& blob, int32_t& length, int32_t memory_limit = INT32_MAX);

// <documents>/Quorl/Settings/<name>.settings: 'ExSe', int16 1, masks, option
// count and the options' values.
void LoadExtractorSettings(ExtractorDescriptor* descriptor);
// Replaces the masks with a copy of `masks`, kept until the process ends
// (readers may still hold the previous text).
void SetExtractorMasks(ExtractorDescriptor* descriptor, const PString& masks);
// Counts the masks set by SetExtractorMasks, so that what was matched
// against the earlier masks is known to be out of date.
uint64_t ExtractorMasksGeneration();
// Whether every mask is an ending ("*.ext", no other wildcard): a name's
// match then depends only on its text from its first '.' on.
bool ExtractorMasksAreEndings(const ExtractorDescriptor* descriptor);
void SaveExtractorSettings(const ExtractorDescriptor* descriptor);
