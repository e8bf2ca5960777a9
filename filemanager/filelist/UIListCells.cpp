/*
 * Draws the size, count and date cells of a file list row, and picks the view a column gets for an
 * entry. Each of these cells keeps the entry value and column settings it last formatted; Draw
 * compares them with the present ones and calls Recompute on a difference. Recompute hands the new
 * string to SetCellText, and DrawText fits it to the column width at the next paint. The text
 * object is made in AddedToParent, because its font comes from the row, and a cell without one
 * draws nothing.
 */
#include "filemanager/filelist/UIListCells.h"

#include <algorithm>
#include <cmath>

#include "extractors/previews/FileHelpView.h"
#include "extractors/previews/UIContentPreviews.h"
#include "filemanager/columns/ColumnText.h"
#include "filemanager/filelist/UIEditorPanel.h"
#include "filemanager/filelist/TagCells.h"
#include "filemanager/filelist/UINameCell.h"
#include "filemanager/filelist/ValueEditors.h"
#include "filemanager/model/FileEntry.h"
#include "filemanager/model/FileHeader.h"
#include "filemanager/model/FileRecord.h"
#include "filemanager/model/FileTag.h"
#include "filemanager/model/Folder.h"
#include "filemanager/model/PackedDate.h"
#include "filemanager/model/SizeText.h"
#include "graphics/raster/Blits.h"
#include "graphics/raster/ColorMath.h"
#include "graphics/text/PStyledText.h"
#include "ui/color/ColorThemes.h"

namespace {
constexpr uint32_t kCellViewFlags = kViewWantsHelp | kViewDraws;
// Markers, not amounts. UISizeCell::Draw leaves them without the stale bit, and kNotCounted also
// stands in when a cell has no entry.
constexpr uint64_t kCounting = uint64_t(-1);
constexpr uint64_t kNotCounted = uint64_t(-2);
}  // namespace

// --- UIListCell ---

UIListCell::UIListCell()
    : UIView(PRect(0, 0, 16, 16), "cell", kCellViewFlags, 1, 6000, 1, 6000, 0, 0) {}

UIListCell::~UIListCell() = default;

std::atomic<int64_t>& UIListCell::AllocationCount() {
  static std::atomic<int64_t> count{0};
  return count;
}

// The cast gives null while the cell has no parent or sits in some other view, so callers need a
// fallback for a missing row.
UIEditorPanel* UIListCell::Row() const { return dynamic_cast<UIEditorPanel*>(Parent()); }

FileEntry* UIListCell::Entry() const {
  UIEditorPanel* row = Row();
  return row ? row->Entry() : nullptr;
}

// After a fit this may be the truncated string; the whole one stays in fFull. The static empty
// string keeps the returned reference valid when there is no text object.
const PString& UIListCell::Shown() const {
  static const PString empty;
  return fText ? fText->AsString() : empty;
}

void UIListCell::ComputePreferredSize() {
  SetPreferredSize(16, 16);
  ApplySizeRules();
}

void UIListCell::HelpRequested(PPoint point) {
  if (fText) SetHelpView(MakeFileHelpView(Entry()));
}

// A fitted width of -1 matches no laid-out frame, so the next DrawText starts again from fFull
// even if the column width stayed the same.
void UIListCell::SetCellText(const PString& text) {
  fFull = text;
  fFittedWidth = -1;
  AllocationCount().fetch_add(1, std::memory_order_relaxed);
}

uint32_t UIListCell::RowTextColor() const {
  UIEditorPanel* row = Row();
  return row ? row->TextColor() : ResolveColorWord(kRoleListText);
}

float UIListCell::TextBottom() {
  UIEditorPanel* row = Row();
  return Frame().top + (row ? row->TextTop() : 0) + float(fText ? fText->Height() : 0);
}

