/*
 * Draws and edits the metadata cells of file rows: icons for ratings and on/off values, text with
 * an optional bar for other tags, and a scrollable info text expanded from a template. A text tag
 * cell keeps a snapshot of the value, range and format it last showed; Draw compares it through
 * Changed and calls Refresh when something differs. Clicks and typed text go through SetMetadata,
 * which with Alt also writes other rows, while the wheel writes to the one record directly. Direct
 * reads of a tag's value are made under FileTagLocker.
 */
#include "filemanager/filelist/TagCells.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "filemanager/filelist/FileListServices.h"
#include "filemanager/filelist/RowSource.h"
#include "filemanager/filelist/UIEditorPanel.h"
#include "filemanager/model/FileEntry.h"
#include "filemanager/model/FileHeader.h"
#include "filemanager/model/FileRecord.h"
#include "filemanager/model/FileTag.h"
#include "filemanager/model/Folder.h"
#include "filemanager/model/ModelSettings.h"
#include "filemanager/model/TextTemplate.h"
#include "filemanager/model/TimeTexts.h"
#include "filemanager/operations/FolderReading.h"
#include "framework/support/FourCC.h"
#include "graphics/icons/Icons.h"
#include "graphics/raster/Blits.h"
#include "graphics/raster/ColorMath.h"
#include "graphics/raster/PBitmap.h"
#include "graphics/text/PStyledText.h"
#include "ui/color/ColorThemes.h"
#include "ui/window/UIEvents.h"
#include "ui/window/UINativeEdit.h"
#include "ui/window/UIWindowBase.h"
#include "ui/window/UIWindowServices.h"

namespace {

// The mask drops the bits below 0x20, so one comparison covers both icon units: 0x330 & 0x3e0, for
// example, is 0x320.
constexpr uint16_t kIconUnitMask = 0x3e0;
constexpr uint16_t kIconUnits = 0x320;  // ratings and on/off values
constexpr uint16_t kNotEditable = kTagReadOnly;
constexpr int32_t kStarCount = 5;
// The drawing code takes any justification above kJustifyRight as centred.
constexpr uint8_t kJustifyLeft = 0, kJustifyRight = 1;
constexpr int32_t kNoticeAbove = 3;
constexpr int32_t kCursorVerticalResize = 2;

bool IsRating(uint16_t kind) {
  return (kind & kTagUnitMask) == kUnitRating;
}
bool IsOnOff(uint16_t kind) {
  return (kind & kTagUnitMask) == kUnitOnOff;
}

constexpr const char* kWritingNotice = "Setting metadata for multiple items...";

PString FailureLine(const FileEntry& entry) {
  return FormatString("Setting metadata failed (read only file?): %s", entry.name.c_str());
}

// A record that belongs to no folder and has no writer: a typed text is read
// into it by the column's unit before any file is written.
class ScratchFolder : public RecordFolder {
 public:
  ~ScratchFolder() {
    for (void* cell : cells_) free(cell);
  }
  void* AllocateTagCell() override {
    // Each cell is noted in cells_, because the destructor frees them all together.
    cells_.push_back(malloc(32));
    return cells_.back();
  }
  void RecordChanged() override {}
  PString FolderPath() const override { return PString(); }
  TagWriterFunction FindTagWriter(const char*) override { return nullptr; }

