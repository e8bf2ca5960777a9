/*
 * Drives a labelled slider with clicks, drags, the wheel and typed values, and checks its value,
 * its notices and its pixels. Notices leave a slider through event_function, a plain callback or a
 * posted message, and the tests record these ways separately. AddSlider makes sliders 200 px wide,
 * so on a range of 0 to 200 one pixel is one unit, and many expected numbers rest on that. Typed
 * values come back through the window's looper, so kit.Posted() has to run before they are read.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "framework/app/PMessage.h"
#include "tests/ui/support/ControlKit.h"
#include "ui/color/ColorManager.h"
#include "ui/controls/UIControlSupport.h"
#include "ui/values/UILabeledSlider.h"

namespace {

// The colour table the sliders resolve their roles through, for one test.
struct Colors {
  // Declare this before the kit: the table is then there for all drawing and goes only after the
  // window.
  Colors() { ColorManager::Init(nullptr, nullptr); }
  ~Colors() { ColorManager::Shutdown(nullptr); }
};

struct Heard {
  std::vector<int32_t> function_events;
  std::vector<std::pair<int32_t, float>> callback_events;
};
// Callback has no captures, so it finds the test's record through this pointer. It must be set
// before a slider with that callback gets an event, and is cleared afterwards because the record
// is local to the test.
Heard* g_heard = nullptr;

void Callback(UILabeledSlider*, int32_t event, float value, int32_t) {
  g_heard->callback_events.push_back({event, value});
}

// A 200 px slider of the range at the kit's top left.
UILabeledSlider* AddSlider(ControlKit& kit, float minimum, float maximum, int32_t style = 0,
                           const PMessage* message = nullptr, const char* label = "Gain",
                           const char* format = "%.0f", float top = 10) {
  auto* slider = new UILabeledSlider(200, label, format, minimum, maximum, "0", nullptr, "max",
                                     message, style);
  // A new slider holds kNotSet, so it gets its minimum first and the tests start from a value in
  // range.
  slider->SetValue(minimum, 3);
  kit.Add(slider);
  float w = 0, h = 0;
  slider->GetPreferredSize(&w, &h);
  slider->SetFrame(PRect(10, top, 10 + w, top + h));
  return slider;
}

// A point in the bar that stands for the fraction. The slider takes off 1 px at its left edge: at
// 200 px wide, fraction 0.25 is left + 51 and gives 50 on a range of 0 to 200.
PPoint AtFraction(UILabeledSlider* slider, float fraction) {
  const PRect f = slider->Frame();
  return PPoint(f.left + 1 + fraction * f.Width(), f.top + 3);
}

}  // namespace

TEST(LabeledSlider, LabelTextValueAndClamps) {
  StartControlFonts();
  struct Case {
    const char* label;
    const char* format;
    const char* text;
  };
  // A label ending in a letter gets a colon and a space, one ending in a colon gets a space, and
  // one ending in a space gets nothing. Without a label the format stands alone.
  const Case labels[] = {{"Hue", "%.0f", "Hue: %.0f"},
                         {"Gain:", "%.0f %%", "Gain: %.0f %%"},
                         {"Pan ", "%.1f", "Pan %.1f"},
                         {nullptr, "%s", "%s"}};
  for (const Case& c : labels) {
    UILabeledSlider slider(c.label, c.format, 0, 255, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(slider.LabelText(), c.text);
  }
  UILabeledSlider slider(300, "Hue", "%.0f", 0, 255, "0", nullptr, "255", nullptr, 0);
  EXPECT_EQ(slider.Value(), UILabeledSlider::kNotSet + 0.5f) << "not set yet (rounded half up)";
  slider.SetValue(127.5f, 3);
  EXPECT_EQ(slider.Value(), 128);
  // The knob follows the unrounded 127.5, exactly half of 255; the rounded 128 would give 0.502.
  EXPECT_FLOAT_EQ(slider.KnobFraction(), 0.5f);
  slider.SetValue(400, 3);
  EXPECT_EQ(slider.Value(), 255);
  slider.SetValue(std::nanf(""), 3);
  EXPECT_EQ(slider.Value(), 0);
  // Equal limits would make the fraction zero divided by zero, so 1 is expected instead.
  UILabeledSlider empty(nullptr, "%.1f", 5, 5, nullptr, nullptr, nullptr, 0);
  empty.SetValue(5, 3);
  EXPECT_EQ(empty.KnobFraction(), 1) << "an empty range";
  // With the limits the wrong way round, 20 ends at the minimum given, 10.
  UILabeledSlider reversed(nullptr, "%.1f", 10, 0, nullptr, nullptr, nullptr, 0);
  reversed.SetValue(20, 3);
  EXPECT_EQ(reversed.Value(), 10);
}

TEST(LabeledSlider, ClicksDragsAndTheirNotices) {
  Heard heard;
  g_heard = &heard;
  struct Case {
    const char* what;
    float press_fraction;
    int32_t buttons;
    int32_t modifiers;
    float drag_px;
    float pressed_value;  // after the press
    float released_value;
  };
  // A press at 0.25 gives 50, and dragging 50 px on from 100 gives 150. Ctrl overrides the place
  // pressed: the right button gives the maximum, the left one the minimum. The right button alone
  // starts at the middle and then moves 50 times finer, so 100 px add 2.
  const Case cases[] = {
      {"1 px in", 0, 1, 0, 0, 0, 0},
      {"left at a quarter", 0.25f, 1, 0, 0, 50, 50},
      {"Ctrl+right", 0.25f, 2, 2, 0, 200, 200},
      {"Ctrl+left", 0.75f, 1, 2, 0, 0, 0},
      {"right: middle, then fine", 0.1f, 2, 0, 100, 100, 102},  // 100 px drag moves 2 px
      {"left drag", 0.5f, 1, 0, 50, 100, 150},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ControlKit kit;
    UILabeledSlider* slider = AddSlider(kit, 0, 200);
    // The expected values count pixels as units, which holds only at this width.
    ASSERT_EQ(slider->Frame().Width(), 200);
    heard = Heard();
    slider->event_function = [&](UILabeledSlider*, int32_t event) {
      heard.function_events.push_back(event);
    };
    slider->plain_callback = Callback;
    const PPoint press = AtFraction(slider, c.press_fraction);
    float pressed = -1;
    int call = 0;
    kit.RunHeld(
        press, c.buttons,
        [&](int64_t) {
          // The first call reads the value after the press and before any drag, then either lets
          // go or moves the pointer and stays held. The second call lets go.
          if (call++ == 0) {
            pressed = slider->Value();
            if (c.drag_px == 0) return false;
            kit.window.SetPointer(PPoint(press.x + c.drag_px, press.y), c.buttons);
            return true;
          }
          return false;
        },
        20000, c.modifiers);
    EXPECT_FLOAT_EQ(pressed, c.pressed_value);
    EXPECT_FLOAT_EQ(slider->Value(), c.released_value);
    // Press 1, drag steps 0, release 2 to the function; the callback hears
    // the press and the drags but not the release, which goes to the
    // function alone.
    ASSERT_GE(heard.function_events.size(), 2u);
    EXPECT_EQ(heard.function_events.front(), kSliderEventPress);
    EXPECT_EQ(heard.function_events.back(), kSliderEventRelease);
    ASSERT_FALSE(heard.callback_events.empty());
    EXPECT_EQ(heard.callback_events.front().first, kSliderEventPress);
    EXPECT_FLOAT_EQ(heard.callback_events.front().second, c.pressed_value);
    EXPECT_EQ(heard.callback_events.back().first,
              c.drag_px == 0 ? kSliderEventPress : kSliderEventDrag);
  }
  g_heard = nullptr;
}

TEST(LabeledSlider, ReleaseGoesToTheCallbackOrTheMessageWhenAlone) {
  Heard heard;
  g_heard = &heard;
  ControlKit kit;
  PMessage message('slid');
  // Neither slider has an event_function. One has only a message and the other only a callback, so
  // the release must arrive there.
  UILabeledSlider* posting = AddSlider(kit, 0, 200, 0, &message);
  UILabeledSlider* calling = AddSlider(kit, 0, 200, 0, nullptr, "Gain", "%.0f", 40);
  calling->plain_callback = Callback;
  for (UILabeledSlider* slider : {posting, calling}) {
    const PPoint press = AtFraction(slider, 0.5f);
    int call = 0;
    kit.RunHeld(
        press, 1,
        [&](int64_t) {
          if (call++ == 0) {
            kit.window.SetPointer(PPoint(press.x + 20, press.y), 1);
            return true;
          }
          return false;
        },
        20000);
  }
  std::vector<int32_t> events;
  for (const PMessage& posted : kit.Posted()) {
    if (posted.what != 'slid') continue;
    int32_t event = -1;
    float value = -1;
    void* pointer = nullptr;
    posted.FindInt32("event", &event);
    posted.FindFloat("value", &value);
    posted.FindPointer("slidercontrol", &pointer);
    EXPECT_EQ(pointer, posting);
    events.push_back(event);
    if (event == kSliderEventRelease) {
      EXPECT_FLOAT_EQ(value, 120);
    }
  }
  // The pointer moves once while held, which makes one drag step between press and release. It
  // goes 20 px on from 100, so the release carries 120.
  EXPECT_EQ(events, (std::vector<int32_t>{1, 0, 2}));
  std::vector<int32_t> heard_events;
  for (auto [event, value] : heard.callback_events) heard_events.push_back(event);
  EXPECT_EQ(heard_events, (std::vector<int32_t>{1, 0, 2}));
  g_heard = nullptr;
}

TEST(LabeledSlider, TypedValuesAndTheWheel) {
  ControlKit kit;
  UILabeledSlider* slider = AddSlider(kit, 0, 200);
  std::vector<int32_t> events;
  slider->event_function = [&](UILabeledSlider*, int32_t event) { events.push_back(event); };
  struct Case {
    const char* text;
    bool confirmed;
    float value;
  };
  // The cases run in order on one slider, each starting from the value the last one left. 300 is
  // clamped to 200, the unconfirmed 50 and the empty text leave it there, abc and nan become 0,
  // and -5 is clamped to 0.
  const Case cases[] = {{"300", true, 200}, {"50", false, 200}, {"", true, 200},   {"abc", true, 0},
                        {"-5", true, 0},    {"nan", true, 0},   {"120", true, 120}};
  for (const Case& c : cases) {
    // The answer is scripted before the double click that opens the edit; Posted() then lets the
    // looper apply it.
    kit.ScriptTextEdit(c.text, c.confirmed);
    kit.Click(AtFraction(slider, 0.5f), 1, 2);
    kit.Posted();
    EXPECT_FLOAT_EQ(slider->Value(), c.value) << c.text;
  }
  ASSERT_EQ(kit.edits_shown.size(), std::size(cases));
  EXPECT_EQ(kit.edits_shown[0].rect.Width(), 64);
  EXPECT_EQ(kit.edits_shown[1].text, "200") << "the value under the format";
  // Five of the seven cases report a press. The unconfirmed and the empty text report nothing,
  // while -5 and nan do report, although the value stays 0.
  EXPECT_EQ(std::count(events.begin(), events.end(), kSliderEventPress), 5);
  events.clear();
  slider->SetValue(100, 3);
  kit.WheelAt(AtFraction(slider, 0.5f), 30);
  EXPECT_FLOAT_EQ(slider->Value(), 120);  // 30 / 300 of the range
  EXPECT_EQ(events, std::vector<int32_t>{kSliderEventPress});
}

TEST(LabeledSlider, TypedValueForASliderThatWentAwayIsDropped) {
  ControlKit kit;
  UILabeledSlider* slider = AddSlider(kit, 0, 200);
  int events = 0;
  slider->event_function = [&](UILabeledSlider*, int32_t) { events++; };
  ControlTextEditDone close;
  // Keeps the edit's closing function instead of calling it, so the test decides when the edit
  // ends and on which thread. The lambda refers to locals of the test and is therefore taken out
  // again before they go.
  SetControlTextEditFunction(
      [&](UIWindowBase*, const PRect&, const char*, ControlTextEditDone done) {
        close = std::move(done);
        return true;
      });
  kit.Click(AtFraction(slider, 0.5f), 1, 2);
  ASSERT_TRUE(close);
  ASSERT_TRUE(kit.window.Lock());
  // The slider goes while its edit is still open, so the value typed later has nobody left to
  // reach.
  kit.root->RemoveChild(slider, false);
  delete slider;
  kit.window.Unlock();
  std::thread closer([&] { close(PString("50"), true); });
  closer.join();
  kit.Posted();
  SetControlTextEditFunction(nullptr);
  EXPECT_EQ(events, 0);
}

// The overlay may close on any thread: the typed value is carried to the
// window's looper and applied there under the window lock, never beside a
// drawing thread or a drag.
TEST(LabeledSlider, TypedValueIsAppliedOnTheLooperUnderTheLock) {
  ControlKit kit;
  UILabeledSlider* slider = AddSlider(kit, 0, 200);
  // One entry for each notice, telling whether the thread that sent it held the window lock. The
  // check at the end thus asks for exactly one notice, with the lock held.
  std::vector<bool> locked;
  slider->event_function = [&](UILabeledSlider*, int32_t) {
    locked.push_back(kit.window.Locker().IsLockedByCaller());
  };
  ControlTextEditDone close;
  SetControlTextEditFunction(
      [&](UIWindowBase*, const PRect&, const char*, ControlTextEditDone done) {
        close = std::move(done);
        return true;
      });
  kit.Click(AtFraction(slider, 0.5f), 1, 2);
  ASSERT_TRUE(close);
  std::thread closer([&] { close(PString("50"), true); });
  closer.join();
  kit.Posted();
  SetControlTextEditFunction(nullptr);
  EXPECT_EQ(locked, std::vector<bool>{true});
  EXPECT_FLOAT_EQ(slider->Value(), 50);
}

// On an active slider these gestures would move the value or open the edit; a press at 0.9 would
// give 90.
TEST(LabeledSlider, PassiveBarIgnoresThePointer) {
  ControlKit kit;
  UILabeledSlider* bar = AddSlider(kit, 0, 100, kSliderPassive | kSliderNoValueText);
  bar->SetValue(40, 3);
  int events = 0;
  bar->event_function = [&](UILabeledSlider*, int32_t) { events++; };
  kit.Click(AtFraction(bar, 0.9f));
  kit.Click(AtFraction(bar, 0.9f), 1, 2);
  kit.WheelAt(AtFraction(bar, 0.9f), 50);
  EXPECT_EQ(bar->Value(), 40);
  EXPECT_EQ(events, 0);
  EXPECT_TRUE(kit.edits_shown.empty());
}

TEST(LabeledSlider, LooksDraw) {
  Colors colors;
  ControlKit kit(240, 200);
  UILabeledSlider* filled = AddSlider(kit, 0, 200, 0, nullptr, "Master Gain", "%.0f %%", 10);
  filled->SetValue(100, 3);
  UILabeledSlider* hue = AddSlider(kit, 0, 255, 0, nullptr, "Hue", "%.0f", 40);
  hue->look = kSliderLookHue;
  hue->look_saturation = 255;
  hue->look_brightness = 255;
  hue->SetValue(64, 3);
  UILabeledSlider* grey = AddSlider(kit, 0, 255, 0, nullptr, "Brightness", "%.0f", 70);
  grey->look = kSliderLookGrey;
  grey->SetValue(200, 3);
  UILabeledSlider* disabled = AddSlider(kit, 0, 200, 0, nullptr, "Master Gain", "%.0f %%", 100);
  // Label, format and value match the first slider, so a different fill at 0.1 comes from the
  // disabled look alone.
  disabled->SetValue(100, 3);
  disabled->SetEnabled(false);
  UILabeledSlider* passive =
      AddSlider(kit, 0, 100, kSliderPassive | kSliderNoValueText, nullptr, nullptr, "%.0f", 130);
  passive->SetBarColors(0xffff0000, 0xff00dd00);
  passive->SetSideTexts("70% used", nullptr, "30% free");
  // 70 on a range of 0 to 100 puts the border at 0.7, between the samples taken at 0.2 and 0.8.
  passive->SetValue(70, 3);
  EXPECT_EQ(filled->ShownText(), "Master Gain: 100 %");
  EXPECT_EQ(disabled->ShownText(), "Master Gain") << "only the faded label";
  kit.Render();
  kit.SavePng("labeled_sliders");

  const auto at = [&](UILabeledSlider* s, float fraction, float dy) {
    const PRect f = s->Frame();
    return kit.Pixel(int32_t(f.left + fraction * f.Width()), int32_t(f.top + dy));
  };
  const uint32_t selected = ResolveControlColor(0xe50000);
  EXPECT_TRUE(PixelNear(at(filled, 0.1f, 2), selected, 2)) << ColorText(at(filled, 0.1f, 2));
  EXPECT_FALSE(PixelNear(at(filled, 0.9f, 2), selected, 2)) << "right of the knob";
  // Hue: red at the left, then through the spectrum; the knob marker black.
  EXPECT_TRUE(PixelNear(at(hue, 0.01f, 2), 0xffff0000, 24)) << ColorText(at(hue, 0.01f, 2));
  EXPECT_FALSE(PixelNear(at(hue, 0.5f, 2), 0xffff0000, 24));
  const PRect hf = hue->Frame();
  // The marker's column: 200 * 64 / 255 is about 50.2, adding 0.4 and flooring gives 50, and the 1
  // px inset makes it left + 51.
  const int32_t knob_x = int32_t(hf.left + 1 + std::floor(hf.Width() * 64.0f / 255 + 0.4f));
  EXPECT_TRUE(PixelNear(kit.Pixel(knob_x, int32_t(hf.top + 2)), 0xff000000));
  // Grey: dark to light.
  EXPECT_LT(at(grey, 0.05f, 2) & 0xff, at(grey, 0.95f, 2) & 0xff);
  // Disabled: the fill at half alpha is lighter than the enabled one.
  EXPECT_FALSE(PixelNear(at(disabled, 0.1f, 2), selected, 2));
  // Passive: red used part, green free part.
  EXPECT_TRUE(PixelNear(at(passive, 0.2f, 2), 0xffff0000, 2));
  EXPECT_TRUE(PixelNear(at(passive, 0.8f, 2), 0xff00dd00, 2));
}
