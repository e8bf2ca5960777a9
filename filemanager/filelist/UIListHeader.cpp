/*
 * Draws the strip of column titles over a file list and turns mouse input on it into changes of
 * width, order, sorting, filtering and zoom. Columns run left to right after a gear button,
 * shifted by the scroll offset, and painting, hit testing and dragging all derive positions from
 * the same sum of header widths. Width, sort and filter flag are written into the FileHeader
 * objects, which the strip doesn't own, before the matching optional callback runs; a zoom value
 * is only passed to its callback. Drags run inside the window's TrackMouse call, which lasts until
 * the drag ends.
 */
#include "filemanager/filelist/UIListHeader.h"

#include <algorithm>
#include <cmath>

#include "filemanager/model/FileHeader.h"
#include "filemanager/model/FolderSettings.h"
#include "filemanager/model/ModelSettings.h"
#include "framework/support/FourCC.h"
#include "graphics/icons/Icons.h"
#include "graphics/raster/Blits.h"
#include "graphics/raster/ColorMath.h"
#include "graphics/text/PFontManager.h"
#include "graphics/text/PStyledText.h"
#include "ui/color/ColorThemes.h"
#include "ui/controls/UIImageView.h"
#include "ui/window/UIWindowBase.h"
#include "ui/window/UIWindowServices.h"

namespace {
constexpr uint32_t kHeaderViewFlags =
    kViewDraws | kViewWantsMouse | kViewWantsHelp | kViewTracksPointer;
// White or black at alpha 0x60, blended over the column's own background so the line stays visible
// on light and dark themes and on a hovered column.
constexpr uint32_t kSeparatorOnDark = 0x60ffffff, kSeparatorOnLight = 0x60000000;
constexpr int32_t kSeparatorLuminance = 140;
constexpr int32_t kCursorArrow = 0, kCursorResizeHorizontal = 1, kCursorResizeVertical = 2;
constexpr int32_t kTransitExited = 3;
constexpr int32_t kNoticeCheck = 0;
constexpr int64_t kNoticeFadeDelay = 1000000;
constexpr int32_t kLeftButton = 1;
constexpr uint16_t kDateTagKind = 50, kSizeTagKind = 34;
constexpr float kZoomWheelStep = 2;
constexpr const char* kHeaderHelp =
    "[b]Right-click[/b] for options\n[b]Ctrl-click[/b] to enable/disable filtering\n"
    "[b]Alt-click[/b] for no sorting";

bool HasZoom(uint8_t kind) { return kind == kHeaderContent || kind == kHeaderInfo; }

}  // namespace

UIListHeader::UIListHeader(FolderSettings* settings)
    : UIView(PRect(0, 0, 64, 20), "list_header", kHeaderViewFlags, 64, 6000, 1, 6000, 0, 0),
      fSettings(settings) {
  // The text keeps its own reference to the font.
  PFont* medium = PFontManager::MediumFont();
  // One text object serves all titles: it is given a new string for each column when drawing, when
  // measuring in ZoomRect and when painting the drag ghost. Code that uses it must set the string
  // first.
  fTitle = std::make_unique<PStyledText>("", medium, 0xff000000);
  if (medium) medium->Release();
  // Titles are tag names: outside text.
  fTitle->SetPlain(true);
  fLineHeight = PFontManager::LineHeight(&fTextBaseline, nullptr);
  // All sizes follow the font's line height. At 24 the inset is 12, the gear 16 wide and 4 from
  // the top, and the zoom button 21.
  fTextInset = std::floor(fLineHeight * 0.5f);
  fPresetsWidth = std::floor(fLineHeight * 0.7f);
  fPresetsTop = std::floor((fLineHeight - fPresetsWidth) * 0.5f);
  fZoomSize = std::floor(fLineHeight * 0.9f);
  SetHelpText(kHeaderHelp);
  // Has to come after fLineHeight is set, since the height limits are taken from it.
  ComputePreferredSize();
}

UIListHeader::~UIListHeader() = default;

void UIListHeader::ComputePreferredSize() {
  SetMeasuredLimits(64, 6000, fLineHeight, fLineHeight);
  SetPreferredSize(64, fLineHeight);
  ApplySizeRules();
}

