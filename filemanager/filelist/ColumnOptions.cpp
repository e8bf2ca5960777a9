/*
 * Builds the options pop-up of one column: rows chosen by the column's info_kind, a filter section
 * where it applies, and buttons to remove the column or save its settings as default. The controls
 * start from the column's FileHeader and write back to it at once, so there is no separate apply
 * step. After a write, Changed redraws the window and, for options that affect order or
 * visibility, asks the list header to sort again. Several options share the bits of sub_format,
 * divided differently per column kind, so each setter has to keep the bits it does not own.
 * ShowColumnOptions creates the dialog, and Remove takes the column out and then closes the
 * pop-up.
 */
#include "filemanager/filelist/ColumnOptions.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "filemanager/filelist/detail/ColumnFilter.h"
#include "filemanager/filelist/UIListHeader.h"
#include "filemanager/model/FileHeader.h"
#include "filemanager/model/FileTag.h"
#include "filemanager/model/FolderSettings.h"
#include "framework/support/FourCC.h"
#include "graphics/text/PFont.h"
#include "graphics/text/PFontManager.h"
#include "ui/color/ColorThemes.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UIPanels.h"
#include "ui/controls/UITextField.h"
#include "ui/controls/UIValueChoice.h"
#include "ui/values/UIColorRefControl.h"
#include "ui/window/UIWindowBase.h"

namespace {

constexpr int32_t kGlobal = kUseGlobalSetting;
constexpr float kGap = 8;
constexpr int32_t kNoticeBelow = 1;
constexpr float kTemplateFieldWidth = 250;
constexpr int32_t kFieldFlags = 195;

constexpr const char* kTemplateHelp =
    "Enter text to display, e.g. \"Resolution: {Resolution}\".\n\nUse the following tags:\n"
    "[b]{Name}[/b]: file name\n[b]{Size}[/b]: file size\n[b]{Type}[/b]: file type\n"
    "[b]{Created}[/b]: file creation time\n[b]{Modified}[/b]: file modification time\n"
    "[b]{Accessed}[/b]: file access time\n[b]{Attributes}[/b]: file attributes\n"
    "[b]{Size On Disk}[/b]: file size on disk\n[b]{Files}[/b]: (folders only) file count\n"
    "[b]{Folders}[/b]: (folders only) folder count\n[b]{any extracted tag}[/b]: e.g. {Sampling "
    "Rate}, {Title}, {Author}, {Album}...\n\nInsert \"|\" for new line.\nText formatting: [ b "
    "][b]bold[/b][ /b ], [ i ][i]italic[/i][ /i ].";

// A spacer of fixed height that may stretch in width.
UIView* Gap(float height) { return new UIView(0, 1, 6000, height, height, 0, 0); }

UIButton* InfoButton() {
  // The corner radius below is half of this size, which makes the hover shape round: a line height
  // of 20 gives a size of 18 and a radius of 9.
  const float size = std::floor(0.9f * PFontManager::LineHeight());
  UIButton* button = UIButton::UIButtonWithFunction(nullptr, [](UIButton* b) {
    UIWindowBase* window = b->Window();
    if (!window) return;
    // The notice is anchored at the middle of the button's bottom edge, so a button from 100 to
    // 116 gives x = 108.
    const PRect f = b->Frame();
    window->MakeNoticeLayer(PPoint((f.left + f.right) / 2, f.bottom), kNoticeBelow,
                            PString(kTemplateHelp), nullptr, 0, nullptr);
  });
  button->SetIcon(FrameworkTag("info"), FrameworkTag("info"), true, "Info about usable tags", size,
                  1.0f, kRoleLabel, kRoleLabel);
  button->SetRoundedStyle(kRoleSvgButtonHover, int32_t(size / 2));
  return button;
}

}  // namespace

