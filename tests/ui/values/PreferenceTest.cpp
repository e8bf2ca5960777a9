/*
 * Checks PPreference, which ties a variable to a name, a title and a kind of control. Its
 * constructor arguments decide the kind, and it is listed either with its owner or, without one,
 * in a process-wide list. CreateControl then builds the matching control, whose changes reach the
 * callback. Preferences without an owner are taken off the process list by hand before they go
 * away, because the list holds plain pointers to them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/app/PArchivable.h"
#include "framework/app/PDataItem.h"
#include "graphics/raster/PBitmap.h"
#include "tests/ui/support/ControlKit.h"
#include "ui/color/ColorManager.h"
#include "ui/controls/UIPanels.h"
#include "ui/controls/UITextField.h"
#include "ui/controls/UIValueChoice.h"
#include "ui/values/PPreference.h"
#include "ui/values/UINumberBox.h"
#include "ui/window/UIEvents.h"
#include "ui/window/UINativeEdit.h"

namespace {

// Ties the colour manager to a scope. Declared ahead of a ControlKit, it is destroyed after the
// kit, so colours last as long as the kit's controls.
struct Colors {
  Colors() { ColorManager::Init(nullptr, nullptr); }
  ~Colors() { ColorManager::Shutdown(nullptr); }
};

// The control inside the layout box and group box of a wrapped kind.
UIView* Wrapped(UIView* control) {
  // Expects exactly one child, a group box, and takes that box's last child as the control itself.
  // Any other structure gives null, which the callers assert against.
  if (!control || control->CountChildren() != 1) return nullptr;
  UIView* group = control->ChildAt(0);
  if (!dynamic_cast<UIGroupBox*>(group) || group->CountChildren() < 1) return nullptr;
  return group->ChildAt(group->CountChildren() - 1);
}

// Measures and lays the view out at its frame as the window's layout pass
// does, until it stops asking for another round.
// Value choices build their content at their first measure.
void Place(ControlKit& kit, UIView* view, PRect frame) {
  // A failed assertion here leaves Place alone, not the calling test, and marks the test as
  // failed.
  ASSERT_TRUE(kit.window.Lock());
  kit.root->AddChild(view);
  bool again = true;
  for (int32_t pass = 0; again && pass < 20; pass++) {
    // The order matters: limits are refreshed before the preferred height is asked for, and the
    // view gets that height before Layout. Only the corner and width of frame are used. The cap of
    // 20 passes ends the loop for a view that keeps asking.
    view->UpdateSizeLimits();
    float height;
    view->GetPreferredSize(nullptr, &height);
    view->MoveTo(frame.LeftTop(), false);
    view->ResizeTo(frame.Width(), height, false);
    again = view->Layout(frame.Width(), height);
  }
  kit.window.Unlock();
}

}  // namespace

TEST(Preference, RegistersOncePerOwnerInCreationOrder) {
  PArchivable owner;
  int32_t a = 0, b = 0, c = 0;
  PPreference first(&owner, &a, "first", "First", nullptr);
  PPreference second(&owner, &b, "second", "Second", 0, 10, "help");
  // Two preferences add one bound item to the owner, because both sit in the same collection.
  EXPECT_EQ(owner.CountBoundItems(), 1);
  TList<PPreference>* list = PPreference::CollectionOf(&owner);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->CountItems(), 2);
  EXPECT_EQ(list->ItemAt(0), &first);
  EXPECT_EQ(list->ItemAt(1), &second);
  EXPECT_EQ(owner.FindNested(PPreference::kCollectionName)->PNTR(), list);

  const int32_t before = PPreference::ProcessList()->CountItems();
  PPreference loose(nullptr, &c, "loose", "Loose", nullptr);
  EXPECT_EQ(PPreference::ProcessList()->CountItems(), before + 1);
  EXPECT_TRUE(PPreference::ProcessList()->HasItem(&loose));
  EXPECT_FALSE(list->HasItem(&loose));
  // loose lives on the stack and the process list outlasts it, so its pointer has to come out
  // before the test returns.
  PPreference::ProcessList()->RemoveItem(&loose);
  PPreference::ReleaseCollection(&owner);
  EXPECT_EQ(owner.CountBoundItems(), 0);
}

TEST(Preference, ConstructionCases) {
  int32_t v = 0;
  float f = 0;
  PString text("kept");
  struct Case {
    const char* what;
    PPreference* preference;
    int32_t kind;
    std::vector<std::pair<std::string, int32_t>> choices;
    const char* help;
  };
  PPreference::Callback callback = [](int32_t) {};
  // The arguments after the title pick the kind: two integers make a range, label and value pairs
  // a choice list, a format with floats a float box. Flags use pairs as well, so kFlagsForm has to
  // tell them apart. From the second pair on, a label starting with a colon ends the list and
  // becomes the help text, which is why "Lost" is missing from the result.
  const Case cases[] = {
      {"switch", new PPreference(nullptr, &v, "s", "S", nullptr), PPreference::kSwitch, {}, ""},
      {"integer",
       new PPreference(nullptr, &v, "i", "I", 1, 9, "h"),
       PPreference::kInteger,
       {},
       "h"},
      {"choices ended by help",
       new PPreference(nullptr, &v, "c", "C", "Low", 0, "High", 1, ":Pick one", "Lost", 5, nullptr),
       PPreference::kChoiceList,
       {{"Low", 0}, {"High", 1}},
       "Pick one"},
      {"first pair kept despite its colon",
       new PPreference(nullptr, &v, "c", "C", ":odd", 3, "Next", 4, nullptr),
       PPreference::kChoiceList,
       {{":odd", 3}, {"Next", 4}},
       ""},
      {"flags",
       new PPreference(PPreference::kFlagsForm, nullptr, &v, "f", "F", "A", 1, "B", 2, "C", 4,
                       nullptr),
       PPreference::kFlags,
       {{"A", 1}, {"B", 2}, {"C", 4}},
       ""},
      {"float",
       new PPreference(nullptr, &f, "x", "X", "%.2f", 0.0f, 5.0f, nullptr),
       PPreference::kFloat,
       {},
       ""},
      {"text", new PPreference(nullptr, &text, "t", "T", "about"), PPreference::kText, {}, "about"},
      {"formatted with callback",
       new PPreference(nullptr, &v, "m", "M", std::move(callback), "%d ms", 0, 100, nullptr),
       PPreference::kFormattedInteger,
       {},
       ""},
  };
  EXPECT_FALSE(bool(callback)) << "the callback argument is left empty";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.preference->GetKind(), c.kind);
    ASSERT_EQ(c.preference->CountChoices(), int32_t(c.choices.size()));
    for (size_t i = 0; i < c.choices.size(); i++) {
      EXPECT_EQ(std::string(c.preference->ChoiceAt(int32_t(i))->label.Text()), c.choices[i].first);
      EXPECT_EQ(c.preference->ChoiceAt(int32_t(i))->value, c.choices[i].second);
    }
    EXPECT_EQ(std::string(c.preference->Help().Text()), c.help);
    // The pointer leaves the list before the object is deleted, so the list never holds a dead
    // entry.
    PPreference::ProcessList()->RemoveItem(c.preference);
    delete c.preference;
  }
}

TEST(Preference, ControlsReportThroughTheCallback) {
  StartControlFonts();
  Colors colors;
  std::vector<int32_t> heard;
  auto hear = [&heard](int32_t v) { heard.push_back(v); };

  // A float box reports its value truncated toward zero.
  for (float typed : {2.75f, -2.75f}) {
    float value = 0;
    PPreference pref(nullptr, &value, "gain", "Gain", PPreference::Callback(hear), "%.2f", -5.0f,
                     5.0f, nullptr);
    UIView* control = pref.CreateControl(80);
    auto* box = dynamic_cast<UIFloatNumberBox*>(Wrapped(control));
    ASSERT_NE(box, nullptr);
    box->SetValue(typed);
    // SetValue by itself does not reach the callback; this call reports the change as a user's
    // would.
    box->ValueChangedByUser();
    EXPECT_FLOAT_EQ(value, typed);
    // The control was not added to a window, so the test still owns it and deletes it while the
    // preference and variable exist.
    delete control;
    PPreference::ProcessList()->RemoveItem(&pref);
  }
  // Truncation gives 2 and -2, where rounding would give 3 and -3 and flooring -3 for the second.
  EXPECT_EQ(heard, (std::vector<int32_t>{2, -2}));

  // A text edit reports 0 and leaves the variable alone.
  heard.clear();
  {
    ControlKit kit;
    PString name("before");
    PPreference with(nullptr, &name, "name", "Name", PPreference::Callback(hear), nullptr);
    UIView* control = with.CreateControl(80);
    Place(kit, control, PRect(10, 10, 300, 40));
    auto* field = dynamic_cast<UITextField*>(Wrapped(control));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->Text(), "before");
    for (const char* typed : {"after", "again"}) {
      field->StartEditing();
      kit.Posted();
      std::shared_ptr<UINativeEdit> edit = kit.window.NativeEditControl();
      ASSERT_NE(edit, nullptr);
      // Ctrl+A selects the old text, so the typed word replaces it; without it the second round
      // would not end at plain "again". Return then confirms the edit.
      edit->KeyDown('A', 'A', kModCtrl);
      edit->TextInput(typed);
      edit->KeyDown(kKeyReturn, kKeyReturn, 0);
      kit.Posted();
      kit.Posted();
    }
    EXPECT_EQ(heard, (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(field->Text(), "again");
    EXPECT_EQ(name, "before");
    PPreference::ProcessList()->RemoveItem(&with);
  }

  // A choice made by the user reaches the variable and the callback.
  heard.clear();
  {
    ControlKit kit;
    int32_t level = 0;
    PPreference pref(nullptr, &level, "level", "Level", PPreference::Callback(hear), "Low", 0,
                     "High", 10, nullptr);
    // A choice list comes without the layout and group box around it, so the result is cast
    // directly instead of going through Wrapped.
    auto* choice = dynamic_cast<UIValueChoiceInt32*>(pref.CreateControl(80));
    ASSERT_NE(choice, nullptr);
    Place(kit, choice, PRect(10, 10, 300, 40));
    // Place has measured the choice by now, so its content exists. Unlike on the number box above,
    // SetValue alone sets off the callback here.
    choice->SetValue(10);
    EXPECT_EQ(level, 10);
    EXPECT_EQ(heard, std::vector<int32_t>{10});
    PPreference::ProcessList()->RemoveItem(&pref);
  }

  int32_t v = 0;
  PPreference odd(nullptr, &v, "odd", "Odd", nullptr);
  // Neither 7 nor -1 is a kind that CreateControl builds, and it answers with null instead of a
  // control.
  odd.SetKind(7);
  EXPECT_EQ(odd.CreateControl(80), nullptr);
  odd.SetKind(-1);
  EXPECT_EQ(odd.CreateControl(80), nullptr);
  PPreference::ProcessList()->RemoveItem(&odd);
}

TEST(Preference, EveryKindDraws) {
  StartControlFonts();
  Colors colors;
  ControlKit kit(420, 330);
  // The starting values make the rows show a state: flags 5 is 1 + 4, so Name and Date are on and
  // Size is off, and choice 2 selects "Medium".
  int32_t on = 1, count = 42, choice = 2, flags = 5, ms = 1234;
  float zoom = 1.5f;
  PString text("notes.txt");
  PPreference prefs[] = {
      {nullptr, &on, "on", "Enabled", "Switch help"},
      {nullptr, &count, "count", "Count", 0, 100, nullptr},
      {nullptr, &choice, "size", "Size", "Small", 1, "Medium", 2, "Large", 3, nullptr},
      {nullptr, &zoom, "zoom", "Zoom", "%.2f", 0.05f, 3.0f, nullptr},
      {PPreference::kFlagsForm, nullptr, &flags, "flags", "Show", "Name", 1, "Size", 2, "Date", 4,
       nullptr},
      {nullptr, &ms, "wait", "Wait", PPreference::Callback(), "%d ms", 0, 5000, nullptr},
      {nullptr, &text, "file", "File", nullptr},
  };
  float top = 10;
  std::vector<UIView*> controls;
  for (PPreference& pref : prefs) {
    UIView* control = pref.CreateControl(90);
    ASSERT_NE(control, nullptr) << pref.Name().Text();
    Place(kit, control, PRect(10, top, 410, top + 40));
    controls.push_back(control);
    // Rows are 45 pixels apart, so the seventh starts at 280 and fits the canvas height of 330.
    top += 45;
  }
  // The clear colour is the one the loop below compares with, so pixels that differ from it were
  // painted by a control.
  PBitmap& canvas = kit.Render(0xff202020);
  kit.SavePng("Preference_EveryKind");
  // Each row drew something over the background.
  for (size_t row = 0; row < controls.size(); row++) {
    const PRect f = controls[row]->Frame();
    int32_t changed = 0;
    for (int32_t y = int32_t(f.top); y < int32_t(f.bottom); y++)
      for (int32_t x = int32_t(f.left); x < int32_t(f.right); x++)
        changed += canvas.PixelAt(x, y) != 0xff202020;
    EXPECT_GT(changed, 50) << row;
  }
  // The array is about to go out of scope, so its entries are taken off the process list first.
  for (PPreference& pref : prefs) PPreference::ProcessList()->RemoveItem(&pref);
}
