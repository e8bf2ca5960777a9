/*
 * Implements small in-place editors for packed dates, durations, star ratings, on/off values and
 * attribute flags. The editors work through a pointer that leads either to the caller's variable
 * or to a member of their own, so drawing and input code is the same for both. A user's change is
 * written through that pointer first and the callback runs afterwards, so the callback can read
 * the new value. A caller's variable has to outlive the editor, as only its address is kept. The
 * attribute editor goes further: bound to no variable, it edits the flags of its row's file entry,
 * changes the file through the file operations and corrects the shown flags when that fails.
 */
#include "filemanager/filelist/ValueEditors.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "filemanager/filelist/FileListServices.h"
#include "filemanager/filelist/RowSource.h"
#include "filemanager/filelist/UIEditorPanel.h"
#include "filemanager/model/FileEntry.h"
#include "filemanager/model/FileInfoText.h"
#include "filemanager/model/FileRecord.h"
#include "filemanager/model/Folder.h"
#include "filemanager/model/PackedDate.h"
#include "filemanager/model/TimeTexts.h"
#include "filemanager/operations/FileOperations.h"
#include "filemanager/operations/FolderListing.h"
#include "framework/support/FourCC.h"
#include "graphics/icons/Icons.h"
#include "graphics/raster/Blits.h"
#include "graphics/raster/PBitmap.h"
#include "graphics/text/PFont.h"
#include "graphics/text/PFontManager.h"
#include "platform/FileSystem.h"
#include "ui/color/ColorThemes.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UITextField.h"
#include "ui/controls/UIValueChoice.h"
#include "ui/values/UINumberBox.h"
#include "ui/window/UIEvents.h"
#include "ui/window/UIWindowBase.h"

