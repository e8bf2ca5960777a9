// Text in the world's scripts: characters the built-in faces lack are drawn
// from faces fontconfig finds, shaped scripts are shaped, and right-to-left
// runs are laid out in visual order. Latin stays on the built-in faces.

#include <ft2build.h>
#include <gtest/gtest.h>
#include FT_FREETYPE_H

#include <cstring>
#include <string>
#include <vector>

#include "graphics/GraphicsTestSupport.h"
#include "graphics/text/detail/FallbackFaces.h"
#include "graphics/text/PFontManager.h"
#include "graphics/text/PStyledText.h"
#include "graphics/text/TextShaping.h"
#include "graphics/text/Utf8.h"

namespace {

struct ScriptName {
  const char* script;
  const char* name;
};

const ScriptName kNames[] = {
    {"Latin", "Report 2026.txt"},     {"Cyrillic", "Отчёт за год.txt"},
    {"Greek", "Αναφορά έτους.txt"},   {"CJK", "日本語の報告書.txt"},
    {"Hangul", "연간 보고서.txt"},    {"Devanagari", "वार्षिक रिपोर्ट.txt"},
    {"Arabic", "التقرير السنوي.txt"}, {"Hebrew", "דוח שנתי.txt"},
};

class ScriptsTest : public ::testing::Test {
 protected:
  void SetUp() override { StartFonts(); }
};

// The text drawn alone, black on white, at the left-top of a canvas.
PBitmap DrawAlone(const char* text, PFont* font) {
  int32_t w = 0, h = 0;
  PFontManager::MeasureString(text, int32_t(std::strlen(text)), font, &w, &h);
  PBitmap canvas = MakeCanvas(std::max(w, 1) + 8, std::max(h, 1) + 8, 0xffffffff);
  PFontManager::DrawString(text, int32_t(std::strlen(text)), font, w, h, 0xff000000, canvas, 4, 4);
  return canvas;
}

bool SamePixels(const PBitmap& a, const PBitmap& b) {
  if (a.width != b.width || a.height != b.height) return false;
  for (int32_t y = 0; y < a.height; ++y)
    for (int32_t x = 0; x < a.width; ++x)
      if (a.PixelAt(x, y) != b.PixelAt(x, y)) return false;
  return true;
}

TEST_F(ScriptsTest, NamesInEveryScriptDrawWithoutMissingGlyphBoxes) {
  PFontRef font(PFontManager::FontByName("system", 0, 16, 0));
  // A code no face has draws the missing-glyph box.
  const PBitmap box = DrawAlone("\xF4\x8F\xBF\xBD", font.Get());  // U+10FFFD
  ASSERT_GT(CountInked(box, 0, 0, box.width, box.height, 0xffffffff), 0);

  const int32_t line = 28;
  PBitmap row = MakeCanvas(360, line * int32_t(std::size(kNames)) + 8, 0xffffffff);
  for (size_t i = 0; i < std::size(kNames); ++i) {
    const char* name = kNames[i].name;
    SCOPED_TRACE(kNames[i].script);
    PStyledText text(name, font.Get(), 0xff000000);
    text.SetPlain(true);
    text.Draw(row, PPoint(4, float(i) * float(line) + 4));
    EXPECT_GT(text.Width(), 40);
    // Each character alone: some ink (spaces aside), and never the box.
    const char* p = name;
    const char* end = name + std::strlen(name);
    while (p < end) {
      const char* start = p;
      const int32_t code = Utf8Decode(&p, end);
      if (code == ' ') continue;
      const std::string one(start, size_t(p - start));
      const PBitmap alone = DrawAlone(one.c_str(), font.Get());
      EXPECT_GT(CountInked(alone, 0, 0, alone.width, alone.height, 0xffffffff), 0)
          << "U+" << std::hex << code;
      EXPECT_FALSE(SamePixels(alone, box)) << "U+" << std::hex << code << " drew the box";
    }
  }
  ASSERT_TRUE(WriteArtifactPng(row, "Scripts_Names"));
}

TEST_F(ScriptsTest, LatinStaysOnTheBuiltInFaces) {
  // Latin never reaches the shaper: its width is the sum of its glyphs'
  // advances, as it always was.
  PFontRef font(PFontManager::FontByName("system", 0, 12, 0));
  const char* text = "Quarterly Report (final) - 2026.txt";
  int32_t whole = 0, sum = 0;
  PFontManager::MeasureString(text, int32_t(std::strlen(text)), font.Get(), &whole, nullptr);
  for (const char* c = text; *c != 0; ++c) {
    int32_t w = 0;
    PFontManager::MeasureString(c, 1, font.Get(), &w, nullptr);
    sum += w;
  }
  EXPECT_EQ(whole, sum);
  EXPECT_FALSE(NeedsShaping(text, int32_t(std::strlen(text))));
  EXPECT_FALSE(NeedsShaping("Отчёт 日本語 한국어", int32_t(std::strlen("Отчёт 日本語 한국어"))))
      << "scripts drawn one glyph a character are not shaped";
  EXPECT_TRUE(NeedsShaping("a דוח", int32_t(std::strlen("a דוח"))));
}

TEST_F(ScriptsTest, RightToLeftRunsAreLaidOutInVisualOrder) {
  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  {
    FallbackFaces fallback(library);
    TextShaper shaper;
    ShapingFaces faces;
    faces.face_for = [&](int32_t code) { return fallback.FaceFor(code); };
    faces.apply_size = [](FT_Face face) { FT_Set_Char_Size(face, 0, 16 * 64, 72, 72); };
    struct Case {
      const char* text;
      std::vector<int32_t> visual;  // the characters left to right
    };
    const Case cases[] = {
        // Hebrew: the first letter is drawn rightmost.
        {"\u05D0\u05D1\u05D2", {0x05D2, 0x05D1, 0x05D0}},
        // A left-to-right line keeps its Latin order; the Hebrew word in it
        // reads right to left, and the number after it joins that run (as
        // the bidirectional rules ask), its digits in order.
        {"ab \u05D0\u05D1 12", {'a', 'b', ' ', '1', '2', ' ', 0x05D1, 0x05D0}},
        // A right-to-left line: the Latin word in it keeps its own order,
        // and the words run right to left.
        {"\u05D0\u05D1 ab", {'a', 'b', ' ', 0x05D1, 0x05D0}},
    };
    for (const Case& c : cases) {
      std::vector<ShapedItem> items;
      shaper.ShapeLine(c.text, int32_t(std::strlen(c.text)), faces, &items);
      std::vector<int32_t> codes;
      for (const ShapedItem& item : items) codes.push_back(item.code);
      EXPECT_EQ(codes, c.visual) << c.text;
    }
    // Arabic is shaped: the letters join, so the glyphs are not the
    // isolated forms of the characters, and the last letter comes first.
    const char* arabic = "\u0628\u064A\u062A";  // bayt
    std::vector<ShapedItem> items;
    shaper.ShapeLine(arabic, int32_t(std::strlen(arabic)), faces, &items);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items.front().code, 0x062A);
    EXPECT_EQ(items.back().code, 0x0628);
    FT_Face face = items.front().face;
    ASSERT_NE(face, nullptr);
    EXPECT_NE(items.back().index, FT_Get_Char_Index(face, 0x0628))
        << "the first letter takes its initial form";
  }
  FT_Done_FreeType(library);
}

