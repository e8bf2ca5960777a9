/*
 * Lets the user choose the columns of a file list, through a pop-up of check boxes and a dialog
 * that makes a column for a typed tag name. To add a column, a FileHeader goes into the folder
 * settings' list first, then the list header view gets a column pointing to that same header, and
 * columns_changed is told last if it is set. Settings and view share the header, so they have to
 * change together. The dialog is opened from the chooser's menu and takes its place; its data type
 * and subtype are kept in file-level variables.
 */
#include "filemanager/filelist/ColumnChooser.h"

#include <cstring>

#include "filemanager/filelist/UIListHeader.h"
#include "filemanager/model/FileHeader.h"
#include "filemanager/model/FileTag.h"
#include "filemanager/model/FolderSettings.h"
#include "graphics/text/PFont.h"
#include "graphics/text/PFontManager.h"
#include "ui/color/ColorThemes.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UIMenuFields.h"
#include "ui/controls/UIPanels.h"
#include "ui/controls/UITextField.h"
#include "ui/controls/UIValueChoice.h"
#include "ui/menu/UIMenu.h"
#include "ui/window/UIWindowBase.h"
#include "ui/window/UIWindowServices.h"

namespace {

constexpr int32_t kNoticeBelow = 1;
// Limits the name stored in the header as the tag to look up; the column's title is not cut.
constexpr int32_t kTagNameLimit = 31;
constexpr int16_t kTextTagWidth = 120, kOtherTagWidth = 80;
constexpr int32_t kFieldFlags = 195;

// Kept outside the dialog so the choice outlasts it: the next dialog starts with the data type
// used last.
uint16_t gDataType = kTagText;
uint16_t gSubtype = 0;

// Finds the shown column of a kind, or null. The name counts only for tag columns, where several
// can share the kind; for these a null name is compared as an empty one. The header returned still
// belongs to the list, so callers must not delete it.
FileHeader* FindColumn(UIListHeader* list_header, uint8_t kind, const char* tag_name) {
  for (int32_t i = 0; i < list_header->CountColumns(); i++) {
    FileHeader* h = list_header->ColumnAt(i).header;
    if (h->info_kind != kind) continue;
    if (kind == kHeaderTag && strcmp(h->tag_name, tag_name ? tag_name : "") != 0) continue;
    return h;
  }
  return nullptr;
}

UILabel* Title(const char* text) {
  UILabel* label = UILabel::UILabelPlain(text, false);
  PFontRef compact(PFontManager::CompactFont());
  label->SetFont(compact.Get());
  label->SetColor(kRoleNormalText);
  return label;
}

}  // namespace

// The order given here is the order of the check boxes, and a kind left out cannot be switched
// from the chooser. Any list kind other than 1, 2 and 3 gets the full set.
std::vector<uint8_t> ChooserKinds(int32_t list_kind) {
  switch (list_kind) {
    case 1:
      return {kHeaderName, kHeaderPath};
    case 2:
      return {kHeaderName,     kHeaderSize, kHeaderCreated,    kHeaderModified,
              kHeaderAccessed, kHeaderType, kHeaderAttributes, kHeaderPath};
    case 3:
      return {kHeaderPath};
    default:
      return {kHeaderName,       kHeaderSize, kHeaderCreated, kHeaderModified, kHeaderAccessed,
              kHeaderType,       kHeaderAttributes, kHeaderInfo, kHeaderContent,
              kHeaderSizeOnDisk, kHeaderFiles, kHeaderFolders, kHeaderPath};
  }
}

// The rows are built once, from the columns shown at that moment. A list header without settings
// is treated as list kind 0 and still gets the full set of rows, but Toggle then changes nothing.
ColumnsChooser::ColumnsChooser(UIListHeader* list_header)
    : UIView(2, "columnschooser", 0, 0), fListHeader(list_header) {
  SetSpacing(0);
  AddChild(Title("File List Columns"));
  FolderSettings* settings = list_header->Settings();
  const int32_t list_kind = settings ? settings->list_kind : 0;
  auto add_row = [this](uint8_t kind, const PString& tag_name, const PString& label, bool on) {
    auto* box = UIButton::CheckBoxWithString(label, nullptr, nullptr, false);
    box->SetPlainLabel(true);
    box->SetValue(on ? 1 : 0);
    // Kind and name are captured by value because the parameters of add_row are gone long before
    // the box is clicked.
    box->click_function = [this, kind, tag_name](UIButton* b) {
      Toggle(kind, tag_name, b->Value() != 0);
    };
    fRows.push_back({kind, tag_name, box});
    AddChild(box);
  };
  for (uint8_t kind : ChooserKinds(list_kind)) {
    PString label = HeaderKindTitle(kind, nullptr);
    if (kind == kHeaderFiles || kind == kHeaderFolders) label += " (folders only)";
    add_row(kind, PString(), label, FindColumn(list_header, kind, nullptr) != nullptr);
  }
  // This list kind offers no tag columns, so it gets neither tag rows nor the "Select other..."
  // menu.
  if (list_kind == 3) return;
  for (int32_t i = 0; i < list_header->CountColumns(); i++) {
    FileHeader* h = list_header->ColumnAt(i).header;
    // Tag columns have no fixed set, so only those already shown get a row, which therefore starts
    // checked.
    if (h->info_kind == kHeaderTag) add_row(kHeaderTag, PString(h->tag_name), PString(h->tag_name), true);
  }
  auto* line = new UIView(0, 1, 6000, 1, 1, 0, 0);
  AddChild(line);
  BuildOtherMenu();
}

