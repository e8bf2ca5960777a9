/*
 * Drives controls inside a headless window by script and records what they do in return. The
 * constructor prepares fonts and colours, sets a plain root view, starts the window's looper and
 * installs process-wide hooks for pop-up menus and text edits; the destructor takes the hooks out
 * again. Pointer calls first update the state the window reports and then route the event, so a
 * control that polls the pointer agrees with the event it got. The hooks take queued answers in
 * order, which means a test queues its choices and edits before the press that needs them.
 */
#include "tests/ui/support/ControlKit.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <thread>

#include "graphics/text/PFontManager.h"
#include "tests/ui/support/UIColorFill.h"
#include "ui/color/ColorManager.h"
#include "ui/controls/UIControlSupport.h"
#include "ui/menu/UIMenu.h"
#include "ui/view/UIFontTextHooks.h"
#include "ui/view/UIView.h"

void StartControlFonts() {
  // The static local's initialiser runs once per process, even with concurrent callers, so each
  // later kit passes straight through.
  static const bool started = [] {
    StartTestFonts();
    InstallFontTextHooks();
    return true;
  }();
  (void)started;
}

ControlKit::ControlKit(int32_t width, int32_t height) : window(width, height) {
  StartControlFonts();
  ColorManager::Init(nullptr, nullptr);
  root = new UIColorFill(0xff202020);
  window.SetRootView(root, false, true, false);
  root->SetFrameDirect(PRect(0, 0, float(width), float(height)));
  // The looper handles what the controls post (and the tasks they queue).
  window.PLooper::Run();

  // This hook and the text-edit hook below capture this, so they must not outlive the kit; the
  // destructor clears both before anything else.
  UIMenu::SetPopUpFunction([this](UIWindowBase*, PPoint point, UIMenu* menu, void*) {
    ShownMenu shown;
    shown.point = point;
    shown.menu = menu;
    std::vector<PRect> rects;
    for (int32_t i = 0; i < menu->CountItems(); i++) {
      UIMenuItem* item = menu->ItemAt(i);
      shown.labels.push_back(item->Label());
      shown.marked.push_back(item->IsMarked());
      shown.enabled.push_back(item->IsEnabled());
      // Rows stack down from the pop-up point: with the default height of 20 and a point of (50,
      // 100), item 2 covers y 140 to 160 and x 50 to 150.
      rects.push_back(PRect(point.x, point.y + float(i) * menu_row_height, point.x + 100,
                            point.y + float(i + 1) * menu_row_height));
    }
    if (menu->NativeMenu()) menu->NativeMenu()->SetItemRects(rects);
    // With no queued choice the index stays -1, so the menu counts as dismissed and the hook
    // returns 0.
    int32_t index = -1;
    if (!fChoices.empty()) {
      const Choice choice = fChoices.front();
      fChoices.erase(fChoices.begin());
      index = choice.index;
      // A label overrides the index with its first match: a choice of {-1, "Copy"} against "Cut",
      // "Copy" gives 1. An unmatched label keeps -1 and so dismisses the menu.
      if (!choice.label.empty())
        for (int32_t i = 0; i < int32_t(shown.labels.size()); i++)
          if (shown.labels[size_t(i)] == choice.label) {
            index = i;
            break;
          }
    }
    shown.chosen = index;
    menus_shown.push_back(shown);
    UIMenuItem* item = index >= 0 ? menu->ItemAt(index) : nullptr;
    return item ? item->command_id : 0;
  });

  SetControlTextEditFunction(
      [this](UIWindowBase*, const PRect& rect, const char* text, ControlTextEditDone done) {
        edits_shown.push_back({rect, text});
        // Without a script the edit is only recorded and done is not called.
        if (fEdits.empty()) return true;
        const EditScript script = fEdits.front();
        // The script is copied and removed before done runs, so an edit opened from within done
        // takes the next script, not this one again.
        fEdits.erase(fEdits.begin());
        done(PString(script.text.c_str()), script.commit);
        return true;
      });
}

ControlKit::~ControlKit() {
  UIMenu::SetPopUpFunction(nullptr);
  SetControlTextEditFunction(nullptr);
  // The controls go while the window's clock and looper still exist.
  Posted();
  if (window.Lock()) {
    root->RemoveAllChildren(false, true);
    window.Unlock();
  }
  ColorManager::Shutdown(nullptr);
}

// The view is measured before its size is chosen. If either side of the frame is zero or negative,
// both width and height come from the preferred size. When the window can't be locked, the view is
// not added.
void ControlKit::AddView(UIView* view, PRect frame) {
  if (!window.Lock()) return;
  root->AddChild(view);
  view->ComputePreferredSize();
  float w = frame.Width(), h = frame.Height();
  if (w <= 0 || h <= 0) view->GetPreferredSize(&w, &h);
  view->MoveTo(frame.LeftTop(), false);
  view->ResizeTo(w, h, false);
  view->Layout(w, h);
  window.Unlock();
}

// --- Pointer ---

void ControlKit::PressAt(PPoint p, int32_t buttons, int32_t clicks, int32_t modifiers) {
  // The pointer state and a move come before the press, so a control that polls the mouse while
  // handling it already sees the button held.
  fHeld = uint32_t(buttons);
  window.SetPointer(p, fHeld);
  window.RouteMouseMoved(p, nullptr);
  if (clicks <= 1) {
    window.RouteMouseDown(p, modifiers, clicks, buttons);
    return;
  }
  // The window counts clicks itself (a first press is always a single
  // click): a scripted multi-click goes to the view under the point with
  // its count, and the view gets the release as after a routed press.
  if (!window.Lock()) return;
  UIView* target = window.FindTarget(p, false, true);
  window.SetMouseDownView(target);
  if (target) target->DispatchMouseDown(p, buttons, clicks, modifiers);
  window.Unlock();
}

