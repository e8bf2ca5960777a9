/*
 * Builds the views that show and edit one tag's value, and the panel that adds a new tag to a set
 * of files. EditTagValue copies the tag's value under the lock and picks an editor by unit and
 * storage type; edits reach the tag through its record or through CommitTagText, and a shared
 * callback then tells the caller. The add panel keeps one input view in a holder, which
 * MakeTagValueField replaces when the type changes and AddTagToSelection reads when Add is
 * clicked. The last chosen type is process-wide state, so a new panel starts with it.
 */
#include "filemanager/filelist/detail/TagEditing.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "filemanager/filelist/ValueEditors.h"
#include "filemanager/model/FileRecord.h"
#include "filemanager/model/FileTag.h"
#include "filemanager/model/Folder.h"
#include "filemanager/model/ModelSettings.h"
#include "filemanager/model/PackedDate.h"
#include "graphics/text/PFont.h"
#include "graphics/text/PFontManager.h"
#include "ui/color/ColorThemes.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UIPanels.h"
#include "ui/controls/UITextField.h"
#include "ui/controls/UIValueChoice.h"
#include "ui/window/UIWindowBase.h"

namespace {

// Written by the type choice and read again by the Add button, so the chosen type is not stored in
// the panel itself.
std::atomic<int32_t> gLastChosenTagType{kTagText};

// A typed editor and the copy of the value it edits: the tag itself changes
// only through the record's write-through, when the user changed the value.
class TagValueBox : public UIView {
 public:
  // The editors are given pointers to these fields, so the box has to live as long as its editor;
  // making the editor a child of the box keeps the two together.
  TagValueBox() : UIView(1, nullptr, 0, 0) {}
  int64_t integer = 0;
  double real = 0;
};

}  // namespace

// The returned view's callbacks keep the raw tag pointer, so the tag must outlive the view. With
// several_differ the tag still supplies kind and type, but a text field shows a placeholder
// instead of its value.
UIView* EditTagValue(UIWindowBase* window, FileTag* tag, bool editable, uint8_t date_format,
                     bool several_differ, std::function<void(FileTag*)> changed) {
  auto notify = std::make_shared<std::function<void(FileTag*)>>(std::move(changed));
  int32_t kind, type;
  int64_t integer;
  double real;
  int32_t blob_length;
  {
    // All that decides the editor is copied in one locked block, so kind, type and value belong
    // together, and no widget is built while the lock is held. The blob length is read for blobs
    // only.
    FileTagLocker lock;
    kind = tag->kind;
    type = tag->Type();
    integer = tag->value.integer;
    real = tag->value.real;
    blob_length = type == kTagBlob ? tag->BlobLength() : 0;
  }
  const int32_t unit = kind & kTagUnitMask;
  if (type == kTagInt || type == kTagDouble) {
    // These units have editors of their own, but just for certain storage types. A duration stored
    // as an integer, for example, matches no branch below and ends up in the text field further
    // down.
    if (unit == kUnitDate || unit == kUnitDuration || unit == kUnitRating || unit == kUnitOnOff) {
      auto* box = new TagValueBox;
      box->integer = integer;
      box->real = real;
      // Writes the editor's value when it differs from the tag's.
      auto write = [tag, box, notify, type] {
        // The record is looked up at each write rather than captured, and a tag without one is
        // left unchanged.
        FileRecord* record = tag->record;
        if (!record) return;
        int32_t result = type == kTagInt ? record->WriteTagInt(tag, box->integer)
                                         : record->WriteTagDouble(tag, box->real);
        // A negative result means nothing is reported to the caller; zero and above runs the
        // callback.
        if (result >= 0 && *notify) (*notify)(tag);
      };
      UIView* editor = nullptr;
      if (unit == kUnitDate && type == kTagInt)
        editor = new UIDateTimeEditor(&box->integer, date_format, editable, several_differ, write);
      else if (unit == kUnitDuration && type == kTagDouble)
        editor = new UIDurationEditor(&box->real, editable, several_differ, write);
      else if (unit == kUnitRating && type == kTagInt)
        editor = new UIRatingEditor(&box->integer, editable, several_differ, write);
      else if (unit == kUnitRating)
        editor = new UIRatingEditorFloat(&box->real, editable, several_differ, write);
      else if (unit == kUnitOnOff && type == kTagInt)
        editor = new UIOnOffEditor(&box->integer, editable, several_differ, write);
      if (editor) {
        box->AddChild(editor);
        return box;
      }
      // No editor took the box or the write function, so the box is freed here before falling
      // through to the text field.
      delete box;
    }
  }
  if (type == kTagText || type == kTagInt || type == kTagDouble) {
    PString shown;
    if (several_differ) {
      shown = kMultipleValuesText;
    } else {
      FileTagLocker lock;
      shown = tag->FormatValue(nullptr, 0);
    }
    auto* field = new UITextField(200, editable ? kTagFieldFlags : kTagFieldReadOnlyFlags);
    field->SetText(shown.Text());
    if (editable) {
      FileTagLocker lock;
      field->SetHelpText(FormatString("Edit '%s'", tag->name).Text());
    }
    // Shared so that the callback can move it forward after each successful edit. It starts as the
    // text in the field, which is the placeholder when values differ, so CommitTagText can tell an
    // untouched field from a typed value.
    auto last_shown = std::make_shared<PString>(shown);
    field->SetChangedFunction([window, tag, notify, last_shown](UITextField* f) {
      PString message;
      const PString text = f->Text();
      switch (CommitTagText(tag, *last_shown, text, f->WasCommitted(), &message)) {
        case kTagTextSet:
          *last_shown = text;
          // The comparison text was updated just before this, so the callback already finds the
          // new state. A refused text leaves last_shown as it was, and the next commit is compared
          // with the last accepted text.
          if (*notify) (*notify)(tag);
          break;
        case kTagTextRefused:
          if (window) UIWindowBase::ShowError(window, message);
          break;
        case kTagTextUnchanged:
          break;
      }
    });
    return field;
  }
  if (type == kTagBlob) {
    PString text = several_differ ? PString("BLOB (multiple values)")
                                  : FormatString("BLOB (%u bytes cached)", unsigned(blob_length));
    return new UILabel(text.Text(), nullptr, kRoleLabel, true);
  }
  return new UILabel("(No editor found)", nullptr, kRoleNormalText, true);
}

