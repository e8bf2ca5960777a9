/*
 * A list row for one file entry, made of columns that hold either a label or a cell view. Draw
 * walks the entries and the column list side by side, paints labels with one shared styled text
 * and moves cell views to their columns, so a cell's position is brought up to date as its column
 * is drawn. The row and its FileEntry point at each other, and SetEntry moves that link when the
 * row is reused for another file. Height comes from the font plus a zoom amount. A drag resting on
 * the row starts a timer whose callback is posted to the window, and the paths that end the wait
 * go through CancelDragOverTimer.
 */
#include "filemanager/filelist/UIEditorPanel.h"

#include <algorithm>
#include <cmath>

#include "extractors/previews/UIContentPreviews.h"
#include "filemanager/filelist/RowSource.h"
#include "filemanager/filelist/UINameCell.h"
#include "filemanager/model/FileEntry.h"
#include "filemanager/model/FileHeader.h"
#include "filemanager/model/ModelSettings.h"
#include "graphics/raster/Blits.h"
#include "graphics/raster/ColorMath.h"
#include "graphics/text/PFont.h"
#include "graphics/text/PFontManager.h"
#include "graphics/text/PStyledText.h"
#include "ui/color/ColorThemes.h"
#include "ui/controls/UIListView.h"
#include "ui/window/UIWindowBase.h"

namespace {
constexpr uint32_t kRowViewFlags = kViewDraws | kViewMinWidthFollowsContent |
                                   kViewMinHeightFollowsContent | kViewWantsHelp |
                                   kViewTracksPointer;
constexpr int32_t kDragOverTimerId = 0x6f766572;  // 'over'
constexpr int32_t kTransitEntered = 2, kTransitExited = 3;
constexpr int32_t kWatchMouseUp = 4;
constexpr float kZoomAllEquallyHeight = 1000;
constexpr float kCellMaxHeightIgnored = 5000;
}  // namespace

// The entry, columns and font are kept as plain pointers, and the entry is given a pointer back to
// this row. The column list is read again at each measure and draw, so width changes need no copy
// here.
UIEditorPanel::UIEditorPanel(void* user_data, FileEntry* entry, const HeaderList* columns,
                             PFont* font)
    : UIListItem(nullptr, nullptr), fEntry(entry), fColumns(columns), fFont(font) {
  SetUserData(user_data);
  SetFlags(Flags() | kRowViewFlags);
  fEntries.reserve(12);
  fText = std::make_unique<PStyledText>("", font, ResolveColorWord(kRoleListText));
  // Outside text: names, types and paths never turn into tags.
  fText->SetPlain(true);
  if (entry) entry->row_view = this;
}

UIEditorPanel::~UIEditorPanel() {
  CancelDragOverTimer();
  // The link is cleared only while it still names this row; another row may have taken over the
  // entry, and its link must stay.
  if (fEntry && fEntry->row_view == this) fEntry->row_view = nullptr;
}

// Reuses the row for another entry, or none. A pending drag belongs to the old entry, so it is
// dropped first. Unlinking comes before linking, which also makes passing the current entry again
// harmless.
void UIEditorPanel::SetEntry(FileEntry* entry) {
  CancelDragOverTimer();
  fDragOver = false;
  if (fEntry && fEntry->row_view == this) fEntry->row_view = nullptr;
  fEntry = entry;
  if (entry) entry->row_view = this;
}

void UIEditorPanel::AddEntry(int32_t index, const char* label, FileHeader* header, uint32_t color,
                             int64_t value) {
  RowEntry e;
  e.label = label ? label : "";
  e.color = color;
  e.value = value;
  e.header = header;
  // An entry without a header counts as a name column, which is what the rename lookup searches
  // for.
  e.kind = header ? header->info_kind : uint8_t(kHeaderName);
  // An index outside the list appends: with three entries, -1 and 3 both add at the end, while 1
  // inserts before the second.
  if (index < 0 || index >= EntryCount())
    fEntries.push_back(std::move(e));
  else
    fEntries.insert(fEntries.begin() + index, std::move(e));
}