namespace {

// Copies exactly length bytes, so a piece from the middle of a longer text can be taken without a
// terminator of its own.
PString Bytes(const char* text, int32_t length) {
  PString out;
  out.SetToLength(text, length);
  return out;
}

// The fields of a packed date: shift and width.
struct PackedField {
  const char* name;
  // Limits of the number as the user sees it. For the year that differs from the stored bits,
  // which count from 1970.
  uint32_t min, max;
  const char* format;
  int32_t shift, bits;
};
// The widths add up to 32, so the fields fill the word without gaps or overlap. Six bits of year
// hold 0 to 63, hence the range 1970 to 2033. With the year in the top bits, a later date is also
// a larger number.
constexpr PackedField kDateFields[] = {
    {"Year", 1970, 2033, "%d", 26, 6},   {"Month", 1, 12, "%02d", 22, 4},
    {"Day", 1, 31, "%02d", 17, 5},       {"Hours", 0, 23, "%02d", 12, 5},
    {"Minutes", 0, 59, "%02d", 6, 6},    {"Seconds", 0, 59, "%02d", 0, 6},
};
// Indexes into both kDateFields and DateState::fields, so the order here has to match the table.
enum { kYear, kMonth, kDay, kHours, kMinutes, kSeconds };
constexpr int32_t kDateFieldStyle = kNumberBoxTextLook | kNumberBoxLineGap;
constexpr float kMaxFieldWidth = 4096;

// What the six fields of one date panel share.
struct DateState {
  // May be null; changes then reach only the packed copy and the callback.
  int64_t* slot = nullptr;
  // The working copy of the date. It differs from the slot while the slot holds 0, because the
  // fields then show the current time.
  uint32_t packed = 0;
  std::function<void()> callback;
  UIView* container = nullptr;
  UINumericField* fields[6] = {};
};

// Returns the bits as stored: for a date in 2024 the year field gives 54, and the caller adds
// 1970.
uint32_t FieldBits(uint32_t packed, int32_t field) {
  const PackedField& f = kDateFields[field];
  return (packed >> f.shift) & ((1u << f.bits) - 1);
}

// The value is masked after the shift, so one that is too wide loses its upper bits instead of
// spilling into the neighbouring fields.
uint32_t WithField(uint32_t packed, int32_t field, uint32_t value) {
  const PackedField& f = kDateFields[field];
  const uint32_t mask = ((1u << f.bits) - 1) << f.shift;
  return (packed & ~mask) | ((value << f.shift) & mask);
}

// The day lowered to the month's length (leap years counted), shown in the
// day field when it changed.
void FitDay(DateState& state) {
  // Example: January 31 with the month changed to February 2023 becomes February 28. Going on to
  // March keeps 28, as the earlier day is not remembered.
  const int32_t year = int32_t(FieldBits(state.packed, kYear)) + 1970;
  const int32_t length = DaysInMonth(year, int32_t(FieldBits(state.packed, kMonth)));
  if (int32_t(FieldBits(state.packed, kDay)) > length) {
    state.packed = WithField(state.packed, kDay, uint32_t(length));
    if (state.fields[kDay]) state.fields[kDay]->SetValue(uint32_t(length));
  }
}

// Runs from the change callback of each field. The packed copy is completed, including the day
// correction, before the slot is written, so the slot does not receive a day beyond the month's
// end.
void FieldChanged(DateState& state, int32_t field, uint32_t value) {
  // The field shows the full year and the word stores the offset: 2024 is stored as 54.
  if (field == kYear) value -= 1970;
  state.packed = WithField(state.packed, field, value);
  if (field == kYear || field == kMonth || field == kDay) FitDay(state);
  // Only a change by the user reaches the slot: the upper half stays zero.
  if (state.slot) *state.slot = int64_t(state.packed);
  // Comes after the write to the slot, so that the callback finds the new date there.
  if (state.callback) state.callback();
  if (state.container) state.container->Invalidate(false);
}

UILabel* Separator(const char* text) {
  return new UILabel(text, nullptr, kRoleNormalText, false);
}

// Parts of a time text split at ":"; a missing separator leaves its part
// and every later one empty.
std::vector<PString> TimeParts(const PString& text, int32_t count) {
  // The result has count entries whatever the text holds, so callers index it without checking.
  // "1:02" split into three gives "1", "02" and an empty part.
  std::vector<PString> parts;
  parts.resize(size_t(count));
  const char* p = text.Text();
  for (int32_t i = 0; i < count && p; i++) {
    // The last part is not searched for a colon and takes the whole rest: "1:2:3:4" split into
    // three ends with "3:4".
    const char* colon = i + 1 < count ? strchr(p, ':') : nullptr;
    parts[size_t(i)] = colon ? Bytes(p, int32_t(colon - p)) : PString(p);
    if (i + 1 < count && !colon) break;
    p = colon ? colon + 1 : nullptr;
  }
  return parts;
}

// Reads the leading number and ignores what follows it, so "12 s" gives 12; a text that does not
// start with a number gives 0.
double Number(const PString& text) { return text.Length() ? std::atof(text.Text()) : 0; }

int32_t TimecodeRate(uint8_t unit) {
  switch (unit) {
    case kDurationTimecode24:
      return 24;
    case kDurationTimecode25:
      return 25;
    default:
      return 30;
  }
}

bool IsLeapYear(int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// A whole number of pixels. Drawing, preferred sizes and the hit test of the stars share this
// unit; if one of them used another, clicks would miss the star under the pointer.
float LineUnit() { return std::floor(PFontManager::LineHeight()); }

PBitmap* Star(uint32_t role) {
  return RenderIcon(FrameworkTag("star"), role, int32_t(LineUnit()), 0);
}

// A null image or one without pixels draws nothing, so callers can pass on an icon without
// checking it.
void DrawImage(PBitmap& canvas, PBitmap* image, float x, float y) {
  if (!image || !image->pixels) return;
  DrawBitmap(canvas, *image,
             PRect(x, y, x + float(image->width), y + float(image->height)), kDrawBlend);
}

struct FlagButton {
  // Also the letter of the change text: FlagClicked adds "+" or "-" to it, as in "R+".
  const char* label;
  const char* help;
  uint32_t flag;
  bool changeable;
};
// "H" follows the leading dot of the name, which only a rename changes.
constexpr FlagButton kFlagButtons[] = {
    {"R", "Read-only", kEntryReadOnly, true},
    {"A", "Archive (ready for archiving)", kEntryArchive, false},
    {"H", "Hidden", kEntryHidden, false},
    {"S", "System", kEntrySystem, false},
    {"E", "Encrypted", kEntryEncrypted, false},
    {"I", "Index file contents", kEntryContentIndexed, false},
};
// The bits a reread from disk may replace; the other bits of an entry's flags word stay as they
// are.
constexpr uint32_t kAttributeBits = kEntryReadOnly | kEntryArchive | kEntryHidden |
                                    kEntrySystem | kEntryEncrypted | kEntryContentIndexed;

}  // namespace

int32_t DaysInMonth(int32_t year, int32_t month) {
  static const int32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The four month bits of a packed date can also hold 0 and 13 to 15. Those count as January,
  // which keeps the table index inside its twelve entries.
  if (month < 1 || month > 12) month = 1;
  if (month == 2 && IsLeapYear(year)) return 29;
  return kDays[month - 1];
}

// --- Date and time ---

void BuildDateTimeControls(int64_t* slot, UIView* container, uint8_t order,
                           std::function<void()> callback, bool editable,
                           std::vector<UINumericField*>* fields) {
  // Each of the six field callbacks holds a reference to this state, so it lives as long as they
  // do and needs no owner. The slot and the container are plain pointers in it and have to stay
  // valid while the fields can report changes.
  auto state = std::make_shared<DateState>();
  state->slot = slot;
  state->callback = std::move(callback);
  state->container = container;
  // A slot of 0 shows the current time but keeps 0 until the user changes
  // a field: opening an editor writes nothing.
  state->packed = slot && *slot ? uint32_t(*slot) : GetPackedLocalTime();
  for (int32_t i = 0; i < 6; i++) {
    const PackedField& f = kDateFields[i];
    auto* field = new UINumericField(kDateFieldStyle);
    field->min = f.min;
    field->max = f.max;
    field->rounding_step = 1;
    field->increment = 1;
    field->format = f.format;
    field->SetHelpText(f.name);
    float min_w, max_w, min_h, max_h;
    field->GetSizeLimits(&min_w, &max_w, &min_h, &max_h);
    // Only the width limits are replaced; the height limits just read from the field are passed
    // back unchanged.
    field->SetSizeLimits(1, kMaxFieldWidth, min_h, max_h, 0, 0);
    field->SetLabel(field->WidestValueText(), false);
    // The value is set before the change callback is installed, so filling the fields cannot reach
    // FieldChanged and write the slot.
    field->SetValue(FieldBits(state->packed, i) + (i == kYear ? 1970 : 0));
    field->SetChangeCallback(
        [state, i](UINumericField* changed) { FieldChanged(*state, i, changed->Value()); });
    if (!editable) field->SetEnabled(false);
    state->fields[i] = field;
    if (fields) fields->push_back(field);
  }
  UINumericField** f = state->fields;
  int32_t first = kMonth, second = kDay, third = kYear;
  const char* separator = "/";
  // March 15, 2024 reads 2024-03-15 for order 1, 2024/03/15 for 2, 03-15-2024 for 3, 15-03-2024
  // for 5, 15/03/2024 for 6 and 03/15/2024 for other codes. Only the places in the container
  // change; the fields keep their fixed indexes.
  switch (order) {
    case 1:
    case 2:
      first = kYear, second = kMonth, third = kDay;
      separator = order == 1 ? "-" : "/";
      break;
    case 3:
      separator = "-";
      break;
    case 5:
    case 6:
      first = kDay, second = kMonth, third = kYear;
      separator = order == 5 ? "-" : "/";
      break;
    default:
      break;
  }
  // The blank view between the date and the time takes its width from one digit, so the gap
  // follows the font.
  const float zero = float(PFontManager::StringWidth("0"));
  container->SetSpacing(0);
  container->AddChildren({f[first], Separator(separator), f[second], Separator(separator),
                          f[third], new UIView(0, zero, zero, 1, 1, 0, 0), f[kHours],
                          Separator(":"), f[kMinutes], Separator(":"), f[kSeconds]});
}

UIView* MakeDateTimePanel(int64_t* slot, uint8_t order, std::function<void()> callback,
                          bool editable) {
  auto* panel = new UIView(1, "datetime", 0, 0);
  BuildDateTimeControls(slot, panel, order, std::move(callback), editable);
  return panel;
}

UIDateTimeEditor::UIDateTimeEditor(int64_t* slot, uint8_t order, bool editable, bool multiple,
                                   Callback callback)
    : UIView(1, "dateeditor", 0, 0), fSlot(slot), fEditable(editable), fMultiple(multiple) {
  BuildDateTimeControls(fSlot, this, order, std::move(callback), editable, &fFields);
}

// Edits its own fOwn. A packed value of 0 is replaced by the current local time at once, so
// Value() returns that time before an edit, while a bound slot of 0 goes on reading 0.
UIDateTimeEditor::UIDateTimeEditor(uint32_t packed, uint8_t order, Callback callback,
                                   bool editable)
    : UIView(1, "dateeditor", 0, 0),
      fOwn(packed ? int64_t(packed) : int64_t(GetPackedLocalTime())),
      fSlot(&fOwn),
      fEditable(editable),
      fMultiple(false) {
  BuildDateTimeControls(fSlot, this, order, std::move(callback), editable, &fFields);
}

UIDateTimeEditor::~UIDateTimeEditor() = default;

// The packed date is the low 32 bits of the slot; the cast drops the rest.
uint32_t UIDateTimeEditor::Value() const { return uint32_t(*fSlot); }

// --- Durations ---

PString FormatDuration(double seconds, uint8_t unit, bool with_unit_name) {
  // Indexed by the unit code; 0 and 1 both mean seconds.
  static const char* const kNames[] = {"sec", "sec", "msec", "usec", "nsec"};
  // The cast cuts toward zero, so a part of a millisecond is dropped and not rounded up.
  const int64_t ms = int64_t(seconds * 1000);
  PString text;
  switch (unit) {
    case kDurationMilliseconds:
      text = FormatString("%lld", (long long)(seconds * 1e3));
      break;
    case kDurationMicroseconds:
      text = FormatString("%lld", (long long)(seconds * 1e6));
      break;
    case kDurationNanoseconds:
      text = FormatString("%lld", (long long)(seconds * 1e9));
      break;
    case kDurationClockMilliseconds:
      return FormatClockTime(ms, true);
    case kDurationClockHundredths:
      return FormatClockTime(ms, false);
    case kDurationTimecode30Drop:
      return FormatTimecode(ms, 29);
    case kDurationTimecode24:
    case kDurationTimecode25:
    case kDurationTimecode30: {
      const int64_t r = TimecodeRate(unit);
      // Integer arithmetic keeps seconds and frames consistent. 3661.5 seconds at 25 frames: ms *
      // r is 91537500, whole is 3661, frame is 91537 - 91525 = 12, and the text is "01:01:01:12".
      const int64_t whole = (ms * r) / (1000 * r);
      const int64_t frame = (ms * r) / 1000 - whole * r;
      return FormatString("%02d:%02d:%02d:%02d", int(whole / 3600), int(whole % 3600 / 60),
                          int(whole % 60), int(frame));
    }
    default:
      text = FormatString("%.6f", seconds);
      break;
  }
  // The test keeps unit codes beyond the name table, which can arrive here through the default
  // case, from indexing past its end.
  if (with_unit_name && unit <= kDurationNanoseconds) text += PString(" ") + kNames[unit];
  return text;
}

// Reads back what FormatDuration writes for the same unit, so the unit has to be the one the text
// was shown in: "1500" is 1500 seconds or 1.5 seconds depending on it.
double ParseDuration(const PString& text, uint8_t unit) {
  switch (unit) {
    case 0:
    case kDurationSeconds:
      return Number(text);
    case kDurationMilliseconds:
      return Number(text) * 0.001;
    case kDurationMicroseconds:
      return Number(text) * 0.000001;
    case kDurationNanoseconds:
      return Number(text) * 0.000000001;
    case kDurationClockMilliseconds:
    case kDurationClockHundredths: {
      // "1:02:03.250" gives 3600 + 120 + 3 + 0.25 = 3723.25.
      const std::vector<PString> parts = TimeParts(text, 3);
      // The seconds run to a "." or the end of the text.
      const char* seconds = parts[2].Text();
      const char* dot = strchr(seconds, '.');
      const PString whole = dot ? Bytes(seconds, int32_t(dot - seconds)) : PString(seconds);
      double fraction = 0;
      if (dot) {
        // The fraction is rebuilt from the digits alone, so reading stops at the first other
        // character: ".25x" counts as 0.25, and a dot with nothing after it as 0.
        PString digits("0.");
        for (const char* d = dot + 1; *d >= '0' && *d <= '9'; d++) digits.AppendChar(*d);
        fraction = std::atof(digits.Text());
      }
      return Number(parts[0]) * 3600 + Number(parts[1]) * 60 + Number(whole) + fraction;
    }
    case kDurationTimecode30Drop: {
      // The inverse of the drop-frame labels: two frame numbers were left
      // out at every minute but each tenth.
      const std::vector<PString> parts = TimeParts(text, 4);
      const int64_t hours = int64_t(Number(parts[0])), minutes = int64_t(Number(parts[1]));
      // The label counted as if every second had 30 numbers; the skipped ones are taken off below.
      const int64_t label = ((hours * 60 + minutes) * 60 + int64_t(Number(parts[2]))) * 30 +
                            int64_t(Number(parts[3]));
      const int64_t total_minutes = hours * 60 + minutes;
      // Label 00:01:00:02 is number 1802; one minute has passed and no tenth, so 2 comes off and
      // the frame is 1800. That gives 60061 ms and a result of 60.0615 seconds. The lower bound of
      // 0 catches texts with negative numbers.
      const int64_t frame = std::max<int64_t>(0, label - 2 * (total_minutes - total_minutes / 10));
      // The first millisecond that shows this frame; half a millisecond more
      // keeps the seconds from reading back one short.
      const int64_t ms = (frame * 100000 + 2996) / 2997;
      return (double(ms) + 0.5) / 1000;
    }
    case kDurationTimecode24:
    case kDurationTimecode25:
    case kDurationTimecode30: {
      // The frames are a fraction of a second: "00:00:01:12" at 25 frames is 1 + 12 / 25 = 1.48.
      const std::vector<PString> parts = TimeParts(text, 4);
      return Number(parts[0]) * 3600 + Number(parts[1]) * 60 + Number(parts[2]) +
             Number(parts[3]) / TimecodeRate(unit);
    }
    default: {
      const std::vector<PString> parts = TimeParts(text, 3);
      return Number(parts[0]) * 3600 + Number(parts[1]) * 60 + Number(parts[2]);
    }
  }
}

UIDurationEditor::UIDurationEditor(double* slot, bool editable, bool multiple, Callback callback)
    : UIView(1, "durationeditor", 0, 0),
      fSlot(slot),
      fEditable(editable),
      fMultiple(multiple),
      fCallback(std::move(callback)) {
  Build();
}

// Points fSlot at fOwn, so the other methods need not know whether the value belongs to a caller.
UIDurationEditor::UIDurationEditor(double seconds, Callback callback, bool editable)
    : UIView(1, "durationeditor", 0, 0),
      fOwn(seconds),
      fSlot(&fOwn),
      fEditable(editable),
      fMultiple(false),
      fCallback(std::move(callback)) {
  Build();
}

UIDurationEditor::~UIDurationEditor() = default;

void UIDurationEditor::Build() {
  constexpr int32_t kEditableFlags = 195, kReadOnlyFlags = 195 | UITextField::kReadOnly;
  fField = new UITextField(200, fEditable ? kEditableFlags : kReadOnlyFlags);
  fField->SetHelpText(fMultiple ? "Edit duration for multiple values" : "Edit duration");
  // Both the typing and the changed function lead to TextChanged, so the slot follows the text
  // during typing as well as at its end.
  fField->SetTypingFunction([this](UITextField* field) { TextChanged(field->Text()); });
  fField->SetChangedFunction([this](UITextField* field) { TextChanged(field->Text()); });
  auto* units = new UIValueChoiceInt32(kChoiceSingleValue, kChoiceMenu);
  // The codes are the kDuration values written as numbers. SetUnit receives them unconverted, so
  // the two lists have to agree.
  static const struct {
    const char* label;
    int32_t code;
  } kUnits[] = {{"sec", 1},       {"msec", 2},     {"usec", 3},      {"nsec", 4},
                {"TC 1/1000", 5}, {"TC 1/100", 6}, {"TC 24", 8},     {"TC 25", 9},
                {"TC 30DF", 10},  {"TC 30", 11}};
  for (const auto& u : kUnits) units->AddChoice(u.label, u.code);
  // Set before the callback is installed, so choosing the first unit does not run SetUnit while
  // the editor is still being built.
  units->SetValue(fUnit);
  units->SetChangeCallback(
      [this](UIValueChoiceInt32* choice, bool) { SetUnit(uint8_t(choice->Value())); });
  fUnits = units;
  AddChildren({fField, units});
  ShowValue();
}

// For several files the placeholder stands in every unit, since there is no common value to
// convert.
void UIDurationEditor::ShowValue() {
  fField->SetString(fMultiple ? PString("<multiple values>")
                              : FormatDuration(*fSlot, fUnit, false));
}

void UIDurationEditor::SetUnit(uint8_t unit) {
  fUnit = unit;
  ShowValue();
}

void UIDurationEditor::TextChanged(const PString& text) {
  // A read-only editor never writes its slot, whatever the field reports.
  if (!fEditable) return;
  // The text shown for several files is no value.
  if (fMultiple && text == PString("<multiple values>")) return;
  // The first real edit ends the multiple state, so from here on a change of unit shows the value
  // and not the placeholder.
  fMultiple = false;
  *fSlot = ParseDuration(text, fUnit);
  if (fCallback) fCallback();
}

// --- Ratings ---

template <typename T>
UIStarsEditor<T>::UIStarsEditor(T* slot, bool editable, bool multiple, Callback callback)
    : UISlotEditor<T>(PRect(0, 0, 80, 16), "rating", kViewDraws | kViewWantsMouse | kViewWantsHelp,
                      slot, editable, multiple, std::move(callback)) {}

// The delegated constructor leaves fSlot null, and Own then points it at fOwn; without that step
// the first Draw would follow a null pointer. There is no callback to run.
template <typename T>
UIStarsEditor<T>::UIStarsEditor(T stars, bool editable)
    : UIStarsEditor(nullptr, editable, false, nullptr) {
  this->Own(stars);
}

// Stores the number as given, without limiting it to 0 to 5 and without running the callback. The
// multiple state stays until a click or a wheel turn.
template <typename T>
void UIStarsEditor<T>::SetValue(T stars) {
  *this->fSlot = stars;
  this->Invalidate(false);
}

// Five squares of one line each, the same grid that Draw and MouseDown count in.
template <typename T>
void UIStarsEditor<T>::ComputePreferredSize() {
  const float line = LineUnit();
  this->SetPreferredSize(5 * line, line);
  this->ApplySizeRules();
}

template <typename T>
void UIStarsEditor<T>::Draw(PBitmap& canvas) {
  const float line = LineUnit();
  const PRect frame = this->Frame();
  const T value = *this->fSlot;
  if constexpr (std::is_integral_v<T>) {
    // Star i, counted from 0, is set when i is below the value, so a value of 3 fills stars 0, 1
    // and 2. For several files all five take the third look and the value is not consulted.
    PBitmap* set = Star(kRoleSelectionActive);
    PBitmap* empty = Star(kRoleLabel);
    PBitmap* mixed = Star(kRoleSelectionInactive);
    for (int64_t i = 0; i < 5; i++)
      DrawImage(canvas,
                this->fMultiple ? mixed
                : i < value     ? set
                                : empty,
                frame.left + float(i) * line, frame.top);
  } else {
    // Fractions: the set stars are clipped at the value.
    PBitmap* empty = Star(kRoleLabel);
    for (int32_t i = 0; i < 5; i++)
      DrawImage(canvas, empty, frame.left + float(i) * line, frame.top);
    // NaN is replaced before the clamp, because clamp would hand it back unchanged. Several files
    // count as 5, so the whole row is drawn in the inactive colour. A value of 3.5 with a line of
    // 16 pixels clips the set stars at 56 pixels.
    const double v = this->fMultiple ? 5 : std::clamp(std::isnan(value) ? 0.0 : value, 0.0, 5.0);
    // The canvas bounds serve as the clip and have to be put back, or whatever is drawn on this
    // canvas next would be cut as well. The new right edge is never beyond the old one.
    const PRect saved = canvas.bounds;
    PRect clip = saved;
    clip.right = std::min(clip.right, frame.left + std::floor(float(v) * line));
    if (clip.right > clip.left) {
      canvas.bounds = clip;
      PBitmap* set = Star(this->fMultiple ? kRoleSelectionInactive : kRoleSelectionActive);
      for (int32_t i = 0; i < 5; i++)
        DrawImage(canvas, set, frame.left + float(i) * line, frame.top);
      canvas.bounds = saved;
    }
  }
}

template <typename T>
void UIStarsEditor<T>::MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) {
  if (!this->fEditable) return;
  T& slot = *this->fSlot;
  if constexpr (std::is_integral_v<T>) {
    // With a line of 16 pixels, a click 37 pixels in gives floor(2.3) + 1 = 3 stars. Buttons other
    // than 1 clear the rating.
    slot = buttons == 1 ? T(std::floor((point.x - this->Frame().left) / LineUnit())) + 1 : 0;
    // A click right of the fifth star would count 6 or more and is held at 5.
    slot = std::clamp<T>(slot, 0, 5);
  } else {
    // No rounding to stars here: 56 pixels in with a line of 16 gives 3.5.
    slot = buttons == 1 ? std::clamp(T(point.x - this->Frame().left) / LineUnit(), T(0), T(5)) : 0;
  }
  // Cleared before the callback runs, so the callback already sees IsMultiple() as false.
  this->fMultiple = false;
  if (this->fCallback) this->fCallback();
  this->Invalidate(false);
}

