#pragma once

#include <cstdint>
#include <functional>
#include "graphics/raster/ColorRoles.h"

class UIButton;
class UIListView;
class UIView;

// The frame the list pages of the settings share: a background panel with
// the "collapse all" and "expand all" buttons over the scroll view
// "prefscroller" around a list. The page owns the list.
struct ListPage {
  UIView* page = nullptr;
  UIListView* list = nullptr;
};
ListPage MakeListPage();

// A small flat icon button of the pages (0.75 of the line height).
UIButton* IconButton(uint32_t code, const char* name, const char* help,
                     std::function<void(UIButton*)> action);

// Colour roles and settings shared by the pages.
constexpr uint32_t kRolePageNoteText = kRoleNormalText;
constexpr uint32_t kPageCaptionColor = kRoleLabel;  // the group boxes' caption style
constexpr int32_t kPagePathFieldFlags = 195;
