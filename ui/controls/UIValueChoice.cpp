/*
 * Offers a list of labelled values as a group of buttons, a menu field or a check box, and keeps
 * the marks on them in step with the current value. BuildContent makes each view the flags ask for
 * and hides all but one, and Layout then swaps between them as the width changes. A user action
 * finds its control and choice again, goes through SetValue for single values and bit flags, and
 * ends in UpdateCheckMarks, which derives the marks from Value(). The value may live in a data
 * item, in a bound variable or in the control itself. Choices need to be added before the first
 * size computation, which builds the content, for buttons to exist for them.
 */
#include "ui/controls/UIValueChoice.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

#include "framework/app/PDataItem.h"
#include "framework/app/PMessage.h"
#include "graphics/text/PFontManager.h"
#include "graphics/text/PStyledText.h"
#include "ui/color/ColorThemes.h"
#include "ui/controls/detail/UIButtonGroup.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UIMenuFields.h"
#include "ui/menu/UIMenu.h"
#include "ui/window/UIWindowBase.h"

namespace {

// Size rules of the label: preferred width + 10, or at least the label width.
constexpr int16_t kRuleWidthPlus = 0x112;
constexpr int16_t kRuleAtLeastWidth = 0x135;

// How each value type is read from and written to data items, compared and
// combined as bit flags.
template <typename T>
struct ChoiceTraits {
  // Bit operations are compiled only for integers other than bool. For double, bool and the enum
  // types Overlap is false, and With and Toggle hand the value back unchanged.
  static constexpr bool kBits = std::is_integral_v<T> && !std::is_same_v<T, bool>;
  static T Read(const PDataItem* item) {
    // double has to be tested before the size checks, because it is eight bytes too and would
    // otherwise be read as an integer.
    if constexpr (std::is_same_v<T, double>) {
      return item->Double();
    } else if constexpr (sizeof(T) == 8) {
      return T(item->Int64());
    } else if constexpr (sizeof(T) == 4) {
      return T(item->Int32());
    } else if constexpr (sizeof(T) == 2) {
      return T(item->Int16());
    } else if constexpr (std::is_enum_v<T>) {
      // std::is_signed is false for every enum, so the underlying type decides. A stored byte 0xFF
      // must come back as -1 for a signed enum and as 255 for an unsigned one, or comparing it
      // with the choice values fails.
      return T(std::is_signed_v<std::underlying_type_t<T>> ? int32_t(item->Int8())
                                                           : int32_t(item->UInt8()));
    } else {
      return std::is_signed_v<T> ? T(item->Int8()) : T(item->UInt8());
    }
  }
  static void Write(PDataItem* item, T v) {
    if constexpr (std::is_same_v<T, double>) {
      item->SetDouble(v);
    } else if constexpr (sizeof(T) == 8) {
      item->SetInt64(int64_t(v));
    } else if constexpr (std::is_enum_v<T>) {
      item->SetInt32(int32_t(std::underlying_type_t<T>(v)));
    } else {
      item->SetInt32(int32_t(v));
    }
  }
  // One shared bit is enough: 6 and 4 overlap, 6 and 1 do not. A choice whose value is 0 therefore
  // never counts as selected among bit flags.
  static bool Overlap(T a, T b) {
    if constexpr (kBits)
      return (a & b) != 0;
    else
      return false;
  }
  // Sets or clears just the given bits: With(1, 4, true) is 5 and With(5, 4, false) is 1.
  // Repeating the call with the same state changes nothing, unlike Toggle. The casts back to T
  // undo the promotion to int that narrow types go through.
  static T With(T v, T bits, bool on) {
    if constexpr (kBits)
      return on ? T(v | bits) : T(v & T(~bits));
    else
      return v;
  }
  static T Toggle(T v, T bits) {
    if constexpr (kBits)
      return T(v ^ bits);
    else
      return v;
  }
  static T FromText(const PString& text) {
    if constexpr (sizeof(T) == 8 && !std::is_same_v<T, double>)
      return T(text.ToInt64());
    else
      return T(text.ToInt32());
  }
};

// Carries the raw pointers by which the static click handlers find their way back to the instance.
// The check box passes no choice, since its handler works from the number of choices instead.
PMessage ChoiceMessage(void* control, void* choice) {
  PMessage message(0);
  message.AddPointer("control", control);
  if (choice) message.AddPointer("ui_value_info", choice);
  return message;
}

// Rounded down to whole units, so a font size of 13 gives 6.
float HalfFontSize() {
  return std::floor(0.5f * float(PFontManager::ScaledFontSize(1)));
}

}  // namespace

