/*
 * Exercises UILabel from three sides: its measured size and shadow colour, the pixels it renders,
 * and its reaction to clicks and text changes. Tests that draw or click place the label in a
 * ControlKit, which renders it over a chosen background and gives pixels back. Since glyph shapes
 * depend on the fonts, expected values are mostly relative: one rendering is compared with
 * another, or pixels of a telling colour are counted. The tests without a kit call
 * StartControlFonts first, because labels measure their text with those fonts.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "graphics/text/PFontManager.h"
#include "graphics/text/PStyledText.h"
#include "tests/ui/support/ControlKit.h"
#include "ui/controls/UIButtons.h"

TEST(Label, SetColorSetsTheShadowAlpha) {
  StartControlFonts();
  struct Case {
    uint32_t color;
    uint32_t shadow_alpha;
  };
  // The pairs fit 3 × (alpha − 170), not below 0: 0xff gives 85 × 3 = 255, 0xc8 is 200 and gives
  // 90, 0xaa is 170 and gives 0. The last colour has alpha 0 and a high red, which must not be
  // mistaken for alpha.
  const Case cases[] = {
      {0xff102030, 0xff}, {0xc8102030, 90}, {0xaa102030, 0}, {0x20102030, 0}, {0xf30000, 0}};
  for (const Case& c : cases) {
    // The shadow starts with alpha 0, so a nonzero alpha read later can only come from SetColor.
    std::unique_ptr<UILabel> label(
        UILabel::UILabelWithShadow("Text", 0xff000001, 1, 0x00405060, nullptr, 0));
    label->SetColor(c.color);
    EXPECT_EQ(label->ShadowColor() >> 24, c.shadow_alpha) << std::hex << c.color;
    EXPECT_EQ(label->ShadowColor() & 0xffffff, 0x405060u);
  }
}

TEST(Label, LineHeightRule) {
  StartControlFonts();
  float t = 0;
  // LineHeight also fills t, the amount a label of several lines adds to the height of its text
  // layout.
  const float line = PFontManager::LineHeight(&t, nullptr);
  std::unique_ptr<UILabel> one(new UILabel("Short", nullptr, 0xffffffff, true));
  float w, h;
  one->GetPreferredSize(&w, &h);
  EXPECT_EQ(h, line);
  std::unique_ptr<UILabel> two(new UILabel("Two\nlines\nof text", nullptr, 0xffffffff, true));
  two->GetPreferredSize(&w, &h);
  // A separate layout of the same text gives the expected height without asking the label.
  PStyledText probe("Two\nlines\nof text", nullptr, 0);
  int32_t pw = 0, ph = 0;
  probe.GetLayoutSize(&pw, &ph);
  EXPECT_EQ(h, float(ph) + t);
  // With the last argument false the label keeps to its text and comes out lower than a full line.
  std::unique_ptr<UILabel> plain(new UILabel("Short", nullptr, 0xffffffff, false));
  plain->GetPreferredSize(&w, &h);
  EXPECT_LT(h, line);
  // The fixed width takes the place of the measured one, so the size is computed again before it
  // is read.
  plain->SetFixedSize(120, 0);
  plain->ComputePreferredSize();
  plain->GetPreferredSize(&w, &h);
  EXPECT_EQ(w, 120);
}

TEST(Label, RightAlignedWideTextStartsLeftOfTheFrame) {
  // The text ends at the frame's right edge whatever its width, so the
  // frame shows the text's end: the two alignments differ in what they show.
  ControlKit kit(300, 60);
  auto* label = kit.Add(new UILabel("Wide text ending in W", nullptr, 0xffffffff, false),
                        PRect(100, 10, 140, 30));
  kit.Render(0xff000000);
  std::vector<uint32_t> left;
  for (int x = 100; x < 140; x++)
    for (int y = 10; y < 30; y++) left.push_back(kit.Pixel(x, y));
  // Alignment 2 is right. The first rendering used the default, so the two pixel sets differ only
  // through this call.
  label->SetAlignment(2);
  kit.Render(0xff000000);
  kit.SavePng("label_right_aligned");
  std::vector<uint32_t> right;
  int ink_at_right_edge = 0;
  for (int x = 100; x < 140; x++)
    for (int y = 10; y < 30; y++) {
      right.push_back(kit.Pixel(x, y));
      // Columns 134 to 139 are the last six of the frame. The text ends in a wide W, so some of
      // its ink must fall there.
      if (x >= 134 && kit.Pixel(x, y) != 0xff000000u) ink_at_right_edge++;
    }
  EXPECT_NE(left, right);
  EXPECT_GT(ink_at_right_edge, 0);
}

TEST(Label, DarkBackgroundLiftsGreyTextWithoutShadow) {
  ControlKit kit(200, 40);
  // The shadow is pure red and the text grey, so any pixel with clearly more red than green must
  // come from the shadow.
  auto* label = kit.Add(UILabel::UILabelWithShadow("MMMM", 0xff787878, 1, 0xffff0000, nullptr, 0),
                        PRect(10, 10, 190, 30));
  (void)label;
  kit.Render(0xff000000);
  kit.SavePng("label_dark_shadow");
  int lifted = 0, red = 0;
  for (int y = 0; y < 40; y++)
    for (int x = 0; x < 200; x++) {
      const uint32_t p = kit.Pixel(x, y);
      // On black, the 0x78 grey of the text is expected to be drawn as the lighter 0xbb.
      if (PixelNear(p, 0xffbbbbbb, 2)) lifted++;
      if (((p >> 16) & 0xff) > ((p >> 8) & 0xff) + 20) red++;
    }
  EXPECT_GT(lifted, 0);
  EXPECT_EQ(red, 0);
  // On a light background the red shadow shows.
  kit.Render(0xffffffff);
  red = 0;
  for (int y = 0; y < 40; y++)
    for (int x = 0; x < 200; x++) {
      const uint32_t p = kit.Pixel(x, y);
      if (((p >> 16) & 0xff) > ((p >> 8) & 0xff) + 20) red++;
    }
  EXPECT_GT(red, 0);
}

TEST(Label, SetTextWithTheCurrentTextDoesNothing) {
  ControlKit kit;
  auto* label = kit.Add(UILabel::UILabelPlain("Same", false), PRect(10, 10, 100, 30));
  const int32_t measures = label->MeasureCount();
  // Adding the label may have logged requests of its own; clearing them leaves only what SetText
  // causes.
  kit.window.ClearLogs();
  label->SetText("Same", true);
  EXPECT_EQ(label->MeasureCount(), measures);
  EXPECT_TRUE(kit.window.invalidations.empty());
  label->SetText("Different and longer", true);
  EXPECT_GT(label->MeasureCount(), measures);
  EXPECT_FALSE(kit.window.invalidations.empty());
  EXPECT_FALSE(kit.window.layout_requests.empty());
  label->SetString(PString("Another"), false);
  EXPECT_STREQ(label->Text(), "Another");
}

TEST(Label, Clicks) {
  struct Case {
    bool click, double_click, hovered;
    int32_t clicks, buttons;
    const char* expected;
  };
  // A second click runs nothing when only a click function is set, the hovered function takes
  // precedence over it, and a third click still counts as double.
  const Case cases[] = {
      {true, false, false, 1, 1, "click"},  {true, false, false, 1, 2, "click secondary"},
      {true, false, false, 2, 1, ""},       {true, false, true, 2, 1, "hovered"},
      {false, true, false, 2, 1, "double"}, {true, true, false, 3, 1, "double"},
  };
  for (const Case& c : cases) {
    ControlKit kit;
    auto* label = kit.Add(UILabel::UILabelPlain("Click me", false), PRect(10, 10, 100, 30));
    label->SetFlags(label->Flags() | 0xA);
    // Each callback overwrites this, so it holds the last one that ran, or stays empty if none
    // did.
    std::string got;
    if (c.click)
      label->click_function = [&](UILabel*, bool secondary) {
        got = secondary ? "click secondary" : "click";
      };
    if (c.double_click) label->double_click_function = [&](UILabel*, bool) { got = "double"; };
    if (c.hovered) label->hovered_click_function = [&](UILabel*) { got = "hovered"; };
    // The window counts a press as a repeated click only near the previous
    // press: make one there first.
    if (c.clicks > 1) {
      kit.Click(PPoint(20, 20), c.buttons, 1);
      // The preparing click may already have run a callback, whose result must not count.
      got.clear();
    }
    kit.PressAt(PPoint(20, 20), c.buttons, c.clicks);
    kit.ReleaseAt(PPoint(20, 20));
    EXPECT_EQ(got, c.expected) << "clicks " << c.clicks;
    EXPECT_TRUE(label->IsHovered());
  }
}

TEST(Label, Snapshot) {
  ControlKit kit(320, 120);
  kit.Add(UILabel::UILabelPlain("Plain label", true), PRect(10, 10, 150, 30));
  kit.Add(UILabel::UILabelWithShadow("Outlined", 0xffffffff, 2, 0xff000000, nullptr, 0),
          PRect(10, 40, 150, 60));
  auto* centred =
      kit.Add(new UILabel("Centred", nullptr, 0xffffcc00, false), PRect(160, 10, 310, 30));
  centred->SetAlignment(1);
  centred->SetBackgroundColor(0xff404080);
  auto* disabled = kit.Add(UILabel::UILabelPlain("Disabled", true), PRect(160, 40, 310, 60));
  disabled->SetEnabled(false);
  kit.Render(0xff808080);
  kit.SavePng("labels");
  // This pixel is just inside the frame's corner, away from the centred text, so it shows the
  // label's background.
  EXPECT_EQ(kit.Pixel(161, 11), 0xff404080u);
}

// A label that truncates draws exactly the text shortened with "..." that
// fits its frame (the frame never cuts a glyph in half); one that fits is
// drawn whole, and one without the option is clipped as before.
TEST(Label, TruncatingLabelEndsInDotsWithinItsFrame) {
  const char* text = "Read folder sizes:";
  // The first three widths are too narrow for the text, and 200 holds it whole.
  for (int width : {50, 70, 90, 200}) {
    SCOPED_TRACE(width);
    ControlKit kit(240, 30);
    auto* label = kit.Add(new UILabel(text, nullptr, 0xffffffff, false), PRect(10, 5, 10 + width, 25));
    label->SetTruncatesToFit(true);
    std::vector<uint32_t> drawn;
    kit.Render(0xff000000);
    for (int y = 0; y < 30; y++)
      for (int x = 0; x < 240; x++) drawn.push_back(kit.Pixel(x, y));
    kit.SavePng("label_truncated_" + std::to_string(width));

    PStyledText expected(text, nullptr, 0xffffffff);
    expected.Truncate(width, false, false);
    if (width < 200) {
      // This must stop the test on failure: with fewer than three characters, the pointer below
      // would start before the string.
      ASSERT_GT(std::strlen(expected.Text()), 3u);
      EXPECT_STREQ(expected.Text() + std::strlen(expected.Text()) - 3, "...");
    } else {
      EXPECT_STREQ(expected.Text(), text);
    }
    // The same label is drawn again with the text already shortened and truncation off, so the
    // reference uses the same frame and colours.
    label->SetText(expected.Text(), false);
    label->SetTruncatesToFit(false);
    kit.Render(0xff000000);
    std::vector<uint32_t> reference;
    for (int y = 0; y < 30; y++)
      for (int x = 0; x < 240; x++) reference.push_back(kit.Pixel(x, y));
    // The whole canvas is compared, so ink outside the frame would fail as well.
    EXPECT_EQ(drawn, reference);
  }
}
