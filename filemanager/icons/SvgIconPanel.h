#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "filemanager/model/FileIcon.h"
#include "framework/storage/PBuffer.h"
#include "framework/support/PString.h"
#include "graphics/raster/PBitmap.h"
#include "ui/controls/UIValueChoice.h"
#include "ui/view/UIView.h"

class FolderStore;
class UIButton;
class UIColorRefControl;
class UIImageView;
class UITextField;
class SvgIconBrowser;

// Icon colour choices: 0 the icon colour of the settings, 1 the file's own
// colours, anything else an ARGB colour ("Custom:" shows for 2 and above).
enum : int32_t {
  kIconColourSettings = 0,
  kIconColourOriginal = 1,
  kIconColourCustom = 2,
};
// The first custom colour offered when no opaque one was chosen before.
constexpr uint32_t kDefaultCustomIconColour = 0xffa08040;
// An overlay picked while it has no colour of its own gets this one.
constexpr uint32_t kDefaultOverlayColour = 0xff7fc9ff;
constexpr float kIconPreviewSize = 128.0f;
constexpr float kMinIconZoom = 0.05f;
constexpr float kMaxIconZoom = 3.0f;

// The editor of one custom icon: where it comes from (none, the desktop
// icon theme, an SVG file), its colour, an SVG overlay and a text, with a
// 128-pixel preview. The caller owns the icon and keeps the entry path (or
// the type's masks) alive; every change the user makes writes the icon at
// once and calls `changed`.
class SvgIconPanel : public UIView {
 public:
  enum : int32_t { kPickIcon = 0, kPickOverlay = 1 };
  enum : int32_t { kSourceNone = 0, kSourceSystem = 1, kSourceSelect = 2 };

  SvgIconPanel(FileIcon* icon, const char* path, uint32_t flags, FolderStore* store);
  ~SvgIconPanel() override;

  FileIcon* Icon() const { return icon_; }
  FolderStore* Store() const { return store_; }
  uint32_t Flags() const { return flags_; }
  const PBitmap* PreviewBitmap() const { return preview_bitmap_.get(); }
  // The entry path or masks moved (the caller keeps the new text alive).
  void SetEntryPath(const char* path) { path_ = path; }

  // The control actions, as the controls call them.
  void ChooseSource(int32_t source);
  void ChooseColour(int32_t choice);
  void SetIconColour(uint32_t argb);
  void RemoveOverlay();
  void SetOverlayColour(uint32_t argb);
  void RemoveText();
  void SetText(const PString& text);
  void SetTextColour(uint32_t argb);
  // Offsets and zoom as a drag reports them (the origins taken at the press).
  using UIView::MoveTo;
  void MoveTo(bool text, PPoint origin, PPoint pointer);
  void ZoomTo(bool text, float origin_y, float pointer_y);

  // The picker as a pop-over at the button; answers it (null without a window).
  UIView* OpenPicker(int32_t mode, UIButton* anchor);
  // The picker's close hook: restores the kind when nothing was picked.
  void PickerClosed(int32_t mode);
  // A file was chosen (the icon already holds it): the open picker closes
  // once the click or dialog that chose has ended, which runs the close
  // hook; without a picker the hook runs now. Under the window's lock.
  void FinishPick(int32_t mode);

  // Brings every control into line with the icon.
  void SyncControls();
  void Changed();

  std::function<void(SvgIconPanel*)> changed;
  // The setting the import dialog starts in, set to the icon folder while
  // empty (the application's last_svg_folder, which outlives the panel);
  // without one a value of this process is used.
  PString* import_folder = nullptr;
  bool picked = false;
  int32_t saved_kind = 0;
  SvgIconBrowser* open_picker = nullptr;  // while shown
  uint32_t last_custom_colour = 0;

  UIButton* source_buttons[3] = {};
  UIImageView* preview = nullptr;
  UIView* lower_group = nullptr;
  UIValueChoiceInt32* colour_choice = nullptr;
  UIColorRefControl* colour_control = nullptr;
  UIButton* overlay_none = nullptr;
  UIButton* overlay_select = nullptr;
  UIColorRefControl* overlay_colour = nullptr;
  UIButton* overlay_move = nullptr;
  UIButton* overlay_zoom = nullptr;
  UIButton* text_none = nullptr;
  UITextField* text_field = nullptr;
  UIColorRefControl* text_colour = nullptr;
  UIButton* text_move = nullptr;
  UIButton* text_zoom = nullptr;