// Gives the direct children that show a label of their own one common column width. It measures
// first and assigns afterwards, because the widest label is known only after the whole pass: text
// widths of 42 and 63 both end up with a column of 73. Nested children are not searched, and a
// null page is ignored.
void AlignLabelColumn(UIView* page) {
  if (!page) return;
  // The room a label keeps before its value, as a label without a column
  // width gets.
  constexpr float kLabelGap = 10;
  std::vector<UILabelColumn*> labelled;
  float widest = 0;
  for (int32_t i = 0; i < page->CountChildren(); i++) {
    auto* column = dynamic_cast<UILabelColumn*>(page->ChildAt(i));
    if (!column) continue;
    const float width = column->LabelTextWidth();
    // Zero means there is no separate label, either because the text is empty or because the check
    // box carries it. Such children neither widen the column nor receive a width.
    if (width <= 0) continue;
    labelled.push_back(column);
    widest = std::max(widest, width);
  }
  for (UILabelColumn* column : labelled) column->SetLabelColumnWidth(std::ceil(widest + kLabelGap));
}

template <typename T, UIValueChoiceForm Form>
UIValueChoice<T, Form>::UIValueChoice(int32_t kind, int32_t flags)
    : UIView(1, nullptr, 0, 0), fKind(kind), fFlags(flags) {
  SetSpacing(0);
}

template <typename T, UIValueChoiceForm Form>
UIValueChoice<T, Form>::~UIValueChoice() {
  // Tokens expire before anything else is torn down, so a refresh still queued on the window's
  // looper finds the control gone. The observer goes next, as the item would otherwise call back
  // into a destroyed object.
  ExpireLiveness();
  if (fObservedItem) fObservedItem->RemoveObserver(&Observed, this);
}

// --- Setup ---

template <typename T, UIValueChoiceForm Form>
UIValueChoice<T, Form>* UIValueChoice<T, Form>::SetLabel(const char* label) {
  fLabelText.SetTo(label ? label : "");
  return this;
}

// A width of zero or less means no column: the label then takes its preferred width plus 10. The
// number is read when BuildContent makes the label and when ApplyLabelLimits adjusts it, so
// setting it does not move a label already on screen.
template <typename T, UIValueChoiceForm Form>
UIValueChoice<T, Form>* UIValueChoice<T, Form>::SetLabelWidth(float width) {
  fLabelWidth = width;
  return this;
}

template <typename T, UIValueChoiceForm Form>
float UIValueChoice<T, Form>::LabelTextWidth() const {
  if (fLabelText.Length() == 0 || (fFlags & kChoiceLabelInCheckBox)) return 0;
  // Measured as the label measures itself (its default font).
  PStyledText text(fLabelText.Text(), nullptr, 0xff000000);
  int32_t width = 0, height = 0;
  text.GetLayoutSize(&width, &height);
  return float(width);
}

template <typename T, UIValueChoiceForm Form>
UIValueChoice<T, Form>* UIValueChoice<T, Form>::AddChoice(const char* label, T value) {
  return AddChoice(PString(label ? label : ""), value);
}

// Each record is allocated on its own, which keeps its address steady while the list grows; button
// and menu messages hold that address. Duplicate labels or values are accepted, and lookups return
// the first match. The views are not touched here, only flagged as out of date.
template <typename T, UIValueChoiceForm Form>
UIValueChoice<T, Form>* UIValueChoice<T, Form>::AddChoice(const PString& label, T value) {
  auto* choice = new Choice();
  choice->label = label;
  choice->value = value;
  fChoices.AddItem(choice);
  fChoicesChanged = true;
  return this;
}

// Reads label and value pairs separated by bars and appends them to the choices already present.
// "No|0|Yes|1" adds No with 0 and Yes with 1. A last label with no bar after it is dropped, so
// "No|0|Yes" adds just the first pair, and a closing bar does no harm.
template <typename T, UIValueChoiceForm Form>
void UIValueChoice<T, Form>::AddChoices(const char* text) {
  fChoicesChanged = true;
  if (!text) return;
  const char* p = text;
  for (;;) {
    const char* bar = std::strchr(p, '|');
    if (!bar) return;
    PString label;
    label.SetToLength(p, int32_t(bar - p));
    const char* value_start = bar + 1;
    const char* next = std::strchr(value_start, '|');
    PString value_text;
    if (next)
      value_text.SetToLength(value_start, int32_t(next - value_start));
    else
      value_text.SetTo(value_start);
    AddChoice(label, ChoiceTraits<T>::FromText(value_text));
    if (!next) return;
    p = next + 1;
  }
}

