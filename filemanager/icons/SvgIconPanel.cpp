/*
 * Edits a FileIcon in place and shows it in a rendered preview: its source, its colour, and an
 * overlay image and text. Edits write the icon first and then go through Changed, which renders
 * the preview and tells the owner. An SVG is chosen in a picker over a folder of files, or
 * imported through a file dialog. Either way the icon is written, FinishPick sets `picked` and has
 * the picker closed, and the closing picker calls PickerClosed, which keeps the choice or restores
 * the old kind. Panel and picker point at each other, so each has to break the link when it goes.
 */
#include "filemanager/icons/SvgIconPanel.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>

#include "filemanager/model/FolderStore.h"
#include "framework/storage/FileHelpers.h"
#include "graphics/icons/Icons.h"
#include "graphics/icons/SvgRaster.h"
#include "graphics/raster/ColorRoles.h"
#include "graphics/text/PFontManager.h"
#include "graphics/text/PStyledText.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UIImageView.h"
#include "ui/controls/UIPanels.h"
#include "ui/controls/UIScrolling.h"
#include "ui/controls/UITextField.h"
#include "ui/dialogs/UIFilePanel.h"
#include "ui/values/UIColorRefControl.h"
#include "ui/view/UILinkView.h"
#include "ui/window/UIWindowBase.h"
#include "ui/window/UIWindowServices.h"

namespace {

constexpr uint32_t kFileButtonBackground = 0xffaaaaaa;
constexpr uint32_t kOpaque = 0xff000000;
constexpr int32_t kCursorArrow = 0;
constexpr int32_t kCursorVerticalResize = 2;
constexpr int32_t kCursorHand = 6;
constexpr const char* kIconSiteA = "https://www.svgrepo.com";
constexpr const char* kIconSiteB = "https://fonts.google.com/icons";
constexpr const char* kImportTitle = "Import SVG icon";
constexpr const char* kImportFilter = "SVG Files (*.svg):*.svg:All Files:*.*";

bool IsOpaque(uint32_t argb) {
  return (argb & kOpaque) == kOpaque;
}

// A button that acts at the press (the drags of "Move" and "Zoom").
class PressButton : public UIButton {
 public:
  PressButton() : UIButton(nullptr, nullptr, nullptr) {}
  // The action runs inside the press because StartMove and StartZoom follow the mouse from there;
  // an action fired by a finished click would come too late for a drag. The value set here shows
  // the button as down, and those two methods set it back to 0 after the drag.
  void MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) override {
    SetValue(1);
    if (pressed) pressed(this);
  }
  std::function<void(UIButton*)> pressed;
};

float IconButtonSize() {
  // Follows the font's line height, but never drops below 8, so a tiny font still leaves a button
  // to hit.
  return std::max(8.0f, PFontManager::LineHeight() - 1);
}

void StyleIconButton(UIButton* button, uint32_t code, const char* help, bool radio) {
  button->SetIcon(code, code, !radio, help, IconButtonSize(), 1.0f, 0, 0);
  button->SetRoundedStyle(kRoleSvgButtonHover, int32_t(IconButtonSize() / 2));
  if (radio) button->SetBehavior(kButtonRadio);
}

UIButton* IconButton(uint32_t code, const char* label, const char* help, bool radio,
                     std::function<void(UIButton*)> action) {
  UIButton* button = UIButton::UIButtonWithFunction(label, std::move(action));
  StyleIconButton(button, code, help, radio);
  return button;
}

PressButton* DragButton(uint32_t code, const char* label, const char* help,
                        std::function<void(UIButton*)> pressed) {
  auto* button = new PressButton();
  button->SetLabelText(label, false);
  StyleIconButton(button, code, help, false);
  button->pressed = std::move(pressed);
  return button;
}

UIColorRefControl* Swatch(const char* help, std::function<void(uint32_t)> set) {
  const float size = PFontManager::LineHeight();
  auto* control = new UIColorRefControl(nullptr, size * 1.5f, size, false, false, true, nullptr, 0);
  control->SetHelpText(help);
  control->change_function = [set = std::move(set)](UIColorRefControl* c) { set(c->Color()); };
  return control;
}

UIView* Row(std::initializer_list<UIView*> children) {
  auto* row = new UIView(1, nullptr, 0, 0);
  row->SetSpacing(4);
  row->AddChildren(children);
  return row;
}

// Guards the two variables below. One import dialog serves the whole program, and a finished one
// is kept until the next import replaces it. The dialog's callback does not take this lock.
std::mutex gImportLock;
std::unique_ptr<UIFilePanel> gImportPanel;
PString gImportFallback;

}  // namespace

// Returns whether the state changed, which lets SetLowerGroupShown ask for a new layout only when
// one is needed.
bool SetViewShown(UIView* view, bool shown) {
  // Hidden counts add up: only a change of state may hide or show.
  if (shown == !view->IsHiddenIn()) return false;
  if (shown)
    view->Show();
  else
    view->Hide();
  return true;
}

float ClampIconZoom(float zoom) {
  if (!(zoom >= kMinIconZoom)) return kMinIconZoom;  // below, or not a number
  return std::min(zoom, kMaxIconZoom);
}

// --- The panel ---

