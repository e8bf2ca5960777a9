/*
 * Keeps a fixed-capacity list of drawing entries whose coordinates are offsets from anchors on the
 * frame or on other entries. The Add methods only store an entry; Layout turns anchors into
 * absolute boxes in each entry's resolved array, and Render draws from those boxes. So Layout has
 * to run after entries are added and before Render. Entries are laid out and drawn in index order,
 * which makes later ones land on top and lets them anchor to earlier ones.
 */
#include "graphics/shapes/ShapeList.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/raster/Blits.h"
#include "graphics/raster/Gradients.h"
#include "graphics/raster/Lines.h"
#include "graphics/raster/PBitmap.h"
#include "graphics/text/PStyledText.h"

namespace {

// An anchor packs a side in its top two bits, a reference in the next seven and a percentage in
// the low seven. Reference 0 is the frame, 0x7F the entry itself, and any other value n is entry n
// − 1. So 0x8000 is the frame's end, 0x0080 the start of entry 0, and 0xBF80 the entry's own end.
constexpr uint16_t kSelf = 0x7F;

uint16_t SideOf(uint16_t anchor) {
  return anchor >> 14;
}
uint16_t ReferenceOf(uint16_t anchor) {
  return (anchor >> 7) & 0x7F;
}

// Bit 0 of the field: the entry owns its bitmap.
constexpr int32_t kOwnsBitmap = 1;

}  // namespace

// Stores the frame without a layout. SetFrame with an equal frame returns early, so it will not
// resolve entries added since.
ShapeList::ShapeList(const PRect& frame) : fFrame(frame) {}

// Entries are copied member by member, then text objects and owned bitmaps are cloned so that the
// two destructors never delete the same object. A borrowed bitmap stays shared and must outlive
// both lists.
ShapeList::ShapeList(const ShapeList& other) : fCount(other.fCount), fFrame(other.fFrame) {
  for (int32_t i = 0; i < fCount; ++i) {
    fEntries[i] = other.fEntries[i];
    Entry& e = fEntries[i];
    if (e.kind == kText && e.object != nullptr) {
      e.object = new PStyledText(*static_cast<PStyledText*>(e.object));
    } else if (e.kind == kBitmap && e.object != nullptr && (e.values[0] & kOwnsBitmap)) {
      e.object = Copy(*static_cast<PBitmap*>(e.object)).release();
    }
  }
}

// The object pointer is untyped, so the entry's kind has to pick the type to delete. Bitmaps
// without the ownership bit belong to the caller.
ShapeList::~ShapeList() {
  for (int32_t i = 0; i < fCount; ++i) {
    Entry& e = fEntries[i];
    if (e.kind == kText)
      delete static_cast<PStyledText*>(e.object);
    else if (e.kind == kBitmap && (e.values[0] & kOwnsBitmap))
      delete static_cast<PBitmap*>(e.object);
  }
}

// Returns the new entry's index, which never changes since entries are only appended, or −1 when
// the list is full.
int32_t ShapeList::Add(const Entry& entry) {
  if (fCount >= kMaxEntries) return -1;
  fEntries[fCount] = entry;
  return fCount++;
}

// Anchors and offsets share the order x1, y1, x2, y2, the same as the resolved box, so an axis is
// always indices n and n + 2.
ShapeList::Entry ShapeList::Make(int32_t kind, float x1, uint16_t x1a, float y1, uint16_t y1a,
                                 float x2, uint16_t x2a, float y2, uint16_t y2a, uint32_t v1,
                                 int32_t mode) const {
  Entry e;
  e.kind = kind;
  e.anchors[0] = x1a, e.anchors[1] = y1a, e.anchors[2] = x2a, e.anchors[3] = y2a;
  e.relative[0] = x1, e.relative[1] = y1, e.relative[2] = x2, e.relative[3] = y2;
  e.values[0] = int32_t(v1);
  e.mode = mode;
  return e;
}

