#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "framework/app/PContext.h"
#include "tests/ui/controls/ListTestSupport.h"
#include "tests/ui/support/ControlKit.h"
#include "tests/ui/support/TestWindow.h"
#include "ui/color/ColorManager.h"
#include "ui/controls/detail/TextHistory.h"
#include "ui/controls/detail/UIButtonGroup.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UILevelMeter.h"
#include "ui/controls/UIListView.h"
#include "ui/controls/UIMenuFields.h"
#include "ui/controls/UIPanels.h"
#include "ui/controls/UISearchField.h"
#include "ui/controls/UISettingNumberField.h"
#include "ui/controls/UITabView.h"
#include "ui/controls/UITextField.h"
#include "ui/controls/UIValueChoice.h"

// A settings page as the preferences and extractor pages build it, laid out
// by the window at three widths: wide, the choices show as buttons beside
// their labels; narrower, as menu fields; narrowest, with the labels above.

namespace {

// What the page's controls are bound to.
struct Settings {
  int8_t hidden_files = 1;
  ChoiceUEnum8 size_format{2};
  double volume = 0.75;
  int64_t preview_lines = 12;
  double gain = 0.5;
};

struct Page {
  UITabView* tabs = nullptr;
  std::vector<UIView*> choices;                 // value choices, in page order
  std::vector<std::function<int32_t()>> shown;  // each one's shown view
  UISettingInt64Field* lines = nullptr;
  UISettingDoubleField* gain = nullptr;
  UIValueChoiceInt32* yes_no = nullptr;
  UILevelMeter* meter = nullptr;
  UIListView* list = nullptr;
  UITextField* path = nullptr;
  UISearchField* search = nullptr;
};

UIView* Column(const char* name, const ScreenScale& px) {
  auto* column = new UIView(2, name, 1, 0);
  column->SetSpacing(px.Px(6.0f));
  return column;
}

// Configured as the extractor options page does: range, step and
// increment, format and unit, measured on its widest value, then bound.
template <typename T>
UISettingNumberField<T>* NumberField(T minimum, T maximum, T step, T increment, const char* format,
                                     const char* unit, T* variable) {
  auto* field = new UISettingNumberField<T>(0);
  field->minimum = minimum;
  field->maximum = maximum;
  field->step = step;
  field->increment = increment;
  field->format.SetTo(format);
  field->unit.SetTo(unit);
  field->SetLabel(field->WidestValueText(), true);
  field->bound = variable;
  field->SetValue(*variable);
  return field;
}

// Lengths in pixels are given at scale 1 and drawn at the screen's scale.
UIView* BuildPage(Settings& settings, PContext& app, Page& page,
                  const ScreenScale& px = ScreenScale()) {
  auto* root = new UIBackgroundPanel(0xf00000);
  root->SetOrientation(2);
  const float inset = px.Px(3.0f), inner = px.Px(4.0f);
  root->SetInsets(inset, inset, inset, inset);
  root->SetSpacing(px.Px(6.0f));

  page.tabs = new UITabView(kTabsWrap);
  UIView* general = Column("general", px);
  general->SetInsets(inner, inner, inner, inner);

  auto* hidden = new UIValueChoiceInt8(kChoiceSingleValue, kChoiceMenu | kChoiceButtonsOneRow);
  hidden->SetLabel("Hidden files:");
  hidden->AddChoice("Hide", 0)->AddChoice("Show", 1)->AddChoice("Show dimmed", 2);
  hidden->BindVariable(&settings.hidden_files);
  general->AddChild(hidden);
  page.choices.push_back(hidden);
  page.shown.push_back([hidden] { return hidden->ShownView(); });

  auto* size = new UIValueChoiceUEnum8(kChoiceSingleValue, kChoiceMenu | kChoiceButtonsOneRow);
  size->SetLabel("Size format:");
  size->AddChoice("Bytes", ChoiceUEnum8{0})
      ->AddChoice("Kilobytes", ChoiceUEnum8{1})
      ->AddChoice("Automatic", ChoiceUEnum8{2});
  size->BindVariable(&settings.size_format);
  general->AddChild(size);
  page.choices.push_back(size);
  page.shown.push_back([size] { return size->ShownView(); });

  auto* volume = new UIValueChoiceDouble(kChoiceSingleValue, kChoiceMenu | kChoiceButtonsOneRow);
  volume->SetLabel("Preview volume:");
  volume->AddChoice("Quiet", 0.25)
      ->AddChoice("Half", 0.5)
      ->AddChoice("Loud", 0.75)
      ->AddChoice("Full", 1.0);
  volume->BindVariable(&settings.volume);
  general->AddChild(volume);
  page.choices.push_back(volume);
  page.shown.push_back([volume] { return volume->ShownView(); });

  page.yes_no = CreateYesNoControl("Icons", "Show icons beside the names");
  page.yes_no->SetValueQuietly(1);
  general->AddChild(page.yes_no);

  // Wrapping rows would hide what the narrow form does to the fields, so
  // each stands in its own row.
  page.lines = NumberField<int64_t>(1, 99, 1, 5, "%lld", "lines", &settings.preview_lines);
  general->AddChild(page.lines);
  page.gain = NumberField<double>(0, 1, 0.01, 0.05, "%.0p", "%", &settings.gain);
  general->AddChild(page.gain);

  // A path entry with its recent entries, and a search over the folders.
  page.path = UITextField::UITextFieldWithWidthAndLabel(px.Px(60.0f), nullptr, -1, 0x41);
  page.path->history = new TextHistory("settingspath", &app);
  for (const char* recent : {"/srv/music", "/home/ada/Pictures"})
    page.path->history->AddEntry(recent);
  page.path->SetText("/home/ada");
  general->AddChild(page.path);

  page.list = new UIListView(0);
  for (const char* name : {"Documents", "Music", "Pictures", "Videos"})
    page.list->AddTextItem(name, -1, nullptr, nullptr);
  page.list->SetSizeLimits(px.Px(40.0f), 6000, px.Px(60.0f), 6000, 1, 0);
  // The search field alone is wider than the narrowest window, so the
  // folders have a page of their own.
  page.search = new UISearchField(page.list);
  UIView* folders = Column("folders", px);
  folders->SetInsets(inner, inner, inner, inner);
  folders->AddChild(page.search);
  folders->AddChild(page.list);

  page.meter = new UILevelMeter(px.Px(200.0f), px.Px(36.0f));
  page.meter->SetSizeLimits(px.Px(64.0f), 6000, px.Px(36.0f), px.Px(36.0f), 0, 0);
  page.meter->UpdatePeaks(0.5f, 0.8f);
  general->AddChild(page.meter);
  general->AddChild(new UIView(0u, 1, 6000, 1, 6000, 1, 0));  // the rest of the height
  // No positions are given: the values share one left edge.
  AlignLabelColumn(general);

  page.tabs->AddTab("General", general);
  page.tabs->AddTab("Extractors", Column("extractors", px));
  page.tabs->AddTab("Folders", folders);
  root->AddChild(page.tabs);
  return root;
}

// The colour manager goes with each test: tests that draw without one must
// not find it left over.
struct Colours {
  Colours() { ColorManager::Init(nullptr, nullptr); }
  ~Colours() { ColorManager::Shutdown(nullptr); }
};

}  // namespace

