/*
 * Checks a dictionary from text keys to text values, its expansion of {key} in a text, and a
 * growable array of strings. Expansion is a single pass: whatever it cannot resolve stays as
 * written, and inserted values are not scanned again.
 */
#include <gtest/gtest.h>

#include <string>

#include "framework/support/PDictionary.h"

TEST(PDictionary, Substitute) {
  PDictionary dictionary;
  dictionary.Set("ch", "3");
  dictionary.Set("c", "Z");
  dictionary.Set("preset", "Channel {ch}");
  struct Case {
    const char* text;
    const char* expanded;
  };
  const Case cases[] = {
      {"Track {ch}", "Track 3"},
      {"a{x}b", "a{x}b"},    // no such key: kept as written
      {"a{b{c}d", "a{bZd"},  // the key "b{c" is absent; the inner one expands
      {"open { brace", "open { brace"},
      {"{c}{c}{ch}", "ZZ3"},
      {"{preset}", "Channel {ch}"},  // values are not expanded again
      {"{}", "{}"},
      {"}{", "}{"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(dictionary.Substitute(c.text), c.expanded) << c.text;

  std::string many(10000, '{');
  // None of these braces ever closes, so the whole text must come back unchanged.
  EXPECT_EQ(dictionary.Substitute(many.c_str()), PString(many.c_str()));
}

TEST(PDictionary, SetReplacesValue) {
  PDictionary dictionary;
  EXPECT_EQ(dictionary.Get("ch"), nullptr);
  dictionary.Set("ch", "1");
  // "chords" begins with "ch", so setting "ch" again shows that keys are compared whole, not by
  // prefix.
  dictionary.Set("chords", "C G");
  dictionary.Set("ch", "2");
  // The second value for "ch" took the place of the first: three calls, two entries.
  EXPECT_EQ(dictionary.CountItems(), 2);
  EXPECT_STREQ(dictionary.Get("ch"), "2");
  EXPECT_STREQ(dictionary.Get("chords"), "C G");
  EXPECT_EQ(dictionary.Get("CH"), nullptr);
  EXPECT_EQ(dictionary.Get("c"), nullptr);
}

TEST(PStringArray, GrowingMovesTexts) {
  PStringArray strings;
  const char* texts[] = {"a text long enough to be kept on the heap, past 47 bytes: one",
                         "a text long enough to be kept on the heap, past 47 bytes: two", "short"};
  for (const char* t : texts) strings.Append(PString(t));
  ASSERT_TRUE(strings[0].IsOnHeap());
  // Kept to show that growing hands over this very buffer.
  const char* heap_text = strings[0].Text();
  strings.SetCapacity(500);
  EXPECT_EQ(strings[0].Text(), heap_text);  // moved, not copied
  for (int i = 0; i < 3; i++) EXPECT_EQ(strings[i], texts[i]);

  strings.SetCapacity(2);  // without force it never shrinks
  EXPECT_EQ(strings.Capacity(), 500);
  // With force the capacity drops to exactly the three strings held, which must survive the move.
  strings.SetCapacity(3, true);
  EXPECT_EQ(strings.Capacity(), 3);
  EXPECT_EQ(strings[2], "short");
  EXPECT_EQ(strings.FindIndex([](const PString& s) { return s == "short"; }), 2);
}