SvgIconPanel::SvgIconPanel(FileIcon* icon, const char* path, uint32_t flags, FolderStore* store)
    : UIView(2, "SvgIconPanel", 0, 0), icon_(icon), path_(path), flags_(flags), store_(store) {
  SetSpacing(6);
  KeepCustomColour(icon_->colour);

  // The order matters in these three arrays: the index is the source handed to ChooseSource, and
  // SyncControls compares the first two indexes with the icon's kind.
  const char* labels[] = {"None", "System", "Select"};
  const uint32_t codes[] = {FrameworkTag("clos"), FrameworkTag("Wind"), FrameworkTag("Modl")};
  const char* helps[] = {"Use the default SVG 'file' icon", "Use the desktop icon theme's icon",
                         ("Select or load an SVG icon.\nBrowse icons in the Documents/Quorl/SVG "
                          "folder.")};
  auto* sources = new UIView(2, nullptr, 0, 0);
  sources->SetSpacing(2);
  for (int32_t i = 0; i < 3; i++) {
    source_buttons[i] = IconButton(codes[i], labels[i], helps[i], true, [this, i](UIButton* b) {
      // Select writes nothing yet. The icon changes only when a file is chosen, and a picker
      // closed without a choice puts the buttons back.
      if (i == kSourceSelect)
        OpenPicker(kPickIcon, b);
      else
        ChooseSource(i);
    });
    sources->AddChild(source_buttons[i]);
  }
  // The first call creates `preview`, so it has to come before the row that takes the view as a
  // child.
  RefreshIconPanel(this);
  AddChild(Row({sources, preview}));

  // The lower group: colour, overlay and text.
  const float column = float(PFontManager::StringWidth("Overlay:")) + 12;
  lower_group = new UIView(2, nullptr, 0, 0);
  lower_group->SetSpacing(4);

  colour_choice = new UIValueChoiceInt32(kChoiceSingleValue, kChoiceMenu);
  colour_choice->AddChoice("Original", kIconColourOriginal);
  colour_choice->AddChoice("Settings", kIconColourSettings);
  colour_choice->AddChoice("Custom:", kIconColourCustom);
  colour_choice->BindVariable(&colour_value_);
  colour_choice->SetHelpText(
      "Set SVG icon color.\n\n[m]Original[/m]: use the original colors in the SVG file (no "
      "change).\n[m]Settings[/m]: use the icon color specified in the settings.\n[m]Custom[/m]: "
      "use a custom color. This may not work for every SVG file.\n");
  colour_choice->SetChangeCallback(
      [this](UIValueChoiceInt32* c, bool) { ChooseColour(c->Value()); });
  colour_choice->FixToPreferredSize();
  colour_control = Swatch("Select SVG icon color", [this](uint32_t argb) { SetIconColour(argb); });
  lower_group->AddChild(new UIGroupBox("Color:", column, Row({colour_choice, colour_control}), 0,
                                       nullptr, kRoleLabel));

  overlay_none = IconButton(FrameworkTag("clos"), "None", "Do not use another SVG icon for overlay",
                            true, [this](UIButton*) { RemoveOverlay(); });
  overlay_select = IconButton(
      FrameworkTag("Modl"), "Select",
      "Select or load an SVG icon overlay.\nBrowse icons in the Documents/Quorl/SVGOverlay folder.",
      true, [this](UIButton* b) { OpenPicker(kPickOverlay, b); });
  overlay_colour =
      Swatch("Select overlay color", [this](uint32_t argb) { SetOverlayColour(argb); });
  overlay_move = DragButton(FrameworkTag("move"), "Move", "Move overlay",
                            [this](UIButton* b) { StartMove(false, b); });
  overlay_zoom = DragButton(FrameworkTag("zoom"), "Zoom", "Set overlay size (zoom)",
                            [this](UIButton* b) { StartZoom(false, b); });
  lower_group->AddChild(new UIGroupBox(
      "Overlay:", column,
      Row({overlay_none, overlay_select, overlay_colour, overlay_move, overlay_zoom}), 0, nullptr,
      kRoleLabel));

  text_none = IconButton(FrameworkTag("clos"), "None",
                         "Do not use text for overlay.\nResets position and scale.", true,
                         [this](UIButton*) { RemoveText(); });
  text_field = new UITextField(float(4 * PFontManager::ScaledFontSize(1)), 0);
  text_field->SetHelpText("Enter text to overlay");
  text_field->FixHeightToPreferred();
  // Typing and the final change share one handler, so the preview follows the text as it is typed.
  // Setting the same text twice only renders it again.
  text_field->SetTypingFunction([this](UITextField* f) { SetText(f->Text()); });
  text_field->SetChangedFunction([this](UITextField* f) { SetText(f->Text()); });
  text_colour = Swatch("Select text overlay color", [this](uint32_t argb) { SetTextColour(argb); });
  text_move = DragButton(FrameworkTag("move"), "Move", "Move text overlay",
                         [this](UIButton* b) { StartMove(true, b); });
  text_zoom = DragButton(FrameworkTag("zoom"), "Zoom", "Set text overlay size (zoom)",
                         [this](UIButton* b) { StartZoom(true, b); });
  lower_group->AddChild(new UIGroupBox(
      "Text:", column, Row({text_none, text_field, text_colour, text_move, text_zoom}), 0, nullptr,
      kRoleLabel));
  AddChild(lower_group);
  // Comes last because it writes to nearly every control built above and would meet null pointers
  // any earlier.
  SyncControls();
}

