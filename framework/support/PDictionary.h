#pragma once

#include "framework/support/PString.h"
#include "framework/support/PStringArray.h"

// Texts mapped to texts, and {key} placeholders expanded from them. Keys
// compare byte for byte and occur once. Not locked.
class PDictionary {
 public:
  PDictionary() = default;

  // Replaces the value of an existing key, else adds the pair.
  void Set(const PString& key, const PString& value);
  // The value's text, or null when the key is absent.
  const char* Get(const PString& key) const;
  int32_t CountItems() const { return keys_.CountItems(); }

  // Each "{key}" whose key is present becomes its value (values are not
  // expanded again); every other character, a '{' without a present key
  // included, is copied as it is.
  PString Substitute(const char* text) const;

 private:
  int32_t IndexOf(const char* key, size_t length) const;

  PStringArray keys_;
  PStringArray values_;  // values_[i] belongs to keys_[i]
};
