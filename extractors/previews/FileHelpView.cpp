/*
 * Builds a horizontal box for an entry, with its icon first when one can be had and a formatted
 * text label after it, spaced by the scaled interface font size.
 */
#include "extractors/previews/FileHelpView.h"

#include <cmath>

#include "filemanager/model/FileEntry.h"
#include "filemanager/model/FileInfoText.h"
#include "filemanager/model/Folder.h"
#include "filemanager/model/FolderStore.h"
#include "graphics/raster/ColorRoles.h"
#include "graphics/text/PFontManager.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UIImageView.h"
#include "ui/view/UIView.h"

namespace {
constexpr int32_t kHorizontalBox = 1;
}  // namespace

UIView* MakeFileHelpView(const FileEntry* entry) {
  if (!entry) return nullptr;
  const float unit = float(PFontManager::ScaledFontSize(1));
  // Rounded down to whole pixels: a unit of 13 gives insets of 6.
  const float margin = std::floor(unit / 2);
  UIView* box = new UIView(kHorizontalBox, "file_help", 0, 0);
  box->SetInsets(margin, margin, margin, margin);
  // The icon cache keeps its bitmaps for the program's life, so the view
  // only borrows the one it shows.
  if (entry->owner && entry->owner->store && entry->record) {
    // An entry without an owner, store or record, or with no icon in the store, still gets its
    // box, holding the label alone.
    if (PBitmap* icon =
            entry->owner->store->GetEntryIcon(entry->name, entry->flags, 4 * unit, entry->record))
      box->AddChild(UIImageView::UIImageViewSized(icon, false));
  }
  box->AddChild(
      UILabel::UILabelWithString(FormatFileInfoPopup(*entry), nullptr, kRoleNormalText, false));
  return box;
}
