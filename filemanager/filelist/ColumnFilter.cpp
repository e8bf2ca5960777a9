/*
 * Builds the filter controls of one column and writes what they hold straight into that column's
 * FileHeader. The constructor asks FilterClassOf for the value class, makes the on/off check box
 * and hands over to one builder, which places the box and adds the value controls. The on bit and
 * the operator share filter_flags, while low, high, low_real, high_real and filter_text hold
 * operands whose meaning depends on the class. Edits other than the choice of a size unit end in
 * Changed, which can have the list filtered again. The callbacks keep pointers into the
 * FileHeader, so it has to outlive the dialog.
 */
#include "filemanager/filelist/detail/ColumnFilter.h"

#include <cinttypes>
#include <cstdlib>
#include <iterator>

#include "filemanager/filelist/UIListHeader.h"
#include "filemanager/filelist/ValueEditors.h"
#include "filemanager/model/FileEntry.h"
#include "filemanager/model/FileHeader.h"
#include "filemanager/model/FileTag.h"
#include "filemanager/model/FileType.h"
#include "filemanager/model/ModelSettings.h"
#include "filemanager/model/PackedDate.h"
#include "graphics/text/PFontManager.h"
#include "ui/color/ColorThemes.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UIMenuFields.h"
#include "ui/controls/UITextField.h"
#include "ui/controls/UIValueChoice.h"
#include "ui/menu/UIMenu.h"

namespace {

constexpr int32_t kFieldFlags = 195;
// Bits 1 to 3 of filter_flags hold the operator as 2, 4, 6 or 8, in the order of the label arrays
// below: index 2 ("Is At Least", "After") is stored as 6.
constexpr uint8_t kOperatorBits = 0xE;
constexpr const char* kTextHelp =
    "You can use a wildcard expression here (* and ?).\nMultiple items are separated by ';', "
    "e.g. [b]*.wav;*.aif;*.aiff[/b]";
const char* const kTextOperators[] = {"Contains", "Does Not Contain", "Is", "Is Not"};
const char* const kNumberOperators[] = {"Is Between", "Is Not Between", "Is At Least",
                                        "Is At Most"};
const char* const kDateOperators[] = {"Between", "Not Between", "After", "Before"};

float TextWidth(const char* text) { return float(PFontManager::StringWidth(text)) + 8; }

UIView* Row() {
  auto* row = new UIView(1, nullptr, 0, 0);
  row->SetSpacing(4);
  return row;
}

UILabel* And() { return new UILabel("and", nullptr, kRoleNormalText, false); }

uint64_t SizeBase() { return GetModelSettings().UseSIForSizes() ? 1000 : 1024; }

// For numbers and dates, 6 and 8 need one bound and 2 and 4 need a range. Text operators reuse the
// same codes but have no second value to hide, so only the builders with two bounds depend on
// this.
bool IsOneValue(uint8_t flags) {
  const uint8_t op = flags & kOperatorBits;
  return op == 6 || op == 8;
}

}  // namespace

ColumnFilterDialog::ColumnFilterDialog(UIListHeader* list_header, FileHeader* header)
    : UIView(2, "columnfilter", 0, 0), fListHeader(list_header), fHeader(header) {
  SetSpacing(4);
  const FilterClass kind = FilterClassOf(*header);
  // Without a value class the view stays empty and CheckBox() returns null.
  if (kind == FilterClass::kNone) return;
  PString title = header->GetTitle();
  if (kind == FilterClass::kAttributes) title += " are:";
  auto* check = UIButton::CheckBoxWithString(title, nullptr, nullptr, false);
  check->SetPlainLabel(true);
  check->SetValue(header->filter_flags & kColumnFilterOn);
  // Only the on bit is replaced, so the operator survives switching the filter off. The change is
  // reported unconditionally because the bit is already clear after unticking, and Changed(false)
  // would then leave the list filtered.
  check->click_function = [this](UIButton* box) {
    fHeader->filter_flags = uint8_t((fHeader->filter_flags & ~kColumnFilterOn) |
                                    (box->Value() ? kColumnFilterOn : 0));
    Changed(true);
  };
  // The box has no parent yet. Each builder below puts it in a row of its own choosing, and a new
  // builder has to do the same.
  fCheck = check;
  switch (kind) {
    case FilterClass::kText:
      BuildText();
      break;
    case FilterClass::kByteSize:
      BuildSizes();
      break;
    case FilterClass::kDate:
      BuildDates();
      break;
    case FilterClass::kRating:
      BuildRatings();
      break;
    case FilterClass::kOnOff:
      BuildOnOff();
      break;
    case FilterClass::kAttributes:
      BuildAttributes();
      break;
    case FilterClass::kNumber:
      BuildNumbers(false);
      break;
    case FilterClass::kReal:
      BuildNumbers(true);
      break;
    default:
      break;
  }
}

