/*
 * Checks the controls that offer a list of labelled values as buttons, a menu or a check box, over
 * integer, enumeration, bool and double types. A typical test adds choices, sets a value or binds
 * a variable or data item, and lays the control out with Place; it then compares the marks shown
 * with the expected ones and clicks to see what is written back. In the single-value kind a choice
 * is marked when it equals the value, while in the bit-flag kind each choice toggles its own bits.
 * Once a control is placed, the window is locked around value changes made from code and released
 * before clicks.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "framework/app/PDataItem.h"
#include "tests/ui/controls/ButtonGroupSupport.h"

TEST(TypedValueChoice, StartsEmptyWithTheDefaultKindAndFlags) {
  UIValueChoiceInt8 int8;
  UIValueChoiceUInt8 uint8(kChoiceBitFlags, kChoiceMenu);
  UIValueChoiceInt64 int64;
  EXPECT_EQ(int8.Kind(), kChoiceSingleValue);
  EXPECT_EQ(int8.PresentationFlags(), kChoiceMenu | kChoiceButtonsOneRow);
  EXPECT_EQ(uint8.Kind(), kChoiceBitFlags);
  EXPECT_EQ(uint8.PresentationFlags(), kChoiceMenu);
  EXPECT_EQ(int64.Orientation(), 1);
  EXPECT_EQ(int64.Spacing(), 0);
  EXPECT_EQ(int64.CountChoices(), 0);
  EXPECT_FALSE(int64.ChoicesChanged());
  EXPECT_EQ(int64.Value(), 0);
  // Nothing has been laid out yet, so there are no child views and the accessors return null.
  EXPECT_EQ(int64.ShownView(), UIValueChoiceInt64::kShownNone);
  EXPECT_EQ(int64.CountChildren(), 0);
  EXPECT_EQ(int64.ButtonGroup(), nullptr);
  EXPECT_EQ(int64.MenuField(), nullptr);
}

TEST(TypedValueChoice, UnsignedByteChoicesAboveTheSignBit) {
  ControlKit kit(700, 100);
  auto* control = new UIValueChoiceUInt8(kChoiceSingleValue, kChoiceMenu);
  control->AddChoice("Any number of selected files", 0)
      ->AddChoice("Exactly 1 selected file", 1)
      ->AddChoice("Exactly 2 selected files", 2)
      ->AddChoice("Exactly 3 selected files", 3)
      ->AddChoice("At least 1 selected file", 129)
      ->AddChoice("At least 2 selected files", 130)
      ->AddChoice("At least 3 selected files", 131);
  // 129 does not fit a signed byte, where the same bits would read as -127. The match with the
  // fifth choice therefore depends on the value staying unsigned throughout.
  uint8_t setting = 129;
  control->BindVariable(&setting);
  Place(kit, control, PPoint(5, 5), 680);
  EXPECT_EQ(ItemMarks(control), (std::vector<int32_t>{0, 0, 0, 0, 1, 0, 0}));
  EXPECT_STREQ(control->MenuField()->Label(), "At least 1 selected file");

  // A value among none marks nothing.
  ASSERT_TRUE(kit.window.Lock());
  control->SetValueQuietly(4);
  kit.window.Unlock();
  EXPECT_EQ(ItemMarks(control), (std::vector<int32_t>(7, 0)));
  EXPECT_STREQ(control->MenuField()->Label(), "Select");

  // The pick is arranged before the click, since the click is what opens the menu. Choosing a row
  // also recovers from the unmatched value 4 set above.
  kit.ChooseLabel("At least 1 selected file");
  kit.Click(MenuPoint(control->MenuField()));
  EXPECT_EQ(setting, 129);
  EXPECT_EQ(control->Value(), 129);
}

TEST(TypedValueChoice, DoubleMatchesExactly) {
  ControlKit kit(700, 100);
  auto* control = new UIValueChoiceDouble(kChoiceSingleValue, kChoiceButtonsOneRow);
  // Each choice's index equals its value, so value 4 marks the button at index 4 and a click on
  // child 7 must write 7.0.
  for (int32_t i = 0; i <= 8; i++) control->AddChoice(PString(std::to_string(i).c_str()), i);
  PDataItem item(0.0f);
  item.SetDouble(4.0);
  control->BindDataItem(&item);
  Place(kit, control, PPoint(5, 5), 680);
  std::vector<int32_t> fifth(9, 0);
  fifth[4] = 1;
  EXPECT_EQ(ButtonValues(control), fifth);
  ASSERT_TRUE(kit.window.Lock());
  // Only the item is changed, not the control, so the marks also show that the control follows its
  // item. There is no tolerance in the match: a value this close to 4 marks nothing.
  item.SetDouble(4.000001);
  kit.window.Unlock();
  EXPECT_EQ(ButtonValues(control), std::vector<int32_t>(9, 0));
  // A choice writes the whole double.
  kit.Click(Centre(control->ButtonGroup()->ChildAt(7)));
  EXPECT_EQ(item.Double(), 7.0);
  // The item is declared after the kit and so is destroyed before it. Unbinding here keeps the
  // control from holding a pointer to a dead item.
  control->BindDataItem(nullptr);
  ASSERT_TRUE(kit.window.Lock());
  kit.root->DeleteChild(control, false);
  kit.window.Unlock();
}

TEST(TypedValueChoice, SixtyFourBitCheckBoxIsOnForAnyOtherValue) {
  ControlKit kit(400, 100);
  auto* control = new UIValueChoiceInt64(kChoiceSingleValue, kChoiceCheckBox);
  control->SetLabel("Read tags");
  control->AddChoice(PString("off"), 0)->AddChoice(PString("on"), 1);
  int64_t setting = 0;
  control->BindVariable(&setting);
  Place(kit, control, PPoint(5, 5), 380);
  ASSERT_NE(control->CheckBox(), nullptr);
  ASSERT_NE(control->LabelView(), nullptr);  // flag 0x01 keeps the label apart
  // -5 matches neither choice and still turns the box on. 1 << 40 has 32 zero low bits, so it
  // would look like 0 if the value were cut to 32 bits on the way.
  for (int64_t value : {int64_t(0), int64_t(1), int64_t(-5), int64_t(1) << 40}) {
    ASSERT_TRUE(kit.window.Lock());
    control->SetValueQuietly(value);
    kit.window.Unlock();
    EXPECT_EQ(control->CheckBox()->Value(), value != 0 ? 1 : 0) << value;
  }
  ASSERT_TRUE(kit.window.Lock());
  control->SetValueQuietly(0);
  kit.window.Unlock();
  // Clicks write the values of the two choices in turn: from 0 to 1, then back to 0.
  kit.Click(Centre(control->CheckBox()));
  EXPECT_EQ(setting, 1);
  kit.Click(Centre(control->CheckBox()));
  EXPECT_EQ(setting, 0);
}

TEST(TypedValueChoice, BitFlagsByInstance) {
  ControlKit kit(700, 300);
  // Supported on all the bits of the type, the sign bit included.
  auto* int8 = new UIValueChoiceInt8(kChoiceBitFlags, kChoiceButtonsOneRow);
  int8->AddChoice("Low", 0x40)->AddChoice("Top", int8_t(-128));
  // -64 is 0xC0 as a byte, that is 0x80 | 0x40. Clicking "Top" clears the sign bit and leaves
  // 0x40.
  int8->SetValueQuietly(int8_t(-64));  // both bits
  Place(kit, int8, PPoint(5, 5), 680);
  EXPECT_EQ(ButtonValues(int8), (std::vector<int32_t>{1, 1}));
  kit.Click(Centre(int8->ButtonGroup()->ChildAt(1)));
  EXPECT_EQ(int8->Value(), 0x40);

  auto* int64 = new UIValueChoiceInt64(kChoiceBitFlags, kChoiceMenu);
  int64->AddChoice("Bit 40", int64_t(1) << 40)->AddChoice("Bit 62", int64_t(1) << 62);
  PDataItem item(int64_t(1) << 62);
  int64->BindDataItem(&item);
  Place(kit, int64, PPoint(5, 50), 680);
  EXPECT_EQ(ItemMarks(int64), (std::vector<int32_t>{0, 1}));
  // Picking a row in a bit-flag menu toggles its bit instead of replacing the value, so bit 62
  // stays set when bit 40 is added.
  kit.ChooseIndex(0);
  kit.Click(MenuPoint(int64->MenuField()));
  EXPECT_EQ(item.Int64(), (int64_t(1) << 62) | (int64_t(1) << 40));
  // As the item goes out of scope before the kit, the control has to let go of it first.
  int64->BindDataItem(nullptr);

  auto* uint8 = new UIValueChoiceUInt8(kChoiceBitFlags, kChoiceButtonsOneRow);
  uint8->AddChoice("Size", 1)->AddChoice("Date", 2)->AddChoice("Hidden", 0x80);
  // 0x81 is 0x80 | 1, which marks "Hidden" and "Size". Clicking "Date" adds 2 and gives 0x83.
  uint8->SetValueQuietly(0x81);
  Place(kit, uint8, PPoint(5, 100), 680);
  EXPECT_EQ(ButtonValues(uint8), (std::vector<int32_t>{1, 0, 1}));
  kit.Click(Centre(uint8->ButtonGroup()->ChildAt(1)));
  EXPECT_EQ(uint8->Value(), 0x83);
}

TEST(TypedValueChoice, BitFlagsAreInertForEnumerationsAndDoubles) {
  ControlKit kit(700, 300);
  auto* enum8 = new UIValueChoiceEnum8(kChoiceBitFlags, kChoiceButtonsOneRow);
  enum8->AddChoice("Short", ChoiceEnum8(1))->AddChoice("Long", ChoiceEnum8(3));
  // 3 contains the bits of both choices (3 & 1 = 1, 3 & 3 = 3), so both buttons would be marked if
  // flags worked for this type. It also equals "Long", so a plain comparison would mark that one.
  enum8->SetValueQuietly(ChoiceEnum8(3));
  auto* uenum8 = new UIValueChoiceUEnum8(kChoiceBitFlags, kChoiceMenu);
  uenum8->AddChoice("Bytes", ChoiceUEnum8(1))->AddChoice("KB", ChoiceUEnum8(2));
  uenum8->SetValueQuietly(ChoiceUEnum8(1));
  auto* real = new UIValueChoiceDouble(kChoiceBitFlags, kChoiceButtonsOneRow);
  real->AddChoice("Half", 0.5)->AddChoice("One", 1.0);
  real->SetValueQuietly(1.0);
  // One counter serves all three callbacks; if it is still 0 after the clicks, none of the
  // controls reported a change.
  int32_t changes = 0;
  enum8->SetChangeCallback([&](UIValueChoiceEnum8*, bool) { changes++; });
  uenum8->SetChangeCallback([&](UIValueChoiceUEnum8*, bool) { changes++; });
  real->SetChangeCallback([&](UIValueChoiceDouble*, bool) { changes++; });
  Place(kit, enum8, PPoint(5, 5), 680);
  Place(kit, uenum8, PPoint(5, 50), 680);
  Place(kit, real, PPoint(5, 100), 680);

  EXPECT_EQ(ButtonValues(enum8), (std::vector<int32_t>{0, 0}));
  EXPECT_EQ(ItemMarks(uenum8), (std::vector<int32_t>{0, 0}));
  EXPECT_EQ(ButtonValues(real), (std::vector<int32_t>{0, 0}));
  kit.Click(Centre(enum8->ButtonGroup()->ChildAt(0)));
  kit.ChooseIndex(1);
  kit.Click(MenuPoint(uenum8->MenuField()));
  kit.Click(Centre(real->ButtonGroup()->ChildAt(0)));
  EXPECT_EQ(enum8->Value(), ChoiceEnum8(3));
  EXPECT_EQ(uenum8->Value(), ChoiceUEnum8(1));
  EXPECT_EQ(real->Value(), 1.0);
  EXPECT_EQ(changes, 0);
  // Nothing is left marked by the clicks either.
  EXPECT_EQ(ButtonValues(enum8), (std::vector<int32_t>{0, 0}));
  EXPECT_EQ(ItemMarks(uenum8), (std::vector<int32_t>{0, 0}));
  EXPECT_EQ(ButtonValues(real), (std::vector<int32_t>{0, 0}));

  // Kind 1 compares the enumerations as bytes.
  auto* date = new UIValueChoiceEnum8(kChoiceSingleValue, kChoiceButtonsOneRow);
  date->AddChoice("Relative", ChoiceEnum8(-1))->AddChoice("ISO", ChoiceEnum8(2));
  int8_t stored = -1;
  // The item is built on the address of `stored`, so a click on "ISO" shows up in the variable
  // itself, and the initial -1 selects "Relative".
  PDataItem bound(&stored);
  date->SetPrimaryDataItem(&bound);
  Place(kit, date, PPoint(5, 150), 680);
  EXPECT_EQ(ButtonValues(date), (std::vector<int32_t>{1, 0}));
  kit.Click(Centre(date->ButtonGroup()->ChildAt(1)));
  EXPECT_EQ(stored, 2);
  // `bound` lives on the stack and dies before the kit, so it is detached while still valid.
  date->SetPrimaryDataItem(nullptr);
  kit.Render();
  kit.SavePng("typed_value_choices");
}

TEST(TypedValueChoice, LabelsAndLookups) {
  UIValueChoiceInt64 int64;
  PString label("Kilobytes");
  int64.AddChoice(label, 1024);
  label.SetTo("changed");  // the choice keeps its own copy
  EXPECT_STREQ(int64.ChoiceAt(0)->label.Text(), "Kilobytes");
  // The string alternates label and value, and the value may be hexadecimal. The largest int64
  // shows that parsing keeps all 64 bits.
  int64.AddChoices("Huge|0x7fffffffffffffff");
  EXPECT_EQ(int64.ValueForLabel("Huge"), INT64_MAX);
  // An unknown label gives -1, which is also a legal value: this result alone can't tell a miss
  // from a choice whose value is -1.
  EXPECT_EQ(int64.ValueForLabel("none"), -1);
  EXPECT_STREQ(int64.LabelForValue(1024), "Kilobytes");

  UIValueChoiceUInt8 uint8;
  EXPECT_EQ(uint8.ValueForLabel("none"), 255);  // -1 in the value's type
}

TEST(TypedValueChoice, SixteenBitAndBoolInstances) {
  ControlKit kit(700, 200);
  // 300 needs more than one byte (its low byte is 44), so the mark on "Large" depends on all 16
  // bits being read through the bound pointer.
  int16_t stored = 300;
  auto* wide = new UIValueChoiceInt16(kChoiceSingleValue, kChoiceButtonsOneRow);
  wide->AddChoice("Small", -2)->AddChoice("Large", 300)->AddChoice("Huge", 0x4000);
  wide->BindVariable(&stored);
  Place(kit, wide, PPoint(5, 5), 680);
  EXPECT_EQ(ButtonValues(wide), (std::vector<int32_t>{0, 1, 0}));
  kit.Click(Centre(wide->ButtonGroup()->ChildAt(0)));
  EXPECT_EQ(stored, -2);

  // Bit flags above the low byte.
  auto* bits = new UIValueChoiceInt16(kChoiceBitFlags, kChoiceButtonsOneRow);
  bits->AddChoice("Low", 1)->AddChoice("High", 0x100);
  // The low byte of 0x100 is zero, so "High" is marked only if the upper byte takes part in the
  // test. Clicking "Low" then adds 1, giving 0x101.
  bits->SetValueQuietly(0x100);
  Place(kit, bits, PPoint(5, 50), 680);
  EXPECT_EQ(ButtonValues(bits), (std::vector<int32_t>{0, 1}));
  kit.Click(Centre(bits->ButtonGroup()->ChildAt(0)));
  EXPECT_EQ(bits->Value(), 0x101);

  bool on = false;
  auto* flag = new UIValueChoiceBool(kChoiceSingleValue, kChoiceCheckBox | kChoiceLabelInCheckBox);
  flag->SetLabel("Confirm moves");
  flag->AddChoice("off", false)->AddChoice("on", true);
  flag->BindVariable(&on);
  Place(kit, flag, PPoint(5, 100), 680);
  ASSERT_NE(flag->CheckBox(), nullptr);
  EXPECT_EQ(flag->CheckBox()->Value(), 0);
  // The two clicks write true and then false through the bound pointer.
  kit.Click(Centre(flag->CheckBox()));
  EXPECT_TRUE(on);
  kit.Click(Centre(flag->CheckBox()));
  EXPECT_FALSE(on);
}

// The tag-type choosers: 16-bit bit masks by button and by menu, and a
// single-value control of one choice.
TEST(TypedValueChoice, SixteenBitMaskButtonsAndMenuItems) {
  ControlKit kit(700, 200);
  auto* bits = new UIValueChoiceInt16(kChoiceBitFlags, kChoiceButtonsOneRow);
  bits->AddChoice("One", 1)->AddChoice("Two", 2);
  bits->SetValueQuietly(3);
  Place(kit, bits, PPoint(5, 5), 680);
  EXPECT_EQ(ButtonValues(bits), (std::vector<int32_t>{1, 1}));
  kit.Click(Centre(bits->ButtonGroup()->ChildAt(1)));  // unchecks bits 0x0002
  EXPECT_EQ(bits->Value(), 1);

  auto* menu = new UIValueChoiceInt16(kChoiceBitFlags, kChoiceMenu);
  menu->AddChoice("One", 1)->AddChoice("Two", 2);
  menu->SetValueQuietly(1);
  Place(kit, menu, PPoint(5, 50), 680);
  // The value is 1 and the chosen row carries 2, so toggling gives 1 | 2 = 3.
  kit.ChooseIndex(1);
  kit.Click(MenuPoint(menu->MenuField()));
  EXPECT_EQ(menu->Value(), 3);  // toggled back on

  int16_t stored = 0;
  auto* single = new UIValueChoiceInt16(kChoiceSingleValue, kChoiceButtonsOneRow);
  single->AddChoice("Rating", 802);
  single->BindVariable(&stored);
  Place(kit, single, PPoint(5, 100), 680);
  // 0 matches no choice, so the button starts unmarked and the first click stores its value, 802.
  kit.Click(Centre(single->ButtonGroup()->ChildAt(0)));
  EXPECT_EQ(stored, 802);
  kit.Click(Centre(single->ButtonGroup()->ChildAt(0)));
  EXPECT_EQ(stored, 0);  // unchecking the only choice sets 0
}

// At scale 1 and on a HiDPI screen at scale 2.
TEST(TypedValueChoice, SettingsPageAtThreeWidths) {
  for (int32_t scale : {1, 2}) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    StartControlFonts();
    // Sizes in this test go through px.Px, so the page at scale 2 is meant to be the same layout
    // with twice the pixels.
    ScreenScale px(scale);
    ControlKit kit(px.Px(700), px.Px(420));
    px.Apply(kit.window);
    auto* page = new UIView(2, "page", 0, 0);
    page->SetSpacing(px.Px(6.0f));
    auto* order = new UIValueChoiceInt32(kChoiceSingleValue, kChoiceMenu | kChoiceButtonsOneRow);
    order->SetLabel("Sort folders:")->SetLabelWidth(px.Px(130.0f));
    // Labels and values alternate here: "Folders First" is 0, "Folders Last" 1 and "Folders Among
    // Files" 2.
    order->AddChoices("Folders First|0|Folders Last|1|Folders Among Files|2");
    auto* sizes = new UIValueChoiceInt8(kChoiceSingleValue, kChoiceMenu | kChoiceButtonsOneRow);
    sizes->SetLabel("Read folder sizes:")->SetLabelWidth(px.Px(130.0f));
    sizes->AddChoice("Never", 0)->AddChoice("Local drives", 1)->AddChoice("Always", 2);
    sizes->SetValueQuietly(1);
    auto* columns = new UIValueChoiceUInt8(kChoiceBitFlags,
                                           kChoiceMenu | kChoiceButtonsNarrow | kChoiceFlatButtons);
    columns->SetLabel("Columns:")->SetLabelWidth(px.Px(130.0f));
    columns->AddChoices("Name|1|Size|2|Date|4|Type|8|Tags|16");
    // 5 is 1 | 4, so "Name" and "Date" are on.
    columns->SetValueQuietly(5);
    auto* zoom = new UIValueChoiceDouble(kChoiceSingleValue, kChoiceMenu | kChoiceButtonsOneRow);
    zoom->SetLabel("Zoom:")->SetLabelWidth(px.Px(130.0f));
    zoom->AddChoice("75 %", 0.75)->AddChoice("100 %", 1.0)->AddChoice("150 %", 1.5);
    zoom->SetValueQuietly(1.0);
    auto* tags = new UIValueChoiceInt64(kChoiceSingleValue, kChoiceCheckBox);
    tags->SetLabel("Read tags:")->SetLabelWidth(px.Px(130.0f));
    tags->AddChoice("off", 0)->AddChoice("on", 1);
    tags->SetValueQuietly(1);
    UIValueChoiceInt32* hidden = CreateYesNoControl("Show hidden files", nullptr);
    page->AddChildren({order, sizes, columns, zoom, tags, hidden});
    // A margin of 8 on each side of 684 fills the window's width of 700. At this width the buttons
    // fit, so controls allowed to use either form show the button group.
    Place(kit, page, PPoint(px.Px(8.0f), px.Px(8.0f)), px.Px(684.0f));
    EXPECT_EQ(order->ShownView(), UIValueChoiceInt32::kShownGroup);
    EXPECT_EQ(columns->ShownView(), UIValueChoiceUInt8::kShownGroup);
    kit.Render();
    kit.SavePng(px.PngName("value_choice_page_700"));

    // The same page is laid out again, so the controls have to switch from buttons to menu in
    // place and keep their values and children.
    Relayout(kit, page, px.Px(284.0f));
    EXPECT_EQ(order->Orientation(), 1);
    EXPECT_EQ(order->ShownView(), UIValueChoiceInt32::kShownMenu);
    // The buttons' margins are pixels at every scale: at scale 2 the three
    // short zoom values still fit as buttons.
    EXPECT_EQ(zoom->ShownView(),
              scale == 1 ? UIValueChoiceDouble::kShownMenu : UIValueChoiceDouble::kShownGroup);
    kit.Render();
    kit.SavePng(px.PngName("value_choice_page_300"));

    // The label width of 130 alone is more than the 82 available, which makes the controls change
    // their orientation from 1 to 2.
    Relayout(kit, page, px.Px(82.0f));
    EXPECT_EQ(order->Orientation(), 2);
    EXPECT_EQ(sizes->Orientation(), 2);
    EXPECT_EQ(VisibleContent(order), 1);
    kit.Render();
    kit.SavePng(px.PngName("value_choice_page_90"));
  }
}

// A value in a menu, whole or shortened to fit, keeps 4 px between its last
// ink and the drop-down arrow's, at every width from narrow to just before
// the choices show as buttons.
TEST(TypedValueChoice, ShortenedValueKeepsItsDistanceFromTheArrow) {
  // Steps 0 to 38 give the widths 82 to 120, one pixel apart, because the point where the text is
  // shortened moves with the width. A new kit for each step keeps one layout from influencing the
  // next.
  for (int32_t step = 0; step <= 38; step++) {
    const float width = 82.0f + float(step);
    SCOPED_TRACE(width);
    ControlKit kit(300, 120);
    auto* sizes = new UIValueChoiceInt8(kChoiceSingleValue, kChoiceMenu | kChoiceButtonsOneRow);
    sizes->SetLabel("Read folder sizes:")->SetLabelWidth(130);
    sizes->AddChoice("Never", 0)->AddChoice("Local drives only", 1)->AddChoice("Always", 2);
    sizes->SetValueQuietly(1);
    Place(kit, sizes, PPoint(8, 8), width);
    ASSERT_EQ(sizes->ShownView(), UIValueChoiceInt8::kShownMenu);
    kit.Render();
    const PRect field = sizes->MenuField()->Frame();
    // Columns with light ink (text and arrow) inside the button's border.
    std::vector<bool> ink;
    // The inset of 2 columns and 3 rows leaves out the border, whose light pixels would otherwise
    // count as ink.
    for (int32_t x = int32_t(field.left) + 2; x < int32_t(field.right) - 2; x++) {
      bool any = false;
      for (int32_t y = int32_t(field.top) + 3; y < int32_t(field.bottom) - 3; y++) {
        const uint32_t p = kit.Pixel(x, y);
        // A weighted brightness from 0 to 255, with weights 3, 6 and 1 over 10. A grey of 192 in
        // each channel gives 192 and counts as ink, while one of 64 gives 64 and does not.
        const int32_t light =
            (int32_t((p >> 16) & 0xff) * 3 + int32_t((p >> 8) & 0xff) * 6 + int32_t(p & 0xff)) / 10;
        any = any || light > 110;
      }
      ink.push_back(any);
    }
    // Scans from the right: first past the empty columns to the arrow's last one, then left
    // through the unbroken run to its first. This relies on the arrow having no empty column
    // inside it, or its left part would be taken for text.
    int32_t arrow_left = int32_t(ink.size()) - 1;
    while (arrow_left >= 0 && !ink[size_t(arrow_left)]) arrow_left--;
    while (arrow_left > 0 && ink[size_t(arrow_left - 1)]) arrow_left--;
    // The next ink to the left is the end of the text. With the arrow starting at column 60 and
    // text ending at 55, the gap is 60 - 55 - 1 = 4, which just passes. If there is no text, or no
    // ink at all, the index ends below 0 and the assertion stops the test.
    int32_t text_right = arrow_left - 1;
    while (text_right >= 0 && !ink[size_t(text_right)]) text_right--;
    ASSERT_GE(text_right, 0) << "a value is drawn";
    EXPECT_GE(arrow_left - text_right - 1, 4);
    // Saves pictures for steps 0, 19 and 38 only, which are the widths 82, 101 and 120.
    if (step % 19 == 0) kit.SavePng("value_menu_arrow_gap_" + std::to_string(int(width)));
  }
}
