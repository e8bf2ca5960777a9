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
    entry->flags = row.folder ? uint32_t(kEntryFolder) : 0;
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

namespace {

// A tab of `count` entries whose values repeat: sizes, dates, types and
// ratings in a few values each, names that differ only in case or accents,
// every fifth a folder, a third of them without a rating.
class ManyEqualsTab {
 public:
  explicit ManyEqualsTab(int32_t count) : tab_("/t") {
    const char* const kStems[] = {"e", "E", "eE", "item", "Item", "ITEM", "b", "B"};
    const char* const kTypes[] = {"Text", "Image", "text"};
    records_.reserve(size_t(count));
    for (int32_t i = 0; i < count; i++) {
      FileEntry* entry = tab_.entries.AppendEntry();
      // Names repeat across stems (equal without case or accents), yet
      // stay unique as a folder's names are.
      const std::string name = std::string(kStems[i % 8]) + std::to_string(i / 8 % 40) +
                               (i / 320 ? "_" + std::to_string(i / 320) : "");
      entry->SetName(name.c_str());
      entry->flags = i % 5 == 0 ? uint32_t(kEntryFolder) : 0u;
      entry->size = uint64_t(i % 7) * 100;
      entry->modified = uint32_t(0x50000000u + uint32_t(i % 4));
      entry->type_text.SetInterned(InternTypeText(kTypes[i % 3], strlen(kTypes[i % 3])));
      records_.push_back(std::make_unique<FileRecord>(nullptr, name.c_str()));
      // Ratings from 1: placed among the rated, a missing one counts as 0,
      // which a rating of 0 would equal while the missing ones are told
      // apart by name.
      if (i % 3) records_.back()->SetIntTag("Rating", kTagInt | kUnitRating, i % 4 + 1);
      entry->record = records_.back().get();
    }
  }

  // Sorts by one column; the names of the first `rows` shown (all when 0).
  std::vector<std::string> Sorted(uint8_t kind, uint8_t sort, uint8_t placement, uint8_t case_rule,
                                  size_t first_rows, bool* whole) {
    tab_.settings.headers.MakeEmpty();
    auto* name = new FileHeader(kHeaderName, kind == kHeaderName ? sort : 0, 100, nullptr, 0, 0, 0);
    name->folders_placement = placement;
    name->case_sensitive_sort = case_rule;
    tab_.settings.headers.AddItem(name);
    if (kind != kHeaderName) {
      auto* column =
          new FileHeader(kind, sort, 100, kind == kHeaderTag ? "Rating" : nullptr, 0, 0, 0);
      column->folders_placement = placement;
      column->case_sensitive_sort = case_rule;
      tab_.settings.headers.AddItem(column);
    }
    *whole = tab_.SortEntries(nullptr, nullptr, TabInfo::ListDefaults(), first_rows);
    const size_t count = first_rows ? std::min(first_rows, size_t(tab_.shown.CountItems()))
                                    : size_t(tab_.shown.CountItems());
    std::vector<std::string> names;
    for (size_t i = 0; i < count; i++) names.emplace_back(tab_.shown.ItemAt(int32_t(i))->name);
    return names;
  }

  TabInfo& tab() { return tab_; }

 private:
  TabInfo tab_;
  std::vector<std::unique_ptr<FileRecord>> records_;
};

}  // namespace