// Without a tag name the first row of the kind is returned, which is enough for built-in kinds; a
// particular tag row needs its name.
UIButton* ColumnsChooser::Row(uint8_t kind, const char* tag_name) const {
  for (const RowInfo& r : fRows)
    if (r.kind == kind && (!tag_name || r.tag_name == tag_name)) return r.box;
  return nullptr;
}

// Brings the settings and the view in line with a check box. Switching off a column that is not
// shown ends early, without telling columns_changed.
void ColumnsChooser::Toggle(uint8_t kind, const PString& tag_name, bool on) {
  FolderSettings* settings = fListHeader->Settings();
  if (!settings) return;
  UIWindowAutoLock lock(Window(), true);
  if (on) {
    // The name column goes to the front of both the settings' list and the view, so that the two
    // agree on its place; other columns go to the end.
    const bool front = kind == kHeaderName;
    FileHeader* h = settings->headers.AddHeader(
        kind, kind == kHeaderTag ? tag_name.Text() : nullptr, 0, front);
    fListHeader->AddColumn(h->GetTitle(), h, front ? 0 : -1);
  } else {
    FileHeader* h = FindColumn(fListHeader, kind, tag_name.Text());
    if (!h) return;
    // The view lets go of the header before the settings' list does, so it is never left pointing
    // to a header the list has dropped.
    fListHeader->RemoveColumn(h);
    settings->headers.RemoveItem(h);
  }
  if (fListHeader->columns_changed) fListHeader->columns_changed(fListHeader);
}

// Adds a tag column picked from the menu, always at the end. Unlike the check boxes, which know
// just a name, the menu also knows the tag's type and unit, and passes them on.
void ColumnsChooser::AddTagColumn(const PString& name, uint16_t tag_kind) {
  FolderSettings* settings = fListHeader->Settings();
  if (!settings) return;
  FileHeader* h = settings->headers.AddHeader(kHeaderTag, name.Text(), tag_kind, false);
  // Set on whatever header came back, so that the column has the chosen kind however AddHeader
  // treated its argument.
  h->tag_kind = tag_kind;
  fListHeader->AddColumn(h->GetTitle(), h, -1);
  if (fListHeader->columns_changed) fListHeader->columns_changed(fListHeader);
}

// Gives the labels the menu would show if opened now. The items exist only after the opening
// function has run, so it is run here first, which also replaces the items of the real menu.
// Separators and items without a label come out as "-". Without the field or its menu the result
// is empty.
std::vector<PString> ColumnsChooser::OtherItems() const {
  std::vector<PString> labels;
  auto* field = dynamic_cast<UIMenuField*>(fOther);
  if (!field || !field->Menu()) return labels;
  UIMenu* menu = field->Menu();
  if (field->opening_function) field->opening_function(menu);
  for (int32_t i = 0; i < menu->CountItems(); i++) {
    const char* label = menu->ItemAt(i)->Label();
    labels.push_back(PString(label && *label ? label : "-"));
  }
  return labels;
}