void UIEditorPanel::AddEditor(int32_t index, UIView* view, FileHeader* header) {
  if (!view) return;
  view->SetUserData(header);
  // The cells read their column number here.
  view->tag = EntryCount();
  AddChild(view);
  RowEntry e;
  e.view = view;
  e.header = header;
  e.kind = header ? header->info_kind : uint8_t(kHeaderName);
  if (index < 0 || index >= EntryCount())
    fEntries.push_back(std::move(e));
  else
    fEntries.insert(fEntries.begin() + index, std::move(e));
}

// Gives an existing entry a cell view and keeps its header. From then on Draw places the view and
// no longer paints the label. A null view or an index at or past the end is ignored.
void UIEditorPanel::SetRowEditor(int32_t index, UIView* view) {
  if (!view || index >= EntryCount()) return;
  index = std::max(index, 0);
  RowEntry& e = fEntries[size_t(index)];
  view->SetUserData(e.header);
  view->tag = EntryCount();
  AddChild(view);
  e.view = view;
}

void UIEditorPanel::RemoveEntry(int32_t index) {
  if (index < 0 || index >= EntryCount()) return;
  // The view is deleted while the entry still holds the pointer to it; erasing the entry first
  // would lose it.
  if (UIView* view = fEntries[size_t(index)].view) DeleteChild(view, false);
  fEntries.erase(fEntries.begin() + index);
}

// Clamping gives entries beyond the last column that column's width: with three columns, index 5
// reads column 2. Without columns the width is 0 and Draw skips the entry.
float UIEditorPanel::ColumnWidth(int32_t index) const {
  if (!fColumns || fColumns->CountItems() == 0) return 0;
  index = std::clamp(index, 0, fColumns->CountItems() - 1);
  const FileHeader* h = fColumns->ItemAt(index);
  return h ? float(h->width) : 0;
}

float UIEditorPanel::Indent() const {
  if (!List()) return 0;
  float base = 0, per_level = 0, spacing = 0;
  List()->GetMetrics(&base, &per_level, &spacing);
  // With a base of 4 and 16 per level, a row at depth 2 is indented by 36. A row outside a list
  // has no indent.
  return float(Depth()) * per_level + base;
}

float UIEditorPanel::TextX(bool skip_indent) const {
  return fTextInset + (skip_indent ? 0 : Indent());
}

// Width is the sum of the column widths, height the text height plus padding taken from the font.
// For a font and text height of 20 the text starts at 4 + 1 = 5 and the row is 8 + 20 + 1 = 29
// high.
void UIEditorPanel::ComputePreferredSize() {
  float width = 0;
  if (fColumns)
    for (int32_t i = 0; i < fColumns->CountItems(); i++) width += float(fColumns->ItemAt(i)->width);
  int32_t tw = 0, th = 0;
  fText->GetSize(&tw, &th);
  PFont* font = fFont ? fFont : PFontManager::DefaultFont();
  int32_t ascent = 0, descent = 0, gap = 0;
  const float F = font ? float(font->GetHeight(&ascent, &descent, &gap)) : float(th);
  // The default font is taken for this measure only.
  if (font && font != fFont) font->Release();
  fTextTop = std::floor(0.2f * F) + 1;
  const float h = std::floor(0.4f * F) + float(th) + 1;
  float min_w, max_w, min_h, max_h;
  GetSizeLimits(&min_w, &max_w, &min_h, &max_h);
  const uint32_t flags = Flags();
  // Only limits whose flag says they follow the content are replaced; the others go back as they
  // were read.
  if (flags & kViewMinWidthFollowsContent) min_w = width;
  if (flags & kViewMinHeightFollowsContent) min_h = h;
  if (flags & kViewMaxWidthFollowsContent) max_w = width;
  if (flags & kViewMaxHeightFollowsContent) max_h = h;
  SetMeasuredLimits(min_w, max_w, min_h, max_h);
  // The zoom is added to the preferred height alone, so the minimum stays the height of an
  // unzoomed row.
  SetPreferredSize(width, std::min(h + fZoomHeight, max_h));
  ApplySizeRules();
}