int32_t LastChosenTagType() {
  return gLastChosenTagType.load();
}
void SetLastChosenTagType(int32_t type) {
  gLastChosenTagType = type;
}

// Leaves exactly one child in the holder, the input for the given type. AddTagToSelection relies
// on this, as it reads child 0. A date starts at the current local time, the other types at zero
// or empty text.
void MakeTagValueField(UIView* holder, int32_t type) {
  if (!holder) return;
  while (holder->CountChildren() > 0) {
    UIView* child = holder->ChildAt(0);
    // The loop ends only because RemoveChild lowers the child count; the view is deleted after it
    // has left the holder.
    holder->RemoveChild(child, false);
    delete child;
  }
  UIView* field = nullptr;
  switch (type) {
    case 802:
      field = new UIRatingEditor(int64_t(0), true);
      break;
    case 803:
      field = new UIRatingEditorFloat(0.0, true);
      break;
    case 818:
      field = new UIOnOffEditor(int64_t(0), true);
      break;
    case 50:
      field = new UIDateTimeEditor(GetPackedLocalTime(), GetModelSettings().DateFormat(), nullptr,
                                   true);
      break;
    default: {
      auto* text = new UITextField(200, kTagFieldFlags);
      // Codes without an editor above get a text field seeded by their storage part: 67, the
      // floating-point duration, starts as "0.0", while 1, the plain string, starts empty.
      const int32_t storage = type & kTagTypeMask;
      text->SetText(storage == kTagInt ? "0" : storage == kTagDouble ? "0.0" : "");
      text->SetHelpText("Enter tag initial value");
      field = text;
    }
  }
  holder->AddChild(field);
  holder->InvalidateLayout();
}

// Returns null without touching the files when the folder, name or input view is missing.
// Otherwise the concrete class of the input view decides which member of the initial value is
// filled.
FileTag* AddTagToSelection(Folder* folder, const FileRefList& items, const PString& name,
                           int32_t type, UIView* holder) {
  if (!folder || name.Length() == 0 || !holder || holder->CountChildren() == 0) return nullptr;
  UIView* field = holder->ChildAt(0);
  TagInitialValue value;
  value.from_editor = true;
  if (auto* rating = dynamic_cast<UIRatingEditor*>(field))
    value.integer = rating->Value();
  else if (auto* date = dynamic_cast<UIDateTimeEditor*>(field))
    value.integer = date->Value();
  else if (auto* onoff = dynamic_cast<UIOnOffEditor*>(field))
    value.integer = onoff->Value() & 0xff;
  else if (auto* real = dynamic_cast<UIRatingEditorFloat*>(field))
    value.real = real->Value();
  else
    value.from_editor = false;
  // A text field leaves from_editor false and hands over its raw text, so AddTagToEntries can tell
  // typed text from a value that is already a number.
  if (auto* text = dynamic_cast<UITextField*>(field)) value.text = text->Text();
  return AddTagToEntries(name, uint16_t(type), value, items, folder);
}