// Buttons and menu items made earlier stay on screen until the next refresh or build, still
// carrying pointers to the old records. The handlers therefore ask Owns before they use a choice.
template <typename T, UIValueChoiceForm Form>
void UIValueChoice<T, Form>::RemoveAllChoices() {
  fChoices.MakeEmpty();
  fChoicesChanged = true;
}

// Keeps the address, not just the value: Value() reads through it and SetValue writes through it,
// so the variable must stay valid while bound. Passing null unbinds and leaves the control with
// the last value held in fValue.
template <typename T, UIValueChoiceForm Form>
void UIValueChoice<T, Form>::BindVariable(T* variable) {
  fVariable = variable;
  if (variable) fValue = *variable;
  UpdateCheckMarks();
}

template <typename T, UIValueChoiceForm Form>
void UIValueChoice<T, Form>::BindDataItem(PDataItem* item) {
  // Leaving the previous item first keeps one registration per control, even when the same item is
  // bound again. A null item just ends the observation.
  if (fObservedItem) fObservedItem->RemoveObserver(&Observed, this);
  fObservedItem = item;
  if (item) item->AddObserver(&Observed, this);
}

template <typename T, UIValueChoiceForm Form>
UIValueChoice<T, Form>* UIValueChoice<T, Form>::SetChangeCallback(ChangeFunction function) {
  fChange = std::move(function);
  return this;
}

template <typename T, UIValueChoiceForm Form>
void UIValueChoice<T, Form>::SetMenuLabel(const PString& label) {
  if (fShown == kShownMenu && fMenuField) {
    fMenuField->SetLabelAndInvalidate(label.Text());
  } else if (fShown == kShownNone) {
    // There is no menu field to label yet, so the text waits until UpdateCheckMarks has one.
    fPendingMenuLabel = label;
  }
}

// --- Value ---

template <typename T, UIValueChoiceForm Form>
T UIValueChoice<T, Form>::Value() const {
  if (fPrimaryItem) return ChoiceTraits<T>::Read(fPrimaryItem);
  if (fObservedItem) return ChoiceTraits<T>::Read(fObservedItem);
  if (fVariable) return *fVariable;
  return fValue;
}

// The sources are written before the change function runs, so a callback that calls Value() sees
// the new value. After the callback nothing may touch a member until the token shows the control
// still exists.
template <typename T, UIValueChoiceForm Form>
void UIValueChoice<T, Form>::SetValue(T value) {
  if (fPrimaryItem) ChoiceTraits<T>::Write(fPrimaryItem, value);
  if (fObservedItem) ChoiceTraits<T>::Write(fObservedItem, value);
  if (fVariable) *fVariable = value;
  fValue = value;
  if (fChange) {
    // The change function may rebuild the page and delete this control.
    UIWindowBase* window = Window();
    AliveToken alive = this->Liveness();
    fChange(this, false);
    if (alive.expired()) return;
    if (window) {
      if (!window->Lock()) {
        // The window is bound to another thread: refresh there.
        RefreshOnLooper(window);
        return;
      }
      // The callback may also take the control out of the window without deleting it. There is
      // then nothing on screen to refresh.
      const bool contained = window->ContainsView(this);
      window->Unlock();
      if (!contained) return;
    }
  }
  UpdateCheckMarks();
}

// Stores a value without calling the change function. With an observed item the method can stop
// after writing it, since Value() does not get as far as fVariable or fValue while such an item is
// bound.
template <typename T, UIValueChoiceForm Form>
void UIValueChoice<T, Form>::SetValueQuietly(T value) {
  if (fPrimaryItem) ChoiceTraits<T>::Write(fPrimaryItem, value);
  if (fObservedItem) {
    // Its observers, this control among them, refresh from the change.
    ChoiceTraits<T>::Write(fObservedItem, value);
    return;
  }
  if (fVariable) *fVariable = value;
  fValue = value;
  UpdateCheckMarks();
}

template <typename T, UIValueChoiceForm Form>
const char* UIValueChoice<T, Form>::ValueLabel() const {
  return LabelForValue(Value());
}

// Returns the text held by the choice record itself, so the pointer must not be kept across a
// change to the choices. A value that matches no choice gives null.
template <typename T, UIValueChoiceForm Form>
const char* UIValueChoice<T, Form>::LabelForValue(T value) const {
  for (int32_t i = 0; i < fChoices.CountItems(); i++)
    if (fChoices.ItemAt(i)->value == value) return fChoices.ItemAt(i)->label.Text();
  return nullptr;
}