SvgIconPanel::~SvgIconPanel() {
  // The callback is dropped first, so nothing during teardown reaches the owner. The picker must
  // then forget the panel, or its own closing would call PickerClosed on a deleted object.
  changed = nullptr;
  if (open_picker) open_picker->ForgetPanel();
}

void SvgIconPanel::KeepCustomColour(uint32_t argb) {
  // Only opaque values are kept. The `colour` field also stores the Original and Settings choices,
  // and those must not replace the colour that Custom brings back.
  if (IsOpaque(argb)) last_custom_colour = argb;
}

void SvgIconPanel::SetLowerGroupShown(bool shown) {
  if (SetViewShown(lower_group, shown)) InvalidateLayout();
}

void SvgIconPanel::Changed() {
  // The preview is rendered before the owner is told, so a handler that looks at the panel finds
  // the new picture.
  RefreshIconPanel(this);
  if (changed) changed(this);
}

// Carries the icon's state into the controls, the opposite direction to the editing methods. It
// does not call Changed itself, so it also suits a swapped icon or a cancelled pick.
void SvgIconPanel::SyncControls() {
  const int32_t kind = icon_->kind;
  for (int32_t i = 0; i < 3; i++) {
    // Two kinds light the Select button, since a built-in icon and an SVG file are both edited
    // with the lower group. The other two buttons match their kind by number.
    const bool on =
        i == kSourceSelect ? (kind == FileIcon::kBuiltIn || kind == FileIcon::kSvg) : kind == i;
    source_buttons[i]->SetValue(on ? 1 : 0);
  }
  SetLowerGroupShown(kind == FileIcon::kBuiltIn || kind == FileIcon::kSvg);
  // The field holds either a small choice value or a full ARGB colour. Taking the minimum folds
  // every real colour into Custom: 0xff336699 is far above kIconColourCustom and becomes it, while
  // the smaller choices pass unchanged.
  colour_value_ = int32_t(std::min<uint32_t>(icon_->colour, kIconColourCustom));
  colour_choice->SetValueQuietly(colour_value_);
  // The alpha bits are added for display only; the icon's own value, which may be a bare choice,
  // stays as it is.
  colour_control->SetColor(icon_->colour | kOpaque, true);
  // Values above kIconColourOriginal count as a custom colour, so the swatch shows only then. This
  // relies on the numeric order of the choices.
  SetViewShown(colour_control, icon_->colour > kIconColourOriginal);
  overlay_none->SetValue(icon_->overlay == 0 ? 1 : 0);
  overlay_select->SetValue(icon_->overlay != 0 ? 1 : 0);
  overlay_colour->SetColor(icon_->overlay_colour | kOpaque, true);
  text_none->SetValue(icon_->text.Length() == 0 ? 1 : 0);
  // Written only when it differs, so a sync does not reset a field that already shows the right
  // text.
  if (text_field->Text() != icon_->text) text_field->SetString(icon_->text);
  text_colour->SetColor(icon_->text_colour, true);
}

void SvgIconPanel::ChooseSource(int32_t source) {
  if (source == kSourceNone) {
    icon_->kind = FileIcon::kDefault;
    icon_->code = flags_;
    // Kept before the next line overwrites it, so that choosing Custom later finds the colour
    // again.
    KeepCustomColour(icon_->colour);
    icon_->colour = kIconColourSettings;
    colour_value_ = kIconColourSettings;
    colour_choice->SetValueQuietly(kIconColourSettings);
  } else {
    icon_->kind = FileIcon::kShell;
    icon_->code = flags_;
    // A panel made without a path stores an empty name instead of reading a null pointer.
    icon_->name = path_ ? path_ : "";
  }
  for (int32_t i = 0; i < 3; i++) source_buttons[i]->SetValue(i == source ? 1 : 0);
  Changed();
  // Neither source handled here uses the colour, overlay and text controls. PickerClosed shows
  // them again after an icon is picked.
  SetLowerGroupShown(false);
}

void SvgIconPanel::ChooseColour(int32_t choice) {
  if (choice == kIconColourOriginal || choice == kIconColourSettings) {
    KeepCustomColour(icon_->colour);
    icon_->colour = uint32_t(choice);
    SetViewShown(colour_control, false);
  } else {
    // With 0xff336699 in use, choosing Original saves that colour and stores the choice, and
    // choosing Custom then brings 0xff336699 back. If no opaque colour was ever kept, the default
    // custom colour is used.
    icon_->colour = IsOpaque(last_custom_colour) ? last_custom_colour : kDefaultCustomIconColour;
    colour_control->SetColor(icon_->colour, true);
    SetViewShown(colour_control, true);
  }
  colour_value_ = int32_t(std::min<uint32_t>(icon_->colour, kIconColourCustom));
  // The swatch may just have appeared or gone, which changes the width of its row.
  InvalidateLayout();
  Changed();
}

void SvgIconPanel::SetIconColour(uint32_t argb) {
  icon_->colour = argb;
  KeepCustomColour(argb);
  Changed();
}

