/*
 * Checks the directory entry type, its compact name and type text storage, and the array that
 * holds entries. Names are cut between UTF-8 characters, kept inline when short and on the heap
 * when longer, so copying, moving and growing must each keep ownership straight. A drive stores
 * its display name and its path in the one name field, divided by a NUL, which is why copies have
 * to follow the stored size. Type texts are shared instead: equal texts give one lasting pointer,
 * also across threads. The array tests rely on an all-zero entry being a valid empty one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "filemanager/model/FileEntry.h"
#include "filemanager/model/FileEntryArray.h"
#include "framework/support/FourCC.h"

namespace {

// Assigning from FileEntry{} gives the fields their zero state whatever the plain declaration left
// in them, so tests can set only what they look at.
FileEntry Zeroed() {
  FileEntry e;
  e = FileEntry{};
  return e;
}

// The limit is 259 bytes of text. A 2-byte character after 258 bytes would end at 260 and is
// dropped, leaving 258; after 257 bytes it ends exactly at 259 and stays, and only the "b" behind
// it goes.
TEST(FileEntryName, LongNamesAreCutAtCharacterBoundaries) {
  struct Case {
    std::string name;
    size_t kept;
  };
  const std::string e_acute = "\xC3\xA9";        // 2 bytes
  const std::string euro = "\xE2\x82\xAC";       // 3 bytes
  const std::string emoji = "\xF0\x9F\x98\x80";  // 4 bytes
  const Case cases[] = {
      {std::string(255, 'a'), 255},
      {std::string(259, 'a'), 259},
      {std::string(260, 'a'), 259},
      {std::string(400, 'a'), 259},
      // The character that straddles byte 259 is dropped whole.
      {std::string(258, 'a') + e_acute, 258},
      {std::string(257, 'a') + e_acute + "b", 259},
      {std::string(257, 'a') + euro, 257},
      {std::string(256, 'a') + emoji, 256},
      {std::string(255, 'a') + emoji + "zz", 259},
      {"", 0},
  };
  for (const auto& c : cases) {
    FileEntry e = Zeroed();
    EXPECT_EQ(e.SetName(c.name.c_str()), c.kept) << c.name.size();
    EXPECT_EQ(strlen(e.name), c.kept);
    EXPECT_EQ(std::string(e.name), c.name.substr(0, c.kept));
  }
  FileEntry e = Zeroed();
  // 78 + 3 = 81 bytes do not fit, so the euro sign is dropped whole and the 78 letters remain.
  EXPECT_EQ(e.SetTypeText((std::string(78, 't') + euro).c_str()), 78u);
}

TEST(FileEntryName, DriveNamesKeepTheirPathWhole) {
  FileEntry e = Zeroed();
  ASSERT_TRUE(e.SetDisplayNameAndPath("Local Disk", "C:\\"));
  EXPECT_STREQ(e.name, "Local Disk");
  // The path follows the name's terminating NUL: "Local Disk" has 10 characters, so it starts at
  // offset 11.
  EXPECT_STREQ(e.name + 11, "C:\\");
  EXPECT_STREQ(e.PathAfterName(), "C:\\");

  // A long display name gives way to the path.
  std::string path = "/media/" + std::string(150, 'p');
  ASSERT_TRUE(e.SetDisplayNameAndPath(std::string(200, 'd').c_str(), path.c_str()));
  EXPECT_EQ(e.PathAfterName(), path);
  // Name, NUL, path and NUL fill the 260 bytes exactly. The path takes 7 + 150 = 157, which leaves
  // 260 - 2 - 157 = 101 of the 200 display characters.
  EXPECT_EQ(strlen(e.name) + 1 + path.size() + 1, 260u);

  // A path that cannot fit is refused rather than cut.
  EXPECT_FALSE(e.SetDisplayNameAndPath("x", std::string(259, 'p').c_str()));
  // 258 is the longest path that fits: an empty name's NUL, the path and its own NUL make 260. The
  // display name "x" is given up entirely for it.
  EXPECT_TRUE(e.SetDisplayNameAndPath("x", std::string(258, 'p').c_str()));
  EXPECT_STREQ(e.name, "");

  FileEntry copy = Zeroed();
  copy.extra_path = "kept";
  // The destination comes first. The path behind the name's NUL travels with the name, while the
  // destination's own extra_path is left alone.
  FileEntry::CopyListingFields(&copy, &e);
  EXPECT_EQ(std::string(copy.PathAfterName()), std::string(258, 'p'));
  EXPECT_STREQ(copy.extra_path, "kept");
}

TEST(FileEntry, CopyListingFieldsKeepsLinks) {
  FileEntry a = Zeroed(), b = Zeroed();
  a.SetName("file.txt");
  a.SetTypeText("Text");
  a.size = 10;
  a.size_on_disk = 4096;
  a.file_count = kSizeNotCounted;
  a.flags = kEntryHidden | kEntryContentIndexed;
  a.modified = 12345;
  a.modified_minutes = -1;
  a.accessed_days = 7;
  // These addresses are made up and only compared; a copy that followed or released them would
  // crash. The destination must keep its own record and owner.
  a.record = reinterpret_cast<FileRecord*>(0x10);
  b.record = reinterpret_cast<FileRecord*>(0x20);
  b.owner = reinterpret_cast<Folder*>(0x30);
  FileEntry::CopyListingFields(&b, &a);
  EXPECT_STREQ(b.name, "file.txt");
  EXPECT_STREQ(b.type_text, "Text");
  EXPECT_EQ(b.size_on_disk, 4096u);
  EXPECT_EQ(b.file_count, kSizeNotCounted);
  EXPECT_EQ(b.flags, a.flags);
  EXPECT_EQ(b.modified, 12345u);
  EXPECT_EQ(b.modified_minutes, -1);
  EXPECT_EQ(b.accessed_days, 7);
  EXPECT_EQ(b.record, reinterpret_cast<FileRecord*>(0x20));
  EXPECT_EQ(b.GetFolder(), reinterpret_cast<Folder*>(0x30));
}

TEST(FileKindCode, Table) {
  struct Case {
    uint32_t flags;
    bool is_file;
    uint32_t code;
  };
  // A folder flag decides before a drive flag, and solid state before removable. A drive without a
  // known kind falls back to "hds2". `is_file` matters only when neither folder nor drive is set,
  // where it separates "file" from 0.
  const Case cases[] = {
      {kEntryFolder, false, FrameworkTag("fold")},
      {kEntryFolder | kEntryDrive, true, FrameworkTag("fold")},
      {0, true, FrameworkTag("file")},
      {0, false, 0},
      {kEntryHidden | kEntryLink, true, FrameworkTag("file")},
      {kEntryDrive | kEntryRemovableDrive | kEntrySolidState, false, FrameworkTag("ssdd")},
      {kEntryDrive | kEntryRemovableDrive, false, FrameworkTag("usbd")},
      {kEntryDrive | kEntryFixedDrive, false, FrameworkTag("hds2")},
      {kEntryDrive | kEntryNetworkDrive, false, FrameworkTag("netf")},
      {kEntryDrive | kEntryCdRom, false, FrameworkTag("disc")},
      {kEntryDrive | kEntryRamDisk, false, FrameworkTag("memo")},
      {kEntryDrive, true, FrameworkTag("hds2")},
      // Tested in order: removable before fixed, fixed before network.
      {kEntryDrive | kEntryRemovableDrive | kEntryFixedDrive, false, FrameworkTag("usbd")},
      {kEntryDrive | kEntryFixedDrive | kEntryNetworkDrive, false, FrameworkTag("hds2")},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FileKindCode(c.flags, c.is_file), c.code) << std::hex << c.flags;
  EXPECT_EQ(FileKindCode(0x1001, false), FrameworkTag("fold"));
}

// Case is ignored and the dot is part of the ending, so ".exe" alone counts while "exe" does not.
// Only the last ending matters, and a null name gives false.
TEST(IsExecutableName, Endings) {
  EXPECT_TRUE(IsExecutableName("setup.exe"));
  EXPECT_TRUE(IsExecutableName("RUN.CMD"));
  EXPECT_TRUE(IsExecutableName("x.Bat"));
  EXPECT_TRUE(IsExecutableName(".exe"));
  EXPECT_FALSE(IsExecutableName("exe"));
  EXPECT_FALSE(IsExecutableName("setup.exe.txt"));
  EXPECT_FALSE(IsExecutableName(nullptr));
}

TEST(FileEntryArray, StartsWithOneZeroEntryAndClampsAccess) {
  FileEntryArray a;
  EXPECT_EQ(a.CountItems(), 0);
  EXPECT_EQ(a.Capacity(), 1);
  EXPECT_EQ(a[0].size, 0u);
  // Indexes are clamped instead of rejected, and the one zero entry gives even an empty array
  // something to return. With three entries, -5 reads the first and 7 the last.
  EXPECT_EQ(a[-5].name[0], 0);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a.Items()) % 32, 0u);
  for (int i = 0; i < 3; ++i) a.AppendEntry()->size = uint64_t(i + 1);
  EXPECT_EQ(a[-5].size, 1u);
  EXPECT_EQ(a[7].size, 3u);
}

TEST(FileEntryArray, GrowsByTheStepThenGeometrically) {
  FileEntryArray a;
  a.AppendEntry();
  EXPECT_EQ(a.Capacity(), 1);
  a.AppendEntry();
  // The first growth adds a step of 128 to the single starting slot.
  EXPECT_EQ(a.Capacity(), 129);
  int reallocations = 0;
  int32_t last = a.Capacity();
  for (int i = 2; i < 100000; ++i) {
    a.AppendEntry()->size = uint64_t(i);
    if (a.Capacity() != last) {
      ++reallocations;
      last = a.Capacity();
    }
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a.Items()) % 32, 0u);
  }
  EXPECT_EQ(a.CountItems(), 100000);
  EXPECT_EQ(a[99999].size, 99999u);
  // Growing by half each time needs a few dozen copies, not hundreds.
  EXPECT_LT(reallocations, 30);

  // Large blocks move between sizes and kinds of storage like small ones.
  a.SetCapacity(10, true);  // never below the count
  EXPECT_EQ(a.Capacity(), 100000);
  EXPECT_EQ(a[99999].size, 99999u);
  // Unlike SetCapacity, Reallocate to a different size discards the contents: the count is cut to
  // the new capacity and the entries read as zero, so entry 2999 no longer holds 2999.
  a.Reallocate(3000);
  EXPECT_EQ(a.CountItems(), 3000);
  EXPECT_EQ(a[2999].size, 0u);
  a.Reallocate(4);
  EXPECT_EQ(a.CountItems(), 4);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a.Items()) % 32, 0u);
}

TEST(FileEntryArray, InsertAndAppendAtIndexes) {
  FileEntryArray a;
  FileEntry e = Zeroed();
  for (const char* n : {"b", "d"}) {
    e.SetName(n);
    a.InsertEntry(e);
  }
  e.SetName("a");
  // Without an index an entry is appended, with one it goes before the entry there: "bd" becomes
  // "abd", then "abcd" after inserting at 2.
  a.InsertEntry(e, 0);
  e.SetName("c");
  a.InsertEntry(e, 2);
  a.AppendEntry(99)->SetName("e");  // past the end: appended
  ASSERT_EQ(a.CountItems(), 5);
  std::string order;
  a.ForEach([&](FileEntry* x) { order += x->name; });
  EXPECT_EQ(order, "abcde");
  // Inserting an entry of the array itself while it grows.
  FileEntryArray b;
  b.AppendEntry()->SetName("self");
  // The array is full at capacity 1, so this insertion replaces the storage that the argument
  // refers to. The entry has to be copied before the old block is gone.
  b.InsertEntry(b[0]);
  EXPECT_STREQ(b[1].name, "self");
  int32_t index = -7;
  EXPECT_EQ(a.FindIf([](FileEntry* x) { return x->name[0] == 'c'; }, &index), &a[2]);
  EXPECT_EQ(index, 2);
  // The -7 shows that the index is written only on a hit; after a miss the caller's value is
  // untouched.
  index = -7;
  EXPECT_EQ(a.FindIf([](FileEntry* x) { return x->name[0] == 'z'; }, &index), nullptr);
  EXPECT_EQ(index, -7);
}

TEST(FileEntryArray, SetCapacityAndReallocate) {
  FileEntryArray a;
  a.SetCapacity(20);
  for (int i = 0; i < 3; ++i) a.AppendEntry()->size = 7;
  a.SetCapacity(10);
  // Without the second argument a smaller capacity is ignored; passing true allows shrinking.
  EXPECT_EQ(a.Capacity(), 20);
  a.SetCapacity(10, true);
  EXPECT_EQ(a.Capacity(), 10);
  EXPECT_EQ(a[2].size, 7u);

  a.Reallocate(5);
  EXPECT_EQ(a.Capacity(), 5);
  // The count of 3 still fits into 5 slots and is kept, although the entries behind it have been
  // zeroed.
  EXPECT_EQ(a.CountItems(), 3);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(a.Items()[i].size, 0u);
  a.Items()[0].size = 9;
  a.Reallocate(5);  // same capacity: kept
  EXPECT_EQ(a[0].size, 9u);
  // The count never outgrows the storage.
  a.Reallocate(2);
  EXPECT_EQ(a.CountItems(), 2);
  a.Reallocate(0);
  EXPECT_EQ(a.CountItems(), 0);
  // Even a request for 0 leaves one slot, which keeps the clamped access valid.
  EXPECT_EQ(a.Capacity(), 1);
  a.AppendEntry();
  a.AppendEntry();
  EXPECT_EQ(a.CountItems(), 2);
}

// Names of every length class: empty, inline, exactly at the inline limit,
// just past it, long, and cut at the field's limit between characters.
TEST(EntryName, LengthsCopiesAndMoves) {
  const std::string euro = "\xE2\x82\xAC";  // 3 bytes
  const size_t limit = EntryName::kInlineBytes;
  struct Case {
    std::string text;
    size_t kept;
    bool heap;
  };
  // The inline limit is inclusive: `limit` bytes stay inline and one more moves the name to the
  // heap. With the euro sign, limit - 1 + 3 = limit + 2 bytes are stored on the heap, since the
  // inline size never cuts a name.
  const Case cases[] = {
      {"", 0, false},
      {"a", 1, false},
      {std::string(limit, 'i'), limit, false},
      {std::string(limit + 1, 'h'), limit + 1, true},
      {std::string(limit - 1, 'i') + euro, limit + 2, true},
      {std::string(200, 'l'), 200, true},
      {std::string(259, 'x'), 259, true},
      {std::string(257, 'x') + euro, 257, true},  // the euro sign would cross byte 259
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.size());
    FileEntry e{};
    EXPECT_EQ(e.SetName(c.text.c_str()), c.kept);
    const std::string want = c.text.substr(0, c.kept);
    EXPECT_EQ(e.name.size(), c.kept);
    EXPECT_EQ(e.name.OnHeap(), c.heap);
    EXPECT_EQ(std::string(e.name), want);

    FileEntry copy = e;  // a deep copy: both live on their own
    EXPECT_EQ(std::string(copy.name), want);
    if (c.heap) {
      EXPECT_NE(copy.name.c_str(), e.name.c_str());
    }
    FileEntry moved = std::move(copy);
    EXPECT_EQ(std::string(moved.name), want);
    EXPECT_STREQ(copy.name, "");  // NOLINT(bugprone-use-after-move): moved from is empty
    EXPECT_EQ(copy.name.size(), 0u);

    // Assignment over every kind of name, and from the name itself.
    for (const std::string& before : {std::string("short"), std::string(120, 'w')}) {
      FileEntry target{};
      target.SetName(before.c_str());
      target = e;
      EXPECT_EQ(std::string(target.name), want);
      target.SetName(before.c_str());
      target = std::move(moved);
      EXPECT_EQ(std::string(target.name), want);
      // The move above emptied `moved`; refilling it gives the second pass, and the checks after
      // the loop, a name to work with.
      moved = target;
    }
    FileEntry& self = moved;
    // Self-assignment must not release the buffer before reading from it.
    moved = self;
    EXPECT_EQ(std::string(moved.name), want);
    // A name set from a part of itself.
    if (c.kept > 1) {
      // The source lies inside the buffer being replaced, so it has to stay readable until the new
      // text is in place.
      moved.SetName(moved.name.c_str() + 1);
      EXPECT_EQ(std::string(moved.name), want.substr(1));
    }
  }
}

TEST(EntryName, InnerNulsSurviveCopies) {
  const std::string paths[] = {"/", "/media/" + std::string(150, 'p')};
  for (const std::string& path : paths) {
    FileEntry e{};
    ASSERT_TRUE(e.SetDisplayNameAndPath("USB Stick", path.c_str()));
    // size() counts both parts and the NUL between them, 9 + 1 + 1 = 11 for "/". A copy made up to
    // the first NUL would lose the path.
    EXPECT_EQ(e.name.size(), 9 + 1 + path.size());
    FileEntry copy = e;
    FileEntry assigned{};
    assigned.SetName("other");
    assigned = copy;
    FileEntryArray array;
    array.InsertEntry(assigned);
    array.InsertEntry(assigned, 0);  // moves the first one up
    for (const FileEntry* x : {&copy, &assigned, &array[0], &array[1]}) {
      EXPECT_STREQ(x->name, "USB Stick");
      EXPECT_EQ(std::string(x->PathAfterName()), path);
    }
  }
  EntryName raw;
  raw.Assign("a\0b", 3);
  EntryName copy(raw);
  EXPECT_EQ(copy.size(), 3u);
  EXPECT_EQ(std::string(copy.c_str(), 3), std::string("a\0b", 3));
}

TEST(EntryName, ZeroFilledBytesAreAnEmptyEntry) {
  alignas(FileEntry) unsigned char storage[sizeof(FileEntry)];
  memset(storage, 0, sizeof storage);
  // Nothing is constructed here: zeroed bytes alone must read as an entry with empty texts, never
  // null ones, that owns no heap memory.
  const FileEntry& e = *reinterpret_cast<const FileEntry*>(storage);
  EXPECT_STREQ(e.name, "");
  EXPECT_EQ(e.name.size(), 0u);
  EXPECT_FALSE(e.name.OnHeap());
  EXPECT_STREQ(e.type_text, "");
  EXPECT_STREQ(e.PathAfterName(), "");
  FileEntry copy = e;
  EXPECT_STREQ(copy.name, "");
  EXPECT_LE(sizeof(FileEntry), 160u);
}

// Long names through growth, insertion, counts cut back and emptying: the
// sanitizers see any name freed twice or lost.
TEST(FileEntryArray, OwnsTheNamesOfItsEntries) {
  // The number in front makes each name unique, so an entry that lands in the wrong slot shows up.
  auto long_name = [](int i) { return std::to_string(i) + std::string(60, 'n'); };
  FileEntryArray a;
  for (int i = 0; i < 3000; ++i) a.AppendEntry()->SetName(long_name(i).c_str());
  FileEntry extra{};
  extra.SetName("inserted in the middle of a long list of names");
  a.InsertEntry(extra, 1500);
  a.InsertEntry(a[10]);  // an entry of the array itself
  ASSERT_EQ(a.CountItems(), 3002);
  EXPECT_EQ(std::string(a[0].name), long_name(0));
  EXPECT_EQ(std::string(a[1500].name), extra.name.c_str());
  // Inserting at 1500 shifts everything from there up by one: old 1500 is now at 1501 and old 2998
  // at 2999. The copy of entry 10 was appended last, at 3001.
  EXPECT_EQ(std::string(a[1501].name), long_name(1500));
  EXPECT_EQ(std::string(a[3001].name), long_name(10));
  a.SetCapacity(5000, true);  // moved to other storage
  EXPECT_EQ(std::string(a[2999].name), long_name(2998));
  a.SetCount(10);
  a.SetCount(20);  // the slots past the count own nothing now
  EXPECT_STREQ(a[15].name, "");
  // The vector holds deep copies, which must outlive the array's own names when it is emptied.
  std::vector<FileEntry> copies(a.Items(), a.Items() + 5);
  a.MakeEmpty();
  EXPECT_EQ(std::string(copies[4].name), long_name(4));
  a.AppendEntry()->SetName(long_name(7).c_str());
  a.Reallocate(64);
  EXPECT_STREQ(a[0].name, "");
}

TEST(InternTypeText, OneLastingCopyPerText) {
  const char* a = InternTypeText("JPEG image", 10);
  // The temporary string dies with this statement, so the interned text cannot be a pointer into
  // the caller's buffer.
  EXPECT_EQ(InternTypeText(std::string("JPEG image").c_str(), 10), a);
  EXPECT_STREQ(a, "JPEG image");
  EXPECT_EQ(InternTypeText("JPEG image data", 10), a);  // only the given bytes count
  EXPECT_NE(InternTypeText("JPEG", 4), a);
  // No text after an empty one: the recent texts are looked through first.
  EXPECT_STREQ(InternTypeText("", 0), "");
  // A null text gives the empty string, whatever length comes with it.
  EXPECT_STREQ(InternTypeText(nullptr, 5), "");

  FileEntry e{};
  EXPECT_EQ(e.SetTypeText("PNG image"), 9u);
  FileEntry copy = e;
  // Compares pointers, not characters: copying an entry shares the interned type text.
  EXPECT_EQ(copy.type_text.c_str(), e.type_text.c_str());
  // Cut at the field's limit between characters, as names are.
  const std::string euro = "\xE2\x82\xAC";
  EXPECT_EQ(e.SetTypeText((std::string(77, 't') + euro).c_str()), 77u);
  EXPECT_EQ(strlen(e.type_text), 77u);

  // Threads interning the same texts at once get the same pointers.
  constexpr int kThreads = 4, kTexts = 200;
  // One list per thread, created before any thread starts, so each thread appends to its own list
  // without a lock.
  std::vector<std::vector<const char*>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t, &got] {
      for (int round = 0; round < 3; ++round)
        for (int i = 0; i < kTexts; ++i) {
          // Each thread walks the texts with its own stride, so they meet in different orders. For
          // t = 1 the numbers run 0, 2, 4 and on, visiting the 100 even ones twice; for t = 2 the
          // stride of 3 reaches all 200.
          const std::string text = "Kind " + std::to_string((i * (t + 1)) % kTexts);
          const char* p = InternTypeText(text.c_str(), text.size());
          if (round == 0) {
            got[size_t(t)].push_back(p);
          } else {
            EXPECT_EQ(p, InternTypeText(text.c_str(), text.size()));
          }
        }
    });
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kTexts; ++i) {
      const std::string text = "Kind " + std::to_string((i * (t + 1)) % kTexts);
      // After the joins, the pointers from the first round must equal what this thread gets, which
      // shows that no two threads created separate copies of a text.
      EXPECT_EQ(got[size_t(t)][size_t(i)], InternTypeText(text.c_str(), text.size()));
    }
}

}  // namespace
