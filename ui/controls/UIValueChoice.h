#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "framework/support/PString.h"
#include "framework/support/TList.h"
#include "ui/view/UIView.h"

class PDataItem;
class UIButton;
class UIButtonGroup;
class UILabel;
class UIMenuField;
class UIMenuItem;
class UIWindowBase;

// Value kinds of UIValueChoice.
enum UIValueChoiceKind : int32_t {
  kChoiceSingleValue = 1,  // the value is the chosen choice's value
  kChoiceFlagEach = 2,     // each choice keeps its own on/off flag; the value is unused
  kChoiceBitFlags = 3,     // each choice's value is a bit mask, on when any bit is set
};

// Presentation flags of UIValueChoice: which content views are made.
enum UIValueChoiceFlags : int32_t {
  kChoiceCheckBox = 0x1,          // a check box over one or two choices
  kChoiceMenu = 0x2,              // a menu field
  kChoiceButtonsOneRow = 0x4,     // a button group that never wraps
  kChoiceButtonsWrap = 0x8,       // a button group wrapping at half its width
  kChoiceButtonsNarrow = 0x10,    // a button group wrapping down to its widest button
  kChoiceLabelInCheckBox = 0x20,  // no separate label: the check box shows it
  kChoiceNoExtraWidth = 0x100,    // the group sets each button's extra width itself
  kChoiceMenuKeepsLayout = 0x200,
  kChoiceFlatButtons = 0x400,
  kChoiceWideButtons = 0x800,
  kChoiceCompactButtons = 0x1000,  // stacking form only
};

// Stacking: the label moves above the content when the room beside it runs
// out. Hiding: the label is hidden instead, and the control re-measures its
// content views when the style changes.
enum class UIValueChoiceForm : int32_t { kStacking, kHiding };

// The 8-bit enumerations of the settings pages: values with no bit operations.
enum class ChoiceEnum8 : int8_t {};
enum class ChoiceUEnum8 : uint8_t {};

// One choice: a label and a value, and an on/off flag used by kind 2.
template <typename T>
struct ValueChoice {
  bool flag = false;
  PString label;
  T value{};
};

// The owning list of a control's choices.
template <typename T>
class ValueChoiceList : public TOwnedList<ValueChoice<T>> {
 public:
  ValueChoiceList() : TOwnedList<ValueChoice<T>>(true) {}
};

// A labelled control that picks a value from a fixed list of choices,
// shown as a row of buttons, a menu field or a check box: of those made, the
// widest that fits beside the label is shown and the others are hidden. The
// value lives in the control and, when bound, in a caller's variable, an
// observed data item and a primary data item; a choice made by the user
// writes all of them (SetValue) and calls the change function. Values set by
// the program go through SetValueQuietly, which never calls it.
//
// Instances: int32_t and uint32_t (stacking), int32_t hiding, and the typed
// instances int8_t, uint8_t, ChoiceEnum8, ChoiceUEnum8, double and int64_t.
// Beside them, int16_t (bit flags supported) and bool for the dialogs that
// keep such settings.
// Kind 3 is inert in the enumeration, double and bool instances: nothing is marked
// and choosing leaves the value alone.
//
// Thread: the window's looper thread under the window lock. A bound data item
// may be written on any thread: the refresh it causes runs on the looper.
// What a page needs to line up the labels of its value choices, whatever
// their value type.
class UILabelColumn {
 public:
  virtual ~UILabelColumn() = default;
  // The width the label's text needs (0 without a label beside the value).
  virtual float LabelTextWidth() const = 0;
  virtual void SetLabelColumnWidth(float width) = 0;
};

// Gives the value choices among `page`'s children that have a label beside
// their value one label column, as wide as the widest label, so that their
// values share one left edge. Call before the page's first layout (the
// width acts at the next build).
void AlignLabelColumn(UIView* page);

template <typename T, UIValueChoiceForm Form = UIValueChoiceForm::kStacking>
class UIValueChoice : public UIView, public UILabelColumn {
 public:
  using ChangeFunction = std::function<void(UIValueChoice*, bool)>;
  using Choice = ValueChoice<T>;

  // Which content view is shown.
  enum Shown : int32_t { kShownNone = -1, kShownGroup = 0, kShownMenu = 1, kShownCheckBox = 2 };

  explicit UIValueChoice(int32_t kind = kChoiceSingleValue,
                         int32_t flags = kChoiceMenu | kChoiceButtonsOneRow);
  ~UIValueChoice() override;

  // --- Setup (acting at the next build) ---
  UIValueChoice* SetLabel(const char* label);
  UIValueChoice* SetLabelWidth(float width);
  float LabelTextWidth() const override;
  void SetLabelColumnWidth(float width) override { SetLabelWidth(width); }
  UIValueChoice* AddChoice(const char* label, T value);
  UIValueChoice* AddChoice(const PString& label, T value);
  // "Low|1|High|2": label and value pairs; numbers in C notation (0x10, 010).
  void AddChoices(const char* text);
  void RemoveAllChoices();
  void BindVariable(T* variable);
  // Observed: the control refreshes when the item changes. Binding another
  // item (or null) stops observing the previous one.
  void BindDataItem(PDataItem* item);
  // Read and written, never observed.
  void SetPrimaryDataItem(PDataItem* item) { fPrimaryItem = item; }
  UIValueChoice* SetChangeCallback(ChangeFunction function);
  void SetMenuLabel(const PString& label);