// Steps one star per event whatever the size of delta. The callback runs only when the value
// moved, so turning up at 5 stars stays silent.
template <typename T>
void UIStarsEditor<T>::MouseWheel(PPoint point, float delta, int32_t modifiers) {
  if (!this->fEditable) return;
  this->fMultiple = false;
  T& slot = *this->fSlot;
  const T before = slot;
  if constexpr (std::is_integral_v<T>) {
    if (delta >= 0 && slot < 5) slot++;
    if (delta < 0 && slot > 0) slot--;
  } else {
    // A fraction moves by a whole star and stops at the limits: 4.3 goes up to 5, and 0.4 goes
    // down to 0.
    if (delta >= 0 && slot < 5) slot = std::clamp(slot + 1, 0.0, 5.0);
    if (delta < 0 && slot > 0) slot = std::clamp(slot - 1, 0.0, 5.0);
  }
  if (slot != before && this->fCallback) this->fCallback();
  this->Invalidate(false);
}

template <typename T>
void UIStarsEditor<T>::HelpRequested(PPoint point) {
  // Only the fractional editor has told a multiple selection apart, and it
  // counts whole stars.
  const bool multiple = std::is_floating_point_v<T> && this->fMultiple;
  // The fractional value is cut to whole stars first, so 0.7 counts as unrated.
  const bool rated = std::is_integral_v<T> ? *this->fSlot != 0 : int(*this->fSlot) != 0;
  if (this->fEditable)
    this->SetHelpText(multiple ? "Edit rating for multiple selection" : "Edit rating");
  else if (rated)
    this->SetHelpString(FormatString("%d-start rating", int(*this->fSlot)));
  else
    this->SetHelpText("Unrated");
}

