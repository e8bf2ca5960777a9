/*
 * Declares a clickable view that holds an expanded state and applies it to another view, with an
 * optional link to an integer of the caller's.
 */
#pragma once

#include <cstdint>

#include "ui/view/UIView.h"

class PBitmap;
class PFont;

// A small square disclosure toggle that shows and hides a target view.
class UIImageToggle : public UIView {
 public:
  UIImageToggle(UIView* target, bool expanded, int32_t* bound_state, PFont* font);

  void SetTarget(UIView* target, bool expanded, int32_t* bound_state);
  void SetExpanded(bool expanded);
  bool IsExpanded() const { return fExpanded != 0; }
  UIView* Target() const { return fTarget; }

  void Draw(PBitmap& canvas) override;
  void MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) override;

 private:
  void Apply();

  UIView* fTarget = nullptr;
  uint8_t fExpanded = 0;
  // Held by pointer, so the caller's variable has to stay alive as long as it is bound.
  int32_t* fBoundState = nullptr;
  PBitmap* fOpenIcon = nullptr;
  PBitmap* fClosedIcon = nullptr;
};