// zoom_height is the extra above the minimum height. With a minimum of 29, a zoom of 200 and cells
// limited to 120 and 6000, the 6000 is ignored and the row becomes min(229, 120) = 120.
void UIEditorPanel::FitHeight(float zoom_height) {
  float min_w, max_w, min_h, max_h;
  GetSizeLimits(&min_w, &max_w, &min_h, &max_h);
  float limit = 0;
  if (GetModelSettings().VerticalZoomAllEqually()) {
    limit = kZoomAllEquallyHeight;
  } else {
    // Cells that grow without bound (plain texts) do not set the limit.
    for (const RowEntry& e : fEntries) {
      if (!e.view) continue;
      float a, b, c, cell_max;
      e.view->GetSizeLimits(&a, &b, &c, &cell_max);
      if (cell_max < kCellMaxHeightIgnored) limit = std::max(limit, cell_max);
    }
    // No cell set a limit, so a row of labels stays at its minimum height however far the list is
    // zoomed.
    if (limit <= 0) limit = min_h;
  }
  limit = std::max(limit, min_h);
  fZoomHeight = zoom_height;
  // A row not yet in a list or parent just remembers the zoom, and ComputePreferredSize applies it
  // later.
  if (UIView::Parent() || List())
    ResizeTo(Frame().Width(), std::min(zoom_height + min_h, limit), true);
}

void UIEditorPanel::FitWidth(float width) {
  if (width < 0) return;
  ResizeTo(width, Frame().Height(), true);
}

// Returns how many previews reported a reload. Label entries have a null view, which the cast
// turns into null and skips.
int32_t UIEditorPanel::ReloadContent() {
  int32_t reloaded = 0;
  for (RowEntry& e : fEntries)
    if (auto* preview = dynamic_cast<UIContentPreview*>(e.view))
      if (preview->ReloadContent()) reloaded++;
  return reloaded;
}

namespace {

// The search ends at the first name column even if its view is of another class or absent; the
// result is then null and callers report false.
UINameCell* FirstNameCell(const std::vector<UIEditorPanel::RowEntry>& entries) {
  for (const UIEditorPanel::RowEntry& e : entries)
    if (e.kind == kHeaderName) return dynamic_cast<UINameCell*>(e.view);
  return nullptr;
}

}  // namespace

void UIEditorPanel::PlaceCell(UIView* view, const PRect& column) {
  const PRect f = view->Frame();
  // Draw comes here for each visible cell, so an unchanged frame has to cost nothing.
  if (f == column) return;
  if (view->Orientation() == 0) {
    view->SetFrameDirect(column);
    return;
  }
  if (f.left != column.left || f.top != column.top)
    view->MoveTo(PPoint(column.left, column.top), false);
  if (f.Width() != column.Width() || f.Height() != column.Height()) {
    view->ResizeTo(column.Width(), column.Height(), false);
    // The children are laid out only when the size changed; a pure move leaves their arrangement
    // alone.
    view->Layout(column.Width(), column.Height());
  }
}

// Uses the same column positions as Draw but without its clip test, so cells in columns scrolled
// out of sight are placed too.
void UIEditorPanel::PlaceCells() {
  const PRect frame = Frame();
  float x = 0;
  for (int32_t i = 0; i < EntryCount(); i++) {
    const float width = ColumnWidth(i);
    if (UIView* view = fEntries[size_t(i)].view)
      PlaceCell(view, PRect(frame.left + x, frame.top, frame.left + x + width, frame.bottom));
    x += width;
  }
}

// Returns whether the row has a name cell, not whether renaming began.
bool UIEditorPanel::FindNameEditor() {
  // A row given to this view since it was last drawn has its cells where
  // its last row stood; the editor goes over the name cell as it will be.
  PlaceCells();
  UINameCell* cell = FirstNameCell(fEntries);
  if (cell) cell->StartRename();
  return cell != nullptr;
}