// The member bodies are in this source file and the header declares these two types extern, so a
// further value type needs a line in both places.
template class UIStarsEditor<int64_t>;
template class UIStarsEditor<double>;

// --- On/off ---

UIOnOffEditor::UIOnOffEditor(int64_t* slot, bool editable, bool multiple, Callback callback)
    : UISlotEditor(PRect(0, 0, 16, 16), "onoff", kViewDraws | kViewWantsMouse, slot, editable,
                   multiple, std::move(callback)) {}

// Only the low byte is kept, as in SetValue.
UIOnOffEditor::UIOnOffEditor(int64_t value, bool editable)
    : UIOnOffEditor(nullptr, editable, false, nullptr) {
  Own(value & 0xff);
}

// Setting the value from code ends the multiple state but does not run the callback; only Toggle
// does that.
void UIOnOffEditor::SetValue(int64_t value) {
  *fSlot = value & 0xff;
  fMultiple = false;
  Invalidate(false);
}

void UIOnOffEditor::ComputePreferredSize() {
  const float line = LineUnit();
  SetPreferredSize(line, line);
  ApplySizeRules();
}

void UIOnOffEditor::Draw(PBitmap& canvas) {
  const int32_t line = int32_t(LineUnit());
  PBitmap* image;
  // Tested first, because the slot says nothing reliable about several files with different
  // values. They get the ticked icon in the inactive colour, which a read-only "on" value uses
  // too.
  if (fMultiple)
    image = RenderIcon(FrameworkTag("ch1O"), kRoleSelectionInactive, line, 0);
  else if (*fSlot != 0)
    image = RenderIcon(FrameworkTag("ch1O"),
                       fEditable ? kRoleSelectionActive : kRoleSelectionInactive, line, 0);
  else
    image = RenderIcon(FrameworkTag("ch0O"), kRoleLabel, line, 0);
  DrawImage(canvas, image, Frame().left, Frame().top);
}

