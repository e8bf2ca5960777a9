#pragma once

#include <cstdint>

#include "graphics/raster/ColorRoles.h"
#include "ui/controls/UIListItem.h"
#include "ui/controls/detail/UIOwnedTextListItem.h"

class PBitmap;
class PStyledText;

// A row with a text and a second text at a fixed column (column ≥ 1) or on
// a second line (column < 1).
class UITwoTextListItem : public UIOwnedTextListItem {
 public:
  UITwoTextListItem(const char* text, const char* second_text, float column);
  ~UITwoTextListItem() override;

  void SetColors(int32_t text, int32_t second_text, int32_t selected_text);
  using UIOwnedTextListItem::TextOffset;
  float SecondLineOffset() const { return fSecondLineOffset; }

  void Draw(PBitmap& canvas) override;
  void ComputePreferredSize() override;

 private:
  PStyledText* fSecondText;
  int32_t fTextColor = kRoleListText, fSecondColor = kRoleListText,
          fSelectedColor = kRoleListTextOnSelection;
  int32_t fBackgroundColor = kRoleListBackground,
          fSelectedBackgroundColor = kRoleListSelectionActive;
  float fSecondLineOffset = 0;
  float fColumn;
};
