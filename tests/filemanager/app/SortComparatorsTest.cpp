#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "filemanager/app/SortComparators.h"
#include "filemanager/app/TabSet.h"
#include "filemanager/model/FileEntry.h"
#include "filemanager/model/FileHeader.h"
#include "filemanager/model/FileRecord.h"
#include "filemanager/model/FileTag.h"

namespace {

struct Row {
  const char* name;
  bool folder;
  uint64_t size;
  uint32_t modified;
};

// A tab holding the rows, sorted by one column.
std::string SortedNames(const std::vector<Row>& rows, uint8_t kind, uint8_t sort, uint8_t placement,
                        uint8_t case_rule = 0) {
  TabInfo tab("/t");
  for (const Row& row : rows) {
    FileEntry* entry = tab.entries.AppendEntry();
    entry->SetName(row.name);
    entry->flags = row.folder ? kEntryFolder : 0;
    entry->size = row.size;
    entry->modified = row.modified;
  }
  auto* name = new FileHeader(kHeaderName, kind == kHeaderName ? sort : 0, 100, nullptr, 0, 0, 0);
  name->folders_placement = placement;
  name->case_sensitive_sort = case_rule;
  tab.settings.headers.AddItem(name);
  if (kind != kHeaderName) {
    auto* column = new FileHeader(kind, sort, 100, nullptr, 0, 0, 0);
    column->folders_placement = placement;
    tab.settings.headers.AddItem(column);
  }
  tab.SortEntries(nullptr, nullptr, TabInfo::ListDefaults());
  std::string names;
  for (int32_t i = 0; i < tab.shown.CountItems(); i++) {
    if (!names.empty()) names += " ";
    names += tab.shown.ItemAt(i)->name;
  }
  return names;
}

}  // namespace