// Clicks with any button and wheel turns in either direction all end here. The lowest bit flips,
// so 0 becomes 1 and 1 becomes 0.
void UIOnOffEditor::Toggle() {
  if (!fEditable) return;
  *fSlot ^= 1;
  fMultiple = false;
  if (fCallback) fCallback();
  Invalidate(false);
}

void UIOnOffEditor::MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) {
  Toggle();
}

void UIOnOffEditor::MouseWheel(PPoint point, float delta, int32_t modifiers) { Toggle(); }

// --- Attributes ---

void ApplyFlagsText(uint32_t* flags, const char* text) {
  // ApplyFlagChanges works on a whole entry, so an empty one carries the word in and out.
  FileEntry entry{};
  entry.flags = *flags;
  ApplyFlagChanges(entry, text);
  *flags = entry.flags;
}

// A null entry or a failed status call returns before anything is written, so the entry keeps its
// old flags.
bool RereadEntryFlags(FileEntry* entry, const PString& path) {
  platform::FileStat status;
  if (!entry || platform::StatAt(platform::kCurrentFolder, path.Text(), &status) != 0)
    return false;
  const uint32_t now = MapFileStatus(status, path.LeafName().Text());
  entry->flags = (entry->flags & ~kAttributeBits) | (now & kAttributeBits);
  return true;
}

