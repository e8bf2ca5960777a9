/*
 * Puts the entries of a file list in order by one column and ranks the rows of the file-type list.
 * Name and content columns are sorted on small keys made from the names, and a comparison goes on
 * to the entries when two keys cannot settle it. Type columns go through Compare, and value and
 * tag columns through Less. Before joins both into one order with no ties, which is why the
 * unstable library sorts used here give the same result on each run. Folder placement is settled
 * ahead of the direction, so reversing a column does not move the folders to the other end.
 */
#include "filemanager/app/SortComparators.h"

#include <strings.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

#include "filemanager/model/FileEntry.h"
#include "filemanager/model/FileHeader.h"
#include "filemanager/model/FileRecord.h"
#include "filemanager/model/FileTag.h"
#include "framework/app/PParallel.h"

namespace {

bool IsFolderEntry(const FileEntry& entry) {
  return (entry.flags & kEntryFolder) != 0;
}

// -1 when a goes first by the folder placement, 1 when b does, 0 when the
// values decide.
int FolderOrder(const FileEntry& a, const FileEntry& b, int32_t placement) {
  // Two folders or two files are left to the values even when folders have a fixed place.
  if (placement == kPlaceAmong || IsFolderEntry(a) == IsFolderEntry(b)) return 0;
  const int folder_first = IsFolderEntry(a) ? -1 : 1;
  return placement == kPlaceFirst ? folder_first : -folder_first;
}

// Numbers that cannot be ordered, such as a NaN, come out as 0 here, so the tag comparison tests
// for NaN before calling this.
template <typename T>
int Order(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// A resolution packs the width in the upper half and the height in the low
// 16 bits: they sort by their pixel count.
uint64_t Pixels(int64_t value) {
  // A packed 1920 by 1080 gives 1920 * 1080 = 2073600, and bits 16 to 31 are ignored.
  return (uint64_t(value) >> 32) * (uint64_t(value) & 0xFFFF);
}

// Gives a number the text form it needs to be compared with a text tag: 2.5 becomes "2.500". A
// very large real number is cut to the buffer's 63 characters, still terminated.
PString NumberText(const FileTag& tag) {
  char text[64];
  if (tag.Type() == kTagInt)
    snprintf(text, sizeof text, "%" PRId64, tag.value.integer);
  else
    snprintf(text, sizeof text, "%.3f", tag.value.real);
  return PString(text);
}

// Tag texts are compared byte by byte, without the folding that CompareNames applies to names.
int CompareTexts(const char* a, const char* b, bool case_sensitive) {
  return case_sensitive ? strcmp(a, b) : strcasecmp(a, b);
}

}  // namespace

uint64_t SortableSize(uint64_t value) {
  // One test covers each special value from kSizeNotApplicable up; it has to come before the bit
  // is masked, which would change those values.
  if (value >= kSizeNotApplicable) return 0;
  return value & ~kSizeCachedBit;
}

EntryComparator::EntryComparator(uint8_t kind, int32_t placement, bool ascending,
                                 bool case_sensitive, const char* tag_name)
    : kind_(kind),
      placement_(placement),
      ascending_(ascending),
      case_sensitive_(case_sensitive),
      tag_name_(tag_name) {}

bool EntryComparator::UsesCompare() const {
  return kind_ == kHeaderName || kind_ == kHeaderContent || kind_ == kHeaderType;
}

int EntryComparator::CompareNames(const FileEntry& a, const FileEntry& b) const {
  return case_sensitive_ ? CompareFolded(a.name, b.name) : CompareFoldedNoCase(a.name, b.name);
}

// The direction is applied by exchanging the two entries, after the folders were placed. A
// descending type sort therefore reverses the types and also the names within one type.
int EntryComparator::Compare(const FileEntry& a, const FileEntry& b) const {
  if (int folders = FolderOrder(a, b, placement_)) return folders;
  const FileEntry& first = ascending_ ? a : b;
  const FileEntry& second = ascending_ ? b : a;
  if (kind_ == kHeaderType) {
    if (int type = CompareFoldedNoCase(first.type_text, second.type_text)) return type;
    // The type column's names follow the case rule only when asked to.
    return case_sensitive_ ? CompareFolded(first.name, second.name)
                           : CompareFoldedNoCase(first.name, second.name);
  }
  return CompareNames(first, second);
}

namespace {

// A name's first 16 bytes as Compare sees them, big-endian in two words,
// with how many of them decide alone: ASCII bytes (upper-cased when the
// case is ignored) and, once the name ended, the zero padding. From a byte
// of a longer character on, only the whole comparison decides.
struct NameKey {
  uint64_t high = 0, low = 0;
  uint32_t decided = 0;
  uint32_t rank = 0;  // folder placement: lower goes first
  FileEntry* entry = nullptr;
};

constexpr uint32_t kKeyBytes = 16;

// The bytes must rank as CompareNames ranks them, or keyed and unkeyed comparisons would mix two
// orders in one sort. With case ignored, "ab" gives the bytes 41 42 (hex) followed by zeros and 16
// decided bytes; a name whose second character is accented has 1 decided byte.
NameKey MakeNameKey(FileEntry* entry, bool case_sensitive) {
  NameKey key;
  key.entry = entry;
  const char* name = entry->name;
  uint32_t i = 0;
  for (; i < kKeyBytes; i++) {
    const auto c = static_cast<unsigned char>(name[i]);
    // Stops at the terminator, as the bytes after it are not part of the name. The zeros left in
    // the key count as decided, since a name that ended goes before a longer one with the same
    // start.
    if (c == 0) {
      i = kKeyBytes;
      break;
    }
    if (c >= 0x80) break;
    const uint64_t byte = case_sensitive || c < 'a' || c > 'z' ? c : c - ('a' - 'A');
    if (i < 8)
      key.high |= byte << (8 * (7 - i));
    else
      key.low |= byte << (8 * (15 - i));
  }
  key.decided = i;
  return key;
}

// -1, 0 or 1 when the keys decide; 2 when only the names can.
int CompareKeys(const NameKey& a, const NameKey& b) {
  // Beyond the shorter decided part, one key holds zeros that stand for unread bytes, so a
  // difference there proves nothing.
  const uint32_t decided = std::min(a.decided, b.decided);
  uint32_t differs = kKeyBytes;
  // The leading zero bits of the XOR, divided by 8, give the first differing byte. "File1" and
  // "File2" differ by 03 in byte 4: 38 leading zeros, and 38 / 8 = 4. The words are known to
  // differ here, which the builtin needs, as it is undefined for 0.
  if (a.high != b.high)
    differs = uint32_t(__builtin_clzll(a.high ^ b.high)) / 8;
  else if (a.low != b.low)
    differs = 8 + uint32_t(__builtin_clzll(a.low ^ b.low)) / 8;
  // Equal keys end here too, with 16 as the difference: the names may still differ after their
  // first 16 bytes.
  if (differs >= decided) return 2;
  return a.high != b.high ? (a.high < b.high ? -1 : 1) : (a.low < b.low ? -1 : 1);
}

// The key of an entry with its folder placement.
NameKey PlacedKey(FileEntry* entry, bool case_sensitive, int32_t placement) {
  NameKey key = MakeNameKey(entry, case_sensitive);
  // With folders first, a folder gets 0 and a file 1; with folders last it is the reverse. Among
  // each other, all keep rank 0.
  if (placement != kPlaceAmong)
    key.rank = IsFolderEntry(*entry) == (placement == kPlaceFirst) ? 0 : 1;
  return key;
}

// The comparator's whole order (Before) on keyed entries.
bool KeyBefore(const NameKey& a, const NameKey& b, bool ascending,
               const EntryComparator& comparator) {
  // Ranks are compared before the direction comes in, as in Compare.
  if (a.rank != b.rank) return a.rank < b.rank;
  const int keyed = ascending ? CompareKeys(a, b) : CompareKeys(b, a);
  if (keyed != 2) return keyed < 0;
  return comparator.Before(a.entry, b.entry);
}

// A large list is keyed and sorted in parts on a few threads, and the parts
// merged; a small one is not worth the threads.
constexpr size_t kParallelSortMin = 8192;
constexpr int32_t kMaxSortParts = 4;

}  // namespace

void EntryComparator::SortByCompare(std::vector<FileEntry*>* order) const {
  // Other kinds have no name key to use. Before breaks ties by address, so std::sort needs no
  // stability.
  if (kind_ != kHeaderName && kind_ != kHeaderContent) {
    std::sort(order->begin(), order->end(),
              [this](FileEntry* a, FileEntry* b) { return Before(a, b); });
    return;
  }
  const size_t count = order->size();
  std::vector<NameKey> keys(count);
  // Reads the comparator and the keys without changing them, so the parts can share it.
  auto less = [this](const NameKey& a, const NameKey& b) {
    return KeyBefore(a, b, ascending_, *this);
  };
  // Each part keys and sorts its own range of the list.
  auto sort_range = [&](size_t from, size_t to) {
    // Parts write to separate ranges of `keys`, which has its full size already, so they need no
    // lock.
    for (size_t i = from; i < to; i++)
      keys[i] = PlacedKey((*order)[i], case_sensitive_, placement_);
    std::sort(keys.begin() + ptrdiff_t(from), keys.begin() + ptrdiff_t(to), less);
  };
  // Parts of a power of two merge in pairs evenly.
  int32_t parts = ParallelParts(count, kParallelSortMin, kMaxSortParts);
  if (parts == 3) parts = 2;
  if (parts == 1) {
    sort_range(0, count);
    for (size_t i = 0; i < count; i++) (*order)[i] = keys[i].entry;
    return;
  }
  RunInParts(count, parts, sort_range);
  // The runs RunInParts sorted: part p ends at count * (p + 1) / parts.
  std::vector<size_t> bounds;
  // With 10001 entries in 4 parts the bounds are 0, 2500, 5000, 7500 and 10001. They must match
  // the ranges that were sorted, since std::merge requires sorted input.
  for (int32_t p = 0; p <= parts; p++) bounds.push_back(count * size_t(p) / size_t(parts));
  std::vector<std::function<void()>> tasks;
  // Sorted runs are merged in pairs, the pairs at the same time, until one
  // run is left; the last merge writes the entries.
  std::vector<NameKey> other(count);
  std::vector<NameKey>* from = &keys;
  std::vector<NameKey>* to = &other;
  // Four parts have 5 bounds and take one round, leaving 3 bounds: two runs for the last merge.
  // Two parts skip the loop.
  while (bounds.size() > 3) {
    std::vector<size_t> merged_bounds;
    tasks.clear();
    for (size_t b = 0; b + 1 < bounds.size(); b += 2) {
      merged_bounds.push_back(bounds[b]);
      const size_t first = bounds[b];
      const size_t middle = bounds[b + 1];
      // A run without a partner gets an empty second half, so the merge just copies it to the
      // other buffer.
      const size_t last = b + 2 < bounds.size() ? bounds[b + 2] : middle;
      // The buffer pointers and bounds are captured by value, so each task keeps those of its own
      // round.
      tasks.push_back([from, to, first, middle, last, &less] {
        std::merge(from->begin() + ptrdiff_t(first), from->begin() + ptrdiff_t(middle),
                   from->begin() + ptrdiff_t(middle), from->begin() + ptrdiff_t(last),
                   to->begin() + ptrdiff_t(first), less);
      });
    }
    merged_bounds.push_back(count);
    RunTogether(tasks);
    bounds.swap(merged_bounds);
    // The merged runs are now in `to`, which becomes the source of the next round.
    std::swap(from, to);
  }
  // Writing over `order` while merging is harmless, because the keys hold their own copies of the
  // entry pointers.
  const auto middle = from->begin() + ptrdiff_t(bounds[1]);
  auto a = from->begin(), b = middle;
  size_t out = 0;
  while (a != middle && b != from->end()) (*order)[out++] = (less(*b, *a) ? *b++ : *a++).entry;
  while (a != middle) (*order)[out++] = (*a++).entry;
  while (b != from->end()) (*order)[out++] = (*b++).entry;
}

// When neither entry is less, as with equal sizes or a tag that cannot be compared, the addresses
// decide. std::less orders pointers even where a plain < between different arrays would be
// unspecified.
bool EntryComparator::Before(const FileEntry* a, const FileEntry* b) const {
  if (UsesCompare()) {
    if (const int order = Compare(*a, *b)) return order < 0;
  } else {
    if (Less(*a, *b)) return true;
    if (Less(*b, *a)) return false;
  }
  return std::less<const FileEntry*>()(a, b);
}

void EntryComparator::SortFirst(std::vector<FileEntry*>* order, size_t count) const {
  // A count beyond the list means the whole list, and 0 leaves it untouched; the steps below need
  // at least one place to fill.
  if (count >= order->size()) count = order->size();
  if (count == 0) return;
  const auto first = order->begin() + ptrdiff_t(count);
  if (kind_ != kHeaderName && kind_ != kHeaderContent) {
    auto before = [this](const FileEntry* a, const FileEntry* b) { return Before(a, b); };
    // For 50 places, nth_element puts the right entry at index 49 and the ones before it,
    // unordered, at 0 to 48. Sorting those 49 is then enough.
    std::nth_element(order->begin(), first - 1, order->end(), before);
    std::sort(order->begin(), first - 1, before);
    return;
  }
  std::vector<NameKey> keys(order->size());
  for (size_t i = 0; i < keys.size(); i++)
    keys[i] = PlacedKey((*order)[i], case_sensitive_, placement_);
  auto less = [this](const NameKey& a, const NameKey& b) {
    return KeyBefore(a, b, ascending_, *this);
  };
  const auto last_shown = keys.begin() + ptrdiff_t(count - 1);
  std::nth_element(keys.begin(), last_shown, keys.end(), less);
  std::sort(keys.begin(), last_shown, less);
  // All the keys are written back, as nth_element may also have moved entries beyond the first
  // `count`.
  for (size_t i = 0; i < keys.size(); i++) (*order)[i] = keys[i].entry;
}

bool EntryComparator::Less(const FileEntry& a, const FileEntry& b) const {
  // Tag columns leave before the folder test, because their placement speaks of untagged entries,
  // not of folders.
  if (kind_ == kHeaderTag) return TagLess(a, b);
  if (int folders = FolderOrder(a, b, placement_)) return folders < 0;
  uint64_t va = 0, vb = 0;
  switch (kind_) {
    case kHeaderSize:
      va = SortableSize(a.size), vb = SortableSize(b.size);
      break;
    case kHeaderSizeOnDisk:
      va = SortableSize(a.size_on_disk), vb = SortableSize(b.size_on_disk);
      break;
    case kHeaderFiles:
      va = SortableSize(a.file_count), vb = SortableSize(b.file_count);
      break;
    case kHeaderFolders:
      va = SortableSize(a.folder_count), vb = SortableSize(b.folder_count);
      break;
    case kHeaderCreated:
      va = a.created, vb = b.created;
      break;
    case kHeaderModified:
      va = a.modified, vb = b.modified;
      break;
    case kHeaderAccessed:
      va = a.accessed, vb = b.accessed;
      break;
    default:
      // Compare has applied the direction already, so its result must not be reversed again.
      return Compare(a, b) < 0;
  }
  return ascending_ ? va < vb : va > vb;
}

bool EntryComparator::TagLess(const FileEntry& a, const FileEntry& b) const {
  // Held until the return, as the tags found are read through pointers down to the last
  // comparison.
  PAutoLock guard(FileTagLock());
  const FileTag* ta = a.record ? a.record->FindTag(tag_name_.Text()) : nullptr;
  const FileTag* tb = b.record ? b.record->FindTag(tag_name_.Text()) : nullptr;
  // An entry without a record counts as untagged. Two untagged entries go by name, in the column's
  // direction.
  if (!ta && !tb) {
    const int names = CompareNames(a, b);
    return ascending_ ? names < 0 : names > 0;
  }
  if (!ta || !tb) {
    // A fixed place for untagged entries holds in both directions.
    if (placement_ == kPlaceLast) return ta != nullptr;
    if (placement_ == kPlaceFirst) return ta == nullptr;
    // Among the tagged: the missing value counts as zero or the empty text.
    const FileTag* present = ta ? ta : tb;
    const bool present_is_a = ta != nullptr;
    // Ascending, a value of -2 goes before a missing one and 5 after it, while 0 ties with it.
    int sign = 0;  // the present value against the missing one
    switch (present->Type()) {
      case kTagInt:
        sign = Order<int64_t>(present->value.integer, 0);
        break;
      case kTagDouble:
        sign = present->value.real > 0 ? 1 : (present->value.real < 0 ? -1 : 0);
        break;
      case kTagText:
        sign = present->value.text && present->value.text[0] ? 1 : 0;
        break;
      default:
        return false;
    }
    // The sign describes the present value, so it is turned around when that value belongs to b.
    const int a_against_b = present_is_a ? sign : -sign;
    return ascending_ ? a_against_b < 0 : a_against_b > 0;
  }
  int order = 0;
  const int type_a = ta->Type(), type_b = tb->Type();
  // False both ways makes the pair a tie, which the caller's stable sort or the addresses settle.
  if (type_a == kTagBlob || type_b == kTagBlob) return false;
  if (type_a == type_b) {
    switch (type_a) {
      case kTagText:
        order = CompareTexts(ta->value.text ? ta->value.text : "",
                             tb->value.text ? tb->value.text : "", case_sensitive_);
        break;
      case kTagInt:
        order = ta->Unit() == kUnitResolution
                    ? Order(Pixels(ta->value.integer), Pixels(tb->value.integer))
                    : Order(ta->value.integer, tb->value.integer);
        break;
      case kTagDouble:
        if (std::isnan(ta->value.real) || std::isnan(tb->value.real)) return false;
        order = Order(ta->value.real, tb->value.real);
        break;
      default:
        return false;
    }
  } else if (type_a == kTagText || type_b == kTagText) {
    // A number facing a text is compared as text, so the number 10 goes before the text "9".
    const PString text_a = type_a == kTagText ? PString(ta->value.text) : NumberText(*ta);
    const PString text_b = type_b == kTagText ? PString(tb->value.text) : NumberText(*tb);
    order = CompareTexts(text_a.Text(), text_b.Text(), case_sensitive_);
  } else {
    // Whole and real numbers meet as doubles, where whole numbers beyond 2^53 may be rounded and
    // tie with a neighbour.
    const double da = type_a == kTagInt ? double(ta->value.integer) : ta->value.real;
    const double db = type_b == kTagInt ? double(tb->value.integer) : tb->value.real;
    if (std::isnan(da) || std::isnan(db)) return false;
    order = Order(da, db);
  }
  return ascending_ ? order < 0 : order > 0;
}

// Two verb rows with the same masks give 0, leaving their order to the caller.
int CompareFileTypeRows(const PString& masks_a, bool a_is_verb, const PString& masks_b,
                        bool b_is_verb) {
  if (int masks = strcasecmp(masks_a.Text(), masks_b.Text())) return masks;
  if (a_is_verb == b_is_verb) return 0;
  return a_is_verb ? 1 : -1;
}