int32_t ShapeList::AddPoint(float x, uint16_t xa, float y, uint16_t ya, uint32_t color,
                            int32_t mode) {
  return Add(Make(kPoint, x, xa, y, ya, x, xa, y, ya, color, mode));
}

int32_t ShapeList::AddHLine(float x1, uint16_t x1a, float y, uint16_t ya, float x2, uint16_t x2a,
                            uint32_t color, int32_t mode) {
  // The second y is one below the first on the same anchor, so the box is one pixel high and
  // others can anchor to its lower edge.
  return Add(Make(kHLine, x1, x1a, y, ya, x2, x2a, y + 1, ya, color, mode));
}

int32_t ShapeList::AddVLine(float x, uint16_t xa, float y1, uint16_t y1a, float y2, uint16_t y2a,
                            uint32_t color, int32_t mode) {
  return Add(Make(kVLine, x, xa, y1, y1a, x + 1, xa, y2, y2a, color, mode));
}

int32_t ShapeList::AddLine(float x1, uint16_t x1a, float y1, uint16_t y1a, float x2, uint16_t x2a,
                           float y2, uint16_t y2a, uint32_t color, int32_t mode) {
  return Add(Make(kLine, x1, x1a, y1, y1a, x2, x2a, y2, y2a, color, mode));
}

int32_t ShapeList::AddFrame(float x1, uint16_t x1a, float y1, uint16_t y1a, float x2, uint16_t x2a,
                            float y2, uint16_t y2a, uint32_t color, int32_t mode) {
  return Add(Make(kFrame, x1, x1a, y1, y1a, x2, x2a, y2, y2a, color, mode));
}

int32_t ShapeList::AddRect(float x1, uint16_t x1a, float y1, uint16_t y1a, float x2, uint16_t x2a,
                           float y2, uint16_t y2a, uint32_t color, int32_t mode) {
  return Add(Make(kRect, x1, x1a, y1, y1a, x2, x2a, y2, y2a, color, mode));
}

int32_t ShapeList::AddText(float x, uint16_t xa, float y, uint16_t ya, uint32_t color,
                           const char* text, PFont* font, int32_t option) {
  // Checked before the allocation: Add would refuse the entry on a full list and nothing would
  // then own the text object.
  if (fCount >= kMaxEntries) return -1;
  Entry e = Make(kText, x, xa, y, ya, x, xa, y, ya, color, option);
  e.object = new PStyledText(text, font, color);
  return Add(e);
}

int32_t ShapeList::AddGradient(float x1, uint16_t x1a, float y1, uint16_t y1a, float x2,
                               uint16_t x2a, float y2, uint16_t y2a, uint32_t color1,
                               uint32_t color2, float gx1, uint16_t gx1a, float gy1, uint16_t gy1a,
                               float gx2, uint16_t gx2a, float gy2, uint16_t gy2a, int32_t mode) {
  Entry e = Make(kGradient, x1, x1a, y1, y1a, x2, x2a, y2, y2a, color1, mode);
  // The first colour is in values[0]. The gradient's two points have anchors of their own, apart
  // from the box.
  e.values[1] = int32_t(color2);
  e.gradient_anchors[0] = gx1a, e.gradient_anchors[1] = gy1a;
  e.gradient_anchors[2] = gx2a, e.gradient_anchors[3] = gy2a;
  e.gradient[0] = gx1, e.gradient[1] = gy1, e.gradient[2] = gx2, e.gradient[3] = gy2;
  return Add(e);
}

int32_t ShapeList::AddBitmap(float x, uint16_t xa, float y, uint16_t ya, PBitmap* bitmap, bool copy,
                             int32_t mode) {
  if (fCount >= kMaxEntries || bitmap == nullptr) return -1;
  // For a bitmap, values[0] holds the ownership bit and not a colour. Without copy the list keeps
  // the caller's pointer, which must stay valid as long as the list may use it.
  Entry e = Make(kBitmap, x, xa, y, ya, x, xa, y, ya, copy ? kOwnsBitmap : 0, mode);
  e.object = copy ? Copy(*bitmap).release() : bitmap;
  return Add(e);
}

