/*
 * Checks how PStyledText splits tagged text into runs, lays them out, truncates them and draws
 * them. A test usually builds a text, calls LayoutRich and inspects the runs for their fonts,
 * colours and positions, while others go straight to GetLayoutSize or Draw. The colour resolver,
 * the bitmap registry and the glyph cache limit are shared beyond a single text, so the tests that
 * set them undo that before they end. Bad tags, addresses and numbers are fed in on purpose to pin
 * down what they turn into.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "framework/support/FourCC.h"
#include "graphics/GraphicsTestSupport.h"
#include "graphics/icons/Icons.h"
#include "graphics/raster/Blits.h"
#include "graphics/raster/ColorMath.h"
#include "graphics/text/PFontManager.h"
#include "graphics/text/PStyledText.h"
#include "graphics/text/Utf8.h"

namespace {

class RichTextTest : public ::testing::Test {
 protected:
  void SetUp() override { StartFonts(); }
};

// A run stores an offset and a length into the text's buffer, not a string of its own. The copy
// made here stays valid after the text changes; the offsets do not.
std::string RunText(const PStyledText& t, const TextRun& r) {
  return std::string(t.Text() + r.text_offset, size_t(r.text_length));
}

TEST_F(RichTextTest, StylesNestAndRunsShareFonts) {
  PFontRef font(PFontManager::FontByName("system", 0, 12, 0));
  PStyledText text("[b]Edited[/b] rest", font.Get());
  text.LayoutRich();
  const auto& runs = text.Runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(RunText(text, runs[0]), "Edited");
  EXPECT_EQ(runs[0].font->Flags(), 0x1u);
  EXPECT_EQ(runs[1].font, font.Get()) << "plain runs use the text's font";

  // Tags nest and ignore case. Two opens and one close leave y bold, the second close makes z
  // plain, the third has nothing to close, and the last open makes w bold again.
  PStyledText nested("[B][B]x[/B]y[/B]z[/B][B]w", font.Get());
  nested.LayoutRich();
  const auto& n = nested.Runs();
  ASSERT_EQ(n.size(), 4u);
  EXPECT_EQ(n[0].style, 1);
  EXPECT_EQ(n[1].style, 1) << "still bold after one close";
  EXPECT_EQ(n[2].style, 0);
  EXPECT_EQ(n[3].style, 1) << "an unmatched close does not block the next open";

  PStyledText shared("[i]a[/i]b[i]c[/i]", font.Get());
  shared.LayoutRich();
  ASSERT_EQ(shared.Runs().size(), 3u);
  EXPECT_EQ(shared.Runs()[0].font, shared.Runs()[2].font) << "same style, one font";
}

TEST_F(RichTextTest, TagsAndLiteralText) {
  PFontRef font(PFontManager::FontByName("system", 0, 10, 0));
  struct Case {
    const char* text;
    const char* visible;  // the runs' text joined
  };
  // What is not recognised as a complete tag stays visible, such as a tag with inner spaces, a
  // missing argument or no closing bracket. A doubled opening bracket shows as one, which is how
  // literal brackets are written.
  const Case cases[] = {
      {"[ b ] x", "[ b ] x"},
      {"[q] and [F]", "[q] and [F]"},
      {"[F:Roboto]f[/F]g[/f]h", "f[/F]gh"},
      {"[[b]] file", "[b]] file"},
      {"[C:FF0000]red[/C]", "red"},
      {"[*0.8]small[/*]", "small"},
      {"[=20]big[/=]", "big"},
      {"[C:12", "[C:12"},
      {"[0x]", "[0x]"},
  };
  for (const Case& c : cases) {
    PStyledText text(c.text, font.Get());
    text.LayoutRich();
    std::string joined;
    for (const TextRun& r : text.Runs())
      if (r.kind == TextRun::kText) joined += RunText(text, r);
    EXPECT_EQ(joined, c.visible) << c.text;
  }
}

TEST_F(RichTextTest, SizesAndColours) {
  PFontRef font(PFontManager::FontByName("system", 0, 10, 0));
  // The factor applies to the surrounding size, 10 * 0.9 = 9, and [=20] sets the size outright.
  // Tags without text between them make no run, so three runs remain.
  PStyledText sized("[b][*0.9]m[/*][/b][=20]n[/=]o", font.Get());
  sized.LayoutRich();
  const auto& s = sized.Runs();
  ASSERT_EQ(s.size(), 3u);
  EXPECT_FLOAT_EQ(s[0].font->Size(), 9);
  EXPECT_EQ(s[0].font->Flags(), 0x1u);
  EXPECT_FLOAT_EQ(s[1].font->Size(), 20);
  EXPECT_FLOAT_EQ(s[2].font->Size(), 10);

  // The resolver knows a single role, 0x340000, and answers 0 for others. The tag's number has a
  // zero alpha byte and is looked up as a role, not used as a colour.
  SetColorResolver([](uint32_t role) -> uint32_t { return role == 0x340000 ? 0xFF123456 : 0; });
  PStyledText colours("[C:FF0000]a[c:00340000]b[/C]c[/C]d", font.Get(), 0xFF000000);
  colours.LayoutRich();
  // Cleared before the runs are read, so the resolved colour has to be stored in the run already;
  // it also keeps the resolver away from later tests.
  SetColorResolver(nullptr);
  const auto& c = colours.Runs();
  ASSERT_EQ(c.size(), 4u);
  EXPECT_EQ(c[0].color, 0xFFFF0000u);
  EXPECT_EQ(c[1].color, 0xFF123456u) << "a role read when the tag is read";
  EXPECT_EQ(c[2].color, 0xFFFF0000u);
  EXPECT_EQ(c[3].color, 0u) << "the bottom of the stack is the text's colour";
}

TEST_F(RichTextTest, LinesIconsAndColumns) {
  PFontRef font(PFontManager::FontByName("system", 0, 11, 0));  // 11 + 3 + 2
  // Each \r\n pair counts as one break, so this makes three lines, the middle one empty. The gap
  // after the last line is not counted: 3 * 16 - 2 = 46.
  PStyledText empty_line("[b]a[/b]\r\n\r\nb", font.Get());
  int32_t w = 0, h = 0;
  empty_line.GetLayoutSize(&w, &h);
  EXPECT_EQ(h, 3 * 16 - 2) << "an empty line stays in rich text";
  PStyledText lead("\n[b]a[/b]", font.Get());
  lead.GetLayoutSize(&w, &h);
  EXPECT_EQ(h, 14) << "a break at the start adds no line";

  // The number after the icon's name is a scale: a plain icon is 14 wide here and :2 makes it 28.
  PStyledText icon("['info']x['info':2]", font.Get());
  icon.LayoutRich();
  const auto& r = icon.Runs();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].kind, TextRun::kIcon);
  EXPECT_EQ(r[0].width, 14);
  EXPECT_EQ(r[2].width, 28);
  EXPECT_EQ(r[1].x, 14);

  // [d1] marks the x position after "Name" and [t1] jumps to it. On the second line the text is
  // already longer, so x may land beyond the mark; the third line starts with the jump and lands
  // exactly on it.
  PStyledText columns("Name[d1] value\nLonger name[t1]x\n[t1]y", font.Get());
  columns.LayoutRich();
  // Starting at -1 makes a run that is never found fail the checks below.
  int32_t x_value = -1, x_x = -1, x_y = -1;
  for (const TextRun& run : columns.Runs()) {
    const std::string t = RunText(columns, run);
    if (run.kind != TextRun::kText) continue;
    if (t == " value") x_value = run.x;
    if (t == "x") x_x = run.x;
    if (t == "y") x_y = run.x;
  }
  EXPECT_GT(x_value, 0);
  EXPECT_GE(x_x, x_value) << "a jump never moves left";
  EXPECT_EQ(x_y, x_value);
}

TEST_F(RichTextTest, BitmapsOnlyFromTheRegistry) {
  PBitmap swatch = MakeCanvas(10, 6, 0xFF00C000);
  char tag[64];
  // Writes the bitmap's address into the tag, which is how rich text refers to a bitmap.
  std::snprintf(tag, sizeof tag, "a[%p]b", static_cast<void*>(&swatch));
  PFontRef font(PFontManager::FontByName("system", 0, 12, 0));
  {
    PStyledText unknown(tag, font.Get());
    unknown.LayoutRich();
    // The unregistered tag still makes a run of its own, with a null bitmap and no width, and does
    // not turn into visible text.
    ASSERT_EQ(unknown.Runs().size(), 3u);
    EXPECT_EQ(unknown.Runs()[1].bitmap, nullptr) << "an unregistered address draws nothing";
    EXPECT_EQ(unknown.Runs()[1].width, 0);
    PStyledText raw("[0xdeadbeef]", font.Get());
    PBitmap canvas = MakeCanvas(20, 20, 0xFFFFFFFF);
    raw.Draw(canvas, PPoint(0, 0));
    EXPECT_EQ(CountInked(canvas, 0, 0, 20, 20, 0xFFFFFFFF), 0);
  }
  RegisterRichTextBitmap(&swatch);
  PStyledText known(tag, font.Get());
  PBitmap canvas = MakeCanvas(60, 20, 0xFFFFFFFF);
  known.Draw(canvas, PPoint(0, 0));
  const TextRun& run = known.Runs()[1];
  EXPECT_EQ(run.width, 10);
  EXPECT_EQ(canvas.PixelAt(run.x + 5, 3), 0xFF00C000u);
  // The registry holds the address of a local variable, so it must be removed before the swatch
  // goes out of scope.
  UnregisterRichTextBitmap(&swatch);

  // Outside text escaped before it enters rich text shows as written.
  const PString escaped = EscapeRichText("song [live] ['info'] [0xdead]");
  PStyledText shown((PString("[b]File:[/b] ") + escaped).Text(), font.Get());
  shown.LayoutRich();
  std::string joined;
  for (const TextRun& r : shown.Runs())
    if (r.kind == TextRun::kText)
      joined += RunText(shown, r);
    else
      ADD_FAILURE() << "escaped text made a tag";
  EXPECT_EQ(joined, "File: song [live] ['info'] [0xdead]");
}

TEST_F(RichTextTest, RichTruncation) {
  PFontRef font(PFontManager::FontByName("system", 0, 12, 0));
  auto width = [&](const char* t) {
    PStyledText s(t, font.Get());
    int32_t w = 0;
    s.GetLayoutSize(&w, nullptr);
    return w;
  };
  struct Case {
    const char* text;
    int32_t max_width;
    bool at_start;
    const char* expected;
  };
  // The narrowest width used below: room for the dots and nothing else.
  const int32_t dots = width("[b][/b]...");
  // Each limit is the measured width of the expected result, so the cut must use the space
  // exactly. Tags before the cut survive and take no width; when the end is cut, tags after the
  // dots are dropped. Cutting at the start keeps the opening tag, so the remaining "def" is still
  // bold.
  const Case cases[] = {
      {"[b]abcdef[/b]", 1000, false, "[b]abcdef[/b]"},
      {"[b]abcdef[/b]", width("[b]abc...[/b]"), false, "[b]abc..."},
      {"[b]ab[/b]cdef", width("[b]ab[/b]c..."), false, "[b]ab[/b]c..."},
      {"[b]ab[/b]cdef", width("[b]a[/b]..."), false, "[b]a[/b]..."},
      {"[b]abcdef[/b]", width("[b]...def[/b]"), true, "[b]...def[/b]"},
      {"[b]abcdef[/b]", dots, false, "[b]..."},
  };
  for (const Case& c : cases) {
    PStyledText text(c.text, font.Get());
    text.Truncate(c.max_width, c.at_start, true);
    EXPECT_STREQ(text.Text(), c.expected) << c.text << " at " << c.max_width;
  }
  // Multi-byte characters at the cut stay whole, at both ends.
  const char* accents = "[i]\xC3\xA9\xC3\xA9\xE2\x99\xAD\xC3\xA9\xC3\xA9[/i] x";
  // Moves the limit in steps of two pixels up to the full width, so that cuts fall at many places
  // among the two- and three-byte characters.
  for (int32_t w = dots; w < width(accents); w += 2)
    for (bool at_start : {false, true}) {
      PStyledText text(accents, font.Get());
      text.Truncate(w, at_start, true);
      const char* p = text.Text();
      // A character cut in half would decode as the replacement character.
      for (int32_t ch; (ch = Utf8Decode(&p)) != 0;) ASSERT_NE(ch, kReplacementCharacter) << w;
      int32_t got = 0;
      text.GetLayoutSize(&got, nullptr);
      EXPECT_LE(got, std::max(w, dots)) << w << " " << text.Text();
    }
}

TEST_F(RichTextTest, RichTextPicture) {
  PFontRef font(PFontManager::FontByName("system", 0, 13, 0));
  const char* samples[] = {
      "[b]Edited[/b] 3 files, [i]italic[/i] and [m]medium[/m] and [l]light[/l]",
      "[*0.8]Use tokens: {filename}, {name}, {ext}, {001}[/*] [=18]big[/=]",
      "['info'] Inline icon, ['warn':1] warning and ['fold'] folder",
      "[C:C02020]red [C:2060C0]blue [b]bold blue[/b][/C] red again[/C] black",
      "File name of the list[d1]  Size\nreport.pdf[t1]  1.2 MB\nholiday.jpg[t1]  3.4 MB",
      "[b]bold [i]bold italic [*1.3]larger[/*][/i][/b] [n]condensed text[/n]",
  };
  PBitmap sheet = MakeCanvas(520, 240, 0xFFFFFFFF);
  float y = 4;
  for (const char* s : samples) {
    PStyledText text(s, font.Get(), 0xFF202020);
    int32_t w = 0, h = 0;
    text.GetLayoutSize(&w, &h);
    text.Draw(sheet, PPoint(6, y));
    EXPECT_GT(CountInked(sheet, 6, int32_t(y), 6 + w, int32_t(y) + h, 0xFFFFFFFF), 40) << s;
    y += float(h) + 8;
  }
  EXPECT_TRUE(WriteArtifactPng(sheet, "RichTextTest_Samples"));
}

TEST_F(RichTextTest, SizeTagsAreClampedToWhatAScreenShows) {
  PFontRef font(PFontManager::FontByName("system", 0, 12, 0));
  struct Case {
    const char* text;
    float size;  // the size the tagged run gets
  };
  // Sizes outside the range are moved to the nearest limit, including numbers far too long for an
  // integer. Factors work on the base of 12: 12 * 2 = 24 passes unchanged, while 12 * 0 is raised
  // to the minimum.
  const Case cases[] = {
      {"[=61312]W", kMaxTextSize},
      {"[*100000]W", kMaxTextSize},
      {"[*99999999999999999999999999999999999999999]W", kMaxTextSize},
      {"[=0.01]W", kMinTextSize},
      {"[*0]W", kMinTextSize},
      {"[=40]W", 40},
      {"[*2]W", 24},
  };
  for (const Case& c : cases) {
    PStyledText text(c.text, font.Get());
    text.LayoutRich();
    ASSERT_EQ(text.Runs().size(), 1u) << c.text;
    ASSERT_NE(text.Runs()[0].font, nullptr) << c.text;
    EXPECT_EQ(text.Runs()[0].font->Size(), c.size) << c.text;
    int32_t w = 0, h = 0;
    text.GetLayoutSize(&w, &h);
    EXPECT_LE(h, int32_t(kMaxTextSize * 1.5f)) << c.text;
  }
  // Numbers of icon scales and tab marks stay in range too.
  PStyledText icon("['warn':99999999999999999999999]x[D1:99999999999999999999][T1]y", font.Get());
  int32_t w = 0;
  icon.GetLayoutSize(&w, nullptr);
  EXPECT_GT(w, 0);
  // A generous ceiling: it is there to catch an overflow or an unbounded scale, not to fix an
  // exact width.
  EXPECT_LT(w, 200000);
}

TEST_F(RichTextTest, GlyphCacheKeepsToItsByteLimit) {
  PBitmap canvas = MakeCanvas(600, 600, 0xffffffff);
  // Sets the limit to 1,048,576 bytes, small enough that the 500-point glyphs below cannot all
  // stay cached.
  PFontManager::SetGlyphCacheLimit(1 << 20);
  // Large distinct glyphs overflow a megabyte many times; the cache stays
  // within it and the glyphs still draw.
  PStyledText big("[=500]ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
  big.GetLayoutSize(nullptr, nullptr);
  big.Draw(canvas, PPoint(0, 0));
  EXPECT_LE(PFontManager::GlyphCacheBytes(), 1 << 20);
  EXPECT_GT(CountInked(canvas, 0, 0, 600, 600, 0xffffffff), 10000) << "the big glyphs drew";
  // The next text finds the cache emptied and fills it again.
  PFontRef font(PFontManager::FontByName("system", 0, 12, 0));
  int32_t width = 0;
  PFontManager::MeasureString("small", 5, font.Get(), &width, nullptr);
  EXPECT_GT(width, 0);
  // Under 65,536 bytes can remain only if the large glyphs have been dropped and just the small
  // ones were added.
  EXPECT_LT(PFontManager::GlyphCacheBytes(), 64 << 10);
  // The limit outlives this test, so the small one must not stay in force for the tests that
  // follow.
  PFontManager::SetGlyphCacheLimit(0);
}

}  // namespace
