/*
 * Declares a list row that combines the text of its base with one embedded view. The base's
 * protected SetFont and TextOffset are made public here, so outside code can restyle the text and
 * line things up with it.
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

// A row with an embedded view in front of its text.
class UITextViewListItem : public UIOwnedTextListItem {
 public:
  UITextViewListItem(const char* text, UIView* view);

  using UIOwnedTextListItem::SetFont;
  void SetColors(int32_t text, int32_t selected_text, int32_t background,
                 int32_t selected_background);
  float MinimumWidth() const;
  UIView* EmbeddedView() const { return fView; }
  using UIOwnedTextListItem::TextOffset;

  void Draw(PBitmap& canvas) override;
  void ComputePreferredSize() override;

 private:
  // Null until a view is set, so check it before use.
  UIView* fView = nullptr;
  int32_t fTextColor = kRoleListText, fSelectedTextColor = kRoleListTextOnSelection;
  int32_t fBackgroundColor = kRoleListBackground,
          fSelectedBackgroundColor = kRoleListSelectionActive;
};
