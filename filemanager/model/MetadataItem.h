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
    const char* text;  // not owned by the item
  } value;

  void SetInteger(const char* item_name, int64_t v, int16_t type_code);
  void SetDouble(const char* item_name, double v, int16_t type_code);
  // The text is referenced, not copied: it must outlive the item's use.
  void SetStringRef(const char* item_name, const char* text, int16_t type_code);

 private:
  void SetName(const char* item_name);
};

// A metadata writer: writes one item into the file at the path. 0 when
// written; -4 when it does not handle a tag of that name and type; -1 when
// the file could not be written.
using TagWriterFunction = int32_t (*)(const char* path, MetadataItem* item);

constexpr int32_t kTagWriterNotHandled = -4;