// The header's fields are written before this is called, so the callback sees the new filter.
// While the filter is off, an ordinary edit is just stored and the list header redrawn. A null
// list header is accepted, and the edit then stays in the FileHeader without any notice.
void ColumnFilterDialog::Changed(bool always) {
  if ((always || (fHeader->filter_flags & kColumnFilterOn)) && fListHeader &&
      fListHeader->filter_changed)
    fListHeader->filter_changed(fListHeader);
  if (fListHeader) fListHeader->Invalidate();
}

bool ColumnFilterDialog::SecondValueShown() const { return fSecondBox && !fSecondHidden; }

void ColumnFilterDialog::ShowSecond(bool shown) {
  // The two flags have opposite senses, so "different" means nothing to do: shown true with hidden
  // false is already the wanted state.
  if (shown != fSecondHidden) return;
  fSecondHidden = !shown;
  for (UIView* view : {fAnd, fSecondBox}) {
    if (!view) continue;
    if (shown)
      view->Show();
    else
      view->Hide();
  }
}

void ColumnFilterDialog::BuildOperator(const char* const* labels) {
  // A header without an operator starts with the first one.
  if ((fHeader->filter_flags & kOperatorBits) == 0) fHeader->filter_flags |= 2;
  auto* menu = new UIValueChoiceInt32(kChoiceSingleValue, kChoiceMenu);
  for (int32_t i = 0; i < 4; i++) menu->AddChoice(labels[i], 2 * (i + 1));
  menu->SetValue(fHeader->filter_flags & kOperatorBits);
  // Only the operator bits change. Going from 2 to 6 hides the second value but leaves it in the
  // header, so going back to a range brings the old bound back.
  menu->SetChangeCallback([this](UIValueChoiceInt32* choice, bool) {
    fHeader->filter_flags =
        uint8_t((fHeader->filter_flags & ~kOperatorBits) | (choice->Value() & kOperatorBits));
    ShowSecond(!IsOneValue(fHeader->filter_flags));
    Changed(false);
  });
  fOperator = menu;
  UIView* row = Row();
  row->AddChildren({fCheck, menu});
  AddChild(row);
}

void ColumnFilterDialog::BuildText() {
  BuildOperator(kTextOperators);
  auto* field = new UITextField(TextWidth("00000000000000000"), kFieldFlags);
  field->SetString(fHeader->filter_text);
  field->SetHelpText(kTextHelp);
  // One function serves both typing and the finished edit. The comparison keeps the finished edit
  // from filtering a second time when typing has already stored the same text.
  auto store = [this](UITextField* f) {
    const PString text = f->Text();
    if (text == fHeader->filter_text) return;
    fHeader->filter_text = text;
    Changed(false);
  };
  field->SetTypingFunction(store);
  field->SetChangedFunction(store);
  fFirst = field;
  // The parent is the row BuildOperator made, so that call has to come first.
  fOperator->Parent()->AddChild(field);
}