 private:
  std::vector<void*> cells_;
};

// Writes one value to the row's file and, with `all`, to the other rows;
// `write` answers the write-through's result for a record's tag and tells
// whether a writer handled the file. While a writer rewrites files the
// window says so.
template <typename Write>
PString SetMetadata(UIEditorPanel* row, const FileHeader& header, bool all, Write write) {
  std::vector<PString> failures;
  FileEntry* entry = row ? row->Entry() : nullptr;
  if (!entry) return PString();
  auto write_entry = [&](FileEntry* e, bool* handled) {
    // A folder whose data cannot be kept refuses the edit, with why.
    const Folder* held =
        e->record && e->record->folder ? e->record->folder->StoreFolder() : nullptr;
    if (held && held->hold_writes) {
      failures.push_back(held->hold_reason);
      return;
    }
    FileTag* tag = e->record ? e->record->GetOrAddTag(header) : nullptr;
    // A failure is collected and the remaining rows are still written, so one read-only file does
    // not stop the others.
    if (!tag || write(e->record, tag, handled) != 0) failures.push_back(FailureLine(*e));
  };
  bool handled = false;
  // The clicked row goes first and alone reports `handled`: its answer decides whether the notice
  // is up while the other rows are written.
  write_entry(entry, &handled);
  UIWindowBase* window = row->Window();
  UIWindowBase::LayerRecord* notice =
      handled ? UIWindowBase::ShowInfoText(window, kWritingNotice, nullptr, false) : nullptr;
  row->Invalidate();
  std::shared_ptr<UIRowSource> rows = all ? row->RowSource() : nullptr;
  if (rows) {
    // Also the rows out of sight, which have no views.
    rows->ForSelectedOrAll([&](FileEntry* e) {
      // The clicked row is among the visited ones if it is selected or nothing is, and it has been
      // written already.
      if (e != entry) write_entry(e, nullptr);
    });
    rows->RedrawRows();
  }
  if (notice) window->RemoveLayer(notice, true);
  PString errors;
  // Joins the lines with a newline between them and none at the end. The same text is shown and
  // returned; an empty one means no failure.
  for (size_t i = 0; i < failures.size(); i++) errors += (i ? "\n" : "") + failures[i];
  if (window) {
    if (errors.Length()) UIWindowBase::ShowError(window, errors);
    window->InvalidateAll();
  }
  return errors;
}

Folder* OwnerOf(const FileEntry* entry) {
  return entry ? entry->owner : nullptr;
}

// The column's range over the entry's folder, once per change of the folder.
void UpdateColumnRange(FileHeader& header, const FileEntry* entry) {
  Folder* folder = OwnerOf(entry);
  if (!folder) return;
  FileTagLocker lock;
  // The cells of a column share its header, so the first cell after a folder change scans the
  // records and the others return here. The lock covers both the stamp test and the update.
  if (header.range_stamp == folder->change_count) return;
  TList<FileRecord> records;
  for (int32_t i = 0; i < folder->CountRecords(); i++) records.AddItem(folder->RecordAt(i));
  header.UpdateRange(records, folder->change_count);
}

void DrawIcon(PBitmap& canvas, PBitmap* icon, float x, float y) {
  if (!icon || !icon->pixels) return;
  DrawBitmap(canvas, *icon, PRect(x, y, x + float(icon->width), y + float(icon->height)),
             kDrawBlend);
}

}  // namespace

// The scale is the larger magnitude of the two ends: a range of -50 to 20 gives 50, so 25 fills
// half the bar in mode 1. Mode 2 compares square roots, which lengthens the bars of small values:
// 25 of 100 gives 5/10 rather than 0.25. A scale of zero or less gives no bar, which also avoids
// dividing by zero. Negative values give negative fractions, which Draw cuts to 0.
float TagBarFraction(double value, double smallest, double largest, int32_t mode, bool integer) {
  const double scale = smallest < 0 ? std::max(largest, -smallest) : largest;
  if (scale <= 0) return kNoTagBar;
  if (mode == 1) return float(value / scale);
  if (mode != 2) return kNoTagBar;
  if (integer) {
    const int64_t divisor = SignedSqrt(int64_t(scale));
    return divisor == 0 ? kNoTagBar : float(double(SignedSqrt(int64_t(value))) / double(divisor));
  }
  const double divisor = SignedSqrt(scale);
  return divisor == 0 ? kNoTagBar : float(SignedSqrt(value) / divisor);
}

PString SetMetadataInteger(UIEditorPanel* row, const FileHeader& header, int64_t value, bool all) {
  return SetMetadata(row, header, all, [value](FileRecord* r, FileTag* t, bool* handled) {
    return r->WriteTagInt(t, value, handled);
  });
}