void SvgIconPanel::RemoveOverlay() {
  // Zero is what marks the overlay as absent. Position and zoom return to their starting values,
  // but the overlay's name and colour stay, so the next overlay picked starts with the same
  // colour.
  icon_->overlay = 0;
  icon_->overlay_x = icon_->overlay_y = 0;
  icon_->overlay_zoom = 0.5f;
  icon_->overlay_fourth = 0;
  overlay_none->SetValue(1);
  overlay_select->SetValue(0);
  Changed();
}

void SvgIconPanel::SetOverlayColour(uint32_t argb) {
  icon_->overlay_colour = argb;
  Changed();
}

void SvgIconPanel::RemoveText() {
  // An empty text is what switches the text overlay off; there is no separate flag. The text
  // colour survives the reset.
  icon_->text = "";
  icon_->text_x = icon_->text_y = 0;
  icon_->text_size = 0.5f;
  icon_->text_fourth = 0;
  text_field->SetString("");
  text_none->SetValue(1);
  Changed();
}

void SvgIconPanel::SetText(const PString& text) {
  icon_->text = text;
  text_none->SetValue(text.Length() == 0 ? 1 : 0);
  Changed();
}

void SvgIconPanel::SetTextColour(uint32_t argb) {
  icon_->text_colour = argb;
  Changed();
}

// Offsets are stored as fractions of the preview's side rather than as pixels. A pointer half a
// preview to the right of `origin` gives x = 0.5, and one to the left of it gives a negative x.
void SvgIconPanel::MoveTo(bool text, PPoint origin, PPoint pointer) {
  float& x = text ? icon_->text_x : icon_->overlay_x;
  float& y = text ? icon_->text_y : icon_->overlay_y;
  x = (pointer.x - origin.x) / kIconPreviewSize;
  y = (pointer.y - origin.y) / kIconPreviewSize;
  Changed();
}

void SvgIconPanel::ZoomTo(bool text, float origin_y, float pointer_y) {
  float& zoom = text ? icon_->text_size : icon_->overlay_zoom;
  // A hundredth of zoom per unit of pointer travel, growing as the pointer moves up because y runs
  // downwards. The clamp keeps a long drag within the zoom limits.
  zoom = ClampIconZoom((origin_y - pointer_y) * 0.01f);
  Changed();
}

void SvgIconPanel::StartMove(bool text, UIButton* button) {
  UIWindowBase* window = Window();
  // Without a window there is no mouse to follow, so the press does nothing.
  if (!window) return;
  SetCursorKind(kCursorHand, window);
  PPoint pointer;
  uint32_t buttons = 0;
  window->GetMouse(&pointer, &buttons);
  const float x = text ? icon_->text_x : icon_->overlay_x;
  const float y = text ? icon_->text_y : icon_->overlay_y;
  // The point where the pointer would be at offset 0, worked back from the current offset. The
  // first tracked position therefore gives the offset the icon already has, and the overlay does
  // not jump when the drag starts.
  const PPoint origin(pointer.x - x * kIconPreviewSize, pointer.y - y * kIconPreviewSize);
  window->TrackMouse([this, text, origin](PPoint at) { MoveTo(text, origin, at); }, true);
  // Button and cursor are put back after TrackMouse returns, once the tracking is over.
  button->SetValue(0);
  SetCursorKind(kCursorArrow, window);
}

void SvgIconPanel::StartZoom(bool text, UIButton* button) {
  UIWindowBase* window = Window();
  if (!window) return;
  SetCursorKind(kCursorVerticalResize, window);
  PPoint pointer;
  uint32_t buttons = 0;
  window->GetMouse(&pointer, &buttons);
  const float zoom = text ? icon_->text_size : icon_->overlay_zoom;
  // The inverse of the formula in ZoomTo, so the drag starts at the present zoom. Pressed at y 200
  // with zoom 0.5, the origin is 250; moving up to 180 gives (250 - 180) * 0.01 = 0.7 before
  // clamping.
  const float origin_y = pointer.y + zoom * 100;
  window->TrackMouse([this, text, origin_y](PPoint at) { ZoomTo(text, origin_y, at.y); }, true);
  button->SetValue(0);
  SetCursorKind(kCursorArrow, window);
}

UIView* SvgIconPanel::OpenPicker(int32_t mode, UIButton* anchor) {
  UIWindowBase* window = Window();
  if (!window) return nullptr;
  // Remembered before the picker opens, because a cancelled pick puts this kind back. An overlay
  // pick has no need of it.
  if (mode == kPickIcon) saved_kind = icon_->kind;
  auto* picker = new SvgIconBrowser(this, mode);
  // FinishPick finds the picker to close through this pointer, and the destructor uses it to cut
  // the picker loose.
  open_picker = picker;
  window->ShowNotice(anchor->Frame(), 1 | 0x10, picker, nullptr, 0, 0, nullptr, true, false, false,
                     false, 0, 0, nullptr, nullptr);
  return picker;
}