UIAttributesEditor::UIAttributesEditor(uint32_t* bound, Callback callback)
    : UIView(1, "attributes", 0, 0), fBound(bound), fCallback(std::move(callback)) {
  Build();
}

UIAttributesEditor::UIAttributesEditor(uint32_t flags)
    : UIView(1, "attributes", 0, 0), fOwn(flags), fBound(&fOwn) {
  Build();
}

UIAttributesEditor::~UIAttributesEditor() = default;

void UIAttributesEditor::Build() {
  SetSpacing(std::floor(float(PFontManager::ScaledFontSize(1)) / 3));
  SetFlags(Flags() | kViewDraws);
  PFontRef medium(PFontManager::MediumFont());
  for (int32_t i = 0; i < kButtonCount; i++) {
    const FlagButton& b = kFlagButtons[i];
    auto* button = new UIButton(b.label, nullptr, nullptr);
    button->SetBehavior(kButtonToggle);
    button->SetKind(kButtonKindFlat | kButtonKindPush);
    button->SetTextColors(kRoleNormalText, kRoleNormalText);
    button->SetOnBackgroundColor(kRoleSelectionActive);
    button->SetPadding(button->ExtraHeight(), 0);
    button->SetFonts(medium.Get(), nullptr);
    button->SetHelpString(PString(b.help) +
                          "\n\nAlt-click to change flags for all selected items.");
    button->click_function = [this, i](UIButton*) { FlagClicked(i); };
    if (!b.changeable) button->SetEnabled(false);
    // The position in fButtons has to equal the index in kFlagButtons; FlagClicked and SyncButtons
    // use one number for both.
    fButtons.push_back(button);
    AddChild(button);
  }
  SyncButtons();
}

