/*
 * Keeps key and value texts in two parallel arrays and finds keys by a linear scan. Setting,
 * reading and placeholder expansion share that scan, which takes a pointer and a length so that a
 * key can be matched inside a larger text without a copy.
 */
#include "framework/support/PDictionary.h"

#include <cstring>
#include <string>

int32_t PDictionary::IndexOf(const char* key, size_t length) const {
  for (int32_t i = 0; i < keys_.CountItems(); i++) {
    const PString& k = keys_[i];
    if (size_t(k.Length()) == length && std::memcmp(k.Text(), key, length) == 0) return i;
  }
  return -1;
}

void PDictionary::Set(const PString& key, const PString& value) {
  int32_t index = IndexOf(key.Text(), size_t(key.Length()));
  if (index >= 0) {
    values_[index] = value;
    return;
  }
  keys_.Append(key);
  values_.Append(value);
}

const char* PDictionary::Get(const PString& key) const {
  int32_t index = IndexOf(key.Text(), size_t(key.Length()));
  return index >= 0 ? values_[index].Text() : nullptr;
}

PString PDictionary::Substitute(const char* text) const {
  if (text == nullptr) return PString();
  size_t length = std::strlen(text);
  std::string out;
  out.reserve(2 * length);
  // The first '}' at or after the walk; found again only once passed, so a
  // text full of '{' is still walked in one pass.
  const char* close = text;
  for (const char* p = text; *p != 0;) {
    if (*p == '{') {
      // Searches again only when the known '}' lies behind p; null means that none is left, which
      // ends the searching. In "{a{b}" the key a{b is tried first, then b.
      if (close != nullptr && close <= p) close = std::strchr(p + 1, '}');
      if (close != nullptr) {
        int32_t index = IndexOf(p + 1, size_t(close - p - 1));
        if (index >= 0) {
          out += values_[index].Text();
          p = close + 1;
          continue;
        }
      }
    }
    out += *p++;
  }
  return PString(out.c_str());
}
