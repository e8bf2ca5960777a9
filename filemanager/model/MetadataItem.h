#pragma once

#include <cstdint>

// One value handed to a metadata writer (or received from a metadata
// extractor): the tag's name, its kind word and its eight value bytes.
struct MetadataItem {
  static constexpr int32_t kNameSize = 64;

  char name[kNameSize];  // cut to 63 bytes and a NUL
  int16_t kind;          // low four bits: 1 text, 2 integer, 3 double
  union {
    int64_t integer;
    double real;
    const char* text;  // owned (malloc) for kind 1 made by SetString; lent otherwise
  } value;

  void SetInteger(const char* item_name, int64_t v, int16_t type_code);
  void SetDouble(const char* item_name, double v, int16_t type_code);
  // The text is referenced, not copied: it must outlive the item's use.
  void SetStringRef(const char* item_name, const char* text, int16_t type_code);
  // Stores a malloc'd copy of the text (null stays null); whoever consumes
  // the item frees it when the kind's low four bits are 1.
  void SetString(const char* item_name, const char* text, int16_t type_code);

 private:
  void SetName(const char* item_name);
};

// A metadata writer: writes one item into the file at the path. 0 when
// written; -4 when it does not handle a tag of that name and type; -1 when
// the file could not be written.
using TagWriterFunction = int32_t (*)(const char* path, MetadataItem* item);

constexpr int32_t kTagWriterNotHandled = -4;

// The first bytes of a UTF-8 text that fit in max_bytes without splitting a
// character: the byte count to keep.
int32_t Utf8PrefixLength(const char* text, int32_t max_bytes);

// A growable array of items while an extractor collects them. Detach hands
// over one malloc'd block of exactly Count() items; without it the
// destructor frees the collected texts too.
class MetadataItemArray {
 public:
  static constexpr int32_t kGrowStep = 128;

  MetadataItemArray() = default;
  ~MetadataItemArray();
  MetadataItemArray(const MetadataItemArray&) = delete;
  MetadataItemArray& operator=(const MetadataItemArray&) = delete;

  // False when memory ran out (the array is unchanged).
  bool Reserve(int32_t capacity, bool force = false);
  bool Append(const MetadataItem& item);
  // Copies the item in at the index, moving the later ones up; a negative
  // index or one beyond the count appends.
  bool InsertAt(const MetadataItem& item, int32_t index);
  MetadataItem* Add();  // a zeroed item at the end, or null
  int32_t Count() const { return count_; }
  MetadataItem* Items() { return items_; }
  const MetadataItem& operator[](int32_t i) const { return items_[i]; }

  // 0 with the block (null for no items) and the count; -3 when the block
  // cannot be allocated (the items stay in the array).
  int32_t Detach(MetadataItem** items, int32_t* count);

 private:
  MetadataItem* items_ = nullptr;  // aligned to 32 bytes inside raw_
  void* raw_ = nullptr;
  int32_t count_ = 0;
  int32_t capacity_ = 0;
};

// Frees the texts of kind 1 and the block of an item array from an extractor.
void FreeMetadataItems(MetadataItem* items, int32_t count);