int32_t ShapeList::AddEdges(float x1, uint16_t x1a, float y1, uint16_t y1a, float x2, uint16_t x2a,
                            float y2, uint16_t y2a, uint32_t top, uint32_t right, uint32_t bottom,
                            uint32_t left, int32_t mode) {
  Entry e = Make(kEdges, x1, x1a, y1, y1a, x2, x2a, y2, y2a, top, mode);
  // Clockwise from the top, the order in which Render reads them back.
  e.values[1] = int32_t(right), e.values[2] = int32_t(bottom), e.values[3] = int32_t(left);
  return Add(e);
}

int32_t ShapeList::AddCorners(float x1, uint16_t x1a, float y1, uint16_t y1a, float x2,
                              uint16_t x2a, float y2, uint16_t y2a, uint32_t top_left,
                              uint32_t top_right, uint32_t bottom_right, uint32_t bottom_left,
                              int32_t mode) {
  Entry e = Make(kCorners, x1, x1a, y1, y1a, x2, x2a, y2, y2a, top_left, mode);
  e.values[1] = int32_t(top_right), e.values[2] = int32_t(bottom_right);
  e.values[3] = int32_t(bottom_left);
  return Add(e);
}

int32_t ShapeList::AddShape(float x1, uint16_t x1a, float y1, uint16_t y1a, float x2, uint16_t x2a,
                            float y2, uint16_t y2a, uint32_t top, uint32_t bottom, float extra,
                            int32_t mode) {
  Entry e = Make(kTabShape, x1, x1a, y1, y1a, x2, x2a, y2, y2a, top, mode);
  e.values[1] = int32_t(bottom);
  e.gradient[0] = extra;
  return Add(e);
}

// Turns one offset into an absolute coordinate by adding it to a point on the reference's span
// along one axis. A reference to an entry further on reads the box left by the previous Layout,
// because that entry has not been resolved yet in this pass.
float ShapeList::Resolve(int32_t index, float value, uint16_t anchor, bool vertical) const {
  const uint16_t reference = ReferenceOf(anchor);
  float start, end;
  if (reference == 0) {
    start = vertical ? fFrame.top : fFrame.left;
    end = vertical ? fFrame.bottom : fFrame.right;
  } else {
    const int32_t other = reference == kSelf ? index : reference - 1;
    // A reference past the table leaves the offset as the absolute coordinate.
    if (other < 0 || other >= kMaxEntries) return value;
    const Entry& e = fEntries[other];
    start = e.resolved[vertical ? 1 : 0];
    end = e.resolved[vertical ? 3 : 2];
  }
  switch (SideOf(anchor)) {
    case 0:
      return start + value;
    case 2:
      return end + value;
    case 1:
      // Centres and percentages are floored before the offset is added, so a whole offset always
      // gives a whole coordinate.
      return std::floor((start + end) * 0.5f) + value;
    default:
      // Side 3 takes the low seven bits as a percentage: a span from 10 to 105 at 25 gives 10 +
      // 23.75, floored to 33, plus the offset.
      return std::floor(start + (end - start) * float(anchor & 0x7F) * 0.01f) + value;
  }
}

// Resolves both ends on one axis, 0 for x and 1 for y. An offset of −20 from the entry's own end
// at 100 gives a start of 80, but only once that end is up to date.
void ShapeList::ResolvePair(int32_t index, const uint16_t* anchors, const float* values, float* out,
                            int axis) {
  // A first coordinate taken from the entry's own end needs the second one
  // first.
  const bool vertical = axis == 1;
  const uint16_t a1 = anchors[axis], a2 = anchors[axis + 2];
  if (SideOf(a1) == 2 && ReferenceOf(a1) == kSelf) {
    out[axis + 2] = Resolve(index, values[axis + 2], a2, vertical);
    out[axis] = Resolve(index, values[axis], a1, vertical);
  } else {
    out[axis] = Resolve(index, values[axis], a1, vertical);
    out[axis + 2] = Resolve(index, values[axis + 2], a2, vertical);
  }
}