ColumnOptionsDialog::ColumnOptionsDialog(UIListHeader* list_header, FileHeader* header)
    : UIView(2, "columnoptions", 0, 0), fListHeader(list_header), fHeader(header) {
  SetSpacing(2);
  // Shared by the captioned rows so that their controls line up. It has to be set before the first
  // row is built, because Choice and DateRows read it.
  fCaptionWidth = float(PFontManager::StringWidth(header->info_kind == kHeaderName
                                                      ? "Case Sensitive Sort:"
                                                      : "Use Commas For 1000s:")) +
                  10;
  const PString title = header->GetTitle();
  // The title may be a tag's name: drawn as it is.
  UILabel* label = UILabel::UILabelPlainString(PString("'") + title + "' Options", false);
  PFontRef compact(PFontManager::CompactFont());
  label->SetFont(compact.Get());
  label->SetColor(kRoleNormalText);
  AddChild(label);
  // Rows that pass true as the last argument change the order of the list or which files it shows,
  // so they trigger a new sort. Display Icons affects drawing only and leaves it out.
  switch (header->info_kind) {
    case kHeaderName:
      Choice("Insert Folders:", nullptr,
             {{"Use global setting", kGlobal}, {"Folders first", 0}, {"Folders last", 1},
              {"Among files", 2}},
             header->folders_placement, [this](int32_t v) { fHeader->folders_placement = uint8_t(v); },
             true);
      Choice("Display Icons:", nullptr, {{"Use global setting", kGlobal}, {"No", 0}, {"Yes", 1}},
             header->display_icons, [this](int32_t v) { fHeader->display_icons = uint8_t(v); });
      Choice("Case Sensitive Sort:", nullptr,
             {{"Use global setting", kGlobal}, {"No", 0}, {"Yes", 1}},
             header->case_sensitive_sort,
             [this](int32_t v) { fHeader->case_sensitive_sort = uint8_t(v); }, true);
      Choice("Hidden Files:", nullptr,
             {{"Use global setting", kGlobal}, {"Hide", 0}, {"Show", 1},
              {"Show with 'Hidden' color", 2}},
             header->hidden_files, [this](int32_t v) { fHeader->hidden_files = uint8_t(v); }, true);
      Choice("System Files:", nullptr,
             {{"Use global setting", kGlobal}, {"Hide", 0}, {"Show", 1},
              {"Show with 'System' color", 2}},
             header->system_files, [this](int32_t v) { fHeader->system_files = uint8_t(v); }, true);
      break;
    case kHeaderSize:
    case kHeaderSizeOnDisk:
      SizeRows(false, header->info_kind == kHeaderSize);
      break;
    case kHeaderType:
    case kHeaderAttributes:
      break;
    case kHeaderCreated:
    case kHeaderModified:
    case kHeaderAccessed:
      DateRows();
      break;
    case kHeaderFiles:
    case kHeaderFolders:
      Justification(false);
      // Files and Folders columns use the whole of sub_format for the bar mode, so the mask covers
      // every bit.
      BarModes(0xFF);
      Choice("Use commas for 1000s:", "Use commas for separating thousands.",
             {{"Use global setting", kGlobal}, {"No", 0}, {"Yes", 1}}, header->use_commas,
             [this](int32_t v) { fHeader->use_commas = uint8_t(v); });
      break;
    case kHeaderContent:
      ContentRows();
      break;
    case kHeaderInfo:
      InfoRows();
      break;
    case kHeaderTag:
      TagRows();
      break;
    default:
      Justification(true);
      break;
  }
  // Content and Info columns get no filter section. OverlayDefaults puts colours into their low
  // and high fields, the same fields in which a filter would keep its bounds.
  if (header->info_kind != kHeaderContent && header->info_kind != kHeaderInfo) {
    AddChild(Gap(kGap));
    AddChild(new ColumnFilterDialog(list_header, header));
  }
  AddChild(Gap(kGap));
  auto* remove = UIButton::UIButtonWithFunction(nullptr, [this](UIButton*) { Remove(); });
  remove->SetLabel(PString("Remove '") + title + "'", false);
  remove->SetPlainLabel(true);
  remove->SetHelpText("Remove from the header");
  auto* save = UIButton::UIButtonWithFunction("Save As Default",
                                              [this](UIButton*) { SaveAsDefault(); });
  save->SetHelpString(PString("Save as default '") + title +
                      "' settings.\nFiltering settings are also saved.");
  auto* buttons = new UIView(1, nullptr, 0, 0);
  buttons->SetSpacing(4);
  buttons->AddChildren({remove, save});
  AddChild(buttons);
}