// An index outside the present columns appends: with three columns, both -1 and 3 add at the end,
// while 1 inserts before the second.
void UIListHeader::AddColumn(const PString& title, FileHeader* header, int32_t index) {
  ListHeaderColumn column{title, header};
  if (index < 0 || index >= CountColumns())
    fColumns.push_back(std::move(column));
  else
    fColumns.insert(fColumns.begin() + index, std::move(column));
  Invalidate();
}

// Drops the column from the strip but leaves the FileHeader itself alive. A hover index past the
// new end is reset.
void UIListHeader::RemoveColumn(FileHeader* header) {
  fColumns.erase(std::remove_if(fColumns.begin(), fColumns.end(),
                                [header](const ListHeaderColumn& c) { return c.header == header; }),
                 fColumns.end());
  if (fHovered >= CountColumns()) fHovered = -1;
  Invalidate();
}

bool UIListHeader::HasColumn(const char* name) const { return HeaderByName(name) != nullptr; }

FileHeader* UIListHeader::HeaderByName(const char* name) const {
  for (const ListHeaderColumn& c : fColumns)
    if (c.title == name) return c.header;
  return nullptr;
}

void UIListHeader::RemoveColumnByName(const char* name) {
  if (FileHeader* header = HeaderByName(name)) RemoveColumn(header);
}

// A negative index asks for the sum of all columns, without the gear button; one past the end is
// taken as the last column. With widths 100 and 50, -1 gives 150 and 5 gives 50.
float UIListHeader::ColumnWidth(int32_t index) const {
  if (fColumns.empty()) return 0;
  if (index < 0) {
    float sum = 0;
    for (const ListHeaderColumn& c : fColumns) sum += float(c.header->width);
    return sum;
  }
  index = std::min(index, CountColumns() - 1);
  return float(fColumns[size_t(index)].header->width);
}

int32_t UIListHeader::FindColumnByKind(uint8_t kind) const {
  for (int32_t i = 0; i < CountColumns(); i++)
    if (fColumns[size_t(i)].header->info_kind == kind) return i;
  return -1;
}

int32_t UIListHeader::FindColumnByTagKind(uint16_t tag_kind) const {
  for (int32_t i = 0; i < CountColumns(); i++)
    if (fColumns[size_t(i)].header->tag_kind == tag_kind) return i;
  return -1;
}

PRect UIListHeader::PresetsRect() const {
  const PRect frame = Frame();
  const float left = frame.left + fScrollOffset;
  return PRect(left, frame.top + fPresetsTop, left + fPresetsWidth,
               frame.top + fPresetsTop + fPresetsWidth);
}

// Only the upper end of the index is clamped, so callers must pass zero or more. With the frame at
// 0, scroll offset -30, gear width 16 and widths 100 and 50, column 1 spans 86 to 136. Without
// columns the result is an invalid rectangle.
PRect UIListHeader::ColumnRect(int32_t index) const {
  if (fColumns.empty()) return PRect(0, 0, -1, -1);
  index = std::min(index, CountColumns() - 1);
  const PRect frame = Frame();
  float x = frame.left + fScrollOffset + fPresetsWidth;
  for (int32_t i = 0; i < index; i++) x += float(fColumns[size_t(i)].header->width);
  return PRect(x, frame.top, x + float(fColumns[size_t(index)].header->width), frame.bottom);
}

int32_t UIListHeader::HitTest(PPoint point, PRect* rect) const {
  const PRect frame = Frame();
  if (point.y < frame.top || point.y >= frame.bottom) return -1;
  float x = frame.left + fScrollOffset + fPresetsWidth;
  for (int32_t i = 0; i < CountColumns(); i++) {
    const float right = x + float(fColumns[size_t(i)].header->width);
    // The left border belongs to the column and the right one doesn't, so a point on a shared
    // border hits exactly one column. Over the gear or past the last column the answer is -1 and
    // *rect is left untouched.
    if (point.x >= x && point.x < right) {
      if (rect) *rect = PRect(x, frame.top, right, frame.bottom);
      return i;
    }
    x = right;
  }
  return -1;
}

