/*
 * Describes a setting bound to a caller's variable and builds the control that edits it. A public
 * constructor stores the variable, range or choices and puts the object on its owner's list, where
 * other code can find it through CollectionOf. CreateControl later reads the kind and turns the
 * stored fields into a choice control, a number box or a text field. Number boxes and text fields
 * go through Wrap, which adds the caption, while choice controls carry their own label.
 */
#include "ui/values/PPreference.h"

#include "framework/app/PArchivable.h"
#include "framework/app/PDataItem.h"
#include "ui/controls/UIPanels.h"
#include "ui/controls/UITextField.h"
#include "ui/controls/UIValueChoice.h"
#include "ui/values/UINumberBox.h"
#include "ui/view/UIPreferenceControls.h"

namespace {

// The text field's size rule: its preferred width.
constexpr int16_t kRulePreferredWidth = 0x100;
constexpr float kTextPreferredWidth = 200.0f;
constexpr int32_t kTextFieldFlags = 0xC3;
// Float boxes keep hundredths: the box's default quantum of 1 would round
// every value the user types to a whole number.
constexpr float kFloatQuantum = 0.01f;

}  // namespace

// Fills in only the fields that all forms share and leaves Register to the constructor that
// delegates here, so that a preference lands on its list once.
PPreference::PPreference(PArchivable* owner, const char* name, const char* label, int32_t kind)
    : name_(name), label_(label), kind_(kind), choices_(true) {
  (void)owner;
}

PPreference::PPreference(PArchivable* owner, int32_t* variable, const char* name, const char* label,
                         const char* help)
    : PPreference(owner, name, label, kSwitch) {
  value_ = variable;
  SetHelp(help);
  Register(owner);
}

PPreference::PPreference(PArchivable* owner, int32_t* variable, const char* name, const char* label,
                         int32_t minimum, int32_t maximum, const char* help)
    : PPreference(owner, name, label, kInteger) {
  value_ = variable;
  minimum_ = minimum;
  maximum_ = maximum;
  SetHelp(help);
  Register(owner);
}

// This form has no help parameter; the help can come only from a closing label with a leading ':',
// which AddChoices picks out.
PPreference::PPreference(PArchivable* owner, int32_t* variable, const char* name, const char* label,
                         const char* first_label, int32_t first_value, ...)
    : PPreference(owner, name, label, kChoiceList) {
  value_ = variable;
  va_list rest;
  va_start(rest, first_value);
  AddChoices(first_label, first_value, rest);
  va_end(rest);
  Register(owner);
}

PPreference::PPreference(PArchivable* owner, float* variable, const char* name, const char* label,
                         const char* format, float minimum, float maximum, const char* help)
    : PPreference(owner, name, label, kFloat) {
  float_value_ = variable;
  // A null format is stored as an empty string, so later readers need no null test.
  format_.SetTo(format ? format : "");
  float_minimum_ = minimum;
  float_maximum_ = maximum;
  SetHelp(help);
  Register(owner);
}

PPreference::PPreference(FlagsTag, PArchivable* owner, int32_t* variable, const char* name,
                         const char* label, const char* first_label, int32_t first_value, ...)
    : PPreference(owner, name, label, kFlags) {
  value_ = variable;
  va_list rest;
  va_start(rest, first_value);
  AddChoices(first_label, first_value, rest);
  va_end(rest);
  Register(owner);
}

PPreference::PPreference(PArchivable* owner, PString* variable, const char* name, const char* label,
                         const char* help)
    : PPreference(owner, name, label, kText) {
  text_value_ = variable;
  SetHelp(help);
  Register(owner);
}

// The delegated constructor has already registered the preference when the callback is stored. The
// same holds for the other callback forms that delegate to a plain one.
PPreference::PPreference(PArchivable* owner, int32_t* variable, const char* name, const char* label,
                         Callback&& callback, const char* help)
    : PPreference(owner, variable, name, label, help) {
  callback_ = std::move(callback);
  // A moved-from std::function may still hold something, so it is cleared explicitly to keep the
  // promise that the argument is left empty.
  callback = nullptr;
}