bool UIEditorPanel::OpenRenameMultiple() {
  UINameCell* cell = FirstNameCell(fEntries);
  if (cell) cell->RenameMultiple();
  return cell != nullptr;
}

std::shared_ptr<UIRowSource> UIEditorPanel::RowSource() {
  if (UIListView* list = List()) return ListViewRowSource(list);
  // Outside a list the nearest ancestor that is a row source serves. The pointer returned for it
  // has an empty owner and keeps nothing alive, so it must not be held longer than that ancestor.
  for (UIView* view = UIView::Parent(); view; view = view->Parent())
    if (auto* source = dynamic_cast<UIRowSource*>(view))
      return std::shared_ptr<UIRowSource>(std::shared_ptr<UIRowSource>(), source);
  return nullptr;
}

// The tints are layered: selection or plain background, then the stripe, then the drag tint on
// top. The stripe is chosen by the brightness of the color beneath it, so a dark selection gets
// the stripe for dark backgrounds.
uint32_t UIEditorPanel::BackgroundColor() const {
  uint32_t color = ResolveColorWord(IsSelected() ? kRoleListSelectionActive : kRoleListBackground);
  if (fStriped)
    color = BlendColors(color,
                        Luminance(color) >= kStripeLightLuminance ? kStripeOnLight : kStripeOnDark);
  if (fDragOver) color = BlendColors(color, kDragOverTint);
  return color;
}

uint32_t UIEditorPanel::TextColor() const {
  return ResolveColorWord(IsSelected() ? kRoleListTextOnSelection : kRoleListText);
}

// canvas.bounds serves as the clip and is narrowed for the row and then for each label. The
// caller's bounds must be put back on every way out.
void UIEditorPanel::Draw(PBitmap& canvas) {
  const PRect frame = Frame();
  // In a list the background reaches the list's right edge, past the last column.
  PRect row(frame.left, frame.top, List() ? List()->Frame().right : frame.right, frame.bottom);
  const PRect saved = canvas.bounds;
  canvas.bounds = canvas.bounds.Intersection(row);
  if (!canvas.bounds.IsValid() || canvas.bounds.Width() <= 0 || canvas.bounds.Height() <= 0) {
    canvas.bounds = saved;
    return;
  }
  FillRect(canvas, row, kFillCopy, BackgroundColor());
  const uint32_t text_color = TextColor();
  const PRect row_clip = canvas.bounds;
  float x = 0;
  for (int32_t i = 0; i < EntryCount(); i++) {
    RowEntry& e = fEntries[size_t(i)];
    const float width = ColumnWidth(i);
    const PRect column(frame.left + x, frame.top, frame.left + x + width, frame.bottom);
    const float column_x = x;
    x += width;
    // Each column is clipped against the row's clip, not the current bounds, so one column's clip
    // cannot carry over into the next.
    const PRect clip = row_clip.Intersection(column);
    if (!clip.IsValid() || clip.Width() <= 0 || clip.Height() <= 0) continue;
    if (e.view) {
      // The view is only put in position here; the label code below is for entries without one.
      PlaceCell(e.view, column);
      continue;
    }
    canvas.bounds = clip;
    // Two special values are translated: one follows the row's text color and so the selection,
    // the other stands for the color word 0.
    const uint32_t color = e.color == kEntryRowColor    ? text_color
                           : e.color == kEntryColorZero ? 0
                                                        : e.color;
    fText->SetColor(color);
    fText->SetString(e.label);
    int32_t w = fText->Width();
    const float left = column_x + fTextInset + (i == 0 ? Indent() : 0);
    // Room from the text's start to the column's right edge. In a first column 100 wide with an
    // inset of 4 and an indent of 20, left is 24 and space is 76.
    const float space = column_x + width - left;
    const uint8_t justification = e.header ? e.header->justification : 0;
    float draw_x;
    if (justification == 0) {
      if (float(w) > space) fText->Truncate(int32_t(space), false, false);
      draw_x = frame.left + left;
    } else {
      if (float(w) > space) {
        fText->Truncate(int32_t(space), true, false);
        // Right-aligned and centered text is positioned from its width, so it is measured again
        // after being shortened.
        w = fText->Width();
      }
      // In a later column 100 wide with an inset of 4, text 40 wide starts at 100 - 4 - 40 = 56
      // when right-aligned, and at 4 + 28 = 32 when centered.
      draw_x = justification == 1
                   ? frame.left + column_x + width - fTextInset - float(w)
                   : frame.left + left + std::floor((width - fTextInset - float(w)) / 2);
    }
    fText->Draw(canvas, PPoint(draw_x, frame.top + fTextTop));
    canvas.bounds = row_clip;
  }
  // Drawn after the columns so that labels do not cover it, with the clip back at the whole row.
  PRect expander = row;
  DrawExpander(canvas, &expander);
  canvas.bounds = saved;
}

