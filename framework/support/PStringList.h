#pragma once

#include "framework/support/PString.h"
#include "framework/support/TList.h"

// An owning list of PStrings, each allocated on its own. Copies are deep.
class PStringList : public TOwnedList<PString> {
 public:
  PStringList() : TOwnedList<PString>(true) {}
  PStringList(const TList<PString>& other);  // NOLINT: a copy of each string, in order
  PStringList(const PStringList& other) : PStringList(static_cast<const TList<PString>&>(other)) {}
  PStringList& operator=(const PStringList& other);
  ~PStringList() override = default;

  // True when an item equals the string byte for byte.
  bool HasString(const PString& text) const;
};
