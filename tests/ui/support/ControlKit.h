#pragma once

// The shared kit of the control tests, on top of the headless TestWindow:
// - a root view with the controls under test, laid out by the test;
// - scripted pointer steps (press, move, release, wheel) routed through the
//   window as its event dispatch would, with the pointer state that
//   UIWindowBase::GetMouse reports kept in step;
// - a scripted menu chooser installed through UIMenu::SetPopUpFunction that
//   records every menu shown (point, labels) and answers from a queue of
//   choices, recording item rectangles as a real pop-up would;
// - a scripted text-edit overlay for the controls that open one;
// - the window's virtual clock (window.clock) behind every delay and
//   repeat: RunHeld() drives a press that blocks in a repeat loop;
// - the messages the controls post to their owner, captured after the
//   window's looper has handled everything queued (Posted());
// - drawing into the canvas, PNG snapshots under artifacts/ and
//   sampled-pixel assertions.
//
// One kit at a time (the menu chooser and text editor are process-wide).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/app/PMessage.h"
#include "framework/support/PPoint.h"
#include "framework/support/PRect.h"
#include "tests/ui/support/TestWindow.h"

class UIMenu;
class UIView;

class ControlKit {
 public:
  // One shown menu, as the chooser saw it.
  struct ShownMenu {
    PPoint point;
    UIMenu* menu = nullptr;  // valid only while its owner keeps it
    std::vector<std::string> labels;
    std::vector<bool> marked;
    std::vector<bool> enabled;
    int32_t chosen = -1;  // index in the menu, -1 dismissed
  };
  // One opened text edit.
  struct ShownEdit {
    PRect rect;
    std::string text;
  };
  // One pointer step of a script.
  struct Step {
    enum Kind { kPress, kMove, kRelease, kWheel } kind;
    PPoint point;
    int32_t buttons = 1;
    int32_t clicks = 1;
    int32_t modifiers = 0;
    float delta = 0;
    PMessage* drag = nullptr;
  };
  static Step Press(PPoint p, int32_t buttons = 1, int32_t clicks = 1, int32_t modifiers = 0) {
    return {Step::kPress, p, buttons, clicks, modifiers};
  }
  static Step Move(PPoint p, PMessage* drag = nullptr) {
    Step s{Step::kMove, p};
    s.drag = drag;
    return s;
  }
  static Step Release(PPoint p) { return {Step::kRelease, p}; }
  static Step Wheel(PPoint p, float delta) {
    Step s{Step::kWheel, p};
    s.delta = delta;
    return s;
  }

  explicit ControlKit(int32_t width = 400, int32_t height = 300);
  ~ControlKit();
  ControlKit(const ControlKit&) = delete;
  ControlKit& operator=(const ControlKit&) = delete;

  // Adds the view to the root, measures it and places it at the frame (a
  // frame without size takes the view's preferred size at the left-top).
  template <class V>
  V* Add(V* view, PRect frame = PRect(0, 0, 0, 0)) {
    AddView(view, frame);
    return view;
  }
  void AddView(UIView* view, PRect frame);

  // --- Pointer ---
  void PressAt(PPoint p, int32_t buttons = 1, int32_t clicks = 1, int32_t modifiers = 0);
  void MoveTo(PPoint p, PMessage* drag = nullptr);
  void ReleaseAt(PPoint p);
  void WheelAt(PPoint p, float delta);
  void Click(PPoint p, int32_t buttons = 1, int32_t clicks = 1, int32_t modifiers = 0);
  void Run(const std::vector<Step>& steps);
  uint32_t HeldButtons() const { return fHeld; }
  // Presses at the point on a helper thread (the press may block in a
  // repeat loop that reads the pointer and sleeps on the virtual clock, or
  // pause before a callback); each time that thread sleeps, `keep_holding`
  // gets the virtual µs since the press and answers whether the button
  // stays held; the clock then advances by `step` (the loop's sleep).
  // Returns when the press has returned.
  void RunHeld(PPoint p, int32_t buttons, const std::function<bool(int64_t elapsed)>& keep_holding,
               int64_t step = 10000, int32_t modifiers = 0);

  // --- Posted messages ---
  // Everything posted to the owner so far (the looper's queue is drained
  // first); ClearPosted forgets them.
  std::vector<PMessage> Posted();
  void ClearPosted();

  // --- Menus ---
  // Queues answers for the next menus shown: an index (-1 dismisses), or
  // the first item with the label.
  void ChooseIndex(int32_t index);
  void ChooseLabel(const std::string& label);
  void DismissMenu() { ChooseIndex(-1); }
  std::vector<ShownMenu> menus_shown;
  // Height of each item in the recorded item rectangles.
  float menu_row_height = 20;

  // --- Text edits ---
  // The next overlay closes at once with this text, committed or not.
  void ScriptTextEdit(const std::string& text, bool commit);
  std::vector<ShownEdit> edits_shown;

  // --- Drawing ---
  // Redraws the whole window (after any pending layout) and returns the
  // canvas; `background` is painted first.
  PBitmap& Render(uint32_t background = 0xff202020);
  // artifacts/<name>.png (the name without ".png")
  std::string SavePng(const std::string& name) { return window.SavePng(name); }
  uint32_t Pixel(int32_t x, int32_t y) const { return window.Pixel(x, y); }

  TestWindow window;
  UIView* root = nullptr;

 private:
  struct Choice {
    int32_t index = -1;
    std::string label;
  };
  struct EditScript {
    std::string text;
    bool commit;
  };
  std::vector<Choice> fChoices;
  std::vector<EditScript> fEdits;
  uint32_t fHeld = 0;
};

// The font manager with the built-in faces, "system" mapped to Roboto and
// the view layer's text hooks installed; once per process (the kit calls it).
void StartControlFonts();

// Whether the pixel's four channels each lie within `tolerance` of the
// expected colour.
::testing::AssertionResult PixelNear(uint32_t actual, uint32_t expected, int32_t tolerance = 0);
// Each channel of a colour, for messages.
std::string ColorText(uint32_t color);
// The what code as text ('Butt').
std::string WhatText(uint32_t what);