// The comparison is exact, including case, and the first of several equal labels wins. A null or
// unknown label gives T(-1), which is 255 for uint8_t, so that result can equal the value of a
// real choice.
template <typename T, UIValueChoiceForm Form>
T UIValueChoice<T, Form>::ValueForLabel(const char* label) const {
  if (label)
    for (int32_t i = 0; i < fChoices.CountItems(); i++)
      if (std::strcmp(fChoices.ItemAt(i)->label.Text(), label) == 0)
        return fChoices.ItemAt(i)->value;
  return T(-1);
}

// The kind decides where the answer comes from: flag-each choices keep their own state, while bit
// flags and single values are compared with Value(). UpdateCheckMarks relies on this for buttons
// and menu items alike.
template <typename T, UIValueChoiceForm Form>
bool UIValueChoice<T, Form>::IsSelected(const Choice* choice) const {
  if (!choice) return false;
  if (fKind == kChoiceFlagEach) return choice->flag;
  if (fKind == kChoiceBitFlags) return ChoiceTraits<T>::Overlap(choice->value, Value());
  return choice->value == Value();
}

// --- Content ---

template <typename T, UIValueChoiceForm Form>
UIView* UIValueChoice<T, Form>::ContentView(int32_t which) const {
  switch (which) {
    case kShownGroup:
      return fGroup;
    case kShownMenu:
      return fMenuField;
    case kShownCheckBox:
      return fCheckBox;
    default:
      return nullptr;
  }
}

template <typename T, UIValueChoiceForm Form>
UIMenuItem* UIValueChoice<T, Form>::MakeItem(Choice* choice) {
  PMessage message = ChoiceMessage(this, choice);
  return new UIMenuItem(choice->label.Text(), &message, 0);
}

