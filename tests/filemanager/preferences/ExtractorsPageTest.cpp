/*
 * Checks how text specs such as MENU, VALUEEDIT, TEXT and CHECKBOX become rows in a list, and how
 * an edit in a row reaches the option behind it. A test fills ExtractorOption entries, ends the
 * array with an empty one, wraps it in a descriptor and passes it to Show, which builds the list
 * in a window, lays it out and draws it. RowControls then gives the controls by position, read
 * with the window locked. The controls write straight into the test's own options, so results are
 * compared there. The last test builds the whole page from a real Application instead.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "filemanager/app/Application.h"
#include "filemanager/model/Extractor.h"
#include "filemanager/model/FolderStore.h"
#include "filemanager/preferences/detail/ExtractorsPage.h"
#include "tests/filemanager/app/AppTempFolder.h"
#include "tests/filemanager/app/HeadlessApp.h"
#include "tests/ui/support/TestWindow.h"
#include "ui/color/ColorManager.h"
#include "ui/controls/UIListView.h"
#include "ui/controls/UIPanels.h"
#include "ui/controls/UISettingNumberField.h"
#include "ui/controls/UITextField.h"
#include "ui/controls/UIValueChoice.h"

namespace {

// Ties the color manager to a scope. Declared before the window, it is set up first and, since C++
// destroys in reverse order, shut down after the window is gone.
struct Colors {
  Colors() { ColorManager::Init(nullptr, nullptr); }
  ~Colors() { ColorManager::Shutdown(nullptr); }
};

// The value field holds the revision, not the setting, which goes into wide. Starting at revision
// 1, one change is seen as 2 and two changes as 3.
ExtractorOption Option(const char* spec, int16_t type, int64_t value, int32_t revision = 1) {
  ExtractorOption o{};
  o.spec = spec;
  o.tooltip = "tip";
  o.id = 1;
  o.value = revision;
  o.kind = type;
  // Type 3 keeps its number as a double in wide.real; the other types used here go through
  // wide.integer.
  if (type == 3)
    o.wide.real = double(value);
  else
    o.wide.integer = value;
  return o;
}

// options points to an array that ends with an empty entry, or is null for an extractor without
// options. The array is not copied here.
ExtractorDescriptor Descriptor(const char* name, ExtractorOption* options, uint8_t kind = 0) {
  ExtractorDescriptor d{};
  d.name = name;
  d.description = "Reads {Width} and {Height}";
  d.display_template = "{Width}x{Height}";
  d.masks = "*.png";
  d.kind = kind;
  d.version = 0x10000;
  d.options = options;
  return d;
}

// The control of each row, or the row's view when it is not captioned.
std::vector<UIView*> RowControls(UIListView* list) {
  std::vector<UIView*> rows;
  for (int32_t i = 0; i < list->CountItems(); i++) {
    UIListItem* item = list->ItemAt(i);
    // Items without a parent are group headings, so they are left out of the positions the tests
    // count.
    if (!item->Parent()) continue;
    UIView* view = item->ContentView();
    // A captioned row is a group box whose last child is the control.
    if (auto* group = dynamic_cast<UIGroupBox*>(view))
      view = group->ChildAt(group->CountChildren() - 1);
    rows.push_back(view);
  }
  return rows;
}

class ExtractorsPageTest : public ::testing::Test {
 protected:
  void SetUp() override { StartTestFonts(); }
  // The list in a window, laid out and drawn.
  UIListView* Show(ExtractorDescriptor* d) {
    // Each call puts a new list into the same window, so a test can loop over its cases; list_
    // then points at the newest one.
    list_ = new UIListView(3);
    ExtractorOptionsView(list_, 160, d);
    window_.SetRootView(list_, false, true, false);
    window_.PLooper::Run();
    window_.InvalidateAll();
    window_.Render();
    return list_;
  }
  Colors colors_;
  TestWindow window_{640, 480};
  UIListView* list_ = nullptr;
};

// A choice without a number takes the previous value plus one, starting from 0, and name=number
// sets the counter. Low;High;Best=10;Max gives 0, 1, 10, 11, and the hexadecimal 0x10 gives 16 and
// then 17.
TEST_F(ExtractorsPageTest, MenuValuesFollowTheCounter) {
  struct Case {
    const char* spec;
    std::vector<int64_t> values;
  };
  const Case cases[] = {
      {"MENU;Quality;Low;High;Best=10;Max", {0, 1, 10, 11}},
      {"MENU;Mode;a=2;b", {2, 3}},
      {"menu;Base;x=0x10;y", {16, 17}},
  };
  for (const Case& c : cases) {
    ExtractorOption options[] = {Option(c.spec, 2, 0), {}};
    ExtractorDescriptor d = Descriptor("Menu", options);
    UIListView* list = Show(&d);
    ASSERT_TRUE(window_.Lock());
    std::vector<UIView*> rows = RowControls(list);
    ASSERT_EQ(rows.size(), 3u) << c.spec;  // info, files, the option
    auto* menu = dynamic_cast<UIValueChoiceInt64*>(rows[2]);
    ASSERT_NE(menu, nullptr) << c.spec;
    ASSERT_EQ(menu->CountChoices(), int32_t(c.values.size())) << c.spec;
    for (size_t i = 0; i < c.values.size(); i++)
      EXPECT_EQ(menu->ChoiceAt(int32_t(i))->value, c.values[i]) << c.spec << " " << i;
    // The option starts at 0 and the last choice is 11, 3 or 17, so this is a real change in each
    // case and lifts the revision from 1 to 2.
    menu->SetValue(c.values.back());
    window_.Unlock();
    EXPECT_EQ(options[0].wide.integer, c.values.back());
    EXPECT_EQ(options[0].value, 2) << "a change raises the revision";
  }
}

// A spec that stops after the minimum gets the defaults: maximum 100, step and increment 1, format
// %lld.
TEST_F(ExtractorsPageTest, ValueEditDefaultsAndRevision) {
  ExtractorOption options[] = {Option("VALUEEDIT;Minimum only;5", 2, 50),
                               Option("VALUEEDIT;Resolution;64;512;1;10;%d;lines", 2, 128),
                               Option("VALUEEDIT;Float;0;1", 4, 0),
                               {}};
  // The metadata kind is what adds the fifth row, the default file info.
  ExtractorDescriptor d = Descriptor("Edits", options, kExtractorMetadata);
  UIListView* list = Show(&d);
  window_.SavePng("extractor_options_value_edit");
  ASSERT_TRUE(window_.Lock());
  std::vector<UIView*> rows = RowControls(list);
  // info, files, two fields (the float of type 4 is skipped), default info
  ASSERT_EQ(rows.size(), 5u);
  auto* first = dynamic_cast<UISettingInt64Field*>(rows[2]);
  auto* second = dynamic_cast<UISettingInt64Field*>(rows[3]);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->minimum, 5);
  EXPECT_EQ(first->maximum, 100);
  EXPECT_EQ(first->step, 1);
  EXPECT_EQ(first->increment, 1);
  EXPECT_EQ(std::string(first->format.Text()), "%lld");
  // Both typed values lie within 64 to 512 and differ from the value before them, so the revision
  // goes from 1 to 2 and then to 3. The first option is not touched and stays at 1.
  for (const char* typed : {"200", "300"}) second->EnterTypedValue(typed, true);
  window_.Unlock();
  EXPECT_EQ(options[1].wide.integer, 300);
  EXPECT_EQ(options[1].value, 3) << "one revision per change";
  EXPECT_EQ(options[0].value, 1);
}

// The spec gives title, minimum, maximum and display format. A number outside the range is clamped
// and the field rewritten, so 3 with minimum 10 becomes 10 in both places. Text within the range
// stays as typed: 0x20 is still shown while 32 is stored. Text that is no number counts as 0.
TEST_F(ExtractorsPageTest, TextOptionsClampAndKeepSixtyFourBits) {
  struct Case {
    const char* spec;
    const char* typed;
    int64_t stored;
    const char* shown;
    int32_t revision;
  };
  const Case cases[] = {
      {"TEXT;Lines;10;1000", "3", 10, "10", 2},
      {"TEXT;Lines;10;1000", "5000", 1000, "1000", 2},
      {"TEXT;Bytes;0", "5000000000", 5000000000LL, "5000000000", 2},
      {"TEXT;Bytes;0;99999999999;%lld bytes", "99999999999999", 99999999999LL, "99999999999 bytes",
       2},
      {"TEXT;Hex;0", "0x20", 32, "0x20", 2},
      {"TEXT;Junk;-5", "abc", 0, "abc", 2},
      {"TEXT;Same;0", "7", 7, "7", 1},  // unchanged: no new revision
  };
  for (const Case& c : cases) {
    // The stored value starts at 7, so typing 7 is the one case without a change.
    ExtractorOption options[] = {Option(c.spec, 2, 7), {}};
    ExtractorDescriptor d = Descriptor("Text", options);
    UIListView* list = Show(&d);
    ASSERT_TRUE(window_.Lock());
    std::vector<UIView*> rows = RowControls(list);
    ASSERT_EQ(rows.size(), 3u);
    auto* field = dynamic_cast<UITextField*>(rows[2]);
    ASSERT_NE(field, nullptr);
    field->SetText(c.typed);
    ParseExtractorOptionText(&options[0], field);
    EXPECT_EQ(options[0].wide.integer, c.stored) << c.spec << " " << c.typed;
    EXPECT_EQ(field->Text(), c.shown) << c.spec << " " << c.typed;
    EXPECT_EQ(options[0].value, c.revision) << c.spec << " " << c.typed;
    window_.Unlock();
  }
}

// The default file info row needs both the metadata kind and a description; without either one,
// just the info and files rows are left.
TEST_F(ExtractorsPageTest, RowsOfAnExtractorWithoutOptions) {
  struct Case {
    uint8_t kind;
    const char* description;
    size_t rows;
  };
  const Case cases[] = {
      {kExtractorContent, "About", 2},   // info, files
      {kExtractorMetadata, "About", 3},  // and the default file info
      {kExtractorMetadata, nullptr, 2},
  };
  for (const Case& c : cases) {
    ExtractorDescriptor d = Descriptor("Plain", nullptr, c.kind);
    // Set before Show, because that is where the rows are built from the descriptor.
    d.description = c.description;
    UIListView* list = Show(&d);
    ASSERT_TRUE(window_.Lock());
    EXPECT_EQ(RowControls(list).size(), c.rows);
    window_.Unlock();
  }
}

// A checkbox of type 3 still gets its own row, and the error line follows it as an extra one: info
// 0, files 1, checkboxes 2 and 3, error 4.
TEST_F(ExtractorsPageTest, MasksFieldReplacesTheMasksAndCheckboxTypeError) {
  ExtractorOption options[] = {
      Option("CHECKBOX;Deep scan;0;1", 2, 1), Option("CHECKBOX;Wrong type", 3, 0), {}};
  ExtractorDescriptor d = Descriptor("Masks", options);
  UIListView* list = Show(&d);
  window_.SavePng("extractor_options_checkbox");
  ASSERT_TRUE(window_.Lock());
  std::vector<UIView*> rows = RowControls(list);
  ASSERT_EQ(rows.size(), 5u);  // info, files, two checkboxes, one error line
  auto* error = dynamic_cast<UILabel*>(rows[4]);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(std::string(error->Text()), "^ Error: only int64 type is usable for checkbox! ^");
  auto* masks = dynamic_cast<UITextField*>(rows[1]);
  ASSERT_NE(masks, nullptr);
  masks->SetText("*.txt;*.log");
  // The change is announced by hand, as no key is pressed here.
  masks->NotifyChanged();
  window_.Unlock();
  EXPECT_EQ(std::string(d.masks), "*.txt;*.log");
}

TEST(ExtractorsPage, ListsTheStoresExtractors) {
  // There is no fixture here, so fonts and colors are set up by hand. Colors and the temporary
  // folder are declared before the application and so outlive it.
  StartTestFonts();
  Colors colors;
  AppTempFolder temp;
  AppEnvironment environment = HeadlessAppEnvironment(temp.path().string());
  PMessage context(Application::kContextWhat);
  auto app = std::make_unique<Application>(&context, environment);
  ASSERT_NE(app->Store(), nullptr);
  UIView* page = BuildExtractorsPage(app.get());
  {
    // The inner scope closes the window, with the page in it, before the application that the page
    // was built from is destroyed.
    TestWindow window(720, 900);
    window.SetRootView(page, false, true, false);
    ASSERT_TRUE(window.Lock());
    page->InvalidateLayout();  // nothing in the page asks for the first layout
    window.Unlock();
    window.PLooper::Run();
    window.InvalidateAll();
    window.Render();
    window.SavePng("extractors_page");
    // Two distant points of different color show that something was drawn; a page filled with one
    // color would fail.
    EXPECT_NE(window.Pixel(20, 40), window.Pixel(600, 470)) << "the page drew its rows";
    ASSERT_TRUE(window.Lock());
    // The page is known here just as a view, so the list in it is found by its type.
    auto* list = dynamic_cast<UIListView*>(
        page->FindView([](UIView* v) { return dynamic_cast<UIListView*>(v) != nullptr; }));
    ASSERT_NE(list, nullptr);
    int32_t groups = 0;
    // A top-level item stands for one extractor and its settings are the items below it. Each
    // comparison adds 0 or 1.
    for (int32_t i = 0; i < list->CountItems(); i++) groups += list->ItemAt(i)->Parent() == nullptr;
    EXPECT_EQ(groups, app->Store()->CountExtractors());
    window.Unlock();
  }
  app.reset();
}

}  // namespace