// Walks the entries once in index order, so an entry anchored to an earlier one sees its new box.
void ShapeList::Layout() {
  // Counts every pass; one Measure call adds two.
  ++fLayouts;
  for (int32_t i = 0; i < fCount; ++i) {
    Entry& e = fEntries[i];
    ResolvePair(i, e.anchors, e.relative, e.resolved, 0);
    ResolvePair(i, e.anchors, e.relative, e.resolved, 1);
    if (e.kind == kPoint) {
      // A point's box has no extent, so an anchor on any side of it gives the point itself.
      e.resolved[2] = e.resolved[0];
      e.resolved[3] = e.resolved[1];
    } else if (e.kind == kText || e.kind == kBitmap) {
      // Text and bitmaps take their size from their content, so the second pair resolved above is
      // replaced by start plus size.
      int32_t w = 0, h = 0;
      if (e.kind == kText && e.object != nullptr) {
        static_cast<PStyledText*>(e.object)->GetLayoutSize(&w, &h);
      } else if (e.object != nullptr) {
        const PRect b = static_cast<PBitmap*>(e.object)->Bounds();
        w = int32_t(b.right - b.left), h = int32_t(b.bottom - b.top);
      }
      // A centre anchor centres the content and not its left edge: a width of 51 moves the start
      // back by 25. Other sides keep the start where it resolved.
      if (SideOf(e.anchors[0]) == 1) e.resolved[0] -= std::floor(float(w) * 0.5f);
      if (SideOf(e.anchors[1]) == 1) e.resolved[1] -= std::floor(float(h) * 0.5f);
      e.resolved[2] = e.resolved[0] + float(w);
      e.resolved[3] = e.resolved[1] + float(h);
    } else if (e.kind == kGradient) {
      // Runs after the box is resolved. A self reference here reads the box and not the gradient's
      // own points, so the points can follow the shape's edges.
      ResolvePair(i, e.gradient_anchors, e.gradient, e.gradient_resolved, 0);
      ResolvePair(i, e.gradient_anchors, e.gradient, e.gradient_resolved, 1);
    }
  }
}

// An equal frame skips the work, since a new layout is only needed when the anchors' base has
// moved.
void ShapeList::SetFrame(const PRect& frame) {
  if (frame.left == fFrame.left && frame.top == fFrame.top && frame.right == fFrame.right &&
      frame.bottom == fFrame.bottom)
    return;
  fFrame = frame;
  Layout();
}

// A negative index changes every text entry; otherwise index is a position in the whole list, and
// an entry of another kind is left alone. New text can change the size, hence the layout.
void ShapeList::SetText(const char* text, int32_t index) {
  for (int32_t i = 0; i < fCount; ++i)
    if ((index < 0 || i == index) && fEntries[i].kind == kText && fEntries[i].object != nullptr)
      static_cast<PStyledText*>(fEntries[i].object)->SetText(text);
  Layout();
}

// Selects entries as SetText does, but the resolved boxes keep their earlier sizes until the next
// Layout.
void ShapeList::SetFont(PFont* font, int32_t index) {
  for (int32_t i = 0; i < fCount; ++i)
    if ((index < 0 || i == index) && fEntries[i].kind == kText && fEntries[i].object != nullptr)
      static_cast<PStyledText*>(fEntries[i].object)->SetFont(font);
}

// Here n counts from zero among entries of the given kind, unlike the list index SetText takes.
// The decrement runs only on a matching kind. Null can also mean that the entry has no object.
void* ShapeList::FindPrimitive(int32_t kind, int32_t n) const {
  for (int32_t i = 0; i < fCount; ++i)
    if (fEntries[i].kind == kind && n-- == 0) return fEntries[i].object;
  return nullptr;
}