template <typename T, UIValueChoiceForm Form>
void UIValueChoice<T, Form>::BuildContent() {
  // Without the window lock the old content stays.
  if (RemoveAllChildren(false, true) != 0) return;
  // These pointed at the children just removed. Other methods take a non-null pointer to mean that
  // the view exists, so they must be cleared before the flags decide which views are made again.
  fGroup = nullptr;
  fMenuField = nullptr;
  fCheckBox = nullptr;
  fLabel = nullptr;
  // -1 means SetEnabled has not been called yet, and the new views then keep their default state.
  // Otherwise the last requested state is applied to each view as it is made.
  const bool enabled_pending = fPendingEnabled != -1;
  const bool enabled = fPendingEnabled == 1;
  const int32_t count = fChoices.CountItems();

  if (fLabelText.Length() > 0 && !(fFlags & kChoiceLabelInCheckBox)) {
    fLabel = new UILabel(fLabelText.Text(), nullptr, kRoleLabel, true);
    fLabel->SetTruncatesToFit(true);
    fLabel->ComputePreferredSize();
    if (Form == UIValueChoiceForm::kHiding)
      fLabel->SetFlags(fLabel->Flags() | kViewCollapsesWhenHidden);
    if (fLabelWidth <= 0) {
      fLabel->ClearSizeRules();
      fLabel->AddSizeRule(kRuleWidthPlus, 10);
    } else {
      fLabel->SetSizeLimits(10, 1000, 1, 1000, -2, 0.5f);
      fLabel->ClearSizeRules();
      fLabel->AddSizeRule(kRuleAtLeastWidth, fLabelWidth);
    }
    fLabel->FixToPreferredSize();
    AddChild(fLabel, 0);
  }

  if (fFlags & (kChoiceButtonsOneRow | kChoiceButtonsWrap | kChoiceButtonsNarrow)) {
    int32_t style = (fFlags & kChoiceButtonsOneRow) ? 0 : (fFlags & kChoiceButtonsNarrow) ? 2 : 1;
    if (fFlags & kChoiceFlatButtons) style |= kButtonGroupFlatSelected;
    if (Form == UIValueChoiceForm::kStacking && (fFlags & kChoiceCompactButtons))
      style |= kButtonGroupCompact;
    // A lone button does not count as a one-of-many group, so it can be switched off again;
    // ButtonChanged turns that into the value T{}. The flag kinds are excluded as well, since
    // several of their buttons may be on together.
    fGroup = new UIButtonGroup(style, count > 1 && fKind == kChoiceSingleValue, false, 0, 2, 400,
                               false, !(fFlags & kChoiceNoExtraWidth));
    for (int32_t i = 0; i < count; i++) {
      Choice* choice = fChoices.ItemAt(i);
      UIButton* button;
      if (Form == UIValueChoiceForm::kStacking) {
        PMessage message = ChoiceMessage(this, choice);
        button = new UIButton(choice->label.Text(), &message, &ButtonClicked);
      } else {
        button = new UIButton(choice->label.Text(), nullptr, &ButtonClicked);
        // In this form the click handler gets the control from the user data and the choice from
        // the index in tag. The stacking form sends both as pointers in the message, and
        // UpdateCheckMarks has to renew those.
        button->SetUserData(this);
        button->tag = i;
      }
      if (fFlags & kChoiceWideButtons) button->SetPadding(-1, HalfFontSize());
      fGroup->AddChild(button);
    }
    fGroup->UpdateSizeLimits();
    fGroup->SetFlags(fGroup->Flags() | kViewCollapsesWhenHidden);
    AddChild(fGroup);
    if (enabled_pending) fGroup->SetEnabled(enabled);
  }

  if (fFlags & kChoiceMenu) {
    auto* menu = new UIMenu();
    for (int32_t i = 0; i < count; i++) menu->AddItem(MakeItem(fChoices.ItemAt(i)));
    // Single-value menus mark the chosen item and let the field's label follow it. For the flag
    // kinds the field toggles the item's mark, and ItemChanged reads that mark as the new state,
    // while the field shows a fixed text.
    fMenuField = UIMenuField::UIMenuFieldWithMenu(
        menu, fKind == kChoiceSingleValue ? kMenuFieldMarkChosen | kMenuFieldLabelFollows
                                          : kMenuFieldToggleMark);
    fMenuField->item_function = &ItemChosen;
    fMenuField->SetFlags(fMenuField->Flags() & ~uint32_t(kViewMinWidthFollowsContent));
    if (fKind == kChoiceFlagEach || fKind == kChoiceBitFlags)
      fMenuField->SetLabelAndInvalidate("Select");
    if (fFlags & kChoiceMenuKeepsLayout)
      fMenuField->SetFlags(fMenuField->Flags() &
                           ~uint32_t(kViewWidthFollowsContent | kViewHeightFollowsContent));
    if (Form == UIValueChoiceForm::kStacking)
      fMenuField->SetSizeLimits(40, 6000, 1, PFontManager::LineHeight(), 0, 0);
    fMenuField->UpdateSizeLimits();
    fMenuField->SetFlags(fMenuField->Flags() | kViewCollapsesWhenHidden);
    AddChild(fMenuField);
    if (enabled_pending) fMenuField->SetEnabled(enabled);
  }

  // A box has two states, so it is made only for one choice, whose flag it shows, or for two,
  // where off stands for the first and on for the second. Other counts get no box even if the
  // flags ask for one.
  if ((fFlags & (kChoiceCheckBox | kChoiceLabelInCheckBox)) && (count == 1 || count == 2)) {
    PMessage message = ChoiceMessage(this, nullptr);
    fCheckBox = UIButton::CheckBox((fFlags & kChoiceLabelInCheckBox) ? fLabelText.Text() : nullptr,
                                   &message, &CheckBoxClicked, false);
    fCheckBox->UpdateSizeLimits();
    fCheckBox->SetFlags(fCheckBox->Flags() | kViewCollapsesWhenHidden);
    AddChild(fCheckBox);
    if (enabled_pending) fCheckBox->SetEnabled(enabled);
  }

  AddChild(new UIView(PRect(0, 0, 1, 1), nullptr, 0, 1, 1, 1, 1, 1, 0));

  // A starting pick by fixed preference, made without regard to width. Exactly one content view is
  // left visible, and Layout replaces it once the room is known and another view suits it better.
  fShown = fGroup ? kShownGroup : fMenuField ? kShownMenu : fCheckBox ? kShownCheckBox : kShownNone;
  for (int32_t which = kShownGroup; which <= kShownCheckBox; which++)
    if (which != fShown)
      if (UIView* view = ContentView(which)) view->Hide();
  if (fShown != kShownNone) UpdateCheckMarks();
}

// Items hold pointers to choice records, so a changed list calls for new items rather than new
// labels on the old ones. The caller must have checked that the menu field exists.
template <typename T, UIValueChoiceForm Form>
void UIValueChoice<T, Form>::FillMenu() {
  UIMenu* menu = fMenuField->Menu();
  menu->RemoveAllItems();
  for (int32_t i = 0; i < fChoices.CountItems(); i++) menu->AddItem(MakeItem(fChoices.ItemAt(i)));
}

