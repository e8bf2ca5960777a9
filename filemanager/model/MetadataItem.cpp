/*
 * Fills named, typed values and keeps them in a growing array aligned to 32 bytes. Items are
 * copied as raw bytes, so a text pointer travels with its item and must have one owner: the array
 * frees it when destroyed or, after Detach, FreeMetadataItems does. Both free only texts whose
 * kind has 1 in its low four bits.
 */
#include "filemanager/model/MetadataItem.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

int32_t Utf8PrefixLength(const char* text, int32_t max_bytes) {
  if (!text || max_bytes <= 0) return 0;
  const auto* s = reinterpret_cast<const uint8_t*>(text);
  int32_t n = int32_t(strnlen(text, size_t(max_bytes)));
  // Reading s[n] is within the text: with no NUL in the first max_bytes bytes, the terminator is
  // there or later. For bytes 61 C3 A9 and a limit of 2, s[2] continues a character, so the result
  // is 1.
  if (n < max_bytes || s[n] == 0) return n;
  // Cut before a continuation byte: back to the lead byte of that character.
  while (n > 0 && (s[n] & 0xC0) == 0x80) n--;
  return n;
}

void MetadataItem::SetName(const char* item_name) {
  // A name cut inside a character would be an invalid tag name.
  const size_t n = size_t(Utf8PrefixLength(item_name, kNameSize - 1));
  if (n) memcpy(name, item_name, n);
  name[n] = 0;
}

void MetadataItem::SetInteger(const char* item_name, int64_t v, int16_t type_code) {
  SetName(item_name);
  kind = type_code;
  value.integer = v;
}

void MetadataItem::SetDouble(const char* item_name, double v, int16_t type_code) {
  SetName(item_name);
  kind = type_code;
  value.real = v;
}

// Stores the pointer itself, where SetString stores a copy.
void MetadataItem::SetStringRef(const char* item_name, const char* text, int16_t type_code) {
  SetName(item_name);
  kind = type_code;
  value.text = text;
}

void MetadataItem::SetString(const char* item_name, const char* text, int16_t type_code) {
  SetName(item_name);
  kind = type_code;
  value.text = text ? strdup(text) : nullptr;
}

MetadataItemArray::~MetadataItemArray() {
  for (int32_t i = 0; i < count_; i++)
    if ((items_[i].kind & 0xF) == 1) free(const_cast<char*>(items_[i].value.text));
  free(raw_);
}

bool MetadataItemArray::Reserve(int32_t capacity, bool force) {
  if (!force && capacity_ >= capacity) return true;
  if (capacity < count_) return false;
  // The 31 spare bytes leave room to round up: 0x1008 becomes 0x1020. Only raw_ can be passed to
  // free.
  void* raw = malloc(size_t(capacity) * sizeof(MetadataItem) + 31);
  if (!raw) return false;
  auto* aligned =
      reinterpret_cast<MetadataItem*>((reinterpret_cast<uintptr_t>(raw) + 31) & ~uintptr_t(31));
  if (count_ > 0) memcpy(aligned, items_, size_t(count_) * sizeof(MetadataItem));
  free(raw_);
  raw_ = raw;
  items_ = aligned;
  capacity_ = capacity;
  return true;
}

MetadataItem* MetadataItemArray::Add() {
  if (count_ >= capacity_ && !Reserve(capacity_ + kGrowStep)) return nullptr;
  MetadataItem* item = &items_[count_++];
  memset(item, 0, sizeof(MetadataItem));
  return item;
}

bool MetadataItemArray::Append(const MetadataItem& item) {
  MetadataItem* slot = Add();
  if (!slot) return false;
  *slot = item;
  return true;
}

bool MetadataItemArray::InsertAt(const MetadataItem& item, int32_t index) {
  if (index < 0 || index >= count_) return Append(item);
  if (!Add()) return false;
  // Add has already raised count_: inserting at 1 among 3 items moves 2.
  memmove(&items_[index + 1], &items_[index], size_t(count_ - 1 - index) * sizeof(MetadataItem));
  items_[index] = item;
  return true;
}

// Copies into a plain block that free accepts. Setting count_ to 0 hands the texts over; on -3 the
// array keeps everything.
int32_t MetadataItemArray::Detach(MetadataItem** items, int32_t* count) {
  MetadataItem* block = nullptr;
  if (count_ > 0) {
    block = static_cast<MetadataItem*>(malloc(size_t(count_) * sizeof(MetadataItem)));
    if (!block) return -3;
    memcpy(block, items_, size_t(count_) * sizeof(MetadataItem));
  }
  *items = block;
  *count = count_;
  count_ = 0;
  return 0;
}

void FreeMetadataItems(MetadataItem* items, int32_t count) {
  for (int32_t i = 0; items && i < count; i++)
    if ((items[i].kind & 0xF) == 1) free(const_cast<char*>(items[i].value.text));
  free(items);
}
