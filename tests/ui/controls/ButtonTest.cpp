/*
 * Checks the button control by its outside effects: its value, the messages it posts, its sizes,
 * its repaint requests and its rendered pixels. Many tests put one button at kFrame in a
 * ControlKit, feed it pointer steps at kInside and kOutside, and then call Posted() to collect
 * what was sent. The tests that click through a table build a new kit for each case, so that no
 * value or message carries over to the next. The drag-hover tests use a timer that sleeps on the
 * window's virtual clock, so time passes there only when a test advances it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>

#include "framework/app/PMessage.h"
#include "framework/support/FourCC.h"
#include "graphics/text/PFontManager.h"
#include "graphics/text/PStyledText.h"
#include "tests/ui/support/ControlKit.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UIControlSupport.h"

namespace {

constexpr uint32_t kWhat = 0x74657374;  // 'test'
const PRect kFrame(10, 10, 110, 34);
// The centre of kFrame: x (10 + 110) / 2 = 60, y (10 + 34) / 2 = 22.
const PPoint kInside(60, 22);
const PPoint kOutside(200, 200);

// One posted message, reduced to what the tests compare.
struct Report {
  int32_t state;
  bool mousedown;
  // EXPECT_EQ on two vectors of Report compares them element by element through this operator.
  bool operator==(const Report& o) const { return state == o.state && mousedown == o.mousedown; }
};

// Keeps the posting order but drops messages with another code, so that an unrelated message
// cannot upset the expected sequence.
std::vector<Report> Reports(ControlKit& kit) {
  std::vector<Report> out;
  for (const PMessage& m : kit.Posted())
    if (m.what == kWhat) out.push_back({m.GetInt32("state"), m.GetBool("mousedown")});
  return out;
}

// Used for the failure text only: a press report of 1 and a release report of 0 read "(1,down)
// (0,up) ".
std::string Describe(const std::vector<Report>& reports) {
  std::string text;
  for (const Report& r : reports)
    text += "(" + std::to_string(r.state) + (r.mousedown ? ",down) " : ",up) ");
  return text;
}

// The kind stays at push unless a caller says otherwise, even for toggle and radio behaviour, so
// the scripts vary the behaviour bits alone.
UIButton* MakeButton(int32_t behavior, int32_t kind = kButtonKindPush) {
  auto* button = UIButton::UIButtonWithWhat("Button", kWhat, nullptr);
  button->SetBehavior(behavior);
  button->SetKind(kind);
  return button;
}

}  // namespace

TEST(Button, MouseScriptsPostTheirStates) {
  using K = ControlKit;
  // The final value is listed apart from the reports because the two can differ: the momentary
  // toggle reports 1 on the press and still ends at 0. In the two cases that keep the toggle, the
  // press reports the unchanged 0.
  struct Case {
    const char* name;
    int32_t behavior;
    std::vector<K::Step> steps;
    std::vector<Report> expected;
    int32_t final_value;
  };
  // A plain push posts once, on a release inside, with mousedown false. With kButtonReport each
  // change is posted as well: press 1, leaving 0, coming back 1, release 0, and a release outside
  // still sends the closing 0. Toggles and radios post on the press with mousedown true and add
  // nothing on the release. The tri-state toggle goes 0, 1, 2 and back to 0, while a radio reports
  // 1 again when it is already on.
  const std::vector<Case> cases = {
      {"push click", kButtonPush, {K::Press(kInside), K::Release(kInside)}, {{0, false}}, 0},
      {"push released outside",
       kButtonPush,
       {K::Press(kInside), K::Move(kOutside), K::Release(kOutside)},
       {},
       0},
      {"push out and back",
       kButtonPush,
       {K::Press(kInside), K::Move(kOutside), K::Move(kInside), K::Release(kInside)},
       {{0, false}},
       0},
      {"toggle twice",
       kButtonToggle,
       {K::Press(kInside), K::Release(kInside), K::Press(kInside), K::Release(kInside)},
       {{1, true}, {0, true}},
       0},
      {"tri-state",
       kButtonToggle | kButtonTriState,
       {K::Press(kInside), K::Release(kInside), K::Press(kInside), K::Release(kInside),
        K::Press(kInside), K::Release(kInside)},
       {{1, true}, {2, true}, {0, true}},
       0},
      {"ctrl keeps a toggle",
       kButtonToggle | kButtonCtrlKeepsValue,
       {K::Press(kInside, 1, 1, 2), K::Release(kInside)},
       {{0, true}},
       0},
      {"right keeps a toggle",
       kButtonToggle | kButtonRightKeepsValue,
       {K::Press(kInside, 2), K::Release(kInside)},
       {{0, true}},
       0},
      {"radio",
       kButtonRadio,
       {K::Press(kInside), K::Release(kInside), K::Press(kInside), K::Release(kInside)},
       {{1, true}, {1, true}},
       1},
      {"report",
       kButtonReport | kButtonPush,
       {K::Press(kInside), K::Move(kOutside), K::Move(kInside), K::Release(kInside)},
       {{1, true}, {0, true}, {1, true}, {0, false}},
       0},
      {"report released outside",
       kButtonReport | kButtonPush,
       {K::Press(kInside), K::Move(kOutside), K::Release(kOutside)},
       {{1, true}, {0, true}, {0, false}},
       0},
      {"momentary toggle",
       kButtonToggle | kButtonMomentary,
       {K::Press(kInside), K::Release(kInside)},
       {{1, true}},
       0},
      {"display only",
       kButtonDisplayOnly | kButtonToggle,
       {K::Press(kInside), K::Release(kInside)},
       {},
       0},
      {"right press takes the toggle path",
       kButtonPush | kButtonRightToggles,
       {K::Press(kInside, 2), K::Release(kInside)},
       {{1, true}},
       0},
  };
  for (const Case& c : cases) {
    ControlKit kit;
    UIButton* button = kit.Add(MakeButton(c.behavior), kFrame);
    kit.Run(c.steps);
    const std::vector<Report> reports = Reports(kit);
    EXPECT_EQ(reports, c.expected) << c.name << ": " << Describe(reports);
    EXPECT_EQ(button->Value(), c.final_value) << c.name;
  }
}

TEST(Button, PushShowsReleasedWhileDraggedOff) {
  ControlKit kit;
  UIButton* button = kit.Add(MakeButton(kButtonPush), kFrame);
  // While the mouse button is held the value follows the pointer, 1 inside and 0 outside. None of
  // these changes is posted, so the four steps together give a single message, sent by the
  // release.
  kit.PressAt(kInside);
  EXPECT_EQ(button->Value(), 1);
  kit.MoveTo(kOutside);
  EXPECT_EQ(button->Value(), 0);
  kit.MoveTo(kInside);
  EXPECT_EQ(button->Value(), 1);
  kit.ReleaseAt(kInside);
  EXPECT_EQ(button->Value(), 0);
  const std::vector<PMessage> posted = kit.Posted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].GetInt32("state"), 0);
  EXPECT_FALSE(posted[0].GetBool("mousedown"));
}

TEST(Button, ClickFunctionBeatsCallbackBeatsMessage) {
  // The callbacks below are lambdas without captures, turned into plain function pointers by the
  // unary plus. They cannot reach a local counter, hence the static, which is reset for each case.
  static int callbacks;
  callbacks = 0;
  struct Case {
    bool function;
    bool callback_handles;
    int32_t functions, callback_calls;
    size_t messages;
  };
  // A click function runs alone, so the callback and the message are both skipped. Without one the
  // callback runs; returning true ends the matter there, and returning false lets the message go
  // out too, which gives 0, 1, 1 in the last row.
  const Case cases[] = {{true, true, 1, 0, 0}, {false, true, 0, 1, 0}, {false, false, 0, 1, 1}};
  for (const Case& c : cases) {
    callbacks = 0;
    ControlKit kit;
    UIButton* button = kit.Add(MakeButton(kButtonToggle), kFrame);
    int functions = 0;
    if (c.function) button->click_function = [&](UIButton*) { functions++; };
    button->SetPlainCallback(c.callback_handles
                                 ? +[](UIButton*, PPoint, int32_t, int32_t, int32_t) {
                                     callbacks++;
                                     return true;
                                   }
                                 : +[](UIButton*, PPoint, int32_t, int32_t, int32_t) {
                                     callbacks++;
                                     return false;
                                   });
    kit.Click(kInside);
    EXPECT_EQ(functions, c.functions);
    EXPECT_EQ(callbacks, c.callback_calls);
    EXPECT_EQ(kit.Posted().size(), c.messages);
  }
}

TEST(Button, CallbackMayDeleteTheButton) {
  ControlKit kit;
  UIButton* button = kit.Add(MakeButton(kButtonToggle | kButtonDrags), kFrame);
  // The callback has no captures, so it finds the root through this static. It is assigned
  // separately because an initialiser would run only once and keep the root of an earlier kit if
  // the test were repeated.
  static UIView* root;
  root = kit.root;
  button->SetPlainCallback(+[](UIButton* self, PPoint, int32_t, int32_t, int32_t) {
    // The button goes away while its own mouse handling is still running, and the false returned
    // next would normally let the message follow. After the callback the button must not touch
    // itself again, so neither the message nor the drag function may be reached, although
    // kButtonDrags is set.
    root->DeleteChild(self, false);
    return false;
  });
  int drags = 0;
  button->drag_function = [&](UIButton*, PPoint) { drags++; };
  kit.Click(kInside);
  EXPECT_EQ(kit.root->CountChildren(), 0);
  EXPECT_TRUE(kit.Posted().empty());
  EXPECT_EQ(drags, 0);
}

TEST(Button, MessageTargets) {
  ControlKit kit;
  UIButton* button = kit.Add(MakeButton(kButtonToggle), kFrame);
  PContext other(nullptr, "other");
  PMessage own(kWhat);
  own.target = &other;
  button->SetMessage(&own);
  // Mouse-down: a message without a callback is sent to the owner window.
  kit.Click(kInside);
  EXPECT_EQ(button->Message()->target, &kit.window.owner);
  // A message with its own callback keeps its target.
  static int handled;
  handled = 0;
  own.callback = +[](void*, PMessage*) {
    handled++;
    return true;
  };
  // The earlier click changed the target in the button's own copy of the message and not in `own`,
  // so setting it again starts from &other.
  button->SetMessage(&own);
  kit.Click(kInside);
  kit.Posted();
  EXPECT_EQ(button->Message()->target, &other);
  EXPECT_EQ(handled, 1);
}

TEST(Button, InvokeMouseDownFiresWithoutChangingTheValue) {
  ControlKit kit;
  UIButton* button = kit.Add(MakeButton(kButtonToggle), kFrame);
  // The argument comes back as the message's "buttons" field, and "modifiers" is 0 as no real
  // press supplies any.
  button->InvokeMouseDown(1);
  EXPECT_EQ(button->Value(), 0);
  const auto posted = kit.Posted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].GetInt32("buttons"), 1);
  EXPECT_EQ(posted[0].GetInt32("modifiers"), 0);
  EXPECT_TRUE(posted[0].GetBool("mousedown"));
}

TEST(Button, RadioFiresAtOnceWithoutPressing) {
  ControlKit kit;
  UIButton* button = kit.Add(MakeButton(kButtonRadio | kButtonRadioFiresAtOnce), kFrame);
  // The value is already 1, so the message cannot come from a change of value. The button fires
  // all the same, once for press and release together, and never enters the pressed state.
  button->SetValue(1);
  kit.PressAt(kInside);
  EXPECT_FALSE(button->IsPressed());
  kit.ReleaseAt(kInside);
  ASSERT_EQ(kit.Posted().size(), 1u);
}

TEST(Button, RadioGroupsClearTheirMembers) {
  // root > box(A, B, inner(C)) ; flags decide which members a click on A clears.
  struct Case {
    uint32_t flags;
    bool b_cleared, c_cleared, outer_cleared;
  };
  // The member flag alone reaches B, which shares the parent `box` with A. One level down adds C
  // inside `inner`. From the grandparent adds `outer`, which by then hangs beside `box`, but
  // leaves C alone.
  const Case cases[] = {
      {kViewRadioMember, true, false, false},
      {kViewRadioMember | kViewRadioOneLevelDown, true, true, false},
      {kViewRadioMember | kViewRadioFromGrandparent, true, false, true},
  };
  for (const Case& c : cases) {
    ControlKit kit;
    auto* box = kit.Add(new UIView(1, "box", 0, 0), PRect(0, 0, 300, 100));
    auto* outer = UIButton::CheckBox("outer", nullptr, nullptr, true);
    kit.Add(outer, PRect(0, 200, 50, 220));
    auto* a = UIButton::CheckBox("A", nullptr, nullptr, true);
    auto* b = UIButton::CheckBox("B", nullptr, nullptr, true);
    auto* inner = new UIView(2, "inner", 0, 0);
    auto* cb = UIButton::CheckBox("C", nullptr, nullptr, true);
    // A plain view carrying the member flag is skipped, not treated as a button.
    auto* impostor =
        new UIView(PRect(0, 0, 1, 1), "impostor", kViewRadioMember, 1, 10, 1, 10, 0, 0);
    box->AddChildren({a, b, inner, impostor});
    inner->AddChild(cb);
    // A covers 0 to 50 by 0 to 20, so the click at (10, 10) lands on it.
    a->SetFrameDirect(PRect(0, 0, 50, 20));
    a->SetFlags(a->Flags() | c.flags);
    // The other buttons start at 1, so a 0 afterwards means that the click cleared them.
    for (UIButton* x : {b, cb, outer}) x->SetValue(1);
    if (c.flags & kViewRadioFromGrandparent) {
      // Start at the grandparent: A sits one level below it, in `box`.
      kit.root->RemoveChild(box, false);
      // The new holder becomes the grandparent of A, and `outer` becomes a sibling of `box`. Both
      // are taken off the root before they are added here, since a view has one parent at a time.
      auto* holder = new UIView(1, "holder", 0, 0);
      holder->SetFrameDirect(PRect(0, 0, 300, 300));
      holder->AddChild(box);
      kit.root->AddChild(holder);
      kit.root->RemoveChild(outer, false);
      holder->AddChild(outer);
    }
    kit.Click(PPoint(10, 10));
    EXPECT_EQ(a->Value(), 1) << c.flags;
    EXPECT_EQ(b->Value() == 0, c.b_cleared) << c.flags;
    EXPECT_EQ(cb->Value() == 0, c.c_cleared) << c.flags;
    EXPECT_EQ(outer->Value() == 0, c.outer_cleared) << c.flags;
  }
}

TEST(Button, PreferredAndMinimumSizes) {
  ControlKit kit;
  auto* push = kit.Add(UIButton::UIButtonWithWhat("Open", kWhat, nullptr));
  float w, h, min_w, max_w, min_h, max_h;
  push->GetPreferredSize(&w, &h);
  int32_t lw = 0, lh = 0;
  push->LabelStyledText()->GetLayoutSize(&lw, &lh);
  const float line = PFontManager::LineHeight(nullptr, nullptr);
  EXPECT_EQ(w, float(lw) + 30);
  EXPECT_EQ(h, line);
  push->GetSizeLimits(&min_w, &max_w, &min_h, &max_h);
  // The factory's push button does not stretch: its smallest and largest widths both equal the
  // preferred label width + 30.
  EXPECT_EQ(min_w, w);
  EXPECT_EQ(max_w, w);
  // Without the fixed-size rules the content limits show.
  push->ClearSizeRules();
  // With the rules cleared and the four limits given as -1, the minimum comes from the content:
  // label + 10 wide and label + 4 high, where the preferred width adds 30.
  push->SetSizeLimits(-1, -1, -1, -1, 0, 0);
  push->ComputePreferredSize();
  push->GetSizeLimits(&min_w, &max_w, &min_h, &max_h);
  EXPECT_EQ(min_w, float(lw) + 10);
  EXPECT_EQ(min_h, float(lh) + 4);
  EXPECT_GE(max_w, min_w);
  // With these bits set the maximum falls back to the preferred size, label + 30 wide and one line
  // high.
  push->SetFlags(push->Flags() | 0x300000);
  push->ComputePreferredSize();
  push->GetSizeLimits(&min_w, &max_w, &min_h, &max_h);
  EXPECT_EQ(max_w, float(lw) + 30);
  EXPECT_EQ(max_h, line);

  // Check boxes: floor(1.5 fh) + label + 1 wide.
  auto* check = kit.Add(UIButton::CheckBox("Hidden files", nullptr, nullptr, false));
  check->GetPreferredSize(&w, &h);
  check->LabelStyledText()->GetLayoutSize(&lw, &lh);
  PFont* font = PFontManager::FontByName("system", 0, 0, 0);
  const int32_t fh = font->GetHeight(nullptr, nullptr, nullptr);
  font->Release();
  // The floor matters for odd font heights: with fh = 15 the part beside the label is floor(22.5)
  // = 22.
  EXPECT_EQ(w, std::floor(1.5f * float(fh)) + float(lw) + 1);
  float t = 0;
  PFontManager::LineHeight(&t, nullptr);
  // t is what LineHeight writes through its first argument; the box takes the larger of one text
  // line and label height + t + 3.
  EXPECT_EQ(h, std::max(line, float(lh) + t + 3));
}

TEST(Button, SetLabelWithTheSameTextDoesNothing) {
  ControlKit kit;
  UIButton* button = kit.Add(MakeButton(kButtonPush), kFrame);
  // Adding the button may already have asked for repaints, so the log is emptied before the check
  // that expects none.
  kit.window.ClearLogs();
  button->SetLabelText("Button", true);
  EXPECT_TRUE(kit.window.invalidations.empty());
  button->SetLabelText("A longer label", true);
  EXPECT_FALSE(kit.window.invalidations.empty());
  EXPECT_STREQ(button->Label(), "A longer label");
}

TEST(Button, CaptionCheckBoxColon) {
  StartControlFonts();
  struct Case {
    const char* caption;
    const char* expected;
  };
  // "Size" gains a colon, "Size:" is not given a second one, and an empty caption becomes a lone
  // colon.
  const Case cases[] = {{"Size", "Size:"}, {"Size:", "Size:"}, {"", ":"}};
  for (const Case& c : cases) {
    // The box is never added to a view, so the test has to delete it itself.
    std::unique_ptr<UIButton> box(UIButton::CaptionCheckBox(80, c.caption, nullptr, nullptr));
    EXPECT_STREQ(box->SecondLabel(), c.expected);
    EXPECT_EQ(box->Kind(), kButtonKindCaptionCheckBox);
    EXPECT_EQ(box->Behavior(), 0x201);
  }
}

TEST(Button, IconButtonSizes) {
  ControlKit kit;
  auto* small = kit.Add(new UIButton(nullptr, nullptr, nullptr));
  // The size argument works in two ways: the 4 here is added to the height of a text line, while
  // the 20 and 16 further down are the button's size as they stand.
  small->SetIcon(FrameworkTag("arrv"), FrameworkTag("arrv"), true, "help", 4, 1, 0, 0);
  small->ComputePreferredSize();
  float w, h;
  small->GetPreferredSize(&w, &h);
  const float line = PFontManager::LineHeight(nullptr, nullptr);
  EXPECT_EQ(w, float(int32_t(line + 4)));
  EXPECT_EQ(h, float(int32_t(line + 4)));
  EXPECT_STREQ(small->HelpText(), "help");

  auto* scaled = kit.Add(new UIButton(nullptr, nullptr, nullptr));
  scaled->SetIcon(FrameworkTag("arrv"), FrameworkTag("arr>"), false, nullptr, 20, 1.5f, 0, 0);
  scaled->ComputePreferredSize();
  scaled->GetPreferredSize(&w, &h);
  EXPECT_EQ(w, 20);
  EXPECT_EQ(h, 20);
  ASSERT_NE(scaled->NormalIcon(), nullptr);
  // The scale acts on the icon and not on the button: 20 × 1.5 = 30 pixels of icon in a button
  // that stays 20 wide.
  EXPECT_EQ(scaled->NormalIcon()->height, 30);
  EXPECT_EQ(scaled->Behavior(), kButtonToggle);

  // An unknown code leaves the icons alone but still fixes the size.
  auto* unknown = kit.Add(new UIButton(nullptr, nullptr, nullptr));
  unknown->SetIcon(FrameworkTag("zzzz"), 0, true, nullptr, 16, 1, 0, 0);
  unknown->ComputePreferredSize();
  unknown->GetPreferredSize(&w, &h);
  EXPECT_EQ(unknown->NormalIcon(), nullptr);
  EXPECT_EQ(w, 16);
}

TEST(Button, LabelIsShortenedToTheBox) {
  ControlKit kit;
  auto* button =
      kit.Add(UIButton::UIButtonWithWhat("A rather long label for a button", kWhat, nullptr));
  // The factory's rules pin the width to label + 30. Limits of 10 to 6000 let the button shrink to
  // 80 pixels, too few for this text.
  button->ClearSizeRules();
  button->SetSizeLimits(10, 6000, 10, 6000, 0, 0);
  // ChildAt(0) is the button itself, the root's only child.
  kit.root->ChildAt(0)->ResizeTo(80, 24, false);
  kit.Render();
  EXPECT_TRUE(button->IsLabelShortened());
  const std::string end = button->LabelStyledText()->Text();
  // By default the text is cut at its end; truncate mode 1, set next, cuts it at the start.
  EXPECT_EQ(end.substr(end.size() - 3), "...");
  button->SetTruncateMode(1);
  kit.Render();
  EXPECT_EQ(std::string(button->LabelStyledText()->Text()).substr(0, 3), "...");
  // At 400 pixels the whole text comes back, so shortening has to work from the full label and not
  // from text already cut.
  button->ResizeTo(400, 24, false);
  kit.Render();
  EXPECT_FALSE(button->IsLabelShortened());
  EXPECT_STREQ(button->LabelStyledText()->Text(), "A rather long label for a button");
}

TEST(Button, HoverColoursLastOnePass) {
  ControlKit kit;
  UIButton* button = kit.Add(MakeButton(kButtonPush), kFrame);
  button->SetBehavior(kButtonPush | kButtonHoverHighlight);
  button->SetHoverColors(0xffff00ff, 0xff00ff00);
  button->SetColors(0xff000000, 1, 0);
  button->SetShadings(0, 0);
  kit.MoveTo(kInside);
  EXPECT_TRUE(button->IsHovered());
  kit.Render();
  // (15, 30) is 5 pixels in from the left edge of kFrame and 4 up from the bottom, so it samples
  // the background and not the label.
  EXPECT_TRUE(PixelNear(kit.Pixel(15, 30), 0xffff00ff, 1));
  // After the render the text colour is again the 1 set above and not the hover colour: the hover
  // pair applies only while drawing.
  EXPECT_EQ(button->OffTextColor(), 1u);
  kit.MoveTo(kOutside);
  EXPECT_FALSE(button->IsHovered());
  kit.Render();
  EXPECT_FALSE(PixelNear(kit.Pixel(15, 30), 0xffff00ff, 1));
}

TEST(Button, DragHoverTimerClearsItsHandleWhenItFires) {
  ControlKit kit;
  UIButton* button = kit.Add(MakeButton(kButtonPush), kFrame);
  std::promise<void> acted;
  int actions = 0;
  bool locked_on_looper = false;
  button->drag_hover_delay = 300000;
  button->drag_hover_action = [&](UIButton* b) {
    EXPECT_EQ(b, button);
    // Carried to the window's looper, where the window lock is held.
    locked_on_looper = kit.window.Locker().IsLockedByCaller();
    // A promise can be set only once and a second set_value would throw. Guarding it lets the
    // later check of `actions` report a repeated firing as a plain failure.
    if (++actions == 1) acted.set_value();
  };
  PMessage drag(0x44524147);
  kit.MoveTo(kInside, &drag);
  EXPECT_TRUE(button->IsDragHoverArmed());
  // The timer thread sleeps on the virtual clock: move it past the delay.
  ASSERT_TRUE(kit.window.clock.WaitForSleepers(1));
  // Moving the clock before the timer thread sleeps on it could miss the thread, hence the wait
  // above. 400000 lies past the delay of 300000.
  kit.window.clock.Advance(400000);
  // The action runs on the looper's thread. It writes both plain variables before set_value, so a
  // ready future makes them visible here, and the limit of ten seconds keeps a lost timer from
  // hanging the test.
  ASSERT_EQ(acted.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  kit.Posted();
  EXPECT_EQ(actions, 1);
  EXPECT_TRUE(locked_on_looper);
  // The one-shot entry let go of its handle when it fired, so leaving does
  // not reach into the service for a freed entry.
  EXPECT_FALSE(button->IsDragHoverArmed());
  kit.MoveTo(kOutside, &drag);
  EXPECT_FALSE(button->IsDragHoverArmed());
}

TEST(Button, LeavingDisarmsTheDragHoverTimer) {
  ControlKit kit;
  UIButton* button = kit.Add(MakeButton(kButtonPush), kFrame);
  button->drag_hover_delay = 300000;
  // Here a period is set too, and the clock is never advanced, so it is leaving the button and not
  // a firing that disarms the timer.
  button->drag_hover_period = 100000;
  button->drag_hover_action = [](UIButton*) {};
  PMessage drag(0x44524147);
  kit.MoveTo(kInside, &drag);
  EXPECT_TRUE(button->IsDragHoverArmed());
  kit.MoveTo(kOutside, &drag);
  EXPECT_FALSE(button->IsDragHoverArmed());
  // Without a drag message entering arms nothing.
  kit.MoveTo(kInside);
  EXPECT_FALSE(button->IsDragHoverArmed());
}