float UIListCell::DrawText(PBitmap& canvas, uint32_t color) {
  if (!fText) return Frame().top;
  UIEditorPanel* row = Row();
  const PRect frame = Frame();
  // Only the first column follows the outline indent.
  const float text_x = row ? row->TextX(tag != 0) : 8;
  const bool right = Header() && Header()->justification != 0;
  // Each refit starts from fFull, since a string already truncated for a narrow column could not
  // grow back. With a frame 100 wide and text_x 8, a text wider than 92 is truncated to 92.
  if (frame.Width() != fFittedWidth) {
    AllocationCount().fetch_add(1, std::memory_order_relaxed);
    fText->SetString(fFull);
    if (float(fText->Width()) + text_x > frame.Width())
      fText->Truncate(int32_t(frame.Width() - text_x), right, false);
    fFittedWidth = frame.Width();
  }
  // Set on each draw, outside the refit test, so a change of colour alone costs no new fit.
  fText->SetColor(color);
  const float top = frame.top + (row ? row->TextTop() : 0);
  const float inset = row ? row->TextInset() : 8;
  // Right-justified text ignores text_x and ends one inset before the edge: with the right edge at
  // 200, inset 8 and a text 50 wide, it starts at 142.
  const float x = right ? frame.right - inset - float(fText->Width()) : frame.left + text_x;
  if (fText->Length() > 0) fText->Draw(canvas, PPoint(x, top));
  return top + float(fText->Height());
}

namespace {

// Replaces the alpha and keeps the colour: 0xff204060 becomes 0x80204060.
uint32_t Dimmed(uint32_t color) { return (color & 0xffffff) | (kDimmedAlpha << 24); }

void MakeText(std::unique_ptr<PStyledText>& text, UIEditorPanel* row) {
  // The black is only a starting value, because DrawText sets the colour before it paints.
  text = std::make_unique<PStyledText>("", row ? row->RowFont() : nullptr, kOpaqueBlack);
  text->SetPlain(true);
}

}  // namespace

// --- UISizeCell ---

UISizeCell::UISizeCell(uint8_t value_kind, bool folder_scale, uint32_t bar_role)
    : fValueKind(value_kind), fFolderScale(folder_scale), fBarRole(bar_role) {}

bool UISizeCell::IsFolder() const {
  const FileEntry* e = Entry();
  return e && IsFolderLike(*e);
}

uint64_t UISizeCell::EntryValue() const {
  const FileEntry* e = Entry();
  return e ? SizeColumnValue(*e, fValueKind == kCellSizeOnDisk) : kNotCounted;
}

uint64_t UISizeCell::Largest() const {
  const FileEntry* e = Entry();
  return e ? LargestSizeInFolder(*e, fValueKind == kCellSizeOnDisk, fFolderScale) : 0;
}

// Takes the snapshot that Draw compares against. A new column setting that affects the text or bar
// has to be stored here and tested in Draw too, or the cell goes on showing the old result.
void UISizeCell::Recompute() {
  const FileHeader* h = Header();
  if (!h) return;
  fLastValue = EntryValue();
  fLastLargest = Largest();
  fLastUnit = h->size_format;
  fLastBits = h->sub_format;
  fLastCommas = h->use_commas;
  fLastBytes = h->bytes_suffix;
  fLastShowFolders = ShowsFolderSizes(*h);
  fValue = SizeCellValue(fLastValue, fLastLargest, IsFolder(), fLastShowFolders, *h);
  SetCellText(fValue.text);
}

void UISizeCell::AddedToParent() {
  MakeText(fText, Row());
  Recompute();
}

