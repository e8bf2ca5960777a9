/*
 * A control that keeps a number or a selected entry, shows it as its label, and changes it by
 * arrows, wheel, menu or typed text. fKind picks the value source: 0 an entry of the caller's
 * menu, 1 an integer range, 2 a float range, 3 and 4 the selected item's integer or float. Item
 * changes only mark the menu stale, and BuildMenu makes it anew at the next opening. Most gestures
 * end in Notify, while OpenFreeMenu reports for itself. Callbacks and open menus may remove the
 * control, so the window is asked whether it still contains it before members are used again.
 */
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/app/PClock.h"
#include "framework/app/PMessage.h"
#include "ui/controls/UIControlSupport.h"
#include "ui/controls/UIMenuFields.h"
#include "ui/menu/UIMenu.h"
#include "ui/window/UIWindowBase.h"

namespace {

// Copies a text into a 128-byte field, cut at 127 bytes between characters.
void CopyText(char* out, const char* text) {
  const char* t = text ? text : "";
  int32_t length = int32_t(std::strlen(t));
  if (length > UIPopUpSelector::kTextBytes - 1) {
    // t[length] is the first byte left out. While it is a UTF-8 continuation byte the cut lies
    // inside a character: with a three-byte character at bytes 126 to 128 the length falls from
    // 127 to 126.
    length = UIPopUpSelector::kTextBytes - 1;
    while (length > 0 && (uint8_t(t[length]) & 0xc0) == 0x80) length--;
  }
  std::memcpy(out, t, size_t(length));
  out[length] = 0;
}

const char* const kSharps[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
const char* const kFlats[12] = {"C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"};
const char* const kNumerals[12] = {"I",   "II",   "III", "IV", "V",  "VI",
                                   "VII", "VIII", "IX",  "X",  "XI", "XII"};

bool IsBlackKey(int32_t pitch_class) {
  // In kSharps only the black keys have a second character, the sharp sign.
  return std::strlen(kSharps[pitch_class]) > 1;
}

// The one conversion of a format: its position, its conversion letter and
// whether the format is otherwise free of conversions. "%%" is text.
bool SingleConversion(const char* format, size_t* start, size_t* end, char* conversion) {
  if (!format) return false;
  int found = 0;
  for (size_t i = 0; format[i]; i++) {
    if (format[i] != '%') continue;
    if (format[i + 1] == '%') {
      i++;
      continue;
    }
    // Flags, width and precision are skipped, but a "*" is not: it ends up as the conversion
    // letter, which the callers refuse. That matters because they pass a single argument and "*"
    // would consume another.
    size_t j = i + 1;
    while (format[j] && std::strchr("-+ #0", format[j])) j++;
    while (format[j] >= '0' && format[j] <= '9') j++;
    if (format[j] == '.') {
      j++;
      while (format[j] >= '0' && format[j] <= '9') j++;
    }
    // The start marks the length modifiers and the end the letter, so a caller can replace what
    // lies between. For "%5ld Hz" they are 2 and 3.
    const size_t length_start = j;
    while (format[j] && std::strchr("hlLqjzt", format[j])) j++;
    if (!format[j]) return false;
    if (++found > 1) return false;
    *start = length_start;
    *end = j;
    *conversion = format[j];
    i = j;
  }
  return found == 1;
}

// The maximum is applied first, so a minimum above the maximum wins.
template <typename T>
T ClampValue(T value, T minimum, T maximum) {
  if (value > maximum) value = maximum;
  if (value < minimum) value = minimum;
  return value;
}

// The index of the least distance, the first of equals; 0 when there is none.
template <typename DistanceOf>
int32_t NearestIndex(int32_t count, DistanceOf distance_of) {
  int32_t best = count > 0 ? -1 : 0;
  decltype(distance_of(0)) best_distance = 0;
  for (int32_t i = 0; i < count; i++) {
    const auto d = distance_of(i);
    // The first item is taken whatever its distance, so even a NaN, which fails each comparison,
    // gives a valid index.
    if (best < 0 || d < best_distance) {
      best = i;
      best_distance = d;
    }
  }
  return best;
}

}  // namespace

// --- Formats and names ---

PString UIPopUpSelector::FormatInt(const char* format, int64_t value) {
  size_t start = 0, end = 0;
  char conversion = 0;
  if (SingleConversion(format, &start, &end, &conversion) && std::strchr("dioxXu", conversion)) {
    // Whatever length the caller wrote, the value goes in as a long long.
    std::string rewritten(format, start);
    // With "%5d Hz" both start and end are 2, and the parts join to "%5lld Hz", matching the
    // argument passed below.
    rewritten += "ll";
    rewritten += (format + end);
    char buffer[256];
    std::snprintf(buffer, sizeof(buffer), rewritten.c_str(), static_cast<long long>(value));
    PString out;
    out.SetTo(buffer);
    return out;
  }
  return FormatString("%lld", static_cast<long long>(value));
}

PString UIPopUpSelector::FormatFloat(const char* format, double value) {
  size_t start = 0, end = 0;
  char conversion = 0;
  // A float conversion reads a double with no length or with "l". "%Lf" would read a long double,
  // so it falls through to the plain "%g".
  if (SingleConversion(format, &start, &end, &conversion) && std::strchr("fFeEgGaA", conversion) &&
      (end == start || (end == start + 1 && format[start] == 'l'))) {
    char buffer[256];
    std::snprintf(buffer, sizeof(buffer), format, value);
    PString out;
    out.SetTo(buffer);
    return out;
  }
  return FormatString("%g", value);
}

PString UIPopUpSelector::NoteName(int32_t note, int32_t accidentals) {
  if (note < 0) note = 0;
  if (note > 127) note = 127;
  // Note 60 has pitch 0 and octave 60 / 12 - 1 = 4, giving "C4". Note 61 is "C#4", "Db4" or, when
  // accidentals is neither 1 nor 2, "C#4/Db4". Notes 0 to 11 are in octave -1.
  const int32_t pitch = note % 12, octave = note / 12 - 1;
  if (accidentals == 1) return FormatString("%s%d", kSharps[pitch], octave);
  if (accidentals == 2) return FormatString("%s%d", kFlats[pitch], octave);
  if (!IsBlackKey(pitch)) return FormatString("%s%d", kSharps[pitch], octave);
  return FormatString("%s%d/%s%d", kSharps[pitch], octave, kFlats[pitch], octave);
}

// --- Construction ---

UIPopUpSelector::UIPopUpSelector(const char* caption, const char* short_caption, UIMenu* menu,
                                 int32_t flags)
    : UIButton(caption, nullptr, nullptr), fItems(size_t(kMaxItems)) {
  // The selector takes ownership of the menu. An empty one stands in for null, so the other
  // methods use fMenu without a test.
  fMenu.reset(menu ? menu : new UIMenu());
  fFlags = flags;
  SetBehavior((flags & kSelectorBoxSpansFrame) ? kButtonBoxSpansFrame : 0);
  SetKind(kButtonKindSpinField);
  SetFlags((Flags() & ~uint32_t(kViewMinWidthFollowsContent)) | kViewMinHeightFollowsContent);
  CopyText(fCaption, caption);
  CopyText(fShortCaption, short_caption);
  // The label shows item texts, which the menu draws as plain text.
  SetPlainLabel(true);
  ComputePreferredSize();
}

UIPopUpSelector::UIPopUpSelector(const char* caption, const char* short_caption, UIMenu* menu,
                                 int32_t flags, Callback callback)
    : UIPopUpSelector(caption, short_caption, menu, flags) {
  fSelectorCallback = callback;
}

UIPopUpSelector* UIPopUpSelector::UIPopUpSelectorWithFunction(const char* caption,
                                                              const char* short_caption,
                                                              UIMenu* menu, int32_t flags,
                                                              ChangeFunction&& change) {
  auto* selector = new UIPopUpSelector(caption, short_caption, menu, flags);
  selector->fChange = std::move(change);
  // A moved-from std::function is in an unspecified state, so the caller's is emptied explicitly.
  change = nullptr;
  return selector;
}

UIPopUpSelector::~UIPopUpSelector() = default;

void UIPopUpSelector::SetMessage(const PMessage* message) {
  // Keeps its own copy, so the caller's message may go away; null removes the one set before.
  fSelectorMessage.reset(message ? new PMessage(*message) : nullptr);
}

void UIPopUpSelector::SetCaptions(const char* caption, const char* short_caption) {
  CopyText(fCaption, caption);
  CopyText(fShortCaption, short_caption ? short_caption : caption);
  // Only kind 0 relabels at once; the other kinds show the new caption when their value or
  // selection is next labelled.
  if (fKind == 0) RelabelMenuIndex();
}

// Only stores the limits. The current value and the label stay until the next SetIntValue, which
// clamps and relabels.
void UIPopUpSelector::SetIntRange(int32_t minimum, int32_t maximum, int32_t step, bool show_sign) {
  fKind = 1;
  fIntMin = minimum;
  fIntMax = maximum;
  fIntStep = step;
  fShowSign = show_sign;
}

void UIPopUpSelector::SetFloatRange(float minimum, float maximum, float step, const char* format,
                                    bool whole_steps) {
  fKind = 2;
  fFloatMin = minimum;
  fFloatMax = maximum;
  fFloatStep = step;
  const char* f = format ? format : "";
  const size_t n = std::min(std::strlen(f), sizeof(fFloatFormat) - 1);
  std::memcpy(fFloatFormat, f, n);
  fFloatFormat[n] = 0;
  fWholeSteps = whole_steps;
}

PRect UIPopUpSelector::ContentRect() const {
  float x = 0, top = 0, width = 0, height = 0;
  GetContentBox(&x, &top, &width, &height);
  const PRect frame = Frame();
  return PRect(frame.left + x, frame.top + top, frame.left + x + width, frame.top + top + height);
}

bool UIPopUpSelector::InContentBox(PPoint point) const {
  const PRect r = ContentRect();
  // The right and bottom edges are outside. The point is compared in the frame's coordinates, as
  // ContentRect adds the frame's corner to the content box.
  return r.left <= point.x && point.x < r.right && r.top <= point.y && point.y < r.bottom;
}

// --- Items ---

bool UIPopUpSelector::AppendItem(const char* text, const char* label, int32_t int_value,
                                 float float_value) {
  // The item array has a fixed size given at construction, so a full list refuses the item and
  // stays as it was.
  if (fItemCount >= kMaxItems) return false;
  Item& item = fItems[size_t(fItemCount++)];
  CopyText(item.text, text);
  CopyText(item.label, label);
  item.int_value = int_value;
  item.float_value = float_value;
  fMenuStale = true;
  return true;
}

void UIPopUpSelector::ClearItems() {
  // fSelected keeps its index. SelectedItemInt and SelectedItemFloat answer 0 while that index is
  // past the count.
  fItemCount = 0;
  fMenuStale = true;
}

// Leaves fKind alone. In kind 1 an item names a value of the range: with an item "Off" at 0,
// setting 0 shows "Off" instead of the number.
bool UIPopUpSelector::AddIntItem(const char* text, int32_t value) {
  return AppendItem(text, "", value, 0);
}

bool UIPopUpSelector::AddFloatItem(const char* text, float value) {
  return AppendItem(text, "", 0, value);
}

bool UIPopUpSelector::AddIntChoice(const char* text, int32_t value, const char* label) {
  // From here on the value is that of the selected item. A label that is not empty shows on the
  // control, while the menu keeps the item's text.
  fKind = 3;
  return AppendItem(text, label, value, 0);
}

bool UIPopUpSelector::AddFloatChoice(const char* text, float value) {
  fKind = 4;
  return AppendItem(text, "", 0, value);
}

void UIPopUpSelector::FillNoteNames(int32_t first, int32_t last, int32_t accidentals) {
  first = std::clamp(first, 0, 127);
  last = std::clamp(last, 0, 127);
  // Replaces the list, where the other fillers append to it. When first is above last the list
  // ends up empty.
  fItemCount = 0;
  for (int32_t note = first; note <= last; note++)
    AppendItem(NoteName(note, accidentals).Text(), "", note, 0);
  fFlags |= kSelectorAscending;
  fKind = 3;
  // AppendItem marks the menu stale too, but an empty range never calls it, and the old entries
  // would remain in the menu.
  fMenuStale = true;
}

void UIPopUpSelector::AddPitchClassNames(int32_t accidentals) {
  for (int32_t pitch = 0; pitch < 12; pitch++) {
    PString name;
    if (accidentals == 1 || !IsBlackKey(pitch))
      name.SetTo(kSharps[pitch]);
    else if (accidentals == 2)
      name.SetTo(kFlats[pitch]);
    else
      name = FormatString("%s/%s", kSharps[pitch], kFlats[pitch]);
    AppendItem(name.Text(), "", pitch, 0);
  }
  fFlags |= kSelectorAscending;
  fKind = 3;
}

void UIPopUpSelector::AddRomanNumerals() {
  for (int32_t i = 0; i < kMaxNumerals; i++) AppendItem(kNumerals[i], "", i, 0);
  fFlags |= kSelectorAscending;
  fKind = 3;
}

void UIPopUpSelector::AddRomanDegrees() {
  // Degrees are stored as negative numbers starting at -2, so "I" is -2 and "V" is -6.
  for (int32_t i = 0; i < kMaxNumerals; i++) AppendItem(kNumerals[i], "", -(i + 2), 0);
  fFlags |= kSelectorAscending;
  fKind = 3;
}

void UIPopUpSelector::AddFlatRomanDegrees(int32_t n) {
  n = std::clamp(n, 0, kMaxNumerals);
  for (int32_t i = 0; i < n; i++) {
    // Each flat comes just before its plain degree and lies 100 lower: "bIII" is -104 and "III" is
    // -4.
    AppendItem(FormatString("b%s", kNumerals[i]).Text(), "", -(i + 2) - 100, 0);
    AppendItem(kNumerals[i], "", -(i + 2), 0);
  }
  fFlags |= kSelectorAscending;
  fKind = 3;
}

int32_t UIPopUpSelector::IndexOfInt(int32_t value) const {
  for (int32_t i = 0; i < fItemCount; i++)
    if (fItems[size_t(i)].int_value == value) return i;
  return -1;
}

// Compares exactly. A value reached by steps that differs from the item's float in the last bit
// finds no item and is shown as a number.
int32_t UIPopUpSelector::IndexOfFloat(float value) const {
  for (int32_t i = 0; i < fItemCount; i++)
    if (fItems[size_t(i)].float_value == value) return i;
  return -1;
}

int32_t UIPopUpSelector::SelectedItemInt() const {
  return fSelected >= 0 && fSelected < fItemCount ? fItems[size_t(fSelected)].int_value : 0;
}

float UIPopUpSelector::SelectedItemFloat() const {
  return fSelected >= 0 && fSelected < fItemCount ? fItems[size_t(fSelected)].float_value : 0;
}

// --- Values and labels ---

void UIPopUpSelector::RelabelFromItem(int32_t index) {
  // An index without an item leaves the label as it is; this covers the 0 that NearestIndex gives
  // for an empty list.
  if (index < 0 || index >= fItemCount) return;
  const Item& item = fItems[size_t(index)];
  const char* shown = item.label[0] ? item.label : item.text;
  if (fCaption[0])
    SetLabelText(FormatString("%s: %s", fCaption, shown).Text(), true);
  else
    SetLabelText(shown, true);
}

// Takes the index of the item equal to the value, or -1 for none. With a match only the item's
// text is used and not the integer, which is why RelabelFloat can call it too.
void UIPopUpSelector::RelabelInt(int32_t matching) {
  if (matching >= 0) {
    if (fCaption[0])
      SetLabelText(FormatString("%s: %s", fCaption, fItems[size_t(matching)].text).Text(), true);
    else
      SetLabelText(fItems[size_t(matching)].text, true);
    return;
  }
  // With kSelectorShortCaptionFormat the short caption is a number format: "%d Hz" shows 50 as "50
  // Hz", with no caption in front and without regard to fShowSign. FormatInt falls back to the
  // bare number if the format does not fit.
  PString number = (fFlags & kSelectorShortCaptionFormat)
                       ? FormatInt(fShortCaption, fIntValue)
                       : FormatString(fShowSign ? "%+d" : "%d", fIntValue);
  if (fCaption[0] && !(fFlags & kSelectorShortCaptionFormat))
    number = FormatString("%s: %s", fCaption, number.Text());
  SetLabelText(number.Text(), true);
}

void UIPopUpSelector::RelabelFloat(int32_t matching) {
  if (matching >= 0) {
    RelabelInt(matching);
    return;
  }
  const PString number = FormatFloat(fFloatFormat, fFloatValue);
  if (fCaption[0])
    SetLabelText(FormatString("%s: %s", fCaption, number.Text()).Text(), true);
  else
    SetLabelText(number.Text(), true);
}

void UIPopUpSelector::SetIntValue(int32_t value) {
  if (fKind == 1) {
    {
      // The value and its matching item change together under the lock, which the inner braces end
      // before the label is set.
      ControlLock lock(this);
      fIntValue = ClampValue(value, fIntMin, fIntMax);
      fSelected = IndexOfInt(fIntValue);
    }
    RelabelInt(fSelected);
  } else if (fKind == 3) {
    SelectNearestInt(value);
  }
}

int32_t UIPopUpSelector::IntValue() const {
  if (fKind == 1) return fIntValue;
  if (fKind == 3) return SelectedItemInt();
  return 0;
}

void UIPopUpSelector::SetFloatValue(float value) {
  if (fKind == 2) {
    {
      ControlLock lock(this);
      fFloatValue = ClampValue(value, fFloatMin, fFloatMax);
      fSelected = IndexOfFloat(fFloatValue);
    }
    RelabelFloat(fSelected);
  } else if (fKind == 4) {
    SelectNearestFloat(value);
  }
}

float UIPopUpSelector::FloatValue() const {
  if (fKind == 2) return fFloatValue;
  if (fKind == 4) return SelectedItemFloat();
  return 0;
}

void UIPopUpSelector::SelectNearestInt(int32_t value) {
  fSelected = NearestIndex(fItemCount, [&](int32_t i) {
    // The difference is taken in 64 bits, because 2147483647 less -1 does not fit in 32. Between
    // items 10 and 20 the value 15 is equally far from both and selects 10, the earlier one.
    return std::llabs(int64_t(fItems[size_t(i)].int_value) - value);
  });
  RelabelFromItem(fSelected);
}

void UIPopUpSelector::SelectNearestFloat(float value) {
  fSelected = NearestIndex(fItemCount, [&](int32_t i) {
    return std::fabs(double(fItems[size_t(i)].float_value) - double(value));
  });
  RelabelFromItem(fSelected);
}

void UIPopUpSelector::RelabelMenuIndex() {
  UIMenuItem* entry = fMenu->ItemAt(fMenuIndex);
  if (!entry) return;
  // The entry's text less a leading "caption: " the first showing added.
  const char* text = entry->Label();
  const size_t n = std::strlen(fCaption);
  // The colon test keeps a caption "Mode" from matching an entry "Model". With the short caption
  // "M", both "Mode: Fast" and a plain "Fast" are shown as "M: Fast".
  if (n > 0 && std::strncmp(text, fCaption, n) == 0 && text[n] == ':') {
    text += n + 1;
    if (*text == ' ') text++;
  }
  SetLabelText(FormatString("%s: %s", fShortCaption, text).Text(), true);
}

void UIPopUpSelector::SelectMenuEntry(int32_t index) {
  // The index is kept even when the menu has no such entry; label and marks then stay unchanged.
  fMenuIndex = index;
  if (!fMenu->ItemAt(index)) return;
  RelabelMenuIndex();
  for (int32_t i = 0; i < fMenu->CountItems(); i++) fMenu->ItemAt(i)->SetMarked(i == index);
}

// --- Stepping ---

void UIPopUpSelector::StepItems(bool up) {
  // In an ascending list up means a higher index; otherwise up moves towards the top of the menu.
  const bool forward = (fFlags & kSelectorAscending) ? up : !up;
  int32_t i = fSelected;
  // Texts starting with a dash are separators or headings and cannot be selected. In "A", "-High",
  // "B" a forward step from 0 passes 1 and stops at 2. Running off either end leaves the selection
  // where it was, without wrapping.
  do {
    i += forward ? 1 : -1;
  } while (i >= 0 && i < fItemCount && fItems[size_t(i)].text[0] == '-');
  if (i < 0 || i >= fItemCount) return;
  fSelected = i;
  RelabelFromItem(i);
}

void UIPopUpSelector::StepUp() {
  switch (fKind) {
    case 1:
      SetIntValue(fIntValue + fIntStep);
      break;
    case 2: {
      // Whole steps first drop the fraction, so with a step of 1 the value 2.7 goes to 3 and not
      // to 3.7.
      float v = fWholeSteps ? std::floor(fFloatValue) : fFloatValue;
      SetFloatValue(v + fFloatStep);
      break;
    }
    case 3:
    case 4:
      StepItems(true);
      break;
    default:
      break;
  }
}

void UIPopUpSelector::StepDown() {
  switch (fKind) {
    case 1:
      SetIntValue(fIntValue - fIntStep);
      break;
    case 2: {
      // The counterpart of StepUp rounds up first: 2.3 becomes 3 and a step of 1 gives 2. Adding
      // 0.999 rather than 1 keeps a whole 3 at 3.
      float v = fWholeSteps ? std::floor(fFloatValue + 0.999f) : fFloatValue;
      SetFloatValue(v - fFloatStep);
      break;
    }
    case 3:
    case 4:
      StepItems(false);
      break;
    default:
      break;
  }
}

// --- Reporting ---

void UIPopUpSelector::Notify(int32_t argument, bool after_menu) {
  UIWindowBase* window = Window();
  if (fChange) fChange(this);
  // The change function may have taken the control out of its window, so no member is read before
  // this test. A control that had no window goes on.
  if (window && !window->ContainsView(this)) return;
  // A callback takes the place of the message; the change function runs in either case.
  if (fSelectorMessage && !fSelectorCallback) {
    PMessage copy(*fSelectorMessage);
    PostControlMessage(this, copy, OwnerWindow());
  }
  if (fSelectorCallback) {
    if (after_menu) SnoozeMicroseconds(100000);
    fSelectorCallback(this, argument);
  }
}

// --- Menus ---

void UIPopUpSelector::BuildMenu() {
  if (fMenuStale) {
    // This replaces the menu object, including the one given to the constructor, so pointers to
    // the old menu must not be kept.
    fMenu = std::make_unique<UIMenu>();
    for (int32_t i = 0; i < fItemCount; i++) {
      const Item& item = fItems[size_t(i)];
      // Each item gives exactly one entry in the same order, which lets OpenItemMenu use a menu
      // index as an item index. "-" alone is a separator, and "-High" a disabled heading "High".
      if (std::strcmp(item.text, "-") == 0) {
        fMenu->AddSeparator();
      } else if (item.text[0] == '-') {
        auto* heading = new UIMenuItem(item.text + 1);
        heading->SetEnabled(false);
        fMenu->AddItem(heading);
      } else {
        auto* entry = new UIMenuItem(item.text);
        entry->SetMarked(i == fSelected);
        fMenu->AddItem(entry);
      }
    }
    fMenuStale = false;
    return;
  }
  // When the items are unchanged only the mark moves to the current selection.
  if (UIMenuItem* marked = fMenu->FindMarked()) marked->SetMarked(false);
  if (fSelected >= 0)
    if (UIMenuItem* entry = fMenu->ItemAt(fSelected)) entry->SetMarked(true);
}

void UIPopUpSelector::OpenItemMenu() {
  UIWindowBase* window = Window();
  BuildMenu();
  float offset = 0;
  if (!fMenu->Owner())
    if (UIMenuItem* entry = fMenu->ItemAt(fSelected)) offset = entry->ScreenRect().top;
  const PRect box = ContentRect();
  // The menu is raised by the top of the selected entry: a box at 300 and an entry top of 40 open
  // it at 260. The next line keeps it from starting above 1.
  PPoint at(box.left, box.top - offset);
  if (at.y < 1) at.y = 1;
  UIMenuItem* chosen = fMenu->Go(at, window, this);
  SetControlTracking(window, false);
  if (!chosen) return;
  // Go returns after the user has chosen, and the control may have left the window meanwhile.
  if (window && !window->ContainsView(this)) return;
  const int32_t index = fMenu->IndexOf(chosen);
  if (index < 0 || index >= fItemCount) return;
  fSelected = index;
  RelabelFromItem(index);
  // In the range kinds the item's own number becomes the value, so IntValue and FloatValue agree
  // with the label just set.
  if (fKind == 1) fIntValue = fItems[size_t(index)].int_value;
  if (fKind == 2) fFloatValue = fItems[size_t(index)].float_value;
  Notify(0, true);
}

void UIPopUpSelector::OpenFreeMenu() {
  UIWindowBase* window = Window();
  float offset = 0;
  if (!fMenu->Owner())
    if (UIMenuItem* marked = fMenu->FindMarked()) offset = marked->ScreenRect().top;
  // Entries get the caption once, "Fast" becoming "Mode: Fast"; without the flag each opening
  // would add another. RelabelMenuIndex takes it off again for the label.
  if (!fMenuPrefixed) {
    for (int32_t i = 0; i < fMenu->CountItems(); i++) {
      UIMenuItem* entry = fMenu->ItemAt(i);
      if (entry->IsSeparator()) continue;
      entry->SetLabel(FormatString("%s: %s", fCaption, entry->Label()).Text());
    }
    fMenuPrefixed = true;
  }
  const PRect box = ContentRect();
  PPoint at(box.left, box.top - offset);
  if (at.y < 1) at.y = 1;
  UIMenuItem* chosen = fMenu->Go(at, window, this);
  SetControlTracking(window, false);
  if (!chosen) return;
  if (window && !window->ContainsView(this)) return;
  for (int32_t i = 0; i < fMenu->CountItems(); i++) fMenu->ItemAt(i)->SetMarked(false);
  chosen->SetMarked(true);
  fMenuIndex = fMenu->IndexOf(chosen);
  RelabelMenuIndex();
  if (fChange) fChange(this);
  if (window && !window->ContainsView(this)) return;
  // Notify is not used here because the message comes from the chosen entry, not from
  // fSelectorMessage, and the callback gets the menu index.
  if (!fSelectorCallback)
    if (PMessage* own = chosen->Message()) {
      PMessage copy(*own);
      PostControlMessage(this, copy, OwnerWindow());
    }
  if (fSelectorCallback) {
    SnoozeMicroseconds(100000);
    fSelectorCallback(this, fMenuIndex);
  }
}

void UIPopUpSelector::OpenTextEdit() {
  UIWindowBase* window = Window();
  const PRect frame = Frame();
  const PRect grown(frame.left - 1, frame.top - 1, frame.right + 1, frame.bottom + 1);
  InvalidateRect(grown, false, 0);
  const PString text(Label());
  UIPopUpSelector* self = this;
  BeginControlTextEdit(window,
                       PRect(frame.left + 2, frame.top + 2, frame.right - 2, frame.bottom - 2),
                       text.Text(), [self, window](const PString& typed, bool committed) {
                         ControlLock lock(self);
                         if (window && !window->ContainsView(self)) return;
                         // A cancelled or empty entry changes and reports nothing. Typed numbers
                         // go through the setters, so they are clamped to the range like any other
                         // value.
                         if (committed && typed.Length() > 0) {
                           if (self->fKind == 1) self->SetIntValue(typed.ToInt32());
                           if (self->fKind == 2) self->SetFloatValue(typed.ToFloat());
                           self->Notify(0, false);
                           if (window && !window->ContainsView(self)) return;
                         }
                         self->Invalidate(false);
                       });
  InvalidateRect(grown, false, 0);
}

// --- Pointer ---

void UIPopUpSelector::RepeatArrows(bool up) {
  UIWindowBase* window = Window();
  // Kind 2 is compared through old_float below, so its entry here is a mere placeholder.
  const int32_t old_value = fKind == 1 ? fIntValue : fKind == 2 ? int32_t(0) : fSelected;
  const float old_float = fFloatValue;
  spin_highlight = up ? 1 : 2;
  int64_t wait = 400000;
  bool held = true;
  while (held) {
    if (up)
      StepUp();
    else
      StepDown();
    Invalidate(true);
    // Without a window the buttons cannot be read, so one step is made and the loop ends.
    if (!window) break;
    // Wait in 10 ms slices, reading the buttons after each.
    for (int64_t waited = 0; waited < wait; waited += 10000) {
      SnoozeMicroseconds(10000);
      uint32_t buttons = 0;
      window->GetMouse(nullptr, &buttons);
      if (buttons == 0) {
        held = false;
        break;
      }
    }
    // The first step is immediate, the second follows after 400 ms, the next after 200 ms, and
    // each later pause is 10 ms shorter down to 50 ms.
    wait = wait == 400000 ? 200000 : std::max<int64_t>(wait - 10000, 50000);
  }
  spin_highlight = 0;
  const bool changed = fKind == 1   ? fIntValue != old_value
                       : fKind == 2 ? fFloatValue != old_float
                                    : fSelected != old_value;
  // Listeners hear once, after the release, and only when the value or selection differs from the
  // one at the press.
  if (changed) Notify(0, false);
  if (window && window->ContainsView(this)) {
    SetControlTracking(window, false);
    Invalidate(false);
  }
}

void UIPopUpSelector::MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) {
  if (!InContentBox(point)) return;
  SetControlTracking(Window(), true);
  const PRect frame = Frame();
  if (buttons == 1) {
    float x = 0, top = 0, width = 0, height = 0;
    GetContentBox(&x, &top, &width, &height);
    const bool arrow_zone = point.x > frame.left + x + width - 20 || point.x > frame.right - 20;
    if ((fFlags & kSelectorArrows) && arrow_zone) {
      // The lower half begins at the rounded-down middle: in a box 23 high, offsets below 11 step
      // up and the rest step down.
      const bool down = point.y >= frame.top + top + std::floor(height / 2);
      RepeatArrows(!down);
      return;
    }
    // The second press of a double click ends here even without the edit flag, so it does not open
    // the menu or editor again.
    if (clicks == 2) {
      if (fFlags & kSelectorDoubleClickEdits) OpenTextEdit();
      return;
    }
    if (fFlags & kSelectorClickIgnored) return;
    // A range kind opens the item menu only if it has items; without any, the click edits the
    // value as text.
    if ((fFlags & kSelectorClickOpensItems) && (fKind == 3 || fKind == 4 || fItemCount > 0))
      OpenItemMenu();
    else
      OpenTextEdit();
    return;
  }
  if (fFlags & kSelectorOtherButtonsIgnored) return;
  // Other buttons open the item menu in the choice kinds; kinds 0 to 2 use the free menu, whose
  // entries report for themselves.
  if (fKind == 3 || fKind == 4)
    OpenItemMenu();
  else
    OpenFreeMenu();
}

void UIPopUpSelector::MouseUp(PPoint point) {
  if (spin_highlight > 0) {
    spin_highlight = 0;
    Invalidate(false);
  }
}

void UIPopUpSelector::MouseWheel(PPoint point, float delta, int32_t modifiers) {
  if (!InContentBox(point)) return;
  UIWindowBase* window = Window();
  SetControlTracking(window, true);
  if (delta > 0) {
    spin_highlight = 1;
    Invalidate(true);
    StepUp();
  } else if (delta < 0) {
    spin_highlight = 2;
    Invalidate(true);
    StepDown();
  }
  // Sent for each wheel event in the box, including one that met a limit, whereas RepeatArrows
  // compares values first.
  Notify(0, false);
  if (!window || !window->ContainsView(this)) return;
  // The lit arrow goes out after 50 ms, on the window's task thread.
  UIPopUpSelector* self = this;
  window->RunTimed(50000, [self, window](int64_t elapsed) {
    if (elapsed < 50000) return true;
    // The control may leave the window during the delay, so its pointer is used only after the
    // window confirms that it still holds it.
    if (window->ContainsView(self)) {
      self->spin_highlight = 0;
      self->Invalidate(false);
    }
    return false;
  });
}