  // --- Value ---
  T Value() const;
  void SetValue(T value);
  void SetValueQuietly(T value);
  const char* ValueLabel() const;
  const char* LabelForValue(T value) const;
  T ValueForLabel(const char* label) const;
  T ValueForLabel(const PString& label) const { return ValueForLabel(label.Text()); }

  // --- Content ---
  void BuildContent();
  void UpdateCheckMarks();

  bool Layout(float width, float height) override;
  void UpdateSizeLimits() override;
  void SetEnabled(bool enabled) override;
  void StyleChanged() override;

  // --- State ---
  int32_t Kind() const { return fKind; }
  int32_t PresentationFlags() const { return fFlags; }
  int32_t ShownView() const { return fShown; }
  int32_t CountChoices() const { return fChoices.CountItems(); }
  Choice* ChoiceAt(int32_t index) const { return fChoices.ItemAt(index); }
  bool ChoicesChanged() const { return fChoicesChanged; }
  UIButtonGroup* ButtonGroup() const { return fGroup; }
  UIMenuField* MenuField() const { return fMenuField; }
  UIButton* CheckBox() const { return fCheckBox; }
  UILabel* LabelView() const { return fLabel; }
  // Whether the choice counts as selected for the current value.
  bool IsSelected(const Choice* choice) const;

 private:
  static bool ButtonClicked(UIButton* button, PPoint point, int32_t buttons, int32_t clicks,
                            int32_t modifiers);
  static bool CheckBoxClicked(UIButton* button, PPoint point, int32_t buttons, int32_t clicks,
                              int32_t modifiers);
  static void ItemChosen(UIMenuField* field, UIMenuItem* item);
  static void Observed(PDataItem* item, void* control);

  void ObservedChange();
  void RefreshOnLooper(UIWindowBase* window);
  void FillMenu();
  UIMenuItem* MakeItem(Choice* choice);
  void ButtonChanged(UIButton* button, Choice* choice);
  void ItemChanged(UIMenuItem* item, Choice* choice);
  void ApplyLabelLimits(int32_t orientation);
  UIView* ContentView(int32_t which) const;
  bool Owns(const Choice* choice) const { return choice && fChoices.HasItem(choice); }

  int32_t fKind;
  int32_t fFlags;
  ValueChoiceList<T> fChoices;
  bool fChoicesChanged = false;
  T fValue{};
  T* fVariable = nullptr;
  PDataItem* fObservedItem = nullptr;
  PDataItem* fPrimaryItem = nullptr;
  PString fLabelText;
  float fLabelWidth = -1;
  int32_t fPendingEnabled = -1;
  PString fPendingMenuLabel;
  ChangeFunction fChange;
  int32_t fShown = kShownNone;
  UIButtonGroup* fGroup = nullptr;
  UIMenuField* fMenuField = nullptr;
  UIButton* fCheckBox = nullptr;
  UILabel* fLabel = nullptr;
};

using UIValueChoiceInt32 = UIValueChoice<int32_t>;
using UIValueChoiceUInt32 = UIValueChoice<uint32_t>;
using UIValueChoiceHiding = UIValueChoice<int32_t, UIValueChoiceForm::kHiding>;
using UIValueChoiceInt8 = UIValueChoice<int8_t>;
using UIValueChoiceUInt8 = UIValueChoice<uint8_t>;
using UIValueChoiceEnum8 = UIValueChoice<ChoiceEnum8>;
using UIValueChoiceUEnum8 = UIValueChoice<ChoiceUEnum8>;
using UIValueChoiceDouble = UIValueChoice<double>;
using UIValueChoiceInt64 = UIValueChoice<int64_t>;
using UIValueChoiceInt16 = UIValueChoice<int16_t>;
using UIValueChoiceBool = UIValueChoice<bool>;

extern template class UIValueChoice<int32_t>;
extern template class UIValueChoice<uint32_t>;
extern template class UIValueChoice<int32_t, UIValueChoiceForm::kHiding>;
extern template class UIValueChoice<int8_t>;
extern template class UIValueChoice<uint8_t>;
extern template class UIValueChoice<ChoiceEnum8>;
extern template class UIValueChoice<ChoiceUEnum8>;
extern template class UIValueChoice<double>;
extern template class UIValueChoice<int64_t>;
extern template class UIValueChoice<int16_t>;
extern template class UIValueChoice<bool>;

// A check box carrying the label, over "No" = 0 and "Yes" = 1, with pop-up
// help (null texts count as empty).
UIValueChoiceInt32* CreateYesNoControl(const char* label, const char* help);
