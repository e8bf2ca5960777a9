#include <gtest/gtest.h>

#include <cmath>

#include "framework/support/FourCC.h"
#include "graphics/icons/Icons.h"
#include "graphics/raster/ColorMath.h"
#include "tests/ui/support/ControlKit.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UIControlSupport.h"

namespace {

constexpr uint32_t kBackground = 0xff202020;
constexpr uint32_t kOffFill = 0xff2050a0;
constexpr uint32_t kOnFill = 0xff20a050;
constexpr uint32_t kEdge = 0xffff4040;

struct KindRow {
  const char* name;
  int32_t kind;
  bool check;
};

const KindRow kKinds[] = {
    {"push", kButtonKindPush, false},
    {"flat push", kButtonKindPush | kButtonKindFlat, false},
    {"tag", kButtonKindPush | kButtonKindAlignLeft, false},
    {"icon", kButtonKindIcon, false},
    {"icon drop-down", kButtonKindIconDropDown, false},
    {"menu field", kButtonKindMenuField, false},
    {"spin field", kButtonKindSpinField, false},
    {"check box", kButtonKindCheckBox, true},
    {"icon and text", kButtonKindIconText, false},
    {"text and icon", kButtonKindTextIcon, false},
    {"radio", kButtonKindRadio, true},
    {"caption check box", kButtonKindCaptionCheckBox, true},
};

enum State { kOff, kOn, kDisabled, kDisabledOn, kHover };
const char* const kStateNames[] = {"off", "on", "disabled", "disabled on", "hover"};

UIButton* MakeButton(const KindRow& row, State state, const ScreenScale& px) {
  UIButton* button;
  if (row.kind == kButtonKindCaptionCheckBox)
    button = UIButton::CaptionCheckBox(40, "Cap", nullptr, nullptr);
  else if (row.check)
    button = UIButton::CheckBox("Check", nullptr, nullptr, row.kind == kButtonKindRadio);
  else
    button = new UIButton("Label", nullptr, nullptr);
  button->SetKind(row.kind);
  if (row.kind == kButtonKindMenuField || row.kind == kButtonKindSpinField)
    button->SetSecondLabel("Cap");
  button->SetBackgroundColor(kOffFill)->SetOnBackgroundColor(kOnFill);
  // A square box draws an edge of 3 or 4 pixels as a one-pixel rim under
  // its fill: the off edge keeps its two canvas pixels at every scale.
  button->SetColors(kEdge, 2, 0)->SetOnColors(kEdge, px.Px(1), px.Px(4))->SetShadings(0, 0);
  button->SetBehavior(button->Behavior() | kButtonHoverHighlight);
  button->SetHoverColors(0xffa0a020, px.Px(2));
  PBitmap* icon = RenderIcon(FrameworkTag("magn"), 0xffffffff, px.Px(14), 0);
  PBitmap* on_icon = RenderIcon(FrameworkTag("magn"), 0xffffff00, px.Px(14), 0);
  if (!row.check) button->SetIcons(icon, on_icon, nullptr);
  if (state == kOn || state == kDisabledOn) button->SetValue(1);
  if (state == kDisabled || state == kDisabledOn) button->SetEnabled(false);
  return button;
}

}  // namespace