PString SetMetadataDouble(UIEditorPanel* row, const FileHeader& header, double value, bool all) {
  return SetMetadata(row, header, all, [value](FileRecord* r, FileTag* t, bool* handled) {
    return r->WriteTagDouble(t, value, handled);
  });
}

PString SetMetadataText(UIEditorPanel* row, const FileHeader& header, const char* value, bool all) {
  // Copied once up front, so `value` need not stay valid while several files are written.
  const PString text(value);
  return SetMetadata(row, header, all, [&text](FileRecord* r, FileTag* t, bool* handled) {
    return r->WriteTagString(t, text.Text(), handled);
  });
}

PString SetMetadataFromText(UIEditorPanel* row, const FileHeader& header, const PString& text,
                            const PString& shown, bool all) {
  // Confirming an unchanged text writes nothing, so a formatted figure is not read back as if it
  // had been typed.
  if (!row || text == shown) return PString();
  const uint16_t unit = header.tag_kind & kTagUnitMask;
  // Dates and durations have editors of their own; typed here they change
  // nothing, as the unit's reader stores nothing for them.
  if (unit == kUnitDate || unit == kUnitDuration) return PString();
  // Declared before the record so that it is destroyed after it: the record's tag cells are memory
  // this folder frees.
  ScratchFolder folder;
  FileRecord scratch(&folder, "typed");
  FileTag* tag = scratch.GetOrAddTag(header);
  PString message;
  tag->ParseValue(text.Text(), message);
  // The text is parsed before any file is touched, so a text that cannot be read changes no row,
  // even when several are edited.
  if (message.Length()) {
    if (UIWindowBase* window = row->Window()) UIWindowBase::ShowError(window, message);
    return message;
  }
  int32_t type;
  int64_t integer = 0;
  double real = 0;
  PString value;
  {
    // The value is copied out and the lock released at the end of this block, before files are
    // written.
    FileTagLocker lock;
    type = tag->Type();
    if (type == kTagInt) integer = tag->value.integer;
    if (type == kTagDouble) real = tag->value.real;
    if (type == kTagText) value = tag->value.text;
  }
  if (type == kTagInt) return SetMetadataInteger(row, header, integer, all);
  if (type == kTagDouble) return SetMetadataDouble(row, header, real, all);
  if (type == kTagText) return SetMetadataText(row, header, value.Text(), all);
  // Parsing left none of the three types, so nothing is written and no error is given.
  return PString();
}

// --- UITagCell ---

UITagCell::UITagCell() {
  SetFlags(Flags() | kViewWantsMouse);
}

UITagCell::~UITagCell() = default;

FileTag* UITagCell::FindTag() const {
  const FileEntry* entry = Entry();
  const FileHeader* h = Header();
  if (!entry || !entry->record || !h) return nullptr;
  return entry->record->FindTag(h->tag_name);
}

int64_t UITagCell::IntegerValue() const {
  FileTag* tag = FindTag();
  // A missing tag reads as 0, which draws as no stars or as off.
  if (!tag) return 0;
  FileTagLocker lock;
  return tag->Type() == kTagDouble ? TagIntegerFromReal(tag->value.real) : tag->value.integer;
}

void UITagCell::AddedToParent() {
  const FileHeader* h = Header();
  // Icon cells never get a text object; Draw and MouseDown handle them before they come to the
  // text.
  fIconValue = h && (h->tag_kind & kIconUnitMask) == kIconUnits;
  if (fIconValue) {
    SetFlags(Flags() | kViewTracksPointer);
    return;
  }
  UIEditorPanel* row = Row();
  fText = std::make_unique<PStyledText>("", row ? row->RowFont() : nullptr, kOpaqueBlack);
  // Tag values come from files: never read as tags of the text.
  fText->SetPlain(true);
  Refresh();
}