// Runs when a picker closes, for whatever reason, or straight from FinishPick when no picker is
// left to close. `picked` tells a choice from a cancel.
void SvgIconPanel::PickerClosed(int32_t mode) {
  if (mode == kPickIcon) {
    if (picked) {
      SyncControls();
      Changed();
      SetLowerGroupShown(true);
    } else {
      // Restoring the kind is enough: the name is written only together with a pick, so a
      // cancelled picker has not touched it.
      icon_->kind = uint8_t(saved_kind);
      SyncControls();
    }
    return;
  }
  if (!picked) {
    // The overlay's buttons show what the icon holds.
    overlay_none->SetValue(icon_->overlay == 0 ? 1 : 0);
    overlay_select->SetValue(icon_->overlay != 0 ? 1 : 0);
    return;
  }
  // Zero means that no overlay colour has been set yet. Any other colour is kept when the overlay
  // file is replaced.
  if (icon_->overlay_colour == 0) icon_->overlay_colour = kDefaultOverlayColour;
  overlay_colour->SetColor(icon_->overlay_colour | kOpaque, true);
  overlay_none->SetValue(0);
  overlay_select->SetValue(1);
  Changed();
}

void SvgIconPanel::FinishPick(int32_t mode) {
  // Set before the close is requested, because the closing picker calls PickerClosed, which reads
  // it.
  picked = true;
  UIWindowBase* window = Window();
  SvgIconBrowser* picker = open_picker;
  // An import can end after its picker has gone. The choice is then applied here, since no closing
  // picker will do it.
  if (!window || !picker) {
    PickerClosed(mode);
    return;
  }
  // Closing deletes the picker: never inside the click of its own button.
  window->RunLambda([window, panel = this, picker] {
    // The lambda runs later and outside the current call, so it takes the window lock itself and
    // gives up if the lock cannot be had.
    if (!window->Lock()) return;
    // Compared as pointers only: either may be gone by now.
    if (window->ContainsView(panel) && panel->open_picker == picker)
      if (UIWindowBase::LayerRecord* record = window->FindLayer(picker))
        window->RemoveLayer(record, true);
    window->Unlock();
  });
}

SvgIconPanel* MakeSvgIconPanel(FileIcon* icon, const char* path, uint32_t flags,
                               FolderStore* store) {
  return new SvgIconPanel(icon, path, flags, store);
}

// Points the panel at another icon, which the panel does not own and which must live as long as it
// is shown. The preview is refreshed directly and not through Changed, so the owner is not told of
// an edit that nobody made.
void ShowIconPanelForEntry(SvgIconPanel* panel, FileIcon* icon) {
  panel->icon_ = icon;
  panel->SyncControls();
  RefreshIconPanel(panel);
  panel->InvalidateLayout();
}

UIImageView* RefreshIconPanel(SvgIconPanel* panel) {
  // The constructor calls this before the panel is in a window, so Window() may be null here.
  UIWindowAutoLock hold(panel->Window(), true);
  std::unique_ptr<PBitmap> bitmap;
  if (panel->store_)
    bitmap = panel->store_->RenderIcon(*panel->icon_, kIconPreviewSize, panel->flags_);
  // With no store, or when rendering fails, a plain bitmap of the same size stands in, so the
  // image view always has something to show and keeps its size.
  if (!bitmap) {
    bitmap = std::make_unique<PBitmap>();
    bitmap->Create(PRect(0, 0, kIconPreviewSize, kIconPreviewSize), 4);
  }
  // The panel owns the bitmap and the image view only borrows the pointer. This assignment frees
  // the old bitmap, so SetBitmap must follow before anything is drawn; the window lock above
  // covers both steps.
  panel->preview_bitmap_ = std::move(bitmap);
  const int32_t size = int32_t(kIconPreviewSize);
  if (panel->preview) {
    panel->preview->SetBitmap(panel->preview_bitmap_.get(), false, PPoint(), size, size);
    panel->preview->Invalidate();
  } else {
    panel->preview =
        new UIImageView(PRect(0, 0, kIconPreviewSize, kIconPreviewSize), "preview",
                        panel->preview_bitmap_.get(), false, PPoint(), PRect(), size, size);
  }
  return panel->preview;
}

// --- SVG files ---

SvgFileList::SvgFileList(const SvgFileList& other) {
  // Items are held by unique_ptr, so the list cannot be copied member by member; each item is
  // cloned with its contents.
  for (const auto& item : other.items_) {
    auto copy = std::make_unique<Item>();
    copy->path = item->path;
    copy->contents = item->contents;
    items_.push_back(std::move(copy));
  }
}

void SvgFileList::AddFile(const PString& path) {
  // The item joins the list even when its file cannot be read. Its contents are then just the
  // closing NUL, a Position() of 1, which is how CopySvgIntoFolder recognises a failed read.
  auto item = std::make_unique<Item>();
  item->path = path;
  // Not following a link, and only a regular file of a sane size: a link,
  // a pipe or a huge file in the folder must not hang or exhaust the reader.
  const int fd = open(path.Text(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    struct stat status;
    // The checks use the open descriptor, not the path, so they describe the very file that is
    // read below.
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0 &&
        status.st_size <= kMaxSvgFileBytes) {
      std::string bytes(size_t(status.st_size), '\0');
      size_t done = 0;
      // read() may return less than was asked for, so the loop goes on until the buffer is full.
      // If the file ends early or an error occurs, the partial bytes are dropped and not stored.
      while (done < bytes.size()) {
        const ssize_t got = read(fd, bytes.data() + done, bytes.size() - done);
        if (got <= 0) break;
        done += size_t(got);
      }
      if (done == bytes.size()) item->contents.WriteBytes(bytes.data(), int32_t(bytes.size()));
    }
    close(fd);
  }
  item->contents.WriteUInt8(0);
  const PString leaf = path.LeafName();
  // Files with these prefixes go to the front, the rest to the end. Since each is inserted at the
  // very start, those read later come first: a and then b gives b, a.
  if (leaf.StartsWithText("folder_black_") || leaf.StartsWithText("file_black_"))
    items_.insert(items_.begin(), std::move(item));
  else
    items_.push_back(std::move(item));
}

