/*
 * Builds the settings rows for extractors and writes edits straight into their descriptors. Each
 * option carries a semicolon-separated spec; parsing it picks the control, its label and its
 * limits, and the control then works on the option's integer or real storage. BuildExtractorsPage
 * walks the store, ExtractorOptionsView adds one expanded group per descriptor, and OptionRows
 * fills in the options. The handlers keep raw descriptor and option pointers, so those must
 * outlive the page. Option edits end in CountRevision, which advances the option's counter.
 */
#include "filemanager/preferences/detail/ExtractorsPage.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "filemanager/app/Application.h"
#include "filemanager/model/Extractor.h"
#include "filemanager/model/FolderStore.h"
#include "filemanager/preferences/detail/ListPage.h"
#include "framework/support/PStringList.h"
#include "graphics/text/PFontManager.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UIListView.h"
#include "ui/controls/UIPanels.h"
#include "ui/controls/UISettingNumberField.h"
#include "ui/controls/UITextField.h"
#include "ui/controls/UIValueChoice.h"
#include "ui/view/FormatValue.h"

namespace {

constexpr const char* kCaptionMeasure = "Long Option Label To Display:";
constexpr float kFieldWidth = 200;
// These kinds decide which half of option->wide is in use: 2 goes with wide.integer, 3 with
// wide.real.
constexpr int16_t kValueInt64 = 2;
constexpr int16_t kValueDouble = 3;
constexpr uint32_t kVersionMajorShift = 16;

// The fields of an option's spec: kind, label, then the arguments.
struct Spec {
  // Position gives the meaning, so argument n sits at index n + 1. In "VALUEEDIT;Lines;1;500"
  // Argument(1) is "1", Argument(2) is "500" and Argument(3) is null.
  PStringList fields;
  // A null spec is split as empty text, so Kind() comes back empty and matches no control.
  explicit Spec(const char* text) { PString(text ? text : "").Split(fields, ';'); }
  bool Has(int32_t index) const { return index < fields.CountItems(); }
  // Argument n (1-based), or null when missing.
  const PString* Argument(int32_t n) const { return Has(n + 1) ? fields.ItemAt(n + 1) : nullptr; }
  PString Kind() const { return Has(0) ? *fields.ItemAt(0) : PString(); }
  PString Label() const { return Has(1) ? *fields.ItemAt(1) : PString("Error: label missing!"); }
  // The fallback stands in only for an absent argument; one that is present is converted whatever
  // it holds.
  int64_t Int(int32_t n, int64_t fallback) const {
    const PString* a = Argument(n);
    return a ? a->ToInt64() : fallback;
  }
  double Real(int32_t n, double fallback) const {
    const PString* a = Argument(n);
    return a ? a->ToDouble() : fallback;
  }
  PString Text(int32_t n, const char* fallback) const {
    const PString* a = Argument(n);
    return a ? *a : PString(fallback);
  }
};

// Case is ignored, so "menu" and "MENU" pick the same control.
bool SameKind(const PString& kind, const char* name) {
  return strcasecmp(kind.Text(), name) == 0;
}

// Only a positive counter moves: 5 becomes 6, while 0 stays 0 however often the option is edited.
void CountRevision(ExtractorOption* option) {
  if (option->value > 0) option->value++;
}

UIView* Captioned(const PString& caption, float width, UIView* control) {
  return new UIGroupBox(caption, width, control, 0, nullptr, kPageCaptionColor);
}

UILabel* NoteLabel(const char* text) {
  auto* label = new UILabel(text, nullptr, kRolePageNoteText, true);
  label->SetPlain(true);
  return label;
}

// Arguments 1 to 4 are minimum, maximum, step and increment, 5 the format and 6 the unit.
// "VALUEEDIT;Lines;1;500" gives a range of 1 to 500, step and increment 1, the caller's format and
// no unit. The caller must pair Field and T with the matching member of option->wide.
template <class Field, typename T>
Field* NumberField(const Spec& spec, ExtractorOption* option, T* value, const char* format) {
  auto* field = new Field(0);
  // Integer limits are read as integers, because a double cannot hold every int64 above 2^53.
  if constexpr (std::is_same_v<T, int64_t>) {
    field->minimum = spec.Int(1, 0);
    field->maximum = spec.Int(2, 100);
    field->step = spec.Int(3, 1);
    field->increment = spec.Int(4, 1);
  } else {
    field->minimum = spec.Real(1, 0);
    field->maximum = spec.Real(2, 100);
    field->step = spec.Real(3, 1);
    field->increment = spec.Real(4, 1);
  }
  field->format = spec.Text(5, format);
  field->unit = spec.Text(6, "");
  field->SetMeasuredLimits(1, 4096, -1, -1);
  field->FixHeightToPreferred();
  field->SetLabel(field->WidestValueText(), true);
  if (option->tooltip) field->SetHelpText(option->tooltip);
  field->bound = value;
  field->SetValue(*value);
  // Installed after SetValue, so the handler is not yet there when the stored value is loaded.
  field->SetChangedFunction([option](Field*) { CountRevision(option); });
  return field;
}

// An argument is either "label" or "label=number"; one without a number continues from the
// previous value. "MENU;Mode;Off;Low=5;High" therefore offers Off as 0, Low as 5 and High as 6.
template <class Control, typename T>
Control* MenuChoice(const Spec& spec, ExtractorOption* option, T* value) {
  auto* control = new Control(kChoiceSingleValue, kChoiceMenu | kChoiceButtonsOneRow);
  T counter = 0;
  for (int32_t n = 1; spec.Argument(n); n++) {
    const PString& argument = *spec.Argument(n);
    const char* text = argument.Text();
    // Splitting at the last '=' lets a label contain one: "a=b=3" becomes label "a=b" with value
    // 3.
    const char* equals = strrchr(text, '=');
    PString label = argument;
    if (equals) {
      label.SetToLength(text, int32_t(equals - text));
      const PString number(equals + 1);
      if constexpr (std::is_same_v<T, int64_t>)
        counter = number.ToInt64();
      else
        counter = number.ToDouble();
    }
    control->AddChoice(label, counter);
    counter += 1;
  }
  control->BindVariable(value);
  control->SetValueQuietly(*value);
  if (option->tooltip) control->SetHelpText(option->tooltip);
  control->SetChangeCallback([option](Control*, bool) { CountRevision(option); });
  return control;
}

// The option's row (or rows); nothing for what cannot be shown.
void OptionRows(UIListView* list, UIListItem* group, float caption, ExtractorOption* option) {
  // The spec lasts only for this call. The handlers capture the option pointer instead, and
  // ParseExtractorOptionText parses the spec anew.
  const Spec spec(option->spec);
  const PString kind = spec.Kind();
  const PString label = spec.Label() + ":";
  UIView* control = nullptr;
  UIView* error = nullptr;
  if (SameKind(kind, "CHECKBOX")) {
    auto* choice = new UIValueChoiceInt64(kChoiceSingleValue, kChoiceCheckBox);
    // The arguments replace the stored values for off and on: "CHECKBOX;Deep;0;4" offers 0 and 4
    // instead of 0 and 1.
    choice->AddChoice("off", spec.Int(1, 0));
    choice->AddChoice("on", spec.Int(2, 1));
    choice->BindVariable(&option->wide.integer);
    choice->SetValueQuietly(option->wide.integer);
    if (option->tooltip) choice->SetHelpText(option->tooltip);
    choice->SetChangeCallback([option](UIValueChoiceInt64*, bool) { CountRevision(option); });
    control = choice;
    if (option->kind != kValueInt64)
      error = NoteLabel("^ Error: only int64 type is usable for checkbox! ^");
  } else if (SameKind(kind, "MENU")) {
    // Any other kind leaves control null, and the option gets no row.
    if (option->kind == kValueInt64)
      control = MenuChoice<UIValueChoiceInt64>(spec, option, &option->wide.integer);
    else if (option->kind == kValueDouble)
      control = MenuChoice<UIValueChoiceDouble>(spec, option, &option->wide.real);
  } else if (SameKind(kind, "VALUEEDIT")) {
    if (option->kind == kValueInt64)
      control = NumberField<UISettingInt64Field>(spec, option, &option->wide.integer, "%lld");
    else if (option->kind == kValueDouble)
      control = NumberField<UISettingDoubleField>(spec, option, &option->wide.real, "%.5f");
  } else if (SameKind(kind, "TEXT")) {
    auto* field = new UITextField(kFieldWidth, kPagePathFieldFlags);
    // Here arguments 1 and 2 are bounds and 3 is the display format. An option of another kind
    // still gets a field, but it starts without text and its edits are not stored.
    if (option->kind == kValueInt64)
      field->SetString(FormatValue(spec.Text(3, "%lld"), option->wide.integer));
    else if (option->kind == kValueDouble)
      field->SetString(FormatValue(spec.Text(3, "%.5f"), option->wide.real));
    if (option->tooltip) field->SetHelpText(option->tooltip);
    field->SetChangedFunction([option](UITextField* f) { ParseExtractorOptionText(option, f); });
    control = field;
  }
  if (!control) return;
  list->AddViewItem(Captioned(label, caption, control), -1, group);
  if (error) list->AddViewItem(error, -1, group);
}

}  // namespace