// The button follows the title, so its place depends on the title's measured width. Though const,
// this changes the string held by fTitle.
PRect UIListHeader::ZoomRect(int32_t index) const {
  if (index < 0 || index >= CountColumns() || !HasZoom(fColumns[size_t(index)].header->info_kind))
    return PRect(0, 0, -1, -1);
  const PRect column = ColumnRect(index);
  fTitle->SetString(fColumns[size_t(index)].title);
  const float x = column.left + fTextInset + float(fTitle->Width()) + std::floor(fLineHeight * 0.3f);
  // The extra 0.6 moves the rounding down by a pixel where the leftover is odd: a column 24 high
  // with a button of 21 gives 2, not 1.
  const float y = column.top + std::floor((column.Height() - fZoomSize) * 0.5f + 0.6f);
  return PRect(x, y, x + fZoomSize, y + fZoomSize);
}

// The first column found decides, in the order created, modified, accessed, then a date tag. If
// that column's format is 0 the model setting is used, and no other date column is asked.
uint8_t UIListHeader::DateFormat() const {
  int32_t i = FindColumnByKind(kHeaderCreated);
  if (i < 0) i = FindColumnByKind(kHeaderModified);
  if (i < 0) i = FindColumnByKind(kHeaderAccessed);
  if (i < 0)
    for (int32_t k = 0; k < CountColumns() && i < 0; k++)
      if (fColumns[size_t(k)].header->info_kind == kHeaderTag &&
          fColumns[size_t(k)].header->tag_kind == kDateTagKind)
        i = k;
  const uint8_t format = i >= 0 ? fColumns[size_t(i)].header->date_format : 0;
  return format ? format : GetModelSettings().DateFormat();
}

// Same scheme as DateFormat: size, then size on disk, then a size tag, with the model setting in
// place of 0.
uint8_t UIListHeader::SizeFormat() const {
  int32_t i = FindColumnByKind(kHeaderSize);
  if (i < 0) i = FindColumnByKind(kHeaderSizeOnDisk);
  if (i < 0)
    for (int32_t k = 0; k < CountColumns() && i < 0; k++)
      if (fColumns[size_t(k)].header->info_kind == kHeaderTag &&
          fColumns[size_t(k)].header->tag_kind == kSizeTagKind)
        i = k;
  const uint8_t format = i >= 0 ? fColumns[size_t(i)].header->size_format : 0;
  return format ? format : GetModelSettings().SizeFormat();
}

void UIListHeader::SetScrollOffset(float offset) {
  fScrollOffset = offset;
  Invalidate();
}

// Columns with a zoom button take their minimum from a measured string instead of the fixed
// constant.
float UIListHeader::MinimumWidth(int32_t index) const {
  if (index >= 0 && index < CountColumns() && HasZoom(fColumns[size_t(index)].header->info_kind))
    return float(PFontManager::StringWidth("ContentContent"));
  return kMinColumnWidth;
}