UIView* ColumnOptionsDialog::RowControl(const char* caption) const {
  // The match is exact and case-sensitive: a size column has "Use Commas For 1000s:" while a Files
  // column has "Use commas for 1000s:". The first control with the caption wins.
  for (const auto& [name, control] : fControls)
    if (strcmp(name.Text(), caption) == 0) return control;
  return nullptr;
}

void ColumnOptionsDialog::Changed(bool resort) {
  // Callers write the header first, so the sort triggered here already sees the new value. Both
  // the list header and its callback may be null.
  if (resort && fListHeader && fListHeader->sort_changed) fListHeader->sort_changed(fListHeader, -1);
  // A dialog that is not in a window has nothing to redraw.
  if (UIWindowBase* window = Window()) window->InvalidateAll();
}

UIView* ColumnOptionsDialog::Choice(const char* caption, const char* help,
                                    std::initializer_list<std::pair<const char*, int32_t>> choices,
                                    int32_t current, std::function<void(int32_t)> set,
                                    bool resort) {
  // Builds a captioned menu and registers it for RowControl. The setter is stored in the menu's
  // callback, so it may capture the dialog but no locals of the builder by reference. A value that
  // must keep neighbouring bits has to be unpacked into `current` and packed again in `set`, as
  // TagRows does.
  auto* control = new UIValueChoiceInt32(kChoiceSingleValue, kChoiceMenu);
  for (const auto& [label, value] : choices) control->AddChoice(label, value);
  control->SetValue(current);
  if (help) control->SetHelpText(help);
  control->SetChangeCallback([this, set = std::move(set), resort](UIValueChoiceInt32* c, bool) {
    set(c->Value());
    Changed(resort);
  });
  AddChild(new UIGroupBox(caption, fCaptionWidth, control, 0, nullptr, kRoleLabel));
  fControls.emplace_back(PString(caption), control);
  fRows++;
  return control;
}

void ColumnOptionsDialog::Justification(bool with_centre) {
  // The codes are 0 for left, 1 for right and 2 for centre, so the menu order differs from the
  // numeric order. The variant without centre leaves out code 2.
  if (with_centre)
    Choice("Justification:", nullptr, {{"Left", 0}, {"Center", 2}, {"Right", 1}},
           fHeader->justification, [this](int32_t v) { fHeader->justification = uint8_t(v); });
  else
    Choice("Justification:", nullptr, {{"Left", 0}, {"Right", 1}}, fHeader->justification,
           [this](int32_t v) { fHeader->justification = uint8_t(v); });
}

// The bar mode in the bits of `mask`; the other bits stay.
void ColumnOptionsDialog::BarModes(uint8_t mask) {
  // With mask 0x1F and sub_format 0xA1, choosing "Logarithmic Bar" keeps 0xA0 and stores 0xA2. The
  // mask has to match the layout of the column kind, or the choice would overwrite its unit bits.
  Choice("Visualization:", nullptr, {{"None", 0}, {"Linear Bar", 1}, {"Logarithmic Bar", 2}},
         fHeader->sub_format & mask, [this, mask](int32_t v) {
           fHeader->sub_format = uint8_t((fHeader->sub_format & ~mask) | (uint8_t(v) & mask));
         });
}

