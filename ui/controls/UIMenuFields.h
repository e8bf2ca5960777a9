#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "framework/support/PString.h"
#include "ui/controls/UIButtons.h"

class PMessage;
class PStyledText;
class UIMenu;
class UIMenuItem;

// Field flags of UIMenuField.
enum UIMenuFieldFlags : uint32_t {
  kMenuFieldMarkChosen = 0x1,        // choosing marks the chosen item only
  kMenuFieldLabelFollows = 0x2,      // with 0x1: the label follows the choice
  kMenuFieldWholeField = 0x4,        // a press anywhere opens the menu
  kMenuFieldToggleMark = 0x800,      // choosing toggles the item's mark
  kMenuFieldListMarked = 0x1000,     // the label lists every marked item
  kMenuFieldListLeading = 0x2000,    // the label lists the items before the first separator
  kMenuFieldCountLeading = 0x4000,   // with 0x2000: "(n) " first, "<none>" when none
  kMenuFieldMarkInOwnMenu = 0x8000,  // choosing marks the chosen item within its own menu
  kMenuFieldAlways = 0x10000,
  kMenuFieldBoxSpansFrame = 0x20000,
  kMenuFieldMayShrink = 0x40000,  // the minimum width does not follow the label
};

// The drop-down control: a menu-field button (caption column, box with the
// label and an arrow) that owns a UIMenu and pops it up when pressed. Its
// label shows the marked item, "Select", the marked items joined by ", " or
// the leading items, as its flags say. A choice goes to the item function,
// or else the chosen item's message is posted to the owner window.
//
// Thread: the window's looper thread; the label rules and the marking after
// a choice take the window lock themselves (skipped when it is bound to
// another thread); the pop-up runs without it.
class UIMenuField : public UIButton {
 public:
  using ItemFunction = std::function<void(UIMenuField*, UIMenuItem*)>;
  using OpeningFunction = std::function<void(UIMenu*)>;

  // The longest label the marked-items rule builds, in bytes.
  static constexpr int32_t kMaxLabelBytes = 4095;
  // The leading-items rule stops appending once the text is longer.
  static constexpr int32_t kLeadingLabelBytes = 200;

  UIMenuField(const char* caption, const char* label, float min_caption_width, UIMenu* menu,
              uint32_t field_flags, ItemFunction&& item_function);
  static UIMenuField* UIMenuFieldWithMenu(UIMenu* menu, uint32_t field_flags);
  ~UIMenuField() override;

  void MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) override;

  UIMenu* Menu() const { return fMenu.get(); }
  void SetMenu(UIMenu* menu);
  void UpdateLabel();
  void SetCaption(const char* caption) { SetSecondLabel(caption); }
  const char* Caption() const { return SecondLabel(); }
  const char* LabelText() const { return Label(); }
  uint32_t FieldFlags() const { return fFieldFlags; }

  // Fits the text into max_width pixels of the styled text's font, with
  // "..." at the end (or, keeping the end, at the start); cuts fall between
  // characters.
  static PString TruncateToWidth(PStyledText* font_source, const char* text, int32_t max_width,
                                 bool keep_end);
  // Labels may hold the Latin-1 bytes 0xAE, 0xB2 and 0xA9 on their own:
  // each such byte outside a valid UTF-8 sequence gets 0xC2 before it. Valid
  // UTF-8 passes unchanged.
  static PString FixLatin1Bytes(const char* text);

  ItemFunction item_function;
  OpeningFunction opening_function;

 protected:
  // An empty field over `menu` (a new one when null), as UIMenuFieldWithMenu
  // makes it, for fields built on this one.
  UIMenuField(UIMenu* menu, uint32_t field_flags);

 private:
  void TakeMenuLabel();

  std::unique_ptr<UIMenu> fMenu;
  uint32_t fFieldFlags = 0;
};

// Selector flags of UIPopUpSelector.
enum UIPopUpSelectorFlags : int32_t {
  kSelectorArrows = 0x2,
  kSelectorClickIgnored = 0x4,
  kSelectorClickOpensItems = 0x8,
  kSelectorOtherButtonsIgnored = 0x10,
  kSelectorDoubleClickEdits = 0x40,
  kSelectorBoxSpansFrame = 0x80,
  kSelectorAscending = 0x100,
  kSelectorShortCaptionFormat = 0x200,
};

// A labelled spin field whose label reads "caption: value". It holds the
// index of a free-menu choice (kind 0), an integer (1) or a float (2) in a
// range, or an entry of its own item list carrying an integer (3) or a
// float (4). The arrows step it (with auto-repeat), the wheel steps it, a
// menu picks it and the window's text-edit overlay types it; every change is
// reported to the change function, the message and the plain callback.
//
// Thread: the window's looper thread (the repeat loop sleeps on it while
// the button is held).
class UIPopUpSelector : public UIButton {
 public:
  using Callback = void (*)(UIPopUpSelector* selector, int32_t argument);
  using ChangeFunction = std::function<void(UIPopUpSelector*)>;

  static constexpr int32_t kMaxItems = 128;
  static constexpr int32_t kTextBytes = 128;  // texts keep at most 127 bytes
  static constexpr int32_t kMaxNumerals = 12;