// The shaper's libraries are opened by the first line that needs them.
// Without them the line is still laid out, one item a character: in the
// order stored without the ordering library, unshaped without the shaping
// one; the program goes on.
TEST_F(ScriptsTest, AShapingLibraryThatCannotBeOpenedLeavesTheLineUnshaped) {
  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  {
    FallbackFaces fallback(library);
    ShapingFaces faces;
    faces.face_for = [&](int32_t code) { return fallback.FaceFor(code); };
    faces.apply_size = [](FT_Face face) { FT_Set_Char_Size(face, 0, 16 * 64, 72, 72); };
    const char* arabic = "\u0628\u064A\u062A";  // bayt
    struct Case {
      ShapingLibraries libraries;
      std::vector<int32_t> codes;  // left to right
      bool glyphs;                 // placed by the shaper
    };
    const Case cases[] = {
        {{nullptr, nullptr}, {0x062A, 0x064A, 0x0628}, true},
        {{"libquorl-no-such-bidi.so.0", nullptr}, {0x0628, 0x064A, 0x062A}, true},
        {{nullptr, "libquorl-no-such-shaper.so.0"}, {0x062A, 0x064A, 0x0628}, false},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.libraries.bidi ? c.libraries.bidi : "-") + " " +
                   (c.libraries.shaper ? c.libraries.shaper : "-"));
      TextShaper shaper(c.libraries);
      for (int pass = 0; pass < 2; ++pass) {  // the second line asks nothing again
        std::vector<ShapedItem> items;
        shaper.ShapeLine(arabic, int32_t(std::strlen(arabic)), faces, &items);
        std::vector<int32_t> codes;
        for (const ShapedItem& item : items) {
          codes.push_back(item.code);
          EXPECT_EQ(item.kind == ShapedItem::kGlyph, c.glyphs);
        }
        EXPECT_EQ(codes, c.codes);
      }
    }
    EXPECT_TRUE(ShapingLibrariesOpen());
  }
  FT_Done_FreeType(library);
}