void ColumnFilterDialog::BuildSizes() {
  BuildOperator(kNumberOperators);
  // Read once per dialog, so the text shown and the multipliers in the unit menu are based on the
  // same number.
  const uint64_t base = SizeBase();
  auto bound = [this, base](uint64_t* member, UIView** field_out, UIView** unit_out) {
    const SizeBoundText shown = FormatSizeBound(*member, base);
    auto* field = new UITextField(TextWidth("00000000"), kFieldFlags);
    field->SetString(shown.text);
    auto* units = new UIValueChoice<int64_t>(kChoiceSingleValue, kChoiceMenu);
    static const char* const kUnits[] = {"Bytes", "KB", "MB", "GB", "TB"};
    int64_t multiplier = 1;
    // The choice values are the multipliers themselves. With base 1024 they run 1, 1024, 1048576
    // and so on, and SetValue below finds the unit that FormatSizeBound returned by that number.
    for (const char* label : kUnits) {
      units->AddChoice(label, multiplier);
      multiplier *= int64_t(base);
    }
    units->SetValue(int64_t(shown.unit));
    auto store = [this, member, units](UITextField* f) {
      const uint64_t unit = uint64_t(units->Value());
      *member = ParseSizeBound(f->Text(), unit);
      // In bytes the field is rewritten with the stored number, so text that parses to 0 shows as
      // 0. In larger units the text stays as typed.
      if (unit == 1) f->SetString(FormatString("%" PRIu64, *member));
      Changed(false);
    };
    field->SetChangedFunction(store);
    // A unit chosen applies to the number shown, without a refresh.
    units->SetChangeCallback([member, field](UIValueChoice<int64_t>* choice, bool) {
      *member = ParseSizeBound(field->Text(), uint64_t(choice->Value()));
    });
    *field_out = field;
    *unit_out = units;
    UIView* box = Row();
    box->AddChildren({field, units});
    return box;
  };
  UIView* second_unit = nullptr;
  UIView* first = bound(&fHeader->low, &fFirst, &fFirstUnit);
  // The box holds the field and its unit menu, so both hide together. The second unit menu is not
  // kept in a member.
  fSecondBox = bound(&fHeader->high, &fSecond, &second_unit);
  fAnd = And();
  UIView* row = Row();
  row->AddChildren({first, fAnd, fSecondBox});
  AddChild(row);
  ShowSecond(!IsOneValue(fHeader->filter_flags));
}

void ColumnFilterDialog::BuildDates() {
  BuildOperator(kDateOperators);
  const uint32_t now = GetPackedLocalTime();
  const uint32_t today = PackDateTime(PackedYear(now), PackedMonth(now), PackedDay(now), 0, 0, 0);
  // A zero bound counts as unset. The defaults span today from 00:00:00 to 23:59:59, and they are
  // written to the header as soon as the section is built, without a call to Changed.
  if (fHeader->low == 0) fHeader->low = today;
  if (fHeader->high == 0) fHeader->high = PackDateTime(PackedYear(now), PackedMonth(now),
                                                       PackedDay(now), 23, 59, 59);
  // The column's own date format wins, and 0 falls back to the global setting.
  const uint8_t order = fHeader->date_format ? fHeader->date_format : GetModelSettings().DateFormat();
  auto changed = [this] { Changed(false); };
  // The bounds are unsigned 64-bit members holding packed dates.
  UIView* first = MakeDateTimePanel(reinterpret_cast<int64_t*>(&fHeader->low), order, changed, true);
  fSecondBox =
      MakeDateTimePanel(reinterpret_cast<int64_t*>(&fHeader->high), order, changed, true);
  // The date panels edit the header in place. No typed second field exists here, so SecondField()
  // stays null while SecondValueShown() still works through fSecondBox.
  fFirst = first;
  fAnd = And();
  UIView* row = Row();
  row->AddChildren({first, fAnd, fSecondBox});
  AddChild(row);
  ShowSecond(!IsOneValue(fHeader->filter_flags));
}

void ColumnFilterDialog::BuildRatings() {
  AddChild(fCheck);
  // Bit n of low stands for a rating of n stars, listed from 5 down to 0. A value of 0x30 ticks
  // the rows for 5 and 4 stars.
  for (int32_t stars = 5; stars >= 0; stars--) {
    auto* box = UIButton::CheckBox("", nullptr, nullptr, false);
    box->SetValue((fHeader->low >> stars) & 1 ? 1 : 0);
    box->click_function = [this, stars](UIButton* b) {
      const uint64_t bit = uint64_t(1) << stars;
      fHeader->low = b->Value() ? (fHeader->low | bit) : (fHeader->low & ~bit);
      Changed(true);
    };
    UIView* row = Row();
    row->AddChildren({box, new UIRatingEditor(int64_t(stars), false)});
    AddChild(row);
  }
}

void ColumnFilterDialog::BuildOnOff() {
  UIView* row = Row();
  row->AddChildren({fCheck, new UIOnOffEditor(reinterpret_cast<int64_t*>(&fHeader->low), true,
                                              false, [this] { Changed(true); })});
  AddChild(row);
}

