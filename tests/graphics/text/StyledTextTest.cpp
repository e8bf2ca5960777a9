/*
 * Checks that PStyledText breaks, measures, truncates and draws plain text as laid down here, and
 * that PFontManager::GrowTextToFit picks a font size for a box. A test takes a font by name,
 * builds a text on it and compares the result with fixed numbers or with WidthOf, which measures
 * through PFontManager and so does not depend on the layout under test. Fonts have to be started
 * first, which the fixture does before each test. The expected heights rest on the metrics of the
 * system face at size 11.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "framework/support/FourCC.h"
#include "graphics/GraphicsTestSupport.h"
#include "graphics/icons/Icons.h"
#include "graphics/text/PFontManager.h"
#include "graphics/text/PStyledText.h"
#include "graphics/text/Utf8.h"

namespace {

class StyledTextTest : public ::testing::Test {
 protected:
  void SetUp() override { StartFonts(); }
};

int32_t WidthOf(const char* text, PFont* font) {
  int32_t w = 0;
  PFontManager::MeasureString(text, int32_t(std::strlen(text)), font, &w, nullptr);
  return w;
}

// Decodes up to the terminating zero, where Utf8Decode returns 0. A text that really contains the
// replacement character is also reported as invalid, so use this only on samples without it.
bool ValidUtf8(const char* text) {
  const char* p = text;
  for (int32_t c; (c = Utf8Decode(&p)) != 0;)
    if (c == kReplacementCharacter) return false;
  return true;
}

TEST_F(StyledTextTest, PlainLinesAndHeights) {
  PFontRef font(PFontManager::FontByName("system", 0, 11, 0));  // ascent 11, descent 3, gap 2
  struct Case {
    const char* text;
    int32_t lines;
    int32_t height;
  };
  // A line takes 11 + 3 + 2 = 16 and the gap after the last one is dropped: three lines give 3 *
  // 16 - 2 = 46, one line gives 14. The empty string still has one run and the height of one line.
  const Case cases[] = {
      {"a\n\nb", 2, 2 * 16 - 2},  // empty lines vanish
      {"a\r\n", 1, 14},           // a break at the end adds no line
      {"one\ntwo\nthree", 3, 46},
      {"", 1, 14},
  };
  for (const Case& c : cases) {
    PStyledText text(c.text, font.Get());
    int32_t w = 0, h = 0;
    text.GetSize(&w, &h);
    EXPECT_EQ(int32_t(text.Runs().size()), c.lines) << c.text;
    EXPECT_EQ(h, c.height) << c.text;
  }
  // The width of the whole text is that of its widest line, here the second.
  PStyledText two("ab\nabcd", font.Get());
  EXPECT_EQ(two.Width(), WidthOf("abcd", font.Get()));
}

TEST_F(StyledTextTest, RichFlagAndFontChanges) {
  PStyledText text("plain");
  EXPECT_FALSE(text.IsRich());
  text.SetText("[b]bold[/b]");
  EXPECT_TRUE(text.IsRich());
  text.SetText("no brackets");
  EXPECT_TRUE(text.IsRich()) << "rich stays once set";

  PFontRef small(PFontManager::FontByName("system", 0, 10, 0));
  PFontRef large(PFontManager::FontByName("system", 0, 20, 0));
  PStyledText sized("Measure me", small.Get());
  const int32_t before = sized.Width();
  sized.SetFont(large.Get());
  EXPECT_GT(sized.Width(), before);

  // A font whose size changed since the layout causes a new layout.
  PFont* own = PFontManager::FontByName("system", 0, 13, 45);
  PStyledText follows("Measure me", own);
  const int32_t w13 = follows.Width();
  // The font object changes without any call on the text, so Width() itself has to notice that its
  // layout is out of date.
  own->SetSize(26, 0);
  EXPECT_GT(follows.Width(), w13);
  own->Release();
}

TEST_F(StyledTextTest, RotationOnlyInTheLayoutSize) {
  PFontRef turned(PFontManager::FontByName("system", 0, 12, 90));
  PStyledText text("Sideways", turned.Get());
  int32_t w = 0, h = 0, lw = 0, lh = 0;
  text.GetSize(&w, &h);
  text.GetLayoutSize(&lw, &lh);
  // GetSize ignores the 90 degree turn and stays wider than high; GetLayoutSize reports the box
  // after turning, with the two sides swapped.
  EXPECT_GT(w, h);
  EXPECT_EQ(lw, h);
  EXPECT_EQ(lh, w);
}

TEST_F(StyledTextTest, PlainTruncation) {
  PFontRef font(PFontManager::FontByName("system", 0, 12, 0));
  PFont* f = font.Get();
  const int32_t dots = WidthOf("...", f);
  struct Case {
    const char* text;
    int32_t max_width;
    bool at_start;
    const char* expected;
  };
  const int32_t abc = WidthOf("abc", f);
  // The two ends differ at an exact fit. With room for "abc" plus the dots, a cut at the end keeps
  // just "ab", while a cut at the start with room for "fgh" plus the dots keeps all three letters.
  const Case cases[] = {
      {"abcdefgh", 0, false, "abcdefgh"},        // 0 changes nothing
      {"abc", 1000, false, "abc"},               // fits
      {"abcdefgh", dots, false, "..."},          // only the dots fit
      {"abcdefgh", abc + dots, false, "ab..."},  // one fewer than fits
      {"abcdefgh", WidthOf("fgh", f) + dots, true, "...fgh"},
      {"abcdefgh", dots, true, "..."},
  };
  for (const Case& c : cases) {
    PStyledText text(c.text, f);
    text.Truncate(c.max_width, c.at_start, false);
    EXPECT_STREQ(text.Text(), c.expected) << c.text << " " << c.max_width;
  }
  // Multi-byte characters at the cut stay whole.
  const char* accents = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";  // éééééé
  // Every width from the bare dots to one pixel short of the full text is tried, so each pass has
  // to cut, and the cut falls at many places among the two-byte characters.
  for (int32_t width = dots; width < WidthOf(accents, f); ++width)
    for (bool at_start : {false, true}) {
      PStyledText text(accents, f);
      text.Truncate(width, at_start, false);
      EXPECT_TRUE(ValidUtf8(text.Text())) << width << " " << text.Text();
      EXPECT_LE(text.Width(), std::max(width, dots)) << width;
    }
}

TEST_F(StyledTextTest, GrowAndShrinkToFit) {
  PFontRef start(PFontManager::FontByName("system", 0, 12, 0));
  PStyledText text("Grow", start.Get());
  PFontRef grown(PFontManager::GrowTextToFit(&text, 200, 60));
  int32_t w = 0, h = 0;
  text.GetSize(&w, &h);
  EXPECT_LE(w, 200);
  EXPECT_LE(h, 60);
  EXPECT_GT(grown->Size(), 12);
  PFontRef next(PFontManager::FontByName("system", 0, grown->Size() + 1, 0));
  PStyledText bigger("Grow", next.Get());
  int32_t bw = 0, bh = 0;
  bigger.GetSize(&bw, &bh);
  // The next size fails as soon as it reaches a limit, hence >=, while the chosen size may equal
  // it: a text exactly 200 wide passes both checks.
  EXPECT_TRUE(bw >= 200 || bh >= 60) << "one step further no longer fits";

  PStyledText shrink("Shrink this text", start.Get());
  PFontRef shrunk(PFontManager::GrowTextToFit(&shrink, 40, 60));
  // Despite its name the function also shrinks: starting at 12, the text is too wide for 40
  // pixels, so a smaller size comes back, with 3 as the lowest accepted.
  EXPECT_GE(shrunk->Size(), 3);
  EXPECT_LT(shrunk->Size(), 12);

  PFontRef huge(PFontManager::FontByName("system", 0, 199, 0));
  PStyledText capped("x", huge.Get());
  PFontRef capped_font(PFontManager::GrowTextToFit(&capped, 100000, 100000));
  // The box would allow far larger text, so it is a limit on the size, not the box, that stops
  // growth from 199.
  EXPECT_LE(capped_font->Size(), 201);
}

TEST_F(StyledTextTest, PlainDrawing) {
  PStyledText text("Two\nlines");
  PBitmap canvas = MakeCanvas(80, 40, 0xFFFFFFFF);
  text.Draw(canvas, PPoint(2.7f, 1));
  int32_t w = 0, h = 0;
  text.GetSize(&w, &h);
  // The counted area starts at column 2, the whole part of 2.7. The two checks below leave a
  // column or a few rows of slack and then demand untouched background.
  EXPECT_GT(CountInked(canvas, 2, 0, 2 + w, h + 2, 0xFFFFFFFF), 30);
  EXPECT_EQ(CountInked(canvas, 2 + w + 1, 0, 80, 40, 0xFFFFFFFF), 0);
  EXPECT_EQ(CountInked(canvas, 0, h + 3, 80, 40, 0xFFFFFFFF), 0);
}

}  // namespace