TEST(SortComparators, ValueAndNameOrders) {
  const std::vector<Row> rows = {{"b.txt", false, 10, 0},
                                 {"A", true, 5, 0},
                                 {"c.txt", false, 30, 0},
                                 {"D", true, 50, 0},
                                 {"e.txt", false, kSizeNotCounted, 0}};
  struct Case {
    const char* what;
    uint8_t kind, sort, placement;
    const char* expected;
  };
  const Case cases[] = {
      {"folders first, descending size", kHeaderSize, 2, kPlaceFirst, "D A c.txt b.txt e.txt"},
      {"folders last, ascending size", kHeaderSize, 1, kPlaceLast, "e.txt b.txt c.txt A D"},
      {"among files, ascending size", kHeaderSize, 1, kPlaceAmong, "e.txt A b.txt c.txt D"},
      {"folders first, ascending name", kHeaderName, 1, kPlaceFirst, "A D b.txt c.txt e.txt"},
      {"folders first, descending name", kHeaderName, 2, kPlaceFirst, "D A e.txt c.txt b.txt"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SortedNames(rows, c.kind, c.sort, c.placement), c.expected) << c.what;
}

TEST(SortComparators, PackedDatesCompareUnsigned) {
  // Year field 32 and above sets the top bit of the packed word.
  const std::vector<Row> rows = {{"new", false, 0, 0x80000000u}, {"old", false, 0, 0x40000000u}};
  EXPECT_EQ(SortedNames(rows, kHeaderModified, 1, kPlaceFirst), "old new");
}

TEST(SortComparators, CaseAndAccents) {
  const std::vector<Row> rows = {{"e", false, 0, 0}, {"E", false, 0, 0}};
  EXPECT_EQ(SortedNames(rows, kHeaderName, 1, kPlaceFirst, 1), "E e");
  EntryComparator sensitive(kHeaderName, kPlaceFirst, true, true);
  FileEntry a{}, b{};
  a.SetName("\xC3\xA9");  // e with an acute accent
  b.SetName("e");
  EXPECT_EQ(sensitive.Compare(a, b), 0);
}

TEST(SortComparators, SizesNotComputedAndFileTypeRows) {
  EXPECT_EQ(SortableSize(kSizeNotCounted), 0u);
  EXPECT_EQ(SortableSize(kSizeNotApplicable), 0u);
  EXPECT_EQ(SortableSize(kSizeCachedBit | 7), 7u);
  EXPECT_LT(CompareFileTypeRows("*.doc", false, "*.DOC", true), 0);
  EXPECT_EQ(CompareFileTypeRows("*.a", true, "*.A", true), 0);
  EXPECT_LT(CompareFileTypeRows("*.a", true, "*.b", false), 0);
}

TEST(SortComparators, TagColumn) {
  // Rating on two files, nothing on the third; then a text against a number.
  FileRecord rated_low(nullptr, "low"), rated_high(nullptr, "high"), plain(nullptr, "plain");
  rated_low.SetIntTag("Rating", kTagInt | kUnitRating, 2);
  rated_high.SetIntTag("Rating", kTagInt | kUnitRating, 5);
  FileEntry low{}, high{}, none{};
  low.SetName("b-low");
  high.SetName("a-high");
  none.SetName("c-none");
  low.record = &rated_low;
  high.record = &rated_high;
  none.record = &plain;
  struct Case {
    const char* what;
    int32_t placement;
    bool ascending;
    std::vector<const FileEntry*> expected;
  };
  const Case cases[] = {
      {"untagged last, ascending", kPlaceLast, true, {&low, &high, &none}},
      {"untagged first, ascending", kPlaceFirst, true, {&none, &low, &high}},
      {"untagged last, descending", kPlaceLast, false, {&high, &low, &none}},
      {"among, ascending (missing is zero)", kPlaceAmong, true, {&none, &low, &high}},
  };
  for (const Case& c : cases) {
    EntryComparator comparator(kHeaderTag, c.placement, c.ascending, false, "Rating");
    std::vector<const FileEntry*> order = {&none, &high, &low};
    std::stable_sort(order.begin(), order.end(), [&](const FileEntry* a, const FileEntry* b) {
      return comparator.Less(*a, *b);
    });
    EXPECT_EQ(order, c.expected) << c.what;
  }

  FileRecord text(nullptr, "t"), number(nullptr, "n");
  text.SetStringTag("Mixed", kTagText, "B");
  number.SetIntTag("Mixed", kTagInt, 5);
  FileEntry with_text{}, with_number{};
  with_text.record = &text;
  with_number.record = &number;
  EntryComparator mixed(kHeaderTag, kPlaceLast, true, true, "Mixed");
  EXPECT_TRUE(mixed.Less(with_number, with_text));  // "5" sorts before "B"
  EXPECT_FALSE(mixed.Less(with_text, with_number));
}

// `count` names with long shared prefixes, case differences, names ending
// inside the sort key and longer characters there; every seventh a folder.
std::vector<FileEntry> KeyTestEntries(int32_t count) {
  const char* const kParts[] = {"a", "A", "b", "_", "é", "É", "z", "Z", "ß", "0", "9", "日", " ", "~"};
  std::vector<std::string> names = {"", "a", "A", "aaaaaaaaaaaaaaaa", "aaaaaaaaaaaaaaaA",
                                     "aaaaaaaaaaaaaaaab", "aaaaaaaaaaaaaaaaB", "aaaaaaaaaaaaaaa",
                                     "aaaaaaaaaaaaaaaé", "aaaaaaaé", "aaaaaaaÉ", "AAAAAAAE"};
  uint32_t seed = 12345;
  for (int32_t i = 0; i < count; i++) {
    std::string name = i % 3 == 0 ? "item_" : (i % 3 == 1 ? "Item_12345678901" : "");
    seed = seed * 1103515245u + 12345u;
    const int32_t length = int32_t(seed >> 16) % 22;
    for (int32_t j = 0; j < length; j++) {
      seed = seed * 1103515245u + 12345u;
      name += kParts[(seed >> 16) % (sizeof kParts / sizeof kParts[0])];
    }
    names.push_back(name);
  }
  std::vector<FileEntry> entries(names.size(), FileEntry{});
  for (size_t i = 0; i < names.size(); i++) {
    entries[i].SetName(names[i].c_str());
    entries[i].flags = i % 7 == 0 ? uint32_t(kEntryFolder) : 0u;
  }
  return entries;
}

// Sorts the entries by every name rule and checks that each comes once and
// in the comparison's order.
void ExpectKeyedSortInCompareOrder(std::vector<FileEntry>& entries) {
  for (uint8_t kind : {uint8_t(kHeaderName), uint8_t(kHeaderContent)})
    for (int32_t placement : {kPlaceFirst, kPlaceLast, kPlaceAmong})
      for (bool ascending : {true, false})
        for (bool case_sensitive : {true, false}) {
          SCOPED_TRACE(testing::Message() << int(kind) << " " << placement << " " << ascending
                                          << " " << case_sensitive);
          const EntryComparator comparator(kind, placement, ascending, case_sensitive);
          std::vector<FileEntry*> order;
          for (FileEntry& entry : entries) order.push_back(&entry);
          comparator.SortByCompare(&order);
          std::vector<FileEntry*> sorted = order;
          std::sort(sorted.begin(), sorted.end());
          std::vector<FileEntry*> all;
          for (FileEntry& entry : entries) all.push_back(&entry);
          ASSERT_EQ(sorted, all);  // each entry once
          for (size_t i = 1; i < order.size(); i++)
            ASSERT_LE(comparator.Compare(*order[i - 1], *order[i]), 0)
                << order[i - 1]->name << " | " << order[i]->name;
        }
}

// The name sort tells most names apart by a key of their first bytes; its
// order must be the comparison's own for names that share long prefixes,
// differ only in case, end inside the key or hold longer characters there.
TEST(SortComparators, KeyedNameSortKeepsTheComparisonsOrder) {
  std::vector<FileEntry> entries = KeyTestEntries(3000);
  ExpectKeyedSortInCompareOrder(entries);
}

// A large list is sorted in parts on several threads and merged: the parts'
// seams (an odd count, runs of equal names across them) keep the same order.
TEST(SortComparators, LargeKeyedSortInPartsKeepsTheComparisonsOrder) {
  std::vector<FileEntry> entries = KeyTestEntries(40001);
  // Equal names in a long run that several parts share.
  for (size_t i = 20000; i < 30000; i += 2) entries[i].SetName("same name");
  ExpectKeyedSortInCompareOrder(entries);
}
