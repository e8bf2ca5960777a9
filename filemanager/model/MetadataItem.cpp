#include "filemanager/model/MetadataItem.h"

#include <cstring>

void MetadataItem::SetName(const char* item_name) {
  size_t n = item_name ? strnlen(item_name, kNameSize - 1) : 0;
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

void MetadataItem::SetStringRef(const char* item_name, const char* text, int16_t type_code) {
  SetName(item_name);
  kind = type_code;
  value.text = text;
}
