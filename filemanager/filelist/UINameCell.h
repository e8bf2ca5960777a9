#pragma once

#include <cstdint>
#include <memory>

#include "filemanager/filelist/UIListCells.h"
#include "filemanager/model/FileIcon.h"
#include "framework/support/FourCC.h"
#include "graphics/raster/ColorRoles.h"

class PBitmap;
struct TimerEntry;

// Colour roles of hidden and system entries in Name columns.
// A Name column's hidden or system mode that shows the entry in its colour.
constexpr uint8_t kShowInColor = 2;
// Bit 7 of a column's icons mode: the application's "display_icons" decides.
constexpr uint8_t kIconsModeGlobal = 0x80;

// The cell of a Name column: the entry's icon and name, hidden and system
// entries in their colours, cut entries at half opacity; a slow second
// click on the name of a selected row renames the entry in place through
// the undoable file operations.
//
// Looper thread under the window lock. The click timer fires on the
// window's timer thread and only posts to the looper; the overlay's
// completion comes from the main thread and is posted the same way, so the
// cell and its entry are touched only on the looper, and only while the
// cell is still in its window.
class UINameCell : public UIListCell {
 public:
  static constexpr int32_t kRenameTimerId = FrameworkTag("fnov");
  static constexpr int64_t kRenameDelay = 250000;
  // A name starts this far right of the text x when no icon is drawn.
  static constexpr float kNameStartWithoutIcon = 26;
  // Icon width + this when an icon is drawn.
  static constexpr float kNameStartAfterIcon = 20;
  static constexpr float kIconGap = 10;
  static constexpr int32_t kMaxEditCharacters = 4095;

  UINameCell();
  ~UINameCell() override;

  void AddedToParent() override;
  void DetachedFromWindow() override;
  void Draw(PBitmap& canvas) override;
  void MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) override;

  // Lays the text-entry overlay over the name now.
  void StartRename();
  // Opens the rename-multiple dialog for the list that holds the row.
  void RenameMultiple();
  // The overlay's completion (looper thread): renames the entry when the
  // edit was confirmed with a new, non-empty text.
  void CommitRename(const PString& text, bool confirmed);

  bool RenamePending() const { return fRenameTimer != nullptr; }
  // Where the name starts inside the cell, as last drawn.
  float NameX() const { return fTextX; }
  // The colour the name was last drawn in.
  uint32_t LastColor() const { return fLastColor; }
  const PBitmap* Icon() const { return fIcon; }

 private:
  bool IconsShown() const;
  uint8_t ResolvedMode(uint8_t column_mode, bool hidden) const;
  uint32_t NameColor() const;
  void CancelRenameTimer();
  // The x (inside the cell) from which a click may start a rename.
  float RenameStart() const;
  // Chooses the icon and where the name starts (fIcon, fTextX), as drawn;
  // false when no icon is shown.
  bool PlaceIconAndText();

  PString fDrawnName;
  float fIconSize = -1;
  float fTextX = 0;
  TimerEntry* fRenameTimer = nullptr;
  PBitmap* fIcon = nullptr;  // the icon cache's
  FileIcon fIconInfo;
  uint32_t fLastColor = 0;
};