TEST_F(ScriptsTest, RightToLeftTextDrawsItsFirstLetterOnTheRight) {
  PFontRef font(PFontManager::FontByName("system", 0, 24, 0));
  // Alef then a run of spaces-free letters; alef drawn alone matches the
  // right end of the word, not its left.
  const char* word = "\u05D0\u05E9\u05E9";  // alef shin shin
  const PBitmap whole = DrawAlone(word, font.Get());
  const PBitmap alef = DrawAlone("\u05D0", font.Get());
  const PBitmap shin = DrawAlone("\u05E9", font.Get());
  int32_t alef_width = 0, shin_width = 0;
  PFontManager::MeasureString("\u05D0", 2, font.Get(), &alef_width, nullptr);
  PFontManager::MeasureString("\u05E9", 2, font.Get(), &shin_width, nullptr);
  // Left part of the whole is a shin; the right part is the alef.
  auto same_columns = [](const PBitmap& a, int32_t ax, const PBitmap& b, int32_t bx, int32_t w) {
    for (int32_t y = 0; y < std::min(a.height, b.height); ++y)
      for (int32_t x = 0; x < w; ++x)
        if (a.PixelAt(ax + x, y) != b.PixelAt(bx + x, y)) return false;
    return true;
  };
  EXPECT_TRUE(same_columns(whole, 4, shin, 4, shin_width));
  EXPECT_TRUE(same_columns(whole, 4 + 2 * shin_width, alef, 4, alef_width));
  EXPECT_FALSE(same_columns(whole, 4, alef, 4, alef_width));
  ASSERT_TRUE(WriteArtifactPng(whole, "Scripts_HebrewWord"));
}

TEST_F(ScriptsTest, ShortenedNamesFitTheirColumnInEveryScript) {
  PFontRef font(PFontManager::FontByName("system", 0, 14, 0));
  for (const ScriptName& n : kNames)
    for (const bool at_start : {false, true})
      for (const int32_t width : {50, 80}) {
        PStyledText text(n.name, font.Get(), 0xff000000);
        text.SetPlain(true);
        const bool fits = text.Width() <= width;
        text.Truncate(width, at_start, false);
        EXPECT_LE(text.Width(), width) << n.script << " " << width << " " << at_start;
        EXPECT_EQ(std::strstr(text.Text(), "...") == nullptr, fits) << n.script;
        const char* p = text.Text();
        const char* end = p + std::strlen(p);
        while (p < end) EXPECT_NE(Utf8Decode(&p, end), kReplacementCharacter) << n.script;
      }
}

TEST_F(ScriptsTest, AFallbackFaceIsLoadedOnceForAllTheCharactersItHas) {
  PFontRef font(PFontManager::FontByName("system", 0, 13, 0));
  int32_t w = 0;
  PFontManager::MeasureString("日", 3, font.Get(), &w, nullptr);
  const int32_t loaded = PFontManager::FallbackFaceCount();
  EXPECT_GE(loaded, 1);
  // More characters of the same face, at other sizes too: nothing more is
  // opened.
  for (const float size : {9.0f, 13.0f, 30.0f}) {
    PFontRef sized(PFontManager::FontByName("system", 0, size, 0));
    const char* text = "書類と報告 本日";
    PBitmap canvas = DrawAlone(text, sized.Get());
    EXPECT_GT(CountInked(canvas, 0, 0, canvas.width, canvas.height, 0xffffffff), 0);
  }
  EXPECT_EQ(PFontManager::FallbackFaceCount(), loaded);
}

}  // namespace
