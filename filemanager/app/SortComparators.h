#pragma once

#include <cstdint>
#include <vector>

#include "framework/support/PString.h"

struct FileEntry;

// Where folders go among files (value and name columns), or untagged
// entries among tagged ones (tag columns).
enum SortPlacement : int32_t {
  kPlaceFirst = 0,  // folders first / untagged first
  kPlaceLast = 1,
  kPlaceAmong = 2,
};

// One sort of a file list: what it compares and how. Each sort makes its
// own, so lists sorted at the same time on different threads never share
// a direction or a placement.
class EntryComparator {
 public:
  // The value a comparator reads: a column kind (kHeaderName, kHeaderSize,
  // ...) or kHeaderTag with `tag_name`.
  EntryComparator(uint8_t kind, int32_t placement, bool ascending, bool case_sensitive,
                  const char* tag_name = nullptr);

  // Negative, 0 or positive: the quick-sort order of name and type columns.
  int Compare(const FileEntry& a, const FileEntry& b) const;
  // True when a goes before b: the stable-sort order of the value and tag
  // columns.
  bool Less(const FileEntry& a, const FileEntry& b) const;
  // True for the kinds sorted by the unstable quick-sort order.
  bool UsesCompare() const;
  // Sorts by Compare; entries it finds equal (names that differ only in
  // case or accents) keep the order of their addresses, which for a list
  // of one listing's entries is the listing's order. Names are first told
  // apart by a key of their first bytes held beside the pointers, so most
  // comparisons read no entry.
  void SortByCompare(std::vector<FileEntry*>* order) const;
  // The whole order of the list's sort: Compare for the kinds that use it,
  // else Less, and between entries both find equal, their addresses. For
  // a list in address order (a listing's entries, filtered) it is the
  // order SortByCompare and a stable sort by Less give.
  bool Before(const FileEntry* a, const FileEntry* b) const;
  // Puts into the first `count` places the entries Before puts there, in
  // that order, without ordering the rest: a screenful of a large list
  // shown before the whole list is sorted.
  void SortFirst(std::vector<FileEntry*>* order, size_t count) const;

 private:
  int CompareNames(const FileEntry& a, const FileEntry& b) const;
  bool TagLess(const FileEntry& a, const FileEntry& b) const;

  uint8_t kind_;
  int32_t placement_;
  bool ascending_;
  bool case_sensitive_;
  PString tag_name_;
};

// A size or count as the sort sees it: values not computed count as 0 and
// the cached-value bit is left out.
uint64_t SortableSize(uint64_t value);

// The rows of the file-type list: types by their masks (ASCII case
// ignored), each type's own row before its verb rows.
int CompareFileTypeRows(const PString& masks_a, bool a_is_verb, const PString& masks_b,
                        bool b_is_verb);
