/*
 * Adds entries to a ShapeList and checks how their anchored coordinates resolve against a frame,
 * how text is measured and centred, and which pixels land on a canvas. The layout and drawing
 * tests keep one order: add entries, set the frame, then read resolved coordinates or render. Each
 * offset is paired with a 16-bit anchor that says where it is measured from, so a list can follow
 * its frame. The fixture starts the fonts before each test because text entries are laid out with
 * them.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "graphics/GraphicsTestSupport.h"
#include "graphics/raster/Blits.h"
#include "graphics/shapes/ShapeList.h"
#include "graphics/text/PFontManager.h"
#include "graphics/text/PStyledText.h"

namespace {

// In an anchor, 0x8000 measures from the far edge and 0x4000 from the middle. Both bits together
// turn the low bits into a percentage. Bits 7 to 13 hold a reference: the index of another entry
// plus one, or 0x7F for the entry itself.
constexpr uint16_t kEnd = 0x8000;
constexpr uint16_t kMiddle = 0x4000;
constexpr uint16_t kSelfStart = 0x7F << 7;
constexpr uint16_t kSelfEnd = 0x8000 | (0x7F << 7);

class ShapeListTest : public ::testing::Test {
 protected:
  void SetUp() override { StartFonts(); }
};

TEST_F(ShapeListTest, FullListRefusesWithMinusOne) {
  ShapeList list(PRect(0, 0, 10, 10));
  // The add calls return the new entry's index, so the 31 accepted entries are 0 to 30. The limit
  // is shared by all kinds, which is why the text below is refused too.
  for (int32_t i = 0; i < 31; ++i) EXPECT_EQ(list.AddPoint(1, 0, 1, 0, 0xFF000000, 0), i);
  EXPECT_EQ(list.AddPoint(1, 0, 1, 0, 0xFF000000, 0), -1);
  EXPECT_EQ(list.AddText(0, 0, 0, 0, 0xFF000000, "x", nullptr, 0), -1);
  EXPECT_EQ(list.CountEntries(), 31);
}

TEST_F(ShapeListTest, AnchorsResolve) {
  ShapeList list(PRect(0, 0, 0, 0));
  const int32_t edge = list.AddRect(-0.0f, kEnd, 0, 0, -0.0f, kEnd, 5, 0, 0xFF000000, 0);
  // The second x is measured from the entry's own first x: 10 + 3 = 13.
  const int32_t self = list.AddRect(3, 0, 0, 0, 10, kSelfStart, 4, 0, 0xFF000000, 0);
  // Here the first x depends on the second, so resolving strictly left to right would fail: x2 =
  // 60 must be known before x1 = 60 - 10 = 50.
  const int32_t backwards = list.AddRect(-10, kSelfEnd, 0, 0, 60, 0, 4, 0, 0xFF000000, 0);
  const int32_t percent = list.AddRect(0, 0xC000 | 25, 0, 0, 0, 0xC000 | 75, 1, 0, 0, 0);
  // Refers to entry 1 (reference 2): its resolved coordinates.
  const int32_t follower =
      list.AddRect(1, uint16_t(2 << 7), 0, 0, 0, uint16_t(0x8000 | (2 << 7)), 1, 0, 0, 0);
  const int32_t middle = list.AddRect(0, kMiddle, 0, 0, 0, kMiddle, 1, 0, 0, 0);
  list.SetFrame(PRect(0, 0, 100, 50));
  auto X = [&](int32_t i, int k) { return list.EntryAt(i).resolved[k]; };
  EXPECT_EQ(X(edge, 0), 100);
  EXPECT_FALSE(std::signbit(X(edge, 0)));
  EXPECT_EQ(X(self, 0), 3);
  EXPECT_EQ(X(self, 2), 13);
  EXPECT_EQ(X(backwards, 2), 60);
  EXPECT_EQ(X(backwards, 0), 50) << "x1 from its own end, x2 resolved first";
  EXPECT_EQ(X(percent, 0), 25);
  EXPECT_EQ(X(percent, 2), 75);
  // Offset 1 from the near edge of entry 1 gives 1 + 3 = 4, and offset 0 from its far edge gives
  // 13.
  EXPECT_EQ(X(follower, 0), 4);
  EXPECT_EQ(X(follower, 2), 13);
  EXPECT_EQ(X(middle, 0), 50);

  const int32_t layouts = list.LayoutCount();
  list.SetFrame(PRect(0, 0, 100, 50));
  EXPECT_EQ(list.LayoutCount(), layouts) << "the same frame lays out nothing";
}

TEST_F(ShapeListTest, CentredTextAndPrimitivesLookup) {
  PFontRef font(PFontManager::FontByName("system", 0, 12, 0));
  ShapeList list(PRect(0, 0, -1, -1));
  list.AddText(0, kMiddle, 0, 0, 0xFF000000, "Centred", font.Get(), 0);
  list.SetFrame(PRect(0, 0, 100, 30));
  auto* text = static_cast<PStyledText*>(list.FindPrimitive(ShapeList::kText, 0));
  ASSERT_NE(text, nullptr);
  int32_t w = 0, h = 0;
  text->GetLayoutSize(&w, &h);
  const auto& e = list.EntryAt(0);
  EXPECT_EQ(e.resolved[0], 50 - std::floor(w * 0.5f));
  EXPECT_EQ(e.resolved[2], e.resolved[0] + float(w));
  // The second argument counts within the kind, so with a single text entry index 1 finds nothing.
  EXPECT_EQ(list.FindPrimitive(ShapeList::kText, 1), nullptr);

  list.SetText("Wider centred text", -1);
  EXPECT_LT(list.EntryAt(0).resolved[0], e.resolved[0] + 1);

  float mw = 0, mh = 0;
  list.Measure(&mw, &mh);
  // The text pointer found earlier is read again here, so this relies on SetText keeping the same
  // primitive object.
  EXPECT_EQ(int32_t(mw), text->Width());
  EXPECT_EQ(list.Frame().right, 100) << "the frame comes back after measuring";

  ShapeList copy(list);
  EXPECT_NE(copy.FindPrimitive(ShapeList::kText, 0), list.FindPrimitive(ShapeList::kText, 0));
}

TEST_F(ShapeListTest, PrimitivesDraw) {
  // The list is given this bitmap's address; declaring the bitmap first means it is destroyed
  // after the list.
  PBitmap owned = MakeCanvas(4, 4, 0xFF0000FF);
  ShapeList list(PRect(0, 0, 0, 0));
  list.AddFrame(0, 0, 0, 0, 0, kEnd, 0, kEnd, 0xFFFF0000, 0);
  list.AddEdges(4, 0, 4, 0, 20, 0, 20, 0, 0xFF00FF00, 0xFF00FF00, 0xFF00FF00, 0xFF00FF00, 0);
  // Corners are added after the edges over the same box, so they must be drawn later to show. The
  // box ends at 20 exclusive, which makes 19 its last pixel.
  list.AddCorners(4, 0, 4, 0, 20, 0, 20, 0, 0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004, 0);
  list.AddBitmap(30, 0, 4, 0, &owned, true, 0);
  list.AddGradient(4, 0, 24, 0, 36, 0, 30, 0, 0xFF000000, 0xFFFFFFFF, 4, 0, 0, 0, 36, 0, 0, 0, 0);
  list.SetFrame(PRect(0, 0, 40, 40));
  PBitmap canvas = MakeCanvas(40, 40, 0xFFFFFFFF);
  list.Render(canvas);
  EXPECT_EQ(canvas.PixelAt(0, 20), 0xFFFF0000u);
  EXPECT_EQ(canvas.PixelAt(39, 39), 0xFFFF0000u);
  EXPECT_EQ(canvas.PixelAt(10, 4), 0xFF00FF00u);
  EXPECT_EQ(canvas.PixelAt(4, 4), 0xFF000001u);
  EXPECT_EQ(canvas.PixelAt(19, 19), 0xFF000003u);
  EXPECT_EQ(canvas.PixelAt(31, 5), 0xFF0000FFu);
  EXPECT_LT(canvas.PixelAt(5, 26) & 0xFF, canvas.PixelAt(34, 26) & 0xFF);
}

TEST_F(ShapeListTest, TabStripPicture) {
  PBitmap canvas = MakeCanvas(330, 34, 0xFFD8DCE2);
  const char* labels[] = {"Documents", "Music", "Pictures"};
  float x = 6;
  for (int i = 0; i < 3; ++i) {
    PFontRef font(PFontManager::FontByName("system", 0x100, 0, 0));
    ShapeList tab(PRect(0, 0, -1, -1));
    const bool selected = i == 1;
    tab.AddShape(0, 0, 0, 0, 0, kEnd, 0, kEnd, selected ? 0xFFFFFFFF : 0xFFEEF0F4,
                 selected ? 0xFFF4F6F8 : 0xFFC8CCD4, 0, 0);
    tab.AddText(0, kMiddle, -1, kMiddle, 0xFF202020, labels[i], font.Get(), 0);
    auto* text = static_cast<PStyledText*>(tab.FindPrimitive(ShapeList::kText, 0));
    int32_t w = 0, h = 0;
    text->GetLayoutSize(&w, &h);
    // The tab's width comes from its text, so the text has to be laid out before the frame can be
    // set.
    const float width = float(w + 2 * PFontManager::ScaledFontSize(0.66f) + 8);
    tab.SetFrame(PRect(x, 6, x + width, 34));
    tab.Render(canvas);
    // The top corners are rounded (alpha 0 stored at the very corner), the
    // text sits in the middle.
    EXPECT_EQ(canvas.PixelAt(int32_t(x), 6) >> 24, 0u);
    // The background is sampled inside the tab itself because the selected tab is filled with
    // different colours.
    EXPECT_GT(CountInked(canvas, int32_t(x) + 4, 10, int32_t(x + width) - 4, 30,
                         canvas.PixelAt(int32_t(x) + 2, 31)),
              20);
    x += width + 2;
  }
  EXPECT_TRUE(WriteArtifactPng(canvas, "ShapeListTest_TabStrip"));
}

}  // namespace