void UISizeCell::Draw(PBitmap& canvas) {
  const FileHeader* h = Header();
  if (!h || !fText) return;
  FileEntry* e = Entry();
  // IsFolder is true only when there is an entry, so e can be dereferenced inside this block
  // without a null test.
  if (IsFolder()) {
    const bool show = ShowsFolderSizes(*h);
    if (show != fLastShowFolders) {
      if (!show) {
        // Hidden sizes go stale: shown again, they stay dimmed until a
        // recount replaces them.
        uint64_t& v = fValueKind == kCellSizeOnDisk ? e->size_on_disk : e->size;
        // The reference points into the entry itself, so the mark outlives this cell. Recompute
        // runs after it and therefore formats the marked value.
        if (v != kCounting && v != kNotCounted && !(v & kStaleValueBit)) v |= kStaleValueBit;
      }
      Recompute();
    }
  }
  const bool bar_mode = h->sub_format == kBarLinear || h->sub_format == kBarSquareRoot;
  // Outside the bar modes the last test stops before calling Largest, so a new folder maximum
  // alone causes no recompute there.
  if (EntryValue() != fLastValue || h->size_format != fLastUnit || h->use_commas != fLastCommas ||
      h->bytes_suffix != fLastBytes || h->sub_format != fLastBits ||
      (bar_mode && Largest() != fLastLargest))
    Recompute();
  const uint32_t color = RowTextColor();
  const float bottom = DrawText(canvas, fValue.dimmed ? Dimmed(color) : color);
  // A negative fraction means no bar. The bar is placed from the y under the text that DrawText
  // returned.
  if (fValue.fraction >= 0)
    FillRect(canvas, CellBarRect(Frame(), bottom, fValue.fraction), kFillCopy,
             ResolveColorWord(fBarRole));
}

// --- UICountCell ---

UICountCell::UICountCell(uint8_t value_kind) : fValueKind(value_kind) {}

uint64_t UICountCell::EntryValue() const {
  const FileEntry* e = Entry();
  return e ? CountColumnValue(*e, fValueKind == kCellFolders) : kNotCounted;
}

uint64_t UICountCell::Largest() const {
  const FileEntry* e = Entry();
  return e ? LargestCountInFolder(*e, fValueKind == kCellFolders) : 0;
}

void UICountCell::Recompute() {
  const FileHeader* h = Header();
  if (!h) return;
  fLastValue = EntryValue();
  fLastLargest = Largest();
  fLastUnit = h->size_format;
  fLastBits = h->sub_format;
  fLastCommas = h->use_commas;
  fValue = CountCellValue(fLastValue, fLastLargest, *h);
  SetCellText(fValue.text);
}

void UICountCell::AddedToParent() {
  MakeText(fText, Row());
  Recompute();
}

void UICountCell::Draw(PBitmap& canvas) {
  const FileHeader* h = Header();
  if (!h || !fText) return;
  const bool bar_mode = h->sub_format == kBarLinear || h->sub_format == kBarSquareRoot;
  if (EntryValue() != fLastValue || h->size_format != fLastUnit || h->use_commas != fLastCommas ||
      h->sub_format != fLastBits || (bar_mode && Largest() != fLastLargest))
    Recompute();
  const uint32_t color = RowTextColor();
  const float bottom = DrawText(canvas, fValue.dimmed ? Dimmed(color) : color);
  if (fValue.fraction >= 0) {
    const FileEntry* e = Entry();
    // Chosen from the entry's flags at each draw, whereas a size cell is given its bar role when
    // it is made.
    const uint32_t role = e && (e->flags & kEntryFolder) ? kRoleFolderSizeBar : kRoleFileSizeBar;
    FillRect(canvas, CellBarRect(Frame(), bottom, fValue.fraction), kFillCopy,
             ResolveColorWord(role));
  }
}

// --- UIDateCell ---

UIDateCell::UIDateCell(int32_t selector) : fSelector(selector) {}

UIDateCell::UIDateCell(const char* tag_name) : fSelector(-1), fTagName(tag_name) {}

void UIDateCell::ReadDate(uint32_t* date, int16_t* days, int16_t* minutes) const {
  const FileEntry* e = Entry();
  if (!e) {
    *date = kNoPackedDate;
    *days = 0;
    *minutes = -1;
    return;
  }
  ReadEntryDate(*e, fSelector, fTagName.Text(), date, days, minutes);
}