// Brings every content view in line with the value and the choices, hidden ones included, so
// Layout can swap views without a refresh. Before the first build it does nothing, which lets the
// setup methods call it freely.
template <typename T, UIValueChoiceForm Form>
void UIValueChoice<T, Form>::UpdateCheckMarks() {
  if (fShown == kShownNone) return;
  if (fGroup) {
    // Buttons follow the choices by position; a button left over from
    // before the choices changed points at no record until the rebuild.
    for (int32_t i = 0; i < fGroup->CountChildren(); i++) {
      auto* button = static_cast<UIButton*>(fGroup->ChildAt(i));
      Choice* choice = fChoices.ItemAt(Form == UIValueChoiceForm::kStacking ? i : button->tag);
      if (i >= fChoices.CountItems()) choice = nullptr;
      if (Form == UIValueChoiceForm::kStacking) {
        if (PMessage* message = button->Message()) message->ReplacePointer("ui_value_info", choice);
      }
      if (!choice) {
        button->SetValue(0);
        continue;
      }
      button->SetValue(IsSelected(choice) ? 1 : 0);
      if (Form == UIValueChoiceForm::kStacking &&
          std::strcmp(button->Label(), choice->label.Text()) != 0)
        button->SetLabel(choice->label, true);
    }
  }
  if (fMenuField) {
    // Must come before the marking loop, which would otherwise mark items that are about to be
    // thrown away.
    if (fChoicesChanged) {
      FillMenu();
      fChoicesChanged = false;
    }
    UIMenu* menu = fMenuField->Menu();
    for (int32_t i = 0; i < menu->CountItems(); i++) {
      UIMenuItem* item = menu->ItemAt(i);
      PMessage* message = item->Message();
      if (!message) continue;
      auto* choice = static_cast<Choice*>(message->GetPointer("ui_value_info"));
      // Owns comes first so that IsSelected never reads through a pointer to a record this control
      // no longer has.
      item->SetMarked(Owns(choice) && IsSelected(choice));
    }
    fMenuField->UpdateLabel();
    // Applied after UpdateLabel, which would otherwise replace it, and then cleared so that later
    // refreshes let the field choose its own label again.
    if (fPendingMenuLabel.Length() > 0) {
      fMenuField->SetLabelAndInvalidate(fPendingMenuLabel.Text());
      fPendingMenuLabel.SetTo("");
    }
  }
  if (fCheckBox) {
    if (fChoices.CountItems() == 2) {
      // Any value other than the first choice's shows as checked. With No as 0 and Yes as 1, a
      // stored 7 appears checked, and it stays 7 until the user clicks.
      fCheckBox->SetValue(Value() != fChoices.ItemAt(0)->value ? 1 : 0);
    } else if (fChoices.CountItems() == 1) {
      // A box over one choice shows that choice's own flag.
      fCheckBox->SetValue(fChoices.ItemAt(0)->flag ? 1 : 0);
    }
  }
}

// --- Layout ---

template <typename T, UIValueChoiceForm Form>
void UIValueChoice<T, Form>::UpdateSizeLimits() {
  float preferred_width;
  GetPreferredSize(&preferred_width, nullptr);
  // A negative preferred width is the cue to build the content, which is why choices and flags can
  // be set up in any order before the first measurement.
  if (preferred_width < 0) BuildContent();
  UIView::UpdateSizeLimits();
  float min_width = -1;
  // The minimum comes from the first view present in the order check box, menu field, button
  // group. With both a menu field and buttons, the control may thus shrink to the width of the
  // menu field, and Layout makes the swap.
  if (fCheckBox)
    fCheckBox->GetPreferredSize(&min_width, nullptr);
  else if (fMenuField)
    fMenuField->GetSizeLimits(&min_width, nullptr, nullptr, nullptr);
  else if (fGroup)
    fGroup->GetSizeLimits(&min_width, nullptr, nullptr, nullptr);
  SetMeasuredLimits(min_width, 6000, -1, -1);
  ApplySizeRules();
}

template <typename T, UIValueChoiceForm Form>
void UIValueChoice<T, Form>::ApplyLabelLimits(int32_t orientation) {
  if (orientation == 1)
    fLabel->SetSizeLimits(10, 1000, 1, 1000, -2, 0.5f);
  else
    fLabel->SetSizeLimits(fLabelWidth > 0 ? 10 : 1, 1000, 1, 1000, -2, 0);
  if (fLabelWidth > 0) {
    fLabel->ClearSizeRules();
    fLabel->AddSizeRule(kRuleAtLeastWidth, fLabelWidth);
    fLabel->FixToPreferredSize();
  }
}