PPreference::PPreference(PArchivable* owner, int32_t* variable, const char* name, const char* label,
                         Callback&& callback, int32_t minimum, int32_t maximum, const char* help)
    : PPreference(owner, variable, name, label, minimum, maximum, help) {
  callback_ = std::move(callback);
  callback = nullptr;
}

PPreference::PPreference(PArchivable* owner, float* variable, const char* name, const char* label,
                         Callback&& callback, const char* format, float minimum, float maximum,
                         const char* help)
    : PPreference(owner, variable, name, label, format, minimum, maximum, help) {
  callback_ = std::move(callback);
  callback = nullptr;
}

PPreference::PPreference(PArchivable* owner, int32_t* variable, const char* name, const char* label,
                         Callback&& callback, const char* format, int32_t minimum, int32_t maximum,
                         const char* help)
    : PPreference(owner, variable, name, label, minimum, maximum, help) {
  // The delegated integer constructor has set kInteger. The kind has to be replaced afterwards, or
  // CreateControl would use "%d" and ignore the format.
  kind_ = kFormattedInteger;
  format_.SetTo(format ? format : "");
  callback_ = std::move(callback);
  callback = nullptr;
}

// Variable arguments can't be passed on to another "..." constructor, so this form repeats the
// steps of the plain choice list instead of delegating to it. A change to one belongs in the other
// too.
PPreference::PPreference(PArchivable* owner, int32_t* variable, const char* name, const char* label,
                         Callback&& callback, const char* first_label, int32_t first_value, ...)
    : PPreference(owner, name, label, kChoiceList) {
  value_ = variable;
  callback_ = std::move(callback);
  callback = nullptr;
  va_list rest;
  va_start(rest, first_value);
  AddChoices(first_label, first_value, rest);
  va_end(rest);
  Register(owner);
}

PPreference::PPreference(PArchivable* owner, PString* variable, const char* name, const char* label,
                         Callback&& callback, const char* help)
    : PPreference(owner, variable, name, label, help) {
  callback_ = std::move(callback);
  callback = nullptr;
}

PPreference::~PPreference() = default;

// Reads a label first and its value only when the label doesn't end the list, so no value may
// follow the closing label. After the first pair, "Low", 1, ":Sets the level" adds one choice and
// makes "Sets the level" the help. A list without help must end in a null pointer of type const
// char*; a plain 0 is an int and can't be read as one.
void PPreference::AddChoices(const char* first_label, int32_t first_value, va_list rest) {
  // The first pair is always a choice, even with a leading ':'.
  choices_.AddItem(new PPreferenceChoice{PString(first_label), first_value});
  while (const char* label = va_arg(rest, const char*)) {
    if (label[0] == ':') {
      SetHelp(label + 1);
      break;
    }
    const int32_t value = va_arg(rest, int32_t);
    choices_.AddItem(new PPreferenceChoice{PString(label), value});
  }
}

TList<PPreference>* PPreference::ProcessList() {
  // Kept until the process ends.
  static TList<PPreference>* list = new TList<PPreference>();
  return list;
}

// Returns null only for an owner that has no collection yet. Without an owner the process-wide
// list is returned, which always exists.
TList<PPreference>* PPreference::CollectionOf(PArchivable* owner) {
  if (!owner) return ProcessList();
  PDataItem* item = owner->FindNested(kCollectionName);
  return item ? static_cast<TList<PPreference>*>(item->PNTR()) : nullptr;
}

void PPreference::ReleaseCollection(PArchivable* owner) {
  if (!owner) return;
  // The list is reached through the nested item, so it must be deleted before the item is removed.
  // When there is no collection, the delete of null does nothing.
  delete CollectionOf(owner);
  owner->RemoveNested(kCollectionName);
}