// Every kind in every state, drawn into one picture, at scale 1 and on a
// HiDPI screen at scale 2; each cell is checked where its state shows.
TEST(ButtonDrawing, EveryKindInEveryState) {
  for (int32_t scale : {1, 2}) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    StartControlFonts();
    ScreenScale px(scale);
    const float cell_w = 130, cell_h = 30;
    ControlKit kit(px.Px(int32_t(cell_w * 5 + 20)), px.Px(int32_t(cell_h * 12 + 20)));
    px.Apply(kit.window);
    UIButton* cells[12][5];
    for (int k = 0; k < 12; k++)
      for (int s = 0; s < 5; s++) {
        const float x = 10 + float(s) * cell_w, y = 10 + float(k) * cell_h;
        cells[k][s] = kit.Add(MakeButton(kKinds[k], State(s), px),
                              px.Px(PRect(x, y, x + cell_w - 10, y + cell_h - 6)));
      }
    // Hover: the pointer goes over each button of the hover column in turn;
    // the picture keeps each one as drawn while the pointer was on it.
    kit.Render(kBackground);
    for (int k = 0; k < 12; k++) {
      kit.MoveTo(cells[k][kHover]->Frame().Center());
      kit.window.InvalidateAll();
      kit.window.Render();
      if (k == 0) {
        // The off fill gave way to the hover background for this pass.
        const PRect r = cells[0][kHover]->ContentRect();
        EXPECT_TRUE(PixelNear(kit.Pixel(int32_t(r.left) + px.Px(3), int32_t(r.top) + px.Px(3)),
                              0xffa0a020, 2));
      }
    }
    kit.SavePng(px.PngName("button_kinds_states"));
    // Soft icon and corner edges leave no partly transparent pixel.
    EXPECT_EQ(CountNotOpaque(kit.window.canvas), 0);

    for (int k = 0; k < 12; k++) {
      const KindRow& row = kKinds[k];
      const int32_t kind = row.kind;
      for (int s = 0; s < 4; s++) {
        UIButton* b = cells[k][s];
        const PRect r = b->ContentRect();
        const int32_t left = int32_t(r.left), top = int32_t(r.top);
        const int32_t mid_y = int32_t(r.top + r.Height() / 2);
        SCOPED_TRACE(std::string(row.name) + " " + kStateNames[s]);
        if (row.check || (kind & kButtonKindFlat) || kind == kButtonKindIcon) continue;
        if (s == kOff) {
          // Square off box: a two-pixel edge, then the fill.
          EXPECT_TRUE(PixelNear(kit.Pixel(left, mid_y), kEdge, 2));
          EXPECT_TRUE(PixelNear(kit.Pixel(left + 1, mid_y), kEdge, 2));
          EXPECT_TRUE(PixelNear(kit.Pixel(left + px.Px(2), top + px.Px(3)), kOffFill, 2));
        } else if (s == kOn) {
          // Rounded on box (its own radius 4 replaces the kinds' cut to 1):
          // the corner pixel lies outside the arc and the rim is partly covered.
          const uint32_t corner = kit.Pixel(left, top);
          EXPECT_EQ(corner, kBackground);
          const uint32_t rim = kit.Pixel(left + px.Px(1), top + px.Px(1));
          EXPECT_FALSE(PixelNear(rim, kBackground, 4));
          EXPECT_FALSE(PixelNear(rim, kEdge, 4));
          EXPECT_TRUE(PixelNear(kit.Pixel(left, mid_y), kEdge, 2));
          EXPECT_TRUE(PixelNear(kit.Pixel(left + px.Px(1), mid_y), kOnFill, 2));
        } else {
          // Disabled: the fill at half alpha over the background.
          const uint32_t fill = s == kDisabled ? kOffFill : kOnFill;
          const uint32_t expected = BlendColors(kBackground, BlendColorsOver(fill, 0, 0x80));
          EXPECT_TRUE(PixelNear(kit.Pixel(left + px.Px(2), top + px.Px(3)), expected, 2));
        }
      }
    }
  }
}

TEST(ButtonDrawing, CheckBoxShowsItsOnColour) {
  for (int32_t scale : {1, 2}) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    StartControlFonts();
    ScreenScale px(scale);
    ControlKit kit(px.Px(200), px.Px(60));
    px.Apply(kit.window);
    auto* on =
        kit.Add(UIButton::CheckBox("On", nullptr, nullptr, false), px.Px(PRect(10, 10, 100, 30)));
    on->SetOnBackgroundColor(0xff00c000)->SetValue(1);
    kit.Add(UIButton::CheckBox("Off", nullptr, nullptr, false), px.Px(PRect(100, 10, 190, 30)));
    kit.Render(0xff000000);
    kit.SavePng(px.PngName("check_box_on"));
    // The filled box 'ch1F' is drawn in the on background colour.
    const PRect r = on->ContentRect();
    auto count = [&](uint32_t colour) {
      int n = 0;
      for (int y = int(r.top); y < int(r.bottom); y++)
        for (int x = int(r.left); x < int(r.right); x++)
          if (PixelNear(kit.Pixel(x, y), colour, 8)) n++;
      return n;
    };
    EXPECT_GT(count(0xff00c000), int(r.Width() * r.Height()) / 4);
    // Disabled, the same icon in the disabled fill.
    on->SetEnabled(false);
    on->SetDisabledFill(0xffc00000);
    kit.Render(0xff000000);
    EXPECT_GT(count(0xffc00000), int(r.Width() * r.Height()) / 4);
  }
}