void ColumnOptionsDialog::SizeRows(bool size_tag, bool folder_sizes) {
  // Code 3 is listed before code 2.
  Choice("Format:", nullptr,
         {{"Use global setting", 0},
          {size_tag ? "Auto (Based On 'SI' Setting)" : "Auto (based on 'SI' setting)", 1},
          {"Auto (KiB=1024 Bytes)", 3},
          {"Auto (KB=1000 Bytes)", 2},
          {"Bytes", 4},
          {"KB (1000 B)", 5},
          {"KiB (1024 B)", 6},
          {"MB (1000 KB)", 7},
          {"MiB (1024 KiB)", 8},
          {"GB (1000 MB)", 9},
          {"GiB (1024 MiB)", 10},
          {"TB (1000 GB)", 11},
          {"TiB (1024 GiB)", 12}},
         fHeader->size_format, [this](int32_t v) { fHeader->size_format = uint8_t(v); });
  // In this row "Use global setting" is kGlobal, whereas the format row above uses 0 for it. The
  // two markers are not interchangeable.
  Choice("Use Commas For 1000s:", "Use commas for separating thousands.",
         {{"Use global setting", kGlobal}, {"No", 0}, {"Yes", 1}}, fHeader->use_commas,
         [this](int32_t v) { fHeader->use_commas = uint8_t(v); });
  Choice("Display 'B' For Bytes:",
         "The default setting for displaying 'B' after the size in bytes.\n\nYou can override "
         "this setting in the file lists.",
         {{"Use global setting", kGlobal}, {"No", 0}, {"Yes", 1}}, fHeader->bytes_suffix,
         [this](int32_t v) { fHeader->bytes_suffix = uint8_t(v); });
  Justification(false);
  // For a byte-size tag the mode takes the low five bits and the upper three are left alone. An
  // ordinary size column uses the whole byte.
  BarModes(size_tag ? 0x1F : 0xFF);
  if (folder_sizes)
    Choice("Display Folders Sizes:", nullptr,
           {{"Use global setting", kGlobal}, {"No", 0}, {"Yes", 1}}, fHeader->read_folder_sizes,
           [this](int32_t v) { fHeader->read_folder_sizes = uint8_t(v); });
}

void ColumnOptionsDialog::DateRows() {
  // These codes are stored as they are, and they jump from 6 to 10 for the two relative formats.
  // Here too 0 means the global setting.
  Choice("Format:", nullptr,
         {{"Use global setting", 0}, {"YYYY-MM-DD", 1}, {"YYYY/MM/DD", 2}, {"MM-DD-YYYY", 3},
          {"MM/DD/YYYY", 4}, {"DD-MM-YYYY", 5}, {"DD/MM/YYYY", 6}, {"-N days", 10},
          {"N days/hours/minutes ago", 11}},
         fHeader->date_format, [this](int32_t v) { fHeader->date_format = uint8_t(v); });
  Justification(false);
  // Two flags: each box keeps the other bits.
  auto* row = new UIView(1, nullptr, 0, 0);
  row->SetSpacing(8);
  static const struct {
    const char* label;
    uint8_t bit;
  } kFlags[] = {{"Fading Bar", 0x1}, {"Fading Label", 0x2}};
  for (const auto& f : kFlags) {
    auto* box = UIButton::CheckBox(f.label, nullptr, nullptr, false);
    box->SetValue(fHeader->sub_format & f.bit ? 1 : 0);
    const uint8_t bit = f.bit;
    // The two effects are independent bits, not a mode: ticking both stores 3 in the low two bits,
    // and clearing "Fading Bar" then leaves 2.
    box->click_function = [this, bit](UIButton* b) {
      fHeader->sub_format = uint8_t(b->Value() ? (fHeader->sub_format | bit)
                                               : (fHeader->sub_format & ~bit));
      Changed(false);
    };
    row->AddChild(box);
  }
  AddChild(new UIGroupBox("Visualization:", fCaptionWidth, row, 0, nullptr, kRoleLabel));
  // Under this caption RowControl returns the row with both check boxes, whereas BarModes
  // registers a menu under the same caption.
  fControls.emplace_back(PString("Visualization:"), row);
  fRows++;
}

void ColumnOptionsDialog::OverlayDefaults() {
  // Zero means that no colour has been set. This has to run before ColorControl, which reads the
  // fields for its starting colour.
  if (fHeader->low == 0) fHeader->low = kOverlayBackgroundDefault;
  if (fHeader->high == 0) fHeader->high = kOverlayLabelDefault;
}

UIView* ColumnOptionsDialog::ColorControl(const char* caption, uint64_t* member) {
  // Returns a row that the caller still has to add, while the colour control itself is registered
  // under the caption. The callback writes through `member`, so that has to point into the
  // FileHeader and not at a local.
  const float size = PFontManager::LineHeight();
  auto* control = new UIColorRefControl(nullptr, size * 1.5f, size, true, false, true, nullptr, 0);
  // The colour is a 32-bit value kept in a 64-bit field, hence the narrowing cast.
  control->SetColor(uint32_t(*member), false);
  control->change_function = [this, member](UIColorRefControl* c) {
    *member = c->Color();
    Changed(false);
  };
  fControls.emplace_back(PString(caption), control);
  auto* row = new UIView(1, nullptr, 0, 0);
  row->SetSpacing(4);
  UILabel* label = UILabel::UILabelPlain(caption, true);
  label->SetColor(kRoleLabel);
  row->AddChildren({label, control});
  return row;
}

