/*
 * Exercises a keyed message container, which holds typed items under a name and an index, and the
 * flat byte block that a message is written to and read back from. The PMessage tests work in
 * memory: insertion order, defaults, string storage, deep copies, hashing and printing. The
 * PMessageFlat tests send messages through Flat and Unflatten, then compare values and often
 * bytes. Some of them cut, alter or hand-build the block first, with SwapWord and BlockWithText,
 * to fix what the reader does with it. Each test builds its own messages, so the tests may run in
 * any order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "framework/app/PMessage.h"
#include "framework/storage/PBuffer.h"

namespace {

std::vector<uint8_t> Flat(const PMessage& m) {
  std::vector<uint8_t> bytes(size_t(m.FlattenedSize()));
  // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and so only
  // work in void functions.
  EXPECT_EQ(m.Flatten(bytes.data(), int32_t(bytes.size())), kOk);
  return bytes;
}

// The same block with every 32-bit word and every swapped value in the other
// byte order, as a big-endian writer makes it.
void SwapWord(std::vector<uint8_t>& b, size_t at) {
  // Exchanging the outer and then the inner pair reverses the four bytes: 24 00 00 00 becomes 00
  // 00 00 24.
  std::swap(b[at], b[at + 3]), std::swap(b[at + 1], b[at + 2]);
}

}  // namespace

TEST(PMessage, IndexedInsertionAndLookup) {
  PMessage m('test');
  // The third call inserts at index 1 instead of appending, so the order becomes 1, 3, 2.
  m.AddInt32("n", 1).AddInt32("n", 2).AddInt32("n", 3, 1);
  EXPECT_EQ(m.GetInt32("n", 0), 1);
  EXPECT_EQ(m.GetInt32("n", 1), 3);
  EXPECT_EQ(m.GetInt32("n", 2), 2);
  // Index 3 is past the last item, so the getter falls back to its default of 0.
  EXPECT_EQ(m.GetInt32("n", 3), 0);

  m.AddString("s", "text");
  EXPECT_EQ(m.CountName("n"), 3);
  int32_t v = 77;
  // The name exists but holds a string. A lookup of the wrong type fails and must leave the
  // caller's variable untouched.
  EXPECT_EQ(m.FindInt32("s", &v), kError);
  EXPECT_EQ(v, 77);
  // One name may hold items of different types, and CountName counts them together: three integers
  // and one string.
  m.AddString("n", "also n");
  EXPECT_EQ(m.CountName("n"), 4);

  // RemoveData with 'ANYT' removes only the index-th item of the name.
  m.RemoveData("n", kAnyType, 1);
  EXPECT_EQ(m.CountName("n"), 3);
  // Removing index 1 took out the value 3, so the 2 moved down from index 2 to index 1.
  EXPECT_EQ(m.GetInt32("n", 1), 2);

  // Set leaves exactly one item of the name, whatever the types before.
  m.SetInt32("n", 9);
  EXPECT_EQ(m.CountName("n"), 1);
  EXPECT_EQ(m.GetInt32("n"), 9);

  // Replace past the existing items appends.
  m.ReplaceInt32("n", 10, 5);
  EXPECT_EQ(m.CountName("n"), 2);
  m.ReplaceInt32("n", 11, 0);
  EXPECT_EQ(m.GetInt32("n", 0), 11);

  m.MakeEmpty();
  EXPECT_TRUE(m.IsEmpty());
  // Emptying drops the items but keeps the message code.
  EXPECT_EQ(m.what, uint32_t('test'));
}

TEST(PMessage, StringsInlineAndOnTheHeap) {
  PMessage m;
  // These lengths sit on both sides of the inline limit. With the NUL they take 16 and 17 bytes,
  // and only the 17 go to the heap, which shows as a non-null data pointer.
  std::string fifteen(15, 'a'), sixteen(16, 'b');
  m.AddString("short", fifteen.c_str()).AddString("long", PString(sixteen.c_str()));
  const MessageItem* s = m.FindItem("short", kStringType);
  const MessageItem* l = m.FindItem("long", kStringType);
  ASSERT_TRUE(s && l);
  EXPECT_EQ(s->data, nullptr);
  EXPECT_EQ(s->size, 16u);
  EXPECT_NE(l->data, nullptr);
  EXPECT_EQ(l->size, 17u);
  EXPECT_EQ(std::string(m.GetString("short")), fifteen);
  EXPECT_EQ(std::string(m.GetString("long")), sixteen);
  PString out;
  EXPECT_EQ(m.FindString("long", &out), kOk);
  EXPECT_EQ(out, sixteen.c_str());

  // A null default stores nothing, so the name still counts zero items afterwards.
  EXPECT_EQ(m.GetOrSetString("none", nullptr), nullptr);
  EXPECT_EQ(m.CountName("none"), 0);
  EXPECT_STREQ(m.GetOrSetString("none", "dflt"), "dflt");
  // The previous call stored "dflt", so this different default is ignored. The integer pair below
  // follows the same rule.
  EXPECT_STREQ(m.GetOrSetString("none", "other"), "dflt");
  EXPECT_EQ(m.GetOrSetInt32("count", 4), 4);
  EXPECT_EQ(m.GetOrSetInt32("count", 5), 4);

  // Names are cut to 31 bytes; the full name then finds nothing.
  std::string forty(40, 'x');
  m.AddInt32(forty.c_str(), 1);
  // The lookup does not cut its argument, so 40 characters never match the 31 that were stored.
  // The null output pointer is allowed here.
  EXPECT_EQ(m.FindInt32(forty.c_str(), nullptr), kError);
  EXPECT_EQ(m.GetInt32(forty.substr(0, 31).c_str()), 1);
}

TEST(PMessage, TypedValuesAndDefaults) {
  PMessage m;
  m.AddRect("r", PRect(1, 2, 3, 4)).AddPoint("p", PPoint(5, 6)).AddInt8("i8", -3);
  // The value needs more than 32 bits, so a getter or setter that narrowed it would be noticed.
  m.AddInt16("i16", -300).AddInt64("i64", -5000000000LL).AddBool("b", true);
  m.AddFloat("f", 2.5f).AddDouble("d", 1.25).AddPointer("ptr", &m).AddColor("c", 0xFF102030);
  EXPECT_EQ(m.GetRect("r").bottom, 4);
  EXPECT_EQ(m.GetRect("none").right, 0);  // the default is (0, 0, 0, 0)
  EXPECT_EQ(m.GetPoint("p").y, 6);
  int8_t i8 = 0;
  EXPECT_EQ(m.FindInt8("i8", &i8), kOk);
  EXPECT_EQ(i8, -3);
  EXPECT_EQ(m.GetInt16("i16"), -300);
  EXPECT_EQ(m.GetInt64("i64"), -5000000000LL);
  EXPECT_TRUE(m.GetBool("b"));
  EXPECT_FALSE(m.GetBool("none"));
  EXPECT_EQ(m.GetFloat("f"), 2.5f);
  EXPECT_EQ(m.GetDouble("d"), 1.25);
  // A pointer item holds just the address. The message comes back as the same object, not as a
  // copy.
  EXPECT_EQ(m.GetPointer("ptr"), &m);
  uint32_t c = 0;
  EXPECT_EQ(m.FindColor("c", &c), kOk);
  EXPECT_EQ(c, 0xFF102030u);

  PBuffer buffer;
  buffer.WriteInt32(42);
  m.AddBuffer("buf", buffer);
  PBuffer back;
  EXPECT_EQ(m.FindBuffer("buf", &back), kOk);
  EXPECT_EQ(back.capacity, 4);
  // The buffer comes back positioned at its end, behind the 4 bytes written, so it must be rewound
  // before reading.
  EXPECT_EQ(back.position, 4);
  back.position = 0;
  EXPECT_EQ(back.ReadInt32(), 42);
  m.SetBuffer("empty", PBuffer());
  EXPECT_EQ(m.FindBuffer("empty", &back), kOk);
  // An item without data is still found, and it replaces the earlier contents of the output buffer
  // with null and zero.
  EXPECT_EQ(back.data, nullptr);
  EXPECT_EQ(back.capacity, 0);

  // The text has 14 characters and the rest of the array is zero. All 20 bytes must be kept, so
  // raw data does not end at the first NUL.
  const char raw[20] = "raw bytes here";
  m.SetRaw("raw", raw, 20);
  const void* data = nullptr;
  int32_t size = 0;
  EXPECT_EQ(m.GetRaw("raw", &data, &size), kOk);
  EXPECT_EQ(size, 20);
  EXPECT_EQ(std::memcmp(data, raw, 20), 0);
  EXPECT_EQ(m.GetRaw("none", &data, &size), kError);
}

TEST(PMessage, NestedMessagesAreCopiedDeeply) {
  PMessage inner('innr');
  inner.AddInt32("v", 1);
  PMessage outer;
  outer.AddMessage("m", inner);
  PMessage copy(outer);
  // GetMessage returns a pointer into the message's own item, so this edit changes the copy in
  // place. The outer message must still read 1.
  copy.GetMessage("m")->ReplaceInt32("v", 2);
  EXPECT_EQ(outer.GetMessage("m")->GetInt32("v"), 1);
  EXPECT_EQ(copy.GetMessage("m")->GetInt32("v"), 2);

  PMessage found;
  EXPECT_EQ(outer.FindMessage("m", &found), kOk);
  EXPECT_EQ(found.what, uint32_t('innr'));
  // The argument lives inside the item that is being replaced, so its contents have to be taken
  // over before that item is released.
  outer.SetMessage("m", *outer.GetMessage("m"));  // from its own item
  EXPECT_EQ(outer.CountName("m"), 1);
  EXPECT_EQ(outer.GetMessage("m")->GetInt32("v"), 1);

  copy = outer;
  // The source is destroyed when the target's old items go, so the assignment needs to copy before
  // it clears.
  copy = *copy.GetMessage("m");  // assignment from a nested message of itself
  EXPECT_EQ(copy.what, uint32_t('innr'));
}

TEST(PMessage, StringHash) {
  // The bytes are taken as little-endian words: 'a', 'b', 'c' give 0x636261, which is 6513249.
  EXPECT_EQ(StringHash("abc"), 6513249u);
  EXPECT_EQ(StringHash("abcd"), 1684234849u);
  // Beyond four characters the words are added: "abcd" gives 0x64636261 and the remaining 'e' adds
  // 0x65.
  EXPECT_EQ(StringHash("abcde"), 0x64636261u + 0x65u);
  EXPECT_EQ(StringHash(""), 0u);
  EXPECT_EQ(PString("abcd").Hash(), 1684234849u);
}

TEST(PMessage, PrintToString) {
  // The code contains an unprintable byte, which the printed form below shows as '-'.
  PMessage inner('in\x01x');
  inner.AddInt32("v", 7);
  PMessage m('abcd');
  m.AddString("s", "hi").AddMessage("m", inner);
  std::string text = m.PrintToString().Text();
  EXPECT_NE(text.find("what=0x61626364 ('abcd'), 2 data items:\n"), std::string::npos);
  // The size is 3 because the NUL of "hi" is counted.
  EXPECT_NE(text.find("  \"s\", type=CSTR, size=3, data="), std::string::npos);
  EXPECT_NE(text.find("('in-x'), 1 data items:\n"), std::string::npos);
  EXPECT_NE(text.find("     \"v\", type=LONG, size=4, data=7\n"), std::string::npos);
}

TEST(PMessageFlat, WorkedExample) {
  PMessage m;
  m.AddInt32("n", 5);
  // The words in order are the magic, the total size 0x24, the code 0, then the item: data size 4,
  // type 'LONG', name field length 4, the name "n" padded to 4, and the value 5. A zero word ends
  // the block.
  const uint8_t expected[36] = {0x47, 0x53, 0x4D, 0x50, 0x24, 0,    0,    0,    0,    0, 0, 0,
                                0x04, 0,    0,    0,    0x47, 0x4E, 0x4F, 0x4C, 0x04, 0, 0, 0,
                                0x6E, 0,    0,    0,    0x05, 0,    0,    0,    0,    0, 0, 0};
  ASSERT_EQ(m.FlattenedSize(), 36);
  std::vector<uint8_t> bytes = Flat(m);
  EXPECT_EQ(std::memcmp(bytes.data(), expected, 36), 0);

  PMessage none;
  // Without items only the 12-byte header and the 4-byte terminator remain.
  std::vector<uint8_t> empty = Flat(none);
  ASSERT_EQ(empty.size(), 16u);
  EXPECT_EQ(empty[4], 16);

  // One byte less than needed is refused as a whole.
  uint8_t small[35];
  EXPECT_EQ(m.Flatten(small, 35), kError);
}

TEST(PMessageFlat, NameFieldLengths) {
  PMessage a, b;
  a.AddString("abc", "");
  b.AddString("abcd", "");
  // The name field holds the NUL and is padded to a multiple of 4: "abc" takes 4 bytes, "abcd"
  // needs 5 and takes 8. The empty text is a single NUL padded to 4.
  EXPECT_EQ(a.FlattenedSize(), 16 + 12 + 4 + 4);
  EXPECT_EQ(b.FlattenedSize(), 16 + 12 + 8 + 4);
}

TEST(PMessageFlat, RoundTripOfEveryTypeAndNesting) {
  PMessage deepest('dpst');
  deepest.AddString("leaf", "bottom");
  PMessage middle('midl');
  middle.AddMessage("deep", deepest).AddInt16("h", 7);
  PMessage m('root');
  m.AddRect("r", PRect(1, 2, 3, 4)).AddPoint("p", PPoint(5, 6)).AddInt8("i8", -3);
  m.AddInt16("i16", -300).AddInt32("i32", -70000).AddInt64("i64", -2).AddBool("b", true);
  m.AddFloat("f", 2.5f).AddDouble("d", 1.5).AddColor("c", 0x11223344);
  m.AddString("long", "a text that is longer than sixteen bytes");
  m.AddMessage("mid", middle);
  std::string forty(40, 'n');
  m.AddInt32(forty.c_str(), 40);

  std::vector<uint8_t> bytes = Flat(m);
  PMessage back;
  // Set before reading, to show that Unflatten replaces the code and the items but not the
  // handler.
  back.function = [](PMessage*, void*) { return true; };
  ASSERT_EQ(back.Unflatten(bytes.data(), int32_t(bytes.size())), kOk);
  EXPECT_TRUE(bool(back.function));  // function object, callback and target stay
  EXPECT_EQ(back.what, uint32_t('root'));
  EXPECT_EQ(back.CountItems(), m.CountItems());
  EXPECT_EQ(back.GetRect("r").right, 3);
  EXPECT_EQ(back.GetPoint("p").x, 5);
  EXPECT_EQ(back.GetInt16("i16"), -300);
  EXPECT_EQ(back.GetInt32("i32"), -70000);
  EXPECT_EQ(back.GetInt64("i64"), -2);
  EXPECT_TRUE(back.GetBool("b"));
  EXPECT_EQ(back.GetFloat("f"), 2.5f);
  EXPECT_EQ(back.GetDouble("d"), 1.5);
  EXPECT_STREQ(back.GetString("long"), "a text that is longer than sixteen bytes");
  // The name was already cut when the item was added, so the block carries the 31-byte form.
  EXPECT_EQ(back.GetInt32(forty.substr(0, 31).c_str()), 40);
  PMessage* mid = back.GetMessage("mid");
  ASSERT_NE(mid, nullptr);
  EXPECT_EQ(mid->what, uint32_t('midl'));
  EXPECT_EQ(mid->GetInt16("h"), 7);
  ASSERT_NE(mid->GetMessage("deep"), nullptr);
  EXPECT_EQ(mid->GetMessage("deep")->what, uint32_t('dpst'));
  EXPECT_STREQ(mid->GetMessage("deep")->GetString("leaf"), "bottom");
  // Flattening again gives the same bytes.
  EXPECT_EQ(Flat(back), bytes);
}

TEST(PMessageFlat, BigEndianBlockReadsAsItsLittleEndianTwin) {
  PMessage m('beOK');
  m.AddDouble("d", 1.5).AddInt64("q", -2).AddInt32("l", 0x01020304).AddInt16("s", -2);
  m.AddString("t", "text").AddRect("r", PRect(1, 2, 3, 4));
  std::vector<uint8_t> b = Flat(m);
  // Build the big-endian twin by hand from the known layout.
  std::vector<uint8_t> big = b;
  SwapWord(big, 0);
  SwapWord(big, 4);
  SwapWord(big, 8);
  // Items start behind the three header words. Sizes are read from b, which stays unswapped, while
  // only big is changed.
  size_t pos = 12;
  for (int i = 0; i < m.CountItems(); ++i) {
    const MessageItem& item = m.ItemAt(i);
    uint32_t size, name;
    std::memcpy(&size, &b[pos], 4);
    std::memcpy(&name, &b[pos + 8], 4);
    SwapWord(big, pos);
    SwapWord(big, pos + 4);
    SwapWord(big, pos + 8);
    size_t data = pos + 12 + name;
    // The width is that of one swapped value, not of the item: a rectangle is four 4-byte values.
    // Text has width 0 because its bytes have no byte order.
    int width = item.type == kDoubleType || item.type == kInt64Type ? 8
                : item.type == kInt16Type                           ? 2
                : item.type == kStringType                          ? 0
                                                                    : 4;
    // The test on width skips text and also keeps the loop from running forever, as a step of 0
    // would never advance.
    for (size_t at = 0; width && at < size; at += size_t(width))
      std::reverse(big.begin() + long(data + at), big.begin() + long(data + at + size_t(width)));
    // Data is padded to 4 bytes, so "text" with its NUL has size 5 and takes 8.
    pos = data + ((size + 3) & ~3u);
  }
  ASSERT_EQ(big[0], 0x50);  // "PMSG" in order
  PMessage back;
  ASSERT_EQ(back.Unflatten(big.data(), int32_t(big.size())), kOk);
  EXPECT_EQ(back.what, uint32_t('beOK'));
  EXPECT_EQ(back.GetDouble("d"), 1.5);
  EXPECT_EQ(back.GetInt64("q"), -2);
  EXPECT_EQ(back.GetInt32("l"), 0x01020304);
  EXPECT_EQ(back.GetInt16("s"), -2);
  EXPECT_STREQ(back.GetString("t"), "text");
  EXPECT_EQ(back.GetRect("r").top, 2);
  // Writing gives the little-endian form again, whichever order was read.
  EXPECT_EQ(Flat(back), b);
}

TEST(PMessageFlat, EmptyItemsDoNotEndTheBlock) {
  PMessage m;
  // The size word of an empty item is zero, just like the terminator, so the reader cannot stop on
  // a zero size alone.
  m.AddInt32("before", 1).AddBuffer("empty", PBuffer()).AddInt32("after", 2);
  std::vector<uint8_t> bytes = Flat(m);
  PMessage back;
  ASSERT_EQ(back.Unflatten(bytes.data(), int32_t(bytes.size())), kOk);
  EXPECT_EQ(back.CountItems(), 3);
  EXPECT_EQ(back.GetInt32("after"), 2);
  PBuffer empty;
  EXPECT_EQ(back.FindBuffer("empty", &empty), kOk);
  EXPECT_EQ(empty.capacity, 0);
}

TEST(PMessageFlat, RefusesOtherMagicAndStopsAtTheBytesGiven) {
  PMessage m;
  m.AddInt32("a", 1).AddString("b", "a longer text than sixteen").AddInt32("c", 3);
  std::vector<uint8_t> bytes = Flat(m);

  PMessage back;
  // This item shows that a refused block still clears the message, rather than leaving old
  // contents behind.
  back.AddInt32("stale", 1);
  std::vector<uint8_t> wrong = bytes;
  wrong[0] = 'X';
  EXPECT_EQ(back.Unflatten(wrong.data(), int32_t(wrong.size())), kError);
  EXPECT_TRUE(back.IsEmpty());
  EXPECT_EQ(back.Unflatten(nullptr, 100), kError);

  // Every cut keeps exactly the whole items before it and reads nothing past it.
  for (size_t cut = 0; cut <= bytes.size(); ++cut) {
    std::vector<uint8_t> part(bytes.begin(), bytes.begin() + long(cut));
    status_t r = back.Unflatten(part.data(), int32_t(part.size()));
    // 12 bytes make a complete header. From there on a cut block is accepted, even without its
    // terminator.
    if (cut < 12) {
      EXPECT_EQ(r, kError) << cut;
      continue;
    }
    EXPECT_EQ(r, kOk) << cut;
    EXPECT_LE(back.CountItems(), 3) << cut;
    if (back.CountItems() >= 1) {
      EXPECT_EQ(back.GetInt32("a"), 1);
    }
    if (back.CountItems() >= 3) {
      EXPECT_EQ(back.GetInt32("c"), 3);
    }
  }

  // A total size that claims less than the bytes bounds the reading too.
  std::vector<uint8_t> short_total = bytes;
  // One byte is enough because the whole block is 100 bytes long, so the upper bytes of the total
  // are zero already. At 36, only 4 bytes follow item "a", too few for another item.
  short_total[4] = 16 + 12 + 4 + 4;  // header, item "a", terminator slot
  EXPECT_EQ(back.Unflatten(short_total.data(), int32_t(short_total.size())), kOk);
  EXPECT_EQ(back.CountItems(), 1);
}

TEST(PMessageFlat, DeepNestingIsBounded) {
  PMessage m;
  m.AddInt32("level", 0);
  // Each pass wraps the message so far in a new one, which gives 100 levels in the end.
  for (int i = 1; i < 100; ++i) {
    PMessage outer;
    outer.AddInt32("level", i);
    outer.AddMessage("inner", m);
    m = outer;
  }
  std::vector<uint8_t> bytes = Flat(m);
  PMessage back;
  ASSERT_EQ(back.Unflatten(bytes.data(), int32_t(bytes.size())), kOk);
  int depth = 0;
  for (PMessage* p = &back; p; p = p->GetMessage("inner")) ++depth;
  // Nesting that is too deep is cut off and not reported as an error. The test fixes only a range,
  // so the exact limit may change within it.
  EXPECT_GT(depth, 10);
  EXPECT_LT(depth, 100);
}

namespace {

// A block with one 'CSTR' item "t" whose data is `text` exactly, NUL or not,
// as a damaged or foreign file may hold it.
std::vector<uint8_t> BlockWithText(const std::string& text) {
  std::vector<uint8_t> b;
  // Appends a word in the host's byte order, which on a little-endian machine matches what Flatten
  // writes.
  auto word = [&](uint32_t v) {
    uint8_t at[4];
    std::memcpy(at, &v, 4);
    b.insert(b.end(), at, at + 4);
  };
  word('PMSG');
  word(0);  // total, set below
  word('what');
  word(uint32_t(text.size()));
  word(kStringType);
  word(4);
  b.insert(b.end(), {'t', 0, 0, 0});
  b.insert(b.end(), text.begin(), text.end());
  while (b.size() % 4) b.push_back(0);
  word(0);
  // The total can be filled in only now, when padding and terminator are in place, since it counts
  // both.
  uint32_t total = uint32_t(b.size());
  std::memcpy(&b[4], &total, 4);
  return b;
}

}  // namespace

// A text without its NUL, read from outside or added as raw data, still
// comes back as exactly its bytes: nothing past the item (its name, the heap)
// is read into it. The lengths cover the short, the inline-sized and the
// heap-stored item.
TEST(PMessageFlat, TextsWithoutTheirNulEndAtTheItem) {
  // An added NUL brings 15 bytes to 16, which still fits inline, and 16 bytes to 17, which moves
  // to the heap.
  for (size_t length : {size_t(1), size_t(3), size_t(15), size_t(16), size_t(17), size_t(40)}) {
    const std::string text(length, 'x');
    std::vector<uint8_t> bytes = BlockWithText(text);
    PMessage read;
    ASSERT_EQ(read.Unflatten(bytes.data(), int32_t(bytes.size())), kOk) << length;
    PMessage added;
    added.AddData("t", kStringType, text.data(), int32_t(length));
    added.AddData("t", kStringType, text.data(), int32_t(length));
    // The second item goes through ReplaceData, so that adding and replacing are both covered.
    added.ReplaceData("t", kStringType, text.data(), int32_t(length), 1);
    for (const PMessage* m : {&read, &added}) {
      const char* found = nullptr;
      ASSERT_EQ(m->FindString("t", &found), kOk) << length;
      EXPECT_EQ(std::string(found), text) << length;
      EXPECT_EQ(std::string(m->GetString("t")), text) << length;
      PString copy;
      ASSERT_EQ(m->FindString("t", &copy), kOk);
      EXPECT_EQ(std::string(copy.Text()), text) << length;
    }
    EXPECT_EQ(std::string(added.GetString("t", 1)), text) << length;
    // Once terminated, the item flattens with its NUL and reads back alike.
    PMessage again;
    std::vector<uint8_t> flat = Flat(read);
    ASSERT_EQ(again.Unflatten(flat.data(), int32_t(flat.size())), kOk);
    EXPECT_EQ(std::string(again.GetString("t")), text) << length;
    EXPECT_EQ(Flat(again), flat) << length;
  }
  // Texts that hold their NUL are stored as given, the NUL counted.
  PMessage m;
  m.AddString("t", "abc");
  // The given 4 bytes contain a NUL, so none is appended and the size stays 4. Read as a string,
  // the item ends after "ab".
  m.AddData("u", kStringType, "ab\0c", 4);
  EXPECT_EQ(m.FlattenedSize(), 16 + (12 + 4 + 4) * 2);
  EXPECT_STREQ(m.GetString("u"), "ab");
}

// A block flattened into more room than it needs says its own size, so that
// whatever the room held before never reads back as items.
TEST(PMessageFlat, TotalSizeIsTheBlocksNotTheRooms) {
  PMessage big('big ');
  big.AddString("a", "an earlier and longer text in the same room").AddInt32("b", 2);
  PMessage small('smal');
  small.AddInt32("n", 7);
  // The fill is nonzero, so the bytes behind a block cannot pass for a terminator by chance.
  std::vector<uint8_t> room(size_t(big.FlattenedSize()) + 64, 0xA5);
  ASSERT_EQ(big.Flatten(room.data(), int32_t(room.size())), kOk);
  ASSERT_EQ(small.Flatten(room.data(), int32_t(room.size())), kOk);
  uint32_t total = 0;
  std::memcpy(&total, &room[4], 4);
  EXPECT_EQ(total, uint32_t(small.FlattenedSize()));
  PMessage back;
  // The reader is given the whole room, so only the total in the header keeps it to the small
  // block.
  ASSERT_EQ(back.Unflatten(room.data(), int32_t(room.size())), kOk);
  EXPECT_EQ(back.CountItems(), 1);
  EXPECT_EQ(back.GetInt32("n"), 7);
  EXPECT_EQ(Flat(back), Flat(small));
}