// A large folder's first screenful is sorted before the rest: it must hold
// the rows the whole sort puts first, in the same order, whatever the column,
// direction, folder placement and case rule, with many equal values.
TEST(SortComparators, FirstRowsAreTheWholeSortsFirstRows) {
  ManyEqualsTab tab(1200);
  const uint8_t kinds[] = {kHeaderName, kHeaderContent,  kHeaderType,
                           kHeaderSize, kHeaderModified, kHeaderTag};
  for (uint8_t kind : kinds)
    for (uint8_t sort : {uint8_t(1), uint8_t(2)})
      for (uint8_t placement : {uint8_t(kPlaceFirst), uint8_t(kPlaceLast), uint8_t(kPlaceAmong)})
        for (uint8_t case_rule : {uint8_t(0), uint8_t(1)})
          for (size_t rows : {size_t(1), size_t(47), size_t(300)}) {
            SCOPED_TRACE(testing::Message()
                         << "kind " << int(kind) << " sort " << int(sort) << " placement "
                         << int(placement) << " case " << int(case_rule) << " rows " << rows);
            bool whole = false;
            const std::vector<std::string> all =
                tab.Sorted(kind, sort, placement, case_rule, 0, &whole);
            ASSERT_TRUE(whole);
            ASSERT_EQ(all.size(), 1200u);
            const std::vector<std::string> first =
                tab.Sorted(kind, sort, placement, case_rule, rows, &whole);
            EXPECT_FALSE(whole);
            ASSERT_EQ(first, std::vector<std::string>(all.begin(), all.begin() + ptrdiff_t(rows)));
            // The rest is still every other entry once.
            std::vector<std::string> rest;
            for (int32_t i = 0; i < tab.tab().shown.CountItems(); i++)
              rest.emplace_back(tab.tab().shown.ItemAt(i)->name);
            std::vector<std::string> sorted_all = all;
            std::sort(rest.begin(), rest.end());
            std::sort(sorted_all.begin(), sorted_all.end());
            ASSERT_EQ(rest, sorted_all);
          }
}

// Names the comparison finds equal (case ignored, or an accent) keep the
// order of the listing, in the quick name sort, in its parallel parts and in
// the first-rows sort alike; a list no longer than the rows asked for is
// sorted whole.
TEST(SortComparators, EqualNamesKeepTheListingOrder) {
  struct Case {
    std::vector<const char*> names;
    uint8_t case_rule;
    const char* expected;
  };
  const Case cases[] = {
      {{"aB", "Ab", "AB", "ab", "a"}, 0, "a aB Ab AB ab"},
      // Accents fold with the case kept: "E" and its accented form, then
      // the small ones.
      {{"\xC3\xA9", "E", "e", "\xC3\x89"}, 1, "E \xC3\x89 \xC3\xA9 e"},
      // Ignoring case, all four are one name.
      {{"\xC3\xA9", "E", "e", "\xC3\x89"}, 0, "\xC3\xA9 E e \xC3\x89"},
      {{"\303\251b", "Ea", "ec", "\303\211a"}, 0, "Ea \303\211a \303\251b ec"},
  };
  for (const Case& c : cases)
    for (size_t first_rows : {size_t(0), size_t(2), c.names.size()}) {
      SCOPED_TRACE(testing::Message() << c.expected << " rows " << first_rows);
      TabInfo tab("/t");
      for (const char* name : c.names) tab.entries.AppendEntry()->SetName(name);
      auto* header = new FileHeader(kHeaderName, 1, 100, nullptr, 0, 0, 0);
      header->case_sensitive_sort = c.case_rule;
      tab.settings.headers.AddItem(header);
      EXPECT_EQ(tab.SortEntries(nullptr, nullptr, TabInfo::ListDefaults(), first_rows),
                first_rows != 2);
      const int32_t shown = first_rows ? int32_t(first_rows) : tab.shown.CountItems();
      std::string names;
      for (int32_t i = 0; i < shown; i++)
        names += (i ? " " : "") + std::string(tab.shown.ItemAt(i)->name);
      EXPECT_EQ(names, std::string(c.expected).substr(0, names.size()));
    }

  // Many equal names across the parts of a large sort: listing order each.
  std::vector<FileEntry> entries(20001, FileEntry{});
  for (size_t i = 0; i < entries.size(); i++) entries[i].SetName(i % 2 ? "same" : "SAME");
  for (bool ascending : {true, false}) {
    const EntryComparator comparator(kHeaderName, kPlaceAmong, ascending, false);
    std::vector<FileEntry*> order;
    for (size_t i = entries.size(); i-- > 0;) order.push_back(&entries[i]);
    comparator.SortByCompare(&order);
    for (size_t i = 0; i < order.size(); i++) ASSERT_EQ(order[i], &entries[i]) << i;
  }
}