// A bound word wins over the row's entry, and fOwn is the last resort. The constructor that takes
// flags binds to fOwn, so such an editor never touches an entry; one made with a null pointer
// follows the row it is added to.
uint32_t* UIAttributesEditor::Word() {
  if (fBound) return fBound;
  return fEntry ? &fEntry->flags : &fOwn;
}

// The cast only lets a const method call Word(), which changes nothing itself.
uint32_t UIAttributesEditor::Value() const {
  return const_cast<UIAttributesEditor*>(this)->Word()[0];
}

// Changes the word in memory only: no file operation and no callback.
void UIAttributesEditor::SetValue(uint32_t flags) {
  *Word() = flags;
  SyncButtons();
  Invalidate(true);
}

// Runs on every Draw, so buttons that already show the right state are left alone.
void UIAttributesEditor::SyncButtons() {
  const uint32_t flags = *Word();
  for (int32_t i = 0; i < kButtonCount && i < int32_t(fButtons.size()); i++) {
    const int32_t on = (flags & kFlagButtons[i].flag) ? 1 : 0;
    if (fButtons[size_t(i)]->Value() != on) fButtons[size_t(i)]->SetValue(on);
  }
}

// The entry is known only once the editor sits in a row. Word() may lead somewhere else from then
// on, so the buttons are matched again.
void UIAttributesEditor::AddedToParent() {
  if (auto* row = dynamic_cast<UIEditorPanel*>(Parent())) fEntry = row->Entry();
  SyncButtons();
}