  struct Item {
    char text[kTextBytes] = {};
    char label[kTextBytes] = {};
    int32_t int_value = 0;
    float float_value = 0;
  };

  UIPopUpSelector(const char* caption, const char* short_caption, UIMenu* menu, int32_t flags,
                  Callback callback);
  static UIPopUpSelector* UIPopUpSelectorWithFunction(const char* caption,
                                                      const char* short_caption, UIMenu* menu,
                                                      int32_t flags, ChangeFunction&& change);
  ~UIPopUpSelector() override;

  void MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) override;
  void MouseUp(PPoint point) override;
  void MouseWheel(PPoint point, float delta, int32_t modifiers) override;

  void SetCaptions(const char* caption, const char* short_caption);
  const char* Caption() const { return fCaption; }
  const char* ShortCaption() const { return fShortCaption; }
  void SetLabel(const char* text) { SetLabelText(text, true); }
  int32_t MenuIndex() const { return fMenuIndex; }
  void SelectMenuEntry(int32_t index);

  void SetIntValue(int32_t value);
  int32_t IntValue() const;
  void SetFloatValue(float value);
  float FloatValue() const;
  void SelectNearestInt(int32_t value);
  void SelectNearestFloat(float value);
  int32_t SelectedItemInt() const;
  float SelectedItemFloat() const;
  int32_t IndexOfInt(int32_t value) const;
  int32_t IndexOfFloat(float value) const;
  int32_t SelectedIndex() const { return fSelected; }

  // Items: each adder answers false when the list is full (128 items).
  void ClearItems();
  bool AddIntItem(const char* text, int32_t value);
  bool AddFloatItem(const char* text, float value);
  bool AddIntChoice(const char* text, int32_t value, const char* label);
  bool AddFloatChoice(const char* text, float value);
  // Notes are clamped into 0 to 127; accidentals 0 both, 1 sharps, 2 flats.
  void FillNoteNames(int32_t first, int32_t last, int32_t accidentals);
  void AddPitchClassNames(int32_t accidentals);
  void AddRomanNumerals();
  void AddRomanDegrees();
  // n is clamped into 0 to 12.
  void AddFlatRomanDegrees(int32_t n);
  int32_t CountItems() const { return fItemCount; }
  const Item& ItemAt(int32_t index) const { return fItems[size_t(index)]; }

  // The integer and float kinds, which no other operation sets.
  void SetIntRange(int32_t minimum, int32_t maximum, int32_t step, bool show_sign);
  void SetFloatRange(float minimum, float maximum, float step, const char* format,
                     bool whole_steps);
  int32_t ValueKind() const { return fKind; }
  int32_t SelectorFlags() const { return fFlags; }

  void StepUp();
  void StepDown();
  void BuildMenu();
  void SetCallback(Callback callback) { fSelectorCallback = callback; }
  void GetCallback(Callback* out) const {
    if (out) *out = fSelectorCallback;
  }
  void SetMessage(const PMessage* message);
  PMessage* SelectorMessage() const { return fSelectorMessage.get(); }
  UIMenu* Menu() const { return fMenu.get(); }
  // The content box in window coordinates.
  PRect ContentRect() const;

  // The note name of a MIDI note (0 to 127, octave -1 first).
  static PString NoteName(int32_t note, int32_t accidentals);
  // printf of one value through a caller's format; a format with other than
  // exactly one conversion of the value's type falls back to "%lld" / "%g".
  static PString FormatInt(const char* format, int64_t value);
  static PString FormatFloat(const char* format, double value);

 private:
  UIPopUpSelector(const char* caption, const char* short_caption, UIMenu* menu, int32_t flags);
  using UIView::Notify;
  void Notify(int32_t argument, bool after_menu);
  void RelabelFromItem(int32_t index);
  void RelabelInt(int32_t matching);
  void RelabelFloat(int32_t matching);
  void RelabelMenuIndex();
  bool AppendItem(const char* text, const char* label, int32_t int_value, float float_value);
  void StepItems(bool up);
  void RepeatArrows(bool up);
  void OpenItemMenu();
  void OpenFreeMenu();
  void OpenTextEdit();
  bool InContentBox(PPoint point) const;

  int32_t fMenuIndex = 0;
  char fCaption[kTextBytes] = {};
  char fShortCaption[kTextBytes] = {};
  bool fMenuPrefixed = false;
  std::unique_ptr<PMessage> fSelectorMessage;
  int32_t fKind = 0;
  int32_t fIntMin = 0, fIntMax = 1, fIntStep = 1, fIntValue = 0;
  bool fShowSign = false;
  float fFloatMin = 0, fFloatMax = 1, fFloatStep = 1;
  char fFloatFormat[16] = {};
  bool fWholeSteps = false;
  float fFloatValue = 0;
  int32_t fItemCount = 0;
  std::vector<Item> fItems;
  int32_t fSelected = 0;
  std::unique_ptr<UIMenu> fMenu;
  int32_t fFlags = 0;
  bool fMenuStale = true;
  Callback fSelectorCallback = nullptr;
  ChangeFunction fChange;
};
