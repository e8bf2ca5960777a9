/*
 * Checks the core of PString: storage, copying, comparing, formatting and conversion to and from
 * UTF-16. A text of up to 47 bytes normally sits inside the object and a longer one on the heap,
 * so many tests probe both sides of that limit through IsOnHeap and AllocLength. Others pass a
 * string its own text, where a buffer freed or overwritten too early would spoil the result. Wide
 * and Narrow switch one object between two encodings, and the last tests follow invalid bytes
 * through that trip and into display text.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <utility>

#include "framework/support/PString.h"

namespace {

std::string Repeat(char c, int n) {
  return std::string(size_t(n), c);
}

}  // namespace

TEST(PString, NewStringIsEmptyAndInline) {
  PString s;
  EXPECT_STREQ(s.Text(), "");
  EXPECT_EQ(s.Length(), 0);
  EXPECT_FALSE(s.IsOnHeap());
  // Zero room means there is no heap buffer; it does not mean that nothing can be stored.
  EXPECT_EQ(s.AllocLength(), 0);
  EXPECT_FALSE(s.IsWide());
  EXPECT_EQ(PString(static_cast<const char*>(nullptr)).Length(), 0);
  EXPECT_EQ(PString('\0').Length(), 0);
  EXPECT_STREQ(PString('x').Text(), "x");
}

TEST(PString, InlineLimitIs47Bytes) {
  std::string t47 = Repeat('a', 47), t48 = Repeat('b', 48);
  PString a(t47.c_str());
  EXPECT_FALSE(a.IsOnHeap());
  EXPECT_EQ(a.Length(), 47);
  PString b(t48.c_str());
  EXPECT_TRUE(b.IsOnHeap());
  // AllocLength leaves out the terminator: 48 bytes of text report 48.
  EXPECT_EQ(b.AllocLength(), 48);
  EXPECT_EQ(b.Text(), t48);

  PString c;
  c.SetTo(t48.c_str());
  EXPECT_TRUE(c.IsOnHeap());
  c.SetTo(t47.c_str());  // short text goes back inline and the buffer is freed
  EXPECT_FALSE(c.IsOnHeap());
  EXPECT_EQ(c.Text(), t47);
}

TEST(PString, AppendAtTheInlineLimit) {
  std::string t46 = Repeat('a', 46), t47 = Repeat('a', 47);

  PString s(t46.c_str());
  s.AppendChar('b');
  EXPECT_FALSE(s.IsOnHeap());
  EXPECT_EQ(s.Length(), 47);

  PString t(t47.c_str());
  t.AppendChar('b');
  EXPECT_TRUE(t.IsOnHeap());
  // AppendChar reserves spare room when it leaves the inline buffer, 47 + 128 = 175, so that the
  // next characters need no new allocation.
  EXPECT_EQ(t.AllocLength(), 175);
  EXPECT_EQ(t.Text(), t47 + "b");

  PString u(t47.c_str());
  u.AppendText("b");
  EXPECT_TRUE(u.IsOnHeap());
  // AppendText at the same border takes just the joined length, 47 + 1.
  EXPECT_EQ(u.AllocLength(), 48);
  EXPECT_EQ(u.Text(), t47 + "b");

  PString v(t46.c_str());
  v.AppendText("b");  // joined length 47 stays inline
  EXPECT_FALSE(v.IsOnHeap());

  PString w("abc");
  // Null, empty text and an empty string all append nothing.
  w.AppendText(nullptr);
  w.AppendText("");
  w.Append(PString());
  EXPECT_STREQ(w.Text(), "abc");
}

// A std::string grows alongside as the model, so a byte lost or doubled in any of the moves to a
// larger buffer shows in the comparison.
TEST(PString, AppendCharBuildsLongTextCorrectly) {
  PString s;
  std::string expected;
  for (int i = 0; i < 100000; i++) {
    char c = char('a' + i % 26);
    s.AppendChar(c);
    expected.push_back(c);
  }
  EXPECT_EQ(s.Length(), 100000);
  EXPECT_EQ(s.Text(), expected);
  // The room grows by half beyond the small steps, so it stays within bounds.
  EXPECT_GE(s.AllocLength(), 100000);
  EXPECT_LT(s.AllocLength(), 100000 * 2);
}

TEST(PString, RepeatedAppendGrowsGeometricallyWhenLong) {
  PString s;
  std::string expected;
  int reallocations = 0;
  const char* last = nullptr;
  for (int i = 0; i < 20000; i++) {
    s.AppendText("xyz");
    expected += "xyz";
    // A changed address counts as a reallocation, the first text included. A buffer that grows in
    // place goes uncounted, so this is a lower bound. The comma keeps both updates under the one
    // condition.
    if (s.Text() != last) reallocations++, last = s.Text();
  }
  EXPECT_EQ(s.Text(), expected);
  EXPECT_LT(reallocations, 2000);  // exact-fit growth would reallocate 20000 times
}

// The source lies in the buffer that has to grow, so it must be copied before the old buffer goes
// away, or be found again in the new one.
TEST(PString, AppendFromOwnText) {
  std::string long_text = Repeat('q', 60);
  PString s(long_text.c_str());
  s.Append(s);
  EXPECT_EQ(s.Text(), long_text + long_text);

  PString t("short");
  // Here nothing moves, but the first copied byte lands on the terminator of the source. The
  // length has to be taken beforehand, or the copy would find no end.
  t.Append(t);
  EXPECT_STREQ(t.Text(), "shortshort");

  PString u(long_text.c_str());
  u.AppendText(u.Text() + 50);  // a tail of its own heap text, buffer grows
  EXPECT_EQ(u.Text(), long_text + Repeat('q', 10));

  PString v(Repeat('r', 40).c_str());
  v.AppendText(v.Text());  // inline to heap from its own text
  EXPECT_EQ(v.Text(), Repeat('r', 80));
}

TEST(PString, SelfAssignmentAndOwnTail) {
  std::string text = "0123456789" + Repeat('x', 60);
  PString s(text.c_str());
  PString& same = s;  // self-assignment, through a second name
  // Freeing the old buffer before copying would destroy the source, as both are the same object.
  s = same;
  EXPECT_EQ(s.Text(), text);
  s.SetTo(s.Text());
  EXPECT_EQ(s.Text(), text);

  s.SetTo(s.Text() + 5);  // a tail of its own heap text: no freed memory read
  EXPECT_EQ(s.Text(), text.substr(5));

  PString t(text.c_str());
  // 70 - 30 leaves 40 bytes, which fit inline. The heap buffer may be freed only after those bytes
  // are out of it.
  t.SetTo(t.Text() + 30);  // tail shorter than the inline room
  EXPECT_EQ(t.Text(), text.substr(30));
  EXPECT_FALSE(t.IsOnHeap());

  PString u(text.c_str());
  u = u.Text() + 69;
  EXPECT_STREQ(u.Text(), "x");

  PString v("abcdef");
  // Source and target overlap inside the inline room, so the bytes have to move in an order that
  // does not overwrite what is still to be read.
  v.SetTo(v.Text() + 2);
  EXPECT_STREQ(v.Text(), "cdef");

  // Taking a prefix of its own text shortens it.
  PString w(text.c_str());
  w.SetToLength(w.Text(), 3);
  EXPECT_STREQ(w.Text(), "012");
}

TEST(PString, CopyAndMove) {
  PString longish(Repeat('a', 10).c_str());
  // The second argument is a limit for the text and also the room to reserve. Copying stops at the
  // terminator after 10 bytes, but room for 100 is kept on the heap.
  longish.SetToLength("0123456789", 100);  // 10 bytes of text on the heap
  EXPECT_TRUE(longish.IsOnHeap());
  EXPECT_EQ(longish.AllocLength(), 100);
  EXPECT_EQ(longish.Length(), 10);
  PString copy(longish);
  // A copy is sized by the text and not by the room of its source, so 10 bytes go back inline.
  EXPECT_FALSE(copy.IsOnHeap());
  EXPECT_STREQ(copy.Text(), "0123456789");

  std::string t = Repeat('m', 70);
  PString heap(t.c_str());
  PString heap_copy(heap);
  EXPECT_TRUE(heap_copy.IsOnHeap());
  EXPECT_EQ(heap_copy.AllocLength(), 70);
  EXPECT_NE(heap_copy.Text(), heap.Text());

  // Taken before the move, since the same address in the new owner proves that the buffer was
  // handed over and not copied.
  const char* buffer = heap.Text();
  PString moved(std::move(heap));
  EXPECT_EQ(moved.Text(), buffer);
  EXPECT_FALSE(heap.IsOnHeap());  // NOLINT: a moved-from string is still usable
  EXPECT_EQ(heap.AllocLength(), 0);

  PString target("old");
  // Adopt takes over the buffer as a move does and leaves its argument without one, so two strings
  // never free the same memory.
  target.Adopt(moved);
  EXPECT_EQ(target.Text(), buffer);
  EXPECT_FALSE(moved.IsOnHeap());

  PString small("tiny");
  // Inline text has no buffer to hand over, so its bytes must be copied.
  PString small_moved(std::move(small));
  EXPECT_STREQ(small_moved.Text(), "tiny");

  PString assigned;
  assigned = heap_copy;
  EXPECT_EQ(assigned.Text(), t);
}

TEST(PString, SetToLength) {
  PString s;
  s.SetToLength("0123456789", 100);
  EXPECT_EQ(s.Length(), 10);
  EXPECT_EQ(s.AllocLength(), 100);
  // A small limit gives up the large buffer again and goes inline.
  s.SetToLength("abcdef", 3);
  EXPECT_STREQ(s.Text(), "abc");
  EXPECT_FALSE(s.IsOnHeap());
  // A negative length stands for the whole text.
  s.SetToLength("abcdef", -1);
  EXPECT_STREQ(s.Text(), "abcdef");
  s.SetToLength(nullptr, 5);
  EXPECT_STREQ(s.Text(), "");
  // 47 is the largest limit that still stays inline, however short the text.
  s.SetToLength("ab", 47);
  EXPECT_FALSE(s.IsOnHeap());
  EXPECT_STREQ(s.Text(), "ab");
}

TEST(PString, Shortening) {
  PString s("abcdef");
  s.RemoveLast(2);
  EXPECT_STREQ(s.Text(), "abcd");
  // Removing more than there is empties the string.
  s.RemoveLast(10);
  EXPECT_STREQ(s.Text(), "");
  s.SetTo("file.txt");
  // Only the length of the argument counts; it is not compared with the end of the text. The 25
  // bytes below are no suffix of "file" and still clear it.
  s.RemoveSuffixLength(".txt");
  EXPECT_STREQ(s.Text(), "file");
  s.RemoveSuffixLength("much longer than the text");
  EXPECT_STREQ(s.Text(), "");
  s.RemoveSuffixLength(nullptr);
  s.RemoveFirst();
  EXPECT_STREQ(s.Text(), "");
  s.SetTo("xyz");
  s.RemoveFirst();
  EXPECT_STREQ(s.Text(), "yz");

  EXPECT_STREQ(PString("abc").WithoutLast(10).Text(), "");
  std::string t20 = "abcdefghij0123456789";
  PString heap;
  heap.SetToLength(t20.c_str(), 60);
  // The cut is counted back from the end of the 20-byte text, not from the end of the 60 bytes of
  // room, and the string itself stays as it was.
  EXPECT_STREQ(heap.WithoutLast(10).Text(), "abcdefghij");
  EXPECT_EQ(heap.Text(), t20);
}

TEST(PString, CharPointerClamps) {
  PString s("abc");
  EXPECT_EQ(*s.CharPointer(-4), 'a');
  // An index equal to the length reaches the terminator, but one beyond it falls back to the last
  // character. A caller cannot take the result for the end of the text without checking the index.
  EXPECT_EQ(*s.CharPointer(3), '\0');
  EXPECT_EQ(*s.CharPointer(9), 'c');
  PString e;
  EXPECT_EQ(e.CharPointer(5), e.Text());
  // Writing through the pointer is seen by the length.
  *s.CharPointer(1) = 0;
  EXPECT_EQ(s.Length(), 1);
  s.AppendChar('z');
  EXPECT_STREQ(s.Text(), "az");
  EXPECT_EQ(PString("abc").FirstChar(), 'a');
  EXPECT_EQ(PString("abc").LastChar(), 'c');
  EXPECT_EQ(PString().FirstChar(), 0);
  EXPECT_EQ(PString().LastChar(), 0);
}

TEST(PString, Equality) {
  // Null compares as an empty text.
  EXPECT_TRUE(PString() == static_cast<const char*>(nullptr));
  EXPECT_TRUE(PString("a") != static_cast<const char*>(nullptr));
  EXPECT_TRUE(PString("abc") == "abc");
  EXPECT_TRUE(PString("abc") == PString("abc"));
  EXPECT_TRUE(PString("abc") != PString("abd"));
  EXPECT_TRUE(PString("ab") < PString("abc"));
  // 0xC3 is 195 as an unsigned byte and sorts after 'z', 122. As a signed byte it would be -61 and
  // sort before it.
  EXPECT_TRUE(PString("z") < PString("\xC3\xA9"));  // unsigned bytes
  EXPECT_FALSE(PString("abc") < PString("abc"));
}

TEST(PString, StartsEndsContains) {
  PString s("Hello World");
  // An empty string is contained in every text but neither starts nor ends one, so these tests
  // cannot stand in for each other.
  EXPECT_FALSE(s.StartsWith(PString()));
  EXPECT_FALSE(s.EndsWith(PString()));
  EXPECT_TRUE(s.Contains(PString()));
  EXPECT_TRUE(s.StartsWith(PString("Hell")));
  EXPECT_TRUE(s.EndsWith(PString("World")));
  EXPECT_FALSE(PString("ab").StartsWith(PString("abc")));
  EXPECT_FALSE(s.StartsWithText(nullptr));
  EXPECT_FALSE(s.EndsWithText(nullptr));
  EXPECT_FALSE(s.ContainsText(nullptr));
  EXPECT_TRUE(s.ContainsText("o W"));
  EXPECT_TRUE(s.ContainsChar('W'));
  // The terminator counts as part of the text here.
  EXPECT_TRUE(s.ContainsChar('\0'));
  EXPECT_FALSE(s.ContainsChar('x'));
  EXPECT_TRUE(s.StartsWithCase(PString("hello"), false));
  EXPECT_FALSE(s.StartsWithCase(PString("hello"), true));
  EXPECT_TRUE(s.EndsWithCase(PString("WORLD"), false));
  EXPECT_TRUE(s.ContainsCase(PString("O w"), false));
  EXPECT_FALSE(s.ContainsCase(PString("O w"), true));
  EXPECT_TRUE(s.ContainsCase(PString(), false));
  EXPECT_FALSE(PString("ab").ContainsCase(PString("abc"), false));
  EXPECT_TRUE(s.ContainsCharCase('w', false));
  EXPECT_FALSE(s.ContainsCharCase('w', true));
  EXPECT_FALSE(PString().ContainsCharCase('a', false));
  EXPECT_EQ(s.IndexOf(PString("o")), 4);
  // The index just behind the match, 4 + 1. A miss stays -1 and does not get the length of the
  // sought text added.
  EXPECT_EQ(s.IndexAfter(PString("o")), 5);
  EXPECT_EQ(s.IndexOf(PString("xyz")), -1);
  EXPECT_EQ(s.IndexAfter(PString("xyz")), -1);
}

// Results are exactly -1, 0 or 1. Letters are compared as capitals, which puts '[' (91) behind
// 'a', taken as 'A' (65); lower case would reverse that. Bytes count as signed, so the end of a
// text needs its own check: its zero would otherwise sort after 0xC3.
TEST(PString, CompareNoCaseTable) {
  struct Case {
    const char* a;
    const char* b;
    int result;
  };
  const Case cases[] = {
      {"abc", "ABD", -1},       {"\xC3\xA9", "z", -1},  // 0xC3 is negative as a signed byte
      {"ab", "a", 1},           {"a", "ab", -1},
      {"ab", "ab\xC3\xA9", -1},  // the shorter sorts first whatever follows
      {"ABC", "abc", 0},        {"", "", 0},
      {nullptr, "", 0},         {"[", "a", 1},  // '[' follows 'Z'
  };
  for (const auto& c : cases)
    EXPECT_EQ(CompareNoCase(c.a, c.b), c.result) << (c.a ? c.a : "null") << " vs " << c.b;
  EXPECT_EQ(CompareNoCaseN("abcx", "ABCy", 3), 0);
  EXPECT_EQ(CompareNoCaseN("abcx", "ABCy", 4), -1);
  EXPECT_EQ(CompareNoCaseN("a", "b", 0), 0);
  // The shorter text ends the comparison before the count of 5 is used up.
  EXPECT_EQ(CompareNoCaseN("a", "ab", 5), -1);

  // Compare with case sees unsigned bytes and CompareNoCase signed ones, so they order non-ASCII
  // letters in opposite ways. A list sorted by one must not be searched with the other.
  EXPECT_EQ(PString("\xC3\xA9").Compare(PString("z"), true), 1);
  EXPECT_EQ(PString("\xC3\xA9").CompareNoCase(PString("z")), -1);
  EXPECT_EQ(PString("abc").Compare(PString("ABC"), false), 0);
  EXPECT_TRUE(PString("abc").EqualsNoCase(PString("ABC")));
  EXPECT_TRUE(PString("abc").LessNoCase(PString("ABD")));
  // "hel" is shared once case is ignored; with case, 'H' and 'h' already differ.
  EXPECT_EQ(PString("Hello").CommonPrefixLength(PString("help"), false), 3);
  EXPECT_EQ(PString("Hello").CommonPrefixLength(PString("help"), true), 0);
  EXPECT_EQ(PString().CommonPrefixLength(PString(), true), 0);
}

// Only ASCII letters change. The bytes of a UTF-8 letter pass through, as changing one alone would
// break the character.
TEST(PString, CaseConversion) {
  PString s("Hello \xC3\xA9 World 1");
  EXPECT_STREQ(s.ToLower().Text(), "hello \xC3\xA9 world 1");
  EXPECT_STREQ(s.ToUpper().Text(), "HELLO \xC3\xA9 WORLD 1");
  EXPECT_STREQ(s.Text(), "Hello \xC3\xA9 World 1");
  s.ToUpperInPlace();
  EXPECT_STREQ(s.Text(), "HELLO \xC3\xA9 WORLD 1");
  s.ToLowerInPlace();
  EXPECT_STREQ(s.Text(), "hello \xC3\xA9 world 1");
  // The rest of each word is lowered, not merely its first letter raised.
  EXPECT_STREQ(PString("hello wORLD").Capitalize().Text(), "Hello World");
  // Bytes outside ASCII do not count as letters, so the b behind the accented e starts a new word.
  // The literal is split to keep that b out of the hex escape.
  EXPECT_STREQ(PString("caf\xC3\xA9"
                       "bar")
                   .Capitalize()
                   .Text(),
               "Caf\xC3\xA9"
               "Bar");
}

// The casts pick the overload for each type. A double without a format gets five decimals. 1.25 is
// exact in binary, so one decimal is a tie, which rounds to the even digit and gives 1.2.
TEST(PString, NumberConstructors) {
  struct Case {
    PString value;
    const char* text;
  };
  const Case cases[] = {
      {PString(int64_t(INT64_MIN)), "-9223372036854775808"},
      {PString(uint64_t(UINT64_MAX)), "18446744073709551615"},
      {PString(int32_t(-42)), "-42"},
      {PString(uint32_t(4000000000u)), "4000000000"},
      {PString(0.5), "0.50000"},
      {PString(int32_t(255), "%04x"), "00ff"},
      {PString(1.25, "%.1f"), "1.2"},
  };
  for (const auto& c : cases) EXPECT_STREQ(c.value.Text(), c.text);
  // A sign and 19 digits make the longest 64-bit decimal text.
  EXPECT_EQ(PString(int64_t(INT64_MIN)).Length(), 20);
}

TEST(PString, NumberTooLongForInlineGoesToHeap) {
  // 301 digits, a point and 5 decimals make the 307 bytes. The result must be measured and given a
  // buffer, not cut at the inline room.
  PString big(1e300);  // "%.5f" of 1e300 is 307 bytes
  char expected[400];
  std::snprintf(expected, sizeof expected, "%.5f", 1e300);
  EXPECT_TRUE(big.IsOnHeap());
  EXPECT_EQ(big.Length(), int32_t(std::strlen(expected)));
  EXPECT_STREQ(big.Text(), expected);
  EXPECT_EQ(big.AllocLength(), big.Length());

  PString padded(int32_t(7), "%060d");
  EXPECT_EQ(padded.Length(), 60);
  EXPECT_EQ(padded.LastChar(), '7');
}

TEST(PString, FormatString) {
  PString s = FormatString("%s-%d-%.2f", "ab", 12, 0.5);
  EXPECT_STREQ(s.Text(), "ab-12-0.50");
  EXPECT_FALSE(s.IsOnHeap());

  std::string long_arg = Repeat('z', 100);
  PString l = FormatString("<%s>", long_arg.c_str());
  EXPECT_TRUE(l.IsOnHeap());
  // 100 bytes and the two brackets: formatted text gets an exact fit.
  EXPECT_EQ(l.AllocLength(), 102);
  EXPECT_EQ(l.Text(), "<" + long_arg + ">");

  PString edge = FormatString("%s", Repeat('e', 47).c_str());
  EXPECT_FALSE(edge.IsOnHeap());
  EXPECT_EQ(edge.Length(), 47);
  PString edge48 = FormatString("%s", Repeat('e', 48).c_str());
  EXPECT_TRUE(edge48.IsOnHeap());
  EXPECT_EQ(edge48.Length(), 48);

  // The byte order mark in front of the wide format is dropped, while the %s argument is still
  // UTF-8.
  PString w = FormatWideString(u"\xFEFF%s=%d", "k\xC3\xA9y", 3);
  EXPECT_STREQ(w.Text(), "k\xC3\xA9y=3");
}

TEST(PString, Concatenation) {
  PString a("foo"), b("bar");
  EXPECT_STREQ((a + b).Text(), "foobar");
  EXPECT_STREQ((a + "baz").Text(), "foobaz");
  EXPECT_STREQ(a.Text(), "foo");
}

TEST(PString, Utf16RoundTrips) {
  const char* texts[] = {
      "",
      "plain ascii",
      "caf\xC3\xA9 \xC5\x91",                     // two-byte letters
      "\xE2\x82\xAC 5",                           // euro sign, three bytes
      "\xF0\x9F\x8E\xB5 notes \xF0\x9F\x8E\xB6",  // outside the basic plane
  };
  for (const char* t : texts) {
    PString s(t);
    // Wide converts the string itself, so the pointer is used up before Narrow turns the content
    // back into UTF-8.
    const char16_t* wide = s.Wide();
    EXPECT_TRUE(s.IsWide());
    PString back;
    back.SetToWide(wide);
    EXPECT_STREQ(back.Text(), t);
    EXPECT_STREQ(s.Narrow(), t);
    EXPECT_FALSE(s.IsWide());
    // After the round trip even an empty text stays on the heap; Narrow does not go back inline.
    EXPECT_TRUE(s.IsOnHeap());
    EXPECT_STREQ(s.Text(), t);
  }

  PString longer(Repeat('w', 70).c_str());
  longer.Wide();
  // In wide form the room includes the terminator: 70 units + 1. The narrow form leaves it out.
  EXPECT_EQ(longer.AllocLength(), 71);
  EXPECT_EQ(longer.Narrow(), Repeat('w', 70));

  std::u16string units = u"\u00e9t\u00e9 \U0001F3B5";
  PString s(units.c_str(), -1);
  EXPECT_TRUE(s.IsWide());
  // The note lies outside the basic plane and takes two units, so the text has 6 units and the
  // room is 7.
  EXPECT_EQ(s.AllocLength(), int32_t(units.size()) + 1);
  EXPECT_STREQ(s.Narrow(), "\xC3\xA9t\xC3\xA9 \xF0\x9F\x8E\xB5");
}

TEST(PString, Utf16Edges) {
  PString bom;
  bom.SetToWide(u"\xFEFFhi");
  EXPECT_STREQ(bom.Text(), "hi");
  // Two bytes would fit inline, but text converted from UTF-16 gets a heap buffer of its exact
  // length.
  EXPECT_EQ(bom.AllocLength(), 2);

  PString empty("was here");
  empty.SetToWide(u"");
  EXPECT_STREQ(empty.Text(), "");
  EXPECT_FALSE(empty.IsOnHeap());
  empty.SetToWide(nullptr);
  EXPECT_STREQ(empty.Text(), "");

  const char16_t swapped[] = {0xFFFE, u'a', u'b', u'c', u'd', 0};
  PString counted(swapped, 4);  // the mark counts as one of the four
  // A swapped mark is dropped like a normal one, but the units behind it are read as they are,
  // without swapping their bytes.
  EXPECT_STREQ(counted.Narrow(), "abc");

  PString null_wide(static_cast<const char16_t*>(nullptr), -1);
  EXPECT_TRUE(null_wide.IsWide());
  EXPECT_STREQ(null_wide.Narrow(), "");

  // A lone surrogate that stands for no byte becomes the replacement
  // character.
  const char16_t lone[] = {u'a', 0xD800, u'b', 0xDC41, 0};
  PString l;
  l.SetToWide(lone);
  // Bytes that are not UTF-8 travel as 0xDC00 plus the byte. 0xDC41 would stand for 0x41, a plain
  // 'A' that never needs this form, so it is replaced just like 0xD800.
  EXPECT_STREQ(l.Text(),
               "a\xEF\xBF\xBD"
               "b\xEF\xBF\xBD");
  // Each byte of invalid UTF-8 stands as a unit of its own.
  PString bad("x\xFF\xE2\x82y");
  // 0xE2 0x82 starts a three-byte character that y cuts short, so both bytes are kept singly.
  const char16_t* w = bad.Wide();
  const std::u16string expected = {u'x', 0xDCFF, 0xDCE2, 0xDC82, u'y'};
  EXPECT_EQ(std::u16string(w), expected);
}

// File names are bytes: what is not UTF-8 comes back from UTF-16 unchanged,
// and the text around it decodes as before.
TEST(PString, Utf16KeepsBytesThatAreNotUtf8) {
  const char* texts[] = {
      "bad\xFF\xFEutf8.txt",
      "\xC3",                          // a lead byte at the end
      "\xC3(\xA9)",                   // a lead byte without its continuation
      "\xE2\x82\xAC\x82\xAC",          // a stray continuation after a whole sign
      "\xED\xA0\x80 surrogate",        // an encoded surrogate
      "\xC0\xAF overlong slash",
      "\xF4\x90\x80\x80 beyond",        // above U+10FFFF
      "\xEF\xBF\xBD real replacement",  // a real U+FFFD stays one
      "\xF0\x9F\x8E\xB5\xF0\x9F",      // a whole and a cut emoji
  };
  for (const char* t : texts) {
    PString s(t);
    PString back;
    // The way through UTF-16 and back must give the same bytes, both in a second string and in the
    // string itself. Otherwise a name read from disk could no longer open its file.
    back.SetToWide(s.Wide());
    EXPECT_STREQ(back.Text(), t) << t;
    EXPECT_STREQ(s.Narrow(), t) << t;
  }
  PString real("\xEF\xBF\xBD");
  // One ordinary unit, not three byte units, so a real replacement character stays distinct from
  // kept bytes.
  EXPECT_EQ(std::u16string(real.Wide()), std::u16string(u"\uFFFD"));
}

// A line feed becomes the visible newline symbol U+2424, and other control bytes, 0x7F included,
// become U+FFFD. Each is replaced singly, so two line feeds show as two symbols.
TEST(PString, ShownOnOneLine) {
  struct Case {
    const char* text;
    const char* shown;
  } cases[] = {
      {"", ""},
      {"plain caf\xC3\xA9", "plain caf\xC3\xA9"},
      {"new\nline.txt", "new\xE2\x90\xA4line.txt"},
      {"\n\n", "\xE2\x90\xA4\xE2\x90\xA4"},
      {"a\tb\rc\x01\x1f\x7f", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"bad\xFF", "bad\xFF"},  // not a control character: drawn as the font draws it
  };
  for (const auto& c : cases) EXPECT_STREQ(PString(c.text).ShownOnOneLine().Text(), c.shown) << c.text;
}