void UIAttributesEditor::Draw(PBitmap& canvas) {
  // A row places its cells by frame alone: the buttons follow the frame here.
  const PRect frame = Frame();
  // Compared with the last placement so that the buttons are laid out again only after a move or a
  // change of size.
  if (frame.LeftTop() != fPlaced.LeftTop() || frame.Width() != fPlaced.Width() ||
      frame.Height() != fPlaced.Height()) {
    fPlaced = frame;
    UpdateSizeLimits();
    Layout(frame.Width(), frame.Height());
  }
  // Flags changed elsewhere (undo, a multi-item change, a reread) show here.
  SyncButtons();
}

// With Alt in a row, the change goes to the selected rows as one operation; otherwise an unbound
// editor changes its own entry's file. A bound editor outside the Alt case only updates its word
// and leaves the rest to the callback.
void UIAttributesEditor::FlagClicked(int32_t index) {
  UIButton* button = fButtons[size_t(index)];
  const FlagButton& b = kFlagButtons[index];
  // The button has toggled by now, so its value is the state being asked for.
  const bool set = button->Value() > 0;
  uint32_t* word = Word();
  // Kept so that a failed operation on the single file can put the whole word back.
  const uint32_t before = *word;
  *word = set ? (*word | b.flag) : (*word & ~b.flag);
  const PString text = PString(b.label) + (set ? "+" : "-");
  FileOperations* operations = GetFileListServices().operations;
  UIWindowBase* window = Window();
  auto* row = dynamic_cast<UIEditorPanel*>(Parent());
  std::shared_ptr<UIRowSource> rows =
      row && (button->LastModifiers() & kModAlt) ? row->RowSource() : nullptr;
  if (rows) {
    // The selected rows, or every row when none is selected (also those
    // out of sight).
    PStringList paths;
    // Entries are remembered with their paths because a failure may have hit only some of the
    // files, and each one is then read again.
    std::vector<std::pair<FileEntry*, PString>> changed;
    rows->ForSelectedOrAll([&](FileEntry* entry) {
      const PString path = EntryPath(*entry);
      paths.AddItem(new PString(path));
      ApplyFlagChanges(*entry, text.Text());
      changed.emplace_back(entry, path);
    });
    // Missing file operations count as a failure, so the rows are corrected from disk in that case
    // too.
    const status_t result =
        operations ? operations->SetFlagsMultiple(paths, text.Text()) : status_t(-1);
    if (result != 0) {
      if (window) UIWindowBase::ShowErrorText(window, "Error when setting flags for multiple items!");
      // The rows show what the files hold, not what was asked for.
      for (auto& [entry, path] : changed) RereadEntryFlags(entry, path);
    }
    rows->RedrawRows();
  } else if (fEntry && !fBound) {
    // The path has to stay alive through Execute, since source points into its text.
    const PString path = EntryPath(*fEntry);
    const char* source = path.Text();
    const status_t result =
        operations ? operations->Execute(SET_FLAGS, &source, 1, text.Text(), MODE_NEW)
                   : status_t(-1);
    if (result != 0) {
      *word = before;
      // The button toggled itself on the click, so it is set back by hand along with the word.
      button->SetValue(set ? 0 : 1);
    }
  }
  if (fCallback) fCallback(b.flag, set);
  if (window) window->InvalidateAll();
}