bool UITagCell::Changed() {
  auto* h = const_cast<FileHeader*>(Header());
  if (!h) return false;
  // Done before comparing, because an edit to another file of the folder can move the range and
  // with it this cell's bar.
  UpdateColumnRange(*h, Entry());
  FileTag* tag = FindTag();
  int64_t integer = 0;
  double real = 0;
  PString text;
  int32_t type = 0;
  if (tag) {
    FileTagLocker lock;
    type = tag->Type();
    if (type == kTagInt) integer = tag->value.integer;
    if (type == kTagDouble) real = tag->value.real;
    if (type == kTagText) text = tag->value.text;
  }
  const uint8_t bytes[5] = {h->size_format, h->date_format, h->sub_format, h->use_commas,
                            h->bytes_suffix};
  // Numbers are compared raw and texts against the full text, not the truncated one on screen.
  // Whatever else Refresh starts to depend on has to be compared here too, or the cell keeps
  // showing the old state.
  return (tag != nullptr) != fHasTag || integer != fLastInt || real != fLastReal ||
         h->range_min != fLastMin || h->range_max != fLastMax ||
         h->range_min_real != fLastMinReal || h->range_max_real != fLastMaxReal ||
         (type == kTagText && !(text == fFull)) || memcmp(bytes, fLastBytes, 5) != 0;
}

void UITagCell::Refresh() {
  auto* h = const_cast<FileHeader*>(Header());
  if (!h) return;
  UpdateColumnRange(*h, Entry());
  FileTag* tag = FindTag();
  fHasTag = tag != nullptr;
  fLastInt = 0;
  fLastReal = 0;
  int32_t type = 0;
  if (tag) {
    FileTagLocker lock;
    type = tag->Type();
    if (type == kTagInt) fLastInt = tag->value.integer;
    if (type == kTagDouble) fLastReal = tag->value.real;
  }
  fLastMin = h->range_min;
  fLastMax = h->range_max;
  fLastMinReal = h->range_min_real;
  fLastMaxReal = h->range_max_real;
  // The same five bytes in the same order as in Changed; a mismatch would make each draw refresh
  // again.
  const uint8_t bytes[5] = {h->size_format, h->date_format, h->sub_format, h->use_commas,
                            h->bytes_suffix};
  memcpy(fLastBytes, bytes, 5);
  SetCellText(tag ? tag->FormatValue(h, 0) : PString());
  // The low two bits choose the bar: 1 is linear, 2 uses square roots, and other values give none.
  const int32_t mode = h->sub_format & 3;
  const bool integer_column = (h->tag_kind & kTagTypeMask) == kTagInt;
  fFraction = kNoTagBar;
  if (type == kTagInt || type == kTagDouble) {
    const double value = type == kTagInt ? double(fLastInt) : fLastReal;
    // The column's type picks which range applies, while the tag's own type picked the value, so
    // an integer tag in a real column is measured against the real range.
    fFraction = integer_column
                    ? TagBarFraction(value, double(h->range_min), double(h->range_max), mode, true)
                    : TagBarFraction(value, h->range_min_real, h->range_max_real, mode, false);
  }
}

// A star is as wide as the cell is high. In a cell 200 wide and 16 high the five stars take 80, so
// centred ones start 60 from the left edge. Draw and MouseDown both use this, which keeps clicks
// on the stars as drawn.
float UITagCell::FirstStarX() const {
  const PRect frame = Frame();
  const float s = frame.Height();
  const uint8_t justification = Header() ? Header()->justification : 0;
  if (justification == kJustifyLeft) return frame.left;
  if (justification == kJustifyRight) return frame.right - kStarCount * s;
  return frame.left + std::floor((frame.Width() - kStarCount * s) / 2);
}