void ColumnFilterDialog::BuildAttributes() {
  static const struct {
    const char* name;
    uint32_t flag;
  } kFlags[] = {{"Read-Only", kEntryReadOnly}, {"Archive", kEntryArchive},
                {"Hidden", kEntryHidden},      {"System", kEntrySystem},
                {"Encrypted", kEntryEncrypted}, {"Content Indexed", kEntryContentIndexed}};
  auto* field = UIMenuField::UIMenuFieldWithMenu(new UIMenu(), 0);
  field->SetHelpText("Filter by file flags");
  auto relabel = [this, field] {
    // Here low is the mask of flags to test and high is the wanted state of those flags. An empty
    // description means nothing is tested, and the field then reads "Select".
    const PString text =
        DescribeAttributeFilter(uint32_t(fHeader->low), uint32_t(fHeader->high), true);
    field->SetLabel(text.Length() ? text : PString("Select"), true);
  };
  relabel();
  // Three items a flag: ignore it (mask bit clear), want it set (mask and
  // wanted bits set), want it cleared (mask bit set, wanted bit clear).
  field->opening_function = [this, relabel](UIMenu* menu) {
    // The items are made anew at each opening, so the marks follow the current bits. The three
    // conditions exclude each other, which leaves one marked item per flag.
    menu->RemoveAllItems();
    for (size_t f = 0; f < std::size(kFlags); f++) {
      if (f) menu->AddSeparator();
      const uint32_t flag = kFlags[f].flag;
      const bool masked = (fHeader->low & flag) != 0, wanted = (fHeader->high & flag) != 0;
      const PString name(kFlags[f].name);
      struct Item {
        PString label;
        bool marked;
        int32_t choice;
      } items[] = {{PString("Ignore '") + name + "' flag", !masked, 0},
                   {PString("When '") + name + "' is set", masked && wanted, 1},
                   {PString("When '") + name + "' is cleared", masked && !wanted, 2}};
      for (const Item& item : items) {
        // Copied because the items array is gone by the time the callback runs.
        const int32_t choice = item.choice;
        UIMenuItem* entry = UIMenuItem::UIMenuItemCallbackString(
            item.label, [this, flag, choice, relabel](UIMenuItem*) {
              if (choice == 0) {
                // Both bits are cleared, so no wanted bit is left outside the mask.
                fHeader->low &= ~uint64_t(flag);
                fHeader->high &= ~uint64_t(flag);
              } else {
                fHeader->low |= flag;
                fHeader->high = choice == 1 ? (fHeader->high | flag) : (fHeader->high & ~uint64_t(flag));
              }
              relabel();
              Changed(false);
            });
        entry->SetMarked(item.marked);
        menu->AddItem(entry);
      }
    }
  };
  fFirst = field;
  UIView* row = Row();
  row->AddChildren({fCheck, field});
  AddChild(row);
}

void ColumnFilterDialog::BuildNumbers(bool real) {
  BuildOperator(kNumberOperators);
  auto field_for = [this, real](int32_t which) {
    auto* field = new UITextField(TextWidth("00000000"), kFieldFlags);
    // Real values show six decimals, so 0.0000001 appears as 0.000000. The stored value keeps its
    // precision until the field is edited.
    if (real)
      field->SetString(FormatString("%.6f", which ? fHeader->high_real : fHeader->low_real));
    else
      field->SetString(FormatString("%" PRIu64, which ? fHeader->high : fHeader->low));
    field->SetChangedFunction([this, real, which](UITextField* f) {
      const PString text = f->Text();
      if (real) {
        const double v = std::atof(text.Text());
        (which ? fHeader->high_real : fHeader->low_real) = v > 0 ? v : 0.0;
      } else {
        // Text that is no number parses to 0 and negative input is raised to 0, as in the real
        // case above. The field itself is not rewritten.
        const long long v = std::atoll(text.Text());
        (which ? fHeader->high : fHeader->low) = v > 0 ? uint64_t(v) : 0;
      }
      Changed(false);
    });
    return field;
  };
  fFirst = field_for(0);
  fSecond = field_for(1);
  fSecondBox = fSecond;
  fAnd = And();
  UIView* row = Row();
  row->AddChildren({fFirst, fAnd, fSecondBox});
  AddChild(row);
  // Has to follow the assignments of fAnd and fSecondBox: ShowSecond skips null views but would
  // still record them as hidden.
  ShowSecond(!IsOneValue(fHeader->filter_flags));
}