void UIEditorPanel::HelpRequested(PPoint point) {
  const float right = List() ? List()->Frame().right : Frame().right;
  const float left = List() ? List()->Frame().left : Frame().left;
  // In a list the list's edge counts, as the row may be wider than what shows. Text 300 wide with
  // an indent of 36 and left at 0 needs 336, so a right edge of 320 brings up the help.
  if (fText->Length() > 0 && float(fText->Width()) + Indent() + left > right)
    SetHelpString(fText->AsString());
  else
    SetHelpText(nullptr);
}

// A wait of 0 or less starts no timer, though the row is still tinted during a drag.
void UIEditorPanel::SetDragOverFunction(DragOverFunction function, int64_t wait_microseconds) {
  fDragOverFunction = std::move(function);
  fDragOverWait = wait_microseconds;
}

// May be called at any time; without a pending timer it does nothing. The mouse watcher is added
// together with the timer, so both are removed together.
void UIEditorPanel::CancelDragOverTimer() {
  if (!fDragOverTimer) return;
  if (UIWindowBase* window = Window()) {
    window->TimerService()->Remove(fDragOverTimer);
    window->RemoveMouseWatcher(this);
  }
  fDragOverTimer = nullptr;
}

void UIEditorPanel::MouseMoved(PPoint point, int32_t transit, PMessage* drag) {
  if (transit == kTransitEntered && drag) {
    UIWindowBase* window = Window();
    // A wait already running is not restarted by another enter event.
    if (fDragOverWait > 0 && fDragOverFunction && window && !fDragOverTimer) {
      AliveToken alive = Liveness();
      // The timer thread only posts: the callback runs on the looper, and
      // not at all once the row is gone.
      // Only a row waiting out a drag watches the release, so a list of
      // many rows keeps the window's watcher lists short.
      window->AddMouseWatcher(this, kWatchMouseUp);
      fDragOverTimer = window->TimerService()->AddTimer(
          [window, alive, this](int32_t) {
            window->RunLambda([alive, this] {
              if (alive.expired()) return;
              // The timer and watcher are cleared before the callback, so the callback finds the
              // row with no wait pending.
              fDragOverTimer = nullptr;
              if (UIWindowBase* owner = Window()) owner->RemoveMouseWatcher(this);
              if (fDragOverFunction) fDragOverFunction(this);
            });
            return false;
          },
          kDragOverTimerId, uint64_t(fDragOverWait), 0, 1, true);
    }
    fDragOver = true;
    Invalidate();
  } else if (transit == kTransitExited) {
    CancelDragOverTimer();
    fDragOver = false;
    Invalidate();
  }
}

// Releasing the button ends the wait, so a drop made before the time is up cancels the drag-over
// function.
void UIEditorPanel::WatchedMouseUp(PPoint point, int32_t buttons, int32_t clicks,
                                   int32_t modifiers) {
  CancelDragOverTimer();
}

void UIEditorPanel::DetachedFromWindow() {
  // Must come before the base class call: removing the timer and the watcher needs Window(), which
  // may be gone afterwards.
  CancelDragOverTimer();
  UIListItem::DetachedFromWindow();
}