void SvgFileList::AddFolder(const PString& folder) {
  DIR* dir = opendir(folder.Text());
  if (!dir) return;
  while (dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    const size_t length = std::strlen(name);
    // The dot test drops "." and ".." along with hidden files. A length of at least 5 asks for one
    // character before the extension, so "a.svg" passes.
    if (name[0] == '.' || length < 5 || strcasecmp(name + length - 4, ".svg") != 0) continue;
    const PString path = folder + "/" + name;
    struct stat status;
    if (lstat(path.Text(), &status) != 0 || S_ISDIR(status.st_mode)) continue;
    AddFile(path);
  }
  closedir(dir);
}

std::unique_ptr<PBitmap> RenderSvgContents(const PBuffer& contents, int32_t size) {
  auto bitmap = std::make_unique<PBitmap>();
  // A size of zero or less still returns an object, but one without pixels; the caller never gets
  // null.
  if (size <= 0) return bitmap;
  bitmap->Create(PRect(0, 0, float(size), float(size)), 4);
  const char* svg = reinterpret_cast<const char*>(contents.Data());
  // Stops at the closing NUL, so the terminator is not handed to the rasterizer, and never runs
  // past the bytes written if there is none.
  const size_t length = svg ? strnlen(svg, size_t(contents.Position())) : 0;
  if (length == 0) return bitmap;
  const status_t drawn = RasterizeSvgToWidth(svg, length, *bitmap);
  // A failure halfway may leave part of a picture, so the pixels are cleared. After kBadArgument
  // the bitmap is left as it is.
  if (drawn != kOk && drawn != kBadArgument)
    std::memset(bitmap->pixels, 0, size_t(bitmap->ByteSize()));
  return bitmap;
}

PString SvgIconFolder(int32_t mode) {
  const PString folder =
      QuorlDocumentsFolder() + (mode == SvgIconPanel::kPickOverlay ? "/SVGOverlay" : "/SVG");
  // Asking for the folder also creates it, so both the listing and the import can count on this
  // step having been tried.
  CreateDirectoryPath(folder.Text());
  return folder;
}

PString StoredSvgName(const PString& path, int32_t mode) {
  // A file directly in the mode's folder is stored by its leaf name, any other by its full path.
  // The closing slash keeps "/SVG/" from matching a file under "/SVGOverlay/". ImportSvgIcon
  // relies on an unchanged result to know that the file lies elsewhere and must be copied.
  const PString prefix =
      QuorlDocumentsFolder() + (mode == SvgIconPanel::kPickOverlay ? "/SVGOverlay/" : "/SVG/");
  if (path.StartsWith(prefix)) {
    const PString rest(path.Text() + prefix.Length());
    if (IsPlainLeafName(rest.Text())) return rest;
  }
  return path;
}

// --- The picker ---