// At scale 1 and on a HiDPI screen at scale 2, with the widths doubled.
TEST(SettingsPage, ThreeFormsAtThreeWidths) {
  StartControlFonts();
  Colours colours;
  struct Case {
    int32_t width;
    int32_t shown;        // what every value choice shows
    int32_t orientation;  // where the labels stand
    // What they show at scale 2: the buttons' margins are pixels at every
    // scale, so doubled texts need less than twice the width and at 300
    // the choices still fit as buttons.
    int32_t shown_at_2;
  };
  const Case cases[] = {{700, 0, 1, 0}, {300, 1, 1, 0}, {90, 1, 2, 1}};
  for (int32_t scale : {1, 2})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.width) + " at scale " + std::to_string(scale));
      ScreenScale px(scale);
      Settings settings;
      PMessage stored;
      PContext app("settings_page", &stored);
      Page page;
      TestWindow window(px.Px(c.width), px.Px(480));
      px.Apply(window);
      window.SetRootView(BuildPage(settings, app, page, px), false, true, false);
      window.PLooper::Run();
      window.InvalidateAll();
      window.Render();
      // A second round: controls that changed form asked for another layout.
      // The meter's levels fall at every drawing: the last one shows these.
      page.meter->UpdatePeaks(0.5f, 0.8f);
      window.InvalidateAll();
      window.Render();
      window.SavePng(px.PngName("settings_page_" + std::to_string(c.width)));

      ASSERT_TRUE(window.Lock());
      for (UIView* choice : page.choices) EXPECT_EQ(choice->Orientation(), c.orientation);
      // Each value (the view after the label) starts at one left edge.
      std::vector<float> value_lefts;
      for (UIView* choice : page.choices)
        if (choice->CountChildren() > 1) value_lefts.push_back(choice->ChildAt(1)->Frame().left);
      ASSERT_EQ(value_lefts.size(), page.choices.size());
      for (float left : value_lefts) EXPECT_EQ(left, value_lefts[0]);
      for (auto& shown : page.shown) EXPECT_EQ(shown(), scale == 1 ? c.shown : c.shown_at_2);
      // The bound values are shown, whatever the form.
      EXPECT_EQ(std::string(page.lines->Label()), "12 lines");
      EXPECT_EQ(std::string(page.gain->Label()), "50 %");
      window.Unlock();
    }
}

TEST(SettingsPage, FoldersTabSearchesItsList) {
  StartControlFonts();
  Colours colours;
  Settings settings;
  PMessage stored;
  PContext app("settings_page_search", &stored);
  Page page;
  TestWindow window(300, 480);
  window.SetRootView(BuildPage(settings, app, page), false, true, false);
  window.PLooper::Run();
  ASSERT_TRUE(window.Lock());
  page.tabs->SelectTab(2);
  window.Unlock();
  page.search->TextField()->SetText("ic");
  page.search->TextField()->NotifyTyping();
  window.InvalidateAll();
  window.Render();
  window.SavePng("settings_page_folders_300");

  ASSERT_TRUE(window.Lock());
  const std::vector<std::string> shown = ShownLabels(page.list);
  window.Unlock();
  EXPECT_EQ(shown, (std::vector<std::string>{"Music", "Pictures"}));
}