void UITagCell::Draw(PBitmap& canvas) {
  const FileHeader* h = Header();
  if (!h) return;
  const PRect frame = Frame();
  if (fIconValue) {
    const float s = frame.Height();
    const int64_t n = IntegerValue();
    if (IsRating(h->tag_kind)) {
      PBitmap* empty = RenderIcon(FrameworkTag("star"), kRoleLabel, int32_t(s), 0);
      PBitmap* filled = RenderIcon(FrameworkTag("star"), kRoleSelectionActive, int32_t(s), 0);
      const float x = FirstStarX();
      for (int32_t i = 0; i < kStarCount; i++)
        DrawIcon(canvas, i < n ? filled : empty, x + float(i) * s, frame.top);
    } else {
      PBitmap* icon = RenderIcon(FrameworkTag(n ? "ch1O" : "ch0O"), kRoleNormalText, int32_t(s), 0);
      float x = frame.left;
      if (h->justification == kJustifyRight) x = frame.right - s;
      if (h->justification > kJustifyRight) x = frame.left + std::floor((frame.Width() - s) / 2);
      DrawIcon(canvas, icon, x, frame.top);
    }
    return;
  }
  if (!fText) return;
  if (Changed()) Refresh();
  UIEditorPanel* row = Row();
  // `tag` is a member of the view here, not a FileTag.
  const float text_x = row ? row->TextX(tag != 0) : 8;
  const float inset = row ? row->TextInset() : 8;
  // Fitting is repeated only for a new width. It starts from the full text again, so a widened
  // column gets back what was cut: in a cell 100 wide with text_x 8, a text wider than 92 is
  // shortened.
  if (frame.Width() != fFittedWidth) {
    AllocationCount().fetch_add(1, std::memory_order_relaxed);
    fText->SetString(fFull);
    if (float(fText->Width()) + text_x > frame.Width())
      fText->Truncate(int32_t(frame.Width() - text_x), h->justification != kJustifyLeft, false);
    fFittedWidth = frame.Width();
  }
  fText->SetColor(RowTextColor());
  const float width = float(fText->Width());
  float x = frame.left + text_x;
  if (h->justification == kJustifyRight) x = frame.right - inset - width;
  // Centres between text_x and the right inset: width 200, both margins 8 and a text of 84 leave
  // 100, so the text starts at 8 + 50 = 58.
  if (h->justification > kJustifyRight)
    x = frame.left + text_x + std::floor((frame.Width() - inset - text_x - width) / 2);
  const float top = frame.top + (row ? row->TextTop() : 0);
  if (fText->Length() > 0) fText->Draw(canvas, PPoint(x, top));
  if (fFraction != kNoTagBar)
    FillRect(canvas, CellBarRect(frame, top + float(fText->Height()), std::max(fFraction, 0.0f)),
             kFillCopy, ResolveColorWord(h->bar_color));
}

void UITagCell::MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) {
  UIEditorPanel* row = Row();
  const FileHeader* h = Header();
  if (!row || !h) return;
  if (FileTag* tag = FindTag()) {
    uint16_t kind;
    {
      FileTagLocker lock;
      kind = tag->kind;
    }
    // A read-only tag leaves the click to the row, as if the cell were not there.
    if (kind & kNotEditable) {
      row->MouseDown(point, buttons, clicks, modifiers);
      return;
    }
  }
  const bool all = (modifiers & kModAlt) != 0;
  if (fIconValue) {
    int64_t value = 0;
    if (IsRating(h->tag_kind)) {
      const float s = Frame().Height();
      // Button 1 sets the star under the pointer and any other button clears the rating. With
      // stars 16 wide, a click 40 from the first star's left edge gives floor(2.5) + 1 = 3. Clicks
      // left of the stars clamp to 0 and clicks right of them to 5.
      if (buttons == 1 && s > 0)
        value = std::clamp<int64_t>(int64_t(std::floor((point.x - FirstStarX()) / s)) + 1, 0,
                                    kStarCount);
    } else {
      // Button 1 toggles and other buttons switch off. With `all`, the other rows take this one
      // value; they are not toggled one by one.
      value = buttons == 1 && IntegerValue() == 0 ? 1 : 0;
    }
    SetMetadataInteger(row, *h, value, all);
    Invalidate();
    return;
  }
  OpenTextEdit(all);
}

