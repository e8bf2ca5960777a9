#pragma once

#include <cstdint>

#include "framework/support/PString.h"

class FolderSettings;

// What the file model asks of the application: the persistent display
// settings that a column's "use the global setting" falls back on, and the
// column presets. The application installs its own; until then (and in
// tools and tests) the defaults below answer.
//
// Read from any thread; an implementation returns plain values.
class ModelSettings {
 public:
  static constexpr const char* kDefaultFolderInfoTemplate = "{Folders} folders, {Files} files";
  static constexpr int64_t kDefaultDragOverMenusWait = 500000;

  virtual ~ModelSettings() = default;

  virtual int32_t UseSIForSizes() const { return 0; }
  virtual uint8_t SizeFormat() const { return 1; }
  virtual bool SizeUseCommas() const { return true; }
  virtual bool SizeUseBForBytes() const { return true; }
  virtual uint8_t DateFormat() const { return 1; }
  virtual bool ReadFoldersSizes() const { return true; }
  // The Info text template of folders ({Folders}, {Files}, ...).
  virtual PString FolderInfoTemplate() const { return PString(kDefaultFolderInfoTemplate); }
  // Microseconds a drag rests over a tab, place or menu button before the
  // button acts as if clicked.
  virtual int64_t DragOverMenusWait() const { return kDefaultDragOverMenusWait; }
  // "content_font_size": the text previews' font size (0 = the list's).
  virtual float ContentFontSize() const { return 0; }
  // "vertical_zoom_all_equally": every row takes the header's zoomed height,
  // not only rows with a content preview.
  virtual bool VerticalZoomAllEqually() const { return false; }
  // "hidden_files_option", "system_files_option": 0 leave out, 1 show, 2
  // show in their colour; "display_icons": entry icons in Name columns.
  virtual uint8_t HiddenFilesOption() const { return 0; }
  virtual uint8_t SystemFilesOption() const { return 0; }
  virtual bool DisplayIcons() const { return true; }
  // The column preset of that name, or null when it has no headers.
  virtual FolderSettings* FindAutoColumnsPreset(const char* name) const { return nullptr; }
};

// The installed settings (never null). Install null to go back to the
// defaults. The object stays the caller's and must outlive its use.
const ModelSettings& GetModelSettings();
void SetModelSettings(const ModelSettings* settings);