void UIDateCell::Recompute() {
  const FileHeader* h = Header();
  if (!h) return;
  int16_t days = 0, minutes = -1;
  ReadDate(&fLastDate, &days, &minutes);
  fLastStyle = h->date_format;
  fLastBits = h->sub_format;
  // Cleared before the early return, so an entry without a date cannot keep the fraction of an
  // earlier one and gets neither bar nor fading.
  fFraction = -1;
  if (fLastDate == kNoPackedDate) {
    SetCellText(PString());
    return;
  }
  SetCellText(FormatFileDate(fLastDate, days, minutes, h->date_format));
  const FileEntry* e = Entry();
  // The fraction needs the oldest date of the owning folder, so an entry without an owner keeps
  // -1.
  if ((fLastBits & (kDateFadingBar | kDateFadingLabel)) && e && e->owner)
    fFraction = DateFraction(fLastDate, e->owner->oldest_date, GetPackedLocalTime());
}

void UIDateCell::AddedToParent() {
  MakeText(fText, Row());
  Recompute();
}

void UIDateCell::Draw(PBitmap& canvas) {
  const FileHeader* h = Header();
  if (!h || !fText) return;
  uint32_t date;
  int16_t days, minutes;
  ReadDate(&date, &days, &minutes);
  // After this line fLastBits equals the column's sub_format, which is why the tests below can
  // read the cached copy.
  if (date != fLastDate || h->date_format != fLastStyle || h->sub_format != fLastBits) Recompute();
  uint32_t color = RowTextColor();
  if ((fLastBits & kDateFadingLabel) && fFraction >= 0)
    color = (color & 0xffffff) | (uint32_t(DateLabelAlpha(fFraction)) << 24);
  const float bottom = DrawText(canvas, color);
  if ((fLastBits & kDateFadingBar) && fFraction >= 0) {
    const uint32_t bar = ResolveColorWord(kRoleDateBar);
    // The date bar has full length and shows the fraction by its opacity: 0.5 gives alpha 127.
    // That is why it is blended, not copied like the size bar.
    const uint32_t alpha = uint32_t(255 * std::clamp(fFraction, 0.0f, 1.0f));
    FillRect(canvas, CellBarRect(Frame(), bottom, 1), kFillBlend, (bar & 0xffffff) | (alpha << 24));
  }
}

// --- Choice of cell ---

UIView* MakeFileListCell(const FileHeader& header, const FileEntry& entry) {
  // Until its status is read an entry has its name alone to show.
  if ((entry.flags & kEntryStatusPending) && header.info_kind != kHeaderName) return nullptr;
  // Read once, when the cell is made: it fixes the scale and bar colour of a size cell for that
  // cell's lifetime.
  const bool folder = IsFolderLike(entry);
  switch (header.info_kind) {
    case kHeaderTag:
      if (IsDateTagColumn(header)) return new UIDateCell(header.tag_name);
      return new UITagCell();
    case kHeaderInfo:
      return new UIInfoCell();
    case kHeaderName:
      return new UINameCell();
    case kHeaderAttributes:
      return new UIAttributesEditor(nullptr, nullptr);
    case kHeaderContent:
      return MakeContentPreview(&entry);
    case kHeaderSize:
      return new UISizeCell(kCellSize, folder, folder ? kRoleFolderSizeBar : kRoleFileSizeBar);
    case kHeaderSizeOnDisk:
      return new UISizeCell(kCellSizeOnDisk, folder, folder ? kRoleFolderSizeBar : kRoleFileSizeBar);
    case kHeaderCreated:
      return new UIDateCell(0);
    case kHeaderModified:
      return new UIDateCell(1);
    case kHeaderAccessed:
      return new UIDateCell(2);
    case kHeaderFiles:
      return new UICountCell(kCellFiles);
    case kHeaderFolders:
      return new UICountCell(kCellFolders);
    default:
      return nullptr;
  }
}