void ColumnsChooser::BuildOtherMenu() {
  auto* field = UIMenuField::UIMenuFieldWithMenu(new UIMenu(), 0);
  field->SetLabelText("Select other...", false);
  field->SetHelpText("Select from tags used in this folder, or display a custom tag here.");
  // The menu is filled anew at each opening because the folder's tags and the columns shown may
  // have changed since the last one. Clearing it first keeps the items from piling up.
  field->opening_function = [this](UIMenu* menu) {
    menu->RemoveAllItems();
    std::vector<std::pair<PString, uint16_t>> tags;
    if (fListHeader->collect_folder_tags) fListHeader->collect_folder_tags(fListHeader, &tags);
    int32_t offered = 0;
    for (const auto& [name, kind] : tags) {
      // Tags that already have a column are skipped. With three tags in the folder and one of them
      // shown, two are offered; if all are shown, the separator after this group is left out too.
      if (FindColumn(fListHeader, kHeaderTag, name.Text())) continue;
      // The list of tags ends with this function while the item's callback runs later, so the
      // callback holds copies of its own.
      const PString tag = name;
      const uint16_t tag_kind = kind;
      menu->AddItem(UIMenuItem::UIMenuItemCallbackString(
          name, [this, tag, tag_kind](UIMenuItem*) { AddTagColumn(tag, tag_kind); }));
      offered++;
    }
    if (offered) menu->AddSeparator();
    const HeaderList& defaults = DefaultTagColumns();
    for (int32_t i = 0; i < defaults.CountItems(); i++) {
      const FileHeader* d = defaults.ItemAt(i);
      const PString tag(d->tag_name);
      const uint16_t tag_kind = d->tag_kind;
      menu->AddItem(UIMenuItem::UIMenuItemCallbackString(
          d->GetTitle(), [this, tag, tag_kind](UIMenuItem*) { AddTagColumn(tag, tag_kind); }));
    }
    if (defaults.CountItems()) menu->AddSeparator();
    menu->AddItem(UIMenuItem::UIMenuItemCallback("Display custom tag...", [this](UIMenuItem*) {
      UIWindowBase* window = Window();
      if (!window) return;
      // Taken while the chooser still exists. The lambda below closes the pop-up the chooser lives
      // in, so it captures these values and not the chooser itself.
      const PRect frame = fOther->Frame();
      UIListHeader* list_header = fListHeader;
      // The chooser's pop-up goes; the dialog takes its place.
      window->RunLambda([window, list_header, frame] {
        window->CloseTransientLayer();
        window->ShowNotice(frame, kNoticeBelow, new CustomTagColumnDialog(list_header),
                           "Display Custom Tag", 0, 0, nullptr, true, false, false, false, 0, 0,
                           nullptr, nullptr);
      });
    }));
  };
  fOther = field;
  AddChild(field);
}

// --- Custom tag columns ---

std::vector<std::pair<const char*, uint16_t>> CustomTagColumnDialog::Subtypes(uint16_t data_type) {
  // "None" comes first for each data type. Its code 0 adds no unit bits when Add combines type and
  // subtype.
  std::vector<std::pair<const char*, uint16_t>> out{{"None", 0}};
  switch (data_type) {
    case kTagText:
      out.push_back({"Path", kUnitPath});
      break;
    case kTagInt:
      out.insert(out.end(), {{"Byte Size", kUnitByteSize},
                             {"Count", kUnitCount},
                             {"Date", kUnitDate},
                             {"Rating", kUnitRating},
                             {"On/Off", kUnitOnOff},
                             {"Frequency", kUnitFrequency},
                             {"Bitrate", kUnitBitrate}});
      break;
    case kTagDouble:
      out.insert(out.end(), {{"Rating", kUnitRating},
                             {"Frequency", kUnitFrequency},
                             {"Bitrate", kUnitBitrate},
                             {"Duration", kUnitDuration}});
      break;
    default:
      break;
  }
  return out;
}

// Stores both values directly, without the reset of the subtype that SetDataType does, so the
// caller has to pass a subtype that belongs to the data type.
void CustomTagColumnDialog::Remember(uint16_t data_type, uint16_t subtype) {
  gDataType = data_type;
  gSubtype = subtype;
}
uint16_t CustomTagColumnDialog::DataType() { return gDataType; }
uint16_t CustomTagColumnDialog::Subtype() { return gSubtype; }