void ColumnOptionsDialog::InfoRows() {
  // An empty template is replaced in the header itself, so opening the options is enough to store
  // the default.
  if (fHeader->format.Length() == 0) fHeader->format = "{All Tags}";
  OverlayDefaults();
  auto* radios = new UIView(1, nullptr, 0, 0);
  radios->SetSpacing(8);
  auto* by_type = UIButton::CheckBox("Use default info by type", nullptr, nullptr, true);
  auto* for_all = UIButton::CheckBox("Display for all files:", nullptr, nullptr, true);
  by_type->SetValue(fHeader->sub_format & kInfoAllFiles ? 0 : 1);
  for_all->SetValue(fHeader->sub_format & kInfoAllFiles ? 1 : 0);
  // The two boxes act as a pair of radio buttons. Each handler sets its own box to 1 again, so a
  // click on the selected one cannot clear it, and then clears the other.
  by_type->click_function = [this, for_all](UIButton* b) {
    fHeader->sub_format &= uint8_t(~kInfoAllFiles);
    b->SetValue(1);
    for_all->SetValue(0);
    Changed(false);
  };
  for_all->click_function = [this, by_type](UIButton* b) {
    fHeader->sub_format |= kInfoAllFiles;
    b->SetValue(1);
    by_type->SetValue(0);
    Changed(false);
  };
  radios->AddChildren({by_type, for_all});
  AddChild(radios);
  auto* field = new UITextField(kTemplateFieldWidth, kFieldFlags);
  field->SetString(fHeader->format);
  // The template is stored and the window redrawn as the user types, so the list can show the
  // result right away.
  field->SetTypingFunction([this](UITextField* f) {
    fHeader->format = f->Text();
    Changed(false);
  });
  const float indent = float(PFontManager::StringWidth("AAA"));
  auto* row = new UIView(1, nullptr, 0, 0);
  row->SetSpacing(4);
  row->AddChildren({new UIView(0, indent, indent, 0, 0, 0, 0), field, InfoButton()});
  AddChild(row);
  auto* one_line = UIButton::CheckBox("Display info in one line", nullptr, nullptr, false);
  one_line->SetHelpText(
      "This option displays everything in one line. The 'New line' characters (backslashes) are "
      "replaced by commas.");
  one_line->SetValue(fHeader->sub_format & kInfoOneLine ? 1 : 0);
  one_line->click_function = [this](UIButton* b) {
    // Only the one-line bit changes here. The choice between the two radio boxes lives in another
    // bit of sub_format and stays.
    fHeader->sub_format = uint8_t(b->Value() ? (fHeader->sub_format | kInfoOneLine)
                                             : (fHeader->sub_format & ~kInfoOneLine));
    Changed(false);
  };
  AddChild(one_line);
  fControls.emplace_back(PString("Template:"), field);
}