// Stores the typed number, held within the bounds of the spec, and counts a revision only when the
// stored value differs. With "TEXT;Limit;1;10", typing 50 stores 10 and rewrites the field as
// "10".
void ParseExtractorOptionText(ExtractorOption* option, UITextField* field) {
  const Spec spec(option->spec);
  const PString text = field->Text();
  if (option->kind == kValueInt64) {
    // 64-bit all the way: a 32-bit read would wrap large values.
    errno = 0;
    // Base 0 takes prefixes: "0x10" reads as 16 and "010" as 8. Text without a number reads as 0
    // and then meets the bounds like any other value.
    int64_t value = strtoll(text.Text(), nullptr, 0);
    if (errno == ERANGE) value = text.Text()[0] == '-' ? INT64_MIN : INT64_MAX;
    bool clamped = false;
    // A bound counts only when its argument exists. The maximum is applied last, so it wins if the
    // two cross.
    if (spec.Argument(1) && value < spec.Int(1, 0)) value = spec.Int(1, 0), clamped = true;
    if (spec.Argument(2) && value > spec.Int(2, 0)) value = spec.Int(2, 0), clamped = true;
    const bool changed = value != option->wide.integer;
    option->wide.integer = value;
    // The field is rewritten only after clamping; otherwise the user's own spelling, such as 0x10,
    // stays.
    if (clamped) field->SetString(FormatValue(spec.Text(3, "%lld"), value));
    if (changed) CountRevision(option);
  } else if (option->kind == kValueDouble) {
    // An overflowing entry such as 1e999 becomes infinity, which a maximum in the spec then brings
    // down.
    double value = strtod(text.Text(), nullptr);
    bool clamped = false;
    if (spec.Argument(1) && value < spec.Real(1, 0)) value = spec.Real(1, 0), clamped = true;
    if (spec.Argument(2) && value > spec.Real(2, 0)) value = spec.Real(2, 0), clamped = true;
    const bool changed = value != option->wide.real;
    option->wide.real = value;
    if (clamped) field->SetString(FormatValue(spec.Text(3, "%.5f"), value));
    if (changed) CountRevision(option);
  }
}