CustomTagColumnDialog::CustomTagColumnDialog(UIListHeader* list_header)
    : UIView(2, "customtag", 0, 0), fListHeader(list_header) {
  SetSpacing(2);
  // One width measured from a single caption serves all three groups, so that their fields line
  // up.
  const float caption = float(PFontManager::StringWidth("Tag Name:")) + 10;
  fName = new UITextField(200, kFieldFlags);
  AddChild(new UIGroupBox("Tag name:", caption, fName, 0, nullptr, kRoleLabel));
  auto* type = new UIValueChoiceInt32(kChoiceSingleValue, kChoiceMenu);
  type->AddChoice("String", kTagText)->AddChoice("Integer", kTagInt)->AddChoice("Floating Point",
                                                                              kTagDouble);
  type->SetValue(gDataType);
  type->SetHelpText(
      "Select data type of the custom tag to be added to the header and files.\n'Integer' is a "
      "64-bit signed integer,\n'Floating Point' is a 64-bit floating point (double) value.\n");
  type->SetChangeCallback(
      [this](UIValueChoiceInt32* c, bool) { SetDataType(uint16_t(c->Value())); });
  AddChild(new UIGroupBox("Data Type:", caption, type, 0, nullptr, kRoleLabel));
  auto* subtype = UIMenuField::UIMenuFieldWithMenu(new UIMenu(), 0);
  subtype->SetLabelText("None", false);
  subtype->SetHelpText(
      "Select data sub-type.\nDifferent subtypes have different display and filter options in "
      "the file list header.\n");
  // The choices are made at opening from the data type current by then, so a change of type needs
  // no rebuilding of this menu.
  subtype->opening_function = [this](UIMenu* menu) {
    menu->RemoveAllItems();
    for (const auto& [label, code] : Subtypes(gDataType)) {
      const uint16_t value = code;
      UIMenuItem* item = UIMenuItem::UIMenuItemCallback(
          label, [this, value](UIMenuItem*) { SetSubtype(value); });
      if (value == gSubtype) item->SetMarked(true);
      menu->AddItem(item);
    }
  };
  fSubtype = subtype;
  AddChild(new UIGroupBox("Subtype:", caption, subtype, 0, nullptr, kRoleLabel));
  auto* cancel = UIButton::UIButtonWithFunction("Cancel", [this](UIButton*) {
    // Only the window is captured, since this dialog goes away with the layer being closed.
    if (UIWindowBase* window = Window()) window->RunLambda([window] { window->CloseTransientLayer(); });
  });
  auto* add = UIButton::UIButtonWithFunction("Add", [this](UIButton*) { Add(); });
  float cancel_width = 0;
  cancel->GetPreferredSize(&cancel_width, nullptr);
  float min_w, max_w, min_h, max_h;
  add->GetSizeLimits(&min_w, &max_w, &min_h, &max_h);
  // Raises the minimum width of "Add" to the preferred width of "Cancel", so the shorter label
  // does not make a narrower button.
  add->SetSizeLimits(std::max(min_w, cancel_width), max_w, min_h, max_h, 0, 0);
  auto* buttons = new UIView(1, nullptr, 0, 0);
  buttons->SetSpacing(4);
  buttons->AddChildren({new UIView(0, 0, 6000, 0, 0, 1, 0), cancel, add});
  AddChild(buttons);
}

// A subtype may not exist for the new type: "On/Off" is offered for integers but not for floating
// point. The choice therefore falls back to 0 and the field's label follows.
void CustomTagColumnDialog::SetDataType(uint16_t data_type) {
  gDataType = data_type;
  gSubtype = 0;
  static_cast<UIMenuField*>(fSubtype)->SetLabelText("None", true);
}

void CustomTagColumnDialog::SetSubtype(uint16_t subtype) {
  gSubtype = subtype;
  // The label is looked up among the subtypes of the current data type; a code not found there is
  // stored but leaves the label as it was.
  for (const auto& [label, code] : Subtypes(gDataType))
    if (code == subtype) static_cast<UIMenuField*>(fSubtype)->SetLabelText(label, true);
}

// Makes the column from the dialog's values and closes the dialog. Without a list header or
// settings it returns null and the dialog stays open. The header returned is already in use by the
// settings and the view, so it is not the caller's to delete.
FileHeader* CustomTagColumnDialog::Add() {
  FolderSettings* settings = fListHeader ? fListHeader->Settings() : nullptr;
  if (!settings) return nullptr;
  const PString name = fName->Text();
  PString cut = name;
  // Only the copy is cut. A name of length 40 gives a column titled with all 40, whose header
  // looks for the first 31.
  if (cut.Length() > kTagNameLimit) cut = cut.Truncate(kTagNameLimit, false, false);
  // Type and unit use separate bits of the tag kind, so an OR joins them without loss. Text
  // columns start at width 120, the others at 80.
  auto* header = new FileHeader(kHeaderTag, 0, gDataType == kTagText ? kTextTagWidth : kOtherTagWidth,
                                cut.Text(), 0, 0, uint16_t(gDataType | gSubtype));
  settings->headers.AddItem(header);
  fListHeader->AddColumn(name, header, -1);
  if (fListHeader->columns_changed) fListHeader->columns_changed(fListHeader);
  if (UIWindowBase* window = Window()) window->RunLambda([window] { window->CloseTransientLayer(); });
  return header;
}

void ShowColumnsChooser(UIListHeader* list_header, int32_t, PPoint anchor) {
  UIWindowBase* window = list_header ? list_header->Window() : nullptr;
  if (!window) return;
  // A rectangle without width or height makes the given point itself the anchor. A list header
  // that is not in a window has nowhere to show the chooser, so the call ends before this.
  window->ShowNotice(PRect(anchor.x, anchor.y, anchor.x, anchor.y), kNoticeBelow,
                     new ColumnsChooser(list_header), nullptr, 0, 0, nullptr, true, false, false,
                     false, 0, 0, nullptr, nullptr);
}