void UITagCell::OpenTextEdit(bool all) {
  UIWindowBase* window = Window();
  if (!window) return;
  const PRect frame = Frame();
  UIWindowBase::LayerRecord* notice = nullptr;
  if (all)
    notice =
        window->MakeNoticeLayer(PPoint((frame.left + frame.right) / 2, frame.top), kNoticeAbove,
                                PString("Editing multiple values"), nullptr, 0, nullptr);
  AliveToken alive = Liveness();
  // Copied when editing starts, so the later comparison is with the text the user saw, even if the
  // cell has changed meanwhile.
  const PString shown = fFull;
  window->BeginNativeTextEdit(
      frame, shown.Text(),
      [window, alive, this, notice, shown, all](const PString& text, bool confirmed) {
        window->RunLambda([window, alive, this, notice, shown, text, confirmed, all] {
          // The notice goes first, so that a cancelled edit removes it too; it may already have
          // been taken down, hence the layer test.
          if (notice && window->HasLayer(notice)) window->RemoveLayer(notice, true);
          // The cell may have been deleted or moved out of the window while the editor was open.
          if (!confirmed || alive.expired() || !window->ContainsView(this)) return;
          if (const FileHeader* h = Header()) SetMetadataFromText(Row(), *h, text, shown, all);
          Invalidate();
        });
      },
      nullptr, 0, nullptr, 1, UINativeEdit::kSingleLine | UINativeEdit::kSelectAllOnShow);
}

void UITagCell::MouseWheel(PPoint point, float delta, int32_t modifiers) {
  const FileHeader* h = Header();
  FileEntry* entry = Entry();
  const bool up = delta >= 0;
  const int32_t type = h ? h->tag_kind & kTagTypeMask : 0;
  // A column that cannot be stepped passes the wheel on, so turning it over such a cell still
  // reaches the parent.
  if (!h || !entry || !entry->record || (h->tag_kind & kNotEditable) ||
      (!fIconValue && type != kTagInt && type != kTagDouble)) {
    if (UIView* parent = Parent()) parent->MouseWheel(point, delta, modifiers);
    return;
  }
  FileTag* tag = entry->record->GetOrAddTag(*h);
  if (!tag) return;
  if (type == kTagDouble && !fIconValue) {
    double value;
    {
      FileTagLocker lock;
      value = tag->value.real;
    }
    // Real values move by a whole unit, for example from 2.5 to 3.5.
    entry->record->WriteTagDouble(tag, value + (up ? 1.0 : -1.0));
  } else {
    const int64_t value = IntegerValue();
    int64_t next = value;
    // On/off values flip whichever way the wheel turns, and ratings stop at 0 and at kStarCount. A
    // rating already at its end yields the same value, so nothing is written.
    if (IsOnOff(h->tag_kind))
      next = value ^ 1;
    else if (IsRating(h->tag_kind))
      next = up ? (value < kStarCount ? value + 1 : value) : (value > 0 ? value - 1 : value);
    else
      next = up ? value + 1 : value - 1;
    if (next != value) entry->record->WriteTagInt(tag, next);
  }
  Invalidate();
}

// --- UIInfoCell ---

UIInfoCell::UIInfoCell() {
  SetFlags(Flags() | kViewWantsMouse);
}

void UIInfoCell::AddedToParent() {
  UIEditorPanel* row = Row();
  // An entry without a folder has counter 0, so -1 keeps the first Refresh from returning early.
  fLastCounter = -1;
  fText = std::make_unique<PStyledText>("", row ? row->RowFont() : nullptr, kOpaqueBlack);
  fText->SetPlain(true);
  Refresh();
  // Has to follow Refresh, as the height limit comes from the text just set.
  ComputePreferredSize();
}

void UIInfoCell::ComputePreferredSize() {
  SetPreferredSize(16, 16);
  ApplySizeRules();
  float min_w, max_w, min_h, max_h;
  GetSizeLimits(&min_w, &max_w, &min_h, &max_h);
  UIEditorPanel* row = Row();
  const float content = (row ? row->TextTop() : 0) + float(fText ? fText->Height() : 0);
  // The height may shrink to 1 although the text is taller; the cell then scrolls. The lower bound
  // on the content keeps the maximum from falling below the minimum.
  SetMeasuredLimits(min_w, max_w, 1, std::max(1.0f, content));
}