SvgIconBrowser::SvgIconBrowser(SvgIconPanel* panel, int32_t mode)
    : UIView(2, "SvgIconBrowser", 0, 0), panel_(panel), mode_(mode) {
  SetSpacing(6);
  // Reset for each opening, so that an earlier choice cannot turn a cancel into a pick.
  panel_->picked = false;
  const int32_t s = PFontManager::ScaledFontSize(1) * 3;
  // Room for five icons and 32 to spare: with s = 36 the width is 5 * 36 + 32 = 212.
  const float w = float(5 * s + 32);

  auto* grid = new UIWrapGroup(w, 0);
  grid->SetSizeLimits(w, 100000, 200, 100000, 1, 0);
  // The scroller lays the grid out before it sizes it: the rows wrap at the
  // frame's width, so the frame starts at its width.
  grid->ResizeTo(w, 200, false);
  auto* scroller = new UIScrollView(UIScrollView::kFrameMode, "svgscroller", 0, 2, grid);
  // The wheel over any icon (or between them) scrolls the grid.
  UIScrollBar* bar = scroller->ScrollBar(true);
  const UIView::WheelHook wheel = [bar](UIView* view, float delta, int32_t modifiers) {
    if (bar) bar->MouseWheel(view->Frame().Center(), delta, modifiers);
  };
  grid->SetMouseWheelHandler(wheel);
  // At least 240 high, at most as high as wide (never below the least).
  // The grid keeps its width beside the scroll bar.
  const float bar_width = bar ? bar->Thickness() : 0;
  scroller->SetSizeLimits(w + bar_width, 100000, 240, std::max(w, 240.0f), 1, 0);

  import_button =
      UIButton::UIButtonWithFunction("Open Scalable Vector Graphics file (SVG)", [this](UIButton*) {
        // The panel may have gone while the picker was still up, so the pointer is tested at the
        // click and not when the button is made.
        if (panel_) ImportSvgIcon(panel_, mode_);
      });
  import_button->SetKind(kButtonKindIcon);
  import_button->SetMouseWheelHandler(wheel);
  // The icon alone, drawn alike when pressed, on a button a click fires.
  import_button->SetIcon(FrameworkTag("impo"), FrameworkTag("impo"), true, nullptr, float(s), 1.0f,
                         kRoleButtonText, kRoleButtonText);
  import_button->SetHelpText(
      "Open Scalable Vector Graphics (SVG) file...\nYou can use any SVG for the icons, or you may "
      "copy\nan SVG file to the Documents\\Quorl\\SVG folder.");
  grid->AddChild(import_button);

  auto files = std::make_shared<SvgFileList>();
  files->AddFolder(SvgIconFolder(mode));
  files_ = files;
  for (int32_t i = 0; i < files_->Count(); i++) {
    // The buttons borrow these bitmaps. The vector holds pointers to them, so a bitmap stays at
    // its address while the vector grows.
    bitmaps_.push_back(RenderSvgContents(files_->At(i).contents, s));
    UIButton* button =
        UIButton::UIButtonWithFunction("Select", [this, i](UIButton*) { Choose(i); });
    button->SetKind(kButtonKindIcon);
    button->SetMouseWheelHandler(wheel);
    button->SetRoundedStyle(kRoleSvgButtonHover, 0);
    button->SetBackgroundColor(kFileButtonBackground);
    button->SetIcons(bitmaps_.back().get(), nullptr, nullptr);
    // The leaf name is outside text: plain, never read as tags.
    button->SetHelpText(EscapeRichText(files_->At(i).path.LeafName().Text()).Text());
    file_buttons.push_back(button);
    grid->AddChild(button);
  }
  AddChild(scroller);

  const char* help = "\nCopy the SVG files to Documents\\Quorl\\SVG or SVGOverlay";
  auto* first = new UILinkView("here.", kIconSiteA, nullptr, UILinkView::kNormalColor,
                               UILinkView::kHoverColor, true);
  first->SetHelpText((PString("[b]SVG Repo[/b]\n") + kIconSiteA + help).Text());
  auto* second = new UILinkView("here", kIconSiteB, nullptr, UILinkView::kNormalColor,
                                UILinkView::kHoverColor, true);
  second->SetHelpText((PString("[b]Material Symbols[/b]\n") + kIconSiteB + help).Text());
  UIView* links = Row({UILabel::UILabelPlain("Download more icons from", true), first,
                       UILabel::UILabelPlain("or", true), second});
  // Measured before the pop-over sizes itself around the picker.
  links->SetFixedHeight(PFontManager::LineHeight());
  AddChild(links);
}

SvgIconBrowser::~SvgIconBrowser() {
  // Covers a picker deleted without having been detached from a window. After a normal detach this
  // call does nothing.
  Closed();
  // The buttons show the bitmaps: they go first.
  for (UIView* child = ChildAt(0); child; child = ChildAt(0)) {
    // Taking the child out first lets ChildAt(0) move on to the next one, which is what ends the
    // loop.
    RemoveChild(child, false);
    delete child;
  }
}

void SvgIconBrowser::DetachedFromWindow() {
  UIView::DetachedFromWindow();
  Closed();
}

void SvgIconBrowser::Closed() {
  // Detaching and destruction both lead here, and the flag makes sure that the panel hears of the
  // closing once.
  if (closed_ || !panel_) return;
  closed_ = true;
  // Cleared only while it still names this picker, as a newer one may have taken its place. It is
  // done before PickerClosed, so a handler called from there finds no open picker.
  if (panel_->open_picker == this) panel_->open_picker = nullptr;
  panel_->PickerClosed(mode_);
}

void SvgIconBrowser::Choose(int32_t index) {
  if (!panel_ || index < 0 || index >= files_->Count()) return;
  // Only the icon's fields are written here. The preview and the controls follow in PickerClosed,
  // once the picker is closing.
  const PString name = StoredSvgName(files_->At(index).path, mode_);
  FileIcon* icon = panel_->Icon();
  if (mode_ == SvgIconPanel::kPickIcon) {
    icon->kind = FileIcon::kSvg;
    icon->name = name;
  } else {
    icon->overlay = 1;
    icon->overlay_name = name;
  }
  panel_->FinishPick(mode_);
}

// --- Import ---