void UIListHeader::Draw(PBitmap& canvas) {
  const PRect saved = canvas.bounds;
  const uint32_t label = ResolveColorWord(kRoleLabel);
  if (PBitmap* gear = RenderIcon(FrameworkTag("gear"), label, int32_t(fPresetsWidth), 0))
    DrawBitmap(canvas, *gear, PresetsRect(), kDrawBlend);
  const float header_height = Frame().Height();
  for (int32_t i = 0; i < CountColumns(); i++) {
    const ListHeaderColumn& c = fColumns[size_t(i)];
    const PRect rect = ColumnRect(i);
    const bool hovered = i == fHovered;
    const uint32_t background =
        ResolveColorWord(hovered ? kRoleSvgButtonHover : kRoleWindowBackground);
    const uint32_t title = ResolveColorWord(hovered ? kRoleNormalText : kRoleLabel);
    FillRect(canvas, rect, kFillCopy, background);
    const uint32_t separator = BlendColors(
        background, Luminance(background) < kSeparatorLuminance ? kSeparatorOnDark : kSeparatorOnLight);
    FillRect(canvas, PRect(rect.right - 1, rect.top, rect.right, rect.bottom), kFillCopy, separator);
    // Clips to the column so that a long title or its icons don't run into the next one. Columns
    // wholly outside the canvas skip this part.
    canvas.bounds = saved.Intersection(rect);
    if (canvas.bounds.IsValid() && canvas.bounds.Width() > 0) {
      fTitle->SetString(c.title);
      fTitle->SetColor(title);
      fTitle->Draw(canvas, PPoint(rect.left + fTextInset, rect.top + fTextBaseline));
      // Read while fTitle still holds this column's string; the filter icon is placed right behind
      // the title with it.
      const float title_width = float(fTitle->Width());
      if (c.header->filter_flags & kColumnFilterOn) {
        const int32_t size = int32_t(std::floor(header_height * 0.6f));
        if (PBitmap* filter = RenderIcon(FrameworkTag("filt"), label, size, 0)) {
          const float y = rect.top + std::floor(rect.Height() * 0.5f) - std::floor(size * 0.5f);
          const float x = rect.left + fTextInset + title_width;
          DrawBitmap(canvas, *filter, PRect(x, y, x + float(size), y + float(size)), kDrawBlend);
        }
      }
      const PRect zoom = ZoomRect(i);
      if (zoom.IsValid())
        if (PBitmap* icon = RenderIcon(FrameworkTag("zoom"), label, int32_t(fZoomSize), 0))
          DrawBitmap(canvas, *icon, zoom, kDrawBlend);
    }
    // The clip must be undone before the sort arrow, which begins 2 above the column's top, and
    // before the next column is filled.
    canvas.bounds = saved;
    if (c.header->sort != 0) {
      const float s = std::floor(fLineHeight * 0.5f);
      // A sort value of 1 picks the first arrow, any other nonzero value the second. The arrow is
      // centred: a column from 86 to 186 with an arrow 12 wide puts it at 130.
      const uint32_t code = FrameworkTag(c.header->sort == 1 ? "lst^" : "lstv");
      if (PBitmap* icon = RenderIcon(code, title, int32_t(s), 0)) {
        const float x = rect.left + std::floor(rect.Width() * 0.5f) - std::floor(s * 0.5f);
        DrawBitmap(canvas, *icon, PRect(x, rect.top - 2, x + s, rect.top - 2 + s), kDrawBlend);
      }
    }
  }
}

void UIListHeader::ShowNotice(PPoint point, const char* text) {
  if (UIWindowBase* window = Window())
    window->ShowIconNotice(PPoint(point.x, Frame().top), 0, PString(text), kNoticeCheck, true,
                           kNoticeFadeDelay);
}

// Answers the column whose width a drag here would change, -1 at the left edge of the first
// column, and -2 away from any edge. MouseDown relies on the last two being different. The right
// zone is tested first, so it wins where both zones overlap in a narrow column.
int32_t UIListHeader::EdgeColumn(PPoint point) const {
  PRect rect;
  const int32_t column = HitTest(point, &rect);
  if (column < 0) return -2;
  if (point.x >= rect.right - kColumnEdgeZone) return column;
  // The left zone resizes the column before; the first column has none.
  if (point.x < rect.left + kColumnEdgeZone) return column > 0 ? column - 1 : -1;
  return -2;
}

