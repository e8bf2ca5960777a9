#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "framework/support/PRect.h"
#include "framework/support/PString.h"
#include "ui/view/UIView.h"
#include "ui/window/UIWindowBase.h"

class FileHeader;
class FolderSettings;
class PStyledText;
class TabInfo;

// One column of the header: its title and the tab's record (not owned).
struct ListHeaderColumn {
  PString title;
  FileHeader* header = nullptr;
};

// Modifier bits of a press.
constexpr int32_t kModifierShift = 1, kModifierCtrl = 2, kModifierAlt = 4;
// Width of the zones at a column's edges that start a width drag.
constexpr float kColumnEdgeZone = 8;
constexpr int16_t kMinColumnWidth = 32;
// Filter enabled: bit 0 of a column's filter flags.
constexpr uint8_t kColumnFilterOn = 0x1;

// The column header of a tab's file list. It keeps (title, record) pairs of
// the tab's FolderSettings columns and writes sort, width and filter bytes
// straight into the records; it never sorts, filters or lays out rows
// itself: after every change it calls its owner's callback. Looper thread,
// under the window lock.
class UIListHeader : public UIView {
 public:
  static constexpr float kGhostOpacity = 0.5f;

  using ColumnFunction = std::function<void(UIListHeader*, int32_t column)>;
  using HeaderFunction = std::function<void(UIListHeader*)>;
  using ZoomFunction = std::function<void(UIListHeader*, float zoom)>;
  // Where a pop-up of the column options (a column) or of the columns
  // chooser (column -1) or presets menu opens.
  using PopUpFunction = std::function<void(UIListHeader*, int32_t column, PPoint anchor)>;

  explicit UIListHeader(FolderSettings* settings);
  ~UIListHeader() override;

  void AddColumn(const PString& title, FileHeader* header, int32_t index);
  void RemoveColumn(FileHeader* header);
  bool HasColumn(const char* name) const;
  FileHeader* HeaderByName(const char* name) const;
  void RemoveColumnByName(const char* name);
  int32_t CountColumns() const { return int32_t(fColumns.size()); }
  const ListHeaderColumn& ColumnAt(int32_t index) const { return fColumns[size_t(index)]; }

  // A column's width (past the end: the last one's); -1: all together.
  float ColumnWidth(int32_t index) const;
  int32_t FindColumnByKind(uint8_t kind) const;
  int32_t FindColumnByTagKind(uint16_t tag_kind) const;
  // In window coordinates; past the end the last column's, with no columns
  // the invalid rectangle.
  PRect ColumnRect(int32_t index) const;
  // The column under the point (-1 for none), with its rectangle.
  // The view's own hit test stays beside it (one argument).
  using UIView::HitTest;
  int32_t HitTest(PPoint point, PRect* rect) const;
  // The date and size formats the list's dates and sizes show in; the
  // global setting when the first matching column leaves it at 0.
  uint8_t DateFormat() const;
  uint8_t SizeFormat() const;
  void SetScrollOffset(float offset);
  float ScrollOffset() const { return fScrollOffset; }
  // The smallest width a width drag leaves a column.
  float MinimumWidth(int32_t index) const;
  int32_t Hovered() const { return fHovered; }
  FolderSettings* Settings() const { return fSettings; }
  // The presets button's and a zoom button's rectangles (window
  // coordinates; the zoom one invalid for a column without one).
  PRect PresetsRect() const;
  PRect ZoomRect(int32_t index) const;

  void Draw(PBitmap& canvas) override;
  void MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) override;
  void MouseMoved(PPoint point, int32_t transit, PMessage* drag) override;
  void MouseWheel(PPoint point, float delta, int32_t modifiers) override;
  void ComputePreferredSize() override;
  void HelpRequested(PPoint point) override {}

  ColumnFunction width_changed;
  ColumnFunction sort_changed;
  HeaderFunction columns_changed;
  HeaderFunction filter_changed;
  ZoomFunction zoom_changed;
  PopUpFunction open_column_options;
  PopUpFunction open_columns_chooser;
  PopUpFunction open_presets_menu;
  // The distinct tags of the tab's files (name and kind word), in the order
  // first met, without '_' names and "Content"; installed by the owner.
  using TagsFunction =
      std::function<void(UIListHeader*, std::vector<std::pair<PString, uint16_t>>* tags)>;
  TagsFunction collect_folder_tags;
  // The tab the header lists; installed by the owner only for tabs of a
  // folder (not of a special location), whose path selector the presets
  // pop-up then shows or hides.
  using TabFunction = std::function<TabInfo*(UIListHeader*)>;
  TabFunction get_current_tab;

 private:
  void ShowNotice(PPoint point, const char* text);
  void DragWidth(int32_t column, PPoint start);
  void DragColumn(int32_t column, PPoint start);
  // The picture of a column that follows a reorder drag, as a layer of the
  // window at the column's place; null when none could be shown.
  UIWindowBase::LayerRecord* ShowColumnGhost(int32_t column);
  void DragZoom(PPoint start);
  void SwapColumns(int32_t a, int32_t b);
  void CallColumnsChanged();
  int32_t EdgeColumn(PPoint point) const;

  FolderSettings* fSettings;
  std::vector<ListHeaderColumn> fColumns;
  std::unique_ptr<PStyledText> fTitle;
  int32_t fHovered = -1;
  float fTextInset = 0;
  float fTextBaseline = 0;
  float fLineHeight = 0;
  float fScrollOffset = 0;
  float fPresetsWidth = 0;
  float fPresetsTop = 0;
  float fZoomSize = 0;
  bool fDragging = false;
};
