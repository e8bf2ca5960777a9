#pragma once

#include "ui/controls/UIPanels.h"
#include "ui/view/UIPointerAnchor.h"

// A background panel filled with one colour or colour role, with the view
// flags given (the panel's drawing flag always set).
class UIColorFill : public UIBackgroundPanel {
 public:
  explicit UIColorFill(uint32_t color, uint32_t flags = kViewDraws) : UIBackgroundPanel(color, 0) {
    SetFlags(flags | kViewDraws);
    SetFrameDirect(PRect(0, 0, 1, 1));
  }
};
