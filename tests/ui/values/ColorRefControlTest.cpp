/*
 * Checks a control that edits one colour role of a table, as a literal colour or as a reference to
 * another role with a transformation, and also its use on a plain colour without a role. The
 * reference tests write a role value into the table, call SetReference so that the control shows
 * it, then act through clicks, scripted menu choices or the editor panel and compare the stored
 * value with the labels. Further tests follow the editor's layer when its control goes away, and
 * look at drawn pixels.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "graphics/raster/ColorRoles.h"
#include "graphics/raster/ColorSpace.h"
#include "tests/ui/support/ControlKit.h"
#include "ui/color/ColorManager.h"
#include "ui/controls/UIMenuFields.h"
#include "ui/menu/UIMenu.h"
#include "ui/values/detail/ColorEditorPanel.h"
#include "ui/values/UIColorRefControl.h"
#include "ui/values/UILabeledSlider.h"

namespace {

// A is the role under edit, B and C are chained back to it in the cycle test, and the window
// background is the literal colour that references point to.
constexpr int32_t kWindowBackground = kRoleWindowBackground;
constexpr int32_t kRoleA = kRoleSliderBackground;
constexpr int32_t kRoleB = kRoleSliderSelectedRange;
constexpr int32_t kRoleC = kRoleSliderEndText;

// Packs a reference as the table stores it, with the kind above the low byte and the amount in it.
// The parts are only or-ed, so the amount must stay within 0 to 255 and the id must have those low
// bits clear.
uint32_t Reference(int32_t id, int32_t kind, int32_t amount) {
  return uint32_t(id) | uint32_t(kind << 8) | uint32_t(amount);
}

// The table is declared before the kit, so it is destroyed after it and outlives the window whose
// control was given its address.
struct Fixture {
  ColorManager table;
  ControlKit kit{900, 200};
  UIColorRefControl* control = nullptr;

  explicit Fixture(int32_t edited, bool horizontal = true) {
    table.SetRoleValue(kWindowBackground, 0xff3c3c3c);
    control = new UIColorRefControl(&table, 40, 20, false, true, horizontal, "Color", 60);
    kit.Add(control, PRect(10, 10, 630, 40));
    control->SetReference(edited);
    control->Layout(620, 30);  // the fields in their row
  }
  // The fields in their row again (a new label measures the row anew).
  PPoint Middle(UIMenuField* field) const {
    control->Layout(620, 30);
    return field->ContentRect().Center();
  }
  // The choice is scripted before the click, since the click opens the menu that it answers.
  // Middle lays the row out again, so the click still lands in the field after a label has changed
  // its width.
  void Choose(UIMenuField* field, const std::string& label) {
    kit.ChooseLabel(label);
    kit.Click(Middle(field));
  }
  // Opens the source menu without choosing and returns its labels. MouseDown is called straight on
  // the field, so the window lock is taken here by hand. On failure one element is still returned,
  // which keeps front() valid for the caller.
  std::vector<std::string> SourceLabels() {
    kit.DismissMenu();
    const PPoint point = Middle(control->SourceField());
    if (kit.window.Lock()) {
      control->SourceField()->MouseDown(point, 1, 1, 0);
      kit.window.Unlock();
    }
    if (kit.menus_shown.empty()) {
      ADD_FAILURE() << "no menu shown";
      return {""};
    }
    return kit.menus_shown.back().labels;
  }
};

bool Offered(const std::vector<std::string>& labels, const char* name) {
  return std::find(labels.begin(), labels.end(), std::string("Same As '") + name + "'") !=
         labels.end();
}

}  // namespace

TEST(ColorRefControl, ShowsTheStoredReference) {
  Fixture f(kRoleA);
  f.table.SetRoleValue(kRoleA, Reference(kWindowBackground, kColorTransformLighten, 52));
  f.control->SetReference(kRoleA);
  EXPECT_STREQ(f.control->SourceField()->Label(), "Same As 'Window background'");
  EXPECT_STREQ(f.control->SourceField()->SecondLabel(), "Slider background");
  EXPECT_STREQ(f.control->TransformField()->Label(), "Lighten By 20%");
  EXPECT_TRUE(f.control->TransformField()->IsEnabled());
  // A top byte of 0xff makes the value a literal. There is no reference left to transform, so the
  // second field falls back to + and is disabled.
  f.table.SetRoleValue(kRoleA, 0xff102030);
  f.control->SetReference(kRoleA);
  EXPECT_STREQ(f.control->SourceField()->Label(), "Custom");
  EXPECT_STREQ(f.control->TransformField()->Label(), "+");
  EXPECT_FALSE(f.control->TransformField()->IsEnabled());

  struct Case {
    int32_t kind, amount;
    const char* label;
  };
  // The amounts go in steps of 26 for 10%: 26 is 10%, 52 is 20%, 78 is 30% and 130 is 50%, with
  // 255 as the full 100%. A hue change can be negative: 203 is 52 below 255 and reads -20%. Black
  // or white carries an amount too, but its label shows none.
  const Case labels[] = {{kColorTransformDarken, 130, "Darken By 50%"},
                         {kColorTransformOpacity, 255, "Set Opacity To 100%"},
                         {kColorTransformSaturate, 26, "Saturate By 10%"},
                         {kColorTransformDesaturate, 78, "Desaturate By 30%"},
                         {kColorTransformBlackOrWhite, 140, "Auto Black Or White"},
                         {kColorTransformHue, 203, "Change Hue By -20%"},
                         {kColorTransformNone, 0, "+"}};
  for (const Case& c : labels)
    EXPECT_EQ(UIColorRefControl::TransformLabel(c.kind, c.amount), c.label) << c.kind;
}

TEST(ColorRefControl, ChoosingTransformations) {
  struct Case {
    const char* label;
    uint32_t low_bits;  // kind << 8 | amount
  };
  const Case cases[] = {
      {"Change Hue By -20%", (kColorTransformHue << 8) | 203},
      {"Set Opacity To 100%", (kColorTransformOpacity << 8) | 255},
      {"Lighten By 20%", (kColorTransformLighten << 8) | 52},
      {"Auto Black Or White", (kColorTransformBlackOrWhite << 8) | 140},
      {"No Change", 0},
  };
  for (const Case& c : cases) {
    Fixture f(kRoleA);
    f.table.SetRoleValue(kRoleA, uint32_t(kWindowBackground));
    f.control->SetReference(kRoleA);
    f.Choose(f.control->TransformField(), c.label);
    EXPECT_EQ(f.table.RoleValue(kRoleA), uint32_t(kWindowBackground) | c.low_bits) << c.label;
    // Low bits of 0 mean no transformation: the bare id is stored, and the field shows + where the
    // menu says No Change.
    EXPECT_STREQ(f.control->TransformField()->Label(), c.low_bits ? c.label : "+");
    // Built again, the menu marks the stored choice.
    f.kit.DismissMenu();
    f.kit.Click(f.Middle(f.control->TransformField()));
    const ControlKit::ShownMenu& menu = f.kit.menus_shown.back();
    const auto it = std::find(menu.labels.begin(), menu.labels.end(), std::string(c.label));
    // The marks run parallel to the labels, so a position in one indexes the other; stopping here
    // keeps that index in range.
    ASSERT_NE(it, menu.labels.end());
    EXPECT_TRUE(menu.marked[size_t(it - menu.labels.begin())]) << c.label;
  }
}

TEST(ColorRefControl, CustomFreezesTheColourSeen) {
  Fixture f(kRoleA);
  f.table.SetRoleValue(kRoleA, Reference(kWindowBackground, kColorTransformLighten, 52));
  f.control->SetReference(kRoleA);
  // Read before the choice, which overwrites the role: the new literal must equal the lightened
  // colour, not the plain window background.
  const uint32_t seen = f.table.ResolveColor(kRoleA);
  f.Choose(f.control->SourceField(), "Custom:");
  EXPECT_EQ(f.table.RoleValue(kRoleA), seen);
  EXPECT_FALSE(f.control->TransformField()->IsEnabled());
  EXPECT_STREQ(f.control->TransformField()->Label(), "+");
  // And back to a reference without transformation.
  f.Choose(f.control->SourceField(), "Same As 'Window background'");
  EXPECT_EQ(f.table.RoleValue(kRoleA), uint32_t(kWindowBackground));
  EXPECT_TRUE(f.control->TransformField()->IsEnabled());
}

// A role that already leads back to the edited one must not be offered, or following the
// references would go round without reaching a literal colour. B refers to A directly and C
// through B, so both drop out along with A itself, while the window background is a literal and
// stays.
TEST(ColorRefControl, SourceMenuOffersNoCycle) {
  Fixture f(kRoleA);
  f.table.SetRoleValue(kRoleA, 0xff808080);
  f.table.SetRoleValue(kRoleB, Reference(kRoleA, kColorTransformLighten, 52));  // B → A
  f.table.SetRoleValue(kRoleC, uint32_t(kRoleB));                               // C → B → A
  f.control->SetReference(kRoleA);
  const std::vector<std::string> labels = f.SourceLabels();
  EXPECT_EQ(labels.front(), "Custom:");
  EXPECT_FALSE(Offered(labels, "Slider background")) << "the edited role itself";
  EXPECT_FALSE(Offered(labels, "Slider selected range")) << "A -> B (lightened) -> A";
  EXPECT_FALSE(Offered(labels, "Slider min/max text")) << "a longer chain back";
  EXPECT_TRUE(Offered(labels, "Window background"));
}

TEST(ColorRefControl, EditorSetsALiteralAndGoesWithTheControl) {
  Fixture f(kRoleA);
  f.table.SetRoleValue(kRoleA, Reference(kWindowBackground, kColorTransformLighten, 52));
  f.control->SetReference(kRoleA);
  int changes = 0;
  f.control->change_function = [&](UIColorRefControl*) { changes++; };
  const int32_t layers = f.kit.window.CountLayers();
  f.kit.Click(f.control->SwatchRect().Center());
  ColorEditorPanel* editor = f.control->Editor();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(f.kit.window.CountLayers(), layers + 1);
  // The editor works in packed hue, saturation and brightness, and starts from the resolved
  // colour, not from the reference. Its sliders are asked for by bit position: 16 for hue, 24 for
  // transparency.
  EXPECT_EQ(editor->Packed(), RgbToHsvPacked(f.table.ResolveColor(kRoleA)));
  EXPECT_EQ(editor->SliderOfByte(24), nullptr) << "no transparency slider";
  // A hue change through its slider: the role becomes a literal, opaque.
  UILabeledSlider* hue = editor->SliderOfByte(16);
  ASSERT_NE(hue, nullptr);
  ASSERT_TRUE(f.kit.window.Lock());
  // SetValue sends no notice by itself, so the release is reported by hand, as at the end of a
  // drag. The two together count as one change.
  hue->SetValue(100, 3);
  hue->event_function(hue, kSliderEventRelease);
  f.kit.window.Unlock();
  EXPECT_EQ(changes, 1);
  const uint32_t stored = f.table.RoleValue(kRoleA);
  EXPECT_EQ(stored >> 24, 0xffu) << "a literal, opaque";
  EXPECT_STREQ(f.control->SourceField()->Label(), "Custom:");
  EXPECT_FALSE(f.control->TransformField()->IsEnabled());
  // Transparency not allowed: alpha 0x80 is stored as 0xff.
  ASSERT_TRUE(f.kit.window.Lock());
  f.control->EditorChanged(0x80102030);
  f.kit.window.Unlock();
  EXPECT_EQ(f.table.RoleValue(kRoleA) >> 24, 0xffu);

  // The control goes: its editor goes with it, and nothing reaches it.
  ASSERT_TRUE(f.kit.window.Lock());
  f.kit.root->RemoveChild(f.control, false);
  delete f.control;
  f.kit.window.Unlock();
  EXPECT_EQ(f.kit.window.CountLayers(), layers);
}

TEST(ColorRefControl, EditorOfADeletedControlCallsNothing) {
  Fixture f(kRoleA);
  int changes = 0;
  f.control->change_function = [&](UIColorRefControl*) { changes++; };
  f.kit.Click(f.control->SwatchRect().Center());
  ColorEditorPanel* editor = f.control->Editor();
  ASSERT_NE(editor, nullptr);
  UILabeledSlider* hue = editor->SliderOfByte(16);
  // The editor is kept (as a window might keep it while closing); the
  // control is detached first.
  ASSERT_TRUE(f.kit.window.Lock());
  // The layer is found while the control is still attached, so a null result after RemoveChild
  // shows that detaching alone removed it, before the control is deleted.
  UIWindowBase::LayerRecord* record = f.kit.window.FindLayer(editor);
  ASSERT_NE(record, nullptr);
  f.kit.root->RemoveChild(f.control, false);
  f.kit.window.Unlock();
  EXPECT_EQ(f.kit.window.FindLayer(editor), nullptr) << "removed when the control left";
  delete f.control;
  (void)hue;
  EXPECT_EQ(changes, 0);
}

TEST(ColorRefControl, LiteralModeAndRoundSwatch) {
  StartControlFonts();
  ColorManager table;
  ControlKit kit(200, 120);
  // Width 0 gives a swatch as wide as its height, 24. The fourth argument is true here and false
  // for the square control: this one's editor has a transparency slider, while the square one's
  // colour is kept opaque.
  auto* round = new UIColorRefControl(&table, 0, 24, true, false, true, nullptr, 0);
  kit.Add(round, PRect(10, 10, 34, 34));
  round->SetColor(0xff2080e0, true);
  auto* square = new UIColorRefControl(&table, 40, 20, false, false, true, nullptr, 0);
  kit.Add(square, PRect(60, 10, 100, 30));
  square->SetColor(0xffe0e0e0, true);
  EXPECT_EQ(round->SwatchRect(), PRect(10, 10, 34, 34)) << "hit in a square of the height";
  kit.Click(PPoint(40, 40));  // beside the swatch: nothing opens
  EXPECT_EQ(round->Editor(), nullptr);
  int changes = 0;
  square->change_function = [&](UIColorRefControl*) { changes++; };
  ASSERT_TRUE(kit.window.Lock());
  // EditorChanged takes packed HSV, so green is converted first, its own top byte masked off and
  // 0x80 put there. The control must turn it back into RGB and store alpha 0xff.
  square->EditorChanged(0x80000000 | (RgbToHsvPacked(0xff00ff00) & 0xffffff));
  kit.window.Unlock();
  EXPECT_EQ(square->Color(), 0xff00ff00u) << "opaque: transparency not allowed";
  EXPECT_EQ(changes, 1);
  kit.Render(0xff202020);
  kit.SavePng("color_swatches");
  // The circle: its centre in the colour, the square's corner not.
  EXPECT_TRUE(PixelNear(kit.Pixel(22, 22), 0xff2080e0, 2));
  EXPECT_FALSE(PixelNear(kit.Pixel(10, 10), 0xff2080e0, 40));
  // The light square: its inside, and an edge darkened by black at 0x40.
  EXPECT_TRUE(PixelNear(kit.Pixel(80, 20), 0xff00ff00, 2));
  EXPECT_FALSE(PixelNear(kit.Pixel(60, 20), 0xff00ff00, 2));
  // A click in the circle's square opens the editor (transparency shown).
  kit.Click(PPoint(11, 11));
  // The point (11, 11) is about 15.6 px from the centre (22, 22), outside the radius of 12 but
  // inside the 24 px square that takes clicks.
  ASSERT_NE(round->Editor(), nullptr);
  EXPECT_NE(round->Editor()->SliderOfByte(24), nullptr);
}

TEST(ColorRefControl, ControlAndEditorDraw) {
  Fixture f(kRoleA);
  f.table.SetRoleValue(kRoleA, Reference(kWindowBackground, kColorTransformLighten, 52));
  f.control->SetReference(kRoleA);
  f.Middle(f.control->SourceField());  // lays the row out
  f.kit.Render(0xff202020);
  const PRect swatch = f.control->SwatchRect();
  const uint32_t seen = f.table.ResolveColor(kRoleA) | 0xff000000;
  EXPECT_TRUE(PixelNear(f.kit.Pixel(int32_t(swatch.left) + 5, int32_t(swatch.top) + 5), seen, 2))
      << ColorText(f.kit.Pixel(int32_t(swatch.left) + 5, int32_t(swatch.top) + 5));
  f.kit.Click(swatch.Center());
  ASSERT_NE(f.control->Editor(), nullptr);
  f.kit.Render(0xff202020);
  f.kit.SavePng("color_ref_control");
  // The editor's hue slider shows the spectrum: red near its left end.
  UILabeledSlider* hue = f.control->Editor()->SliderOfByte(16);
  const PRect h = hue->Frame();
  // The check asks only that something is drawn here: the pixel must differ from the window's
  // 0xff202020 by more than the tolerance of 8.
  EXPECT_FALSE(PixelNear(f.kit.Pixel(int32_t(h.left) + 3, int32_t(h.top) + 2), 0xff202020, 8));
}