void ColumnOptionsDialog::ContentRows() {
  // As in InfoRows, an empty template gets its default on opening, here the file name.
  if (fHeader->format.Length() == 0) fHeader->format = "{Name}";
  OverlayDefaults();
  auto* overlay = UIButton::CheckBox("Overlay info:", nullptr, nullptr, false);
  overlay->SetValue(fHeader->sub_format & kContentOverlayOn ? 1 : 0);
  overlay->click_function = [this](UIButton* b) {
    fHeader->sub_format = uint8_t(b->Value() ? (fHeader->sub_format | kContentOverlayOn)
                                             : (fHeader->sub_format & ~kContentOverlayOn));
    Changed(false);
  };
  auto* field = new UITextField(kTemplateFieldWidth, kFieldFlags);
  field->SetString(fHeader->format);
  field->SetTypingFunction([this](UITextField* f) {
    fHeader->format = f->Text();
    Changed(false);
  });
  auto* row = new UIView(1, nullptr, 0, 0);
  row->SetSpacing(4);
  row->AddChildren({overlay, field, InfoButton()});
  AddChild(row);
  fControls.emplace_back(PString("Template:"), field);
  fControls.emplace_back(PString("Overlay info:"), overlay);

  // Clamped so that a line height below 8 does not give a negative width.
  const float indent = std::max(0.0f, PFontManager::LineHeight() - 8);
  auto* colors = new UIView(1, nullptr, 0, 0);
  colors->SetSpacing(12);
  // For a Content column, low is the background colour and high the label colour of the overlay,
  // not filter bounds.
  colors->AddChildren({new UIView(0, indent, indent, 0, 0, 0, 0),
                       ColorControl("Background Color:", &fHeader->low),
                       ColorControl("Label Color:", &fHeader->high)});
  AddChild(colors);

  auto* position = new UIValueChoiceInt32(kChoiceSingleValue, kChoiceMenu);
  // The index runs down one column before moving to the next, so 5 is "Center Bottom": column 5 /
  // 3 = 1, row 5 % 3 = 2. The table needs a label for each index below kOverlayPositions, since
  // the loop passes them on unchecked.
  const char* const kPositions[kOverlayPositions] = {"Left Top",   "Left Center",   "Left Bottom",
                                                     "Center Top", "Center Center", "Center Bottom",
                                                     "Right Top",  "Right Center",  "Right Bottom"};
  for (int32_t i = 0; i < kOverlayPositions; i++) position->AddChoice(kPositions[i], i);
  position->SetValue(fHeader->OverlayPosition());
  position->SetChangeCallback([this](UIValueChoiceInt32* c, bool) {
    // The position index is stored as a real number in low_real, next to the colours in low and
    // high.
    fHeader->low_real = c->Value();
    Changed(false);
  });
  auto* place = new UIView(1, nullptr, 0, 0);
  place->SetSpacing(4);
  UILabel* label = UILabel::UILabelPlain("Overlay Position:", true);
  label->SetColor(kRoleLabel);
  place->AddChildren({new UIView(0, indent, indent, 0, 0, 0, 0), label, position});
  AddChild(place);
  fControls.emplace_back(PString("Overlay Position:"), position);
}

void ColumnOptionsDialog::TagRows() {
  const uint16_t kind = fHeader->tag_kind;
  // Text tags are settled before the unit bits are looked at, so a unit in a text tag's kind has
  // no effect here.
  if ((kind & kTagTypeMask) == kTagText) {
    Justification(true);
    return;
  }
  switch (kind & kTagUnitMask) {
    case kUnitByteSize:
      SizeRows(true, false);
      break;
    case kUnitDate:
      DateRows();
      break;
    case kUnitBitrate:
      // A bitrate tag packs three things into sub_format: bits 6 and 7 are the unit, bit 5 shows
      // the unit's name, and the low five bits are the bar mode. The value 0x62 therefore means
      // kbps, unit shown, logarithmic bar.
      Choice("Bitrate Unit:", nullptr, {{"bps", 0}, {"kbps", 1}, {"Mbps", 2}},
             (fHeader->sub_format >> 6) & 3, [this](int32_t v) {
               fHeader->sub_format = uint8_t((fHeader->sub_format & 0x3F) | ((v & 3) << 6));
             });
      Choice("Display Unit (bps/kbps/Mbps):", nullptr, {{"No", 0}, {"Yes", 1}},
             fHeader->sub_format & 0x20 ? 1 : 0, [this](int32_t v) {
               fHeader->sub_format = uint8_t(v ? (fHeader->sub_format | 0x20)
                                               : (fHeader->sub_format & ~0x20));
             });
      Justification(false);
      BarModes(0x1F);
      break;
    case kUnitFrequency:
      // For frequencies bit 7 chooses kHz, bit 6 shows the unit's name and the low five bits are
      // the bar mode. The value 0xC1 means kHz, unit shown, linear bar.
      Choice("Frequency Unit:", nullptr, {{"Hz", 0}, {"kHz", 1}},
             fHeader->sub_format & 0x80 ? 1 : 0, [this](int32_t v) {
               fHeader->sub_format = uint8_t(v ? (fHeader->sub_format | 0x80)
                                               : (fHeader->sub_format & ~0x80));
             });
      Choice("Display Unit (Hz/kHz):", nullptr, {{"No", 0}, {"Yes", 1}},
             fHeader->sub_format & 0x40 ? 1 : 0, [this](int32_t v) {
               fHeader->sub_format = uint8_t(v ? (fHeader->sub_format | 0x40)
                                               : (fHeader->sub_format & ~0x40));
             });
      Justification(false);
      BarModes(0x1F);
      break;
    case kUnitCount:
      Justification(false);
      BarModes(0x1F);
      break;
    case kUnitDuration: {
      // The time format sits in the upper four bits and the bar mode in the lower four, hence the
      // narrower mask 0x0F below. With 0x52 the menu shows format 5, and choosing "Timecode 24fps"
      // (8) stores 0x82. A format of 0 is shown as "Seconds", but the header keeps 0 until the
      // user picks something.
      const int32_t unit = (fHeader->sub_format >> 4) & 0xF;
      Choice("Display Time As:", nullptr,
             {{"Seconds", 1}, {"Milliseconds", 2}, {"Microseconds", 3}, {"Nanoseconds", 4},
              {"Time HH:MM:SS.TTT", 5}, {"Time HH:MM:SS.HH", 6}, {"Timecode 24fps", 8},
              {"Timecode 25fps", 9}, {"Timecode 29.97fps (30DF)", 10}, {"Timecode 30fps", 11}},
             unit < 1 ? 1 : unit, [this](int32_t v) {
               fHeader->sub_format = uint8_t((fHeader->sub_format & 0x0F) | ((v & 0xF) << 4));
             });
      Justification(false);
      BarModes(0x0F);
      break;
    }
    default:
      Justification(true);
      break;
  }
}