// Lays everything out in an empty frame at the origin and takes the extent of the boxes. A
// rectangle inset by 5 on both sides resolves to 5 and −5 there, so it adds its margins, 10.
void ShapeList::Measure(float* width, float* height) {
  const PRect saved = fFrame;
  fFrame = PRect(0, 0, 0, 0);
  Layout();
  // The maximum starts at 0, so boxes from −30 to −10 measure 30. With no entries both results are
  // −10000.
  float max_x = 0, max_y = 0, min_x = 10000, min_y = 10000;
  for (int32_t i = 0; i < fCount; ++i) {
    const Entry& e = fEntries[i];
    const int corners = e.kind == kPoint ? 1 : 2;
    for (int c = 0; c < corners; ++c) {
      max_x = std::max(max_x, e.resolved[c * 2]), min_x = std::min(min_x, e.resolved[c * 2]);
      max_y = std::max(max_y, e.resolved[c * 2 + 1]);
      min_y = std::min(min_y, e.resolved[c * 2 + 1]);
    }
  }
  if (width != nullptr) *width = max_x - min_x;
  if (height != nullptr) *height = max_y - min_y;
  fFrame = saved;
  // The first pass overwrote the resolved boxes, so they are rebuilt for the restored frame.
  Layout();
}

// Reads only resolved boxes and never lays out, so it draws the state of the last Layout.
PRect ShapeList::Render(PBitmap& bitmap) {
  for (int32_t i = 0; i < fCount; ++i) {
    const Entry& e = fEntries[i];
    const float X1 = e.resolved[0], Y1 = e.resolved[1], X2 = e.resolved[2], Y2 = e.resolved[3];
    const uint32_t v1 = uint32_t(e.values[0]);
    switch (e.kind) {
      case kPoint:
        FillRect(bitmap, PRect(X1, Y1, X1 + 1, Y1 + 1), e.mode, v1);
        break;
      case kHLine:
        FillRect(bitmap, PRect(X1, Y1, X2, Y1 + 1), e.mode, v1);
        break;
      case kVLine:
        FillRect(bitmap, PRect(X1, Y1, X1 + 1, Y2), e.mode, v1);
        break;
      case kRect:
        FillRect(bitmap, PRect(X1, Y1, X2, Y2), e.mode, v1);
        break;
      case kLine:
        DrawLineBresenham(bitmap, bitmap.Bounds(), PPoint(X1, Y1), PPoint(X2, Y2),
                          e.mode == 1 ? 1 : 0, v1);
        break;
      case kFrame:
        // The strips overlap at the corners, so a mode that blends acts twice there.
        FillRect(bitmap, PRect(X1, Y1, X2, Y1 + 1), e.mode, v1);
        FillRect(bitmap, PRect(X1, Y2 - 1, X2, Y2), e.mode, v1);
        FillRect(bitmap, PRect(X1, Y1, X1 + 1, Y2), e.mode, v1);
        FillRect(bitmap, PRect(X2 - 1, Y1, X2, Y2), e.mode, v1);
        break;
      case kText:
        if (e.object != nullptr) {
          auto* text = static_cast<PStyledText*>(e.object);
          // The entry's colour is set again at each draw and so overrides one set on the text
          // object directly.
          text->SetColor(v1);
          text->Draw(bitmap, PPoint(X1, Y1));
        }
        break;
      case kGradient:
        FillGradient(bitmap, PRect(X1, Y1, X2, Y2),
                     PPoint(e.gradient_resolved[0], e.gradient_resolved[1]), v1,
                     PPoint(e.gradient_resolved[2], e.gradient_resolved[3]), uint32_t(e.values[1]));
        break;
      case kBitmap:
        if (e.object != nullptr) {
          const auto* b = static_cast<const PBitmap*>(e.object);
          const PRect bounds = b->Bounds();
          DrawBitmap(
              bitmap, *b,
              PRect(X1, Y1, X1 + (bounds.right - bounds.left), Y1 + (bounds.bottom - bounds.top)),
              e.mode);
        }
        break;
      case kEdges:
        // Edges stop one pixel short of each corner, leaving those pixels to a corners entry on
        // the same box, with no pixel drawn twice.
        FillRect(bitmap, PRect(X1 + 1, Y1, X2 - 1, Y1 + 1), e.mode, v1);
        FillRect(bitmap, PRect(X2 - 1, Y1 + 1, X2, Y2 - 1), e.mode, uint32_t(e.values[1]));
        FillRect(bitmap, PRect(X1 + 1, Y2 - 1, X2 - 1, Y2), e.mode, uint32_t(e.values[2]));
        FillRect(bitmap, PRect(X1, Y1 + 1, X1 + 1, Y2 - 1), e.mode, uint32_t(e.values[3]));
        break;
      case kCorners:
        FillRect(bitmap, PRect(X1, Y1, X1 + 1, Y1 + 1), e.mode, v1);
        FillRect(bitmap, PRect(X2 - 1, Y1, X2, Y1 + 1), e.mode, uint32_t(e.values[1]));
        FillRect(bitmap, PRect(X2 - 1, Y2 - 1, X2, Y2), e.mode, uint32_t(e.values[2]));
        FillRect(bitmap, PRect(X1, Y2 - 1, X1 + 1, Y2), e.mode, uint32_t(e.values[3]));
        break;
      case kTabShape: {
        const int32_t rows = int32_t(Y2 - Y1);
        // Also guards the division by rows below.
        if (rows <= 0) break;
        static const uint8_t kCorner[4][4] = {
            {0, 40, 178, 255}, {40, 240, 255, 255}, {176, 255, 255, 255}, {242, 255, 255, 255}};
        const uint32_t c1 = v1, c2 = uint32_t(e.values[1]);
        int32_t channel[3], step[3];
        for (int k = 0; k < 3; ++k) {
          const int32_t a = int32_t((c1 >> (16 - 8 * k)) & 0xFF);
          const int32_t b = int32_t((c2 >> (16 - 8 * k)) & 0xFF);
          channel[k] = a << 16;
          // Channels run in 16.16 fixed point. From 100 to 200 over 4 rows the step is 25, giving
          // 100, 125, 150 and 175, so the last row stops one step short of the second colour.
          // Division truncates toward zero, which keeps each channel between its two ends.
          step[k] = int32_t((int64_t(b - a) << 16) / rows);
        }
        const float left = std::floor(X1), right = std::ceil(X2);
        for (int32_t r = 0; r < rows; ++r) {
          // Alpha is always full here; the alpha of either given colour is ignored.
          const uint32_t color = 0xFF000000u | (uint32_t(channel[0] >> 16) << 16) |
                                 (uint32_t(channel[1] >> 16) << 8) | uint32_t(channel[2] >> 16);
          const float y = Y1 + float(r);
          if (r < 4) {
            // The four pixels at each side of the first four rows are left to the loop below.
            FillRect(bitmap, PRect(left + 4, y, right - 4, y + 1), e.mode, color);
            for (int k = 0; k < 4; ++k) {
              // The table is indexed by row and by distance from the side, so one table serves
              // both corners by mirroring.
              const uint32_t c = (color & 0x00FFFFFFu) | (uint32_t(kCorner[r][k]) << 24);
              // These pixels are stored directly, replacing what was there with no regard to the
              // entry's mode. The null check skips pixels that have no address in the bitmap.
              if (uint8_t* p = bitmap.PixelAddress(left + float(k), y))
                *reinterpret_cast<uint32_t*>(p) = c;
              if (uint8_t* p = bitmap.PixelAddress(right - 1 - float(k), y))
                *reinterpret_cast<uint32_t*>(p) = c;
            }
          } else {
            FillRect(bitmap, PRect(left, y, right, y + 1), e.mode, color);
          }
          for (int k = 0; k < 3; ++k) channel[k] += step[k];
        }
        break;
      }
      default:
        break;
    }
  }
  // Reports the whole bitmap, whatever was drawn.
  return bitmap.Bounds();
}