 private:
  friend void ShowIconPanelForEntry(SvgIconPanel* panel, FileIcon* icon);
  friend UIImageView* RefreshIconPanel(SvgIconPanel* panel);

  void KeepCustomColour(uint32_t argb);
  void SetLowerGroupShown(bool shown);
  void StartMove(bool text, UIButton* button);
  void StartZoom(bool text, UIButton* button);

  FileIcon* icon_;
  const char* path_;
  uint32_t flags_;
  FolderStore* store_;
  int32_t colour_value_ = 0;  // the colour choice's variable
  std::unique_ptr<PBitmap> preview_bitmap_;
};

SvgIconPanel* MakeSvgIconPanel(FileIcon* icon, const char* path, uint32_t flags,
                               FolderStore* store);
// Rebinds a built panel to another icon (the caller owns both).
void ShowIconPanelForEntry(SvgIconPanel* panel, FileIcon* icon);
// A new preview of the icon; answers the preview view.
UIImageView* RefreshIconPanel(SvgIconPanel* panel);

// Shows or hides the view in its parent; answers whether that changed.
bool SetViewShown(UIView* view, bool shown);
// A zoom within kMinIconZoom..kMaxIconZoom (not a number: the minimum).
float ClampIconZoom(float zoom);

// --- The picker ---

// SVG files with their whole contents, NUL-terminated. Only regular files
// up to kMaxSvgFileBytes are read (a link, a device or a larger file gets an
// empty buffer and so a blank button).
class SvgFileList {
 public:
  struct Item {
    PString path;
    PBuffer contents;
  };
  SvgFileList() = default;
  SvgFileList(const SvgFileList& other);
  SvgFileList& operator=(const SvgFileList&) = delete;

  // Names beginning with folder_black_ or file_black_ go to the front.
  void AddFile(const PString& path);
  // Every "*.svg" file of the folder itself (no subfolders, no hidden names),
  // in the folder listing's order.
  void AddFolder(const PString& folder);
  int32_t Count() const { return int32_t(items_.size()); }
  const Item& At(int32_t index) const { return *items_[size_t(index)]; }

 private:
  std::vector<std::unique_ptr<Item>> items_;
};

// The icon's picture of one file's contents at size × size (blank when the
// contents are no drawable SVG).
std::unique_ptr<PBitmap> RenderSvgContents(const PBuffer& contents, int32_t size);

// The pop-over: an import button and one button per SVG file of the
// mode's folder. Closing it (taking it off its window) runs the panel's
// close hook once.
class SvgIconBrowser : public UIView {
 public:
  SvgIconBrowser(SvgIconPanel* panel, int32_t mode);
  ~SvgIconBrowser() override;
  void DetachedFromWindow() override;

  // A click on a file's button.
  void Choose(int32_t index);
  int32_t Mode() const { return mode_; }
  const SvgFileList& Files() const { return *files_; }
  // The panel is going: the picker stays inert until it closes.
  void ForgetPanel() { panel_ = nullptr; }

  UIButton* import_button = nullptr;
  std::vector<UIButton*> file_buttons;

 private:
  void Closed();

  SvgIconPanel* panel_;
  int32_t mode_;
  bool closed_ = false;
  std::shared_ptr<const SvgFileList> files_;
  std::vector<std::unique_ptr<PBitmap>> bitmaps_;
};

// <documents>/Quorl/SVG (mode 0) or SVGOverlay (mode 1), made when missing.
PString SvgIconFolder(int32_t mode);
// The name stored for a file: relative to the mode's folder when inside it.
PString StoredSvgName(const PString& path, int32_t mode);
// Copies an outside SVG file into the folder under a name of its own that
// is safe (no separators, control characters or reserved signs, no leading
// dot, ending in ".svg") and free (never over an existing file); answers
// the new leaf name, or empty when the file could not be read or written.
PString CopySvgIntoFolder(const char* source, const PString& folder);
// Opens "Import SVG icon"; a chosen file outside the mode's folder is copied
// into it first, so the icon only ever names a file of the data folder.
void ImportSvgIcon(SvgIconPanel* panel, int32_t mode);
// Whether the import dialog is still open or its choice still applies.
bool SvgImportRunning();
