/*
 * Checks the list of recent texts behind TextHistory: how entries are added and dropped, how they
 * survive flattening, and how they appear in menus. Each test puts a PContext over a PMessage of
 * settings, creates a history under that context, and reads the results back through the history,
 * the stored message or a menu. Pop-ups are answered by a scripted function installed in UIMenu,
 * so a test decides beforehand which row is picked. The histories are not deleted here because
 * they stay with the context they were created under.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/app/PContext.h"
#include "framework/app/PMessage.h"
#include "tests/ui/support/TestWindow.h"
#include "ui/controls/detail/TextHistory.h"
#include "ui/menu/UIMenu.h"

namespace {

// Reads the entries straight from the settings, bypassing TextHistory, so a test sees what was
// really stored. They sit oldest first in the field "recent" of a nested message called name plus
// "_shared". If that message is absent the result is empty.
std::vector<std::string> Stored(const PMessage& settings, const char* name) {
  std::vector<std::string> out;
  PMessage shared;
  if (settings.FindMessage((std::string(name) + "_shared").c_str(), &shared) != 0) return out;
  const char* text = nullptr;
  for (int32_t i = 0; shared.FindString("recent", &text, i) == 0; i++) out.emplace_back(text);
  return out;
}

// Installs a chooser that picks the menu row at `row` (or dismisses at -1) and
// records the labels it was shown.
struct ScriptedChooser {
  explicit ScriptedChooser(int32_t row) {
    // The lambda captures `this`, so the function must not stay installed after the chooser is
    // gone; the destructor clears it.
    UIMenu::SetPopUpFunction([this, row](UIWindowBase*, PPoint, UIMenu* menu, void* extra) {
      shown.clear();
      for (int32_t i = 0; i < menu->CountItems(); i++) {
        shown.push_back(menu->ItemAt(i)->Label());
        enabled.push_back(menu->ItemAt(i)->IsEnabled());
      }
      this->extra = extra;
      // A row outside the menu counts as a dismissal and yields 0, just like -1.
      return row >= 0 && row < menu->CountItems() ? menu->ItemAt(row)->command_id : 0;
    });
  }
  ~ScriptedChooser() { UIMenu::SetPopUpFunction(nullptr); }
  std::vector<std::string> shown;
  std::vector<bool> enabled;
  void* extra = nullptr;
};

}  // namespace

TEST(TextHistory, AddsIgnoringCaseAndKeepsTheNewestFifteen) {
  PMessage settings;
  PContext app("history_app", &settings);
  auto* history = new TextHistory("enterpath", &app);
  history->AddEntry("/home");
  history->AddEntry("/tmp");
  history->AddEntry("/HOME");  // a case-only duplicate changes nothing
  std::string long_text(60, 'x');
  history->AddEntry(long_text.c_str());
  history->AddEntry(std::string(60, 'X').c_str());  // long texts compare whole
  EXPECT_EQ(Stored(settings, "enterpath"), (std::vector<std::string>{"/home", "/tmp", long_text}));

  // Three entries are stored already, so 13 more make 16: "/home" falls out, "/tmp" becomes the
  // first and "/f12" the last.
  for (int i = 0; i < 13; i++) history->AddEntry(("/f" + std::to_string(i)).c_str());
  std::vector<std::string> stored = Stored(settings, "enterpath");
  ASSERT_EQ(stored.size(), 15u) << "the 16th entry drops the oldest";
  EXPECT_EQ(stored.front(), "/tmp");
  EXPECT_EQ(stored.back(), "/f12");

  // A second history of the same name under the same parent shares them.
  auto* twin = new TextHistory("enterpath", &app);
  EXPECT_EQ(twin->CountEntries(), 15);
  twin->AddEntry("/shared");
  // The list was full, so "/shared" pushes out the oldest entry: the count stays 15 and the new
  // text takes index 14.
  EXPECT_EQ(history->CountEntries(), 15);
  EXPECT_STREQ(history->EntryAt(14), "/shared");
}

TEST(TextHistory, SurvivesTheSettingsFile) {
  // Only these bytes pass from the first context to the second, so the entries found later must
  // come from the flattened form.
  std::vector<char> bytes;
  {
    PMessage settings;
    PContext app("history_app_saved", &settings);
    auto* history = new TextHistory("enterpath", &app);
    for (const char* text : {"one", "two", "three"}) history->AddEntry(text);
    bytes.resize(size_t(settings.FlattenedSize()));
    ASSERT_EQ(settings.Flatten(bytes.data(), int32_t(bytes.size())), 0);
  }
  PMessage reloaded;
  ASSERT_EQ(reloaded.Unflatten(bytes.data(), int32_t(bytes.size())), 0);
  PContext app("history_app_reloaded", &reloaded);
  auto* history = new TextHistory("enterpath", &app);
  ASSERT_EQ(history->CountEntries(), 3);
  EXPECT_STREQ(history->EntryAt(0), "one");
  EXPECT_STREQ(history->EntryAt(2), "three");
}

TEST(TextHistory, PopUpListsNewestFirstBelowADisabledTitle) {
  PMessage settings;
  PContext app("history_app_menu", &settings);
  auto* history = new TextHistory("search", &app);
  {
    // Row 1 lies past the end of a menu that holds just the title, so the chooser reports no
    // choice.
    ScriptedChooser chooser(1);
    EXPECT_EQ(history->PopUpMenu(PPoint(5, 5), nullptr, nullptr), nullptr)
        << "an empty history shows only the title";
    EXPECT_EQ(chooser.shown, (std::vector<std::string>{"Recent Entries:"}));
  }
  for (const char* text : {"alpha", "beta", "gamma"}) history->AddEntry(text);

  // Row 0 is the title, so entries start at row 1 with the newest; with three entries, row 3 is
  // the oldest, "alpha".
  struct Case {
    int32_t row;
    const char* expected;
  } cases[] = {{1, "gamma"}, {3, "alpha"}, {-1, nullptr}, {0, nullptr}};
  for (const Case& c : cases) {
    ScriptedChooser chooser(c.row);
    // Only the address of this int matters: it is compared, and must not be used as a real view.
    int marker = 0;
    const char* chosen =
        history->PopUpMenu(PPoint(5, 5), nullptr, reinterpret_cast<UIView*>(&marker));
    if (c.expected == nullptr)
      EXPECT_EQ(chosen, nullptr) << "row " << c.row;
    else
      EXPECT_STREQ(chosen, c.expected) << "row " << c.row;
    EXPECT_EQ(chooser.shown,
              (std::vector<std::string>{"Recent Entries:", "gamma", "beta", "alpha"}));
    EXPECT_FALSE(chooser.enabled[0]) << "the title is disabled";
    EXPECT_EQ(chooser.extra, &marker) << "the owner view goes with the menu";
  }

  UIMenu menu;
  // The two old items must vanish: the title and three entries make 4, while appending would give
  // 6.
  menu.AddItemsFromString("stale|items");
  history->FillMenu(&menu);
  ASSERT_EQ(menu.CountItems(), 4);
  EXPECT_STREQ(menu.ItemAt(1)->Label(), "gamma");
}

TEST(TextHistory, HistoryMenuFieldFillsItsMenuBeforeEveryPopUp) {
  PMessage settings;
  PContext app("history_app_field", &settings);
  auto* field = new UIHistoryMenuField("enterpath", &app);
  field->History()->AddEntry("/one");
  field->History()->AddEntry("/two");
  ASSERT_TRUE(field->opening_function);
  // Calling the hook directly stands in for opening the menu.
  field->opening_function(field->Menu());
  ASSERT_EQ(field->Menu()->CountItems(), 3);
  EXPECT_STREQ(field->Menu()->ItemAt(0)->Label(), "Recent Entries:");
  EXPECT_STREQ(field->Menu()->ItemAt(1)->Label(), "/two");
  field->History()->AddEntry("/three");
  field->opening_function(field->Menu());
  EXPECT_EQ(field->Menu()->CountItems(), 4) << "rebuilt, not appended";
  EXPECT_STREQ(field->Menu()->ItemAt(1)->Label(), "/three");
  float w, h;
  field->ComputePreferredSize();
  field->ApplySizeRules();
  field->GetPreferredSize(&w, &h);
  EXPECT_EQ(w, h) << "a square button";
  delete field;  // the history stays with its owner context
  EXPECT_NE(PContext::Find("enterpath"), nullptr);
}