// The held buttons stay in the reported state, so a move between PressAt and ReleaseAt reads as a
// drag.
void ControlKit::MoveTo(PPoint p, PMessage* drag) {
  window.SetPointer(p, fHeld);
  window.RouteMouseMoved(p, drag);
}

void ControlKit::ReleaseAt(PPoint p) {
  fHeld = 0;
  window.SetPointer(p, 0);
  window.RouteMouseUp(p);
}

void ControlKit::WheelAt(PPoint p, float delta) {
  window.SetPointer(p, fHeld);
  window.RouteWheel(p, 0, delta);
}

void ControlKit::Click(PPoint p, int32_t buttons, int32_t clicks, int32_t modifiers) {
  PressAt(p, buttons, clicks, modifiers);
  ReleaseAt(p);
}

void ControlKit::Run(const std::vector<Step>& steps) {
  for (const Step& s : steps) {
    switch (s.kind) {
      case Step::kPress:
        PressAt(s.point, s.buttons, s.clicks, s.modifiers);
        break;
      case Step::kMove:
        MoveTo(s.point, s.drag);
        break;
      case Step::kRelease:
        ReleaseAt(s.point);
        break;
      case Step::kWheel:
        WheelAt(s.point, s.delta);
        break;
    }
  }
}

// The press runs on its own thread because it may block on the virtual clock, which this thread
// then moves on. If the press keeps sleeping, a keep_holding of elapsed < 30000 with the default
// step is asked at 0, 10000, 20000 and 30000; the last answer lifts the button.
void ControlKit::RunHeld(PPoint p, int32_t buttons,
                         const std::function<bool(int64_t)>& keep_holding, int64_t step,
                         int32_t modifiers) {
  const int64_t start = window.clock.SystemTime();
  std::atomic<bool> done{false};
  std::thread presser([&] {
    PressAt(p, buttons, 1, modifiers);
    done = true;
  });
  bool holding = true;
  while (!done) {
    // A wait that finds no sleeper goes back to test done, since the press may have returned
    // without sleeping again.
    if (!window.clock.WaitForSleepers(1, 20)) continue;
    // The button is lifted before the clock advances, so the woken loop reads the release on its
    // next poll. Once holding is false, keep_holding is not asked again.
    if (holding && !keep_holding(window.clock.SystemTime() - start)) {
      holding = false;
      fHeld = 0;
      window.SetPointer(p, 0);
    }
    window.clock.Advance(step);
    // Let every sleeper the step woke run on (to its next sleep or its end)
    // before looking for sleepers again.
    window.clock.WaitForDueSleepers();
  }
  presser.join();
  // A press that returned while still held gets its button lifted here. Only the pointer state
  // changes: no mouse-up is routed to the window.
  if (holding) {
    fHeld = 0;
    window.SetPointer(p, 0);
  }
}

// --- Messages ---

std::vector<PMessage> ControlKit::Posted() {
  std::promise<void> drained;
  std::future<void> future = drained.get_future();
  // The lambda goes through the looper behind the work already queued, so its signal means that
  // work has been handled.
  window.RunLambda([&drained] { drained.set_value(); });
  future.wait_for(std::chrono::seconds(10));
  return window.owner.Messages();
}

void ControlKit::ClearPosted() {
  // Draining first keeps messages still in the queue from turning up after the clear.
  Posted();
  window.owner.Clear();
}

// --- Menus and edits ---

void ControlKit::ChooseIndex(int32_t index) {
  fChoices.push_back({index, ""});
}

void ControlKit::ChooseLabel(const std::string& label) {
  fChoices.push_back({-1, label});
}

void ControlKit::ScriptTextEdit(const std::string& text, bool commit) {
  fEdits.push_back({text, commit});
}

// --- Drawing ---

PBitmap& ControlKit::Render(uint32_t background) {
  // The cast relies on root still being the UIColorFill made in the constructor.
  static_cast<UIColorFill*>(root)->SetColor(background);
  window.InvalidateAll();
  window.Render();
  return window.canvas;
}

::testing::AssertionResult PixelNear(uint32_t actual, uint32_t expected, int32_t tolerance) {
  for (int shift = 0; shift < 32; shift += 8) {
    // Channels are compared as signed values so a difference can go below zero. For example,
    // 0xff202020 against 0xff232020 differs by 3 in one channel and fails at tolerance 2.
    const int32_t a = int32_t((actual >> shift) & 0xff);
    const int32_t e = int32_t((expected >> shift) & 0xff);
    if (a - e > tolerance || e - a > tolerance)
      return ::testing::AssertionFailure() << "pixel " << ColorText(actual) << " differs from "
                                           << ColorText(expected) << " by more than " << tolerance;
  }
  return ::testing::AssertionSuccess();
}

std::string ColorText(uint32_t color) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08x", color);
  return text;
}

std::string WhatText(uint32_t what) {
  std::string text;
  // The highest byte comes first, so 0x42757474 reads "Butt".
  for (int shift = 24; shift >= 0; shift -= 8) text += char((what >> shift) & 0xff);
  return text;
}