// Makes at most one change per call, to the label or to the content view, and returns true
// straight after it. The base layout runs only when nothing had to change, so a narrow resize can
// take several passes to settle.
template <typename T, UIValueChoiceForm Form>
bool UIValueChoice<T, Form>::Layout(float width, float height) {
  float room = width;
  if (fLabel) {
    float label_width;
    fLabel->GetPreferredSize(&label_width, nullptr);
    room = width - label_width;
  }
  if (Form == UIValueChoiceForm::kStacking) {
    // Fewer than 10 units left beside the label moves it above: a width of 100 with a label of 95
    // leaves 5, so the orientation becomes 2. The next pass then gives the content all 100.
    const int32_t orientation = room >= 10 ? 1 : 2;
    if (orientation != Orientation()) {
      SetOrientation(orientation);
      if (fLabel) ApplyLabelLimits(orientation);
      return true;
    }
  } else if (fLabel) {
    const bool hidden = fLabel->IsHiddenIn(this);
    if (room >= 10 && hidden) {
      fLabel->Show();
      SetOrientation(1);
      return true;
    }
    if (room < 10 && !hidden) {
      fLabel->Hide();
      return true;
    }
  }

  // With the label above the content, or hidden, the content has the whole
  // width: a page first laid out narrow then shows its menu fields instead
  // of keeping rows of buttons that cannot fit.
  if (fLabel && (Orientation() == 2 || fLabel->IsHiddenIn(this))) room = width;

  // The widest view that fits wins, and the group keeps its place on a tie. With 120 units of
  // room, a group of 150 is passed over for a menu field of 90; at 200 the group returns. The
  // comparison is strict, so a view exactly as wide as the room does not fit.
  int32_t best = kShownNone;
  float best_width = 0;
  if (fGroup) {
    float w;
    fGroup->GetPreferredSize(&w, nullptr);
    if (w < room) {
      best = kShownGroup;
      best_width = w;
    }
  }
  if (fMenuField) {
    float w;
    fMenuField->GetSizeLimits(&w, nullptr, nullptr, nullptr);
    if (w < room && w > best_width) {
      best = kShownMenu;
      best_width = w;
    }
  }
  if (fCheckBox) {
    float w;
    fCheckBox->GetSizeLimits(&w, nullptr, nullptr, nullptr);
    if (w < room && w > best_width) best = kShownCheckBox;
  }
  // Nothing fits: the view on screen stays shown (and refreshed and
  // enabled with the control) rather than being orphaned.
  if (best == kShownNone || best == fShown) return UIView::Layout(width, height);
  UIView* chosen = ContentView(best);
  // The new view is shown before the others are hidden, and fShown changes last, once the views
  // match it.
  if (chosen->IsHiddenIn(this)) chosen->Show();
  for (int32_t which = kShownGroup; which <= kShownCheckBox; which++) {
    UIView* view = ContentView(which);
    if (view && which != best && !view->IsHiddenIn(this)) view->Hide();
  }
  fShown = best;
  return true;
}

template <typename T, UIValueChoiceForm Form>
void UIValueChoice<T, Form>::SetEnabled(bool enabled) {
  // Every content view made follows, hidden or not, and so do the views of
  // later builds.
  fPendingEnabled = enabled ? 1 : 0;
  for (int32_t which = kShownGroup; which <= kShownCheckBox; which++)
    if (UIView* view = ContentView(which)) view->SetEnabled(enabled);
  UIView::SetEnabled(enabled);
}

template <typename T, UIValueChoiceForm Form>
void UIValueChoice<T, Form>::StyleChanged() {
  // Hidden views are measured again along with the visible one, because Layout weighs all of them
  // against the room when it picks.
  if (Form == UIValueChoiceForm::kHiding && fShown != kShownNone) {
    if (fGroup)
      for (int32_t i = 0; i < fGroup->CountChildren(); i++)
        fGroup->ChildAt(i)->ComputePreferredSize();
    if (fMenuField) fMenuField->ComputePreferredSize();
    if (fCheckBox) fCheckBox->ComputePreferredSize();
  }
  UIView::StyleChanged();
}

// --- User actions ---

template <typename T, UIValueChoiceForm Form>
bool UIValueChoice<T, Form>::ButtonClicked(UIButton* button, PPoint, int32_t, int32_t, int32_t) {
  UIValueChoice* control;
  Choice* choice;
  if (Form == UIValueChoiceForm::kStacking) {
    PMessage* message = button->Message();
    if (!message) return true;
    control = static_cast<UIValueChoice*>(message->GetPointer("control"));
    choice = static_cast<Choice*>(message->GetPointer("ui_value_info"));
  } else {
    control = static_cast<UIValueChoice*>(button->UserData());
    choice = control ? control->ChoiceAt(button->tag) : nullptr;
  }
  // The pointers may date from before the choices changed, so a choice the control does not own is
  // ignored. The click counts as handled either way.
  if (control && control->Owns(choice)) control->ButtonChanged(button, choice);
  return true;
}