void ExtractorOptionsView(UIListView* list, float caption, ExtractorDescriptor* d) {
  PString title("[b]");
  title += d->name ? d->name : "";
  title += "[/b]";
  // Read as text with three cases: null marks a built-in extractor, an empty string leaves the
  // bare name, and other text is shown after the version.
  const char* second = static_cast<const char*>(d->reserved);
  if (!second) {
    title += " (built in)";
  } else if (second[0]) {
    // Major takes the bits from 16 up, then come two bytes: 0x00020103 shows as "v2.1.3". The
    // unsigned type keeps the shift from spreading a sign bit.
    const uint32_t v = uint32_t(d->version);
    title += " v";
    title += PString(int64_t(v >> kVersionMajorShift));
    title += ".";
    title += PString(int64_t((v >> 8) & 0xFF));
    title += ".";
    title += PString(int64_t(v & 0xFF));
    title += " (";
    title += second;
    title += ")";
  }
  UIListItem* group = list->AddTextItem(title.Text(), -1, nullptr, nullptr);
  group->SetSelectable(false);
  group->SetExpanded(true);

  if (d->description)
    list->AddViewItem(Captioned("Info:", caption, NoteLabel(d->description)), -1, group);

  auto* masks = new UITextField(kFieldWidth, kPagePathFieldFlags);
  masks->SetText(d->masks ? d->masks : "");
  masks->SetHelpText(
      "Select which files this extractor will be applied to.\nEnter wildcard expressions "
      "separated by semicolon, e.g. \"*.txt;*.bat\"");
  masks->SetChangedFunction([d](UITextField* f) { SetExtractorMasks(d, f->Text()); });
  list->AddViewItem(Captioned("Files:", caption, masks), -1, group);

  // An entry with a null spec ends the array, and a null array means there are no options.
  for (ExtractorOption* o = d->options; o && o->spec; o++) OptionRows(list, group, caption, o);

  if (d->kind == kExtractorMetadata)
    list->AddViewItem(Captioned("Default file info:", caption,
                                NoteLabel(d->display_template ? d->display_template : "")),
                      -1, group);
}

// Without a store the page comes back with no extractor groups. One measured sample sets the
// caption width, so the rows of all groups line up.
UIView* BuildExtractorsPage(Application* app) {
  ListPage frame = MakeListPage();
  const float caption = float(PFontManager::StringWidth(kCaptionMeasure));
  if (FolderStore* store = app->Store())
    for (int32_t i = 0; i < store->CountExtractors(); i++)
      ExtractorOptionsView(frame.list, caption, store->EditableExtractorAt(i));
  return frame.page;
}
