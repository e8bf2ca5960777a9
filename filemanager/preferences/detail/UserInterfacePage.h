#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "framework/support/PString.h"
#include "ui/controls/UIPanels.h"

class Application;
class ColorManager;
class UIListView;
class UIColorRefControl;
class UIMenuField;

// The page "User Interface": the theme, every colour role and shape metric
// of the global colour table, and the UI font size. Colour and metric edits
// act at once; the font size at the next start. Looper thread of its window.
class UserInterfacePage : public UIBackgroundPanel {
 public:
  explicit UserInterfacePage(Application* app);

  // After a theme change: every colour row re-reads its role, every metric
  // menu marks the role's value.
  void Refresh();
  // Loads a theme file into the colour table and refreshes the rows.
  status_t ImportTheme(const PString& path);
  // Writes the colour table to the path, ".QuTheme" appended when missing.
  status_t ExportTheme(const PString& path);
  // The font-size buttons' action: stores the size and asks for a restart.
  void ChooseFontSize(float delta);

  UIListView* List() const { return list_; }
  // The metric menu of a role (0xRRffff), or null.
  UIMenuField* MetricField(uint32_t role) const;

 private:
  Application* app_;
  UIListView* list_ = nullptr;
  float column_ = 0;
  std::vector<std::pair<UIColorRefControl*, int32_t>> color_rows_;  // owned by the list
  std::vector<std::pair<UIMenuField*, uint32_t>> metric_fields_;    // the same
};

// The theme file path an export writes to.
PString ThemeExportPath(const PString& chosen);

UIView* BuildUserInterfacePage(Application* app);
