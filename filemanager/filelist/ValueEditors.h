#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "framework/support/PString.h"
#include "ui/view/UIView.h"

class PBitmap;
class UIButton;
class UINumericField;
class UITextField;
struct FileEntry;

// Days of a month, February with 29 in leap years; month 0 counts as
// January.
int32_t DaysInMonth(int32_t year, int32_t month);

// The date and time editor: six numeric fields over a packed date (the low
// 32 bits of a 64-bit slot). A bound slot holding 0 shows the current local
// time but stays 0 until the user changes a field. Looper thread.
class UIDateTimeEditor : public UIView {
 public:
  using Callback = std::function<void()>;
  UIDateTimeEditor(int64_t* slot, uint8_t order, bool editable, bool multiple, Callback callback);
  UIDateTimeEditor(uint32_t packed, uint8_t order, Callback callback, bool editable);
  ~UIDateTimeEditor() override;
  uint32_t Value() const;
  // Year, Month, Day, Hours, Minutes, Seconds.
  UINumericField* Field(int32_t index) const { return fFields[size_t(index)]; }

 private:
  int64_t fOwn = 0;
  int64_t* fSlot;
  bool fEditable, fMultiple;
  std::vector<UINumericField*> fFields;
};

// Fills a horizontal container with the six fields and their separators in
// the date order (the "date_format" codes). The fields, in the order Year,
// Month, Day, Hours, Minutes, Seconds, go to `fields` when given.
void BuildDateTimeControls(int64_t* slot, UIView* container, uint8_t order,
                           std::function<void()> callback, bool editable,
                           std::vector<UINumericField*>* fields = nullptr);
UIView* MakeDateTimePanel(int64_t* slot, uint8_t order, std::function<void()> callback,
                          bool editable);

// Duration units of the duration editor.
enum : uint8_t {
  kDurationSeconds = 1,
  kDurationMilliseconds = 2,
  kDurationMicroseconds = 3,
  kDurationNanoseconds = 4,
  kDurationClockMilliseconds = 5,
  kDurationClockHundredths = 6,
  kDurationTimecode24 = 8,
  kDurationTimecode25 = 9,
  kDurationTimecode30Drop = 10,
  kDurationTimecode30 = 11,
};
PString FormatDuration(double seconds, uint8_t unit, bool with_unit_name);
// Seconds of a text in the unit; text that is no number reads 0. Clock
// texts run their seconds to a "." or the end; drop-frame timecode reads
// back the labels FormatDuration gives.
double ParseDuration(const PString& text, uint8_t unit);

class UIDurationEditor : public UIView {
 public:
  using Callback = std::function<void()>;
  UIDurationEditor(double* slot, bool editable, bool multiple, Callback callback);
  UIDurationEditor(double seconds, Callback callback, bool editable);
  ~UIDurationEditor() override;
  double Value() const { return *fSlot; }
  bool IsMultiple() const { return fMultiple; }
  uint8_t Unit() const { return fUnit; }
  // Shows the value in another unit; the value and the callback stay.
  void SetUnit(uint8_t unit);
  UITextField* TextField() const { return fField; }
  // A change of the field's text (as typing reports it).
  void TextChanged(const PString& text);

 private:
  void Build();
  void ShowValue();

  double fOwn = 0;
  double* fSlot;
  bool fEditable, fMultiple;
  uint8_t fUnit = kDurationSeconds;
  Callback fCallback;
  UITextField* fField = nullptr;
  UIView* fUnits = nullptr;
};

// An editor of one value of type T held in a slot: a caller's (a tag box's
// field) or its own. It may be read-only, may stand for several files whose
// values differ ("multiple") until the user edits it, and tells the callback
// of each edit.
template <typename T>
class UISlotEditor : public UIView {
 public:
  using Callback = std::function<void()>;
  T Value() const { return *fSlot; }
  bool IsMultiple() const { return fMultiple; }

 protected:
  UISlotEditor(PRect frame, const char* name, uint32_t flags, T* slot, bool editable, bool multiple,
               Callback callback)
      : UIView(frame, name, flags, 1, 6000, 1, 6000, 0, 0),
        fSlot(slot),
        fEditable(editable),
        fMultiple(multiple),
        fCallback(std::move(callback)) {}
  // Holds `value` itself instead of a caller's slot.
  void Own(T value) {
    fOwn = value;
    fSlot = &fOwn;
  }

  T fOwn{};
  T* fSlot;
  bool fEditable, fMultiple;
  Callback fCallback;
};

// Stars 0..5: whole stars on a 64-bit slot, or fractions on a double.
template <typename T>
class UIStarsEditor : public UISlotEditor<T> {
 public:
  using Callback = typename UISlotEditor<T>::Callback;
  UIStarsEditor(T* slot, bool editable, bool multiple, Callback callback);
  UIStarsEditor(T stars, bool editable);
  void SetValue(T stars);

  void Draw(PBitmap& canvas) override;
  void MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) override;
  void MouseWheel(PPoint point, float delta, int32_t modifiers) override;
  void ComputePreferredSize() override;
  void HelpRequested(PPoint point) override;
};

extern template class UIStarsEditor<int64_t>;
extern template class UIStarsEditor<double>;
using UIRatingEditor = UIStarsEditor<int64_t>;
using UIRatingEditorFloat = UIStarsEditor<double>;

class UIOnOffEditor : public UISlotEditor<int64_t> {
 public:
  UIOnOffEditor(int64_t* slot, bool editable, bool multiple, Callback callback);
  UIOnOffEditor(int64_t value, bool editable);
  void SetValue(int64_t value);

  void Draw(PBitmap& canvas) override;
  void MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) override;
  void MouseWheel(PPoint point, float delta, int32_t modifiers) override;
  void ComputePreferredSize() override;
  void HelpRequested(PPoint point) override {}

 private:
  void Toggle();
};

// The attribute toggles of a file entry: "R" (the write bits), "H" (shown
// from the leading dot; not changed here), "A", "S", "E", "I" (shown,
// disabled: the file systems here keep no such flags). A click changes the
// flag through the undoable file operations; Alt applies it to the
// selected rows (all rows when none is selected).
class UIAttributesEditor : public UIView {
 public:
  using Callback = std::function<void(uint32_t flag, bool set)>;
  static constexpr int32_t kButtonCount = 6;

  UIAttributesEditor(uint32_t* bound, Callback callback);
  explicit UIAttributesEditor(uint32_t flags);
  ~UIAttributesEditor() override;

  uint32_t Value() const;
  void SetValue(uint32_t flags);
  FileEntry* Entry() const { return fEntry; }
  UIButton* Button(int32_t index) const { return fButtons[size_t(index)]; }
  // The flag change of one button (the button has toggled already).
  void FlagClicked(int32_t index);

  void AddedToParent() override;
  void Draw(PBitmap& canvas) override;

 private:
  void Build();
  uint32_t* Word();
  void SyncButtons();

  uint32_t fOwn = 0;
  uint32_t* fBound;
  FileEntry* fEntry = nullptr;
  PRect fPlaced;
  Callback fCallback;
  std::vector<UIButton*> fButtons;
};

// Applies a flag change text ("R+", "H-", ...) to the flags word in memory.
void ApplyFlagsText(uint32_t* flags, const char* text);
// The attribute bits of a file as they are on disk now (read-only, hidden),
// put into the entry's flags word; false when the file cannot be read.
bool RereadEntryFlags(FileEntry* entry, const PString& path);