// Areas are tried from the most specific: gear, zoom button, column, then the empty rest. Within a
// column Ctrl comes before the button test, so it toggles the filter with any button.
void UIListHeader::MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) {
  if (PresetsRect().Contains(point)) {
    if (buttons == kLeftButton) {
      if (open_presets_menu) open_presets_menu(this, -1, PPoint(point.x, Frame().bottom));
    } else if (open_columns_chooser) {
      open_columns_chooser(this, -1, PPoint(point.x, Frame().bottom));
    }
    return;
  }
  PRect rect;
  const int32_t column = HitTest(point, &rect);
  if (column >= 0 && ZoomRect(column).Contains(point)) {
    // A repeated click or another button passes 0 as the zoom instead of starting a drag.
    if (clicks > 1 || buttons != kLeftButton) {
      if (zoom_changed) zoom_changed(this, 0);
    } else {
      DragZoom(point);
    }
    return;
  }
  if (column >= 0) {
    FileHeader* header = fColumns[size_t(column)].header;
    if (modifiers & kModifierCtrl) {
      header->filter_flags ^= kColumnFilterOn;
      ShowNotice(point, header->filter_flags & kColumnFilterOn ? "Filtering enabled"
                                                               : "Filtering disabled");
      Invalidate();
      if (filter_changed) filter_changed(this);
      return;
    }
    if (buttons == kLeftButton) {
      if (modifiers & kModifierAlt) {
        if (header->sort == 0) return;
        header->sort = 0;
        ShowNotice(point, "Sort order: unsorted");
        if (sort_changed) sort_changed(this, column);
        Invalidate();
        return;
      }
      const int32_t edge = EdgeColumn(point);
      if (edge >= 0) {
        DragWidth(edge, point);
        return;
      }
      // A press at the outer left edge has no column to resize and is swallowed, so that it
      // doesn't sort by accident.
      if (edge == -1) return;
      UIWindowBase* window = Window();
      // Whether this is a drag must be settled before the sort fields are touched, or moving a
      // column would also re-sort the list.
      if (window && window->DetectDrag()) {
        DragColumn(column, point);
        return;
      }
      // Choosing an unsorted column clears the others first and starts at 1; further clicks
      // alternate between 2 and 1. Only Alt-click brings back 0.
      if (header->sort == 0) {
        for (ListHeaderColumn& c : fColumns) c.header->sort = 0;
        header->sort = 1;
      } else {
        header->sort = header->sort == 1 ? 2 : 1;
      }
      if (sort_changed) sort_changed(this, column);
      Invalidate();
      return;
    }
    if (!(modifiers & kModifierAlt)) {
      if (open_column_options) open_column_options(this, column, PPoint(point.x, rect.bottom));
      return;
    }
  }
  // Reached by clicks beyond the columns, and by Alt with a button other than the left.
  if (open_columns_chooser) open_columns_chooser(this, -1, PPoint(point.x, Frame().bottom));
}

void UIListHeader::DragWidth(int32_t column, PPoint start) {
  UIWindowBase* window = Window();
  if (!window) return;
  FileHeader* header = fColumns[size_t(column)].header;
  const float w0 = float(header->width);
  const float minimum = MinimumWidth(column);
  SetCursorKind(kCursorResizeHorizontal, window);
  fDragging = true;
  window->TrackMouse(
      [this, header, column, w0, minimum, start](PPoint now) {
        // Computed from the starting width and the whole distance moved, so distance lost at the
        // minimum is not added up. From width 100 and a press at 300, the pointer at 340 gives
        // 140; at 220, with a minimum of 64, it gives 64.
        const float width = std::max(minimum, w0 + (now.x - start.x));
        // The header stores the width in 16 bits, hence the cap before the cast.
        header->width = int16_t(std::min(width, 32767.0f));
        if (width_changed) width_changed(this, column);
        Invalidate();
      },
      true);
  fDragging = false;
  SetCursorKind(kCursorArrow, window);
}

void UIListHeader::SwapColumns(int32_t a, int32_t b) {
  std::swap(fColumns[size_t(a)], fColumns[size_t(b)]);
  CallColumnsChanged();
  Invalidate();
}

void UIListHeader::CallColumnsChanged() {
  if (columns_changed) columns_changed(this);
}

// Returns null when there is no window, the column is under a pixel in size or no layer could be
// added; DragColumn then goes on without a picture.
UIWindowBase::LayerRecord* UIListHeader::ShowColumnGhost(int32_t column) {
  UIWindowBase* window = Window();
  const PRect rect = ColumnRect(column);
  if (!window || rect.Width() < 1 || rect.Height() < 1) return nullptr;
  auto* picture = new PBitmap;
  picture->Create(PRect(0, 0, rect.Width(), rect.Height()), 4);
  FillRect(*picture, picture->Frame(), kFillCopy, ResolveColorWord(kRoleSvgButtonHover));
  fTitle->SetString(fColumns[size_t(column)].title);
  fTitle->SetColor(ResolveColorWord(kRoleNormalText));
  fTitle->Draw(*picture, PPoint(fTextInset, fTextBaseline));
  auto* ghost = new UIImageView(PRect(0, 0, rect.Width(), rect.Height()), "column ghost", picture,
                                true, PPoint(), PRect(), picture->Width(), picture->Height());
  PPoint at(rect.left, rect.top);
  UIWindowBase::LayerRecord* layer = window->AddLayer(
      ghost, at, kGhostOpacity, UIWindowBase::kLayerPassThrough, 0, false, window->LayerMask(), 0);
  // With no layer to hold it, the view has to be deleted here.
  if (!layer) delete ghost;
  return layer;
}