TEST(ButtonDrawing, MenuFieldCaptionAndArrow) {
  for (int32_t scale : {1, 2}) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    StartControlFonts();
    ScreenScale px(scale);
    ControlKit kit(px.Px(220), px.Px(40));
    px.Apply(kit.window);
    auto* field = new UIButton("Value", nullptr, nullptr);
    field->SetKind(kButtonKindMenuField)->SetBehavior(kButtonCaption);
    field->SetSecondLabel("Sort");
    kit.Add(field, px.Px(PRect(10, 10, 210, 30)));
    kit.Render();
    kit.SavePng(px.PngName("menu_field_kind"));
    float caption = 0;
    field->GetContentBox(&caption, nullptr, nullptr, nullptr);
    EXPECT_GT(caption, px.Px(10.0f));
    // The caption is drawn in the label colour at x = 1: some pixel in the
    // caption column differs from the background.
    bool inked = false;
    for (int x = px.Px(10) + 1; x < px.Px(10) + int(caption) - px.Px(4); x++)
      for (int y = px.Px(12); y < px.Px(28); y++)
        if (kit.Pixel(x, y) != 0xff202020u) inked = true;
    EXPECT_TRUE(inked);
  }
}

TEST(ButtonDrawing, SpinHighlightLightsOneTriangle) {
  ControlKit kit(200, 60);
  auto* spin = new UIButton("12", nullptr, nullptr);
  spin->SetKind(kButtonKindSpinField)->SetBehavior(0);
  spin->SetBackgroundColor(0xff404040)->SetShadings(0, 0);
  kit.Add(spin, PRect(10, 10, 110, 40));
  kit.Render();
  const PRect r = spin->ContentRect();
  auto count_selected = [&](int y0, int y1) {
    const uint32_t sel = ResolveControlColor(0xc00000);
    int n = 0;
    for (int y = y0; y < y1; y++)
      for (int x = int(r.right) - 30; x < int(r.right); x++)
        if (PixelNear(kit.Pixel(x, y), sel, 24)) n++;
    return n;
  };
  const int mid = int(r.top + std::floor(r.Height() / 2) - 2);
  spin->spin_highlight = 1;
  kit.Render();
  kit.SavePng("spin_upper");
  EXPECT_GT(count_selected(mid - 12, mid + 1), 5);
  EXPECT_EQ(count_selected(mid + 3, mid + 16), 0);
  spin->spin_highlight = 2;
  kit.Render();
  EXPECT_EQ(count_selected(mid - 12, mid + 1), 0);
  EXPECT_GT(count_selected(mid + 3, mid + 16), 5);
}

TEST(ButtonDrawing, OddSpinWidthEnds) {
  // A content box whose height gives an odd triangle width (n = 21 - 9 = 12
  // even, 22 - 9 = 13 odd): both end without running past their row.
  for (float height : {21.0f, 22.0f}) {
    ControlKit kit(200, 60);
    auto* spin = new UIButton("1", nullptr, nullptr);
    spin->SetKind(kButtonKindSpinField)->SetBehavior(0);
    kit.Add(spin, PRect(10, 10, 110, 10 + height));
    kit.Render();
    // Nothing is drawn right of the frame.
    for (int y = 0; y < 60; y++) EXPECT_EQ(kit.Pixel(111, y), 0xff202020u) << height;
  }
}

TEST(ButtonDrawing, FlatKindDrawsNoBox) {
  ControlKit kit(200, 60);
  auto* flat = new UIButton("", nullptr, nullptr);
  flat->SetKind(kButtonKindPush | kButtonKindFlat)->SetBackgroundColor(0xffff0000);
  kit.Add(flat, PRect(10, 10, 110, 40));
  kit.Render();
  EXPECT_EQ(kit.Pixel(20, 20), 0xff202020u);
}

TEST(ButtonDrawing, DefaultPushButtonUsesTheThemeRoles) {
  for (int32_t scale : {1, 2}) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    StartControlFonts();
    ScreenScale px(scale);
    ControlKit kit(px.Px(200), px.Px(60));
    px.Apply(kit.window);
    kit.Add(new UIButton("Open", nullptr, nullptr), px.Px(PRect(10, 10, 110, 34)));
    kit.Render(0xff000000);
    kit.SavePng(px.PngName("push_default"));
    EXPECT_TRUE(PixelNear(kit.Pixel(px.Px(10), px.Px(20)), ResolveControlColor(0xb40000), 2));
  }
}
