/*
 * Checks font lookup, sharing, metrics, measuring and drawing, and the UTF-8 decoding of text. A
 * request by name, flags, size and rotation yields a reference-counted font, and identical
 * requests share one object, so callers must give back each reference, by hand or through
 * PFontRef. The size offset and the glyph cache are shared by the whole process: the fixture
 * resets the offset after each test, and cache checks compare byte counts before and after.
 * Drawing is done while holding the FreeType lock. The two UTF-8 tests need no fonts and run
 * without the fixture.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "graphics/GraphicsTestSupport.h"
#include "graphics/raster/Blits.h"
#include "graphics/text/PFontManager.h"
#include "graphics/text/Utf8.h"

namespace {

// Looks up the face entry behind a font and returns its style name, or an empty string when there
// is no entry, so a failed lookup shows as a mismatch instead of a null dereference. The pointer
// belongs to the entry and must not be freed.
const char* StyleOf(PFont* font) {
  FontFace* face = PFontManager::FindFaceEntry(font->Face());
  return face != nullptr ? face->style_name.Text() : "";
}

// Expected sizes in these tests assume a base of 12 points. A test that changes the size offset
// may stop at a failed assertion, so the reset sits in TearDown, which still runs then.
class FontTest : public ::testing::Test {
 protected:
  void SetUp() override { StartFonts(); }
  void TearDown() override { PFontManager::SetSizeOffset(0, 1); }
};

TEST_F(FontTest, DefaultFontFollowsTheUserOffset) {
  // A null name stands for "system" and size 0 for the base size, here 12 plus an offset of 0.
  PFontRef plain(PFontManager::FontByName(nullptr, 0, 0, 0));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->Size(), 12);
  EXPECT_STREQ(plain->Name().Text(), "system");
  EXPECT_STREQ(StyleOf(plain.Get()), "Regular");

  // With offset 2 and multiplier 1 the base size becomes (2 + 12) * 1 = 14. The font made earlier
  // is still referenced, so the two pointers compared below cannot be one reused address.
  PFontManager::SetSizeOffset(2, 1);
  PFontRef larger(PFontManager::FontByName(nullptr, 0, 0, 0));
  EXPECT_EQ(larger->Size(), 14);
  EXPECT_NE(larger.Get(), plain.Get()) << "a new offset makes a new font";
  PFontRef standard(PFontManager::DefaultFont());
  EXPECT_EQ(standard->Size(), 14);
  EXPECT_EQ(PFontManager::BaseSize(), 14);
}

TEST_F(FontTest, NamedSizesAndVariants) {
  // size_argument is what the caller passes and size is what the font must report. They differ
  // when the name carries its own size or the argument is 0.
  struct Case {
    const char* name;
    uint32_t flags;
    float size_argument;
    float size;
    float width;
    uint32_t stored_flags;
    const char* style;
  };
  // A signed number after the name is added to the base size and beats the size argument:
  // "system+4" with argument 30 gives 12 + 4 = 16. Condensed fonts get a width of three quarters
  // of the size, 12 * 0.75 = 9, and flag 0x40 gives half, 6. A weight in the name, as in
  // "systembold", picks the face but is not added to the stored flags, while "nonaa" does store
  // 0x10.
  const Case cases[] = {
      {"system+4", 0, 30, 16, 0, 0, "Regular"},
      {"system-6", 0, 30, 6, 0, 0, "Regular"},
      {"system+24", 0, 0, 36, 0, 0, "Regular"},
      {"system+0", 0, 30, 12, 0, 0, "Regular"},
      {"systembold", 0x2, 12, 12, 0, 0x2, "Bold Italic"},
      {"systemmedium", 0, 15, 15, 0, 0, "Medium"},
      {"systemcond", 0, 12, 12, 9, 0, "Regular"},
      {"systemnonaa", 0, 12, 12, 0, 0x10, "Regular"},
      {"system", 0x40, 12, 12, 6, 0x40, "Regular"},
      // Unknown families go to the "system" alias through the weight ladder.
      {"NoSuchFamily", 0x1, 12, 12, 0, 0x1, "Bold"},
      {"NoSuchFamily", 0x400, 12, 12, 0, 0x400, "Light"},
      {"NoSuchFamily", 0x80, 12, 12, 0, 0x80, "Bold"},
      {"NoSuchFamily", 0x4, 12, 12, 0, 0x4, "Regular"},
      {"NoSuchFamily", 0x482, 12, 12, 0, 0x482, "Bold Italic"},
      {"Roboto", 0x202, 12, 12, 0, 0x202, "Light Italic"},
      // Medium with light matches no face: the weights go, italic stays.
      {"Roboto", 0x302, 12, 12, 0, 0x302, "Italic"},
  };
  for (const Case& c : cases) {
    PFontRef font(PFontManager::FontByName(c.name, c.flags, c.size_argument, 0));
    ASSERT_TRUE(font) << c.name;
    EXPECT_EQ(font->Size(), c.size) << c.name;
    EXPECT_EQ(font->Width(), c.width) << c.name;
    EXPECT_EQ(font->Flags(), c.stored_flags) << c.name;
    EXPECT_STREQ(StyleOf(font.Get()), c.style) << c.name << " " << c.flags;
  }
}

// The built-in styles other than the regular one are opened when first
// asked for: each is then one face of its own, found again on every lookup.
TEST_F(FontTest, EachBuiltInStyleOpensOnceWhenAskedFor) {
  struct Case {
    uint32_t flags;
    const char* style;
  };
  const Case cases[] = {{0, "Regular"},       {0x2, "Italic"},         {0x1, "Bold"},
                        {0x3, "Bold Italic"}, {0x100, "Medium"},       {0x102, "Medium Italic"},
                        {0x200, "Light"},     {0x202, "Light Italic"}};
  // Holds the faces met so far. A count of zero below proves that a style got a face of its own
  // and did not fall back to one already seen.
  std::vector<FT_Face> seen;
  for (const Case& c : cases) {
    FT_Face face = PFontManager::FindFace("Roboto", c.flags);
    ASSERT_NE(face, nullptr) << c.style;
    // The second lookup must return the face opened by the first one, not open it again.
    EXPECT_EQ(PFontManager::FindFace("Roboto", c.flags), face) << c.style;
    FontFace* entry = PFontManager::FindFaceEntry(face);
    ASSERT_NE(entry, nullptr) << c.style;
    EXPECT_STREQ(entry->style_name.Text(), c.style);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), face), 0) << c.style;
    seen.push_back(face);
  }
}

TEST_F(FontTest, IdenticalRequestsShareOneFont) {
  // Raw pointers are used here because the test counts references itself. Each FontByName call
  // adds one reference, and each needs its own Release.
  PFont* a = PFontManager::FontByName("systembold", 0, 17, 0);
  PFont* b = PFontManager::FontByName("systembold", 0, 17, 0);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->ReferenceCount(), 2);
  PFont* other = PFontManager::FontByName("systembold", 0, 17, 90);
  EXPECT_NE(other, a) << "rotation is part of the request";
  other->Release();
  // Counted after the rotated font is gone, so the difference checked below comes from the shared
  // font alone. The first Release leaves it one reference and the second takes the last.
  const int32_t live = PFontManager::LiveFontCount();
  b->Release();
  a->Release();
  EXPECT_EQ(PFontManager::LiveFontCount(), live - 1) << "the last release unlists the font";
}

TEST_F(FontTest, MetricsAndLineHeights) {
  // Roboto at 11 points has ascent 11, descent 3 and the minimum gap.
  PFontRef eleven(PFontManager::FontByName("system", 0, 11, 0));
  int32_t ascent = 0, descender = 0, gap = 0;
  // The height is ascent + descent + gap, 11 + 3 + 2 = 16. The descender is reported as a negative
  // number, so it has to be subtracted when adding up a height.
  EXPECT_EQ(eleven->GetHeight(&ascent, &descender, &gap), 16);
  EXPECT_EQ(ascent, 11);
  EXPECT_EQ(descender, -3);
  EXPECT_EQ(gap, 2);
  float baseline = 0;
  EXPECT_EQ(PFontManager::LineHeight(&baseline, eleven.Get()), 21);
  EXPECT_EQ(baseline, 3);

  // FreeType reports no gap for Roboto: the font raises it to 2.
  int32_t raw_gap = -1;
  // Asks the manager for FreeType's own gap, passing null for the two values that are not needed.
  PFontManager::GetMetrics(eleven.Get(), nullptr, nullptr, &raw_gap);
  EXPECT_LT(raw_gap, 2);

  struct Case {
    float size;
    int32_t height;  // ascent + descent
  };
  // A negative size asks for a pixel height: ascent and descent together fill exactly that many
  // pixels, so -16 gives 16. Descent() is positive here, unlike the descender from GetHeight.
  for (const Case& c : {Case{-16, 16}, Case{-9, 9}, Case{-30, 30}}) {
    PFontRef font(PFontManager::FontByName("system", 0, c.size, 0));
    EXPECT_EQ(font->Ascent() + font->Descent(), c.height) << c.size;
  }

  // The factor applies to the base size: 1.5 * 12 = 18.
  EXPECT_EQ(PFontManager::ScaledFontSize(1.5f), 18);
  EXPECT_EQ(PFontManager::ScaledFontSize(1.0f), 12);
  PFontManager::SetSizeOffset(3, 1);
  // The scale is the current base size over the default one, (3 + 12) / 12 = 1.25.
  EXPECT_FLOAT_EQ(PFontManager::UIScale(), 1.25f);
  PFontManager::SetSizeOffset(2, 2);
  EXPECT_EQ(PFontManager::BaseSize(), 2 * (2 + 12)) << "multiplier scales offset plus base";
}

TEST_F(FontTest, MeasuringTextEdges) {
  PFontRef font(PFontManager::FontByName("system", 0, 12, 0));
  // Passes the byte length explicitly, so the cases can include bytes beyond a NUL or cut a
  // character in two.
  auto width = [&](const char* text, int32_t length) {
    int32_t w = 0;
    PFontManager::MeasureString(text, length, font.Get(), &w, nullptr);
    return w;
  };
  EXPECT_EQ(width("a\tb", 3), width("a b", 3)) << "a tab measures as a space";
  EXPECT_EQ(width("ab\0cd", 5), width("ab", 2)) << "a NUL ends the text";
  EXPECT_EQ(width("abc", 2), width("ab", 2)) << "the length bounds the text";
  EXPECT_EQ(width("", 0), 0);
  EXPECT_GT(width("\xE2\x99\xAD", 3), 0) << "the flat sign comes from the symbol face";
  // A sequence cut by the length shows as replacement characters, and nothing
  // past the length is read.
  EXPECT_EQ(width("a\xE2\x99\xAD", 3), width("a\xEF\xBF\xBD\xEF\xBF\xBD", 7));

  int32_t h = 0;
  PFontManager::MeasureString("x", 1, font.Get(), nullptr, &h);
  EXPECT_EQ(h, 14) << "height is the line spacing";
  // StringWidth takes no font and uses the default one, which matches this font only while the
  // size offset is 0.
  EXPECT_EQ(PFontManager::StringWidth("ab"), width("ab", 2));
}

TEST_F(FontTest, FlatSignIsNotCondensed) {
  PFontRef plain(PFontManager::FontByName("system", 0, 20, 0));
  PFontRef cond(PFontManager::FontByName("systemcond", 0, 20, 0));
  int32_t flat_plain = 0, flat_cond = 0, m_plain = 0, m_cond = 0;
  // The flat sign comes from the symbol face, so the condensed width must not reach it. The letter
  // M is measured as a control: it shows that the condensed font really narrows ordinary glyphs.
  PFontManager::MeasureString("\xE2\x99\xAD", 3, plain.Get(), &flat_plain, nullptr);
  PFontManager::MeasureString("\xE2\x99\xAD", 3, cond.Get(), &flat_cond, nullptr);
  PFontManager::MeasureString("M", 1, plain.Get(), &m_plain, nullptr);
  PFontManager::MeasureString("M", 1, cond.Get(), &m_cond, nullptr);
  EXPECT_LT(m_cond, m_plain);
  EXPECT_EQ(flat_cond, flat_plain);
}

TEST_F(FontTest, MeasuringFillsTheGlyphCache) {
  // An uncommon size is used so that its glyphs are unlikely to be cached already. The growth
  // check needs at least one glyph that has not been rendered before.
  PFontRef font(PFontManager::FontByName("system", 0, 41, 0));
  const int64_t before = PFontManager::GlyphCacheBytes();
  int32_t w1 = 0, w2 = 0;
  PFontManager::MeasureString("Quorl \xC3\xA9t\xC3\xA9", 10, font.Get(), &w1, nullptr);
  const int64_t after = PFontManager::GlyphCacheBytes();
  EXPECT_GT(after, before);
  PFontManager::MeasureString("Quorl \xC3\xA9t\xC3\xA9", 10, font.Get(), &w2, nullptr);
  EXPECT_EQ(w1, w2);
  EXPECT_EQ(PFontManager::GlyphCacheBytes(), after) << "the second pass renders nothing";
}

TEST_F(FontTest, DrawingPlacesClipsAndStops) {
  PFontRef font(PFontManager::FontByName("system", 0, 12, 0));
  const uint32_t white = 0xFFFFFFFF;
  PBitmap canvas = MakeCanvas(60, 20, white);
  // Held to the end of the test. MeasureString is called further down while this thread still
  // holds the lock, so that call must not wait for it.
  PAutoLock hold(PFontManager::FreeTypeLock());
  // Wholly outside: nothing.
  PFontManager::DrawString("Hello", 5, font.Get(), 40, 16, 0xFF000000, canvas, 70, 0);
  // The text box is 40 wide, so at x = -40 it ends exactly at the left edge of the canvas.
  PFontManager::DrawString("Hello", 5, font.Get(), 40, 16, 0xFF000000, canvas, -40, 0);
  PFontManager::DrawString("Hello", 0, font.Get(), 40, 16, 0xFF000000, canvas, 0, 0);
  EXPECT_EQ(CountInked(canvas, 0, 0, 60, 20, white), 0);

  // A NUL inside the length ends the text.
  PFontManager::DrawString("ab\0WWWW", 7, font.Get(), 60, 16, 0xFF000000, canvas, 0, 0);
  int32_t ab = 0;
  // The width of "ab" marks where ink must stop. The check for blank pixels starts one column
  // later to leave room for a soft glyph edge.
  PFontManager::MeasureString("ab", 2, font.Get(), &ab, nullptr);
  EXPECT_GT(CountInked(canvas, 0, 0, ab, 20, white), 10);
  EXPECT_EQ(CountInked(canvas, ab + 1, 0, 60, 20, white), 0);

  // Glyphs sit on the baseline: "x" inks nothing above its x-height.
  PBitmap x = MakeCanvas(20, 20, white);
  PFontManager::DrawString("x", 1, font.Get(), 20, 16, 0xFF000000, x, 0, 0);
  // At 12 points the letter's ink must fall in rows 5 to 12. Blank rows above and below catch a
  // baseline that has moved either way.
  EXPECT_EQ(CountInked(x, 0, 0, 20, 5, white), 0);
  EXPECT_GT(CountInked(x, 0, 5, 20, 12, white), 5);
  EXPECT_EQ(CountInked(x, 0, 13, 20, 20, white), 0);
}

TEST_F(FontTest, GlyphLargerThanACacheBlock) {
  PFontRef huge(PFontManager::FontByName("system", 0, 300, 0));
  const int64_t before = PFontManager::GlyphCacheBytes();
  PBitmap canvas = MakeCanvas(320, 340, 0xFFFFFFFF);
  {
    // The braces release the lock as soon as the drawing is done.
    PAutoLock hold(PFontManager::FreeTypeLock());
    PFontManager::DrawString("W", 1, huge.Get(), 320, 340, 0xFF000000, canvas, 0, 0);
  }
  // The glyph's pixels alone need more than one standard block, so the cache must grow by more
  // than kBlockSize instead of refusing the glyph or writing past a block.
  EXPECT_GT(PFontManager::GlyphCacheBytes() - before, GlyphCache::kBlockSize);
  // The W's left stroke reaches the top left; its middle bottom is blank.
  EXPECT_GT(CountInked(canvas, 0, 0, 160, 200, 0xFFFFFFFF), 5000);
  EXPECT_EQ(canvas.PixelAt(150, 40), 0xFFFFFFFF);
  int32_t width = 0;
  PFontManager::MeasureString("W", 1, huge.Get(), &width, nullptr);
  EXPECT_GT(width, 250);
}

TEST_F(FontTest, RescalingLiveFonts) {
  struct Case {
    float size, width;
    int32_t old_multiplier, new_multiplier, offset;
    float new_size, new_width;
  };
  // Different multipliers scale size and width by new / old: 12 * 2 / 1 = 24 and 9 * 2 / 1 = 18.
  // With equal multipliers the size becomes base plus offset, 12 + 2 = 14, and the width keeps its
  // proportion, 9 * 14 / 12 = 10.5.
  const Case cases[] = {
      {12, 9, 1, 2, 0, 24, 18},     // doubled
      {24, 18, 2, 1, 0, 12, 9},     // halved
      {12, 0, 2, 3, 0, 18, 0},      // new / old
      {12, 9, 1, 1, 2, 14, 10.5f},  // same multiplier: the offset sets the size
      {12, 9, 1, 1, -100, 12, 9},   // same multiplier, no offset: unchanged
  };
  for (const Case& c : cases) {
    PFontRef font(PFontManager::FontByName("systemcond", 0x4, c.size, 270));
    // Sets the width explicitly, since a condensed request would pick its own and the third case
    // needs a width of 0.
    font->SetSize(c.size, c.width);
    // Reading the ascent makes sure that metrics exist for the old size, so the later check would
    // notice if they were kept after rescaling.
    EXPECT_GT(font->Ascent(), 0);
    RescaleFont(font.Get(), c.old_multiplier, c.new_multiplier, c.offset);
    EXPECT_FLOAT_EQ(font->Size(), c.new_size) << c.old_multiplier << c.new_multiplier;
    EXPECT_FLOAT_EQ(font->Width(), c.new_width) << c.old_multiplier << c.new_multiplier;
    int32_t a = 0, d = 0;
    font->GetHeight(&a, &d, nullptr);
    // The descender is negative, so a - d is the full glyph height. For size 24 it must lie within
    // 3 of 24 * 1.2 = 28.8.
    EXPECT_NEAR(a - d, c.new_size * 1.2f, 3) << "metrics are measured again";
    // Puts back the size the font was requested with before its reference is released.
    font->SetSize(c.size, c.width);
  }
}

TEST_F(FontTest, StyleTagsInOrder) {
  PString open, close;
  // 0x103 combines 0x1, 0x2 and 0x100, giving b, i and m. Closing tags come in the same order as
  // the opening ones, not mirrored.
  StyleTags(0x103, &open, &close);
  EXPECT_STREQ(open.Text(), "[b][i][m]");
  EXPECT_STREQ(close.Text(), "[/b][/i][/m]");
  // Six bits are set here and six tags come out. The strings are reused from the first call, so
  // StyleTags must replace their contents and not append.
  StyleTags(0x6a5, &open, &close);
  EXPECT_STREQ(open.Text(), "[b][k][l][n][u][t]");
  EXPECT_STREQ(close.Text(), "[/b][/k][/l][/n][/u][/t]");
}

TEST_F(FontTest, FitStringFontStaysInsideTheBox) {
  struct Case {
    const char* text;
    int32_t width, height;
  };
  for (const Case& c :
       {Case{"Fit me", 200, 40}, Case{"A much longer line of text", 80, 40}, Case{"x", 30, 12}}) {
    PFontRef font(PFontManager::FitStringFont(c.text, c.width, c.height, "system", 0));
    ASSERT_TRUE(font);
    int32_t w = 0, h = 0;
    PFontManager::MeasureString(c.text, int32_t(std::strlen(c.text)), font.Get(), &w, &h);
    EXPECT_LE(w, c.width) << c.text;
    EXPECT_LE(h, c.height) << c.text;
    // Staying inside the box would also hold for a tiny font. One size more must overflow in width
    // or height, which shows that the largest fitting size was chosen.
    PFontRef bigger(PFontManager::FontByName("system", 0, font->Size() + 1, 0));
    int32_t w2 = 0, h2 = 0;
    PFontManager::MeasureString(c.text, int32_t(std::strlen(c.text)), bigger.Get(), &w2, &h2);
    EXPECT_TRUE(w2 > c.width || h2 > c.height) << c.text << " could be larger";
  }
}

TEST_F(FontTest, FontFilesRegisterUnderAName) {
  // These paths need the DejaVu fonts to be installed in the system's font folder; without them
  // the heading and code checks fail.
  const char* dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
  PFontManager::AddFontFile("heading", dejavu);
  PFontRef heading(PFontManager::FontByName("heading", 0x1, 12, 0));
  FontFace* face = PFontManager::FindFaceEntry(heading->Face());
  ASSERT_NE(face, nullptr);
  EXPECT_STREQ(face->family.Text(), "DejaVu Sans");
  EXPECT_EQ(face->style_flags, 0x1u);

  // A pattern opens every matching file of the folder; the flags come from
  // the style names.
  PFontManager::AddFontFile("code", "/usr/share/fonts/truetype/dejavu/DejaVuSansMono*.ttf");
  // One name now covers several files, so the flags decide which face is used: 0x3 must select the
  // one that is both bold and italic.
  PFontRef code(PFontManager::FontByName("code", 0x3, 12, 0));
  FontFace* mono = PFontManager::FindFaceEntry(code->Face());
  EXPECT_STREQ(mono->family.Text(), "DejaVu Sans Mono");
  EXPECT_EQ(mono->style_flags, 0x3u) << mono->style_name.Text();

  // A file that does not open leaves the alias on the "system" family.
  PFontManager::AddFontFile("broken", "/nonexistent/folder/none.ttf");
  PFontRef broken(PFontManager::FontByName("broken", 0, 12, 0));
  EXPECT_STREQ(PFontManager::FindFaceEntry(broken->Face())->family.Text(), "Roboto");
  EXPECT_STREQ(PFontManager::ChordFontFamily(), "Roboto");
}

// Four threads request, measure, draw with and release a handful of shared fonts. MeasureString
// and FontByName are called without the lock, and only DrawString is wrapped in it, so the first
// two must protect the shared lists and caches themselves.
TEST_F(FontTest, ThreadsShareFontsSafely) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) {
        // Sizes run from 10 to 14, shifted by the thread number, so the threads keep creating and
        // dropping the same five fonts at overlapping times.
        PFont* font = PFontManager::FontByName("system", 0, float(10 + (i + t) % 5), 0);
        int32_t w = 0;
        PFontManager::MeasureString("threads", 7, font, &w, nullptr);
        font->Ascent();
        // Each pass draws on its own canvas, so fonts and glyphs are what the threads share.
        PBitmap canvas = MakeCanvas(60, 20, 0xFFFFFFFF);
        {
          PAutoLock hold(PFontManager::FreeTypeLock());
          PFontManager::DrawString("threads", 7, font, 60, 20, 0xFF000000, canvas, 0, 0);
        }
        font->Release();
      }
    });
  for (auto& t : threads) t.join();
  PFontRef check(PFontManager::FontByName("system", 0, 10, 0));
  // After all threads have joined, this request holds the only reference. A higher count would
  // mean that a thread's reference was never given back.
  EXPECT_EQ(check->ReferenceCount(), 1) << "no reference leaked or lost";
}

TEST(Utf8, DecodesWithinTheLength) {
  struct Case {
    const char* bytes;
    int32_t length;
    std::vector<int32_t> codes;
  };
  // Valid sequences yield one code: C3 A9 is (0x03 << 6) | 0x29 = 0xE9. In malformed input each
  // rejected byte becomes its own U+FFFD and decoding resumes at the next byte, so a three-byte
  // surrogate gives three.
  const Case cases[] = {
      {"A\xC3\xA9", 3, {'A', 0xE9}},
      {"\xE2\x99\xAD", 3, {0x266D}},
      {"\xF0\x9F\x8E\xB5", 4, {0x1F3B5}},
      {"\x80z", 2, {0xFFFD, 'z'}},        // stray continuation byte
      {"\xC3", 1, {0xFFFD}},              // truncated at the length
      {"\xE2\x99", 2, {0xFFFD, 0xFFFD}},  // truncated in the middle
      {"\xC3"
       "A",
       2,
       {0xFFFD, 'A'}},                                // lead byte without its continuation
      {"\xC0\xAF", 2, {0xFFFD, 0xFFFD}},              // overlong
      {"\xED\xA0\x80", 3, {0xFFFD, 0xFFFD, 0xFFFD}},  // surrogate
      {"\xF5\x80\x80\x80", 4, {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
      {"\xFF", 1, {0xFFFD}},
      {"a\0b", 3, {'a'}},           // NUL ends the text
      {"\xE2\0\xAD", 3, {0xFFFD}},  // NUL inside a sequence
  };
  for (const Case& c : cases) {
    std::vector<int32_t> got;
    const char* p = c.bytes;
    // Utf8Decode moves p past what it consumed and returns 0 at a NUL or at the end, which stops
    // the loop.
    for (int32_t code; (code = Utf8Decode(&p, c.bytes + c.length)) != 0;) got.push_back(code);
    EXPECT_EQ(got, c.codes) << c.bytes;
    EXPECT_LE(p, c.bytes + c.length);
  }
  EXPECT_EQ(Utf8CharCount("a\xC3\xA9\xE2\x99\xAD"), 3);
  EXPECT_EQ(Utf8CharCount(nullptr), 0);
}

TEST(Utf8, CharacterBoundaries) {
  // The literal is split because b is a hex digit and would otherwise be read as part of the \xAD
  // escape.
  const char* text =
      "a\xC3\xA9\xE2\x99\xAD"
      "b";  // a é ♭ b
  // The bytes are 1 for a, 2 for é, 3 for the flat sign and 1 for b.
  const int32_t n = 7;
  struct Case {
    int32_t position, start, next;
  };
  // Any position inside a character goes back to its first byte: 4 lies in the flat sign, bytes 3
  // to 5, so its start is 3 and the next character is at 6. The end position 7 maps to itself both
  // ways, so stepping never leaves the text.
  const Case cases[] = {{0, 0, 1}, {1, 1, 3}, {2, 1, 3}, {3, 3, 6},
                        {4, 3, 6}, {5, 3, 6}, {6, 6, 7}, {7, 7, 7}};
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8CharStart(text, n, c.position), c.start) << c.position;
    EXPECT_EQ(Utf8NextChar(text, n, c.start), c.next) << c.position;
  }
}

TEST_F(FontTest, TextSheetPicture) {
  PBitmap sheet = MakeCanvas(420, 250, 0xFFFFFFFF);
  struct Line {
    const char* name;
    uint32_t flags;
    float size;
    const char* text;
  };
  // Size 0 leaves the size to the base or to the number in the name, and -20 asks for a pixel
  // height.
  const Line lines[] = {
      {"system", 0, 0, "system: The quick brown fox 0123"},
      {"systembold", 0, 0, "systembold: The quick brown fox"},
      {"system+10", 0, 0, "system+10: Quorl"},
      {"systemcond", 0, 0, "systemcond: The quick brown fox jumps"},
      {"system", 0, -20, "pixel height 20: Hxg"},
      {"system", 0, 18, "flat and sharp: B\xE2\x99\xAD F\xE2\x99\xAF \xE2\x96\xB8"},
  };
  float y = 4;
  // Taken once for the whole sheet, so the lookups and measurements in the loop also run with the
  // lock held.
  PAutoLock hold(PFontManager::FreeTypeLock());
  for (const Line& l : lines) {
    PFontRef font(PFontManager::FontByName(l.name, l.flags, l.size, 0));
    const int32_t length = int32_t(std::strlen(l.text));
    int32_t w = 0, h = 0;
    PFontManager::MeasureString(l.text, length, font.Get(), &w, &h);
    PFontManager::DrawString(l.text, length, font.Get(), w, h, 0xFF202040, sheet, 6, y);
    EXPECT_GT(CountInked(sheet, 6, int32_t(y), 6 + w, int32_t(y) + h, 0xFFFFFFFF), 20) << l.name;
    y += float(font->GetHeight(nullptr, nullptr, nullptr)) + 4;
  }
  PFontRef roboto(PFontManager::FontByName("system", 0, 12, 0));
  int32_t a = 0, d = 0, g = 0;
  roboto->GetHeight(&a, &d, &g);
  char metrics[96];
  // snprintf cuts the text to the buffer and ends it with a NUL, so the strlen below stays in
  // bounds.
  std::snprintf(metrics, sizeof metrics, "Roboto 12 pt: ascent %d, descender %d, gap %d, line %.0f",
                a, d, g, PFontManager::LineHeight(nullptr, roboto.Get()));
  PFontManager::DrawString(metrics, int32_t(std::strlen(metrics)), roboto.Get(), 400, 20,
                           0xFF800000, sheet, 6, y + 6);
  EXPECT_TRUE(WriteArtifactPng(sheet, "FontTest_TextSheet"));
}

}  // namespace