void UIListHeader::DragColumn(int32_t column, PPoint start) {
  UIWindowBase* window = Window();
  if (!window) return;
  SetCursorKind(kCursorResizeHorizontal, window);
  fHovered = -1;
  fDragging = true;
  // The tracking function changes this by reference, so it keeps naming the dragged column after
  // each swap.
  int32_t i = column;
  // A faded picture of the column follows the pointer along the header.
  UIWindowBase::LayerRecord* ghost = ShowColumnGhost(column);
  // Distance from the column's left edge to the press, kept so the ghost stays under the same spot
  // of the pointer.
  const float grab = start.x - ColumnRect(column).left;
  const float top = Frame().top;
  window->TrackMouse(
      [this, &i, window, ghost, grab, top](PPoint now) {
        if (ghost) window->MoveLayer(ghost, PPoint(now.x - grab, top));
        // The limit is the middle of the two columns' joint span. With neighbours at 100 to 200
        // and 200 to 260 it is 180. After the swap the pair still spans 100 to 260, so the
        // opposite test below also uses 180 and the columns don't flip back and forth at unequal
        // widths.
        if (i > 0 && now.x < (ColumnRect(i - 1).left + ColumnRect(i).right) * 0.5f) {
          SwapColumns(i - 1, i);
          i--;
        }
        if (i < CountColumns() - 1 &&
            now.x > (ColumnRect(i).left + ColumnRect(i + 1).right) * 0.5f) {
          SwapColumns(i, i + 1);
          i++;
        }
      },
      true);
  if (ghost) window->RemoveLayer(ghost, true);
  fDragging = false;
  SetCursorKind(kCursorArrow, window);
  // Called once more at the end of a drag, even if no columns were swapped.
  CallColumnsChanged();
  Invalidate();
}

void UIListHeader::DragZoom(PPoint start) {
  UIWindowBase* window = Window();
  if (!window) return;
  const float z0 = fSettings ? fSettings->zoom : 0;
  SetCursorKind(kCursorResizeVertical, window);
  window->TrackMouse(
      [this, z0, start](PPoint now) {
        // Moving down enlarges, measured from the zoom at the press: from 48, a pointer 20 lower
        // asks for 68. The value is passed on without limits.
        if (zoom_changed) zoom_changed(this, z0 + (now.y - start.y));
      },
      true);
  SetCursorKind(kCursorArrow, window);
}

void UIListHeader::MouseWheel(PPoint point, float delta, int32_t modifiers) {
  // The header ignores the wheel, but over a zoom button it zooms.
  const int32_t column = HitTest(point, nullptr);
  if (column < 0 || !ZoomRect(column).Contains(point) || !zoom_changed) return;
  const float z0 = fSettings ? fSettings->zoom : 0;
  // A negative delta enlarges by one step, so 48 becomes 50.
  zoom_changed(this, delta < 0 ? z0 + kZoomWheelStep : z0 - kZoomWheelStep);
}

void UIListHeader::MouseMoved(PPoint point, int32_t transit, PMessage* drag) {
  UIWindowBase* window = Window();
  if (transit == kTransitExited) {
    fHovered = -1;
    if (!fDragging && window) SetCursorKind(kCursorArrow, window);
    Invalidate();
    return;
  }
  const int32_t hovered = HitTest(point, nullptr);
  if (hovered != fHovered) {
    fHovered = hovered;
    Invalidate();
  }
  // The cursor is left alone while something is dragged over the strip or a width or column drag
  // runs, since those drags set their own. Both negative answers of EdgeColumn give the arrow.
  if (!drag && !fDragging && window)
    SetCursorKind(EdgeColumn(point) >= 0 ? kCursorResizeHorizontal : kCursorArrow, window);
}