template <typename T, UIValueChoiceForm Form>
void UIValueChoice<T, Form>::ButtonChanged(UIButton* button, Choice* choice) {
  const bool on = button->Value() != 0;
  if (fKind == kChoiceFlagEach) {
    choice->flag = on;
  } else if (fKind == kChoiceBitFlags) {
    if (ChoiceTraits<T>::kBits)
      SetValue(ChoiceTraits<T>::With(Value(), choice->value, on));
    else
      UpdateCheckMarks();  // inert: the button goes back to unmarked
  } else {
    // Switching off the only button has no other choice to fall back on, so the value becomes T{},
    // which is 0 for numbers and false for bool.
    SetValue(fChoices.CountItems() == 1 && !on ? T{} : choice->value);
  }
}

template <typename T, UIValueChoiceForm Form>
void UIValueChoice<T, Form>::ItemChosen(UIMenuField*, UIMenuItem* item) {
  PMessage* message = item ? item->Message() : nullptr;
  if (!message) return;
  auto* control = static_cast<UIValueChoice*>(message->GetPointer("control"));
  auto* choice = static_cast<Choice*>(message->GetPointer("ui_value_info"));
  if (control && control->Owns(choice)) control->ItemChanged(item, choice);
}

template <typename T, UIValueChoiceForm Form>
void UIValueChoice<T, Form>::ItemChanged(UIMenuItem* item, Choice* choice) {
  if (fKind == kChoiceFlagEach) {
    choice->flag = item->IsMarked();
  } else if (fKind == kChoiceBitFlags) {
    if (ChoiceTraits<T>::kBits)
      SetValue(ChoiceTraits<T>::Toggle(Value(), choice->value));
    else
      UpdateCheckMarks();  // inert: the item the field toggled goes back
  } else {
    SetValue(choice->value);
  }
}

template <typename T, UIValueChoiceForm Form>
bool UIValueChoice<T, Form>::CheckBoxClicked(UIButton* button, PPoint, int32_t, int32_t, int32_t) {
  PMessage* message = button->Message();
  auto* control = message ? static_cast<UIValueChoice*>(message->GetPointer("control")) : nullptr;
  if (!control) return true;
  const bool on = button->Value() == 1;
  // The position in the list gives the meaning, not the value: off selects choice 0 and on selects
  // choice 1. With a single choice only its flag changes, and the change function is not called.
  if (control->CountChoices() == 2)
    control->SetValue(control->ChoiceAt(on ? 1 : 0)->value);
  else if (control->CountChoices() == 1)
    control->ChoiceAt(0)->flag = on;
  return true;
}

// --- Observed data item ---

template <typename T, UIValueChoiceForm Form>
void UIValueChoice<T, Form>::Observed(PDataItem*, void* control) {
  static_cast<UIValueChoice*>(control)->ObservedChange();
}

template <typename T, UIValueChoiceForm Form>
void UIValueChoice<T, Form>::ObservedChange() {
  UIWindowBase* window = Window();
  // Runs on whichever thread changed the item. Without a window, or with its lock already held by
  // the caller, the marks can be updated at once; otherwise the work is handed to the window's
  // looper.
  if (!window || window->Locker().IsLockedByCaller()) {
    UpdateCheckMarks();
    return;
  }
  RefreshOnLooper(window);
}

template <typename T, UIValueChoiceForm Form>
void UIValueChoice<T, Form>::RefreshOnLooper(UIWindowBase* window) {
  // The refresh belongs on the window's looper, under its lock, and only
  // while the control lives.
  AliveToken alive = this->Liveness();
  // The token is captured by value and tested before any member is used, since the control may be
  // deleted between posting and running.
  window->RunLambda([this, alive] {
    if (!alive.expired()) UpdateCheckMarks();
  });
}

// The member definitions live in this source file, so each combination of value type and form used
// elsewhere needs a line here. Without one the program fails to link.
template class UIValueChoice<int32_t>;
template class UIValueChoice<uint32_t>;
template class UIValueChoice<int32_t, UIValueChoiceForm::kHiding>;
template class UIValueChoice<int8_t>;
template class UIValueChoice<uint8_t>;
template class UIValueChoice<ChoiceEnum8>;
template class UIValueChoice<ChoiceUEnum8>;
template class UIValueChoice<double>;
template class UIValueChoice<int64_t>;
template class UIValueChoice<int16_t>;
template class UIValueChoice<bool>;

UIValueChoiceInt32* CreateYesNoControl(const char* label, const char* help) {
  auto* control = new UIValueChoiceInt32(kChoiceSingleValue, kChoiceLabelInCheckBox);
  control->SetLabel(label ? label : "");
  // The order matters: the check box maps off to the first choice and on to the second, so No has
  // to be added before Yes for a checked box to mean 1.
  control->AddChoice("No", 0)->AddChoice("Yes", 1);
  control->SetHelpText(help ? help : "");
  return control;
}
