/*
 * Declares a list row that adds an optional image and four literal ARGB colours to the text row it
 * derives from. The colours are full values rather than role ids, and the image is handed over
 * together with its ownership and placement.
 */
#pragma once

#include <cstdint>

#include "framework/support/PPoint.h"
#include "framework/support/PRect.h"
#include "ui/controls/UIListItem.h"
#include "ui/controls/detail/UIOwnedTextListItem.h"

class PBitmap;
class PStyledText;

// A row drawn in fixed ARGB colours with an optional image before the text;
// the image is also its drag image.
class UIFixedColorListItem : public UIOwnedTextListItem {
 public:
  UIFixedColorListItem(const char* text, PBitmap* image, bool adopt, float placement);
  ~UIFixedColorListItem() override;

  void SetColors(uint32_t text, uint32_t selected_text, uint32_t background,
                 uint32_t selected_background);
  void SetImage(PBitmap* image, bool adopt, float placement);
  PBitmap* Image(bool* owned, float* placement) const;
  using UIOwnedTextListItem::TextOffset;

  void Draw(PBitmap& canvas) override;
  void ComputePreferredSize() override;
  bool MakeDragImage(PBitmap* image, bool* owns_pixels, PPoint* offset, PPoint point) override;

 private:
  PRect ImageRect() const;
  void FreeImage();

  uint32_t fTextColor = 0xff000000, fSelectedTextColor = 0xff000000;
  uint32_t fBackgroundColor = 0xffffffff, fSelectedBackgroundColor = 0xffd2d2d2;
  PBitmap* fImage = nullptr;
  // Must change together with fImage: a stale flag would free a caller's image or leak an adopted
  // one.
  bool fImageOwned = false;
  float fPlacement = 0;
};