UIView* MakeAddTagPanel(UIWindowBase* window, Folder* folder, const FileRefList& items,
                        std::function<void(FileTag*)> added) {
  auto* panel = new UIView(2, "addtag", 0, 0);
  // One caption width for all three group boxes lines their fields up; it is measured from a
  // padded caption so that it follows the font.
  const float caption = float(PFontManager::StringWidth("XXValue: "));

  auto* name = new UITextField(200, kTagFieldFlags);
  name->SetHelpText("Enter tag name");
  panel->AddChild(new UIGroupBox("Name:", caption, name, 0, nullptr, kRoleLabel));

  auto* holder = new UIView(1, "tagvalue", 0, 0);
  auto* choice = new UIValueChoice<int32_t>(kChoiceSingleValue, kChoiceMenu);
  // The codes agree modulo 16 with the storage named in the label: 1 for strings, 2 for integers,
  // 3 for floating point. So 34 is 2 * 16 + 2, an integer, and 67 is 4 * 16 + 3, floating point.
  // The "-" rows carry 0, which no real type uses.
  const std::pair<const char*, int32_t> types[] = {
      {"String", 1},
      {"Integer", 2},
      {"Floating point", 3},
      {"-", 0},
      {"Path (string)", 81},
      {"-", 0},
      {"Byte Size (integer)", 34},
      {"Count (integer)", 18},
      {"Date (integer)", 50},
      {"Rating (0-5, integer)", 802},
      {"On/Off (integer)", 818},
      {"Frequency (Hz, integer)", 194},
      {"Bitrate (bps, integer)", 210},
      {"-", 0},
      {"Rating (0.0-5.0; floating point)", 803},
      {"Frequency (Hz, floating point)", 195},
      {"Bitrate (bps, floating point)", 211},
      {"Duration (sec, floating point)", 67},
  };
  for (const auto& [label, code] : types) choice->AddChoice(label, code);
  choice->SetValueQuietly(LastChosenTagType());
  choice->SetHelpText(
      "Select data type of the custom tag to be added to the selected files.\nDifferent types "
      "have different display and filter options.\n'Integer' is a 64-bit signed integer,\n"
      "'Floating Point' is a 64-bit floating point (double precision) value.\n");
  // Stores the type before rebuilding the input, since the Add button combines the stored type
  // with whatever view the holder has.
  choice->SetChangeCallback([holder](UIValueChoice<int32_t>* c, bool) {
    SetLastChosenTagType(c->Value());
    MakeTagValueField(holder, c->Value());
  });
  panel->AddChild(new UIGroupBox("Type:", caption, choice, 0, nullptr, kRoleLabel));
  // The callback above runs for changes, so the first input view is made here, from the same
  // stored type that the choice was set to.
  MakeTagValueField(holder, LastChosenTagType());
  panel->AddChild(new UIGroupBox("Value:", caption, holder, 0, nullptr, kRoleLabel));

  auto notify = std::make_shared<std::function<void(FileTag*)>>(std::move(added));
  auto* add = UIButton::UIButtonWithFunction(
      "Add", [window, folder, items, name, holder, panel, notify](UIButton*) {
        if (folder && folder->hold_writes) {
          // Said, not dropped: the panel stays for the user to read it.
          UIWindowBase::ShowError(window, folder->hold_reason);
          return;
        }
        // The items were copied into this function when the panel was made, so a later change of
        // the selection does not alter which files get the tag.
        FileTag* tag = AddTagToSelection(folder, items, name->Text(), LastChosenTagType(), holder);
        if (tag && *notify) (*notify)(tag);
        // Closing goes through the window's queue because this function belongs to a button inside
        // the panel. The layer is looked up again at that time, as the panel may have been closed
        // meanwhile.
        if (window)
          window->RunLambda([window, panel] {
            if (auto* layer = window->FindLayer(panel)) window->RemoveLayer(layer, true);
          });
      });
  add->SetHelpText("Click to add a new tag");
  auto* row = new UIView(1, nullptr, 0, 0);
  row->AddChildren({new UIView(0, 1, 6000, 0, 0, 0, 0), add});
  panel->AddChild(row);
  panel->AddChild(new UIView(0, 1, 6000, 4, 4, 0, 0));
  return panel;
}
