/*
 * Measures the ink a view left on a canvas and compares it with the same text drawn plain on a
 * scratch bitmap. InkIn does the measuring for both sides, so the two boxes follow the same rules.
 * The comparison looks at box sizes only, not at colours or glyph shapes. A separate search finds
 * a label in a view tree by its exact text.
 */
#include "tests/ui/support/DrawnText.h"

#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "graphics/raster/PBitmap.h"
#include "graphics/text/PFontManager.h"
#include "ui/controls/UIButtons.h"
#include "ui/view/UIView.h"

const char* const kHostileNames[6] = {
    "[C:FF0000][=28]invoice.pdf", "report ['warn'] [b]URGENT.txt", "[F:symbol][*3]big.txt",
    "[D1:90][T1]column.txt",      "[0x1000]bitmap [i]slant.txt",   "[[two]] [k]heavy [u]line.txt",
};

// The rectangle is widened to whole pixels and clipped to the canvas, with right and bottom
// exclusive here. The background is chosen row by row, so it may change from one row to the next,
// but it must be the most common pixel within each row.
InkBox InkIn(const PBitmap& canvas, const PRect& rect) {
  const int32_t left = std::max(0, int32_t(std::floor(rect.left)));
  const int32_t top = std::max(0, int32_t(std::floor(rect.top)));
  const int32_t right = std::min(canvas.width, int32_t(std::ceil(rect.right)));
  const int32_t bottom = std::min(canvas.height, int32_t(std::ceil(rect.bottom)));
  const int32_t w = std::max(0, right - left), h = std::max(0, bottom - top);
  std::vector<uint8_t> ink(size_t(w) * size_t(h));
  for (int32_t y = 0; y < h; ++y) {
    std::map<uint32_t, int32_t> counts;
    for (int32_t x = 0; x < w; ++x) ++counts[canvas.PixelAt(left + x, top + y)];
    uint32_t background = 0;
    int32_t most = -1;
    for (const auto& [pixel, count] : counts)
      if (count > most) most = count, background = pixel;
    for (int32_t x = 0; x < w; ++x)
      ink[size_t(y) * size_t(w) + size_t(x)] = canvas.PixelAt(left + x, top + y) != background;
  }
  // A column inked from top to bottom is a frame's edge, not text.
  std::vector<bool> edge(size_t(w), false);
  // The rectangle must be taller than the text, or a stem that fills its height is dropped as an
  // edge. In a rectangle one pixel high every inked column is dropped and the box stays empty.
  for (int32_t x = 0; x < w && h > 0; ++x) {
    bool full = true;
    for (int32_t y = 0; y < h && full; ++y) full = ink[size_t(y) * size_t(w) + size_t(x)] != 0;
    edge[size_t(x)] = full;
  }
  InkBox box;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      if (!ink[size_t(y) * size_t(w) + size_t(x)] || edge[size_t(x)]) continue;
      const int32_t px = left + x, py = top + y;
      if (box.Empty()) {
        box = {px, py, px, py};
        continue;
      }
      box.left = std::min(box.left, px), box.right = std::max(box.right, px);
      box.top = std::min(box.top, py), box.bottom = std::max(box.bottom, py);
    }
  return box;
}

InkBox PlainInk(const char* text, PFont* font) {
  // This reference lives to the end of the function, so the default font stays held while it
  // measures and draws.
  PFontRef fallback(font == nullptr ? PFontManager::DefaultFont() : nullptr);
  if (font == nullptr) font = fallback.Get();
  const int32_t length = int32_t(std::strlen(text));
  int32_t w = 0, h = 0;
  PFontManager::MeasureString(text, length, font, &w, &h);
  PBitmap scratch;
  // The text is drawn at (10, 10) with 20 extra pixels each way, which leaves room for ink outside
  // the measured size and keeps a tall stem from filling a whole column.
  scratch.Create(PRect(0, 0, float(w + 20), float(h + 20)), 4);
  for (int32_t y = 0; y < scratch.height; ++y)
    for (int32_t x = 0; x < scratch.width; ++x) scratch.SetPixel(x, y, 0xffffffff);
  PFontManager::DrawString(text, length, font, w, h, 0xff000000, scratch, 10, 10);
  return InkIn(scratch, scratch.Bounds());
}

::testing::AssertionResult DrawnAsPlain(const PBitmap& canvas, const PRect& rect, const char* text,
                                        PFont* font) {
  const InkBox drawn = InkIn(canvas, rect);
  const InkBox plain = PlainInk(text, font);
  // An empty result fails first, even for text that has no ink of its own. For plain ink of 80x12,
  // widths 78 to 82 and heights up to 13 pass.
  if (drawn.Empty()) return ::testing::AssertionFailure() << "nothing drawn for " << text;
  // A pixel or two of faint edge may blend away on one background and not on
  // the other; a tag read as markup changes the width by far more.
  if (std::abs(drawn.Width() - plain.Width()) > 2 || drawn.Height() > plain.Height() + 1)
    return ::testing::AssertionFailure()
           << text << ": drawn " << drawn.Width() << "x" << drawn.Height() << ", plain "
           << plain.Width() << "x" << plain.Height() << " drawn at " << drawn.left << ","
           << drawn.top << "-" << drawn.right << "," << drawn.bottom << " in " << rect.left << ","
           << rect.top << "-" << rect.right << "," << rect.bottom;
  return ::testing::AssertionSuccess();
}

UILabel* FindLabel(UIView* root, const char* text) {
  if (root == nullptr) return nullptr;
  // The static cast holds because the predicate accepts only a UILabel; if nothing matches, the
  // null passes through.
  return static_cast<UILabel*>(root->FindView([&](UIView* view) {
    auto* label = dynamic_cast<UILabel*>(view);
    return label != nullptr && std::strcmp(label->Text(), text) == 0;
  }));
}