void UIInfoCell::Refresh() {
  const FileHeader* h = Header();
  const FileEntry* entry = Entry();
  if (!h || !entry || !fText) return;
  const Folder* folder = OwnerOf(entry);
  const int32_t counter = folder ? folder->change_count : 0;
  const PString& template_text = h->format;
  // Draw calls this each time, so the template is expanded again only after a change of the
  // folder, the sub-format or the template.
  if (counter == fLastCounter && h->sub_format == fLastBits && template_text == fLastTemplate)
    return;
  fLastCounter = counter;
  fLastBits = h->sub_format;
  fLastTemplate = template_text;
  const PString source = InfoColumnTemplate(GetFileListServices().store, *h, *entry);
  SetCellText(source.Length() ? ExpandFileTemplate(source, *entry, h, true) : PString());
  fText->SetString(fFull);
  UIEditorPanel* row = Row();
  fContentHeight = (row ? row->TextTop() : 0) + float(fText->Height());
}

bool UIInfoCell::Fits() const {
  return Frame().Height() >= fContentHeight;
}

// With content 100 high in a cell of 60, the offset stays within 0 and 40. When the cell grows to
// fit the text, a leftover positive offset is pulled back to 0, so the text returns to its top.
void UIInfoCell::ClampOffset() {
  const float overflow = fContentHeight - Frame().Height();
  fOffset =
      overflow > 0 ? std::clamp(fOffset, 0.0f, overflow) : std::clamp(fOffset, overflow, 0.0f);
}

void UIInfoCell::Draw(PBitmap& canvas) {
  if (!fText) return;
  Refresh();
  ClampOffset();
  UIEditorPanel* row = Row();
  const PRect frame = Frame();
  const float text_x = row ? row->TextX(tag != 0) : 8;
  // Unlike tag cells, any justification other than 0 aligns the text to the right; there is no
  // centring.
  const bool right = Header() && Header()->justification != 0;
  const float inset = row ? row->TextInset() : 8;
  fText->SetColor(RowTextColor());
  const float x = right ? frame.right - inset - float(fText->Width()) : frame.left + text_x;
  const PRect saved = canvas.bounds;
  // Narrowed so that scrolled text does not run into the rows above and below. Intersecting keeps
  // a clip already set by the caller, and the old bounds must be put back because other views draw
  // on the same canvas.
  canvas.bounds = canvas.bounds.Intersection(frame);
  if (canvas.bounds.IsValid() && fText->Length() > 0)
    fText->Draw(canvas, PPoint(x, frame.top + (row ? row->TextTop() : 0) - fOffset));
  canvas.bounds = saved;
}

void UIInfoCell::MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) {
  UIEditorPanel* row = Row();
  UIWindowBase* window = Window();
  // When there is nothing to scroll, the click belongs to the row.
  if (Fits() || !window) {
    if (row) row->MouseDown(point, buttons, clicks, modifiers);
    return;
  }
  SetCursorKind(kCursorVerticalResize, window);
  const float start = fOffset;
  AliveToken alive = Liveness();
  window->TrackMouse(
      [&](PPoint pointer) {
        if (alive.expired()) return;
        const float before = fOffset;
        // Measured from where the drag began, so the text follows the pointer: moving it up from y
        // 50 to 30 raises the offset by 20.
        fOffset = start + (point.y - pointer.y);
        ClampOffset();
        if (fOffset != before) Invalidate();
      },
      true);
  SetCursorKind(0, window);
}

void UIInfoCell::MouseWheel(PPoint point, float delta, int32_t modifiers) {
  if (Fits()) {
    if (UIView* parent = Parent()) parent->MouseWheel(point, delta, modifiers);
    return;
  }
  const float before = fOffset;
  // Turning up lowers the offset, towards the start of the text. At either end the wheel is still
  // kept here and not passed to the parent.
  fOffset += delta >= 0 ? -kWheelStep : kWheelStep;
  ClampOffset();
  if (fOffset != before) Invalidate();
}
