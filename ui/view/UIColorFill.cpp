/*
 * Fills the view's frame with the stored colour word at each Draw; SetColor asks for a repaint
 * only when that word differs.
 */
#include "ui/view/UIColorFill.h"

#include "graphics/raster/Blits.h"
#include "graphics/raster/ColorMath.h"

UIColorFill::UIColorFill(uint32_t color, uint32_t flags)
    : UIView(PRect(0, 0, 1, 1), nullptr, flags | kViewDraws, 1, 6000, 1, 6000, 0, 0),
      fColor(color) {}

void UIColorFill::Draw(PBitmap& canvas) {
  FillRect(canvas, Frame(), 0, ResolveColorWord(fColor));
}

void UIColorFill::SetColor(uint32_t color) {
  if (color == fColor) return;
  fColor = color;
  Invalidate(false);
}
