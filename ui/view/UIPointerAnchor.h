#pragma once

#include <cstdint>

#include "framework/support/PPoint.h"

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