// A missing list implies a non-null owner, since CollectionOf gives the process-wide list
// otherwise; that is why owner is used below without a test. The list stores a bare pointer and
// the destructor doesn't take it off again, so whoever walks the list must know that its
// preferences still exist.
void PPreference::Register(PArchivable* owner) {
  TList<PPreference>* list = CollectionOf(owner);
  if (!list) {
    list = new TList<PPreference>();
    owner->AddNestedItem(new PDataItem(static_cast<void*>(list)), kCollectionName, 0);
  }
  list->AddItem(this);
}

// The kind is read at the time of the call, so SetKind affects only controls made later. The
// callback is also tested here: a preference without one gets a control with no change function
// installed.
UIView* PPreference::CreateControl(float label_width) {
  switch (kind_) {
    case kSwitch:
    case kChoiceList:
    case kFlags: {
      auto* choice = new UIValueChoiceInt32(
          kind_ == kFlags ? kChoiceBitFlags : kChoiceSingleValue,
          kind_ == kSwitch ? kChoiceCheckBox : kChoiceMenu | kChoiceButtonsOneRow);
      choice->SetLabel(label_.Text());
      choice->SetLabelWidth(label_width);
      if (help_.Length()) choice->SetHelpString(help_);
      // A switch is a choice control with two fixed values, 0 for off and 1 for on. Its
      // constructors add nothing to choices_, so CountChoices is 0 for it.
      if (kind_ == kSwitch) {
        choice->AddChoice("off", 0);
        choice->AddChoice("on", 1);
      } else {
        for (int32_t i = 0; i < choices_.CountItems(); i++)
          choice->AddChoice(choices_.ItemAt(i)->label, choices_.ItemAt(i)->value);
      }
      choice->BindVariable(value_);
      if (callback_)
        choice->SetChangeCallback(
            [this](UIValueChoiceInt32* control, bool) { callback_(control->Value()); });
      return choice;
    }
    case kInteger:
    case kFormattedInteger: {
      // Both integer kinds share this box and differ only in the format of the shown number.
      UINumberBox* box =
          CreateIntNumberBox(value_, minimum_, maximum_, 1, 1,
                             kind_ == kInteger ? "%d" : format_.Text(), "", help_.Text());
      if (callback_)
        box->SetChangeCallback([this](UINumberBox* control) { callback_(control->IntValue()); });
      return Wrap(box, label_width);
    }
    case kFloat: {
      auto* box = new UIFloatNumberBox(0);
      box->FixHeightToPreferred();
      box->min = float_minimum_;
      box->max = float_maximum_;
      box->rounding_step = kFloatQuantum;
      box->format = format_;
      box->unit.SetTo("");
      box->SetMeasuredLimits(1.0f, 4096.0f, -1, -1);
      box->SetLabel(box->WidestValueText(), true);
      box->SetHelpString(help_);
      box->bound_variable = float_value_;
      // With a null variable the box is bound to nothing and no starting value is copied in.
      if (float_value_) box->SetValue(*float_value_);
      if (callback_)
        box->SetChangeCallback(
            [this](UIFloatNumberBox* control) { callback_(int32_t(control->Value())); });
      return Wrap(box, label_width);
    }
    case kText: {
      auto* field = new UITextField(-1.0f, kTextFieldFlags);
      // The text is read from the variable once, while the field is being built.
      if (text_value_) field->SetString(*text_value_);
      field->AddSizeRule(kRulePreferredWidth, kTextPreferredWidth);
      if (help_.Length()) field->SetHelpString(help_);
      // The field reports once an edit ends; the variable is not written.
      if (callback_) field->SetChangedFunction([this](UITextField*) { callback_(0); });
      return Wrap(field, label_width);
    }
    // SetKind stores any number unchecked, so callers must be ready for null here.
    default:
      return nullptr;
  }
}

// Puts the control into a group box captioned with the label, and that into a plain view, which is
// the one the caller receives and adds to its window.
UIView* PPreference::Wrap(UIView* control, float label_width) const {
  auto* box = new UIView(1, nullptr, 0, 0);
  box->AddChild(new UIGroupBox(label_, label_width, control, 0, nullptr, kCaptionColor));
  return box;
}
