/*
 * Runs the text content and text metadata extractors on files written into a fixture folder.
 * Content comes back as a blob holding a four-byte code, the text as UTF-8 and a closing zero,
 * with at most 256 bytes of text. Metadata comes back as the items Lines and Words, checked
 * against fixed numbers or against what wc prints for the same file.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "ExtractorFixtures.h"
#include "extractors/TextExtractors.h"
#include "framework/support/FourCC.h"

namespace {

// Writes each code unit as two bytes in the chosen order, whatever the machine's own: € (U+20AC)
// becomes AC 20 when little, 20 AC when big. It adds no mark, so a case that wants one puts U+FEFF
// in front.
std::string Utf16(const std::u16string& s, bool little) {
  std::string out;
  for (char16_t c : s) {
    const char lo = char(c & 0xFF), hi = char(c >> 8);
    out += little ? std::string{lo, hi} : std::string{hi, lo};
  }
  return out;
}

// Skips the four-byte code and reads up to the first zero, so the blob must hold one, and bytes
// after it go unnoticed here.
std::string BlobText(const Blob& blob) {
  return std::string(reinterpret_cast<const char*>(blob.Bytes() + 4));
}

TEST(TextContent, EncodingsBecomeUtf8) {
  FixtureFolder folder;
  const std::u16string text = u"Grüße €\nzwei";
  // The little-endian case expects its mark kept as three UTF-8 bytes, the big-endian one expects
  // it gone.
  const struct {
    const char* name;
    std::string bytes;
    std::string expected;
  } cases[] = {
      {"LE with mark", Utf16(u"\xFEFF" + text, true),
       "\xEF\xBB\xBF"
       "Grüße €\nzwei"},
      {"BE with mark", Utf16(u"\xFEFF" + text, false), "Grüße €\nzwei"},
      {"LE without mark", Utf16(text, true), "Grüße €\nzwei"},
      {"BE without mark", Utf16(text, false), "Grüße €\nzwei"},
      {"UTF-8", "plain ascii", "plain ascii"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.Write("t.txt", c.bytes);
    Blob blob;
    ASSERT_EQ(ExtractTextContent(path.c_str(), &blob.data, &blob.size, nullptr), 0);
    EXPECT_EQ(blob.Code(), FrameworkTag("UTF8"));
    // The size follows the file's bytes, not the converted text: 13 units with the mark are 26
    // bytes, so 26 + 4 for the code + 1 for the zero = 31.
    EXPECT_EQ(blob.size, int32_t(c.bytes.size()) + 5);
    EXPECT_EQ(BlobText(blob), c.expected);
  }
}

TEST(TextContent, CutsAtTheLimitAndCharacterBoundaries) {
  FixtureFolder folder;
  const std::string empty = folder.Write("e.txt", "");
  Blob blob;
  ASSERT_EQ(ExtractTextContent(empty.c_str(), &blob.data, &blob.size, nullptr), 0);
  EXPECT_EQ(blob.size, 5);
  const std::string long_text = folder.Write("l.txt", std::string(1000, 'x'));
  Blob cut;
  ASSERT_EQ(ExtractTextContent(long_text.c_str(), &cut.data, &cut.size, nullptr), 0);
  EXPECT_EQ(cut.size, 256 + 5);
  // UTF-16 of many two-byte characters: the UTF-8 text never ends inside one.
  const std::string wide =
      folder.Write("w.txt", Utf16(u"\xFEFF" + std::u16string(300, u'é') + u"\n", true));
  Blob w;
  ASSERT_EQ(ExtractTextContent(wide.c_str(), &w.data, &w.size, nullptr), 0);
  const std::string t = BlobText(w);
  EXPECT_LE(t.size(), 256u);
  // The mark takes three bytes and each é two, so an odd remainder would mean a split character.
  // The longest whole text is 3 + 126 * 2 = 255 bytes.
  EXPECT_EQ((t.size() - 3) % 2, 0u);
  EXPECT_EQ(-1, ExtractTextContent(folder.Sub("").c_str(), &w.data, &w.size, nullptr));
}

TEST(TextContent, BlobBytesPastTheTextAreZero) {
  FixtureFolder folder;
  // UTF-16 converts to fewer bytes than the blob's fixed size.
  const std::string path =
      folder.Write("wide.txt", Utf16(u"\uFEFFabc def\nghi " + std::u16string(200, u'x'), true));
  Blob blob;
  ASSERT_EQ(ExtractTextContent(path.c_str(), &blob.data, &blob.size, nullptr), 0);
  ASSERT_EQ(blob.size, 256 + 5);
  const size_t text = BlobText(blob).size();
  // Keeps the closing zero inside the blob, so the loop below has at least one byte to check.
  ASSERT_LT(4 + text, size_t(blob.size));
  for (size_t i = 4 + text; i < size_t(blob.size); i++) ASSERT_EQ(blob.Bytes()[i], 0) << i;
}

TEST(TextMetadata, Utf16WithAMarkIsCountedAsText) {
  FixtureFolder folder;
  const std::u16string text =
      u"\uFEFFEins zwei drei\r\nvier f\u00FCnf sechs\nsieben acht neun zehn";
  const std::u16string odd = u"\uFEFFa b\n\U0001F600 c";
  // A last line without a break is not counted, so adding one raises 2 to 3. The last case keeps
  // 6004 bytes, the mark, 3000 letters and the space, then adds half a unit: one word, and no
  // break, which still counts as 1 line.
  const struct {
    std::string bytes;
    int64_t lines, words;
  } cases[] = {
      {Utf16(text, true), 2, 10},
      {Utf16(text, false), 2, 10},
      {Utf16(text + u"\n", true), 3, 10},
      {Utf16(odd, true) + "x", 1, 4},
      {"\xEF\xBB\xBF one two", 1, 2},
      // Over several reads, with a unit split between two of them.
      {Utf16(u"\uFEFF" + std::u16string(3000, u'a') + u" b\n", true).substr(0, 6004) +
           std::string(1, '\0'),
       1, 1},
  };
  for (const auto& c : cases) {
    const std::string path = folder.Write("u.txt", c.bytes);
    ItemList list;
    ASSERT_EQ(ExtractTextMetadata(path.c_str(), &list.items, &list.count), 0);
    EXPECT_EQ(list.Int("Lines"), c.lines) << c.bytes.size();
    EXPECT_EQ(list.Int("Words"), c.words) << c.bytes.size();
  }
}

TEST(TextMetadata, LinesAndWordsLikeWc) {
  FixtureFolder folder;
  std::string split(4095, 'a');
  split += "\r\nb c\n";  // CR at 4095, LF at 4096: one break across the read
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"CR LF pairs", "a\r\nb\r\n"},
      {"lone LF", "a\nb\n"},
      {"blank words", " a b"},
      {"one word", "word"},
      {"empty", ""},
      {"split pair", split},
      {"tabs", "one\ttwo  three\n\nfour\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.Write("c.txt", c.bytes);
    ItemList list;
    ASSERT_EQ(ExtractTextMetadata(path.c_str(), &list.items, &list.count), 0);
    ASSERT_EQ(list.count, 2);
    std::string lines, words;
    ASSERT_EQ(RunTool("wc", {"-l", path}, &lines), 0);
    ASSERT_EQ(RunTool("wc", {"-w", path}, &words), 0);
    // wc counts LFs; CR LF pairs and LFs agree, and no count falls below 1.
    const int64_t wc_lines = std::max<int64_t>(1, atoll(lines.c_str()));
    EXPECT_EQ(list.Int("Lines"), wc_lines);
    // wc prints the count before the path, and atoll stops at the first character after the
    // digits.
    EXPECT_EQ(list.Int("Words"), atoll(words.c_str()));
  }
  // A lone CR is a break here but not for wc, so these numbers are fixed: in the second case the
  // two CRs give 2 lines, and the unended b adds none.
  const struct {
    std::string bytes;
    int64_t lines, words;
  } raw[] = {{"a\rb\r", 2, 2}, {"a\r\rb", 2, 2}};
  for (const auto& c : raw) {
    const std::string path = folder.Write("r.txt", c.bytes);
    ItemList list;
    ASSERT_EQ(ExtractTextMetadata(path.c_str(), &list.items, &list.count), 0);
    EXPECT_EQ(list.Int("Lines"), c.lines);
    EXPECT_EQ(list.Int("Words"), c.words);
  }
  ItemList list;
  EXPECT_EQ(ExtractTextMetadata(folder.Sub("missing").c_str(), &list.items, &list.count), -1);
}

}  // namespace