PString CopySvgIntoFolder(const char* source, const PString& folder) {
  SvgFileList read;
  // The user chose this file: a link to it is followed, but only to a
  // regular file of a sane size.
  char resolved[PATH_MAX];
  // AddFile refuses a link at the end of a path, so links are resolved beforehand. The new name is
  // still taken from `source`, which means a link's own name is used and not its target's.
  if (!source || !realpath(source, resolved)) return PString();
  read.AddFile(resolved);
  const PBuffer& contents = read.At(0).contents;
  // One byte is the closing NUL alone: the file was empty, too large, not a regular file or
  // unreadable.
  if (contents.Position() <= 1) return PString();

  // A safe leaf: the outside name never becomes a path of its own.
  std::string base = PString(source).LeafName().ToFileName().Text();
  // Leading dots would make the copy a hidden file, which AddFolder skips. "..a" becomes "__a".
  for (size_t i = 0; i < base.size() && base[i] == '.'; i++) base[i] = '_';
  // The extension is taken off because every name tried below adds its own: "Star.SVG" becomes
  // "Star" and is stored as "Star.svg".
  if (base.size() >= 4 && strcasecmp(base.c_str() + base.size() - 4, ".svg") == 0)
    base.resize(base.size() - 4);
  if (base.empty()) base = "icon";
  // 200 bytes leave room for the longest ending, " 9999.svg", within the usual limit of 255 bytes
  // for a file name.
  if (base.size() > 200) {
    // Cut between whole UTF-8 characters.
    size_t cut = 200;
    while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xc0) == 0x80) cut--;
    // With a three-byte character in bytes 198 to 200, the cut moves back from 200 to 198 and the
    // whole character is dropped.
    base.resize(cut);
  }

  // Written whole under a hidden temporary name (the picker skips it), then
  // linked to a free name: link() never replaces a file that is there.
  CreateDirectoryPath(folder.Text());
  std::string temporary = std::string(folder.Text()) + "/.import-XXXXXX";
  // mkstemp replaces the X characters in the string itself, so `temporary` then holds the real
  // name. The file is made in the target folder because link() cannot cross file systems.
  const int fd = mkstemp(temporary.data());
  if (fd < 0) return PString();
  const size_t length = size_t(contents.Position() - 1);  // without the NUL
  size_t done = 0;
  while (done < length) {
    const ssize_t put = write(fd, contents.Data() + done, length - done);
    if (put <= 0) break;
    done += size_t(put);
  }
  // mkstemp creates the file for its owner alone; this gives it the ordinary reading rights of a
  // document.
  fchmod(fd, 0644);
  PString stored;
  // close() can report a write error that came late, so its result counts too. Nothing is linked
  // unless every byte was written.
  if (close(fd) == 0 && done == length) {
    // Tries "Star.svg", then "Star 2.svg", up to "Star 9999.svg". Only a name already taken leads
    // to the next try; any other error would repeat, so it ends the loop.
    for (int32_t n = 1; n < 10000; n++) {
      const std::string leaf = n == 1 ? base + ".svg" : base + " " + std::to_string(n) + ".svg";
      const PString path = folder + "/" + leaf.c_str();
      if (link(temporary.c_str(), path.Text()) == 0) {
        stored = leaf.c_str();
        break;
      }
      if (errno != EEXIST) break;
    }
  }
  // Runs on success and on failure alike. After a successful link the data has two names and only
  // the temporary one goes; otherwise the unfinished file is removed.
  unlink(temporary.c_str());
  return stored;
}

bool SvgImportRunning() {
  std::lock_guard<std::mutex> hold(gImportLock);
  return gImportPanel && gImportPanel->IsRunning();
}

void ImportSvgIcon(SvgIconPanel* panel, int32_t mode) {
  std::lock_guard<std::mutex> hold(gImportLock);
  // A second request while a dialog is running is ignored, even if it comes from another panel.
  if (gImportPanel && gImportPanel->IsRunning()) return;
  UIWindowBase* window = panel->Window();
  // A reference, so the default folder filled in below is written back to the panel's setting, or
  // to the shared fallback if it has none.
  PString& setting = panel->import_folder ? *panel->import_folder : gImportFallback;
  if (!setting.Length()) setting = SvgIconFolder(SvgIconPanel::kPickIcon);
  gImportPanel = std::make_unique<UIFilePanel>(
      0, setting.Text(), nullptr, kImportTitle, [window, panel, mode](UIFilePanel* dialog) {
        // Cancelled: nothing changes and the picker stays open.
        if (dialog->ResultCode() != 0 || !window) return;
        const PString chosen = dialog->Path();
        const PString folder = SvgIconFolder(mode);
        PString name = StoredSvgName(chosen, mode);
        // An unchanged name means that the file lies outside the mode's folder, so it is copied in
        // and the copy's leaf name is used. This happens before the window is locked, so slow file
        // work does not hold up the window.
        if (name == chosen) name = CopySvgIntoFolder(chosen.Text(), folder);
        if (!window->Lock()) return;
        // The panel may have left the window while the dialog was open, and it is not touched in
        // that case.
        if (window->ContainsView(panel)) {
          // An empty name means the copy failed. The icon is left unchanged and the picker stays
          // open for another try.
          if (!name.Length()) {
            UIWindowBase::ShowErrorText(window, "Could not import the SVG file.");
          } else {
            FileIcon* icon = panel->Icon();
            if (mode == SvgIconPanel::kPickIcon) {
              icon->kind = FileIcon::kSvg;
              icon->name = name;
            } else {
              icon->overlay = 1;
              icon->overlay_name = name;
            }
            // Ends the same way as a click in the picker: the picker is closed if it is still
            // there, or the choice is applied at once.
            panel->FinishPick(mode);
          }
        }
        window->Unlock();
      });
  gImportPanel->SetFilter(kImportFilter);
  gImportPanel->Show(window);
}