void ColumnOptionsDialog::Remove() {
  // The members are copied to locals first, so the steps after the callback do not have to read
  // them from the dialog.
  UIWindowBase* window = Window();
  UIListHeader* list_header = fListHeader;
  FileHeader* header = fHeader;
  if (!list_header) return;
  list_header->RemoveColumn(header);
  // The header goes with the folder settings' list (it owns it), after the
  // rows that point at it are rebuilt without it.
  FolderSettings* settings = list_header->Settings();
  // From here on `header`, and fHeader with it, must not be used. Without settings the list is not
  // touched and only the column is removed.
  if (settings) settings->headers.RemoveItem(header);
  // Called last, when both the columns and the settings no longer contain the header.
  if (list_header->columns_changed) list_header->columns_changed(list_header);
  if (!window) return;
  // This button is part of the pop-up: it closes after the click.
  window->RunLambda([window] { window->CloseTransientLayer(); });
}

// A default is identified by column kind plus tag name, so two tag columns with different names
// keep separate defaults. A match is overwritten in place, which avoids a second entry for the
// same column.
void ColumnOptionsDialog::SaveAsDefault() {
  HeaderList& defaults = PredefinedHeaders();
  for (int32_t i = 0; i < defaults.CountItems(); i++) {
    FileHeader* other = defaults.ItemAt(i);
    if (other->info_kind == fHeader->info_kind &&
        strcmp(other->tag_name, fHeader->tag_name) == 0) {
      other->CopyFrom(*fHeader);
      return;
    }
  }
  // A copy is added, so later changes to this column do not reach the default until it is saved
  // again.
  defaults.AddItem(new FileHeader(*fHeader));
}

void ShowColumnOptions(UIListHeader* list_header, int32_t column, PPoint anchor) {
  // Does nothing for a null list header, one that is not in a window, or a column index outside 0
  // to CountColumns() - 1.
  UIWindowBase* window = list_header ? list_header->Window() : nullptr;
  if (!window || column < 0 || column >= list_header->CountColumns()) return;
  // The index is used only here. The dialog keeps the FileHeader pointer, so it still edits the
  // same column if the order changes while it is open.
  FileHeader* header = list_header->ColumnAt(column).header;
  auto* dialog = new ColumnOptionsDialog(list_header, header);
  // The anchor is a point, passed as a rectangle of zero size.
  window->ShowNotice(PRect(anchor.x, anchor.y, anchor.x, anchor.y), kNoticeBelow, dialog, nullptr,
                     0, 0, nullptr, true, false, false, false, 0, 0, nullptr, nullptr);
}
