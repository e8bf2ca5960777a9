/*
 * Declares a list row that adds colours for the normal and selected states and an optional second
 * view to the text row it derives from. It also makes the base's protected SetFont public, so the
 * font can be changed after construction.
 */
#pragma once

#include <cstdint>

#include "graphics/raster/ColorRoles.h"
#include "ui/controls/UIListItem.h"
#include "ui/controls/detail/UIOwnedTextListItem.h"

class PBitmap;
class PFont;
class PStyledText;
class UIView;

// A row with one text in a given font and colour and an optional detail view
// below it.
class UIStyledTextListItem : public UIOwnedTextListItem {
 public:
  UIStyledTextListItem(const char* text, PFont* font, int32_t color);

  using UIOwnedTextListItem::SetFont;
  void SetTextColors(int32_t normal, int32_t selected);
  void SetBackgroundColors(int32_t normal, int32_t selected);
  void SetDetailView(UIView* view);
  UIView* DetailView() const { return fDetailView; }
  float TextBlockHeight() const { return fBlockHeight; }

  void Draw(PBitmap& canvas) override;
  void ComputePreferredSize() override;
  void HelpRequested(PPoint point) override;

 private:
  // Has no default value, unlike the other colours, so each constructor must set it.
  int32_t fTextColor;
  int32_t fSelectedTextColor = kRoleListTextOnSelection;
  int32_t fBackgroundColor = kRoleListBackground,
          fSelectedBackgroundColor = kRoleListSelectionActive;
  float fBlockHeight = 0;
  UIView* fDetailView = nullptr;
};
