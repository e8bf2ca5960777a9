#pragma once

#include "ui/view/UIView.h"

// A view filled with one colour or colour role (resolved at each paint).
// Windows use it as their first root view and for flashed rectangles.
class UIColorFill : public UIView {
 public:
  explicit UIColorFill(uint32_t color, uint32_t flags = kViewDraws);
  void Draw(PBitmap& canvas) override;
  uint32_t Color() const { return fColor; }
  void SetColor(uint32_t color);

 private:
  uint32_t fColor;
};

// What a window needs of a pop-over panel anchored by its pointer.
class UIPointerAnchor {
 public:
  virtual ~UIPointerAnchor() = default;
  // The pointer tip relative to the panel's left-top.
  virtual PPoint PointerTip() const = 0;
  // 0 to 3, or -1 without a pointer.
  virtual int32_t PointerSide() const = 0;
  virtual void MovePointerY(float dy) = 0;
};
